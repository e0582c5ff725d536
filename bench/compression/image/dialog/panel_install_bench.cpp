// The capture settings panel of 'scdi'/'imag' installed in a grabber's dialog, bound to the tests' video
// channel with a digitizer offering two compression types of its own: install_ms is the panel's item list
// fetched and appended plus SCPanelInstall on a fresh instance (the channel read, the digitizer's types
// listed, every item set up); run_ms the whole scripted run after it (a frame rate and a depth chosen
// through SCEvent and SCItem, OK with SCPanelValidateInput, SCRemove pushing everything to the channel).
// Each a median over the rounds (VISTREL_BENCH_ROUNDS, 20 by default); the timing is the iteration's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"
#include "tests/support/test_sg_channel.h"
#include "tests/support/test_video_digitizer.h"

namespace {

constexpr int16_t kOwnItems = 2;  // the grabber's OK and Cancel

struct Host {
    ComponentInstance panel = nullptr, channel = nullptr;
    DialogRef dialog = nullptr;
    SInt32 result = 0;
};

// The grabber's dialog as the sequence grabber drives a panel: the panel sees each event first.
void EventProc(void*, EventRecord* event, SInt32* result, void* refCon) {
    auto* h = static_cast<Host*>(refCon);
    int16_t item = 0;
    Boolean handled = false;
    SCEvent(h->panel, h->channel, h->dialog, kOwnItems, event, &item, &handled);
    if (!handled && IsDialogEvent(event)) {
        DialogRef hitDialog = nullptr;
        SInt16 hit = 0;
        if (DialogSelect(event, &hitDialog, &hit) && hitDialog == h->dialog && hit > 0) item = hit;
    }
    if (item > kOwnItems) {
        SCItem(h->panel, h->channel, h->dialog, kOwnItems, item);
    } else if (item == 1) {
        Boolean ok = false;
        SCPanelValidateInput(h->panel, &ok);
        if (ok) h->result = 1;
    } else if (item == 2) {
        h->result = 2;
    }
    *result = h->result;
}

DialogRef GrabberDialog() {
    DialogResourceBytes<128> b;
    b.I16(kOwnItems);
    b.Item(kDialogItemButton, 400, 340, 420, 410, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 400, 260, 420, 330, 0, 0, 1, 0, "Cancel");
    Handle own = NewHandle(static_cast<Size>(b.size));
    std::memcpy(*own, b.bytes.data(), b.size);
    DialogRef d = VYNewDialogFromItems(own);
    DisposeHandle(own);
    return d;
}

void BM_PanelInstall(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("no host");
        return;
    }
    RegisteredTestChannel channels;
    RegisteredTestDigitizer digitizers;
    ComponentInstance channel = channels.Open(), digitizer = digitizers.Open();
    std::vector<uint8_t> types = DigitizerRecord(0, FourCC("dvc "), "Device DV", "", 0x40, 0x400);
    const std::vector<uint8_t> second = DigitizerRecord(0, FourCC("yuvs"), "", "Device YUV", 0x40, 0);
    types.insert(types.end(), second.begin(), second.end());
    RegisteredTestDigitizer::State(digitizer)->compressionTypes = types;
    RegisteredTestChannel::State(channel)->digitizer = digitizer;
    VYSetManualTickCount(true, 0);
    const int rounds = BenchRounds(20);
    for (auto _ : state) {
        std::vector<double> install, run;
        for (int r = 0; r < rounds; ++r) {
            RegisteredTestChannel::State(channel)->compressorType = FourCC("jpeg");
            // A script is used up by its run: a fresh one each round.
            VYDialogScript* script = nullptr;
            std::string error;
            VYParseDialogScript("popup 19 4\npopup 8 2\nok\n", &script, &error);
            Host h;
            h.channel = channel;
            if (OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &h.panel) != kErrNone ||
                !(h.dialog = GrabberDialog())) {
                state.SkipWithError("no standard image compression or no dialog");
                break;
            }
            const UInt64 start = Microseconds();
            Handle items = nullptr;
            VYStatus err = SCPanelGetDitl(h.panel, &items);
            if (err == kErrNone) err = AppendDITL(h.dialog, items);
            DisposeHandle(items);
            if (err == kErrNone) err = SCPanelInstall(h.panel, channel, h.dialog, kOwnItems);
            const UInt64 installed = Microseconds();
            if (err == kErrNone) {
                VYInstallDialogEventHandlers(h.dialog, EventProc, &h, 0);
                ShowWindow(GetDialogWindow(h.dialog));
                VYSetDialogScript(script);
                RunAppModalLoopForWindow(GetDialogWindow(h.dialog));
                VYSetDialogScript(nullptr);
            }
            VYDisposeDialogScript(script);
            SCRemove(h.panel, channel, h.dialog, kOwnItems);
            const UInt64 done = Microseconds();
            VYCloseDialog(h.dialog);
            CloseComponent(h.panel);
            if (err != kErrNone || h.result != 1) {
                state.SkipWithError("the panel did not install or its run did not end with OK");
                break;
            }
            install.push_back(static_cast<double>(installed - start) / 1000.0);
            run.push_back(static_cast<double>(done - installed) / 1000.0);
        }
        const Spread i = SpreadOf(install), w = SpreadOf(run);
        state.counters["rounds"] = static_cast<double>(install.size());
        state.counters["install_ms"] = i.median;
        state.counters["install_ms_low"] = i.least;
        state.counters["install_ms_high"] = i.greatest;
        state.counters["run_ms"] = w.median;
    }
    VYSetManualTickCount(false, 0);
    CloseComponent(digitizer);
    CloseComponent(channel);
}
BENCHMARK(BM_PanelInstall)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
