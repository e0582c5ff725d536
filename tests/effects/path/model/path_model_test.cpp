// The path format, its editing and its two walks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "effects/path/model/path_model.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// Builds path blocks in memory from lists of points and checks the path functions against them:
// the stepwise segment walk, the callback walk, the edits on a path handle and the bit copy.
// MakePath supplies the big-endian bytes; the walks read them in place, and the edit tests first
// copy them into a handle with ToHandle. Segments and Recorder flatten a walk into a string, so
// one comparison covers the order, the kind and the coordinates of the segments. Other tests cut
// the same blocks short and expect a refusal at each length.
struct Pt {
    Fixed x, y;
    bool off;
};
using Contour = std::vector<Pt>;

// The block is a contour count, then for each contour a point count, one flag bit per point in
// 32-bit words, and the x, y pairs, all as big-endian 32-bit values. One contour of 3 points takes
// 4 + 4 + 4 + 24 = 36 bytes. With controlWords false the flag words are left out and the points'
// off values are lost.
std::vector<uint8_t> MakePath(const std::vector<Contour>& contours, bool controlWords = true) {
    std::vector<uint8_t> b;
    auto put = [&](uint32_t v) {
        uint8_t w[4];
        StoreBE32(w, v);
        b.insert(b.end(), w, w + 4);
    };
    put(static_cast<uint32_t>(contours.size()));
    for (const Contour& c : contours) {
        put(static_cast<uint32_t>(c.size()));
        if (controlWords) {
            // Rounds up to whole words: no points need no word, 1 to 32 points one, 33 points two.
            for (size_t w = 0; w < (c.size() + 31) / 32; ++w) {
                uint32_t word = 0;
                for (size_t i = w * 32; i < c.size() && i < w * 32 + 32; ++i) {
                    // A set bit marks an off-curve point, and the first point of each word has the
                    // top bit: point 33 is 0x40000000 in the second word.
                    if (c[i].off) word |= 0x80000000u >> (i % 32);
                }
                put(word);
            }
        }
        for (const Pt& p : c) {
            put(static_cast<uint32_t>(p.x));
            put(static_cast<uint32_t>(p.y));
        }
    }
    return b;
}

// The handle gets exactly the block's size, because that size is the bound the path functions work
// with. The caller has to dispose of it.
Handle ToHandle(const std::vector<uint8_t>& b) {
    Handle h = NewHandle(static_cast<Size>(b.size()));
    std::memcpy(*h, b.data(), b.size());
    return h;
}

// A segment as a string: "L(x,y)" for a line to (x, y), "C(cx,cy)(ex,ey)" for a curve; coordinates in
// whole units.
std::string Segments(const uint8_t* contour, const uint8_t* end, bool control, bool closed, std::string* start) {
    PathWalkState s;
    // The result is not looked at here: after a refused setup PathWalkStep gives 0, so the caller
    // sees an empty string. The start is read before the first step, while it still belongs to the
    // first segment.
    PathWalkSetup(contour, end, control, closed, &s);
    *start = std::to_string(s.startX >> 16) + "," + std::to_string(s.startY >> 16);
    std::string out;
    while (PathWalkStep(&s)) {
        auto pt = [](Fixed x, Fixed y) { return "(" + std::to_string(x >> 16) + "," + std::to_string(y >> 16) + ")"; };
        // For a curve, pointX and pointY are the control point and the end is in curveEndX and
        // curveEndY; for a line they are the end itself.
        if (s.isCurve) {
            out += "C" + pt(s.pointX, s.pointY) + pt(s.curveEndX, s.curveEndY);
        } else {
            out += "L" + pt(s.pointX, s.pointY);
        }
    }
    return out;
}

// Whole units to 16.16. It multiplies instead of shifting, so a negative argument works too:
// U(-100) is -6553600.
constexpr Fixed U(int v) {
    return v * 0x10000;
}

TEST(PathWalk, SegmentWalkOfEachStartCase) {
    struct Case {
        const char* name;
        Contour contour;
        bool closed;
        const char* start;
        const char* segments;
    };
    // In the off, off, off case the ends of the curves are midpoints: (5,5) between the last and
    // first points, (5,0) between the first two, (10,5) between the last two. Each real point then
    // serves as the control point of one curve.
    const Case cases[] = {
        {"on on on closed", {{U(0), U(0), false}, {U(10), U(0), false}, {U(10), U(10), false}}, true, "0,0",
         "L(10,0)L(10,10)L(0,0)"},
        {"on on on open", {{U(0), U(0), false}, {U(10), U(0), false}, {U(10), U(10), false}}, false, "0,0",
         "L(10,0)L(10,10)"},
        // From the midpoint M of the last and first points; no line follows.
        {"off on off", {{U(0), U(0), true}, {U(10), U(0), false}, {U(10), U(10), true}}, true, "5,5",
         "C(0,0)(10,0)C(10,10)(5,5)"},
        {"off off off", {{U(0), U(0), true}, {U(10), U(0), true}, {U(10), U(10), true}}, true, "5,5",
         "C(0,0)(5,0)C(10,0)(10,5)C(10,10)(5,5)"},
        // First off, last on: the walk starts at the last point and needs no closing line.
        {"off on on", {{U(0), U(0), true}, {U(10), U(0), false}, {U(10), U(10), false}}, true, "10,10",
         "C(0,0)(10,0)L(10,10)"},
        // Open contours whose last point is off-curve still end with a curve back to the first.
        {"on on off open", {{U(0), U(0), false}, {U(10), U(0), false}, {U(10), U(10), true}}, false, "0,0",
         "L(10,0)C(10,10)(0,0)"},
        {"one point", {{U(3), U(4), false}}, true, "0,0", ""},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> b = MakePath({c.contour});
        std::string start;
        // PathWalkSetup takes the address of a contour's point count, so the 4 bytes of the
        // contour count are skipped.
        const std::string got = Segments(b.data() + 4, b.data() + b.size(), true, c.closed, &start);
        EXPECT_EQ(got, c.segments) << c.name;
        // A contour without segments has no start worth comparing, so the start given for the
        // one-point case is not an expected value.
        if (*c.segments != 0) {
            EXPECT_EQ(start, c.start) << c.name;
        }
    }
}

TEST(PathWalk, SegmentWalkFlagsAndTheFormWithoutControlWords) {
    // Without control words every point is on the curve, whatever the caller's points would say.
    const Contour c = {{U(0), U(0), true}, {U(4), U(0), true}, {U(4), U(4), true}};
    const std::vector<uint8_t> b = MakePath({c}, false);
    std::string start;
    EXPECT_EQ(Segments(b.data() + 4, b.data() + b.size(), false, true, &start), "L(4,0)L(4,4)L(0,0)");
    PathWalkState s;
    // The result is the address just past the contour, where a next one would begin; with a single
    // contour that is the end of the block.
    EXPECT_EQ(PathWalkSetup(b.data() + 4, b.data() + b.size(), false, true, &s), b.data() + b.size());

    // (off, off, off): the first and every end are implied; the closed-by-points flag is set.
    const std::vector<uint8_t> o =
        MakePath({{{U(0), U(0), true}, {U(10), U(0), true}, {U(10), U(10), true}}});
    ASSERT_EQ(PathWalkSetup(o.data() + 4, o.data() + o.size(), true, true, &s), o.data() + o.size());
    EXPECT_TRUE(s.firstImplied && s.closedByPoints);
    int steps = 0;
    while (PathWalkStep(&s)) {
        EXPECT_TRUE(s.startImplied && s.endImplied) << steps;
        ++steps;
    }
    // Three control points give three curves and no closing line. The count also catches a walk
    // that ends at once, in which case the checks inside the loop would not run.
    EXPECT_EQ(steps, 3);
}

TEST(PathWalk, TheSetupRefusesAContourThatDoesNotFit) {
    const Contour c = {{U(0), U(0), false}, {U(4), U(0), false}, {U(4), U(4), false}};
    const std::vector<uint8_t> b = MakePath({c});
    // Starts at 4 because the contour's address, t.data() + 4, must stay within the vector or at
    // its end. The whole block is 36 bytes, so each length from 4 to 35 lacks something the
    // contour needs.
    for (size_t cut = 4; cut < b.size(); ++cut) {
        std::vector<uint8_t> t(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cut));
        PathWalkState s;
        EXPECT_EQ(PathWalkSetup(t.data() + 4, t.data() + t.size(), true, true, &s), nullptr) << cut;
        // The state has no initial value here, so this step depends on the setup leaving an ended
        // walk behind even when it refuses.
        EXPECT_EQ(PathWalkStep(&s), 0) << cut;
    }
    // A point count above 2^24 is refused even with the bytes there to claim it.
    std::vector<uint8_t> big(8);
    StoreBE32(big.data(), 1);
    StoreBE32(big.data() + 4, kVYPathMaxPoints + 1);
    PathWalkState s;
    EXPECT_EQ(PathWalkSetup(big.data() + 4, big.data() + big.size(), true, true, &s), nullptr);
}

// The context the callbacks share through their void pointer. The default of -1 matches no call,
// since n counts up from 0.
struct Recorder {
    std::string calls;
    int stopAfter = -1;  // the call number whose result is 7
    int n = 0;
};

std::string P(const FixedPoint& p) {
    return "(" + std::to_string(p.x >> 16) + "," + std::to_string(p.y >> 16) + ")";
}

int32_t Result(Recorder* r) {
    // Compares the number before counting, so calls are numbered from 0: with stopAfter 2 the
    // third call returns 7 and the two before it return 0.
    return r->n++ == r->stopAfter ? 7 : 0;
}
int32_t Move(const FixedPoint* p, void* c) {
    auto* r = static_cast<Recorder*>(c);
    r->calls += "M" + P(p[0]);
    return Result(r);
}
int32_t Line(const FixedPoint* p, void* c) {
    auto* r = static_cast<Recorder*>(c);
    r->calls += "L" + P(p[0]);
    return Result(r);
}
// Takes three points, the start, the control point and the end, while Move and Line take one.
int32_t Curve(const FixedPoint* p, void* c) {
    auto* r = static_cast<Recorder*>(c);
    r->calls += "C" + P(p[0]) + P(p[1]) + P(p[2]);
    return Result(r);
}
// Does not go through Result, so it neither counts as a call nor stops the walk. No expected
// string contains a Z, which means that a call to it would fail the comparison.
int32_t Close(const FixedPoint*, void* c) {
    static_cast<Recorder*>(c)->calls += "Z";
    return 0;
}

TEST(PathWalk, CallbackWalkOfEachFirstAndLastCase) {
    struct Case {
        const char* name;
        Contour contour;
        const char* calls;
    };
    // For off, on, on the walk moves to the last point (10,10), curves around (0,0) to (10,0) and
    // ends with a line back to (10,10). For on, on, off the off-curve end (10,10) becomes the
    // control point of a curve back to the first point.
    const Case cases[] = {
        // Open-looking: no return to the first point.
        {"on on on", {{U(0), U(0), false}, {U(10), U(0), false}, {U(10), U(10), false}}, "M(0,0)L(10,0)L(10,10)"},
        // The repeated end point on both ends on-curve: the last segment returns to it.
        {"on on on repeated", {{U(0), U(0), false}, {U(10), U(0), false}, {U(0), U(0), false}},
         "M(0,0)L(10,0)L(0,0)"},
        {"on on off", {{U(0), U(0), false}, {U(10), U(0), false}, {U(10), U(10), true}},
         "M(0,0)L(10,0)C(10,0)(10,10)(0,0)"},
        {"off on on", {{U(0), U(0), true}, {U(10), U(0), false}, {U(10), U(10), false}},
         "M(10,10)C(10,10)(0,0)(10,0)L(10,10)"},
        {"off off off", {{U(0), U(0), true}, {U(10), U(0), true}, {U(10), U(10), true}},
         "M(5,5)C(5,5)(0,0)(5,0)C(5,0)(10,0)(10,5)C(10,5)(10,10)(5,5)"},
        // A repeated end that is off-curve is left out: the contour is (on, on, on) again.
        {"on on on off repeated",
         {{U(0), U(0), false}, {U(10), U(0), false}, {U(10), U(10), false}, {U(0), U(0), true}},
         "M(0,0)L(10,0)L(10,10)"},
        {"one point", {{U(2), U(3), false}}, "M(2,3)"},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> b = MakePath({c.contour});
        Recorder r;
        // PathWalker takes the whole block with its contour count, unlike PathWalkSetup. The empty
        // case is a path of one contour without points, for which no callback runs.
        EXPECT_EQ(PathWalker(b.data(), b.size(), Move, Line, Curve, Close, &r), 0) << c.name;
        EXPECT_EQ(r.calls, c.calls) << c.name;
    }
}

TEST(PathWalk, CallbackWalkGoesOnToTheNextContourAndStopsWithACallbacksValue) {
    const Contour a = {{U(0), U(0), false}, {U(1), U(0), false}};
    const Contour b = {{U(5), U(5), false}, {U(6), U(6), true}, {U(7), U(5), false}};
    const std::vector<uint8_t> path = MakePath({a, b});
    Recorder all;
    EXPECT_EQ(PathWalker(path.data(), path.size(), Move, Line, Curve, nullptr, &all), 0);
    // The second contour is on, off, on: one curve from (5,5) to (7,5), with no return to its
    // first point.
    EXPECT_EQ(all.calls, "M(0,0)L(1,0)M(5,5)C(5,5)(6,6)(7,5)");
    Recorder stop;
    stop.stopAfter = 2;  // the second moveto
    // The callback's value becomes the walk's result, and the curve of the second contour is no
    // longer reported.
    EXPECT_EQ(PathWalker(path.data(), path.size(), Move, Line, Curve, nullptr, &stop), 7);
    EXPECT_EQ(stop.calls, "M(0,0)L(1,0)M(5,5)");
}

TEST(PathEdit, NewPathCountGetAndSet) {
    Handle h = NewPath();
    ASSERT_NE(h, nullptr);
    // A new path already has one contour: 4 bytes of contour count and 4 of a zero point count,
    // with no control word yet.
    ASSERT_EQ(GetHandleSize(h), 8);
    EXPECT_EQ(LoadBE32(*h), 1u);
    EXPECT_EQ(LoadBE32(*h + 4), 0u);
    EXPECT_EQ(CountPointsInPath(h, 0), 0u);
    EXPECT_EQ(CountPointsInPath(h, 1), 0u);
    EXPECT_EQ(CountPointsInPath(nullptr, 0), 0u);
    DisposeHandle(h);

    Handle p = ToHandle(MakePath({{{U(1), U(2), false}, {U(3), U(4), true}}, {{U(9), U(9), false}}}));
    EXPECT_EQ(CountPointsInPath(p, 0), 2u);
    EXPECT_EQ(CountPointsInPath(p, 1), 1u);
    EXPECT_EQ(CountPointsInPath(p, 2), 0u);
    EXPECT_EQ(CountPointsInPath(p, -1), 0u);
    FixedPoint pt{};
    Boolean on = 0;
    EXPECT_EQ(GetPathPoint(p, 0, 1, &pt, &on), kErrNone);
    EXPECT_EQ(pt.x, U(3));
    EXPECT_EQ(pt.y, U(4));
    // The reported flag is the reverse of the stored bit, which is set for an off-curve point.
    EXPECT_FALSE(on);
    EXPECT_EQ(GetPathPoint(p, 1, 0, &pt, &on), kErrNone);
    EXPECT_EQ(pt.x, U(9));
    EXPECT_TRUE(on);
    // The point count itself, a contour past the count, a null path: -50 and nothing written.
    const struct {
        Handle path;
        int32_t contour, point;
    } bad[] = {{p, 0, 2}, {p, 1, 1}, {p, 2, 0}, {p, 0, -1}, {p, -1, 0}, {nullptr, 0, 0}};
    for (const auto& b : bad) {
        // Values that a successful call would overwrite, so that a write on the error path shows.
        FixedPoint w{111, 222};
        Boolean f = 9;
        EXPECT_EQ(GetPathPoint(b.path, b.contour, b.point, &w, &f), kErrParam);
        EXPECT_EQ(w.x, 111);
        EXPECT_EQ(w.y, 222);
        EXPECT_EQ(f, 9);
        const FixedPoint np{5, 5};
        EXPECT_EQ(Curve_CDSetPathPoint(b.path, b.contour, b.point, &np, 1), kErrParam);
    }
    // Setting: the point, then the bit; a null point changes the bit alone.
    const FixedPoint np{U(7), U(8)};
    EXPECT_EQ(Curve_CDSetPathPoint(p, 0, 0, &np, 0), kErrNone);
    EXPECT_EQ(GetPathPoint(p, 0, 0, &pt, &on), kErrNone);
    EXPECT_EQ(pt.x, U(7));
    EXPECT_EQ(pt.y, U(8));
    EXPECT_FALSE(on);
    EXPECT_EQ(Curve_CDSetPathPoint(p, 0, 1, nullptr, 1), kErrNone);
    EXPECT_EQ(GetPathPoint(p, 0, 1, &pt, &on), kErrNone);
    EXPECT_EQ(pt.x, U(3));
    EXPECT_TRUE(on);
    DisposeHandle(p);
}

TEST(PathEdit, InsertKeepsEveryPointAndBit) {
    // A fixed seed gives the same points in each run, so a failing case can be repeated.
    std::mt19937 rng(237);
    struct Case {
        uint32_t points;
        int32_t at;
    };
    // 32 points need a new control word (12 bytes); 31 and 33 do not; 0 gets its first word.
    const Case cases[] = {{32, 0}, {32, 17}, {32, 32}, {31, 5}, {33, 33}, {0, 0}, {64, 40}, {1, 0}};
    for (const Case& c : cases) {
        Contour before;
        for (uint32_t i = 0; i < c.points; ++i) {
            before.push_back({static_cast<Fixed>(rng()), static_cast<Fixed>(rng()), (rng() & 1) != 0});
        }
        // A second contour behind the edited one shows whether the bytes after the insertion are
        // moved along intact.
        const Contour tail = {{U(1), U(2), true}, {U(3), U(4), false}};
        Handle h = ToHandle(MakePath({before, tail}));
        const Size oldSize = GetHandleSize(h);
        const Pt added{U(100), U(-100), (c.at % 2) == 0};
        const FixedPoint fp{added.x, added.y};
        ASSERT_EQ(InsertPointIntoPath(&fp, h, 0, c.at, !added.off), kErrNone) << c.points;
        Contour after = before;
        after.insert(after.begin() + c.at, added);
        const std::vector<uint8_t> want = MakePath({after, tail});
        ASSERT_EQ(static_cast<size_t>(GetHandleSize(h)), want.size()) << c.points;
        EXPECT_EQ(GetHandleSize(h) - oldSize, c.points % 32 == 0 ? 12 : 8) << c.points;
        // Compares whole blocks, so the unused bits of the last control word must be zero as well,
        // as MakePath writes them.
        EXPECT_EQ(std::memcmp(*h, want.data(), want.size()), 0) << c.points << " at " << c.at;
        DisposeHandle(h);
    }
}

TEST(PathEdit, InsertRefusesBadIndexesAndLeavesThePath) {
    const std::vector<uint8_t> b = MakePath({{{U(1), U(1), false}, {U(2), U(2), false}}});
    const FixedPoint fp{U(5), U(5)};
    // With two points the insertion indexes 0 to 2 are valid, since 2 appends; 3 is the first one
    // refused.
    const struct {
        int32_t contour, point;
    } bad[] = {{1, 0}, {-1, 0}, {0, 3}, {0, -1}};
    for (const auto& c : bad) {
        Handle h = ToHandle(b);
        EXPECT_EQ(InsertPointIntoPath(&fp, h, c.contour, c.point, 1), kErrParam);
        ASSERT_EQ(static_cast<size_t>(GetHandleSize(h)), b.size());
        EXPECT_EQ(std::memcmp(*h, b.data(), b.size()), 0);
        DisposeHandle(h);
    }
    // A resize that fails (a locked handle cannot grow past its block) leaves it as it was.
    Handle h = ToHandle(b);
    HLock(h);
    VYStatus err = kErrNone;
    // Each insertion grows the handle by 8 or 12 bytes, and the test needs one of the 200 to fail.
    for (int i = 0; i < 200 && err == kErrNone; ++i) err = InsertPointIntoPath(&fp, h, 0, 0, 1);
    ASSERT_NE(err, kErrNone);
    const Size size = GetHandleSize(h);
    const uint32_t n = CountPointsInPath(h, 0);
    // The size must still match the point count, so a failed insertion may not leave a raised
    // count behind.
    EXPECT_EQ(static_cast<uint64_t>(size), 4 + PathContourBytes(n));
    EXPECT_TRUE(PathIsWellFormed(reinterpret_cast<const uint8_t*>(*h), static_cast<size_t>(size)));
    HUnlock(h);
    DisposeHandle(h);
}

TEST(PathEdit, TruncatedPathsAreRefusedAtEveryByte) {
    const Contour a = {{U(0), U(0), false}, {U(4), U(0), true}, {U(4), U(4), false}};
    const Contour b = {{U(9), U(9), true}, {U(8), U(7), true}};
    const std::vector<uint8_t> full = MakePath({a, b});
    const size_t aEnd = 4 + PathContourBytes(a.size());
    for (size_t cut = 0; cut < full.size(); ++cut) {
        // Exactly the bytes that are there: a read past them is an ASan fault.
        std::vector<uint8_t> t(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        Recorder r;
        EXPECT_EQ(PathWalker(t.data(), t.size(), Move, Line, Curve, Close, &r), 0);
        // From 36 bytes on the first contour is complete, yet no callback may run: the walk has to
        // check the whole block before it reports anything. The calls below need less, and reach
        // contour 0 as soon as its own bytes are there.
        EXPECT_EQ(r.calls, "") << cut;
        EXPECT_FALSE(PathIsWellFormed(t.data(), t.size())) << cut;
        if (cut == 0) continue;
        Handle h = ToHandle(t);
        const bool aFits = cut >= aEnd;
        EXPECT_EQ(CountPointsInPath(h, 0), aFits ? 3u : 0u) << cut;
        EXPECT_EQ(CountPointsInPath(h, 1), 0u) << cut;
        FixedPoint pt;
        EXPECT_EQ(GetPathPoint(h, 0, 2, &pt, nullptr), aFits ? kErrNone : kErrParam) << cut;
        EXPECT_EQ(GetPathPoint(h, 1, 0, &pt, nullptr), kErrParam) << cut;
        EXPECT_EQ(Curve_CDSetPathPoint(h, 1, 0, &pt, 1), kErrParam) << cut;
        EXPECT_EQ(InsertPointIntoPath(&pt, h, 1, 0, 1), kErrParam) << cut;
        DisposeHandle(h);
    }
}

// The bit at position i of a big-endian word array, read the slow way.
bool RefBit(const std::vector<uint8_t>& b, uint64_t i) {
    // Big-endian words put bit 0 at the top of byte 0, so whole bytes can be indexed: bit 10 is in
    // byte 1, shifted down by 5.
    return (b[i / 8] >> (7 - i % 8)) & 1;
}

TEST(PathBits, MoveBitsMatchesABitByBitCopy) {
    std::mt19937 rng(2371);
    for (int trial = 0; trial < 3000; ++trial) {
        const size_t words = 1 + rng() % 12;
        std::vector<uint8_t> a(words * 4), other(words * 4);
        for (auto& v : a) v = static_cast<uint8_t>(rng());
        for (auto& v : other) v = static_cast<uint8_t>(rng());
        const uint64_t bits = words * 32;
        const uint64_t count = rng() % (bits + 1);
        // The + 1 lets the run end exactly at the last bit and keeps the divisor above zero when
        // count covers the whole array.
        const uint64_t s = rng() % (bits - count + 1);
        const uint64_t d = rng() % (bits - count + 1);
        const bool same = (trial % 2) == 0;  // within one array (overlapping both ways) or between two
        // Starts from the destination's old contents, so bits outside the run are checked for
        // being left alone.
        std::vector<uint8_t> want = same ? a : other;
        for (uint64_t i = 0; i < count; ++i) {
            // Reads the unchanged source, so for overlapping runs the expected result is that of a
            // copy through a temporary.
            const bool bit = RefBit(a, s + i);
            uint8_t& byte = want[(d + i) / 8];
            const uint8_t m = static_cast<uint8_t>(0x80 >> ((d + i) % 8));
            byte = static_cast<uint8_t>(bit ? (byte | m) : (byte & ~m));
        }
        if (same) {
            MoveBits(a.data(), s, a.data(), d, count);
            ASSERT_EQ(a, want) << "words " << words << " from " << s << " to " << d << " count " << count;
        } else {
            MoveBits(a.data(), s, other.data(), d, count);
            ASSERT_EQ(other, want) << "from " << s << " to " << d << " count " << count;
        }
    }
    // Offsets beyond the first word reach the right words; only the run's bytes are touched.
    std::vector<uint8_t> src(16, 0xFF), dst(16, 0);
    // Source bits 70 to 72 lie across bytes 8 and 9. They land in bits 99 to 101, which are bits 3
    // to 5 of byte 12: 0x10 + 0x08 + 0x04 = 0x1C.
    MoveBits(src.data(), 70, dst.data(), 99, 3);
    for (size_t i = 0; i < dst.size(); ++i) EXPECT_EQ(dst[i], i == 12 ? 0x1C : 0) << i;
}

}  // namespace
