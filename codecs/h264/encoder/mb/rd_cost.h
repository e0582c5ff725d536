// The encoder's rate-distortion cost: the record every coding alternative is compared by,
// its two forms (a double lambda, or a 16.16 lambda for the intra block decisions), the
// strict comparison, and the trial codings that quantise and reconstruct a residual exactly
// as the real encode would and count its bits with the context-free CAVLC measure, without
// writing a bitstream.
#pragma once

#include <cstdint>

#include "codecs/h264/recon/lossify.h"

namespace h264 {

struct MacroBlockHeader;

struct RdCost {
    uint32_t bits;
    uint32_t distortion;  // sum of squared differences
    uint32_t cost;        // distortion + the lambda-weighted bits; the only field compared
    double lambda;        // 0.0 for the fixed-point form
};

inline constexpr RdCost kMaxRdCost{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0.0};

// Integer lambdas by QP: max(1, round(2^((QP - 12) / 6))).
extern const uint32_t lambdaQpTable[52];

// Sums of bits, distortion and cost (32-bit wrap) with a's lambda.
RdCost AddRdCost(RdCost a, RdCost b);
// a.cost < b.cost, unsigned; ties answer false.
inline bool isSmallerRdCost(RdCost a, RdCost b) {
    return a.cost < b.cost;
}

// trunc(bits x lambda) as an unsigned 32-bit value.
uint32_t RdLambdaTerm(uint32_t bits, double lambda);
// The double-lambda form: cost = distortion + trunc(bits x lambda); lambda kept.
RdCost MakeRdCost(uint32_t bits, uint32_t distortion, double lambda);
// trunc(Clipaccuracy(lambda x 65536) + 0.5).
uint32_t RdLambdaQ16(double lambda);
// The fixed-point form: cost = distortion + ((bits x lambdaQ16) >> 16) in 32 bits; lambda 0.0.
RdCost MakeRdCostFixedPoint(uint32_t bits, uint32_t distortion, uint32_t lambdaQ16);

// One trial coding of a macroblock's luma.
struct LumaPossibility {
    // Per 4x4 block (standard order) its coded-block-pattern bit, 1 << (block / 4), when it
    // has a level; an 8x8 trial uses the first four entries, an intra 16x16 trial keeps the
    // whole pattern in entry 0.
    uint8_t codedFlags[16];
    alignas(16) uint8_t prediction[256];
    alignas(16) int16_t residual[256];       // source - prediction
    alignas(16) int16_t reconResidual[256];  // after the quantiser's round trip
    int16_t dcCoeffs[16];                    // intra 16x16: the DC levels
    alignas(16) int16_t blockCoeffs[16][16];  // levels in scan order; intra 16x16 from element 1
};

// Sum of squared differences of the residual and its reconstruction (16-bit differences).
uint32_t ResidualSsd(const int16_t* residual, const int16_t* reconstruction, int count);
// Sum of squares of the values.
uint32_t ResidualEnergy(const int16_t* residual, int count);

// Pixel SSDs of two macroblocks (luma 16x16, chroma 8 rows of 16, contiguous; each plane's
// sum saturating), cost with the product converted as unsigned.
void CalDistortionAndRdCost(double lambda, uint32_t bits, const uint8_t* luma1, const uint8_t* chroma1,
                            const uint8_t* luma2, const uint8_t* chroma2, RdCost* out);
// The bits of the DC block and of the sixteen AC blocks (from their second level) and the
// residual-domain distortion of an intra 16x16 trial that holds its levels.
RdCost EstResiBitsAndCalRdCost_Intra16x16(double lambda, LumaPossibility* p);
// Skip categories code nothing (bits = headerBits, distortion the residual energy); else
// the 4x4 round trip at the header's QP, with headerBits added. The two u8 arguments are
// not read.
RdCost CalMbRdCost_FakeEncodeInterLuma(double lambda, const MacroBlockHeader* header, LumaPossibility* p,
                                       uint32_t headerBits, uint8_t, uint32_t fieldScan, uint8_t);
// Skip: no bits, cost = distortion. Else the chroma round trip at the header's chroma QPs.
RdCost CalMbRdCost_FakeEncodeInterChroma(double lambda, const MacroBlockHeader* header, ChromaPossibility* p,
                                         uint8_t sliceType, uint32_t fieldScan, uint32_t weighting);
RdCost CalMbRdCost_FakeEncodeInterMb(double lambda, const MacroBlockHeader* header, LumaPossibility* luma,
                                     ChromaPossibility* chroma, uint32_t headerBits, uint8_t sliceType,
                                     uint32_t fieldScan, uint8_t weighting);

}  // namespace h264
