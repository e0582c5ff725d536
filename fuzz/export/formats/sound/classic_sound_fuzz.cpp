// The classic-sound sound file exporter over a whole movie file from untrusted bytes: the bytes are
// written to a file and the movie opened from it; its sound (every enabled sound track mixed, then
// its first sound track alone) is exported into 'snd ' handles, the first second in two segments
// and then whole (at most two seconds of movie time), and each handle is read back with ParseSnd.
// Every call must answer with a status, never read outside what it was given, and the exporter must
// free all it made. Seeds: the committed sound fixtures (named in fuzz/CMakeLists.txt).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bundle/bundle.h"
#include "export/formats/sound/snd_resource.h"
#include "host/components/components.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tests/support/temp_dir.h"

namespace {

// Each input is written over the last, in a folder of the process's own.
const std::string& ScratchPath() {
    static const std::string path = ProcessTempDir().Join("movie.mov");
    return path;
}

void Read(Handle h) {
    SoundDescriptionHandle d = NewHandle(0);
    SInt32 header = 0, data = 0, frames = 0, bpp = 0, fpp = 0;
    if (d && ParseSnd(h, d, &header, &data, &frames, &bpp, &fpp, false) == kErrNone) {
        volatile uint8_t sink = 0;
        for (Size k = data; k < GetHandleSize(h); k += 997) sink = sink + static_cast<uint8_t>((*h)[k]);
        (void)sink;
    }
    DisposeHandle(d);
}

void Export(Movie movie, Track track, TimeValue limit) {
    ComponentInstance x = nullptr;
    if (OpenADefaultComponent(kClassicMovieExportType, FourCC("snd "), &x) != kErrNone || !x) return;
    const TimeValue half = limit / 2;
    for (auto [start, duration] : {std::pair{TimeValue{0}, half}, std::pair{half, limit - half},
                                   std::pair{TimeValue{0}, limit}}) {
        Handle h = NewHandle(0);
        if (!h) break;
        if (MovieExportToHandle(x, h, movie, track, start, duration) == kErrNone) Read(h);
        DisposeHandle(h);
    }
    CloseComponent(x);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > (1u << 20)) return 0;
    VistrelInitialize();
    if (!WriteBinaryFile(ScratchPath(), data, size)) return 0;
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, ScratchPath().c_str(), kNewMovieActive) != kErrNone || !movie) return 0;
    const VYTimeScale scale = GetMovieTimeScale(movie);
    if (scale > 0) {
        const TimeValue limit = static_cast<TimeValue>(std::min<TimeValue64>(GetMovieDuration64(movie), 2 * TimeValue64{scale}));
        if (limit > 1) {
            Export(movie, nullptr, limit);
            if (Track sound = GetMovieIndTrackType(movie, 1, FourCC("soun"))) Export(movie, sound, limit);
        }
    }
    DisposeMovie(movie);
    return 0;
}
