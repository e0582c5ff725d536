// The standard parameter dialog's values: one parameter of each kind shown from its value atom and
// written back after the item changed (scale, masks, clamping, fixed and double fields, texts, pop-ups by
// value and by text), start and end values as constants and tweens, the disable rule with each comparison
// (themed and plain), defaults filled in, and the atom-tree tools.
#include "effects/dialog/parameter_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/dialog_items.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/parameter_dialog.h"
#include "effects/dialog/parameter_panels.h"
#include "effects/framework/effect_kit.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/ui_services.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/support/description_bytes.h"

namespace {

// Gives the eight bytes of a double with the high byte first on any host: the bits are copied into
// an integer, then the array is filled from the last byte to the first while the integer shifts
// down. So 2.5, whose bits are 0x4004000000000000, becomes 40 04 and six zero bytes.
Bytes Double(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    Bytes out(8);
    for (int i = 7; i >= 0; --i, bits >>= 8) out[size_t(i)] = uint8_t(bits);
    return out;
}

// Four 32-bit words: lowest value, highest value, scale and a zero. A negative bound goes through
// the unsigned cast unchanged in its bits, so -50 is stored as FF FF FF CE.
Bytes LongRange(int32_t lo, int32_t hi, int32_t scale = 1) {
    return Cat({BE32(uint32_t(lo)), BE32(uint32_t(hi)), BE32(uint32_t(scale)), BE32(0)});
}
// Bounds are raw 16.16 numbers, not integers: 0xA0000 stands for 10.0. The third word stays zero
// and the number of decimals comes last.
Bytes FixedRange(Fixed lo, Fixed hi, int32_t decimals) {
    return Cat({BE32(uint32_t(lo)), BE32(uint32_t(hi)), BE32(0), BE32(uint32_t(decimals))});
}
// Here the first three fields take 8 bytes each, so the decimals sit at offset 24 and not at 12 as
// in the fixed range.
Bytes DoubleRange(double lo, double hi, int32_t decimals) {
    return Cat({Double(lo), Double(hi), Double(0), BE32(uint32_t(decimals))});
}

// A parameter description built by hand, and the values container the dialog edits.
struct Description {
    // Owned by this object from constructor to destructor; atoms returned by Add mean something
    // only within this container.
    VYAtomContainer c = nullptr;
    Description() { VYNewAtomContainer(&c); }
    ~Description() { VYDisposeAtomContainer(c); }
    // Returns the new atom so that it can serve as the parent of others, as the group in the
    // disable test does; parent 0 is the top of the container. A failed insertion is reported with
    // EXPECT, because ASSERT cannot be used in a function that returns a value, and the caller
    // then gets whatever was stored in the atom, 0 at the start.
    VYAtom Add(VYAtom parent, OSType type, VYAtomID id, const Bytes& data = {}) {
        VYAtom a = 0;
        EXPECT_EQ(VYInsertChild(c, parent, type, id, 0, int32_t(data.size()), data.empty() ? nullptr : data.data(), &a),
                  kErrNone);
        return a;
    }
    // A parameter: value atom 'valueType' ID 1, a behaviour with its rule, data type, range, default.
    void Item(VYAtom parent, VYAtomID id, const char* valueType, const std::string& name, const char* kind,
              uint32_t kindFlags = 0, OSType dataType = 0, const Bytes& range = {}, uint32_t typeFlags = 1,
              SInt32 dependent = 0, SInt32 comparison = 0) {
        // The type record: which value atom the parameter edits (its type, then ID 1), the flags
        // and the name as a Pascal string. The default flags of 1 give a parameter a single item;
        // passing 0 gives it a start and an end item.
        Bytes t = Cat({BE32(FC(valueType)), BE32(1), BE32(typeFlags)});
        Bytes n = P(name);
        t.insert(t.end(), n.begin(), n.end());
        // The record has a fixed size, so the space after the name is filled with zeros.
        t.resize(kVYParamItemTypeBytes, 0);
        // The atoms of one parameter are siblings tied together only by their shared ID, so a
        // default added later must use the same parent and ID as the parameter.
        Add(parent, kVYParamTypeAtom, id, t);
        Add(parent, kVYParamBehaviourAtom, id,
            Cat({BE32(FC(kind)), BE32(kindFlags), BE32(uint32_t(dependent)), BE32(uint32_t(comparison))}));
        // Left out for kinds without a value. A group relies on this: its own data atom with the
        // same ID is added afterwards as the parent of the group's members.
        if (dataType) Add(parent, kVYParamDataAtom, id, BE32(dataType));
        if (!range.empty()) Add(parent, kVYParamRangeAtom, id, range);
    }
    // Writes a count, then a 32-bit value and a Pascal name for each entry. Values start at 1, so
    // "One", "Two", "Three" get 1, 2 and 3. A parameter refers to the list by putting this atom's
    // ID in its range.
    void Enum(VYAtomID id, const std::vector<std::string>& names) {
        Bytes b = BE32(uint32_t(names.size()));
        for (size_t i = 0; i < names.size(); ++i) {
            const Bytes v = Cat({BE32(uint32_t(i + 1)), P(names[i])});
            b.insert(b.end(), v.begin(), v.end());
        }
        Add(0, kVYParamEnumAtom, id, b);
    }
};

// Returns a copy, so the result stays valid when the container changes afterwards. A missing atom,
// a failed read and an atom without data all give an empty result, so a comparison with empty
// bytes does not tell them apart.
Bytes AtomData(VYAtomContainer c, VYAtom a) {
    int32_t size = 0;
    Ptr p = nullptr;
    if (!a || VYGetAtomDataPtr(c, a, &size, &p) != kErrNone || size <= 0) return {};
    return Bytes(reinterpret_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(p) + size);
}

// Holds one open effect component, one values container and at most one dialog at a time. The
// counts taken at the end of SetUp are compared in TearDown, so a test that leaves a handle or
// pointer allocated fails there.
class ParameterValues : public ::testing::Test {
  public:
    void SetUp() override {
        VistrelInitialize();
        VYResetHostSettings();
        base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
        ASSERT_NE(base, nullptr);
        // Runs once per process, when the first test of the fixture starts: a small dialog is
        // built and dismissed before the counts are taken, so that anything the first build
        // allocates and keeps belongs to the baseline and is not reported as a leak. Later tests
        // reuse the stored result.
        static const bool warmed = [this] {
            Description d;
            d.Item(0, 1, "none", "Label", "stat");
            VYParameterDialog warm = nullptr;
            const bool built =
                ImageCodecCreateStandardParameterDialog(base, d.c, nullptr, 0, nullptr, 0, &warm) == kErrNone;
            if (warm) ImageCodecDismissStandardParameterDialog(base, warm);
            return built;
        }();
        ASSERT_TRUE(warmed);
        // Created before the counts are taken and disposed after they are compared, so the
        // container itself does not upset the comparison.
        VYNewAtomContainer(&values);
        handles = LiveHandleCount();
        ptrs = LivePtrCount();
    }
    // The order matters: the dialog must be gone before the counts are compared, while the values
    // container and the component, both part of the baseline, may only go afterwards.
    void TearDown() override {
        Dismiss();
        EXPECT_EQ(LiveHandleCount(), handles);
        EXPECT_EQ(LivePtrCount(), ptrs);
        VYDisposeAtomContainer(values);
        CloseComponent(base);
        VYResetHostSettings();
    }
    // Clearing the pointer makes a second call harmless: tests dismiss halfway to build again, and
    // TearDown calls this in any case.
    void Dismiss() {
        if (record) ImageCodecDismissStandardParameterDialog(base, record);
        record = nullptr;
    }
    // Overwrites the record, so an earlier dialog must be dismissed first or its pointer is lost.
    VYStatus Build(VYAtomContainer description, uint32_t options = 0) {
        return ImageCodecCreateStandardParameterDialog(base, description, values, options, nullptr, 0, &record);
    }
    // The built dialog's description keeps a table from parameter ID to item number. The entry
    // 'atom' gives the item of the value or start value.
    SInt16 Main(VYAtomID id = 1) const { return SInt16(VYParamBookkept(record->description, FC("atom"), id)); }
    // The entry 'atm2' gives the item of the end value; it is 0 for a parameter with a single
    // value.
    SInt16 End(VYAtomID id = 1) const { return SInt16(VYParamBookkept(record->description, FC("atm2"), id)); }
    std::string Text(SInt16 item) const {
        Str255 t{};
        GetItemText(record->dialog, item, t);
        return Str(t);
    }
    // The Pascal string is held in a local so that its bytes are still there during the call.
    void SetText(SInt16 item, const std::string& s) const {
        const Bytes b = P(s);
        VYSetDialogItemText(record->dialog, item, b.data());
    }
    VYControlHandle Control(SInt16 item) const {
        VYControlHandle c = nullptr;
        GetDialogItemAsControl(record->dialog, item, &c);
        return c;
    }
    // Searches again on each call, because tests remove and insert the value atom between builds
    // and an atom kept from before could be stale.
    VYAtom Value(const char* type = "valu") const { return VYFindChildByID(values, 0, FC(type), 1, nullptr); }
    // Writes the items back into the same container the dialog was built from. The dialog stays
    // open, so a test can change an item and confirm again.
    VYStatus Confirm() const { return GetDialogValues(record->dialog, record, values); }

    ComponentInstance base = nullptr;
    VYParameterDialog record = nullptr;
    VYAtomContainer values = nullptr;
    size_t handles = 0, ptrs = 0;
};

// One parameter of each kind: what the item shows for the atom's value, and what it writes back after the
// item changed.
TEST_F(ParameterValues, EachKindShowsAndWritesItsValue) {
    struct Case {
        const char* name;
        const char* kind;
        uint32_t kindFlags;
        OSType dataType;
        Bytes range;
        Bytes initial;
        std::string shownText;  // "" when the item shows no text
        SInt32 shownControl;    // -1 when not a control
        // Plays the user's part: gets the fixture and the item number and changes the item, or
        // leaves it alone where writing back the shown value is the point.
        std::function<void(ParameterValues&, SInt16)> change;
        Bytes written;
    };
    // Only the pointer is captured, which is enough because the rows pass string literals.
    const auto text = [](const char* s) {
        return [s](ParameterValues& t, SInt16 item) { t.SetText(item, s); };
    };
    const auto control = [](SInt32 v) {
        return [v](ParameterValues& t, SInt16 item) { SetItemCtlValue(t.record->dialog, item, v); };
    };
    // Some rows traced: 0x18000 is 1.5 and shows as "2"; 0x28000 is 2.5 and 0x34000 is 3.25. The
    // check box touches only its mask bit: 3 | 4 is 7, and 7 without 4 is 3. For the colour
    // limited to 0x1000 to 0xF000, red 0xFFFF comes down to 0xF000, green 0 goes up to 0x1000 and
    // blue 0x8000 stays.
    const std::vector<Case> cases = {
        {"long, scale 10: 5 shows 50, 50 writes 5", "long", 0, kVYParamDataLong, LongRange(0, 100, 10), BE32(3), "30",
         -1, text("50"), BE32(5)},
        {"fixed in a long field: the nearest integer, 3 writes 3.0", "long", 0, kVYParamDataFixed,
         FixedRange(0, 0xA0000, 0), BE32(0x18000), "2", -1, text("3"), BE32(0x30000)},
        {"fixed field with 2 decimals", "fixd", 0, kVYParamDataFixed, FixedRange(0, 0xA0000, 2), BE32(0x28000), "2.5",
         -1, text("3.25"), BE32(0x34000)},
        {"double field", "doub", 0, kVYParamDataDouble, DoubleRange(0, 10, 2), Double(2.5), "2.5", -1, text("1.75"),
         Double(1.75)},
        {"text", "edit", 0, kVYParamDataText, Cat({BE32(40), BE32(1)}), P("abc"), "abc", -1, text("hello"), P("hello")},
        {"check box mask 4 on 3: off, then on writes 7", "chex", 0, kVYParamDataBool, BE32(4), BE32(3), "", 0,
         control(1), BE32(7)},
        {"check box mask 4 on 7: on, then off writes 3", "chex", 0, kVYParamDataBool, BE32(4), BE32(7), "", 1,
         control(0), BE32(3)},
        {"slider", "cntl", 0, kVYParamDataLong, LongRange(-50, 5000), BE32(40), "", 40, control(4000), BE32(4000)},
        {"pop-up by value", "popu", 0, kVYParamDataEnum, BE32(9), BE32(2), "", 2, control(3), BE32(3)},
        {"pop-up by text", "popu", kVYParamBehaviourAlign, kVYParamDataEnum, BE32(9), P("Two"), "", 2, control(3),
         P("Three")},
        {"pop-up by a text no item has: unchanged", "popu", kVYParamBehaviourAlign, kVYParamDataEnum, BE32(9), P("Nine"),
         "", -1, control(1), P("One")},
        {"colour clamped per channel to its range", "pick", 0, kVYParamDataColour,
         Bytes{0x10, 0, 0x10, 0, 0x10, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0}, Bytes{0xFF, 0xFF, 0, 0, 0x80, 0}, "", -1,
         [](ParameterValues&, SInt16) {}, Bytes{0xF0, 0, 0x10, 0, 0x80, 0}},
        {"colour with no limits", "pick", 0, kVYParamDataColour, Bytes(12, 0), Bytes{0xFF, 0xFF, 0, 0, 0x80, 0}, "", -1,
         [](ParameterValues&, SInt16) {}, Bytes{0xFF, 0xFF, 0, 0, 0x80, 0}},
        {"radio buttons", "radi", 0, kVYParamDataEnum, BE32(9), BE32(3), "", 0,
         [](ParameterValues& t, SInt16 item) {
             // The value 1 belongs to the first button. The third, which was on for the value 3,
             // is switched off by hand so that exactly one button is on when the values are read.
             SetControlValue(t.Control(item), 1);
             SetControlValue(t.Control(SInt16(item + 2)), 0);
         },
         BE32(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Description d;
        // Added for every row, though only the pop-up and radio rows refer to it, through the 9 in
        // their range.
        d.Enum(9, {"One", "Two", "Three"});
        d.Item(0, 1, "valu", "Amount", c.kind, c.kindFlags, c.dataType, c.range);
        // The previous row's value has the same type and ID, so it goes first and each row starts
        // from its own bytes.
        if (VYAtom old = Value()) VYRemoveAtom(values, old);
        ASSERT_EQ(VYInsertChild(values, 0, FC("valu"), 1, 0, int32_t(c.initial.size()), c.initial.data(), nullptr),
                  kErrNone);
        ASSERT_EQ(Build(d.c), kErrNone);
        const SInt16 item = Main();
        ASSERT_GT(item, 0);
        // The single-value flag is set, so there must be no end item.
        EXPECT_EQ(End(), 0);
        if (!c.shownText.empty()) {
            EXPECT_EQ(Text(item), c.shownText);
        }
        // For radio buttons the expected control value in the row only has to be 0 or more to get
        // here; the state is spread over three neighbouring items, one button each.
        if (c.shownControl >= 0 && std::string(c.kind) == "radi") {
            EXPECT_EQ(GetControlValue(Control(SInt16(item + 2))), 1);  // the third button for the value 3
            EXPECT_EQ(GetControlValue(Control(item)), 0);
        } else if (c.shownControl >= 0) {
            EXPECT_EQ(GetExtendedControlValue(Control(item)), c.shownControl);
        }
        c.change(*this, item);
        EXPECT_EQ(Confirm(), kErrNone);
        EXPECT_EQ(AtomData(values, Value()), c.written);
        // The description has no 'what' atom, so confirming must not put one with data into the
        // values.
        EXPECT_EQ(AtomData(values, VYFindChildByID(values, 0, kVYParamWhatAtom, 1, nullptr)), Bytes{});
        Dismiss();
    }
}

// A value beyond the range: written clamped, with a beep, shown again and selected.
TEST_F(ParameterValues, ClampedTextBeepsShowsAndSelects) {
    Description d;
    d.Item(0, 1, "valu", "Amount", "long", 0, kVYParamDataLong, LongRange(0, 100));
    VYInsertChild(values, 0, FC("valu"), 1, 0, 4, BE32(5).data(), nullptr);
    ASSERT_EQ(Build(d.c), kErrNone);
    SetText(Main(), "500");
    // The counter runs on across tests, so only the difference from here is compared.
    const int beeps = VYBeepCount();
    EXPECT_EQ(Confirm(), kErrNone);
    EXPECT_EQ(AtomData(values, Value()), BE32(100));
    EXPECT_EQ(VYBeepCount(), beeps + 1);
    EXPECT_EQ(Text(Main()), "100");
    EXPECT_EQ(GetDialogKeyboardFocusItem(record->dialog), Main());
    SInt16 start = -1, end = -1;
    VYGetDialogItemSelection(record->dialog, Main(), &start, &end);
    // Characters 0 to 3 are the whole of "100", so typing would replace the corrected number.
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 3);
    // In range: no beep.
    SetText(Main(), "42");
    EXPECT_EQ(Confirm(), kErrNone);
    EXPECT_EQ(AtomData(values, Value()), BE32(42));
    EXPECT_EQ(VYBeepCount(), beeps + 1);
}

// Start and end values: equal values stay a constant, different ones make a tween of one 8-byte 'data',
// and equal again collapse it; a one-value 'data' shorter than a value gives no value.
TEST_F(ParameterValues, StartAndEndMakeAndCollapseTweens) {
    Description d;
    // The final 0 replaces the default type flags of 1, which is what gives this parameter a
    // second item.
    d.Item(0, 1, "valu", "Amount", "long", 0, kVYParamDataLong, LongRange(0, 100), 0);
    VYInsertChild(values, 0, FC("valu"), 1, 0, 4, BE32(5).data(), nullptr);
    ASSERT_EQ(Build(d.c), kErrNone);
    ASSERT_GT(End(), 0);
    EXPECT_EQ(Text(Main()), "5");
    EXPECT_EQ(Text(End()), "5");
    EXPECT_EQ(Confirm(), kErrNone);
    // Type 0 counts children of every type. None means the value is still a plain leaf and not a
    // tween.
    EXPECT_EQ(VYCountChildrenOfType(values, Value(), 0), 0);
    EXPECT_EQ(AtomData(values, Value()), BE32(5));

    SetText(End(), "9");
    EXPECT_EQ(Confirm(), kErrNone);
    VYAtom v = Value();
    // Exactly two children, the 'twnt' leaf and the 'data' leaf, so nothing else was added to the
    // tween.
    ASSERT_EQ(VYCountChildrenOfType(values, v, 0), 2);
    EXPECT_EQ(AtomData(values, VYFindChildByIndex(values, v, FC("twnt"), 1, nullptr)), BE32(2));
    EXPECT_EQ(AtomData(values, VYFindChildByID(values, v, FC("data"), 1, nullptr)), Cat({BE32(5), BE32(9)}));

    SetText(End(), "5");
    EXPECT_EQ(Confirm(), kErrNone);
    // Looked up again, since changing from a tween back to a constant may replace the atom.
    v = Value();
    EXPECT_EQ(VYCountChildrenOfType(values, v, 0), 0);
    EXPECT_EQ(AtomData(values, v), BE32(5));
    Dismiss();

    // A tween shown: start and end from the one 'data'; a 'data' shorter than one value leaves the items.
    VYRemoveAtom(values, Value());
    VYAtom t = 0;
    // Inserted without data, because a tween is an atom with children where a constant is a leaf.
    VYInsertChild(values, 0, FC("valu"), 1, 0, 0, nullptr, &t);
    VYInsertChild(values, t, FC("twnt"), 1, 0, 4, BE32(2).data(), nullptr);
    const Bytes both = Cat({BE32(20), BE32(70)});
    VYInsertChild(values, t, FC("data"), 1, 0, 8, both.data(), nullptr);
    ASSERT_EQ(Build(d.c), kErrNone);
    EXPECT_EQ(Text(Main()), "20");
    EXPECT_EQ(Text(End()), "70");
    Dismiss();
    // Cuts the data to 2 bytes, half of one 32-bit value. They are the first bytes of 20, stored
    // as 00 00 00 14, so both are zero, and the last check of this test expects them unchanged.
    VYSetAtomData(values, VYFindChildByID(values, Value(), FC("data"), 1, nullptr), 2, both.data());
    ASSERT_EQ(Build(d.c), kErrNone);
    EXPECT_EQ(Text(Main()), "");
    EXPECT_EQ(Text(End()), "");
    EXPECT_EQ(Confirm(), kErrNone);  // nothing to write into
    EXPECT_EQ(AtomData(values, VYFindChildByID(values, Value(), FC("data"), 1, nullptr)), (Bytes{0, 0}));
}

// The disable rule: a check box enables and disables a group and everything in it, by each comparison;
// without themed controls a disabled text is replaced by a static user item and comes back on enable.
TEST_F(ParameterValues, DisableRuleByEachComparison) {
    // The comparison bits and the value compared with, the box's state at the start, and whether
    // the group should then be disabled.
    struct Case {
        uint32_t compare;
        SInt32 comparison;
        uint32_t boxOn;
        bool disabled;
    };
    // The box's value stands on the left of the comparison. With 0x20 and 1, a box at 0 disables
    // since 0 < 1; with 0x30 and 0, a box at 1 disables since 1 > 0.
    const std::vector<Case> cases = {
        {0x00, 1, 0, true},  {0x00, 1, 1, false},  // disabled when not equal
        {0x10, 1, 1, true},  {0x10, 1, 0, false},  // when equal
        {0x20, 1, 0, true},  {0x20, 1, 1, false},  // when less than
        {0x30, 0, 1, true},  {0x30, 0, 0, false},  // when greater than
    };
    for (const bool themed : {false, true}) {
        // Set before each dialog of this round is built, so the choice between themed and plain
        // controls is already made.
        VYSetGestalt(FC("appr"), themed ? 1 : 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (themed ? "themed" : "plain") << " compare " << c.compare << " on "
                                            << c.boxOn);
            Description d;
            // The 2 near the end is the ID of the parameter the rule acts on, here the group, and
            // the value after it is what the box is compared with. The range of 1 is the box's
            // mask, so its value is 0 or 1.
            d.Item(0, 1, "chek", "Enable", "chex", 1 | c.compare, kVYParamDataBool, BE32(1), 1, 2, c.comparison);
            d.Item(0, 2, "none", "Group", "divi", kVYParamBehaviourBox);
            // Shares ID 2 with the group, which was given no data type; the amount and the note
            // become its children and so fall under the group's rule.
            const VYAtom group = d.Add(0, kVYParamDataAtom, 2);
            d.Item(group, 3, "valu", "Amount", "long", 0, kVYParamDataLong, LongRange(0, 100));
            d.Item(group, 4, "none", "Note", "stat");
            if (VYAtom old = VYFindChildByID(values, 0, FC("chek"), 1, nullptr)) VYRemoveAtom(values, old);
            // Put in anew for each case, because the click further down leaves the opposite value
            // behind. The amount is inserted only once: no case changes it from 12.
            VYInsertChild(values, 0, FC("chek"), 1, 0, 4, BE32(c.boxOn).data(), nullptr);
            if (!Value()) VYInsertChild(values, 0, FC("valu"), 1, 0, 4, BE32(12).data(), nullptr);
            ASSERT_EQ(Build(d.c), kErrNone);
            const SInt16 box = Main(1), field = Main(3), note = Main(4);
            ASSERT_GT(field, 0);
            ASSERT_GT(note, 0);
            // Used before and after the click, so it reads the item's kind afresh each time: in
            // plain mode the same item number changes between an edit text and a user item.
            const auto check = [&](bool disabled) {
                uint8_t kind = 0;
                VYGetDialogItem(record->dialog, field, &kind, nullptr, nullptr);
                EXPECT_EQ(VYParamItemDisabled(record->dialog, record->description, field), disabled);
                EXPECT_EQ(VYParamItemDisabled(record->dialog, record->description, SInt16(field - 1)), disabled);
                EXPECT_EQ(VYParamItemDisabled(record->dialog, record->description, note), disabled);
                // The group's own lines and title, and its closing line.
                const SInt16 first = SInt16(VYParamBookkept(record->description, FC("grup"), 2));
                ASSERT_GT(first, 0);
                for (SInt16 i = 0; i < 4; ++i)
                    EXPECT_EQ(VYParamItemDisabled(record->dialog, record->description, SInt16(first + i)), disabled);
                // The closing line is found through a 'last' atom whose ID is the group's first
                // item. Its data is a 2-byte item number, high byte first, put together again in
                // the check below.
                uint8_t last[2] = {};
                VYCopyAtomDataToPtr(record->description, VYFindChildByID(record->description, 0, FC("last"), first, nullptr),
                                    false, 2, last, nullptr);
                EXPECT_EQ(VYParamItemDisabled(record->dialog, record->description, SInt16(last[0] << 8 | last[1])),
                          disabled);
                if (themed || !disabled) {
                    // The disabled bit is masked out, so only the kind is compared here; whether
                    // the item is active is asked of its control.
                    EXPECT_EQ(kind & ~kDialogItemDisabled, kDialogItemEditText);
                    EXPECT_EQ(IsControlActive(Control(field)), !disabled);
                } else {
                    EXPECT_EQ(kind, kDialogItemUser | kDialogItemDisabled);  // a static text in gray
                }
                Str255 shown{};
                // The text must read "12" in both states, which shows that swapping the item for a
                // gray one and back does not lose what the field holds.
                VYGetDialogItemText(record->dialog, field, shown);
                EXPECT_EQ(Str(shown), "12");
            };
            check(c.disabled);
            // A click on the box toggles it and flips the rule.
            record->lastHitItem = box;
            EXPECT_EQ(DealWithAnItem(record->dialog, record, 0, nullptr, false, false, true), kErrNone);
            check(!c.disabled);
            EXPECT_EQ(Confirm(), kErrNone);
            // The click flipped the single mask bit, so a start of 0 is written as 1 and a start
            // of 1 as 0.
            EXPECT_EQ(AtomData(values, VYFindChildByID(values, 0, FC("chek"), 1, nullptr)), BE32(c.boxOn ^ 1));
            Dismiss();
        }
    }
}

// Defaults for missing values: 'what' and 'srcs' copied, a leaf and a tree default inserted, values already
// there kept, and an image default of a few bytes painted as an 80 by 45 picture of that colour.
TEST_F(ParameterValues, DefaultsFillWhatIsMissing) {
    Description d;
    d.Add(0, kVYParamWhatAtom, 1, BE32(FC("test")));
    d.Add(0, kVYParamSourcesAtom, 1, BE32(2));
    d.Item(0, 1, "leaf", "Leaf", "long", 0, kVYParamDataLong, LongRange(0, 100));
    d.Add(0, kVYParamDefaultAtom, 1, BE32(33));
    d.Item(0, 2, "tree", "Tree", "long", 0, kVYParamDataLong, LongRange(0, 100));
    // A default without data of its own; the two children added next make it a tree, which must
    // arrive in the values as a whole.
    const VYAtom tree = d.Add(0, kVYParamDefaultAtom, 2);
    d.Add(tree, FC("twnt"), 1, BE32(2));
    d.Add(tree, FC("data"), 1, Cat({BE32(1), BE32(2)}));
    d.Item(0, 3, "kept", "Kept", "long", 0, kVYParamDataLong, LongRange(0, 100));
    // Must lose to the 77 already in the values.
    d.Add(0, kVYParamDefaultAtom, 3, BE32(1));
    d.Item(0, 4, "imag", "Picture", "imag", 0, kVYParamDataImage, Cat({BE32(0), BE32(0), BE32(0)}));
    // Three 16-bit channels, red at full and green and blue at zero.
    d.Add(0, kVYParamDefaultAtom, 4, Bytes{0xFF, 0xFF, 0, 0, 0, 0});
    VYInsertChild(values, 0, FC("kept"), 1, 0, 4, BE32(77).data(), nullptr);
    // Works on the two containers alone; no dialog is built in this test.
    ASSERT_EQ(DefaultMissingItems(nullptr, d.c, values), kErrNone);
    EXPECT_EQ(AtomData(values, VYFindChildByID(values, 0, kVYParamWhatAtom, 1, nullptr)), BE32(FC("test")));
    EXPECT_EQ(AtomData(values, VYFindChildByID(values, 0, kVYParamSourcesAtom, 1, nullptr)), BE32(2));
    EXPECT_EQ(AtomData(values, VYFindChildByID(values, 0, FC("leaf"), 1, nullptr)), BE32(33));
    EXPECT_EQ(AtomData(values, VYFindChildByID(values, 0, FC("kept"), 1, nullptr)), BE32(77));
    const VYAtom copied = VYFindChildByID(values, 0, FC("tree"), 1, nullptr);
    EXPECT_EQ(EqualAtoms(values, copied, d.c, tree), 1);
    const Bytes picture = AtomData(values, VYFindChildByID(values, 0, FC("imag"), 1, nullptr));
    // A fatal check, because the slice below reads up to byte 10.
    ASSERT_GT(picture.size(), 10u);
    // A picture starts with a 2-byte size, skipped here, and then its frame as top, left, bottom,
    // right: 0, 0, 45, 80, which is 45 high and 80 wide.
    EXPECT_EQ(Bytes(picture.begin() + 2, picture.begin() + 10), (Bytes{0, 0, 0, 0, 0, 45, 0, 80}));
    // DrawPicture takes a handle, so the bytes are copied into one.
    PicHandle pic = reinterpret_cast<PicHandle>(NewHandle(Size(picture.size())));
    std::memcpy(*pic, picture.data(), picture.size());
    GWorldPtr world = nullptr;
    // Same size as the picture's frame, so it is drawn without scaling.
    const Rect frame{0, 0, 45, 80};
    ASSERT_EQ(NewGWorld(&world, 32, &frame, nullptr, nullptr, 0), kErrNone);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // The current port is saved and put back right after drawing, so that the world is not the
    // current port when it is disposed.
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    DrawPicture(pic, &frame);
    SetGWorld(port, device);
    // A pixel near the middle, row 20 and column 40, at 4 bytes per pixel. Byte 0 is not a colour
    // channel, so the checks start at byte 1.
    const uint8_t* pixel = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(world))) +
                           20 * GetPixRowBytes(GetGWorldPixMap(world)) + 40 * 4;
    EXPECT_EQ(pixel[1], 0xFF);  // red, no green or blue
    EXPECT_EQ(pixel[2], 0x00);
    EXPECT_EQ(pixel[3], 0x00);
    // Both must go before TearDown compares the handle and pointer counts.
    DisposeGWorld(world);
    DisposeHandle(reinterpret_cast<Handle>(pic));
}

// Atom trees: equality by type and ID whatever the order, copies replacing what they meet, and trees deeper
// than 32 levels refused.
TEST(ParameterAtomTrees, EqualCopyAndDepth) {
    VistrelInitialize();
    VYAtomContainer a = nullptr, b = nullptr;
    VYNewAtomContainer(&a);
    VYNewAtomContainer(&b);
    VYAtom ra = 0, rb = 0, x = 0;
    VYInsertChild(a, 0, FC("root"), 1, 0, 0, nullptr, &ra);
    VYInsertChild(a, ra, FC("leaf"), 1, 0, 4, BE32(1).data(), nullptr);
    VYInsertChild(a, ra, FC("leaf"), 2, 0, 4, BE32(2).data(), nullptr);
    VYInsertChild(a, ra, FC("none"), 1, 0, 0, nullptr, nullptr);
    VYInsertChild(b, 0, FC("root"), 1, 0, 0, nullptr, &rb);
    // The same three children as in the first tree, inserted in reverse order.
    VYInsertChild(b, rb, FC("none"), 1, 0, 0, nullptr, nullptr);
    VYInsertChild(b, rb, FC("leaf"), 2, 0, 4, BE32(2).data(), nullptr);
    VYInsertChild(b, rb, FC("leaf"), 1, 0, 4, BE32(1).data(), nullptr);
    EXPECT_EQ(EqualAtoms(a, ra, b, rb), 1);
    // Type, ID and size stay the same; only the data differs, and that is enough for unequal.
    VYSetAtomData(b, VYFindChildByID(b, rb, FC("leaf"), 1, nullptr), 4, BE32(9).data());
    EXPECT_EQ(EqualAtoms(a, ra, b, rb), 0);
    VYInsertChild(b, rb, FC("more"), 1, 0, 0, nullptr, nullptr);
    EXPECT_EQ(EqualAtoms(a, ra, b, rb), 0);

    // The copy replaces the leaf it meets and leaves the empty leaf out.
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    VYInsertChild(c, 0, FC("root"), 1, 0, 0, nullptr, &x);
    VYInsertChild(c, x, FC("leaf"), 1, 0, 4, BE32(5).data(), nullptr);
    VYInsertChild(c, x, FC("othr"), 1, 0, 4, BE32(6).data(), nullptr);
    // With true the root atom itself is copied under the given parent, replacing the root already
    // there together with its 'othr' child.
    ASSERT_EQ(CopyChildTree(a, ra, c, 0, true), kErrNone);
    // Found again, since the root it pointed to was replaced.
    x = VYFindChildByID(c, 0, FC("root"), 1, nullptr);
    EXPECT_EQ(VYCountChildrenOfType(c, x, 0), 2);  // replaced as a whole: the empty leaf is not copied
    EXPECT_EQ(AtomData(c, VYFindChildByID(c, x, FC("leaf"), 1, nullptr)), BE32(1));
    // With false only the children are copied, straight into the given atom, so the leaf with ID 1
    // changes from 1 to 9.
    ASSERT_EQ(CopyChildTree(b, rb, c, x, false), kErrNone);
    EXPECT_EQ(AtomData(c, VYFindChildByID(c, x, FC("leaf"), 1, nullptr)), BE32(9));

    // 33 levels below the root: refused by both.
    VYAtomContainer deep = nullptr;
    VYNewAtomContainer(&deep);
    VYAtom at = 0, top = 0;
    // Each atom becomes the parent of the next. With a limit of 32 the loop runs for levels 0 to
    // 33, which puts 33 nested atoms below the top one.
    for (int level = 0; level <= kVYParamMaxTreeDepth + 1; ++level) {
        VYInsertChild(deep, at, FC("nest"), 1, 0, 0, nullptr, &at);
        if (level == 0) top = at;
    }
    VYInsertChild(deep, at, FC("leaf"), 1, 0, 4, BE32(1).data(), nullptr);
    // Even a tree compared with itself gives the error and not 1, so a caller must not read every
    // nonzero result as equal.
    EXPECT_EQ(EqualAtoms(deep, top, deep, top), kErrParam);
    VYAtomContainer out = nullptr;
    VYNewAtomContainer(&out);
    EXPECT_EQ(CopyChildTree(deep, top, out, 0, true), kErrParam);
    // This test has no fixture, so it disposes its containers itself.
    for (VYAtomContainer k : {a, b, c, deep, out}) VYDisposeAtomContainer(k);
}

}  // namespace
