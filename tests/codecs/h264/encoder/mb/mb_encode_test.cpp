// The macroblock coding's stated cases: the Intra_4x4 mode syntax against the predicted
// mode, the Intra_16x16 mb_type, constrained intra chroma beside an inter neighbour (as if
// that neighbour were absent), a macroblock without chroma, an inter macroblock whose
// residual quantises to nothing, and the pixel movers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/encoder/mb/mb_encode.h"
#include "codecs/h264/encoder/mb/rd_cost.h"
#include "host/core/status.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;

using h264_test::FramePtr;

FramePtr NoisyFrame(uint32_t seed) { return h264_test::RandomFrame(48, 48, 1, seed); }

// Macroblock (1, 1) of a 3x3 picture with its left and upper neighbours' contexts.
struct Rig {
    FramePtr frame = NoisyFrame(4);
    MacroBlockHeader header{};
    MbPredInfo pi{};
    ResidualCoeff residual{};
    MacroBlockContext own{}, left{}, up{};
    BiPartSrcDescriptor parts[16]{};
    std::unique_ptr<BufMgtRefLists> lists = std::make_unique<BufMgtRefLists>();
    std::unique_ptr<MacroBlock> mb = std::make_unique<MacroBlock>();
    std::unique_ptr<LumaPossibility> chosen = std::make_unique<LumaPossibility>();

    Rig() {
        MacroBlockSetInAndOut(&header, &pi, &own, &residual, mb.get());
        own.parts = parts;
        mb->mbX = mb->mbY = 1;
        mb->picWidthInMbs = 3;
        mb->sliceType = 7;
        mb->currFrame = frame.get();
        mb->ctxA = &left;
        mb->ctxB = &up;
        mb->chosenLuma = chosen.get();
        pi.chromaFormatIdc = 1;
        header.mbClass = kMbClassI;
        header.qp = 20;
        std::memset(left.intraPredModes, 2, sizeof left.intraPredModes);
        std::memset(up.intraPredModes, 2, sizeof up.intraPredModes);
    }
    const uint8_t* Chroma() const {
        const FramePixels& p = frame->pixels;
        return p.chromaOrigin + 8 * p.chromaStride + 16;
    }
};

TEST(MbEncode, Intra4x4ModeSyntaxAgainstThePredictedMode) {
    struct Case {
        uint8_t neighbourMode, chosen;
        uint8_t flag, rem;
    } cases[] = {{6, 6, 1, 0}, {2, 5, 0, 4}, {6, 1, 0, 1}, {0, 0, 1, 0}, {3, 8, 0, 7}};
    for (const Case& c : cases) {
        Rig rig;
        std::memset(rig.left.intraPredModes, c.neighbourMode, sizeof rig.left.intraPredModes);
        std::memset(rig.up.intraPredModes, c.neighbourMode, sizeof rig.up.intraPredModes);
        std::memset(rig.own.intraPredModes, 2, sizeof rig.own.intraPredModes);
        rig.own.intraPredModes[0] = c.chosen;
        rig.header.mbTypeInClass = 0;
        rig.chosen->codedFlags[5] = 2;
        ASSERT_EQ(0, MbCompIntraCached(rig.mb.get()));
        EXPECT_EQ(rig.pi.prevIntra4x4PredModeFlag[0], c.flag) << int(c.chosen) << "/" << int(c.neighbourMode);
        EXPECT_EQ(rig.pi.remIntra4x4PredMode[0], c.rem) << int(c.chosen) << "/" << int(c.neighbourMode);
        EXPECT_EQ(rig.header.lumaCoded, 2);
        EXPECT_EQ(rig.header.mbTypeInClass, 0);
        EXPECT_EQ(rig.pi.predSummary, kPredIntra4x4);
    }
}

TEST(MbEncode, Intra16x16TypeAndTheModesItLeaves) {
    Rig rig;
    rig.header.qp = 0;  // the noisy chroma keeps AC levels
    rig.header.mbTypeInClass = 1;
    rig.pi.intra16x16PredMode = 3;
    rig.pi.intraChromaPredMode = 0;
    rig.chosen->codedFlags[0] = 15;
    for (int i = 0; i < 256; ++i) {
        rig.chosen->prediction[i] = static_cast<uint8_t>(i);
        rig.chosen->reconResidual[i] = static_cast<int16_t>(i % 2 ? 300 : -300);
    }
    ASSERT_EQ(0, MbCompIntraCached(rig.mb.get()));
    EXPECT_EQ(rig.header.chromaCoded, 2);
    EXPECT_EQ(rig.header.lumaCoded, 15);
    EXPECT_EQ(rig.header.mbTypeInClass, 1 + 3 + 8 + 12);
    EXPECT_EQ(rig.pi.predSummary, kPredIntra16x16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(rig.own.intraPredModes[i], 18);
        EXPECT_EQ(rig.own.intraPredModes[16 + i], 0x22);
    }
    // The reconstruction is prediction + residual, clipped.
    const FramePixels& p = rig.frame->pixels;
    const uint8_t* luma = p.lumaOrigin + 16 * p.lumaStride + 16;
    EXPECT_EQ(luma[0], 0);
    EXPECT_EQ(luma[1], 255);
}

TEST(MbEncode, ConstrainedChromaTreatsAnInterNeighbourAsAbsent) {
    // The same macroblock coded with its left neighbour absent, and with it inter under
    // constrained intra prediction, gives the same chroma.
    std::vector<uint8_t> results[2];
    for (int run = 0; run < 2; ++run) {
        Rig rig;
        rig.pi.intraChromaPredMode = 0;  // DC: its value depends on which edges are used
        if (run == 0) {
            rig.mb->ctxA = nullptr;
        } else {
            rig.pi.constrainedIntraPred = 1;
            std::memset(rig.left.intraPredModes, 0x22, sizeof rig.left.intraPredModes);
        }
        EncodeIntraChromaCached(rig.mb.get());
        const FramePixels& p = rig.frame->pixels;
        for (int y = 0; y < 8; ++y)
            results[run].insert(results[run].end(), rig.Chroma() + y * p.chromaStride,
                                rig.Chroma() + y * p.chromaStride + 16);
    }
    EXPECT_EQ(results[0], results[1]);
    // Without the constraint the inter neighbour is used, and DC differs.
    Rig rig;
    std::memset(rig.left.intraPredModes, 0x22, sizeof rig.left.intraPredModes);
    EncodeIntraChromaCached(rig.mb.get());
    std::vector<uint8_t> unconstrained;
    for (int y = 0; y < 8; ++y)
        unconstrained.insert(unconstrained.end(), rig.Chroma() + y * rig.frame->pixels.chromaStride,
                             rig.Chroma() + y * rig.frame->pixels.chromaStride + 16);
    EXPECT_NE(unconstrained, results[0]);
}

TEST(MbEncode, NoChromaLeavesTheChromaArea) {
    Rig rig;
    rig.pi.chromaFormatIdc = 0;
    rig.header.mbTypeInClass = 1;
    rig.pi.intra16x16PredMode = 2;
    const FramePixels& p = rig.frame->pixels;
    std::vector<uint8_t> before(rig.Chroma(), rig.Chroma() + 7 * p.chromaStride + 16);
    ASSERT_EQ(0, MbCompIntraCached(rig.mb.get()));
    EXPECT_EQ(rig.header.chromaCoded, 0);
    EXPECT_EQ(rig.header.mbTypeInClass, 1 + 2);
    EXPECT_EQ(std::vector<uint8_t>(rig.Chroma(), rig.Chroma() + 7 * p.chromaStride + 16), before);
}

TEST(MbEncode, InterMacroblockWithoutResidualIsItsPrediction) {
    Rig rig;
    FramePtr ref = NoisyFrame(4);  // the same samples: the zero vector predicts exactly
    rig.lists->refPicList0[0] = ref.get();
    rig.lists->numRefL0 = 1;
    rig.mb->refLists = rig.lists.get();
    rig.mb->refPicList1 = rig.lists->refPicList1;
    rig.mb->numRefL0 = 1;
    rig.header.mbClass = kMbClassP;
    rig.header.mbTypeInClass = 0;
    rig.header.qp = 30;
    rig.pi.interParts.numParts = 1;
    rig.parts[0] = {};
    rig.parts[0].layout = kLayout16x16;
    rig.parts[0].predMode = kPredL0;
    rig.parts[0].refIdxL0 = 0;
    rig.parts[0].refIdxL1 = kRefIdxNone;
    rig.pi.interParts.parts[0] = rig.parts[0];
    for (uint8_t t8 : {uint8_t{0}, uint8_t{1}}) {
        rig.header.transformSize8x8 = t8;
        alignas(16) uint8_t luma[256], chroma[128];
        ASSERT_EQ(0, MbCompInterEncodeAndReconstruct(rig.mb.get(), luma, chroma));
        EXPECT_EQ(rig.header.lumaCoded, 0);
        EXPECT_EQ(rig.header.chromaCoded, 0);
        alignas(16) uint8_t srcLuma[256], srcChroma[128];
        LoadMbFromFrame(rig.frame.get(), 1, 1, srcLuma, srcChroma);
        EXPECT_EQ(0, std::memcmp(luma, srcLuma, 256));
        EXPECT_EQ(0, std::memcmp(chroma, srcChroma, 128));
    }
}

TEST(MbEncode, PixelMovers) {
    Rig rig;
    const FramePixels& p = rig.frame->pixels;
    alignas(16) uint8_t luma[256], chroma[128];
    std::memset(chroma, 0xEE, sizeof chroma);
    LoadMbFromFrame(rig.frame.get(), 2, 1, luma, nullptr);  // luma only
    for (int y = 0; y < 16; ++y)
        ASSERT_EQ(0, std::memcmp(luma + 16 * y, p.lumaOrigin + (16 + y) * p.lumaStride + 32, 16));
    for (uint8_t v : chroma)
        ASSERT_EQ(v, 0xEE);
    LoadMbFromFrame(rig.frame.get(), 2, 1, luma, chroma);
    for (int y = 0; y < 8; ++y)
        ASSERT_EQ(0, std::memcmp(chroma + 16 * y, p.chromaOrigin + (8 + y) * p.chromaStride + 32, 16));
    // The saved reconstruction goes to the macroblock's own place.
    std::vector<uint8_t> savedLuma(256, 7), savedChroma(128, 9);
    rig.mb->savedReconLuma = savedLuma.data();
    rig.mb->savedReconChroma = savedChroma.data();
    MbCompInterCopyFromSavedReconstructedPixels(rig.mb.get());
    const uint8_t* l = p.lumaOrigin + 16 * p.lumaStride + 16;
    EXPECT_EQ(l[0], 7);
    EXPECT_EQ(l[15 * p.lumaStride + 15], 7);
    EXPECT_NE(l[16], 7);  // the next macroblock is left alone (random, 1 in 256 to be 7)
    EXPECT_EQ(rig.Chroma()[7 * p.chromaStride + 15], 9);
}

}  // namespace
