// The Standard MIDI file writer, read back by python3-mido (and checked by midicsv): the opening
// chunks and metas, each part's channel and instrument rules as a table, controllers and bends, pitch
// forms, long gaps, the atomic instrument's system-exclusive message through the importer, and write
// failures reported.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/files/classic_files.h"
#include "music/common/event_walker.h"
#include "music/common/music_events.h"
#include "music/midifile/export/smf_export.h"
#include "tests/music/midifile/export/smf_export_fixtures.h"

namespace {

using namespace smf_export_test;

// Holds the arguments of one SpitStdMIDIHeader call. A non-null `atomic` wins: Write then passes
// null for the request. Copying a Head copies only the handle, and Write disposes it, so a list
// with atomic instruments can be written once.
struct Head {
    SInt32 part;
    NoteRequest request;
    Handle atomic = nullptr;  // taken
    // Counts channels from 1, with 0 for none given: 12 here shows up as status byte cb, channel
    // 12, when the request assigns no channel itself.
    SInt32 midiChannel = 0;
};
// Holds the arguments of one SpitStdMIDIEvent call. The meaning of `a` and `b` depends on `kind`:
// pitch and velocity for a note, controller number and value for a controller. `time` is in the
// scale given to Write, not in ticks.
struct Ev {
    TimeValue time;
    SInt32 kind, part, a, b;
};

// Writes a file from headers and events at `scale` units a second, ending at `end`.
Bytes Write(const std::vector<Head>& heads, const std::vector<Ev>& events, TimeValue end, VYTimeScale scale = 600) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    Handle out = NewHandle(0);
    // Each step takes the address of this pointer, and Terminate is expected to leave it null.
    // Headers go in before events, since they put the channel set-up at tick 0.
    smf::TTMContext* c = nullptr;
    EXPECT_EQ(smf::SpitStdMIDIInitialize(&c, out, nullptr, scale, end), kErrNone);
    for (const Head& h : heads) {
        EXPECT_EQ(smf::SpitStdMIDIHeader(&c, h.part, h.atomic ? nullptr : &h.request, h.atomic, h.midiChannel),
                  kErrNone);
        // The instrument is released before the first event, so the file must get what it needs of
        // it during the header call.
        DisposeHandle(h.atomic);
    }
    for (const Ev& e : events) EXPECT_EQ(smf::SpitStdMIDIEvent(&c, e.time, e.kind, e.part, e.a, e.b), kErrNone);
    EXPECT_EQ(smf::SpitStdMIDITerminate(&c, false, end), kErrNone);
    EXPECT_EQ(c, nullptr);
    // The bytes are copied out first because the handle is disposed next.
    Bytes b = HandleBytes(out);
    DisposeHandle(out);
    return b;
}

class SmfExport : public ::testing::Test {
  protected:
    // Skips the whole fixture, including the tests that read back only through the importer. The
    // failure test at the end is a plain TEST, so it runs without mido.
    void SetUp() override { REQUIRE_OR_SKIP(MidoHere(), "no python3-mido for /usr/bin/python3"); }
};

// These lines have the form Events returns, tick first and no track number. A tempo of 1000000
// microseconds a beat at 240 ticks a beat makes 240 ticks a second, so a time t at scale s lands
// on tick t * 240 / s: 300 at 600 is tick 120.
const Lines kOpening = {
    "0 meta time_signature clocks_per_click=24 denominator=4 notated_32nd_notes_per_beat=8 numerator=4",
    "0 meta set_tempo tempo=1000000",
    // The first byte 0x40: mido reads the frame-rate code from its top two bits.
    "0 meta smpte_offset frame_rate=25 frames=0 hours=0 minutes=0 seconds=0 sub_frames=0",
};

// Gives the messages expected at tick 0 for a part with an instrument. `ch` counts from 0 here, as
// in the status byte, while ProgramChanges reports channels from 1.
Lines SetUpLines(int ch, int bank, int program) {
    char buf[64];
    Lines out;
    auto add = [&](const char* fmt, int a, int b) {
        std::snprintf(buf, sizeof buf, fmt, a, b);
        out.push_back(buf);
    };
    // Bank select (controllers 0 and 32) has to come before the program change, because a bank
    // takes effect with the next program.
    add("0 b%x00%02x", ch, bank);
    add("0 b%x20%02x", ch, 0);
    add("0 c%x%02x", ch, program);
    // Controllers 101 and 100 select registered parameter 0, the bend range, and data entry sets
    // it to 3 semitones and 0 cents. The expected bend values further down depend on this range.
    add("0 b%x65%02x", ch, 0);
    add("0 b%x64%02x", ch, 0);
    add("0 b%x06%02x", ch, 3);
    add("0 b%x26%02x", ch, 0);
    return out;
}

// The knob at 700 and the time event at 800 leave no line in the file. The note-off becomes a
// note-on with velocity 0, and the end time 1200 puts the end of track at tick 480.
TEST_F(SmfExport, AFileOfOneTrackAtTwoHundredFortyTicksWithItsMetasNotesAndEnd) {
    const Bytes file = Write({{1, Request(0, 1)}},
                             {{0, smf::kExportNoteOn, 1, 60, 100},
                              {300, smf::kExportController, 1, 7, 0x6400},
                              {600, smf::kExportNoteOff, 1, 60, 0},
                              {700, smf::kExportKnob, 1, 3, 9},
                              {800, smf::kExportTime, 1, 0, 0}},
                             1200);
    ExpectMidicsvReads(file);
    const Lines mido = MidoLines(file);
    ASSERT_FALSE(mido.empty());
    EXPECT_EQ(mido[0], "header 0 1 240");
    Lines want = kOpening;
    for (const std::string& s : SetUpLines(0, 0, 0)) want.push_back(s);
    for (const char* s : {"0 903c64", "120 b00764", "240 903c00", "480 meta end_of_track "}) want.push_back(s);
    EXPECT_EQ(Events(mido), want);
    // The track length mido trusted is the bytes after its field.
    ASSERT_GE(file.size(), 22u);
    // The header chunk takes 14 bytes and the track's tag 4, so the length field is at 18 and the
    // track data start at 22.
    EXPECT_EQ(LoadBE32(file.data() + 18), file.size() - 22);
}

// Each part's channel and program, from the first program change on each channel.
struct ChannelCase {
    const char* what;
    std::vector<Head> heads;
    std::vector<std::string> programs;  // "channel bank program" of each program change, in order
};

// Walks the events in file order and remembers the last controller 0 value of each channel, so a
// program change is reported with the bank in force at that point. Controller 32 is ignored, and a
// channel without a bank select reports bank 0.
std::vector<std::string> ProgramChanges(const Lines& events) {
    std::vector<std::string> out;
    std::map<int, int> bank;
    for (const std::string& e : events) {
        const std::string hex = e.substr(e.find(' ') + 1);
        if (hex.size() == 6 && hex[0] == 'b' && hex.substr(2, 2) == "00") bank[std::stoi(hex.substr(1, 1), nullptr, 16)] =
            std::stoi(hex.substr(4), nullptr, 16);
        // A program change has one data byte, hence four hex digits; the length and first letter
        // also keep meta and sysex lines out.
        if (hex.size() == 4 && hex[0] == 'c') {
            const int ch = std::stoi(hex.substr(1, 1), nullptr, 16);
            out.push_back(std::to_string(ch + 1) + " " + std::to_string(bank[ch]) + " " +
                          std::to_string(std::stoi(hex.substr(2), nullptr, 16)));
        }
    }
    return out;
}

TEST_F(SmfExport, ChannelsAndProgramsFollowTheRequestsAndTheSlots) {
    std::vector<Head> sixteen;
    std::vector<std::string> sixteenWant;
    for (int s = 1; s <= 16; ++s) {
        sixteen.push_back({s, Request(s)});
        // Channel 10 is left out for kits, so slot 10 goes to channel 11 and slot 15 to channel
        // 16. Slot 16 finds none left and shares channel 1, which gets no second program change
        // from its header.
        const int ch = s <= 9 ? s : s <= 15 ? s + 1 : 1;
        if (s < 16) sixteenWant.push_back(std::to_string(ch) + " 0 " + std::to_string(s - 1));
    }
    // Bank and program come from n - 1 split by 128: 129 gives bank 1, program 0, and 16384 gives
    // 127 and 127. The assignment byte counts only with its top bit set: 0x80 | 4 selects channel
    // 4, but a plain 0x05 yields to the description's channel 2.
    const std::vector<ChannelCase> cases = {
        {"general MIDI 1-128: bank 0, program n - 1", {{1, Request(0, 1)}, {2, Request(0, 128)}, {3, Request(0, 64)}},
         {"1 0 0", "2 0 127", "3 0 63"}},
        {"an instrument number above 128 selects its bank", {{1, Request(129)}, {2, Request(16384)}},
         {"1 1 0", "2 127 127"}},
        {"a kit without assignment: channel 10, program n - 16385", {{1, Request(16385 + 25)}}, {"10 0 25"}},
        {"slots 1-9, 10-15, 16: channels 1-9, 11-16, then 1 (already set up)", sixteen, sixteenWant},
        {"the request's assignment, then the description's channel",
         {{1, Request(5, 0, 0x80 | 4)}, {2, Request(6, 0, 0, ""), nullptr, 12}, {3, Request(7, 0, 0x05), nullptr, 2}},
         {"4 0 4", "12 0 5", "2 0 6"}},
        {"no instrument: a name gives 1, none gives no channel", {{1, Request(0, 0, 0, "Lead")}, {2, Request(0)}},
         {"1 0 0"}},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.what);
        // No events are passed, so the program changes found come from the headers alone.
        const Bytes file = Write(c.heads, {}, 10);
        ExpectMidicsvReads(file);
        EXPECT_EQ(ProgramChanges(Events(MidoLines(file))), c.programs);
    }
}

// Both instruments carry assignment 0x81, channel 1. Part 1's header sets up the channel; part 2's
// program waits until that part plays. Times 60 and 180 are ticks 24 and 72.
TEST_F(SmfExport, TwoPartsOnOneChannelShareOneInstrumentMessageAndChangePrograms) {
    const Bytes file = Write({{1, {}, AtomicInstrument(10, 0x81, 30)}, {2, {}, AtomicInstrument(20, 0x81, 30)}},
                             {{0, smf::kExportNoteOn, 1, 60, 90},
                              {60, smf::kExportNoteOn, 2, 62, 90},
                              {120, smf::kExportNoteOn, 2, 64, 90},
                              {180, smf::kExportNoteOff, 1, 60, 0},
                              {180, smf::kExportPartChange, 1, 1, 0}},
                             600);
    ExpectMidicsvReads(file);
    const Lines events = Events(MidoLines(file));
    EXPECT_EQ(Matching(events, "sysex").size(), 1u);
    EXPECT_EQ(ProgramChanges(events), (std::vector<std::string>{"1 0 9", "1 0 19", "1 0 9"}));
    // The second part's program comes right before its first note; its second note needs none.
    const Lines c0 = Matching(events, "c0");
    ASSERT_EQ(c0.size(), 3u);
    EXPECT_EQ(c0[1], "24 c013");
    // At tick 72 part 1 has its note-off and its part change, and the channel returns to program
    // 9, instrument 10.
    EXPECT_EQ(c0[2], "72 c009");
}

TEST_F(SmfExport, ControllersBendsAndPansOnTheirScales) {
    struct Case {
        SInt32 controller, value;
        const char* written;  // "" for nothing
    };
    // Bends are 8.8 semitones over the 3-semitone range: 512 is 2.0, and 8192 * 2 / 3 = 5461 from
    // the centre. The low seven bits go first, so 13653 is written 55 6a. Pan is (value - 256) /
    // 2, so 384 gives 64.
    const Case cases[] = {
        {32, 512, "e0556a"},     // +2 semitones: 8192 + 5461 = 13653
        {32, -512, "e02b15"},    // 8192 - 5461 = 2731
        {32, -2000, "e00000"},   // clamped at 0
        {32, 2000, "e07f7f"},    // clamped at 16383
        {10, 256, "b00a00"},     // pan left
        {10, 384, "b00a40"},     // centre
        {10, 512, "b00a7f"},     // right: 128 clamped
        {10, 0, "b00a40"},       // no pan: centre
        {7, 0x7F00, "b0077f"},   //
        {7, 0x7FFF, "b0077f"},   // 8.8: the integer part
        {7, -256, "b00700"},     // clamped at 0
        {40, 0x4000, ""},        // 32-63 are not written
        {200, 0x4000, ""},       // past seven bits: not written
        {-1, 0x4000, ""},        //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.controller << " " << c.value);
        // The event sits at tick 24, away from the set-up messages at tick 0, which use the same
        // channel and controller messages.
        const Bytes file = Write({{1, Request(1)}}, {{60, smf::kExportController, 1, c.controller, c.value}}, 120);
        ExpectMidicsvReads(file);
        const Lines events = Events(MidoLines(file));
        Lines at;
        for (const std::string& e : events)
            if (e.rfind("24 ", 0) == 0 && e.find("meta") == std::string::npos) at.push_back(e.substr(3));
        EXPECT_EQ(at, *c.written ? Lines{c.written} : Lines{});
    }
}

// 8.8 pitches are rounded before the range check: 0x7FC0 is 127.75, which rounds to 128 and is
// dropped. 200 is too large for a plain pitch and, read as 8.8, too small to count as one.
TEST_F(SmfExport, PitchesInSevenBitsAsTheyAreEightDotEightAsTheNearestNote) {
    const Bytes file = Write({{1, Request(1)}},
                             {{0, smf::kExportNoteOn, 1, 60, 100},
                              {0, smf::kExportNoteOn, 1, 0x3C80, 100},  // 60.5: 61
                              {0, smf::kExportNoteOn, 1, 0x3C7F, 100},  // just under: 60
                              {0, smf::kExportNoteOn, 1, 200, 100},     // neither: not written
                              {0, smf::kExportNoteOn, 1, 0x7FC0, 100},  // 128: not written
                              {0, smf::kExportNoteOn, 1, 61, 300}},     // velocity clamped
                             10);
    ExpectMidicsvReads(file);
    EXPECT_EQ(Matching(Events(MidoLines(file)), "90"), (Lines{"0 903c64", "0 903d64", "0 903c64", "0 903d7f"}));
}

TEST_F(SmfExport, ADeltaPastFourBytesIsWrittenInStepsAndTicksStay64Bit) {
    // One unit a second: 0x7FFFFFF0 units are 515396071680 ticks, far past a variable-length number.
    const TimeValue late = 0x7FFFFFF0;
    // A four-byte delta holds at most 268435455 ticks, so this gap needs about 1920 of them. The
    // note's tick is right only if the steps add up exactly.
    const Bytes file = Write({{1, Request(1)}}, {{late, smf::kExportNoteOn, 1, 60, 1}}, late, 1);
    ExpectMidicsvReads(file);
    const Lines notes = Matching(Events(MidoLines(file)), "90");
    ASSERT_EQ(notes.size(), 1u);
    // The product is taken in 64 bits; in 32 it would wrap and the expected tick would be wrong.
    EXPECT_EQ(notes[0], std::to_string(uint64_t{0x7FFFFFF0} * 240) + " 903c01");
}

// Time 300 would be tick 120 but is held at 240. The position must not move back with it: 900
// still lands on 360, counted from the start and not from the late event.
TEST_F(SmfExport, AnEarlierTimeWritesAtTheLastPositionAndLaterTimesStayInPlace) {
    const Bytes file = Write({{1, Request(1)}},
                             {{600, smf::kExportNoteOn, 1, 60, 1},
                              {300, smf::kExportNoteOn, 1, 61, 1},
                              {600, smf::kExportNoteOn, 1, 62, 1},
                              {900, smf::kExportNoteOn, 1, 63, 1}},
                             1200);
    EXPECT_EQ(Matching(Events(MidoLines(file)), "90"), (Lines{"240 903c01", "240 903d01", "240 903e01", "360 903f01"}));
}

TEST_F(SmfExport, TheAtomicInstrumentComesBackThroughTheImporterWithItsLastGroup) {
    // The sizes vary the container's remainder modulo seven, since system-exclusive data carry
    // seven bytes in each group of eight.
    for (size_t payload : {1u, 7u, 12u, 40u}) {
        SCOPED_TRACE(payload);
        Handle instrument = AtomicInstrument(30, 0x83, payload);
        // Copied before Write, which disposes the instrument.
        const Bytes original = HandleBytes(instrument);
        const Bytes file = Write({{1, {}, instrument}}, {{0, smf::kExportNoteOn, 1, 60, 90}, {600, 2, 1, 60, 0}}, 600);
        ExpectMidicsvReads(file);
        auto back = Import(file);
        ASSERT_EQ(back->status, kErrNone);
        // The header's atomic instrument event holds the container, then up to six zero bytes of the
        // last group and the word padding.
        const auto* d = reinterpret_cast<const uint8_t*>(*back->description);
        music::MusicEventWalker w{};
        // The event words of a music sample description start after its 20-byte head.
        music::MEWStartWalking(&w, d + 20, d + GetHandleSize(back->description));
        Bytes got;
        for (music::MEWWalk(&w); w.type >= 0 && !w.done; music::MEWWalk(&w))
            if (w.type == music::kEventGeneral && w.subtype == music::kGeneralAtomicInstrument)
                got.assign(w.data, w.data + (w.length - 2) * 4);
        ASSERT_GE(got.size(), original.size());
        EXPECT_TRUE(std::equal(original.begin(), original.end(), got.begin()));
        // Up to 6 bytes fill the last group of seven and up to 3 more complete a word.
        EXPECT_LE(got.size() - original.size(), 6u + 3u);
        for (size_t i = original.size(); i < got.size(); ++i) EXPECT_EQ(got[i], 0) << i;
    }
}

TEST_F(SmfExport, BendsComeBackThroughTheImporterAsWritten) {
    const Bytes file = Write({{1, Request(1)}},
                             {{0, smf::kExportController, 1, 32, 512},
                              {0, smf::kExportNoteOn, 1, 60, 90},
                              {300, smf::kExportController, 1, 32, -300},
                              {600, smf::kExportNoteOff, 1, 60, 0}},
                             600);
    auto back = Import(file);
    ASSERT_EQ(back->status, kErrNone);
    const auto* d = reinterpret_cast<const uint8_t*>(*back->data);
    music::MusicEventWalker w{};
    // Sample data have no head to skip, unlike the description, so the walk starts at the first
    // byte.
    music::MEWStartWalking(&w, d, d + GetHandleSize(back->data));
    std::vector<int32_t> bends;
    for (music::MEWWalk(&w); w.type >= 0 && !w.done; music::MEWWalk(&w))
        if (w.kind == music::kEventController && w.controller == 32) bends.push_back(w.value);
    ASSERT_EQ(bends.size(), 2u);
    // The 14-bit bend loses a fraction: 5461 / 8192 * 768 is 511.97, hence the tolerance of 1.
    EXPECT_NEAR(bends[0], 512, 1);
    EXPECT_NEAR(bends[1], -300, 1);
}

TEST(SmfExportFailures, AWriteThatCannotGrowOrAFileThatCannotBeWrittenIsReported) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // An output that cannot grow: the opening chunks already fail.
    uint8_t fixed[8] = {};
    Handle borrowed = VYNewBorrowedHandle(fixed, sizeof fixed);
    smf::TTMContext* c = nullptr;
    EXPECT_NE(smf::SpitStdMIDIInitialize(&c, borrowed, nullptr, 600, 0), kErrNone);
    // Initialize failed, so the context is given up through Discard, not Terminate, before `c` is
    // used for the second case.
    smf::SpitStdMIDIDiscard(&c);
    DisposeHandle(borrowed);
    // A file removed before the end: the data are kept nowhere, and Terminate says so.
    const std::string gone = ProcessTempDir().Join("gone.mid");
    // The file must exist first, because SpecOf goes through an FSRef, which needs an existing
    // file. It is deleted once the spec is made.
    ASSERT_TRUE(WriteBinaryFile(gone, Bytes{1}));
    const FSSpec spec = SpecOf(gone);
    ASSERT_EQ(FSpDelete(&spec), kErrNone);
    ASSERT_EQ(smf::SpitStdMIDIInitialize(&c, nullptr, &spec, 600, 0), kErrNone);
    // The event still succeeds with the file gone; the error comes out only at Terminate, so
    // callers must check that result.
    EXPECT_EQ(smf::SpitStdMIDIEvent(&c, 10, smf::kExportNoteOn, 1, 60, 1), kErrNone);
    EXPECT_NE(smf::SpitStdMIDITerminate(&c, false, 20), kErrNone);
    // Terminate clears the context on failure too, so no Discard follows.
    EXPECT_EQ(c, nullptr);
}

}  // namespace
