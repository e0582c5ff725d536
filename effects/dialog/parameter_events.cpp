// The standard parameter dialog's event filter, hit processing, tab navigation, edit menu, click
// pre-processing and action call.
#include "effects/dialog/parameter_events.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/dialogitems/dialog_items.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/custom_controls.h"
#include "effects/dialog/effect_xml.h"
#include "effects/dialog/parameter_panels.h"
#include "effects/dialog/parameter_values.h"
#include "effects/dialog/presets.h"
#include "effects/dialog/previews.h"
#include "effects/dialog/walk_info_atoms.h"
#include "host/bedrock/text_utils.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/text/scrap.h"
#include "host/text/text_encodings.h"
#include "host/threads/time.h"

namespace {

using Rec = VYParameterDialogRecord;

constexpr uint16_t kNullEvent = 0, kMouseDown = 1, kKeyDown = 3, kAutoKey = 5, kUpdateEvent = 6;
constexpr uint8_t kTab = 9;
constexpr SInt16 kTextCursorID = 1;
// Used by the event filter when GetCursor finds no text cursor resource and returns null.
constexpr ThemeCursor kThemeTextCursor = 4;

// The dialog whose entry point is running on this thread (its sliders' live action reaches it).
thread_local Rec* tActive = nullptr;

// Everything an entry point changes while it works, put back before it returns.
// The component's resource file is opened for the call (the dialog's item lists and strings are there).
struct Saved {
    GrafPtr port = nullptr;
    SInt16 resFile = 0, opened = 0;
    WindowRef window = nullptr;
    RefConType refCon = 0;
    Rec* active = nullptr;
    // With a null record or one without a dialog, just the active record, port and resource file
    // are saved. window then stays null and opened stays 0, and the destructor skips the steps
    // that depend on them.
    Saved(const VYParamDialogBase& base, Rec* r) {
        // The previous record is kept so that a nested entry point, for instance one called back
        // from a slider's live action, gives tActive back to the outer call when it returns.
        active = tActive;
        tActive = r;
        GetPort(&port);
        resFile = CurResFile();
        if (!r || !r->dialog) return;
        window = GetDialogWindow(r->dialog);
        refCon = GetWRefCon(window);
        // GlobalToLocal converts through the current port, so the hit tests in the entry points
        // depend on the dialog's window being the port from here on.
        SetPortWindowPort(window);
        opened = OpenComponentResFile(base.self);
        // When the component's file can't be opened, opened is 0 or less. The call then goes on
        // with the caller's current resource file.
        if (opened > 0) UseResFile(opened);
        SetWRefCon(window, reinterpret_cast<RefConType>(r));
    }
    // Runs on every return path of an entry point, which is why the early returns need no cleanup
    // of their own. The component's file is closed before UseResFile, because closing a resource
    // file can change which one is current. The port goes back last.
    ~Saved() {
        tActive = active;
        if (window) SetWRefCon(window, refCon);
        if (opened > 0) CloseComponentResFile(opened);
        UseResFile(resFile);
        SetPort(port);
    }
};

uint8_t KindOf(DialogRef dialog, SInt16 item) {
    uint8_t kind = 0;
    VYGetDialogItem(dialog, item, &kind, nullptr, nullptr);
    return kind;
}
Rect ItemBox(DialogRef dialog, SInt16 item) {
    Rect r{};
    VYGetDialogItem(dialog, item, nullptr, &r, nullptr);
    return r;
}

// The dialog item under a point of the dialog's coordinates (0: none); hidden items are not found.
SInt16 ItemAt(DialogRef dialog, Point where) {
    // Scans from the last item to the first, so where boxes overlap the item with the higher
    // number wins. Dialog items count from 1, which leaves 0 free to mean no item.
    for (SInt16 i = CountDITL(dialog); i >= 1; --i) {
        if (VYIsDialogItemHidden(dialog, i)) continue;
        const Rect box = ItemBox(dialog, i);
        if (PtInRect(where, &box)) return i;
    }
    return 0;
}

// The behaviour kind of the parameter a dialog item shows (0 for none).
OSType ParamKind(const Rec* r, SInt16 item, VYParamBehaviour* behaviour = nullptr, VYAtomID* idOut = nullptr) {
    // Goes from the item number to the atom ID and its parent, from there to the parameter, and
    // then to its behaviour atom. A failure at any step returns 0 and leaves both optional outputs
    // unwritten, so callers must test the kind before using them.
    VYAtomID id = 0;
    VYAtom parent = 0;
    if (DialogItemToAtomIDAndParent(r->description, item, &id, &parent) != kErrNone) return 0;
    VYParamItem p{};
    VYParamBehaviour b{};
    if (VYFindParamItem(r->description, parent, id, &p) != kErrNone || !p.behaviourAtom ||
        VYReadParamBehaviour(r->description, p, &b) != kErrNone)
        return 0;
    if (behaviour) *behaviour = b;
    if (idOut) *idOut = id;
    return b.kind;
}

bool EnabledEditText(const Rec* r, SInt16 item) {
    return KindOf(r->dialog, item) == kDialogItemEditText && !VYParamItemDisabled(r->dialog, r->description, item);
}

void CallEditCallout(const Rec* r) {
    // The procedure is held in the record as an untyped pointer and gets its type back here.
    // kVYParamActionSetEditCallout stores it, and a null there turns the callout off.
    if (r->editCallout) reinterpret_cast<VYParamEditCalloutProc>(r->editCallout)(r->editCalloutRef);
}

// ---- The focused field's editing ----

std::string FieldText(DialogRef dialog, SInt16 item) {
    Str255 t{};
    VYGetDialogItemText(dialog, item, t);
    // Str255 is a Pascal string: byte 0 is the length and the characters start at byte 1, with no
    // terminating zero to rely on.
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}
void PutField(DialogRef dialog, SInt16 item, const std::string& s, SInt16 caret) {
    Str255 t{};
    // The length has to fit in one byte, so longer text is cut to 255 bytes. The caret is then
    // held to the stored length, and passing it as both start and end gives an insertion point
    // instead of a range.
    t[0] = static_cast<uint8_t>(std::min<size_t>(s.size(), 255));
    std::memcpy(t + 1, s.data(), t[0]);
    VYSetDialogItemText(dialog, item, t);
    caret = std::min<SInt16>(caret, t[0]);
    SelectDialogItemText(dialog, item, caret, caret);
}
// The selection's text to the scrap (cleared first), as 'TEXT'.
void CopySelection(DialogRef dialog, SInt16 item) {
    SInt16 start = 0, end = 0;
    VYGetDialogItemSelection(dialog, item, &start, &end);
    const std::string text = FieldText(dialog, item);
    // Both offsets are forced into the text: a negative start becomes 0, and an end before the
    // start becomes the start. With the text "hello" and a selection of 3 to 9, a is 3, b is 5 and
    // "lo" is copied.
    const size_t a = std::min<size_t>(size_t(std::max<SInt16>(start, 0)), text.size());
    const size_t b = std::clamp<size_t>(size_t(std::max<SInt16>(end, 0)), a, text.size());
    // The scrap is cleared even when the selection is empty, so a cut or copy without a selection
    // replaces the previous contents with an empty text flavor.
    ClearCurrentScrap();
    ScrapRef scrap = nullptr;
    if (GetCurrentScrap(&scrap) == kErrNone)
        PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, static_cast<Size>(b - a), text.data() + a);
}
void ReplaceSelection(DialogRef dialog, SInt16 item, const std::string& with) {
    SInt16 start = 0, end = 0;
    VYGetDialogItemSelection(dialog, item, &start, &end);
    std::string text = FieldText(dialog, item);
    // The same clamping as in CopySelection, so a cut removes exactly the bytes that were copied.
    // Replacing 1 to 4 of "hello" with "X" gives "hXo" with the caret at 2.
    const size_t a = std::min<size_t>(size_t(std::max<SInt16>(start, 0)), text.size());
    const size_t b = std::clamp<size_t>(size_t(std::max<SInt16>(end, 0)), a, text.size());
    text = text.substr(0, a) + with + text.substr(b);
    // Overlong text loses its tail, which is the part behind the insertion first. The caret
    // computed from the full lengths may then lie past the end, and PutField pulls it back.
    if (text.size() > 255) text.resize(255);
    PutField(dialog, item, text, static_cast<SInt16>(a + with.size()));
}
// Gives an empty string when the scrap has no text or can't be read. The paste command passes that
// on to ReplaceSelection, so pasting without text deletes the selection.
std::string ScrapText() {
    ScrapRef scrap = nullptr;
    Size size = 0;
    if (GetCurrentScrap(&scrap) != kErrNone || GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size) != kErrNone ||
        size <= 0)
        return {};
    // A field holds at most 255 bytes, so no more than that is requested however large the scrap
    // is.
    std::string s(static_cast<size_t>(std::min<Size>(size, 255)), '\0');
    Size got = static_cast<Size>(s.size());
    if (GetScrapFlavorData(scrap, kScrapFlavorTypeText, &got, s.data()) != kErrNone) return {};
    // The count reported back is clamped to the buffer, so an outsized or negative value can't
    // grow or wrap the string.
    s.resize(static_cast<size_t>(std::clamp<Size>(got, 0, static_cast<Size>(s.size()))));
    return s;
}

// ---- Hits ----

VYStatus HitProcessing(const VYParamDialogBase& base, Rec* r, DialogRef hitDialog, SInt16 item) {
    DialogRef dialog = r->dialog;
    // DialogSelect may report a hit in another dialog. Nothing in the record may change for it, so
    // this test comes before lastHitItem is set.
    if (hitDialog != dialog) return kVYParamDialogNotMine;
    // ProcessDialogHit takes no item number, so the record is what carries the hit to the code
    // that handles it. It has to be set before that call.
    r->lastHitItem = item;
    VYStatus result = kErrNone;
    // An okItem or cancelItem of 0 means the dialog has no such button. The test for 0 keeps a
    // call with item 0 from being taken for one.
    if (r->okItem != 0 && item == r->okItem) {
        result = kVYParamDialogOKHit;
    } else if (r->cancelItem != 0 && item == r->cancelItem) {
        result = kVYParamDialogCancelHit;
    } else if (item >= 1) {
        r->effect = base.target;
        result = ProcessDialogHit(dialog, r);
    }
    // The focus is read after the hit is processed, and the record is brought up to date whatever
    // the result. Without this the event filter would see a change of focus again on the next
    // event and process the same field twice.
    const SInt16 focus = GetDialogKeyboardFocusItem(dialog);
    if (r->lastFocusItem > 0 && r->lastFocusItem != focus && VYCustomControlOf(r, r->lastFocusItem))
        VYCustomControlFocus(r, r->lastFocusItem, kVYCustomFocusNone);  // a custom control gives the focus up
    r->lastFocusItem = focus;
    return result;
}

// Tab navigation: the hit item, or 0 when the focus simply moved.
SInt16 TabNavigation(Rec* r, bool backwards) {
    DialogRef dialog = r->dialog;
    const SInt16 count = CountDITL(dialog);
    const SInt16 focus = GetDialogKeyboardFocusItem(dialog);
    // Without a focus the search starts from the last item, so a forward Tab steps to count + 1
    // and wraps to item 1.
    SInt16 at = focus > 0 ? focus : count;
    // A custom control with the focus moves it within itself first.
    if (focus > 0 && VYCustomControlOf(r, focus) &&
        VYCustomControlFocus(r, focus, backwards ? kVYCustomFocusPrevious : kVYCustomFocusNext) != kVYCustomFocusNone)
        return 0;
    // At most one full round, so a dialog with no field to go to ends the loop. Fields that are
    // disabled, hidden, in a panel not shown or moved beyond the out-of-sight edge are passed
    // over.
    for (SInt16 step = 0; step < count; ++step) {
        at = static_cast<SInt16>(at + (backwards ? -1 : 1));
        if (at > count) at = 1;
        if (at < 1) at = count;
        if (!EnabledEditText(r, at) || VYIsDialogItemHidden(dialog, at)) continue;
        if (at > r->baseItemCount && !IsItemVisible(r, at)) continue;
        if (ItemBox(dialog, at).left >= kVYParamOutOfSightEdge) continue;
        // baseItemCount is the last item that belongs to the application; the parameters' items
        // come after it. Returning it reports a hit among the application's items without moving
        // the focus here.
        if (at != focus && at <= r->baseItemCount) return r->baseItemCount;  // the application's field
        const bool focusCustom = focus > 0 && VYCustomControlOf(r, focus) != nullptr;
        if (VYCustomControlOf(r, at)) {
            // A custom control takes the focus into its first or last field, or moves it within itself.
            if (at == focus) continue;  // it gave the focus up above
            const SInt32 mode = backwards ? kVYCustomFocusLast : kVYCustomFocusFirst;
            // A custom control may refuse the focus, for instance because it has no field to take
            // it. The search then goes on to the next item, and nothing has been changed yet for
            // the control being left.
            if (VYCustomControlFocus(r, at, mode) == kVYCustomFocusNone) continue;
            if (focusCustom) VYCustomControlFocus(r, focus, kVYCustomFocusNone);
            SelectDialogItemText(dialog, at, 0, 32767);
            if (focus > r->baseItemCount && !focusCustom) return focus;  // the field left is processed
            // Reached when no plain parameter field was left, so no hit is reported and
            // HitProcessing won't run. lastFocusItem is set here instead, or the next event would
            // look like a fresh change of focus.
            r->lastFocusItem = at;
            return 0;
        }
        if (at == focus) continue;  // a plain field that already had the focus
        SelectDialogItemText(dialog, at, 0, 32767);
        if (focusCustom) {
            VYCustomControlFocus(r, focus, kVYCustomFocusNone);
            r->lastFocusItem = at;
            return 0;
        }
        // The field being left is reported so that its text is processed. With 4 application
        // items, a Tab from item 6 to item 7 selects 7 and returns 6, and HitProcessing then
        // records 7 as the focus. When the focus came from an application field or from nowhere,
        // the new field is reported.
        return focus > r->baseItemCount ? focus : at;
    }
    // No other field took the focus. In a dialog without application items this is 0, which the
    // caller treats as no hit.
    return r->baseItemCount;
}

// Whether the number filter lets a key into a field of the parameter kind.
bool NumberFilterPasses(OSType kind, const EventRecord* event, DialogRef dialog, SInt16 item) {
    // A key event's message has the character in its lowest byte and the virtual key code in the
    // next one.
    const auto ch = static_cast<uint8_t>(event->message & 0xFF);
    const auto key = static_cast<uint8_t>((event->message >> 8) & 0xFF);
    static constexpr uint8_t kPassChars[] = {3, 8, 9, 13, 27, 127};
    static constexpr uint8_t kPassKeys[] = {99, 115, 116, 118, 119, 120, 121, 122, 123, 124, 125, 126};
    // Characters and key codes in the two tables pass before the kind is looked at, so they work
    // in every field.
    if (std::find(std::begin(kPassChars), std::end(kPassChars), ch) != std::end(kPassChars)) return true;
    if (std::find(std::begin(kPassKeys), std::end(kPassKeys), key) != std::end(kPassKeys)) return true;
    const bool real = kind == kVYParamKindDouble || kind == kVYParamKindFixed || kind == kVYParamKindControl;
    // Fields that show no number, and those for which ParamKind found no parameter and gave 0,
    // accept every key.
    if (!real && kind != kVYParamKindLong) return true;
    uint8_t copy[258] = {};
    Str255 field{};
    VYGetDialogItemText(dialog, item, field);
    std::memcpy(copy, field + 1, field[0]);
    // The typed character is placed behind the field's text and classified there, because in a
    // multi-byte script the bytes before it decide what it is. The copy has room for 255 bytes of
    // text, this character and a closing zero.
    copy[field[0]] = ch;
    const SInt16 script = -1;
    const SInt16 byteType = CharacterByteType(copy, field[0], script);
    // The first or middle byte of a multi-byte character can't be judged until the rest has
    // arrived, so it is let through.
    if (byteType == kVYFirstByte || byteType == kVYMiddleByte) return true;
    const SInt16 type = CharacterType(copy, field[0], script);
    const bool digit = (type & kVYCharTypeMask) == kVYCharPunctuation && (type & kVYCharClassMask) == kVYPunctNumber;
    // Whole-number fields take number characters and the minus sign. The filter looks at single
    // characters, not at the finished text, so "1-2" can still be typed and has to be dealt with
    // when the field is read.
    if (kind == kVYParamKindLong) return digit || ch == '-';
    return digit || ((type & kVYCharTypeMask) == kVYCharPunctuation && (type & kVYCharClassMask) == kVYPunctNormal);
}

}  // namespace

// A control action procedure gets no context pointer, so the record comes from tActive. It is set
// while an entry point runs on this thread; outside of one the procedure does nothing. The control
// must also belong to one of the dialog's parameter items.
void VYParamSliderAction(VYControlHandle control, SInt16) {
    Rec* r = tActive;
    if (!r || !r->dialog || !control) return;
    bool mine = false;
    for (SInt16 i = static_cast<SInt16>(r->baseItemCount + 1); i <= r->lastItem && !mine; ++i) {
        VYControlHandle c = nullptr;
        mine = GetDialogItemAsControl(r->dialog, i, &c) == kErrNone && c == control;
    }
    if (!mine) return;
    // The host tracks the thumb over the control's own range; an extended slider's value follows it.
    if (VYSliderExtendedRecord* x = VYGetSliderExtendedRecord(control); x && x->extendedMode) {
        const SInt32 lo = GetControlMinimum(control), hi = GetControlMaximum(control);
        // An empty control range would divide by zero below, so the value is left as it is.
        if (hi > lo) {
            const int64_t span = int64_t(x->maximum) - x->minimum;
            // Scales the thumb's position to the extended range, adding half the control's range
            // to round to the nearest value. For an extended range of -50 to 50, a control range
            // of 0 to 200 and a position of 51: (100 * 51 + 100) / 200 is 26, so the value is -24.
            // The products are 64-bit because the span of two 32-bit limits may not fit in 32
            // bits.
            const int64_t v = x->minimum + (span * (GetControlValue(control) - lo) + (hi - lo) / 2) / (hi - lo);
            SetExtendedControlValue(control, static_cast<SInt32>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
        }
        // A knob's number field shows the value as it turns.
        if (x->fieldItem > 0) {
            if (x->fractional) vySetItemFixed(r->dialog, x->fieldItem, x->extendedValue, x->decimals);
            else vySetItemNumber(r->dialog, x->fieldItem, x->extendedValue);
        }
    }
    // Called last, after the extended value is set, so that the live action sees the new value.
    // Sliders without an extended record come straight here.
    SliderLiveCallback(control, r);
}

VYStatus ProcessDialogHit(DialogRef dialog, Rec* r) {
    // The item argument is 0 here; the hit item is in the record's lastHitItem. A result of
    // exactly kErrNone counts as an edit, which drops the cached preview and calls the edit
    // callout. Positive results skip both and still reach the caller as kErrNone.
    VYStatus err = DealWithAnItem(dialog, r, 0, nullptr, false, false, true);
    if (err == kErrNone) {
        if (r->previewItem > 0) r->previewChanged = 1;  // the cached preview is dropped
        CallEditCallout(r);
    }
    if (err == kErrParam) err = kVYParamDialogNotMine;
    if (err > 0) err = kErrNone;
    return err;
}

// Carries out a choice from the edit menu on the focused field and returns 1 when it was handled.
// itemHit receives the field to be processed afterwards, or 0 when a custom control took the
// command. Passing 0 for ticks means no menu title is highlighted.
int MovableModalMenus(DialogRef dialog, Rec* r, SInt16* itemHit, SInt32 menuResult, UInt32 ticks) {
    if (ticks != 0) {
        // The highlighted menu title stays up for at least 2 ticks.
        const UInt32 passed = TickCount() - ticks;
        if (passed < kVYMenuHighlightTicks) Delay(kVYMenuHighlightTicks - passed, nullptr);
        HiliteMenu(0);
    }
    // The menu's ID is in the high word of the result and the command in the low word: 0x00810003
    // is command 3 of menu 129. The test for 0 matters because a result of 0, nothing chosen,
    // would otherwise match a dialog that has no edit menu.
    if (!r || (static_cast<UInt32>(menuResult) >> 16) != (static_cast<UInt32>(r->editMenuID) & 0xFFFF) ||
        r->editMenuID == 0)
        return 0;
    const SInt16 focus = GetDialogKeyboardFocusItem(dialog);
    if (focus > 0 && itemHit && EnabledEditText(r, focus)) *itemHit = focus;
    const SInt16 command = static_cast<SInt16>(menuResult & 0xFFFF);
    VYCustomEditCommandBlock offered{nullptr, command};
    // Custom controls get the command before the dialog's own field. If one takes it, the hit is
    // cleared so that the caller does not process the focused item as well.
    if (ForAllCustomControlsDo(r, DoEditCommand, &offered) > 0) {
        if (itemHit) *itemHit = 0;
        return 1;
    }
    if (focus <= 0) return 0;
    // The field is redrawn as its text changes, so it is given black on white for that time. The
    // port's own colors are put back after the switch, also for a command it doesn't know.
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    RGBForeColor(&black);
    RGBBackColor(&white);
    int handled = 1;
    switch (command) {
        case kVYEditMenuCut:
            CopySelection(dialog, focus);
            ReplaceSelection(dialog, focus, "");
            break;
        case kVYEditMenuCopy: CopySelection(dialog, focus); break;
        case kVYEditMenuPaste: ReplaceSelection(dialog, focus, ScrapText()); break;
        case kVYEditMenuClear: ReplaceSelection(dialog, focus, ""); break;
        default: handled = 0; break;
    }
    RGBForeColor(&fore);
    RGBBackColor(&back);
    return handled;
}

// Handles clicks that must reach DealWithAnItem with their event before DialogSelect sees them:
// those on image parameters, and command-clicks on plain sliders. It returns 1 when it took the
// click. It expects the dialog's port to be current.
int PreProcessDialogHit(DialogRef dialog, Rec* r, EventRecord* event) {
    r->commandClick = event->what == kMouseDown && (event->modifiers & kVYModCommand);
    Point local = event->where;
    GlobalToLocal(&local);
    const SInt16 item = ItemAt(dialog, local);
    // Parameter items run from baseItemCount + 1 to lastItem. A click on no item gives 0 and is
    // turned away here too.
    if (item <= r->baseItemCount || item > r->lastItem) return 0;
    VYParamBehaviour b{};
    VYAtomID id = 0;
    const OSType kind = ParamKind(r, item, &b, &id);
    // A command-click counts for a real slider item alone. Custom controls are excluded, and so
    // are parameters that have a knob atom under their ID.
    const bool slider = r->commandClick && kind == kVYParamKindControl && !(b.flags & kVYParamBehaviourCustom) &&
                        !VYFindChildByID(r->description, 0, kVYParamDialogKnobAtom, id, nullptr) &&
                        KindOf(dialog, item) == kDialogItemSlider;
    if (kind != kVYParamKindImage && !slider) return 0;
    // Positive results count as an edit here, unlike in ProcessDialogHit, where they skip the
    // callout.
    if (DealWithAnItem(dialog, r, item, event, true, false, true) >= 0) {
        if (r->previewItem > 0) r->previewChanged = 1;
        CallEditCallout(r);
    }
    // The click is used up even if DealWithAnItem failed. As a null event it can't be handled a
    // second time by whoever gets it next.
    event->what = kNullEvent;
    return 1;
}

// The steps are ordered by who may claim the event: custom controls, then cursor and keys, then a
// field that has lost the focus, the default and cancel keys, clicks, updates and at last
// DialogSelect. A step that claims the event returns at once. kVYParamDialogNotMine leaves the
// event to the application, in some cases after it was turned into a null event.
VYStatus GenericEffectIsStandardParameterDialogEvent(const VYParamDialogBase& base, EventRecord* event, Rec* r) {
    if (!r || !r->dialog || !event) return kVYParamDialogNotMine;
    Saved saved(base, r);
    DialogRef dialog = r->dialog;
    VYIdlePreview(r);  // the preview's next frame when its time has come
    Point local = event->where;
    GlobalToLocal(&local);
    // A click beside an embedded dialog's parameters is the application's.
    if (event->what == kMouseDown && !r->ownWindow && !PtInRect(local, &r->area)) return kVYParamDialogNotMine;

    SInt16 hit = 0;
    // The custom controls see the event first.
    if (VYCountChildrenOfType(r->description, 0, kVYParamDialogCustomAtom) > 0) {
        VYCustomEventBlock block{nullptr, event, 0, 0, 0, 0};
        if (const SInt16 taker = ForAllCustomControlsDo(r, GiveEventToCustomControl, &block); taker > 0) {
            if (block.valueChanged) {
                r->lastHitItem = taker;
                if (r->previewItem > 0) r->previewChanged = 1;
            }
            if (block.takeFocus) {
                // The old focus is read before lastFocusItem is overwritten. A custom control that
                // is left is told so, while a plain parameter field is processed like a hit so
                // that its text isn't lost.
                const SInt16 left = r->lastFocusItem;
                SelectDialogItemText(dialog, taker, 0, 32767);
                r->lastFocusItem = taker;
                if (left > 0 && left != taker) {
                    if (VYCustomControlOf(r, left)) VYCustomControlFocus(r, left, kVYCustomFocusNone);
                    else if (left > r->baseItemCount) return HitProcessing(base, r, dialog, left);
                }
            }
            return kErrNone;
        }
    }
    if (event->what == kNullEvent) {
        // The cursor follows the mouse: the text cursor over an enabled field, else the arrow.
        if (local.h != r->lastMouse.h || local.v != r->lastMouse.v) {
            // The cursor is touched only after the mouse has moved, and only inside the parameter
            // area, so the application's own cursor elsewhere stays as it is.
            r->lastMouse = local;
            if (PtInRect(local, &r->area)) {
                const SInt16 under = ItemAt(dialog, local);
                if (under > 0 && EnabledEditText(r, under)) {
                    if (CursHandle c = GetCursor(kTextCursorID)) SetCursor(*c);
                    else SetThemeCursor(kThemeTextCursor);
                } else {
                    InitCursor();
                }
            }
        }
    } else if (event->what == kKeyDown || event->what == kAutoKey) {
        const auto ch = static_cast<uint8_t>(event->message & 0xFF);
        const SInt16 focus = GetDialogKeyboardFocusItem(dialog);
        if (event->modifiers & kVYModCommand) {
            // A command key that is no edit command falls through, so that command-period can
            // still reach the standard filter below.
            if (MovableModalMenus(dialog, r, &hit, MenuKey(ch), TickCount()))
                return hit > 0 ? HitProcessing(base, r, dialog, hit) : kErrNone;
        } else if (ch == kTab) {
            hit = TabNavigation(r, (event->modifiers & kVYModShift) != 0);
            if (hit > 0) return HitProcessing(base, r, dialog, hit);
            return kErrNone;
        } else if (focus > 0 && EnabledEditText(r, focus)) {
            if (!NumberFilterPasses(ParamKind(r, focus), event, dialog, focus)) {
                // A refused key ends here with a beep. An accepted one goes on down to
                // DialogSelect, which puts it into the field.
                SysBeep(1);
                return kErrNone;
            }
        }
    }
    // The field that lost the focus is processed.
    const SInt16 focus = GetDialogKeyboardFocusItem(dialog);
    if (focus != r->lastFocusItem && r->lastFocusItem > 0 && VYCustomControlOf(r, r->lastFocusItem)) {
        // A custom control that lost the focus gives it up.
        VYCustomControlFocus(r, r->lastFocusItem, kVYCustomFocusNone);
        // Brought up to date at once, so the general test that follows doesn't process the custom
        // control like a plain field.
        r->lastFocusItem = focus;
    }
    if (focus != r->lastFocusItem) {
        // A click handled by DialogSelect can move the focus without a hit on the old field. If
        // lastFocusItem is 6 and the focus is now 7, item 6 is processed here and HitProcessing
        // then records 7.
        hit = r->lastFocusItem;
        if (event->what == kUpdateEvent) {
            DialogRef d = nullptr;
            SInt16 ignored = 0;
            // The function may return on the next line, before the normal drawing, so an update
            // event is carried out first.
            DialogSelect(event, &d, &ignored);
        }
        if (hit > 0) return HitProcessing(base, r, dialog, hit);
        r->lastFocusItem = focus;
    }
    // Return and enter as the default button, escape and command-period as the cancel button.
    if (SInt16 item = 0; VYStdDialogFilterProc(dialog, event, &item, kVYStdFilterKeys) && item > 0)
        return HitProcessing(base, r, dialog, item);
    if (event->what == kMouseDown) {
        WindowRef window = nullptr;
        const SInt16 part = FindWindow(event->where, &window);
        if (part == kInMenuBar) {
            // The chosen field is not processed after a menu command picked with the mouse, as it
            // is after a command key: hit is filled in but not used.
            MovableModalMenus(dialog, r, &hit, MenuSelect(event->where), TickCount());
            return kErrNone;
        }
        if (window != GetDialogWindow(dialog)) {
            // A click in any other window is refused with a beep and turned into a null event, so
            // it won't bring that window forward.
            SysBeep(1);
            event->what = kNullEvent;
            return kVYParamDialogNotMine;
        }
        if (part == kInDrag) {
            // Dragged within the desk.
            Rect desk{};
            if (RgnHandle gray = GetGrayRgn()) {
                GetRegionBounds(gray, &desk);
                DisposeRgn(gray);
            }
            DragWindow(window, event->where, &desk);
            // The drag has been completed by DragWindow, so the application must not see the click
            // again.
            event->what = kNullEvent;
            return kVYParamDialogNotMine;
        }
        // The preset panel (the first sub-panel of a dialog with presets) takes every click in the area.
        if (r->presetPanel && r->currentSubPanel == 0 && ClickPresetPanel(event, r)) return kErrNone;
        if (PreProcessDialogHit(dialog, r, event)) return kVYParamDialogNotMine;
    }
    if (event->what == kUpdateEvent && r->presetPanel && r->currentSubPanel == 0 &&
        reinterpret_cast<DialogRef>(event->message) == dialog) {
        // The dialog drawn, then the preset panel over its parameter area.
        DialogRef drawn = nullptr;
        SInt16 ignored = 0;
        DialogSelect(event, &drawn, &ignored);
        DrawPresetPanel(r);
        return kVYParamDialogNotMine;
    }
    DialogRef hitDialog = nullptr;
    SInt16 item = 0;
    // DialogSelect returns true when an enabled item was hit. HitProcessing then checks that the
    // hit was in this dialog.
    if (IsDialogEvent(event) && DialogSelect(event, &hitDialog, &item))
        return HitProcessing(base, r, hitDialog, item);
    return kVYParamDialogNotMine;
}

// ---- The action call ----

namespace {

VYStatus WithDescription(const VYParamDialogBase& base, VYAtomContainer* description) {
    *description = nullptr;
    // On success the caller owns the container and has to dispose of it, as the action call does
    // after its walk.
    return ImageCodecGetParameterList(base.target, description);
}

// The description's parameters in walk order, for action 18: value atom type and ID, whether several atoms
// may share the type, and the default.
struct Described {
    VYAtomID id;
    bool many;
    // An atom of the description container, not of the values, so it is valid just as long as that
    // container.
    VYAtom defaultAtom;
};
VYStatus CollectParameter(DialogRef, VYAtomContainer, VYAtomContainer d, VYAtom parent, VYAtom, VYAtomID itemID,
                          void* context) {
    auto* byType = static_cast<std::unordered_map<OSType, std::vector<Described>>*>(context);
    VYParamItem item{};
    VYParamItemType type{};
    // A parameter that can't be read is skipped, and kErrNone lets the walk go on to the others.
    if (VYFindParamItem(d, parent, itemID, &item) != kErrNone || VYReadParamItemType(d, item, &type) != kErrNone)
        return kErrNone;
    (*byType)[type.valueType].push_back({type.valueID, (type.flags & kVYParamTypeManyValueAtoms) != 0, item.defaultAtom});
    return kErrNone;
}

// Action 18: every top-level atom equal to its parameter's default, or of no parameter (or of one without a
// default), removed. Whether an atom stays depends on that atom alone, so the scan that starts again from
// the first atom after each removal keeps the same atoms as one that goes on from the removed atom's
// place: the scan goes on from there.
VYStatus Compact(VYAtomContainer d, VYAtomContainer values) {
    std::unordered_map<OSType, std::vector<Described>> byType;
    WalkInfoAtoms(nullptr, values, d, 0, CollectParameter, &byType);
    VYAtom previous = 0;
    for (;;) {
        VYAtom atom = 0;
        if (VYNextChildAnyType(values, 0, previous, &atom) != kErrNone || atom == 0) return kErrNone;
        VYAtomType type = 0;
        VYAtomID id = 0;
        VYGetAtomTypeAndID(values, atom, &type, &id);
        // Atoms of these types describe the effect itself and have no default to compare with, so
        // they stay without a lookup.
        bool keep = type == FourCC("src ") || type == kVYParamSourcesAtom || type == FourCC("subs") ||
                    type == kVYParamWhatAtom;
        if (!keep) {
            const auto at = byType.find(type);
            const Described* found = nullptr;
            if (at != byType.end())
                for (const Described& p : at->second)
                    if (p.id == id || p.many) {
                        found = &p;
                        break;
                    }
            if (found && found->defaultAtom) {
                // A negative result is an error, 0 means different and a positive one equal. An
                // error stops the scan, and atoms already removed stay removed.
                const int equal = EqualAtoms(values, atom, d, found->defaultAtom);
                if (equal < 0) return equal;
                keep = equal == 0;
            }
        }
        if (keep) {
            // previous moves on only past atoms that stay. With A kept and B removed it still
            // names A, whose next sibling is now C, so no removed atom is used as a starting
            // point.
            previous = atom;
            continue;
        }
        if (const VYStatus err = VYRemoveAtom(values, atom)) return err;
    }
}

bool FrameEmpty(Handle picture) {
    // A QuickDraw picture starts with a size word and a frame of four words, 10 bytes in all.
    // Anything shorter has no frame to read and counts as empty.
    if (!picture || GetHandleSize(picture) < 10) return true;
    const auto* p = reinterpret_cast<const uint8_t*>(*picture);
    // The words are big-endian and are put together byte by byte, so the result doesn't depend on
    // the host's byte order: 0x01 0x40 is 320. The frame holds top, left, bottom and right at
    // offsets 2, 4, 6 and 8.
    const auto word = [&](int at) { return static_cast<SInt16>(p[at] << 8 | p[at + 1]); };
    return word(6) <= word(2) || word(8) <= word(4);
}

}  // namespace

// Two switches share the work. The first handles actions that need no dialog and returns before
// any state is saved. The second runs under Saved and needs a record; without one, an action it
// would handle is a no-op that returns kErrNone, except a reload, which fails with kErrParam.
VYStatus GenericEffectStandardParameterDialogDoAction(const VYParamDialogBase& base, Rec* r, SInt32 action,
                                                      void* parameter) {
    // Actions on the base instance or on their parameter, with or without a dialog.
    switch (action) {
        case kVYParamActionOverrideDescription:
            if (base.parameterOverride) *base.parameterOverride = static_cast<Handle>(parameter);
            return kErrNone;
        case kVYParamActionTweensToEnd:
        case kVYParamActionTweensToStart:
        case kVYParamActionCompact: {
            auto values = static_cast<VYAtomContainer>(parameter);
            if (!values) return kErrParam;
            VYAtomContainer d = nullptr;
            if (const VYStatus err = WithDescription(base, &d)) return err;
            // The walk's callback gets the action code through its context pointer, which tells it
            // which end of the tween to take.
            SInt32 code = action;
            const VYStatus err = action == kVYParamActionCompact
                                     ? Compact(d, values)
                                     : WalkInfoAtoms(nullptr, values, d, 0, MakeFirstOrLast, &code);
            // Reached on success and failure alike, so the description is not leaked.
            VYDisposeAtomContainer(d);
            return err;
        }
        case kVYParamActionWriteXML:
        case kVYParamActionWriteCommentedXML:
        case kVYParamActionWriteText: {
            // The text handle replaces the container in the caller's parameter.
            auto* slot = static_cast<Handle*>(parameter);
            if (!slot) return kErrParam;
            Handle text =
                EffectIntoXML(*slot, action == kVYParamActionWriteCommentedXML, action == kVYParamActionWriteText);
            // The caller's parameter is changed only after the text exists. On failure it still
            // holds the container, and any failure is reported as a lack of memory.
            if (!text) return kErrMemFull;
            *slot = text;
            return kErrNone;
        }
        case kVYParamActionReadXML: {
            // The new effect description replaces the text handle.
            auto* slot = static_cast<Handle*>(parameter);
            if (!slot) return kErrParam;
            VYAtomContainer values = nullptr;
            if (const VYStatus err = EffectXMLIntoAtoms(*slot, &values)) return err;
            *slot = values;
            return kErrNone;
        }
        case kVYParamActionSetProperties: {
            const auto* p = static_cast<const VYParamPropertyRecord*>(parameter);
            if (!p) return kErrParam;
            // The base instance may have no place for these, hence the null tests. An existing
            // record holds its own copy, which is set as well.
            if (base.propertyComponent) *base.propertyComponent = p->component;
            if (base.propertyClass) *base.propertyClass = p->propertyClass;
            if (r) {
                r->propertyComponent = p->component;
                r->propertyClass = p->propertyClass;
            }
            return kErrNone;
        }
        case kVYParamActionReload:
            if (!r) return kErrParam;
            break;
        default:
            if (!r) return kErrNone;
            break;
    }
    Saved saved(base, r);
    DialogRef dialog = r->dialog;
    r->effect = base.target;
    switch (action) {
        case kVYParamActionReload: return ReloadUI(dialog, r);
        // Confirming writes to the container the record already holds, while
        // kVYParamActionWriteValues writes to one given by the caller and first fills in the items
        // missing from it.
        case kVYParamActionConfirm: return GetDialogValues(dialog, r, r->values);
        case kVYParamActionSetApplicationMenu:
            r->applicationMenuID = parameter ? GetMenuID(static_cast<VYMenuHandle>(parameter)) : 0;
            return kErrNone;
        case kVYParamActionSetEditMenu:
            // A null menu is stored as 0, which MovableModalMenus takes as having no edit menu,
            // and the custom controls are given a null handle.
            r->editMenuID = parameter ? GetMenuID(static_cast<VYMenuHandle>(parameter)) : 0;
            ForAllCustomControlsDo(r, SetEditMenu, r->editMenuID ? GetMenuHandle(static_cast<SInt16>(r->editMenuID)) : nullptr);
            return kErrNone;
        case kVYParamActionWriteValues: {
            auto values = static_cast<VYAtomContainer>(parameter);
            if (!values) return kErrParam;
            DefaultMissingItems(dialog, r->description, values);
            return GetDialogValues(dialog, r, values);
        }
        case kVYParamActionSetPreviewItem:
            // The item number travels in the pointer value itself; the parameter is not an address
            // here.
            return SetDialogPreview(dialog, r, static_cast<SInt32>(reinterpret_cast<intptr_t>(parameter)));
        case kVYParamActionDrawPreview:
            return GetDialogPreview(dialog, r, static_cast<const VYParamPreviewRequest*>(parameter));
        case kVYParamActionSetPreviewPicture: {
            const auto* p = static_cast<const VYParamPreviewPictureRecord*>(parameter);
            // A source number below 1 has no slot.
            if (!p || p->source < 1 || FrameEmpty(p->picture)) return kErrNone;
            // There are ten slots and the source numbers start at 1, so 1 goes to slot 0, 10 to
            // slot 9, and 11 shares slot 0 again. The handle is stored without copying the
            // picture, so the caller must keep it alive while the dialog uses it.
            r->previewPictures[(p->source - 1) % 10] = p->picture;
            SetDialogPreview(dialog, r, -1);
            r->previewChanged = 1;
            ForAllCustomControlsDo(r, SetPreviewPicture, const_cast<VYParamPreviewPictureRecord*>(p));
            return kErrNone;
        }
        case kVYParamActionSetColorPickerProc: r->colorPickerProc = parameter; return kErrNone;
        case kVYParamActionSetTitle:
            if (parameter) SetWTitle(GetDialogWindow(dialog), static_cast<ConstStringPtr>(parameter));
            return kErrNone;
        case kVYParamActionGetSubPanelMenu:
            if (parameter) *static_cast<VYMenuHandle*>(parameter) = r->subPanels ? r->subPanelMenu : nullptr;
            return kErrNone;
        case kVYParamActionSelectSubPanel: {
            const SInt32 n = static_cast<SInt32>(reinterpret_cast<intptr_t>(parameter));
            // Callers count sub-panels from 1, the record from 0: a parameter of 3 selects index
            // 2. kVYParamActionGetSubPanel adds the 1 back and reports 1 for a dialog without
            // sub-panels.
            SelectSubGroup(dialog, r, n - 1);
            for (SInt16 item = static_cast<SInt16>(r->baseItemCount + 1); item <= r->lastItem; ++item)
                DealWithAnItem(dialog, r, item, nullptr, true, false, true);
            return kErrNone;
        }
        case kVYParamActionNothing: return kErrNone;
        case kVYParamActionSetEditCallout: {
            const auto* c = static_cast<const VYParamEditCalloutRecord*>(parameter);
            r->editCallout = c ? reinterpret_cast<void*>(c->proc) : nullptr;
            r->editCalloutRef = c ? c->refCon : nullptr;
            // This block lives on the stack, so a custom control has to copy what it needs during
            // the call and must not keep the pointer.
            VYParamEditCalloutRecord stored{reinterpret_cast<VYParamEditCalloutProc>(r->editCallout), r->editCalloutRef};
            ForAllCustomControlsDo(r, SetEditCallout, r->editCallout ? &stored : nullptr);
            return kErrNone;
        }
        case kVYParamActionSetSampleTime:
            // A null parameter resets the time to zeros. Otherwise the caller's data must be at
            // least as large as the record's sampleTime field.
            std::memset(r->sampleTime, 0, sizeof r->sampleTime);
            if (parameter) std::memcpy(r->sampleTime, parameter, sizeof r->sampleTime);
            ForAllCustomControlsDo(r, SetSampleTime, r->sampleTime);
            return kErrNone;
        case kVYParamActionGetSubPanel:
            if (parameter) *static_cast<SInt32*>(parameter) = r->subPanels ? r->currentSubPanel + 1 : 1;
            return kErrNone;
        case kVYParamActionEditCommand: {
            // The command offered to the custom controls; the application performs it when none took it.
            VYCustomEditCommandBlock offered{nullptr,
                                             static_cast<SInt16>(reinterpret_cast<intptr_t>(parameter))};
            return ForAllCustomControlsDo(r, DoEditCommand, &offered) > 0 ? kErrNone : kVYParamDialogNotImplemented;
        }
        case kVYCustomActionNew:
        case kVYCustomActionDispose:
        case kVYCustomActionPosition:
        case kVYCustomActionShowHide:
        case kVYCustomActionEvent:
        case kVYCustomActionFocus:
        case kVYCustomActionEditMenu:
        case kVYCustomActionPreviewPicture:
        case kVYCustomActionEditCallout:
        case kVYCustomActionEnableValue:
        case kVYCustomActionSampleTime:
        case kVYCustomActionGetValue:
        // Action codes meant for custom controls that arrive at this dialog go to the shared base
        // handling, with the dialog's state already set up by Saved.
        case kVYCustomActionEditCommand: return VYBaseCustomControlAction(r, action, parameter);
        default:
            // 0, 11, 13-15 and 36: not implemented here; and codes outside the table.
            return kVYParamDialogNotImplemented;
    }
}
