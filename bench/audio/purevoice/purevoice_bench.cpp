// The speech codec core over ten minutes of speech (the speech fixtures back to back):
// decoding its packets beside `ffmpeg -threads 1 -benchmark -i F.qcp -f null -` on the
// same packets in the same run (counter "vs_ffmpeg": ffmpeg's user time over ours, above
// 1 is faster), and encoding at rate settings 0 and 3 with the plain and the vector search
// kernels (counter "x_realtime": seconds of speech coded per second on one core). Times
// are this thread's processor time, as ffmpeg's user time is, so a busy machine does not
// count against either.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/purevoice/core/codec.h"
#include "bench/support/bench_support.h"
#include "tests/support/purevoice_stream.h"

namespace {

using namespace purevoice;

constexpr double kSeconds = 600.0;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const std::vector<int16_t>& Speech() {
    static const std::vector<int16_t> pcm = [] {
        std::vector<int16_t> parts[3];
        const char* names[3] = {"speech.s16", "speech2.s16", "levels.s16"};
        for (int i = 0; i < 3; ++i)
            parts[i] = pvtest::ReadPcm16(pvtest::FixturePath(names[i]));
        std::vector<int16_t> all;
        const size_t want = static_cast<size_t>(kSeconds * kSampleRate);
        while (all.size() < want) {
            for (const auto& p : parts)
                all.insert(all.end(), p.begin(), p.end());
        }
        all.resize(want);
        return all;
    }();
    return pcm;
}

CODEC_CONTROL Control(int setting) {
    CODEC_CONTROL c = DefaultControl();
    c.rate_reduction = setting;
    if (setting == 3) c.target_rate = 9.0f;
    return c;
}

struct Stream {
    std::vector<pvtest::Packet> packets;
    double ffmpeg_seconds = 0;  // user time
};

// The packets of the speech at setting 0, and ffmpeg's time on their QCP file.
const Stream& Packets() {
    static const Stream stream = [] {
        Stream s;
        s.packets = pvtest::Encode(Speech(), Control(0)).packets;
        const std::string path =
            (std::filesystem::temp_directory_path() / "vistrel_bench_purevoice.qcp").string();
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << pvtest::QcpFile(s.packets);
        }
        s.ffmpeg_seconds = FfmpegUserSeconds("-threads 1 -i '" + path + "'");
        std::filesystem::remove(path);
        return s;
    }();
    return stream;
}

void Decode(benchmark::State& state) {
    const Stream& s = Packets();
    const CODEC_CONTROL base = Control(0);
    std::vector<int16_t> pcm(s.packets.size() * kFrameSize);
    double seconds = 0;
    for (auto _ : state) {
        CODEC_CONTROL control = base;
        DECODER_MEM dec{};
        initialize_encoder_and_decoder(nullptr, &dec, &control);
        const double start = CpuSeconds();
        PACKET packet{};
        float out[kFrameSize];
        for (size_t f = 0; f < s.packets.size(); ++f) {
            std::copy(s.packets[f].begin(), s.packets[f].end(), packet.packed);
            decoder(out, &packet, &control, &dec);
            for (int t = 0; t < kFrameSize; ++t)
                pcm[f * kFrameSize + t] = pvtest::ToPcm(out[t]);
        }
        benchmark::DoNotOptimize(pcm.data());
        seconds = CpuSeconds() - start;
        state.SetIterationTime(seconds);
        free_encoder_and_decoder(nullptr, &dec);
    }
    state.counters["x_realtime"] = seconds > 0 ? kSeconds / seconds : 0;
    state.counters["ffmpeg_s"] = s.ffmpeg_seconds;
    state.counters["vs_ffmpeg"] = seconds > 0 ? s.ffmpeg_seconds / seconds : 0;
}
BENCHMARK(Decode)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Args: rate setting, vector kernels (0 plain, 1 vector).
void Encode(benchmark::State& state) {
    const std::vector<int16_t>& pcm = Speech();
    const CODEC_CONTROL control = Control(static_cast<int>(state.range(0)));
    double seconds = 0, rate = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        const pvtest::EncodeResult coded = pvtest::Encode(pcm, control, static_cast<int>(state.range(1)));
        seconds = CpuSeconds() - start;
        state.SetIterationTime(seconds);
        rate = pvtest::AverageRate(coded.modes);
    }
    state.counters["x_realtime"] = seconds > 0 ? kSeconds / seconds : 0;
    state.counters["kbit_s"] = rate;
}
BENCHMARK(Encode)
    ->ArgNames({"setting", "vector"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({3, 0})
    ->Args({3, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
