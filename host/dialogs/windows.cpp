// The window manager: the process's window list, structure and parts, update regions and the
// uncovering that adds to them, activation, coordinates, screens, and the backend that shows it all.
#include "host/dialogs/windows.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "host/core/status.h"
#include "host/dialogs/events.h"
#include "host/dialogs/window_groups.h"
#include "host/dialogs/window_internal.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/drawing.h"
#include "host/interfaces/seqgrab_types.h"
#include "host/threads/time.h"

using namespace vistrel::windows;

namespace {

constexpr int16_t kDocumentBar = 20;  // title bar heights
constexpr int16_t kFloatingBar = 12;
constexpr int16_t kGoAwayInset = 8;
constexpr int16_t kGoAwaySide = 12;
constexpr int16_t kGrowSide = 15;
// Held in pixels, 0 to 200 (VYSetMenuBarHeight refuses the rest). It is atomic because
// GetMBarHeight, GetGrayRgn and VYGetScreenAt read it without taking gLock; relaxed order is
// enough, as no other data is published with it.
std::atomic<SInt16> gMenuBarHeight{20};
// Counts the main screen too, so VYSetScreens accepts at most seven extra ones.
constexpr int kMostScreens = 8;
constexpr UInt32 kPollPresentMicros = 10000;  // drawing no call announced is shown at most this late

// The desk, the frame and the title bar as the headless screens show them.
constexpr RGBColor kDeskColor{0x8080, 0x8080, 0x8080};
constexpr RGBColor kFrameColor{0, 0, 0};
constexpr RGBColor kTitleBarColor{0xDDDD, 0xDDDD, 0xDDDD};

// The backend in use while no display is open. Moving, showing and restacking need no work here,
// because Settle composes the screens from the window list itself; Present is the one drawing call
// that does something.
class HeadlessBackend final : public VYWindowBackend {
  public:
    bool Headless() const override { return true; }
    bool Make(WindowRef) override { return true; }
    void Destroy(WindowRef) override {}
    void Move(WindowRef) override {}
    void Size(WindowRef) override {}
    void Show(WindowRef) override {}
    void Hide(WindowRef) override {}
    void Restack(const std::vector<WindowRef>&) override {}
    void Present(WindowRef window, RgnHandle region, bool onlyChanged) override;
    void Poll() override {}
    bool Alive() const override { return true; }
};

// Guards the list, the backend, the activations and the screens. It must be recursive, since
// locked calls nest: SelectWindow calls BringToFront, whose Settle calls VisibleWindows, and each
// takes it again.
std::recursive_mutex gLock;
// Hidden windows stay in the list as well, so a walk that wants what is on the screen has to test
// visible.
std::vector<WindowRef> gList;  // front to back
std::unique_ptr<VYWindowBackend> gBackend;
std::string gDisplayName;
// ActivationsFor compares the front document window with this. DetachWindow clears it, so that it
// does not outlive the record it points to.
WindowRef gActive = nullptr;  // the document window last told it is active
std::deque<EventRecord> gActivations;
std::vector<GWorldPtr> gExtraScreens;  // screens after the main one: worlds whose devices are linked
CGrafPtr gMainScreenPort = nullptr;    // a port over the main screen's pixels, for composing
// In Microseconds; PollWindows spaces its presents by it.
UInt64 gLastPollPresent = 0;
// The cursor set last, which a backend opened later shows too.
struct CursorShown {
    UInt32 theme = 0;
    bool bits = false;
    uint8_t data[32] = {}, mask[32] = {};
    Point hotSpot{};
} gCursor;

// Null pointers tell the backend that no bitmap was given and that the theme number is what
// counts.
void ShowCursorOn(VYWindowBackend& b) {
    b.SetCursor(gCursor.theme, gCursor.bits ? gCursor.data : nullptr, gCursor.bits ? gCursor.mask : nullptr,
                gCursor.hotSpot);
}

// Makes the headless backend on first use, so windows work before a display is chosen. Call it
// with gLock held, as nothing else guards the creation. PollWindows and SetBackendCursor test
// gBackend directly instead, so that they do not create one.
VYWindowBackend& Backend() {
    if (!gBackend) gBackend = std::make_unique<HeadlessBackend>();
    return *gBackend;
}

// A higher number lies nearer the front. Any class not named here shares layer 0 with the document
// windows.
int LayerOf(WindowRef w) {
    switch (w->windowClass) {
        case kFloatingWindowClass:
            return 1;
        case kHelpWindowClass:
            return 2;
        case kOverlayWindowClass:
            return 3;
        default:
            return 0;
    }
}

// Reads the record's own flag and does not search the list, so w must be null or a record that
// still exists.
bool Known(WindowRef w) {
    return w != nullptr && w->inList;
}

// Sums of coordinates are made in 32 bits and pinned here. Without it, 32760 + 20 would wrap to
// -32756 and put an edge at the far side of the plane.
int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
}

// Depends on the class alone. A height of 0 also means no frame (see Framed), so help and overlay
// windows have a structure equal to their content.
int16_t BarHeight(WindowRef w) {
    switch (w->windowClass) {
        case kDocumentWindowClass:
            return kDocumentBar;
        case kFloatingWindowClass:
            return kFloatingBar;
        default:
            return 0;
    }
}

bool Framed(WindowRef w) {
    return BarHeight(w) > 0;
}

// The bar lies directly above the content and is as wide: for a document window whose content
// starts at top 100 it runs from 80 to 100. The one-pixel frame around it is not part of it.
Rect TitleBarOf(WindowRef w) {
    if (!Framed(w)) return Rect{};
    const Rect& c = w->content;
    return Rect{Clamp16(c.top - BarHeight(w)), c.left, c.top, c.right};
}

// The box is centred in the height of the bar. In a document bar of 20 it starts (20 - 12) / 2 = 4
// below the bar's top; in a floating bar of 12 it fills the height. The empty rectangle given for
// a window without a box contains no point, so hit tests need no special case.
Rect GoAwayOf(WindowRef w) {
    if (!Framed(w) || !(w->attributes & kWindowCloseBoxAttribute)) return Rect{};
    const Rect bar = TitleBarOf(w);
    const int16_t top = Clamp16(bar.top + (bar.bottom - bar.top - kGoAwaySide) / 2);
    const int16_t left = Clamp16(bar.left + kGoAwayInset);
    return Rect{top, left, Clamp16(top + kGoAwaySide), Clamp16(left + kGoAwaySide)};
}

// The grow box lies inside the content, at its bottom right: for content ending at right 300 and
// bottom 200 it covers 285 to 300 by 185 to 200. Content smaller than the box in either direction
// is a grow box as a whole.
Rect GrowOf(WindowRef w) {
    if (!(w->attributes & kWindowResizableAttribute)) return Rect{};
    const Rect& c = w->content;
    if (c.right - c.left < kGrowSide || c.bottom - c.top < kGrowSide) return c;
    return Rect{Clamp16(c.bottom - kGrowSide), Clamp16(c.right - kGrowSide), c.bottom, c.right};
}

// Window list positions: the list runs front to back by layer, highest layer first.
size_t FrontOfLayer(int layer) {
    size_t i = 0;
    while (i < gList.size() && LayerOf(gList[i]) > layer) ++i;
    return i;
}
// One past the last window of the layer. With windows of layers 3, 1, 1, 0, layer 1 runs from 1 to
// 3; layer 2, which has no window, gives 1 for both ends, the place where its first window
// belongs.
size_t BackOfLayer(int layer) {
    size_t i = FrontOfLayer(layer);
    while (i < gList.size() && LayerOf(gList[i]) == layer) ++i;
    return i;
}

// The window goes to the front of its layer for kFirstWindowOfClass, to the back of it for null,
// and otherwise directly behind the given window. It must not be in the list already. The new
// place is not shown until the caller settles it.
void Insert(WindowRef w, WindowRef behind) {
    const int layer = LayerOf(w);
    size_t at;
    if (behind == kFirstWindowOfClass) {
        at = FrontOfLayer(layer);
    } else if (behind == nullptr) {
        at = BackOfLayer(layer);
    } else {
        auto it = std::find(gList.begin(), gList.end(), behind);
        at = it == gList.end() ? BackOfLayer(layer) : static_cast<size_t>(it - gList.begin()) + 1;
        // Keeps the layers in order whatever window was named. In a list of layers 2, 1, 0, 0, a
        // document window asked to go behind the first gets 1, which is raised to 2, the front of
        // its own layer.
        at = std::clamp(at, FrontOfLayer(layer), BackOfLayer(layer));
    }
    gList.insert(gList.begin() + static_cast<ptrdiff_t>(at), w);
    w->inList = true;
}

// Leaves the visible flag alone, so BringToFront and SendBehind can take a window out and put it
// back without hiding it.
void Remove(WindowRef w) {
    gList.erase(std::remove(gList.begin(), gList.end(), w), gList.end());
    w->inList = false;
}

// A region of a rectangle (the caller disposes it).
RgnHandle RectRgnOf(const Rect& r) {
    RgnHandle rgn = NewRgn();
    if (rgn != nullptr) RectRgn(rgn, &r);
    return rgn;
}

// Owns one region and disposes it at the end of the scope. It cannot be copied, as two holders
// would dispose the same handle. The default argument is evaluated at each construction, so every
// holder made without an argument gets a new region of its own.
struct RgnHolder {
    RgnHandle rgn;
    explicit RgnHolder(RgnHandle r = NewRgn()) : rgn(r) {}
    ~RgnHolder() { DisposeRgn(rgn); }
    RgnHolder(const RgnHolder&) = delete;
    RgnHolder& operator=(const RgnHolder&) = delete;
    operator RgnHandle() const { return rgn; }
};

// The region is in the port's local coordinates and is made when first asked for; it can be null
// when NewRgn fails. The window must have its port.
RgnHandle UpdateRegionOf(WindowRef w) {
    if (w->port->updateRgn == nullptr) w->port->updateRgn = NewRgn();
    return w->port->updateRgn;
}

// The place of every window on the screen, to tell what a change uncovered and what to compose again.
struct Snapshot {
    struct Entry {
        WindowRef window;
        Rect structure;
        RgnHandle uncovered;  // local
        // The index among the visible windows, not in gList, so a hidden window changing place
        // does not count as a reordering.
        size_t position;
    };
    std::vector<Entry> entries;
    // Take one before the change and hand it to Settle after it. It holds window pointers and not
    // copies, so the records must outlive it.
    Snapshot() {
        const std::vector<WindowRef> visible = VisibleWindows();
        for (size_t i = 0; i < visible.size(); ++i) {
            RgnHandle rgn = NewRgn();
            if (rgn != nullptr) UncoveredContent(visible[i], rgn);
            entries.push_back(Entry{visible[i], StructureOf(visible[i]), rgn, i});
        }
    }
    ~Snapshot() {
        for (Entry& e : entries)
            DisposeRgn(e.uncovered);
    }
    const Entry* Find(WindowRef w) const {
        for (const Entry& e : entries)
            if (e.window == w) return &e;
        return nullptr;
    }
};

// After a change to the list or a window's place: the uncovered parts of contents join the update
// regions, the backend learns the new order, and a headless screen is composed again where it changed.
void Settle(const Snapshot& before) {
    // The state after the change is read here, so the list, the visible flags and the contents
    // must have their new values before Settle is called.
    const Snapshot after;
    RgnHolder changed;
    // Different counts mean that a window was shown, hidden, added or removed.
    bool reordered = before.entries.size() != after.entries.size();
    for (const Snapshot::Entry& now : after.entries) {
        const Snapshot::Entry* was = before.Find(now.window);
        // Bringing C forward in A, B, C gives C, A, B: all three positions differ, and the area of
        // each is composed again.
        if (was == nullptr || was->position != now.position) reordered = true;
        if (was == nullptr || !EqualRect(&was->structure, &now.structure) || was->position != now.position) {
            RgnHolder s(RectRgnOf(now.structure));
            UnionRgn(changed, s, changed);
        }
        // Both regions are local to the window, so a window that merely moves gains nothing; what
        // it gains is the content that was covered, or did not exist, before. A window that was
        // not visible gains all of its uncovered content.
        RgnHolder gain;
        if (was != nullptr)
            DiffRgn(now.uncovered, was->uncovered, gain);
        else
            CopyRgn(now.uncovered, gain);
        if (!EmptyRgn(gain)) UnionRgn(UpdateRegionOf(now.window), gain, UpdateRegionOf(now.window));
    }
    // The old places matter as well: where a window left or moved away, the desk or the windows
    // behind it have to be drawn again.
    for (const Snapshot::Entry& was : before.entries) {
        const Snapshot::Entry* now = after.Find(was.window);
        if (now == nullptr || !EqualRect(&was.structure, &now->structure) || was.position != now->position) {
            RgnHolder s(RectRgnOf(was.structure));
            UnionRgn(changed, s, changed);
        }
    }
    if (reordered) {
        std::vector<WindowRef> order;
        for (const Snapshot::Entry& e : after.entries)
            order.push_back(e.window);
        Backend().Restack(order);
    }
    // With a backend that is not headless nothing is composed here; the new order given to Restack
    // is what it works from.
    if (Backend().Headless() && !EmptyRgn(changed)) ComposeScreens(changed);
}

void SetError(VYStatus err) {
    VYSetDialogError(err);
}

// Content sizes come from PlaceContent, which keeps them at 32766 or less, so the casts lose
// nothing.
Rect LocalBounds(WindowRef w) {
    return Rect{0, 0, static_cast<int16_t>(w->content.bottom - w->content.top),
                static_cast<int16_t>(w->content.right - w->content.left)};
}

// Content of w x h at (left, top), kept on the 16-bit plane with its frame.
Rect PlaceContent(WindowRef w, int32_t left, int32_t top, int32_t width, int32_t height) {
    // The size is limited before the position because the position's upper limit depends on it,
    // and std::clamp needs a lower limit that does not exceed the upper one. A negative size
    // becomes 0.
    width = std::clamp<int32_t>(width, 0, 32767 - 1);
    height = std::clamp<int32_t>(height, 0, 32767 - 1 - BarHeight(w));
    const int32_t frame = Framed(w) ? 1 : 0;
    // Leaves room for the one-pixel frame, so StructureOf need not cut anything off. A document
    // window 100 wide asked for left 32767 gets 32766 - 100 = 32666, and its frame ends exactly at
    // 32767.
    left = std::clamp<int32_t>(left, -32768 + frame, 32767 - frame - width);
    top = std::clamp<int32_t>(top, -32768 + frame + BarHeight(w), 32767 - frame - height);
    return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + height),
                static_cast<int16_t>(left + width)};
}

// The port of a content size: a world of at least one pixel, whose port rectangle is the content.
VYStatus MakePort(const Rect& local, GWorldPtr* port) {
    // An empty content still gets a world of one pixel, so a window of size 0 has a usable port;
    // the port bounds are set back to the empty rectangle below.
    const Rect pixels{0, 0, std::max<int16_t>(local.bottom, 1), std::max<int16_t>(local.right, 1)};
    VYStatus err = VYNewGWorld(port, k32ARGBPixelFormat, &pixels, nullptr, nullptr, 0);
    // The size was already limited by PlaceContent, so kErrParam from here is passed on as a lack
    // of memory and is not mistaken for a bad argument of the caller.
    if (err != kErrNone) return err == kErrParam ? kErrMemFull : err;
    SetPortBounds(*port, &local);
    // The visible region is the whole content even when other windows lie over it: each window has
    // its own pixels, and covering is worked out when the screens are composed.
    RgnHolder vis(RectRgnOf(local));
    SetPortVisibleRegion(*port, vis);
    return kErrNone;
}

// Runs when activation events are asked for, not when the order changes. If A is active and first
// B and then C comes to the front before the next request, A is told it lost the activation and C
// that it gained it; B hears nothing.
void ActivationsFor(WindowRef front) {
    if (front == gActive) return;
    EventRecord e{};
    e.when = TickCount();
    if (Known(gActive)) {
        e.what = kActivateEvt;
        e.message = reinterpret_cast<uintptr_t>(gActive);
        e.modifiers = 0;
        gActive->hilited = false;
        // Queued ahead of the new window's event, so that the program sees one window deactivated
        // before the next is activated.
        gActivations.push_back(e);
    }
    gActive = front;
    if (front != nullptr) {
        e.what = kActivateEvt;
        e.message = reinterpret_cast<uintptr_t>(front);
        e.modifiers = kActiveFlag;
        front->hilited = true;
        gActivations.push_back(e);
    }
}

// Installed as the drawing layer's flush procedure. The region is local to the port and null
// stands for the whole content. Ports that belong to no window, such as offscreen worlds, are
// ignored.
void FlushProc(CGrafPtr port, RgnHandle region) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    WindowRef w = GetWindowFromPort(port);
    if (w == nullptr || !w->visible) return;
    RgnHolder area(region != nullptr ? NewRgn() : RectRgnOf(LocalBounds(w)));
    if (region != nullptr) CopyRgn(region, area);
    Backend().Present(w, area, false);
}

// AttachWindow calls this for every window; the once flag keeps the procedure from being installed
// twice, also when windows are made on several threads.
void InstallFlush() {
    static std::once_flag once;
    std::call_once(once, [] { VYSetPortFlushProc(FlushProc); });
}

}  // namespace

// ---- Internal: shared with the dialogs and the backends ----

namespace vistrel::windows {

VYStatus AttachWindow(WindowRef w, WindowClass windowClass, WindowAttributes attributes, const Rect& content,
                      WindowRef behind) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    InstallFlush();
    // The class has to be set before PlaceContent, which reads the bar height from it.
    w->windowClass = windowClass;
    w->attributes = attributes;
    w->content = PlaceContent(w, content.left, content.top, int32_t{content.right} - content.left,
                              int32_t{content.bottom} - content.top);
    // The window joins the list after its port exists, because list walkers such as
    // NextUpdateEvent use the port unchecked. On failure nothing was inserted and the record is
    // the caller's to free.
    if (VYStatus err = MakePort(LocalBounds(w), &w->port); err != kErrNone) {
        w->port = nullptr;
        return err;
    }
    // No Settle follows: CreateNewWindow and NewCWindow attach a record that is not yet visible,
    // and ShowOrHide settles the screen when it appears.
    Insert(w, behind);
    // A backend that cannot make its counterpart does not fail the call; the window lives on in
    // the list without a native one.
    if (!Backend().Make(w)) w->native = nullptr;
    return kErrNone;
}

void DetachWindow(WindowRef w) {
    // Its event target and group membership go with it (a window or dialog made later at the same
    // address starts without them).
    VYForgetEventTarget(w);
    SetWindowGroup(w, nullptr);
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Known(w)) return;
    {
        // The snapshot is taken while the window is still listed, so Settle can tell what its
        // going uncovers. The backend lets go of it before Restack gets the remaining order.
        Snapshot before;
        Remove(w);
        if (w->visible) Backend().Hide(w);
        Backend().Destroy(w);
        Settle(before);
    }
    // No deactivation event is queued for a window going away, since the event would carry the
    // address of a record about to be freed.
    if (gActive == w) gActive = nullptr;
    // Activations still waiting name their window by address, so those of this one are dropped
    // too.
    for (auto it = gActivations.begin(); it != gActivations.end();)
        it = it->message == reinterpret_cast<uintptr_t>(w) ? gActivations.erase(it) : it + 1;
    // Still set when the window is disposed of between BeginUpdate and EndUpdate.
    DisposeRgn(w->savedVisible);
    w->savedVisible = nullptr;
    DisposeGWorld(w->port);
    w->port = nullptr;
}

// A framed window's structure is its content, the bar above it and one pixel on each side.
// Document content 100, 50, 300, 250 (top, left, bottom, right) gives 79, 49, 301, 251.
Rect StructureOf(WindowRef w) {
    if (!Framed(w)) return w->content;
    const Rect& c = w->content;
    return Rect{Clamp16(c.top - BarHeight(w) - 1), Clamp16(c.left - 1), Clamp16(c.bottom + 1),
                Clamp16(c.right + 1)};
}

// Returns a copy, front to back, so a caller can go on walking it while the list changes.
std::vector<WindowRef> VisibleWindows() {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    std::vector<WindowRef> out;
    for (WindowRef w : gList)
        if (w->visible) out.push_back(w);
    return out;
}

void UncoveredContent(WindowRef w, RgnHandle rgn) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // The work is done in global coordinates, where the structures of the other windows are, and
    // the result is shifted to local ones at the end.
    RectRgn(rgn, &w->content);
    for (WindowRef above : gList) {
        // The list runs front to back, so the windows after w lie behind it and cover nothing of
        // it.
        if (above == w) break;
        if (!above->visible || above->windowClass == kOverlayWindowClass) continue;  // seen through
        const Rect s = StructureOf(above);
        RgnHolder cover(RectRgnOf(s));
        DiffRgn(rgn, cover, rgn);
    }
    OffsetRgn(rgn, static_cast<int16_t>(-w->content.left), static_cast<int16_t>(-w->content.top));
}

void NativeExposed(WindowRef w, const Rect& local) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Known(w)) return;
    InvalWindowRect(w, &local);
    // The window's pixels are all here: show them again at once, and let its owner redraw too.
    RgnHolder area(RectRgnOf(local));
    Backend().Present(w, area, false);
}

// The request is turned into a click at the middle of the go-away box, so the program meets it
// through FindWindow like a click of the user. With document content at top 100 and left 50 the
// box is 84 to 96 by 58 to 70, and the click falls at v 90, h 64.
void NativeCloseRequested(WindowRef w) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Known(w)) return;
    // A click in the go-away box, where the window has one (a window without one cannot be closed).
    const Rect box = GoAwayOf(w);
    const Rect bar = TitleBarOf(w);
    const Rect& r = EmptyRect(&box) ? (EmptyRect(&bar) ? w->content : bar) : box;
    EventRecord e{};
    e.when = TickCount();
    e.where = Point{static_cast<int16_t>((r.top + r.bottom) / 2), static_cast<int16_t>((r.left + r.right) / 2)};
    e.modifiers = static_cast<uint16_t>(GetCurrentKeyModifiers());
    e.what = kMouseDown;
    VYPostEvent(e);
    e.what = kMouseUp;
    VYPostEvent(e);
}

void NativeResized(WindowRef w, int width, int height) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Known(w)) return;
    // The size is kept between 1 and 32767 before the narrowing cast. SizeWindow returns early
    // when the size is the one the window already has, so a report that merely echoes its own
    // change has no further effect.
    SizeWindow(w, static_cast<SInt16>(std::clamp(width, 1, 32767)), static_cast<SInt16>(std::clamp(height, 1, 32767)),
               true);
}

void ComposeScreens(RgnHandle area) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (area == nullptr || EmptyRgn(area)) return;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // Composing can happen in the middle of a program's drawing, so its port and device are put
    // back at the end.
    GetGWorld(&savedPort, &savedDevice);
    // Made on first use and again after VYSetScreens has dropped it.
    if (gMainScreenPort == nullptr || !IsValidPort(gMainScreenPort)) gMainScreenPort = CreateNewPort();
    std::vector<CGrafPtr> screens;
    if (gMainScreenPort != nullptr) screens.push_back(gMainScreenPort);
    for (GWorldPtr s : gExtraScreens)
        screens.push_back(s);
    const std::vector<WindowRef> visible = VisibleWindows();
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    for (CGrafPtr screen : screens) {
        Rect bounds{};
        GetPixBounds(GetPortPixMap(screen), &bounds);
        // A screen's pixel bounds are its place on the global plane. With the port's coordinates
        // set to match, global rectangles and regions can be drawn without conversion.
        SetPortBounds(screen, &bounds);
        RgnHolder vis(RectRgnOf(bounds));
        SetPortVisibleRegion(screen, vis);
        RgnHolder here(RectRgnOf(bounds));
        SectRgn(here, area, here);
        if (EmptyRgn(here)) continue;
        // The pen, colour and paint calls act on the current port, so the screen has to be made
        // current first.
        SetGWorld(screen, nullptr);
        PenMode(kSrcCopyMode);
        RGBBackColor(&white);
        // The desk: what no window covers.
        RgnHolder desk;
        CopyRgn(here, desk);
        for (WindowRef w : visible) {
            if (w->windowClass == kOverlayWindowClass) continue;  // the desk shows through
            RgnHolder s(RectRgnOf(StructureOf(w)));
            DiffRgn(desk, s, desk);
        }
        SetPortClipRegion(screen, desk);
        RGBForeColor(&kDeskColor);
        PaintRect(&bounds);
        // From back to front, so nearer windows overwrite those behind them and no region of what
        // is covered is needed. The blending of overlays depends on this order too, as it needs
        // the pixels below to be there.
        for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
            WindowRef w = *it;
            RgnHolder part(RectRgnOf(StructureOf(w)));
            SectRgn(part, here, part);
            if (EmptyRgn(part)) continue;
            if (Framed(w)) {
                // The structure without the content is painted in the frame colour first; the bar
                // is then painted over it, leaving the outline. Both are done by painting the
                // whole screen through a clip.
                RgnHolder frame;
                CopyRgn(part, frame);
                RgnHolder c(RectRgnOf(w->content));
                DiffRgn(frame, c, frame);
                SetPortClipRegion(screen, frame);
                RGBForeColor(&kFrameColor);
                PaintRect(&bounds);
                Rect bar = TitleBarOf(w);
                bar.bottom = Clamp16(bar.bottom - 1);  // a line of the frame under the bar
                RgnHolder b(RectRgnOf(bar));
                SectRgn(b, frame, b);
                SetPortClipRegion(screen, b);
                RGBForeColor(&kTitleBarColor);
                PaintRect(&bounds);
            }
            RgnHolder c(RectRgnOf(w->content));
            SectRgn(c, part, c);
            if (EmptyRgn(c)) continue;
            // Copied from the caller's port: the screen's own clip has no say in what a window shows.
            SetGWorld(savedPort, savedDevice);
            // An overlay is blended by its alpha over what was drawn before it; the other classes
            // replace it.
            const int16_t mode = w->windowClass == kOverlayWindowClass ? kGraphicsModeStraightAlpha : kSrcCopyMode;
            if (IsRegionRectangular(c)) {
                // The common case, a rectangle of the content: copied as such, with no mask to walk.
                Rect to{}, from{};
                GetRegionBounds(c, &to);
                from = to;
                // From global to the window's own coordinates: with content at left 50, a part
                // starting at 60 is read from column 10.
                OffsetRect(&from, static_cast<int16_t>(-w->content.left), static_cast<int16_t>(-w->content.top));
                CopyBits(GetPortPixMap(w->port), GetPortPixMap(screen), &from, &to, mode, nullptr);
            } else {
                const Rect src = LocalBounds(w);
                // The region c works as the mask: the whole content is offered at its own size,
                // and the pixels inside c are written.
                CopyBits(GetPortPixMap(w->port), GetPortPixMap(screen), &src, &w->content, mode, c);
            }
            // Back to the screen's port, as the next window's frame is painted into the current
            // one.
            SetGWorld(screen, nullptr);
        }
        // The clip was narrowed to the desk, a frame or a bar above. It is opened again so that
        // later drawing through this port is not cut to the last of them.
        RgnHolder wide(RectRgnOf(Rect{-32767, -32767, 32767, 32767}));
        SetPortClipRegion(screen, wide);
    }
    SetGWorld(savedPort, savedDevice);
}

// The cursor is remembered even while no backend exists; VYSetWindowDisplay shows it on the next
// one.
void SetBackendCursor(UInt32 theme, const uint8_t* data, const uint8_t* mask, Point hotSpot) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    gCursor.theme = theme;
    gCursor.bits = data != nullptr && mask != nullptr;
    if (gCursor.bits) {
        // Copies 32 bytes from each pointer, so both must have that many; the caller's buffers are
        // not needed afterwards.
        std::memcpy(gCursor.data, data, sizeof gCursor.data);
        std::memcpy(gCursor.mask, mask, sizeof gCursor.mask);
    }
    gCursor.hotSpot = hotSpot;
    if (gBackend) ShowCursorOn(*gBackend);
}

void PollWindows() {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!gBackend) return;
    if (!gBackend->Alive()) {
        // The display went away: the host goes on headless, every window with it.
        VYSetWindowDisplay(nullptr);
        return;
    }
    gBackend->Poll();
    if (gBackend->Headless()) return;
    const UInt64 now = Microseconds();
    // At most one round of presents every 10000 microseconds, that is 10 ms, however often the
    // event calls poll. Passing true below marks them as presents no drawing call asked for.
    if (now - gLastPollPresent < kPollPresentMicros) return;
    gLastPollPresent = now;
    for (WindowRef w : VisibleWindows()) {
        RgnHolder all(RectRgnOf(LocalBounds(w)));
        gBackend->Present(w, all, true);
    }
}

bool NextActivateEvent(SInt16 mask, EventRecord* event, bool take) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // Brought up to date before the mask is looked at: a caller that refuses activations still
    // gets the hilite flags changed, and the events wait for a call that admits them.
    ActivationsFor(FrontNonFloatingWindow());
    // The mask is signed; made unsigned at 16 bits first, a negative one keeps just its own bits
    // when it is widened.
    if (gActivations.empty() || !(static_cast<uint16_t>(mask) & (1u << kActivateEvt))) return false;
    if (event) *event = gActivations.front();
    // Without take the event stays at the head of the queue and is given again at the next call.
    if (take) gActivations.pop_front();
    return true;
}

bool NextUpdateEvent(SInt16 mask, EventRecord* event) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!(static_cast<uint16_t>(mask) & (1u << kUpdateEvt))) return false;
    // The frontmost visible window with something to draw comes first. Nothing is removed here:
    // the same window is reported again until BeginUpdate or the Valid calls have emptied its
    // region.
    for (WindowRef w : gList) {
        if (!w->visible || w->port->updateRgn == nullptr || EmptyRgn(w->port->updateRgn)) continue;
        if (event) {
            *event = EventRecord{};
            event->what = kUpdateEvt;
            event->message = reinterpret_cast<uintptr_t>(w);
            event->when = TickCount();
            GetGlobalMouse(&event->where);
            event->modifiers = static_cast<uint16_t>(GetCurrentKeyModifiers());
        }
        return true;
    }
    return false;
}

Point PortToGlobal(CGrafPtr port, Point p) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    WindowRef w = GetWindowFromPort(port);
    if (w == nullptr) return p;
    Rect r{};
    GetPortBounds(port, &r);
    // The origin of the port's bounds is taken off before the content's place is added, as a port
    // need not start at 0. With bounds starting at top 10 and content at top 100, local v 15
    // becomes 15 - 10 + 100 = 105.
    return Point{Clamp16(int32_t{p.v} - r.top + w->content.top), Clamp16(int32_t{p.h} - r.left + w->content.left)};
}

Point GlobalToPort(CGrafPtr port, Point p) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    WindowRef w = GetWindowFromPort(port);
    if (w == nullptr) return p;
    Rect r{};
    GetPortBounds(port, &r);
    // The exact reverse of PortToGlobal, as long as neither result had to be pinned to 16 bits.
    return Point{Clamp16(int32_t{p.v} - w->content.top + r.top), Clamp16(int32_t{p.h} - w->content.left + r.left)};
}

void ShowOrHide(WindowRef w, bool show) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Known(w) || w->visible == show) return;
    // Must come before the flag changes, because the snapshot looks at the visible windows alone.
    Snapshot before;
    w->visible = show;
    if (show)
        Backend().Show(w);
    else
        Backend().Hide(w);
    Settle(before);
    // Headless, Settle has already composed the window's area. Another backend still has to be
    // given the pixels of the window that just appeared.
    if (show && !Backend().Headless()) {
        RgnHolder all(RectRgnOf(LocalBounds(w)));
        Backend().Present(w, all, false);
    }
}

}  // namespace vistrel::windows

void HeadlessBackend::Present(WindowRef window, RgnHandle region, bool onlyChanged) {
    // Headless screens are composed when they are read: only an announced present composes now.
    if (onlyChanged || !window->visible) return;
    RgnHolder area;
    CopyRgn(region, area);
    // The region arrives local to the window. It is moved to the global plane and cut to the
    // content, and then everything in that area is composed, so windows in front stay in front.
    OffsetRgn(area, window->content.left, window->content.top);
    RgnHolder c(RectRgnOf(window->content));
    SectRgn(area, c, area);
    ComposeScreens(area);
}

// ---- Making and disposing ----

VYStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* bounds,
                         WindowRef* window) {
    if (window == nullptr) return kErrParam;
    *window = nullptr;
    if (bounds == nullptr || (windowClass != kDocumentWindowClass && windowClass != kFloatingWindowClass &&
                              windowClass != kHelpWindowClass && windowClass != kOverlayWindowClass))
        return kErrParam;
    auto* w = new (std::nothrow) VYDialogRecord;
    if (w == nullptr) return kErrMemFull;
    // The window is made hidden, at the front of its layer. When attaching fails it never entered
    // the list, so deleting the record is enough.
    if (VYStatus err = AttachWindow(w, windowClass, attributes, *bounds, kFirstWindowOfClass); err != kErrNone) {
        delete w;
        return err;
    }
    *window = w;
    return kErrNone;
}

WindowRef NewCWindow(void*, const Rect* bounds, ConstStringPtr title, Boolean visible, SInt16 procID,
                     WindowRef behind, Boolean goAwayFlag, RefConType refCon) {
    if (bounds == nullptr) {
        SetError(kErrParam);
        return nullptr;
    }
    WindowClass windowClass = kDocumentWindowClass;
    WindowAttributes attributes = goAwayFlag ? kWindowCloseBoxAttribute : 0;
    // These become help windows, which have no bar; goAwayFlag then has no visible effect, as
    // GoAwayOf gives an empty box for a window without a frame. A procID matched by neither test
    // makes a document window that cannot be resized.
    if (procID == kDBoxProc || procID == kPlainDBoxProc || procID == 3)
        windowClass = kHelpWindowClass;
    else if (procID == kDocumentProc || procID == 8)
        attributes |= kWindowResizableAttribute;
    auto* w = new (std::nothrow) VYDialogRecord;
    if (w == nullptr) {
        SetError(kErrMemFull);
        return nullptr;
    }
    if (VYStatus err = AttachWindow(w, windowClass, attributes, *bounds, behind); err != kErrNone) {
        delete w;
        SetError(static_cast<VYStatus>(err));
        return nullptr;
    }
    w->refCon = refCon;
    // After attaching, because SetWTitle passes the title on to the backend for windows in the
    // list only. Showing comes last, so the window appears with its title and refCon in place.
    if (title != nullptr) SetWTitle(w, title);
    if (visible) ShowWindow(w);
    SetError(kErrNone);
    return w;
}

WindowRef NewWindow(void* storage, const Rect* bounds, ConstStringPtr title, Boolean visible, SInt16 procID,
                    WindowRef behind, Boolean goAwayFlag, RefConType refCon) {
    return NewCWindow(storage, bounds, title, visible, procID, behind, goAwayFlag, refCon);
}

void DisposeWindow(WindowRef window) {
    if (window == nullptr) return;
    // A record with items is a dialog and is handed to the dialog layer; nothing may touch it here
    // afterwards.
    if (!window->items.empty()) return VYCloseDialog(window);
    DetachWindow(window);
    delete window;
}

// There is no count of holders: a release disposes of the window at once.
void ReleaseWindow(WindowRef window) {
    DisposeWindow(window);
}

// ---- What a window is ----

void SetWRefCon(WindowRef window, RefConType refCon) {
    if (window) window->refCon = refCon;
}

RefConType GetWRefCon(WindowRef window) {
    return window ? window->refCon : 0;
}

void ShowWindow(WindowRef window) {
    if (!window) return;
    // For a window in the list the flag must not be set here: ShowOrHide would find it visible
    // already and return without settling the screen.
    if (!window->inList) window->visible = true;  // a record the window manager does not hold
    ShowOrHide(window, true);
    NoteDialogShown(window, true);
}

void HideWindow(WindowRef window) {
    if (!window) return;
    if (!window->inList) window->visible = false;
    ShowOrHide(window, false);
    NoteDialogShown(window, false);
}

bool VYIsWindowVisible(WindowRef window) {
    return window && window->visible;
}

CGrafPtr GetWindowPort(WindowRef window) {
    return window != nullptr ? window->port : nullptr;
}

CGrafPtr GetDialogPort(DialogRef dialog) {
    return GetWindowPort(dialog);
}

// Searches the list by port. A null answer is how the coordinate and flush calls tell an ordinary
// port from a window's.
WindowRef GetWindowFromPort(CGrafPtr port) {
    if (port == nullptr) return nullptr;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    for (WindowRef w : gList)
        if (w->port == port) return w;
    return nullptr;
}

void SetPortWindowPort(WindowRef window) {
    if (window != nullptr && window->port != nullptr) SetPort(window->port);
}

WindowClass VYGetWindowClass(WindowRef window) {
    return window != nullptr ? window->windowClass : 0;
}

void SetWTitle(WindowRef window, ConstStringPtr title) {
    if (window == nullptr || title == nullptr) return;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // The title is a Pascal string: byte 0 is the length and the text follows, without a
    // terminator.
    window->title.assign(reinterpret_cast<const char*>(title + 1), title[0]);
    if (Known(window)) Backend().Retitle(window);
}

void GetWTitle(WindowRef window, Str255 title) {
    if (title == nullptr) return;
    // Set first, so a null window yields an empty title. The buffer needs room for 256 bytes, the
    // length and up to 255 characters; a longer title is cut.
    title[0] = 0;
    if (window == nullptr) return;
    const size_t n = std::min<size_t>(window->title.size(), 255);
    title[0] = static_cast<unsigned char>(n);
    std::memcpy(title + 1, window->title.data(), n);
}

VYStatus GetWindowBounds(WindowRef window, WindowRegionCode code, Rect* bounds) {
    if (bounds == nullptr) return kErrParam;
    RgnHolder rgn;
    if (VYStatus err = GetWindowRegion(window, code, rgn); err != kErrNone) return err;
    GetRegionBounds(rgn, bounds);
    return kErrNone;
}

// Sets the caller's own region, in global coordinates. An unknown code answers kErrParam and
// leaves the region as it was; a part the window does not have gives an empty one.
VYStatus GetWindowRegion(WindowRef window, WindowRegionCode code, RgnHandle region) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Known(window) || region == nullptr) return kErrParam;
    Rect r{};
    switch (code) {
        case kWindowStructureRgn:
            r = StructureOf(window);
            break;
        case kWindowContentRgn:
            r = window->content;
            break;
        case kWindowDragRgn:
            r = TitleBarOf(window);
            break;
        case kWindowGoAwayRgn:
            r = GoAwayOf(window);
            break;
        case kWindowGrowRgn:
            r = GrowOf(window);
            break;
        case kWindowUpdateRgn:
            // Update regions are kept local, so the copy is shifted to the global plane and the
            // window's own region stays untouched.
            CopyRgn(UpdateRegionOf(window), region);
            OffsetRgn(region, window->content.left, window->content.top);
            return kErrNone;
        default:
            return kErrParam;
    }
    RectRgn(region, &r);
    return kErrNone;
}

// ---- Place and order ----

void DragWindow(WindowRef window, Point startPoint, const Rect* boundsRect) {
    {
        // The lock is let go again before the mouse is tracked, so that other threads can use the
        // window manager while the button is held.
        std::lock_guard<std::recursive_mutex> hold(gLock);
        if (!Known(window)) return;
    }
    // The command key held at the press moves the window without bringing it forward.
    const bool front = (GetCurrentKeyModifiers() & 0x0100) == 0;
    Point end = startPoint;
    while (VYTrackStillDown())
        GetGlobalMouse(&end);
    // Read once more after the release, to get the final place, and also when the button was up
    // before the loop began.
    GetGlobalMouse(&end);
    Rect content{};
    if (GetWindowBounds(window, kWindowContentRgn, &content) != kErrNone) return;
    if (boundsRect && !PtInRect(end, boundsRect)) {
        if (front) SelectWindow(window);
        return;  // released outside the bounds: the window stays
    }
    // The window moves by the distance of the drag: content at left 50, pressed at h 60 and
    // released at h 90, goes to 80. The sums are made in int and pinned afterwards.
    const int h = content.left + (end.h - startPoint.h), v = content.top + (end.v - startPoint.v);
    MoveWindow(window, Clamp16(h), Clamp16(v), front);
}

namespace {
// The distance the procedure moves the rectangle.
Point AlignmentOffset(const Rect& r, const VYAlignmentProcRecord* proc) {
    if (!proc || !proc->alignmentProc) return Point{0, 0};
    // The procedure changes a copy; what counts is how far it shifted the rectangle's top left,
    // and any change of size is ignored.
    Rect aligned = r;
    proc->alignmentProc(&aligned, proc->alignmentRefCon);
    return Point{static_cast<SInt16>(aligned.top - r.top), static_cast<SInt16>(aligned.left - r.left)};
}
}  // namespace

void AlignWindow(WindowRef window, Boolean front, const Rect* alignmentRect, const VYAlignmentProcRecord* proc) {
    Rect content{};
    if (GetWindowBounds(window, kWindowContentRgn, &content) != kErrNone) return;
    // The offset is found from the alignment rectangle but applied to the content, so the
    // rectangle may be any part the program wants lined up.
    const Point d = AlignmentOffset(alignmentRect ? *alignmentRect : content, proc);
    MoveWindow(window, Clamp16(content.left + d.h), Clamp16(content.top + d.v), front);
}

void DragAlignedWindow(WindowRef window, Point startPoint, const Rect* boundsRect, const Rect* alignmentRect,
                       const VYAlignmentProcRecord* proc) {
    {
        std::lock_guard<std::recursive_mutex> hold(gLock);
        if (!Known(window)) return;
    }
    const bool front = (GetCurrentKeyModifiers() & 0x0100) == 0;
    Point end = startPoint;
    while (VYTrackStillDown())
        GetGlobalMouse(&end);
    GetGlobalMouse(&end);
    Rect content{};
    if (GetWindowBounds(window, kWindowContentRgn, &content) != kErrNone) return;
    if (boundsRect && !PtInRect(end, boundsRect)) {
        if (front) SelectWindow(window);
        return;
    }
    const auto dh = static_cast<SInt16>(end.h - startPoint.h), dv = static_cast<SInt16>(end.v - startPoint.v);
    // The rectangle is moved by the drag before the procedure sees it, so it aligns the place of
    // release. Content at left 50 dragged by 13 stands at 63; a procedure rounding to multiples of
    // 8 adds 1, and the window goes to 64.
    Rect moved = alignmentRect ? *alignmentRect : content;
    OffsetRect(&moved, dh, dv);
    const Point d = AlignmentOffset(moved, proc);
    MoveWindow(window, Clamp16(content.left + dh + d.h), Clamp16(content.top + dv + d.v), front);
}

// Tracks the drag and answers the new size without changing the window; the caller passes it to
// SizeWindow. The height is in the upper 16 bits and the width in the lower. 0 means that the size
// did not change.
SInt32 GrowWindow(WindowRef window, Point startPoint, const Rect* sizeRect) {
    Rect content{};
    if (GetWindowBounds(window, kWindowContentRgn, &content) != kErrNone) return 0;
    Point end = startPoint;
    while (VYTrackStillDown())
        GetGlobalMouse(&end);
    GetGlobalMouse(&end);
    int32_t w = content.right - content.left + (end.h - startPoint.h);
    int32_t h = content.bottom - content.top + (end.v - startPoint.v);
    if (sizeRect) {
        // The rectangle's fields are limits and not places: left and top are the least width and
        // height, right and bottom the greatest. std::max keeps the limits in order when the
        // greatest is below the least.
        w = std::clamp<int32_t>(w, sizeRect->left, std::max(sizeRect->left, sizeRect->right));
        h = std::clamp<int32_t>(h, sizeRect->top, std::max(sizeRect->top, sizeRect->bottom));
    }
    // Limited to 15 bits each, so the height does not reach the sign bit and the width does not
    // spill into the height.
    w = std::clamp<int32_t>(w, 0, 0x7FFF);
    h = std::clamp<int32_t>(h, 0, 0x7FFF);
    if (w == content.right - content.left && h == content.bottom - content.top) return 0;
    return static_cast<SInt32>(static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w));
}

namespace {
// One per thread, so VYLastGrayRgnBounds answers for the caller's own last drag. Just the bounds
// are kept, not the region.
thread_local Rect tLastGrayRgn{};
}  // namespace

Rect VYLastGrayRgnBounds() {
    return tLastGrayRgn;
}

SInt32 DragGrayRgn(RgnHandle region, Point startPoint, const Rect* limitRect, const Rect* slopRect, SInt16 axis,
                   void*) {
    if (region) GetRegionBounds(region, &tLastGrayRgn);
    Point end = startPoint;
    while (VYTrackStillDown())
        GetMouse(&end);
    GetMouse(&end);
    // Tested on the mouse's real place, before the limit rectangle pulls the point in.
    if (slopRect && !PtInRect(end, slopRect)) return kVYDragOutsideSlop;
    if (limitRect) {
        end.h = std::clamp<SInt16>(end.h, limitRect->left, std::max(limitRect->left, limitRect->right));
        end.v = std::clamp<SInt16>(end.v, limitRect->top, std::max(limitRect->top, limitRect->bottom));
    }
    int32_t dh = end.h - startPoint.h, dv = end.v - startPoint.v;
    if (axis == kVYHorizontalAxisOnly) dv = 0;
    if (axis == kVYVerticalAxisOnly) dh = 0;
    // Vertical distance above, horizontal below. The mask keeps the sign bits of a negative dh out
    // of the upper half: dv 2 and dh -3 give 0x0002FFFD.
    return static_cast<SInt32>(static_cast<uint32_t>(dv) << 16 | (static_cast<uint32_t>(dh) & 0xFFFF));
}

void MoveWindow(WindowRef window, SInt16 h, SInt16 v, Boolean front) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Known(window)) return;
    {
        Snapshot before;
        const Rect& c = window->content;
        window->content = PlaceContent(window, h, v, c.right - c.left, c.bottom - c.top);
        Backend().Move(window);
        Settle(before);
    }
    // After the move has been settled, since SelectWindow takes a snapshot of its own and would
    // otherwise start from a half-made change.
    if (front) SelectWindow(window);
}

void SizeWindow(WindowRef window, SInt16 w, SInt16 h, Boolean update) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Known(window)) return;
    const Rect old = LocalBounds(window);
    // The requested size passes through PlaceContent, so the window may get a smaller one, and may
    // be shifted, to stay on the plane.
    const Rect placed =
        PlaceContent(window, window->content.left, window->content.top, std::max<SInt16>(w, 0), std::max<SInt16>(h, 0));
    const Rect local{0, 0, static_cast<int16_t>(placed.bottom - placed.top),
                     static_cast<int16_t>(placed.right - placed.left)};
    if (EqualRect(&local, &old)) return SetError(kErrNone);
    GWorldPtr fresh = nullptr;
    // The new pixels are made before the window is touched, so running out of memory leaves it at
    // its old size.
    if (VYStatus err = MakePort(local, &fresh); err != kErrNone) return SetError(err);
    // The same port carries on (its owner holds it): the new pixels move into it.
    const Rect keep{0, 0, std::min(old.bottom, local.bottom), std::min(old.right, local.right)};
    if (!EmptyRect(&keep))
        CopyBits(GetPortPixMap(window->port), GetPortPixMap(fresh), &keep, &keep, kSrcCopyMode, nullptr);
    if (VYStatus err = VYSwapGWorldPixels(window->port, fresh); err != kErrNone) {
        DisposeGWorld(fresh);
        return SetError(err);
    }
    // After the swap this world holds the old pixels, so disposing of it frees those.
    DisposeGWorld(fresh);
    SetPortBounds(window->port, &local);
    RgnHolder vis(RectRgnOf(local));
    SetPortVisibleRegion(window->port, vis);
    RgnHandle updates = UpdateRegionOf(window);
    // Damage outside the new content is dropped; it could no longer be drawn.
    SectRgn(updates, vis, updates);
    // Taken while content still has the old size, as the uncovered regions and structures are
    // worked out from it.
    Snapshot before;
    window->content = placed;
    Backend().Size(window);
    Settle(before);
    if (update) {
        // The strip gained is added whole, covered or not, and for a hidden window too, which
        // Settle does not look at. From 300 by 200 to 320 by 150 it is columns 300 to 320 over the
        // new height of 150.
        RgnHolder grown(RectRgnOf(local));
        RgnHolder was(RectRgnOf(old));
        DiffRgn(grown, was, grown);
        UnionRgn(updates, grown, updates);
    }
    SetError(kErrNone);
}

void SelectWindow(WindowRef window) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Known(window)) return;
    BringToFront(window);
    // A floating, help or overlay window comes to the front of its layer without taking the hilite
    // from the document window. Activation events are not queued here; NextActivateEvent finds the
    // new front window itself.
    if (window->windowClass == kDocumentWindowClass) {
        for (WindowRef w : gList)
            if (w != window && w->windowClass == kDocumentWindowClass) w->hilited = false;
        window->hilited = true;
    }
}

void BringToFront(WindowRef window) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Known(window)) return;
    Snapshot before;
    Remove(window);
    // To the front of its own layer, which may still be behind windows of higher layers. Taking
    // out and putting back are settled together, so the state between them is not shown.
    Insert(window, kFirstWindowOfClass);
    Settle(before);
}

void SendBehind(WindowRef window, WindowRef behindWindow) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // A window cannot go behind itself: once removed it would not be found, and Insert would send
    // it to the back.
    if (!Known(window) || window == behindWindow) return;
    Snapshot before;
    Remove(window);
    Insert(window, behindWindow != nullptr && Known(behindWindow) ? behindWindow : nullptr);
    Settle(before);
}

void HiliteWindow(WindowRef window, Boolean hilite) {
    // Sets the flag without changing order or activation; SelectWindow and the activation events
    // overwrite it later.
    if (window != nullptr) window->hilited = hilite;
}

Boolean IsWindowHilited(WindowRef window) {
    return window != nullptr && window->hilited;
}

// Counts windows of every layer, so a visible overlay or floating window is the answer before any
// document window.
WindowRef FrontWindow() {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    for (WindowRef w : gList)
        if (w->visible) return w;
    return nullptr;
}

// Decides who is active. Document windows alone qualify, so a help window opened in front leaves
// the activation with the document behind it.
WindowRef FrontNonFloatingWindow() {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    for (WindowRef w : gList)
        if (w->visible && w->windowClass == kDocumentWindowClass) return w;
    return nullptr;
}

WindowRef GetWindowList() {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    return gList.empty() ? nullptr : gList.front();
}

// Hidden windows are included. Null both at the end of the list and for a window not in it.
WindowRef GetNextWindow(WindowRef window) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    auto it = std::find(gList.begin(), gList.end(), window);
    if (it == gList.end() || ++it == gList.end()) return nullptr;
    return *it;
}

// ---- Finding and coordinates ----

SInt16 FindWindow(Point where, WindowRef* window) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (window != nullptr) *window = nullptr;
    GDHandle main = GetMainDevice();
    if (main != nullptr) {
        const Rect& m = (*main)->gdRect;
        const Rect bar{m.top, m.left, static_cast<int16_t>(m.top + gMenuBarHeight.load(std::memory_order_relaxed)), m.right};
        // The menu bar of the main screen is tested before the windows, so it wins over a window
        // lying beneath it. With a height of 0 the rectangle is empty and nothing hits it.
        if (PtInRect(where, &bar)) return kInMenuBar;
    }
    for (WindowRef w : gList) {
        if (!w->visible) continue;
        const Rect s = StructureOf(w);
        if (!PtInRect(where, &s)) continue;
        if (window != nullptr) *window = w;
        const Rect goAway = GoAwayOf(w), grow = GrowOf(w);
        if (PtInRect(where, &goAway)) return kInGoAway;
        // The grow box is part of the content, so it has to be tested before it or it would not be
        // found.
        if (PtInRect(where, &grow)) return kInGrow;
        if (PtInRect(where, &w->content)) return kInContent;
        return kInDrag;  // the title bar and the frame
    }
    return kInDesk;
}

void LocalToGlobal(Point* point) {
    if (point == nullptr) return;
    CGrafPtr port = nullptr;
    GetPort(&port);
    *point = PortToGlobal(port, *point);
}

void GlobalToLocal(Point* point) {
    if (point == nullptr) return;
    CGrafPtr port = nullptr;
    GetPort(&port);
    *point = GlobalToPort(port, *point);
}

// ---- Update regions ----

namespace {

// The change is in the window's local coordinates. Regions are recorded for hidden windows as well
// and wait until NextUpdateEvent finds the window visible.
VYStatus ChangeUpdates(WindowRef window, RgnHandle change, bool add) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Known(window) || change == nullptr) return kErrParam;
    RgnHandle updates = UpdateRegionOf(window);
    if (updates == nullptr) return kErrMemFull;
    if (add)
        UnionRgn(updates, change, updates);
    else
        DiffRgn(updates, change, updates);
    return PWError();
}

}  // namespace

VYStatus InvalWindowRect(WindowRef window, const Rect* bounds) {
    if (bounds == nullptr) return kErrParam;
    RgnHolder r(RectRgnOf(*bounds));
    return ChangeUpdates(window, r, true);
}

VYStatus InvalWindowRgn(WindowRef window, RgnHandle region) {
    return ChangeUpdates(window, region, true);
}

VYStatus ValidWindowRect(WindowRef window, const Rect* bounds) {
    if (bounds == nullptr) return kErrParam;
    RgnHolder r(RectRgnOf(*bounds));
    return ChangeUpdates(window, r, false);
}

VYStatus ValidWindowRgn(WindowRef window, RgnHandle region) {
    return ChangeUpdates(window, region, false);
}

void BeginUpdate(WindowRef window) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // A second call before EndUpdate does nothing; it would otherwise save the narrowed region and
    // lose the real one.
    if (!Known(window) || window->savedVisible != nullptr) return;
    window->savedVisible = NewRgn();
    // The update region is still intact here, so the update event will come again.
    if (window->savedVisible == nullptr) return;
    GetPortVisibleRegion(window->port, window->savedVisible);
    RgnHandle updates = UpdateRegionOf(window);
    RgnHolder vis;
    // Until EndUpdate, drawing reaches only what is both visible and in need of drawing.
    SectRgn(window->savedVisible, updates, vis);
    SetPortVisibleRegion(window->port, vis);
    // Emptied at the start and not in EndUpdate, so damage that arrives while the owner draws is
    // kept for the next update event.
    SetEmptyRgn(updates);
}

void EndUpdate(WindowRef window) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Known(window) || window->savedVisible == nullptr) return;
    RgnHolder drawn;
    // Read before the saved region is restored: it is the narrowed area, the part the owner could
    // have changed, and so the part to present.
    GetPortVisibleRegion(window->port, drawn);
    SetPortVisibleRegion(window->port, window->savedVisible);
    DisposeRgn(window->savedVisible);
    window->savedVisible = nullptr;
    if (window->visible) Backend().Present(window, drawn, false);
}

// ---- Screens ----

VYStatus VYSetScreens(const VYScreenSpec* screens, int count) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // The first entry is the main screen and must lie at the origin of the global plane. All
    // entries are checked before anything is made.
    if (screens == nullptr || count < 1 || count > kMostScreens || screens[0].bounds.top != 0 ||
        screens[0].bounds.left != 0)
        return kErrParam;
    for (int i = 0; i < count; ++i)
        if (EmptyRect(&screens[i].bounds) || PixelFormatDepth(screens[i].pixelFormat) == 0) return kErrParam;
    // The extra worlds are built first and the main device is changed after them. A failure in
    // either step disposes of the new worlds and leaves the old extra screens linked.
    std::vector<GWorldPtr> extra;
    for (int i = 1; i < count; ++i) {
        GWorldPtr w = nullptr;
        if (VYStatus err = VYNewGWorld(&w, screens[i].pixelFormat, &screens[i].bounds, nullptr, nullptr, 0);
            err != kErrNone) {
            for (GWorldPtr e : extra)
                DisposeGWorld(e);
            return err;
        }
        extra.push_back(w);
    }
    if (VYStatus err = VYSetMainDeviceLayout(&screens[0].bounds, screens[0].pixelFormat); err != kErrNone) {
        for (GWorldPtr e : extra)
            DisposeGWorld(e);
        return err;
    }
    // The device list is cut at the main device before the old worlds are disposed of, so that it
    // does not lead to freed devices.
    GDHandle main = GetMainDevice();
    (*main)->gdNextGD = nullptr;
    for (GWorldPtr e : gExtraScreens)
        DisposeGWorld(e);
    gExtraScreens = extra;
    // Points at the field that has to receive the next device, so each screen is appended in the
    // order of the specs and the last one ends the list.
    Handle* link = &(*main)->gdNextGD;
    for (GWorldPtr e : gExtraScreens) {
        GDHandle d = GetGWorldDevice(e);
        (*d)->gdFlags |= kScreenDeviceActive;
        *link = reinterpret_cast<Handle>(d);
        link = &(*d)->gdNextGD;
        *link = nullptr;
    }
    // This port looks at the main screen's former pixels; ComposeScreens makes a new one.
    DisposePort(gMainScreenPort);
    gMainScreenPort = nullptr;
    RgnHolder all(RectRgnOf(Rect{-32767, -32767, 32767, 32767}));
    ComposeScreens(all);
    return kErrNone;
}

SInt16 GetMBarHeight() {
    return gMenuBarHeight.load(std::memory_order_relaxed);
}

VYStatus VYSetMenuBarHeight(SInt16 height) {
    if (height < 0 || height > 200) return kErrParam;
    gMenuBarHeight.store(height, std::memory_order_relaxed);
    return kErrNone;
}

// The union of all screens without the main screen's menu bar. The caller disposes of the region;
// null when it cannot be made.
RgnHandle GetGrayRgn() {
    RgnHandle desk = NewRgn();
    if (desk == nullptr) return nullptr;
    for (GDHandle d = LMGetDeviceList(); d != nullptr && *d != nullptr;
         d = reinterpret_cast<GDHandle>((*d)->gdNextGD)) {
        RgnHolder s(RectRgnOf((*d)->gdRect));
        UnionRgn(desk, s, desk);
    }
    if (GDHandle main = GetMainDevice()) {
        const Rect& m = (*main)->gdRect;
        RgnHolder bar(RectRgnOf(Rect{m.top, m.left, static_cast<int16_t>(m.top + gMenuBarHeight.load(std::memory_order_relaxed)), m.right}));
        DiffRgn(desk, bar, desk);
    }
    return desk;
}

// A point on no screen gets the main one. The usable rectangle is shorter by the menu bar on the
// main screen and equals the full one elsewhere.
GDHandle VYGetScreenAt(Point where, Rect* screenRect, Rect* usableRect) {
    GDHandle main = GetMainDevice();
    GDHandle found = main;
    for (GDHandle d = LMGetDeviceList(); d != nullptr && *d != nullptr;
         d = reinterpret_cast<GDHandle>((*d)->gdNextGD))
        if (PtInRect(where, &(*d)->gdRect)) {
            found = d;
            break;
        }
    if (found == nullptr) return nullptr;
    Rect r = (*found)->gdRect;
    if (screenRect != nullptr) *screenRect = r;
    if (found == main) r.top = static_cast<int16_t>(r.top + gMenuBarHeight.load(std::memory_order_relaxed));
    if (usableRect != nullptr) *usableRect = r;
    return found;
}

void GetBestDeviceRect(GDHandle* device, Rect* rect) {
    GDHandle main = GetMainDevice();
    if (device != nullptr) *device = main;
    if (rect == nullptr) return;
    *rect = main != nullptr ? (*main)->gdRect : Rect{};
    rect->top = static_cast<int16_t>(rect->top + gMenuBarHeight.load(std::memory_order_relaxed));
}

// 0 when the screen, its pixel map or its colour table is absent.
int32_t VYGetScreenSeed(GDHandle screen) {
    if (screen == nullptr || *screen == nullptr || (*screen)->gdPMap == nullptr) return 0;
    CTabHandle table = (*(*screen)->gdPMap)->pmTable;
    return table != nullptr && *table != nullptr ? (*table)->ctSeed : 0;
}

VYStatus VYCopyWindowShownPixels(WindowRef window, PixMapHandle dst) {
    if (window == nullptr || dst == nullptr || window->port == nullptr) return kErrParam;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // With a native backend the pixels are read back from it, so the result is what it shows and
    // not what the port holds.
    if (!Backend().Headless()) return Backend().ReadBack(window, dst) ? kErrNone : kErrIO;
    Rect from{}, to{};
    GetPortBounds(window->port, &from);
    GetPixBounds(dst, &to);
    // Both rectangles are cut to the smaller size, so nothing is scaled: a window 300 by 200 and a
    // destination 100 by 400 give a copy of 100 by 200 from the top left.
    to.right = static_cast<int16_t>(std::min<int32_t>(to.right, to.left + (from.right - from.left)));
    to.bottom = static_cast<int16_t>(std::min<int32_t>(to.bottom, to.top + (from.bottom - from.top)));
    from.right = static_cast<int16_t>(from.left + (to.right - to.left));
    from.bottom = static_cast<int16_t>(from.top + (to.bottom - to.top));
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    CopyBits(GetPortPixMap(window->port), dst, &from, &to, kSrcCopyMode, nullptr);
    SetGWorld(savedPort, savedDevice);
    return PWError();
}

VYStatus VYCopyScreenPixels(const Rect* r, PixMapHandle dst, const Rect* dstRect) {
    if (r == nullptr || dst == nullptr || dstRect == nullptr) return kErrParam;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    RgnHolder area(RectRgnOf(*r));
    // Brings the area up to date first, since headless screens do not follow drawing that was
    // never announced. It also makes the main screen's port if there is none.
    ComposeScreens(area);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // Screens not covering r leave those pixels of dst as they were.
    std::vector<CGrafPtr> screens{gMainScreenPort};
    for (GWorldPtr s : gExtraScreens)
        screens.push_back(s);
    const int32_t rw = r->right - r->left, rh = r->bottom - r->top;
    // Has to come before the loop, which divides by both values.
    if (rw <= 0 || rh <= 0) return kErrParam;
    for (CGrafPtr screen : screens) {
        if (screen == nullptr) continue;
        Rect b{}, part{};
        GetPixBounds(GetPortPixMap(screen), &b);
        if (!SectRect(&b, r, &part)) continue;
        // Where part lands in dstRect.
        const int32_t dw = dstRect->right - dstRect->left, dh = dstRect->bottom - dstRect->top;
        // Scales each edge of the part from r to dstRect. With r 200 wide from 0, a destination
        // 100 wide and a screen covering 50 to 200, the part lands at 50 * 100 / 200 = 25 up to
        // 100. Multiplying first keeps the fraction until the division.
        const Rect to{static_cast<int16_t>(dstRect->top + (part.top - r->top) * dh / rh),
                      static_cast<int16_t>(dstRect->left + (part.left - r->left) * dw / rw),
                      static_cast<int16_t>(dstRect->top + (part.bottom - r->top) * dh / rh),
                      static_cast<int16_t>(dstRect->left + (part.right - r->left) * dw / rw)};
        SetGWorld(savedPort, savedDevice);
        CopyBits(GetPortPixMap(screen), dst, &part, &to, kSrcCopyMode, nullptr);
    }
    SetGWorld(savedPort, savedDevice);
    return PWError();
}

// ---- The display ----

VYStatus VYSetWindowDisplay(const char* name) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    std::unique_ptr<VYWindowBackend> next;
    VYStatus status = kErrNone;
    Rect screen{};
    if (name != nullptr && *name != 0) {
        next.reset(VYOpenX11Backend(name, &status, &screen));
        if (!next) {
            // The old backend stays in use when the new display cannot be opened, unless it is
            // dead itself; then the host goes headless. The status still reports the failed open.
            // The inner call takes the headless branch, so it does not recurse further.
            if (gBackend && !gBackend->Alive()) VYSetWindowDisplay(nullptr);
            return status;
        }
    } else {
        next = std::make_unique<HeadlessBackend>();
    }
    // Every window leaves the old backend and joins the new one.
    for (WindowRef w : gList) {
        if (gBackend) {
            if (w->visible) gBackend->Hide(w);
            gBackend->Destroy(w);
        }
        w->native = nullptr;
    }
    // The old backend is destroyed here, after every window has left it.
    gBackend = std::move(next);
    gDisplayName = name != nullptr ? name : "";
    ShowCursorOn(*gBackend);
    if (!gBackend->Headless()) {
        // The display counts as a single main screen of its own size, and extra screens set before
        // are dropped. This precedes making the windows, so they join screens that are already
        // right.
        const VYScreenSpec main{screen, k32ARGBPixelFormat};
        VYSetScreens(&main, 1);
    }
    for (WindowRef w : gList) {
        // Hidden windows get their counterpart too, so that showing them later needs nothing more.
        if (!gBackend->Make(w)) w->native = nullptr;
    }
    std::vector<WindowRef> order = VisibleWindows();
    // From back to front, so each window shown comes above the one before; Restack then states the
    // full order.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        gBackend->Show(*it);
    gBackend->Restack(order);
    for (WindowRef w : order) {
        RgnHolder all(RectRgnOf(LocalBounds(w)));
        gBackend->Present(w, all, false);
    }
    return kErrNone;
}

// The pointer is into the stored name and holds until the next VYSetWindowDisplay.
const char* VYGetWindowDisplay() {
    return gDisplayName.c_str();
}

bool VYGetNativeWindow(WindowRef window, void** display, unsigned long* nativeWindow, unsigned long* visualID) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Known(window)) return false;
    return Backend().Native(window, display, nativeWindow, visualID);
}

ZGLError VYGLCreateWindowSurface(WindowRef window, ZGLWindowSurfaceObj* surface) {
    if (surface == nullptr) return kZGLBadValue;
    *surface = nullptr;
    // Held across the test and the lookup, so the backend cannot be exchanged between them.
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (Backend().Headless()) return kZGLBadDisplay;
    void* display = nullptr;
    unsigned long native = 0, visual = 0;
    // A window that is not in the list, or one the backend has no native window for, ends here.
    if (!VYGetNativeWindow(window, &display, &native, &visual)) return kZGLBadDrawable;
    return ZGLCreateNativeWindowSurface(display, native, visual, surface);
}
