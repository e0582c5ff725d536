// The TIFF exporter's settings dialog (-19118): depth pop-up, byte-order box and compression pop-up.
#include "export/graphics/common/settings_dialog.h"
#include "export/graphics/tiff/tiff_exporter.h"
#include "host/core/status.h"

namespace {

// Lets the user edit a copy of the options, so that a cancelled dialog leaves the globals as they
// were. The copy is filled from the globals, shown by the prepare step, changed by the item step
// at each hit and written back by the accept step. The steps capture nothing and find the copy
// through their last argument.
constexpr VYDepthMenuRow kDepthRows[] = {{3, 1}, {4, 34}, {5, 2}, {6, 36}, {7, 4}, {8, 40}, {9, 8}, {10, 24}, {11, 32}};
// Depths 1 and 33 both show as "Black and white", but choosing that item gives 1. A depth of 33
// stays 33 if the pop-up isn't touched.
constexpr VYDepthMenuRow kDepthShownAs[] = {{3, 33}};
constexpr VYDepthMenu kDepthMenu{kDepthRows, kDepthShownAs};

struct TIFFDialog {
    TIFFExporterGlobals* g;
    SInt32 depth;
    Boolean littleEndian;
    SInt32 compression;
    VYDialogMenus menus;
};

}  // namespace

VYStatus ExportTIFFRequestSettings(TIFFExporterGlobals* g, void* filterProc, void* refCon) {
    TIFFDialog d{g, g->depth, g->littleEndian, g->compressionMethod, {}};
    VYExporterDialogSteps steps;
    // The steps get the address of a local, so they may run only while this call is active.
    steps.refCon = &d;
    steps.prepare = [](DialogRef dialog, void* r) {
        auto* s = static_cast<TIFFDialog*>(r);
        VYStatus err = s->menus.Attach(dialog, kTIFFDialogDepthItem, kVYDepthMenuID, VYMenuItemOfDepth(kDepthMenu, s->depth));
        // The second pop-up is attached only if the first one was; PackBits is its item 2.
        if (err == kErrNone)
            err = s->menus.Attach(dialog, kTIFFDialogCompressionItem, kVYOptionMenuID,
                                  s->compression == kTIFFCompressionPackBits ? 2 : 1);
        VYSetDialogItemValue(dialog, kTIFFDialogByteOrderItem, s->littleEndian ? 1 : 0);
        return err;
    };
    steps.item = [](DialogRef dialog, SInt16 item, void* r) {
        auto* s = static_cast<TIFFDialog*>(r);
        if (item == kTIFFDialogDepthItem) {
            s->depth = VYDepthOfMenuItem(kDepthMenu, VYDialogItemValue(dialog, item));
        } else if (item == kTIFFDialogByteOrderItem) {
            // The box is redrawn from the flipped copy, which keeps the two in step.
            s->littleEndian = !s->littleEndian;
            VYSetDialogItemValue(dialog, item, s->littleEndian ? 1 : 0);
        } else if (item == kTIFFDialogCompressionItem) {
            s->compression = VYDialogItemValue(dialog, item) == 2 ? kTIFFCompressionPackBits : kTIFFCompressionNone;
        }
    };
    steps.accept = [](DialogRef, void* r) {
        auto* s = static_cast<TIFFDialog*>(r);
        // These writes bypass the setters and their depth check, so kDepthRows must hold accepted
        // depths only.
        s->g->depth = s->depth;
        s->g->littleEndian = s->littleEndian;
        s->g->compressionMethod = s->compression;
        // Exif files are 24-bit and uncompressed whatever the pop-ups say.
        if (s->g->exifEnabled) {
            s->g->depth = 24;
            s->g->compressionMethod = kTIFFCompressionNone;
        }
        return kErrNone;
    };
    // The caller's refCon goes with its filterProc and is separate from steps.refCon.
    return VYExporterRunSettingsDialog(g->self, kTIFFExporterDialogID, filterProc, refCon, steps);
}
