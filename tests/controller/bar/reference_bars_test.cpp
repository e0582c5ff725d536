// The bar against reference bars composed by ImageMagick from the artwork
// (tests/data/controller/bars/make_reference_bars.py lays each out on its own): drawn into a
// headless window's port, every pixel equal, across widths, sound, flags, the inactive window,
// the pressed play button, the busy frames and the grow box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_bar.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/png_image.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::OpenStandardController;
using vistrel::test::RgbaImage;

// One row of cases.txt. The numbers other than width and flags serve as switches, with zero
// meaning off, but busy does double duty: a nonzero value both turns the busy state on and is the
// frame written to playButtonFrame, so no row can ask for busy frame 0.
struct Case {
    std::string name;
    int width = 0, flags = 0, sound = 0, active = 0, pressed = 0, busy = 0, grow = 0;
};

// Parses line by line, so one bad row can't shift the columns of the next. A row with a missing or
// non-numeric field is dropped without a message, and a file that can't be opened gives an empty
// list; the caller's check of the count turns both into a failure.
std::vector<Case> ReadCases() {
    std::vector<Case> out;
    std::ifstream in(TestDataPath("/controller/bars/cases.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        Case c;
        // The order of extraction is the column order of the file, and the row is kept only if all
        // eight fields were read. Text after the last number is ignored.
        if (s >> c.name >> c.width >> c.flags >> c.sound >> c.active >> c.pressed >> c.busy >> c.grow)
            out.push_back(c);
    }
    return out;
}

TEST(ReferenceBars, EqualTheBarsComposedFromTheArtwork) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const std::vector<Case> cases = ReadCases();
    // Without this count an unreadable list would leave the loop below with nothing to compare,
    // and the test would pass. Adding a case means raising it.
    ASSERT_EQ(13u, cases.size());
    // Top, left, bottom, right: a window 660 wide and 40 tall, shared by every case, so a case's
    // width has to fit in 660.
    const Rect bounds{100, 0, 140, 660};
    WindowRef window = NewCWindow(nullptr, &bounds, nullptr, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    ASSERT_NE(nullptr, window);
    CGrafPtr port = GetWindowPort(window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RgbaImage want;
        ASSERT_TRUE(vistrel::test::ReadPng(TestDataPath("/controller/bars/", c.name, ".png"), &want));
        // The comparison below walks c.width columns of the reference, so a reference of another
        // width would be read at the wrong pixels.
        ASSERT_EQ(c.width, want.width);
        ComponentInstance mc = OpenStandardController();
        auto* r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
        ASSERT_EQ(kErrNone, MCSetControllerPort(mc, port));
        // No movie is given to this controller, so the state that decides the bar's look is
        // written straight into its record.
        r->controllerFlags = static_cast<UInt32>(c.flags);
        r->hasSound = static_cast<UInt8>(c.sound);
        r->drawnActive = static_cast<UInt8>(c.active);
        if (c.pressed) {
            // The pressed look is set up from the part and the tracking flag together; no mouse
            // event is sent.
            r->pressedPart = kBarPartPlay;
            r->stateFlags |= kStateTrackingLoop;
        }
        if (c.busy) {
            r->prerolling = 1;
            r->playButtonFrame = static_cast<UInt32>(c.busy);
        }
        if (c.grow) r->growBounds = Rect{0, 0, 100, 100};
        const Rect bar{0, 0, 16, static_cast<SInt16>(c.width)};
        ASSERT_EQ(kErrNone, MCSetControllerBoundsRect(mc, &bar));
        // Written a second time so that the drawing starts from the case's frame even if setting
        // the bounds has changed it.
        if (c.busy) r->playButtonFrame = static_cast<UInt32>(c.busy);
        ASSERT_EQ(kErrNone, MCSetVisible(mc, true));
        drawController(r);
        RgbaImage got;
        ASSERT_TRUE(vistrel::test::PixMapToRgba(GetPortPixMap(port), &got));
        // Counts differing colour channels, not pixels: a pixel wrong in red and blue adds 2.
        // Alpha is left out.
        int differ = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < 3; ++k) {
                    // Each image is indexed by its own width, because the port is wider than most
                    // bars. For x 5, y 2, channel 1, a 660-wide image gives (2 * 660 + 5) * 4 + 1
                    // = 5301, and a 160-wide one 1301.
                    const int a = got.rgba[(static_cast<size_t>(y) * got.width + x) * 4 + k];
                    const int b = want.rgba[(static_cast<size_t>(y) * want.width + x) * 4 + k];
                    // The increment runs only on a mismatch, so the first three are reported one
                    // by one while the count goes on to the total.
                    if (a != b && ++differ <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << a << " not " << b;
                }
        EXPECT_EQ(0, differ);
        // Saved now because the next case draws into the same port.
        if (differ) vistrel::test::WritePng("/tmp/ctlbar_got_" + c.name + ".png", GetPortPixMap(port));
        CloseComponent(mc);
    }
    DisposeWindow(window);
}

}  // namespace

namespace {

// The status text against hb-view's drawing of the same font file and size multiplied onto the
// plain strip: exact outside the text's box, and inside it no pixel more than 8 levels away (the
// fonts' tolerance: hb-view renders through cairo, whose glyph-edge coverage differs a little from
// FreeType's own).
TEST(ReferenceBars, StatusTextAgainstHarfBuzzView) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    RgbaImage want;
    ASSERT_TRUE(vistrel::test::ReadPng(TestDataPath("/controller/bars/w160_status.png"), &want));
    const Rect bounds{100, 0, 140, 200};
    WindowRef window = NewCWindow(nullptr, &bounds, nullptr, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    ASSERT_NE(nullptr, window);
    CGrafPtr port = GetWindowPort(window);
    ComponentInstance mc = OpenStandardController();
    auto* r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
    ASSERT_EQ(kErrNone, MCSetControllerPort(mc, port));
    r->hasSound = 1;
    r->drawnActive = 1;
    const std::string text = "Loading";
    // The handle holds exactly the 7 characters, with neither a terminator nor a length byte, so
    // its size is the only record of the text's length.
    r->statusText = NewHandle(static_cast<Size>(text.size()));
    text.copy(*r->statusText, text.size());
    const Rect bar{0, 0, 16, 160};
    ASSERT_EQ(kErrNone, MCSetControllerBoundsRect(mc, &bar));
    ASSERT_EQ(kErrNone, MCSetVisible(mc, true));
    drawController(r);
    RgbaImage got;
    ASSERT_TRUE(vistrel::test::PixMapToRgba(GetPortPixMap(port), &got));
    // The text's box: 2 pixels into the slider (32-128), rows 1-14.
    int outside = 0, inside = 0, far = 0, worst = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 160; ++x) {
            // The pixel's distance is its worst channel, not the sum: differences of 3, 0 and 7
            // give 7.
            int d = 0;
            for (int k = 0; k < 3; ++k)
                d = std::max(d, std::abs(got.rgba[(static_cast<size_t>(y) * got.width + x) * 4 + k] -
                                         want.rgba[(static_cast<size_t>(y) * want.width + x) * 4 + k]));
            // The upper limits are exclusive: columns 33 to 126 and rows 1 to 14, which makes 94 *
            // 14 = 1316 pixels, the value inside ends with.
            const bool box = x >= 33 && x < 127 && y >= 1 && y < 15;
            if (!box) {
                // Outside the box a difference of a single level counts, whereas inside it 8 still
                // passes and 9 does not.
                outside += d != 0;
            } else {
                ++inside;
                far += d > 8;
                // Kept only for the failure message; the verdict rests on far.
                worst = std::max(worst, d);
            }
        }
    EXPECT_EQ(0, outside);
    // Measured: every pixel within 5 levels, 1.2% of the box beyond 2 (the glyphs' edges).
    EXPECT_EQ(0, far) << "worst " << worst << " of " << inside;
    CloseComponent(mc);
    DisposeWindow(window);
}

}  // namespace

namespace {

// A 600-unit movie without sound, editing on: the selection band near the slider's curved end and in
// its middle, and the not-yet-loaded band, against the bars the script composed.
TEST(ReferenceBars, SelectionAndLoadedBands) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    // Declared ahead of the loop so that it outlives every movie made there.
    vistrel::test::WiredMediaHandler wired;
    std::ifstream in(TestDataPath("/controller/bars/bands.txt"));
    std::string name;
    // A negative selStart means no selection and a negative loaded means the load state is left
    // alone, but each row must still carry all three numbers. Zero is a real value for both.
    TimeValue selStart = 0, selLength = 0, loaded = 0;
    const Rect bounds{100, 0, 140, 200};
    WindowRef window = NewCWindow(nullptr, &bounds, nullptr, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    ASSERT_NE(nullptr, window);
    CGrafPtr port = GetWindowPort(window);
    int cases = 0;
    // Reads by fields rather than by lines, so the first malformed row ends the loop; the count of
    // cases after it catches a list cut short.
    while (in >> name >> selStart >> selLength >> loaded) {
        SCOPED_TRACE(name);
        ++cases;
        RgbaImage want;
        ASSERT_TRUE(vistrel::test::ReadPng(TestDataPath("/controller/bars/", name, ".png"), &want));
        Movie movie = vistrel::test::NewWiredMovie(600);
        ComponentInstance mc = OpenStandardController();
        auto* r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
        ASSERT_EQ(kErrNone, MCSetControllerPort(mc, port));
        // The references have no sound control, so this confirms that the controller took the lack
        // of sound from the movie before any pixels are compared.
        ASSERT_EQ(0, r->hasSound);
        r->drawnActive = 1;
        r->editingEnabled = 1;
        if (selStart >= 0) {
            // The selection is set on the movie itself, not through the controller, so the
            // record's own flag has to be raised by hand.
            SetMovieSelection(movie, selStart, selLength);
            r->hasSelection = 1;
        }
        const Rect bar{0, 0, 16, 160};
        ASSERT_EQ(kErrNone, MCSetControllerBoundsRect(mc, &bar));
        // The movie is all there (its changes say so); a movie still loading, as the idle work
        // would have found it, is set up after them.
        if (loaded >= 0) {
            // Both fields go together: the flag marks the movie as still loading, and loadedTime
            // says how far it has got in the movie's 600 units.
            r->timeTableNeeded = 1;
            r->loadedTime = loaded;
        }
        ASSERT_EQ(kErrNone, MCSetVisible(mc, true));
        drawController(r);
        RgbaImage got;
        ASSERT_TRUE(vistrel::test::PixMapToRgba(GetPortPixMap(port), &got));
        int differ = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 160; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int a = got.rgba[(static_cast<size_t>(y) * got.width + x) * 4 + k];
                    const int b = want.rgba[(static_cast<size_t>(y) * want.width + x) * 4 + k];
                    if (a != b && ++differ <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << a << " not " << b;
                }
        EXPECT_EQ(0, differ);
        if (differ) vistrel::test::WritePng("/tmp/ctlbar_got_" + name + ".png", GetPortPixMap(port));
        // The controller goes first, since it still refers to the movie.
        CloseComponent(mc);
        DisposeMovie(movie);
    }
    EXPECT_EQ(3, cases);
    DisposeWindow(window);
}

}  // namespace

namespace {

// Attached under a 160-pixel movie: with flag 0x1 as wide as the movie, without it a pixel wider
// on each side (closing the movie's frame); the port shows x 0-160 of it.
TEST(ReferenceBars, AttachedUnderTheMovie) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    vistrel::test::WiredMediaHandler wired;
    std::ifstream in(TestDataPath("/controller/bars/attached.txt"));
    std::string name;
    SInt32 flags = 0;
    // 140 rows tall, enough for the movie's 120 rows and the 16 of the bar beneath them.
    const Rect bounds{100, 0, 240, 200};
    WindowRef window = NewCWindow(nullptr, &bounds, nullptr, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    ASSERT_NE(nullptr, window);
    CGrafPtr port = GetWindowPort(window);
    int cases = 0;
    while (in >> name >> flags) {
        SCOPED_TRACE(name);
        ++cases;
        RgbaImage want;
        ASSERT_TRUE(vistrel::test::ReadPng(TestDataPath("/controller/bars/", name, ".png"), &want));
        Movie movie = vistrel::test::NewWiredMovie(600);
        ComponentInstance mc = OpenStandardController();
        auto* r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        r->drawnActive = 1;
        // The port is passed here and the controller is left attached, so the bar's place comes
        // from the movie; no bounds are set by hand as in the other tests.
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, port, Point{0, 0}));
        SInt32 now = 0;
        MCDoAction(mc, kMCActionGetFlags, &now);
        // Only bit 0x1 is replaced, and the controller's other flags are kept: with now at 0x5, a
        // row's 0 gives 0x4 and its 1 gives 0x5. The new flags travel in the pointer argument
        // itself, and passing through UInt32 keeps a set top bit from being sign-extended.
        MCDoAction(mc, kMCActionSetFlags,
                   reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<UInt32>((now & ~1) | flags))));
        ASSERT_EQ(1, MCIsControllerAttached(mc));
        ASSERT_EQ(kErrNone, MCSetVisible(mc, true));
        ASSERT_EQ(120, r->computedBarRect.top);
        // At left -1 the bar's first column lies outside the port, so the comparison begins with
        // its second.
        ASSERT_EQ(flags ? 0 : -1, r->computedBarRect.left);
        drawController(r);
        RgbaImage got;
        ASSERT_TRUE(vistrel::test::PixMapToRgba(GetPortPixMap(port), &got));
        int differ = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 160; ++x)
                for (int k = 0; k < 3; ++k) {
                    // The bar starts at row 120 of the port but at row 0 of the reference: y 3
                    // compares port row 123 with reference row 3.
                    const int a = got.rgba[(static_cast<size_t>(120 + y) * got.width + x) * 4 + k];
                    const int b = want.rgba[(static_cast<size_t>(y) * want.width + x) * 4 + k];
                    if (a != b && ++differ <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << a << " not " << b;
                }
        EXPECT_EQ(0, differ);
        CloseComponent(mc);
        DisposeMovie(movie);
    }
    // Keeps an empty or shortened list from passing with too little compared.
    EXPECT_EQ(2, cases);
    DisposeWindow(window);
}

}  // namespace
