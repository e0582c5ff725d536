// The instrument picker's keyboard, in turns (TimeCallPairs, rounds from VISTREL_BENCH_ROUNDS):
//   PaintKeyboardVector of all 128 keys (a 640-pixel keyboard folded from key 0, so every key lands on
//   a shown one; the levels alternate between two vectors so each call paints every key) into a
//   640 x 480 world, as side A, beside RGBForeColor and PaintRect of the same rectangles in the same
//   colours called directly, as side B                                     target: at least 0.8x
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/files/resources.h"
#include "host/graphics/graphics.h"
#include "music/noteallocator/picker/keyboard_diagram.h"
#include "music/noteallocator/picker/picker_resources.h"

namespace {

namespace res = music::picker_resources;
using namespace music::picker;

void BM_PaintKeyboardVector(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no host");
    const ComponentDescription looking{FourCC("nota"), 0, 0, 0, 0};
    const SInt16 file = OpenComponentResFile(FindNextComponent(nullptr, &looking));
    if (file == kResFileNotOpened) return state.SkipWithError("no note allocator resources");
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 480, 640};
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != kErrNone)
        return state.SkipWithError("no world");
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    KeyboardDiagram kd{};
    const Rect keys{100, 0, static_cast<int16_t>(100 + res::kKeyboardHeight), 640};
    InitializeKeyboard(&kd, &keys, 128, res::kWhiteKeyTableID, res::kUpperKeyTableID, res::kOctavePictureID,
                       res::kFinalPictureID);
    DrawKeyboard(&kd);
    uint8_t levels[2][128];
    std::memset(levels[0], 40, 128);
    std::memset(levels[1], 90, 128);
    // Side B: the rectangles and colours PaintKeyboardVector paints, called directly.
    struct Fill {
        Rect r;
        RGBColor c[2];
    };
    std::vector<Fill> fills;
    for (int key = 0; key < 128; ++key) {
        const int shown = key < kd.lowKey + kd.keyCount ? key : kd.lowKey + (kd.foldBase + key) % kd.keyCount;
        Rect rects[2];
        const int n = KeyboardKeyRects(&kd, static_cast<int16_t>(shown), rects);
        const int note = (shown - kd.lowKey) % 12;
        const bool black = note == 1 || note == 3 || note == 6 || note == 8 || note == 10;
        for (int k = 0; k < n; ++k) {
            Fill f{rects[k], {}};
            for (int v = 0; v < 2; ++v) {
                const int g = black ? levels[v][0] + 128 : 255 - (levels[v][0] + 128);
                const uint16_t c = static_cast<uint16_t>(g * 257);
                f.c[v] = RGBColor{c, c, c};
            }
            fills.push_back(f);
        }
    }
    int turnA = 0, turnB = 0;
    const RGBColor black{0, 0, 0};
    const PairedTimes t = TimeCallPairs(
        BenchRounds(15),
        [&] {
            PaintKeyboardVector(&kd, levels[turnA++ & 1]);
            return true;
        },
        [&] {
            const int v = turnB++ & 1;
            for (const Fill& f : fills) {
                RGBForeColor(&f.c[v]);
                PaintRect(&f.r);
            }
            RGBForeColor(&black);
            return true;
        });
    for (auto _ : state)
        benchmark::DoNotOptimize(turnA);
    if (!t.ok) state.SkipWithError("a side failed");
    ReportPairs(state, t, "paintrect", 0);
    TerminateKeyboard(&kd);
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
    CloseComponentResFile(file);
}
BENCHMARK(BM_PaintKeyboardVector)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
