// The motion searches' block SAD with its bound (SadKernels::blockSadBelow), the same against
// the rounded mean of two blocks (meanSadBelow) and the window
// row's SADs (windowRowSads): each vector variant against the plain one, byte for byte, over
// every block size with blocks read through odd strides, buffers ending where a block's last
// row (or the bytes a row kernel may read past it) does, limits that stop the sum at each
// band (0, small, near the exact sum, none) and rows of 1 to 64 positions; then the values
// the bounded SAD is defined to give.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/h264/dsp/sad_kernels.h"
#include "tests/support/kernel_check.h"

namespace {

using namespace h264;

constexpr uint32_t kSizes[9][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}, {16, 4}, {4, 16}};

// Per block: a 16-row area of each input at its stride (the last block's last row is
// exactly 16 bytes, so a read past it leaves the allocation) and a limit.
struct Layout {
    size_t strideA, strideB;
};
Layout LayoutOf(size_t count) {
    return {16 + 2 * (count % 5) + 1, 16 + 2 * (count % 7) + 3};
}
size_t Area(size_t blocks, size_t stride) {
    return blocks == 0 ? 0 : (blocks * 16 - 1) * stride + 16;
}

std::vector<KernelCheck<SadKernels>> Checks() {
    std::vector<KernelCheck<SadKernels>> checks;
    checks.push_back({"block SAD below a limit",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          KernelData d;
                          d.count = count % 41;
                          const Layout l = LayoutOf(count);
                          d.in.emplace_back(Area(d.count, l.strideA), misalign);
                          d.in.emplace_back(Area(d.count, l.strideB), misalign);
                          d.in.emplace_back(4 * d.count, misalign);  // limits
                          d.in[0].Fill(rng);
                          d.in[1].Fill(rng);
                          // Every fifth block's b all 0 and a all 255: the largest sums.
                          for (size_t b = 2; b < d.count; b += 5) {
                              for (size_t r = 0; r < 16; ++r) {
                                  std::memset(d.in[0].data() + (16 * b + r) * l.strideA, 255, 16);
                                  std::memset(d.in[1].data() + (16 * b + r) * l.strideB, 0, 16);
                              }
                          }
                          for (size_t b = 0; b < d.count; ++b) {
                              const uint32_t r = static_cast<uint32_t>(rng());
                              const uint32_t kinds[5] = {0, 1 + r % 600, 2000 + r % 3000,
                                                         20000 + r % 40000, 0xFFFFFFFFu};
                              const uint32_t limit = kinds[b % 5];
                              std::memcpy(d.in[2].data() + 4 * b, &limit, 4);
                          }
                          d.out.emplace_back(4 * d.count, misalign);
                          d.out[0].Fill(rng);
                          return d;
                      },
                      [](const SadKernels& k, KernelData& d) {
                          if (d.count == 0) return;
                          const size_t strideA = (d.in[0].size() - 16) / (16 * d.count - 1);
                          const size_t strideB = (d.in[1].size() - 16) / (16 * d.count - 1);
                          for (size_t b = 0; b < d.count; ++b) {
                              const uint32_t* size = kSizes[b % 9];
                              uint32_t limit;
                              std::memcpy(&limit, d.in[2].data() + 4 * b, 4);
                              // The block at the bottom of its area, so its last row is the area's.
                              const size_t top = 16 - size[1];
                              const uint32_t s = k.blockSadBelow(
                                  d.in[0].data() + (16 * b + top) * strideA + (16 - size[0]),
                                  static_cast<ptrdiff_t>(strideA), d.in[1].data() + (16 * b + top) * strideB + (16 - size[0]),
                                  static_cast<ptrdiff_t>(strideB), size[0], size[1], limit);
                              std::memcpy(d.out[0].data() + 4 * b, &s, 4);
                          }
                      },
                      40});
    checks.push_back({"SAD against the mean of two blocks below a limit",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          // As the block SAD's case, with a third area (the second block of
                          // the mean) at its own stride.
                          KernelData d;
                          d.count = count % 41;
                          const Layout l = LayoutOf(count);
                          const size_t strideC = 16 + 2 * (count % 3) + 5;
                          d.in.emplace_back(Area(d.count, l.strideA), misalign);
                          d.in.emplace_back(Area(d.count, l.strideB), misalign);
                          d.in.emplace_back(Area(d.count, strideC), misalign);
                          d.in.emplace_back(4 * d.count, misalign);  // limits
                          for (int i = 0; i < 3; ++i) d.in[i].Fill(rng);
                          // Every fifth block: a all 255 and the mean 0 (the largest sums);
                          // every seventh b and c one apart everywhere (each mean rounds up).
                          for (size_t b = 0; b < d.count; ++b)
                              for (size_t r = 0; r < 16; ++r) {
                                  if (b % 5 == 2) {
                                      std::memset(d.in[0].data() + (16 * b + r) * l.strideA, 255, 16);
                                      std::memset(d.in[1].data() + (16 * b + r) * l.strideB, 0, 16);
                                      std::memset(d.in[2].data() + (16 * b + r) * strideC, 0, 16);
                                  } else if (b % 7 == 3) {
                                      for (size_t x = 0; x < 16; ++x)
                                          d.in[2].data()[(16 * b + r) * strideC + x] = static_cast<uint8_t>(
                                              d.in[1].data()[(16 * b + r) * l.strideB + x] | 1);
                                  }
                              }
                          for (size_t b = 0; b < d.count; ++b) {
                              const uint32_t r = static_cast<uint32_t>(rng());
                              const uint32_t kinds[5] = {0, 1 + r % 600, 2000 + r % 3000,
                                                         20000 + r % 40000, 0xFFFFFFFFu};
                              const uint32_t limit = kinds[b % 5];
                              std::memcpy(d.in[3].data() + 4 * b, &limit, 4);
                          }
                          d.out.emplace_back(4 * d.count, misalign);
                          d.out[0].Fill(rng);
                          return d;
                      },
                      [](const SadKernels& k, KernelData& d) {
                          if (d.count == 0) return;
                          size_t stride[3];
                          for (int i = 0; i < 3; ++i) stride[i] = (d.in[i].size() - 16) / (16 * d.count - 1);
                          for (size_t b = 0; b < d.count; ++b) {
                              const uint32_t* size = kSizes[b % 9];
                              uint32_t limit;
                              std::memcpy(&limit, d.in[3].data() + 4 * b, 4);
                              const size_t top = 16 - size[1];
                              auto at = [&](int i) { return d.in[i].data() + (16 * b + top) * stride[i] + (16 - size[0]); };
                              const uint32_t s = k.meanSadBelow(at(0), static_cast<ptrdiff_t>(stride[0]), at(1),
                                                                static_cast<ptrdiff_t>(stride[1]), at(2),
                                                                static_cast<ptrdiff_t>(stride[2]), size[0], size[1], limit);
                              std::memcpy(d.out[0].data() + 4 * b, &s, 4);
                          }
                      },
                      40});
    checks.push_back({"window row SADs",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          // Per case: a current block (16 rows of 16 at stride 16) and a
                          // reference area of 16 rows at stride 96, of which a row's blocks
                          // and the 16 bytes the kernel may read past them end the area.
                          KernelData d;
                          d.count = count % 23;
                          d.in.emplace_back(256 * d.count, misalign);
                          d.in.emplace_back(d.count == 0 ? 0 : (16 * d.count - 1) * 96 + 96, misalign);
                          d.in[0].Fill(rng);
                          d.in[1].Fill(rng);
                          for (size_t b = 2; b < d.count; b += 5) {
                              std::memset(d.in[0].data() + 256 * b, 255, 256);
                              for (size_t r = 0; r < 16; ++r) std::memset(d.in[1].data() + (16 * b + r) * 96, 0, 96);
                          }
                          d.out.emplace_back(128 * d.count, misalign);
                          d.out[0].Fill(rng);
                          return d;
                      },
                      [](const SadKernels& k, KernelData& d) {
                          for (size_t b = 0; b < d.count; ++b) {
                              const uint32_t* size = kSizes[b % 9];
                              const uint32_t n = static_cast<uint32_t>(1 + (b * 7) % 64);  // 1 .. 64 positions
                              // The row's last read byte is the area row's last.
                              const size_t start = 96 - (n - 1 + size[0] + 16);
                              uint16_t out[64];
                              std::memset(out, 0xA5, sizeof out);
                              k.windowRowSads(d.in[0].data() + 256 * b, 16, d.in[1].data() + 16 * b * 96 + start, 96,
                                              size[0], size[1], n, out);
                              std::memcpy(d.out[0].data() + 128 * b, out, 128);
                          }
                      },
                      22});
    return checks;
}

TEST(H264BlockSadKernels, VectorKernelsMatchPlain) {
    const std::vector<KernelCheck<SadKernels>> checks = Checks();
    CheckKernelFamily<SadKernels>(SadKernelFamily(), checks);
}

// The exact SAD below the limit, the sum at the first band of four rows that reaches it
// otherwise, and 0xFFFFFFFF for a size no partition has, on every variant this processor runs;
// the same for the SAD against the mean of a block and itself.
TEST(H264BlockSadKernels, StopsAtTheFirstBandReachingTheLimit) {
    // a: row r of every block holds r + 1 in each sample; b all 0. A band of four rows of a
    // w-wide block sums w x (4 band + 1 + ... + 4 band + 4).
    std::vector<uint8_t> a(16 * 24), b(16 * 24, 0);
    for (int r = 0; r < 16; ++r)
        std::memset(&a[static_cast<size_t>(r) * 24], r + 1, 16);
    struct Case {
        uint32_t w, h, limit, expected;
    };
    const Case cases[] = {
        {16, 16, 0xFFFFFFFFu, 16 * 136},  // 1 + ... + 16
        {16, 16, 16 * 136 + 1, 16 * 136},
        {16, 16, 16 * 136, 16 * 136},     // reached only at the last band
        {16, 16, 1, 16 * 10},             // the first band: 1 + 2 + 3 + 4
        {16, 16, 16 * 10, 16 * 10},
        {16, 16, 16 * 10 + 1, 16 * 36},   // the second band
        {8, 16, 8 * 36, 8 * 36},
        {8, 8, 0, 8 * 10},
        {4, 16, 4 * 78 - 1, 4 * 78},      // the third band: 1 + ... + 12
        {4, 4, 0, 4 * 10},
        {16, 12, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {12, 16, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const KernelVariant<SadKernels>& v : SadKernelFamily().variants()) {
        if (!KernelVariantRunsHere("h264 motion SADs", v)) continue;
        SCOPED_TRACE(v.name);
        for (const Case& c : cases) {
            EXPECT_EQ(v.table.blockSadBelow(a.data(), 24, b.data(), 24, c.w, c.h, c.limit), c.expected)
                << c.w << "x" << c.h << " limit " << c.limit;
            // The mean of a block and itself is the block.
            EXPECT_EQ(v.table.meanSadBelow(b.data(), 24, a.data(), 24, a.data(), 24, c.w, c.h, c.limit), c.expected)
                << "mean " << c.w << "x" << c.h << " limit " << c.limit;
        }
    }
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(SadKernelFamily())};
}  // namespace
