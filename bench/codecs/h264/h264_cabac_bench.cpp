// Decisions per second of the CABAC engines: a million skewed bins over 24 contexts
// (three in four decisions, the rest bypass bins) encoded, and the same bins decoded.
//
// Parse-only frames per second of a 1080p CABAC stream (noisy testsrc2, x264 preset medium,
// about 8 Mb/s, made at the first run by tests/data/codecs/h264/make_bench_stream.sh into
// the machine's temporary folder): every slice walked macroblock by macroblock as the slice
// data loops do (skip, field and end-of-slice flags, QP, neighbour contexts, the macroblock
// layer with its residual, all through the arithmetic decoder), beside
// `ffmpeg -threads 1 -benchmark -i X -f null -` on the same file in the same run. Both sides
// are taken at their best, as the machine may be busy: parse_fps is the frames over the CPU
// time of the quickest walk (parse_fps_mean over the mean), ffmpeg_fps the frames over the
// least user time of three whole decodes, and ratio the first over the second (the target
// is 2.5).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/codecs/h264/parse_rate.h"
#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/cabac_engine.h"

namespace {

using namespace h264;

struct Bins {
    std::vector<uint8_t> value, ctx, bypass;
    std::vector<uint8_t> coded;
    Bins() {
        std::mt19937 rng(60);
        std::bernoulli_distribution skew(0.85), fair(0.5);
        const size_t n = 1 << 20;
        for (size_t i = 0; i < n; ++i) {
            const bool b = rng() % 4 == 0;
            bypass.push_back(b ? 1 : 0);
            const uint8_t c = static_cast<uint8_t>(rng() % 24);
            ctx.push_back(c);
            value.push_back(b ? fair(rng) : ((c & 1) ? skew(rng) : !skew(rng)));
        }
        coded.assign(n + 64, 0);
        BitStream w;
        Encode(&w);
        coded.resize(static_cast<size_t>(w.cur - w.start) + 1);
    }
    void Encode(BitStream* w) {
        InitBitStreamComp(coded.data(), w);
        CABACCompInfo enc;
        InitCABACCompEngine(&enc, w);
        InitCABACCompContext(&enc, 0, 0, 28);
        for (size_t i = 0; i < value.size(); ++i) {
            if (bypass[i])
                AE_EncodeBypass(&enc.env, value[i]);
            else
                AE_EncodeDecision(&enc.env, value[i], &enc.contexts[ctx[i]]);
        }
        AE_EncodeTerminate(&enc.env, 1);
        ReleaseCABACCompEngine(&enc);
        rbsp_slice_trailing_bits_push(w);
    }
};

Bins& TheBins() {
    static Bins bins;
    return bins;
}

void BM_CabacEncode(benchmark::State& state) {
    Bins& bins = TheBins();
    for (auto _ : state) {
        BitStream w;
        bins.Encode(&w);
        benchmark::DoNotOptimize(w.cur);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bins.value.size()));
}
BENCHMARK(BM_CabacEncode)->Unit(benchmark::kMillisecond);

void BM_CabacDecode(benchmark::State& state) {
    Bins& bins = TheBins();
    for (auto _ : state) {
        BitStream r;
        InitBitStreamDeco(bins.coded.data(), static_cast<unsigned>(bins.coded.size()), &r);
        NonOptCabacDecInfo dec;
        InitCABACDecoEngine(&dec, &r);
        InitCABACDecoContext(&dec, 0, 0, 28);
        unsigned sum = 0;
        for (size_t i = 0; i < bins.value.size(); ++i) {
            sum += bins.bypass[i] ? AE_DecodeBypass(&dec.env)
                                  : AE_DecodeDecision(&dec.env, &dec.contexts[bins.ctx[i]]);
        }
        if (!AE_DecodeTerminate(&dec.env)) state.SkipWithError("the bins did not decode as coded");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bins.value.size()));
}
BENCHMARK(BM_CabacDecode)->Unit(benchmark::kMillisecond);

// ---- Parse-only frame rate -----------------------------------------------------------------

void BM_CabacParse1080p(benchmark::State& state) {
    MeasureParseRate1080p(state, "cabac");
}
BENCHMARK(BM_CabacParse1080p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
