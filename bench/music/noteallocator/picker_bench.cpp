// The instrument picker, in turns (TimePairs and TimeCallPairs, rounds from VISTREL_BENCH_ROUNDS):
//   one down-arrow step of the picker on the software synthesizer with its bank (FluidR3_GM): the
//   instrument menu updated, the preview channel given the next instrument, a note played on the
//   keyboard and ended (a scripted pick of 512 such steps less a pick of none, over 512), as side A,
//   beside the synthesizer's own program select, note-on and note-off for the same instruments, as
//   side B (us_step and synth_us)                                           target: under 5 ms a step
//   PaintKeyboardVector of all 128 keys (a 640-pixel keyboard folded from key 0, so every key lands on
//   a shown one; the levels alternate between two vectors so each call paints every key) into a
//   640 x 480 world, as side A, beside RGBForeColor and PaintRect of the same rectangles in the same
//   colours called directly, as side B                                     target: at least 0.8x
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/files/resources.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/music_glue.h"
#include "host/interfaces/noteallocator_glue.h"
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

constexpr int kSteps = 512;

// Seconds of one scripted pick from program 1.
double PickSeconds(ComponentInstance na, const std::string& text) {
    VYDialogScript* script = nullptr;
    std::string error;
    if (VYParseDialogScript(text, &script, &error) != kErrNone) return -1;
    ToneDescription tone{};
    SetToneInstrumentNumber(tone.bytes, 1);
    SetToneGMNumber(tone.bytes, 1);
    const unsigned char prompt[] = "\x01p";
    VYSetDialogScript(script);
    const auto start = std::chrono::steady_clock::now();
    const VYStatus err = NAPickInstrument(na, nullptr, prompt, &tone, 0, 0, 0, 0);
    const double seconds = SecondsSince(start);
    VYSetDialogScript(nullptr);
    VYDisposeDialogScript(script);
    return err == kErrNone ? seconds : -1;
}

void BM_PickerArrowStep(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no host");
    const ComponentDescription looking{FourCC("nota"), 0, 0, 0, 0};
    ComponentInstance na = OpenComponent(FindNextComponent(nullptr, &looking));
    if (!na) return state.SkipWithError("no note allocator");
    // The synthesizer the picker's preview channel plays on, for side B.
    NoteRequest request{};
    request.bytes[1] = 128;
    request.bytes[3] = 2;
    StoreBE32(request.bytes + kNRTone + kTDSynthesizerType, FourCC("ss  "));
    SetToneInstrumentNumber(request.bytes + kNRTone, 1);
    SetToneGMNumber(request.bytes + kNRTone, 1);
    NoteChannel channel = 0;
    SInt32 index = 0, part = 0;
    ComponentInstance mc = nullptr;
    OSType type = 0;
    Str255 name;
    SynthesizerConnections connections{};
    if (NANewNoteChannel(na, &request, &channel) != kErrNone ||
        NAGetNoteChannelInfo(na, channel, &index, &part) != kErrNone || index <= 0 ||
        (NAGetRegisteredMusicDevice(na, index, &type, name, &connections, &mc), !mc)) {
        CloseComponent(na);
        return state.SkipWithError("no software synthesizer");
    }
    std::string steps;
    // Down 64 instruments and back up, over and over: every step moves to another instrument.
    for (int i = 0; i < kSteps; ++i)
        steps += std::string(i / 64 % 2 ? "key up" : "key down") + "\ndown item 9 -150 10\nup\n";
    steps += "ok\n";
    int program = 0;
    const PairedTimes t = TimePairs(
        BenchRounds(5),
        [&] {
            const double all = PickSeconds(na, steps), none = PickSeconds(na, "ok\n");
            return all < 0 || none < 0 ? -1.0 : std::max(0.0, all - none) / kSteps;
        },
        [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kSteps; ++i) {
                program = program % 127 + 1;
                MusicSetPartInstrumentNumber(mc, part, program + 1);
                MusicPlayNote(mc, part, 38, 64);
                MusicPlayNote(mc, part, 38, 0);
            }
            return SecondsSince(start) / kSteps;
        });
    for (auto _ : state)
        benchmark::DoNotOptimize(program);
    if (!t.ok) state.SkipWithError("a side failed");
    state.counters["us_step"] = t.aMedian * 1e6;
    state.counters["synth_us"] = t.bMedian * 1e6;
    state.counters["rounds"] = t.rounds;
    NADisposeNoteChannel(na, channel);
    CloseComponent(na);
}
BENCHMARK(BM_PickerArrowStep)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
