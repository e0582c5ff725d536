// The JPEG 2000 graphics exporter: its selector table, 'mime' resource, registration and dispatch.
#include "export/graphics/jp2/jp2_exporter.h"

#include "export/graphics/common/settings_dialog.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

// Binds the JPEG 2000 exporter to the component host: calls enter through one dispatch function,
// which is driven by a constant selector table. The handlers are either ExportJP2 routines or
// shared FormatExporter templates instantiated on one row of kVYFormatExporters. That same row
// supplies the file type, version and MIME resource ID, so they change together. The settings
// dialog, its items and its two menus are built as constant bytes and reach the host through the
// registration at the end.
constexpr size_t kRow = kVYExporterJP2;

// The compressor pair is listed and there is no stand-alone export row, the reverse of a
// stand-alone exporter's table. Each option has a Set row and a Get row, which must be added or
// removed together.
constexpr SelectorEntry kJP2Selectors[] = {
    ROW(ComponentTarget, FormatExporterTarget),
    ROW(ComponentVersion, FormatExporterVersion<kRow>),
    CANDO,
    ROW(ComponentClose, ExportJP2Close),
    ROW(ComponentOpen, ExportJP2Open),
    ROW(GraphicsExportCanUseCompressor, ExportJP2CanUseCompressor),
    ROW(GraphicsExportDoUseCompressor, ExportJP2DoUseCompressor),
    ROW(GraphicsExportGetDefaultFileTypeAndCreator, FormatExporterGetDefaultFileTypeAndCreator<kRow>),
    ROW(GraphicsExportGetDefaultFileNameExtension, FormatExporterGetDefaultFileNameExtension<kRow>),
    ROW(GraphicsExportGetMIMETypeList, FormatExporterGetMIMETypeList<kRow>),
    ROW(GraphicsExportRequestSettings, ExportJP2RequestSettings),
    ROW(GraphicsExportSetSettingsFromAtomContainer, ExportJP2SetSettingsFromAtomContainer),
    ROW(GraphicsExportGetSettingsAsAtomContainer, ExportJP2GetSettingsAsAtomContainer),
    ROW(GraphicsExportSetTargetDataSize, ExportJP2SetTargetDataSize),
    ROW(GraphicsExportGetTargetDataSize, ExportJP2GetTargetDataSize),
    ROW(GraphicsExportSetCompressionMethod, ExportJP2SetCompressionMethod),
    ROW(GraphicsExportGetCompressionMethod, ExportJP2GetCompressionMethod),
    ROW(GraphicsExportSetCompressionQuality, ExportJP2SetCompressionQuality),
    ROW(GraphicsExportGetCompressionQuality, ExportJP2GetCompressionQuality),
    ROW(GraphicsExportSetDepth, ExportJP2SetDepth),
    ROW(GraphicsExportGetDepth, ExportJP2GetDepth),
};
constexpr SelectorRange kJP2Ranges[] = {{0x1f}};
constexpr SelectorTable kJP2Table{kJP2Selectors, 6, kJP2Ranges};

VYStatus ExportJP2ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kJP2Table, FormatExporterBaseOf>(params, storage);
}

constexpr auto kMIME = VYMakeMIMEResource<kRow>();
constexpr auto kDialog = DialogTemplateBytes(60, 60, 300, 420, kJP2ExporterDialogID, "JPEG 2000 Options");
// The order of the calls is the numbering of the items, counted from 1: the twelfth call, the
// code-stream pop-up, is kJP2DialogOptionItem. An item inserted in the middle would shift the
// header's later constants, and the leading count of 15 must match the number of calls.
constexpr auto kDialogItems = [] {
    DialogResourceBytes<768> b;
    b.I16(15);
    b.Item(kDialogItemButton, 200, 250, 220, 330, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 200, 160, 220, 240, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemPopUp, 14, 110, 34, 330, 1, 1, 1, kVYDepthMenuID, "");
    // Starts at 512 on a scale of 0 to 1024, the default and range of the quality field in the
    // globals.
    b.Item(kDialogItemSlider, 48, 110, 68, 330, 512, 0, 1024, 0, "");
    b.Item(kDialogItemStaticText, 16, 20, 32, 105, 0, 0, 0, 0, "Colours:");
    b.Item(kDialogItemStaticText, 50, 20, 66, 105, 0, 0, 0, 0, "Quality:");
    b.Item(kDialogItemStaticText, 70, 110, 84, 160, 0, 0, 0, 0, "Least");
    b.Item(kDialogItemStaticText, 70, 290, 84, 330, 0, 0, 0, 0, "Best");
    b.Item(kDialogItemStaticText, 96, 20, 112, 105, 0, 0, 0, 0, "Code stream:");
    b.Item(kDialogItemStaticText, 160, 220, 176, 330, 0, 0, 0, 0, "bytes");
    b.Item(kDialogItemStaticText, 126, 20, 142, 105, 0, 0, 0, 0, "Compression:");
    b.Item(kDialogItemPopUp, 94, 110, 114, 330, 1, 1, 1, kVYOptionMenuID, "");
    b.Item(kDialogItemCheckBox, 126, 110, 144, 330, 0, 0, 1, 0, "Lossless");
    b.Item(kDialogItemCheckBox, 158, 20, 176, 140, 0, 0, 1, 0, "Limit the data to");
    b.Item(kDialogItemEditText, 158, 145, 174, 215, 0, 0, 0, 0, "");
    return b;
}();
// The divider takes a position of its own, so "256 greys" is the third item, not the second.
constexpr auto kMenu0 = MenuBytes<256>(kVYDepthMenuID, {"As the image", "-", "256 greys", "Millions of colours", "Millions of colours and alpha"});
constexpr auto kMenu1 = MenuBytes<256>(kVYOptionMenuID, {"Option 0", "Option 1", "Option 2", "Option 3"});
// The dialog and menu builders have a fixed capacity, so their entries pass the filled size rather
// than that of the whole array.
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false},
    {FourCC("DLOG"), kJP2ExporterDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kJP2ExporterDialogID, kDialogItems.bytes.data(), kDialogItems.size},
    {FourCC("MENU"), kVYDepthMenuID, kMenu0.bytes.data(), kMenu0.size},
    {FourCC("MENU"), kVYOptionMenuID, kMenu1.bytes.data(), kMenu1.size},
};

}  // namespace

// Constant initialisation makes the record complete before dynamic initialisers run, whatever
// their order.
constinit const ComponentRegistration kJP2GraphicsExporterRegistration{
    .description = {kGraphicsExporterComponentType, kVYFormatExporters[kRow].fileType, kVistrelManufacturer, 0, 0},
    .entry = ExportJP2ComponentDispatch,
    .name = "JPEG 2000",
    .info = "Writes JP2 files around the JPEG 2000 compressor's code stream",
    .version = kVYFormatExporters[kRow].version,
    .resources = kResources,
    .sourceFolder = "export/graphics/jp2",
};
