// The wipe generator against an independent model of each wipe's region (the wipe tables evaluated in
// double precision here) filled and stroked by cairo without anti-aliasing, and the generator's own cases.
#include "effects/components/smpte/wipes/wipe_generator.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/path/codec/path_codec.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/interfaces/pathcodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

// A point with off set is the control point of a quadratic curve rather than a corner. Where two
// such points follow each other, Cairo and Flatten put an on-curve point halfway between them.
// Leaving the flag out in braces, as the straight models do, gives a plain corner.
struct DPt {
    double x, y;
    bool off = false;
};
using DContour = std::vector<DPt>;

Fixed F(double v) {
    return static_cast<Fixed>(std::lround(v * 65536.0));
}

// The path block's contours, read back.
std::vector<DContour> ReadPath(const uint8_t* path, size_t bytes) {
    // The block is big-endian: a 32-bit contour count, then for each contour its point count, one
    // flag bit a point padded to whole 32-bit words, and the points as pairs of 16.16 numbers. One
    // contour of four corners takes 4 + 4 + 4 + 32 = 44 bytes, and one of no points 8.
    std::vector<DContour> out;
    // A wipe that wrote nothing has a length of 0, and there is no count to read then. The empty
    // list that comes back differs from the path at progress 0, which is one contour without
    // points.
    if (bytes < 4) return out;
    const uint32_t count = LoadBE32(path);
    size_t at = 4;
    for (uint32_t c = 0; c < count; ++c) {
        const uint32_t n = LoadBE32(path + at);
        // Rounds up to whole words: 1 to 32 points need one flag word, 33 need two, and a contour
        // of no points has none.
        const size_t words = (n + 31) / 32;
        const uint8_t* bits = path + at + 4;
        const uint8_t* pts = bits + 4 * words;
        DContour k;
        for (uint32_t i = 0; i < n; ++i) {
            // Flags run from the top bit of each word down, so point 0 is bit 31 of the first word
            // and point 33 is bit 30 of the second.
            const bool off = (LoadBE32(bits + 4 * (i / 32)) >> (31 - i % 32)) & 1;
            // The cast to a signed type comes before the division, or a point left of or above the
            // origin, such as the clock hands and widened bands produce, would read back as a huge
            // positive number.
            k.push_back({static_cast<int32_t>(LoadBE32(pts + 8 * i)) / 65536.0,
                         static_cast<int32_t>(LoadBE32(pts + 8 * i + 4)) / 65536.0, off});
        }
        out.push_back(k);
        at += 4 + 4 * words + 8 * n;
    }
    // The contours must use up the reported length exactly. This catches a generator that reports
    // more or fewer bytes than its contours describe.
    EXPECT_EQ(at, bytes);
    return out;
}

// The edge wipes' regions and edge polylines in double precision, from the wipe tables.
struct Model {
    // What the two renderers are compared on: polygons or curves in cell coordinates, with y
    // running down. An empty list stands for a wipe that paints nothing.
    std::vector<DContour> contours;
    // Chooses the fill rule given to cairo. It matters where contours nest or overlap: two nested
    // contours running the same way fill solid under the winding rule and leave a hole under
    // even-odd.
    bool evenOdd = false;
    // Says whether a border is stroked as closed loops. When false the contours are open
    // polylines, and their two ends get butt caps instead of a joint.
    bool closedEdges = false;
};

// With edges false the contours bound the painted region, and with edges true they hold just the
// sides that move through the cell, since the sides lying on the cell's border are not stroked. p
// is the progress from 0 to 1, and l, t, r and b are the cell's sides. A code without a case gives
// no contours.
Model EdgeModel(int code, double p, double l, double t, double r, double b, bool edges) {
    const double W = r - l, H = b - t, cx = l + W / 2, cy = t + H / 2, pW = p * W, pH = p * H;
    Model m;
    auto add = [&](DContour c) { m.contours.push_back(std::move(c)); };
    // A rectangle growing from the corner (x, y) in the directions sx and sy. The fixed corner is
    // listed first so that dropping it leaves the two moving sides as one polyline: code 3 at 0.5
    // in 320 x 240 keeps (160, 0), (160, 120), (0, 120).
    auto box = [&](double x, double y, double sx, double sy, double w, double h) {
        DContour c = {{x, y}, {x + sx * w, y}, {x + sx * w, y + sy * h}, {x, y + sy * h}};
        if (edges) c.erase(c.begin());
        add(c);
    };
    // Each part is an index into the region's points and a number of points, not a first and last
    // index. For code 1, {2, 2} picks points 2 and 3, the moving vertical side from (l + pW, b) to
    // (l + pW, t).
    auto twoOrAll = [&](DContour c, std::vector<std::pair<int, int>> parts) {
        if (!edges) return add(c);
        for (auto [first, n] : parts)
            add(DContour(c.begin() + first, c.begin() + first + n));
    };
    switch (code) {
        case 1:
            twoOrAll({{l, t}, {l, b}, {l + pW, b}, {l + pW, t}}, {{2, 2}});
            break;
        case 2:
            twoOrAll({{l, t}, {r, t}, {r, t + pH}, {l, t + pH}}, {{2, 2}});
            break;
        case 3:
            box(l, t, 1, 1, pW, pH);
            break;
        case 4:
            box(r, t, -1, 1, pW, pH);
            break;
        case 5:
            box(r, b, -1, -1, pW, pH);
            break;
        case 6:
            box(l, b, 1, -1, pW, pH);
            break;
        case 7:
            box(l, t, 1, 1, pW / 2, pH / 2);
            box(r, t, -1, 1, pW / 2, pH / 2);
            box(r, b, -1, -1, pW / 2, pH / 2);
            box(l, b, 1, -1, pW / 2, pH / 2);
            break;
        case 8: {
            // Half the size of each box, centred in its quarter of the cell. At 0.5 in 320 x 240
            // the first box is centred on (80, 60) with half sides 40 and 30, so it spans x 40 to
            // 120. All four sides move, hence the closed edges.
            const double w = pW / 4, h = pH / 4;
            for (auto [x, y] : {std::pair{l + W / 4, t + H / 4},
                                {l + 3 * W / 4, t + H / 4},
                                {l + 3 * W / 4, t + 3 * H / 4},
                                {l + W / 4, t + 3 * H / 4}})
                add({{x - w, y - h}, {x + w, y - h}, {x + w, y + h}, {x - w, y + h}});
            m.closedEdges = true;
            break;
        }
        case 21:
            twoOrAll({{cx - pW / 2, b}, {cx - pW / 2, t}, {cx + pW / 2, t}, {cx + pW / 2, b}},
                     {{0, 2}, {2, 2}});
            break;
        case 22:
            twoOrAll({{l, cy - pH / 2}, {r, cy - pH / 2}, {r, cy + pH / 2}, {l, cy + pH / 2}},
                     {{0, 2}, {2, 2}});
            break;
        case 23:
            // Codes 23 to 26 use one list for both purposes. The points begin and end on the
            // cell's side, so filling closes the shape along that side, while the open polyline
            // leaves it unstroked. Starting the list at another corner would put a stroke on the
            // cell's border.
            add({{cx + pW / 2, t}, {cx + pW / 2, t + pH}, {cx - pW / 2, t + pH}, {cx - pW / 2, t}});
            break;
        case 24:
            add({{r, cy + pH / 2}, {r - pW, cy + pH / 2}, {r - pW, cy - pH / 2}, {r, cy - pH / 2}});
            break;
        case 25:
            add({{cx - pW / 2, b}, {cx - pW / 2, b - pH}, {cx + pW / 2, b - pH}, {cx + pW / 2, b}});
            break;
        case 26:
            add({{l, cy - pH / 2}, {l + pW, cy - pH / 2}, {l + pW, cy + pH / 2}, {l, cy + pH / 2}});
            break;
        case 41:
            // The legs grow at twice the progress. At 0.5 the slanted side joins the corners (r,
            // t) and (l, b), and at 1.0 it passes through (r, b), so the triangle then covers the
            // cell.
            twoOrAll({{l, t}, {l + 2 * pW, t}, {l, t + 2 * pH}}, {{1, 2}});
            break;
        case 42:
            twoOrAll({{r, t}, {r - 2 * pW, t}, {r, t + 2 * pH}}, {{1, 2}});
            break;
        case 43: {
            // The heights at which the arms of the upper and the lower V meet the cell's sides.
            // The arms are H / 2 behind the tips: at 0.25 with H 240, the upper tip is at 60 and
            // its arms start at -60, still above the cell.
            const double up = t - H / 2 + pH, down = t + 3 * H / 2 - pH;
            if (!edges) {
                add({{r, up}, {cx, t + pH}, {l, up}, {l, t}, {r, t}});
                add({{l, down}, {cx, b - pH}, {r, down}, {r, b}, {l, b}});
            } else if (t + pH <= cy) {
                // Up to the middle the two tips have not met, so the edges are the two Vs as the
                // regions have them.
                add({{r, up}, {cx, t + pH}, {l, up}});
                add({{l, down}, {cx, b - pH}, {r, down}});
            } else {
                // Past the middle the regions overlap, and what is left unpainted is a wedge at
                // either side, so the edges regroup sideways. At 0.6 in 320 x 240 the arm from
                // (320, 24) towards (160, 144) crosses the centre line y 120 at x 192, which is l
                // + pW.
                add({{r, up}, {l + pW, cy}, {r, down}});
                add({{l, down}, {r - pW, cy}, {l, up}});
            }
            break;
        }
        case 44: {
            // Code 43 turned on its side: the Vs come from the left and right, and once they pass
            // cx the edges regroup into an upper and a lower wedge with tips at t + pH and b - pH.
            const double in = l - W / 2 + pW, out = l + 3 * W / 2 - pW;
            if (!edges) {
                add({{in, b}, {l + pW, cy}, {in, t}, {l, t}, {l, b}});
                add({{out, t}, {r - pW, cy}, {out, b}, {r, b}, {r, t}});
            } else if (l + pW <= cx) {
                add({{in, b}, {l + pW, cy}, {in, t}});
                add({{out, t}, {r - pW, cy}, {out, b}});
            } else {
                add({{in, b}, {cx, t + pH}, {out, b}});
                add({{out, t}, {cx, b - pH}, {in, t}});
            }
            break;
        }
        case 45:
            // A band along the diagonal from (l, b) to (r, t), widening to both sides. The two
            // parts are its long parallel sides. The remaining sides lie on the cell's border and
            // are not stroked.
            twoOrAll({{l, b}, {l, b - pH}, {r - pW, t}, {r, t}, {r, t + pH}, {l + pW, b}}, {{1, 2}, {4, 2}});
            break;
        case 46:
            twoOrAll({{l, t}, {l + pW, t}, {r, b - pH}, {r, b}, {r - pW, b}, {l, t + pH}}, {{1, 2}, {4, 2}});
            break;
        case 47:
            if (!edges) {
                // Two crossing diagonal bands, each half as wide as in codes 45 and 46 at the same
                // progress. The winding rule joins them, so their overlap in the middle stays
                // painted.
                add({{l, b}, {l, b - pH / 2}, {r - pW / 2, t}, {r, t}, {r, t + pH / 2}, {l + pW / 2, b}});
                add({{l, t}, {l + pW / 2, t}, {r, b - pH / 2}, {r, b}, {r - pW / 2, b}, {l, t + pH / 2}});
            } else {
                // The outline of the joined bands inside the cell is four notches, one for each
                // triangle left unpainted. At 0.5 in 320 x 240 the left notch has its tip at x 160
                // - 80 = 80.
                add({{l, t + pH / 2}, {cx - pW / 2, cy}, {l, b - pH / 2}});
                add({{r, t + pH / 2}, {cx + pW / 2, cy}, {r, b - pH / 2}});
                add({{r - pW / 2, t}, {cx, cy - pH / 2}, {l + pW / 2, t}});
                add({{r - pW / 2, b}, {cx, cy + pH / 2}, {l + pW / 2, b}});
            }
            break;
        case 48:
            // The region is the ring between two diamonds that coincide at progress 0. The outer
            // one grows until at 0.5 its sides touch the cell's corners, and the inner one shrinks
            // to the centre at 1.0. Both are listed in the same direction, so the winding rule
            // would fill the inner one too, which is why evenOdd is set.
            add({{cx, t - pH}, {r + pW, cy}, {cx, b + pH}, {l - pW, cy}});
            add({{cx, t + pH / 2}, {r - pW / 2, cy}, {cx, b - pH / 2}, {l + pW / 2, cy}});
            m.evenOdd = true;
            m.closedEdges = true;
            break;
        case 61:
            // The first three points are the V front, whose tip moves at twice the progress, and
            // the last two close the shape above the cell. Below 0.25 the arms start higher than
            // that closing side and the contour crosses itself, but the crossings are above the
            // cell and no point is enclosed twice, so winding and even-odd agree here.
            twoOrAll({{r, t - H + 2 * pH},
                      {cx, t + 2 * pH},
                      {l, t - H + 2 * pH},
                      {l, t - 2 * pH},
                      {r, t - 2 * pH}},
                     {{0, 3}});
            break;
        case 62:
            twoOrAll({{l + 2 * W - 2 * pW, b},
                      {r - 2 * pW, cy},
                      {l + 2 * W - 2 * pW, t},
                      {r + 2 * pW, t},
                      {r + 2 * pW, b}},
                     {{0, 3}});
            break;
        case 63:
            twoOrAll({{r, t + 2 * H - 2 * pH},
                      {cx, b - 2 * pH},
                      {l, t + 2 * H - 2 * pH},
                      {l, b + 2 * pH},
                      {r, b + 2 * pH}},
                     {{0, 3}});
            break;
        case 64:
            twoOrAll({{l - W + 2 * pW, b},
                      {l + 2 * pW, cy},
                      {l - W + 2 * pW, t},
                      {l - 2 * pW, t},
                      {l - 2 * pW, b}},
                     {{0, 3}});
            break;
        case 65:
            // A V-shaped band whose two fronts leave a middle V in opposite directions. (l, t) and
            // (r, t) are points on its straight ends, and the parts skip them: points 1 to 3 are
            // the lower front and 5 to 7 the upper. At 1.0 the upper front has its tip at (cx, t),
            // so the band covers the cell.
            twoOrAll({{l, t},
                      {l, t + pH},
                      {cx, b + pH},
                      {r, t + pH},
                      {r, t},
                      {r, t - pH},
                      {cx, b - pH},
                      {l, t - pH}},
                     {{1, 3}, {5, 3}});
            break;
        case 66:
            twoOrAll({{r, t},
                      {r - pW, t},
                      {l - pW, cy},
                      {r - pW, b},
                      {r, b},
                      {r + pW, b},
                      {l + pW, cy},
                      {r + pW, t}},
                     {{1, 3}, {5, 3}});
            break;
        case 67:
            twoOrAll({{l, b},
                      {l, b - pH},
                      {cx, t - pH},
                      {r, b - pH},
                      {r, b},
                      {r, b + pH},
                      {cx, t + pH},
                      {l, b + pH}},
                     {{1, 3}, {5, 3}});
            break;
        case 68:
            twoOrAll({{l, t},
                      {l + pW, t},
                      {r + pW, cy},
                      {l + pW, b},
                      {l, b},
                      {l - pW, b},
                      {r - pW, cy},
                      {l - pW, t}},
                     {{1, 3}, {5, 3}});
            break;
        case 71: {
            // The saw-toothed front starts with its teeth outside the cell and travels 1.1 times
            // the width, so the rear points reach r exactly at 1.0. At 0.5 in a 320-wide cell the
            // points alternate between x 144 and 176. The part {1, 11} leaves out the two corners
            // that close the region behind the front.
            DContour c = {{l - W / 10, t}};
            for (int k = 0; k <= 10; ++k)
                c.push_back({(k % 2 == 0 ? l - W / 10 : l) + 11 * pW / 10, t + k * H / 10});
            c.push_back({l - W / 10, b});
            twoOrAll(c, {{1, 11}});
            break;
        }
        case 72: {
            // Code 71 turned to move downwards, with ten steps across the width and teeth H / 10
            // deep.
            DContour c = {{l, t - H / 10}};
            for (int k = 0; k <= 10; ++k)
                c.push_back({l + k * W / 10, (k % 2 == 0 ? t - H / 10 : t) + 11 * pH / 10});
            c.push_back({r, t - H / 10});
            twoOrAll(c, {{1, 11}});
            break;
        }
        case 73:
        case 74: {
            // The first eleven points run along one saw-toothed front and the last eleven come
            // back along the other, so index 21 - k pairs the two points of step k and the contour
            // does not twist. Each front travels 0.6 of the size, enough to pass the cell's side
            // from the 9/20 and 11/20 lines: 9/20 + 12/20 = 21/20.
            DContour c(22);
            for (int k = 0; k <= 10; ++k) {
                if (code == 73) {
                    const double x = l + (k % 2 == 0 ? 9 * W / 20 : 11 * W / 20), y = t + k * H / 10;
                    c[k] = {x + 3 * pW / 5, y};
                    c[21 - k] = {x - 3 * pW / 5, y};
                } else {
                    const double y = t + (k % 2 == 0 ? 9 * H / 20 : 11 * H / 20), x = l + k * W / 10;
                    c[k] = {x, y + 3 * pH / 5};
                    c[21 - k] = {x, y - 3 * pH / 5};
                }
            }
            twoOrAll(c, {{0, 11}, {11, 11}});
            break;
        }
        default:
            break;
    }
    return m;
}

// The 34 codes EdgeModel has cases for. A code added here without a case there gets an empty
// model, and the region test would then demand a blank mask.
constexpr int kEdgeCodes[] = {1,  2,  3,  4,  5,  6,  7,  8,  21, 22, 23, 24, 25, 26, 41, 42, 43,
                              44, 45, 46, 47, 48, 61, 62, 63, 64, 65, 66, 67, 68, 71, 72, 73, 74};

// A 1-bit mask whose buffer ends exactly at its last row, with one pixel a byte read back.
struct Mask {
    // Rows are padded to whole 32-bit words, as the drawing call is given rowBytes: 161 pixels
    // take 6 words or 24 bytes. The trailing parentheses zero the buffer, so a pixel that is set
    // was painted by the wipe.
    Mask(int32_t w, int32_t h)
        : w(w), h(h), rowBytes(((w + 31) / 32) * 4), bits(new uint8_t[rowBytes * h]()) {}
    // The leftmost pixel is the top bit of its byte: x 10 is read from byte 1 after a shift of 5.
    // The coordinates are not checked, so callers stay within w and h.
    bool At(int32_t x, int32_t y) const { return (bits[y * rowBytes + x / 8] >> (7 - x % 8)) & 1; }
    // rowBytes has to stay declared before bits, because members are initialised in the order of
    // declaration and the size of the buffer is computed from it.
    int32_t w, h, rowBytes;
    std::unique_ptr<uint8_t[]> bits;
};

// cairo's rendering of contours (curves as their equal cubics), without anti-aliasing, cut to the clip:
// filled, or stroked with butt caps and miter joins (closed or open contours).
std::vector<uint8_t> Cairo(int32_t w, int32_t h, const std::vector<DContour>& contours, bool evenOdd,
                           const FixedRect& clip, double strokeWidth = 0, bool closed = true) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A1, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, clip.left / 65536.0, clip.top / 65536.0, (clip.right - clip.left) / 65536.0,
                    (clip.bottom - clip.top) / 65536.0);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    for (const DContour& c : contours) {
        // A wipe at progress 0 can leave a contour without points, and the start below reads c[0]
        // and c.back().
        if (c.empty()) continue;
        // Start at an on-curve point (or the midpoint of the last and first).
        size_t first = 0;
        while (first < c.size() && c[first].off)
            ++first;
        DPt start = first < c.size() ? c[first] : DPt{(c.back().x + c[0].x) / 2, (c.back().y + c[0].y) / 2};
        // All off-curve: start at the midpoint of the last and first, the first the next control point.
        if (first == c.size()) first = c.size() - 1;
        // The loop goes once round the contour from here and comes back to the start at k equal to
        // n. When every point is a control point, first is the last index, so the first curve
        // bends towards c[0] and the last one ends at this same midpoint.
        cairo_move_to(cr, start.x, start.y);
        DPt at = start;
        const size_t n = c.size();
        for (size_t k = 1; k <= n; ++k) {
            const DPt& q = c[(first + k) % n];
            if (!q.off) {
                // The step at k equal to n leads back to the start. An open polyline must not draw
                // it, or its border would gain a side along the cell's edge.
                if (k < n || closed) cairo_line_to(cr, q.x, q.y);
                at = q;
                continue;
            }
            const DPt& nx = c[(first + k + 1) % n];
            const DPt end = nx.off ? DPt{(q.x + nx.x) / 2, (q.y + nx.y) / 2} : nx;
            // The cubic equal to a quadratic has its control points two thirds of the way from
            // each end to the quadratic's one. In x, from 0 to 6 with control 6 they are 4 and 6.
            cairo_curve_to(cr, at.x + 2.0 / 3 * (q.x - at.x), at.y + 2.0 / 3 * (q.y - at.y),
                           end.x + 2.0 / 3 * (q.x - end.x), end.y + 2.0 / 3 * (q.y - end.y), end.x, end.y);
            at = end;
            // An on-curve point that ended this curve has been used up, so it is skipped. If the
            // next point is another control point it is kept, and the curve towards it starts from
            // the midpoint just reached.
            if (!nx.off) ++k;
        }
        if (closed) cairo_close_path(cr);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    // A width of 0, the default, asks for the filled region, so one function serves both the
    // region tests and the border tests.
    if (strokeWidth > 0) {
        cairo_set_line_width(cr, strokeWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        // The wipes' miter limit of one pen width from the joint, a miter of twice the width in cairo's
        // terms.
        cairo_set_miter_limit(cr, 2.0);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
    // Cairo asks for a flush before the pixels are read directly, since drawing may still be
    // pending.
    cairo_surface_flush(s);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    const uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t word;
            std::memcpy(&word, data + y * stride + 4 * (x / 32), 4);
            // A cairo A1 surface packs pixels into 32-bit words in the machine's byte order, with
            // the leftmost pixel in the lowest bit on little-endian machines and the highest on
            // big-endian ones. This differs from Mask, whose leftmost pixel is the top bit of the
            // first byte.
            const int bit = (std::endian::native == std::endian::little) ? x % 32 : 31 - x % 32;
            out[static_cast<size_t>(y) * w + x] = (word >> bit) & 1;
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

// The distance from a point to the nearest edge of closed polygon contours (off-curve points taken as
// corners: callers with curves flatten them first).
double NearestEdge(const std::vector<DContour>& cs, double px, double py, bool closed = true) {
    // Without contours this large value is returned, so no pixel counts as near an edge and a
    // stray pixel painted at progress 0 is reported.
    double best = 1e30;
    for (const DContour& c : cs) {
        const size_t n = c.size();
        // Adding 1 on the left rather than subtracting it from n keeps the unsigned comparison
        // right for a contour of no points. Open polylines skip the side from the last point back
        // to the first.
        for (size_t i = 0; i + (closed ? 0 : 1) < n; ++i) {
            const DPt a = c[i], b = c[(i + 1) % n];
            const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            // The nearest point of the side is the projection clamped to its two ends. Sides of no
            // length occur where table points fall together, and they are treated as a single
            // point to avoid dividing by zero.
            const double u = len2 == 0 ? 0 : std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0);
            best = std::min(best, std::hypot(a.x + u * dx - px, a.y + u * dy - py));
        }
    }
    return best;
}

// Holds what the drawing calls need: an opened path codec component and the work storage set up
// from it. Both are made anew for each test, and a draw uses them as they stand, so a test that
// calls only MakeWipePath pays for them as well.
class WipeGenerator : public ::testing::Test {
  protected:
    void SetUp() override {
        // The steps depend on each other: the library is initialised before a component is opened,
        // and the component must be open before the drawing setup can use it. A fatal failure here
        // keeps the test body from running.
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone,
                  OpenADefaultComponent(kImageDecompressorComponentType, kVYPathCodecSubType, &codec));
        ASSERT_EQ(kErrNone, CurveDrawPathSetup(codec, &work, nullptr, 0));
    }
    void TearDown() override {
        // The work storage goes first because the teardown still takes the codec, which is closed
        // after it.
        CurveDrawPathTeardown(codec, work);
        CloseComponent(codec);
    }

    // The wipe drawn into a 1-bit mask of the cell's size (the cell at the origin unless given).
    Mask Draw(int32_t code, int32_t fillType, double p, int32_t w, int32_t h, Fixed pen = 0,
              const MatrixRecord* matrix = nullptr, uint8_t odd = 0, uint8_t even = 0,
              size_t pathBytes = 4096) {
        // The cell serves both as the wipe's rectangle and as the bounds of the mask, so nothing
        // outside the cell is tested through this helper. pathBytes is the size offered for the
        // path, which the tiny buffer test lowers to 0 to see a wipe refused.
        Mask m(w, h);
        // A Rect lists top, left, bottom, right, so the height comes before the width here. The
        // FixedRect values in these tests are listed left, top, right, bottom.
        const Rect cell{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        std::vector<uint8_t> path(pathBytes);
        uint32_t seed = 1;
        DrawAWipe(&seed, codec, work, code, fillType, pen, 0xFFFFFFFF, 0, F(p), &cell, odd, even,
                  m.bits.get(), &cell, matrix, m.rowBytes, 1, 32, nullptr, nullptr, path.data(), path.size());
        return m;
    }

    ComponentInstance codec = nullptr;
    Ptr work = nullptr;
};

// Pixels whose centre lies this close to the region's edge may go either way: the renderer steps its edges
// in fixed point, a few thousandths of a pixel from the exact line.
constexpr double kEdgeMargin = 1.0 / 64;

// Both ends are included because they have paths of their own, 0.5 is where several wipes change
// the shape of their contour, and 0.99 shows whether a wipe is nearly complete just before the
// end.
constexpr double kProgresses[] = {0, 0.1, 0.25, 0.5, 0.6, 0.75, 0.99, 1.0};
// The cells are a wide one, one with odd sizes and one taller than wide. In the 161 x 121 cell the
// centre is (80.5, 60.5), so lines through the middle run over pixel centres, and the rows do not
// fill a whole number of words. The tall cell exposes a width used in place of a height.
constexpr std::pair<int32_t, int32_t> kCells[] = {{320, 240}, {161, 121}, {40, 90}};

// The contours' corners and the points where two of their edges cross: beside them cairo's scan converter
// may misplace a pixel (a crossing or a sharp corner between two row centres).
std::vector<DPt> Crossings(const std::vector<DContour>& cs) {
    // Each pair of sides is solved for the two parameters where their lines meet. The result holds
    // the corners first and then the crossings strictly inside both sides, so neighbours that
    // share a corner do not add it a second time.
    std::vector<std::pair<DPt, DPt>> edges;
    for (const DContour& c : cs)
        for (size_t i = 0; i < c.size(); ++i)
            edges.push_back({c[i], c[(i + 1) % c.size()]});
    std::vector<DPt> out;
    for (const auto& e : edges)
        out.push_back(e.first);
    for (size_t i = 0; i < edges.size(); ++i) {
        for (size_t j = i + 1; j < edges.size(); ++j) {
            const auto [a, b] = edges[i];
            const auto [c, d] = edges[j];
            const double den = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
            // Parallel sides, and sides of no length, have no single crossing and would divide by
            // zero.
            if (std::abs(den) < 1e-12) continue;
            const double u = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / den;
            const double v = ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x)) / den;
            if (u > 1e-9 && u < 1 - 1e-9 && v > 1e-9 && v < 1 - 1e-9)
                out.push_back({a.x + u * (b.x - a.x), a.y + u * (b.y - a.y)});
        }
    }
    return out;
}

// Every pixel of the mask equals cairo's fill of the model away from the model's edges (and a pixel from
// where two of them cross).
void ExpectRegion(const Mask& m, const Model& model, double margin, const std::string& what) {
    // A pixel is judged by its centre, x + 0.5 and y + 0.5. Pixels that agree are skipped first,
    // so the slower distances to edges and crossings are worked out just for the few that differ.
    const FixedRect clip{0, 0, m.w * 65536, m.h * 65536};
    const auto want = Cairo(m.w, m.h, model.contours, model.evenOdd, clip);
    const auto crossings = Crossings(model.contours);
    int wrong = 0;
    for (int32_t y = 0; y < m.h; ++y) {
        for (int32_t x = 0; x < m.w; ++x) {
            if (m.At(x, y) == (want[static_cast<size_t>(y) * m.w + x] != 0)) continue;
            if (NearestEdge(model.contours, x + 0.5, y + 0.5) <= margin) continue;
            if (std::any_of(crossings.begin(), crossings.end(),
                            [&](const DPt& c) { return std::hypot(c.x - x - 0.5, c.y - y - 0.5) <= 1.5; }))
                continue;
            // The first three wrong pixels are reported with their place, and the rest are only
            // counted, so a wholly wrong region does not flood the output. The check after the
            // loops gives the total.
            if (++wrong <= 3) ADD_FAILURE() << what << " pixel " << x << "," << y << " ours " << m.At(x, y);
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

TEST_F(WipeGenerator, EdgeWipeRegionsMatchCairoFillingTheTables) {
    for (const auto& [w, h] : kCells) {
        for (const int code : kEdgeCodes) {
            for (const double p : kProgresses) {
                const Mask m = Draw(code, 4, p, w, h);
                Model model;
                // At 1.0 the generator replaces each table by the whole cell, so the model does
                // the same. At 0 the model stays empty, which requires a mask without a single
                // painted pixel.
                if (p == 1.0) {
                    model.contours = {{{0, 0}, {double(w), 0}, {double(w), double(h)}, {0, double(h)}}};
                } else if (p > 0) {
                    model = EdgeModel(code, p, 0, 0, w, h, false);
                }
                ExpectRegion(m, model, kEdgeMargin,
                             "code " + std::to_string(code) + " p " + std::to_string(p) + " " +
                                 std::to_string(w) + "x" + std::to_string(h));
            }
        }
    }
}

// Edges stroked at widths 1, 2 and 5 differ from cairo's stroke of the edge polylines (butt caps) only
// within a pixel of cairo's outline; progress 1.0 draws no edge. The joints themselves are left out (within
// the pen width and a pixel of a polyline's inner corner): how far a sharp joint reaches is the renderer's
// own rule, which its stroking tests hold.
TEST_F(WipeGenerator, EdgeWipeBordersMatchCairoStrokingThePolylines) {
    // The two progresses lie on either side of 0.5, so codes 43 and 44 are stroked both as two Vs
    // and as the wedges they regroup into.
    constexpr int32_t w = 161, h = 121;
    for (const int code : kEdgeCodes) {
        for (const double width : {1.0, 2.0, 5.0}) {
            for (const double p : {0.25, 0.6}) {
                const Mask m = Draw(code, 1, p, w, h, F(width));
                const Model model = EdgeModel(code, p, 0, 0, w, h, true);
                const auto want = Cairo(w, h, model.contours, false, {0, 0, w * 65536, h * 65536}, width,
                                        model.closedEdges);
                // Coordinates outside the mask are moved to its nearest pixel, so the neighbour
                // search below can run along the border of the cell without a case of its own.
                auto cairoAt = [&](int32_t x, int32_t y) {
                    return want[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)] !=
                           0;
                };
                // In closed contours every point is a joint. In open ones the first and last are
                // left out, so the butt-capped ends are still compared.
                std::vector<DPt> joints;
                for (const DContour& c : model.contours)
                    for (size_t i = model.closedEdges ? 0 : 1; i + (model.closedEdges ? 0 : 1) < c.size();
                         ++i)
                        joints.push_back(c[i]);
                int wrong = 0;
                for (int32_t y = 0; y < h; ++y) {
                    for (int32_t x = 0; x < w; ++x) {
                        if (m.At(x, y) == cairoAt(x, y)) continue;
                        if (std::any_of(joints.begin(), joints.end(), [&](const DPt& j) {
                                return std::hypot(j.x - x - 0.5, j.y - y - 0.5) <= width + 1.5;
                            }))
                            continue;
                        // Within a pixel of cairo's outline: a neighbour on the other side of it.
                        bool near = false;
                        // A mismatch is accepted if cairo has our value somewhere in the
                        // surrounding 3 x 3 pixels, which means its outline passes within a pixel.
                        // A stroke that is missing or displaced by more leaves pixels without such
                        // a neighbour.
                        for (int dy = -1; dy <= 1 && !near; ++dy)
                            for (int dx = -1; dx <= 1 && !near; ++dx)
                                near = cairoAt(x + dx, y + dy) == m.At(x, y);
                        if (!near && ++wrong <= 3)
                            ADD_FAILURE() << "code " << code << " width " << width << " p " << p << " at "
                                          << x << "," << y;
                    }
                }
            }
        }
        // At 1.0 the region is the whole cell and has no moving side left, so even a pen two
        // pixels wide must leave the mask blank.
        const Mask none = Draw(code, 1, 1.0, w, h, F(2));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_FALSE(none.At(x, y)) << code;
    }
}

std::vector<DContour> PathOf(int32_t code, int32_t* fill, double p, int32_t w, int32_t h,
                             size_t* bytes = nullptr) {
    // fill is read and written: MakeWipePath may replace the type it was given, as 4 becomes 3 for
    // code 48. Callers therefore set it again before a call whose type matters. When bytes is
    // given it receives the length of the path, 0 if the wipe was refused.
    std::vector<uint8_t> path(4096);
    const Rect cell{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    const size_t n = MakeWipePath(code, fill, F(p), &cell, path.data(), path.size());
    if (bytes != nullptr) *bytes = n;
    return ReadPath(path.data(), n);
}

// The default tolerance is 256 units of the 16.16 format. That is wide enough for rounded products
// and still far below a pixel, and cases that need more or less pass their own.
void ExpectPoint(const DPt& got, double x, double y, double tol = 1.0 / 256) {
    EXPECT_NEAR(got.x, x, tol);
    EXPECT_NEAR(got.y, y, tol);
}

TEST_F(WipeGenerator, EndsCodesWithoutEntriesAndTheFillTypes) {
    // Progress 0: one contour of no points; 1.0: the whole cell, or no edge.
    struct Case {
        int32_t code, fill;
        double p;
        size_t contours, points;
    };
    for (const Case& c :
         {Case{1, 4, 0, 1, 0}, Case{1, 1, 0, 1, 0}, Case{119, 4, 1.0, 1, 4}, Case{43, 1, 1.0, 1, 0}}) {
        // A copy, because the call may change the type while the table entry is const.
        int32_t fill = c.fill;
        const auto k = PathOf(c.code, &fill, c.p, 320, 240);
        ASSERT_EQ(k.size(), c.contours) << c.code;
        EXPECT_EQ(k[0].size(), c.points) << c.code;
    }
    int32_t fill = 4;
    const auto whole = PathOf(5, &fill, 1.0, 320, 240);
    ExpectPoint(whole[0][2], 320, 240);
    // Codes without an entry write nothing, whichever generator they reach.
    for (const int32_t code :
         {0, 9, 50, 99, 115, 118, 126, 132, 199, 208, 265, 299, 307, 409, 501, 600, -1}) {
        // Set to 1 so that a 0 afterwards can only have come from the call.
        size_t bytes = 1;
        fill = 4;
        PathOf(code, &fill, 0.5, 320, 240, &bytes);
        EXPECT_EQ(bytes, 0u) << code;
    }
    uint8_t buf[256];
    fill = 4;
    // The shape generator is also called directly, so that it has to refuse the two codes itself,
    // whatever the dispatch in front of it does.
    EXPECT_EQ(FillInShapeWipe(0, 0, 320 << 16, 240 << 16, 115, &fill, F(0.5), buf, sizeof buf), 0u);
    EXPECT_EQ(FillInShapeWipe(0, 0, 320 << 16, 240 << 16, 126, &fill, F(0.5), buf, sizeof buf), 0u);
    // The accepted codes by family (133, and the five random choices).
    int counted = 0, random = 0;
    // Runs from below zero to well past the highest code used here, so a range check that lets a
    // neighbouring code through changes one of the two totals.
    for (int32_t code = -5; code < 700; ++code) {
        counted += WipeCodeFamily(code) != kVYWipeFamilyNone && WipeCodeFamily(code) != kVYWipeFamilyRandom;
        random += WipeCodeFamily(code) == kVYWipeFamilyRandom;
    }
    EXPECT_EQ(counted, 133);
    EXPECT_EQ(random, 5);
    EXPECT_EQ(WipeCodeFamily(74), kVYWipeFamilyEdge);
    EXPECT_EQ(WipeCodeFamily(126), kVYWipeFamilyNone);
    EXPECT_EQ(WipeCodeFamily(264), kVYWipeFamilyClock);
    EXPECT_EQ(WipeCodeFamily(353), kVYWipeFamilyMatrix);
    EXPECT_EQ(WipeCodeFamily(409), kVYWipeFamilyRandom);
    // Fill types: even-odd for 48 and 61-64 regions, closed frames for the edges of 8 and 48.
    struct Fill {
        int32_t code, in, out;
    };
    // Each entry gives the code, the type passed in and the type expected back. Code 8 appears
    // with both uses: its region keeps type 4, while its border turns from 1 into 2 because all
    // four sides of its boxes are stroked.
    for (const Fill& f : {Fill{48, 4, 3}, Fill{61, 4, 3}, Fill{64, 6, 3}, Fill{8, 1, 2}, Fill{48, 1, 2},
                          Fill{8, 4, 4}, Fill{61, 1, 1}, Fill{65, 4, 4}, Fill{119, 1, 2}}) {
        fill = f.in;
        PathOf(f.code, &fill, 0.5, 320, 240);
        EXPECT_EQ(fill, f.out) << f.code << " " << f.in;
    }
}

TEST_F(WipeGenerator, TheTablesCases) {
    int32_t fill = 4;
    // Code 41 at 0.75: the triangle reaching 1.5 W and 1.5 H, clipped to the cell less its far corner.
    auto k = PathOf(41, &fill, 0.75, 320, 240);
    ASSERT_EQ(k.size(), 1u);
    ASSERT_EQ(k[0].size(), 3u);
    ExpectPoint(k[0][0], 0, 0);
    ExpectPoint(k[0][1], 480, 0);
    ExpectPoint(k[0][2], 0, 360);
    const Mask m = Draw(41, 4, 0.75, 320, 240);
    EXPECT_TRUE(m.At(0, 0));
    EXPECT_TRUE(m.At(319, 0));
    EXPECT_TRUE(m.At(0, 239));
    EXPECT_FALSE(m.At(319, 239));
    // Inside means x / 480 + y / 360 below 1. The centre of pixel (250, 200) gives 0.522 + 0.557 =
    // 1.079 and stays clear, while (319, 0) gives about 0.667 and is painted.
    EXPECT_FALSE(m.At(250, 200));
    // Code 43 at 0.6: past the meeting of the Vs, the edges run through (l + 0.6W, cy) and (r − 0.6W, cy).
    fill = 1;
    k = PathOf(43, &fill, 0.6, 320, 240);
    ASSERT_EQ(k.size(), 2u);
    ExpectPoint(k[0][1], 192, 120);
    ExpectPoint(k[1][1], 128, 120);
    fill = 1;
    // Code 44 has regrouped at 0.6 as well: its edges now have their tips on the vertical centre
    // line, at t + 0.6 x 240 = 144 and b - 144 = 96.
    k = PathOf(44, &fill, 0.6, 320, 240);
    ExpectPoint(k[0][1], 160, 144);
    ExpectPoint(k[1][1], 160, 96);
    // Code 47's notch tips.
    fill = 1;
    // The tolerance is two units of the 16.16 format, much tighter than the default, so the tips
    // must be computed almost exactly and not merely land in the right pixel.
    k = PathOf(47, &fill, 0.5, 320, 240);
    ASSERT_EQ(k.size(), 4u);
    ExpectPoint(k[0][1], 80, 120, 2.0 / 65536);
    ExpectPoint(k[1][1], 240, 120, 2.0 / 65536);
    ExpectPoint(k[2][1], 160, 60, 2.0 / 65536);
    ExpectPoint(k[3][1], 160, 180, 2.0 / 65536);
}

// The lines are given as x0, y0, x1, y1. The result is 1 for a crossing, 2 when both lie on the
// same line and 0 otherwise, and a line shrunk to a point gives 0 even when the point lies on the
// other line, as (5, 5) does on the diagonal.
TEST(FixLineIntersect, CrossingParallelSameAndPointLines) {
    struct Case {
        double a[4], b[4];
        int32_t want;
        double x, y;
    };
    const Case cases[] = {
        {{0, 10, 100, 10}, {0, 20, 100, 20}, 0, 0, 0},    // parallel horizontals
        {{0, 10, 100, 10}, {30, 10, 70, 10}, 2, 0, 0},    // the same line
        {{0, 0, 10, 10}, {5, 5, 20, 20}, 2, 0, 0},        // the same diagonal
        {{0, 0, 100, 100}, {0, 100, 100, 0}, 1, 50, 50},  // crossing diagonals
        {{10, 0, 10, 100}, {0, 30, 50, 30}, 1, 10, 30},   // vertical and horizontal
        {{10, 100, 10, 0}, {0, 30, 50, 30}, 1, 10, 30},   // a vertical line running up
        {{0, 30, 50, 30}, {10, 100, 10, 0}, 1, 10, 30},   // the same, the other way round
        {{0, 0, 40, 10}, {0, 20, 40, 0}, 1, 26.666667, 6.666667},
        {{5, 5, 5, 5}, {0, 0, 10, 10}, 0, 0, 0},  // a "line" of one point
        {{0, 0, 10, 10}, {7, 3, 7, 3}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Fixed a[4] = {F(c.a[0]), F(c.a[1]), F(c.a[2]), F(c.a[3])};
        const Fixed b[4] = {F(c.b[0]), F(c.b[1]), F(c.b[2]), F(c.b[3])};
        // The crossing is compared only when the result is 1, since the other results promise no
        // point.
        FixedPoint at{-1, -1};
        EXPECT_EQ(FixLineIntersect(a, b, &at), c.want)
            << c.a[0] << "," << c.a[1] << " " << c.b[0] << "," << c.b[1];
        if (c.want == 1) {
            EXPECT_NEAR(at.x / 65536.0, c.x, 2.0 / 65536);
            EXPECT_NEAR(at.y / 65536.0, c.y, 2.0 / 65536);
        }
    }
}

TEST_F(WipeGenerator, ClipMatrixAndRowFlags) {
    // A matrix scaling x by 2 clips a cell from 10 to 20 at 20 to 40.
    MatrixRecord mx{};
    mx.matrix[0][0] = 2 * kFixed1;
    mx.matrix[1][1] = kFixed1;
    // The last column of a MatrixRecord is in 2.30 fixed point, so 1 here is 1 << 30, while the
    // scale entries above use 16.16.
    mx.matrix[2][2] = 1 << 30;
    const Rect cell{0, 10, 8, 20}, bounds{0, 0, 8, 64};
    // The cell is moved through the matrix first and then cut to the bounds: x 10 to 20 becomes 20
    // to 40, which fits within 0 to 64. The smaller bounds below leave the left side at 20 but cut
    // top and bottom to 2 and 6.
    const FixedRect clip = WipeClip(&cell, &mx, &bounds);
    EXPECT_EQ(clip.left, 20 * kFixed1);
    EXPECT_EQ(clip.right, 40 * kFixed1);
    EXPECT_EQ(clip.top, 0);
    EXPECT_EQ(clip.bottom, 8 * kFixed1);
    const Rect small{2, 3, 6, 50};
    const FixedRect cut = WipeClip(&cell, &mx, &small);
    EXPECT_EQ(cut.left, 20 * kFixed1);
    EXPECT_EQ(cut.top, 2 * kFixed1);
    EXPECT_EQ(cut.bottom, 6 * kFixed1);
    // Drawn through the matrix, the whole cell paints x 20 to 39 and nothing else.
    Mask m(64, 8);
    std::vector<uint8_t> path(256);
    // At full progress the region is the whole cell, so what is painted shows the transformed cell
    // itself. The bounds are wider than it, which lets the test see pixels that stray to either
    // side.
    DrawAWipe(nullptr, codec, work, 1, 4, 0, 0xFFFFFFFF, 0, kFixed1, &cell, 0, 0, m.bits.get(), &bounds, &mx,
              m.rowBytes, 1, 32, nullptr, nullptr, path.data(), path.size());
    for (int32_t x = 0; x < 64; ++x)
        EXPECT_EQ(m.At(x, 3), x >= 20 && x < 40) << x;
    // The row flags draw only their rows, and between them every row.
    const Mask odd = Draw(2, 4, 1.0, 40, 30, 0, nullptr, 1, 0),
               even = Draw(2, 4, 1.0, 40, 30, 0, nullptr, 0, 1);
    int oddRows = 0, evenRows = 0;
    for (int32_t y = 0; y < 30; ++y) {
        EXPECT_NE(odd.At(5, y), even.At(5, y)) << y;
        EXPECT_EQ(odd.At(5, y), y % 2 == 1) << y;
        oddRows += odd.At(5, y);
        evenRows += even.At(5, y);
    }
    EXPECT_EQ(oddRows, 15);
    EXPECT_EQ(evenRows, 15);
}

// Hostile cells and tiny buffers: nothing is written outside the mask or the path buffer (the buffers end
// exactly at their size, for the address sanitizer), and wide cells keep their points on the right side.
TEST_F(WipeGenerator, HostileCellsAndTinyPathBuffers) {
    // In the order top, left, bottom, right the first cell is one pixel high and as wide as a
    // 16-bit coordinate allows, and the second has no area. The mask is just 64 x 4, so nearly all
    // of the wide cell has to be clipped.
    const Rect wide{0, 0, 1, 32767}, empty{5, 5, 5, 5}, bounds{0, 0, 4, 64};
    for (const Rect& cell : {wide, empty}) {
        // The range takes in codes without an entry too, so the refusals go through the same
        // drawing call as the wipes do.
        for (int32_t code = 1; code <= 299; ++code) {
            for (const double p : {0.1, 0.5, 0.99}) {
                for (const int32_t fill : {1, 4}) {
                    Mask m(64, 4);
                    std::vector<uint8_t> path(512);
                    DrawAWipe(nullptr, codec, work, code, fill, F(2), 0xFFFFFFFF, 0, F(p), &cell, 0, 0,
                              m.bits.get(), &bounds, nullptr, m.rowBytes, 1, 32, nullptr, nullptr,
                              path.data(), path.size());
                    // A cell without area must leave the mask blank for every code. For the wide
                    // cell the run checks that the drawing stays within its buffers, not which
                    // pixels it paints.
                    if (cell.bottom == cell.top) {
                        for (int32_t y = 0; y < 4; ++y)
                            for (int32_t x = 0; x < 64; ++x)
                                ASSERT_FALSE(m.At(x, y)) << code;
                    }
                }
            }
        }
    }
    // 2pW of a 32,767-pixel cell passes 32 bits: the point is clamped, still right of the cell's left.
    std::vector<uint8_t> path(512);
    int32_t fill = 4;
    // 2 x 0.99 x 32767 is about 64,879 pixels, twice what a signed 16.16 number holds. Without a
    // clamp the value would wrap to a negative one and the triangle would open to the left.
    const size_t n = MakeWipePath(41, &fill, F(0.99), &wide, path.data(), path.size());
    const auto k = ReadPath(path.data(), n);
    ASSERT_EQ(k.size(), 1u);
    EXPECT_GT(k[0][1].x, 32767.0);
    // Every buffer smaller than the path writes nothing and draws nothing.
    const Rect cell{0, 0, 40, 60};
    for (const int32_t code : {1, 47, 74, 119, 131}) {
        std::vector<uint8_t> full(4096);
        fill = 4;
        // The full size is measured first with ample room, so the loop below can offer every kind
        // of shorter buffer and the last check can offer exactly enough.
        const size_t need = MakeWipePath(code, &fill, F(0.5), &cell, full.data(), full.size());
        ASSERT_GT(need, 0u) << code;
        // Every size is tried up to 16 bytes, where the counts and flag words of the first contour
        // lie, and every seventh after that, which ends the buffer at different places within a
        // point.
        for (size_t size = 0; size < need; size += (size < 16 ? 1 : 7)) {
            // The allocation is exactly as large as the size passed, so a write past the end
            // reaches memory that the address sanitizer watches. At size 0 the call gets a null
            // pointer, while one byte is still allocated to keep new simple.
            std::unique_ptr<uint8_t[]> tiny(new uint8_t[size == 0 ? 1 : size]);
            fill = 4;
            EXPECT_EQ(MakeWipePath(code, &fill, F(0.5), &cell, size == 0 ? nullptr : tiny.get(), size), 0u);
            const Mask m = Draw(code, 4, 0.5, 60, 40, 0, nullptr, 0, 0, size);
            for (int32_t y = 0; y < 40; ++y)
                for (int32_t x = 0; x < 60; ++x)
                    ASSERT_FALSE(m.At(x, y)) << code << " " << size;
        }
        fill = 4;
        std::unique_ptr<uint8_t[]> exact(new uint8_t[need]);
        // A buffer of exactly the needed size must work, so the room check may not ask for a byte
        // too many.
        EXPECT_EQ(MakeWipePath(code, &fill, F(0.5), &cell, exact.get(), need), need);
    }
}

TEST_F(WipeGenerator, ShapeCases) {
    int32_t fill = 1;
    // Code 119 at 0.5 in 320 x 240: a circle of radius 103.125 about (160, 120), its control points at
    // ±103.125 and ±42.716; its border is framed closed.
    auto k = PathOf(119, &fill, 0.5, 320, 240);
    EXPECT_EQ(fill, 2);
    ASSERT_EQ(k.size(), 1u);
    ASSERT_EQ(k[0].size(), 8u);
    const double circle[8][2] = {{-103.125, -42.716}, {-42.716, -103.125}, {42.716, -103.125},
                                 {103.125, -42.716},  {103.125, 42.716},   {42.716, 103.125},
                                 {-42.716, 103.125},  {-103.125, 42.716}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(k[0][i].off);
        ExpectPoint(k[0][i], 160 + circle[i][0], 120 + circle[i][1], 0.002);
    }
    // Code 125 grows with the square of its scale: (±52.73, ±70.31) at 0.5.
    fill = 4;
    // The scale 1.875 x 0.5 = 0.9375 enters twice: 0.9375 x 0.9375 x 240 / 4 = 52.734 across and
    // 0.9375 x 0.9375 x 320 / 4 = 70.3125 down. The height gives the x offset and the width the y
    // offset.
    k = PathOf(125, &fill, 0.5, 320, 240);
    ASSERT_EQ(k[0].size(), 4u);
    ExpectPoint(k[0][0], 160 - 52.734, 120 - 70.3125, 0.002);
    ExpectPoint(k[0][2], 160 + 52.734, 120 + 70.3125, 0.002);
    // The drawn circle: in at the centre and just inside the radius, out just beyond it.
    const Mask m = Draw(119, 4, 0.5, 320, 240);
    EXPECT_TRUE(m.At(160, 120));
    EXPECT_TRUE(m.At(160 + 100, 120));
    EXPECT_FALSE(m.At(160 + 106, 120));
    // On the diagonal the centre of pixel 75 is 75.5 x 1.4142 = 106.8 from the middle and outside,
    // and that of pixel 71 is 101.1 and inside.
    EXPECT_FALSE(m.At(160 + 75, 120 + 75));
    EXPECT_TRUE(m.At(160 + 71, 120 + 71));
}

// The straight shape wipes' regions in double precision (with the tables' own angle literals).
Model ShapeModel(int code, double p, double W, double H) {
    // A code without an entry in this map grows at 2.5 times the progress. Code 101 ignores the
    // scale and follows the progress directly.
    const std::map<int, double> scales = {{102, 1.4},   {111, 1.25}, {112, 1.25},  {113, 1.25},
                                          {114, 1.125}, {127, 2.0},  {128, 1.875}, {129, 1.25}};
    const double s = (scales.count(code) != 0 ? scales.at(code) : 2.5) * p;
    // Half the diagonal of the scaled cell, the size the shapes other than 101 are built from.
    // Code 102 at 0.5 in 320 x 240 has scale 0.7 and so R = 0.7 x 400 / 2 = 140. The offsets below
    // are from the cell's centre with y down, so (0, -R) is the top.
    const double R = std::hypot(s * W, s * H) / 2, cx = W / 2, cy = H / 2;
    // The literals are close to 72 and 54 degrees, the angles that place the corners of a regular
    // pentagon. Using the exact angles here would move the model away from the tables it stands
    // for.
    const double sa = std::sin(1.2566), ca = std::cos(1.2566), sb = std::sin(0.94245), cb = std::cos(0.94245);
    const double sg = std::sin(3.1415 / 3);
    std::vector<std::pair<double, double>> v;
    switch (code) {
        case 101:
            v = {{-p * W / 2, -p * H / 2},
                 {p * W / 2, -p * H / 2},
                 {p * W / 2, p * H / 2},
                 {-p * W / 2, p * H / 2}};
            break;
        case 102:
            v = {{0, -R}, {R, 0}, {0, R}, {-R, 0}};
            break;
        case 103:
            v = {{0, -R}, {R, R}, {-R, R}};
            break;
        case 104:
            v = {{R, 0}, {-R, R}, {-R, -R}};
            break;
        case 105:
            v = {{0, R}, {R, -R}, {-R, -R}};
            break;
        case 106:
            v = {{-R, 0}, {R, R}, {R, -R}};
            break;
        case 107:
            v = {{0, -R}, {R, R}, {0, R / 2}, {-R, R}};
            break;
        case 108:
            v = {{R, 0}, {-R, R}, {-R / 2, 0}, {-R, -R}};
            break;
        case 109:
            v = {{0, R}, {R, -R}, {0, -R / 2}, {-R, -R}};
            break;
        case 110:
            v = {{-R, 0}, {R, R}, {R / 2, 0}, {R, -R}};
            break;
        case 111:
            v = {{0, -R}, {R * sa, -R * ca}, {R * cb, R * sb}, {-R * cb, R * sb}, {-R * sa, -R * ca}};
            break;
        case 112:
            v = {{0, R}, {R * sa, R * ca}, {R * cb, -R * sb}, {-R * cb, -R * sb}, {-R * sa, R * ca}};
            break;
        case 113:
            v = {{-R / 2, R}, {-R, 0}, {-R / 2, -R}, {R / 2, -R}, {R, 0}, {R / 2, R}};
            break;
        case 114:
            v = {{R, -R / 2}, {0, -R / 2 - R * sg}, {-R, -R / 2},
                 {-R, R / 2}, {0, R / 2 + R * sg},  {R, R / 2}};
            break;
        case 127:
            v = {{0, -R}, {R / 3, -R / 3}, {R, 0},  {R / 3, R / 3},
                 {0, R},  {-R / 3, R / 3}, {-R, 0}, {-R / 3, -R / 3}};
            break;
        case 128: {
            const double h = R / 2;
            // A star of five points: outer corners at R alternate with inner ones at R / 2, each
            // turned half a step from its neighbours. Keeping this order is what makes the contour
            // a star and not two pentagons.
            v = {{0, -R}, {h * cb, -h * sb}, {R * sa, -R * ca}, {h * sa, h * ca},   {R * cb, R * sb},
                 {0, h},  {-R * cb, R * sb}, {-h * sa, h * ca}, {-R * sa, -R * ca}, {-h * cb, -h * sb}};
            break;
        }
        case 129:
            v = {{-R, -R / 2}, {-R / 3, -R / 2}, {0, -R}, {R / 3, -R / 2}, {R, -R / 2}, {2 * R / 3, 0},
                 {R, R / 2},   {R / 3, R / 2},   {0, R},  {-R / 3, R / 2}, {-R, R / 2}, {-2 * R / 3, 0}};
            break;
        default:
            break;
    }
    Model m;
    DContour c;
    for (auto [x, y] : v)
        c.push_back({cx + x, cy + y});
    m.contours.push_back(c);
    return m;
}

TEST_F(WipeGenerator, StraightShapeRegionsMatchCairoFillingTheTables) {
    for (const auto& [w, h] : kCells) {
        for (const int code :
             {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 127, 128, 129}) {
            for (const double p : kProgresses) {
                // The model has the shape's own outline for every progress, but the ends are drawn
                // differently: nothing at 0 and the whole cell at 1.0. Those two cases are checked
                // through the path of code 119.
                if (p == 0 || p == 1.0) continue;
                ExpectRegion(Draw(code, 4, p, w, h), ShapeModel(code, p, w, h), kEdgeMargin,
                             "code " + std::to_string(code) + " p " + std::to_string(p) + " " +
                                 std::to_string(w) + "x" + std::to_string(h));
            }
        }
    }
}

// A hand sweeping from a start ray about a pivot (angles on the screen, y down, increasing clockwise).
struct Sweep {
    // The hand moves from the start ray in the direction dir, and the region is what lies between
    // the two. The start is an exact angle and the hand is built from the tables' shortened values
    // of pi, so the two must not be exchanged.
    double px, py, start;  // the pivot and the start ray's angle
    int dir;               // +1 clockwise, -1 anticlockwise
    double hand;           // the hand's angle
};

// How far one has to turn from one angle to reach another in the given direction, from 0 up to a
// full turn. fmod keeps the sign of its argument, so negative results are moved up by a turn. From
// 0 to a quarter turn anticlockwise is three quarters for dir 1 and one quarter for dir -1.
double Turn(double from, double to, int dir) {
    double a = std::fmod(dir * (to - from), 2 * M_PI);
    return a < 0 ? a + 2 * M_PI : a;
}

// The hands of the centre and side pivot wipes, from their tables: each hand's region is what it has swept.
std::vector<Sweep> Sweeps(int code, double p, double W, double H) {
    // The first switch fills hands for the wipes about the centre, whose start is an index into
    // side and literal. The side pivots leave hands empty there and set out directly in the second
    // switch, as their pivots differ.
    const double cx = W / 2, cy = H / 2;
    // Clock positions 12, 3, 6, 9 as screen angles, and the approximate pi of the tables.
    const double side[4] = {-M_PI / 2, 0, M_PI / 2, M_PI};
    const double literal[4] = {0, 1.57075, 3.1415, 4.71225};
    std::vector<std::pair<int, int>> hands;  // (start, direction)
    double sweep = 6.283;
    switch (code) {
        case 201:
            hands = {{0, 1}};
            break;
        case 202:
            hands = {{1, 1}};
            break;
        case 203:
            hands = {{2, 1}};
            break;
        case 204:
            hands = {{3, 1}};
            break;
        case 205:
            hands = {{0, 1}, {2, 1}}, sweep = 3.1415;
            break;
        case 206:
            hands = {{1, 1}, {3, 1}}, sweep = 3.1415;
            break;
        case 207:
            hands = {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, sweep = 1.57075;
            break;
        case 211:
            hands = {{0, 1}, {0, -1}}, sweep = 3.1415;
            break;
        case 212:
            hands = {{1, 1}, {1, -1}}, sweep = 3.1415;
            break;
        case 213:
            hands = {{0, 1}, {0, -1}, {2, 1}, {2, -1}}, sweep = 1.57075;
            break;
        case 214:
            hands = {{1, -1}, {1, 1}, {3, 1}, {3, -1}}, sweep = 1.57075;
            break;
        default:
            break;
    }
    std::vector<Sweep> out;
    for (auto [q, dir] : hands)
        out.push_back({cx, cy, side[q], dir, literal[q] + dir * p * sweep - M_PI / 2});
    const double half = 3.1415 * p, quarter = 1.57075 * p;
    switch (code) {
        case 221:
            out = {{cx, 0, 0, 1, half}};
            break;
        case 222:
            out = {{W, cy, M_PI / 2, 1, M_PI / 2 + half}};
            break;
        case 223:
            out = {{cx, H, M_PI, 1, M_PI + half}};
            break;
        case 224:
            out = {{0, cy, -M_PI / 2, 1, -M_PI / 2 + half}};
            break;
        case 225:
            // Two hands half a turn apart in position and direction, each sweeping a quarter turn.
            // The one at the top covers the right half of the cell and the one at the bottom the
            // left half.
            out = {{cx, 0, 0, 1, quarter}, {cx, H, M_PI, 1, M_PI + quarter}};
            break;
        case 226:
            out = {{0, cy, -M_PI / 2, 1, -M_PI / 2 + quarter}, {W, cy, M_PI / 2, 1, M_PI / 2 + quarter}};
            break;
        default:
            break;
    }
    return out;
}

// The centre and side pivot wipes cover, inside the cell, exactly what their hands have swept: pixels
// may differ only within 1/64 of a pixel of a start ray or a hand, or a pixel and a half of a pivot. (The
// largest cell at three progresses only: the pixel-by-pixel angles are slow under the address sanitizer.)
TEST_F(WipeGenerator, PivotWipesCoverWhatTheirHandsSwept) {
    for (const auto& [w, h] : kCells) {
        for (const int code :
             {201, 202, 203, 204, 205, 206, 207, 211, 212, 213, 214, 221, 222, 223, 224, 225, 226}) {
            for (const double p : kProgresses) {
                if (p == 0 || p == 1.0 || (w == 320 && p != 0.1 && p != 0.6 && p != 0.99)) continue;
                const Mask m = Draw(code, 4, p, w, h);
                const auto sweeps = Sweeps(code, p, w, h);
                ASSERT_FALSE(sweeps.empty());
                // Each hand's swept turn and the directions of its two rays.
                std::vector<std::array<double, 5>> rays;
                // Each entry holds the swept turn, then the cosine and sine of the start ray, then
                // those of the hand. They are worked out once here because the loop below runs for
                // every pixel.
                for (const Sweep& s : sweeps)
                    rays.push_back({Turn(s.start, s.hand, s.dir), std::cos(s.start), std::sin(s.start),
                                    std::cos(s.hand), std::sin(s.hand)});
                int wrong = 0;
                for (int32_t y = 0; y < h; ++y) {
                    for (int32_t x = 0; x < w; ++x) {
                        const double X = x + 0.5, Y = y + 0.5;
                        bool inside = false, near = false;
                        for (size_t i = 0; i < sweeps.size(); ++i) {
                            const Sweep& s = sweeps[i];
                            const double vx = X - s.px, vy = Y - s.py;
                            // A pixel is covered if turning from the start ray reaches it before
                            // the hand. Several hands are joined, so one of them covering the
                            // pixel is enough.
                            inside |= Turn(s.start, std::atan2(vy, vx), s.dir) < rays[i][0];
                            // Indices 1 and 3 are where the two unit vectors begin in the entry,
                            // the start ray and the hand.
                            for (const int k : {1, 3}) {
                                // The distance to the ray from the pivot.
                                const double along = vx * rays[i][k] + vy * rays[i][k + 1];
                                // The rays run one way only, so the pixel must lie ahead of the
                                // pivot. As the directions have length 1, the cross product is the
                                // distance from the ray's line.
                                near |= along > 0 &&
                                        std::abs(vy * rays[i][k] - vx * rays[i][k + 1]) <= kEdgeMargin;
                            }
                            // Compares squares: 2.25 is 1.5 x 1.5, the pixel and a half allowed
                            // around a pivot, where all angles crowd together.
                            near |= vx * vx + vy * vy <= 2.25;
                        }
                        if (near || m.At(x, y) == inside) continue;
                        if (++wrong <= 3)
                            ADD_FAILURE() << "code " << code << " p " << p << " " << w << "x" << h << " at "
                                          << x << "," << y << " ours " << m.At(x, y);
                    }
                }
            }
        }
    }
}

TEST_F(WipeGenerator, ClockCases) {
    int32_t fill = 4;
    // Code 201 at 0.25 in 320 x 240: the corner (r, t) listed, the hand 1.5 x 200 long at 3 o'clock.
    auto k = PathOf(201, &fill, 0.25, 320, 240);
    ASSERT_EQ(k.size(), 1u);
    ASSERT_EQ(k[0].size(), 4u);
    ExpectPoint(k[0][0], 160, 120);
    ExpectPoint(k[0][1], 160, 0);
    ExpectPoint(k[0][2], 320, 0);
    ExpectPoint(k[0][3], 460, 120, 0.05);
    // Code 241 at 0.1: the hand's x offset limited to W, at (r, t + 62.57).
    k = PathOf(241, &fill, 0.1, 320, 240);
    ASSERT_EQ(k[0].size(), 3u);
    ExpectPoint(k[0][2], 320, 62.57, 0.01);
    // Code 251 at 0.7: the quadrilateral (l, t) (r, t) (cx + 40, b) (cx - 40, b).
    k = PathOf(251, &fill, 0.7, 320, 240);
    ASSERT_EQ(k[0].size(), 4u);
    ExpectPoint(k[0][0], 0, 0);
    ExpectPoint(k[0][1], 320, 0);
    ExpectPoint(k[0][2], 200, 240, 0.01);
    ExpectPoint(k[0][3], 120, 240, 0.01);
    // Code 264's pivots sit at cx ± H / 4 (160 ± 60), not cx ± W / 4.
    k = PathOf(264, &fill, 0.5, 320, 240);
    ASSERT_EQ(k.size(), 2u);
    ExpectPoint(k[0].back(), 220, 120);
    ExpectPoint(k[1].back(), 100, 120);
    fill = 1;
    k = PathOf(264, &fill, 0.5, 320, 240);
    ExpectPoint(k[0][1], 220, 120);
    ExpectPoint(k[1][1], 100, 120);
    // 261 and 262 frame the closed triangle before the fork, and open polylines after it.
    fill = 1;
    k = PathOf(261, &fill, 0.1, 320, 240);
    EXPECT_EQ(fill, 2);
    ASSERT_EQ(k[0].size(), 3u);
    // The whole walk is 2 x 320 + 240 = 880, so at 0.1 the walker is 88 along its first leg of
    // 160. It has not forked yet, and the edge is the closed triangle of the pivot segment and the
    // walker.
    ExpectPoint(k[0][2], 160 + 0.1 * 880, 120, 0.01);
    fill = 1;
    k = PathOf(261, &fill, 0.5, 320, 240);
    EXPECT_EQ(fill, 1);
    ASSERT_EQ(k[0].size(), 4u);
    // 440 along: past (r, cy) and (r, t), 160 along the top.
    ExpectPoint(k[0][0], 160, 0, 0.01);
    // The boundary walkers fill the whole cell just before the end.
    for (const int code : {251, 252, 253, 254, 261, 262, 263, 264}) {
        const Mask m = Draw(code, 4, 0.99, 161, 121);
        int empty = 0;
        for (int32_t y = 0; y < 121; ++y)
            for (int32_t x = 0; x < 161; ++x)
                empty += !m.At(x, y);
        // At 0.99 fewer than one pixel in forty may be unpainted. The wide bounds at 0.5 only tell
        // a wipe in progress from an empty or a full one.
        EXPECT_LT(empty, 161 * 121 / 40) << code;
        const Mask half = Draw(code, 4, 0.5, 161, 121);
        int painted = 0;
        for (int32_t y = 0; y < 121; ++y)
            for (int32_t x = 0; x < 161; ++x)
                painted += half.At(x, y);
        EXPECT_GT(painted, 161 * 121 / 8) << code;
        EXPECT_LT(painted, 161 * 121 * 7 / 8) << code;
    }
}

// The other clock wipes' regions in double precision, from their tables (hand offsets limited as listed).
Model ClockModel(int code, double p, double W, double H) {
    // Each hand is a vector of fixed length whose offsets are cut to the cell, so its end may lie
    // on the cell's side instead of on the true circle. Corners are listed only once the hand has
    // passed them. Listing one too early would make the contour fold back on itself.
    const double l = 0, t = 0, r = W, b = H, cx = W / 2, cy = H / 2;
    Model m;
    auto add = [&](DContour c) { m.contours.push_back(std::move(c)); };
    const double half = 3.1415 * p, quarter = 1.57075 * p, eighth = 0.785375 * p;
    switch (code) {
        case 227: {
            // Two half-turn hands, each painting its own half of the cell. dy is held to H / 2 so
            // neither enters the other half. At 0.5 in 320 x 240 the first hand's end is at (160,
            // 120), and with (r, cy) listed its region is the upper right quarter.
            const double L = std::hypot(W / 2, H / 2), dx = L * std::cos(half),
                         dy = std::min(L * std::sin(half), H / 2);
            const DPt h1{cx + dx, t + dy}, h2{cx + dx, b - dy};
            DContour a = {{cx, t}, {r, t}};
            if (h1.x < r) a.push_back({r, cy});
            if (h1.x < r && h1.y < cy) a.push_back({l, cy});
            a.push_back(h1);
            DContour c = {{cx, b}, h2};
            if (h2.x < l) c.push_back({l, cy});
            if (h2.x < r) c.push_back({r, cy});
            c.push_back({r, b});
            add(a), add(c);
            break;
        }
        case 228: {
            // Code 227 turned on its side: the pivots are the middles of the left and right sides,
            // and dx is held to W / 2.
            const double L = std::hypot(W / 2, H / 2), dx = std::min(L * std::sin(half), W / 2),
                         dy = L * std::cos(half);
            const DPt h1{l + dx, cy - dy}, h2{r - dx, cy - dy};
            DContour a = {{l, cy}, {l, t}};
            if (h1.y > t) a.push_back({cx, t});
            if (h1.y > t && h1.x < cx) a.push_back({cx, b});
            a.push_back(h1);
            DContour c = {{r, cy}, h2};
            if (h2.y > b) c.push_back({cx, b});
            if (h2.y > t) c.push_back({cx, t});
            c.push_back({r, t});
            add(a), add(c);
            break;
        }
        case 231:
        case 233: {
            const double L = std::hypot(W / 2, H), dx = std::min(L * std::sin(quarter), W / 2),
                         dy = std::min(L * std::cos(quarter), H);
            // Code 233 is 231 seen from the other side, so one case serves both, with the pivot's
            // height, the direction and the far side exchanged.
            const double ay = code == 231 ? t : b, sy = code == 231 ? 1 : -1, cyy = code == 231 ? b : t;
            DContour c = {{cx, ay}, {cx + dx, ay + sy * dy}};
            // At 0.25 in 320 x 240 the hands reach the far side, cut to (270.4, 240) and its
            // mirror, and the region is a triangle. At 0.75 they end on the sides at y 110.4, and
            // the two far corners are needed to cover what lies beyond.
            if (code == 231 ? ay + dy < b : ay - dy > t) c.insert(c.end(), {{r, cyy}, {l, cyy}});
            c.push_back({cx - dx, ay + sy * dy});
            add(c);
            break;
        }
        case 232:
        case 234: {
            const double L = std::hypot(W, H / 2), dx = std::min(L * std::cos(quarter), W),
                         dy = std::min(L * std::sin(quarter), H / 2);
            const double ax = code == 234 ? l : r, sx = code == 234 ? 1 : -1, cxx = code == 234 ? r : l;
            DContour c = {{ax, cy}, {ax + sx * dx, cy - dy}};
            if (code == 234 ? ax + dx < r : ax - dx > l) c.insert(c.end(), {{cxx, t}, {cxx, b}});
            c.push_back({ax + sx * dx, cy + dy});
            add(c);
            break;
        }
        case 235: {
            const double L = std::hypot(W / 2, H / 2), s = L * std::sin(quarter);
            const double dx = std::min(s, W / 2), dy = std::min(L * std::cos(quarter), H / 2);
            DContour c = {{cx, t}, {cx + dx, t + dy}};
            // The uncut length s decides, because dx has already been limited: once the hands are
            // held at the cell's side, the middle of that side becomes a corner of the region.
            if (s >= W / 2) c.push_back({r, cy});
            c.insert(c.end(), {{cx + dx, b - dy}, {cx, b}, {cx - dx, b - dy}});
            if (s >= W / 2) c.push_back({l, cy});
            c.push_back({cx - dx, t + dy});
            add(c);
            break;
        }
        case 236: {
            const double L = std::hypot(W / 2, H / 2), s = L * std::sin(quarter);
            const double dx = std::min(L * std::cos(quarter), W / 2), dy = std::min(s, H / 2);
            DContour c = {{l, cy}, {l + dx, cy - dy}};
            if (s >= H / 2) c.push_back({cx, t});
            c.insert(c.end(), {{r - dx, cy - dy}, {r, cy}, {r - dx, cy + dy}});
            if (s >= H / 2) c.push_back({cx, b});
            c.push_back({l + dx, cy + dy});
            add(c);
            break;
        }
        case 241:
        case 242:
        case 243:
        case 244: {
            const double L = std::hypot(W, H), lc = L * std::cos(quarter), ox = std::min(lc, W),
                         oy = std::min(L * std::sin(quarter), H);
            const bool list = lc < W;
            DContour c;
            // The third point is the corner diagonal from where the hand starts to be cut. It
            // belongs to the region only once the hand has left that side, so the erase below
            // removes it by its index, and all four lists keep it in that place.
            if (code == 241) c = {{l, t}, {r, t}, {r, b}, {l + ox, t + oy}};
            if (code == 242) c = {{l, b}, {r, b}, {r, t}, {l + ox, b - oy}};
            if (code == 243) c = {{r, b}, {l, b}, {l, t}, {r - ox, b - oy}};
            if (code == 244) c = {{r, t}, {l, t}, {l, b}, {r - ox, t + oy}};
            if (!list) c.erase(c.begin() + 2);
            add(c);
            break;
        }
        case 245: {
            const double L = std::hypot(W, H), ls = L * std::sin(eighth),
                         ox = std::min(L * std::cos(eighth), W), oy = std::min(ls, H);
            // When the hand's uncut y offset reaches the height, each half of the wipe is a
            // complete triangle of half the cell. With a diagonal of 400 and a height of 240 this
            // happens at a sine of 0.6, a progress of about 0.82.
            if (ls >= H) {
                add({{r, b}, {l, b}, {l, t}});
                add({{l, t}, {r, t}, {r, b}});
            } else {
                add({{r, b}, {l, b}, {r - ox, b - oy}});
                add({{l, t}, {r, t}, {l + ox, t + oy}});
            }
            break;
        }
        case 246: {
            const double L = 1.25 * std::hypot(W, H), sx = std::min(L * std::sin(eighth), W),
                         sy = std::min(L * std::cos(eighth), H);
            add({{l, b}, {l, t}, {l + sx, b - sy}});
            add({{r, t}, {r, b}, {r - sx, t + sy}});
            break;
        }
        case 251:
        case 252:
        case 253:
        case 254: {
            const bool vertical = code == 251 || code == 253;
            // The walker first crosses the cell and then splits in two along the far side, so the
            // whole way is one full side and half the other. u is the way across and d what has
            // been walked along the far side, each limited to its leg.
            const double s = p * (vertical ? H + W / 2 : W + H / 2), across = vertical ? H : W;
            const double d = std::min(std::max(s - across, 0.0), vertical ? W / 2 : H / 2),
                         u = std::min(s, across);
            // Until the far side is reached the region is a triangle with its tip at the walker.
            // After that the tip splits and the region has four corners.
            if (code == 251)
                s <= across ? add({{r, t}, {cx, t + u}, {l, t}})
                            : add({{l, t}, {r, t}, {cx + d, b}, {cx - d, b}});
            if (code == 252)
                s <= across ? add({{l, b}, {l + u, cy}, {l, t}})
                            : add({{l, t}, {l, b}, {r, cy + d}, {r, cy - d}});
            if (code == 253)
                s <= across ? add({{l, b}, {cx, b - u}, {r, b}})
                            : add({{r, b}, {l, b}, {cx - d, t}, {cx + d, t}});
            if (code == 254)
                s <= across ? add({{r, t}, {r - u, cy}, {r, b}})
                            : add({{r, b}, {r, t}, {l, cy - d}, {l, cy + d}});
            break;
        }
        default:
            break;
    }
    return m;
}

TEST_F(WipeGenerator, LimitedHandAndWalkerRegionsMatchCairoFillingTheTables) {
    for (const auto& [w, h] : kCells) {
        for (const int code :
             {227, 228, 231, 232, 233, 234, 235, 236, 241, 242, 243, 244, 245, 246, 251, 252, 253, 254}) {
            for (const double p : kProgresses) {
                if (p == 0 || p == 1.0) continue;
                ExpectRegion(Draw(code, 4, p, w, h), ClockModel(code, p, w, h), kEdgeMargin,
                             "code " + std::to_string(code) + " p " + std::to_string(p) + " " +
                                 std::to_string(w) + "x" + std::to_string(h));
            }
        }
    }
}

using Poly = std::vector<std::pair<double, double>>;

// The wipe's region as a union of convex pieces, from the wipe tables.
std::vector<Poly> Pieces(int code, double p, double W, double H) {
    // Each piece has to be convex, because Expression tests a point against all of a piece's sides
    // at once, which is true inside a convex shape alone. Pieces may overlap, as the two bands of
    // code 47 do, since they are joined afterwards.
    const double l = 0, t = 0, r = W, b = H, cx = W / 2, cy = H / 2, pW = p * W, pH = p * H;
    auto box = [](double x0, double y0, double x1, double y1) {
        return Poly{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    };
    switch (code) {
        case 1:
            return {box(l, t, l + pW, b)};
        case 2:
            return {box(l, t, r, t + pH)};
        case 3:
            return {box(l, t, l + pW, t + pH)};
        case 4:
            return {box(r - pW, t, r, t + pH)};
        case 5:
            return {box(r - pW, b - pH, r, b)};
        case 6:
            return {box(l, b - pH, l + pW, b)};
        case 7:
            return {box(l, t, l + pW / 2, t + pH / 2), box(r - pW / 2, t, r, t + pH / 2),
                    box(r - pW / 2, b - pH / 2, r, b), box(l, b - pH / 2, l + pW / 2, b)};
        case 8: {
            std::vector<Poly> out;
            for (const double x : {l + W / 4, l + 3 * W / 4})
                for (const double y : {t + H / 4, t + 3 * H / 4})
                    out.push_back(box(x - pW / 4, y - pH / 4, x + pW / 4, y + pH / 4));
            return out;
        }
        case 21:
            return {box(cx - pW / 2, t, cx + pW / 2, b)};
        case 22:
            return {box(l, cy - pH / 2, r, cy + pH / 2)};
        case 23:
            return {box(cx - pW / 2, t, cx + pW / 2, t + pH)};
        case 24:
            return {box(r - pW, cy - pH / 2, r, cy + pH / 2)};
        case 25:
            return {box(cx - pW / 2, b - pH, cx + pW / 2, b)};
        case 26:
            return {box(l, cy - pH / 2, l + pW, cy + pH / 2)};
        case 41:
            return {{{l, t}, {l + 2 * pW, t}, {l, t + 2 * pH}}};
        case 42:
            return {{{r, t}, {r - 2 * pW, t}, {r, t + 2 * pH}}};
        case 45:
            return {{{l, b}, {l, b - pH}, {r - pW, t}, {r, t}, {r, t + pH}, {l + pW, b}}};
        case 46:
            return {{{l, t}, {l + pW, t}, {r, b - pH}, {r, b}, {r - pW, b}, {l, t + pH}}};
        case 47:
            return {{{l, b}, {l, b - pH / 2}, {r - pW / 2, t}, {r, t}, {r, t + pH / 2}, {l + pW / 2, b}},
                    {{l, t}, {l + pW / 2, t}, {r, b - pH / 2}, {r, b}, {r - pW / 2, b}, {l, t + pH / 2}}};
        // The V wipes split at their tips into two convex halves.
        case 61:
            return {{{cx, t + 2 * pH}, {l, t - H + 2 * pH}, {l, t - 2 * pH}, {cx, t - 2 * pH}},
                    {{cx, t + 2 * pH}, {r, t - H + 2 * pH}, {r, t - 2 * pH}, {cx, t - 2 * pH}}};
        case 62:
            return {{{r - 2 * pW, cy}, {l + 2 * W - 2 * pW, t}, {r + 2 * pW, t}, {r + 2 * pW, cy}},
                    {{r - 2 * pW, cy}, {l + 2 * W - 2 * pW, b}, {r + 2 * pW, b}, {r + 2 * pW, cy}}};
        case 63:
            return {{{cx, b - 2 * pH}, {l, t + 2 * H - 2 * pH}, {l, b + 2 * pH}, {cx, b + 2 * pH}},
                    {{cx, b - 2 * pH}, {r, t + 2 * H - 2 * pH}, {r, b + 2 * pH}, {cx, b + 2 * pH}}};
        case 64:
            return {{{l + 2 * pW, cy}, {l - W + 2 * pW, t}, {l - 2 * pW, t}, {l - 2 * pW, cy}},
                    {{l + 2 * pW, cy}, {l - W + 2 * pW, b}, {l - 2 * pW, b}, {l - 2 * pW, cy}}};
        // The V bands as their two arms.
        case 65:
            return {{{l, t - pH}, {l, t + pH}, {cx, b + pH}, {cx, b - pH}},
                    {{r, t - pH}, {r, t + pH}, {cx, b + pH}, {cx, b - pH}}};
        case 66:
            return {{{r + pW, t}, {r - pW, t}, {l - pW, cy}, {l + pW, cy}},
                    {{r + pW, b}, {r - pW, b}, {l - pW, cy}, {l + pW, cy}}};
        case 67:
            return {{{l, b - pH}, {l, b + pH}, {cx, t + pH}, {cx, t - pH}},
                    {{r, b - pH}, {r, b + pH}, {cx, t + pH}, {cx, t - pH}}};
        case 68:
            return {{{l - pW, t}, {l + pW, t}, {r + pW, cy}, {r - pW, cy}},
                    {{l - pW, b}, {l + pW, b}, {r + pW, cy}, {r - pW, cy}}};
        default:
            return {};
    }
}

// The distance from (x, y) to the nearest side of the pieces.
double NearestSide(const std::vector<Poly>& pieces, double x, double y) {
    // Measures to the sides of every piece, including the seams where a wipe was split in two, so
    // pixels on a seam are excused along with those on the outline.
    double best = 1e30;
    for (const Poly& q : pieces) {
        for (size_t i = 0; i < q.size(); ++i) {
            const auto [x0, y0] = q[i];
            const auto [x1, y1] = q[(i + 1) % q.size()];
            const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
            // Sides of no length do occur: for code 61 at 0.25 and a height of 120, two of the
            // points are both at y -60.
            const double u =
                len2 == 0 ? 0 : std::fmax(0, std::fmin(1, ((x - x0) * dx + (y - y0) * dy) / len2));
            best = std::fmin(best, std::hypot(x0 + u * dx - x, y0 + u * dy - y));
        }
    }
    return best;
}

// ffmpeg's expression for one tile of a row of cells: inside some piece, all of its half-planes at the
// pixel centre (X - x0 + 0.5, Y + 0.5).
std::string Expression(const std::vector<Poly>& pieces, int tile) {
    // In the result a product of tests stands for "and" within a piece and a sum for "or" between
    // pieces, so the value is above 0 when some piece holds the pixel. No pieces at all give an
    // expression that is false everywhere.
    std::string any;
    for (const Poly& q : pieces) {
        // Twice the signed area. Its sign tells which way round the piece is listed, and s turns
        // the tests accordingly, so the pieces need not agree in direction.
        double area = 0;
        for (size_t i = 0; i < q.size(); ++i)
            area += q[i].first * q[(i + 1) % q.size()].second - q[(i + 1) % q.size()].first * q[i].second;
        std::string all = "1";
        for (size_t i = 0; i < q.size(); ++i) {
            const auto [x0, y0] = q[i];
            const auto [x1, y1] = q[(i + 1) % q.size()];
            // A side between two equal points has no direction and would test nothing.
            if (x0 == x1 && y0 == y1) continue;
            const double s = area >= 0 ? 1 : -1;
            char term[256];
            // Tests on which side of the line the pixel centre lies, with the tile's left taken
            // off X so that all tiles share the coordinates of one cell. The commas are escaped
            // because a bare one would end the filter in ffmpeg's graph syntax.
            std::snprintf(term, sizeof term, "*gte(%.9g*(Y+0.5-(%.9g))-(%.9g)*(X-%d+0.5-(%.9g))\\,0)",
                          s * (x1 - x0), y0, s * (y1 - y0), tile, x0);
            all += term;
        }
        any += (any.empty() ? "" : "+") + all;
    }
    return "gt(" + (any.empty() ? std::string("0") : any) + "\\,0)";
}

// The straight-edged wipes (1-8, 21-26, 41, 42, 45-47, 61-68) as the mask that mixes two flat colours
// against ffmpeg's xfade=transition=custom whose expression tests each region's half-planes at the pixel
// centres, at the same progress: equal away from the regions' sides. All codes go in one row of 160 x 120
// cells, one ffmpeg run a progress.
TEST_F(WipeGenerator, StraightWipesMixAsFfmpegXfadeOfTheirHalfPlanes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    constexpr int W = 160, H = 120;
    const std::vector<int> codes = {1,  2,  3,  4,  5,  6,  7,  8,  21, 22, 23, 24, 25, 26,
                                    41, 42, 45, 46, 47, 61, 62, 63, 64, 65, 66, 67, 68};
    const int row = W * static_cast<int>(codes.size());
    // The process id keeps test programs that run at the same time from writing over each other's
    // graph.
    const std::string graph = "/tmp/wipe_xfade_" + std::to_string(getpid()) + ".graph";
    for (const double p : {0.25, 0.6}) {
        std::string expr;
        // Built from the last tile to the first, so the nested conditions end up asking X < 160
        // first, then X < 320 and so on. The last tile needs no condition of its own, and the
        // decrement inside the test lets the unsigned index stop after 0.
        for (size_t k = codes.size(); k-- > 0;) {
            const std::string tile = Expression(Pieces(codes[k], p, W, H), static_cast<int>(k) * W);
            expr = expr.empty()
                       ? tile
                       : "if(lt(X\\," + std::to_string((k + 1) * W) + ")\\," + tile + "\\," + expr + ")";
        }
        {
            // The inner block closes the stream, so the file is completely written before ffmpeg
            // opens it.
            std::ofstream script(graph);
            // White from the second input shows where the expression holds and black from the
            // first elsewhere. The progress is already worked into the numbers of the expression,
            // so the picture does not depend on ffmpeg's own progress.
            script << "[0][1]xfade=transition=custom:duration=1:offset=0:expr='if(" << expr
                   << "\\,B\\,A)',format=gray";
        }
        const std::string size = std::to_string(row) + "x" + std::to_string(H);
        // A grey frame is one byte a pixel, here 4320 x 120 = 518,400 bytes. ffmpeg writes two
        // frames and tail keeps the second. A failed or cut run gives another length and stops the
        // test at the check that follows.
        const ToolRun ref = RunCommand("ffmpeg -v error -f lavfi -i color=c=black:s=" + size +
                                       ":d=1:r=10,format=gray -f lavfi -i color=c=white:s=" + size +
                                       ":d=1:r=10,format=gray -filter_complex_script " + graph +
                                       " -frames:v 2 -f rawvideo - | tail -c " + std::to_string(row * H));
        ASSERT_EQ(ref.out.size(), static_cast<size_t>(row * H));
        for (size_t k = 0; k < codes.size(); ++k) {
            const Mask m = Draw(codes[k], 4, p, W, H);
            const auto pieces = Pieces(codes[k], p, W, H);
            int wrong = 0, painted = 0;
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                    // The bytes arrive as char, which may be signed, so white would compare as -1
                    // without the cast.
                    const bool theirs =
                        static_cast<unsigned char>(ref.out[static_cast<size_t>(y) * row + k * W + x]) > 127;
                    painted += theirs;
                    if (m.At(x, y) == theirs || NearestSide(pieces, x + 0.5, y + 0.5) <= kEdgeMargin)
                        continue;
                    if (++wrong <= 3)
                        ADD_FAILURE() << "code " << codes[k] << " p " << p << " at " << x << "," << y;
                }
            }
            // Counts ffmpeg's pixels, so a reference in which an expression came out empty cannot
            // pass unnoticed.
            EXPECT_GT(painted, 0) << codes[k];
        }
    }
    std::remove(graph.c_str());
}

// The curved shape wipes' contours in double precision (off-curve points marked), from their tables.
Model CurvedShapeModel(int code, double p, double W, double H) {
    // Asks with at(), so a code missing from the map throws instead of running with a made-up
    // scale.
    const std::map<int, double> scales = {{119, 1.03125}, {120, 1.5},   {121, 1.625},
                                          {122, 2.0},     {123, 1.875}, {124, 1.5},
                                          {125, 1.875},   {130, 1.5},   {131, 2.5}};
    // R is half the scaled diagonal, for shapes that keep their proportions in any cell, while a
    // and h are half the scaled width and height, for shapes that stretch with it.
    const double s = scales.at(code) * p, R = std::hypot(s * W, s * H) / 2, a = s * W / 2, h = s * H / 2;
    const double c = std::sqrt(2.0) - 1, cx = W / 2, cy = H / 2;
    std::vector<DPt> v;
    constexpr bool o = true;
    // Eight control points and no corner: the curve touches the box of half sizes x and y at the
    // middle of each side. With both equal it is close to a circle, otherwise to an ellipse. Code
    // 121 passes h and a exchanged, so its ellipse stands across the cell's own proportions.
    auto ring = [&](double x, double y) {
        v = {{-x, -c * y, o}, {-c * x, -y, o}, {c * x, -y, o}, {x, -c * y, o},
             {x, c * y, o},   {c * x, y, o},   {-c * x, y, o}, {-x, c * y, o}};
    };
    switch (code) {
        case 119:
            ring(R, R);
            break;
        case 120:
            ring(a, h);
            break;
        case 121:
            ring(h, a);
            break;
        case 122:
            v = {{-a, 0}, {-c * a, -h, o}, {c * a, -h, o}, {a, 0}, {c * a, h, o}, {-c * a, h, o}};
            break;
        case 123:
            v = {{-h, -c * a, o}, {0, -a}, {h, -c * a, o}, {h, c * a, o}, {0, a}, {-h, c * a, o}};
            break;
        case 124:
            // Four control points at the corners of a box. The curve starts and ends at the
            // midpoints of the box's sides, so it stays well inside the corners and touches each
            // side once.
            v = {{-a, -h, o}, {a, -h, o}, {a, h, o}, {-a, h, o}};
            break;
        case 125: {
            // h and a already hold the scale once, and multiplying by s again makes the shape grow
            // with its square.
            const double e = s * h / 2, f = s * a / 2;
            v = {{-e, -f, o}, {e, -f, o}, {e, f, o}, {-e, f, o}};
            break;
        }
        case 130:
            v = {{0, R},      {-1.5 * R, -R / 2, o}, {-R / 2, -1.5 * R, o},
                 {0, -R / 2}, {R / 2, -1.5 * R, o},  {1.5 * R, -R / 2, o}};
            break;
        case 131: {
            const double q = R / 1.25;
            v = {{-q, -q - c * q, o}, {-c * q, -2 * q, o}, {c * q, -2 * q, o}, {q, -q - c * q, o},
                 {q, -q + c * q, o},  {c * q, 0, o},       {c * q, 0},         {q, 2 * R - q},
                 {-q, 2 * R - q},     {-c * q, 0},         {-c * q, 0, o},     {-q, -q + c * q, o}};
            break;
        }
        default:
            break;
    }
    Model m;
    DContour k;
    for (const DPt& q : v)
        k.push_back({cx + q.x, cy + q.y, q.off});
    m.contours.push_back(k);
    return m;
}

// A contour's curves as fine polylines (64 pieces a quadratic), for distances to its outline.
DContour Flatten(const DContour& c) {
    // Follows the same walk as Cairo, so distances are measured to the curve cairo filled. Cutting
    // each curve into 64 pieces keeps the polyline within about 0.03 pixels of it even for curves
    // hundreds of pixels across, little beside the half pixel allowed.
    DContour out;
    const size_t n = c.size();
    size_t first = 0;
    while (first < n && c[first].off)
        ++first;
    DPt at = first < n ? c[first] : DPt{(c[n - 1].x + c[0].x) / 2, (c[n - 1].y + c[0].y) / 2};
    if (first == n) first = n - 1;  // all off-curve: from the midpoint of the last and first
    out.push_back(at);
    for (size_t k = 1; k <= n; ++k) {
        const DPt& q = c[(first + k) % n];
        if (!q.off) {
            out.push_back(q);
            at = q;
            continue;
        }
        const DPt& nx = c[(first + k + 1) % n];
        const DPt end = nx.off ? DPt{(q.x + nx.x) / 2, (q.y + nx.y) / 2} : nx;
        for (int i = 1; i <= 64; ++i) {
            const double u = i / 64.0, w = 1 - u;
            out.push_back({w * w * at.x + 2 * u * w * q.x + u * u * end.x,
                           w * w * at.y + 2 * u * w * q.y + u * u * end.y});
        }
        at = end;
        if (!nx.off) ++k;
    }
    return out;
}

// The curved shapes against cairo filling their curves: pixels may differ only within half a pixel of the
// outline (the renderer steps its curves in pieces of its own, as its fill tests allow) or two and a half
// pixels of a corner (the heart's notch, where the two lobes close to a spike).
TEST_F(WipeGenerator, CurvedShapeRegionsMatchCairoFillingTheTables) {
    for (const auto& [w, h] : kCells) {
        for (const int code : {119, 120, 121, 122, 123, 124, 125, 130, 131}) {
            for (const double p : kProgresses) {
                if (p == 0 || p == 1.0) continue;
                const Mask m = Draw(code, 4, p, w, h);
                const Model model = CurvedShapeModel(code, p, w, h);
                const auto want = Cairo(w, h, model.contours, false, {0, 0, w * 65536, h * 65536});
                const std::vector<DContour> outline = {Flatten(model.contours[0])};
                int wrong = 0, painted = 0;
                for (int32_t y = 0; y < h; ++y) {
                    for (int32_t x = 0; x < w; ++x) {
                        painted += m.At(x, y);
                        if (m.At(x, y) == (want[static_cast<size_t>(y) * w + x] != 0)) continue;
                        // Measured against the flattened outline, because the control points
                        // themselves lie off the curve and distances to their polygon would excuse
                        // the wrong pixels.
                        if (NearestEdge(outline, x + 0.5, y + 0.5) <= 0.5) continue;
                        // Beside a corner (the heart's notch) cairo may misplace a pixel.
                        if (std::any_of(model.contours[0].begin(), model.contours[0].end(),
                                        [&](const DPt& q) {
                                            return !q.off && std::hypot(q.x - x - 0.5, q.y - y - 0.5) <= 2.5;
                                        }))
                            continue;
                        if (++wrong <= 3)
                            ADD_FAILURE() << "code " << code << " p " << p << " " << w << "x" << h << " at "
                                          << x << "," << y;
                    }
                }
                // (Code 125 grows with the square of the progress: at 0.1 it covers no pixel centre.)
                if (p >= 0.25) {
                    EXPECT_GT(painted, 0) << code << " " << p;
                }
            }
        }
    }
}

// A walker along a polyline from its first point: where it is at distance d, and the turning points behind
// it.
DPt WalkTo(const DContour& run, double d, DContour* passed) {
    // Walks leg by leg, using up d. For code 261 at 0.5 there are 280 to go from (320, 120): 120
    // bring it to the corner (320, 0), which goes into passed, and 160 more along the top end at
    // (160, 0). On reaching a corner exactly, that corner is the position and is not listed as
    // passed.
    for (size_t i = 1; i < run.size(); ++i) {
        const double len = std::hypot(run[i].x - run[i - 1].x, run[i].y - run[i - 1].y);
        if (d <= len || i + 1 == run.size()) {
            // On the last leg the distance is held to its end, so a walker does not run on past
            // the run, and a leg of no length gives its start.
            const double u = len == 0 ? 0 : std::min(d / len, 1.0);
            return {run[i - 1].x + u * (run[i].x - run[i - 1].x),
                    run[i - 1].y + u * (run[i].y - run[i - 1].y)};
        }
        d -= len;
        passed->push_back(run[i]);
    }
    return run.back();
}

// The region of two walkers leaving a fork: pivot end, first walker, its turns back to the fork, the
// second's turns, second walker, the other pivot end.
DContour Forked(const DContour& a, const DContour& b, double d, const DPt* pa, const DPt* pb) {
    // The first walker's corners are taken in reverse so the contour runs from it back to the fork
    // and on to the second walker. The fork point itself is not listed, since both first legs
    // leave it in opposite directions along one straight side. Either pivot may be null.
    DContour ta, tb, out;
    const DPt wa = WalkTo(a, d, &ta), wb = WalkTo(b, d, &tb);
    if (pa != nullptr) out.push_back(*pa);
    out.push_back(wa);
    out.insert(out.end(), ta.rbegin(), ta.rend());
    out.insert(out.end(), tb.begin(), tb.end());
    out.push_back(wb);
    if (pb != nullptr) out.push_back(*pb);
    return out;
}

Model WalkerModel(int code, double p, double W, double H) {
    const double l = 0, t = 0, r = W, b = H, cx = W / 2, cy = H / 2;
    Model m;
    if (code == 261 || code == 262) {
        const bool across = code == 261;
        // For code 261 the way is W / 2 from the centre to the side and then H / 2 + W + H / 2 + W
        // / 2 round half the cell and back to the centre, 2W + H in all. Both walkers of the fork
        // therefore arrive back at the centre at 1.0.
        const double s = p * (across ? 2 * W + H : 2 * H + W), first = across ? W / 2 : H / 2;
        const DPt pa = across ? DPt{cx, cy - H / 4} : DPt{cx + W / 4, cy};
        const DPt pb = across ? DPt{cx, cy + H / 4} : DPt{cx - W / 4, cy};
        if (s <= first) {
            m.contours = {{pa, pb, across ? DPt{cx + s, cy} : DPt{cx, cy - s}}};
        } else if (across) {
            m.contours = {Forked({{r, cy}, {r, t}, {l, t}, {l, cy}, {cx, cy}},
                                 {{r, cy}, {r, b}, {l, b}, {l, cy}, {cx, cy}}, s - first, &pa, &pb)};
        } else {
            m.contours = {Forked({{cx, t}, {r, t}, {r, b}, {cx, b}, {cx, cy}},
                                 {{cx, t}, {l, t}, {l, b}, {cx, b}, {cx, cy}}, s - first, &pa, &pb)};
        }
        return m;
    }
    // These two start already forked, with a pair of walkers for each half of the cell. For code
    // 263 each goes W / 2 + H / 2 + W / 2 and ends in the centre.
    const double s = code == 263 ? p * (W + H / 2) : p * (H + W / 2);
    DContour a, c;
    if (code == 263) {
        a = Forked({{cx, t}, {r, t}, {r, cy}, {cx, cy}}, {{cx, t}, {l, t}, {l, cy}, {cx, cy}}, s, nullptr,
                   nullptr);
        a.push_back({cx, cy - H / 4});
        c = Forked({{cx, b}, {r, b}, {r, cy}, {cx, cy}}, {{cx, b}, {l, b}, {l, cy}, {cx, cy}}, s, nullptr,
                   nullptr);
        c.push_back({cx, cy + H / 4});
    } else {
        a = Forked({{r, cy}, {r, t}, {cx, t}, {cx, cy}}, {{r, cy}, {r, b}, {cx, b}, {cx, cy}}, s, nullptr,
                   nullptr);
        // The offset is a quarter of the height although the pivot lies sideways from the centre,
        // as the generator's own case for code 264 expects: 160 + 60 and 160 - 60 in 320 x 240.
        a.push_back({cx + H / 4, cy});
        c = Forked({{l, cy}, {l, t}, {cx, t}, {cx, cy}}, {{l, cy}, {l, b}, {cx, b}, {cx, cy}}, s, nullptr,
                   nullptr);
        c.push_back({cx - H / 4, cy});
    }
    m.contours = {a, c};
    return m;
}

// The winding number of closed polygons about a point.
int Winding(const std::vector<DContour>& cs, double x, double y) {
    // Counts the sides crossed by a ray running right from the point, adding the ones going down
    // and taking off the ones going up. A side owns its upper end but not its lower one, so a
    // corner at exactly this height counts once, and level sides not at all.
    int w = 0;
    for (const DContour& c : cs) {
        for (size_t i = 0; i < c.size(); ++i) {
            const DPt a = c[i], b = c[(i + 1) % c.size()];
            const double side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
            if (a.y <= y && b.y > y && side > 0) ++w;
            if (b.y <= y && a.y > y && side < 0) --w;
        }
    }
    return w;
}

// The forking walkers (their regions overlap themselves along the centre line near the end) against the
// winding rule evaluated at each pixel centre in double precision: cairo's scan converter misjudges the
// thin overlapping wedges beside the pivot segment.
TEST_F(WipeGenerator, ForkingWalkerRegionsFollowTheWindingOfTheirTables) {
    for (const auto& [w, h] : kCells) {
        for (const int code : {261, 262, 263, 264}) {
            for (const double p : kProgresses) {
                if (p == 0 || p == 1.0) continue;
                const Mask m = Draw(code, 4, p, w, h);
                const Model model = WalkerModel(code, p, w, h);
                int wrong = 0;
                for (int32_t y = 0; y < h; ++y) {
                    for (int32_t x = 0; x < w; ++x) {
                        // Any winding but zero is inside, so places the contour covers twice near
                        // the end of the walk stay painted. Under even-odd they would drop out.
                        const bool inside = Winding(model.contours, x + 0.5, y + 0.5) != 0;
                        if (m.At(x, y) == inside ||
                            NearestEdge(model.contours, x + 0.5, y + 0.5) <= kEdgeMargin)
                            continue;
                        if (++wrong <= 3)
                            ADD_FAILURE() << "code " << code << " p " << p << " " << w << "x" << h << " at "
                                          << x << "," << y;
                    }
                }
            }
        }
    }
}

// The shapes' borders (fill type 1 framed closed) stroked at widths 1, 2 and 5 against cairo's stroke of
// their closed outlines: differing pixels only within a pixel of cairo's outline, away from the corners.
TEST_F(WipeGenerator, ShapeBordersMatchCairoStrokingTheOutlines) {
    constexpr int32_t w = 161, h = 121;
    for (const int code : {101, 102, 103, 107, 111, 113, 114, 119, 120, 122, 124, 127, 128, 129, 130, 131}) {
        for (const double width : {1.0, 2.0, 5.0}) {
            const double p = 0.5;
            const Mask m = Draw(code, 1, p, w, h, F(width));
            // Picks the model with control points for the curved codes and the straight one for
            // the rest. Asking the wrong one would either throw for the missing scale or give a
            // contour without points.
            const Model model = code == 119 || (code >= 120 && code <= 125) || code >= 130
                                    ? CurvedShapeModel(code, p, w, h)
                                    : ShapeModel(code, p, w, h);
            const auto want = Cairo(w, h, model.contours, false, {0, 0, w * 65536, h * 65536}, width, true);
            auto cairoAt = [&](int32_t x, int32_t y) {
                return want[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)] != 0;
            };
            int painted = 0;
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    painted += m.At(x, y);
                    if (m.At(x, y) == cairoAt(x, y)) continue;
                    // Only true corners are left out, as the reach of a joint is not compared
                    // here. Control points have no joint, and most of them do not even lie on the
                    // outline.
                    if (std::any_of(model.contours[0].begin(), model.contours[0].end(), [&](const DPt& j) {
                            return !j.off && std::hypot(j.x - x - 0.5, j.y - y - 0.5) <= width + 1.5;
                        }))
                        continue;
                    bool near = false;
                    for (int dy = -1; dy <= 1 && !near; ++dy)
                        for (int dx = -1; dx <= 1 && !near; ++dx)
                            near = cairoAt(x + dx, y + dy) == m.At(x, y);
                    // As with the edge wipes, a mismatch counts only where no neighbouring pixel
                    // of cairo's stroke has our value.
                    if (!near)
                        ADD_FAILURE() << "code " << code << " width " << width << " at " << x << "," << y;
                }
            }
            EXPECT_GT(painted, 0) << code;
        }
    }
}

}  // namespace
