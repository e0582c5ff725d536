/*
 * Covers a screen with an erased plain window and, separately, tells procedures when the idle
 * loop's next task has moved nearer. The opaque restore pointer is a heap record that
 * BeginFullScreen makes, the getters read and EndFullScreen frees, so it must not be used after
 * that. The notice keeps its procedures and last seen values per thread: installing the first adds
 * a run-loop observer that does the comparing, and removing the last takes it off.
 */
#include "host/movies/full_screen.h"

#include <algorithm>
#include <vector>

#include "host/bedrock/bkrunloop.h"
#include "host/core/status.h"
#include "host/dialogs/windows.h"
#include "host/graphics/color_lookup.h"
#include "host/timebase/idle_manager.h"

namespace {

struct FullScreenState {
    WindowRef window = nullptr;
    GDHandle device = nullptr;
    SInt32 flags = 0;
};

// Walks the system's device list comparing handles only, so a handle that is not on it is turned
// down without being dereferenced.
bool OnDeviceList(GDHandle device) {
    for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d))
        if (d == device) return true;
    return false;
}

}  // namespace

VYStatus BeginFullScreen(Ptr* restoreState, GDHandle whichGD, SInt16* desiredWidth, SInt16* desiredHeight,
                         WindowRef* newWindow, const RGBColor* eraseColor, SInt32 flags) {
    if (!restoreState || !newWindow) return kErrParam;
    *restoreState = nullptr;
    *newWindow = nullptr;
    GDHandle device = whichGD ? whichGD : GetMainDevice();
    if (!device || !OnDeviceList(device)) return kErrParam;
    const Rect bounds = (*device)->gdRect;
    static const unsigned char kNoTitle[] = {0};
    WindowRef window = NewCWindow(nullptr, &bounds, kNoTitle, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    if (!window) return kErrMemFull;
    auto* state = new FullScreenState{window, device, flags};
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // The caller's port and device are saved here and put back after the erase, so drawing that
    // follows still goes where it went before.
    GetGWorld(&savedPort, &savedDevice);
    SetPortWindowPort(window);
    RGBColor savedFore{};
    GetForeColor(&savedFore);
    const RGBColor black{0, 0, 0};
    RGBForeColor(eraseColor ? eraseColor : &black);
    Rect content{};
    GetPortBounds(GetWindowPort(window), &content);
    PaintRect(&content);
    // Must come before SetGWorld: the colour belongs to the window's port, which is current only
    // until then.
    RGBForeColor(&savedFore);
    SetGWorld(savedPort, savedDevice);
    // Output only: the value passed in is not read. A screen from left 1024 to right 2048 answers
    // 1024.
    if (desiredWidth) *desiredWidth = static_cast<SInt16>(bounds.right - bounds.left);
    if (desiredHeight) *desiredHeight = static_cast<SInt16>(bounds.bottom - bounds.top);
    *restoreState = reinterpret_cast<Ptr>(state);
    *newWindow = window;
    return kErrNone;
}

VYStatus EndFullScreen(Ptr fullState, SInt32) {
    if (!fullState) return kErrParam;
    auto* state = reinterpret_cast<FullScreenState*>(fullState);
    DisposeWindow(state->window);
    delete state;
    return kErrNone;
}

SInt32 VYGetFullScreenFlags(Ptr restoreState) {
    return restoreState ? reinterpret_cast<FullScreenState*>(restoreState)->flags : 0;
}

GDHandle VYGetFullScreenDevice(Ptr restoreState) {
    return restoreState ? reinterpret_cast<FullScreenState*>(restoreState)->device : nullptr;
}

WindowRef VYGetFullScreenWindow(Ptr restoreState) {
    return restoreState ? reinterpret_cast<FullScreenState*>(restoreState)->window : nullptr;
}

namespace {

struct SoonerEntry {
    VYTaskNeededSoonerProcPtr proc;
    VYTimeScale scale;
    UInt32 flags;
    void* refcon;
};

// The calling thread's procedures, and what its run loop last saw of the idle loop.
struct SoonerWatch {
    std::vector<SoonerEntry> entries;
    UInt64 seenRequests = 0;
    SInt32 lastUntil = 0x7FFFFFFF;  // ms until the next task when last told
};

SoonerWatch& Watch() {
    thread_local SoonerWatch w;
    return w;
}

void ObserveIdleLoop(void*) {
    SoonerWatch& w = Watch();
    const UInt64 requests = VYIdleLoopRequestCount();
    if (requests == w.seenRequests) return;
    w.seenRequests = requests;
    const SInt32 until = VYIdleLoopTimeUntilNextTask();
    const bool sooner = until < w.lastUntil;
    // Stored even when the task moved later, so the next comparison is with the latest answer:
    // 500, then 800, then 600 ms, with a new request each time, calls the procedures for the 600.
    w.lastUntil = until;
    if (!sooner) return;
    const auto entries = w.entries;  // a procedure may uninstall itself
    for (const SoonerEntry& e : entries) {
        // Milliseconds to the procedure's units, widened first so the product cannot overflow: 50
        // ms at scale 600 gives 30. The no-task value 0x7FFFFFFF never gets here, as it cannot be
        // less than lastUntil.
        const SInt64 d = static_cast<SInt64>(until) * e.scale / 1000;
        e.proc(static_cast<TimeValue>(std::min<SInt64>(d, 0x7FFFFFFF)), e.flags, e.refcon);
    }
}

}  // namespace

VYStatus VYInstallNextTaskNeededSoonerCallback(VYTaskNeededSoonerProcPtr proc, VYTimeScale scale, UInt32 flags,
                                               void* refcon) {
    if (!proc || scale <= 0) return kErrParam;
    SoonerWatch& w = Watch();
    for (const SoonerEntry& e : w.entries)
        if (e.proc == proc && e.refcon == refcon) return kErrNone;
    if (w.entries.empty()) {
        // The baseline is taken as the first procedure arrives, so a task already pending then is
        // not reported as news; later procedures share it.
        w.seenRequests = VYIdleLoopRequestCount();
        w.lastUntil = VYIdleLoopTimeUntilNextTask();
        VYRunLoopAddObserver(ObserveIdleLoop, nullptr);
    }
    w.entries.push_back({proc, scale, flags, refcon});
    return kErrNone;
}

VYStatus VYUninstallNextTaskNeededSoonerCallback(VYTaskNeededSoonerProcPtr proc, void* refcon) {
    SoonerWatch& w = Watch();
    auto it = std::find_if(w.entries.begin(), w.entries.end(),
                           [&](const SoonerEntry& e) { return e.proc == proc && e.refcon == refcon; });
    if (it == w.entries.end()) return kErrParam;
    w.entries.erase(it);
    if (w.entries.empty()) VYRunLoopRemoveObserver(ObserveIdleLoop, nullptr);
    return kErrNone;
}

VYStatus VYGetTimeUntilNextTask(SInt32* duration, VYTimeScale scale) {
    if (!duration || scale <= 0) return kErrParam;
    const SInt32 ms = VYIdleLoopTimeUntilNextTask();
    // Answered before scaling, which would otherwise turn the no-task value into an ordinary time:
    // at scale 600, 1288490188.
    if (ms >= 0x7FFFFFFF) {
        *duration = 0x7FFFFFFF;
        return kErrNone;
    }
    *duration = static_cast<SInt32>(std::min<SInt64>(static_cast<SInt64>(ms) * scale / 1000, 0x7FFFFFFF));
    return kErrNone;
}
