// The Date and Math natives, one run each, in processor time:
// - Date.prototype.toString of 1,000,000 time values through DateProc beside the same fields
//   formatted in C with gmtime_r, strftime and snprintf, in the same run. Goal: at least 1.0x.
//   Counters: ns per text of each, ratio (C's time over ours).
// - Math.sin of 1,000,000 arguments through the native dispatch beside a plain sin loop. Counters:
//   ns per call of each, overhead_ns (the difference).
// - attachMovie and swapDepths through the movie clip native on the recording display: 1,000
//   instances of an exported empty sprite attached to the root, ten times over (each round
//   replacing the last), then 100,000 swaps of them by script depth. Counters: ns per call.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "bench/support/bench_support.h"
#include "flash/player/recording_display.h"
#include "flash/player/splayer.h"
#include "flash/script/script_builtins.h"
#include "flash/swf/script_player.h"
#include "host/threads/time.h"

namespace {

using Clock = ThreadCpuClock;

double Seconds(Clock::time_point t0) { return ThreadCpuSecondsSince(t0); }

constexpr int kCalls = 1000000;

void BM_DateToStringBesideStrftime(benchmark::State& state) {
    VYSetLocation(0, false);
    std::mt19937_64 rng(285);
    std::vector<double> times(kCalls);
    for (double& t : times) t = static_cast<double>(rng() % 4102444800000ull);  // 1970 to 2100
    flash::HeadlessPlayer player;
    flash::ScriptAtom date;
    date.NewObject(&player, -1);
    date.value.object->SetNumber("value", 0, 0);
    flash::ScriptAtom& value = date.value.object->FindSlot("value")->value;  // each time written in place
    size_t bytes = 0;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (double t : times) {
            value.value.number = t;
            flash::NativeInfo info;
            info.player = &player;
            info.data = 147;  // the text of UTC time, as gmtime_r gives it
            info.thisAtom.Copy(date, 0);
            flash::DateProc(info);
            bytes += std::strlen(info.result.value.string);
        }
        ours = Seconds(t0);
        t0 = Clock::now();
        char text[64], tail[32];
        for (double t : times) {
            const time_t s = static_cast<time_t>(t / 1000);
            tm fields;
            gmtime_r(&s, &fields);
            std::strftime(text, sizeof text, "%a %b ", &fields);
            std::snprintf(tail, sizeof tail, "%d %02d:%02d:%02d GMT+0000 %d", fields.tm_mday, fields.tm_hour,
                          fields.tm_min, fields.tm_sec, fields.tm_year + 1900);
            bytes += std::strlen(text) + std::strlen(tail);
        }
        peer = Seconds(t0);
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["ours_ns_per_text"] = ours * 1e9 / kCalls;
    state.counters["c_ns_per_text"] = peer * 1e9 / kCalls;
    state.counters["ratio"] = peer / ours;
}
BENCHMARK(BM_DateToStringBesideStrftime)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MathSinBesidePlainSin(benchmark::State& state) {
    std::mt19937_64 rng(200);
    std::uniform_real_distribution<double> d(-10, 10);
    std::vector<double> args(kCalls);
    for (double& a : args) a = d(rng);
    flash::HeadlessPlayer player;
    double sum = 0, ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        flash::ScriptAtom arg;
        for (double a : args) {
            arg.SetNumber(a);
            flash::NativeInfo info;
            info.player = &player;
            info.numArgs = 1;
            info.args = &arg;
            info.data = 3;
            flash::MathDispatchProc(info);
            info.args = nullptr;
            sum += info.result.value.number;
        }
        ours = Seconds(t0);
        t0 = Clock::now();
        for (double a : args) sum += std::sin(a);
        peer = Seconds(t0);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["native_ns_per_call"] = ours * 1e9 / kCalls;
    state.counters["sin_ns_per_call"] = peer * 1e9 / kCalls;
    state.counters["overhead_ns"] = (ours - peer) * 1e9 / kCalls;
}
BENCHMARK(BM_MathSinBesidePlainSin)->Iterations(1)->Unit(benchmark::kMillisecond);

// A one-frame movie exporting an empty sprite (id 1) as "sym".
std::vector<uint8_t> SymbolMovie() {
    std::vector<uint8_t> b = {
        'F', 'W', 'S', 6, 0, 0, 0, 0,                        // the length, patched below
        0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00,  // 0..11000 x 0..8000 twips
        0, 12, 1, 0,                                         // 12 frames a second, one frame
        0xC8, 0x09, 1, 0, 1, 0, 0x40, 0x00, 0x00, 0x00,      // DefineSprite 1: ShowFrame, End
        0x08, 0x0E, 1, 0, 1, 0, 's', 'y', 'm', 0,            // ExportAssets 1 "sym"
        0x40, 0x00, 0x00, 0x00};                             // ShowFrame, End
    const uint32_t n = static_cast<uint32_t>(b.size());
    for (int i = 0; i < 4; ++i) b[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    return b;
}

void BM_AttachMovieAndSwapDepths(benchmark::State& state) {
    constexpr int kClips = 1000, kRounds = 10, kSwaps = 100000;
    const std::vector<uint8_t> bytes = SymbolMovie();
    std::vector<std::array<char, 16>> names(kClips);
    for (int i = 0; i < kClips; ++i) std::snprintf(names[i].data(), names[i].size(), "m%d", i);
    double attach = 0, swap = 0;
    for (auto _ : state) {
        flash::HeadlessPlayer player;
        flash::RecordingDisplay display(&player);
        flash::ScriptPlayer* movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        movie->PushDataComplete();
        auto call = [&](const char* path, uint32_t method, flash::ScriptAtom* args, int count) {
            flash::NativeInfo info;
            info.player = &player;
            info.thread = movie;
            info.numArgs = count;
            info.args = args;
            info.data = method;
            info.thisAtom.SetMovieClip(const_cast<char*>(path), 1);
            flash::MovieDispatchProc(info);
            info.args = nullptr;
        };
        flash::ScriptAtom args[3];
        args[0].SetString(const_cast<char*>("sym"), 1);
        auto t0 = Clock::now();
        for (int r = 0; r < kRounds; ++r) {
            for (int i = 0; i < kClips; ++i) {
                args[1].SetString(const_cast<char*>(names[i].data()), 1);
                args[2].SetNumber(i);
                call("_level0", 0, args, 3);
            }
            display.Take();
        }
        attach = Seconds(t0);
        t0 = Clock::now();
        for (int i = 0; i < kSwaps; ++i) {
            args[0].SetNumber((i * 7919) % kClips);
            call(names[i % kClips].data(), 1, args, 1);
            if (i % kClips == 0) display.Take();
        }
        swap = Seconds(t0);
        if (!flash::SPlayer::ChildAt(movie->rootObject, 0x4000)) state.SkipWithError("nothing attached");
    }
    state.counters["attach_ns_per_call"] = attach * 1e9 / (kClips * kRounds);
    state.counters["swap_ns_per_call"] = swap * 1e9 / kSwaps;
}
BENCHMARK(BM_AttachMovieAndSwapDepths)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
