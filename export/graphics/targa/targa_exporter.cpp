// The Targa graphics exporter: its selector table, string list, 'mime' resource, registration and dispatch.
#include "export/graphics/targa/targa_exporter.h"

#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

constexpr size_t kRow = kVYExporterTarga;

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
    ROW(GraphicsExportSetSettingsFromAtomContainer, ExportTargaSetSettingsFromAtomContainer),
    ROW(GraphicsExportGetSettingsAsAtomContainer, ExportTargaGetSettingsAsAtomContainer),
    ROW(GraphicsExportGetSettingsAsText, ExportTargaGetSettingsAsText),
    ROW(GraphicsExportSetDepth, ExportTargaSetDepth),
    ROW(GraphicsExportGetDepth, ExportTargaGetDepth),
};
constexpr SelectorRange kTargaRanges[] = {{0x1f}};
constexpr SelectorTable kTargaTable{kTargaSelectors, 6, kTargaRanges};

VYStatus ExportTargaComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTargaTable, FormatExporterBaseOf>(params, storage);
}

constexpr auto kMIME = VYMakeMIMEResource<kRow>();
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false}};
constexpr ComponentStringListSpec kStringLists[] = {{kTargaExporterStringList, kVYExporterDepthStrings}};

}  // namespace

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
