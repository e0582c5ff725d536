// The read scheduler under load: many clients on several threads post reads with
// mixed deadlines, cancel some, finish and close, while every host read is counted
// on its way to the file layer. Each read is checked against pread of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "datahandlers/readscheduler/read_scheduler_internal.h"
#include "tests/datahandlers/readscheduler/read_scheduler_fixture.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace rstest;
using namespace std::chrono_literals;

// Passes every host read on and keeps, for each request, how many of its host reads
// are in flight. Requests with a host read in flight are issued requests, so there
// are never more of them than the scheduler's limit.
class InFlightCounter {
  public:
    // Hook and Trampoline are static functions with no context argument of their own, so both
    // reach the counter through this one instance. The language runs its initialization once even
    // when several threads arrive together.
    static InFlightCounter& Get() {
        static InFlightCounter counter;
        return counter;
    }
    // Clears only the totals. blocks_ and perRequest_ stay, because Trampoline still needs the
    // entry of any host read in flight to find its completion.
    void Install() {
        std::lock_guard<std::mutex> lock(mutex_);
        peak_ = 0;
        reads_ = 0;
        RSSetHostReadHook(&Hook);
    }
    void Remove() { RSSetHostReadHook(nullptr); }
    size_t Peak() {
        std::lock_guard<std::mutex> lock(mutex_);
        return peak_;
    }
    size_t Reads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reads_;
    }

  private:
    struct Held {
        KQCompletionProcPtr completion;
        RefConType request;
    };
    // Takes the place of the host read: remembers the block's own completion, puts Trampoline
    // there instead and then starts the real read, so a read is counted from before its start
    // until just before its completion runs.
    static VYStatus Hook(SInt16 refNum, UInt32* count, void* buffer, const SInt64* offset, KQParamBlock* pb,
                      UInt32 flags) {
        InFlightCounter& c = Get();
        // All host reads of one request carry the same refcon, so perRequest_ counts them under
        // one key.
        const RefConType request = reinterpret_cast<VYKQReadBlock*>(pb->ioRefCon)->refcon;
        {
            // The entry must exist before the read starts, since the completion may run on another
            // thread before KQRead64WithFlags returns. The lock ends with this block because
            // Trampoline takes the same mutex, which is not recursive.
            std::lock_guard<std::mutex> lock(c.mutex_);
            c.blocks_[pb] = Held{pb->ioCompletion, request};
            ++c.perRequest_[request];
            ++c.reads_;
            // The map's size counts requests, not host reads: two blocks of one request and one of
            // another give 2.
            c.peak_ = std::max(c.peak_, c.perRequest_.size());
        }
        pb->ioCompletion = &Trampoline;
        const VYStatus err = KQRead64WithFlags(refNum, count, buffer, offset, pb, flags);
        // A negative result is taken as a read that never started: the block gets its own
        // completion back and the counts are undone here, as Trampoline will not do it.
        if (err < 0) {
            std::lock_guard<std::mutex> lock(c.mutex_);
            pb->ioCompletion = c.blocks_[pb].completion;
            c.Forget(pb);
        }
        return err;
    }
    static void Trampoline(KQParamBlock* pb) {
        InFlightCounter& c = Get();
        KQCompletionProcPtr completion = nullptr;
        {
            std::lock_guard<std::mutex> lock(c.mutex_);
            completion = c.blocks_[pb].completion;
            // Forgotten before the completion is called: the completion may reuse the block or
            // start another request, which would otherwise be counted together with this finished
            // one and push the peak over the limit.
            c.Forget(pb);
        }
        completion(pb);
    }
    // The caller holds mutex_. An entry is erased when its count reaches 0, since peak_ is taken
    // from the map's size and a leftover zero would count as a request in flight.
    void Forget(KQParamBlock* pb) {
        const RefConType request = blocks_[pb].request;
        blocks_.erase(pb);
        if (--perRequest_[request] == 0) perRequest_.erase(request);
    }

    std::mutex mutex_;
    std::map<KQParamBlock*, Held> blocks_;
    std::map<RefConType, int> perRequest_;
    size_t peak_ = 0;
    size_t reads_ = 0;
};

// Its address is the refcon and its buffer the target of the read, so it must stay in place until
// the completion has run. The tests hold it by unique_ptr, which lets their vectors grow without
// moving it.
struct TrackedRead {
    SInt64 offset = 0;
    UInt32 size = 0;
    size_t file = 0;
    std::vector<uint8_t> buffer;
    std::atomic<int> calls{0};
    std::atomic<VYStatus> status{1};
    bool cancelled = false;
    std::vector<uint8_t> afterCancel;  // the buffer as the cancel left it

    static void Proc(RefConType refcon, VYStatus status) {
        auto* self = reinterpret_cast<TrackedRead*>(refcon);
        // Stored before calls goes up, so whoever sees the call counted also sees its status.
        self->status.store(status);
        self->calls.fetch_add(1);
    }
};

struct TestFile {
    std::string path;
    size_t size;
};

class ReadSchedulerLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The second size ends 17 bytes past a megabyte, so its last block is a partial one. The
        // third is just above the longest read, 199999 bytes.
        const size_t sizes[] = {3 * 1024 * 1024, 1024 * 1024 + 17, 200000};
        for (size_t i = 0; i < 3; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "load%zu", i);
            const std::string path = dir_.Join(name);
            // Each file gets its own seed, 11 to 13, so bytes delivered from the wrong file do not
            // match.
            ASSERT_TRUE(WriteByteFile(path, RandomBytes(sizes[i], static_cast<uint32_t>(i + 11))));
            files_.push_back({path, sizes[i]});
        }
        InFlightCounter::Get().Install();
        RSResetPeakOutstanding();
    }
    void TearDown() override { InFlightCounter::Get().Remove(); }

    // What a read must hold once delivered, from pread of the file.
    void Check(const TrackedRead& r) {
        // Reads plain fields that the workers wrote, so it may run only after their threads are
        // joined. A failed ASSERT leaves just this call, and the caller goes on to the next read.
        const TestFile& f = files_[r.file];
        ASSERT_EQ(1, r.calls.load()) << r.size << " at " << r.offset;
        const VYStatus status = r.status.load();
        const std::vector<uint8_t> untouched(r.size, 0xA5);
        // A cancel may come too late. Then the status is that of the delivered read, and the
        // checks below apply to it as to any other.
        if (r.cancelled) {
            EXPECT_TRUE(r.buffer == r.afterCancel) << "written after its cancel returned";
            if (status == kErrReadCancelled) {
                EXPECT_TRUE(r.buffer == untouched);
                return;
            }
        }
        if (static_cast<size_t>(r.offset) >= f.size) {
            EXPECT_EQ(kErrEOF, status);
            EXPECT_TRUE(r.buffer == untouched);
            return;
        }
        // In the 200000-byte file, 5000 bytes at 199000 end at 204000 and report the end of file;
        // 1000 bytes there end exactly at 200000 and do not.
        EXPECT_EQ(r.offset + r.size > static_cast<SInt64>(f.size) ? kErrEOF : kErrNone, status)
            << r.size << " at " << r.offset;
        std::vector<uint8_t> want = PreadBytes(f.path, r.offset, r.size);
        // The part past the end must be delivered as zeros, not left at the 0xA5 fill.
        want.resize(r.size, 0);
        EXPECT_TRUE(want == r.buffer) << r.size << " at " << r.offset << " of file " << r.file;
    }

    ScopedTempDir dir_;
    std::vector<TestFile> files_;
};

TEST_F(ReadSchedulerLoadTest, ManyClientsWithMixedDeadlinesGetEveryByteRight) {
    constexpr int kThreads = 8;
    constexpr int kReadsPerThread = 150;
    // Sized before the threads start and never resized, so each worker fills its own element
    // without a lock.
    std::vector<std::vector<std::unique_ptr<TrackedRead>>> perThread(kThreads);
    // Workers count failures instead of asserting, because an ASSERT would only end the worker and
    // not the test.
    std::atomic<int> failures{0};

    auto worker = [&](int t) {
        // A fixed seed for each thread repeats its choices on every run; only the clock and the
        // interleaving differ.
        std::mt19937 rng(1000 + t);
        // Thread 2, for example, reads files 2 and 0. The two files of a thread always differ,
        // which lets the cancel below tell by file which client a read belongs to.
        ClientOf clients[2] = {ClientOf(files_[t % 3].path), ClientOf(files_[(t + 1) % 3].path)};
        const size_t fileOf[2] = {static_cast<size_t>(t % 3), static_cast<size_t>((t + 1) % 3)};
        if (clients[0].status() != kErrNone || clients[1].status() != kErrNone) {
            ++failures;
            return;
        }
        auto& reads = perThread[t];
        for (int i = 0; i < kReadsPerThread; ++i) {
            const int which = static_cast<int>(rng() % 2);
            auto r = std::make_unique<TrackedRead>();
            r->file = fileOf[which];
            const size_t fileSize = files_[r->file].size;
            // Up to 1999 bytes past the end, so some reads cross the end of the file and some
            // start beyond it.
            r->offset = static_cast<SInt64>(rng() % (fileSize + 2000));
            switch (rng() % 4) {
                case 0:
                    r->size = 1 + rng() % 64;
                    break;
                case 1:
                    r->size = 100 + rng() % 5000;
                    break;
                case 2:
                    r->size = 30000 + rng() % 10000;
                    break;
                default:
                    r->size = 60000 + rng() % 140000;
                    break;
            }
            r->buffer.assign(r->size, 0xA5);
            const UInt64 now = Microseconds();
            UInt64 deadline = 0;
            switch (rng() % 4) {
                case 0:
                    deadline = 0;
                    break;
                case 1:
                    deadline = now - 1000;
                    break;  // overdue
                case 2:
                    deadline = now + rng() % 1500000;
                    break;  // soon
                default:
                    deadline = now + 30'000'000;
                    break;  // only a finish brings it
            }
            const UInt32 flags = rng() % 8 == 0 ? kRSFlagNeverCombine : 0;
            if (RSRequest(clients[which].get(), r->offset, r->size, r->buffer.data(), TrackedRead::Proc,
                          reinterpret_cast<RefConType>(r.get()), deadline, flags) != kErrNone) {
                ++failures;
                return;
            }
            // Moving the pointer leaves the TrackedRead where it is, so the refcon already posted
            // stays valid.
            reads.push_back(std::move(r));
            if (i % 10 == 9) {
                // Cancel one of this client's earlier reads; from its return on, the
                // buffer must stay as it is.
                TrackedRead* victim = nullptr;
                // Goes from the newest read back and takes each candidate with a chance of one in
                // three, so victims may be pending, in flight or long delivered. It may also find
                // none.
                for (int k = static_cast<int>(reads.size()) - 1; k >= 0 && !victim; --k) {
                    if (reads[k]->file == fileOf[which] && !reads[k]->cancelled && rng() % 3 == 0)
                        victim = reads[k].get();
                }
                if (victim) {
                    victim->cancelled = true;
                    RSFinish(clients[which].get(), victim->buffer.data(), true);
                    victim->afterCancel = victim->buffer;
                }
            }
            if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 20));
        }
        // A null buffer finishes everything the client still has pending. It must come before the
        // clients are destroyed, as reads with the 30-second deadline are still waiting here.
        for (ClientOf& c : clients)
            RSFinish(c.get(), nullptr, false);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (auto& th : threads)
        th.join();
    ASSERT_EQ(0, failures.load());

    size_t cancelledForReal = 0;
    for (auto& reads : perThread) {
        for (auto& r : reads) {
            Check(*r);
            if (r->cancelled && r->status.load() == kErrReadCancelled) ++cancelledForReal;
        }
    }
    // At least one cancel must have caught a pending read, or the checks on cancelled buffers
    // would have tested nothing.
    EXPECT_GT(cancelledForReal, 0u);
    EXPECT_LE(InFlightCounter::Get().Peak(), 4u);
    EXPECT_LE(Stats().peakOutstanding, 4u);
    // Without this, a hook that was never called would pass the limit above with a peak of 0.
    EXPECT_GT(InFlightCounter::Get().Reads(), 0u);
}

TEST_F(ReadSchedulerLoadTest, ClientsComeAndGoWhileOthersRead) {
    constexpr int kReaders = 4;
    constexpr int kChurners = 3;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::vector<std::unique_ptr<TrackedRead>>> perReader(kReaders);

    auto reader = [&](int t) {
        std::mt19937 rng(77 + t);
        ClientOf client(files_[0].path);
        if (client.status() != kErrNone) {
            ++failures;
            return;
        }
        for (int i = 0; i < 200; ++i) {
            auto r = std::make_unique<TrackedRead>();
            r->file = 0;
            r->offset = static_cast<SInt64>(rng() % files_[0].size);
            r->size = 1 + rng() % 70000;
            r->buffer.assign(r->size, 0xA5);
            if (RSRequest(client.get(), r->offset, r->size, r->buffer.data(), TrackedRead::Proc,
                          reinterpret_cast<RefConType>(r.get()), Microseconds() + rng() % 300000, 0) != kErrNone)
                ++failures;
            perReader[t].push_back(std::move(r));
            if (i % 20 == 19) RSFinish(client.get(), nullptr, false);
        }
        RSFinish(client.get(), nullptr, false);
    };
    // Open a client of the same file, post reads that can only come at a distant
    // deadline, and close it: the close cancels them, and nothing else is disturbed.
    auto churner = [&](int t) {
        std::mt19937 rng(500 + t);
        while (!stop.load()) {
            // Churner 0 shares file 0 with the readers; churners 1 and 2 open and close clients of
            // the other two files.
            ClientOf client(files_[t % 3].path);
            if (client.status() != kErrNone) {
                ++failures;
                return;
            }
            std::vector<std::unique_ptr<TrackedRead>> reads;
            for (int i = 0; i < 3; ++i) {
                auto r = std::make_unique<TrackedRead>();
                // Offset and size stay below 101000, well inside the smallest file, so the end of
                // file is no possible status here.
                r->offset = static_cast<SInt64>(rng() % 100000);
                r->size = 1 + rng() % 1000;
                r->buffer.assign(r->size, 0xA5);
                RSRequest(client.get(), r->offset, r->size, r->buffer.data(), TrackedRead::Proc,
                          reinterpret_cast<RefConType>(r.get()), Microseconds() + 60'000'000, 0);
                reads.push_back(std::move(r));
            }
            // Every completion must have run when this returns: the results are read without
            // waiting, and the buffers are freed at the end of the round.
            client.Close();
            for (auto& r : reads) {
                // Cancelled, unless a read of another client already in flight held its
                // bytes: then it came with that read.
                const VYStatus status = r->status.load();
                std::vector<uint8_t> want(r->size, 0xA5);
                if (status == kErrNone) want = PreadBytes(files_[t % 3].path, r->offset, r->size);
                if (r->calls.load() != 1 || (status != kErrReadCancelled && status != kErrNone) ||
                    r->buffer != want)
                    ++failures;
            }
        }
    };

    std::vector<std::thread> churners;
    for (int t = 0; t < kChurners; ++t)
        churners.emplace_back(churner, t);
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t)
        readers.emplace_back(reader, t);
    for (auto& th : readers)
        th.join();
    // Set only after the readers are done, so clients come and go during all their reads, and
    // before the join, as the churners loop until they see it.
    stop = true;
    for (auto& th : churners)
        th.join();
    EXPECT_EQ(0, failures.load());
    for (auto& reads : perReader)
        for (auto& r : reads)
            Check(*r);
    EXPECT_LE(InFlightCounter::Get().Peak(), 4u);
}

}  // namespace
