// The image sequence exporter's selector table, registration and dispatch entry. The routines are in
// the folder's other files.
#include "export/formats/imagesequence/imagesequence_exporter.h"

#include "export/formats/imagesequence/imagesequence_internal.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"

namespace imagesequence {

VYStatus SpitImageSequenceOpen(SpitImageSequenceInstance* g, ComponentInstance self);
VYStatus SpitImageSequenceClose(SpitImageSequenceInstance* g, ComponentInstance self);
VYStatus SpitImageSequenceVersion(SpitImageSequenceInstance* g);
VYStatus SpitImageSequenceSetProgressProc(SpitImageSequenceInstance* g, MovieProgressProcPtr proc, RefConType refCon);
VYStatus SpitImageSequenceAddDataSource(SpitImageSequenceInstance* g, OSType trackType, VYTimeScale scale,
                                        SInt32* trackID, SourcePropertyProc getPropertyProc,
                                        SourceDataProc getDataProc, void* refCon);
VYStatus SpitImageSequenceToDataRef(SpitImageSequenceInstance* g, Handle dataRef, OSType dataRefType, Movie movie,
                                    Track track, TimeValue start, TimeValue duration);
VYStatus SpitImageSequenceToFile(SpitImageSequenceInstance* g, const FSSpec* file, Movie movie, Track track,
                                 TimeValue start, TimeValue duration);
VYStatus SpitImageSequenceValidate(SpitImageSequenceInstance* g, Movie movie, Track track, Boolean* valid);
VYStatus SpitImageSequenceGetSettingsAsAtomContainer(SpitImageSequenceInstance* g, VYAtomContainer* settings);
VYStatus SpitImageSequenceSetSettingsFromAtomContainer(SpitImageSequenceInstance* g, VYAtomContainer settings);
VYStatus SpitImageSequenceGetSourceMediaType(SpitImageSequenceInstance* g, OSType* mediaType);
VYStatus SpitImageSequenceNewGetDataAndPropertiesProcs(SpitImageSequenceInstance* g, OSType trackType,
                                                       VYTimeScale* scale, Movie movie, Track track, TimeValue start,
                                                       TimeValue duration, SourcePropertyProc* getPropertyProc,
                                                       SourceDataProc* getDataProc, void** refCon);
VYStatus SpitImageSequenceDisposeGetDataAndPropertiesProcs(SpitImageSequenceInstance* g,
                                                           SourcePropertyProc getPropertyProc,
                                                           SourceDataProc getDataProc, void* refCon);
VYStatus SpitImageSequenceGetComponentPropertyInfo(SpitImageSequenceInstance* g, ComponentPropertyClass propClass,
                                                   ComponentPropertyID propID, ComponentValueType* type,
                                                   ByteCount* size, UInt32* flags);
VYStatus SpitImageSequenceGetComponentProperty(SpitImageSequenceInstance* g, ComponentPropertyClass propClass,
                                               ComponentPropertyID propID, ByteCount size, void* value,
                                               ByteCount* sizeUsed);
VYStatus SpitImageSequenceSetComponentProperty(SpitImageSequenceInstance* g, ComponentPropertyClass propClass,
                                               ComponentPropertyID propID, ByteCount size, const void* value);

}  // namespace imagesequence

namespace {

using namespace imagesequence;

// clang-format off
constexpr SelectorEntry kSpitImageSequenceSelectors[] = {
    ROW(ComponentSetComponentProperty, SpitImageSequenceSetComponentProperty),
    ROW(ComponentGetComponentProperty, SpitImageSequenceGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, SpitImageSequenceGetComponentPropertyInfo),
    ROW(ComponentVersion, SpitImageSequenceVersion),
    CANDO,
    ROW(ComponentClose, SpitImageSequenceClose),
    ROW(ComponentOpen, SpitImageSequenceOpen),
    ROW(MovieExportToFile, SpitImageSequenceToFile),
    ROW(MovieExportSetProgressProc, SpitImageSequenceSetProgressProc),
    ROW(MovieExportToDataRef, SpitImageSequenceToDataRef),
    ROW(MovieExportFromProceduresToDataRef, SpitImageSequenceFromProceduresToDataRef),
    ROW(MovieExportAddDataSource, SpitImageSequenceAddDataSource),
    ROW(MovieExportValidate, SpitImageSequenceValidate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitImageSequenceGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitImageSequenceSetSettingsFromAtomContainer),
    ROW(MovieExportGetSourceMediaType, SpitImageSequenceGetSourceMediaType),
    ROW(MovieExportNewGetDataAndPropertiesProcs, SpitImageSequenceNewGetDataAndPropertiesProcs),
    ROW(MovieExportDisposeGetDataAndPropertiesProcs, SpitImageSequenceDisposeGetDataAndPropertiesProcs),
};
// clang-format on

// Negative selectors -13..-1; ranges of 128: 0x80-0x90, 0x100-0x101.
constexpr SelectorRange kRanges[] = {{0x00}, {0x11}, {0x02}};
constexpr SelectorTable kSpitImageSequenceTable{kSpitImageSequenceSelectors, 13, kRanges, 128};

}  // namespace

VYStatus SpitImageSequenceComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpitImageSequenceTable>(params, storage);
}

constinit const ComponentRegistration kSpitImageSequenceRegistration{
    .description = {kMovieExportType, kSpitImageSequenceSubType, kVistrelManufacturer,
                    kMovieExportFromProcedures | kMovieExportValidatesMovies, 0},
    .entry = SpitImageSequenceComponentDispatch,
    .name = "Image Sequence",
    .info = "Exports the video of a movie as numbered image files, one a frame",
    .version = kSpitImageSequenceVersion,
    .sourceFolder = "export/formats/imagesequence",
};
