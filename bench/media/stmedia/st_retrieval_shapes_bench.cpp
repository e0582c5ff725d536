// One GetSampleB per sample, in order, over the media shapes where the per-sample cost shows:
// many tiny samples of uneven sizes in a few chunks of about 1 MiB (10 thousand to 1 million
// samples, always 11 chunks: the cost per sample must not grow with the samples in a chunk),
// and 60 s of 48 kHz stereo 16-bit sound in one-second chunks (2.88 million samples of 4
// bytes). Each reports the time per sample ("per_sample"). The samples are added as sample
// references to a base handler whose data reference is an alias to a file of random bytes made
// in a temporary folder at start-up; reads go through the bundle's file data handler.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/files/aliases.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_datarefs.h"
#include "media/stmedia/st_sample_refs.h"

namespace {

constexpr uint64_t kFileSize = 16ull << 20;
constexpr uint32_t kChunks = 11;
constexpr uint32_t kPcmRate = 48000;
constexpr uint32_t kPcmSeconds = 60;

const std::string& DataFile() {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/vistrel-shapes-bench-XXXXXX";
        if (!::mkdtemp(dir.data())) std::abort();
        std::string file = dir + "/samples.bin";
        std::mt19937 rng(99);
        std::vector<uint32_t> block(1 << 16);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (uint64_t done = 0; done < kFileSize; done += block.size() * 4) {
            for (uint32_t& w : block)
                w = rng();
            if (::write(fd, block.data(), block.size() * 4) != static_cast<ssize_t>(block.size() * 4))
                std::abort();
        }
        ::close(fd);
        static std::string removeDir = dir;
        std::atexit([] {
            ::unlink((removeDir + "/samples.bin").c_str());
            ::rmdir(removeDir.c_str());
        });
        return file;
    }();
    return path;
}

// A base handler over the data file holding the runs {size, count} back to back from offset 0,
// one time unit per sample, in chunks of at most maxChunk bytes; null (and the state skipped)
// on failure or when the chunks come out other than `chunks`.
ComponentInstance OpenShape(benchmark::State& state, const std::vector<STSampleReference>& runs,
                            SInt32 maxChunk, UInt32 chunks) {
    const std::string& path = DataFile();
    ComponentInstance mh = nullptr;
    AliasHandle alias = nullptr;
    NewAliasMinimalFromFullPath(static_cast<SInt16>(path.size()), path.data(), nullptr, nullptr, &alias);
    if (VistrelInitialize() != kErrNone || !alias ||
        OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &mh) != kErrNone ||
        MediaHandlerInit(mh, nullptr, reinterpret_cast<Handle>(alias), kAliasDataRefType) != kErrNone) {
        state.SkipWithError("open");
        return nullptr;
    }
    DisposeHandle(reinterpret_cast<Handle>(alias));
    MediaMediaTimeScaleChanged(mh, kPcmRate);
    MediaSetPreferredChunkSize(mh, 0, maxChunk);
    Handle description = NewHandleClear(16);
    StoreBE32(*description, 16);
    StoreBE32(*description + 4, FourCC("raw "));
    std::vector<uint8_t> records(runs.size() * kSTSampleReferenceSize);
    for (size_t i = 0; i < runs.size(); ++i)
        STStoreSampleReference(records.data(), i, runs[i]);
    TimeValue time = 0;
    const VYStatus err = static_cast<VYStatus>(
        MediaAddSampleReferences(mh, description, static_cast<SInt32>(runs.size()), records.data(), &time));
    DisposeHandle(description);
    UInt32 made = 0;
    if (err != kErrNone || MediaEnable(mh, true) != kErrNone || MediaSTGetNumChunks(mh, &made) != kErrNone ||
        made != chunks) {
        state.SkipWithError("add samples");
        CloseComponent(mh);
        return nullptr;
    }
    return mh;
}

// Reads every sample alone, in order, into a buffer of its size (and hashes it with md5).
void ReadEverySample(benchmark::State& state, ComponentInstance mh, uint64_t samples, uint32_t largest,
                     bool md5) {
    std::vector<char> buffer(largest);
    char hex[32];
    for (auto _ : state) {
        for (TimeValue64 t = 0; t < static_cast<TimeValue64>(samples); ++t) {
            SInt64 size = 0;
            if (VYStatus r = MediaGetSampleB(mh, &t, nullptr, nullptr, nullptr, buffer.data(), largest,
                                                    &size, 1, nullptr, nullptr, nullptr, nullptr)) {
                state.SkipWithError(("read: " + std::to_string(r) + " at " + std::to_string(t)).c_str());
                return;
            }
            if (md5) MD5::HexInto(buffer.data(), static_cast<size_t>(size), hex);
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::DoNotOptimize(hex);
    }
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(samples),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Many tiny samples (4 to 20 bytes) in 11 chunks, one reference per sample.
void BM_TinySamplesIn11Chunks(benchmark::State& state) {
    const uint32_t samples = static_cast<uint32_t>(state.range(0));
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> sizeOf(4, 20);
    std::vector<STSampleReference> runs(samples);
    int64_t at = 0;
    for (STSampleReference& r : runs) {
        const uint32_t size = sizeOf(rng);
        r = STSampleReference{at, size, 1, 1, 0};
        at += size;
    }
    const SInt32 maxChunk = static_cast<SInt32>((at + kChunks - 1) / kChunks + 20);
    ComponentInstance mh = OpenShape(state, runs, maxChunk, kChunks);
    if (!mh) return;
    ReadEverySample(state, mh, samples, 20, state.range(1) != 0);
    CloseComponent(mh);
}
BENCHMARK(BM_TinySamplesIn11Chunks)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->ArgNames({"samples", "md5"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 60 s of stereo 16-bit sound at 48 kHz in one-second chunks: 4-byte samples of one size.
void BM_PcmInOneSecondChunks(benchmark::State& state) {
    std::vector<STSampleReference> runs(kPcmSeconds);
    for (uint32_t s = 0; s < kPcmSeconds; ++s)
        runs[s] = STSampleReference{int64_t{s} * kPcmRate * 4, kPcmRate * 4, 1, kPcmRate, 0};
    ComponentInstance mh = OpenShape(state, runs, static_cast<SInt32>(kPcmRate * 4), kPcmSeconds);
    if (!mh) return;
    ReadEverySample(state, mh, uint64_t{kPcmRate} * kPcmSeconds, 4, state.range(0) != 0);
    CloseComponent(mh);
}
BENCHMARK(BM_PcmInOneSecondChunks)
    ->ArgName("md5")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
