// Cost of showing windows. On an X server (Xvfb, started here): presenting a changed 640 x 480 window
// through the host's X11 backend (conversion from the port's big-endian ARGB, then the put), beside a bare
// XShmPutImage and a bare XPutImage of the same pixels already in the server's layout, each waited for
// with XSync. Headless: composing four overlapping windows into the screen, beside CopyBits of the same
// rectangles in the same order.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/core/status.h"
#include "host/dialogs/window_internal.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"
#include "tests/support/xvfb_server.h"

namespace {

constexpr Rect kFrame{0, 0, 480, 640};

XvfbServer* Server() {
    static auto* server = XvfbAvailable() ? new XvfbServer() : nullptr;
    return server != nullptr && server->ok() ? server : nullptr;
}

void BM_PresentThroughHost(benchmark::State& state) {
    if (Server() == nullptr || VYSetWindowDisplay(Server()->display().c_str()) != kErrNone) {
        state.SkipWithError("no Xvfb");
        return;
    }
    WindowRef w = nullptr;
    const Rect content{40, 40, 520, 680};
    CreateNewWindow(kHelpWindowClass, 0, &content, &w);
    ShowWindow(w);
    auto* pixels = reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetPortPixMap(GetWindowPort(w))));
    for (auto _ : state) {
        pixels[1] ^= 0xFF;  // a changed window
        PWFlushPortBuffer(GetWindowPort(w), nullptr);
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    DisposeWindow(w);
    VYSetWindowDisplay(nullptr);
}
BENCHMARK(BM_PresentThroughHost)->UseRealTime();

void BM_BarePut(benchmark::State& state, bool shared) {
    if (Server() == nullptr) {
        state.SkipWithError("no Xvfb");
        return;
    }
    Display* d = XOpenDisplay(Server()->display().c_str());
    const int screen = DefaultScreen(d);
    Window win = XCreateSimpleWindow(d, RootWindow(d, screen), 40, 40, 640, 480, 0, 0, 0);
    XMapWindow(d, win);
    GC gc = XCreateGC(d, win, 0, nullptr);
    XShmSegmentInfo shm{};
    XImage* image = nullptr;
    if (shared) {
        image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, nullptr, &shm, 640, 480);
        shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * 480, IPC_CREAT | 0600);
        shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        XShmAttach(d, &shm);
        XSync(d, False);
        shmctl(shm.shmid, IPC_RMID, nullptr);
    } else {
        image = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0,
                             static_cast<char*>(std::calloc(480, 640 * 4)), 640, 480, 32, 0);
    }
    XSync(d, False);
    for (auto _ : state) {
        image->data[1] ^= 0x7F;
        if (shared)
            XShmPutImage(d, win, gc, image, 0, 0, 0, 0, 640, 480, False);
        else
            XPutImage(d, win, gc, image, 0, 0, 0, 0, 640, 480);
        XSync(d, False);
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    if (shared) {
        XShmDetach(d, &shm);
        XSync(d, False);
        shmdt(shm.shmaddr);
        image->data = nullptr;
    }
    XDestroyImage(image);
    XFreeGC(d, gc);
    XCloseDisplay(d);
}
BENCHMARK_CAPTURE(BM_BarePut, shm, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_BarePut, plain, false)->UseRealTime();

// Four overlapping windows: covering the 640 x 480 screen (360 x 280 each, overlapping in the middle), and
// staggered (320 x 240 each) with the desk showing around them.
const Rect kCovering[] = {{0, 0, 280, 360}, {0, 280, 280, 640}, {200, 0, 480, 360}, {200, 280, 480, 640}};
const Rect kStaggered[] = {{0, 0, 240, 320}, {80, 100, 320, 420}, {160, 200, 400, 520}, {240, 320, 480, 640}};

void BM_HeadlessCompose(benchmark::State& state, const Rect* windows) {
    VYSetWindowDisplay(nullptr);
    const VYScreenSpec main{kFrame, k32ARGBPixelFormat};
    VYSetScreens(&main, 1);
    WindowRef w[4] = {};
    for (int i = 0; i < 4; ++i) {
        CreateNewWindow(kHelpWindowClass, 0, &windows[i], &w[i]);
        ShowWindow(w[i]);
    }
    RgnHandle all = NewRgn();
    RectRgn(all, &kFrame);
    for (auto _ : state)
        vistrel::windows::ComposeScreens(all);
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    DisposeRgn(all);
    for (WindowRef x : w)
        DisposeWindow(x);
}
BENCHMARK_CAPTURE(BM_HeadlessCompose, covering, kCovering);
BENCHMARK_CAPTURE(BM_HeadlessCompose, staggered, kStaggered);

// The same rectangles copied back to front (the first window is at the back), as the windows lie.
void BM_CopyBitsFour(benchmark::State& state, const Rect* windows) {
    GWorldPtr screen = nullptr, src[4] = {};
    VYNewGWorld(&screen, k32ARGBPixelFormat, &kFrame, nullptr, nullptr, 0);
    for (int i = 0; i < 4; ++i) {
        const Rect local{0, 0, static_cast<int16_t>(windows[i].bottom - windows[i].top),
                         static_cast<int16_t>(windows[i].right - windows[i].left)};
        VYNewGWorld(&src[i], k32ARGBPixelFormat, &local, nullptr, nullptr, 0);
    }
    for (auto _ : state)
        for (int i = 0; i < 4; ++i) {
            Rect local{};
            GetPortBounds(src[i], &local);
            CopyBits(GetGWorldPixMap(src[i]), GetGWorldPixMap(screen), &local, &windows[i], kSrcCopyMode, nullptr);
        }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    for (GWorldPtr s : src)
        DisposeGWorld(s);
    DisposeGWorld(screen);
}
BENCHMARK_CAPTURE(BM_CopyBitsFour, covering, kCovering);
BENCHMARK_CAPTURE(BM_CopyBitsFour, staggered, kStaggered);

}  // namespace
