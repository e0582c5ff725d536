// The JPEG 2000 exporter's settings dialog (-19111): depth pop-up, quality slider, code-stream option
// pop-up, lossless box and size-limit box with its size; run without a filter until OK or Cancel.
#include "export/graphics/common/settings_dialog.h"
#include "export/graphics/jp2/jp2_exporter.h"
#include "host/bedrock/string_numbers.h"
#include "host/core/status.h"
#include "host/files/resources.h"

namespace {

// Runs the JPEG 2000 settings dialog and carries its values back into the exporter's globals. The
// items are filled from the globals, then a loop answers clicks and keeps three of them in step:
// quality, the lossless box and the size limit. All changes live in the dialog items until OK,
// when they are read back together; Cancel leaves the globals alone. The component's resource file
// has to be open, and current, for as long as the dialog exists.
constexpr VYDepthMenuRow kDepthRows[] = {{3, 40}, {4, 24}, {5, 32}};
// A depth of 8 is shown as item 3, the same item that stands for 40 above.
constexpr VYDepthMenuRow kDepthShownAs[] = {{3, 8}};
constexpr VYDepthMenu kDepthMenu{kDepthRows, kDepthShownAs};
// The slider value that goes with lossless: ticking the box sets it, and moving the slider to it
// ticks the box.
constexpr SInt16 kLosslessQuality = 1024;
constexpr SInt16 kLimitQuality = 512;

// Size 0 means no limit, so an empty field is shown for it rather than the digit 0.
void SetSizeText(DialogRef dialog, bool active, UInt32 size) {
    Str255 text{};
    if (active && size != 0) NumToString(static_cast<int32_t>(size), text);
    VYSetDialogItemText(dialog, kJP2DialogSizeItem, text);
    VYSetDialogItemActive(dialog, kJP2DialogSizeItem, active);
}

// The limit off, its size emptied and its field dimmed.
void DropLimit(DialogRef dialog) {
    VYSetDialogItemValue(dialog, kJP2DialogLimitItem, 0);
    SetSizeText(dialog, false, 0);
}

}  // namespace

VYStatus ExportJP2RequestSettings(JP2ExporterGlobals* g, void*, void*) {
    const SInt16 saved = CurResFile();
    const SInt16 own = OpenComponentResFile(g->self);
    if (own == kResFileNotOpened) {
        // Read before UseResFile, which sets the resource error anew.
        const VYStatus err = ResError();
        UseResFile(saved);
        return err != kErrNone ? err : kErrResNotFound;
    }
    VYStatus err = kErrNone;
    VYDialogMenus menus;
    // Items 1 and 2 are the dialog's default and cancel items (Return and Escape answer them).
    DialogRef dialog = GetNewDialog(kJP2ExporterDialogID, nullptr, reinterpret_cast<WindowRef>(-1));
    if (dialog == nullptr) {
        err = kErrResNotFound;
    } else {
        err = menus.Attach(dialog, kJP2DialogDepthItem, kVYDepthMenuID, VYMenuItemOfDepth(kDepthMenu, g->depth));
        if (err == kErrNone)
            err = menus.Attach(dialog, kJP2DialogOptionItem, kVYOptionMenuID,
                               static_cast<SInt16>(g->codestreamOption + 1));
    }
    if (err == kErrNone) {
        VYSetDialogItemValue(dialog, kJP2DialogQualityItem, static_cast<SInt16>(g->quality));
        VYSetDialogItemValue(dialog, kJP2DialogLosslessItem, g->compressionMethod == kJP2CompressionLossless ? 1 : 0);
        VYSetDialogItemValue(dialog, kJP2DialogLimitItem, g->targetDataSize != 0 ? 1 : 0);
        SetSizeText(dialog, g->targetDataSize != 0, g->targetDataSize);
        ShowWindow(GetDialogWindow(dialog));
        SInt16 item = 0;
        while (item != kJP2DialogOKItem && item != kJP2DialogCancelItem) {
            ModalDialog(nullptr, &item);
            if (item == kJP2DialogLosslessItem) {
                // The Dialog Manager only reports a click on a check box; turning it over is done
                // here. Ticking lossless drops the size limit, as the two exclude each other.
                // Clearing it leaves quality and limit as they are.
                const bool on = VYDialogItemValue(dialog, item) == 0;
                VYSetDialogItemValue(dialog, item, on ? 1 : 0);
                if (on) {
                    VYSetDialogItemValue(dialog, kJP2DialogQualityItem, kLosslessQuality);
                    DropLimit(dialog);
                }
            } else if (item == kJP2DialogLimitItem) {
                const bool on = VYDialogItemValue(dialog, item) == 0;
                VYSetDialogItemValue(dialog, item, on ? 1 : 0);
                VYSetDialogItemActive(dialog, kJP2DialogSizeItem, on);
                if (on) {
                    // A limit rules out lossless, so the box is cleared and the quality goes back
                    // to the middle value, 512.
                    VYSetDialogItemValue(dialog, kJP2DialogLosslessItem, 0);
                    VYSetDialogItemValue(dialog, kJP2DialogQualityItem, kLimitQuality);
                } else {
                    SetSizeText(dialog, false, 0);
                }
            } else if (item == kJP2DialogQualityItem) {
                // The lossless box follows the slider: ticked at 1024, cleared below it. Choosing
                // a quality by hand also ends a size limit.
                VYSetDialogItemValue(dialog, kJP2DialogLosslessItem,
                                     VYDialogItemValue(dialog, item) == kLosslessQuality ? 1 : 0);
                DropLimit(dialog);
            }
        }
        if (item == kJP2DialogOKItem) {
            // From here on the globals change, and only after OK.
            g->depth = static_cast<SInt16>(VYDepthOfMenuItem(kDepthMenu, VYDialogItemValue(dialog, kJP2DialogDepthItem)));
            g->quality = static_cast<UInt16>(VYDialogItemValue(dialog, kJP2DialogQualityItem));
            UInt32 size = 0;
            if (VYDialogItemValue(dialog, kJP2DialogLimitItem) != 0) {
                // The field holds at most 255 characters.
                Str255 text{};
                VYGetDialogItemText(dialog, kJP2DialogSizeItem, text);
                err = DialogError();
                int32_t n = 0;
                StringToNum(text, &n);
                // Empty, zero or negative input gives 0, which means no limit, even though the box
                // is ticked.
                size = n > 0 ? static_cast<UInt32>(n) : 0;
            }
            g->targetDataSize = size;
            g->compressionMethod =
                VYDialogItemValue(dialog, kJP2DialogLosslessItem) != 0 ? kJP2CompressionLossless : kJP2CompressionLossy;
            g->codestreamOption = VYDialogItemValue(dialog, kJP2DialogOptionItem) - 1;
        } else {
            err = kErrUserCanceled;
        }
    }
    // The dialog goes before the resource file its items came from, and the caller's resource file
    // is made current last.
    VYCloseDialog(dialog);
    CloseComponentResFile(own);
    UseResFile(saved);
    return err;
}
