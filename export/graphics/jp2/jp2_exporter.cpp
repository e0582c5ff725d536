// The JPEG 2000 graphics exporter: its selector table, 'mime' resource, registration and dispatch.
#include "export/graphics/jp2/jp2_exporter.h"

#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

constexpr size_t kRow = kVYExporterJP2;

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
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false}};

}  // namespace

constinit const ComponentRegistration kJP2GraphicsExporterRegistration{
    .description = {kGraphicsExporterComponentType, kVYFormatExporters[kRow].fileType, kVistrelManufacturer, 0, 0},
    .entry = ExportJP2ComponentDispatch,
    .name = "JPEG 2000",
    .info = "Writes JP2 files around the JPEG 2000 compressor's code stream",
    .version = kVYFormatExporters[kRow].version,
    .resources = kResources,
    .sourceFolder = "export/graphics/jp2",
};
