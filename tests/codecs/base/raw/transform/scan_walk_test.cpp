// The scan converter and the span walk: segment lengths of the quadratic walk against the rules (exact
// runs for short spans, 512-pixel segments, exact stepping where Q grows steeply), positions stepped
// along affine and projective spans against double-precision truth, the dither phase at each span's
// start, two interleaved polygons paired by polygon, line-by-line filling, and the clipped filler
// against the unclipped one followed by the mask.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/base/raw/transform/scan_convert.h"
#include "codecs/base/raw/transform/span_walk.h"
#include "tests/codecs/base/raw/transform/transform_harness.h"

namespace raw {
namespace {

using testing::Draw;
using testing::DrawSetup;
using testing::gProbe;
using testing::Image;

// A span block whose U / Q is the source x in 16.16 with Q = 1.0 in 8.24.
QXSpanParams AffineSpan(int32_t count, Fixed u0, Fixed dudx, float segmentScale) {
    QXSpanParams p{};
    p.count = count;
    p.U = u0;
    p.dUdx = dudx;
    p.V = 0;
    p.dVdx = 0;
    p.Q = kFEFix24One;
    p.dQdx = 0;
    p.segmentScale = segmentScale;
    return p;
}

struct Segment {
    int32_t result;
    int32_t length;
};

// The segments the walk would take for a span of count pixels after its first.
std::vector<Segment> Segments(QXSpanParams p) {
    std::vector<Segment> out;
    p.count -= 1;
    while (p.count > 0) {
        const int32_t r = FXComputeQuadraticForwardDifferenceCoefficients(&p);
        out.push_back({r, p.segLength});
        if (r == 0) {
            for (int32_t i = 0; i < p.segLength; ++i) {
                p.U += p.dUdx;
                p.V += p.dVdx;
                p.Q += p.dQdx;
            }
        }
        FXExactPosition(&p, &p.uStart, &p.vStart);
        if (out.size() > 10000) break;
    }
    return out;
}

TEST(SpanWalk, SegmentLengths) {
    struct SegCase {
        const char* name;
        QXSpanParams p;
        std::vector<Segment> want;
    };
    const SegCase cases[] = {
        {"one pixel", AffineSpan(1, 0, 0x10000, 1.0f), {}},
        {"five pixels", AffineSpan(5, 0, 0x10000, 1.0f), {{0, 4}}},
        {"six pixels", AffineSpan(6, 0, 0x10000, 1.0f), {{1, 5}}},
        {"1000 pixels", AffineSpan(1000, 0, 0x10000, 1.0f), {{1, 512}, {1, 487}}},
        {"1026 pixels", AffineSpan(1026, 0, 0x10000, 1.0f), {{1, 512}, {1, 512}, {0, 1}}},
        {"1029 pixels", AffineSpan(1029, 0, 0x10000, 1.0f), {{1, 512}, {1, 512}, {0, 4}}},
    };
    for (const SegCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Segment> got = Segments(c.p);
        ASSERT_EQ(got.size(), c.want.size());
        int32_t total = 1;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].result, c.want[i].result) << i;
            EXPECT_EQ(got[i].length, c.want[i].length) << i;
            total += got[i].length;
        }
        EXPECT_EQ(total, c.p.count);
    }
}

TEST(SpanWalk, GrowingQStepsExactlyUntilFivePixelsAreAllowed) {
    // Q L = 4 at the start: (5 - 4) / (dQdx L) = 1 / 2^-6 = 64 pixels by exact division, then quadratic
    // segments of 5 pixels and up, every pixel counted once.
    QXSpanParams p = AffineSpan(100, 0, 0x10000, 1.0f / (1 << 22));
    p.dQdx = 1 << 16;
    const std::vector<Segment> got = Segments(p);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].result, 0);
    EXPECT_EQ(got[0].length, 64);
    int32_t total = 1;
    for (size_t i = 0; i < got.size(); ++i) {
        total += got[i].length;
        if (i > 0 && i + 1 < got.size()) {
            EXPECT_EQ(got[i].result, 1) << i;
            EXPECT_GE(got[i].length, 5) << i;
        }
    }
    EXPECT_EQ(total, 100);
}

TEST(SpanWalk, ShrinkingQStepsTheRestExactly) {
    QXSpanParams p = AffineSpan(50, 0, 0x10000, 1.0f / (1 << 22));
    p.dQdx = -1;
    const std::vector<Segment> got = Segments(p);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result, 0);
    EXPECT_EQ(got[0].length, 49);
}

// Walks a span and collects the 16.16 positions handed to the draw step.
std::vector<Fixed> Walk(QXSpanParams p) {
    std::vector<Fixed> u;
    std::vector<uint8_t> dst(static_cast<size_t>(p.count) * 4 + 4);
    static uint8_t source[4];
    p.srcBaseAddr = source;
    p.srcLeft = -100000;
    p.srcRight = 100000;
    p.srcTop = -100000;
    p.srcBottom = 100000;
    p.dstPixel = dst.data();
    p.dstPixelBytes = 4;
    FXWalkSpan(&p, [&](QXSpanParams*, const FXSample& s, uint8_t*) { u.push_back(s.u); });
    return u;
}

TEST(SpanWalk, AffineSpansStepExactly) {
    for (const int32_t count : {1, 5, 6, 1000}) {
        SCOPED_TRACE(count);
        QXSpanParams p = AffineSpan(count, 3 << 16, 0x18000, 1.0f);
        p.coordBias = 0x8000;
        const std::vector<Fixed> u = Walk(p);
        ASSERT_EQ(static_cast<int32_t>(u.size()), count);
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(u[i], (3 << 16) + i * 0x18000 + 0x8000) << i;
    }
}

TEST(SpanWalk, ProjectiveSpansStayNearTheTruePosition) {
    // u = U / Q with Q falling from 2.0 to about 1.0 across 1000 pixels: the quadratic segments keep
    // within a small part of a pixel of the exact quotient and end on it.
    QXSpanParams p{};
    p.count = 1000;
    p.Q = 2 * kFEFix24One;
    p.dQdx = -(kFEFix24One / 1000);
    p.U = 0;
    p.dUdx = 6560;  // about 100 pixels over the span
    p.segmentScale = 64.0f / (2 * kFEFix24One);
    const QXSpanParams start = p;
    const std::vector<Fixed> u = Walk(p);
    ASSERT_EQ(u.size(), 1000u);
    double worst = 0;
    for (int32_t i = 0; i < 1000; ++i) {
        const double want = (static_cast<double>(start.U) + static_cast<double>(i) * start.dUdx) /
                            (static_cast<double>(start.Q) + static_cast<double>(i) * start.dQdx) *
                            kFEFix24One / 65536.0;
        worst = std::max(worst, std::fabs(u[i] / 65536.0 - want));
    }
    EXPECT_LT(worst, 1.0 / 16);
}

TEST(SpanWalk, StrayPositionsAreClampedToTheSource) {
    QXSpanParams p = AffineSpan(20, -5 << 16, 0x10000, 1.0f);
    std::vector<uint8_t> src(10 * 4);
    std::vector<uint8_t> dst(20 * 4);
    p.srcBaseAddr = src.data();
    p.srcRowBytes = 40;
    p.srcPixelBytes = 4;
    p.srcLeft = 0;
    p.srcRight = 10;
    p.srcTop = 0;
    p.srcBottom = 1;
    p.dstPixel = dst.data();
    p.dstPixelBytes = 4;
    std::vector<int32_t> xs;
    FXWalkSpan(&p, [&](QXSpanParams*, const FXSample& s, uint8_t*) {
        ASSERT_GE(s.src, src.data());
        ASSERT_LT(s.src, src.data() + src.size());
        xs.push_back(s.x);
    });
    ASSERT_EQ(xs.size(), 20u);
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(xs[i], std::clamp(i - 5, 0, 9)) << i;
}

TEST(ScanConvert, DitherPhaseAtEachSpanStart) {
    // 16-bit destination (b = 2, a 4 x 4 phase), the source placed at (5, 3) by translation.
    Image src(9, 6, 4);
    Image dst(20, 12, 2, 0);
    const float m[9] = {1, 0, 0, 0, 1, 0, 5, 3, 1};
    ASSERT_GE(Draw(src, dst, Rect{0, 0, 12, 20}, m, DrawSetup{testing::CoordSpan}), 2);
    ASSERT_EQ(gProbe.phases.size(), 6u);
    for (int32_t row = 0; row < 6; ++row) {
        const int32_t y = 3 + row;
        EXPECT_EQ(gProbe.phases[row], ((y & 3) << 2) | (5 & 3)) << row;
    }
}

// Two rectangles' edges made by hand, interleaving: polygon A covers columns 2 to 10, B 5 to 15.
struct TwoPolygons {
    FXPolygonContext a{};
    FXPolygonContext b{};
    FXEdge edges[4]{};
    Image dst{20, 6, 4, 0};

    static uint32_t Id(const QXSpanParams* p) { return p->opColor; }
    static void Fill(QXSpanParams* p) {
        for (int32_t i = 0; i < p->count; ++i) {
            uint32_t v = Id(p);
            for (int32_t k = 3; k >= 0; --k, v >>= 8)
                p->dstPixel[i * 4 + k] = static_cast<uint8_t>(v);
        }
    }
    TwoPolygons(int32_t bTop) {
        for (FXPolygonContext* c : {&a, &b}) {
            c->dstBaseAddr = dst.pixels.data();
            c->dstRowBytes = dst.rowBytes();
            c->spanProc = Fill;
            c->params.dstPixelBytes = 4;
            c->params.Q = kFEFix24One;
        }
        a.params.opColor = 0xAAAAAAAA;
        b.params.opColor = 0xBBBBBBBB;
        auto edge = [](int32_t x, int32_t top, FXPolygonContext* c) {
            FXEdge e{};
            e.firstLine = top;
            e.endLine = 6;
            e.x = x << 16;
            e.polygon = c;
            return e;
        };
        edges[0] = edge(10, 0, &a);
        edges[1] = edge(15, bTop, &b);
        edges[2] = edge(2, 0, &a);
        edges[3] = edge(5, bTop, &b);
    }
};

TEST(ScanConvert, InterleavedPolygonsArePairedByPolygon) {
    for (const bool byLine : {false, true}) {
        for (const int32_t bTop : {0, 3}) {
            SCOPED_TRACE(::testing::Message() << "line by line " << byLine << ", B from row " << bTop);
            TwoPolygons t(bTop);
            FXScanMultiPolygon(4, t.edges, byLine ? nullptr : FXTrapezoid_LightningProjective);
            for (int32_t y = 0; y < 6; ++y) {
                for (int32_t x = 0; x < 20; ++x) {
                    uint32_t want = 0;
                    if (x >= 2 && x <= 10) want = 0xAAAAAAAA;
                    if (y >= bTop && x >= 5 && x <= 15) want = 0xBBBBBBBB;  // B's pair comes after A's
                    ASSERT_EQ(t.dst.get32(x, y), want) << x << "," << y;
                }
            }
        }
    }
}

TEST(ScanConvert, CoincidentEdgesCancel) {
    TwoPolygons t(0);
    t.edges[1] = t.edges[0];  // A's right edge twice, B's left alone: B finds no partner after the pair
    t.edges[3] = t.edges[2];
    FXScanMultiPolygon(4, t.edges, FXTrapezoid_LightningProjective);
    for (uint8_t byte : t.dst.pixels)
        ASSERT_EQ(byte, 0);
}

TEST(ScanConvert, ClippedFillerIsTheUnclippedOneThenTheMask) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int32_t bytes = 1; bytes <= 4; ++bytes) {
        for (int iteration = 0; iteration < 40; ++iteration) {
            SCOPED_TRACE(::testing::Message() << bytes << " bytes, case " << iteration);
            const float angle = unit(rng) * 3.1416f;
            const float m[9] = {std::cos(angle),    std::sin(angle),    unit(rng) * 0.004f,
                                -std::sin(angle),   std::cos(angle),    unit(rng) * 0.004f,
                                30 + 5 * unit(rng), 20 + 5 * unit(rng), 1};
            Image src(25, 19, 4, 0x33);
            const Rect clip{1, 2, 44, 61};
            Image background(64, 45, bytes);
            for (uint8_t& b : background.pixels)
                b = static_cast<uint8_t>(rng());
            // Mask bounds offset from the destination's, one row short at the bottom.
            const Rect bounds{0, -3, 44, 61};
            const int32_t maskRowBytes = 10;
            std::vector<uint8_t> maskBits(static_cast<size_t>(maskRowBytes) * 44);
            for (uint8_t& b : maskBits)
                b = static_cast<uint8_t>(rng());
            PixMap mask{};
            mask.baseAddr = reinterpret_cast<Ptr>(maskBits.data());
            mask.rowBytes = maskRowBytes | 0x8000;  // the top bits are flags
            mask.bounds = bounds;
            auto bit = [&](int32_t x, int32_t y) {
                if (y < bounds.top || y >= bounds.bottom || x < bounds.left || x >= bounds.right)
                    return false;
                const int32_t i = x - bounds.left;
                return ((maskBits[(y - bounds.top) * maskRowBytes + i / 8] >> (7 - i % 8)) & 1) != 0;
            };
            for (const bool xorOp : {false, true}) {
                DrawSetup setup{xorOp ? testing::XorSpan : testing::CoordSpan};
                Image plain = background;
                Draw(src, plain, clip, m, setup);
                ASSERT_FALSE(gProbe.outside);
                const std::vector<uintptr_t> plainAlign = gProbe.align;
                std::vector<uint8_t> scratch(static_cast<size_t>(plain.rowBytes()) + 14 + 8);
                FXClipMask record{scratch.data() + 3, &mask, xorOp ? 1 : 0};
                Image clipped = background;
                setup.clip = &record;
                Draw(src, clipped, clip, m, setup);
                ASSERT_FALSE(gProbe.outside);
                EXPECT_EQ(gProbe.align, plainAlign);
                for (int32_t y = 0; y < background.height; ++y) {
                    for (int32_t x = 0; x < background.width; ++x) {
                        const uint8_t* want = bit(x, y) ? plain.at(x, y) : background.at(x, y);
                        ASSERT_EQ(std::memcmp(clipped.at(x, y), want, bytes), 0) << x << "," << y;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace raw
