// The DV decoder's kernels: each vector kernel against its plain twin on random segments and
// blocks, through the kernel test runner (equal, or equal once the plain result is put in the
// vector's form: clamped bytes, quarter-size luma in pairs), with their timings; the
// deinterlace forms within the two they may differ by.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/image/dv/dv_kernels.h"
#include "tests/support/kernel_check.h"

namespace {

using Check = KernelCheck<DVDecodeKernels>;

// Segments for `count` elements: 1 .. 4 of them (about 300 per check over the runner's counts).
size_t Segments(size_t count) { return 1 + count % 4; }

// Bytes from a cheap generator seeded by the runner's (the buffers run to half a megabyte).
void FastFill(std::mt19937& rng, KernelBuffer& b) {
    UInt32 x = static_cast<UInt32>(rng()) | 1;
    for (size_t i = 0; i < b.size(); ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b.data()[i] = static_cast<UInt8>(x >> 24);
    }
}

// An instance of 'dvc ' (or another system) at an accuracy, its tables built.
struct Instance {
    DVCDecoGlobals g;
    Instance(OSType subtype, SInt16 accuracy, OSType format = kDV2vuyFormat) {
        DVSetSystem(&g, subtype, kDVFastQS);
        g.accuracy = accuracy;
        DVBuildGammaTables(&g);
        DVChooseKernels(&g, format);
    }
};

// Random segments whose quantiser shifts are all 8 (QNO 15, class 0): every amplitude, escapes
// included, is then within the range where the vector dequantisation is exact.
KernelData RandomSegments(std::mt19937& rng, size_t count, size_t misalign) {
    KernelData d;
    const size_t n = Segments(count);
    d.count = n;
    d.in.emplace_back(400 * n, misalign);
    FastFill(rng, d.in[0]);
    static constexpr int kAreas[6] = {4, 18, 32, 46, 60, 70};
    for (size_t s = 0; s < n; ++s)
        for (int m = 0; m < 5; ++m) {
            UInt8* mb = d.in[0].data() + 400 * s + 80 * m;
            mb[3] = static_cast<UInt8>((mb[3] & 0x60) | 0x0F);  // no error status, QNO 15
            for (int a : kAreas) mb[a + 1] &= 0xCF;            // class 0
        }
    d.out.emplace_back(n * 30 * (128 + 1), 0);
    FastFill(rng, d.out[0]);
    return d;
}

void RunVLD(const DVDecodeKernels& k, KernelData& d, bool threePass) {
    static const Instance instance(FourCC("dvc "), 1023);
    const DVCDecoGlobals& g = instance.g;
    DVDecoSegmentContext ctx;
    DctModeCacheEntry modes[2];
    UInt8 dest[16];
    InitDecodeStructures(&g, &ctx, modes, dest, 1440);
    modes[0].maxCoefficientToParse = threePass ? 63 : 5;
    modes[1].maxCoefficientToParse = threePass ? 63 : 11;
    UInt8* out = d.out[0].data();
    for (size_t s = 0; s < d.count; ++s) {
        (threePass ? k.vld3 : k.vld1)(d.in[0].data() + 400 * s, &ctx, modes);
        for (const DCTBlockRecord& b : ctx.block) {
            // The one-pass decoders agree on the positions their limits reach (the plain one
            // leaves the rest of the block as it was).
            SInt16 coef[64];
            std::memcpy(coef, b.coef, sizeof coef);
            if (!threePass) {
                static constexpr int kWindow[12] = {0, 1, 2, 8, 9, 16, 32, 33, 34, 40, 41, 48};
                SInt16 w[64] = {};
                for (int p : kWindow) w[p] = coef[p];
                std::memcpy(coef, w, sizeof w);
            }
            std::memcpy(out, coef, 128);
            out[128] = b.coefIndex;
            out += 129;
        }
    }
}

// Blocks whose every intermediate fits 16 bits, through a transform; the plain result put in
// the vector's form.
KernelData RandomBlocks(std::mt19937& rng, size_t count, size_t misalign) {
    KernelData d;
    const size_t n = Segments(count);
    d.count = n;
    d.in.emplace_back(n * 30 * 130, misalign);
    for (size_t i = 0; i < n * 30; ++i) {
        SInt16 coef[64] = {};
        const int mode = static_cast<int>(rng() % 2), last = 1 + static_cast<int>(rng() % 64);
        coef[0] = static_cast<SInt16>(static_cast<int>(rng() % 8000) - 4000);
        for (int j = 1; j < last; ++j)
            coef[sgkZigZagToDirectAreaArray[64 * mode + j] & 63] = static_cast<SInt16>(static_cast<int>(rng() % 801) - 400);
        UInt8* p = d.in[0].data() + 130 * i;
        std::memcpy(p, coef, 128);
        p[128] = static_cast<UInt8>(mode);
        p[129] = static_cast<UInt8>(last);
    }
    d.out.emplace_back(n * 30 * 64, 0);
    FastFill(rng, d.out[0]);
    return d;
}

void RunIDCT(const DVDecodeKernels& k, KernelData& d, int level) {
    const bool vector = k.idct[0] != IDCT_FS;
    static const Instance instance(FourCC("dvcp"), 1023);
    const DVCDecoGlobals& g = instance.g;
    DVDecoSegmentContext ctx;
    DctModeCacheEntry modes[2];
    UInt8 dest[16];
    InitDecodeStructures(&g, &ctx, modes, dest, 1440);
    ctx.dctCountAverage = 30;  // 4:2:0 at quarter size in a 2-byte format: all blocks in pairs
    const bool quarter = level >= 2;
    for (size_t s = 0; s < d.count; ++s) {
        for (int i = 0; i < 30; ++i) {
            const UInt8* p = d.in[0].data() + (30 * s + i) * 130;
            std::memcpy(ctx.block[i].coef, p, 128);
            ctx.block[i].dctMode = p[128];
            ctx.block[i].coefIndex = p[129];
            if (level == 3) {  // the one-pass level: only the first 6 or 12 scan positions
                const int keep = p[128] ? 12 : 6;
                SInt16 w[64] = {};
                for (int j = 0; j < keep; ++j) {
                    const int z = sgkZigZagToDirectAreaArray[64 * p[128] + j] & 63;
                    w[z] = ctx.block[i].coef[z];
                }
                std::memcpy(ctx.block[i].coef, w, sizeof w);
                ctx.block[i].coefIndex = static_cast<UInt8>(std::min<int>(p[129], keep));
            }
        }
        k.idct[level](&ctx);
        UInt8* out = d.out[0].data() + s * 30 * 64;
        // Ring order: in 4:2:0 it is luma 0..3 of each macroblock, then Cr and Cb of each.
        const DCTBlockRecord* b = &ctx.block[0];
        for (int i = 0; i < 30; ++i, b = b->nextDCT, out += 64) {
            const int bytes = level == 0 ? 64 : 32;
            if (vector) {
                if (!quarter || i % 2 == 0) std::memcpy(out, b->coef, bytes);
                continue;
            }
            auto clamp = [](int v) { return static_cast<UInt8>(v < 0 ? 0 : v > 255 ? 255 : v); };
            if (!quarter) {
                for (int j = 0; j < bytes; ++j) out[j] = clamp(b->coef[j]);
            } else if (i % 2 == 0) {
                for (int r = 0; r < 4; ++r)
                    for (int j = 0; j < 4; ++j) {
                        out[8 * r + j] = clamp(b->coef[8 * r + 2 * j]);
                        out[8 * r + 4 + j] = clamp(b->nextDCT->coef[8 * r + 2 * j]);
                    }
            }
        }
    }
}

// Samples 1 .. 254 (where the scalar tables at gamma 1.0 are the identity), output at full
// size for a sampling and format.
KernelData RandomSamples(std::mt19937& rng, size_t count, size_t misalign) {
    KernelData d;
    const size_t n = Segments(count);
    d.count = n;
    d.in.emplace_back(n * 30 * 64, misalign);
    FastFill(rng, d.in[0]);
    for (size_t i = 0; i < d.in[0].size(); ++i) d.in[0].data()[i] = static_cast<UInt8>(1 + d.in[0].data()[i] % 254);
    d.out.emplace_back(1440 * 16 * n, 0);  // a band of 16 lines per segment
    FastFill(rng, d.out[0]);
    return d;
}

void RunPixOut(const DVDecodeKernels& k, KernelData& d, OSType subtype, OSType format) {
    const Instance instance(subtype, 1023, format);
    const DVCDecoGlobals& g = instance.g;
    const bool vector = k.vld3 != VLD_3_Passes;
    const DVSampling sampling = DVSamplingForFlags(g.codecModes);
    const ptrdiff_t rowBytes = 1440;  // a band of 16 lines per segment; macroblocks 256 bytes apart
    for (size_t s = 0; s < d.count; ++s) {
        UInt8* base = d.out[0].data() + s * 1440 * 16;
        DVDecoSegmentContext ctx;
        DctModeCacheEntry modes[2];
        InitDecodeStructures(&g, &ctx, modes, base, rowBytes);
        for (int m = 0; m < 5; ++m) {
            ctx.mb[m].pixelPtr = base + 256 * m;
            ctx.mb[m].pixelPtr_23 = ctx.mb[m].pixelPtr + 16 * g.bytesPerPixel;
            ctx.mb[m].rowBytes = rowBytes;
        }
        const DVPixOutProc proc = k.pixOut(sampling, DVDecodeLevel::kFS, format);
        for (int i = 0; i < 30; ++i) {
            const UInt8* p = d.in[0].data() + (30 * s + i) * 64;
            if (vector)
                std::memcpy(ctx.block[i].coef, p, 64);
            else
                for (int j = 0; j < 64; ++j) ctx.block[i].coef[j] = p[j];
        }
        proc(&ctx);
    }
}

std::vector<Check> Checks() {
    std::vector<Check> c;
    c.push_back({"vld 3 passes", RandomSegments, [](const DVDecodeKernels& k, KernelData& d) { RunVLD(k, d, true); },
                 270});
    c.push_back({"vld 1 pass", RandomSegments, [](const DVDecodeKernels& k, KernelData& d) { RunVLD(k, d, false); },
                 270});
    const char* names[4] = {"idct FS", "idct HS", "idct QS", "idct QS_LQ"};
    for (int level = 0; level < 4; ++level)
        c.push_back({names[level], RandomBlocks,
                     [level](const DVDecodeKernels& k, KernelData& d) { RunIDCT(k, d, level); }, 270});
    struct Out {
        const char* name;
        OSType subtype, format;
    } outs[] = {{"pixout 411 2vuy FS", FourCC("dvc "), kDV2vuyFormat},
                {"pixout 420 yuvs FS", FourCC("dvcp"), kDVyuvsFormat},
                {"pixout 422 v408 FS", FourCC("dv5n"), kDVv408Format},
                {"pixout 411 r408 FS", FourCC("dvpp"), kDVr408Format}};
    for (const Out& o : outs)
        c.push_back({o.name, RandomSamples,
                     [o](const DVDecodeKernels& k, KernelData& d) { RunPixOut(k, d, o.subtype, o.format); }, 270});
    return c;
}

TEST(DVDecodeKernels, VectorAgainstPlain) {
    const std::vector<Check> checks = Checks();
    CheckKernelFamily(DVDecodeKernelFamily(), std::span<const Check>(checks));
}

TEST(DVDecodeKernels, DeinterlaceFormsEqualThePlainOnes) {
    const auto variants = DVDecodeKernelFamily().variants();
    std::mt19937 rng(4);
    for (int f = 0; f < 3; ++f) {
        for (int round = 0; round < 20; ++round) {
            const int height = 1 + static_cast<int>(rng() % 40), width = 8 * (1 + static_cast<int>(rng() % 12));
            const ptrdiff_t rowBytes = 16 * ((width * (f ? 4 : 2) + 15) / 16) + 16 * (rng() % 2);
            std::vector<UInt8> plain(rowBytes * height + 16), vector;
            for (UInt8& b : plain) b = static_cast<UInt8>(rng());
            vector = plain;
            UInt8* pa = plain.data() + (16 - reinterpret_cast<uintptr_t>(plain.data()) % 16) % 16;
            UInt8* va = vector.data() + (16 - reinterpret_cast<uintptr_t>(vector.data()) % 16) % 16;
            if ((pa - plain.data()) != (va - vector.data())) continue;
            variants[0].table.deinterlace[f](height, width, pa, rowBytes);
            variants[variants.size() - 1].table.deinterlace[f](height, width, va, rowBytes);
            for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(plain[i], vector[i]) << f << " " << i;
        }
    }
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(DVDecodeKernelFamily())};
}  // namespace
