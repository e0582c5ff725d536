#include "host/dialogs/dialogs.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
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
#include "host/dialogs/window_internal.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/text/port_text.h"
#include "host/memory/memory.h"

struct OpaqueMenuRef {
    SInt16 id = 0;
    std::vector<std::string> items;
    bool inList = false;
};

namespace {

thread_local VYStatus tError = kErrNone;
thread_local DialogResponderProcPtr tResponder = nullptr;
thread_local RefConType tResponderRefCon = 0;
thread_local DialogRef tFront = nullptr;  // the dialog shown last on this thread

std::mutex gMenuLock;
std::vector<MenuRef>& MenuList() {
    static std::vector<MenuRef> list;
    return list;
}

VYStatus Fail(VYStatus err) {
    tError = err;
    return err;
}

// Reads a length-prefixed string at `at` of `size` bytes; false when it does not fit.
bool ReadText(const uint8_t* p, size_t size, size_t* at, std::string* text) {
    if (*at >= size) return false;
    const size_t n = p[*at];
    if (n > size - *at - 1) return false;
    text->assign(reinterpret_cast<const char*>(p + *at + 1), n);
    *at += 1 + n;
    return true;
}

// The items of a stored item list; false when the bytes do not hold them.
bool ParseItems(const uint8_t* p, size_t size, std::vector<std::unique_ptr<DialogItem>>* out) {
    if (size < 2) return false;
    const size_t count = LoadBE16(p);
    constexpr size_t kFixed = 1 + 8 + 8;
    if (count > (size - 2) / (kFixed + 1)) return false;
    size_t at = 2;
    for (size_t i = 0; i < count; ++i) {
        if (size - at < kFixed) return false;
        auto item = std::make_unique<DialogItem>();
        item->kind = p[at];
        item->box =
            Rect{static_cast<int16_t>(LoadBE16(p + at + 1)), static_cast<int16_t>(LoadBE16(p + at + 3)),
                 static_cast<int16_t>(LoadBE16(p + at + 5)), static_cast<int16_t>(LoadBE16(p + at + 7))};
        OpaqueControlRef& c = item->control;
        c.kind = item->kind;
        c.value = static_cast<SInt16>(LoadBE16(p + at + 9));
        c.minimum = static_cast<SInt16>(LoadBE16(p + at + 11));
        c.maximum = static_cast<SInt16>(LoadBE16(p + at + 13));
        c.menuID = static_cast<SInt16>(LoadBE16(p + at + 15));
        if (c.maximum < c.minimum) return false;
        at += kFixed;
        if (!ReadText(p, size, &at, &item->text)) return false;
        out->push_back(std::move(item));
    }
    return true;
}

VYStatus AppendItems(DialogRef dialog, Handle itemList) {
    if (!dialog || !itemList || !*itemList) return kErrParam;
    std::vector<std::unique_ptr<DialogItem>> items;
    if (!ParseItems(reinterpret_cast<const uint8_t*>(*itemList), static_cast<size_t>(GetHandleSize(itemList)),
                    &items))
        return kErrParam;
    if (dialog->items.size() + items.size() > 0x7FFF) return kErrParam;
    for (auto& item : items)
        dialog->items.push_back(std::move(item));
    return kErrNone;
}

DialogItem* ItemOf(DialogRef dialog, SInt16 item) {
    if (!dialog || item < 1 || static_cast<size_t>(item) > dialog->items.size()) return nullptr;
    return dialog->items[static_cast<size_t>(item) - 1].get();
}

bool IsControl(uint8_t kind) {
    return kind == kDialogItemButton || kind == kDialogItemCheckBox || kind == kDialogItemRadioButton ||
           kind == kDialogItemPopUp;
}

}  // namespace

void VYSetDialogError(VYStatus err) {
    tError = err;
}

VYStatus DialogError() {
    return tError;
}

// ---- Dialogs ----

DialogRef VYGetNewDialog(SInt16 dialogID, void*, WindowRef behind, SInt16 kind) {
    Handle dlog = GetResource(FourCC("DLOG"), dialogID);
    if (!dlog) {
        Fail(ResError() ? ResError() : kErrResNotFound);
        return nullptr;
    }
    const Size size = GetHandleSize(dlog);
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
    auto* dialog = new (std::nothrow) OpaqueDialogPtr;
    if (!dialog) {
        Fail(kErrMemFull);
        return nullptr;
    }
    dialog->kind = kind;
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

DialogRef VYNewDialogFromItems(Handle itemList) {
    auto* dialog = new (std::nothrow) OpaqueDialogPtr;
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

void VYCloseDialog(DialogRef dialog) {
    if (!dialog) return;
    if (tFront == dialog) tFront = nullptr;
    vistrel::windows::DetachWindow(dialog);
    delete dialog;
}

VYStatus AppendDITL(DialogRef dialog, Handle itemList) {
    return Fail(AppendItems(dialog, itemList));
}

SInt16 CountDITL(DialogRef dialog) {
    return dialog ? static_cast<SInt16>(dialog->items.size()) : 0;
}

WindowRef GetDialogWindow(DialogRef dialog) {
    return dialog;
}

namespace vistrel::windows {

void NoteDialogShown(WindowRef window, bool shown) {
    if (shown)
        tFront = window;
    else if (tFront == window)
        tFront = nullptr;
}

}  // namespace vistrel::windows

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

VYStatus GetDialogItemAsControl(DialogRef dialog, SInt16 item, ControlRef* control) {
    if (!control) return Fail(kErrParam);
    *control = nullptr;
    DialogItem* i = ItemOf(dialog, item);
    if (!i || !IsControl(i->kind)) return Fail(kErrParam);
    *control = &i->control;
    return Fail(kErrNone);
}

void ModalDialog(ModalFilterProcPtr filter, SInt16* itemHit) {
    if (!itemHit) return;
    *itemHit = 0;
    // The front dialog (shown last) is the one answered; a filter sees a null event first.
    DialogRef front = tFront;
    EventRecord event{};
    if (filter) {
        SInt16 item = 0;
        if (filter(front, &event, &item)) {
            *itemHit = item;
            return;
        }
    }
    SInt16 hit = tResponder ? tResponder(front, tResponderRefCon) : 2;
    // An inactive control cannot be clicked: its item is no answer.
    if (DialogItem* i = ItemOf(front, hit); i != nullptr && IsControl(i->kind) && !i->control.active) hit = 0;
    if (DialogItem* i = ItemOf(front, hit); i != nullptr && i->hidden) hit = 0;  // nor a hidden one
    *itemHit = hit;
}

Boolean VYStdDialogFilterProc(DialogRef, EventRecord*, SInt16*, SInt32) {
    return false;
}

void VYSetDialogResponder(DialogResponderProcPtr responder, RefConType refCon) {
    tResponder = responder;
    tResponderRefCon = refCon;
}

// ---- Controls ----

void HiliteControl(ControlRef control, SInt16 hiliteState) {
    if (!control) return;
    control->active = hiliteState != 255;
    VYRedrawPortControl(control);
}

bool IsControlActive(ControlRef control) {
    return control != nullptr && control->active;
}

SInt16 GetControlValue(ControlRef control) {
    return control ? control->value : 0;
}

void SetControlValue(ControlRef control, SInt16 value) {
    if (!control) return;
    control->value = std::clamp(value, control->minimum, control->maximum);
    VYRedrawPortControl(control);
}

SInt16 GetControlMinimum(ControlRef control) {
    return control ? control->minimum : 0;
}

SInt16 GetControlMaximum(ControlRef control) {
    return control ? control->maximum : 0;
}

void SetControlMaximum(ControlRef control, SInt16 maximum) {
    if (!control) return;
    control->maximum = std::max(maximum, control->minimum);
    control->value = std::min(control->value, control->maximum);
}

void SetControlPopupMenuHandle(ControlRef control, MenuRef menu) {
    if (!control) return;
    control->menu = menu;
    if (menu) SetControlMaximum(control, static_cast<SInt16>(menu->items.size()));
}

MenuRef GetControlPopupMenuHandle(ControlRef control) {
    return control ? control->menu : nullptr;
}

void SetControlPopupMenuID(ControlRef control, SInt16 menuID) {
    if (control) control->menuID = menuID;
}

SInt16 GetControlPopupMenuID(ControlRef control) {
    return control ? control->menuID : 0;
}

// ---- Menus ----

MenuRef GetMenu(SInt16 resourceID) {
    Handle h = GetResource(FourCC("MENU"), resourceID);
    if (!h) {
        Fail(ResError() ? ResError() : kErrResNotFound);
        return nullptr;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    const auto size = static_cast<size_t>(GetHandleSize(h));
    if (size < 3) {
        Fail(kErrParam);
        return nullptr;
    }
    auto menu = std::make_unique<OpaqueMenuRef>();
    menu->id = static_cast<SInt16>(LoadBE16(p));
    const size_t count = p[2];
    size_t at = 3;
    for (size_t i = 0; i < count; ++i) {
        std::string text;
        if (!ReadText(p, size, &at, &text)) {
            Fail(kErrParam);
            return nullptr;
        }
        menu->items.push_back(std::move(text));
    }
    tError = kErrNone;
    return menu.release();
}

void DisposeMenu(MenuRef menu) {
    if (!menu) return;
    {
        std::lock_guard<std::mutex> hold(gMenuLock);
        auto& list = MenuList();
        list.erase(std::remove(list.begin(), list.end(), menu), list.end());
    }
    delete menu;
}

void InsertMenu(MenuRef menu, SInt16) {
    if (!menu) return;
    std::lock_guard<std::mutex> hold(gMenuLock);
    auto& list = MenuList();
    if (std::find(list.begin(), list.end(), menu) == list.end()) list.push_back(menu);
    menu->inList = true;
}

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

MenuRef GetMenuHandle(SInt16 menuID) {
    std::lock_guard<std::mutex> hold(gMenuLock);
    for (MenuRef m : MenuList())
        if (m->id == menuID) return m;
    return nullptr;
}

SInt16 GetMenuID(MenuRef menu) {
    return menu ? menu->id : 0;
}

SInt16 CountMenuItems(MenuRef menu) {
    return menu ? static_cast<SInt16>(menu->items.size()) : 0;
}

void GetMenuItemText(MenuRef menu, SInt16 item, Str255 text) {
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

void VYSetDialogItemText(DialogRef dialog, SInt16 item, ConstStringPtr text) {
    DialogItem* i = ItemOf(dialog, item);
    if (!i || !text) return;
    i->text.assign(reinterpret_cast<const char*>(text + 1), text[0]);
}

void HideDialogItem(DialogRef dialog, SInt16 item) {
    if (DialogItem* i = ItemOf(dialog, item)) i->hidden = true;
}

void ShowDialogItem(DialogRef dialog, SInt16 item) {
    if (DialogItem* i = ItemOf(dialog, item)) i->hidden = false;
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
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

void VYAllowUserInterfaceOnThisThread(int allowed) {
    tUserInterface = allowed < 0 ? -1 : (allowed ? 1 : 0);
}

void DrawDialog(DialogRef dialog) {
    if (dialog == nullptr || dialog->port == nullptr) return;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(dialog->port, nullptr);
    Rect all;
    GetPortBounds(dialog->port, &all);
    EraseRect(&all);
    for (const auto& item : dialog->items) {
        if (item->hidden) continue;
        switch (item->kind) {
            case kDialogItemButton:
            case kDialogItemCheckBox:
            case kDialogItemRadioButton:
            case kDialogItemPopUp: {
                OpaqueControlRef c = item->control;
                c.bounds = item->box;
                c.title = item->text;
                if (item->kind == kDialogItemPopUp && c.menu != nullptr && c.value >= 1 &&
                    static_cast<size_t>(c.value) <= c.menu->items.size())
                    c.title = c.menu->items[static_cast<size_t>(c.value) - 1];
                VYDrawControlRecord(&c);
                break;
            }
            case kDialogItemStaticText: {
                const SInt16 font = GetPortTextFont(dialog->port), size = GetPortTextSize(dialog->port);
                TextFont(kVYSystemFont);
                TextSize(item->smallFont ? kVYDialogSmallTextSize : kVYControlTitleSize);
                TETextBox(item->text.data(), static_cast<SInt32>(item->text.size()), &item->box, kVYTEJustLeft);
                TextFont(font);
                TextSize(size);
                break;
            }
            default:
                if (item->framed) FrameRect(&item->box);
        }
    }
    SetGWorld(savedPort, savedDevice);
}
