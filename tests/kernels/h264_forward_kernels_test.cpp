// The encoder's forward transforms with quantisation (4x4 macroblocks, 8x8 blocks, the
// Intra_16x16 DC Hadamard) and its rate-distortion SSDs: each vector variant against the
// plain one, byte for byte: macroblocks and blocks of random 16-bit
// residuals (every seventh one all -32768 or all +32767, the transform's extremes) at every
// QP's shift with random multipliers up to the largest a weighting gives, and both dead
// zones; runs of residuals (every seventh run all -32768 against all +32767, where the
// 16-bit differences wrap) and pixels (all 255 against all 0), with buffers ending at the
// data; then the stated sums on fixed inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/h264/dsp/forward_transform.h"
#include "codecs/h264/dsp/ssd_kernels.h"
#include "tests/support/kernel_check.h"

namespace {

using namespace h264;

// Residual runs of 8 x (count % 67) values, pixel runs of 16 x (count % 67).
size_t Groups(size_t count) {
    // The remainder caps a run at 66 groups however large the count, and a multiple of 67 gives an
    // empty run, which the callers have to handle.
    return count % 67;
}

// Builds the two inputs and the output shared by both SSD checks. A group is `bytes` bytes of each
// input, so 16 bytes hold 8 residuals or 16 pixels; `residual` only selects which extremes
// overwrite the random data.
KernelData Make(std::mt19937& rng, size_t count, size_t misalign, size_t bytes, bool residual) {
    KernelData d;
    // The group count is stored, not the count asked for, because the run lambdas size their work
    // and copies from d.count.
    d.count = Groups(count);
    d.in.emplace_back(bytes * d.count, misalign);
    d.in.emplace_back(bytes * d.count, misalign);
    for (KernelBuffer& b : d.in)
        b.Fill(rng);
    // The test is on the count asked for, not on the groups: 10 gives 10 groups of extremes, while
    // 402 also leaves 3 modulo 7 but has 402 % 67 = 0 groups and so nothing to overwrite.
    if (count % 7 == 3 && d.count != 0) {
        // The step is one 16-bit value. Writing the bound as i + 1 < size avoids the unsigned wrap
        // that size - 1 would have on an empty buffer.
        for (size_t i = 0; i + 1 < d.in[0].size(); i += 2) {
            const int16_t lo = -32768, hi = 32767;
            if (residual) {
                // memcpy rather than an int16_t store, since misalign may leave the bytes at an
                // address unsuited to int16_t.
                std::memcpy(d.in[0].data() + i, &lo, 2);
                std::memcpy(d.in[1].data() + i, &hi, 2);
            }
        }
        if (!residual) {
            std::memset(d.in[0].data(), 255, d.in[0].size());
            std::memset(d.in[1].data(), 0, d.in[1].size());
        }
    }
    // Room for three 32-bit sums, which is what both run lambdas write; a fourth result would need
    // this size and their copies changed together.
    d.out.emplace_back(12, misalign);
    return d;
}

// Pairs a data maker with a run lambda for the residual kernels and for the pixel kernel. Both use
// 66 as the last value, the largest group count that Groups can return.
std::vector<KernelCheck<SsdKernels>> Checks() {
    std::vector<KernelCheck<SsdKernels>> checks;
    checks.push_back({"residual SSD and energy",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          return Make(rng, count, misalign, 16, true);
                      },
                      [](const SsdKernels& k, KernelData& d) {
                          // The residual kernels take int16_t pointers, so the bytes are first
                          // copied into properly aligned vectors. The extra element keeps the
                          // vectors non-empty even with no groups.
                          std::vector<int16_t> a(8 * d.count + 1), b(8 * d.count + 1);
                          // With no groups the kernels are not called and the output stays as Make
                          // left it.
                          if (d.count == 0) return;
                          std::memcpy(a.data(), d.in[0].data(), d.in[0].size());
                          std::memcpy(b.data(), d.in[1].data(), d.in[1].size());
                          // Eight residuals per group: 66 groups make 528 values.
                          const int n = static_cast<int>(8 * d.count);
                          // The energy is taken of both inputs, so in an extreme run it meets the
                          // -32768 values of one and the +32767 values of the other.
                          const uint32_t s[3] = {k.residualSsd(a.data(), b.data(), n), k.residualEnergy(a.data(), n),
                                                 k.residualEnergy(b.data(), n)};
                          std::memcpy(d.out[0].data(), s, 12);
                      },
                      66});
    checks.push_back({"pixel SSD",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          return Make(rng, count, misalign, 16, false);
                      },
                      [](const SsdKernels& k, KernelData& d) {
                          // The pixel kernel reads the input buffers directly, so misalign reaches
                          // it, unlike the residual kernels above. The two zeros fill the rest of
                          // the 12 output bytes, so that they hold the same values for any
                          // variant.
                          const uint32_t s[3] = {k.pixelSsd(d.in[0].data(), d.in[1].data(), static_cast<int>(16 * d.count)),
                                                 0, 0};
                          std::memcpy(d.out[0].data(), s, 12);
                      },
                      66});
    return checks;
}

// The four checks share one scheme: the make lambda fills a buffer with random bytes, and the run
// lambda cuts multipliers, shift and rounding term out of them and forces them into range. The
// byte offsets and record sizes in the two lambdas must therefore agree.
std::vector<KernelCheck<ForwardKernels>> ForwardChecks() {
    std::vector<KernelCheck<ForwardKernels>> checks;
    checks.push_back({"4x4 transform and quantiser of a macroblock",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          KernelData d;
                          // At most 8 macroblocks, each of 256 residuals in 512 bytes.
                          d.count = count % 9;
                          d.in.emplace_back(512 * d.count, misalign);
                          d.in[0].Fill(rng);
                          for (size_t b = 3; b < d.count; b += 7)
                              for (size_t i = 0; i < 256; ++i) {
                                  const int16_t v = (b / 7) % 2 ? 32767 : -32768;
                                  std::memcpy(d.in[0].data() + 512 * b + 2 * i, &v, 2);
                              }
                          // Per macroblock: 16 multipliers below 2^18, qbits and the dead zone.
                          d.in.emplace_back(72 * d.count + 1, misalign);
                          // A record is 72 bytes: 64 for the multipliers, byte 64 for the shift,
                          // byte 65 for the dead zone, and the rest unread. The one extra byte
                          // keeps the buffer non-empty when the count is 0.
                          d.in[1].Fill(rng);
                          d.out.emplace_back(512 * d.count + 1, misalign);
                          return d;
                      },
                      [](const ForwardKernels& k, KernelData& d) {
                          for (size_t b = 0; b < d.count; ++b) {
                              // The kernel gets local copies aligned to 16 bytes, so misalign
                              // shifts only the test's buffers and not the addresses the kernel
                              // sees.
                              alignas(16) int16_t residual[256], out[256];
                              std::memcpy(residual, d.in[0].data() + 512 * b, 512);
                              uint32_t mf[16];
                              std::memcpy(mf, d.in[1].data() + 72 * b, 64);
                              for (uint32_t& m : mf)
                                  m &= (1u << 18) - 1;
                              // The shift lies in 15 to 23: a byte of 200 gives 200 % 9 = 2, hence
                              // 17.
                              const int qbits = 15 + d.in[1].data()[72 * b + 64] % 9;
                              // The rounding term is a third or a sixth of the quantiser step
                              // 2^qbits, chosen by the byte's low bit: with qbits 15 it is 10922
                              // or 5461.
                              const uint32_t add = (1u << qbits) / (d.in[1].data()[72 * b + 65] & 1 ? 3 : 6);
                              k.fwdQuant4x4Mb(residual, mf, add, qbits, out);
                              std::memcpy(d.out[0].data() + 512 * b, out, 512);
                          }
                      },
                      8});
    checks.push_back({"4x4 transform and quantiser of a block",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          KernelData d;
                          // At most 40 blocks, enough for both extremes: block 3 is all -32768 and
                          // block 10 all +32767.
                          d.count = count % 41;
                          // Blocks in rows 21 apart; every seventh all -32768 or all +32767,
                          // every fifth small (a residual of samples) so that many levels are 0.
                          d.in.emplace_back(2 * 21 * 4 * d.count, misalign);
                          d.in[0].Fill(rng);
                          // The 17 values between the rows of a block are filled as well, so in
                          // random blocks a kernel that steps by the wrong stride reads other data
                          // and gives other levels.
                          for (size_t b = 0; b < d.count; ++b)
                              for (size_t i = 0; i < 21 * 4; ++i) {
                                  int16_t v;
                                  std::memcpy(&v, d.in[0].data() + 2 * (21 * 4 * b + i), 2);
                                  if (b % 7 == 3) v = (b / 7) % 2 ? 32767 : -32768;
                                  // This comes after the extremes and wins where both apply: block
                                  // 31 is first set to -32768 and then reduced to -32768 % 6 = -2.
                                  // The remainder keeps the sign, so small blocks range from -5 to
                                  // 5.
                                  if (b % 5 == 1) v = static_cast<int16_t>(v % 6);
                                  std::memcpy(d.in[0].data() + 2 * (21 * 4 * b + i), &v, 2);
                              }
                          // Per block: 16 multipliers below 2^18, qbits and the dead zone.
                          d.in.emplace_back(72 * d.count + 1, misalign);
                          d.in[1].Fill(rng);
                          // 36 bytes per block: 32 for the 16 levels and 4 for the kernel's return
                          // value.
                          d.out.emplace_back(36 * d.count + 1, misalign);
                          return d;
                      },
                      [](const ForwardKernels& k, KernelData& d) {
                          for (size_t b = 0; b < d.count; ++b) {
                              std::vector<int16_t> residual(21 * 4);
                              std::memcpy(residual.data(), d.in[0].data() + 2 * 21 * 4 * b, 2 * 21 * 4);
                              uint32_t mf[16];
                              std::memcpy(mf, d.in[1].data() + 72 * b, 64);
                              for (uint32_t& m : mf)
                                  m &= (1u << 18) - 1;
                              const int qbits = 15 + d.in[1].data()[72 * b + 64] % 9;
                              const uint32_t add = (1u << qbits) / (d.in[1].data()[72 * b + 65] & 1 ? 3 : 6);
                              int16_t out[16];
                              // The return value is stored beside the levels, so a variant has to
                              // return the very same 32-bit number as the plain one, not merely
                              // one that agrees on being zero or not.
                              const int32_t any = k.fwdQuant4x4(residual.data(), 21, mf, add, qbits, out);
                              std::memcpy(d.out[0].data() + 36 * b, out, 32);
                              std::memcpy(d.out[0].data() + 36 * b + 32, &any, 4);
                          }
                      },
                      40});
    checks.push_back({"8x8 transform and quantiser of a block",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          KernelData d;
                          d.count = count % 9;
                          // Blocks in rows 24 apart; every seventh all -32768 or all +32767.
                          d.in.emplace_back(2 * 24 * 8 * d.count, misalign);
                          d.in[0].Fill(rng);
                          for (size_t b = 3; b < d.count; b += 7)
                              for (size_t i = 0; i < 24 * 8; ++i) {
                                  const int16_t v = (b / 7) % 2 ? 32767 : -32768;
                                  std::memcpy(d.in[0].data() + 2 * 24 * 8 * b + 2 * i, &v, 2);
                              }
                          // Per block: 64 multipliers below 2^20, qbits and the dead zone.
                          d.in.emplace_back(264 * d.count + 1, misalign);
                          d.in[1].Fill(rng);
                          d.out.emplace_back(128 * d.count + 1, misalign);
                          return d;
                      },
                      [](const ForwardKernels& k, KernelData& d) {
                          for (size_t b = 0; b < d.count; ++b) {
                              std::vector<int16_t> residual(24 * 8);
                              std::memcpy(residual.data(), d.in[0].data() + 2 * 24 * 8 * b, 2 * 24 * 8);
                              uint32_t mf[64];
                              std::memcpy(mf, d.in[1].data() + 264 * b, 256);
                              for (uint32_t& m : mf)
                                  m &= (1u << 20) - 1;
                              // The shift starts one higher than for 4x4 blocks, so it runs from
                              // 16 to 24 and the rounding term from 2^16 / 6 = 10922 up to 2^24 /
                              // 3 = 5592405.
                              const int qbits = 16 + d.in[1].data()[264 * b + 256] % 9;
                              const uint32_t add = (1u << qbits) / (d.in[1].data()[264 * b + 257] & 1 ? 3 : 6);
                              int16_t out[64];
                              k.fwdQuant8x8(residual.data(), 24, mf, add, qbits, out);
                              std::memcpy(d.out[0].data() + 128 * b, out, 128);
                          }
                      },
                      8});
    checks.push_back({"Intra_16x16 DC Hadamard and quantiser",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          KernelData d;
                          d.count = count % 17;
                          // One 72-byte record holds a whole case: 64 bytes of DC terms, byte 64
                          // for the sign of the extremes, bytes 65 to 68 for the multiplier, 69
                          // for the shift and 70 for the dead zone.
                          d.in.emplace_back(72 * d.count + 1, misalign);
                          d.in[0].Fill(rng);
                          d.out.emplace_back(32 * d.count + 1, misalign);
                          return d;
                      },
                      [](const ForwardKernels& k, KernelData& d) {
                          for (size_t b = 0; b < d.count; ++b) {
                              const uint8_t* in = d.in[0].data() + 72 * b;
                              int32_t dc[16];
                              // The random 32-bit terms are brought into range below by a
                              // remainder that keeps their sign: -600000 becomes -75711, and both
                              // ends, -524288 and 524288, can occur.
                              std::memcpy(dc, in, 64);
                              // DC terms of 16-bit residuals: at most 16 x 2^15 either way, the
                              // extremes in every fifth block.
                              for (int32_t& v : dc)
                                  v = b % 5 == 2 ? (in[64] & 1 ? 1 << 19 : -(1 << 19)) : v % ((1 << 19) + 1);
                              uint32_t mf;
                              // The multiplier starts at an odd offset in the record, so it is
                              // copied out instead of being read through a uint32_t pointer. One
                              // multiplier serves all 16 terms.
                              std::memcpy(&mf, in + 65, 4);
                              mf &= (1u << 20) - 1;
                              const int qbits = 16 + in[69] % 9;
                              const uint32_t add = (1u << qbits) / (in[70] & 1 ? 3 : 6);
                              int16_t out[16];
                              k.hadamardQuantDc(dc, mf, add, qbits, out);
                              std::memcpy(d.out[0].data() + 32 * b, out, 32);
                          }
                      },
                      16});
    return checks;
}

TEST(H264ForwardKernels, TransformAndQuantiserMatchPlain) {
    const std::vector<KernelCheck<ForwardKernels>> checks = ForwardChecks();
    CheckKernelFamily<ForwardKernels>(ForwardKernelFamily(), checks);
}

TEST(H264ForwardKernels, VectorKernelsMatchPlain) {
    const std::vector<KernelCheck<SsdKernels>> checks = Checks();
    CheckKernelFamily<SsdKernels>(SsdKernelFamily(), checks);
}

// The expected sums are worked out by hand instead of taken from another variant, so an error that
// all variants share would still show here.
TEST(H264ForwardKernels, StatedSums) {
    std::vector<int16_t> lo(256, -32768), hi(256, 32767);
    std::vector<uint8_t> white(384, 255), black(384, 0);
    for (const KernelVariant<SsdKernels>& v : SsdKernelFamily().variants()) {
        if (!KernelVariantRunsHere("h264 rate-distortion SSDs", v)) continue;
        SCOPED_TRACE(v.name);
        // -32768 - 32767 wraps to 1 in 16 bits.
        EXPECT_EQ(v.table.residualSsd(lo.data(), hi.data(), 256), 256u);
        // 256 x 2^30 wraps to 0 at 32 bits.
        EXPECT_EQ(v.table.residualEnergy(lo.data(), 256), 0u);
        // One square is 2^30, so two already reach 2^31, past a signed 32-bit sum. Eight make
        // 2^33, and the expected 8u << 30 wraps to 0 in the same way.
        EXPECT_EQ(v.table.residualEnergy(lo.data(), 8), 8u << 30);
        // This sum is 24,969,600 and fits in 32 bits, so here the full value is checked without
        // wrapping.
        EXPECT_EQ(v.table.pixelSsd(white.data(), black.data(), 384), 384u * 255 * 255);
    }
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
// These objects are at namespace scope and so are built at start-up, not by a test; the array
// names both families that the tests above pass to CheckKernelFamily.
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(ForwardKernelFamily()),
                                         KernelFamilyCovered(SsdKernelFamily())};
}  // namespace
