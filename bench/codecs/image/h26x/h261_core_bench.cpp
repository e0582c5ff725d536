// The H.261 codec core per CIF picture (396 macroblocks, 2,376 blocks): the loop filter, the
// macroblock reconstruction of every MTYPE, the motion estimation of a panned picture pair and
// the quantiser step for small quantisers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <vector>

#include "codecs/image/h26x/h261/h261_mb.h"
#include "codecs/image/h26x/h261/h261_me.h"
#include "codecs/image/h26x/h261/h261_quant.h"
#include "codecs/image/h26x/h261/h261_state.h"

namespace {

// Times inner routines of the codec directly, without a bitstream, each iteration doing one CIF
// picture's worth of calls. Inputs are random numbers from fixed seeds or a stored pair of
// pictures, prepared before the timed loop. Codec supplies the tables and instance state that the
// routines read and write, while the benchmarks fill in the fields a real decoder or encoder would
// have set beforehand.
constexpr int32_t kW = 352, kH = 288;

// mt19937's sequence is fixed by the C++ standard, so a seed gives the same bytes on every run and
// machine.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// Sets up the shared tables before the instance globals that are built with them, and releases
// them in reverse. storage keeps a pointer to the neighbouring shared member, so the object has to
// stay where it was built.
struct Codec {
    explicit Codec(int32_t role) {
        H261_InitSharedTables(&shared, role);
        storage.sharedGlobals = &shared;
        H261_InitInstanceGlobals(&storage, kW, kH, 1);
    }
    ~Codec() {
        H261_KillInstanceGlobals(&storage.instanceGlobals);
        H261_KillSharedTables(&shared);
    }
    H261InstanceGlobals* g() { return storage.instanceGlobals; }
    H261SharedTables shared{};
    H261ComponentStorage storage{};
};

void BM_LoopFilter(benchmark::State& state) {
    const std::vector<uint8_t> plane = Noise(kW * kH, 1);
    uint8_t out[64];
    for (auto _ : state) {
        for (int32_t y = 0; y < kH; y += 8)
            for (int32_t x = 0; x < kW; x += 8) {
                // 36 rows of 44 blocks make the 1,584 luma blocks.
                H261MB_LPF_121(&plane[y * kW + x], out, kW);
                benchmark::DoNotOptimize(out);
            }
        // The chroma blocks of the same picture.
        for (int32_t k = 0; k < 2 * 396; ++k) {
            // Blocks are taken from the same noise plane: k % 36 picks the block row and k / 36
            // the column. The last one, k = 791, is row 35 and column 21, so reads stay inside the
            // plane.
            H261MB_LPF_121(&plane[(k % 36) * 8 * kW + (k / 36) * 8], out, kW);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_LoopFilter)->Unit(benchmark::kMicrosecond);

void BM_DumpDecodedMB(benchmark::State& state) {
    Codec codec(kH261DecodeRole);
    H261InstanceGlobals* g = codec.g();
    g->macroBlock->mtype = static_cast<int32_t>(state.range(0));
    // All six bits set: every one of the macroblock's blocks counts as coded.
    g->macroBlock->cbp = 63;
    g->motion->currentVector[0] = 0;  // a vector every macroblock can take, even at the edges
    g->motion->currentVector[1] = 0;
    std::mt19937 rng(3);
    for (int32_t b = 0; b < 6; ++b)
        for (int32_t i = 0; i < 64; ++i)
            g->macroBlock->residual[b][i] = static_cast<int32_t>(rng() % 61) - 30;
    const std::vector<uint8_t> y = Noise(kW * kH, 4), cb = Noise(kW * kH / 4, 5), cr = Noise(kW * kH / 4, 6);
    const uint8_t* ref[3] = {y.data(), cb.data(), cr.data()};
    uint8_t* cur[3] = {g->current->y, g->current->cb, g->current->cr};
    const uint8_t* const none[6] = {};
    for (auto _ : state) {
        for (int32_t gob = 0; gob < 12; ++gob)
            for (int32_t mb = 0; mb < 33; ++mb) {
                // ref and cur stay at the plane starts, so these two indices are what tells the
                // macroblocks apart. 12 groups of 33 give the 396.
                g->sundry->gobIndex = gob;
                g->sundry->mbIndex = mb;
                H261MB_DumpDecodedMB(g, cur, ref, none);
            }
        benchmark::DoNotOptimize(cur[0][0]);
    }
}
BENCHMARK(BM_DumpDecodedMB)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

void BM_NCC_1701D(benchmark::State& state) {
    std::ifstream f(VISTREL_TEST_DATA "/codecs/h26x/h261/pan_cif.gray", std::ios::binary);
    std::vector<uint8_t> pan((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Two raw luma pictures are expected back to back, 202,752 bytes: the first is the reference,
    // the second the source.
    if (pan.size() < 2u * kW * kH) {
        state.SkipWithError("pan_cif.gray is missing");
        return;
    }
    Codec codec(kH261EncodeRole);
    H261InstanceGlobals* g = codec.g();
    const uint8_t* ref = pan.data();
    const uint8_t* src = pan.data() + kW * kH;
    // The picture measured in macroblocks: 352 / 16 = 22 across and 288 / 16 = 18 down.
    g->sundry->mbWindow[1] = 22;
    g->sundry->mbWindow[3] = 18;
    // Fills in the source picture's block statistics in g->motion, which the search is then given.
    // It runs once, so its cost is not in the figure.
    H261ME_BlkStat2(g->motion, src, kW, 1, codec.shared.sundryTables->abs, g->sundry);
    for (auto _ : state) {
        NCC_1701D(ref, src, kW, kH, g->sundry, codec.shared.sundryTables, g->motion, 1);
        benchmark::DoNotOptimize(g->motion->vectorX[0]);
    }
}
BENCHMARK(BM_NCC_1701D)->Unit(benchmark::kMicrosecond);

void BM_Quantize(benchmark::State& state) {
    Codec codec(kH261EncodeRole);
    H261MacroBlock* mb = codec.g()->macroBlock;
    std::mt19937 rng(7);
    std::vector<int32_t> coefficients(6 * 64);
    for (auto& c : coefficients)
        c = static_cast<int32_t>(rng() % 401) - 200;
    const int32_t quant = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        for (int32_t k = 0; k < 396; ++k) {
            // The coefficients, from -200 to 200, are reloaded before every call so that each one
            // quantises the same input and not the previous result. The copy of 384 values is
            // therefore part of the measured time.
            for (int32_t b = 0; b < 6; ++b)
                for (int32_t i = 0; i < 64; ++i)
                    mb->working[b][i] = coefficients[64 * b + i];
            mb->quant = quant;
            mb->mtype = kH261Inter;
            H261Q_Quantize(mb, codec.shared.quantTables);
        }
        benchmark::DoNotOptimize(mb->working[0][1]);
    }
}
BENCHMARK(BM_Quantize)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
