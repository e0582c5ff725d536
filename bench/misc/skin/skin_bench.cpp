// The skin media handler's public-info calls on a 200 KB item, per call: setting it (one sample
// appended to a movie file between media edits, and the index entry moved) and reading it back
// (the index lookup and the base's sample read into the caller's handle).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "misc/skin/skin_media.h"

namespace {

constexpr Size kItemBytes = 200 * 1024;

// A movie file with one skin track holding a few small items and the 200 KB 'skcr'.
struct BenchMovie {
    BenchMovie() {
        char folder[] = "/tmp/vistrel-skin-bench-XXXXXX";
        if (!mkdtemp(folder)) return;
        dir = folder;
        path = dir + "/skin.mov";
        VYNewFileURLDataRef(path.c_str(), &ref);
        CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &dh, &movie);
        Track track = movie ? NewMovieTrack(movie, 320 << 16, 240 << 16, 0) : nullptr;
        Media media = track ? NewTrackMedia(track, misc::kVYSkinMediaType, 600, ref, FourCC("url ")) : nullptr;
        handler = media ? GetMediaHandler(media) : nullptr;
        item = NewHandle(kItemBytes);
        if (item) std::memset(*item, 0x5A, static_cast<size_t>(kItemBytes));
        Handle small = NewHandle(64);
        for (OSType s : {FourCC("mask"), FourCC("wind"), FourCC("drag")})
            if (handler && small) MediaSetPublicInfo(handler, s, small, 0);
        DisposeHandle(small);
        if (handler && item) ok = MediaSetPublicInfo(handler, FourCC("skcr"), item, 0) == kErrNone;
    }
    ~BenchMovie() {
        if (dh) CloseMovieStorage(dh);
        DisposeMovie(movie);
        DisposeHandle(ref);
        DisposeHandle(item);
        if (!path.empty()) unlink(path.c_str());
        if (!dir.empty()) rmdir(dir.c_str());
    }
    std::string dir;
    std::string path;
    Handle ref = nullptr;
    DataHandler dh = nullptr;
    Movie movie = nullptr;
    ComponentInstance handler = nullptr;
    Handle item = nullptr;
    bool ok = false;
};

void BM_SkinGetPublicInfo(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    BenchMovie m;
    if (!m.ok) return state.SkipWithError("no skin movie");
    Handle data = NewHandle(0);
    for (auto _ : state) {
        if (MediaGetPublicInfo(m.handler, FourCC("skcr"), data, nullptr) != kErrNone)
            return state.SkipWithError("get failed");
        benchmark::DoNotOptimize(*data);
    }
    DisposeHandle(data);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kItemBytes);
}
BENCHMARK(BM_SkinGetPublicInfo)->Unit(benchmark::kMicrosecond);

// Each call appends 200 KB to the file, so the run is held to a bounded number of calls.
void BM_SkinSetPublicInfo(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    BenchMovie m;
    if (!m.ok) return state.SkipWithError("no skin movie");
    for (auto _ : state)
        if (MediaSetPublicInfo(m.handler, FourCC("skcr"), m.item, 0) != kErrNone)
            return state.SkipWithError("set failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kItemBytes);
}
BENCHMARK(BM_SkinSetPublicInfo)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
