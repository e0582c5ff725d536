// The decoder kit beside mpg123 and ffmpeg on one 10-minute 44.1 kHz stereo stream (made here by
// ffmpeg with libmp3lame at 128 kbit/s, without an info frame), and the format scan's rate.
//
//   KitDecode          every frame through CMpgaDecoder (fed in pieces of 4096 bytes)
//   Mpg123             `mpg123 -t -q FILE` (decodes, writes nothing)
//   Ffmpeg             `ffmpeg -threads 1 -benchmark -i FILE -f null -`
//   Scan               mp3ScanBufferFormat over the file in buffers of 65536 bytes
//
// The tools are timed as whole processes (start-up included), the kit and the scan in-process;
// every figure is wall-clock time, so rates of the kit and the tools compare directly.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/mp3/mp3_format.h"
#include "host/audio/mpga/mpga_decoder.h"
#include "host/core/status.h"

namespace {

const std::string& StreamPath() {
    static const std::string path = [] {
        const std::string p = "/tmp/vistrel_mp3_decode_bench_600s.mp3";
        if (!std::ifstream(p)) {
            const std::string make =
                "ffmpeg -hide_banner -loglevel error -nostdin -y "
                "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=600\" "
                "-f lavfi -i \"anoisesrc=d=600:c=pink:r=44100:a=0.2:seed=3\" "
                "-filter_complex \"[0][1]amerge=inputs=2,pan=stereo|c0=c0|c1=0.5*c0+c1\" "
                "-c:a libmp3lame -b:a 128k -write_xing 0 -f mp3 " +
                p + ".part && mv " + p + ".part " + p;
            if (std::system(make.c_str()) != 0) std::fprintf(stderr, "could not make %s\n", p.c_str());
        }
        return p;
    }();
    return path;
}

const std::vector<uint8_t>& StreamBytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(StreamPath(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// Decodes the whole stream; returns the frames written.
long DecodeAll(const std::vector<uint8_t>& bytes) {
    std::vector<unsigned char> ring(8192);
    CMpgaDecoder decoder(ring.data(), static_cast<int>(ring.size()), 0, 0, 0);
    unsigned char pcm[kMpgaMaxFrameOutputBytes];
    size_t fed = 0;
    long frames = 0;
    for (;;) {
        int written = 0;
        const VYStatus s = decoder.DecodeFrame(pcm, sizeof pcm, &written);
        if (written) {
            ++frames;
            benchmark::DoNotOptimize(pcm[0]);
            continue;
        }
        if (s == kMpgaSyncSearched || s == kMpgaSyncNeedData) {
            if (fed == bytes.size()) {
                decoder.SetInputEof();
                continue;
            }
            const int n = static_cast<int>(std::min<size_t>(4096, bytes.size() - fed));
            fed += static_cast<size_t>(decoder.Fill(bytes.data() + fed, n));
            continue;
        }
        if (s == kMpgaSyncLost) continue;
        break;
    }
    return frames;
}

void KitDecode(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = StreamBytes();
    long frames = 0;
    for (auto _ : state)
        frames = DecodeAll(bytes);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) * 1152 / 44100,
                                                      benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void TimeCommand(benchmark::State& state, const std::string& command) {
    StreamBytes();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void Mpg123(benchmark::State& state) {
    TimeCommand(state, "mpg123 -t -q " + StreamPath());
}

void Ffmpeg(benchmark::State& state) {
    TimeCommand(state, "ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -benchmark -i " +
                           StreamPath() + " -f null - > /dev/null 2>&1");
}

void Scan(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = StreamBytes();
    MovieImportGlobalsRecord globals;
    globals.vbrCapable = true;
    long frames = 0;
    for (auto _ : state) {
        frames = 0;
        for (size_t at = 0; at < bytes.size(); at += 65536) {
            const SInt32 n = static_cast<SInt32>(std::min<size_t>(65536, bytes.size() - at));
            SInt64 scanned = 0;
            SInt32 count = 0;
            tagMPEGLAYER3WAVEFORMAT format;
            mp3ScanBufferFormat(&globals, bytes.data() + at, n, &scanned, &count, &format, true);
            frames += count;
        }
        benchmark::DoNotOptimize(frames);
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(KitDecode)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(Mpg123)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(Ffmpeg)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(Scan)->Unit(benchmark::kMillisecond)->UseRealTime();
