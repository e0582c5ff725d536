// The BMP and picture exporters' selector tables, registrations and dispatch entries. The routines
// are in stillframe_bmp.cpp and stillframe_picture.cpp.
#include "export/formats/stillframe/stillframe_exporters.h"

#include "export/formats/stillframe/stillframe_internal.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"

namespace stillframe {

// These repeat the definitions' parameter lists and must be changed together with them. C++ would
// treat a differing list as another overload, so a mismatch shows up as an unresolved symbol at
// link time rather than as a compile error here.
VYStatus SpitBMPOpen(SpitBMPInstance* g, ComponentInstance self);
VYStatus SpitBMPClose(SpitBMPInstance* g, ComponentInstance self);
VYStatus SpitBMPVersion(SpitBMPInstance* g);
VYStatus SpitBMPToHandle(SpitBMPInstance* g, Handle data, Movie movie, Track track, TimeValue start,
                         TimeValue duration);
VYStatus SpitBMPToFile(SpitBMPInstance* g, const FSSpec* file, Movie movie, Track track, TimeValue start,
                       TimeValue duration);
VYStatus SpitBMPDoUserDialog(SpitBMPInstance* g, Movie movie, Track track, TimeValue start, TimeValue duration,
                             Boolean* canceled);
VYStatus SpitBMPToDataRef(SpitBMPInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                          TimeValue start, TimeValue duration);
VYStatus SpitBMPValidate(SpitBMPInstance* g, Movie movie, Track track, Boolean* valid);
VYStatus SpitBMPGetSettingsAsAtomContainer(SpitBMPInstance* g, VYAtomContainer* settings);
VYStatus SpitBMPSetSettingsFromAtomContainer(SpitBMPInstance* g, VYAtomContainer settings);
VYStatus SpitBMPGetFileNameExtension(SpitBMPInstance* g, OSType* extension);
VYStatus SpitBMPGetShortFileTypeString(SpitBMPInstance* g, StringPtr typeString);

// The same twelve routines for the picture exporter, differing in the instance type. That type
// must match the globals its own open routine creates, since the storage comes back to the other
// routines as g.
VYStatus SpitPictureOpen(SpitPictureInstance* g, ComponentInstance self);
VYStatus SpitPictureClose(SpitPictureInstance* g, ComponentInstance self);
VYStatus SpitPictureVersion(SpitPictureInstance* g);
VYStatus SpitPictureToHandle(SpitPictureInstance* g, Handle data, Movie movie, Track track, TimeValue start,
                             TimeValue duration);
VYStatus SpitPictureToFile(SpitPictureInstance* g, const FSSpec* file, Movie movie, Track track, TimeValue start,
                           TimeValue duration);
VYStatus SpitPictureDoUserDialog(SpitPictureInstance* g, Movie movie, Track track, TimeValue start,
                                 TimeValue duration, Boolean* canceled);
VYStatus SpitPictureToDataRef(SpitPictureInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                              TimeValue start, TimeValue duration);
VYStatus SpitPictureValidate(SpitPictureInstance* g, Movie movie, Track track, Boolean* valid);
VYStatus SpitPictureGetSettingsAsAtomContainer(SpitPictureInstance* g, VYAtomContainer* settings);
VYStatus SpitPictureSetSettingsFromAtomContainer(SpitPictureInstance* g, VYAtomContainer settings);
VYStatus SpitPictureGetFileNameExtension(SpitPictureInstance* g, OSType* extension);
VYStatus SpitPictureGetShortFileTypeString(SpitPictureInstance* g, StringPtr typeString);

}  // namespace stillframe

namespace {

using namespace stillframe;

// clang-format off
constexpr SelectorEntry kSpitBMPSelectors[] = {
    ROW(ComponentVersion, SpitBMPVersion),
    CANDO,
    ROW(ComponentClose, SpitBMPClose),
    ROW(ComponentOpen, SpitBMPOpen),
    ROW(MovieExportToHandle, SpitBMPToHandle),
    ROW(MovieExportToFile, SpitBMPToFile),
    ROW(MovieExportDoUserDialog, SpitBMPDoUserDialog),
    ROW(MovieExportToDataRef, SpitBMPToDataRef),
    ROW(MovieExportValidate, SpitBMPValidate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitBMPGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitBMPSetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, SpitBMPGetFileNameExtension),
    ROW(MovieExportGetShortFileTypeString, SpitBMPGetShortFileTypeString),
};
// The first four rows are the standard component calls in rising selector order: version, can-do,
// close, open, at -4 to -1. The table below counts on these four coming first, so a new export
// routine belongs after them.
constexpr SelectorEntry kSpitPictureSelectors[] = {
    ROW(ComponentVersion, SpitPictureVersion),
    CANDO,
    ROW(ComponentClose, SpitPictureClose),
    ROW(ComponentOpen, SpitPictureOpen),
    ROW(MovieExportToHandle, SpitPictureToHandle),
    ROW(MovieExportToFile, SpitPictureToFile),
    ROW(MovieExportDoUserDialog, SpitPictureDoUserDialog),
    ROW(MovieExportToDataRef, SpitPictureToDataRef),
    ROW(MovieExportValidate, SpitPictureValidate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitPictureGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitPictureSetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, SpitPictureGetFileNameExtension),
    ROW(MovieExportGetShortFileTypeString, SpitPictureGetShortFileTypeString),
};
// clang-format on

// Negative selectors -4..-1; ranges of 128: 0x80-0x8f.
constexpr SelectorRange kStillFrameRanges[] = {{0x00}, {0x10}};
// The 4 is the number of negative-selector rows at the head of the table, and 128 is the span of
// each range. Both exporters can share the ranges because their rows stand for the same calls in
// the same order; adding a row to one exporter alone would end that.
constexpr SelectorTable kSpitBMPTable{kSpitBMPSelectors, 4, kStillFrameRanges, 128};
constexpr SelectorTable kSpitPictureTable{kSpitPictureSelectors, 4, kStillFrameRanges, 128};

// Entry 10 is the BMP exporter's short file type string, entry 6 the picture exporter's.
constexpr const char* kBMPStrings[] = {"", "", "", "", "", "", "", "", "", "BMP"};
// Entries are counted from one, so the array position matters: "Picture" at index 5 is entry 6,
// and "BMP" above at index 9 is entry 10. Inserting or removing an element before them shifts the
// entry that the lookup finds.
constexpr const char* kPictureStrings[] = {"", "", "", "", "", "Picture"};
// Both exporters use the same list number. They still get different strings because each
// registration carries its own list, and the lookup goes through the component instance.
constexpr ComponentStringListSpec kBMPStringLists[] = {{kStillFrameStringList, kBMPStrings}};
constexpr ComponentStringListSpec kPictureStringLists[] = {{kStillFrameStringList, kPictureStrings}};

}  // namespace

// The table is a template argument, so each exporter gets its own instantiation and the table is
// fixed at compile time. That requires the table to be a constant with static storage, as the
// namespace-scope constexpr above is.
VYStatus SpitBMPComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpitBMPTable>(params, storage);
}

VYStatus SpitPictureComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpitPictureTable>(params, storage);
}

// constinit makes the compiler reject any initialiser that would have to run at startup, so the
// registration can be read by other static initialisers whatever their order. The two flags
// promise a dialog and a Validate call, so they must stay in step with the MovieExportDoUserDialog
// and MovieExportValidate rows of the table.
constinit const ComponentRegistration kSpitBMPRegistration{
    .description = {kMovieExportType, kSpitBMPSubType, kVistrelManufacturer,
                    kMovieExportHasDialog | kMovieExportValidatesMovies, 0},
    .entry = SpitBMPComponentDispatch,
    .name = "BMP",
    .info = "Exports one frame of a movie as a BMP image",
    .version = kStillFrameVersion,
    .stringLists = kBMPStringLists,
    .sourceFolder = "export/formats/stillframe",
};

// Same component type and manufacturer as the BMP registration; the subtype is what tells the two
// apart in a component search. The entry and string lists must both be the picture exporter's,
// since a mix-up of the lists would still compile.
constinit const ComponentRegistration kSpitPictureRegistration{
    .description = {kMovieExportType, kSpitPictureSubType, kVistrelManufacturer,
                    kMovieExportHasDialog | kMovieExportValidatesMovies, 0},
    .entry = SpitPictureComponentDispatch,
    .name = "Picture",
    .info = "Exports one frame of a movie as a picture file",
    .version = kStillFrameVersion,
    .stringLists = kPictureStringLists,
    .sourceFolder = "export/formats/stillframe",
};
