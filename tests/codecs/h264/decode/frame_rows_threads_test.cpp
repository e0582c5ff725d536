// The filtered-row count of each picture's record, which lets a thread use the top of a
// picture whose lower rows are still being decoded: the loop filter raises it row by row
// (pair rows count two in MBAFF pictures), the picture's end raises it to the whole height,
// waits are bounded and woken by each publication, and on every thread count the rows a
// waiter is allowed to read (those before the count less one) already hold their final
// pixels while decoding goes on below them. Run under ThreadSanitizer too, where a count
// published before its rows are written shows as a race on the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/picture_decode.h"
#include "codecs/h264/inter/loop_filter.h"
#include "tests/support/golden_frames.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/png_decode_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using h264::Frame;

// A record with its count and nothing else (the waits and the publications read no more).
std::unique_ptr<Frame> BareFrame() {
    auto f = std::make_unique<Frame>();
    h264::FrameClearFilteredRows(f.get());
    return f;
}

TEST(H264FrameRows, TheLoopFilterPublishesEachRowItFinishesInTheRecordsUnits) {
    // Rows decoded a few at a time: after each step the count is every row filtered so far,
    // in macroblock rows (two a pair row in MBAFF pictures), and never moves back when rows are
    // marked decoded again above it.
    const struct {
        const char* name;
        uint8_t mbaff;
        uint32_t width, height;  // macroblocks
    } cases[] = {{"frame", 0, 3, 7}, {"mbaff", 1, 2, 8}, {"one row", 0, 5, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h264::LoopFilterInfo lf{};
        ASSERT_EQ(h264::LoopFilter_Construct(&lf, c.width, c.height), 0);
        lf.mbaffFrame = c.mbaff;
        const std::unique_ptr<Frame> frame = BareFrame();
        lf.rowsFrame = frame.get();
        const uint32_t unit = c.mbaff ? 2 : 1, rowMbs = c.width * unit;
        uint32_t decodedUnits = 0;
        for (const uint32_t step : {1u, 2u, 100u}) {
            const uint32_t before = decodedUnits;
            decodedUnits = std::min(decodedUnits + step, c.height / unit);
            h264::LoopFilter_SetProgress(&lf, before * rowMbs, decodedUnits * rowMbs - 1, h264::kLfDecoded);
            ASSERT_EQ(h264::LF_Threading2_ProcessTasks(&lf, nullptr, nullptr, 0, 0), 0);
            EXPECT_EQ(h264::FrameFilteredRows(frame.get()), decodedUnits * unit) << "step " << step;
        }
        // The top row decoded again (overlapping slices) is filtered again; the count stays.
        h264::LoopFilter_SetProgress(&lf, 0, rowMbs - 1, h264::kLfDecoded);
        ASSERT_EQ(h264::LF_Threading2_ProcessTasks(&lf, nullptr, nullptr, 0, 0), 0);
        EXPECT_EQ(h264::FrameFilteredRows(frame.get()), c.height);
        h264::LoopFilter_Destroy(&lf);
    }
}

TEST(H264FrameRows, WaitsEndAtTheirBoundOrWhenTheRowsArePublished) {
    const std::unique_ptr<Frame> frame = BareFrame();
    h264::FramePublishFilteredRows(frame.get(), 3);
    h264::FramePublishFilteredRows(frame.get(), 2);  // lower: ignored
    EXPECT_EQ(h264::FrameFilteredRows(frame.get()), 3u);
    EXPECT_TRUE(h264::FrameWaitForFilteredRows(frame.get(), 3, 0));
    // Nobody publishes row 4: the wait ends at its bound.
    EXPECT_FALSE(h264::FrameWaitForFilteredRows(frame.get(), 4, 2000));

    // A waiter on another record, and one whose rows come: each publication wakes the waiters,
    // which go on waiting until their own rows are there.
    const std::unique_ptr<Frame> other = BareFrame();
    std::atomic<int> woken{0};
    std::thread waiter([&] {
        if (h264::FrameWaitForFilteredRows(frame.get(), 9, 20000000)) woken.fetch_add(1);
    });
    std::thread bystander([&] { EXPECT_FALSE(h264::FrameWaitForFilteredRows(other.get(), 1, 50000)); });
    for (uint32_t rows = 4; rows <= 9; ++rows) {
        h264::FramePublishFilteredRows(frame.get(), rows);
        std::this_thread::yield();
    }
    waiter.join();
    bystander.join();
    EXPECT_EQ(woken.load(), 1);
    // A record made free has no picture.
    h264::FrameMarkAsFree(frame.get());
    EXPECT_EQ(h264::FrameFilteredRows(frame.get()), 0u);
}

TEST(H264FrameRows, EveryWaiterIsWokenByTheRowsItWaitsForHoweverManyWait) {
    // Many waiters on one record (more than a signal keeps notes of) and on other records, each
    // waiting for its own row count with a bound far beyond the test: rows published a step at a
    // time wake each waiter once its rows are there, and none returns before (a lost wake-up
    // would hold a waiter to its bound).
    constexpr uint32_t kRecords = 5, kWaitersEach = 12, kHeight = 24;
    std::vector<std::unique_ptr<Frame>> records;
    for (uint32_t r = 0; r < kRecords; ++r)
        records.push_back(BareFrame());
    std::atomic<uint32_t> reached{0}, early{0}, lost{0};
    std::vector<std::thread> waiters;
    for (uint32_t r = 0; r < kRecords; ++r) {
        for (uint32_t k = 0; k < kWaitersEach; ++k) {
            const uint32_t rows = 1 + (k * 7 + r) % kHeight;
            waiters.emplace_back([&, r, rows] {
                const Frame* f = records[r].get();
                if (!h264::FrameWaitForFilteredRows(f, rows, 60000000)) {
                    lost.fetch_add(1);
                    return;
                }
                if (h264::FrameFilteredRows(f) < rows) early.fetch_add(1);
                reached.fetch_add(1);
            });
        }
    }
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t rows = 1; rows <= kHeight; ++rows) {
        for (uint32_t r = 0; r < kRecords; ++r)
            h264::FramePublishFilteredRows(records[r].get(), rows);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(reached.load(), kRecords * kWaitersEach);
    EXPECT_EQ(early.load(), 0u);
    EXPECT_EQ(lost.load(), 0u);
    // Woken, not timed out: far below the bound of every wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
}

// Watches each picture from another thread: waits for every row count in turn and copies the
// rows it may read at each count seen, and when the picture is complete (on the pushing thread)
// checks those copies against the finished pixels.
class RowWatcher {
  public:
    RowWatcher() : thread_([this] { Run(); }) {}
    ~RowWatcher() {
        {
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

    static void Hook(Frame* frame, bool field, bool started) {
        RowWatcher* self = current_.load();
        if (self != nullptr) started ? self->Start(frame, field) : self->Finish(frame);
    }

    uint32_t pictures = 0, partialCopies = 0, mismatches = 0, incomplete = 0;
    static std::atomic<RowWatcher*> current_;

  private:
    struct Copy {
        uint32_t rows;  // macroblock rows copied
        std::vector<uint8_t> luma, chroma;
    };

    // Line y of the picture (a field's lines are every other line of the frame).
    static const uint8_t* Line(const uint8_t* origin, ptrdiff_t stride, bool field, uint32_t parity,
                               uint32_t y) {
        return field ? origin + (2 * static_cast<ptrdiff_t>(y) + parity) * stride
                     : origin + static_cast<ptrdiff_t>(y) * stride;
    }

    static Copy Take(const Frame* f, bool field, uint32_t rows) {
        const h264::FramePixels& p = f->pixels;
        Copy c{rows, {}, {}};
        const size_t lw = static_cast<size_t>(p.width16), cw = static_cast<size_t>(p.chromaWidth16);
        for (uint32_t y = 0; y < 16 * rows; ++y) {
            const uint8_t* l = Line(p.lumaOrigin, p.lumaStride, field, p.parity, y);
            c.luma.insert(c.luma.end(), l, l + lw);
        }
        for (uint32_t y = 0; y < 8 * rows; ++y) {
            const uint8_t* l = Line(p.chromaOrigin, p.chromaStride, field, p.parity, y);
            c.chroma.insert(c.chroma.end(), l, l + cw);
        }
        return c;
    }

    void Start(Frame* frame, bool field) {
        std::lock_guard<std::mutex> lock(m_);
        frame_ = frame;
        field_ = field;
        height_ = static_cast<uint32_t>(frame->pixels.height / 16);
        copies_.clear();
        done_ = false;
        cv_.notify_all();
    }

    void Finish(Frame* frame) {
        std::unique_lock<std::mutex> lock(m_);
        if (frame != frame_ || !cv_.wait_for(lock, std::chrono::seconds(20), [&] { return done_; })) {
            ++incomplete;
            frame_ = nullptr;
            return;
        }
        ++pictures;
        for (const Copy& c : copies_) {
            const Copy now = Take(frame, field_, c.rows);
            if (now.luma != c.luma || now.chroma != c.chroma) ++mismatches;
            if (c.rows + 1 < height_) ++partialCopies;
        }
        frame_ = nullptr;
    }

    void Run() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return quit_ || (frame_ != nullptr && !done_); });
            if (quit_) return;
            Frame* f = frame_;
            const bool field = field_;
            const uint32_t height = height_;
            std::vector<Copy> copies;
            lock.unlock();
            uint32_t seen = 0;
            while (seen < height) {
                if (!h264::FrameWaitForFilteredRows(f, seen + 1, 20000000)) break;
                seen = h264::FrameFilteredRows(f);
                // The rows before the count less one are final; the whole picture at its height.
                const uint32_t usable = seen >= height ? height : seen - 1;
                if (usable > 0 && usable < height) copies.push_back(Take(f, field, usable));
            }
            lock.lock();
            copies_ = std::move(copies);
            done_ = true;
            cv_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool quit_ = false, done_ = true, field_ = false;
    Frame* frame_ = nullptr;
    uint32_t height_ = 0;
    std::vector<Copy> copies_;
    std::thread thread_;
};

std::atomic<RowWatcher*> RowWatcher::current_{nullptr};

struct WatchPictures {
    explicit WatchPictures(RowWatcher* w) {
        RowWatcher::current_.store(w);
        h264::gPictureRowsHook.store(&RowWatcher::Hook);
    }
    ~WatchPictures() {
        h264::gPictureRowsHook.store(nullptr);
        RowWatcher::current_.store(nullptr);
    }
};

TEST(H264FrameRowsThreads, RowsAWaiterMayReadAreFinalWhileThePictureDecodesOnEveryThreadCount) {
    // Deblocked frame pictures with B pictures (one slice, and eight), MBAFF and field pictures;
    // each still gives ffmpeg's frames while watched.
    uint32_t partial = 0;
    for (const std::string name : {"rows_cabac", "slices8_cabac", "rows_mbaff_cabac", "paff"}) {
        std::vector<std::string> md5s;
        std::string error;
        ASSERT_TRUE(
            ReadFrameChecksums(GoldenRefRoot() + "/codecs/h264_deblock/" + name + ".md5", &md5s, &error))
            << error;
        const std::vector<H264Sample> samples = SplitAnnexBIntoPictures(
            ReadBinaryFile(VISTREL_TEST_DATA "/codecs/h264/deblock/" + name + ".264"));
        for (const uint32_t threads : {1u, 2u, 4u, 8u}) {
            SCOPED_TRACE(name + " on " + std::to_string(threads) + " threads");
            RowWatcher watcher;
            {
                const WatchPictures watching(&watcher);
                H264TestDecoder::Options options;
                options.threads = threads;
                H264TestDecoder decoder(options);
                ASSERT_EQ(decoder.DecodeAll(samples), 0);
                const std::vector<DecodedPicture> pictures = decoder.DisplayOrder();
                ASSERT_EQ(pictures.size(), md5s.size());
                for (size_t i = 0; i < pictures.size(); ++i)
                    EXPECT_EQ(png_test::Md5(pictures[i].yuv), md5s[i]) << "picture " << i;
            }
            EXPECT_EQ(watcher.incomplete, 0u);
            EXPECT_GE(watcher.pictures, md5s.size());
            EXPECT_EQ(watcher.mismatches, 0u);
            partial += watcher.partialCopies;
        }
    }
    // How often the watcher caught a picture part-way depends on the threads' timing.
    std::printf("[ partial copies checked: %u ]\n", partial);
}

}  // namespace
