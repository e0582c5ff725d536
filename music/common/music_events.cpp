// Event word layouts, encoders, general event data and tune header parts.
#include "music/common/music_events.h"

#include "music/common/event_walker.h"

namespace music {

// Packs and unpacks the 32-bit words of a tune. The append routines push one event's words onto a
// vector, using a one-word form for notes and controllers whose fields fit and a two-word form
// otherwise. The top two bits of an event's last word repeat its size class, so a walk can start
// from either end. TuneHeaderParts goes the other way: it drives the event walker over a header
// and numbers the part definitions it meets.
int32_t EventType(uint32_t first) {
    return (first & 0x80000000u) ? static_cast<int32_t>(first >> 28) : static_cast<int32_t>(first >> 29);
}

int32_t SizeClass(uint32_t word) {
    switch (word >> 30) {
        case 0:
        case 1:
            return 1;
        case 2:
            return 2;
        default:
            return 0;
    }
}

std::optional<uint32_t> GeneralEventWord(const uint8_t* event, int64_t length, int n) {
    // The last word is framing, so an event of 5 words answers for n from 1 to 3.
    if (event == nullptr || n < 1 || n > length - 2) return std::nullopt;
    return TuneWord(event + 4 * static_cast<size_t>(n));
}

void AppendNote(std::vector<uint32_t>& out, int32_t part, int32_t pitch, int32_t velocity, int32_t duration,
                int32_t maxShortDuration) {
    const uint32_t p = static_cast<uint32_t>(part), v = static_cast<uint32_t>(velocity) & 0x7F;
    // The test against 2047 holds whatever limit the caller passes: a longer duration would spill
    // into the velocity bits, which start at bit 11.
    if (part >= 0 && part < 32 && pitch >= 32 && pitch <= 95 && duration >= 0 && duration <= maxShortDuration &&
        duration <= 2047) {
        // Part 1, pitch 60, velocity 100 and duration 480 give 0x217321E0; the pitch is stored as
        // 28.
        out.push_back(0x20000000u | p << 24 | static_cast<uint32_t>(pitch - 32) << 18 | v << 11 |
                      static_cast<uint32_t>(duration));
        return;
    }
    out.push_back(0x90000000u | (p & 0xFFF) << 16 | (static_cast<uint32_t>(pitch) & 0xFFFF));
    out.push_back(0x80000000u | v << 22 | (static_cast<uint32_t>(duration) & 0x3FFFFF));
}

void AppendController(std::vector<uint32_t>& out, int32_t part, int32_t controller, int32_t value) {
    const uint32_t p = static_cast<uint32_t>(part), c = static_cast<uint32_t>(controller);
    const uint32_t v = static_cast<uint32_t>(value) & 0xFFFF;
    if (part >= 0 && part < 32 && controller >= 0 && controller < 256) {
        out.push_back(0x40000000u | p << 24 | c << 16 | v);
        return;
    }
    out.push_back(0xA0000000u | (p & 0xFFF) << 16 | v);
    out.push_back(0x80000000u | (c & 0xFFFF));
}

void AppendRest(std::vector<uint32_t>& out, int32_t duration) {
    out.push_back(static_cast<uint32_t>(duration) & 0xFFFFFF);
}

void AppendMarker(std::vector<uint32_t>& out, int32_t subtype, int32_t value) {
    out.push_back(0x60000000u | (static_cast<uint32_t>(subtype) & 0xFF) << 16 | (static_cast<uint32_t>(value) & 0xFFFF));
}

void AppendKnob(std::vector<uint32_t>& out, int32_t part, int32_t knob, uint32_t value) {
    // The value is split across the two words: 0x00018000 puts 0x0001 in the first and 0x8000 in
    // the second.
    out.push_back(0xB0000000u | (static_cast<uint32_t>(part) & 0xFFF) << 16 | value >> 16);
    out.push_back(0x80000000u | (static_cast<uint32_t>(knob) & 0x3FFF) << 16 | (value & 0xFFFF));
}

void AppendGeneral(std::vector<uint32_t>& out, int32_t part, int32_t subtype, const std::vector<uint32_t>& data) {
    const uint32_t p = (static_cast<uint32_t>(part) & 0xFFF) << 16, s = (static_cast<uint32_t>(subtype) & 0x3FFF) << 16;
    // Counts the first and last words too, so it is at least 2 and can't be mistaken for the 1
    // that marks the long form.
    const uint64_t shortLength = data.size() + 2;
    if (shortLength <= 0xFFFF) {
        const auto n = static_cast<uint32_t>(shortLength);
        out.push_back(0xF0000000u | p | n);
        out.insert(out.end(), data.begin(), data.end());
        out.push_back(0xC0000000u | s | n);
        return;
    }
    // The long form: the length in the second word and in the word before the last.
    const auto n = static_cast<uint32_t>(data.size() + 4);
    // Reached from 65534 data words up; two more words carry the length, which is then 65538.
    out.push_back(0xF0000000u | p | 1);
    out.push_back(n);
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(n);
    out.push_back(0xC0000000u | s | 1);
}

std::map<int32_t, int32_t> TuneHeaderParts(const uint8_t* header, size_t bytes) {
    std::map<int32_t, int32_t> parts;
    MusicEventWalker w;
    MEWStartWalking(&w, header, header + (bytes & ~size_t{3}));
    int32_t index = 0;
    for (;;) {
        MEWWalk(&w);
        if (w.type == -1) break;  // the walk ended
        // index counts definitions, not distinct parts: definitions for parts 5, 7 and 5 give part
        // 5 the index 3 and part 7 the index 2.
        if (w.type == kEventGeneral &&
            (w.subtype == kGeneralNoteRequest || w.subtype == kGeneralAtomicInstrument))
            parts[w.part] = ++index;
        if (w.done) break;
    }
    return parts;
}

bool MusicDescriptionParts(const uint8_t* description, size_t bytes, uint32_t* flags, const uint8_t** header,
                           size_t* headerBytes) {
    if (description == nullptr || bytes < 20) return false;
    if (flags) *flags = TuneWord(description + 16);
    if (header) *header = description + 20;
    if (headerBytes) *headerBytes = (bytes - 20) & ~size_t{3};
    return true;
}

}  // namespace music
