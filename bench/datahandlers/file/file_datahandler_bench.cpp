// The scheduled file data handler against plain pread: one 200 MB file read from
// start to end in 64 KiB pieces, in the same run so both see the same page cache.
// The file is made in a temporary folder at start-up and removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "datahandlers/file/scheduled_file_dh.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/files/aliases.h"
#include "host/files/file_layer.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/timebase/idle_manager.h"

namespace {

// The sizes divide evenly: 209,715,200 bytes is 200 writes of 1 MiB or 3,200 reads of 65,536
// bytes, so no loop meets a short last piece.
constexpr SInt64 kFileSize = 200LL << 20;
constexpr SInt32 kChunk = 64 << 10;

const std::string& BenchFile() {
    // The lambda runs once, on the first call; later calls return the same path.
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/vistrel-dh-bench-XXXXXX";
        // mkdtemp replaces the X's inside the string itself, so dir holds the real folder name
        // from here on.
        if (!::mkdtemp(dir.data())) std::abort();
        std::string p = dir + "/movie.bin";
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 131 + 7);
        for (SInt64 done = 0; done < kFileSize; done += static_cast<SInt64>(chunk.size()))
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) std::abort();
        ::close(fd);
        // atexit takes a plain function, so the lambda cannot capture dir and reads this static
        // instead. Being constructed before the handler is registered, it is destroyed only after
        // the handler has run.
        static std::string removeDir = dir;
        std::atexit([] {
            ::unlink((removeDir + "/movie.bin").c_str());
            ::rmdir(removeDir.c_str());
        });
        return p;
    }();
    return path;
}

// The caller closes the returned handler. An error set here, before the timing loop, makes that
// loop run zero times.
DataHandler OpenHandler(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("initialize");
        return nullptr;
    }
    const std::string& p = BenchFile();
    AliasHandle alias = nullptr;
    NewAliasMinimalFromFullPath(static_cast<SInt16>(p.size()), p.data(), nullptr, nullptr, &alias);
    DataHandler dh = nullptr;
    if (!alias || OpenADefaultComponent(FourCC("dhlr"), FourCC("alis"), &dh) != kErrNone ||
        DataHSetDataRef(dh, alias) != kErrNone || DataHOpenForRead(dh) != kErrNone) {
        state.SkipWithError("open");
    }
    DisposeHandle(alias);
    return dh;
}

void BM_PreadSequential(benchmark::State& state) {
    const int fd = ::open(BenchFile().c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buf(kChunk);
    for (auto _ : state) {
        for (SInt64 offset = 0; offset < kFileSize; offset += kChunk)
            if (::pread(fd, buf.data(), kChunk, offset) != kChunk) state.SkipWithError("pread");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    ::close(fd);
}

// Reads due at once: each call reads straight into the buffer and completes before it returns.
void BM_ScheduledImmediate(benchmark::State& state) {
    DataHandler dh = OpenHandler(state);
    std::vector<char> buf(kChunk);
    for (auto _ : state) {
        for (SInt64 offset = 0; offset < kFileSize; offset += kChunk) {
            const wide at = Int64ToWide(offset);
            if (DataHScheduleData64(dh, buf.data(), &at, kChunk, 0, nullptr, nullptr) != kErrNone)
                state.SkipWithError("schedule");
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    CloseComponent(dh);
}

// One buffer of the read-ahead ring. While done is false a read may still write into the buffer,
// so it must not be reused. The vector of slots is never resized, which keeps the addresses passed
// as refCon valid.
struct Slot {
    std::vector<char> buffer = std::vector<char>(kChunk);
    bool done = true;
};

void MarkDone(Ptr, RefConType refCon, VYStatus) {
    reinterpret_cast<Slot*>(refCon)->done = true;
}

// A player's pattern: 4, 16 or 64 reads scheduled ahead with deadlines, read ahead
// on the host's I/O threads (adjoining ones together), delivered at task calls.
void BM_ScheduledWithDeadlines(benchmark::State& state) {
    DataHandler dh = OpenHandler(state);
    const int ahead = static_cast<int>(state.range(0));
    std::vector<Slot> slots(ahead);
    // The counters are not tied to one handler, so the reads made before this run are subtracted
    // at the end.
    const KQIOCounters before = KQGetIOCounters();
    for (auto _ : state) {
        // next is the offset of the next piece to schedule and finished the bytes delivered. They
        // differ by at most ahead pieces, for example 256 KiB with 4 slots.
        SInt64 next = 0, finished = 0;
        int slot = 0;
        auto schedule = [&](Slot& s) {
            DataHScheduleRecord sched{};
            // With a scale of 1000 units per second, the deadline lies 20 ms ahead.
            sched.timeNeededBy.value = Int64ToWide(VYIdleManagerNow() + 20);
            sched.timeNeededBy.scale = 1000;
            const wide at = Int64ToWide(next);
            // Cleared before the call: if the completion ran before the call returned, clearing it
            // afterwards would erase the result and the wait would never end.
            s.done = false;
            DataHScheduleData64(dh, s.buffer.data(), &at, kChunk, reinterpret_cast<RefConType>(&s), &sched,
                                MarkDone);
            next += kChunk;
        };
        for (Slot& s : slots)
            schedule(s);
        while (finished < kFileSize) {
            // Slots are refilled in ring order, so this one holds the oldest outstanding piece.
            // DataHTask has to be called repeatedly because completions are delivered from it.
            while (!slots[slot].done)
                DataHTask(dh);
            finished += kChunk;
            // Once the whole file is scheduled, slots are no longer refilled and the loop only
            // drains the remaining ones.
            if (next < kFileSize) schedule(slots[slot]);
            slot = (slot + 1) % ahead;
        }
        for (Slot& s : slots)
            while (!s.done)
                DataHTask(dh);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    // Host reads per pass: how well adjoining reads were joined.
    state.counters["host_reads"] = static_cast<double>(KQGetIOCounters().readCalls - before.readCalls) /
                                   static_cast<double>(state.iterations());
    CloseComponent(dh);
    // Taken after the close, so it shows read-aheads that outlived the handler.
    state.counters["left_in_flight"] = ScheduledKFSDataHReadAheadsInFlight();
}

// Wall-clock time is used because reads done on I/O threads do not show in this thread's CPU time.
BENCHMARK(BM_PreadSequential)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ScheduledImmediate)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ScheduledWithDeadlines)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
// Repeating the first benchmark last shows how far conditions such as the page cache drifted
// during the run.
BENCHMARK(BM_PreadSequential)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime()
    ->Name("BM_PreadSequential/again");

}  // namespace
