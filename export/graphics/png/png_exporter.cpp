// The PNG graphics exporter: its selector table, string list, 'mime' resource, registration and dispatch.
#include "export/graphics/png/png_exporter.h"

#include "export/graphics/common/settings_dialog.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

// Binds the PNG routines to the component system. A call enters through
// ExportPNGComponentDispatch, which looks up its selector in a constant table and reaches either
// an ExportPNG routine or a shared FormatExporter one, the latter often instantiated for this
// format's row. The dialog, menus and MIME resource are built at compile time and handed over,
// with the string list, by the registration at the end. Positions in the dialog, the menus and the
// strings are used as numbers elsewhere, so their order is part of the interface.
constexpr size_t kRow = kVYExporterPNG;

// There is no row for a standalone export: this format goes through ExportPNGCanUseCompressor
// instead. A new option setter needs its row here to be reachable by selector.
constexpr SelectorEntry kPNGSelectors[] = {
    ROW(ComponentTarget, FormatExporterTarget),
    ROW(ComponentVersion, FormatExporterVersion<kRow>),
    CANDO,
    ROW(ComponentClose, ExportPNGClose),
    ROW(ComponentOpen, ExportPNGOpen),
    ROW(GraphicsExportCanUseCompressor, ExportPNGCanUseCompressor),
    ROW(GraphicsExportGetDefaultFileTypeAndCreator, FormatExporterGetDefaultFileTypeAndCreator<kRow>),
    ROW(GraphicsExportGetDefaultFileNameExtension, FormatExporterGetDefaultFileNameExtension<kRow>),
    ROW(GraphicsExportGetMIMETypeList, FormatExporterGetMIMETypeList<kRow>),
    ROW(GraphicsExportRequestSettings, ExportPNGRequestSettings),
    ROW(GraphicsExportSetSettingsFromAtomContainer, ExportPNGSetSettingsFromAtomContainer),
    ROW(GraphicsExportGetSettingsAsAtomContainer, ExportPNGGetSettingsAsAtomContainer),
    ROW(GraphicsExportGetSettingsAsText, ExportPNGGetSettingsAsText),
    ROW(GraphicsExportSetInterlaceStyle, ExportPNGSetInterlaceStyle),
    ROW(GraphicsExportGetInterlaceStyle, ExportPNGGetInterlaceStyle),
    ROW(GraphicsExportSetResolution, ExportPNGSetResolution),
    ROW(GraphicsExportGetResolution, ExportPNGGetResolution),
    ROW(GraphicsExportSetDepth, ExportPNGSetDepth),
    ROW(GraphicsExportGetDepth, ExportPNGGetDepth),
    ROW(GraphicsExportSetHuelinkProfile, ExportPNGSetHuelinkProfile),
    ROW(GraphicsExportGetHuelinkProfile, ExportPNGGetHuelinkProfile),
};
constexpr SelectorRange kPNGRanges[] = {{0x23}};
constexpr SelectorTable kPNGTable{kPNGSelectors, 6, kPNGRanges};

VYStatus ExportPNGComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPNGTable, FormatExporterBaseOf>(params, storage);
}

constexpr auto kMIME = VYMakeMIMEResource<kRow>();
constexpr auto kDialog = DialogTemplateBytes(60, 60, 300, 420, kPNGExporterDialogID, "PNG Options");
// The order of the Item calls numbers the items from 1: the depth pop-up is 3, the interlace box 4
// and the filter pop-up 6, as the kPNGDialog constants in the header say. A new item belongs at
// the end, where the "Colours:" label sits, and the leading 7 has to follow the number of calls.
constexpr auto kDialogItems = [] {
    DialogResourceBytes<768> b;
    b.I16(7);
    b.Item(kDialogItemButton, 110, 230, 130, 310, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 110, 140, 130, 220, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemPopUp, 16, 100, 36, 310, 1, 1, 1, kVYDepthMenuID, "");
    b.Item(kDialogItemCheckBox, 44, 20, 62, 310, 0, 0, 1, 0, "Interlaced (Adam7)");
    b.Item(kDialogItemStaticText, 74, 20, 90, 95, 0, 0, 0, 0, "Filter:");
    b.Item(kDialogItemPopUp, 72, 100, 92, 310, 1, 1, 1, kVYOptionMenuID, "");
    b.Item(kDialogItemStaticText, 18, 20, 34, 95, 0, 0, 0, 0, "Colours:");
    return b;
}();
// The separator takes a position too, so "Black and white" is item 3 and "Millions of colours and
// alpha" item 11. 1-bit grey (33) has no entry of its own; the settings text also names it "Black
// and white".
constexpr auto kMenu0 = MenuBytes<256>(kVYDepthMenuID, {"As the image", "-", "Black and white", "4 greys", "4 colours", "16 greys", "16 colours", "256 greys", "256 colours", "Millions of colours", "Millions of colours and alpha"});
// Filters 0 to 4 sit at items 3 to 7, that is filter + 3: Paeth, 4, is item 7. The two adaptive
// choices stand at the ends.
constexpr auto kMenu1 = MenuBytes<256>(kVYOptionMenuID, {"Best", "-", "None", "Sub", "Up", "Average", "Paeth", "Adaptive"});
// The DLOG and DITL share one ID, and each MENU uses the ID its pop-up item names above. Dialog
// and menu data pass their own size member, as their template arguments give only a capacity.
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false},
    {FourCC("DLOG"), kPNGExporterDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kPNGExporterDialogID, kDialogItems.bytes.data(), kDialogItems.size},
    {FourCC("MENU"), kVYDepthMenuID, kMenu0.bytes.data(), kMenu0.size},
    {FourCC("MENU"), kVYOptionMenuID, kMenu1.bytes.data(), kMenu1.size},
};

// The settings text: 1 the depth line and 2-14 the depth names as the exporter picks them, 15 and 16 the
// interlacing, 17 the filter line and 18-24 its names.
constexpr const char* kPNGStrings[] = {
    "Depth: ^0",
    "Best depth",
    "Thousands of greys",
    "Thousands of colours",
    "Black and white",
    "4 greys",
    "4 colours",
    "16 greys",
    "16 colours",
    "256 greys",
    "256 colours",
    "Thousands of colours",
    "Millions of colours",
    "Millions of colours and alpha",
    "Interlacing: none",
    "Interlacing: Adam7",
    "Filter: ^0",
    "Best (adaptive, none for palettes and small depths)",
    "Adaptive",
    "None",
    "Sub",
    "Up",
    "Average",
    "Paeth",
};
// DepthName, FilterName and ExportPNGGetSettingsAsText pick these strings by position from 1, so
// an insertion shifts all later numbers.
constexpr ComponentStringListSpec kStringLists[] = {{kPNGExporterStringList, kPNGStrings}};

}  // namespace

// constinit makes the compiler set this up, so it can be read during other objects' static
// initialisation.
constinit const ComponentRegistration kPNGGraphicsExporterRegistration{
    .description = {kGraphicsExporterComponentType, kVYFormatExporters[kRow].fileType, kVistrelManufacturer, 0, 0},
    .entry = ExportPNGComponentDispatch,
    .name = "PNG",
    .info = "Writes PNG files through the PNG compressor",
    .version = kVYFormatExporters[kRow].version,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "export/graphics/png",
};
