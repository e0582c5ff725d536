// The host player's screen, one run each, in processor time:
// - UpdateScreen of a whole 640 x 480 dirty area (the recording display paints it) through the
//   player's offscreen and its decompression sequence into a 32-bit port, beside CopyBits of the
//   same offscreen into the same port with the same clip: the ratio of CopyBits to the copy
//   (UpdateScreen less the painting, timed alone; goal at least 0.8x).
// - DoPlay of 500 sprites on the recording display: ns per step.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "flash/core/engine_clock.h"
#include "flash/player/recording_display.h"
#include "flash/player/vy_player.h"
#include "flash/swf/script_player.h"
#include "host/graphics/graphics.h"

namespace {

using Clock = ThreadCpuClock;

struct Ticks {
    uint32_t now = 1000;
    static uint32_t Read(void* data) { return static_cast<Ticks*>(data)->now; }
};

void BM_UpdateScreenBesideCopyBits(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("the bundle cannot be initialised");
        return;
    }
    Ticks ticks;
    flash::EngineTickScope scope(Ticks::Read, &ticks);
    std::unique_ptr<flash::VYPlayer> player(flash::VYPlayer::Create());
    flash::RecordingDisplay display(player.get());
    const Rect bounds{0, 0, 480, 640};
    GWorldPtr port = nullptr;
    if (NewGWorld(&port, 32, &bounds, nullptr, nullptr, 0) != kErrNone) {
        state.SkipWithError("no port");
        return;
    }
    RgnHandle clip = NewRgn();
    RectRgn(clip, &bounds);
    player->clip = clip;
    player->SetPortAndDisplayRect(port, &bounds);
    const flash::SRECT all{0, 640, 0, 480};
    constexpr int kRounds = 200;
    double ours = 0, copy = 0, paint = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            display.paintColor = 0xFF000000u | static_cast<uint32_t>(i * 0x010203);
            display.InvalidateRect(&all);
            player->UpdateScreen();
        }
        ours = ThreadCpuSecondsSince(t0);
        // What the recording display's painting alone takes of that.
        t0 = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            display.InvalidateRect(&all);
            display.Update();
        }
        paint = ThreadCpuSecondsSince(t0);
        display.log.clear();
        // The same pixels copied straight.
        if (!player->bits.LockBits()) break;
        PixMapHandle src = GetGWorldPixMap(player->bits.gworld), dst = GetGWorldPixMap(port);
        CGrafPtr saved;
        GDHandle savedDevice;
        GetGWorld(&saved, &savedDevice);
        SetGWorld(port, nullptr);
        // The port cleared first, so that a copy that did nothing would show.
        LockPixels(dst);
        std::memset(GetPixBaseAddr(dst), 0, static_cast<size_t>(VYGetPixMapHandleRowBytes(dst)) * 480);
        t0 = Clock::now();
        for (int i = 0; i < kRounds; ++i) CopyBits(src, dst, &bounds, &bounds, 0x40, clip);
        copy = ThreadCpuSecondsSince(t0);
        if (std::memcmp(GetPixBaseAddr(dst), player->bits.bits, 640 * 4) != 0) state.SkipWithError("CopyBits copied nothing");
        UnlockPixels(dst);
        SetGWorld(saved, savedDevice);
        player->bits.UnlockBits();
    }
    const double copied = ours - paint;
    state.counters["update_screen_ms"] = ours * 1e3 / kRounds;
    state.counters["paint_ms"] = paint * 1e3 / kRounds;
    state.counters["copy_ms"] = copied * 1e3 / kRounds;
    state.counters["copybits_ms"] = copy * 1e3 / kRounds;
    state.counters["ratio_vs_copybits"] = copied > 0 ? copy / copied : 0;
    player->FreeBuffer();
    player->clip = nullptr;
    DisposeRgn(clip);
    DisposeGWorld(port);
}
BENCHMARK(BM_UpdateScreenBesideCopyBits)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DoPlayOf500Sprites(benchmark::State& state) {
    Ticks ticks;
    flash::EngineTickScope scope(Ticks::Read, &ticks);
    std::unique_ptr<flash::VYPlayer> player(flash::VYPlayer::Create());
    flash::RecordingDisplay display(player.get());
    player->loaded = 1;
    flash::SObject* root = player->FindLayer(0)->rootObject;
    for (int i = 0; i < 500; ++i) player->PlaceObject(root, i + 1, nullptr, flash::kVYCharSprite);
    constexpr int kSteps = 200;
    double spent = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kSteps; ++i) {
            ticks.now += 5;
            player->DoPlay(0);
        }
        spent = ThreadCpuSecondsSince(t0);
        display.log.clear();
    }
    state.counters["step_ns"] = spent * 1e9 / kSteps;
    state.counters["sprite_ns"] = spent * 1e9 / kSteps / 500;
}
BENCHMARK(BM_DoPlayOf500Sprites)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
