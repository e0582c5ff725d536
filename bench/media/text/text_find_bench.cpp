// The text media handler's search and sample writer on a 100,000-sample text track. Find: a forward
// search that misses, over the whole track, beside the floor of reading the same samples with
// GetMediaSample and searching their text, made UTF-16, with a plain loop. Adding: the 100,000
// samples added through TextMediaAddTextSample, beside ffmpeg writing the same cues as mov_text on one
// thread (`ffmpeg -threads 1 -benchmark -i F.srt -map 0 -c:s mov_text -f null -`), its user time from -benchmark.
// ratio = floor (or ffmpeg) / ours: above 1, ours the faster.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/textmedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"

namespace {

// Both benchmarks work on one shared movie, which TheTrack builds on first use. Its constructor is
// itself the timed run of the adding side: it leaves its processor seconds in addSeconds, and
// BM_TextAddSamples reports that figure instead of adding again. BM_TextFindMiss searches the same
// media twice, through the handler and then with the plain loop. Cue gives the words for both the
// track and the .srt, so the handler and ffmpeg are handed the same text.
constexpr int kSamples = 100000;

std::string Cue(int i) { return "Cue number " + std::to_string(i) + " of the long track"; }

// Writes milliseconds as an .srt time, each field cut from the total by division and remainder:
// 3,725,004 gives 01:02:05,004. The hours are not wrapped; the end of the last cue, 100,000,000
// ms, gives 27:46:40,000.
std::string Clock(long ms) {
    char b[32];
    std::snprintf(b, sizeof b, "%02ld:%02ld:%02ld,%03ld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return b;
}

// Owns the movie, its storage, the data reference and the drawing world. The process id in the
// path keeps two runs at once from writing the same file.
struct Track100k {
    std::string base = "/tmp/vistrel_text_find_bench_" + std::to_string(getpid());
    Handle ref = nullptr;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    ComponentInstance handler = nullptr;
    GWorldPtr world = nullptr;
    double addSeconds = 0;

    Track100k() {
        VistrelInitialize();
        const Rect bounds{0, 0, 10, 10};
        NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
        SetGWorld(world, nullptr);
        VYNewFileURLDataRef((base + ".mov").c_str(), &ref);
        CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie);
        // A thousand units a second, as in the media below, so the duration of 1000 given to each
        // sample is one second, the length of a cue in the .srt.
        SetMovieTimeScale(movie, 1000);
        track = NewMovieTrack(movie, Long2Fix(320), Long2Fix(60), 0);
        media = NewTrackMedia(track, FourCC("text"), 1000, ref, FourCC("url "));
        handler = GetMediaHandler(media);
        BeginMediaEdits(media);
        const Rect box{0, 0, 60, 320};
        const RGBColor black{0, 0, 0};
        const double t0 = ProcessCpuSeconds();
        for (int i = 0; i < kSamples; ++i) {
            const std::string text = Cue(i);
            TimeValue at = 0;
            // The call goes by selector, so each argument is spelled with its exact type, the null
            // colours and zeros included. The text goes as pointer and length.
            CallComponent(handler, kTextMediaAddTextSampleSelect, static_cast<const void*>(text.data()),
                          static_cast<UInt32>(text.size()), SInt16{kVYSansSerifFont}, SInt16{12}, SInt16{0}, &black,
                          static_cast<const RGBColor*>(nullptr), SInt16{0}, &box, UInt32{0}, TimeValue{0}, SInt16{-1},
                          SInt16{-1}, static_cast<const RGBColor*>(nullptr), TimeValue{1000}, &at);
        }
        // The clock stops before the edit session is closed and the media inserted, so the figure
        // covers the adding loop, with the building of each cue's string.
        addSeconds = ProcessCpuSeconds() - t0;
        EndMediaEdits(media);
        InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), kFixed1);
    }
    // The movie goes before the storage it was created with, and the world last, after the movie
    // made while it was current.
    ~Track100k() {
        DisposeMovie(movie);
        CloseMovieStorage(storage);
        DisposeHandle(ref);
        DisposeGWorld(world);
    }
};

Track100k& TheTrack() {
    static Track100k t;
    return t;
}

void BM_TextFindMiss(benchmark::State& state) {
    Track100k& t = TheTrack();
    BKStringRef pattern = BKStringCreateWithCString(nullptr, "nowhere", kBKStringEncodingUTF8);
    double ours = 0;
    for (auto _ : state) {
        const double t0 = ProcessCpuSeconds();
        TimeValue found = 0, duration = 0;
        SInt32 offset = 0;
        TextMediaFindNextTextBKString(t.handler, pattern, 0x01, 0, &found, &duration, &offset);
        ours = ProcessCpuSeconds() - t0;
        state.SetIterationTime(ours);
        // A miss is reported as time -1. No cue contains the pattern, so another value means the
        // search stopped early and its time says nothing about the whole track.
        if (found != -1) state.SkipWithError("found what is not there");
    }
    BKRelease(pattern);
    // The floor: the same samples read and their text searched with a plain loop.
    const double t0 = ProcessCpuSeconds();
    Handle data = NewHandle(0);
    const std::u16string needle = u"nowhere";
    long hits = 0;
    for (TimeValue time = 0; time < GetMediaDuration(t.media);) {
        SInt32 size = 0;
        TimeValue at = 0, duration = 0;
        if (GetMediaSample(t.media, data, 0, &size, time, &at, &duration, nullptr, nullptr, 1, nullptr, nullptr) !=
                kErrNone ||
            duration <= 0)
            break;
        // A sample starts with a big-endian 16-bit text length. It is capped by the bytes that
        // follow it, and a sample under 2 bytes counts as empty, so the copy stays inside the
        // data.
        const size_t n = size >= 2 ? std::min<size_t>(LoadBE16(*data), static_cast<size_t>(size - 2)) : 0;
        std::u16string text(n, u'\0');
        // Going through UInt8 keeps a byte above 127 from being sign-extended into a wrong UTF-16
        // unit.
        for (size_t i = 0; i < n; ++i) text[i] = static_cast<UInt8>((*data)[2 + i]);
        // The sum on the left avoids an unsigned subtraction that would wrap for text shorter than
        // the needle. Cue 0 has 30 characters and the needle 7, so starts 0 to 23 are tried.
        for (size_t i = 0; i + needle.size() <= text.size(); ++i)
            if (std::equal(needle.begin(), needle.end(), text.begin() + static_cast<ptrdiff_t>(i))) ++hits;
        // Steps to the start of the next sample; the check for a duration of zero or less above
        // keeps this from looping in place.
        time = at + duration;
    }
    DisposeHandle(data);
    const double floor = ProcessCpuSeconds() - t0;
    benchmark::DoNotOptimize(hits);
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["ratio"] = ours > 0 ? floor / ours : 0;
}
BENCHMARK(BM_TextFindMiss)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TextAddSamples(benchmark::State& state) {
    Track100k& t = TheTrack();
    // Nothing is run here: the time was taken while the track was built.
    for (auto _ : state) state.SetIterationTime(t.addSeconds);
    std::string srt;
    for (int i = 0; i < kSamples; ++i)
        srt += std::to_string(i + 1) + "\n" + Clock(long{i} * 1000) + " --> " + Clock(long{i} * 1000 + 1000) + "\n" +
               Cue(i) + "\n\n";
    FILE* f = std::fopen((t.base + ".srt").c_str(), "w");
    if (f) {
        std::fwrite(srt.data(), 1, srt.size(), f);
        std::fclose(f);
    }
    // Encoded as mov_text into the null muxer: the cues' samples made, no file written.
    const double ffmpeg = FfmpegUserSeconds("-threads 1 -i '" + t.base + ".srt' -map 0 -c:s mov_text");
    state.counters["ours_ms"] = t.addSeconds * 1e3;
    state.counters["ffmpeg_ms"] = ffmpeg * 1e3;
    state.counters["ratio"] = t.addSeconds > 0 ? ffmpeg / t.addSeconds : 0;
}
BENCHMARK(BM_TextAddSamples)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
