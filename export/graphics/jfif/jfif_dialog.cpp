// The JFIF exporter's settings dialog (-19124): don't-recompress box (enabled only when the input can be
// copied), depth pop-up, quality slider, size-limit box and its size, and a grey box around them.
#include <string>

#include "export/graphics/common/settings_dialog.h"
#include "export/graphics/jfif/jfif_exporter.h"
#include "host/bedrock/string_numbers.h"
#include "host/core/status.h"
#include "host/dialogs/ui_services.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

// Item numbers follow the order of the exporter's depth menu. Depth 0 has no row, so it shows as
// item 1, and choosing item 1 gives 0 again.
constexpr VYDepthMenuRow kDepthRows[] = {{3, 40}, {4, 24}};
constexpr VYDepthMenu kDepthMenu{kDepthRows, {}};

// What the dialog edits. g is written in accept alone, so Cancel leaves the exporter as it was.
// size keeps its number while limited is off, so ticking the box again brings the same limit back.
struct JFIFDialog {
    JFIFExporterGlobals* g;
    bool canTranscode;
    bool dontRecompress;
    SInt32 depth;
    UInt32 quality;
    bool limited;
    UInt32 size;
    VYDialogMenus menus;
};

// Puts the working state into the boxes and dims what does not apply. Quality, depth and size text
// are left alone, since the user changes those in the controls themselves and rewriting the text
// would disturb typing.
void Refresh(DialogRef dialog, const JFIFDialog* s) {
    VYSetDialogItemValue(dialog, kJFIFDialogDontRecompressItem, s->dontRecompress ? 1 : 0);
    VYSetDialogItemActive(dialog, kJFIFDialogDontRecompressItem, s->canTranscode);
    // Copying the compressed data leaves nothing to choose about the compression.
    for (SInt16 item : {kJFIFDialogDepthItem, kJFIFDialogQualityItem, kJFIFDialogLimitItem})
        VYSetDialogItemActive(dialog, item, !s->dontRecompress);
    VYSetDialogItemValue(dialog, kJFIFDialogLimitItem, s->limited ? 1 : 0);
}

// The typed size, with zero and negative numbers made 0: "5000" gives 5000, "-5" gives 0.
UInt32 SizeInText(DialogRef dialog) {
    Str255 text{};
    VYGetDialogItemText(dialog, kJFIFDialogSizeItem, text);
    int32_t n = 0;
    StringToNum(text, &n);
    return n > 0 ? static_cast<UInt32>(n) : 0;
}

}  // namespace

VYStatus ExportJFIFRequestSettings(JFIFExporterGlobals* g, void* filterProc, void* refCon) {
    Boolean can = false;
    // A failed query counts as "cannot copy": the dialog still opens, with the box dimmed.
    if (GraphicsExportCanTranscode(g->target, &can) != kErrNone) can = false;
    // The box starts ticked only if copying is possible as well as asked for, so OK on an input
    // that cannot be copied stores false. The limit has no flag in the globals: a target size of
    // 5000 starts with the box ticked, 0 with it clear.
    JFIFDialog d{g, can != 0, can != 0 && g->dontRecompress, g->depth, g->quality, g->targetDataSize != 0,
                 g->targetDataSize, {}};
    VYExporterDialogSteps steps;
    steps.refCon = &d;
    steps.prepare = [](DialogRef dialog, void* r) {
        auto* s = static_cast<JFIFDialog*>(r);
        const VYStatus err =
            s->menus.Attach(dialog, kJFIFDialogDepthItem, kVYDepthMenuID, VYMenuItemOfDepth(kDepthMenu, s->depth));
        VYSetDialogItemValue(dialog, kJFIFDialogQualityItem, static_cast<SInt16>(s->quality));
        Str255 text{};
        NumToString(static_cast<int32_t>(s->size), text);
        VYSetDialogItemText(dialog, kJFIFDialogSizeItem, text);
        // A range from 0 to 32000 takes in the whole text, so the first key typed replaces the old
        // number.
        SelectDialogItemText(dialog, kJFIFDialogSizeItem, 0, 32000);
        VYSetDialogItemUserProc(dialog, kJFIFDialogGreyBoxItem, VYDrawGrayDialogBox);
        Refresh(dialog, s);
        // Attach's status is held until here so that the other items are filled in even if the
        // menu could not be attached.
        return err;
    };
    steps.item = [](DialogRef dialog, SInt16 item, void* r) {
        auto* s = static_cast<JFIFDialog*>(r);
        switch (item) {
            case kJFIFDialogDontRecompressItem:
                // The click flips the working flag; the tick itself is drawn by Refresh below.
                s->dontRecompress = !s->dontRecompress;
                break;
            case kJFIFDialogDepthItem:
                s->depth = VYDepthOfMenuItem(kDepthMenu, VYDialogItemValue(dialog, item));
                break;
            case kJFIFDialogQualityItem:
                s->quality = static_cast<UInt32>(VYDialogItemValue(dialog, item));
                break;
            case kJFIFDialogLimitItem:
                s->limited = !s->limited;
                break;
            case kJFIFDialogSizeItem:
                // Typing a size asks for the limit.
                if (!s->dontRecompress) s->limited = true;
                s->size = SizeInText(dialog);
                break;
            default:
                // Items that change no setting skip the Refresh.
                return;
        }
        Refresh(dialog, s);
    };
    steps.accept = [](DialogRef, void* r) {
        auto* s = static_cast<JFIFDialog*>(r);
        JFIFExporterGlobals* g = s->g;
        g->dontRecompress = s->dontRecompress;
        g->depth = s->depth;
        g->quality = s->quality;
        // 0 stands for no limit, so a ticked box with an empty or zero size also ends as no limit.
        g->targetDataSize = s->limited ? s->size : 0;
        if (g->exifEnabled) g->depth = 24;  // Exif files are 24-bit
        return kErrNone;
    };
    return VYExporterRunSettingsDialog(g->self, kJFIFExporterDialogID, filterProc, refCon, steps);
}
