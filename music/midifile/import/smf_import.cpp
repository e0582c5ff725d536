// Standard MIDI file conversion in two passes: the first counts events and tempo changes, the second
// turns each track into timed tune events; the events are then sorted and written with rests between
// distinct times, and the tune header lists the parts that received notes.
#include "music/midifile/import/smf_import.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/music_types.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"
#include "music/common/music_events.h"

namespace smf {
namespace {

constexpr uint32_t kChunkHeader = 8;
// Marks a channel that has had no program change in the current track. Every real instrument
// number built here is at least 1, so -1 cannot collide with one.
constexpr int32_t kNoInstrument = -1;
// The first drum kit number. Melodic numbers run up to 127 * 128 + 127 + 1 = 16384, so kits and
// melodic instruments never overlap.
constexpr int32_t kStandardKit = 16385;
// No registered parameter selected. Selecting one needs only 14 bits, so a value built from
// controllers 100 and 101 cannot equal it.
constexpr uint16_t kNoParameter = 0xFFFF;
constexpr int kNoteStackDepth = 64;
constexpr int kChannels = 16;
// A sounding note keeps its part in a uint8_t, so 256 parts (0 to 255) is the most that fits.
constexpr int kPartRecords = 256;
constexpr uint64_t kLastTime = 0xFFFFFFFFu;
// The beat markers a file may ask for beyond its events (a quarter note of one tick over hours of
// ticks would otherwise ask the queue for billions of entries).
constexpr uint64_t kMostBeatMarkers = uint64_t{1} << 22;

// Markers have 01 in their top two bits, which WordCount takes as a one-word event. The tempo
// marker's low 16 bits carry its position within the quarter note.
constexpr uint32_t kBeatMarker = 0x60010000;
constexpr uint32_t kTempoMarker = 0x60020000;
constexpr int32_t kPanController = 10;
constexpr int32_t kBendController = 32;
constexpr int32_t kPressureController = 33;
constexpr int32_t kTuningController = 40;
// The longest rest written as one word, 24 bits. BuildMusicData splits longer rests into several
// words.
constexpr uint32_t kMaxShortRest = 0xFFFFFF;
// The longest duration given to a note word, 22 bits. EndNoteAt uses it for notes that need a
// separate ending event.
constexpr uint32_t kHeldNote = 0x3FFFFF;

// A note whose end has not been seen yet. Its part is fixed when it starts, so a program change
// while it sounds does not move it to another part.
struct ActiveNote {
    uint64_t start;
    int16_t pitch;
    uint8_t velocity;
    uint8_t part;
};

// What a channel remembers while one track is read. ResetChannels clears it before each track, so
// programs, banks and bend ranges do not carry over from one track to the next, though the parts
// do.
struct ChannelState {
    int16_t bank;
    int32_t instrument;
    // The selected registered parameter: controller 101 gives the upper seven bits, 100 the lower
    // seven.
    uint16_t parameter;
    uint32_t bendRange;  // 8.8 semitones
    // Tuning offsets in 256ths of a semitone, kept apart because they arrive in separate messages
    // and are sent as their sum.
    int32_t coarse, fine;
    uint8_t drum;
    uint32_t active;
    // Sounding notes in order of their start, oldest first; entries from active upwards are stale.
    ActiveNote notes[kNoteStackDepth];
};

// One part of the tune, found by its pair of channel and instrument. A channel that plays several
// programs takes several parts.
struct ImportPart {
    int16_t channel;
    int32_t instrument;
    // Owned by the part: replaced by a later message for the same part, and disposed of at the end
    // of ConvertStandardMIDIHandleToVistrel.
    Handle atomic;
    uint32_t noteCount;
    // One bit for each of the 128 pitches, pitch 0 in the top bit of the first word.
    uint32_t used[4];
};

struct TempoChange {
    uint64_t tick;
    uint32_t tempo;
};

// A tune event waiting to be sorted by time. It holds at most three words, and those past count
// stay zero.
struct Queued {
    uint64_t time;
    int32_t part;  // -1: no part
    uint8_t count;
    uint32_t words[3];
};

struct Lyric {
    uint64_t time;
    uint16_t type;
    uint16_t track;
    uint32_t length;
    uint32_t offset;
};

// The state of one conversion, shared by both passes and the output builders. The first pass fills
// estimate, tempoEvents, longest and drumText; the second relies on them for its limits and for
// the channels it ignores.
struct Walker {
    const uint8_t* start = nullptr;
    const uint8_t* end = nullptr;
    uint32_t size = 0;
    uint32_t timeScale = 0;
    uint32_t partLimit = 0;
    uint32_t flags = 0;
    uint16_t format = 0, trackCount = 0;
    uint16_t trackIndex = 0;
    // Entries to allow in the queue, counted in the first pass; Convert turns it into
    // queueCapacity.
    uint64_t estimate = 0;
    uint64_t tempoEvents = 0;
    MovieProgressProcPtr progress = nullptr;
    RefConType progressRef = 0;
    std::vector<Queued> queue;
    size_t queueCapacity = 0;
    std::vector<TempoChange> tempoMap;
    size_t tempoCapacity = 0;
    uint8_t name[256] = {};
    uint8_t copyright[256] = {};
    ChannelState channels[kChannels] = {};
    int16_t partCount = 0;
    ImportPart parts[kPartRecords] = {};
    uint64_t endTime = 0;
    // The length in ticks of the longest track that holds countable events. It sets how far the
    // beat markers run.
    uint64_t longest = 0;
    uint32_t ticksPerQuarter = 480;
    // Tempo cursor.
    size_t tempoIndex = 0;
    // Microseconds per quarter note; 500000, or 120 beats a minute, applies until the first tempo
    // change.
    uint32_t tempo = 500000;
    uint64_t cursorTick = 0;
    // The time of cursorTick, in units of ten microseconds. The cursor only moves forward, and
    // going back means restarting it.
    uint64_t cursorTime = 0;
    uint32_t maxSampleSize = 0;
    bool lyrics = false;
    std::vector<Lyric> lyricRecords;
    std::vector<uint8_t> lyricText;
    uint64_t latestLyric = 0;
    bool atSign = false;
    bool drumText = false;
    // Progress of the conversion pass.
    bool firstProgress = true;
    uint32_t lastProgressTick = 0;
};

// ---- Reading ----

// A variable-length number of at most four bytes (28 bits); a fifth byte would carry past 32 bits.
VYStatus ReadNumber(const uint8_t*& p, const uint8_t* e, uint32_t* out) {
    // Seven bits per byte, high bits first, the top bit meaning that more follow: 0x81 0x48 gives
    // 1 << 7 | 0x48 = 200. On failure the output is left alone, but the read position has already
    // moved.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= e) return kVYErrBadMIDIFile;
        const uint8_t b = *p++;
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            *out = v;
            return kErrNone;
        }
    }
    return kVYErrBadMIDIFile;
}

bool Has(const uint8_t* p, const uint8_t* e, uint64_t n) {
    // The count is compared with the bytes left instead of being added to p, so a huge length from
    // the file cannot push a pointer past the buffer.
    return p <= e && n <= static_cast<uint64_t>(e - p);
}

// A GS rhythm-part assignment: F0 41 10 42 12 40 1x 15 d ...; the block and the value.
bool IsRhythmAssignment(const uint8_t* p, uint32_t length, int* block, uint8_t* value) {
    // The value is at p[7], so at least eight bytes are needed. The length excludes the leading F0
    // but includes the closing F7.
    if (length <= 7) return false;
    if (p[0] != 0x41 || p[1] != 0x10 || p[2] != 0x42 || p[3] != 0x12 || p[4] != 0x40) return false;
    if ((p[5] & 0xF0) != 0x10 || p[6] != 0x15) return false;
    *block = p[5] & 0x0F;
    *value = p[7];
    return true;
}

// The channel (0-15) a GS block number names: block 0 is channel 10, 1-9 channels 1-9, 10-15 11-16.
int BlockChannel(int block) {
    if (block == 0) return 9;
    if (block <= 9) return block - 1;
    return block;
}

// Bytes of a channel message's data by its status.
int ChannelDataBytes(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Data bytes to step over after a system message. F0, F7 and FF carry their own lengths and are
// handled before this is called.
int SystemDataBytes(uint8_t status) {
    switch (status) {
        case 0xF1:
        case 0xF3:
        case 0xF5:
            return 1;
        case 0xF2:
            return 2;
        default:
            return 0;
    }
}

VYStatus ReadHeader(Walker& w, const uint8_t* body, uint32_t length) {
    // A longer header is accepted; WalkChunks steps over the extra bytes by the chunk's own
    // length.
    if (length < 6) return kVYErrBadMIDIFile;
    w.format = LoadBE16(body);
    w.trackCount = LoadBE16(body + 2);
    const auto division = static_cast<int16_t>(LoadBE16(body + 4));
    // A negative division leaves ticksPerQuarter at its default of 480.
    if (division >= 0) w.ticksPerQuarter = static_cast<uint32_t>(division);
    // Zero would divide by zero in Span and would keep the beat marker loop in ProcessFile from
    // advancing.
    if (w.ticksPerQuarter == 0) return kVYErrBadMIDIFile;
    return kErrNone;
}

// ---- First pass ----

VYStatus CountTrack(Walker& w, const uint8_t* p, const uint8_t* e) {
    // Parses exactly as ProcessTrack does but only counts, so the queue has a limit before
    // anything is put in it. Some counted messages, such as parameter selections, queue nothing.
    uint64_t ticks = 0, count = 0;
    uint8_t running = 0;
    while (p < e) {
        uint32_t delta = 0;
        if (VYStatus err = ReadNumber(p, e, &delta)) return err;
        ticks += delta;
        // A delta time with nothing after it ends the track without an error.
        if (p >= e) break;
        uint8_t status = *p++;
        if (status < 0x80) {
            // A data byte with no status before it is dropped, and reading goes on with the next
            // delta time.
            if (!running) continue;
            // Running status: the byte just read is already data, so it is put back. In 90 3C 40
            // 60 3C 00 the 60 is a delta time, and the second 3C reuses status 90 with velocity 0,
            // which ends the note.
            --p;
            status = running;
        } else if (status < 0xF0) {
            // Only channel messages set the running status. System messages and meta events leave
            // it alone, so channel data after them can still use it.
            running = status;
        }
        if (status < 0xF0) {
            const int n = ChannelDataBytes(status);
            if (!Has(p, e, static_cast<uint64_t>(n))) return kVYErrBadMIDIFile;
            switch (status & 0xF0) {
                case 0x90:
                    // A note-on with velocity 0 is a note-off, and its note was counted when it
                    // started.
                    if (p[1] != 0) ++count;
                    break;
                case 0x80:
                    break;
                default:  // pressure, controllers, program changes, pitch bends: one event each
                    ++count;
                    break;
            }
            p += n;
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            uint32_t length = 0;
            if (VYStatus err = ReadNumber(p, e, &length)) return err;
            if (!Has(p, e, length)) return kVYErrBadMIDIFile;
            int block = 0;
            uint8_t value = 0;
            if (status == 0xF0) {
                // A rhythm assignment acts as a program change in the second pass and may queue
                // one event.
                if (IsRhythmAssignment(p, length, &block, &value))
                    ++count;
                else if (length > 3 && p[0] == 0x11 && LoadBE16(p + 1) == 2)
                    ++count;
            }
            p += length;
            continue;
        }
        if (status == 0xFF) {
            if (p >= e) return kVYErrBadMIDIFile;
            const uint8_t type = *p++;
            uint32_t length = 0;
            if (VYStatus err = ReadNumber(p, e, &length)) return err;
            if (!Has(p, e, length)) return kVYErrBadMIDIFile;
            // This text in any track silences channels 13 to 16 in the whole file. It has to be
            // found in the first pass, since it may come in a track after the ones it affects.
            if (type == 0x01 && length == 9 && std::memcmp(p, "C16-Drums", 9) == 0) w.drumText = true;
            // Counted in all tracks, because each tempo event may queue a marker, although only
            // track 0 fills the tempo map.
            if (type == 0x51 && length >= 3) ++w.tempoEvents;
            p += length;
            continue;
        }
        const int n = SystemDataBytes(status);
        if (!Has(p, e, static_cast<uint64_t>(n))) return kVYErrBadMIDIFile;
        p += n;
    }
    // A track with no countable events, such as one with only tempo changes and text, does not
    // lengthen the run of beat markers.
    if (count) {
        w.estimate += count;
        w.longest = std::max(w.longest, ticks);
    }
    return kErrNone;
}

// Walks the chunks: the first header is read, later ones skipped; `track` sees every track chunk
// (with `afterHeader` telling whether the header came before it).
template <class TrackProc>
VYStatus WalkChunks(Walker& w, TrackProc track) {
    const uint8_t* p = w.start;
    bool header = false;
    // One byte beyond the chunk header is required, so an empty chunk at the very end, or fewer
    // than nine trailing bytes, ends the walk without an error.
    while (Has(p, w.end, kChunkHeader + 1)) {
        const uint32_t type = LoadBE32(p);
        const uint32_t length = LoadBE32(p + 4);
        const uint8_t* body = p + kChunkHeader;
        if (!Has(body, w.end, length)) return kVYErrBadMIDIFile;
        // Both passes come through here, so the header is read twice with the same result. A
        // second MThd and unknown chunk types match neither branch and are skipped.
        if (type == FourCC("MThd") && !header) {
            header = true;
            if (VYStatus err = ReadHeader(w, body, length)) return err;
        } else if (type == FourCC("MTrk")) {
            if (VYStatus err = track(body, body + length, header)) return err;
        }
        p = body + length;
    }
    return kErrNone;
}

// ---- Second pass ----

bool Queue(Walker& w, uint64_t time, int32_t part, std::initializer_list<uint32_t> words) {
    // A full queue drops the event and returns false. Only the beat marker loop acts on that;
    // elsewhere the conversion goes on without the event.
    if (w.queue.size() >= w.queueCapacity) return false;
    Queued q{};
    q.time = time;
    q.part = part;
    // Queued has room for three words, so callers must not pass a longer list.
    q.count = static_cast<uint8_t>(words.size());
    std::copy(words.begin(), words.end(), q.words);
    w.queue.push_back(q);
    return true;
}

bool QueueWords(Walker& w, uint64_t time, int32_t part, const std::vector<uint32_t>& words) {
    if (w.queue.size() >= w.queueCapacity) return false;
    Queued q{};
    q.time = time;
    q.part = part;
    // Cut to three words, the most that Queued can hold.
    q.count = static_cast<uint8_t>(std::min<size_t>(words.size(), 3));
    std::copy(words.begin(), words.begin() + q.count, q.words);
    w.queue.push_back(q);
    return true;
}

void RestartCursor(Walker& w) {
    w.tempoIndex = 0;
    w.tempo = 500000;
    w.cursorTick = 0;
    // Lead-in shifts all times by one second. Tracks run side by side from tick 0, so each one
    // starts its cursor here.
    w.cursorTime = (w.flags & kVYMIDILeadIn) ? kVYMIDITimeUnitsPerSecond : 0;
}

uint64_t Span(uint32_t tempo, uint64_t ticks, uint32_t perQuarter) {
    // Ticks to units of ten microseconds, rounded down: at tempo 500000 and 480 ticks per quarter,
    // 480 ticks give 500000 * 480 / 4800 = 50000, half a second. The 128-bit product cannot
    // overflow before the division.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(tempo) * ticks / (uint64_t{10} * perQuarter));
}

// The time of a tick through track 0's tempo map; false when it passes the 32-bit range.
bool TicksToTime(Walker& w, uint64_t tick, uint64_t* time) {
    // Ticks usually only grow within a track; a smaller one is timed from the start of the map
    // again.
    if (tick < w.cursorTick) RestartCursor(w);
    // Strictly greater: a change takes effect after its own tick. This lets track 0 add changes to
    // the map while its own events are being timed, since a new entry is picked up by the next
    // later tick.
    while (w.tempoIndex < w.tempoMap.size() && tick > w.tempoMap[w.tempoIndex].tick) {
        const TempoChange& t = w.tempoMap[w.tempoIndex];
        // Adding the difference of two rounded totals, instead of rounding each step, keeps the
        // error from building up. Six single ticks at tempo 500000 and 480 per quarter reach 625,
        // where six steps rounded to 104 would reach only 624.
        w.cursorTime += Span(w.tempo, t.tick, w.ticksPerQuarter) - Span(w.tempo, w.cursorTick, w.ticksPerQuarter);
        w.tempo = t.tempo;
        w.cursorTick = t.tick;
        ++w.tempoIndex;
    }
    w.cursorTime += Span(w.tempo, tick, w.ticksPerQuarter) - Span(w.tempo, w.cursorTick, w.ticksPerQuarter);
    w.cursorTick = tick;
    *time = w.cursorTime;
    return w.cursorTime <= kLastTime;
}

int32_t ChannelToPart(Walker& w, int channel) {
    // Finds or creates the part for the channel's current instrument, so it may add a part even
    // when called only to look one up.
    const int32_t instrument = w.channels[channel].instrument;
    for (int16_t i = 0; i < w.partCount; ++i) {
        ImportPart& part = w.parts[i];
        if (part.channel != channel) continue;
        // A part still without a program, or on the standard kit, takes the channel's instrument
        // instead of leaving a second part behind. If channel 1 starts with program 4, part 0
        // becomes instrument 5; a later program 9 matches nothing and gets a new part with
        // instrument 10.
        if (part.instrument == kNoInstrument || part.instrument == kStandardKit) {
            part.instrument = instrument;
            return i;
        }
        if (part.instrument == instrument) return i;
    }
    if (static_cast<uint32_t>(w.partCount) < w.partLimit) {
        ImportPart& part = w.parts[w.partCount];
        part = ImportPart{};
        part.channel = static_cast<int16_t>(channel);
        part.instrument = instrument;
        return w.partCount++;
    }
    // With the part limit reached, part 0 takes the event, whatever its channel.
    return 0;
}

uint64_t MediaTime(const Walker& w, uint64_t time) {
    // Rounds down. Durations and rests are taken as differences of converted times, so rounding
    // does not add up over the tune.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(time) * w.timeScale / kVYMIDITimeUnitsPerSecond);
}

// Takes entry i off the channel's note stack and queues it as a note ending at endTime.
void EndNoteAt(Walker& w, int channel, uint32_t i, uint64_t endTime) {
    ChannelState& c = w.channels[channel];
    {
        // Copied first, because the memmove below overwrites this entry when newer notes lie above
        // it.
        const ActiveNote note = c.notes[i];
        // Closes the gap and keeps the remaining notes in order of their start, which EndNote
        // needs to find the newest.
        std::memmove(&c.notes[i], &c.notes[i + 1], (c.active - i - 1) * sizeof(ActiveNote));
        --c.active;
        // At a time scale of 600 the limit of 1 << 22 units tested below is about 6990 seconds, so
        // only notes of nearly two hours take the first branch.
        const uint64_t duration = MediaTime(w, endTime) - MediaTime(w, note.start);
        std::vector<uint32_t> words;
        if (duration >= (uint64_t{1} << 22)) {
            // Too long for a note word: held, then silenced by a velocity-0 note at its end.
            music::AppendNote(words, note.part, note.pitch, note.velocity, static_cast<int32_t>(kHeldNote));
            QueueWords(w, note.start, note.part, words);
            words.clear();
            music::AppendNote(words, note.part, note.pitch, 0, 0);
            QueueWords(w, endTime, note.part, words);
        } else {
            music::AppendNote(words, note.part, note.pitch, note.velocity, static_cast<int32_t>(duration));
            QueueWords(w, note.start, note.part, words);
        }
        ImportPart& part = w.parts[note.part];
        // A part counts as used only once a note has ended on it. Both output builders leave out
        // parts whose count is still zero.
        ++part.noteCount;
        // Pitch 60 sets bit 0x80000000 >> 28 = 0x00000008 in used[1].
        part.used[note.pitch >> 5] |= 0x80000000u >> (note.pitch & 31);
    }
}

// Ends the newest sounding note of the pitch on the channel; nothing when none sounds.
void EndNote(Walker& w, int channel, int pitch, uint64_t endTime) {
    const ChannelState& c = w.channels[channel];
    // Runs from the newest note down, so repeated notes of one pitch end in the reverse of their
    // starting order.
    for (uint32_t i = c.active; i-- > 0;)
        if (c.notes[i].pitch == pitch) return EndNoteAt(w, channel, i, endTime);
}

void ResetChannels(Walker& w) {
    for (int i = 0; i < kChannels; ++i) {
        ChannelState& c = w.channels[i];
        c.bank = 0;
        // Channel index 9 is MIDI channel 10, the percussion channel, which starts on the standard
        // kit.
        c.instrument = i == 9 ? kStandardKit : kNoInstrument;
        c.parameter = kNoParameter;
        // Two semitones, the usual bend range until the file sets another.
        c.bendRange = 0x0200;
        c.coarse = c.fine = 0;
        c.drum = i == 9 ? 1 : 0;
        c.active = 0;
    }
}

bool DrumTextChannel(const Walker& w, int channel) {
    return w.drumText && channel >= 12;
}

void QueueController(Walker& w, uint64_t time, int channel, int32_t controller, int32_t value) {
    if (DrumTextChannel(w, channel)) return;
    value = std::clamp(value, -32767, 32767);
    const int32_t part = ChannelToPart(w, channel);
    std::vector<uint32_t> words;
    music::AppendController(words, part, controller, value);
    QueueWords(w, time, part, words);
}

void ProgramChange(Walker& w, uint64_t time, int channel, int program) {
    if (DrumTextChannel(w, channel)) return;
    ChannelState& c = w.channels[channel];
    int32_t instrument;
    // Drum programs are rounded down to a multiple of eight: 8 gives 16393 and 26 gives 16385 + 24
    // = 16409. Program 25 keeps its own kit, 16410; 32 to 39 share 16409 with 24; 48 and above
    // give 16433.
    if (c.drum) {
        if (program > 48) {
            instrument = 16433;
        } else {
            int p = program == 25 ? 25 : program & ~7;
            instrument = p == 32 ? 16409 : p + kStandardKit;
        }
    } else {
        // Numbers start at 1: bank 0 program 0 is 1, and bank 1 program 0 is 129.
        instrument = c.bank * 128 + program + 1;
    }
    // A plain tune gets no part change event. The channel's next note finds or creates its part by
    // the new instrument.
    if (w.flags & kVYMIDIPlainTune) {
        c.instrument = instrument;
        return;
    }
    // The old part must be looked up before the instrument changes, or both lookups would give the
    // same part.
    const int32_t oldPart = ChannelToPart(w, channel);
    c.instrument = instrument;
    const int32_t newPart = ChannelToPart(w, channel);
    // Both are the same when the old part had no program yet and took on the new one. Otherwise a
    // three-word event on the old part names the new one; BuildMusicData drops it if the old part
    // never had a note.
    if (oldPart != newPart)
        Queue(w, time, oldPart,
              {0xF0000003u | static_cast<uint32_t>(oldPart) << 16, static_cast<uint32_t>(newPart), 0xC0090003u});
}

void Controller(Walker& w, uint64_t time, int channel, int controller, int value, bool* queuedGeneral) {
    ChannelState& c = w.channels[channel];
    switch (controller) {
        case 100:
            // Controllers 101 and 100 may come in either order, and each replaces only its own
            // seven bits. Starting from kNoParameter, 101 with 0 gives 0x007F, then 100 with 2
            // gives 2, coarse tuning.
            c.parameter = static_cast<uint16_t>((c.parameter & 0x3F80) | value);
            return;
        case 101:
            c.parameter = static_cast<uint16_t>((c.parameter & 0x007F) | value << 7);
            return;
        case 98:
        case 99:
            // Once a nonregistered parameter is selected, data entry must not change the bend
            // range or tuning.
            c.parameter = kNoParameter;
            return;
        case 6:
            // Data entry for the bend range sets whole semitones in the high byte; controller 38
            // sets the fraction, where 64 gives 0x80, half a semitone.
            if (c.parameter == 0) {
                c.bendRange = (c.bendRange & 0xFF) | static_cast<uint32_t>(value) << 8;
            } else if (c.parameter == 1 || c.parameter == 2) {
                // Both are centred on 64. A coarse value of 66 gives (66 - 64) * 256 = 512, two
                // semitones up. The sum is sent so that setting one keeps the other.
                if (c.parameter == 1)
                    c.fine = (value - 64) * 4;
                else
                    c.coarse = (value - 64) * 256;
                QueueController(w, time, channel, kTuningController, c.coarse + c.fine);
            }
            return;
        case 38:
            if (c.parameter == 0) c.bendRange = (c.bendRange & 0xFF00) | static_cast<uint32_t>(value) * 2;
            return;
        case 0:
            c.bank = static_cast<int16_t>(value);
            return;
        default:
            break;
    }
    // Controllers 32 to 63 not handled above and the channel mode messages from 120 up are
    // ignored.
    if ((controller >= 1 && controller <= 31) || (controller >= 64 && controller <= 119)) {
        // Pan maps 0 to 127 onto 256 to 510 with 64 at 384; the others are scaled by 256, so 127
        // gives 32512.
        const int32_t v = controller == kPanController ? value * 2 + 256 : value * 256;
        // Tells ProcessTrack that this track's end counts towards the length of the tune.
        if (!DrumTextChannel(w, channel)) *queuedGeneral = true;
        QueueController(w, time, channel, controller, v);
    }
}

// System exclusive of our manufacturer byte: 1 the maximum sample size, 2 a sample break, 16 an
// atomic instrument packed seven bits to the byte.
VYStatus OurSystemExclusive(Walker& w, uint64_t time, const uint8_t* p, uint32_t length) {
    // The manufacturer byte, already checked by the caller, and the two-byte code take three
    // bytes, so past this point at least one byte remains.
    if (length <= 3) return kErrNone;
    const uint16_t sub = LoadBE16(p + 1);
    const uint8_t* rest = p + 3;
    uint32_t remaining = length - 3;
    if (sub == 1) {
        // Three seven-bit bytes, high bits first, with at least one more byte after them: 02 00 00
        // gives 2 << 14 = 32768.
        if (remaining > 3)
            w.maxSampleSize = uint32_t{rest[0] & 0x7Fu} << 14 | uint32_t{rest[1] & 0x7Fu} << 7 | (rest[2] & 0x7Fu);
    } else if (sub == 2) {
        // Without a part (-1) the break stays in the tune whichever parts are dropped.
        Queue(w, time, -1, {music::kSampleBreak});
    } else if (sub == 16) {
        const int channel = rest[0] & 0x0F;
        ++rest;
        --remaining;
        if (remaining && rest[remaining - 1] == 0xF7) --remaining;  // the closing byte is not packed data
        const int32_t partIndex = ChannelToPart(w, channel);
        ImportPart& part = w.parts[partIndex];
        const uint32_t n = remaining % 8 == 0 ? remaining : 0;
        Handle h = NewHandleClear(static_cast<Size>(n / 8 * 7));
        if (!h) return kErrMemFull;
        uint8_t* out = reinterpret_cast<uint8_t*>(*h);
        for (uint32_t g = 0; g < n / 8; ++g) {
            // Eight bytes of seven bits make 56 bits, written out as seven bytes from the top.
            // Eight bytes of 7F become seven of FF.
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits = bits << 7 | (rest[g * 8 + i] & 0x7Fu);
            for (int i = 0; i < 7; ++i) out[g * 7 + i] = static_cast<uint8_t>(bits >> (8 * (6 - i)));
        }
        // The old handle goes only once the new one is filled. If the allocation fails, the part
        // still owns the old one and the final cleanup disposes of it.
        DisposeHandle(part.atomic);
        part.atomic = h;
    }
    return kErrNone;
}

VYStatus ReportProgress(Walker& w, const uint8_t* at) {
    if (!w.progress) return kErrNone;
    const uint32_t now = TickCount();
    // The unsigned subtraction stays right when the tick counter wraps.
    if (!w.firstProgress && now - w.lastProgressTick < 5) return kErrNone;
    w.firstProgress = false;
    w.lastProgressTick = now;
    const uint64_t done = static_cast<uint64_t>(at - w.start);
    // A 16.16 fraction that reaches at most one half: halfway through the file gives 0x4000, a
    // quarter.
    const auto fraction = static_cast<Fixed>(w.size ? done * 0x10000 / w.size / 2 : 0);
    // A nonzero result from the callback stops the conversion and becomes its error.
    return w.progress(nullptr, kProgressUpdatePercent, kProgressOpImportMovie, fraction, w.progressRef);
}

void AddLyric(Walker& w, uint64_t time, uint8_t type, const uint8_t* text, uint32_t length) {
    // The offset is the text size before the insert below, so the record has to be built first.
    // Only the records are sorted; the text stays in file order and is reached by offset and
    // length.
    Lyric r{time, type, static_cast<uint16_t>(w.trackIndex + 1), length,
            static_cast<uint32_t>(w.lyricText.size())};
    w.lyricText.insert(w.lyricText.end(), text, text + length);
    if (w.lyricRecords.empty() || time >= w.latestLyric) {
        w.latestLyric = time;
        w.lyricRecords.push_back(r);
        return;
    }
    // A later track starts over from the beginning, so its lyrics may belong before ones already
    // stored. The upper bound puts them after records of the same time, keeping file order among
    // equals.
    auto at = std::upper_bound(w.lyricRecords.begin(), w.lyricRecords.end(), time,
                               [](uint64_t t, const Lyric& l) { return t < l.time; });
    w.lyricRecords.insert(at, r);
}

VYStatus ProcessTrack(Walker& w, const uint8_t* p, const uint8_t* e) {
    ResetChannels(w);
    RestartCursor(w);
    // Text is kept only from the first one in this track that begins with '@', so ordinary remarks
    // in other tracks do not become lyrics.
    w.atSign = false;
    w.firstProgress = true;
    uint64_t ticks = 0;
    uint8_t running = 0;
    // Set by note-offs and by queued controllers, pressure and bends; only then can this track's
    // end extend the tune.
    bool endsTime = false;
    while (p < e) {
        uint32_t delta = 0;
        if (VYStatus err = ReadNumber(p, e, &delta)) return err;
        ticks += delta;
        uint64_t time = 0;
        // The time is checked before the event is read, so a time beyond 32 bits fails the import
        // even when only a delta time is left.
        if (!TicksToTime(w, ticks, &time)) return kVYErrBadMIDIFile;
        if (p >= e) break;
        uint8_t status = *p++;
        if (status < 0x80) {
            if (!running) continue;
            --p;
            status = running;
        } else if (status < 0xF0) {
            running = status;
        }
        if (status < 0xF0) {
            const int n = ChannelDataBytes(status);
            if (!Has(p, e, static_cast<uint64_t>(n))) return kVYErrBadMIDIFile;
            const int channel = status & 0x0F;
            // The mask keeps pitches within 0 to 127, which the indexing of ImportPart::used
            // relies on.
            const int a = p[0] & 0x7F, b = n > 1 ? p[1] & 0x7F : 0;
            p += n;
            switch (status & 0xF0) {
                case 0x90:
                    if (b != 0) {
                        if (DrumTextChannel(w, channel)) break;
                        const int32_t part = ChannelToPart(w, channel);
                        ChannelState& c = w.channels[channel];
                        // Beyond 64 sounding notes on a channel, a new note is dropped and its
                        // note-off finds nothing to end, unless an older note has the same pitch.
                        if (c.active < kNoteStackDepth)
                            c.notes[c.active++] = ActiveNote{time, static_cast<int16_t>(a), static_cast<uint8_t>(b),
                                                             static_cast<uint8_t>(part)};
                        break;
                    }
                    [[fallthrough]];
                case 0x80:
                    EndNote(w, channel, a, time);
                    endsTime = true;
                    break;
                case 0xB0:
                    Controller(w, time, channel, a, b, &endsTime);
                    break;
                case 0xC0:
                    ProgramChange(w, time, channel, a);
                    break;
                case 0xD0:
                    if (!DrumTextChannel(w, channel)) endsTime = true;
                    QueueController(w, time, channel, kPressureController, a);
                    break;
                case 0xE0: {
                    const int32_t v = a | b << 7;
                    const auto range = static_cast<int32_t>(w.channels[channel].bendRange);
                    if (!DrumTextChannel(w, channel)) endsTime = true;
                    // The bend runs over 0 to 16383 with its centre at 8192. With the default
                    // range of 512, 0 gives -512, 8192 gives 0 and 16383 gives 511. Even the
                    // widest range, 32766, stays within 32 bits.
                    QueueController(w, time, channel, kBendController, v * 2 * range / 16384 - range);
                    break;
                }
                default:  // polyphonic pressure: nothing queued
                    break;
            }
        } else if (status == 0xF0 || status == 0xF7) {
            uint32_t length = 0;
            if (VYStatus err = ReadNumber(p, e, &length)) return err;
            if (!Has(p, e, length)) return kVYErrBadMIDIFile;
            int block = 0;
            uint8_t value = 0;
            if (status == 0xF0) {
                if (IsRhythmAssignment(p, length, &block, &value)) {
                    const int channel = BlockChannel(block);
                    ChannelState& c = w.channels[channel];
                    // The channel keeps its program; the program change below maps it into the kits
                    // or back into the melodic instruments.
                    const int program = c.instrument > 0 ? (c.instrument - 1) & 127 : 0;
                    // Set before the call, because ProgramChange chooses between kits and melodic
                    // instruments by this field.
                    c.drum = value;
                    ProgramChange(w, time, channel, program);
                } else if (length > 0 && p[0] == 0x11) {
                    if (VYStatus err = OurSystemExclusive(w, time, p, length)) return err;
                }
            }
            p += length;
        } else if (status == 0xFF) {
            if (p >= e) return kVYErrBadMIDIFile;
            const uint8_t type = *p++;
            uint32_t length = 0;
            if (VYStatus err = ReadNumber(p, e, &length)) return err;
            if (!Has(p, e, length)) return kVYErrBadMIDIFile;
            switch (type) {
                case 0x02:
                case 0x03:
                    if (w.trackIndex == 0) {
                        uint8_t* to = type == 3 ? w.name : w.copyright;
                        // Stored as a length byte and up to 255 characters, which fills the
                        // 256-byte buffer exactly.
                        const uint32_t n = std::min<uint32_t>(length, 255);
                        to[0] = static_cast<uint8_t>(n);
                        std::memcpy(to + 1, p, n);
                    }
                    break;
                case 0x01:
                case 0x05:
                    if (!w.lyrics) break;
                    if (length && p[0] == '@') w.atSign = true;
                    if (w.atSign) AddLyric(w, time, type, p, length);
                    break;
                case 0x2F:
                    for (int ch = 0; ch < kChannels; ++ch)
                        while (w.channels[ch].active) EndNoteAt(w, ch, 0, time);
                    if (endsTime) w.endTime = std::max(w.endTime, time);
                    break;
                case 0x51:
                    if (!(w.flags & kVYMIDIPlainTune)) {
                        // The position in quarter notes as 16.16 fixed point, of which only the
                        // fraction is sent: tick 720 at 480 per quarter is 1.5, so the marker
                        // carries 0x8000.
                        const auto q = static_cast<uint64_t>((static_cast<unsigned __int128>(ticks) << 16) / w.ticksPerQuarter);
                        Queue(w, time, -1, {kTempoMarker | static_cast<uint32_t>(q & 0xFFFF)});
                    }
                    // Only track 0 sets the tempo for the file. It is converted first, so later
                    // tracks see the whole map.
                    if (w.trackIndex == 0 && length >= 3 && w.tempoMap.size() < w.tempoCapacity)
                        w.tempoMap.push_back(TempoChange{ticks, uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]});
                    break;
                default:
                    break;
            }
            p += length;
        } else {
            const int n = SystemDataBytes(status);
            if (!Has(p, e, static_cast<uint64_t>(n))) return kVYErrBadMIDIFile;
            p += n;
        }
        if (VYStatus err = ReportProgress(w, p)) return err;
    }
    ++w.trackIndex;
    return kErrNone;
}

VYStatus ProcessFile(Walker& w) {
    VYStatus err = WalkChunks(w, [&](const uint8_t* body, const uint8_t* end, bool afterHeader) -> VYStatus {
        // The first pass counts tracks placed before the header, but they are not converted.
        if (!afterHeader) return kErrNone;
        return ProcessTrack(w, body, end);
    });
    if (err) return err;
    if (!(w.flags & kVYMIDIPlainTune) && w.longest) {
        // Beat markers come after all tracks, when the tempo map is complete, and are timed from
        // tick 0.
        RestartCursor(w);
        for (uint64_t tick = 0; tick < w.longest; tick += w.ticksPerQuarter) {
            uint64_t time = 0;
            if (!TicksToTime(w, tick, &time)) return kVYErrBadMIDIFile;
            // A full queue just ends the markers; the tune is still written without the rest of
            // them.
            if (!Queue(w, time, -1, {kBeatMarker})) break;
        }
    }
    if (w.flags & kVYMIDILeadOut) w.endTime += kVYMIDITimeUnitsPerSecond;
    // Checked again because the lead-out can push an end time that was in range past 32 bits.
    if (w.endTime > kLastTime) return kVYErrBadMIDIFile;
    // The end event is the tune's last word: it is never dropped for want of room.
    ++w.queueCapacity;
    Queue(w, w.endTime, -1, {0});
    return kErrNone;
}

// ---- Results ----

size_t WordCount(const Queued& q) {
    const uint32_t head = q.words[0];
    switch (head >> 30) {
        case 0:
        case 1:
            return 1;
        case 2:
            return 2;
        default: {
            uint32_t length = head & 0xFFFF;
            if (length <= 1) length = q.count > 1 ? q.words[1] : 0;
            size_t n = 1;
            if (length >= 2) ++n;
            if (length > 2) ++n;
            return std::min<size_t>(n, q.count);
        }
    }
}

// The words with zeroed room before and after them, so a caller can fill in its own header. Null
// means too large or out of memory.
Handle WordsHandle(const std::vector<uint32_t>& words, size_t extraHead, size_t extraTail) {
    const size_t bytes = extraHead + words.size() * 4 + extraTail;
    if (bytes > 0x7FFFFFFF) return nullptr;
    Handle h = NewHandleClear(static_cast<Size>(bytes));
    if (!h) return nullptr;
    auto* out = reinterpret_cast<uint8_t*>(*h) + extraHead;
    for (size_t i = 0; i < words.size(); ++i) music::PutTuneWord(out + 4 * i, words[i]);
    return h;
}

Handle BuildMusicData(Walker& w) {
    // Notes are queued when they end but carry their start time, and tracks come one after
    // another, so the queue is out of order. A stable sort keeps events of the same time in the
    // order they were queued.
    std::stable_sort(w.queue.begin(), w.queue.end(), [](const Queued& a, const Queued& b) { return a.time < b.time; });
    std::vector<uint32_t> words;
    words.reserve(w.queue.size() * 2);
    uint64_t previous = 0;
    for (const Queued& q : w.queue) {
        // Parts without notes are missing from the description, so their events must go too.
        // Skipping happens before the rest is worked out, so the next event kept still covers the
        // whole gap.
        if (q.part >= 0 && w.parts[q.part].noteCount == 0) continue;
        if (q.time != previous) {
            uint64_t rest = MediaTime(w, q.time) - MediaTime(w, previous);
            // A rest of 20000000 becomes one word of 16777215 and one of 3222785.
            while (rest > kMaxShortRest) {
                words.push_back(kMaxShortRest);
                rest -= kMaxShortRest;
            }
            // Two different times can fall in the same media unit, and then no rest is written
            // between them.
            if (rest) words.push_back(static_cast<uint32_t>(rest));
            previous = q.time;
        }
        const size_t n = WordCount(q);
        words.insert(words.end(), q.words, q.words + n);
    }
    return WordsHandle(words, 0, 0);
}

Handle BuildDescription(Walker& w) {
    ComponentInstance na = nullptr;
    // The note allocator supplies the tone descriptions. If it cannot be opened the result is
    // null, and Convert passes that on without failing.
    if (OpenADefaultComponent(FourCC("nota"), 0, &na) != kErrNone || !na) return nullptr;
    std::vector<uint32_t> header;
    const bool plain = (w.flags & kVYMIDIPlainTune) != 0;
    for (int16_t i = 0; i < w.partCount; ++i) {
        const ImportPart& part = w.parts[i];
        if (part.noteCount == 0) continue;
        if (!plain) {
            music::AppendGeneral(header, i, music::kGeneralMidiChannel, {static_cast<uint32_t>(part.channel + 1)});
            music::AppendGeneral(header, i, music::kGeneralUsedNotes,
                                 {part.used[0], part.used[1], part.used[2], part.used[3]});
        }
        // An atomic instrument takes the place of the note request, so the part skips the code
        // below.
        if (part.atomic && !plain) {
            const Size bytes = GetHandleSize(part.atomic);
            std::vector<uint32_t> data((static_cast<size_t>(bytes) + 3) / 4, 0);
            const auto* in = reinterpret_cast<const uint8_t*>(*part.atomic);
            // Packed high byte first and padded with zeros: 01 02 03 04 05 becomes 0x01020304 and
            // 0x05000000.
            for (Size b = 0; b < bytes; ++b) data[b / 4] |= uint32_t{in[b]} << (8 * (3 - b % 4));
            music::AppendGeneral(header, i, music::kGeneralAtomicInstrument, data);
            continue;
        }
        NoteRequest request{};
        uint8_t* r = request.bytes;
        r[kNRIFlags] = 0;
        r[kNRIMidiChannel] = static_cast<uint8_t>(0x80 | (part.channel + 1));
        StoreBE16(r + kNRIPolyphony, 1);
        StoreBE32(r + kNRITypicalPolyphony, 0x00010000);
        auto* tone = reinterpret_cast<ToneDescription*>(r + kNRTone);
        // A part that never had a program change gets instrument 1.
        const int32_t instrument = part.instrument > 0 ? part.instrument : 1;
        // If the allocator cannot describe the instrument, the request still carries its numbers.
        if (NAStuffToneDescription(na, instrument, tone) != kErrNone) {
            SetToneInstrumentNumber(r + kNRTone, instrument);
            SetToneGMNumber(r + kNRTone, instrument);
        }
        std::vector<uint32_t> data(kNoteRequestSize / 4);
        for (size_t k = 0; k < data.size(); ++k) data[k] = LoadBE32(r + 4 * k);
        music::AppendGeneral(header, i, music::kGeneralNoteRequest, data);
    }
    header.push_back(music::kEndMarker);
    CloseComponent(na);
    Handle h = WordsHandle(header, kMusicDescriptionHeaderOffset, 4);
    if (!h) return nullptr;
    auto* d = reinterpret_cast<uint8_t*>(*h);
    StoreBE32(d, static_cast<uint32_t>(GetHandleSize(h)));
    StoreBE32(d + 4, FourCC("musi"));
    StoreBE32(d + kMusicDescriptionFlags, kMusicFlagNormalLevel);
    return h;
}

Handle BuildLyrics(Walker& w) {
    // Keeps the size of the records handle within a signed 32-bit Size.
    if (w.lyricRecords.size() > (0x7FFFFFFF - kLyricHeadSize) / kLyricRecordSize) return nullptr;
    Handle text = NewHandle(static_cast<Size>(w.lyricText.size()));
    if (!text) return nullptr;
    if (!w.lyricText.empty()) std::memcpy(*text, w.lyricText.data(), w.lyricText.size());
    Handle h = NewHandleClear(static_cast<Size>(kLyricHeadSize + w.lyricRecords.size() * kLyricRecordSize));
    if (!h) {
        DisposeHandle(text);
        return nullptr;
    }
    auto* out = reinterpret_cast<uint8_t*>(*h);
    // The head holds the text handle, so whoever disposes of the lyrics must dispose of the text
    // first.
    LyricHead head{text, static_cast<uint32_t>(w.lyricRecords.size()), 0};
    std::memcpy(out, &head, sizeof head);
    uint8_t* r = out + kLyricHeadSize;
    for (const Lyric& l : w.lyricRecords) {
        // Lyric times stay in units of ten microseconds and are not converted to the media time
        // scale. They fit in 32 bits because TicksToTime refuses later ones.
        StoreBE32(r + kLRTime, static_cast<uint32_t>(l.time));
        StoreBE16(r + kLRType, l.type);
        StoreBE16(r + kLRTrack, l.track);
        StoreBE32(r + kLRLength, l.length);
        StoreBE32(r + kLROffset, l.offset);
        r += kLyricRecordSize;
    }
    return h;
}

VYStatus Convert(Walker& w, Handle* tuneDataOut, Handle* descriptionOut, uint32_t* durationOut,
                 uint32_t* maxSampleSizeOut, Handle* lyricsOut) {
    if (w.progress) {
        if (VYStatus err = w.progress(nullptr, kProgressUpdatePercent, kProgressOpImportMovie, 0x0800,
                                      w.progressRef))
            return err;
    }
    // Must finish before ProcessFile runs, which needs the capacities set below and drumText.
    VYStatus err = WalkChunks(w, [&](const uint8_t* body, const uint8_t* end, bool) {
        return CountTrack(w, body, end);
    });
    if (err) return err;
    if (!(w.flags & kVYMIDIPlainTune))
        w.estimate += std::min(w.longest / w.ticksPerQuarter + 1, kMostBeatMarkers) + w.tempoEvents;
    // A few entries beyond the count.
    w.queueCapacity = static_cast<size_t>(w.estimate + 20);
    w.tempoCapacity = static_cast<size_t>(w.tempoEvents);
    w.lyrics = lyricsOut != nullptr;
    if (VYStatus e = ProcessFile(w)) return e;
    // The data and description go to the caller's pointers before the lyrics are built, so a
    // failure there leaves them where the caller's cleanup finds them.
    Handle data = BuildMusicData(w);
    if (!data) return MemError() ? MemError() : kErrMemFull;
    Handle description = BuildDescription(w);
    *tuneDataOut = data;
    *descriptionOut = description;
    if (maxSampleSizeOut) *maxSampleSizeOut = w.maxSampleSize;
    if (durationOut) *durationOut = static_cast<uint32_t>(std::min<uint64_t>(MediaTime(w, w.endTime), kLastTime));
    if (lyricsOut) {
        *lyricsOut = BuildLyrics(w);
        if (!*lyricsOut) return kErrMemFull;
    }
    return kErrNone;
}

}  // namespace

VYStatus ConvertStandardMIDIHandleToVistrel(Handle midiData, Handle* tuneDataOut, Handle* descriptionOut,
                                            int16_t* partCountOut, uint32_t timeScale, uint32_t* durationOut,
                                            uint32_t* maxSampleSizeOut, MovieProgressProcPtr progressProc,
                                            RefConType progressRef, Handle* lyricsOut, uint8_t* nameOut,
                                            uint8_t* copyrightOut, uint32_t flags) {
    // Cleared before any check, so error returns leave no stale handles and the cleanup below sees
    // only handles made by this call.
    if (tuneDataOut) *tuneDataOut = nullptr;
    if (descriptionOut) *descriptionOut = nullptr;
    if (durationOut) *durationOut = 0;
    if (maxSampleSizeOut) *maxSampleSizeOut = 0;
    if (lyricsOut) *lyricsOut = nullptr;
    if (!midiData || !tuneDataOut || !descriptionOut) return kErrParam;
    const Size size = GetHandleSize(midiData);
    if (size < 0 || static_cast<uint64_t>(size) > 0xFFFFFFFFu) return kVYErrBadMIDIFile;
    // On the heap because the channel note stacks and 256 part records make it large for a stack.
    auto walker = std::make_unique<Walker>();
    Walker& w = *walker;
    // The walker keeps raw pointers into the data while new handles are allocated, so the block
    // must not move.
    HLock(midiData);
    w.start = reinterpret_cast<const uint8_t*>(*midiData);
    w.end = w.start + size;
    w.size = static_cast<uint32_t>(size);
    w.timeScale = timeScale;
    w.flags = flags;
    // The lower limit makes a plain tune fall back to part 0 sooner.
    w.partLimit = (flags & kVYMIDIPlainTune) ? 30 : kPartRecords;
    w.progress = progressProc;
    w.progressRef = progressRef;
    VYStatus err = kErrNone;
    try {
        err = Convert(w, tuneDataOut, descriptionOut, durationOut, maxSampleSizeOut, lyricsOut);
    } catch (const std::bad_alloc&) {
        // The vectors throw when memory runs out; callers get a status code instead.
        err = kErrMemFull;
    }
    if (err != kErrNone) {
        DisposeHandle(*tuneDataOut);
        DisposeHandle(*descriptionOut);
        *tuneDataOut = *descriptionOut = nullptr;
        if (durationOut) *durationOut = 0;
        if (lyricsOut && *lyricsOut) {
            // The text handle can be reached only through the lyrics head, so it goes first.
            DisposeHandle(reinterpret_cast<LyricHead*>(**lyricsOut)->text);
            DisposeHandle(*lyricsOut);
            *lyricsOut = nullptr;
        }
    }
    if (partCountOut) *partCountOut = w.partCount;
    if (nameOut) std::memcpy(nameOut, w.name, 256);
    if (copyrightOut) std::memcpy(copyrightOut, w.copyright, 256);
    // The description holds its own copy of the atomic instruments, so the parts' handles are
    // released whether or not the conversion worked.
    for (ImportPart& part : w.parts) DisposeHandle(part.atomic);
    return err;
}

}  // namespace smf
