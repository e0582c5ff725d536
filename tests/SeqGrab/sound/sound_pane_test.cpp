// The sound channel's pane of the settings dialog over hand-stepped virtual sound input drivers: the
// level meter's segments (against ffmpeg's astats on the same tone), the peak hold, the sliders and the
// hear menu, the settings summary and when it is sent, and the pane's saved settings.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

#include "SeqGrab/grabber/dialog/sg_dialog.h"
#include "SeqGrab/grabber/sg_internal.h"
#include "SeqGrab/sound/sg_sound_internal.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/interfaces/sgsound_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/sound/sound_input.h"
#include "host/threads/time.h"
#include "tests/support/requirements.h"
#include "tests/support/sg_fixture.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kTone = std::string(VISTREL_TEST_DATA) + "/SeqGrab/sound/meter_tone.wav";

class SoundPane : public SGFixture {
  protected:
    void TearDown() override {
        VYSetDialogScriptObserver(nullptr, nullptr);
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(script);
        if (dialog && installed) SGPanelRemove(sound, sound, dialog, 0);
        if (dialog) VYCloseDialog(dialog);
        if (sound) SGDisposeChannel(grabber, sound);
        SGFixture::TearDown();
        VYRemoveVirtualSoundInputs();
        VYSetManualTickCount(false, 0);
    }
    void NewSound(const std::string& text, int32_t usage = kSGUsagePreview) {
        ASSERT_EQ(VYAddVirtualSoundInput("classic:" + text + ",stepped=1", &driver), kErrNone);
        ASSERT_EQ(StatusOf(SGNewChannel(grabber, kSGSoundChannelSubType, &sound)), kErrNone);
        ASSERT_EQ(StatusOf(SGSetChannelUsage(sound, usage)), kErrNone);
    }
    SoundChannelRecord* Record() { return static_cast<SoundChannelRecord*>(GetComponentInstanceStorage(sound)); }
    // The pane alone in a dialog of its own items, installed at offset 0.
    void Install() {
        Handle items = nullptr;
        ASSERT_EQ(StatusOf(SGPanelGetDitl(sound, &items)), kErrNone);
        ASSERT_NE(items, nullptr);
        dialog = VYNewDialogFromItems(items);
        DisposeHandle(items);
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(StatusOf(SGPanelInstall(sound, sound, dialog, 0)), kErrNone);
        installed = true;
    }
    VYControlHandle Item(SInt16 n) {
        VYControlHandle c = nullptr;
        GetDialogItemAsControl(dialog, n, &c);
        return c;
    }
    VYStatus Event(uint16_t what) {
        EventRecord e{};
        e.what = what;
        e.message = reinterpret_cast<uintptr_t>(dialog);
        int16_t hit = 0;
        Boolean handled = true;
        const VYStatus err = StatusOf(SGPanelEvent(sound, sound, dialog, 0, &e, &hit, &handled));
        EXPECT_FALSE(handled);
        return err;
    }
    UInt32 DeviceGain() {
        UInt32 g = 0;
        SPBGetDeviceInfo(SGGetSoundInputDriver(sound), kVYSIInputGain, &g);
        return g;
    }
    // Lit segments of each meter row read back from the dialog's pixels (segment centres, green or red).
    std::vector<int> LitSegments(DialogRef d, SInt16 meterItem) {
        Rect box{};
        VYGetDialogItem(d, meterItem, nullptr, &box, nullptr);
        PixMapHandle pm = GetPortPixMap(GetDialogPort(d));
        Rect bounds{};
        GetPortBounds(GetDialogPort(d), &bounds);
        auto pixel = [&](int x, int y) {
            const auto* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + (y - bounds.top) * GetPixRowBytes(pm) +
                            (x - bounds.left) * 4;
            return std::array<uint8_t, 3>{p[1], p[2], p[3]};
        };
        const int slot = (box.right - box.left) / kSGSoundMeterSegments;
        const int height = box.bottom - box.top - 4, centre = (box.top + box.bottom) / 2;
        std::vector<int> rows;
        for (int y : {centre - 1 - height / 4, centre + 1 + height / 4}) {
            int lit = 0;
            for (int k = 0; k < kSGSoundMeterSegments; ++k) {
                const auto c = pixel(box.left + k * slot + (slot - 2) / 2, y);
                const bool green = c[0] == 0 && c[1] == 0xFF && c[2] == 0, red = c[0] == 0xFF && c[1] == 0 && c[2] == 0;
                EXPECT_TRUE(green || red || (c[0] == 0xFF && c[1] == 0xFF && c[2] == 0xFF)) << "segment " << k;
                EXPECT_FALSE(green && k >= 9) << "segment " << k;
                EXPECT_FALSE(red && k < 9) << "segment " << k;
                lit += green || red;
            }
            rows.push_back(lit);
        }
        return rows;
    }

    SInt16 driver = 0;
    SGChannel sound = nullptr;
    DialogRef dialog = nullptr;
    bool installed = false;
    VYDialogScript* script = nullptr;
};

// The segments for a level and the red zone's hold, tick by tick.
TEST(SoundMeter, SegmentsAndPeakHold) {
    struct Case {
        int16_t level;
        UInt32 now;
        int lit;
        UInt32 peakAfter;
    };
    UInt32 peak = 0;
    const Case cases[] = {
        // Under the red zone the time is cleared; from 9 segments on it holds the first tick there.
        {0, 100, 0, 0},      {208, 100, 8, 0},    {255, 100, 11, 100}, {255, 103, 11, 100},
        {255, 104, 12, 100}, {255, 109, 12, 100}, {255, 110, 13, 100}, {209, 111, 11, 100},
        {208, 112, 8, 0},    {254, 113, 10, 113},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SGSoundMeterLit(c.level, &peak, c.now), c.lit) << c.level << " at " << c.now;
        EXPECT_EQ(peak, c.peakAfter) << c.level << " at " << c.now;
    }
}

// A stereo tone at 0.9 and 0.3 of full scale through the dialog: each row lights what ffmpeg's peak
// level of its channel gives (level = peak x 255, segments = level x 11 / 255), red from the tenth.
TEST_F(SoundPane, MeterRowsMatchFfmpegPeaks) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const ToolRun stats = RunCommand("ffmpeg -hide_banner -nostats -i " + ShellQuoted(kTone) +
                                     " -af astats=measure_overall=none:measure_perchannel=Peak_level -f null - 2>&1");
    std::vector<int> expected;
    for (size_t at = stats.out.find("Peak level dB: "); at != std::string::npos;
         at = stats.out.find("Peak level dB: ", at + 1)) {
        const double db = std::strtod(stats.out.c_str() + at + 15, nullptr);
        const long level = std::lround(std::pow(10.0, db / 20.0) * 255.0);
        expected.push_back(static_cast<int>(level * 11 / 255));
    }
    ASSERT_EQ(expected.size(), 2u) << stats.out;
    NewSound("file:" + kTone + ",buffer=1102");
    VYSetManualTickCount(true, 100);
    std::string error;
    ASSERT_EQ(VYParseDialogScript("ticks 1\nticks 1\nticks 1\nok\n", &script, &error), kErrNone) << error;
    VYSetDialogScript(script);
    struct Seen {
        std::function<void(DialogRef, size_t)> each;
    } seen;
    std::vector<std::vector<int>> rows;
    seen.each = [&](DialogRef d, size_t step) {
        SGGlobals* g = static_cast<SGGlobals*>(GetComponentInstanceStorage(grabber));
        if (step > 1 && step < 4) rows.push_back(LitSegments(d, static_cast<SInt16>(g->dialogFields->channelItemOffset + 6)));
        VYSoundInputStep(driver, 1102);
    };
    VYSetDialogScriptObserver([](DialogRef d, size_t step, void* refCon) { static_cast<Seen*>(refCon)->each(d, step); },
                              &seen);
    ASSERT_EQ(StatusOf(SGSettingsDialog(grabber, sound, 0, nullptr, 0, nullptr, 0)), kErrNone);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& r : rows) EXPECT_EQ(r, expected);
    EXPECT_EQ(expected, (std::vector<int>{9, 3}));
}

// One row for a mono driver, and for a stereo one without 'lmac' (its 'lmet' level, the louder
// channel's); two for a stereo one.
TEST_F(SoundPane, MeterRowsFollowTheDriver) {
    struct Case {
        const char* driver;
        int16_t rows;
        int lit[2];
    };
    const Case cases[] = {
        {"tone:440@22050/1", 1, {5, 0}},  // the tone's 0.5: level 128
        {"file:" VISTREL_TEST_DATA "/SeqGrab/sound/meter_tone.wav,buffer=1102", 2, {9, 3}},
        {"file:" VISTREL_TEST_DATA "/SeqGrab/sound/meter_tone.wav,buffer=1102,lmac=0", 1, {9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        NewSound(c.driver);
        Install();
        ASSERT_EQ(VYSoundInputStep(driver, 1102), kErrNone);
        Event(kUpdateEvt);
        EXPECT_EQ(Record()->meterChannels, c.rows);
        EXPECT_EQ(Record()->meterLit[0], c.lit[0]);
        EXPECT_EQ(Record()->meterLit[1], c.lit[1]);
        SGPanelRemove(sound, sound, dialog, 0);
        installed = false;
        VYCloseDialog(dialog);
        dialog = nullptr;
        SGDisposeChannel(grabber, sound);
        sound = nullptr;
        VYRemoveVirtualSoundInputs();
    }
}

TEST_F(SoundPane, SlidersAndHearMenu) {
    NewSound("tone:440@22050/2", kSGUsagePreview);
    UInt32 threeQuarters = 49152;
    ASSERT_EQ(SPBSetDeviceInfo(SGGetSoundInputDriver(sound), kVYSIInputGain, &threeQuarters), kErrNone);
    Install();
    VYControlHandle hear = Item(3), volume = Item(4), gain = Item(8);
    ASSERT_TRUE(hear && volume && gain);
    // Usage 2: "While previewing", the volume enabled; the device's 0.75 shows 75.
    EXPECT_EQ(GetControlValue(hear), 3);
    EXPECT_TRUE(IsControlActive(volume));
    EXPECT_EQ(GetControlValue(gain), 75);
    EXPECT_EQ(GetControlMinimum(gain), 50);
    EXPECT_EQ(GetControlMaximum(gain), 150);
    ASSERT_NE(GetControlAction(gain), nullptr);
    struct Case {
        SInt16 value;
        UInt32 sent;
    };
    for (const Case& c : {Case{150, 98631}, Case{100, 65863}, Case{50, 33095}}) {
        SetControlValue(gain, c.value);
        GetControlAction(gain)(gain, kControlIndicatorPart);
        EXPECT_EQ(DeviceGain(), c.sent) << c.value;
    }
    SetControlValue(volume, 0x80);
    GetControlAction(volume)(volume, kControlIndicatorPart);
    int16_t v = 0;
    SGGetChannelVolume(sound, &v);
    EXPECT_EQ(v, 0x80);
    // "Never" clears the preview and play values and dims the volume; "Always" sets both.
    SetControlValue(hear, 1);
    SGPanelItem(sound, sound, dialog, 0, 3);
    int32_t usage = -1;
    SGGetChannelUsage(sound, &usage);
    EXPECT_EQ(usage & 6, 0);
    EXPECT_FALSE(IsControlActive(volume));
    SetControlValue(hear, 2);
    SGPanelItem(sound, sound, dialog, 0, 3);
    SGGetChannelUsage(sound, &usage);
    EXPECT_EQ(usage & 6, 6);
    EXPECT_TRUE(IsControlActive(volume));
    EXPECT_EQ(StatusOf(SGPanelRemove(sound, sound, dialog, 0)), kErrNone);
    installed = false;
}

// Update events send the summary each time; null events only when it changed (or none was sent).
TEST_F(SoundPane, SummarySentOnUpdateOrChange) {
    NewSound("tone:440@22050/2,compress=0");
    Install();
    SGDialogFields* d = SGDialog(static_cast<SGGlobals*>(GetComponentInstanceStorage(grabber)));
    ASSERT_NE(d, nullptr);
    auto sent = [&] {
        const bool was = d->summary != nullptr;
        DisposeHandle(d->summary);
        d->summary = nullptr;
        return was;
    };
    sent();
    Event(kUpdateEvt);
    EXPECT_TRUE(sent());
    Event(kUpdateEvt);
    EXPECT_TRUE(sent());
    Event(kNullEvent);
    EXPECT_FALSE(sent());
    EXPECT_EQ(StatusOf(SGSetSoundInputParameters(sound, 8, 0, 0)), kErrNone);
    Event(kNullEvent);
    EXPECT_TRUE(sent());
    Event(kNullEvent);
    EXPECT_FALSE(sent());
    // A key event is no business of the pane's.
    Event(kKeyDown);
    EXPECT_FALSE(sent());
}

TEST_F(SoundPane, SummaryEntries) {
    NewSound("tone:440@22050/2,compress=0");
    ASSERT_EQ(StatusOf(SGSetSoundInputRate(sound, static_cast<Fixed>(22050u << 16))), kErrNone);
    Handle text = nullptr;
    ASSERT_EQ(SGSGetSettingsAsText(Record(), &text), kErrNone);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(*text, static_cast<size_t>(GetHandleSize(text))),
              "Input: 22050.000 Hz 16-bit Stereo Uncompressed\rStored as: 22050.000 Hz 16-bit Stereo "
              "Uncompressed\r");
    DisposeHandle(text);
    // Compressed in software: the eleventh entry names the stored sample size.
    ASSERT_EQ(StatusOf(SGSetSoundInputParameters(sound, 0, 0, FourCC("ima4"))), kErrNone);
    ASSERT_TRUE(Record()->softwareCompression);
    ASSERT_EQ(SGSGetSettingsAsText(Record(), &text), kErrNone);
    const std::string s(*text, static_cast<size_t>(GetHandleSize(text)));
    EXPECT_EQ(s.substr(0, 47), "Input: 22050.000 Hz 16-bit Stereo Uncompressed\r");
    EXPECT_EQ(s.find("Stored as: 22050.000 Hz 16-bit Stereo "), 47u) << s;
    EXPECT_EQ(s.find("Uncompressed", 47), std::string::npos) << s;
    EXPECT_EQ(s.substr(s.size() - 33), "\r(16-bit, converted in software) ") << s;
    DisposeHandle(text);
}

TEST_F(SoundPane, SettingsRoundTripAndFlagOne) {
    NewSound("tone:440@22050/1,name=Desk");
    UInt32 gain = 0x18000;
    ASSERT_EQ(SPBSetDeviceInfo(SGGetSoundInputDriver(sound), kVYSIInputGain, &gain), kErrNone);
    SGSetChannelVolume(sound, 0x40);
    UserData ud = nullptr;
    ASSERT_EQ(StatusOf(SGPanelGetSettings(sound, sound, &ud, 0)), kErrNone);
    ASSERT_NE(ud, nullptr);
    Handle h = NewHandle(0);
    ASSERT_EQ(GetUserData(ud, h, FourCC("name"), 1), kErrNone);
    ASSERT_EQ(GetHandleSize(h), 64);
    EXPECT_EQ(std::string(*h + 1, static_cast<size_t>(**h)), "Desk");
    ASSERT_EQ(GetUserData(ud, h, FourCC("gain"), 1), kErrNone);
    EXPECT_EQ(LoadBE32(*h), 0x18000u);
    ASSERT_EQ(GetUserData(ud, h, FourCC("volu"), 1), kErrNone);
    EXPECT_EQ(LoadBE16(*h), 0x40);
    DisposeHandle(h);
    gain = 0x10000;
    SPBSetDeviceInfo(SGGetSoundInputDriver(sound), kVYSIInputGain, &gain);
    SGSetChannelVolume(sound, 0x100);
    // Flags 1 (the dialog confirmed) changes nothing; 0 puts everything back.
    EXPECT_EQ(StatusOf(SGPanelSetSettings(sound, sound, ud, 1)), kErrNone);
    EXPECT_EQ(DeviceGain(), 0x10000u);
    EXPECT_EQ(StatusOf(SGPanelSetSettings(sound, sound, ud, 0)), kErrNone);
    EXPECT_EQ(DeviceGain(), 0x18000u);
    int16_t v = 0;
    SGGetChannelVolume(sound, &v);
    EXPECT_EQ(v, 0x40);
    DisposeUserData(ud);
    // Without 'name' the settings are refused.
    ASSERT_EQ(NewUserData(&ud), kErrNone);
    EXPECT_EQ(StatusOf(SGPanelSetSettings(sound, sound, ud, 0)), kErrUserDataItemNotFound);
    DisposeUserData(ud);
}


// `vistrel record --sound --meter`: once a second the segments a 2.5 s tone at 0.9 and 0.3 lights, the
// right channel at ffmpeg's peak, the left first at its peak, then held in the red zone two more.
TEST_F(SoundPane, RecordToolPrintsTheMeter) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string wav = dir.Join("tone.wav");
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i 'aevalsrc=0.9*sin(2*PI*440*t)|0.3*sin(2*PI*440*t):s=22050:d=2.5' "
                         "-c:a pcm_s16le " + ShellQuoted(wav)).status, 0);
    const ToolRun run = RunVistrel("record " + ShellQuoted(dir.Join("m.mov")) +
                                   " --duration 2 --sound Meter --meter --hand-stepped --virtual-sound-input " +
                                   ShellQuoted("classic:file:" + wav + ",name=Meter,stepped=1"));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("meter 1s: 9 3\nmeter 2s: 11 3\n"), std::string::npos) << run.out;
}

}  // namespace
