// The tune player over recording music devices, its clock stepped by hand: the selector table, headers
// and shared channels, queued segments, positioning, loops and conditionals, the timed events, and the
// note allocator calls each makes at its tune time.
#include <gtest/gtest.h>

#include "host/components/dispatch.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/memory/memory.h"
#include "music/common/event_walker.h"
#include "tests/music/tuneplayer/tune_fixtures.h"

using namespace tune_test;

namespace {

// Builds the text of one traced note allocator call: the name, the note channel, then two
// arguments. C("NAPlayNote", 3, 60, 100) gives "NAPlayNote 3 60 100"; a velocity of 0 in the last
// place is a note's end.
std::string C(const char* call, NoteChannel c, int a, int b) {
    return std::string(call) + " " + std::to_string(c) + " " + std::to_string(a) + " " + std::to_string(b);
}
// Puts the step and the tune time before a call, so At(5, 8, "X") gives "@5 8 X". The step is
// counted from the start of the Run that returned the line, while the tune time runs on from one
// Run to the next, so the two agree only while nothing has run before.
std::string At(int step, int time, const std::string& call) {
    return "@" + std::to_string(step) + " " + std::to_string(time) + " " + call;
}

// Parts are counted from 1. The result stays 0 when the part has no note channel, which is why
// tests check for a value above 0 before they use it in expected lines.
NoteChannel ChannelOf(ComponentInstance tp, int index) {
    NoteChannel c = 0;
    TuneGetIndexedNoteChannel(tp, index, &c);
    return c;
}

// Completion procedures record the queue count they were shown and the hand clock's time.
struct Done {
    // Guards both vectors while Proc appends. Tests index the vectors without it, so they do that
    // only after Count has shown that the entry is there.
    std::mutex lock;
    std::vector<int> counts;
    std::vector<int64_t> micros;
    static void Proc(const TuneStatus* status, RefConType refCon) {
        auto* d = reinterpret_cast<Done*>(refCon);
        std::lock_guard<std::mutex> hold(d->lock);
        // The status record holds its fields as big-endian bytes at fixed offsets, so they are
        // read with the loaders and not through struct members.
        d->counts.push_back(LoadBE16(status->bytes + kTSQueueCount));
        d->micros.push_back(VYHandClockMicros());
    }
    // The player hands this pointer back to Proc, which writes through it, so a Done must outlive
    // the segment it was queued with.
    RefConType Ref() { return reinterpret_cast<RefConType>(this); }
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return counts.size();
    }
};

// Asks the player afresh on each call, so the answer reflects segments that have ended or been
// stopped since the last one.
int16_t QueueCount(ComponentInstance tp) {
    TuneStatus s{};
    EXPECT_EQ(TuneGetStatus(tp, &s), kErrNone);
    return static_cast<int16_t>(LoadBE16(s.bytes + kTSQueueCount));
}

}  // namespace

TEST(TunePlayer, SelectorTable) {
    Rig rig;
    // The range runs past the table on both sides. Selectors -4 to -1 and 0x04 to 0x1F without
    // 0x09 make 31 that must be answered with 1; the rest, 0 to 3 among them, must be answered
    // with 0.
    for (SInt16 s = -16; s <= 0x40; ++s) {
        const bool listed = (s >= -4 && s <= -1) || (s >= 0x04 && s <= 0x1F && s != 0x09);
        EXPECT_EQ(CallComponentCanDo(rig.tp, s), listed ? 1 : 0) << s;
    }
    EXPECT_EQ(CallComponentVersion(rig.tp), 0x00010015);
    // 0x09 is the gap inside the table and 0x20 the first selector past its end; calling either
    // must give the same error, not just a "cannot do" answer.
    EXPECT_EQ(CallComponent(rig.tp, 0x09), static_cast<VYStatus>(0x80008002));
    EXPECT_EQ(CallComponent(rig.tp, 0x20), static_cast<VYStatus>(0x80008002));
    // Before a header: no parts, no note allocator.
    ComponentInstance na = reinterpret_cast<ComponentInstance>(1);
    // The pointer starts out as 1, so the null check below proves that the call wrote its result
    // and did not merely leave the variable alone.
    EXPECT_EQ(TuneGetNoteAllocator(rig.tp, &na), kErrNone);
    EXPECT_EQ(na, nullptr);
    // With a null output the return value alone is wanted. It is 0 while no part is defined and
    // becomes 1 once a header has defined one.
    EXPECT_EQ(TuneGetIndexedNoteChannel(rig.tp, 1, nullptr), 0);
    VYTimeScale scale = 0;
    EXPECT_EQ(TuneGetTimeScale(rig.tp, &scale), kErrNone);
    // At this scale one tune unit lasts a millisecond at rate 1, which the step lengths in the
    // tests below rely on.
    EXPECT_EQ(scale, 1000);
    EXPECT_EQ(TuneGetVolume(rig.tp), 0x10000);
}

TEST(TunePlayer, HeadersThatDefineNothingOrFail) {
    Rig rig;
    // No note request or atomic instrument.
    std::vector<uint32_t> none;
    // Putting a part on a MIDI channel does not define the part by itself, so a header with
    // nothing else in it is refused.
    AddMidiChannel(none, 1, 3);
    none.push_back(music::kEndMarker);
    EXPECT_EQ(rig.Header(none), kErrMusicHeaderNoPart);
    EXPECT_EQ(TuneGetIndexedNoteChannel(rig.tp, 1, nullptr), 0);
    // A note request cut short (20 data words) defines its part but makes no channel.
    std::vector<uint32_t> cut;
    // The event is built with AppendGeneral from raw words, because AddNoteRequest starts from a
    // whole NoteRequest and this one has to be too short.
    std::vector<uint32_t> data(20, 0);
    music::AppendGeneral(cut, 1, music::kGeneralNoteRequest, data);
    cut.push_back(music::kEndMarker);
    EXPECT_EQ(rig.Header(cut), kErrNone);
    EXPECT_EQ(TuneGetIndexedNoteChannel(rig.tp, 1, nullptr), 1);
    // The part counts, yet its channel is 0. Callers have to tell these two states apart, since a
    // header of this kind is still accepted.
    EXPECT_EQ(ChannelOf(rig.tp, 1), 0);
    // A device that is not there: the note channel's error, and the player is reset.
    EXPECT_EQ(rig.Header(SimpleHeader(1, FourCC("none"))), kErrMusicNoDeviceOrPart);
    // The part defined by the header before is gone too: a failing header leaves no parts behind,
    // neither old nor new.
    EXPECT_EQ(TuneGetIndexedNoteChannel(rig.tp, 1, nullptr), 0);
    // A MIDI channel outside 1-16 is ignored: the part keeps a channel of its own.
    std::vector<uint32_t> odd;
    AddMidiChannel(odd, 1, 17);
    AddNoteRequest(odd, 1, Request(kSS, 1));
    odd.push_back(music::kEndMarker);
    ASSERT_EQ(rig.Header(odd), kErrNone);
    EXPECT_GT(ChannelOf(rig.tp, 1), 0);
    // The knob default and the channel made.
    const Calls calls = RecordingMusic::Calls(kSS);
    // Searched for instead of compared at a fixed place, so other calls made while the header is
    // read may come before or after it.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetPartKnob 1 65536 0"), calls.end());
}

TEST(TunePlayer, NotesSoundAtTheirTunesTimes) {
    struct Case {
        const char* what;
        Fixed rate;
        // The rate is 16.16 fixed point. At 1000 units a second a unit lasts 1000 µs at rate
        // 0x10000 and 500 µs at 0x20000, so step and tune time stay equal and one expected list
        // serves both cases.
        int64_t microsPerStep;  // one step is one tune unit at this rate
    };
    for (const Case& k : {Case{"rate 1", 0x10000, 1000}, Case{"rate 2", 0x20000, 500}}) {
        SCOPED_TRACE(k.what);
        Rig rig;
        ASSERT_EQ(rig.Header(SimpleHeader(2)), kErrNone);
        const NoteChannel c1 = ChannelOf(rig.tp, 1), c2 = ChannelOf(rig.tp, 2);
        ASSERT_GT(c1, 0);
        ASSERT_GT(c2, 0);
        // Reading the header already sends calls to the device; without this they would stand
        // ahead of the notes in the list compared below.
        RecordingMusic::Clear();
        // A note's length does not move the tune on, only a rest does. Note 60 starts at 0 and
        // ends at 10, the rest brings the tune to 5, where note 64 starts, to end at 8, and the
        // last rest carries it to 15, past both ends. The arguments after the words are start,
        // stop, flags and rate.
        ASSERT_EQ(rig.Queue({Note(1, 60, 100, 10), Rest(5), Note(2, 64, 90, 3), Controller(2, 7, 0x4000), Rest(10),
                             music::kEndMarker},
                            0, -1, 0, k.rate),
                  kErrNone);
        EXPECT_EQ(rig.Run(20, k.microsPerStep),
                  (Calls{At(0, 0, C("NAPlayNote", c1, 60, 100)), At(5, 5, C("NAPlayNote", c2, 64, 90)),
                         At(5, 5, C("NASetController", c2, 7, 0x4000)), At(8, 8, C("NAPlayNote", c2, 64, 0)),
                         At(10, 10, C("NAPlayNote", c1, 60, 0))}));
        // The same events as the device sees them: by its own part numbers 1 and 2 instead of note
        // channels, and with 0x4000 written as 16384.
        EXPECT_EQ(RecordingMusic::Calls(kSS),
                  (Calls{"PlayNote 1 60 100", "PlayNote 2 64 90", "SetPartController 2 7 16384", "PlayNote 2 64 0",
                         "PlayNote 1 60 0"}));
        EXPECT_EQ(QueueCount(rig.tp), 0);  // the segment ended at its end marker
    }
}

// Two parts with different instruments share one channel, so the player has to switch the
// instrument whenever the part that plays changes.
TEST(TunePlayer, PartsOnOneMidiChannelShareItsNoteChannel) {
    Rig rig;
    std::vector<uint32_t> h;
    AddMidiChannel(h, 1, 10);
    AddNoteRequest(h, 1, Request(kSS, 16385));
    AddMidiChannel(h, 2, 10);
    // This request carries its instrument in the third argument with 0 in the second, and 16393 is
    // what the switch to part 2 must send.
    AddNoteRequest(h, 2, Request(kSS, 0, 16393));
    h.push_back(music::kEndMarker);
    ASSERT_EQ(rig.Header(h), kErrNone);
    const NoteChannel c = ChannelOf(rig.tp, 1);
    ASSERT_GT(c, 0);
    EXPECT_EQ(ChannelOf(rig.tp, 2), c);
    ASSERT_EQ(rig.Queue({Note(1, 36, 100, 1), Rest(2), Note(2, 38, 100, 1), Rest(2), Note(1, 40, 100, 1), Rest(2),
                         music::kEndMarker}),
              kErrNone);
    // Part 1 plays first and needs no change. Part 2 at 2 and part 1 again at 4 each get their
    // instrument set in the same step as the note and ahead of it; set afterwards, the note would
    // start with the other part's sound.
    EXPECT_EQ(rig.Run(6), (Calls{At(0, 0, C("NAPlayNote", c, 36, 100)), At(1, 1, C("NAPlayNote", c, 36, 0)),
                                 At(2, 2, "NASetInstrumentNumberInterruptSafe " + std::to_string(c) + " 16393"),
                                 At(2, 2, C("NAPlayNote", c, 38, 100)), At(3, 3, C("NAPlayNote", c, 38, 0)),
                                 At(4, 4, "NASetInstrumentNumberInterruptSafe " + std::to_string(c) + " 16385"),
                                 At(4, 4, C("NAPlayNote", c, 40, 100)), At(5, 5, C("NAPlayNote", c, 40, 0))}));
    // The interrupt-time changes reach the device at the note allocator's next task.
    RecordingMusic::Clear();
    EXPECT_EQ(TuneTask(rig.tp), kErrNone);
    ASSERT_FALSE(RecordingMusic::Calls(kSS).empty());
    // Only the last call is pinned. The tune ended on part 1, so whatever is sent on the way, the
    // device must be left with 16385.
    EXPECT_EQ(RecordingMusic::Calls(kSS).back(), "SetPartInstrumentNumber 1 16385");
}

TEST(TunePlayer, QueuedSegments) {
    Rig rig;
    ASSERT_EQ(rig.Header(SimpleHeader(1)), kErrNone);
    // A null tune with stop 600: 600 units of silence, then the segment ends.
    Done silent;
    // The arguments are the tune, rate, start, stop, flags, completion procedure and its
    // reference. With no tune the stop alone gives the length.
    ASSERT_EQ(TuneQueue(rig.tp, nullptr, 0x10000, 0, 600, 0, Done::Proc, silent.Ref()), kErrNone);
    const int64_t t0 = VYHandClockMicros();
    rig.Settle();
    // Steps are in microseconds, so this goes to 599 of the 600 units. The checks just before and
    // just after the end show that the segment ends neither early nor late.
    rig.Step(599000);
    EXPECT_EQ(silent.Count(), 0u);
    EXPECT_EQ(QueueCount(rig.tp), 1);
    rig.Step(1000);
    ASSERT_EQ(silent.Count(), 1u);
    EXPECT_EQ(silent.counts[0], 0);  // shown with the count already lowered
    // The procedure took the time itself, and 600 units at 1000 a second are 600,000 µs, so it ran
    // exactly at the end and not at some later call.
    EXPECT_EQ(silent.micros[0] - t0, 600000);
    EXPECT_EQ(QueueCount(rig.tp), 0);
    EXPECT_TRUE(rig.trace.Take().empty());

    // Eight queue; a ninth answers queue full and changes nothing.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(TuneQueue(rig.tp, nullptr, 0x10000, 0, 100000, 0, nullptr, 0), kErrNone) << i;
    TuneStatus before{}, after{};
    ASSERT_EQ(TuneGetStatus(rig.tp, &before), kErrNone);
    EXPECT_EQ(LoadBE16(before.bytes + kTSQueueSpots), 0);
    // The eight segments of 100,000 units each at rate 1 add up to 800,000.
    EXPECT_EQ(StoredWord(before.bytes, kTSQueueTime), 800000);
    EXPECT_EQ(TuneQueue(rig.tp, nullptr, 0x10000, 0, 5, 0, nullptr, 0), kErrMusicQueueFull);
    ASSERT_EQ(TuneGetStatus(rig.tp, &after), kErrNone);
    // Compares the records from the time field to their end, which takes in the queue fields; the
    // refused call may not have changed a byte there.
    EXPECT_EQ(std::memcmp(before.bytes + kTSTime, after.bytes + kTSTime, kTuneStatusSize - kTSTime), 0);
    EXPECT_EQ(TuneStop(rig.tp, 0), kErrNone);
    EXPECT_EQ(QueueCount(rig.tp), 0);
}

TEST(TunePlayer, AStopShorterThanTheTuneEndsTheSegmentThereAndTheNextStarts) {
    Rig rig;
    ASSERT_EQ(rig.Header(SimpleHeader(1)), kErrNone);
    const NoteChannel c = ChannelOf(rig.tp, 1);
    Done first, second;
    // Two things reach past the stop at 20: the first note, which would last to 50, and the note
    // at 100, which must not sound at all.
    const std::vector<uint32_t> tune{Note(1, 60, 100, 50), Rest(100), Note(1, 62, 100, 5), Rest(5), music::kEndMarker};
    ASSERT_EQ(rig.Queue(tune, 0, 20, 0, 0x10000, Done::Proc, first.Ref()), kErrNone);
    ASSERT_EQ(rig.Queue({Note(1, 70, 80, 2), Rest(2), music::kEndMarker}, 0, -1, 0, 0x10000, Done::Proc, second.Ref()),
              kErrNone);
    EXPECT_EQ(QueueCount(rig.tp), 2);
    // The long note is cut at the stop (its end at 20); the second segment starts at 20.
    EXPECT_EQ(rig.Run(30), (Calls{At(0, 0, C("NAPlayNote", c, 60, 100)), At(20, 20, C("NAPlayNote", c, 60, 0)),
                                  At(20, 20, C("NAPlayNote", c, 70, 80)), At(22, 22, C("NAPlayNote", c, 70, 0))}));
    ASSERT_EQ(first.Count(), 1u);
    // The procedure of the first segment still sees one segment, the second, in the queue; the
    // second one's sees none.
    EXPECT_EQ(first.counts[0], 1);
    ASSERT_EQ(second.Count(), 1u);
    EXPECT_EQ(second.counts[0], 0);
}

TEST(TunePlayer, LoopsAndConditionals) {
    struct Case {
        const char* what;
        std::vector<uint32_t> body;  // inside a loop of 3
        std::vector<int> pitches;    // the notes started, in order
    };
    using music::kGeneralConditional;
    // Stand-ins in the bodies for a conditional with either mask (words no body uses).
    constexpr uint32_t kMaskLast = 0xFFFFFFF0, kMaskFirst = 0xFFFFFFF1;
    // Each pass lasts two units. With the first mask the passes play 60 62, 60 62 and 60; with the
    // second 60, 60 62 and 60 62. Only the note after the conditional is skipped, since the rest
    // that follows it ends the skipping.
    const Case cases[] = {
        {"two notes three times", {Note(1, 60, 100, 1), Rest(1), Note(1, 62, 100, 1), Rest(1)}, {60, 62, 60, 62, 60, 62}},
        {"mask 0x80000000 skips in the last pass only",
         {Note(1, 60, 100, 1), Rest(1), kMaskLast, Note(1, 62, 100, 1), Rest(1)},
         {60, 62, 60, 62, 60}},
        {"mask 0x20000000 skips in the first pass only",
         {Note(1, 60, 100, 1), Rest(1), kMaskFirst, Note(1, 62, 100, 1), Rest(1)},
         {60, 60, 62, 60, 62}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig rig;
        ASSERT_EQ(rig.Header(SimpleHeader(1)), kErrNone);
        std::vector<uint32_t> tune;
        AddGeneral(tune, 1, music::kGeneralLoopStart, {3});
        for (uint32_t w : k.body) {
            if (w == kMaskLast || w == kMaskFirst) {
                AddGeneral(tune, 1, kGeneralConditional, {w == kMaskLast ? 0x80000000u : 0x20000000u});
            } else {
                tune.push_back(w);
            }
        }
        AddGeneral(tune, 1, music::kGeneralLoopEnd);
        tune.push_back(music::kEndMarker);
        ASSERT_EQ(rig.Queue(tune), kErrNone);
        std::vector<int> started;
        // Three passes of two units need 6 steps; the others would show any pass too many.
        for (const std::string& l : rig.Run(14)) {
            int step, time, ch, pitch, velocity;
            char call[64];
            // Velocity is read only after all six fields have been found, so it is never used
            // unset. Calls with fewer numbers drop out, and velocity above 0 leaves out the notes'
            // ends. The width 63 leaves room for the terminator in the 64 bytes.
            if (std::sscanf(l.c_str(), "@%d %d %63s %d %d %d", &step, &time, call, &ch, &pitch, &velocity) == 6 &&
                std::string(call) == "NAPlayNote" && velocity > 0)
                started.push_back(pitch);
        }
        EXPECT_EQ(started, k.pitches);
    }
}

TEST(TunePlayer, WithoutQueueEverythingSkippingEndsAtTheNextRest) {
    Rig rig;
    ASSERT_EQ(rig.Header(SimpleHeader(1)), kErrNone);
    const NoteChannel c = ChannelOf(rig.tp, 1);
    // A conditional outside a loop never skips; its else does, up to the rest that ends the run.
    std::vector<uint32_t> tune;
    // Every bit of the mask is set, so whatever a pass would be tested for, only the missing loop
    // can keep this conditional from skipping.
    AddGeneral(tune, 1, music::kGeneralConditional, {0xFFFFFFFF});
    tune.push_back(Note(1, 60, 100, 1));
    AddGeneral(tune, 1, music::kGeneralElse);
    tune.push_back(Note(1, 61, 100, 1));
    // This rest ends the skipping and still counts its two units, so note 62 comes at 2 and note
    // 61 not at all.
    tune.push_back(Rest(2));
    tune.push_back(Note(1, 62, 100, 1));
    tune.push_back(Rest(2));
    tune.push_back(music::kEndMarker);
    ASSERT_EQ(rig.Queue(tune), kErrNone);
    EXPECT_EQ(rig.Run(4), (Calls{At(0, 0, C("NAPlayNote", c, 60, 100)), At(1, 1, C("NAPlayNote", c, 60, 0)),
                                 At(2, 2, C("NAPlayNote", c, 62, 100)), At(3, 3, C("NAPlayNote", c, 62, 0))}));
}

TEST(TunePlayer, EndlessNotesSoundUntilSilenced) {
    Rig rig;
    ASSERT_EQ(rig.Header(SimpleHeader(1)), kErrNone);
    const NoteChannel c = ChannelOf(rig.tp, 1);
    std::vector<uint32_t> tune;
    // 60 × 256 + 128 is 0x3C80. The fractional pitch goes on to the note allocator as it is, while
    // whole pitches show as plain note numbers.
    AddExtendedNote(tune, 1, 0x3C80, 90, music::kTuneEndlessNote);  // 60.5 in 1/256 semitone
    tune.push_back(Rest(3));
    tune.push_back(music::kEndMarker);
    ASSERT_EQ(rig.Queue(tune), kErrNone);
    // The segment is over at 3, yet no call with velocity 0 follows in ten steps: the end of the
    // segment does not end such a note.
    EXPECT_EQ(rig.Run(10), (Calls{At(0, 0, C("NAPlayNote", c, 0x3C80, 90))}));
    RecordingMusic::Clear();
    EXPECT_EQ(TuneStop(rig.tp, 0), kErrNone);
    // The list is compared whole, so the reset has to come first and the two controllers after it,
    // controller 7 once more at the end.
    EXPECT_EQ(RecordingMusic::Calls(kSS), (Calls{"ResetPart 1", "SetPartController 1 7 32767",
                                                 "SetPartController 1 10 384", "SetPartController 1 7 32767"}));
}

TEST(TunePlayer, PositioningInsideALongNote) {
    Rig rig;
    ASSERT_EQ(rig.Header(SimpleHeader(1)), kErrNone);
    const NoteChannel c = ChannelOf(rig.tp, 1);
    // In tune time note 50 lasts from 0 to 5, note 60 from 0 to 30 and note 64 from 20 to 24, with
    // controller 10 set at 10.
    const std::vector<uint32_t> tune{Controller(1, 7, 100), Note(1, 50, 100, 5), Note(1, 60, 100, 30),
                                     Rest(10), Controller(1, 10, 200), Rest(10), Note(1, 64, 90, 4), Rest(20),
                                     music::kEndMarker};
    // From 15: the note ending at 5 is dropped, the one to 30 sounds its last 15, the controllers before
    // 15 take effect at once, and the note at 20 comes 5 later.
    ASSERT_EQ(rig.Queue(tune, 15), kErrNone);
    // Everything moves 15 earlier: 20 becomes 5, 24 becomes 9 and 30 becomes 15. What is caught up
    // at 0 keeps the order of the tune, so controller 10 comes after the note that started before
    // it.
    EXPECT_EQ(rig.Run(20), (Calls{At(0, 0, C("NASetController", c, 7, 100)), At(0, 0, C("NAPlayNote", c, 60, 100)),
                                  At(0, 0, C("NASetController", c, 10, 200)), At(5, 5, C("NAPlayNote", c, 64, 90)),
                                  At(9, 9, C("NAPlayNote", c, 64, 0)), At(15, 15, C("NAPlayNote", c, 60, 0))}));
}

TEST(TunePlayer, QueueEverythingReplacesControllersAtOneTime) {
    Rig rig;
    ASSERT_EQ(rig.Header(SimpleHeader(1)), kErrNone);
    const NoteChannel c = ChannelOf(rig.tp, 1);
    // Controller 7 is set twice at the same time, to 10 and then 20. Whether the 10 is sent at all
    // is left open; it may not come last.
    ASSERT_EQ(rig.Queue({Rest(2), Controller(1, 7, 10), Controller(1, 7, 20), Controller(1, 10, 5), Rest(2),
                         music::kEndMarker},
                        0, -1, music::kTuneQueueEverything),
              kErrNone);
    const Calls calls = rig.Run(6);
    ASSERT_FALSE(calls.empty());
    // Whatever was sent at 2, the later value of controller 7 is what stays.
    std::string last7;
    for (const std::string& l : calls)
        if (l.find("NASetController " + std::to_string(c) + " 7 ") != std::string::npos)
            last7 = l;
    EXPECT_EQ(last7, At(2, 2, C("NASetController", c, 7, 20)));
    // Controller 10 was set after both values of controller 7, and that order has to hold through
    // the queue.
    EXPECT_EQ(calls.back(), At(2, 2, C("NASetController", c, 10, 5)));
}

// The wired actions' buffers: a note after a delay, a controller at its delay, queued with flags 0x40
// and stop 0xFFFFFFFF.
TEST(TunePlayer, WiredActionBuffers) {
    Rig rig;
    ASSERT_EQ(rig.Header(SimpleHeader(1)), kErrNone);
    const NoteChannel c = ChannelOf(rig.tp, 1);
    std::vector<uint32_t> note{Rest(3)};
    AddExtendedNote(note, 1, 67, 80, 6);
    note.push_back(Rest(6));
    note.push_back(music::kEndMarker);
    // An extended note takes two words, so the buffer has five. The size check keeps the hand-made
    // layout from changing unnoticed.
    ASSERT_EQ(note.size() * 4, 20u);
    // The event is written out as two words: the low half of the first holds the value 0x2000, the
    // low bits of the second the controller number 10, as the expected call shows.
    std::vector<uint32_t> controller{Rest(4), 0xA0010000u | 0x2000u, 0x80000000u | 10, music::kEndMarker};
    ASSERT_EQ(controller.size() * 4, 16u);
    // As a signed number 0xFFFFFFFF is -1, the stop that the other tests pass to play up to the
    // end marker.
    ASSERT_EQ(rig.Queue(note, 0, static_cast<SInt32>(0xFFFFFFFF), music::kTuneQueueEverything), kErrNone);
    ASSERT_EQ(rig.Queue(controller, 0, static_cast<SInt32>(0xFFFFFFFF), music::kTuneQueueEverything), kErrNone);
    // Everything through the queue, each buffer is read whole at once and its segment ends there: the
    // controller's starts at once, so both sound at their delays.
    EXPECT_EQ(rig.Run(20), (Calls{At(3, 3, C("NAPlayNote", c, 67, 80)), At(4, 4, C("NASetController", c, 10, 0x2000)),
                                  At(9, 9, C("NAPlayNote", c, 67, 0))}));
    EXPECT_EQ(QueueCount(rig.tp), 0);
}

TEST(TunePlayer, DelaysLineAFastDeviceUpWithASlowOne) {
    // One device has no latency and the other 50,000 µs. Their notes are written for the same
    // time, so the player has to hold back the faster one.
    Rig rig({Device(kSS, "Soft", 0), Device(kSlow, "Slow", 50000)});
    std::vector<uint32_t> h;
    AddNoteRequest(h, 1, Request(kSS, 1));
    AddNoteRequest(h, 2, Request(kSlow, 2));
    h.push_back(music::kEndMarker);
    ASSERT_EQ(rig.Header(h), kErrNone);
    const NoteChannel fast = ChannelOf(rig.tp, 1), slow = ChannelOf(rig.tp, 2);
    TuneStatus s{};
    ASSERT_EQ(TuneGetStatus(rig.tp, &s), kErrNone);
    EXPECT_EQ(StoredWord(s.bytes, kTSLatency), 50);  // 50,000 µs at 1000 a second
    ASSERT_EQ(rig.Queue({Note(1, 60, 100, 10), Note(2, 60, 100, 10), Controller(1, 7, 5), Rest(20), music::kEndMarker}),
              kErrNone);
    // The fast part's events wait 50 units; the slow part sounds at once.
    EXPECT_EQ(rig.Run(70), (Calls{At(0, 0, C("NAPlayNote", slow, 60, 100)), At(10, 10, C("NAPlayNote", slow, 60, 0)),
                                  At(50, 50, C("NAPlayNote", fast, 60, 100)),
                                  At(50, 50, C("NASetController", fast, 7, 5)),
                                  At(60, 60, C("NAPlayNote", fast, 60, 0))}));
}

TEST(TunePlayer, VolumeWithSoloAndMuteAndBalance) {
    Rig rig;
    ASSERT_EQ(rig.Header(SimpleHeader(3)), kErrNone);
    struct Case {
        const char* what;
        // Captures the rig by reference and acts on the same player each time, so the cases build
        // on one another and must run in this order.
        std::function<void()> act;
        Calls sent;  // SetPartController 7 on the recording device, one per part
    };
    // Full volume is 32767 and half is 16384. Setting a part's mix sends only that part's volume:
    // the solo of part 3 sends nothing for part 1, which goes to 0 only when the next volume
    // change sends all three. Flag 1 mutes and flag 2 solos.
    const Case cases[] = {
        {"volume 0.5", [&] { TuneSetVolume(rig.tp, 0x8000); },
         {"SetPartController 1 7 16384", "SetPartController 2 7 16384", "SetPartController 3 7 16384"}},
        {"part 2 muted", [&] { EXPECT_EQ(TuneSetPartMix(rig.tp, 2, 0x10000, 0, 1), kErrNone); },
         {"SetPartController 2 7 0"}},
        {"part 3 soloed", [&] { EXPECT_EQ(TuneSetPartMix(rig.tp, 3, 0x10000, 0, 2), kErrNone); },
         {"SetPartController 3 7 16384"}},
        {"volume 1 with the solo", [&] { TuneSetVolume(rig.tp, 0x10000); },
         {"SetPartController 1 7 0", "SetPartController 2 7 0", "SetPartController 3 7 32767"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RecordingMusic::Clear();
        k.act();
        EXPECT_EQ(RecordingMusic::Calls(kSS), k.sent);
    }
    Fixed v = 0;
    SInt32 b = -1, f = -1;
    // The variables start at values other than the expected ones, so a call that wrote nothing
    // would fail the checks on volume and flags.
    EXPECT_EQ(TuneGetPartMix(rig.tp, 3, &v, &b, &f), kErrNone);
    EXPECT_EQ(v, 0x10000);
    EXPECT_EQ(f, 2);
    // Parts are counted from 1, so 0 is an error both for reading and for setting.
    EXPECT_EQ(TuneGetPartMix(rig.tp, 0, nullptr, nullptr, nullptr), kErrParam);
    EXPECT_EQ(TuneSetPartMix(rig.tp, 0, 0x10000, 0, 0), kErrParam);
    // Balance goes to every channel; a part's balance is only stored.
    RecordingMusic::Clear();
    EXPECT_EQ(TuneSetBalance(rig.tp, 64), kErrNone);
    EXPECT_EQ(RecordingMusic::Calls(kSS).size(), 3u);
    RecordingMusic::Clear();
    EXPECT_EQ(TuneSetPartMix(rig.tp, 1, 0x10000, -64, 0), kErrNone);
    for (const std::string& call : RecordingMusic::Calls(kSS))
        EXPECT_EQ(call.find("SetPartController 1 10"), std::string::npos) << call;
}

TEST(TunePlayer, NoteChannelModeAndThePlayCallBack) {
    Rig rig;
    // Channels of the test's own note allocator: part n plays on the n-th, parts beyond go to the callback.
    ComponentInstance na = na_test::OpenNoteAllocator();
    NoteChannel own[2] = {};
    for (int i = 0; i < 2; ++i) {
        // Each channel asks for a different instrument, 1 and 2.
        NoteRequest r = Request(kSS, i + 1);
        ASSERT_EQ(NANewNoteChannel(na, &r, &own[i]), kErrNone);
    }
    // Records the events of parts without a channel as text: the event word in hex, then the
    // sequence number handed over with it.
    struct Played {
        std::mutex lock;
        Calls events;
        static void Proc(const UInt8* event, SInt32 sequence, RefConType refCon) {
            auto* p = reinterpret_cast<Played*>(refCon);
            // The event arrives as big-endian bytes. Eight digits, a space, at most eleven
            // characters of number and the terminator need 21 bytes, well within 48.
            char text[48];
            std::snprintf(text, sizeof text, "%08X %d", LoadBE32(event), sequence);
            std::lock_guard<std::mutex> hold(p->lock);
            p->events.push_back(text);
        }
    } played;
    ASSERT_EQ(TuneSetNoteChannels(rig.tp, 2, own, Played::Proc, reinterpret_cast<RefConType>(&played)), kErrNone);
    EXPECT_EQ(ChannelOf(rig.tp, 2), own[1]);
    const uint32_t beyond = Note(5, 72, 99, 4);
    // Four cases at one time: part 0 goes to neither a channel nor the procedure, part 2 plays on
    // the second channel, and parts 5 and 6 lie beyond the two channels and go to the procedure.
    ASSERT_EQ(rig.Queue({Note(0, 40, 100, 1), Note(2, 60, 100, 2), beyond, Controller(6, 1, 3), Rest(8),
                         music::kEndMarker}),
              kErrNone);
    EXPECT_EQ(rig.Run(8), (Calls{At(0, 0, C("NAPlayNote", own[1], 60, 100)), At(2, 2, C("NAPlayNote", own[1], 60, 0))}));
    char off[16];
    // The end of a handed-over note is the same word with its low 18 bits cleared.
    std::snprintf(off, sizeof off, "%08X", beyond & 0xFFFC0000);
    char on[16];
    std::snprintf(on, sizeof on, "%08X", beyond);
    char ctl[16];
    std::snprintf(ctl, sizeof ctl, "%08X", Controller(6, 1, 3));
    // The two events from the tune are numbered 1 and 2 in the order they come; the note's end,
    // which is no event of the tune, comes with -1.
    EXPECT_EQ(played.events, (Calls{std::string(on) + " 1", std::string(ctl) + " 2", std::string(off) + " -1"}));
    // The player uses channels that belong to this note allocator, so it is closed first. Clearing
    // rig.tp leaves the rig no closed instance to work with.
    CloseComponent(rig.tp);
    rig.tp = nullptr;
    CloseComponent(na);
}

TEST(TunePlayer, PrerollUnrollAndTheirErrors) {
    Rig rig;
    ComponentInstance na = na_test::OpenNoteAllocator();
    // A channel whose device is not there (its binding answers "no device") and one that does not exist.
    NoteChannel homeless = 0;
    NoteRequest r = Request(FourCC("none"), 1);
    // The call reports the missing device and still hands out a channel, which is what the cases
    // below need.
    EXPECT_EQ(NANewNoteChannel(na, &r, &homeless), kErrMusicNoDeviceOrPart);
    ASSERT_GT(homeless, 0);
    struct Case {
        const char* what;
        std::vector<NoteChannel> channels;
        VYStatus preroll, unroll;
    };
    // In the second case the channel without a device stands first, so the error shows that the
    // player went past it and reached the bad one.
    const Case cases[] = {
        {"no device is not an error", {homeless}, kErrNone, kErrNone},
        {"a bad channel is", {homeless, 0x7FFF0000}, kErrMusicBadNoteChannel, kErrMusicBadNoteChannel},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Even the channel that does not exist is accepted here; the error comes only from the
        // preroll and unroll that use it.
        ASSERT_EQ(TuneSetNoteChannels(rig.tp, static_cast<UInt32>(k.channels.size()), k.channels.data(), nullptr, 0),
                  kErrNone);
        EXPECT_EQ(TunePreroll(rig.tp), k.preroll);
        EXPECT_EQ(TuneUnroll(rig.tp), k.unroll);
    }
    CloseComponent(rig.tp);
    rig.tp = nullptr;
    CloseComponent(na);
}

TEST(TunePlayer, StateOfASoundingTuneWalkedBack) {
    Rig rig;
    ASSERT_EQ(rig.Header(SimpleHeader(2)), kErrNone);
    // Both notes last 500 units and the run takes 2 steps, so both are still sounding when the
    // state is asked for.
    ASSERT_EQ(rig.Queue({Controller(1, 1, 77), Note(1, 60, 100, 500), Note(2, 64, 90, 500), Rest(600),
                         music::kEndMarker}),
              kErrNone);
    rig.Run(2);
    Handle state = nullptr;
    ASSERT_EQ(TuneGetState(rig.tp, 0, &state), kErrNone);
    ASSERT_NE(state, nullptr);
    const Size bytes = GetHandleSize(state);
    // The next check reads the last four bytes, so the state has to hold at least one word.
    ASSERT_GE(bytes, 4);
    // Points into the handle's block, so it is good only until the handle is disposed of or its
    // block moves.
    const uint8_t* words = reinterpret_cast<const uint8_t*>(*state);
    EXPECT_EQ(music::TuneWord(words + bytes - 4), music::kEndMarker);
    // One end marker only, at the end, and the sounding notes of both parts with the controller of part 1.
    music::MusicEventWalker w;
    music::MEWStartWalking(&w, words, words + bytes);
    std::vector<std::string> seen;
    // A negative type means that the walker has nothing more. The first walk comes before the
    // first test, as starting the walker does not yet load an event.
    for (music::MEWWalk(&w); w.type >= 0; music::MEWWalk(&w)) {
        if (w.kind == music::kEventNote && w.velocity > 0)
            seen.push_back("note " + std::to_string(w.part) + " " + std::to_string(w.pitch));
        if (w.kind == music::kEventController && w.controller == 1)
            seen.push_back("controller " + std::to_string(w.part) + " " + std::to_string(w.value));
        if (w.type == music::kEventMarker) seen.push_back("marker");
    }
    // Sorting leaves the order of the events in the state open, while a second end marker or a
    // note listed twice would still fail.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"controller 1 77", "marker", "note 1 60", "note 2 64"}));
    // The state belongs to the caller, who has to dispose of it.
    DisposeHandle(state);
}

TEST(TunePlayer, StopAndQueueAgain) {
    Rig rig;
    ASSERT_EQ(rig.Header(SimpleHeader(1)), kErrNone);
    const NoteChannel c = ChannelOf(rig.tp, 1);
    // Note 62 lies at 4, after the three steps run below, so it is the note that would show up if
    // the stop had left anything queued.
    const std::vector<uint32_t> tune{Note(1, 60, 100, 2), Rest(4), Note(1, 62, 100, 2), Rest(4), music::kEndMarker};
    ASSERT_EQ(rig.Queue(tune), kErrNone);
    EXPECT_EQ(rig.Run(3), (Calls{At(0, 0, C("NAPlayNote", c, 60, 100)), At(2, 2, C("NAPlayNote", c, 60, 0))}));
    EXPECT_EQ(TuneStop(rig.tp, 0), kErrNone);
    EXPECT_TRUE(rig.Run(10).empty());  // nothing more plays
    // Queued again it starts from its start, at time 0 of the tune time base.
    ASSERT_EQ(rig.Queue(tune, 4), kErrNone);
    // Starting from 4 puts note 62 at time 0. Had the tune time gone on from before the stop, the
    // second number in these lines would be larger.
    EXPECT_EQ(rig.Run(3), (Calls{At(0, 0, C("NAPlayNote", c, 62, 100)), At(2, 2, C("NAPlayNote", c, 62, 0))}));
    EXPECT_EQ(music::TunePlayerDroppedEvents(rig.tp), 0);
}

TEST(TunePlayer, MalformedWordsEndTheSegment) {
    Rig rig;
    ASSERT_EQ(rig.Header(SimpleHeader(1)), kErrNone);
    Done done;
    // A long event of length 0, then a loop around nothing that would never end.
    std::vector<uint32_t> zero{Note(1, 60, 100, 1), Rest(1), 0xF0010000u, 0xC0000000u, music::kEndMarker};
    // The same Done serves both segments of this test, so its count goes to 1 here and to 2 after
    // the second.
    ASSERT_EQ(rig.Queue(zero, 0, -1, 0, 0x10000, Done::Proc, done.Ref()), kErrNone);
    rig.Run(3);
    EXPECT_EQ(done.Count(), 1u);
    std::vector<uint32_t> forever;
    // Two nested loops with the largest count and no rest inside: no tune time passes in them, so
    // time can never bring the player out. The segment must still end and report it within the two
    // steps run below.
    AddGeneral(forever, 1, music::kGeneralLoopStart, {0xFFFFFFFF});
    AddGeneral(forever, 1, music::kGeneralLoopStart, {0xFFFFFFFF});
    AddGeneral(forever, 1, music::kGeneralLoopEnd);
    AddGeneral(forever, 1, music::kGeneralLoopEnd);
    forever.push_back(music::kEndMarker);
    ASSERT_EQ(rig.Queue(forever, 0, -1, 0, 0x10000, Done::Proc, done.Ref()), kErrNone);
    rig.Run(2);
    EXPECT_EQ(done.Count(), 2u);
}

TEST(TunePlayer, InstantSoundsTheStateAtAPositionAndLeavesItSounding) {
    Rig rig;
    ASSERT_EQ(rig.Header(SimpleHeader(1)), kErrNone);
    const NoteChannel c = ChannelOf(rig.tp, 1);
    std::vector<uint32_t> tune;
    // The fragment carries an end marker of its own. That one closes only the fragment, and
    // reading has to go on with the words after it.
    AddGeneral(tune, 0, music::kGeneralStateFragment, {Controller(1, 10, 30), music::kEndMarker});
    // At 55 note 40 (0 to 100) and note 50 (50 to 60) are sounding. Note 70 lies at 110, still
    // ahead, and note 90 stands behind the end marker.
    for (uint32_t w : {Controller(1, 7, 90), Note(1, 40, 100, 100), Rest(50), Note(1, 50, 90, 10), Rest(60),
                       Note(1, 70, 80, 5), music::kEndMarker, Note(1, 90, 80, 5)})
        tune.push_back(w);
    const std::vector<uint8_t> bytes = Bytes(tune);
    ASSERT_EQ(TuneInstant(rig.tp, bytes.data(), 55), kErrNone);
    // The lines have no step number, because they are taken from the trace directly and not
    // through Run. The controller in the fragment comes first, then the tune's own events in their
    // order.
    EXPECT_EQ(rig.trace.Take(), (Calls{"0 " + C("NASetController", c, 10, 30), "0 " + C("NASetController", c, 7, 90),
                                      "0 " + C("NAPlayNote", c, 40, 100), "0 " + C("NAPlayNote", c, 50, 90)}));
    // Nothing is armed: the notes stay on until the next stop.
    EXPECT_TRUE(rig.Run(60).empty());
    RecordingMusic::Clear();
    // With no tune the call only silences, which is what ends the notes left sounding above.
    EXPECT_EQ(TuneInstant(rig.tp, nullptr, 0), kErrNone);
    const Calls silenced = RecordingMusic::Calls(kSS);
    ASSERT_FALSE(silenced.empty());
    EXPECT_EQ(silenced[0], "ResetPart 1");
    // The unsized calls stop at the end marker: the note after it never plays.
    ASSERT_EQ(TuneQueue(rig.tp, bytes.data(), 0x10000, 100, -1, 0, nullptr, 0), kErrNone);
    // From 100, the note at 110 comes at 10 and ends at 15.
    const Calls played = rig.Run(20);
    EXPECT_NE(std::find(played.begin(), played.end(), At(10, 10, C("NAPlayNote", c, 70, 80))), played.end());
    EXPECT_NE(std::find(played.begin(), played.end(), At(15, 15, C("NAPlayNote", c, 70, 0))), played.end());
    // The spaces on both sides pick out 90 as a pitch. As a velocity it would stand at the end of
    // the line with no space after it, so it cannot match by accident.
    for (const std::string& l : played)
        EXPECT_EQ(l.find(" 90 "), std::string::npos) << l;
}

TEST(TunePlayer, TransposeKnobsKnobListsAndPartChanges) {
    Rig rig;
    std::vector<uint32_t> h;
    AddNoteRequest(h, 1, Request(kSS, 5));
    AddNoteRequest(h, 2, Request(kSS, 0, 9));
    AddGeneral(h, 1, music::kGeneralPartKey, {0, 512});  // two semitones, in 1/256 semitone
    h.push_back(music::kEndMarker);
    ASSERT_EQ(rig.Header(h), kErrNone);
    const NoteChannel c1 = ChannelOf(rig.tp, 1), c2 = ChannelOf(rig.tp, 2);
    // The events after the note all fall at time 0 as well. The knob list holds pairs, knob 3 with
    // 30 and knob 4 with 40, and the part change gives part 1 the instrument of part 2.
    std::vector<uint32_t> tune{Note(1, 60, 100, 2)};
    music::AppendKnob(tune, 2, 7, 0x12345678);
    AddGeneral(tune, 2, music::kGeneralKnobList, {3, 30, 4, 40});
    AddGeneral(tune, 1, music::kGeneralPartChange, {2});
    AddGeneral(tune, 1, music::kGeneralPartChange, {4095});  // no such part: ignored
    tune.push_back(Rest(3));
    tune.push_back(music::kEndMarker);
    ASSERT_EQ(rig.Queue(tune), kErrNone);
    // 60 × 256 + 512 is 15872. The note's end has to carry the same transposed pitch as its start,
    // or the sounding note would not be the one released. Each pair of the knob list becomes a
    // call of its own.
    EXPECT_EQ(rig.Run(3),
              (Calls{At(0, 0, C("NAPlayNote", c1, 60 * 256 + 512, 100)), At(0, 0, C("NASetKnob", c2, 7, 0x12345678)),
                     At(0, 0, C("NASetKnob", c2, 3, 30)), At(0, 0, C("NASetKnob", c2, 4, 40)),
                     At(0, 0, "NASetInstrumentNumberInterruptSafe " + std::to_string(c1) + " 9"),
                     At(2, 2, C("NAPlayNote", c1, 60 * 256 + 512, 0))}));
    // A transpose set by the caller.
    EXPECT_EQ(TuneSetPartTranspose(rig.tp, 2, -3, 0), kErrNone);
    ASSERT_EQ(rig.Queue({Note(2, 60, 100, 1), Rest(2), music::kEndMarker}), kErrNone);
    // The transpose counts in 1/256 semitone, so -3 makes 15357 of 15360. Only the first call
    // matters here; the note's end follows it.
    EXPECT_EQ(rig.Run(2).front(), At(0, 0, C("NAPlayNote", c2, 60 * 256 - 3, 100)));
}

TEST(TunePlayer, StatusOfAPlayingSegment) {
    Rig rig;
    ASSERT_EQ(rig.Header(SimpleHeader(1)), kErrNone);
    const std::vector<uint32_t> words{Note(1, 60, 100, 2), Rest(10), music::kEndMarker};
    // The stops lie far beyond the 12 bytes of tune, which makes it visible below that the queue
    // time is worked out from the stops.
    ASSERT_EQ(rig.Queue(words, 0, 1000, 0, 0x20000), kErrNone);
    ASSERT_EQ(rig.Queue(words, 0, 300, 0, 0x8000), kErrNone);
    rig.Settle();
    TuneStatus s{};
    ASSERT_EQ(TuneGetStatus(rig.tp, &s), kErrNone);
    // The player keeps pointing at the caller's bytes, as the next check shows, so the rig has to
    // hold each tune while it is queued.
    const uint8_t* tune = rig.tunes[0]->data();
    EXPECT_EQ(StoredPointer(s.bytes, kTSTune), reinterpret_cast<uintptr_t>(tune));
    // The note and the rest are one word each, so 8 bytes have been read, and the end marker is
    // next.
    EXPECT_EQ(StoredPointer(s.bytes, kTSPosition), reinterpret_cast<uintptr_t>(tune + 8));  // after the rest
    EXPECT_EQ(StoredWord(s.bytes, kTSTime), 2);  // the note's end comes first
    EXPECT_EQ(LoadBE16(s.bytes + kTSQueueCount), 2);
    EXPECT_EQ(LoadBE16(s.bytes + kTSQueueSpots), 6);
    // Stops are in tune units and the queue time is in time at rate 1: 1000 / 2 is 500 and 300 /
    // 0.5 is 600.
    EXPECT_EQ(StoredWord(s.bytes, kTSQueueTime), 500 + 600);  // 1000 at rate 2, 300 at rate 0.5
    // The fallback words of a null tune show no tune.
    EXPECT_EQ(TuneStop(rig.tp, 0), kErrNone);
    ASSERT_EQ(TuneQueue(rig.tp, nullptr, 0x10000, 0, 50, 0, nullptr, 0), kErrNone);
    rig.Settle();
    ASSERT_EQ(TuneGetStatus(rig.tp, &s), kErrNone);
    EXPECT_EQ(StoredPointer(s.bytes, kTSTune), 0u);
    // With no events to come, the next thing due is the stop at 50.
    EXPECT_EQ(StoredWord(s.bytes, kTSTime), 50);
}

TEST(TunePlayer, LoopingAndReplacingSegments) {
    Rig rig;
    ASSERT_EQ(rig.Header(SimpleHeader(1)), kErrNone);
    const NoteChannel c = ChannelOf(rig.tp, 1);
    // Alone in the queue with the loop flag, the segment starts again at its end.
    ASSERT_EQ(rig.Queue({Note(1, 60, 100, 1), Rest(3), music::kEndMarker}, 0, -1, music::kTuneLoopUntil), kErrNone);
    // Each pass begins at the end of the last, at 0, 3 and 6, and the tune time runs on instead of
    // going back to 0.
    EXPECT_EQ(rig.Run(7), (Calls{At(0, 0, C("NAPlayNote", c, 60, 100)), At(1, 1, C("NAPlayNote", c, 60, 0)),
                                 At(3, 3, C("NAPlayNote", c, 60, 100)), At(4, 4, C("NAPlayNote", c, 60, 0)),
                                 At(6, 6, C("NAPlayNote", c, 60, 100)), At(7, 7, C("NAPlayNote", c, 60, 0))}));
    // Another segment queued behind it ends the looping: the loop plays out once more, then the next.
    ASSERT_EQ(rig.Queue({Note(1, 62, 100, 1), Rest(3), music::kEndMarker}), kErrNone);
    // The pass begun at 6 still lasts to 9. Seven steps have gone by, so that is step 2 of this
    // run.
    EXPECT_EQ(rig.Run(4), (Calls{At(2, 9, C("NAPlayNote", c, 62, 100)), At(3, 10, C("NAPlayNote", c, 62, 0))}));
    // The replace flag silences, empties the queue and starts at once.
    ASSERT_EQ(rig.Queue({Note(1, 64, 100, 50), Rest(60), music::kEndMarker}), kErrNone);
    // The segment of note 62 ends at 12, which this step reaches, so the long note 64 is started
    // and there is something to silence.
    rig.Run(1);
    RecordingMusic::Clear();
    ASSERT_EQ(rig.Queue({Note(1, 65, 100, 1), Rest(2), music::kEndMarker}, 0, -1, music::kTuneStartNow), kErrNone);
    rig.Settle();
    const Calls sent = RecordingMusic::Calls(kSS);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front(), "ResetPart 1");
    EXPECT_EQ(sent.back(), "PlayNote 1 65 100");
    // Only the new segment is left; the 60 unit one was dropped and not put behind it.
    EXPECT_EQ(QueueCount(rig.tp), 1);
}

TEST(TunePlayer, LatenciesOfLargeTimeScalesDoNotWrap) {
    // The second argument is the time scale. 50,000 µs times 1,000,000 units is 50,000,000,000,
    // more than 32 bits hold, so the product needs a wider type before it is divided down to
    // units.
    Rig rig({Device(kSS, "Soft", 50000)}, 1000000);
    ASSERT_EQ(rig.Header(SimpleHeader(1)), kErrNone);
    TuneStatus s{};
    ASSERT_EQ(TuneGetStatus(rig.tp, &s), kErrNone);
    EXPECT_EQ(StoredWord(s.bytes, kTSLatency), 50000);  // 50,000 µs at a million a second
}
