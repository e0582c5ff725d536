// Dialogs without a screen: item lists read from their stored form (and refused when they do not fit),
// controls held within their range, the menu list, and modal rounds answered by a filter, a responder or,
// without either, with Cancel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/ui_services.h"
#include "host/graphics/graphics.h"
#include "host/dialogs/windows.h"
#include "host/text/port_text.h"
#include "host/dialogs/run_loop_timers.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Item(Bytes* b, uint8_t kind, int16_t value, int16_t minimum, int16_t maximum, const char* text) {
    b->push_back(kind);
    for (int16_t v :
         {int16_t{0}, int16_t{0}, int16_t{20}, int16_t{100}, value, minimum, maximum, int16_t{0}}) {
        b->push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        b->push_back(static_cast<uint8_t>(v));
    }
    b->push_back(static_cast<uint8_t>(std::strlen(text)));
    b->insert(b->end(), text, text + std::strlen(text));
}

Handle ItemList(const std::vector<Bytes>& items) {
    Bytes b = {0, static_cast<uint8_t>(items.size())};
    for (const Bytes& i : items)
        b.insert(b.end(), i.begin(), i.end());
    Handle h = NewHandle(static_cast<Size>(b.size()));
    std::memcpy(*h, b.data(), b.size());
    return h;
}

Bytes One(uint8_t kind, int16_t value, int16_t minimum, int16_t maximum, const char* text) {
    Bytes b;
    Item(&b, kind, value, minimum, maximum, text);
    return b;
}

TEST(Dialogs, ItemListsAndControls) {
    Handle list = ItemList({One(kDialogItemButton, 0, 0, 1, "OK"), One(kDialogItemCheckBox, 1, 0, 1, "Box"),
                            One(kDialogItemStaticText, 0, 0, 0, "Text")});
    DialogRef d = VYNewDialogFromItems(list);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(3, CountDITL(d));
    VYControlHandle box = nullptr;
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(d, 2, &box));
    EXPECT_EQ(1, GetControlValue(box));
    SetControlValue(box, 7);  // held within 0..1
    EXPECT_EQ(1, GetControlValue(box));
    SetControlValue(box, -3);
    EXPECT_EQ(0, GetControlValue(box));
    VYControlHandle none = nullptr;
    EXPECT_EQ(kErrParam, GetDialogItemAsControl(d, 3, &none));  // static text is no control
    EXPECT_EQ(kErrParam, GetDialogItemAsControl(d, 4, &none));
    EXPECT_EQ(kErrParam, GetDialogItemAsControl(d, 0, &none));
    Str255 text;
    ASSERT_EQ(kErrNone, VYGetDialogItem(d, 3, nullptr, nullptr, text));
    EXPECT_EQ("Text", std::string(reinterpret_cast<char*>(text + 1), text[0]));
    // Appended items follow on.
    ASSERT_EQ(kErrNone, AppendDITL(d, list));
    EXPECT_EQ(6, CountDITL(d));
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(d, 5, &box));
    VYCloseDialog(d);
    // Lists that do not fit their bytes.
    for (size_t cut : {size_t{1}, size_t{5}, GetHandleSize(list) - size_t{1}}) {
        Handle h = NewHandle(static_cast<Size>(cut));
        std::memcpy(*h, *list, cut);
        EXPECT_EQ(nullptr, VYNewDialogFromItems(h)) << cut;
        EXPECT_EQ(kErrParam, DialogError());
        DisposeHandle(h);
    }
    Handle huge = ItemList({});
    StoreBE16(reinterpret_cast<uint8_t*>(*huge), 0xFFFF);
    EXPECT_EQ(nullptr, VYNewDialogFromItems(huge));
    DisposeHandle(huge);
    DisposeHandle(list);
}

struct Script {
    std::vector<SInt16> answers;
    size_t next = 0;
    DialogRef seen = nullptr;
    static SInt16 Answer(DialogRef dialog, RefConType refCon) {
        auto* s = reinterpret_cast<Script*>(refCon);
        s->seen = dialog;
        return s->next < s->answers.size() ? s->answers[s->next++] : 1;
    }
};

Boolean TakesEverything(DialogRef, EventRecord* event, int16_t* itemHit) {
    if (event->what != 0) return false;
    *itemHit = 9;
    return true;
}

TEST(Dialogs, ModalRoundsAnsweredByFilterResponderOrCancel) {
    Handle list =
        ItemList({One(kDialogItemButton, 0, 0, 1, "OK"), One(kDialogItemButton, 0, 0, 1, "Cancel")});
    DialogRef d = VYNewDialogFromItems(list);
    ShowWindow(GetDialogWindow(d));
    EXPECT_TRUE(VYIsWindowVisible(d));
    SInt16 item = 0;
    ModalDialog(nullptr, &item);
    EXPECT_EQ(2, item);  // no responder: Cancel
    Script script{{5, 1}};
    VYSetDialogResponder(&Script::Answer, reinterpret_cast<RefConType>(&script));
    ModalDialog(nullptr, &item);
    EXPECT_EQ(5, item);
    EXPECT_EQ(d, script.seen);
    ModalDialog(&TakesEverything, &item);
    EXPECT_EQ(9, item);  // the filter answered first
    ModalDialog(nullptr, &item);
    EXPECT_EQ(1, item);
    VYSetDialogResponder(nullptr, 0);
    SetWRefCon(GetDialogWindow(d), 1234);
    EXPECT_EQ(1234, GetWRefCon(GetDialogWindow(d)));
    VYCloseDialog(d);
    DisposeHandle(list);
}

TEST(Dialogs, MenusInTheMenuList) {
    // No 'MENU' resource of that ID: no menu.
    EXPECT_EQ(nullptr, GetMenu(-30000));
    EXPECT_NE(kErrNone, DialogError());
    EXPECT_EQ(nullptr, GetMenuHandle(-30000));
    DeleteMenu(-30000);  // harmless
    DisposeMenu(nullptr);
    const uint8_t stored[] = {0, 128, 3, 3, 'O', 'n', 'e', 1, '-', 5, 'T', 'h', 'r', 'e', 'e'};
    const uint8_t cut[] = {0, 129, 3, 3, 'O', 'n', 'e'};
    const VYMemoryResource resources[] = {{0x4D454E55, 128, stored, sizeof stored},
                                          {0x4D454E55, 129, cut, sizeof cut}};
    const SInt16 saved = CurResFile();
    const SInt16 file = VYOpenMemoryResFile(resources, 2);
    ASSERT_NE(kResFileNotOpened, file);
    VYMenuHandle menu = GetMenu(128);
    EXPECT_EQ(nullptr, GetMenu(129));  // three items said, one there
    CloseResFile(file);
    UseResFile(saved);
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(128, GetMenuID(menu));
    EXPECT_EQ(3, CountMenuItems(menu));
    Str255 text;
    GetMenuItemText(menu, 3, text);
    EXPECT_EQ("Three", std::string(reinterpret_cast<char*>(text + 1), text[0]));
    EXPECT_EQ(nullptr, GetMenuHandle(128));
    InsertMenu(menu, -1);
    EXPECT_EQ(menu, GetMenuHandle(128));
    DeleteMenu(128);
    EXPECT_EQ(nullptr, GetMenuHandle(128));
    InsertMenu(menu, -1);
    DisposeMenu(menu);  // taken out of the list first
    EXPECT_EQ(nullptr, GetMenuHandle(128));
}

// The menu bar: command keys from the '/' of the item texts, pending choices answered once, only enabled
// items of menus in the list, and the title highlight.
TEST(Dialogs, MenuBarChoicesAndCommandKeys) {
    const uint8_t title[] = {4, 'E', 'd', 'i', 't'};
    VYMenuHandle edit = NewMenu(300, title);
    const std::string items = "Undo/Z;(-;Cut/X;Copy/C;(Paste/V;Clear";
    std::vector<uint8_t> pascal{static_cast<uint8_t>(items.size())};
    pascal.insert(pascal.end(), items.begin(), items.end());
    AppendMenu(edit, pascal.data());
    ASSERT_EQ(6, CountMenuItems(edit));
    UInt16 key = 0;
    GetItemCmd(edit, 3, &key);
    EXPECT_EQ('X', key);
    Str255 text;
    GetMenuItemText(edit, 3, text);
    EXPECT_EQ("Cut", std::string(reinterpret_cast<char*>(text + 1), text[0]));
    EXPECT_EQ(0, MenuKey('x'));  // not in the menu list yet
    InsertMenu(edit, 0);
    HiliteMenu(0);
    struct Case {
        UInt16 key;
        SInt32 choice;
    } const cases[] = {{'x', 300 << 16 | 3}, {'C', 300 << 16 | 4}, {'z', 300 << 16 | 1},
                       {'v', 0} /* disabled */, {'q', 0}, {0, 0}};
    for (const Case& c : cases) {
        HiliteMenu(0);
        EXPECT_EQ(c.choice, MenuKey(c.key)) << char(c.key);
        EXPECT_EQ(c.choice ? 300 : 0, VYGetHilitedMenu()) << char(c.key);
    }
    SetItemCmd(edit, 6, 'k');
    EXPECT_EQ(300 << 16 | 6, MenuKey('K'));
    DisableMenuItem(edit, 0);
    EXPECT_EQ(0, MenuKey('x'));  // the whole menu disabled
    EnableMenuItem(edit, 0);

    EXPECT_EQ(0, MenuSelect(Point{5, 5}));  // nothing chosen
    VYSetPendingMenuChoice(300, 4);
    HiliteMenu(0);
    EXPECT_EQ(300 << 16 | 4, MenuSelect(Point{5, 5}));
    EXPECT_EQ(300, VYGetHilitedMenu());
    EXPECT_EQ(0, MenuSelect(Point{5, 5}));  // answered once
    VYSetPendingMenuChoice(300, 2);         // the separator
    EXPECT_EQ(0, MenuSelect(Point{5, 5}));
    VYSetPendingMenuChoice(301, 1);  // no such menu
    EXPECT_EQ(0, MenuSelect(Point{5, 5}));
    HiliteMenu(0);
    EXPECT_EQ(0, VYGetHilitedMenu());
    DisposeMenu(edit);
    EXPECT_EQ(0, MenuKey('x'));
}

// The standard filter answers the default and cancel buttons' keys only when asked to, and only for items
// that can be hit.
TEST(Dialogs, StandardFilterKeys) {
    Handle list = ItemList({One(kDialogItemButton, 0, 0, 1, "OK"), One(kDialogItemButton, 0, 0, 1, "Cancel"),
                            One(kDialogItemEditText, 0, 0, 0, "text")});
    DialogRef d = VYNewDialogFromItems(list);
    DisposeHandle(list);
    ASSERT_NE(nullptr, d);
    struct Case {
        uint16_t what;
        uint8_t ch;
        uint16_t modifiers;
        SInt32 flags;
        SInt16 item;  // 0: not handled
    } const cases[] = {
        {3, 0x0D, 0, kVYStdFilterKeys, 1},      {3, 0x03, 0, kVYStdFilterKeys, 1},
        {3, 0x1B, 0, kVYStdFilterKeys, 2},      {3, '.', 0x0100, kVYStdFilterKeys, 2},
        {3, 0x0D, 0x0100, kVYStdFilterKeys, 0}, {3, '.', 0, kVYStdFilterKeys, 0},
        {3, 0x1B, 0x0100, kVYStdFilterKeys, 0}, {3, 'a', 0, kVYStdFilterKeys, 0},
        {5, 0x0D, 0, kVYStdFilterKeys, 0},      {1, 0x0D, 0, kVYStdFilterKeys, 0},
        {3, 0x0D, 0, 0, 0},                     {3, 0x1B, 0, 0, 0},  // the dialogs that leave keys to DialogSelect
    };
    for (const Case& c : cases) {
        EventRecord e{c.what, c.ch, 0, Point{}, c.modifiers};
        SInt16 item = -7;
        EXPECT_EQ(c.item != 0, VYStdDialogFilterProc(d, &e, &item, c.flags) != 0) << int(c.ch) << " " << c.flags;
        EXPECT_EQ(c.item != 0 ? c.item : -7, item) << int(c.ch) << " " << c.flags;
    }
    // A default button that cannot be hit answers nothing.
    VYControlHandle ok = nullptr;
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(d, 1, &ok));
    HiliteControl(ok, 255);
    EventRecord ret{3, 0x0D, 0, Point{}, 0};
    SInt16 item = 0;
    EXPECT_FALSE(VYStdDialogFilterProc(d, &ret, &item, kVYStdFilterKeys));
    HideDialogItem(d, 2);
    EventRecord esc{3, 0x1B, 0, Point{}, 0};
    EXPECT_FALSE(VYStdDialogFilterProc(d, &esc, &item, kVYStdFilterKeys));
    EXPECT_FALSE(VYStdDialogFilterProc(nullptr, &esc, &item, kVYStdFilterKeys));
    VYCloseDialog(d);
}

}  // namespace

namespace {

// Items made at run time: inserted after an item (the later ones renumbered, their controls kept),
// removed with their controls, the focus following its field; identifiers, the owner's names and help
// texts kept by the control.
TEST(Dialogs, ItemsMadeAtRunTime) {
    Handle list = ItemList({One(kDialogItemButton, 0, 0, 1, "OK"), One(kDialogItemEditText, 0, 0, 0, "12"),
                            One(kDialogItemCheckBox, 0, 0, 1, "Last")});
    DialogRef d = VYNewDialogFromItems(list);
    ASSERT_NE(nullptr, d);
    VYControlHandle last = nullptr;
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(d, 3, &last));
    ASSERT_EQ(kErrNone, SelectDialogItemText(d, 2, 0, 32000));
    const Rect box{30, 0, 50, 100};
    const uint8_t title[] = {4, 'P', 'o', 'p', 's'};
    EXPECT_EQ(kErrParam, VYInsertDialogControlItem(d, 4, kDialogItemPopUp, &box, title, 1, 1, 3));
    EXPECT_EQ(kErrParam, VYInsertDialogControlItem(d, 0, kDialogItemUser, &box, title, 0, 0, 0));
    ASSERT_EQ(kErrNone, VYInsertDialogControlItem(d, 1, kDialogItemPopUp, &box, title, 9, 1, 3));
    EXPECT_EQ(4, CountDITL(d));
    EXPECT_EQ(3, GetDialogKeyboardFocusItem(d));  // the field moved up one
    VYControlHandle popup = nullptr, moved = nullptr;
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(d, 2, &popup));
    EXPECT_EQ(3, GetControlValue(popup));  // held within its range
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(d, 4, &moved));
    EXPECT_EQ(last, moved);  // the same control, renumbered
    Str255 text{};
    VYGetDialogItemText(d, 2, text);
    EXPECT_EQ(0, std::memcmp(text, title, sizeof title));

    const ControlID id{0x61756469, 19};
    ControlID back{};
    ASSERT_EQ(kErrNone, SetControlID(popup, &id));
    ASSERT_EQ(kErrNone, GetControlID(popup, &back));
    EXPECT_EQ(id.signature, back.signature);
    EXPECT_EQ(id.id, back.id);
    ASSERT_EQ(kErrNone, VYSetControlTag(popup, "Converter", "Key"));
    std::string first, second;
    ASSERT_EQ(kErrNone, VYGetControlTag(popup, &first, &second));
    EXPECT_EQ("Converter", first);
    EXPECT_EQ("Key", second);
    ASSERT_EQ(kErrNone, HMSetControlHelpContent(popup, "What it does"));
    EXPECT_EQ("What it does", VYGetControlHelpContent(popup));

    // Removing the field drops the focus; removing past the end takes what there is.
    ASSERT_EQ(kErrNone, RemoveDialogItems(d, 3, 1));
    EXPECT_EQ(0, GetDialogKeyboardFocusItem(d));
    EXPECT_EQ(3, CountDITL(d));
    EXPECT_EQ(kErrParam, RemoveDialogItems(d, 4, 1));
    ASSERT_EQ(kErrNone, RemoveDialogItems(d, 2, 10));
    EXPECT_EQ(1, CountDITL(d));
    VYCloseDialog(d);
    DisposeHandle(list);
}

}  // namespace


namespace {

// Run-loop timers fire by the tick count while attached, once per due time (a late turn fires once),
// and never after they are invalidated.
TEST(RunLoopTimers, FireWhileAttachedAtTheirInterval) {
    VYSetManualTickCount(true, 1000);
    int fired = 0;
    VYRunLoopTimerRef t = VYRunLoopTimerCreate(0, 0.5, [](VYRunLoopTimerRef, void* info) { ++*static_cast<int*>(info); },
                                               &fired);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(0u, VYRunLoopFireDueTimers());  // not attached yet
    VYRunLoopAddCommonModesTimer(t);
    EXPECT_EQ(1u, VYRunLoopFireDueTimers());  // first due at once
    EXPECT_EQ(0u, VYRunLoopFireDueTimers());
    VYAdvanceManualTickCount(29);
    EXPECT_EQ(0u, VYRunLoopFireDueTimers());
    VYAdvanceManualTickCount(1);  // 30 ticks: half a second
    EXPECT_EQ(1u, VYRunLoopFireDueTimers());
    VYAdvanceManualTickCount(95);  // three intervals late: one firing, the next on the grid
    EXPECT_EQ(1u, VYRunLoopFireDueTimers());
    VYAdvanceManualTickCount(25);
    EXPECT_EQ(1u, VYRunLoopFireDueTimers());
    VYRunLoopRemoveTimer(t);
    VYAdvanceManualTickCount(60);
    EXPECT_EQ(0u, VYRunLoopFireDueTimers());
    VYRunLoopAddCommonModesTimer(t);
    EXPECT_EQ(1u, VYRunLoopFireDueTimers());
    VYRunLoopTimerInvalidate(t);
    EXPECT_FALSE(VYRunLoopTimerIsValid(t));
    VYRunLoopAddCommonModesTimer(t);  // an invalid timer is not attached
    EXPECT_FALSE(VYRunLoopContainsTimer(t));
    VYAdvanceManualTickCount(60);
    EXPECT_EQ(0u, VYRunLoopFireDueTimers());
    EXPECT_EQ(5, fired);
    VYRunLoopTimerRelease(t);
    EXPECT_EQ(nullptr, VYRunLoopTimerCreate(-1, 0.5, [](VYRunLoopTimerRef, void*) {}, nullptr));
    VYSetManualTickCount(false, 0);
}

// The best-size message: buttons, check boxes and radio buttons fit their titles in the system font
// at 12 (left and top kept); other controls neither have the feature nor answer.
TEST(Dialogs, BestSizeMessage) {
    Handle list = ItemList({One(kDialogItemButton, 0, 0, 1, "Settings..."), One(kDialogItemCheckBox, 0, 0, 1, "Video"),
                            One(kDialogItemRadioButton, 0, 0, 1, "A much longer title"),
                            One(kDialogItemPopUp, 1, 1, 3, "")});
    DialogRef d = VYNewDialogFromItems(list);
    ASSERT_NE(nullptr, d);
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(d));
    TextFont(kVYSystemFont);
    TextSize(kVYControlTitleSize);
    struct Case {
        SInt16 item;
        const char* title;
        bool feature;
        SInt16 extraWidth, height;
    } const cases[] = {
        {1, "Settings...", true, 16, 20},
        {2, "Video", true, 16, 16},
        {3, "A much longer title", true, 16, 16},
        {4, "", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        VYControlHandle control = nullptr;
        ASSERT_EQ(kErrNone, GetDialogItemAsControl(d, c.item, &control));
        UInt32 features = 0xFFFFFFFF;
        ASSERT_EQ(kErrNone, GetControlFeatures(control, &features));
        EXPECT_EQ(c.feature ? kControlSupportsCalcBestRect : 0u, features);
        Rect r{5, 7, 105, 307};
        EXPECT_EQ(c.feature ? 1 : 0, SendControlMessage(control, kControlMsgCalcBestRect, &r));
        if (!c.feature) {
            EXPECT_EQ(307, r.right);
            continue;
        }
        Str255 title{};
        title[0] = static_cast<UInt8>(std::strlen(c.title));
        std::memcpy(title + 1, c.title, title[0]);
        EXPECT_EQ(5, r.top);
        EXPECT_EQ(7, r.left);
        EXPECT_EQ(7 + c.extraWidth + StringWidth(title), r.right);
        EXPECT_EQ(5 + c.height, r.bottom);
        EXPECT_EQ(0, SendControlMessage(control, 13, &r));  // another message
    }
    EXPECT_EQ(kErrParam, GetControlFeatures(nullptr, nullptr));
    SetPort(saved);
    VYCloseDialog(d);
    DisposeHandle(list);
}

}  // namespace

namespace {

// Item lists appended relative to an item, and items moved with their controls.
TEST(Dialogs, AppendRelativeAndMoveItems) {
    Handle list = ItemList({One(kDialogItemUser, 0, 0, 0, ""), One(kDialogItemEditText, 0, 0, 0, "12345")});
    DialogRef d = VYNewDialogFromItems(list);
    ASSERT_NE(nullptr, d);
    const Rect area{40, 50, 60, 150};
    ASSERT_EQ(kErrNone, SetDialogItemRect(d, 1, &area));
    Handle more = ItemList({One(kDialogItemStaticText, 0, 0, 0, "a"), One(kDialogItemCheckBox, 0, 0, 1, "b")});
    ASSERT_EQ(kErrNone, AppendDITL(d, more, -1));
    ASSERT_EQ(4, CountDITL(d));
    Rect r{};
    VYGetDialogItem(d, 3, nullptr, &r, nullptr);
    EXPECT_EQ(40, r.top);
    EXPECT_EQ(50, r.left);
    EXPECT_EQ(60, r.bottom);
    EXPECT_EQ(150, r.right);
    VYControlHandle box = nullptr;
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(d, 4, &box));
    GetControlBounds(box, &r);
    EXPECT_EQ(50, r.left) << "the control moves with its item";
    // Method 0 keeps the rectangles; an item past the count and positive methods are refused.
    ASSERT_EQ(kErrNone, AppendDITL(d, more, 0));
    VYGetDialogItem(d, 5, nullptr, &r, nullptr);
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(kErrParam, AppendDITL(d, more, -7));
    EXPECT_EQ(kErrParam, AppendDITL(d, more, 2));
    EXPECT_EQ(6, CountDITL(d));
    // A focused field moved keeps its text and selection; its control follows.
    ASSERT_EQ(kErrNone, SelectDialogItemText(d, 2, 1, 3));
    const Rect moved{100, 10, 116, 90};
    ASSERT_EQ(kErrNone, SetDialogItemRect(d, 2, &moved));
    SInt16 start = 0, end = 0;
    VYGetDialogItemSelection(d, 2, &start, &end);
    EXPECT_EQ(1, start);
    EXPECT_EQ(3, end);
    EXPECT_EQ(2, GetDialogKeyboardFocusItem(d));
    Str255 text{};
    VYGetDialogItemText(d, 2, text);
    EXPECT_EQ(std::string("12345"), std::string(reinterpret_cast<char*>(text + 1), text[0]));
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(d, 2, &box));
    GetControlBounds(box, &r);
    EXPECT_EQ(100, r.top);
    EXPECT_EQ(kErrParam, SetDialogItemRect(d, 7, &moved));
    EXPECT_EQ(kErrParam, SetDialogItemRect(d, 1, nullptr));
    VYCloseDialog(d);
    DisposeHandle(more);
    DisposeHandle(list);
}

// With a control hierarchy every item has a control: a group box hides and shows the items embedded
// in it (an inner box's too), an item hidden by itself stays hidden, the window's root takes back the
// items of a box that is removed, and the pane of a user item takes a control made in the port.
TEST(Dialogs, ControlHierarchyEmbedsItems) {
    Handle list = ItemList({One(kDialogItemUser, 0, 0, 0, ""), One(kDialogItemGroupBox, 0, 0, 0, "Group"),
                            One(kDialogItemStaticText, 0, 0, 0, "a"), One(kDialogItemCheckBox, 0, 0, 1, "b"),
                            One(kDialogItemGroupBox, 0, 0, 0, "Inner"), One(kDialogItemEditText, 0, 0, 0, "1")});
    DialogRef d = VYNewDialogFromItems(list);
    ASSERT_NE(nullptr, d);
    VYControlHandle c[7] = {};
    for (SInt16 i : {1, 2, 3, 5}) EXPECT_EQ(kErrParam, GetDialogItemAsControl(d, i, &c[i])) << "plain: " << i;
    VYSetDialogControlHierarchy(d, true);
    for (SInt16 i = 1; i <= 6; ++i) ASSERT_EQ(kErrNone, GetDialogItemAsControl(d, i, &c[i])) << i;
    for (int i : {3, 4, 5}) ASSERT_EQ(kErrNone, EmbedControl(c[i], c[2]));
    ASSERT_EQ(kErrNone, EmbedControl(c[6], c[5]));
    HideDialogItem(d, 4);  // hidden by itself
    HideDialogItem(d, 2);
    for (SInt16 i = 2; i <= 6; ++i) EXPECT_TRUE(VYIsDialogItemHidden(d, i)) << i;
    Rect r{};
    VYGetDialogItem(d, 6, nullptr, &r, nullptr);
    EXPECT_GT(r.left, kVYHiddenItemEdge) << "moved out of sight with its boxes";
    ShowDialogItem(d, 2);
    for (SInt16 i : {2, 3, 5, 6}) EXPECT_FALSE(VYIsDialogItemHidden(d, i)) << i;
    EXPECT_TRUE(VYIsDialogItemHidden(d, 4)) << "hidden by itself, it stays hidden";
    VYGetDialogItem(d, 6, nullptr, &r, nullptr);
    EXPECT_EQ(0, r.left);
    // A control made in the port goes into the user item's pane.
    static const unsigned char kNoTitle[] = {0};
    const Rect bar{0, 84, 100, 100};
    VYControlHandle scroll =
        NewControl(GetWindowPort(GetDialogWindow(d)), &bar, kNoTitle, true, 0, 0, 3, kScrollBarProc, 0);
    ASSERT_NE(nullptr, scroll);
    ASSERT_EQ(kErrNone, EmbedControl(scroll, c[1]));
    EXPECT_EQ(c[1], VYGetControlEmbedder(scroll));
    DisposeControl(scroll);
    // The inner box removed: its item is on the root again, and hiding the outer box leaves it shown.
    ASSERT_EQ(kErrNone, RemoveDialogItems(d, 5, 1));
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(d, 5, &c[6]));
    EXPECT_EQ(nullptr, VYGetControlEmbedder(c[6]));
    HideDialogItem(d, 2);
    EXPECT_FALSE(VYIsDialogItemHidden(d, 5));
    EXPECT_TRUE(VYIsDialogItemHidden(d, 3));
    ShortenDITL(d, 4);
    ASSERT_EQ(1, CountDITL(d));
    VYCloseDialog(d);
    DisposeHandle(list);
}

}  // namespace

namespace {

// An item's reference value, its sub-menu and its properties stay with the item; a property never set,
// or a buffer too small for it, is refused.
TEST(Dialogs, MenuItemReferenceValuesAndProperties) {
    VYMenuHandle menu = NewMenu(-8100, nullptr);
    static const uint8_t kOne[] = {3, 'O', 'n', 'e'}, kTwo[] = {3, 'T', 'w', 'o'};
    ASSERT_EQ(VYInsertMenuItemText(menu, kOne, 0, kMenuItemAttrIgnoreMeta, 0), kErrNone);
    ASSERT_EQ(VYInsertMenuItemText(menu, kTwo, 1, kMenuItemAttrIgnoreMeta, 0), kErrNone);
    EXPECT_EQ(SetMenuItemRefCon(menu, 2, 0x696D6167), kErrNone);
    EXPECT_EQ(SetMenuItemHierarchicalID(menu, 2, -8099), kErrNone);
    const int32_t index = 7;
    EXPECT_EQ(SetMenuItemProperty(menu, 2, 0x696E6478, 0x696E6478, 4, &index), kErrNone);
    RefConType ref = 1;
    SInt16 sub = 1;
    EXPECT_EQ(GetMenuItemRefCon(menu, 1, &ref), kErrNone);
    EXPECT_EQ(ref, 0);
    EXPECT_EQ(GetMenuItemRefCon(menu, 2, &ref), kErrNone);
    EXPECT_EQ(ref, 0x696D6167);
    EXPECT_EQ(GetMenuItemHierarchicalID(menu, 2, &sub), kErrNone);
    EXPECT_EQ(sub, -8099);
    int32_t got = 0;
    UInt32 size = 0;
    EXPECT_EQ(GetMenuItemProperty(menu, 2, 0x696E6478, 0x696E6478, 4, &size, &got), kErrNone);
    EXPECT_EQ(got, 7);
    EXPECT_EQ(size, 4u);
    uint8_t small[2];
    EXPECT_EQ(GetMenuItemProperty(menu, 2, 0x696E6478, 0x696E6478, 2, &size, small), kErrParam);
    EXPECT_EQ(GetMenuItemProperty(menu, 1, 0x696E6478, 0x696E6478, 4, &size, &got), kErrParam);
    EXPECT_EQ(SetMenuItemRefCon(menu, 3, 1), kErrParam);  // no such item
    DisposeMenu(menu);
}

}  // namespace

namespace {

// The theme figures: the tab heights, the fonts' sizes, and widths measured in the font asked for with
// the port's own text size kept.
TEST(Dialogs, ThemeMetricsAndFonts) {
    EXPECT_EQ(VYGetThemeMetric(kVYThemeMetricTabHeight), 22);
    EXPECT_EQ(VYGetThemeMetric(kVYThemeMetricSmallTabHeight), 18);
    EXPECT_EQ(VYGetThemeMetric(11), 0);
    EXPECT_EQ(VYThemeFontSize(0), 12);
    EXPECT_EQ(VYThemeFontSize(1), 10);
    GWorldPtr world = nullptr;
    const Rect r{0, 0, 20, 200};
    ASSERT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), kErrNone);
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(world);
    TextSize(18);
    EXPECT_EQ(VYThemeFontSize(kVYThemeCurrentPortFont), 18);
    static const uint8_t kText[] = {10, 'B', 'r', 'i', 'g', 'h', 't', 'n', 'e', 's', 's'};
    const SInt16 normal = VYThemeStringWidth(kText, 0), small = VYThemeStringWidth(kText, 1);
    EXPECT_GT(normal, small);
    EXPECT_GT(small, 0);
    EXPECT_EQ(GetPortTextSize(world), 18);  // kept
    SetPort(saved);
    DisposeGWorld(world);
}

}  // namespace
