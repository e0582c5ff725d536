/*
 * Keeps dialogs, their items and controls, and menus as plain records, and answers the classic
 * dialog, control and menu calls from them. A dialog is built from resource bytes, gets its items
 * bound to their controls, and is attached as a window; from then on items are addressed by
 * 1-based number and controls by pointers into the items. ModalDialog turns a filter, a responder
 * or a script into one item hit. The last error, front dialog, responder and pending menu choice
 * belong to the calling thread, while the menu bar list is shared by the process under a lock.
 */
#include "host/dialogs/dialogs.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/controls_internal.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/window_internal.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/graphics/pictures.h"
#include "host/memory/memory.h"
#include "host/text/fonts.h"
#include "host/text/port_text.h"

// Everything about a menu item except its text. A default state is an enabled, unmarked item with
// command ID 0 and no command key.
struct VYMenuItemState {
    bool enabled = true;
    bool separator = false;
    UInt16 mark = 0;
    UInt32 commandID = 0;
    UInt8 style = 0;
    UInt16 commandKey = 0;  // the command-key character ('/' in the item text), 0 for none
    RefConType refCon = 0;
    SInt16 subMenuID = 0;  // the hierarchical menu attached to the item, 0 for none
    // Properties by creator and tag, kept as bytes.
    std::vector<std::pair<std::pair<OSType, OSType>, std::vector<uint8_t>>> properties;
};

// The texts and states are parallel vectors, so index k in one describes index k in the other.
// GetMenu, InsertOneItem and DeleteMenuItem change their lengths, and each does so to both; new
// code that adds or removes items must do the same, since lookups check the length of one vector
// and then index the other.
struct VYMenuRecord {
    SInt16 id = 0;
    std::vector<std::string> items;
    std::vector<VYMenuItemState> states;  // one per item, in step with items
    bool enabled = true;
    bool inList = false;
};

namespace {

// The status that DialogError reports, one for each thread. Successful calls that go through Fail
// overwrite it with kErrNone, so it must be read right after the call it concerns.
thread_local VYStatus tError = kErrNone;
thread_local DialogResponderProcPtr tResponder = nullptr;
thread_local RefConType tResponderRefCon = 0;
thread_local DialogRef tFront = nullptr;  // the dialog shown last on this thread

// Guards the vector of menus in the bar. Functions that change a menu through its handle, such as
// AppendMenu or SetItemMark, do not take it.
std::mutex gMenuLock;
std::vector<VYMenuHandle>& MenuList() {
    static std::vector<VYMenuHandle> list;
    return list;
}

// Records a status for DialogError and hands it back, so a caller can write it in its return
// statement. It is used with kErrNone too, which clears an earlier error.
VYStatus Fail(VYStatus err) {
    tError = err;
    return err;
}

// Reads a length-prefixed string at `at` of `size` bytes; false when it does not fit.
bool ReadText(const uint8_t* p, size_t size, size_t* at, std::string* text) {
    // The first test makes sure the length byte itself exists, which also keeps the subtraction
    // below from wrapping. With size 5 and *at 2, the length byte is at 2 and a length of at most
    // 2 fits. On failure neither *at nor *text is changed.
    if (*at >= size) return false;
    const size_t n = p[*at];
    if (n > size - *at - 1) return false;
    text->assign(reinterpret_cast<const char*>(p + *at + 1), n);
    *at += 1 + n;
    return true;
}

// The items of a stored item list; false when the bytes do not hold them.
bool ParseItems(const uint8_t* p, size_t size, std::vector<std::unique_ptr<DialogItem>>* out) {
    // The layout is a big-endian 16-bit count, then for each item a kind byte, four 16-bit box
    // edges (top, left, bottom, right), four 16-bit control numbers (value, minimum, maximum, menu
    // ID) and a length-prefixed text.
    if (size < 2) return false;
    const size_t count = LoadBE16(p);
    constexpr size_t kFixed = 1 + 8 + 8;
    // An item takes at least 18 bytes, 17 fixed and one for the length of an empty text, so a
    // count the bytes could not hold is refused before anything is allocated. For example, 20
    // bytes can hold one item: (20 - 2) / 18 = 1.
    if (count > (size - 2) / (kFixed + 1)) return false;
    size_t at = 2;
    for (size_t i = 0; i < count; ++i) {
        // The subtraction cannot wrap, because ReadText leaves at no greater than size.
        if (size - at < kFixed) return false;
        auto item = std::make_unique<DialogItem>();
        item->kind = p[at];
        item->box =
            Rect{static_cast<int16_t>(LoadBE16(p + at + 1)), static_cast<int16_t>(LoadBE16(p + at + 3)),
                 static_cast<int16_t>(LoadBE16(p + at + 5)), static_cast<int16_t>(LoadBE16(p + at + 7))};
        VYControlRecord& c = item->control;
        c.kind = item->kind;
        c.value = static_cast<SInt16>(LoadBE16(p + at + 9));
        c.minimum = static_cast<SInt16>(LoadBE16(p + at + 11));
        c.maximum = static_cast<SInt16>(LoadBE16(p + at + 13));
        c.menuID = static_cast<SInt16>(LoadBE16(p + at + 15));
        // std::clamp needs an ordered range, so a reversed one fails the whole list, while a value
        // outside a good range is just pulled into it.
        if (c.maximum < c.minimum) return false;
        c.value = std::clamp(c.value, c.minimum, c.maximum);
        at += kFixed;
        if (!ReadText(p, size, &at, &item->text)) return false;
        out->push_back(std::move(item));
    }
    return true;
}

void BindControls(DialogRef dialog);

// Adds the items of a stored list to the end of the dialog, all or none. relativeTo is the number
// of an existing item whose top left corner becomes the origin of the new boxes, 0 for no offset.
// It returns the status without recording it; the callers pass it to Fail.
VYStatus AppendItems(DialogRef dialog, Handle itemList, SInt16 relativeTo = 0) {
    if (!dialog || !itemList || !*itemList) return kErrParam;
    if (relativeTo < 0 || static_cast<size_t>(relativeTo) > dialog->items.size()) return kErrParam;
    // Parsing goes into a local list, so a list that fails halfway leaves the dialog's items as
    // they were.
    std::vector<std::unique_ptr<DialogItem>> items;
    if (!ParseItems(reinterpret_cast<const uint8_t*>(*itemList), static_cast<size_t>(GetHandleSize(itemList)),
                    &items))
        return kErrParam;
    // Item numbers are SInt16, so the total must stay within 0x7FFF for CountDITL and the 1-based
    // numbers to hold.
    if (dialog->items.size() + items.size() > 0x7FFF) return kErrParam;
    if (relativeTo > 0) {
        // With an anchor at left 10, top 20, a new item at left 5, top 5 ends up at left 15, top
        // 25. The anchor's box is read before the new items are added.
        const Rect anchor = dialog->items[static_cast<size_t>(relativeTo) - 1]->box;
        for (auto& item : items)
            OffsetRect(&item->box, anchor.left, anchor.top);
    }
    for (auto& item : items)
        dialog->items.push_back(std::move(item));
    BindControls(dialog);
    return kErrNone;
}

// Turns a 1-based item number into its item, or null for a null dialog, zero, a negative number or
// one past the end. Most item calls rest their argument check on this.
DialogItem* ItemOf(DialogRef dialog, SInt16 item) {
    if (!dialog || item < 1 || static_cast<size_t>(item) > dialog->items.size()) return nullptr;
    return dialog->items[static_cast<size_t>(item) - 1].get();
}

// A kind byte carries the disabled flag beside the kind proper. The flag must be taken off before
// comparing, or a disabled button would not be seen as a button.
uint8_t BaseKind(uint8_t kind) {
    return static_cast<uint8_t>(kind & ~kDialogItemDisabled);
}

bool IsControl(uint8_t kind) {
    kind = BaseKind(kind);
    return kind == kDialogItemButton || kind == kDialogItemCheckBox || kind == kDialogItemRadioButton ||
           kind == kDialogItemPopUp || kind == kDialogItemSlider || kind == kDialogItemKnob ||
           kind == kDialogItemImageWell || kind == kDialogItemBevelButton ||
           kind == kDialogItemEditText || kind == kDialogItemLittleArrows;
}

// Binds each item's control to its item and dialog (after items are added).
void BindControls(DialogRef dialog) {
    // The loop covers all items, not just the new ones, and also resets each control's bounds to
    // its item's box. Items are held by unique_ptr, so growing or reordering the vector moves the
    // pointers but not the items, and the back pointers and any control handles already given out
    // stay valid.
    for (auto& item : dialog->items) {
        item->control.item = item.get();
        item->control.dialog = dialog;
        item->control.kind = BaseKind(item->kind);
        item->control.bounds = item->box;
    }
}

}  // namespace

void VYSetDialogError(VYStatus err) {
    tError = err;
}

VYStatus DialogError() {
    return tError;
}

// ---- Dialogs ----

DialogRef GetNewDialog(SInt16 dialogID, void* storage, WindowRef behind) {
    return VYGetNewDialog(dialogID, storage, behind, 0);
}

// Builds a dialog from a 'DLOG' resource and the 'DITL' it names. The storage argument is ignored,
// as the record is allocated here. On any failure the half-built record is deleted, the error is
// left for DialogError and null is returned.
DialogRef VYGetNewDialog(SInt16 dialogID, void*, WindowRef behind, SInt16 kind) {
    Handle dlog = GetResource(FourCC("DLOG"), dialogID);
    if (!dlog) {
        // The resource error is passed on when there is one; a null handle without an error is
        // reported as not found.
        Fail(ResError() ? ResError() : kErrResNotFound);
        return nullptr;
    }
    const Size size = GetHandleSize(dlog);
    // Ten bytes are the least that can be used: eight for the rectangle and two for the item
    // list's ID.
    if (size < 10) {
        Fail(kErrParam);
        return nullptr;
    }
    const auto* d = reinterpret_cast<const uint8_t*>(*dlog);
    const auto itemsID = static_cast<SInt16>(LoadBE16(d + 8));
    const Rect content{static_cast<int16_t>(LoadBE16(d)), static_cast<int16_t>(LoadBE16(d + 2)),
                       static_cast<int16_t>(LoadBE16(d + 4)), static_cast<int16_t>(LoadBE16(d + 6))};
    Handle items = GetResource(FourCC("DITL"), itemsID);
    if (!items) {
        Fail(ResError() ? ResError() : kErrResNotFound);
        return nullptr;
    }
    auto* dialog = new (std::nothrow) VYDialogRecord;
    if (!dialog) {
        Fail(kErrMemFull);
        return nullptr;
    }
    dialog->kind = kind;
    // The title is optional. Byte 10 is its length and the text starts at 11, so the length may be
    // at most size - 11. A length that runs past the end leaves the title empty instead of failing
    // the dialog. The size > 10 test comes first and keeps the subtraction from going negative.
    if (size > 10 && static_cast<size_t>(d[10]) <= static_cast<size_t>(size) - 11)
        dialog->title.assign(reinterpret_cast<const char*>(d + 11), d[10]);
    if (VYStatus err = AppendItems(dialog, items)) {
        delete dialog;
        Fail(err);
        return nullptr;
    }
    // A dialog is a document window of its rectangle, in front unless `behind` says otherwise.
    if (VYStatus err = vistrel::windows::AttachWindow(dialog, kDocumentWindowClass, 0, content, behind)) {
        delete dialog;
        Fail(static_cast<VYStatus>(err));
        return nullptr;
    }
    tError = kErrNone;
    return dialog;
}

// Makes a dialog from an item list alone, without a 'DLOG' resource. It takes the same steps in
// the same order as VYGetNewDialog, with the window's size worked out from the items.
DialogRef VYNewDialogFromItems(Handle itemList) {
    auto* dialog = new (std::nothrow) VYDialogRecord;
    if (!dialog) {
        Fail(kErrMemFull);
        return nullptr;
    }
    if (VYStatus err = AppendItems(dialog, itemList)) {
        delete dialog;
        Fail(err);
        return nullptr;
    }
    // Its window holds its items: from (0, 0) to their furthest corner.
    Rect content{0, 0, 0, 0};
    // Only the bottom and right edges grow, so items at negative positions do not move the origin,
    // and an empty list gives an empty rectangle. Items reaching to (bottom 40, right 100) and
    // (bottom 60, right 80) give a content of 60 by 100.
    for (const auto& item : dialog->items) {
        content.bottom = std::max(content.bottom, item->box.bottom);
        content.right = std::max(content.right, item->box.right);
    }
    if (VYStatus err =
            vistrel::windows::AttachWindow(dialog, kDocumentWindowClass, 0, content, kFirstWindowOfClass)) {
        delete dialog;
        Fail(static_cast<VYStatus>(err));
        return nullptr;
    }
    tError = kErrNone;
    return dialog;
}

namespace {
// The front visible dialog but `gone`, for when the front one closes or hides: a dialog that ran
// another on top of it (a compressor's options over a settings dialog) is answered again after it.
DialogRef NextShownDialog(DialogRef gone) {
    // Windows without items are passed over, since a plain window has nothing for a modal round to
    // answer. The skip of `gone` matters when it is being hidden and may still be in the list.
    for (WindowRef w = GetWindowList(); w != nullptr; w = GetNextWindow(w))
        if (w != gone && !w->items.empty() && VYIsWindowVisible(w)) return w;
    return nullptr;
}
}  // namespace

void VYCloseDialog(DialogRef dialog) {
    if (!dialog) return;
    // The window leaves the window list before a new front dialog is looked for and before the
    // record is freed. The items go with the record, so control handles obtained from this dialog
    // must not be used afterwards.
    vistrel::windows::DetachWindow(dialog);
    if (tFront == dialog) tFront = NextShownDialog(dialog);
    delete dialog;
}

VYStatus AppendDITL(DialogRef dialog, Handle itemList) {
    return Fail(AppendItems(dialog, itemList));
}

// A zero method appends the items in their own coordinates, and a negative one places them
// relative to item -method, so -3 means relative to item 3. Positive methods are refused. The
// lowest value, -32768, has no positive SInt16 counterpart, comes back negative and is refused by
// AppendItems.
VYStatus AppendDITL(DialogRef dialog, Handle itemList, SInt16 method) {
    if (method > 0) return Fail(kErrParam);
    return Fail(AppendItems(dialog, itemList, static_cast<SInt16>(-method)));
}

SInt16 CountDITL(DialogRef dialog) {
    return dialog ? static_cast<SInt16>(dialog->items.size()) : 0;
}

// A dialog and its window are one record, which is why NextShownDialog can return a window from
// the window list as a dialog.
WindowRef GetDialogWindow(DialogRef dialog) {
    return dialog;
}

namespace vistrel::windows {

DialogRef FrontDialog() {
    return tFront;
}

// The dialog shown last on this thread becomes its front one, whatever its place in the window
// list. The list is consulted only when that front dialog is hidden; hiding another one changes
// nothing here.
void NoteDialogShown(WindowRef window, bool shown) {
    if (shown)
        tFront = window;
    else if (tFront == window)
        tFront = NextShownDialog(window);
}

}  // namespace vistrel::windows

// Each of the three outputs may be null if not wanted. The kind is given whole, with its disabled
// flag, and the text is cut to the 255 bytes a Str255 can hold.
VYStatus VYGetDialogItem(DialogRef dialog, SInt16 item, uint8_t* kind, Rect* box, Str255 text) {
    const DialogItem* i = ItemOf(dialog, item);
    if (!i) return Fail(kErrParam);
    if (kind) *kind = i->kind;
    if (box) *box = i->box;
    if (text) {
        const size_t n = std::min<size_t>(i->text.size(), 255);
        text[0] = static_cast<unsigned char>(n);
        std::memcpy(text + 1, i->text.data(), n);
    }
    return Fail(kErrNone);
}

// Gives a pointer to the control inside the item, which stays owned by the dialog and is valid
// until the item is removed or the dialog closed. With the control hierarchy on, items of any kind
// answer, such as static texts and group boxes; otherwise only the kinds IsControl lists do.
VYStatus GetDialogItemAsControl(DialogRef dialog, SInt16 item, VYControlHandle* control) {
    if (!control) return Fail(kErrParam);
    *control = nullptr;
    DialogItem* i = ItemOf(dialog, item);
    if (!i || !(IsControl(i->kind) || dialog->controlHierarchy)) return Fail(kErrParam);
    *control = &i->control;
    return Fail(kErrNone);
}

void VYSetDialogControlHierarchy(DialogRef dialog, bool on) {
    if (dialog) dialog->controlHierarchy = on;
}

bool VYDialogHasControlHierarchy(DialogRef dialog) {
    return dialog != nullptr && dialog->controlHierarchy;
}

// Runs one modal round and stores the item hit, or 0 when the item chosen cannot be clicked. The
// sources are tried in order: the filter with a null event, then the responder, then the script.
// With neither a responder nor a script the answer is 2, the cancel item.
void ModalDialog(ModalFilterProcPtr filter, SInt16* itemHit) {
    if (!itemHit) return;
    *itemHit = 0;
    // The front dialog (shown last) is the one answered; a filter sees a null event first.
    DialogRef front = tFront;
    EventRecord event{};
    if (filter) {
        SInt16 item = 0;
        // An item the filter answers here is returned as it is, without the inactive, disabled and
        // hidden checks at the end.
        if (filter(front, &event, &item)) {
            *itemHit = item;
            return;
        }
    }
    SInt16 hit = 2;
    if (tResponder) {
        hit = tResponder(front, tResponderRefCon);
    } else if (VYGetDialogScript()) {
        // The script's steps until one is an answer: its events go to the filter, then to the dialog
        // manager; without a step left the round is cancelled.
        hit = 2;
        // The bound keeps a script from running a round without end. Reaching it, or running out
        // of steps, leaves hit at 2.
        for (int n = 0; n < kVYMostModalLoopEvents; ++n) {
            SInt16 answer = 0;
            if (!VYNextDialogScriptEvent(front, &event, &answer)) break;
            SInt16 item = 0;
            // A filter that takes the event keeps it from DialogSelect, and the step's own answer
            // is dropped too. If it names no item the round goes on with the next step.
            if (filter && filter(front, &event, &item)) {
                VYDialogScriptStepDone(front);
                if (item != 0) {
                    hit = item;
                    break;
                }
                continue;
            }
            DialogRef which = nullptr;
            const bool selected = DialogSelect(&event, &which, &item) && which == front;
            // The step is reported after its event has been handled and before the round can end,
            // so the observer also hears of the step that closes the round.
            VYDialogScriptStepDone(front);
            // The step's fixed answer goes before what DialogSelect found, but the event has still
            // been delivered to the dialog by then.
            if (answer != 0) {
                hit = answer;
                break;
            }
            if (selected && item != 0) {
                hit = item;
                break;
            }
        }
    }
    // An inactive control cannot be clicked: its item is no answer.
    if (DialogItem* i = ItemOf(front, hit); i != nullptr && IsControl(i->kind) && !i->control.active) hit = 0;
    // Once one check has set hit to 0, ItemOf finds no item and the checks after it do nothing. A
    // number with no item behind it passes unchanged, so a cancelled round in a dialog of one item
    // still answers 2.
    if (DialogItem* i = ItemOf(front, hit); i != nullptr && (i->kind & kDialogItemDisabled)) hit = 0;
    if (DialogItem* i = ItemOf(front, hit); i != nullptr && i->hidden) hit = 0;  // nor a hidden one
    *itemHit = hit;
}

void VYSetDialogResponder(DialogResponderProcPtr responder, RefConType refCon) {
    tResponder = responder;
    tResponderRefCon = refCon;
}

// ---- Controls ----

void HiliteControl(VYControlHandle control, SInt16 hiliteState) {
    if (!control) return;
    // Only 255 makes a control inactive; every other state, 0 included, makes it active.
    // ModalDialog turns a hit on an inactive control into 0.
    control->active = hiliteState != 255;
    VYRedrawPortControl(control);
}

bool IsControlActive(VYControlHandle control) {
    return control != nullptr && control->active;
}

SInt16 GetControlValue(VYControlHandle control) {
    return control ? control->value : 0;
}

void SetControlValue(VYControlHandle control, SInt16 value) {
    if (!control) return;
    // Values outside the range are pulled to its nearer end instead of being refused. This relies
    // on minimum never exceeding maximum, which SetControlMinimum and SetControlMaximum keep.
    control->value = std::clamp(value, control->minimum, control->maximum);
    VYRedrawPortControl(control);
}

SInt16 GetControlMinimum(VYControlHandle control) {
    return control ? control->minimum : 0;
}

SInt16 GetControlMaximum(VYControlHandle control) {
    return control ? control->maximum : 0;
}

// A maximum below the minimum is raised to it, and the value is then lowered if needed. With a
// minimum of 1 and a value of 7, a new maximum of 5 makes the value 5, and a new maximum of 0
// makes both 1.
void SetControlMaximum(VYControlHandle control, SInt16 maximum) {
    if (!control) return;
    control->maximum = std::max(maximum, control->minimum);
    control->value = std::min(control->value, control->maximum);
}

// Keeps the pointer to the menu, not a copy of it, so the menu must outlive its use by the
// control. The maximum is set from the item count at this call; items added to the menu later do
// not change it. A null menu leaves the range alone.
void SetControlPopupMenuHandle(VYControlHandle control, VYMenuHandle menu) {
    if (!control) return;
    control->menu = menu;
    if (menu) SetControlMaximum(control, static_cast<SInt16>(menu->items.size()));
}

// The mirror of SetControlMaximum: a minimum above the maximum is lowered to it, and the value is
// raised if it has fallen below.
void SetControlMinimum(VYControlHandle control, SInt16 minimum) {
    if (!control) return;
    control->minimum = std::min(minimum, control->maximum);
    control->value = std::max(control->value, control->minimum);
}

VYMenuHandle GetControlPopupMenuHandle(VYControlHandle control) {
    return control ? control->menu : nullptr;
}

void SetControlPopupMenuID(VYControlHandle control, SInt16 menuID) {
    if (control) control->menuID = menuID;
}

SInt16 GetControlPopupMenuID(VYControlHandle control) {
    return control ? control->menuID : 0;
}

// ---- Menus ----

VYMenuHandle GetMenu(SInt16 resourceID) {
    Handle h = GetResource(FourCC("MENU"), resourceID);
    if (!h) {
        Fail(ResError() ? ResError() : kErrResNotFound);
        return nullptr;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    const auto size = static_cast<size_t>(GetHandleSize(h));
    // Two bytes of menu ID and one byte of item count come before the item texts.
    if (size < 3) {
        Fail(kErrParam);
        return nullptr;
    }
    auto menu = std::make_unique<VYMenuRecord>();
    menu->id = static_cast<SInt16>(LoadBE16(p));
    // The count is one byte, so a stored menu has at most 255 items. The texts follow one another,
    // each read where ReadText left off, and one that does not fit discards the whole menu.
    const size_t count = p[2];
    size_t at = 3;
    for (size_t i = 0; i < count; ++i) {
        std::string text;
        if (!ReadText(p, size, &at, &text)) {
            Fail(kErrParam);
            return nullptr;
        }
        VYMenuItemState state;
        // Only separators are recognised here. Other texts are kept as stored, with characters
        // like '/' and '(' left in, unlike the text given to AppendMenu.
        state.separator = text == "-" || text == "(-";
        state.enabled = !state.separator;
        menu->items.push_back(std::move(text));
        menu->states.push_back(state);
    }
    tError = kErrNone;
    // The caller owns the menu from here and frees it with DisposeMenu. It is not in the menu bar
    // until InsertMenu puts it there.
    return menu.release();
}

VYMenuHandle NewMenu(SInt16 menuID, ConstStringPtr) {
    auto* menu = new (std::nothrow) VYMenuRecord;
    if (!menu) {
        Fail(kErrMemFull);
        return nullptr;
    }
    menu->id = menuID;
    tError = kErrNone;
    return menu;
}

void DisposeMenu(VYMenuHandle menu) {
    if (!menu) return;
    {
        // The menu leaves the list before it is freed, so a lookup by ID or command key cannot
        // meet a deleted record. The lock is released before the delete.
        std::lock_guard<std::mutex> hold(gMenuLock);
        auto& list = MenuList();
        list.erase(std::remove(list.begin(), list.end(), menu), list.end());
    }
    delete menu;
}

// Adds the menu at the end of the bar; the position argument is ignored. A menu already there is
// not added twice. The list's order matters, since GetMenuHandle, MenuKey and
// VYFindMenuItemWithCommandID take menus in that order.
void InsertMenu(VYMenuHandle menu, SInt16) {
    if (!menu) return;
    std::lock_guard<std::mutex> hold(gMenuLock);
    auto& list = MenuList();
    if (std::find(list.begin(), list.end(), menu) == list.end()) list.push_back(menu);
    menu->inList = true;
}

// Takes the first menu with this ID out of the bar but does not free it. The record stays its
// owner's and can be inserted again.
void DeleteMenu(SInt16 menuID) {
    std::lock_guard<std::mutex> hold(gMenuLock);
    auto& list = MenuList();
    for (auto it = list.begin(); it != list.end(); ++it)
        if ((*it)->id == menuID) {
            (*it)->inList = false;
            list.erase(it);
            return;
        }
}

// Finds menus in the bar only. The lock covers the search, not the use of the handle returned, so
// the menu must not be disposed while the caller works with it.
VYMenuHandle GetMenuHandle(SInt16 menuID) {
    std::lock_guard<std::mutex> hold(gMenuLock);
    for (VYMenuHandle m : MenuList())
        if (m->id == menuID) return m;
    return nullptr;
}

SInt16 GetMenuID(VYMenuHandle menu) {
    return menu ? menu->id : 0;
}

SInt16 CountMenuItems(VYMenuHandle menu) {
    return menu ? static_cast<SInt16>(menu->items.size()) : 0;
}

void GetMenuItemText(VYMenuHandle menu, SInt16 item, Str255 text) {
    if (!text) return;
    text[0] = 0;
    if (!menu || item < 1 || static_cast<size_t>(item) > menu->items.size()) return;
    const std::string& s = menu->items[static_cast<size_t>(item) - 1];
    const size_t n = std::min<size_t>(s.size(), 255);
    text[0] = static_cast<unsigned char>(n);
    std::memcpy(text + 1, s.data(), n);
}

// ---- Item texts, visibility and drawing ----

void VYGetDialogItemText(DialogRef dialog, SInt16 item, Str255 text) {
    if (!text) return;
    text[0] = 0;
    const DialogItem* i = ItemOf(dialog, item);
    if (!i) return;
    const size_t n = std::min<size_t>(i->text.size(), 255);
    text[0] = static_cast<unsigned char>(n);
    std::memcpy(text + 1, i->text.data(), n);
}

// Replaces the text and the control's title together. A length byte allows at most 255 characters,
// so the length fits an SInt16.
void VYSetDialogItemText(DialogRef dialog, SInt16 item, ConstStringPtr text) {
    DialogItem* i = ItemOf(dialog, item);
    if (!i || !text) return;
    i->text.assign(reinterpret_cast<const char*>(text + 1), text[0]);
    i->control.title = i->text;
    const SInt16 n = static_cast<SInt16>(i->text.size());
    // The selection must stay inside the text, because VYTypeIntoDialog uses it as string offsets.
    // A selection of 2 to 8 on a new text of five characters becomes 2 to 5.
    i->selStart = std::min(i->selStart, n);
    i->selEnd = std::min(i->selEnd, n);
}

namespace {
// Moves the box sideways and brings the control's bounds along, so the two stay equal.
void ShiftItem(DialogItem* i, SInt16 dh) {
    i->box.left = static_cast<SInt16>(i->box.left + dh);
    i->box.right = static_cast<SInt16>(i->box.right + dh);
    i->control.bounds = i->box;
}
}  // namespace

namespace {

// Hides (or shows) item n and, through the control hierarchy, the items embedded in it: an embedded
// item shown is hidden with it and marked so, and only the marked ones come back with it.
void SetItemHidden(DialogRef dialog, size_t n, bool hide, int depth) {
    DialogItem* i = dialog->items[n].get();
    if (hide) {
        i->hidden = true;
        // A hidden item is also moved far to the right. The test against half the shift tells
        // whether it has been moved already, so hiding twice does not move it twice, and showing
        // an item that was not moved leaves it in place.
        if (i->box.left < kVYHiddenItemShift / 2) ShiftItem(i, kVYHiddenItemShift);
        // focusItem counts from 1 and n from 0. A hidden item gives up the keyboard focus, and
        // showing it again does not give the focus back.
        if (static_cast<size_t>(dialog->focusItem) == n + 1) dialog->focusItem = 0;
    } else {
        i->hidden = false;
        if (i->box.left > kVYHiddenItemShift / 2) ShiftItem(i, -kVYHiddenItemShift);
    }
    // Embedding never loops (EmbedControl refuses a control's own), but a chain is bounded anyway.
    if (!dialog->controlHierarchy || depth >= 64) return;
    // Takes the items embedded directly in this one; the recursion reaches those further in. If a
    // container holds items A and B and the caller has hidden B, hiding the container hides and
    // marks A only, so showing it brings back A and leaves B hidden.
    for (size_t k = 0; k < dialog->items.size(); ++k) {
        DialogItem* e = dialog->items[k].get();
        if (k == n || e->control.embedder != &i->control) continue;
        if (hide && !e->hidden) {
            SetItemHidden(dialog, k, true, depth + 1);
            e->hiddenWithEmbedder = true;
        } else if (!hide && e->hiddenWithEmbedder) {
            e->hiddenWithEmbedder = false;
            SetItemHidden(dialog, k, false, depth + 1);
        }
    }
}

// The items left whose controls were embedded in a control that is gone go back to the root.
void ForgetRemovedEmbedders(DialogRef dialog, const std::vector<const VYControlRecord*>& gone) {
    // The pointers in gone belong to items already destroyed when this runs. They are compared by
    // address and must not be followed.
    for (auto& item : dialog->items)
        for (const VYControlRecord* g : gone)
            if (item->control.embedder == g) {
                item->control.embedder = nullptr;
                item->hiddenWithEmbedder = false;
            }
}

}  // namespace

void HideDialogItem(DialogRef dialog, SInt16 item) {
    if (!ItemOf(dialog, item)) return;
    SetItemHidden(dialog, static_cast<size_t>(item) - 1, true, 0);
    // Hidden by the caller: it stays hidden when its container is shown again.
    dialog->items[static_cast<size_t>(item) - 1]->hiddenWithEmbedder = false;
}

void ShowDialogItem(DialogRef dialog, SInt16 item) {
    if (!ItemOf(dialog, item)) return;
    // The mark is cleared because the item is now shown in its own right. If its container is
    // hidden later, the item is marked anew.
    dialog->items[static_cast<size_t>(item) - 1]->hiddenWithEmbedder = false;
    SetItemHidden(dialog, static_cast<size_t>(item) - 1, false, 0);
}

// The item keeps the kind with its disabled flag, the control the bare kind. A null box leaves the
// place as it is.
VYStatus VYSetDialogItem(DialogRef dialog, SInt16 item, uint8_t kind, const Rect* box) {
    DialogItem* i = ItemOf(dialog, item);
    if (!i) return Fail(kErrParam);
    i->kind = kind;
    i->control.kind = BaseKind(kind);
    if (box) {
        i->box = *box;
        i->control.bounds = *box;
    }
    return Fail(kErrNone);
}

VYStatus SetDialogItemRect(DialogRef dialog, SInt16 item, const Rect* box) {
    DialogItem* i = ItemOf(dialog, item);
    if (!i || !box) return Fail(kErrParam);
    i->box = *box;
    i->control.bounds = *box;
    return Fail(kErrNone);
}

bool VYIsDialogItemDisabled(DialogRef dialog, SInt16 item) {
    const DialogItem* i = ItemOf(dialog, item);
    return i != nullptr && (i->kind & kDialogItemDisabled) != 0;
}

// Removes the last count items, or all of them when count is larger. From five items, a count of 2
// removes items 4 and 5, and a focus on either of them becomes none.
void ShortenDITL(DialogRef dialog, SInt16 count) {
    if (!dialog || count <= 0) return;
    const size_t n = std::min(dialog->items.size(), static_cast<size_t>(count));
    std::vector<const VYControlRecord*> gone;
    // The addresses must be collected before the resize destroys the items.
    for (size_t k = dialog->items.size() - n; k < dialog->items.size(); ++k) gone.push_back(&dialog->items[k]->control);
    dialog->items.resize(dialog->items.size() - n);
    if (!gone.empty()) ForgetRemovedEmbedders(dialog, gone);
    if (static_cast<size_t>(dialog->focusItem) > dialog->items.size()) dialog->focusItem = 0;
}

void VYSetDialogItemUserProc(DialogRef dialog, SInt16 item, UserItemProcPtr proc) {
    if (DialogItem* i = ItemOf(dialog, item)) i->userProc = proc;
}

// ---- Edit texts ----

VYStatus SelectDialogItemText(DialogRef dialog, SInt16 item, SInt16 start, SInt16 end) {
    DialogItem* i = ItemOf(dialog, item);
    if (!i || BaseKind(i->kind) != kDialogItemEditText) return Fail(kErrParam);
    const SInt16 n = static_cast<SInt16>(i->text.size());
    i->selStart = std::clamp<SInt16>(start, 0, n);
    // The end is held between the start and the text's length. On "hello", 0 to 32767 selects all
    // five characters, and 4 to 2 becomes a caret at 4.
    i->selEnd = std::clamp<SInt16>(end, i->selStart, n);
    dialog->focusItem = item;
    return Fail(kErrNone);
}

SInt16 GetDialogKeyboardFocusItem(DialogRef dialog) {
    return dialog ? dialog->focusItem : 0;
}

void VYGetDialogItemSelection(DialogRef dialog, SInt16 item, SInt16* start, SInt16* end) {
    const DialogItem* i = ItemOf(dialog, item);
    if (start) *start = i ? i->selStart : 0;
    if (end) *end = i ? i->selEnd : 0;
}

void VYSetDialogEditKeyFilter(DialogRef dialog, VYEditKeyFilterProcPtr filter, RefConType refCon) {
    if (!dialog) return;
    dialog->keyFilter = filter;
    dialog->keyFilterRefCon = refCon;
}

// Applies a key event to the focused edit text. True means the key was used up, even if it changed
// nothing, such as a backspace at the start; false leaves it to the caller.
bool VYTypeIntoDialog(DialogRef dialog, const EventRecord* event) {
    if (!dialog || !event || (event->what != 3 && event->what != 5)) return false;
    DialogItem* i = ItemOf(dialog, dialog->focusItem);
    if (!i || BaseKind(i->kind) != kDialogItemEditText || i->hidden) return false;
    const auto c = static_cast<unsigned char>(event->message & 0xFF);
    const bool printable = c >= 0x20 && c != 0x7F;
    // Besides printable characters, 0x08 erases backwards and 0x1C and 0x1D move the caret left
    // and right. Other control characters, such as Return or Tab, are given back. Bytes from 0x80
    // up count as printable.
    if (!printable && c != 0x08 && c != 0x1C && c != 0x1D) return false;
    // The key filter is asked only about keys that would act on the text, caret moves included,
    // and before anything changes.
    if (dialog->keyFilter && !dialog->keyFilter(dialog, dialog->focusItem, event, dialog->keyFilterRefCon))
        return false;
    const auto start = static_cast<size_t>(i->selStart), end = static_cast<size_t>(i->selEnd);
    if (c == 0x1C || c == 0x1D) {
        // With a selection, the arrows collapse it to its left or right end; without one, the
        // caret moves by one and stops at the text's ends. In "abcd" with 1 to 3 selected, left
        // gives a caret at 1 and right a caret at 3.
        SInt16 caret = c == 0x1C ? (start == end && start > 0 ? i->selStart - 1 : i->selStart)
                                 : (start == end && end < i->text.size() ? i->selEnd + 1 : i->selEnd);
        i->selStart = i->selEnd = caret;
        return true;
    }
    if (c == 0x08) {
        if (start != end) {
            i->text.erase(start, end - start);
        } else if (start > 0) {
            i->text.erase(start - 1, 1);
            i->selStart = static_cast<SInt16>(start - 1);
        }
        // After a selection is erased the caret stands where it began; after a single character is
        // erased selStart has already moved back by one.
        i->selEnd = i->selStart;
        return true;
    }
    // The selected characters are about to be replaced, so they do not count. A text of 255 with
    // one character selected still accepts a key, as 254 + 1 fits. The limit matches the 255 bytes
    // that the Str255 readers can return.
    if (i->text.size() - (end - start) >= 255) return true;  // full: the key is taken and dropped
    i->text.replace(start, end - start, 1, static_cast<char>(c));
    i->selStart = i->selEnd = static_cast<SInt16>(start + 1);
    return true;
}

bool VYIsDialogItemHidden(DialogRef dialog, SInt16 item) {
    const DialogItem* i = ItemOf(dialog, item);
    return i != nullptr && i->hidden;
}

void VYFrameDialogUserItem(DialogRef dialog, SInt16 item) {
    if (DialogItem* i = ItemOf(dialog, item); i != nullptr && i->kind == kDialogItemUser) i->framed = true;
}

bool VYIsDialogItemFramed(DialogRef dialog, SInt16 item) {
    const DialogItem* i = ItemOf(dialog, item);
    return i != nullptr && i->framed;
}

void VYSetDialogItemSmallFont(DialogRef dialog, SInt16 item, bool small) {
    if (DialogItem* i = ItemOf(dialog, item)) i->smallFont = small;
}

bool VYIsDialogItemSmallFont(DialogRef dialog, SInt16 item) {
    const DialogItem* i = ItemOf(dialog, item);
    return i != nullptr && i->smallFont;
}

// ---- Keys held, and where user interface may run ----

namespace {
thread_local UInt32 tModifiers = 0;
thread_local int tUserInterface = -1;  // -1: the process's main thread only
}  // namespace

UInt32 GetCurrentKeyModifiers() {
    return tModifiers;
}

void VYSetCurrentKeyModifiers(UInt32 modifiers) {
    tModifiers = modifiers;
}

bool VYUserInterfaceAllowed() {
    if (tUserInterface >= 0) return tUserInterface != 0;
    // On Linux the main thread's thread ID equals the process ID, so this is true on that thread
    // alone. An override set by VYAllowUserInterfaceOnThisThread goes first and holds for its own
    // thread only.
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

void VYAllowUserInterfaceOnThisThread(int allowed) {
    // Brings the argument to one of three values: negative for the default rule, 0 for refused and
    // 1 for allowed.
    tUserInterface = allowed < 0 ? -1 : (allowed ? 1 : 0);
}

int VYGetThreadGuardMode() {
    return tUserInterface;
}

// ---- Control data, embedding, sliders ----

namespace {
// Control data is kept by part and tag: a tab control keeps a record per tab.
uint64_t DataKey(SInt16 part, OSType tag) {
    // The part goes above the tag's 32 bits. It passes through uint16_t first so that a negative
    // part is not sign-extended: part -1 gives 0xFFFF in the upper half, not all ones.
    return static_cast<uint64_t>(static_cast<uint16_t>(part)) << 32 | tag;
}
}  // namespace

// Copies the bytes, replacing any earlier record of the same part and tag whole. A size of 0
// stores an empty record, which GetControlData finds with size 0, unlike a record that was not
// set, which is an error.
VYStatus SetControlData(VYControlHandle control, SInt16 part, OSType tag, Size size, const void* data) {
    if (!control || size < 0 || (size > 0 && !data)) return Fail(kErrParam);
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> bytes(p, p + size);
    const uint64_t key = DataKey(part, tag);
    for (auto& d : control->data)
        if (d.first == key) {
            d.second = std::move(bytes);
            return Fail(kErrNone);
        }
    control->data.emplace_back(key, std::move(bytes));
    return Fail(kErrNone);
}

VYStatus GetControlData(VYControlHandle control, SInt16 part, OSType tag, Size bufferSize, void* buffer,
                        Size* actualSize) {
    if (!control) return Fail(kErrParam);
    const uint64_t key = DataKey(part, tag);
    for (const auto& d : control->data)
        if (d.first == key) {
            const auto n = static_cast<Size>(d.second.size());
            // The size is reported before the buffer is checked, so a caller can ask with a null
            // buffer, or learn the needed size from a call that failed because its buffer was too
            // small. Nothing is copied in part.
            if (actualSize) *actualSize = n;
            if (buffer) {
                if (bufferSize < n) return Fail(kErrParam);
                std::memcpy(buffer, d.second.data(), d.second.size());
            }
            return Fail(kErrNone);
        }
    return Fail(kErrParam);
}

// Packs the content into a 'cont' record on part 0: the type in two bytes, high byte first, then
// the handle's own value. The thing the handle refers to is neither copied nor owned, so it must
// stay alive while the control may be drawn.
VYStatus VYSetControlContent(VYControlHandle control, SInt16 type, Handle content) {
    uint8_t record[2 + sizeof(Handle)] = {static_cast<uint8_t>(static_cast<uint16_t>(type) >> 8),
                                          static_cast<uint8_t>(type)};
    std::memcpy(record + 2, &content, sizeof content);
    return SetControlData(control, 0, FourCC("cont"), sizeof record, record);
}

VYStatus VYGetControlContent(VYControlHandle control, SInt16* type, Handle* content) {
    uint8_t record[2 + sizeof(Handle)] = {};
    Size size = 0;
    // The size is asked for first, so a 'cont' record of another length, set directly through
    // SetControlData, is refused and not misread. The outputs are written only on success.
    if (GetControlData(control, 0, FourCC("cont"), 0, nullptr, &size) != kErrNone || size != sizeof record ||
        GetControlData(control, 0, FourCC("cont"), sizeof record, record, nullptr) != kErrNone)
        return Fail(kErrParam);
    if (type) *type = static_cast<SInt16>(record[0] << 8 | record[1]);
    if (content) std::memcpy(content, record + 2, sizeof *content);
    return Fail(kErrNone);
}

VYStatus EmbedControl(VYControlHandle control, VYControlHandle container) {
    if (!control || control == container) return Fail(kErrParam);
    // A null container is accepted and leaves the control embedded in nothing. The link is what
    // SetItemHidden follows when the control hierarchy is on.
    control->embedder = container;
    return Fail(kErrNone);
}

VYControlHandle VYGetControlEmbedder(VYControlHandle control) {
    return control ? control->embedder : nullptr;
}

// The distance the thumb's left edge can travel: the control's width less the thumb's. It is at
// least 1, even for a null control or one narrower than its thumb.
SInt16 VYGetSliderTrackLength(VYControlHandle control) {
    if (!control) return 1;
    return static_cast<SInt16>(
        std::max(1, control->bounds.right - control->bounds.left - kVYSliderThumbWidth));
}

namespace {

struct Dial {
    double h, v, radius;
};
// The centre and radius of a knob. A 40 by 40 box at (0, 0) gives the centre (20, 20) and radius
// 19, one pixel inside the edge; a very small box gives radius 0, not a negative one.
Dial DialOf(VYControlHandle control) {
    const Rect& r = control->item ? control->item->box : control->bounds;
    const double w = r.right - r.left, ht = r.bottom - r.top;
    return Dial{r.left + w / 2, r.top + ht / 2, std::max(0.0, std::min(w, ht) / 2 - 1)};
}
constexpr double kTurn = 6.283185307179586;

}  // namespace

Point VYGetKnobIndicatorPoint(VYControlHandle control) {
    if (!control) return Point{0, 0};
    const Dial d = DialOf(control);
    // In extended mode the owner's 32-bit value places the indicator (the 16-bit value only redraws).
    double part = 0;
    // An empty range leaves part at 0, the top of the dial, and avoids a division by zero. The
    // subtraction is done in double so that a wide 32-bit range cannot overflow.
    if (const VYSliderExtendedRecord* x = control->slider.get(); x && x->extendedMode && x->maximum > x->minimum)
        part = (double(x->extendedValue) - x->minimum) / (double(x->maximum) - x->minimum);
    else if (control->maximum > control->minimum)
        part = double(control->value - control->minimum) / (control->maximum - control->minimum);
    // A full range is one clockwise turn from the top. With a range of 0 to 100, value 25 is a
    // quarter turn and points right, while 0 and 100 both point straight up.
    const double a = kTurn * std::clamp(part, 0.0, 1.0);
    return Point{static_cast<SInt16>(std::lround(d.v - d.radius * std::cos(a))),
                 static_cast<SInt16>(std::lround(d.h + d.radius * std::sin(a)))};
}

// The reverse of VYGetKnobIndicatorPoint for the 16-bit range. With a range of 0 to 100, a point
// right of the centre gives 25 and one to the left gives 75.
SInt16 VYKnobValueAt(VYControlHandle control, Point where) {
    if (!control) return 0;
    const Dial d = DialOf(control);
    double a = std::atan2(where.h - d.h, d.v - where.v);  // clockwise from the top
    // atan2 answers from minus half a turn to half a turn, so points on the left half come out
    // negative and are moved up by a turn.
    if (a < 0) a += kTurn;
    const int span = control->maximum - control->minimum;
    const long v = control->minimum + std::lround(a / kTurn * span);
    return static_cast<SInt16>(std::clamp<long>(v, control->minimum, control->maximum));
}

// ---- Menus: editing ----

namespace {

bool ValidMenuItem(VYMenuHandle menu, SInt16 item) {
    return menu && item >= 1 && static_cast<size_t>(item) <= menu->items.size();
}

// Inserts at a 0-based index, treating one past the end as the end, and gives the text and the
// state the same place.
void InsertOneItem(VYMenuHandle menu, size_t at, std::string text, VYMenuItemState state) {
    at = std::min(at, menu->items.size());
    menu->items.insert(menu->items.begin() + static_cast<ptrdiff_t>(at), std::move(text));
    menu->states.insert(menu->states.begin() + static_cast<ptrdiff_t>(at), state);
}

// One item of menu text read as the classic calls read it.
void InsertReadItem(VYMenuHandle menu, size_t at, std::string_view text, UInt32 commandID) {
    VYMenuItemState state;
    state.commandID = commandID;
    if (text == "-" || text == "(-") {
        state.separator = true;
        state.enabled = false;
        InsertOneItem(menu, at, "-", state);
        return;
    }
    std::string out;
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '(') {
            state.enabled = false;
        } else if (c == '!' || c == '<' || c == '/' || c == '^') {
            if (k + 1 < text.size()) {
                if (c == '!') state.mark = static_cast<unsigned char>(text[k + 1]);
                if (c == '/') state.commandKey = static_cast<unsigned char>(text[k + 1]);
                ++k;
            }
        } else {
            out.push_back(c);
        }
    }
    InsertOneItem(menu, at, std::move(out), state);
}

}  // namespace

void AppendMenu(VYMenuHandle menu, ConstStringPtr text) {
    if (!menu || !text) return;
    std::string_view all(reinterpret_cast<const char*>(text + 1), text[0]);
    size_t from = 0;
    // The loop runs one step past the last character so that the final piece is ended like the
    // others. "Cut/X;Copy/C" gives two items, and empty pieces, as in ";;", give none.
    for (size_t k = 0; k <= all.size(); ++k)
        if (k == all.size() || all[k] == ';' || all[k] == '\r') {
            if (k > from) InsertReadItem(menu, menu->items.size(), all.substr(from, k - from), 0);
            from = k + 1;
        }
}

VYStatus VYInsertMenuItemText(VYMenuHandle menu, ConstStringPtr text, SInt16 after, UInt32 attributes,
                              UInt32 commandID) {
    if (!menu || !text || after < 0) return Fail(kErrParam);
    std::string_view t(reinterpret_cast<const char*>(text + 1), text[0]);
    // The number of the item to insert after is also the 0-based index of the new one: 0 puts it
    // first, and a number past the end appends it.
    const auto at = static_cast<size_t>(after);
    // With this attribute the text is taken literally: "-" is an ordinary enabled item, and '/'
    // stays in the text. In both cases ';' does not split the text here as it does in AppendMenu.
    if (attributes & kMenuItemAttrIgnoreMeta) {
        VYMenuItemState state;
        state.commandID = commandID;
        InsertOneItem(menu, at, std::string(t), state);
    } else {
        InsertReadItem(menu, at, t, commandID);
    }
    return Fail(kErrNone);
}

void AppendResMenu(VYMenuHandle menu, OSType type) {
    if (!menu || (type != FourCC("FONT") && type != FourCC("FOND"))) return;
    std::vector<std::string> families;
    for (const VYFontFaceInfo& face : VYListFontFaces())
        if (!face.familyName.empty()) families.push_back(face.familyName);
    std::sort(families.begin(), families.end());
    // std::unique drops only neighbouring repeats, so the sort has to come first. A family with
    // several faces then gives one item.
    families.erase(std::unique(families.begin(), families.end()), families.end());
    for (const std::string& name : families) {
        Str255 text{};
        text[0] = static_cast<uint8_t>(std::min<size_t>(name.size(), 255));
        std::memcpy(text + 1, name.data(), text[0]);
        // Names are added literally, so a '(' or '/' in a font's name does not disable the item or
        // set a command key.
        VYInsertMenuItemText(menu, text, CountMenuItems(menu), kMenuItemAttrIgnoreMeta, 0);
    }
}

void DeleteMenuItem(VYMenuHandle menu, SInt16 item) {
    if (!ValidMenuItem(menu, item)) return;
    menu->items.erase(menu->items.begin() + (item - 1));
    menu->states.erase(menu->states.begin() + (item - 1));
}

void DeleteMenuItems(VYMenuHandle menu, SInt16 first, SInt16 count) {
    // The items after a deleted one move down by one, so the same number is deleted again and
    // again. From five items, first 2 and count 2 removes the old items 2 and 3. The loop ends
    // early when no item is left at that number.
    for (SInt16 k = 0; k < count && ValidMenuItem(menu, first); ++k)
        DeleteMenuItem(menu, first);
}

void SetMenuItemText(VYMenuHandle menu, SInt16 item, ConstStringPtr text) {
    if (!ValidMenuItem(menu, item) || !text) return;
    menu->items[static_cast<size_t>(item) - 1].assign(reinterpret_cast<const char*>(text + 1), text[0]);
}

// Item 0 stands for the whole menu. The menu's flag and the items' flags are separate, so
// disabling and enabling the menu brings back each item's own state.
void EnableMenuItem(VYMenuHandle menu, SInt16 item) {
    if (menu && item == 0) menu->enabled = true;
    if (ValidMenuItem(menu, item)) menu->states[static_cast<size_t>(item) - 1].enabled = true;
}

void DisableMenuItem(VYMenuHandle menu, SInt16 item) {
    if (menu && item == 0) menu->enabled = false;
    if (ValidMenuItem(menu, item)) menu->states[static_cast<size_t>(item) - 1].enabled = false;
}

bool IsMenuItemEnabled(VYMenuHandle menu, SInt16 item) {
    if (menu && item == 0) return menu->enabled;
    return ValidMenuItem(menu, item) && menu->enabled && menu->states[static_cast<size_t>(item) - 1].enabled;
}

bool VYIsMenuItemSeparator(VYMenuHandle menu, SInt16 item) {
    return ValidMenuItem(menu, item) && menu->states[static_cast<size_t>(item) - 1].separator;
}

void SetItemMark(VYMenuHandle menu, SInt16 item, UInt16 mark) {
    if (ValidMenuItem(menu, item)) menu->states[static_cast<size_t>(item) - 1].mark = mark;
}

void GetItemMark(VYMenuHandle menu, SInt16 item, UInt16* mark) {
    if (mark) *mark = ValidMenuItem(menu, item) ? menu->states[static_cast<size_t>(item) - 1].mark : 0;
}

void SetItemStyle(VYMenuHandle menu, SInt16 item, UInt8 style) {
    if (ValidMenuItem(menu, item)) menu->states[static_cast<size_t>(item) - 1].style = style;
}

void GetItemStyle(VYMenuHandle menu, SInt16 item, UInt8* style) {
    if (style) *style = ValidMenuItem(menu, item) ? menu->states[static_cast<size_t>(item) - 1].style : 0;
}

void CheckMenuItem(VYMenuHandle menu, SInt16 item, Boolean checked) {
    // The check is an ordinary mark, so unchecking also clears any other mark set with
    // SetItemMark.
    SetItemMark(menu, item, checked ? kCheckCharCode : 0);
}

VYStatus SetMenuItemCommandID(VYMenuHandle menu, SInt16 item, UInt32 commandID) {
    if (!ValidMenuItem(menu, item)) return Fail(kErrParam);
    menu->states[static_cast<size_t>(item) - 1].commandID = commandID;
    return Fail(kErrNone);
}

VYStatus GetMenuItemCommandID(VYMenuHandle menu, SInt16 item, UInt32* commandID) {
    if (!ValidMenuItem(menu, item) || !commandID) return Fail(kErrParam);
    *commandID = menu->states[static_cast<size_t>(item) - 1].commandID;
    return Fail(kErrNone);
}

VYStatus SetMenuItemRefCon(VYMenuHandle menu, SInt16 item, RefConType refCon) {
    if (!ValidMenuItem(menu, item)) return Fail(kErrParam);
    menu->states[static_cast<size_t>(item) - 1].refCon = refCon;
    return Fail(kErrNone);
}

VYStatus GetMenuItemRefCon(VYMenuHandle menu, SInt16 item, RefConType* refCon) {
    if (!ValidMenuItem(menu, item) || !refCon) return Fail(kErrParam);
    *refCon = menu->states[static_cast<size_t>(item) - 1].refCon;
    return Fail(kErrNone);
}

VYStatus SetMenuItemHierarchicalID(VYMenuHandle menu, SInt16 item, SInt16 menuID) {
    if (!ValidMenuItem(menu, item)) return Fail(kErrParam);
    menu->states[static_cast<size_t>(item) - 1].subMenuID = menuID;
    return Fail(kErrNone);
}

VYStatus GetMenuItemHierarchicalID(VYMenuHandle menu, SInt16 item, SInt16* menuID) {
    if (!ValidMenuItem(menu, item) || !menuID) return Fail(kErrParam);
    *menuID = menu->states[static_cast<size_t>(item) - 1].subMenuID;
    return Fail(kErrNone);
}

VYStatus SetMenuItemProperty(VYMenuHandle menu, SInt16 item, OSType creator, OSType tag, UInt32 size,
                             const void* data) {
    if (!ValidMenuItem(menu, item) || (size && !data)) return Fail(kErrParam);
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> bytes(p, p + size);
    auto& props = menu->states[static_cast<size_t>(item) - 1].properties;
    // A property is found by creator and tag together. Setting it again replaces its bytes whole,
    // and a size of 0 stores an empty one.
    for (auto& e : props)
        if (e.first == std::make_pair(creator, tag)) {
            e.second = std::move(bytes);
            return Fail(kErrNone);
        }
    props.emplace_back(std::make_pair(creator, tag), std::move(bytes));
    return Fail(kErrNone);
}

VYStatus GetMenuItemProperty(VYMenuHandle menu, SInt16 item, OSType creator, OSType tag, UInt32 bufferSize,
                             UInt32* actualSize, void* buffer) {
    if (!ValidMenuItem(menu, item)) return Fail(kErrParam);
    for (const auto& e : menu->states[static_cast<size_t>(item) - 1].properties) {
        if (e.first != std::make_pair(creator, tag)) continue;
        const auto n = static_cast<UInt32>(e.second.size());
        if (actualSize) *actualSize = n;
        if (buffer) {
            // As in GetControlData, the size has already been reported when the buffer proves too
            // small.
            if (bufferSize < n) return Fail(kErrParam);
            std::memcpy(buffer, e.second.data(), e.second.size());
        }
        return Fail(kErrNone);
    }
    return Fail(kErrParam);
}

VYStatus GetIndMenuItemWithCommandID(VYMenuHandle menu, UInt32 commandID, SInt16* item) {
    if (!menu || !item) return Fail(kErrParam);
    for (size_t k = 0; k < menu->states.size(); ++k)
        if (menu->states[k].commandID == commandID) {
            *item = static_cast<SInt16>(k + 1);
            return Fail(kErrNone);
        }
    return Fail(kErrParam);
}

// Finds the index-th item with this command ID, counting from 1 through the menus in the bar's
// order. If the first menu has one such item and the second has two, index 3 is the last of them.
// Either output may be null.
VYStatus VYFindMenuItemWithCommandID(UInt32 commandID, UInt32 index, VYMenuHandle* menu, SInt16* item) {
    if (index == 0) return Fail(kErrParam);
    std::lock_guard<std::mutex> hold(gMenuLock);
    UInt32 seen = 0;
    for (VYMenuHandle m : MenuList())
        for (size_t k = 0; k < m->states.size(); ++k)
            if (m->states[k].commandID == commandID && ++seen == index) {
                if (menu) *menu = m;
                if (item) *item = static_cast<SInt16>(k + 1);
                return Fail(kErrNone);
            }
    return Fail(kErrParam);
}

// ---- Menus: the menu bar ----

namespace {

// One value for the whole process, 0 at the start. Relaxed access is enough because no other data
// is published through it.
std::atomic<SInt16> gHilitedMenu{0};

// The choice MenuSelect will answer, set beforehand on the same thread. The set flag tells a
// stored choice from none, so the IDs need no reserved value.
struct PendingMenuChoice {
    bool set = false;
    SInt16 menuID = 0, item = 0;
};
thread_local PendingMenuChoice tMenuChoice;

// An item can be chosen when its menu and the item itself are enabled and it is not a separator. A
// separator stays out even after EnableMenuItem. The menu must not be null, and both callers hold
// gMenuLock.
bool Choosable(VYMenuHandle m, SInt16 item) {
    if (!m->enabled || item < 1 || static_cast<size_t>(item) > m->states.size()) return false;
    const VYMenuItemState& s = m->states[static_cast<size_t>(item) - 1];
    return s.enabled && !s.separator;
}

// Folds only the ASCII letters, so Command-c and Command-C find the same item while other
// characters are compared as they are.
UInt16 FoldCase(UInt16 c) {
    return c >= 'a' && c <= 'z' ? static_cast<UInt16>(c - 'a' + 'A') : c;
}

}  // namespace

void SetItemCmd(VYMenuHandle menu, SInt16 item, UInt16 commandKey) {
    if (ValidMenuItem(menu, item)) menu->states[static_cast<size_t>(item) - 1].commandKey = commandKey;
}

void GetItemCmd(VYMenuHandle menu, SInt16 item, UInt16* commandKey) {
    if (commandKey)
        *commandKey = ValidMenuItem(menu, item) ? menu->states[static_cast<size_t>(item) - 1].commandKey : 0;
}

void VYSetPendingMenuChoice(SInt16 menuID, SInt16 item) {
    tMenuChoice = PendingMenuChoice{true, menuID, item};
}

SInt32 MenuSelect(Point) {
    // The press is held until its release, which the person's choice ends.
    while (VYTrackStillDown()) {
    }
    // The choice is read after the press has ended, so one set during tracking counts. It is
    // cleared at once, so a choice that turns out not to be available is not kept for the next
    // press.
    const PendingMenuChoice choice = tMenuChoice;
    tMenuChoice = PendingMenuChoice{};
    if (!choice.set) return 0;
    std::lock_guard<std::mutex> hold(gMenuLock);
    for (VYMenuHandle m : MenuList())
        if (m->id == choice.menuID && Choosable(m, choice.item)) {
            gHilitedMenu.store(m->id, std::memory_order_relaxed);
            // The menu ID goes in the upper 16 bits and the item in the lower: menu 129, item 3 is
            // 0x00810003. The UInt16 casts keep a negative menu ID from spreading its sign. 0
            // means nothing was chosen.
            return static_cast<SInt32>(UInt32(static_cast<UInt16>(m->id)) << 16 | static_cast<UInt16>(choice.item));
        }
    return 0;
}

SInt32 MenuKey(UInt16 character) {
    const UInt16 want = FoldCase(character);
    // Items without a command key hold 0, so a character of 0 would match the first of them.
    if (want == 0) return 0;
    std::lock_guard<std::mutex> hold(gMenuLock);
    for (VYMenuHandle m : MenuList())
        for (size_t k = 0; k < m->states.size(); ++k) {
            const auto item = static_cast<SInt16>(k + 1);
            // A match that cannot be chosen does not end the search, so a disabled item does not
            // block an enabled one further on with the same key.
            if (FoldCase(m->states[k].commandKey) != want || !Choosable(m, item)) continue;
            gHilitedMenu.store(m->id, std::memory_order_relaxed);
            return static_cast<SInt32>(UInt32(static_cast<UInt16>(m->id)) << 16 | static_cast<UInt16>(item));
        }
    return 0;
}

void HiliteMenu(SInt16 menuID) {
    gHilitedMenu.store(menuID, std::memory_order_relaxed);
}

SInt16 VYGetHilitedMenu() {
    return gHilitedMenu.load(std::memory_order_relaxed);
}

// Redraws the whole dialog into its port, item by item in number order, so later items lie over
// earlier ones. The caller's port and device are saved first and put back at the end, so the path
// through the loop must not return early.
void DrawDialog(DialogRef dialog) {
    if (dialog == nullptr || dialog->port == nullptr) return;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(dialog->port, nullptr);
    Rect all;
    GetPortBounds(dialog->port, &all);
    EraseRect(&all);
    for (size_t n = 0; n < dialog->items.size(); ++n) {
        DialogItem* item = dialog->items[n].get();
        // Besides items marked hidden, those whose box was moved beyond the edge are skipped too.
        if (item->hidden || item->box.left > kVYHiddenItemEdge) continue;
        switch (BaseKind(item->kind)) {
            case kDialogItemButton:
            case kDialogItemBevelButton:
            case kDialogItemCheckBox:
            case kDialogItemRadioButton:
            case kDialogItemPopUp: {
                // Works on a copy, so the adjusted kind, bounds and title used for drawing do not
                // change the item's control. The title comes from the item's text, because
                // ParseItems fills that and not the control's title.
                VYControlRecord c = item->control;
                c.kind = BaseKind(item->kind) == kDialogItemBevelButton ? kDialogItemButton : c.kind;
                c.bounds = item->box;
                c.title = item->text;
                // A pop-up shows the text of its chosen menu item. Without a menu, or with a value
                // that names no item, it shows its own text.
                if (c.kind == kDialogItemPopUp && c.menu != nullptr && c.value >= 1 &&
                    static_cast<size_t>(c.value) <= c.menu->items.size())
                    c.title = c.menu->items[static_cast<size_t>(c.value) - 1];
                VYDrawControlRecord(&c);
                break;
            }
            case kDialogItemSlider: {
                // A line along the track and the thumb at the value.
                const VYControlHandle c = &item->control;
                const SInt16 mid = static_cast<SInt16>((item->box.top + item->box.bottom) / 2);
                const Rect track{mid, item->box.left, static_cast<SInt16>(mid + 1), item->box.right};
                PaintRect(&track);
                const int span = std::max(1, c->maximum - c->minimum);
                // The offset grows in proportion to the value. With a range of 0 to 50, a value of
                // 10 and a track length of 100, the thumb stands 10 * 100 / 50 = 20 from the left.
                // The span is at least 1, so an empty range does not divide by zero.
                const auto left = static_cast<SInt16>(item->box.left + (c->value - c->minimum) *
                                                                           VYGetSliderTrackLength(c) / span);
                const Rect thumb{item->box.top, left, item->box.bottom,
                                 static_cast<SInt16>(left + kVYSliderThumbWidth)};
                // Erasing first keeps the track line from showing through the thumb.
                EraseRect(&thumb);
                FrameRect(&thumb);
                break;
            }
            case kDialogItemKnob: {
                // The dial's rim and the indicator from its centre.
                const VYControlHandle c = &item->control;
                const Dial d = DialOf(c);
                constexpr int kRimSteps = 48;
                // The rim is drawn as 48 short lines of 7.5 degrees each. Step 0 only places the
                // pen at the top, and the last step comes back to it, which closes the circle.
                for (int k = 0; k <= kRimSteps; ++k) {
                    const double a = kTurn * k / kRimSteps;
                    const auto h = static_cast<SInt16>(std::lround(d.h + d.radius * std::sin(a)));
                    const auto v = static_cast<SInt16>(std::lround(d.v - d.radius * std::cos(a)));
                    if (k == 0) MoveTo(h, v);
                    else LineTo(h, v);
                }
                const Point tip = VYGetKnobIndicatorPoint(c);
                MoveTo(static_cast<SInt16>(std::lround(d.h)), static_cast<SInt16>(std::lround(d.v)));
                LineTo(tip.h, tip.v);
                break;
            }
            case kDialogItemImageWell: {
                // The well inset by 2 erased, its picture at the picture's frame, the frame around.
                const Rect inner{static_cast<SInt16>(item->box.top + 2), static_cast<SInt16>(item->box.left + 2),
                                 static_cast<SInt16>(item->box.bottom - 2), static_cast<SInt16>(item->box.right - 2)};
                EraseRect(&inner);
                SInt16 type = 0;
                Handle content = nullptr;
                Rect frame{};
                // Only a picture content is drawn, and only when its frame can be read. Any other
                // content leaves the well empty inside its frame.
                if (VYGetControlContent(&item->control, &type, &content) == kErrNone &&
                    type == kVYControlContentPictHandle && content != nullptr &&
                    VYGetPictureFrame(reinterpret_cast<PicHandle>(content), &frame))
                    DrawPicture(reinterpret_cast<PicHandle>(content), &frame);
                FrameRect(&item->box);
                break;
            }
            case kDialogItemEditText:
            case kDialogItemStaticText: {
                // The port's font and size are put back after the text, so they do not carry over
                // to the items and user procedures drawn after it.
                const SInt16 font = GetPortTextFont(dialog->port), size = GetPortTextSize(dialog->port);
                TextFont(kVYSystemFont);
                TextSize(item->smallFont ? kVYDialogSmallTextSize : kVYControlTitleSize);
                TETextBox(item->text.data(), static_cast<SInt32>(item->text.size()), &item->box,
                          kVYTEJustLeft);
                TextFont(font);
                TextSize(size);
                if (BaseKind(item->kind) == kDialogItemEditText) {
                    // The frame of an edit text lies 3 outside its box, so drawing reaches beyond
                    // the item's rectangle.
                    const Rect frame{
                        static_cast<SInt16>(item->box.top - 3), static_cast<SInt16>(item->box.left - 3),
                        static_cast<SInt16>(item->box.bottom + 3), static_cast<SInt16>(item->box.right + 3)};
                    FrameRect(&frame);
                }
                break;
            }
            case kDialogItemGroupBox:
                FrameRect(&item->box);
                break;
            default:
                // Kinds without a case of their own are drawn by the item's procedure, which gets
                // the 1-based item number, or else get a plain frame if one was asked for.
                if (item->userProc)
                    item->userProc(dialog, static_cast<SInt16>(n + 1));
                else if (item->framed)
                    FrameRect(&item->box);
        }
    }
    SetGWorld(savedPort, savedDevice);
}

// ---- Items made at run time ----

VYStatus VYInsertDialogControlItem(DialogRef dialog, SInt16 after, uint8_t kind, const Rect* box,
                                   ConstStringPtr title, SInt16 value, SInt16 minimum, SInt16 maximum) {
    if (!dialog || !box || after < 0 || static_cast<size_t>(after) > dialog->items.size())
        return Fail(kErrParam);
    const uint8_t base = BaseKind(kind);
    if (!IsControl(kind) && base != kDialogItemGroupBox && base != kDialogItemStaticText)
        return Fail(kErrParam);
    if (dialog->items.size() >= 0x7FFF) return Fail(kErrParam);
    auto item = std::make_unique<DialogItem>();
    item->kind = kind;
    item->box = *box;
    if (title) item->text.assign(reinterpret_cast<const char*>(title + 1), title[0]);
    item->control.title = item->text;
    item->control.minimum = minimum;
    item->control.maximum = std::max(minimum, maximum);
    item->control.value = std::clamp(value, item->control.minimum, item->control.maximum);
    dialog->items.insert(dialog->items.begin() + after, std::move(item));
    // Keeps the focus on the same item under its new number: with the focus on 3 and an insertion
    // after 2, the focus becomes 4. A focus of 0, meaning none, is never greater than after and
    // stays 0.
    if (dialog->focusItem > after) ++dialog->focusItem;
    BindControls(dialog);
    return Fail(kErrNone);
}

// Removes count items starting at the 1-based first, or as many as there are, and the items behind
// them move up. A first past the end is an error unless count is 0.
VYStatus RemoveDialogItems(DialogRef dialog, SInt16 first, SInt16 count) {
    if (!dialog || first < 1 || count < 0) return Fail(kErrParam);
    const size_t from = static_cast<size_t>(first) - 1;
    if (from >= dialog->items.size()) return Fail(count == 0 ? kErrNone : kErrParam);
    const size_t n = std::min(dialog->items.size() - from, static_cast<size_t>(count));
    const size_t focus = static_cast<size_t>(dialog->focusItem);  // 1-based, 0 for none
    // With first 2 and count 2, items 2 and 3 go: a focus on 5 becomes 3, a focus on 2 or 3
    // becomes none, and a focus on 1 stays.
    if (focus > from + n)
        dialog->focusItem = static_cast<SInt16>(focus - n);
    else if (focus > from)
        dialog->focusItem = 0;
    std::vector<const VYControlRecord*> gone;
    // As in ShortenDITL, the addresses are taken while the items still exist.
    for (size_t k = from; k < from + n; ++k) gone.push_back(&dialog->items[k]->control);
    dialog->items.erase(dialog->items.begin() + static_cast<std::ptrdiff_t>(from),
                        dialog->items.begin() + static_cast<std::ptrdiff_t>(from + n));
    if (!gone.empty()) ForgetRemovedEmbedders(dialog, gone);
    return Fail(kErrNone);
}

// This call and the ID, tag and help calls after it return their status directly and do not record
// it, so DialogError keeps what an earlier call left.
VYStatus SetControlID(VYControlHandle control, const ControlID* id) {
    if (!control || !id) return kErrParam;
    control->id = *id;
    return kErrNone;
}

VYStatus GetControlID(VYControlHandle control, ControlID* id) {
    if (!control || !id) return kErrParam;
    *id = control->id;
    return kErrNone;
}

VYStatus VYSetControlTag(VYControlHandle control, std::string_view first, std::string_view second) {
    if (!control) return kErrParam;
    control->tagFirst.assign(first);
    control->tagSecond.assign(second);
    return kErrNone;
}

// Either output may be null. The strings are copied out, so they stay valid after the control is
// gone.
VYStatus VYGetControlTag(VYControlHandle control, std::string* first, std::string* second) {
    if (!control) return kErrParam;
    if (first) *first = control->tagFirst;
    if (second) *second = control->tagSecond;
    return kErrNone;
}

// ---- Help tags ----

namespace {
// The delay and the displayed flag hold for the whole process and are atomic because any thread
// may set or read them. The tag's text is kept with each control.
std::atomic<SInt32> gTagDelay{0};
std::atomic<bool> gTagsDisplayed{false};
}  // namespace

VYStatus HMSetControlHelpContent(VYControlHandle control, std::string_view text) {
    if (!control) return kErrParam;
    control->helpTag.assign(text);
    return kErrNone;
}

std::string VYGetControlHelpContent(VYControlHandle control) {
    return control ? control->helpTag : std::string();
}

VYStatus HMSetTagDelay(SInt32 milliseconds) {
    // A negative delay is refused and the earlier one stays.
    if (milliseconds < 0) return kErrParam;
    gTagDelay.store(milliseconds);
    return kErrNone;
}

SInt32 HMGetTagDelay() {
    return gTagDelay.load();
}

VYStatus HMSetHelpTagsDisplayed(Boolean displayed) {
    gTagsDisplayed.store(displayed != 0);
    return kErrNone;
}

Boolean HMAreHelpTagsDisplayed() {
    return gTagsDisplayed.load();
}
