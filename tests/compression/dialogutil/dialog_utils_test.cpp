// The compression dialogs' item utilities on a small dialog of every item kind they handle: numbers as
// text (places, the 7-place cap, blanking, the user's decimal point), pop-ups by text, code, size and
// list (disabled entries, values outside a list), legal-value menus, enabling, boxes, fonts, the little
// arrows and sliders with legal and extended values, and items past the dialog's count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compression/dialogutil/dialog_utils.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_resources.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

// Pascal strings carry their length in byte 0 and have no terminator, so the length is passed on
// explicitly. A zero length byte gives an empty string.
std::string Text(ConstStringPtr s) {
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

// A Pascal string built from a C++ one, for use as an argument. A temporary lives until the end of
// the full expression, so the pointer it converts to must not be kept past the call. The text may
// have at most 255 characters: the length has one byte and the buffer has 255 bytes after it.
struct PStr {
    uint8_t b[256]{};
    explicit PStr(const std::string& s) {
        b[0] = static_cast<uint8_t>(s.size());
        std::memcpy(b + 1, s.data(), s.size());
    }
    operator ConstStringPtr() const { return b; }
};

// Item numbers start at 1 and follow the order of the Item calls in Fixture. A new kind needs its
// entry and its Item call at the same place, and kItemCount must stay equal to the last entry.
enum : SInt16 { kEdit = 1, kPopup, kSlider, kStatic, kUser, kButton, kArrows, kCheck, kItemCount = kCheck };

// One item of each kind; the pop-up has a menu of four items.
struct Fixture {
    DialogRef dialog = nullptr;
    VYMenuHandle menu = nullptr;
    Fixture() {
        VYResetHostSettings();
        DialogResourceBytes<512> b;
        // The item count comes before the items and must match the number of Item calls that
        // follow.
        b.I16(kItemCount);
        b.Item(kDialogItemEditText, 10, 10, 26, 80, 0, 0, 0, 0, "");
        b.Item(kDialogItemPopUp, 30, 10, 50, 120, 1, 1, 4, 0, "");
        b.Item(kDialogItemSlider, 60, 10, 76, 200, 0, 0, 100, 0, "");
        b.Item(kDialogItemStaticText, 80, 10, 96, 120, 0, 0, 0, 0, "label");
        b.Item(kDialogItemUser, 100, 10, 140, 120, 0, 0, 0, 0, "");
        b.Item(kDialogItemButton, 150, 10, 170, 80, 0, 0, 1, 0, "Go");
        b.Item(kDialogItemLittleArrows, 150, 90, 172, 103, 5, 0, 6, 0, "");
        b.Item(kDialogItemCheckBox, 180, 10, 196, 120, 0, 0, 1, 0, "Box");
        Handle items = NewHandle(static_cast<Size>(b.size));
        std::memcpy(*items, b.bytes.data(), b.size);
        dialog = VYNewDialogFromItems(items);
        DisposeHandle(items);
        menu = NewMenu(500, nullptr);
        // Semicolons separate the items, so this one call adds Alpha to Delta as items 1 to 4.
        AppendMenu(menu, PStr("Alpha;Beta;Gamma;Delta"));
        SetControlPopupMenuHandle(Control(kPopup), menu);
    }
    ~Fixture() {
        // The control lets go of the menu before the menu is disposed, so closing the dialog does
        // not meet a control that still points to it.
        SetControlPopupMenuHandle(Control(kPopup), nullptr);
        DisposeMenu(menu);
        VYCloseDialog(dialog);
        VYResetHostSettings();
    }
    // The result stays null if the lookup sets nothing.
    VYControlHandle Control(SInt16 item) const {
        VYControlHandle c = nullptr;
        GetDialogItemAsControl(dialog, item, &c);
        return c;
    }
    std::string ItemText(SInt16 item) const {
        Str255 t{};
        CDU_GetItemString(dialog, item, t);
        return Text(t);
    }
};

TEST(DialogUtilNumbers, Formats) {
    VYResetHostSettings();
    struct Case {
        double value;
        int16_t decimals;
        bool noTrailingZeros;
        const char* text;
    } cases[] = {
        {2.5, 2, true, "2.5"},       {2.5, 2, false, "2.50"},      {3.0, 2, true, "3"},
        {3.0, 2, false, "3.00"},     {1.0 / 3, 9, false, "0.3333333"},  // more than 7 places: 7
        {1.0 / 3, -1, false, "0.3333333"},  {29.97, 3, true, "29.97"},  {0.5, 2, true, "0.5"},
        {-12.26, 1, false, "-12.3"}, {40000, 0, true, "40000"},
    };
    // The flag picks the function under test. At 2 places 3.0 gives "3.00" from one and "3" from
    // the other, so the decimal point goes along with the zeros. A negative number of places gives
    // the same 7 places as one that is too large.
    for (const Case& c : cases) {
        Str255 t{};
        if (c.noTrailingZeros) CDU_ConvertDoubleToStringNoTrailingZeros(c.value, t, c.decimals);
        else CDU_ConvertDoubleToString(c.value, t, c.decimals);
        EXPECT_EQ(Text(t), c.text) << c.value << " at " << c.decimals;
    }
    EXPECT_DOUBLE_EQ(CDU_ConvertStringToDouble(PStr("29.97"), 3), 29.97);
    EXPECT_DOUBLE_EQ(CDU_ConvertStringToDouble(PStr("abc"), 3), 0);
}

TEST(DialogUtilNumbers, UserDecimalPoint) {
    VYResetHostSettings();
    VYSetUserDefault(kVYNumberDecimalPointKey, ",");
    // The thousands separator moves to the point, so that the comma and the point do not share a
    // meaning.
    VYSetUserDefault(kVYNumberThousandsKey, ".");
    Str255 t{};
    CDU_ConvertDoubleToStringNoTrailingZeros(2.5, t, 2);
    EXPECT_EQ(Text(t), "2,5");
    CDU_ConvertDoubleToString(2.5, t, 2);
    EXPECT_EQ(Text(t), "2,50");
    // The buffer still holds "2,50" from the call above, so this is a round trip through the
    // user's format.
    EXPECT_DOUBLE_EQ(CDU_ConvertStringToDouble(t, 2), 2.5);
    VYResetHostSettings();
}

TEST(DialogUtilNumbers, ItemDoublesAndBlanking) {
    Fixture f;
    struct Case {
        double value;
        int16_t decimals;
        bool blank;
        bool noTrailingZeros;
        const char* text;
    } cases[] = {
        {0.004, 2, true, false, ""},        {0.005, 2, true, false, "0.01"},   {-0.004, 2, true, false, ""},
        {0.004, 2, false, false, "0.00"},   {0.4, 0, true, false, ""},         {0.6, 0, true, false, "1"},
        {0.0000004, 6, true, false, ""},    {0.00000004, 7, true, false, "0.0000000"},  // past 6: never blank
        {0, -1, true, true, "0"},           {0, 3, true, true, ""},            {7.5, 3, true, true, "7.5"},
    };
    // With blank set, a value that rounds to zero at the given places leaves the field empty: at 2
    // places 0.004 is blank but 0.005 rounds up to "0.01", and at 0 places 0.4 is blank but 0.6
    // gives "1". The sign makes no difference. With -1 places a zero is written even though blank
    // is set.
    for (const Case& c : cases) {
        const uint8_t junk[] = {1, 'x'};
        // The field holds "x" before each case, so an empty result shows that the call cleared it.
        VYSetDialogItemText(f.dialog, kEdit, junk);
        if (c.noTrailingZeros) CDU_SetItemDoubleNoTrailingZeros(f.dialog, kEdit, c.value, c.decimals, c.blank);
        else CDU_SetItemDouble(f.dialog, kEdit, c.value, c.decimals, c.blank);
        EXPECT_EQ(f.ItemText(kEdit), c.text) << c.value << " at " << c.decimals;
    }
    // The field prefers the Roman script's keyboard.
    OSType script = 0;
    Size got = 0;
    ASSERT_EQ(GetControlData(f.Control(kEdit), 0, FourCC("kscr"), sizeof script, &script, &got), kErrNone);
    EXPECT_EQ(script, FourCC("prmn"));
    // Starting at -1 shows that the 0 read from an empty field is written by the call.
    double v = -1;
    VYSetDialogItemText(f.dialog, kEdit, PStr(""));
    CDU_GetItemDouble(f.dialog, kEdit, &v, 3);
    EXPECT_EQ(v, 0.0);
    VYSetDialogItemText(f.dialog, kEdit, PStr("12.5"));
    CDU_GetItemDouble(f.dialog, kEdit, &v, 3);
    EXPECT_DOUBLE_EQ(v, 12.5);
}

TEST(DialogUtilText, StringsByKindAndSubstitution) {
    Fixture f;
    EXPECT_EQ(f.ItemText(kButton), "Go");
    CDU_SetItemString(f.dialog, kButton, PStr("Stop"));
    Str255 title{};
    // The title is read from the control itself, so the check does not rest on the utilities' own
    // getter.
    GetControlTitle(f.Control(kButton), title);
    EXPECT_EQ(Text(title), "Stop");
    CDU_SetItemString(f.dialog, kStatic, PStr("new label"));
    EXPECT_EQ(f.ItemText(kStatic), "new label");
    // A user item has no text.
    CDU_SetItemString(f.dialog, kUser, PStr("nothing"));
    EXPECT_EQ(f.ItemText(kUser), "");

    Str255 s{};
    // The 13 bytes are the length byte and the 12 characters of the text.
    std::memcpy(s, PStr("^0 to ^0, ^1"), 13);
    // The result is the number of replacements. Both "^0" are replaced in one call, and "^1" stays
    // because it is another key.
    EXPECT_EQ(CDU_ZeroStringSub(s, PStr("^0"), PStr("12")), 2);
    EXPECT_EQ(Text(s), "12 to 12, ^1");
    // An empty key matches nowhere, so the string is left alone and the count is 0.
    EXPECT_EQ(CDU_ZeroStringSub(s, PStr(""), PStr("x")), 0);
    // The replacement contains the key: it is not replaced again.
    std::memcpy(s, PStr("a^0"), 4);
    EXPECT_EQ(CDU_ZeroStringSub(s, PStr("^0"), PStr("^0^0")), 1);
    EXPECT_EQ(Text(s), "a^0^0");
    // Cut to 255 characters.
    std::memcpy(s, PStr("^0^0"), 5);
    // Two replacements of 200 characters would make 400, more than a length byte can hold.
    CDU_ZeroStringSub(s, PStr("^0"), PStr(std::string(200, 'z')));
    EXPECT_EQ(s[0], 255);

    Str255 date{};
    // The seconds count from the start of 1904. 3,000,000,000 / 86,400 is 34,722 whole days, of
    // which 34,699 reach 1 January 1999 and 23 more reach the 24th. The value is above the signed
    // 32-bit range, hence the unsigned literal.
    CDU_ConvertDateToString(3'000'000'000u, date);  // 1999-01-24
    EXPECT_EQ(Text(date), "1/24/99");
}

TEST(DialogUtilPopups, MenusByTextCodeSizeAndList) {
    Fixture f;
    CDU_SetItemMenuString(f.dialog, kPopup, PStr("Gamma"));
    EXPECT_EQ(CDU_GetItemValue(f.dialog, kPopup), 3);
    CDU_SetItemMenuString(f.dialog, kPopup, PStr("gamma"));  // case counts: no change
    CDU_SetItemMenuString(f.dialog, kPopup, PStr("Beta"));
    EXPECT_EQ(CDU_GetItemValue(f.dialog, kPopup), 2);
    Str255 t{};
    CDU_GetItemMenuString(f.dialog, kPopup, t);
    EXPECT_EQ(Text(t), "Beta");
    // The text of the selected item, number 2, changes in the menu itself, and the next call
    // copies it to the edit field.
    CDU_ReplaceItemMenuItemString(f.dialog, kPopup, PStr("Bravo"));
    CDU_MatchItemStringFromPopupItem(f.dialog, kEdit, kPopup);
    EXPECT_EQ(f.ItemText(kEdit), "Bravo");
    VYSetDialogItemText(f.dialog, kEdit, PStr("Delta"));
    // This is the other direction: the edit field's text is looked up in the menu, and Delta is
    // item 4.
    CDU_MatchItemFromEditItem(f.dialog, kPopup, kEdit);
    EXPECT_EQ(CDU_GetItemValue(f.dialog, kPopup), 4);
    // The dialog has no item 99, and the edit field is emptied instead of keeping its old text.
    CDU_MatchItemStringFromPopupItem(f.dialog, kEdit, 99);
    EXPECT_EQ(f.ItemText(kEdit), "");

    // The code at index i belongs to menu item i + 1, so "png " at index 2 stands for item 3.
    const OSType codes[] = {FourCC("jpeg"), FourCC("rpza"), FourCC("png "), FourCC("avc1")};
    DisableMenuItem(f.menu, 2);
    SetControlValue(f.Control(kPopup), 1);
    CDU_SetItemOSType(f.dialog, kPopup, FourCC("rpza"), codes, 4);  // its item is disabled
    EXPECT_EQ(CDU_GetItemValue(f.dialog, kPopup), 1);
    CDU_SetItemOSType(f.dialog, kPopup, FourCC("png "), codes, 4);
    EXPECT_EQ(CDU_GetItemValue(f.dialog, kPopup), 3);
    // A code that is not in the list leaves the selection where it was.
    CDU_SetItemOSType(f.dialog, kPopup, FourCC("none"), codes, 4);
    EXPECT_EQ(CDU_GetItemValue(f.dialog, kPopup), 3);
    EXPECT_EQ(CDU_GetItemOSType(f.dialog, kPopup, codes, 4), FourCC("png "));
    // Values outside the list, and a missing item, read the first entry.
    EXPECT_EQ(CDU_GetItemOSType(f.dialog, kPopup, codes, 2), FourCC("jpeg"));
    EXPECT_EQ(CDU_GetItemOSType(f.dialog, 99, codes, 4), FourCC("jpeg"));
    // With a count of 0 there is no first entry to fall back on, and the result is 0.
    EXPECT_EQ(CDU_GetItemOSType(f.dialog, kPopup, codes, 0), 0u);

    // The list holds width and height in turn, and the count passed is the number of pairs, 3, not
    // of numbers, 6. 640 by 480 is the second pair and so selects item 2.
    const int32_t sizes[] = {320, 240, 640, 480, 720, 480};
    CDU_SetItemSizes(f.dialog, kPopup, 640, 480, sizes, 3, 4);
    EXPECT_EQ(CDU_GetItemValue(f.dialog, kPopup), 2);
    CDU_SetItemSizes(f.dialog, kPopup, 1, 1, sizes, 3, 4);
    EXPECT_EQ(CDU_GetItemValue(f.dialog, kPopup), 4);  // the default
    int32_t w = -1, h = -1;
    CDU_GetItemSizes(f.dialog, kPopup, &w, &h, sizes, 3);  // value 4 is past the three pairs
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // A missing item gives 0 by 0, unlike a value past the list, which gives the first pair.
    CDU_GetItemSizes(f.dialog, 99, &w, &h, sizes, 3);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    struct Entry {
        int32_t key;
        char tag;
    } entries[] = {{5, 'a'}, {7, 'b'}, {9, 'c'}};
    const int32_t key = 9;
    // The list is untyped, so the entry size gives the step from one entry to the next, and the
    // callback receives the entry first and the key second. Key 9 is in the third entry, which
    // selects item 3.
    CDU_SetItemWithList(f.dialog, kPopup, &key, entries, sizeof(Entry), 3,
                        [](const void* e, const void* k) {
                            return static_cast<const Entry*>(e)->key == *static_cast<const int32_t*>(k);
                        },
                        1);
    EXPECT_EQ(CDU_GetItemValue(f.dialog, kPopup), 3);
    Entry out{};
    CDU_GetItemWithList(f.dialog, kPopup, &out, entries, sizeof(Entry), 3);
    EXPECT_EQ(out.tag, 'c');
    // Item 4 has no entry in a list of three, so the read below falls back to the first entry.
    SetControlValue(f.Control(kPopup), 4);
    CDU_GetItemWithList(f.dialog, kPopup, &out, entries, sizeof(Entry), 3);
    EXPECT_EQ(out.tag, 'a');
}

TEST(DialogUtilPopups, EnablingWithFallback) {
    Fixture f;
    SetControlValue(f.Control(kPopup), 3);
    const uint8_t flags[] = {1, 0, 0};
    // The flags disable item 3, which is selected at this point, so the selection moves to the
    // fallback, item 1, given as the last argument.
    CDU_SetItemMenuItemsEnable(f.dialog, kPopup, flags, 3, 1);
    EXPECT_TRUE(IsMenuItemEnabled(f.menu, 1));
    EXPECT_FALSE(IsMenuItemEnabled(f.menu, 2));
    EXPECT_FALSE(IsMenuItemEnabled(f.menu, 3));
    EXPECT_FALSE(IsMenuItemEnabled(f.menu, 4));  // past the flags
    EXPECT_EQ(CDU_GetItemValue(f.dialog, kPopup), 1);
    CDU_SetItemMenuItemEnable(f.dialog, kPopup, 4, true);
    EXPECT_TRUE(IsMenuItemEnabled(f.menu, 4));
    CDU_SetItemMenuItemEnable(f.dialog, kPopup, 9, true);  // no such menu item: nothing
    // A selection outside the flags stays.
    SetControlValue(f.Control(kPopup), 4);
    CDU_SetItemMenuItemsEnable(f.dialog, kPopup, flags, 3, 1);
    EXPECT_EQ(CDU_GetItemValue(f.dialog, kPopup), 4);
}

TEST(DialogUtilPopups, LegalValues) {
    Fixture f;
    const int32_t values[] = {-1, 0, 1500, 2000};
    // Each value is divided by 1000 and put in place of "^0": 1500 gives "1.5" and 2000 gives "2".
    // The -1 becomes a separator, and 0 becomes a single space, so that it still takes up an item.
    CDU_SetPopupLegalValues(f.dialog, kPopup, values, 4, PStr("^0"), 1000, 1, true, true);
    ASSERT_EQ(CountMenuItems(f.menu), 4);
    EXPECT_TRUE(VYIsMenuItemSeparator(f.menu, 1));
    const char* want[] = {nullptr, " ", "1.5", "2"};
    // The loop starts at 2 because item 1 is the separator, whose entry in want is null.
    for (SInt16 i = 2; i <= 4; ++i) {
        Str255 t{};
        GetMenuItemText(f.menu, i, t);
        EXPECT_EQ(Text(t), want[i - 1]) << i;
    }
    EXPECT_EQ(CDU_GetItemMaximumValue(f.dialog, kPopup), 4);
    // Required places, a template, and 0 not blank.
    const int32_t more[] = {0, 2000};
    // The new values replace the old items instead of being added to them, and the control's
    // maximum follows the menu from 4 down to 2.
    CDU_SetPopupLegalValues(f.dialog, kPopup, more, 2, PStr("^0 MB"), 1000, 1, false, false);
    ASSERT_EQ(CountMenuItems(f.menu), 2);
    Str255 t{};
    GetMenuItemText(f.menu, 1, t);
    EXPECT_EQ(Text(t), "0.0 MB");
    GetMenuItemText(f.menu, 2, t);
    EXPECT_EQ(Text(t), "2.0 MB");
    EXPECT_EQ(CDU_GetItemMaximumValue(f.dialog, kPopup), 2);
}

TEST(DialogUtilControls, EnablingBoxesFontsIcons) {
    Fixture f;
    CDU_SetItemEnable(f.dialog, kButton, false);
    EXPECT_FALSE(IsControlActive(f.Control(kButton)));
    CDU_SetItemEnable(f.dialog, kButton, true);
    EXPECT_TRUE(IsControlActive(f.Control(kButton)));
    CDU_SetItemEnable(f.dialog, kEdit, false);
    EXPECT_FALSE(IsControlActive(f.Control(kEdit)));
    // A user item's state is asked of the dialog, not of a control as for the button and the edit
    // field.
    CDU_SetItemEnable(f.dialog, kUser, false);
    EXPECT_TRUE(VYIsDialogItemDisabled(f.dialog, kUser));
    CDU_SetItemEnable(f.dialog, kUser, true);
    EXPECT_FALSE(VYIsDialogItemDisabled(f.dialog, kUser));

    // The fields of a Rect run top, left, bottom, right. The box is checked both as the dialog
    // gives it and as the control's own bounds, since the two have to move together.
    const Rect moved{200, 30, 230, 130};
    CDU_SetItemBox(f.dialog, kButton, &moved);
    Rect box{};
    CDU_GetItemBox(f.dialog, kButton, &box);
    EXPECT_EQ(box.top, 200);
    EXPECT_EQ(box.right, 130);
    GetControlBounds(f.Control(kButton), &box);
    EXPECT_EQ(box.left, 30);
    EXPECT_EQ(box.bottom, 230);

    ControlFontStyleRec style{};
    CDU_SetItemJustification(f.dialog, kCheck, kTeFlushRight);
    VYGetControlFontStyle(f.Control(kCheck), &style);
    EXPECT_EQ(style.flags, 0x40);
    EXPECT_EQ(style.just, kTeFlushRight);
    EXPECT_EQ(style.font, 0);
    // Setting the font replaces the whole style: the flags go from 0x40 to 0x80 and the
    // justification returns to 0. A caller that sets one after the other keeps just the last.
    CDU_SetItemFont(f.dialog, kCheck, kThemeSmallSystemFont);
    VYGetControlFontStyle(f.Control(kCheck), &style);
    EXPECT_EQ(style.flags, 0x80);
    EXPECT_EQ(style.font, kThemeSmallSystemFont);
    EXPECT_EQ(style.just, 0);

    IconRef icon = nullptr;
    ASSERT_EQ(GetIconRef(-32768, FourCC("orvs"), FourCC("help"), &icon), kErrNone);
    CDU_SetItemIconRef(f.dialog, kButton, icon);
    // The content is a 2-byte type followed directly by the icon reference. A byte array has no
    // padding between the two, and the reference is copied out with memcpy because it may not be
    // aligned.
    uint8_t content[2 + sizeof(IconRef)]{};
    Size got = 0;
    ASSERT_EQ(GetControlData(f.Control(kButton), 0, FourCC("cont"), sizeof content, content, &got), kErrNone);
    EXPECT_EQ(got, static_cast<Size>(sizeof content));
    EXPECT_EQ(content[0] << 8 | content[1], 132);
    IconRef back = nullptr;
    std::memcpy(&back, content + 2, sizeof back);
    EXPECT_EQ(back, icon);
    // The reference obtained by GetIconRef is given back after the last comparison that uses it.
    ReleaseIconRef(icon);

    // The result is the value after the flip, so a box that starts at 0 gives 1 and then 0.
    EXPECT_EQ(CDU_FlipCheckBoxItem(f.dialog, kCheck), 1);
    EXPECT_EQ(CDU_FlipCheckBoxItem(f.dialog, kCheck), 0);
}

TEST(DialogUtilControls, LittleArrows) {
    Fixture f;
    CDU_SetItemArrowsAction(f.dialog, kArrows, 5);
    VYControlHandle c = f.Control(kArrows);
    EXPECT_EQ(GetControlAction(c), &arrowsActionProc);
    // The arrows start at 5 in a range of 0 to 6. The first up gives 6, the second is held at the
    // maximum, a down gives 5, the indicator part changes nothing, and the last down gives 4. Each
    // step builds on the one before, so their order matters.
    struct Step {
        SInt16 part;
        SInt16 value;
    } steps[] = {{kControlUpButtonPart, 6}, {kControlUpButtonPart, 6}, {kControlDownButtonPart, 5},
                 {kControlIndicatorPart, 5}, {kControlDownButtonPart, 4}};
    for (const Step& s : steps) {
        arrowsActionProc(c, s.part);
        EXPECT_EQ(GetControlValue(c), s.value) << s.part;
    }
    SetControlValue(c, 0);
    arrowsActionProc(c, kControlDownButtonPart);
    EXPECT_EQ(GetControlValue(c), 0);
    // Tracked by the host: a click on the upper half is the up arrow.
    Rect box{};
    CDU_GetItemBox(f.dialog, kArrows, &box);
    // The box is 22 high, so 2 below its top is well inside the upper half. No action is passed
    // here, yet the value must go from the 0 set above to 1.
    EXPECT_EQ(TrackControl(c, Point{static_cast<SInt16>(box.top + 2), static_cast<SInt16>(box.left + 3)}, nullptr),
              kControlUpButtonPart);
    EXPECT_EQ(GetControlValue(c), 1);
}

TEST(DialogUtilSliders, LegalAndExtendedValues) {
    Fixture f;
    VYControlHandle slider = f.Control(kSlider);
    // The block is a 32-bit count followed by that many 32-bit values. The slider takes it over
    // when it is set as its legal values, so the test does not dispose it.
    auto makeArray = [](std::vector<int32_t> v) {
        Ptr p = NewPtr(static_cast<Size>(4 + 4 * v.size()));
        const uint32_t n = static_cast<uint32_t>(v.size());
        std::memcpy(p, &n, 4);
        std::memcpy(p + 4, v.data(), 4 * v.size());
        return p;
    };
    CDU_SetSliderLegalValues(slider, makeArray({10, 20, 40}));
    EXPECT_EQ(GetControlMinimum(slider), 10);
    EXPECT_EQ(GetControlMaximum(slider), 40);
    // A value goes to the nearest legal one, and a tie goes up: 14 gives 10, but 15, halfway
    // between 10 and 20, gives 20, and 30 gives 40. Values beyond the ends go to the end, 5 to 10
    // and 50 to 40.
    struct Case {
        SInt32 in, out;
    } cases[] = {{14, 10}, {15, 20}, {35, 40}, {50, 40}, {5, 10}, {20, 20}, {29, 20}, {30, 40}};
    for (const Case& c : cases) {
        CDU_SetExtendedControlValue(slider, c.in);
        EXPECT_EQ(CDU_GetExtendedControlValue(slider), c.out) << c.in;
    }
    // Extended mode: the 32-bit value is kept; the control's own value steps (wrapping at the maximum).
    VYSliderExtendedRecord* r = VYGetSliderExtendedRecord(slider);
    ASSERT_NE(r, nullptr);
    CDU_SetSliderLegalValues(slider, makeArray({0, 100000, 200000}));  // the previous array is disposed
    // The range is set after the array because setting legal values also sets the minimum and
    // maximum, as the checks above show.
    SetControlMinimum(slider, 0);
    SetControlMaximum(slider, 3);
    r->extendedMode = 1;
    SetControlValue(slider, 2);
    // 140000 is 40000 from 100000 and 60000 from 200000, so the lower one is kept. The control's
    // own value does not hold it but steps from 2 to 3, and the next set wraps it to 0.
    CDU_SetExtendedControlValue(slider, 140000);
    EXPECT_EQ(CDU_GetExtendedControlValue(slider), 100000);
    EXPECT_EQ(GetControlValue(slider), 3);
    CDU_SetExtendedControlValue(slider, 160000);
    EXPECT_EQ(CDU_GetExtendedControlValue(slider), 200000);
    EXPECT_EQ(GetControlValue(slider), 0);
    // An array whose count passes its block is read only as far as the block goes.
    Ptr lying = makeArray({1, 2});
    // The block has room for two values while its count claims a million. A set of 9 must
    // therefore end at 2, the larger of the two.
    const uint32_t big = 1000000;
    std::memcpy(lying, &big, 4);
    // With extended mode off, the control's own value is the legal value again, so it can be
    // checked directly.
    r->extendedMode = 0;
    CDU_SetSliderLegalValues(slider, lying);
    CDU_SetExtendedControlValue(slider, 9);
    EXPECT_EQ(GetControlValue(slider), 2);
    // A control that is no slider has no record.
    EXPECT_EQ(VYGetSliderExtendedRecord(f.Control(kButton)), nullptr);
}

TEST(DialogUtilItems, PastTheItemCount) {
    Fixture f;
    const SInt16 missing = kItemCount + 1;
    EXPECT_EQ(CDU_GetItemValue(f.dialog, missing), 0);
    EXPECT_EQ(CDU_GetItemMaximumValue(f.dialog, missing), 0);
    EXPECT_EQ(CDU_GetItemMinimumValue(f.dialog, missing), 0);
    Str255 t{};
    // The length starts at 3, so a 0 afterwards shows that the call emptied the string.
    t[0] = 3;
    CDU_GetItemMenuString(f.dialog, missing, t);
    EXPECT_EQ(t[0], 0);
    // A missing item leaves the number as it was, whereas an empty edit field reads as 0.
    double v = 7;
    CDU_GetItemDouble(f.dialog, missing, &v, 2);
    EXPECT_EQ(v, 7);
    // Nothing of the dialog changes.
    CDU_SetItemValue(f.dialog, missing, 3);
    CDU_SetItemString(f.dialog, missing, PStr("x"));
    CDU_SetItemDouble(f.dialog, missing, 1.5, 1, false);
    CDU_SetItemEnable(f.dialog, missing, false);
    // The null lists go with counts of 0, so there is nothing to read from them even before the
    // item is looked up.
    CDU_SetPopupLegalValues(f.dialog, missing, nullptr, 0, nullptr, 1, 0, false, false);
    CDU_SetItemArrowsAction(f.dialog, missing, 3);
    CDU_SetItemMenuItemsEnable(f.dialog, missing, nullptr, 0, 1);
    // These are the values Fixture set up: the item count, four enabled menu items, the pop-up at
    // 1 and an empty edit field.
    EXPECT_EQ(CountDITL(f.dialog), kItemCount);
    EXPECT_EQ(CountMenuItems(f.menu), 4);
    for (SInt16 i = 1; i <= 4; ++i) EXPECT_TRUE(IsMenuItemEnabled(f.menu, i));
    EXPECT_EQ(CDU_GetItemValue(f.dialog, kPopup), 1);
    EXPECT_EQ(f.ItemText(kEdit), "");
}

}  // namespace
