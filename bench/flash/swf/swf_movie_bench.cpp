// The movie load and the timeline, one run each:
// - a SWF of about 100 MB made here by ffmpeg's muxer (640x480 Motion-JPEG at 30 fps with an MP3
//   stream, 100 s) pushed into the headless player in 2,048-byte pieces (the level-0 start after
//   each, as the media handler feeds it) and every frame stepped with the recording display,
//   beside `ffmpeg -v quiet -i big.swf -c copy -f null -` demuxing the same file in the same run
//   (best of three each; the ratio is ffmpeg's time over ours);
// - the load and steps of a movie of 50,000 frames of small tags (a label, a DoAction, a
//   background colour each), written here by the fixture kit's rules (reported).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct PlayResult {
    double seconds = 0;
    double loadSeconds = 0;
    int frames = 0;
    int32_t loaded = 0;
};

PlayResult LoadAndStep(const std::vector<uint8_t>& bytes, long feed) {
    PlayResult r;
    flash::HeadlessPlayer p;
    flash::RecordingDisplay d(&p);
    flash::ScriptPlayer* m = p.Level0();
    p.ClearScript();
    d.Take();
    const auto t0 = Clock::now();
    for (size_t at = 0; at < bytes.size(); at += static_cast<size_t>(feed)) {
        const size_t n = std::min(static_cast<size_t>(feed), bytes.size() - at);
        m->PushDataBuf(bytes.data() + at, static_cast<long>(n));
        m->PushDataComplete();
    }
    m->SetDataComplete(1);
    r.loadSeconds = Seconds(t0, Clock::now());
    m->loop = 0;
    while (m->playing) {
        const int before = m->currentFrame;
        m->DoFrame(1, 0);
        p.DoActions(0);
        d.log.clear();
        d.ran.clear();
        if (m->currentFrame == before) break;
        ++r.frames;
    }
    r.seconds = Seconds(t0, Clock::now());
    r.loaded = m->framesLoaded;
    return r;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Tag(std::vector<uint8_t>& b, int code, const std::vector<uint8_t>& body) {
    Put16(b, static_cast<uint32_t>(code << 6 | static_cast<int>(body.size())));
    b.insert(b.end(), body.begin(), body.end());
}

// 50,000 frames, each a FrameLabel, a DoAction (push a string, a number; setvariable) and a
// background colour, then a ShowFrame.
std::vector<uint8_t> SmallTagsMovie(int frames) {
    // The signature, a length patched below, and a rectangle of 15-bit fields (0..11000 x
    // 0..8000) as the kit writes it.
    static const uint8_t kHead[] = {'F', 'W', 'S', 6, 0, 0, 0, 0, 0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00};
    std::vector<uint8_t> b;
    b.reserve(static_cast<size_t>(frames) * 32 + 64);
    for (uint8_t c : kHead) b.push_back(c);
    Put16(b, 12 << 8);
    Put16(b, static_cast<uint32_t>(frames > 65535 ? 65535 : frames));
    for (int f = 0; f < frames; ++f) {
        char label[16];
        const int n = std::snprintf(label, sizeof label, "f%d", f);
        Tag(b, 43, std::vector<uint8_t>(label, label + n + 1));
        Tag(b, 12, {0x96, 0x07, 0x00, 0x00, 'v', 0x00, 0x07, static_cast<uint8_t>(f), 0x1D, 0x00});
        Tag(b, 9, {static_cast<uint8_t>(f), 0x20, 0x30});
        Tag(b, 1, {});
    }
    Tag(b, 0, {});
    const uint32_t n = static_cast<uint32_t>(b.size());
    for (int i = 0; i < 4; ++i) b[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    return b;
}

void BM_SwfMovie(benchmark::State& state) {
    for (auto _ : state) {
        char dir[] = "/tmp/swf_movie_bench_XXXXXX";
        if (!mkdtemp(dir)) {
            state.SkipWithError("no temporary folder");
            return;
        }
        const std::string folder(dir);
        const std::string big = folder + "/big.swf";
        const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x480:rate=30 -f lavfi -i "
                                 "sine=f=440:r=44100 -t 100 -c:v mjpeg -q:v 1 -c:a libmp3lame -b:a 128k -f swf '" +
                                 big + "'";
        if (std::system(make.c_str()) != 0) {
            state.SkipWithError("ffmpeg could not make the movie");
            return;
        }
        const auto bytes = ReadAll(big);
        PlayResult ours;
        double ffmpeg = 1e30;
        for (int run = 0; run < 3; ++run) {
            const PlayResult r = LoadAndStep(bytes, 2048);
            if (run == 0 || r.seconds < ours.seconds) ours = r;
            ours.frames = r.frames + 1;  // frame 0 is built by the start during the load
            const std::string demux = "ffmpeg -v quiet -i '" + big + "' -c copy -f null -";
            const auto t0 = Clock::now();
            if (std::system(demux.c_str()) != 0) {
                state.SkipWithError("ffmpeg could not demux the movie");
                return;
            }
            ffmpeg = std::min(ffmpeg, Seconds(t0, Clock::now()));
        }
        const double mb = static_cast<double>(bytes.size()) / 1e6;
        std::printf("ffmpeg-made movie: %.1f MB, %d frames played (frames loaded %d)\n", mb, ours.frames, ours.loaded);
        std::printf("  ours, the load alone: %.3f s, %.0f MB/s\n", ours.loadSeconds, mb / ours.loadSeconds);
        std::printf("  ours:   %.3f s, %.0f MB/s, %.0f frames/s\n", ours.seconds, mb / ours.seconds,
                    ours.frames / ours.seconds);
        std::printf("  ffmpeg: %.3f s (-c copy -f null), %.0f MB/s\n", ffmpeg, mb / ffmpeg);
        std::printf("  ratio (ffmpeg time / ours): %.2fx\n", ffmpeg / ours.seconds);
        state.counters["ratio"] = ffmpeg / ours.seconds;
        std::remove(big.c_str());
        rmdir(dir);

        const auto small = SmallTagsMovie(50000);
        PlayResult s;
        for (int run = 0; run < 3; ++run) {
            const PlayResult r = LoadAndStep(small, 2048);
            if (run == 0 || r.seconds < s.seconds) s = r;
            s.frames = r.frames + 1;
        }
        const double smb = static_cast<double>(small.size()) / 1e6;
        std::printf("50,000 frames of small tags: %.2f MB; the load and scan %.3f s (%.0f MB/s, %.0f frames/s); "
                    "with the %d frames stepped %.3f s (%.0f frames/s)\n",
                    smb, s.loadSeconds, smb / s.loadSeconds, 50000 / s.loadSeconds, s.frames, s.seconds,
                    s.frames / s.seconds);
        state.counters["small_frames_per_s"] = s.frames / s.seconds;
    }
}

}  // namespace

BENCHMARK(BM_SwfMovie)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
