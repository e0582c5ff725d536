// The H.263 dequantisation rows and quantiser lookup tables, and the rows driving the inverse
// transforms.
#include <gtest/gtest.h>

#include "codecs/image/h26x/core/h26x_dct.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_quant_tables.h"
#include "host/memory/memory.h"

namespace {

// Builds the tables with InitQuantTables and reads their entries directly, then feeds the
// dequantisation rows to the inverse transform, and last makes the build itself fail.
// InitQuantTables fills a slot that starts null, and KillQuantTables releases it and sets it back
// to null, so the tests pair the two calls on a slot of their own.
TEST(H263QuantTables, DequantisationRowsAndQuantiserTablesHoldTheirEntries) {
    QuantTables* t = nullptr;
    ASSERT_EQ(InitQuantTables(&t, kH26xEncoderMode), kErrNone);
    struct Dequant {
        int32_t q, level, inner;
    };
    // The inner entry is the reconstructed coefficient times 256: |level| doubled plus one, times
    // q, less one for an even q. So q 2, level 1 gives (2 x 3 - 1) x 256 = 1280, while level 0
    // stays 0.
    const Dequant rows[] = {{1, 1, 768}, {1, -1, -768}, {2, 1, 1280}, {2, -1, -1280}, {31, 127, 31 * 255 * 256},
                            {30, -128, -(30 * 257 - 1) * 256}, {7, 0, 0}, {2, 0, 0}};
    for (const Dequant& d : rows) {
        EXPECT_EQ(H263InnerRow(t, d.q)[d.level], d.inner) << d.q << " " << d.level;
        // The edge row carries a further factor of 1/sqrt(2), rounded half away from zero: 768
        // becomes 543.
        const double e = d.inner * 0.7071067811865476;
        EXPECT_EQ(H263EdgeRow(t, d.q)[d.level], static_cast<int32_t>(e < 0 ? e - 0.5 : e + 0.5));
    }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t->dequant[0][i], 0);
        EXPECT_EQ(t->dequant[32][i], 0);
        EXPECT_EQ(t->dequantScaled[32][i], 0);
    }
    struct Level {
        int32_t q, c, level;
    };
    // The level is the largest whose reconstruction stays within the coefficient: at q 7, 292
    // gives 7 x 585 = 4095, inside 4096, while 293 would need 4109. At q 8 levels stop at 127,
    // even for 4095.
    const Level levels[] = {{1, 3, 1},   {1, 2, 0},    {2, 5, 1},     {2, 4, 0},     {3, 9, 1},      {3, 8, 0},
                            {1, -3, -1}, {2, -5, -1},  {3, -9, -1},   {1, 4095, 2047}, {7, -4096, -292},
                            {8, 2047, 127}, {8, -2047, -127}, {8, 4095, 127}, {31, 0, 0}, {31, 92, 0}, {31, -93, -1}};
    for (const Level& l : levels) {
        const int32_t got = l.q < 8 ? static_cast<const int16_t*>(t->quantCentre[l.q])[l.c]
                                    : static_cast<const int8_t*>(t->quantCentre[l.q])[l.c];
        EXPECT_EQ(got, l.level) << "q " << l.q << " coefficient " << l.c;
    }
    EXPECT_EQ(t->quantRow[0], nullptr);
    EXPECT_EQ(InitQuantTables(&t, kH26xDecoderMode), kErrNone);  // a filled slot is kept
    EXPECT_NE(t->quantRow[5], nullptr);
    KillQuantTables(&t);
    EXPECT_EQ(t, nullptr);
    ASSERT_EQ(InitQuantTables(&t, kH26xDecoderMode), kErrNone);
    for (const void* row : t->quantRow) EXPECT_EQ(row, nullptr);
    EXPECT_EQ(H263InnerRow(t, 1)[1], 768);
    KillQuantTables(&t);
}

TEST(H263QuantTables, TheRowsReconstructTheDcAsTheFillDoes) {
    QuantTables* t = nullptr;
    ASSERT_EQ(InitQuantTables(&t, kH26xDecoderMode), kErrNone);
    for (int32_t q = 1; q <= 31; ++q)
        for (int32_t level = -127; level <= 127; ++level) {
            int16_t in[64] = {}, out[64], fill[64];
            // With nothing but the DC set, the transform must give a flat block.
            in[0] = static_cast<int16_t>(level);
            iDct8x8fS16(in, out, 0, 0, 0, H263EdgeRow(t, q), H263InnerRow(t, q));
            const int16_t v = Mr_LaForgeS16(level, fill, 0, q);
            for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], v) << "q " << q << " level " << level;
        }
    KillQuantTables(&t);
}

TEST(H263QuantTables, AFailedBuildLeavesNothingAfterKill) {
    // Counted once, before both builds, so a block left behind under either limit shows.
    const size_t before = LivePtrCount() + LiveHandleCount();
    for (Size limit : {Size{60000}, Size{16000}}) {
        QuantTables* t = nullptr;
        VYSetMemoryTestFailAbove(limit, limit);
        EXPECT_EQ(InitQuantTables(&t, kH26xEncoderMode), kH26xNoMemory) << limit;
        VYResetMemoryTestHooks();
        KillQuantTables(&t);
        EXPECT_EQ(LivePtrCount() + LiveHandleCount(), before) << limit;
    }
}

}  // namespace
