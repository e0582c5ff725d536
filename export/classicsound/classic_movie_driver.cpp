// The classic-sound movie exporter's export driver: a movie (or one track) exported to a file or a
// data reference by handing its sound and video out to the exporter's own instance and running the
// export from procedures, which makes the output movie and file, drives the export engine in
// half-second chunks over its passes (each chunk's sound before its video), reports progress, trims
// the movie to its longest source and stores it in the file. Fast start exports to a temporary
// file first and then flattens it into the target with its movie header first.
//
// The file starts with a 48-byte head: a 32-byte 'mdat' of reserved room (rewritable as 'ftyp'), a
// 'wide' atom and the header of the open 'mdat' the samples follow, which the host's movie storage
// ends when the movie is added.
#include <algorithm>
#include <cstring>

#include "export/classicsound/classic_movie_internal.h"
#include "export/engine/export_passes.h"
#include "export/engine/movie_file.h"
#include "export/engine/output_track.h"
#include "export/engine/sound_engine.h"
#include "export/utils/export_utils.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_flatten.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_progress.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"

namespace classicmovie {

namespace {

constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kSoundType = FourCC("soun");
constexpr SInt32 kHighQualityHint = 0x100;
constexpr SInt16 kOpExport = 12;
constexpr SInt16 kOpExportUpdate = 13;
constexpr SInt16 kOpFlatten = 1;
constexpr Fixed kFirstStageShare = 0xCCCC;  // 80/100 as 16.16
// All four abilities are required together: the export needs a temporary reference from the
// handler, and must be able to create, delete and rename the file behind it.
constexpr UInt8 kTemporaryFileCapabilities =
    kDataHCanUseTemporaryDataRef | kDataHCanCreateFile | kDataHCanDeleteFile | kDataHCanRenameFile;

// This and DefaultSound adapt the exporter's typed default routines to the engine's callback form.
// The engine gets the instance as an untyped pointer, and the cast here relies on the export
// passing g for it.
VYStatus DefaultVideo(void* exporter, SourcePropertyProc caller, void* record, OSType type, void* value) {
    return getGlobalDefaultVideoProperty(static_cast<SpitMovieSoundMgrInstance*>(exporter), caller, record, type,
                                         value);
}
VYStatus DefaultSound(void* exporter, SourcePropertyProc caller, void* record, OSType type, void* value) {
    return getGlobalDefaultSoundProperty(static_cast<SpitMovieSoundMgrInstance*>(exporter), caller, record, type,
                                         value);
}


// Points straight into the relocatable handle, so the result holds only while the handle is locked
// or nothing can move it. Adding a source may move the block.
NuOutputTrack* Records(SpitMovieSoundMgrInstance* g) {
    return reinterpret_cast<NuOutputTrack*>(*g->sources);
}
// The count comes from the handle's size and not from sourceCount, so the table itself decides how
// many records are run.
SInt32 RecordCount(SpitMovieSoundMgrInstance* g) {
    return static_cast<SInt32>(GetHandleSize(g->sources) / static_cast<Size>(sizeof(NuOutputTrack)));
}

// The records must release what they hold before the handle shrinks, as the shrink discards them.
// Resetting the count makes the next source get track ID 1 again.
void EmptySources(SpitMovieSoundMgrInstance* g) {
    NuEmptyOutputTracks(g->sources);
    SetHandleSize(g->sources, 0);
    g->sourceCount = 0;
}

// Carries the output movie and the instance through the engine's single refcon. It sits on the
// stack of the export call, which outlives the passes.
struct PassProgress {
    Movie movie;
    SpitMovieSoundMgrInstance* g;
};
VYStatus RelayPass(void* refCon, Fixed fractionDone) {
    auto* p = static_cast<PassProgress*>(refCon);
    return spitMovieProgress(p->movie, kProgressUpdatePercent, kOpExportUpdate, fractionDone, p->g);
}

// Used as the progress procedure of the second stage, with the instance as its refcon, so the
// flattener's or hint exporter's reports go through the same scaling as those of the first stage.
VYStatus RelayProgress(Movie movie, int16_t message, int16_t operation, Fixed percent, RefConType refCon) {
    return spitMovieProgress(movie, message, operation, percent, reinterpret_cast<SpitMovieSoundMgrInstance*>(refCon));
}

// Tells the client about a point in the life of the output storage. The message is a local
// structure, so the client may use it only during the call, and whatever the call does has no
// bearing on the export's status.
void NotifyStorage(SpitMovieSoundMgrInstance* g, OSType message, Movie movie, DataHandler dh, Handle ref,
                   OSType type) {
    if (!g->storageProc) return;
    StorageMessage m{movie, dh, ref, type};
    g->storageProc(g->storageRefCon, message, &m);
}

// The second stage of a fast-start export: the temporary movie into the caller's reference, by
// the hint exporter for save type 3 when there is one, else flattened with its movie header
// first. The temporary storage is deleted in every case.
VYStatus PostProcess(SpitMovieSoundMgrInstance* g, Handle dataRef, OSType dataRefType, Handle temporary) {
    // Switches spitMovieProgress to the second share of the scale. It stays set on return, so the
    // caller can still tell which stage was reached when it makes the last report; the caller
    // clears it.
    g->postProcessing = true;
    Movie exported = nullptr;
    // The temporary reference came from the target's own data handler, so it is opened with the
    // target's reference type.
    VYStatus err = NewMovieFromDataRef(&exported, 0, nullptr, temporary, dataRefType);
    // Save type 3 without a hint exporter falls through to the flattening branch and is written
    // uncompressed there.
    if (!err && g->saveType == 3 && g->hintExporter) {
        ComponentInstance hinter = nullptr;
        err = OpenAComponent(g->hintExporter, &hinter);
        VYAtomContainer settings = nullptr;
        if (!err) {
            // The hint settings are copied because a child is added to them below, which must not
            // show up in the stored settings. Without stored settings an empty container takes the
            // same path.
            err = g->hintSettings ? VYCopyAtom(g->hintSettings, kParentAtomIsContainer, &settings)
                                 : VYNewAtomContainer(&settings);
        }
        if (!err) err = VYInsertChild(settings, kParentAtomIsContainer, FourCC("fcon"), 1, 0, 0, nullptr, nullptr);
        if (!err) err = MovieExportSetSettingsFromAtomContainer(hinter, settings);
        VYDisposeAtomContainer(settings);
        if (!err && g->progressProc)
            MovieExportSetProgressProc(hinter, RelayProgress, reinterpret_cast<RefConType>(g));
        if (!err)
            err = MovieExportToDataRef(hinter, dataRef, dataRefType, exported, nullptr, 0, GetMovieDuration(exported));
        if (hinter) CloseComponent(hinter);
    } else if (!err) {
        if (g->progressProc) SetMovieProgressProc(exported, RelayProgress, reinterpret_cast<RefConType>(g));
        // The movie header is placed ahead of the media data for every save type that gets here;
        // type 2 also has it compressed.
        const SInt32 flags = kFlattenAddMovieToDataFork | kFlattenForceMovieResourceBeforeMovieData |
                             (g->saveType == 2 ? kFlattenCompressMovieResource : 0);
        Movie flat = FlattenMovieDataToDataRef(exported, flags, dataRef, dataRefType, FourCC("ZVRP"), -1,
                                               static_cast<SInt32>(kCreateMovieStorageNoResourceFork));
        // The flattener reports failure through the movie toolbox's error, so that is read right
        // after the call, before another toolbox call can change it. A null movie with no error is
        // given a status of its own.
        err = GetMoviesError();
        if (!flat && !err) err = kErrMemFull;
        // The callback refers to the instance, so it is taken off before the movies are disposed
        // of.
        SetMovieProgressProc(exported, nullptr, 0);
        DisposeMovie(flat);
    }
    DisposeMovie(exported);
    DeleteMovieStorage(temporary, dataRefType);
    // A failed second stage also removes the target, which may hold a partly written movie.
    if (err) DeleteMovieStorage(dataRef, dataRefType);
    return err;
}

}  // namespace

// Passes a report to the client and, in a two-stage export, folds both stages into one progress
// run from 0 to 1 with a single open and a single close. Without a client procedure it answers
// kErrNone; otherwise the client's status is returned.
VYStatus spitMovieProgress(Movie movie, SInt16 message, SInt16 operation, Fixed percent,
                           SpitMovieSoundMgrInstance* g) {
    if (!g || !g->progressProc) return kErrNone;
    if (g->twoStage) {
        if (!g->postProcessing) {
            // Half of the first stage, 0x8000, becomes 0x6666, about 40 percent of the whole.
            percent = FixMul(percent, kFirstStageShare);
            if (message == kProgressOpen) {
                g->clientProgressOpen = true;
            } else if (message == kProgressClose) {
                // The client's progress stays open for the second stage.
                message = kProgressUpdatePercent;
                percent = kFirstStageShare;
            }
        } else {
            // Only the export operation is renamed; other operation codes reach the client as they
            // came.
            if (operation == kOpExport) operation = kOpFlatten;
            // The second stage starts where the first ended: its half, 0x8000, gives 0xCCCC +
            // 0x199A = 0xE666, about 90 percent.
            percent = kFirstStageShare + FixMul(percent, kFixed1 - kFirstStageShare);
            if (message == kProgressOpen) {
                // The client was opened in the first stage, so a second open is swallowed. If the
                // first stage never opened it, as when the durations are unknown, this open goes
                // through.
                if (g->clientProgressOpen) return kErrNone;
                g->clientProgressOpen = true;
            } else if (message == kProgressClose) {
                // Clearing the flag tells SpitMovieSoundMgrToDataRef that the client has had its
                // close and must not get another.
                g->clientProgressOpen = false;
            }
        }
    }
    return g->progressProc(movie, message, operation, percent, g->progressRefCon);
}

// A null procedure turns reporting off, since spitMovieProgress tests it before each call.
VYStatus SpitMovieSoundMgrSetProgressProc(SpitMovieSoundMgrInstance* g, MovieProgressProcPtr proc,
                                          RefConType refCon) {
    g->progressProc = proc;
    g->progressRefCon = refCon;
    return kErrNone;
}

// The procedure is stored with no check and used when the output movie is created, so it has to be
// set before the export from procedures starts.
VYStatus SpitMovieSoundMgrSetGetMoviePropertyProc(SpitMovieSoundMgrInstance* g, SourcePropertyProc proc,
                                                  void* refCon) {
    g->getMoviePropertyProc = proc;
    g->getMoviePropertyRefCon = refCon;
    return kErrNone;
}

VYStatus SpitMovieSoundMgrAddDataSource(SpitMovieSoundMgrInstance* g, OSType trackType, VYTimeScale scale,
                                        SInt32* trackID, SourcePropertyProc getPropertyProc,
                                        SourceDataProc getDataProc, void* refCon) {
    if (!trackType || !scale || !getDataProc || !getPropertyProc || !trackID) return kErrParam;
    // Zeroed memory gives all the fields not set below a defined start, among them the switches
    // that only video sets.
    NuOutputTrack* record = static_cast<NuOutputTrack*>(std::calloc(1, sizeof(NuOutputTrack)));
    if (!record) return kErrMemFull;
    record->trackType = trackType;
    // The ID is one past the current count, so the first source is 1. The count itself rises only
    // after the record has been added, so a failed call uses up no ID.
    record->trackID = g->sourceCount + 1;
    record->getPropertyProc = getPropertyProc;
    record->getDataProc = getDataProc;
    record->refCon = refCon;
    record->sourceTimeScale = scale;
    if (trackType == kVideoType) {
        record->isVideo = 1;
        // The switch works in reverse here: when it reads as set, the compression session is not
        // used.
        record->useCompressionSession = ReadSwitch(g, FourCC("vseq")) ? 0 : 1;
        record->supportsNoSourceSamplePass = ReadSwitch(g, FourCC("nssp")) ? 1 : 0;
    }
    // Never the audio converter flag nor an audio context insert: sound stays on the engine's
    // sound converter path.
    const VYStatus err = PtrAndHand(record, g->sources, sizeof(NuOutputTrack));
    std::free(record);
    if (err) return err;
    ++g->sourceCount;
    *trackID = g->sourceCount;
    return kErrNone;
}

// Connects one medium of the source to the exporter as a data source. When the source has no such
// medium it returns kErrNone with the procedures still null, so the caller must look at the data
// procedure, not just the status, to know whether something was added.
VYStatus setupExport(ComponentInstance exporter, OSType trackType, OSType characteristic, TimeValue start,
                     TimeValue duration, Movie movie, Track track, SourcePropertyProc* getPropertyProc,
                     SourceDataProc* getDataProc, void** refCon, VYTimeScale* scale) {
    *getPropertyProc = nullptr;
    *getDataProc = nullptr;
    *refCon = nullptr;
    *scale = 0;
    // For a single track its media handler is asked; for a movie, one enabled track with the
    // characteristic is enough.
    if (track) {
        Media media = GetTrackMedia(track);
        ComponentInstance handler = media ? GetMediaHandler(media) : nullptr;
        Boolean has = false;
        if (!handler || MediaHasCharacteristic(handler, characteristic, &has) != kErrNone || !has) return kErrNone;
    } else if (!GetMovieIndTrackType(movie, 1, characteristic, kMovieTrackCharacteristic | kMovieTrackEnabledOnly)) {
        return kErrNone;
    }
    if (trackType == kVideoType) {
        const UInt8 on = 1;
        VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("opid"), 1, &on);
    }
    // The procedures and refcon are in the caller's variables before the source is added, so the
    // caller can dispose of them even when adding fails.
    if (VYStatus err = MovieExportNewGetDataAndPropertiesProcs(exporter, trackType, scale, movie, track, start,
                                                               duration, getPropertyProc, getDataProc, refCon))
        return err;
    SInt32 trackID = 0;
    return MovieExportAddDataSource(exporter, trackType, *scale, &trackID, *getPropertyProc, *getDataProc, *refCon);
}

// Runs the sources gathered so far into one movie file. After the output movie exists, steps are
// skipped once err is set, and all paths meet in the cleanup at the end. The source records stay
// in the table afterwards; removing them is left to the caller.
VYStatus SpitMovieSoundMgrFromProceduresToDataRef(SpitMovieSoundMgrInstance* g, Handle dataRef, OSType dataRefType) {
    if (!dataRef || !dataRefType) return kErrParam;
    VYTimeScale scale = 0;
    VYStatus made = kErrNone;
    Movie movie = NuNewOutputMovie(g->movieTimeScale, g->getMoviePropertyProc, g->getMoviePropertyRefCon,
                                   &scale, &made);
    if (!movie) return made;

    VYStatus err = SetMovieDefaultDataRef(movie, dataRef, dataRefType);
    bool fileCreated = false, progressOpened = false;
    const SInt8 sourcesState = HGetState(g->sources);
    // The table is locked for the whole run because the record pointer taken below is used
    // throughout. Its earlier state is put back at the end.
    HLock(g->sources);
    DataHandler dh = err ? nullptr : ExportOpenDataHandler(dataRef, dataRefType, kDataHCanWrite, &err);
    wide position{};
    if (!err) err = NuOpenMovieFile(dh, &position, &fileCreated);
    if (!err) NotifyStorage(g, FourCC("empt"), movie, dh, dataRef, dataRefType);
    // The head must go in before any sample, as position then tells the engine where the media
    // data begins.
    if (!err) err = NuWriteMovieFileHead(dh, &position);

    const SInt32 count = err ? 0 : RecordCount(g);
    NuOutputTrack* records = Records(g);
    // Clears what an earlier run may have left in the records before they are started; the records
    // themselves stay in the table.
    if (!err) NuEmptyOutputTracks(g->sources);
    bool durationsKnown = true;
    UInt32 longest = 0;
    SInt64 rateSum = 0;
    if (!err)
        err = NuStartOutputRecords(records, count, movie, scale, DefaultVideo, DefaultSound, g, &longest,
                                   &durationsKnown, &rateSum);

    // The room to reserve is worked out from the longest source and the summed data rates, so it
    // is skipped when a duration is unknown or no rate was given.
    if (!err && g->preallocate && durationsKnown && rateSum > 0)
        NuPreallocateMovieFile(dh, longest, scale, rateSum);
    // A fraction done can be given only against a known total, so with an unknown duration the
    // client gets neither an open nor updates nor a close from this stage.
    if (!err && g->progressProc && durationsKnown) {
        spitMovieProgress(movie, kProgressOpen, kOpExport, 0, g);
        progressOpened = true;
    }

    // Passes of half-second chunks; the sound records come first, so each chunk writes its sound
    // before its video.
    PassProgress relay{movie, g};
    if (!err)
        err = NuRunOutputPasses(records, count, scale, longest, dh, &position, progressOpened ? RelayPass : nullptr,
                                &relay);

    // Each record is stopped before the movie is stored, because ending a source can still write
    // samples and move position. The first failure ends the loop.
    for (SInt32 i = 0; !err && i < count; ++i) {
        NuOutputTrack* r = &records[i];
        if (r->trackType == kVideoType)
            err = NuStopVideo(r, -1, dh, &position);
        else if (r->trackType == kSoundType)
            err = NuStopSound(r, -1, dh, &position);
    }
    if (!err && durationsKnown) {
        err = NuTrimMovieToLongest(movie, longest);
    }
    // Sent when the tracks are complete and trimmed but before the movie goes into the file, so
    // the client sees the final tracks and can still act on the movie.
    if (!err) NotifyStorage(g, FourCC("trax"), movie, dh, dataRef, dataRefType);
    if (!err) err = AddMovieToStorage(movie, dh);

    // The records are emptied before the output movie is disposed of, since they were started
    // against that movie.
    NuEmptyOutputTracks(g->sources);
    HSetState(g->sources, sourcesState);
    DisposeMovie(movie);
    // The flag is true only if the run failed and this call created the file, so a file that was
    // already there is not marked.
    if (dh) NuCloseMovieFile(dh, err && fileCreated);
    // The movie is gone by now, so null is passed. In a two-stage export this close reaches the
    // client as an update at 0xCCCC.
    if (progressOpened) spitMovieProgress(nullptr, kProgressClose, kOpExport, 0, g);
    return err;
}

// The helper is given the component instance and not the record, so the export goes through the
// component's own calls.
VYStatus SpitMovieSoundMgrToFile(SpitMovieSoundMgrInstance* g, const FSSpec* file, Movie movie, Track track,
                                 TimeValue start, TimeValue duration) {
    return ExportToFileThroughAlias(g->self, file, movie, track, start, duration);
}

VYStatus SpitMovieSoundMgrToDataRef(SpitMovieSoundMgrInstance* g, Handle dataRef, OSType dataRefType, Movie movie,
                                    Track track, TimeValue start, TimeValue duration) {
    if (!movie) return kErrInvalidMovie;
    VYStatus err = kErrNone;
    Handle temporary = nullptr;
    // The temporary file is requested from the target's own handler, and this happens before the
    // exporter's state is touched, so a failure here can simply return.
    if (g->fastStart) {
        DataHandler dh = ExportOpenDataHandler(dataRef, dataRefType, kDataHCanRead | kDataHCanWrite, &err);
        if (dh) {
            if ((customDataHFileCapabilities(dh) & kTemporaryFileCapabilities) != kTemporaryFileCapabilities)
                err = kErrCantFindHandler;
            // The handler is first switched to a temporary reference and then asked for it; asked
            // before the switch, it would answer with the target itself.
            if (!err) err = DataHUseTemporaryDataRef(dh, 1);
            if (!err) err = DataHGetDataRef(dh, &temporary);
            CloseComponent(dh);
        }
        if (err) {
            DisposeHandle(temporary);
            return err;
        }
    }
    // From here on there is no early return, so both stage flags are cleared at the end whatever
    // happens.
    g->twoStage = g->fastStart;
    g->clientProgressOpen = false;
    StopMovie(movie);
    // Sources left from earlier calls would otherwise be exported along with this movie.
    EmptySources(g);

    SourcePropertyProc soundProperty = nullptr, videoProperty = nullptr;
    SourceDataProc soundData = nullptr, videoData = nullptr;
    void *soundRefCon = nullptr, *videoRefCon = nullptr;
    VYTimeScale soundScale = 0, videoScale = 0;
    // Sound is set up before video, so when both are exported its record comes first in the table.
    if (g->soundEnabled) {
        err = setupExport(g->self, kSoundType, FourCC("ears"), start, duration, movie, track, &soundProperty,
                          &soundData, &soundRefCon, &soundScale);
        // An invalid track means that this medium is missing, which is no failure while the other
        // one can still be exported.
        if (err == kErrInvalidTrack) err = kErrNone;
    }
    if (!err && g->videoEnabled) {
        err = setupExport(g->self, kVideoType, FourCC("eyes"), start, duration, movie, track, &videoProperty,
                          &videoData, &videoRefCon, &videoScale);
        if (err == kErrInvalidTrack) err = kErrNone;
    }
    // With neither medium connected there is nothing to export. This also covers the case where
    // both are switched off.
    if (!err && !soundData && !videoData) err = kErrInvalidTrack;

    Handle hints = nullptr;
    // The play hints are changed for the export only, so the old ones are saved first. If that
    // fails, the export is not started and the hints are not changed.
    if (!err) err = NuSaveMediaPlayHints(movie, g->deinterlace, &hints);
    bool temporaryDeleted = false;
    if (!err) {
        SetMoviePlayHints(movie, kHighQualityHint, kHighQualityHint);
        g->postProcessing = false;
        // With fast start the first stage writes to the temporary file and the target is not
        // written until PostProcess.
        err = MovieExportFromProceduresToDataRef(g->self, temporary ? temporary : dataRef, dataRefType);
        // Restored straight after the first stage, on success and failure alike, as the second
        // stage reads the temporary movie and not this one.
        NuRestoreMediaPlayHints(movie, hints);
        if (!err && g->fastStart) {
            err = PostProcess(g, dataRef, dataRefType, temporary);
            // PostProcess removes the temporary file on all its paths, so it must not be deleted
            // again below.
            temporaryDeleted = true;
        }
    }

    DisposeHandle(hints);
    // A failed first stage leaves no temporary file behind, whatever step failed.
    if (err && temporary && !temporaryDeleted) DeleteMovieStorage(temporary, dataRefType);
    // A null refcon means no procedures were handed out for that medium. They are released only
    // now because the sources call them during the export.
    if (videoRefCon) MovieExportDisposeGetDataAndPropertiesProcs(g->self, videoProperty, videoData, videoRefCon);
    if (soundRefCon) MovieExportDisposeGetDataAndPropertiesProcs(g->self, soundProperty, soundData, soundRefCon);
    EmptySources(g);
    // The flag is set only in two-stage exports and is still up when the second stage did not
    // close the client, or was never reached. The client is called directly here, because
    // spitMovieProgress would scale the value or turn the close into an update.
    if (g->clientProgressOpen) {
        if (!err)
            g->progressProc(movie, kProgressUpdatePercent, g->postProcessing ? kOpFlatten : kOpExport, kFixed1,
                            g->progressRefCon);
        g->progressProc(movie, kProgressClose, kOpExport, kFixed1, g->progressRefCon);
        g->clientProgressOpen = false;
    }
    DisposeHandle(temporary);
    g->twoStage = false;
    g->postProcessing = false;
    return err;
}

// Unsuitable material is not an error: the answer is false with kErrNone, and only a missing
// result pointer gives a status.
VYStatus SpitMovieSoundMgrValidate(SpitMovieSoundMgrInstance*, Movie movie, Track track, Boolean* valid) {
    if (!valid) return kErrParam;
    *valid = false;
    constexpr SInt32 kEnabledCharacteristic = kMovieTrackCharacteristic | kMovieTrackEnabledOnly;
    constexpr SInt32 kEnabledMediaType = kMovieTrackMediaType | kMovieTrackEnabledOnly;
    if (track) {
        Media media = GetTrackMedia(track);
        ComponentInstance handler = media ? GetMediaHandler(media) : nullptr;
        if (!handler) return kErrNone;
        Boolean untimed = false, visual = false;
        // A track with this characteristic is refused before its media type is looked at, so even
        // a visual one is not accepted.
        MediaHasCharacteristic(handler, FourCC("noti"), &untimed);
        if (untimed) return kErrNone;
        MediaHasCharacteristic(handler, FourCC("eyes"), &visual);
        // Sound is recognised by its media type and video by its characteristic, so visual tracks
        // of other media types also count.
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        *valid = visual || type == kSoundType;
    } else if (movie) {
        // One enabled track of this kind rules out the whole movie, even if it also has video or
        // sound. Disabled tracks are left out of all three tests.
        if (GetMovieIndTrackType(movie, 1, FourCC("noti"), kEnabledCharacteristic)) return kErrNone;
        *valid = GetMovieIndTrackType(movie, 1, FourCC("eyes"), kEnabledCharacteristic) ||
                 GetMovieIndTrackType(movie, 1, kSoundType, kEnabledMediaType);
    }
    return kErrNone;
}

}  // namespace classicmovie
