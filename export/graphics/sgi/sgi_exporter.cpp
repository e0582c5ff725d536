// The SGI graphics exporter: its selector table, 'mime' resource, registration and dispatch.
#include "export/graphics/sgi/sgi_exporter.h"

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

// Connects the SGI writer to the component system and manages its globals. Dispatch sends the
// export itself to ExportSGIDoStandaloneExport, while the queries about file type, extension and
// MIME types go to shared templates instantiated for this format's row. Open makes the globals and
// opens the base on them, and Close undoes both in reverse.
constexpr size_t kRow = kVYExporterSGI;

// No rows for settings or a compressor: this exporter writes its file itself and adds no options
// of its own.
constexpr SelectorEntry kSGISelectors[] = {
    ROW(ComponentTarget, FormatExporterTarget),
    ROW(ComponentVersion, FormatExporterVersion<kRow>),
    CANDO,
    ROW(ComponentClose, ExportSGIClose),
    ROW(ComponentOpen, ExportSGIOpen),
    ROW(GraphicsExportDoStandaloneExport, ExportSGIDoStandaloneExport),
    ROW(GraphicsExportGetDefaultFileTypeAndCreator, FormatExporterGetDefaultFileTypeAndCreator<kRow>),
    ROW(GraphicsExportGetDefaultFileNameExtension, FormatExporterGetDefaultFileNameExtension<kRow>),
    ROW(GraphicsExportGetMIMETypeList, FormatExporterGetMIMETypeList<kRow>),
};
constexpr SelectorRange kSGIRanges[] = {{0x0a}};
constexpr SelectorTable kSGITable{kSGISelectors, 6, kSGIRanges};

VYStatus ExportSGIComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSGITable, FormatExporterBaseOf>(params, storage);
}

constexpr auto kMIME = VYMakeMIMEResource<kRow>();
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false}};

}  // namespace

// The incoming globals are ignored because this call creates them. A failure to open the base is
// returned as it is.
VYStatus ExportSGIOpen(SGIExporterGlobals*, ComponentInstance self) {
    SGIExporterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    return VYFormatExporterOpenBase(g, self, kVYFormatExporters[kRow]);
}

// The base is closed first because it works on the globals, which are gone after the next call.
VYStatus ExportSGIClose(SGIExporterGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    VYFormatExporterCloseBase(g);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

constinit const ComponentRegistration kSGIGraphicsExporterRegistration{
    .description = {kGraphicsExporterComponentType, kVYFormatExporters[kRow].fileType, kVistrelManufacturer, 0, 0},
    .entry = ExportSGIComponentDispatch,
    .name = "SGI",
    .info = "Writes run-length SGI images",
    .version = kVYFormatExporters[kRow].version,
    .resources = kResources,
    .sourceFolder = "export/graphics/sgi",
};
