// What the settings dialogs need of the dialog layer beyond items and modal rounds: edit texts and their
// key filter, sliders tracked live, disabled and hidden items, menu edits, the modal loop with its event
// procedure and commands, sheets, the scripted responder (its text form and its errors), GetKeys and the
// manual tick count that Delay advances.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/drag.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/standard_file.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ItemSpec {
    uint8_t kind;
    Rect box;
    int16_t value, minimum, maximum;
    const char* text;
};

Handle ItemList(const std::vector<ItemSpec>& items) {
    Bytes b = {static_cast<uint8_t>(items.size() >> 8), static_cast<uint8_t>(items.size())};
    for (const ItemSpec& i : items) {
        b.push_back(i.kind);
        for (int16_t v :
             {i.box.top, i.box.left, i.box.bottom, i.box.right, i.value, i.minimum, i.maximum, int16_t{0}}) {
            b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            b.push_back(static_cast<uint8_t>(v));
        }
        b.push_back(static_cast<uint8_t>(std::strlen(i.text)));
        b.insert(b.end(), i.text, i.text + std::strlen(i.text));
    }
    Handle h = NewHandle(static_cast<Size>(b.size()));
    std::memcpy(*h, b.data(), b.size());
    return h;
}

std::string Text(DialogRef d, SInt16 item) {
    Str255 t;
    VYGetDialogItemText(d, item, t);
    return std::string(reinterpret_cast<char*>(t + 1), t[0]);
}

// A dialog: OK, Cancel, two edit texts, a slider 0..100 over 110 pixels, a check box, a pop-up.
struct Fixture {
    Handle list = nullptr;
    DialogRef d = nullptr;
    Fixture() {
        list = ItemList({{kDialogItemButton, {100, 10, 120, 70}, 0, 0, 1, "OK"},
                         {kDialogItemButton, {100, 80, 120, 140}, 0, 0, 1, "Cancel"},
                         {kDialogItemEditText, {10, 10, 26, 100}, 0, 0, 0, "12"},
                         {kDialogItemEditText, {40, 10, 56, 100}, 0, 0, 0, ""},
                         {kDialogItemSlider, {70, 10, 86, 120}, 50, 0, 100, ""},
                         {kDialogItemCheckBox, {10, 120, 26, 200}, 0, 0, 1, "Box"},
                         {kDialogItemPopUp, {40, 120, 56, 200}, 1, 1, 1, ""}});
        d = VYNewDialogFromItems(list);
        MoveWindow(d, 50, 100, false);
        ShowWindow(d);
    }
    ~Fixture() {
        VYSetDialogScript(nullptr);
        VYCloseDialog(d);
        DisposeHandle(list);
        VYSetCurrentKeyModifiers(0);
    }
};

EventRecord Key(char c, uint16_t modifiers = 0) {
    return EventRecord{kKeyDown, static_cast<uintptr_t>(static_cast<uint8_t>(c)), 0, {}, modifiers};
}

bool DigitsOnly(DialogRef, SInt16, const EventRecord* e, RefConType) {
    const auto c = static_cast<unsigned char>(e->message & 0xFF);
    return c < 0x20 || (c >= '0' && c <= '9');
}

TEST(DialogLayer, EditTextsTypeSelectAndFilter) {
    Fixture f;
    EXPECT_EQ(0, GetDialogKeyboardFocusItem(f.d));
    EventRecord a = Key('a');
    EXPECT_FALSE(VYTypeIntoDialog(f.d, &a));                   // no focus
    EXPECT_EQ(kErrParam, SelectDialogItemText(f.d, 5, 0, 1));  // a slider is no field
    ASSERT_EQ(kErrNone, SelectDialogItemText(f.d, 3, 0, 32000));
    SInt16 s = 0, e = 0;
    VYGetDialogItemSelection(f.d, 3, &s, &e);
    EXPECT_EQ(0, s);
    EXPECT_EQ(2, e);  // clamped to the text
    // Typing replaces the selection; backspace and the arrows edit around the caret.
    struct Case {
        char key;
        const char* text;
        SInt16 caret;
    };
    const Case cases[] = {{'7', "7", 1},   {'.', "7.", 2}, {0x1C, "7.", 1}, {'5', "75.", 2}, {0x08, "7.", 1},
                          {0x1D, "7.", 2}, {0x08, "7", 1}, {0x08, "", 0},   {0x08, "", 0}};
    for (const Case& c : cases) {
        EventRecord k = Key(c.key);
        EXPECT_TRUE(VYTypeIntoDialog(f.d, &k)) << int(c.key);
        EXPECT_EQ(c.text, Text(f.d, 3)) << int(c.key);
        VYGetDialogItemSelection(f.d, 3, &s, &e);
        EXPECT_EQ(c.caret, s) << int(c.key);
    }
    // A field holds 255 characters.
    for (int n = 0; n < 300; ++n) {
        EventRecord k = Key('x');
        VYTypeIntoDialog(f.d, &k);
    }
    EXPECT_EQ(255u, Text(f.d, 3).size());
    // The key filter sees every key first; DialogSelect answers the field for a key it took.
    VYSetDialogEditKeyFilter(f.d, &DigitsOnly, 0);
    SelectDialogItemText(f.d, 4, 0, 0);
    DialogRef which = nullptr;
    SInt16 item = 0;
    EventRecord letter = Key('q'), digit = Key('4');
    EXPECT_FALSE(DialogSelect(&letter, &which, &item));
    EXPECT_TRUE(DialogSelect(&digit, &which, &item));
    EXPECT_EQ(f.d, which);
    EXPECT_EQ(4, item);
    EXPECT_EQ("4", Text(f.d, 4));
    // Return and Escape are the default answers; Command-Escape is not, Command-period is.
    struct Answer {
        char c;
        uint16_t modifiers;
        bool hit;
        SInt16 item;
    };
    for (const Answer& c : {Answer{0x0D, 0, true, 1}, Answer{0x03, 0, true, 1}, Answer{0x1B, 0, true, 2},
                            Answer{0x1B, 0x100, false, 0}, Answer{'.', 0x100, true, 2}}) {
        EventRecord k = Key(c.c, c.modifiers);
        item = 0;
        EXPECT_EQ(c.hit, DialogSelect(&k, &which, &item) != 0) << int(c.c);
        EXPECT_EQ(c.item, item) << int(c.c);
    }
}

TEST(DialogLayer, DisabledHiddenAndShortenedItems) {
    Fixture f;
    Rect box{};
    uint8_t kind = 0;
    VYGetDialogItem(f.d, 6, &kind, &box, nullptr);
    ASSERT_EQ(kErrNone, VYSetDialogItem(f.d, 6, kDialogItemCheckBox | kDialogItemDisabled, &box));
    EXPECT_TRUE(VYIsDialogItemDisabled(f.d, 6));
    // Hiding moves the item past the edge, showing moves it back.
    HideDialogItem(f.d, 3);
    Rect hidden{};
    VYGetDialogItem(f.d, 3, nullptr, &hidden, nullptr);
    EXPECT_GT(hidden.left, kVYHiddenItemEdge);
    HideDialogItem(f.d, 3);  // twice: still one shift
    VYGetDialogItem(f.d, 3, nullptr, &hidden, nullptr);
    EXPECT_EQ(10 + kVYHiddenItemShift, hidden.left);
    ShowDialogItem(f.d, 3);
    VYGetDialogItem(f.d, 3, nullptr, &hidden, nullptr);
    EXPECT_EQ(10, hidden.left);
    SelectDialogItemText(f.d, 4, 0, 0);
    ShortenDITL(f.d, 4);
    EXPECT_EQ(3, CountDITL(f.d));
    EXPECT_EQ(0, GetDialogKeyboardFocusItem(f.d));  // the field went with them
    ShortenDITL(f.d, 100);
    EXPECT_EQ(0, CountDITL(f.d));
}

// Runs a script against the fixture's dialog through the modal loop without an event procedure.
struct ScriptRun {
    VYDialogScript* script = nullptr;
    explicit ScriptRun(const char* text) {
        std::string error;
        EXPECT_EQ(kErrNone, VYParseDialogScript(text, &script, &error)) << error;
        VYSetDialogScript(script);
    }
    ~ScriptRun() { VYDisposeDialogScript(script); }
};

// A knob 0..360 on a 40-pixel dial centred at (170, 120): found and tracked like a slider, its value the
// angle clockwise from the top; the indicator drawn at the value (in extended mode at the 32-bit value).
TEST(DialogLayer, KnobsTurnWithTheMouse) {
    Handle list = ItemList({{kDialogItemButton, {10, 10, 30, 70}, 0, 0, 1, "OK"},
                            {kDialogItemKnob, {100, 150, 140, 190}, 0, 0, 360, ""}});
    DialogRef d = VYNewDialogFromItems(list);
    MoveWindow(d, 50, 100, false);
    ShowWindow(d);
    VYControlHandle knob = nullptr;
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(d, 2, &knob));
    static std::vector<SInt16> seen;
    seen.clear();
    struct Procs {
        static void Track(VYControlHandle c, SInt16) { seen.push_back(GetControlValue(c)); }
    };
    {
        ScriptRun r("down 170 101\ndrag 189 120\ndrag 170 139\nup 151 120\n");
        EventRecord e{};
        SInt16 answer = 0;
        ASSERT_TRUE(VYNextDialogScriptEvent(d, &e, &answer));
        Point local = e.where;
        SetPortWindowPort(d);
        GlobalToLocal(&local);
        VYControlHandle hit = nullptr;
        EXPECT_EQ(kControlIndicatorPart, FindControl(local, GetWindowPort(d), &hit));
        EXPECT_EQ(knob, hit);
        EXPECT_EQ(kControlIndicatorPart, TrackControl(hit, local, &Procs::Track));
        EXPECT_EQ((std::vector<SInt16>{0, 90, 180, 270}), seen);
    }
    struct Tip {
        SInt16 value;
        Point at;
    } tips[] = {{0, {101, 170}}, {90, {120, 189}}, {180, {139, 170}}, {270, {120, 151}}, {360, {101, 170}}};
    for (const Tip& t : tips) {
        SetControlValue(knob, t.value);
        const Point p = VYGetKnobIndicatorPoint(knob);
        EXPECT_EQ(p.h, t.at.h) << t.value;
        EXPECT_EQ(p.v, t.at.v) << t.value;
        EXPECT_EQ(VYKnobValueAt(knob, t.at), t.value == 360 ? 0 : t.value);
    }
    // In extended mode the owner's value places the indicator: 3000 of -1000..7000 is half a turn.
    VYSliderExtendedRecord* x = VYGetSliderExtendedRecord(knob);
    ASSERT_NE(x, nullptr);
    x->extendedMode = 1;
    x->minimum = -1000;
    x->maximum = 7000;
    x->extendedValue = 3000;
    SetControlValue(knob, 0);
    const Point half = VYGetKnobIndicatorPoint(knob);
    EXPECT_EQ(half.h, 170);
    EXPECT_EQ(half.v, 139);
    VYCloseDialog(d);
    DisposeHandle(list);
}

TEST(DialogLayer, ScriptedClicksTrackControlsAndChoosePopups) {
    Fixture f;
    // The slider (10..120, thumb 10: 100 pixels of track for 0..100) follows the drag live.
    static std::vector<SInt16> seen;
    seen.clear();
    struct Procs {
        static void Track(VYControlHandle c, SInt16) { seen.push_back(GetControlValue(c)); }
    };
    VYControlHandle slider = nullptr;
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(f.d, 5, &slider));
    EXPECT_EQ(100, VYGetSliderTrackLength(slider));
    {
        ScriptRun r("down item 5\ndrag 40 78\ndrag 95 78\nup 300 78\n");
        EventRecord e{};
        SInt16 answer = 0;
        ASSERT_TRUE(VYNextDialogScriptEvent(f.d, &e, &answer));
        EXPECT_EQ(kMouseDown, e.what);
        Point local = e.where;
        SetPortWindowPort(f.d);
        GlobalToLocal(&local);
        VYControlHandle hit = nullptr;
        EXPECT_EQ(kControlIndicatorPart, FindControl(local, GetWindowPort(f.d), &hit));
        EXPECT_EQ(slider, hit);
        EXPECT_EQ(kControlIndicatorPart, TrackControl(hit, local, &Procs::Track));
        EXPECT_EQ((std::vector<SInt16>{50, 25, 80, 100}), seen);  // at the down, each drag, the release
        EXPECT_FALSE(VYNextDialogScriptEvent(f.d, &e, &answer));  // the drags went with the press
    }
    // Through the modal loop: a check-box click is item 6 (not toggled: that is the owner's), a pop-up
    // click takes the choice, a click in a field focuses it, typing goes there; OK ends the loop.
    VYMenuHandle menu = NewMenu(300, reinterpret_cast<const unsigned char*>("\x01M"));
    AppendMenu(menu, reinterpret_cast<const unsigned char*>("\x0b"
                                                            "One;Two;Six"));
    VYControlHandle popup = nullptr;
    GetDialogItemAsControl(f.d, 7, &popup);
    SetControlPopupMenuHandle(popup, menu);
    static std::vector<SInt16> items;
    items.clear();
    struct Proc {
        static void Events(void*, EventRecord* e, SInt32* result, void*) {
            DialogRef d = nullptr;
            SInt16 item = 0;
            if (DialogSelect(e, &d, &item)) {
                items.push_back(item);
                if (item == 1 || item == 2) *result = item;
            }
        }
    };
    ASSERT_EQ(kErrNone, VYInstallDialogEventHandlers(f.d, &Proc::Events, nullptr, 0));
    {
        ScriptRun r("down item 6\nup\npopup 7 3\ndown item 4\nup\ntype 42\nok\nkey x\n");
        ASSERT_EQ(kErrNone, RunAppModalLoopForWindow(f.d));
        EXPECT_EQ(kVYCommandOK, VYGetModalLoopCommand(f.d));
        EXPECT_EQ((std::vector<SInt16>{6, 7, 4, 4, 4, 1}), items);
        EXPECT_EQ(3, GetControlValue(popup));
        EXPECT_EQ("42", Text(f.d, 4));
        EXPECT_EQ(8u, VYDialogScriptStepsTaken(r.script));  // the loop stopped at OK
    }
    {
        items.clear();
        ScriptRun r("cancel\n");
        RunAppModalLoopForWindow(f.d);
        EXPECT_EQ(kVYCommandCancel, VYGetModalLoopCommand(f.d));
        EXPECT_EQ((std::vector<SInt16>{2}), items);
    }
    // Without a script the loop ends as Cancel without an event; so does a script that runs out.
    items.clear();
    RunAppModalLoopForWindow(f.d);
    EXPECT_EQ(kVYCommandCancel, VYGetModalLoopCommand(f.d));
    EXPECT_TRUE(items.empty());
    {
        ScriptRun r("key 1\nticks 3\n");
        RunAppModalLoopForWindow(f.d);
        EXPECT_EQ(kVYCommandCancel, VYGetModalLoopCommand(f.d));
    }
    // A procedure that never ends the loop meets the bound; Quit ends it at once.
    struct Never {
        static void Events(void*, EventRecord*, SInt32*, void* w) {
            QuitAppModalLoopForWindow(static_cast<WindowRef>(w));
        }
    };
    VYInstallDialogEventHandlers(f.d, &Never::Events, f.d, 0);
    {
        ScriptRun r("ticks 1\nticks 1\nok\n");
        RunAppModalLoopForWindow(f.d);
        EXPECT_EQ(1u, VYDialogScriptStepsTaken(r.script));
        EXPECT_EQ(kVYCommandCancel, VYGetModalLoopCommand(f.d));
    }
    SetControlPopupMenuHandle(popup, nullptr);
    DisposeMenu(menu);
}

TEST(DialogLayer, ScriptsHoldKeysAndStepTheManualClock) {
    Fixture f;
    VYSetManualTickCount(true, 1000);
    EXPECT_EQ(1000u, TickCount());
    UInt32 after = 0;
    Delay(8, &after);
    EXPECT_EQ(1008u, after);
    ScriptRun r("hold option shift\nticks 30\nkey 2 cmd\nhold none\n");
    EventRecord e{};
    SInt16 answer = 0;
    ASSERT_TRUE(VYNextDialogScriptEvent(f.d, &e, &answer));
    KeyMap keys;
    GetKeys(keys);
    EXPECT_TRUE(VYIsKeyInMap(keys, kVYKeyCodeOption));
    EXPECT_TRUE(VYIsKeyInMap(keys, kVYKeyCodeShift));
    EXPECT_FALSE(VYIsKeyInMap(keys, kVYKeyCodeCommand));
    EXPECT_EQ(kOptionKeyModifier | kShiftKeyModifier, GetCurrentKeyModifiers());
    ASSERT_TRUE(VYNextDialogScriptEvent(f.d, &e, &answer));
    EXPECT_EQ(1038u, TickCount());
    ASSERT_TRUE(VYNextDialogScriptEvent(f.d, &e, &answer));
    EXPECT_EQ(kKeyDown, e.what);
    EXPECT_EQ(uintptr_t{'2' | 0x13 << 8}, e.message);  // Command-2 carries its key code
    EXPECT_EQ(kCmdKeyModifier | kOptionKeyModifier | kShiftKeyModifier, e.modifiers);
    ASSERT_TRUE(VYNextDialogScriptEvent(f.d, &e, &answer));
    EXPECT_EQ(0u, GetCurrentKeyModifiers());
    VYSetManualTickCount(false, 0);
    EXPECT_GT(TickCount() + 1, 0u);
}

// What a window's receive handler was given by a scripted drop.
struct Received {
    Point mouse{};
    FlavorType type = 0;
    Bytes data;
};

VYStatus Receive(WindowRef, void* refCon, DragRef drag) {
    auto* r = static_cast<Received*>(refCon);
    GetDragMouse(drag, nullptr, &r->mouse);
    DragItemRef item = 0;
    GetDragItemReferenceNumber(drag, 1, &item);
    GetFlavorType(drag, item, 1, &r->type);
    Size size = 0;
    GetFlavorDataSize(drag, item, r->type, &size);
    r->data.resize(static_cast<size_t>(size));
    GetFlavorData(drag, item, r->type, r->data.data(), &size, 0);
    return kErrNone;
}

// A script's drops reach the window's receive handler at the item's centre: a text as 'TEXT' (the rest
// of the line), a file as 'hfs ' with its type, and a step's event after it is a null event.
TEST(DialogLayer, ScriptedDropsReachTheWindowsHandlers) {
    Fixture f;
    Received got;
    ASSERT_EQ(kErrNone, InstallReceiveHandler(Receive, GetDialogWindow(f.d), &got));
    const std::string file = ::testing::TempDir() + "dropped.pict";
    if (FILE* out = std::fopen(file.c_str(), "wb")) std::fclose(out);
    const std::string script = "drop item 4 text 12.5 and more \ndrop item 3 file " + file + " PICT\n";
    ScriptRun r(script.c_str());
    EventRecord e{};
    SInt16 answer = 0;
    ASSERT_TRUE(VYNextDialogScriptEvent(f.d, &e, &answer));
    EXPECT_EQ(kNullEvent, e.what);
    EXPECT_EQ(FourCC("TEXT"), got.type);
    EXPECT_EQ("12.5 and more", std::string(got.data.begin(), got.data.end()));
    // Item 4's centre (48, 55) on the global plane.
    Rect content{};
    GetWindowBounds(GetDialogWindow(f.d), kWindowContentRgn, &content);
    EXPECT_EQ(content.top + 48, got.mouse.v);
    EXPECT_EQ(content.left + 55, got.mouse.h);
    ASSERT_TRUE(VYNextDialogScriptEvent(f.d, &e, &answer));
    EXPECT_EQ(kDragFlavorTypeHFS, got.type);
    ASSERT_EQ(sizeof(HFSFlavor), got.data.size());
    HFSFlavor flavour{};
    std::memcpy(&flavour, got.data.data(), sizeof flavour);
    EXPECT_EQ(FourCC("PICT"), flavour.fileType);
    EXPECT_EQ(std::string("dropped.pict"),
              std::string(reinterpret_cast<const char*>(flavour.fileSpec.name + 1), flavour.fileSpec.name[0]));
    RemoveReceiveHandler(Receive, GetDialogWindow(f.d));
    std::remove(file.c_str());
}

// The file chooser takes the script's next step when it is a choice: a file of a listed type is chosen;
// another type, a folder, a path naming nothing, or any other next step (left for the dialog) is Cancel.
TEST(DialogLayer, TheFileChooserTakesTheScriptsChoice) {
    Fixture f;
    const std::string file = ::testing::TempDir() + "chosen.png";
    if (FILE* out = std::fopen(file.c_str(), "wb")) std::fclose(out);
    const OSType types[] = {FourCC("PNGf"), FourCC("vyif")};
    struct Case {
        std::string step;
        bool good, taken;
    } cases[] = {
        {"choose " + file + " vyif", true, true},     {"choose " + file + " JPEG", false, true},
        {"choose " + file, false, true},              {"choose " + ::testing::TempDir() + " vyif", false, true},
        {"choose /no/such/file vyif", false, true},   {"ok", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const std::string text = c.step + "\n";
        ScriptRun r(text.c_str());
        StandardFileReply reply{};
        reply.sfGood = true;
        StandardGetFilePreview(nullptr, 2, types, &reply);
        EXPECT_EQ(c.good, reply.sfGood != 0);
        EXPECT_EQ(c.taken ? 1u : 0u, VYDialogScriptStepsTaken(r.script));
        if (c.good) {
            EXPECT_EQ(FourCC("vyif"), reply.sfType);
            EXPECT_EQ(std::string("chosen.png"),
                      std::string(reinterpret_cast<const char*>(reply.sfFile.name + 1), reply.sfFile.name[0]));
        }
    }
    // Every type offered, with no list.
    ScriptRun any(("choose " + file + "\n").c_str());
    StandardFileReply reply{};
    StandardGetFilePreview(nullptr, -1, nullptr, &reply);
    EXPECT_TRUE(reply.sfGood);
    std::remove(file.c_str());
}

TEST(DialogLayer, ScriptErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"ok\njump 3\n", "line 2: unknown step \"jump\""},
        {"key\n", "line 1: a key is wanted after \"key\""},
        {"key ab\n", "line 1: a key is wanted after \"key\""},
        {"key a meta\n", "line 1: unexpected \"meta\""},
        {"down item\n", "line 1: an item number is wanted after \"item\""},
        {"# fine\n\ndrag\n", "line 3: a point or \"item N\" is wanted after \"drag\""},
        {"popup 7\n", "line 1: \"popup ITEM CHOICE\" is wanted"},
        {"menu 200\n", "line 1: \"menu MENU-ID ITEM\" is wanted"},
        {"menu 200 0\n", "line 1: \"menu MENU-ID ITEM\" is wanted"},
        {"ticks -1\n", "line 1: \"ticks N\" is wanted (0 to 32767)"},
        {"ok now\n", "line 1: \"ok\" takes nothing after it"},
        {"type\n", "line 1: text is wanted after \"type\""},
        {"drop item 3 move x\n", "line 1: \"drop item N text TEXT\" or \"drop item N file PATH [TYPE]\" is wanted"},
        {"drop item 3 file /a/b PNG\n", "line 1: a file's type is four characters"},
        {"choose\n", "line 1: \"choose PATH [TYPE]\" is wanted (a type of four characters)"},
    };
    for (const Case& c : cases) {
        VYDialogScript* s = reinterpret_cast<VYDialogScript*>(1);
        std::string error;
        EXPECT_EQ(kErrParam, VYParseDialogScript(c.text, &s, &error)) << c.text;
        EXPECT_EQ(nullptr, s);
        EXPECT_EQ(c.error, error) << c.text;
    }
    VYDialogScript* s = nullptr;
    std::string error;
    ASSERT_EQ(kErrNone,
              VYParseDialogScript("key return\nautokey right shift\nkey 0x7f code 0x33 # delete\n"
                                  "type a b\ndown 3 4 option\ndrag item 2 -1 1\nup\nupdate\nactivate\n",
                                  &s, &error));
    EXPECT_EQ(3u + 3u + 5u, VYDialogScriptStepCount(s));
    VYDisposeDialogScript(s);
}

TEST(DialogLayer, MenuEdits) {
    VYMenuHandle m = NewMenu(301, reinterpret_cast<const unsigned char*>("\x01M"));
    ASSERT_NE(nullptr, m);
    // Metacharacters: items split at ';', '(' disables, "(-" is a separator, "/K" a command key.
    AppendMenu(m, reinterpret_cast<const unsigned char*>("\x13"
                                                         "Alpha;(Beta;(-;G/Km"));
    ASSERT_EQ(4, CountMenuItems(m));
    Str255 t;
    GetMenuItemText(m, 4, t);
    EXPECT_EQ("Gm", std::string(reinterpret_cast<char*>(t + 1), t[0]));
    EXPECT_TRUE(IsMenuItemEnabled(m, 1));
    EXPECT_FALSE(IsMenuItemEnabled(m, 2));
    EXPECT_TRUE(VYIsMenuItemSeparator(m, 3));
    // Literal text keeps every character; without the attribute the same text is read.
    const unsigned char name[] = "\x06(A;B/C";
    ASSERT_EQ(kErrNone, VYInsertMenuItemText(m, name, 0, kMenuItemAttrIgnoreMeta, FourCC("lit ")));
    ASSERT_EQ(kErrNone, VYInsertMenuItemText(m, name, 1, 0, FourCC("met ")));
    GetMenuItemText(m, 1, t);
    EXPECT_EQ("(A;B/C", std::string(reinterpret_cast<char*>(t + 1), t[0]));
    EXPECT_TRUE(IsMenuItemEnabled(m, 1));
    GetMenuItemText(m, 2, t);
    EXPECT_EQ("A;B", std::string(reinterpret_cast<char*>(t + 1), t[0]));
    EXPECT_FALSE(IsMenuItemEnabled(m, 2));
    SInt16 at = 0;
    ASSERT_EQ(kErrNone, GetIndMenuItemWithCommandID(m, FourCC("met "), &at));
    EXPECT_EQ(2, at);
    EXPECT_EQ(kErrParam, GetIndMenuItemWithCommandID(m, FourCC("none"), &at));
    // Marks, enabling, texts and deleting.
    CheckMenuItem(m, 3, true);
    UInt16 mark = 0;
    GetItemMark(m, 3, &mark);
    EXPECT_EQ(kCheckCharCode, mark);
    SetItemMark(m, 3, 0);
    GetItemMark(m, 3, &mark);
    EXPECT_EQ(0, mark);
    // Styles (italic here) stay with their items.
    SetItemStyle(m, 3, 0x02);
    UInt8 style = 0xFF;
    GetItemStyle(m, 3, &style);
    EXPECT_EQ(0x02, style);
    GetItemStyle(m, 4, &style);
    EXPECT_EQ(0, style);
    GetItemStyle(m, 40, &style);
    EXPECT_EQ(0, style);
    EnableMenuItem(m, 4);
    EXPECT_TRUE(IsMenuItemEnabled(m, 4));
    DisableMenuItem(m, 0);
    EXPECT_FALSE(IsMenuItemEnabled(m, 1));  // the whole menu
    EnableMenuItem(m, 0);
    SetMenuItemText(m, 1, reinterpret_cast<const unsigned char*>("\x02Z;"));
    GetMenuItemText(m, 1, t);
    EXPECT_EQ("Z;", std::string(reinterpret_cast<char*>(t + 1), t[0]));
    DeleteMenuItem(m, 1);
    EXPECT_EQ(5, CountMenuItems(m));
    GetItemStyle(m, 2, &style);
    EXPECT_EQ(0x02, style);
    DeleteMenuItems(m, 1, CountMenuItems(m));
    EXPECT_EQ(0, CountMenuItems(m));
    DeleteMenuItem(m, 1);  // none left: harmless
    DisposeMenu(m);
}

TEST(DialogLayer, SheetsShowOverTheirParent) {
    Fixture f;
    const Rect pb{100, 100, 400, 600};
    WindowRef parent = NewCWindow(nullptr, &pb, reinterpret_cast<const unsigned char*>("\x01P"), true, 0,
                                  kFirstWindowOfClass, false, 0);
    ASSERT_NE(nullptr, parent);
    HideWindow(f.d);
    SCSheetInfo none{};
    SCSheetInfo sheet{static_cast<int32_t>(sizeof(SCSheetInfo)), 0, parent};
    SCSheetInfo small{4, 0, parent};
    EXPECT_FALSE(VYIsSheet(nullptr));
    EXPECT_FALSE(VYIsSheet(&none));
    EXPECT_FALSE(VYIsSheet(&small));
    ASSERT_TRUE(VYIsSheet(&sheet));
    VYShowSheetWindow(f.d, &sheet);
    EXPECT_TRUE(VYIsWindowVisible(f.d));
    EXPECT_EQ(parent, VYGetSheetParent(f.d));
    Rect content{};
    GetWindowBounds(f.d, kWindowContentRgn, &content);
    EXPECT_EQ(100, content.top);
    EXPECT_EQ(100 + (500 - (content.right - content.left)) / 2, content.left);
    // The modal loop runs in place.
    ScriptRun r("ok\n");
    RunAppModalLoopForWindow(f.d);
    EXPECT_EQ(kVYCommandOK, VYGetModalLoopCommand(f.d));
    VYHideSheetWindow(f.d, &sheet);
    EXPECT_FALSE(VYIsWindowVisible(f.d));
    EXPECT_EQ(nullptr, VYGetSheetParent(f.d));
    DisposeWindow(parent);
}

TEST(DialogLayer, BeepsCursorsFramesAndHelpAreRecorded) {
    VYResetBeepCount();
    SysBeep(1);
    SysBeep(1);
    EXPECT_EQ(2, VYBeepCount());
    VYResetCursorState();
    SetThemeCursor(kThemeWatchCursor);
    EXPECT_EQ(kThemeWatchCursor, VYGetCursorState().theme);
    InitCursor();
    EXPECT_EQ(kThemeArrowCursor, VYGetCursorState().theme);
    EXPECT_EQ(2, VYGetCursorState().changes);
    VYClearDrawnRecords();
    Fixture f;
    SetPortWindowPort(f.d);
    const Rect r{1, 2, 30, 40};
    VYDrawThemeTextBox(reinterpret_cast<const unsigned char*>("\x05Label"), 200, 1, true, &r, 0, true);
    VYFrameGrayRect(&r);
    ASSERT_EQ(2u, VYGetDrawnRecords().size());
    EXPECT_EQ("Label", VYGetDrawnRecords()[0].text);
    EXPECT_TRUE(VYGetDrawnRecords()[0].dimmed);
    EXPECT_EQ(VYDrawnRecord::kGrayFrame, VYGetDrawnRecords()[1].kind);
    IconRef icon = nullptr;
    ASSERT_EQ(kErrNone, GetIconRef(-32768, FourCC("orvs"), FourCC("help"), &icon));
    EXPECT_EQ(1, VYIconsHeld());
    ReleaseIconRef(icon);
    VYSetSystemIconAvailable(FourCC("orvs"), FourCC("help"), false);
    EXPECT_EQ(kErrNoSuchIcon, GetIconRef(-32768, FourCC("orvs"), FourCC("help"), &icon));
    EXPECT_EQ(nullptr, icon);
    VYSetSystemIconAvailable(FourCC("orvs"), FourCC("help"), true);
    VYClearHelpLookups();
    AHLookupAnchor(nullptr, "anchor");
    AHLookupAnchor("Book", "a2");
    ASSERT_EQ(2u, VYGetHelpLookups().size());
    EXPECT_TRUE(VYGetHelpLookups()[0].anyBook);
    EXPECT_EQ("Book", VYGetHelpLookups()[1].book);
}

}  // namespace
