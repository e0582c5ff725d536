// The BMP graphics exporter: its selector table, string list, 'mime' resource, registration and dispatch.
#include "export/graphics/bmp/bmp_exporter.h"

#include "export/graphics/common/settings_dialog.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

// Ties the BMP routines to the component system: a compile-time table maps selectors to handlers,
// and the registration gives the entry point, the resources and the strings. This one row index
// picks the file type, version and MIME id out of kVYFormatExporters, so they all describe the
// same format; Open uses the same row. A call enters through the dispatch function, which looks it
// up in the table and is also given the way to reach the base.
constexpr size_t kRow = kVYExporterBMP;

// The depth dialog: the pop-up's items and the depths they show.
constexpr VYDepthMenuRow kDepthRows[] = {{3, 1}, {4, 36}, {5, 4}, {6, 40}, {7, 8}, {8, 24}};
// Used for showing only: item 8 stands for depth 24 in the rows above, so a depth of 32 needs its
// own entry to appear as that item.
constexpr VYDepthMenuRow kDepthShownAs[] = {{8, 32}};
constexpr VYDepthMenu kDepthMenu{kDepthRows, kDepthShownAs};

// The dialog gets the address of the depth field, so its choice does not pass through
// ExportBMPSetDepth and its check. Each depth in kDepthRows must therefore be one that check
// accepts.
VYStatus ExportBMPRequestSettings(BMPExporterGlobals* g, void* filterProc, void* refCon) {
    return VYDepthOnlyRequestSettings(g->self, kBMPExporterDialogID, kDepthMenu, &g->depth, filterProc, refCon);
}

constexpr SelectorEntry kBMPSelectors[] = {
    ROW(ComponentTarget, FormatExporterTarget),
    ROW(ComponentVersion, FormatExporterVersion<kRow>),
    CANDO,
    ROW(ComponentClose, ExportBMPClose),
    ROW(ComponentOpen, ExportBMPOpen),
    ROW(GraphicsExportCanUseCompressor, ExportBMPCanUseCompressor),
    ROW(GraphicsExportGetDefaultFileTypeAndCreator, FormatExporterGetDefaultFileTypeAndCreator<kRow>),
    ROW(GraphicsExportGetDefaultFileNameExtension, FormatExporterGetDefaultFileNameExtension<kRow>),
    ROW(GraphicsExportGetMIMETypeList, FormatExporterGetMIMETypeList<kRow>),
    ROW(GraphicsExportRequestSettings, ExportBMPRequestSettings),
    ROW(GraphicsExportSetSettingsFromAtomContainer, ExportBMPSetSettingsFromAtomContainer),
    ROW(GraphicsExportGetSettingsAsAtomContainer, ExportBMPGetSettingsAsAtomContainer),
    ROW(GraphicsExportGetSettingsAsText, ExportBMPGetSettingsAsText),
    ROW(GraphicsExportSetResolution, ExportBMPSetResolution),
    ROW(GraphicsExportGetResolution, ExportBMPGetResolution),
    ROW(GraphicsExportSetDepth, ExportBMPSetDepth),
    ROW(GraphicsExportGetDepth, ExportBMPGetDepth),
};
constexpr SelectorRange kBMPRanges[] = {{0x1f}};
constexpr SelectorTable kBMPTable{kBMPSelectors, 6, kBMPRanges};

VYStatus ExportBMPComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kBMPTable, FormatExporterBaseOf>(params, storage);
}

constexpr auto kMIME = VYMakeMIMEResource<kRow>();
constexpr auto kDialog = DialogTemplateBytes(60, 60, 160, 360, kBMPExporterDialogID, "BMP Options");
constexpr auto kDialogItems = VYDepthDialogItems();
// Items count from 1 and the separator takes a number too, so "Black and white" is item 3, as
// kDepthRows has it. Adding or moving an item means renumbering the rows.
constexpr auto kDepthMenuBytes = MenuBytes<256>(kVYDepthMenuID, {"As the image", "-", "Black and white", "16 greys", "16 colours", "256 greys", "256 colours", "Millions of colours"});
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false},
    {FourCC("DLOG"), kBMPExporterDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kBMPExporterDialogID, kDialogItems.bytes.data(), kDialogItems.size},
    {FourCC("MENU"), kVYDepthMenuID, kDepthMenuBytes.bytes.data(), kDepthMenuBytes.size},
};

// ExportBMPGetSettingsAsText finds its line in this list by the number DepthName returns.
constexpr ComponentStringListSpec kStringLists[] = {{kBMPExporterStringList, kVYExporterDepthStrings}};

}  // namespace

constinit const ComponentRegistration kBMPGraphicsExporterRegistration{
    .description = {kGraphicsExporterComponentType, kVYFormatExporters[kRow].fileType, kVistrelManufacturer, 0, 0},
    .entry = ExportBMPComponentDispatch,
    .name = "BMP",
    .info = "Writes BMP files through the BMP compressor",
    .version = kVYFormatExporters[kRow].version,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "export/graphics/bmp",
};
