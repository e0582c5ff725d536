// libFuzzer target for a whole movie file as `vistrel samples` reads it: the bytes are written
// to a file, the movie is opened from it (so its media's data references name that file and the
// file data handler serves their chunks), and every track's media is walked sample by sample
// through its handler: counts, times, chunk offsets, sizes, sync samples, descriptions. Its
// first chunks are then loaded through the chunk cache, and a bounded number of samples is
// fetched with the handler's GetSample. Caption and subtitle tracks are then idled through the
// caption media handler, half the inputs with the client-callback renderers, asked whether their
// captions changed and drawn when they did. Text tracks are idled and drawn through the text media
// handler into a small world, their source region and its next change asked.
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/movies-corpus && cp tests/data/movies/*.mov tests/data/movies/*.mp4 /tmp/movies-corpus/
//     build/asan/fuzz/movie_samples_fuzz -max_total_time=180 -max_len=65536 -rss_limit_mb=2048 \
//         /tmp/movies-corpus
// (-dict=fuzz/movie_atoms.dict helps the mutations find the atoms.)

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bundle/bundle.h"
#include "bundle/captions.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/generic_types.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/temp_dir.h"
#include "host/movies/media_samples.h"

namespace {

// Work per input stays small: a hostile table may claim billions of samples.
constexpr UInt32 kMaxWalkedSamples = 4096;
constexpr int kMaxFetchedSamples = 16;
constexpr SInt32 kMaxFetchedBytes = 1 << 20;
constexpr UInt32 kMaxCachedChunks = 4;

// Each input is written over the last, in a folder of the process's own.
const std::string& ScratchPath() {
    static const std::string path = ProcessTempDir().Join("movie.mov");
    return path;
}

void Walk(Media media) {
    MediaSampleTable table;
    if (table.Open(media) != kErrNone) return;
    ComponentInstance mh = table.Handler();
    MediaSampleCounts counts;
    (void)GetMediaSampleCounts(mh, &counts);
    UInt32 walked = 0;
    (void)ForEachMediaSample(mh, [&](const MediaSampleInfo& s) -> VYStatus {
        // The sizes and offsets handed out must be the checked ones.
        if (s.size < 0 || s.offset < 0 || s.sample != walked + 1) abort();
        return ++walked < kMaxWalkedSamples ? kErrNone : kErrUserCanceled;
    });
    // The first chunks as playback loads them, through the chunk cache.
    UInt32 chunks = 0;
    if (MediaSTGetNumChunks(mh, &chunks) != kErrNone) return;
    for (UInt32 c = 1; c <= chunks && c <= kMaxCachedChunks; ++c) {
        Handle chunk = nullptr;
        SInt32 size = 0;
        const VYStatus r = MediaCCGetChunkDataH(mh, static_cast<SInt32>(c), &chunk, &size, nullptr);
        if (r < 0 || !chunk) continue;
        if (size < 0) abort();
        MediaCCReleaseAndForgetChunkH(mh, chunk);
    }
    MediaCCDisposeChunkCache(mh);
}

void Fetch(Media media) {
    const TimeValue duration = GetMediaDuration(media);
    Handle data = NewHandle(0);
    Handle description = NewHandle(0);
    if (!data || !description) abort();
    TimeValue time = 0;
    for (int i = 0; i < kMaxFetchedSamples && time >= 0 && time < duration; ++i) {
        SInt32 size = 0, descriptionIndex = 0, count = 0;
        TimeValue sampleTime = 0, perSample = 0;
        SInt16 flags = 0;
        if (GetMediaSample(media, data, kMaxFetchedBytes, &size, time, &sampleTime, &perSample, description,
                           &descriptionIndex, 1, &count, &flags) != kErrNone)
            break;
        if (size < 0 || size > GetHandleSize(data)) abort();
        // Step past the sample fetched (at least one unit, whatever the table claims).
        const int64_t next = static_cast<int64_t>(sampleTime) +
                             (perSample > 0 ? static_cast<int64_t>(perSample) * (count > 0 ? count : 1) : 1);
        time = next > time && next < INT32_MAX ? static_cast<TimeValue>(next) : duration;
    }
    DisposeHandle(description);
    DisposeHandle(data);
}

// A bounded number of idles spread over the caption media's duration (and one past it).
constexpr int kMaxCaptionIdles = 64;
void IdleCaptions(Media media) {
    OSType type = 0;
    GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    if (type != FourCC("clcp") && type != FourCC("sbtl")) return;
    ComponentInstance mh = GetMediaHandler(media);
    if (!mh) return;
    const int64_t duration = GetMediaDuration(media);
    for (int i = 0; i <= kMaxCaptionIdles; ++i) {
        const auto t = static_cast<TimeValue>(duration * i / kMaxCaptionIdles);
        SInt32 out = 0;
        (void)MediaIdle(mh, t, kMediaIdleReportOnly, &out, nullptr);
        if (out & kMediaIdleWouldDraw) (void)MediaIdle(mh, t, kMediaIdleMustDraw, &out, nullptr);
    }
}

// Text tracks: must-draw idles spread over the media (and one past it) into a world of at most
// 320 x 240, which the movie box is scaled into; the source region at each time and its next change.
constexpr int kMaxTextIdles = 32;
void IdleText(Movie movie, Media media) {
    OSType type = 0;
    GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    if (type != FourCC("text")) return;
    ComponentInstance mh = GetMediaHandler(media);
    if (!mh) return;
    static GWorldPtr world = [] {
        GWorldPtr w = nullptr;
        const Rect bounds{0, 0, 240, 320};
        if (NewGWorld(&w, 32, &bounds, nullptr, nullptr, 0) != kErrNone) abort();
        return w;
    }();
    const Rect box{0, 0, 240, 320};
    SetMovieBox(movie, &box);
    SetMovieGWorld(movie, world, nullptr);
    RgnHandle region = NewRgn();
    if (!region) abort();
    const int64_t duration = GetMediaDuration(media);
    for (int i = 0; i <= kMaxTextIdles; ++i) {
        const auto t = static_cast<TimeValue>(duration * i / kMaxTextIdles);
        SInt32 out = 0;
        (void)MediaIdle(mh, t, kMediaIdleMustDraw, &out, nullptr);
        (void)MediaGetSrcRgn(mh, region, t);
    }
    TimeValue next = -1;
    (void)MediaGetNextBoundsChange(mh, &next);
    DisposeRgn(region);
    SetMovieGWorld(movie, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) abort();
    if (!WriteBinaryFile(ScratchPath(), data, size)) return 0;
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, ScratchPath().c_str(), 0) != kErrNone) return 0;
    static FILE* sink = std::fopen("/dev/null", "w");
    VistrelCaptionLog log{(size & 1) ? sink : nullptr, movie};
    (void)VistrelSetUpCaptions(movie, 1, &log);
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n && i <= 16; ++i) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, i));
        if (!media) continue;
        Walk(media);
        Fetch(media);
        IdleCaptions(media);
        IdleText(movie, media);
    }
    DisposeMovie(movie);
    return 0;
}
