// The file layer against plain pread on a cached file: what a reference, the
// queue and the hand-off to an I/O thread cost per request.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/files/file_layer.h"

namespace {

// Times sequential reads of one 64 MiB file through plain pread, through blocking
// KQRead64WithFlags calls and through batches of pending ones. The benchmarks share the file that
// BenchFile makes on its first call, and step their offsets by the same rule. In the asynchronous
// case the completion counts into a Waiter, and an iteration ends once its whole batch has
// reported.
constexpr size_t kFileSize = 64 << 20;

// One cached file for every benchmark, removed at exit.
const std::string& BenchFile() {
    // The initialiser runs on the first call, which each benchmark makes before its timed loop, so
    // writing the file is not measured.
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string p = std::string(base && *base ? base : "/tmp") + "/vistrel-bench-XXXXXX";
        // mkstemp writes the chosen name over the X's in place, so p holds the real path from here
        // on.
        const int fd = ::mkstemp(p.data());
        std::vector<char> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 131);
        for (size_t done = 0; done < kFileSize; done += chunk.size()) {
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) std::abort();
        }
        ::close(fd);
        std::atexit([] { ::unlink(BenchFile().c_str()); });
        return p;
    }();
    return path;
}

void BM_Pread(benchmark::State& state) {
    const size_t size = state.range(0);
    const int fd = ::open(BenchFile().c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buf(size);
    off_t offset = 0;
    for (auto _ : state) {
        if (::pread(fd, buf.data(), size, offset) != static_cast<ssize_t>(size)) state.SkipWithError("pread");
        // Wraps so that the next read still fits in the file. With 1 MiB reads the modulus is 63
        // MiB: after the read at 62 MiB the offset becomes 63 % 63 = 0.
        offset = (offset + size) % (kFileSize - size);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    ::close(fd);
}
BENCHMARK(BM_Pread)->Arg(4096)->Arg(65536)->Arg(1 << 20);

void BM_SyncRead(benchmark::State& state) {
    const UInt32 size = static_cast<UInt32>(state.range(0));
    SInt16 ref = 0;
    if (KQOpenPath(BenchFile().c_str(), kKQPermRead, &ref) != kErrNone) return state.SkipWithError("open");
    std::vector<char> buf(size);
    SInt64 offset = 0;
    for (auto _ : state) {
        // Set afresh on each pass, because the call gets its address and may change it.
        UInt32 count = size;
        if (KQRead64WithFlags(ref, &count, buf.data(), &offset, nullptr, 0) != kErrNone)
            state.SkipWithError("read");
        offset = (offset + size) % (kFileSize - size);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    KQClose(ref);
}
BENCHMARK(BM_SyncRead)->Arg(4096)->Arg(65536)->Arg(1 << 20);

struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    int done = 0;
};

// Notifies while holding the lock, so the waiting function cannot wake, return and destroy its
// Waiter between the count and the notify.
void Done(KQParamBlock* pb) {
    Waiter* w = reinterpret_cast<Waiter*>(pb->ioRefCon);
    std::lock_guard<std::mutex> lock(w->mutex);
    ++w->done;
    w->cv.notify_one();
}

// Requests kept in flight at once: range(1); in-order or concurrent: range(2).
void BM_AsyncRead(benchmark::State& state) {
    const UInt32 size = static_cast<UInt32>(state.range(0));
    const int depth = static_cast<int>(state.range(1));
    const UInt32 flags = state.range(2) ? kKQReadConcurrent : 0;
    SInt16 ref = 0;
    if (KQOpenPath(BenchFile().c_str(), kKQPermRead, &ref) != kErrNone) return state.SkipWithError("open");
    // One buffer and one block for each request in flight; both vectors get their full size here,
    // so the addresses handed out stay put.
    std::vector<std::vector<char>> bufs(depth, std::vector<char>(size));
    std::vector<KQParamBlock> blocks(depth);
    Waiter waiter;
    SInt64 offset = 0;
    for (auto _ : state) {
        // Needs no lock: the last wait returned after the whole batch had counted, so no Done call
        // is outstanding.
        waiter.done = 0;
        for (int i = 0; i < depth; ++i) {
            blocks[i].ioCompletion = Done;
            blocks[i].ioRefCon = reinterpret_cast<RefConType>(&waiter);
            UInt32 count = size;
            if (KQRead64WithFlags(ref, &count, bufs[i].data(), &offset, &blocks[i], flags) !=
                kStatusPending) {
                state.SkipWithError("start");
            }
            offset = (offset + size) % (kFileSize - size);
        }
        std::unique_lock<std::mutex> lock(waiter.mutex);
        // The predicate covers completions that arrive before the wait starts, as well as spurious
        // wakeups.
        waiter.cv.wait(lock, [&] { return waiter.done == depth; });
    }
    // One iteration moves a whole batch: 16 requests of 65536 bytes make 1 MiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * depth));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * depth));
    KQClose(ref);
}
// Wall time, since this thread sleeps while the reads run and its CPU time would miss them.
BENCHMARK(BM_AsyncRead)
    ->Args({4096, 1, 0})
    ->Args({65536, 1, 0})
    ->Args({65536, 16, 0})
    ->Args({65536, 16, 1})
    ->Args({1 << 20, 16, 1})
    ->UseRealTime();

}  // namespace
