// The importer on playlists of 2,000 and 8,000 lines (one movie track each), against expat parsing
// the same converted texts: time per track, and the larger import's time over the smaller's.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstring>
#include <string>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/atoms/atom_container.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "smil/importer/smil_import.h"

namespace {

std::string Playlist(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "http://example.com/music/track" + std::to_string(i) + ".mp3\n";
    return text;
}

constexpr char kOpening[] =
    "<?xml version=\"1.0\"?>\r<smil xmlns:vy=\"http://www.vistrel.com/resources/smilextensions\">\r<body>\r";
constexpr char kClosing[] = "</body>\r</smil>\r";

void BM_ImportPlaylist(benchmark::State& state) {
    VistrelInitialize();
    const int lines = static_cast<int>(state.range(0));
    const std::string text = Playlist(lines);
    // A handle reference named like a playlist file, so the importer converts it.
    Handle data = NewHandle(static_cast<Size>(text.size()));
    std::memcpy(*data, text.data(), text.size());
    const std::string name = "list.m3u";
    Handle ref = NewHandleClear(static_cast<Size>(sizeof(Handle) + 1 + name.size()));
    StoreBE64(*ref, reinterpret_cast<uintptr_t>(data));
    (*ref)[sizeof(Handle)] = static_cast<char>(name.size());
    std::memcpy(*ref + sizeof(Handle) + 1, name.data(), name.size());
    ComponentInstance ci = nullptr;
    OpenADefaultComponent(kMovieImportType, FourCC("M3U "), &ci);
    for (auto _ : state) {
        Movie movie = NewMovie(0);
        SInt32 flags = 0;
        const VYStatus err = static_cast<VYStatus>(
            MovieImportDataRef(ci, ref, kHandleDataRefType, movie, nullptr, nullptr, 0, nullptr, 0, &flags));
        if (err != kErrNone || GetMovieTrackCount(movie) != lines) state.SkipWithError("import failed");
        DisposeMovie(movie);
    }
    CloseComponent(ci);
    DisposeHandle(ref);
    DisposeHandle(data);
    state.counters["tracks"] = lines;
    state.counters["s_per_track"] = benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ImportPlaylist)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A par of N plain video children, imported from memory: every child fills until the others end.
// The bound: the element array's atoms grow with N (once N^2: 2,000 children made 122 MB), and the
// import's time per child stays flat. Counters: the 'mmdp' atoms' bytes and bytes per child.
void BM_ImportWidePar(benchmark::State& state) {
    VistrelInitialize();
    const int children = static_cast<int>(state.range(0));
    std::string text = "<smil><body><par>";
    for (int i = 0; i < children; ++i) text += "<video src=\"http://example.com/clip" + std::to_string(i) + ".mov\"/>";
    text += "</par></body></smil>";
    Handle data = NewHandle(static_cast<Size>(text.size()));
    std::memcpy(*data, text.data(), text.size());
    Handle ref = NewHandleClear(static_cast<Size>(sizeof(Handle)));
    StoreBE64(*ref, reinterpret_cast<uintptr_t>(data));
    ComponentInstance ci = nullptr;
    OpenADefaultComponent(kMovieImportType, FourCC("SMIL"), &ci);
    double atomBytes = 0;
    for (auto _ : state) {
        Movie movie = NewMovie(0);
        SInt32 flags = 0;
        const VYStatus err = static_cast<VYStatus>(
            MovieImportDataRef(ci, ref, kHandleDataRefType, movie, nullptr, nullptr, 0, nullptr, 0, &flags));
        if (err != kErrNone || GetMovieTrackCount(movie) < children)  // and the background
            state.SkipWithError(("import: " + std::to_string(err) + ", " + std::to_string(GetMovieTrackCount(movie)) +
                                 " tracks").c_str());
        VYAtomContainer props = nullptr;
        if (Track first = GetMovieIndTrack(movie, 1))
            if (GetMediaPropertyAtom(GetTrackMedia(first), &props) == kErrNone && props)
                atomBytes = static_cast<double>(GetHandleSize(props));
        VYDisposeAtomContainer(props);
        DisposeMovie(movie);
    }
    CloseComponent(ci);
    DisposeHandle(ref);
    DisposeHandle(data);
    state.counters["mmdp_bytes"] = atomBytes;
    state.counters["bytes_per_child"] = atomBytes / children;
    state.counters["s_per_child"] = benchmark::Counter(static_cast<double>(children) * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ImportWidePar)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// expat over the converted text: the floor of reading it at all.
void BM_ExpatConvertedText(benchmark::State& state) {
    const std::string text = smil::ConvertPlaylistToSMIL(Playlist(static_cast<int>(state.range(0))), kOpening, kClosing);
    for (auto _ : state) {
        XML_Parser p = XML_ParserCreate(nullptr);
        benchmark::DoNotOptimize(XML_Parse(p, text.data(), static_cast<int>(text.size()), 1));
        XML_ParserFree(p);
    }
}
BENCHMARK(BM_ExpatConvertedText)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
