// The classic-sound movie exporter's source procedures: the hand-out of a sound or video source
// (the track it reads, the procedures chosen for it, the span in its own time scale), its disposal,
// the property procedures that answer the source's duration and pass every other question to the
// exporter's default procedures, and those defaults, which answer from the exporter's settings and
// the standard compression components.
//
// The data procedures are the export sources' (export/sources): the sound as 'snd ' data from the
// classic sound exporter ('spt1'/'snd '/'soun') parsed in place, the samples of one video track of
// key frames, or the movie rendered into an offscreen world.
#include <algorithm>
#include <cstring>

#include "export/classicsound/classic_movie_internal.h"
#include "export/sources/source_movie.h"
#include "export/sources/source_selection.h"
#include "export/sources/source_sound.h"
#include "export/sources/source_video.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"

namespace classicmovie {

namespace {

constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kSoundType = FourCC("soun");
constexpr SInt32 kEnabledCharacteristic = kMovieTrackCharacteristic | kMovieTrackEnabledOnly;

VYStatus DefaultVideo(void* exporter, SourcePropertyProc caller, void* record, OSType type, void* value) {
    return getGlobalDefaultVideoProperty(static_cast<SpitMovieSoundMgrInstance*>(exporter), caller, record, type,
                                         value);
}
VYStatus DefaultSound(void* exporter, SourcePropertyProc caller, void* record, OSType type, void* value) {
    return getGlobalDefaultSoundProperty(static_cast<SpitMovieSoundMgrInstance*>(exporter), caller, record, type,
                                         value);
}

// 'dura' from the record's span, 'moov' its movie (as the standard sources answer it: the engine's
// copy of samples shown out of decode order looks there); everything else from the exporter's defaults.
VYStatus AnswerProperty(void* record, SourcePropertyProc self, OSType propertyType, void* value) {
    auto* r = static_cast<SMGetDataRef*>(record);
    if (!r || !value) return kErrParam;
    if (propertyType == FourCC("moov")) {
        std::memcpy(value, &r->sourceMovie, sizeof(Movie));
        return kErrNone;
    }
    if (propertyType == FourCC("dura")) {
        TimeRecord t{};
        t.value = Int64ToWide(SInt64{r->endTime} - r->startTime);
        t.scale = r->timeScale;
        t.base = nullptr;
        std::memcpy(value, &t, sizeof t);
        return kErrNone;
    }
    if (!r->defaultPropertyProc) return kErrParam;
    return r->defaultPropertyProc(r->exporterStorage, self, r, propertyType, value);
}

VYStatus ClassicSoundGetProperty(void* record, SInt32, OSType propertyType, void* value) {
    return AnswerProperty(record, ClassicSoundGetProperty, propertyType, value);
}
VYStatus ClassicVideoGetProperty(void* record, SInt32, OSType propertyType, void* value) {
    return AnswerProperty(record, ClassicVideoGetProperty, propertyType, value);
}
VYStatus ClassicVideoTrackGetProperty(void* record, SInt32, OSType propertyType, void* value) {
    return AnswerProperty(record, ClassicVideoTrackGetProperty, propertyType, value);
}

// Every sample of the media is a sync sample: the sync samples counted from the start equal the
// sample count (the walk bounded by that count).
bool AllSync(Media media) {
    const SInt32 samples = GetMediaSampleCount(media);
    if (samples <= 0) return false;
    SInt32 syncs = 0;
    TimeValue t = 0;
    SInt16 flags = kNextTimeSyncSample | kNextTimeEdgeOK;
    while (syncs <= samples) {
        TimeValue next = -1;
        if (GetMediaNextInterestingTime(media, flags, t, kFixed1, &next, nullptr) != kErrNone || next < 0) break;
        ++syncs;
        if (next < t) break;
        t = next;
        flags = kNextTimeSyncSample;
    }
    return syncs == samples;
}

bool HasClip(Movie movie, Track track) {
    RgnHandle movieClip = GetMovieClipRgn(movie);
    RgnHandle trackClip = GetTrackClipRgn(track);
    const bool clipped = movieClip || trackClip;
    if (movieClip) DisposeRgn(movieClip);
    if (trackClip) DisposeRgn(trackClip);
    return clipped;
}

bool MatrixFits(SpitMovieSoundMgrInstance* g, Movie movie, Track track) {
    MatrixRecord matrix{}, trackMatrix{};
    GetMovieMatrix(movie, &matrix);
    GetTrackMatrix(track, &trackMatrix);
    ConcatMatrix(&trackMatrix, &matrix);
    const int16_t type = GetMatrixType(&matrix);
    if (type <= kTranslateMatrixType) return true;
    const bool sized = DerivedSizeInForce(g) || ((g->imageWidth >> 16) != 0 && (g->imageHeight >> 16) != 0);
    return sized && type <= kScaleTranslateMatrixType && matrix.matrix[0][0] > 0 && matrix.matrix[1][1] > 0;
}

// The one track that stands for the movie's sound or video, or none (the whole movie);
// kErrInvalidTrack when no enabled track with the characteristic lasts.
VYStatus ChooseTrack(SpitMovieSoundMgrInstance* g, OSType trackType, Movie movie, Track* chosen) {
    *chosen = nullptr;
    const OSType characteristic = trackType == kSoundType ? FourCC("ears") : FourCC("eyes");
    Track only = nullptr;
    SInt32 lasting = 0;
    for (SInt32 i = 1;; ++i) {
        Track t = GetMovieIndTrackType(movie, i, characteristic, kEnabledCharacteristic);
        if (!t) break;
        if (GetTrackDuration(t) != 0 && ++lasting == 1) only = t;
    }
    if (lasting == 0) return kErrInvalidTrack;
    if (lasting > 1) return kErrNone;
    if (trackType == kVideoType) {
        Media media = GetTrackMedia(only);
        if (!media || !AllSync(media) || !MatrixFits(g, movie, only)) return kErrNone;
    }
    // This host's tracks carry no matte: the clip regions are the test that remains.
    if (HasClip(movie, only)) return kErrNone;
    *chosen = only;
    return kErrNone;
}

OSType MediaHandlerType(Media media) {
    OSType type = 0;
    if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    return type;
}

}  // namespace

bool DerivedSizeInForce(const SpitMovieSoundMgrInstance* g) {
    return g->useDerivedSize && g->derivedWidth != 0 && g->derivedHeight != 0;
}

VYStatus SpitMovieSoundMgrNewGetDataAndPropertiesProcs(SpitMovieSoundMgrInstance* g, OSType trackType,
                                                       VYTimeScale* scale, Movie movie, Track track,
                                                       TimeValue start, TimeValue duration,
                                                       SourcePropertyProc* getPropertyProc,
                                                       SourceDataProc* getDataProc, void** refCon) {
    if (!trackType || (trackType != kSoundType && trackType != kVideoType) || (!movie && !track) ||
        !getPropertyProc || !getDataProc || !refCon)
        return kErrParam;
    *getPropertyProc = nullptr;
    *getDataProc = nullptr;
    *refCon = nullptr;
    if (track) {
        movie = GetTrackMovie(track);
    } else if (VYStatus err = ChooseTrack(g, trackType, movie, &track)) {
        return err;
    }

    SMGetDataRef* r = nullptr;
    if (VYStatus err = SMGetDataRefCreate(trackType, movie, track, g,
                                          trackType == kSoundType ? DefaultSound : DefaultVideo, &r))
        return err;
    SourcePropertyProc property = nullptr;
    SourceDataProc data = nullptr;
    bool copy = false;
    VYStatus err = kErrNone;
    if (trackType == kSoundType) {
        // The classic sound exporter must take the movie (or track).
        if (!validateSourceSoundTrack(movie, track, 1)) err = kErrInvalidTrack;
        // Sound it cannot mix down (version-2 descriptions: above 64 kHz, more than two channels)
        // is decoded through the audio converter from the start.
        else if (SoundNeedsDecoding(movie, track)) r->decodedSound = 1;
        property = ClassicSoundGetProperty;
        data = soundGetData;
        r->singleSoundTrack = track != nullptr;
        // Read from a private copy in the sound's own time scale: the sound exporter is asked for
        // spans of movie time, and in a coarser scale each span's end is cut short, which lost the
        // last samples of the export.
        copy = true;
    } else if (track && MediaHandlerType(GetTrackMedia(track)) == kVideoType && AllSync(GetTrackMedia(track))) {
        property = ClassicVideoTrackGetProperty;
        data = videoTrackGetData;
        r->descriptionMap = NewHandle(0);
        if (!r->descriptionMap) err = MemErrorOr(kErrMemFull);
        copy = true;
    } else {
        // Rendered frame by frame: the whole movie, drawn into an offscreen world.
        r->sourceTrack = nullptr;
        r->sourceMedia = nullptr;
        property = ClassicVideoGetProperty;
        data = videoGetData;
    }
    if (!err) err = SMGetDataRefSetupBufferAndDescription(r);
    const VYTimeScale movieScale = GetMovieTimeScale(movie);
    if (!err) err = SMGetDataRefSetupTime(r, start, duration);
    if (!err && copy) err = SMGetDataRefDuplicateSourceMovie(r, 0);
    if (!err) err = SMGetDataRefUpdateTimeScale(r, movieScale, 0, 0);
    if (err) {
        SMGetDataRefDispose(r);
        return err;
    }
    if (!r->duplicateMovie) SMGetDataRefSaveMovieState(r);
    if (scale) *scale = r->timeScale;
    *getPropertyProc = property;
    *getDataProc = data;
    *refCon = r;
    return kErrNone;
}

VYStatus SpitMovieSoundMgrDisposeGetDataAndPropertiesProcs(SpitMovieSoundMgrInstance*, SourcePropertyProc,
                                                           SourceDataProc, void* refCon) {
    SMGetDataRefDispose(static_cast<SMGetDataRef*>(refCon));
    return kErrNone;
}

namespace {

// A question for the standard video compression component configured with the exporter's
// preferences and video settings ('scdi'/'vide', else 'scdi'/'imag').
VYStatus AskVideoComponent(SpitMovieSoundMgrInstance* g, OSType code, void* value) {
    ComponentInstance c = nullptr;
    if (OpenADefaultComponent(kStandardCompressionType, kStandardVideoCompressionSubType, &c) != kErrNone || !c) {
        if (c) CloseComponent(c);
        c = nullptr;
        if (OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &c) != kErrNone || !c) {
            if (c) CloseComponent(c);
            return kErrParam;
        }
    }
    UInt32 preferences = g->compressionPreferences;
    SCSetInfo(c, kSCPreferenceFlagsType, &preferences);
    if (g->videoSettings)
        SCSetInfo(c, kSCSettingsStateType, &g->videoSettings);
    else
        SCDefaultPictHandleSettings(c, nullptr, 1);
    const VYStatus err = SCGetInfo(c, code, value);
    CloseComponent(c);
    return err;
}

// Written from the record and reported -50: the engine takes the value and keeps its own default
// handling for the status.
template <typename T>
VYStatus FromRecord(const T& field, void* value) {
    std::memcpy(value, &field, sizeof field);
    return kErrParam;
}

}  // namespace

VYStatus getGlobalDefaultSoundProperty(SpitMovieSoundMgrInstance* g, SourcePropertyProc, void*, OSType propertyType,
                                       void* value) {
    if (!g || !value) return kErrParam;
    switch (propertyType) {
        case FourCC("ucfg"):
        case FourCC("cvbr"):
            *static_cast<UInt8*>(value) = 1;
            return kErrNone;
        case FourCC("ssct"):
        case FourCC("sscc"):
        case FourCC("ssrt"):
        case FourCC("ssss"):
        case FourCC("ssir"):
        case FourCC("cdec"): {
            ComponentInstance c = nullptr;
            VYStatus err = getConfigComponent(g, kStdSoundSubType, 0, g->soundSettings, &c);
            if (!err && c) err = SCGetInfo(c, propertyType, value);
            if (c) CloseComponent(c);
            return err;
        }
        default:
            return kErrParam;
    }
}

VYStatus getGlobalDefaultVideoProperty(SpitMovieSoundMgrInstance* g, SourcePropertyProc, void*, OSType propertyType,
                                       void* value) {
    if (!g || !value) return kErrParam;
    const bool derived = DerivedSizeInForce(g);
    switch (propertyType) {
        case FourCC("ucfg"):
            *static_cast<UInt8*>(value) = 1;
            return kErrParam;
        case FourCC("cdec"):
        case FourCC("mfra"):
        case FourCC("drat"):
        case FourCC("bfra"):
        case FourCC("cmfr"):
        case FourCC("hard"):
        case FourCC("ends"):
        case FourCC("mpes"):
        case FourCC("psfr"):
        case FourCC("sptl"):
        case FourCC("tprl"):
            return AskVideoComponent(g, propertyType, value);
        case FourCC("mpso"): {
            const UInt8 skip = ReadSwitch(g, FourCC("skip"));
            if (skip) return FromRecord(skip, value);
            return AskVideoComponent(g, propertyType, value);
        }
        case FourCC("dint"):
            return FromRecord(g->deinterlace, value);
        case FourCC("trnc"):
            return FromRecord(g->leaveVideoDisabled, value);
        case FourCC("scam"):
            return FromRecord(g->scalingMode, value);
        case FourCC("dscm"):
            return FromRecord(g->defaultScalingMode, value);
        case FourCC("srap"):
            return FromRecord(g->sourceApertureMode, value);
        case FourCC("wdth"): {
            const Fixed w = derived ? static_cast<Fixed>(static_cast<UInt32>(g->derivedWidth) << 16) : g->imageWidth;
            return FromRecord(w, value);
        }
        case FourCC("hegt"): {
            const Fixed h = derived ? static_cast<Fixed>(static_cast<UInt32>(g->derivedHeight) << 16) : g->imageHeight;
            return FromRecord(h, value);
        }
        case FourCC("pasp"):
            return derived ? FromRecord(g->derivedPixelAspectRatio, value) : FromRecord(g->pixelAspectRatio, value);
        case FourCC("clap"):
            return derived ? FromRecord(g->derivedCleanAperture, value) : FromRecord(g->cleanAperture, value);
        case FourCC("iflt"): {
            auto* out = static_cast<VYAtomContainer*>(value);
            *out = nullptr;
            if (!g->imageFilter) return kErrParam;
            return VYCopyAtom(g->imageFilter, kParentAtomIsContainer, out);
        }
        default:
            return kErrParam;
    }
}

}  // namespace classicmovie
