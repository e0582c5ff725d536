// The software synthesizer component through the component manager: its selector table, the status
// guard, and exactly what it sends a music device (the recording unit in the DLS synthesizer's place):
// parts, instrument numbers, notes by note mode, controllers, offline rendering in blocks and its PCM.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/interfaces/component.h"
#include "host/settings/settings.h"
#include "music/common/music_status.h"
#include "music/synth/soft_synth_instance.h"
#include "music/synth/soft_synth_routines.h"
#include "tests/music/synth/synth_fixtures.h"
#include "tests/support/recording_music_unit.h"

using namespace synth_test;
using Lines = std::vector<std::string>;

namespace {

// The note16 debug key for one test.
struct Note16 {
    // Off is written as "0" rather than left unset, so a test that asks for false does not depend
    // on a value set before it.
    explicit Note16(bool on) { VYSetDebugKey("music", "note16", on ? "1" : "0"); }
    // Removes the key instead of restoring an earlier value. The object has to outlive the Synth
    // it configures, so tests declare it first and destruction in reverse order takes the key away
    // last.
    ~Note16() { VYRemoveDebugKey("music", "note16"); }
};

// The expected side of the table test, kept by hand: a selector added to or removed from the
// component has to be changed here too. The gaps matter as much as the entries, for example -6,
// -5, 0 and 0x06 to 0x08, which have to be refused.
constexpr SInt16 kImplemented[] = {-7, -4, -3, -2, -1, 0x01, 0x02, 0x03, 0x04, 0x05, 0x09, 0x0A, 0x10, 0x11,
                                   0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1D, 0x1E, 0x1F, 0x20,
                                   0x22, 0x25, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35};

bool Implemented(SInt16 s) {
    for (SInt16 i : kImplemented)
        if (i == s) return true;
    return false;
}

}  // namespace

// Walks selectors -16 to 0x40, a range wider than the implemented ones at both ends, so the edges
// of the table are checked along with its holes. CanDo and the dispatcher have to agree on what is
// missing.
TEST(SoftSynthTable, CanDoAndTheBadSelectorOverEverySlot) {
    Synth s;
    for (int sel = -16; sel <= 0x40; ++sel) {
        const auto selector = static_cast<SInt16>(sel);
        EXPECT_EQ(CallComponentCanDo(s.ci, selector), Implemented(selector) ? 1 : 0) << sel;
        // Only missing selectors are really called, because this call passes no parameters and an
        // implemented routine would expect its own.
        if (!Implemented(selector)) {
            EXPECT_EQ(CallComponent(s.ci, selector), kErrBadComponentSelector) << sel;
        }
    }
    EXPECT_EQ(CallComponent(s.ci, static_cast<SInt16>(0x100)), kErrBadComponentSelector);
    EXPECT_EQ(GetComponentVersion(s.ci), 0x00020012);
    // The one routine in these tests that accepts null storage with success; the next test expects
    // -1 from the ones it calls.
    EXPECT_EQ(music::SSUnregister(nullptr), kErrNone);
    // Both name calls answer -1 even on an open instance, while the timing call below succeeds, so
    // -1 here does not mean that storage is absent.
    EXPECT_EQ(MusicGetInstrumentNames(s.ci), -1);
    EXPECT_EQ(MusicGetDrumNames(s.ci), -1);
    EXPECT_EQ(MusicGetTimingInfo(s.ci), kErrNone);
}

// Calls the routines directly, past the component manager, since an open instance would supply
// storage. The null check has to come before any use of the other arguments, many of which are
// null here as well.
TEST(SoftSynthTable, EveryRoutineWithoutStorageAnswersMinusOne) {
    using namespace music;
    SInt32 a = 0, b = 0;
    KnobDescription kd;
    Handle h = nullptr;
    const std::vector<VYStatus> results = {
        SSVersion(nullptr), SSGetDescription(nullptr, nullptr), SSGetPart(nullptr, 1, &a, &b),
        SSSetPart(nullptr, 1, 0, 0), SSSetPartInstrumentNumber(nullptr, 1, 1), SSGetPartInstrumentNumber(nullptr, 1),
        SSGetPartAtomicInstrument(nullptr, 1, nullptr), SSSetPartAtomicInstrument(nullptr, 1, nullptr, 0),
        SSGetPartKnob(nullptr, 1, 1), SSSetPartKnob(nullptr, 1, 1, 1), SSGetKnob(nullptr, 1), SSSetKnob(nullptr, 1, 1),
        SSGetPartName(nullptr, 1, nullptr), SSSetPartName(nullptr, 1, nullptr), SSFindTone(nullptr, nullptr, &a, &b),
        SSPlayNote(nullptr, 1, 60, 100), SSResetPart(nullptr, 1), SSSetPartController(nullptr, 1, 7, 0),
        SSGetPartController(nullptr, 1, 7), SSGetInstrumentNames(nullptr), SSGetMasterTune(nullptr),
        SSSetMasterTune(nullptr, 0), SSGetInstrumentAboutInfo(nullptr, 1, nullptr),
        SSGetKnobSettingStrings(nullptr, 1, 1, &h, nullptr, nullptr),
        SSStartOffline(nullptr, nullptr, nullptr, nullptr, nullptr, 0), SSSetOfflineTimeTo(nullptr, 10),
        SSGetInstrumentKnobDescription(nullptr, 1, &kd), SSGetDrumKnobDescription(nullptr, 1, &kd),
        SSGetKnobDescription(nullptr, 1, &kd), SSGetInstrumentInfo(nullptr, &h), SSGetTimingInfo(nullptr),
        SSTask(nullptr), SSSetPartInstrumentNumberInterruptSafe(nullptr, 1, 1),
        SSSetPartSoundLocalization(nullptr, 1, nullptr), SSGetProperty(nullptr, 1, 0, 0, nullptr, nullptr),
        SSSetProperty(nullptr, 1, 0, 0, nullptr, 0)};
    // The index in the failure message is the position in the list above, counted from 0.
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], -1) << i;
    // The routines that return a handle must leave the caller's variable untouched when they fail.
    EXPECT_EQ(h, nullptr);
}

TEST(SoftSynthTable, TheStatusGuardTurnsWhatARoutineRaisesIntoResults) {
    Synth s;
    // The lambdas capture nothing, so they convert to the plain function pointer the hook takes.
    struct Case {
        void (*raise)();
        VYStatus expected;
    };
    // Each kind of exception has its own result: bad_alloc becomes the memory-full error and the
    // two status types hand over their value. The 32-bit status must keep all its bits, since
    // cutting 0x8000F7E1 to 16 bits would give -2079. An exception of another type, here an int,
    // yields the current memory error, or -1 when that is zero.
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, kErrMemFull},
        {[] { throw music::MusicStatus32{static_cast<int32_t>(0x8000F7E1)}; }, static_cast<VYStatus>(0x8000F7E1)},
        {[] { throw music::MusicStatus16{-2075}; }, -2075},
        {[] {
             SetMemError(kErrNone);
             throw 7;
         },
         -1},
        {[] {
             SetMemError(-109);
             throw 7;
         },
         -109},
    };
    for (const Case& c : cases) {
        // The hook is global to the process, so it is set for two calls and cleared again inside
        // the loop. The checks are EXPECT rather than ASSERT, which lets a failing case still
        // reach the line that clears it.
        music::SetSoftSynthRoutineHookForTests(c.raise);
        EXPECT_EQ(MusicTask(s.ci), c.expected);
        EXPECT_EQ(MusicSetPart(s.ci, 1, 0, 0), c.expected);
        music::SetSoftSynthRoutineHookForTests(nullptr);
    }
    // The test itself does not clear the -109 set by the last case, yet a routine that raises
    // nothing has to report success.
    EXPECT_EQ(MusicTask(s.ci), kErrNone);
}

TEST(SoftSynthIndexes, InstrumentNumbersAndDLSIndexesBothWays) {
    struct Case {
        int32_t number, f1, f2;
    };
    // Worked for factor 1: number 129 is program 0 of bank 1, and a bank step is 128 * 256, giving
    // 32768; factor 2 doubles the step to 65536. Number 16384 is program 127 of bank 127, hence
    // 127 + 16256 * 256. From 16385 the drum numbers start at 128 * factor, so 16512 gives 255 or
    // 383. Zero and negative numbers have no index and give -1.
    const Case cases[] = {
        {0, -1, -1},           {-5, -1, -1},           {1, 0, 0},          {128, 127, 127},
        {129, 32768, 65536},   {16384, 127 + 16256 * 256, 127 + 16256 * 512},
        {16385, 128, 256},     {16512, 255, 383},      {65536, 1023, 2047}, {65537, 1024, 2048},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(music::GetExtendedInstrumentNumber(c.number, 1), c.f1) << c.number;
        EXPECT_EQ(music::GetExtendedInstrumentNumber(c.number, 2), c.f2) << c.number;
    }
    struct Back {
        int32_t index, f, number;
    };
    // The way back is not an exact inverse. Index 128 returns to 16385 with factor 1, but 65536
    // maps to 1023 above while 1023 comes back as 1024. The factor decides the meaning of an
    // index: 256 is number 257 with factor 1 and 16385 with factor 2.
    const Back back[] = {{-1, 1, 0}, {0, 1, 1}, {127, 1, 128}, {128, 1, 16385}, {255, 1, 16512}, {256, 1, 257},
                         {1023, 1, 1024}, {1024, 1, 65537}, {256, 2, 16385}, {383, 2, 16512}, {512, 2, 513},
                         {2048, 2, 65537}};
    for (const Back& b : back) EXPECT_EQ(music::ConvertFromExtendedInstrumentNumber(b.index, b.f), b.number) << b.index;
}

// The order of calls is the point: each accepted index raises the ceiling for the next, and a
// refused one must not.
TEST(SoftSynthParts, PartsGrowByAtMost49) {
    RecordingMusicUnitScope rec;
    Synth s;
    EXPECT_EQ(MusicSetPart(s.ci, 600, 0, 0), kErrMusicBadPartIndex);
    EXPECT_EQ(MusicSetPart(s.ci, -1, 0, 0), kErrMusicBadPartIndex);
    EXPECT_EQ(MusicSetPart(s.ci, 560, 0, 0), kErrNone);  // 512 + 49 = 561 parts
    // With 561 parts the next limit is 561 + 49 = 610 parts, so index 609 is the last one accepted
    // and 610 is one too far.
    EXPECT_EQ(MusicSetPart(s.ci, 610, 0, 0), kErrMusicBadPartIndex);
    EXPECT_EQ(MusicSetPart(s.ci, 609, 0, 0), kErrNone);
    SInt32 channel = -1, polyphony = -1;
    // Reading is not bounded like writing: an index far past the last part still succeeds and
    // fills in both outputs.
    EXPECT_EQ(MusicGetPart(s.ci, 9999, &channel, &polyphony), kErrNone);
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(polyphony, 64);
}

TEST(SoftSynthParts, InstrumentChangesSendExactlyThis) {
    // The key changes the factor used for DLS indexes, so number 16385 is prepared as 128 without
    // it and as 256 with it. The rest of the traffic is the same in both runs.
    for (bool note16 : {false, true}) {
        Note16 key(note16);
        // The recording scope is declared before the Synth, so it is still in place while the
        // Synth is destroyed.
        RecordingMusicUnitScope rec;
        Synth s;
        ASSERT_EQ(MusicSetPart(s.ci, 3, 0, 0), kErrNone);
        // Lines() hands over what was recorded since the last call and empties the record; the
        // bare call drops the setup traffic so the comparisons below see just their own step.
        rec.Lines();
        const std::string drum = note16 ? "256" : "128";
        EXPECT_EQ(MusicSetPartInstrumentNumber(s.ci, 3, 16385), kErrNone);
        // The prepare has to come first, then the four parameters. In MIDI terms 100 and 101 at 0
        // select pitch bend range, and 38 and 6 set it to 12 semitones, the range the bend values
        // in the controller test are scaled to. The element is the part number.
        EXPECT_EQ(rec.Lines(), (Lines{"prepare " + drum, "param 100 scope 3 el 3 = 0", "param 101 scope 3 el 3 = 0",
                                      "param 38 scope 3 el 3 = 0", "param 6 scope 3 el 3 = 12", "prop 1999 = 1"}));
        EXPECT_EQ(MusicSetPartInstrumentNumber(s.ci, 3, 16385), kErrNone);  // the same number sends nothing
        EXPECT_EQ(rec.Lines(), Lines{});
        // This variant sends the same sequence but brackets the prepare with property 1996, which
        // is back to 0 before the parameters go out.
        EXPECT_EQ(MusicSetPartInstrumentNumberInterruptSafe(s.ci, 3, 129), kErrNone);
        const std::string bank = note16 ? "65536" : "32768";
        EXPECT_EQ(rec.Lines(), (Lines{"prop 1996 = 1", "prepare " + bank, "prop 1996 = 0", "param 100 scope 3 el 3 = 0",
                                      "param 101 scope 3 el 3 = 0", "param 38 scope 3 el 3 = 0",
                                      "param 6 scope 3 el 3 = 12", "prop 1999 = 1"}));
        EXPECT_EQ(MusicSetPartInstrumentNumber(s.ci, 3, 0), kErrNone);  // 0 is stored and sends nothing
        EXPECT_EQ(rec.Lines(), Lines{});
        EXPECT_EQ(MusicGetPartInstrumentNumber(s.ci, 3), 0);
        // A preparation that fails is the result.
        rec.SetPrepareStatus(-10873);
        // Number 5 is index 4 with either factor. The failed prepare ends the sequence, so no
        // parameters follow, but the new number has already been stored and is read back below.
        EXPECT_EQ(MusicSetPartInstrumentNumber(s.ci, 3, 5), -10873);
        EXPECT_EQ(rec.Lines(), Lines{"prepare 4"});
        EXPECT_EQ(MusicGetPartInstrumentNumber(s.ci, 3), 5);
    }
}

TEST(SoftSynthParts, NotesByNoteModeInRealTimeAndOffline) {
    struct Case {
        int32_t mode;
        bool offline;
        const char* when;
    };
    // Modes 0 and 5 are queued in real time, and 1 and 2 are sent at once at offset 0. Offline
    // nothing is queued: mode 0 carries the offline time, 300 here, and the others go out at 0.
    const Case cases[] = {{0, false, " queued"},   {1, false, " now@0"},  {2, false, " now@0"},
                          {5, false, " queued"},   {0, true, " now@300"}, {1, true, " now@0"},
                          {2, true, " now@0"},     {5, true, " now@0"}};
    for (const Case& c : cases) {
        Note16 key(false);
        RecordingMusicUnitScope rec;
        Synth s;
        if (c.offline) {
            ASSERT_EQ(MusicStartOffline(s.ci, nullptr, nullptr, nullptr, nullptr, 0), kErrNone);
            // There is no data procedure, yet moving the time to 300 still has to succeed, because
            // it sets the offset expected for mode 0.
            ASSERT_EQ(MusicSetOfflineTimeTo(s.ci, 300), kErrNone);
        }
        ASSERT_EQ(MusicSetPartInstrumentNumber(s.ci, 2, 1), kErrNone);
        // Knob 0x10000 carries the part's note mode, so it has to be set before the note is
        // played.
        ASSERT_EQ(MusicSetPartKnob(s.ci, 2, 0x10000, c.mode), kErrNone);
        rec.Lines();
        // 0x164 is 356; keeping the low 8 bits leaves 0x64, which is the 100 expected below.
        EXPECT_EQ(MusicPlayNote(s.ci, 2, 60, 0x164), kErrNone);  // velocity: its low 8 bits
        EXPECT_EQ(rec.Lines(), Lines{std::string("note 0 g 2 p 60 v 100") + c.when}) << c.mode << c.offline;
    }
}

TEST(SoftSynthParts, PitchesAndPartsWithoutInstruments) {
    {
        Note16 key(false);
        RecordingMusicUnitScope rec;
        Synth s;
        ASSERT_EQ(MusicPlayNote(s.ci, 1, 60, 100), kErrNone);  // no instrument: nothing
        ASSERT_EQ(MusicSetPartInstrumentNumber(s.ci, 1, 1), kErrNone);
        rec.Lines();
        // 0x3C80 is 60.5 in 8.8 form, and without note16 the fraction is dropped, leaving 60. No
        // note mode was set, and the notes go out at once at offset 0.
        EXPECT_EQ(MusicPlayNote(s.ci, 1, 0x3C80, 100), kErrNone);  // an 8.8 pitch without note16
        EXPECT_EQ(MusicPlayNote(s.ci, 1, 0x3C80, 0), kErrNone);
        EXPECT_EQ(rec.Lines(), (Lines{"note 0 g 1 p 60 v 100 now@0", "note 0 g 1 p 60 v 0 now@0"}));
    }
    {
        Note16 key(true);
        RecordingMusicUnitScope rec;
        Synth s;
        ASSERT_EQ(MusicSetPartInstrumentNumber(s.ci, 1, 1), kErrNone);
        rec.Lines();
        // With note16 the pitch passes whole as 0x3C80 = 15488. A plain 64 is not scaled up to
        // 8.8; it is sent as 64 through the same 16-bit form.
        EXPECT_EQ(MusicPlayNote(s.ci, 1, 0x3C80, 100), kErrNone);
        EXPECT_EQ(MusicPlayNote(s.ci, 1, 64, 100), kErrNone);
        EXPECT_EQ(rec.Lines(), (Lines{"note 0 g 1 p16 15488 v 100 now@0", "note 0 g 1 p16 64 v 100 now@0"}));
    }
}

TEST(SoftSynthControllers, EachControllerAsItIsSent) {
    struct Case {
        int32_t controller, value;
        Lines sent;
    };
    // Bend is in 1/256 semitones: 0x0C00 is 12 semitones, and 8191 steps lie on each side of 8192,
    // so the bottom is 1, not 0. Pan runs from 256 to 512 with 384 as the middle. Controllers such
    // as 1, 7 and 11 use value / 256 capped at 127, so 0x2080 gives 32. Controller 64 sends 64 for
    // a value of 1, which that division would turn into 0. Controller 40 splits 1.5 semitones into
    // a coarse 64 + 1 and a fine part.
    const Case cases[] = {
        {32, 0x0C00, {"ctl g 1 224 = 16383 queued"}},
        {32, 0, {"ctl g 1 224 = 8192 queued"}},
        {32, -0x0C00, {"ctl g 1 224 = 1 queued"}},
        {32, 0x7FFF, {"ctl g 1 224 = 16383 queued"}},  // past 12 semitones: the top
        {10, 384, {"ctl g 1 10 = 64 queued"}},
        {10, 256, {"ctl g 1 10 = 0 queued"}},
        {10, 512, {"ctl g 1 10 = 127 queued"}},
        {10, 0x8000 + 0x4000, {"ctl g 1 10 = 127 queued"}},
        {40, 0x0180, {"ctl g 1 101 = 0 queued", "ctl g 1 100 = 2 queued", "ctl g 1 6 = 65 queued",
                      "ctl g 1 100 = 1 queued", "ctl g 1 6 = 31 queued"}},
        {1, 0x4000, {"ctl g 1 1 = 64 queued"}},
        {7, 0x7FFF, {"ctl g 1 7 = 127 queued"}},
        {11, 0x2080, {"ctl g 1 11 = 32 queued"}},
        {91, 0x10000, {"ctl g 1 91 = 127 queued"}},
        {64, 1, {"ctl g 1 64 = 64 queued"}},
        {64, 0, {"ctl g 1 64 = 0 queued"}},
        {18, 0x4000, {"ctl g 1 1 = 0 queued"}},
        {82, 0x4000, {"ctl g 1 1 = 0 queued"}},
        {256, 0x18000, {"param 256 scope 3 el 1 = 1.5"}},
        {256, 0x40000, {}},
        {256, -1, {}},
        {2, 0x4000, {}},
        {115, 0x8000, {"param 1 scope 0 el 0 = -6.02059984"}},
        {115, 0x20000, {"param 1 scope 0 el 0 = 0"}},
        {115, 0, {"param 1 scope 0 el 0 = -1000"}},
    };
    // One Synth serves the whole table, so each row runs after the ones before it and must not
    // depend on their state.
    RecordingMusicUnitScope rec;
    Synth s;
    ASSERT_EQ(MusicSetPart(s.ci, 1, 0, 0), kErrNone);
    rec.Lines();
    for (const Case& c : cases) {
        // Rows with an empty list still return success: a value out of range for 256, or a
        // controller with nothing to send, is not an error. Controller 115 takes a 16.16 gain and
        // sends decibels for the whole unit: 0x8000 is 0.5, or about -6.02 dB, a gain of 2 is held
        // at 0 dB, and 0 becomes -1000.
        EXPECT_EQ(MusicSetPartController(s.ci, 1, c.controller, c.value), kErrNone) << c.controller;
        EXPECT_EQ(rec.Lines(), c.sent) << c.controller << " " << c.value;
        // What is stored is the caller's raw value, not the converted one, even for a controller
        // that sends nothing. Numbers above 255 have no slot and read back as 0.
        EXPECT_EQ(MusicGetPartController(s.ci, 1, c.controller), c.controller <= 255 ? c.value : 0);
    }
    EXPECT_EQ(MusicGetPartController(s.ci, 1, 300), 0);
}

TEST(SoftSynthControllers, OfflineControllersAreImmediateAtTheOfflineTime) {
    RecordingMusicUnitScope rec;
    Synth s;
    ASSERT_EQ(MusicStartOffline(s.ci, nullptr, nullptr, nullptr, nullptr, 0), kErrNone);
    ASSERT_EQ(MusicSetOfflineTimeTo(s.ci, 100), kErrNone);
    rec.Lines();
    EXPECT_EQ(MusicSetPartController(s.ci, 1, 7, 0x4000), kErrNone);
    // The tune is a sequence of parameter selections and data values whose order matters. Its
    // coarse value is 64 for a tune of 0.
    EXPECT_EQ(MusicSetPartController(s.ci, 1, 40, 0), kErrNone);  // always queued
    EXPECT_EQ(rec.Lines(), (Lines{"ctl g 1 7 = 64 now@100", "ctl g 1 101 = 0 queued", "ctl g 1 100 = 2 queued",
                                  "ctl g 1 6 = 64 queued", "ctl g 1 100 = 1 queued", "ctl g 1 6 = 0 queued"}));
}

TEST(SoftSynthControllers, ResetStoresTheDefaultsAndResetsTheGroup) {
    RecordingMusicUnitScope rec;
    Synth s;
    ASSERT_EQ(MusicSetPartController(s.ci, 4, 7, 5), kErrNone);
    // Controller 50 stands for those without a default of their own; its 5 has to come back as 0.
    ASSERT_EQ(MusicSetPartController(s.ci, 4, 50, 5), kErrNone);
    rec.Lines();
    EXPECT_EQ(MusicResetPart(s.ci, 4), kErrNone);
    EXPECT_EQ(rec.Lines(), Lines{"empty"});  // no instrument: the unit's group is left alone
    // Pan returns to 384, the value sent as 64, and the four at 0x7FFF return to full scale.
    const std::pair<int, int> defaults[] = {{7, 0x7FFF}, {10, 384}, {11, 0x7FFF}, {42, 0x7FFF}, {43, 0x7FFF}, {50, 0}};
    for (auto [c, v] : defaults) EXPECT_EQ(MusicGetPartController(s.ci, 4, c), v) << c;
    // Once the part has an instrument, the same reset also reaches the unit, after the queue is
    // emptied.
    ASSERT_EQ(MusicSetPartInstrumentNumber(s.ci, 4, 1), kErrNone);
    rec.Lines();
    EXPECT_EQ(MusicResetPart(s.ci, 4), kErrNone);
    EXPECT_EQ(rec.Lines(), (Lines{"empty", "reset scope 3 el 4"}));
}

TEST(SoftSynthControllers, MasterTuneInSemitones) {
    RecordingMusicUnitScope rec;
    Synth s;
    EXPECT_EQ(MusicSetMasterTune(s.ci, 0x18000), kErrNone);
    // The value is 16.16 semitones and the unit takes cents: 0x18000 is 1.5 semitones, or 150.
    // Only the parameter lines are compared, because the first use also brings up the unit.
    EXPECT_EQ(rec.LinesStarting({"param"}), Lines{"param 0 scope 0 el 0 = 150"});
    EXPECT_EQ(MusicGetMasterTune(s.ci), 0x18000);
    EXPECT_EQ(MusicSetMasterTune(s.ci, -0x8000), kErrNone);
    EXPECT_EQ(MusicGetMasterTune(s.ci), -0x8000);
}

TEST(SoftSynthTones, FindToneCases) {
    Synth s;
    struct Case {
        int32_t instrument, gm;
        OSType synth;
        int32_t number, fit;
    };
    // Bit 0x20000 marks a number whose low 16 bits count: 0x20005 gives 5, while 70000 without it
    // stays whole. Instrument 20000 is not taken, so GM number 200 is folded into 1 to 128 as 72.
    // A GM drum number such as 16400 wins over instrument 5, but 300 does not. Instrument 5 fits
    // at 8 under a foreign synthesizer type and at 9 under the component's own.
    const Case cases[] = {
        {0x20005, 0, FourCC("ss  "), 5, 9},      {0, 200, FourCC("ss  "), 200, 9},
        {20000, 200, FourCC("ss  "), 72, 17},    {5, 0, FourCC("xxxx"), 5, 8},
        {5, 16400, FourCC("ss  "), 16400, 9},    {5, 300, FourCC("ss  "), 5, 9},
        {-1, 7, FourCC("xxxx"), 7, 8},           {0, 0, FourCC("ss  "), 0, 17},
        {70000, 0, FourCC("xxxx"), 70000, 16},   {0x2FFFF, 1, FourCC("xxxx"), 0xFFFF, 9},
    };
    for (const Case& c : cases) {
        const auto tone = Tone(c.instrument, c.gm, c.synth);
        ToneDescription td;
        std::memcpy(td.bytes, tone.data(), sizeof td.bytes);
        // Both start at -9, a value no case expects, so an output left unwritten shows up.
        SInt32 number = -9, fit = -9;
        EXPECT_EQ(MusicFindTone(s.ci, &td, &number, &fit), kErrNone);
        EXPECT_EQ(number, c.number) << c.instrument << " " << c.gm;
        EXPECT_EQ(fit, c.fit) << c.instrument << " " << c.gm;
        // Each output is optional, and null for both must not change the result.
        EXPECT_EQ(MusicFindTone(s.ci, &td, nullptr, nullptr), kErrNone);
    }
}

TEST(SoftSynthOffline, StartOfflineMendsAndWritesBack) {
    RecordingMusicUnitScope rec;
    Synth s;
    // All three inputs are unsupported on purpose. They are replaced by the nearest usable setup
    // and written back, so the caller learns the real format: 2 channels, 16 bits and 0x5622 =
    // 22050 Hz in 16.16.
    UInt32 channels = 3;
    UnsignedFixed rate = 4000u << 16;
    UInt16 size = 24;
    EXPECT_EQ(MusicStartOffline(s.ci, &channels, &rate, &size, nullptr, 0), kErrNone);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(rate, 0x56220000u);
    EXPECT_EQ(size, 16);
    // The sample rate has to be set before the unit is initialized; the volume follows.
    EXPECT_EQ(rec.LinesStarting({"prop 2", "init", "param"}),
              (Lines{"prop 2 = 22050", "init 22050", "param 1 scope 0 el 0 = -10"}));
}

TEST(SoftSynthOffline, RendersInBlocksOf256FromTheOfflineTime) {
    RecordingMusicUnitScope rec;
    Synth s;
    std::vector<SInt32> sizes;
    auto proc = [](Ptr, SInt32 bytes, RefConType refCon) -> VYStatus {
        // The callback has no captures, so the vector travels through the reference constant, as
        // in the PCM test.
        reinterpret_cast<std::vector<SInt32>*>(refCon)->push_back(bytes);
        return kErrNone;
    };
    UnsignedFixed rate = 44100u << 16;
    ASSERT_EQ(MusicStartOffline(s.ci, nullptr, &rate, nullptr, proc, reinterpret_cast<RefConType>(&sizes)), kErrNone);
    rec.Lines();
    EXPECT_EQ(MusicSetOfflineTimeTo(s.ci, 1000), kErrNone);
    // 1000 frames are three blocks of 256 and a last one of 232. The procedure runs once per block
    // with 4 bytes a frame, two 16-bit channels, hence 1024 three times and then 928.
    EXPECT_EQ(rec.Renders(), (Lines{"render 256 at 0", "render 256 at 256", "render 256 at 512", "render 232 at 768"}));
    EXPECT_EQ(sizes, (std::vector<SInt32>{1024, 1024, 1024, 928}));
    // Time moves only forward: asking for the current time or a negative one succeeds without
    // rendering. Renders are recorded apart from the other lines, so both lists are checked.
    EXPECT_EQ(MusicSetOfflineTimeTo(s.ci, 1000), kErrNone);
    EXPECT_EQ(MusicSetOfflineTimeTo(s.ci, -5), kErrNone);
    EXPECT_EQ(rec.Lines(), Lines{});
    EXPECT_EQ(rec.Renders(), Lines{});
    // A data procedure's refusal stops the rendering with its status.
    auto refuse = [](Ptr, SInt32, RefConType) -> VYStatus { return -39; };
    // Starting again sets the time back to 0, which is why the next render is at 0 and not at
    // 1000.
    ASSERT_EQ(MusicStartOffline(s.ci, nullptr, nullptr, nullptr, refuse, 0), kErrNone);
    rec.Lines();
    // 600 frames would need three blocks; the refusal of the first leaves the other two
    // unrendered.
    EXPECT_EQ(MusicSetOfflineTimeTo(s.ci, 600), -39);
    EXPECT_EQ(rec.Renders(), Lines{"render 256 at 0"});
}

TEST(SoftSynthOffline, PCMOfAFullScaleSquareInEveryFormat) {
    // Left: +-1.25 (beyond full scale), right: a quarter of it with the other sign.
    auto square = [](int channel, double t) -> float {
        // The sign flips every 3 frames. The signal depends on the absolute time, so a render that
        // restarted its count at a block boundary would be caught.
        const float v = (static_cast<long>(t) / 3) % 2 ? 1.25f : -1.25f;
        return channel == 0 ? v : -v * 0.25f;
    };
    struct Case {
        UInt32 channels;
        UInt16 bits;
    };
    for (const Case c : {Case{1, 8}, Case{2, 8}, Case{1, 16}, Case{2, 16}}) {
        RecordingMusicUnitScope rec;
        rec.SetSignal(square);
        Synth s;
        std::vector<uint8_t> out;
        auto proc = [](Ptr data, SInt32 bytes, RefConType refCon) -> VYStatus {
            auto* o = reinterpret_cast<std::vector<uint8_t>*>(refCon);
            o->insert(o->end(), data, data + bytes);
            return kErrNone;
        };
        UInt32 channels = c.channels;
        UInt16 bits = c.bits;
        ASSERT_EQ(MusicStartOffline(s.ci, &channels, nullptr, &bits, proc, reinterpret_cast<RefConType>(&out)),
                  kErrNone);
        // 300 frames are more than one block of 256, so the output also has to join up across the
        // boundary.
        ASSERT_EQ(MusicSetOfflineTimeTo(s.ci, 300), kErrNone);
        // Fatal on purpose, because the loop below indexes the buffer by this size.
        ASSERT_EQ(out.size(), 300u * c.channels * (c.bits / 8));
        for (int i = 0; i < 300; ++i) {
            const double l = square(0, i), r = square(1, i);
            // Mono is the average of both sides: (1.25 - 0.3125) / 2 = 0.46875, which is 60 in 8
            // bits and 15360 in 16. Averaging comes before clamping; clamping the left side first
            // would give a smaller value.
            std::vector<double> want = c.channels == 1 ? std::vector<double>{static_cast<float>((l + r) * 0.5)}
                                                       : std::vector<double>{l, r};
            for (size_t k = 0; k < want.size(); ++k) {
                const size_t n = i * want.size() + k;
                if (c.bits == 8) {
                    // Full scale is 128, so 1.25 becomes 160 and is held at 127, and the negative
                    // side at -128. The right channel stays in range at 40. The samples are
                    // signed, hence the cast of the stored byte.
                    const double v = std::clamp(std::trunc(want[k] * 128.0), -128.0, 127.0);
                    EXPECT_EQ(static_cast<int8_t>(out[n]), static_cast<int>(v)) << i;
                } else {
                    int16_t got;
                    // Samples are in the host's byte order, and the copy avoids an unaligned read
                    // from a byte buffer.
                    std::memcpy(&got, out.data() + 2 * n, 2);
                    const double v = std::clamp(std::trunc(want[k] * 32768.0), -32768.0, 32767.0);
                    EXPECT_EQ(got, static_cast<int>(v)) << i;
                }
            }
        }
    }
}

TEST(SoftSynthProperties, TheInstanceKeepsItsOwnAndPassesTheRest) {
    RecordingMusicUnitScope rec;
    Synth s;
    FSSpec spec{};
    std::strcpy(spec.parentPath, "/nowhere");
    // A Pascal string: the first byte is the length and the 8 characters follow without a
    // terminator.
    spec.name[0] = 8;
    std::memcpy(spec.name + 1, "bank.sf2", 8);
    EXPECT_EQ(MusicSetProperty(s.ci, 1003, 0, 0, &spec, 70), kErrParam);  // the host's own size only
    EXPECT_EQ(MusicSetProperty(s.ci, 1003, 0, 0, &spec, sizeof spec), kErrNone);
    int word = 0;
    EXPECT_EQ(MusicSetProperty(s.ci, 50000, 0, 0, &word, sizeof word), kErrNone);
    EXPECT_EQ(rec.Lines(), Lines{});  // nothing made yet
    const UInt32 one = 1;
    // This is the call that brings up the unit. The file kept earlier has to reach it first,
    // followed by the property being set; 50000 was accepted but does not appear.
    EXPECT_EQ(MusicSetProperty(s.ci, 1999, 0, 0, &one, sizeof one), kErrNone);
    EXPECT_EQ(rec.LinesStarting({"prop"}), (Lines{"prop vybf = /nowhere/bank.sf2", "prop 1999 = 1"}));
    UInt32 collection = 0, size = sizeof collection;
    EXPECT_EQ(MusicGetProperty(s.ci, kMusicDevicePropertyUserCollection, 0, 0, &collection, &size), kErrNone);
    EXPECT_NE(collection, 0u);
    // LinesStarting emptied the whole record, not just the lines it matched, so what remains here
    // comes from the calls after it.
    EXPECT_EQ(MusicTask(s.ci), kErrNone);
    EXPECT_EQ(rec.Lines(), Lines{"prop 1997 = 1"});
}

TEST(SoftSynthInfo, InstrumentInfoAndDescription) {
    Synth s;
    Handle list = nullptr;
    ASSERT_EQ(MusicGetInstrumentInfo(s.ci, &list), kErrNone);
    // The offset of record 128, one past the last, is the exact size of a list with 128 records.
    ASSERT_EQ(GetHandleSize(list), static_cast<Size>(InstrumentInfoRecordAt(128)));
    const auto* b = reinterpret_cast<const uint8_t*>(*list);
    EXPECT_EQ(StoredWord(b, kIILCount), 128);
    for (int k = 0; k < 128; ++k) {
        // Numbers are counted from 1, so record 0 holds instrument 1.
        EXPECT_EQ(StoredWord(b, InstrumentInfoRecordAt(k)), k + 1);
        EXPECT_EQ(StoredWord(b, InstrumentInfoRecordAt(k) + 4), 0);
    }
    // The caller owns the list, and the pointer taken from it above is no longer valid after this.
    DisposeHandle(list);

    SynthesizerDescription d;
    ASSERT_EQ(MusicGetDescription(s.ci, &d), kErrNone);
    // The type and the controller masks are read as big-endian words, whatever the host's byte
    // order.
    EXPECT_EQ(LoadBE32(d.bytes + kSDSynthesizerType), FourCC("ss  "));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.bytes + kSDName + 1), d.bytes[kSDName]),
              "Vistrel Music Synthesizer");
    const std::pair<size_t, int32_t> fields[] = {
        {kSDFlags, 0x5039},   {kSDVoiceCount, 46},  {kSDPartCount, 512},       {kSDInstrumentCount, 128},
        {kSDModifiableInstrumentCount, 0}, {kSDChannelMask, 0}, {kSDDrumPartCount, 512}, {kSDDrumCount, 0},
        {kSDModifiableDrumCount, 0}, {kSDDrumChannelMask, 0}, {kSDOutputCount, 2}, {kSDLatency, 11609}};
    for (auto [offset, value] : fields) EXPECT_EQ(StoredWord(d.bytes, offset), value) << offset;
    // Twelve words of 32 bits, all set, so no controller is reported as unsupported.
    for (size_t w = 0; w < 12; ++w) EXPECT_EQ(LoadBE32(d.bytes + kSDControllers + 4 * w), 0xFFFFFFFFu);
}
