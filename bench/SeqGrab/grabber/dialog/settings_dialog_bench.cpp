// The grabber's settings dialog, control paths timed per call: a scripted dialog over a channel and five
// panels (open, four panel switches through the tabs, one resize, OK and the close that restores the
// channel), and one item list interpolated between a panel's two layouts of 40 items.
//
//     build/release/bench/settings_dialog_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "SeqGrab/grabber/dialog/sg_dialog.h"
#include "SeqGrab/grabber/sg_internal.h"
#include "bundle/bundle.h"
#include "host/atoms/framework_preferences.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/support/sg_test_channel.h"
#include "tests/support/sg_test_panel.h"

namespace {

// Times one whole pass through the settings dialog, driven by a script, and one item list
// interpolated between two layouts. Panel makes the layouts both benchmarks register. Setup
// registers the test channel and panels, opens the grabber and parses the script. The dialog
// benchmark then clears the saved preferences and positions before each pass, so that passes start
// alike, while an observer called during the script reaches the grabber's globals through refCon
// and resizes the window once.
SGTestDialogPanelSetup Panel(const std::string& name, OSType id, int items) {
    SGTestDialogPanelSetup s;
    s.name = name;
    s.manufacturer = id;
    std::vector<Rect> a, b;
    for (int i = 0; i < items; ++i) {
        // Item 3 runs from 72 to 92 in the first layout and from 144 to 174 in the second. Item 0
        // keeps its top at 0, and all other edges differ between the two.
        const auto top = static_cast<SInt16>(i * 24);
        a.push_back(Rect{top, 0, static_cast<SInt16>(top + 20), 120});
        b.push_back(Rect{static_cast<SInt16>(top * 2), 10, static_cast<SInt16>(top * 2 + 30), 400});
    }
    s.ditl = SGTestItemList(a);
    s.dito = SGTestItemList(b);
    return s;
}

struct Setup {
    Setup() {
        if (VistrelInitialize() != kErrNone) return;
        const char* names[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"};
        for (int i = 0; i < 5; ++i)
            panels.push_back(std::make_unique<RegisteredSGTestDialogPanel>(
                kSGTestChannelSubType, Panel(names[i], FourCC("pan0") + static_cast<OSType>(i), 12), nullptr));
        OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber);
        if (!grabber || StatusOf(SGInitialize(grabber)) || StatusOf(SGNewChannel(grabber, kSGTestChannelSubType, &channel)))
            return;
        SGTestChannelState* s = RegisteredSGTestChannel::State(channel);
        s->ditl = SGTestItemList({{0, 0, 120, 160}});
        s->title = "Preview";
        std::string error;
        ok = VYParseDialogScript("popup 4 2\npopup 4 3\npopup 4 4\npopup 4 5\nticks 1\nok", &script, &error) == kErrNone;
    }
    ~Setup() {
        VYDisposeDialogScript(script);
        // Runs before the members are destroyed, so the grabber closes while its channel and
        // panels are still registered.
        CloseComponent(grabber);
    }
    RegisteredSGTestChannel registered;
    std::vector<std::unique_ptr<RegisteredSGTestDialogPanel>> panels;
    ComponentInstance grabber = nullptr;
    SGChannel channel = nullptr;
    VYDialogScript* script = nullptr;
    // Set by the constructor's last step, so an early return leaves it false.
    bool ok = false;
};

void BM_ScriptedDialog(benchmark::State& state) {
    Setup s;
    if (!s.ok) {
        state.SkipWithError("no grabber");
        return;
    }
    auto* g = static_cast<SGGlobals*>(GetComponentInstanceStorage(s.grabber));
    // The fifth step (after four switches) resizes the window by 120 pixels.
    VYSetDialogScriptObserver(
        [](DialogRef, size_t step, void* refCon) {
            if (step != 5) return;
            auto* gg = static_cast<SGGlobals*>(refCon);
            Rect port{};
            GetPortBounds(GetDialogPort(gg->dialogFields->dialog), &port);
            // The growth is relative to the width the dialog has now; the height is passed back
            // unchanged.
            SGAdjustWindowSize(gg, static_cast<SInt16>(port.right - port.left + 120),
                               static_cast<SInt16>(port.bottom - port.top), false, 0);
        },
        g);
    for (auto _ : state) {
        // The resets and the parse lie inside the timed loop and count in each pass.
        VYResetVistrelPreferenceData();
        if (g->dialogPositions) DisposeUserData(g->dialogPositions);
        // The grabber outlives the pass and would otherwise keep a pointer to disposed user data.
        g->dialogPositions = nullptr;
        VYDisposeDialogScript(s.script);
        std::string error;
        VYParseDialogScript("popup 4 2\npopup 4 3\npopup 4 4\npopup 4 5\nticks 1\nok", &s.script, &error);
        VYSetDialogScript(s.script);
        const VYStatus err = StatusOf(SGSettingsDialog(s.grabber, s.channel, 0, nullptr, 0, nullptr, 0));
        if (err) state.SkipWithError("the dialog failed");
    }
    // Script and observer are cleared before s is destroyed, since its destructor frees the script
    // and closes the grabber whose storage is the refCon.
    VYSetDialogScript(nullptr);
    VYSetDialogScriptObserver(nullptr, nullptr);
    state.counters["dialogs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScriptedDialog)->Unit(benchmark::kMicrosecond);

void BM_ReadAndScaleDITL(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return;
    RegisteredSGTestDialogPanel panel(kSGTestChannelSubType, Panel("Scaled", FourCC("scal"), 40), nullptr);
    ComponentInstance ci = nullptr;
    if (OpenAComponent(panel.component, &ci) != kErrNone) {
        state.SkipWithError("no panel");
        return;
    }
    for (auto _ : state) {
        Handle list = nullptr;
        Rect bounds{};
        // 120 and 956 are the first layout's far edges (39 * 24 + 20 = 956), and the second
        // reaches 400 and 1902. The 260 by 1400 asked for is halfway across and about 47 percent
        // of the way down, so both axes need interpolating.
        SGReadAndScaleDITL(ci, &list, 260, 1400, 120, 956, &bounds);
        benchmark::DoNotOptimize(bounds);
        DisposeHandle(list);
    }
    CloseComponent(ci);
}
BENCHMARK(BM_ReadAndScaleDITL)->Unit(benchmark::kMicrosecond);

}  // namespace
