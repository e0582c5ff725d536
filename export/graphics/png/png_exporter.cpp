// The PNG graphics exporter: its selector table, string list, 'mime' resource, registration and dispatch.
#include "export/graphics/png/png_exporter.h"

#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

constexpr size_t kRow = kVYExporterPNG;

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
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false}};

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
constexpr ComponentStringListSpec kStringLists[] = {{kPNGExporterStringList, kPNGStrings}};

}  // namespace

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
