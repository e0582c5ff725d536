// The dialog item routines on a small dialog of every item kind they handle: texts with the colon text
// (held to 255 characters), numbers, the extended slider values and their allowed list, the number-entry
// key filter (with a full field and in a double-byte script), the modifier keys, static text drawing, and
// the range conversions of a parameter's values.
#include "common/dialogitems/dialog_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

// A Pascal string keeps its length in byte 0 and its characters from byte 1, without a terminator.
std::string Text(ConstStringPtr s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// A writable Pascal string with the full 256 bytes behind it. The routines under test may lengthen
// the string they are given, so a test needs room for that and a way to look at the result
// afterwards.
struct PStr {
    uint8_t b[256]{};
    explicit PStr(const std::string& s) {
        // The length has to fit in one byte, so longer input is cut to 255 characters.
        b[0] = static_cast<uint8_t>(std::min<size_t>(s.size(), 255));
        std::memcpy(b + 1, s.data(), b[0]);
    }
    // Hands out the object's own buffer, so what a callee changes shows up in b. The pointer is
    // good only while the object lives.
    operator StringPtr() { return b; }
};

// Item numbers start at 1 and follow the order of the Item calls in Fixture. A new item must be
// added in both places, and kItemCount must go on naming the last one, because the tests use
// kItemCount + 1 as an item that does not exist.
enum : SInt16 { kStatic = 1, kButton, kSlider, kUser, kCheck, kEdit, kItemCount = kEdit };

// Owns one dialog for the length of a test. Settings are reset before it is built and after it is
// closed, so a script chosen by one test does not reach the next.
struct Fixture {
    DialogRef dialog = nullptr;
    Fixture() {
        VYResetHostSettings();
        VYResetBeepCount();
        DialogResourceBytes<512> b;
        // The item count comes first, then the items in the order of their numbers.
        b.I16(kItemCount);
        b.Item(kDialogItemStaticText, 10, 10, 26, 200, 0, 0, 0, 0, "label");
        b.Item(kDialogItemButton, 30, 10, 50, 80, 0, 0, 1, 0, "Go");
        // The 100 is the slider's own maximum, which applies as long as its extended mode is off.
        b.Item(kDialogItemSlider, 60, 10, 76, 200, 0, 0, 100, 0, "");
        b.Item(kDialogItemUser, 80, 10, 120, 120, 0, 0, 0, 0, "");
        b.Item(kDialogItemCheckBox, 130, 10, 146, 120, 0, 0, 1, 0, "Box");
        b.Item(kDialogItemEditText, 150, 10, 166, 200, 0, 0, 0, 0, "");  // item 6: the number-entry field
        Handle items = NewHandle(static_cast<Size>(b.size));
        std::memcpy(*items, b.bytes.data(), b.size);
        dialog = VYNewDialogFromItems(items);
        // The handle serves only to build the dialog; the tests go on using the dialog after it is
        // gone.
        DisposeHandle(items);
    }
    ~Fixture() {
        VYCloseDialog(dialog);
        VYResetHostSettings();
    }
    VYControlHandle Control(SInt16 item) const {
        VYControlHandle c = nullptr;
        GetDialogItemAsControl(dialog, item, &c);
        return c;
    }
    std::string ItemText(SInt16 item) const {
        // Zeroed first, so an item that gives no text reads as an empty string rather than as
        // stale bytes.
        Str255 t{};
        GetItemText(dialog, item, t);
        return Text(t);
    }
};

TEST(DialogItemText, ColonTextControlsAndItemsPastTheCount) {
    Fixture f;
    PStr label("Angle");
    vySetItemText(f.dialog, kStatic, label, true);
    // The colon is added to the caller's own string, so the argument must be writable and have
    // room for one more character.
    EXPECT_EQ(Text(label.b), "Angle:") << "appended in place";
    EXPECT_EQ(f.ItemText(kStatic), "Angle:");
    PStr title("Stop");
    vySetItemText(f.dialog, kButton, title, false);
    EXPECT_EQ(f.ItemText(kButton), "Stop") << "a control's title";
    vySetItemText(f.dialog, kEdit, title, false);
    EXPECT_EQ(f.ItemText(kEdit), "Stop");
    // A user item takes no text and gives none back; an item past the count changes nothing.
    PStr other("x");
    vySetItemText(f.dialog, kUser, other, false);
    Str255 out;
    // The output starts with known text, because an empty string could not show whether the call
    // left it alone or cleared it.
    out[0] = 3;
    std::memcpy(out + 1, "old", 3);
    GetItemText(f.dialog, kUser, out);
    EXPECT_EQ(Text(out), "old");
    GetItemText(f.dialog, kItemCount + 1, out);
    EXPECT_EQ(Text(out), "old");
    PStr past("past");
    vySetItemText(f.dialog, kItemCount + 1, past, true);
    EXPECT_EQ(Text(past.b), "past") << "nothing appended for an item past the count";
    // Zero and negative numbers are outside the dialog just as numbers past the count are. The
    // first item is read again afterwards to show that none of these calls landed on it.
    vySetItemText(f.dialog, 0, past, true);
    vySetItemNumber(f.dialog, kItemCount + 1, 5);
    vySetItemFixed(f.dialog, -3, 5, 2);
    SetItemCtlValue(f.dialog, kItemCount + 1, 5);
    EXPECT_EQ(f.ItemText(kStatic), "Angle:");
    // The colon text after a label of 254 and of 255 characters: held to 255.
    for (size_t n : {254u, 255u}) {
        // With 254 characters the colon takes the last place and the length becomes 255. With 255
        // there is no room, so the string keeps its final 'w' and the length byte does not wrap to
        // 0.
        PStr longText(std::string(n, 'w'));
        vySetItemText(f.dialog, kStatic, longText, true);
        EXPECT_EQ(longText.b[0], 255);
        EXPECT_EQ(longText.b[255], n == 254 ? ':' : 'w');
    }
}

TEST(DialogItemText, NumbersPreferRomanScript) {
    Fixture f;
    vySetItemNumber(f.dialog, kEdit, -42);
    EXPECT_EQ(f.ItemText(kEdit), "-42");
    struct Case {
        // A 16.16 fixed number, its real value being the integer divided by 65536: 0x00018000 is
        // 98304 / 65536 = 1.5, and 0xFFFF4000 is -49152 / 65536 = -0.75.
        Fixed value;
        SInt16 decimals;
        const char* text;
    } cases[] = {{0x00018000, 2, "1.5"}, {0, 3, "0"}, {static_cast<Fixed>(0xFFFF4000), 2, "-0.75"}, {0x00030000, 0, "3"},
                 // At most 15 digit places, 8 of them before the point: 9 and -1 (18) decimals give 7. The
                 // texts are python3's: ('%.*f' % (min(d, 7) if d >= 0 else 7, v / 65536)).rstrip('0').rstrip('.').
                 {0x5555, 9, "0.3333282"}, {0x5555, -1, "0.3333282"}, {0x7FFFFFFF, 2, "32768"},
                 {0x7FFFFFFF, -1, "32767.9999847"}, {-0x10001, 9, "-1.0000153"}, {0x10001, 0, "1"},
                 {0x2A8000, 2, "42.5"}};
    for (const Case& c : cases) {
        // Rounding comes before trailing zeros are dropped. 0x7FFFFFFF is just under 32768, so at
        // two decimals it becomes 32768.00 and is shown as "32768", while 0x2A8000 gives 42.50 and
        // is shown as "42.5".
        vySetItemFixed(f.dialog, kEdit, c.value, c.decimals);
        EXPECT_EQ(f.ItemText(kEdit), c.text);
    }
    // The slider is a control item: its key script is set to prefer Roman.
    vySetItemNumber(f.dialog, kSlider, 1);
    OSType script = 0;
    Size actual = 0;
    ASSERT_EQ(GetControlData(f.Control(kSlider), 0, FourCC("kscr"), sizeof script, &script, &actual), kErrNone);
    EXPECT_EQ(script, FourCC("prmn"));
}

TEST(ExtendedControlValues, ClampStepAndAllowedValues) {
    Fixture f;
    VYControlHandle slider = f.Control(kSlider);
    // This is the slider's live record: changes made through the pointer take effect on the next
    // call, which is how the test switches modes.
    VYSliderExtendedRecord* r = VYGetSliderExtendedRecord(slider);
    ASSERT_NE(r, nullptr);
    // Not extended: the control's own numbers.
    SetItemCtlValue(f.dialog, kSlider, 7);
    EXPECT_EQ(GetExtendedControlValue(slider), 7);
    EXPECT_EQ(GetExtendedControlMax(slider), 100);
    // Extended 0 to 100,000: 150,000 is kept as 100,000 and the control's value steps to redraw.
    r->extendedMode = 1;
    r->minimum = 0;
    r->maximum = 100000;
    // Parks the control's own value one below its maximum, so that the changes that follow show
    // both kinds of step: 99 goes up to 100, and from 100 the next step returns to 0. The real
    // value is kept in the extended record; the control's value moves only so that a change is
    // noticed.
    SetControlValue(slider, 99);
    SetItemCtlValue(f.dialog, kSlider, 150000);
    EXPECT_EQ(GetExtendedControlValue(slider), 100000);
    EXPECT_EQ(GetExtendedControlMin(slider), 0);
    EXPECT_EQ(GetExtendedControlMax(slider), 100000);
    EXPECT_EQ(GetControlValue(slider), 100);
    SetItemCtlValue(f.dialog, kSlider, 100000);
    EXPECT_EQ(GetControlValue(slider), 100) << "an unchanged value does not step";
    SetItemCtlValue(f.dialog, kSlider, -5);
    EXPECT_EQ(GetExtendedControlValue(slider), 0);
    EXPECT_EQ(GetControlValue(slider), 0) << "from the maximum back to the minimum";

    // Allowed values 0, 10, 20 by the half-way rule.
    Ptr list = NewPtr(16);
    // The list is a 32-bit count followed by that many 32-bit values, here 4 + 3 * 4 = 16 bytes.
    // The count must agree with the values behind it.
    const uint32_t count = 3;
    const SInt32 values[3] = {0, 10, 20};
    std::memcpy(list, &count, 4);
    std::memcpy(list + 4, values, 12);
    r->legalValues = list;
    struct Case {
        // A value exactly half-way goes to the upper neighbour: 5 lies midway between 0 and 10 and
        // becomes 10, while 4 falls back to 0. Values outside the list take its nearest end, so 25
        // becomes 20 and -3 becomes 0.
        SInt32 in, out;
    } cases[] = {{4, 0}, {5, 10}, {15, 20}, {25, 20}, {-3, 0}, {10, 10}, {14, 10}};
    for (const Case& c : cases) {
        ASSERT_EQ(SetExtendedControlValue(slider, c.in), kErrNone);
        EXPECT_EQ(GetExtendedControlValue(slider), c.out) << c.in;
    }
    // Without the extended flag the control's own value takes it (the list still applies).
    r->extendedMode = 0;
    // 16 is past the midpoint 15, so it becomes 20 and is stored in the control itself.
    SetExtendedControlValue(slider, 16);
    EXPECT_EQ(GetControlValue(slider), 20);
    EXPECT_EQ(SetExtendedControlValue(nullptr, 1), kErrParam);
    EXPECT_EQ(GetExtendedControlValue(nullptr), 0);
}

// Builds a keyboard event with the character in the low byte of the message and the key code in
// the byte above it. By default it is a key press; the tests pass 5 for an auto-key.
EventRecord Key(uint8_t ch, uint8_t keyCode, uint16_t what = 3, uint16_t modifiers = 0) {
    EventRecord e{};
    e.what = what;
    e.message = static_cast<uintptr_t>(ch | keyCode << 8);
    e.modifiers = modifiers;
    return e;
}

TEST(NumberKeyFilter, PassesNumbersAndEditingKeysOnly) {
    Fixture f;
    struct Case {
        uint8_t ch, key;
        // Acceptance may come from the character or from the key code. 'q' is no number character,
        // yet it passes with codes such as 99 or 123. Code 117 does not suffice by itself: it
        // passes with character 127 but not with 'q'.
        bool pass;
    } cases[] = {
        {'a', 0, false}, {'Z', 6, false}, {'-', 27, true}, {'.', 47, true}, {'0', 29, true}, {'9', 25, true},
        {3, 76, true},   {8, 51, true},   {9, 48, true},   {13, 36, true}, {27, 53, true}, {127, 117, true},
        {'q', 99, true}, {'q', 115, true}, {'q', 116, true}, {'q', 118, true}, {'q', 123, true},
        {'q', 126, true}, {'q', 124, true}, {'q', 117, false}, {'q', 100, false},
    };
    for (const Case& c : cases) {
        VYResetBeepCount();
        EventRecord e = Key(c.ch, c.key);
        // An arbitrary value that tells a filter which leaves the item alone from one which sets
        // it to 0.
        SInt16 hit = 77;
        const Boolean handled = NumberKeyFilterProc(f.dialog, &e, &hit);
        // True means the filter has dealt with the event and the dialog must not see it, so a
        // refused key returns true, beeps once and clears the hit item. A passed key returns false
        // and has no side effect.
        EXPECT_EQ(handled, !c.pass) << int(c.ch) << " key " << int(c.key);
        EXPECT_EQ(VYBeepCount(), c.pass ? 0 : 1) << int(c.ch);
        EXPECT_EQ(hit, c.pass ? 77 : 0) << int(c.ch);
    }
    // Auto-key is filtered too; with the command key, and other events, nothing is refused.
    SInt16 hit = 1;
    EventRecord e = Key('a', 0, 5);
    EXPECT_TRUE(NumberKeyFilterProc(f.dialog, &e, &hit));
    e = Key('a', 0, 3, kVYModCommand);
    EXPECT_FALSE(NumberKeyFilterProc(f.dialog, &e, &hit));
    e = Key('a', 0, 1);
    EXPECT_FALSE(NumberKeyFilterProc(f.dialog, &e, &hit));
    // A field already holding 255 characters: the typed character is still classified.
    PStr full(std::string(255, '1'));
    // Puts the field at the longest length a Pascal string can have, where there is no room to add
    // the typed character to a copy of the text. The digit must still pass and the letter must
    // still be refused.
    VYSetDialogItemText(f.dialog, kVYNumberEntryField, full);
    e = Key('7', 26);
    EXPECT_FALSE(NumberKeyFilterProc(f.dialog, &e, &hit));
    e = Key('x', 7);
    EXPECT_TRUE(NumberKeyFilterProc(f.dialog, &e, &hit));
}

TEST(NumberKeyFilter, BytesOfATwoByteCharacterPass) {
    Fixture f;
    // Set after the fixture is built, because its constructor resets the host settings.
    VYSetUserDefault(kVYScriptKey, "1");  // Japanese: Shift JIS
    SInt16 hit = 0;
    PStr empty("");
    VYSetDialogItemText(f.dialog, kVYNumberEntryField, empty);
    EventRecord e = Key(0x82, 0);  // a lead byte
    EXPECT_FALSE(NumberKeyFilterProc(f.dialog, &e, &hit));
    e = Key('a', 0);
    // The test calls only the filter, and the field was set to empty, so 'a' has no lead byte
    // before it and is refused like any other letter.
    EXPECT_TRUE(NumberKeyFilterProc(f.dialog, &e, &hit));
    VYRemoveUserDefault(kVYScriptKey);
}

TEST(DialogItemKeys, ModifiersAndTheButton) {
    struct Case {
        UInt32 modifiers;
        bool button;
        // The input uses the 32-bit keyboard modifier bits and the result uses the event modifier
        // bits, with the mouse button reported as one more flag. The third case shows both sources
        // joined in one result.
        UInt16 want;
    } cases[] = {{0, false, 0},
                 {kShiftKeyModifier, false, kVYModShift},
                 {0x0800, true, kVYModOption | kVYModButton},
                 {kControlKeyModifier | 0x0100, false, kVYModControl | kVYModCommand}};
    for (const Case& c : cases) {
        VYPollSample s{};
        s.modifiers = c.modifiers;
        s.button = c.button;
        // Supplies the state that vyGetModKeys will read, so the result does not depend on a real
        // keyboard or mouse. Poll mode is ended within each pass, while the sample still exists
        // and before the next one is supplied.
        VYSetPollSamples(&s, 1);
        EXPECT_EQ(vyGetModKeys(), c.want) << c.modifiers;
        VYEndPollMode();
    }
}

TEST(DialogItemText, StaticTextDrawsTheWindowsText) {
    Fixture f;
    PStr prompt("Enter the angle:");
    // The text to draw travels in the window's reference constant, as a pointer to a Pascal
    // string; DrawStaticText is given only the dialog and the item.
    SetWRefCon(GetDialogWindow(f.dialog), reinterpret_cast<RefConType>(prompt.b));
    // Emptied first, so that the last record must come from the call below.
    VYClearDrawnRecords();
    DrawStaticText(f.dialog, kUser);
    ASSERT_FALSE(VYGetDrawnRecords().empty());
    const VYDrawnRecord& d = VYGetDrawnRecords().back();
    EXPECT_EQ(d.text, "Enter the angle:");
    // The text is drawn in the user item's own rectangle, which the fixture places at 80, 10, 120,
    // 120.
    EXPECT_EQ(d.box.top, 80);
    EXPECT_EQ(d.box.right, 120);
    // The string is destroyed before the fixture, so the window must drop the pointer before the
    // dialog is closed.
    SetWRefCon(GetDialogWindow(f.dialog), 0);
}

// ---- Range conversions ----

using Bytes = std::vector<uint8_t>;
// A value type for items that do carry a value; the test of an item without one passes
// kVYParamNoValue instead.
constexpr OSType kValueType = FourCC("valu");
// The parameter atoms hold their numbers high byte first, whatever the host's own byte order.
Bytes BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// One item with a data type, an enumeration 1 of values 10, 20, 30.
struct OneItem {
    VYAtomContainer c = nullptr;
    VYParamItem item{};
    VYParamItemType type{};
    // Builds the atoms first and then reads the item and its type back from them, so the
    // conversions receive what the host's own reader makes of the container. A dataType of 0
    // leaves out the data atom altogether.
    explicit OneItem(OSType dataType, OSType valueType = kValueType) {
        VYNewAtomContainer(&c);
        Bytes t = BE32(valueType);
        // The record needs its full size even though only the leading type matters here; the rest
        // is zero.
        t.resize(kVYParamItemTypeBytes, 0);
        VYInsertChild(c, 0, kVYParamTypeAtom, 1, 0, static_cast<int32_t>(t.size()), t.data(), nullptr);
        if (dataType) {
            const Bytes d = BE32(dataType);
            VYInsertChild(c, 0, kVYParamDataAtom, 1, 0, 4, d.data(), nullptr);
        }
        // The enumeration is a count and then, for each entry, a 32-bit value and a Pascal string
        // name. With one-letter names an entry takes 4 + 1 + 1 = 6 bytes, so three entries and the
        // count make 22. The names are 'b', 'c' and 'd', from 'a' + 10 / 10 onwards.
        Bytes e = BE32(3);
        for (int v : {10, 20, 30}) {
            const Bytes w = BE32(static_cast<uint32_t>(v));
            e.insert(e.end(), w.begin(), w.end());
            e.push_back(1);
            e.push_back(static_cast<uint8_t>('a' + v / 10));
        }
        VYInsertChild(c, 0, kVYParamEnumAtom, 1, 0, static_cast<int32_t>(e.size()), e.data(), nullptr);
        VYGetParamItem(c, 0, 1, &item);
        VYReadParamItemType(c, item, &type);
    }
    // The object owns its container, so keep it in place or behind a pointer; a copy would dispose
    // of the same container again.
    ~OneItem() { VYDisposeAtomContainer(c); }
};

VYParamRange LongRange(OSType dataType, SInt32 min, SInt32 max, SInt32 scale) {
    VYParamRange r{};
    r.dataType = dataType;
    // Repeats the minimum as raw bits. The enumeration and mask ranges of the next test likewise
    // repeat their id or mask here.
    r.firstWord = static_cast<UInt32>(min);
    r.minimum = min;
    r.maximum = max;
    r.scale = scale;
    return r;
}

TEST(RangeConversions, BothWaysByDataTypeAndKind) {
    const OSType slider = kVYParamKindControl, longField = kVYParamKindLong, fixedField = kVYParamKindFixed,
                 radio = kVYParamKindRadio, popup = kVYParamKindPopUp, check = kVYParamKindCheckBox;
    VYParamRange enumRange{};
    enumRange.dataType = kVYParamDataEnum;
    enumRange.enumID = 1;
    enumRange.firstWord = 1;
    VYParamRange doubleRange{};
    doubleRange.dataType = kVYParamDataDouble;
    // Both double limits stay at 0, and the cases using this range expect no clamping even for
    // 1e12.
    doubleRange.doubleScale = 10.0;
    VYParamRange mask{};
    mask.dataType = kVYParamDataBool;
    // Only bit 2 counts: 0x3 lacks it and shows as 0, 0x7 has it and shows as 1. Going back, the
    // check box gives plain 0 or 1, not the mask.
    mask.firstWord = mask.mask = 0x4;
    const SInt32 open = kVYParamNoMinimum, none = kVYParamNoMaximum;
    struct Case {
        const char* what;
        OSType dataType, kind;
        VYParamRange range;
        // Each row checks both directions separately, since rounding, truncation and clamping mean
        // that one does not always undo the other.
        double atom, shown;  // atom -> shown
        double typed, back;  // shown -> atom
        bool clamped;
    } cases[] = {
        {"long 0-100 scale 10", kVYParamDataLong, slider, LongRange(2, 0, 100, 10), 5, 50, 50, 5, false},
        {"long clamped above", kVYParamDataLong, longField, LongRange(2, 0, 100, 0), 500, 100, 500, 100, true},
        {"long clamped below", kVYParamDataLong, longField, LongRange(2, -5, 100, 0), -9, -5, -9, -5, true},
        {"long open ends", kVYParamDataLong, longField, LongRange(2, open, none, 0), -2e9, -2e9, 2e9, 2e9, false},
        {"long radio offset", kVYParamDataLong, radio, LongRange(2, 3, 9, 0), 5, 2, 2, 5, false},
        {"fixed in a long field", kVYParamDataFixed, longField, LongRange(3, 0, 0x00640000, 0), 0x00029000, 3, 3,
         0x00030000, false},
        {"fixed in a fixed field", kVYParamDataFixed, fixedField, LongRange(3, 0, 0x00640000, 0), 0x00028000,
         0x00028000, 0x00028000, 0x00028000, false},
        {"fixed scaled on a slider", kVYParamDataFixed, slider, LongRange(3, 0, 0x00640000, 0x00020000), 0x00018000,
         0x00030000, 0x00030000, 0x00018000, false},
        {"fixed clamped", kVYParamDataFixed, fixedField, LongRange(3, 0, 0x00010000, 0), 0x00020000, 0x00010000,
         0x00020000, 0x00010000, true},
        {"double slider scaled", kVYParamDataDouble, slider, doubleRange, 0.25, 0x00028000, 0x00028000, 0.25, false},
        {"double in a long field truncates", kVYParamDataDouble, longField, doubleRange, 0.39, 3, 39, 3, false},
        {"double in a double field", kVYParamDataDouble, kVYParamKindDouble, doubleRange, 1e12, 1e13, 1e13, 1e12,
         false},
        {"enum radio", kVYParamDataEnum, radio, enumRange, 20, 1, 2, 30, false},
        {"enum pop-up", kVYParamDataEnum, popup, enumRange, 10, 1, 3, 30, false},
        {"enum without a match", kVYParamDataEnum, popup, enumRange, 99, 4, 4, -1, false},
        {"enum negative index", kVYParamDataEnum, radio, enumRange, 30, 2, -4, 10, false},
        {"check box off", kVYParamDataBool, check, mask, 0x3, 0, 1, 1, false},
        {"check box on", kVYParamDataBool, check, mask, 0x7, 1, 0, 0, false},
        {"colour passes", kVYParamDataColour, kVYParamKindColour, LongRange(8, 0, 0, 0), 12, 12, 13, 13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OneItem one(c.dataType);
        VYParamBehaviour b{};
        b.kind = c.kind;
        // Towards the dialog a scale multiplies: 5 * 10 = 50. A radio group on a long counts from
        // the minimum, 5 - 3 = 2. A fixed value in a long field is rounded, 2.5625 to 3, but a
        // double is truncated, 0.39 * 10 = 3.9 to 3. Enumeration indexes start at 0 for radio
        // buttons and at 1 for pop-ups, so 20 is radio button 1 and 10 is pop-up entry 1. The
        // unmatched 99 gives 4, one past the three entries.
        EXPECT_EQ(PrepareValueForDialog(one.c, one.item, one.type, b, c.range, c.atom), c.shown);
        // Starts as the opposite of the expected answer, so a call that forgets to set it fails
        // the check.
        Boolean clamped = !c.clamped;
        // Back from the dialog the scale divides and the offset is added: 50 / 10 = 5 and 2 + 3 =
        // 5. Index 2 of a radio group and index 3 of a pop-up both mean the third value, 30. An
        // index past the list gives -1, while a negative one gives the first value, 10.
        EXPECT_EQ(AdjustValueFromDialog(c.typed, one.c, one.item, one.type, b, c.range, &clamped), c.back);
        EXPECT_EQ(clamped, c.clamped);
    }
    // 'none' and no 'data': unchanged both ways, whatever the range.
    for (OneItem* one : {new OneItem(kVYParamDataLong, kVYParamNoValue), new OneItem(0)}) {
        VYParamBehaviour b{};
        b.kind = kVYParamKindLong;
        const VYParamRange r = LongRange(2, 0, 1, 10);
        // A range of 0 to 1 with scale 10 would visibly change 500 if it were applied.
        EXPECT_EQ(PrepareValueForDialog(one->c, one->item, one->type, b, r, 500), 500);
        // The clamped flag is optional; a caller that does not need it passes null.
        EXPECT_EQ(AdjustValueFromDialog(500, one->c, one->item, one->type, b, r, nullptr), 500);
        EXPECT_EQ(GetRangeExtremeValue(one->c, one->item, one->type, r, true, false), 0);
        delete one;
    }
}

TEST(RangeConversions, ExtremeValues) {
    VYParamRange enumRange{};
    enumRange.dataType = kVYParamDataEnum;
    enumRange.enumID = 1;
    VYParamRange emptyEnum = enumRange;
    // The container holds only enumeration 1, so id 2 finds nothing and both extremes come back as
    // -1.
    emptyEnum.enumID = 2;
    VYParamRange doubleRange{};
    doubleRange.dataType = kVYParamDataDouble;
    doubleRange.doubleMinimum = -1.5;
    doubleRange.doubleMaximum = std::nan("");
    struct Case {
        OSType dataType;
        VYParamRange range;
        // Applies to fixed values: 0x00018000 is returned as the raw integer 98304 when false and
        // as 1.5 when true.
        Boolean asReal;
        double min, max;
    } cases[] = {
        {kVYParamDataLong, LongRange(2, -3, 9, 0), false, -3, 9},
        {kVYParamDataFixed, LongRange(3, 0x00018000, 0x00020000, 0), false, 0x00018000, 0x00020000},
        {kVYParamDataFixed, LongRange(3, 0x00018000, 0x00020000, 0), true, 1.5, 2.0},
        {kVYParamDataEnum, enumRange, false, 10, 30},
        {kVYParamDataEnum, emptyEnum, false, -1, -1},
        {kVYParamDataText, LongRange(2, 5, 6, 0), false, 0, 0},
    };
    for (const Case& c : cases) {
        OneItem one(c.dataType);
        // The first flag picks the end of the range, true for the minimum and false for the
        // maximum. Enumerations take theirs from the listed values, 10 and 30, and text gives 0
        // for both although its range says 5 and 6.
        EXPECT_EQ(GetRangeExtremeValue(one.c, one.item, one.type, c.range, true, c.asReal), c.min) << c.dataType;
        EXPECT_EQ(GetRangeExtremeValue(one.c, one.item, one.type, c.range, false, c.asReal), c.max) << c.dataType;
    }
    OneItem one(kVYParamDataDouble);
    EXPECT_EQ(GetRangeExtremeValue(one.c, one.item, one.type, doubleRange, true, false), -1.5);
    // A limit that is not a number is passed on as it is. It compares unequal even to itself, so
    // it needs its own check outside the table.
    EXPECT_TRUE(std::isnan(GetRangeExtremeValue(one.c, one.item, one.type, doubleRange, false, false)));
}

}  // namespace
