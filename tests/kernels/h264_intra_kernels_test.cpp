// The H.264 intra prediction and inverse transform kernels: each vector variant against
// the plain one, byte for byte. Predictions run on rows of blocks with random neighbours
// (each block's left edge is the block before it, as in a picture), block b in mode
// b % modes, so every mode of each table runs, the DC forms standing for the availability
// patterns; transforms on coefficient
// blocks dequantised from random levels at every QP, with flat and weighted lists, added to
// random predictions. An "element" is one block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/h264/dsp/dequant_kernels.h"
#include "codecs/h264/dsp/intra_pred.h"
#include "codecs/h264/dsp/inverse_transform.h"
#include "codecs/h264/recon/dequant.h"
#include "tests/support/kernel_check.h"

namespace {

using namespace h264;

size_t Blocks(size_t count) {
    return count % 25;
}

// A row of `blocks` blocks of side x rows with their neighbours: one row above, `left`
// bytes to the left, `right` extra bytes on the right.
KernelData PredictionArea(std::mt19937& rng, size_t count, size_t misalign, int width, int rows, int left,
                          int right, size_t* stride) {
    const size_t blocks = Blocks(count);
    *stride = static_cast<size_t>(left + width) * (blocks == 0 ? 1 : blocks) + right + misalign;
    KernelData d;
    d.count = blocks;
    d.out.emplace_back(*stride * static_cast<size_t>(rows + 1), misalign);
    d.out[0].Fill(rng);
    return d;
}

std::vector<KernelCheck<IntraPredKernels>> PredictionChecks() {
    std::vector<KernelCheck<IntraPredKernels>> checks;
    {
        checks.push_back({"16x16",
                          [](std::mt19937& rng, size_t count, size_t misalign) {
                              size_t stride;
                              return PredictionArea(rng, count, misalign, 16, 16, 1, 0, &stride);
                          },
                          [](const IntraPredKernels& k, KernelData& d) {
                              const size_t blocks = d.count, stride = d.out[0].size() / 17;
                              for (size_t b = 0; b < blocks; ++b)
                                  k.pred16x16[b % kPred16x16Count](d.out[0].data() + stride + 1 + 17 * b,
                                                                   static_cast<ptrdiff_t>(stride));
                          },
                          64});
    }
    {
        checks.push_back({"chroma",
                          [](std::mt19937& rng, size_t count, size_t misalign) {
                              size_t stride;
                              return PredictionArea(rng, count, misalign, 16, 8, 2, 0, &stride);
                          },
                          [](const IntraPredKernels& k, KernelData& d) {
                              const size_t blocks = d.count, stride = d.out[0].size() / 9;
                              for (size_t b = 0; b < blocks; ++b)
                                  k.predChroma[b % kPredChromaCount](d.out[0].data() + stride + 2 + 18 * b,
                                                                     static_cast<ptrdiff_t>(stride));
                          },
                          24});
    }
    // The NxN kernels read a gathered edge: one per block, in its own input.
    for (int n : {4, 8}) {
        {
            checks.push_back({std::to_string(n) + "x" + std::to_string(n),
                              [n](std::mt19937& rng, size_t count, size_t misalign) {
                                  KernelData d;
                                  d.count = Blocks(count);
                                  d.in.emplace_back((3 * n + 1) * d.count, misalign);
                                  d.in[0].Fill(rng);
                                  d.out.emplace_back(static_cast<size_t>(n) * n * d.count, misalign);
                                  d.out[0].Fill(rng);
                                  return d;
                              },
                              [n](const IntraPredKernels& k, KernelData& d) {
                                  for (size_t b = 0; b < d.count; ++b) {
                                      const uint8_t* edge = d.in[0].data() + (3 * n + 1) * b;
                                      uint8_t* dst = d.out[0].data() + static_cast<size_t>(n) * n * b;
                                      (n == 4 ? k.pred4x4 : k.pred8x8)[b % kPredNxNCount](dst, n, edge);
                                  }
                              },
                              24});
        }
    }
    // The 8x8 edge filter: a random raw edge and availability per block, into an output
    // that holds other bytes where a part is missing.
    checks.push_back({"8x8 edge filter",
                      [](std::mt19937& rng, size_t count, size_t misalign) {
                          KernelData d;
                          d.count = Blocks(count);
                          d.in.emplace_back(26 * d.count, misalign);
                          d.in[0].Fill(rng);
                          d.out.emplace_back(25 * d.count, misalign);
                          d.out[0].Fill(rng);
                          return d;
                      },
                      [](const IntraPredKernels& k, KernelData& d) {
                          for (size_t b = 0; b < d.count; ++b) {
                              const uint8_t* raw = d.in[0].data() + 26 * b;
                              const int have = raw[25];
                              k.filter8x8Edge(raw, d.out[0].data() + 25 * b, have & 1, have & 2, have & 4);
                          }
                      },
                      24});
    return checks;
}

TEST(H264IntraKernels, VectorPredictionsMatchPlain) {
    const auto checks = PredictionChecks();
    CheckKernelFamily<IntraPredKernels>(IntraPredFamily(), checks);
}

// Coefficients as a stream gives them: random levels dequantised at a random QP with a
// flat or a random weighted list, each kept where the transform stays within 16 bits for a
// conforming stream (|coefficient| up to 2^11 for 4x4 blocks, 2^10 for 8x8).
void RandomCoefficients(std::mt19937& rng, int n, int16_t* out) {
    const int qp = static_cast<int>(rng() % 52);
    const bool weighted = rng() & 1;
    const int count = n * n;
    uint8_t weights[64];
    for (int k = 0; k < count; ++k)
        weights[k] = weighted ? static_cast<uint8_t>(4 + rng() % 120) : 16;
    const int bound = n == 4 ? 2048 : 1024;
    const int density = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < count; ++k) {
        out[k] = 0;
        if (rng() % 4 >= static_cast<uint32_t>(density)) continue;
        const int ls = weights[k] * (n == 4 ? NormAdjust4x4(qp % 6, k) : NormAdjust8x8(qp % 6, k));
        for (int tries = 0; tries < 8; ++tries) {
            const int level = static_cast<int>(rng() % 41) - 20;
            const int d = ScaleLevel(level, ls, qp, n == 4 ? 4 : 6);
            if (std::abs(d) <= bound) {
                out[k] = static_cast<int16_t>(d);
                break;
            }
        }
    }
}

KernelData TransformData(std::mt19937& rng, size_t count, size_t misalign, int n, int blocksPerUnit,
                         int width, int rows, bool residualOut) {
    KernelData d;
    d.count = Blocks(count);
    const size_t coefficients = static_cast<size_t>(n) * n * blocksPerUnit;
    d.in.emplace_back(coefficients * 2 * d.count, misalign);
    // The buffer may start at an odd address: the blocks are made aside and copied in.
    for (size_t b = 0; b < d.count * blocksPerUnit; ++b) {
        int16_t block[64];
        RandomCoefficients(rng, n, block);
        std::memcpy(d.in[0].data() + 2 * static_cast<size_t>(n) * n * b, block,
                    2 * static_cast<size_t>(n) * n);
    }
    d.out.emplace_back(static_cast<size_t>(width) * rows * d.count * (residualOut ? 2 : 1), misalign);
    d.out[0].Fill(rng);
    return d;
}

std::vector<KernelCheck<InverseTransformKernels>> TransformChecks() {
    using K = InverseTransformKernels;
    std::vector<KernelCheck<K>> checks;
    auto add = [&](const char* name, int n, int blocksPerUnit, int width, int rows, bool residualOut,
                   std::function<void(const K&, const int16_t*, uint8_t*)> one) {
        checks.push_back(
            {name,
             [=](std::mt19937& rng, size_t count, size_t misalign) {
                 return TransformData(rng, count, misalign, n, blocksPerUnit, width, rows, residualOut);
             },
             [=](const K& k, KernelData& d) {
                 // Unaligned inputs are copied to an aligned block first, as the
                 // decoder's blocks are.
                 alignas(16) int16_t block[256];
                 const size_t coefficients = static_cast<size_t>(n) * n * blocksPerUnit;
                 const size_t outBytes = static_cast<size_t>(width) * rows * (residualOut ? 2 : 1);
                 for (size_t b = 0; b < d.count; ++b) {
                     std::memcpy(block, d.in[0].data() + 2 * coefficients * b, 2 * coefficients);
                     one(k, block, d.out[0].data() + outBytes * b);
                 }
             },
             24});
    };
    add("4x4 add", 4, 1, 4, 4, false,
        [](const K& k, const int16_t* c, uint8_t* p) { k.idct4x4Add(p, 4, c); });
    add("8x8 add", 8, 1, 8, 8, false,
        [](const K& k, const int16_t* c, uint8_t* p) { k.idct8x8Add(p, 8, c); });
    add("4x4 dc add", 4, 1, 4, 4, false,
        [](const K& k, const int16_t* c, uint8_t* p) { k.idct4x4DcAdd(p, 4, c[0]); });
    add("8x8 dc add", 8, 1, 8, 8, false,
        [](const K& k, const int16_t* c, uint8_t* p) { k.idct8x8DcAdd(p, 8, c[0]); });
    add("chroma pair add", 4, 2, 8, 4, false,
        [](const K& k, const int16_t* c, uint8_t* p) { k.idct4x4ChromaPairAdd(p, 8, c, c + 16); });
    add("chroma pair dc add", 4, 2, 8, 4, false,
        [](const K& k, const int16_t* c, uint8_t* p) { k.idct4x4ChromaPairDcAdd(p, 8, c[0], c[16]); });
    add("chroma dc add", 4, 8, 16, 8, false, [](const K& k, const int16_t* c, uint8_t* p) {
        int16_t dc[8];
        for (int b = 0; b < 8; ++b)
            dc[b] = c[16 * b];
        k.idctChromaDcAdd(p, 16, dc);
    });
    add("luma dc add", 4, 16, 16, 16, false, [](const K& k, const int16_t* c, uint8_t* p) {
        int16_t dc[16];
        for (int b = 0; b < 16; ++b)
            dc[b] = static_cast<int16_t>(c[16 * b] * (b & 1 ? 15 : 1));  // odd blocks clip
        k.idctLumaDcAdd(p, 16, dc);
    });
    // DCs far past the sample range, to clip at both ends.
    add("chroma dc add, clipped", 4, 8, 16, 8, false, [](const K& k, const int16_t* c, uint8_t* p) {
        int16_t dc[8];
        for (int b = 0; b < 8; ++b)
            dc[b] = static_cast<int16_t>(c[16 * b] * 15);
        k.idctChromaDcAdd(p, 16, dc);
    });
    add("4x4 residual", 4, 1, 4, 4, true, [](const K& k, const int16_t* c, uint8_t* p) {
        int16_t out[16];
        k.idct4x4Residual(out, 4, c);
        std::memcpy(p, out, sizeof out);
    });
    add("8x8 residual", 8, 1, 8, 8, true, [](const K& k, const int16_t* c, uint8_t* p) {
        int16_t out[64];
        k.idct8x8Residual(out, 8, c);
        std::memcpy(p, out, sizeof out);
    });
    return checks;
}

TEST(H264IntraKernels, VectorTransformsMatchPlain) {
    const auto checks = TransformChecks();
    CheckKernelFamily<InverseTransformKernels>(InverseTransformFamily(), checks);
}

// Dequantisation: blocks of levels, mostly zero with a few non-zero ones of every size
// (16-bit extremes too, where the products pass 32 bits and the results wrap), factors up
// to 255 x 58, every QP, from scan position 0 or 1, frame and field scans.
std::vector<KernelCheck<DequantKernels>> DequantChecks() {
    std::vector<KernelCheck<DequantKernels>> checks;
    for (int n : {16, 64}) {
        checks.push_back({n == 16 ? "4x4" : "8x8",
                          [n](std::mt19937& rng, size_t count, size_t misalign) {
                              KernelData d;
                              d.count = Blocks(count);
                              // Per block: levels, factors (n each, 16-bit), then QP and first.
                              const size_t bytes = 4 * n + 2;
                              d.in.emplace_back(bytes * d.count, misalign);
                              for (size_t b = 0; b < d.count; ++b) {
                                  std::vector<int16_t> v(2 * n);
                                  for (int k = 0; k < n; ++k) {
                                      const uint32_t pick = rng() % 16;
                                      v[k] = pick < 10 ? 0
                                             : pick < 14
                                                 ? static_cast<int16_t>(static_cast<int>(rng() % 61) - 30)
                                                 : static_cast<int16_t>(rng());
                                      v[n + k] = static_cast<int16_t>(1 + rng() % (255 * 58));
                                  }
                                  uint8_t* at = d.in[0].data() + bytes * b;
                                  std::memcpy(at, v.data(), 4 * n);
                                  at[4 * n] = static_cast<uint8_t>(rng() % 52);
                                  at[4 * n + 1] =
                                      static_cast<uint8_t>(rng() % 4);  // bit 0 first, bit 1 field
                              }
                              d.out.emplace_back((2 * n + 2) * d.count, misalign);
                              d.out[0].Fill(rng);
                              return d;
                          },
                          [n](const DequantKernels& k, KernelData& d) {
                              const size_t bytes = 4 * n + 2;
                              const uint8_t* scans[2] = {n == 16 ? kZigZag4x4 : kZigZag8x8,
                                                         n == 16 ? kFieldScan4x4 : FieldScan8x8()};
                              for (size_t b = 0; b < d.count; ++b) {
                                  alignas(16) int16_t levels[64], ls[64], out[64];
                                  const uint8_t* at = d.in[0].data() + bytes * b;
                                  std::memcpy(levels, at, 2 * n);
                                  std::memcpy(ls, at + 2 * n, 2 * n);
                                  const int qp = at[4 * n], first = n == 16 ? at[4 * n + 1] & 1 : 0;
                                  const int flags = (n == 16 ? k.dequant4x4 : k.dequant8x8)(
                                      levels, ls, qp, scans[at[4 * n + 1] >> 1], first, out);
                                  uint8_t* o = d.out[0].data() + (2 * n + 2) * b;
                                  std::memcpy(o, out, 2 * n);
                                  o[2 * n] = static_cast<uint8_t>(flags);
                                  o[2 * n + 1] = 0;
                              }
                          },
                          24});
    }
    return checks;
}

TEST(H264IntraKernels, VectorDequantisationMatchesPlain) {
    const auto checks = DequantChecks();
    CheckKernelFamily<DequantKernels>(DequantFamily(), checks);
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(DequantFamily()),
                                         KernelFamilyCovered(IntraPredFamily()),
                                         KernelFamilyCovered(InverseTransformFamily())};
}  // namespace
