// SGGrabPict of a 640 x 480 32-bit channel image into a picture, beside packing the same rows with
// PackBits alone (what the picture's image costs at least), in turns; pictures a second. Then the
// control paths timed per call: settings saved and restored with four channels and their panels.
//
//     build/release/bench/grab_picture_bench [VISTREL_BENCH_ROUNDS=N]
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/packbits.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/movies/movies.h"
#include "tests/support/sg_test_channel.h"

namespace {

// Times grabbing a picture against packing the same number of pixels with PackBits, and times a
// save and restore of four channels' settings. Grabber owns the offscreen port and the grabber
// component that both passes work on. GrabPass and PackPass each time a batch and return seconds
// per image, and TimePairs runs them in turns to give the medians and ratios reported as counters.
// The settings benchmark builds its own grabber and shares nothing with the passes.
constexpr int kWidth = 640, kHeight = 480;
constexpr int kBatch = 10;  // pictures (or packed images) per timed batch

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Grabber {
    Grabber() {
        // Rect takes top, left, bottom, right, so the height comes before the width.
        const Rect r{0, 0, kHeight, kWidth};
        NewGWorld(&port, 32, &r, nullptr, nullptr, 0);
        OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber);
        if (!grabber || !port || StatusOf(SGInitialize(grabber)) ||
            StatusOf(SGSetGWorld(grabber, port, nullptr)))
            return;
        SGChannel c = nullptr;
        if (StatusOf(SGNewChannel(grabber, kSGTestChannelSubType, &c))) return;
        SGTestChannelState* s = RegisteredSGTestChannel::State(c);
        s->info = kSGChannelInfoVisual | kSGChannelInfoDiscreteSamples;
        s->bounds = r;
        s->cell = 40;
        // Reached when all the steps above succeeded; the benchmark tests it before its first
        // pass.
        ok = true;
    }
    ~Grabber() {
        // The grabber was given this port to draw into, so it is closed before the port is
        // disposed.
        CloseComponent(grabber);
        DisposeGWorld(port);
    }
    RegisteredSGTestChannel registered;
    ComponentInstance grabber = nullptr;
    GWorldPtr port = nullptr;
    bool ok = false;
};

double GrabPass(Grabber& g) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
        PicHandle pict = nullptr;
        if (StatusOf(SGGrabPict(g.grabber, &pict, nullptr, 0, 0)) || !pict) return -1;
        // Freed inside the timing, so the disposal counts too and no more than one picture is held
        // at a time.
        KillPicture(pict);
    }
    return Seconds(start) / kBatch;
}

// The port's rows, as the picture holds them (red, green, blue one after the other), through PackBits.
double PackPass(Grabber& g) {
    PixMapHandle pm = GetGWorldPixMap(g.port);
    const size_t planar = kWidth * 3;
    // PackBits can grow a row by one control byte per 128 literal bytes. For 1920 component bytes
    // that is (1920 + 127) / 128 = 15 more, so codes holds 1935.
    std::vector<uint8_t> components(planar), codes(planar + (planar + 127) / 128), out;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
        // Clearing keeps the capacity, so later images in the batch don't pay for growing the
        // vector again.
        out.clear();
        for (int y = 0; y < kHeight; ++y) {
            // Rows are stepped by the pixel map's own row bytes, which may exceed 640 * 4.
            const uint8_t* row = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm);
            for (int x = 0; x < kWidth; ++x) {
                // Byte 0 of each pixel is left out. For x = 5, bytes 21, 22 and 23 go to
                // components 5, 645 and 1285.
                components[x] = row[x * 4 + 1];
                components[kWidth + x] = row[x * 4 + 2];
                components[2 * kWidth + x] = row[x * 4 + 3];
            }
            const size_t n = VYPackBitsRow(components.data(), planar, codes.data());
            // The packed length goes first, high byte before low. The longest row, 1935 bytes, is
            // stored as 07 8F, so two bytes are enough.
            out.push_back(static_cast<uint8_t>(n >> 8));
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), codes.begin(), codes.begin() + static_cast<ptrdiff_t>(n));
        }
        benchmark::DoNotOptimize(out.data());
    }
    return Seconds(start) / kBatch;
}

void BM_GrabPictAgainstPackBits(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("the bundle did not start");
    Grabber g;
    if (!g.ok) return state.SkipWithError("no grabber");
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(9), [&] { return GrabPass(g); }, [&] { return PackPass(g); });
        if (!t.ok) return state.SkipWithError("a side failed");
        state.counters["vs_packbits"] = t.ratioMedian;
        state.counters["vs_packbits_low"] = t.ratioLow;
        state.counters["vs_packbits_high"] = t.ratioHigh;
        // The medians are seconds per image, so 0.002 gives 500 a second.
        state.counters["pictures_per_s"] = 1 / t.aMedian;
        state.counters["packbits_images_per_s"] = 1 / t.bMedian;
    }
}
// One iteration is enough because TimePairs does its own repeating.
BENCHMARK(BM_GrabPictAgainstPackBits)->Iterations(1)->Unit(benchmark::kMillisecond);

// Settings of four channels, each with two panels: one SGGetSettings and one SGSetSettings a call.
void BM_SettingsRoundTrip(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("the bundle did not start");
    RegisteredSGTestChannel registered;
    // Both panels serve the same channel subtype and are told apart by their manufacturer codes.
    RegisteredSGTestPanel a(kSGTestChannelSubType, kSGTestManufacturer),
        b(kSGTestChannelSubType, FourCC("othr"));
    a.state.settings.assign(64, 1);
    b.state.settings.assign(16, 2);
    ComponentInstance grabber = nullptr;
    OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber);
    if (!grabber || StatusOf(SGInitialize(grabber))) return state.SkipWithError("no grabber");
    for (int i = 0; i < 4; ++i) {
        SGChannel c = nullptr;
        SGNewChannel(grabber, kSGTestChannelSubType, &c);
        // Channel i gets 128 bytes of value i, so the four saved blocks differ.
        if (c) RegisteredSGTestChannel::State(c)->settings.assign(128, static_cast<uint8_t>(i));
    }
    for (auto _ : state) {
        UserData saved = nullptr;
        if (StatusOf(SGGetSettings(grabber, &saved, 0)) || !saved) return state.SkipWithError("get failed");
        if (StatusOf(SGSetSettings(grabber, saved, 0))) return state.SkipWithError("set failed");
        // Each pass makes a new settings block, and freeing it is part of the time measured.
        DisposeUserData(saved);
    }
    CloseComponent(grabber);
}
BENCHMARK(BM_SettingsRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
