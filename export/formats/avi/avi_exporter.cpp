// The AVI movie exporter ('spit'/'VfW '): its selector table, registration and dispatch entry.
// The routines are in the folder's other files (avi_internal.h).
#include "export/formats/avi/avi_exporter.h"

#include "export/formats/avi/avi_internal.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"

namespace {

using namespace avi;

// clang-format off
constexpr SelectorEntry kSpitAVISelectors[] = {
    ROW(ComponentSetComponentProperty, SpitAVISetComponentProperty),
    ROW(ComponentGetComponentProperty, SpitAVIGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, SpitAVIGetComponentPropertyInfo),
    ROW(ComponentVersion, SpitAVIVersion),
    CANDO,
    ROW(ComponentClose, SpitAVIClose),
    ROW(ComponentOpen, SpitAVIOpen),
    ROW(MovieExportToFile, SpitAVIToFile),
    ROW(MovieExportSetProgressProc, SpitAVISetProgressProc),
    ROW(MovieExportToDataRef, SpitAVIToDataRef),
    ROW(MovieExportFromProceduresToDataRef, SpitAVIFromProceduresToDataRef),
    ROW(MovieExportAddDataSource, SpitAVIAddDataSource),
    ROW(MovieExportValidate, SpitAVIValidate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitAVIGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitAVISetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, SpitAVIGetFileNameExtension),
    ROW(MovieExportGetShortFileTypeString, SpitAVIGetShortFileTypeString),
    ROW(MovieExportGetSourceMediaType, SpitAVIGetSourceMediaType),
    ROW(MovieExportNewGetDataAndPropertiesProcs, SpitAVINewGetDataAndPropertiesProcs),
    ROW(MovieExportDisposeGetDataAndPropertiesProcs, SpitAVIDisposeGetDataAndPropertiesProcs),
};
// clang-format on

// Negative selectors -13..-1; ranges of 128: 0x80-0x90 and 0x100-0x101.
constexpr SelectorRange kSpitAVIRanges[] = {{0x00}, {0x11}, {0x02}};
constexpr SelectorTable kSpitAVITable{kSpitAVISelectors, 13, kSpitAVIRanges, 128};

// Entry 11 is the short file type string.
constexpr const char* kSpitAVIStrings[] = {"", "", "", "", "", "", "", "", "", "", "AVI"};
constexpr ComponentStringListSpec kStringLists[] = {{kSpitAVIStringList, kSpitAVIStrings}};

}  // namespace

VYStatus SpitAVIComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpitAVITable>(params, storage);
}

constinit const ComponentRegistration kSpitAVIRegistration{
    .description = {kMovieExportType, kMovieExportAVISubType, kVistrelManufacturer,
                    kMovieExportHasDialog | kMovieExportFromProcedures | kMovieExportValidatesMovies |
                        kMovieExportMustGetSourceMediaType,
                    0},
    .entry = SpitAVIComponentDispatch,
    .name = "AVI",
    .info = "Exports movies as AVI files, video and sound interleaved frame by frame",
    .version = kSpitAVIVersion,
    .stringLists = kStringLists,
    .sourceFolder = "export/formats/avi",
};
