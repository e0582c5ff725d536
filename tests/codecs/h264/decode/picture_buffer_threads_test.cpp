// A client thread takes decoded pictures by sample ID while another thread decodes: set-up,
// lists, marking, reconstruction and recycling. Every shared field is touched under the
// picture buffer lock; waits are bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "codecs/h264/decode/picture_buffer.h"
#include "codecs/h264/decode/picture_output.h"
#include "codecs/h264/decode/ref_lists.h"
#include "codecs/h264/decode/ref_marking.h"

namespace {

using namespace h264;

// Decoding order of a GOP of 9 pictures: I0 P2 B1 P4 B3 P6 B5 P8 B7 (display indices).
constexpr int kGop = 9;
constexpr int kGops = 40;  // more than the ring holds

TEST(PictureBufferThreads, ClientTakesPicturesBySampleWhileDecoding) {
    SeqParamSet sps{};
    sps.pic_order_cnt_type = 0;
    sps.MaxFrameNum = 16;
    sps.log2_max_frame_num_minus4 = 0;
    sps.MaxPicOrderCntLsb = 256;
    sps.num_ref_frames = 3;
    sps.frame_mbs_only_flag = 1;
    sps.chroma_format_idc = 1;
    auto state = std::make_unique<BufMgtPerPic>();
    ASSERT_EQ(BufMgtDecoInit(&sps, state.get()), 0);
    FreeFrameList pool{};
    ASSERT_EQ(pool.New(0, 16, 16, 2, 1, 1, nullptr), 0);

    std::atomic<int> taken{0};
    std::atomic<bool> failed{false};
    const int total = kGop * kGops;
    std::thread client([&] {
        for (int id = 0; id < total && !failed; ++id) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            Frame* f = nullptr;
            while ((f = BufMgtGetDecodedPicturePtr(state.get(), id, kBySampleID, 0, 0, 0)) == nullptr) {
                if (std::chrono::steady_clock::now() > deadline) {
                    failed = true;
                    return;
                }
                std::this_thread::yield();
            }
            {
                PictureBufferLock lock(state->lock);
                if (f->sampleID != id || !f->reconstructed) failed = true;
                f->outputDone = 1;
            }
            taken = id + 1;
        }
    });

    int status = 0;
    for (int g = 0; g < kGops && status == 0 && !failed; ++g) {
        int frameNum = 0;
        for (int k = 0; k < kGop && status == 0; ++k) {
            const bool idr = k == 0, b = k % 2 == 0 && k > 0;
            const int display = idr ? 0 : b ? k - 1 : k + 1;
            SliceHeader sh{};
            sh.nal_unit_type = idr ? 5 : 1;
            sh.nal_ref_idc = b ? 0 : 1;
            sh.slice_type = idr ? 7 : b ? 6 : 5;
            if (!idr && !b) ++frameNum;
            sh.frame_num = static_cast<uint32_t>(b ? frameNum + 1 : frameNum);
            sh.pic_order_cnt_lsb = static_cast<uint32_t>(2 * display);
            // Stay within a few GOPs of the client, so that the ring never drops pictures.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (g * kGop + k - taken.load() > 3 * kGop && !failed) {
                if (std::chrono::steady_clock::now() > deadline) failed = true;
                std::this_thread::yield();
            }
            state->newPicture = 1;
            Frame* f = nullptr;
            status = BufMgtDecoPerPic(&sps, &sh, &pool, state.get(), &f, kUsageNoPixels, 0, 0);
            if (status != 0 || f == nullptr) break;
            BufMgtRefLists lists{};
            status = BufMgtDecoPerSlice(&sh, state.get(), &lists, f);
            if (status != 0) break;
            {
                PictureBufferLock lock(state->lock);
                f->sampleID = g * kGop + display;
                f->reconstructed = 1;
            }
            status = DecBufMgtRecycle(state.get());
        }
    }
    client.join();
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(failed);
    EXPECT_EQ(taken.load(), total);
    // Frames come back to the pool: what is made stays near the references and the pictures
    // decoded ahead of the client.
    EXPECT_LE(pool.frameCount, static_cast<uint32_t>(3 * kGop + 3 * 2 + 8));
    BufMgtDecoClose(state.get());
    pool.Dispose();
}

}  // namespace
