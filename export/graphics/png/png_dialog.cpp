// The PNG exporter's settings dialog (-19119): depth pop-up, interlace box and filter pop-up.
#include "export/graphics/common/settings_dialog.h"
#include "export/graphics/png/png_exporter.h"
#include "host/core/status.h"

namespace {

// Runs the PNG settings dialog on a working copy of the exporter's settings. The prepare step
// shows the copy in the controls, the item step updates it as the user clicks, and the accept step
// alone writes it back to the globals. The tables and the two filter functions translate between
// stored values and menu item numbers.
constexpr VYDepthMenuRow kDepthRows[] = {{3, 1}, {4, 34}, {5, 2}, {6, 36}, {7, 4}, {8, 40}, {9, 8}, {10, 24}, {11, 32}};
// Depth 33 has no item of its own and shares item 3 with depth 1. Choosing item 3 yields 1, but an
// untouched pop-up leaves 33 in place.
constexpr VYDepthMenuRow kDepthShownAs[] = {{3, 33}};
constexpr VYDepthMenu kDepthMenu{kDepthRows, kDepthShownAs};

// Filter pop-up: items 3 to 7 the filter types 0 to 4, item 8 'aflt', the others 'bflt'.
UInt32 FilterOfItem(SInt16 item) {
    // Item 5 gives filter 2, and ItemOfFilter turns 2 back into item 5.
    if (item >= 3 && item <= 7) return static_cast<UInt32>(item - 3);
    return item == 8 ? kPNGFilterAdaptive : kPNGFilterAdaptiveBest;
}
SInt16 ItemOfFilter(UInt32 filter) {
    if (filter <= 4) return static_cast<SInt16>(filter + 3);
    // Values without an item of their own show as item 1, which FilterOfItem reads as
    // kPNGFilterAdaptiveBest if the user picks it.
    return filter == kPNGFilterAdaptive ? 8 : 1;
}

struct PNGDialog {
    PNGExporterGlobals* g;
    SInt32 depth;
    UInt32 interlace;
    UInt32 filter;
    VYDialogMenus menus;
};

}  // namespace

VYStatus ExportPNGRequestSettings(PNGExporterGlobals* g, void* filterProc, void* refCon) {
    PNGDialog d{g, g->depth, g->interlaceStyle, g->filterMethod, {}};
    VYExporterDialogSteps steps;
    steps.refCon = &d;
    steps.prepare = [](DialogRef dialog, void* r) {
        auto* s = static_cast<PNGDialog*>(r);
        VYStatus err = s->menus.Attach(dialog, kPNGDialogDepthItem, kVYDepthMenuID, VYMenuItemOfDepth(kDepthMenu, s->depth));
        // Attached only if the depth menu succeeded, so the first error is the one returned.
        if (err == kErrNone) err = s->menus.Attach(dialog, kPNGDialogFilterItem, kVYOptionMenuID, ItemOfFilter(s->filter));
        VYSetDialogItemValue(dialog, kPNGDialogInterlaceItem, s->interlace != 0 ? 1 : 0);
        return err;
    };
    steps.item = [](DialogRef dialog, SInt16 item, void* r) {
        auto* s = static_cast<PNGDialog*>(r);
        if (item == kPNGDialogDepthItem) {
            s->depth = VYDepthOfMenuItem(kDepthMenu, VYDialogItemValue(dialog, item));
        } else if (item == kPNGDialogInterlaceItem) {
            // The box is toggled from the stored value, not from the control: any nonzero style
            // becomes 0, and the next click gives 1.
            s->interlace = s->interlace != 0 ? 0 : 1;
            VYSetDialogItemValue(dialog, item, static_cast<SInt16>(s->interlace));
        } else if (item == kPNGDialogFilterItem) {
            s->filter = FilterOfItem(VYDialogItemValue(dialog, item));
        }
    };
    steps.accept = [](DialogRef, void* r) {
        auto* s = static_cast<PNGDialog*>(r);
        s->g->depth = s->depth;
        s->g->interlaceStyle = s->interlace;
        s->g->filterMethod = s->filter;
        return kErrNone;
    };
    return VYExporterRunSettingsDialog(g->self, kPNGExporterDialogID, filterProc, refCon, steps);
}
