// The inter reconstruction entry points and the module's utilities: what the entry points
// report (residual added or not), I_PCM macroblocks of frame and field pairs in MBAFF
// frames, and the three coefficient-layout utilities against the standard's tables and
// transform.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/recon/inter_decode.h"
#include "codecs/h264/recon/intra_decode.h"
#include "host/core/status.h"

namespace {

using namespace h264;

// The planes are reached through the Frame object, so they are released first; after the delete
// there is no pixels member left to hand over. This also runs when SetUp stopped early, on a Frame
// that was value-initialised and no more.
struct PixelsDeleter {
    void operator()(Frame* f) const {
        DestroyFramePixels(&f->pixels);
        delete f;
    }
};

// After SetUp, mb holds raw pointers into this object, so a Rig has to stay where it was built:
// moving it would leave mb pointing at the old members. The tests build a new one per loop pass,
// which keeps samples and state of one case out of the next.
struct Rig {
    std::unique_ptr<Frame, PixelsDeleter> current{new Frame()}, ref{new Frame()};
    MacroBlockHeader header{};
    alignas(16) MbPredInfo info{};
    MacroBlockContext ctx{};
    ResidualCoeff residual{};
    alignas(16) int16_t residualOut[512]{};
    BiPartSrcDescriptor parts[16]{};
    BufMgtRefLists lists{};
    MacroBlock mb{};

    // A method, not a constructor, because a failing gtest ASSERT returns from a void function.
    // Callers wrap it in ASSERT_NO_FATAL_FAILURE so that a failed allocation ends the test.
    void SetUp() {
        ASSERT_EQ(kErrNone, ConstructFramePixels(32, 64, &current->pixels, 4));
        ASSERT_EQ(kErrNone, ConstructFramePixels(32, 64, &ref->pixels, 4));
        MacroBlockSetInAndOut(&header, &info, &ctx, &residual, &mb);
        mb.residualOut = residualOut;
        mb.currFrame = current.get();
        mb.picWidthInMbs = 2;
        mb.refLists = &lists;
        mb.refPicList1 = lists.refPicList1;
        lists.refPicList0[0] = ref.get();
        mb.numRefL0 = 1;
        info.chromaFormatIdc = 1;
        ctx.parts = parts;
    }
};

// The levels are all zero here, so an answer of 1 follows the header's lumaCoded and does not mean
// that a sample changed. The skipped forms get the same header and must answer 0 even when it says
// 1.
TEST(InterDecode, EntryPointsReportWhetherALumaResidualWasAdded) {
    for (int lumaCoded : {0, 1}) {
        Rig r;
        ASSERT_NO_FATAL_FAILURE(r.SetUp());
        r.header.mbClass = kMbClassP;
        r.header.lumaCoded = static_cast<uint8_t>(lumaCoded);
        r.info.interParts.numParts = 1;
        r.parts[0].layout = kLayout16x16;
        r.parts[0].predMode = kPredL0;
        r.parts[0].refIdxL0 = 0;
        r.parts[0].refIdxL1 = kRefIdxNone;
        EXPECT_EQ(DecodeOneInterMacroBlock(&r.mb), lumaCoded);
        EXPECT_EQ(DecodeOneInterMacroBlock_FieldPic(&r.mb), lumaCoded);
        EXPECT_EQ(DecodeOneSkippedMacroBlock(&r.mb, 7), 0);
        EXPECT_EQ(DecodeOneSkippedMacroBlock_FieldPic(&r.mb, 7), 0);
    }
    Rig r;
    ASSERT_NO_FATAL_FAILURE(r.SetUp());
    r.mb.residualOut = nullptr;  // nowhere to build the residual: the frame form's failure
    // 1000 is neither of the answers 0 and 1, so a caller can tell the failure from both reports.
    EXPECT_EQ(DecodeOneInterMacroBlock(&r.mb), 1000);
}

TEST(InterDecode, PcmMacroblocksOfMbaffPairs) {
    for (bool field : {false, true}) {
        SCOPED_TRACE(field ? "field pair" : "frame pair");
        Rig r;
        ASSERT_NO_FATAL_FAILURE(r.SetUp());
        r.mb.mbaffFrame = 1;
        r.mb.mbFieldState = field ? 2 : 1;
        r.mb.mbX = 1;
        // Both macroblocks are decoded before any sample is checked, so a bottom one that writes
        // over the top one's rows is caught too.
        for (int bottom = 0; bottom < 2; ++bottom) {
            // Samples 0 and 255 and the rest, with high bytes that must be ignored.
            for (int i = 0; i < 256; ++i)
                r.residual.levels[kResidualLuma + i] =
                    static_cast<int16_t>(0x5A00 | (i % 3 == 0 ? 0 : (i % 3 == 1 ? 255 : 100 + bottom)));
            for (int i = 0; i < 64; ++i) {
                r.residual.levels[kResidualCb + i] = static_cast<int16_t>(0x1200 | (10 + bottom));
                r.residual.levels[kResidualCr + i] = static_cast<int16_t>(0x3400 | (20 + bottom));
            }
            // MBAFF addresses run two to a pair: the pair in column 1 has 2 for its top and 3 for
            // its bottom macroblock.
            r.mb.currMbAddr = static_cast<uint32_t>(2 + bottom);
            r.mb.bottomFieldFlag = static_cast<uint8_t>(field && bottom);
            // In a field pair both macroblocks start at row 0 and bottomFieldFlag selects the odd
            // lines; in a frame pair the bottom one starts 16 lines down, at macroblock row 1.
            r.mb.mbY = field ? 0 : static_cast<uint32_t>(bottom);
            ASSERT_EQ(0, DecodeOnePCMMacroBlock(&r.mb));
        }
        const FramePixels& p = r.current->pixels;
        for (int row = 0; row < 32; ++row) {
            // Field pairs: even rows the top macroblock's, odd rows the bottom one's; frame
            // pairs: rows 0-15 the top's.
            const int owner = field ? (row & 1) : row / 16;
            const int within = field ? row / 2 : row % 16;
            for (int x = 0; x < 16; ++x) {
                const int i = 16 * within + x;
                const int want = i % 3 == 0 ? 0 : (i % 3 == 1 ? 255 : 100 + owner);
                ASSERT_EQ(p.lumaOrigin[row * p.lumaStride + 16 + x], want) << "row " << row << " x " << x;
            }
        }
        for (int row = 0; row < 16; ++row) {
            const int owner = field ? (row & 1) : row / 8;
            ASSERT_EQ(p.chromaOrigin[row * p.chromaStride + 16], 10 + owner) << "row " << row;
            ASSERT_EQ(p.chromaOrigin[row * p.chromaStride + 17], 20 + owner) << "row " << row;
        }
    }
}

TEST(InterDecode, LayoutUtilities) {
    // Field-scan to zig-zag: a block holding each coefficient's raster position in field
    // scan order comes out holding them in zig-zag order.
    static constexpr int kFieldScan[16] = {0, 4, 1, 8, 12, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static constexpr int kZigZag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
    ResidualCoeff r{};
    // The 100 * b part marks the block, so a level that strays into another block shows. Block 2
    // holds 204 at position 1 before the call and 201 after it.
    for (int b = 0; b < 25; ++b)
        for (int k = 0; k < 16; ++k)
            r.levels[16 * b + k] = static_cast<int16_t>(100 * b + kFieldScan[k]);
    RearrangeResidualFromFieldScanToZigZag(&r);
    for (int b = 0; b < 25; ++b)
        for (int k = 0; k < 16; ++k)
            ASSERT_EQ(r.levels[16 * b + k], 100 * b + kZigZag[k]) << "block " << b << " position " << k;

    // Transpose, and the inverse transform of a transposed block equals the transposed
    // inverse transform (clause 8.5.12.2) of the block.
    std::mt19937 rng(3);
    // The stride runs through 4, 5 and 6, so code that takes the rows to be adjacent fails; the
    // arrays have room for the largest.
    for (int trial = 0; trial < 50; ++trial) {
        const unsigned stride = 4 + trial % 3;
        short block[4 * 6] = {}, transposed[4 * 6] = {};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                block[y * stride + x] = static_cast<short>(static_cast<int>(rng() % 801) - 400);
        std::memcpy(transposed, block, sizeof block);
        TransposeBlock(transposed, stride);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(transposed[y * stride + x], block[x * stride + y]);
        // Reference: rows then columns on the block as stored in raster order.
        int d[4][4], f[4][4], g[4][4];
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                d[y][x] = block[y * stride + x];
        // The halvings truncate, so rows before columns is part of the expected result. With
        // d[1][0] = d[1][1] = 1 the row pass sums them to 2 and the column pass halves that to 1;
        // columns first would halve each 1 to 0.
        for (int i = 0; i < 4; ++i) {
            const int e0 = d[i][0] + d[i][2], e1 = d[i][0] - d[i][2];
            const int e2 = (d[i][1] >> 1) - d[i][3], e3 = d[i][1] + (d[i][3] >> 1);
            f[i][0] = e0 + e3, f[i][1] = e1 + e2, f[i][2] = e1 - e2, f[i][3] = e0 - e3;
        }
        for (int j = 0; j < 4; ++j) {
            const int g0 = f[0][j] + f[2][j], g1 = f[0][j] - f[2][j];
            const int g2 = (f[1][j] >> 1) - f[3][j], g3 = f[1][j] + (f[3][j] >> 1);
            g[0][j] = g0 + g3, g[1][j] = g1 + g2, g[2][j] = g1 - g2, g[3][j] = g0 - g3;
        }
        // Works in place and includes the final rounding: a lone DC of 64 gives g = 64 everywhere
        // and (64 + 32) >> 6 = 1 in each sample.
        ASSERT_EQ(0, TransformInvResidualTranspose(transposed, stride));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(transposed[y * stride + x], (g[x][y] + 32) >> 6) << trial << " " << x << "," << y;
    }
    EXPECT_EQ(TransformInvResidualTranspose(nullptr, 4), -1);
}

}  // namespace
