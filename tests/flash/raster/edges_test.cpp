// Edges and fill rules: the documented stepping and rule cases (a counting colour tells which
// colour painted where), and the 64-bit set-up and stepping against a 32-bit model of the
// documented arithmetic on random edges whose 32-bit values do not overflow.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "flash/geom/fixed.h"
#include "tests/flash/raster/raster_scene.h"

namespace {

using namespace flash;
using namespace flashtest;

// Checks how active edges step down the rows, how fill rules and paint orders pick a pixel's
// colour, and that the 64-bit edge arithmetic equals a 32-bit model. The stepping tests drive
// RActiveEdge directly: SetUp places x on a row and stepProc moves it to the next. The painting
// tests go through CRaster in the order Attach, BeginPaint, AddEdges, PaintBits; Counted routes
// spans through CountingSlab into the map gCounts points to. The last test runs SetUp32 and Step32
// in lockstep with the real edge and compares x on each row.
REdge Line(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    REdge e{};
    e.anchor1 = {x0, y0};
    e.anchor2 = {x1, y1};
    e.control = {static_cast<int16_t>((x0 + x1) / 2), static_cast<int16_t>((y0 + y1) / 2)};
    e.isLine = 1;
    e.fillRule = kVYFillEvenOdd;
    e.dir = 1;
    return e;
}

// The slope is 10 / 4 = 2.5 a row, so x runs 0, 2.5, 5, 7.5, and halves round up to give 0, 3, 5,
// 8.
TEST(FlashEdges, LineStepsAndStartsAboveTheRow) {
    const REdge e = Line(0, 0, 10, 4);
    RActiveEdge a{};
    a.SetUp(&e, 0, 1);
    int xs[4];
    for (int y = 0; y < 4; ++y) {
        xs[y] = a.x;
        a.stepProc(&a, y + 1);
    }
    EXPECT_EQ(xs[0], 0);
    EXPECT_EQ(xs[1], 3);
    EXPECT_EQ(xs[2], 5);
    EXPECT_EQ(xs[3], 8);
    EXPECT_EQ(a.ymax, 4);
    // Set up at row 2 directly: advanced to that row.
    RActiveEdge b{};
    b.SetUp(&e, 2, 1);
    EXPECT_EQ(b.x, 5);
    // A line whose dx passes 32,767: the 16.16 slope needs more than 32 bits.
    const REdge wide = Line(-32000, 0, 32000, 2);
    // The difference of 64,000 shifted left by 16 is 4,194,304,000, past INT32_MAX. Over two rows
    // the slope is 32,000, so row 1 lands on -32,000 + 32,000 = 0.
    RActiveEdge w{};
    w.SetUp(&wide, 1, 1);
    EXPECT_EQ(w.x, 0);
}

// Records which colour each pixel of a factor-1 paint was drawn with (opaque spans only).
std::map<const RColor*, long>* gCounts = nullptr;
// The slab procedure gets no user pointer, so the counts are reached through the global, which
// must be set before painting. x1 is exclusive. The span is still drawn, so tests can also read
// pixels back, but only on a 32-bit surface.
void CountingSlab(RColor* c, int32_t x0, int32_t x1) {
    (*gCounts)[c] += x1 - x0;
    solidSlabProcTable[kVYPixelFormat32](c, x0, x1);
}

// The newest Counted receives the counts: constructing a second one redirects gCounts, and
// destroying either clears it. Paint and check one before making the next.
struct Counted {
    CRaster raster;
    Surface surface{64, 64, kVYPixelFormat32};
    Painter painter;
    std::map<const RColor*, long> counts;
    Counted() { gCounts = &counts; }
    ~Counted() { gCounts = nullptr; }
    // The shape's edges prepended to *edges; its colour counts what it draws.
    RColor* Add(const Shape& s, uint32_t order, REdge** edges, RColor* link = nullptr) {
        RColor* c;
        REdge* e = painter.Edges(&raster, s, &c, order);
        // The cache is built first, so a drawing procedure chosen during the build cannot replace
        // the counting one.
        c->BuildCache();
        c->drawSlabProc = CountingSlab;
        c->next = link;
        REdge* tail = e;
        while (tail && tail->next) tail = tail->next;
        if (tail) tail->next = *edges;
        if (e) *edges = e;
        return c;
    }
};

TEST(FlashEdges, OverlappingOpaqueShapesPaintOnlyTheHigherOrder) {
    Counted t;
    t.raster.Attach(&t.surface.bits, nullptr, 1);
    t.raster.BeginPaint();
    Shape low, high;
    low.outlines = {Rectangle(0, 0, 40, 40)};
    high.outlines = {Rectangle(20, 10, 60, 30)};
    REdge* edges = nullptr;
    RColor* cl = t.Add(low, 0, &edges);
    RColor* ch = t.Add(high, 1, &edges, cl);
    t.raster.AddEdges(edges, ch, nullptr);  // one object: two colours, orders 0 and 1
    t.raster.PaintBits();
    // The overlap is x 20 to 40 and y 10 to 30, 400 pixels, which the lower colour loses from its
    // 1,600.
    EXPECT_EQ(t.counts[ch], 40 * 20);
    EXPECT_EQ(t.counts[cl], 40 * 40 - 20 * 20);
}

TEST(FlashEdges, StarEmptyInsideUnderEvenOddFilledUnderWinding) {
    for (int rule : {kVYFillEvenOdd, kVYFillWinding}) {
        Counted t;
        t.raster.Attach(&t.surface.bits, nullptr, 1);
        t.raster.BeginPaint();
        Shape star;
        star.fillRule = rule;
        Outline o;
        for (int k = 0; k < 5; ++k) {
            // Each point is 144 degrees on from the last, so the sides cross and wind twice round
            // the middle pentagon. The first point is the top one, (32, 4).
            const double th = -M_PI / 2 + k * 4 * M_PI / 5;
            o.points.push_back(SPOINT{32 + static_cast<int32_t>(std::lround(28 * std::cos(th))),
                                      32 + static_cast<int32_t>(std::lround(28 * std::sin(th)))});
        }
        o.controls.assign(5, SPOINT{0, 0});
        o.curved.assign(5, false);
        star.outlines = {o};
        REdge* e = nullptr;
        RColor* c = t.Add(star, 0, &e);
        t.raster.AddEdges(e, c, nullptr);
        t.raster.PaintBits();
        const uint32_t centre = t.surface.Pixel32(32, 34);
        if (rule == kVYFillEvenOdd) {
            EXPECT_EQ(centre, 0xFFFFFFFFu) << "the doubly covered middle stays empty";
        } else {
            EXPECT_EQ(centre, 0xFFFF0000u) << "winding 2 is inside";
        }
        EXPECT_EQ(t.surface.Pixel32(32, 8), 0xFFFF0000u) << "a point of the star";
    }
}

TEST(FlashEdges, EdgeRuleWithOneFillOnBothSidesPaintsNothing) {
    Counted t;
    t.raster.Attach(&t.surface.bits, nullptr, 1);
    t.raster.BeginPaint();
    Shape s;
    s.fillRule = kVYFillEdgeRule;
    s.outlines = {Rectangle(5, 5, 50, 50)};
    REdge* edges = nullptr;
    RColor* c = t.Add(s, 0, &edges);
    // With the same colour on both sides, crossing an edge changes nothing, so no span ever
    // starts.
    for (REdge* e = edges; e; e = e->next) e->color2 = c;
    t.raster.AddEdges(edges, c, nullptr);
    t.raster.PaintBits();
    EXPECT_EQ(t.counts[c], 0);
    // Fill on the right of the left edge and on the left of the right edge: the rectangle.
    Counted u;
    u.raster.Attach(&u.surface.bits, nullptr, 1);
    u.raster.BeginPaint();
    REdge* uedges = nullptr;
    RColor* d = u.Add(s, 0, &uedges);
    for (REdge* e = uedges; e; e = e->next) {
        // The left edge keeps color1 and loses color2, and the right edge the reverse, so the fill
        // begins at x = 5 and ends at x = 50.
        e->color2 = e->anchor1.x == 5 ? nullptr : d;
        if (e->anchor1.x != 5) e->color1 = nullptr;
    }
    u.raster.AddEdges(uedges, d, nullptr);
    u.raster.PaintBits();
    EXPECT_EQ(u.counts[d], 45 * 45);
}

TEST(FlashEdges, ATransparentColourNeverHides) {
    CRaster raster;
    Surface surface(64, 8, kVYPixelFormat32);
    Painter painter;
    raster.Attach(&surface.bits, nullptr, 1);
    raster.getBackground = 1;
    raster.BeginPaint();
    Shape low, glass;
    low.outlines = {Rectangle(20, 0, 40, 8)};
    low.color = MakeSRGB(0, 0, 255, 255);
    glass.outlines = {Rectangle(10, 0, 50, 8)};
    glass.color = MakeSRGB(255, 0, 0, 127);
    RColor *cl, *cg;
    REdge* el = painter.Edges(&raster, low, &cl, 0);
    REdge* eg = painter.Edges(&raster, glass, &cg, 1);
    REdge* tail = el;
    while (tail->next) tail = tail->next;
    tail->next = eg;
    // Here the lower colour heads the list, while the overlap test above puts the higher one
    // first; the order number given to Edges sets the layering.
    cl->next = cg;
    raster.AddEdges(el, cl, nullptr);
    raster.PaintBits();
    // The expected pixels come from the library's own compositing, so this test checks which
    // layers are drawn, not the blending arithmetic.
    const RGBI red = Premultiplied(glass.color);
    const RGBI overWhite = CompositeOver(MakeRGBI(255, 255, 255, 255), red);
    const RGBI overBlue = CompositeOver(MakeRGBI(0, 0, 255, 255), red);
    auto argb = [](RGBI c) { return RGBIAlpha(c) << 24 | RGBIRed(c) << 16 | RGBIGreen(c) << 8 | RGBIBlue(c); };
    EXPECT_EQ(surface.Pixel32(15, 3), argb(overWhite));
    EXPECT_EQ(surface.Pixel32(30, 3), argb(overBlue)) << "the lower colour's edges were painted under the glass";
    EXPECT_EQ(surface.Pixel32(45, 3), argb(overWhite));
}

// ---- The 64-bit stepping against a 32-bit model of the documented arithmetic ----

struct Model32 {
    // Positions are 16.16. For a curve the differences d1 and d2 carry 24 fraction bits; for a
    // line d1x is a 16.16 slope and the y, d2 and stepsLeft fields stay unset.
    int32_t x, xFixed, yFixed, d1x, d1y, d2x, d2y, stepsLeft, ymax;
    bool line;
};

bool Fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The documented set-up in 32 bits; false when a value would not fit.
bool SetUp32(const REdge& e, int32_t y, Model32& m) {
    const int32_t ax = e.anchor1.x, ay = e.anchor1.y, cx = e.control.x, cy = e.control.y, bx = e.anchor2.x,
                  by = e.anchor2.y;
    m.ymax = by;
    m.line = e.isLine;
    if (e.isLine) {
        // A difference of 32,767 still fits after the shift; 32,768 gives 2^31 and the edge is
        // rejected.
        const int64_t num = int64_t{bx - ax} << 16;
        if (!Fits(num)) return false;
        m.d1x = static_cast<int32_t>(num) / (by - ay);
        const int64_t xf = (int64_t{ax} << 16) + (ay < y ? int64_t{y - ay} * m.d1x : 0);
        // A line moves evenly, so checking its start and a full height beyond it, rounding half
        // included, covers the rows between.
        if (!Fits(xf) || !Fits(int64_t{ax} << 16) || !Fits(xf + int64_t{m.d1x} * (by - ay) + 0x8000)) return false;
        m.xFixed = static_cast<int32_t>(xf);
        m.x = (m.xFixed + 0x8000) >> 16;
        return true;
    }
    // Two steps per row of height, so by must be greater than ay or the next line divides by zero.
    // A height of 4 gives n = 8, dt = 0x200000 and dt2 = 0x40000, which is 1/64 in 24 fraction
    // bits.
    const int32_t n = 2 * (by - ay);
    const int32_t dt = 0x1000000 / n;
    const int32_t dt2 = _FPMul(dt, dt, 24);
    const int64_t v[4] = {int64_t{cx - ax} * 2 * dt, int64_t{cy - ay} * 2 * dt, int64_t{dt2} * 2 * (ax - 2 * cx + bx),
                          int64_t{dt2} * 2 * (ay - 2 * cy + by)};
    for (int64_t t : v) {
        if (!Fits(t) || !Fits(t * (n + 2))) return false;  // the differences stay in range over the steps
    }
    m.d1x = static_cast<int32_t>(v[0]);
    m.d1y = static_cast<int32_t>(v[1]);
    m.d2x = static_cast<int32_t>(v[2]);
    m.d2y = static_cast<int32_t>(v[3]);
    m.xFixed = ax << 16;
    m.yFixed = ay << 16;
    // Unlike a line, a curve is left at its first anchor even when that lies above row y; the
    // caller must step it down.
    m.x = ax;
    m.stepsLeft = n;
    return true;
}

void Step32(Model32& m, int32_t y, bool interpolate) {
    if (m.line) {
        m.xFixed += m.d1x;
        m.x = (m.xFixed + 0x8000) >> 16;
        return;
    }
    const int32_t target = y << 16;
    const int32_t x0 = m.xFixed, y0 = m.yFixed;
    // One call may use the remaining steps plus one, and takes at least one step even when they
    // are spent, so the loop ends although y never reaches the target.
    int32_t n = m.stepsLeft + 1;
    if (n < 1) n = 1;
    do {
        // The position moves by the current difference before that difference changes; swapping
        // the two would bend the curve differently.
        m.xFixed += m.d1x >> 8;
        m.d1x += m.d2x;
        m.yFixed += m.d1y >> 8;
        m.d1y += m.d2y;
        m.stepsLeft -= 1;
    } while (--n > 0 && m.yFixed < target);
    // Slides x back along the chord of this call to the row itself. Going from (0, 0) to (5, 1.25)
    // with the target at 1 gives 5 + (1 - 1.25) * 5 / 1.25 = 4. The test on y0 avoids dividing by
    // zero.
    if (interpolate && m.yFixed != y0) {
        m.x = (m.xFixed + FixedDiv(FixedMul(target - m.yFixed, m.xFixed - x0), m.yFixed - y0) + 0x8000) >> 16;
    } else {
        m.x = (m.xFixed + 0x8000) >> 16;
    }
}

TEST(FlashEdges, SixtyFourBitSteppingEqualsTheThirtyTwoBitArithmeticInRange) {
    // The fixed seed gives the same edges on each run, so the index in a failure message can be
    // reproduced.
    std::mt19937 rng(104);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        REdge e{};
        const int16_t ay = static_cast<int16_t>(static_cast<int>(rng() % 2000) - 1000);
        const int16_t h = static_cast<int16_t>(1 + rng() % 256);
        const int span = 1 + static_cast<int>(rng() % 2000);
        e.anchor1 = {static_cast<int16_t>(static_cast<int>(rng() % span) - span / 2), ay};
        e.anchor2 = {static_cast<int16_t>(static_cast<int>(rng() % span) - span / 2), static_cast<int16_t>(ay + h)};
        e.isLine = rng() % 3 == 0;
        // The control's y stays between the anchors, so y never turns back along the curve.
        e.control = {static_cast<int16_t>(static_cast<int>(rng() % span) - span / 2),
                     static_cast<int16_t>(ay + static_cast<int>(rng() % (h + 1)))};
        const bool interpolate = rng() & 1;
        const int32_t start = ay + static_cast<int32_t>(rng() % 3);  // sometimes above the row
        Model32 m;
        if (!SetUp32(e, start, m)) continue;
        RActiveEdge a{};
        a.SetUp(&e, start, interpolate);
        // SetUp has already brought a curve to the start row, so the model takes the matching
        // step; SetUp32 has done this for lines.
        if (!e.isLine && e.anchor1.y < start) Step32(m, start, interpolate);
        for (int32_t y = start; y < m.ymax; ++y) {
            ASSERT_EQ(a.x, m.x) << "edge " << i << " row " << y;
            a.stepProc(&a, y + 1);
            Step32(m, y + 1, interpolate);
        }
        ++compared;
    }
    // Guards against the range filter skipping so many edges that the comparison proves little.
    EXPECT_GT(compared, 5000);
}

}  // namespace
