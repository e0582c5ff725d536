// The H.263 encoder's motion estimation: the searches against brute force on ffmpeg-made frames,
// the error measures and half-sample grids against the Recommendation's averages, the vector
// predictors, the mode decision with forced refresh, and searches with hostile predictions kept
// inside the plane.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_motion.h"
#include "tests/support/guarded_pages.h"
#include "tests/support/test_data.h"

namespace {

constexpr int32_t kW = 176, kH = 144;

std::vector<uint8_t> ReadFrames(const char* name) {
    std::ifstream in(TestDataPath("/codecs/h26x/", name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A luma plane of a FrameStore in memory the test owns, margins holding the edge samples.
struct Plane {
    int32_t width, height, stride;
    std::vector<uint8_t> store;
    uint8_t* base;
    Plane(int32_t w, int32_t h, uint8_t* at = nullptr) : width(w), height(h), stride(w + 32) {
        if (!at) {
            store.resize(static_cast<size_t>(stride) * (h + 32));
            at = store.data();
        }
        base = at;
    }
    static size_t Bytes(int32_t w, int32_t h) { return static_cast<size_t>(w + 32) * (h + 32); }
    uint8_t* origin() const { return base + 16 * stride + 16; }
    void Fill(const uint8_t* picture) {
        for (int32_t y = -16; y < height + 16; ++y)
            for (int32_t x = -16; x < width + 16; ++x) {
                const int32_t sy = y < 0 ? 0 : y >= height ? height - 1 : y;
                const int32_t sx = x < 0 ? 0 : x >= width ? width - 1 : x;
                origin()[y * stride + x] = picture[sy * width + sx];
            }
    }
    int32_t at(int32_t y, int32_t x) const { return origin()[y * stride + x]; }
    FrameStore Store() const { return FrameStore{base, nullptr, nullptr, stride, height + 32}; }
};

// The Recommendation's half-sample value at (2y + hy, 2x + hx) half-samples.
int32_t HalfSample(const Plane& p, int32_t y2, int32_t x2) {
    const int32_t y = y2 >> 1, x = x2 >> 1;
    const int32_t a = p.at(y, x);
    if (!(x2 & 1) && !(y2 & 1)) return a;
    if (!(y2 & 1)) return (a + p.at(y, x + 1) + 1) >> 1;
    if (!(x2 & 1)) return (a + p.at(y + 1, x) + 1) >> 1;
    return (a + p.at(y, x + 1) + p.at(y + 1, x) + p.at(y + 1, x + 1) + 2) >> 2;
}

// The SAD of the source block at (x, y) against the reference displaced by (vx, vy) half-samples.
int32_t TrueSad(const Plane& src, const Plane& ref, int32_t y, int32_t x, int32_t vy, int32_t vx, int32_t n = 16,
                int32_t step = 1) {
    int32_t sad = 0;
    for (int32_t i = 0; i < n; i += step)
        for (int32_t j = 0; j < (n == 8 ? 8 : 16); j += step)
            sad += std::abs(src.at(y + i, x + j) - HalfSample(ref, 2 * (y + i) + vy, 2 * (x + j) + vx));
    return sad;
}

struct Tables {
    SundryTables* t = nullptr;
    Tables() { EXPECT_EQ(InitSundryTables(&t, kH26xEncoderMode), kErrNone); }
    ~Tables() { KillSundryTables(&t); }
};

struct Motion {
    MotionState* s = nullptr;
    Motion(int32_t w, int32_t h, int32_t flags, int32_t umv, int32_t refresh = 0) {
        EXPECT_EQ(H263ME_Init(&s, 132), kErrNone);
        H263ME_Prep(refresh, h, w, h, w, 0, 0, 0, umv, flags, &s->context);
    }
    ~Motion() { H263ME_Kill(&s); }
};

struct PanFrames {
    std::vector<uint8_t> bytes = ReadFrames("pan_176x144.y");
    Plane ref{kW, kH}, src{kW, kH};
    PanFrames() {
        EXPECT_EQ(bytes.size(), static_cast<size_t>(3 * kW * kH));
        ref.Fill(bytes.data());
        src.Fill(bytes.data() + kW * kH);
    }
};

TEST(H263MotionSearch, ErrorMeasuresStopAtTheirBoundAndAreExactBelowIt) {
    Tables tables;
    PanFrames f;
    for (int32_t flags : {kMEFullMode, kMEFastMode}) {
        Motion m(kW, kH, flags, 1);
        const MotionContext& ctx = m.s->context;
        const int32_t step = flags == kMEFastMode ? 2 : 1;
        for (int32_t n : {8, 16}) {
            const uint8_t* s = f.src.origin() + 32 * f.src.stride + 48;
            const uint8_t* r = f.ref.origin() + 30 * f.ref.stride + 45;
            const int32_t full = TrueSad(f.src, f.ref, 32, 48, -4, -6, n, step);
            EXPECT_EQ(PredErr3(n, s, r, INT_MAX, tables.t->abs, ctx), full);
            EXPECT_EQ(PredErr3(n, s, r, full + 1, tables.t->abs, ctx), full);
            EXPECT_GE(PredErr3(n, s, r, full, tables.t->abs, ctx), full);
            int32_t firstRow = 0;
            for (int32_t j = 0; j < (n == 8 ? 8 : 16); j += step) firstRow += std::abs(s[j] - r[j]);
            EXPECT_EQ(PredErr3(n, s, r, 0, tables.t->abs, ctx), firstRow);
            EXPECT_EQ(H263ME_PredErr(n, s, r, 10, 10, tables.t->abs, ctx), firstRow);
            EXPECT_EQ(H263ME_PredErr(n, s, r, INT_MAX, 10, tables.t->abs, ctx), full);
            EXPECT_EQ(PredErr3(0, s, r, 0, tables.t->abs, ctx), 0);

            // Grids and interpolated blocks hold the Recommendation's half-sample averages.
            uint8_t grid[2048];
            LHPIntp4(30, 45, n, grid, f.ref.origin(), ctx);
            for (int32_t hy = -1; hy <= 1; ++hy)
                for (int32_t hx = -1; hx <= 1; ++hx) {
                    if (!hx && !hy) continue;
                    const int32_t want = TrueSad(f.src, f.ref, 32, 48, 2 * -2 + hy, 2 * -3 + hx, n, step);
                    EXPECT_EQ(HP_PredErr4(n, s, H263GridEntry(grid, n, hx, hy, ctx), INT_MAX, tables.t->abs, ctx),
                              want)
                        << flags << " n " << n << " " << hx << "," << hy;
                    if (hx < 0 || hy < 0) continue;
                    DHPIntp(30, 45, hy, hx, n, m.s->halfPelBuffer, f.ref.origin(), ctx);
                    EXPECT_EQ(DHPErr(n, s, m.s->halfPelBuffer, INT_MAX, tables.t->abs, ctx), want);
                }
        }
    }
}

// The brute-force minimum of the exhaustive search: the left strip's first smallest SAD in raster
// order, unless the right strip's is smaller.
struct Best {
    int32_t sad, ox, oy;
};
Best BruteExhaustive(const Plane& src, const Plane& ref, int32_t y, int32_t x, int32_t cy, int32_t cx) {
    Best strips[2] = {{INT_MAX, 0, 0}, {INT_MAX, 0, 0}};
    for (int32_t oy = -15; oy <= 15; ++oy)
        for (int32_t ox = -15; ox <= 15; ++ox) {
            int32_t sad = 0;
            for (int32_t i = 0; i < 16; ++i)
                for (int32_t j = 0; j < 16; ++j) sad += std::abs(src.at(y + i, x + j) - ref.at(cy + oy + i, cx + ox + j));
            Best& b = strips[ox < 0 ? 0 : 1];
            if (sad < b.sad) b = {sad, ox, oy};
        }
    return strips[0].sad <= strips[1].sad ? strips[0] : strips[1];
}

TEST(H263MotionSearch, TheExhaustiveSearchFindsTheSmallestSadLeftStripFirst) {
    PanFrames f;
    int32_t checked = 0;
    for (int32_t r = 1; r < kH / 16 - 1; ++r)
        for (int32_t c = 1; c < kW / 16 - 1; ++c)
            for (const auto& centre : {std::pair{0, 0}, std::pair{-5, 9}, std::pair{16, -16}}) {
                const int32_t x = 16 * c, y = 16 * r, cx = x + centre.first, cy = y + centre.second;
                int32_t ox, oy;
                const uint8_t* area = f.ref.origin() + (cy - 16) * f.ref.stride + cx - 16;
                const int32_t sad = ExhaustiveSearchGeneralNonAligned(area, f.src.origin() + y * f.src.stride + x,
                                                                      f.ref.stride, f.src.stride, &ox, &oy);
                const Best b = BruteExhaustive(f.src, f.ref, y, x, cy, cx);
                ASSERT_EQ(sad, b.sad) << r << "," << c;
                ASSERT_EQ(ox, b.ox) << r << "," << c;
                ASSERT_EQ(oy, b.oy) << r << "," << c;
                ++checked;
            }
    EXPECT_EQ(checked, 7 * 9 * 3);
    // Equal minima in both strips: a flat area matches everywhere; the left strip's first position
    // (-15, -15) wins, and -16 is never examined.
    std::vector<uint8_t> flat(kW * kH, 77);
    Plane p(kW, kH);
    p.Fill(flat.data());
    int32_t ox, oy;
    EXPECT_EQ(ExhaustiveSearchGeneralNonAligned(p.origin() + 16 * p.stride + 16, p.origin() + 32 * p.stride + 32,
                                                p.stride, p.stride, &ox, &oy),
              0);
    EXPECT_EQ(ox, -15);
    EXPECT_EQ(oy, -15);
}

TEST(H263MotionSearch, TheFullSearchFindsTheSmallestCostPlusSadInItsWindow) {
    Tables tables;
    PanFrames f;
    for (int32_t umv : {1, 0}) {
        Motion m(kW, kH, kMEFullMode, umv);
        const MotionContext& ctx = m.s->context;
        for (int32_t r = 0; r < kH / 16; ++r)
            for (int32_t c = 0; c < kW / 16; ++c)
                for (const auto& pred : {std::pair{0, 0}, std::pair{22, -14}, std::pair{-3, 7}}) {
                    const int32_t x = 16 * c, y = 16 * r;
                    MotionRecord rec{};
                    Motion_MBFS(y, x, 16, f.src.origin(), f.ref.origin(), 15, &rec, m.s, pred.first, pred.second,
                                tables.t);
                    int32_t cx, cy;
                    H263SearchCentre(y, x, 16, pred.first, pred.second, ctx, &cx, &cy);
                    const int32_t lo = umv ? -15 : 0, hiX = umv ? kW + 15 - 16 : kW - 16,
                                  hiY = umv ? kH + 15 - 16 : kH - 16;
                    int32_t best = TrueSad(f.src, f.ref, y, x, 2 * (cy - y), 2 * (cx - x)), bestSad = best;
                    for (int32_t py = std::max(cy - 15, lo); py < std::min(cy + 15, hiY); ++py)
                        for (int32_t px = std::max(cx - 15, lo); px < std::min(cx + 15, hiX); ++px) {
                            if (px == cx && py == cy) continue;
                            const int32_t cost = (cx - px) * (cx - px) + (cy - py) * (cy - py);
                            const int32_t sad = TrueSad(f.src, f.ref, y, x, 2 * (py - y), 2 * (px - x));
                            if (cost + sad < best) {
                                best = cost + sad;
                                bestSad = sad;
                            }
                        }
                    ASSERT_EQ(rec.sad, bestSad) << umv << " " << r << "," << c;
                    const int32_t dx = rec.mvx / 2 - (cx - x), dy = rec.mvy / 2 - (cy - y);
                    ASSERT_EQ(rec.sad + dx * dx + dy * dy, best) << umv << " " << r << "," << c;
                    EXPECT_EQ(rec.normError, (rec.sad + 128) / 256);
                }
    }
}

TEST(H263MotionSearch, WindowsAndSkipsFollowTheEdges) {
    Tables tables;
    // A block 15 samples past the left and top edges is the farthest the unrestricted search
    // reaches; a prediction past that is held there.
    Motion m(kW, kH, kMEFullMode, 1);
    struct Centre {
        int32_t y, x, px, py, cx, cy;
    };
    const Centre centres[] = {{0, 0, -32, -31, -15, -15}, {128, 160, 32, 32, 175, 143}, {16, 16, -3, 40, 14, 36},
                              {0, 0, -2, -1, -1, -1}};
    for (const Centre& c : centres) {
        int32_t cx, cy;
        H263SearchCentre(c.y, c.x, 16, c.px, c.py, m.s->context, &cx, &cy);
        EXPECT_EQ(cx, c.cx);
        EXPECT_EQ(cy, c.cy);
    }
    Motion fixed(kW, kH, kMEFullMode, 0);
    int32_t cx, cy;
    H263SearchCentre(0, 160, 16, 32, -32, fixed.s->context, &cx, &cy);
    EXPECT_EQ(cx, kW - 16);
    EXPECT_EQ(cy, 0);

    // The predictor test keeps the prediction's integer part: -3 half-samples is -2 samples.
    PanFrames f;
    MotionRecord rec{};
    Motion_MB4step(32, 32, 16, f.src.origin(), f.ref.origin(), 15, &rec, m.s, -3, 40, tables.t);
    EXPECT_EQ(rec.mvx, -4);
    EXPECT_EQ(rec.mvy, 40);
    EXPECT_EQ(rec.sad, TrueSad(f.src, f.ref, 32, 32, 40, -4));

    // Half-sample refinement moves a component by at most one, skipping the ring outside the
    // picture without unrestricted vectors.
    for (int32_t r = 0; r < kH / 16; ++r)
        for (int32_t c = 0; c < kW / 16; ++c) {
            MotionRecord h{0, 0, 0, 0, 0};
            const int32_t x = 16 * c, y = 16 * r;
            const int32_t sad0 = TrueSad(f.src, f.ref, y, x, 0, 0);
            const int32_t got = Motion_DoHalfPel(&h, 16, y, x, sad0, f.ref.origin(),
                                                 f.src.origin() + y * f.src.stride + x, fixed.s->halfPelBuffer,
                                                 fixed.s->context, tables.t->abs);
            EXPECT_LE(std::abs(h.mvx), 1);
            EXPECT_LE(std::abs(h.mvy), 1);
            EXPECT_EQ(got, TrueSad(f.src, f.ref, y, x, h.mvy, h.mvx));
            if (c == 0) {
                EXPECT_GE(h.mvx, 0);
            }
            if (r == 0) {
                EXPECT_GE(h.mvy, 0);
            }
            if (x + 17 >= kW) {
                EXPECT_LE(h.mvx, 0);
            }
            if (y + 17 >= kH) {
                EXPECT_LE(h.mvy, 0);
            }
        }
}

TEST(H263MotionSearch, TheThreeStepSearchKeepsAGoodCentreAndFindsAFarMatch) {
    Tables tables;
    for (int32_t bump : {79, 80}) {
        std::vector<uint8_t> picture(kW * kH, 50);
        // The source block at (32, 48) is the reference at (40, 48): two raised samples at block
        // columns 12 and 13, which the reference holds 8 columns further right only.
        std::vector<uint8_t> source = picture;
        for (const auto& [col, v] : {std::pair{12, 200}, std::pair{13, bump}}) {
            source[48 * kW + 32 + col] = static_cast<uint8_t>(50 + v);
            picture[48 * kW + 40 + col] = static_cast<uint8_t>(50 + v);
        }
        Plane ref(kW, kH), src(kW, kH);
        ref.Fill(picture.data());
        src.Fill(source.data());
        Motion m(kW, kH, kMEFullMode, 0);
        MotionRecord rec{};
        Motion_MB2(48, 32, 16, src.origin(), ref.origin(), 15, &rec, m.s->context, m.s->halfPelBuffer, tables.t->abs,
                   0, 0);
        if (bump == 79) {  // 279 - 24 = 255: the centre stays, with its true SAD
            EXPECT_EQ(rec.mvx, 0);
            EXPECT_EQ(rec.sad, 279);
        } else {
            EXPECT_EQ(rec.mvx, 16);
            EXPECT_EQ(rec.mvy, 0);
            EXPECT_EQ(rec.sad, 0);
        }
    }
}

TEST(H263MotionPredictors, MediansFollowTheNeighbourRules) {
    static MotionState s{};
    auto set = [&](int32_t k, int32_t r, int32_t c, int8_t x, int8_t y) {
        s.records[k][r + 1][c + 1].mvx = x;
        s.records[k][r + 1][c + 1].mvy = y;
    };
    std::memset(s.records, 0, sizeof s.records);
    set(0, 1, 3, 6, -2);   // left of (1, 4)
    set(0, 0, 4, 10, 4);   // above
    set(0, 0, 5, -8, 12);  // above right
    set(0, 0, 10, 9, 9);   // above right of (1, 9) in QCIF... column 10 is the last
    set(0, 1, 9, -1, 3);
    struct Case {
        int32_t r, c, gob, format, x, y;
    };
    const Case cases[] = {
        {1, 4, 0, kH263QCIF, 6, 4},     // median(6, 10, -8), median(-2, 4, 12)
        {1, 4, 1, kH263QCIF, 6, -2},    // after a GOB header: the left vector
        {0, 5, 0, kH263QCIF, 10, 4},    // first row: the left neighbour (0, 4)
        {1, 10, 0, kH263QCIF, 0, 3},    // last column: median(-1, 9, 0) and median(3, 9, 0)
        {1, 10, 1, kH263QCIF, -1, 3},   // last column after a header: median(left, left, 0)
        {1, 0, 0, kH263QCIF, 0, 0},     // column 0: median(0, above (0,0), above right (0,1))
        {1, 7, 0, kH263SubQCIF, 0, 0},  // sub-QCIF's last column is 7
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pvx(s.records[0], c.r, c.c, c.gob, c.format), c.x) << c.r << "," << c.c << " " << c.gob;
        EXPECT_EQ(pvy(s.records[0], c.r, c.c, c.gob, c.format), c.y) << c.r << "," << c.c << " " << c.gob;
    }
    // Annex F: block 3 at column 0 is the median of 0 and blocks 1 and 2 of its own macroblock;
    // block 4 never looks outside it.
    set(1, 2, 0, 4, 0);
    set(2, 2, 0, 8, 0);
    set(3, 2, 0, -6, 0);
    set(4, 2, 1, 100, 0);  // the left neighbour of (2, 2)'s block 3
    EXPECT_EQ(pvx4(s.records, 3, 2, 0, 0, kH263QCIF), 4);
    EXPECT_EQ(pvx4(s.records, 4, 2, 0, 0, kH263QCIF), 4);  // median(-6, 4, 8)
    set(1, 2, 2, 1, 0);
    set(2, 2, 2, 2, 0);
    EXPECT_EQ(pvx4(s.records, 3, 2, 2, 0, kH263QCIF), 2);  // median(100, 1, 2)
    set(2, 2, 1, 30, 0);                                    // block 2 of the left macroblock
    set(3, 1, 2, 20, 0);                                    // block 3 above
    set(3, 1, 3, 25, 0);                                    // block 3 above right
    EXPECT_EQ(pvx4(s.records, 1, 2, 2, 0, kH263QCIF), 25);
    EXPECT_EQ(pvx4(s.records, 0, 2, 2, 1, kH263QCIF), 30);  // header: median(30, 30, 30)
    set(4, 1, 2, -9, 0);
    EXPECT_EQ(pvx4(s.records, 2, 2, 2, 0, kH263QCIF), 1);  // median(1, -9, 25)
}

TEST(H263MotionModes, TheIntraTestAndForcedRefreshDecideAsTheirThresholdsSay) {
    struct Case {
        int32_t refresh, sad, mode;
    };
    const Case cases[] = {{0, 1127, 0}, {0, 1128, 3}, {1, 1128, 0}, {1, 1129, 3}};
    for (const Case& c : cases) {
        Motion m(kW, kH, kMEFullMode, 1, c.refresh);
        m.s->stats[2][3] = {90, 1000, 4};
        MotionRecord& rec = m.s->records[0][3][4];
        rec = {6, -2, 0, 5, c.sad};
        m.s->records[1][3][4].mvx = 3;
        H263ME_DecideMode(m.s, 2, 3);
        EXPECT_EQ(rec.mode, c.mode) << c.refresh << " " << c.sad;
        if (c.mode == 3) {
            EXPECT_EQ(rec.mvx, 0);
            EXPECT_EQ(m.s->records[1][3][4].mvx, 0);
            EXPECT_EQ(rec.sad, 1000);
            EXPECT_EQ(rec.normError, 4);
            EXPECT_EQ(m.s->intraCount, 1u);
            EXPECT_EQ(m.s->chosenIntraCount, c.refresh ? 1u : 0u);
        } else {
            EXPECT_EQ(rec.mvx, 6);
        }
    }
    // A counter of 2 becomes 1 with the zero vector; at the next picture L is 1 and the
    // macroblock is refreshed.
    Motion m(kW, kH, kMEFullMode, 1, 1);
    m.s->stats[0][0] = {0, 10, 0};
    m.s->refreshCounters[0][0] = 2;
    for (int32_t round = 0; round < 2; ++round) {
        m.s->records[0][1][1] = {0, 0, 0, 0, 5};
        H263ME_DecideMode(m.s, 0, 0);
    }
    EXPECT_EQ(m.s->records[0][1][1].mode, 3);
    EXPECT_EQ(m.s->refreshCounters[0][0], 132);
    EXPECT_EQ(m.s->chosenIntraCount, 0u);
    // The counter follows the area the vector points into: 33 half-samples is one column right
    // and one half-sample further, so the counters of (1, 2) and (1, 3) count; 32 stays at (1, 2).
    for (const auto& [mvx, want] : {std::pair{33, 4}, std::pair{32, 9}}) {
        Motion n(kW, kH, kMEFullMode, 1, 1);
        n.s->stats[1][2] = {0, 10, 0};
        n.s->refreshCounters[1][2] = 10;
        n.s->refreshCounters[1][3] = 20;
        n.s->refreshCounters[1][4] = 5;
        n.s->records[0][2][3] = {static_cast<int8_t>(mvx), 0, 0, 0, 5};
        H263ME_DecideMode(n.s, 1, 2);
        EXPECT_EQ(n.s->refreshCounters[1][2], want) << mvx;
    }
}

TEST(H263MotionDrivers, ThePanIsFoundAndTheCountsAddUp) {
    Tables tables;
    PanFrames f;
    const FrameStore src = f.src.Store(), ref = f.ref.Store();
    uint8_t gob[18] = {};
    for (int32_t vector : {0, 1}) {
        Motion m(kW, kH, kMEFullMode | (vector ? kMEVectorUnit : 0), 1);
        H263ME_BlkStat(m.s->stats, f.src.origin(), f.src.stride, kMEFullMode, tables.t->abs, 0, 11, 0, 9);
        (vector ? H263ME_GetVectorsUMVAltivec : H263ME_GetVectorsUMV)(m.s, &src, &ref, 15, 0, gob, kH263QCIF,
                                                                      tables.t);
        EXPECT_EQ(m.s->visitedCount, 99u);
        int32_t found = 0;
        for (int32_t r = 0; r < 9; ++r)
            for (int32_t c = 0; c < 11; ++c) {
                const MotionRecord& rec = m.s->records[0][r + 1][c + 1];
                const int32_t x = 16 * c, y = 16 * r;
                if (rec.mode == 0) {
                    EXPECT_EQ(rec.sad, TrueSad(f.src, f.ref, y, x, rec.mvy, rec.mvx));
                }
                // Blocks whose match lies inside the reference picture find the pan exactly.
                if (x + 11 + 16 <= kW && y - 7 >= 0 && rec.mvx == 22 && rec.mvy == -14 && rec.sad == 0) ++found;
            }
        EXPECT_GE(found, 60) << vector;
    }
    // The checkerboard driver visits every primary macroblock and every secondary one in bounds.
    Motion m(kW, 136, kMEFastMode, 0);
    H263ME_Prep(0, 136, 170, kH, kW, 0, 0, 0, 0, kMEFastMode, &m.s->context);
    H263ME_BlkStat(m.s->stats, f.src.origin(), f.src.stride, kMEFastMode, tables.t->abs, 0, 11, 0, 9);
    H263ME_GetVectors(m.s, &src, &ref, 15, 0, tables.t->abs);
    // 9 rows x 11 columns: 50 primary; secondary in rows < 9 (136 + 8 = 144) and columns < 11.
    EXPECT_EQ(m.s->visitedCount, 50u + 49u);
    H263ME_Prep(0, 130, 170, kH, kW, 0, 0, 0, 0, kMEFastMode, &m.s->context);
    m.s->visitedCount = 0;
    H263ME_GetVectors(m.s, &src, &ref, 15, 0, tables.t->abs);
    EXPECT_EQ(m.s->visitedCount, 50u + 44u);  // the 5 secondary macroblocks of row 8 are past 130 + 8
    H263ME_Intracize(m.s);
    for (int32_t r = 0; r < 9; ++r)
        for (int32_t c = 0; c < 11; ++c) {
            EXPECT_EQ(m.s->records[0][r + 1][c + 1].mode, 3);
            EXPECT_EQ(m.s->records[0][r + 1][c + 1].sad, m.s->stats[r][c].deviation);
        }
}

TEST(H263MotionDrivers, BlockStatisticsCountTheirSamples) {
    Tables tables;
    std::vector<uint8_t> picture(kW * kH);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) picture[y * kW + x] = static_cast<uint8_t>((x & 1) ? 200 : 10 + y);
    Plane p(kW, kH);
    p.Fill(picture.data());
    BlockStats full{}, fast{};
    H263ME_computeBlkStat(&full, p.origin(), 16, p.stride, kMEFullMode, tables.t->abs);
    H263ME_computeBlkStat(&fast, p.origin(), 16, p.stride, kMEFastMode, tables.t->abs);
    // Full: columns alternate 10 + y and 200; fast sees the even columns and rows only.
    int32_t sum = 0;
    for (int32_t y = 0; y < 16; ++y) sum += 8 * (10 + y) + 8 * 200;
    EXPECT_EQ(full.mean, (sum + 128) / 256);
    int32_t dev = 0;
    for (int32_t y = 0; y < 16; ++y) dev += 8 * std::abs(10 + y - full.mean) + 8 * std::abs(200 - full.mean);
    EXPECT_EQ(full.deviation, dev);
    EXPECT_EQ(full.meanDeviation, (dev + 128) / 256);
    EXPECT_EQ(fast.mean, (8 * (10 + 12 + 14 + 16 + 18 + 20 + 22 + 24) + 32) / 64);
}

// Searches at every macroblock of sub-QCIF and CIF with hostile predictions read only the plane:
// placed against inaccessible pages on either side, any read past it faults.
TEST(H263MotionDrivers, HostilePredictionsStayInsideThePlane) {
    Tables tables;
    for (const auto& [w, h] : {std::pair{128, 96}, std::pair{352, 288}}) {
        const size_t bytes = Plane::Bytes(w, h);
        GuardedPages refPages(bytes / GuardedPages::PageSize() + 2);
        std::vector<uint8_t> content(static_cast<size_t>(w) * h + 5);  // the reference starts 5 in
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
        Plane src(w, h);
        src.Fill(content.data());
        for (bool atEnd : {false, true}) {
            Plane ref(w, h, atEnd ? refPages.Tail(bytes) : refPages.data());
            ref.Fill(content.data() + 5);
            for (int32_t umv : {1, 0})
                for (int32_t flags : {kMEFullMode, kMEFastMode}) {
                    Motion m(w, h, flags, umv);
                    for (int32_t r = 0; r < h / 16; ++r)
                        for (int32_t c = 0; c < w / 16; ++c)
                            for (int32_t px : {-32, -31, 31, 32})
                                for (int32_t py : {-32, -31, 31, 32}) {
                                    MotionRecord rec{};
                                    const int32_t x = 16 * c, y = 16 * r;
                                    Motion_MB4step(y, x, 16, src.origin(), ref.origin(), 15, &rec, m.s, px, py,
                                                   tables.t);
                                    Motion_MBFS(y, x, 16, src.origin(), ref.origin(), 15, &rec, m.s, px, py, tables.t);
                                    Motion_DoHalfPel(&rec, 16, y + rec.mvy / 2, x + rec.mvx / 2, rec.sad,
                                                     ref.origin(), src.origin() + y * src.stride + x,
                                                     m.s->halfPelBuffer, m.s->context, tables.t->abs);
                                    Motion_MB2(y, x, 16, src.origin(), ref.origin(), 15, &rec, m.s->context,
                                               m.s->halfPelBuffer, tables.t->abs, px, py);
                                }
                    // The drivers, with neighbours' vectors as hostile as the records can hold.
                    for (auto& row : m.s->records[0])
                        for (MotionRecord& rec : row) rec.mvx = rec.mvy = (&rec - &row[0]) % 2 ? 127 : -128;
                    const FrameStore s = src.Store(), rs = ref.Store();
                    uint8_t gob[18] = {};
                    const int32_t format = w == 128 ? kH263SubQCIF : kH263CIF;
                    H263ME_BlkStat(m.s->stats, src.origin(), src.stride, flags, tables.t->abs, 0, w / 16, 0, h / 16);
                    if (flags == kMEFastMode) {
                        H263ME_GetVectors(m.s, &s, &rs, 15, 0, tables.t->abs);
                    } else {
                        H263ME_GetVectorsUMV(m.s, &s, &rs, 15, 0, gob, format, tables.t);
                        H263ME_GetVectorsUMVAltivec(m.s, &s, &rs, 15, 0, gob, format, tables.t);
                    }
                }
        }
    }
}

}  // namespace
