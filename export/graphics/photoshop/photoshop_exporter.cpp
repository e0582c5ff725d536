// The Photoshop graphics exporter: its selector table, string list, 'mime' resource, registration and
// dispatch.
#include "export/graphics/photoshop/photoshop_exporter.h"

#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

constexpr size_t kRow = kVYExporterPhotoshop;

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

VYStatus ExportPhotoshopComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPhotoshopTable, FormatExporterBaseOf>(params, storage);
}

constexpr auto kMIME = VYMakeMIMEResource<kRow>();
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false}};
constexpr ComponentStringListSpec kStringLists[] = {{kPhotoshopExporterStringList, kVYExporterDepthStrings}};

}  // namespace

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
