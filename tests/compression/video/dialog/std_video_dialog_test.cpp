// The video compression settings dialog run headless by scripts, with test compressors announcing each
// compress flag and options bit: its life (the thread guard, Cancel putting the settings state back byte
// for byte, OK's write-back), the fields at OK, the number filter, Help, the controls each compressor
// allows (depth row, quality group, encoding group, Options button, its own items), the motion settings
// loaded and a new compressor's defaults, and the preview's zoom steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compression/video/dialog/std_video_dialog.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/ui_services.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"
#include "tests/support/pict_builder.h"
#include "tests/support/std_video_fixture.h"
#include "tests/support/test_video_codecs.h"

namespace {

using namespace stdvideo;
using namespace stdvideo::dialog;
using vistrel::test::CodecSpec;
using vistrel::test::RegisteredTestVideoCodecs;
using vistrel::test::TestVideoCodecSpec;
using vistrel::test::VideoInstance;

// Only the flags given to Spec in Fixture set these compressors apart, not the codes. A flag
// changed there for one test also changes what the other tests using the same code see.
constexpr OSType kTemporal = FourCC("tvtr");  // temporal, reorders, rate-constrained, multi-pass; optimisation
constexpr OSType kStill = FourCC("tvst");     // one depth, no temporal compression
constexpr OSType kNoQuality = FourCC("tvnq"); // options 0x1
constexpr OSType kLocked = FourCC("tvlk");    // options 0x20 | 0x200
constexpr OSType kSinglePass = FourCC("tvsp");  // options 0x10 | 0x8

// Splits the word most significant byte first, whatever the machine's own byte order: 0x220
// becomes 00 00 02 20.
std::vector<uint8_t> Word(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// With options 0, ccop stays as CodecSpec left it and no word of zeros is written, so kStill goes
// through that path.
TestVideoCodecSpec Spec(OSType type, const char* name, uint32_t compressFlags, uint32_t formatFlags,
                        uint32_t options) {
    TestVideoCodecSpec s = CodecSpec(type);
    s.typeName = name;
    s.compressFlags = compressFlags;
    s.formatFlags = formatFlags;
    if (options) s.ccop = Word(options);
    return s;
}

// Members are built in the order declared and destroyed in reverse: the test compressors are
// registered after the instance exists and go away before it does. The constructor body runs after
// both, so the default settings are made with the test compressors already registered.
struct Fixture {
    VideoInstance v;
    RegisteredTestVideoCodecs codecs{{
        Spec(kTemporal, "Test Temporal", 0x400 | 0x80000 | 0x800000 | 0x100000, 0x60, 0x8),
        Spec(kStill, "Test Still", 0x800000, 0x20, 0),
        Spec(kNoQuality, "Test No Quality", 0x100000, 0x60, 0x1),
        Spec(kLocked, "Test Locked", 0x400 | 0x800000, 0x60, 0x20 | 0x200),
        Spec(kSinglePass, "Test Single Pass", 0x400 | 0x800000 | 0x100000, 0x60, 0x10 | 0x8),
    }};
    // Beep count and help lookups are kept outside the fixture, by free functions, and tests
    // compare them with exact numbers, so each fixture starts them afresh. The tick count is set
    // by hand to keep the clock at a known value.
    Fixture() {
        VYSetManualTickCount(true, 1000);
        VYResetBeepCount();
        VYClearHelpLookups();
        // EXPECT and not ASSERT, because gtest's ASSERT macros return from the function and do not
        // compile in a constructor. A failure is recorded and the test still runs on.
        EXPECT_EQ(SCDefaultPixMapSettings(v.ci, nullptr, 1), kErrNone);
    }
    // Puts back what lives outside the fixture, also when an ASSERT leaves the test early. The key
    // modifiers matter for scripts with "hold option", which would otherwise reach into the next
    // test.
    ~Fixture() {
        VYSetDialogScript(nullptr);
        VYSetDialogScriptObserver(nullptr, nullptr);
        VYSetCurrentKeyModifiers(0);
        VYSetManualTickCount(false, 0);
    }
    // The compressor pop-up's item of a codec type.
    int ItemOf(OSType type) const {
        // Builds a new list on each call, so the number fits the compressors registered at that
        // moment. The caller of stdVideo_BuildCodecInfoList has to dispose of the list, which is
        // done below once the number is known.
        StdVideoCodecInfoList list = nullptr;
        EXPECT_EQ(stdVideo_BuildCodecInfoList(v.ci, nullptr, &list), kErrNone);
        int found = 0;
        // Item numbers start at 1, so found can use 0 for "not there" and also end the loop at the
        // first match: a match at i = 2 gives item 3. A type that is not in the list returns 0.
        for (size_t i = 0; i < CodecInfoListCount(list) && !found; ++i)
            if (reinterpret_cast<StdVideoCodecInfoEntry*>(*list)[i].codecType == type) found = static_cast<int>(i + 1);
        stdVideo_DisposeCodecInfoList(list);
        return found;
    }
    // Ends with a newline so that further steps can be appended directly. For item 3 the result is
    // the line "popup 9 3", and it counts as one script step, which the step numbers in the tests
    // below rely on.
    std::string Choose(OSType type) const { return "popup 9 " + std::to_string(ItemOf(type)) + "\n"; }
    // Sets the compressor type without the dialog. The present settings are read first, so depth
    // and quality survive and only the type and the component change.
    void Store(OSType type) const {
        SCSpatialSettings s{};
        SCGetInfo(v.ci, kSCSpatialSettingsType, &s);
        s.codecType = type;
        s.codec = nullptr;
        EXPECT_EQ(SCSetInfo(v.ci, kSCSpatialSettingsType, &s), kErrNone);
        // An earlier OK may have stored a manufacturer, as OKWritesTheMotionSettings shows.
        // Clearing it keeps that maker from being paired with the new type.
        OSType maker = 0;
        SCSetInfo(v.ci, kSCCodecManufacturerType, &maker);
    }
    // For plain values only. The result of SCGetInfo is not checked, and t starts zeroed, so a
    // setting that was not written reads as 0. Settings returned as a Handle need disposing and
    // are read as in State.
    template <class T>
    T Get(OSType type) const {
        T t{};
        SCGetInfo(v.ci, type, &t);
        return t;
    }
    // Copies the settings handle into a vector and disposes of the handle, so that two states can
    // be compared with == long after they were taken. A null handle gives an empty vector.
    std::vector<uint8_t> State() const {
        Handle h = nullptr;
        SCGetInfo(v.ci, kSCSettingsStateType, &h);
        std::vector<uint8_t> bytes;
        if (h) bytes.assign(*h, *h + GetHandleSize(h));
        DisposeHandle(h);
        return bytes;
    }
};

using Look = std::function<void(DialogRef, StdVideoDialogRecord*, size_t)>;

// Runs SCRequestSequenceSettings with the script; look sees the dialog after each step (from 1).
VYStatus RunDialog(const Fixture& f, const std::string& text, Look look = nullptr) {
    // The observer is a plain function with a void pointer, which cannot hold a capturing lambda,
    // so Ctx carries the lambda across. It lives in this stack frame, and the observer must
    // therefore be removed before RunDialog returns.
    struct Ctx {
        Look look;
        static void Observe(DialogRef d, size_t step, void* self) {
            auto* c = static_cast<Ctx*>(self);
            // Tests that need no look pass nullptr, which makes an empty std::function. Calling
            // that would throw std::bad_function_call.
            if (c->look) c->look(d, RecordOf(d), step);
        }
    } ctx{std::move(look)};
    VYDialogScript* script = nullptr;
    std::string error;
    // The parser's message is printed with the failure, so a mistyped step can be told apart from
    // a dialog that misbehaves.
    EXPECT_EQ(VYParseDialogScript(text, &script, &error), kErrNone) << error;
    VYSetDialogScript(script);
    VYSetDialogScriptObserver(&Ctx::Observe, &ctx);
    // Returns only when the dialog has ended, so the looks all happen inside this call. That is
    // why the tests' lambdas can capture their local variables by reference and the results can be
    // checked straight afterwards.
    const VYStatus err = SCRequestSequenceSettings(f.v.ci);
    // Observer and script are taken out before the script is disposed of; in the other order the
    // installed pointer would outlive its script.
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYDisposeDialogScript(script);
    return err;
}

std::string Text(DialogRef d, int16_t item) {
    // A Str255 holds its length in the first byte and the characters after it: "24" is 2, '2',
    // '4'. Zeroing the buffer makes the result an empty string if no text is written to it.
    Str255 t{};
    VYGetDialogItemText(d, item, t);
    return std::string(reinterpret_cast<char*>(t + 1), t[0]);
}

SInt16 Value(DialogRef d, int16_t item) {
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(d, item, &c);
    return GetControlValue(c);
}

// Also false when the item has no control.
bool Enabled(DialogRef d, int16_t item) {
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(d, item, &c);
    return c && IsControlActive(c);
}

// Gives the rectangle as stored. For a hidden item this is the shifted one, moved sideways by
// kVYHiddenItemShift, so compare left edges with care; tops are not affected.
Rect Box(DialogRef d, int16_t item) {
    Rect r{};
    VYGetDialogItem(d, item, nullptr, &r, nullptr);
    return r;
}

TEST(StdVideoDialog, RefusingThreadGuardShowsNothing) {
    Fixture f;
    const std::vector<uint8_t> before = f.State();
    // The refusal must be set after the State call and the fixture's setup, directly around the
    // one run that is to fail.
    VYAllowUserInterfaceOnThisThread(0);
    bool shown = false;
    const VYStatus err = RunDialog(f, "ok\n", [&](DialogRef, StdVideoDialogRecord*, size_t) { shown = true; });
    // Ended before the checks, because the fixture's destructor does not touch this setting and
    // later tests need their dialogs shown.
    VYAllowUserInterfaceOnThisThread(-1);
    EXPECT_EQ(err, -2098);
    EXPECT_FALSE(shown);
    EXPECT_EQ(f.State(), before);
}

TEST(StdVideoDialog, CancelPutsTheStateBackByteForByte) {
    Fixture f;
    f.Store(kTemporal);
    const std::vector<uint8_t> before = f.State();
    bool changed = false;
    // Several settings are changed before the Cancel. Cancelling an untouched dialog would leave
    // the state equal without showing that anything was put back.
    const std::string script = f.Choose(kLocked) + "popup 33 1\ndown item 34 -50 0\nup\ncancel\n";
    EXPECT_EQ(RunDialog(f, script,
                  [&](DialogRef, StdVideoDialogRecord*, size_t step) {
                      // The dialog writes to the component while it is still open, so Cancel has
                      // to restore a saved state and cannot just drop its own edits. The flag
                      // proves that there was a difference to undo.
                      if (step >= 1 && f.State() != before) changed = true;  // written while open
                  }),
              kSCCancelled);
    EXPECT_TRUE(changed);
    EXPECT_EQ(f.State(), before);
    // Escape, and no script at all, cancel the same way.
    for (const char* text : {"key escape\n", ""}) {
        EXPECT_EQ(RunDialog(f, f.Choose(kStill) + text), kSCCancelled) << text;
        EXPECT_EQ(f.State(), before) << text;
    }
}

TEST(StdVideoDialog, FieldsAtOK) {
    // 32767 is the largest signed 16-bit number and the largest whole part of a 16.16 frame rate.
    // 2097151 is the largest data rate whose bits per second fit a signed 32-bit number: 2097151 *
    // 1024 = 2147482624, one more gives 2^31. Entries out of range go to the nearest limit where
    // the table shows one, such as 40000 to 32767; others, like 1.2.3 or a data rate of -1, bring
    // a valid value back.
    struct Case {
        const char* name;
        std::string steps;  // after the compressor is chosen
        bool zeroKeyInterval;  // preference 0x8
        int16_t field;
        const char* shown;  // the field after OK; nullptr: accepted
    } cases[] = {
        {"frame rate empty", "popup 11 15\n", false, 0, nullptr},
        {"frame rate 0", "popup 11 15\ntype 0\n", false, 0, nullptr},
        {"frame rate -5", "popup 11 15\ntype -5\n", false, kItemFrameRate, "0.001"},
        {"frame rate 40000", "popup 11 15\ntype 40000\n", false, kItemFrameRate, "32767"},
        {"frame rate 1.2.3", "popup 11 15\ntype 1.2.3\n", false, kItemFrameRate, "15"},
        {"key interval 0", "down item 16\nup\ntype 0\n", false, kItemKeyInterval, "24"},
        {"key interval 0 allowed", "down item 16\nup\ntype 0\n", true, 0, nullptr},
        {"key interval 0.5", "down item 16\nup\ntype 0.5\n", false, kItemKeyInterval, "24"},
        {"key interval 40000", "down item 16\nup\ntype 40000\n", false, kItemKeyInterval, "32767"},
        {"data rate 3000000", "down item 25\nup\ntype 3000000\n", false, kItemDataRate, "2097151"},
        {"data rate -1", "down item 25\nup\ntype -1\n", false, kItemDataRate, "720"},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so that the beep count starts at 0 and settings stored by
        // an accepted case do not reach the next one.
        Fixture f;
        f.Store(kTemporal);
        if (c.zeroKeyInterval) {
            // The bit is added to the flags already there; writing it alone would clear the other
            // preferences and change more than the case is about.
            uint32_t pref = f.Get<uint32_t>(kSCPreferenceFlagsType) | kSCAllowZeroKeyFrameRate;
            SCSetInfo(f.v.ci, kSCPreferenceFlagsType, &pref);
        }
        // The result tells whether OK was accepted. If it was, the dialog ends there with kErrNone
        // and the Cancel is never reached; if a field was refused, the dialog stays open and the
        // Cancel ends it with kSCCancelled.
        const std::string script = c.steps + "ok\ncancel\n";
        std::string shown;
        int beeps = -1;
        bool focused = false;
        const VYStatus err = RunDialog(f, script, [&](DialogRef d, StdVideoDialogRecord*, size_t step) {
            // The last look comes after the Cancel, which changes no field.
            if (step == 0 || !c.field) return;
            // Each look overwrites these variables, so what remains after the run is the last one.
            shown = Text(d, c.field);
            beeps = VYBeepCount();
            // A refused field must get the keyboard focus with its whole text selected, so that
            // typing replaces it. For "2097151" the selection is 0 to 7.
            SInt16 start = -1, end = -1;
            VYGetDialogItemSelection(d, c.field, &start, &end);
            focused = GetDialogKeyboardFocusItem(d) == c.field && start == 0 && end == static_cast<SInt16>(shown.size());
        });
        if (!c.shown) {
            EXPECT_EQ(err, kErrNone) << c.name;
            continue;
        }
        EXPECT_EQ(err, kSCCancelled) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(beeps, 1) << c.name;
        EXPECT_TRUE(focused) << c.name;
    }
}

TEST(StdVideoDialog, OKWritesTheMotionSettings) {
    Fixture f;
    f.Store(kTemporal);
    // 15 fps, a key frame every 30, restricted to 100 kbit/s, streaming.
    const std::string script = "popup 11 6\ndown item 16\nup\ntype 30\ndown item 25\nup\ntype 100\npopup 29 3\nok\n";
    // ASSERT, since the values read below mean nothing unless OK was accepted.
    ASSERT_EQ(RunDialog(f, script), kErrNone);
    const auto t = f.Get<SCTemporalSettings>(kSCTemporalSettingsType);
    EXPECT_EQ(t.frameRate, X2Fix(15));
    EXPECT_EQ(t.keyFrameRate, 30);
    EXPECT_EQ(t.temporalQuality, 0x200u);
    const auto rate = f.Get<SCDataRateSettings>(kSCDataRateSettingsType);
    // The field counts kilobits of 1024 bits and the setting counts bytes: 1024 / 8 = 128 bytes
    // for each kbit, so 100 becomes 12800.
    EXPECT_EQ(rate.dataRate, 100 * 128);
    const auto hard = f.Get<SCDataRateLimits>(kSCDataRateLimitsType);
    EXPECT_EQ(hard.count, 1u);
    // The streaming item allows three seconds' worth of the chosen rate in any such window: 3 *
    // 12800 = 38400 bytes.
    EXPECT_EQ(hard.entries[0].dataSize, 3u * 100 * 128);
    EXPECT_EQ(hard.entries[0].duration, 3.0f);
    const auto s = f.Get<SCSpatialSettings>(kSCSpatialSettingsType);
    EXPECT_EQ(s.codecType, kTemporal);
    // Store left the component null, so a value here shows that OK filled in the compressor found
    // for the type, and the next line that it filled in the maker too.
    EXPECT_NE(s.codec, nullptr);
    EXPECT_EQ(f.Get<OSType>(kSCCodecManufacturerType), vistrel::test::kTestVideoCodecMaker);
    // The download preset, then none.
    ASSERT_EQ(RunDialog(f, "popup 29 1\nok\n"), kErrNone);
    // The download preset has its own fixed limit and does not follow the 100 kbit/s still stored
    // from the first run: 13107200 bytes in 5 seconds is 2621440 bytes a second, or 20480 kbit/s.
    EXPECT_EQ(f.Get<SCDataRateLimits>(kSCDataRateLimitsType).entries[0].dataSize, 13'107'200u);
    EXPECT_EQ(f.Get<SCDataRateLimits>(kSCDataRateLimitsType).entries[0].duration, 5.0f);
    ASSERT_EQ(RunDialog(f, "popup 29 2\nok\n"), kErrNone);
    EXPECT_EQ(f.Get<SCDataRateLimits>(kSCDataRateLimitsType).count, 0u);
}

TEST(StdVideoDialog, NumberFieldsRefuseLetters) {
    Fixture f;
    f.Store(kTemporal);
    // Each text holds exactly one refused character, hence one beep. The point in 2a.5 is
    // accepted, and in the last case the left arrow and backspace pass the filter silently and
    // remove the 6 from "64".
    struct Case {
        std::string steps;
        int16_t field;
        const char* text;
    } cases[] = {
        {"popup 11 15\ntype 2a.5\n", kItemFrameRate, "2.5"},
        {"down item 16\nup\ntype 1x2\n", kItemKeyInterval, "12"},
        {"down item 25\nup\ntype 6q4\nkey left\nkey backspace\n", kItemDataRate, "4"},
    };
    for (const Case& c : cases) {
        // The fixture is shared by the cases here, so the count has to be reset by hand.
        VYResetBeepCount();
        std::string text;
        RunDialog(f, c.steps + "ticks 0\ncancel\n", [&](DialogRef d, StdVideoDialogRecord*, size_t) { text = Text(d, c.field); });
        EXPECT_EQ(text, c.text) << c.steps;
        EXPECT_EQ(VYBeepCount(), 1) << c.steps;
    }
}

TEST(StdVideoDialog, HelpOutsideThePlayerSearchesEveryBook) {
    Fixture f;
    RunDialog(f, "down item 6\nup\ncancel\n");
    // ASSERT, because the lines below index the first lookup and would read past an empty vector.
    ASSERT_EQ(VYGetHelpLookups().size(), 1u);
    EXPECT_TRUE(VYGetHelpLookups()[0].anyBook);
    EXPECT_EQ(VYGetHelpLookups()[0].anchor, "vistrel_video_compression_settings");
}

TEST(StdVideoDialog, FrameRatesAndLimitsLoad) {
    // A rate with an item of its own selects that item and hides the field, yet the field's text
    // is still filled in. Item 15 is for other rates and shows the field, as with 7.5. Rate 0
    // takes item 1 with an empty text. 29.97 has no exact 16.16 form, so both the match with item
    // 9 and the text must absorb the rounding.
    struct Case {
        double frameRate;
        SInt16 popup;
        bool fieldShown;
        const char* field;
    } rates[] = {{29.97, 9, false, "29.97"}, {0, 1, false, ""}, {7.5, 15, true, "7.5"}, {25, 8, false, "25"}};
    for (const Case& c : rates) {
        Fixture f;
        f.Store(kTemporal);
        auto t = f.Get<SCTemporalSettings>(kSCTemporalSettingsType);
        t.frameRate = X2Fix(c.frameRate);
        SCSetInfo(f.v.ci, kSCTemporalSettingsType, &t);
        SInt16 popup = 0;
        bool shown = false;
        std::string field;
        RunDialog(f, "ticks 0\ncancel\n", [&](DialogRef d, StdVideoDialogRecord*, size_t step) {
            if (step != 1) return;
            popup = Value(d, kItemFrameRatePopup);
            shown = IsItemShown(d, kItemFrameRate);
            field = Text(d, kItemFrameRate);
        });
        EXPECT_EQ(popup, c.popup) << c.frameRate;
        EXPECT_EQ(shown, c.fieldShown) << c.frameRate;
        EXPECT_EQ(field, c.field) << c.frameRate;
    }
    // Items 1, 2 and 3 are download, none and streaming. Bytes and seconds decide together: over 4
    // seconds 12000000 bytes loads as download, but 14000000 loads as none although a limit is
    // stored.
    struct Limits {
        uint32_t count, bytes;
        float seconds;
        SInt16 popup;
    } limits[] = {{1, 12'000'000, 4, 1}, {1, 12'000'000, 2, 3}, {0, 12'000'000, 4, 2}, {1, 14'000'000, 4, 2}};
    for (const Limits& c : limits) {
        Fixture f;
        f.Store(kTemporal);
        // Count and entry are set separately, so the case with count 0 still has a filled entry,
        // which the dialog has to ignore.
        SCDataRateLimits hard{c.count, {{c.bytes, c.seconds}, {0, 0}}};
        SCSetInfo(f.v.ci, kSCDataRateLimitsType, &hard);
        SInt16 popup = 0;
        RunDialog(f, "ticks 0\ncancel\n", [&](DialogRef d, StdVideoDialogRecord*, size_t) { popup = Value(d, kItemOptimisation); });
        EXPECT_EQ(popup, c.popup) << c.count << " " << c.seconds;
    }
}

TEST(StdVideoDialog, CompressorWithoutTemporalCompression) {
    Fixture f;
    f.Store(kTemporal);
    RunDialog(f, f.Choose(kStill) + "ticks 0\ncancel\n", [&](DialogRef d, StdVideoDialogRecord*, size_t step) {
        // Choosing the compressor is step 1 and the ticks are step 2, so this look comes after the
        // change and before the Cancel.
        if (step != 2) return;
        // Without temporal compression each frame is a key frame, so that button is selected and
        // the whole group is locked, including the interval field.
        EXPECT_EQ(Value(d, kItemKeyAll), 1);
        for (int16_t i : {kItemKeyAuto, kItemKeyEvery, kItemKeyAll, kItemKeyInterval, kItemReordering})
            EXPECT_FALSE(Enabled(d, i)) << i;
        EXPECT_EQ(Value(d, kItemReordering), 0);
    });
    // The run above was cancelled and left kTemporal stored, so the compressor is chosen again,
    // this time with OK. Zero in both fields is how the stored settings say that there is no
    // temporal compression.
    ASSERT_EQ(RunDialog(f, f.Choose(kStill) + "ok\n"), kErrNone);
    const auto t = f.Get<SCTemporalSettings>(kSCTemporalSettingsType);
    EXPECT_EQ(t.temporalQuality, 0u);
    EXPECT_EQ(t.keyFrameRate, 0);
    // A rate-constrained compressor at frame rate 0 has a frame duration of 0.
    EXPECT_EQ(f.Get<SCDataRateSettings>(kSCDataRateSettingsType).frameDuration, 0);
    // Milliseconds for one frame, as a whole number: 1000 / 12 = 83.3 gives 83, and 1000 / 29.97 =
    // 33.4 gives 33.
    EXPECT_EQ(DefaultFrameDuration(X2Fix(12)), 83);
    EXPECT_EQ(DefaultFrameDuration(X2Fix(29.97)), 33);
}

TEST(StdVideoDialog, NewCompressorTakesItsDefaultsAtOnce) {
    // The video component allows a frame rate of 0 (preference 0x4): a new compressor gets rate 0 and,
    // being rate-constrained, a frame duration of 0; without that preference 12 fps and 83 ms.
    for (bool zeroRate : {true, false}) {
        Fixture f;
        f.Store(kTemporal);
        uint32_t pref = f.Get<uint32_t>(kSCPreferenceFlagsType);
        pref = zeroRate ? pref | kSCAllowZeroFrameRate : pref & ~kSCAllowZeroFrameRate;
        SCSetInfo(f.v.ci, kSCPreferenceFlagsType, &pref);
        // From here on the settings get values that differ from the defaults checked below, so
        // that a default found later can only come from the change of compressor.
        SCTemporalSettings t{0x100, X2Fix(30), 5};
        SCSetInfo(f.v.ci, kSCTemporalSettingsType, &t);
        SCDataRateSettings rate{1000, 33, 0, 0};
        SCSetInfo(f.v.ci, kSCDataRateSettingsType, &rate);
        SCDataRateLimits hard{1, {{5000, 2}, {0, 0}}};
        SCSetInfo(f.v.ci, kSCDataRateLimitsType, &hard);
        uint8_t multiPass[2] = {1, 0};
        SCSetInfo(f.v.ci, kSCMultiPassEncodingType, multiPass);
        // Stands for settings belonging to the old compressor. A new compressor must not receive
        // them, which the size of 0 checked below shows. The test disposes of its own handle as
        // soon as it has been passed on.
        Handle cdec = NewHandle(10);
        SCSetInfo(f.v.ci, kSCCodecSettingsType, &cdec);
        DisposeHandle(cdec);
        RunDialog(f, f.Choose(kLocked) + "cancel\n", [&](DialogRef d, StdVideoDialogRecord*, size_t step) {
            // Step 1 is the choice itself. Checking here, before the Cancel, shows that the
            // defaults reach the component at once and do not wait for OK.
            if (step != 1) return;
            const auto nt = f.Get<SCTemporalSettings>(kSCTemporalSettingsType);
            EXPECT_EQ(nt.temporalQuality, 0x200u);
            EXPECT_EQ(nt.frameRate, zeroRate ? 0 : X2Fix(12));
            EXPECT_EQ(nt.keyFrameRate, 24);
            const auto nr = f.Get<SCDataRateSettings>(kSCDataRateSettingsType);
            // The same number in bytes as the field's 6400 kbit/s below: 6400 * 128 = 819200.
            EXPECT_EQ(nr.dataRate, 819'200);
            EXPECT_EQ(nr.frameDuration, zeroRate ? 0 : 83);
            EXPECT_EQ(nr.minSpatialQuality, 0x100u);
            EXPECT_EQ(nr.minTemporalQuality, 0x100u);
            EXPECT_EQ(f.Get<SCDataRateLimits>(kSCDataRateLimitsType).count, 0u);
            const auto ns = f.Get<SCSpatialSettings>(kSCSpatialSettingsType);
            EXPECT_EQ(ns.codecType, kLocked);
            EXPECT_EQ(ns.depth, 32);
            EXPECT_EQ(ns.spatialQuality, 0x300u);  // options 0x200
            // Filled with nines so that the 0 expected in the first byte must have been written by
            // SCGetInfo.
            uint8_t mp[2] = {9, 9};
            SCGetInfo(f.v.ci, kSCMultiPassEncodingType, mp);
            EXPECT_EQ(mp[0], 0);
            Handle now = nullptr;
            SCGetInfo(f.v.ci, kSCCodecSettingsType, &now);
            EXPECT_EQ(GetHandleSize(now), 0);
            DisposeHandle(now);
            EXPECT_EQ(Text(d, kItemFrameRate), zeroRate ? "" : "12");
            // The pop-up has to agree with the text: item 5 is 12 fps and item 1 goes with an
            // empty field.
            EXPECT_EQ(Value(d, kItemFrameRatePopup), zeroRate ? 1 : 5);
            EXPECT_EQ(Value(d, kItemKeyEvery), 1);
            EXPECT_EQ(Text(d, kItemKeyInterval), "24");
            EXPECT_EQ(Text(d, kItemDataRate), "6400");
        });
    }
}

TEST(StdVideoDialog, ControlsFollowTheCompressor) {
    Fixture f;
    // Groups below a hidden one move up to close the gap. Without the depth row, quality goes from
    // 100 to 66 and encoding from 166 to 132; without the quality group, encoding goes from 166 to
    // 82.
    struct Case {
        OSType codec;
        bool depthRow, quality, encoding;
        int16_t qualityTop, encodingTop;
    } cases[] = {
        {kTemporal, true, true, true, 100, 166},
        {kStill, false, true, false, 100 - 34, 166 - 34},  // one depth: 34 pixels up
        {kNoQuality, true, false, true, 100, 166 - 84},    // options 0x1: 84 pixels up
    };
    for (const Case& c : cases) {
        f.Store(c.codec);
        RunDialog(f, "ticks 0\ncancel\n", [&](DialogRef d, StdVideoDialogRecord*, size_t) {
            EXPECT_EQ(IsItemShown(d, kItemDepth), c.depthRow) << FourCCString(c.codec);
            EXPECT_EQ(IsItemShown(d, kItemQuality), c.quality) << FourCCString(c.codec);
            EXPECT_EQ(IsItemShown(d, kItemMultiPass), c.encoding) << FourCCString(c.codec);
            // The top is compared only while the group is shown, so the 100 in the kNoQuality case
            // is never used.
            if (c.quality) {
                EXPECT_EQ(Box(d, kItemQuality).top, c.qualityTop) << FourCCString(c.codec);
            }
            Rect label = Box(d, kItemEncodingLabel);
            if (label.left > kVYHiddenItemEdge) label.left = static_cast<int16_t>(label.left - kVYHiddenItemShift);
            // Checked for a hidden encoding group as well. Hiding moves an item sideways, so its
            // top still tells where the layout put it.
            EXPECT_EQ(label.top, c.encodingTop) << FourCCString(c.codec);
            EXPECT_FALSE(IsItemShown(d, kItemOptions));  // the test compressors have no dialog
        });
    }
    // Going back to a compressor with every group puts each where it was.
    f.Store(kStill);
    // Opens with the gap already closed and then needs the full layout, so the groups must move
    // down by exactly what they had moved up. The check box sits 20 below the label: 166 + 20 =
    // 186.
    RunDialog(f, f.Choose(kTemporal) + "cancel\n", [&](DialogRef d, StdVideoDialogRecord*, size_t) {
        EXPECT_TRUE(IsItemShown(d, kItemDepth));
        EXPECT_EQ(Box(d, kItemQuality).top, 100);
        EXPECT_EQ(Box(d, kItemMultiPass).top, 186);
    });
}

TEST(StdVideoDialog, DataRateLocksQualityAndSinglePassDropsLimits) {
    Fixture f;
    f.Store(kLocked);
    // The last look comes after the Cancel, which changes no control.
    RunDialog(f, "down item 25\nup\ncancel\n", [&](DialogRef d, StdVideoDialogRecord* r, size_t step) {
        // The press is step 1 and the release step 2; a click takes effect on the release, so
        // earlier looks are skipped.
        if (step < 2) return;
        EXPECT_FALSE(Enabled(d, kItemQuality));
        EXPECT_EQ(r->spatialQuality, 0x300u);
        EXPECT_EQ(r->temporalQuality, 0x200u);
        EXPECT_EQ(Value(d, kItemQuality), 0x300);
    });
    bool enabled = false;
    // Item 25 is the data rate field, and clicking into it is enough to restrict the rate. Item 24
    // lifts the restriction again, which must unlock the quality slider.
    RunDialog(f, "down item 25\nup\ndown item 24\nup\ncancel\n",
              [&](DialogRef d, StdVideoDialogRecord*, size_t) { enabled = Enabled(d, kItemQuality); });
    EXPECT_TRUE(enabled);
    f.Store(kSinglePass);
    SInt16 optimisation = 0;
    bool optimisationEnabled = true;
    // One click on item 44 must both set the limits to none, item 2, and disable the pop-up, so
    // that no limit can be chosen afterwards.
    RunDialog(f, "down item 44\nup\ncancel\n", [&](DialogRef d, StdVideoDialogRecord*, size_t) {
        optimisation = Value(d, kItemOptimisation);
        optimisationEnabled = Enabled(d, kItemOptimisation);
    });
    EXPECT_EQ(optimisation, 2);
    EXPECT_FALSE(optimisationEnabled);
}

TEST(StdVideoDialog, InitialCompressorOfAMissingCodec) {
    // A stored type without a compressor: the first entry is selected and the stored type follows it
    // while the dialog is open.
    Fixture f;
    f.Store(FourCC("tmis"));
    // The component accepts a type that has no compressor. The test depends on this, so it is
    // checked before the dialog opens.
    ASSERT_EQ(f.Get<SCSpatialSettings>(kSCSpatialSettingsType).codecType, FourCC("tmis"));
    RunDialog(f, "ticks 0\ncancel\n", [&](DialogRef d, StdVideoDialogRecord* r, size_t) {
        EXPECT_EQ(Value(d, kItemCompressor), 1);
        const auto s = f.Get<SCSpatialSettings>(kSCSpatialSettingsType);
        EXPECT_EQ(s.codecType, reinterpret_cast<StdVideoCodecInfoEntry*>(*r->codecList)[0].codecType);
        EXPECT_EQ(s.codec, nullptr);
    });
    // Cancel brings back the missing type too, although the dialog had replaced it while open.
    EXPECT_EQ(f.Get<SCSpatialSettings>(kSCSpatialSettingsType).codecType, FourCC("tmis"));
}

TEST(StdVideoDialog, CompressorsOwnItemsAndOptionsButton) {
    Fixture f;
    f.Store(FourCC("png "));
    // The dialog opens on the stored PNG compressor and changes to JPEG. The item count must then
    // equal the dialog's own, so items added for the first compressor have to be removed again.
    RunDialog(f, f.Choose(FourCC("jpeg")) + "cancel\n", [&](DialogRef d, StdVideoDialogRecord* r, size_t step) {
        if (step == 0) return;
        EXPECT_EQ(r->codecItemsOffset, 0);
        EXPECT_EQ(CountDITL(d), kItemCount);
        EXPECT_TRUE(IsItemShown(d, kItemOptions));
    });
    int16_t offset = 0, count = 0;
    // The first run was cancelled, so this one opens on PNG again. Its items are appended after
    // the dialog's own, and the offset, kItemCount, is what turns the compressor's item numbers
    // into dialog item numbers.
    RunDialog(f, "ticks 0\ncancel\n", [&](DialogRef d, StdVideoDialogRecord* r, size_t) {
        offset = r->codecItemsOffset;
        count = CountDITL(d);
    });
    EXPECT_EQ(offset, kItemCount);
    EXPECT_GT(count, kItemCount);
}

// Makes a picture with a frame and no drawing in it. A Rect lists top, left, bottom, right, so
// height comes before width. The caller owns the handle and disposes of it.
PicHandle Picture(int16_t width, int16_t height) {
    const pict::Bytes bytes = pict::Builder(Rect{0, 0, height, width}).Finish();
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    return reinterpret_cast<PicHandle>(h);
}

TEST(StdVideoDialog, ZoomSteps) {
    // Sizes halve and drop the fraction, 375 to 187, but the last step can be a fit to 200 wide:
    // 430 x 300 goes to 200 x 139 (300 * 200 / 430 = 139.5), not to 215 x 150. By contrast 210 x
    // 150 simply halves to 105 x 75. Flags 1 starts at full size, flags 2 and 3 at the smallest
    // step, and flags 0 in between.
    struct Case {
        int16_t width, height;
        int16_t flags;
        std::vector<std::pair<int16_t, int16_t>> steps;  // width, height
        int16_t start;
    } cases[] = {
        {2000, 1500, 0, {{2000, 1500}, {1000, 750}, {500, 375}, {250, 187}, {200, 150}}, 3},
        {2000, 1500, 1, {{2000, 1500}, {1000, 750}, {500, 375}, {250, 187}, {200, 150}}, 1},
        {2000, 1500, 2, {{2000, 1500}, {1000, 750}, {500, 375}, {250, 187}, {200, 150}}, 5},
        {2000, 1500, 3, {{2000, 1500}, {1000, 750}, {500, 375}, {250, 187}, {200, 150}}, 5},
        {430, 300, 1, {{430, 300}, {200, 139}}, 1},
        {210, 150, 1, {{210, 150}, {105, 75}}, 1},
        {120, 90, 0, {{120, 90}}, 1},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.Store(kTemporal);
        PicHandle pic = Picture(c.width, c.height);
        ASSERT_EQ(SCSetTestImagePictHandle(f.v.ci, pic, nullptr, c.flags), kErrNone);
        std::vector<std::pair<int16_t, int16_t>> steps;
        int16_t start = 0;
        bool empty = false;
        ASSERT_EQ(RunDialog(f, "ticks 0\nok\n",
                      [&](DialogRef, StdVideoDialogRecord* r, size_t step) {
                          if (step != 1) return;
                          // zoomSizes counts from 0 but zoomIndex from 1: a start of 3 means
                          // zoomSizes[2], 500 x 375 for the largest picture. The values are copied
                          // out because the record belongs to the open dialog.
                          for (int i = 0; i < r->zoomCount; ++i)
                              steps.emplace_back(r->zoomSizes[i].width, r->zoomSizes[i].height);
                          start = r->zoomIndex;
                          // The test compressor compresses nothing: an empty preview.
                          empty = !r->previewReady && !r->previewData;
                      }),
                  kErrNone);
        EXPECT_EQ(steps, c.steps) << c.width << "x" << c.height;
        EXPECT_EQ(start, c.start) << c.width << "x" << c.height << " flags " << c.flags;
        EXPECT_TRUE(empty);
        DisposeHandle(reinterpret_cast<Handle>(pic));
    }
}

TEST(StdVideoDialog, ZoomPastTheEndsBeeps) {
    Fixture f;
    // JPEG, unlike the test compressors, yields a real preview, and zooming is tried on one that
    // is ready.
    f.Store(FourCC("jpeg"));
    PicHandle pic = Picture(800, 600);
    // 800 x 600 has the steps 800, 400 and 200 wide. Flags 1 opens at step 1 and flags 2 at step
    // 3, so each round starts at one end.
    for (int16_t flags : {1, 2}) {
        ASSERT_EQ(SCSetTestImagePictHandle(f.v.ci, pic, nullptr, flags), kErrNone);
        VYResetBeepCount();
        // At step 1 zooming in beeps; at the last step zooming out does.
        const std::string click = flags == 1 ? "down item 50 option\nup\n" : "down item 50 option shift\nup\n";
        bool ready = false;
        int16_t index = 0;
        RunDialog(f, "ticks 0\n" + click + "cancel\n", [&](DialogRef, StdVideoDialogRecord* r, size_t step) {
            if (step == 1) ready = r->previewReady != 0;
            index = r->zoomIndex;
        });
        EXPECT_TRUE(ready) << flags;
        EXPECT_EQ(VYBeepCount(), 1) << flags;
        // The refused zoom must leave the step where it was, besides beeping.
        EXPECT_EQ(index, flags == 1 ? 1 : 3) << flags;
        // The other way zooms one step.
        const std::string other = flags == 1 ? "down item 50 option shift\nup\n" : "down item 50 option\nup\n";
        VYResetBeepCount();
        // A new run opens at the same end as before, so one zoom inward lands on step 2 from
        // either side.
        RunDialog(f, "ticks 0\n" + other + "cancel\n",
                  [&](DialogRef, StdVideoDialogRecord* r, size_t) { index = r->zoomIndex; });
        EXPECT_EQ(VYBeepCount(), 0) << flags;
        EXPECT_EQ(index, flags == 1 ? 2 : 2) << flags;  // 800 x 600: three steps
    }
    DisposeHandle(reinterpret_cast<Handle>(pic));
}

}  // namespace

namespace {

TEST(StdVideoDialog, OptionOverTheQualityGroupShowsTemporalQuality) {
    Fixture f;
    f.Store(kTemporal);
    SCTemporalSettings t = f.Get<SCTemporalSettings>(kSCTemporalSettingsType);
    // Differs from the spatial quality, so the slider's value alone tells which of the two is
    // being shown.
    t.temporalQuality = 0x100;
    SCSetInfo(f.v.ci, kSCTemporalSettingsType, &t);
    // One entry for each look. The test does not fix the step at which the slider changes over; it
    // asks for temporal quality in some look while Option is held, and for the plain slider in the
    // first and last.
    struct Seen {
        bool temporal;
        std::string title;
        SInt16 slider;
    };
    std::vector<Seen> seen;
    // The pointer rests on the group's frame, away from the slider inside it.
    RunDialog(f, "down item 40 -80 -35\nup\nhold option\nticks 0\nhold none\nticks 0\ncancel\n",
              [&](DialogRef d, StdVideoDialogRecord* r, size_t) {
                  seen.push_back({r->sliderShowsTemporal != 0, Text(d, kItemQualityTitle), Value(d, kItemQuality)});
              });
    // Also guards front() and back() below, which are undefined on an empty vector.
    ASSERT_GE(seen.size(), 4u);
    bool sawTemporal = false;
    for (const Seen& s : seen)
        if (s.temporal) {
            sawTemporal = true;
            EXPECT_EQ(s.title, "Temporal Quality");
            EXPECT_EQ(s.slider, 0x100);
        }
    EXPECT_TRUE(sawTemporal);
    EXPECT_FALSE(seen.back().temporal);
    EXPECT_EQ(seen.back().title, "Quality");
    // The expected value is read after the Cancel, so it is the stored quality. The cast matches
    // the control's 16-bit value.
    EXPECT_EQ(seen.back().slider, static_cast<SInt16>(f.Get<SCSpatialSettings>(kSCSpatialSettingsType).spatialQuality));
    EXPECT_FALSE(seen.front().temporal);
}

}  // namespace

namespace {

// Dragging in the preview pans it: the part under the preview follows the mouse within the picture, and
// the rendered world is moved, not rendered again, while it still covers the preview.
TEST(StdVideoDialog, PanFollowsTheMouse) {
    Fixture f;
    f.Store(FourCC("jpeg"));
    PicHandle pic = Picture(800, 600);
    // Flags 1 opens at full size, where the picture is larger than the preview and there is
    // something to pan.
    ASSERT_EQ(SCSetTestImagePictHandle(f.v.ci, pic, nullptr, 1), kErrNone);
    Rect before{}, after{}, destBefore{}, destAfter{};
    bool ready = false;
    RunDialog(f, "ticks 0\ndown item 50\ndrag item 50 -30 -20\nup\ncancel\n",
              [&](DialogRef, StdVideoDialogRecord* r, size_t step) {
                  // The first step gives the preview time to be rendered. The positions are taken
                  // here, before the mouse goes down, and later looks overwrite only the other
                  // pair.
                  if (step == 1) {
                      before = r->visibleRect;
                      destBefore = r->destRect;
                      ready = r->previewReady != 0;
                  }
                  after = r->visibleRect;
                  destAfter = r->destRect;
              });
    ASSERT_TRUE(ready);
    // Dragging left by 30 pulls the picture left, so the visible part moves right by 30 within it,
    // while the rendered world moves left by the same amount. Equal distances with opposite signs
    // keep the two in step.
    EXPECT_EQ(after.left - before.left, 30);
    EXPECT_EQ(after.top - before.top, 20);
    EXPECT_EQ(destAfter.left - destBefore.left, -30);
    EXPECT_EQ(destAfter.top - destBefore.top, -20);
    // A drag past the picture's edge stops at it (and the world, no longer under the whole preview, is
    // rendered again around the new view).
    Rect image{};
    // 900 is more than the picture's width of 800, so the drag must run into the left edge
    // wherever the view started.
    RunDialog(f, "ticks 0\ndown item 50\ndrag item 50 900 0\nup\ncancel\n",
              [&](DialogRef, StdVideoDialogRecord* r, size_t) {
                  after = r->visibleRect;
                  image = r->imageRect;
              });
    EXPECT_EQ(after.left, image.left);
    DisposeHandle(reinterpret_cast<Handle>(pic));
}

}  // namespace

namespace {

// The Options button runs the compressor's own dialog (answered by the same script: its OK), which
// writes the compressor's settings as 'cdec'; then the video dialog goes on and its own OK ends it.
TEST(StdVideoDialog, OptionsDialogThenOK) {
    Fixture f;
    f.Store(FourCC("jpeg"));
    // An empty handle is stored first, so that settings with a size above 0 at the end must have
    // been written by the compressor's dialog.
    Handle empty = NewHandle(0);
    SCSetInfo(f.v.ci, kSCCodecSettingsType, &empty);
    DisposeHandle(empty);
    // Item 46 is the Options button. The order of the two OKs matters: the first is used up by the
    // inner dialog, and without the second the video dialog would have no OK of its own.
    EXPECT_EQ(RunDialog(f, "ticks 0\ndown item 46\nup\nok\nok\n"), kErrNone);
    Handle settings = nullptr;
    ASSERT_EQ(SCGetInfo(f.v.ci, kSCCodecSettingsType, &settings), kErrNone);
    ASSERT_NE(settings, nullptr);
    EXPECT_GT(GetHandleSize(settings), 0);
    DisposeHandle(settings);
}

}  // namespace
