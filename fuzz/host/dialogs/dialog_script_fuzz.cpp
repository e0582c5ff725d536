// libFuzzer target for the scripted responder's text form: every input is parsed as a script, and a
// script that parses is played against a small dialog (each step's event made, the mouse steps after a
// press queued and then taken), on a manual tick count. Every input is parsed in the poll form too, and
// samples that parse are read by a tracking loop (button, mouse and keys once a pass) until it ends.
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/script-corpus && cp fuzz/corpus/dialog_script/* /tmp/script-corpus/
//     build/asan/fuzz/dialog_script_fuzz -max_total_time=60 -max_len=2048 /tmp/script-corpus
// (fuzz/corpus/dialog_script/ holds the seeds: scripts of every step, written by hand.)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/ui_services.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"

namespace {

// Two buttons, an edit text, a slider and a pop-up.
Handle Items() {
    const uint8_t bytes[] = {
        0, 5,
        4, 0, 10, 0, 10, 0, 30, 0, 80, 0, 0, 0, 0, 0, 1, 0, 0, 2, 'O', 'K',
        4, 0, 10, 0, 90, 0, 30, 0, 160, 0, 0, 0, 0, 0, 1, 0, 0, 0,
        16, 0, 40, 0, 10, 0, 56, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 1, '5',
        9, 0, 60, 0, 10, 0, 76, 0, 120, 2, 0, 0, 0, 4, 0, 0, 0, 0,
        7, 0, 80, 0, 10, 0, 100, 0, 120, 0, 1, 0, 1, 0, 1, 0, 0, 0,
    };
    Handle h = NewHandle(sizeof bytes);
    std::memcpy(*h, bytes, sizeof bytes);
    return h;
}

}  // namespace

namespace {

void PlayPollForm(std::string_view text) {
    std::vector<VYPollSample> samples;
    if (VYParsePollScript(text, &samples, nullptr) != kErrNone) return;
    VYSetManualTickCount(true, 0);
    VYSetPollSamples(samples.data(), samples.size());
    size_t passes = 0;
    while (VYTrackStillDown()) {
        Point at{};
        GetMouse(&at);
        KeyMap keys{};
        GetKeys(keys);
        if (++passes > samples.size()) __builtin_trap();  // every pass takes a sample: the loop ends
    }
    VYEndPollMode();
    VYSetManualTickCount(false, 0);
    VYSetCurrentKeyModifiers(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlayPollForm(std::string_view(reinterpret_cast<const char*>(data), size));
    VYDialogScript* script = nullptr;
    std::string error;
    if (VYParseDialogScript(std::string_view(reinterpret_cast<const char*>(data), size), &script, &error) != kErrNone)
        return 0;
    static Handle items = Items();
    DialogRef dialog = VYNewDialogFromItems(items);
    if (dialog) {
        ShowWindow(dialog);
        VYSetManualTickCount(true, 0);
        VYSetDialogScript(script);
        VYInstallDialogEventHandlers(dialog, nullptr, nullptr, 0);
        RunAppModalLoopForWindow(dialog);
        VYSetDialogScript(nullptr);
        VYSetManualTickCount(false, 0);
        VYSetCurrentKeyModifiers(0);
        FlushEvents(kEveryEvent, 0);
        VYCloseDialog(dialog);
    }
    VYDisposeDialogScript(script);
    return 0;
}
