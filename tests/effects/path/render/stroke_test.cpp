// The stroker: the joins and the outlines' shapes as tables, and framed paths drawn by DrawPath against
// cairo stroking the same polylines and curves.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "effects/path/render/draw.h"
#include "effects/path/render/stroke.h"
#include "host/core/endian.h"

namespace {

Fixed F(double v) {
    return static_cast<Fixed>(std::lround(v * 65536.0));
}
double D(Fixed v) {
    return v / 65536.0;
}

struct Pt {
    double x, y;
    bool off = false;
};

std::vector<uint8_t> MakePath(const std::vector<std::vector<Pt>>& contours) {
    std::vector<uint8_t> out(4);
    StoreBE32(out.data(), static_cast<uint32_t>(contours.size()));
    for (const auto& c : contours) {
        const size_t at = out.size();
        const size_t words = (c.size() + 31) / 32;
        out.resize(at + 4 + 4 * words + 8 * c.size());
        StoreBE32(out.data() + at, static_cast<uint32_t>(c.size()));
        for (size_t i = 0; i < c.size(); ++i) {
            if (c[i].off) {
                uint8_t* w = out.data() + at + 4 + 4 * (i / 32);
                StoreBE32(w, LoadBE32(w) | (0x80000000u >> (i % 32)));
            }
            uint8_t* q = out.data() + at + 4 + 4 * words + 8 * i;
            StoreBE32(q, static_cast<uint32_t>(F(c[i].x)));
            StoreBE32(q + 4, static_cast<uint32_t>(F(c[i].y)));
        }
    }
    return out;
}

// A stroked path block read back: per contour its points and whether each is off-curve.
std::vector<std::vector<Pt>> ReadPath(const uint8_t* p, size_t size) {
    std::vector<std::vector<Pt>> out;
    const uint32_t n = LoadBE32(p);
    size_t at = 4;
    for (uint32_t k = 0; k < n && at + 4 <= size; ++k) {
        const uint32_t count = LoadBE32(p + at);
        const size_t words = (count + 31) / 32;
        std::vector<Pt> c;
        for (uint32_t i = 0; i < count; ++i) {
            const bool off = (LoadBE32(p + at + 4 + 4 * (i / 32)) >> (31 - i % 32)) & 1;
            const uint8_t* q = p + at + 4 + 4 * words + 8 * i;
            c.push_back({D(static_cast<Fixed>(LoadBE32(q))), D(static_cast<Fixed>(LoadBE32(q + 4))), off});
        }
        out.push_back(c);
        at += 4 + 4 * words + 8 * count;
    }
    return out;
}

std::vector<std::vector<Pt>> Stroke(const std::vector<std::vector<Pt>>& contours, int32_t fillType,
                                    double pen, double limit, int32_t join) {
    const std::vector<uint8_t> path = MakePath(contours);
    constexpr uint32_t kCapacity = 2000;
    std::vector<uint8_t> scratch(2 * StrokeOutlineBytes(kCapacity));
    std::vector<uint8_t> out(1 << 16);
    const size_t n = BuildFillPath(scratch.data(), kCapacity, path.data(), path.size(), out.data(),
                                   out.size(), fillType, F(pen), F(limit), join);
    if (n == 0) return {};
    return ReadPath(out.data(), n);
}

bool Has(const std::vector<Pt>& c, double x, double y) {
    for (const Pt& p : c) {
        if (std::abs(p.x - x) < 1e-3 && std::abs(p.y - y) < 1e-3) return true;
    }
    return false;
}

TEST(Stroke, OutlineShapes) {
    // An open two-point line, pen 2: a closed rectangle of four corners, flat at both ends.
    auto line = Stroke({{{10, 10}, {30, 10}}}, 0, 2, 1, 0);
    ASSERT_EQ(line.size(), 1u);
    ASSERT_EQ(line[0].size(), 4u);
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{10, 9}, {10, 11}, {30, 9}, {30, 11}}) {
        EXPECT_TRUE(Has(line[0], x, y)) << x << "," << y;
    }
    // A closed square framed with pen 2: two contours, the outer and the inner, both of four corners.
    auto square = Stroke({{{10, 10}, {30, 10}, {30, 30}, {10, 30}}}, 2, 2, 2, 0);
    ASSERT_EQ(square.size(), 2u);
    std::vector<Pt> all = square[0];
    all.insert(all.end(), square[1].begin(), square[1].end());
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{
             {9, 9}, {31, 9}, {31, 31}, {9, 31}, {11, 11}, {29, 11}, {29, 29}, {11, 29}}) {
        EXPECT_TRUE(Has(all, x, y)) << x << "," << y;
    }
    EXPECT_EQ(square[0].size(), 4u);
    EXPECT_EQ(square[1].size(), 4u);
    // A closed contour of two points goes round both sides on the left outline alone.
    auto two = Stroke({{{10, 10}, {30, 10}}}, 2, 2, 1, 0);
    ASSERT_EQ(two.size(), 1u);
    // Contours of fewer than two points give nothing; repeated points add no join.
    EXPECT_TRUE(Stroke({{{10, 10}}}, 0, 2, 1, 0).empty());
    auto repeated = Stroke({{{10, 10}, {10, 10}, {30, 10}, {30, 10}}}, 0, 2, 1, 0);
    ASSERT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated[0].size(), 4u);
    // Every point zero-length: nothing.
    EXPECT_TRUE(Stroke({{{10, 10}, {10, 10}, {10, 10}}}, 0, 2, 1, 0).empty());
}

// A curve whose control point is its start is the straight line to its end: it leaves the corner along
// that line, so the corner gets the same miter points as a line to the same end (the left side of such a
// curve was offset along the previous segment's direction and ran outside the stroke).
TEST(Stroke, ACurveWhoseControlIsItsStartLeavesAlongItsChord) {
    const auto line = Stroke({{{10, 10}, {30, 10}, {30, 30}}}, 0, 2, 2, 0);
    const auto curve = Stroke({{{10, 10}, {30, 10}, {30, 10, true}, {30, 30}}}, 0, 2, 2, 0);
    ASSERT_EQ(line.size(), 1u);
    ASSERT_EQ(curve.size(), 1u);
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{31, 9}, {29, 11}, {31, 30}, {29, 30}}) {
        EXPECT_TRUE(Has(line[0], x, y)) << "line " << x << "," << y;
        EXPECT_TRUE(Has(curve[0], x, y)) << "curve " << x << "," << y;
    }
    // Every point of the curve's outline lies within the miter corner's reach (half the pen times the square
    // root of 2) of the centre line (10,10)-(30,10)-(30,30).
    for (const Pt& p : curve[0]) {
        const double toFirst = std::hypot(p.x - std::clamp(p.x, 10.0, 30.0), p.y - 10);
        const double toSecond = std::hypot(p.x - 30, p.y - std::clamp(p.y, 10.0, 30.0));
        EXPECT_LE(std::min(toFirst, toSecond), std::sqrt(2.0) + 1e-3) << p.x << "," << p.y;
    }
}

// The same in a closed contour whose first segment is such a curve: the closing join takes the first
// direction from the chord, as a square of lines does.
TEST(Stroke, AClosedContourOpeningWithACurveWhoseControlIsItsStart) {
    const auto square = Stroke({{{10, 10}, {10, 10, true}, {30, 10}, {30, 30}, {10, 30}}}, 2, 2, 2, 0);
    ASSERT_EQ(square.size(), 2u);
    std::vector<Pt> all = square[0];
    all.insert(all.end(), square[1].begin(), square[1].end());
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{
             {9, 9}, {31, 9}, {31, 31}, {9, 31}, {11, 11}, {29, 11}, {29, 29}, {11, 29}}) {
        EXPECT_TRUE(Has(all, x, y)) << x << "," << y;
    }
    for (const Pt& p : all) {
        EXPECT_TRUE(p.x >= 9 - 1e-3 && p.x <= 31 + 1e-3 && p.y >= 9 - 1e-3 && p.y <= 31 + 1e-3) << p.x << "," << p.y;
    }
}

TEST(Stroke, Joins) {
    const double kPi = 3.14159265358979;
    struct Case {
        const char* name;
        double turnDegrees;  // outgoing direction's angle from the incoming (1, 0)
        double limit;
        int32_t kind;
        size_t leftPoints, rightPoints;
        const char* leftKinds;  // o on-curve, x off-curve, per point (empty: not checked)
        const char* rightKinds;
    };
    const Case cases[] = {
        {"right angle, limit 1: one miter point each side", 90, 1.0, 1, 1, 1, "o", "o"},
        {"10-degree corner, limit 1: the outer side cut at one pen width", 170, 1.0, 1, 1, 2, "o", "oo"},
        {"round right angle: the outer arc and one inner miter point", 90, 1.0, 2, 1, 4, "o", "oxxo"},
        {"straight on: one point", 0, 1.0, 1, 1, 1, "o", "o"},
    };
    for (const Case& k : cases) {
        std::vector<FixedPoint> lp(16), rp(16);
        std::vector<uint32_t> lw(1), rw(1);
        StrokeOutline left{lp.data(), lw.data(), 16, 0, 0, 0};
        StrokeOutline right{rp.data(), rw.data(), 16, 0, 0, 0};
        StrokeJoinState j{};
        j.joinX = F(50), j.joinY = F(50);
        j.offset = F(1);  // pen width 2
        j.miterDistance = F(2 * k.limit);
        j.mergeTolerance = (j.offset + 4) >> 3;
        j.incomingLength = F(20);
        j.incomingX = 0x40000000;
        j.incomingY = 0;
        j.outgoingLength = F(20);
        const double a = k.turnDegrees * kPi / 180;
        j.outgoingX = static_cast<Fract>(std::lround(std::cos(a) * 0x40000000));
        j.outgoingY = static_cast<Fract>(std::lround(std::sin(a) * 0x40000000));
        AddJoin(&j, &left, &right, k.kind);
        EXPECT_EQ(left.pointCount, k.leftPoints) << k.name;
        EXPECT_EQ(right.pointCount, k.rightPoints) << k.name;
        for (uint32_t i = 0; i < left.pointCount && k.leftKinds[i]; ++i) {
            EXPECT_EQ(((lw[0] >> (31 - i)) & 1) != 0, k.leftKinds[i] == 'x') << k.name << " left " << i;
        }
        for (uint32_t i = 0; i < right.pointCount && k.rightKinds[i]; ++i) {
            EXPECT_EQ(((rw[0] >> (31 - i)) & 1) != 0, k.rightKinds[i] == 'x') << k.name << " right " << i;
        }
        if (k.turnDegrees == 170) {
            // The outer side's two points lie one pen width (the miter distance) beyond the corner along
            // each tangent, at the offset.
            const double d0 = std::hypot(D(rp[0].x) - 50 - 2, D(rp[0].y) - 50 + 1);
            EXPECT_LT(d0, 0.01) << D(rp[0].x) << "," << D(rp[0].y);
        }
        if (k.turnDegrees == 90 && k.kind == 1) {
            // The miter points: (49, 51) inside and (51, 49) outside.
            EXPECT_NEAR(D(lp[0].x), 49, 1e-3);
            EXPECT_NEAR(D(lp[0].y), 51, 1e-3);
            EXPECT_NEAR(D(rp[0].x), 51, 1e-3);
            EXPECT_NEAR(D(rp[0].y), 49, 1e-3);
        }
    }
    // A full outline stops the stroker: the framed path draws nothing.
    const std::vector<uint8_t> path = MakePath({{{1, 1}, {5, 9}, {9, 1}, {13, 9}, {17, 1}}});
    std::vector<uint8_t> scratch(2 * StrokeOutlineBytes(6)), out(4096);
    EXPECT_EQ(
        BuildFillPath(scratch.data(), 6, path.data(), path.size(), out.data(), out.size(), 0, F(2), F(4), 1),
        0u);
}

constexpr int kGuard = 2;

struct Dest {
    int32_t w, h;
    std::vector<uint8_t> bytes, work, path;
    Rect bounds;
    PathDrawRecord rec{};
    Dest(int32_t width, int32_t height)
        : w(width),
          h(height),
          bytes(static_cast<size_t>(4 * width) * (height + 2 * kGuard), 0xA5),
          work(PathWorkBufferBytes(4000)) {
        for (int32_t y = 0; y < h; ++y)
            std::memset(Row(y), 0, static_cast<size_t>(4 * w));
        InitPathWorkBuffer(work.data(), 4000);
        bounds = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        rec.workBuffer = work.data();
        rec.color = 0xFFFFFFFF;
        rec.baseAddress = Row(0);
        rec.bounds = &bounds;
        rec.rowBytes = 4 * w;
        rec.pixelSize = 32;
        rec.antiAliasFormat = 32;
    }
    uint8_t* Row(int32_t y) { return bytes.data() + static_cast<size_t>(4 * w) * (y + kGuard); }
    double At(int32_t x, int32_t y) { return (LoadBE32(Row(y) + 4 * x) & 0xFF) / 255.0; }
    bool GuardsIntact() const {
        const size_t guard = static_cast<size_t>(4 * w) * kGuard;
        for (size_t i = 0; i < guard; ++i) {
            if (bytes[i] != 0xA5 || bytes[bytes.size() - 1 - i] != 0xA5) return false;
        }
        return true;
    }
};

// cairo's stroke of the same contours (quadratics as their equal cubics), as coverage 0..1.
std::vector<double> CairoStroke(int32_t w, int32_t h, const std::vector<Pt>& c, bool closed, double pen,
                                cairo_line_join_t join, double limit, bool aa) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, aa ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_move_to(cr, c[0].x, c[0].y);
    for (size_t i = 1; i < c.size(); ++i) {
        if (c[i].off) {
            const Pt& a = c[i - 1];
            const Pt& b = c[i + 1];
            cairo_curve_to(cr, a.x + 2.0 / 3 * (c[i].x - a.x), a.y + 2.0 / 3 * (c[i].y - a.y),
                           b.x + 2.0 / 3 * (c[i].x - b.x), b.y + 2.0 / 3 * (c[i].y - b.y), b.x, b.y);
            ++i;
        } else {
            cairo_line_to(cr, c[i].x, c[i].y);
        }
    }
    if (closed) cairo_close_path(cr);
    cairo_set_line_width(cr, pen);
    cairo_set_line_join(cr, join);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_miter_limit(cr, limit);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_stroke(cr);
    cairo_surface_flush(s);
    std::vector<double> out(static_cast<size_t>(w) * h);
    const uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t v;
            std::memcpy(&v, data + y * stride + 4 * x, 4);
            out[static_cast<size_t>(y) * w + x] = (v >> 24) / 255.0;
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

double Psnr(const std::vector<double>& a, const std::vector<double>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        se += (a[i] - b[i]) * (a[i] - b[i]);
    return se == 0 ? 99 : 10 * std::log10(static_cast<double>(a.size()) / se);
}

// A pixel that differs must lie within one pixel of cairo's outline: its 3 x 3 neighbourhood in cairo's
// picture holds both a painted and an unpainted pixel.
bool NearOutline(const std::vector<double>& want, int32_t w, int32_t h, int32_t x, int32_t y) {
    bool in = false, out = false;
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t u = x + dx, v = y + dy;
            if (u < 0 || v < 0 || u >= w || v >= h) {
                out = true;
                continue;
            }
            (want[static_cast<size_t>(v) * w + u] > 0 ? in : out) = true;
        }
    }
    return in && out;
}

TEST(Stroke, PolylinesAndCurvesAgainstCairo) {
    std::mt19937 rng(2384);
    constexpr int32_t W = 160, H = 120;
    std::uniform_real_distribution<double> xs(25, W - 25), ys(25, H - 25);
    int n = 0;
    double worstAa = 99;
    for (const double pen : {1.0, 3.0, 8.0, 20.0}) {
        for (const bool closed : {false, true}) {
            for (const bool round : {false, true}) {
                for (const bool curves : {false, true}) {
                    // Miters at right angles only: cairo limits a miter by its length over the pen width,
                    // this stroker by the extension along the tangents, and the two agree at right angles.
                    if (!round && curves) continue;
                    ++n;
                    // Miters only at right angles (the limit decides elsewhere): an axis-aligned zigzag.
                    std::vector<Pt> c;
                    if (!round && !curves) {
                        c = {{30.3, 30.2}, {90.3, 30.2}, {90.3, 80.2}, {130.3, 80.2}, {130.3, 100.2}};
                    } else {
                        for (int i = 0; i < 5; ++i)
                            c.push_back({xs(rng), ys(rng)});
                    }
                    if (curves) {
                        std::vector<Pt> q = {c[0]};
                        for (size_t i = 1; i < c.size(); ++i) {
                            q.push_back(
                                {(c[i - 1].x + c[i].x) / 2 + 15, (c[i - 1].y + c[i].y) / 2 - 10, true});
                            q.push_back(c[i]);
                        }
                        c = q;
                    }
                    for (const bool aa : {false, true}) {
                        Dest d(W, H);
                        d.rec.fillType = closed ? 2 : 0;
                        d.rec.penWidth = F(pen);
                        d.rec.miterLimit = F(round ? 1.0 : 4.0);
                        d.rec.joinKind = round ? 1 : 0;
                        d.rec.antiAlias = aa;
                        d.path = MakePath({c});
                        d.rec.path = d.path.data();
                        d.rec.pathBytes = d.path.size();
                        DrawPath(&d.rec);
                        EXPECT_TRUE(d.GuardsIntact());
                        const auto want = CairoStroke(W, H, c, closed, pen,
                                                      round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER,
                                                      round ? 1.0 : 4.0, aa);
                        std::vector<double> ours(want.size());
                        for (int32_t y = 0; y < H; ++y) {
                            for (int32_t x = 0; x < W; ++x)
                                ours[static_cast<size_t>(y) * W + x] = d.At(x, y);
                        }
                        const std::string what = "pen " + std::to_string(pen) +
                                                 (closed ? " closed" : " open") +
                                                 (round ? " round" : " miter") + (curves ? " curves" : "");
                        if (aa) {
                            const double p = Psnr(ours, want);
                            worstAa = std::min(worstAa, p);
                            // Only the span ends are smoothed: 23.5 to 28.4 dB on these strokes.
                            EXPECT_GE(p, 22.0) << what;
                            continue;
                        }
                        int far = 0;
                        for (int32_t y = 0; y < H; ++y) {
                            for (int32_t x = 0; x < W; ++x) {
                                const bool a = ours[static_cast<size_t>(y) * W + x] > 0;
                                const bool b = want[static_cast<size_t>(y) * W + x] > 0;
                                if (a != b && !NearOutline(want, W, H, x, y)) ++far;
                            }
                        }
                        // Curves are offset as quadratics through their miter points, so their outlines may
                        // stand further off where they bend hardest.
                        EXPECT_LE(far, curves ? 40 : round ? 4 : 0) << what;
                    }
                }
            }
        }
    }
    RecordProperty("worst_antialiased_psnr", std::to_string(worstAa));
}

}  // namespace
