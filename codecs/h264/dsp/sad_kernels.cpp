/*
 * Measures block differences in portable C++ and assembles the kernel tables for each
 * instruction-set level. Most kernels add up Sad4 results, four bytes at a time, and differ in how
 * they group them: per 4x4 block, per quadrant, per whole block or per search position. Those with
 * sixteen outputs walk bands of four rows and translate band and column to block order through one
 * shared lookup table. The mean and texture kernels work sample by sample, and the residual ones
 * on signed 16-bit values. Merge lays vector entries over the plain table, and the family exposes
 * the resulting variants.
 */
#include "codecs/h264/dsp/sad_kernels.h"

#include <cstdlib>

namespace h264 {

namespace {

// Partial sums saturate instead of wrapping; no 8-bit input reaches the bound, which only
// fixes the result's width.
inline uint32_t AddSaturating(uint32_t a, uint32_t b) {
    // Unsigned addition wraps, and a wrapped sum is smaller than either operand: 0xFFFFFFFF + 2
    // gives 1, which is below a and so becomes the maximum.
    const uint32_t s = a + b;
    return s < a ? 0xFFFFFFFFu : s;
}

// At most 4 * 255 = 1020. The bounds of the sums below follow from this: 4080 for a 4x4 block,
// 16320 for an 8x8 and 65280 for a 16x16.
inline uint32_t Sad4(const uint8_t* a, const uint8_t* b) {
    return static_cast<uint32_t>(std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) +
                                 std::abs(a[3] - b[3]));
}

// Block index of the 4x4 block at column group g of band (row group) band.
constexpr uint8_t kBlockOfBandColumn[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};

void RawSadForEach4x4Plain(const uint8_t* cur, uint32_t stride, const uint8_t* pred, uint16_t* out) {
    for (int band = 0; band < 4; ++band) {
        uint32_t acc[4] = {0, 0, 0, 0};
        for (int r = 0; r < 4; ++r) {
            // Only cur uses the caller's stride; pred rows are packed 16 bytes apart. The row
            // number is widened first so that the product is not formed in 32 bits where size_t is
            // wider.
            const uint8_t* c = cur + static_cast<size_t>(4 * band + r) * stride;
            const uint8_t* p = pred + (4 * band + r) * 16;
            for (int g = 0; g < 4; ++g)
                acc[g] = AddSaturating(acc[g], Sad4(c + 4 * g, p + 4 * g));
        }
        // Band 1, column 2 is the lower left block of the top right quadrant and goes to out[6].
        // The clamp leaves real sums alone, as they end at 4080.
        for (int g = 0; g < 4; ++g)
            out[kBlockOfBandColumn[band][g]] = static_cast<uint16_t>(acc[g] > 32767 ? 32767 : acc[g]);
    }
}

void Raw4x4SadsMaskedPlain(const uint8_t* cur, const uint8_t* pred, const uint32_t* mask, uint16_t* out) {
    for (int half = 0; half < 2; ++half) {
        // The mask has one word per quadrant: half 0 reads words 0 and 1, half 1 reads words 2 and
        // 3. Columns 0 and 1 belong to the left quadrant, 2 and 3 to the right.
        const bool left = mask == nullptr || mask[2 * half] != 0;
        const bool right = mask == nullptr || mask[2 * half + 1] != 0;
        if (!left && !right) continue;
        for (int b = 0; b < 2; ++b) {
            const int band = 2 * half + b;
            uint16_t acc[4] = {0, 0, 0, 0};
            for (int r = 0; r < 4; ++r) {
                const int row = 4 * band + r;
                for (int g = 0; g < 4; ++g) {
                    if ((g < 2 && !left) || (g >= 2 && !right)) continue;
                    acc[g] = static_cast<uint16_t>(acc[g] + Sad4(cur + row * 16 + 4 * g, pred + row * 16 + 4 * g));
                }
            }
            for (int g = 0; g < 4; ++g) {
                // The skip is repeated for the store because acc is zero for an unselected
                // quadrant, and writing it would overwrite the value the caller keeps there.
                if ((g < 2 && !left) || (g >= 2 && !right)) continue;
                out[kBlockOfBandColumn[band][g]] = acc[g];
            }
        }
    }
}

void Raw8x8SadsPlain(const uint8_t* cur, const uint8_t* pred, uint16_t* out) {
    uint16_t acc[4] = {0, 0, 0, 0};
    for (int row = 0; row < 16; ++row) {
        // q picks the upper or lower pair of quadrants and g >> 1 the side: row 9 with g = 3 adds
        // to acc[3]. A quadrant's total of at most 16320 fits the 16-bit accumulator.
        const int q = row < 8 ? 0 : 2;
        for (int g = 0; g < 4; ++g)
            acc[q + (g >> 1)] = static_cast<uint16_t>(acc[q + (g >> 1)] + Sad4(cur + row * 16 + 4 * g, pred + row * 16 + 4 * g));
    }
    for (int q = 0; q < 4; ++q)
        out[q] = acc[q];
}

// Keeps one sum per four-byte column and joins them at the end. The total is at most 65280, so the
// order of the additions does not affect it.
uint32_t BlockDiff2Plain(const uint8_t* a, const uint8_t* b) {
    uint32_t acc[4] = {0, 0, 0, 0};
    for (int row = 0; row < 16; ++row)
        for (int g = 0; g < 4; ++g)
            acc[g] = AddSaturating(acc[g], Sad4(a + row * 16 + 4 * g, b + row * 16 + 4 * g));
    return AddSaturating(AddSaturating(acc[0], acc[1]), AddSaturating(acc[2], acc[3]));
}

uint16_t Sad16x16Plain(const uint8_t* a, const uint8_t* b) {
    const uint32_t s = BlockDiff2Plain(a, b);
    return static_cast<uint16_t>(s > 0xFFFF ? 0xFFFF : s);
}

// Each value is widened to int before abs, so -32768 counts as 32768. The four accumulators only
// split the work; the largest total, 256 * 32768 = 8388608, is far below the clamp.
int32_t SumAbsResidual16x16Plain(const int16_t* residual) {
    uint32_t acc[4] = {0, 0, 0, 0};
    for (int i = 0; i < 256; ++i)
        acc[(i >> 1) & 3] += static_cast<uint32_t>(std::abs(static_cast<int>(residual[i])));
    const uint64_t total = static_cast<uint64_t>(acc[0]) + acc[1] + acc[2] + acc[3];
    return static_cast<int32_t>(total > 0x7FFFFFFFu ? 0x7FFFFFFFu : total);
}

void SumAbsMeanOf4x4TwoChannelsPlain(const int16_t* residual, uint32_t* channelA, uint32_t* channelB) {
    for (int channel = 0; channel < 2; ++channel) {
        uint32_t total = 0;
        for (int by = 0; by < 2; ++by)
            for (int bx = 0; bx < 2; ++bx) {
                // Signed samples are summed first and made absolute per block, so opposite signs
                // within a block cancel while those of different blocks do not.
                int32_t s = 0;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        s += residual[(4 * by + r) * 16 + 8 * bx + 2 * c + channel];
                // The division by 16 waits for all four blocks: sums of 8, 8, 8 and -8 give 32 >>
                // 4 = 2, whereas shifting each one first would give 0.
                total += static_cast<uint32_t>(s < 0 ? -s : s);
            }
        *(channel == 0 ? channelA : channelB) = total >> 4;
    }
}

// Gives four complete sums with no early exit; the candidates are independent pointers that share
// only refStride.
void Sad16x16FourCandidatesPlain(const uint8_t* cur, const uint8_t* const* candidates, ptrdiff_t refStride,
                                 uint32_t* out) {
    for (int k = 0; k < 4; ++k) {
        uint32_t s = 0;
        for (int row = 0; row < 16; ++row)
            for (int g = 0; g < 4; ++g)
                s += Sad4(cur + row * 16 + 4 * g, candidates[k] + row * refStride + 4 * g);
        out[k] = s;
    }
}

void Sixteen4x4SadsInPlacePlain(const uint8_t* cur, const uint8_t* candidate, ptrdiff_t refStride, uint16_t* out) {
    for (int band = 0; band < 4; ++band) {
        uint32_t acc[4] = {0, 0, 0, 0};
        for (int r = 0; r < 4; ++r) {
            const int row = 4 * band + r;
            for (int g = 0; g < 4; ++g)
                acc[g] += Sad4(cur + row * 16 + 4 * g, candidate + row * refStride + 4 * g);
        }
        // No clamp is needed before narrowing, since a 4x4 sum ends at 4080.
        for (int g = 0; g < 4; ++g)
            out[kBlockOfBandColumn[band][g]] = static_cast<uint16_t>(acc[g]);
    }
}

uint32_t BlockSadBelowPlain(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                            uint32_t width, uint32_t height, uint32_t limit) {
    // The error value is the largest uint32_t, so a caller testing for a result below its limit
    // can never take a bad size for a match.
    if ((width != 4 && width != 8 && width != 16) || (height != 4 && height != 8 && height != 16)) return 0xFFFFFFFFu;
    uint32_t s = 0;
    for (uint32_t band = 0; band < height; band += 4) {
        for (uint32_t r = band; r < band + 4; ++r) {
            const uint8_t* pa = a + static_cast<ptrdiff_t>(r) * aStride;
            const uint8_t* pb = b + static_cast<ptrdiff_t>(r) * bStride;
            for (uint32_t x = 0; x < width; x += 4)
                s += Sad4(pa + x, pb + x);
        }
        // Testing once per band is part of the result, not just a matter of speed. With limit 1000
        // and rows that differ by 100 each, the sums run 400, 800, 1200 and 1200 is returned; a
        // test after each row would return 1000. A limit of 0 stops after the first band.
        if (s >= limit) break;
    }
    return s;
}

uint32_t MeanSadBelowPlain(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                           const uint8_t* c, ptrdiff_t cStride, uint32_t width, uint32_t height, uint32_t limit) {
    if ((width != 4 && width != 8 && width != 16) || (height != 4 && height != 8 && height != 16)) return 0xFFFFFFFFu;
    uint32_t s = 0;
    for (uint32_t band = 0; band < height; band += 4) {
        for (uint32_t r = band; r < band + 4; ++r) {
            const uint8_t* pa = a + static_cast<ptrdiff_t>(r) * aStride;
            const uint8_t* pb = b + static_cast<ptrdiff_t>(r) * bStride;
            const uint8_t* pc = c + static_cast<ptrdiff_t>(r) * cStride;
            for (uint32_t x = 0; x < width; ++x) {
                // The mean rounds up and is taken before the difference: 10 and 11 average to 11,
                // so a sample of 9 costs 2. The sum is formed in int, so 255 + 255 + 1 does not
                // wrap.
                const int d = pa[x] - ((pb[x] + pc[x] + 1) >> 1);
                s += static_cast<uint32_t>(d < 0 ? -d : d);
            }
        }
        if (s >= limit) break;
    }
    return s;
}

void WindowRowSadsPlain(const uint8_t* cur, ptrdiff_t curStride, const uint8_t* ref, ptrdiff_t refStride,
                        uint32_t width, uint32_t height, uint32_t count, uint16_t* out) {
    // A count above 64 writes nothing at all rather than the first 64 results. A count of 0 passes
    // the test and also leaves out untouched.
    if ((width != 4 && width != 8 && width != 16) || (height != 4 && height != 8 && height != 16) || count > 64)
        return;
    // Neighbouring positions overlap, each starting one byte further right. With width 16 and
    // count 64 this loop reads bytes 0 to 78 of each reference row.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t s = 0;
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t x = 0; x < width; x += 4)
                s += Sad4(cur + static_cast<ptrdiff_t>(r) * curStride + x, ref + static_cast<ptrdiff_t>(r) * refStride + i + x);
        out[i] = static_cast<uint16_t>(s);  // at most 65280
    }
}

uint32_t Texture16x16Plain(const uint8_t* luma, ptrdiff_t stride, uint32_t* meanSum) {
    uint32_t t = 0, means = 0;
    for (int b = 0; b < 16; ++b) {
        const uint8_t* q = luma + (4 * (b / 4)) * stride + 4 * (b % 4);
        uint32_t s = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) s += q[y * stride + x];
        // Eight samples of 10 and eight of 13 sum to 184, so m = 192 >> 4 = 12 and the block adds
        // 8 * 2 + 8 * 1 = 24 to the texture. The rounded mean never exceeds 255.
        const int m = static_cast<int>((s + 8) >> 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int d = q[y * stride + x] - m;
                t += static_cast<uint32_t>(d < 0 ? -d : d);
            }
        // Adds up the rounded means, not the samples, so *meanSum is at most 16 * 255 = 4080 and
        // can differ slightly from the exact sample sum divided by 16.
        means += static_cast<uint32_t>(m);
    }
    *meanSum = means;
    return t;
}

// Filled by position, so the order must follow the struct's fields. The entries are plain function
// addresses, which lets the table be ready before the Merge calls below copy it.
const SadKernels kPlain{RawSadForEach4x4Plain,      Raw4x4SadsMaskedPlain,
                        Raw8x8SadsPlain,            Sad16x16Plain,
                        BlockDiff2Plain,            SumAbsResidual16x16Plain,
                        SumAbsMeanOf4x4TwoChannelsPlain, Sad16x16FourCandidatesPlain,
                        Sixteen4x4SadsInPlacePlain, BlockSadBelowPlain,
                        MeanSadBelowPlain,          WindowRowSadsPlain,
                        Texture16x16Plain};

// A null entry in over leaves the one from base in place, so a vector table may cover only some
// kernels. Every field needs its own take line, or its vector version never gets into a variant.
SadKernels Merge(SadKernels base, const SadKernels& over) {
    auto take = [](auto& to, auto from) {
        if (from != nullptr) to = from;
    };
    take(base.rawSadForEach4x4, over.rawSadForEach4x4);
    take(base.raw4x4SadsMasked, over.raw4x4SadsMasked);
    take(base.raw8x8Sads, over.raw8x8Sads);
    take(base.sad16x16, over.sad16x16);
    take(base.blockDiff2, over.blockDiff2);
    take(base.sumAbsResidual16x16, over.sumAbsResidual16x16);
    take(base.sumAbsMeanOf4x4TwoChannels, over.sumAbsMeanOf4x4TwoChannels);
    take(base.sad16x16FourCandidates, over.sad16x16FourCandidates);
    take(base.sixteen4x4SadsInPlace, over.sixteen4x4SadsInPlace);
    take(base.blockSadBelow, over.blockSadBelow);
    take(base.meanSadBelow, over.meanSadBelow);
    take(base.windowRowSads, over.windowRowSads);
    take(base.texture16x16, over.texture16x16);
    return base;
}

// The tables are computed once, at static initialisation, when the functions supplying the vector
// tables are called whatever the CPU; the masks state which features a variant's kernels require.
// The AVX2 entry starts from the SSE2 merge, so gaps fall back to SSE2 first and then to plain.
const KernelVariant<SadKernels> kVariants[] = {
    {"plain", 0, kPlain},
    {"sse2", kCPUSSE2, Merge(kPlain, SadKernelsSse2())},
    // The AVX2 table's window rows use SSE4.1's mpsadbw.
    {"avx2", kCPUSSE2 | kCPUSSE41 | kCPUAVX2, Merge(Merge(kPlain, SadKernelsSse2()), SadKernelsAvx2())},
};

const KernelFamily<SadKernels> kFamily{"h264 motion SADs", kVariants};

}  // namespace

const KernelFamily<SadKernels>& SadKernelFamily() {
    return kFamily;
}

const SadKernels& SadKernelsPlain() {
    return kPlain;
}

}  // namespace h264
