// The standard movie exporter ('spit'/'MooV'): its selector table, registration and dispatch
// entry. The routines are in the folder's other files (spit_movie_internal.h).
//
// An instance that opened the classic-sound exporter hands it every call but Open and Close
// unchanged, CanDo and the property calls included; otherwise the table answers, in ranges of 128.
#include "export/spit/spit_movie.h"

#include "export/spit/spit_dialog.h"
#include "export/spit/spit_dialog_resources.h"
#include "export/spit/spit_movie_internal.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"

namespace {

using namespace spit;

// clang-format off
constexpr SelectorEntry kSpitMovieSelectors[] = {
    ROW(ComponentSetComponentProperty, SpitMovieSetComponentProperty),
    ROW(ComponentGetComponentProperty, SpitMovieGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, SpitMovieGetComponentPropertyInfo),
    // -10 to -5: in the table, not implemented.
    ROW(ComponentVersion, SpitMovieVersion),
    CANDO,
    ROW(ComponentClose, SpitMovieClose),
    ROW(ComponentOpen, SpitMovieOpen),
    // 0x00, 0x80 (to a handle), 0x82, 0x83, 0x85 and 0x87: in the table, not implemented.
    ROW(MovieExportToFile, SpitMovieToFile),
    ROW(MovieExportSetProgressProc, SpitMovieSetProgressProc),
    ROW(MovieExportDoUserDialog, SpitMovieDoUserDialog),
    ROW(MovieExportToDataRef, SpitMovieToDataRef),
    ROW(MovieExportFromProceduresToDataRef, SpitMovieFromProceduresToDataRef),
    ROW(MovieExportAddDataSource, SpitMovieAddDataSource),
    ROW(MovieExportValidate, SpitMovieValidate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitMovieGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitMovieSetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, SpitMovieGetFileNameExtension),
    ROW(MovieExportGetShortFileTypeString, SpitMovieGetShortFileTypeString),
    ROW(MovieExportGetSourceMediaType, SpitMovieGetSourceMediaType),
    ROW(MovieExportSetGetMoviePropertyProc, SpitMovieSetGetMoviePropertyProc),
    ROW(MovieExportNewGetDataAndPropertiesProcs, SpitMovieNewGetDataAndPropertiesProcs),
    ROW(MovieExportDisposeGetDataAndPropertiesProcs, SpitMovieDisposeGetDataAndPropertiesProcs),
    ROW(MovieExportGetSettingsAsDictionary, SpitMovieGetSettingsAsDictionary),
    ROW(MovieExportSetSettingsFromDictionary, SpitMovieSetSettingsFromDictionary),
};
// clang-format on

// Negative selectors -13..-1; ranges of 128: 0x00, 0x80-0x91, 0x100-0x103. The rows without a
// routine answer the bad-selector status.
constexpr SelectorRange kSpitMovieRanges[] = {{0x01}, {0x12}, {0x04}};
constexpr SelectorTable kSpitMovieTable{kSpitMovieSelectors, 13, kSpitMovieRanges, 128};

// Entry 7 is the short file type string; the other entries belong to the other exporters' lists.
constexpr const char* kSpitMovieStrings[] = {"", "", "", "", "", "", "Movie"};
constexpr ComponentStringListSpec kStringLists[] = {
    {kSpitMovieStringList, kSpitMovieStrings},
    {kSpitMovieDialogStrings, kSpitMovieDialogStringsText},
    {kSpitSizeFormatNames, kSpitSizeFormatNamesText},
    {kSpitSizeNoteStrings, kSpitSizeNoteText},
};

constexpr UInt32 kSpitCanExportToFiles = 0x10;

}  // namespace

VYStatus SpitMovieComponentDispatch(ComponentParameters* params, void* storage) {
    if (params && storage && params->what != kComponentOpenSelect && params->what != kComponentCloseSelect) {
        if (ComponentInstance classic = static_cast<SpitMovieGlobals*>(storage)->classicExporter)
            return DelegateComponentCall(params, classic);
    }
    return DispatchFromTable<kSpitMovieTable>(params, storage);
}

constinit const ComponentRegistration kSpitMovieRegistration{
    // It exports to files (the export session's save dialog lists only such exporters) and has a
    // settings dialog (its Options button).
    .description = {kMovieExportType, kMovieExportMovieSubType, kVistrelManufacturer,
                    kSpitCanExportToFiles | kMovieExportHasDialog | kMovieExportFromProcedures |
                        kMovieExportValidatesMovies | kMovieExportMustGetSourceMediaType,
                    0},
    .entry = SpitMovieComponentDispatch,
    .name = "Movie",
    .info = "Exports movies as movie files, compressed again with the chosen settings",
    .version = static_cast<UInt32>(spit::kSpitMovieVersion),
    .resources = kSpitMovieDialogResources,
    .stringLists = kStringLists,
    .sourceFolder = "export/spit",
};
