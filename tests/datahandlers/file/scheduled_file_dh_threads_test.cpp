// The scheduled file data handler against the host's I/O threads: instances
// closed while their read-ahead is in flight, and instances opened on several
// threads, each getting its completions on its own thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datahandlers/file/scheduled_file_dh.h"
#include "host/core/fourcc.h"
#include "host/timebase/idle_manager.h"
#include "host/memory/memory.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

// RecordCompletion fills this in through the refCon, so it must outlive the read it belongs to.
// err starts at 1 so that a completion that never ran does not look like success. Only calls is
// atomic: done is a plain flag that the waiting loop polls, which is sound only because
// completions run on the thread that polls.
struct Completion {
    std::atomic<int> calls{0};
    VYStatus err = 1;
    pthread_t thread{};
    bool done = false;
};

// The count goes up last, after err, thread and done are stored, so whoever loads a nonzero count
// also sees the other fields filled in.
void RecordCompletion(Ptr, RefConType refCon, VYStatus err) {
    auto* c = reinterpret_cast<Completion*>(refCon);
    c->err = err;
    c->thread = pthread_self();
    c->done = true;
    c->calls.fetch_add(1);
}

// The scale of 1000 makes the value milliseconds, the unit in which ms is added to the idle
// manager's clock. The rest of the record stays zero.
DataHScheduleRecord DeadlineIn(SInt64 ms) {
    DataHScheduleRecord s{};
    s.timeNeededBy.value = Int64ToWide(VYIdleManagerNow() + ms);
    s.timeNeededBy.scale = 1000;
    return s;
}

class ScheduledFileDHThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.Join("random.bin");
        // 1 << 20 is 1048576 bytes, which must stay above the furthest read of the tests that use
        // this file: offsets below 900000 plus 50000 in one, 792000 in the other.
        bytes_ = RandomBytes(1 << 20, 11);
        ASSERT_TRUE(WriteByteFile(path_, bytes_));
        alias_ = TestAliasFor(path_);
        ASSERT_NE(nullptr, alias_);
        // The baseline for TearDown, taken before a test opens a handler. Comparing against it,
        // and not against zero, allows for instances that were open already.
        instances_ = LiveComponentInstanceCount();
    }
    void TearDown() override {
        DisposeHandle(alias_);
        EXPECT_EQ(instances_, LiveComponentInstanceCount());
        // Expects that the last instance to close took the state shared between instances with it,
        // so a test has to close each handler it opened before it ends.
        EXPECT_FALSE(ScheduledKFSDataHHasSharedState());
        EXPECT_EQ(0, ScheduledKFSDataHReadAheadsInFlight()) << "every read-ahead gave its place back";
    }
    ScopedTempDir dir_;
    std::string path_;
    std::vector<uint8_t> bytes_;
    AliasHandle alias_ = nullptr;
    size_t instances_ = 0;
};

TEST_F(ScheduledFileDHThreads, CloseWhileReadAheadIsInFlight) {
    for (int round = 0; round < 40; ++round) {
        DataHandler dh = OpenTestDataHandler(FourCC("alis"), alias_);
        ASSERT_NE(nullptr, dh);
        // Buffers and completions are locals of one round, so they die right after the handler
        // closes. A read or completion that outlived its instance would touch memory the next
        // round uses again.
        std::vector<std::vector<uint8_t>> buffers(6, std::vector<uint8_t>(50000));
        Completion done[6];
        for (int i = 0; i < 6; ++i) {
            DataHScheduleRecord sched = DeadlineIn(1 + i);
            // Neighbouring reads start 20011 bytes apart but are 50000 long, so they overlap in
            // the file. The remainder keeps offsets in range: read number 45 gives 900495, which
            // wraps to 495.
            const wide offset = Int64ToWide((round * 6 + i) * 20011 % 900000);
            ASSERT_EQ(kErrNone,
                      DataHScheduleData64(dh, reinterpret_cast<Ptr>(buffers[i].data()), &offset, 50000,
                                          reinterpret_cast<RefConType>(&done[i]), &sched, RecordCompletion));
        }
        // Odd rounds give the handler one turn, so some completions may already have run before
        // the close. Even rounds close without any turn.
        if (round % 2) DataHTask(dh);
        // The buffers go away right after Close: nothing may be written into them later.
        ASSERT_EQ(kErrNone, CloseComponent(dh));
        // Closing may deliver a read or drop it, so both zero and one call are right. A second
        // call is not, and one that came must have run on this thread, which opened the handler.
        for (const Completion& c : done) {
            EXPECT_LE(c.calls.load(), 1);
            if (c.calls.load()) {
                EXPECT_TRUE(pthread_equal(pthread_self(), c.thread));
            }
        }
    }
}

TEST_F(ScheduledFileDHThreads, EachOpeningThreadGetsItsOwnCompletions) {
    constexpr int kThreads = 4;
    // The threads count their failures here and the main thread checks the total once after
    // joining them, so one bad read does not end a thread before it closes its handler.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads run. Everything
        // else is shared by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            DataHandler dh = OpenTestDataHandler(FourCC("alis"), alias_);
            if (!dh) {
                ++failures;
                return;
            }
            constexpr int kReads = 16;
            std::vector<std::vector<uint8_t>> buffers(kReads, std::vector<uint8_t>(12000));
            std::vector<Completion> done(kReads);
            for (int i = 0; i < kReads; ++i) {
                DataHScheduleRecord sched = DeadlineIn(5 + i);
                // Each thread reads its own stretch of 16 * 12000 = 192000 bytes, less than the
                // 200000 between threads. The last read of thread 3 starts at 780000 and ends at
                // 792000.
                const wide offset = Int64ToWide(t * 200000 + i * 12000);
                if (DataHScheduleData64(dh, reinterpret_cast<Ptr>(buffers[i].data()), &offset, 12000,
                                        reinterpret_cast<RefConType>(&done[i]), &sched,
                                        RecordCompletion) != kErrNone)
                    ++failures;
            }
            for (int i = 0; i < kReads; ++i) {
                if (!TaskUntil(dh, &done[i].done)) ++failures;
                if (done[i].calls.load() != 1 || done[i].err != kErrNone) ++failures;
                if (!pthread_equal(pthread_self(), done[i].thread)) ++failures;
                if (std::memcmp(buffers[i].data(), bytes_.data() + t * 200000 + i * 12000, 12000) != 0)
                    ++failures;
            }
            if (CloseComponent(dh) != kErrNone) ++failures;
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(0, failures.load());
}

// Several files read on several threads at once: read-aheads are handed between
// the files' records by the I/O threads (the most urgent file first), runs of
// adjoining reads go out as one request, and instances close with reads in
// flight. Every completion comes once, on its own opening thread, with the file's
// bytes; nothing is written into a buffer after its instance closed.
TEST_F(ScheduledFileDHThreads, SeveralFilesReadAheadTogether) {
    constexpr int kFiles = 3;
    std::vector<std::string> paths;
    std::vector<std::vector<uint8_t>> contents;
    std::vector<AliasHandle> aliases;
    for (int f = 0; f < kFiles; ++f) {
        paths.push_back(dir_.Join("movie" + std::to_string(f) + ".bin"));
        contents.push_back(RandomBytes(1 << 20, 40 + f));
        ASSERT_TRUE(WriteByteFile(paths.back(), contents.back()));
        aliases.push_back(TestAliasFor(paths.back()));
        ASSERT_NE(nullptr, aliases.back());
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int f = 0; f < kFiles; ++f) {
        threads.emplace_back([&, f] {
            for (int round = 0; round < 8; ++round) {
                DataHandler dh = OpenTestDataHandler(FourCC("alis"), aliases[f]);
                if (!dh) {
                    ++failures;
                    return;
                }
                constexpr int kReads = 12;
                constexpr SInt32 kSize = 64 * 1024;
                auto buffers =
                    std::make_unique<std::vector<std::vector<uint8_t>>>(kReads, std::vector<uint8_t>(kSize));
                std::vector<Completion> done(kReads);
                // Read i of file f is due in 30 + 10 * i - 3 * f milliseconds. For the same i a
                // higher file number is more urgent: the first read is due in 30 for file 0 and in
                // 24 for file 2.
                for (int i = 0; i < kReads; ++i) {
                    // Files with later rounds need their bytes sooner than the others.
                    DataHScheduleRecord sched = DeadlineIn(30 + 10 * i - 3 * f);
                    // The reads adjoin without gaps, which is what lets them be joined into larger
                    // requests. Twelve of 65536 bytes end at 786432, inside the 1048576 byte file.
                    const wide offset = Int64ToWide(static_cast<SInt64>(i) * kSize);
                    if (DataHScheduleData64(dh, reinterpret_cast<Ptr>((*buffers)[i].data()), &offset, kSize,
                                            reinterpret_cast<RefConType>(&done[i]), &sched,
                                            RecordCompletion) != kErrNone)
                        ++failures;
                }
                // Odd rounds close with reads still in flight.
                const int waitFor = round % 2 ? kReads / 3 : kReads;
                // Even rounds wait for all 12 reads, odd ones for the first 4 only, which leaves
                // up to 8 outstanding at the close.
                for (int i = 0; i < waitFor; ++i)
                    if (!TaskUntil(dh, &done[i].done)) ++failures;
                if (CloseComponent(dh) != kErrNone) ++failures;
                for (int i = 0; i < kReads; ++i) {
                    const int calls = done[i].calls.load();
                    // Reads that were waited for must have completed exactly once. The others may
                    // have completed once or not at all, depending on how far they were at the
                    // close.
                    if (calls > 1 || (i < waitFor && calls != 1)) ++failures;
                    // Without a completion the err and thread fields hold only their starting
                    // values and the buffer may be unfilled, so there is nothing to compare.
                    if (calls == 0) continue;
                    if (done[i].err != kErrNone || !pthread_equal(pthread_self(), done[i].thread)) ++failures;
                    if (std::memcmp((*buffers)[i].data(), contents[f].data() + i * kSize, kSize) != 0)
                        ++failures;
                }
                buffers.reset();  // freed at once: a late write would land in freed memory
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(0, failures.load());
    // The threads open their handlers from these aliases in each round, so they can be disposed
    // only after the joins.
    for (AliasHandle a : aliases)
        DisposeHandle(a);
}

}  // namespace
