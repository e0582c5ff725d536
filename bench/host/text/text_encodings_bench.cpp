// The text converter beside the C library's iconv(3) on the same bytes, and identification beside
// memchr: 1 MB of Shift-JIS (the Japanese fixture's text over and over: kana, kanji, half-width
// katakana and ASCII) to UTF-16, the same text as UTF-16 to UTF-8, and identification of 1 MB of
// UTF-8 (no zero byte, so memchr reads all of it). Each pair is timed in alternating rounds of
// processor time (bench/support). Counters: vs_iconv or vs_memchr (the median of the rounds'
// theirs-over-ours ratios: above 1 ours is faster), their range, each side's median per run in
// milliseconds and our rate in MB/s.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/bedrock/bkstring.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/text/text_encodings.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kSize = 1 << 20;

Bytes Fixture(const char* name) {
    std::string path = VISTREL_TEST_DATA;
    path += "/text/";
    path += name;
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fixture's lines repeated up to 1 MB, cut at a line end so no character is split.
Bytes MegabyteOf(const char* name) {
    const Bytes one = Fixture(name);
    Bytes out;
    if (one.empty()) return out;
    while (out.size() + one.size() <= kSize)
        out.insert(out.end(), one.begin(), one.end());
    return out;
}

// iconv's conversion of the whole input into a buffer made once.
struct Iconv {
    iconv_t cd;
    Bytes out;
    size_t used = 0;
    Iconv(const char* to, const char* from, size_t room) : cd(iconv_open(to, from)), out(room) {}
    ~Iconv() { iconv_close(cd); }
    bool Run(const Bytes& in) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
        size_t il = in.size();
        char* op = reinterpret_cast<char*>(out.data());
        size_t ol = out.size();
        const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
        used = out.size() - ol;
        return ok;
    }
};

void Report(benchmark::State& state, const PairedTimes& t, const char* anchor, size_t bytes) {
    ReportPairs(state, t, anchor, 0);
    state.counters.erase("MP/s");
    state.counters["MB/s"] = static_cast<double>(bytes) / 1e6 / t.aMedian;
}

void Paired(benchmark::State& state, const std::function<bool()>& ours, const std::function<bool()>& theirs,
            const char* anchor, size_t bytes) {
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(21), ours, theirs);
    if (!t.ok) {
        state.SkipWithError("a side failed");
        return;
    }
    Report(state, t, anchor, bytes);
}

void BM_ShiftJISToUTF16(benchmark::State& state) {
    const Bytes sjis = MegabyteOf("japanese.txt");
    Handle h = NewHandle(0);
    Iconv lib("UTF-16LE", "CP932", sjis.size() * 2);
    Paired(state,
           [&] {
               return VYTextConvertBufferToHandle(sjis.data(), sjis.size(), kBKStringEncodingOrvaneJapanese,
                                                  kBKStringEncodingUTF16LE, h) == kErrNone;
           },
           [&] { return lib.Run(sjis); }, "iconv", sjis.size());
    DisposeHandle(h);
}
BENCHMARK(BM_ShiftJISToUTF16)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_UTF16ToUTF8(benchmark::State& state) {
    // The same Japanese text as UTF-16: made by iconv, so both sides read the same units.
    const Bytes sjis = MegabyteOf("japanese.txt");
    Iconv make("UTF-16LE", "CP932", sjis.size() * 2);
    if (!make.Run(sjis)) {
        state.SkipWithError("iconv cannot make the UTF-16 text");
        return;
    }
    const Bytes utf16(make.out.begin(), make.out.begin() + static_cast<long>(make.used));
    Handle h = NewHandle(0);
    Iconv lib("UTF-8", "UTF-16LE", utf16.size() * 2);
    Paired(state,
           [&] {
               return VYTextConvertBufferToHandle(utf16.data(), utf16.size(), kBKStringEncodingUTF16LE,
                                                  kBKStringEncodingUTF8, h) == kErrNone;
           },
           [&] { return lib.Run(utf16); }, "iconv", utf16.size());
    DisposeHandle(h);
}
BENCHMARK(BM_UTF16ToUTF8)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdentifyUTF8(benchmark::State& state) {
    const Bytes utf8 = MegabyteOf("japanese.utf8");
    Paired(state,
           [&] {
               UInt32 form;
               ByteCount offset, length;
               const VYStatus err = VYIdentifyTextBufferFormat(utf8.data(), utf8.size(), &form, &offset, &length);
               benchmark::DoNotOptimize(form);
               return err == kErrNone && form == kVYUnicodeUTF8Form;
           },
           [&] {
               const void* zero = std::memchr(utf8.data(), 0, utf8.size());
               benchmark::DoNotOptimize(zero);
               return zero == nullptr;
           },
           "memchr", utf8.size());
}
BENCHMARK(BM_IdentifyUTF8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
