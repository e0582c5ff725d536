// The exporter's settings dialog: its test picture, GetTrackPict of one 1080p 'jpeg' frame at the
// movie's current time (the frame decoded, drawn into the picture's world and recorded), beside
// libavcodec's own mjpeg decode of the same sample into a frame, in turns (VISTREL_BENCH_ROUNDS
// rounds, 5 by default; the goal is at least 0.5x: the picture adds a draw, a copy and a recording);
// and one scripted dialog run over that movie (the size dialog opened, a row chosen, both confirmed).
// The movie is made by ffmpeg (testsrc2, one frame, MJPEG as 'jpeg') in TMPDIR and removed after.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/dialogs/dialog_script.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_pict.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"

namespace {

constexpr int kBatch = 4;
// The size dialog opened, a row and a scaling mode chosen, both dialogs confirmed.
constexpr const char* kDialogScript = "down item 8\ndown item 8\ndown item 5\npopup 4 8\ndown item 7\npopup 8 3\nok\nok\n";

// Wall seconds per call over a batch of `call`; -1 as soon as a call returns false.
template <typename Call>
double WallSecondsPerCall(Call call) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i)
        if (!call()) return -1.0;
    return SecondsSince(start) / kBatch;
}

struct Source {
    std::string movie = BenchScratchPath("dialog-bench", "jpeg1080.mov");
    std::string frame = BenchScratchPath("dialog-bench", "frame.jpg");
    bool ok = false;
    Movie opened = nullptr;  // the movie made, once the host has started
    Source() {
        const std::string ff = "ffmpeg -hide_banner -loglevel error -y ";
        ok = std::system((ff + "-f lavfi -i testsrc2=size=1920x1080:rate=10 -frames:v 1 -c:v mjpeg -q:v 3 -vtag jpeg " +
                          movie).c_str()) == 0 &&
             std::system((ff + "-i " + movie + " -c:v copy -f mjpeg " + frame).c_str()) == 0;
    }
    // The movie opened through the host; an error for the benchmark to skip with, or null.
    const char* Open() {
        if (!ok) return "no ffmpeg";
        if (VistrelInitialize() != kErrNone) return "no bundle";
        if (VYNewMovieFromPath(&opened, movie.c_str(), kNewMovieActive) != kErrNone || !opened)
            return "the movie cannot be opened";
        return nullptr;
    }
    ~Source() {
        if (opened) DisposeMovie(opened);
        std::remove(movie.c_str());
        std::remove(frame.c_str());
    }
};

// libavcodec's decode of the sample's bytes, per frame.
struct Libav {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> bytes;
    explicit Libav(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        context = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (context) {
            context->thread_count = 1;
            if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
        }
        packet = av_packet_alloc();
        frame = av_frame_alloc();
    }
    ~Libav() {
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
    bool Decode() {
        packet->data = bytes.data();
        packet->size = static_cast<int>(bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE);
        if (avcodec_send_packet(context, packet) < 0) return false;
        return avcodec_receive_frame(context, frame) == 0;
    }
};

void BM_TestPictureBesideLibavcodec(benchmark::State& state) {
    Source source;
    if (const char* error = source.Open()) return state.SkipWithError(error);
    Movie movie = source.opened;
    Track track = GetMovieIndTrack(movie, 1);
    Libav libav(source.frame);
    if (!libav.context) return state.SkipWithError("no mjpeg decoder in libavcodec");
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(5),
            [&] {
                return WallSecondsPerCall([&] {
                    PicHandle picture = GetTrackPict(track, GetMovieTime(movie, nullptr));
                    if (!picture) return false;
                    KillPicture(picture);
                    return true;
                });
            },
            [&] { return WallSecondsPerCall([&] { return libav.Decode(); }); });
    }
    if (!t.ok) state.SkipWithError("a side failed");
    state.counters["picture_ms_median"] = t.aMedian * 1e3;
    state.counters["libavcodec_ms_median"] = t.bMedian * 1e3;
    // Above 1: the picture is the faster; the goal is at least 0.5.
    state.counters["ratio_median"] = t.ratioMedian;
    state.counters["ratio_low"] = t.ratioLow;
    state.counters["ratio_high"] = t.ratioHigh;
}
BENCHMARK(BM_TestPictureBesideLibavcodec)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ScriptedDialogRun(benchmark::State& state) {
    Source source;
    if (const char* error = source.Open()) return state.SkipWithError(error);
    ComponentInstance exporter = nullptr;
    if (OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &exporter) != kErrNone)
        return state.SkipWithError("no exporter");
    std::string error;
    VYSetManualTickCount(true, 0);
    Boolean canceled = true;
    for (auto _ : state) {
        // A script is used up by its run: each run parses its own.
        VYDialogScript* script = nullptr;
        VYParseDialogScript(kDialogScript, &script, &error);
        VYSetDialogScript(script);
        MovieExportDoUserDialog(exporter, source.opened, nullptr, 0, 0, &canceled);
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(script);
    }
    VYSetManualTickCount(false, 0);
    if (canceled) state.SkipWithError("the dialog was not confirmed");
    CloseComponent(exporter);
}
BENCHMARK(BM_ScriptedDialogRun)->Unit(benchmark::kMillisecond);

}  // namespace
