// The property-set reader and the colour operations: every property of tests/data/flashpix/props.cf's set
// loaded (Init and GetProperty of each ID) beside libgsf's gsf_doc_meta_data_read_from_msole reading the same
// stream; YCbCrTo32ARGB over a 4096 x 3072 draw place beside libswscale converting the same channels as
// yuv444p to argb on one thread; ColorOperWholeSale with a twist and a contrast (no peer does this
// transform), in MP/s. The sides take turns (TimePairs); vs_... above 1: ours is faster.
#include <benchmark/benchmark.h>

#include <gsf/gsf-doc-meta-data.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-utils.h>
extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/pixfmt.h>
}

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "bench/support/bench_support.h"
#include "codecs/image/flashpix/fpx_colour.h"
#include "codecs/image/flashpix/fpx_property_set.h"
#include "host/memory/memory.h"

namespace {

// Gives seconds, or -1 when the callable fails. The sign survives the division by kTimes further
// down: -1 / 200 is still negative.
double Seconds(const std::function<bool()>& run) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return -1;
    return SecondsSince(start);
}

// A file that cannot be opened gives an empty vector, which the benchmark takes as missing.
std::vector<uint8_t> Props() {
    std::ifstream in(VISTREL_TEST_DATA "/flashpix/props.cf", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_LoadEveryProperty(benchmark::State& state) {
    static const std::vector<uint8_t> bytes = Props();
    if (bytes.empty()) return state.SkipWithError("tests/data/flashpix/props.cf is missing");
    // One load is very short, so each sample times 200 of them and divides by the same number.
    constexpr int kTimes = 200;
    gsf_init();
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(5),
            [&] {
                return Seconds([&] {
                    for (int n = 0; n < kTimes; ++n) {
                        TBasicSpooler* sp = new TImdcSpooler(reinterpret_cast<Ptr>(const_cast<uint8_t*>(bytes.data())),
                                                             static_cast<UInt32>(bytes.size()), 10240, ICMDataProcRecord{});
                        TMS_OLEStorage* root = nullptr;
                        // The two conventions differ: a nonzero result is an error here, while
                        // OpenPropertySet and Init return true on success.
                        if (OpenRootOLEStorageBySpooler(&sp, &root)) return false;
                        TFPX_OLEStorage storage(root);
                        TFPX_OLEPropertySet* set = nullptr;
                        if (!storage.OpenPropertySet(GUID{}, "\x05Values", &set, 16)) return false;
                        // Declared after storage and therefore destroyed before it, so the set is
                        // gone by the time its storage closes. Both happen in every pass and are
                        // part of the time.
                        std::unique_ptr<TFPX_OLEPropertySet> held(set);
                        if (!set->Init()) return false;
                        std::vector<UInt32> ids;
                        // The IDs are copied out first, so that no iterator into the set's table
                        // is held while GetProperty works on the set.
                        for (const auto& e : set->GetTable()) ids.push_back(e.id);
                        for (UInt32 id : ids) {
                            // A property that was loaded belongs to this loop, which deletes it
                            // straight away.
                            TFPX_OLEProperty* p = nullptr;
                            if (set->GetProperty(id, &p)) delete p;
                        }
                    }
                    return true;
                }) / kTimes;
            },
            [&] {
                return Seconds([&] {
                    for (int n = 0; n < kTimes; ++n) {
                        // The bytes are used in place and not taken over; the static vector
                        // outlives every input made here.
                        GsfInput* in = gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE);
                        GError* err = nullptr;
                        GsfInfile* ole = gsf_infile_msole_new(in, &err);
                        if (!ole) return false;
                        GsfInput* stream = gsf_infile_child_by_name(ole, "\x05Values");
                        if (!stream) return false;
                        GsfDocMetaData* meta = gsf_doc_meta_data_new();
                        GError* read = gsf_doc_meta_data_read_from_msole(meta, stream);
                        if (read) g_error_free(read);
                        g_object_unref(meta);
                        g_object_unref(stream);
                        g_object_unref(ole);
                        g_object_unref(in);
                    }
                    return true;
                }) / kTimes;
            });
        if (!t.ok) return state.SkipWithError("a read failed");
        ReportPairs(state, t, "gsf", 0);
        state.counters.erase("MP/s");
        // The median is already that of a single load, so this is microseconds per set: 0.00002 s
        // shows as 20.
        state.counters["set_us"] = t.aMedian * 1e6;
    }
}
BENCHMARK(BM_LoadEveryProperty)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int kW = 4096, kH = 3072;

// The same random samples in two layouts, interleaved for our conversion and in planes for
// libswscale, so both sides convert identical pixels.
struct Picture {
    std::vector<uint8_t> argb;  // alpha, Y, C1, C2 per pixel
    std::vector<uint8_t> planes[3];
    Picture() {
        // The fixed seed gives the same picture in every run and in both benchmarks.
        std::mt19937 rng(5);
        argb.resize(size_t{kW} * kH * 4);
        for (auto& p : planes) p.resize(size_t{kW} * kH);
        for (size_t i = 0; i < size_t{kW} * kH; ++i) {
            // The declarators are evaluated in order, so the three draws always go to y, c1 and c2
            // in turn; each cast keeps the low 8 bits.
            const uint8_t y = static_cast<uint8_t>(rng()), c1 = static_cast<uint8_t>(rng()), c2 = static_cast<uint8_t>(rng());
            argb[4 * i] = 255;
            argb[4 * i + 1] = y;
            argb[4 * i + 2] = c1;
            argb[4 * i + 3] = c2;
            planes[0][i] = y;
            planes[1][i] = c1;
            planes[2][i] = c2;
        }
    }
};

// Describes pixels as a 32-bit image of kW x kH without copying it, so the vector must hold at
// least kW * kH * 4 bytes and must not be resized or destroyed while the place is in use.
FPXDrawPlace PlaceOver(std::vector<uint8_t>& pixels) {
    PixMap pm{};
    pm.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    // Rows are packed, 4096 * 4 = 16384 bytes each, matching the way Picture lays them out.
    pm.rowBytes = kW * 4;
    pm.pixelSize = 32;
    FPXDrawPlace dp{};
    FPXShlb_UpdateDrawPlace(nullptr, pm, Rect{0, 0, static_cast<SInt16>(kH), static_cast<SInt16>(kW)}, &dp);
    return dp;
}

void BM_YCbCrTo32ARGB(benchmark::State& state) {
    static const Picture pic;
    Handle tables = nullptr, pin = nullptr;
    // The lookup tables are built once ahead of the loop, so their cost is not part of the
    // conversion's time.
    InitYcc2RGBLut(&tables);
    InitPinLut(&pin);
    std::vector<uint8_t> work(pic.argb.size()), out(pic.argb.size());
    // Source and destination have the same size, so there is no scaling and only the change of
    // format is measured.
    SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV444P, kW, kH, AV_PIX_FMT_ARGB, SWS_POINT, nullptr,
                                     nullptr, nullptr);
    if (!sws) return state.SkipWithError("libswscale refused the conversion");
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(5),
            [&] {
                // Our conversion overwrites its input, so each round starts from a fresh copy;
                // otherwise the second round would convert pixels that are already RGB. The copy
                // stays outside Seconds and is not timed.
                std::memcpy(work.data(), pic.argb.data(), work.size());
                FPXDrawPlace dp = PlaceOver(work);
                return Seconds([&] { return YCbCrTo32ARGB(tables, pin, &dp) == 0; });
            },
            [&] {
                // This side writes to a separate buffer and leaves the planes as they are, so it
                // needs no restoring between rounds.
                const uint8_t* src[4] = {pic.planes[0].data(), pic.planes[1].data(), pic.planes[2].data(), nullptr};
                const int srcStride[4] = {kW, kW, kW, 0};
                uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
                const int dstStride[4] = {kW * 4, 0, 0, 0};
                // sws_scale returns the number of rows written, so anything other than kH is a
                // failure.
                return Seconds([&] { return sws_scale(sws, src, srcStride, 0, kH, dst, dstStride) == kH; });
            });
        if (!t.ok) return state.SkipWithError("a conversion failed");
        ReportPairs(state, t, "swscale", double(kW) * kH);
    }
    sws_freeContext(sws);
    DisposeHandle(tables);
    DisposeHandle(pin);
}
BENCHMARK(BM_YCbCrTo32ARGB)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ColorOperWholeSale(benchmark::State& state) {
    static const Picture pic;
    std::vector<uint8_t> work(pic.argb.size());
    // Sixteen floats, four to a row, with a last row of 0, 0, 0, 1. They are copied into a handle
    // because the operation takes the twist as one.
    const float twist[16] = {1.1f, 0.05f, -0.02f, 0.01f, 0.0f, 0.9f, 0.1f, -0.03f, 0.02f, -0.1f, 1.05f, 0.02f,
                             0, 0, 0, 1};
    Handle twistH = NewHandle(sizeof twist);
    std::memcpy(*twistH, twist, sizeof twist);
    const float c = 1.4f;
    Handle contrast = NewHandle(sizeof c);
    std::memcpy(*contrast, &c, sizeof c);
    FPXContrastState cs;
    // The table is built from the same 1.4 that the contrast handle holds, so the two have to be
    // changed together. It is made once, outside the timing, and released through cs.table at the
    // end.
    SetContrastLUT(&cs, c);
    std::vector<double> times;
    for (auto _ : state) {
        // With no second side there is nothing to alternate with, so the rounds are run here and
        // their times collected directly.
        for (int r = 0; r < BenchRounds(5); ++r) {
            // The operation also works in place, so the source pixels are put back before each
            // round, untimed.
            std::memcpy(work.data(), pic.argb.data(), work.size());
            FPXDrawPlace dp = PlaceOver(work);
            times.push_back(Seconds([&] { return ColorOperWholeSale(FourCC("YCC "), contrast, twistH, cs.table, &dp) == 0; }));
        }
    }
    const Spread s = SpreadOf(times);
    // Millions of pixels over the median seconds: the picture has 12.58 million, so a median of
    // 0.1 s gives about 126.
    state.counters["MP/s"] = double(kW) * kH / 1e6 / s.median;
    state.counters["ms"] = s.median * 1e3;
    DisposeHandle(twistH);
    DisposeHandle(contrast);
    DisposeHandle(cs.table);
}
BENCHMARK(BM_ColorOperWholeSale)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
