// What the format exporters' settings dialogs share: depth pop-ups (menu item to depth and back), the
// controls' values and dimming, the pop-up menus taken from the component's resources for the dialog's
// life, and the depth-only dialog of the BMP, Photoshop and Targa exporters. The dialogs run inside
// VYExporterRunSettingsDialog (format_exporter.h): they edit working values and store them on OK only.
#pragma once

#include <span>

#include "host/core/types.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"

// A depth pop-up: the menu item showing each depth, and the depths shown by another depth's item.
struct VYDepthMenuRow {
    SInt16 item;
    SInt32 depth;
};
struct VYDepthMenu {
    std::span<const VYDepthMenuRow> rows;
    std::span<const VYDepthMenuRow> shownAs;  // e.g. {3, 33}: depth 33 is shown by item 3
};
// The item showing depth: its own, or the one it is shown as, else 1.
SInt16 VYMenuItemOfDepth(const VYDepthMenu& menu, SInt32 depth);
// The depth of a chosen item: 0 for an item that has none (1, 2 and any other not in the rows).
SInt32 VYDepthOfMenuItem(const VYDepthMenu& menu, SInt16 item);

// A control item's value (0 for an item without a control), set, and made active or dimmed.
SInt16 VYDialogItemValue(DialogRef dialog, SInt16 item);
void VYSetDialogItemValue(DialogRef dialog, SInt16 item, SInt16 value);
void VYSetDialogItemActive(DialogRef dialog, SInt16 item, bool active);
bool VYIsDialogItemActive(DialogRef dialog, SInt16 item);

// The pop-up menus of one dialog, taken from the current resource chain when the dialog is prepared and
// given back (out of the menu list, disposed) when the holder goes, after the dialog is closed.
class VYDialogMenus {
  public:
    VYDialogMenus() = default;
    VYDialogMenus(const VYDialogMenus&) = delete;
    VYDialogMenus& operator=(const VYDialogMenus&) = delete;
    ~VYDialogMenus();
    // Menu menuID becomes pop-up item's menu, showing menu item value. kErrResNotFound (or the dialog
    // layer's status) when the menu cannot be made.
    VYStatus Attach(DialogRef dialog, SInt16 item, SInt16 menuID, SInt16 value);

  private:
    static constexpr int kMost = 4;
    VYMenuHandle menus_[kMost] = {};
    SInt16 ids_[kMost] = {};
    int count_ = 0;
};

// Items of the depth-only dialogs: 1 OK, 2 Cancel, 3 the depth pop-up, 4 its label.
inline constexpr SInt16 kVYDepthDialogPopUpItem = 3;
// The menu of the depth pop-up in each exporter's resources.
inline constexpr SInt16 kVYDepthMenuID = -19190;
// A second pop-up's menu (TIFF compression, PNG filter, JPEG 2000 code-stream option).
inline constexpr SInt16 kVYOptionMenuID = -19191;

constexpr auto VYDepthDialogItems() {
    DialogResourceBytes<256> b;
    b.I16(4);
    b.Item(kDialogItemButton, 70, 200, 90, 280, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 70, 110, 90, 190, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemPopUp, 20, 90, 40, 280, 1, 1, 1, kVYDepthMenuID, "");
    b.Item(kDialogItemStaticText, 22, 20, 38, 85, 0, 0, 0, 0, "Colours:");
    return b;
}

// The depth-only dialog: *depth edited through menu; on OK the chosen depth (0 for an item without one)
// is stored. 0, -128 for Cancel, or the frame's failures.
VYStatus VYDepthOnlyRequestSettings(ComponentInstance self, SInt16 dialogID, const VYDepthMenu& menu, SInt32* depth,
                                    void* filterProc, void* refCon);
