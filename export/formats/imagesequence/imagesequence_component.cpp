// The image sequence exporter's routines besides the export: life, data sources, the export from a
// movie, validation, settings and properties.
//
// The source that an export from a movie adds holds procedures the export disposes when it returns;
// it leaves the list then too, so that a later export never calls them.
#include <cstring>
#include <new>

#include "export/formats/imagesequence/imagesequence_internal.h"
#include "export/utils/export_utils.h"
#include "export/utils/sizing_movie_properties.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/files/aliases.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace imagesequence {

namespace {

constexpr OSType kVideoType = FourCC("vide");
// These flags serve as both the wanted value and the mask when Open looks for the helper, so a
// movie exporter lacking either bit is passed over.
constexpr UInt32 kHelperFlags = kMovieExportFromProcedures | kMovieExportMustGetSourceMediaType;
constexpr OSType kCharacteristicVisual = FourCC("eyes");

// Walks the links rather than the nodes, so at points to whichever pointer leads to the source,
// the list head included, and unlinking the first one needs no special case. A source that is not
// in the list leaves list and count as they were. The count drops with the node because
// AddDataSource derives track IDs from it.
void RemoveSource(SpitImageSequenceInstance* g, SpitImageSequenceSource* source) {
    for (SpitImageSequenceSource** at = &g->sources; *at; at = &(*at)->next)
        if (*at == source) {
            *at = source->next;
            --g->sourceCount;
            delete source;
            return;
        }
}

// The graphics exporter's settings without this exporter's own atoms.
VYStatus StripOwnAtoms(VYAtomContainer c) {
    // GetSettingsAsAtomContainer writes these three atoms itself, so copies kept in
    // graphicsSettings would meet its own in the same container. The index stays at 1 because each
    // removal moves the next atom of that type into first place.
    for (OSType type : {FourCC("time"), FourCC("ftyp"), kSpaceBeforeNumberAtom})
        while (VYAtom a = VYFindChildByIndex(c, kParentAtomIsContainer, type, 1, nullptr))
            if (VYStatus err = VYRemoveAtom(c, a)) return err;
    return kErrNone;
}

}  // namespace

VYStatus SpitImageSequenceOpen(SpitImageSequenceInstance*, ComponentInstance self) {
    SpitImageSequenceInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // Not set is distinct from 0. The export from a movie and the dialog both turn it into 0 when
    // they find it still unset.
    g->frameRate = kFrameRateNotSet;
    g->graphicsExporterType = kPNGGraphicsExporterSubType;
    g->spaceBeforeNumber = true;
    ComponentDescription looking{kMovieExportType, kMovieExportMovieSubType, kVistrelManufacturer, kHelperFlags,
                                 kHelperFlags};
    Component helper = FindNextComponent(nullptr, &looking);
    // Failing here leaves helper null in globals that already exist. The routines that forward to
    // the helper test for that and answer kErrCantFindHandler.
    if (!helper) return kErrCantFindHandler;
    return OpenAComponent(helper, &g->helper);
}

VYStatus SpitImageSequenceClose(SpitImageSequenceInstance* g, ComponentInstance self) {
    // Without globals there is nothing to release. Otherwise they go last, since the helper, the
    // settings and the sources are all reached through them. Only the source nodes are freed here;
    // their procedures are not disposed.
    if (!g) return kErrNone;
    CloseComponent(g->helper);
    VYDisposeAtomContainer(g->graphicsSettings);
    while (SpitImageSequenceSource* s = g->sources) {
        // The head moves on before the node is freed, because the next pointer lives in the node.
        g->sources = s->next;
        delete s;
    }
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SpitImageSequenceVersion(SpitImageSequenceInstance*) {
    // The version travels in the status result, so a nonzero value here is the answer and not an
    // error.
    return static_cast<VYStatus>(kSpitImageSequenceVersion);
}

VYStatus SpitImageSequenceSetProgressProc(SpitImageSequenceInstance* g, MovieProgressProcPtr proc, RefConType refCon) {
    g->progressProc = proc;
    g->progressRefCon = refCon;
    return kErrNone;
}

VYStatus SpitImageSequenceAddDataSource(SpitImageSequenceInstance* g, OSType trackType, VYTimeScale scale,
                                        SInt32* trackID, SourcePropertyProc getPropertyProc,
                                        SourceDataProc getDataProc, void* refCon) {
    // A zero time scale is refused just like a missing type or procedure. A null trackID is fine,
    // and refCon is stored as given.
    if (!trackType || !scale || !getPropertyProc || !getDataProc) return kErrParam;
    auto* s = new (std::nothrow) SpitImageSequenceSource{};
    if (!s) return kErrMemFull;
    s->mediaType = trackType;
    // The ID follows the count: the first source gets 1 and the second, added while the count is
    // 1, gets 2. Once ToDataRef has removed its source, the next one added gets that ID again.
    s->trackID = g->sourceCount + 1;
    s->getPropertyProc = getPropertyProc;
    s->getDataProc = getDataProc;
    s->refCon = refCon;
    s->timeScale = scale;
    // New sources go to the head of the list. ToDataRef relies on this when it takes g->sources to
    // be the one it has just added; with insertion at the tail it could remove and delete somebody
    // else's source.
    s->next = g->sources;
    g->sources = s;
    ++g->sourceCount;
    if (trackID) *trackID = s->trackID;
    return kErrNone;
}

// Turns the movie export into an export from procedures: the helper makes a pair of procedures
// that supply the movie's video, they are registered as a source on this instance, the export runs
// over the source list, and then source and procedures are taken down in that order.
VYStatus SpitImageSequenceToDataRef(SpitImageSequenceInstance* g, Handle dataRef, OSType dataRefType, Movie movie,
                                    Track track, TimeValue start, TimeValue duration) {
    if (!g->helper) return kErrCantFindHandler;
    if (dataRef && dataRefType) {
        // A file at the target goes first.
        if (Component c = GetDataHandler(dataRef, dataRefType, kDataHCanRead | kDataHCanWrite)) {
            // The instance belongs to this block, so the data handler is closed before the export
            // starts. The result of the deletion is not looked at, so a failed deletion does not
            // stop the export here.
            OwnedComponentInstance dh;
            if (OpenAComponent(c, dh.out()) == kErrNone && DataHSetDataRef(dh.get(), dataRef) == kErrNone)
                DataHDeleteFile(dh.get());
        }
    }
    const Boolean on = true;
    VYSetComponentProperty(g->helper, kMovieExportPropertyClass, FourCC("vcom"), 1, &on);
    VYTimeScale scale = 0;
    SourcePropertyProc getProperty = nullptr;
    SourceDataProc getData = nullptr;
    void* refCon = nullptr;
    // On failure no source has been added yet, so this can return without the teardown below.
    if (VYStatus err = MovieExportNewGetDataAndPropertiesProcs(g->helper, kVideoType, &scale, movie, track, start,
                                                               duration, &getProperty, &getData, &refCon))
        return err;
    VYStatus err = MovieExportAddDataSource(g->self, kVideoType, scale, nullptr, getProperty, getData, refCon);
    if (!err) {
        SpitImageSequenceSource* added = g->sources;
        // The 0 stays on the instance after the export, so settings read later report 0 and no
        // longer the unset value.
        if (g->frameRate == kFrameRateNotSet) g->frameRate = 0;
        err = MovieExportFromProceduresToDataRef(g->self, dataRef, dataRefType);
        // Runs whether or not the export succeeded, and before the procedures are disposed, so the
        // list does not hold a source whose procedures are gone.
        RemoveSource(g, added);
    }
    // Disposal happens even when adding the source or exporting failed. The earlier error wins;
    // for example, a failed export followed by a failed disposal returns the export's error.
    const VYStatus disposed = MovieExportDisposeGetDataAndPropertiesProcs(g->helper, getProperty, getData, refCon);
    return err ? err : disposed;
}

VYStatus SpitImageSequenceToFile(SpitImageSequenceInstance* g, const FSSpec* file, Movie movie, Track track,
                                 TimeValue start, TimeValue duration) {
    return ExportToFileThroughAlias(g->self, file, movie, track, start, duration);
}

VYStatus SpitImageSequenceValidate(SpitImageSequenceInstance* g, Movie movie, Track track, Boolean* valid) {
    if (!valid) return kErrParam;
    *valid = false;
    // Zero flags under a nonzero mask accept only a graphics exporter that has the masked bits
    // clear. If there is none, the answer is a plain false with kErrNone, not an error.
    ComponentDescription any{kGraphicsExporterComponentType, 0, 0, 0, 0x20000001};
    if (!FindNextComponent(nullptr, &any)) return kErrNone;
    if (!g->helper) return kErrCantFindHandler;
    Boolean helperValid = false;
    if (VYStatus err = MovieExportValidate(g->helper, movie, track, &helperValid)) return err;
    if (!helperValid) return kErrNone;
    // Without a track the movie needs at least one enabled track with the visual characteristic. A
    // given track is judged by its media handler alone, whether it is enabled or not, and stays
    // invalid if it has no handler.
    if (!track) {
        *valid = GetMovieIndTrackType(movie, 1, kCharacteristicVisual,
                                      kMovieTrackCharacteristic | kMovieTrackEnabledOnly) != nullptr;
    } else if (ComponentInstance mh = GetMediaHandler(GetTrackMedia(track))) {
        Boolean has = false;
        *valid = MediaHasCharacteristic(mh, kCharacteristicVisual, &has) == kErrNone && has;
    }
    return kErrNone;
}

VYStatus SpitImageSequenceGetSettingsAsAtomContainer(SpitImageSequenceInstance* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    OwnedAtomContainer c;
    VYStatus err = VYNewAtomContainer(c.out());
    VYAtom time = 0;
    UInt8 v[4];
    if (!err) err = VYInsertChild(c.get(), kParentAtomIsContainer, FourCC("time"), 1, 0, 0, nullptr, &time);
    // Numbers are stored big-endian whatever the machine's byte order. A rate of 15 is 0x000F0000
    // as a Fixed and goes out as the bytes 00 0F 00 00.
    StoreBE32(v, static_cast<UInt32>(g->frameRate));
    if (!err) err = VYInsertChild(c.get(), time, FourCC("fps "), 1, 0, 4, v, nullptr);
    StoreBE32(v, g->graphicsExporterType);
    if (!err) err = VYInsertChild(c.get(), kParentAtomIsContainer, FourCC("ftyp"), 1, 0, 4, v, nullptr);
    if (!err && g->graphicsSettings) err = VYInsertChildren(c.get(), kParentAtomIsContainer, g->graphicsSettings);
    const UInt8 space = g->spaceBeforeNumber ? 1 : 0;
    if (!err) err = VYInsertChild(c.get(), kParentAtomIsContainer, kSpaceBeforeNumberAtom, 1, 0, 1, &space, nullptr);
    // The owned container is freed on this path, and the caller keeps the null stored at the
    // start. Ownership passes to the caller only on success.
    if (err) return err;
    *settings = c.release();
    return kErrNone;
}

// An absent atom leaves its field as it was, so a partial container changes only what it names.
// Fields are set one after another, and an error in a later atom does not undo the earlier ones.
VYStatus SpitImageSequenceSetSettingsFromAtomContainer(SpitImageSequenceInstance* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    UInt8 v[4];
    if (VYAtom time = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("time"), 1, nullptr))
        if (VYAtom fps = VYFindChildByID(settings, time, FourCC("fps "), 1, nullptr)) {
            if (VYStatus err = VYCopyAtomDataToPtr(settings, fps, false, 4, v, nullptr)) return err;
            g->frameRate = static_cast<Fixed>(LoadBE32(v));
        }
    // Must come before the graphics settings below, which open an exporter of the type read here.
    if (VYAtom ftyp = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("ftyp"), 1, nullptr)) {
        if (VYStatus err = VYCopyAtomDataToPtr(settings, ftyp, false, 4, v, nullptr)) return err;
        g->graphicsExporterType = LoadBE32(v);
    }
    // The container is passed through a temporary graphics exporter and read back, so what is kept
    // is that exporter's own account of its settings. The old settings are disposed only after
    // every step has succeeded.
    if (VYFindChildByIndex(settings, kParentAtomIsContainer, FourCC("vide"), 1, nullptr)) {
        OwnedComponentInstance exporter;
        OwnedAtomContainer back;
        VYStatus err = OpenADefaultComponent(kGraphicsExporterComponentType, g->graphicsExporterType, exporter.out());
        if (!err) err = GraphicsExportSetSettingsFromAtomContainer(exporter.get(), settings);
        if (!err) err = GraphicsExportGetSettingsAsAtomContainer(exporter.get(), back.out());
        if (!err) err = StripOwnAtoms(back.get());
        if (err) return err;
        VYDisposeAtomContainer(g->graphicsSettings);
        g->graphicsSettings = back.release();
    }
    if (VYAtom space = VYFindChildByID(settings, kParentAtomIsContainer, kSpaceBeforeNumberAtom, 1, nullptr)) {
        UInt8 flag = 0;
        if (VYStatus err = VYCopyAtomDataToPtr(settings, space, false, 1, &flag, nullptr)) return err;
        g->spaceBeforeNumber = flag != 0;
    }
    return kErrNone;
}

VYStatus SpitImageSequenceGetSourceMediaType(SpitImageSequenceInstance*, OSType* mediaType) {
    if (!mediaType) return kErrParam;
    *mediaType = 0;
    return kErrNone;
}

VYStatus SpitImageSequenceNewGetDataAndPropertiesProcs(SpitImageSequenceInstance* g, OSType trackType,
                                                       VYTimeScale* scale, Movie movie, Track track, TimeValue start,
                                                       TimeValue duration, SourcePropertyProc* getPropertyProc,
                                                       SourceDataProc* getDataProc, void** refCon) {
    if (!g->helper) return kErrCantFindHandler;
    // Keeps the low 16 bits as a signed number, so a result of 0x0000FFCE comes back as -50.
    return static_cast<SInt16>(MovieExportNewGetDataAndPropertiesProcs(g->helper, trackType, scale, movie, track,
                                                                       start, duration, getPropertyProc, getDataProc,
                                                                       refCon));
}

VYStatus SpitImageSequenceDisposeGetDataAndPropertiesProcs(SpitImageSequenceInstance* g,
                                                           SourcePropertyProc getPropertyProc,
                                                           SourceDataProc getDataProc, void* refCon) {
    if (!g->helper) return kErrCantFindHandler;
    return static_cast<SInt16>(
        MovieExportDisposeGetDataAndPropertiesProcs(g->helper, getPropertyProc, getDataProc, refCon));
}

VYStatus SpitImageSequenceGetComponentPropertyInfo(SpitImageSequenceInstance* g, ComponentPropertyClass propClass,
                                                   ComponentPropertyID propID, ComponentValueType* type,
                                                   ByteCount* size, UInt32* flags) {
    return SizingMoviePropertyInfo(g->movie, propClass, propID, type, size, flags);
}

VYStatus SpitImageSequenceGetComponentProperty(SpitImageSequenceInstance* g, ComponentPropertyClass propClass,
                                               ComponentPropertyID propID, ByteCount size, void* value,
                                               ByteCount* sizeUsed) {
    return GetSizingMovieProperty(g->movie, propClass, propID, size, value, sizeUsed);
}

VYStatus SpitImageSequenceSetComponentProperty(SpitImageSequenceInstance* g, ComponentPropertyClass propClass,
                                               ComponentPropertyID propID, ByteCount size, const void* value) {
    // Setting takes the address of g->movie, so the call can replace the movie, while the two
    // routines above only pass its current value. Close does not dispose this movie.
    return SetSizingMovieProperty(&g->movie, propClass, propID, size, value);
}

}  // namespace imagesequence
