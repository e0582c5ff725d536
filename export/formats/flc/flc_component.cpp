// The FLC exporter's routines besides the writer: life, data sources, exports from a movie,
// validation, settings and properties.
//
// The source that an export from a movie adds holds procedures the export disposes when it returns;
// it leaves the list then too, so that a later export never calls them.
#include <cstring>
#include <new>

#include "export/formats/flc/flc_exporter.h"
#include "export/formats/flc/flc_internal.h"
#include "export/utils/export_utils.h"
#include "export/utils/sizing_movie_properties.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/files/aliases.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"

namespace spitflc {

namespace {

// Runs an exporter instance that borrows a standard movie exporter as its helper. The helper
// checks movies and supplies the procedures that read their media; the instance keeps the palette
// choice, frame rate, progress procedure and a linked list of data sources. An export from a movie
// gets procedures from the helper, adds them as a source, runs the export from procedures on
// itself and then takes the source out again. Settings travel in and out as an atom container, and
// closing the instance frees the helper and the sources still listed.
constexpr OSType kVideoType = FourCC("vide");
constexpr UInt32 kHelperFlags = kMovieExportFromProcedures | kMovieExportMustGetSourceMediaType;
constexpr OSType kCharacteristicVisual = FourCC("eyes");
constexpr SInt32 kEnabledVisualTracks = kMovieTrackCharacteristic | kMovieTrackEnabledOnly;

void FreeSource(SpitFLCDataSource* s) {
    // Does not unlink the source: both callers take it out of the list first.
    resetSource(s);
    delete s;
}

// Removes the source from the list and frees it.
void RemoveSource(SpitFLCInstance* g, SpitFLCDataSource* source) {
    // Walks the links rather than the nodes, so removing the head needs no case of its own. A
    // source that is not in the list changes nothing.
    for (SpitFLCDataSource** at = &g->sources; *at; at = &(*at)->next)
        if (*at == source) {
            *at = source->next;
            --g->sourceCount;
            FreeSource(source);
            return;
        }
}

}  // namespace

VYStatus SpitFLCOpen(SpitFLCInstance*, ComponentInstance self) {
    SpitFLCInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->colorTableChoice = kPaletteSystem;
    // A marker distinct from a real rate. The settings dialog and an export from a movie replace
    // it with 10 frames a second.
    g->frameRate = kFrameRateNotSet;
    // The same bits serve as flags and as mask, so a helper must have both capabilities, while its
    // other flags are ignored.
    ComponentDescription looking{kMovieExportType, kMovieExportMovieSubType, kVistrelManufacturer, kHelperFlags,
                                 kHelperFlags};
    Component helper = FindNextComponent(nullptr, &looking);
    if (!helper) return kErrCantFindHandler;
    if (VYStatus err = OpenAComponent(helper, &g->standardExporter)) return err;
    SInt32 appearance = 0;
    // Bit 0 of the 'appr' answer tells that the Appearance Manager is present. It is read only if
    // Gestalt succeeded, and decides whether the dialog refits its title items.
    g->themedDrawing = Gestalt(FourCC("appr"), &appearance) == kErrNone && (appearance & 1);
    return kErrNone;
}

VYStatus SpitFLCClose(SpitFLCInstance* g, ComponentInstance self) {
    if (!g) return kErrNone;
    CloseComponent(g->standardExporter);
    while (SpitFLCDataSource* s = g->sources) {
        // The head moves on before the node is freed, because next cannot be read afterwards.
        g->sources = s->next;
        FreeSource(s);
    }
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SpitFLCVersion(SpitFLCInstance*) {
    return static_cast<VYStatus>(kSpitFLCVersion);
}

VYStatus SpitFLCSetProgressProc(SpitFLCInstance* g, MovieProgressProcPtr proc, RefConType refCon) {
    g->progressProc = proc;
    g->progressRefCon = refCon;
    return kErrNone;
}

VYStatus SpitFLCAddDataSource(SpitFLCInstance* g, OSType trackType, VYTimeScale scale, SInt32* trackID,
                              SourcePropertyProc getPropertyProc, SourceDataProc getDataProc, void* refCon) {
    // A zero scale or type and a missing procedure are refused before anything is allocated. The
    // refCon may be null, since it is only handed back to the procedures.
    if (!scale || !trackType || !getDataProc || !getPropertyProc) return kErrParam;
    auto* s = new (std::nothrow) SpitFLCDataSource{};
    if (!s) return kErrMemFull;
    s->trackType = trackType;
    // IDs count from 1: with two sources in the list the new one gets 3.
    s->trackID = g->sourceCount + 1;
    s->getPropertyProc = getPropertyProc;
    s->getDataProc = getDataProc;
    s->refCon = refCon;
    s->timeScale = scale;
    s->next = g->sources;
    // New sources go in at the head, so the list runs from newest to oldest. SpitFLCToDataRef
    // relies on this to find the source it has just added.
    g->sources = s;
    ++g->sourceCount;
    if (trackID) *trackID = s->trackID;
    return kErrNone;
}

VYStatus SpitFLCToDataRef(SpitFLCInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                          TimeValue start, TimeValue duration) {
    if (!g->standardExporter) return kErrCantFindHandler;
    VYTimeScale scale = 0;
    SourcePropertyProc getProperty = nullptr;
    SourceDataProc getData = nullptr;
    void* refCon = nullptr;
    // On failure there is nothing to undo yet; from here on, every path must reach the dispose
    // call at the end.
    if (VYStatus err = MovieExportNewGetDataAndPropertiesProcs(g->standardExporter, kVideoType, &scale, movie, track,
                                                               start, duration, &getProperty, &getData, &refCon))
        return err;
    SInt32 id = 0;
    // The add and the export go through the component interface on g->self rather than by direct
    // calls to the routines here.
    VYStatus err = MovieExportAddDataSource(g->self, kVideoType, scale, &id, getProperty, getData, refCon);
    if (!err) {
        // Remembered before the export runs, as the head of the list is the new source only at
        // this point.
        SpitFLCDataSource* added = g->sources;
        // The default stays in the instance, so later exports and saved settings see 10 frames a
        // second (0x000A0000) too.
        if (g->frameRate == kFrameRateNotSet) g->frameRate = Long2Fix(10);
        err = MovieExportFromProceduresToDataRef(g->self, dataRef, dataRefType);
        // Done for a failed export as well, and before the procedures it points to are disposed.
        // Sources the caller added earlier stay in the list.
        RemoveSource(g, added);
    }
    MovieExportDisposeGetDataAndPropertiesProcs(g->standardExporter, getProperty, getData, refCon);
    // The status is that of the add or the export; the result of the disposal is not reported.
    return err;
}

VYStatus SpitFLCToFile(SpitFLCInstance* g, const FSSpec* file, Movie movie, Track track, TimeValue start,
                       TimeValue duration) {
    return ExportToFileThroughAlias(g->self, file, movie, track, start, duration);
}

VYStatus SpitFLCValidate(SpitFLCInstance* g, Movie movie, Track track, Boolean* valid) {
    if (!g->standardExporter) return kErrCantFindHandler;
    // The helper decides first and this routine can only narrow its answer: a movie the helper
    // turns down stays invalid.
    if (VYStatus err = MovieExportValidate(g->standardExporter, movie, track, valid)) return err;
    if (!valid || !*valid) return kErrNone;
    // Index 1 asks for the first enabled track with the visual characteristic; one is enough.
    bool visual = GetMovieIndTrackType(movie, 1, kCharacteristicVisual, kEnabledVisualTracks) != nullptr;
    // A track named by the caller is looked at on its own, without the enabled test. A movie whose
    // only video track is disabled therefore passes when that track is given.
    if (!visual && track) {
        Boolean has = false;
        if (ComponentInstance mh = GetMediaHandler(GetTrackMedia(track)))
            visual = MediaHasCharacteristic(mh, kCharacteristicVisual, &has) == kErrNone && has;
    }
    *valid = visual;
    return kErrNone;
}

VYStatus SpitFLCGetSettingsAsAtomContainer(SpitFLCInstance* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    OwnedAtomContainer c;
    VYStatus err = VYNewAtomContainer(c.out());
    VYAtom parent = 0;
    UInt8 value[4];
    // The tree has two branches, 'colr' holding 'ctid' and 'time' holding 'fps ', all with ID 1.
    // SpitFLCSetSettingsFromAtomContainer looks for the same types and IDs, so the two must change
    // together.
    if (!err) err = VYInsertChild(c.get(), kParentAtomIsContainer, FourCC("colr"), 1, 0, 0, nullptr, &parent);
    StoreBE32(value, static_cast<UInt32>(g->colorTableChoice));
    if (!err) err = VYInsertChild(c.get(), parent, FourCC("ctid"), 1, 0, 4, value, nullptr);
    if (!err) err = VYInsertChild(c.get(), kParentAtomIsContainer, FourCC("time"), 1, 0, 0, nullptr, &parent);
    // The rate is stored as big-endian 16.16: 10 frames a second becomes the bytes 00 0A 00 00. A
    // rate not yet set is stored as its marker value.
    StoreBE32(value, static_cast<UInt32>(g->frameRate));
    if (!err) err = VYInsertChild(c.get(), parent, FourCC("fps "), 1, 0, 4, value, nullptr);
    // The caller's pointer is still null here, so a failure never hands out a half-built
    // container.
    if (err) return err;
    *settings = c.release();
    return kErrNone;
}

VYStatus SpitFLCSetSettingsFromAtomContainer(SpitFLCInstance* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    UInt8 value[4];
    // An absent branch or leaf is no error: the setting keeps its present value, so a container
    // may carry just one of the two.
    if (VYAtom colr = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("colr"), 1, nullptr))
        if (VYAtom ctid = VYFindChildByID(settings, colr, FourCC("ctid"), 1, nullptr)) {
            if (VYStatus err = VYCopyAtomDataToPtr(settings, ctid, false, 4, value, nullptr)) return err;
            g->colorTableChoice = static_cast<SInt32>(LoadBE32(value));
        }
    if (VYAtom time = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("time"), 1, nullptr))
        if (VYAtom fps = VYFindChildByID(settings, time, FourCC("fps "), 1, nullptr)) {
            // The palette choice may already have been taken over by now, and a failure here does
            // not put the old one back.
            if (VYStatus err = VYCopyAtomDataToPtr(settings, fps, false, 4, value, nullptr)) return err;
            g->frameRate = static_cast<Fixed>(LoadBE32(value));
        }
    return kErrNone;
}

VYStatus SpitFLCGetFileNameExtension(SpitFLCInstance*, OSType* extension) {
    if (!extension) return kErrParam;
    *extension = kFLCExtension;
    return kErrNone;
}

VYStatus SpitFLCGetShortFileTypeString(SpitFLCInstance* g, StringPtr typeString) {
    if (!typeString) return kErrParam;
    return GetComponentIndString(g->self, typeString, kFLCStringList, kFLCShortTypeIndex);
}

VYStatus SpitFLCGetSourceMediaType(SpitFLCInstance*, OSType* mediaType) {
    if (!mediaType) return kErrParam;
    *mediaType = 0;
    return kErrNone;
}

VYStatus SpitFLCNewGetDataAndPropertiesProcs(SpitFLCInstance* g, OSType trackType, VYTimeScale* scale, Movie movie,
                                             Track track, TimeValue start, TimeValue duration,
                                             SourcePropertyProc* getPropertyProc, SourceDataProc* getDataProc,
                                             void** refCon) {
    if (!g->standardExporter) return kErrCantFindHandler;
    // The procedures come from the helper and have to be returned to that same helper, which the
    // dispose routine below does.
    return MovieExportNewGetDataAndPropertiesProcs(g->standardExporter, trackType, scale, movie, track, start,
                                                   duration, getPropertyProc, getDataProc, refCon);
}

VYStatus SpitFLCDisposeGetDataAndPropertiesProcs(SpitFLCInstance* g, SourcePropertyProc getPropertyProc,
                                                 SourceDataProc getDataProc, void* refCon) {
    if (!g->standardExporter) return kErrCantFindHandler;
    return MovieExportDisposeGetDataAndPropertiesProcs(g->standardExporter, getPropertyProc, getDataProc, refCon);
}

VYStatus SpitFLCGetComponentPropertyInfo(SpitFLCInstance* g, ComponentPropertyClass propClass,
                                         ComponentPropertyID propID, ComponentValueType* type, ByteCount* size,
                                         UInt32* flags) {
    return SizingMoviePropertyInfo(g->sourceMovie, propClass, propID, type, size, flags);
}

VYStatus SpitFLCGetComponentProperty(SpitFLCInstance* g, ComponentPropertyClass propClass,
                                     ComponentPropertyID propID, ByteCount size, void* value, ByteCount* sizeUsed) {
    return GetSizingMovieProperty(g->sourceMovie, propClass, propID, size, value, sizeUsed);
}

VYStatus SpitFLCSetComponentProperty(SpitFLCInstance* g, ComponentPropertyClass propClass,
                                     ComponentPropertyID propID, ByteCount size, const void* value) {
    // Takes the address of the instance's source movie, unlike the two getters, so that setting
    // the property can replace it.
    return SetSizingMovieProperty(&g->sourceMovie, propClass, propID, size, value);
}

}  // namespace spitflc
