// The standard movie exporter's data sources: the procedure hand-out (a source-movie record with
// the property and data procedures chosen for it), its disposal, the registration of a source as an
// output track record, and setupExport, which does both on the exporter's own instance.
#include <cstring>
#include <memory>

#include "export/engine/output_track.h"
#include "export/sources/source_movie.h"
#include "export/sources/source_selection.h"
#include "export/spit/spit_movie_internal.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/fixmath.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace spit {

namespace {

// Turns a movie or track into a pair of callbacks that deliver its data and properties, and
// registers such pairs as output tracks. SpitMovieNewGetDataAndPropertiesProcs builds a source
// record and returns it as the reference value. SpitMovieAddDataSource stores callbacks and
// reference value in g->sources, and SpitMovieDisposeGetDataAndPropertiesProcs releases the
// record. The exporter holds one audio and one video configuration, and a new hand-out of a type
// closes the one before. setupExport asks for the hand-out and then registers it.
constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kSoundType = FourCC("soun");
constexpr OSType kStdAudioClass = FourCC("scda");

VYStatus DefaultVideoProperty(void* exporter, SourcePropertyProc caller, void* record, OSType type, void* value) {
    return getGlobalDefaultVideoProperty(static_cast<SpitMovieGlobals*>(exporter), caller, record, type, value);
}
VYStatus DefaultSoundProperty(void* exporter, SourcePropertyProc caller, void* record, OSType type, void* value) {
    return getGlobalDefaultSoundProperty(static_cast<SpitMovieGlobals*>(exporter), caller, record, type, value);
}

// One of the exporter's one-byte switches, read through its own property getter (which decides an
// undecided switch on the way); false when it cannot be read.
Boolean SwitchOn(SpitMovieGlobals* g, OSType id) {
    UInt8 value = 0;
    if (SpitMovieGetComponentProperty(g, kMovieExportPropertyClass, id, 1, &value, nullptr) != kErrNone) return false;
    return value != 0;
}

SInt32 IntegerPart(Fixed value) {
    return value >> 16;
}

// A size counts only when both dimensions are there: 640 x 0 does not, nor does a side below one
// pixel, since IntegerPart(0x8000) is 0.
UInt32 VideoRequestFlags(SpitMovieGlobals* g) {
    UInt32 flags = 0;
    const bool enforced = g->useCodecEnforcedDimensions && g->enforcedWidth != 0 && g->enforcedHeight != 0;
    const bool sized = IntegerPart(g->trackWidth) != 0 && IntegerPart(g->trackHeight) != 0;
    if (enforced || sized) flags |= kSourceKeepGeometry;
    if (SwitchOn(g, FourCC("vcom"))) flags |= kSourceNoSingleTrackShortcut;
    if (SwitchOn(g, FourCC("vgwr"))) flags |= kSourceOffscreenOnly;
    return flags;
}

// The first switch that is on wins, so at most one flag comes back. The switches after it are not
// read, and so not decided either.
UInt32 SoundRequestFlags(SpitMovieGlobals* g) {
    if (SwitchOn(g, FourCC("smsc"))) return kSourceClassicSound;
    if (SwitchOn(g, FourCC("smss"))) return kSourceSoundStereo;
    if (SwitchOn(g, FourCC("smec"))) return kSourceSound16Bit;
    return 0;
}

void CloseConfiguration(ComponentInstance* configuration) {
    if (*configuration) CloseComponent(*configuration);
    *configuration = nullptr;
}

// The audio configuration of a high-resolution hand-out, told the source's format; its settings
// state replaces the exporter's sound settings. Nothing here fails the hand-out.
void PrepareAudioConfiguration(SpitMovieGlobals* g, Movie movie, Track track) {
    // The old configuration goes first, so the early returns below leave g->audioConfiguration
    // null.
    CloseConfiguration(&g->audioConfiguration);
    if (!g->highResolutionAudio) return;
    ComponentInstance c = nullptr;
    if (getConfigComponent(kStandardAudioCompressionSubType, 0, g->soundSettings, &c) != kErrNone || !c) return;
    // The sound settings are replaced only when the configuration took the source's format and
    // gave back a state; the configuration itself is kept either way.
    if (movie && configureStdAudioWithSourceMovie(movie, track, nullptr, c) == kErrNone) {
        Handle state = nullptr;
        if (VYGetComponentProperty(c, kStdAudioClass, kSCSettingsStateType, sizeof(Handle), &state, nullptr) ==
                kErrNone &&
            state) {
            DisposeHandle(g->soundSettings);
            g->soundSettings = state;
        }
    }
    g->audioConfiguration = c;
}

// Closes the earlier configuration and sets the source's settings before opening a new one from
// g->videoSettings. The new configuration's state then replaces those settings. If none opens,
// g->videoConfiguration stays null.
void PrepareVideoConfiguration(SpitMovieGlobals* g, Movie movie, Track track) {
    CloseConfiguration(&g->videoConfiguration);
    setSourceMovieVideoSettings(g, movie, track);
    ComponentInstance c = nullptr;
    if (getConfigComponent(g, kStandardVideoCompressionSubType, g->compressionPreferences, g->videoSettings, &c) !=
            kErrNone ||
        !c)
        return;
    Handle state = nullptr;
    if (SCGetInfo(c, kSCSettingsStateType, &state) == kErrNone && state) {
        DisposeHandle(g->videoSettings);
        g->videoSettings = state;
    }
    g->videoConfiguration = c;
}

}  // namespace

// Appends one record to g->sources. Track types other than video and sound are accepted too, with
// neither type's switches read. *trackID is written only on success.
VYStatus SpitMovieAddDataSource(SpitMovieGlobals* g, OSType trackType, VYTimeScale scale, SInt32* trackID,
                                SourcePropertyProc getPropertyProc, SourceDataProc getDataProc, void* refCon) {
    if (!scale || !trackType || !getDataProc || !getPropertyProc || !trackID) return kErrParam;
    auto record = std::make_unique<NuOutputTrack>();
    std::memset(record.get(), 0, sizeof(NuOutputTrack));
    record->trackType = trackType;
    // IDs run 1, 2, 3 in order of registration. sourceCount grows only after the append has
    // worked, so a failed call uses up no number.
    record->trackID = g->sourceCount + 1;
    record->getPropertyProc = getPropertyProc;
    record->getDataProc = getDataProc;
    record->refCon = refCon;
    record->temporaryStorage = g->temporaryFolderSet ? g->temporaryFolder : nullptr;
    record->sourceTimeScale = scale;
    if (trackType == kVideoType) {
        record->isVideo = 1;
        // Inverted: 'vseq' on means no compression session. 'smec' turns useAudioPath off in the
        // same way below.
        record->useCompressionSession = SwitchOn(g, FourCC("vseq")) ? 0 : 1;
        record->supportsNoSourceSamplePass = SwitchOn(g, FourCC("nssp")) ? 1 : 0;
    } else if (trackType == kSoundType) {
        record->useAudioPath = SwitchOn(g, FourCC("smec")) ? 0 : 1;
    }
    // Copies the record's bytes to the end of the handle, so the local record can be freed. What
    // refCon points to is not copied and must stay alive as long as the entry is used.
    if (VYStatus err = PtrAndHand(record.get(), g->sources, sizeof(NuOutputTrack))) return err;
    ++g->sourceCount;
    *trackID = record->trackID;
    return kErrNone;
}

// A movie or a track is enough, and scale may be null. The caller owns the hand-out through
// *refCon until it is disposed of. If a step fails once the record exists, the record is released
// and the three outputs are set to null.
VYStatus SpitMovieNewGetDataAndPropertiesProcs(SpitMovieGlobals* g, OSType trackType, VYTimeScale* scale,
                                               Movie movie, Track track, TimeValue startTime, TimeValue duration,
                                               SourcePropertyProc* getPropertyProc, SourceDataProc* getDataProc,
                                               void** refCon) {
    if (!trackType || (!movie && !track) || !getPropertyProc || !getDataProc || !refCon) return kErrParam;
    DefaultPropertyProc defaults = nullptr;
    if (trackType == kSoundType)
        defaults = DefaultSoundProperty;
    else if (trackType == kVideoType)
        defaults = DefaultVideoProperty;
    else
        return kErrParam;
    if (!movie) movie = GetTrackMovie(track);

    SMGetDataRef* r = nullptr;
    if (VYStatus err = SMGetDataRefCreate(trackType, movie, track, g, defaults, &r)) return err;
    UInt32 flags = 0;
    if (trackType == kSoundType) {
        flags = SoundRequestFlags(g);
        PrepareAudioConfiguration(g, movie, track);
        // These are addresses of the exporter's own fields, so the record must not be used after g
        // is gone.
        r->contextInsert = &g->movieAudioInsert;
        r->trackInserts = &g->trackAudioInserts;
    } else {
        flags = VideoRequestFlags(g);
        PrepareVideoConfiguration(g, movie, track);
    }
    // Stands outside the branches, so it applies to sound as well.
    if (g->opidFlag) flags |= kSourceKeepGeometry;

    SourcePropertyProc property = nullptr;
    SourceDataProc data = nullptr;
    UInt8 duplicate = 0;
    VYStatus err = SMGetDataRefGetProcedures(r, flags, &property, &data, &duplicate);
    if (!err) err = SMGetDataRefSetupBufferAndDescription(r);
    // Read before the time setup and the duplication, so SMGetDataRefUpdateTimeScale gets the
    // scale from before those steps, or 0 without a source movie.
    const VYTimeScale movieScale = r->sourceMovie ? GetMovieTimeScale(r->sourceMovie) : 0;
    if (!err) err = SMGetDataRefSetupTime(r, startTime, duration);
    if (!err && duplicate) err = SMGetDataRefDuplicateSourceMovie(r, 0);
    if (!err) err = SMGetDataRefUpdateTimeScale(r, movieScale, 0, 0);
    if (err) {
        SMGetDataRefDispose(r);
        *getPropertyProc = nullptr;
        *getDataProc = nullptr;
        *refCon = nullptr;
        return err;
    }
    if (scale) *scale = r->timeScale;
    *getPropertyProc = property;
    *getDataProc = data;
    *refCon = r;
    // State is saved only when the record works on the source movie itself and not on a duplicate.
    if (!r->duplicateMovie) SMGetDataRefSaveMovieState(r);
    return kErrNone;
}

// refCon must be a record from SpitMovieNewGetDataAndPropertiesProcs, as the cast is unchecked;
// the two callbacks are ignored. The track type has to be read before the record is disposed of.
VYStatus SpitMovieDisposeGetDataAndPropertiesProcs(SpitMovieGlobals* g, SourcePropertyProc, SourceDataProc,
                                                   void* refCon) {
    // A nil reference value is no hand-out: nothing is released (the configurations belong to the
    // hand-outs that are still alive).
    if (!refCon) return kErrNone;
    auto* r = static_cast<SMGetDataRef*>(refCon);
    if (r->trackType == kSoundType)
        CloseConfiguration(&g->audioConfiguration);
    else if (r->trackType == kVideoType)
        CloseConfiguration(&g->videoConfiguration);
    SMGetDataRefDispose(r);
    return kErrNone;
}

// A movie or track without the characteristic returns kErrNone with the outputs cleared, so a
// caller tells that case by the null callbacks and not by the status. None of the four output
// pointers may be null.
VYStatus setupExport(ComponentInstance exporter, OSType mediaType, OSType characteristic, TimeValue startTime,
                     TimeValue duration, Movie movie, Track track, SourcePropertyProc* getPropertyProc,
                     SourceDataProc* getDataProc, void** refCon, VYTimeScale* scale) {
    *getPropertyProc = nullptr;
    *getDataProc = nullptr;
    *refCon = nullptr;
    *scale = 0;
    // A given track is judged by its media handler alone, whether enabled or not; for a whole
    // movie, one enabled track with the characteristic is enough.
    if (track) {
        Media media = GetTrackMedia(track);
        ComponentInstance handler = media ? GetMediaHandler(media) : nullptr;
        Boolean has = false;
        if (!handler || MediaHasCharacteristic(handler, characteristic, &has) != kErrNone || !has) return kErrNone;
    } else if (!GetMovieIndTrackType(movie, 1, characteristic, kMovieTrackCharacteristic | kMovieTrackEnabledOnly)) {
        return kErrNone;
    }
    if (mediaType == kVideoType) {
        const Boolean on = true;
        // Set before the hand-out is requested, and its status is ignored.
        VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("opid"), 1, &on);
    }
    if (VYStatus err = MovieExportNewGetDataAndPropertiesProcs(exporter, mediaType, scale, movie, track, startTime,
                                                               duration, getPropertyProc, getDataProc, refCon))
        return err;
    SInt32 trackID = 0;
    // Registers the source under the time scale the hand-out chose. If this fails, the outputs
    // stay filled, so the caller still has the hand-out to dispose of. The new track ID is not
    // passed on.
    return MovieExportAddDataSource(exporter, mediaType, *scale, &trackID, *getPropertyProc, *getDataProc, *refCon);
}

}  // namespace spit
