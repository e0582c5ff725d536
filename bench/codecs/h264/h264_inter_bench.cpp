// The inter prediction kernels, each variant the processor has (plain, SSE2, AVX2), in
// nanoseconds per block: luma at every quarter-sample position for 16x16, 8x8 and 4x4
// blocks, chroma for 8x8 and 4x4 blocks (every fractional position costs the same in each
// variant: the whole-sample one and one fractional one are timed), averaging, explicit and
// bi-predictive weighting, residual addition; and the motion decoding of the fixtures'
// inter macroblocks: each fixture walked with and without DecodeMotionVectorDecoderOnly
// (counters: inter macroblocks, those of B pictures); the difference of the two times over
// the inter macroblocks is the decoding's cost per macroblock.
#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codecs/common/cpu_features.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/dsp/inter_pred.h"
#include "tests/support/h264_walker.h"

namespace {

using namespace h264;

// A reference area with random samples; blocks are taken across it in turn so that the
// timing is not of one cached block.
struct Area {
    static constexpr int kStride = 1024 + 64;
    static constexpr int kRows = 64;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kStride * kRows);
    std::vector<uint8_t> out = std::vector<uint8_t>(16 * 16 * 64);
    std::vector<uint8_t> other = std::vector<uint8_t>(16 * 16 * 64);
    std::vector<int16_t> residual = std::vector<int16_t>(16 * 16 * 64);
    Area() {
        std::mt19937 rng(9);
        for (uint8_t& p : pixels)
            p = static_cast<uint8_t>(rng());
        for (uint8_t& p : other)
            p = static_cast<uint8_t>(rng());
        for (int16_t& r : residual)
            r = static_cast<int16_t>(static_cast<int>(rng() % 101) - 50);
        MakeRows();
    }
    // Row pointers of 64 blocks of each width (height up to 16 plus the six-tap margin),
    // made once so that the timing is of the kernels alone.
    const uint8_t* rowTable[3][64][21];
    const uint8_t* const* Rows(int i, int w) const {
        return rowTable[w == 16 ? 0 : (w == 8 ? 1 : 2)][i & 63];
    }
    void MakeRows() {
        for (int wi = 0; wi < 3; ++wi) {
            const int w = 16 >> wi;
            for (int i = 0; i < 64; ++i) {
                const int x = 8 + (i % (1000 / (w + 8))) * (w + 8);
                const int y = 2 + (i % 3) * 16;
                for (int k = 0; k < 21; ++k)
                    rowTable[wi][i][k] = pixels.data() + (y + k) * kStride + x;
            }
        }
    }
    uint8_t* Out(int i) { return out.data() + 256 * (i & 63); }
    const uint8_t* Other(int i) const { return other.data() + 256 * (i & 63); }
    const int16_t* Residual(int i) const { return residual.data() + 256 * (i & 63); }
};

Area& TheArea() {
    static Area a;
    return a;
}

using Call = std::function<void(const InterPredKernels&, int)>;

void Register(const std::string& name, const Call& call) {
    const uint32_t features = CPUFeaturesDetected();
    for (const KernelVariant<InterPredKernels>& v : InterPredFamily().variants()) {
        if ((v.needs & features) != v.needs) continue;
        const InterPredKernels* table = &v.table;
        benchmark::RegisterBenchmark((std::string("Kernel/") + name + "/" + v.name).c_str(),
                                     [table, call](benchmark::State& state) {
                                         int i = 0;
                                         for (auto _ : state) {
                                             call(*table, i);
                                             i = (i + 1) & 63;
                                             benchmark::ClobberMemory();
                                         }
                                         state.SetItemsProcessed(state.iterations());
                                     })
            ->MinTime(0.05);
    }
}

const bool kRegistered = [] {
    const char* const kNames[16] = {"G", "a", "b", "c", "d", "e", "f", "g",
                                    "h", "i", "j", "k", "n", "p", "q", "r"};
    for (int size : {16, 8, 4})
        for (int pos = 0; pos < 16; ++pos)
            Register("luma" + std::to_string(size) + "x" + std::to_string(size) + "_" +
                         std::to_string(pos & 3) + std::to_string(pos >> 2) + "_" + kNames[pos],
                     [size, pos](const InterPredKernels& k, int i) {
                         k.luma[pos](TheArea().Out(i), 16, TheArea().Rows(i, size), size, size);
                     });
    for (int size : {8, 4})
        for (int frac : {0, 1})
            Register(
                "chroma" + std::to_string(size) + "x" + std::to_string(size) + (frac ? "_frac" : "_whole"),
                [size, frac](const InterPredKernels& k, int i) {
                    k.chroma(TheArea().Out(i), 16, TheArea().Rows(i, 2 * size), size, size, frac * 3,
                             frac * 5);
                });
    Register("average16x16", [](const InterPredKernels& k, int i) {
        k.average(TheArea().Out(i), TheArea().Other(i), 16, 16, 16);
    });
    Register("weight16x16_explicit", [](const InterPredKernels& k, int i) {
        const int w[2] = {-37, -37}, o[2] = {20, 20};
        k.weight(TheArea().Out(i), 16, 16, 16, w, o, 5);
    });
    Register("weight16x16_bipred_explicit", [](const InterPredKernels& k, int i) {
        const int w0[2] = {40, 40}, w1[2] = {-7, -7}, o[2] = {3, 3};
        k.biWeight(TheArea().Out(i), TheArea().Other(i), 16, 16, 16, w0, w1, o, 5);
    });
    Register("weight16x16_bipred_implicit", [](const InterPredKernels& k, int i) {
        const int w0[2] = {48, 48}, w1[2] = {16, 16}, o[2] = {0, 0};
        k.biWeight(TheArea().Out(i), TheArea().Other(i), 16, 16, 16, w0, w1, o, 5);
    });
    Register("add_residual16x16", [](const InterPredKernels& k, int i) {
        k.addResidual(TheArea().Out(i), 16, TheArea().Other(i), 16, TheArea().Residual(i), 16, 16, 16);
    });
    return true;
}();

// ---- Motion decoding over the fixtures ---------------------------------------------------------------

void WalkFixture(benchmark::State& state, const char* name, bool motion) {
    std::ifstream in(std::string(VISTREL_TEST_DATA) + "/codecs/h264/" + name + ".264", std::ios::binary);
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint64_t inter = 0, interB = 0;
    for (auto _ : state) {
        H264Walker::Options options;
        options.decodeMotion = motion;
        H264Walker walker(options);
        if (walker.PushAnnexB(stream) != 0) {
            state.SkipWithError("walk failed");
            return;
        }
        inter = interB = 0;
        for (const WalkedPicture& p : walker.pictures())
            for (const WalkedMacroblock& m : p.mbs)
                if (m.seen && m.mbClass >= kMbClassP) {
                    ++inter;
                    if (p.sliceType % 5 == 1) ++interB;
                }
    }
    state.counters["inter_mbs"] = static_cast<double>(inter);
    state.counters["inter_mbs_b"] = static_cast<double>(interB);
}

const bool kWalksRegistered = [] {
    for (const char* name : {"partitions_cavlc", "partitions_cabac", "main_cabac_b", "cabac_idc1_mbaff"})
        for (bool motion : {false, true})
            benchmark::RegisterBenchmark(
                (std::string("MotionDecode/") + name + (motion ? "/with" : "/without")).c_str(),
                [name, motion](benchmark::State& s) { WalkFixture(s, name, motion); })
                ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
