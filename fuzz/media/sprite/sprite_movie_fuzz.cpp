// libFuzzer target for whole movies with sprite and caption tracks, as `vistrel play` draws them: the
// bytes are written to a file and opened as a movie; each sprite track is idled through its handler into
// a small world at a bounded number of times over its media (its sample table, descriptions and samples
// as the file gives them), its draw failure asked as the player asks it, and the movie is then tasked
// with its captions on over the same times, its other tracks disabled. Statuses only; ASan checks the
// reads, and the 2.5 GB limit of the fuzz stage that nothing is allocated from a size a table only claims.
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/sprite-corpus && cp tests/data/captions/*.mov tests/data/hostile/sprite-*.mov /tmp/sprite-corpus/
//     build/asan/fuzz/sprite_movie_fuzz -max_total_time=120 -max_len=65536 /tmp/sprite-corpus
// Seeds: the caption fixtures and the hostile sprite and caption movies (fuzz/CMakeLists.txt).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bundle/bundle.h"
#include "bundle/captions.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kIdles = 24;

const std::string& ScratchPath() {
    static const std::string path = ProcessTempDir().Join("movie.mov");
    return path;
}

void IdleSprites(Media media, GWorldPtr world) {
    ComponentInstance h = GetMediaHandler(media);
    if (!h) return;
    MediaSetGWorld(h, world, nullptr);
    const TimeValue duration = GetMediaDuration(media);
    for (int i = 0; i <= kIdles; ++i) {
        SInt32 out = 0;
        (void)MediaIdle(h, static_cast<TimeValue>(static_cast<int64_t>(duration) * i / kIdles), 0, &out, nullptr);
    }
    VideoMediaDecodeFailure f{};
    (void)VYGetComponentProperty(h, kTrackPropertyClassVisual, kVideoMediaPropertyDecodeFailure, sizeof f, &f,
                                 nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) return 0;
    if (!WriteBinaryFile(ScratchPath(), data, size)) return 0;
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, ScratchPath().c_str(), 0) != kErrNone) return 0;
    const Rect bounds{0, 0, 48, 64};
    GWorldPtr world = nullptr;
    if (VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0) == kErrNone) {
        for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
            Track track = GetMovieIndTrack(movie, i);
            Media media = GetTrackMedia(track);
            OSType type = 0;
            if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
            if (type == FourCC("sprt") && i <= 8) IdleSprites(media, world);
            // The other tracks' media have targets of their own (movie_samples, the codec targets).
            if (type != FourCC("sprt") && type != FourCC("clcp") && type != FourCC("sbtl"))
                SetTrackEnabled(track, false);
        }
        // The movie played with its captions on: its sprite and caption tracks idled over the same times.
        static FILE* sink = std::fopen("/dev/null", "w");
        VistrelCaptionLog log{sink, movie};
        (void)VistrelSetUpCaptions(movie, 1, &log);
        SetMovieGWorld(movie, world, nullptr);
        const TimeValue duration = GetMovieDuration(movie);
        for (int i = 0; i <= kIdles; ++i) {
            SetMovieTimeValue(movie, static_cast<TimeValue>(static_cast<int64_t>(duration) * i / kIdles));
            MoviesTask(movie, 0);
        }
    }
    DisposeMovie(movie);
    if (world) DisposeGWorld(world);
    return 0;
}
