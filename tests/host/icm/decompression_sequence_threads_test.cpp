// Decompression sequences across threads: each frame's completion arrives exactly once while a codec
// completes frames on its own thread, the host flushes and ends the sequence, and the destination road
// changes (so that the codec flushes from its own thread); frames held on a running time base; the video
// decode thread running tasks in order. These run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/video_decode_task.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"
#include "tests/support/icm_support.h"
#include "tests/support/test_decompressors.h"

namespace {

using namespace vistrel::test;

// With kH this fixes the size every buffer here must agree on: 16 * 8 pixels at 4 bytes each give
// 512 bytes per frame and 64 bytes per destination row.
constexpr int16_t kW = 16;
constexpr int16_t kH = 8;

// Tallies completions from whichever threads deliver them. The counters are atomics, which cannot
// be moved, so the vector gets its full length in the constructor and never grows. Each Ref points
// back here without owning anything, so a Counted and its Refs must outlive the sequence that
// reports to them.
struct Counted {
    std::vector<std::atomic<int>> finals;  // completions with the destination done, per frame
    std::atomic<int> failed{0};
    explicit Counted(size_t n) : finals(n) {}
    struct Ref {
        Counted* owner;
        size_t index;
    };
    static void Proc(VYStatus err, int16_t flags, RefConType refCon) {
        auto* r = reinterpret_cast<Ref*>(refCon);
        // A call without the destination bit is not a frame's end and is not counted. A frame that
        // ends with an error but carries the bit still counts as completed.
        if (!(flags & kVYDoneDestination)) return;
        r->owner->finals[r->index].fetch_add(1);
        if (err != kErrNone) r->owner->failed.fetch_add(1);
    }
};

Handle RawDescription() {
    return HandleOf(DescriptionBytes({FourCC("raw "), kW, kH, 32, -1, kW * kH * 4}));
}

TEST(SequenceThreads, EveryFrameCompletesOnceThroughFlushesAndEnd) {
    TestCodecs();
    TestQueueSetWorker(150);  // the codec completes each queued frame on its own thread
    constexpr size_t kFrames = 400;
    Counted counted(kFrames);
    // Sized up front because the address of each element is handed out as a refCon; growing the
    // vector while frames are queued would leave those addresses dangling.
    std::vector<Counted::Ref> refs(kFrames);
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 4, 0x5A);
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    Handle desc = RawDescription();
    TimeBase tb = NewTimeBase();
    ImageSequence seq = 0;
    ASSERT_EQ(DecompressSequenceBegin(&seq, desc, dst.world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr,
                                      0, kCodecNormalQuality, TestCodec(kTestQueueSubType)),
              kErrNone);
    std::atomic<bool> stop{false};
    // Another thread keeps flushing and changing the road under the queued frames.
    std::thread meddler([&] {
        int round = 0;
        while (!stop.load()) {
            // Rounds 0 to 5 give flush, shift 1, shift 0, flush, shift 0, shift 1. The shift is
            // 16.16 fixed point, so 1 << 16 moves the image by one whole pixel.
            if (round % 3 == 0) {
                CDSequenceFlush(seq);
            } else {
                MatrixRecord m;
                SetIdentityMatrix(&m);
                TranslateMatrix(&m, (round % 2) << 16, 0);
                SetDSequenceMatrix(seq, &m);
            }
            ++round;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (size_t i = 0; i < kFrames; ++i) {
        refs[i] = {&counted, i};
        ICMCompletionProcRecord rec{Counted::Proc, reinterpret_cast<RefConType>(&refs[i])};
        ICMFrameTimeRecord t{};
        t.value = static_cast<TimeValue64>(i);
        t.scale = 600;
        t.base = tb;
        t.rate = 0x10000;
        t.recordSize = kVYFrameTimeRecordBytes;
        DecompressSequenceFrameWhen(
            seq, reinterpret_cast<Ptr>(frame.data()), static_cast<int32_t>(frame.size()),
            kCodecCallerFlushOnDemand | kCodecCallerFlushAcknowledged, nullptr, &rec, &t);
    }
    // The meddler must be stopped and joined before the sequence ends, or it could flush or set a
    // matrix on a sequence that is already gone.
    stop = true;
    meddler.join();
    ASSERT_EQ(CDSequenceEnd(seq), kErrNone);
    // The counts are read with no wait, so this also requires every completion to have been
    // delivered by the time CDSequenceEnd returned. A lost completion shows as 0, a repeated one
    // as 2.
    for (size_t i = 0; i < kFrames; ++i)
        EXPECT_EQ(counted.finals[i].load(), 1) << "frame " << i;
    // The worker setting is not tied to a sequence, so it is put back to 0 for whatever test runs
    // next.
    TestQueueSetWorker(0);
    DisposeTimeBase(tb);
    DisposeHandle(desc);
    EXPECT_EQ(ICMLiveSequenceCount(), 0u);
}

TEST(SequenceThreads, HeldFramesOnARunningTimeBaseCompleteOnce) {
    TestCodecs();
    constexpr size_t kFrames = 60;
    Counted counted(kFrames);
    std::vector<Counted::Ref> refs(kFrames);
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 4, 0x33);
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    Handle desc = RawDescription();
    TimeBase tb = NewTimeBase();
    SetTimeBaseValue(tb, 0, 1000);
    // A rate of 0x10000 is 1.0 in fixed point, so time is already advancing in milliseconds while
    // the frames below are being queued.
    SetTimeBaseRate(tb, 0x10000);
    ImageSequence seq = 0;
    ASSERT_EQ(DecompressSequenceBegin(&seq, desc, dst.world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr,
                                      0, kCodecNormalQuality, TestCodec(kTestCopierSubType)),
              kErrNone);
    for (size_t i = 0; i < kFrames; ++i) {
        refs[i] = {&counted, i};
        ICMCompletionProcRecord rec{Counted::Proc, reinterpret_cast<RefConType>(&refs[i])};
        ICMFrameTimeRecord t{};
        t.value = static_cast<TimeValue64>(2 * i);  // a frame every 2 ms, in scale 1000
        t.scale = 1000;
        t.base = tb;
        t.rate = 0x10000;
        t.recordSize = kVYFrameTimeRecordBytes;
        ASSERT_EQ(DecompressSequenceFrameWhen(seq, reinterpret_cast<Ptr>(frame.data()),
                                              static_cast<int32_t>(frame.size()), 0, nullptr, &rec, &t),
                  kErrNone);
        // This happens once, at i = 30, just after the frame due at 60 ms is queued. Frames 31 to
        // 59, due at 62 to 118 ms, are queued after the flush.
        if (i == kFrames / 2) CDSequenceFlush(seq);  // the frames still held end with -1
    }
    // Much shorter than the 118 ms schedule: if queuing was quick, the later frames are not yet
    // due, and ending the sequence has to complete them instead of the clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(CDSequenceEnd(seq), kErrNone);
    for (size_t i = 0; i < kFrames; ++i)
        EXPECT_EQ(counted.finals[i].load(), 1) << "frame " << i;
    DisposeTimeBase(tb);
    DisposeHandle(desc);
}

TEST(VideoDecodeTask, TasksRunOneAtATimeInOrderOnOneThread) {
    constexpr int kThreads = 4;
    constexpr int kTasks = 200;
    struct Task {
        ICMVideoDecodeTaskRecord record{};
        int installer = 0;
        int number = 0;
    };
    // The lock guards ran, thread and onOneThread. The running and overlapped members are atomics
    // so that they can be used outside the lock.
    struct Log {
        std::mutex lock;
        std::vector<std::pair<int, int>> ran;  // installer, number
        std::thread::id thread;
        std::atomic<int> running{0};
        std::atomic<bool> overlapped{false};
        bool onOneThread = true;
    } log;
    // The task procedure is a plain function pointer, so its lambda cannot capture the log; it
    // reaches it through this static, which is set before any task is installed.
    static Log* current = nullptr;
    current = &log;
    // Built at full size before the threads start: the installed records and their params point
    // into these elements, which must not move.
    std::vector<std::vector<Task>> tasks(kThreads, std::vector<Task>(kTasks));
    auto proc = [](RefConType param) {
        auto* t = reinterpret_cast<Task*>(param);
        Log& l = *current;
        // Done before taking the lock, since the lock would itself serialise the tasks and hide an
        // overlap. fetch_add returns the old value, so a task running alone sees 0 and a second
        // one entering meanwhile sees 1.
        if (l.running.fetch_add(1) != 0) l.overlapped = true;
        EXPECT_TRUE(ICMIsVideoDecodeThread());
        {
            std::lock_guard<std::mutex> hold(l.lock);
            // The first task to run sets the thread that all later ones are compared with.
            if (l.ran.empty()) l.thread = std::this_thread::get_id();
            if (l.thread != std::this_thread::get_id()) l.onOneThread = false;
            l.ran.push_back({t->installer, t->number});
        }
        l.running.fetch_sub(1);
    };
    std::vector<std::thread> installers;
    for (int k = 0; k < kThreads; ++k) {
        // k is captured by value because the loop goes on changing it. Each installer writes only
        // its own row of tasks, so the rows need no lock.
        installers.emplace_back([&, k] {
            for (int n = 0; n < kTasks; ++n) {
                Task& t = tasks[k][n];
                t.installer = k;
                t.number = n;
                t.record.qType = kVYVideoDecodeTaskKind;
                t.record.proc = proc;
                t.record.param = reinterpret_cast<RefConType>(&t);
                // A failed ASSERT returns from this lambda only, so the installer stops early and
                // the wait below then runs into its deadline.
                ASSERT_EQ(ICMInstallVideoDecodeTask(&t.record), kErrNone);
            }
        });
    }
    for (std::thread& t : installers)
        t.join();
    // Joining the installers shows only that the tasks were installed, not that they ran, so the
    // log is polled until it holds all 800 entries, for at most about ten seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(log.lock);
            if (log.ran.size() == static_cast<size_t>(kThreads * kTasks)) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), end);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(ICMIsVideoDecodeThread());
    std::lock_guard<std::mutex> hold(log.lock);
    EXPECT_TRUE(log.onOneThread);
    EXPECT_FALSE(log.overlapped.load());
    // Order is required per installer, not between them. The run (0,0), (1,0), (0,1) passes, while
    // (0,1) before (0,0) fails because next[0] is still 0.
    std::vector<int> next(kThreads, 0);
    for (auto [installer, number] : log.ran)
        EXPECT_EQ(number, next[installer]++) << "installer " << installer;
    EXPECT_EQ(ICMInstallVideoDecodeTask(nullptr), kErrParam);
}

}  // namespace
