// The size dialog run headless by scripts: its defaults, OK and Cancel, the presets chosen and matched,
// units changed both ways, the key filter and Tab, the matte colour through either picker, the summary
// (with and without a source picture), the sizes of the crop, scale and matte steps as a table, percent
// texts, the disabled swatch and the placeholder substitution.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "compression/image/dialog/size/std_size_dialog.h"
#include "host/components/components.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/ui_services.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"
#include "tests/support/pict_builder.h"

namespace {

using namespace stdimage;
using namespace stdimage::size;

// Opens the component and puts the process-wide test state into a known condition: manual clock,
// no beeps, no drawn records, no colour picker calls. The destructor takes back the script, the
// observer, the clock and the picker's choice, so that the next test does not inherit them.
// Changes to gestalt values are not undone here.
struct Sized {
    ComponentInstance ci = nullptr;
    Sized() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci), kErrNone);
        VYSetManualTickCount(true, 1000);
        VYResetBeepCount();
        VYClearDrawnRecords();
        VYClearColorPickerCalls();
    }
    ~Sized() {
        CloseComponent(ci);
        VYSetDialogScript(nullptr);
        VYSetDialogScriptObserver(nullptr, nullptr);
        VYSetManualTickCount(false, 0);
        VYSetColorPickerChoice(false, RGBColor{});
    }
};

using Look = std::function<void(DialogRef, StdCSizeDialogState*)>;

// Runs the dialog from start to end under a script and returns its status. The record is both
// input and output. The look callback runs repeatedly while the dialog is open, so a variable it
// assigns ends up with the value from its last run.
VYStatus RunSize(const Sized& in, const std::string& text, SCVideoSizeSettings* record, PicHandle picture = nullptr,
             Look look = nullptr) {
    // The observer is a plain function pointer with one untyped argument, so it cannot capture;
    // the callback travels in this object instead.
    struct Ctx {
        Look look;
        static void Observe(DialogRef d, size_t step, void* self) {
            auto* c = static_cast<Ctx*>(self);
            // The callback is optional, and calling an empty std::function would throw. Step 0 is
            // passed over, so the callback sees the dialog from step 1 on.
            if (c->look && step > 0)
                c->look(d, reinterpret_cast<StdCSizeDialogState*>(GetWRefCon(GetDialogWindow(d))));
        }
    } ctx{std::move(look)};
    VYDialogScript* script = nullptr;
    std::string error;
    EXPECT_EQ(VYParseDialogScript(text, &script, &error), kErrNone) << error;
    VYSetDialogScript(script);
    VYSetDialogScriptObserver(&Ctx::Observe, &ctx);
    const VYStatus err = SCVideoConductSizeDialog(in.ci, record, picture);
    // Both hooks are taken off before the things they point to go away: ctx is a local of this
    // function, and the script is disposed of next.
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYDisposeDialogScript(script);
    return err;
}

// Reads what the field shows, which can differ from the value in the dialog's settings until an
// edit is applied.
std::string Text(DialogRef d, int16_t item) {
    Str255 t{};
    VYGetDialogItemText(d, item, t);
    return std::string(reinterpret_cast<char*>(t + 1), t[0]);
}

SCVideoSizeSettings Stored(const SizeSettings& s) {
    SCVideoSizeSettings r{};
    SizeSettingsToStored(s, &r);
    return r;
}

// A crop of 10 at the left is enough to match no preset, so the dialog opens on the custom entry
// with its fields unlocked.
SizeSettings Custom() {
    SizeSettings s = DefaultSizeSettings();
    s.values[kCropLeft] = 10;
    return s;
}

TEST(StdSizeDialog, DefaultsOKAndCancel) {
    Sized in;
    SCVideoSizeSettings record{};  // scale width 0: not yet filled in
    // These start at values the checks below would reject, so a callback that did not run would
    // show up as a failure.
    int16_t preset = 0;
    bool locked = false;
    EXPECT_EQ(RunSize(in, "ok\n", &record, nullptr,
                  [&](DialogRef d, StdCSizeDialogState* s) {
                      VYControlHandle c = nullptr;
                      // Item 3 is the preset pop-up, the same one the scripts address as "popup
                      // 3".
                      GetDialogItemAsControl(d, 3, &c);
                      preset = GetControlValue(c);
                      VYControlHandle field = nullptr;
                      // Field numbers in kValueItem are relative; Abs turns them into item numbers
                      // of this dialog. An inactive field is how a preset shows that its sizes are
                      // locked.
                      GetDialogItemAsControl(d, Abs(s, kValueItem[kScaleWidth]), &field);
                      locked = !IsControlActive(field);
                  }),
              kErrNone);
    EXPECT_EQ(preset, 1);
    EXPECT_TRUE(locked);
    const SizeSettings got = SizeSettingsFromStored(record);
    const SizeSettings want = DefaultSizeSettings();
    EXPECT_EQ(got.units, want.units);
    EXPECT_EQ(got.values, want.values);
    // The three components are joined with OR, so the result is 0 only if all of them are 0.
    EXPECT_EQ(got.matteColor.red | got.matteColor.green | got.matteColor.blue, 0);
    // The stored form: scale height's units before scale width's, big-endian.
    EXPECT_EQ(record.bytes[19], 2);
    // These two bytes are the upper half of 0x00640000, which is 100 in 16.16 fixed point, with
    // the high byte first.
    EXPECT_EQ(record.bytes[56], 0);
    EXPECT_EQ(record.bytes[57], 0x64);
    // Cancel after a change leaves the record alone.
    SCVideoSizeSettings before = Stored(Custom());
    SCVideoSizeSettings after = before;
    // Entry 7 changes the settings inside the dialog, so the unchanged bytes below show that the
    // record is written on OK and not along the way.
    EXPECT_EQ(RunSize(in, "popup 3 7\ncancel\n", &after), kErrUserCanceled);
    EXPECT_EQ(std::memcmp(before.bytes, after.bytes, kSCVideoSizeSettingsSize), 0);
}

TEST(StdSizeDialog, PresetsChosenAndMatched) {
    Sized in;
    // Cases with empty steps test the matching of stored settings to a preset when the dialog
    // opens; the others test choosing an entry.
    struct Case {
        SizeSettings start;
        std::string steps;
        int16_t preset;
        bool locked;
        int32_t width, widthUnits;
    };
    SizeSettings half = DefaultSizeSettings();
    // 0x0032 is 50, so both scales are 50 percent, which is preset entry 3.
    half.values[kScaleWidth] = half.values[kScaleHeight] = 0x00320000;
    const Case cases[] = {
        {half, "", 3, true, 0x00320000, kUnitsPercent},
        {Custom(), "", 10, false, 0x00640000, kUnitsPercent},
        {Custom(), "popup 3 6\n", 6, true, 640, kUnitsPixels},
        {Custom(), "popup 3 6\npopup 3 10\n", 10, false, 640, kUnitsPixels},  // custom keeps 640 x 480
    };
    for (const Case& c : cases) {
        SCVideoSizeSettings record = Stored(c.start);
        int16_t preset = 0;
        bool locked = false;
        // The callback overwrites preset and locked at every step, so the values checked are those
        // after the last pop-up.
        ASSERT_EQ(RunSize(in, c.steps + "ok\n", &record, nullptr,
                      [&](DialogRef d, StdCSizeDialogState* s) {
                          VYControlHandle p = nullptr, field = nullptr;
                          GetDialogItemAsControl(d, 3, &p);
                          preset = GetControlValue(p);
                          GetDialogItemAsControl(d, Abs(s, kValueItem[kScaleWidth]), &field);
                          locked = !IsControlActive(field);
                      }),
                  kErrNone)
            << c.steps;
        EXPECT_EQ(preset, c.preset) << c.steps;
        EXPECT_EQ(locked, c.locked) << c.steps;
        const SizeSettings got = SizeSettingsFromStored(record);
        EXPECT_EQ(got.values[kScaleWidth], c.width) << c.steps;
        EXPECT_EQ(got.units[kScaleWidth], c.widthUnits) << c.steps;
        // The second condition is for the last case, which ends on entry 10 after passing through
        // entry 6. In both cases the crop of 10 that Custom put in must be gone, since choosing a
        // preset replaces the crop as well as the scale.
        if (c.preset == 6 || c.steps.find("popup 3 6") != std::string::npos) {
            EXPECT_EQ(got.values[kScaleHeight], 480);
            EXPECT_EQ(got.values[kCropLeft], 0);
        }
    }
}

TEST(StdSizeDialog, UnitsChangeBothWays) {
    Sized in;
    // There is no picture, so the source is 640 x 480. 160 of 640 pixels is 25 percent, stored as
    // 0x00190000, and the second case goes back the same way. Half of 640 is 320, and 48 of 480 is
    // 10 percent. A stored value of -1 means that this number is not compared.
    struct Case {
        Measurement m;
        int32_t value, units;
        int16_t panel;
        const char* shown;  // after the units pop-up changes
        int32_t stored;
    } cases[] = {
        {kCropLeft, 160, kUnitsPixels, 1, "25", 0x00190000},
        {kCropLeft, 0x00190000, kUnitsPercent, 1, "160", 160},
        {kScaleWidth, 0x00320000, kUnitsPercent, 2, "320", 320},
        {kCropTop, 48, kUnitsPixels, 1, "10", -1},
    };
    for (const Case& c : cases) {
        // The left crop is cleared so that the scale is taken from the full width of 640. The left
        // matte of 1 then keeps the settings from matching a preset, which would lock the fields.
        SizeSettings s = Custom();
        s.values[kCropLeft] = 0;
        s.values[kMatteLeft] = 1;  // not a preset
        s.values[c.m] = c.value;
        s.units[c.m] = c.units;
        SCVideoSizeSettings record = Stored(s);
        // The units pop-up of a field is the item right after it.
        const int16_t pop = static_cast<int16_t>(kItemBase + kValueItem[c.m] + 1);
        // The script first shows the panel that holds the field, then picks the units the case
        // does not start with: entry 2 is percent and entry 1 is pixels.
        const std::string steps = "popup 4 " + std::to_string(c.panel) + "\npopup " + std::to_string(pop) + " " +
                                  std::to_string(c.units == kUnitsPixels ? 2 : 1) + "\nok\n";
        std::string shown;
        ASSERT_EQ(RunSize(in, steps, &record, nullptr,
                      [&](DialogRef d, StdCSizeDialogState* st) { shown = Text(d, Abs(st, kValueItem[c.m])); }),
                  kErrNone);
        EXPECT_EQ(shown, c.shown) << steps;
        const SizeSettings got = SizeSettingsFromStored(record);
        EXPECT_NE(got.units[c.m], c.units);
        if (c.stored >= 0) {
            EXPECT_EQ(got.values[c.m], c.stored) << steps;
        }
    }
}

TEST(StdSizeDialog, KeysAndTab) {
    Sized in;
    SizeSettings s = Custom();
    SCVideoSizeSettings record = Stored(s);
    std::string text;
    // Text and setting are watched separately: the text shows what the key filter let through, the
    // setting shows that Tab applied it.
    int32_t seenCrop = -1;
    // Crop panel, the left field selected: "-" and "x" beep, the digits go in; Tab applies them.
    ASSERT_EQ(RunSize(in, "popup 4 1\ntype 2-x4\nkey tab\nok\n", &record, nullptr,
                  [&](DialogRef d, StdCSizeDialogState* st) {
                      text = Text(d, Abs(st, kValueItem[kCropLeft]));
                      seenCrop = st->settings.values[kCropLeft];
                  }),
              kErrNone);
    // One beep for "-" and one for "x"; the digits give none. The typed 2 and 4 replace the 10
    // that was there, since the field was selected.
    EXPECT_EQ(VYBeepCount(), 2);
    EXPECT_EQ(text, "24");
    EXPECT_EQ(seenCrop, 24);
    EXPECT_EQ(SizeSettingsFromStored(record).values[kCropLeft], 24);
}

TEST(StdSizeDialog, MatteColourThroughEitherPicker) {
    for (bool modern : {false, true}) {
        // Made anew for each picker, so the recorded picker calls start from none and the count of
        // 1 below holds in both rounds.
        Sized in;
        // Whether this gestalt selector is defined decides which picker the dialog uses, so the
        // test defines it for one round and removes it for the other.
        if (modern) VYSetGestalt(FourCC("cpkr"), 0x0200);
        else VYUndefineGestalt(FourCC("cpkr"));
        // The answer is arranged beforehand: whichever picker is opened returns red without anyone
        // choosing.
        VYSetColorPickerChoice(true, RGBColor{0xFFFF, 0, 0});
        SCVideoSizeSettings record = Stored(Custom());
        ASSERT_EQ(RunSize(in, "popup 4 3\ndown item 41\nup\nok\n", &record), kErrNone);
        // Stops the test if there is no call, because the checks below use entry 0.
        ASSERT_EQ(VYGetColorPickerCalls().size(), 1u) << modern;
        EXPECT_EQ(VYGetColorPickerCalls()[0].modern, modern);
        if (modern) {
            EXPECT_EQ(VYGetColorPickerCalls()[0].flags, 0xDu);
        }
        EXPECT_EQ(SizeSettingsFromStored(record).matteColor.red, 0xFFFF);
        // The gestalt change belongs to the host and would otherwise reach later tests; Sized does
        // not undo it.
        VYResetHostSettings();
    }
    const RGBColor red{0xFFFF, 0, 0};
    // The disabled colour lies halfway to white: (0 + 0xFFFF) / 2 is 0x7FFF for green and blue,
    // while red is already at the top and stays there.
    const RGBColor shown = SwatchColor(red, true);
    EXPECT_EQ(shown.red, 0xFFFF);
    EXPECT_EQ(shown.green, 0x7FFF);
    EXPECT_EQ(shown.blue, 0x7FFF);
}

TEST(StdSizeDialog, SizesOfEachStep) {
    // The expected sizes follow the three steps in order: cropped, scaled, result. In the first
    // case 640 x 480 less 10 on each side is 620 x 460, half of that is 310 x 230, and 5 more on
    // each side makes 320 x 240.
    struct Case {
        int32_t crop, scaleW, scaleH, scaleUnits, matteL, matteR, matteRUnits;
        int32_t cw, ch, sw, sh, rw, rh;
    } cases[] = {
        {10, 0x00320000, 0x00320000, kUnitsPercent, 5, 5, kUnitsPixels, 620, 460, 310, 230, 320, 240},
        {0, 0, 0, kUnitsPixels, 0, 0, kUnitsPixels, 640, 480, 1, 1, 1, 1},           // scale 0 gives 1
        {0, 300, 200, kUnitsPixels, 100, 0x00190000, kUnitsPercent, 640, 480, 300, 200, 500, 200},  // 25 % of 400
    };
    for (const Case& c : cases) {
        SizeSettings s = DefaultSizeSettings();
        for (int m : {kCropLeft, kCropTop, kCropRight, kCropBottom}) s.values[static_cast<size_t>(m)] = c.crop;
        s.values[kScaleWidth] = c.scaleW;
        s.values[kScaleHeight] = c.scaleH;
        s.units[kScaleWidth] = s.units[kScaleHeight] = c.scaleUnits;
        s.values[kMatteLeft] = c.matteL;
        s.values[kMatteRight] = c.matteR;
        s.units[kMatteRight] = c.matteRUnits;
        // The top and bottom mattes follow the left one only where the right matte is in pixels.
        // In the percent case they keep their defaults, and the height is expected to stay at 200.
        if (c.matteRUnits == kUnitsPixels) s.values[kMatteTop] = s.values[kMatteBottom] = c.matteL;
        const SizeResult r = ComputeSizes(s, 640, 480);
        EXPECT_EQ(r.croppedWidth, c.cw);
        EXPECT_EQ(r.croppedHeight, c.ch);
        EXPECT_EQ(r.scaledWidth, c.sw);
        EXPECT_EQ(r.scaledHeight, c.sh);
        EXPECT_EQ(r.resultWidth, c.rw);
        EXPECT_EQ(r.resultHeight, c.rh);
    }
}

TEST(StdSizeDialog, SummaryWithAndWithoutAPicture) {
    Sized in;
    SizeSettings s = Custom();
    // With no crop, half size and one line of matte at the top, 640 x 480 gives 320 x 241. The odd
    // line shows that the matte is counted in the height.
    s.values[kCropLeft] = 0;
    s.values[kScaleWidth] = s.values[kScaleHeight] = 0x00320000;
    s.values[kMatteTop] = 1;
    SCVideoSizeSettings record = Stored(s);
    ASSERT_EQ(RunSize(in, "update\nok\n", &record), kErrNone);
    bool sawNoPicture = false;
    for (const VYDrawnRecord& r : VYGetDrawnRecords())
        if (r.kind == VYDrawnRecord::kText && r.text.find("no picture") != std::string::npos &&
            r.text.find("Result: 320 x 241") != std::string::npos)
            sawNoPicture = true;
    EXPECT_TRUE(sawNoPicture);
    // The records of the first run are dropped, so that the text looked for next must come from
    // the run with the picture.
    VYClearDrawnRecords();
    // A Rect is given as top, left, bottom, right, so this picture is 400 wide and 300 high. Half
    // of that plus the line of matte is the 200 x 151 expected below.
    const pict::Bytes bytes = pict::Builder(Rect{0, 0, 300, 400}).Finish();
    Handle pic = NewHandle(static_cast<Size>(bytes.size()));
    std::memcpy(*pic, bytes.data(), bytes.size());
    ASSERT_EQ(RunSize(in, "update\nok\n", &record, reinterpret_cast<PicHandle>(pic)), kErrNone);
    bool sawSource = false;
    for (const VYDrawnRecord& r : VYGetDrawnRecords())
        if (r.kind == VYDrawnRecord::kText && r.text.find("Source: 400 x 300") != std::string::npos &&
            r.text.find("Result: 200 x 151") != std::string::npos)
            sawSource = true;
    EXPECT_TRUE(sawSource);
    // A picture too short for its header: the 640 x 480 source.
    SetHandleSize(pic, 6);
    int32_t width = 0;
    ASSERT_EQ(RunSize(in, "ok\n", &record, reinterpret_cast<PicHandle>(pic),
                  [&](DialogRef, StdCSizeDialogState* st) { width = st->sourceWidth; }),
              kErrNone);
    EXPECT_EQ(width, 640);
    // The handle remains the test's own through both runs with it, and is disposed of here.
    DisposeHandle(pic);
}

TEST(StdSizeDialog, PercentTextsAndSubstitution) {
    Sized in;
    std::string hundred, third;
    SCVideoSizeSettings record = Stored(Custom());
    RunSize(in, "ok\n", &record, nullptr, [&](DialogRef d, StdCSizeDialogState* st) {
        const int16_t item = Abs(st, kValueItem[kScaleWidth]);
        // A whole percentage is shown without decimals, and 33.3333 is shown with two. The texts
        // are collected inside the dialog and compared after it has closed.
        SetItemPixelOrPercent(d, item, 0x00640000, kUnitsPercent);
        hundred = Text(d, item);
        SetItemPixelOrPercent(d, item, X2Fix(33.3333), kUnitsPercent);
        third = Text(d, item);
        // Writes 100 percent as text and reads it back, to show that the two functions agree on
        // the 16.16 form.
        SetItemPixelOrPercent(d, item, 0x00640000, kUnitsPercent);
        EXPECT_EQ(GetItemPixelOrPercent(d, item, kUnitsPercent), 0x00640000);
        // The function returns the value itself and has no status to give, so for item 99 the
        // answer is a plain 0.
        EXPECT_EQ(GetItemPixelOrPercent(d, 99, kUnitsPercent), 0);
    });
    EXPECT_EQ(hundred, "100");
    EXPECT_EQ(third, "33.33");
    Str255 t{};
    const char text[] = "^0 x ^1";
    // The strings are length-prefixed: seven characters here, and a key of two replaced by a text
    // of three. The length must grow to 8, and "^1" must be left alone because it does not match
    // the key.
    t[0] = 7;
    std::memcpy(t + 1, text, 7);
    const uint8_t key[] = {2, '^', '0'}, with[] = {3, '6', '4', '0'};
    EXPECT_EQ(ZeroStringSub(t, key, with), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 1), t[0]), "640 x ^1");
}

}  // namespace

#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

// The result size against ffmpeg's crop, scale and pad filters given the same numbers (percentages as
// fractions of the filters' input sizes), as ffprobe reports the frame.
TEST(StdSizeDialogOutside, ResultSizeAgainstCropScalePad) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    // The first three cases come to 320 x 240, 320 x 240 and 144 x 120. The last doubles the width
    // alone and gives 1280 x 480. The matte fields and the pad filter state the same numbers
    // twice, so a change to one needs the same change to the other.
    struct Case {
        int32_t cropL, cropT, cropR, cropB;
        int32_t scaleW, scaleH, scaleUnits;
        int32_t matteL, matteT, matteR, matteB;
        const char* filters;
    } cases[] = {
        {10, 10, 10, 10, 0x00320000, 0x00320000, kUnitsPercent, 5, 5, 5, 5,
         "crop=620:460:10:10,scale=iw*50/100:ih*50/100,pad=iw+10:ih+10:5:5"},
        {0, 40, 0, 40, 320, 200, kUnitsPixels, 0, 20, 0, 20, "crop=640:400:0:40,scale=320:200,pad=iw:ih+40:0:20"},
        {64, 0, 64, 0, 0x00190000, 0x00190000, kUnitsPercent, 8, 0, 8, 0,
         "crop=512:480:64:0,scale=iw*25/100:ih*25/100,pad=iw+16:ih:8:0"},
        {0, 0, 0, 0, 0x00C80000, 0x00640000, kUnitsPercent, 0, 0, 0, 0, "scale=iw*2:ih"},
    };
    for (const Case& c : cases) {
        SizeSettings s = DefaultSizeSettings();
        // The list has to follow the order of the measurement constants: the four crops, scale
        // width and height, then the four mattes.
        s.values = {c.cropL, c.cropT, c.cropR, c.cropB, c.scaleW, c.scaleH, c.matteL, c.matteT, c.matteR, c.matteB};
        s.units[kScaleWidth] = s.units[kScaleHeight] = c.scaleUnits;
        const SizeResult r = ComputeSizes(s, 640, 480);
        // The generated source runs for 0.04 seconds, which is one frame at the filter's usual 25
        // a second. The csv form without section names prints just "width,height", so the whole
        // output can be compared.
        const ToolRun probed = RunCommand(std::string("ffprobe -v error -f lavfi -i \"testsrc2=size=640x480:d=0.04,") +
                                          c.filters + "\" -show_entries stream=width,height -of csv=p=0");
        EXPECT_EQ(probed.out, std::to_string(r.resultWidth) + "," + std::to_string(r.resultHeight) + "\n") << c.filters;
    }
}

}  // namespace

#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"

namespace {

// The matte preview's border, drawn in the dialog's port, carries the matte colour exactly.
TEST(StdSizeDialog, MatteBorderIsTheMatteColour) {
    Sized in;
    SizeSettings s = DefaultSizeSettings();
    // Crop 10 and half size give 310 x 230, and the matte of 5 on each side brings the result to
    // 320 x 240. In the preview a matte of 5 shrinks by 200/320 to about 3 pixels.
    for (int m : {kCropLeft, kCropTop, kCropRight, kCropBottom}) s.values[static_cast<size_t>(m)] = 10;
    s.values[kScaleWidth] = s.values[kScaleHeight] = 0x00320000;
    for (int m : {kMatteLeft, kMatteTop, kMatteRight, kMatteBottom}) s.values[static_cast<size_t>(m)] = 5;
    // The components have 16 bits and the port's pixels 8 for each, so the upper bytes 0xFF, 0x80
    // and 0x00 are expected below. The middle value would reveal a colour that was changed on its
    // way to the screen.
    s.matteColor = RGBColor{0xFFFF, 0x8080, 0};
    SCVideoSizeSettings record = Stored(s);
    std::vector<uint8_t> border, inside;
    RunSize(in, "popup 4 3\nupdate\nok\n", &record, nullptr, [&](DialogRef d, StdCSizeDialogState* st) {
        Rect item{};
        VYGetDialogItem(d, Abs(st, kMattePreview), nullptr, &item, nullptr);
        // Draws the item directly, so the pixels read next are there whether or not the script's
        // update has been handled yet.
        SizePreviewUserItem(d, Abs(st, kMattePreview));
        PixMapHandle pm = GetPortPixMap(GetDialogPort(d));
        const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
        const int rowBytes = GetPixRowBytes(pm);
        // 320 x 240 fitted into the 200 x 150 item: a border of 3 pixels.
        const uint8_t* b = base + (item.top + 1) * rowBytes + 4 * (item.left + 1);
        // A pixel has four bytes, and the first is not a colour, so red, green and blue are bytes
        // 1 to 3. The sample lies one row down and one pixel in, within the border.
        border.assign(b + 1, b + 4);
        // The middle of the 200 x 150 item, where the picture area is and not the matte.
        const uint8_t* c = base + (item.top + 75) * rowBytes + 4 * (item.left + 100);
        inside.assign(c + 1, c + 4);
    });
    EXPECT_EQ(border, (std::vector<uint8_t>{0xFF, 0x80, 0x00}));
    EXPECT_NE(inside, border);
}

// The scale and matte previews at full size (while dragging) show the source's own pixels from the crop's
// corner on: a 64 x 48 picture whose every pixel is distinct, cropped 10 at the left and 20 at the top.
TEST(StdSizeDialog, FullSizePreviewsShowTheCroppedSource) {
    constexpr int16_t kW = 64, kH = 48;
    const Rect frame{0, 0, kH, kW};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &frame, nullptr, nullptr, 0), kErrNone);
    PixMapHandle wpm = GetGWorldPixMap(world);
    LockPixels(wpm);
    auto* wbase = reinterpret_cast<uint8_t*>(GetPixBaseAddr(wpm));
    const int wrow = GetPixRowBytes(wpm);
    // The largest values are 4 * 63 = 252 and 5 * 47 = 235, so nothing wraps in a byte. The first
    // component alone gives the column and the second the row, so a preview that is off by one
    // pixel shows a wrong colour.
    auto colour = [](int x, int y) { return std::vector<uint8_t>{uint8_t(4 * x), uint8_t(5 * y), uint8_t(x ^ y)}; };
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::vector<uint8_t> c = colour(x, y);
            uint8_t* p = wbase + y * wrow + 4 * x;
            p[0] = 0xFF;
            std::memcpy(p + 1, c.data(), 3);
        }
    // The current port and device are kept, because the picture has to be recorded with the
    // offscreen world as the port.
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    const OpenCPicParams params{frame, 0, 0, -2, 0, 0};
    PicHandle picture = OpenCPicture(&params);
    ASSERT_NE(picture, nullptr);
    // Copying the world onto itself leaves its pixels as they are, but with a picture open the
    // copy is recorded, and so the pixels enter the picture.
    CopyBits(wpm, wpm, &frame, &frame, kSrcCopyMode, nullptr);
    ClosePicture();
    // The earlier port comes back before the world is disposed of, so that the current port is not
    // one that has gone.
    SetGWorld(port, device);
    DisposeGWorld(world);

    Sized in;
    SizeSettings s = DefaultSizeSettings();
    // The scale stays at 100 percent, so the shown image is 54 x 28 and its last pixel (53, 27) is
    // (63, 47) in the source.
    s.values[kCropLeft] = 10;
    s.values[kCropTop] = 20;
    // The mattes are not zero on purpose: the matte preview is expected to start with the same
    // source pixel as the scale preview, not shifted by 3 and 2.
    s.values[kMatteLeft] = 3;
    s.values[kMatteTop] = 2;
    // Each preview on its own panel: the scale panel is the first shown.
    struct Seen {
        int16_t item;
        const char* script;
        std::vector<std::vector<uint8_t>> at;  // (0, 0), (5, 7) and (53, 27) of the shown image
    } seen[] = {{kScalePreview, "update\nok\n", {}}, {kMattePreview, "popup 4 3\nupdate\nok\n", {}}};
    for (Seen& v : seen) {
        SCVideoSizeSettings record = Stored(s);
        RunSize(in, v.script, &record, picture, [&](DialogRef d, StdCSizeDialogState* st) {
            Rect item{}, bounds{};
            VYGetDialogItem(d, Abs(st, v.item), nullptr, &item, nullptr);
            GetPortBounds(GetDialogPort(d), &bounds);
            // The callback runs at several steps, but one sample is enough. An item of a panel
            // that is not shown lies outside the port, and reading there would leave the pixel
            // buffer.
            if (!v.at.empty() || item.right > bounds.right || item.bottom > bounds.bottom) return;  // hidden
            // The flag is raised just for this one drawing and lowered again, so the dialog goes
            // on as if nothing were being dragged.
            st->dragging = 1;
            SizePreviewUserItem(d, Abs(st, v.item));
            st->dragging = 0;
            PixMapHandle pm = GetPortPixMap(GetDialogPort(d));
            const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
            const int rowBytes = GetPixRowBytes(pm);
            for (auto [x, y] : {std::pair{0, 0}, std::pair{5, 7}, std::pair{53, 27}}) {
                const uint8_t* p = base + (item.top + y) * rowBytes + 4 * (item.left + x);
                v.at.emplace_back(p + 1, p + 4);
            }
        });
        // Exactly three samples: none would mean that the item was never visible, and the indexing
        // below needs them.
        ASSERT_EQ(v.at.size(), 3u) << v.item;
        EXPECT_EQ(v.at[0], colour(10, 20)) << v.item;
        EXPECT_EQ(v.at[1], colour(15, 27)) << v.item;
        EXPECT_EQ(v.at[2], colour(63, 47)) << v.item;  // the source's last pixel
    }
    // Freed after both runs, since each was given the same picture.
    KillPicture(picture);
}

}  // namespace

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

// `vistrel dialog size` as a program: a script choosing the custom preset, the crop panel and 10 pixels
// at the left, and OK prints the record; Cancel exits 1.
TEST(StdSizeDialogTool, ScriptPrintsTheRecord) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    // The process id keeps test runs going on at the same time from sharing a script file.
    const std::string script = "/tmp/vistrel_sizedialog_" + std::to_string(getpid());
    // The custom entry comes first because the defaults match a preset, whose fields are locked
    // against typing. Tab then applies the typed 10 before OK.
    std::ofstream(script) << "popup 3 10\npopup 4 1\ntype 10\nkey tab\nok\n";
    const ToolRun chosen = RunVistrel("dialog size --script " + ShellQuoted(script));
    EXPECT_EQ(chosen.status, 0) << chosen.out;
    EXPECT_NE(chosen.out.find("crop left: 10 pixels"), std::string::npos) << chosen.out;
    // Going to the custom entry keeps the sizes already there, so the scale is still the default
    // 100 percent.
    EXPECT_NE(chosen.out.find("scale width: 100.00 %"), std::string::npos) << chosen.out;
    // Without a script the dialog ends in Cancel.
    const ToolRun cancelled = RunVistrel("dialog size");
    EXPECT_EQ(cancelled.status, 1);
    std::remove(script.c_str());
}

}  // namespace
