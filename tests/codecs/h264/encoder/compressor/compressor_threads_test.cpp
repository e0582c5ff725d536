// The compressor's slices on the worker pool: eight slices on eight threads (the slice
// contexts claimed under their mutex, the motion store's per-thread slots, the loop
// filter's slice notes and its rows filtered beside the slices) give, run after run, the
// stream and the pictures one thread gives; two compressors coding at once on two threads
// do too.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "codecs/h264/decode/compressed_data.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/compressor/pipeline.h"
#include "codecs/h264/encoder/params.h"

namespace {

using namespace h264;

// The atoms of an I picture and three P pictures of a moving texture, 8 slices; with a budget
// (bits), each slice's macroblocks after it has spent its part of the budget are coded at a
// higher QP. With pictures, each coded picture's planes as the loop filter left them (height
// 144, or taller so that a slice spans rows).
std::vector<uint8_t> Encode(int threads, bool cabac, uint32_t seed, int64_t budget = -1,
                            std::vector<uint8_t>* pictures = nullptr, int height = 144) {
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = 176;
    p.height = static_cast<int16_t>(height);
    p.codedHeight = static_cast<uint16_t>(height);
    p.profileLevel.profileIdc = 100;
    p.profileLevel.levelIdc = 31;
    p.cabac = cabac ? 1 : 0;
    p.transform8x8 = 1;
    p.deblockMode = 0;
    p.sliceCount = 8;
    p.unevenSlices = 0;
    p.intraDecisionMethod = 0;
    p.intraRefreshMode = 0;
    p.numHierarchyLevels = 0;
    p.fieldCoding = 0;
    p.monochrome = 0;
    p.activeRefCount = 1;
    p.scalingMatrix = 0;
    p.pictureQp[1] = 27;
    p.pictureQp[2] = 29;
    p.frameBudgetFactor = budget >= 0 ? 1 : 0;
    InstanceCompStruct* c = nullptr;
    std::vector<uint8_t> atoms;
    if (CompNew(&p, &c, threads) != 0) return atoms;
    if (budget >= 0) c->bitBudget = budget;
    CompressedData out;
    CompressedDataNew(&out);
    std::mt19937 rng(seed);
    for (int n = 0; n < 4; ++n) {
        Frame* f = CompGetFreeFrame(c);
        if (f == nullptr) break;
        FramePixels& px = f->pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 176; ++x)
                px.lumaOrigin[y * px.lumaStride + x] =
                    static_cast<uint8_t>(((x + 2 * n) / 6 + y / 5) % 2 * 90 + x + static_cast<int>(rng() % 7));
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < 176; ++x) px.chromaOrigin[y * px.chromaStride + x] = static_cast<uint8_t>(100 + (x + y + n) % 50);
        f->inputDisplayIndex = n;
        f->displayIndex = static_cast<uint32_t>(n);
        f->sliceType = n == 0 ? 7 : 5;
        f->idrFlag = n == 0 ? 1 : 0;
        f->referenceFlag = 1;
        f->lookAhead = 0;
        int pull = 0;
        Frame* coded = nullptr;
        if (CompPushFrame(c, f) != 0 || CompPullData(c, &out, &pull, &coded) != 0 || pull != kCompPullCoded) break;
        atoms.insert(atoms.end(), out.data, out.data + out.dataSize);
        if (pictures != nullptr && coded != nullptr) {
            const FramePixels& q = coded->pixels;
            for (int y = 0; y < height; ++y)
                pictures->insert(pictures->end(), q.lumaOrigin + y * q.lumaStride, q.lumaOrigin + y * q.lumaStride + 176);
            for (int y = 0; y < height / 2; ++y)
                pictures->insert(pictures->end(), q.chromaOrigin + y * q.chromaStride,
                                 q.chromaOrigin + y * q.chromaStride + 176);
        }
        // The slices' parts make up the budget, and each slice counted its macroblocks' bits:
        // together within the picture's.
        int64_t shares = 0, used = 0;
        for (int k = 0; k < 8; ++k) {
            shares += c->sliceJobs.records[k].bitShare;
            used += static_cast<int64_t>(c->sliceJobs.records[k].bitsUsed);
        }
        if (budget >= 0 && (shares != budget || used <= 0 || used > 8 * static_cast<int64_t>(out.dataSize))) {
            atoms.clear();
            break;
        }
    }
    CompressedDataDispose(&out);
    CompDispose(c);
    return atoms;
}

TEST(CompressorThreads, EightSlicesOnEightThreadsCodeAsOneThreadDoes) {
    for (bool cabac : {false, true}) {
        const std::vector<uint8_t> one = Encode(1, cabac, 3);
        ASSERT_FALSE(one.empty());
        for (int run = 0; run < 10; ++run) {
            const std::vector<uint8_t> got = Encode(8, cabac, 3);
            size_t at = 0;
            while (at < got.size() && at < one.size() && got[at] == one[at]) ++at;
            EXPECT_TRUE(got == one) << "run " << run << " cabac " << cabac << " first difference at byte " << at << " of "
                                    << one.size();
        }
    }
}

// Slices of two and more rows, deblocked as they go: whatever the thread count (fewer
// threads than slices, one a slice), every picture is the one a single thread filters, run
// after run, and so is the stream.
TEST(CompressorThreads, PicturesFilteredBesideTheSlicesAreTheSameOnAnyThreadCount) {
    std::vector<uint8_t> onePictures;
    const std::vector<uint8_t> one = Encode(1, true, 7, -1, &onePictures, 272);
    ASSERT_FALSE(one.empty());
    ASSERT_EQ(onePictures.size(), 4u * 176 * 272 * 3 / 2);
    for (int threads : {2, 3, 8}) {
        for (int run = 0; run < (threads == 8 ? 4 : 2); ++run) {
            std::vector<uint8_t> pictures;
            const std::vector<uint8_t> got = Encode(threads, true, 7, -1, &pictures, 272);
            EXPECT_TRUE(got == one) << threads << " threads, run " << run;
            size_t at = 0;
            while (at < pictures.size() && at < onePictures.size() && pictures[at] == onePictures[at]) ++at;
            EXPECT_TRUE(pictures == onePictures) << threads << " threads, run " << run << ": first difference at byte "
                                                 << at;
        }
    }
}

// Eight slices sharing the picture's budget: each slice weighs its own bits against its own
// part, so on 2, 4 and 8 threads, run after run, the stream is the one a single thread codes
// (were the slices to weigh the picture's bits so far, the stream would follow the order in
// which the threads happened to code their macroblocks), and the budget makes it smaller.
TEST(CompressorThreads, EightSlicesWithABudgetCodeTheSameOnAnyThreadCount) {
    for (bool cabac : {true, false}) {
        SCOPED_TRACE(cabac ? "CABAC" : "CAVLC");
        const std::vector<uint8_t> unbounded = Encode(1, cabac, 5);
        const std::vector<uint8_t> one = Encode(1, cabac, 5, 6000);
        ASSERT_FALSE(unbounded.empty());
        ASSERT_FALSE(one.empty());
        EXPECT_LT(one.size(), unbounded.size() * 3 / 4);
        for (int threads : {2, 4, 8}) {
            for (int run = 0; run < (threads == 8 ? 3 : 1); ++run) {
                const std::vector<uint8_t> got = Encode(threads, cabac, 5, 6000);
                size_t at = 0;
                while (at < got.size() && at < one.size() && got[at] == one[at]) ++at;
                EXPECT_TRUE(got == one) << threads << " threads, run " << run << ": first difference at byte " << at
                                        << " of " << one.size();
            }
        }
    }
}

TEST(CompressorThreads, TwoCompressorsAtOnce) {
    const std::vector<uint8_t> a = Encode(1, true, 11), b = Encode(1, false, 12);
    std::vector<uint8_t> gotA, gotB;
    std::thread ta([&] { gotA = Encode(4, true, 11); });
    std::thread tb([&] { gotB = Encode(4, false, 12); });
    ta.join();
    tb.join();
    EXPECT_EQ(gotA, a);
    EXPECT_EQ(gotB, b);
}

}  // namespace
