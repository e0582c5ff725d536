// The standard parameter dialog's items: what each kind of parameter appends and where it goes, groups
// and their closing, and the building walk with its measuring and appending passes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/dialogitems/dialog_items.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/custom_controls.h"
#include "effects/dialog/image_items.h"
#include "effects/dialog/parameter_dialog.h"
#include "effects/dialog/parameter_dialog_resources.h"
#include "effects/dialog/parameter_events.h"
#include "effects/dialog/parameter_values.h"
#include "effects/dialog/walk_info_atoms.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"
#include "host/text/port_text.h"

namespace {

using Rec = VYParameterDialogRecord;

// Saturates instead of wrapping, so a coordinate that runs past the 16-bit range stays at the
// edge: 40000 becomes 32767, where a bare cast would give -25536 and turn the rectangle inside
// out.
SInt16 S16(long v) { return static_cast<SInt16>(std::clamp<long>(v, -32768, 32767)); }
Rect R(long top, long left, long bottom, long right) { return Rect{S16(top), S16(left), S16(bottom), S16(right)}; }

Rect ItemBox(DialogRef dialog, SInt16 item) {
    Rect r{};
    VYGetDialogItem(dialog, item, nullptr, &r, nullptr);
    return r;
}

void Text(Str255 out, const char* s) {
    const size_t n = std::min<size_t>(std::strlen(s), 255);
    out[0] = static_cast<uint8_t>(n);
    std::memcpy(out + 1, s, n);
}
// Appends in place and keeps what fits the 255 bytes a length byte can count: with 200 bytes in
// out and 100 in more, 55 are copied.
void Join(Str255 out, ConstStringPtr more) {
    const size_t n = std::min<size_t>(more[0], 255u - out[0]);
    std::memcpy(out + 1 + out[0], more + 1, n);
    out[0] = static_cast<uint8_t>(out[0] + n);
}
// A text's width in the port's font, remembered for the rest of the build (both passes measure the
// same labels).
SInt16 Measure(Rec* r, ConstStringPtr text) {
    // The cache key is the text alone, without a font, so the port's font must stay the same for
    // as long as one map is in use. Without a map the text is simply measured again.
    auto* widths = static_cast<std::unordered_map<std::string, SInt16>*>(r->textWidths);
    if (widths == nullptr) return StringWidth(text);
    std::string key(reinterpret_cast<const char*>(text + 1), text[0]);
    auto [at, added] = widths->try_emplace(std::move(key), 0);
    // try_emplace puts 0 in as a place holder and reports whether the key was new, so StringWidth
    // runs once for each distinct text.
    if (added) at->second = StringWidth(text);
    return at->second;
}
SInt16 Width(Rec* r, const char* s) {
    Str255 t;
    Text(t, s);
    return Measure(r, t);
}

// listIndex counts from 1. A missing list, an index past its end or a damaged list leaves out as
// an empty string, which callers can join or measure like any other text. The record is not used,
// which is why VYParamLabelString can pass a null one.
void LabelString(Rec* r, SInt16 listIndex, Str255 out) {
    out[0] = 0;
    SInt16 saved = CurResFile();
    (void)saved;
    Handle list = GetResource(FourCC("STR#"), kVYParamLabelStrings);
    if (list == nullptr) return;
    // 'STR#': a 16-bit count, then length-prefixed strings.
    const Size size = GetHandleSize(list);
    const auto* p = reinterpret_cast<const uint8_t*>(*list);
    if (size >= 2) {
        const int count = p[0] << 8 | p[1];
        Size at = 2;
        for (int i = 1; i <= count && at < size; ++i) {
            const int n = p[at];
            // A string whose length byte points past the end of the handle stops the walk, so
            // nothing is read beyond the resource even when the count in front is too large.
            if (at + 1 + n > size) break;
            if (i == listIndex) {
                out[0] = static_cast<uint8_t>(n);
                std::memcpy(out + 1, p + at + 1, static_cast<size_t>(n));
                break;
            }
            at += 1 + n;
        }
    }
    ReleaseResource(list);
    (void)r;
}

// The unit's label from the unit table, or an empty text.
void UnitLabel(OSType unit, Str255 out) {
    out[0] = 0;
    if (unit == 0) return;
    Handle list = GetResource(FourCC("STR#"), kVYParamUnitStrings);
    if (list == nullptr) return;
    const Size size = GetHandleSize(list);
    const auto* p = reinterpret_cast<const uint8_t*>(*list);
    // The strings are copied out with their length bytes, so the resource can be released before
    // the search and a match can be copied to the caller in one piece.
    std::vector<std::vector<uint8_t>> strings;
    if (size >= 2) {
        const int count = p[0] << 8 | p[1];
        Size at = 2;
        for (int i = 0; i < count && at < size; ++i) {
            const int n = p[at];
            if (at + 1 + n > size) break;
            strings.emplace_back(p + at, p + at + 1 + n);
            at += 1 + n;
        }
    }
    ReleaseResource(list);
    // The table alternates between a four-byte unit code and its label, hence the step of two. The
    // bound on i + 1 drops a last code that has no label after it.
    for (size_t i = 0; i + 1 < strings.size(); i += 2) {
        const auto& code = strings[i];
        // An empty code ends the table early. A code of some other length is passed over together
        // with its label, so the pairing stays in step.
        if (code[0] == 0) break;
        if (code[0] != 4) continue;
        const OSType c = OSType(code[1]) << 24 | OSType(code[2]) << 16 | OSType(code[3]) << 8 | code[4];
        if (c != unit) continue;
        std::memcpy(out, strings[i + 1].data(), strings[i + 1].size());
        return;
    }
}

VYStatus PutWord(VYAtomContainer d, OSType type, VYAtomID id, UInt32 value) {
    // The value is laid out high byte first whatever the machine's own order is: 258 is stored as
    // 0, 0, 1, 2.
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    // An ID met again (item IDs repeat across groups) takes the newer value.
    VYStatus err = VYInsertChild(d, kParentAtomIsContainer, type, id, 0, 4, bytes, nullptr);
    if (err == kErrSpriteIDInUse) err = VYSetAtomData(d, VYFindChildByID(d, kParentAtomIsContainer, type, id, nullptr), 4, bytes);
    if (err == kErrNone) VYParamNoteBookkept(d, type, id, value);
    return err;
}

// One bookkeeping entry of the description: a top-level atom, found by type and ID, whose data is
// the value in four bytes.
struct Word {
    OSType type;
    VYAtomID id;
    UInt32 value;
};

// The words of one item put in one go: a single walk of the description's top level checks them all
// against the atoms there, instead of one walk a word. Words met again (item IDs repeat across groups)
// are put one by one, each taking the newer value; the stored atoms are the same either way.
VYStatus PutWords(VYAtomContainer d, const Word* words, size_t count) {
    VYAtomContainer batch = nullptr;
    // A single word gains nothing from a batch, so it goes straight to PutWord below, as do the
    // words of a batch that could not be made.
    bool whole = count > 1 && VYNewAtomContainer(&batch) == kErrNone;
    for (size_t i = 0; whole && i < count; ++i) {
        const UInt32 v = words[i].value;
        const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        // Two words with the same type and ID inside one batch collide here as well. That clears
        // whole, and the words are then put one by one in their order, so the later one wins.
        whole = VYInsertChild(batch, kParentAtomIsContainer, words[i].type, words[i].id, 0, 4, bytes, nullptr) ==
                kErrNone;
    }
    whole = whole && VYInsertChildren(d, kParentAtomIsContainer, batch) == kErrNone;
    VYDisposeAtomContainer(batch);
    for (size_t i = 0; i < count; ++i) {
        // The batch went in without passing through PutWord, so its words are reported to
        // VYParamNoteBookkept here. In the other branch PutWord does both the storing and the
        // reporting, and an error leaves the words before it stored.
        if (whole) {
            VYParamNoteBookkept(d, words[i].type, words[i].id, words[i].value);
        } else if (const VYStatus err = PutWord(d, words[i].type, words[i].id, words[i].value)) {
            return err;
        }
    }
    return kErrNone;
}

// The working state for placing one parameter or closing one group. It is built afresh for each
// call; what must last from one call to the next lives in the record and in the rectangle of the
// dialog's base item, from which cursor is loaded and to which it is written back.
struct Layout {
    Rec* r;
    DialogRef dialog;
    // The space still free: top is where the next item goes, left and right are the limits of the
    // current group. Placing an item moves top down, and a boxed group narrows the sides.
    Rect cursor;
    FontInfo font;
    SInt16 lineHeight, halfLine;
    // first is set while the cursor is still at the top of the area and gives most items 5 pixels
    // of extra space. pair means that the parameter shows a start and an end value, so a second
    // set of items is placed.
    bool first, pair;
    Str255 colon, endLabel;
    SInt16 mainItem = 0, endItem = 0;
    std::vector<SInt16> extraItems;  // further items that show the parameter
};

// A label at the cursor: its rectangle by the common rules (margin added to the text's width).
Rect PlaceLabel(Layout& L, ConstStringPtr name, SInt16 margin, SInt16 down) {
    Str255 t;
    std::memcpy(t, name, static_cast<size_t>(name[0]) + 1);
    // The colon is joined here just for measuring. The item's own text is set later through
    // SetText, which passes the wish for a colon on as a flag.
    Join(t, L.colon);
    SInt16 w = static_cast<SInt16>(Measure(L.r, t) + margin);
    // Labels in an aligned group take the common width found while measuring, so their controls
    // start at the same x. With labels of 60 and 85 pixels, both get 85 when the items are
    // appended. This works because Group turns alignment off and zeroes the width while measuring,
    // so the measuring pass has to come before the appending pass that uses its result.
    if (L.r->alignColumns) w = static_cast<SInt16>(L.r->labelWidth);
    else if (!L.r->finalPass || !L.r->appending) L.r->labelWidth = std::max<SInt32>(L.r->labelWidth, w);
    const long top = L.cursor.top + (L.first ? 5 : 0) + down;
    return R(top, L.cursor.left, top + L.lineHeight, L.cursor.left + w);
}

void RaiseControlColumn(Layout& L, const Rect& control) {
    // The width runs from the cursor's left edge to the control's right edge, so it includes the
    // label. TextField relies on that when it adds controlWidth to label.left.
    if (!L.r->appending) L.r->controlWidth = std::max<SInt32>(L.r->controlWidth, control.right - L.cursor.left);
}

void Place(Layout& L, SInt16 item, const Rect& box) {
    // While measuring, AppendADITL adds nothing, so base + n does not name an item of this
    // parameter. The guard here and in Hide and SetText lets the layout code run the same way in
    // both passes.
    if (L.r->appending && item > 0) SetItemRect(L.dialog, item, &box);
}
void Hide(Layout& L, SInt16 item) {
    if (L.r->appending && item > 0) HideDialogItem(L.dialog, item);
}
void SetText(Layout& L, SInt16 item, ConstStringPtr text, bool colon) {
    if (!L.r->appending || item <= 0) return;
    Str255 t;
    std::memcpy(t, text, static_cast<size_t>(text[0]) + 1);
    vySetItemText(L.dialog, item, t, colon);
}

// The end-value label and control beside a control; hidden without a pair.
void PlaceEnd(Layout& L, SInt16 labelItem, SInt16 controlItem, const Rect& label, const Rect& control) {
    if (!L.pair) {
        Hide(L, labelItem);
        Hide(L, controlItem);
        return;
    }
    const SInt16 w = Measure(L.r, L.endLabel);
    const Rect endLabel = R(label.top, control.right + 8, label.bottom, control.right + 8 + w);
    // The end control is the first one shifted right by its own width, the label and two gaps of
    // 8. With a control from 100 to 180 and a label 30 wide, the label takes 188 to 218 and dx is
    // 126, so the end control takes 226 to 306.
    const long dx = (control.right - control.left) + w + 16;
    const Rect end = R(control.top, control.left + dx, control.bottom, control.right + dx);
    Place(L, labelItem, endLabel);
    SetText(L, labelItem, L.endLabel, false);
    Place(L, controlItem, end);
    L.endItem = controlItem;
}

VYStatus Group(Layout& L, VYAtomContainer d, const VYParamItem& item, const VYParamItemType& type,
               const VYParamBehaviour& b) {
    Rec* r = L.r;
    // The flags and the unit outlast this call: Radio reads the flags for its two columns,
    // TextField reads the unit to recognise a matrix, and ProcessGroupEnd needs the flags to know
    // whether a box has to be closed.
    r->groupFlags = b.flags;
    if (r->appending) {
        r->alignColumns = (b.flags & kVYParamBehaviourAlign) != 0;
    } else {
        // Measuring starts from zero widths and without alignment, so PlaceLabel reports natural
        // widths. The appending branch leaves the widths alone because it is about to use them.
        r->alignColumns = 0;
        r->labelWidth = r->controlWidth = 0;
    }
    OSType unit = 0;
    VYReadParamUnit(d, item, &unit);
    r->groupUnit = unit;
    r->matrixCounter = 0;
    const bool title = type.name[0] != 0 && !(b.flags & kVYParamBehaviourHideName);
    const bool box = (b.flags & kVYParamBehaviourBox) != 0;
    // A group with neither title nor box appends nothing and leaves groupFirstItem as it is. When
    // that is 0, ProcessGroupEnd takes the group as having nothing to close and just clears the
    // group state.
    if (!title && !box) return kErrNone;
    SInt16 base = 0;
    if (const VYStatus err = AppendADITL(L.dialog, r, kVYParamItemsGroup, &base)) return err;
    // Set in the measuring pass too, so that ProcessGroupEnd widens the cursor again and adds the
    // same space below the group in both passes.
    r->groupFirstItem = base + 1;
    // The group's own items, for the disable rule: its first item by its item ID.
    if (r->appending)
        if (const VYStatus err = PutWord(d, kVYParamDialogGroupAtom, item.itemID, static_cast<UInt32>(base + 1)))
            return err;
    // The top line runs half a text line below the cursor, so that it passes behind the middle of
    // the title.
    const long lineTop = L.cursor.top + L.halfLine + (L.first && r->themed ? 5 : 0);
    if (box) {
        // The four items of the list are the top line, the left side, the right side and the
        // title. The group's height is not known yet, so the sides are one pixel high for now and
        // ProcessGroupEnd stretches them down to the bottom line.
        Place(L, S16(base + 1), R(lineTop, L.cursor.left, lineTop + 1, L.cursor.right));
        Place(L, S16(base + 2), R(lineTop, L.cursor.left, lineTop + 1, L.cursor.left + 1));
        Place(L, S16(base + 3), R(lineTop, L.cursor.right - 1, lineTop + 1, L.cursor.right));
    } else {
        for (int i = 1; i <= 3; ++i) Hide(L, S16(base + i));
    }
    long bottom = L.cursor.top + L.font.descent;
    if (title) {
        Str255 t{};
        if (!r->themed) LabelString(r, kVYParamStringGroupPrefix, t);
        Join(t, type.name);
        // The prefix, name and colon are joined here and measured as one text, so SetText is later
        // told not to add a colon of its own.
        Join(t, L.colon);
        const long left = L.cursor.left + (box ? 10 : 0);
        const Rect titleBox = R(L.cursor.top + (L.first ? 5 : 0), left,
                                L.cursor.top + (L.first ? 5 : 0) + L.lineHeight, left + Measure(L.r, t) + 8);
        Place(L, S16(base + 4), titleBox);
        SetText(L, S16(base + 4), t, false);
        bottom = titleBox.bottom;
    } else {
        Hide(L, S16(base + 4));
    }
    // Without a title the descent cancels out and the cursor moves down by 12: from 100 with a
    // descent of 3, bottom is 103 and the new top is 112. With a title the distance is counted
    // from the title's bottom.
    L.cursor.top = S16(bottom + 12 - L.font.descent);
    if (box) {
        // The contents are inset by 10 on both sides. ProcessGroupEnd takes the same 10 back, so
        // the two amounts must be changed together.
        L.cursor.left = S16(L.cursor.left + 10);
        L.cursor.right = S16(L.cursor.right - 10);
    }
    return kErrNone;
}

// A group or control shown as one custom control: the text field list as its place holder, everything
// but the field hidden and the field moved out of sight.
// The custom control itself is created for the field's item, at the cursor, which moves below it.
VYStatus PlaceHolder(Layout& L, VYAtomContainer d, OSType customType, VYAtom parent, VYAtomID itemID) {
    SInt16 base = 0;
    if (const VYStatus err = AppendADITL(L.dialog, L.r, kVYParamItemsText, &base)) return err;
    if (L.r->appending) {
        // Item 2 of the text list is the field; the label, the end label, the end field and the
        // unit are not wanted. The field is moved 4000 pixels down and not hidden, and it becomes
        // the item that stands for the parameter.
        for (int i : {1, 3, 4, 5}) Hide(L, S16(base + i));
        Rect field = ItemBox(L.dialog, S16(base + 2));
        field.top = S16(field.top + 4000);
        field.bottom = S16(field.bottom + 4000);
        Place(L, S16(base + 2), field);
        L.mainItem = S16(base + 2);
    }
    const SInt16 anchor = static_cast<SInt16>(L.r->baseItem);
    // The base item's rectangle carries the position in and out of CreateOrModifyCustomControl, so
    // it is written before the call and read back after it. SetItemRect is called directly because
    // this has to happen while measuring as well, where Place does nothing.
    SetItemRect(L.dialog, anchor, &L.cursor);
    const VYStatus err = CreateOrModifyCustomControl(S16(base + 2), L.r, d, customType, VYCustomGroupPair{parent, itemID});
    L.cursor = ItemBox(L.dialog, anchor);
    return err;
}

// A 'degc' range of whole turns is shown as a knob (long data up to 9999, fixed and double data, which the
// dialog holds as 16.16, up to 0x270FFFFF).
bool ShownAsKnob(OSType unit, OSType dataType, SInt32 minimum, SInt32 maximum) {
    if (unit != kVYParamUnitCircularDegrees) return false;
    // The difference is taken in 64 bits, since the full range of a 32-bit minimum and maximum
    // would overflow SInt32.
    const int64_t span = int64_t{maximum} - minimum;
    // A range of 0 to 360 or -360 to 360 is a whole number of turns and becomes a knob; 0 to 359
    // does not and stays a slider.
    if (dataType == kVYParamDataLong) return span > 0 && span % 360 == 0 && maximum <= 9999;
    if (dataType == kVYParamDataFixed || dataType == kVYParamDataDouble)
        return span > 0 && span % (int64_t{360} << 16) == 0 && maximum <= 0x270FFFFF;
    return false;
}

// The knob's number field: as wide as its widest number.
SInt16 KnobFieldWidth(Rec* r, OSType dataType, const VYParamRange& range, SInt32 minimum, SInt32 maximum) {
    long w = 0;
    // Sample digits are measured in place of the real limits. A maximum of 720 has three digits
    // and is measured as "360", one of 3600 as "3600".
    if (dataType == kVYParamDataLong) {
        w = Width(r, maximum > 999 ? "3600" : "360");
    } else {
        // The limit is compared in 16.16, as fractional values are held in the dialog. The
        // decimals add a point and up to nine digits.
        w = Width(r, maximum > (999 << 16) ? "00000" : "0000");
        if (range.decimals > 0) w += Width(r, ".") + Width(r, "0") * std::min<SInt32>(range.decimals, 9);
    }
    if (minimum < 0) w += Width(r, "-");
    return S16(w);
}

// A slider's or knob's extended data: its 32-bit limits, the end flag, the step and decimals, and a knob's
// number field.
void SetExtended(Layout& L, SInt16 item, bool end, SInt16 field, OSType dataType, const VYParamRange& range,
                 SInt32 minimum, SInt32 maximum) {
    VYControlHandle handle = nullptr;
    // A missing item or one that is not a control is skipped without an error and keeps the
    // settings it came with.
    if (item <= 0 || GetDialogItemAsControl(L.dialog, item, &handle) != kErrNone) return;
    // The control itself works with a plain 0 to 32767, while the parameter's 32-bit limits go
    // into the extended record, because a control's own values have 16 bits.
    SetControlMinimum(handle, 0);
    SetControlMaximum(handle, 32767);
    SetControlAction(handle, VYParamSliderAction);  // the live preview and callout while dragged
    VYSliderExtendedRecord* x = VYGetSliderExtendedRecord(handle);
    if (x == nullptr) return;
    x->extendedMode = 1;
    x->minimum = minimum;
    x->maximum = maximum;
    x->liveEnd = end;
    x->fieldItem = field;
    const bool fractional = dataType == kVYParamDataFixed || dataType == kVYParamDataDouble;
    x->fractional = fractional;
    // Negative decimals mean 5 here, and more than 9 are cut to 9. Data without a fraction has
    // none.
    x->decimals = fractional ? S16(range.decimals < 0 ? 5 : std::min<SInt32>(range.decimals, 9)) : 0;
    // The step is one unit of the last decimal in 16.16, rounded down: two decimals give 65536 /
    // 100 = 655. Whole-number data steps by 65536, which is 1.0.
    x->step = fractional ? static_cast<Fixed>(65536.0 / std::pow(10.0, x->decimals)) : 65536;
}

VYStatus Slider(Layout& L, VYAtomContainer d, const VYParamItem& item, const VYParamItemType& type,
                const VYParamBehaviour& b, const VYParamRange& range, OSType dataType) {
    Rec* r = L.r;
    // Both limits go through the same conversion as the values shown, so the limits, the knob test
    // and the extended record are all in the dialog's own form.
    const SInt32 minimum = static_cast<SInt32>(
        PrepareValueForDialog(d, item, type, b, range, GetRangeExtremeValue(d, item, type, range, true, false)));
    const SInt32 maximum = static_cast<SInt32>(
        PrepareValueForDialog(d, item, type, b, range, GetRangeExtremeValue(d, item, type, range, false, false)));
    OSType unit = 0;
    VYReadParamUnit(d, item, &unit);
    // The choice decides which item list is appended and with it the numbering. A knob has label,
    // dial, field, end label, end dial, end field and unit as items 1 to 7; a slider has label,
    // slider, end label, end slider and unit as items 1 to 5.
    const bool knob = ShownAsKnob(unit, dataType, minimum, maximum);
    SInt16 base = 0;
    if (const VYStatus err = AppendADITL(L.dialog, r, knob ? kVYParamItemsKnob : kVYParamItemsSlider, &base))
        return err;
    // The offset lines the label up with its control. For a knob it is 20 minus half the ascent,
    // 20 being the middle of the 40-pixel dial: with an ascent of 12 the label starts 14 pixels
    // down, and for a slider 0.
    const Rect label = PlaceLabel(L, type.name, L.halfLine,
                                  S16((knob ? 18 : 6) - L.font.ascent / 2 + (L.first ? 1 : 0) + (knob ? 2 : 0)));
    const SInt16 unitItem = S16(base + (knob ? 7 : 5));
    Str255 unitText;
    UnitLabel(unit, unitText);
    long right = L.cursor.right;
    if (unitText[0]) {
        // The unit is set flush with the right edge, and a slider gives up the unit's width and 5
        // pixels more for it. The knob has a fixed size and does not use right.
        const SInt16 w = Measure(L.r, unitText);
        Place(L, unitItem, R(label.top, L.cursor.right - w, label.bottom, L.cursor.right));
        SetText(L, unitItem, unitText, false);
        right = L.cursor.right - w - 5;
    } else {
        Hide(L, unitItem);
    }
    const long top = L.cursor.top + (L.first ? 5 : 0);
    if (knob) {
        // The dial, 40 pixels square, and its number field beside it, centred on the dial.
        constexpr long kDial = 40;
        const long fieldHeight = L.lineHeight + L.font.leading;
        const long fieldTop = top + (kDial - fieldHeight) / 2;
        const Rect dial = R(top, label.right, top + kDial, label.right + kDial);
        const Rect field =
            R(fieldTop, dial.right + 8, fieldTop + fieldHeight, dial.right + 8 + KnobFieldWidth(r, dataType, range, minimum, maximum));
        RaiseControlColumn(L, field);
        Place(L, S16(base + 1), label);
        SetText(L, S16(base + 1), type.name, true);
        Place(L, S16(base + 2), dial);
        Place(L, S16(base + 3), field);
        // The dial is the parameter's main item and the number field an extra one, so that
        // AddDialogItem records the same parameter ID for both and either item leads back to it.
        L.mainItem = S16(base + 2);
        L.extraItems.push_back(S16(base + 3));
        if (L.pair) {
            const SInt16 w = Measure(L.r, L.endLabel);
            Place(L, S16(base + 4), R(label.top, field.right + 8, label.bottom, field.right + 8 + w));
            SetText(L, S16(base + 4), L.endLabel, false);
            // The dial and the field move right by the same distance, counted from the dial's left
            // edge to the field's right edge plus the label and its gaps, so the end pair repeats
            // the first pair exactly.
            const long dx = (field.right - dial.left) + w + 16;
            Place(L, S16(base + 5), R(dial.top, dial.left + dx, dial.bottom, dial.right + dx));
            Place(L, S16(base + 6), R(field.top, field.left + dx, field.bottom, field.right + dx));
            L.endItem = S16(base + 5);
            L.extraItems.push_back(S16(base + 6));
        } else {
            for (int i = 4; i <= 6; ++i) Hide(L, S16(base + i));
        }
        if (r->appending) {
            // The start dial is tied to its own field and the end dial to the end field. Swapping
            // the numbers would make one dial refer to the other's field.
            SetExtended(L, S16(base + 2), false, S16(base + 3), dataType, range, minimum, maximum);
            if (L.pair) SetExtended(L, S16(base + 5), true, S16(base + 6), dataType, range, minimum, maximum);
            if (const VYStatus err = PutWord(d, kVYParamDialogKnobAtom, item.itemID, static_cast<UInt32>(item.itemID)))
                return err;
        }
        L.cursor.top = dial.bottom;
        return kErrNone;
    }
    // While measuring there is no item whose height could be read, so 20 is assumed. When
    // appending, the height from the item list is used, up to 44.
    SInt16 height = 20;
    if (r->appending) {
        const Rect listed = ItemBox(L.dialog, S16(base + 2));
        height = S16(std::min(44, listed.bottom - listed.top));
    }
    // Half of what is left after the end label and the two gaps goes to each slider. With
    // label.right at 100, right at 400 and a label 34 wide, each gets (300 - 34 - 16) / 2 = 125,
    // and PlaceEnd puts the second one at 275 to 400, flush with the limit.
    if (L.pair) right = label.right + (right - label.right - Measure(L.r, L.endLabel) - 16) / 2;
    // However long the label is, the slider keeps a width of at least 20.
    const Rect control = R(top, label.right, top + height, std::max<long>(right, label.right + 20));
    RaiseControlColumn(L, control);
    r->extraBottomMargin += 6;
    Place(L, S16(base + 1), label);
    SetText(L, S16(base + 1), type.name, true);
    Place(L, S16(base + 2), control);
    L.mainItem = S16(base + 2);
    PlaceEnd(L, S16(base + 3), S16(base + 4), label, control);
    if (r->appending) {
        SetExtended(L, S16(base + 2), false, 0, dataType, range, minimum, maximum);
        if (L.pair) SetExtended(L, S16(base + 4), true, 0, dataType, range, minimum, maximum);
    }
    L.cursor.top = control.bottom;
    return kErrNone;
}

VYStatus PopUp(Layout& L, VYAtomContainer d, const VYParamItemType& type, const VYParamRange& range) {
    Rec* r = L.r;
    Str255 title;
    std::memcpy(title, type.name, static_cast<size_t>(type.name[0]) + 1);
    Join(title, L.colon);
    // The title is drawn by the pop-up control itself and not by a separate label item, so its
    // width plus 15 is part of the control's rectangle, which starts at the cursor's left edge.
    SInt16 labelWidth = S16(Measure(L.r, title) + 15);
    if (r->alignColumns) labelWidth = S16(r->labelWidth);
    else if (!r->appending) r->labelWidth = std::max<SInt32>(r->labelWidth, labelWidth);
    std::vector<VYParamEnumEntry> entries;
    VYReadParamEnumeration(d, range.enumID, &entries);
    SInt16 menuWidth = 0;
    for (const auto& e : entries) menuWidth = std::max(menuWidth, Measure(L.r, e.name));
    SInt16 base = 0;
    if (const VYStatus err = AppendADITL(L.dialog, r, kVYParamItemsPopUp, &base)) return err;
    const long height = std::max(L.font.ascent + L.font.descent + L.font.leading + 4, 20);
    const long top = L.cursor.top + (L.first ? 5 : 0);
    long right = std::min<long>(L.cursor.left + menuWidth + 22 + labelWidth + 8, L.cursor.right);
    if (L.pair) right = std::min<long>(right, L.cursor.left + (L.cursor.right - L.cursor.left) / 2);
    const Rect popup = R(top, L.cursor.left, top + height, right - 2);
    RaiseControlColumn(L, popup);
    if (r->appending) {
        // The counter in the record moves on with each menu built, so the pop-ups of one dialog
        // get different menu IDs. In the menu list a second menu with the same ID could be
        // mistaken for the first.
        VYMenuHandle menu = NewMenu(S16(r->nextMenuID++), title);
        if (menu == nullptr) return kErrMemFull;
        // The position -1 puts the menu in the menu list without showing it in the menu bar.
        InsertMenu(menu, -1);
        static const uint8_t kPlaceHolder[] = {1, 'a'};
        for (const auto& e : entries) {
            // AppendMenu reads characters such as a slash or an opening parenthesis as commands.
            // An entry marked as a menu definition is meant to be read that way; another name is
            // appended as a harmless "a" and then replaced through SetMenuItemText, which takes
            // the text literally.
            if (e.menuDefinition) {
                AppendMenu(menu, e.name);
            } else {
                AppendMenu(menu, kPlaceHolder);
                SetMenuItemText(menu, CountMenuItems(menu), e.name);
            }
        }
        // The start and end pop-ups share one menu, so their entries agree. The end one gets an
        // empty title, since the "end" label stands beside it.
        for (SInt16 c : {S16(base + 1), L.pair ? S16(base + 3) : S16(0)}) {
            VYControlHandle handle = nullptr;
            if (c == 0 || GetDialogItemAsControl(L.dialog, c, &handle) != kErrNone) continue;
            SetControlPopupMenuHandle(handle, menu);
            static const uint8_t kEmpty[] = {0};
            SetControlTitle(handle, c == base + 1 ? title : kEmpty);
        }
    }
    Place(L, S16(base + 1), popup);
    L.mainItem = S16(base + 1);
    if (L.pair) {
        const SInt16 w = Measure(L.r, L.endLabel);
        Place(L, S16(base + 2), R(top, popup.right + 8, top + L.lineHeight, popup.right + 8 + w));
        SetText(L, S16(base + 2), L.endLabel, false);
        Place(L, S16(base + 3), R(top, popup.right + 16 + w, top + height, L.cursor.right - 2));
        L.endItem = S16(base + 3);
    } else {
        Hide(L, S16(base + 2));
        Hide(L, S16(base + 3));
    }
    L.cursor.top = S16(popup.bottom + L.halfLine);
    return kErrNone;
}

VYStatus Radio(Layout& L, VYAtomContainer d, const VYParamRange& range) {
    Rec* r = L.r;
    std::vector<VYParamEnumEntry> entries;
    VYReadParamEnumeration(d, range.enumID, &entries);
    const long count = static_cast<long>(entries.size());
    SInt16 widest = 0;
    for (const auto& e : entries) widest = std::max(widest, Measure(L.r, e.name));
    const long areaWidth = L.cursor.right - L.cursor.left;
    // Beside the text, room is kept for the button's mark: two line heights and a space.
    const long buttonWidth = widest + 2 * L.lineHeight + Width(L.r, " ");
    const int sets = L.pair ? 2 : 1;
    int columns = 1;
    // Two columns need the group's flag and enough width for two buttons side by side. With a
    // start and an end value the columns are already taken by the two sets.
    if (!L.pair && (r->groupFlags & kVYParamBehaviourTwoColumns) && 2 * buttonWidth < areaWidth) columns = 2;
    // Rounded up, so the first column is the longer one: five entries in two columns make three
    // rows, with entries 0 to 2 on the left and 3 and 4 on the right.
    const long rows = (count + columns - 1) / columns;
    const long top = L.cursor.top + (L.first ? 5 : 0);
    const long step = L.lineHeight + L.lineHeight / 3;
    long firstColumnBottom = top;
    for (int set = 0; set < sets; ++set) {
        for (long i = 0; i < count; ++i) {
            // With a pair the set picks the column, start values on the left and end values on the
            // right. Otherwise the entries run down the first column and then the second. The
            // lower bound of 1 keeps the division defined.
            const long column = L.pair ? set : i / std::max<long>(rows, 1);
            const long row = L.pair ? i : i % std::max<long>(rows, 1);
            const long left = L.cursor.left + (columns == 2 || L.pair ? column * areaWidth / 2 : 0);
            const long width = (columns == 2 || L.pair) ? std::min(buttonWidth, areaWidth / 2) : buttonWidth;
            const long y = top + row * step;
            const Rect box = R(y, left, y + L.lineHeight, std::min<long>(left + width, L.cursor.right));
            SInt16 base = 0;
            // One list is appended for each button, so base is read anew every time round and the
            // buttons get consecutive item numbers.
            if (const VYStatus err = AppendADITL(L.dialog, r, kVYParamItemsRadio, &base)) return err;
            Place(L, S16(base + 1), box);
            if (r->appending) {
                VYControlHandle handle = nullptr;
                if (GetDialogItemAsControl(L.dialog, S16(base + 1), &handle) == kErrNone)
                    SetControlTitle(handle, entries[static_cast<size_t>(i)].name);
                // The first button of each set stands for its value, as main or end item. The
                // others are recorded as extra items, so a hit on one of them also leads to the
                // parameter.
                if (i == 0 && set == 0) L.mainItem = S16(base + 1);
                else if (i == 0) L.endItem = S16(base + 1);
                else L.extraItems.push_back(S16(base + 1));
            }
            // The first column has at least as many rows as the second, so its bottom alone
            // decides where the next item goes. An empty enumeration leaves the cursor at top.
            if (column == 0) firstColumnBottom = std::max<long>(firstColumnBottom, y + step);
        }
    }
    L.cursor.top = S16(firstColumnBottom);
    return kErrNone;
}

long DigitsOf(long maximum, bool negativeMinimum) {
    long n = maximum < 0 ? 2 : 1;
    const long m = std::labs(maximum);
    // Counting stops at a million, so a very large limit does not make a very wide field:
    // 0x7FFFFFFF counts as 8 characters.
    for (long p : {10L, 100L, 1000L, 10000L, 100000L, 1000000L})
        if (m > p) ++n;
    return n + (negativeMinimum ? 1 : 0);
}

VYStatus TextField(Layout& L, VYAtomContainer d, const VYParamItem& item, const VYParamItemType& type,
                   const VYParamBehaviour& b, const VYParamRange& range, OSType dataType) {
    Rec* r = L.r;
    long characters = 7, lines = 1;
    if (dataType == kVYParamDataText) {
        characters = std::max<long>(range.maxCharacters, 2);
        lines = std::max<long>(range.maxLines, 1);
    } else if (dataType == kVYParamDataLong) {
        const long maximum = range.maximum == kVYParamNoMaximum ? 0x7FFFFFFF : range.maximum;
        characters = DigitsOf(maximum, range.minimum < 0 && range.minimum != kVYParamNoMinimum);
    } else if (dataType == kVYParamDataFixed) {
        // The whole part of the 16.16 limit is counted and the decimals are added. Without a
        // maximum, 0x7FFF8000 / 65536 is 32767, which gives 5 characters.
        const long maximum = (range.maximum == kVYParamNoMaximum ? 0x7FFF8000 : range.maximum) / 65536;
        characters = DigitsOf(maximum, range.minimum < 0 && range.minimum != kVYParamNoMinimum) +
                     std::max<SInt32>(range.decimals, 0);
    } else if (dataType == kVYParamDataDouble) {
        // A limit that is not a number means that there is none. The clamp keeps the cast below
        // within what a 32-bit long can hold.
        const double m = std::isnan(range.doubleMaximum) ? 2147483647.0 : std::clamp(range.doubleMaximum, -2e9, 2e9);
        characters = DigitsOf(static_cast<long>(m), !std::isnan(range.doubleMinimum) && range.doubleMinimum < 0) +
                     std::max<SInt32>(range.decimals, 0);
    }
    characters = std::max<long>(characters, 2);
    const bool multiLine = lines > 1;
    (void)b;
    SInt16 base = 0;
    if (const VYStatus err = AppendADITL(L.dialog, r, kVYParamItemsText, &base)) return err;
    const long lineStep = L.font.ascent + L.font.descent + L.font.leading;
    Rect area = L.cursor;
    Str255 name;
    std::memcpy(name, type.name, static_cast<size_t>(type.name[0]) + 1);
    const bool matrix = r->groupUnit == kVYParamUnitMatrix;
    long column = 0;
    if (matrix) {
        // A matrix puts three fields in a row, each in a third of the width. Group and
        // ProcessGroupEnd zero the counter, so a new group begins in the left column.
        column = r->matrixCounter % 3;
        const long w = (L.cursor.right - L.cursor.left) / 3;
        area.left = S16(L.cursor.left + column * w);
        area.right = S16(area.left + w);
        if (r->finalPass) ++r->matrixCounter;
    }
    // PlaceLabel works from a layout's cursor, so a copy is pointed at the column while L keeps
    // the full width. The record is shared by both, so label widths are still gathered.
    Layout at = L;
    at.cursor = area;
    Rect label = PlaceLabel(at, name, 8, 0);
    const long fieldWidth = (characters + 1) * Width(L.r, "0");
    // When the name and the field do not fit into a third of the width, the name gives way to the
    // column's number, 1 to 3, and the label is placed again.
    if (matrix && label.right + fieldWidth > area.right) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%ld", column + 1);
        Text(name, digits);
        label = PlaceLabel(at, name, 8, 0);
    }
    Rect field;
    if (multiLine) {
        field = R(r->alignColumns ? label.top : label.bottom, L.cursor.left + 8, 0, L.cursor.right - 8);
        field.bottom = S16(field.top + lines * lineStep);
    } else {
        // In an aligned group the field ends at the common column edge; elsewhere it is as wide as
        // its characters. The next line holds both to the space there is.
        long right = r->alignColumns ? label.left + r->controlWidth : label.right + 1 + fieldWidth;
        right = std::min<long>(right, area.right);
        if (L.pair) {
            const SInt16 w = Measure(L.r, L.endLabel);
            // Checks whether the field, the end label and an equally wide end field fit. With
            // label.right 100, right 300, a limit of 400 and a label 30 wide they would reach 546,
            // so the field is cut to 150 - 30 - 16 = 104 wide, and the end field then stops at
            // 355.
            if (right + 8 + w + 8 + (right - label.right) > area.right)
                right = label.right + 1 + std::max<long>((area.right - label.right) / 2 - w - 16, 8);
        }
        field = R(label.top, label.right + 1, label.top + lineStep, right);
    }
    RaiseControlColumn(L, field);
    Place(L, S16(base + 1), label);
    // The colon is left out where the label stands above a field of several lines and not beside
    // it.
    SetText(L, S16(base + 1), name, !(multiLine && !r->alignColumns));
    Place(L, S16(base + 2), field);
    L.mainItem = S16(base + 2);
    if (r->appending && r->firstTextItem == 0) r->firstTextItem = S16(base + 2);
    PlaceEnd(L, S16(base + 3), S16(base + 4), label, field);
    OSType unit = 0;
    VYReadParamUnit(d, item, &unit);
    Str255 unitText;
    UnitLabel(unit, unitText);
    if (unitText[0] && !matrix) {
        // With a pair the unit follows the end field, whose rectangle PlaceEnd has just set. While
        // measuring there is no such item to read, but Place then ignores the result.
        const long left = (L.pair ? ItemBox(L.dialog, S16(base + 4)).right : field.right) + 8;
        Place(L, S16(base + 5), R(field.top, left, field.top + L.lineHeight, left + Measure(L.r, unitText)));
        SetText(L, S16(base + 5), unitText, false);
    } else {
        Hide(L, S16(base + 5));
    }
    r->hasTextFields = 1;
    // The three fields of a matrix row share the same top, so the cursor goes down after the
    // third.
    if (!matrix || column == 2) L.cursor.top = S16(field.bottom + L.halfLine);
    return kErrNone;
}

// The next step of a kind placing a simple item list (line, static text, check box, colour and image).
VYStatus Simple(Layout& L, OSType kind, const VYParamItemType& type, const VYParamRange& range, UInt32 flags) {
    Rec* r = L.r;
    SInt16 base = 0;
    const long top = L.cursor.top + (L.first ? 5 : 0);
    if (kind == kVYParamKindLine) {
        if (const VYStatus err = AppendADITL(L.dialog, r, kVYParamItemsLine, &base)) return err;
        Place(L, S16(base + 1), R(L.cursor.top, L.cursor.left, L.cursor.top + 1, L.cursor.right));
        // A separator: grey when the 'ditl' flag says so.
        if (r->appending)
            SetUserItem(r, L.dialog, S16(base + 1),
                        (flags & kVYParamBehaviourGray) ? GrayLineUserItem : BlackLineUserItem, false);
        L.cursor.top = S16(L.cursor.top + 1 + L.font.ascent);
        return kErrNone;
    }
    if (kind == kVYParamKindStatic) {
        if (const VYStatus err = AppendADITL(L.dialog, r, kVYParamItemsStatic, &base)) return err;
        const Rect box = R(top, L.cursor.left, top + L.lineHeight, L.cursor.left + Measure(L.r, type.name) + L.halfLine);
        Place(L, S16(base + 1), box);
        SetText(L, S16(base + 1), type.name, false);
        L.mainItem = S16(base + 1);
        L.cursor.top = S16(box.bottom + L.halfLine);
        return kErrNone;
    }
    if (kind == kVYParamKindCheckBox) {
        if (const VYStatus err = AppendADITL(L.dialog, r, kVYParamItemsCheckBox, &base)) return err;
        // Alone, the check box runs to the right edge. With a pair it is just wide enough for its
        // name, leaving room for the untitled end box beside it.
        const long right = L.pair ? L.cursor.left + Measure(L.r, type.name) + L.lineHeight + 8 : L.cursor.right;
        const Rect box = R(top, L.cursor.left, top + L.lineHeight, right);
        Place(L, S16(base + 1), box);
        RaiseControlColumn(L, box);
        if (r->appending) {
            VYControlHandle handle = nullptr;
            if (GetDialogItemAsControl(L.dialog, S16(base + 1), &handle) == kErrNone) SetControlTitle(handle, type.name);
        }
        L.mainItem = S16(base + 1);
        if (L.pair) {
            Place(L, S16(base + 2), R(top, box.right + 8, box.bottom, box.right + 8 + L.lineHeight));
            L.endItem = S16(base + 2);
        } else {
            Hide(L, S16(base + 2));
        }
        L.cursor.top = S16(box.bottom + L.halfLine);
        return kErrNone;
    }
    // Colour and image wells.
    if (const VYStatus err = AppendADITL(L.dialog, r, kVYParamItemsWell, &base)) return err;
    const bool image = kind == kVYParamKindImage;
    // An image's label is lowered so that its middle lies 24 pixels below the cursor, about
    // half-way down the well, which runs from 3 to 48.
    const Rect label = PlaceLabel(L, type.name, image ? 5 : L.halfLine, image ? S16(24 - L.halfLine) : 0);
    Rect well;
    if (image) {
        well = R(L.cursor.top + 3, label.right + 5, L.cursor.top + 48, label.right + 85);
        if (range.imageFlags & kVYParamImageAsAtoms) {
            r->itemsToSkip = range.imageSkip;
            r->hasAtomImages = 1;
        } else {
            r->hasPictureImages = 1;
        }
    } else {
        well = R(label.top, label.right, label.top + L.lineHeight, label.right + L.lineHeight);
    }
    RaiseControlColumn(L, well);
    Place(L, S16(base + 1), label);
    SetText(L, S16(base + 1), type.name, true);
    Place(L, S16(base + 2), well);
    L.mainItem = S16(base + 2);
    PlaceEnd(L, S16(base + 3), S16(base + 4), label, well);
    // The wells are user items and show nothing until a drawing routine is set. The end well gets
    // one just when there is a pair, as PlaceEnd has hidden it otherwise.
    if (r->appending)
        for (SInt16 w : {S16(base + 2), L.pair ? S16(base + 4) : S16(0)})
            if (w > 0) SetUserItem(r, L.dialog, w, image ? ImageUserItem : RectUserItem, false);
    L.cursor.top = image ? S16(well.bottom + L.halfLine + 2) : S16(label.bottom + L.halfLine);
    return kErrNone;
}

}  // namespace

void VYParamLabelString(SInt16 listIndex, Str255 out) { LabelString(nullptr, listIndex, out); }

// The count is taken before anything is appended, so the new items are baseCount + 1 onwards, in
// the order of the list. It is set in both passes, but the measuring pass returns without adding
// an item.
VYStatus AppendADITL(DialogRef dialog, VYParameterDialogRecord* r, SInt16 listID, SInt16* baseCount) {
    *baseCount = CountDITL(dialog);
    if (!r->appending) return kErrNone;
    Handle list = GetResource(FourCC("DITL"), listID);
    if (list == nullptr) {
        // ResError can report no error although the resource was not found, so that case is turned
        // into a real error; otherwise the caller would go on to place items that do not exist.
        const VYStatus err = ResError();
        return err != kErrNone ? err : kErrResNotFound;
    }
    // A negative number makes AppendDITL position the new items relative to that existing item,
    // here the base item, whose rectangle holds the current layout position.
    const VYStatus err = AppendDITL(dialog, list, static_cast<SInt16>(-r->baseItem));
    ReleaseResource(list);
    return err;
}

// Called for one parameter at a time, with the dialog record as context. It reads the parameter's
// description, takes the position from the base item, lets the routine for the kind place its
// items, writes the position back and, when appending, records which item belongs to which
// parameter. A description that lacks a needed part gives kErrParam before the layout has changed.
VYStatus AddDialogItem(DialogRef dialog, VYAtomContainer, VYAtomContainer d, VYAtom parent, VYAtom, VYAtomID itemID,
                       void* context) {
    auto* r = static_cast<Rec*>(context);
    Layout L{};
    L.r = r;
    L.dialog = dialog;
    LabelString(r, kVYParamStringColon, L.colon);
    LabelString(r, kVYParamStringEnd, L.endLabel);
    VYParamItem item;
    if (VYFindParamItem(d, parent, itemID, &item) != kErrNone) return kErrParam;
    VYParamItemType type{};
    VYParamBehaviour b{};
    if (VYReadParamItemType(d, item, &type) != kErrNone || !item.behaviourAtom ||
        VYReadParamBehaviour(d, item, &b) != kErrNone)
        return kErrParam;
    OSType dataType = 0;
    VYParamRange range{};
    // Items without a value, such as a plain line, need neither range nor data; for the others
    // both must be present.
    if (type.valueType != kVYParamNoValue) {
        if (!item.rangeAtom || !item.dataAtom) return kErrParam;
        VYReadParamDataType(d, item, &dataType);
        VYReadParamRange(d, item, dataType, &range);
    }
    // A start and an end value are shown unless the parameter cannot be interpolated or the dialog
    // is set to single values. If interpolation is optional, the dialog must also have the option
    // to show it.
    L.pair = !(type.flags & kVYParamTypeNotInterpolated) && !(r->options & kVYParamDialogSingleValue) &&
             (!(type.flags & kVYParamTypeOptionallyInterpolated) || (r->options & kVYParamDialogShowOptional));
    L.cursor = ItemBox(dialog, static_cast<SInt16>(r->baseItem));
    GetFontInfo(&L.font);
    L.lineHeight = S16(L.font.ascent + L.font.descent);
    L.halfLine = S16(L.lineHeight / 2);
    // Compared with the top of the area and not counted, so it holds for as long as nothing has
    // moved the cursor down.
    L.first = L.cursor.top == r->area.top;

    if (r->finalPass && r->appending && type.name[0]) {
        // The panel is named after the first named item, and one more name is added after the
        // separator if it comes while groupDepth is 0. A count of 2 ends this, so later names
        // change nothing.
        if (r->subPanelNameCount == 0) {
            std::memcpy(r->subPanelName, type.name, static_cast<size_t>(type.name[0]) + 1);
            r->subPanelNameCount = 1;
        } else if (r->subPanelNameCount == 1 && r->groupDepth == 0) {
            Str255 separator;
            LabelString(r, kVYParamStringSeparator, separator);
            Join(r->subPanelName, separator);  // held to 255 characters
            Join(r->subPanelName, type.name);
            r->subPanelNameCount = 2;
        }
    }

    r->extraBottomMargin = 0;
    VYStatus err = kErrNone;
    switch (b.kind) {
    case kVYParamKindGroup:
        err = Group(L, d, item, type, b);
        // The group's title and box are placed first, and the one control that replaces its
        // contents goes inside them. Without a custom type of its own the group gets the point
        // control.
        if (err == kErrNone && r->groupIsOneControl)
            err = PlaceHolder(L, d, (b.flags & kVYParamBehaviourCustom) ? b.customType : kVYPointControlType, parent,
                              itemID);
        break;
    case kVYParamKindLine:
    case kVYParamKindStatic:
    case kVYParamKindCheckBox:
    case kVYParamKindColour:
    case kVYParamKindImage:
        err = Simple(L, b.kind, type, range, b.flags);
        break;
    case kVYParamKindControl:
        if (b.flags & kVYParamBehaviourCustom) {
            err = PlaceHolder(L, d, b.customType, parent, itemID);
            r->extraBottomMargin = 6;
            L.cursor.top = S16(L.cursor.top + 6);
        } else {
            err = Slider(L, d, item, type, b, range, dataType);
        }
        break;
    case kVYParamKindPopUp:
        err = PopUp(L, d, type, range);
        break;
    case kVYParamKindRadio:
        err = Radio(L, d, range);
        break;
    case kVYParamKindText:
    case kVYParamKindLong:
    case kVYParamKindFixed:
    case kVYParamKindDouble:
        err = TextField(L, d, item, type, b, range, dataType);
        break;
    default:
        break;
    }
    // This hands the position to the next call, which starts from the same item. It is done while
    // measuring as well, since the measured height depends on it.
    SetItemRect(dialog, static_cast<SInt16>(r->baseItem), &L.cursor);
    if (err == kErrNone && L.mainItem > 0 && r->appending) {
        std::vector<Word> words;
        // The two atoms give both directions. If item 12 shows parameter 3, the item atom with ID
        // 12 holds 3, so a hit finds its parameter, and the main atom with ID 3 holds 12, so the
        // parameter finds its item.
        words.push_back({kVYParamDialogItemAtom, L.mainItem, static_cast<UInt32>(itemID)});
        words.push_back({kVYParamDialogMainAtom, itemID, static_cast<UInt32>(L.mainItem)});
        if (parent != kParentAtomIsContainer)
            words.push_back({kVYParamDialogParentAtom, itemID, static_cast<UInt32>(parent)});
        if (L.pair && L.endItem > 0) {
            words.push_back({kVYParamDialogItemAtom, L.endItem, static_cast<UInt32>(itemID)});
            words.push_back({kVYParamDialogEndAtom, itemID, static_cast<UInt32>(L.endItem)});
        }
        for (SInt16 extra : L.extraItems) words.push_back({kVYParamDialogItemAtom, extra, static_cast<UInt32>(itemID)});
        err = PutWords(d, words.data(), words.size());
    }
    return err;
}

// Closes what Group opened, with the same two passes: it gives the inset back, adds space below
// and, when appending, finishes the box and records the group's last item. It depends on
// groupFirstItem and groupFlags still being those of the group that ends.
VYStatus ProcessGroupEnd(DialogRef dialog, VYParameterDialogRecord* r, bool lastAtTopLevel) {
    if (r->groupFirstItem == 0) {
        r->groupFlags = 0;
        r->groupUnit = 0;
        r->matrixCounter = 0;
        return kErrNone;
    }
    Layout L{};
    L.r = r;
    L.dialog = dialog;
    L.cursor = ItemBox(dialog, static_cast<SInt16>(r->baseItem));
    GetFontInfo(&L.font);
    const SInt16 halfLine = S16((L.font.ascent + L.font.descent) / 2);
    SInt16 base = 0;
    // The bottom line is appended after the group's contents, so it has a number of its own and
    // does not follow the group's first four items.
    if (const VYStatus err = AppendADITL(dialog, r, kVYParamItemsLine, &base)) return err;
    const SInt16 first = static_cast<SInt16>(r->groupFirstItem);
    if (!(r->groupFlags & kVYParamBehaviourBox)) {
        Hide(L, S16(base + 1));
    } else {
        L.cursor.left = S16(L.cursor.left - 10);
        L.cursor.right = S16(L.cursor.right + 10);
        if (r->appending) {
            // The top line placed by Group still marks where the box begins. The sides are
            // stretched from there to the cursor, which now lies below the last item of the group.
            const Rect top = ItemBox(dialog, first);
            Place(L, S16(first + 1), R(top.top, L.cursor.left, L.cursor.top + 1, L.cursor.left + 1));
            Place(L, S16(first + 2), R(top.top, L.cursor.right - 1, L.cursor.top + 1, L.cursor.right));
            Place(L, S16(base + 1), R(L.cursor.top, L.cursor.left, L.cursor.top + 1, L.cursor.right));
            if (r->themed) {
                // One group box in place of the lines, titled with the title item's text.
                Str255 title;
                // The title is read before its item is hidden, because hiding moves that item and
                // the text is needed for the box.
                VYGetDialogItemText(dialog, S16(first + 3), title);
                const Rect box = R(top.top, L.cursor.left, L.cursor.top + 1, L.cursor.right);
                Place(L, first, box);
                SetUserItem(r, dialog, first, nullptr, false);
                // The host's group box frames the items below it; its title is the item's text.
                VYSetDialogItemText(dialog, first, title);
                // The lines and the title item hidden (hiding moves the title out of sight).
                for (SInt16 i : {S16(first + 1), S16(first + 2), S16(first + 3), S16(base + 1)}) Hide(L, i);
                // Every item of the group goes into the box (those of an inner group are in its own box
                // already, which goes into this one): the box hides and shows them with itself.
                VYControlHandle boxControl = nullptr;
                // The group has just ended, so the items from its second one to the dialog's last
                // belong to it. Those that are not controls cannot be embedded and are passed
                // over.
                if (GetDialogItemAsControl(dialog, first, &boxControl) == kErrNone)
                    for (SInt16 i = S16(first + 1); i <= CountDITL(dialog); ++i) {
                        VYControlHandle c = nullptr;
                        if (GetDialogItemAsControl(dialog, i, &c) == kErrNone && VYGetControlEmbedder(c) == nullptr)
                            EmbedControl(c, boxControl);
                    }
            }
        }
    }
    // The last group at the top level gets 2 pixels below it in place of half a text line, as
    // nothing follows it there.
    L.cursor.top = S16(L.cursor.top + (lastAtTopLevel ? 2 : halfLine));
    SetItemRect(dialog, static_cast<SInt16>(r->baseItem), &L.cursor);
    VYStatus err = kErrNone;
    if (r->appending) {
        // Stored under the number of the group's first item, and as two bytes, unlike the
        // four-byte words of PutWord. Together with the group atom this leads from a group's ID to
        // its first item and on to its last.
        const SInt16 last = CountDITL(dialog);
        const uint8_t bytes[2] = {uint8_t(last >> 8), uint8_t(last)};
        if (VYAtom at = VYFindChildByID(r->description, kParentAtomIsContainer, kVYParamDialogLastAtom, first, nullptr))
            err = VYSetAtomData(r->description, at, 2, bytes);
        else
            err = VYInsertChild(r->description, kParentAtomIsContainer, kVYParamDialogLastAtom, first, 0, 2, bytes,
                                nullptr);
    }
    // Cleared so that a following group without title and box is not taken for one that still has
    // a box to close.
    r->groupFirstItem = 0;
    r->groupFlags = 0;
    r->groupUnit = 0;
    r->matrixCounter = 0;
    return err;
}
