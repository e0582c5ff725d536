// Export utilities: 256 MiB written through the file data handler by rDataHWrite, in 1 MiB and in
// 64 KiB pieces, beside pwrite(2) of the same pieces to a file in the same folder (and fsync(2) at
// the end, as the handler flushes the file when it is closed for writing), in turns
// (VISTREL_BENCH_ROUNDS rounds, 3 by default); and the cost of one ParseSnd and one AIFF-C header
// write per call.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "export/formats/sound/snd_resource.h"
#include "export/formats/sound/sound_file_headers.h"
#include "export/utils/export_utils.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/files/aliases.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"

namespace {

// Times three paths through the export code. For the bulk write, BM_DataHandlerWrite makes one
// piece of data and hands it to OursWrite and PwriteWrite, which write it over and over until
// kTotal bytes are out and return seconds, or -1 on failure. OpenFileHandler gives both handler
// benchmarks an open component on a file that they have created beforehand. Files are removed
// before their folder, since rmdir takes an empty folder only. The total is 268,435,456 bytes, a
// whole number of pieces at both registered sizes (256 of 1 MiB, 4,096 of 64 KiB).
constexpr int64_t kTotal = int64_t(256) << 20;

// An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so it needs a writable
// buffer, and the vector built from the string has no terminating zero until one is pushed. An
// empty result means that no folder was made.
std::string BenchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vistrel-export-bench-XXXXXX";
    std::vector<char> name(dir.begin(), dir.end());
    name.push_back(0);
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns null on failure; otherwise the caller owns the component and must end it with
// CloseComponent. The length goes through SInt16, so the path must stay below 32,768 bytes.
DataHandler OpenFileHandler(const std::string& path) {
    AliasHandle alias = nullptr;
    if (NewAliasMinimalFromFullPath(static_cast<SInt16>(path.size()), path.c_str(), nullptr, nullptr, &alias) !=
        kErrNone)
        return nullptr;
    DataHandler dh = nullptr;
    if (OpenADefaultComponent(FourCC("dhlr"), FourCC("alis"), &dh) != kErrNone ||
        DataHSetDataRef(dh, reinterpret_cast<Handle>(alias)) != kErrNone) {
        // The component can be open already when it is DataHSetDataRef that failed.
        if (dh) CloseComponent(dh);
        dh = nullptr;
    }
    // Reached on success and on failure alike, so the alias never outlives this call.
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return dh;
}

double OursWrite(const std::string& path, const std::vector<char>& piece) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    std::fclose(f);
    // The empty file exists before the clock starts, while opening the handler is part of the
    // measured time.
    const auto start = std::chrono::steady_clock::now();
    DataHandler dh = OpenFileHandler(path);
    if (!dh || DataHOpenForWrite(dh) != kErrNone) return -1;
    const SInt32 size = static_cast<SInt32>(piece.size());
    for (int64_t at = 0; at < kTotal; at += size) {
        // The 64-bit position is split into a signed high and an unsigned low half: 3 MiB gives 0
        // and 3,145,728.
        const wide offset{static_cast<int32_t>(at >> 32), static_cast<uint32_t>(at)};
        if (rDataHWrite(dh, const_cast<char*>(piece.data()), &offset, size) != kErrNone) return -1;
    }
    // Closing comes before the clock is read, so that the flush counts as part of the write.
    DataHCloseForWrite(dh);
    CloseComponent(dh);
    const double s = Seconds(start);
    std::remove(path.c_str());
    return s;
}

double PwriteWrite(const std::string& path, const std::vector<char>& piece) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return -1;
    // A short write is treated as a failure, not continued; the comma expression closes the
    // descriptor and then yields -1.
    for (int64_t at = 0; at < kTotal; at += int64_t(piece.size()))
        if (::pwrite(fd, piece.data(), piece.size(), at) != ssize_t(piece.size())) return ::close(fd), -1;
    // The file data handler flushes the file to the disk when it closes it for writing: the same here.
    if (::fsync(fd) != 0) return ::close(fd), -1;
    ::close(fd);
    const double s = Seconds(start);
    std::remove(path.c_str());
    return s;
}

void BM_DataHandlerWrite(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string dir = BenchFolder();
    if (dir.empty()) return state.SkipWithError("no folder");
    std::vector<char> piece(size_t(state.range(0)));
    // 131 is odd, so the low byte runs through all 256 values before repeating; piece[2] is 262 -
    // 256 = 6.
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = char(i * 131);
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(BenchRounds(3), [&] { return OursWrite(dir + "/ours.bin", piece); },
                      [&] { return PwriteWrite(dir + "/pwrite.bin", piece); });
    ::rmdir(dir.c_str());
    if (!t.ok) return state.SkipWithError("a write failed");
    // vs_pwrite: pwrite's time over ours (1 or more: ours as fast).
    state.counters["vs_pwrite"] = t.ratioMedian;
    state.counters["vs_pwrite_low"] = t.ratioLow;
    state.counters["vs_pwrite_high"] = t.ratioHigh;
    // 256.0 is kTotal in MiB and must change with it; a median of 0.5 s gives 512 MiB/s.
    state.counters["ours_MiB_s"] = 256.0 / t.aMedian;
    state.counters["pwrite_MiB_s"] = 256.0 / t.bMedian;
    state.counters["rounds"] = t.rounds;
}
// One iteration is enough, as the rounds are repeated inside TimePairs.
BENCHMARK(BM_DataHandlerWrite)->Arg(1 << 20)->Arg(64 << 10)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ParseSnd(benchmark::State& state) {
    // Format 1, one modifier, a sound command, an extended 16-bit stereo header and 4096 frames.
    std::vector<uint8_t> r(20 + 64 + 4096 * 4, 0);
    StoreBE16(&r[0], 1), StoreBE16(&r[2], 1), StoreBE16(&r[4], 5), StoreBE32(&r[6], 0x80), StoreBE16(&r[10], 1);
    StoreBE16(&r[12], 0x8050), StoreBE32(&r[16], 20);
    // The sound header starts at byte 20, the offset stored at byte 16, so these positions are 20
    // plus the field's place in the header. The rate is 16.16 fixed point; 44100 << 16 is above
    // the signed 32-bit maximum, hence the unsigned literal.
    StoreBE32(&r[24], 2), StoreBE32(&r[28], 44100u << 16), r[40] = 0xFF, StoreBE32(&r[42], 4096);
    StoreBE16(&r[68], 16);
    Handle sound = NewHandle(Size(r.size()));
    std::copy(r.begin(), r.end(), *sound);
    // One descriptor handle serves all the calls, which keeps its creation out of the timing.
    Handle desc = NewHandle(0);
    for (auto _ : state) {
        SInt32 header, data, frames, bpp, fpp;
        benchmark::DoNotOptimize(ParseSnd(sound, desc, &header, &data, &frames, &bpp, &fpp, false));
    }
    DisposeHandle(desc);
    DisposeHandle(sound);
}
BENCHMARK(BM_ParseSnd);

void BM_AIFFHeaderWrite(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string dir = BenchFolder();
    const std::string path = dir + "/header.aifc";
    if (FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
    DataHandler dh = OpenFileHandler(path);
    if (!dh || DataHOpenForWrite(dh) != kErrNone) return state.SkipWithError("no handler");
    for (auto _ : state) {
        // Reset for each call, so that each header is written from the start of the file and not
        // after the previous one.
        SInt32 offset = 0;
        benchmark::DoNotOptimize(rSetupAIFFHeader(dh, &offset, 1, 22050u << 16, 8, FourCC("ORV3"), 6000, 0, nullptr));
    }
    DataHCloseForWrite(dh);
    CloseComponent(dh);
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
}
BENCHMARK(BM_AIFFHeaderWrite);

}  // namespace

BENCHMARK_MAIN();
