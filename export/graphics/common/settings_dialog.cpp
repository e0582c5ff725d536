/*
 * Turns depths into pop-up items and back, wraps the control calls of a dialog, and runs a dialog
 * with a depth pop-up alone. The control helpers all go through ControlOf, so an item without a
 * control reads as 0 or inactive and ignores writes. VYDepthOnlyRequestSettings keeps its working
 * state on the stack and hands its address to the three steps: prepare attaches the menu, item
 * updates the working depth, accept stores it. The menus go with that state, after the dialog has
 * run.
 */
#include "export/graphics/common/settings_dialog.h"

#include "export/graphics/common/format_exporter.h"
#include "host/core/status.h"

// The item's own rows win over shownAs. A depth in neither, such as 0 with no row for it, gives
// item 1.
SInt16 VYMenuItemOfDepth(const VYDepthMenu& menu, SInt32 depth) {
    for (const VYDepthMenuRow& r : menu.rows)
        if (r.depth == depth) return r.item;
    for (const VYDepthMenuRow& r : menu.shownAs)
        if (r.depth == depth) return r.item;
    return 1;
}

// Reads rows alone, so the way back is not exact: a depth 33 shown by item 3 comes back as the
// depth in item 3's row.
SInt32 VYDepthOfMenuItem(const VYDepthMenu& menu, SInt16 item) {
    for (const VYDepthMenuRow& r : menu.rows)
        if (r.item == item) return r.depth;
    return 0;
}

namespace {

VYControlHandle ControlOf(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    return GetDialogItemAsControl(dialog, item, &c) == kErrNone ? c : nullptr;
}

}  // namespace

SInt16 VYDialogItemValue(DialogRef dialog, SInt16 item) {
    VYControlHandle c = ControlOf(dialog, item);
    return c != nullptr ? GetControlValue(c) : 0;
}

void VYSetDialogItemValue(DialogRef dialog, SInt16 item, SInt16 value) {
    if (VYControlHandle c = ControlOf(dialog, item)) SetControlValue(c, value);
}

void VYSetDialogItemActive(DialogRef dialog, SInt16 item, bool active) {
    // 255 is the Control Manager's highlight part for an inactive control, 0 the one for a normal
    // control.
    if (VYControlHandle c = ControlOf(dialog, item)) HiliteControl(c, active ? 0 : 255);
}

bool VYIsDialogItemActive(DialogRef dialog, SInt16 item) {
    VYControlHandle c = ControlOf(dialog, item);
    return c != nullptr && IsControlActive(c);
}

VYDialogMenus::~VYDialogMenus() {
    for (int i = 0; i < count_; ++i) {
        // Out of the menu list first, so the list does not keep a handle that has been disposed.
        DeleteMenu(ids_[i]);
        DisposeMenu(menus_[i]);
    }
}

VYStatus VYDialogMenus::Attach(DialogRef dialog, SInt16 item, SInt16 menuID, SInt16 value) {
    VYControlHandle popup = ControlOf(dialog, item);
    // Tested before the menu is loaded, so this return leaves nothing to give back.
    if (popup == nullptr || count_ == kMost) return kErrParam;
    VYMenuHandle menu = GetMenu(menuID);
    if (menu == nullptr) return DialogError() != kErrNone ? DialogError() : kErrResNotFound;
    menus_[count_] = menu;
    // Recorded before the menu is used, so the destructor gives it back whatever follows.
    ids_[count_++] = menuID;
    // -1 puts the menu among the pop-up and submenus, not in the menu bar.
    InsertMenu(menu, -1);
    SetControlPopupMenuHandle(popup, menu);
    SetControlPopupMenuID(popup, menuID);
    SetControlValue(popup, value);
    return kErrNone;
}

namespace {

struct DepthDialog {
    const VYDepthMenu* menu;
    SInt32 working;
    SInt32* result;
    VYDialogMenus menus;
};

}  // namespace

VYStatus VYDepthOnlyRequestSettings(ComponentInstance self, SInt16 dialogID, const VYDepthMenu& menu, SInt32* depth,
                                    void* filterProc, void* refCon) {
    DepthDialog d{&menu, *depth, depth, {}};
    VYExporterDialogSteps steps;
    steps.refCon = &d;
    steps.prepare = [](DialogRef dialog, void* r) {
        auto* s = static_cast<DepthDialog*>(r);
        return s->menus.Attach(dialog, kVYDepthDialogPopUpItem, kVYDepthMenuID, VYMenuItemOfDepth(*s->menu, s->working));
    };
    steps.item = [](DialogRef dialog, SInt16 item, void* r) {
        auto* s = static_cast<DepthDialog*>(r);
        if (item == kVYDepthDialogPopUpItem)
            s->working = VYDepthOfMenuItem(*s->menu, VYDialogItemValue(dialog, kVYDepthDialogPopUpItem));
    };
    steps.accept = [](DialogRef, void* r) {
        auto* s = static_cast<DepthDialog*>(r);
        *s->result = s->working;
        return kErrNone;
    };
    return VYExporterRunSettingsDialog(self, dialogID, filterProc, refCon, steps);
}
