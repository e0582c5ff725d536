// The scaling geometry: column tables by both methods (with deblocking and mirroring), the row tables of
// every field mode and their even and odd passes, and the pass entries of a clipped destination.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "codecs/base/transfer/scaling_globals.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

MatrixRecord Scale(Fixed h, Fixed v) {
    return MatrixRecord{{{h, 0, 0}, {0, v, 0}, {0, 0, 0x40000000}}};
}

Rect R(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    return Rect{top, left, bottom, right};
}

Pairs Read(const ScalingIndexPair* t, int n) {
    Pairs out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(t[i].first, t[i].second);
    return out;
}

struct Geometry {
    std::unique_ptr<ScalingGlobals> g = std::make_unique<ScalingGlobals>();
    Geometry() {
        g->fieldMode = kScalingFieldProgressive;
        g->horizontalFilter = 1;
    }
    ~Geometry() {
        DisposeIndexArrayHTables(g.get());
        DisposeColumnTables(g.get());
    }
    VYStatus Run(Fixed h, Fixed v, Rect src, Rect dst) {
        return CalculateScaling(g.get(), Scale(h, v), src, dst, dst);
    }
};

}  // namespace

TEST(ScalingGeometry, ColumnTablesByMethod) {
    struct Case {
        const char* what;
        int srcWidth, dstWidth;
        Fixed hscale;
        bool deblock;
        uint8_t shift;
        Pairs a, b;
    };
    const Case cases[] = {
        {"same width: pure pairs",
         4,
         4,
         0x10000,
         false,
         0,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"same width, doubled indices",
         4,
         4,
         0x10000,
         false,
         1,
         {{0, 0}, {2, 2}, {4, 4}, {6, 6}},
         {{0, 0}, {2, 2}, {4, 4}, {6, 6}}},
        {"double width: one pure, one blend; the right edge repeats",
         4,
         8,
         0x20000,
         false,
         0,
         {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 3}},
         {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 3}}},
        // Steps of a third: a first run of 4 (the even split with one more pure in A), then runs of 3 whose
        // split alternates between A and B.
        {"odd runs alternate",
         4,
         12,
         0x30000,
         false,
         0,
         {{0, 0}, {0, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {2, 3}, {3, 3}, {3, 3}},
         {{0, 0}, {0, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 2}, {1, 2}, {2, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 3}}},
        // Halving: each destination column blends two source columns.
        {"half width",
         8,
         4,
         0x8000,
         false,
         0,
         {{0, 1}, {2, 3}, {4, 5}, {6, 7}},
         {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},
        // A mirrored shrink takes the expanding walk and is reversed.
        {"mirrored shrink",
         8,
         4,
         -0x8000,
         false,
         0,
         {{6, 7}, {4, 4}, {2, 4}, {0, 0}},
         {{6, 6}, {4, 6}, {2, 2}, {0, 2}}},
        {"mirrored same width",
         4,
         4,
         -0x10000,
         false,
         0,
         {{3, 3}, {2, 2}, {1, 2}, {0, 0}},
         {{3, 3}, {2, 3}, {1, 1}, {0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry geo;
        geo.g->deblock = c.deblock;
        geo.g->columnIndexShift = c.shift;
        ASSERT_EQ(geo.Run(c.hscale, 0x10000, R(0, 0, 4, static_cast<int16_t>(c.srcWidth)),
                          R(0, 0, 4, static_cast<int16_t>(c.dstWidth))),
                  kErrNone);
        EXPECT_EQ(Read(geo.g->columnsA, c.dstWidth), c.a);
        EXPECT_EQ(Read(geo.g->columnsB, c.dstWidth), c.b);
    }
}

TEST(ScalingGeometry, DeblockingBlendsAcrossBlockEdges) {
    Geometry geo;
    geo.g->deblock = 1;
    geo.g->deblockColumns = geo.g->deblockRows = 8;
    ASSERT_EQ(geo.Run(0x10000, 0x10000, R(0, 0, 16, 16), R(0, 0, 16, 16)), kErrNone);
    const Pairs a = Read(geo.g->columnsA, 16);
    EXPECT_EQ(a[6], std::make_pair(6, 6));
    EXPECT_EQ(a[7], std::make_pair(7, 8)) << "the last column of a block blends with the next block";
    EXPECT_EQ(a[15], std::make_pair(15, 15)) << "clamped at the right edge";
    const Pairs rows = Read(geo.g->rowTables[0][0], 16);
    EXPECT_EQ(rows[7], std::make_pair(7, 8));
    EXPECT_EQ(rows[8], std::make_pair(8, 8));

    // Expanding: the run on the last column of a block is one pure entry and the rest blends.
    Geometry wide;
    wide.g->deblock = 1;
    wide.g->deblockColumns = 8;
    ASSERT_EQ(wide.Run(0x40000, 0x10000, R(0, 0, 4, 16), R(0, 0, 4, 64)), kErrNone);
    EXPECT_EQ(Read(wide.g->columnsA + 28, 4), (Pairs{{7, 7}, {7, 8}, {7, 8}, {7, 8}}));
    EXPECT_EQ(Read(wide.g->columnsA + 24, 4), (Pairs{{6, 6}, {6, 6}, {6, 6}, {6, 7}}));
}

TEST(ScalingGeometry, OddSizesRoundUpTheTables) {
    // A width of 7 makes 8-entry column tables and a height of 5 an 8-entry frame table (4-entry passes);
    // the entries past the destination are the clamped continuation (ASan checks the sizes).
    Geometry geo;
    ASSERT_EQ(geo.Run(0x10000, 0x10000, R(0, 0, 5, 7), R(0, 0, 5, 7)), kErrNone);
    EXPECT_EQ(Read(geo.g->columnsA + 6, 2), (Pairs{{6, 6}, {6, 6}}));
    EXPECT_EQ(Read(geo.g->rowTables[0][0], 8),
              (Pairs{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {4, 4}, {4, 4}, {4, 4}}));
    EXPECT_EQ(Read(geo.g->rowTables[0][1], 4), (Pairs{{0, 0}, {2, 2}, {4, 4}, {4, 4}}));
    EXPECT_EQ(Read(geo.g->rowTables[0][2], 4), (Pairs{{1, 1}, {3, 3}, {4, 4}, {4, 4}}));
    EXPECT_EQ(geo.g->rowTables[1][1], nullptr) << "a progressive frame has no field tables";
}

TEST(ScalingGeometry, ClippedPassesStartAndCount) {
    // Clip rows 3..10 of a 12-row destination: pass 0 draws 3..10, pass 1 rows 4, 6, 8, 10 and pass 2
    // rows 3, 5, 7, 9; the clip's left edge is the first column.
    Geometry geo;
    const Rect dst = R(20, 30, 32, 46);
    ASSERT_EQ(CalculateScaling(geo.g.get(), Scale(0x10000, 0x10000), R(0, 0, 12, 16), dst, R(23, 35, 31, 46)),
              kErrNone);
    struct Expect {
        int rowCount, firstRowIndex, firstDstRow, rowStep, rowParity, dstRowShift;
        uint8_t dither[4];
    };
    const Expect want[3] = {
        {8, 3, 3, 1, 0, 0, {0, 2, 1, 3}}, {4, 2, 4, 2, 0, 1, {0, 1, 0, 1}}, {4, 1, 3, 2, 1, 1, {2, 3, 2, 3}}};
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        const ScalingPassEntry& e = geo.g->passes[0][pass];
        EXPECT_EQ(e.rowCount, want[pass].rowCount);
        EXPECT_EQ(e.firstRowIndex, want[pass].firstRowIndex);
        EXPECT_EQ(e.firstDstRow, static_cast<uint32_t>(want[pass].firstDstRow));
        EXPECT_EQ(e.rowStep, want[pass].rowStep);
        EXPECT_EQ(e.rowParity, want[pass].rowParity);
        EXPECT_EQ(e.dstRowShift, want[pass].dstRowShift);
        EXPECT_EQ(e.srcRowShift, 0);
        EXPECT_EQ(e.firstColumn, 5);
        EXPECT_EQ(e.dstColumn, 5);
        EXPECT_EQ(std::vector<uint8_t>(e.ditherOffsets, e.ditherOffsets + 4),
                  std::vector<uint8_t>(want[pass].dither, want[pass].dither + 4));
        // The pass's rows are the frame table's rows of its destination rows.
        const ScalingIndexPair* t = geo.g->rowTables[0][pass] + e.firstRowIndex;
        for (int k = 0; k < e.rowCount; ++k)
            EXPECT_EQ(t[k].first, e.firstDstRow + k * e.rowStep);
    }
    EXPECT_EQ(geo.g->passes[0][0].columnsA, geo.g->columnsA);
    EXPECT_EQ(geo.g->passes[0][1].columnsB, geo.g->columnsA) << "even rows take table A";
    EXPECT_EQ(geo.g->passes[0][2].columnsA, geo.g->columnsB) << "odd rows take table B";
    EXPECT_EQ(geo.g->clipWidth, 11);

    // A clip reaching outside the destination is kept to it.
    Geometry outside;
    ASSERT_EQ(
        CalculateScaling(outside.g.get(), Scale(0x10000, 0x10000), R(0, 0, 12, 16), dst, R(0, 0, 100, 100)),
        kErrNone);
    EXPECT_EQ(outside.g->passes[0][0].rowCount, 12);
    EXPECT_EQ(outside.g->passes[0][0].firstColumn, 0);
    EXPECT_EQ(outside.g->clipWidth, 16);
    // A clip that leaves nothing draws no row.
    Geometry none;
    ASSERT_EQ(CalculateScaling(none.g.get(), Scale(0x10000, 0x10000), R(0, 0, 12, 16), dst, R(0, 0, 10, 10)),
              kErrNone);
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_EQ(none.g->passes[0][pass].rowCount, 0);
}

TEST(ScalingGeometry, FieldTables) {
    // Eight frame rows shown on eight destination rows: each field row covers two destination rows, and
    // the bottom field's table starts half a field row earlier, repeating its clamped first row.
    Geometry geo;
    geo.g->fieldMode = kScalingFieldInterlaced;
    ASSERT_EQ(geo.Run(0x10000, 0x10000, R(0, 0, 8, 4), R(0, 0, 8, 4)), kErrNone);
    EXPECT_EQ(Read(geo.g->rowTables[2][0], 8),
              (Pairs{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 3}}));
    EXPECT_EQ(Read(geo.g->rowTables[3][0], 8),
              (Pairs{{0, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}}));
    EXPECT_EQ(geo.g->rowTables[1][0], nullptr) << "both fields have no whole-frame pass";
    EXPECT_EQ(Read(geo.g->rowTables[1][1], 4), (Pairs{{0, 0}, {1, 1}, {2, 2}, {3, 3}}))
        << "top field, even rows";
    EXPECT_EQ(Read(geo.g->rowTables[1][2], 4), (Pairs{{0, 0}, {1, 1}, {2, 2}, {3, 3}}))
        << "bottom field, odd rows";
    EXPECT_EQ(Read(geo.g->rowTables[3][2], 4), (Pairs{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    for (int mode = 1; mode < 4; ++mode)
        EXPECT_EQ(geo.g->passes[mode][0].srcRowShift, 1) << mode;
    EXPECT_EQ(geo.g->passes[0][0].srcRowShift, 0);

    // A mirrored frame walks the frame table backwards.
    Geometry flipped;
    ASSERT_EQ(flipped.Run(0x10000, -0x10000, R(0, 0, 4, 4), R(0, 0, 4, 4)), kErrNone);
    EXPECT_EQ(Read(flipped.g->rowTables[0][0], 4), (Pairs{{3, 3}, {2, 2}, {1, 2}, {0, 0}}));
}

TEST(ScalingGeometry, MirroredOddSizesEndOnTheFirstSourceSample) {
    // Three rows and columns shown mirrored: the tables are four entries long, but the destination's last
    // row and column still show the source's first (rounding up adds entries after the reversal).
    Geometry geo;
    ASSERT_EQ(geo.Run(-0x10000, -0x10000, R(0, 0, 3, 3), R(0, 0, 3, 3)), kErrNone);
    EXPECT_EQ(Read(geo.g->rowTables[0][0], 4), (Pairs{{2, 2}, {1, 2}, {0, 0}, {0, 0}}));
    EXPECT_EQ(Read(geo.g->columnsA, 4), (Pairs{{2, 2}, {1, 2}, {0, 0}, {0, 0}}));
    EXPECT_EQ(Read(geo.g->columnsB, 4), (Pairs{{2, 2}, {1, 1}, {0, 1}, {0, 1}}));
}

TEST(ScalingGeometry, EmptyRectanglesAreRefused) {
    // An empty destination would divide by zero and an empty source never end the expanding walk.
    const Rect cases[][2] = {
        {R(0, 0, 4, 4), R(0, 0, 4, 0)}, {R(0, 0, 4, 4), R(0, 0, 0, 4)}, {R(0, 0, 4, 0), R(0, 0, 4, 8)},
        {R(0, 0, 0, 4), R(0, 0, 8, 4)}, {R(0, 4, 4, 2), R(0, 0, 4, 8)},
    };
    for (const auto& c : cases) {
        Geometry geo;
        EXPECT_EQ(geo.Run(0x10000, 0x10000, c[0], c[1]), kErrParam);
        EXPECT_EQ(geo.g->columnsA, nullptr);
        EXPECT_EQ(geo.g->rowTables[0][0], nullptr);
    }
}
