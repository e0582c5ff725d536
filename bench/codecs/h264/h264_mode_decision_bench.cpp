// The mode decision's set-up and trial coding: ns per InitModeDecision with DestroyModeDecision
// (the default candidates and those of the 8x8 transform with the sub-8x8 strategy), and ns per
// trial write-count-revert of one Intra_16x16 macroblock with levels in each entropy mode (the
// skip element, the layer, the count and the revert of the writer and the coder).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/mb_layer_write.h"
#include "codecs/h264/decode/mb_types.h"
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

}  // namespace
