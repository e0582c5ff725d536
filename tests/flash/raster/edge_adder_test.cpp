// The edge adder and its mends: pieces at most 256 high, the control snapping, the depth limit,
// the clip rules and vertical lines, coordinates past 16 bits never wrapped, and huge shapes
// drawing only inside the buffer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/memory/memory.h"
#include "tests/flash/raster/raster_scene.h"

namespace {

using namespace flash;
using namespace flashtest;

struct Adder {
    ChunkAllocBase pool;
    REdge* list = nullptr;
    REdgeAdder a;
    explicit Adder(int clip = 0) {
        pool.Init(sizeof(REdge), 64, 0, 1);
        a.edgeAlloc = &pool;
        a.edges = &list;
        a.clip = clip;
        a.fillRule = kVYFillEvenOdd;
    }
    std::vector<REdge*> Edges() {
        std::vector<REdge*> v;
        for (REdge* e = list; e; e = e->next) v.push_back(e);
        return v;
    }
    void Add(SPOINT p1, SPOINT ctl, SPOINT p2, bool line = false) {
        CURVE c;
        if (line) CurveSetLine(&p1, &p2, &c);
        else CurveSet(&p1, &ctl, &p2, &c);
        a.AddCurve(&c);
    }
};

TEST(FlashEdgeAdder, SplitsAndSnaps) {
    {
        Adder t;
        t.Add({0, 0}, {300, 500}, {0, 1000});  // 1,000 high: pieces of at most 256
        const auto edges = t.Edges();
        ASSERT_GE(edges.size(), 4u);
        int32_t total = 0;
        for (REdge* e : edges) {
            EXPECT_LE(e->anchor2.y - e->anchor1.y, 256);
            EXPECT_LT(e->anchor1.y, e->anchor2.y);
            EXPECT_EQ(e->dir, 1);
            total += e->anchor2.y - e->anchor1.y;
        }
        EXPECT_EQ(total, 1000);
    }
    {
        Adder t;
        t.Add({0, 10}, {50, 8}, {100, 100});  // control 2 above the top: moved to it, not split
        const auto edges = t.Edges();
        ASSERT_EQ(edges.size(), 1u);
        EXPECT_EQ(edges[0]->control.y, 10);
        EXPECT_EQ(edges[0]->control.x, 50);
    }
    {
        Adder t;
        t.Add({0, 40}, {50, 10}, {100, 100});  // 30 above: split at the extremum y = 32.5
        const auto edges = t.Edges();
        ASSERT_EQ(edges.size(), 2u);
        for (REdge* e : edges) {
            EXPECT_GE(e->control.y, e->anchor1.y);
            EXPECT_LE(e->control.y, e->anchor2.y);
            EXPECT_EQ(e->anchor1.y, 33) << "the extremum, rounded by the split";
        }
    }
    {
        Adder t;
        t.Add({0, 100}, {50, 0}, {100, 100});  // an arch: two monotone halves of opposite directions
        const auto edges = t.Edges();
        ASSERT_EQ(edges.size(), 2u);
        EXPECT_NE(edges[0]->dir, edges[1]->dir);
        for (REdge* e : edges) EXPECT_EQ(e->anchor1.y, 50);
    }
    {
        Adder t;
        t.Add({5, 7}, {}, {300, 7}, true);  // horizontal: nothing
        EXPECT_EQ(t.Edges().size(), 0u);
        t.Add({20, 30}, {}, {10, 0}, true);  // upward: reversed
        ASSERT_EQ(t.Edges().size(), 1u);
        EXPECT_EQ(t.Edges()[0]->dir, -1);
        EXPECT_EQ(t.Edges()[0]->anchor1.y, 0);
        EXPECT_EQ(t.Edges()[0]->isLine, 1);
    }
}

// A curve drawn upward keeps its direction through every split (by height and, on the clip path,
// in halves), so winding fills count it against the downward sides.
TEST(FlashEdgeAdder, SplitPiecesKeepTheCurvesDirection) {
    struct Case {
        const char* what;
        int clip;
        SPOINT p1, ctl, p2;
    } cases[] = {
        {"taller than 256", 0, {0, 1000}, {300, 500}, {0, 0}},
        {"split at its extremum, then by height", 0, {0, 1000}, {300, -200}, {40, 900}},
        {"past the near band on the clip path", 1, {-20000, 3000}, {0, 1500}, {20000, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int reversed = 0; reversed < 2; ++reversed) {
            Adder t(c.clip);
            if (reversed) {
                t.Add(c.p2, c.ctl, c.p1);
            } else {
                t.Add(c.p1, c.ctl, c.p2);
            }
            const auto edges = t.Edges();
            ASSERT_GE(edges.size(), 2u);
            // The signed heights sum to the curve's own rise (p2.y - p1.y as drawn).
            int64_t signedHeight = 0;
            for (REdge* e : edges) signedHeight += int64_t{e->dir} * (e->anchor2.y - e->anchor1.y);
            const int64_t want = reversed ? int64_t{c.p1.y} - c.p2.y : int64_t{c.p2.y} - c.p1.y;
            EXPECT_EQ(signedHeight, want) << (reversed ? "reversed" : "as given");
        }
    }
}

TEST(FlashEdgeAdder, DepthLimitDropsPieces) {
    Adder t;
    t.a.depth = 15;  // one split left
    t.Add({0, 0}, {10, 500}, {0, 1000});  // needs several halvings: the pieces beyond 16 are dropped
    for (REdge* e : t.Edges()) EXPECT_LE(e->anchor2.y - e->anchor1.y, 256);
    EXPECT_LT(t.Edges().size(), 4u);
    Adder u;
    u.a.depth = 16;
    u.Add({0, 0}, {10, 500}, {0, 1000});
    EXPECT_EQ(u.Edges().size(), 0u);
}

TEST(FlashEdgeAdder, ClipRulesAndVerticalLines) {
    {
        Adder t(1);
        t.Add({0, -20000}, {}, {100, -17000}, true);  // above -16000: nothing
        t.Add({0, 17000}, {}, {100, 20000}, true);    // below 16000: nothing
        EXPECT_EQ(t.Edges().size(), 0u);
        t.Add({-100, -100}, {}, {100, 100}, true);  // inside: as is
        ASSERT_EQ(t.Edges().size(), 1u);
    }
    {
        Adder t(1);
        t.Add({-50000, -100}, {}, {-40000, 100}, true);  // left of -16000: a vertical line at -32000
        ASSERT_EQ(t.Edges().size(), 1u);
        REdge* e = t.Edges()[0];
        EXPECT_EQ(e->anchor1.x, -32000);
        EXPECT_EQ(e->anchor2.x, -32000);
        EXPECT_EQ(e->control.x, -32000);
        EXPECT_EQ(e->anchor1.y, -100);
        EXPECT_EQ(e->control.y, 0);
    }
    {
        // Reaching into the near band from far outside: split until the pieces fit, never a
        // wrapped coordinate. Coordinates past 16 bits take this path without the flag.
        Adder t(0);
        t.Add({-1000000, 0}, {}, {1000, 3000}, true);
        ASSERT_GE(t.Edges().size(), 2u);
        for (REdge* e : t.Edges()) {
            EXPECT_GE(e->anchor1.x, -32000);
            EXPECT_LE(e->anchor2.x, 32000);
        }
    }
    CURVE v{{5, -40000}, {7, 0}, {9, 40000}, 0};
    MakeVertLine(&v, 123);
    EXPECT_EQ(v.anchor1.y, -32000);
    EXPECT_EQ(v.anchor2.y, 32000);
    EXPECT_EQ(v.control.y, 0);
    EXPECT_EQ(v.control.x, 123);
    EXPECT_EQ(v.isLine, 1);
}

// Inside the near band the clip flag changes nothing, so the adder's two ways through (the plain
// one and the clip path every flagged curve takes) must make the same edges: random lines and
// curves, downward and upward, with controls near their anchors' y (snapped or split), flat
// enough to be lines or not, and tall enough to be cut in pieces.
TEST(FlashEdgeAdder, ClipFlagChangesNothingInsideTheBand) {
    std::mt19937 rng(289);
    std::uniform_int_distribution<int32_t> at(-15000, 15000), near(-3, 3), height(-700, 700), bend(-6, 6);
    for (int i = 0; i < 20000; ++i) {
        const SPOINT p1{at(rng), at(rng)};
        SPOINT p2{p1.x + height(rng), p1.y + height(rng)};
        SPOINT ctl{(p1.x + p2.x) / 2 + bend(rng), (p1.y + p2.y) / 2 + bend(rng)};
        switch (i % 5) {
            case 0: ctl.y = p1.y + near(rng); break;
            case 1: ctl.y = p2.y + near(rng); break;
            case 2: p2.y = p1.y; break;
            default: break;
        }
        if (i % 7 == 0) ctl = SPOINT{at(rng), at(rng)};
        const bool line = i % 4 == 0;
        Adder plain(0), clipped(1);
        plain.a.order = clipped.a.order = i & 0xFFFF;
        plain.Add(p1, ctl, p2, line);
        clipped.Add(p1, ctl, p2, line);
        const auto a = plain.Edges(), b = clipped.Edges();
        ASSERT_EQ(a.size(), b.size()) << i;
        for (size_t k = 0; k < a.size(); ++k) {
            const REdge &x = *a[k], &y = *b[k];
            ASSERT_TRUE(x.anchor1.x == y.anchor1.x && x.anchor1.y == y.anchor1.y && x.control.x == y.control.x &&
                        x.control.y == y.control.y && x.anchor2.x == y.anchor2.x && x.anchor2.y == y.anchor2.y &&
                        x.isLine == y.isLine && x.dir == y.dir && x.fillRule == y.fillRule && x.order == y.order)
                << "curve " << i << " edge " << k;
        }
        EXPECT_EQ(plain.a.edgesMade, clipped.a.edgesMade);
    }
}

TEST(FlashEdgeAdder, ExhaustedPoolDropsCurves) {
    Adder t;
    {
        struct Limit {
            Limit() { VYSetMemoryTestFailAbove(64, 0); }
            ~Limit() { VYSetMemoryTestFailAbove(0, 0); }
        } limit;
        allocFailed.store(0);
        t.Add({0, 0}, {}, {10, 10}, true);
        EXPECT_EQ(t.Edges().size(), 0u);
        EXPECT_EQ(t.a.dropped, 1);
        EXPECT_EQ(allocFailed.load(), 1);
    }
    allocFailed.store(0);
}

TEST(FlashEdgeAdder, HugeShapesDrawOnlyInsideTheBuffer) {
    // A triangle far larger than 16 bits and a rectangle past the right side, at every factor:
    // the buffer, with a guard band around it, is drawn inside only, and as the clipped shape.
    for (int factor : {1, 2, 4}) {
        Surface s(40, 30, kVYPixelFormat32, 0xFF, 16);
        for (int y = 0; y < 30; ++y) std::memset(s.Row(y) + 160, 0xAB, 16);
        CRaster raster;
        Painter painter;
        Shape big;
        Outline o;
        o.points = {{-5000000, -4000000}, {6000000, -3000000}, {20 * factor, 6000000}};
        o.controls.assign(3, SPOINT{0, 0});
        o.curved.assign(3, false);
        big.outlines = {o};
        big.color = MakeSRGB(0, 128, 0, 255);
        painter.Paint(raster, s, factor, {big});
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 16; ++x) ASSERT_EQ(s.Row(y)[160 + x], 0xAB) << "the guard band";
        }
        EXPECT_EQ(s.Pixel32(20, 15), 0xFF008000u) << "factor " << factor;
    }
}

}  // namespace
