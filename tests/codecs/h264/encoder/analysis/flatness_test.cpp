// The encoder's flatness, macroblock classes and frame correlation: block costs along the path
// (steps of either sign, halved chroma differences), the chroma decision, the flat test and its
// QP, the structure test, the classification at QP 34 and 35, the class record refused with
// nothing kept when either allocation fails, and the correlation coefficient beside python's
// float64 computation over ffmpeg's planes, with the degenerate cases.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/h264/decode/frame_records.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/encoder/analysis/flatness.h"
#include "codecs/h264/encoder/analysis/flatness_kernels.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

struct Flatness {
    FlatnessAnalysis f{};
    Flatness(uint32_t rows, uint32_t columns) { EXPECT_EQ(f.Initialize(rows, columns), 0); }
    ~Flatness() { f.Cleanup(); }
};

TEST(Flatness, BlockCostsAlongThePath) {
    Flatness fl(1, 1);
    struct Case {
        const char* what;
        int first, second;  // the path's first sample and all the others
        bool halved;
        uint32_t cost;
    } cases[] = {
        {"uniform", 90, 90, false, 0},
        {"step +200", 50, 250, false, 64},
        {"step -200", 250, 50, false, 64},
        {"step 3", 10, 13, false, 1},
        {"step 6", 10, 16, false, 3},
        {"step 7", 10, 17, false, 64},
        {"halved +7 is 3", 17, 10, true, 1},   // (17 - 10) >> 1 = 3
        {"halved -7 is -4", 10, 17, true, 3},  // (10 - 17) >> 1 = -4
    };
    for (const Case& c : cases) {
        uint8_t block[8 * 16];
        std::memset(block, c.second, sizeof block);
        block[0] = static_cast<uint8_t>(c.first);  // row 0 column 0 starts the path
        EXPECT_EQ(FlatnessBlockCost(fl.f.costTable, block, 16, 1, c.halved), c.cost) << c.what;
    }
    // Odd columns are not on the path.
    uint8_t block[8 * 16];
    std::memset(block, 100, sizeof block);
    for (int r = 0; r < 8; ++r)
        for (int x = 1; x < 8; x += 2)
            block[16 * r + x] = 0;
    EXPECT_EQ(FlatnessBlockCost(fl.f.costTable, block, 16, 1, false), 0u);
}

TEST(Flatness, ChromaDecidesAndLumaCosts) {
    // Two macroblocks: uniform, and the same luma with chroma steps of 20 along both paths.
    Flatness fl(1, 2);
    std::vector<uint8_t> luma(32 * 16, 120), chroma(32 * 8, 128);
    for (int r = 0; r < 8; ++r)
        for (int x = 16; x < 32; ++x)
            chroma[static_cast<size_t>(32 * r + x)] = static_cast<uint8_t>(((x - 16) / 4 + r) % 2 ? 108 : 128);
    fl.f.ComputeFlatness(luma.data(), 32, chroma.data(), 32, 0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(fl.f.blockCosts[k], 0u) << k;
        EXPECT_EQ(fl.f.blockCosts[4 + k], 210u) << k;
    }
    EXPECT_EQ(fl.f.GetFlatnessMB(1), 210u);
    EXPECT_EQ(fl.f.ComputeMBFlatness_UV(chroma.data(), 32, 0, 0), 1);
    EXPECT_EQ(fl.f.ComputeMBFlatness_UV(chroma.data() + 16, 32, 1, 0), 0);
    EXPECT_EQ(fl.f.flatFlags[0], 0u);  // cleared, undecided
}

TEST(Flatness, FlatTestAndItsQp) {
    Flatness fl(1, 1);
    struct Case {
        uint32_t costs[4];
        int a, b, qp;
        int flat;
        int flatQp;  // GetFlatMB_Qp at qp
    } cases[] = {
        {{1, 35, 20, 0}, 1, 0, 16, 1, 8},     // m 14: 0 + (100 >> 4) = 6, at least 8
        {{1, 35, 20, 0}, 0, 0, 20, 0, 8},     // neither a nor b; 0 + (124 >> 4) = 7 -> 8
        {{1, 35, 20, 0}, 0, 1, 30, 0, 11},    // qp above 29; 184 >> 4 = 11
        {{1, 36, 20, 0}, 1, 1, 20, 0, 8},     // only two in 1..35
        {{40, 40, 40, 40}, 1, 1, 20, 0, 20},  // m 40: the QP stays
        {{0, 0, 0, 0}, 1, 1, 29, 0, 11},      // costs 0 are not in 1..35; 178 >> 4 = 11
        {{30, 30, 30, 1}, 1, 1, 29, 1, 12},   // m 22: 1 + 11
    };
    for (const Case& c : cases) {
        std::memcpy(fl.f.blockCosts, c.costs, sizeof c.costs);
        fl.f.flatFlags[0] = 0;
        EXPECT_EQ(fl.f.isFlatMB(0, c.a, c.b, c.qp), c.flat) << c.costs[1] << " qp " << c.qp;
        EXPECT_EQ(fl.f.isFlatMB(0, 0, 0, 50), c.flat);  // cached
        EXPECT_EQ(fl.f.GetFlatMB_Qp(0, c.qp), c.flatQp) << c.costs[0] << " qp " << c.qp;
    }
}

// A 16x16 block of f(x, y).
template <typename F>
std::vector<uint8_t> Block(F f) {
    std::vector<uint8_t> b(256);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            b[static_cast<size_t>(16 * y + x)] = static_cast<uint8_t>(f(x, y));
    return b;
}

// Every vector variant against the plain kernels: random bytes, smooth fields with small noise
// (so that every cost class occurs), steps of every size, the extremes; the macroblock placed at
// the very end of its buffer, so that a read past its 16 bytes or rows is caught.
TEST(Flatness, KernelVariantsEqualThePlainOnes) {
    const FlatnessKernels& plain = FlatnessKernelsPlain();
    std::mt19937 rng(191);
    const uint32_t features = CodecKernelFeatures();
    for (const auto& variant : FlatnessKernelFamily().variants()) {
        if ((variant.needs & features) != variant.needs) continue;
        SCOPED_TRACE(variant.name);
        for (int round = 0; round < 4000; ++round) {
            const int32_t stride = 16 + static_cast<int32_t>(rng() % 24);
            const size_t lumaBytes = static_cast<size_t>(15) * stride + 16, chromaBytes = size_t{7} * stride + 16;
            auto luma = std::make_unique<uint8_t[]>(lumaBytes), chroma = std::make_unique<uint8_t[]>(chromaBytes);
            const int kind = round % 4, base = static_cast<int>(rng() % 256), spread = 1 + static_cast<int>(rng() % 16);
            auto sample = [&](size_t i) -> uint8_t {
                switch (kind) {
                    case 0: return static_cast<uint8_t>(rng());
                    case 1: return static_cast<uint8_t>(std::clamp(base + static_cast<int>(rng() % spread) - spread / 2, 0, 255));
                    case 2: return static_cast<uint8_t>(i % 3 == 0 ? base : (base + 7 * spread) % 256);
                    default: return rng() % 2 ? 0 : 255;
                }
            };
            for (size_t i = 0; i < lumaBytes; ++i)
                luma[i] = sample(i);
            for (size_t i = 0; i < chromaBytes; ++i)
                chroma[i] = sample(i);
            uint32_t want[4], got[4];
            plain.lumaCosts(luma.get(), stride, want);
            variant.table.lumaCosts(luma.get(), stride, got);
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(got[k], want[k]) << "round " << round << " block " << k;
            ASSERT_EQ(variant.table.chromaFlat(chroma.get(), stride), plain.chromaFlat(chroma.get(), stride))
                << "round " << round;
        }
    }
    // The plain kernels are the record's own operations.
    FlatnessAnalysis f{};
    ASSERT_EQ(f.Initialize(1, 1), 0);
    std::vector<uint8_t> luma(16 * 16), chroma(8 * 16);
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = static_cast<uint8_t>(100 + (i * 7) % 9);
    for (size_t i = 0; i < chroma.size(); ++i)
        chroma[i] = static_cast<uint8_t>(128 + (i % 4));
    uint32_t costs[4];
    plain.lumaCosts(luma.data(), 16, costs);
    f.ComputeMBFlatness_Y(luma.data(), 16, 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(costs[k], f.blockCosts[k]);
    EXPECT_EQ(plain.chromaFlat(chroma.data(), 16), f.ComputeMBFlatness_UV(chroma.data(), 16, 0, 0));
    f.Cleanup();
}

TEST(MacroblockClasses, StructureTest) {
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        int want;
    } cases[] = {
        {"flat", Block([](int, int) { return 77; }), 0},
        {"columns", Block([](int x, int) { return 40 * (x % 4); }), 2},
        {"rows", Block([](int, int y) { return 40 * (y % 4); }), 1},
        {"checks", Block([](int x, int y) { return (x + y) % 2 ? 200 : 20; }), 50},
        {"gentle ramp", Block([](int x, int y) { return 100 + (x + y) / 4; }), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pick16x16VHDCmodes(c.block.data(), 16, 5), c.want) << c.what;
}

TEST(MacroblockClasses, ByVarianceAtQp34And35) {
    // Two macroblocks: variances {100, 100, 100, 100} and {100, 100, 100, 130}: the mean is 103.
    MacroBlockClassFrame* frame = allocMacroBlockClassFrame(2, 1);
    ASSERT_NE(frame, nullptr);
    VisualActivity va{};
    uint32_t variances[8] = {100, 100, 100, 100, 100, 100, 100, 130};
    va.variances8x8 = variances;
    std::vector<uint8_t> luma(32 * 16, 60);
    struct Case {
        int qp;
        uint8_t first, second;
    } cases[] = {
        {34, kClassFlat, kClassHighVariance},  // 130 > 103; the flat one by the structure test
        {26, kClassFlat, kClassHighVariance},  // the high-QP scale (negative here) is not used
        {0, kClassFlat, kClassHighVariance},
        {35, kClassOrdinary, kClassOrdinary},  // trunc(1.3125 x 103) = 135: none above
    };
    for (const Case& c : cases) {
        MbClassMark16x16MBsUsing8x8Var(frame, luma.data(), 32, c.qp, &va);
        EXPECT_EQ(frame->classes[0].mbClass, c.first) << c.qp;
        EXPECT_EQ(frame->classes[1].mbClass, c.second) << c.qp;
    }
    variances[7] = 140;  // the mean 103 (828 / 8): 140 > 135
    MbClassMark16x16MBsUsing8x8Var(frame, luma.data(), 32, 35, &va);
    EXPECT_EQ(frame->classes[1].mbClass, kClassTextured);
    deallocMacroBlockClassFrame(frame);
    deallocMacroBlockClassFrame(nullptr);
}

TEST(MacroblockClasses, RecordRefusedWithNothingKept) {
    for (UInt32 n : {1u, 2u}) {
        const SInt64 live = jvtLivePtrCount();
        jvtTestFailNthAllocation(n);
        EXPECT_EQ(allocMacroBlockClassFrame(4, 3), nullptr) << n;
        jvtTestFailNthAllocation(0);
        EXPECT_EQ(jvtLivePtrCount(), live) << n;
    }
}

TEST(Correlation, DegenerateCases) {
    std::vector<uint8_t> texture(64 * 16), uniform(64 * 16, 90);
    for (size_t k = 0; k < texture.size(); ++k)
        texture[k] = static_cast<uint8_t>((k * 37) % 251);
    EXPECT_EQ(ComputeCorrelCoeff(texture.data(), texture.data(), 64, 16, 64), 1.0);
    EXPECT_EQ(ComputeCorrelCoeff(uniform.data(), uniform.data(), 64, 16, 64), 1.0);
    // One plane uniform: sqrt(S / (n V)) of the varying plane's sum and variance.
    double s = 0, ss = 0;
    for (uint8_t v : texture) {
        s += v;
        ss += double(v) * v;
    }
    const double n = 64 * 16, var = ss - s * s / n;
    const double want = double(float(std::sqrt(s / (n * var))));
    EXPECT_EQ(ComputeCorrelCoeff(texture.data(), uniform.data(), 64, 16, 64), want);
    EXPECT_EQ(ComputeCorrelCoeff(uniform.data(), texture.data(), 64, 16, 64), want);
}

TEST(Correlation, AgreesWithFloat64OnFfmpegPlanes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    constexpr int w = 176, h = 144;
    ScopedTempDir dir;
    struct Source {
        const char* name;
        const char* graph;
    } sources[] = {
        {"testsrc2", "testsrc2=s=176x144:r=25,noise=alls=12:allf=t"},
        {"mandelbrot", "mandelbrot=s=176x144:r=25"},
        {"stripes", "nullsrc=s=176x144:r=25,geq=lum='128+100*sin(X/3+N)':cb=128:cr=128"},
    };
    for (const Source& s : sources) {
        const std::string planes = dir.Join(std::string(s.name) + ".gray");
        const ToolRun made = RunCommand("ffmpeg -v error -nostdin -f lavfi -i \"" + std::string(s.graph) +
                                        "\" -frames:v 2 -f rawvideo -pix_fmt gray -y " + ShellQuoted(planes) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.out;
        const std::vector<uint8_t> bytes = ReadBinaryFile(planes);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(2 * w * h));
        const ToolRun py = RunCommand(
            "python3 -c \"import sys, math\n"
            "d = open(sys.argv[1], 'rb').read(); n = " +
            std::to_string(w * h) +
            "\n"
            "b, a = d[:n], d[n:2 * n]\n"
            "sa, sb = float(sum(a)), float(sum(b))\n"
            "saa = float(sum(v * v for v in a)); sbb = float(sum(v * v for v in b))\n"
            "sab = float(sum(x * y for x, y in zip(a, b)))\n"
            "va = saa - sa * sa / n; vb = sbb - sb * sb / n\n"
            "print('%.9f' % (abs(sab - sa * sb / n) / math.sqrt(va * vb)))\" " +
            ShellQuoted(planes) + " 2>&1");
        ASSERT_EQ(py.status, 0) << py.out;
        const double want = std::stod(py.out);
        // The second frame against the first, as the precompressor passes them.
        const double got = ComputeCorrelCoeff(bytes.data() + w * h, bytes.data(), w, h, w);
        EXPECT_NEAR(got, want, 1e-6) << s.name;
        EXPECT_LT(want, 1.0) << s.name;
    }
}

}  // namespace
