// The read scheduler against real files: bytes compared with pread, the host reads
// it issues (seen through a gate on them) compared with what its aligning pieces,
// companions, deadlines and limits call for, and the registry of open files seen
// through the file layer.
#include "tests/datahandlers/readscheduler/read_scheduler_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace rstest;
using namespace std::chrono_literals;

constexpr SInt64 kPiece = 32768;

class ReadSchedulerTest : public ::testing::Test {
  protected:
    void SetUp() override { ReadGate::Get().Install(false); }
    void TearDown() override { ReadGate::Get().Remove(); }

    std::string MakeFile(const std::string& name, size_t size, uint32_t seed = 1) {
        const std::string path = dir_.Join(name);
        EXPECT_TRUE(WriteByteFile(path, RandomBytes(size, seed)));
        return path;
    }
    std::string MakeFile(const char* stem, int number, size_t size, uint32_t seed) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%d", stem, number);
        return MakeFile(name, size, seed);
    }
    static ReadGate& Gate() { return ReadGate::Get(); }

    // The bytes a finished read must hold: the file's, then zeros past its end.
    static void ExpectFileBytes(const std::string& path, const Read& r) {
        std::vector<uint8_t> want = PreadBytes(path, r.offset, r.size);
        want.resize(r.size, 0);
        EXPECT_TRUE(want == r.buffer) << "read of " << r.size << " at " << r.offset;
    }
    // True when someone besides the caller has the file open for reading: the file
    // layer shares read-only opens of one file and counts them.
    static bool OpenElsewhere(const std::string& path) {
        SInt16 ref = 0;
        if (KQOpenPath(path.c_str(), kKQPermRead, &ref) != kErrNone) return false;
        KQFileInfo info;
        const bool shared = KQGetFileInfo(ref, &info) == kErrNone && info.openCount > 1;
        KQClose(ref);
        return shared;
    }

    ScopedTempDir dir_;
};

TEST(ReadSchedulerAlignment, BufferSpecsCoverWholePieces) {
    struct Case {
        SInt64 offset;
        UInt32 size;
        SInt64 bufferSize;
        SInt64 dataOffset;
    };
    const Case cases[] = {
        {32700, 100, 65536, 32700},         // two pieces, no middle
        {65536, 32768, 32768, 0},           // exactly one aligned piece
        {0, 10, 32768, 0},                  // inside the first piece
        {100, 32768, 65536, 100},           // one piece's worth across two
        {3 * kPiece - 1, 2, 65536, 32767},  // two bytes across a boundary
        {40000, 65536, 98304, 7232},        // head, whole middle piece, tail
        {0, 0, 0, 0},
    };
    EXPECT_EQ(32768u, AligningPieceSize());
    for (const Case& c : cases) {
        SInt64 bufferSize = -1;
        SInt64 dataOffset = -1;
        RSComputeBufferSpecs(c.offset, c.size, &bufferSize, &dataOffset);
        EXPECT_EQ(c.bufferSize, bufferSize) << c.offset << "+" << c.size;
        EXPECT_EQ(c.dataOffset, dataOffset) << c.offset << "+" << c.size;
        EXPECT_EQ(0, bufferSize % kPiece);
        EXPECT_LE(c.dataOffset + c.size, bufferSize);
    }
}

TEST_F(ReadSchedulerTest, ReadsAsHeadMiddleAndTailPieces) {
    struct Case {
        size_t fileSize;
        SInt64 offset;
        UInt32 size;
        std::vector<std::pair<SInt64, UInt32>> hostReads;  // in issue order
    };
    const Case cases[] = {
        // Two pieces give 68 and 32 bytes; nothing is read in between.
        {200000, 32700, 100, {{0, 32768}, {32768, 32768}}},
        // Aligned and one piece long: read directly, no piece.
        {200000, 65536, 32768, {{65536, 32768}}},
        // A head piece clipped to the end of file.
        {1000, 0, 10, {{0, 1000}}},
        // Aligned start: the middle, then the tail piece.
        {200000, 0, 40000, {{0, 32768}, {32768, 32768}}},
        // Head piece, middle, tail piece.
        {200000, 100, 70000, {{0, 32768}, {32768, 32768}, {65536, 32768}}},
        // Head piece and a tail piece that stops at the end of file.
        {100000, 98000, 1500, {{65536, 32768}, {98304, 1696}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A file of its own, so that no piece of an earlier case is found again.
        ++n;
        const std::string path = MakeFile("pieces", n, c.fileSize, n);
        ClientOf client(path);
        ASSERT_EQ(kErrNone, client.status());
        Gate().Install(false);
        Read r(c.offset, c.size);
        ASSERT_EQ(kErrNone, r.Post(client.get()));
        ASSERT_TRUE(r.done.Wait());
        EXPECT_EQ(kErrNone, r.done.Status());
        ExpectFileBytes(path, r);
        EXPECT_EQ(c.hostReads, Gate().Issued()) << c.size << " at " << c.offset;
    }
}

TEST_F(ReadSchedulerTest, ReadsInsideAReadInFlightCompleteWithIt) {
    const std::string path = MakeFile("companions", 300000);
    ClientOf client(path);
    Gate().Install(true);
    Read big(0, 200000);
    ASSERT_EQ(kErrNone, big.Post(client.get()));
    ASSERT_TRUE(Gate().WaitHeld(2));  // its middle and its tail piece
    const RSStatistics before = Stats();

    Read inside(50000, 100);        // in the middle
    Read inTail(199000, 1000);      // in the tail piece
    Read acrossEnd(190000, 10000);  // crosses the middle's end into the tail
    for (Read* r : {&inside, &inTail, &acrossEnd})
        ASSERT_EQ(kErrNone, r->Post(client.get()));
    ASSERT_TRUE(Eventually([] { return Stats().incoming == 0; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(2u, Gate().HeldCount()) << "a covered read issued a read of its own";
    for (Read* r : {&inside, &inTail, &acrossEnd})
        EXPECT_EQ(0, r->done.Calls());

    Gate().Open();
    for (Read* r : {&big, &inside, &inTail, &acrossEnd}) {
        ASSERT_TRUE(r->done.Wait());
        EXPECT_EQ(kErrNone, r->done.Status());
        ExpectFileBytes(path, *r);
    }
    EXPECT_EQ(2u, Gate().Issued().size());
    EXPECT_EQ(before.companionsServed + 3, Stats().companionsServed);
}

TEST_F(ReadSchedulerTest, NeighbouringSmallReadsShareOnePiece) {
    const std::string path = MakeFile("neighbours", 100000);
    ClientOf client(path);
    Gate().Install(true);
    std::vector<std::unique_ptr<Read>> reads;
    for (SInt64 at : {0, 100, 5000, 30000, 32760})
        reads.push_back(std::make_unique<Read>(at, 8));
    for (auto& r : reads)
        ASSERT_EQ(kErrNone, r->Post(client.get()));
    ASSERT_TRUE(Gate().WaitHeld(1));
    ASSERT_TRUE(Eventually([] { return Stats().incoming == 0; }));
    Gate().Open();
    for (auto& r : reads) {
        ASSERT_TRUE(r->done.Wait());
        EXPECT_EQ(kErrNone, r->done.Status());
        ExpectFileBytes(path, *r);
    }
    const std::vector<std::pair<SInt64, UInt32>> one = {{0, 32768}};
    EXPECT_EQ(one, Gate().Issued());

    // The piece is kept: a later read inside it reads nothing more.
    Read later(20000, 50);
    ASSERT_EQ(kErrNone, later.Post(client.get()));
    ASSERT_TRUE(later.done.Wait());
    ExpectFileBytes(path, later);
    EXPECT_EQ(one, Gate().Issued());
}

TEST_F(ReadSchedulerTest, AtMostFourReadsAreIssued) {
    const std::string path = MakeFile("four", 1 << 20);
    ClientOf client(path);
    Gate().Install(true);
    RSResetPeakOutstanding();
    std::vector<std::unique_ptr<Read>> reads;
    for (int i = 0; i < 6; ++i)
        reads.push_back(std::make_unique<Read>(i * 2 * kPiece, kPiece));
    // Overdue deadlines: they would all be due now.
    for (auto& r : reads)
        ASSERT_EQ(kErrNone, r->Post(client.get(), Microseconds() - 1));
    ASSERT_TRUE(Gate().WaitHeld(4));
    ASSERT_TRUE(Eventually([] { return Stats().pending == 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(4u, Gate().HeldCount());
    EXPECT_EQ(4u, Stats().outstanding);

    // Each completed read lets exactly one more go.
    ASSERT_TRUE(Gate().Release());
    ASSERT_TRUE(reads[0]->done.Wait());
    ASSERT_TRUE(Gate().WaitHeld(4));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(4u, Gate().HeldCount());
    EXPECT_EQ(5u, Gate().Issued().size());

    Gate().Open();
    for (auto& r : reads) {
        ASSERT_TRUE(r->done.Wait());
        ExpectFileBytes(path, *r);
    }
    EXPECT_EQ(4u, Stats().peakOutstanding);
}

TEST_F(ReadSchedulerTest, EarliestDeadlineIsIssuedFirst) {
    const std::string path = MakeFile("deadlines", 1 << 20);
    ClientOf client(path);
    Gate().Install(true);
    std::vector<std::unique_ptr<Read>> blockers;
    for (int i = 0; i < 4; ++i)
        blockers.push_back(std::make_unique<Read>(i * kPiece, kPiece));
    for (auto& b : blockers)
        ASSERT_EQ(kErrNone, b->Post(client.get()));
    ASSERT_TRUE(Gate().WaitHeld(4));

    // Deadlines within the early-issue window, posted out of order; 0 is no deadline.
    const UInt64 now = Microseconds();
    struct Posted {
        UInt64 deadline;
        SInt64 offset;
    };
    const Posted posted[] = {{now + 300000, 10 * kPiece}, {now + 100000, 11 * kPiece},
                             {now + 500000, 12 * kPiece}, {0, 13 * kPiece},
                             {now + 200000, 14 * kPiece}, {now + 400000, 15 * kPiece}};
    std::vector<std::unique_ptr<Read>> reads;
    for (const Posted& p : posted) {
        reads.push_back(std::make_unique<Read>(p.offset, kPiece));
        ASSERT_EQ(kErrNone, reads.back()->Post(client.get(), p.deadline));
    }
    ASSERT_TRUE(Eventually([] { return Stats().pending == 6; }));
    Gate().Open();
    for (auto& r : reads)
        ASSERT_TRUE(r->done.Wait());
    // The blockers' completions too: their records go with the test.
    for (auto& b : blockers)
        ASSERT_TRUE(b->done.Wait());
    const auto issued = Gate().Issued();
    ASSERT_EQ(10u, issued.size());
    const SInt64 order[] = {13 * kPiece, 11 * kPiece, 14 * kPiece, 10 * kPiece, 15 * kPiece, 12 * kPiece};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(order[i], issued[4 + i].first) << "position " << i;
    for (auto& r : reads)
        ExpectFileBytes(path, *r);
}

TEST_F(ReadSchedulerTest, TiedIssueTimesStayOnTheFileReadLast) {
    const std::string pathA = MakeFile("a", 1 << 20, 1);
    const std::string pathB = MakeFile("b", 1 << 20, 2);
    ClientOf a(pathA);
    ClientOf b(pathB);
    Gate().Install(true);
    std::vector<std::unique_ptr<Read>> blockers;
    for (int i = 0; i < 4; ++i)
        blockers.push_back(std::make_unique<Read>(i * kPiece, kPiece));
    for (auto& r : blockers)
        ASSERT_EQ(kErrNone, r->Post(a.get()));
    ASSERT_TRUE(Gate().WaitHeld(4));

    const UInt64 deadline = Microseconds() + 100000;
    Read onB(8 * kPiece, kPiece);  // posted first
    Read onA(9 * kPiece, kPiece);
    ASSERT_EQ(kErrNone, onB.Post(b.get(), deadline));
    ASSERT_EQ(kErrNone, onA.Post(a.get(), deadline));
    ASSERT_TRUE(Eventually([] { return Stats().pending == 2; }));
    ASSERT_TRUE(Gate().Release());
    ASSERT_TRUE(Gate().WaitHeld(4));
    EXPECT_EQ(9 * kPiece, Gate().Issued()[4].first);
    Gate().Open();
    for (Read* r : {&onA, &onB})
        ASSERT_TRUE(r->done.Wait());
    for (auto& r : blockers)
        ASSERT_TRUE(r->done.Wait());
    ExpectFileBytes(pathA, onA);
    ExpectFileBytes(pathB, onB);
}

TEST_F(ReadSchedulerTest, ReadsPastTheEndOfFile) {
    struct Case {
        SInt64 offset;
        UInt32 size;
        VYStatus status;
        bool written;  // false: the buffer is left as it was
    };
    const Case cases[] = {
        {9800, 1000, kErrEOF, true},   // 200 bytes, then zeros
        {9990, 70000, kErrEOF, true},  // past the end by more than two pieces
        {0, 10000, kErrNone, true},       // up to the end exactly
        {10000, 10, kErrEOF, false},   // starts at the end
        {20000, 10, kErrEOF, false},   // starts beyond it
        {-5, 10, kErrPosition, false},
    };
    const std::string path = MakeFile("short", 10000);
    ClientOf client(path);
    for (const Case& c : cases) {
        Read r(c.offset, c.size);
        ASSERT_EQ(kErrNone, r.Post(client.get()));
        ASSERT_TRUE(r.done.Wait());
        EXPECT_EQ(c.status, r.done.Status()) << c.size << " at " << c.offset;
        if (c.written)
            ExpectFileBytes(path, r);
        else
            EXPECT_EQ(std::vector<uint8_t>(c.size, 0xA5), r.buffer);
        EXPECT_EQ(1, r.done.Calls());
    }

    // A file that grew since its end was last learnt is asked again: the new bytes are served.
    {
        std::FILE* f = std::fopen(path.c_str(), "ab");
        ASSERT_NE(nullptr, f);
        const std::vector<uint8_t> more(500, 0x5C);
        ASSERT_EQ(more.size(), std::fwrite(more.data(), 1, more.size(), f));
        std::fclose(f);
        Read grown(9800, 700);
        ASSERT_EQ(kErrNone, grown.Post(client.get()));
        ASSERT_TRUE(grown.done.Wait());
        EXPECT_EQ(kErrNone, grown.done.Status());
        ExpectFileBytes(path, grown);
    }

    // A companion that runs past the end gets the same treatment; its owner, which
    // stops before the end, does not.
    const std::string other = MakeFile("short2", 10000, 2);
    ClientOf second(other);
    Gate().Install(true);
    Read owner(0, 9000);
    Read beyond(9950, 100);
    ASSERT_EQ(kErrNone, owner.Post(second.get()));
    ASSERT_TRUE(Gate().WaitHeld(1));
    ASSERT_EQ(kErrNone, beyond.Post(second.get()));
    ASSERT_TRUE(Eventually([] { return Stats().incoming == 0; }));
    Gate().Open();
    ASSERT_TRUE(owner.done.Wait());
    ASSERT_TRUE(beyond.done.Wait());
    EXPECT_EQ(kErrNone, owner.done.Status());
    EXPECT_EQ(kErrEOF, beyond.done.Status());
    ExpectFileBytes(other, owner);
    ExpectFileBytes(other, beyond);
    const std::vector<std::pair<SInt64, UInt32>> one = {{0, 10000}};
    EXPECT_EQ(one, Gate().Issued());
}

TEST_F(ReadSchedulerTest, FinishAndCancelWithNothingToWaitFor) {
    const std::string path = MakeFile("idle", 1000);
    ClientOf client(path);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kErrNone, RSFinish(client.get(), nullptr, false));
    EXPECT_EQ(kErrNone, RSFinish(client.get(), nullptr, true));
    int unknown = 0;
    EXPECT_EQ(kErrNone, RSFinish(client.get(), &unknown, true));
    // Not waiting on the scheduler's idle sleep (years) or a read's deadline: a loaded machine
    // delays the calls by far less.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(ReadSchedulerTest, CancelledPendingReadIsLeftUntouched) {
    const std::string path = MakeFile("cancel", 200000);
    ClientOf client(path);
    Gate().Install(false);
    const UInt64 later = Microseconds() + 60'000'000;
    Read cancelled(1000, 5000);
    Read kept(100000, 5000);
    ASSERT_EQ(kErrNone, cancelled.Post(client.get(), later));
    ASSERT_EQ(kErrNone, kept.Post(client.get(), later));
    ASSERT_EQ(kErrNone, RSFinish(client.get(), cancelled.buffer.data(), true));
    EXPECT_EQ(1, cancelled.done.Calls());
    EXPECT_EQ(kErrReadCancelled, cancelled.done.Status());
    EXPECT_EQ(std::vector<uint8_t>(5000, 0xA5), cancelled.buffer);
    EXPECT_TRUE(Gate().Issued().empty());
    EXPECT_EQ(0, kept.done.Calls());

    // Finishing the other one brings it forward from its distant deadline.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(kErrNone, RSFinish(client.get(), kept.buffer.data(), false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // half the deadline, whatever the load
    EXPECT_EQ(1, kept.done.Calls());
    EXPECT_EQ(kErrNone, kept.done.Status());
    ExpectFileBytes(path, kept);
}

TEST_F(ReadSchedulerTest, CancelOfAnIssuedReadWaitsForItsResult) {
    const std::string path = MakeFile("inflight", 200000);
    ClientOf client(path);
    Gate().Install(true);
    Read r(kPiece, 2 * kPiece);
    ASSERT_EQ(kErrNone, r.Post(client.get()));
    ASSERT_TRUE(Gate().WaitHeld(1));

    std::atomic<bool> returned{false};
    int callsWhenReturned = -1;
    std::thread canceller([&] {
        RSFinish(client.get(), r.buffer.data(), true);
        callsWhenReturned = r.done.Calls();
        returned = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(0, r.done.Calls());
    Gate().Open();
    canceller.join();
    EXPECT_EQ(1, callsWhenReturned);
    EXPECT_EQ(kErrNone, r.done.Status());
    ExpectFileBytes(path, r);
}

TEST_F(ReadSchedulerTest, CloseCancelsPendingReadsAndWaitsForIssuedOnes) {
    const std::string path = MakeFile("close", 500000);
    auto client = std::make_unique<ClientOf>(path);
    Gate().Install(true);
    Read issued(0, kPiece);
    ASSERT_EQ(kErrNone, issued.Post(client->get()));
    ASSERT_TRUE(Gate().WaitHeld(1));
    const UInt64 later = Microseconds() + 60'000'000;
    std::vector<std::unique_ptr<Read>> pending;
    for (int i = 1; i <= 3; ++i) {
        pending.push_back(std::make_unique<Read>(i * 3 * kPiece, 1000));
        ASSERT_EQ(kErrNone, pending.back()->Post(client->get(), later));
    }
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        EXPECT_EQ(kErrNone, client->Close());
        closed = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(closed.load());
    Gate().Open();
    closer.join();
    EXPECT_EQ(kErrNone, issued.done.Status());
    ExpectFileBytes(path, issued);
    for (auto& r : pending) {
        EXPECT_EQ(1, r->done.Calls());
        EXPECT_EQ(kErrReadCancelled, r->done.Status());
        EXPECT_EQ(std::vector<uint8_t>(1000, 0xA5), r->buffer);
    }
    EXPECT_EQ(1u, Gate().Issued().size());
}

TEST_F(ReadSchedulerTest, RescheduleGivesPendingReadsNewDeadlines) {
    const std::string path = MakeFile("reschedule", 200000);
    ClientOf client(path);
    Read r(70000, 3000);
    ASSERT_EQ(kErrNone, r.Post(client.get(), Microseconds() + 60'000'000));
    ASSERT_TRUE(Eventually([] { return Stats().pending >= 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(0, r.done.Calls());
    int other = 0;
    const RSRescheduleEntry entries[] = {{Microseconds(), &other}, {Microseconds(), r.buffer.data()}};
    ASSERT_EQ(kErrNone, RSReschduleRequests(client.get(), 2, entries));
    ASSERT_TRUE(r.done.Wait(5s));
    EXPECT_EQ(kErrNone, r.done.Status());
    ExpectFileBytes(path, r);
}

TEST_F(ReadSchedulerTest, FinishingAnUrgentReadBringsItsGroupForward) {
    const std::string path = MakeFile("urgent", 500000);
    ClientOf first(path);
    ClientOf second(path);
    const UInt64 later = Microseconds() + 60'000'000;
    Read finished(0, 1000);
    Read sameGroup(200000, 1000);
    Read notInGroup(400000, 1000);
    ASSERT_EQ(kErrNone, finished.Post(first.get(), later, kRSFlagUrgentGroup));
    ASSERT_EQ(kErrNone, sameGroup.Post(second.get(), later, kRSFlagUrgentGroup));
    ASSERT_EQ(kErrNone, notInGroup.Post(second.get(), later));
    ASSERT_EQ(kErrNone, RSFinish(first.get(), finished.buffer.data(), false));
    EXPECT_EQ(kErrNone, finished.done.Status());
    ASSERT_TRUE(sameGroup.done.Wait(5s));
    EXPECT_EQ(kErrNone, sameGroup.done.Status());
    ExpectFileBytes(path, finished);
    ExpectFileBytes(path, sameGroup);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(0, notInGroup.done.Calls());
    EXPECT_EQ(kErrNone, second.Close());
    EXPECT_EQ(kErrReadCancelled, notInGroup.done.Status());
}

TEST_F(ReadSchedulerTest, HostErrorsReachTheReadThatMetThem) {
    const std::string path = MakeFile("errors", 200000);
    ClientOf client(path);
    Gate().Install(true);

    // The owner fails; its companion is read again by itself and succeeds.
    Read owner(0, 2 * kPiece);
    ASSERT_EQ(kErrNone, owner.Post(client.get()));
    ASSERT_TRUE(Gate().WaitHeld(1));
    Read companion(1000, 100);
    ASSERT_EQ(kErrNone, companion.Post(client.get()));
    ASSERT_TRUE(Eventually([] { return Stats().incoming == 0; }));
    ASSERT_TRUE(Gate().Fail(kErrIO));
    ASSERT_TRUE(owner.done.Wait());
    EXPECT_EQ(kErrIO, owner.done.Status());
    ASSERT_TRUE(Gate().WaitHeld(1));
    EXPECT_EQ(0, companion.done.Calls());
    ASSERT_TRUE(Gate().Release());
    ASSERT_TRUE(companion.done.Wait());
    EXPECT_EQ(kErrNone, companion.done.Status());
    ExpectFileBytes(path, companion);

    // A piece whose read failed is read again for the next read that needs it.
    Read first(100000, 10);
    ASSERT_EQ(kErrNone, first.Post(client.get()));
    ASSERT_TRUE(Gate().WaitHeld(1));
    ASSERT_TRUE(Gate().Fail(kErrIO));
    ASSERT_TRUE(first.done.Wait());
    EXPECT_EQ(kErrIO, first.done.Status());
    Read second(100020, 10);
    ASSERT_EQ(kErrNone, second.Post(client.get()));
    ASSERT_TRUE(Gate().WaitHeld(1));
    Gate().Open();
    ASSERT_TRUE(second.done.Wait());
    EXPECT_EQ(kErrNone, second.done.Status());
    ExpectFileBytes(path, second);
}

TEST_F(ReadSchedulerTest, OpenAndCallErrors) {
    RSClient* client = reinterpret_cast<RSClient*>(1);
    AliasHandle missing = AliasForPath(dir_.Join("missing"));
    ASSERT_NE(nullptr, missing);
    EXPECT_EQ(kErrFileNotFound, RSOpenForRead(missing, &client));
    EXPECT_EQ(nullptr, client);
    DisposeHandle(missing);

    char byte = 0;
    EXPECT_EQ(kErrParam, RSRequest(nullptr, 0, 1, &byte, Completion::Proc, 0, 0, 0));
    EXPECT_EQ(kErrParam, RSCloseForRead(nullptr));
    SInt64 eof = 0;
    EXPECT_EQ(kErrParam, RSGetEOF(nullptr, &eof));

    const std::string path = MakeFile("present", 10);
    ClientOf open(path);
    EXPECT_EQ(kErrParam, RSRequest(open.get(), 0, 1, nullptr, Completion::Proc, 0, 0, 0));
}

TEST_F(ReadSchedulerTest, EndOfFileFollowsTheFile) {
    const std::string path = MakeFile("grows", 5000);
    ClientOf client(path);
    SInt64 eof = 0;
    ASSERT_EQ(kErrNone, RSGetEOF(client.get(), &eof));
    EXPECT_EQ(5000, eof);

    const std::vector<uint8_t> more = RandomBytes(3000, 9);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(3000, ::write(fd, more.data(), more.size()));
    ::close(fd);
    ASSERT_EQ(kErrNone, RSGetEOF(client.get(), &eof));
    EXPECT_EQ(8000, eof);
    // A read past the size the scheduler knew finds the new end.
    Read r(4000, 4000);
    ASSERT_EQ(kErrNone, r.Post(client.get()));
    ASSERT_TRUE(r.done.Wait());
    EXPECT_EQ(kErrNone, r.done.Status());
    ExpectFileBytes(path, r);
}

TEST_F(ReadSchedulerTest, OpensAtMostAHundredFilesClosingTheLeastRecentlyUsedIdleOne) {
    std::vector<std::string> paths;
    for (int i = 0; i < 102; ++i)
        paths.push_back(MakeFile("f", i, 1000, i + 1));
    std::vector<std::unique_ptr<ClientOf>> clients;
    const UInt64 closedBefore = Stats().filesClosedForRoom;

    // File 0 is the least recently used of all but has a read outstanding.
    Gate().Install(true);
    clients.push_back(std::make_unique<ClientOf>(paths[0]));
    Read busy(0, 100);
    ASSERT_EQ(kErrNone, busy.Post(clients[0]->get()));
    ASSERT_TRUE(Gate().WaitHeld(1));
    for (int i = 1; i < 100; ++i) {
        clients.push_back(std::make_unique<ClientOf>(paths[i]));
        ASSERT_EQ(kErrNone, clients.back()->status());
    }
    ASSERT_TRUE(Eventually([] { return Stats().openFiles == 100 && Stats().incoming == 0; }));
    EXPECT_TRUE(OpenElsewhere(paths[0]));
    EXPECT_TRUE(OpenElsewhere(paths[1]));

    // The 101st file: the idle file 1 is closed, not the busy file 0.
    clients.push_back(std::make_unique<ClientOf>(paths[100]));
    ASSERT_TRUE(Eventually([] { return Stats().incoming == 0; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(100u, Stats().openFiles);
    EXPECT_EQ(closedBefore + 1, Stats().filesClosedForRoom);
    EXPECT_TRUE(OpenElsewhere(paths[0]));
    EXPECT_FALSE(OpenElsewhere(paths[1]));
    EXPECT_TRUE(OpenElsewhere(paths[100]));
    SInt64 eof = 0;
    EXPECT_EQ(kErrNone, RSGetEOF(clients[1]->get(), &eof));  // closed: found through its alias
    EXPECT_EQ(1000, eof);

    Gate().Open();
    ASSERT_TRUE(busy.done.Wait());
    ExpectFileBytes(paths[0], busy);
    // Once finished, the read no longer counts as outstanding.
    ASSERT_EQ(kErrNone, RSFinish(clients[0]->get(), nullptr, false));

    // Reading file 1 again reopens it; file 0, now idle and least recently used, goes.
    Read again(500, 200);
    ASSERT_EQ(kErrNone, again.Post(clients[1]->get()));
    ASSERT_TRUE(again.done.Wait());
    EXPECT_EQ(kErrNone, again.done.Status());
    ExpectFileBytes(paths[1], again);
    EXPECT_TRUE(OpenElsewhere(paths[1]));
    EXPECT_FALSE(OpenElsewhere(paths[0]));
    EXPECT_EQ(100u, Stats().openFiles);

    // A second client of an open file shares its record.
    ClientOf twin(paths[1]);
    Read fromTwin(0, 1000);
    ASSERT_EQ(kErrNone, fromTwin.Post(twin.get()));
    ASSERT_TRUE(fromTwin.done.Wait());
    ExpectFileBytes(paths[1], fromTwin);
    EXPECT_EQ(100u, Stats().openFiles);

    ASSERT_EQ(kErrNone, twin.Close());
    clients.clear();
    ASSERT_TRUE(Eventually([] { return Stats().openFiles == 0; }));
    for (const std::string& p : paths)
        EXPECT_FALSE(OpenElsewhere(p)) << p;
}

TEST_F(ReadSchedulerTest, TooManyFilesOnTheHostClosesIdleFiles) {
    std::vector<std::string> paths;
    for (int i = 0; i < 100; ++i)
        paths.push_back(MakeFile("g", i, 500, i + 7));
    std::vector<std::unique_ptr<ClientOf>> clients;
    for (const std::string& p : paths)
        clients.push_back(std::make_unique<ClientOf>(p));
    ASSERT_TRUE(Eventually([] { return Stats().openFiles == 100 && Stats().incoming == 0; }));

    // Take every reference the host has left.
    std::vector<SInt16> hogs;
    for (int i = 0; i < kKQMaxOpenFiles; ++i) {
        const std::string hog = MakeFile("hog", i, 1, 1);
        SInt16 ref = 0;
        const VYStatus err = KQOpenPath(hog.c_str(), kKQPermRead, &ref);
        if (err == kErrTooManyFiles) break;
        ASSERT_EQ(kErrNone, err);
        hogs.push_back(ref);
    }
    ASSERT_LT(hogs.size(), static_cast<size_t>(kKQMaxOpenFiles));

    // Opening one more file succeeds on the scheduler thread after an idle file is closed.
    const std::string extra = MakeFile("extra", 4000);
    ClientOf late(extra);
    ASSERT_EQ(kErrNone, late.status());
    Read r(100, 3000);
    ASSERT_EQ(kErrNone, r.Post(late.get()));
    ASSERT_TRUE(r.done.Wait());
    EXPECT_EQ(kErrNone, r.done.Status());
    ExpectFileBytes(extra, r);
    // Looking needs a reference of its own: give one back for that.
    KQClose(hogs.back());
    hogs.pop_back();
    EXPECT_FALSE(OpenElsewhere(paths[0]));  // the least recently used
    EXPECT_TRUE(OpenElsewhere(paths[1]));

    // Below the scheduler's own limit but refused by the host: reopening file 0 closes
    // another idle file and tries again.
    ASSERT_EQ(kErrNone, clients[50]->Close());
    for (const char* name : {"hogA", "hogB"}) {
        const std::string hog = MakeFile(name, 1);
        SInt16 ref = 0;
        ASSERT_EQ(kErrNone, KQOpenPath(hog.c_str(), kKQPermRead, &ref));
        hogs.push_back(ref);
    }
    SInt16 none = 0;
    ASSERT_EQ(kErrTooManyFiles, KQOpenPath(paths[2].c_str(), kKQPermWrite, &none));
    const UInt64 closedBefore = Stats().filesClosedForRoom;
    Read reopened(0, 500);
    ASSERT_EQ(kErrNone, reopened.Post(clients[0]->get()));
    ASSERT_TRUE(reopened.done.Wait());
    EXPECT_EQ(kErrNone, reopened.done.Status());
    ExpectFileBytes(paths[0], reopened);
    EXPECT_EQ(closedBefore + 1, Stats().filesClosedForRoom);
    KQClose(hogs.back());
    hogs.pop_back();
    EXPECT_TRUE(OpenElsewhere(paths[0]));
    EXPECT_FALSE(OpenElsewhere(paths[1]));

    for (SInt16 h : hogs)
        KQClose(h);
}

}  // namespace
