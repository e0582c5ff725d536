// The TIFF graphics exporter: its selector table, string list, 'mime' resource, registration and dispatch.
#include "export/graphics/tiff/tiff_exporter.h"

#include "export/graphics/common/settings_dialog.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

// Describes the TIFF exporter to the component host entirely in compile-time data. A call enters
// through the dispatcher and is matched against the selector table, which leads to a TIFF routine
// or to a shared template working from the row kRow of kVYFormatExporters. The dialog, its menus
// and the strings are built here too, and the dialog and text routines address them by number, so
// their order must match what those routines expect. The registration at the end ties it all
// together.
constexpr size_t kRow = kVYExporterTIFF;

// Each option appears as a setter and getter pair. The text and the dialog have entries of their
// own, and the dialog's routine is the one that changes options without going through the setters.
constexpr SelectorEntry kTIFFSelectors[] = {
    ROW(ComponentTarget, FormatExporterTarget),
    ROW(ComponentVersion, FormatExporterVersion<kRow>),
    CANDO,
    ROW(ComponentClose, ExportTIFFClose),
    ROW(ComponentOpen, ExportTIFFOpen),
    ROW(GraphicsExportCanUseCompressor, ExportTIFFCanUseCompressor),
    ROW(GraphicsExportGetDefaultFileTypeAndCreator, FormatExporterGetDefaultFileTypeAndCreator<kRow>),
    ROW(GraphicsExportGetDefaultFileNameExtension, FormatExporterGetDefaultFileNameExtension<kRow>),
    ROW(GraphicsExportGetMIMETypeList, FormatExporterGetMIMETypeList<kRow>),
    ROW(GraphicsExportRequestSettings, ExportTIFFRequestSettings),
    ROW(GraphicsExportSetSettingsFromAtomContainer, ExportTIFFSetSettingsFromAtomContainer),
    ROW(GraphicsExportGetSettingsAsAtomContainer, ExportTIFFGetSettingsAsAtomContainer),
    ROW(GraphicsExportGetSettingsAsText, ExportTIFFGetSettingsAsText),
    ROW(GraphicsExportSetMetaData, ExportTIFFSetMetaData),
    ROW(GraphicsExportGetMetaData, ExportTIFFGetMetaData),
    ROW(GraphicsExportSetCompressionMethod, ExportTIFFSetCompressionMethod),
    ROW(GraphicsExportGetCompressionMethod, ExportTIFFGetCompressionMethod),
    ROW(GraphicsExportSetResolution, ExportTIFFSetResolution),
    ROW(GraphicsExportGetResolution, ExportTIFFGetResolution),
    ROW(GraphicsExportSetDepth, ExportTIFFSetDepth),
    ROW(GraphicsExportGetDepth, ExportTIFFGetDepth),
    ROW(GraphicsExportSetHuelinkProfile, ExportTIFFSetHuelinkProfile),
    ROW(GraphicsExportGetHuelinkProfile, ExportTIFFGetHuelinkProfile),
    ROW(GraphicsExportSetThumbnailEnabled, ExportTIFFSetThumbnailEnabled),
    ROW(GraphicsExportGetThumbnailEnabled, ExportTIFFGetThumbnailEnabled),
    ROW(GraphicsExportSetExifEnabled, ExportTIFFSetExifEnabled),
    ROW(GraphicsExportGetExifEnabled, ExportTIFFGetExifEnabled),
};
constexpr SelectorRange kTIFFRanges[] = {{0x50}};
// The dispatcher takes this as a template argument, so everything it refers to must be known at
// compile time.
constexpr SelectorTable kTIFFTable{kTIFFSelectors, 6, kTIFFRanges};

// The host calls this one entry for each request; FormatExporterBaseOf tells the dispatch template
// how to get from the globals to the base.
VYStatus ExportTIFFComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTIFFTable, FormatExporterBaseOf>(params, storage);
}

constexpr auto kMIME = VYMakeMIMEResource<kRow>();
// The frame is 240 high and 360 wide (300 - 60 and 420 - 60), and the item rectangles below are
// relative to it.
constexpr auto kDialog = DialogTemplateBytes(60, 60, 300, 420, kTIFFExporterDialogID, "TIFF Options");
// Run by the compiler, so the finished bytes are a constant. Items are numbered from 1 in the
// order of the calls: the depth pop-up is 3, the byte-order box 4 and the compression pop-up 6,
// and the kTIFFDialog item constants have to agree. Order has nothing to do with place on screen:
// "Colours:" comes last but stands beside the first pop-up. A new item is therefore best added at
// the end.
constexpr auto kDialogItems = [] {
    DialogResourceBytes<768> b;
    b.I16(7);
    b.Item(kDialogItemButton, 110, 230, 130, 310, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 110, 140, 130, 220, 0, 0, 1, 0, "Cancel");
    // A pop-up names its menu by ID, so this must be an ID with a 'MENU' resource below.
    b.Item(kDialogItemPopUp, 16, 110, 36, 310, 1, 1, 1, kVYDepthMenuID, "");
    b.Item(kDialogItemCheckBox, 44, 20, 62, 310, 0, 0, 1, 0, "Little-endian byte order");
    b.Item(kDialogItemStaticText, 74, 20, 90, 105, 0, 0, 0, 0, "Compression:");
    b.Item(kDialogItemPopUp, 72, 110, 92, 310, 1, 1, 1, kVYOptionMenuID, "");
    b.Item(kDialogItemStaticText, 18, 20, 34, 105, 0, 0, 0, 0, "Colours:");
    return b;
}();
// The order must match kDepthRows in the dialog code, counted from 1: "16 greys" is item 6 and
// stands for depth 36. The first item and the divider have no row there.
constexpr auto kMenu0 = MenuBytes<256>(kVYDepthMenuID, {"As the image", "-", "Black and white", "4 greys", "4 colours", "16 greys", "16 colours", "256 greys", "256 colours", "Millions of colours", "Millions of colours and alpha"});
// The dialog code takes item 2 as PackBits and any other as no compression, so these two can't
// change places.
constexpr auto kMenu1 = MenuBytes<256>(kVYOptionMenuID, {"None", "PackBits"});
// The template and its item list share an ID, which is how the dialog finds its items, while the
// two menus differ by ID.
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false},
    {FourCC("DLOG"), kTIFFExporterDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kTIFFExporterDialogID, kDialogItems.bytes.data(), kDialogItems.size},
    {FourCC("MENU"), kVYDepthMenuID, kMenu0.bytes.data(), kMenu0.size},
    {FourCC("MENU"), kVYOptionMenuID, kMenu1.bytes.data(), kMenu1.size},
};

// The settings text: 1 the depth line and 2-14 the depth names as the exporter picks them, 15 and 16 the byte
// orders, 17 the compression line and 18, 19 its names.
constexpr const char* kTIFFStrings[] = {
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
    "Byte order: big-endian (MM)",
    "Byte order: little-endian (II)",
    "Compression: ^0",
    "None",
    "PackBits",
};
// DepthName and the settings text use fixed positions in this list, so a string added in the
// middle would shift the names after it.
constexpr ComponentStringListSpec kStringLists[] = {{kTIFFExporterStringList, kTIFFStrings}};

}  // namespace

// constinit guarantees that no run-time initialisation is needed. The arrays it points to are
// constants of static lifetime, so the pointers stay valid for the whole run.
constinit const ComponentRegistration kTIFFGraphicsExporterRegistration{
    .description = {kGraphicsExporterComponentType, kVYFormatExporters[kRow].fileType, kVistrelManufacturer, 0, 0},
    .entry = ExportTIFFComponentDispatch,
    .name = "TIFF",
    .info = "Writes TIFF files through the TIFF compressor",
    .version = kVYFormatExporters[kRow].version,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "export/graphics/tiff",
};
