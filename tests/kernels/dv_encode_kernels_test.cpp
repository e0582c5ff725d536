// The DV encoder's kernels: every variant of the family against the plain one on random and
// extreme blocks (samples of -128 and 127, where the vector lanes come closest to overflow):
// the mode decision and the full-size and one-field transforms equal; the quarter-size forms
// equal where horizontal luma pairs are equal (what pixel input gives a half-width source) and
// keeping the full width otherwise; the locators' maps, flags and cache equal, their area
// summaries equal below the 990 clamp; the vector pixel input of every format, straight and
// through the misaligned-source wrapper.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/image/dv/dv_kernels.h"
#include "tests/support/kernel_check.h"

namespace {

const DVEncodeKernels& Plain() { return DVEncodeKernelFamily().variants()[0].table; }

void FillBlock(DVCompBlock& b, std::mt19937& rng, int kind) {
    std::uniform_int_distribution<int> sample(-128, 127);
    for (int i = 0; i < 64; ++i) {
        switch (kind % 4) {
            case 0: b.coef[i] = static_cast<SInt16>(sample(rng)); break;
            case 1: b.coef[i] = static_cast<SInt16>(rng() & 1 ? 127 : -128); break;
            case 2: b.coef[i] = static_cast<SInt16>(((i >> 3) + (i & 7)) & 1 ? 127 : -128); break;
            default: b.coef[i] = static_cast<SInt16>(kind & 4 ? 127 : -128); break;
        }
    }
}

TEST(DVEncodeKernels, TransformsAndModeDecisionEqualThePlainOnes) {
    std::mt19937 rng(1701);
    for (const auto& v : DVEncodeKernelFamily().variants()) {
        const DVEncodeKernels& k = v.table;
        for (int n = 0; n < 2000; ++n) {
            DVCompBlock in{};
            FillBlock(in, rng, n);
            for (int t : {10, 50}) ASSERT_EQ(k.calcDCTMode(&in, t), Plain().calcDCTMode(&in, t)) << v.name << " " << n;
            DVCompBlock a = in, b = in;
            k.fdct8x8(&a, &a);
            Plain().fdct8x8(&b, &b);
            ASSERT_EQ(0, std::memcmp(a.coef, b.coef, sizeof a.coef)) << v.name << " 8-8 " << n;
            a = in, b = in;
            k.fdct2x4x8(&a, &a);
            Plain().fdct2x4x8(&b, &b);
            ASSERT_EQ(0, std::memcmp(a.coef, b.coef, sizeof a.coef)) << v.name << " 2-4-8 " << n;
            // One field and its low-quality form, two blocks along a chain.
            for (bool lq : {false, true}) {
                DVCompBlock x[2] = {in, in}, y[2] = {in, in};
                for (SInt16& c : x[1].coef) c = static_cast<SInt16>(-c - 1 < -128 ? -128 : -c - 1);
                y[1] = x[1];
                x[0].nextDCT = &x[1], x[1].nextDCT = &x[0], y[0].nextDCT = &y[1], y[1].nextDCT = &y[0];
                (lq ? k.fdctHS_LQ : k.fdctHS)(x, 2);
                (lq ? Plain().fdctHS_LQ : Plain().fdctHS)(y, 2);
                for (int i = 0; i < 2; ++i) {
                    ASSERT_EQ(0, std::memcmp(x[i].coef, y[i].coef, sizeof x[i].coef)) << v.name << " HS " << lq << " " << n;
                    ASSERT_EQ(x[i].dctMode, 1);
                }
            }
            // Quarter size: equal on equal pairs.
            DVCompBlock pairs = in;
            for (int i = 0; i < 64; i += 2) pairs.coef[i + 1] = pairs.coef[i];
            for (bool lq : {false, true}) {
                DVCompBlock x = pairs, y = pairs;
                x.nextDCT = &x, y.nextDCT = &y;
                EXPECT_EQ((lq ? k.fdctQS_LQ : k.fdctQS)(&x, 1), &x);
                (lq ? Plain().fdctQS_LQ : Plain().fdctQS)(&y, 1);
                ASSERT_EQ(0, std::memcmp(x.coef, y.coef, sizeof x.coef)) << v.name << " QS " << lq << " " << n;
            }
        }
    }
}

// The vector quarter-size forms keep the horizontal detail the plain ones halve.
TEST(DVEncodeKernels, VectorQuarterSizeKeepsTheFullWidth) {
    const auto variants = DVEncodeKernelFamily().variants();
    ASSERT_GE(variants.size(), 2u) << "the vector variant is missing (every x86-64 processor has SSE2)";
    DVCompBlock x{}, y{};
    for (int i = 0; i < 32; ++i) x.coef[i] = static_cast<SInt16>(i & 1 ? 60 : -60);
    y = x;
    x.nextDCT = &x, y.nextDCT = &y;
    variants[1].table.fdctQS(&x, 1);
    Plain().fdctQS(&y, 1);
    for (int p = 0; p < 64; ++p) EXPECT_EQ(y.coef[p], 0) << p;
    DVCompBlock z = x;
    EXPECT_NE(std::memcmp(z.coef, y.coef, sizeof z.coef), 0);
}

struct LocatorWork {
    DVCCompGlobals g;
    DVCompSegmentContext ctx;
    RunAmpVidSeg ra;
};

TEST(DVEncodeKernels, LocatorsEqualThePlainOnes) {
    std::mt19937 rng(17);
    for (const auto& v : DVEncodeKernelFamily().variants())
        for (UInt8 mode : {1, 2})
            for (int level : {3, 2})
                for (int big : {0, 1})
                    for (int n = 0; n < 20; ++n) {
                        auto a = std::make_unique<LocatorWork>(), b = std::make_unique<LocatorWork>();
                        static const std::vector<UInt8> src(2880 * 480);
                        for (LocatorWork* w : {a.get(), b.get()}) {
                            DVSetEncodeSystem(&w->g, FourCC("dvc "), 0);
                            InitRunAmpVidSegStruct(&w->ctx, &w->ra, 0, mode, static_cast<UInt8>(level));
                            GetPixInProc(&w->g, src.data(), 2880, 32, kDVSizeFS, &w->ctx);
                        }
                        std::uniform_int_distribution<int> coef(big ? -1023 : -990, big ? 1023 : 990);
                        for (int i = 0; i < 30; ++i)
                            for (int p = 0; p < 64; ++p)
                                a->ctx.block[i].coef[p] = b->ctx.block[i].coef[p] =
                                    static_cast<SInt16>(rng() % 3 ? coef(rng) / (1 + static_cast<int>(rng() % 64)) : 0);
                        (level == 3 ? v.table.locate3 : v.table.locate2)(&a->ctx);
                        (level == 3 ? Plain().locate3 : Plain().locate2)(&b->ctx);
                        for (int k = 0; k < 5; ++k)
                            for (int j = 0; j < 6; ++j) {
                                const RunAmpBlock& x = a->ra.mb[k].block[j];
                                const RunAmpBlock& y = b->ra.mb[k].block[j];
                                const std::string what = std::string(v.name) + " mode " + std::to_string(mode) +
                                                         " level " + std::to_string(level) + " big " +
                                                         std::to_string(big);
                                ASSERT_EQ(0, std::memcmp(x.maps, y.maps, sizeof x.maps)) << what;
                                ASSERT_EQ(x.forceClass3, y.forceClass3) << what;
                                ASSERT_EQ(x.classAndMode, y.classAndMode) << what;
                                ASSERT_EQ(0, std::memcmp(x.cache, y.cache, sizeof x.cache)) << what;
                                if (!big) {
                                    ASSERT_EQ(0, std::memcmp(x.areaSummary, y.areaSummary, 4)) << what;
                                }
                            }
                    }
}

// The vector pixel input against the plain one for every format, sampling and full-frame or
// one-field source: random bytes and extreme ones (components of 0 and 255 only, where the
// chroma sums and the ARGB conversion terms are largest), on an aligned source and, with a row
// stride that is no multiple of 16 and an odd start address, through the misaligned wrapper,
// whose samples equal those of the aligned procedure. ARGB at the standard gamma has its own
// vector procedure, equal to the plain one; at another gamma the vector procedure converts in
// fixed point of its own, each sample within 1 of the plain one's and nearly all equal.
TEST(DVEncodeKernels, VectorPixelInputEqualsThePlainOne) {
    // The vector procedures of each format at 4:1:1, 4:2:0 and 4:2:2.
    constexpr DVPixInProc k2vuy[3] = {vec_PixIn_411_2vuy_FS_HS, vec_PixIn_420_2vuy_FS_HS, vec_PixIn_422_2vuy_FS_HS};
    constexpr DVPixInProc kv408[3] = {vec_PixIn_411_v408_FS_HS, vec_PixIn_420_v408_FS_HS, vec_PixIn_422_v408_FS_HS};
    constexpr DVPixInProc kr408[3] = {vec_PixIn_411_r408_FS_HS, vec_PixIn_420_r408_FS_HS, vec_PixIn_422_r408_FS_HS};
    constexpr DVPixInProc kARGB22[3] = {vec_PixIn_411_ARGB_FS_HS_StandardGamma,
                                        vec_PixIn_420_ARGB_FS_HS_StandardGamma,
                                        vec_PixIn_422_ARGB_FS_HS_StandardGamma};
    // ARGB at other gammas runs plain on the vector path too.
    constexpr DVPixInProc kARGB[3] = {PixIn_411_ARGB_FS_HS, PixIn_420_ARGB_FS_HS, PixIn_422_ARGB_FS_HS};
    struct Format {
        OSType format;
        int bytesPerPixel;
        Fixed gamma;
        const DVPixInProc* vector;
        bool exact;  // else within 1
    };
    const Format formats[] = {
        {FourCC("2vuy"), 2, kDVStandardGamma, k2vuy, true},   {FourCC("v408"), 4, kDVStandardGamma, kv408, true},
        {FourCC("r408"), 4, kDVStandardGamma, kr408, true},   {kDVEncARGBFormat, 4, kDVStandardGamma, kARGB22, true},
        {kDVEncARGBFormat, 4, 0x1CCCD /* 1.8 */, kARGB, true}, {kDVEncARGBFormat, 4, 0x10000 /* 1.0 */, kARGB, true},
        {kDVEncARGBFormat, 4, 0x28000 /* 2.5 */, kARGB, true},
    };
    struct System {
        OSType subtype;
        DVSampling sampling;
    };
    const System systems[] = {{FourCC("dvc "), DVSampling::k411}, {FourCC("dvcp"), DVSampling::k420},
                              {FourCC("dv5n"), DVSampling::k422}};
    std::vector<UInt8> sources[2];  // random, extreme; large enough for the widest stride
    std::mt19937 rng(5);
    for (int e = 0; e < 2; ++e) {
        sources[e].resize(2888 * 576 + 16);
        for (UInt8& b : sources[e]) b = static_cast<UInt8>(e ? (rng() & 1 ? 255 : 0) : rng());
    }
    for (const Format& f : formats)
        for (const System& sys : systems)
            for (bool extreme : {false, true})
                for (bool aligned : {true, false})
                    for (UInt8 size : {kDVSizeFS, kDVSizeHS}) {
                        const ptrdiff_t rowBytes = 720 * f.bytesPerPixel + (aligned ? 0 : 8);
                        auto plain = std::make_unique<LocatorWork>(), vec = std::make_unique<LocatorWork>();
                        const std::vector<UInt8>& src = sources[extreme];
                        const size_t lead = (16 - reinterpret_cast<uintptr_t>(src.data()) % 16) % 16;
                        const UInt8* base = src.data() + (aligned ? lead : 3);
                        DVPixInProc procs[2];
                        int i = 0;
                        for (LocatorWork* w : {plain.get(), vec.get()}) {
                            DVSetEncodeSystem(&w->g, sys.subtype, w == vec.get() ? kDVVector : 0);
                            w->g.fxSrcGamma = f.gamma;
                            InitRGBtoYCrCbTable(&w->g, f.gamma);
                            InitRunAmpVidSegStruct(&w->ctx, &w->ra, w->g.codecModes, 1, 3);
                            procs[i++] = GetPixInProc(&w->g, base, rowBytes, f.format, size, &w->ctx);
                        }
                        const std::string what = std::string("format ") + std::to_string(f.format) + " gamma " +
                                                 std::to_string(f.gamma) + " sampling " +
                                                 std::to_string(int(sys.sampling)) + " extreme " +
                                                 std::to_string(extreme) + " stride " + std::to_string(rowBytes) +
                                                 " size " + std::to_string(int(size));
                        EXPECT_EQ(vec->ctx.pixInAlignedProcPtr, f.vector[static_cast<int>(sys.sampling)]) << what;
                        EXPECT_EQ(procs[1], aligned ? vec->ctx.pixInAlignedProcPtr : vec_PixIn_Misaligned) << what;
                        std::vector<UInt8> out(400);
                        int samples = 0, differing = 0;
                        for (int seg : {0, 13, 25}) {
                            for (LocatorWork* w : {plain.get(), vec.get()}) {
                                SegmentPositionInfoRecord pos{};
                                pos.codedVideoSegmentPtr = out.data();
                                pos.baseAddr = base;
                                pos.Dseq = 2;
                                pos.AVsec = static_cast<UInt8>(5 * seg / 15);
                                pos.video = static_cast<UInt8>(5 * seg % 15);
                                VideoSegmentCompSetup(&pos, &w->ctx, rowBytes, w->g.mbpTablesPtr, 0);
                            }
                            procs[0](&plain->ctx);
                            procs[1](&vec->ctx);
                            for (int b = 0; b < 30; ++b) {
                                if (f.exact) {
                                    ASSERT_EQ(0, std::memcmp(plain->ctx.block[b].coef, vec->ctx.block[b].coef,
                                                             sizeof plain->ctx.block[b].coef))
                                        << "block " << b << " segment " << seg << " " << what;
                                    continue;
                                }
                                for (int i = 0; i < 64; ++i) {
                                    const int d = vec->ctx.block[b].coef[i] - plain->ctx.block[b].coef[i];
                                    ASSERT_LE(std::abs(d), 1) << "block " << b << " sample " << i << " segment "
                                                              << seg << " " << what;
                                    ++samples;
                                    differing += d != 0;
                                }
                            }
                            for (int m = 0; m < 5; ++m) EXPECT_EQ(plain->ctx.mb[m].pixelPtr, vec->ctx.mb[m].pixelPtr);
                        }
                        // About 1 in 200 samples differs (none on the extreme sources).
                        EXPECT_LE(differing * 50, samples) << what;
                    }
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(DVEncodeKernelFamily())};
}  // namespace
