// Standard MIDI file conversion: every note of mido-made files against mido's own parse, the conversion's
// rules as tables of small hand-written files, and hostile files that must answer a status and no handles.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/music_types.h"
#include "host/memory/memory.h"
#include "music/midifile/import/smf_import.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Writing small files ----

void Put32(Bytes& b, uint32_t v) {
    // Most significant byte first, as chunk lengths are stored: 0x00000004 goes out as 00 00 00
    // 04.
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
// The default length of -1 writes the body's real size. Any length from 0 up is written as given,
// whatever the body holds, which is how HostileFiles gets a chunk that claims 100 bytes and has 4.
Bytes Chunk(const char* type, const Bytes& body, int64_t length = -1) {
    Bytes b(type, type + 4);
    Put32(b, static_cast<uint32_t>(length < 0 ? static_cast<int64_t>(body.size()) : length));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
// The division is signed so that a test can pass an SMPTE value, whose high byte is a negative
// frame rate. It goes through uint16_t before the shift, so the sign bit is moved as plain data.
Bytes HeaderChunk(uint16_t format, uint16_t tracks, int16_t division) {
    return Chunk("MThd", {static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format),
                          static_cast<uint8_t>(tracks >> 8), static_cast<uint8_t>(tracks),
                          static_cast<uint8_t>(static_cast<uint16_t>(division) >> 8),
                          static_cast<uint8_t>(division)});
}
Bytes TrackChunk(const Bytes& events) { return Chunk("MTrk", events); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Delta time 0, then the end of track meta event with length 0. Tests that need a track without an
// end leave it off.
const Bytes kEnd{0x00, 0xFF, 0x2F, 0x00};

// ---- Reading the results ----

struct Note {
    // Times are in media units, at the scale given to the conversion (600 a second unless a test
    // says otherwise).
    uint32_t start, duration;
    int pitch, velocity, channel, instrument;
    bool operator==(const Note&) const = default;
    // Orders by start first and compares the same six fields as the equality. Two lists of the
    // same notes therefore become identical once sorted, whatever order the events came in.
    bool operator<(const Note& o) const {
        return std::tie(start, duration, pitch, velocity, channel, instrument) <
               std::tie(o.start, o.duration, o.pitch, o.velocity, o.channel, o.instrument);
    }
};
// googletest prints notes through this when a comparison fails. The fields come in the order of a
// line in the .notes files, so a printed note can be searched for there.
std::ostream& operator<<(std::ostream& os, const Note& n) {
    return os << n.start << " " << n.duration << " " << n.pitch << " " << n.velocity << " " << n.channel << " "
              << n.instrument;
}

struct HeaderPart {
    int channel = -1;      // from the MIDI channel event, 0-15
    int instrument = -1;   // the note request's tone
    // The request's channel byte as stored: the channel from 1 with 0x80 set, so channel 9 here
    // reads 0x8A.
    int requestChannel = -1;
    // One bit for each of the 128 pitches, pitch 0 in the top bit of the first word. Pitch 60 is
    // word 1 (60 >> 5), bit 0x80000000 >> 28 = 8.
    uint32_t used[4] = {};
    bool atomic = false;
    std::vector<uint8_t> atomicBytes;
};

// One decoded event; a, b and c depend on the kind. A note has pitch, velocity and duration; a ctl
// has controller number and signed value; a marker has subtype and value, with part -1; a general
// event has subtype and its first data word.
struct Event {
    uint32_t time;
    std::string kind;  // note, ctl, marker, general
    int part, a, b, c;
};

// Owns the handles a conversion returns and holds what DecodeHeader and DecodeData read from them.
// Copying one would dispose the handles twice, so Convert passes it around by unique_ptr.
struct Result {
    VYStatus status = 0;
    Handle data = nullptr, description = nullptr, lyrics = nullptr;
    int16_t parts = 0;
    uint32_t duration = 0, maxSample = 0;
    uint8_t name[256] = {}, copyright[256] = {};
    std::map<int, HeaderPart> header;
    std::vector<uint32_t> headerKinds;  // subtypes in order
    std::vector<Event> events;
    uint32_t endTime = 0;
    ~Result() {
        DisposeHandle(data);
        DisposeHandle(description);
        // The text is a second handle whose only reference is in the lyric head, so it has to go
        // before the handle that contains the head.
        if (lyrics) {
            DisposeHandle(reinterpret_cast<smf::LyricHead*>(*lyrics)->text);
            DisposeHandle(lyrics);
        }
    }
    std::string Name() const { return std::string(reinterpret_cast<const char*>(name + 1), name[0]); }
    std::string Copyright() const { return std::string(reinterpret_cast<const char*>(copyright + 1), copyright[0]); }
    int Count(const std::string& kind) const {
        int n = 0;
        for (const Event& e : events) n += e.kind == kind;
        return n;
    }

    // Joins the note events to their header parts, sorted for comparison. A part missing from the
    // header gives channel and instrument -1 rather than dropping the note, so the mismatch shows
    // up in the comparison.
    std::vector<Note> Notes() const {
        std::vector<Note> out;
        for (const Event& e : events) {
            // Velocity 0 is not a note of its own: the conversion writes it to silence a note held
            // past the longest duration (see PartsAndWordForms).
            if (e.kind != "note" || e.b == 0) continue;
            auto h = header.find(e.part);
            out.push_back({e.time, static_cast<uint32_t>(e.c), e.a, e.b, h == header.end() ? -1 : h->second.channel,
                           h == header.end() ? -1 : h->second.instrument});
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Reads big-endian words from byte offset `from`, leaving out the last `tail` bytes; a partial
// word at the end is dropped. The tail must not exceed the handle's size, as the subtraction is
// unsigned.
std::vector<uint32_t> Words(Handle h, size_t from = 0, size_t tail = 0) {
    std::vector<uint32_t> w;
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    const size_t n = static_cast<size_t>(GetHandleSize(h));
    for (size_t i = from; i + 4 <= n - tail; i += 4) w.push_back(LoadBE32(p + i));
    return w;
}

// Walks the general events in the music description and fills r.header by part number. The
// function returns void because the ASSERT macros leave by a plain return; a failure here ends
// this function, not the calling test.
void DecodeHeader(Result& r) {
    const std::vector<uint32_t> w = Words(r.description, kMusicDescriptionHeaderOffset, 4);
    ASSERT_FALSE(w.empty());
    ASSERT_EQ(w.back(), 0x60000000u);
    // Stops before the last word, the end marker checked above.
    for (size_t i = 0; i + 1 < w.size();) {
        // The first word of a general event: top nibble 0xF, part number in bits 16 to 27, length
        // in words in the low 16 bits. The length counts this word and the closing one, so 2 is
        // the least possible.
        ASSERT_EQ(w[i] >> 28, 0xFu) << i;
        const int part = static_cast<int>((w[i] >> 16) & 0xFFF);
        const size_t length = w[i] & 0xFFFF;
        ASSERT_GE(length, 2u);
        ASSERT_LE(i + length, w.size());
        // The event's subtype is not in its first word but in its last, bits 16 to 29, so the
        // length must have been checked before this read.
        const uint32_t tail = w[i + length - 1];
        const uint32_t subtype = (tail >> 16) & 0x3FFF;
        r.headerKinds.push_back(subtype);
        HeaderPart& hp = r.header[part];
        // The event counts MIDI channels from 1, while the tests and the .notes files count from
        // 0.
        if (subtype == 8) hp.channel = static_cast<int>(w[i + 1]) - 1;
        if (subtype == 11)
            for (int k = 0; k < 4; ++k) hp.used[k] = w[i + 1 + k];
        // The request's fields are found by byte offset, so the words are first put back into the
        // big-endian byte order they had in the handle.
        if (subtype == 1) {
            uint8_t request[kNoteRequestSize];
            for (size_t k = 0; k < kNoteRequestSize / 4; ++k) StoreBE32(request + 4 * k, w[i + 1 + k]);
            hp.instrument = ToneInstrumentNumber(request + kNRTone);
            hp.requestChannel = request[kNRIMidiChannel];
            // Used when no channel event for this part has come before, as in a plain tune, whose
            // header has note requests alone. Taking off the 0x80 flag and counting from 0 turns
            // 0x81 into channel 0.
            if (hp.channel < 0) hp.channel = (request[kNRIMidiChannel] & 0x7F) - 1;
        }
        if (subtype == 6) {
            // The instrument's data are the words between the first and the closing one, flattened
            // to bytes, with any padding to a whole word still in them.
            hp.atomic = true;
            for (size_t k = 1; k + 1 < length; ++k)
                for (int s = 24; s >= 0; s -= 8) hp.atomicBytes.push_back(static_cast<uint8_t>(w[i + k] >> s));
        }
        i += length;
    }
}

// Walks the event words, adding up the rests to give every event its absolute time. The case
// labels for short events come in pairs because their type takes only the top three bits: bit 28
// already belongs to the five-bit part number.
void DecodeData(Result& r) {
    const std::vector<uint32_t> w = Words(r.data);
    uint32_t time = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        const uint32_t x = w[i];
        switch (x >> 28) {
            case 0x0:
            case 0x1:
                // An all-zero word is the end event and not a rest of length 0, so it has to be
                // tested before the rest is added.
                if (x == 0) {
                    r.endTime = time;
                    EXPECT_EQ(i + 1, w.size()) << "the end event is the last word";
                    return;
                }
                time += x & 0xFFFFFF;
                break;
            case 0x2:
            case 0x3:
                // The short note packs pitch - 32 into 6 bits (pitches 32 to 95), velocity into 7
                // and duration into 11 (up to 2047). 0x2073212C is part 0, pitch 28 + 32 = 60,
                // velocity 100, duration 300.
                r.events.push_back({time, "note", static_cast<int>((x >> 24) & 0x1F), static_cast<int>(((x >> 18) & 0x3F) + 32),
                                    static_cast<int>((x >> 11) & 0x7F), static_cast<int>(x & 0x7FF)});
                break;
            case 0x4:
            case 0x5:
                // The value is cast to int16_t so that a downward pitch bend comes out negative
                // instead of as a large positive number.
                r.events.push_back({time, "ctl", static_cast<int>((x >> 24) & 0x1F), static_cast<int>((x >> 16) & 0xFF),
                                    static_cast<int16_t>(x & 0xFFFF), 0});
                break;
            case 0x6:
            case 0x7:
                r.events.push_back({time, "marker", -1, static_cast<int>((x >> 16) & 0xFF), static_cast<int>(x & 0xFFFF), 0});
                break;
            case 0x9:
                // The extended note takes two words and has room for any pitch, a 12-bit part
                // number and a 22-bit duration, up to 0x3FFFFF. The second word is consumed here,
                // or the loop would read it as an event.
                ASSERT_LT(i + 1, w.size());
                r.events.push_back({time, "note", static_cast<int>((x >> 16) & 0xFFF), static_cast<int>(x & 0xFFFF),
                                    static_cast<int>((w[i + 1] >> 22) & 0x7F), static_cast<int>(w[i + 1] & 0x3FFFFF)});
                ++i;
                break;
            case 0xA:
                // In the extended form the controller number is in the second word, and the value
                // stays in the low half of the first.
                ASSERT_LT(i + 1, w.size());
                r.events.push_back({time, "ctl", static_cast<int>((x >> 16) & 0xFFF), static_cast<int>(w[i + 1] & 0xFFFF),
                                    static_cast<int16_t>(x & 0xFFFF), 0});
                ++i;
                break;
            case 0xF: {
                const size_t length = x & 0xFFFF;
                ASSERT_GE(length, 2u);
                ASSERT_LE(i + length, w.size());
                r.events.push_back({time, "general", static_cast<int>((x >> 16) & 0xFFF),
                                    static_cast<int>((w[i + length - 1] >> 16) & 0x3FFF), static_cast<int>(w[i + 1]), 0});
                // Steps to the event's closing word; the loop's own increment then moves past it.
                i += length - 1;
                break;
            }
            default:
                FAIL() << "unexpected word " << std::hex << x;
        }
    }
    // Reached when the words run out before an end event, since the end event returns from inside
    // the loop.
    ADD_FAILURE() << "no end event";
}

// Runs one conversion on a copy of the bytes in a handle and decodes what it made. A failed
// conversion is returned undecoded, so its tests can look at the status, the handles and the
// names. The lyrics pointer is null unless lyrics are asked for.
std::unique_ptr<Result> Convert(const Bytes& file, uint32_t flags = 0, bool lyrics = false, uint32_t scale = 600,
                                MovieProgressProcPtr progress = nullptr, RefConType ref = 0) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    auto r = std::make_unique<Result>();
    Handle h = NewHandle(static_cast<Size>(file.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (!file.empty()) std::memcpy(*h, file.data(), file.size());
    r->status = smf::ConvertStandardMIDIHandleToVistrel(h, &r->data, &r->description, &r->parts, scale, &r->duration,
                                                        &r->maxSample, progress, ref, lyrics ? &r->lyrics : nullptr,
                                                        r->name, r->copyright, flags);
    DisposeHandle(h);
    if (r->status == kErrNone && r->data && r->description) {
        DecodeHeader(*r);
        DecodeData(*r);
    }
    return r;
}

// A file that cannot be opened gives an empty vector, not an error; the tests notice it through
// the conversion's status or the notes they compare.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Every note of each mido-made file, against mido's parse of the same bytes (the .notes files).
TEST(SMFImport, NotesMatchMidoParse) {
    for (const char* name : {"smf_format0.mid", "smf_format1.mid"}) {
        SCOPED_TRACE(name);
        const std::string base = std::string(VISTREL_TEST_DATA "/music/") + name;
        auto r = Convert(ReadFile(base));
        ASSERT_EQ(r->status, kErrNone);
        std::vector<Note> want;
        std::ifstream in(base + ".notes");
        ASSERT_TRUE(in.good());
        for (std::string line; std::getline(in, line);) {
            // Comment lines and the "end" line are not notes. Format1NamesTemposAndPartChanges
            // reads the "end" line.
            if (line.empty() || line[0] == '#' || line.rfind("end ", 0) == 0) continue;
            std::istringstream s(line);
            Note n{};
            s >> n.start >> n.duration >> n.pitch >> n.velocity >> n.channel >> n.instrument;
            want.push_back(n);
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(r->Notes(), want);
        // Every part in the header received notes; its note request names its channel.
        for (const auto& [part, hp] : r->header) {
            EXPECT_EQ(hp.requestChannel, 0x80 | (hp.channel + 1)) << part;
            uint32_t used[4] = {};
            for (const Event& e : r->events)
                if (e.kind == "note" && e.part == part && e.b) used[e.a >> 5] |= 0x80000000u >> (e.a & 31);
            // The bits are rebuilt from the notes that sound and must match exactly, so a pitch
            // the header claims but no note plays fails as well as one it leaves out.
            EXPECT_EQ(std::vector<uint32_t>(hp.used, hp.used + 4), std::vector<uint32_t>(used, used + 4)) << part;
        }
    }
}

TEST(SMFImport, Format1NamesTemposAndPartChanges) {
    auto r = Convert(ReadFile(VISTREL_TEST_DATA "/music/smf_format1.mid"));
    ASSERT_EQ(r->status, kErrNone);
    EXPECT_EQ(r->Name(), "Tempo map");
    EXPECT_EQ(r->Copyright(), "(c) fixtures");
    // The end is the latest end of track of the tracks with note-offs (the script's "end" line).
    uint32_t end = 0;
    std::ifstream in(VISTREL_TEST_DATA "/music/smf_format1.mid.notes");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("end ", 0) == 0) end = static_cast<uint32_t>(std::stoul(line.substr(4)));
    // Catches a missing .notes file or one without an "end" line, which would leave 0 to compare
    // with.
    ASSERT_NE(end, 0u);
    EXPECT_EQ(r->duration, end);
    // The duration the conversion reports and the sum of the rests in its data are found
    // separately, and both must reach the same end.
    EXPECT_EQ(r->endTime, end);
    // Three tempo markers in track 0 and one in track 1, whose tempo changes no time.
    int tempos = 0;
    // Marker subtype 2 carries a tempo.
    for (const Event& e : r->events) tempos += e.kind == "marker" && e.a == 2;
    EXPECT_EQ(tempos, 4);
    // The drum channel's program 40 moved its notes to a new part: a part change on the old one.
    int changes = 0;
    for (const Event& e : r->events) changes += e.kind == "general" && e.a == 9;
    EXPECT_EQ(changes, 1);
    // With flag 4: note requests only, no markers, no part changes; the notes are the same.
    auto plain = Convert(ReadFile(VISTREL_TEST_DATA "/music/smf_format1.mid"), smf::kVYMIDIPlainTune);
    ASSERT_EQ(plain->status, kErrNone);
    // Instruments are compared too, so leaving out the part changes must not move a note to
    // another instrument.
    EXPECT_EQ(plain->Notes(), r->Notes());
    EXPECT_EQ(plain->Count("marker"), 0);
    EXPECT_EQ(plain->Count("general"), 0);
    for (uint32_t kind : plain->headerKinds) EXPECT_EQ(kind, 1u);
}

// The conversion's rules, each shown by a small file.
TEST(SMFImport, EdgeCases) {
    // Each case runs through Convert with its flags, then its notes and its duration are compared.
    // The notes must be listed in sorted order, as Notes() returns them.
    struct Case {
        const char* what;
        Bytes file;
        uint32_t flags;
        std::vector<Note> notes;  // media time at 600 per second
        uint32_t duration;
    };
    // At 480 ticks and 500000 us per quarter, 480 ticks are 300 media units.
    const Bytes note480{0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0};
    // Deltas are variable-length: 0x83 0x60 is 3 * 128 + 96 = 480 ticks. In the overlap case notes
    // start at 0 and 300; the first note-off, at 600, ends the later one (duration 300), and the
    // second, at 900, ends the earlier (duration 900). The five-byte tempo's 0F 42 40 is 1000000
    // us, so 480 ticks last a second, 600 units. With lead-in and lead-out the end is 600 + 300 +
    // 600 = 1500.
    const std::vector<Case> cases = {
        {"SMPTE division keeps 480 ticks and 500000 us", Cat({HeaderChunk(0, 1, static_cast<int16_t>(0xE728)), TrackChunk(Cat({note480, kEnd}))}),
         0, {{0, 300, 60, 100, -1, -1}}, 300},
        {"velocity 0 ends a note", Cat({HeaderChunk(0, 1, 480), TrackChunk(Cat({{0x00, 0x90, 60, 100, 0x83, 0x60, 0x90, 60, 0}, kEnd}))}),
         0, {{0, 300, 60, 100, -1, -1}}, 300},
        {"running status", Cat({HeaderChunk(0, 1, 480), TrackChunk(Cat({{0x00, 0x90, 60, 100, 0x00, 62, 90, 0x83, 0x60, 60, 0, 0x00, 62, 0}, kEnd}))}),
         0, {{0, 300, 60, 100, -1, -1}, {0, 300, 62, 90, -1, -1}}, 300},
        {"overlapping notes of one pitch end newest first",
         Cat({HeaderChunk(0, 1, 480), TrackChunk(Cat({{0x00, 0x90, 60, 100, 0x83, 0x60, 0x90, 60, 50, 0x83, 0x60, 0x80, 60, 0, 0x83, 0x60, 0x80, 60, 0}, kEnd}))}),
         0, {{0, 900, 60, 100, -1, -1}, {300, 300, 60, 50, -1, -1}}, 900},
        {"no end of track: sounding notes are lost, end time 0", Cat({HeaderChunk(0, 1, 480), TrackChunk({0x00, 0x90, 60, 100, 0x00, 0x90, 61, 100, 0x83, 0x60, 0x80, 60, 0})}),
         0, {{0, 300, 60, 100, -1, -1}}, 0},
        {"end of track ends sounding notes", Cat({HeaderChunk(0, 1, 480), TrackChunk({0x00, 0x90, 60, 100, 0x00, 0x80, 61, 0, 0x83, 0x60, 0xFF, 0x2F, 0x00})}),
         0, {{0, 300, 60, 100, -1, -1}}, 300},
        {"lead-in shifts by one second, lead-out ends one later",
         Cat({HeaderChunk(0, 1, 480), TrackChunk(Cat({note480, kEnd}))}), smf::kVYMIDILeadIn | smf::kVYMIDILeadOut,
         {{600, 300, 60, 100, -1, -1}}, 1500},
        {"an empty track converts", Cat({HeaderChunk(1, 2, 480), TrackChunk({}), TrackChunk(Cat({note480, kEnd}))}), 0,
         {{0, 300, 60, 100, -1, -1}}, 300},
        {"a track before the header is skipped", Cat({TrackChunk(Cat({note480, kEnd})), HeaderChunk(0, 1, 480)}), 0, {}, 0},
        {"a tempo of five bytes takes its first three and moves on by its length",
         Cat({HeaderChunk(0, 1, 480), TrackChunk(Cat({{0x00, 0xFF, 0x51, 0x05, 0x0F, 0x42, 0x40, 0x7F, 0x7F}, note480, kEnd}))}), 0,
         {{0, 600, 60, 100, -1, -1}}, 600},
        {"a tempo of two bytes gives no tempo",
         Cat({HeaderChunk(0, 1, 480), TrackChunk(Cat({{0x00, 0xFF, 0x51, 0x02, 0x0F, 0x42}, note480, kEnd}))}), 0,
         {{0, 300, 60, 100, -1, -1}}, 300},
        {"a tempo in track 1 changes no time",
         Cat({HeaderChunk(1, 2, 480), TrackChunk(kEnd), TrackChunk(Cat({{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, note480, kEnd}))}), 0,
         {{0, 300, 60, 100, -1, -1}}, 300},
        {"C16-Drums silences channels 13-16 in every track",
         Cat({HeaderChunk(1, 2, 480), TrackChunk(Cat({{0x00, 0xFF, 0x01, 0x09, 'C', '1', '6', '-', 'D', 'r', 'u', 'm', 's'}, kEnd})),
              TrackChunk(Cat({{0x00, 0x9C, 70, 100, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x8C, 70, 0, 0x00, 0x80, 60, 0}, kEnd}))}),
         0, {{0, 300, 60, 100, -1, -1}}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = Convert(c.file, c.flags);
        ASSERT_EQ(r->status, kErrNone);
        std::vector<Note> got = r->Notes();
        // The table leaves channel and instrument at -1 because these cases are about times,
        // pitches and velocities. Both are the last sort keys, so blanking them keeps the order.
        for (Note& n : got) n.channel = n.instrument = -1;
        EXPECT_EQ(got, c.notes);
        EXPECT_EQ(r->duration, c.duration);
    }
}

// Channels, instruments and the short and extended forms.
TEST(SMFImport, PartsAndWordForms) {
    // Channel 1 program 0 (instrument 1), notes of pitch 20 (extended), 40 (short); channel 10 program 26
    // (kit 16409); channel 2 with a bank of 2 and program 3 gets instrument 260 and no notes: no part.
    const Bytes file = Cat({HeaderChunk(0, 1, 480),
                            TrackChunk(Cat({{0x00, 0xC0, 0, 0x00, 0x90, 20, 10, 0x00, 0x90, 40, 11, 0x00, 0xB1, 0, 2, 0x00, 0xC1, 3,
                                        0x00, 0xB1, 7, 100, 0x00, 0xC9, 26, 0x00, 0x99, 36, 12,
                                        0x83, 0x60, 0x80, 20, 0, 0x00, 0x80, 40, 0, 0x00, 0x89, 36, 0},
                                       kEnd}))});
    auto r = Convert(file);
    ASSERT_EQ(r->status, kErrNone);
    // All three notes have the same start and duration, so they sort by pitch: 20, 36, 40.
    const std::vector<Note> want = {{0, 300, 20, 10, 0, 1}, {0, 300, 36, 12, 9, 16409}, {0, 300, 40, 11, 0, 1}};
    EXPECT_EQ(r->Notes(), want);
    EXPECT_EQ(r->header.size(), 2u);
    EXPECT_EQ(r->parts, 3) << "the part without notes still counts, and none are renumbered";
    EXPECT_EQ(r->Count("ctl"), 0) << "controllers of a part without notes are dropped";
    // A note of ten seconds at 600 per second: 6000 units, extended.
    const Bytes longNote = Cat({HeaderChunk(0, 1, 480), TrackChunk(Cat({{0x00, 0x90, 60, 100, 0xCB, 0x00, 0x80, 60, 0}, kEnd}))});
    // 0xCB 0x00 is 75 * 128 = 9600 ticks, 20 quarters of half a second. The 6000 units do not fit
    // the short note's 2047.
    auto l = Convert(longNote);
    ASSERT_EQ(l->status, kErrNone);
    ASSERT_EQ(l->Notes().size(), 1u);
    EXPECT_EQ(l->Notes()[0].duration, 6000u);
    // At a time scale of 100000 a 70-second note passes 22 bits: held, then silenced at its end.
    const Bytes held = Cat({HeaderChunk(0, 1, 1), TrackChunk(Cat({{0x00, 0x90, 60, 100, 0x81, 0x0C, 0x80, 60, 0}, kEnd}))});
    // The division is 1, so 0x81 0x0C, 140 ticks, is 140 quarters or 70 s. At 100000 a second that
    // is 7000000 units, more than the 4194303 that 22 bits hold.
    auto h = Convert(held, 0, false, 100000);
    ASSERT_EQ(h->status, kErrNone);
    ASSERT_EQ(h->Count("note"), 2);
    const auto& notes = h->events;
    int seen = 0;
    for (const Event& e : notes) {
        if (e.kind != "note") continue;
        // The first note event carries the longest duration there is; the second has velocity 0
        // and comes at the real end, 7000000.
        if (seen++ == 0) {
            EXPECT_EQ(e.time, 0u);
            EXPECT_EQ(e.c, 0x3FFFFF);
        } else {
            EXPECT_EQ(e.time, 7000000u);
            EXPECT_EQ(e.b, 0);
        }
    }
}

TEST(SMFImport, ControllersBendAndTuning) {
    // Bend range 12 semitones and a half (100/101 = 0, 6 = 12, 38 = 64); pan 0 and 127; volume 100;
    // fine tuning +32 (parameter 1); pitch bend fully up; pressure 99; controller 40 ignored (32-63).
    const Bytes file = Cat({HeaderChunk(0, 1, 480),
                            TrackChunk(Cat({{0x00, 0xB0, 101, 0, 0x00, 0xB0, 100, 0, 0x00, 0xB0, 6, 12, 0x00, 0xB0, 38, 64,
                                        0x00, 0xB0, 10, 0, 0x00, 0xB0, 10, 127, 0x00, 0xB0, 7, 100,
                                        0x00, 0xB0, 100, 1, 0x00, 0xB0, 6, 96, 0x00, 0xB0, 40, 5,
                                        0x00, 0xE0, 0x7F, 0x7F, 0x00, 0xD0, 99, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0},
                                       kEnd}))});
    auto r = Convert(file);
    ASSERT_EQ(r->status, kErrNone);
    // Kept in event order and not sorted, so the order of the controllers is checked along with
    // their values.
    std::vector<std::pair<int, int>> got;
    for (const Event& e : r->events)
        if (e.kind == "ctl") got.emplace_back(e.a, e.b);
    // In 256ths of a semitone: 12 whole ones, and 64 of 128 steps is half of one, giving 3200.
    const int range = 12 * 256 + 128;
    // Volume is the MIDI value times 256, and pan 0 to 127 becomes 256 to 510. The 40 here is the
    // fine tuning, (96 - 64) * 4 = 128; the file's own controller 40 leaves no event. The bend is
    // 16383 * 6400 / 16384 - 3200 = 3199, one short of the range because the division rounds down.
    // Setting the bend range gives no event either.
    const std::vector<std::pair<int, int>> want = {
        {10, 256}, {10, 127 * 2 + 256}, {7, 100 * 256}, {40, 32 * 4}, {32, 16383 * 2 * range / 16384 - range}, {33, 99}};
    EXPECT_EQ(got, want);
}

TEST(SMFImport, SystemExclusive) {
    // Our messages: maximum sample size 3000 (0x00 0x17 0x38), a sample break, and an atomic instrument
    // of 16 packed bytes (closed by F7, which is not packed data) for channel 1; then a GS assignment
    // making channel 2 a rhythm channel, so its program 0 plays the standard kit.
    Bytes atomic = {0x11, 0x00, 0x10, 0x00};
    for (int i = 0; i < 16; ++i) atomic.push_back(static_cast<uint8_t>(i % 2 ? 0x7F : 0x01));
    atomic.push_back(0xF7);
    // The maximum size comes in 7-bit bytes: 0x17 * 128 + 0x38 = 2944 + 56 = 3000. The length byte
    // after each F0 counts the closing F7.
    Bytes events = {0x00, 0xF0, 0x08, 0x11, 0x00, 0x01, 0x00, 0x17, 0x38, 0x00, 0xF7,
                    0x00, 0xF0, 0x04, 0x11, 0x00, 0x02, 0xF7};
    events.push_back(0x00);
    events.push_back(0xF0);
    // One byte is enough for the length: 4 leading bytes, 16 packed ones and the F7 make 21, below
    // the 128 where a variable-length number needs a second byte.
    events.push_back(static_cast<uint8_t>(atomic.size()));
    events.insert(events.end(), atomic.begin(), atomic.end());
    const Bytes gs = {0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x12, 0x15, 0x01, 0x00, 0xF7};
    events.insert(events.end(), gs.begin(), gs.end());
    const Bytes notes = {0x00, 0x90, 60, 100, 0x00, 0x91, 38, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0x81, 38, 0};
    events.insert(events.end(), notes.begin(), notes.end());
    events.insert(events.end(), kEnd.begin(), kEnd.end());
    auto r = Convert(Cat({HeaderChunk(0, 1, 480), TrackChunk(events)}));
    ASSERT_EQ(r->status, kErrNone);
    EXPECT_EQ(r->maxSample, 3000u);
    int breaks = 0;
    // Subtype 0 with value 1 is the sample break that the second message asks for.
    for (const Event& e : r->events) breaks += e.kind == "marker" && e.a == 0 && e.b == 1;
    EXPECT_EQ(breaks, 1);
    // Must come before the lookups by index below, which would add an empty part 0 to the map if
    // there were none.
    ASSERT_EQ(r->header.count(0), 1u);
    EXPECT_TRUE(r->header[0].atomic);
    // 0x01 0x7F ... unpacked: 56 bits 0000001 1111111 ... -> 03 FC 0F F0 3F C0 FF per group of eight.
    const std::vector<uint8_t> group = {0x03, 0xFC, 0x0F, 0xF0, 0x3F, 0xC0, 0xFF};
    // 16 packed bytes are two groups of eight, and each group's 56 bits make 7 bytes. That is 14
    // in all, which the resize fills up with zeros to 16.
    std::vector<uint8_t> want = group;
    want.insert(want.end(), group.begin(), group.end());
    want.resize(16, 0);  // padded to whole words
    EXPECT_EQ(r->header[0].atomicBytes, want);
    bool kit = false;
    // Channels count from 0 here, so 1 is the file's channel 2. The search goes over all parts, so
    // the test does not depend on which number the rhythm part was given.
    for (const auto& [part, hp] : r->header) kit |= hp.channel == 1 && hp.instrument == 16385;
    EXPECT_TRUE(kit);
}

TEST(SMFImport, LyricsKeepTimeOrder) {
    // Track 1 (index 0) has text before any '@': not collected. Track 2 starts with '@' and then has a
    // lyric at tick 960 followed by one at tick 480 of a third track, which moves back before it.
    const Bytes t0 = Cat({{0x00, 0xFF, 0x01, 0x02, 'n', 'o'}, kEnd});
    // 0x87 0x40 is 7 * 128 + 64 = 960 ticks, one second at the default tempo.
    const Bytes t1 = Cat({{0x00, 0xFF, 0x01, 0x03, '@', 'K', 'x', 0x87, 0x40, 0xFF, 0x05, 0x02, 'b', 'c'}, kEnd});
    // This track is read after the one above, but its lyric comes at 480 ticks, so the conversion
    // has to insert it before an entry it has already stored.
    const Bytes t2 = Cat({{0x00, 0xFF, 0x01, 0x02, '@', 'T', 0x83, 0x60, 0xFF, 0x05, 0x01, 'a'}, kEnd});
    auto r = Convert(Cat({HeaderChunk(1, 3, 480), TrackChunk(t0), TrackChunk(t1), TrackChunk(t2)}), 0, true);
    ASSERT_EQ(r->status, kErrNone);
    ASSERT_NE(r->lyrics, nullptr);
    const auto* head = reinterpret_cast<const smf::LyricHead*>(*r->lyrics);
    ASSERT_EQ(head->count, 4u);
    // The records follow the head in the same handle, with big-endian fields read by offset. Their
    // characters are in the separate text handle, found by offset and length, with no terminator
    // between them.
    const auto* rec = reinterpret_cast<const uint8_t*>(*r->lyrics) + smf::kLyricHeadSize;
    const auto* text = reinterpret_cast<const char*>(*head->text);
    std::vector<std::tuple<uint32_t, int, int, std::string>> got;
    for (uint32_t i = 0; i < head->count; ++i, rec += smf::kLyricRecordSize)
        got.emplace_back(LoadBE32(rec + smf::kLRTime), LoadBE16(rec + smf::kLRType), LoadBE16(rec + smf::kLRTrack),
                         std::string(text + LoadBE32(rec + smf::kLROffset), LoadBE32(rec + smf::kLRLength)));
    // Lyric times run at 100000 a second, whatever the movie's scale: 480 ticks, half a second, is
    // 50000. The type is the meta event's own number, 1 for text and 5 for lyric, and tracks count
    // from 1. The two texts at time 0 stay in track order.
    const std::vector<std::tuple<uint32_t, int, int, std::string>> want = {
        {0, 1, 2, "@Kx"}, {0, 1, 3, "@T"}, {50000, 5, 3, "a"}, {100000, 5, 2, "bc"}};
    EXPECT_EQ(got, want);
    // Not asked for: none.
    auto none = Convert(Cat({HeaderChunk(1, 3, 480), TrackChunk(t0), TrackChunk(t1), TrackChunk(t2)}));
    EXPECT_EQ(none->lyrics, nullptr);
}

namespace {
// Records the progress calls and decides when to stop. With the defaults every call answers 0 and
// the conversion runs to its end.
struct Calls {
    std::vector<std::pair<int16_t, Fixed>> seen;
    VYStatus answer = 0;
    size_t stopAfter = 0;
};
VYStatus Progress(Movie, int16_t message, int16_t op, Fixed fraction, RefConType ref) {
    auto* c = reinterpret_cast<Calls*>(ref);
    EXPECT_EQ(op, kProgressOpImportMovie);
    c->seen.emplace_back(message, fraction);
    // The call was just recorded, so the count includes it: with stopAfter 2 the first call
    // answers 0 and the second gives the error.
    return c->seen.size() >= c->stopAfter ? c->answer : 0;
}
}  // namespace

TEST(SMFImport, ProgressAndStop) {
    const Bytes file = ReadFile(VISTREL_TEST_DATA "/music/smf_format1.mid");
    Calls calls;
    auto r = Convert(file, 0, false, 600, Progress, reinterpret_cast<RefConType>(&calls));
    ASSERT_EQ(r->status, kErrNone);
    // Makes sure the first entry exists, and that there is a second call for the stop below to
    // happen on.
    ASSERT_GE(calls.seen.size(), 2u);
    EXPECT_EQ(calls.seen[0], std::make_pair(int16_t{1}, Fixed{0x0800}));
    for (size_t i = 1; i < calls.seen.size(); ++i) EXPECT_LE(calls.seen[i].second, 0x8000);
    Calls stop;
    stop.answer = -128;
    stop.stopAfter = 2;
    auto s = Convert(file, 0, false, 600, Progress, reinterpret_cast<RefConType>(&stop));
    // The callback's own status comes back unchanged, and the handles stay null.
    EXPECT_EQ(s->status, -128);
    EXPECT_EQ(s->data, nullptr);
    EXPECT_EQ(s->description, nullptr);
    EXPECT_EQ(s->Name(), "Tempo map") << "the name is copied out on failure too";
}

// Hostile files: each answers -208 and no handles.
TEST(SMFImport, HostileFiles) {
    const Bytes hdr = HeaderChunk(0, 1, 480);
    // Lengths that lie, data cut short and numbers that are too long, at different places in the
    // file. The four continued bytes (FF FF FF FF) and the five-byte delta break the same rule,
    // that a variable-length number has at most four bytes.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"chunk length past the data", Cat({hdr, Chunk("MTrk", {0x00, 0xFF, 0x2F, 0x00}, 100)})},
        {"header length past the data", Chunk("MThd", {0, 0, 0, 1, 1, 0xE0}, 0x7FFFFFFF)},
        {"short header", Cat({Chunk("MThd", {0, 0, 0, 1}), TrackChunk(kEnd)})},
        {"division 0", Cat({HeaderChunk(0, 1, 0), TrackChunk(kEnd)})},
        {"note past the track end", Cat({hdr, TrackChunk({0x00, 0x90, 60})})},
        {"running data past the track end", Cat({hdr, TrackChunk({0x00, 0x90, 60, 100, 0x00, 61})})},
        {"system exclusive past the end", Cat({hdr, TrackChunk({0x00, 0xF0, 0x40, 0x11, 0x00})})},
        {"meta length past the end", Cat({hdr, TrackChunk({0x00, 0xFF, 0x01, 0x7F, 'a'})})},
        {"meta length of four continued bytes", Cat({hdr, TrackChunk({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})})},
        {"a five-byte delta", Cat({hdr, TrackChunk(Cat({{0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100}, kEnd}))})},
        {"a delta cut by the track end", Cat({hdr, TrackChunk({0x00, 0x90, 60, 100, 0x81})})},
        {"huge deltas pass 32 bits of time", [] {
             Bytes ev;
             // FF FF FF 7F is the largest four-byte delta, 268435455 ticks. With a division of 1
             // that is about 134 million seconds, some 80 billion units at 600 a second, where 32
             // bits hold about 4.3 billion.
             for (int i = 0; i < 40; ++i) ev.insert(ev.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100});
             ev.insert(ev.end(), {0x00, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
             return Cat({HeaderChunk(0, 1, 1), TrackChunk(ev)});
         }()},
        {"GS message past the end", Cat({hdr, TrackChunk({0x00, 0xF0, 0x20, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x15, 0x01})})},
    };
    for (const auto& [what, file] : cases) {
        SCOPED_TRACE(what);
        // Lyrics are asked for, so that the null check below tests the conversion and not merely a
        // pointer it was never given.
        auto r = Convert(file, 0, true);
        EXPECT_EQ(r->status, smf::kVYErrBadMIDIFile);
        EXPECT_EQ(r->data, nullptr);
        EXPECT_EQ(r->description, nullptr);
        EXPECT_EQ(r->lyrics, nullptr);
        EXPECT_EQ(r->duration, 0u);
    }
    // Running status at the start of a track: the byte is passed over, nothing is wrong.
    auto ok = Convert(Cat({hdr, TrackChunk(Cat({{0x00, 60, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0}, kEnd}))}));
    // The stray 60 has no status to run on. After it the next 0x00 is read as a delta, and the
    // note that follows converts normally.
    EXPECT_EQ(ok->status, kErrNone);
    EXPECT_EQ(ok->Notes().size(), 1u);
}

// Many program changes each count: none of the part changes is dropped for want of queue room.
TEST(SMFImport, ProgramChangesAreCounted) {
    Bytes ev;
    // Each round sets a new program, starts a note and ends it one tick later, so every program
    // has a note and its part is kept in the header.
    for (int i = 0; i < 60; ++i) ev.insert(ev.end(), {0x00, 0xC0, static_cast<uint8_t>(i), 0x00, 0x90, 60, 100, 0x01, 0x80, 60, 0});
    ev.insert(ev.end(), kEnd.begin(), kEnd.end());
    auto r = Convert(Cat({HeaderChunk(0, 1, 480), TrackChunk(ev)}));
    ASSERT_EQ(r->status, kErrNone);
    // The first program belongs to the first part; each of the other 59 moves the channel to a new
    // part and leaves one part change.
    EXPECT_EQ(r->Count("general"), 59);
    EXPECT_EQ(r->header.size(), 60u);
    std::set<int> instruments;
    for (const Note& n : r->Notes()) instruments.insert(n.instrument);
    // Sixty different instruments show that each note went to its own program's part. Sixty parts
    // are also more than the 32 a short event can number, so the higher ones need the extended
    // form.
    EXPECT_EQ(instruments.size(), 60u);
}
