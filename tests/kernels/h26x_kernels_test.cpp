// The H.263 encoder's difference routines and the 4:2:2 row interleave: the SSE2 variants against
// the plain ones, byte for byte, on random samples at odd alignments, with a timing of each.
#include <gtest/gtest.h>

#include <algorithm>

#include "codecs/image/h26x/core/h26x_color.h"
#include "codecs/image/h26x/core/h26x_color_kernels.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/core/h26x_mc.h"
#include "tests/support/kernel_check.h"

namespace {

// Up to 24 blocks a run: each a 16-bit block and a 9 x 9 reference area of a plane 24 bytes wide,
// read at the block's index modulo 5 bytes in.
constexpr size_t kStride = 24;

KernelCheck<H26xMotionKernels> Difference(const char* name, int hx, int hy) {
    KernelCheck<H26xMotionKernels> k;
    k.name = name;
    k.timingCount = 256;
    k.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = std::clamp<size_t>(count, 1, 24);  // blocks: a few dozen show any fault
        d.in.emplace_back(d.count * 9 * kStride, misalign);
        d.in[0].Fill(rng);
        d.out.emplace_back(d.count * 128, 2 * misalign);  // blocks are 16-bit: even addresses
        d.out[0].Fill(rng);
        return d;
    };
    k.run = [hx, hy, name](const H26xMotionKernels& t, KernelData& d) {
        const std::string which = name;
        for (size_t b = 0; b < d.count; ++b) {
            auto* block = reinterpret_cast<int16_t*>(d.out[0].data() + 128 * b);
            const uint8_t* ref = d.in[0].data() + 9 * kStride * b + (b % 5);
            if (which == "forward difference")
                t.forwardDiff(block, ref, kStride);
            else if (which.rfind("luma", 0) == 0)
                t.forY(block, ref, kStride, hx, hy);
            else
                t.forUV(block, ref, kStride, hx, hy);
        }
    };
    return k;
}

TEST(H26xKernels, EveryVariantMatchesThePlainOne) {
    std::vector<KernelCheck<H26xMotionKernels>> checks = {
        Difference("forward difference", 0, 0), Difference("luma whole", 0, 0),
        Difference("luma half x", 1, 0),        Difference("luma half y", 0, 1),
        Difference("luma half xy", 1, 1),       Difference("chroma half xy", 1, 1),
        Difference("chroma half x", 1, 0)};
    CheckKernelFamily<H26xMotionKernels>(H26xMotionFamily(), checks);

    KernelCheck<H26xColorKernels> interleave;
    interleave.name = "4:2:2 row";
    interleave.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.in.emplace_back(2 * count, misalign);
        d.in.emplace_back(count, misalign + 1);
        d.in.emplace_back(count, misalign + 2);
        for (auto& b : d.in) b.Fill(rng);
        d.out.emplace_back(4 * count, misalign + 3);
        d.out[0].Fill(rng);
        return d;
    };
    interleave.run = [](const H26xColorKernels& t, KernelData& d) {
        const auto n = static_cast<int32_t>(d.count);
        t.interleaveRow(d.in[0].data(), d.in[1].data(), d.in[2].data(), d.out[0].data(), n / 2, 0x00);
        t.interleaveRow(d.in[0].data(), d.in[1].data(), d.in[2].data(), d.out[0].data() + 2 * (n / 2) * 4 / 2, n - n / 2, 0x80);
    };
    // Two rows of ARGB from random samples, and from every sample value (the SSE2 variant's
    // fixed point against the tables entry for entry).
    static ColorTables* tables = nullptr;
    static SundryTables* sundry = nullptr;
    ASSERT_EQ(COLOR_Init(&tables, kH26xDecoderMode), kErrNone);
    ASSERT_EQ(InitSundryTables(&sundry, kH26xDecoderMode), kErrNone);
    KernelCheck<H26xColorKernels> argb;
    argb.name = "ARGB row pair";
    argb.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        const size_t groups = (count + 1) / 2;
        d.in.emplace_back(2 * groups, misalign);
        d.in.emplace_back(2 * groups, misalign + 1);
        d.in.emplace_back(groups, misalign + 2);
        d.in.emplace_back(groups, misalign + 3);
        for (auto& b : d.in) b.Fill(rng);
        if (count == 256)
            for (size_t i = 0; i < 2 * groups; ++i) d.in[0].data()[i] = static_cast<uint8_t>(i);
        d.out.emplace_back(8 * groups, misalign);
        d.out.emplace_back(8 * groups, misalign + 1);
        for (auto& b : d.out) b.Fill(rng);
        return d;
    };
    argb.run = [](const H26xColorKernels& t, KernelData& d) {
        t.yuvToARGBPair(d.in[0].data(), d.in[1].data(), d.in[2].data(), d.in[3].data(), d.out[0].data(),
                        d.out[1].data(), static_cast<int32_t>((d.count + 1) / 2), tables, sundry->clip);
    };
    KernelCheck<H26xColorKernels> every = argb;
    every.name = "ARGB every sample";
    every.make = [argb](std::mt19937& rng, size_t, size_t misalign) {
        KernelData d = argb.make(rng, 512, misalign);
        for (size_t i = 0; i < 256; ++i) {
            d.in[0].data()[i] = d.in[1].data()[i + 256] = d.in[2].data()[i] = static_cast<uint8_t>(i);
            d.in[3].data()[255 - i] = static_cast<uint8_t>(i);
        }
        return d;
    };
    const std::vector<KernelCheck<H26xColorKernels>> colour = {interleave, argb, every};
    CheckKernelFamily<H26xColorKernels>(H26xColorFamily(), colour);
    COLOR_Kill(&tables);
    KillSundryTables(&sundry);
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(H26xColorFamily()),
                                         KernelFamilyCovered(H26xMotionFamily())};
}  // namespace
