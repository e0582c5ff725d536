// The BMP graphics exporter: its selector table, string list, 'mime' resource, registration and dispatch.
#include "export/graphics/bmp/bmp_exporter.h"

#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

constexpr size_t kRow = kVYExporterBMP;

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
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false}};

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
