// The compound-file reader beside libgsf's OLE reader (gsf_infile_msole_new, gsf_infile_child_by_name,
// gsf_input_read) on files `gsf createole` writes here: a FlashPix-shaped file of about 40 MB (seven
// resolution storages, each with its sub-image header and data streams, and the property sets), every stream
// found by its path and read whole; one 64 MB stream read in 64 KB pieces front to back; and opening the file
// and finding a stream three storages down. The sides take turns (TimePairs); vs_gsf above 1: ours is faster.
#include <benchmark/benchmark.h>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/compound_files.h"
#include "codecs/image/flashpix/compound_file.h"

namespace {
namespace fs = std::filesystem;

// Builds compound files with gsf, keeps them in memory and times two readers over the same bytes.
// Make turns a directory tree into a CompoundFixture, which Shaped and Large each build once and
// share between rounds. Ours and Gsf wrap the two readers behind the same Open(path), which walks
// the storages down to a stream. The benchmarks give TimePairs one callback per reader; each opens
// the file anew inside the timed part, and any failed open or short read turns the time into -1
// through Seconds.
struct CompoundFixture {
    std::vector<uint8_t> bytes;
    std::vector<std::string> streams;  // paths, names joined by '/'
    uint64_t streamBytes = 0;
    bool ok = false;
};

void WriteFile(const fs::path& p, size_t size, unsigned seed) {
    std::vector<char> b(size);
    // Without the i >> 9 term each 512-byte block would be the same, since i * 131 repeats every
    // 256 bytes. With seed 5, byte 0 is 5 and byte 512 is 6.
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<char>((i * 131 + (i >> 9) + seed) & 0xFF);
    std::ofstream(p, std::ios::binary).write(b.data(), static_cast<std::streamsize>(size));
}

// Writes the tree with `make`, has gsf turn it into a compound file and lists its streams with our reader.
CompoundFixture Make(const std::string& name, void (*make)(const fs::path&)) {
    CompoundFixture f;
    const fs::path dir = BenchScratchPath("compound", name);
    const fs::path out = BenchScratchPath("compound", name + ".cf");
    // Clears what an interrupted run may have left, which would otherwise end up in the new file.
    fs::remove_all(dir);
    fs::create_directories(dir);
    make(dir);
    std::string members;
    // Lists the top level only; storages go in as directory names. The names hold spaces and a
    // control character, hence the quotes. The iteration order is unspecified, so the order of
    // streams in the file may differ between machines.
    for (const auto& e : fs::directory_iterator(dir)) members += " '" + e.path().filename().string() + "'";
    const std::string cmd = "cd '" + dir.string() + "' && gsf createole '" + out.string() + "'" + members + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    // The tree goes before the result is checked, so a failed conversion does not leave it behind.
    fs::remove_all(dir);
    if (rc != 0) return f;
    std::ifstream in(out, std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(out);
    std::vector<VistrelStorageItem> items;
    std::string why;
    if (VistrelListCompoundFile(f.bytes.data(), f.bytes.size(), &items, &why) != 0) return f;
    for (const VistrelStorageItem& it : items) {
        // Only items of type 2 are kept as streams, so streamBytes adds up exactly the bytes that
        // the benchmarks read.
        if (it.type != 2) continue;
        f.streams.push_back(it.path);
        f.streamBytes += it.size;
    }
    // A file without streams counts as a failure, which lets the sequential benchmark use
    // streams[0] unchecked.
    f.ok = !f.streams.empty();
    return f;
}

void FlashPixShaped(const fs::path& dir) {
    WriteFile(dir / "\x05Image Contents", 2000, 1);
    WriteFile(dir / "\x05SummaryInformation", 600, 2);
    WriteFile(dir / "\x05Image Info", 900, 3);
    // Seven resolutions of a 4096 x 3072 image, each a quarter of the one above (about 40 MB in all).
    size_t data = 30u << 20;
    for (int r = 0; r < 7; ++r) {
        char res[32];
        std::snprintf(res, sizeof res, "Resolution %04d", r);
        const fs::path d = dir / "Data Object Store 000001" / res;
        fs::create_directories(d);
        // The header grows with the data: 30 MB gives 28 + 16 * 2561 = 41004 bytes. For the
        // smallest level, 7680 bytes, the division gives 0 and the + 1 leaves a header of 44
        // bytes.
        WriteFile(d / "Subimage 0000 Header", 28 + 16 * (data / 12288 + 1), 10 + r);
        WriteFile(d / "Subimage 0000 Data", data, 20 + r);
        data /= 4;
    }
    WriteFile(dir / "Data Object Store 000001" / "\x05" "Data Object 000001", 700, 4);
}

void OneLargeStream(const fs::path& dir) { WriteFile(dir / "Large", 64u << 20, 5); }

// The static is built on the first call. The benchmarks call this before their timed loop, so
// making the fixture is not measured.
const CompoundFixture& Shaped() {
    static const CompoundFixture f = Make("shaped", FlashPixShaped);
    return f;
}
const CompoundFixture& Large() {
    static const CompoundFixture f = Make("large", OneLargeStream);
    return f;
}

// "A/B/C" gives three parts, the last being the stream. An empty path gives none, and Ours::Open
// takes parts.back(), so its path must not be empty.
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream ss(path);
    std::string p;
    while (std::getline(ss, p, '/')) parts.push_back(p);
    return parts;
}

// Ours: the file opened over the memory spooler.
struct Ours {
    // Stays null if the file can't be opened; Open then returns null, and the deletion does
    // nothing.
    TMS_OLEStorage* root = nullptr;
    explicit Ours(const std::vector<uint8_t>& bytes) {
        // The size is narrowed to UInt32, so a fixture must stay below 4 GB. The cast only drops
        // const, because Ptr is a pointer to writable bytes.
        TBasicSpooler* sp = new TImdcSpooler(reinterpret_cast<Ptr>(const_cast<uint8_t*>(bytes.data())),
                                             static_cast<UInt32>(bytes.size()), 10240, ICMDataProcRecord{});
        OpenRootOLEStorageBySpooler(&sp, &root);
    }
    ~Ours() { delete root; }
    std::unique_ptr<TMS_OLEStream> Open(const std::string& path) const {
        const std::vector<std::string> parts = Split(path);
        // Owns the storages opened on the way and frees them on every return. The root is not
        // among them, as the destructor deletes it. The returned stream therefore lives on after
        // its parent storage objects are gone.
        std::vector<std::unique_ptr<TMS_OLEStorage>> held;
        TMS_OLEStorage* at = root;
        // Written as i + 1 < size rather than i < size - 1, which would wrap around for an empty
        // list.
        for (size_t i = 0; at && i + 1 < parts.size(); ++i) {
            TMS_OLEStorage* sub = nullptr;
            if (at->OpenStorage(parts[i].c_str(), nullptr, 16, nullptr, 0, &sub) != 0) return nullptr;
            held.emplace_back(sub);
            at = sub;
        }
        TMS_OLEStream* s = nullptr;
        if (!at || at->OpenStream(parts.back().c_str(), nullptr, 16, 0, &s) != 0) return nullptr;
        return std::unique_ptr<TMS_OLEStream>(s);
    }
};

// libgsf's side over the same bytes.
struct Gsf {
    GsfInput* input = nullptr;
    GsfInfile* ole = nullptr;
    explicit Gsf(const std::vector<uint8_t>& bytes) {
        // The static makes gsf_init run once per process, although a Gsf is built in every round
        // and a thousand times in a row by the deep lookup.
        static const bool started = (gsf_init(), true);
        (void)started;
        // FALSE tells libgsf not to free the memory, which belongs to the fixture's vector and
        // must outlive this object.
        input = gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE);
        GError* err = nullptr;
        ole = gsf_infile_msole_new(input, &err);
        // On an error ole stays null, so Open returns null and the benchmark reports the failure.
        if (err) g_error_free(err);
    }
    ~Gsf() {
        if (ole) g_object_unref(ole);
        if (input) g_object_unref(input);
    }
    GsfInput* Open(const std::string& path) const {
        // Takes a reference of its own, so the loop can release each parent in the same way
        // without using up the one the destructor drops. The caller must unref the result.
        GsfInput* at = ole ? GSF_INPUT(g_object_ref(ole)) : nullptr;
        for (const std::string& part : Split(path)) {
            if (!at) return nullptr;
            GsfInput* child = gsf_infile_child_by_name(GSF_INFILE(at), part.c_str());
            g_object_unref(at);
            at = child;
        }
        return at;
    }
};

// Wall time of one run. Readers created inside the callback are also destroyed there, so closing
// the file is part of the time.
double Seconds(const std::function<bool()>& run) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return -1;
    return SecondsSince(start);
}

void Report(benchmark::State& state, const PairedTimes& t, double bytes) {
    // There are no pixels here, so 0 is passed and the MP/s counter is replaced by megabytes of
    // 10^6 bytes: 67108864 bytes in 10 ms are about 6711 MB/s.
    ReportPairs(state, t, "gsf", 0);
    state.counters.erase("MP/s");
    if (t.aMedian > 0) state.counters["MB/s"] = bytes / t.aMedian / 1e6;
    if (t.bMedian > 0) state.counters["gsf_MB/s"] = bytes / t.bMedian / 1e6;
}

// Every stream of the FlashPix-shaped file, each found by its path and read whole.
void BM_EveryStream(benchmark::State& state) {
    const CompoundFixture& f = Shaped();
    if (!f.ok) return state.SkipWithError("the fixture could not be made (gsf createole needed)");
    // Allocated once outside the timing and used by both sides. It must hold the largest stream
    // whole, which is 30 MB in this fixture.
    std::vector<uint8_t> buffer(64u << 20);
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(5),
            [&] {
                return Seconds([&] {
                    Ours ours(f.bytes);
                    for (const std::string& p : f.streams) {
                        auto s = ours.Open(p);
                        UInt32 length = 0, read = 0;
                        // The order counts: length is filled in before Read uses it. A read that
                        // succeeds but returns fewer bytes also fails the round.
                        if (!s || s->GetLengthInBytes(&length) || s->Read(buffer.data(), length, &read) || read != length)
                            return false;
                    }
                    return true;
                });
            },
            [&] {
                return Seconds([&] {
                    Gsf gsf(f.bytes);
                    for (const std::string& p : f.streams) {
                        GsfInput* s = gsf.Open(p);
                        if (!s) return false;
                        const gsf_off_t size = gsf_input_size(s);
                        // An empty stream passes without a read, so a null result can only mean
                        // failure. Passing the buffer makes libgsf copy the bytes out, as our Read
                        // does.
                        const bool ok = size == 0 || gsf_input_read(s, static_cast<size_t>(size), buffer.data());
                        g_object_unref(s);
                        if (!ok) return false;
                    }
                    return true;
                });
            });
        if (!t.ok) return state.SkipWithError("a read failed");
        Report(state, t, static_cast<double>(f.streamBytes));
    }
}
BENCHMARK(BM_EveryStream)->Iterations(1)->Unit(benchmark::kMillisecond);

// One 64 MB stream front to back in 64 KB pieces.
void BM_LargeStreamSequential(benchmark::State& state) {
    const CompoundFixture& f = Large();
    if (!f.ok) return state.SkipWithError("the fixture could not be made (gsf createole needed)");
    constexpr UInt32 kPiece = 64 * 1024;
    std::vector<uint8_t> buffer(kPiece);
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(5),
            [&] {
                return Seconds([&] {
                    Ours ours(f.bytes);
                    auto s = ours.Open(f.streams[0]);
                    UInt32 length = 0;
                    if (!s || s->GetLengthInBytes(&length)) return false;
                    // 64 MB makes 1024 full pieces; the minimum would shorten a last partial one.
                    // Since a short read returns at once, done always moves on by n.
                    for (UInt32 done = 0; done < length;) {
                        UInt32 n = std::min(kPiece, length - done), read = 0;
                        if (s->Read(buffer.data(), n, &read) || read != n) return false;
                        done += n;
                    }
                    return true;
                });
            },
            [&] {
                return Seconds([&] {
                    Gsf gsf(f.bytes);
                    GsfInput* s = gsf.Open(f.streams[0]);
                    if (!s) return false;
                    const gsf_off_t size = gsf_input_size(s);
                    bool ok = true;
                    for (gsf_off_t done = 0; ok && done < size;) {
                        const size_t n = static_cast<size_t>(std::min<gsf_off_t>(kPiece, size - done));
                        ok = gsf_input_read(s, n, buffer.data()) != nullptr;
                        done += static_cast<gsf_off_t>(n);
                    }
                    g_object_unref(s);
                    return ok;
                });
            });
        if (!t.ok) return state.SkipWithError("a read failed");
        Report(state, t, static_cast<double>(f.streamBytes));
    }
}
BENCHMARK(BM_LargeStreamSequential)->Iterations(1)->Unit(benchmark::kMillisecond);

// Opening the file and finding a stream three storages down (a thousand times a unit).
void BM_OpenAndFindDeep(benchmark::State& state) {
    const CompoundFixture& f = Shaped();
    if (!f.ok) return state.SkipWithError("the fixture could not be made (gsf createole needed)");
    // The smallest resolution's header, 44 bytes long. It is never read, so the time is all
    // opening, lookup and closing.
    const std::string deep = "Data Object Store 000001/Resolution 0006/Subimage 0000 Header";
    constexpr int kTimes = 1000;
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(5),
            [&] {
                // The total is divided by kTimes to give seconds per open. A failure stays
                // negative after the division: -1 becomes -0.001.
                return Seconds([&] {
                    for (int i = 0; i < kTimes; ++i) {
                        Ours ours(f.bytes);
                        if (!ours.Open(deep)) return false;
                    }
                    return true;
                }) / kTimes;
            },
            [&] {
                return Seconds([&] {
                    for (int i = 0; i < kTimes; ++i) {
                        Gsf gsf(f.bytes);
                        GsfInput* s = gsf.Open(deep);
                        if (!s) return false;
                        g_object_unref(s);
                    }
                    return true;
                }) / kTimes;
            });
        if (!t.ok) return state.SkipWithError("the stream was not found");
        ReportPairs(state, t, "gsf", 0);
        state.counters.erase("MP/s");
        // The medians are already per open, so the factor only turns seconds into microseconds.
        state.counters["open_find_us"] = t.aMedian * 1e6;
        state.counters["gsf_open_find_us"] = t.bMedian * 1e6;
    }
}
BENCHMARK(BM_OpenAndFindDeep)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
