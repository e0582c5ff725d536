// The inter prediction kernels, each variant the processor has (plain, SSE2, AVX2), in
// nanoseconds per block: luma at every quarter-sample position for 16x16, 8x8 and 4x4
// blocks, chroma for 8x8 and 4x4 blocks (every fractional position costs the same in each
// variant: the whole-sample one and one fractional one are timed), averaging, explicit and
// bi-predictive weighting, residual addition; and DecodeMotionVectorDecoderOnly per
// macroblock for the kinds of P and B macroblocks (skipped, 16x16, split, direct spatial and
// temporal with and without direct_8x8_inference) between inter neighbours.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/common/cpu_features.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/dsp/inter_pred.h"
#include "codecs/h264/inter/mv_prediction.h"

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
    // The first reference row of 64 blocks of each width (height up to 16 plus the six-tap
    // margin below it), made once so that the timing is of the kernels alone.
    const uint8_t* rowTable[3][64];
    const uint8_t* Rows(int i, int w) const { return rowTable[w == 16 ? 0 : (w == 8 ? 1 : 2)][i & 63]; }
    void MakeRows() {
        for (int wi = 0; wi < 3; ++wi) {
            const int w = 16 >> wi;
            for (int i = 0; i < 64; ++i) {
                const int x = 8 + (i % (1000 / (w + 8))) * (w + 8);
                const int y = 2 + (i % 3) * 16;
                rowTable[wi][i] = pixels.data() + y * kStride + x;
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
                         k.luma[pos](TheArea().Out(i), 16, TheArea().Rows(i, size) + 2 * Area::kStride, Area::kStride, size,
                                     size);
                     });
    for (int size : {8, 4})
        for (int frac : {0, 1})
            Register(
                "chroma" + std::to_string(size) + "x" + std::to_string(size) + (frac ? "_frac" : "_whole"),
                [size, frac](const InterPredKernels& k, int i) {
                    k.chroma(TheArea().Out(i), 16, TheArea().Rows(i, 2 * size), Area::kStride, size, size, frac * 3,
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

// ---- Motion decoding ---------------------------------------------------------------------------------

// One macroblock between inter neighbours (A, B, C, D each one 16x16 partition), with a
// co-located picture whose macroblock is an 8x8 split, decoded again and again from the
// same parsed record.
struct MotionCase {
    MacroBlockHeader header{};
    alignas(16) MbPredInfo info{};
    alignas(16) MbPredInfo parsed{};
    MacroBlockContext own{}, a{}, b{}, c{}, d{};
    BiPartSrcDescriptor ownParts[16]{}, aParts[16]{}, bParts[16]{}, cParts[16]{}, dParts[16]{},
        colParts[16]{};
    BiPartSrcDescriptor* colPtrs[64] = {};
    Frame refs[3]{};
    BufMgtRefLists lists{};
    MacroBlock mb{};

    MotionCase(int mbClass, int type, bool spatial, bool inference) {
        MacroBlockSetInAndOut(&header, &info, &own, nullptr, &mb);
        own.parts = ownParts;
        auto inter = [](MacroBlockContext& ctx, BiPartSrcDescriptor* parts, int ref, int x, int y) {
            parts[0] = {};
            parts[0].layout = kLayout16x16;
            parts[0].refIdxL0 = static_cast<uint8_t>(ref);
            parts[0].refIdxL1 = static_cast<uint8_t>(ref ? 0 : 1);
            parts[0].mvL0[0] = static_cast<int16_t>(x), parts[0].mvL0[1] = static_cast<int16_t>(y);
            parts[0].mvL1[0] = static_cast<int16_t>(-y), parts[0].mvL1[1] = static_cast<int16_t>(x);
            parts[0].predMode = kPredBi;
            ctx.parts = parts;
        };
        inter(a, aParts, 0, 5, -3);
        inter(b, bParts, 1, 7, 2);
        inter(c, cParts, 0, -4, 9);
        inter(d, dParts, 2, 1, 1);
        mb.ctxA = &a, mb.ctxB = &b, mb.ctxC = &c, mb.ctxD = &d;
        mb.picWidthInMbs = 8;
        mb.currMbAddr = 9;
        mb.mbX = 1, mb.mbY = 1;
        mb.currPoc = 4;
        for (int i = 0; i < 3; ++i) {
            refs[i].PicOrderCnt = refs[i].TopFieldOrderCnt = refs[i].BottomFieldOrderCnt =
                i == 2 ? 8 : -2 * i;
            lists.refPicList0[i] = &refs[i < 2 ? i : 0];
        }
        lists.refPicList1[0] = &refs[2];
        mb.refLists = &lists;
        mb.refPicList1 = lists.refPicList1;
        mb.numRefL0 = 2, mb.numRefL1 = 1;
        for (int i = 0; i < 66; ++i)
            mb.refToCanonical[i] = static_cast<uint8_t>(i < 2 ? i + 1 : (i == 33 ? 3 : 0));
        for (int i = 0; i < 41; ++i)
            mb.canonicalToRefL0[i] = static_cast<uint8_t>(i == 1 || i == 2 ? i - 1 : kRefIdxNone);
        for (int q = 0; q < 4; ++q) {
            colParts[q] = {};
            colParts[q].layout = 0x00;
            colParts[q].refIdxL0 = 0;
            colParts[q].refIdxL1 = kRefIdxNone;
            colParts[q].canonL0 = 1;
            colParts[q].mvL0[0] = static_cast<int16_t>(4 * q), colParts[q].mvL0[1] = static_cast<int16_t>(-q);
            colParts[q].predMode = kPredL0;
        }
        for (auto& p : colPtrs)
            p = colParts;
        refs[2].motionVectorCache.mbParts = colPtrs;
        refs[2].motionVectorCache.numMbs = 64;
        mb.colocatedFrameInfo = &refs[2];
        info.directSpatial = spatial ? 1 : 0;
        info.direct8x8Inference = inference ? 1 : 0;
        info.numRefIdxL0ActiveMinus1 = 1;
        header.mbClass = static_cast<uint8_t>(mbClass);
        header.mbTypeInClass = static_cast<uint8_t>(type);
        if (mbClass == kMbClassPSkip) {
            DecodeSkippedMacroBlockLayer_Frame_CAVLC_PredSlice(&header, &info);
        } else if (mbClass == kMbClassBSkip) {
            SetDirect16x16B_MbParts(&info);
        } else {
            SetMbPredInfo(mbClass, type, 0, &info, 0);
            if (type == (mbClass == kMbClassP ? 3 : 22)) {
                int sub[4] = {mbClass == kMbClassP ? 3 : 0, mbClass == kMbClassP ? 1 : 3,
                              mbClass == kMbClassP ? 2 : 1, mbClass == kMbClassP ? 0 : 12};
                SetSubMbPredInfo(inference, mbClass, sub, header.subPredMode, header.numSubParts,
                                 &info.interParts, 0, 3);
            }
        }
        for (int p = 0; p < info.interParts.numParts; ++p) {
            BiPartSrcDescriptor& e = info.interParts.parts[p];
            if (e.predMode == kPredDirect) continue;
            e.refIdxL0 = static_cast<uint8_t>(p & 1);
            e.refIdxL1 = 0;
            e.mvL0[0] = static_cast<int16_t>(p - 3), e.mvL0[1] = static_cast<int16_t>(2 - p);
        }
        parsed = info;
    }
};

void MotionDecode(benchmark::State& state, int mbClass, int type, bool spatial, bool inference) {
    auto c = std::make_unique<MotionCase>(mbClass, type, spatial, inference);
    for (auto _ : state) {
        std::memcpy(&c->info.interParts, &c->parsed.interParts, sizeof c->info.interParts);
        benchmark::DoNotOptimize(DecodeMotionVectorDecoderOnly(&c->mb));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

const bool kMotionRegistered = [] {
    struct Entry {
        const char* name;
        int mbClass, type;
        bool spatial, inference;
    };
    static const Entry kEntries[] = {
        {"P_Skip", kMbClassPSkip, 0, true, true},
        {"P_L0_16x16", kMbClassP, 0, true, true},
        {"P_L0_L0_16x8", kMbClassP, 1, true, true},
        {"P_8x8_mixed_sub_partitions", kMbClassP, 3, true, true},
        {"B_Bi_16x16", kMbClassB, 3, true, true},
        {"B_8x8_with_direct", kMbClassB, 22, true, true},
        {"B_Skip_spatial_8x8_inference", kMbClassBSkip, 0, true, true},
        {"B_Skip_spatial_16_parts", kMbClassBSkip, 0, true, false},
        {"B_Skip_temporal_8x8_inference", kMbClassBSkip, 0, false, true},
        {"B_Skip_temporal_16_parts", kMbClassBSkip, 0, false, false},
    };
    for (const Entry& e : kEntries)
        benchmark::RegisterBenchmark(
            (std::string("DecodeMotionVectorDecoderOnly/") + e.name).c_str(),
            [e](benchmark::State& s) { MotionDecode(s, e.mbClass, e.type, e.spatial, e.inference); })
            ->MinTime(0.05);
    return true;
}();

}  // namespace
