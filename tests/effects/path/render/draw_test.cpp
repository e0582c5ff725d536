// DrawPath on whole paths: the pipeline's edge cases as tables, matrices against cairo drawing the same
// geometry, and hostile records that must leave everything outside the destination untouched.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/path/render/draw.h"
#include "host/core/endian.h"

namespace {

// Draws whole paths with DrawPath and checks the pixels against expectations, a second drawing or
// cairo. Dest holds the pixels, the work buffer and the record that points to both; its Draw
// builds a block with MakePath, hooks it into the record and draws. The tests change the record's
// fill, clip or matrix before that call and read the pixels after it. The record keeps plain
// pointers into Dest, so a Dest has to stay in place while it is in use.
Fixed F(double v) {
    return static_cast<Fixed>(std::lround(v * 65536.0));
}

struct Pt {
    double x, y;
    bool off = false;
};

// A path block of the given contours.
std::vector<uint8_t> MakePath(const std::vector<std::vector<Pt>>& contours) {
    std::vector<uint8_t> out(4);
    StoreBE32(out.data(), static_cast<uint32_t>(contours.size()));
    for (const auto& c : contours) {
        const size_t at = out.size();
        const size_t words = (c.size() + 31) / 32;
        // The added bytes are zero, so the control words start with all points on the curve. The
        // position is kept as an offset, since growing the vector can move its storage and would
        // leave an earlier pointer dangling.
        out.resize(at + 4 + 4 * words + 8 * c.size());
        StoreBE32(out.data() + at, static_cast<uint32_t>(c.size()));
        for (size_t i = 0; i < c.size(); ++i) {
            if (c[i].off) {
                uint8_t* w = out.data() + at + 4 + 4 * (i / 32);
                // Other points of the same 32 may have set their bits already, so the word is
                // read, extended and written back.
                StoreBE32(w, LoadBE32(w) | (0x80000000u >> (i % 32)));
            }
            uint8_t* q = out.data() + at + 4 + 4 * words + 8 * i;
            StoreBE32(q, static_cast<uint32_t>(F(c[i].x)));
            StoreBE32(q + 4, static_cast<uint32_t>(F(c[i].y)));
        }
    }
    return out;
}

// Rows before and after the picture that no drawing may touch.
constexpr int kGuard = 3;

struct Dest {
    int32_t w, h, rowBytes;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> work;
    std::vector<uint8_t> path;
    Rect bounds;
    PathDrawRecord rec{};

    // The members are initialised in the order of their declaration, so rowBytes is ready when
    // bytes is sized from it. Everything starts as 0xA5 and just the picture's rows are cleared,
    // which leaves the guard rows marked.
    Dest(int32_t width, int32_t height, uint32_t capacity = 400)
        : w(width),
          h(height),
          rowBytes(4 * width),
          bytes(static_cast<size_t>(rowBytes) * (height + 2 * kGuard), 0xA5),
          work(PathWorkBufferBytes(capacity)) {
        for (int32_t y = 0; y < h; ++y)
            std::memset(Row(y), 0, static_cast<size_t>(rowBytes));
        // The capacity must be the one the buffer was sized for with PathWorkBufferBytes.
        InitPathWorkBuffer(work.data(), capacity);
        // The height comes before the width here, while the FixedRect clips in the tests are given
        // as left, top, right, bottom.
        bounds = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        rec.workBuffer = work.data();
        rec.fillType = kVYPathFillEvenOdd;
        rec.color = 0xFFFFFFFF;
        rec.baseAddress = Row(0);
        rec.bounds = &bounds;
        rec.rowBytes = rowBytes;
        rec.pixelSize = 32;
        rec.antiAliasFormat = 32;
    }
    uint8_t* Row(int32_t y) { return bytes.data() + static_cast<size_t>(rowBytes) * (y + kGuard); }
    uint32_t At(int32_t x, int32_t y) { return LoadBE32(Row(y) + 4 * x); }
    void Draw(const std::vector<std::vector<Pt>>& contours) {
        // Kept in a member because the record goes on pointing at the block after this function
        // returns.
        path = MakePath(contours);
        rec.path = path.data();
        rec.pathBytes = path.size();
        DrawPath(&rec);
    }
    int Painted() {
        int n = 0;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x)
                n += At(x, y) != 0;
        }
        return n;
    }
    bool GuardsIntact() const {
        const size_t guard = static_cast<size_t>(rowBytes) * kGuard;
        // Checks both guard areas in one pass, from the first byte forwards and from the last byte
        // backwards.
        for (size_t i = 0; i < guard; ++i) {
            if (bytes[i] != 0xA5 || bytes[bytes.size() - 1 - i] != 0xA5) return false;
        }
        return true;
    }
};

const std::vector<Pt> kTriangle = {{5.3, 4.2}, {30.6, 9.7}, {12.1, 26.9}};
// A self-overlapping contour: a five-pointed star drawn in one stroke.
const std::vector<Pt> kStar = {{20, 2}, {31, 30}, {3, 12}, {37, 12}, {9, 30}};

TEST(DrawPath, PipelineEdgeCases) {
    FixedRect clip = {F(8), F(8), F(30), F(30)};
    // The triangle's own bounding box. It goes through the same rounding as the vertices (5.3
    // becomes 347341 / 65536), so the sides meet the points exactly.
    FixedRect exact = {F(5.3), F(4.2), F(30.6), F(26.9)};
    struct Case {
        const char* name;
        std::vector<std::vector<Pt>> contours;
        int32_t fillType;
        const FixedRect* clip;
        bool nullPath;
        bool painted;
    };
    // An inverse fill would paint the clip outside the path, but a path wholly outside the clip is
    // expected to paint nothing under these rules either.
    const Case cases[] = {
        {"null path", {}, 3, nullptr, true, false},
        {"contours of fewer than 3 points", {{{1, 1}, {30, 30}}, {{4, 4}}}, 3, nullptr, false, false},
        {"wholly outside the clip", {{{1, 1}, {6, 1}, {6, 6}}}, 3, &clip, false, false},
        {"outside the clip, inverse even-odd", {{{1, 1}, {6, 1}, {6, 6}}}, 5, &clip, false, false},
        {"outside the clip, inverse winding", {{{1, 1}, {6, 1}, {6, 6}}}, 6, &clip, false, false},
        {"on the clip's sides", {kTriangle}, 3, &exact, false, true},
        {"inside", {kTriangle}, 4, nullptr, false, true},
    };
    for (const Case& k : cases) {
        Dest d(40, 32);
        d.rec.fillType = k.fillType;
        d.rec.clip = k.clip;
        if (k.nullPath) {
            // The record's path is still null here, because Draw is what sets it.
            DrawPath(&d.rec);
        } else {
            d.Draw(k.contours);
        }
        EXPECT_EQ(d.Painted() != 0, k.painted) << k.name;
        EXPECT_TRUE(d.GuardsIntact()) << k.name;
    }
    // A path exactly on the clip's sides paints what it paints unclipped.
    Dest a(40, 32), b(40, 32);
    a.rec.clip = &exact;
    a.Draw({kTriangle});
    b.Draw({kTriangle});
    // Compares all the bytes, so a single pixel lost at a clip side would show.
    EXPECT_EQ(a.bytes, b.bytes);
}

TEST(DrawPath, RowFlagsAndFillRules) {
    // The odd-rows flag on a two-row path: only the odd row.
    Dest d(16, 8);
    d.rec.oddRowsOnly = 1;
    // The rectangle from y 2 to 4 covers rows 2 and 3, so one row of each parity is at stake.
    d.Draw({{{2, 2}, {12, 2}, {12, 4}, {2, 4}}});
    for (int32_t x = 2; x < 12; ++x) {
        EXPECT_EQ(d.At(x, 2), 0u);
        EXPECT_NE(d.At(x, 3), 0u);
    }
    // Even-odd leaves the star's centre out, winding paints it.
    for (const int32_t type : {3, 4}) {
        Dest s(40, 32);
        s.rec.fillType = type;
        s.Draw({kStar});
        // The star winds twice around its centre: an even count, hence unpainted under type 3, but
        // not zero, hence painted under type 4. The pixel at (20, 6) lies in the top point, which
        // is wound once.
        EXPECT_EQ(s.At(20, 17) != 0, type == 4) << type;
        EXPECT_NE(s.At(20, 6), 0u);
    }
}

// cairo filling the contours (lines only) through a matrix, without anti-aliasing.
std::vector<uint8_t> Cairo(int32_t w, int32_t h, const std::vector<std::vector<Pt>>& contours,
                           const double m[6], bool winding, const FixedRect* clip) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // The clip is set before the matrix, so it is in pixels of the destination and is not
    // transformed.
    if (clip != nullptr) {
        cairo_rectangle(cr, clip->left / 65536.0, clip->top / 65536.0, (clip->right - clip->left) / 65536.0,
                        (clip->bottom - clip->top) / 65536.0);
        cairo_clip(cr);
    }
    cairo_matrix_t mat;
    cairo_matrix_init(&mat, m[0], m[1], m[2], m[3], m[4], m[5]);
    cairo_set_matrix(cr, &mat);
    cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    for (const auto& c : contours) {
        // Reads the first point without a check, so each contour must have one.
        cairo_move_to(cr, c[0].x, c[0].y);
        for (size_t i = 1; i < c.size(); ++i)
            cairo_line_to(cr, c[i].x, c[i].y);
        cairo_close_path(cr);
    }
    // The points were transformed as they were added, so resetting the matrix leaves the path
    // where it is.
    cairo_identity_matrix(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill(cr);
    cairo_surface_flush(s);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    const uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t v;
            // Pixels of this format are 32-bit words in the machine's own byte order with alpha in
            // the top byte. Rows are found by stride, which may exceed 4 * w.
            std::memcpy(&v, data + y * stride + 4 * x, 4);
            out[static_cast<size_t>(y) * w + x] = (v >> 24) != 0;
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

TEST(DrawPath, MatricesAndClipsAgainstCairo) {
    // Our matrices put the translation in the last row; cairo's (xx, yx, xy, yy, x0, y0).
    struct Case {
        const char* name;
        double m[6];
        bool clipped;
    };
    const double c30 = std::cos(0.5236), s30 = std::sin(0.5236);
    const Case cases[] = {
        {"identity", {1, 0, 0, 1, 0, 0}, false},
        {"translation", {1, 0, 0, 1, 7.25, -3.625}, false},
        {"scale and translation", {1.5, 0, 0, 2.25, 3.125, 1.75}, false},
        {"scale, clipped", {1.5, 0, 0, 2.25, 3.125, 1.75}, true},
        {"rotation", {c30, s30, -s30, c30, 30, -4}, false},
        {"rotation, clipped", {c30, s30, -s30, c30, 30, -4}, true},
        {"mirror", {-1, 0, 0, 1, 60, 5}, true},
    };
    const FixedRect clip = {F(12.5), F(10.25), F(44.75), F(40.5)};
    const std::vector<std::vector<Pt>> shape = {kStar, {{4.4, 20.3}, {16.8, 21.1}, {10.2, 33.7}}};
    for (const Case& k : cases) {
        for (const bool winding : {false, true}) {
            Dest d(64, 72);
            MatrixRecord m{};
            // Read by rows: x' = m[0] * x + m[2] * y + m[4]. The mirror case therefore sends x to
            // 60 - x, and the star's 3 to 37 becomes 23 to 57.
            m.matrix[0][0] = F(k.m[0]);
            m.matrix[0][1] = F(k.m[1]);
            m.matrix[1][0] = F(k.m[2]);
            m.matrix[1][1] = F(k.m[3]);
            m.matrix[2][0] = F(k.m[4]);
            m.matrix[2][1] = F(k.m[5]);
            m.matrix[2][2] = 0x40000000;
            d.rec.matrix = &m;
            d.rec.clip = k.clipped ? &clip : nullptr;
            d.rec.fillType = winding ? 4 : 3;
            d.Draw(shape);
            const auto want = Cairo(64, 72, shape, k.m, winding, k.clipped ? &clip : nullptr);
            int wrong = 0;
            for (int32_t y = 0; y < 72; ++y) {
                for (int32_t x = 0; x < 64; ++x) {
                    wrong += (d.At(x, y) != 0) != (want[static_cast<size_t>(y) * 64 + x] != 0);
                }
            }
            // Vertices off cairo's 1/256 grid and our 16.16 transforms: a few pixels along the edges.
            EXPECT_LE(wrong, 12) << k.name << " winding " << winding;
            // Keeps two empty pictures from passing as a match.
            EXPECT_GT(d.Painted(), 100) << k.name;
            EXPECT_TRUE(d.GuardsIntact()) << k.name;
        }
    }
}

TEST(DrawPath, HostileRecordsStayInsideTheDestination) {
    // Coordinates near the 16-bit pixel limits, unclipped and clipped.
    {
        Dest d(32, 24);
        d.rec.antiAlias = 1;
        // The corners lie near the ends of the 16.16 range, so the edges run far beyond the
        // picture on all sides.
        d.Draw({{{-32767, -32767}, {32767, 3}, {4, 32767}}, {{-32767, 10}, {32767, 12}, {32767, 32767}}});
        EXPECT_TRUE(d.GuardsIntact());
        EXPECT_GT(d.Painted(), 0);
    }
    // A matrix whose products overflow: that contour is not drawn, the other one is.
    {
        Dest d(32, 24);
        MatrixRecord m{};
        m.matrix[0][0] = F(3000);
        m.matrix[1][1] = F(3000);
        m.matrix[2][2] = 0x40000000;
        d.rec.matrix = &m;
        // Scaled by 3000, the small triangle reaches about 15 pixels and fits. In the other
        // contour 30000 would become 90 million, far past the 32767 that 16.16 can hold.
        d.Draw({{{0, 0}, {0.005, 0}, {0.005, 0.005}}, {{1, 1}, {30000, 2}, {3, 30000}}});
        EXPECT_TRUE(d.GuardsIntact());
        EXPECT_GT(d.Painted(), 0);
        Dest alone(32, 24);
        alone.rec.matrix = &m;
        alone.Draw({{{0, 0}, {0.005, 0}, {0.005, 0.005}}});
        // The picture must be exactly that of the small triangle alone, with nothing painted from
        // the other contour.
        EXPECT_EQ(d.bytes, alone.bytes);
    }
    // Zero-length segments (repeated points) fill like the contour without them.
    {
        Dest d(40, 32), e(40, 32);
        d.Draw({{kTriangle[0], kTriangle[0], kTriangle[1], kTriangle[1], kTriangle[2]}});
        e.Draw({kTriangle});
        EXPECT_EQ(d.bytes, e.bytes);
    }
    // A work buffer smaller than the path needs draws nothing.
    {
        // The limit is exact for this triangle: a capacity of 319 paints nothing, 320 is enough.
        Dest d(40, 32, 319);
        d.Draw({kTriangle});
        EXPECT_EQ(d.Painted(), 0);
        Dest e(40, 32, 320);
        e.Draw({kTriangle});
        EXPECT_GT(e.Painted(), 0);
    }
    // A path block cut short, a count that claims more than the block, a clip beyond the destination.
    {
        Dest d(40, 32);
        std::vector<uint8_t> p = MakePath({kTriangle});
        d.rec.path = p.data();
        // One byte less than the triangle's 36.
        d.rec.pathBytes = p.size() - 1;
        DrawPath(&d.rec);
        // Overwrites the contour count, while the block still holds a single contour.
        StoreBE32(p.data(), 0x40000000);
        d.rec.pathBytes = p.size();
        DrawPath(&d.rec);
        EXPECT_EQ(d.Painted(), 0);
        const FixedRect wide = {F(-1000), F(-1000), F(1000), F(1000)};
        d.rec.clip = &wide;
        // An inverse fill paints towards the clip's sides, so with a clip this wide it has to be
        // held to the destination's own bounds.
        d.rec.fillType = kVYPathFillInverseWinding;
        d.Draw({kTriangle});
        EXPECT_TRUE(d.GuardsIntact());
        EXPECT_GT(d.Painted(), 0);
    }
}

}  // namespace
