// The H.264 inter prediction kernels: each vector variant against the plain one, byte for
// byte. Element b predicts one block: luma at one of the 16 positions and chroma at one of
// the 64, of one of the partition sizes (the choice moves with the element and the run),
// from reference rows with an odd stride whose last byte read is the row's last byte (so a
// read past it shows under ASan at the end of the buffer); averaging, weighting with random weights, offsets
// and denominators, residual addition with residuals beyond the sample range, and subtraction.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codecs/h264/dsp/inter_pred.h"
#include "tests/support/kernel_check.h"

namespace {

using namespace h264;

struct Size {
    int w, h;
};
constexpr Size kLumaSizes[] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
constexpr Size kChromaSizes[] = {{8, 8}, {8, 4}, {4, 8}, {4, 4}, {4, 2}, {2, 4}, {2, 2}};

// Few blocks per run (filling the buffers with random bytes is most of the test's time);
// the element counts of the runner give every position-size pair over the runs.
size_t Blocks(size_t count) {
    return count % 29;
}
int LumaPosition(size_t b, size_t count) {
    return static_cast<int>((b + count) % 16);
}
int SizeIndex(size_t b, size_t count) {
    return static_cast<int>((b + count / 3) % 7);
}

// Reference rows for block b: `rowsPerBlock` rows of `stride` bytes each.
constexpr int kLumaRows = 21, kChromaRows = 9;

int StrideOf(size_t count) {
    return 41 + static_cast<int>(count % 3) * 2;  // odd
}

KernelData Area(std::mt19937& rng, size_t count, size_t misalign, int rowsPerBlock) {
    KernelData d;
    d.count = Blocks(count);
    const size_t blocks = d.count == 0 ? 1 : d.count;
    d.in.emplace_back(static_cast<size_t>(StrideOf(count)) * rowsPerBlock * blocks, misalign);
    d.in[0].Fill(rng);
    d.out.emplace_back(17 * 16 * blocks, misalign);  // output rows step 17
    d.out[0].Fill(rng);
    return d;
}

int StrideIn(const KernelData& d, int rowsPerBlock) {
    const size_t blocks = d.count == 0 ? 1 : d.count;
    return static_cast<int>(d.in[0].size() / (static_cast<size_t>(rowsPerBlock) * blocks));
}

std::vector<KernelCheck<InterPredKernels>> Checks() {
    std::vector<KernelCheck<InterPredKernels>> checks;
    checks.push_back({"luma",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          return Area(rng, count, misalign, kLumaRows);
                      },
                      [](const InterPredKernels& k, KernelData& d) {
                          const int stride = StrideIn(d, kLumaRows);
                          for (size_t b = 0; b < d.count; ++b) {
                              const Size s = kLumaSizes[SizeIndex(b, d.in[0].size())];
                              const uint8_t* base = d.in[0].data() + b * kLumaRows * stride;
                              // The block's sample two rows down, its last column read the row's last byte.
                              const uint8_t* src = base + 2 * stride + (stride - s.w - 3);
                              k.luma[LumaPosition(b, d.in[0].size())](d.out[0].data() + b * 17 * 16, 17, src,
                                                                      stride, s.w, s.h);
                          }
                      },
                      16 * 7 * 4});
    checks.push_back({"chroma",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          return Area(rng, count, misalign, kChromaRows);
                      },
                      [](const InterPredKernels& k, KernelData& d) {
                          const int stride = StrideIn(d, kChromaRows);
                          for (size_t b = 0; b < d.count; ++b) {
                              const Size s = kChromaSizes[SizeIndex(b, d.in[0].size())];
                              const uint8_t* base = d.in[0].data() + b * kChromaRows * stride;
                              const uint8_t* src = base + (stride - 2 * s.w - 2);
                              const size_t pos = (b + d.in[0].size()) % 64;
                              k.chroma(d.out[0].data() + b * 17 * 16, 17, src, stride, s.w, s.h,
                                       static_cast<int>(pos % 8), static_cast<int>(pos / 8));
                          }
                      },
                      64 * 4});
    // Two 16-byte-stride areas per element: the prediction kept and the other list's.
    auto pair = [](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = Blocks(count);
        const size_t blocks = d.count == 0 ? 1 : d.count;
        d.in.emplace_back(16 * 16 * blocks, misalign);
        d.in[0].Fill(rng);
        d.out.emplace_back(16 * 16 * blocks, misalign);
        d.out[0].Fill(rng);
        return d;
    };
    static constexpr int kWidths[] = {16, 8, 4, 12};
    checks.push_back({"average", pair,
                      [](const InterPredKernels& k, KernelData& d) {
                          for (size_t b = 0; b < d.count; ++b)
                              k.average(d.out[0].data() + 256 * b, d.in[0].data() + 256 * b, 16,
                                        kWidths[b % 4], 4 + static_cast<int>(b % 13));
                      },
                      256});
    // Weights, offsets and denominators drawn per element from the element's index.
    auto params = [](size_t b, int* w0, int* w1, int* o, int* logWD) {
        uint32_t x = static_cast<uint32_t>(b) * 2654435761u + 12345u;
        auto next = [&x] {
            x = x * 1664525u + 1013904223u;
            return x >> 8;
        };
        for (int i = 0; i < 2; ++i) {
            w0[i] = static_cast<int>(next() % 257) - 128;
            w1[i] = static_cast<int>(next() % 257) - 128;
            o[i] = static_cast<int>(next() % 256) - 128;
        }
        *logWD = static_cast<int>(next() % 8);
    };
    checks.push_back({"weight", pair,
                      [params](const InterPredKernels& k, KernelData& d) {
                          for (size_t b = 0; b < d.count; ++b) {
                              int w0[2], w1[2], o[2], logWD;
                              params(b, w0, w1, o, &logWD);
                              k.weight(d.out[0].data() + 256 * b, 16, kWidths[b % 4],
                                       4 + static_cast<int>(b % 13), w0, o, logWD);
                          }
                      },
                      256});
    checks.push_back({"bi-weight", pair,
                      [params](const InterPredKernels& k, KernelData& d) {
                          for (size_t b = 0; b < d.count; ++b) {
                              int w0[2], w1[2], o[2], logWD;
                              params(b, w0, w1, o, &logWD);
                              k.biWeight(d.out[0].data() + 256 * b, d.in[0].data() + 256 * b, 16,
                                         kWidths[b % 4], 4 + static_cast<int>(b % 13), w0, w1, o, logWD);
                          }
                      },
                      256});
    // Residuals: 16-bit entries far beyond the sample range as well as small ones.
    auto residualData = [](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = Blocks(count);
        const size_t blocks = d.count == 0 ? 1 : d.count;
        d.in.emplace_back(16 * 16 * blocks, misalign);  // prediction
        d.in[0].Fill(rng);
        d.in.emplace_back(2 * 16 * 16 * blocks, 0);  // residual
        int16_t* res = reinterpret_cast<int16_t*>(d.in[1].data());
        for (size_t i = 0; i < 256 * blocks; ++i)
            res[i] = static_cast<int16_t>(i % 5 == 0 ? static_cast<int16_t>(rng())
                                                     : static_cast<int>(rng() % 601) - 300);
        d.out.emplace_back(19 * 16 * blocks, misalign);  // destination rows step 19
        d.out[0].Fill(rng);
        return d;
    };
    checks.push_back({"add residual", residualData,
                      [](const InterPredKernels& k, KernelData& d) {
                          const int16_t* res = reinterpret_cast<const int16_t*>(d.in[1].data());
                          for (size_t b = 0; b < d.count; ++b)
                              k.addResidual(d.out[0].data() + 19 * 16 * b, 19, d.in[0].data() + 256 * b, 16,
                                            b % 5 == 4 ? nullptr : res + 256 * b, 16, kWidths[b % 4],
                                            1 + static_cast<int>(b % 16));
                      },
                      256});
    checks.push_back({"subtract",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          KernelData d;
                          d.count = Blocks(count);
                          const size_t blocks = d.count == 0 ? 1 : d.count;
                          d.in.emplace_back(19 * 16 * blocks, misalign);
                          d.in[0].Fill(rng);
                          d.in.emplace_back(16 * 16 * blocks, 0);
                          d.in[1].Fill(rng);
                          d.out.emplace_back(2 * 16 * 16 * blocks, 0);
                          d.out[0].Fill(rng);
                          return d;
                      },
                      [](const InterPredKernels& k, KernelData& d) {
                          int16_t* res = reinterpret_cast<int16_t*>(d.out[0].data());
                          for (size_t b = 0; b < d.count; ++b)
                              k.subtract(res + 256 * b, 16, d.in[0].data() + 19 * 16 * b, 19,
                                         d.in[1].data() + 256 * b, 16, kWidths[b % 4],
                                         1 + static_cast<int>(b % 16));
                      },
                      256});
    return checks;
}

TEST(H264InterKernels, VectorKernelsMatchPlain) {
    const auto checks = Checks();
    CheckKernelFamily<InterPredKernels>(InterPredFamily(), checks);
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(InterPredFamily())};
}  // namespace
