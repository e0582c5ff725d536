// The encoder's macroblock groundwork: the motion SADs of each variant the processor has
// (16x16, the sixteen 4x4 SADs of one candidate read in place, four candidates, the 8x8
// quadrants), the rate-distortion SSDs, the forward 4x4 transform with quantisation of a
// macroblock's luma per variant, the whole round trip of its luma (4x4 and 8x8), and per macroblock MbCompInterEncodeAndReconstruct,
// MbCompIntraCached, CalMbRdCost_FakeEncodeInterLuma and MoEstCalPredCostSkipped on random
// 1280x720 pictures.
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
#include "codecs/h264/dsp/forward_transform.h"
#include "codecs/h264/dsp/sad_kernels.h"
#include "codecs/h264/dsp/ssd_kernels.h"
#include "codecs/h264/encoder/mb/mb_encode.h"
#include "codecs/h264/encoder/mb/rd_cost.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/recon/lossify.h"
#include "host/core/status.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;

constexpr int kWidth = 1280, kHeight = 720;

using h264_test::FramePtr;

FramePtr RandomFrame(uint32_t seed) {
    FramePtr f(new Frame());
    if (ConstructFramePixels(kWidth, kHeight, &f->pixels, 1) != kErrNone) return nullptr;
    std::mt19937 rng(seed);
    FramePixels& p = f->pixels;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            p.lumaOrigin[y * p.lumaStride + x] = static_cast<uint8_t>((x + y) / 4 + rng() % 24);
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth; ++x)
            p.chromaOrigin[y * p.chromaStride + x] = static_cast<uint8_t>(128 + rng() % 16);
    return f;
}

// Blocks across a picture-sized area so that the timing is not of one cached block.
struct Pictures {
    FramePtr current = RandomFrame(1), reference = RandomFrame(2);
    std::vector<uint8_t> copies = std::vector<uint8_t>(256 * 64);
    std::vector<int16_t> residuals = std::vector<int16_t>(256 * 64);
    Pictures() {
        std::mt19937 rng(3);
        for (uint8_t& v : copies)
            v = static_cast<uint8_t>(rng());
        for (int16_t& r : residuals)
            r = static_cast<int16_t>(static_cast<int>(rng() % 81) - 40);
    }
    const uint8_t* Candidate(int i) const {
        const FramePixels& p = reference->pixels;
        return p.lumaOrigin + (16 + (i * 7) % 600) * p.lumaStride + 16 + (i * 37) % 1200;
    }
    ptrdiff_t Stride() const { return reference->pixels.lumaStride; }
    const uint8_t* Copy(int i) const { return copies.data() + 256 * (i & 63); }
    const int16_t* Residual(int i) const { return residuals.data() + 256 * (i & 63); }
};

Pictures& ThePictures() {
    static Pictures p;
    return p;
}

template <typename Table>
void RegisterVariants(const KernelFamily<Table>& family, const std::string& name,
                      const std::function<void(const Table&, int)>& call) {
    const uint32_t features = CPUFeaturesDetected();
    for (const KernelVariant<Table>& v : family.variants()) {
        if ((v.needs & features) != v.needs) continue;
        const Table* table = &v.table;
        benchmark::RegisterBenchmark((std::string("Kernel/") + name + "/" + v.name).c_str(),
                                     [table, call](benchmark::State& state) {
                                         int i = 0;
                                         for (auto _ : state) {
                                             call(*table, i);
                                             i = (i + 1) & 1023;
                                             benchmark::ClobberMemory();
                                         }
                                         state.SetItemsProcessed(state.iterations());
                                     })
            ->MinTime(0.05);
    }
}

// A P macroblock record over the two pictures at macroblock (x, y), one 16x16 partition.
struct MbRig {
    MacroBlockHeader header{};
    MbPredInfo pi{};
    ResidualCoeff residual{};
    MacroBlockContext ctx{}, left{}, up{};
    BiPartSrcDescriptor parts[16]{};
    std::unique_ptr<BufMgtRefLists> lists = std::make_unique<BufMgtRefLists>();
    std::unique_ptr<MacroBlock> mb = std::make_unique<MacroBlock>();
    std::unique_ptr<LumaPossibility> luma = std::make_unique<LumaPossibility>();
    alignas(16) int16_t chromaResidual[128];

    MbRig() {
        MacroBlockSetInAndOut(&header, &pi, &ctx, &residual, mb.get());
        ctx.parts = parts;
        Pictures& p = ThePictures();
        lists->refPicList0[0] = p.reference.get();
        lists->numRefL0 = 1;
        mb->refLists = lists.get();
        mb->refPicList1 = lists->refPicList1;
        mb->numRefL0 = 1;
        mb->currFrame = p.current.get();
        mb->picWidthInMbs = kWidth / 16;
        mb->sliceType = 0;
        mb->skipCandidate = luma.get();
        mb->skipChromaResidual = chromaResidual;
        mb->chosenLuma = luma.get();
        pi.chromaFormatIdc = 1;
        header.qp = 28;
        std::memset(left.intraPredModes, 2, sizeof left.intraPredModes);
        std::memset(up.intraPredModes, 2, sizeof up.intraPredModes);
    }
    void At(int i) {
        mb->mbX = 1 + static_cast<uint32_t>(i % 70);
        mb->mbY = 1 + static_cast<uint32_t>((i / 70) % 40);
    }
    void Inter(int i) {
        header.mbClass = kMbClassP;
        header.mbTypeInClass = 0;
        pi.interParts.numParts = 1;
        BiPartSrcDescriptor d{};
        d.layout = kLayout16x16;
        d.predMode = kPredL0;
        d.refIdxL0 = 0;
        d.refIdxL1 = kRefIdxNone;
        d.mvL0[0] = static_cast<int16_t>((i * 13) % 61 - 30);
        d.mvL0[1] = static_cast<int16_t>((i * 7) % 41 - 20);
        pi.interParts.parts[0] = d;
        parts[0] = d;
    }
};

void InterEncode(benchmark::State& state, uint8_t t8) {
    MbRig rig;
    alignas(16) uint8_t luma[256], chroma[128];
    int i = 0;
    for (auto _ : state) {
        rig.At(i);
        rig.Inter(i);
        rig.header.transformSize8x8 = t8;
        MbCompInterEncodeAndReconstruct(rig.mb.get(), luma, chroma);
        benchmark::DoNotOptimize(luma);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void IntraCached(benchmark::State& state) {
    MbRig rig;
    rig.mb->ctxA = &rig.left;
    rig.mb->ctxB = &rig.up;
    rig.mb->sliceType = 7;
    const Pictures& p = ThePictures();
    for (int k = 0; k < 256; ++k) {
        rig.luma->prediction[k] = p.Copy(0)[k];
        rig.luma->reconResidual[k] = p.Residual(0)[k];
    }
    int i = 0;
    for (auto _ : state) {
        rig.At(i);
        rig.header.mbClass = kMbClassI;
        rig.header.mbTypeInClass = static_cast<uint8_t>(i & 1);  // I_NxN and I_16x16 in turn
        rig.header.transformSize8x8 = 0;
        rig.pi.intra16x16PredMode = 2;
        rig.pi.intraChromaPredMode = 0;
        for (int b = 0; b < 16; ++b)
            rig.ctx.intraPredModes[b] = static_cast<uint8_t>((b + i) % 9);
        MbCompIntraCached(rig.mb.get());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void FakeEncodeLuma(benchmark::State& state) {
    MbRig rig;
    rig.header.mbClass = kMbClassP;
    int i = 0;
    for (auto _ : state) {
        std::memcpy(rig.luma->residual, ThePictures().Residual(i), 512);
        const RdCost c = CalMbRdCost_FakeEncodeInterLuma(12.0, &rig.header, rig.luma.get(), 5, 0, 0, 0);
        benchmark::DoNotOptimize(c);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void SkipCost(benchmark::State& state) {
    MbRig rig;
    moest::MoEstOptions opts{};
    moest::MoEstMbMotionInfo rec;
    int i = 0;
    for (auto _ : state) {
        rig.At(i);
        benchmark::DoNotOptimize(moest::MoEstCalPredCostSkipped(&opts, nullptr, rig.mb.get(), &rec));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void ForwardLuma(benchmark::State& state, bool eight) {
    alignas(128) int16_t recon[256];
    alignas(16) int16_t levels[256];
    int i = 0;
    for (auto _ : state) {
        const int16_t* r = ThePictures().Residual(i);
        if (eight) {
            LossifyResidualForAMacroblock_LumaInter_8x8Transform(r, ExpandQP(28), recon, levels, 0, 0, nullptr);
        } else {
            LossifyResidualForAMacroblock_LumaInter(r, ExpandQP(28), recon, levels, 0, 0, nullptr);
        }
        benchmark::DoNotOptimize(levels);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

const bool kRegistered = [] {
    RegisterVariants<SadKernels>(SadKernelFamily(), "sad16x16", [](const SadKernels& k, int i) {
        benchmark::DoNotOptimize(k.blockDiff2(ThePictures().Copy(i), ThePictures().Copy(i + 1)));
    });
    RegisterVariants<SadKernels>(SadKernelFamily(), "sixteen4x4_in_place", [](const SadKernels& k, int i) {
        uint16_t out[16];
        k.sixteen4x4SadsInPlace(ThePictures().Copy(i), ThePictures().Candidate(i), ThePictures().Stride(), out);
        benchmark::DoNotOptimize(out);
    });
    RegisterVariants<SadKernels>(SadKernelFamily(), "raw4x4_through_stride", [](const SadKernels& k, int i) {
        uint16_t out[16];
        k.rawSadForEach4x4(ThePictures().Candidate(i), static_cast<uint32_t>(ThePictures().Stride()),
                           ThePictures().Copy(i), out);
        benchmark::DoNotOptimize(out);
    });
    RegisterVariants<SadKernels>(SadKernelFamily(), "four_candidates", [](const SadKernels& k, int i) {
        const uint8_t* c = ThePictures().Candidate(i);
        const uint8_t* cands[4] = {c, c + 1, c + 2, c + 3};
        uint32_t out[4];
        k.sad16x16FourCandidates(ThePictures().Copy(i), cands, ThePictures().Stride(), out);
        benchmark::DoNotOptimize(out);
    });
    RegisterVariants<SadKernels>(SadKernelFamily(), "quadrants8x8", [](const SadKernels& k, int i) {
        uint16_t out[4];
        k.raw8x8Sads(ThePictures().Copy(i), ThePictures().Copy(i + 3), out);
        benchmark::DoNotOptimize(out);
    });
    RegisterVariants<SsdKernels>(SsdKernelFamily(), "residual_ssd_mb", [](const SsdKernels& k, int i) {
        benchmark::DoNotOptimize(k.residualSsd(ThePictures().Residual(i), ThePictures().Residual(i + 1), 256));
    });
    RegisterVariants<SsdKernels>(SsdKernelFamily(), "pixel_ssd_mb", [](const SsdKernels& k, int i) {
        benchmark::DoNotOptimize(k.pixelSsd(ThePictures().Copy(i), ThePictures().Copy(i + 1), 256));
    });
    RegisterVariants<ForwardKernels>(ForwardKernelFamily(), "fwd_quant_4x4_mb", [](const ForwardKernels& k, int i) {
        static const uint32_t mf[16] = {13107, 8066, 13107, 8066, 8066, 5243, 8066, 5243,
                                        13107, 8066, 13107, 8066, 8066, 5243, 8066, 5243};
        alignas(16) int16_t out[256];
        k.fwdQuant4x4Mb(ThePictures().Residual(i), mf, (1u << 19) / 6, 19, out);
        benchmark::DoNotOptimize(out);
    });
    RegisterVariants<ForwardKernels>(ForwardKernelFamily(), "fwd_quant_8x8_x4", [](const ForwardKernels& k, int i) {
        uint32_t mf[64];
        for (int p = 0; p < 64; ++p)
            mf[p] = 11916u - 70u * static_cast<uint32_t>(p);
        alignas(16) int16_t out[64];
        const int16_t* r = ThePictures().Residual(i);
        for (int q = 0; q < 4; ++q) {
            k.fwdQuant8x8(r + 128 * (q >> 1) + 8 * (q & 1), 16, mf, (1u << 20) / 6, 20, out);
            benchmark::DoNotOptimize(out);
        }
    });
    RegisterVariants<ForwardKernels>(ForwardKernelFamily(), "hadamard_quant_dc", [](const ForwardKernels& k, int i) {
        int32_t dc[16];
        const int16_t* r = ThePictures().Residual(i);
        for (int p = 0; p < 16; ++p)
            dc[p] = 16 * r[16 * p];
        alignas(16) int16_t out[16];
        k.hadamardQuantDc(dc, 13107, (1u << 20) / 3, 20, out);
        benchmark::DoNotOptimize(out);
    });
    benchmark::RegisterBenchmark("Forward/luma4x4_quant_recon", [](benchmark::State& s) { ForwardLuma(s, false); })
        ->MinTime(0.05);
    benchmark::RegisterBenchmark("Forward/luma8x8_quant_recon", [](benchmark::State& s) { ForwardLuma(s, true); })
        ->MinTime(0.05);
    benchmark::RegisterBenchmark("Mb/MbCompInterEncodeAndReconstruct_4x4", [](benchmark::State& s) { InterEncode(s, 0); })
        ->MinTime(0.05);
    benchmark::RegisterBenchmark("Mb/MbCompInterEncodeAndReconstruct_8x8", [](benchmark::State& s) { InterEncode(s, 1); })
        ->MinTime(0.05);
    benchmark::RegisterBenchmark("Mb/MbCompIntraCached", IntraCached)->MinTime(0.05);
    benchmark::RegisterBenchmark("Mb/CalMbRdCost_FakeEncodeInterLuma", FakeEncodeLuma)->MinTime(0.05);
    benchmark::RegisterBenchmark("Mb/MoEstCalPredCostSkipped", SkipCost)->MinTime(0.05);
    return true;
}();

}  // namespace
