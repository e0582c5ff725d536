// The H.264 motion SADs: each vector variant against the plain one, byte for byte, on random
// blocks (every seventh one all 255 against all 0), at the runner's misalignments, with the
// current block read through odd picture strides and buffers ending where the last block's
// last row does; then the kernels' stated values on fixed blocks for every variant (textures
// included).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/h264/dsp/sad_kernels.h"
#include "tests/support/kernel_check.h"

namespace {

using namespace h264;

// Pairs two tests of the motion kernels: one builds random batches for comparing variants, the
// other checks exact sums on hand-made blocks. Each entry of Checks() holds a maker, which sizes
// and fills a KernelData, and a runner, which sees only that KernelData and a kernel table. The
// runner must therefore work out the stride from the buffer size, so the size formula in the maker
// and the division in the runner have to change together. Batches hold 0 to 22 blocks, and the
// empty batch has to pass through every maker and runner.
size_t Blocks(size_t count) {
    return count % 23;
}
// An odd picture stride (or 16 for the kernels that read both blocks at stride 16).
size_t StrideOf(size_t count) {
    // Gives 17, 19, 21, 23 or 25, so rows of a block start at changing alignments and at least one
    // spare byte separates them.
    return 16 + 2 * (count % 5) + 1;
}

// Block b's rows in a buffer of blocks rows-of-`stride` areas; the last row of the last
// block is exactly 16 bytes, so a read past it leaves the allocation.
size_t AreaBytes(size_t blocks, size_t stride, size_t rows, size_t width) {
    // Two blocks of 16 rows at stride 17 and width 16 take 31 * 17 + 16 = 543 bytes, one less than
    // 32 full rows. Zero blocks need their own case because the unsigned `blocks * rows - 1` would
    // wrap.
    return blocks == 0 ? 0 : (blocks * rows - 1) * stride + width;
}

// Overwrites blocks 3, 10 and 17 where they exist, padding between the rows included. It must run
// after the random fill, which would otherwise erase the values.
void Extremes(KernelBuffer& buf, size_t blocks, size_t blockBytes, uint8_t value) {
    // The last block's area is shorter than blockBytes when the stride exceeds the width, so the
    // length is clipped. With 4 blocks at stride 17 the buffer has 1087 bytes and block 3 starts
    // at 816, leaving 271 of the nominal 272.
    for (size_t b = 3; b < blocks; b += 7)
        std::memset(buf.data() + b * blockBytes, value, std::min(blockBytes, buf.size() - b * blockBytes));
}

// in[0] current blocks at `stride`, in[1] predictions (16x16, stride 16), out[0] outBytes a block.
KernelData TwoBlocks(std::mt19937& rng, size_t count, size_t misalign, size_t stride, size_t outBytes) {
    // Both inputs get their extremes at the same block numbers, so blocks 3, 10 and 17 differ by
    // 255 in every sample, the largest SAD possible. With stride 16, in[0] comes to exactly 256
    // bytes a block, which the runners of the packed kernels rely on when they index by 256 * b.
    KernelData d;
    d.count = Blocks(count);
    d.in.emplace_back(AreaBytes(d.count, stride, 16, 16), misalign);
    d.in.emplace_back(256 * d.count, misalign);
    d.out.emplace_back(outBytes * d.count, misalign);
    for (KernelBuffer& b : d.in)
        b.Fill(rng);
    // The output starts with random bytes because the masked kernel leaves some entries alone, and
    // its runner feeds these bytes in as the old contents.
    d.out[0].Fill(rng);
    Extremes(d.in[0], d.count, 16 * stride, 255);
    Extremes(d.in[1], d.count, 256, 0);
    return d;
}

// Builds `values` 16-bit residuals a block from raw random bytes, so the whole signed range can
// occur. Sizes are in bytes, hence the factor 2.
KernelData Residuals(std::mt19937& rng, size_t count, size_t misalign, size_t values, size_t outBytes) {
    KernelData d;
    d.count = Blocks(count);
    d.in.emplace_back(2 * values * d.count, misalign);
    d.in[0].Fill(rng);
    // Every seventh block all -32768, whose absolute value leaves the signed 16-bit range.
    for (size_t b = 3; b < d.count; b += 7)
        for (size_t i = 0; i < values; ++i) {
            const int16_t v = -32768;
            // Copied bytewise because a misaligned buffer may not be addressed as int16_t.
            std::memcpy(d.in[0].data() + 2 * (b * values + i), &v, 2);
        }
    d.out.emplace_back(outBytes * d.count, misalign);
    d.out[0].Fill(rng);
    return d;
}

// Stores a value at element `index`, counted in units of T, with memcpy since the buffer may be
// misaligned for T. T is deduced from the argument, so a kernel's return type decides both the
// width and the offset: a 16-bit value at index 3 lands at byte 6.
template <typename T>
void Put(KernelBuffer& out, size_t index, T value) {
    std::memcpy(out.data() + index * sizeof(T), &value, sizeof(T));
}

std::vector<KernelCheck<SadKernels>> Checks() {
    std::vector<KernelCheck<SadKernels>> checks;
    checks.push_back({"4x4 SADs through a stride",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          return TwoBlocks(rng, count, misalign, StrideOf(count), 32);
                      },
                      [](const SadKernels& k, KernelData& d) {
                          // Inverts AreaBytes to recover the stride. StrideOf(d.count) would not
                          // do, as the maker used the count before its reduction: a count of 24
                          // gives 1 block at stride 25, where StrideOf(1) is 19. The size is then
                          // 15 * 25 + 16 = 391, and (391 - 16) / 15 = 25. The 16 for an empty
                          // batch is never used, but keeps the subtractions from wrapping.
                          const size_t stride = d.count == 0 ? 16 : (d.in[0].size() - 16) / (16 * d.count - 1);
                          for (size_t b = 0; b < d.count; ++b) {
                              // Kernels write to a local array, which is aligned for its type, and
                              // the result is copied out to the possibly misaligned buffer. The
                              // other runners do the same.
                              uint16_t out[16];
                              k.rawSadForEach4x4(d.in[0].data() + b * 16 * stride, static_cast<uint32_t>(stride),
                                                 d.in[1].data() + 256 * b, out);
                              std::memcpy(d.out[0].data() + 32 * b, out, 32);
                          }
                      },
                      22});
    checks.push_back({"masked 4x4 SADs",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          return TwoBlocks(rng, count, misalign, 16, 32);
                      },
                      [](const SadKernels& k, KernelData& d) {
                          for (size_t b = 0; b < d.count; ++b) {
                              // Every mask of four quadrants over the blocks, null for every fifth.
                              const uint32_t mask[4] = {static_cast<uint32_t>(b & 1), static_cast<uint32_t>(b & 2),
                                                        static_cast<uint32_t>(b & 4), static_cast<uint32_t>(b & 8)};
                              uint16_t out[16];
                              // Loads the old output first, so entries of masked-off quadrants are
                              // carried through and a kernel that writes them changes the result.
                              // The mask words are 0, 1, 2, 4 or 8, so any non-zero word has to
                              // select its quadrant: block 6 passes {0, 2, 4, 0} and selects
                              // quadrants 1 and 2.
                              std::memcpy(out, d.out[0].data() + 32 * b, 32);
                              k.raw4x4SadsMasked(d.in[0].data() + 256 * b, d.in[1].data() + 256 * b,
                                                 b % 5 == 0 ? nullptr : mask, out);
                              std::memcpy(d.out[0].data() + 32 * b, out, 32);
                          }
                      },
                      22});
    checks.push_back({"8x8 SADs",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          return TwoBlocks(rng, count, misalign, 16, 8);
                      },
                      [](const SadKernels& k, KernelData& d) {
                          for (size_t b = 0; b < d.count; ++b) {
                              uint16_t out[4];
                              k.raw8x8Sads(d.in[0].data() + 256 * b, d.in[1].data() + 256 * b, out);
                              std::memcpy(d.out[0].data() + 8 * b, out, 8);
                          }
                      },
                      22});
    checks.push_back({"16x16 SADs",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          return TwoBlocks(rng, count, misalign, 16, 6);
                      },
                      [](const SadKernels& k, KernelData& d) {
                          for (size_t b = 0; b < d.count; ++b) {
                              // Each block has 6 bytes of output: the 16-bit SAD at 6 * b, then
                              // the 32-bit sum at 6 * b + 2. The index 3 * b is right only while
                              // sad16x16 returns a 16-bit type.
                              Put(d.out[0], 3 * b, k.sad16x16(d.in[0].data() + 256 * b, d.in[1].data() + 256 * b));
                              const uint32_t s = k.blockDiff2(d.in[0].data() + 256 * b, d.in[1].data() + 256 * b);
                              // Put cannot place this value, since 6 * b + 2 is not a multiple of
                              // 4 for every block.
                              std::memcpy(d.out[0].data() + 6 * b + 2, &s, 4);
                          }
                      },
                      22});
    checks.push_back({"four candidates",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          // in[0] the current blocks, in[1] one reference area of 19 rows a block.
                          KernelData d;
                          d.count = Blocks(count);
                          // Strides run from 20 to 28, leaving room for the 19 columns that
                          // candidates shifted by up to 3 samples cover.
                          const size_t stride = StrideOf(count) + 3;
                          d.in.emplace_back(256 * d.count, misalign);
                          d.in.emplace_back(AreaBytes(d.count, stride, 19, 19), misalign);
                          for (KernelBuffer& b : d.in)
                              b.Fill(rng);
                          // Only the current blocks get extremes here, all 0 against a random
                          // reference.
                          Extremes(d.in[0], d.count, 256, 0);
                          d.out.emplace_back(16 * d.count, misalign);
                          d.out[0].Fill(rng);
                          return d;
                      },
                      [](const SadKernels& k, KernelData& d) {
                          // Without blocks the size is 0 and both unsigned subtractions below
                          // would wrap.
                          if (d.count == 0) return;
                          // Same inversion as for the 16-row areas, with 19 rows and width 19: one
                          // block at stride 20 takes 18 * 20 + 19 = 379 bytes, and (379 - 19) / 18
                          // = 20.
                          const size_t stride = (d.in[1].size() - 19) / (19 * d.count - 1);
                          for (size_t b = 0; b < d.count; ++b) {
                              const uint8_t* area = d.in[1].data() + b * 19 * stride;
                              // The last candidate's last row ends the area.
                              const uint8_t* cands[4] = {area, area + 1, area + 2 * stride + 2,
                                                         area + 3 * stride + 3};
                              uint32_t out[4];
                              k.sad16x16FourCandidates(d.in[0].data() + 256 * b, cands,
                                                       static_cast<ptrdiff_t>(stride), out);
                              std::memcpy(d.out[0].data() + 16 * b, out, 16);
                          }
                      },
                      22});
    checks.push_back({"4x4 SADs in place",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          // in[0] the reference through a stride, in[1] the current copies.
                          return TwoBlocks(rng, count, misalign, StrideOf(count), 32);
                      },
                      [](const SadKernels& k, KernelData& d) {
                          const size_t stride = d.count == 0 ? 16 : (d.in[0].size() - 16) / (16 * d.count - 1);
                          for (size_t b = 0; b < d.count; ++b) {
                              uint16_t out[16];
                              // The inputs swap roles against the first check: the packed in[1] is
                              // the current block and the strided in[0] the reference, so the
                              // extreme blocks are 0 against 255.
                              k.sixteen4x4SadsInPlace(d.in[1].data() + 256 * b, d.in[0].data() + b * 16 * stride,
                                                      static_cast<ptrdiff_t>(stride), out);
                              std::memcpy(d.out[0].data() + 32 * b, out, 32);
                          }
                      },
                      22});
    checks.push_back({"residual sum of absolute values",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          return Residuals(rng, count, misalign, 256, 4);
                      },
                      [](const SadKernels& k, KernelData& d) {
                          for (size_t b = 0; b < d.count; ++b) {
                              int16_t r[256];
                              // 256 values are 512 bytes; the copy gives the kernel an array
                              // aligned for int16_t.
                              std::memcpy(r, d.in[0].data() + 512 * b, 512);
                              Put(d.out[0], b, k.sumAbsResidual16x16(r));
                          }
                      },
                      22});
    checks.push_back({"two-channel 4x4 means",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          return Residuals(rng, count, misalign, 128, 8);
                      },
                      [](const SadKernels& k, KernelData& d) {
                          for (size_t b = 0; b < d.count; ++b) {
                              int16_t r[128];
                              std::memcpy(r, d.in[0].data() + 256 * b, 256);
                              // Two 32-bit results make the 8 bytes a block, at elements 2 * b and
                              // 2 * b + 1.
                              uint32_t a = 0, c = 0;
                              k.sumAbsMeanOf4x4TwoChannels(r, &a, &c);
                              Put(d.out[0], 2 * b, a);
                              Put(d.out[0], 2 * b + 1, c);
                          }
                      },
                      22});
    checks.push_back({"macroblock textures through a stride",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          return TwoBlocks(rng, count, misalign, StrideOf(count), 8);
                      },
                      [](const SadKernels& k, KernelData& d) {
                          const size_t stride = d.count == 0 ? 16 : (d.in[0].size() - 16) / (16 * d.count - 1);
                          for (size_t b = 0; b < d.count; ++b) {
                              uint32_t means = 0;
                              // Only in[0] is read here. The kernel call finishes before the next
                              // statement stores `means`, which it fills through the pointer.
                              Put(d.out[0], 2 * b,
                                  k.texture16x16(d.in[0].data() + b * 16 * stride, static_cast<ptrdiff_t>(stride), &means));
                              Put(d.out[0], 2 * b + 1, means);
                          }
                      },
                      22});
    return checks;
}

TEST(H264MotionKernels, VectorKernelsMatchPlain) {
    const std::vector<KernelCheck<SadKernels>> checks = Checks();
    CheckKernelFamily<SadKernels>(SadKernelFamily(), checks);
}

// The values the kernels are defined to give, on every variant this processor runs.
TEST(H264MotionKernels, FixedBlocksGiveTheirStatedSums) {
    alignas(16) uint8_t white[256], black[256];
    std::memset(white, 255, sizeof white);
    std::memset(black, 0, sizeof black);
    // A picture of stride 40 holding the white block at column 7.
    std::vector<uint8_t> picture(16 * 40, 0);
    // Everything outside columns 7 to 22 stays 0, so a kernel that steps by anything but 40 picks
    // up black samples and its sum drops.
    for (int y = 0; y < 16; ++y)
        std::memset(&picture[y * 40 + 7], 255, 16);
    for (const KernelVariant<SadKernels>& v : SadKernelFamily().variants()) {
        // Leaves out variants this processor cannot run; the trace below names the variant in any
        // failure message.
        if (!KernelVariantRunsHere("h264 motion SADs", v)) continue;
        SCOPED_TRACE(v.name);
        const SadKernels& k = v.table;
        EXPECT_EQ(k.sad16x16(white, white), 0);
        // 256 * 255 = 65280 still fits in 16 bits. The next check swaps the colours, so the
        // differences have the opposite sign but must give the same sum.
        EXPECT_EQ(k.sad16x16(white, black), 65280);
        EXPECT_EQ(k.blockDiff2(black, white), 65280u);
        uint16_t q[4];
        k.raw8x8Sads(white, black, q);
        // Each quadrant has 64 samples, and 64 * 255 = 16320; a 4x4 block below gives 16 * 255 =
        // 4080.
        for (uint16_t s : q)
            EXPECT_EQ(s, 16320);
        uint16_t atStride[16], packed[16];
        k.rawSadForEach4x4(white, 16, black, packed);
        k.rawSadForEach4x4(&picture[7], 40, black, atStride);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(packed[i], 4080);
            EXPECT_EQ(atStride[i], 4080);
        }
        // Masks: {1, 0, 0, 1} writes quadrants 0 and 3 only; all zeros writes nothing.
        uint16_t masked[16];
        // 0xBEEF is far above 4080, the largest 4x4 SAD, so an untouched entry cannot be taken for
        // a result.
        std::fill(std::begin(masked), std::end(masked), 0xBEEF);
        const uint32_t diagonal[4] = {1, 0, 0, 1};
        k.raw4x4SadsMasked(white, black, diagonal, masked);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(masked[i], i < 4 || i >= 12 ? 4080 : 0xBEEF) << i;
        std::fill(std::begin(masked), std::end(masked), 0xBEEF);
        const uint32_t none[4] = {0, 0, 0, 0};
        k.raw4x4SadsMasked(white, black, none, masked);
        for (uint16_t s : masked)
            EXPECT_EQ(s, 0xBEEF);
        // A null mask selects all four quadrants. The array still holds 0xBEEF from the previous
        // call, so 4080 everywhere shows that every entry was written.
        k.raw4x4SadsMasked(white, black, nullptr, masked);
        for (uint16_t s : masked)
            EXPECT_EQ(s, 4080);
        // Block order: a difference only in the block at (8, 4) shows as block 6.
        alignas(16) uint8_t marked[256];
        std::memset(marked, 0, sizeof marked);
        // Row 4, column 8 is the top left sample of its block, so an error of one row or column at
        // the block's edge would move the 9 into another entry.
        marked[4 * 16 + 8] = 9;
        k.rawSadForEach4x4(marked, 16, black, packed);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(packed[i], i == 6 ? 9 : 0) << i;
        // Textures: a flat block has none; columns of 0 and 255 have means of 128 (2040 rounded
        // up over 16) and deviations of 8 x 128 + 8 x 127 a block; a single 8 rounds its block's
        // mean up to 1 (15 x 1 + 7).
        uint32_t means = 0;
        // `means` receives the sum of the 16 block means. The same variable is reused without
        // clearing, so the later checks also require the kernel to overwrite it rather than add to
        // it.
        EXPECT_EQ(k.texture16x16(&picture[7], 40, &means), 0u);
        EXPECT_EQ(means, 16u * 255);
        alignas(16) uint8_t columns[256];
        for (int i = 0; i < 256; ++i) columns[i] = i % 2 == 0 ? 0 : 255;
        EXPECT_EQ(k.texture16x16(columns, 16, &means), 16u * 2040);
        EXPECT_EQ(means, 16u * 128);
        alignas(16) uint8_t single[256] = {};
        single[5 * 16 + 13] = 8;
        // Rounding decides this case: (8 + 8) / 16 gives a mean of 1 and a texture of 22, while
        // truncation would give a mean of 0 and a texture of 8.
        EXPECT_EQ(k.texture16x16(single, 16, &means), 22u);
        EXPECT_EQ(means, 1u);
        // Residuals: zero, a channel A of +1 everywhere, and the extreme.
        int16_t residual[256] = {};
        // Starting at 7 shows that zero results are really stored.
        uint32_t a = 7, b = 7;
        k.sumAbsMeanOf4x4TwoChannels(residual, &a, &b);
        EXPECT_EQ(a, 0u);
        EXPECT_EQ(b, 0u);
        // The channels alternate, A at even positions. Its 64 ones form four 4x4 blocks with a
        // mean of 1 each, so A sums to 4 and B stays 0.
        for (int i = 0; i < 128; i += 2)
            residual[i] = 1;
        k.sumAbsMeanOf4x4TwoChannels(residual, &a, &b);
        EXPECT_EQ(a, 4u);
        EXPECT_EQ(b, 0u);
        std::fill(std::begin(residual), std::end(residual), static_cast<int16_t>(-32768));
        // The total is 8388608, so each magnitude must count as +32768 and the sum must be wider
        // than 16 bits.
        EXPECT_EQ(k.sumAbsResidual16x16(residual), 256 * 32768);
        const uint8_t* cands[4] = {white, black, white, black};
        uint32_t four[4];
        // The candidates alternate between white and black against a black block, so results
        // stored in the wrong order would show in the first two entries.
        k.sad16x16FourCandidates(black, cands, 16, four);
        EXPECT_EQ(four[0], 65280u);
        EXPECT_EQ(four[1], 0u);
    }
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
// Both tests above take their variants from this one family.
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(SadKernelFamily())};
}  // namespace
