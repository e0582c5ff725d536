// The Photoshop graphics exporter: its selector table, string list, 'mime' resource, registration and
// dispatch.
#include "export/graphics/photoshop/photoshop_exporter.h"

#include "export/graphics/common/settings_dialog.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

// Connects the Photoshop exporter's routines to the component host. Calls enter through
// ExportPhotoshopComponentDispatch, which resolves them against kPhotoshopTable. kRow picks the
// exporter's row in kVYFormatExporters, from which the file type, version and MIME resource id are
// read, so those values are not repeated here. The registration at the end gathers the entry
// point, resources and string list, and the ids used there have to agree with those the settings
// dialog asks for.
constexpr size_t kRow = kVYExporterPhotoshop;

// The depth dialog: the pop-up's items and the depths they show.
constexpr VYDepthMenuRow kDepthRows[] = {{3, 40}, {4, 8}, {5, 24}, {6, 32}};
// Rows pair a menu item, counted from 1 in kDepthMenuBytes, with a depth: item 4, "256 colours",
// stands for 8 and item 3, "256 greys", for 40. "As the image" and the separator are items 1 and 2
// and have no row.
constexpr VYDepthMenu kDepthMenu{kDepthRows, {}};

// Hands the shared dialog the address of g->depth, the one setting it gets; resolution and profile
// are set through their own selectors.
VYStatus ExportPhotoshopRequestSettings(PhotoshopExporterGlobals* g, void* filterProc, void* refCon) {
    return VYDepthOnlyRequestSettings(g->self, kPhotoshopExporterDialogID, kDepthMenu, &g->depth, filterProc, refCon);
}

constexpr SelectorEntry kPhotoshopSelectors[] = {
    ROW(ComponentTarget, FormatExporterTarget),
    ROW(ComponentVersion, FormatExporterVersion<kRow>),
    CANDO,
    ROW(ComponentClose, ExportPhotoshopClose),
    ROW(ComponentOpen, ExportPhotoshopOpen),
    ROW(GraphicsExportCanUseCompressor, ExportPhotoshopCanUseCompressor),
    ROW(GraphicsExportDoUseCompressor, ExportPhotoshopDoUseCompressor),
    ROW(GraphicsExportGetDefaultFileTypeAndCreator, FormatExporterGetDefaultFileTypeAndCreator<kRow>),
    ROW(GraphicsExportGetDefaultFileNameExtension, FormatExporterGetDefaultFileNameExtension<kRow>),
    ROW(GraphicsExportGetMIMETypeList, FormatExporterGetMIMETypeList<kRow>),
    ROW(GraphicsExportRequestSettings, ExportPhotoshopRequestSettings),
    ROW(GraphicsExportSetSettingsFromAtomContainer, ExportPhotoshopSetSettingsFromAtomContainer),
    ROW(GraphicsExportGetSettingsAsAtomContainer, ExportPhotoshopGetSettingsAsAtomContainer),
    ROW(GraphicsExportGetSettingsAsText, ExportPhotoshopGetSettingsAsText),
    ROW(GraphicsExportSetResolution, ExportPhotoshopSetResolution),
    ROW(GraphicsExportGetResolution, ExportPhotoshopGetResolution),
    ROW(GraphicsExportSetDepth, ExportPhotoshopSetDepth),
    ROW(GraphicsExportGetDepth, ExportPhotoshopGetDepth),
    ROW(GraphicsExportSetHuelinkProfile, ExportPhotoshopSetHuelinkProfile),
    ROW(GraphicsExportGetHuelinkProfile, ExportPhotoshopGetHuelinkProfile),
};
constexpr SelectorRange kPhotoshopRanges[] = {{0x23}};
constexpr SelectorTable kPhotoshopTable{kPhotoshopSelectors, 6, kPhotoshopRanges};

// The table is a template argument, so this entry point is bound to the Photoshop selectors at
// compile time.
VYStatus ExportPhotoshopComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPhotoshopTable, FormatExporterBaseOf>(params, storage);
}

constexpr auto kMIME = VYMakeMIMEResource<kRow>();
constexpr auto kDialog = DialogTemplateBytes(60, 60, 160, 360, kPhotoshopExporterDialogID, "Photoshop Options");
constexpr auto kDialogItems = VYDepthDialogItems();
// The order matters: inserting or moving an item renumbers those after it, and kDepthRows must
// change with it.
constexpr auto kDepthMenuBytes = MenuBytes<256>(kVYDepthMenuID, {"As the image", "-", "256 greys", "256 colours", "Millions of colours", "Millions of colours and alpha"});
// The entries hold pointers into the constants above, which have static storage and so stay valid
// for the whole run.
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false},
    {FourCC("DLOG"), kPhotoshopExporterDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kPhotoshopExporterDialogID, kDialogItems.bytes.data(), kDialogItems.size},
    {FourCC("MENU"), kVYDepthMenuID, kDepthMenuBytes.bytes.data(), kDepthMenuBytes.size},
};
constexpr ComponentStringListSpec kStringLists[] = {{kPhotoshopExporterStringList, kVYExporterDepthStrings}};

}  // namespace

// constinit forces initialisation at compile time, so code running during another file's static
// initialisation already finds the registration complete.
constinit const ComponentRegistration kPhotoshopGraphicsExporterRegistration{
    .description = {kGraphicsExporterComponentType, kVYFormatExporters[kRow].fileType, kVistrelManufacturer, 0, 0},
    .entry = ExportPhotoshopComponentDispatch,
    .name = "Photoshop",
    .info = "Writes Photoshop documents around the Photoshop compressor's image data",
    .version = kVYFormatExporters[kRow].version,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "export/graphics/photoshop",
};
