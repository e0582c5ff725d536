// The OrvanePaint graphics exporter: its selector table, 'mime' resource, registration and dispatch.
#include "export/graphics/paint/paint_exporter.h"

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

// Connects the OrvanePaint exporter to the component host and manages the lifetime of its globals.
// Open allocates the globals and opens the shared base, calls are then dispatched through a
// constant table, and Close undoes both steps in reverse. One row of kVYFormatExporters feeds the
// shared handlers, the MIME resource, the base and the registration.
constexpr size_t kRow = kVYExporterPaint;

// Export goes through the stand-alone row, and no compressor or settings rows are listed.
constexpr SelectorEntry kOrvanePaintSelectors[] = {
    ROW(ComponentTarget, FormatExporterTarget),
    ROW(ComponentVersion, FormatExporterVersion<kRow>),
    CANDO,
    ROW(ComponentClose, ExportOrvanePaintClose),
    ROW(ComponentOpen, ExportOrvanePaintOpen),
    ROW(GraphicsExportDoStandaloneExport, ExportOrvanePaintDoStandaloneExport),
    ROW(GraphicsExportGetDefaultFileTypeAndCreator, FormatExporterGetDefaultFileTypeAndCreator<kRow>),
    ROW(GraphicsExportGetDefaultFileNameExtension, FormatExporterGetDefaultFileNameExtension<kRow>),
    ROW(GraphicsExportGetMIMETypeList, FormatExporterGetMIMETypeList<kRow>),
};
constexpr SelectorRange kOrvanePaintRanges[] = {{0x0a}};
constexpr SelectorTable kOrvanePaintTable{kOrvanePaintSelectors, 6, kOrvanePaintRanges};

VYStatus ExportOrvanePaintComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kOrvanePaintTable, FormatExporterBaseOf>(params, storage);
}

constexpr auto kMIME = VYMakeMIMEResource<kRow>();
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false}};

}  // namespace

// The globals argument is unnamed because this call is what creates them. The base is opened
// second, since it is set up inside the new globals.
VYStatus ExportOrvanePaintOpen(OrvanePaintExporterGlobals*, ComponentInstance self) {
    OrvanePaintExporterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    return VYFormatExporterOpenBase(g, self, kVYFormatExporters[kRow]);
}

// Null globals count as already closed. Otherwise the base goes first, because its state lives in
// the globals that are disposed of next.
VYStatus ExportOrvanePaintClose(OrvanePaintExporterGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    VYFormatExporterCloseBase(g);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// The header's extern declaration gives this const object external linkage.
constinit const ComponentRegistration kOrvanePaintGraphicsExporterRegistration{
    .description = {kGraphicsExporterComponentType, kVYFormatExporters[kRow].fileType, kVistrelManufacturer, 0, 0},
    .entry = ExportOrvanePaintComponentDispatch,
    .name = "OrvanePaint",
    .info = "Writes OrvanePaint paint pages",
    .version = kVYFormatExporters[kRow].version,
    .resources = kResources,
    .sourceFolder = "export/graphics/paint",
};
