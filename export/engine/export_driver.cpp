// The standard movie exporter's export driver: a movie (or one of its tracks) exported to a file
// (through an alias of it) or a data reference by handing its sound and video out to the
// exporter's own instance and running the export from procedures, which makes the output movie and
// file, drives the engines in half-second slices over their passes, reports progress, trims the
// movie to its longest source and stores it in the file.
//
// The file starts with a 48-byte head: a 32-byte 'mdat' whose contents are reserved room, a 'wide'
// atom and the header of the open 'mdat' (size 0) the samples follow. The host's movie storage ends
// that 'mdat' (a 32-bit size, or a 64-bit one over the 'wide' atom) when the movie is added.
//
// Fast start exports to a temporary file first, then flattens that movie into the target with its
// movie atom first (compressed for internet format 2).
#include <algorithm>
#include <cstring>

#include "export/engine/export_passes.h"
#include "export/engine/movie_file.h"
#include "export/engine/output_track.h"
#include "export/engine/sound_engine.h"
#include "export/spit/spit_movie_internal.h"
#include "export/utils/export_utils.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/files/aliases.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/progress_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_flatten.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_progress.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"

namespace spit {

namespace {

constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kSoundType = FourCC("soun");
constexpr SInt32 kHighQualityHint = 0x100;
// All four abilities are required together: UseTemporaryFile compares the whole masked value, so a
// handler that lacks even one of them is turned down.
constexpr UInt8 kTemporaryFileCapabilities =
    kDataHCanUseTemporaryDataRef | kDataHCanCreateFile | kDataHCanDeleteFile | kDataHCanRenameFile;

// DefaultVideo and DefaultSound only restore the type of the untyped exporter pointer.
// NuStartOutputRecords receives them along with g, so that pointer must be the SpitMovieGlobals.
VYStatus DefaultVideo(void* exporter, SourcePropertyProc caller, void* record, OSType type, void* value) {
    return getGlobalDefaultVideoProperty(static_cast<SpitMovieGlobals*>(exporter), caller, record, type, value);
}
VYStatus DefaultSound(void* exporter, SourcePropertyProc caller, void* record, OSType type, void* value) {
    return getGlobalDefaultSoundProperty(static_cast<SpitMovieGlobals*>(exporter), caller, record, type, value);
}


// The handler's temporary file instead of its reference; the new reference into *temporary.
VYStatus UseTemporaryFile(DataHandler dh, Handle* temporary) {
    if ((customDataHFileCapabilities(dh) & kTemporaryFileCapabilities) != kTemporaryFileCapabilities)
        return kErrCantFindHandler;
    // The switch comes before the query, so the reference handed back is the temporary file's and
    // not the one the handler was opened with.
    if (VYStatus err = DataHUseTemporaryDataRef(dh, 1)) return err;
    return DataHGetDataRef(dh, temporary);
}

// The pointer leads straight into the handle's block, so it holds only while the handle stays
// locked or nothing can move or resize it.
NuOutputTrack* Records(SpitMovieGlobals* g) {
    return reinterpret_cast<NuOutputTrack*>(*g->sources);
}
// The count comes from the handle's size and not from sourceCount. A handle of three records' size
// gives 3, and one emptied by EmptySources gives 0.
SInt32 RecordCount(SpitMovieGlobals* g) {
    return static_cast<SInt32>(GetHandleSize(g->sources) / static_cast<Size>(sizeof(NuOutputTrack)));
}

// The records are emptied while the handle still has its full size, because setting the size to 0
// first would leave nothing to walk. NuEmptyOutputTracks alone, as the procedures export uses it,
// keeps the list's length.
void EmptySources(SpitMovieGlobals* g) {
    NuEmptyOutputTracks(g->sources);
    SetHandleSize(g->sources, 0);
    g->sourceCount = 0;
}

// Carries what RelayPass needs through the pass loop's single refCon. It lives on the caller's
// stack, which is enough because the loop calls back only while it runs.
struct PassProgress {
    Movie movie;
    SpitMovieGlobals* g;
};
VYStatus RelayPass(void* refCon, Fixed fractionDone) {
    auto* p = static_cast<PassProgress*>(refCon);
    return spitMovieProgress(p->movie, kProgressUpdatePercent, kProgressOpExportMovie, fractionDone, p->g);
}

// The flattening's progress, relayed into the export's last fifth.
VYStatus FlattenProgress(Movie movie, int16_t message, int16_t operation, Fixed percent, RefConType refCon) {
    return spitMovieProgress(movie, message, operation, percent, reinterpret_cast<SpitMovieGlobals*>(refCon));
}

// Handed to storageProc by address from a local variable, so a receiver has to copy whatever it
// wants to keep after the call.
struct StorageMessage {
    Movie movie;
    DataHandler dataHandler;
    Handle dataRef;
    OSType dataRefType;
};

// Called with 'empt' once the output file is open but has no head yet, and with 'trax' once the
// tracks are finished but the movie is not yet stored. The callback's result is not looked at, so
// it cannot stop the export.
void NotifyStorage(SpitMovieGlobals* g, OSType message, Movie movie, DataHandler dh, Handle ref, OSType type) {
    if (!g->storageProc) return;
    StorageMessage m{movie, dh, ref, type};
    g->storageProc(g->storageRefCon, message, &m);
}

}  // namespace

// Opens the finished movie from the temporary file and flattens it into the target. The temporary
// file is deleted on every way out, the target only when flattening fails, so a movie that cannot
// be opened leaves the target untouched. The caller still owns both handles.
VYStatus doSpitMoviePostProcess(SpitMovieGlobals* g, Handle targetDataRef, Handle temporaryDataRef, OSType dataRefType) {
    // Stays set after the return: SpitMovieToDataRef reads it to choose which operation its last
    // progress report names.
    g->inPostProcess = true;
    // No hinting exporter is part of this host: a hinted format is flattened for fast start.
    Movie exported = nullptr;
    VYStatus err = NewMovieFromDataRef(&exported, 0, nullptr, temporaryDataRef, dataRefType);
    if (err) {
        DeleteMovieStorage(temporaryDataRef, dataRefType);
        return err;
    }
    if (g->progressProc) SetMovieProgressProc(exported, FlattenProgress, reinterpret_cast<RefConType>(g));
    const SInt32 flags = kFlattenAddMovieToDataFork | kFlattenForceMovieResourceBeforeMovieData |
                         (g->internetFormat == 2 ? kFlattenCompressMovieResource : 0);
    Movie flat = FlattenMovieDataToDataRef(exported, flags, targetDataRef, dataRefType, FourCC("ZVRP"), -1,
                                           static_cast<SInt32>(kCreateMovieStorageNoResourceFork));
    // The flattener returns a movie and not a status, so the error is fetched at once, before
    // another movie call can replace it. A null movie with no error recorded still counts as a
    // failure.
    err = GetMoviesError();
    if (!flat && !err) err = kErrMemFull;
    SetMovieProgressProc(exported, nullptr, 0);
    DisposeMovie(flat);
    DisposeMovie(exported);
    DeleteMovieStorage(temporaryDataRef, dataRefType);
    if (err) DeleteMovieStorage(targetDataRef, dataRefType);
    return err;
}

// Once the movie is made, each step runs only while err is clear and control always reaches the
// clean-up at the end, so a new step must not return early. The source records must already be in
// g->sources.
VYStatus SpitMovieFromProceduresToDataRef(SpitMovieGlobals* g, Handle dataRef, OSType dataRefType) {
    if (!dataRef || !dataRefType) return kErrParam;
    VYTimeScale scale = 0;
    VYStatus made = kErrNone;
    // NuNewOutputMovie also reports the time scale, in which the longest duration, the
    // preallocation and the slices are then counted.
    Movie movie = NuNewOutputMovie(g->movieTimeScale, g->getMoviePropertyProc, g->getMoviePropertyRefCon,
                                   &scale, &made);
    if (!movie) return made;

    VYStatus err = kErrNone;
    Handle temporary = nullptr;
    bool fileCreated = false, progressOpened = false;
    // The records are used through a raw pointer for the whole run, so the handle is locked here.
    // Its earlier state is put back in the clean-up, which leaves a handle the caller had locked
    // still locked.
    const SInt8 sourcesState = HGetState(g->sources);
    HLock(g->sources);
    DataHandler dh = nullptr;
    const bool postProcess = g->postProcessFromProcedures;
    dh = ExportOpenDataHandler(dataRef, dataRefType, postProcess ? kDataHCanRead | kDataHCanWrite : kDataHCanWrite, &err);
    if (dh && postProcess) err = UseTemporaryFile(dh, &temporary);
    Handle output = temporary ? temporary : dataRef;
    wide position{};
    // The movie's default reference has to name the file really written, which is the temporary
    // one when post-processing was asked for.
    if (!err) err = SetMovieDefaultDataRef(movie, output, dataRefType);
    if (!err) err = NuOpenMovieFile(dh, &position, &fileCreated);
    if (!err) NotifyStorage(g, FourCC("empt"), movie, dh, output, dataRefType);
    if (!err) err = NuWriteMovieFileHead(dh, &position);

    // A failure so far makes the count 0, so the loops below have no records to touch.
    const SInt32 count = err ? 0 : RecordCount(g);
    NuOutputTrack* records = Records(g);
    if (!err) NuEmptyOutputTracks(g->sources);
    bool durationsKnown = true;
    UInt32 longest = 0;
    SInt64 rateSum = 0;
    if (!err)
        err = NuStartOutputRecords(records, count, movie, scale, DefaultVideo, DefaultSound, g, &longest,
                                   &durationsKnown, &rateSum);

    // Room can be worked out only from a known length and a positive summed rate, so a source of
    // unknown duration turns this off.
    if (!err && g->preallocateOutput && durationsKnown && rateSum > 0)
        NuPreallocateMovieFile(dh, longest, scale, rateSum);
    // The fraction done is the time divided by the longest duration, so without known durations no
    // progress is shown. progressOpened then decides both whether RelayPass is used and whether a
    // close is sent.
    if (!err && g->progressProc && durationsKnown) {
        spitMovieProgress(movie, kProgressOpen, kProgressOpExportMovie, 0, g);
        progressOpened = true;
    }

    // Passes of half-second slices.
    PassProgress relay{movie, g};
    if (!err)
        err = NuRunOutputPasses(records, count, scale, longest, dh, &position, progressOpened ? RelayPass : nullptr,
                                &relay);

    // When audio inserts are in use, a sound source can answer 'adjd' with true. The longest
    // duration worked out at the start then no longer decides the movie's length, and the trim is
    // skipped.
    bool durationAdjusted = false;
    for (SInt32 i = 0; !err && i < count; ++i) {
        NuOutputTrack* r = &records[i];
        if (r->trackType == kVideoType) {
            err = NuStopVideo(r, -1, dh, &position);
        } else if (r->trackType == kSoundType) {
            err = NuStopSound(r, -1, dh, &position);
            Boolean adjusted = false;
            if (!err && (g->movieAudioInsert || g->trackAudioInserts) &&
                r->getPropertyProc(r->refCon, 1, FourCC("adjd"), &adjusted) == kErrNone && adjusted)
                durationAdjusted = true;
        }
    }
    if (!err && durationsKnown && !durationAdjusted) {
        err = NuTrimMovieToLongest(movie, longest);
    }
    if (!err) NotifyStorage(g, FourCC("trax"), movie, dh, output, dataRefType);
    // The movie can be stored only after every record is stopped and the length is trimmed, and
    // while the handler is still open.
    if (!err) err = AddMovieToStorage(movie, dh);
    if (!err && postProcess && g->saveForInternet) {
        // The temporary file is released completely before the flattening opens it as a movie.
        // Clearing dh keeps the clean-up from closing the handler a second time.
        VYForgetMovieStorage(dh);
        DataHCloseForWrite(dh);
        CloseComponent(dh);
        dh = nullptr;
        err = doSpitMoviePostProcess(g, dataRef, temporary, dataRefType);
    }

    // Clean-up.
    NuEmptyOutputTracks(g->sources);
    HSetState(g->sources, sourcesState);
    DisposeMovie(movie);
    // The second argument is true only when the export failed and this run created the file, so a
    // file that was there before is told apart.
    if (dh) NuCloseMovieFile(dh, err && fileCreated);
    DisposeHandle(temporary);
    // The movie is already disposed of by now, so the close message goes out with a null one.
    if (progressOpened) spitMovieProgress(nullptr, kProgressClose, kProgressOpExportMovie, 0, g);
    return err;
}

VYStatus SpitMovieToFile(SpitMovieGlobals* g, const FSSpec* file, Movie movie, Track track, TimeValue startTime,
                         TimeValue duration) {
    return ExportToFileThroughAlias(g->self, file, movie, track, startTime, duration);
}

VYStatus SpitMovieToDataRef(SpitMovieGlobals* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                            TimeValue startTime, TimeValue duration) {
    // Turned off for the nested procedures export, because this method makes the temporary file
    // and runs the post-processing itself. Each return has to put the caller's value back.
    const Boolean savedPostProcess = g->postProcessFromProcedures;
    g->postProcessFromProcedures = false;
    if (!movie) {
        g->postProcessFromProcedures = savedPostProcess;
        return kErrInvalidMovie;
    }
    VYStatus err = kErrNone;
    Handle temporary = nullptr;
    if (g->saveForInternet) {
        DataHandler dh = ExportOpenDataHandler(dataRef, dataRefType, kDataHCanRead | kDataHCanWrite, &err);
        if (dh) {
            err = UseTemporaryFile(dh, &temporary);
            CloseComponent(dh);
        }
        if (err) {
            g->postProcessFromProcedures = savedPostProcess;
            return err;
        }
    }
    g->twoPhaseProgress = g->saveForInternet;
    g->progressOpen = false;
    StopMovie(movie);
    EmptySources(g);

    SourcePropertyProc soundProperty = nullptr;
    SourceDataProc soundData = nullptr;
    void* soundRefCon = nullptr;
    VYTimeScale soundScale = 0;
    if (g->exportSound) {
        // kErrInvalidTrack means there is nothing of this kind to export and is no failure, so a
        // silent movie still exports its video. Only when neither kind yields a data procedure
        // does the export fail, with that same error.
        err = setupExport(g->self, kSoundType, FourCC("ears"), startTime, duration, movie, track, &soundProperty,
                          &soundData, &soundRefCon, &soundScale);
        if (err == kErrInvalidTrack) err = kErrNone;
    }
    SourcePropertyProc videoProperty = nullptr;
    SourceDataProc videoData = nullptr;
    void* videoRefCon = nullptr;
    VYTimeScale videoScale = 0;
    if (!err && g->exportVideo) {
        err = setupExport(g->self, kVideoType, FourCC("eyes"), startTime, duration, movie, track, &videoProperty,
                          &videoData, &videoRefCon, &videoScale);
        if (err == kErrInvalidTrack) err = kErrNone;
    }
    if (!err && !videoData && !soundData) err = kErrInvalidTrack;

    Handle hints = nullptr;
    // The hints are saved before they are overridden and put back right after the nested export,
    // whether it succeeded or not, so the caller's movie keeps its own playback quality.
    if (!err) err = NuSaveMediaPlayHints(movie, g->deinterlaceSource, &hints);
    if (!err) {
        SetMoviePlayHints(movie, kHighQualityHint, kHighQualityHint);
        g->inPostProcess = false;
        // The call goes through the exporter's own instance, with the sources set up above as its
        // input. With fast start it writes to the temporary file, and the target is filled by the
        // post-processing.
        err = MovieExportFromProceduresToDataRef(g->self, temporary ? temporary : dataRef, dataRefType);
        NuRestoreMediaPlayHints(movie, hints);
        if (!err && g->saveForInternet) err = doSpitMoviePostProcess(g, dataRef, temporary, dataRefType);
    }

    DisposeHandle(hints);
    g->postProcessFromProcedures = savedPostProcess;
    // The reference constant marks a setup that succeeded far enough to need disposal, so a kind
    // that was skipped is passed over.
    if (videoRefCon) MovieExportDisposeGetDataAndPropertiesProcs(g->self, videoProperty, videoData, videoRefCon);
    if (soundRefCon) MovieExportDisposeGetDataAndPropertiesProcs(g->self, soundProperty, soundData, soundRefCon);
    EmptySources(g);
    // A full 100 percent is reported only on success, whereas the close goes out after a failure
    // too, so an open progress display does not stay behind.
    if (g->progressOpen) {
        if (!err)
            g->progressProc(movie, kProgressUpdatePercent, g->inPostProcess ? kProgressOpFlatten : kProgressOpExportMovie,
                            kFixed1, g->progressRefCon);
        g->progressProc(movie, kProgressClose, kProgressOpExportMovie, kFixed1, g->progressRefCon);
        g->progressOpen = false;
    }
    // The temporary file goes with a failed export, whatever step failed (post-processing deletes
    // it itself; deleting what is gone does nothing).
    if (err && temporary) DeleteMovieStorage(temporary, dataRefType);
    DisposeHandle(temporary);
    g->twoPhaseProgress = false;
    return err;
}

}  // namespace spit
