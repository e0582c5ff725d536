// The sound sample settings panel on sound channels over virtual sound input drivers: the rate menu
// from ranges, lists and additional rates (labels against python3's formatting of the same rates), the
// size and channel buttons with their fall-backs, and the saved settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SeqGrab/panels/sound/sg_sound_panels.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/interfaces/sgsound_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/sound/sound_input.h"
#include "tests/support/requirements.h"
#include "tests/support/sg_fixture.h"
#include "tests/support/tool_run.h"

namespace {

// A rate as unsigned 16.16 fixed point, rounded to the nearest step: 22050 gives 0x56220000.
// Unsigned matters from 32768 Hz up: 44100 gives 0xAC440000, which would be negative as a Fixed.
// The tests cast to Fixed for the calls and back to UInt32 to compare.
constexpr UInt32 Hz(double rate) { return static_cast<UInt32>(rate * 65536.0 + 0.5); }

// Removes the leading blanks that pad the narrower labels, so labels can be compared by their
// text. A string of blanks alone gives an empty one.
std::string Trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

class SamplePanel : public SGFixture {
  protected:
    void TearDown() override {
        Reset();
        SGFixture::TearDown();
    }
    // Also called between the rounds of a loop, so it clears the three fields: a later call, such
    // as the one in TearDown, then finds nothing to close twice. The virtual inputs go after the
    // channel that uses them.
    void Reset() {
        if (panel) {
            if (dialog) SGPanelRemove(panel, sound, dialog, 0);
            CloseComponent(panel);
        }
        if (dialog) VYCloseDialog(dialog);
        if (sound) SGDisposeChannel(grabber, sound);
        panel = nullptr;
        dialog = nullptr;
        sound = nullptr;
        VYRemoveVirtualSoundInputs();
    }
    void Open(const std::string& driverText) {
        ASSERT_EQ(VYAddVirtualSoundInput("classic:" + driverText + ",stepped=1"), kErrNone);
        ASSERT_EQ(StatusOf(SGNewChannel(grabber, FourCC("soun"), &sound)), kErrNone);
        ComponentDescription looking{kSeqGrabPanelType, FourCC("soun"), FourCC("ssmp"), 0, 0};
        Component c = FindNextComponent(nullptr, &looking);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(OpenAComponent(c, &panel), kErrNone);
    }
    void Install() {
        Handle items = nullptr;
        ASSERT_EQ(StatusOf(SGPanelGetDitl(panel, &items)), kErrNone);
        dialog = VYNewDialogFromItems(items);
        DisposeHandle(items);
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(StatusOf(SGPanelInstall(panel, sound, dialog, 0)), kErrNone);
    }
    VYControlHandle Item(SInt16 n) {
        VYControlHandle c = nullptr;
        GetDialogItemAsControl(dialog, n, &c);
        return c;
    }
    // Item 4 is the rate popup. Labels come back with their padding, in menu order, so Labels()[0]
    // is menu item 1.
    std::vector<std::string> Labels() {
        std::vector<std::string> out;
        VYMenuHandle menu = GetControlPopupMenuHandle(Item(4));
        for (SInt16 k = 1; menu && k <= CountMenuItems(menu); ++k) {
            Str255 t{};
            GetMenuItemText(menu, k, t);
            out.push_back(std::string(reinterpret_cast<const char*>(t + 1), t[0]));
        }
        return out;
    }
    // The labels python3 gives the rates (three decimals, rounded), with the unit.
    static std::vector<std::string> PythonLabels(const std::vector<UInt32>& rates) {
        // The rates go to python3 as whole 16.16 numbers and are divided there, so no rounding on
        // this side can affect the expected text.
        std::string list;
        for (UInt32 r : rates) list += std::to_string(r) + ",";
        // The \n is a real line break inside the shell's single quotes. Python needs it, as a for
        // statement can't follow the import on the same line.
        const ToolRun run = RunCommand("python3 -c 'import sys\nfor r in [" + list +
                                       "]: print(\"%.3f Hz\" % (r / 65536.0))'");
        std::vector<std::string> out;
        size_t at = 0;
        // Takes the output line by line up to each line break. If python3 printed nothing the list
        // is empty, and the comparison with the panel's labels fails.
        for (size_t nl; (nl = run.out.find('\n', at)) != std::string::npos; at = nl + 1)
            out.push_back(run.out.substr(at, nl - at));
        return out;
    }

    SGChannel sound = nullptr;
    ComponentInstance panel = nullptr;
    DialogRef dialog = nullptr;
};

TEST_F(SamplePanel, RangeOffersTheStandardRatesWithin) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    Open("tone:440@22050/2,rates=8000-48000");
    // Set before Install, so that the menu is built with 22050 as the current rate.
    ASSERT_EQ(StatusOf(SGSetSoundInputRate(sound, static_cast<Fixed>(Hz(22050)))), kErrNone);
    Install();
    std::vector<std::string> shown;
    for (const std::string& l : Labels()) shown.push_back(Trimmed(l));
    // The two hexadecimal rates are 11127.273 and 22254.545 Hz, fractional rates that Hz with a
    // whole number could not give. The range reaches 48000, yet the highest rate offered is 44100.
    EXPECT_EQ(shown, PythonLabels({Hz(8000), Hz(11025), 0x2B7745D1u, Hz(22050), 0x56EE8BA3u, Hz(44100)}));
    // 22050 is the fourth of the six rates.
    EXPECT_EQ(GetControlValue(Item(4)), 4);
    // Narrower labels are padded with leading blanks.
    EXPECT_EQ(Labels()[0].front(), ' ');
    // Choosing the top item sets 8000.
    SetControlValue(Item(4), 1);
    SGPanelItem(panel, sound, dialog, 0, 4);
    EXPECT_EQ(static_cast<UInt32>(SGGetSoundInputRate(sound)), Hz(8000));
    EXPECT_EQ(GetControlValue(Item(4)), 1);
}

TEST_F(SamplePanel, ListsCutSortedAndExtended) {
    // What the driver offers, the rates added through the channel, and the labels expected in menu
    // order.
    struct Case {
        std::string rates;
        std::vector<double> additional;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        // The five classic rates are listed as their first three.
        {"5", {}, {"32000.000 Hz", "44100.000 Hz", "48000.000 Hz"}},
        // An additional rate of a listed integer part is left out; another is sorted in.
        {"44100|22050", {44100.5, 32000}, {"22050.000 Hz", "32000.000 Hz", "44100.000 Hz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rates);
        // Closes the panel, dialog, channel and driver of the round before, so that this round's
        // driver is the one the new channel gets.
        Reset();
        Open("tone:440@44100/2,rates=" + c.rates);
        if (!c.additional.empty()) {
            Handle extra = NewHandle(static_cast<Size>(c.additional.size() * 4));
            for (size_t i = 0; i < c.additional.size(); ++i) {
                const UInt32 v = Hz(c.additional[i]);
                // The handle holds 32-bit rates one after another in the machine's own byte order;
                // copying bytes avoids a write through a cast pointer.
                std::memcpy(*extra + i * 4, &v, 4);
            }
            // Has to come before Install, which builds the menu from the driver's rates and these
            // together. For the second case 44100.5 drops out because 44100 is there, and 32000
            // goes between the two listed rates.
            ASSERT_EQ(StatusOf(SGSetAdditionalSoundRates(sound, extra)), kErrNone);
            DisposeHandle(extra);
        }
        Install();
        std::vector<std::string> shown;
        for (const std::string& l : Labels()) shown.push_back(Trimmed(l));
        EXPECT_EQ(shown, c.shown);
    }
}

// A current rate 0.5 % or more from every standard one gives one past the last item.
TEST(SampleRateMenu, NoRateNearTheCurrentOne) {
    std::vector<UInt32> rates;
    SGSampleRateMenu m;
    // The menu data just points at the vector, which the test owns and which must last through the
    // builds below.
    m.rates = &rates;
    VYMenuHandle menu = NewMenu(1, nullptr);
    SGSampleRateOffer offer;
    offer.range = true;
    offer.low = Hz(8000);
    offer.high = Hz(48000);
    SInt16 value = 0;
    SGSampleBuildRateMenu(&m, menu, offer, Hz(30000), &value);
    EXPECT_EQ(CountMenuItems(menu), 6);
    // The nearest standard rates to 30000 are 22254.55 and 44100, both far outside 0.5 %, so the
    // value is 6 + 1 and selects no item.
    EXPECT_EQ(value, 7);
    // This is 22138.2 Hz, 0.4 % above 22050 and about 0.52 % below 22254.55, so 22050 alone is
    // near enough and its position, 4, is the answer.
    SGSampleBuildRateMenu(&m, menu, offer, Hz(22050 * 1.004), &value);
    EXPECT_EQ(value, 4);
    // The last standard rate within 0.5 %: 22254.54 is 0.93 % from 22050, so 22050 wins at 22100.
    SGSampleBuildRateMenu(&m, menu, offer, Hz(22100), &value);
    EXPECT_EQ(value, 4);
    DisposeMenu(menu);
}

TEST_F(SamplePanel, ButtonsAndTheirFallBacks) {
    Open("tone:440@22050/1");
    Install();
    // The buttons show the channel's resulting state (a mono driver's sound is made stereo in software).
    SGPanelItem(panel, sound, dialog, 0, 8);
    int16_t size = 0, channels = 0;
    OSType type = 0;
    SGGetSoundInputParameters(sound, &size, &channels, &type);
    EXPECT_EQ(channels, 2);
    // Items 7 and 8 are mono and stereo, 5 and 6 are 8 and 16 bits. Within a pair, choosing one
    // must also clear the other.
    EXPECT_EQ(GetControlValue(Item(7)), 0);
    EXPECT_EQ(GetControlValue(Item(8)), 1);
    SGPanelItem(panel, sound, dialog, 0, 7);
    EXPECT_EQ(GetControlValue(Item(7)), 1);
    EXPECT_EQ(GetControlValue(Item(8)), 0);
    SGPanelItem(panel, sound, dialog, 0, 5);
    SGGetSoundInputParameters(sound, &size, &channels, &type);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(GetControlValue(Item(5)), 1);
    EXPECT_TRUE(IsControlActive(Item(5)) && IsControlActive(Item(6)));
    // IMA 4:1 takes 16-bit samples only: its 8-bit information is 2 bytes a sample.
    SGPanelItem(panel, sound, dialog, 0, 6);
    // Sixteen bits were chosen just before, the size this compressor takes. The type is set on the
    // channel directly, without the panel being told.
    ASSERT_EQ(StatusOf(SGSetSoundInputParameters(sound, 0, 0, FourCC("ima4"))), kErrNone);
    // The click gives the panel its occasion to look at the channel again; the size buttons are
    // checked after it, though the item hit was a channel button.
    SGPanelItem(panel, sound, dialog, 0, 7);
    EXPECT_FALSE(IsControlActive(Item(5)));
    EXPECT_TRUE(IsControlActive(Item(6)));
    EXPECT_EQ(GetControlValue(Item(6)), 1);
}

TEST_F(SamplePanel, SettingsAndCanRun) {
    Open("tone:440@22050/2,rates=11025|22050");
    EXPECT_EQ(StatusOf(SGPanelCanRun(panel, sound)), kErrNone);
    UserData ud = nullptr;
    ASSERT_EQ(StatusOf(SGSetSoundInputRate(sound, static_cast<Fixed>(Hz(11025)))), kErrNone);
    // The zero type leaves the compression as it is; size and channels are set.
    ASSERT_EQ(StatusOf(SGSetSoundInputParameters(sound, 8, 2, 0)), kErrNone);
    ASSERT_EQ(StatusOf(SGPanelGetSettings(panel, sound, &ud, 0)), kErrNone);
    ASSERT_NE(ud, nullptr);
    ASSERT_EQ(StatusOf(SGSetSoundInputRate(sound, static_cast<Fixed>(Hz(22050)))), kErrNone);
    // Rate, size and channels now all differ from the saved 11025, 8 and 2, so each one found
    // again below must have come from the settings.
    ASSERT_EQ(StatusOf(SGSetSoundInputParameters(sound, 16, 1, 0)), kErrNone);
    EXPECT_EQ(StatusOf(SGPanelSetSettings(panel, sound, ud, 0)), kErrNone);
    int16_t size = 0, channels = 0;
    OSType type = 0;
    SGGetSoundInputParameters(sound, &size, &channels, &type);
    EXPECT_EQ(static_cast<UInt32>(SGGetSoundInputRate(sound)), Hz(11025));
    EXPECT_EQ(size, 8);
    EXPECT_EQ(channels, 2);
    // A short item fails and the walk goes on: the first error is the answer.
    Handle bad = NewHandleClear(3);
    RemoveUserData(ud, FourCC("srat"), 1);
    // Three bytes stand in for the rate, which takes four as a Fixed; the other saved items stay
    // as they were.
    AddUserData(ud, bad, FourCC("srat"));
    DisposeHandle(bad);
    // Puts size and channels back to 16 and 1. That they read 8 and 2 after the failed call shows
    // that the items besides the bad one were still applied.
    ASSERT_EQ(StatusOf(SGSetSoundInputParameters(sound, 16, 1, 0)), kErrNone);
    EXPECT_EQ(StatusOf(SGPanelSetSettings(panel, sound, ud, 0)), kErrParam);
    SGGetSoundInputParameters(sound, &size, &channels, &type);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(channels, 2);
    DisposeUserData(ud);
    // Item lists at the two sizes; other sizes are not answered.
    for (SInt16 h : {-1, -2, 300}) {
        Point p{h, h};
        Handle list = nullptr;
        const VYStatus err = StatusOf(SGPanelGetDITLForSize(panel, &list, &p));
        // The list must be null exactly when the size is refused, so a caller can go by either the
        // status or the handle.
        EXPECT_EQ(err, h == 300 ? kErrBadComponentSelector : kErrNone) << h;
        EXPECT_EQ(list != nullptr, h != 300) << h;
        DisposeHandle(list);
    }
}

}  // namespace
