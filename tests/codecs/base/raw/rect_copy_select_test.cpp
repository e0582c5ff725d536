// Choosing a rectangle copy procedure: every table entry by the name its index spells, every selection
// rule, the scale set-up and the addressing, and a record left alone when nothing fits.
#include "codecs/base/raw/rect_copy_select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/base/raw/rect_copy.h"

namespace raw {
namespace {

// Procedures are compared through their registered names, so a mismatch prints as readable text.
// The first test rebuilds the name that each table index stands for, using this array's order as
// the source index. The second feeds depth, mode, matrix, remap and mask combinations to
// GetRectCopyProc and checks both the choice and the record it leaves behind. The third checks the
// fixed-point steps and starts that the same call writes for scaling, including where the last
// column and row land.
const char* const kClassName[4] = {"8C", "555S", "24RGB", "32ARGB"};

// A null entry becomes "none", the word the expectations use for a combination with no routine. A
// procedure without a registered name becomes "?", which matches no expectation.
std::string NameOf(RawCopyProc p) {
    if (p == nullptr) return "none";
    const char* n = RawCopyProcNameOf(p);
    return n != nullptr ? n : "?";
}

TEST(RectCopyTables, EveryEntryIsTheRoutineItsIndexNames) {
    for (int s = 0; s < 4; ++s)
        for (int z = 0; z < 2; ++z)
            for (int c = 0; c < 2; ++c) {
                // z stands for scaling and c for clipping. There is no routine that does both, so
                // that pair is expected to be null whatever this string says.
                const std::string variant = c ? (z ? "" : "Clip") : (z ? "Scale" : "");
                const std::string want =
                    z && c ? "none" : std::string("Copy") + kClassName[s] + "32ARGB" + variant;
                // The index packs source class, scale and clip from high to low: 24RGB with
                // scaling is (2 * 2 + 1) * 2 + 0 = 10, which must be Copy24RGB32ARGBScale.
                EXPECT_EQ(NameOf(copyTo32Proc[(s * 2 + z) * 2 + c]), want);
                for (int q = 0; q < 2; ++q) {
                    // For a 555S destination the dither bit matters only for 24RGB and 32ARGB
                    // sources. The 8C and 555S slots with q set must repeat the Copy routine, so
                    // that a caller can index with the bit without testing the source first.
                    const bool dithers = q && s >= 2;
                    const std::string w16 =
                        z && c ? "none"
                               : std::string(dithers ? "Dither" : "Copy") + kClassName[s] + "555S" + variant;
                    EXPECT_EQ(NameOf(copyTo16Proc[((s * 2 + q) * 2 + z) * 2 + c]), w16);
                    // The table for 8C destinations leaves out the 8C source, whose eight slots
                    // would come first; hence the 8 taken off the index. Dithering 555S gives ((1
                    // * 2 + 1) * 2 + 0) * 2 + 0 - 8 = 4. Unlike above, 555S has dithering routines
                    // here.
                    if (s >= 1) {
                        const std::string w8 =
                            z && c ? "none"
                                   : std::string(q ? "Dither" : "Copy") + kClassName[s] + "8C" + variant;
                        EXPECT_EQ(NameOf(copyTo8Proc[((s * 2 + q) * 2 + z) * 2 + c - 8]), w8);
                    }
                }
            }
    // The 8G table holds one plain routine for each colour source and no clipping, scaling or
    // dithering variants.
    for (int s = 1; s < 4; ++s)
        EXPECT_EQ(NameOf(copyTo8GProc[s - 1]), std::string("Copy") + kClassName[s] + "8G");
    // Here the leading bit is remapping instead of a source class, so the unmapped routines fill
    // slots 0 to 3 and the remapping ones 4 to 7.
    for (int r = 0; r < 2; ++r)
        for (int z = 0; z < 2; ++z)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(NameOf(copy8To8Proc[(r * 2 + z) * 2 + c]),
                          z && c ? "none"
                                 : std::string(r ? "Remap" : "Copy") + "8C8C" +
                                       (c   ? "Clip"
                                        : z ? "Scale"
                                            : ""));
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(NameOf(doubleTo32Proc[s]), std::string("Copy") + kClassName[s] + "32ARGBDoubleInterp");
        // Doubling tables have no clip or scale bits. Sources 8C and 555S give the same 555S
        // routine for both dither values, and the 8C one doubles without interpolation.
        for (int q = 0; q < 2; ++q) {
            const std::string w =
                s == 0   ? "Copy8C555SDouble"
                : s == 1 ? "Copy555S555SDoubleInterp"
                         : std::string(q ? "Dither" : "Copy") + kClassName[s] + "555SDoubleInterp";
            EXPECT_EQ(NameOf(doubleTo16Proc[s * 2 + q]), w);
            if (s >= 1) {
                EXPECT_EQ(NameOf(doubleTo8Proc[s * 2 + q - 2]),
                          std::string(q ? "Dither" : "Copy") + kClassName[s] + "8CDouble");
            }
        }
    }
    const char* const modes[5] = {"Transparent", "StraightAlpha", "PreBlackAlpha", "PreWhiteAlpha",
                                  "StraightAlphaBlend"};
    const char* const dsts[4] = {"8G", "8C", "555S", "32ARGB"};
    // Modes count from 1 and destinations from -1, so m * 4 + e - 3 runs from 0 for Transparent
    // onto 8G to 19 for StraightAlphaBlend onto 32ARGB.
    for (int m = 1; m <= 5; ++m)
        for (int e = -1; e <= 2; ++e) {
            // A 32ARGB destination exists for every mode and StraightAlpha for every destination.
            // The two premultiplied modes lack 8G alone, while Transparent and StraightAlphaBlend
            // have nothing besides 32ARGB.
            const bool present = e == 2 || m == 2 || ((m == 3 || m == 4) && e >= 0);
            EXPECT_EQ(NameOf(alpha32proc[m * 4 + e - 3]),
                      present ? std::string(modes[m - 1]) + "32ARGB" + dsts[e + 1] : std::string("none"))
                << m << " " << e;
        }
}

// One call and its expected routine, with "none" for a null result. The diagonal is 16.16 fixed
// point, so 0x10000 is 1.0 and 0x18000 is 1.5.
struct Pick {
    uint32_t src, dst;
    int16_t mode, matrixType;
    Fixed diagonal;  // both diagonal entries of the matrix
    bool remap, mask;
    const char* want;
};

// Rectangles are listed as top, left, bottom, right. The source address starts at the buffer's
// base and the destination address is left null, so the values checked later can only come from
// the selection. The sizes stay 10 x 10 and 20 x 20 whatever the diagonal is, because the picks
// check the choice and the addressing, not the steps.
RawBandRecord Record(uint32_t src, uint32_t dst, Fixed diagonal, uint8_t* srcBase, uint8_t* dstBase) {
    RawBandRecord r{};
    r.srcAddr = srcBase;
    r.srcRowBytes = 400;
    r.srcRect = {2, 3, 12, 13};  // 10 x 10 at (3, 2)
    r.srcDepth = src;
    r.dstDepth = dst;
    r.dstBase = dstBase;
    r.dstRowBytes = 800;
    r.dstRect = {5, 7, 25, 27};
    r.width = 20;
    r.height = 20;
    SetIdentityMatrix(&r.matrix);
    r.matrix.matrix[0][0] = r.matrix.matrix[1][1] = diagonal;
    return r;
}

TEST(RectCopySelect, EachRuleChoosesItsRoutineOrNone) {
    const Fixed one = 0x10000, two = 0x20000;
    // Neighbouring rows often differ in one input to pin down a boundary: 0x20000 selects
    // doubling, while 0x1FFFF falls back to Scale. A clipped or scaled copy to depth 40 gets the
    // 8C routine, since the 8G table has plain copies alone. Between depths 40 and 8 a copy needs
    // remapping, but 40 to 40 does not.
    const Pick picks[] = {
        // Alpha branch: straight alpha onto each destination; none onto 24RGB, with a mask or a scale.
        {32, 24, 256, 0, one, false, false, "none"},
        {32, 40, 256, 0, one, false, false, "StraightAlpha32ARGB8G"},
        {32, 8, 256, 1, one, false, false, "StraightAlpha32ARGB8C"},
        {32, 16, 256, 0, one, false, false, "StraightAlpha32ARGB555S"},
        {32, 32, 256, 1, one, false, false, "StraightAlpha32ARGB32ARGB"},
        {32, 32, 256, 2, two, false, false, "none"},
        {32, 32, 256, 0, one, false, true, "none"},
        {32, 32, 257 | 64, 0, one, false, false, "PreWhiteAlpha32ARGB32ARGB"},
        {32, 16, 258, 0, one, false, false, "PreBlackAlpha32ARGB555S"},
        {32, 40, 258, 0, one, false, false, "none"},
        {32, 32, 260, 0, one, false, false, "StraightAlphaBlend32ARGB32ARGB"},
        {32, 32, 36, 0, one, false, false, "Transparent32ARGB32ARGB"},
        {32, 16, 36, 0, one, false, false, "none"},
        {32, 32, 37, 0, one, false, false, "none"},
        {16, 16, 36, 0, one, false, false, "Transparent555S555S"},
        {16, 32, 36, 0, one, false, false, "none"},
        {24, 32, 36, 0, one, false, false, "none"},
        // Sources without alpha take alpha modes as copies.
        {24, 32, 256, 0, one, false, false, "Copy24RGB32ARGB"},
        {16, 16, 258, 0, one, false, false, "Copy555S555S"},
        {8, 32, 260, 0, one, false, false, "Copy8C32ARGB"},
        // Dither bit.
        {24, 16, 64, 0, one, false, false, "Dither24RGB555S"},
        {32, 16, 64, 0, one, false, true, "Dither32ARGB555SClip"},
        {8, 16, 64, 0, one, false, false, "Copy8C555S"},
        {16, 16, 64, 0, one, false, false, "Copy555S555S"},
        {32, 8, 64, 2, 0x18000, false, false, "Dither32ARGB8CScale"},
        // Scale and mask.
        {24, 32, 0, 3, 0x18000, false, false, "Copy24RGB32ARGBScale"},
        {24, 32, 0, 2, 0x18000, false, true, "none"},
        {24, 32, 0, 4, one, false, false, "none"},
        // Doubling at exactly 2.0.
        {24, 32, 0, 2, two, false, false, "Copy24RGB32ARGBDoubleInterp"},
        {24, 32, 0, 2, 0x1FFFF, false, false, "Copy24RGB32ARGBScale"},
        {24, 32, 0, 2, two, false, true, "none"},
        {24, 16, 64, 2, two, false, false, "Dither24RGB555SDoubleInterp"},
        {16, 16, 64, 2, two, false, false, "Copy555S555SDoubleInterp"},
        {8, 16, 0, 2, two, false, false, "Copy8C555SDouble"},
        {16, 8, 64, 2, two, false, false, "Dither555S8CDouble"},
        {8, 8, 0, 2, two, false, false, "Copy8C8CDouble"},
        {8, 8, 0, 2, two, true, false, "Remap8C8CDouble"},
        {32, 24, 0, 2, two, false, false, "none"},
        // 8-bit destinations.
        {40, 8, 0, 0, one, false, false, "none"},
        {40, 8, 0, 0, one, true, false, "Remap8C8C"},
        {8, 40, 0, 0, one, true, true, "Remap8C8CClip"},
        {40, 40, 0, 0, one, false, false, "Copy8C8C"},
        {24, 40, 0, 0, one, false, false, "Copy24RGB8G"},
        {24, 40, 0, 0, one, false, true, "Copy24RGB8CClip"},
        {24, 40, 0, 2, 0x18000, false, false, "Copy24RGB8CScale"},
        {40, 32, 0, 0, one, false, false, "Copy8C32ARGB"},
        // Unknown depth codes and 24RGB destinations.
        {FourCC("2vuy"), 32, 0, 0, one, false, false, "none"},
        {32, 24, 0, 0, one, false, false, "none"},
        {32, 1, 0, 0, one, false, false, "none"},
    };
    // Buffers the rectangles lie in, so the addressing stays inside them.
    std::vector<uint8_t> srcBuffer(12 * 400), dstBuffer(25 * 800);
    uint8_t* src = srcBuffer.data();
    uint8_t* dst = dstBuffer.data();
    for (const Pick& p : picks) {
        RawBandRecord r = Record(p.src, p.dst, p.diagonal, src, dst);
        // Keeps the record as it was, because the call moves addresses inside r when it finds a
        // routine.
        RawBandRecord before = r;
        const RawCopyProc proc = GetRectCopyProc(&r, p.mode, p.matrixType, p.remap, p.mask);
        EXPECT_EQ(NameOf(proc), p.want)
            << p.src << " -> " << p.dst << " mode " << p.mode << " type " << p.matrixType;
        if (proc == nullptr) {
            // Comparing the whole record catches a selection that writes some fields before
            // finding that nothing fits.
            EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << "a record changed without a routine";
        } else {
            // The addresses must point at the rectangle's first pixel: row times row bytes plus
            // column times pixel size. For a 24RGB source that is 2 * 400 + 3 * 3 = 809 bytes in,
            // and for a 32-bit destination 5 * 800 + 7 * 4 = 4028.
            const int S = RawDepthBytes(p.src), D = RawDepthBytes(p.dst);
            EXPECT_EQ(r.srcAddr, src + 2 * 400 + 3 * S);
            EXPECT_EQ(r.dstAddr, dst + 5 * 800 + 7 * D);
        }
    }
}

TEST(RectCopySelect, ScaleSetUpLandsTheEdgesOnTheEdges) {
    std::vector<uint8_t> srcBuffer(12 * 400), dstBuffer(25 * 800);
    uint8_t* src = srcBuffer.data();
    uint8_t* dst = dstBuffer.data();
    // sx and sy are the matrix scales, tx and ty its translation; the last four fields are the
    // expected results, in 16.16 source units. The scale given in the matrix is not used as it
    // stands: ten columns onto fifteen step by 9 / 14, and 9 * 65536 / 14 = 42130.28 is cut to
    // 42130.
    struct Case {
        Fixed sx, sy;
        Fixed tx, ty;
        int16_t srcW, srcH, width, height;
        Fixed xStep, xStart, yStep, yStart;
    } cases[] = {
        // 10 -> 15: the scale becomes 14 / 9, the last column samples source column 9.
        {0x18000, 0x18000, 0, 0, 10, 10, 15, 15, 42130, 0, 42130, 0},
        // A one-pixel-wide source: step and start 0, every column repeats column 0.
        {0x30000, 0x20001, 0, 0, 1, 4, 3, 8, 0, 0, 28086, 0},  // 7 / 3 vertically
        // Translated by 5.75 destination pixels: the start is the rounded left edge less the translation,
        // in source units (0.25 / (15 / 7)); 8 -> 16 at 2.0000153 becomes 15 / 7, 4 -> 12 at 3 becomes 11
        // / 3.
        {0x20001, 0x10000 * 3, 0x5C000, 0, 8, 4, 16, 12, 30583, 7645, 17873, 0},
    };
    for (const Case& c : cases) {
        RawBandRecord r = Record(24, 32, c.sx, src, dst);
        // Replaces the rectangle and sizes that Record filled in, and then the vertical scale,
        // because Record puts one value in both diagonal entries. This has to happen before the
        // call, which derives steps and starts from them.
        r.srcRect = {0, 0, c.srcH, c.srcW};
        r.matrix.matrix[1][1] = c.sy;
        r.matrix.matrix[2][0] = c.tx;
        r.matrix.matrix[2][1] = c.ty;
        r.width = c.width, r.height = c.height;
        // The cases with a translation pass matrix type 3 and the others 2. A null result ends the
        // test here, since the steps would then be unset.
        ASSERT_NE(GetRectCopyProc(&r, 0, c.tx ? 3 : 2, false, false), nullptr);
        EXPECT_EQ(r.xStep, c.xStep) << c.srcW;
        EXPECT_EQ(r.xStart, c.xStart) << c.srcW;
        EXPECT_EQ(r.yStep, c.yStep) << c.srcH;
        EXPECT_EQ(r.yStart, c.yStart) << c.srcH;
        // The last destination column and row sample the last source ones.
        EXPECT_EQ((r.xStart + 0x8000 + (c.width - 1) * r.xStep) >> 16, c.srcW - 1);
        EXPECT_EQ((r.yStart + 0x8000 + (c.height - 1) * r.yStep) >> 16, c.srcH - 1);
    }
}

}  // namespace
}  // namespace raw
