// The H.263 post-filters: the edge filter's strength by quantiser with its floor shifts, which
// edges the deblocking touches, and the median filter's threshold and the macroblocks it skips.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_filters.h"
#include "codecs/image/h26x/h263/h263_motion.h"

namespace {

struct Abs {
    SundryTables* t = nullptr;
    Abs() { EXPECT_EQ(InitSundryTables(&t, kH26xDecoderMode), kErrNone); }
    ~Abs() { KillSundryTables(&t); }
};

TEST(H263PostFilters, TheEdgeFilterFollowsTheQuantiser) {
    Abs abs;
    struct Case {
        int32_t a, b, c, d, q, wa, wb, wc, wd;
    };
    const Case cases[] = {
        {100, 100, 132, 132, 2, 100, 100, 132, 132}, {100, 100, 132, 132, 1, 100, 100, 132, 132},
        {100, 100, 132, 132, 3, 101, 103, 129, 131}, {100, 100, 132, 132, 4, 103, 106, 126, 129},
        {100, 100, 132, 132, 5, 104, 109, 123, 128}, {100, 100, 132, 132, 6, 106, 112, 120, 126},
        {100, 100, 132, 132, 7, 106, 112, 120, 126}, {100, 100, 132, 132, 31, 106, 112, 120, 126},
        {100, 100, 99, 99, 7, 100, 99, 100, 99},      {100, 100, 101, 101, 7, 100, 100, 101, 101},
        {0, 255, 0, 255, 31, 64, 95, 160, 191},      {255, 0, 255, 0, 31, 192, 159, 96, 63},
    };
    for (const Case& c : cases) {
        uint8_t a = static_cast<uint8_t>(c.a), b = static_cast<uint8_t>(c.b), cc = static_cast<uint8_t>(c.c),
                d = static_cast<uint8_t>(c.d);
        H26xFilterEdge(&a, &b, &cc, &d, c.q, abs.t->abs);
        EXPECT_EQ(a, c.wa) << c.q << " " << c.c;
        EXPECT_EQ(b, c.wb) << c.q << " " << c.c;
        EXPECT_EQ(cc, c.wc) << c.q << " " << c.c;
        EXPECT_EQ(d, c.wd) << c.q << " " << c.c;
    }
}

// A padded QCIF store: luma 16 samples of border, chroma 8.
struct Picture {
    static constexpr int32_t W = 176, H = 144, S = W + 32;
    std::vector<uint8_t> y = std::vector<uint8_t>(S * (H + 32)), cb = std::vector<uint8_t>((S / 2) * (H / 2 + 16)),
                         cr = cb;
    uint8_t* Y() { return y.data() + 16 * S + 16; }
    uint8_t* Cb() { return cb.data() + 8 * (S / 2) + 8; }
    uint8_t* Cr() { return cr.data() + 8 * (S / 2) + 8; }
};

TEST(H263PostFilters, DeblockingTouchesBlockEdgesOnly) {
    Abs abs;
    uint8_t quant[18 * 22];
    std::fill(std::begin(quant), std::end(quant), 12);
    // Luma in 8x8 blocks alternating 100 and 132 in columns; every sample more than two away from
    // a vertical block edge keeps its value, and the border is never read into.
    Picture p;
    for (int32_t yy = -16; yy < Picture::H + 16; ++yy)
        for (int32_t x = -16; x < Picture::W + 16; ++x) p.Y()[yy * Picture::S + x] = ((x >> 3) & 1) ? 132 : 100;
    std::fill(p.cb.begin(), p.cb.end(), 90);
    std::fill(p.cr.begin(), p.cr.end(), 160);
    const std::vector<uint8_t> before = p.y;
    FILT_BlkEdge_H263P(p.Y(), p.Cb(), p.Cr(), Picture::W, Picture::H, Picture::S, quant, 99, abs.t->abs);
    for (int32_t yy = 0; yy < Picture::H; ++yy)
        for (int32_t x = 0; x < Picture::W; ++x) {
            const uint8_t v = p.Y()[yy * Picture::S + x];
            const int32_t m = x & 7;
            if ((x >= 8 && m <= 1) || (m >= 6 && x + 2 < Picture::W)) continue;
            ASSERT_EQ(v, ((x >> 3) & 1) ? 132 : 100) << x << "," << yy;
        }
    EXPECT_EQ(p.Y()[0 * Picture::S + 8], 120);  // C of a 100 | 132 edge at QUANT 12
    EXPECT_EQ(p.Y()[0 * Picture::S + 7], 112);
    for (int32_t x = -16; x < 0; ++x) EXPECT_EQ(p.Y()[x], before[16 * Picture::S + 16 + x]);
    for (uint8_t v : p.cb) ASSERT_EQ(v, 90);  // flat planes stay flat
    for (uint8_t v : p.cr) ASSERT_EQ(v, 160);
    // Planes of 8 samples or fewer have no inner edges.
    Picture q;
    for (size_t i = 0; i < q.y.size(); ++i) q.y[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> small = q.y;
    FILT_PostHorizEdgeLuma(q.Y(), 176, 8, Picture::S, quant, 0, abs.t->abs);
    FILT_PostVertEdgeLuma(q.Y(), 8, 144, Picture::S, quant, 0, abs.t->abs);
    EXPECT_EQ(q.y, small);
}

TEST(H263PostFilters, TheMedianFilterTouchesCoarseInterMacroblocksOnly) {
    // The threshold: 100, 90, 95 become 100, 95, 95; the spike 100, 10, 100 stays.
    uint8_t row[16];
    std::fill(std::begin(row), std::end(row), 100);
    row[5] = 90, row[6] = 95, row[10] = 10;
    FILT_Median1x3Thresh(row, 1, 16, 16);
    EXPECT_EQ(row[4], 100);
    EXPECT_EQ(row[5], 95);
    EXPECT_EQ(row[6], 95);
    EXPECT_EQ(row[10], 10);

    static MotionRecord records[19][24]{};
    const int32_t intraType[5] = {0, 0, 0, 1, 1};
    uint8_t quant[18 * 22];
    std::fill(std::begin(quant), std::end(quant), 9);
    quant[1] = 8;                      // macroblock (0, 1)
    records[1][3].mode = kH263Intra;   // (0, 2)
    records[1][4].mode = kH263IntraQ;  // (0, 3)
    Picture p;
    std::fill(p.y.begin(), p.y.end(), 100);
    uint8_t* y = p.Y();
    for (int32_t mb = 0; mb < 5; ++mb) {
        uint8_t* at = y + 16 * mb;
        at[3 * Picture::S + 5] = 90;                        // a dip: filled in where filtered
        at[0] = 200, at[15] = 3, at[15 * Picture::S] = 7;  // corners stay
    }
    FILT_MedianFrame(y, Picture::H, Picture::W, Picture::S, quant, intraType, records);
    for (int32_t mb = 0; mb < 5; ++mb) {
        const uint8_t* at = y + 16 * mb;
        const bool filtered = mb == 0 || mb == 4;
        EXPECT_EQ(at[3 * Picture::S + 5], filtered ? 100 : 90) << mb;
        EXPECT_EQ(at[0], 200) << mb;
        EXPECT_EQ(at[15], 3) << mb;
        EXPECT_EQ(at[15 * Picture::S], 7) << mb;
    }
}

}  // namespace
