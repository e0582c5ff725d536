// The X11 backend: one X window per visible host window at its global place, pixels pushed from the
// window's port (big-endian ARGB) into an image of the server's layout, events polled into the queue.
// The only code that includes Xlib.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <immintrin.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "host/core/endian.h"
#include "host/core/processor.h"
#include "host/core/status.h"
#include "host/dialogs/events.h"
#include "host/dialogs/window_internal.h"
#include "host/gl/gl_context.h"
#include "host/threads/time.h"

namespace {

// Errors of requests come back later, to a handler of the process: they are noted, never fatal. A
// connection that breaks marks its display dead; the host then goes on headless.
std::atomic<int> gLastError{0};
// Alive() compares this pointer with its own display_ and never dereferences it, so a display that
// broke stops only the backend that holds it.
std::atomic<Display*> gDeadDisplay{nullptr};

// Replaces Xlib's default handler, which would print the error and exit. An error arrives only
// when replies are read, so MakeImage and ReadBack clear gLastError, make their request, call
// XSync and then look at it.
int OnError(Display*, XErrorEvent* e) {
    gLastError.store(e->error_code);
    return 0;
}

int OnIOError(Display* d) {
    gDeadDisplay.store(d);
    return 0;
}

// Xlib calls this after the I/O error handler has returned, where its default would end the
// process. Returning from here lets the failed Xlib call return to its caller, so callers test
// Alive() again.
void OnIOErrorExit(Display* d, void*) {
    gDeadDisplay.store(d);
}

// X reports the state just before the event, so pressing Shift itself comes without the Shift bit.
// Shift and Control held together give 0x0200 | 0x1000 = 0x1200.
uint16_t Modifiers(unsigned int state) {
    uint16_t m = 0;
    if (state & ShiftMask) m |= 0x0200;
    if (state & ControlMask) m |= 0x1000;
    if (state & Mod1Mask) m |= 0x0800;
    if (state & Mod4Mask) m |= 0x0100;
    return m;
}

// Rows of the host's big-endian ARGB words into the common server layout (the same word in this
// machine's order): each word's bytes reversed, then alpha kept (keep) or set (add). A plain version and
// vector ones, chosen once from the processor's features.
using RowProc = void (*)(const uint8_t* argb, uint32_t* out, int count, uint32_t keep, uint32_t add);

// The bytes 80 11 22 33 load as 0x80112233; with keep 0x00FFFFFF and add 0xFF000000 the word
// written is 0xFF112233. The vector versions must give the same result, as they hand their
// leftover pixels to this one.
void RowPlain(const uint8_t* argb, uint32_t* out, int count, uint32_t keep, uint32_t add) {
    for (int i = 0; i < count; ++i)
        out[i] = (LoadBE32(argb + 4 * i) & keep) | add;
}

// The target attribute lets this one function use SSSE3 whatever the rest of the file is built
// for, so it may run only on a processor that has it; ChosenRow sees to that.
__attribute__((target("ssse3"))) void RowSsse3(const uint8_t* argb, uint32_t* out, int count, uint32_t keep,
                                               uint32_t add) {
    // Each group of four indexes picks a pixel's bytes from last to first, which turns a
    // big-endian word into a little-endian one.
    const __m128i order = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m128i k = _mm_set1_epi32(static_cast<int>(keep)), a = _mm_set1_epi32(static_cast<int>(add));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb + 4 * i));
        p = _mm_or_si128(_mm_and_si128(_mm_shuffle_epi8(p, order), k), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), p);
    }
    // The zero to three pixels left over go one by one, so nothing is read or written past the
    // row: a count of 10 makes two vector steps and leaves 2 here.
    RowPlain(argb + 4 * i, out + i, count - i, keep, add);
}

__attribute__((target("avx2"))) void RowAvx2(const uint8_t* argb, uint32_t* out, int count, uint32_t keep,
                                             uint32_t add) {
    // The 256-bit shuffle works inside each 128-bit half separately, so the 16-byte pattern is
    // given twice.
    const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6,
                                           5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m256i k = _mm256_set1_epi32(static_cast<int>(keep)), a = _mm256_set1_epi32(static_cast<int>(add));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(argb + 4 * i));
        p = _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(p, order), k), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), p);
    }
    // Up to seven pixels remain: a count of 23 takes 16 here, then 4 in RowSsse3 and 3 in
    // RowPlain. Processors with AVX2 also have SSSE3.
    RowSsse3(argb + 4 * i, out + i, count - i, keep, add);
}

// The widest version the processor can run wins. The static is initialised once, on the first
// call, even if several threads arrive together.
RowProc ChosenRow() {
    static const RowProc chosen = [] {
        const UInt32 f = VYProcessorFeatures();
        return (f & kVYProcessorAVX2) ? RowAvx2 : (f & kVYProcessorSSSE3) ? RowSsse3 : RowPlain;
    }();
    return chosen;
}

// Hangs on the host window's native field. The image holds the pixels last converted for the
// window, which Present compares against; shared tells whether they lie in a shared segment, to be
// unmapped with shmdt, or in heap memory that XDestroyImage frees. An xid of 0 means the server's
// window is gone.
struct X11Window final : VYNativeWindow {
    Window xid = 0;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shared = false;
    bool mapped = false;
    std::vector<uint8_t> row;  // one converted row, to compare with what was shown
};

// Open must succeed before the other calls are of use. Most requests are guarded by Alive(), as
// the connection can break during any Xlib call, and the window calls also accept a host window
// whose native part is missing.
class X11Backend final : public VYWindowBackend {
  public:
    ~X11Backend() override;
    VYStatus Open(const char* name, Rect* screen);

    bool Headless() const override { return false; }
    bool Make(WindowRef window) override;
    void Destroy(WindowRef window) override;
    void Move(WindowRef window) override;
    void Size(WindowRef window) override;
    void Show(WindowRef window) override;
    void Hide(WindowRef window) override;
    void Retitle(WindowRef window) override;
    void Restack(const std::vector<WindowRef>& frontToBack) override;
    void Present(WindowRef window, RgnHandle region, bool onlyChanged) override;
    void Poll() override;
    bool Alive() const override { return display_ != nullptr && gDeadDisplay.load() != display_; }
    bool Native(WindowRef window, void** display, unsigned long* nativeWindow, unsigned long* visualID) override;
    bool ReadBack(WindowRef window, PixMapHandle dst) override;
    void SetCursor(UInt32 theme, const uint8_t* data, const uint8_t* mask, Point hotSpot) override;

  private:
    // Null when the window has no native part, so callers check it. The cast relies on native
    // having been set by Make of this class.
    X11Window* Of(WindowRef w) const { return static_cast<X11Window*>(w->native); }
    bool MakeImage(X11Window* x, int width, int height);
    void FreeImage(X11Window* x);
    void Convert(const uint8_t* argb, uint8_t* out, int count, bool opaque) const;
    void Dispatch(const XEvent& e);
    void Sync() {
        if (Alive()) XSync(display_, False);
    }

    Display* display_ = nullptr;
    int screen_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    Window root_ = 0;
    GC gc_ = nullptr;
    // Starts as the server's answer about the extension and is turned off for good by the first
    // failed attempt in MakeImage.
    bool shm_ = false;
    int redShift_ = 16, greenShift_ = 8, blueShift_ = 0;
    uint32_t alphaBits_ = 0;  // the bits a depth-32 visual keeps for alpha
    bool nativeOrder_ = true;  // the image's byte order is this machine's
    bool littleImage_ = true;  // the server's images are least significant byte first
    Atom protocols_ = 0, deleteWindow_ = 0;
    // Leads from an event's window id back to the host window. Make adds an entry; Destroy and a
    // DestroyNotify remove it, after which events still queued for that id are dropped by
    // Dispatch.
    std::unordered_map<Window, WindowRef> byId_;
    ::Cursor cursor_ = 0;  // the one every window shows; 0 the server's default
};

// Gives the position of an 8-bit channel: 0xFF00 gives 8. A channel of another width gives -1, as
// 0x07E0 shifts down to 0x3F, and so does an empty mask.
int ShiftOf(unsigned long mask) {
    int s = 0;
    while (mask != 0 && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return mask == 0xFF ? s : -1;
}

// A refused visual or pixel format closes the display and clears display_, so the destructor has
// nothing left to do. If the connection breaks during setup, display_ stays set and the destructor
// closes it.
VYStatus X11Backend::Open(const char* name, Rect* screen) {
    // Both handlers belong to the whole process and are set before connecting; the exit handler
    // belongs to one display and can only be set once that is open.
    XSetErrorHandler(OnError);
    XSetIOErrorHandler(OnIOError);
    display_ = XOpenDisplay(name);
    if (display_ == nullptr) return kErrIO;
    XSetIOErrorExitHandler(display_, OnIOErrorExit, nullptr);
    screen_ = DefaultScreen(display_);
    visual_ = DefaultVisual(display_, screen_);
    depth_ = DefaultDepth(display_, screen_);
    root_ = RootWindow(display_, screen_);
    redShift_ = ShiftOf(visual_->red_mask);
    greenShift_ = ShiftOf(visual_->green_mask);
    blueShift_ = ShiftOf(visual_->blue_mask);
    // TrueColor of 24 or 32 bits, 8 bits a channel: the only visuals the host's pixels map onto.
    if (visual_->c_class != TrueColor || (depth_ != 24 && depth_ != 32) || redShift_ < 0 || greenShift_ < 0 ||
        blueShift_ < 0) {
        XCloseDisplay(display_);
        display_ = nullptr;
        return kErrColorDepth;
    }
    // Depth counts the meaningful bits, not the storage: a depth of 24 may be stored in 24 or 32
    // bits. Convert and Present step four bytes a pixel, so only 32 is accepted.
    int formats = 0;
    int bitsPerPixel = 0;
    if (XPixmapFormatValues* f = XListPixmapFormats(display_, &formats)) {
        for (int i = 0; i < formats; ++i)
            if (f[i].depth == depth_) bitsPerPixel = f[i].bits_per_pixel;
        XFree(f);
    }
    if (bitsPerPixel != 32) {
        XCloseDisplay(display_);
        display_ = nullptr;
        return kErrColorDepth;
    }
    // What the three colour masks leave over: masks covering 0x00FFFFFF give 0xFF000000. At depth
    // 24 it stays 0 and no alpha is written.
    if (depth_ == 32)
        alphaBits_ = ~static_cast<uint32_t>(visual_->red_mask | visual_->green_mask | visual_->blue_mask);
    const uint16_t probe = 1;
    const bool littleHere = *reinterpret_cast<const uint8_t*>(&probe) == 1;
    littleImage_ = ImageByteOrder(display_) == LSBFirst;
    nativeOrder_ = littleImage_ == littleHere;
    // Made for the root window but usable with the windows made here, since they share its screen
    // and default depth.
    gc_ = XCreateGC(display_, root_, 0, nullptr);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    shm_ = XShmQueryVersion(display_, &major, &minor, &pixmaps) == True;
    protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    // Rect holds signed 16-bit coordinates, so a larger screen is cut to 32767 instead of wrapping
    // to a negative size.
    const int width = std::min(DisplayWidth(display_, screen_), 32767);
    const int height = std::min(DisplayHeight(display_, screen_), 32767);
    *screen = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    return Alive() ? kErrNone : kErrIO;
}

X11Backend::~X11Backend() {
    if (display_ == nullptr) return;
    if (cursor_ != 0 && Alive()) XFreeCursor(display_, cursor_);
    // A broken connection takes no more requests (Xlib drops them once its exit handler has returned),
    // but its memory is still freed.
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    // Comes before XCloseDisplay, while the display pointer still names an open connection.
    ZGLForgetNativeDisplay(display_);
    XCloseDisplay(display_);
}

// Expects x to hold no image, so Size calls FreeImage first. It tries shared memory and falls back
// to a heap image; on false, x->image is null.
bool X11Backend::MakeImage(X11Window* x, int width, int height) {
    width = std::max(width, 1), height = std::max(height, 1);
    if (shm_) {
        // The image is made without pixels first, because its bytes_per_line is needed to know how
        // large the segment must be.
        x->image = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &x->shm,
                                   static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (x->image != nullptr) {
            const size_t bytes = static_cast<size_t>(x->image->bytes_per_line) * static_cast<size_t>(height);
            x->shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            // shmat reports failure as -1, not null, so a failed shmget is mapped to the same
            // value and one test covers both.
            void* at = x->shm.shmid >= 0 ? shmat(x->shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
            if (at != reinterpret_cast<void*>(-1)) {
                x->shm.shmaddr = x->image->data = static_cast<char*>(at);
                x->shm.readOnly = False;
                // XShmAttach returning True only means the request was sent. A server that cannot
                // reach the segment, such as one on another machine, answers with an error, which
                // XSync brings in before gLastError is read.
                gLastError.store(0);
                const bool attached = XShmAttach(display_, &x->shm) == True;
                XSync(display_, False);
                // Marked for removal after the XSync, when the server has dealt with the attach.
                // From then on the segment disappears with its last user, even if this process
                // ends abruptly.
                shmctl(x->shm.shmid, IPC_RMID, nullptr);  // gone once both sides let go
                if (attached && gLastError.load() == 0) {
                    x->shared = true;
                    x->row.resize(static_cast<size_t>(x->image->bytes_per_line));
                    return true;
                }
                shmdt(at);
            } else if (x->shm.shmid >= 0) {
                shmctl(x->shm.shmid, IPC_RMID, nullptr);
            }
            x->image->data = nullptr;
            XDestroyImage(x->image);
            x->image = nullptr;
        }
        shm_ = false;  // the server cannot share memory with this process: plain images from now on
    }
    // Rows are padded to 32 bits and the 0 lets Xlib work out the row length: three pixels take 12
    // bytes.
    x->image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                            static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (x->image == nullptr) return false;
    // Comes from calloc because XDestroyImage releases the pixels of a plain image with free.
    x->image->data =
        static_cast<char*>(std::calloc(static_cast<size_t>(height), static_cast<size_t>(x->image->bytes_per_line)));
    if (x->image->data == nullptr) {
        XDestroyImage(x->image);
        x->image = nullptr;
        return false;
    }
    x->shared = false;
    x->row.resize(static_cast<size_t>(x->image->bytes_per_line));
    return true;
}

// For a shared image the order is detach, wait for the server, then unmap. Clearing data keeps the
// image from pointing at unmapped memory when it is destroyed. A second call does nothing, as
// image is then null.
void X11Backend::FreeImage(X11Window* x) {
    if (x->image == nullptr) return;
    if (x->shared) {
        if (Alive()) XShmDetach(display_, &x->shm);
        XSync(display_, False);
        shmdt(x->shm.shmaddr);
        x->image->data = nullptr;
    }
    XDestroyImage(x->image);  // frees a plain image's pixels
    x->image = nullptr;
    x->shared = false;
}

// On false, w->native is left as it was and the X11Window made here is deleted.
bool X11Backend::Make(WindowRef w) {
    if (!Alive()) return false;
    auto* x = new X11Window;
    XSetWindowAttributes a{};
    a.background_pixmap = None;  // the port's pixels are the background: no flash of another colour
    a.border_pixel = 0;
    // Help and overlay windows bypass the window manager, so they get no frame and appear exactly
    // where they are put.
    a.override_redirect = w->windowClass == kHelpWindowClass || w->windowClass == kOverlayWindowClass;
    // These masks bring the events Dispatch handles; StructureNotifyMask stands for both
    // ConfigureNotify and DestroyNotify. ClientMessage needs no mask.
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   KeyReleaseMask | FocusChangeMask | StructureNotifyMask;
    // X refuses a window with a zero width or height, so an empty content rectangle becomes one
    // pixel.
    const int width = std::max(w->content.right - w->content.left, 1);
    const int height = std::max(w->content.bottom - w->content.top, 1);
    x->xid = XCreateWindow(display_, root_, w->content.left, w->content.top, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, depth_, InputOutput, visual_,
                           CWBackPixmap | CWBorderPixel | CWOverrideRedirect | CWEventMask, &a);
    if (x->xid == 0 || !MakeImage(x, width, height)) {
        if (x->xid != 0) XDestroyWindow(display_, x->xid);
        delete x;
        return false;
    }
    // Makes the window manager's close button send a message, which Dispatch turns into a close
    // request. Without it the manager may cut the whole connection.
    XSetWMProtocols(display_, x->xid, &deleteWindow_, 1);
    XStoreName(display_, x->xid, w->title.c_str());
    // Window managers tend to place new windows themselves; these flags ask them to keep the
    // position given at creation.
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = w->content.left;
    hints.y = w->content.top;
    XSetWMNormalHints(display_, x->xid, &hints);
    byId_[x->xid] = w;
    w->native = x;
    // Cursors are set window by window, so a window made after SetCursor must be given the current
    // one here.
    if (cursor_ != 0) XDefineCursor(display_, x->xid, cursor_);
    return true;
}

// The theme cursors (the arrow and the watch) as the server's cursor font draws them; a 'CURS' record as a pixmap cursor, black
// where its data and mask are set, white where only the mask is.
void X11Backend::SetCursor(UInt32 theme, const uint8_t* data, const uint8_t* mask, Point hotSpot) {
    if (!Alive()) return;
    ::Cursor next = 0;
    if (data != nullptr && mask != nullptr) {
        // X bitmaps hold the leftmost pixel in the lowest bit of each byte.
        auto flip = [](uint8_t b) {
            // Mirrors the eight bits: 0xC0, the two leftmost pixels in the host's order, becomes
            // 0x03.
            uint8_t r = 0;
            for (int i = 0; i < 8; ++i)
                if (b & (1u << i)) r = static_cast<uint8_t>(r | (0x80u >> i));
            return r;
        };
        // 16 rows of 16 one-bit pixels make 32 bytes, so data and mask must each hold at least
        // that many.
        char bits[32], maskBits[32];
        for (int i = 0; i < 32; ++i) {
            bits[i] = static_cast<char>(flip(data[i]));
            maskBits[i] = static_cast<char>(flip(mask[i]));
        }
        Pixmap source = XCreateBitmapFromData(display_, root_, bits, 16, 16);
        Pixmap shape = XCreateBitmapFromData(display_, root_, maskBits, 16, 16);
        XColor black{}, white{};
        white.red = white.green = white.blue = 0xFFFF;
        black.flags = white.flags = DoRed | DoGreen | DoBlue;
        // The hot spot must lie inside the 16 by 16 shape or the server refuses the cursor, so it
        // is held to 0 to 15. If a bitmap could not be made, next stays 0 and the windows fall
        // back to the default cursor.
        if (source != 0 && shape != 0)
            next = XCreatePixmapCursor(display_, source, shape, &black, &white,
                                       static_cast<unsigned>(std::clamp<int>(hotSpot.h, 0, 15)),
                                       static_cast<unsigned>(std::clamp<int>(hotSpot.v, 0, 15)));
        // The cursor does not need its bitmaps once it has been created, so they are freed at
        // once.
        if (source != 0) XFreePixmap(display_, source);
        if (shape != 0) XFreePixmap(display_, shape);
    } else {
        // The watch of host/dialogs/ui_services.h's theme cursors (whose Cursor record Xlib's type of
        // the same name keeps out of this file); every other one shows as the arrow.
        constexpr UInt32 kWatchTheme = 7;
        const unsigned shape = theme == kWatchTheme ? XC_watch : XC_left_ptr;
        next = XCreateFontCursor(display_, shape);
    }
    for (const auto& [xid, window] : byId_) {
        (void)window;
        XDefineCursor(display_, xid, next);
    }
    // Freed only after each window in byId_ has been given the new cursor.
    if (cursor_ != 0) XFreeCursor(display_, cursor_);
    cursor_ = next;
    Sync();
}

// After a DestroyNotify the image is already null and xid is 0, so this only deletes the record,
// and erasing id 0 from byId_ removes nothing.
void X11Backend::Destroy(WindowRef w) {
    X11Window* x = Of(w);
    if (x == nullptr) return;
    if (Alive()) {
        FreeImage(x);
        if (x->xid != 0) XDestroyWindow(display_, x->xid);
        Sync();
    } else if (x->image != nullptr) {
        // The server is gone: only this side's memory is let go.
        if (x->shared) {
            shmdt(x->shm.shmaddr);
            x->image->data = nullptr;
        }
        XDestroyImage(x->image);
    }
    byId_.erase(x->xid);
    delete x;
    w->native = nullptr;
}

void X11Backend::Move(WindowRef w) {
    X11Window* x = Of(w);
    if (x == nullptr || x->xid == 0 || !Alive()) return;
    XMoveWindow(display_, x->xid, w->content.left, w->content.top);
    Sync();
}

// The new image starts without the old pixels, so the window needs presenting again. If no image
// can be made, x->image stays null and Present and ReadBack return early.
void X11Backend::Size(WindowRef w) {
    X11Window* x = Of(w);
    if (x == nullptr || x->xid == 0 || !Alive()) return;
    const int width = std::max(w->content.right - w->content.left, 1);
    const int height = std::max(w->content.bottom - w->content.top, 1);
    FreeImage(x);
    MakeImage(x, width, height);
    XMoveResizeWindow(display_, x->xid, w->content.left, w->content.top, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    Sync();
}

void X11Backend::Show(WindowRef w) {
    X11Window* x = Of(w);
    if (x == nullptr || x->xid == 0 || !Alive()) return;
    XMapWindow(display_, x->xid);
    // Set when the request is made, without waiting for the server to report the window mapped.
    x->mapped = true;
    Sync();
}

void X11Backend::Hide(WindowRef w) {
    X11Window* x = Of(w);
    if (x == nullptr || x->xid == 0 || !Alive()) return;
    XUnmapWindow(display_, x->xid);
    x->mapped = false;
    Sync();
}

// Nothing here depends on the new title being in place, so the request is only sent, without
// waiting for the server as Sync does.
void X11Backend::Retitle(WindowRef w) {
    X11Window* x = Of(w);
    if (x == nullptr || x->xid == 0 || !Alive()) return;
    XStoreName(display_, x->xid, w->title.c_str());
    XFlush(display_);
}

void X11Backend::Restack(const std::vector<WindowRef>& frontToBack) {
    if (!Alive()) return;
    std::vector<Window> ids;
    for (WindowRef w : frontToBack)
        if (X11Window* x = Of(w); x != nullptr && x->xid != 0) ids.push_back(x->xid);
    if (ids.empty()) return;
    // XRestackWindows leaves its first window where it is and puts the others below it in order,
    // so the front one has to be raised first.
    XRaiseWindow(display_, ids.front());
    if (ids.size() > 1) XRestackWindows(display_, ids.data(), static_cast<int>(ids.size()));
    Sync();
}

// Writes count pixels of four bytes each in the server's layout. With opaque the visual's alpha
// bits are set whatever the source says; otherwise the source's alpha goes into them.
void X11Backend::Convert(const uint8_t* argb, uint8_t* out, int count, bool opaque) const {
    if (redShift_ == 16 && greenShift_ == 8 && blueShift_ == 0 && nativeOrder_ && littleImage_) {
        // The common layout: the pixel is the host's big-endian word, its alpha kept or made opaque.
        const uint32_t keep = (alphaBits_ & 0xFF000000u) != 0 && !opaque ? 0xFFFFFFFFu : 0x00FFFFFFu;
        const uint32_t add = opaque ? alphaBits_ : 0;
        ChosenRow()(argb, reinterpret_cast<uint32_t*>(out), count, keep, add);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const uint8_t* s = argb + 4 * i;
        // The source bytes are alpha, red, green, blue. With red at 0, green at 8 and blue at 16,
        // FF 11 22 33 gives 0x332211.
        uint32_t p = uint32_t{s[1]} << redShift_ | uint32_t{s[2]} << greenShift_ | uint32_t{s[3]} << blueShift_;
        // The multiplication copies alpha into all four bytes, 0x80 becoming 0x80808080, so the
        // mask picks it up wherever the visual keeps its alpha.
        p |= opaque ? alphaBits_ : (alphaBits_ & (uint32_t{s[0]} * 0x01010101u));
        // Stored byte by byte in the server's order, so the result does not depend on this
        // machine's own.
        if (littleImage_) {
            out[4 * i] = static_cast<uint8_t>(p), out[4 * i + 1] = static_cast<uint8_t>(p >> 8);
            out[4 * i + 2] = static_cast<uint8_t>(p >> 16), out[4 * i + 3] = static_cast<uint8_t>(p >> 24);
        } else {
            StoreBE32(out + 4 * i, p);
        }
    }
}

// Does nothing for a window that is hidden or has no image. With onlyChanged, rows equal to what
// the image already holds are skipped; otherwise each row of the clipped region is converted and
// sent.
void X11Backend::Present(WindowRef w, RgnHandle region, bool onlyChanged) {
    X11Window* x = Of(w);
    if (x == nullptr || x->image == nullptr || !x->mapped || !Alive() || region == nullptr) return;
    Rect r{};
    GetRegionBounds(region, &r);
    const Rect image{0, 0, static_cast<int16_t>(x->image->height), static_cast<int16_t>(x->image->width)};
    Rect port{};
    GetPortBounds(w->port, &port);
    OffsetRect(&port, static_cast<int16_t>(-port.left), static_cast<int16_t>(-port.top));
    // Image and port can differ in size for a while around a resize, so the region is cut to both.
    // A region 500 wide over an image of 400 and a port of 300 becomes 300, which also keeps a row
    // within x->row.
    if (!SectRect(&r, &image, &r) || !SectRect(&r, &port, &r)) return;
    PixMapHandle pm = GetPortPixMap(w->port);
    const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    const int32_t rowBytes = GetPixRowBytes(pm);
    Rect pixBounds{};
    GetPixBounds(pm, &pixBounds);
    const bool opaque = w->windowClass != kOverlayWindowClass;
    const int width = r.right - r.left;
    const size_t bytes = static_cast<size_t>(width) * 4;
    int first = -1, last = -1;
    for (int v = r.top; v < r.bottom; ++v) {
        const uint8_t* src =
            base + static_cast<ptrdiff_t>(v - pixBounds.top) * rowBytes + static_cast<ptrdiff_t>(r.left - pixBounds.left) * 4;
        uint8_t* dst = reinterpret_cast<uint8_t*>(x->image->data) +
                       static_cast<ptrdiff_t>(v) * x->image->bytes_per_line + static_cast<ptrdiff_t>(r.left) * 4;
        if (onlyChanged) {
            Convert(src, x->row.data(), width, opaque);
            if (std::memcmp(x->row.data(), dst, bytes) == 0) continue;
            std::memcpy(dst, x->row.data(), bytes);
        } else {
            Convert(src, dst, width, opaque);
        }
        // Changed rows are sent as one block from the first to the last: if only rows 10 and 40
        // changed, h is 31 and the rows between go along.
        if (first < 0) first = v;
        last = v;
    }
    if (first < 0) return;
    const auto h = static_cast<unsigned>(last - first + 1);
    if (x->shared) {
        XShmPutImage(display_, x->xid, gc_, x->image, r.left, first, r.left, first, static_cast<unsigned>(width), h,
                     False);
        XSync(display_, False);  // the server has read the segment before it is written again
    } else {
        // XPutImage copies the pixels into the request, so the image may be changed again at once
        // and a flush is enough.
        XPutImage(display_, x->xid, gc_, x->image, r.left, first, r.left, first, static_cast<unsigned>(width), h);
        XFlush(display_);
    }
}

void X11Backend::Dispatch(const XEvent& e) {
    auto it = byId_.find(e.xany.window);
    if (it == byId_.end()) return;
    WindowRef w = it->second;
    // Turns window coordinates into global ones. The sum is made in int and clamped before it is
    // narrowed, because a drag with the button held reports points outside the window, negative
    // ones included.
    auto global = [w](int x, int y) {
        return Point{static_cast<int16_t>(std::clamp(w->content.top + y, -32768, 32767)),
                     static_cast<int16_t>(std::clamp(w->content.left + x, -32768, 32767))};
    };
    EventRecord r{};
    // The time is that of taking the event from the queue, not the server's own timestamp.
    r.when = TickCount();
    switch (e.type) {
        case ButtonPress:
        case ButtonRelease:
            if (e.xbutton.button != Button1) return;  // one button: the others are not this system's
            r.what = e.type == ButtonPress ? kMouseDown : kMouseUp;
            r.where = global(e.xbutton.x, e.xbutton.y);
            r.modifiers = Modifiers(e.xbutton.state);
            VYPostEvent(r);
            return;
        case MotionNotify:
            vistrel::windows::MoveHeldMouse(global(e.xmotion.x, e.xmotion.y));
            return;
        case KeyPress:
        case KeyRelease: {
            // XLookupString takes a pointer it may write through, while e is const, hence the
            // copy.
            XKeyEvent key = e.xkey;
            char text[8] = {};
            KeySym sym = 0;
            const int n = XLookupString(&key, text, sizeof text, &sym, nullptr);
            r.what = e.type == KeyPress ? kKeyDown : kKeyUp;
            // The key code goes in bits 8 to 15 and the first character in the low byte: code 38
            // with the text "a" gives 0x2661. Keys that yield no text, such as Shift, leave the
            // low byte 0.
            r.message = (uintptr_t{key.keycode & 0xFFu} << 8) | (n > 0 ? static_cast<uint8_t>(text[0]) : 0u);
            r.where = global(key.x, key.y);
            r.modifiers = Modifiers(key.state);
            VYPostEvent(r);
            return;
        }
        case Expose:
            vistrel::windows::NativeExposed(
                w, Rect{static_cast<int16_t>(e.xexpose.y), static_cast<int16_t>(e.xexpose.x),
                        static_cast<int16_t>(e.xexpose.y + e.xexpose.height),
                        static_cast<int16_t>(e.xexpose.x + e.xexpose.width)});
            return;
        case FocusIn:
        case FocusOut:
            // A keyboard grab, such as a window manager's shortcut, sends focus events although
            // the focus has not really moved; passing them on would make the window flicker
            // between active and inactive.
            if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab) return;
            r.what = kActivateEvt;
            r.message = reinterpret_cast<uintptr_t>(w);
            r.modifiers = e.type == FocusIn ? kActiveFlag : 0;
            w->hilited = e.type == FocusIn;
            VYPostEvent(r);
            return;
        case ConfigureNotify: {
            // The window system sized the window (its manager, or a person through it): the host's window
            // takes the size, and its owner finds the new port at its next update.
            const int width = std::max(w->content.right - w->content.left, 1);
            const int height = std::max(w->content.bottom - w->content.top, 1);
            // The event also comes for moves and as the echo of Size. In both the size already
            // matches the content, so nothing is reported and no loop of resizes starts.
            if (e.xconfigure.width != width || e.xconfigure.height != height)
                vistrel::windows::NativeResized(w, e.xconfigure.width, e.xconfigure.height);
            return;
        }
        case ClientMessage:
            if (e.xclient.message_type == protocols_ && static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow_)
                vistrel::windows::NativeCloseRequested(w);
            return;
        case DestroyNotify:
            // A window's own notice names it in both fields. The notice that follows Destroy does
            // not get this far, since its id has already left byId_.
            if (e.xdestroywindow.window != e.xdestroywindow.event) return;
            // Destroyed under the host: the window lives on without its native one, and is asked to close.
            if (X11Window* x = Of(w)) {
                if (x->shared) {
                    shmdt(x->shm.shmaddr);
                    x->image->data = nullptr;
                    x->shared = false;
                }
                if (x->image != nullptr) XDestroyImage(x->image);
                // The cleared fields make later calls harmless: Present stops at the null image,
                // Move and Size at the zero xid.
                x->image = nullptr;
                x->xid = 0;
                x->mapped = false;
            }
            // Erased before the close request, so that nothing done to byId_ during that call can
            // invalidate the iterator.
            byId_.erase(it);
            vistrel::windows::NativeCloseRequested(w);
            return;
        default:
            return;
    }
}

void X11Backend::Poll() {
    if (!Alive()) return;
    // XNextEvent blocks on an empty queue, so XPending is asked first. Alive() is tested each time
    // round because the connection can break while an event is handled.
    while (Alive() && XPending(display_) > 0) {
        XEvent e{};
        XNextEvent(display_, &e);
        Dispatch(e);
    }
}

// Asks the server for what the window really shows instead of copying x->image. Only a 32-bit
// destination is accepted, and just the area common to it and the image is filled.
bool X11Backend::ReadBack(WindowRef w, PixMapHandle dst) {
    X11Window* x = Of(w);
    if (x == nullptr || x->image == nullptr || !x->mapped || !Alive() || dst == nullptr) return false;
    Rect b{};
    GetPixBounds(dst, &b);
    const int width = std::min(b.right - b.left, x->image->width), height = std::min(b.bottom - b.top, x->image->height);
    if (width <= 0 || height <= 0 || GetPixDepth(dst) != 32) return false;
    // Brings in errors of earlier requests before the slate is cleared, so that an error seen
    // afterwards belongs to XGetImage.
    XSync(display_, False);
    gLastError.store(0);
    XImage* shown = XGetImage(display_, x->xid, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    XSync(display_, False);
    if (shown == nullptr) return false;
    if (gLastError.load() != 0) {
        XDestroyImage(shown);
        return false;
    }
    auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(dst));
    const int32_t rowBytes = GetPixRowBytes(dst);
    for (int v = 0; v < height; ++v)
        for (int h = 0; h < width; ++h) {
            // XGetPixel already allows for the image's byte order, so shifting alone brings each
            // channel into the low eight bits that the casts keep.
            const unsigned long p = XGetPixel(shown, h, v);
            uint8_t* out = base + static_cast<ptrdiff_t>(v) * rowBytes + static_cast<ptrdiff_t>(h) * 4;
            out[0] = 0xFF;
            out[1] = static_cast<uint8_t>(p >> redShift_);
            out[2] = static_cast<uint8_t>(p >> greenShift_);
            out[3] = static_cast<uint8_t>(p >> blueShift_);
        }
    XDestroyImage(shown);
    return true;
}

// Each output pointer may be null when the caller does not want that value. The display remains
// the backend's, which closes it in its destructor.
bool X11Backend::Native(WindowRef w, void** display, unsigned long* nativeWindow, unsigned long* visualID) {
    X11Window* x = Of(w);
    if (x == nullptr || x->xid == 0 || !Alive()) return false;
    if (display != nullptr) *display = display_;
    if (nativeWindow != nullptr) *nativeWindow = x->xid;
    if (visualID != nullptr) *visualID = XVisualIDFromVisual(visual_);
    return true;
}

}  // namespace

// The caller owns the returned backend. On failure the result is null, status holds the reason and
// screenBounds is left untouched. A null name makes Xlib use the DISPLAY variable.
VYWindowBackend* VYOpenX11Backend(const char* name, VYStatus* status, Rect* screenBounds) {
    auto* b = new X11Backend;
    Rect screen{};
    const VYStatus err = b->Open(name, &screen);
    if (status != nullptr) *status = err;
    if (err != kErrNone) {
        delete b;
        return nullptr;
    }
    if (screenBounds != nullptr) *screenBounds = screen;
    return b;
}
