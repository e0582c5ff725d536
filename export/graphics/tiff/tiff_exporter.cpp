// The TIFF graphics exporter: its selector table, string list, 'mime' resource, registration and dispatch.
#include "export/graphics/tiff/tiff_exporter.h"

#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

constexpr size_t kRow = kVYExporterTIFF;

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
constexpr SelectorTable kTIFFTable{kTIFFSelectors, 6, kTIFFRanges};

VYStatus ExportTIFFComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTIFFTable, FormatExporterBaseOf>(params, storage);
}

constexpr auto kMIME = VYMakeMIMEResource<kRow>();
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false}};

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
constexpr ComponentStringListSpec kStringLists[] = {{kTIFFExporterStringList, kTIFFStrings}};

}  // namespace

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
