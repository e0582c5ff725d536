// The standard parameter dialog at work through the base effect component: the event filter (no record,
// clicks inside and outside, the number filter, tabbing, the edit menu, OK and Cancel) and the action call
// (the table's codes, tweens collapsed, parameter sets compacted, the description override, preview
// pictures, sub-panels), and the number-entry dialog of a command-clicked slider.
#include "effects/dialog/parameter_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/dialog_items.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/parameter_dialog.h"
#include "effects/dialog/parameter_dialog_resources.h"
#include "effects/dialog/parameter_panels.h"
#include "effects/dialog/parameter_values.h"
#include "effects/framework/effect_kit.h"
#include "host/components/component_properties.h"
#include "host/components/component_selectors.h"
#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/text/port_text.h"
#include "host/text/scrap.h"
#include "host/threads/time.h"
#include "tests/support/description_bytes.h"

namespace {

Bytes LongRange(int32_t lo, int32_t hi, int32_t scale = 1) {
    return Cat({BE32(uint32_t(lo)), BE32(uint32_t(hi)), BE32(uint32_t(scale)), BE32(0)});
}
Bytes TypeRecord(const char* valueType, const std::string& name, uint32_t flags) {
    Bytes t = Cat({BE32(FC(valueType)), BE32(1), BE32(flags), P(name)});
    t.resize(kVYParamItemTypeBytes, 0);
    return t;
}

Bytes AtomData(VYAtomContainer c, VYAtom a) {
    int32_t size = 0;
    Ptr p = nullptr;
    if (!a || VYGetAtomDataPtr(c, a, &size, &p) != kErrNone || size <= 0) return {};
    return Bytes(reinterpret_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(p) + size);
}

// A parameter description in the flat form of an effect's parameter resource: entries of type, ID, child
// count and value items (raw bytes as one 'lstr' item).
struct Entry {
    OSType type;
    int32_t id;
    Bytes data;
    std::vector<Entry> children;
};
void Flatten(const Entry& e, Bytes* out) {
    const Bytes head = Cat({BE32(e.type), BE32(uint32_t(e.id)), BE32(uint32_t(e.children.size())),
                            BE32(e.children.empty() && !e.data.empty() ? 1 : 0)});
    out->insert(out->end(), head.begin(), head.end());
    if (e.children.empty() && !e.data.empty()) {
        const Bytes item = Cat({BE32(FC("lstr")), BE32(uint32_t(e.data.size())), e.data});
        out->insert(out->end(), item.begin(), item.end());
    }
    for (const Entry& c : e.children) Flatten(c, out);
}
Handle Resource(const std::vector<Entry>& top) {
    Bytes b = BE32(uint32_t(top.size()));
    for (const Entry& e : top) Flatten(e, &b);
    Handle h = NewHandle(Size(b.size()));
    std::memcpy(*h, b.data(), b.size());
    return h;
}
// One parameter of a description: its type, behaviour, data, range and optional default.
std::vector<Entry> Param(int32_t id, const char* valueType, const char* kind, OSType dataType, const Bytes& range,
                         uint32_t typeFlags = 1, const Bytes& dflt = {}, std::vector<Entry> dfltChildren = {}) {
    std::vector<Entry> out = {
        {kVYParamTypeAtom, id, TypeRecord(valueType, "Param", typeFlags), {}},
        {kVYParamBehaviourAtom, id, Cat({BE32(FC(kind)), BE32(0)}), {}},
        {kVYParamDataAtom, id, BE32(dataType), {}},
        {kVYParamRangeAtom, id, range, {}},
    };
    if (!dflt.empty() || !dfltChildren.empty()) out.push_back({kVYParamDefaultAtom, id, dflt, dfltChildren});
    return out;
}

// An application's dialog: OK, Cancel, the user item the parameters go into, and a field of its own.
DialogRef ApplicationDialog() {
    DialogResourceBytes<256> b;
    b.I16(4);
    b.Item(kDialogItemButton, 328, 336, 348, 404, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 328, 252, 348, 320, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemUser, 12, 12, 316, 300, 0, 0, 0, 0, "");
    b.Item(kDialogItemEditText, 12, 320, 28, 400, 0, 0, 0, 0, "app");
    Handle h = NewHandle(Size(b.size));
    std::memcpy(*h, b.bytes.data(), b.size);
    DialogRef dialog = VYNewDialogFromItems(h);
    DisposeHandle(h);
    return dialog;
}

class ParameterEvents : public ::testing::Test {
  public:
    void SetUp() override {
        VistrelInitialize();
        VYResetHostSettings();
        base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
        ASSERT_NE(base, nullptr);
        static const bool warmed = [this] {
            VYAtomContainer d = nullptr;
            VYNewAtomContainer(&d);
            VYParameterDialog warm = nullptr;
            const bool built = ImageCodecCreateStandardParameterDialog(base, d, nullptr, 0, nullptr, 0, &warm) == kErrNone;
            if (warm) ImageCodecDismissStandardParameterDialog(base, warm);
            VYDisposeAtomContainer(d);
            return built;
        }();
        ASSERT_TRUE(warmed);
        VYNewAtomContainer(&values);
        handles = LiveHandleCount();
        ptrs = LivePtrCount();
        instances = LiveComponentInstanceCount();
    }
    void TearDown() override {
        Dismiss();
        if (app) VYCloseDialog(app);
        app = nullptr;
        VYDisposeAtomContainer(description);
        description = nullptr;
        ImageCodecStandardParameterDialogDoAction(base, nullptr, kVYParamActionOverrideDescription, nullptr);
        DisposeHandle(resource);
        EXPECT_EQ(LiveHandleCount(), handles);
        EXPECT_EQ(LivePtrCount(), ptrs);
        EXPECT_EQ(LiveComponentInstanceCount(), instances);
        // The pop-up and sub-panel menus the dialogs made are gone from the menu list.
        for (SInt16 id = kVYParamDialogFirstMenuID; id < kVYParamDialogFirstMenuID + 64; ++id)
            EXPECT_EQ(GetMenuHandle(id), nullptr) << id;
        VYDisposeAtomContainer(values);
        CloseComponent(base);
        VYResetHostSettings();
        VYSetManualTickCount(false, 0);
    }
    void Dismiss() {
        if (record) ImageCodecDismissStandardParameterDialog(base, record);
        record = nullptr;
    }
    // The description given through the override (action -1), so that the base's own parameter list is it.
    void Describe(const std::vector<Entry>& top) {
        DisposeHandle(resource);
        resource = Resource(top);
        ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(base, nullptr, kVYParamActionOverrideDescription, resource),
                  kErrNone);
        VYDisposeAtomContainer(description);
        description = nullptr;
        ASSERT_EQ(ImageCodecGetParameterList(base, &description), kErrNone);
    }
    VYStatus Build(bool embedded = false) {
        if (embedded) {
            app = ApplicationDialog();
            ShowWindow(GetDialogWindow(app));
        }
        return ImageCodecCreateStandardParameterDialog(base, description, values, 0, app, embedded ? 3 : 0, &record);
    }
    SInt16 Main(VYAtomID id) const { return SInt16(VYParamBookkept(record->description, FC("atom"), id)); }
    Point Global(SInt16 item) const {
        Rect box{};
        VYGetDialogItem(record->dialog, item, nullptr, &box, nullptr);
        return GlobalAt(Point{SInt16((box.top + box.bottom) / 2), SInt16((box.left + box.right) / 2)});
    }
    Point GlobalAt(Point local) const {
        GrafPtr saved = nullptr;
        GetPort(&saved);
        SetPortWindowPort(GetDialogWindow(record->dialog));
        LocalToGlobal(&local);
        SetPort(saved);
        return local;
    }
    VYStatus Event(uint16_t what, Point where, uintptr_t message = 0, uint16_t modifiers = 0) {
        EventRecord e{what, message, 0, where, modifiers};
        last = e;
        const VYStatus s = ImageCodecIsStandardParameterDialogEvent(base, &e, record);
        last = e;
        return s;
    }
    VYStatus Key(uint8_t ch, uint8_t code = 0, uint16_t modifiers = 0) {
        return Event(3, Point{0, 0}, uintptr_t(ch) | uintptr_t(code) << 8, modifiers);
    }
    std::string Text(SInt16 item) const {
        Str255 t{};
        VYGetDialogItemText(record->dialog, item, t);
        return Str(t);
    }
    VYStatus Action(SInt32 action, void* parameter, bool withRecord = true) {
        return ImageCodecStandardParameterDialogDoAction(base, withRecord ? record : nullptr, action, parameter);
    }

    ComponentInstance base = nullptr;
    VYParameterDialog record = nullptr;
    VYAtomContainer values = nullptr, description = nullptr;
    DialogRef app = nullptr;
    Handle resource = nullptr;
    EventRecord last{};
    size_t handles = 0, ptrs = 0, instances = 0;
};

std::vector<Entry> Join(std::initializer_list<std::vector<Entry>> parts) {
    std::vector<Entry> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(ParameterEvents, ClicksInsideAndOutside) {
    EventRecord e{};
    EXPECT_EQ(ImageCodecIsStandardParameterDialogEvent(base, &e, nullptr), kVYParamDialogNotMine);
    Describe(Join({Param(1, "chek", "chex", kVYParamDataBool, BE32(1))}));
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "embedded" : "own window");
        ASSERT_EQ(Build(embedded), kErrNone);
        const SInt16 box = Main(1);
        VYControlHandle c = nullptr;
        GetDialogItemAsControl(record->dialog, box, &c);
        ASSERT_NE(c, nullptr);
        const SInt16 before = GetControlValue(c);
        // On the check box: handled, and the box toggled.
        EXPECT_EQ(Event(1, Global(box)), kErrNone);
        EXPECT_NE(GetControlValue(c), before);
        EXPECT_EQ(record->lastHitItem, box);
        const UInt32 beeps = VYAlertSoundCount();
        if (embedded) {
            // Beside the parameter area (on the application's field): the application's.
            EXPECT_EQ(Event(1, Global(4)), kVYParamDialogNotMine);
            EXPECT_EQ(last.what, 1);
            EXPECT_EQ(VYAlertSoundCount(), beeps);
        } else {
            // Outside the window: a beep, and the event becomes a null event.
            EXPECT_EQ(Event(1, Point{-3000, -3000}), kVYParamDialogNotMine);
            EXPECT_EQ(last.what, 0);
            EXPECT_EQ(VYAlertSoundCount(), beeps + 1);
            // OK and Cancel, and return as OK.
            EXPECT_EQ(Event(1, Global(kVYParamDialogOK)), kVYParamDialogOKHit);
            EXPECT_EQ(Event(1, Global(kVYParamDialogCancel)), kVYParamDialogCancelHit);
            EXPECT_EQ(Key(13, 36), kVYParamDialogOKHit);
            EXPECT_EQ(Key(27, 53), kVYParamDialogCancelHit);
        }
        Dismiss();
        VYCloseDialog(app);
        app = nullptr;
    }
}

TEST_F(ParameterEvents, NumberFilterByKind) {
    Describe(Join({Param(1, "long", "long", kVYParamDataLong, LongRange(-100, 100)),
                   Param(2, "fixd", "fixd", kVYParamDataFixed, Cat({BE32(0), BE32(0x640000), BE32(0), BE32(2)})),
                   Param(3, "doub", "doub", 11, Cat({Bytes(8, 0), Bytes(8, 0), Bytes(8, 0), BE32(2)})),
                   Param(4, "text", "edit", kVYParamDataText, Cat({BE32(40), BE32(1)}))}));
    ASSERT_EQ(Build(), kErrNone);
    struct Case {
        VYAtomID field;
        uint8_t ch, code;
        bool passes;
    };
    const std::vector<Case> cases = {
        {1, 'a', 0, false}, {1, '-', 0, true},  {1, '7', 0, true},  {1, '.', 0, false}, {2, '.', 0, true},
        {3, '.', 0, true},  {3, 'e', 0, false}, {4, 'e', 0, true},  {1, 8, 51, true},   {1, 9, 48, true},
        {1, 0x1C, 123, true}, {1, 0x1F, 125, true}, {1, 'q', 124, true},  // an arrow key's code passes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " char " << int(c.ch));
        const SInt16 item = Main(c.field);
        SelectDialogItemText(record->dialog, item, 0, 32767);
        record->lastFocusItem = item;
        const std::string before = Text(item);
        const UInt32 beeps = VYAlertSoundCount();
        Key(c.ch, c.code);
        EXPECT_EQ(VYAlertSoundCount(), beeps + (c.passes ? 0 : 1));
        if (!c.passes) {
            EXPECT_EQ(Text(item), before);
        }
    }
    // Escape and return pass the filter too (they are the dialog's Cancel and OK).
    const UInt32 beeps = VYAlertSoundCount();
    SelectDialogItemText(record->dialog, Main(1), 0, 32767);
    EXPECT_EQ(Key(27, 53), kVYParamDialogCancelHit);
    EXPECT_EQ(Key(13, 36), kVYParamDialogOKHit);
    EXPECT_EQ(VYAlertSoundCount(), beeps);
}

TEST_F(ParameterEvents, TabWrapsInItsOwnWindowAndStopsAtTheApplicationsField) {
    Describe(Join({Param(1, "aaaa", "long", kVYParamDataLong, LongRange(0, 100)),
                   Param(2, "bbbb", "long", kVYParamDataLong, LongRange(0, 100))}));
    ASSERT_EQ(Build(), kErrNone);
    const SInt16 a = Main(1), b = Main(2);
    ASSERT_EQ(GetDialogKeyboardFocusItem(record->dialog), a);
    Key(9, 48);
    EXPECT_EQ(GetDialogKeyboardFocusItem(record->dialog), b);
    Key(9, 48);
    EXPECT_EQ(GetDialogKeyboardFocusItem(record->dialog), a);  // wrapped
    Key(9, 48, kVYModShift);
    EXPECT_EQ(GetDialogKeyboardFocusItem(record->dialog), b);
    Dismiss();

    ASSERT_EQ(Build(true), kErrNone);
    const SInt16 first = Main(1), second = Main(2);
    SelectDialogItemText(record->dialog, first, 0, 32767);
    record->lastFocusItem = first;
    Key(9, 48);
    EXPECT_EQ(GetDialogKeyboardFocusItem(record->dialog), second);
    // The next field is the application's: the focus stays, and the tab is the application's.
    EXPECT_EQ(Key(9, 48), kVYParamDialogNotMine);
    EXPECT_EQ(GetDialogKeyboardFocusItem(record->dialog), second);
}

TEST_F(ParameterEvents, EditMenuCommandKeys) {
    Describe(Join({Param(1, "text", "edit", kVYParamDataText, Cat({BE32(40), BE32(1)}))}));
    VYInsertChild(values, 0, FC("text"), 1, 0, 6, P("12345").data(), nullptr);
    ASSERT_EQ(Build(), kErrNone);
    const SInt16 field = Main(1);
    ASSERT_EQ(Text(field), "12345");
    ClearCurrentScrap();
    VYSetManualTickCount(true, 900);  // each command key waits 2 ticks
    // Without an edit menu the command keys are not the dialog's.
    SelectDialogItemText(record->dialog, field, 1, 3);
    Key('c', 8, kVYModCommand);
    ScrapRef scrap = nullptr;
    Size size = 0;
    GetCurrentScrap(&scrap);
    EXPECT_NE(GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size), kErrNone);

    // The application's edit menu, with its command keys, in the menu bar.
    VYMenuHandle edit = NewMenu(200, P("Edit").data());
    AppendMenu(edit, P("Undo/Z;-;Cut/X;Copy/C;Paste/V;Clear").data());
    InsertMenu(edit, 0);
    // Not yet the dialog's edit menu: its keys are not the dialog's either.
    SelectDialogItemText(record->dialog, field, 1, 3);
    Key('c', 8, kVYModCommand);
    GetCurrentScrap(&scrap);
    EXPECT_NE(GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size), kErrNone);
    ASSERT_EQ(Action(kVYParamActionSetEditMenu, edit), kErrNone);
    // The highlighted title stays up 2 ticks, then goes (on a clock stepped by hand).
    VYSetManualTickCount(true, 1000);
    SelectDialogItemText(record->dialog, field, 1, 3);
    EXPECT_EQ(Key('c', 8, kVYModCommand), kErrNone);
    EXPECT_EQ(TickCount(), 1002u);
    EXPECT_EQ(VYGetHilitedMenu(), 0);
    SInt16 early = 0;
    VYAdvanceManualTickCount(5);
    EXPECT_EQ(MovableModalMenus(record->dialog, record, &early, 200 << 16 | 9, TickCount() - 1), 0);
    EXPECT_EQ(TickCount(), 1008u);  // one tick had passed: one more
    EXPECT_EQ(MovableModalMenus(record->dialog, record, &early, 200 << 16 | 9, 0), 0);
    EXPECT_EQ(TickCount(), 1008u);  // no tick count: no wait
    GetCurrentScrap(&scrap);
    char got[8] = {};
    size = 8;
    ASSERT_EQ(GetScrapFlavorData(scrap, kScrapFlavorTypeText, &size, got), kErrNone);
    EXPECT_EQ(std::string(got, size_t(size)), "23");
    EXPECT_EQ(Text(field), "12345");
    SelectDialogItemText(record->dialog, field, 1, 3);
    Key('x', 7, kVYModCommand);
    EXPECT_EQ(Text(field), "145");
    SelectDialogItemText(record->dialog, field, 0, 0);
    Key('v', 9, kVYModCommand);
    EXPECT_EQ(Text(field), "23145");
    // Another menu's choice is not handled.
    SInt16 hit = 0;
    EXPECT_EQ(MovableModalMenus(record->dialog, record, &hit, 201 << 16 | 3, 0), 0);
    SelectDialogItemText(record->dialog, field, 0, 32767);
    EXPECT_EQ(MovableModalMenus(record->dialog, record, &hit, 200 << 16 | 6, 0), 1);  // clear
    EXPECT_EQ(hit, field);
    EXPECT_EQ(Text(field), "");
    // A key no menu item has is not handled; a disabled item's key neither.
    VYSetDialogItemText(record->dialog, field, P("678").data());
    SelectDialogItemText(record->dialog, field, 0, 32767);
    DisableMenuItem(edit, kVYEditMenuCut);
    Key('x', 7, kVYModCommand);
    EXPECT_EQ(Text(field), "678");

    // A choice in the menu bar, through the scripted responder's menu step.
    VYSetManualTickCount(true, 50);
    VYDialogScript* script = nullptr;
    std::string error;
    ASSERT_EQ(VYParseDialogScript("menu 200 6\nmenu 201 6\n", &script, &error), kErrNone) << error;
    VYSetDialogScript(script);
    for (int step = 0; step < 2; ++step) {
        SelectDialogItemText(record->dialog, field, 1, 2);
        EventRecord e{};
        SInt16 answer = 0;
        ASSERT_TRUE(VYNextDialogScriptEvent(record->dialog, &e, &answer));
        WindowRef w = nullptr;
        ASSERT_EQ(FindWindow(e.where, &w), kInMenuBar);
        EXPECT_EQ(ImageCodecIsStandardParameterDialogEvent(base, &e, record), kErrNone);
        EXPECT_FALSE(StillDown());  // the press was released
        EXPECT_EQ(VYGetHilitedMenu(), 0);
        EXPECT_EQ(Text(field), "68");  // cleared; then menu 201, not in the menu bar, changes nothing
    }
    EXPECT_EQ(TickCount(), 54u);
    VYSetDialogScript(nullptr);
    VYDisposeDialogScript(script);
    VYSetManualTickCount(false, 0);
    DisposeMenu(edit);
}

// A press on the dialog window's title bar drags the window within the desk; the event becomes a null
// event.
TEST_F(ParameterEvents, TitleBarDragsTheWindow) {
    Describe(Join({Param(1, "long", "long", kVYParamDataLong, LongRange(0, 100))}));
    ASSERT_EQ(Build(), kErrNone);
    WindowRef window = GetDialogWindow(record->dialog);
    Rect before{}, title{};
    ASSERT_EQ(GetWindowBounds(window, kWindowContentRgn, &before), kErrNone);
    ASSERT_EQ(GetWindowBounds(window, kWindowDragRgn, &title), kErrNone);
    ASSERT_FALSE(EmptyRect(&title));
    struct Case {
        bool onMenuBar;  // released on the menu bar: outside the desk
        int dv, dh;
    } const cases[] = {{false, 30, 40}, {true, 0, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(GetWindowBounds(window, kWindowContentRgn, &before), kErrNone);
        ASSERT_EQ(GetWindowBounds(window, kWindowDragRgn, &title), kErrNone);
        const Point at{SInt16(title.top + 5), SInt16(title.left + 20)};
        const Point to = c.onMenuBar ? Point{5, at.h} : Point{SInt16(at.v + 30), SInt16(at.h + 40)};
        ASSERT_TRUE(VYPostEvent(EventRecord{1, 0, 0, at, 0}));
        EventRecord down{};
        ASSERT_TRUE(GetNextEvent(EventMaskOf(1), &down));
        ASSERT_TRUE(VYPostEvent(EventRecord{2, 0, 0, to, 0}));
        const UInt32 beeps = VYAlertSoundCount();
        EXPECT_EQ(Event(1, at), kVYParamDialogNotMine);
        EXPECT_EQ(last.what, 0);
        EXPECT_EQ(VYAlertSoundCount(), beeps);
        Rect after{};
        ASSERT_EQ(GetWindowBounds(window, kWindowContentRgn, &after), kErrNone);
        EXPECT_EQ(after.top - before.top, c.dv);
        EXPECT_EQ(after.left - before.left, c.dh);
        EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    }
}

// Actions that need no dialog, and the table's answers with and without one.
TEST_F(ParameterEvents, ActionCodesWithAndWithoutARecord) {
    Describe(Join({Param(1, "long", "long", kVYParamDataLong, LongRange(0, 100)),
                   Param(2, "chek", "chex", kVYParamDataBool, BE32(1))}));
    // The override: the parameter list handle is a copy of it.
    Handle copy = nullptr;
    ASSERT_EQ(ImageCodecGetParameterListHandle(base, &copy), kErrNone);
    ASSERT_NE(copy, resource);
    ASSERT_EQ(GetHandleSize(copy), GetHandleSize(resource));
    EXPECT_EQ(std::memcmp(*copy, *resource, size_t(GetHandleSize(copy))), 0);
    DisposeHandle(copy);

    EXPECT_EQ(Action(99, nullptr, false), kErrNone);
    EXPECT_EQ(Action(1, nullptr, false), kErrNone);
    EXPECT_EQ(Action(-2, nullptr, false), kErrParam);
    EXPECT_EQ(Action(16, nullptr, false), kErrParam);
    ASSERT_EQ(Build(), kErrNone);
    EXPECT_EQ(Action(99, nullptr), kVYParamDialogNotImplemented);
    EXPECT_EQ(Action(-3, nullptr), kVYParamDialogNotImplemented);
    for (SInt32 code : {0, 11, 14, 15, 36}) EXPECT_EQ(Action(code, nullptr), kVYParamDialogNotImplemented);
    // The effect XML actions act on their parameter, with or without a record: none is -50.
    for (SInt32 code : {37, 38, 39, 40}) EXPECT_EQ(Action(code, nullptr), kErrParam);
    EXPECT_EQ(Action(12, nullptr), kErrNone);
    EXPECT_EQ(Action(-2, nullptr), kErrParam);  // a parameter without a value
    VYInsertChild(values, 0, FC("long"), 1, 0, 4, BE32(9).data(), nullptr);
    VYInsertChild(values, 0, FC("chek"), 1, 0, 4, BE32(0).data(), nullptr);
    EXPECT_EQ(Action(-2, nullptr), kErrNone);
    EXPECT_EQ(Text(Main(1)), "9");
    SInt32 panel = 0;
    EXPECT_EQ(Action(22, &panel), kErrNone);
    EXPECT_EQ(panel, 1);
    VYMenuHandle menu = reinterpret_cast<VYMenuHandle>(1);
    EXPECT_EQ(Action(9, &menu), kErrNone);
    EXPECT_EQ(menu, nullptr);
    EXPECT_EQ(Action(8, P("Ripples").data()), kErrNone);
    Str255 title{};
    GetWTitle(GetDialogWindow(record->dialog), title);
    EXPECT_EQ(Str(title), "Ripples");

    // Preview pictures: source 11 goes to slot 0; an empty frame and source 0 are ignored.
    Handle picture = NewHandleClear(12);
    (*picture)[7] = 10;  // bottom 10
    (*picture)[9] = 20;  // right 20
    VYParamPreviewPictureRecord p{11, picture};
    EXPECT_EQ(Action(6, &p), kErrNone);
    EXPECT_EQ(record->previewPictures[0], picture);
    Handle empty = NewHandleClear(12);
    p = {2, empty};
    EXPECT_EQ(Action(6, &p), kErrNone);
    EXPECT_EQ(record->previewPictures[1], nullptr);
    p = {0, picture};
    EXPECT_EQ(Action(6, &p), kErrNone);
    EXPECT_EQ(record->previewPictures[9], nullptr);
    // The edit callout hears of a hit.
    int calls = 0;
    VYParamEditCalloutRecord callout{[](void* n) { ++*static_cast<int*>(n); }, &calls};
    EXPECT_EQ(Action(19, &callout), kErrNone);
    record->lastHitItem = Main(2);
    EXPECT_EQ(ProcessDialogHit(record->dialog, record), kErrNone);
    EXPECT_EQ(calls, 1);
    record->lastHitItem = 1;  // OK: no parameter
    EXPECT_EQ(ProcessDialogHit(record->dialog, record), kVYParamDialogNotMine);
    EXPECT_EQ(calls, 1);
    Dismiss();
    DisposeHandle(picture);
    DisposeHandle(empty);
}

// Actions 16 and 17 make tweens plain (their end, their start), from the container or from a tweened
// default; plain values stay as they are.
TEST_F(ParameterEvents, TweensCollapseToTheirEndOrStart) {
    const Bytes tween = Cat({BE32(0), BE32(10)});
    Describe(Join({Param(1, "twee", "long", kVYParamDataLong, LongRange(0, 100)),
                   Param(2, "plai", "long", kVYParamDataLong, LongRange(0, 100)),
                   Param(3, "dflt", "long", kVYParamDataLong, LongRange(0, 100), 1, {},
                         {{FC("twnt"), 1, BE32(2), {}}, {FC("data"), 1, Cat({BE32(3), BE32(7)}), {}}}),
                   Param(4, "text", "edit", kVYParamDataText, Cat({BE32(40), BE32(1)}))}));
    for (const SInt32 action : {16, 17}) {
        SCOPED_TRACE(action);
        VYAtomContainer set = nullptr;
        VYNewAtomContainer(&set);
        VYAtom t = 0;
        VYInsertChild(set, 0, FC("twee"), 1, 0, 0, nullptr, &t);
        VYInsertChild(set, t, FC("twnt"), 1, 0, 4, BE32(2).data(), nullptr);
        VYInsertChild(set, t, FC("data"), 1, 0, 8, tween.data(), nullptr);
        VYInsertChild(set, 0, FC("plai"), 1, 0, 4, BE32(42).data(), nullptr);
        VYInsertChild(set, 0, FC("text"), 1, 0, 4, P("abc").data(), nullptr);
        EXPECT_EQ(Action(action, set, false), kErrNone);
        const VYAtom twee = VYFindChildByID(set, 0, FC("twee"), 1, nullptr);
        EXPECT_EQ(VYCountChildrenOfType(set, twee, 0), 0);
        EXPECT_EQ(AtomData(set, twee), BE32(action == 16 ? 10 : 0));
        EXPECT_EQ(AtomData(set, VYFindChildByID(set, 0, FC("plai"), 1, nullptr)), BE32(42));
        EXPECT_EQ(AtomData(set, VYFindChildByID(set, 0, FC("dflt"), 1, nullptr)), BE32(action == 16 ? 7 : 3));
        EXPECT_EQ(AtomData(set, VYFindChildByID(set, 0, FC("text"), 1, nullptr)), P("abc"));
        VYDisposeAtomContainer(set);
    }
}

// Action 18 keeps what differs from its default and the effect's own atoms, and removes the rest.
TEST_F(ParameterEvents, CompactRemovesDefaultsAndUnknownAtoms) {
    Describe(Join({Param(1, "same", "long", kVYParamDataLong, LongRange(0, 100), 1, BE32(5)),
                   Param(2, "diff", "long", kVYParamDataLong, LongRange(0, 100), 1, BE32(5)),
                   Param(3, "nodf", "long", kVYParamDataLong, LongRange(0, 100))}));
    VYAtomContainer set = nullptr;
    VYNewAtomContainer(&set);
    const auto put = [&](const char* type, uint32_t v) { VYInsertChild(set, 0, FC(type), 1, 0, 4, BE32(v).data(), nullptr); };
    put("what", FC("test"));
    put("same", 5);
    put("src ", FC("srcA"));
    put("unkn", 1);
    put("diff", 6);
    put("srcs", 1);
    put("nodf", 3);
    put("subs", 0);
    EXPECT_EQ(Action(18, set, false), kErrNone);
    std::vector<std::string> kept;
    VYAtom a = 0;
    while (VYNextChildAnyType(set, 0, a, &a) == kErrNone && a) {
        VYAtomType type = 0;
        VYGetAtomTypeAndID(set, a, &type, nullptr);
        kept.push_back(std::string{char(type >> 24), char(type >> 16), char(type >> 8), char(type)});
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"what", "src ", "diff", "srcs", "subs"}));
    EXPECT_EQ(Action(18, nullptr, false), kErrParam);
    VYDisposeAtomContainer(set);
}

// Sub-panels: showing one hides the others' items and shows its own; showing it again changes nothing.
TEST_F(ParameterEvents, SubPanelsShowOneAtATime) {
    std::vector<Entry> top;
    for (int i = 1; i <= 45; ++i) {
        char type[5];
        std::snprintf(type, sizeof type, "p%03d", i);
        const auto p = Param(i, type, "long", kVYParamDataLong, LongRange(0, 100));
        top.insert(top.end(), p.begin(), p.end());
    }
    Describe(top);
    ASSERT_EQ(Build(), kErrNone);
    ASSERT_NE(record->subPanels, nullptr);
    const Size panels = GetHandleSize(record->subPanels) / 2;
    ASSERT_GE(panels, 3);
    const auto* table = reinterpret_cast<const SInt16*>(*record->subPanels);
    const auto range = [&](Size i) {
        return std::pair<SInt16, SInt16>{SInt16(i == 0 ? record->baseItemCount + 1 : table[i - 1] + 1), table[i]};
    };
    const auto shown = [&](SInt16 item) { return !VYIsDialogItemHidden(record->dialog, item); };
    // Panel 0 shows at first; then panel 1 (action 10 counts from 1).
    EXPECT_TRUE(shown(Main(1)));
    EXPECT_EQ(Action(10, reinterpret_cast<void*>(intptr_t(2))), kErrNone);
    SInt32 current = 0;
    Action(22, &current);
    EXPECT_EQ(current, 2);
    const auto check = [&] {
        int inPanel1 = 0;
        for (VYAtomID id = 1; id <= 45; ++id) {
            const SInt16 item = Main(id);
            Size p = 0;
            while (p < panels && item > range(p).second) ++p;
            if (p == 1) ++inPanel1;
            // The field and its label; the end-value items stay as the layout hid them.
            EXPECT_EQ(shown(item), p == 1) << "item " << item << " of panel " << p;
            EXPECT_EQ(shown(SInt16(item - 1)), p == 1) << "label " << item - 1 << " of panel " << p;
            EXPECT_FALSE(shown(SInt16(item + 2)));
        }
        EXPECT_GT(inPanel1, 2);
        const SInt16 focus = GetDialogKeyboardFocusItem(record->dialog);
        EXPECT_GE(focus, range(1).first);
        EXPECT_LE(focus, range(1).second);
    };
    check();
    EXPECT_EQ(Action(10, reinterpret_cast<void*>(intptr_t(2))), kErrNone);
    check();
}

// The number-entry dialog's field width, and a command-click on a slider under a script: a value out of
// range beeps and stays, Cancel leaves the slider, OK with a value in range sets it.
TEST_F(ParameterEvents, NumberEntryOfACommandClickedSlider) {
    VYParamRange r{};
    r.minimum = 0;
    r.maximum = 100;
    r.scale = 1;
    EXPECT_EQ(VYNumberEntryCharacters(kVYParamDataLong, r), 3);
    r.minimum = -100;
    EXPECT_EQ(VYNumberEntryCharacters(kVYParamDataLong, r), 4);
    r.minimum = 0;
    r.maximum = 0x7FFFFFF0;
    r.scale = 1000;  // beyond 32 bits when multiplied
    EXPECT_EQ(VYNumberEntryCharacters(kVYParamDataLong, r), 8);

    Describe(Join({Param(1, "slid", "cntl", kVYParamDataLong, LongRange(0, 100))}));
    VYInsertChild(values, 0, FC("slid"), 1, 0, 4, BE32(20).data(), nullptr);
    ASSERT_EQ(Build(), kErrNone);
    const SInt16 slider = Main(1);
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(record->dialog, slider, &c);
    ASSERT_EQ(GetExtendedControlValue(c), 20);
    // The field is (3 + 2) widths of "0" plus 2 pixels: measured on the dialog while the script runs.
    static SInt16 fieldWidth = 0, expectedWidth = 0;
    fieldWidth = 0;
    VYSetDialogScriptObserver(
        [](DialogRef entry, size_t, void*) {
            Rect box{};
            if (CountDITL(entry) >= kVYNumberEntryField) VYGetDialogItem(entry, kVYNumberEntryField, nullptr, &box, nullptr);
            GrafPtr saved = nullptr;
            GetPort(&saved);
            SetPortWindowPort(GetDialogWindow(entry));
            static const uint8_t kZero[] = {1, '0'};
            expectedWidth = SInt16(5 * StringWidth(kZero) + 2);
            SetPort(saved);
            fieldWidth = SInt16(box.right - box.left);
        },
        nullptr);
    struct Case {
        const char* script;
        SInt32 after;
        UInt32 beeps;
    };
    const std::vector<Case> cases = {
        {"type 5\ncancel\n", 20, 0},
        {"key backspace\ntype 500\nok\ncancel\n", 20, 1},
        {"key backspace\ntype 55\nok\n", 55, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        VYDialogScript* script = nullptr;
        std::string error;
        ASSERT_EQ(VYParseDialogScript(k.script, &script, &error), kErrNone) << error;
        VYSetDialogScript(script);
        const UInt32 beeps = VYAlertSoundCount();
        EXPECT_EQ(Event(1, Global(slider), 0, kVYModCommand), kVYParamDialogNotMine);  // taken, as a null event
        EXPECT_EQ(last.what, 0);
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(script);
        EXPECT_EQ(GetExtendedControlValue(c), k.after);
        EXPECT_EQ(VYAlertSoundCount(), beeps + k.beeps);
        SetItemCtlValue(record->dialog, slider, 20);
        EXPECT_EQ(fieldWidth, expectedWidth);
        EXPECT_GT(fieldWidth, 2);
    }
    VYSetDialogScriptObserver(nullptr, nullptr);
    // Dragged, the slider tells the edit callout, unless the option key is held.
    int calls = 0;
    VYParamEditCalloutRecord callout{[](void* n) { ++*static_cast<int*>(n); }, &calls};
    ASSERT_EQ(Action(kVYParamActionSetEditCallout, &callout), kErrNone);
    SliderLiveCallback(c, record);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(record->previewChanged, 1);
    record->previewChanged = 0;
    VYSetCurrentKeyModifiers(kOptionKeyModifier);
    SliderLiveCallback(c, record);
    VYSetCurrentKeyModifiers(0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(record->previewChanged, 0);
    // Confirmed, the slider's value is the parameter's.
    SetItemCtlValue(record->dialog, slider, 55);
    EXPECT_EQ(Action(1, nullptr), kErrNone);
    EXPECT_EQ(AtomData(values, VYFindChildByID(values, 0, FC("slid"), 1, nullptr)), BE32(55));
}

}  // namespace

namespace {

// A component whose properties the dialog's parameters are: 4-byte values by ID, class 'prcl'.
struct PropertyStore {
    std::vector<std::pair<OSType, Bytes>> values;
    int sets = 0;
};
PropertyStore gStore;
Bytes* Stored(ComponentPropertyClass c, ComponentPropertyID id) {
    if (c != FC("prcl")) return nullptr;
    for (auto& [key, v] : gStore.values)
        if (key == id) return &v;
    return nullptr;
}
VYStatus StoreOpen(void*, ComponentInstance) { return kErrNone; }
VYStatus StoreClose(void*, ComponentInstance) { return kErrNone; }
VYStatus StoreInfo(void*, ComponentPropertyClass c, ComponentPropertyID id, ComponentValueType* type, ByteCount* size,
                   UInt32* flags) {
    const Bytes* v = Stored(c, id);
    if (!v) return kErrPropertyNotSupported;
    if (type) *type = FC("long");
    if (size) *size = v->size();
    if (flags) *flags = 10;
    return kErrNone;
}
VYStatus StoreGet(void*, ComponentPropertyClass c, ComponentPropertyID id, ByteCount bufferSize, void* buffer,
                  ByteCount* used) {
    const Bytes* v = Stored(c, id);
    if (!v) return kErrPropertyNotSupported;
    if (bufferSize < v->size() || !buffer) return kErrParam;
    std::memcpy(buffer, v->data(), v->size());
    if (used) *used = v->size();
    return kErrNone;
}
VYStatus StoreSet(void*, ComponentPropertyClass c, ComponentPropertyID id, ByteCount size, const void* value) {
    Bytes* v = Stored(c, id);
    if (!v) return kErrPropertyNotSupported;
    v->assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    ++gStore.sets;
    return kErrNone;
}
constexpr SelectorEntry kStoreSelectors[] = {
    {kComponentSetComponentPropertySelect, Routine<StoreSet>, 0xFFF0},
    {kComponentGetComponentPropertySelect, Routine<StoreGet>, 0x3FFF0},
    {kComponentGetComponentPropertyInfoSelect, Routine<StoreInfo>, 0x3FFF0},
    {kComponentCloseSelect, Routine<StoreClose>, 0x3F0},
    {kComponentOpenSelect, Routine<StoreOpen>, 0x3F0},
};
constexpr SelectorRange kStoreRanges[] = {{0}};
constexpr SelectorTable kStoreTable{kStoreSelectors, 15, kStoreRanges};
VYStatus StoreDispatch(ComponentParameters* params, void* storage) {
    return DispatchComponentSelector(kStoreTable, params, storage);
}

// Parameters as component properties: the base's property info by data type once action 41 named a
// component, and the dialog showing and writing the component's values.
TEST_F(ParameterEvents, ParametersAsComponentProperties) {
    const Bytes colourRange(12, 0);
    auto withProp = Param(7, "dval", "long", kVYParamDataLong, LongRange(0, 1000));
    withProp.push_back({kVYParamPropertyAtom, 7, Cat({BE32(FC("prcl")), BE32(FC("lval"))}), {}});
    Describe(Join({Param(1, "doub", "doub", 11, Cat({Bytes(8, 0), Bytes(8, 0), Bytes(8, 0), BE32(2)})),
                   Param(2, "fixd", "fixd", kVYParamDataFixed, Cat({BE32(0), BE32(0x640000), BE32(0), BE32(2)})),
                   Param(3, "cRGB", "pick", kVYParamDataColour, colourRange),
                   Param(4, "long", "long", kVYParamDataLong, LongRange(0, 100)),
                   Param(5, "pict", "imag", kVYParamDataImage, Cat({BE32(0), BE32(0), BE32(0)})),
                   Param(6, "pstr", "edit", kVYParamDataText, Cat({BE32(40), BE32(1)})), withProp}));
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    EXPECT_EQ(VYGetComponentPropertyInfo(base, FC("fxfx"), FC("long"), &type, &size, &flags),
              kVYParamDialogNotImplemented);
    static Component store =
        RegisterComponentWithEntry({{FC("tprp"), FC("pdlg"), 0, 0, 0}, StoreDispatch, "Parameter store", nullptr, 1});
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenAComponent(store, &ci), kErrNone);
    VYParamPropertyRecord link{ci, FC("fxfx")};
    ASSERT_EQ(Action(kVYParamActionSetProperties, &link, false), kErrNone);
    struct Case {
        const char* id;
        const char* type;
        ByteCount size;
    };
    for (const Case& c : {Case{"doub", "doub", 8}, Case{"fixd", "fixd", 4}, Case{"cRGB", "cRGB", 6},
                          Case{"long", "long", 4}, Case{"pict", "pict", 4}, Case{"pstr", "pstr", 256}}) {
        SCOPED_TRACE(c.id);
        type = 0;
        size = 0;
        flags = 0;
        EXPECT_EQ(VYGetComponentPropertyInfo(base, FC("fxfx"), FC(c.id), &type, &size, &flags), kErrNone);
        EXPECT_EQ(type, FC(c.type));
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(flags, 10u);
    }
    EXPECT_EQ(VYGetComponentPropertyInfo(base, FC("fxfx"), FC("none"), &type, &size, &flags), kErrPropertyNotSupported);
    EXPECT_EQ(VYGetComponentPropertyInfo(base, FC("fxfx"), FC("dval"), &type, &size, &flags), kErrPropertyNotSupported);
    EXPECT_EQ(VYGetComponentPropertyInfo(base, FC("prcl"), FC("lval"), &type, &size, &flags), kErrNone);

    // The dialog shows the component's value of the linked parameter and writes it back there too.
    gStore.values = {{FC("lval"), BE32(321)}};
    gStore.sets = 0;
    VYInsertChild(values, 0, FC("dval"), 1, 0, 4, BE32(5).data(), nullptr);
    ASSERT_EQ(Build(), kErrNone);
    EXPECT_EQ(Text(Main(7)), "321");
    const Bytes typed = P("654");
    VYSetDialogItemText(record->dialog, Main(7), typed.data());
    EXPECT_EQ(Action(kVYParamActionConfirm, nullptr), kErrNone);
    EXPECT_GE(gStore.sets, 1);
    EXPECT_EQ(gStore.values[0].second, BE32(654));
    EXPECT_EQ(AtomData(values, VYFindChildByID(values, 0, FC("dval"), 1, nullptr)), BE32(654));
    Dismiss();
    // A value larger than 64 KiB is not read: the item shows the atom's value.
    gStore.values = {{FC("lval"), Bytes(70000, 1)}};
    ASSERT_EQ(Build(), kErrNone);
    EXPECT_EQ(Text(Main(7)), "654");
    Dismiss();
    VYParamPropertyRecord none{nullptr, FC("fxfx")};
    Action(kVYParamActionSetProperties, &none, false);
    CloseComponent(ci);
}

// A click on a colour well asks the colour picker (the older dialog, or the picker of version 2 when the
// host has one) for a colour starting from the well's; the chosen colour is written on confirmation, a
// cancelled choice changes nothing.
TEST_F(ParameterEvents, ColourWellTakesThePickersChoice) {
    Describe(Join({Param(1, "colr", "pick", kVYParamDataColour, Bytes(12, 0))}));
    const Bytes red{0xFF, 0xFF, 0, 0, 0, 0};
    VYInsertChild(values, 0, FC("colr"), 1, 0, 6, red.data(), nullptr);
    for (const bool modern : {false, true}) {
        SCOPED_TRACE(modern ? "picker" : "older dialog");
        VYSetGestalt(FC("cpkr"), modern ? 0x200 : 0);
        ASSERT_EQ(Build(), kErrNone);
        VYClearColorPickerCalls();
        VYSetColorPickerChoice(false, RGBColor{});
        EXPECT_EQ(Event(1, Global(Main(1))), kErrNone);
        ASSERT_EQ(VYGetColorPickerCalls().size(), 1u);
        EXPECT_EQ(VYGetColorPickerCalls()[0].modern, modern);
        EXPECT_EQ(VYGetColorPickerCalls()[0].start.red, 0xFFFF);
        EXPECT_EQ(Action(kVYParamActionConfirm, nullptr), kErrNone);
        EXPECT_EQ(AtomData(values, VYFindChildByID(values, 0, FC("colr"), 1, nullptr)), red);
        VYSetColorPickerChoice(true, RGBColor{0, 0x8000, 0x1234});
        EXPECT_EQ(Event(1, Global(Main(1))), kErrNone);
        EXPECT_EQ(Action(kVYParamActionConfirm, nullptr), kErrNone);
        EXPECT_EQ(AtomData(values, VYFindChildByID(values, 0, FC("colr"), 1, nullptr)),
                  (Bytes{0, 0, 0x80, 0, 0x12, 0x34}));
        Dismiss();
        VYSetAtomData(values, VYFindChildByID(values, 0, FC("colr"), 1, nullptr), 6, red.data());
    }
}

// Null events track the cursor: the text cursor over an enabled field of the parameter area, the arrow
// elsewhere in it; a mouse that has not moved changes nothing.
TEST_F(ParameterEvents, NullEventsTrackTheCursor) {
    Describe(Join({Param(1, "long", "long", kVYParamDataLong, LongRange(0, 100)),
                   Param(2, "chek", "chex", kVYParamDataBool, BE32(1))}));
    ASSERT_EQ(Build(), kErrNone);
    VYResetCursorState();
    EXPECT_EQ(Event(0, Global(Main(1))), kVYParamDialogNotMine);
    VYCursorState c = VYGetCursorState();
    EXPECT_EQ(c.changes, 1);
    EXPECT_TRUE(c.cursor != nullptr || c.theme != kThemeArrowCursor);
    Event(0, Global(Main(1)));
    EXPECT_EQ(VYGetCursorState().changes, 1);  // not moved
    Event(0, Global(Main(2)));
    c = VYGetCursorState();
    EXPECT_EQ(c.changes, 2);
    EXPECT_EQ(c.cursor, nullptr);
    EXPECT_EQ(c.theme, kThemeArrowCursor);
}

// A slider dragged through the event filter calls the edit callout at each step unless the option key is
// held (the hit itself calls it once either way).
TEST_F(ParameterEvents, DraggedSliderCallsTheCalloutLive) {
    Describe(Join({Param(1, "slid", "cntl", kVYParamDataLong, LongRange(0, 100))}));
    VYInsertChild(values, 0, FC("slid"), 1, 0, 4, BE32(50).data(), nullptr);
    ASSERT_EQ(Build(), kErrNone);
    const SInt16 slider = Main(1);
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(record->dialog, slider, &c);
    int calls = 0;
    VYParamEditCalloutRecord callout{[](void* n) { ++*static_cast<int*>(n); }, &calls};
    ASSERT_EQ(Action(kVYParamActionSetEditCallout, &callout), kErrNone);
    const auto run = [&](const std::string& text) {
        VYDialogScript* script = nullptr;
        std::string error;
        ASSERT_EQ(VYParseDialogScript(text, &script, &error), kErrNone) << error;
        VYSetDialogScript(script);
        EventRecord e{};
        SInt16 answer = 0;
        while (VYNextDialogScriptEvent(record->dialog, &e, &answer)) {
            ImageCodecIsStandardParameterDialogEvent(base, &e, record);
            VYDialogScriptStepDone(record->dialog);
        }
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(script);
    };
    const std::string n = std::to_string(slider);
    const SInt32 before = GetExtendedControlValue(c);
    run("down item " + n + "\ndrag item " + n + " 30 0\ndrag item " + n + " 40 0\nup\n");
    EXPECT_NE(GetExtendedControlValue(c), before);
    EXPECT_GE(calls, 3);  // two drag steps and the hit
    const int live = calls;
    const SInt32 moved = GetExtendedControlValue(c);
    run("hold option\ndown item " + n + "\ndrag item " + n + " -40 0\nup\nhold none\n");
    EXPECT_NE(GetExtendedControlValue(c), moved);
    EXPECT_EQ(calls, live + 1);  // the hit only
}

}  // namespace
