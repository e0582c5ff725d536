// Windows and screens, headless: the composed screen against the windows copied by hand in their
// order, update regions and what uncovering adds to them, BeginUpdate's clip, FindWindow's parts,
// two screens and global points, the events the windows make, and a dialog as a window.
#include "host/dialogs/windows.h"
#include "host/interfaces/seqgrab_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/drawing.h"
#include "host/memory/memory.h"

// This operator and the one below sit outside the unnamed namespace because googletest's templates
// find them by argument-dependent lookup, which searches the namespace of Rect and would pass over
// an unnamed one.
static bool operator==(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
// Prints top, left, bottom, right, the order of the Rect{...} initializers, so a failure message
// can be held against the expected value directly.
static std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << ")";
}

namespace {

// A rectangle's address for the length of a call.
const Rect* P(const Rect& r) {
    // The pointer to a temporary such as P(Rect{0, 0, 1, 1}) dies at the end of the full
    // expression, so it may be passed to a call but not stored.
    return &r;
}

// Owns one region and hands it out through the implicit conversion, so an early return from an
// ASSERT still disposes it. Don't copy one: both copies would dispose the same handle.
struct Rgn {
    RgnHandle h = NewRgn();
    ~Rgn() { DisposeRgn(h); }
    operator RgnHandle() const { return h; }
};

// A region of rectangles (global or local, as the caller means them).
void Build(RgnHandle out, const std::vector<Rect>& rects) {
    // Emptying first lets a region be reused from step to step, and makes an empty list mean the
    // empty region, which is how the tests write "nothing waits to be drawn".
    SetEmptyRgn(out);
    for (const Rect& r : rects) {
        Rgn one;
        RectRgn(one, &r);
        UnionRgn(out, one, out);
    }
}

::testing::AssertionResult RegionIs(RgnHandle got, const std::vector<Rect>& rects) {
    // The comparison is of shapes, so the order of the rectangles, their overlaps and the way an
    // area is cut into them make no difference. The message gives bounding boxes alone, so two
    // unequal regions can print the same numbers.
    Rgn want;
    Build(want, rects);
    if (EqualRgn(got, want)) return ::testing::AssertionSuccess();
    Rect g{}, w{};
    GetRegionBounds(got, &g);
    GetRegionBounds(want, &w);
    return ::testing::AssertionFailure() << "region bounds (" << g.top << "," << g.left << "," << g.bottom << ","
                                         << g.right << ") want (" << w.top << "," << w.left << "," << w.bottom
                                         << "," << w.right << ")" << (EmptyRgn(got) ? " (got empty)" : "");
}

// Fills the caller's region and returns that same handle, so the call can be nested in RegionIs.
// The caller keeps ownership, and the result is in the window's local coordinates.
RgnHandle UpdateRegion(WindowRef w, RgnHandle out) {
    VYGetPortUpdateRegion(GetWindowPort(w), out);
    return out;
}

// Fills a window's port with a pattern of its own (every pixel a function of the seed and place).
void Paint(WindowRef w, uint8_t seed) {
    // Writes straight into the port's memory, past any clip or update region, so covered and
    // off-screen pixels get the pattern too. It takes four bytes a pixel, alpha first. An even
    // seed gives alpha 0xFF, an odd one 0xFF - 0x7F = 0x80; the colour sums wrap at 256, which is
    // harmless here.
    PixMapHandle pm = GetPortPixMap(GetWindowPort(w));
    Rect b{};
    GetPixBounds(pm, &b);
    auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    for (int v = 0; v < b.bottom - b.top; ++v)
        for (int h = 0; h < b.right - b.left; ++h) {
            // Rows are stepped by the pixel map's row bytes, since a row may be longer than its
            // width times four.
            uint8_t* p = base + v * GetPixRowBytes(pm) + h * 4;
            p[0] = static_cast<uint8_t>(0xFF - (seed & 1) * 0x7F);  // odd seeds half transparent
            p[1] = static_cast<uint8_t>(seed * 40 + h);
            p[2] = static_cast<uint8_t>(seed * 17 + v);
            p[3] = static_cast<uint8_t>(h ^ v);
        }
}

// An offscreen world freed at the end of its scope, used to receive pixels so that they can be
// read one by one.
struct World {
    GWorldPtr w = nullptr;
    explicit World(const Rect& r, OSType format = k32ARGBPixelFormat) {
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and
        // googletest doesn't allow that in a constructor.
        EXPECT_EQ(kErrNone, VYNewGWorld(&w, format, &r, nullptr, nullptr, 0));
    }
    ~World() { DisposeGWorld(w); }
    PixMapHandle pm() const { return GetGWorldPixMap(w); }
    // Takes h before v, the reverse of Point and Rect initializers. Coordinates are those of the
    // world's own bounds, hence the subtraction of its top left. It reads four bytes a pixel and
    // gives 0xAARRGGBB, so it doesn't suit a world of another depth.
    uint32_t At(int h, int v) const {
        PixMapHandle p = pm();
        Rect b{};
        GetPixBounds(p, &b);
        return LoadBE32(reinterpret_cast<uint8_t*>(GetPixBaseAddr(p)) + (v - b.top) * GetPixRowBytes(p) +
                        (h - b.left) * 4);
    }
};

const Rect kScreen{0, 0, 480, 640};

// Starts each test with one 32-bit main screen and an empty event queue, and fails a test that
// leaves a window in the list. Screens, windows and events are global state, so whatever a test
// leaves behind would be seen by the next one.
class WindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const VYScreenSpec main{kScreen, k32ARGBPixelFormat};
        ASSERT_EQ(kErrNone, VYSetScreens(&main, 1));
        FlushEvents(kEveryEvent, 0);
    }
    void TearDown() override {
        // The windows go first, then the queue is emptied, so events about the disposed windows
        // are removed as well.
        for (WindowRef w : made_)
            DisposeWindow(w);
        EXPECT_EQ(nullptr, GetWindowList()) << "a test left windows behind";
        FlushEvents(kEveryEvent, 0);
        // Takes activate events one by one until none is left; otherwise the next test's first
        // GetNextEvent could return one for a window that is gone.
        for (EventRecord e{}; GetNextEvent(EventMaskOf(kActivateEvt), &e);) {
        }
    }
    // Records the window before showing it, so TearDown disposes it even when the test stops at an
    // ASSERT. With show false it stays hidden but is still in the window list.
    WindowRef Make(WindowClass c, const Rect& content, WindowAttributes a = 0, bool show = true) {
        WindowRef w = nullptr;
        EXPECT_EQ(kErrNone, CreateNewWindow(c, a, &content, &w));
        // The EXPECT above doesn't stop the function, so a failed creation has to leave here
        // before ShowWindow.
        if (w == nullptr) return nullptr;
        made_.push_back(w);
        if (show) ShowWindow(w);
        return w;
    }
    void Dispose(WindowRef w) {
        // Forgetting the window before disposing it keeps TearDown from disposing it a second
        // time. A test that disposes a window made by Make must come through here.
        made_.erase(std::remove(made_.begin(), made_.end(), w), made_.end());
        DisposeWindow(w);
    }
    // Windows TearDown must dispose. One made by another call has to be pushed here by hand or
    // disposed by its test.
    std::vector<WindowRef> made_;
};

// ---- Composition ----

// What the screen should show: the desk's colour, then each visible window copied by hand with CopyBits,
// back to front (overlays by their alpha).
void HandComposed(World& out, uint32_t desk) {
    // A second, simple model of the compositor to hold the real one against. The world passed must
    // be 32-bit and have the bounds of kScreen, since the fill starts at the base address without
    // subtracting an origin.
    PixMapHandle pm = out.pm();
    auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    for (int v = 0; v < kScreen.bottom; ++v)
        for (int h = 0; h < kScreen.right; ++h)
            StoreBE32(base + v * GetPixRowBytes(pm) + h * 4, desk);
    // The window list runs front to back. Inserting at the beginning turns it round, so the copies
    // below go from back to front and a later window covers an earlier one.
    std::vector<WindowRef> order;
    for (WindowRef w = GetWindowList(); w != nullptr; w = GetNextWindow(w))
        if (VYIsWindowVisible(w)) order.insert(order.begin(), w);
    for (WindowRef w : order) {
        // The port's bounds are local and the content's are global but of the same size, so
        // CopyBits moves the pixels without scaling. Frames are not copied, so this model fits
        // windows whose picture is their content alone.
        Rect content{}, local{};
        GetWindowBounds(w, kWindowContentRgn, &content);
        GetPortBounds(GetWindowPort(w), &local);
        CopyBits(GetPortPixMap(GetWindowPort(w)), pm, &local, &content,
                 VYGetWindowClass(w) == kOverlayWindowClass ? kGraphicsModeStraightAlpha : kSrcCopyMode, nullptr);
    }
}

// Compares the whole screen pixel by pixel after each of a run of changes to order, visibility,
// place and size. The windows are of the help and overlay classes because HandComposed draws no
// frames.
TEST_F(WindowsTest, ComposedScreenIsTheWindowsCopiedByHandInTheirOrder) {
    WindowRef a = Make(kHelpWindowClass, Rect{10, 10, 210, 300});
    WindowRef b = Make(kHelpWindowClass, Rect{100, 150, 400, 420});
    WindowRef c = Make(kHelpWindowClass, Rect{-30, 380, 120, 700});  // off the screen's corner
    WindowRef d = Make(kOverlayWindowClass, Rect{50, 50, 300, 250});
    // Seed 1 makes the overlay half transparent (alpha 0x80), so what lies under it shows in the
    // result; the even seeds make the others opaque.
    Paint(a, 2), Paint(b, 4), Paint(c, 6), Paint(d, 1);
    // The desk's colour isn't assumed but read from the bottom left pixel, v 479 and h 0, which
    // none of the four windows covers.
    World probe(Rect{0, 0, 1, 1});
    const Rect corner{479, 0, 480, 1};
    ASSERT_EQ(kErrNone, VYCopyScreenPixels(&corner, probe.pm(), P(Rect{0, 0, 1, 1})));
    const uint32_t desk = probe.At(0, 0);
    const struct Step {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"as made", [] {}},
        {"the first selected", [&] { SelectWindow(a); }},
        {"the second sent to the back", [&] { SendBehind(b, nullptr); }},
        {"the third hidden", [&] { HideWindow(c); }},
        {"the first moved", [&] { MoveWindow(a, 200, 250, false); }},
        {"the third shown again and grown", [&] {
             // The window ends up 400 wide from h 380, past the screen's right edge at 640.
             // Painting comes after sizing because Paint covers the pixel map as it is at that
             // moment, so the added area gets the pattern too.
             ShowWindow(c);
             SizeWindow(c, 400, 300, true);
             Paint(c, 6);
         }},
        {"the first behind the third", [&] { SendBehind(a, c); }},
    };
    // The steps build on one another: each starts from the windows as the one before left them, so
    // their order can't be changed freely.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        World got(kScreen), want(kScreen);
        ASSERT_EQ(kErrNone, VYCopyScreenPixels(&kScreen, got.pm(), &kScreen));
        HandComposed(want, desk);
        // Both loops stop after five differing pixels; a window in the wrong place would otherwise
        // report many thousands.
        int differ = 0;
        for (int v = 0; v < kScreen.bottom && differ < 5; ++v)
            for (int h = 0; h < kScreen.right && differ < 5; ++h)
                if (got.At(h, v) != want.At(h, v)) {
                    ADD_FAILURE() << "pixel (" << h << ", " << v << ") " << std::hex << got.At(h, v) << " want "
                                  << want.At(h, v);
                    ++differ;
                }
    }
}

// A document window's structure is its content plus a 20-pixel title bar and a one-pixel line
// around both: the top goes from 60 to 60 - 21 = 39, and the other sides move out by one, 40 to
// 39, 160 to 161 and 240 to 241.
TEST_F(WindowsTest, DocumentWindowsComposeTheirContentInsideAFrame) {
    WindowRef w = Make(kDocumentWindowClass, Rect{60, 40, 160, 240}, kWindowCloseBoxAttribute);
    Paint(w, 8);
    Rect structure{};
    ASSERT_EQ(kErrNone, GetWindowBounds(w, kWindowStructureRgn, &structure));
    EXPECT_EQ((Rect{39, 39, 161, 241}), structure);
    World got(kScreen);
    ASSERT_EQ(kErrNone, VYCopyScreenPixels(&kScreen, got.pm(), &kScreen));
    // Content where it was placed; the frame's one-pixel line around it differs from the desk.
    World port(Rect{0, 0, 100, 200});
    // Brings the port's pixels into a world so that both sides of the comparison are read through
    // At.
    CopyBits(GetPortPixMap(GetWindowPort(w)), port.pm(), P(Rect{0, 0, 100, 200}), P(Rect{0, 0, 100, 200}),
             kSrcCopyMode, nullptr);
    // The first pixel, the last one and one in the middle. Adding 40 across and 60 down turns a
    // local point into a screen point, so a shift of one pixel shows at the corners.
    for (const Point p : {Point{0, 0}, Point{99, 199}, Point{50, 100}})
        EXPECT_EQ(port.At(p.h, p.v), got.At(40 + p.h, 60 + p.v));
    // h 39 is the frame's column just left of the content, and h 20 is bare desk in the same row.
    // The next check does the same up and down: v 45 is in the title bar (39 to 59), and v 30 is
    // desk between it and the menu bar.
    EXPECT_NE(got.At(39, 100), got.At(20, 100)) << "the frame's left line";
    EXPECT_NE(got.At(100, 45), got.At(100, 30)) << "the title bar";
}

// ---- Update regions ----

TEST_F(WindowsTest, UpdateRegionsFollowInvalidationValidationAndUncovering) {
    // Follows the update region of one window while another covers, leaves and goes behind it. The
    // regions wanted are the totals after a step, not what the step added.
    WindowRef a = Make(kDocumentWindowClass, Rect{100, 100, 200, 300});
    Rgn got;
    // Shown: the whole content waits to be drawn; drawing it empties the region.
    EXPECT_TRUE(RegionIs(UpdateRegion(a, got), {Rect{0, 0, 100, 200}}));
    // The pair empties the region by itself, without any drawing in between.
    BeginUpdate(a);
    EndUpdate(a);
    EXPECT_TRUE(RegionIs(UpdateRegion(a, got), {}));
    WindowRef b = Make(kDocumentWindowClass, Rect{150, 250, 250, 400});  // covers a's corner, frame included
    // The upper window's structure starts at global (129, 249), one pixel left and 21 above its
    // content at (150, 250). Less the lower window's origin (100, 100) that is (29, 149), and the
    // lower window's own size ends it at (100, 200).
    const Rect overlap{29, 149, 100, 200};                                 // a's local part under b's structure
    const struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<Rect> want;  // a's update region after the step (local)
    } steps[] = {
        {"covering adds nothing", [] {}, {}},
        {"InvalWindowRect", [&] { InvalWindowRect(a, P(Rect{10, 10, 30, 50})); }, {Rect{10, 10, 30, 50}}},
        {"ValidWindowRect cuts it", [&] { ValidWindowRect(a, P(Rect{10, 10, 30, 20})); }, {Rect{10, 20, 30, 50}}},
        {"InvalRect in the window's port", [&] {
             // InvalRect names no window: it works on the current port, which therefore has to be
             // set first.
             SetPortWindowPort(a);
             InvalRect(P(Rect{50, 0, 60, 10}));
         },
         {Rect{10, 20, 30, 50}, Rect{50, 0, 60, 10}}},
        {"ValidWindowRgn", [&] {
             Rgn r;
             Build(r, {Rect{0, 0, 100, 200}});
             ValidWindowRgn(a, r);
         },
         {}},
        {"hiding the window above uncovers the overlap", [&] { HideWindow(b); }, {overlap}},
        {"showing it again adds nothing", [&] {
             // The hiding step left the overlap waiting. Validating it first means that whatever
             // is found after ShowWindow was added by ShowWindow.
             ValidWindowRect(a, &overlap);
             ShowWindow(b);
         },
         {}},
        {"moving it away uncovers what it leaves", [&] { MoveWindow(b, 280, 150, false); },
         {Rect{29, 149, 100, 179}}},
        {"bringing the lower window forward uncovers the rest", [&] {
             // The step before moved the upper window to h 280, so its frame starts at 279, or 179
             // local, and it uncovered columns 149 to 179. Those are validated here, which leaves
             // columns 179 to 200 as the part that coming forward uncovers.
             ValidWindowRect(a, P(Rect{0, 0, 100, 200}));
             SelectWindow(a);
         },
         {Rect{29, 179, 100, 200}}},
        {"disposing a window above uncovers nothing when it lay behind", [&] {
             // The other window now lies behind this one and so covers none of it; the region is
             // emptied first so that any addition would show.
             ValidWindowRect(a, P(Rect{0, 0, 100, 200}));
             Dispose(b);
         },
         {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_TRUE(RegionIs(UpdateRegion(a, got), s.want));
    }
    EXPECT_EQ(kErrParam, InvalWindowRect(nullptr, &overlap));
    EXPECT_EQ(kErrParam, ValidWindowRgn(a, nullptr));
}

TEST_F(WindowsTest, BeginUpdateClipsDrawingToTheUpdateRegion) {
    WindowRef w = Make(kHelpWindowClass, Rect{0, 0, 40, 60});
    // Showing the window put its whole content in the update region. This pair empties it, so that
    // the small rectangle invalidated next is all that BeginUpdate can clip to.
    BeginUpdate(w);
    EndUpdate(w);
    InvalWindowRect(w, P(Rect{10, 20, 20, 40}));
    SetPortWindowPort(w);
    const RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF};
    BeginUpdate(w);
    // The region is already empty between BeginUpdate and EndUpdate, yet the drawing below is
    // still clipped to what it held. An invalidation made during the update would therefore not be
    // lost in the old region.
    Rgn empty;
    EXPECT_TRUE(RegionIs(UpdateRegion(w, empty), {})) << "emptied at the start";
    RGBForeColor(&red);
    // Asks for all 40 by 60 pixels, but 10 rows of 20 may turn red. The rest must keep the opaque
    // white a new window starts with.
    PaintRect(P(Rect{0, 0, 40, 60}));
    EndUpdate(w);
    PixMapHandle pm = GetPortPixMap(GetWindowPort(w));
    // Finds a pixel from the base address with no origin subtracted, which suits a port whose
    // bounds start at (0, 0).
    auto at = [&](int h, int v) {
        return LoadBE32(reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + v * GetPixRowBytes(pm) + h * 4);
    };
    for (int v = 0; v < 40; ++v)
        for (int h = 0; h < 60; ++h) {
            const bool inside = v >= 10 && v < 20 && h >= 20 && h < 40;
            ASSERT_EQ(inside ? 0xFFFF0000u : 0xFFFFFFFFu, at(h, v)) << h << "," << v;
        }
    // After EndUpdate the whole port draws again.
    RGBForeColor(&blue);
    // Pixel (0, 0) was outside the clipped rectangle, so its turning blue shows that the clip is
    // gone.
    PaintRect(P(Rect{0, 0, 40, 60}));
    EXPECT_EQ(0xFF0000FFu, at(0, 0));
}

// ---- Finding windows ----

TEST_F(WindowsTest, FindWindowGivesThePartUnderAPoint) {
    // The parts follow from the content: the title bar is the 20 rows above it, the close box a
    // 12-pixel square 4 down and 8 in from the bar's corner, and the grow box a 15-pixel square in
    // the content's bottom right corner.
    WindowRef doc = Make(kDocumentWindowClass, Rect{100, 100, 200, 300},
                         kWindowCloseBoxAttribute | kWindowResizableAttribute);
    WindowRef pop = Make(kHelpWindowClass, Rect{150, 250, 180, 350});
    WindowRef hidden = Make(kHelpWindowClass, Rect{300, 300, 400, 400}, 0, false);
    (void)hidden;
    Rect goAway{}, grow{}, drag{};
    ASSERT_EQ(kErrNone, GetWindowBounds(doc, kWindowGoAwayRgn, &goAway));
    ASSERT_EQ(kErrNone, GetWindowBounds(doc, kWindowGrowRgn, &grow));
    ASSERT_EQ(kErrNone, GetWindowBounds(doc, kWindowDragRgn, &drag));
    EXPECT_EQ((Rect{80, 100, 100, 300}), drag);
    EXPECT_EQ((Rect{84, 108, 96, 120}), goAway);
    EXPECT_EQ((Rect{185, 285, 200, 300}), grow);
    // Many of the points lie on either side of an edge. Bottom and right are exclusive: (84, 108)
    // is in the close box and (96, 120) is not, row 19 is menu bar and row 20 desk. The frame's
    // own lines count as the drag part.
    const struct Case {
        Point where;  // v, h
        SInt16 part;
        WindowRef window;
    } cases[] = {
        {{5, 5}, kInMenuBar, nullptr},         {{19, 600}, kInMenuBar, nullptr},
        {{20, 600}, kInDesk, nullptr},          {{350, 350}, kInDesk, nullptr},  // the hidden window
        {{90, 200}, kInDrag, doc},              {{79, 200}, kInDrag, doc},        // the frame's top line
        {{90, 110}, kInGoAway, doc},            {{84, 108}, kInGoAway, doc},
        {{96, 120}, kInDrag, doc},              {{150, 150}, kInContent, doc},
        {{199, 299}, kInGrow, doc},             {{160, 260}, kInContent, pop},    // the pop-up lies above
        {{160, 340}, kInContent, pop},          {{200, 200}, kInDrag, doc},       // the frame's bottom line
        {{201, 200}, kInDesk, nullptr},         {{-5, -5}, kInDesk, nullptr},
    };
    for (const Case& c : cases) {
        // Starts from a value that is no window, so the nullptr wanted for the desk and the menu
        // bar has to be written by FindWindow itself.
        WindowRef got = reinterpret_cast<WindowRef>(1);
        EXPECT_EQ(c.part, FindWindow(c.where, &got)) << "at (" << c.where.h << ", " << c.where.v << ")";
        EXPECT_EQ(c.window, got) << "at (" << c.where.h << ", " << c.where.v << ")";
    }
    // Without a close box or a grow box those places are the title bar and the content.
    WindowRef plain = Make(kDocumentWindowClass, Rect{300, 400, 350, 500});
    WindowRef which = nullptr;
    // This window's title bar starts at v 280, so a close box would span 284 to 296 and 408 to
    // 420. The point (290, 410) lies in that square, and (349, 499) is the last content pixel,
    // where a grow box would be.
    EXPECT_EQ(kInDrag, FindWindow(Point{290, 410}, &which));
    EXPECT_EQ(kInContent, FindWindow(Point{349, 499}, &which));
    EXPECT_EQ(plain, which);
}

// Alignment: the procedure snaps the rectangle's left edge to a multiple of 16; the window moves by
// what it moved the rectangle, after a drag too.
TEST_F(WindowsTest, AlignedWindowsFollowTheProcedure) {
    WindowRef doc = Make(kDocumentWindowClass, Rect{100, 100, 200, 300});
    // Works on the rectangle it is given and changes it in place, sideways only. For 105 the
    // division gives 6 * 16 = 96, so the rectangle moves by -9, and the window moves by the same
    // -9, from 100 to 91.
    VYAlignmentProcRecord snap{[](Rect* r, RefConType) {
                                   const auto left = static_cast<SInt16>(r->left / 16 * 16);
                                   OffsetRect(r, static_cast<SInt16>(left - r->left), 0);
                               },
                               0};
    const Rect inside{110, 105, 150, 185};  // 5 right of a multiple of 16 (100 + 5 = 105 -> 96)
    AlignWindow(doc, false, &inside, &snap);
    Rect content{};
    ASSERT_EQ(kErrNone, GetWindowBounds(doc, kWindowContentRgn, &content));
    EXPECT_EQ((Rect{100, 91, 200, 291}), content);
    // Dragged 30 right: the moved rectangle's left (96 + 30 = 126) snaps to 112.
    const Rect now{110, 96, 150, 176};
    // The release is queued before the call, because the drag tracks the mouse inside the call and
    // ends when it reads the release. The snapped rectangle went from 96 to 112, so the window
    // goes 16 right, from 91 to 107, not the 30 the mouse went.
    ASSERT_TRUE(VYPostEvent(EventRecord{kMouseUp, 0, 0, Point{90, 230}, 0}));
    DragAlignedWindow(doc, Point{90, 200}, nullptr, &now, &snap);
    ASSERT_EQ(kErrNone, GetWindowBounds(doc, kWindowContentRgn, &content));
    EXPECT_EQ((Rect{100, 107, 200, 307}), content);
    // Without a procedure it is a plain drag.
    ASSERT_TRUE(VYPostEvent(EventRecord{kMouseUp, 0, 0, Point{90, 203}, 0}));
    // With neither rectangle nor procedure the 3 pixels between 200 and 203 are kept as they are,
    // 107 to 110, though 110 is no multiple of 16.
    DragAlignedWindow(doc, Point{90, 200}, nullptr, nullptr, nullptr);
    ASSERT_EQ(kErrNone, GetWindowBounds(doc, kWindowContentRgn, &content));
    EXPECT_EQ((Rect{100, 110, 200, 310}), content);
}

// A press in the grow box answers the size the release asks for, held within the limits; an
// unchanged size answers 0 and the window is never sized by the call itself.
TEST_F(WindowsTest, GrowWindowAnswersTheHeldSize) {
    // The limits are not a place on the screen: top and left hold the least height and width,
    // bottom and right the greatest.
    WindowRef doc = Make(kDocumentWindowClass, Rect{100, 100, 200, 300});
    const Rect limits{50, 120, 400, 500};  // smallest 120 x 50, largest 500 x 400
    // The answer packs the height into the high word and the width into the low one. From a
    // content of 100 by 200, a release 30 down and 40 right gives 130 and 240; 90 up and 150 left
    // would give 10 and 50, which are raised to 50 and 120.
    struct Case {
        const char* name;
        Point release;  // v, h from the press
        SInt32 answer;
    } const cases[] = {
        {"larger", {30, 40}, (130 << 16) | 240},
        {"held at the smallest", {-90, -150}, (50 << 16) | 120},
        {"held at the largest", {900, 900}, (400 << 16) | 500},
        {"unchanged", {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Point start{199, 299};
        ASSERT_TRUE(VYPostEvent(EventRecord{kMouseUp, 0, 0,
                                            Point{static_cast<SInt16>(start.v + c.release.v),
                                                  static_cast<SInt16>(start.h + c.release.h)},
                                            0}));
        EXPECT_EQ(GrowWindow(doc, start, &limits), c.answer);
        Rect content{};
        ASSERT_EQ(kErrNone, GetWindowBounds(doc, kWindowContentRgn, &content));
        // The content is the same after the call, so all the cases start from one size and don't
        // depend on their order.
        EXPECT_EQ((Rect{100, 100, 200, 300}), content);
    }
}

// An outline dragged along one axis, the mouse held within the limit; a release outside the slop
// answers 0x80008000.
TEST_F(WindowsTest, DragGrayRgnConstrainsAndLimits) {
    // The outline, the limit and the slop are local to the current port, so the port is set before
    // anything is dragged.
    WindowRef doc = Make(kDocumentWindowClass, Rect{100, 100, 300, 400});
    SetPortWindowPort(doc);
    RgnHandle outline = NewRgn();
    const Rect box{40, 40, 46, 46};
    RectRgn(outline, &box);
    const Rect limit{40, 10, 46, 90};
    const Rect slop{-35, -65, 121, 165};
    // The answer holds the vertical distance in the high word and the horizontal one in the low
    // word, from the start at (40, 40). Held at h 10 the distance is -30, or 0xFFE2 in 16 bits,
    // with a high word of 0 and not a sign extension. Released at v 80 the mouse is held at 46,
    // giving 6 down.
    struct Case {
        const char* name;
        Point release;  // local
        SInt16 axis;
        SInt32 answer;
    } const cases[] = {
        {"horizontal only", {60, 70}, kVYHorizontalAxisOnly, 30},
        {"held at the limit's left", {40, 0}, kVYHorizontalAxisOnly, static_cast<SInt32>(0xFFE2)},
        {"both axes, held to the limit's height", {80, 50}, kVYNoConstraint, (6 << 16) | 10},
        {"outside the slop", {200, 50}, kVYHorizontalAxisOnly, kVYDragOutsideSlop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Events carry global points, so the local release has to be converted before it is
        // posted.
        Point global = c.release;
        LocalToGlobal(&global);
        ASSERT_TRUE(VYPostEvent(EventRecord{kMouseUp, 0, 0, global, 0}));
        EXPECT_EQ(DragGrayRgn(outline, Point{40, 40}, &limit, &slop, c.axis, nullptr), c.answer);
        // The recorded bounds are those of the outline as it was passed in, whatever the distance
        // dragged.
        EXPECT_EQ(VYLastGrayRgnBounds(), box);
    }
    DisposeRgn(outline);
}

// A press on the title bar drags the window: its content moves by the distance the mouse went when the
// release lies within the bounds, and stays where it was when it does not.
TEST_F(WindowsTest, DragWindowFollowsTheMouseWithinItsBounds) {
    // The cases run on one window and leave it where it was dropped, so each wanted content
    // depends on the case before it. The last one brings it back to its first place for the
    // command key check.
    WindowRef doc = Make(kDocumentWindowClass, Rect{100, 100, 200, 300});
    WindowRef other = Make(kDocumentWindowClass, Rect{300, 300, 350, 400});
    // The bounds start below the 20-pixel menu bar, so a release at v 5 lies outside them.
    const Rect desk{20, 0, 480, 640};
    struct Case {
        const char* name;
        std::vector<Point> moves;  // v, h from the press; the last is the release
        bool releaseOnMenuBar;
        Rect content;
    } const cases[] = {
        {"moved", {{20, 60}, {40, 50}}, false, {140, 150, 240, 350}},
        {"released in the menu bar", {{-60, 20}}, true, {140, 150, 240, 350}},
        {"released where it started", {{-30, -80}, {0, 0}}, false, {140, 150, 240, 350}},
        {"back", {{-40, -50}}, false, {100, 100, 200, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rect title{};
        // The title bar is asked for again each time, because the window has moved since the last
        // case.
        ASSERT_EQ(kErrNone, GetWindowBounds(doc, kWindowDragRgn, &title));
        const Point start{static_cast<SInt16>(title.top + 10), static_cast<SInt16>(title.left + 100)};
        // The press is posted and taken through GetNextEvent so that the button reads as down when
        // the drag begins, as it would in a program's event loop.
        ASSERT_TRUE(VYPostEvent(EventRecord{kMouseDown, 0, 0, start, 0}));
        EventRecord e{};
        ASSERT_TRUE(GetNextEvent(EventMaskOf(kMouseDown), &e));
        WindowRef hit = nullptr;
        ASSERT_EQ(kInDrag, FindWindow(e.where, &hit));
        ASSERT_EQ(doc, hit);
        // Moves are queued as null events that carry a point, and the last point as the release.
        // In the first case the content ends 40 down and 50 right: the move to (20, 60) on the way
        // leaves no trace.
        for (size_t k = 0; k < c.moves.size(); ++k) {
            Point at{static_cast<SInt16>(start.v + c.moves[k].v), static_cast<SInt16>(start.h + c.moves[k].h)};
            const bool release = k + 1 == c.moves.size();
            if (release && c.releaseOnMenuBar) at.v = 5;
            ASSERT_TRUE(VYPostEvent(EventRecord{release ? kMouseUp : kNullEvent, 0, 0, at, 0}));
        }
        DragWindow(doc, e.where, &desk);
        Rect content{};
        ASSERT_EQ(kErrNone, GetWindowBounds(doc, kWindowContentRgn, &content));
        EXPECT_EQ(c.content, content);
        // The drag has to consume the release; if it didn't, the button would still read as down
        // here.
        EXPECT_FALSE(StillDown());
        EXPECT_EQ(doc, FrontWindow());  // selected
    }
    // The command key moves it without bringing it forward.
    SelectWindow(other);
    VYSetCurrentKeyModifiers(0x0100);
    ASSERT_TRUE(VYPostEvent(EventRecord{kMouseDown, 0, 0, Point{90, 200}, 0}));
    EventRecord e{};
    ASSERT_TRUE(GetNextEvent(EventMaskOf(kMouseDown), &e));
    // The release is 5 down and 10 right of the press, which takes the content from (100, 100) to
    // (105, 110). No bounds are passed this time.
    ASSERT_TRUE(VYPostEvent(EventRecord{kMouseUp, 0, 0, Point{95, 210}, 0}));
    DragWindow(doc, e.where, nullptr);
    // The modifiers are global and TearDown doesn't reset them, so they are cleared here, before
    // the assertions that could end the test.
    VYSetCurrentKeyModifiers(0);
    Rect content{};
    ASSERT_EQ(kErrNone, GetWindowBounds(doc, kWindowContentRgn, &content));
    EXPECT_EQ((Rect{105, 110, 205, 310}), content);
    EXPECT_EQ(other, FrontWindow());
}

// ---- Screens and global points ----

TEST_F(WindowsTest, TwoScreensHoldWindowsAtGlobalPoints) {
    // The second screen lies right of the first, edge to edge at h 640, and has 8 bits a pixel.
    // SetUp puts the single screen back before the next test.
    const VYScreenSpec screens[] = {{kScreen, k32ARGBPixelFormat}, {Rect{0, 640, 480, 1280}, k8IndexedPixelFormat}};
    ASSERT_EQ(kErrNone, VYSetScreens(screens, 2));
    GDHandle main = LMGetDeviceList();
    ASSERT_NE(nullptr, main);
    GDHandle second = reinterpret_cast<GDHandle>((*main)->gdNextGD);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(nullptr, (*second)->gdNextGD);
    EXPECT_EQ(kScreen, (*main)->gdRect);
    EXPECT_EQ((Rect{0, 640, 480, 1280}), (*second)->gdRect);
    EXPECT_EQ(32, GetPixDepth((*main)->gdPMap));
    EXPECT_EQ(8, GetPixDepth((*second)->gdPMap));
    // The 32-bit screen has no colour table to keep track of and answers 0; the indexed one must
    // answer something else.
    EXPECT_EQ(0, VYGetScreenSeed(main));
    EXPECT_NE(0, VYGetScreenSeed(second));
    // The screen under a point, and the part a pop-up is pinned to (the menu bar only on the main one).
    Rect screen{}, usable{};
    // The point is given as v, h: 700 across falls on the second screen. Its usable part is the
    // whole of it, while the main screen loses its top 20 rows.
    EXPECT_EQ(second, VYGetScreenAt(Point{10, 700}, &screen, &usable));
    EXPECT_EQ((Rect{0, 640, 480, 1280}), usable);
    EXPECT_EQ(main, VYGetScreenAt(Point{10, 10}, &screen, &usable));
    EXPECT_EQ((Rect{20, 0, 480, 640}), usable);
    EXPECT_EQ(main, VYGetScreenAt(Point{600, 600}, &screen, &usable)) << "off every screen: the main one";
    Rgn desk;
    // The region is the caller's to dispose. It is the union of the usable parts of both screens.
    RgnHandle gray = GetGrayRgn();
    EXPECT_TRUE(RegionIs(gray, {Rect{20, 0, 480, 640}, Rect{0, 640, 480, 1280}}));
    DisposeRgn(gray);

    // A window across both: points of its port are global ones moved by its place.
    WindowRef w = Make(kHelpWindowClass, Rect{100, 600, 200, 700});
    SetPortWindowPort(w);
    // The last point lies above the port, at v -10: conversion is a plain shift by the window's
    // origin, with no clipping to the port.
    const struct Case {
        Point local, global;
    } cases[] = {{{0, 0}, {100, 600}}, {{99, 99}, {199, 699}}, {{-10, 50}, {90, 650}}};
    for (const Case& c : cases) {
        Point p = c.local;
        LocalToGlobal(&p);
        EXPECT_EQ(c.global.h, p.h);
        EXPECT_EQ(c.global.v, p.v);
        GlobalToLocal(&p);
        EXPECT_EQ(c.local.h, p.h);
        EXPECT_EQ(c.local.v, p.v);
    }
    // A port that is not a window's keeps its points.
    World other(Rect{0, 0, 10, 10});
    SetGWorld(other.w, nullptr);
    Point same{100, 600};
    LocalToGlobal(&same);
    EXPECT_EQ(600, same.h);
    // Its pixels reach both screens: black and white, which the 8-bit screen holds exactly.
    SetPortWindowPort(w);
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&black);
    PaintRect(P(Rect{0, 0, 100, 50}));
    RGBForeColor(&white);
    PaintRect(P(Rect{0, 50, 100, 100}));
    World got(Rect{0, 0, 100, 100});
    // One copy gathers pixels from both screens. The screens meet at column 40 and the colours at
    // column 50, so column 45 is black and column 90 white, both from the 8-bit screen.
    ASSERT_EQ(kErrNone, VYCopyScreenPixels(P(Rect{100, 600, 200, 700}), got.pm(), P(Rect{0, 0, 100, 100})));
    EXPECT_EQ(0xFF000000u, got.At(10, 10));
    EXPECT_EQ(0xFF000000u, got.At(45, 50)) << "on the 8-bit screen";
    EXPECT_EQ(0xFFFFFFFFu, got.At(90, 90)) << "on the 8-bit screen";
    const VYScreenSpec bad[] = {{Rect{10, 0, 480, 640}, k32ARGBPixelFormat}};
    EXPECT_EQ(kErrParam, VYSetScreens(bad, 1)) << "the main screen lies at (0, 0)";
    EXPECT_EQ(20, GetMBarHeight());
}

// ---- Events ----

TEST_F(WindowsTest, WindowsGiveActivateEventsFirstAndUpdateEventsLast) {
    // Neither window has been drawn, and the press is posted after both were made. The first
    // events therefore show the ranking: activation, then the queued press, then updates from
    // front to back. The rear window lost the front before any event was asked for, so it gets no
    // activate event.
    WindowRef back = Make(kDocumentWindowClass, Rect{100, 100, 200, 200});
    WindowRef front = Make(kDocumentWindowClass, Rect{150, 150, 250, 250});
    ASSERT_TRUE(VYPostEvent(EventRecord{kMouseDown, 0, 0, Point{350, 350}, 0}));
    std::vector<std::pair<uint16_t, uintptr_t>> got;
    EventRecord e{};
    // An update event isn't used up by being read; it comes back until the region is empty, which
    // is what the BeginUpdate and EndUpdate pair is for. The limit of 8 keeps a region that won't
    // empty from looping for good.
    for (int n = 0; n < 8 && GetNextEvent(kEveryEvent, &e); ++n) {
        got.emplace_back(e.what, e.message);
        if (e.what == kActivateEvt) {
            EXPECT_EQ(kActiveFlag, e.modifiers & kActiveFlag);
        }
        if (e.what == kUpdateEvt) {
            auto w = reinterpret_cast<WindowRef>(e.message);
            BeginUpdate(w);
            EndUpdate(w);
        }
    }
    const std::vector<std::pair<uint16_t, uintptr_t>> want{
        {kActivateEvt, reinterpret_cast<uintptr_t>(front)},
        {kMouseDown, 0},
        {kUpdateEvt, reinterpret_cast<uintptr_t>(front)},
        {kUpdateEvt, reinterpret_cast<uintptr_t>(back)},
    };
    EXPECT_EQ(want, got);
    EXPECT_TRUE(IsWindowHilited(front));
    // Selecting the other window deactivates the first.
    SelectWindow(back);
    // The change of front window makes two events in a fixed order: the old window with the active
    // flag clear, then the new one with it set.
    ASSERT_TRUE(GetNextEvent(kEveryEvent, &e));
    EXPECT_EQ(kActivateEvt, e.what);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(front), e.message);
    EXPECT_EQ(0, e.modifiers & kActiveFlag);
    ASSERT_TRUE(EventAvail(kEveryEvent, &e)) << "EventAvail leaves the event";
    ASSERT_TRUE(GetNextEvent(kEveryEvent, &e));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(back), e.message);
    EXPECT_EQ(kActiveFlag, e.modifiers & kActiveFlag);
    EXPECT_FALSE(IsWindowHilited(front));
    // A mask without update events sees none; the uncovered part of the back window waits.
    ASSERT_TRUE(EventAvail(EventMaskOf(kUpdateEvt), &e));
    // The call answers false but still fills the record, with a null event, so the earlier
    // contents of e must not be relied on after it.
    EXPECT_FALSE(GetNextEvent(EventMaskOf(kMouseDown), &e));
    EXPECT_EQ(kNullEvent, e.what);
}

TEST_F(WindowsTest, MouseIsGlobalInEventsAndLocalInGetMouse) {
    WindowRef w = Make(kHelpWindowClass, Rect{100, 200, 150, 300});
    ASSERT_TRUE(VYPostEvent(EventRecord{kMouseDown, 0, 0, Point{110, 205}, 0}));
    EventRecord e{};
    ASSERT_TRUE(GetNextEvent(EventMaskOf(kMouseDown), &e));
    WindowRef hit = nullptr;
    EXPECT_EQ(kInContent, FindWindow(e.where, &hit));
    EXPECT_EQ(w, hit);
    // GetMouse answers in the coordinates of the current port. With the window at v 100 and h 200,
    // the press at (110, 205) becomes v 10 and h 5.
    SetPortWindowPort(w);
    Point local{};
    GetMouse(&local);
    EXPECT_EQ(5, local.h);
    EXPECT_EQ(10, local.v);
    Point global{};
    GetGlobalMouse(&global);
    EXPECT_EQ(205, global.h);
    // No release was posted, so the button still reads as held after its press was taken from the
    // queue.
    EXPECT_TRUE(StillDown());
}

// ---- Making, placing, sizing ----

TEST_F(WindowsTest, PlacesAndSizesStayOnThePlaneAndPortsStay) {
    // Rectangles have 16-bit sides, so a place or size near 32767 must be held back rather than
    // wrap round. The cases run on one window in order, each from the place and size the last one
    // left.
    WindowRef w = Make(kDocumentWindowClass, Rect{10, 10, 110, 210});
    CGrafPtr port = GetWindowPort(w);
    Paint(w, 2);
    const uint32_t corner = LoadBE32(reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetPortPixMap(port))));
    // Far right and down the content stops at 32766, leaving 32767 for the frame's line. Far up it
    // stops at -32768 + 21 = -32747, which leaves room for the title bar and its line, and on the
    // left at -32768 + 1 = -32767. The greatest width then ends at -32767 + 32766 = -1.
    const struct Case {
        const char* what;
        std::function<void()> change;
        Rect content;
    } cases[] = {
        {"moved far right and down", [&] { MoveWindow(w, 32767, 32767, false); }, Rect{32666, 32566, 32766, 32766}},
        {"moved far up and left", [&] { MoveWindow(w, -32768, -32768, false); }, Rect{-32747, -32767, -32647, -32567}},
        // A side is at most 32766 pixels (the port's coordinates are 16-bit).
        {"grown past the plane", [&] { SizeWindow(w, 32767, 100, false); }, Rect{-32747, -32767, -32647, -1}},
        {"shrunk", [&] { SizeWindow(w, 50, 40, true); }, Rect{-32747, -32767, -32707, -32717}},
        {"negative sides are 0", [&] { SizeWindow(w, -5, -5, false); }, Rect{}},
        {"grown back", [&] {
             MoveWindow(w, 20, 40, false);
             SizeWindow(w, 30, 20, true);
         },
         Rect{40, 20, 60, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        Rect got{};
        ASSERT_EQ(kErrNone, GetWindowBounds(w, kWindowContentRgn, &got));
        EXPECT_EQ(c.content, got);  // an empty content has empty bounds
        Rect structure{};
        GetWindowBounds(w, kWindowStructureRgn, &structure);
        // An empty content reports all zeros rather than its place, so there is no top to measure
        // the frame from.
        if (!EmptyRect(&got)) {
            EXPECT_EQ(got.top - 21, structure.top) << "the frame stays on the plane with it";
        }
        EXPECT_EQ(port, GetWindowPort(w)) << "the owner's port stays";
        Rect local{};
        // Whatever the window's place, its port starts at (0, 0) and has the content's size;
        // drawing code can keep its local coordinates after a move.
        GetPortBounds(port, &local);
        EXPECT_EQ((Rect{0, 0, static_cast<int16_t>(got.bottom - got.top), static_cast<int16_t>(got.right - got.left)}),
                  local);
    }
    // A size of nothing and back keeps no pixels, but a shrink keeps those it can.
    SizeWindow(w, 200, 100, false);
    Paint(w, 2);
    SizeWindow(w, 10, 10, false);
    // The top left pixel is the same as after the first Paint with seed 2, so the shrink from 200
    // by 100 to 10 by 10 kept it.
    EXPECT_EQ(corner, LoadBE32(reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetPortPixMap(port)))));
    Rgn updates;
    // The old 10 by 10 area is validated first, so the region found afterwards is just the strip
    // the growth added, columns 10 to 20.
    ValidWindowRect(w, P(Rect{0, 0, 10, 10}));
    SizeWindow(w, 20, 10, true);
    EXPECT_TRUE(RegionIs(UpdateRegion(w, updates), {Rect{0, 10, 10, 20}})) << "what the size added";
}

TEST_F(WindowsTest, RefusedWindowsLeaveNoRecord) {
    // Starts from a value that is no window, so a refused creation has to write nullptr over it.
    WindowRef w = reinterpret_cast<WindowRef>(1);
    const Rect huge{0, 0, 30000, 30000};  // more pixels than a world may hold
    EXPECT_EQ(kErrMemFull, CreateNewWindow(kDocumentWindowClass, 0, &huge, &w));
    EXPECT_EQ(nullptr, w);
    EXPECT_EQ(nullptr, GetWindowList());
    EXPECT_EQ(nullptr, NewCWindow(nullptr, &huge, nullptr, true, kDocumentProc, kFirstWindowOfClass, false, 0));
    // NewCWindow can return nothing but a window or nullptr, so the reason for its failure is left
    // for DialogError.
    EXPECT_EQ(kErrMemFull, DialogError());
    EXPECT_EQ(kErrParam, CreateNewWindow(77, 0, P(Rect{0, 0, 10, 10}), &w));
    EXPECT_EQ(kErrParam, CreateNewWindow(kDocumentWindowClass, 0, nullptr, &w));
    // An empty content is a window all the same, which a size can grow.
    w = Make(kHelpWindowClass, Rect{50, 50, 50, 50});
    ASSERT_NE(nullptr, w);
    // The width comes before the height: 40 and 30 from (50, 50) give a bottom of 80 and a right
    // of 90.
    SizeWindow(w, 40, 30, true);
    Rect got{};
    GetWindowBounds(w, kWindowContentRgn, &got);
    EXPECT_EQ((Rect{50, 50, 80, 90}), got);
}

TEST_F(WindowsTest, ClassesKeepTheirLayersAndTheListItsOrder) {
    WindowRef doc1 = Make(kDocumentWindowClass, Rect{100, 100, 200, 200});
    WindowRef help = Make(kHelpWindowClass, Rect{100, 100, 120, 120});
    WindowRef floating = Make(kFloatingWindowClass, Rect{100, 100, 150, 150});
    WindowRef doc2 = Make(kDocumentWindowClass, Rect{100, 100, 200, 200});
    // Lists the windows front to back, hidden ones included.
    auto order = [] {
        std::vector<WindowRef> out;
        for (WindowRef w = GetWindowList(); w != nullptr; w = GetNextWindow(w))
            out.push_back(w);
        return out;
    };
    // Layers go by class and not by age: the help window stays in front of the floating one made
    // after it. Within a layer the newest is in front, so doc2 comes before doc1.
    EXPECT_EQ((std::vector<WindowRef>{help, floating, doc2, doc1}), order());
    SelectWindow(doc1);
    EXPECT_EQ((std::vector<WindowRef>{help, floating, doc1, doc2}), order());
    // A null second argument means the back, but of the window's own layer. Since it is the one
    // help window, nothing changes.
    SendBehind(help, nullptr);
    EXPECT_EQ((std::vector<WindowRef>{help, floating, doc1, doc2}), order()) << "a help window stays in front";
    SendBehind(doc1, doc2);
    EXPECT_EQ((std::vector<WindowRef>{help, floating, doc2, doc1}), order());
    EXPECT_EQ(help, FrontWindow());
    EXPECT_EQ(doc2, FrontNonFloatingWindow());
    // Hiding takes a window out of FrontWindow's search but not out of the list, as the order
    // checked further down still begins with it.
    HideWindow(help);
    EXPECT_EQ(floating, FrontWindow());
    // The classic form places behind a given window, and keeps a title.
    const unsigned char title[] = "\x05Movie";
    WindowRef classic = NewCWindow(nullptr, P(Rect{0, 0, 10, 10}), title, false, kNoGrowDocProc, doc2, true, 42);
    ASSERT_NE(nullptr, classic);
    // This window wasn't made by Make, so it is added here for TearDown to dispose.
    made_.push_back(classic);
    EXPECT_EQ((std::vector<WindowRef>{help, floating, doc2, classic, doc1}), order());
    Str255 back{};
    GetWTitle(classic, back);
    EXPECT_EQ(std::string("Movie"), std::string(reinterpret_cast<char*>(back + 1), back[0]));
    EXPECT_EQ(42u, GetWRefCon(classic));
    Rect grow{};
    GetWindowBounds(classic, kWindowGrowRgn, &grow);
    EXPECT_TRUE(EmptyRect(&grow)) << "no grow box";
}

// ---- A dialog is a window ----

SInt16 AnswerThree(DialogRef, RefConType) {
    // Plays the part of the user, so a modal dialog can end with no one to click. The answer is 3
    // whatever the dialog holds.
    return 3;
}

// Builds a dialog from raw item bytes, runs it with a scripted answer, then moves and disposes it
// with the plain window calls, which take its reference as a window's.
TEST_F(WindowsTest, ADialogWorksAsAWindow) {
    // Three items: a button, a check box, a static text.
    std::vector<uint8_t> bytes{0, 3};
    // Appends one item: a kind byte, eight 16-bit numbers with the high byte first (the rectangle,
    // then four more), a length byte and the text. The two bytes the list starts with are the
    // number of items in the same byte order, so it must match the calls below.
    auto item = [&](uint8_t kind, Rect r, const char* text) {
        bytes.push_back(kind);
        for (int16_t v : {r.top, r.left, r.bottom, r.right, int16_t{0}, int16_t{0}, int16_t{1}, int16_t{0}})
            bytes.push_back(static_cast<uint8_t>(v >> 8)), bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(std::strlen(text)));
        bytes.insert(bytes.end(), text, text + std::strlen(text));
    };
    item(kDialogItemButton, Rect{10, 10, 30, 80}, "OK");
    item(kDialogItemCheckBox, Rect{40, 10, 60, 120}, "Loop");
    item(kDialogItemStaticText, Rect{70, 10, 90, 150}, "Settings");
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    DialogRef d = VYNewDialogFromItems(h);
    // The handle is disposed while the dialog is still in use, so the dialog can't depend on it
    // after its creation.
    DisposeHandle(h);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(d, GetWindowList());
    Rect local{};
    GetPortBounds(GetDialogPort(d), &local);
    // The port reaches from (0, 0) to the lowest bottom, 90, and the furthest right, 150, both of
    // which come from the static text.
    EXPECT_EQ((Rect{0, 0, 90, 150}), local) << "a port holding its items";
    ShowWindow(GetDialogWindow(d));
    EXPECT_EQ(d, FrontNonFloatingWindow());
    VYSetDialogResponder(AnswerThree, 0);
    SInt16 hit = 0;
    ModalDialog(nullptr, &hit);
    // The responder is global and is cleared at once, so it can't answer a dialog in another test.
    VYSetDialogResponder(nullptr, 0);
    EXPECT_EQ(3, hit);
    VYControlHandle box = nullptr;
    // Items are numbered from 1, so 2 is the check box.
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(d, 2, &box));
    SetControlValue(box, 1);
    EXPECT_EQ(1, GetControlValue(box));
    MoveWindow(d, 200, 100, true);
    Rect content{};
    GetWindowBounds(d, kWindowContentRgn, &content);
    EXPECT_EQ((Rect{100, 200, 190, 350}), content);
    // The dialog isn't in made_, so it has to be disposed here or TearDown would find it in the
    // list.
    DisposeWindow(d);  // the same as VYCloseDialog for a dialog
    EXPECT_EQ(nullptr, GetWindowList());
}

TEST_F(WindowsTest, OpenGLHasNoWindowSurfacesHeadless) {
    WindowRef w = Make(kHelpWindowClass, Rect{0, 0, 10, 10});
    // Starts from a value that is no surface, so the failed call has to write nullptr over it and
    // not just return its error.
    ZGLWindowSurfaceObj s = reinterpret_cast<ZGLWindowSurfaceObj>(1);
    EXPECT_EQ(kZGLBadDisplay, VYGLCreateWindowSurface(w, &s));
    EXPECT_EQ(nullptr, s);
    EXPECT_STREQ("", VYGetWindowDisplay());
}

}  // namespace
