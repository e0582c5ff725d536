// Controls made in a port, tracked with the mouse as the event queue moves it, found under a
// point and drawn; and the event queue itself (masks, flushing, its capacity, the mouse).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/events.h"
#include "host/graphics/graphics.h"

namespace {

// Drives controls without a window: a test makes an offscreen port, creates controls in it, posts
// the mouse events a user would cause, and then calls the tracking or finding routine. Events have
// to be posted before tracking starts, since tracking takes them from the queue. Results are read
// from return values, from the parts an action procedure recorded and from the port's pixels. The
// event queue and the recording globals are shared by the tests, so they are emptied around each
// use.
struct World {
    GWorldPtr world = nullptr;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // The current port is saved before the new one replaces it. Two of these in one scope nest:
    // the second saves the first one's port and, being destroyed first, puts it back.
    explicit World(SInt16 width = 60, SInt16 height = 40) {
        GetGWorld(&savedPort, &savedDevice);
        const Rect r{0, 0, height, width};
        EXPECT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), kErrNone);
        SetGWorld(world, nullptr);
    }
    // Events left in the queue would otherwise be met by the next test. The saved port is restored
    // before the disposal, so the world being disposed is no longer the current one.
    ~World() {
        FlushEvents(kEveryEvent, 0);
        SetGWorld(savedPort, savedDevice);
        DisposeGWorld(world);
    }
    // Returns 0xRRGGBB from a 32-bit pixel, skipping its first byte. Rows are stepped by the
    // pixmap's row bytes, which need not equal width times 4. Nothing checks x and y, so they must
    // lie inside the world.
    uint32_t Pixel(int x, int y) const {
        PixMapHandle pm = GetGWorldPixMap(world);
        const auto* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + x * 4;
        return uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
};

// Top, left, bottom, right: 40 wide and 20 high, so h runs from 10 to 49 and v from 10 to 29.
const Rect kButton{10, 10, 30, 50};
constexpr unsigned char kTitle[] = "\004Play";

// Takes h first, while Point stores v first; writing a Point directly with h first would swap the
// coordinates.
Point P(int h, int v) {
    return Point{static_cast<SInt16>(v), static_cast<SInt16>(h)};
}

// Global because an action procedure is handed just the control and the part, with no place for a
// caller's pointer. Clear it before each tracking call.
std::vector<SInt16> gParts;
// Latches: one call inside that finds the control not pressed turns it false until a test sets it
// again.
bool gPressedInside = true;
void Record(VYControlHandle c, SInt16 part) {
    gParts.push_back(part);
    // While the mouse is inside, the button is drawn pushed in (its inside filled).
    if (part != kControlNoPart) gPressedInside = gPressedInside && VYIsControlPressed(c);
}

// The procedure is heard at the press, at each mouse movement and at the release. "Out and back
// in" gives 10 for the press, 0 at h 55 (past the right edge at 50), 10 on return and 10 for the
// mouse-up. With no mouse-up the end of the queue adds no call, so {10, 0} is the press and the
// one move.
TEST(Controls, TrackControlFollowsTheMouseToItsRelease) {
    struct Case {
        const char* what;
        Point start;
        std::vector<EventRecord> queued;
        SInt16 part;
        std::vector<SInt16> seen;  // the parts the action procedure heard
        size_t left;               // events left in the queue
    } cases[] = {
        {"released inside", P(20, 20), {{kMouseUp, 0, 0, P(21, 22), 0}}, kControlButtonPart, {10, 10}, 0},
        {"released outside", P(20, 20), {{kMouseUp, 0, 0, P(5, 5), 0}}, kControlNoPart, {10, 0}, 0},
        {"out and back in",
         P(20, 20),
         {{kNullEvent, 0, 0, P(55, 20), 0}, {kNullEvent, 0, 0, P(30, 20), 0}, {kMouseUp, 0, 0, P(30, 20), 0}},
         kControlButtonPart,
         {10, 0, 10, 10},
         0},
        {"a key press is left for later",
         P(20, 20),
         {{kKeyDown, 'a', 0, {}, 0}, {kMouseUp, 0, 0, P(20, 20), 0}},
         kControlButtonPart,
         {10, 10},
         1},
        {"no mouse-up: released where it last was",
         P(20, 20),
         {{kNullEvent, 0, 0, P(1, 1), 0}},
         kControlNoPart,
         {10, 0},
         0},
        {"events after the mouse-up stay",
         P(20, 20),
         {{kMouseUp, 0, 0, P(20, 20), 0}, {kMouseDown, 0, 0, P(20, 20), 0}},
         kControlButtonPart,
         {10, 10},
         1},
        {"started outside: nothing tracked",
         P(5, 5),
         {{kMouseUp, 0, 0, P(20, 20), 0}},
         kControlNoPart,
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each case, whose destructor also empties the queue before the next case.
        World w;
        VYControlHandle b = NewControl(w.world, &kButton, kTitle, true, 0, 0, 1, kPushButProc, 0);
        ASSERT_NE(b, nullptr);
        for (const EventRecord& e : c.queued)
            ASSERT_TRUE(VYPostEvent(e));
        gParts.clear();
        gPressedInside = true;
        EXPECT_EQ(TrackControl(b, c.start, Record), c.part);
        EXPECT_EQ(gParts, c.seen);
        EXPECT_TRUE(gPressedInside);
        EXPECT_FALSE(VYIsControlPressed(b)) << "released again";
        size_t left = 0;
        // Stops when the call returns false and leaves a null event, as it does on an empty queue.
        // Each counted event is also removed.
        for (EventRecord e{}; GetNextEvent(kEveryEvent, &e) || e.what != kNullEvent;)
            ++left;
        EXPECT_EQ(left, c.left);
        DisposeControl(b);
    }
}

// A vertical scroll bar 16 wide and 116 long: arrows of 16 at both ends, a track of 84 between them, the
// plain thumb a 16-pixel square placed by the value, the live kind's as long as its view size makes it.
// Arrows and pages call the action once; the thumb follows the mouse and sets the value live.
TEST(Controls, ScrollBarsPartsAndThumb) {
    // In this bar the track runs from v 18 to 102. The plain thumb can travel 84 - 16 = 68 pixels
    // over the range 0 to 4, or 17 a step: its top is at 18 for value 0, 52 for value 2 and 86 for
    // value 4.
    World w(40, 120);
    const Rect bar{2, 10, 118, 26};
    VYControlHandle s = NewControl(w.world, &bar, nullptr, true, 0, 0, 4, kScrollBarProc, 0);
    ASSERT_NE(s, nullptr);
    struct Case {
        SInt16 value;
        int v;
        SInt16 part;
    } cases[] = {{0, 10, kControlUpButtonPart}, {0, 110, kControlDownButtonPart}, {0, 20, kControlIndicatorPart},
                 {0, 60, kControlPageDownPart}, {4, 60, kControlPageUpPart},     {4, 90, kControlIndicatorPart},
                 {2, 60, kControlIndicatorPart}, {2, 40, kControlPageUpPart},  {2, 70, kControlPageDownPart}};
    for (const Case& c : cases) {
        // The value moves the thumb, so the same point changes part: v 60 is below the thumb at
        // value 0 (18 to 34), on it at 2 (52 to 68) and above it at 4 (86 to 102).
        SetControlValue(s, c.value);
        EXPECT_EQ(TestControl(s, P(18, c.v)), c.part) << c.value << " at " << c.v;
    }
    // An arrow: the action hears its part once; the value is its owner's to step.
    SetControlValue(s, 1);
    gParts.clear();
    ASSERT_TRUE(VYPostEvent({kMouseUp, 0, 0, P(18, 10), 0}));
    EXPECT_EQ(TrackControl(s, P(18, 10), Record), kControlUpButtonPart);
    // Unlike the push button, which reports both press and release, the arrow reports just once
    // although a mouse-up follows.
    EXPECT_EQ(gParts, std::vector<SInt16>{kControlUpButtonPart});
    EXPECT_EQ(GetControlValue(s), 1);
    // The thumb, grabbed 2 pixels into it, dragged a quarter of the way and then to the end.
    SetControlValue(s, 0);
    // Static because a member function of a local struct cannot use the enclosing function's
    // automatic variables.
    static std::vector<SInt16> values;
    values.clear();
    struct Live {
        static void Action(VYControlHandle c, SInt16 part) {
            EXPECT_EQ(part, kControlIndicatorPart);
            values.push_back(GetControlValue(c));
        }
    };
    // Pressing at v 20 holds the thumb 2 pixels below its top. At v 37 the top is 35, 17 pixels
    // down, which is value 1. At v 200 the top would be 198 but is held at 86, which is value 4.
    // The leading 0 in the expected list is the call made at the press.
    ASSERT_TRUE(VYPostEvent({kNullEvent, 0, 0, P(18, 37), 0}));
    ASSERT_TRUE(VYPostEvent({kMouseUp, 0, 0, P(18, 200), 0}));
    EXPECT_EQ(TrackControl(s, P(18, 20), Live::Action), kControlIndicatorPart);
    EXPECT_EQ(values, (std::vector<SInt16>{0, 1, 4}));
    const Rect thumb = VYGetScrollBarThumb(s);
    EXPECT_EQ(thumb.top, 86);
    EXPECT_EQ(thumb.bottom, 102);
    EXPECT_EQ(w.Pixel(18, 90), 0u) << "the thumb is painted";
    EXPECT_EQ(w.Pixel(18, 60), 0xFFFFFFu);
    // Highlight 255 makes the control inactive, so a point on the track, which would otherwise be
    // a page part, answers no part.
    HiliteControl(s, 255);
    EXPECT_EQ(TestControl(s, P(18, 60)), kControlNoPart);
    DisposeControl(s);
    // The live kind: range 0-1 with a view of 2 rows has a thumb of 84 x 2 / 3.
    VYControlHandle live = NewControl(w.world, &bar, nullptr, true, 0, 0, 1, kScrollBarLiveProc, 0);
    ASSERT_NE(live, nullptr);
    // The range of 1 plus the view of 2 makes 3 rows, of which 2 show: 84 x 2 / 3 = 56.
    SetControlViewSize(live, 2);
    EXPECT_EQ(GetControlViewSize(live), 2);
    Rect t = VYGetScrollBarThumb(live);
    EXPECT_EQ(t.bottom - t.top, 56);
    // The thumb has 84 - 56 = 28 pixels to travel, so its top goes from 18 to 46 and its bottom
    // reaches the end of the track at 102.
    SetControlValue(live, 1);
    t = VYGetScrollBarThumb(live);
    EXPECT_EQ(t.bottom, 102);
    DisposeControl(live);
}

TEST(Controls, InactiveOrHiddenControlsAreNotTracked) {
    World w;
    VYControlHandle b = NewControl(w.world, &kButton, kTitle, true, 0, 0, 1, kPushButProc, 0);
    HiliteControl(b, 255);
    EXPECT_EQ(TestControl(b, P(20, 20)), kControlNoPart);
    EXPECT_EQ(TrackControl(b, P(20, 20), nullptr), kControlNoPart);
    // (10, 10) is the corner of the button's frame. No draw call comes between the highlight
    // change and this read, so the change itself must repaint.
    EXPECT_EQ(w.Pixel(10, 10), 0x808080u) << "an inactive frame is grey";
    HiliteControl(b, 0);
    EXPECT_EQ(w.Pixel(10, 10), 0u);
    HideControl(b);
    EXPECT_EQ(w.Pixel(10, 10), 0xFFFFFFu) << "hiding erases";
    EXPECT_EQ(TrackControl(b, P(20, 20), nullptr), kControlNoPart);
    ShowControl(b);
    EXPECT_EQ(TestControl(b, P(20, 20)), kControlButtonPart);
    DisposeControl(b);
}

// Control data is kept per part: a tab control's record of one tab is not another's.
TEST(Controls, ControlDataByPartAndTag) {
    World w;
    VYControlHandle b = NewControl(w.world, &kButton, kTitle, true, 0, 0, 1, kPushButProc, 0);
    const uint8_t one = 1, two = 2;
    // One tag under two parts with different bytes: storage keyed by the tag alone would answer 2
    // for part 1 as well.
    ASSERT_EQ(SetControlData(b, 1, FourCC("enab"), 1, &one), kErrNone);
    ASSERT_EQ(SetControlData(b, 2, FourCC("enab"), 1, &two), kErrNone);
    uint8_t got = 0;
    Size size = 0;
    EXPECT_EQ(GetControlData(b, 1, FourCC("enab"), 1, &got, &size), kErrNone);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(GetControlData(b, 2, FourCC("enab"), 1, &got, &size), kErrNone);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(GetControlData(b, 3, FourCC("enab"), 1, &got, &size), kErrParam);  // never set for tab 3
    // Part 0 does not stand for whichever part has the data; it fails like a part that was never
    // set.
    EXPECT_EQ(GetControlData(b, 0, FourCC("enab"), 1, &got, &size), kErrParam);
    DisposeControl(b);
}

TEST(Controls, FindControlAnswersTheNewestUnderThePoint) {
    World w;
    World other;  // made current last
    VYControlHandle below = NewControl(w.world, &kButton, kTitle, true, 0, 0, 1, kPushButProc, 0);
    const Rect small{15, 15, 25, 25};
    VYControlHandle above = NewControl(w.world, &small, kTitle, true, 0, 0, 1, kCheckBoxProc, 0);
    // Made last and with the same rectangle as the first button, but in the other port. A search
    // that ignored the owner, or used the current port, would return this one.
    VYControlHandle elsewhere = NewControl(other.world, &kButton, kTitle, true, 0, 0, 1, kPushButProc, 0);
    VYControlHandle found = nullptr;
    EXPECT_EQ(FindControl(P(20, 20), w.world, &found), kControlCheckBoxPart);
    EXPECT_EQ(found, above);
    // h 40, v 12 is inside the button but outside the small box, which spans 15 to 25 both ways.
    EXPECT_EQ(FindControl(P(40, 12), w.world, &found), kControlButtonPart);
    EXPECT_EQ(found, below);
    EXPECT_EQ(FindControl(P(5, 5), w.world, &found), kControlNoPart);
    // The variable held the button from the call before, so a miss has to write null rather than
    // leave it alone.
    EXPECT_EQ(found, nullptr);
    DisposeControl(above);
    EXPECT_EQ(FindControl(P(20, 20), w.world, &found), kControlButtonPart);
    EXPECT_EQ(found, below);
    EXPECT_EQ(FindControl(P(20, 20), other.world, &found), kControlButtonPart);
    EXPECT_EQ(found, elsewhere);
    DisposeControl(below);
    DisposeControl(elsewhere);
}

TEST(Controls, TitlesValuesAndDrawing) {
    World w;
    // The starting value 3 lies above the maximum of 1, so it is brought down to 1 and the box
    // begins set.
    VYControlHandle box = NewControl(w.world, &kButton, kTitle, true, 3, 0, 1, kCheckBoxProc, 7);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GetControlValue(box), 1) << "held within its range";
    // A check box's square sits at the left, centred; its inside is filled while it is set.
    EXPECT_EQ(w.Pixel(10, 14), 0u);
    // The square's top is at 14, 4 below the control's top, so centred in 20 pixels it is 12 high.
    // This point is well inside it and shows the fill, not the frame.
    EXPECT_EQ(w.Pixel(15, 20), 0u);
    SetControlValue(box, 0);
    EXPECT_EQ(w.Pixel(15, 20), 0xFFFFFFu);
    Str255 t{};
    GetControlTitle(box, t);
    // Titles are Pascal strings: the first byte is the length and the letters follow it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 1), t[0]), "Play");
    SetControlTitle(box, reinterpret_cast<const unsigned char*>("\004Stop"));
    GetControlTitle(box, t);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 1), t[0]), "Stop");
    Rect r{};
    EXPECT_EQ(GetControlBounds(box, &r)->right, 50);
    EXPECT_EQ(GetControlOwner(box), w.world);
    DisposeControl(box);
    EXPECT_EQ(NewControl(nullptr, &kButton, kTitle, true, 0, 0, 1, kPushButProc, 0), nullptr);
    EXPECT_EQ(DialogError(), kErrParam);
    EXPECT_EQ(NewControl(w.world, &kButton, kTitle, true, 0, 0, 1, 99, 0), nullptr);
}

TEST(Events, QueueTakesByMaskAndKeepsOrder) {
    // The queue is shared between tests, so it is emptied before its order and capacity are
    // checked.
    FlushEvents(kEveryEvent, 0);
    ASSERT_EQ(PostEvent(kKeyDown, 'a'), kErrNone);
    ASSERT_TRUE(VYPostEvent({kMouseDown, 0, 0, P(4, 5), 0}));
    ASSERT_EQ(PostEvent(kKeyDown, 'b'), kErrNone);
    ASSERT_TRUE(VYPostEvent({kMouseUp, 0, 0, P(6, 7), 0}));
    EventRecord e{};
    EXPECT_TRUE(EventAvail(EventMaskOf(kMouseUp), &e));
    EXPECT_EQ(e.where.h, 6);
    EXPECT_FALSE(Button()) << "looking does not take";
    // The mask passes over the 'a' at the front. Taking the mouse-down, not posting it, is what
    // sets the button state and moves the mouse to (4, 5).
    ASSERT_TRUE(GetNextEvent(EventMaskOf(kMouseDown), &e));
    EXPECT_TRUE(Button());
    Point m{};
    GetMouse(&m);
    EXPECT_EQ(m.h, 4);
    EXPECT_EQ(m.v, 5);
    EXPECT_FALSE(StillDown()) << "a mouse-up waits";
    // Takes the waiting mouse-up, which releases the button and moves the mouse to (6, 7). The two
    // key presses stay queued in their order.
    EXPECT_FALSE(WaitMouseUp());
    EXPECT_FALSE(Button());
    GetMouse(&m);
    EXPECT_EQ(m.h, 6);
    ASSERT_TRUE(GetNextEvent(kEveryEvent, &e));
    EXPECT_EQ(e.message, static_cast<UInt32>('a'));
    ASSERT_TRUE(GetNextEvent(kEveryEvent, &e));
    EXPECT_EQ(e.message, static_cast<UInt32>('b'));
    EXPECT_FALSE(GetNextEvent(kEveryEvent, &e));
    EXPECT_EQ(e.what, kNullEvent);

    // Flushing stops at the first event the stop mask admits.
    PostEvent(kKeyDown, 1);
    PostEvent(kUpdateEvt, 2);
    PostEvent(kKeyDown, 3);
    PostEvent(kMouseDown, 4);
    // Message 1 is removed, 2 is kept because the first mask does not admit an update event, 3 is
    // removed, and the mouse-down 4 ends the flush.
    FlushEvents(EventMaskOf(kKeyDown), EventMaskOf(kMouseDown));
    std::vector<UInt32> left;
    while (GetNextEvent(kEveryEvent, &e))
        left.push_back(e.message);
    EXPECT_EQ(left, (std::vector<UInt32>{2, 4}));

    // The loop above left the queue empty, so exactly this many posts fit and the next one is
    // refused.
    for (size_t i = 0; i < kEventQueueCapacity; ++i)
        ASSERT_EQ(PostEvent(kKeyDown, static_cast<UInt32>(i)), kErrNone);
    EXPECT_EQ(PostEvent(kKeyDown, 99), kErrQueueFull);
    FlushEvents(kEveryEvent, 0);
    EXPECT_FALSE(EventAvail(kEveryEvent, nullptr));
}

}  // namespace
