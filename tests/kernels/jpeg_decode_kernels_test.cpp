// The JPEG decoder's kernels: the vector inverse DCTs against the plain ones, byte for byte
// on blocks whose intermediates fit 16 bits (through the kernel test runner), and every
// vector converter twin against its plain member, byte for byte, at aligned and odd
// destinations (through the unaligned-destination wrappers), with their timings.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "codecs/jpeg/jpeg_converters.h"
#include "codecs/jpeg/jpeg_globals.h"
#include "codecs/jpeg/jpeg_kernels.h"
#include "host/core/fourcc.h"
#include "tests/support/kernel_check.h"
#include "tests/support/requirements.h"

namespace {

// Dequantised-looking blocks: DC up to 1000, the rest up to 300, rows past a random count zero
// (as the block decoder leaves them). Every intermediate of both passes then fits 16 bits.
void FillBlocks(std::mt19937& rng, SInt16* blocks, UInt8* rowCounts, size_t count) {
    UInt32 x = static_cast<UInt32>(rng()) | 1;  // a cheap generator per call: the counts run to 20000 blocks
    auto next = [&x] {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        return x;
    };
    for (size_t b = 0; b < count; ++b) {
        const int rows = 1 + static_cast<int>(next() % 8);
        rowCounts[b] = static_cast<UInt8>(rows);
        for (int i = 0; i < 64; ++i) {
            const int most = i == 0 ? 1000 : 300;
            blocks[64 * b + i] =
                i / 8 < rows ? static_cast<SInt16>(static_cast<int>(next() % (2 * most + 1)) - most) : 0;
        }
    }
    rowCounts[count] = 0;
}

std::vector<KernelCheck<JPEGDecodeKernels>> IDCTChecks() {
    KernelCheck<JPEGDecodeKernels> flex;
    flex.name = "inverse DCT, block after block";
    flex.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        // 16-bit samples: misaligned by whole samples (2 misalign bytes), never by an odd byte.
        d.in.emplace_back(count * 128, 2 * misalign);
        d.in.emplace_back(count + 1, 0);
        d.out.emplace_back(count * 128, 2 * misalign + 2);
        FillBlocks(rng, reinterpret_cast<SInt16*>(d.in[0].data()), d.in[1].data(), count);
        d.out[0].Fill(rng);
        return d;
    };
    flex.run = [](const JPEGDecodeKernels& k, KernelData& d) {
        k.idctFlex(reinterpret_cast<const SInt16*>(d.in[0].data()),
                   reinterpret_cast<SInt16*>(d.out[0].data()), d.in[1].data());
    };
    flex.timingCount = 1024;
    KernelCheck<JPEGDecodeKernels> wide;
    wide.name = "inverse DCT, 4:2:0 macroblocks";
    // Elements are blocks here too: count blocks make (count + 5) / 6 macroblocks.
    wide.make = [](std::mt19937& rng, size_t blocks, size_t misalign) {
        KernelData d;
        const size_t count = (blocks + 5) / 6;
        d.count = count;
        d.in.emplace_back(count * 6 * 128, 2 * misalign);
        d.in.emplace_back(count * 7, 0);
        d.out.emplace_back(count * 6 * 128, 2 * misalign + 2);
        for (size_t m = 0; m < count; ++m)
            FillBlocks(rng, reinterpret_cast<SInt16*>(d.in[0].data()) + m * 384, d.in[1].data() + 7 * m, 6);
        d.out[0].Fill(rng);
        return d;
    };
    wide.run = [](const JPEGDecodeKernels& k, KernelData& d) {
        for (size_t m = 0; m < d.count; ++m)
            k.idct(reinterpret_cast<const SInt16*>(d.in[0].data()) + m * 384,
                   reinterpret_cast<SInt16*>(d.out[0].data()) + m * 384, d.in[1].data() + 7 * m);
    };
    wide.timingCount = 1536;
    return {flex, wide};
}

TEST(JPEGDecodeKernels, VectorInverseDCTsEqualThePlainOnes) {
    CheckKernelFamily<JPEGDecodeKernels>(JPEGDecodeKernelFamily(), IDCTChecks());
}

// The table kind each plain member reads its bytes through, and its bytes per pixel.
struct Member {
    JPEGConverterProc scalar;
    int kind;
    int bytesPerPixel;
    bool rgb555 = false;
};

Member Describe(JPEGConverterProc p) {
    const JPEGConverterProc video2[] = {yuvtoYUV422UOne, ytoYUV422UOne, yto2vuyOne,      yuvto2vuyOne,
                                        yuv422toYUV422U, yuv422to2vuy,  yuv411toYUV422U, yuv411to2vuy};
    const JPEGConverterProc videoS[] = {ytoYUV422SOne, yuvtoYUV422SOne, yuv422toYUV422S, yuv411toYUV422S};
    const JPEGConverterProc v408[] = {ytoV408One, yuvtoV408One, yuv422toV408, yuv411toV408};
    const JPEGConverterProc r408[] = {ytoR408One, yuvtoR408One, yuv422toR408, yuv411toR408};
    const JPEGConverterProc rgb16[] = {yto16BERGBOne,       yuvto16BERGBOne, yuvto16BERGBTabOne,
                                       yuvto16BERGB2111Tab, yuvto16BERGB,    yuvto16BERGBTab};
    for (auto q : video2)
        if (q == p) return {p, 2, 2};
    for (auto q : videoS)
        if (q == p) return {p, 1, 2};
    for (auto q : v408)
        if (q == p) return {p, 2, 4};
    for (auto q : r408)
        if (q == p) return {p, 3, 4};
    for (auto q : rgb16)
        if (q == p) return {p, 1, 2, true};
    return {p, 1, 4};  // the 32-bit members
}

struct Tables {
    std::unique_ptr<JPEGDGlobals> g = std::make_unique<JPEGDGlobals>();
    explicit Tables(int kind) {
        JPEGDInitEngine(g.get(), FourCC("jpeg"), 0x10);
        UpdatePinAndGammaTables(g.get(), kind);
        g->conversionTables.colourDifference = sJPEGyuvrgbTables.data() + 256;
    }
    ~Tables() { JPEGDDisposeEngine(g.get()); }
};

TEST(JPEGDecodeKernels, VectorConvertersGiveThePlainMembersBytes) {
    const JPEGDecodeKernels& vector = JPEGKernelsFor(0x10);
    REQUIRE_OR_SKIP(vector.twinCount != 0, "no vector converters on this processor");
    std::mt19937 rng(99);
    for (size_t i = 0; i < vector.twinCount; ++i) {
        const JPEGVectorTwin& twin = vector.twins[i];
        const Member m = Describe(twin.scalar);
        Tables t(m.kind);
        const int width = twin.widthBytes, rows = twin.rows;
        const int pixels = width / m.bytesPerPixel;
        // Sample blocks for the member's layout: 4:2:0 (16 rows), 4:2:2 (16 wide) or one block each.
        alignas(16) SInt16 samples[12 * 64];
        ComponentBlocks blocks;
        const SInt16* layout[4];
        if (rows == 16) {
            layout[0] = samples, layout[1] = samples + 256, layout[2] = samples + 256, layout[3] = samples;
        } else if (pixels == 16) {
            layout[0] = samples, layout[1] = samples + 128, layout[2] = samples + 192, layout[3] = samples;
        } else {
            layout[0] = samples, layout[1] = samples + 64, layout[2] = samples + 128,
            layout[3] = samples + 192;
        }
        std::memcpy(blocks.component, layout, sizeof layout);
        double scalarNs = 0, vectorNs = 0;
        for (int round = 0; round < 200; ++round) {
            // Levels with overshoot; by turns the extremes of 16-bit samples, where sums saturate.
            for (SInt16& s : samples)
                s = round % 10 == 9 ? static_cast<SInt16>(rng() % 2 ? 32767 - rng() % 600 : -32768 + rng() % 600)
                                    : static_cast<SInt16>(static_cast<int>(rng() % 9001) - 4500);
            const SInt32 pad = round % 5 == 0 ? 0 : static_cast<SInt32>(rng() % 13);
            const size_t misalign = round % 3 == 0 ? 0 : rng() % 16;
            const SInt32 rowBytes = width + pad;
            const size_t size = static_cast<size_t>(rowBytes) * (rows - 1) + width;
            KernelBuffer expected(size, misalign), actual(size, misalign);
            expected.Fill(rng);
            std::memcpy(actual.data(), expected.data(), size);
            twin.scalar(expected.data(), &blocks, rowBytes, &t.g->conversionTables);
            JPEGConverterProc chosen =
                AccelerateConversionRoutine(t.g.get(), twin.scalar, actual.data(), rowBytes);
            ASSERT_NE(chosen, twin.scalar);
            chosen(actual.data(), &blocks, rowBytes, &t.g->conversionTables);
            for (size_t b = 0; b < size; ++b)
                ASSERT_EQ(expected.data()[b], actual.data()[b])
                    << twin.name << " byte " << b << " (row " << b / rowBytes << ") round " << round;
            if (round == 0) {
                scalarNs = kernel_check::TimeRuns(
                    [&] { twin.scalar(expected.data(), &blocks, rowBytes, &t.g->conversionTables); },
                    std::chrono::milliseconds(5));
                vectorNs = kernel_check::TimeRuns(
                    [&] { twin.twin(actual.data(), &blocks, rowBytes, &t.g->conversionTables); },
                    std::chrono::milliseconds(5));
            }
        }
        std::printf(
            "[kernel] jpeg converter %-22s (%2d x %2d bytes): plain %6.1f ns, vector %5.1f ns per MCU\n",
            twin.name, width, rows, scalarNs, vectorNs);
    }
}

// The twin is chosen only for gamma 1, and then only on the vector table.
TEST(JPEGDecodeKernels, TwinsOnlyAtGammaOne) {
    Tables t(1);
    alignas(16) UInt8 base[16];
    EXPECT_EQ(AccelerateConversionRoutine(t.g.get(), yto32ARGBOne, base, 64),
              JPEGKernelsFor(0x10).twinCount ? vec_yto32ARGBOne : yto32ARGBOne);
    EXPECT_EQ(AccelerateConversionRoutine(t.g.get(), yto32ARGBOne, base + 4, 64),
              JPEGKernelsFor(0x10).twinCount ? vec_Misaligned32BytesWide : yto32ARGBOne);
    EXPECT_EQ(AccelerateConversionRoutine(t.g.get(), ytogreyOnePin, base, 64), ytogreyOnePin);  // no twin
    // 'r408' and 555 colour have no exact twin and run plain.
    EXPECT_EQ(AccelerateConversionRoutine(t.g.get(), yuv422toR408, base, 64), yuv422toR408);
    EXPECT_EQ(AccelerateConversionRoutine(t.g.get(), yuvto16BERGBTab, base, 64), yuvto16BERGBTab);
    t.g->lastGammaRatio = 0x10001;
    EXPECT_EQ(AccelerateConversionRoutine(t.g.get(), yto32ARGBOne, base, 64), yto32ARGBOne);
    t.g->lastGammaRatio = 0x10000;
    t.g->processorFeatures = 0;
    EXPECT_EQ(AccelerateConversionRoutine(t.g.get(), yto32ARGBOne, base, 64), yto32ARGBOne);
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(JPEGDecodeKernelFamily())};
}  // namespace
