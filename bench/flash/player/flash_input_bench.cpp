// Focus logic and the player's step, one run each, in processor time (no outside peer moves a
// keyboard focus):
// - Tab and the right arrow over 1,000 tab stops (buttons on a 25 x 40 grid, the recording
//   display's button bounds): ns per key.
// - UpdateEditText of 10,000 bound fields whose variables a script changed: ns per field.
// - DoPlay of 1,000 sprites on the recording display: ns per step and per sprite.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "flash/core/engine_strings.h"
#include "flash/player/recording_display.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"

namespace {

using Clock = ThreadCpuClock;

double Seconds(Clock::time_point t0) { return ThreadCpuSecondsSince(t0); }

// Both keys are timed on one player, so the arrow pass starts from whatever focus the Tab pass
// left. Swapping the two loops would change the starting point of both numbers.
void BM_TabAndArrowOverAThousandStops(benchmark::State& state) {
    flash::HeadlessPlayer player;
    flash::RecordingDisplay display(&player);
    flash::SObject* root = player.FindLayer(0)->rootObject;
    for (int i = 0; i < 1000; ++i) {
        flash::SObject* b = player.PlaceObject(root, i + 1, nullptr, flash::kVYCharButton);
        // Column and row come from i, with 100 units of gap between neighbours both ways. For i =
        // 26 that is column 1, row 1: x = 400, y = 300, so the bounds run from 400 to 700 across
        // and from 300 to 500 down.
        const int x = (i % 25) * 400, y = (i / 25) * 300;
        display.SetBounds(b, flash::SRECT{x, x + 300, y, y + 200});
    }
    constexpr int kKeys = 2000;
    double tab = 0, arrow = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kKeys; ++i) player.TabKeyDown(flash::kVYKeyTab, 0);
        tab = Seconds(t0);
        t0 = Clock::now();
        // 25 rights, then 25 lefts, over and over: i = 0 to 24 go right and 25 to 49 go left. The
        // pass thus keeps turning back instead of pressing on in one direction for 2,000 keys.
        for (int i = 0; i < kKeys; ++i) player.TabKeyDown(i % 50 < 25 ? flash::kVYKeyRight : flash::kVYKeyLeft, 0);
        arrow = Seconds(t0);
        // Emptied after both times are taken, so that the cost of clearing the log lands in
        // neither.
        display.log.clear();
    }
    state.counters["tab_ns"] = tab * 1e9 / kKeys;
    state.counters["arrow_ns"] = arrow * 1e9 / kKeys;
}
BENCHMARK(BM_TabAndArrowOverAThousandStops)->Iterations(1)->Unit(benchmark::kMillisecond);

// An edit text whose overrides do next to nothing, so that the measured time is not spent on
// laying out text.
struct Field : flash::FlashEditText {
    int ScrollLine() override { return 0; }
    void SetScrollLine(int) override {}
    int CalcMaxVScrollIndex() override { return 0; }
    void SetVarName() override {}
    // Despite its name, length counts the calls that brought a non-empty text: "x" adds 1 and ""
    // adds 0.
    void SetBuffer(const char* t) override { length += static_cast<int>(t[0] != 0); }
    void Modify() override {}
    int length = 0;
};

void BM_UpdateEditTextOfTenThousandFields(benchmark::State& state) {
    flash::HeadlessPlayer player;
    flash::ScriptThread* level0 = player.FindLayer(0);
    constexpr int kFields = 10000;
    // Sized once and never grown, because the player is given the addresses of the elements; a
    // reallocation would leave it with stale pointers.
    std::vector<Field> fields(kFields);
    std::vector<std::string> names;
    for (int i = 0; i < kFields; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "v%d", i);
        names.emplace_back(name);
        // The canonical name is the caller's to release, which FreeStr does once the field is
        // bound.
        char* canonical = player.CanonicalizeVariableName(level0, names.back().c_str());
        player.editTexts.Add(canonical, &fields[static_cast<size_t>(i)]);
        flash::FreeStr(canonical);
    }
    double seconds = 0;
    for (auto _ : state) {
        // The changes are made before the clock starts, so that the reading covers UpdateEditText
        // and not SetVariable.
        for (int i = 0; i < kFields; ++i) player.SetVariable(level0, names[static_cast<size_t>(i)].c_str(), "x", 1);
        const auto t0 = Clock::now();
        player.UpdateEditText();
        seconds = Seconds(t0);
    }
    state.counters["ns_per_field"] = seconds * 1e9 / kFields;
}
BENCHMARK(BM_UpdateEditTextOfTenThousandFields)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DoPlayOfAThousandSprites(benchmark::State& state) {
    flash::HeadlessPlayer player;
    flash::RecordingDisplay display(&player);
    flash::SObject* root = player.FindLayer(0)->rootObject;
    for (int i = 0; i < 1000; ++i) player.PlaceObject(root, i + 1, nullptr, flash::kVYCharSprite);
    player.loaded = 1;
    player.mouseState = 0;
    constexpr int kSteps = 200;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kSteps; ++i) player.DoPlay(0);
        seconds = Seconds(t0);
        display.log.clear();
    }
    state.counters["ns_per_step"] = seconds * 1e9 / kSteps;
    // The fixed cost of a step is spread over the sprites too: a step of 50,000 ns reads as 50 ns
    // per sprite.
    state.counters["ns_per_sprite"] = seconds * 1e9 / kSteps / 1000;
}
BENCHMARK(BM_DoPlayOfAThousandSprites)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
