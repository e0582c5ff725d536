// libFuzzer target for the movie media sample as the movie media handler loads its child: the
// input is the sample (an atom container) of a parent movie's one movie track. The parent is
// written to a file and read back, so its security policy is a file's: it follows no reference
// that leaves its own file, and the only child that can load is the parent itself.
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/mm-corpus && cp fuzz/corpus/movie_media_sample/* /tmp/mm-corpus/
//     build/asan/fuzz/movie_media_sample_fuzz -max_total_time=180 -max_len=4096 \
//         -artifact_prefix=/tmp/mm- /tmp/mm-corpus
//
// Each input is loaded into the current slot, loaded again (a reuse), into the next slot, followed
// and idled at times and in passes its last bytes pick, pre-prerolled and cancelled, and loaded
// through the table's references with and without a parameter list. The same bytes are then the
// track's media property atom: its media element array ('mmdp') read and the parent laid out again
// by it (the property atom changed, and a child loaded once more with the array in place).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/timerecord.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviemedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/track_display.h"
#include "host/movies/movies.h"
#include "media/movie/movie_media.h"
#include "tests/support/movie_media_movies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    static const std::string dir = [] {
        char templ[] = "/tmp/movie_media_fuzz.XXXXXX";
        const char* made = mkdtemp(templ);
        return std::string(made ? made : "/tmp");
    }();
    if (!ready) abort();
    const std::string path = dir + "/parent.mov";
    if (!vistrel::test::WriteMovieMediaMovie(path, {{std::vector<UInt8>(data, data + size), 600}})) return 0;
    Movie parent = nullptr;
    if (VYNewMovieFromPath(&parent, path.c_str(), 0) != kErrNone) return 0;
    Track track = GetMovieIndTrackType(parent, 1, kMovieMediaSubType);
    ComponentInstance h = track ? GetMediaHandler(GetTrackMedia(track)) : nullptr;
    if (h) {
        auto* g = static_cast<MovieMediaGlobals*>(GetComponentInstanceStorage(h));
        moviemedia::GetMovieAtMediaTime(g, 0, 0, 0, nullptr);
        moviemedia::GetMovieAtMediaTime(g, 300, 0, 0, nullptr);
        moviemedia::GetMovieAtMediaTime(g, 0, 1, 0, nullptr);
        // The slots followed and the idle run at times the input's last bytes pick, in the passes
        // (drawing, precompositing, activation report, preflight, picture) those bytes pick too.
        static constexpr SInt32 kPasses[] = {0, 0x08, 0x208, 0x800, 0x20, 0x04};
        MediaSetRate(h, size % 2 ? 0x10000 : -0x10000);
        for (size_t i = 0; i < 3 && i < size; ++i) {
            const TimeValue t = static_cast<TimeValue>(data[size - 1 - i]) * 5;
            const TimeRecord now{Int64ToWide(t), GetMovieTimeScale(parent), nullptr};
            moviemedia::EnsureMovie(g, TrackTimeToMediaTime(t, track), &now, true);
            SInt32 out = 0;
            MediaIdle(h, TrackTimeToMediaTime(t, track), kPasses[data[size - 1 - i] % std::size(kPasses)], &out, &now);
        }
        // A pre-preroll, ended by the next one or by the cancel.
        static int completions = 0;
        const auto done = [](ComponentInstance, VYStatus, void*) { ++completions; };
        MediaPrePrerollBegin(h, static_cast<TimeValue>(data[0]) * 5, 0x10000, done, nullptr);
        MediaPrePrerollBegin(h, 0, 0x10000, done, nullptr);
        MediaPrePrerollCancel(h);
        for (SInt16 i = 1; i <= 3; ++i) {
            OSType type = 0;
            Handle ref = nullptr;
            SInt32 id = 0;
            if (MovieMediaGetChildMovieDataReference(h, 0, i, &type, &ref, &id, nullptr) != kErrNone) break;
            DisposeHandle(ref);
            MovieMediaLoadChildMovieFromDataReference(h, id);
            MovieMediaLoadChildMovieFromDataReferenceWithVYListParams(h, id, "a b&c\xE9");
        }
        Handle props = NewHandle(static_cast<Size>(size));
        if (props && size) std::memcpy(*props, data, size);
        if (props && VYValidateAtomContainer(props) == kErrNone &&
            SetMediaPropertyAtom(GetTrackMedia(track), props) == kErrNone) {
            MediaTrackPropertyAtomChanged(h);
            moviemedia::GetMovieAtMediaTime(g, 0, 0, 0, nullptr);
            moviemedia::RebuildFromMediaDependencies(g, true);
        }
        DisposeHandle(props);
    }
    DisposeMovie(parent);
    unlink(path.c_str());
    return 0;
}
