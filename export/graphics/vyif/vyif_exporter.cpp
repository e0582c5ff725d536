// The Vistrel image graphics exporter: its selector table, string list, dialog, 'mime' resource,
// registration and dispatch.
#include "export/graphics/vyif/vyif_exporter.h"

#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

// Ties the exporter's routines to the component system: calls enter through one dispatch function,
// which looks the selector up in a compile-time table and runs the matching routine. The same row
// of the shared format table supplies the version, file type and MIME data, so the registration
// and the selector answers cannot drift apart. The resources and strings registered here are the
// ones the settings routines name by ID.
constexpr size_t kRow = kVYExporterVistrelImage;

// Rows instantiated with kRow are answered by shared templates from the format table; the others
// lead to this exporter's own routines. A new routine is not reached through this table until it
// has a row here.
constexpr SelectorEntry kVistrelImageSelectors[] = {
    ROW(ComponentTarget, FormatExporterTarget),
    ROW(ComponentVersion, FormatExporterVersion<kRow>),
    CANDO,
    ROW(ComponentClose, ExportVistrelImageClose),
    ROW(ComponentOpen, ExportVistrelImageOpen),
    ROW(GraphicsExportCanTranscode, ExportVistrelImageCanTranscode),
    ROW(GraphicsExportDoTranscode, ExportVistrelImageDoTranscode),
    ROW(GraphicsExportCanUseCompressor, ExportVistrelImageCanUseCompressor),
    ROW(GraphicsExportDoUseCompressor, ExportVistrelImageDoUseCompressor),
    ROW(GraphicsExportGetDefaultFileTypeAndCreator, FormatExporterGetDefaultFileTypeAndCreator<kRow>),
    ROW(GraphicsExportGetDefaultFileNameExtension, FormatExporterGetDefaultFileNameExtension<kRow>),
    ROW(GraphicsExportGetMIMETypeList, FormatExporterGetMIMETypeList<kRow>),
    ROW(GraphicsExportRequestSettings, ExportVistrelImageRequestSettings),
    ROW(GraphicsExportSetSettingsFromAtomContainer, ExportVistrelImageSetSettingsFromAtomContainer),
    ROW(GraphicsExportGetSettingsAsAtomContainer, ExportVistrelImageGetSettingsAsAtomContainer),
    ROW(GraphicsExportGetSettingsAsText, ExportVistrelImageGetSettingsAsText),
    ROW(GraphicsExportSetDontRecompress, ExportVistrelImageSetDontRecompress),
    ROW(GraphicsExportGetDontRecompress, ExportVistrelImageGetDontRecompress),
    ROW(GraphicsExportSetResolution, ExportVistrelImageSetResolution),
    ROW(GraphicsExportGetResolution, ExportVistrelImageGetResolution),
    ROW(GraphicsExportSetHuelinkProfile, ExportVistrelImageSetHuelinkProfile),
    ROW(GraphicsExportGetHuelinkProfile, ExportVistrelImageGetHuelinkProfile),
};
constexpr SelectorRange kVistrelImageRanges[] = {{0x23}};
constexpr SelectorTable kVistrelImageTable{kVistrelImageSelectors, 6, kVistrelImageRanges};

// The table is a template argument, so it has to stay a constant expression.
VYStatus ExportVistrelImageComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kVistrelImageTable, FormatExporterBaseOf>(params, storage);
}

// Built at compile time and kept at namespace scope because the resource list below stores
// pointers into its bytes; the same holds for the dialog and its items.
constexpr auto kMIME = VYMakeMIMEResource<kRow>();
constexpr auto kDialog =
    DialogTemplateBytes(60, 60, 200, 400, kVistrelImageExporterDialogID, "Vistrel Image Options");
constexpr auto kDialogItems = VYCompressedImageDialogItems();
// The template and its item list share one ID, the one the settings request passes on. The dialog
// entries take their length from the builder's size member, while the MIME entry uses the whole
// array.
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false},
    {FourCC("DLOG"), kVistrelImageExporterDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kVistrelImageExporterDialogID, kDialogItems.bytes.data(), kDialogItems.size},
};

// The settings text while the input's compressed data is copied as it is.
constexpr const char* kVistrelImageStrings[] = {"Copy the compressed image without recompressing"};
// The list ID must stay the one ExportVistrelImageGetSettingsAsText passes, or the settings text
// would not find its string.
constexpr ComponentStringListSpec kStringLists[] = {{kVistrelImageExporterStringList, kVistrelImageStrings}};

}  // namespace

// constinit guarantees that no run-time initialiser is needed, so code running during static
// initialisation can already read the record. The extern declaration in the header gives this
// const object external linkage.
constinit const ComponentRegistration kVistrelImageGraphicsExporterRegistration{
    .description = {kGraphicsExporterComponentType, kVYFormatExporters[kRow].fileType, kVistrelManufacturer,
                    0, 0},
    .entry = ExportVistrelImageComponentDispatch,
    .name = "Vistrel Image",
    .info = "Writes Vistrel image files: an image description, the compressed data and a profile",
    .version = kVYFormatExporters[kRow].version,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "export/graphics/vyif",
};
