// H.264 deblocking edge filters: the luma and chroma filters of one block edge, for
// boundary strengths below 4 (clipped by tC0) and for strength 4 (the strong filter), on
// vertical edges (samples across the edge lie side by side in a line) and horizontal
// edges (across the edge lie lines apart). The plain C++ versions define the result; the
// vector versions of the same family give the same bytes.
//
// A luma edge is 16 samples long; pix points at q0 of its first sample, p0 lies one step
// across before it. A chroma edge lies on the interleaved Cb/Cr plane and is 8 samples
// of each component long: bytes of even offset are Cb, odd offset Cr; on a vertical edge
// one step across is 2 bytes (pix at the Cb byte of q0 in the first line), on a horizontal
// edge the 16 bytes of a line are the 8 Cb/Cr pairs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"

namespace h264 {

// The standard's tables by indexA (alpha, tC0) and indexB (beta), 0 .. 51.
extern const uint8_t kDeblockAlpha[52];
extern const uint8_t kDeblockBeta[52];
extern const uint8_t kDeblockTc0[52][3];  // by boundary strength 1, 2, 3

// Luma, strength below 4: tc0[i] for samples 4i .. 4i + 3 (negative: not filtered, the
// strength is 0 there). stride steps from a line (or column) of the edge to the next.
using LumaEdgeKernel = void (*)(uint8_t* pix, ptrdiff_t stride, int alpha, int beta, const int8_t* tc0);
// Luma, strength 4.
using LumaStrongKernel = void (*)(uint8_t* pix, ptrdiff_t stride, int alpha, int beta);

// What one chroma edge needs per component (0 Cb, 1 Cr): tc0[c][i] for samples 2i, 2i + 1
// (negative: not filtered).
struct ChromaEdgeParams {
    uint8_t alpha[2];
    uint8_t beta[2];
    int8_t tc0[2][4];
};
using ChromaEdgeKernel = void (*)(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeParams* e);
// Strength 4 (tc0 unused; every sample filtered where the sample test passes).
using ChromaStrongKernel = void (*)(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeParams* e);

// Every edge of one direction of a macroblock, filtered in order from the macroblock edge
// inwards: the luma edges 4 samples apart (x or y = 0, 4, 8, 12 from pix), the chroma edges
// 4 chroma samples apart (bytes 0 and 8 of the interleaved plane, or lines 0 and 4). Each
// edge is off, below strength 4 on all its samples (tc0 negative where a sample's strength
// is 0) or of strength 4 on all of them. Samples before the first edge that is on are
// neither read nor written (the first luma edge off: nothing before pix).
enum : uint8_t { kDeblockEdgeOff = 0, kDeblockEdgeNormal = 1, kDeblockEdgeStrong = 2 };
struct LumaEdgeSet {
    uint8_t kind[4];
    uint8_t alpha[4];
    uint8_t beta[4];
    int8_t tc0[4][4];
};
struct ChromaEdgeSet {
    uint8_t kind[2];
    ChromaEdgeParams edge[2];
};
using LumaSetKernel = void (*)(uint8_t* pix, ptrdiff_t stride, const LumaEdgeSet* set);
using ChromaSetKernel = void (*)(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeSet* set);

struct DeblockKernels {
    LumaEdgeKernel lumaV;  // vertical edge: stride steps down a line
    LumaEdgeKernel lumaH;  // horizontal edge: stride steps across the edge
    LumaStrongKernel lumaStrongV;
    LumaStrongKernel lumaStrongH;
    ChromaEdgeKernel chromaV;
    ChromaEdgeKernel chromaH;
    ChromaStrongKernel chromaStrongV;
    ChromaStrongKernel chromaStrongH;
    LumaSetKernel lumaSetV;  // vertical edges x = 0, 4, 8, 12
    LumaSetKernel lumaSetH;  // horizontal edges y = 0, 4, 8, 12
    ChromaSetKernel chromaSetV;
    ChromaSetKernel chromaSetH;
};

const KernelFamily<DeblockKernels>& DeblockFamily();
const DeblockKernels& DeblockPlain();

// The vector tables (null entries keep the narrower variant's kernel).
DeblockKernels DeblockSse2();
DeblockKernels DeblockAvx2();

// One line across an edge of any geometry: p0 at pix[-across], q0 at pix[0]; bS 1 .. 4.
// What the kernels do for each of their lines; the filter calls it directly where the
// strength or the quantiser changes from line to line (edges between a frame and a field
// macroblock pair).
void DeblockLumaLine(uint8_t* pix, ptrdiff_t across, int alpha, int beta, int bS, int tc0);
void DeblockChromaLine(uint8_t* pix, ptrdiff_t across, int alpha, int beta, int bS, int tc0);

}  // namespace h264
