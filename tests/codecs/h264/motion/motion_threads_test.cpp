// Both frame-level analyses of a picture on pools of 2 and 8 threads, ten runs each: every
// run gives the results of the analysis run on the calling thread alone (each job reads only
// its own range and the references). The coarse analysis on a pool runs its two ranges row
// by row as a wavefront: on pictures whose ranges meet inside a row, one macroblock wide and
// one row high, and on pools with fewer and more threads than rows, its records are those of
// the two ranges in raster order; jobs sharing a batch with its rows read each record only once
// it is written.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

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

// The coarse records of a w x h picture (the reference moved by (3, -2), with its own
// texture) on the calling thread alone and on a pool.
struct Coarse {
    h264_test::FramePtr ref, cur;
    std::vector<MoEstMotion16x16> alone;
    uint32_t frameSad = 0;
    uint16_t avgMbSad = 0;
    Coarse(int w, int h) : ref(h264_test::RandomFrame(w, h, 1, 7)), cur(h264_test::RandomFrame(w, h, 1, 8)) {
        FramePixels& c = cur->pixels;
        const FramePixels& r = ref->pixels;
        for (int y = 2; y < h; ++y)
            std::memcpy(c.lumaOrigin + y * c.lumaStride + 3, r.lumaOrigin + (y - 2) * r.lumaStride, w - 3);
        EXPECT_EQ(cur->motionAnalysis.Initialize(w, h), 0);
        Run(nullptr);
        alone = Records();
        frameSad = cur->motionAnalysis.frameSad;
        avgMbSad = cur->motionAnalysis.avgMbSad;
    }
    ~Coarse() { cur->motionAnalysis.CleanUp(); }
    void Run(ThreadedBatch* pool) {
        FrameMotionAnalysis& a = cur->motionAnalysis;
        std::memset(static_cast<void*>(a.motion16x16), 0xA5, a.numMbs * sizeof(MoEstMotion16x16));
        MoEstAnalyzeMotionFrame(pool, 16, ref.get(), nullptr, 0x2800, cur.get(), &a);
    }
    std::vector<MoEstMotion16x16> Records() const {
        const FrameMotionAnalysis& a = cur->motionAnalysis;
        return std::vector<MoEstMotion16x16>(a.motion16x16, a.motion16x16 + a.numMbs);
    }
};

bool SameRecord(const MoEstMotion16x16& a, const MoEstMotion16x16& b) {
    for (int l = 0; l < 2; ++l)
        if (a.refIdx[l] != b.refIdx[l] || a.mv[l].x != b.mv[l].x || a.mv[l].y != b.mv[l].y) return false;
    for (int k = 0; k < 3; ++k)
        if (a.costs[k].cost != b.costs[k].cost || a.costs[k].sad != b.costs[k].sad ||
            a.costs[k].mvCost != b.costs[k].mvCost)
            return false;
    return a.mode == b.mode;
}

TEST(MotionAnalysisThreads, CoarseWavefrontGivesTheRangesRecords) {
    struct Case {
        int w, h;
        const char* what;
    };
    const Case cases[] = {
        {400, 208, "25 x 13 macroblocks: the ranges meet in row 6"},
        {16, 160, "one macroblock wide"},
        {320, 16, "one row: each range a single row"},
        {1280, 64, "four long rows"},
    };
    for (const Case& k : cases) {
        Coarse c(k.w, k.h);
        const uint32_t n = c.cur->motionAnalysis.numMbs;
        // Some vectors must come out non-zero, or the neighbours' predictions are not tried.
        bool moved = false;
        for (const MoEstMotion16x16& r : c.alone) moved = moved || r.mv[0].x != 0 || r.mv[0].y != 0;
        EXPECT_TRUE(moved) << k.what;
        for (int threads : {2, 3, 15}) {
            ThreadedBatch* pool = ThreadedBatchNew(threads);
            ASSERT_NE(pool, nullptr);
            for (int run = 0; run < 4; ++run) {
                c.Run(pool);
                const std::vector<MoEstMotion16x16> got = c.Records();
                for (uint32_t i = 0; i < n; ++i)
                    ASSERT_TRUE(SameRecord(got[i], c.alone[i])) << k.what << ", " << threads << " threads, mb " << i;
                EXPECT_EQ(c.cur->motionAnalysis.frameSad, c.frameSad) << k.what;
                EXPECT_EQ(c.cur->motionAnalysis.avgMbSad, c.avgMbSad) << k.what;
            }
            ThreadedBatchDispose(pool);
        }
    }
}

// Jobs reading the records in the batch of the analysis's rows (as the slices of a picture do):
// each placed after the rows that start before its end, each copying every record of its
// macroblocks once WaitFor returns. Every copy is the record the calling thread alone writes
// (the records start as 0xA5 bytes, so a read before its row wrote it shows), on pools of
// fewer and more threads than rows, and the statistics after Finish are the analysis's.
struct Reader {
    const CoarseAnalysisFront* front;
    const MoEstMotion16x16* records;
    uint32_t first, end;
    std::vector<MoEstMotion16x16> seen;
};

void ReadRecords(void* arg) {
    Reader& r = *static_cast<Reader*>(arg);
    for (uint32_t mb = r.first; mb < r.end; ++mb) {
        r.front->WaitFor(mb);
        r.seen[mb - r.first] = r.records[mb];
    }
}

TEST(MotionAnalysisThreads, JobsBesideTheRowsReadFinishedRecords) {
    struct Case {
        int w, h;
        uint32_t readers;
        const char* what;
    };
    const Case cases[] = {
        {400, 208, 4, "25 x 13 macroblocks: the ranges meet in row 6"},
        {640, 368, 7, "40 x 23, readers crossing rows and the ranges' meeting"},
        {16, 160, 3, "one macroblock wide"},
        {320, 16, 2, "one row"},
    };
    for (const Case& k : cases) {
        Coarse c(k.w, k.h);
        FrameMotionAnalysis& a = c.cur->motionAnalysis;
        const uint32_t n = a.numMbs;
        for (int threads : {1, 2, 3, 15}) {
            ThreadedBatch* pool = ThreadedBatchNew(threads);
            ASSERT_NE(pool, nullptr);
            for (int run = 0; run < 3; ++run) {
                std::memset(static_cast<void*>(a.motion16x16), 0xA5, n * sizeof(MoEstMotion16x16));
                a.frameSad = 0;
                a.avgMbSad = 0;
                CoarseAnalysisFront front;
                ASSERT_TRUE(front.Prepare(16, c.ref.get(), nullptr, 0x2800, c.cur.get(), &a)) << k.what;
                std::vector<Reader> readers(k.readers);
                std::vector<ThreadedBatchJob> jobs(k.readers);
                std::vector<uint32_t> ends(k.readers);
                for (uint32_t r = 0; r < k.readers; ++r) {
                    const uint32_t first = n * r / k.readers, end = n * (r + 1) / k.readers;
                    readers[r] = {&front, a.motion16x16, first, end, std::vector<MoEstMotion16x16>(end - first)};
                    jobs[r] = {ReadRecords, &readers[r]};
                    ends[r] = end;
                }
                std::vector<ThreadedBatchJob> batch(front.RowCount() + k.readers);
                const uint32_t count = front.Interleave(jobs.data(), ends.data(), k.readers, batch.data());
                ASSERT_EQ(count, batch.size()) << k.what;
                ThreadedBatchProcess(pool, batch.data(), static_cast<int32_t>(count));
                front.Finish();
                for (const Reader& r : readers)
                    for (uint32_t mb = r.first; mb < r.end; ++mb)
                        ASSERT_TRUE(SameRecord(r.seen[mb - r.first], c.alone[mb]))
                            << k.what << ", " << threads << " threads, mb " << mb;
                EXPECT_EQ(a.frameSad, c.frameSad) << k.what;
                EXPECT_EQ(a.avgMbSad, c.avgMbSad) << k.what;
            }
            ThreadedBatchDispose(pool);
        }
    }
}

}  // namespace
