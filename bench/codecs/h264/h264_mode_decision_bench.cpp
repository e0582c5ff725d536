// The mode decision's set-up, trial coding and intra decisions: ns per InitModeDecision with
// DestroyModeDecision (the default candidates and those of the 8x8 transform with the sub-8x8
// strategy); ns per trial write-count-revert of one Intra_16x16 macroblock with levels in each
// entropy mode (the skip element, the layer, the count and the revert of the writer and the
// coder); ns per macroblock of the intra 4x4 and 8x8 drivers on a textured picture at QP 28:
// the fast ones with the budget of the macroblock's real Intra_16x16 DC cost, the RD-optimised
// ones in CAVLC and CABAC.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/mb_layer_write.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/recon/intra_fwd.h"
#include "codecs/h264/recon/lossify.h"
#include "codecs/h264/encoder/mb/intra_decision.h"
#include "codecs/h264/encoder/mb/mode_decision.h"
#include "codecs/h264/encoder/mb/trial_coding.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;

void BM_InitModeDecision(benchmark::State& state) {
    JVTLibCompParams p;
    std::memset(&p, 0, sizeof p);
    JVTLibCompParametersDefault(&p);
    if (state.range(0)) {
        p.transform8x8 = 1;
        p.sub8x8Strategy = 4;
    }
    ModeDecision md;
    for (auto _ : state) {
        if (InitModeDecision(&md, 120, 68, &p) != 0) {
            state.SkipWithError("InitModeDecision failed");
            return;
        }
        benchmark::DoNotOptimize(md.records);
        DestroyModeDecision(&md);
    }
    state.SetLabel(state.range(0) ? "8x8 transform, sub-8x8 strategy 4" : "defaults");
}
BENCHMARK(BM_InitModeDecision)->Arg(0)->Arg(1);

void BM_TrialCoding(benchmark::State& state) {
    const bool cabac = state.range(0) != 0;
    std::vector<uint8_t> buffer(1 << 16, 0);
    h264_test::FramePtr frame = h264_test::RandomFrame(32, 32, 1, 7);
    MacroBlockContext ctxs[4];
    BiPartSrcDescriptor parts[4][16];
    for (int a = 0; a < 4; ++a) {
        MbCtxReset(1, &ctxs[a]);
        std::memset(ctxs[a].intraPredModes, 0x22, sizeof ctxs[a].intraPredModes);
        std::memset(&ctxs[a].coeffNumbers, 0, sizeof ctxs[a].coeffNumbers);
        InvalidateCABACSEInfo(&ctxs[a].cabac);
        ctxs[a].parts = ctxs[a].cabac.parts = parts[a];
    }
    MacroBlockHeader header{};
    MbPredInfo pi{};
    ResidualCoeff residual{};
    MacroBlock mb{};
    MacroBlockSetInAndOut(&header, &pi, &ctxs[3], &residual, &mb);
    mb.mbX = mb.mbY = 1;
    mb.currMbAddr = 3;
    mb.picWidthInMbs = 2;
    mb.sliceType = 0;
    mb.isCabac = cabac ? 1 : 0;
    BitStream bs;
    InitBitStreamComp(buffer.data(), &bs);
    CABACCompInfo enc{};
    if (cabac) {
        InitCABACCompEngine(&enc, &bs);
        InitCABACCompContext(&enc, 0, 0, 26);
    }
    mb.cabacEncoder = cabac ? &enc : nullptr;
    mb.ctxA = &ctxs[2];
    mb.ctxB = &ctxs[1];
    mb.ctxPrev = &ctxs[2];
    mb.currFrame = frame.get();
    // Intra_16x16, DC prediction, every pattern coded, levels of a moderate QP.
    header.mbClass = kMbClassI;
    header.mbTypeInClass = 1 + 2 + 8 + 12;
    header.lumaCoded = 15;
    header.chromaCoded = 2;
    SetPredInfo(0, 1, &header, &pi);
    std::mt19937 rng(3);
    for (int k = 0; k < 90; ++k) residual.levels[rng() % kResidualLevelCount] = static_cast<int16_t>(rng() % 9) - 4;
    ModeDecision* md = new ModeDecision();
    std::memset(static_cast<void*>(md), 0, sizeof *md);
    md->savedBitstream = &md->savedPosition;
    SaveOrigPixAndBitstreamState(&bs, &mb, md);
    unsigned bits = 0;
    for (auto _ : state) {
        CalculateBitsUsedAndRevertBitstreamState_ResidualAndMotion(&mb, md, 0, 3, &bits);
        benchmark::DoNotOptimize(bits);
    }
    state.counters["bits"] = bits;
    state.SetLabel(cabac ? "CABAC" : "CAVLC");
    delete md;
}
BENCHMARK(BM_TrialCoding)->Arg(0)->Arg(1);

// Which driver: 0 fast 4x4, 1 fast 8x8, 2 RD 4x4, 3 RD 8x8; and the entropy mode.
void BM_IntraDecision(benchmark::State& state) {
    const int driver = static_cast<int>(state.range(0));
    const bool cabac = state.range(1) != 0;
    h264_test::FramePtr frame(new Frame());
    if (ConstructFramePixels(64, 64, &frame->pixels, 1) != kErrNone) {
        state.SkipWithError("no frame");
        return;
    }
    const std::vector<uint8_t> texture = h264_test::BoxBlurredNoise(64, 64, 11);
    FramePixels& px = frame->pixels;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) px.lumaOrigin[y * px.lumaStride + x] = texture[static_cast<size_t>(y) * 64 + x];
    MacroBlockContext ctxs[16];
    BiPartSrcDescriptor parts[16][16];
    for (int a = 0; a < 16; ++a) {
        MbCtxReset(1, &ctxs[a]);
        std::memset(ctxs[a].intraPredModes, 2, sizeof ctxs[a].intraPredModes);
        InvalidateCABACSEInfo(&ctxs[a].cabac);
        ctxs[a].parts = ctxs[a].cabac.parts = parts[a];
    }
    MacroBlockHeader header{};
    MbPredInfo pi{};
    ResidualCoeff residual{};
    MacroBlock mb{};
    MacroBlockSetInAndOut(&header, &pi, &ctxs[5], &residual, &mb);
    mb.mbX = mb.mbY = 1;
    mb.sliceType = 2;
    mb.currFrame = frame.get();
    mb.ctxA = &ctxs[4];
    mb.ctxB = &ctxs[1];
    mb.ctxC = &ctxs[2];
    mb.ctxD = &ctxs[0];
    header.qp = 28;
    std::vector<uint8_t> buffer(1 << 12);
    BitStream bs;
    InitBitStreamComp(buffer.data(), &bs);
    CABACCompInfo enc{};
    if (cabac) {
        InitCABACCompEngine(&enc, &bs);
        InitCABACCompContext(&enc, 2, 0, 28);
    }
    mb.isCabac = cabac ? 1 : 0;
    mb.cabacEncoder = cabac ? &enc : nullptr;
    std::unique_ptr<ModeDecision> md(new ModeDecision());
    std::memset(static_cast<void*>(md.get()), 0, sizeof *md);
    std::unique_ptr<MbMode> rec(new MbMode());
    rec->header = header;
    rec->ctx = ctxs[5];
    rec->lambda = 0.85 * 16;  // 0.85 x 2^((28 - 12) / 3), rounded down
    // The budget: the macroblock's Intra_16x16 DC coding, priced as the fast decision does.
    auto i16 = std::make_unique<LumaPossibility>();
    uint8_t* luma = px.lumaOrigin + 16 * px.lumaStride + 16;
    MyIntraPredFwd(luma, px.lumaStride, luma, px.lumaStride, i16->prediction, i16->residual, true, true, 2);
    LossifyResidualForAMacroblock_LumaIntra16x16(i16->residual, ExpandQP(28), i16->reconResidual, i16->dcCoeffs,
                                                 &i16->blockCoeffs[0][0], 0, nullptr, 0);
    const RdCost real16x16 = EstResiBitsAndCalRdCost_Intra16x16(rec->lambda, i16.get());
    int stopped = 0;
    for (auto _ : state) {
        RdCost budget = real16x16;
        switch (driver) {
            case 0: stopped += Intra4x4ModeDecision_Fast(&budget, &mb, md.get(), 0, rec.get()); break;
            case 1: stopped += Intra8x8ModeDecision_Fast(&budget, &mb, md.get(), 0, rec.get()); break;
            case 2: Intra4x4ModeDecision_RdOpt(&mb, md.get(), 0, rec.get()); break;
            default: Intra8x8ModeDecision_RdOpt(&mb, md.get(), 0, rec.get()); break;
        }
        benchmark::DoNotOptimize(rec->rdCost);
        MacroBlockSetInAndOut(&header, &pi, &ctxs[5], &residual, &mb);
    }
    static const char* const kNames[4] = {"fast 4x4", "fast 8x8", "RD 4x4", "RD 8x8"};
    state.SetLabel(std::string(kNames[driver]) + (cabac ? " CABAC" : " CAVLC"));
    state.counters["stopped_early"] = static_cast<double>(stopped) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IntraDecision)->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({2, 1})->Args({3, 0})->Args({3, 1});

}  // namespace
