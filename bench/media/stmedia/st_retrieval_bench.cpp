// Reading every sample of a 100 MB media through the sample-table handler, from first to last,
// against plain pread of the same byte ranges, in the same run so both see the same page
// cache. The media's samples (4 to 60 KiB each, back to back) are added as sample references
// to a base handler whose data reference is an alias to a file of random bytes made in a
// temporary folder at start-up; reads go through the bundle's file data handler.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/files/aliases.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_datarefs.h"
#include "media/stmedia/st_sample_refs.h"

namespace {

constexpr uint64_t kFileSize = 100ull << 20;

struct Media {
    std::string path;
    std::vector<uint32_t> sizes;
    uint32_t largest = 0;
};

const Media& BenchMedia() {
    static const Media media = [] {
        Media m;
        const char* base = std::getenv("TMPDIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/vistrel-retrieval-bench-XXXXXX";
        if (!::mkdtemp(dir.data())) std::abort();
        m.path = dir + "/samples.bin";
        std::mt19937 rng(1234);
        const int fd = ::open(m.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<uint32_t> block(1 << 18);
        for (uint64_t done = 0; done < kFileSize; done += block.size() * 4) {
            for (uint32_t& w : block)
                w = rng();
            if (::write(fd, block.data(), block.size() * 4) != static_cast<ssize_t>(block.size() * 4))
                std::abort();
        }
        // Written back and read once before any timing, so no benchmark pays for the writing.
        ::fsync(fd);
        ::close(fd);
        const int in = ::open(m.path.c_str(), O_RDONLY);
        std::vector<char> warm(1 << 20);
        while (::read(in, warm.data(), warm.size()) > 0) {
        }
        ::close(in);
        std::uniform_int_distribution<uint32_t> size(4096, 61440);
        for (uint64_t at = 0;;) {
            const uint32_t s = size(rng);
            if (at + s > kFileSize) break;
            m.sizes.push_back(s);
            m.largest = std::max(m.largest, s);
            at += s;
        }
        static std::string removeDir = dir;
        std::atexit([] {
            ::unlink((removeDir + "/samples.bin").c_str());
            ::rmdir(removeDir.c_str());
        });
        return m;
    }();
    return media;
}

// A base handler holding the media's samples, one time unit each.
ComponentInstance OpenMedia(benchmark::State& state) {
    const Media& m = BenchMedia();
    ComponentInstance mh = nullptr;
    AliasHandle alias = nullptr;
    NewAliasMinimalFromFullPath(static_cast<SInt16>(m.path.size()), m.path.data(), nullptr, nullptr, &alias);
    if (VistrelInitialize() != kErrNone || !alias ||
        OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &mh) != kErrNone ||
        MediaHandlerInit(mh, nullptr, reinterpret_cast<Handle>(alias), kAliasDataRefType) != kErrNone) {
        state.SkipWithError("open");
        return nullptr;
    }
    DisposeHandle(reinterpret_cast<Handle>(alias));
    MediaMediaTimeScaleChanged(mh, 600);
    Handle description = NewHandleClear(16);
    StoreBE32(*description, 16);
    StoreBE32(*description + 4, FourCC("raw "));
    std::vector<uint8_t> records(m.sizes.size() * kSTSampleReferenceSize);
    uint64_t at = 0;
    for (size_t i = 0; i < m.sizes.size(); ++i) {
        STStoreSampleReference(records.data(), i,
                               STSampleReference{static_cast<int64_t>(at), m.sizes[i], 1, 1, 0});
        at += m.sizes[i];
    }
    TimeValue time = 0;
    const VYStatus err = static_cast<VYStatus>(MediaAddSampleReferences(
        mh, description, static_cast<SInt32>(m.sizes.size()), records.data(), &time));
    DisposeHandle(description);
    if (err != kErrNone || MediaEnable(mh, true) != kErrNone) {
        state.SkipWithError("add samples");
        CloseComponent(mh);
        return nullptr;
    }
    return mh;
}

void BM_GetSampleB(benchmark::State& state) {
    const Media& m = BenchMedia();
    ComponentInstance mh = OpenMedia(state);
    if (!mh) return;
    std::vector<char> buffer(m.largest);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (TimeValue64 t = 0; t < static_cast<TimeValue64>(m.sizes.size()); ++t) {
            SInt64 size = 0;
            if (MediaGetSampleB(mh, &t, nullptr, nullptr, nullptr, buffer.data(), m.largest, &size, 1,
                                nullptr, nullptr, nullptr, nullptr) != kErrNone) {
                state.SkipWithError("read");
                break;
            }
            bytes += size;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(bytes);
    CloseComponent(mh);
}
BENCHMARK(BM_GetSampleB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetSampleIntoHandle(benchmark::State& state) {
    const Media& m = BenchMedia();
    ComponentInstance mh = OpenMedia(state);
    if (!mh) return;
    Handle h = NewHandle(static_cast<Size>(m.largest));
    int64_t bytes = 0;
    for (auto _ : state) {
        for (TimeValue t = 0; t < static_cast<TimeValue>(m.sizes.size()); ++t) {
            SInt32 size = 0;
            if (MediaGetSample(mh, h, 0, &size, t, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr) !=
                kErrNone) {
                state.SkipWithError("read");
                break;
            }
            bytes += size;
        }
        benchmark::DoNotOptimize(*h);
    }
    state.SetBytesProcessed(bytes);
    DisposeHandle(h);
    CloseComponent(mh);
}
BENCHMARK(BM_GetSampleIntoHandle)->Unit(benchmark::kMillisecond)->UseRealTime();

// The handler's own share: the same calls without a buffer (sizes and counts only), and the
// chunk's data handler reading the same ranges directly.
void BM_GetSampleBSizesOnly(benchmark::State& state) {
    const Media& m = BenchMedia();
    ComponentInstance mh = OpenMedia(state);
    if (!mh) return;
    for (auto _ : state) {
        for (TimeValue64 t = 0; t < static_cast<TimeValue64>(m.sizes.size()); ++t) {
            SInt64 size = 0;
            if (MediaGetSampleB(mh, &t, nullptr, nullptr, nullptr, nullptr, 0, &size, 1, nullptr, nullptr,
                                nullptr, nullptr) != kErrNone) {
                state.SkipWithError("sizes");
                break;
            }
        }
    }
    CloseComponent(mh);
}
BENCHMARK(BM_GetSampleBSizesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DataHandlerOnly(benchmark::State& state) {
    const Media& m = BenchMedia();
    ComponentInstance mh = OpenMedia(state);
    if (!mh) return;
    ComponentInstance dh = nullptr;
    if (MediaSTGetChunkDataHandler(mh, 1, &dh) != kErrNone || !dh) {
        state.SkipWithError("data handler");
        CloseComponent(mh);
        return;
    }
    std::vector<char> buffer(m.largest);
    int64_t bytes = 0;
    for (auto _ : state) {
        SInt64 at = 0;
        for (uint32_t size : m.sizes) {
            const wide offset{static_cast<SInt32>(at >> 32), static_cast<UInt32>(at)};
            if (DataHScheduleData64(dh, buffer.data(), &offset, static_cast<SInt32>(size), 0, nullptr,
                                    nullptr) != kErrNone) {
                state.SkipWithError("read");
                break;
            }
            at += size;
            bytes += size;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(bytes);
    CloseComponent(mh);
}
BENCHMARK(BM_DataHandlerOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pread(benchmark::State& state) {
    const Media& m = BenchMedia();
    const int fd = ::open(m.path.c_str(), O_RDONLY);
    std::vector<char> buffer(m.largest);
    int64_t bytes = 0;
    for (auto _ : state) {
        off_t at = 0;
        for (uint32_t size : m.sizes) {
            if (::pread(fd, buffer.data(), size, at) != static_cast<ssize_t>(size)) {
                state.SkipWithError("pread");
                break;
            }
            at += size;
            bytes += size;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(bytes);
    ::close(fd);
}
BENCHMARK(BM_Pread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two side by side: each iteration reads the whole media once by pread and once through the
// handler, in alternating order, with the same buffer and the same byte ranges, so both see the same
// page cache and machine load. `getsampleb_per_pread` is the handler's speed over pread's (1.0 is as
// fast), from the sums of both sides' wall times, `..._cpu` from the thread's processor time (on a
// loaded machine the wall times hold the waits for a processor); `handler_us` the handler's processor
// time a sample beyond pread's.
void BM_GetSampleBBesidePread(benchmark::State& state) {
    const Media& m = BenchMedia();
    ComponentInstance mh = OpenMedia(state);
    if (!mh) return;
    const int fd = ::open(m.path.c_str(), O_RDONLY);
    std::vector<char> buffer(m.largest);
    using Clock = std::chrono::steady_clock;
    auto threadCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
    };
    double ours = 0, theirs = 0, oursCpu = 0, theirsCpu = 0;
    bool oursFirst = false;
    auto readByPread = [&] {
        off_t at = 0;
        for (uint32_t size : m.sizes) {
            if (::pread(fd, buffer.data(), size, at) != static_cast<ssize_t>(size)) return false;
            at += size;
        }
        return true;
    };
    auto readByHandler = [&] {
        for (TimeValue64 t = 0; t < static_cast<TimeValue64>(m.sizes.size()); ++t) {
            SInt64 size = 0;
            if (MediaGetSampleB(mh, &t, nullptr, nullptr, nullptr, buffer.data(), m.largest, &size, 1, nullptr,
                                nullptr, nullptr, nullptr) != kErrNone)
                return false;
        }
        return true;
    };
    for (auto _ : state) {
        oursFirst = !oursFirst;
        for (int side = 0; side < 2; ++side) {
            const bool handler = (side == 0) == oursFirst;
            const auto t0 = Clock::now();
            const double c0 = threadCpu();
            if (!(handler ? readByHandler() : readByPread())) {
                state.SkipWithError("read");
                break;
            }
            (handler ? oursCpu : theirsCpu) += threadCpu() - c0;
            (handler ? ours : theirs) += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["getsampleb_per_pread"] = ours > 0 ? theirs / ours : 0;
    state.counters["getsampleb_per_pread_cpu"] = oursCpu > 0 ? theirsCpu / oursCpu : 0;
    state.counters["handler_us"] =
        state.iterations()
            ? (oursCpu - theirsCpu) * 1e6 / (static_cast<double>(state.iterations()) * m.sizes.size())
            : 0;
    ::close(fd);
    CloseComponent(mh);
}
BENCHMARK(BM_GetSampleBBesidePread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
