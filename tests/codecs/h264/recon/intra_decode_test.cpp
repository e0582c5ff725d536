// Intra macroblock reconstruction seen from its neighbours: which samples a macroblock
// may use. Each case decodes one macroblock twice, the second time with one region of
// the picture changed beforehand: a region it may not read (outside the slice, an inter
// neighbour under constrained intra prediction, blocks not decoded yet, beyond the
// picture's right edge) must leave the result alone, a region it must read must change it.
// Also the predicted Intra_4x4 modes, the chroma QP table and the 32-bit level scaling.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/dsp/intra_pred.h"
#include "codecs/h264/recon/dequant.h"
#include "codecs/h264/recon/intra_decode.h"
#include "host/core/status.h"

namespace {

using namespace h264;

// The values index kRegionNames and drive the loop over regions, so kRegionCount stays last and
// the names keep the same order.
enum Region { kLeft, kAbove, kAboveRight, kAboveLeft, kOwnArea, kRightMb, kRegionCount };
const char* const kRegionNames[] = {"left",       "above",    "above right",
                                    "above left", "own area", "right macroblock"};

// What the neighbour's context tells the decoder, not what its samples hold: kNone becomes a null
// context pointer, kInter a context marked as not intra, kPcm one marked by MarkContextIntraDC,
// and kIntra one whose blocks carry the case's mode.
enum Neighbour { kNone, kIntra, kInter, kPcm };

// The luma prediction the macroblock uses: Intra_16x16 DC, or every 4x4 / 8x8 block in
// one mode.
enum class Luma { k16x16DC, k4x4, k8x8 };

// One macroblock to decode and what its result may depend on. The neighbours a, b, c and d are
// left, above, above right and above left. A region in neither list is not tested, which is the
// place for one whose effect the case does not settle.
struct Case {
    const char* name;
    int mbX;  // in a picture four macroblocks wide and three high; row 1
    Neighbour a, b, c, d;
    bool constrained;
    Luma luma;
    int mode;  // of the 4x4 / 8x8 blocks
    std::vector<Region> unused;
    std::vector<Region> used;
};

// A picture and the state for decoding one macroblock of it. The levels stay zero, so the output
// is the prediction alone. Decode writes into the picture, so a comparison has to run Fill, then
// Change if wanted, then Decode, starting again from Fill for the next one.
class IntraScene {
  public:
    IntraScene() : pi_(std::make_unique<MbPredInfo>()), residual_(std::make_unique<ResidualCoeff>()) {
        std::memset(pi_.get(), 0, sizeof *pi_);
        std::memset(residual_.get(), 0, sizeof *residual_);
        std::memset(&frame_, 0, sizeof frame_);
        // The size is four by three macroblocks, as Case::mbX and picWidthInMbs expect. EXPECT is
        // used because ASSERT cannot return from a constructor.
        EXPECT_EQ(kErrNone, ConstructFramePixels(64, 48, &frame_.pixels, 1));
    }
    ~IntraScene() { DestroyFramePixels(&frame_.pixels); }

    // Covers the whole buffer, including whatever lies outside the visible picture, so a read past
    // the edge meets random bytes too. The same seed gives the same picture, which is how the
    // tests undo a Change or a Decode.
    void Fill(uint32_t seed) {
        std::mt19937 rng(seed);
        for (uint32_t i = 0; i < frame_.pixels.bufferSize; ++i)
            frame_.pixels.buffer[i] = static_cast<uint8_t>(rng());
    }

    // Adds 37 to every sample of the region, luma and chroma.
    void Change(const Case& c, Region r) {
        const int x0 = 16 * c.mbX, y0 = 16;
        // The addition wraps in a byte (250 becomes 31), so there is no clipping and each touched
        // sample really gets a different value.
        auto luma = [&](int x, int y, int w, int h) {
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    Luma(x + i, y + j) += 37;
        };
        auto chroma = [&](int x, int y, int w, int h) {  // x, w in bytes of the interleaved plane
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    Chroma(x + i, y + j) += 37;
        };
        switch (r) {
            // The chroma column is two bytes wide, one Cb and Cr pair, and half as high as the
            // luma one because the format is 4:2:0.
            case kLeft:
                luma(x0 - 1, y0, 1, 16);
                chroma(x0 - 2, y0 / 2, 2, 8);
                break;
            case kAbove:
                luma(x0, y0 - 1, 16, 1);
                chroma(x0, y0 / 2 - 1, 16, 1);
                break;
            // Eight samples are as far as an 8x8 block in the upper right corner reaches beyond
            // the macroblock. With mbX 3 they are columns 64 to 71, past the picture's last
            // column. Chroma is left alone, since its prediction takes nothing from above right.
            case kAboveRight:
                luma(x0 + 16, y0 - 1, 8, 1);
                break;
            case kAboveLeft:
                luma(x0 - 1, y0 - 1, 1, 1);
                chroma(x0 - 2, y0 / 2 - 1, 2, 1);
                break;
            // The old contents of the macroblock's own area. A 4x4 or 8x8 block whose upper right
            // block comes later in decoding order would pick these up if it did not substitute
            // samples.
            case kOwnArea:
                luma(x0, y0, 16, 16);
                chroma(x0, y0 / 2, 16, 8);
                break;
            case kRightMb:
                luma(x0 + 16, y0, 16, 16);
                break;
            default:
                break;
        }
    }

    // Decodes the case's macroblock; its 16x16 luma and 8x16 chroma bytes.
    std::vector<uint8_t> Decode(const Case& c) {
        std::memset(&mb_, 0, sizeof mb_);
        std::memset(&header_, 0, sizeof header_);
        MacroBlockContext* ctxs[4] = {&a_, &b_, &c_, &d_};
        const Neighbour kinds[4] = {c.a, c.b, c.c, c.d};
        // All four contexts are filled, also for a missing neighbour; what makes it missing is the
        // null pointer set further down. Its samples stay in the picture, so a decoder that looks
        // at them regardless is found out.
        for (int i = 0; i < 4; ++i) {
            std::memset(ctxs[i], 0, sizeof *ctxs[i]);
            if (kinds[i] == kInter) {
                std::memset(ctxs[i]->intraPredModes, kIntraModesNotIntra, 32);
            } else if (kinds[i] == kPcm) {
                MarkContextIntraDC(ctxs[i]);
            } else {
                std::memset(ctxs[i]->intraPredModes, c.mode, 32);
            }
        }
        std::memset(&own_, 0, sizeof own_);
        // Starts as not intra, so an intra mode found here afterwards was written by the decode
        // itself.
        std::memset(own_.intraPredModes, kIntraModesNotIntra, 32);
        MacroBlockSetInAndOut(&header_, pi_.get(), &own_, residual_.get(), &mb_);
        mb_.mbX = static_cast<uint32_t>(c.mbX);
        mb_.mbY = mb_.mbRowForGrid = 1;
        mb_.picWidthInMbs = 4;
        // Row 1 of a picture four macroblocks wide: mbX 1 gives address 5.
        mb_.currMbAddr = 4 + static_cast<uint32_t>(c.mbX);
        mb_.sliceType = 2;
        mb_.currFrame = &frame_;
        mb_.ctxA = c.a == kNone ? nullptr : &a_;
        mb_.ctxB = c.b == kNone ? nullptr : &b_;
        mb_.ctxC = c.c == kNone ? nullptr : &c_;
        mb_.ctxD = c.d == kNone ? nullptr : &d_;
        std::memset(mb_.scalingLists4x4, 16, sizeof mb_.scalingLists4x4);
        std::memset(mb_.scalingLists8x8, 16, sizeof mb_.scalingLists8x8);
        pi_->chromaFormatIdc = 1;
        pi_->constrainedIntraPred = c.constrained ? 1 : 0;
        // Mode 0 is DC for chroma, which reads the left and upper samples wherever they are
        // available, whatever the luma mode does. That is why the 8x8 horizontal up case lists the
        // region above in neither list, although its luma does not use it.
        pi_->intraChromaPredMode = 0;
        header_.mbClass = kMbClassI;
        header_.qp = 26;
        if (c.luma == Luma::k16x16DC) {
            header_.mbTypeInClass = 3;  // DC, no residual
            pi_->predSummary = kPredIntra16x16;
        } else {
            const bool is8 = c.luma == Luma::k8x8;
            header_.mbTypeInClass = 0;
            header_.transformSize8x8 = is8 ? 1 : 0;
            pi_->predSummary = is8 ? kPredIntra8x8 : kPredIntra4x4;
            // Every block in c.mode: the predicted mode is DC where a neighbour is missing
            // for it, else c.mode (all neighbours carry it).
            const auto usable = [&](Neighbour n) { return n == kIntra || (n == kInter && !c.constrained); };
            const int count = is8 ? 4 : 16;
            for (int blk = 0; blk < count; ++blk) {
                // The 4x4 blocks are numbered in quadrants: bits 0 and 2 of blk make the column,
                // bits 1 and 3 the row. Block 6 is at column 2, row 1, and block 13 at column 3,
                // row 2.
                const int bx = is8 ? (blk & 1) : ((blk >> 2) & 1) * 2 + (blk & 1);
                const int by = is8 ? (blk >> 1) : ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
                // Inside the macroblock the neighbour is one of its own blocks, already decoded in
                // c.mode, so availability is a question just for the first column and the first
                // row.
                const bool haveA = bx > 0 || usable(c.a), haveB = by > 0 || usable(c.b);
                // An inter neighbour without constrained intra predicts DC.
                const bool dcA = bx == 0 && c.a == kInter, dcB = by == 0 && c.b == kInter;
                const int predicted = haveA && haveB && !dcA && !dcB ? c.mode : 2;
                uint8_t* flags = is8 ? pi_->prevIntra8x8PredModeFlag : pi_->prevIntra4x4PredModeFlag;
                uint8_t* rems = is8 ? pi_->remIntra8x8PredMode : pi_->remIntra4x4PredMode;
                flags[blk] = predicted == c.mode ? 1 : 0;
                // The remainder leaves out the predicted mode, as that one is sent by the flag.
                // Mode 3 against a prediction of 2 is stored as 2, and the decoder adds one back
                // because 2 is not below the prediction; mode 1 would be stored as 1.
                rems[blk] = static_cast<uint8_t>(c.mode < predicted ? c.mode : c.mode - 1);
            }
        }
        EXPECT_EQ(0, DecodeOneIntraMacroBlock_FrameMB(&mb_)) << c.name;
        // The samples are copied out, 256 luma and then 128 chroma bytes, since the next Fill or
        // Decode overwrites the picture.
        std::vector<uint8_t> out;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                out.push_back(Luma(16 * c.mbX + x, 16 + y));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                out.push_back(Chroma(16 * c.mbX + x, 8 + y));
        return out;
    }

    // The context as the latest Decode left it; the next Decode resets it.
    const MacroBlockContext& own() const { return own_; }

  private:
    uint8_t& Luma(int x, int y) { return frame_.pixels.lumaOrigin[y * frame_.pixels.lumaStride + x]; }
    // x counts bytes, not samples: even offsets are Cb and odd ones Cr. Neither accessor checks
    // its range, so Change can reach beyond the picture's edge.
    uint8_t& Chroma(int x, int y) { return frame_.pixels.chromaOrigin[y * frame_.pixels.chromaStride + x]; }

    Frame frame_;
    MacroBlock mb_;
    MacroBlockHeader header_;
    std::unique_ptr<MbPredInfo> pi_;
    std::unique_ptr<ResidualCoeff> residual_;
    MacroBlockContext own_, a_, b_, c_, d_;
};

TEST(H264IntraDecode, ReadsOnlyTheSamplesItMay) {
    const Case cases[] = {
        {"first macroblock of a slice starting mid-row",
         1,
         kNone,
         kNone,
         kNone,
         kNone,
         false,
         Luma::k16x16DC,
         0,
         {kLeft, kAbove, kAboveRight, kAboveLeft, kOwnArea},
         {}},
        {"inter left neighbour under constrained intra",
         1,
         kInter,
         kIntra,
         kIntra,
         kIntra,
         true,
         Luma::k16x16DC,
         0,
         {kLeft, kOwnArea},
         {kAbove}},
        {"inter left neighbour without constrained intra",
         1,
         kInter,
         kIntra,
         kIntra,
         kIntra,
         false,
         Luma::k16x16DC,
         0,
         {kOwnArea},
         {kLeft, kAbove}},
        {"I_PCM left neighbour under constrained intra",
         1,
         kPcm,
         kIntra,
         kIntra,
         kIntra,
         true,
         Luma::k16x16DC,
         0,
         {kOwnArea},
         {kLeft, kAbove}},
        {"inter above neighbour under constrained intra, 4x4 diagonal",
         1,
         kIntra,
         kInter,
         kInter,
         kIntra,
         true,
         Luma::k4x4,
         kPredNxNDiagonalDownLeft,
         {kAbove, kAboveRight, kOwnArea, kRightMb},
         {kLeft}},
        {"4x4 diagonal down left: blocks 3, 7, 11, 13, 15 substitute their top-right",
         1,
         kIntra,
         kIntra,
         kIntra,
         kIntra,
         false,
         Luma::k4x4,
         kPredNxNDiagonalDownLeft,
         {kOwnArea, kRightMb},
         {kAbove, kAboveRight}},
        {"4x4 vertical left beside a missing above-right macroblock",
         1,
         kIntra,
         kIntra,
         kNone,
         kIntra,
         false,
         Luma::k4x4,
         kPredNxNVerticalLeft,
         {kAboveRight, kOwnArea, kRightMb},
         {kAbove}},
        {"4x4 diagonal down right reads the corner",
         1,
         kIntra,
         kIntra,
         kIntra,
         kIntra,
         false,
         Luma::k4x4,
         kPredNxNDiagonalDownRight,
         {kAboveRight, kOwnArea, kRightMb},
         {kLeft, kAbove, kAboveLeft}},
        {"4x4 at the picture's right edge",
         3,
         kIntra,
         kIntra,
         kNone,
         kIntra,
         false,
         Luma::k4x4,
         kPredNxNDiagonalDownLeft,
         {kAboveRight, kOwnArea},
         {kAbove}},
        {"8x8 diagonal down left with its above-right neighbour",
         1,
         kIntra,
         kIntra,
         kIntra,
         kIntra,
         false,
         Luma::k8x8,
         kPredNxNDiagonalDownLeft,
         {kOwnArea, kRightMb},
         {kAbove, kAboveRight}},
        {"8x8 diagonal down left without it",
         1,
         kIntra,
         kIntra,
         kNone,
         kIntra,
         false,
         Luma::k8x8,
         kPredNxNDiagonalDownLeft,
         {kAboveRight, kOwnArea, kRightMb},
         {kAbove}},
        {"8x8 horizontal up reads only the left",
         1,
         kIntra,
         kIntra,
         kIntra,
         kIntra,
         false,
         Luma::k8x8,
         kPredNxNHorizontalUp,
         {kAboveRight, kOwnArea, kRightMb},
         {kLeft}},
        {"8x8 filtered corner without its neighbour",
         1,
         kIntra,
         kIntra,
         kIntra,
         kNone,
         false,
         Luma::k8x8,
         kPredNxNDiagonalDownRight,
         {kAboveLeft, kOwnArea},
         {kLeft, kAbove}},
    };
    // One scene serves all the cases. That works because Decode resets the headers and contexts
    // and rewrites the prediction fields the case needs, while Fill restores the picture.
    IntraScene scene;
    for (const Case& c : cases) {
        scene.Fill(7);
        const std::vector<uint8_t> base = scene.Decode(c);
        for (int r = 0; r < kRegionCount; ++r) {
            const Region region = static_cast<Region>(r);
            const bool unused = std::find(c.unused.begin(), c.unused.end(), region) != c.unused.end();
            const bool used = std::find(c.used.begin(), c.used.end(), region) != c.used.end();
            if (!unused && !used) continue;
            // The previous decode has overwritten the macroblock and an earlier pass may have
            // changed another region. Without this refill a difference could come from those and
            // not from the region under test.
            scene.Fill(7);
            scene.Change(c, region);
            const std::vector<uint8_t> changed = scene.Decode(c);
            if (unused) {
                EXPECT_EQ(base, changed) << c.name << ": the " << kRegionNames[r] << " region was read";
            }
            // This needs a visible effect on at least one of the 384 bytes, so it depends on the
            // picture as well: samples that are read but rounded away would fail here.
            if (used) {
                EXPECT_NE(base, changed) << c.name << ": the " << kRegionNames[r] << " region was not read";
            }
        }
    }
}

TEST(H264IntraDecode, NoNeighbourPredictsMidGreyAndLeavesItsModes) {
    const Case c{"alone", 1, kNone, kNone, kNone, kNone, false, Luma::k4x4, kPredNxNVertical, {}, {}};
    IntraScene scene;
    // Random surroundings, so the expected 128 cannot come from neighbouring samples by chance.
    scene.Fill(3);
    // Vertical with no row above is not a stream a conforming encoder makes; DC is.
    const Case dc{"alone", 1, kNone, kNone, kNone, kNone, false, Luma::k4x4, kPredNxNDC, {}, {}};
    const std::vector<uint8_t> out = scene.Decode(dc);
    // With neither left nor upper samples, DC falls back to half the 8-bit range, in luma and
    // chroma alike.
    EXPECT_EQ(std::vector<uint8_t>(out.size(), 128), out);
    for (int blk = 0; blk < 16; ++blk) {
        EXPECT_EQ(kPredNxNDC, scene.own().intraPredModes[blk]) << blk;
        EXPECT_EQ(kPredNxNDC, scene.own().intraPredModes[16 + blk]) << blk;
    }
    // The context was marked not intra before the decode, so this shows that a later neighbour
    // will see the macroblock as intra.
    EXPECT_TRUE(IsIntraContext(&scene.own()));
    (void)c;
}

// The predicted mode of block 0 from the left and upper neighbours' modes: the smaller
// one; DC when either is missing, and an inter neighbour counts as DC, or as missing under
// constrained intra prediction.
TEST(H264IntraDecode, PredictedIntra4x4ModeOfTheFirstBlock) {
    // The mode of a kInter or kPcm neighbour is ignored. An inter A counts as 2, so against B = 1
    // the result is 1 and against B = 3 it is 2; under constrained intra A is missing and B = 1 no
    // longer matters. I_PCM is intra, so it keeps counting as DC there and min(2, 1) = 1.
    const struct {
        Neighbour a, b;
        int modeA, modeB;
        bool constrained;
        int expected;
    } cases[] = {
        {kIntra, kIntra, 8, 5, false, 5}, {kIntra, kIntra, 0, 7, false, 0}, {kNone, kIntra, 0, 0, false, 2},
        {kIntra, kNone, 1, 1, false, 2},  {kInter, kIntra, 0, 1, false, 1}, {kInter, kIntra, 0, 3, false, 2},
        {kInter, kIntra, 0, 1, true, 2},  {kPcm, kIntra, 0, 1, true, 1},
    };
    for (const auto& c : cases) {
        MacroBlockContext a{}, b{}, own{};
        MacroBlockContext* ctx[2] = {&a, &b};
        const Neighbour kinds[2] = {c.a, c.b};
        const int modes[2] = {c.modeA, c.modeB};
        for (int i = 0; i < 2; ++i) {
            if (kinds[i] == kInter) {
                std::memset(ctx[i]->intraPredModes, kIntraModesNotIntra, 32);
            } else if (kinds[i] == kPcm) {
                MarkContextIntraDC(ctx[i]);
            } else {
                std::memset(ctx[i]->intraPredModes, modes[i], 32);
            }
        }
        MacroBlockHeader header{};
        auto pi = std::make_unique<MbPredInfo>();
        std::memset(pi.get(), 0, sizeof *pi);
        pi->constrainedIntraPred = c.constrained ? 1 : 0;
        MacroBlock mb{};
        // No residual is passed, as the prediction rests on the neighbours' contexts and the
        // constrained flag.
        MacroBlockSetInAndOut(&header, pi.get(), &own, nullptr, &mb);
        mb.ctxA = c.a == kNone ? nullptr : &a;
        mb.ctxB = c.b == kNone ? nullptr : &b;
        EXPECT_EQ(c.expected, PredictedIntra4x4Mode(&mb, 0))
            << "A " << c.a << "/" << c.modeA << " B " << c.b << "/" << c.modeB << " constrained "
            << c.constrained;
    }
}

TEST(H264Dequant, ChromaQpFollowsTable8_15) {
    // The sum of QP and offset is clipped to 0..51 before the lookup: 51 + 12 stays at 51 and
    // gives 39, 10 - 12 becomes 0, and 45 - 12 = 33 gives 32.
    const struct {
        int qp, offset, expected;
    } cases[] = {{0, 0, 0},    {29, 0, 29}, {30, 0, 29},  {33, 0, 32},  {34, 0, 32}, {37, 0, 34},
                 {45, 0, 38},  {48, 0, 39}, {51, 0, 39},  {51, 12, 39}, {0, -12, 0}, {10, -12, 0},
                 {40, -3, 34}, {26, 4, 29}, {20, 12, 31}, {45, -12, 32}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, ScaleInvGetQPcFromQPy(c.qp, c.offset)) << c.qp << " " << c.offset;
        uint8_t expanded = 0;
        MyScaleInvGetQPcFromQPy(&expanded, c.qp, c.offset);
        // The expanded form keeps QP / 6 above the low three bits and QP % 6 in them: 34 becomes 5
        // * 8 + 4 = 44.
        EXPECT_EQ((c.expected / 6) * 8 + c.expected % 6, expanded);
    }
}

// Weighted levels past 16 bits: the product is taken in 32 bits, so a weight of 40 on a
// level of 1500 (60000, beyond a 16-bit level) still scales right.
TEST(H264Dequant, LevelScaleProductsAreThirtyTwoBits) {
    // The shift is qp / 6 against shiftBase. Below it the product is rounded and shifted right by
    // the difference; from there on it is shifted left. At QP 40 with base 4 that is 6 - 4 = 2 to
    // the left, so 3 * 400 becomes 4800. The row for QP 51 writes * 4 because a left shift of a
    // negative value is not defined before C++20.
    const struct {
        int level, ls, qp, shiftBase, expected;
    } cases[] = {
        {1500, 40 * 22, 1, 6, (1500 * 880 + 32) >> 6},  // 8x8 at QP 1 (rounded right shift)
        {-1500, 40 * 22, 1, 6, (-1500 * 880 + 32) >> 6},
        {900, 16 * 13, 3, 4, (900 * 208 + 8) >> 4},  // 4x4 below QP 24
        {3, 16 * 25, 40, 4, (3 * 400) << 2},         // 4x4 at QP 40: left shift
        {-2, 16 * 58, 51, 6, (-2 * 928) * 4},        // 8x8 at QP 51
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ScaleLevel(c.level, c.ls, c.qp, c.shiftBase)) << c.level << " at QP " << c.qp;
}

}  // namespace
