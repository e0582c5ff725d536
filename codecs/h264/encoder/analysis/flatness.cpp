/*
 * Scores how smooth 8x8 blocks are and sorts macroblocks by how well a constant, column or row
 * pattern fits their luma. ComputeFlatness writes four costs per macroblock into blockCosts,
 * asking the chroma kernel first and measuring luma only if chroma is flat. GetFlatnessMB,
 * isFlatMB and GetFlatMB_Qp read those costs, so they need a ComputeFlatness of the same picture
 * before them. The marking functions are separate: they fill a MacroBlockClassFrame, whose class
 * array MbClassMakeMBClassImage can paint. ComputeCorrelCoeff shares with the flatness code just
 * the kernel family.
 */
#include "codecs/h264/encoder/analysis/flatness.h"

#include <cmath>
#include <cstring>

#include "codecs/h264/decode/memory.h"
#include "codecs/h264/encoder/analysis/flatness_kernels.h"

namespace h264 {

namespace {

// The path's (row, even column) pairs: per pair of rows, columns 0 and 2 of both rows, then 4
// and 6 of both.
constexpr uint8_t kPath[32][2] = {
    {0, 0}, {0, 2}, {1, 0}, {1, 2}, {0, 4}, {0, 6}, {1, 4}, {1, 6}, {2, 0}, {2, 2}, {3, 0},
    {3, 2}, {2, 4}, {2, 6}, {3, 4}, {3, 6}, {4, 0}, {4, 2}, {5, 0}, {5, 2}, {4, 4}, {4, 6},
    {5, 4}, {5, 6}, {6, 0}, {6, 2}, {7, 0}, {7, 2}, {6, 4}, {6, 6}, {7, 4}, {7, 6},
};

// Lies above both limits applied to the costs, 35 in isFlatMB and 36 in GetFlatMB_Qp, so a
// macroblock filled with it is not flat and keeps its QP unless that is below 8.
constexpr uint32_t kNotFlatChroma = 210;

// Sum of the magnitudes of the sixteen samples' differences from `ref(x, y)`, over 16.
template <typename Ref>
bool EveryBlockWithin(const uint8_t* luma, int32_t stride, int threshold, Ref ref) {
    // Each 4x4 block is judged alone, so a strong detail in one corner is not averaged away over
    // 256 samples. The limit is inclusive after truncation: at threshold 5 a sum of 95 gives 5 and
    // passes, 96 gives 6 and fails.
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            uint32_t sum = 0;
            for (int y = 4 * by; y < 4 * by + 4; ++y)
                for (int x = 4 * bx; x < 4 * bx + 4; ++x)
                    sum += static_cast<uint32_t>(std::abs(luma[y * stride + x] - ref(x, y)));
            if (static_cast<int>(sum >> 4) > threshold) return false;
        }
    return true;
}

}  // namespace

// Adds the table cost of the 31 steps between consecutive path samples. The table needs entries up
// to index 383 (255 + 128). With halving the direction of a step matters: a difference of 1
// becomes 0, while -1 stays -1.
uint32_t FlatnessBlockCost(const uint32_t* table, const uint8_t* block, int32_t stride, int columnStep, bool halved) {
    auto at = [&](int k) { return static_cast<int>(block[kPath[k][0] * stride + kPath[k][1] * columnStep]); };
    uint32_t cost = 0;
    // Stops one short of the path's end, because sample 31 has no successor to compare with.
    for (int k = 0; k + 1 < 32; ++k) {
        int d = at(k) - at(k + 1);
        if (halved) d >>= 1;  // arithmetic shift: rounds toward minus infinity
        // The table is even in d; indexed by |d| + 128 every difference of 8-bit samples
        // (-255 .. 255) stays inside it, where d + 128 would reach 127 entries before it.
        cost += table[(d < 0 ? -d : d) + 128];
    }
    return cost;
}

// k >> 1 picks the upper or lower pair and k & 1 the left or right block, so k = 2 starts eight
// rows down. This order of the four costs is the one the luma kernels keep.
void FlatnessAnalysis::ComputeMBFlatness_Y(const uint8_t* luma, int32_t stride, uint32_t mb) {
    for (int k = 0; k < 4; ++k)
        blockCosts[4 * mb + k] =
            FlatnessBlockCost(costTable, luma + 8 * (k >> 1) * stride + 8 * (k & 1), stride, 1, false);
}

// The samples are not read; the fixed cost replaces a luma measurement when chroma has already
// ruled the macroblock out.
void FlatnessAnalysis::SetMBFlatness_Y(const uint8_t*, int32_t, uint32_t mb) {
    for (int k = 0; k < 4; ++k)
        blockCosts[4 * mb + k] = kNotFlatChroma;
}

// Judges Cb and Cr separately, so activity in one cannot be hidden by a smooth other. With the
// shared cost values, one step costing 64 still fits under 127, while two make 128 and fail.
int FlatnessAnalysis::ComputeMBFlatness_UV(const uint8_t* chroma, int32_t chromaStride, uint32_t, uint32_t) {
    // Left block at bytes 0-7, right at 8-15; Cb on the even bytes, Cr on the odd.
    const uint32_t cb = FlatnessBlockCost(costTable, chroma, chromaStride, 1, true) +
                        FlatnessBlockCost(costTable, chroma + 8, chromaStride, 1, true);
    const uint32_t cr = FlatnessBlockCost(costTable, chroma + 1, chromaStride, 1, true) +
                        FlatnessBlockCost(costTable, chroma + 9, chromaStride, 1, true);
    return cb <= 127 && cr <= 127 ? 1 : 0;
}

// Leaves costs and flags as they were if either array is absent. The chroma plane has interleaved
// samples at half height: a macroblock covers 8 rows of 16 bytes, hence the factor 8 for rows and
// 16 for columns.
void FlatnessAnalysis::ComputeFlatness(const uint8_t* luma, int32_t lumaStride, const uint8_t* chroma,
                                       int32_t chromaStride, uint32_t) {
    if (blockCosts == nullptr || flatFlags == nullptr) return;
    // The flags cache isFlatMB's answers; without clearing, the previous picture's answers would
    // be returned for this one.
    std::memset(flatFlags, 0, static_cast<size_t>(rows) * columns);
    // The kernels take the cost table's fixed values, which Initialize gives this one too.
    const FlatnessKernels& k = FlatnessKernelFamily().Get();
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < columns; ++x) {
            const uint32_t mb = y * columns + x;
            // The row offset is widened before the multiplication by the stride, so large planes
            // and negative strides keep a correct offset.
            const uint8_t* l = luma + static_cast<ptrdiff_t>(16 * y) * lumaStride + 16 * x;
            const uint8_t* c = chroma + static_cast<ptrdiff_t>(8 * y) * chromaStride + 16 * x;
            if (k.chromaFlat(c, chromaStride))
                k.lumaCosts(l, lumaStride, blockCosts + 4 * mb);
            else
                SetMBFlatness_Y(l, lumaStride, mb);
        }
}

uint32_t FlatnessAnalysis::GetFlatnessMB(uint32_t mb) const {
    const uint32_t* c = blockCosts + 4 * mb;
    return (c[0] + c[1] + c[2] + c[3]) / 4;
}

// The flag holds 0 for undecided, 1 for not flat and 2 for flat, and the result is the flag less
// one. The first call for a macroblock fixes the answer: later calls with other a, b or qp get the
// same one until ComputeFlatness clears the flags. At least three blocks must cost 1 to 35; a
// block of cost 0 does not count.
int FlatnessAnalysis::isFlatMB(uint32_t mb, int a, int b, int qp) {
    if (flatFlags[mb] == 0) {
        int within = 0;
        for (int k = 0; k < 4; ++k)
            within += blockCosts[4 * mb + k] >= 1 && blockCosts[4 * mb + k] <= 35;
        flatFlags[mb] = (a != 0 || b != 0) && qp >= 16 && qp <= 29 && within >= 3 ? 2 : 1;
    }
    return flatFlags[mb] - 1;
}

// Lowers the QP to about 6/16 of its value for a mean cost below 36, with up to 2 added back for
// the cost. For qp 30 and mean 20 this is 1 + (184 >> 4) = 12. The floor of 8 applies to other
// macroblocks too.
int FlatnessAnalysis::GetFlatMB_Qp(uint32_t mb, int qp) const {
    const uint32_t* c = blockCosts + 4 * mb;
    const uint32_t m = (c[0] + c[1] + c[2] + c[3]) >> 2;
    if (m < 36) qp = static_cast<int>(m >> 4) + ((6 * qp + 4) >> 4);
    return qp < 8 ? 8 : qp;
}

MacroBlockClassFrame* allocMacroBlockClassFrame(uint32_t columns, uint32_t rows) {
    // The count is formed in 64 bits so that a large product cannot wrap past the size check,
    // which in turn keeps the byte count within the 32-bit argument below.
    const uint64_t n = static_cast<uint64_t>(columns) * rows;
    if (n == 0 || n > 0x7FFFFFFF / sizeof(MacroBlockClass)) return nullptr;
    auto* f = static_cast<MacroBlockClassFrame*>(jvtNewPtrClear(sizeof(MacroBlockClassFrame)));
    if (f == nullptr) return nullptr;
    // The class array is checked too: a frame without one would be written through null.
    f->classes = static_cast<MacroBlockClass*>(jvtNewPtrClear(static_cast<UInt32>(n * sizeof(MacroBlockClass))));
    // The record is released here, so a caller gets either a complete frame or null. A complete
    // frame belongs to the caller, who returns it through deallocMacroBlockClassFrame.
    if (f->classes == nullptr) {
        jvtDisposePTR(f);
        return nullptr;
    }
    f->columns = columns;
    f->rows = rows;
    return f;
}

void deallocMacroBlockClassFrame(MacroBlockClassFrame* frame) {
    if (frame == nullptr) return;
    // The class array goes first, since its pointer is read from the record.
    jvtDisposePTR(frame->classes);
    jvtDisposePTR(frame);
}

// Tries the patterns in a fixed order, each built from the block's own first row and column. A
// uniform block passes every test, so the constant pattern comes first; if columns and rows both
// fit, 2 wins over 1.
int pick16x16VHDCmodes(const uint8_t* luma, int32_t stride, int threshold) {
    uint32_t edge = 0;
    // Sums 32 samples, the corner counting twice, so the shift by 5 gives their truncated mean,
    // which is at most 255.
    for (int i = 0; i < 16; ++i)
        edge += luma[i] + luma[i * stride];
    const int dc = static_cast<uint8_t>(edge >> 5);
    if (EveryBlockWithin(luma, stride, threshold, [&](int, int) { return dc; })) return 0;
    if (EveryBlockWithin(luma, stride, threshold, [&](int x, int) { return static_cast<int>(luma[x]); })) return 2;
    if (EveryBlockWithin(luma, stride, threshold, [&](int, int y) { return static_cast<int>(luma[y * stride]); }))
        return 1;
    return 50;
}

// Compares each macroblock's four variances with a limit from the picture's mean; one block above
// it is enough. Up to QP 34 the limit is the mean itself, and macroblocks not above it go through
// the structure test. From QP 35 luma is not read and the limit grows: the scale is 1.3125 at QP
// 35, so a mean of 100 gives 131.
void MbClassMark16x16MBsUsing8x8Var(MacroBlockClassFrame* frame, const uint8_t* luma, int32_t stride, int qp,
                                    const VisualActivity* activity) {
    if (frame == nullptr || activity == nullptr || activity->variances8x8 == nullptr) return;
    const uint64_t n = static_cast<uint64_t>(frame->columns) * frame->rows;
    if (n == 0) return;
    uint64_t sum = 0;
    for (uint64_t k = 0; k < 4 * n; ++k)
        sum += activity->variances8x8[k];
    const uint64_t mean = sum / (4 * n);
    // The high-QP limit, only where it applies: below QP 34 its scale is negative, and the
    // negative product has no unsigned value.
    const float s = 1.0f + 5.0f * static_cast<float>(qp - 34) / 16.0f;
    const uint64_t high = qp >= 35 ? static_cast<uint64_t>(s * static_cast<float>(mean)) : mean;
    for (uint32_t y = 0; y < frame->rows; ++y)
        for (uint32_t x = 0; x < frame->columns; ++x) {
            const uint64_t mb = static_cast<uint64_t>(y) * frame->columns + x;
            const uint32_t* v = activity->variances8x8 + 4 * mb;
            const uint64_t limit = qp <= 34 ? mean : high;
            const bool above = v[0] > limit || v[1] > limit || v[2] > limit || v[3] > limit;
            uint8_t c;
            if (qp >= 35) {
                c = above ? kClassTextured : kClassOrdinary;
            } else if (above) {
                c = kClassHighVariance;
            } else {
                const int t = pick16x16VHDCmodes(luma + static_cast<ptrdiff_t>(16 * y) * stride + 16 * x, stride, 5);
                // Results 0, 1 and 2 are class values already; 50 is remapped, since that value
                // marks textured macroblocks from QP 35 on.
                c = t == 50 ? static_cast<uint8_t>(kClassOtherTexture) : static_cast<uint8_t>(t);
            }
            frame->classes[mb].mbClass = c;
        }
}

void MbClassMark16x16MBsUsingLuma2(MacroBlockClassFrame* frame, const uint8_t* luma, int32_t stride) {
    if (frame == nullptr) return;
    // The test's result is stored as it is, 50 included, which equals kClassTextured.
    for (uint32_t y = 0; y < frame->rows; ++y)
        for (uint32_t x = 0; x < frame->columns; ++x)
            frame->classes[static_cast<size_t>(y) * frame->columns + x].mbClass = static_cast<uint8_t>(
                pick16x16VHDCmodes(luma + static_cast<ptrdiff_t>(16 * y) * stride + 16 * x, stride, 5));
}

void MbClassMark16x16MBsUsingLuma(MacroBlockClassFrame* frame, const uint8_t* luma, int32_t stride) {
    if (frame == nullptr) return;
    for (uint32_t y = 0; y < frame->rows; ++y)
        for (uint32_t x = 0; x < frame->columns; ++x) {
            const uint8_t* p = luma + static_cast<ptrdiff_t>(16 * y) * stride + 16 * x;
            // v measures the change down each column against the first row, h the change along
            // each row against its first sample. Both become means over the whole macroblock, so
            // local detail weighs less than in pick16x16VHDCmodes. Small v with large h means
            // constant columns, hence vertical.
            uint32_t v = 0, h = 0;
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 16; ++c) {
                    v += static_cast<uint32_t>(std::abs(p[r * stride + c] - p[c]));
                    h += static_cast<uint32_t>(std::abs(p[r * stride + c] - p[r * stride]));
                }
            v >>= 8;
            h >>= 8;
            uint8_t c = kClassFlat;
            if (h > 5 && v <= 5)
                c = kClassVertical;
            else if (h > 5 && v > 5)
                c = kClassTextured;
            else if (h <= 5 && v > 5)
                c = kClassHorizontal;
            frame->classes[static_cast<size_t>(y) * frame->columns + x].mbClass = c;
        }
}

void MbClassMakeMBClassImage(uint8_t* image, const MacroBlockClass* classes, uint32_t columns, uint32_t rows) {
    if (image == nullptr || classes == nullptr) return;
    const size_t stride = 16 * static_cast<size_t>(columns);
    // 4x4 blocks in decoding order by raster position [by][bx].
    static constexpr int kBlockAt[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < columns; ++x) {
            const MacroBlockClass& m = classes[static_cast<size_t>(y) * columns + x];
            // Classes 10 to 15 are drawn block by block, so class 15 shows its blockClass entries
            // instead of 15. Row 5, column 9 falls in raster block [1][2], entry 6.
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 16; ++c)
                    image[(16 * y + r) * stride + 16 * x + c] =
                        m.mbClass >= 10 && m.mbClass <= 15 ? m.blockClass[kBlockAt[r / 4][c / 4]] : m.mbClass;
        }
}

// An empty plane counts as fully correlated. The magnitude of the covariance is used, so an
// inverted picture scores as high as an identical one. If just one plane varies, the root of its
// mean over its summed squared deviations is returned; two constant planes give 1.
double ComputeCorrelCoeff(const uint8_t* a, const uint8_t* b, int32_t width, int32_t height, int32_t stride) {
    if (width <= 0 || height <= 0) return 1.0;
    uint64_t sums[5] = {0, 0, 0, 0, 0};
    const auto rowSums = FlatnessKernelFamily().Get().correlationSums;
    for (int32_t y = 0; y < height; ++y)
        rowSums(a + static_cast<ptrdiff_t>(y) * stride, b + static_cast<ptrdiff_t>(y) * stride, width, sums);
    const uint64_t sa = sums[0], sb = sums[1], saa = sums[2], sbb = sums[3], sab = sums[4];
    const double n = static_cast<double>(width) * height;
    const double fa = static_cast<double>(sa), fb = static_cast<double>(sb);
    // These are summed squared deviations, not divided by n: samples 1 and 3 give 10 - 16 / 2 = 2.
    // The missing divisor cancels in the quotient below.
    const double varA = static_cast<double>(saa) - fa * fa / n, varB = static_cast<double>(sbb) - fb * fb / n;
    double r;
    if (varA > 0 && varB > 0)
        r = std::fabs(static_cast<double>(sab) - fa * fb / n) / std::sqrt(varA * varB);
    else if (varA > 0)
        r = std::sqrt(fa / (n * varA));
    else if (varB > 0)
        r = std::sqrt(fb / (n * varB));
    else
        r = 1.0;
    return static_cast<double>(static_cast<float>(r));
}

}  // namespace h264
