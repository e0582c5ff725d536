// The text channel's pane (the live preview and its saved geometry) and the text settings panel (the
// colour swatches through the colour picker, the font and size pop-ups, the line-break box), each
// installed in a dialog of its own items.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "SeqGrab/text/sg_text.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/interfaces/sgtext_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"
#include "tests/support/sg_fixture.h"

namespace {

// The Str255 holds its length in byte 0 and the characters from byte 1. It starts zeroed, so a
// menu item that yields no text gives an empty string.
std::string Text(VYMenuHandle menu, SInt16 item) {
    Str255 t{};
    GetMenuItemText(menu, item, t);
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

// Gives each test its own text channel and settings panel. The dialog comes from Install, which
// overwrites the pointer, so a test that installs twice has to remove the panel and close the old
// dialog in between.
class TextPanels : public SGFixture {
  protected:
    void SetUp() override {
        SGFixture::SetUp();
        ASSERT_EQ(StatusOf(SGNewChannel(grabber, kSGTextChannelSubType, &text)), kErrNone);
        ComponentDescription looking{kSeqGrabPanelType, kSGTextChannelSubType, FourCC("ttxt"), 0, 0};
        Component c = FindNextComponent(nullptr, &looking);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(OpenAComponent(c, &panel), kErrNone);
    }
    // The panel is removed while its dialog and channel still exist, and the channel goes after
    // both. The picker's scripted answer and call log live outside the fixture, so they are reset
    // here or the next test would inherit them.
    void TearDown() override {
        if (installed) SGPanelRemove(panel, text, dialog, 0);
        CloseComponent(panel);
        if (dialog) VYCloseDialog(dialog);
        if (text) SGDisposeChannel(grabber, text);
        VYSetColorPickerChoice(false, RGBColor{});
        VYClearColorPickerCalls();
        SGFixture::TearDown();
    }
    // `who` (the panel or the channel) alone in a dialog of its item list, installed at offset 0.
    void Install(ComponentInstance who) {
        Handle items = nullptr;
        ASSERT_EQ(StatusOf(SGPanelGetDitl(who, &items)), kErrNone);
        ASSERT_NE(items, nullptr);
        dialog = VYNewDialogFromItems(items);
        // The item list belongs to the caller and is released as soon as the dialog has been built
        // from it.
        DisposeHandle(items);
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(StatusOf(SGPanelInstall(who, text, dialog, 0)), kErrNone);
        // True for the settings panel alone: a test that installs the channel's own pane must
        // remove it itself, as TearDown will not.
        installed = who == panel;
    }
    VYControlHandle Item(SInt16 n) {
        VYControlHandle c = nullptr;
        GetDialogItemAsControl(dialog, n, &c);
        return c;
    }
    // Menu items count from 1 and the vector from 0, so item k lands at index k - 1. A control
    // without a menu gives an empty vector.
    std::vector<std::string> Items(SInt16 n) {
        std::vector<std::string> out;
        VYMenuHandle m = GetControlPopupMenuHandle(Item(n));
        for (SInt16 k = 1; m && k <= CountMenuItems(m); ++k) out.push_back(Text(m, k));
        return out;
    }
    VYStatus Event(ComponentInstance who, uint16_t what) {
        EventRecord e{};
        e.what = what;
        e.message = reinterpret_cast<uintptr_t>(dialog);
        int16_t hit = 0;
        // Starts as true so that the check below passes just when the callee itself writes false.
        Boolean handled = true;
        const VYStatus err = StatusOf(SGPanelEvent(who, text, dialog, 0, &e, &hit, &handled));
        EXPECT_FALSE(handled);
        return err;
    }

    SGChannel text = nullptr;
    ComponentInstance panel = nullptr;
    DialogRef dialog = nullptr;
    bool installed = false;
};

TEST_F(TextPanels, SizeMissingFromTheMenuGoesBelowASeparator) {
    ASSERT_EQ(StatusOf(SGSetFontSize(text, 13)), kErrNone);
    Install(panel);
    const std::vector<std::string> sizes = Items(8);
    // The least that fits the layout: one listed size, the separator and the added 13.
    ASSERT_GE(sizes.size(), 3u);
    // Menu positions are 1-based, so size() - 1 is the last item but one: with 10 entries the
    // separator is item 9 and "13" is item 10.
    EXPECT_TRUE(VYIsMenuItemSeparator(GetControlPopupMenuHandle(Item(8)), static_cast<SInt16>(sizes.size() - 1)));
    EXPECT_EQ(sizes.back(), "13");
    // The control shows the first item, not the added one at the end.
    EXPECT_EQ(GetControlValue(Item(8)), 1);
    EXPECT_EQ(GetControlMaximum(Item(8)), static_cast<SInt16>(sizes.size()));
    // A listed size is chosen in place.
    SGPanelRemove(panel, text, dialog, 0);
    VYCloseDialog(dialog);
    // Cleared so that TearDown does not close the same dialog again if the next Install stops
    // before making a new one.
    dialog = nullptr;
    ASSERT_EQ(StatusOf(SGSetFontSize(text, 18)), kErrNone);
    Install(panel);
    EXPECT_EQ(Items(8)[static_cast<size_t>(GetControlValue(Item(8))) - 1], "18");
    // No separator may be left at any position, so the extra entry of the first install does not
    // carry over to the second.
    for (SInt16 k = 1; k <= CountMenuItems(GetControlPopupMenuHandle(Item(8))); ++k)
        EXPECT_FALSE(VYIsMenuItemSeparator(GetControlPopupMenuHandle(Item(8)), k)) << k;
    // Choosing 24 sends it to the channel.
    const std::vector<std::string> listed = Items(8);
    // Turns the 0-based find result into a menu position: "24" at index 5 would be item 6. This
    // sets just the control; the SGPanelItem call is what makes the panel read it and pass the
    // size on.
    SetControlValue(Item(8), static_cast<SInt16>(std::find(listed.begin(), listed.end(), "24") - listed.begin() + 1));
    SGPanelItem(panel, text, dialog, 0, 8);
    // Starts empty; the channel sizes it when it fills in the description, whose big-endian size
    // field is read at offset 50.
    Handle d = NewHandle(0);
    ASSERT_EQ(StatusOf(SGGetChannelSampleDescription(text, d)), kErrNone);
    EXPECT_EQ(LoadBE16(*d + 50), 24);
    DisposeHandle(d);
}

TEST_F(TextPanels, FontPopupFollowsTheNameOrTheHostsName) {
    // An empty name: the host's name of the font number ("System" for 0, no family of the list).
    static constexpr uint8_t kEmpty[] = {0};
    ASSERT_EQ(StatusOf(SGSetFontName(text, kEmpty)), kErrNone);
    Install(panel);
    const std::vector<std::string> fonts = Items(7);
    ASSERT_GE(fonts.size(), 2u);
    // Compared as plain bytes, so capitals sort before small letters.
    EXPECT_TRUE(std::is_sorted(fonts.begin(), fonts.end()));
    EXPECT_EQ(GetControlMaximum(Item(7)), static_cast<SInt16>(fonts.size()));
    // With no family to match, the pop-up rests on its first item.
    EXPECT_EQ(GetControlValue(Item(7)), 1);
    SGPanelRemove(panel, text, dialog, 0);
    VYCloseDialog(dialog);
    dialog = nullptr;
    // A listed family, named in another case, is chosen.
    std::string upper = fonts[1];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Str255 name{};
    name[0] = static_cast<uint8_t>(upper.size());
    std::memcpy(name + 1, upper.data(), upper.size());
    ASSERT_EQ(StatusOf(SGSetFontName(text, name)), kErrNone);
    Install(panel);
    // Index 1 is item 2. It also differs from the fallback of 1 seen above, so a failed match
    // could not pass here.
    EXPECT_EQ(GetControlValue(Item(7)), 2);
    // Choosing another family names it to the channel.
    SetControlValue(Item(7), 1);
    SGPanelItem(panel, text, dialog, 0, 7);
    Handle d = NewHandle(0);
    ASSERT_EQ(StatusOf(SGGetChannelSampleDescription(text, d)), kErrNone);
    // The font name is stored with its length at 58 and its characters from 59. The length goes
    // through uint8_t because a plain char may be signed, and a value above 127 would turn into a
    // huge size_t.
    EXPECT_EQ(std::string(*d + 59, static_cast<size_t>(static_cast<uint8_t>((*d)[58]))), fonts[0]);
    SInt16 number = -1;
    Str255 first{};
    first[0] = static_cast<uint8_t>(fonts[0].size());
    std::memcpy(first + 1, fonts[0].data(), fonts[0].size());
    // The channel must store the number along with the name, so the host's own lookup of the same
    // family supplies the value expected at offset 46.
    GetFNum(first, &number);
    EXPECT_EQ(static_cast<SInt16>(LoadBE16(*d + 46)), number);
    DisposeHandle(d);
}

// The test never sets the box itself: each item hit has to flip both the control and the channel's
// value, starting from off.
TEST_F(TextPanels, ReturnToSpaceToggles) {
    Install(panel);
    int16_t value = -1;
    for (int16_t expected : {1, 0, 1}) {
        SGPanelItem(panel, text, dialog, 0, 9);
        EXPECT_EQ(GetControlValue(Item(9)), expected);
        SGGetTextReturnToSpaceValue(text, &value);
        // Just the low byte counts, so a value such as 0xFF01 still compares as 1.
        EXPECT_EQ(value & 0xFF, expected);
    }
}

TEST_F(TextPanels, SwatchesThroughThePicker) {
    Install(panel);
    const RGBColor red{0xFFFF, 0, 0};
    VYClearColorPickerCalls();
    // Scripts the picker to accept with red, so no dialog waits for a user.
    VYSetColorPickerChoice(true, red);
    SGPanelItem(panel, text, dialog, 0, 6);
    Handle d = NewHandle(0);
    ASSERT_EQ(StatusOf(SGGetChannelSampleDescription(text, d)), kErrNone);
    EXPECT_EQ(LoadBE16(*d + 24), 0xFFFF);
    EXPECT_EQ(LoadBE16(*d + 26), 0);
    // Cancelled: nothing changes.
    VYSetColorPickerChoice(false, RGBColor{});
    SGPanelItem(panel, text, dialog, 0, 5);
    // The handle still holds the description fetched before the cancelled pick, so this is the old
    // text colour even though it is read after the item hit. The next call refills the handle for
    // the comparison.
    const uint16_t before = LoadBE16(*d + 52);
    ASSERT_EQ(StatusOf(SGGetChannelSampleDescription(text, d)), kErrNone);
    EXPECT_EQ(LoadBE16(*d + 52), before);
    // The log was cleared before the first pick, and the cancelled one is recorded too.
    ASSERT_EQ(VYGetColorPickerCalls().size(), 2u);
    EXPECT_FALSE(VYGetColorPickerCalls()[0].modern);
    DisposeHandle(d);
    // An update paints the background swatch red inside its black frame.
    Event(panel, kUpdateEvt);
    Rect box{};
    VYGetDialogItem(dialog, 6, nullptr, &box, nullptr);
    PixMapHandle pm = GetPortPixMap(GetDialogPort(dialog));
    Rect bounds{};
    GetPortBounds(GetDialogPort(dialog), &bounds);
    // Reads one 4-byte pixel, skipping its first byte and packing the other three as red, green
    // and blue: FF 00 00 gives 0xFF0000. The port's origin is subtracted first because its bounds
    // need not start at 0.
    auto pixel = [&](int x, int y) {
        const auto* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + (y - bounds.top) * GetPixRowBytes(pm) +
                        (x - bounds.left) * 4;
        return (p[1] << 16) | (p[2] << 8) | p[3];
    };
    EXPECT_EQ(pixel((box.left + box.right) / 2, (box.top + box.bottom) / 2), 0xFF0000);
    EXPECT_EQ(pixel(box.left, box.top), 0);
}

TEST_F(TextPanels, PaneSavesGeometryAndIdles) {
    // Here the channel takes the panel's role as well, so it is both the component called and the
    // channel passed.
    Install(text);
    // Preview only, into the dialog's item, until removed.
    int32_t usage = 0;
    SGGetChannelUsage(text, &usage);
    EXPECT_EQ(usage, kSGUsagePreview);
    Rect bounds{}, item{};
    SGGetChannelBounds(text, &bounds);
    VYGetDialogItem(dialog, 1, nullptr, &item, nullptr);
    EXPECT_TRUE(EqualRect(&bounds, &item));
    // Null events run the channel's idle and pass its answer back; the settings panel leaves them alone.
    const VYStatus idle = StatusOf(SGIdle(text));
    EXPECT_EQ(Event(text, kNullEvent), idle);
    EXPECT_EQ(Event(text, kUpdateEvt), kErrNone);
    EXPECT_EQ(Event(panel, kNullEvent), kErrNone);
    // Without a clip the saved 'clip' is empty, and setting it back sets none.
    UserData saved = nullptr;
    ASSERT_EQ(StatusOf(SGPanelGetSettings(text, text, &saved, 0)), kErrNone);
    ASSERT_NE(saved, nullptr);
    Handle h = NewHandle(0);
    ASSERT_EQ(GetUserData(saved, h, FourCC("clip"), 1), kErrNone);
    EXPECT_EQ(GetHandleSize(h), 0);
    ASSERT_EQ(GetUserData(saved, h, FourCC("mtrx"), 1), kErrNone);
    // A 3 by 3 matrix of 4-byte entries: 9 * 4 = 36.
    EXPECT_EQ(GetHandleSize(h), 36);
    RgnHandle clip = NewRgn();
    SetRectRgn(clip, 0, 0, 10, 10);
    // A clip and different bounds are set before restoring, so that the settings have something to
    // undo.
    SGSetChannelClip(text, clip);
    const Rect moved{5, 5, 65, 325};
    SGSetChannelBounds(text, &moved);
    EXPECT_EQ(StatusOf(SGPanelSetSettings(text, text, saved, 0)), kErrNone);
    // Seeded with a non-null value, so the null checked below must have been written by the call.
    RgnHandle now = reinterpret_cast<RgnHandle>(1);
    SGGetChannelClip(text, &now);
    EXPECT_EQ(now, nullptr);
    SGGetChannelBounds(text, &bounds);
    EXPECT_TRUE(EqualRect(&bounds, &item));
    // A damaged clip leaves the matrix and bounds where they are.
    SGSetChannelBounds(text, &moved);
    // The old entry is removed first because adding appends, and the valid clip would otherwise
    // stay at index 1.
    RemoveUserData(saved, FourCC("clip"), 1);
    SetHandleSize(h, 16);
    std::memset(*h, 0x7F, 16);
    AddUserData(saved, h, FourCC("clip"));
    EXPECT_EQ(StatusOf(SGPanelSetSettings(text, text, saved, 0)), kErrNone);
    SGGetChannelBounds(text, &bounds);
    EXPECT_TRUE(EqualRect(&bounds, &moved));
    // A matrix of the wrong size is not read.
    RemoveUserData(saved, FourCC("clip"), 1);
    RemoveUserData(saved, FourCC("mtrx"), 1);
    // One byte short of the 36 a matrix takes.
    SetHandleSize(h, 35);
    AddUserData(saved, h, FourCC("mtrx"));
    EXPECT_EQ(StatusOf(SGPanelSetSettings(text, text, saved, 0)), kErrNone);
    SGGetChannelBounds(text, &bounds);
    EXPECT_TRUE(EqualRect(&bounds, &moved));
    DisposeHandle(h);
    DisposeRgn(clip);
    DisposeUserData(saved);
    // Removing the pane must also take back the preview usage that installing it set.
    EXPECT_EQ(StatusOf(SGPanelRemove(text, text, dialog, 0)), kErrNone);
    SGGetChannelUsage(text, &usage);
    EXPECT_EQ(usage, 0);
}

}  // namespace
