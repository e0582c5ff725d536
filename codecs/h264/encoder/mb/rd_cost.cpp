/*
 * Prices coding alternatives by folding a bit count and a squared error into one comparable
 * number. The inter trials quantise and reconstruct the residual into the caller's possibility,
 * measure the bits of the resulting levels, then compare residual and reconstruction; that order
 * matters, since both measurements read what the round trip left behind. The macroblock trial adds
 * its luma and chroma parts. Nothing is kept between calls except what sits in those possibility
 * buffers.
 */
#include "codecs/h264/encoder/mb/rd_cost.h"

#include <cstring>

#include "codecs/h264/bitstream/mb_layer_write.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/dsp/ssd_kernels.h"

namespace h264 {

// Doubles every six QPs: entry 30 is 2^3 = 8 and entry 36 is 16. Below QP 12 the power drops under
// 1 and the floor of 1 takes over.
const uint32_t lambdaQpTable[52] = {1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,
                                    2,  2,  3,  3,  3,  4,  4,  4,  5,  6,  6,  7,  8,  9,  10, 11, 13, 14,
                                    16, 18, 20, 23, 25, 29, 32, 36, 40, 45, 51, 57, 64, 72, 81, 91};

// Costs are added, not recomputed, so each part keeps its own truncation: two parts of 1 bit at
// lambda 0.5 add 0 each, while 2 bits priced together would add 1. Adding to kMaxRdCost wraps to a
// small cost that would win comparisons.
RdCost AddRdCost(RdCost a, RdCost b) {
    return RdCost{a.bits + b.bits, a.distortion + b.distortion, a.cost + b.cost, a.lambda};
}

uint32_t RdLambdaTerm(uint32_t bits, double lambda) {
    // Truncated toward zero and kept as unsigned: a product of 2^31 or more is still added
    // exactly (below 2^32), where a signed conversion would not be defined.
    const double p = static_cast<double>(bits) * lambda;
    // Written as a negated test so that NaN also yields 0, along with zero and negative products.
    if (!(p > 0.0)) return 0;
    // The limit is 2^64, from which the conversion to uint64_t would be undefined.
    if (p >= 18446744073709551616.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(static_cast<uint64_t>(p));
}

RdCost MakeRdCost(uint32_t bits, uint32_t distortion, double lambda) {
    return RdCost{bits, distortion, distortion + RdLambdaTerm(bits, lambda), lambda};
}

uint32_t RdLambdaQ16(double lambda) {
    // The added 0.5 turns the truncating cast below into rounding to nearest.
    const double v = Clipaccuracy(lambda * 65536.0) + 0.5;
    if (!(v > 0.0)) return 0;
    if (v >= 4294967296.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

RdCost MakeRdCostFixedPoint(uint32_t bits, uint32_t distortion, uint32_t lambdaQ16) {
    // The product is formed in 32 bits before the shift, so bits x lambdaQ16 has to stay below
    // 2^32. At lambda 1.0 (65536), 100 bits give 6553600 >> 16 = 100.
    return RdCost{bits, distortion, distortion + ((bits * lambdaQ16) >> 16), 0.0};
}

uint32_t ResidualSsd(const int16_t* residual, const int16_t* reconstruction, int count) {
    return SsdKernelFamily().Get().residualSsd(residual, reconstruction, count);
}

uint32_t ResidualEnergy(const int16_t* residual, int count) {
    return SsdKernelFamily().Get().residualEnergy(residual, count);
}

void CalDistortionAndRdCost(double lambda, uint32_t bits, const uint8_t* luma1, const uint8_t* chroma1,
                            const uint8_t* luma2, const uint8_t* chroma2, RdCost* out) {
    const SsdKernels& k = SsdKernelFamily().Get();
    // At most 256 x 255^2 + 128 x 255^2 = 24969600, so this addition cannot wrap.
    const uint32_t distortion = k.pixelSsd(luma1, luma2, 256) + k.pixelSsd(chroma1, chroma2, 128);
    *out = MakeRdCost(bits, distortion, lambda);
}

// Runs no transform itself: dcCoeffs, blockCoeffs and reconResidual must already be filled by the
// caller. Only residual bits are counted, no header or mode bits.
RdCost EstResiBitsAndCalRdCost_Intra16x16(double lambda, LumaPossibility* p) {
    uint32_t bits = static_cast<uint32_t>(PushMbLayer_ResidualBlockCAVLC_MeasureBits(p->dcCoeffs, 16));
    // The DC levels were counted as their own block, so each AC block starts at element 1 with 15
    // levels.
    for (int b = 0; b < 16; ++b)
        bits += static_cast<uint32_t>(PushMbLayer_ResidualBlockCAVLC_MeasureBits(p->blockCoeffs[b] + 1, 15));
    return MakeRdCost(bits, ResidualSsd(p->residual, p->reconResidual, 256), lambda);
}

namespace {

inline bool IsSkipClass(uint8_t mbClass) {
    return mbClass == kMbClassPSkip || mbClass == kMbClassBSkip;
}

// 16 is the neutral weight of H.264's flat scaling lists; both inter trials below pass this table.
constexpr uint8_t kFlatWeights[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                      16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                      16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                      16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

}  // namespace

RdCost CalMbRdCost_FakeEncodeInterLuma(double lambda, const MacroBlockHeader* header, LumaPossibility* p,
                                       uint32_t headerBits, uint8_t, uint32_t fieldScan, uint8_t) {
    // With nothing coded the whole residual remains as error. blockCoeffs and reconResidual are
    // not written on this path and must not be read as this trial's result.
    if (IsSkipClass(header->mbClass)) return MakeRdCost(headerBits, ResidualEnergy(p->residual, 256), lambda);
    alignas(128) int16_t scratch[256];
    LossifyResidualForAMacroblock_LumaInter(p->residual, ExpandQP(header->qp), scratch, &p->blockCoeffs[0][0],
                                            static_cast<int>(fieldScan), 0, kFlatWeights);
    // Has to precede the SSD below, which reads reconResidual and not scratch.
    std::memcpy(p->reconResidual, scratch, sizeof scratch);
    uint32_t bits = headerBits;
    // Inter blocks carry their DC level with the rest, hence 16 levels from element 0. Each block
    // is measured, whether or not it has a level.
    for (int b = 0; b < 16; ++b)
        bits += static_cast<uint32_t>(PushMbLayer_ResidualBlockCAVLC_MeasureBits(p->blockCoeffs[b], 16));
    return MakeRdCost(bits, ResidualSsd(p->residual, p->reconResidual, 256), lambda);
}

RdCost CalMbRdCost_FakeEncodeInterChroma(double lambda, const MacroBlockHeader* header, ChromaPossibility* p,
                                         uint8_t sliceType, uint32_t fieldScan, uint32_t weighting) {
    if (IsSkipClass(header->mbClass)) {
        const uint32_t d = ResidualEnergy(p->residual, 128);
        // Header bits are left out here because the luma part already carries them.
        return RdCost{0, d, d, lambda};
    }
    // The round trip is handed only p, and the untouched residual is still needed for the SSD at
    // the end.
    std::memcpy(p->reconstruction, p->residual, sizeof p->residual);
    p->sliceType = sliceType;
    // Cb and Cr each have their own QP offset. Both QPs and the slice type must be stored before
    // the round trip, whose argument list carries neither.
    MyScaleInvGetQPcFromQPy(&p->qpc[0], header->qp, header->chromaQpOffset);
    MyScaleInvGetQPcFromQPy(&p->qpc[1], header->qp, header->secondChromaQpOffset);
    LossifyResidualForAMacroblock_UV(p, static_cast<int>(fieldScan), static_cast<int>(weighting), kFlatWeights);
    // Each component has a 2x2 DC block of 4 levels, then four AC blocks of 15 levels from element
    // 1.
    uint32_t bits = static_cast<uint32_t>(PushMbLayer_ResidualBlockCAVLC_MeasureBits(p->dcLevels[0], 4) +
                                          PushMbLayer_ResidualBlockCAVLC_MeasureBits(p->dcLevels[1], 4));
    for (int k = 0; k < 4; ++k)
        bits += static_cast<uint32_t>(PushMbLayer_ResidualBlockCAVLC_MeasureBits(p->acLevels[0][k] + 1, 15) +
                                      PushMbLayer_ResidualBlockCAVLC_MeasureBits(p->acLevels[1][k] + 1, 15));
    return MakeRdCost(bits, ResidualSsd(p->residual, p->reconstruction, 128), lambda);
}

RdCost CalMbRdCost_FakeEncodeInterMb(double lambda, const MacroBlockHeader* header, LumaPossibility* luma,
                                     ChromaPossibility* chroma, uint32_t headerBits, uint8_t sliceType,
                                     uint32_t fieldScan, uint8_t weighting) {
    // The header bits go in through luma alone, so the sum counts them once; a skip therefore
    // totals exactly headerBits.
    const RdCost l = CalMbRdCost_FakeEncodeInterLuma(lambda, header, luma, headerBits, 0, fieldScan, 0);
    const RdCost c = CalMbRdCost_FakeEncodeInterChroma(lambda, header, chroma, sliceType, fieldScan, weighting);
    return AddRdCost(l, c);
}

}  // namespace h264
