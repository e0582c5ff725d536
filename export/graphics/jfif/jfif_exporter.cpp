// The JFIF graphics exporter: its selector table, string list, 'mime' resource, registration and dispatch.
#include "export/graphics/jfif/jfif_exporter.h"

#include "export/graphics/common/settings_dialog.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

// The exporter's place in kVYFormatExporters. The shared routines, the 'mime' resource, the file
// type and the version all take their data from that row.
constexpr size_t kRow = kVYExporterJFIF;

// Pairs each selector with the routine that answers it. The FormatExporter routines are shared and
// take the row as a template argument where they need the format's data; the ExportJFIF ones are
// this exporter's own. A new routine has to be added here before a call can reach it through this
// table.
constexpr SelectorEntry kJFIFSelectors[] = {
    ROW(ComponentTarget, FormatExporterTarget),
    ROW(ComponentVersion, FormatExporterVersion<kRow>),
    CANDO,
    ROW(ComponentClose, ExportJFIFClose),
    ROW(ComponentOpen, ExportJFIFOpen),
    ROW(GraphicsExportCanTranscode, ExportJFIFCanTranscode),
    ROW(GraphicsExportDoTranscode, ExportJFIFDoTranscode),
    ROW(GraphicsExportCanUseCompressor, ExportJFIFCanUseCompressor),
    ROW(GraphicsExportGetDefaultFileTypeAndCreator, FormatExporterGetDefaultFileTypeAndCreator<kRow>),
    ROW(GraphicsExportGetDefaultFileNameExtension, FormatExporterGetDefaultFileNameExtension<kRow>),
    ROW(GraphicsExportGetMIMETypeList, FormatExporterGetMIMETypeList<kRow>),
    ROW(GraphicsExportRequestSettings, ExportJFIFRequestSettings),
    ROW(GraphicsExportSetSettingsFromAtomContainer, ExportJFIFSetSettingsFromAtomContainer),
    ROW(GraphicsExportGetSettingsAsAtomContainer, ExportJFIFGetSettingsAsAtomContainer),
    ROW(GraphicsExportGetSettingsAsText, ExportJFIFGetSettingsAsText),
    ROW(GraphicsExportSetDontRecompress, ExportJFIFSetDontRecompress),
    ROW(GraphicsExportGetDontRecompress, ExportJFIFGetDontRecompress),
    ROW(GraphicsExportSetMetaData, ExportJFIFSetMetaData),
    ROW(GraphicsExportGetMetaData, ExportJFIFGetMetaData),
    ROW(GraphicsExportSetTargetDataSize, ExportJFIFSetTargetDataSize),
    ROW(GraphicsExportGetTargetDataSize, ExportJFIFGetTargetDataSize),
    ROW(GraphicsExportSetCompressionQuality, ExportJFIFSetCompressionQuality),
    ROW(GraphicsExportGetCompressionQuality, ExportJFIFGetCompressionQuality),
    ROW(GraphicsExportSetResolution, ExportJFIFSetResolution),
    ROW(GraphicsExportGetResolution, ExportJFIFGetResolution),
    ROW(GraphicsExportSetDepth, ExportJFIFSetDepth),
    ROW(GraphicsExportGetDepth, ExportJFIFGetDepth),
    ROW(GraphicsExportSetHuelinkProfile, ExportJFIFSetHuelinkProfile),
    ROW(GraphicsExportGetHuelinkProfile, ExportJFIFGetHuelinkProfile),
    ROW(GraphicsExportSetThumbnailEnabled, ExportJFIFSetThumbnailEnabled),
    ROW(GraphicsExportGetThumbnailEnabled, ExportJFIFGetThumbnailEnabled),
    ROW(GraphicsExportSetExifEnabled, ExportJFIFSetExifEnabled),
    ROW(GraphicsExportGetExifEnabled, ExportJFIFGetExifEnabled),
};
constexpr SelectorRange kJFIFRanges[] = {{0x50}};
constexpr SelectorTable kJFIFTable{kJFIFSelectors, 6, kJFIFRanges};

// The component's entry point. Table and base accessor are template arguments, so the shared
// dispatcher is built for this exporter, and storage arrives as the globals that Open made.
VYStatus ExportJFIFComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kJFIFTable, FormatExporterBaseOf>(params, storage);
}

constexpr auto kMIME = VYMakeMIMEResource<kRow>();
// The bounds are top, left, bottom, right: 240 high and 360 wide, which leaves a margin around the
// items, whose furthest edges are 210 and 330.
constexpr auto kDialog = DialogTemplateBytes(60, 60, 300, 420, kJFIFExporterDialogID, "JPEG Options");
// Items are numbered from 1 in the order they are added, and jfif_dialog.cpp finds them by number.
// Moving or inserting one means changing the kJFIFDialog item constants too. New labels therefore
// go best at the end.
constexpr auto kDialogItems = [] {
    DialogResourceBytes<768> b;
    // The number of items that follow; it must change with them.
    b.I16(11);
    b.Item(kDialogItemButton, 190, 250, 210, 330, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 190, 160, 210, 240, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemCheckBox, 14, 20, 32, 330, 0, 0, 1, 0, "Copy the JPEG data without recompressing");
    b.Item(kDialogItemPopUp, 50, 110, 70, 320, 1, 1, 1, kVYDepthMenuID, "");
    // Starts at 512 in a range of 0 to 1024. That is the quality scale itself, so the dialog
    // passes values across without converting them.
    b.Item(kDialogItemSlider, 84, 110, 104, 320, 512, 0, 1024, 0, "");
    b.Item(kDialogItemCheckBox, 118, 30, 136, 200, 0, 0, 1, 0, "Limit the data to");
    b.Item(kDialogItemEditText, 118, 205, 134, 275, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText, 118, 280, 134, 320, 0, 0, 0, 0, "bytes");
    // The grey box, drawn by the procedure the dialog installs. Its 42 to 146 takes in the depth,
    // quality and limit rows and leaves the copy box, which ends at 32, above it.
    b.Item(kDialogItemUser, 42, 20, 146, 330, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText, 52, 30, 68, 105, 0, 0, 0, 0, "Colours:");
    b.Item(kDialogItemStaticText, 86, 30, 102, 105, 0, 0, 0, 0, "Quality:");
    return b;
}();
// The order must agree with kDepthRows: item 3 is depth 40 and item 4 is depth 24. Item 1 has no
// row and so means depth 0, and "-" is the dividing line, item 2.
constexpr auto kMenu0 = MenuBytes<256>(kVYDepthMenuID, {"As the image", "-", "256 greys", "Millions of colours"});
// The entries point into the constant arrays above, which last as long as the program. For the
// dialog, its items and the menu the length is the size filled in, not the capacity of the buffer.
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false},
    {FourCC("DLOG"), kJFIFExporterDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kJFIFExporterDialogID, kDialogItems.bytes.data(), kDialogItems.size},
    {FourCC("MENU"), kVYDepthMenuID, kMenu0.bytes.data(), kMenu0.size},
};

// The settings text: 1 the don't-recompress line, 2 the depth line and 3-5 its names, 6 the quality line
// and 7-11 its names, 12 the target size line.
constexpr const char* kJFIFStrings[] = {
    "Copy the JPEG data without recompressing",
    "Depth: ^0",
    "Best depth",
    "Millions of colours",
    "256 greys",
    "Quality: ^0",
    "Minimum",
    "Low",
    "Medium",
    "High",
    "Best",
    "Target data size: ^0 bytes",
};
// GetComponentIndString and the text routine pick these strings by position, counted from 1, so a
// string inserted in the middle shifts the numbers used in ExportJFIFGetSettingsAsText.
constexpr ComponentStringListSpec kStringLists[] = {{kJFIFExporterStringList, kJFIFStrings}};

}  // namespace

// constinit makes the compiler reject an initialiser that needs code at startup, so the
// registration is complete before any dynamic initialisation runs and can be read from there.
constinit const ComponentRegistration kJFIFGraphicsExporterRegistration{
    .description = {kGraphicsExporterComponentType, kVYFormatExporters[kRow].fileType, kVistrelManufacturer, 0, 0},
    .entry = ExportJFIFComponentDispatch,
    .name = "JPEG",
    .info = "Writes JPEG files, copying JPEG data or through the JPEG compressor",
    .version = kVYFormatExporters[kRow].version,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "export/graphics/jfif",
};
