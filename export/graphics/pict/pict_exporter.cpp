// The PICT graphics exporter: its selector table, string list, dialog, 'mime' resource, registration and
// dispatch.
#include "export/graphics/pict/pict_exporter.h"

#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

// Presents the PICT routines to the component host as one registered exporter. The selector table
// maps host calls to the routines, and the dispatch function passes each call through it. Format
// facts such as the file type and version come from the kRow entry of the shared table. The dialog
// and string list are published under the ids that the PICT settings routines pass to the shared
// code, so an id has to change in both places at once.
constexpr size_t kRow = kVYExporterPICT;

// A new routine needs a row here before the dispatcher can route calls to it. The transcode and
// don't-recompress pairs let the input's compressed data be kept, and there is no depth pair,
// unlike in the Photoshop table.
constexpr SelectorEntry kPICTSelectors[] = {
    ROW(ComponentTarget, FormatExporterTarget),
    ROW(ComponentVersion, FormatExporterVersion<kRow>),
    CANDO,
    ROW(ComponentClose, ExportPICTClose),
    ROW(ComponentOpen, ExportPICTOpen),
    ROW(GraphicsExportCanTranscode, ExportPICTCanTranscode),
    ROW(GraphicsExportDoTranscode, ExportPICTDoTranscode),
    ROW(GraphicsExportCanUseCompressor, ExportPICTCanUseCompressor),
    ROW(GraphicsExportDoUseCompressor, ExportPICTDoUseCompressor),
    ROW(GraphicsExportGetDefaultFileTypeAndCreator, FormatExporterGetDefaultFileTypeAndCreator<kRow>),
    ROW(GraphicsExportGetDefaultFileNameExtension, FormatExporterGetDefaultFileNameExtension<kRow>),
    ROW(GraphicsExportGetMIMETypeList, FormatExporterGetMIMETypeList<kRow>),
    ROW(GraphicsExportRequestSettings, ExportPICTRequestSettings),
    ROW(GraphicsExportSetSettingsFromAtomContainer, ExportPICTSetSettingsFromAtomContainer),
    ROW(GraphicsExportGetSettingsAsAtomContainer, ExportPICTGetSettingsAsAtomContainer),
    ROW(GraphicsExportGetSettingsAsText, ExportPICTGetSettingsAsText),
    ROW(GraphicsExportSetDontRecompress, ExportPICTSetDontRecompress),
    ROW(GraphicsExportGetDontRecompress, ExportPICTGetDontRecompress),
    ROW(GraphicsExportSetResolution, ExportPICTSetResolution),
    ROW(GraphicsExportGetResolution, ExportPICTGetResolution),
    ROW(GraphicsExportSetHuelinkProfile, ExportPICTSetHuelinkProfile),
    ROW(GraphicsExportGetHuelinkProfile, ExportPICTGetHuelinkProfile),
};
constexpr SelectorRange kPICTRanges[] = {{0x23}};
constexpr SelectorTable kPICTTable{kPICTSelectors, 6, kPICTRanges};

// Has the signature the registration expects for its entry, and adds nothing to the table lookup.
VYStatus ExportPICTComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPICTTable, FormatExporterBaseOf>(params, storage);
}

constexpr auto kMIME = VYMakeMIMEResource<kRow>();
// ExportPICTRequestSettings opens the dialog by this id. The item list below is registered under
// the same number, and the two differ only in resource type.
constexpr auto kDialog = DialogTemplateBytes(60, 60, 200, 400, kPICTExporterDialogID, "PICT Options");
constexpr auto kDialogItems = VYCompressedImageDialogItems();
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kVYFormatExporters[kRow].mimeID, kMIME.bytes.data(), kMIME.bytes.size(), false},
    {FourCC("DLOG"), kPICTExporterDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kPICTExporterDialogID, kDialogItems.bytes.data(), kDialogItems.size},
};

// The settings text while the input's compressed data is copied as it is.
constexpr const char* kPICTStrings[] = {"Copy the compressed image without recompressing"};
// The id is the one ExportPICTGetSettingsAsText passes on, which ties the sentence above to the
// settings text.
constexpr ComponentStringListSpec kStringLists[] = {{kPICTExporterStringList, kPICTStrings}};

}  // namespace

// Defined outside the unnamed namespace because the header declares it extern for other files to
// refer to.
constinit const ComponentRegistration kPICTGraphicsExporterRegistration{
    .description = {kGraphicsExporterComponentType, kVYFormatExporters[kRow].fileType, kVistrelManufacturer,
                    0, 0},
    .entry = ExportPICTComponentDispatch,
    .name = "PICT",
    .info = "Writes PICT files holding the image compressed, copied or through a compressor",
    .version = kVYFormatExporters[kRow].version,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "export/graphics/pict",
};
