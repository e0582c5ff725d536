/*
 * Exports a time range of a movie as a sound resource in a handle, behind a small component entry
 * point. The entry unpacks the parameters; the exporter works out a rate and a frame count, lets
 * the movie audio extraction mix the samples into a buffer, and then writes the header and samples
 * into the resized handle. The handle is not touched until extraction has succeeded.
 */
#include "tests/support/snd_test_exporter.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_audio_extraction.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

// Whether movie time `at` lies in the leading empty edit of the first enabled sound track.
bool InLeadingSilence(Movie movie, TimeValue at) {
    Track t = GetMovieIndTrackType(movie, 1, FourCC("soun"), kMovieTrackMediaType | kMovieTrackEnabledOnly);
    TrackEditInfo e{};
    if (!t || GetTrackEditInfo(t, 1, &e) != kErrNone) return false;
    // An empty edit has a negative media time. Only the first edit is looked at, and its end is
    // exclusive: for an empty edit of 600 units from 0, time 599 is silent and 600 is not.
    return e.mediaTime < 0 && at < e.trackStart + e.trackDuration;
}

VYStatus ToHandle(Handle h, Movie movie, Track track, TimeValue start, TimeValue duration) {
    if (!h || !movie) return kErrParam;
    AudioStreamBasicDescription summary{};
    VYGetMovieProperty(movie, kMoviePropertyClassAudio, kMoviePropertySoundSummary, sizeof summary, &summary, nullptr);
    // The summary starts zeroed, so a movie that gives no summary falls back to 22050 here.
    const Float64 rate = summary.mSampleRate > 0 ? summary.mSampleRate : 22050;
    const VYTimeScale scale = GetMovieTimeScale(movie);
    // Converts movie time units to frames: 300 units at scale 600 and 22050 Hz make 11025. A start
    // in the leading silence yields no frames for the whole range, even if the range runs on into
    // sound.
    UInt32 frames = InLeadingSilence(movie, start)
                        ? 0
                        : static_cast<UInt32>(std::llround(static_cast<double>(duration) * rate / scale));
    std::vector<UInt8> samples(frames);
    if (frames) {
        MovieAudioExtractionRef x = nullptr;
        if (VYStatus err = MovieAudioExtractionBegin(movie, 0, &x)) return err;
        // Limits the extraction to one track; with a null track the movie's whole mix is
        // extracted.
        if (track)
            MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie, kMovieAudioExtractionPropertyOneTrack,
                                            sizeof track, &track);
        const TimeRecord at{Int64ToWide(start), scale, nullptr};
        MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie, kMovieAudioExtractionPropertyCurrentTime,
                                        sizeof at, &at);
        // Packed PCM without the signed flag is unsigned. One 8-bit channel makes a frame exactly
        // one byte, which is why frame counts serve as byte counts throughout.
        AudioStreamBasicDescription f{rate, kSonorelFormatLinearPCM, kSonorelFormatFlagIsPacked, 1, 1, 1, 1, 8, 0};
        MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyFormat,
                                        sizeof f, &f);
        AudioBufferList list{};
        list.mNumberBuffers = 1;
        list.mBuffers[0] = {1, frames, samples.data()};
        UInt32 flags = 0;
        // `frames` goes in as the room in the buffer and comes back as the number delivered, so
        // the sizes below follow what was really extracted.
        const VYStatus err = MovieAudioExtractionFillBuffer(x, &frames, &list, &flags);
        // Ended before the status is checked, so a failed fill does not leak the extraction.
        MovieAudioExtractionEnd(x);
        if (err) return err;
    }
    // Format 1, one modifier (sampled synthesizer), one buffer command, the standard header.
    constexpr UInt32 kHeader = 20;
    // The samples start at byte 42: 20 bytes of resource and command, then a 22-byte sound header.
    SetHandleSize(h, static_cast<Size>(kHeader + 22 + frames));
    if (VYStatus err = MemError()) return err;
    // Dereferenced only after the resize, which may move the block.
    auto* p = reinterpret_cast<UInt8*>(*h);
    std::memset(p, 0, kHeader + 22);
    StoreBE16(p, 1);
    StoreBE16(p + 2, 1);
    StoreBE16(p + 4, 5);
    StoreBE16(p + 10, 1);
    // The buffer command with its top bit set: the parameter at byte 16 is then an offset from the
    // start of the resource, here 20, and not a pointer.
    StoreBE16(p + 12, 0x8051);
    StoreBE32(p + 16, kHeader);
    StoreBE32(p + kHeader + 4, frames);
    // The rate is 16.16 fixed point: 22050 becomes 0x56220000.
    StoreBE32(p + kHeader + 8, static_cast<UInt32>(std::llround(rate * 65536.0)));
    // The base note, middle C. The zeroed byte before it marks the standard header.
    p[kHeader + 21] = 60;
    if (frames) std::memcpy(p + kHeader + 22, samples.data(), frames);
    return kErrNone;
}

VYStatus Entry(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        case kComponentCanDoSelect: {
            const auto s = FromComponentSlot<SInt16>(p->params[0]);
            return s == kMovieExportToHandleSelect || s == kMovieExportValidateSelect;
        }
        case kMovieExportToHandleSelect:
            return ToHandle(FromComponentSlot<Handle>(p->params[0]), FromComponentSlot<Movie>(p->params[1]),
                            FromComponentSlot<Track>(p->params[2]), FromComponentSlot<TimeValue>(p->params[3]),
                            FromComponentSlot<TimeValue>(p->params[4]));
        case kMovieExportValidateSelect: {
            auto* valid = FromComponentSlot<Boolean*>(p->params[2]);
            if (!valid) return kErrParam;
            // A null movie is not an error here; it is just answered as not valid.
            Movie movie = FromComponentSlot<Movie>(p->params[0]);
            *valid = movie && GetMovieDuration64(movie) > 0;
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

}  // namespace

Component RegisterTestSoundResourceExporter() {
    static Component c = RegisterComponentWithEntry({{FourCC("spt1"), FourCC("snd "), FourCC("soun"), 8, 0}, Entry,
                                                     "Test Sound Resource Exporter", nullptr, 1});
    return c;
}
