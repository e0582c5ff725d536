// The MPEG-4 exporter's export run from its data sources: the sources of the media it re-encodes
// (set up by SpitMP4_SetupExport over the export engine's source references, or added by a client),
// and its text and chapter sources, driven by the engine's pass loop in half-second slices (the
// video and sound passes, and the text pass for the text records) into a new movie whose samples
// go into a movie file beside the destination; the tracks passing through and the systems tracks
// of 'isma' are added to it; then the finishing stage flattens it into the MPEG-4 file of the brand and the temporary
// file goes.
//
// The temporary file starts with a 'wide' atom and the header of an open 'mdat' (size 0) that the
// host's movie storage ends when the movie is added.
//
// Progress has two phases: the export run reports 0 to 0.8 of the whole and the finishing 0.8 to
// 1.0, one open and one close between them (spitMP4_ProgressProc).
#include <algorithm>
#include <cstring>

#include "export/engine/export_passes.h"
#include "export/engine/output_track.h"
#include "export/engine/sound_engine.h"
#include "export/mpeg4/mp4_exporter_internal.h"
#include "export/mpeg4/mp4_systems.h"
#include "export/utils/export_utils.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/progress_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_editing.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"

namespace {

constexpr OSType kVideo = FourCC("vide");
constexpr OSType kSound = FourCC("soun");
constexpr OSType kText = FourCC("text");
constexpr OSType kSubtitle = FourCC("sbtl");
constexpr UInt32 kHeadSize = 16;  // 'wide' and the open 'mdat' header
constexpr Fixed kExportShare = 0xCCCC;    // 0.8

bool BadSelector(VYStatus err) {
    return (static_cast<UInt32>(err) & 0xFFFF) == 0x8002;
}

// The text records' output for the engine's pass loop.
VYStatus OutputText(void* refCon, SInt32 index, TimeValue time, DataHandler dh, wide* position) {
    return NuOutputText(&static_cast<SpitMP4SourceRecord*>(refCon)[index], time, dh, position);
}

// The pass loop's progress (the export phase's share of the whole, a total of 0 giving 1.0) as
// updates of this exporter's two-phase progress.
struct PassProgress {
    Movie movie;
    SpitMP4Globals* g;
};
VYStatus RelayProgress(void* refCon, Fixed fraction) {
    auto* p = static_cast<PassProgress*>(refCon);
    return spitMP4_ProgressProc(p->movie, kProgressUpdatePercent, kProgressOpExportMovie, fraction,
                                reinterpret_cast<RefConType>(p->g));
}

OSType MediaTypeOf(Track track) {
    Media media = GetTrackMedia(track);
    OSType type = 0;
    if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    return type;
}


void NotifyStorage(SpitMP4Globals* g, OSType message, Movie movie, DataHandler dh, Handle ref, OSType type) {
    if (!g->storageProc) return;
    SpitMP4StorageMessage m{movie, dh, ref, type};
    g->storageProc(g->storageRefCon, message, &m);
}


// The records are the engine's with this exporter's fields after them: emptied one by one at their
// own stride (the engine's NuEmptyOutputTracks steps by its record's size).
void EmptyOutputTracks(SpitMP4Globals* g) {
    SInt32 count = 0;
    SpitMP4SourceRecord* records = SpitMP4_Sources(g, &count);
    for (SInt32 i = 0; i < count; ++i) spitMP4_EmptySource(&records[i]);
}

bool IsVideo(const SpitMP4SourceRecord& r) {
    return r.track.trackType == kVideo;
}
bool IsSound(const SpitMP4SourceRecord& r) {
    return r.track.trackType == kSound;
}

// The first track of the media type, enabled or of any state, other than `skip`.
Track FirstTrackOfType(Movie movie, OSType type, bool enabledOnly, Track skip) {
    for (SInt32 i = 1;; ++i) {
        Track t = GetMovieIndTrackType(movie, i, type, kMovieTrackMediaType);
        if (!t) return nullptr;
        if (t == skip || (enabledOnly && !GetTrackEnabled(t))) continue;
        return t;
    }
}

}  // namespace

VYStatus spitMP4_AddTrackAlternates(SpitMP4Globals* g, Movie movie, Track first, OSType mediaType,
                                    const Track* chapters, SInt32 chapterCount, SInt16 layer) {
    if (!first) return kErrNone;
    SetTrackLayer(first, layer);
    VYStatus result = kErrNone;
    for (SInt32 i = 1;; ++i) {
        Track t = GetMovieIndTrackType(movie, i, mediaType, kMovieTrackMediaType);
        if (!t) break;
        if (t != first) {
            SetTrackAlternate(t, first);
            if (VYStatus err = GetMoviesError(); err && !result) result = err;
            SetTrackLayer(t, layer);
        }
        // Its chapter references are replaced by the list (with 'pasm', those that resolve stay).
        for (SInt32 k = GetTrackReferenceCount(t, FourCC("chap")); k >= 1; --k) {
            if (g->textMode == FourCC("pasm") && GetTrackReference(t, FourCC("chap"), k)) continue;
            if (VYStatus err = DeleteTrackReference(t, FourCC("chap"), k); err && !result) result = err;
        }
        for (SInt32 k = 0; k < chapterCount; ++k)
            if (chapters[k] && chapters[k] != t)
                if (VYStatus err = AddTrackReference(t, chapters[k], FourCC("chap"), nullptr); err && !result)
                    result = err;
    }
    return result;
}

VYStatus spitMP4_ArrangeDeviceTracks(SpitMP4Globals* g, Movie movie) {
    const Track s = FirstTrackOfType(movie, kSound, true, nullptr);
    const Track v = FirstTrackOfType(movie, kVideo, true, nullptr);
    const Track v2 = FirstTrackOfType(movie, kVideo, false, v);
    const Track t = FirstTrackOfType(movie, kText, true, nullptr);
    const Track t2 = FirstTrackOfType(movie, kText, false, t);
    const Track b = FirstTrackOfType(movie, kSubtitle, true, nullptr);
    if (t) SetTrackLayer(t, -2);
    if (v2) {
        SetTrackLayer(v2, 1);
        SetTrackEnabled(v2, g->thumbnailActivation ? (g->thumbnailActivation & 0x7F) != 0 : v == nullptr);
    }
    if (v) SetTrackLayer(v, 0);
    const bool pasm = g->textMode == FourCC("pasm");
    const Track list[3] = {pasm ? t : t2, pasm ? v2 : t, pasm ? nullptr : v2};
    VYStatus err = spitMP4_AddTrackAlternates(g, movie, s, kSound, list, 3, 0);
    if (!err) err = spitMP4_AddTrackAlternates(g, movie, b, kSubtitle, nullptr, 0, -1);
    return err;
}

VYStatus spitMP4_GetTempDataRef(Handle dataRef, OSType dataRefType, Handle* temporary) {
    *temporary = nullptr;
    VYStatus err = kErrNone;
    DataHandler dh = ExportOpenDataHandler(dataRef, dataRefType, kDataHCanWrite, &err);
    if (!dh) return err;
    for (SInt16 selector : {kDataHUseTemporaryDataRefSelect, kDataHCreateFileSelect, kDataHDeleteFileSelect})
        if (CallComponentCanDo(dh, selector) <= 0) err = kErrBadComponentSelector;
    if (!err) err = DataHUseTemporaryDataRef(dh, 1);
    if (!err) err = DataHGetDataRef(dh, temporary);
    if (err) {
        DisposeHandle(*temporary);
        *temporary = nullptr;
    }
    CloseComponent(dh);
    return err;
}

VYStatus spitMP4_ProgressProc(Movie movie, SInt16 message, SInt16 operation, Fixed percent, RefConType refCon) {
    auto* g = reinterpret_cast<SpitMP4Globals*>(refCon);
    if (!g || !g->progressProc) return kErrNone;
    auto client = [&](SInt16 m, SInt16 op, Fixed p) { return g->progressProc(movie, m, op, p, g->progressRefCon); };
    if (!g->twoPhaseProgress) {
        if (message == kProgressOpen) g->progressOpened = 1;
        if (message == kProgressClose) g->progressOpened = 0;
        return client(message, operation, percent);
    }
    const Fixed clamped = std::clamp<Fixed>(percent, 0, kFixed1);
    if (!g->finishingPhase) {
        switch (message) {
            case kProgressOpen:
                if (g->progressOpened) return kErrNone;
                g->progressOpened = 1;
                return client(kProgressOpen, operation, 0);
            case kProgressClose:
                return client(kProgressUpdatePercent, operation, kExportShare);
            default:
                return client(message, operation, FixMul(clamped, kExportShare));
        }
    }
    if (operation == kProgressOpExportMovie) operation = kProgressOpFlatten;
    switch (message) {
        case kProgressOpen:
            if (g->progressOpened) return kErrNone;  // the export phase opened it
            g->progressOpened = 1;
            return client(kProgressOpen, operation, kExportShare);
        case kProgressClose:
            g->progressOpened = 0;
            return client(kProgressClose, kProgressOpExportMovie, kFixed1);
        default:
            return client(message, operation, kExportShare + FixMul(clamped, kFixed1 - kExportShare));
    }
}

VYStatus SpitMP4_SetupExport(SpitMP4Globals* g, OSType trackType, OSType characteristic, TimeValue startTime,
                             TimeValue duration, Movie movie, Track onlyTrack, SourcePropertyProc* propertyProc,
                             SourceDataProc* dataProc, void** refCon, VYTimeScale* scale) {
    *propertyProc = nullptr;
    *dataProc = nullptr;
    *refCon = nullptr;
    *scale = 0;
    const bool textKind = trackType == kText || trackType == FourCC("chap") || trackType == FourCC("href");
    // In the device and music modes the video is never the chapter images.
    const bool skipImages = trackType == kVideo && IsDeviceOrMusicMode(g->fileFormatMode);
    auto qualifies = [&](Track t) {
        if (textKind) return MediaTypeOf(t) == kText;
        if (skipImages) return !spitMP4_IsChapterImageTrack(movie, t);
        return true;
    };
    bool found = false;
    if (!onlyTrack) {
        for (SInt32 i = 1; !found; ++i) {
            Track t = GetMovieIndTrackType(movie, i, characteristic, kMovieTrackCharacteristic | kMovieTrackEnabledOnly);
            if (!t) break;
            found = qualifies(t);
        }
    } else {
        Media media = GetTrackMedia(onlyTrack);
        ComponentInstance handler = media ? GetMediaHandler(media) : nullptr;
        Boolean has = false;
        if (!handler || MediaHasCharacteristic(handler, characteristic, &has) != kErrNone) return kErrNone;
        found = has && qualifies(onlyTrack);
    }
    if (!found) return kErrNone;
    if (trackType == kVideo) g->opid = 1;
    VYStatus err = SpitMP4_NewGetDataAndPropertiesProcs(g, trackType, scale, movie, onlyTrack, startTime, duration,
                                                        propertyProc, dataProc, refCon);
    SInt32 id = 0;
    if (!err) err = SpitMP4_AddDataSource(g, trackType, *scale, &id, *propertyProc, *dataProc, *refCon);
    if (err && *refCon) {
        SpitMP4_DisposeGetDataAndPropertiesProcs(g, *propertyProc, *dataProc, *refCon);
        *propertyProc = nullptr;
        *dataProc = nullptr;
        *refCon = nullptr;
    }
    return err;
}

VYStatus SpitMP4_FromProceduresToDataRef(SpitMP4Globals* g, Handle dataRef, OSType dataRefType) {
    if (!dataRef || !dataRefType) return kErrParam;
    const MP4FileTypeAtomInfo* info = SpitMP4_FindFileTypeAtomInfo(g->brand, gMP4MediaBrandIndexToModeTable,
                                                                   kMP4MediaBrandModeCount, gMP4FileTypeAtomInfoList);
    if (!info) return kErrParam;
    spitMP4_RebuildSettings(g);
    // The samples go into a temporary file beside the destination; the finishing stage then writes
    // the destination once, whole, from the movie made here.
    const UInt8 savedTwoPhase = g->twoPhaseProgress;
    VYStatus err = kErrNone;
    Handle temporary = nullptr;
    if ((err = spitMP4_GetTempDataRef(dataRef, dataRefType, &temporary))) return err;
    if (!savedTwoPhase) {
        g->twoPhaseProgress = g->progressProc != nullptr;
        g->progressOpened = 0;
    }
    g->finishingPhase = 0;
    Handle output = temporary;

    Movie movie = NewMovie(0);
    if (!movie) {
        DisposeHandle(temporary);
        g->twoPhaseProgress = savedTwoPhase;
        return GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    VYTimeScale scale = g->exportMovie ? GetMovieTimeScale(g->exportMovie) : GetMovieTimeScale(movie);
    if (g->moviePropertyProc) {
        VYTimeScale asked = 0;
        if (g->moviePropertyProc(g->moviePropertyRefCon, 0, FourCC("tmsc"), &asked) == kErrNone && asked > 29)
            scale = asked;
    }
    if (g->movieTimeScale) scale = static_cast<VYTimeScale>(g->movieTimeScale);
    SetMovieTimeScale(movie, scale);
    SetMoviePreferredVolume(movie, 0x100);

    bool fileCreated = false, progressOpenedHere = false;
    const SInt8 sourcesState = HGetState(g->sources);
    HLock(g->sources);
    DataHandler dh = ExportOpenDataHandler(output, dataRefType, kDataHCanWrite, &err);
    wide position{};
    if (!err) err = SetMovieDefaultDataRef(movie, output, dataRefType);
    if (!err) {
        OSType creator = 0;
        SpitMP4_GetCreatorType(g, &creator);
        err = DataHCreateFileWithFlags(dh, creator, false, 2);
        if (BadSelector(err)) err = DataHCreateFile(dh, creator, false);
        // The handler may have made the temporary file when it handed out its reference.
        if (err == kErrDuplicateName) err = kErrNone;
        fileCreated = err == kErrNone;
    }
    if (!err) err = DataHOpenForWrite(dh);
    if (!err) DataHOpenForRead(dh);
    if (!err) err = rGetFileSize64(dh, &position);
    if (!err) NotifyStorage(g, FourCC("empt"), movie, dh, output, dataRefType);
    if (!err) {
        UInt8 head[kHeadSize];
        StoreBE32(head, 8);
        StoreBE32(head + 4, FourCC("wide"));
        StoreBE32(head + 8, 0);
        StoreBE32(head + 12, FourCC("mdat"));
        const SInt64 start = WideToInt64(position);
        err = rDataHWrite(dh, reinterpret_cast<Ptr>(head), &position, kHeadSize);
        if (!err) err = VYSetMovieStorageMediaData(dh, start);
        position = Int64ToWide(start + kHeadSize);
    }

    SInt32 count = 0;
    SpitMP4SourceRecord* records = err ? nullptr : SpitMP4_Sources(g, &count);
    if (!err) EmptyOutputTracks(g);
    bool durationsKnown = true;
    UInt32 total = 0;
    for (SInt32 i = 0; !err && i < count; ++i) {
        NuOutputTrack* r = &records[i].track;
        r->outputMovie = movie;
        // The chapter images are compressed as the thumbnail settings say, not as the video.
        if (IsVideo(records[i]))
            err = NuStartVideo(r, records[i].sourceType == FourCC("thmb") ? spitMP4_ThumbnailSettingsProc
                                                                          : spitMP4_VideoSettingsProc,
                               g);
        else if (IsSound(records[i]))
            err = NuStartSound(r, spitMP4_SoundSettingsProc, g);
        else
            err = NuStartText(&records[i],
                              records[i].sourceType == FourCC("chap") ? spitMP4_ChapterSettingsProc
                                                                      : spitMP4_TextSettingsProc,
                              g);
        if (err) break;
        if (durationsKnown) {
            TimeRecord dura{};
            if (r->getPropertyProc(r->refCon, 1, FourCC("dura"), &dura) == kErrNone && dura.scale > 0)
                total = std::max(total, static_cast<UInt32>(NuConvertTime(WideToInt64(dura.value), dura.scale, scale)));
            else
                durationsKnown = false;
        }
    }
    if (!err && g->progressProc && durationsKnown) {
        err = spitMP4_ProgressProc(movie, kProgressOpen, kProgressOpExportMovie, 0, reinterpret_cast<RefConType>(g));
        progressOpenedHere = true;
    }
    // Passes of half-second slices of movie time, through the engine's loop over this exporter's
    // longer records; the text records are written by the text pass.
    if (!err) {
        NuPassRecords list;
        list.first = count > 0 ? &records[0].track : nullptr;
        list.count = count;
        list.stride = sizeof(SpitMP4SourceRecord);
        list.other = OutputText;
        list.otherRefCon = records;
        PassProgress relay{movie, g};
        err = NuRunOutputPasses(list, scale, total, dh, &position, progressOpenedHere ? RelayProgress : nullptr,
                                &relay);
    }

    bool durationAdjusted = false;
    for (SInt32 i = 0; !err && i < count; ++i) {
        NuOutputTrack* r = &records[i].track;
        if (IsVideo(records[i])) {
            err = NuStopVideo(r, -1, dh, &position);
        } else if (!IsSound(records[i])) {
            err = NuStopText(&records[i]);
        } else {
            err = NuStopSound(r, -1, dh, &position);
            Boolean adjusted = false;
            if (!err && (g->movieAudioInsert || g->trackAudioInserts) &&
                r->getPropertyProc(r->refCon, 1, FourCC("adjd"), &adjusted) == kErrNone && adjusted)
                durationAdjusted = true;
        }
    }
    if (!err && count > 0 && durationsKnown && !durationAdjusted) {
        const TimeValue64 length = GetMovieDuration64(movie);
        if (length > static_cast<TimeValue64>(total))
            err = DeleteMovieSegment(movie, static_cast<TimeValue>(total),
                                     static_cast<TimeValue>(length - static_cast<TimeValue64>(total)));
    }
    // The tracks passing through, appended after the re-encoded ones.
    if (!err && g->passThroughCopy) {
        SetMovieSelection(movie, 0, 0);
        err = AddMovieSelection(movie, g->passThroughCopy);
    }
    if (!err && IsDeviceOrMusicMode(g->fileFormatMode)) err = spitMP4_ArrangeDeviceTracks(g, movie);
    if (!err && g->systemsTracks) err = SpitMP4_AddSystemsTracks(movie, g->brand);
    if (!err) NotifyStorage(g, FourCC("trax"), movie, dh, output, dataRefType);
    // Stored too, so the temporary file is a whole movie file while the finishing reads it.
    if (!err) err = AddMovieToStorage(movie, dh);
    if (dh) {
        VYForgetMovieStorage(dh);
        if (err && fileCreated) {
            DataHCloseForRead(dh);
            DataHCloseForWrite(dh);
            DataHDeleteFile(dh);
        } else {
            DataHCloseForRead(dh);
            DataHCloseForWrite(dh);
        }
        CloseComponent(dh);
        dh = nullptr;
    }
    EmptyOutputTracks(g);
    HSetState(g->sources, sourcesState);
    if (progressOpenedHere) {
        spitMP4_ProgressProc(nullptr, kProgressClose, kProgressOpExportMovie, 0, reinterpret_cast<RefConType>(g));
    }
    if (!err) {
        g->finishingPhase = 1;
        SpitMP4ExportState state = spitMP4_ExportState(g);
        if (g->progressProc) {
            state.progressProc = spitMP4_ProgressProc;
            state.progressRefCon = reinterpret_cast<RefConType>(g);
        }
        err = SpitMP4_FlattenMovieToDataRef(&state, g->exportMovie, movie, g->brand, dataRef, dataRefType,
                                            g->streamingType >= 2);
    }
    DisposeMovie(movie);
    DeleteMovieStorage(temporary, dataRefType);
    DisposeHandle(temporary);
    if (!savedTwoPhase) {
        // Called by a client: its progress is closed here.
        if (g->progressOpened && g->progressProc)
            g->progressProc(nullptr, kProgressClose, kProgressOpExportMovie, kFixed1, g->progressRefCon);
        g->progressOpened = 0;
        g->twoPhaseProgress = 0;
        g->finishingPhase = 0;
    }
    return err;
}
