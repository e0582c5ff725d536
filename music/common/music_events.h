// Tune event words: tunes are sequences of 32-bit big-endian words, one, two or more to an event, sized
// by the top two bits of their first (and last) word. One place for every layout: types and kinds, the
// fields of each kind, the encoders that choose the short forms, general events and their data words,
// the tune header's part definitions, instrument numbers and the music sample description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace music {

inline constexpr uint32_t kEndMarker = 0x60000000;
inline constexpr uint32_t kSampleBreak = 0x60000001;
inline constexpr int32_t kEveryPart = 4095;

// Event types (bits 31-29 when bit 31 is clear, else bits 31-28).
enum : int32_t {
    kEventRest = 0,
    kEventNote = 1,
    kEventController = 2,
    kEventMarker = 3,
    kEventReserved2 = 8,
    kEventExtendedNote = 9,
    kEventExtendedController = 10,
    kEventKnob = 11,
    kEventGeneral = 15,
};
// The walker's kinds beside the types: extended notes report kEventNote, extended controllers
// kEventController, and 3 once the walk is over (as a marker does: an ended walk decoded nothing, so its
// type is -1).
inline constexpr int32_t kKindEnded = 3;

// General event subtypes.
enum : int32_t {
    kGeneralNoteRequest = 1,
    kGeneralInstrument = 3,
    kGeneralPartKey = 4,
    kGeneralStateFragment = 5,
    kGeneralAtomicInstrument = 6,
    kGeneralKnobList = 7,
    kGeneralMidiChannel = 8,
    kGeneralPartChange = 9,
    kGeneralNoOp = 10,
    kGeneralUsedNotes = 11,
    kGeneralPartMix = 12,
    kGeneralLoopStart = 20,
    kGeneralLoopEnd = 21,
    kGeneralConditional = 22,
    kGeneralElse = 23,
    kGeneralEndConditional = 24,
};

// ---- Reading ----

inline uint32_t TuneWord(const uint8_t* at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}
inline void PutTuneWord(uint8_t* at, uint32_t w) {
    at[0] = static_cast<uint8_t>(w >> 24);
    at[1] = static_cast<uint8_t>(w >> 16);
    at[2] = static_cast<uint8_t>(w >> 8);
    at[3] = static_cast<uint8_t>(w);
}

int32_t EventType(uint32_t first);
// The size class of a first or last word: 1, 2, or 0 for a long event (whose length its low 16 bits
// give, or the neighbouring word when they are 0 or 1).
int32_t SizeClass(uint32_t word);
inline bool LengthInNeighbour(uint32_t word) {
    return (word & 0xFFFF) <= 1;
}

// The general event's data word n (word n after the first; with the length in the second word, data
// word 1 is that word): none when the event of `length` words is too short to hold it.
std::optional<uint32_t> GeneralEventWord(const uint8_t* event, int64_t length, int n);

// ---- Writing (the short forms where they fit) ----

// A note: one word when part < 32, pitch 32-95 and duration <= maxShortDuration (2047, or 2046 for the
// state fragments); else the extended note.
void AppendNote(std::vector<uint32_t>& out, int32_t part, int32_t pitch, int32_t velocity, int32_t duration,
                int32_t maxShortDuration = 2047);
// A controller: one word when part < 32 (and the number fits a byte); else the extended controller.
void AppendController(std::vector<uint32_t>& out, int32_t part, int32_t controller, int32_t value);
void AppendRest(std::vector<uint32_t>& out, int32_t duration);
void AppendMarker(std::vector<uint32_t>& out, int32_t subtype, int32_t value);
void AppendKnob(std::vector<uint32_t>& out, int32_t part, int32_t knob, uint32_t value);
// A general event of `data` words; the long form (lengths in the second word and before the last) when
// the length does not fit 16 bits.
void AppendGeneral(std::vector<uint32_t>& out, int32_t part, int32_t subtype, const std::vector<uint32_t>& data);

// ---- Tune headers ----

// The parts a header defines: note requests and atomic instruments numbered 1, 2, 3... in order, each
// header part number mapped to the index of its last definition. The header ends at its end marker or
// its last whole event.
std::map<int32_t, int32_t> TuneHeaderParts(const uint8_t* header, size_t bytes);

// ---- Instruments ----

inline bool IsMelodicInstrument(int32_t n) { return n >= 1 && n <= 16384; }
inline bool IsDrumKit(int32_t n) { return n >= 16385 && n <= 16512; }
// The number a tune player plays: the instrument number in 1-16512, else the general MIDI number.
inline int32_t PlayedInstrument(int32_t instrument, int32_t gm) {
    return instrument >= 1 && instrument <= 16512 ? instrument : gm;
}

// ---- Music sample descriptions ----

// The flags word and the tune header (whole words from byte 20) of a stored description of `bytes`
// bytes; false when it is too short to hold the flags.
bool MusicDescriptionParts(const uint8_t* description, size_t bytes, uint32_t* flags, const uint8_t** header,
                           size_t* headerBytes);

}  // namespace music
