// Windows on a real X server (Xvfb): pixels against what xwd reads back from the server, events made
// by xdotool, exposure, stacking as xwininfo lists it, an EGL window surface, and displays that refuse
// or go away.
// Xlib's cursor type takes another name here, so that the host's cursor record keeps its own.
#define Cursor XlibCursor
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#undef Cursor
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"
#include "host/threads/time.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"
#include "tests/support/xvfb_server.h"

namespace {

// A rectangle's address for the length of a call.
const Rect* P(const Rect& r) {
    // A temporary bound to r lives until the end of the full expression holding the call, so the
    // pointer can be passed straight on but must not be kept in a variable.
    return &r;
}

bool ToolsPresent() {
    return XvfbAvailable() && ProgramOnPath("xwd") && ProgramOnPath("xdotool") && ProgramOnPath("xwininfo") &&
           ProgramOnPath("convert");
}

// The X id behind a window, as the command line tools need it. EXPECT_TRUE does not leave the
// function, and id starts at 0, so a failed lookup is recorded and the test goes on.
unsigned long NativeOf(WindowRef w) {
    void* display = nullptr;
    unsigned long id = 0, visual = 0;
    EXPECT_TRUE(VYGetNativeWindow(w, &display, &id, &visual));
    return id;
}

// Writes the id in the form that xwd and xdotool take. A 64-bit id needs at most 2 + 16 digits and
// the closing zero, 19 of the 32 bytes.
std::string Hex(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

// Fills the window's port with a pattern of the seed (opaque).
void Paint(WindowRef w, uint8_t seed) {
    // The loops run from 0 to bottom and right, so this relies on port bounds whose top left is
    // (0, 0).
    PixMapHandle pm = GetPortPixMap(GetWindowPort(w));
    Rect b{};
    GetPortBounds(GetWindowPort(w), &b);
    auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    for (int v = 0; v < b.bottom; ++v)
        for (int h = 0; h < b.right; ++h) {
            // Rows are stepped by the pixmap's row bytes, not by width * 4, as rows may be padded.
            uint8_t* p = base + v * GetPixRowBytes(pm) + h * 4;
            p[0] = 0xFF;
            // Each colour byte depends on the place and the seed, and the casts wrap at 256. With
            // seed 3 the pixel at h 2, v 1 gets red 3 * 31 + 2 * 3 = 99, green 3 * 7 + 1 * 5 = 26
            // and blue 2 ^ 3 = 1.
            p[1] = static_cast<uint8_t>(seed * 31 + h * 3);
            p[2] = static_cast<uint8_t>(seed * 7 + v * 5);
            p[3] = static_cast<uint8_t>((h * v) ^ seed);
        }
}

// The port's pixels as RGB bytes, row after row.
std::string PortRGB(WindowRef w) {
    PixMapHandle pm = GetPortPixMap(GetWindowPort(w));
    Rect b{};
    GetPortBounds(GetWindowPort(w), &b);
    std::string out;
    for (int v = 0; v < b.bottom; ++v)
        for (int h = 0; h < b.right; ++h) {
            const uint8_t* p = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + v * GetPixRowBytes(pm) + h * 4;
            // Starting at p + 1 leaves out the alpha byte, and row padding is never copied, so the
            // string has the same layout as the rgb output of convert in ServerRGB.
            out.append(reinterpret_cast<const char*>(p + 1), 3);
        }
    return out;
}

// Gives each test a server of its own and points the host at it. Tests make windows through Make,
// which paints them once and lists them for disposal, then compare PortRGB (the host's memory)
// with ServerRGB (what the server holds).
class X11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(ToolsPresent(), "no Xvfb, xwd, xdotool, xwininfo or ImageMagick convert on the PATH");
        server_ = std::make_unique<XvfbServer>();
        ASSERT_TRUE(server_->ok()) << "Xvfb did not start";
        ASSERT_EQ(kErrNone, VYSetWindowDisplay(server_->display().c_str()));
        EXPECT_EQ(server_->display(), VYGetWindowDisplay());
    }
    void TearDown() override {
        // Windows are disposed while the display is still set. GoogleTest calls TearDown after a
        // failed SetUp too; made_ is then empty and only the display is reset.
        for (WindowRef w : made_)
            DisposeWindow(w);
        VYSetWindowDisplay(nullptr);
    }
    WindowRef Make(const Rect& content, WindowClass c = kDocumentWindowClass, WindowAttributes a = 0) {
        WindowRef w = nullptr;
        EXPECT_EQ(kErrNone, CreateNewWindow(c, a, &content, &w));
        if (w == nullptr) return nullptr;
        // Listed before anything else is done with it, so TearDown disposes of the window however
        // the test ends. The Redraw below takes the update events due after showing, so a later
        // wait for an update sees a new one.
        made_.push_back(w);
        ShowWindow(w);
        Redraw(w);
        return w;
    }
    // Takes every update event due, drawing the pattern of each window.
    void Redraw(WindowRef only, uint8_t seed = 3) {
        EventRecord e{};
        // The mask leaves other kinds of event untaken. Each window with an update due has it
        // opened and closed, but only the one passed in is painted.
        while (GetNextEvent(EventMaskOf(kUpdateEvt), &e)) {
            auto w = reinterpret_cast<WindowRef>(e.message);
            BeginUpdate(w);
            if (w == only) Paint(w, seed);
            EndUpdate(w);
        }
    }
    // Inside the tests this name hides Xlib's type, which is why they write ::Display for a
    // connection.
    std::string Display() const { return "-display " + server_->display() + " "; }
    // convert writes bare RGB bytes without a header, so the length is width * height * 3 and the
    // tests can check the size before the content.
    std::string ServerRGB(WindowRef w) {
        const ToolRun r = RunCommand("xwd -silent " + Display() + "-id " + Hex(NativeOf(w)) + " | convert xwd:- rgb:-");
        EXPECT_EQ(0, r.status);
        return r.out;
    }
    // Gives back the exit status alone, as the output is thrown away; a test that needs what
    // xdotool prints calls RunCommand itself.
    int Xdotool(const std::string& args) {
        return RunCommand("DISPLAY=" + server_->display() + " xdotool " + args + " >/dev/null 2>&1").status;
    }
    // Polls events up to two seconds for one of the kind (taking the others that come before it).
    bool WaitFor(uint16_t what, EventRecord* out, SInt16 mask = kEveryEvent) {
        const UInt32 start = TickCount();
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32.
        while (TickCount() - start < 120) {
            EventRecord e{};
            // Events of another kind that the mask lets through are lost here, so wait for events
            // in the order they come, or narrow the mask to leave the rest for a later wait. The
            // out record is written only on success.
            if (WaitNextEvent(mask, &e, 2, nullptr) && e.what == what) {
                *out = e;
                return true;
            }
        }
        return false;
    }
    std::unique_ptr<XvfbServer> server_;
    std::vector<WindowRef> made_;
};

TEST_F(X11Test, WindowPixelsAreWhatTheServerShows) {
    WindowRef w = Make(Rect{200, 100, 248, 164});  // 64 x 48, as drawn at its update
    const std::string shown = ServerRGB(w);
    // The size is asserted first. The pixels are then compared inside EXPECT_TRUE, so a mismatch
    // does not print 9216 bytes of binary.
    ASSERT_EQ(64u * 48u * 3u, shown.size());
    EXPECT_TRUE(PortRGB(w) == shown) << "after EndUpdate";
    // An announced flush, and drawing no call announced (shown at the next event poll).
    Paint(w, 9);
    // The seeds differ (3, 9, then 21), so a server still showing the previous pattern fails the
    // comparison.
    PWFlushPortBuffer(GetWindowPort(w), nullptr);
    EXPECT_TRUE(PortRGB(w) == ServerRGB(w)) << "after PWFlushPortBuffer";
    Paint(w, 21);
    usleep(20000);
    EventRecord e{};
    GetNextEvent(kEveryEvent, &e);
    EXPECT_TRUE(PortRGB(w) == ServerRGB(w)) << "after an event poll";
    // A window grown shows its new size.
    SizeWindow(w, 80, 30, true);
    // From 64 x 48 to 80 x 30 the window gets wider but lower, so both a growing and a shrinking
    // side are covered.
    Redraw(w, 5);
    const std::string grown = ServerRGB(w);
    ASSERT_EQ(80u * 30u * 3u, grown.size());
    EXPECT_TRUE(PortRGB(w) == grown);
}

TEST_F(X11Test, AnOpenGLWindowSurfaceDrawsIntoTheWindow) {
    WindowRef w = Make(Rect{50, 50, 82, 90});
    ZGLWindowSurfaceObj surface = nullptr;
    ASSERT_EQ(kZGLNoError, VYGLCreateWindowSurface(w, &surface));
    // The GL calls below act on the current surface, so it has to be set before them, and it is
    // unset again before the surface is destroyed.
    ASSERT_EQ(kZGLNoError, ZGLSetCurrentWindowSurface(surface));
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(kZGLNoError, ZGLSwapWindowSurface(surface));
    EXPECT_EQ(kZGLNoError, ZGLSetCurrentWindowSurface(nullptr));
    const std::string shown = ServerRGB(w);
    ASSERT_EQ(40u * 32u * 3u, shown.size());
    // The clear colour in bytes is 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153. The casts
    // matter where char is signed, as 153 would read as -103. ASSERT stops at the first wrong
    // pixel instead of reporting up to 1280.
    for (size_t i = 0; i < shown.size(); i += 3)
        ASSERT_EQ((std::vector<int>{51, 102, 153}),
                  (std::vector<int>{static_cast<uint8_t>(shown[i]), static_cast<uint8_t>(shown[i + 1]),
                                    static_cast<uint8_t>(shown[i + 2])}))
            << "pixel " << i / 3;
    EXPECT_EQ(kZGLNoError, ZGLDestroyWindowSurface(surface));
}

TEST_F(X11Test, ClicksAndDragsArriveAtTheirPoints) {
    WindowRef w = Make(Rect{300, 400, 348, 464});
    // With --window the coordinates count from the window's own top left, which is what the local
    // point is checked against below.
    ASSERT_EQ(0, Xdotool("mousemove --sync --window " + Hex(NativeOf(w)) + " 5 7 click 1"));
    EventRecord down{}, up{};
    ASSERT_TRUE(WaitFor(kMouseDown, &down));
    ASSERT_TRUE(WaitFor(kMouseUp, &up));
    WindowRef hit = nullptr;
    EXPECT_EQ(kInContent, FindWindow(down.where, &hit));
    EXPECT_EQ(w, hit);
    // GlobalToLocal converts for the current port, so the window's port is made current first.
    // GetMouse in the drag below relies on it too.
    SetPortWindowPort(w);
    Point local = down.where;
    GlobalToLocal(&local);
    EXPECT_EQ(5, local.h);
    EXPECT_EQ(7, local.v);
    EXPECT_EQ(down.where.h, up.where.h);
    EXPECT_FALSE(StillDown());

    // A drag: the mouse follows while the button is held, and StillDown holds until the release.
    ASSERT_EQ(0, Xdotool("mousemove --sync --window " + Hex(NativeOf(w)) + " 10 10 mousedown 1"));
    ASSERT_TRUE(WaitFor(kMouseDown, &down));
    ASSERT_EQ(0, Xdotool("mousemove --sync --window " + Hex(NativeOf(w)) + " 30 20"));
    Point at{};
    // The move reaches the host some time after xdotool returns, so the position is polled until
    // it is (30, 20) or 120 ticks are over. The checks after the loop report a timeout.
    for (UInt32 start = TickCount(); TickCount() - start < 120 && !(at.h == 30 && at.v == 20);) {
        EXPECT_TRUE(StillDown());
        GetMouse(&at);
    }
    EXPECT_EQ(30, at.h);
    EXPECT_EQ(20, at.v);
    EXPECT_TRUE(StillDown());
    ASSERT_EQ(0, Xdotool("mouseup 1"));
    bool released = false;
    for (UInt32 start = TickCount(); TickCount() - start < 120 && !released;)
        released = !StillDown();
    EXPECT_TRUE(released);
}

// The cursor set last is the one the X windows show: the watch and the arrow of the server's cursor
// font, and a 16 x 16 cursor record with its hot spot, black where its data and mask are set, white
// where only the mask is, clear elsewhere (XFixes reads the cursor under the pointer).
TEST_F(X11Test, TheWindowsShowTheCursorSetLast) {
    WindowRef w = Make(Rect{300, 400, 348, 464});
    ASSERT_EQ(0, Xdotool("mousemove --sync --window " + Hex(NativeOf(w)) + " 20 20"));
    ::Display* d = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(nullptr, d);
    int event = 0, error = 0;
    ASSERT_TRUE(XFixesQueryExtension(d, &event, &error));
    struct Shown {
        int width = 0, height = 0, xhot = 0, yhot = 0;
        std::vector<unsigned long> pixels;
    };
    auto shown = [&] {
        // XSync completes only the requests of this connection; it does not send what the host's
        // connection may still hold.
        XSync(d, False);
        Shown s;
        // XFixes stores each pixel in an unsigned long with ARGB in its low 32 bits. The pixels
        // are copied before XFree, and a null image leaves a width of 0, which the checks on watch
        // and arrow catch.
        if (XFixesCursorImage* image = XFixesGetCursorImage(d)) {
            s = Shown{image->width, image->height, image->xhot, image->yhot,
                      std::vector<unsigned long>(image->pixels, image->pixels + image->width * image->height)};
            XFree(image);
        }
        return s;
    };
    SetThemeCursor(kThemeWatchCursor);
    const Shown watch = shown();
    InitCursor();
    const Shown arrow = shown();
    EXPECT_GT(watch.width, 0);
    EXPECT_GT(arrow.width, 0);
    EXPECT_NE(watch.pixels, arrow.pixels);
    Cursor record{};
    // The high bit is the leftmost pixel. Data 10000000 with mask 11000000 makes pixel 0 black
    // (both set), pixel 1 white (mask only) and pixel 2 clear. The record starts zeroed, so the
    // other rows are clear.
    record.data[0] = 0x80;  // row 0: the leftmost pixel black,
    record.mask[0] = 0xC0;  // the next one white, the rest clear
    // The hot spot is kept big-endian with v in the first two bytes and h in the next two, so yhot
    // must read 5 and xhot 3.
    StoreBE16(&record.hotSpot, 5);  // v
    StoreBE16(reinterpret_cast<uint8_t*>(&record.hotSpot) + 2, 3);  // h
    SetCursor(&record);
    const Shown own = shown();
    ASSERT_EQ(16, own.width);
    ASSERT_EQ(16, own.height);
    EXPECT_EQ(3, own.xhot);
    EXPECT_EQ(5, own.yhot);
    EXPECT_EQ(0xFF000000ul, own.pixels[0] & 0xFFFFFFFF);
    EXPECT_EQ(0xFFFFFFFFul, own.pixels[1] & 0xFFFFFFFF);
    EXPECT_EQ(0u, own.pixels[2] >> 24);
    InitCursor();
    XCloseDisplay(d);
}

TEST_F(X11Test, KeysArriveWithCharacterCodeAndModifiers) {
    WindowRef w = Make(Rect{100, 100, 140, 140});
    // The server sends keys to the window that has the focus, so it is set, and waited for, before
    // any key.
    ASSERT_EQ(0, Xdotool("windowfocus --sync " + Hex(NativeOf(w))));
    ASSERT_EQ(0, Xdotool("keydown shift key a keyup shift"));
    EventRecord down{}, up{};
    ASSERT_TRUE(WaitFor(kKeyDown, &down, EventMaskOf(kKeyDown) | EventMaskOf(kKeyUp)));
    ::Display* d = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(nullptr, d);
    // Key codes are looked up in this server's own keymap, so the test holds no fixed numbers.
    const unsigned keyA = XKeysymToKeycode(d, XK_a);
    const unsigned keyShift = XKeysymToKeycode(d, XK_Shift_L);
    XCloseDisplay(d);
    // The shift key's own press comes first, with no character.
    if (((down.message >> 8) & 0xFF) == keyShift) {
        // Only key-down events are taken here, so the release of the letter stays queued for the
        // wait for kKeyUp below, where it comes before that of shift.
        ASSERT_TRUE(WaitFor(kKeyDown, &down, EventMaskOf(kKeyDown)));
    }
    // The message holds the character in its low byte and the key code in the next: 0x2641 would
    // be key 0x26 with 'A'.
    EXPECT_EQ('A', static_cast<char>(down.message & 0xFF));
    EXPECT_EQ(keyA, (down.message >> 8) & 0xFF);
    EXPECT_EQ(0x0200, down.modifiers & 0x0200);
    ASSERT_TRUE(WaitFor(kKeyUp, &up, EventMaskOf(kKeyUp)));
    EXPECT_EQ(keyA, (up.message >> 8) & 0xFF);
}

TEST_F(X11Test, ExposureAsksForARedrawThatRestoresThePixels) {
    WindowRef w = Make(Rect{100, 300, 148, 364});
    const std::string drawn = PortRGB(w);
    // Unmapping and mapping again makes the server ask for the window's content anew.
    ASSERT_EQ(0, Xdotool("windowunmap --sync " + Hex(NativeOf(w))));
    ASSERT_EQ(0, Xdotool("windowmap --sync " + Hex(NativeOf(w))));
    EventRecord e{};
    ASSERT_TRUE(WaitFor(kUpdateEvt, &e, EventMaskOf(kUpdateEvt)));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w), e.message);
    Rect updates{};
    ASSERT_EQ(kErrNone, GetWindowBounds(w, kWindowUpdateRgn, &updates));
    Rect content{};
    GetWindowBounds(w, kWindowContentRgn, &content);
    EXPECT_EQ(0, std::memcmp(&updates, &content, sizeof updates)) << "the whole window was exposed";
    BeginUpdate(w);
    // Seed 3 is the one Make painted with, so the server must end up showing the bytes saved in
    // drawn.
    Paint(w, 3);
    EndUpdate(w);
    EXPECT_TRUE(drawn == ServerRGB(w));
}

TEST_F(X11Test, WindowOrderIsTheServersStackingOrder) {
    WindowRef a = Make(Rect{100, 100, 200, 200});
    WindowRef b = Make(Rect{120, 120, 220, 220});
    WindowRef c = Make(Rect{140, 140, 240, 240});
    // xwininfo lists the root's children topmost first.
    auto stacking = [&] {
        const ToolRun r = RunCommand("xwininfo " + Display() + "-root -children");
        std::vector<WindowRef> order;
        size_t at = 0;
        while ((at = r.out.find("0x", at)) != std::string::npos) {
            // Base 16 accepts the 0x prefix and stoul stops at the first character that is no
            // digit. Ids ahead of "children:", such as the root's own, are not counted, and
            // neither are windows other than the three.
            const unsigned long id = std::stoul(r.out.substr(at), nullptr, 16);
            for (WindowRef w : {a, b, c})
                if (NativeOf(w) == id && at > r.out.find("children:")) order.push_back(w);
            // Steps past this "0x"; without it find would return the same place forever.
            at += 2;
        }
        return order;
    };
    EXPECT_EQ((std::vector<WindowRef>{c, b, a}), stacking());
    SelectWindow(a);
    EXPECT_EQ((std::vector<WindowRef>{a, c, b}), stacking());
    // A null window to go behind means the very back, so c drops below b.
    SendBehind(c, nullptr);
    EXPECT_EQ((std::vector<WindowRef>{a, b, c}), stacking());
}

TEST_F(X11Test, AWindowDestroyedUnderTheHostIsAGoAwayClick) {
    WindowRef w = Make(Rect{100, 100, 150, 200}, kDocumentWindowClass, kWindowCloseBoxAttribute);
    // Its title is the X window's name, found by it.
    const unsigned char title[] = "\x04" "clip";
    // The title is a Pascal string whose first byte is its length, 4. Its literal is split because
    // \x04 followed directly by the c would be read as one longer hex escape.
    SetWTitle(w, title);
    // The anchors make the name match as a whole. xdotool prints ids in decimal; if it finds none,
    // stoul throws and the test fails.
    EXPECT_EQ(Hex(NativeOf(w)), Hex(std::stoul(RunCommand("DISPLAY=" + server_->display() +
                                                          " xdotool search --name '^clip$'").out)));
    // The X window is destroyed from outside, but the WindowRef remains, so FindWindow can still
    // name it and TearDown disposes of it.
    ASSERT_EQ(0, Xdotool("windowclose " + Hex(NativeOf(w))));
    EventRecord e{};
    ASSERT_TRUE(WaitFor(kMouseDown, &e));
    WindowRef hit = nullptr;
    EXPECT_EQ(kInGoAway, FindWindow(e.where, &hit));
    EXPECT_EQ(w, hit);
}

TEST_F(X11Test, ADisplayThatGoesAwayLeavesTheHostHeadless) {
    WindowRef w = Make(Rect{100, 100, 150, 200});
    server_->Stop();
    EventRecord e{};
    // Xlib's default handler for a lost connection ends the process, so getting past these polls
    // is itself part of the test.
    for (int i = 0; i < 5; ++i)
        GetNextEvent(kEveryEvent, &e);
    EXPECT_STREQ("", VYGetWindowDisplay());
    Paint(w, 4);
    InvalWindowRect(w, P(Rect{0, 0, 50, 100}));
    BeginUpdate(w);
    EndUpdate(w);
    GWorldPtr out = nullptr;
    const Rect r{0, 0, 50, 100};
    ASSERT_EQ(kErrNone, VYNewGWorld(&out, k32ARGBPixelFormat, &r, nullptr, nullptr, 0));
    // The screen rectangle is the window's content, so the copy's first pixel must be the
    // window's. With seed 4 that is 0xFF7C1C04 (4 * 31 = 0x7C, 4 * 7 = 0x1C, 0 ^ 4), which differs
    // from the seed 3 pattern painted before the server stopped.
    EXPECT_EQ(kErrNone, VYCopyScreenPixels(P(Rect{100, 100, 150, 200}), GetGWorldPixMap(out), &r));
    EXPECT_EQ(LoadBE32(reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetPortPixMap(GetWindowPort(w))))),
              LoadBE32(reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(out)))))
        << "composed headless";
    DisposeGWorld(out);
}

// Displays the host cannot use: it says why and stays headless.
TEST(X11RefusalTest, DisplaysThatRefuseLeaveTheHostHeadless) {
    REQUIRE_OR_SKIP(XvfbAvailable(), "no Xvfb on the PATH");
    {
        // The inner scope ends this server's life before the next display is tried. Its screen is
        // 16 bits deep, which is refused with an error of its own, apart from that of a display
        // that does not answer.
        XvfbServer shallow("640x480x16");
        ASSERT_TRUE(shallow.ok());
        EXPECT_EQ(kErrColorDepth, VYSetWindowDisplay(shallow.display().c_str()));
        EXPECT_STREQ("", VYGetWindowDisplay());
    }
    EXPECT_EQ(kErrIO, VYSetWindowDisplay(UnansweredDisplay().c_str()));
    EXPECT_STREQ("", VYGetWindowDisplay());
    WindowRef w = nullptr;
    const Rect r{0, 0, 10, 10};
    // A window can be made and shown without a display, but a GL surface for it cannot. This test
    // has no fixture, so it disposes of the window itself.
    ASSERT_EQ(kErrNone, CreateNewWindow(kHelpWindowClass, 0, &r, &w));
    ShowWindow(w);
    ZGLWindowSurfaceObj s = nullptr;
    EXPECT_EQ(kZGLBadDisplay, VYGLCreateWindowSurface(w, &s));
    DisposeWindow(w);
}

}  // namespace
