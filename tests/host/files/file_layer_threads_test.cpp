// Asynchronous requests of the file layer: results against pread, completions
// exactly once on an I/O thread, ordering, and closing with requests in flight.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "host/core/status.h"
#include "host/files/file_layer.h"
#include "tests/support/random_bytes.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Counts finished requests so the test thread can wait for them without spinning.
struct Tracker {
    // Guards finished. Taking it in Finish and WaitFor also makes the plain fields a completion
    // wrote before Finish visible to the test thread after its wait.
    std::mutex mutex;
    std::condition_variable cv;
    int finished = 0;

    // Notifies with the mutex still held, so a waiter cannot see the new count and let a Tracker
    // on its stack go out of scope before notify_all has been called.
    void Finish() {
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        cv.notify_all();
    }
    // The count is cumulative and the predicate is checked before sleeping, so requests that
    // finished earlier are not missed. Returns false when n is not reached within 30 seconds,
    // which turns a lost completion into a failed test rather than a hang.
    bool WaitFor(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, 30s, [&] { return finished >= n; });
    }
};

// One asynchronous request and what its completion saw.
struct Req {
    KQParamBlock pb{};
    Tracker* tracker = nullptr;
    std::vector<uint8_t> buffer;
    // A counter rather than a flag, so a completion that runs twice shows up as 2.
    std::atomic<int> calls{0};
    std::thread::id thread;
    VYStatus result = 0;
    UInt32 actual = 0;
    int order = -1;                        // position among the completions, when counted
    std::atomic<int>* sequence = nullptr;  // shared completion counter
    void (*extra)(Req*) = nullptr;         // more work inside the completion
    // Input and output slot for extra: tests pass a reference number in, and CloseOwnFile leaves
    // the status of its close here.
    RefConType context = 0;
};

// The order matters: the outcome is copied first, then extra runs, and Finish comes last. Once the
// request is counted the test thread may read the fields or destroy the Req, so nothing may touch
// r after that.
void Complete(KQParamBlock* pb) {
    Req* r = reinterpret_cast<Req*>(pb->ioRefCon);
    r->calls.fetch_add(1);
    r->thread = std::this_thread::get_id();
    r->result = pb->ioResult.load();
    r->actual = pb->ioActCount;
    if (r->sequence) r->order = r->sequence->fetch_add(1);
    if (r->extra) r->extra(r);
    r->tracker->Finish();
}

// Fills the buffer with 0xA5 and makes it 16 bytes longer than asked, so a write past the
// requested range is visible. The parameter block points back at the Req, so the Req must stay at
// one address and outlive its request, hence the unique_ptr.
std::unique_ptr<Req> MakeReq(Tracker* tracker, size_t size) {
    auto r = std::make_unique<Req>();
    r->tracker = tracker;
    r->buffer.assign(size + 16, 0xA5);
    r->pb.ioCompletion = Complete;
    r->pb.ioRefCon = reinterpret_cast<RefConType>(r.get());
    return r;
}

// count and offset are parameters of this helper and are gone when it returns, while the request
// may still be pending. The block and the buffer belong to the Req and stay.
VYStatus StartRead(SInt16 ref, Req* r, SInt64 offset, UInt32 count, UInt32 flags = 0) {
    return KQRead64WithFlags(ref, &count, r->buffer.data(), &offset, &r->pb, flags);
}

class FileLayerAsync : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.Join("random.bin");
        contents_ = RandomBytes(kSize, 99);
        ASSERT_TRUE(WriteByteFile(path_, contents_));
    }
    // The bytes pread gives for a range (the outside truth the layer is held to).
    std::vector<uint8_t> Expect(SInt64 offset, size_t count) const {
        // Uses a descriptor of its own, independent of the layer. The result is cut to what pread
        // returned: offset kSize - 7 with count 64 gives 7 bytes, and a failed read gives an empty
        // vector.
        std::vector<uint8_t> out(count);
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = ::pread(fd, out.data(), count, offset);
        ::close(fd);
        out.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return out;
    }
    // The shift binds tighter than the bitwise or, and 12345 has no bits at or above bit 20, so
    // this is 1048576 + 12345 = 1060921. The size is not a multiple of 4096 or of kPiece, so the
    // file ends inside a block.
    static constexpr size_t kSize = 1 << 20 | 12345;
    ScopedTempDir dir_;
    std::string path_;
    std::vector<uint8_t> contents_;
};

TEST_F(FileLayerAsync, ReadsMatchPreadAndCompleteOnceOnAnIOThread) {
    struct Case {
        SInt64 offset;
        UInt32 count;
        VYStatus err;
        UInt32 actual;
    };
    // A read cut short by the end of file reports kErrEOF and still delivers what it got. The
    // range 4095 to 12288 starts one byte before a 4096 boundary and ends on one. The last offset
    // is widened before the shift because 3 << 33 does not fit an int.
    const Case cases[] = {
        {0, 0, kErrNone, 0},
        {0, 1, kErrNone, 1},
        {4095, 8193, kErrNone, 8193},
        {0, kSize, kErrNone, kSize},
        {0, kSize + 100, kErrEOF, kSize},
        {kSize - 7, 64, kErrEOF, 7},
        {kSize, 1, kErrEOF, 0},
        {SInt64{3} << 33, 10, kErrEOF, 0},  // above 4 GiB, past the end
    };
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &ref), kErrNone);
    for (UInt32 flags : {UInt32{0}, kKQReadConcurrent, kKQReadNoCache}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        Tracker tracker;
        // Growing the vector moves the pointers, not the Req objects, so blocks already handed to
        // the layer keep their addresses.
        std::vector<std::unique_ptr<Req>> reqs;
        for (const Case& c : cases) {
            reqs.push_back(MakeReq(&tracker, c.count));
            EXPECT_EQ(StartRead(ref, reqs.back().get(), c.offset, c.count, flags), kStatusPending);
        }
        ASSERT_TRUE(tracker.WaitFor(static_cast<int>(reqs.size())));
        for (size_t i = 0; i < reqs.size(); ++i) {
            const Case& c = cases[i];
            const Req& r = *reqs[i];
            SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
            EXPECT_EQ(r.calls.load(), 1);
            EXPECT_NE(r.thread, std::this_thread::get_id());
            EXPECT_EQ(r.result, c.err);
            // The final status stays readable in the block after the completion has run.
            EXPECT_EQ(KQGetResult(&r.pb), c.err);
            EXPECT_EQ(r.actual, c.actual);
            EXPECT_EQ(r.pb.ioRefNum, ref);
            EXPECT_EQ(r.pb.ioPosOffset, c.offset);
            EXPECT_EQ(r.pb.ioReqCount, c.count);
            const std::vector<uint8_t> want = Expect(c.offset, c.count);
            // Checked first, so that the comparison below covers exactly the bytes the layer
            // reported.
            ASSERT_EQ(want.size(), c.actual);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), r.buffer.begin()));
            // Covers both the part of the range that was not read and the 16 spare bytes behind
            // it.
            for (size_t k = c.actual; k < r.buffer.size(); ++k)
                ASSERT_EQ(r.buffer[k], 0xA5);
        }
    }
    EXPECT_EQ(KQClose(ref), kErrNone);
}

// A scatter read fills its pieces in turn from one range: empty pieces are
// passed over, and the end of file stops it inside a piece.
TEST_F(FileLayerAsync, ScatterReadsFillThePiecesInTurn) {
    struct Case {
        const char* what;
        SInt64 offset;
        std::vector<UInt32> pieces;
        VYStatus err;
        UInt32 actual;
    };
    // The second case adds up to 1 + 0 + 8193 + 0 + 7 = 8201 bytes. In the fourth, 10 bytes are
    // left in the file, so the first piece takes 4, the second 6 of its 20, and the third nothing.
    const Case cases[] = {
        {"one piece", 3, {5000}, kErrNone, 5000},
        {"empty pieces between", 4095, {1, 0, 8193, 0, 7}, kErrNone, 8201},
        {"more pieces than one system call takes", 0, std::vector<UInt32>(70, 999), kErrNone, 69930},
        {"end of file inside a piece", kSize - 10, {4, 20, 30}, kErrEOF, 10},
        {"past the end", kSize + 5, {16}, kErrEOF, 0},
    };
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &ref), kErrNone);
    Tracker tracker;
    std::vector<std::unique_ptr<Req>> reqs;
    std::vector<std::vector<KQScatter>> lists;
    for (const Case& c : cases) {
        UInt32 total = 0;
        for (UInt32 n : c.pieces)
            total += n;
        reqs.push_back(MakeReq(&tracker, total + c.pieces.size()));  // one guard byte after each piece
        std::vector<KQScatter> list;
        size_t at = 0;
        for (UInt32 n : c.pieces) {
            // Pieces lie one byte apart so that an overrun hits a guard byte instead of the next
            // piece. Lengths {1, 0, 8193, 0, 7} start at 0, 2, 3, 8197 and 8198.
            list.push_back({reqs.back()->buffer.data() + at, n});
            at += n + 1;
        }
        // Moving the list keeps its heap storage, and so do later moves when lists grows, so the
        // array passed to the pending request stays where it is.
        lists.push_back(std::move(list));
        EXPECT_EQ(KQReadScatter64(ref, lists.back().data(), static_cast<int>(lists.back().size()), &c.offset,
                                  &reqs.back()->pb, kKQReadConcurrent),
                  kStatusPending);
    }
    ASSERT_TRUE(tracker.WaitFor(static_cast<int>(reqs.size())));
    for (size_t i = 0; i < reqs.size(); ++i) {
        const Case& c = cases[i];
        const Req& r = *reqs[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.calls.load(), 1);
        EXPECT_EQ(r.result, c.err);
        EXPECT_EQ(r.actual, c.actual);
        const std::vector<uint8_t> want = Expect(c.offset, c.actual);
        size_t got = 0, at = 0;
        for (UInt32 n : c.pieces) {
            // Deals out the expected bytes as the layer should: a full piece while enough remain,
            // then the rest, then zero for pieces beyond the end.
            const size_t filled = std::min<size_t>(n, want.size() - got);
            EXPECT_TRUE(std::equal(want.begin() + static_cast<std::ptrdiff_t>(got),
                                   want.begin() + static_cast<std::ptrdiff_t>(got + filled),
                                   r.buffer.begin() + static_cast<std::ptrdiff_t>(at)));
            // k runs up to n inclusive, so the guard byte is checked even when the piece was
            // filled completely.
            for (size_t k = filled; k <= n; ++k)
                ASSERT_EQ(r.buffer[at + k], 0xA5) << "written past the bytes read, piece at " << at;
            got += filled;
            at += n + 1;
        }
    }
    KQParamBlock pb{};
    const SInt64 zero = 0;
    // A missing list and a non-empty piece without a buffer are refused in the call itself, with
    // kErrParam instead of kStatusPending.
    EXPECT_EQ(KQReadScatter64(ref, nullptr, 1, &zero, &pb, 0), kErrParam);
    const KQScatter missing[] = {{nullptr, 10}};
    EXPECT_EQ(KQReadScatter64(ref, missing, 1, &zero, &pb, 0), kErrParam);
    EXPECT_EQ(KQClose(ref), kErrNone);
}

TEST_F(FileLayerAsync, RefusedRequestsNeverComplete) {
    SInt16 ref = 0, readOnly = 0;
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermReadWrite, &ref), kErrNone);
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &readOnly), kErrNone);
    Tracker tracker;
    auto bad = MakeReq(&tracker, 16);
    auto negative = MakeReq(&tracker, 16);
    auto readOnlyWrite = MakeReq(&tracker, 16);
    auto good = MakeReq(&tracker, 16);
    EXPECT_EQ(StartRead(static_cast<SInt16>(ref + 500), bad.get(), 0, 16), kErrReferenceNumber);
    // A refusal is also stored in the block, so a caller that looks only at the block does not see
    // it as pending.
    EXPECT_EQ(KQGetResult(&bad->pb), kErrReferenceNumber);
    EXPECT_EQ(StartRead(ref, negative.get(), -1, 16), kErrPosition);
    EXPECT_EQ(KQGetResult(&negative->pb), kErrPosition);
    UInt32 count = 16;
    const SInt64 zero = 0;
    EXPECT_EQ(KQWrite64(readOnly, &count, readOnlyWrite->buffer.data(), &zero, &readOnlyWrite->pb),
              kErrWritePermission);
    EXPECT_EQ(StartRead(ref, good.get(), 0, 16), kStatusPending);
    // There is no WaitFor before this, so the close alone has to ensure that the good request has
    // completed before the checks below.
    EXPECT_EQ(KQClose(ref), kErrNone);  // waits for everything of the reference
    EXPECT_EQ(KQClose(readOnly), kErrNone);
    EXPECT_EQ(good->calls.load(), 1);
    EXPECT_EQ(bad->calls.load() + negative->calls.load() + readOnlyWrite->calls.load(), 0);
    EXPECT_EQ(tracker.finished, 1);
}

TEST_F(FileLayerAsync, RequestWithoutCompletionIsPolled) {
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &ref), kErrNone);
    // Zeroed, so ioCompletion is null and the status in the block is the sole sign of the end.
    // Block and buffer must stay alive until that status is no longer pending.
    KQParamBlock pb{};
    std::vector<uint8_t> buf(5000);
    UInt32 count = buf.size();
    const SInt64 at = 1000;
    ASSERT_EQ(KQRead64WithFlags(ref, &count, buf.data(), &at, &pb, 0), kStatusPending);
    // Polling is the caller's choice here; the bound keeps a broken layer from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (KQGetResult(&pb) == kStatusPending && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(KQGetResult(&pb), kErrNone);
    EXPECT_EQ(pb.ioActCount, buf.size());
    EXPECT_EQ(buf, Expect(at, buf.size()));
    EXPECT_EQ(KQClose(ref), kErrNone);
}

TEST_F(FileLayerAsync, ManyRequestsOverSeveralFiles) {
    constexpr int kFiles = 4, kRequests = 400;
    std::vector<SInt16> refs(kFiles);
    for (SInt16& ref : refs)
        ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermReadWrite, &ref), kErrNone);
    // The fixed seed makes the same offsets and counts come up in each run.
    std::mt19937 gen(5);
    Tracker tracker;
    std::vector<std::unique_ptr<Req>> reqs;
    std::vector<std::pair<SInt64, UInt32>> ranges;
    for (int i = 0; i < kRequests; ++i) {
        // Offsets reach up to 999 bytes past the end, so the mix holds full reads, short reads and
        // possibly reads that get nothing.
        const SInt64 offset = gen() % (kSize + 1000);
        const UInt32 count = gen() % 70000;
        reqs.push_back(MakeReq(&tracker, count));
        ranges.emplace_back(offset, count);
        // kFiles is even, so the parity of i also fixes the file: refs[0] and refs[2] get in-order
        // reads, refs[1] and refs[3] concurrent ones. No reference sees both kinds.
        const VYStatus err =
            StartRead(refs[i % kFiles], reqs.back().get(), offset, count, (i & 1) ? kKQReadConcurrent : 0);
        ASSERT_EQ(err, kStatusPending);
    }
    ASSERT_TRUE(tracker.WaitFor(kRequests));
    std::set<std::thread::id> threads;
    for (int i = 0; i < kRequests; ++i) {
        const Req& r = *reqs[i];
        ASSERT_EQ(r.calls.load(), 1);
        threads.insert(r.thread);
        const std::vector<uint8_t> want = Expect(ranges[i].first, ranges[i].second);
        ASSERT_EQ(r.actual, want.size());
        // A zero count wants zero bytes and so expects kErrNone, even past the end of the file.
        ASSERT_EQ(r.result, want.size() < ranges[i].second ? kErrEOF : kErrNone);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), r.buffer.begin()));
    }
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_LE(threads.size(), static_cast<size_t>(kKQIOThreadCount));
    for (SInt16 ref : refs)
        EXPECT_EQ(KQClose(ref), kErrNone);
    // Looked at again after the closes, which must not run a finished completion a second time.
    for (const auto& r : reqs)
        EXPECT_EQ(r->calls.load(), 1);
}

// In-order requests of one reference run alone and complete in the order made.
std::atomic<int> gInCompletion{0};
std::atomic<int> gMostAtOnce{0};

// Raises the recorded maximum without losing a concurrent update: a failed exchange reloads most,
// and the loop ends once most is at least now. The sleep keeps each completion inside long enough
// for an overlap to show.
void CountOverlap(Req*) {
    const int now = gInCompletion.fetch_add(1) + 1;
    int most = gMostAtOnce.load();
    while (now > most && !gMostAtOnce.compare_exchange_weak(most, now)) {
    }
    std::this_thread::sleep_for(200us);
    gInCompletion.fetch_sub(1);
}

TEST_F(FileLayerAsync, InOrderRequestsRunAloneAndInOrder) {
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &ref), kErrNone);
    constexpr int kCount = 60;
    Tracker tracker;
    std::atomic<int> sequence{0};
    // The counters are global because extra is a plain function pointer, so they are reset here
    // for each run of the test.
    gInCompletion = 0;
    gMostAtOnce = 0;
    std::vector<std::unique_ptr<Req>> reqs;
    for (int i = 0; i < kCount; ++i) {
        reqs.push_back(MakeReq(&tracker, 1000));
        reqs.back()->sequence = &sequence;
        reqs.back()->extra = CountOverlap;
        ASSERT_EQ(StartRead(ref, reqs.back().get(), i * 1000, 1000), kStatusPending);
    }
    ASSERT_TRUE(tracker.WaitFor(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(reqs[i]->order, i);
    EXPECT_EQ(gMostAtOnce.load(), 1);
    EXPECT_EQ(KQClose(ref), kErrNone);
}

// A file whose in-order requests are held up must not hold up other files.
Tracker* gOtherFileDone = nullptr;
// Needs no atomic: it is written before the slow request calls Finish and read after the test has
// waited on that same tracker.
bool gOtherFileSeen = false;

// If the layer held up the other file, this wait would run out after 30 seconds and leave the flag
// false.
void WaitForOtherFile(Req*) {
    gOtherFileSeen = gOtherFileDone->WaitFor(1);
}

TEST_F(FileLayerAsync, BusyFileDoesNotHoldUpOthers) {
    SInt16 slow = 0, other = 0;
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermReadWrite, &slow), kErrNone);
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &other), kErrNone);
    // Two trackers, because the completion that blocks the slow file must wait for the other
    // file's request alone.
    Tracker tracker, otherDone;
    gOtherFileDone = &otherDone;
    gOtherFileSeen = false;
    std::vector<std::unique_ptr<Req>> reqs;
    for (int i = 0; i < 10; ++i) {
        reqs.push_back(MakeReq(&tracker, 100));
        if (i == 0) reqs[0]->extra = WaitForOtherFile;  // holds the slow file until the other one is read
        ASSERT_EQ(StartRead(slow, reqs.back().get(), i * 100, 100), kStatusPending);
    }
    auto quick = MakeReq(&otherDone, 100);
    ASSERT_EQ(StartRead(other, quick.get(), 0, 100), kStatusPending);
    ASSERT_TRUE(tracker.WaitFor(10));
    EXPECT_TRUE(gOtherFileSeen);
    EXPECT_EQ(quick->result, kErrNone);
    EXPECT_EQ(KQClose(slow), kErrNone);
    EXPECT_EQ(KQClose(other), kErrNone);
}

// A completion that chains the next read, the way read-ahead walks a file.
struct Chain {
    SInt16 ref = 0;
    std::vector<uint8_t> got;
    // Both the file offset of the next read and the number of valid bytes in got.
    SInt64 next = 0;
    int reads = 0;
    VYStatus last = 0;
    std::thread::id caller;
    bool allOnIOThreads = true;
    Tracker done;
    KQParamBlock pb{};
};
constexpr UInt32 kPiece = 65536;

void ChainStep(Chain* c) {
    UInt32 count = kPiece;
    // The resize may move the storage, which is allowed here because no read is in flight at this
    // point.
    c->got.resize(c->next + kPiece);
    const VYStatus err = KQRead64WithFlags(c->ref, &count, c->got.data() + c->next, &c->next, &c->pb, 0);
    // After kStatusPending the completion may already be running on another thread, so c is left
    // alone. A refused read gets no completion, so the chain has to be finished here.
    if (err != kStatusPending) {
        c->last = err;
        c->done.Finish();
    }
}

void ChainCompletion(KQParamBlock* pb) {
    Chain* c = reinterpret_cast<Chain*>(pb->ioRefCon);
    c->reads += 1;
    c->allOnIOThreads = c->allOnIOThreads && std::this_thread::get_id() != c->caller;
    c->next += pb->ioActCount;
    const VYStatus err = pb->ioResult.load();
    if (err != kErrNone) {
        // Drops the unread tail of the last piece. After 17 steps got holds 17 * 65536 = 1114112
        // bytes and is cut to 1060921.
        c->got.resize(c->next);
        c->last = err;
        c->done.Finish();
        return;
    }
    ChainStep(c);  // reuses the block: the layer is done with it once the completion runs
}

TEST_F(FileLayerAsync, CompletionsMayChainTheNextRead) {
    Chain chain;
    chain.caller = std::this_thread::get_id();
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &chain.ref), kErrNone);
    chain.pb.ioCompletion = ChainCompletion;
    chain.pb.ioRefCon = reinterpret_cast<RefConType>(&chain);
    KQIOCounters before{};
    ASSERT_EQ(KQGetFileIOCounters(chain.ref, &before), kErrNone);
    ChainStep(&chain);
    ASSERT_TRUE(chain.done.WaitFor(1));
    EXPECT_EQ(chain.last, kErrEOF);
    EXPECT_EQ(chain.got, contents_);
    // 1060921 / 65536 is 16, and one more read takes the last 12345 bytes and meets the end of
    // file, which makes 17.
    EXPECT_EQ(chain.reads, static_cast<int>(kSize / kPiece + 1));
    EXPECT_TRUE(chain.allOnIOThreads);
    KQIOCounters after{};
    ASSERT_EQ(KQGetFileIOCounters(chain.ref, &after), kErrNone);
    EXPECT_EQ(after.bytesRead - before.bytesRead, kSize);  // the reads reached the system
    // A lower bound, since one request may take more than one system call.
    EXPECT_GE(after.readCalls - before.readCalls, static_cast<UInt64>(chain.reads));
    EXPECT_EQ(KQClose(chain.ref), kErrNone);
}

// The first completion holds its file busy until the close has begun, so the
// requests queued behind it are still waiting when the close comes.
Tracker* gHolding = nullptr;

// Finish tells the test thread that it may start closing. The poll then ends when the reference is
// no longer known, which requires the close to retire the number before it waits for this
// completion. The deadline keeps the two from waiting on each other forever.
void HoldUntilClosing(Req* r) {
    gHolding->Finish();
    const SInt16 ref = static_cast<SInt16>(r->context);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        SInt64 eof = 0;
        if (KQGetEOF64(ref, &eof) == kErrReferenceNumber) break;  // the close has started
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(1ms);
    }
}

TEST_F(FileLayerAsync, CloseWaitsForRunningReadsAndCancelsQueuedOnes) {
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &ref), kErrNone);
    Tracker tracker, holding;
    gHolding = &holding;
    std::vector<std::unique_ptr<Req>> reqs;
    constexpr int kQueued = 20;
    // Runs to kQueued inclusive: request 0 is the holder and the 20 after it wait in the queue.
    for (int i = 0; i <= kQueued; ++i) {
        reqs.push_back(MakeReq(&tracker, 4096));
        if (i == 0) {
            reqs[0]->extra = HoldUntilClosing;
            reqs[0]->context = static_cast<RefConType>(ref);
        }
        ASSERT_EQ(StartRead(ref, reqs.back().get(), i * 4096, 4096), kStatusPending);
    }
    ASSERT_TRUE(holding.WaitFor(1));  // the first read is done and its completion runs
    EXPECT_EQ(KQClose(ref), kErrNone);
    // Everything has completed, exactly once, by the time the close returns.
    for (const auto& r : reqs)
        EXPECT_EQ(r->calls.load(), 1);
    EXPECT_EQ(reqs[0]->result, kErrNone);
    EXPECT_EQ(std::memcmp(reqs[0]->buffer.data(), contents_.data(), 4096), 0);
    for (int i = 1; i <= kQueued; ++i) {
        EXPECT_EQ(reqs[i]->result, kErrFileNotOpen);
        EXPECT_EQ(reqs[i]->actual, 0u);
        // Cancelled requests too are completed away from the thread that called the close.
        EXPECT_NE(reqs[i]->thread, std::this_thread::get_id());
    }
    reqs.clear();  // blocks and buffers go away: nothing may touch them now
    Tracker later;
    auto after = MakeReq(&later, 16);
    EXPECT_EQ(StartRead(ref, after.get(), 0, 16), kErrReferenceNumber);
}

TEST_F(FileLayerAsync, CloseWithConcurrentReadsRunning) {
    const std::string big = dir_.Join("big.bin");
    const std::vector<uint8_t> bytes = RandomBytes(16 << 20, 3);
    ASSERT_TRUE(WriteByteFile(big, bytes));
    // Which reads the close catches depends on timing, so several rounds are run.
    for (int round = 0; round < 5; ++round) {
        SInt16 ref = 0;
        ASSERT_EQ(KQOpenPath(big.c_str(), kKQPermRead, &ref), kErrNone);
        Tracker tracker;
        std::vector<std::unique_ptr<Req>> reqs;
        for (int i = 0; i < 16; ++i) {
            reqs.push_back(MakeReq(&tracker, 1 << 20));
            ASSERT_EQ(StartRead(ref, reqs.back().get(), SInt64{i} << 20, 1 << 20, kKQReadConcurrent),
                      kStatusPending);
        }
        EXPECT_EQ(KQClose(ref), kErrNone);
        for (int i = 0; i < 16; ++i) {
            const Req& r = *reqs[i];
            ASSERT_EQ(r.calls.load(), 1);
            // Both outcomes are valid, but nothing in between: a read is either complete with the
            // right bytes or cancelled.
            if (r.result == kErrNone) {
                ASSERT_EQ(r.actual, 1u << 20);
                ASSERT_EQ(std::memcmp(r.buffer.data(), bytes.data() + (size_t{1} << 20) * i, 1 << 20), 0);
            } else {
                ASSERT_EQ(r.result, kErrFileNotOpen);
            }
        }
    }
}

Tracker* gAllQueued = nullptr;

// Waits until the test has queued its other requests, since a close before that would make their
// StartRead calls fail. context holds the reference on entry and the status of the close on
// return.
void CloseOwnFile(Req* r) {
    gAllQueued->WaitFor(1);
    r->context = static_cast<RefConType>(KQClose(static_cast<SInt16>(r->context)));
}

TEST_F(FileLayerAsync, CompletionMayCloseItsOwnFile) {
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &ref), kErrNone);
    Tracker tracker, allQueued;
    gAllQueued = &allQueued;
    std::vector<std::unique_ptr<Req>> reqs;
    for (int i = 0; i < 6; ++i) {
        reqs.push_back(MakeReq(&tracker, 100));
        if (i == 0) {
            reqs[0]->extra = CloseOwnFile;
            reqs[0]->context = static_cast<RefConType>(ref);
        }
        ASSERT_EQ(StartRead(ref, reqs.back().get(), 0, 100), kStatusPending);
    }
    allQueued.Finish();
    ASSERT_TRUE(tracker.WaitFor(6));
    // The close succeeded although it was called from a completion of the same file, so it cannot
    // have waited for that completion to return.
    EXPECT_EQ(static_cast<VYStatus>(reqs[0]->context), kErrNone);
    EXPECT_EQ(reqs[0]->result, kErrNone);
    for (int i = 1; i < 6; ++i) {
        EXPECT_EQ(reqs[i]->calls.load(), 1);
        EXPECT_EQ(reqs[i]->result, kErrFileNotOpen);
    }
    EXPECT_EQ(KQClose(ref), kErrReferenceNumber);
}

TEST_F(FileLayerAsync, WritesThenReadInOrder) {
    const std::string path = dir_.Join("async-written.bin");
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path.c_str(), kKQPermReadWrite, &ref, kKQOpenCreate), kErrNone);
    Tracker tracker;
    std::vector<std::unique_ptr<Req>> writes;
    constexpr UInt32 kPart = 10000;
    for (int i = 0; i < 8; ++i) {
        // No buffer is needed, because the data is written straight from contents_.
        writes.push_back(MakeReq(&tracker, 0));
        UInt32 count = kPart;
        const SInt64 at = SInt64{i} * kPart;
        ASSERT_EQ(KQWrite64(ref, &count, contents_.data() + at, &at, &writes.back()->pb), kStatusPending);
    }
    auto read = MakeReq(&tracker, 8 * kPart);
    // Asks for one byte more than the writes produce, so kErrEOF with 80000 bytes shows that the
    // file ends exactly there. The extra byte would still fit in the spare 16.
    ASSERT_EQ(StartRead(ref, read.get(), 0, 8 * kPart + 1), kStatusPending);  // queued behind the writes
    ASSERT_TRUE(tracker.WaitFor(9));
    for (const auto& w : writes) {
        EXPECT_EQ(w->result, kErrNone);
        EXPECT_EQ(w->actual, kPart);
    }
    EXPECT_EQ(read->result, kErrEOF);
    ASSERT_EQ(read->actual, 8 * kPart);
    EXPECT_EQ(std::memcmp(read->buffer.data(), contents_.data(), 8 * kPart), 0);
    SInt64 eof = 0;
    ASSERT_EQ(KQGetEOF64(ref, &eof), kErrNone);
    EXPECT_EQ(eof, 8 * kPart);
    EXPECT_EQ(KQClose(ref), kErrNone);
}

TEST_F(FileLayerAsync, ReadsAboveFourGigabytes) {
    constexpr SInt64 kSparse = 5 * (SInt64{1} << 30);
    const std::string path = dir_.Join("large.bin");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    if (::ftruncate(fd, kSparse) != 0) {
        // Saved before the close, which may change errno.
        const int err = errno;
        ::close(fd);
        REQUIRE_OR_SKIP(false, "no sparse 5 GiB file here: " << std::strerror(err));
    }
    // This is 4294979574, ten bytes before a 4096 boundary. An offset cut to 32 bits would be
    // 12278, inside the hole, and would read zeros instead of the random bytes.
    const SInt64 at = (SInt64{1} << 32) + 4096 * 3 - 10;
    ASSERT_EQ(::pwrite(fd, contents_.data(), 100000, at), 100000);
    ::close(fd);
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path.c_str(), kKQPermRead, &ref), kErrNone);
    Tracker tracker;
    auto inside = MakeReq(&tracker, 100000);
    auto tail = MakeReq(&tracker, 100);
    ASSERT_EQ(StartRead(ref, inside.get(), at, 100000), kStatusPending);
    ASSERT_EQ(StartRead(ref, tail.get(), kSparse - 40, 100, kKQReadConcurrent), kStatusPending);
    ASSERT_TRUE(tracker.WaitFor(2));
    EXPECT_EQ(inside->result, kErrNone);
    EXPECT_EQ(std::memcmp(inside->buffer.data(), contents_.data(), 100000), 0);
    EXPECT_EQ(tail->result, kErrEOF);
    EXPECT_EQ(tail->actual, 40u);
    EXPECT_EQ(KQClose(ref), kErrNone);
}

}  // namespace
