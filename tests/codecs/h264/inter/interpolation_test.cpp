// Inter prediction against the standard's equations, computed sample by sample in the test
// (tests/support/h264_inter_reference.h) on random references: luma at all 16 positions and
// chroma at all 64, every block size, blocks inside, at the edges and far outside the
// picture, with vectors up to the 16-bit limits; fields of both parities; whole macroblocks
// through the lists (field pictures, MBAFF field macroblocks, the chroma offset between
// fields of opposite parity); weighting; residual addition; the encoder's forms; and what
// the reference's cache records when it is filled.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/recon/inter_decode.h"
#include "host/core/status.h"
#include "tests/support/h264_inter_reference.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;
using h264_test::Plane;

// Several tests rely on these dimensions: a field has 32 luma rows, an MBAFF frame has two pair
// rows, and macroblock column 3 and row 4 are the first ones outside. Rig repeats the width as
// picWidthInMbs = 3, so a change here must be carried there and into the placements.
constexpr int kWidth = 48, kHeight = 64;  // luma samples: three macroblocks by four

using h264_test::FramePtr;

// A frame of kind 4 (frame and field caches) with random samples.
FramePtr RandomFrame(uint32_t seed) { return h264_test::RandomFrame(kWidth, kHeight, 4, seed); }

// One plane of the frame as the reference code reads it: luma, or chroma component c;
// parity -1 the frame, 0 or 1 that field's rows.
Plane PlaneOf(const Frame& f, int component, int parity) {
    // Only samples inside the picture are copied, not the borders the cache fill writes, so the
    // expected values do not depend on the fill under test.
    const FramePixels& p = f.pixels;
    Plane out;
    const int rows = component == 0 ? kHeight : kHeight / 2;
    out.width = component == 0 ? kWidth : kWidth / 2;
    out.height = parity < 0 ? rows : rows / 2;
    for (int y = 0; y < out.height; ++y) {
        // A field takes every second row: with parity 1, y = 3 reads frame row 7. Chroma is stored
        // as interleaved pairs, so component 1 reads the even bytes of that row and component 2
        // the odd ones.
        const int r = parity < 0 ? y : 2 * y + parity;
        for (int x = 0; x < out.width; ++x)
            out.samples.push_back(component == 0
                                      ? p.lumaOrigin[r * p.lumaStride + x]
                                      : p.chromaOrigin[r * p.chromaStride + 2 * x + component - 1]);
    }
    return out;
}

struct BlockSize {
    // Sizes are in luma samples; the chroma test halves them, so 16x16 down to 4x4 becomes 8x8
    // down to 2x2.
    int w, h;
};
constexpr BlockSize kLumaSizes[] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};

// Block places (x, y) and integer displacements: inside, across each edge, far outside, and
// displacements that reach the 16-bit limits of the vectors.
struct Placement {
    // The place is in luma samples and the displacement in whole samples of whichever plane is
    // predicted. Places are multiples of 16, so halving them for chroma or for field rows stays
    // exact.
    int x, y, dx, dy;
};
// In quarter samples 8191 gives 32764, and fraction 3 brings it to exactly 32767, while -8192
// gives -32768. In eighths the same entries overflow 16 bits and are clipped by Vector, so every
// position then tests the same vector.
constexpr Placement kPlacements[] = {
    {16, 16, 1, 2},         {0, 0, -1, -1},     {32, 48, 3, 5},    {0, 0, -3, 0},         {32, 0, 7, -2},
    {0, 48, -2, 9},         {16, 16, -2048, 0}, {16, 16, 0, 2048}, {16, 16, 2048, -2048}, {0, 0, 8191, 8191},
    {32, 48, -8192, -8192}, {16, 0, -20, -22},  {16, 32, 30, 36}};

// Builds the failure message only. The position packs both fractions, horizontal in the low bits
// and vertical above them, with two bits each for luma and three for chroma.
std::string Where(const char* what, int w, int h, int pos, const Placement& pl) {
    return std::string(what) + " " + std::to_string(w) + "x" + std::to_string(h) + " position " +
           std::to_string(pos) + " at (" + std::to_string(pl.x) + "," + std::to_string(pl.y) + ") moved (" +
           std::to_string(pl.dx) + "," + std::to_string(pl.dy) + ")";
}

// The luma (component 0) or one chroma component of a w x h block predicted into a 16-byte
// stride buffer, unpacked.
std::vector<uint8_t> Unpack(const uint8_t* buf, int w, int h, int step, int first) {
    // Drops the padding so the result compares directly with the packed reference block. Luma uses
    // step 1 and first 0; chroma uses step 2, with first 0 for Cb and 1 for Cr. For example, Cr at
    // row 1, column 3 is byte 16 + 6 + 1 = 23.
    std::vector<uint8_t> out;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            out.push_back(buf[16 * r + step * c + first]);
    return out;
}

// Vectors in quarter (luma) or eighth (chroma) samples; hostile ones clipped to 16 bits.
int16_t Vector(int integerPart, int frac, int unit) {
    // The fraction is added towards positive values, so it survives in the low bits of a negative
    // vector: -1 whole sample with fraction 3 in quarters is -4 + 3 = -1. The sum is formed in
    // int, and clipping comes before the narrowing cast, which would otherwise wrap.
    const int v = integerPart * unit + frac;
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// Seven sizes, sixteen positions and thirteen placements give 1456 blocks from one reference,
// filled once before the loops.
TEST(InterPrediction, LumaMatchesTheEquationsAtEveryPositionSizeAndPlace) {
    FramePtr f = RandomFrame(1);
    ASSERT_NE(f, nullptr);
    InterReference ref;
    // The fill has to come before any prediction: it returns in ref the description that
    // PredictLumaBlock reads from, and parity -1 selects frame addressing.
    ASSERT_TRUE(InterpolationCacheEnsureFilled(f.get(), -1, &ref));
    const Plane plane = PlaneOf(*f, 0, -1);
    for (const BlockSize& s : kLumaSizes)
        for (int pos = 0; pos < 16; ++pos)
            for (const Placement& pl : kPlacements) {
                // Position 6 has horizontal fraction 2 and vertical fraction 1, so a displacement
                // of (1, 2) becomes the vector (6, 9).
                const int16_t mvx = Vector(pl.dx, pos & 3, 4), mvy = Vector(pl.dy, pos >> 2, 4);
                // Sixteen rows of 16 bytes hold the largest block; narrower blocks use the left
                // part of each row, which is why Unpack keeps the stride of 16.
                alignas(16) uint8_t got[256];
                PredictLumaBlock(ref, pl.x, pl.y, mvx, mvy, s.w, s.h, got, 16);
                ASSERT_EQ(Unpack(got, s.w, s.h, 1, 0),
                          h264_test::LumaBlock(plane, pl.x, pl.y, mvx, mvy, s.w, s.h))
                    << Where("luma", s.w, s.h, pos, pl);
            }
}

TEST(InterPrediction, ChromaMatchesTheEquationsAtEveryPositionSizeAndPlace) {
    FramePtr f = RandomFrame(2);
    ASSERT_NE(f, nullptr);
    InterReference ref;
    ASSERT_TRUE(InterpolationCacheEnsureFilled(f.get(), -1, &ref));
    const Plane cb = PlaneOf(*f, 1, -1), cr = PlaneOf(*f, 2, -1);
    for (const BlockSize& l : kLumaSizes) {
        // 4:2:0 halves both dimensions of the block, and the place is halved in the same way
        // below.
        const int w = l.w / 2, h = l.h / 2;
        for (int pos = 0; pos < 64; ++pos)
            for (const Placement& pl : kPlacements) {
                // Chroma vectors count eighths, so a position has three bits per direction: 29 is
                // horizontal fraction 5 and vertical fraction 3.
                const int16_t mvx = Vector(pl.dx, pos & 7, 8), mvy = Vector(pl.dy, pos >> 3, 8);
                const int x = pl.x / 2, y = pl.y / 2;
                // One call predicts both components as interleaved pairs, so an 8-sample row fills
                // all 16 bytes and eight rows need 128. Both halves of the pairs are compared
                // below.
                alignas(16) uint8_t got[128];
                PredictChromaBlock(ref, x, y, mvx, mvy, w, h, got, 16);
                const std::string where = Where("chroma", w, h, pos, pl);
                ASSERT_EQ(Unpack(got, w, h, 2, 0), h264_test::ChromaBlock(cb, x, y, mvx, mvy, w, h)) << where;
                ASSERT_EQ(Unpack(got, w, h, 2, 1), h264_test::ChromaBlock(cr, x, y, mvx, mvy, w, h)) << where;
            }
    }
}

TEST(InterPrediction, FieldReferencesOfBothParitiesClampAtTheirOwnRows) {
    for (int parity = 0; parity < 2; ++parity) {
        // Each parity gets a fresh frame, so the fill of the first field cannot serve the second.
        FramePtr f = RandomFrame(3 + parity);
        ASSERT_NE(f, nullptr);
        InterReference ref;
        ASSERT_TRUE(InterpolationCacheEnsureFilled(f.get(), parity, &ref));
        // The height must be in field rows, because vertical clamping happens against it; with the
        // frame height, a block below the field would read rows that do not belong to it.
        EXPECT_EQ(ref.height, kHeight / 2);
        const Plane luma = PlaneOf(*f, 0, parity), cb = PlaneOf(*f, 1, parity);
        for (int pos = 0; pos < 16; ++pos)
            for (const Placement& pl : kPlacements) {
                // Luma row 48 becomes field row 24, so a 16-row block there covers rows 24 to 39
                // and crosses the field's last row, 31, even before motion is added.
                const int y = pl.y / 2;  // field rows
                // The same vector serves both planes: 4 means one luma sample but half a chroma
                // sample, since chroma reads it in eighths.
                const int16_t mvx = Vector(pl.dx, pos & 3, 4), mvy = Vector(pl.dy, pos >> 2, 4);
                alignas(16) uint8_t got[256];
                PredictLumaBlock(ref, pl.x, y, mvx, mvy, 16, 16, got, 16);
                ASSERT_EQ(Unpack(got, 16, 16, 1, 0), h264_test::LumaBlock(luma, pl.x, y, mvx, mvy, 16, 16))
                    << "parity " << parity << " " << Where("luma", 16, 16, pos, pl);
                PredictChromaBlock(ref, pl.x / 2, y / 2, mvx, mvy, 8, 8, got, 16);
                ASSERT_EQ(Unpack(got, 8, 8, 2, 0),
                          h264_test::ChromaBlock(cb, pl.x / 2, y / 2, mvx, mvy, 8, 8))
                    << "parity " << parity << " " << Where("chroma", 8, 8, pos, pl);
            }
    }
}

TEST(InterPrediction, CacheFillCoversOnlyTheAddressingAskedForAndRecordsIt) {
    FramePtr f = RandomFrame(5);
    ASSERT_NE(f, nullptr);
    FramePixels& p = f->pixels;
    InterpolationCache* frameCache = p.caches[0];
    // The field caches are identified by fieldParity, so the test does not depend on which of the
    // two slots holds the top field.
    InterpolationCache* top = p.caches[1]->fieldParity == 2 ? p.caches[1] : p.caches[2];
    InterpolationCache* bottom = top == p.caches[1] ? p.caches[2] : p.caches[1];
    // Sentinels in the left border of rows 0 and 1.
    p.lumaOrigin[-1] = 0xA5 ^ p.lumaOrigin[0];
    // Index lumaStride - 1 is column -1 of row 1, the first row of the bottom field. XOR with a
    // nonzero constant guarantees that the sentinel differs from the edge sample, so an equal
    // value afterwards can only come from a border fill.
    p.lumaOrigin[p.lumaStride - 1] = 0xA5 ^ p.lumaOrigin[p.lumaStride];
    // A null third argument asks for the fill alone. With parity 0 the border of row 0 must be
    // replicated while the sentinel in row 1 survives.
    ASSERT_TRUE(InterpolationCacheEnsureFilled(f.get(), 0, nullptr));
    EXPECT_EQ(p.lumaOrigin[-1], p.lumaOrigin[0]);
    EXPECT_EQ(p.lumaOrigin[p.lumaStride - 1], 0xA5 ^ p.lumaOrigin[p.lumaStride])
        << "bottom field rows untouched";
    // The top-field fill also shows in the frame cache, which shares those rows: it reads 1 now
    // and 3 once the frame fill has completed the other field. The bottom cache stays at 0 with
    // its refill still pending.
    EXPECT_EQ(frameCache->fillState.load(), 1);
    EXPECT_EQ(top->fillState.load(), 1);
    EXPECT_EQ(top->refillPending[0], 0);
    EXPECT_EQ(bottom->fillState.load(), 0);
    EXPECT_EQ(bottom->refillPending[0], 1);

    // Frame addressing needs the rows of both fields, so this call has to replace the sentinel
    // left in row 1 and mark the bottom field's cache as filled too.
    ASSERT_TRUE(InterpolationCacheEnsureFilled(f.get(), -1, nullptr));
    EXPECT_EQ(p.lumaOrigin[p.lumaStride - 1], p.lumaOrigin[p.lumaStride]);
    EXPECT_EQ(frameCache->fillState.load(), 3);
    EXPECT_EQ(bottom->fillState.load(), 1);
    EXPECT_EQ(frameCache->refillPending[2], 0);
    // Right border and chroma pairs.
    const int w = p.width16;
    // Column w + 31 is the 32nd sample past the right edge. In the chroma rows, which are also w
    // bytes wide, the border repeats whole pairs: even offsets copy the Cb byte and odd ones the
    // Cr byte, so bytes w + 30 and w + 31 equal w - 2 and w - 1.
    EXPECT_EQ(p.lumaOrigin[w + 31], p.lumaOrigin[w - 1]);
    EXPECT_EQ(p.chromaOrigin[-32], p.chromaOrigin[0]);
    EXPECT_EQ(p.chromaOrigin[-31], p.chromaOrigin[1]);
    EXPECT_EQ(p.chromaOrigin[w + 30], p.chromaOrigin[w - 2]);
    EXPECT_EQ(p.chromaOrigin[w + 31], p.chromaOrigin[w - 1]);

    // A change of addressing invalidates: the next use fills again.
    for (InterpolationCache* c : p.caches)
        c->Invalidate();
    // The sentinel is planted again after Invalidate; if the caches still counted as filled, the
    // next call would skip the work and leave it in place.
    p.lumaOrigin[-1] = 0xA5 ^ p.lumaOrigin[0];
    ASSERT_TRUE(InterpolationCacheEnsureFilled(f.get(), 0, nullptr));
    EXPECT_EQ(p.lumaOrigin[-1], p.lumaOrigin[0]);

    // A frame without pixels and a null frame must both be refused by the return value rather than
    // dereferenced.
    Frame empty{};
    EXPECT_FALSE(InterpolationCacheEnsureFilled(&empty, -1, nullptr));
    EXPECT_FALSE(InterpolationCacheEnsureFilled(nullptr, -1, nullptr));
}

// ---- Whole macroblocks ---------------------------------------------------------------------------

// A current frame and three references, one macroblock's records and the lists.
struct Rig {
    // The frames are owned here, while lists, ctx and mb hold raw pointers to them and to other
    // members. A Rig must therefore stay where it is after SetUp: a copy's mb would still point
    // into the original.
    FramePtr current, refs[3];
    MacroBlockHeader header{};
    MbPredInfo info{};
    MacroBlockContext ctx{};
    ResidualCoeff residual{};
    alignas(16) int16_t residualOut[512]{};
    BiPartSrcDescriptor parts[16]{};
    BufMgtRefLists lists{};
    MacroBlock mb{};

    // Returns void because ASSERT_TRUE leaves the function on failure; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so that a test stops instead of running on a half-built rig.
    void SetUp() {
        current = RandomFrame(10);
        for (int i = 0; i < 3; ++i)
            refs[i] = RandomFrame(11 + i);
        ASSERT_TRUE(current && refs[0] && refs[1] && refs[2]);
        MacroBlockSetInAndOut(&header, &info, &ctx, &residual, &mb);
        mb.residualOut = residualOut;
        mb.currFrame = current.get();
        mb.refLists = &lists;
        mb.refPicList1 = lists.refPicList1;
        // List 1 is list 0 reversed, so index 0 names refs[0] in one and refs[2] in the other, and
        // reading the wrong list gives other samples. Index 1 names refs[1] in both.
        for (int i = 0; i < 3; ++i) {
            lists.refPicList0[i] = refs[i].get();
            lists.refPicList1[i] = refs[2 - i].get();
        }
        lists.numRefL0 = lists.numRefL1 = 3;
        mb.numRefL0 = mb.numRefL1 = 3;
        // Macroblock (1, 1) starts at luma sample (16, 16) and chroma sample (8, 8), the origins
        // that the frame-mode calls of Output and Predict use.
        mb.mbX = 1;
        mb.mbY = 1;
        mb.picWidthInMbs = 3;
        info.chromaFormatIdc = 1;
        info.interParts.numParts = 1;
        ctx.parts = parts;
        Partition16x16(kPredL0, 0, 0, {0, 0}, {0, 0});
    }

    // Fills the first descriptor and leaves numParts at the value SetUp gave it. A list the mode
    // does not use gets kRefIdxNone, whatever index the caller passed; bi-prediction keeps both.
    void Partition16x16(uint8_t mode, uint8_t ref0, uint8_t ref1, std::pair<int, int> mv0,
                        std::pair<int, int> mv1) {
        BiPartSrcDescriptor& d = parts[0];
        d = {};
        d.layout = kLayout16x16;
        d.predMode = mode;
        d.refIdxL0 = mode == kPredL1 ? kRefIdxNone : ref0;
        d.refIdxL1 = mode == kPredL0 ? kRefIdxNone : ref1;
        d.mvL0[0] = static_cast<int16_t>(mv0.first);
        d.mvL0[1] = static_cast<int16_t>(mv0.second);
        d.mvL1[0] = static_cast<int16_t>(mv1.first);
        d.mvL1[1] = static_cast<int16_t>(mv1.second);
        // Stored by value, so a test that edits parts[0] after this call changes ctx.parts but not
        // the copy in info.
        info.interParts.parts[0] = d;
    }

    // The macroblock's luma (component 0) or chroma component as reconstructed in the
    // current frame, at its frame rows or, for field = 0 or 1, that field's rows.
    std::vector<uint8_t> Output(int component, int fieldRowOffset, int rowStep) const {
        // Takes only the column from mb; the caller must supply matching rows. For the bottom
        // field macroblock of the second pair, offset 33 and step 2 read luma rows 33, 35, up to
        // 63.
        const FramePixels& p = current->pixels;
        std::vector<uint8_t> out;
        const int n = component == 0 ? 16 : 8;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                // The chroma column also starts at 16 * mbX, because eight Cb/Cr pairs occupy 16
                // bytes.
                const int row = fieldRowOffset + rowStep * r;
                out.push_back(
                    component == 0
                        ? p.lumaOrigin[row * p.lumaStride + 16 * mb.mbX + c]
                        : p.chromaOrigin[row * p.chromaStride + 16 * mb.mbX + 2 * c + component - 1]);
            }
        return out;
    }
};

// The expected macroblock of one list: luma and both chroma components.
struct Expected {
    std::vector<uint8_t> luma, cb, cr;
};
// The position is in rows of the chosen picture, so field rows when parity is 0 or 1. The offset
// changes only the vertical chroma vector, in eighths: mvy -7 with offset 2 predicts chroma at -5
// while luma keeps -7.
Expected Predict(const Frame& ref, int parity, int x, int y, int mvx, int mvy, int chromaOffset) {
    Expected e;
    e.luma = h264_test::LumaBlock(PlaneOf(ref, 0, parity), x, y, mvx, mvy, 16, 16);
    e.cb = h264_test::ChromaBlock(PlaneOf(ref, 1, parity), x / 2, y / 2, mvx, mvy + chromaOffset, 8, 8);
    e.cr = h264_test::ChromaBlock(PlaneOf(ref, 2, parity), x / 2, y / 2, mvx, mvy + chromaOffset, 8, 8);
    return e;
}

TEST(InterMacroblock, FieldReferencesAreChosenByListParityOrMbaffIndexWithTheChromaOffset) {
    struct Case {
        const char* name;
        bool fieldPic, mbaffField;
        int bottom;           // the macroblock's parity
        uint8_t refIdx;       // list-0 index
        uint32_t listParity;  // field pictures: the list entry's parity
        int refFrame, refParity, chromaOffset;
    };
    // An MBAFF field macroblock sees each listed frame as two fields, same parity first: index 3
    // is frame 3 >> 1 = 1 and, being odd, the opposite parity, so a top macroblock reads its
    // bottom field. In field pictures the entry's own parity decides. The offset is 2 for a bottom
    // macroblock reading a top field, -2 for the reverse and 0 for equal parities.
    const Case cases[] = {
        {"frame macroblock", false, false, 0, 1, 0, 1, -1, 0},
        {"field picture, same parity (top)", true, false, 0, 0, 0, 0, 0, 0},
        {"field picture, bottom from top", true, false, 1, 0, 0, 0, 0, 2},
        {"field picture, top from bottom", true, false, 0, 2, 1, 2, 1, -2},
        {"MBAFF bottom field macroblock, index 0: same parity", false, true, 1, 0, 0, 0, 1, 0},
        {"MBAFF bottom field macroblock, index 1: other parity", false, true, 1, 1, 0, 0, 0, 2},
        {"MBAFF top field macroblock, index 3: frame 1, bottom", false, true, 0, 3, 0, 1, 1, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_NO_FATAL_FAILURE(rig.SetUp());
        MacroBlock& mb = rig.mb;
        mb.fieldPicFlag = c.fieldPic;
        mb.bottomFieldFlag = static_cast<uint8_t>(c.bottom);
        if (c.mbaffField) {
            mb.mbaffFrame = 1;
            mb.mbFieldState = 2;
            mb.mbY = 2;  // the pair's top row: pair row 1
        }
        rig.lists.parity0[c.refIdx] = c.listParity;
        const int mvx = 13, mvy = -7;
        rig.Partition16x16(kPredL0, c.refIdx, 0, {mvx, mvy}, {0, 0});
        const bool field = c.fieldPic || c.mbaffField;
        // Field pictures and MBAFF field macroblocks share one entry point, frame macroblocks use
        // the other; both must return 0.
        ASSERT_EQ(field ? DecodeOneSkippedMacroBlock_FieldPic(&mb, 0) : DecodeOneSkippedMacroBlock(&mb, 0),
                  0);
        // Position in the reference: field rows for field macroblocks.
        const int y = c.mbaffField ? 16 : 16 * static_cast<int>(mb.mbY);
        // All cases predict from row 16: macroblock row 1 gives 16 in a frame or field picture,
        // and an MBAFF pair in pair row 1 also starts at field row 16.
        const Expected e = Predict(*rig.refs[c.refFrame], c.refParity, 16, y, mvx, mvy, c.chromaOffset);
        int firstRow = 16, step = 1, firstChroma = 8;
        // Field row 16 of a field picture lies at frame row 2 * 16 plus the parity, and chroma row
        // 8 at 16 plus the parity.
        if (c.fieldPic) firstRow = 32 + c.bottom, step = 2, firstChroma = 16 + c.bottom;
        if (c.mbaffField) firstRow = 32 + c.bottom, step = 2, firstChroma = 16 + c.bottom;
        EXPECT_EQ(rig.Output(0, firstRow, step), e.luma);
        EXPECT_EQ(rig.Output(1, firstChroma, step), e.cb);
        EXPECT_EQ(rig.Output(2, firstChroma, step), e.cr);
    }
}

TEST(InterMacroblock, WeightingFollowsTheSliceMode) {
    struct Case {
        const char* name;
        bool bSlice;
        uint32_t weightedPred, bipredIdc;
        uint8_t mode;
        int logWD;
        int w0, o0, w1, o1;  // luma; chroma uses w - 3 and o + 5
    };
    // With the standard's formula, sample 100 under weight -37, denominator 5 and offset 127
    // becomes ((-3700 + 16) >> 5) + 127 = -116 + 127 = 11. Bi-prediction joins its offsets as (o0
    // + o1 + 1) >> 1, so 3 and 8 give 6, and -100 and 91 give -4. The implicit weights 44 and 20
    // add up to 64, which keeps the overall gain at one.
    const Case cases[] = {
        {"P default", false, 0, 0, kPredL0, 0, 1, 0, 1, 0},
        {"P explicit, negative weight, large offset", false, 1, 0, kPredL0, 5, -37, 127, 0, 0},
        {"P explicit, denominator 0", false, 1, 0, kPredL0, 0, 2, -128, 0, 0},
        {"P explicit, denominator 7", false, 1, 0, kPredL0, 7, 127, -20, 0, 0},
        {"B explicit list 1", true, 0, 1, kPredL1, 3, 11, -9, 5, 40},
        {"B explicit bi-predictive, offsets rounded", true, 0, 1, kPredBi, 4, 20, 3, -6, 8},
        {"B explicit bi-predictive, negative weights", true, 0, 1, kPredBi, 6, -64, -100, 127, 91},
        {"B implicit bi-predictive", true, 0, 2, kPredBi, 5, 44, 0, 20, 0},
        {"B implicit single list: default", true, 0, 2, kPredL0, 5, 1, 0, 1, 0},
        {"B default bi-predictive average", true, 0, 0, kPredBi, 0, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_NO_FATAL_FAILURE(rig.SetUp());
        MbPredInfo& pi = rig.info;
        pi.weightedPredFlag = c.weightedPred;
        pi.weightedBipredIdc = c.bipredIdc;
        pi.lumaLog2WeightDenom = static_cast<uint32_t>(c.logWD);
        pi.chromaLog2WeightDenom = static_cast<uint32_t>(c.logWD);
        const uint8_t r0 = 1, r1 = 2;
        // Chroma gets weights and offsets different from luma's, so using the luma entry for a
        // chroma component shows up as a mismatch. Implicit weights are the exception: they are
        // the same for all components.
        for (int comp = 0; comp < 3; ++comp) {
            const int dw = comp == 0 ? 0 : -3, dof = comp == 0 ? 0 : 5;
            pi.weightL0[r0][comp] = c.w0 + dw;
            pi.offsetL0[r0][comp] = c.o0 + dof;
            pi.weightL1[r1][comp] = c.w1 + dw;
            pi.offsetL1[r1][comp] = c.o1 + dof;
            pi.biWeight0[r0][r1][comp] = c.w0 + (c.bipredIdc == 2 ? 0 : dw);
            pi.biWeight1[r0][r1][comp] = c.w1 + (c.bipredIdc == 2 ? 0 : dw);
        }
        if (c.bipredIdc == 2) {
            for (int comp = 0; comp < 3; ++comp)
                pi.offsetL0[r0][comp] = pi.offsetL1[r1][comp] = 0;
        }
        const std::pair<int, int> mv0{-5, 6}, mv1{9, -3};
        rig.Partition16x16(c.mode, r0, r1, mv0, mv1);
        ASSERT_EQ(DecodeOneSkippedMacroBlock(&rig.mb, 0), 0);
        // Index 1 of list 0 is refs[1] and index 2 of list 1 is refs[0], so the two predictions
        // come from different frames.
        const Expected e0 = Predict(*rig.lists.refPicList0[r0], -1, 16, 16, mv0.first, mv0.second, 0);
        const Expected e1 = Predict(*rig.lists.refPicList1[r1], -1, 16, 16, mv1.first, mv1.second, 0);
        const std::vector<uint8_t> got[3] = {rig.Output(0, 16, 1), rig.Output(1, 8, 1), rig.Output(2, 8, 1)};
        const std::vector<uint8_t>* p0[3] = {&e0.luma, &e0.cb, &e0.cr};
        const std::vector<uint8_t>* p1[3] = {&e1.luma, &e1.cb, &e1.cr};
        for (int comp = 0; comp < 3; ++comp) {
            // Follows the slice mode: explicit weights apply to one or two predictions, implicit
            // ones to bi-prediction alone, and the rest is a plain copy or the rounded average.
            const bool explicitW = c.weightedPred || c.bipredIdc == 1;
            const int dw = comp == 0 || c.bipredIdc == 2 ? 0 : -3, dof = comp == 0 ? 0 : 5;
            for (size_t i = 0; i < got[comp].size(); ++i) {
                const int a = (*p0[comp])[i], b = (*p1[comp])[i];
                int want;
                if (c.mode == kPredBi) {
                    if (explicitW)
                        want =
                            h264_test::WeightTwo(a, b, c.w0 + dw, c.w1 + dw, c.o0 + dof, c.o1 + dof, c.logWD);
                    else if (c.bipredIdc == 2)
                        want = h264_test::WeightTwo(a, b, c.w0, c.w1, 0, 0, 5);
                    else
                        want = (a + b + 1) >> 1;
                } else {
                    const int x = c.mode == kPredL0 ? a : b;
                    const int w = (c.mode == kPredL0 ? c.w0 : c.w1) + dw,
                              o = (c.mode == kPredL0 ? c.o0 : c.o1) + dof;
                    want = explicitW ? h264_test::WeightOne(x, w, o, c.logWD) : x;
                }
                ASSERT_EQ(got[comp][i], want) << "component " << comp << " sample " << i;
            }
        }
    }
}

TEST(InterMacroblock, MbaffFieldMacroblocksWeighImplicitlyByFieldOrderCounts) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    MacroBlock& mb = rig.mb;
    mb.mbaffFrame = 1;
    mb.mbFieldState = 2;
    mb.mbY = 2;
    mb.bottomFieldFlag = 1;
    // Index 0 means the same parity, so the bottom fields count: tb = 2, td = 8, tx = (16384 + 4)
    // / 8 = 2048 and the scale factor is (2 * 2048 + 32) >> 6 = 64. List 1 then weighs 64 >> 2 =
    // 16 and list 0 64 - 16 = 48.
    rig.current->TopFieldOrderCnt = 2;
    rig.current->BottomFieldOrderCnt = 3;
    Frame* f0 = rig.lists.refPicList0[0];
    Frame* f1 = rig.lists.refPicList1[0];
    f0->TopFieldOrderCnt = 0, f0->BottomFieldOrderCnt = 1;
    f1->TopFieldOrderCnt = 8, f1->BottomFieldOrderCnt = 9;
    rig.info.weightedBipredIdc = 2;
    // The frame tables say 32/32; the fields give tb = 3 - 1, td = 9 - 1: weights 48 and 16.
    rig.info.biWeight0[0][0][0] = rig.info.biWeight1[0][0][0] = 32;
    rig.Partition16x16(kPredBi, 0, 0, {4, 4}, {-4, 8});
    ASSERT_EQ(DecodeOneSkippedMacroBlock_FieldPic(&mb, 0), 0);
    const Expected e0 = Predict(*f0, 1, 16, 16, 4, 4, 0);
    const Expected e1 = Predict(*f1, 1, 16, 16, -4, 8, 0);
    const std::vector<uint8_t> got = rig.Output(0, 33, 2);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], h264_test::WeightTwo(e0.luma[i], e1.luma[i], 48, 16, 0, 0, 5)) << i;
}

TEST(InterMacroblock, ResidualIsAddedWithClippingAtTheMacroblocksRows) {
    for (bool field : {false, true}) {
        SCOPED_TRACE(field ? "MBAFF bottom field macroblock" : "frame macroblock");
        Rig rig;
        ASSERT_NO_FATAL_FAILURE(rig.SetUp());
        MacroBlock& mb = rig.mb;
        if (field) mb.mbaffFrame = 1, mb.mbFieldState = 2, mb.mbY = 2, mb.bottomFieldFlag = 1;
        // Residual levels for the luma: coded_block_pattern with only the parsed levels
        // would need the transform; give the residual directly through the prediction step.
        int16_t luma[256], chroma[128];
        // A residual of 300 or -300 saturates every possible prediction to 255 or 0, and the
        // remaining third runs from -126 to 126, so both clipped and ordinary sums occur.
        for (int i = 0; i < 256; ++i)
            luma[i] = static_cast<int16_t>(i % 3 == 0 ? 300 : (i % 3 == 1 ? -300 : i - 128));
        // Interleaved like the samples: even entries are Cb with -7, odd ones Cr with 1000. If the
        // two were swapped, Cb would saturate at 255.
        for (int i = 0; i < 128; ++i)
            chroma[i] = static_cast<int16_t>(i % 2 ? 1000 : -7);
        // The rows of the other field of the pair must stay as they are.
        const std::vector<uint8_t> otherBefore = rig.Output(0, 32, 2);
        rig.Partition16x16(kPredL0, 0, 0, {3, 1}, {0, 0});
        if (field)
            InterpolationCacheCalculatePredictionThenAddResidual_FieldPic(&mb, luma, chroma);
        else
            InterpolationCacheCalculatePredictionThenAddResidual(&mb, luma, chroma);
        const int parity = field ? 1 : -1;
        const Expected e = Predict(*rig.refs[0], parity, 16, 16, 3, 1, 0);
        const std::vector<uint8_t> gotLuma = field ? rig.Output(0, 33, 2) : rig.Output(0, 16, 1);
        const std::vector<uint8_t> gotCb = field ? rig.Output(1, 17, 2) : rig.Output(1, 8, 1);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(gotLuma[i], h264_test::Clip1(e.luma[i] + luma[i])) << i;
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(gotCb[i], h264_test::Clip1(e.cb[i] + chroma[2 * i])) << i;
        if (field) {
            // The bottom field macroblock owns rows 33, 35, up to 63; writing with a frame stride
            // would damage the even rows saved before the call.
            EXPECT_EQ(rig.Output(0, 32, 2), otherBefore);
        }
    }
}

TEST(InterMacroblock, HostileReferencesAndLayoutsPredictGreyWithoutReadingOutside) {
    struct Case {
        const char* name;
        uint8_t refIdx;
        uint16_t layout;
        uint8_t numParts;
        uint8_t mode;
    };
    const Case cases[] = {
        {"index beyond the list", 31, kLayout16x16, 1, kPredL0},
        {"index 'none'", kRefIdxNone, kLayout16x16, 1, kPredL0},
        {"layout code beyond the table", 0, 0x1FF, 1, kPredL0},
        {"more partitions than the layout has", 0, kLayout16x8, 16, kPredL0},
        {"no mode", 0, kLayout16x16, 1, kPredNotSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_NO_FATAL_FAILURE(rig.SetUp());
        // The vector sits at the 16-bit limits, so the cases whose reference does resolve also
        // reach far outside the picture.
        rig.Partition16x16(c.mode, c.refIdx, 0, {32767, -32768}, {0, 0});
        rig.parts[0].layout = c.layout;
        // All sixteen descriptors are made equal, so a count larger than the layout allows still
        // meets filled entries.
        for (int i = 1; i < 16; ++i)
            rig.parts[i] = rig.parts[0];
        rig.info.interParts.numParts = c.numParts;
        ASSERT_EQ(DecodeOneSkippedMacroBlock(&rig.mb, 0), 0);
        // Grey is expected where no reference or no mode can be resolved. For the two layout cases
        // only the return value is checked.
        if (c.refIdx >= 3 || c.mode == kPredNotSet) {
            const std::vector<uint8_t> got = rig.Output(0, 16, 1);
            EXPECT_EQ(got, std::vector<uint8_t>(256, 128));
        }
    }
    // A macroblock outside its frame writes nothing.
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    rig.mb.mbX = 3;
    EXPECT_EQ(DecodeOneSkippedMacroBlock(&rig.mb, 0), 0);
    // The column is put back inside so that the second call is outside by its row alone. Both
    // calls return 0, so such a macroblock is skipped rather than reported as an error.
    rig.mb.mbX = 0;
    rig.mb.mbY = 4;
    EXPECT_EQ(DecodeOneSkippedMacroBlock(&rig.mb, 0), 0);
}

TEST(InterMacroblock, SplitPartitionsEachUseTheirOwnVectorAndReference) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    // 8x8 split with quadrant 1 as two 4x8, quadrant 3 as four 4x4: layout bits 01 and 11.
    const uint16_t layout = static_cast<uint16_t>((1 << 2) | (3 << 6));
    // The layout holds two bits per quadrant, here 4 + 192 = 196. The map lists each partition's
    // first block and ends with 255, so the count comes to 1 + 2 + 1 + 4 = 8.
    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[layout];
    int n = 0;
    while (n < 16 && map.firstBlockOfPart[n] != 255)
        ++n;
    ASSERT_EQ(n, 1 + 2 + 1 + 4);
    for (int i = 0; i < n; ++i) {
        BiPartSrcDescriptor& d = rig.parts[i];
        d = {};
        d.layout = layout;
        d.predMode = kPredL0;
        // References cycle through the three frames and the vectors run from (-20, 9) to (29,
        // -26), so a partition using its neighbour's data predicts other samples.
        d.refIdxL0 = static_cast<uint8_t>(i % 3);
        d.refIdxL1 = kRefIdxNone;
        d.mvL0[0] = static_cast<int16_t>(7 * i - 20);
        d.mvL0[1] = static_cast<int16_t>(-5 * i + 9);
    }
    rig.info.interParts.numParts = static_cast<uint8_t>(n);
    ASSERT_EQ(DecodeOneSkippedMacroBlock(&rig.mb, 0), 0);
    const std::vector<uint8_t> got = rig.Output(0, 16, 1);
    for (int i = 0; i < n; ++i) {
        const int blk = map.firstBlockOfPart[i];
        // The size packs the width in the high byte and the height in the low byte.
        const int w = map.sizeOfPart[i] >> 8, h = map.sizeOfPart[i] & 0xFF;
        // Blocks are numbered by quadrant and then inside it, so bits 0 and 2 give x and bits 1
        // and 3 give y: block 13 lies at x = 8 + 4 = 12, y = 8.
        const int bx = ((blk >> 2) & 1) * 8 + (blk & 1) * 4, by = ((blk >> 3) & 1) * 8 + ((blk >> 1) & 1) * 4;
        const auto want = h264_test::LumaBlock(PlaneOf(*rig.refs[i % 3], 0, -1), 16 + bx, 16 + by,
                                               rig.parts[i].mvL0[0], rig.parts[i].mvL0[1], w, h);
        for (int r = 0; r < h; ++r)
            for (int col = 0; col < w; ++col)
                ASSERT_EQ(got[(by + r) * 16 + bx + col], want[r * w + col]) << "partition " << i;
    }
}

TEST(InterEncoder, PredictionResidualAndReconstructionAgree) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    rig.Partition16x16(kPredBi, 1, 2, {-9, 14}, {22, -3});
    // Buffer form of the prediction.
    alignas(16) uint8_t predLuma[256], predChroma[128];
    // With null residuals and two buffers, the prediction is delivered in rows of 16 bytes, to be
    // used below as the expected value for both residual forms.
    InterpolationCacheCalculatePredictionThenAddResidual(&rig.mb, nullptr, nullptr, predLuma, predChroma);
    // Residual with the source in the current frame.
    int16_t resLuma[256], resChroma[128];
    InterpolationCacheCalculatePredictionThenCalculateResidual(&rig.mb, resLuma, resChroma);
    const std::vector<uint8_t> srcLuma = rig.Output(0, 16, 1);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(resLuma[i], srcLuma[i] - predLuma[i]) << i;
    // The descriptor form gives the same, and adding the residual back restores the source.
    const FramePixels& p = rig.current->pixels;
    // Points at macroblock (1, 1) of the current frame: luma row 16, byte 16, and chroma row 8,
    // byte 16, which is the ninth pair.
    PixelsForOneMacroblockDescriptor source{p.lumaOrigin + 16 * p.lumaStride + 16, p.lumaStride,
                                            p.chromaOrigin + 8 * p.chromaStride + 16, p.chromaStride};
    alignas(16) uint8_t l2[16 * 20], c2[16 * 12];
    PixelsForOneMacroblockDescriptor pred{l2, 20, c2, 24};
    // Residual strides are given in bytes: 48 bytes are 24 values, hence the index 24 * y + x
    // below. Strides that differ from 16 and, for the pixels, from each other reveal code that
    // assumes packed rows or mixes up the planes.
    alignas(16) int16_t r2[24 * 16], rc2[24 * 8];
    ResidualsForOneMacroblockDescriptor res{r2, 48, rc2, 48};
    InterpolationCacheCalculatePredictionThenCalculateResidual(&rig.mb, &source, &pred, &res);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(l2[20 * y + x], predLuma[16 * y + x]);
            ASSERT_EQ(r2[24 * y + x], resLuma[16 * y + x]);
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(c2[24 * y + x], predChroma[16 * y + x]);
            ASSERT_EQ(rc2[24 * y + x], resChroma[16 * y + x]);
        }
    // Overwrites the prediction in l2 and c2, so the comparisons with the buffer form have to come
    // first. Prediction plus (source - prediction) is the source itself, so clipping cannot alter
    // it.
    InterpolationCacheAddResidualToPredictionInPlace(&rig.mb, &res, &pred);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(l2[20 * y + x], srcLuma[16 * y + x]);
    // The luma part form equals the block prediction.
    const short mv[2] = {-37, 61};
    alignas(16) uint8_t part[16 * 8];
    // Macroblock (1, 2) with inner offset (8, 4) places the block at luma (24, 36). The output has
    // a stride of 16 although the part is 8 wide, while the reference block is packed.
    InterpolationCacheCalculateALumaPart(rig.refs[0].get(), mv, 1, 2, 8, 4, PartGeom{8, 8}, part);
    const auto want = h264_test::LumaBlock(PlaneOf(*rig.refs[0], 0, -1), 24, 36, mv[0], mv[1], 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(part[16 * y + x], want[8 * y + x]);
}

}  // namespace
