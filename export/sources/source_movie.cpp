// The source-movie record: creation, set-up of its range and time scale, the private duplicate of
// the source movie, the preferred audio rate and disposal.
#include "export/sources/source_movie.h"

#include <new>

#include "export/utils/export_utils.h"
#include "export/utils/track_surveys.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/movies/movie_audio_extraction.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_visual_context.h"

namespace {

constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kSoundType = FourCC("soun");
constexpr OSType kTextType = FourCC("text");
// Floor for a whole-movie duplicate when the caller names no scale: the search in
// SMGetDataRefDuplicateSourceMovie starts here and can only rise.
constexpr VYTimeScale kLeastDuplicateTimeScale = 600;
// 48000 << 16 is 3,145,728,000, above the signed 32-bit limit of 2,147,483,647, so these rates
// must be stored and compared unsigned.
constexpr UnsignedFixed kRate48k = 48000u << 16;
constexpr UnsignedFixed kRate44k = 44100u << 16;
constexpr size_t kSoundDescriptionRateOffset = 32;  // unsigned 16.16 in the stored description
// The four-byte rate at offset 32 ends at byte 36, so a description of this size can be read
// without running past the handle.
constexpr size_t kSoundDescriptionMinimumSize = 36;

// The sample rate field of a media's first sound description; false when it cannot be read.
bool FirstDescriptionRate(Media media, UnsignedFixed* rate) {
    if (!media || GetMediaSampleDescriptionCount(media) < 1) return false;
    Handle description = NewHandle(0);
    if (!description) return false;
    // The call's own result is not looked at: the handle starts at zero length, and one still
    // shorter than 36 bytes afterwards counts as unreadable.
    GetMediaSampleDescription(media, 1, description);
    const bool ok = GetHandleSize(description) >= static_cast<Size>(kSoundDescriptionMinimumSize);
    // The stored field is big-endian and is copied out before its handle is freed; on failure the
    // caller's value stays untouched.
    if (ok) *rate = LoadBE32(*description + kSoundDescriptionRateOffset);
    DisposeHandle(description);
    return ok;
}

}  // namespace

VYStatus SMGetDataRefCreate(OSType trackType, Movie movie, Track track, void* exporterStorage,
                            DefaultPropertyProc defaultPropertyProc, SMGetDataRef** record) {
    if (!record) return kErrParam;
    *record = nullptr;
    // The parentheses zero the fields first, so handles and pointers that no later step fills are
    // null when SMGetDataRefDispose reaches them.
    auto* r = new (std::nothrow) SMGetDataRef();
    if (!r) return kErrMemFull;
    r->sourceMovie = movie;
    r->sourceTrack = track;
    r->sourceMedia = track ? GetTrackMedia(track) : nullptr;
    r->trackType = trackType;
    r->exporterStorage = exporterStorage;
    r->defaultPropertyProc = defaultPropertyProc;
    *record = r;
    return kErrNone;
}

VYStatus SMGetDataRefSetupBufferAndDescription(SMGetDataRef* record) {
    if (!record) return kErrParam;
    // A handle already in the record is kept, so a repeated call allocates nothing. If the second
    // allocation fails, the first stays in the record for disposal to free.
    if (!record->data && !(record->data = NewHandle(0))) return MemErrorOr(kErrMemFull);
    if (!record->description && !(record->description = NewHandleClear(16))) return MemErrorOr(kErrMemFull);
    return kErrNone;
}

void SMGetDataRefSaveMovieState(SMGetDataRef* record) {
    if (!record || !record->sourceMovie) return;
    record->savedMovieTime = GetMovieTime(record->sourceMovie, nullptr);
    record->savedMovieRate = GetMovieRate(record->sourceMovie);
    // Tells disposal that the two saved values are real, since 0 is itself a valid time and rate.
    record->movieStateSaved = 1;
}

VYStatus SMGetDataRefSetupTime(SMGetDataRef* record, TimeValue start, TimeValue duration) {
    if (!record) return kErrParam;
    // In 64 bits: a range given as (start, a duration to the end of time) must not wrap.
    const TimeValue64 end = static_cast<TimeValue64>(start) + duration;
    const TimeValue64 limit = record->sourceTrack ? GetTrackDuration64(record->sourceTrack)
                                                  : GetMovieDuration64(record->sourceMovie);
    // With a limit of 5000, start 1000 and duration 9000 give 10000, cut to 5000. Start 6000 is
    // cut to 5000 too, then lifted to 6000: the range is empty and the start stays put.
    TimeValue64 cut = end > limit ? limit : end;
    if (cut < start) cut = start;
    record->startTime = start;
    record->endTime = static_cast<TimeValue>(cut);
    // Every source an exporter takes is made through here: a source that would miss samples is
    // refused before the export writes anything.
    return ExportSourceReadable(record->sourceMovie, record->sourceTrack, record->trackType, cut);
}

VYStatus SMGetDataRefDuplicateSourceMovie(SMGetDataRef* record, VYTimeScale timeScale) {
    if (!record || !record->sourceMovie) return kErrParam;
    Movie source = record->sourceMovie;
    // The host's duplicate: media that keep their samples in the movie's own file still find them.
    Movie duplicate = nullptr;
    VYStatus err = VYDuplicateMovie(source, &duplicate);
    if (err) {
        DisposeMovie(duplicate);
        return err;
    }
    // The 'srap' answer later reads 'apmd' from the record's movie, which will be the duplicate,
    // so a video source carries the setting over.
    if (record->trackType == kVideoType) {
        OSType mode = 0;
        if (VYGetMovieProperty(source, FourCC("visu"), FourCC("apmd"), sizeof(mode), &mode, nullptr) == kErrNone)
            VYSetMovieProperty(duplicate, FourCC("visu"), FourCC("apmd"), sizeof(mode), &mode);
    }
    UInt8 constantPitch = 0;
    if (VYGetMovieProperty(source, kMoviePropertyClassAudio, kMoviePropertyConstantPitch, 1, &constantPitch, nullptr) !=
        kErrNone)
        constantPitch = 0;
    VYSetMovieProperty(duplicate, kMoviePropertyClassAudio, kMoviePropertyConstantPitch, 1, &constantPitch);

    // Both fields name the copy: later work goes through sourceMovie, and disposal frees
    // duplicateMovie. Their being equal also tells disposal that there is no caller's time and
    // rate to restore.
    record->sourceMovie = duplicate;
    record->duplicateMovie = duplicate;
    if (record->sourceTrack) {
        // The old track belongs to the caller's movie, so its counterpart is looked up by track
        // ID. If none is found, the movie's scale changes only when the caller passed one.
        record->sourceTrack = GetMovieTrack(duplicate, GetTrackID(record->sourceTrack));
        record->sourceMedia = record->sourceTrack ? GetTrackMedia(record->sourceTrack) : nullptr;
        const VYTimeScale scale = timeScale ? timeScale : (record->sourceMedia ? GetMediaTimeScale(record->sourceMedia) : 0);
        if (scale > 0) SetMovieTimeScale(duplicate, scale);
    } else {
        VYTimeScale candidate = timeScale;
        if (!candidate) {
            candidate = kLeastDuplicateTimeScale;
            // Disabled tracks do not count. Enabled media at 600 and 30000 give 30000, but a movie
            // already at 90000 keeps its scale: unlike a track source, a whole-movie source only
            // raises it.
            for (SInt32 i = 1; i <= GetMovieTrackCount(duplicate); ++i) {
                Track track = GetMovieIndTrack(duplicate, i);
                Media media = track && GetTrackEnabled(track) ? GetTrackMedia(track) : nullptr;
                if (media && GetMediaTimeScale(media) > candidate) candidate = GetMediaTimeScale(media);
            }
        }
        if (candidate > GetMovieTimeScale(duplicate)) SetMovieTimeScale(duplicate, candidate);
    }
    updateTrackList(duplicate, record->trackList);
    return kErrNone;
}

VYStatus SMGetDataRefUpdateTimeScale(SMGetDataRef* record, VYTimeScale movieTimeScale, VYTimeScale videoTimeScale,
                                     VYTimeScale textTimeScale) {
    if (!record) return kErrParam;
    // The order decides: the caller's video or text scale wins over the media's own, and sound
    // without a media falls back to the rate in the movie's audio summary.
    VYTimeScale scale = 0;
    if (record->trackType == kVideoType && videoTimeScale) {
        scale = videoTimeScale;
    } else if (record->trackType == kTextType && textTimeScale) {
        scale = textTimeScale;
    } else if (record->sourceMedia) {
        scale = GetMediaTimeScale(record->sourceMedia);
    } else if (record->trackType == kSoundType) {
        // The bounds keep the cast within a positive signed 32-bit value; a failed read or a rate
        // outside them leaves 0, which is refused below.
        AudioStreamBasicDescription summary{};
        if (VYGetMovieProperty(record->sourceMovie, kMoviePropertyClassAudio, FourCC("sasd"), sizeof(summary),
                               &summary, nullptr) == kErrNone &&
            summary.mSampleRate >= 1 && summary.mSampleRate < 2147483648.0)
            scale = static_cast<VYTimeScale>(summary.mSampleRate);
    } else {
        scale = GetMovieTimeScale(record->sourceMovie);
    }
    if (scale <= 0) return kErrInvalidTrack;  // no track can serve the source
    // Sound decoded for the classic path comes at a rate its 16.16 descriptions hold: halved until
    // at most 64 kHz (96 kHz becomes 48 kHz, 88.2 kHz 44.1 kHz), the audio converter resampling.
    if (record->trackType == kSoundType && record->decodedSound)
        while (scale > 64000) scale /= 2;
    // This must be the scale the range is in now. Both refusals come before any field changes, so
    // a failed call leaves the record as it was.
    if (movieTimeScale <= 0) return kErrParam;
    // Kept for the covering loop below. An end of 601 at scale 600 becomes 24 at scale 24, which
    // converts back to 600 and falls short, so the end grows to 25.
    const TimeValue oldEnd = record->endTime;
    record->startTime = convertTimeScales(record->startTime, movieTimeScale, scale);
    record->endTime = convertTimeScales(oldEnd, movieTimeScale, scale);
    // The converted range covers the one before: a last unit that converts back short is added.
    while (convertTimeScales(record->endTime, scale, movieTimeScale) < oldEnd && record->endTime < 0x7FFFFFFF)
        ++record->endTime;
    // Start and end are converted separately; this keeps the range from ending before it starts,
    // which the unsigned 'dura' answer relies on.
    if (record->endTime < record->startTime) record->endTime = record->startTime;
    record->timeScale = scale;
    return kErrNone;
}

UnsignedFixed SMGetDataRefGetPreferredAudioSampleRate(SMGetDataRef* record) {
    if (!record || record->trackType != kSoundType) return 0;
    UnsignedFixed rate = 0;
    if (record->sourceTrack) {
        if (!FirstDescriptionRate(record->sourceMedia, &rate)) return 0;
        return rate == kRate48k ? kRate48k : kRate44k;
    }
    return SMGetDataRefPreferredMovieAudioRate(record->sourceMovie);
}

UnsignedFixed SMGetDataRefPreferredMovieAudioRate(Movie movie) {
    UnsignedFixed rate = 0;
    // The loop has no count: the null track after the last match ends it. A track with an
    // unreadable description is passed over, and a single 48 kHz track decides the result.
    for (SInt32 i = 1;; ++i) {
        Track track = GetMovieIndTrackType(movie, i, kSoundType, kMovieTrackMediaType | kMovieTrackEnabledOnly);
        if (!track) break;
        if (FirstDescriptionRate(GetTrackMedia(track), &rate) && rate == kRate48k) return kRate48k;
    }
    return kRate44k;
}

void SMGetDataRefDispose(SMGetDataRef* record) {
    if (!record) return;
    Movie movie = record->sourceMovie;
    // A duplicate is about to be freed, so time and rate go back only to a movie that is the
    // caller's own.
    if (movie && movie != record->duplicateMovie && record->movieStateSaved) {
        SetMovieTimeValue(movie, record->savedMovieTime);
        SetMovieRate(movie, record->savedMovieRate);
    }
    DisposeHandle(record->data);
    DisposeHandle(record->description);
    DisposeHandle(record->descriptionMap);
    // The saved context is handed back to the movie before the record's reference to it is
    // released.
    if (record->savedVisualContext) {
        if (movie) SetMovieVisualContext(movie, record->savedVisualContext);
        VYVisualContextRelease(record->savedVisualContext);
    } else if (record->savedPort || record->offscreen || record->exportVisualContext) {
        // The destination is given back whenever the export took it over, even when the movie had
        // none before (null): the movie must not keep drawing into the world freed below.
        if (record->exportVisualContext && movie) SetMovieVisualContext(movie, nullptr);
        if (movie) SetMovieGWorld(movie, record->savedPort, record->savedDevice);
    }
    // By now the movie has been detached from this context, so the record's reference can go.
    if (record->exportVisualContext) {
        if (movie) SetMovieBox(movie, &record->savedMovieBox);
        VYVisualContextRelease(record->exportVisualContext);
    }
    if (record->currentPixelBuffer) {
        FWPixelBufferUnlockBaseAddress(record->currentPixelBuffer, 0);
        FWBufferRelease(record->currentPixelBuffer);
    }
    DisposeGWorld(record->offscreen);
    CloseComponent(record->soundExporter);
    // The extraction works on the movie, which may be the duplicate, so it ends before that movie
    // is disposed of.
    MovieAudioExtractionEnd(static_cast<MovieAudioExtractionRef>(record->audioExtraction));
    DisposeHandle(record->reducedSoundDescription);
    ClearAudioBufferContainer(&record->bufferContainer);
    if (record->bufferList) {
        // The sample block goes first, because its address is stored inside the list block.
        DisposePtr(static_cast<Ptr>(record->bufferList->mBuffers[0].mData));
        DisposePtr(reinterpret_cast<Ptr>(record->bufferList));
    }
    DisposeHandle(record->frameDescription);
    // Left until here because the steps above may still use this movie through sourceMovie.
    DisposeMovie(record->duplicateMovie);
    DisposeHandle(record->trackList);
    delete record;
}
