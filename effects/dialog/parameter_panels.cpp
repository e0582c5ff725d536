// Sub-panels, reloading, the number-entry dialog, the live slider, the colour picker's events and the
// visibility test of the standard parameter dialog.
#include "effects/dialog/parameter_panels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/dialogitems/dialog_items.h"
#include "common/dialogitems/parameter_description.h"
#include "common/numbers/number_format.h"
#include "effects/dialog/custom_controls.h"
#include "effects/dialog/parameter_values.h"
#include "effects/dialog/presets.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/windows.h"
#include "host/memory/memory.h"
#include "host/text/port_text.h"

namespace {

using Rec = VYParameterDialogRecord;

// The rectangle starts as zeros, so a call that fills nothing in leaves an empty box for the size
// and position tests to work on.
Rect ItemBox(DialogRef dialog, SInt16 item) {
    Rect r{};
    VYGetDialogItem(dialog, item, nullptr, &r, nullptr);
    return r;
}

// Null means the item has no control, and the callers branch on that.
VYControlHandle ControlOf(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    if (GetDialogItemAsControl(dialog, item, &c) != kErrNone) return nullptr;
    return c;
}

// Whether an item sits inside a group box rather than on the window's root control.
bool Embedded(DialogRef dialog, SInt16 item) {
    // An item without a control counts as not embedded, so plain text and user items are hidden
    // and shown directly.
    VYControlHandle c = ControlOf(dialog, item);
    return c && VYGetControlEmbedder(c) != nullptr;
}

// The handle holds one byte per parameter item, the first for item baseItemCount + 1. With a
// baseItemCount of 10, item 13 reads byte 2. An item outside the handle counts as not hidden.
bool LayoutHidden(const Rec* r, SInt16 item) {
    if (!r->layoutHidden) return false;
    const Size at = item - r->baseItemCount - 1;
    return at >= 0 && at < GetHandleSize(r->layoutHidden) && (*r->layoutHidden)[at] != 0;
}

// The whole kind byte is compared, so an edit field with its disabled bit set does not match and
// is passed over when a new focus is sought.
bool EditableText(DialogRef dialog, SInt16 item) {
    uint8_t kind = 0;
    VYGetDialogItem(dialog, item, &kind, nullptr, nullptr);
    return kind == kDialogItemEditText;
}

}  // namespace

// Commits the field being edited, switches the items, then brings the preset list and the focus in
// line with the panel shown. Asking for the current panel again does nothing.
void SelectSubGroup(DialogRef dialog, Rec* r, SInt32 index) {
    if (!r || index == r->currentSubPanel) return;
    // Most descriptions have no custom controls: then no item needs its 'cust' atom looked up.
    const bool custom = VYCountChildrenOfType(r->description, 0, kVYParamDialogCustomAtom) > 0;
    if (!r->subPanels && !custom) return;
    r->currentSubPanel = index;
    // Without a table of panels the range covers all the parameter items.
    SInt16 first = static_cast<SInt16>(r->baseItemCount + 1), last = r->lastItem;
    if (r->subPanels) {
        const Size panels = GetHandleSize(r->subPanels) / static_cast<Size>(sizeof(SInt16));
        // The table holds the last item number of each panel. With a baseItemCount of 10 and a
        // table of 14 and 20, panel 0 is items 11 to 14 and panel 1 is items 15 to 20.
        const auto* table = reinterpret_cast<const SInt16*>(*r->subPanels);
        if (index < 0 || index >= panels) return;
        first = static_cast<SInt16>(index == 0 ? r->baseItemCount + 1 : table[index - 1] + 1);
        last = std::min(table[index], r->lastItem);
    }
    // The focused field is committed before anything is hidden, so text typed in the old panel
    // reaches the values. The null event marks this as a commit and not a click.
    if (const SInt16 focus = GetDialogKeyboardFocusItem(dialog); focus > r->baseItemCount && focus <= r->lastItem)
        DealWithAnItem(dialog, r, focus, nullptr, true, false, true);
    for (SInt16 item = static_cast<SInt16>(r->baseItemCount + 1); item <= r->lastItem; ++item) {
        const bool inside = item >= first && item <= last;
        if (custom && VYCustomControlOf(r, item)) VYCustomControlShowHide(r, item, inside, inside);
        // Items inside a group box are not switched one by one; the box that holds them is
        // switched as a top-level item.
        if (Embedded(dialog, item)) continue;
        const bool hidden = VYIsDialogItemHidden(dialog, item);
        if (!inside && !hidden) HideDialogItem(dialog, item);
        if (inside && hidden && !LayoutHidden(r, item)) {
            // An item with an empty box stays hidden even in its own panel, as does one the layout
            // has hidden.
            const Rect box = ItemBox(dialog, item);
            if (box.bottom > box.top && box.right > box.left) ShowDialogItem(dialog, item);
        }
    }
    // The preset panel is the first sub-panel: shown, its selection follows the values; elsewhere none.
    if (r->presetPanel) {
        if (index == 0) DetermineSelectedPreset(r);
        else r->selectedPreset = 0;
        VYShowPresetScrollBar(r, index == 0);
    }
    // The focus moves into the panel shown when it was left behind in another.
    const SInt16 focus = GetDialogKeyboardFocusItem(dialog);
    if (focus == 0 || focus < first || focus > last) {
        for (SInt16 item = first; item <= last; ++item) {
            if (!EditableText(dialog, item) || VYIsDialogItemHidden(dialog, item)) continue;
            // An item can be marked visible and still be parked beyond the edge, so its position
            // is tested as well before it gets the focus.
            if (ItemBox(dialog, item).left >= kVYParamOutOfSightEdge) continue;
            // The range 0 to 32767 covers the longest text, so the whole field is selected.
            SelectDialogItemText(dialog, item, 0, 32767);
            break;
        }
    }
}

VYStatus ReloadUI(DialogRef dialog, Rec* r) {
    // Cleared first because the value lookup prefers an applied preset to the values container;
    // left set, the reload would show the preset again.
    r->appliedPreset = 0;
    const VYStatus err = SetAllDialogValues(dialog, r);
    // Processing applies the disable rules to the controls just filled. Its own status is not
    // passed on.
    if (err == kErrNone) ProcessAllItems(dialog, r);
    return err;
}

// An embedded item is judged by the outermost control that holds it, since that is the one hidden
// or moved out of sight when panels change.
bool IsItemVisible(const Rec* r, SInt16 item) {
    if (!r || !r->dialog) return false;
    DialogRef dialog = r->dialog;
    VYControlHandle c = ControlOf(dialog, item);
    SInt16 top = item;
    if (c) {
        VYControlHandle up = c;
        while (VYControlHandle e = VYGetControlEmbedder(up)) up = e;
        if (up != c) {
            top = 0;
            // Looks for the dialog item that owns the outermost control. The search may start at
            // baseItemCount itself, and the test for i above 0 is there because item numbers begin
            // at 1.
            for (SInt16 i = r->baseItemCount; i <= r->lastItem && top == 0; ++i)
                if (i > 0 && ControlOf(dialog, i) == up) top = i;
            if (top == 0) return false;
        }
    }
    if (VYIsDialogItemHidden(dialog, top)) return false;
    return ItemBox(dialog, top).left < kVYParamOutOfSightEdge;
}

void SliderLiveCallback(VYControlHandle, Rec* r) {
    if (!r || (vyGetModKeys() & kVYModOption)) return;
    // The preview, when one is set up, is redrawn at the slider's end (frame 119) or start (0); then the
    // edit callout hears of the change.
    r->previewChanged = 1;
    r->previewFrame = 0;
    // Called after the preview fields are set, so the callout already finds the preview marked as
    // changed.
    if (r->editCallout) reinterpret_cast<VYParamEditCalloutProc>(r->editCallout)(r->editCalloutRef);
}

// Expects the picker in front and the parameter dialog directly behind it, and finds the record
// through that window's reference constant.
Boolean ColorPickerEventProc(EventRecord* event) {
    WindowRef front = FrontWindow();
    WindowRef behind = front ? GetNextWindow(front) : nullptr;
    auto* r = behind ? reinterpret_cast<Rec*>(GetWRefCon(behind)) : nullptr;
    if (!r || !event || r->dialog != behind) return false;
    if (r->colorPickerProc) {
        // The dialog's own procedure goes first, and a nonzero answer from it ends the handling
        // here.
        if (const Boolean answer = reinterpret_cast<Boolean (*)(EventRecord*)>(r->colorPickerProc)(event)) return answer;
    }
    // 6 is an update event and 8 an activate event. Both carry their window in the message field,
    // which the next test uses to leave the picker's own events alone.
    if (event->what != 6 && event->what != 8) return false;
    if (reinterpret_cast<WindowRef>(event->message) == front || !IsDialogEvent(event)) return false;
    DialogRef hit = nullptr;
    SInt16 item = 0;
    const Boolean selected = DialogSelect(event, &hit, &item);
    if (hit && GetDialogWindow(hit) != front) VYStdDialogFilterProc(hit, event, &item, 0);
    return selected;
}

// ---- The number-entry dialog ----

namespace {

// The limit lies just below 2 to the power 63, about 9.223e18, because converting a double outside
// the 64-bit range has no defined result.
SInt64 Saturate(double v) { return static_cast<SInt64>(std::clamp(v, -9.2e18, 9.2e18)); }

// Digits for a value: 1 (2 when negative), and one for each power of ten below it, at most 6 more.
SInt32 Digits(double v) {
    // For example 250 gives 3, -250 gives 4 and 5000000 gives 7. The test is strict, so exactly
    // 100 gives 2.
    SInt32 n = v < 0 ? 2 : 1;
    const double m = std::fabs(v);
    for (double p = 10; p <= 1e6 && m > p; p *= 10) ++n;
    return n;
}

}  // namespace

// Adds the decimals, the digits of the scaled maximum, one more place, and one for a negative
// minimum. A long range of 0 to 100 with no scale gives 2 + 1 = 3.
SInt32 VYNumberEntryCharacters(OSType dataType, const VYParamRange& range) {
    double maximum = 0, minimum = 0;
    SInt32 decimals = std::max<SInt32>(range.decimals, 0);
    if (dataType == kVYParamDataFixed) {
        // A scale of 0 stands for no scaling, here and in the two branches below.
        const double scale = range.scale ? Fix2X(range.scale) : 1;
        maximum = std::round(Fix2X(range.maximum == kVYParamNoMaximum ? 0x7FFF0000 : range.maximum) * scale);
        minimum = range.minimum == kVYParamNoMinimum ? 0 : Fix2X(range.minimum) * scale;
    } else if (dataType == kVYParamDataDouble) {
        const double scale = range.doubleScale != 0 && !std::isnan(range.doubleScale) ? range.doubleScale : 1;
        // NaN marks a missing limit for double data; the largest 32-bit number then takes the
        // place of the maximum.
        maximum = std::isnan(range.doubleMaximum) ? 2147483647.0 : range.doubleMaximum * scale;
        minimum = std::isnan(range.doubleMinimum) ? 0 : range.doubleMinimum;
    } else {
        // Worked out in 64 bits: a wide range times its scale does not fit 32.
        const SInt64 scale = range.scale ? range.scale : 1;
        maximum = static_cast<double>(SInt64(range.maximum == kVYParamNoMaximum ? 0x7FFFFFFF : range.maximum) * scale);
        minimum = range.minimum == kVYParamNoMinimum ? 0 : static_cast<double>(SInt64(range.minimum) * scale);
        decimals = 0;
    }
    SInt32 width = decimals + Digits(maximum) + 1 + (minimum < 0 ? 1 : 0);
    return std::max<SInt32>(width, 2);
}

void EditItemViaDialog(DialogRef dialog, VYAtomContainer d, VYAtom parent, VYAtomID itemID, SInt16 item) {
    VYParamItem param{};
    VYParamItemType type{};
    VYParamBehaviour behaviour{};
    if (VYFindParamItem(d, parent, itemID, &param) != kErrNone || VYReadParamItemType(d, param, &type) != kErrNone ||
        VYReadParamBehaviour(d, param, &behaviour) != kErrNone)
        return;
    OSType dataType = 0;
    VYParamRange range{};
    VYReadParamDataType(d, param, &dataType);
    VYReadParamRange(d, param, dataType, &range);
    VYControlHandle slider = ControlOf(dialog, item);
    if (!slider) return;
    // The window value -1 asks for the new dialog in front of all other windows.
    DialogRef entry = VYGetNewDialog(kVYNumberEntryDialogID, nullptr, reinterpret_cast<WindowRef>(-1), 0);
    if (!entry) return;
    GrafPtr savedPort = nullptr;
    GetPort(&savedPort);
    // StringWidth measures in the current port, so the entry dialog's port has to be set before
    // the widths are worked out.
    SetPortWindowPort(GetDialogWindow(entry));
    for (SInt16 i = 3; i <= CountDITL(entry); ++i)
        if (i != kVYNumberEntryPrompt && i != kVYNumberEntryField) HideDialogItem(entry, i);

    // The prompt: the name, the colon text and a space.
    Str255 prompt{};
    std::memcpy(prompt, type.name, static_cast<size_t>(type.name[0]) + 1);
    vyAppendColonString(prompt);
    if (prompt[0] < 255) prompt[++prompt[0]] = ' ';
    const SInt32 characters = VYNumberEntryCharacters(dataType, range);
    static const uint8_t kW[] = {1, 'W'}, kZero[] = {1, '0'};
    const SInt16 promptWidth = static_cast<SInt16>(StringWidth(prompt) + 2 * StringWidth(kW));
    const SInt16 fieldWidth = static_cast<SInt16>((characters + 2) * StringWidth(kZero) + 2);
    const Rect promptBox = ItemBox(entry, kVYNumberEntryPrompt);
    const Rect fieldBox0 = ItemBox(entry, kVYNumberEntryField);
    Rect p = promptBox;
    p.right = static_cast<SInt16>(p.left + promptWidth);
    SetDialogItemRect(entry, kVYNumberEntryPrompt, &p);
    VYSetDialogItemText(entry, kVYNumberEntryPrompt, prompt);
    Rect f = fieldBox0;
    f.left = static_cast<SInt16>(p.right + 4);
    f.right = static_cast<SInt16>(f.left + fieldWidth);
    SetDialogItemRect(entry, kVYNumberEntryField, &f);
    SInt16 right = f.right;
    for (SInt16 button : {SInt16(1), SInt16(2)}) right = std::max(right, ItemBox(entry, button).right);
    const SInt16 edge = static_cast<SInt16>(std::max<SInt16>(right, static_cast<SInt16>(f.right + 8)));
    SInt16 x = edge;
    for (SInt16 button : {SInt16(1), SInt16(2)}) {
        Rect b = ItemBox(entry, button);
        const SInt16 w = static_cast<SInt16>(b.right - b.left);
        // The buttons are laid from the right edge leftwards with 8 between them. With an edge of
        // 200 and buttons 58 wide, OK takes 142 to 200 and Cancel 76 to 134.
        b.right = x;
        b.left = static_cast<SInt16>(x - w);
        x = static_cast<SInt16>(b.left - 8);
        SetDialogItemRect(entry, button, &b);
    }
    SInt16 bottom = 0;
    for (SInt16 i : {SInt16(1), SInt16(2), kVYNumberEntryPrompt, kVYNumberEntryField})
        bottom = std::max(bottom, ItemBox(entry, i).bottom);
    const SInt16 width = static_cast<SInt16>(edge + 12), height = static_cast<SInt16>(bottom + 12);
    SizeWindow(GetDialogWindow(entry), width, height, false);
    // Centred below the slider, in global coordinates.
    Rect s = ItemBox(dialog, item);
    Point corner{s.bottom, static_cast<SInt16>((s.left + s.right) / 2)};
    GrafPtr inPort = nullptr;
    GetPort(&inPort);
    // LocalToGlobal converts from the current port, so the parameter dialog's port is set just for
    // this call.
    SetPortWindowPort(GetDialogWindow(dialog));
    LocalToGlobal(&corner);
    SetPort(inPort);
    MoveWindow(GetDialogWindow(entry), static_cast<SInt16>(corner.h - width / 2), corner.v, false);

    const bool fractional = dataType != kVYParamDataLong;
    const SInt16 decimals = static_cast<SInt16>(fractional ? range.decimals : 0);
    const auto show = [&](SInt32 sliderValue) {
        Str255 text{};
        // For fractional data the slider holds 16.16 numbers, so 98304 is shown as 1.5.
        if (fractional) vyConvertDoubleToString(Fix2X(sliderValue), text, decimals);
        else NumToString(sliderValue, text);
        VYSetDialogItemText(entry, kVYNumberEntryField, text);
        SelectDialogItemText(entry, kVYNumberEntryField, 0, 32767);
    };
    show(GetExtendedControlValue(slider));
    ShowWindow(GetDialogWindow(entry));
    for (int round = 0; round < kVYNumberEntryMostRounds; ++round) {
        SInt16 hit = 0;
        ModalDialog(NumberKeyFilterProc, &hit);
        if (hit == 2) break;
        if (hit != 1) continue;
        Str255 text{};
        VYGetDialogItemText(entry, kVYNumberEntryField, text);
        double typed = ConvertStringToDouble(text, decimals);
        if (dataType == kVYParamDataFixed) typed = Fix2X(X2Fix(typed));
        // What the slider would hold, in 64 bits: 16.16 for fractional data.
        const double dialogValue = fractional ? typed * 65536.0 : std::trunc(typed);
        Boolean clamped = false;
        const double atom =
            AdjustValueFromDialog(dialogValue, d, param, type, behaviour, range, &clamped);
        // The two ends are sorted wherever they are used, so a slider whose minimum exceeds its
        // maximum is handled too.
        const SInt64 lo = GetExtendedControlMin(slider), hi = GetExtendedControlMax(slider);
        const SInt64 wide = Saturate(std::round(dialogValue));
        if (!clamped && dataType == kVYParamDataDouble) clamped = wide < std::min(lo, hi) || wide > std::max(lo, hi);
        if (clamped || wide < std::min(lo, hi) || wide > std::max(lo, hi)) {
            SInt32 nearest = static_cast<SInt32>(std::clamp<SInt64>(wide, std::min(lo, hi), std::max(lo, hi)));
            // When the parameter's own limits changed the value, the adjusted value is turned back
            // into slider units, and that is what the field shows.
            if (dataType != kVYParamDataDouble && clamped)
                nearest = static_cast<SInt32>(std::clamp<SInt64>(
                    Saturate(PrepareValueForDialog(d, param, type, behaviour, range, atom)), std::min(lo, hi),
                    std::max(lo, hi)));
            show(nearest);
            SysBeep(1);
            continue;
        }
        // The value now lies between the slider's two 32-bit ends, so the narrowing loses nothing.
        SetExtendedControlValue(slider, static_cast<SInt32>(wide));
        break;
    }
    // Closed before the old port is set again, as the entry dialog's port may be current until
    // here.
    VYCloseDialog(entry);
    SetPort(savedPort);
}
