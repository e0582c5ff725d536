// The shared constant tables against their listed values, the operation word's bit layout, and the
// engine records' field order (later stages and their tests address the fields by name, but the order is
// part of the records' description and pointer-carrying fields must hold a pointer here).
#include "codecs/base/raw/transform/engine_records.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "codecs/base/raw/pixel_tables.h"

namespace raw {
namespace {

// Three tests hold down data that other code depends on without checking it. The first compares
// the dither and peg tables with literal values, the second packs operation words and reads every
// field back, and the third checks that record fields lie in their listed order and have the
// expected widths. They share no state and can run in any order; ExpectRising serves the third
// alone.
TEST(EngineTables, DitherAndPegTables) {
    // Each value from 0 to 7 occurs twice in the 4 x 4 pattern. The table itself is flat, so row y
    // and column x are found at 4 * y + x, and a transposed table would fail here.
    const int16_t matrix[4][4] = {{5, 1, 4, 0}, {3, 7, 2, 6}, {4, 0, 5, 1}, {2, 6, 3, 7}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(gDitherTable[static_cast<size_t>(4 * y + x)], matrix[y][x])
                << "row " << y << " column " << x;
    // The chosen indices lie on both sides of each bend in the peg table. Its offset of 3 works
    // together with the dither values: a channel plus 0 to 7, less 3, moves by -3 to +4 and stays
    // within a byte.
    struct Entry {
        size_t i;
        uint8_t value;
    };
    // Below 3 clamps to 0, then i - 3, from 258 on clamps to 255.
    for (const Entry e : {Entry{0, 0}, Entry{2, 0}, Entry{3, 0}, Entry{4, 1}, Entry{131, 128},
                          Entry{257, 254}, Entry{258, 255}, Entry{259, 255}, Entry{271, 255}})
        EXPECT_EQ(gPegTable[e.i], e.value) << "entry " << e.i;
    // The highest index that a channel and a dither value can form is 255 + 7 = 262, so 272
    // entries cover it without a range check.
    EXPECT_EQ(gPegTable.size(), 272u);
}

TEST(EngineRecords, OperationWordLayout) {
    struct Case {
        uint32_t quality, operation;
        bool dither;
        uint32_t colour, word;
    };
    // The expected words are written out so that packing and unpacking cannot share a mistake. In
    // 0xABCDEF3D the low byte is 0011 1101: bits 0 and 1 hold quality 1, bits 2 to 4 operation 7,
    // and bit 5 is the dither flag. The colour fills the upper 24 bits. Quality 3 in the third row
    // fills its field completely, which would show a spill into the operation.
    const Case cases[] = {
        {kFXQualityNearest, kFXOpCopy, false, 0, 0x00000000},
        {kFXQualityBilinear, kFXOpTintOver, true, 0xABCDEF, 0xABCDEF3D},
        {3, kFXOpAccumulate, false, 0x000001, 0x0000010F},
        {kFXQualityBicubic, kFXOpChromaKey, true, 0xFFFFFF, 0xFFFFFF26},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FXMakeOpWord(c.quality, c.operation, c.dither, c.colour), c.word) << std::hex << c.word;
        // Reading the fields from the literal word, not from the packed result, tests the readers
        // on their own even when the packing above fails.
        EXPECT_EQ(FXOpWordQuality(c.word), c.quality);
        EXPECT_EQ(FXOpWordOperation(c.word), c.operation);
        EXPECT_EQ(FXOpWordDithers(c.word), c.dither);
        EXPECT_EQ(FXOpWordColor(c.word), c.colour);
    }
    // Bits 6 and 7 belong to none of the fields.
    EXPECT_EQ(FXOpWordQuality(0xC0), 0u);
    // 0xC0 sets just the two unused bits, so a mask that is too wide in the operation or dither
    // reader would show up as a nonzero field.
    EXPECT_EQ(FXOpWordOperation(0xC0), 0u);
    EXPECT_FALSE(FXOpWordDithers(0xC0));
    EXPECT_EQ(FXOpWordColor(0xC0), 0u);
}

// Offsets in the order the fields are listed must rise.
void ExpectRising(const char* record, const std::vector<size_t>& offsets) {
    // Starts at 1 so that every offset has a predecessor; a list with fewer than two entries
    // checks nothing. The comparison is strict, so listing a field twice fails as well, and a
    // failure does not stop the remaining pairs from being checked.
    for (size_t i = 1; i < offsets.size(); ++i)
        EXPECT_LT(offsets[i - 1], offsets[i]) << record << ": field " << i << " comes before field " << i - 1;
}

TEST(EngineRecords, FieldOrderAndPointerWidth) {
    // Order is checked instead of exact offsets, because the records carry pointers, whose size
    // moves the fields behind them. When a field is added or moved in a record, its list here has
    // to change in the same way.
    ExpectRising("FXEdge", {offsetof(FXEdge, next), offsetof(FXEdge, firstLine), offsetof(FXEdge, endLine),
                            offsetof(FXEdge, x), offsetof(FXEdge, dxdy), offsetof(FXEdge, U),
                            offsetof(FXEdge, dUdy), offsetof(FXEdge, V), offsetof(FXEdge, dVdy),
                            offsetof(FXEdge, Q), offsetof(FXEdge, dQdy), offsetof(FXEdge, polygon)});
    ExpectRising("FXPolygonContext",
                 {offsetof(FXPolygonContext, dstBaseAddr), offsetof(FXPolygonContext, dstRowBytes),
                  offsetof(FXPolygonContext, spanProc), offsetof(FXPolygonContext, params),
                  offsetof(FXPolygonContext, fixedAdjugate), offsetof(FXPolygonContext, clip)});
    // A field left out of this list is not noticed; the check covers the relative order of those
    // named.
    ExpectRising("QXSpanParams", {offsetof(QXSpanParams, srcBaseAddr),
                                  offsetof(QXSpanParams, srcRowBytes),
                                  offsetof(QXSpanParams, segmentScale),
                                  offsetof(QXSpanParams, coordBias),
                                  offsetof(QXSpanParams, opColor),
                                  offsetof(QXSpanParams, convTable),
                                  offsetof(QXSpanParams, ditherTable),
                                  offsetof(QXSpanParams, pegTable),
                                  offsetof(QXSpanParams, dstColorTable),
                                  offsetof(QXSpanParams, srcPixelBytes),
                                  offsetof(QXSpanParams, dstPixelBytes),
                                  offsetof(QXSpanParams, ditherPhase),
                                  offsetof(QXSpanParams, srcLeft),
                                  offsetof(QXSpanParams, srcRight),
                                  offsetof(QXSpanParams, srcTop),
                                  offsetof(QXSpanParams, srcBottom),
                                  offsetof(QXSpanParams, setPixelProc),
                                  offsetof(QXSpanParams, dstPixel),
                                  offsetof(QXSpanParams, count),
                                  offsetof(QXSpanParams, dUdx),
                                  offsetof(QXSpanParams, U),
                                  offsetof(QXSpanParams, dVdx),
                                  offsetof(QXSpanParams, V),
                                  offsetof(QXSpanParams, dQdx),
                                  offsetof(QXSpanParams, Q),
                                  offsetof(QXSpanParams, segLength),
                                  offsetof(QXSpanParams, uStart),
                                  offsetof(QXSpanParams, vStart),
                                  offsetof(QXSpanParams, uEnd),
                                  offsetof(QXSpanParams, vEnd),
                                  offsetof(QXSpanParams, du),
                                  offsetof(QXSpanParams, dv),
                                  offsetof(QXSpanParams, ddu),
                                  offsetof(QXSpanParams, ddv)});
    ExpectRising("FXClipMask", {offsetof(FXClipMask, scratch), offsetof(FXClipMask, mask),
                                offsetof(FXClipMask, copyDestinationFirst)});
    // sizeof on a member does not evaluate it, so no record has to be created. Comparing with a
    // pointer's size catches a field narrowed to a fixed 32-bit integer, which would cut off
    // addresses on a 64-bit machine.
    EXPECT_EQ(sizeof(FXEdge::next), sizeof(void*));
    EXPECT_EQ(sizeof(FXEdge::polygon), sizeof(void*));
    EXPECT_EQ(sizeof(QXSpanParams::dstColorTable), sizeof(void*));
    EXPECT_EQ(sizeof(QXSpanParams::setPixelProc), sizeof(void*));
    EXPECT_EQ(sizeof(FXPolygonContext::spanProc), sizeof(void*));
    // These two hold numbers and not addresses, so their widths are fixed at four and two bytes
    // whatever the pointer size is.
    EXPECT_EQ(sizeof(QXSpanParams::segmentScale), 4u);
    EXPECT_EQ(sizeof(QXSpanParams::ditherPhase), 2u);
}

}  // namespace
}  // namespace raw
