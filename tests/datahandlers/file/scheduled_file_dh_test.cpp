/*
 * Drives the scheduled file data handler through its component calls and compares what it delivers
 * with files on disk. A read that is due completes inside the schedule call. A read with a later
 * deadline is queued, and its completion runs on the opening thread from a task, finish or later
 * call. Where the grouping of disk reads matters, counters of the host file layer are taken before
 * and after a step. The instances share a cache and a list of open files, so each fixture test
 * must close what it opens before the counts are compared at the end. The last fixture test looks
 * straight into that shared state, and a separate test covers file names at the length limit.
 */
#include "datahandlers/file/scheduled_file_dh.h"
#include "datahandlers/file/sdh_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/files/file_layer.h"
#include "host/interfaces/component.h"
#include "host/memory/memory.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"
#include "tests/support/data_ref_extension_checks.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

// What one read's completion reported. err starts at 1, a status no test here expects, so a
// completion that never ran cannot pass for a successful one. calls is a count and not a flag,
// because a second delivery of the same read has to show up.
struct Completion {
    int calls = 0;
    VYStatus err = 1;
    bool done = false;
    pthread_t thread{};
    Ptr buffer = nullptr;
};

// The refCon is the address of the caller's Completion, so that object must stay at its address
// until the read has completed or been cancelled. The fields are plain and unlocked: polling done
// works because the completion runs on the thread that opened the handler, which is also the one
// polling.
void RecordCompletion(Ptr request, RefConType refCon, VYStatus err) {
    auto* c = reinterpret_cast<Completion*>(refCon);
    ++c->calls;
    c->err = err;
    c->buffer = request;
    c->thread = pthread_self();
    c->done = true;
}

// Builds a deadline on the idle manager's own clock: with scale 1000 the value counts
// milliseconds, and no time base is attached. A negative argument gives a deadline already missed,
// so DeadlineIn(-100) makes a read due at once, while 60000 keeps it queued for the length of a
// test.
DataHScheduleRecord DeadlineIn(SInt64 ms) {
    DataHScheduleRecord s{};
    s.timeNeededBy.value = Int64ToWide(VYIdleManagerNow() + ms);
    s.timeNeededBy.scale = 1000;
    return s;
}

// Reads the expected bytes with plain system calls, past the handler and its cache. The result is
// cut to what pread returned: 300 bytes asked 100 before the end give a vector of 100, and a start
// at the end of the file, or a failed call, gives an empty one.
std::vector<uint8_t> Pread(const std::string& path, SInt64 offset, size_t size) {
    std::vector<uint8_t> out(size);
    const int fd = open(path.c_str(), O_RDONLY);
    const ssize_t n = pread(fd, out.data(), size, offset);
    close(fd);
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// Gives each test a fresh folder with one file of known random bytes and an alias to it. TearDown
// doubles as a leak check, so a test that returns without closing a handler or disposing a handle
// fails there even when its own checks passed.
class ScheduledFileDH : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both counts are taken before the alias is made. TearDown disposes the alias first and
        // only then compares, so the alias never appears in the difference.
        instances_ = LiveComponentInstanceCount();
        handles_ = LiveHandleCount();
        path_ = dir_.Join("random.bin");
        bytes_ = RandomBytes(kFileSize, 7);
        ASSERT_TRUE(WriteByteFile(path_, bytes_));
        alias_ = TestAliasFor(path_);
        ASSERT_NE(nullptr, alias_);
    }
    void TearDown() override {
        DisposeHandle(alias_);
        EXPECT_EQ(instances_, LiveComponentInstanceCount());
        EXPECT_EQ(handles_, LiveHandleCount());
        // The state shared between instances has to go with the last instance. If it outlived a
        // test, the next one would start with a warm cache and its read counts would be wrong.
        EXPECT_FALSE(ScheduledKFSDataHHasSharedState());
        EXPECT_EQ(0, ScheduledKFSDataHReadAheadsInFlight()) << "every read-ahead gave its place back";
    }
    DataHandler Open() { return OpenTestDataHandler(FourCC("alis"), alias_); }

    // 200077 bytes are 24 whole sections of 8192 (196608) and 3469 bytes more, so the last section
    // is a short one and reads near the end meet a boundary that is not a multiple of the section
    // size.
    static constexpr size_t kFileSize = 200000 + 77;
    ScopedTempDir dir_;
    std::string path_;
    std::vector<uint8_t> bytes_;
    AliasHandle alias_ = nullptr;
    size_t instances_ = 0;
    size_t handles_ = 0;
};

// The property decides how a read that crosses the end of the file is reported, not which bytes
// arrive. It is tested on, off and on again with the same read of 300 bytes at 199977, where 100
// bytes exist.
TEST_F(ScheduledFileDH, EndOfFileStatusFollowsTheEofsProperty) {
    DataHandler dh = Open();
    ASSERT_NE(nullptr, dh);
    // Preset to a value that is neither 0 nor 1, so a getter that returns success without storing
    // anything is caught.
    UInt8 on = 0xEE;
    ByteCount used = 0;
    ASSERT_EQ(kErrNone, VYGetComponentProperty(dh, FourCC("dhlr"), FourCC("eofs"), 1, &on, &used));
    EXPECT_EQ(1, on) << "reported as the handler starts";
    EXPECT_EQ(1u, used);
    const UInt32 four = 1;
    // The property is one byte long. A set with four bytes is refused for its size, even though
    // the value itself would be a valid one.
    EXPECT_EQ(kErrPropertySizeMismatch, VYSetComponentProperty(dh, FourCC("dhlr"), FourCC("eofs"), 4, &four));
    // Cleared: reads that run past the end complete as successful with the bytes that exist.
    const UInt8 off = 0;
    ASSERT_EQ(kErrNone, VYSetComponentProperty(dh, FourCC("dhlr"), FourCC("eofs"), 1, &off));
    // The two deadlines take different ways through the handler: -100 is overdue and completes
    // inside the schedule call, while 40 ms lies ahead, so the read is queued and TaskUntil has to
    // bring it in.
    for (SInt64 ms : {-100, 40}) {
        SCOPED_TRACE(ms);
        std::vector<uint8_t> got(300, 0xEE);
        Completion done;
        DataHScheduleRecord sched = DeadlineIn(ms);
        const wide offset = Int64ToWide(static_cast<SInt64>(kFileSize) - 100);
        const VYStatus scheduled =
            DataHScheduleData64(dh, reinterpret_cast<Ptr>(got.data()), &offset, 300,
                                reinterpret_cast<RefConType>(&done), &sched, RecordCompletion);
        EXPECT_EQ(kErrNone, scheduled);
        if (ms > 0) { EXPECT_TRUE(TaskUntil(dh, &done.done)); }
        EXPECT_EQ(1, done.calls);
        EXPECT_EQ(kErrNone, done.err);
        EXPECT_EQ(0, std::memcmp(got.data(), bytes_.data() + kFileSize - 100, 100));
    }
    // Set again: the end-of-file status comes back.
    const UInt8 again = 1;
    ASSERT_EQ(kErrNone, VYSetComponentProperty(dh, FourCC("dhlr"), FourCC("eofs"), 1, &again));
    std::vector<uint8_t> got(300, 0xEE);
    Completion done;
    DataHScheduleRecord sched = DeadlineIn(-100);
    const wide offset = Int64ToWide(static_cast<SInt64>(kFileSize) - 100);
    // For a read that is already due, the schedule call returns the read's own status, so the
    // end-of-file status is seen both here and in the completion.
    EXPECT_EQ(kErrEOF, DataHScheduleData64(dh, reinterpret_cast<Ptr>(got.data()), &offset, 300,
                                           reinterpret_cast<RefConType>(&done), &sched, RecordCompletion));
    EXPECT_EQ(kErrEOF, done.err);
    EXPECT_EQ(kErrNone, CloseComponent(dh));
}

// Sends the same table of reads through twice on one handler. The first pass fills the cache and
// the second may be served from it, and both must give what pread gives, so bytes left in the
// cache from one read cannot leak into the answer to another.
TEST_F(ScheduledFileDH, ScheduledReadsMatchPread) {
    // kNone passes no schedule record at all and kPast one that is overdue, and both must finish
    // inside the call. kSoon has to be completed by task calls. kLater is so far off that the test
    // finishes the read itself.
    enum Deadline { kNone, kPast, kSoon, kLater };
    struct Case {
        const char* what;
        SInt64 offset;
        SInt32 size;
        Deadline deadline;
        VYStatus err;
    } cases[] = {
        {"inside one section", 100, 200, kNone, kErrNone},
        {"across two sections", 8000, 400, kPast, kErrNone},
        {"whole sections", 16384, 3 * 8192, kNone, kErrNone},
        {"unaligned run", 5, 40000, kSoon, kErrNone},
        {"read ahead", 123456, 5000, kSoon, kErrNone},
        {"far deadline finished", 70000, 9000, kLater, kErrNone},
        {"past the end", static_cast<SInt64>(kFileSize) - 100, 300, kNone, kErrEOF},
        {"past the end, scheduled", static_cast<SInt64>(kFileSize) - 5000, 8192, kSoon, kErrEOF},
        {"at the end", static_cast<SInt64>(kFileSize), 10, kPast, kErrEOF},
        {"empty", 50, 0, kNone, kErrNone},
    };
    DataHandler dh = Open();
    ASSERT_NE(nullptr, dh);
    for (int pass = 0; pass < 2; ++pass) {  // cold, then with whatever the cache holds
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (pass ? " (warm)" : " (cold)"));
            // One byte more than requested, filled with 0xEE like the rest: it must still be 0xEE
            // at the end, which catches a read that copies a whole section over the end of the
            // buffer. For the empty read this guard is the whole buffer.
            std::vector<uint8_t> got(static_cast<size_t>(c.size) + 1, 0xEE);
            Completion done;
            // A kNone case also falls through to 60000 here, which has no effect because a null
            // pointer is passed in place of the record further down.
            DataHScheduleRecord sched = DeadlineIn(c.deadline == kPast   ? -100
                                                   : c.deadline == kSoon ? 40
                                                                         : 60000);
            const wide offset = Int64ToWide(c.offset);
            const VYStatus scheduled = DataHScheduleData64(
                dh, reinterpret_cast<Ptr>(got.data()), &offset, c.size, reinterpret_cast<RefConType>(&done),
                c.deadline == kNone ? nullptr : &sched, RecordCompletion);
            if (c.deadline == kNone || c.deadline == kPast) {
                EXPECT_EQ(c.err, scheduled);
                EXPECT_TRUE(done.done) << "a due read completes before the call returns";
            } else if (c.deadline == kLater) {
                // A queued read reports only that it was accepted. For the scheduled case past the
                // end, the call therefore returns no error and the end-of-file status comes later,
                // through the completion.
                EXPECT_EQ(kErrNone, scheduled);
                EXPECT_FALSE(done.done);
                EXPECT_EQ(kErrNone, DataHFinishData(dh, reinterpret_cast<Ptr>(got.data()), false));
            } else {
                EXPECT_EQ(kErrNone, scheduled);
                EXPECT_TRUE(TaskUntil(dh, &done.done));
            }
            EXPECT_EQ(1, done.calls);
            EXPECT_EQ(c.err, done.err);
            EXPECT_EQ(reinterpret_cast<Ptr>(got.data()), done.buffer);
            // Past the end this is shorter than the request: at 195077 with 8192 asked, 5000 bytes
            // come back. Only those are compared, and the size check before the comparison keeps
            // std::equal inside the destination buffer.
            const std::vector<uint8_t> want = Pread(path_, c.offset, static_cast<size_t>(c.size));
            ASSERT_LE(want.size(), got.size());
            EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
            EXPECT_EQ(0xEE, got[static_cast<size_t>(c.size)]) << "nothing written past the request";
        }
    }
    // GetData reads into a handle at an offset and leaves its state alone.
    Handle h = NewHandleClear(1000);
    // 10 + 990 is exactly the handle's 1000 bytes, the largest read that fits at this offset. One
    // byte more is refused as a parameter error in the check that follows.
    EXPECT_EQ(kErrNone, DataHGetData(dh, h, 10, 4096, 990));
    EXPECT_EQ(0, std::memcmp(*h + 10, bytes_.data() + 4096, 990));
    EXPECT_EQ(kErrParam, DataHGetData(dh, h, 10, 0, 991));  // would run past the handle
    DisposeHandle(h);
    EXPECT_EQ(kErrNone, CloseComponent(dh));
}

// Immediate reads that pass over queued reads on their way: what reaches the disk
// (counted in the host file layer) and when the queued reads complete. The cache
// has its smallest shape here: four sections of 8 KiB.
TEST_F(ScheduledFileDH, ImmediateReadsTakeQueuedReadsAlong) {
    // One scheduled read. A queued step gets a deadline a minute away, so within the test it can
    // complete only by being taken along by an immediate read. The other steps pass no schedule
    // and are due at once.
    struct Step {
        SInt64 offset;
        SInt32 size;
        bool queued;  // a read with a far deadline (no read-ahead for it)
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int queuedDoneAfter;  // queued reads complete when the last immediate read returns
        UInt64 lastReads;     // host reads made by the last immediate read
        UInt64 lastBytes;
    };
    // Sections start at multiples of 8192. In "backward" the queued read covers 90000 to 92000 in
    // sections 10 and 11 and the last read lies in section 11, so one read of 2 x 8192 serves
    // both. In "tail shared" the request ends at 38192, its last section at 40960, and the queued
    // read at 39000 to 40000 lies between. In the last case section 0 is read alone, then 8192 to
    // 40960 in one go, giving 40960 bytes in two reads.
    const Case cases[] = {
        // A queued read below the last one ends up read with the next backward read:
        // one read of two adjoining sections from its section on.
        {"backward", {{100000, 100, false}, {90000, 2000, true}, {95000, 3000, false}}, 1, 1, 16384},
        // With nothing read yet, queued reads below the request are read first.
        {"read first", {{20000, 3000, true}, {60000, 1000, false}}, 1, 2, 16384},
        // Just past the last read: the section there is read, the disk going forwards.
        {"just ahead", {{0, 100, false}, {8192 + 300, 50, false}}, 0, 1, 8192},
        // With nothing queued, a read running past its first section, to one no one holds,
        // goes straight into the destination in one read, and the cache keeps nothing of it.
        {"straight", {{4000, 30000, false}}, 0, 1, 30000},
        {"straight, then the rest of its section", {{4000, 30000, false}, {34000, 6960, false}}, 0, 1, 8192},
        // With a read queued, the whole sections and the wanted part of the last one go
        // straight into the destination and the rest of that section into the cache, in
        // one read, and the queued read inside that rest is served by it.
        {"tail shared", {{39000, 1000, true}, {8192, 30000, false}}, 1, 1, 32768},
        // The file ends inside the request's last section: straight in up to the end.
        {"straight to the end of file", {{kFileSize - 9000, 9000, false}}, 0, 1, 9000},
        // With a read queued (above this one, so not read first), the head comes through
        // its section, then the rest as above.
        {"head through its section when reads are queued",
         {{150000, 100, true}, {4000, 30000, false}},
         0,
         2,
         8192 + 24576 + 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens its own handler and closes it at the end of the round, because the
        // expected counts assume that nothing read by the case before is still cached.
        DataHandler dh = Open();
        ASSERT_NE(nullptr, dh);
        // Queued reads keep pointers into these buffers while the outer vector grows. That works
        // because moving an inner vector keeps its storage at the same address. The completions
        // are passed by their own address, so their vector is given its full size at the start
        // instead.
        std::vector<std::vector<uint8_t>> buffers;
        std::vector<Completion> done(c.steps.size());
        std::vector<const Step*> queued;
        KQIOCounters before{};
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            buffers.emplace_back(static_cast<size_t>(step.size));
            DataHScheduleRecord far = DeadlineIn(60000);
            const wide offset = Int64ToWide(step.offset);
            // Taken anew before each step, so after the loop it holds the counters from just
            // before the last one. The difference is then the disk work of the last read alone,
            // with whatever it took along.
            before = KQGetIOCounters();
            ASSERT_EQ(kErrNone, DataHScheduleData64(dh, reinterpret_cast<Ptr>(buffers[i].data()), &offset,
                                                 step.size, reinterpret_cast<RefConType>(&done[i]),
                                                 step.queued ? &far : nullptr, RecordCompletion));
            if (step.queued) queued.push_back(&step);
        }
        const KQIOCounters after = KQGetIOCounters();
        EXPECT_EQ(c.lastReads, after.readCalls - before.readCalls);
        EXPECT_EQ(c.lastBytes, after.bytesRead - before.bytesRead);
        int queuedDone = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (c.steps[i].queued) {
                // calls is 0 or 1 here, so the sum is the number of queued reads that were served.
                // Reads still waiting are left alone, and their buffers are not compared.
                queuedDone += done[i].calls;
                EXPECT_LE(done[i].calls, 1);
            } else {
                EXPECT_EQ(1, done[i].calls) << "immediate reads complete before they return";
            }
            if (done[i].calls) {
                EXPECT_EQ(kErrNone, done[i].err);
                EXPECT_EQ(
                    0, std::memcmp(buffers[i].data(), bytes_.data() + c.steps[i].offset, buffers[i].size()))
                    << "step " << i;
            }
        }
        EXPECT_EQ(c.queuedDoneAfter, queuedDone);
        // In the last case the read at 150000 is still queued at this point. Closing must succeed
        // anyway.
        EXPECT_EQ(kErrNone, CloseComponent(dh));
    }
}

// The first read of a fresh cache starts where the reads are expected to begin,
// not at the start of its section.
TEST_F(ScheduledFileDH, FirstReadStartsAtTheExpectedPosition) {
    DataHandler dh = Open();
    ASSERT_NE(nullptr, dh);
    std::vector<uint8_t> buffer(3000);
    Completion done;
    // The far deadline means that scheduling only queues the read. The cache learns the expected
    // position from it before anything has been read from the disk.
    DataHScheduleRecord far = DeadlineIn(60000);
    const wide offset = Int64ToWide(12345);
    ASSERT_EQ(kErrNone, DataHScheduleData64(dh, reinterpret_cast<Ptr>(buffer.data()), &offset, 3000,
                                         reinterpret_cast<RefConType>(&done), &far, RecordCompletion));
    // Offset 12345 lies in the section from 8192 to 16384. Reading from the expected position to
    // the section's end takes 4039 bytes, enough for the 3000 wanted, where a read from the
    // section's start would take 8192.
    const KQIOCounters before = KQGetIOCounters();
    ASSERT_EQ(kErrNone, DataHFinishData(dh, reinterpret_cast<Ptr>(buffer.data()), false));
    const KQIOCounters after = KQGetIOCounters();
    EXPECT_EQ(1u, after.readCalls - before.readCalls);
    EXPECT_EQ(16384u - 12345u, after.bytesRead - before.bytesRead) << "from 12345 to the section's end";
    EXPECT_EQ(1, done.calls);
    EXPECT_EQ(0, std::memcmp(buffer.data(), bytes_.data() + 12345, buffer.size()));
    // The section holds the rest of its range: a read inside it needs no disk.
    const KQIOCounters again = KQGetIOCounters();
    Handle h = NewHandle(1000);
    // 15000 to 16000 lies inside the 12345 to 16384 already held, so the read counter must not
    // move.
    ASSERT_EQ(kErrNone, DataHGetData(dh, h, 0, 15000, 1000));
    EXPECT_EQ(0, std::memcmp(*h, bytes_.data() + 15000, 1000));
    EXPECT_EQ(again.readCalls, KQGetIOCounters().readCalls);
    DisposeHandle(h);
    EXPECT_EQ(kErrNone, CloseComponent(dh));
}

// Reads scheduled back to back are read ahead together: one host read into all
// their buffers.
TEST_F(ScheduledFileDH, AdjoiningReadsAreReadAheadInOneRequest) {
    DataHandler dh = Open();
    ASSERT_NE(nullptr, dh);
    constexpr int kReads = 3;
    // Three reads of 65536 bytes end at 196608, below the file's 200077, so none is cut short and
    // the byte count can be compared exactly.
    constexpr SInt32 kSize = 64 * 1024;
    std::vector<std::vector<uint8_t>> buffers(kReads, std::vector<uint8_t>(kSize + 1, 0xEE));
    std::vector<Completion> done(kReads);
    // Beyond the read-ahead window when scheduled, inside it a little later, so that
    // all three are queued before any read starts.
    const KQIOCounters before = KQGetIOCounters();
    for (int i = 0; i < kReads; ++i) {
        DataHScheduleRecord sched = DeadlineIn(1300);
        const wide offset = Int64ToWide(i * kSize);
        ASSERT_EQ(kErrNone,
                  DataHScheduleData64(dh, reinterpret_cast<Ptr>(buffers[i].data()), &offset, kSize,
                                      reinterpret_cast<RefConType>(&done[i]), &sched, RecordCompletion));
    }
    EXPECT_EQ(before.readCalls, KQGetIOCounters().readCalls) << "too far ahead to read yet";
    // Some 800 ms of the 1300 are left after this pause. The reads are then near enough to be read
    // ahead, but not overdue, which would make each of them due by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < kReads; ++i)
        ASSERT_TRUE(TaskUntil(dh, &done[i].done));
    const KQIOCounters after = KQGetIOCounters();
    // One host call filling three separate buffers. The byte count equals the three sizes with
    // nothing rounded to sections, and the guard byte behind each buffer shows that the split
    // between them was exact.
    EXPECT_EQ(1u, after.readCalls - before.readCalls);
    EXPECT_EQ(static_cast<UInt64>(kReads * kSize), after.bytesRead - before.bytesRead);
    for (int i = 0; i < kReads; ++i) {
        EXPECT_EQ(1, done[i].calls);
        EXPECT_EQ(kErrNone, done[i].err);
        EXPECT_TRUE(pthread_equal(pthread_self(), done[i].thread));
        EXPECT_EQ(0, std::memcmp(buffers[i].data(), bytes_.data() + i * kSize, kSize)) << i;
        EXPECT_EQ(0xEE, buffers[i][kSize]);
    }
    EXPECT_EQ(kErrNone, CloseComponent(dh));
}

// Many reads are in flight at once, with deadlines from 30 to 145 ms. They start 7001 bytes apart
// and are 6000 long, so a gap of 1001 bytes keeps neighbours from adjoining. The last ends at
// 167023, inside the file.
TEST_F(ScheduledFileDH, CompletionsRunOnceOnTheOpeningThread) {
    DataHandler dh = Open();
    ASSERT_NE(nullptr, dh);
    constexpr int kReads = 24;
    std::vector<std::vector<uint8_t>> buffers(kReads, std::vector<uint8_t>(6000));
    std::vector<Completion> done(kReads);
    for (int i = 0; i < kReads; ++i) {
        DataHScheduleRecord sched = DeadlineIn(30 + 5 * i);
        const wide offset = Int64ToWide(i * 7001);
        ASSERT_EQ(kErrNone,
                  DataHScheduleData64(dh, reinterpret_cast<Ptr>(buffers[i].data()), &offset, 6000,
                                      reinterpret_cast<RefConType>(&done[i]), &sched, RecordCompletion));
    }
    bool all = false;
    // The limit ends the loop if a completion is lost, so that the test fails at the check after
    // it and does not hang. The loop needs all the reads and not a particular one, as their order
    // is not fixed here.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!all && std::chrono::steady_clock::now() < end) {
        DataHTask(dh);
        all = true;
        for (const Completion& c : done)
            all = all && c.done;
    }
    ASSERT_TRUE(all);
    for (int i = 0; i < 10; ++i)
        DataHTask(dh);  // no second call comes later
    for (int i = 0; i < kReads; ++i) {
        EXPECT_EQ(1, done[i].calls) << i;
        EXPECT_EQ(kErrNone, done[i].err) << i;
        EXPECT_TRUE(pthread_equal(pthread_self(), done[i].thread)) << i;
        EXPECT_EQ(0, std::memcmp(buffers[i].data(), bytes_.data() + i * 7001, 6000)) << i;
    }
    EXPECT_EQ(kErrNone, CloseComponent(dh));
}

// Separates two steps that are easily confused: the bytes come in through asynchronous reads
// without any call from the client, but the completion has to wait for the opening thread to call
// in.
TEST_F(ScheduledFileDH, ReadAheadReachesTheDiskBeforeTheTaskCall) {
    DataHandler dh = Open();
    ASSERT_NE(nullptr, dh);
    // The file is opened explicitly, before the counters are taken, so that opening it is not part
    // of what is measured.
    ASSERT_EQ(kErrNone, DataHOpenForRead(dh));
    std::vector<uint8_t> buffer(64 * 1024);
    Completion done;
    const KQIOCounters before = KQGetIOCounters();
    DataHScheduleRecord sched = DeadlineIn(400);  // inside the read-ahead window
    // In milliseconds on the clock that VYIdleManagerNow reads, so the start of a task call can be
    // compared with it directly.
    const SInt64 deadline = WideToInt64(sched.timeNeededBy.value);
    const wide offset = Int64ToWide(32768);
    ASSERT_EQ(kErrNone, DataHScheduleData64(dh, reinterpret_cast<Ptr>(buffer.data()), &offset, 64 * 1024,
                                         reinterpret_cast<RefConType>(&done), &sched, RecordCompletion));
    // A read that finished while the schedule call ran may be delivered before it
    // returns (on this thread); one that finishes later waits for the next call.
    const bool doneAtReturn = done.done;
    // No task call: the bytes must arrive through the asynchronous reads alone.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Watches the host layer's byte counter, since it changes without a task call. done could not
    // be used for this: it must not change in this loop.
    while (KQGetIOCounters().bytesRead - before.bytesRead < 64 * 1024 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(KQGetIOCounters().bytesRead - before.bytesRead, 64u * 1024);
    EXPECT_EQ(doneAtReturn, done.done) << "the completion waits for the opening thread";
    // Delivered by the first task call now that the bytes are in, not held to the deadline: if a call
    // brings nothing, the one that brings it began before the deadline. (On a loaded machine the
    // first call may begin after the deadline; it must then bring it at once.)
    int emptyCalls = 0;
    SInt64 deliveringCallBegan = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done.done && std::chrono::steady_clock::now() < giveUp) {
        // Noted before the call, so once the loop ends it holds the start of the call that ran the
        // completion. The time after the call would also count how long the call itself took.
        deliveringCallBegan = VYIdleManagerNow();
        DataHTask(dh);
        if (!done.done) {
            ++emptyCalls;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    ASSERT_TRUE(done.done);
    // A first call that delivers is right however late it ran. If earlier calls came back empty,
    // the delivering one must have begun before the deadline; otherwise the handler was holding
    // finished bytes back until they were due.
    EXPECT_TRUE(emptyCalls == 0 || deliveringCallBegan < deadline)
        << emptyCalls << " task calls brought nothing; the one that did began "
        << deliveringCallBegan - deadline << " ms after the deadline";
    EXPECT_EQ(1, done.calls);
    EXPECT_TRUE(pthread_equal(pthread_self(), done.thread));
    EXPECT_EQ(kErrNone, done.err);
    EXPECT_EQ(0, std::memcmp(buffer.data(), bytes_.data() + 32768, buffer.size()));
    EXPECT_EQ(kErrNone, CloseComponent(dh));
}

// The last argument of DataHFinishData chooses between cancelling (true) and completing now
// (false), and the pointer names one read by its buffer, or all of them when it is null. With no
// file open yet, finishing succeeds; with the file open and nothing queued, it is a parameter
// error.
TEST_F(ScheduledFileDH, CancelAndFinish) {
    DataHandler dh = Open();
    ASSERT_NE(nullptr, dh);
    EXPECT_EQ(kErrNone, DataHFinishData(dh, nullptr, false)) << "nothing open for reading yet";
    std::vector<uint8_t> a(4000, 0xEE), b(4000);
    Completion doneA, doneB;
    DataHScheduleRecord far = DeadlineIn(60000);  // beyond the read-ahead window
    const wide offA = Int64ToWide(1000), offB = Int64ToWide(150000);
    ASSERT_EQ(kErrNone, DataHScheduleData64(dh, reinterpret_cast<Ptr>(a.data()), &offA, 4000,
                                         reinterpret_cast<RefConType>(&doneA), &far, RecordCompletion));
    ASSERT_EQ(kErrNone, DataHScheduleData64(dh, reinterpret_cast<Ptr>(b.data()), &offB, 4000,
                                         reinterpret_cast<RefConType>(&doneB), &far, RecordCompletion));
    // Read a is cancelled while it is still only queued. The task calls that follow must neither
    // fill its buffer nor run its completion, and b must stay queued because it was not named.
    EXPECT_EQ(kErrNone, DataHFinishData(dh, reinterpret_cast<Ptr>(a.data()), true));
    for (int i = 0; i < 5; ++i)
        DataHTask(dh);
    EXPECT_EQ(0, doneA.calls) << "a cancelled read is not completed";
    EXPECT_EQ(0xEE, a[0]);
    EXPECT_FALSE(doneB.done);
    EXPECT_EQ(kErrParam, DataHFinishData(dh, reinterpret_cast<Ptr>(a.data()), true)) << "already gone";
    EXPECT_EQ(kErrNone, DataHFinishData(dh, nullptr, false));
    EXPECT_EQ(1, doneB.calls) << "finishing reads and completes before returning";
    EXPECT_EQ(0, std::memcmp(b.data(), bytes_.data() + 150000, 4000));
    EXPECT_EQ(kErrParam, DataHFinishData(dh, nullptr, false)) << "nothing left to finish";
    EXPECT_EQ(kErrNone, CloseComponent(dh));
}

// Finishing reads without deadline reads them in file order; a finished read
// makes the reads below it due too, while reads without deadline above it stay.
TEST_F(ScheduledFileDH, FinishingReadsGoesInFileOrder) {
    DataHandler dh = Open();
    ASSERT_NE(nullptr, dh);
    TimeBase stopped = NewTimeBase();
    ASSERT_NE(nullptr, stopped);
    // With the rate at 0 the clock never reaches the reads' time, so nothing comes due while the
    // test runs. What completes is decided by the finish calls alone.
    SetTimeBaseRate(stopped, 0);
    // The completion is passed as a plain function pointer, so its lambda may not capture
    // anything. A static pointer can be used inside it without a capture, and it leads to the
    // vector of this run.
    static std::vector<SInt64>* order = nullptr;
    std::vector<SInt64> seen;
    order = &seen;
    struct Read {
        Read(SInt64 at, bool noDeadline) : offset(at), undated(noDeadline) {}
        SInt64 offset;
        bool undated;  // a negative time: no deadline, and it stays so when finished
        std::vector<uint8_t> buffer = std::vector<uint8_t>(2000);
        Completion done;
    };
    auto noteOrder = [](Ptr, RefConType refCon, VYStatus err) {
        auto* r = reinterpret_cast<Read*>(refCon);
        // The offset identifies the read, so the vector records the order in which the completions
        // ran. The refCon is the whole Read here, and the Completion inside it is passed on to
        // RecordCompletion.
        order->push_back(r->offset);
        RecordCompletion(reinterpret_cast<Ptr>(r->buffer.data()), reinterpret_cast<RefConType>(&r->done),
                         err);
    };
    auto schedule = [&](Read& r) {
        // Undated reads carry the value -1 and no clock. The others ask for 600 units at scale
        // 600, which is one second on the stopped time base: a real time, but one that never
        // arrives.
        DataHScheduleRecord sched{};
        sched.timeNeededBy = r.undated ? TimeRecord{Int64ToWide(-1), 600, nullptr}
                                       : TimeRecord{Int64ToWide(600), 600, stopped};
        const wide offset = Int64ToWide(r.offset);
        return DataHScheduleData64(dh, reinterpret_cast<Ptr>(r.buffer.data()), &offset, 2000,
                                   reinterpret_cast<RefConType>(&r), &sched, noteOrder);
    };
    {
        // Scheduled in the order 150000, 10000, 80000, so file order differs from both the order
        // of scheduling and its reverse.
        Read reads[3] = {{150000, false}, {10000, false}, {80000, false}};
        for (Read& r : reads)
            ASSERT_EQ(kErrNone, schedule(r));
        ASSERT_EQ(kErrNone, DataHFinishData(dh, nullptr, false));
        EXPECT_EQ((std::vector<SInt64>{10000, 80000, 150000}), seen);
        for (const Read& r : reads)
            EXPECT_EQ(0, std::memcmp(r.buffer.data(), bytes_.data() + r.offset, 2000));
    }
    seen.clear();
    {
        Read reads[3] = {{190000, true}, {1000, true}, {50000, false}};
        for (Read& r : reads)
            ASSERT_EQ(kErrNone, schedule(r));
        // Finishing the read at 50000 also brings in the undated read at 1000, which the disk
        // would pass on its way. The undated one at 190000 lies above it and stays queued.
        ASSERT_EQ(kErrNone, DataHFinishData(dh, reinterpret_cast<Ptr>(reads[2].buffer.data()), false));
        EXPECT_EQ((std::vector<SInt64>{1000, 50000}), seen) << "the read below came along";
        EXPECT_EQ(0, reads[0].done.calls);
        EXPECT_EQ(0, std::memcmp(reads[1].buffer.data(), bytes_.data() + 1000, 2000));
        // The remaining read is cancelled before the block ends, because its buffer and its refCon
        // live in this array. The success status also shows that it really was still queued.
        EXPECT_EQ(kErrNone, DataHFinishData(dh, reinterpret_cast<Ptr>(reads[0].buffer.data()), true));
    }
    // The pointer is static and would otherwise go on pointing at a vector that ends with this
    // test.
    order = nullptr;
    EXPECT_EQ(kErrNone, CloseComponent(dh));
    DisposeTimeBase(stopped);
}

// At most 100 files are kept open at a time. The test opens 101 and then reads from the ones that
// must have been closed. Each file is filled with a letter of its own, so bytes from a
// neighbouring file would show.
TEST_F(ScheduledFileDH, LeastRecentlyUsedFileClosesPastOneHundred) {
    constexpr int kFiles = 101;
    std::vector<DataHandler> handlers;
    for (int i = 0; i < kFiles; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'f');
        const std::string p = dir_.Join(name);
        ASSERT_TRUE(WriteFileBytes(p, std::string(16, static_cast<char>('a' + i % 26))));
        AliasHandle alias = TestAliasFor(p);
        DataHandler dh = OpenTestDataHandler(FourCC("alis"), alias);
        DisposeHandle(alias);
        ASSERT_NE(nullptr, dh);
        handlers.push_back(dh);
        ASSERT_EQ(kErrNone, DataHOpenForRead(dh));
        // The count rises by one per file up to 100. For i = 100 it stays there, because opening
        // the 101st file closes the least recently used one, which is the first.
        EXPECT_EQ(i < 100 ? i + 1 : 100, ScheduledKFSDataHOpenFileCount());
    }
    // The first one was closed; its next read reopens it, closing the second.
    Handle h = NewHandle(4);
    // The client notices nothing of the closing: the read reopens the file by itself, and the
    // handler needs no new open call.
    EXPECT_EQ(kErrNone, DataHGetData(handlers[0], h, 0, 2, 4));
    EXPECT_EQ("aaaa", std::string(*h, 4));
    EXPECT_EQ(100, ScheduledKFSDataHOpenFileCount());
    // The second reopens too (the third goes), and its bytes are its own file's.
    EXPECT_EQ(kErrNone, DataHGetData(handlers[1], h, 0, 0, 4));
    EXPECT_EQ("bbbb", std::string(*h, 4));
    EXPECT_EQ(100, ScheduledKFSDataHOpenFileCount());
    DisposeHandle(h);
    for (DataHandler dh : handlers)
        EXPECT_EQ(kErrNone, CloseComponent(dh));
    EXPECT_EQ(0, ScheduledKFSDataHOpenFileCount());
}

// Two handlers on the same file share one record and one place in the count of open files. Closing
// one must not take the file away from the other.
TEST_F(ScheduledFileDH, SharedFileRecordSurvivesOneReader) {
    DataHandler one = Open();
    DataHandler two = Open();
    ASSERT_NE(nullptr, one);
    ASSERT_NE(nullptr, two);
    Handle h = NewHandle(100);
    ASSERT_EQ(kErrNone, DataHGetData(one, h, 0, 500, 100));
    ASSERT_EQ(kErrNone, DataHGetData(two, h, 0, 9000, 100));
    EXPECT_EQ(1, ScheduledKFSDataHOpenFileCount()) << "one file, counted once";
    EXPECT_EQ(kErrNone, CloseComponent(one));
    // 190000 is in a section that neither earlier read touched, so the bytes cannot come from the
    // cache and the file itself must still be readable after the first handler has closed.
    ASSERT_EQ(kErrNone, DataHGetData(two, h, 0, 190000, 100));
    EXPECT_EQ(0, std::memcmp(*h, bytes_.data() + 190000, 100));
    DisposeHandle(h);
    EXPECT_EQ(kErrNone, CloseComponent(two));
}

// A handler compares references of its own kind. An alias handler looks for the same file behind
// different alias bytes, but takes URL text as unequal, even for its own file, until that is asked
// for as an alias.
TEST_F(ScheduledFileDH, FileURLAndAliasCompareEqual) {
    const std::string other = dir_.Join("other.bin");
    ASSERT_TRUE(WriteFileBytes(other, "x"));
    Handle url = TestFileURLFor(path_);
    DataHandler byURL = OpenTestDataHandler(FourCC("url "), url);
    DataHandler byAlias = Open();
    ASSERT_NE(nullptr, byURL);
    ASSERT_NE(nullptr, byAlias);

    // An alias made another way, naming the same file: different bytes, same file.
    FSRef ref{};
    ASSERT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(path_.c_str()), &ref, nullptr));
    AliasHandle sameFile = nullptr;
    ASSERT_EQ(kErrNone, FSNewAlias(nullptr, &ref, &sameFile));
    AliasHandle otherAlias = TestAliasFor(other);
    Handle otherURL = TestFileURLFor(other);
    struct Case {
        DataHandler dh;
        Handle ref;
        bool equal;
    } cases[] = {
        {byAlias, sameFile, true}, {byAlias, alias_, true}, {byAlias, otherAlias, false},
        {byAlias, nullptr, false}, {byURL, url, true},      {byURL, otherURL, false},
        {byURL, nullptr, false},
    };
    for (const Case& c : cases) {
        for (int repeat = 0; repeat < 2; ++repeat) {  // the second time through the resolved-reference cache
            // Starts as the opposite of the expected answer, so a call that succeeds without
            // setting the result fails in both kinds of case.
            Boolean equal = !c.equal;
            EXPECT_EQ(kErrNone, DataHCompareDataRef(c.dh, c.ref, &equal));
            EXPECT_EQ(c.equal, static_cast<bool>(equal));
        }
    }
    // Each names its reference in its own form.
    Handle got = nullptr;
    // The handle returned belongs to the caller, which disposes it before the next request. The
    // handle count checked at the end of the test would show one that was left over.
    ASSERT_EQ(kErrNone, DataHGetDataRef(byURL, &got));
    EXPECT_EQ(0u, std::string(*got).rfind("file://", 0));
    Boolean equal = false;
    EXPECT_EQ(kErrNone, DataHCompareDataRef(byAlias, got, &equal));
    EXPECT_FALSE(equal) << "URL text is not an alias";
    DisposeHandle(got);
    ASSERT_EQ(kErrNone, DataHGetDataRefAsType(byURL, FourCC("alis"), &got));
    EXPECT_EQ(kErrNone, DataHCompareDataRef(byAlias, got, &equal));
    EXPECT_TRUE(equal);
    DisposeHandle(got);
    EXPECT_EQ(kErrParam, DataHGetDataRefAsType(byURL, FourCC("hndl"), &got));

    SInt32 flags = -1;
    // flags starts at -1 so that an answer which was never stored cannot match. The reference
    // asked about names a different file from the handler's own, and it is still one the handler
    // can read and write.
    EXPECT_EQ(kErrNone, DataHCanUseDataRef(byURL, otherURL, &flags));
    EXPECT_EQ(kDataHCanRead | kDataHCanWrite, flags);
    DisposeHandle(otherURL);
    DisposeHandle(otherAlias);
    DisposeHandle(sameFile);
    DisposeHandle(url);
    EXPECT_EQ(kErrNone, CloseComponent(byURL));
    EXPECT_EQ(kErrNone, CloseComponent(byAlias));
}

// A file URL's extension atoms are answered as the reference carried them; an alias carries none.
TEST_F(ScheduledFileDH, FileURLExtensionsAfterTheText) {
    Handle url = TestFileURLFor(path_);
    DataHandler byURL = OpenTestDataHandler(FourCC("url "), url);
    // The reference is disposed before the extensions are read, so the answers have to come from
    // what the handler kept.
    DisposeHandle(url);
    ASSERT_NE(nullptr, byURL);
    ExpectURLDataRefExtensions(byURL, "file://" + path_);
    EXPECT_EQ(kErrNone, CloseComponent(byURL));
    DataHandler byAlias = Open();
    ASSERT_NE(nullptr, byAlias);
    Handle got = nullptr;
    EXPECT_EQ(kErrUnsupportedPublicInfo, DataHGetDataRefExtension(byAlias, &got, FourCC("mime")));
    EXPECT_EQ(kErrNone, CloseComponent(byAlias));
}

// Follows one file from before it exists to after it is deleted, with a single handler. The steps
// depend on one another: each status code belongs to the state the previous call left, so calls
// cannot be moved without changing what is expected.
TEST_F(ScheduledFileDH, WritesAppendsAndStatusCodes) {
    const std::string p = dir_.Join("new.mov");
    AliasHandle alias = TestAliasFor(p);
    DataHandler dh = OpenTestDataHandler(FourCC("alis"), nullptr);
    ASSERT_NE(nullptr, dh);
    EXPECT_EQ(kErrDataNoDataRef, DataHOpenForWrite(dh));
    // Setting a reference to a missing file reports an error but still keeps the reference: the
    // create call that follows takes no name and makes the file the alias points to.
    EXPECT_EQ(kErrCouldNotResolveDataRef, DataHSetDataRef(dh, alias)) << "the file does not exist yet";
    EXPECT_EQ(kErrNone, DataHCreateFile(dh, 0, false));
    EXPECT_EQ(kErrDuplicateName, DataHCreateFile(dh, 0, false));
    OSType type = 0;
    EXPECT_EQ(kErrNone, DataHGetOrvaneOSFileType(dh, &type));
    EXPECT_EQ(FourCC("MooV"), type);

    EXPECT_EQ(kErrDataNotOpenForWrite, DataHFlushData(dh)) << "-2043: not open for writing";
    EXPECT_EQ(kErrDataAlreadyClosed, DataHCloseForWrite(dh));
    EXPECT_EQ(kErrFileNotOpen, DataHWrite(dh, nullptr, 0, 0, nullptr, 0));
    ASSERT_EQ(kErrNone, DataHOpenForWrite(dh));
    EXPECT_EQ(kErrDataAlreadyOpenForWrite, DataHOpenForWrite(dh)) << "-2044: already open";

    Handle h = nullptr;
    ASSERT_EQ(kErrNone, PtrToHand("..hello", &h, 7));
    SInt32 at = -1;
    // Writes 5 bytes from offset 2 of the handle, which skips the two dots, and returns in at the
    // file position where they went. That is 0, as the file was empty.
    EXPECT_EQ(kErrNone, DataHPutData(dh, h, 2, &at, 5));
    EXPECT_EQ(0, at);
    // Read it through the cache, then append: the short cached tail must not hide the new bytes.
    Handle back = NewHandle(5);
    EXPECT_EQ(kErrNone, DataHGetData(dh, back, 0, 0, 5));
    EXPECT_EQ("hello", std::string(*back, 5));
    wide where{};
    // An append is given no position and returns the one it used: 5, the length of "hello".
    // Together with the one-byte overwrite at 0, the file becomes the 11 bytes of "Hello world".
    EXPECT_EQ(kErrNone, DataHAppend64(dh, const_cast<char*>(" world"), &where, 6));
    EXPECT_EQ(5, WideToInt64(where));
    const wide w0 = Int64ToWide(0);
    Completion wrote;
    EXPECT_EQ(kErrNone, DataHWrite64(dh, const_cast<char*>("H"), &w0, 1, RecordCompletion,
                                  reinterpret_cast<RefConType>(&wrote)));
    EXPECT_EQ(1, wrote.calls) << "a synchronous write calls its completion at once";
    EXPECT_EQ(kErrNone, DataHFlushData(dh));
    Handle all = NewHandle(11);
    EXPECT_EQ(kErrNone, DataHGetData(dh, all, 0, 0, 11));
    EXPECT_EQ("Hello world", std::string(*all, 11));
    wide size{};
    EXPECT_EQ(kErrNone, DataHGetFileSize64(dh, &size));
    EXPECT_EQ(11, WideToInt64(size));
    // Cutting the file to 4 bytes leaves "Hell". The new size must be seen both through the
    // handler and, after closing, in the file on disk.
    const wide cut = Int64ToWide(4);
    EXPECT_EQ(kErrNone, DataHSetFileSize64(dh, &cut));
    SInt32 size32 = 0;
    EXPECT_EQ(kErrNone, DataHGetFileSize(dh, &size32));
    EXPECT_EQ(4, size32);
    EXPECT_EQ(kErrNone, DataHCloseForWrite(dh));
    EXPECT_EQ(-28, DataHSetFileSize(dh, 1));
    EXPECT_EQ("Hell", ReadFileBytes(p));

    Str255 name;
    EXPECT_EQ(kErrNone, DataHGetFileName(dh, name));
    // The name comes back with its length in the first byte and no terminating zero, so the text
    // starts at name + 1.
    EXPECT_EQ("new.mov", std::string(reinterpret_cast<char*>(name + 1), name[0]));
    AliasHandle renamed = TestAliasFor(dir_.Join("renamed.mov"));
    // The handler follows the file to its new name. The delete after this therefore removes
    // renamed.mov, and a second delete finds nothing.
    EXPECT_EQ(kErrNone, DataHRenameFile(dh, renamed));
    EXPECT_EQ("Hell", ReadFileBytes(dir_.Join("renamed.mov")));
    EXPECT_EQ(kErrNone, DataHDeleteFile(dh));
    EXPECT_EQ(kErrFileNotFound, DataHDeleteFile(dh));
    DisposeHandle(renamed);
    DisposeHandle(all);
    DisposeHandle(back);
    DisposeHandle(h);
    DisposeHandle(alias);
    EXPECT_EQ(kErrNone, CloseComponent(dh));
}

// A movie being written is read back while it grows (an exporter's notifications, a reader of
// the same file): the cached short tail and the cached bytes a write replaces must not outlive
// the write, whether the reader is the writing instance or another one on the same file.
TEST_F(ScheduledFileDH, ReadsBetweenWritesSeeTheWrittenBytes) {
    for (const bool otherReader : {false, true}) {
        SCOPED_TRACE(otherReader ? "another instance reads" : "the writer reads");
        const std::string p = dir_.Join(otherReader ? "grow2.mov" : "grow1.mov");
        AliasHandle alias = TestAliasFor(p);
        DataHandler dh = OpenTestDataHandler(FourCC("alis"), nullptr);
        ASSERT_NE(nullptr, dh);
        EXPECT_EQ(kErrCouldNotResolveDataRef, DataHSetDataRef(dh, alias));
        ASSERT_EQ(kErrNone, DataHCreateFile(dh, 0, false));
        ASSERT_EQ(kErrNone, DataHOpenForWrite(dh));
        // A second reader can be opened only now that the file exists. In the other round rd is
        // the same instance as dh and must not be closed separately.
        DataHandler rd = otherReader ? OpenTestDataHandler(FourCC("alis"), alias) : dh;
        ASSERT_NE(nullptr, rd);
        auto write = [&](SInt64 at, const char* text) {
            const wide w = Int64ToWide(at);
            return DataHWrite64(dh, const_cast<char*>(text), &w, static_cast<SInt32>(std::strlen(text)), nullptr,
                                0);
        };
        auto read = [&](SInt32 offset, SInt32 size, std::string* out) {
            Handle h = NewHandle(size);
            const VYStatus err = DataHGetData(rd, h, 0, offset, size);
            *out = std::string(*h, static_cast<size_t>(size));
            DisposeHandle(h);
            return err;
        };
        std::string got;
        // Five bytes fill only the start of the first section, so the read that follows caches a
        // tail shorter than a section. That is the state the next writes have to invalidate.
        ASSERT_EQ(kErrNone, write(0, "hello"));
        // A read inside the file (not at a section's start) keeps the short section cached.
        ASSERT_EQ(kErrNone, read(1, 4, &got));
        EXPECT_EQ("ello", got);
        // Grown past the cached tail, and a byte the cache holds replaced.
        ASSERT_EQ(kErrNone, write(5, " world"));
        ASSERT_EQ(kErrNone, write(0, "H"));
        // This range starts exactly at the old end of 5 bytes. If the short tail still counted as
        // the end of the file, the read would give an end-of-file status and not the six new
        // bytes.
        EXPECT_EQ(kErrNone, read(5, 6, &got)) << "the new bytes past the old end";
        EXPECT_EQ(" world", got);
        // Spans bytes from all three writes: the replaced first letter, the old middle and the
        // appended end. A section refreshed only in part would give "hello world".
        EXPECT_EQ(kErrNone, read(0, 11, &got));
        EXPECT_EQ("Hello world", got);
        wide size{};
        EXPECT_EQ(kErrNone, DataHGetFileSize64(rd, &size));
        EXPECT_EQ(11, WideToInt64(size));
        if (otherReader) { EXPECT_EQ(kErrNone, CloseComponent(rd)); }
        EXPECT_EQ(kErrNone, DataHCloseForWrite(dh));
        EXPECT_EQ("Hello world", ReadFileBytes(p));
        DisposeHandle(alias);
        EXPECT_EQ(kErrNone, CloseComponent(dh));
    }
}

TEST_F(ScheduledFileDH, TemporaryReferencesAreNewFiles) {
    DataHandler a = Open();
    DataHandler b = Open();
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    SInt32 caps = 0;
    EXPECT_EQ(kErrNone, DataHGetTemporaryDataRefCapabilities(a, &caps));
    EXPECT_EQ(15, caps);
    // The two handlers ask for different things: a has the file created, b also has it opened for
    // writing. That is why b can append below without an open call of its own.
    ASSERT_EQ(kErrNone, DataHUseTemporaryDataRef(a, kDataRefIsTemporary | kDataRefCreateFile));
    ASSERT_EQ(kErrNone, DataHUseTemporaryDataRef(b, kDataRefIsTemporary | kDataRefOpenForWrite));
    Str255 na, nb;
    ASSERT_EQ(kErrNone, DataHGetFileName(a, na));
    ASSERT_EQ(kErrNone, DataHGetFileName(b, nb));
    const std::string nameA(reinterpret_cast<char*>(na + 1), na[0]),
        nameB(reinterpret_cast<char*>(nb + 1), nb[0]);
    // Both start from the same reference and so in the same folder, where equal names would make
    // the two handlers share one temporary file.
    EXPECT_NE(nameA, nameB);
    EXPECT_EQ(0u, nameA.rfind(".VY-", 0)) << nameA;
    EXPECT_EQ(std::string(), ReadFileBytes(dir_.Join(nameA))) << "made in the folder of the old reference";
    wide at{};
    EXPECT_EQ(kErrNone, DataHAppend64(b, const_cast<char*>("tmp"), &at, 3)) << "opened for writing";
    EXPECT_EQ("tmp", ReadFileBytes(dir_.Join(nameB)));
    EXPECT_EQ(kErrNone, DataHDeleteFile(a));
    EXPECT_EQ(kErrNone, DataHCloseForWrite(b));
    EXPECT_EQ(kErrNone, DataHDeleteFile(b));
    EXPECT_EQ(kErrNone, CloseComponent(a));
    EXPECT_EQ(kErrNone, CloseComponent(b));
}

TEST_F(ScheduledFileDH, InformationKeysPropertiesAndSelectors) {
    DataHandler dh = Open();
    ASSERT_NE(nullptr, dh);
    UInt32 io[2] = {3, 3};
    EXPECT_EQ(kErrNone, DataHSetInfo(dh, kDataHInfoIOFlags, io));
    UInt32 got[2] = {0, 0};
    EXPECT_EQ(kErrNone, DataHGetInfo(dh, kDataHInfoIOFlags, got));
    EXPECT_EQ(3u, got[0]);
    EXPECT_EQ(3u, got[1]);
    // The first word holds the values and the second says which bits to take from it. With flags
    // 3, values 0 and mask 2, bit 2 is cleared and bit 1 is kept, leaving 1.
    io[0] = 0;
    io[1] = 2;  // only the sharing bit changes
    EXPECT_EQ(kErrNone, DataHSetInfo(dh, kDataHInfoIOFlags, io));
    EXPECT_EQ(kErrNone, DataHGetInfo(dh, kDataHInfoIOFlags, got));
    EXPECT_EQ(1u, got[0]);
    // Here the flag itself travels in the pointer argument on setting, while getting writes it
    // through a pointer to a UInt32. The two calls are not mirror images.
    EXPECT_EQ(kErrNone, DataHSetInfo(dh, kDataHInfoAsyncWriteFlags, reinterpret_cast<void*>(1)));
    UInt32 awio = 0;
    EXPECT_EQ(kErrNone, DataHGetInfo(dh, kDataHInfoAsyncWriteFlags, &awio));
    EXPECT_EQ(1u, awio);
    EXPECT_EQ(kErrParam, DataHSetInfo(dh, FourCC("what"), io));
    EXPECT_EQ(kErrParam, DataHGetInfo(dh, kDataHInfoIOFlags, nullptr));

    // The limit is 5 MB at the start and 1 MB after the set call, and it reads back exactly, with
    // no rounding.
    Size limit = 0;
    EXPECT_EQ(kErrNone, DataHGetCacheSizeLimit(dh, &limit));
    EXPECT_EQ(0x500000, limit);
    EXPECT_EQ(kErrNone, DataHSetCacheSizeLimit(dh, 0x100000));
    EXPECT_EQ(kErrNone, DataHGetCacheSizeLimit(dh, &limit));
    EXPECT_EQ(0x100000, limit);

    SInt32 volf = 0;
    ByteCount used = 0;
    EXPECT_EQ(kErrNone, VYGetComponentProperty(dh, FourCC("dhlr"), FourCC("volf"), 4, &volf, &used));
    EXPECT_TRUE(volf == 0x33 || volf == 0x13 || volf == 3) << volf;
    EXPECT_EQ(kErrPropertyReadOnly, VYSetComponentProperty(dh, FourCC("dhlr"), FourCC("volf"), 4, &volf));
    EXPECT_EQ(kErrPropertyNotSupported,
              VYGetComponentProperty(dh, FourCC("dhlr"), FourCC("nope"), 4, &volf, &used));

    EXPECT_EQ(static_cast<long>(kScheduledKFSDataHVersion), GetComponentVersion(dh));
    struct Case {
        SInt16 selector;
        VYStatus canDo;
    } cases[] = {{kDataHScheduleData64Select, 1},
                 {kDataHMoveFileSelect, 0},
                 {kDataHSetMovieUsageFlagsSelect, 0},
                 {kDataHPlaybackHintsSelect, 1},
                 {0x0112, 0},
                 {kComponentRegisterSelect, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(c.canDo, CallComponentCanDo(dh, c.selector)) << c.selector;
    // Asking whether a selector can be done and calling it must agree: a selector answered with 0
    // above also fails as a bad selector when it is called.
    EXPECT_EQ(kErrBadComponentSelector,
              CallComponent(dh, kDataHMoveFileSelect, static_cast<Handle>(nullptr)));
    EXPECT_EQ(kErrNone, CloseComponent(dh));
}

TEST_F(ScheduledFileDH, AsyncReadsAndPolling) {
    DataHandler dh = Open();
    ASSERT_NE(nullptr, dh);
    std::vector<uint8_t> buffer(30000);
    Completion done;
    const wide offset = Int64ToWide(77);
    // An asynchronous read has no deadline record and returns without waiting for its completion,
    // so the buffer, the Completion and the handler must all stay alive until the task loop has
    // delivered it.
    ASSERT_EQ(kErrNone, DataHReadAsync(dh, buffer.data(), 30000, &offset, RecordCompletion,
                                    reinterpret_cast<RefConType>(&done)));
    ASSERT_TRUE(TaskUntil(dh, &done.done));
    EXPECT_EQ(1, done.calls);
    EXPECT_EQ(kErrNone, done.err);
    EXPECT_TRUE(pthread_equal(pthread_self(), done.thread));
    EXPECT_EQ(0, std::memcmp(buffer.data(), bytes_.data() + 77, buffer.size()));
    UInt32 soFar = 0;
    // Polling finds a read by its buffer. Once the completion has run the read is no longer known,
    // so this is a parameter error and not a report of 30000 bytes read.
    EXPECT_EQ(kErrParam, DataHPollRead(dh, buffer.data(), &soFar)) << "delivered and gone";
    EXPECT_EQ(kErrNone, CloseComponent(dh));
}

// A deadline given on a client's time base has to be turned into real time, and turned anew when
// the rate changes. The idle manager shows the result: it holds the next time at which the handler
// wants to be called.
TEST_F(ScheduledFileDH, ClientClockRateAndIdleManager) {
    DataHandler dh = Open();
    ASSERT_NE(nullptr, dh);
    IdleManager im = nullptr;
    ASSERT_EQ(kErrNone, VYIdleManagerOpen(nullptr, &im));
    EXPECT_EQ(kErrParam, DataHSetIdleManager(dh, im)) << "needs the file open for reading";
    ASSERT_EQ(kErrNone, DataHOpenForRead(dh));
    ASSERT_EQ(kErrNone, DataHSetIdleManager(dh, im));
    EXPECT_EQ(kErrParam, DataHSetIdleManager(dh, im)) << "one manager per instance";

    TimeBase tb = NewTimeBase();
    ASSERT_NE(nullptr, tb);
    SetTimeBaseValue(tb, 0, 600);
    SetTimeBaseRate(tb, 0);
    std::vector<uint8_t> buffer(5000);
    Completion done;
    DataHScheduleRecord sched{};
    // 5 x 600 units at scale 600 are five seconds of clock time. While the rate is 0 no real time
    // corresponds to that, so the handler must ask for no call at all.
    sched.timeNeededBy = {Int64ToWide(5 * 600), 600, tb};  // 5 s on a stopped clock
    const wide offset = Int64ToWide(4321);
    ASSERT_EQ(kErrNone, DataHScheduleData64(dh, reinterpret_cast<Ptr>(buffer.data()), &offset, 5000,
                                         reinterpret_cast<RefConType>(&done), &sched, RecordCompletion));
    for (int i = 0; i < 5; ++i)
        DataHTask(dh);
    EXPECT_FALSE(done.done) << "a stopped clock sets no deadline";
    TimeRecord next{};
    ASSERT_EQ(kErrNone, VYIdleManagerGetNextIdleTime(im, &next));
    EXPECT_EQ(kIdleManagerNever, WideToInt64(next.value));

    // Starting the clock re-times the read: due 5 s from now, so the handler asks
    // for time a little before that, and not at once.
    const SInt64 started = VYIdleManagerNow();
    SetTimeBaseRate(tb, 0x10000);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The new time may arrive a little after the rate change, so the test polls until it replaces
    // "never", for at most two seconds. No task call is made: the handler must pick up the change
    // by itself.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(kErrNone, VYIdleManagerGetNextIdleTime(im, &next));
    } while (WideToInt64(next.value) == kIdleManagerNever && std::chrono::steady_clock::now() < end);
    // The read is due 5000 ms after the start. The lower bound allows the handler to ask up to
    // 1500 ms early, and the upper one refuses a time later than the deadline. started was taken
    // before the rate was set, so it cannot lie too late.
    EXPECT_GE(WideToInt64(next.value), started + 3500);
    EXPECT_LE(WideToInt64(next.value), VYIdleManagerNow() + 5000);
    EXPECT_FALSE(done.done);

    // Completes the read now and not in five seconds, and leaves nothing queued for the checks
    // that follow.
    EXPECT_EQ(kErrNone, DataHFinishData(dh, nullptr, false));
    EXPECT_EQ(1, done.calls);
    EXPECT_EQ(0, std::memcmp(buffer.data(), bytes_.data() + 4321, buffer.size()));

    // Reads made at once leave the manager as it was: at "never" with nothing queued, at the
    // queued read's time while one waits, and at "never" again once that one is done.
    auto idleTime = [&] {
        TimeRecord t{};
        EXPECT_EQ(kErrNone, VYIdleManagerGetNextIdleTime(im, &t));
        return WideToInt64(t.value);
    };
    char small[16];
    const wide at = Int64ToWide(100);
    ASSERT_EQ(kErrNone, DataHScheduleData64(dh, small, &at, sizeof small, 0, nullptr, nullptr));
    EXPECT_EQ(kIdleManagerNever, idleTime());
    Completion later;
    // The clock is running by now, so the deadline is its present time plus 3 x 600 units. The
    // read lies three seconds ahead and stays queued while the immediate read next to it is made.
    sched.timeNeededBy = {Int64ToWide(GetTimeBaseTime(tb, 600, nullptr) + 3 * 600), 600, tb};
    ASSERT_EQ(kErrNone, DataHScheduleData64(dh, reinterpret_cast<Ptr>(buffer.data()), &offset, 5000,
                                         reinterpret_cast<RefConType>(&later), &sched, RecordCompletion));
    const SInt64 queuedIdle = idleTime();
    EXPECT_NE(kIdleManagerNever, queuedIdle);
    ASSERT_EQ(kErrNone, DataHScheduleData64(dh, small, &at, sizeof small, 0, nullptr, nullptr));
    EXPECT_NE(kIdleManagerNever, idleTime()) << "the queued read still wants its time";
    EXPECT_EQ(kErrNone, DataHFinishData(dh, nullptr, false));
    EXPECT_EQ(1, later.calls);
    ASSERT_EQ(kErrNone, DataHScheduleData64(dh, small, &at, sizeof small, 0, nullptr, nullptr));
    EXPECT_EQ(kIdleManagerNever, idleTime());
    EXPECT_EQ(0, std::memcmp(small, bytes_.data() + 100, sizeof small));
    // The manager is taken off the handler first, and the handler closed, before the time base and
    // the manager themselves are disposed.
    EXPECT_EQ(kErrNone, DataHSetIdleManager(dh, nullptr));
    EXPECT_EQ(kErrNone, CloseComponent(dh));
    DisposeTimeBase(tb);
    VYIdleManagerDispose(im);
}

}  // namespace

// Playback hints size a file's cache anew. A block of the size wanted, or of 512 bytes for each of
// the new sections, stays; another is handed to a file that has none before a new one is made.
TEST_F(ScheduledFileDH, CacheSizingKeepsOrHandsOnTheOldBlock) {
    const std::string otherPath = dir_.Join("other.bin");
    ASSERT_TRUE(WriteByteFile(otherPath, RandomBytes(5000, 3)));
    AliasHandle otherAlias = TestAliasFor(otherPath);
    DataHandler a = Open();
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(kErrNone, DataHOpenForRead(a));
    // The cache has no public interface for this, so the test reads the instance's storage and the
    // shared state directly. Both pointers hold only while an instance is open and must be fetched
    // again after the last one has closed.
    auto* ga = static_cast<ScheduledKFSDataHGlobals*>(GetComponentInstanceStorage(a));
    SDHSharedState* st = gSDHState.shared;
    ASSERT_NE(nullptr, st);
    SDHFileCache* x = ga->fileCache;
    ASSERT_NE(nullptr, x->cacheBlock);
    // 0x8000 is 32 KB, four sections of 8 KB: the shape a cache gets before any hints.
    EXPECT_EQ(0x8000, x->cacheBytes);

    // A second file opened while no budget is left has no block.
    const SInt32 budget = st->cacheBudget;
    // With no budget the second file opens but gets no block, which makes it the one to receive a
    // block given up later. The budget is put back right after the open, or the resizing below
    // could not pay for its new block.
    st->cacheBudget = 0;
    DataHandler b = OpenTestDataHandler(FourCC("alis"), otherAlias);
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(kErrNone, DataHOpenForRead(b));
    st->cacheBudget = budget;
    SDHFileCache* y = static_cast<ScheduledKFSDataHGlobals*>(GetComponentInstanceStorage(b))->fileCache;
    ASSERT_NE(x, y);
    EXPECT_EQ(nullptr, y->cacheBlock);

    // 128 KB a second wants 8 sections of 16 KB: the old block goes to the second file.
    const Ptr old = x->cacheBlock;
    ASSERT_EQ(kErrNone, DataHPlaybackHints(a, 0, 0, kFileSize, 0x20000));
    EXPECT_EQ(old, y->cacheBlock);
    EXPECT_EQ(0x8000, y->cacheBytes);
    // The block handed over keeps its size, so the second file gets four sections of 8 KB from
    // 0x8000 bytes.
    EXPECT_EQ(4, y->sectionCount);
    ASSERT_NE(nullptr, x->cacheBlock);
    EXPECT_NE(old, x->cacheBlock);
    EXPECT_EQ(0x20000, x->cacheBytes);
    EXPECT_EQ(8, x->sectionCount);
    // The budget falls by the whole 0x20000 of the new block. The old 32 KB are not credited,
    // because that block is still in use, now by the second file.
    EXPECT_EQ(budget - 0x20000, st->cacheBudget);
    // The same size asked again keeps the block.
    const Ptr kept = x->cacheBlock;
    // One byte a second more still works out to the same cache size, so the block and the bytes in
    // it are kept.
    ASSERT_EQ(kErrNone, DataHPlaybackHints(a, 0, 0, kFileSize, 0x20001));
    EXPECT_EQ(kept, x->cacheBlock);
    EXPECT_EQ(kErrNone, CloseComponent(b));
    EXPECT_EQ(kErrNone, CloseComponent(a));

    // A block of 16 KB (the 32 KB one did not fit the budget) is 512 bytes for each of the 32 sections
    // that 8 MB a second wants: it stays.
    a = Open();
    ga = static_cast<ScheduledKFSDataHGlobals*>(GetComponentInstanceStorage(a));
    // Closing both handlers ended the old shared state, so it is reached afresh here, after the
    // open that made the new one and before the file is opened, when the block is allotted. 0x6000
    // is 24 KB: 32 KB do not fit and 16 KB do.
    gSDHState.shared->cacheBudget = 0x6000;
    ASSERT_EQ(kErrNone, DataHOpenForRead(a));
    x = ga->fileCache;
    ASSERT_NE(nullptr, x->cacheBlock);
    EXPECT_EQ(0x4000, x->cacheBytes);
    const Ptr small = x->cacheBlock;
    // 32 sections of 512 bytes are 16384, exactly the 0x4000 the block has. Without that second
    // rule, a block of a size other than the one wanted would be replaced.
    ASSERT_EQ(kErrNone, DataHPlaybackHints(a, 0, 0, kFileSize, 0x900000));
    EXPECT_EQ(small, x->cacheBlock);
    EXPECT_EQ(0x4000, x->cacheBytes);
    EXPECT_EQ(kErrNone, CloseComponent(a));
    DisposeHandle(otherAlias);
}

// Linux names are up to 255 bytes, counted in UTF-8: a data handler creates every name the
// file system takes, and a longer one is refused as a bad name with nothing left behind.
TEST(FileDataRefCreate, NamesUpToTheLongestTheFileSystemTakes) {
    const auto repeat = [](const std::string& unit, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += unit;
        return s;
    };
    // Lists what really is in a folder, without the two entries that each folder has. It shows
    // both that a refused name left nothing behind and that an accepted one was not stored in a
    // changed form.
    const auto entries = [](const std::string& folder) {
        std::vector<std::string> names;
        if (DIR* d = opendir(folder.c_str())) {
            while (const dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    };
    struct Case {
        const char* what;
        std::string name;
        VYStatus expected;
    };
    // The cases lie on both sides of 255 bytes with characters of one to four bytes, so that
    // counting characters or UTF-16 units gives a different verdict. 64 four-byte characters are
    // just 128 units but 256 bytes, and must be refused.
    const Case cases[] = {
        {"64 bytes", std::string(64, 'a'), kErrNone},
        {"254 bytes", std::string(254, 'a'), kErrNone},
        {"255 bytes", std::string(255, 'a'), kErrNone},
        {"256 bytes in 255 characters", repeat("a", 254) + repeat("\xC3\xA9", 1), kErrBadName},
        {"254 bytes of two-byte characters", repeat("\xC3\xA9", 127), kErrNone},
        {"255 bytes: 85 three-byte characters", repeat("\xE2\x82\xAC", 85), kErrNone},
        {"255 bytes: 63 four-byte characters and 'abc'", repeat("\xF0\x9F\x8E\xAC", 63) + "abc", kErrNone},
        {"256 bytes of two-byte characters", repeat("\xC3\xA9", 128), kErrBadName},
        {"256 bytes: 64 four-byte characters", repeat("\xF0\x9F\x8E\xAC", 64), kErrBadName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir dir;
        FSRef folder{};
        ASSERT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(dir.path().c_str()), &folder, nullptr));
        KFSUniStr255 name{};
        // The file calls take UTF-16 units, so the name is converted here. The conversion itself
        // must accept the too-long names as well, since refusing them is the job of the calls
        // after it.
        ASSERT_EQ(kErrNone, VYUTF8NameToUnicode(c.name, &name));
        AliasHandle alias = nullptr;
        const VYStatus made = FSNewAliasMinimalUnicode(&folder, name.length, name.unicode, &alias, nullptr);
        if (c.expected != kErrNone) {
            // Such a name cannot even be referred to, so no handler is ever asked to create it.
            EXPECT_EQ(c.expected, made);
            EXPECT_EQ(nullptr, alias);
            EXPECT_EQ(kErrBadName, FSCreateFileUnicode(&folder, name.length, name.unicode, 0, nullptr, nullptr,
                                                     nullptr));
            EXPECT_EQ(std::vector<std::string>{}, entries(dir.path()));
            DisposeHandle(alias);
            continue;
        }
        // For a usable name this status is the expected one, as no such file exists yet. The alias
        // is made all the same, and it is what carries the name to the handler.
        ASSERT_EQ(kErrFileNotFound, made);
        ASSERT_NE(nullptr, alias);
        DataHandler dh = OpenTestDataHandler(FourCC("alis"), nullptr);
        ASSERT_NE(nullptr, dh);
        EXPECT_EQ(kErrCouldNotResolveDataRef, DataHSetDataRef(dh, alias)) << "the file does not exist yet";
        EXPECT_EQ(kErrNone, DataHCreateFile(dh, 0, false));
        OSType type = 0;
        EXPECT_EQ(kErrNone, DataHGetOrvaneOSFileType(dh, &type));
        EXPECT_EQ(FourCC("MooV"), type);
        ASSERT_EQ(kErrNone, DataHOpenForWrite(dh));
        const wide w0 = Int64ToWide(0);
        EXPECT_EQ(kErrNone, DataHWrite64(dh, const_cast<char*>("abc"), &w0, 3, nullptr, 0));
        EXPECT_EQ(kErrNone, DataHCloseForWrite(dh));
        EXPECT_EQ("abc", ReadFileBytes(dir.Join(c.name)));
        // Exactly one entry, with the very bytes of the name: neither a shortened name nor a
        // second helper file may be left in the folder.
        EXPECT_EQ(std::vector<std::string>{c.name}, entries(dir.path()));
        DisposeHandle(alias);
        EXPECT_EQ(kErrNone, CloseComponent(dh));
    }
}
