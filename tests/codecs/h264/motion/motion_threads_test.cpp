// Both frame-level analyses of a picture on pools of 2 and 8 threads, ten runs each: every
// run gives the results of the analysis run on the calling thread alone (each job reads only
// its own range and the references).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/motion/frame_analysis.h"
#include "codecs/h264/motion/frame_motion.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;
using namespace h264::moest;

constexpr int kW = 640, kH = 368;

struct Pictures {
    h264_test::FramePtr ref = h264_test::RandomFrame(kW, kH, 1, 3);
    h264_test::FramePtr cur = h264_test::RandomFrame(kW, kH, 1, 4);
    Pictures() {
        // The current picture is the reference moved by (2, 1) samples.
        FramePixels& c = cur->pixels;
        const FramePixels& r = ref->pixels;
        for (int y = 0; y + 1 < kH; ++y)
            std::memcpy(c.lumaOrigin + y * c.lumaStride, r.lumaOrigin + (y + 1) * r.lumaStride + 2, kW - 2);
        cur->referenceFlag = 1;
        EXPECT_EQ(cur->motionAnalysis.Initialize(kW, kH), 0);
        EXPECT_EQ(cur->motionInfo.Initialize(kW, kH), 0);
    }
    ~Pictures() {
        cur->motionAnalysis.CleanUp();
        cur->motionInfo.CleanUp();
    }
};

TEST(MotionAnalysisThreads, EveryRunGivesTheSingleThreadResults) {
    Pictures p;
    Frame* cur = p.cur.get();
    const uint32_t n = cur->motionAnalysis.numMbs;
    MoEstAnalyzeMotionFrame(nullptr, 16, p.ref.get(), nullptr, 0x4000, cur, &cur->motionAnalysis);
    MoEstAnalyzeMotionFrame_DashFastOnly(nullptr, 0, 16, 26, p.ref.get(), nullptr, cur, nullptr);
    std::unique_ptr<MoEstMotion16x16[]> coarse(new MoEstMotion16x16[n]);
    std::unique_ptr<MoEstMbMotionInfo[]> fast(new MoEstMbMotionInfo[n]);
    std::memcpy(coarse.get(), cur->motionAnalysis.motion16x16, n * sizeof(MoEstMotion16x16));
    std::memcpy(static_cast<void*>(fast.get()), cur->motionInfo.mbMotion, n * sizeof(MoEstMbMotionInfo));
    for (int threads : {2, 8}) {
        ThreadedBatch* pool = ThreadedBatchNew(threads);
        ASSERT_NE(pool, nullptr);
        for (int run = 0; run < 10; ++run) {
            std::memset(cur->motionAnalysis.motion16x16, 0, n * sizeof(MoEstMotion16x16));
            std::memset(static_cast<void*>(cur->motionInfo.mbMotion), 0, n * sizeof(MoEstMbMotionInfo));
            MoEstAnalyzeMotionFrame(pool, 16, p.ref.get(), nullptr, 0x4000, cur, &cur->motionAnalysis);
            MoEstAnalyzeMotionFrame_DashFastOnly(pool, 0, 16, 26, p.ref.get(), nullptr, cur, nullptr);
            for (uint32_t i = 0; i < n; ++i) {
                const MoEstMotion16x16& c = cur->motionAnalysis.motion16x16[i];
                ASSERT_EQ(c.mv[0].x, coarse[i].mv[0].x) << threads << " " << run << " " << i;
                ASSERT_EQ(c.mv[0].y, coarse[i].mv[0].y) << threads << " " << run << " " << i;
                ASSERT_EQ(c.costs[0].cost, coarse[i].costs[0].cost) << i;
                const MoEstMbMotionInfo& f = cur->motionInfo.mbMotion[i];
                ASSERT_EQ(f.cost, fast[i].cost) << threads << " " << run << " " << i;
                ASSERT_EQ(f.parts[0].mv[0].x, fast[i].parts[0].mv[0].x) << i;
                ASSERT_EQ(f.parts[0].mv[0].y, fast[i].parts[0].mv[0].y) << i;
            }
        }
        ThreadedBatchDispose(pool);
    }
}

}  // namespace
