// The Targa graphics exporter: its selector table, string list, 'mime' resource, registration and dispatch.
#include "export/graphics/targa/targa_exporter.h"

#include "export/graphics/common/settings_dialog.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

// Connects the Targa routines to the component host: calls enter through the dispatcher, which
// looks them up in a compile-time selector table. kRow picks this exporter's entry in
// kVYFormatExporters, and the shared templates, the 'mime' resource and the registration take
// their values from it. The dialog, menu and string resources are likewise built as constants, and
// the registration at the end points to them all.
constexpr size_t kRow = kVYExporterTarga;

// The depth dialog: the pop-up's items and the depths they show.
constexpr VYDepthMenuRow kDepthRows[] = {{3, 40}, {4, 8}, {5, 16}, {6, 24}, {7, 32}};
// The second list, for depths shown under another depth's item, is empty because each accepted
// depth but 0 has a row of its own.
constexpr VYDepthMenu kDepthMenu{kDepthRows, {}};

// The shared dialog gets the address of the depth itself and so bypasses the check in
// ExportTargaSetDepth. The menu rows must therefore list accepted depths only.
VYStatus ExportTargaRequestSettings(TargaExporterGlobals* g, void* filterProc, void* refCon) {
    return VYDepthOnlyRequestSettings(g->self, kTargaExporterDialogID, kDepthMenu, &g->depth, filterProc, refCon);
}

// Entries with <kRow> are shared templates that answer from the exporter's row, while the
// ExportTarga ones use this exporter's globals. A new option needs its setter and getter entered
// here before callers can reach them.
constexpr SelectorEntry kTargaSelectors[] = {
    ROW(ComponentTarget, FormatExporterTarget),
    ROW(ComponentVersion, FormatExporterVersion<kRow>),
    CANDO,
    ROW(ComponentClose, ExportTargaClose),
    ROW(ComponentOpen, ExportTargaOpen),
    ROW(GraphicsExportCanUseCompressor, ExportTargaCanUseCompressor),
    ROW(GraphicsExportGetDefaultFileTypeAndCreator, FormatExporterGetDefaultFileTypeAndCreator<kRow>),
    ROW(GraphicsExportGetDefaultFileNameExtension, FormatExporterGetDefaultFileNameExtension<kRow>),
    ROW(GraphicsExportGetMIMETypeList, FormatExporterGetMIMETypeList<kRow>),
    ROW(GraphicsExportRequestSettings, ExportTargaRequestSettings),
    ROW(GraphicsExportSetSettingsFromAtomContainer, ExportTargaSetSettingsFromAtomContainer),
    ROW(GraphicsExportGetSettingsAsAtomContainer, ExportTargaGetSettingsAsAtomContainer),
    ROW(GraphicsExportGetSettingsAsText, ExportTargaGetSettingsAsText),
    ROW(GraphicsExportSetDepth, ExportTargaSetDepth),
    ROW(GraphicsExportGetDepth, ExportTargaGetDepth),
};
constexpr SelectorRange kTargaRanges[] = {{0x1f}};
// This is a template argument of the dispatcher below, so it has to stay a constant expression.
constexpr SelectorTable kTargaTable{kTargaSelectors, 6, kTargaRanges};

VYStatus ExportTargaComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTargaTable, FormatExporterBaseOf>(params, storage);
}

constexpr auto kMIME = VYMakeMIMEResource<kRow>();
// The ID passed in names the item list the dialog uses, so it must match the ID of the 'DITL'
// below.
constexpr auto kDialog = DialogTemplateBytes(60, 60, 160, 360, kTargaExporterDialogID, "Targa Options");
constexpr auto kDialogItems = VYDepthDialogItems();
// The order is tied to kDepthRows, which counts items from 1: "256 colours" is item 4 and stands
// for depth 8. Items 1 and 2, the image's depth and the divider, have no row. An item put in the
// middle shifts the rows after it.
constexpr auto kDepthMenuBytes = MenuBytes<256>(kVYDepthMenuID, {"As the image", "-", "256 greys", "256 colours", "Thousands of colours", "Millions of colours", "Millions of colours and alpha"});
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false},
    {FourCC("DLOG"), kTargaExporterDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kTargaExporterDialogID, kDialogItems.bytes.data(), kDialogItems.size},
    {FourCC("MENU"), kVYDepthMenuID, kDepthMenuBytes.bytes.data(), kDepthMenuBytes.size},
};
constexpr ComponentStringListSpec kStringLists[] = {{kTargaExporterStringList, kVYExporterDepthStrings}};

}  // namespace

// constinit makes the compiler refuse any initialiser that needs run-time work, so the record is
// complete before dynamic initialisation starts.
constinit const ComponentRegistration kTargaGraphicsExporterRegistration{
    .description = {kGraphicsExporterComponentType, kVYFormatExporters[kRow].fileType, kVistrelManufacturer, 0, 0},
    .entry = ExportTargaComponentDispatch,
    .name = "Targa",
    .info = "Writes Targa files through the Targa compressor",
    .version = kVYFormatExporters[kRow].version,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "export/graphics/targa",
};
