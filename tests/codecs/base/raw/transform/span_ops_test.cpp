// The span procedures: which one a call gets, the same-format members against the general procedure
// with the per-pixel procedure of the same work, the paired stores of the copies, and the keys of each
// layout.
#include "codecs/base/raw/transform/span_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/base/raw/pixel_tables.h"
#include "codecs/base/raw/transform/pixel_convert.h"
#include "codecs/base/raw/transform/pixel_procs.h"
#include "codecs/base/raw/transform/scan_convert.h"
#include "codecs/base/raw/transform/transform_edges.h"
#include "codecs/base/raw/transform/transform_entry.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "tests/support/guarded_pages.h"

namespace raw {
namespace {

// One row of the choice test: a source format, a destination format and an operation word go in,
// and the names of the procedures picked for them are expected back. The span name shows whether a
// call got a member of its own or the general procedure. The bias shows which sampling was really
// settled on: 0x8000 goes with the nearest rows, 0x800 with bilinear and 0x200 with bicubic, so a
// quality that falls back to a lower one is seen here too.
struct ChoiceCase {
    const char* what;
    uint32_t src, dst, opWord;
    bool table;
    const char* span;
    const char* pixel;  // for the general procedure
    Fixed bias;
};

// The low two bits of the operation word ask for the quality and the next three name the
// operation, so 0x1C is operation 7 at quality 0 and 0x0A is operation 2 at quality 2. Rows marked
// general also pin the per-pixel procedure, since the general span does its work through that one.
TEST(SpanChoice, SameFormatMembersAndTheGeneralProcedure) {
    const ChoiceCase cases[] = {
        {"32 copy nearest", 32, 32, 0x00, false, "QXSpanCopyP32Q0", nullptr, 0x8000},
        {"32 copy bilinear", 32, 32, 0x01, false, "QXSpanCopyA32Q1", nullptr, 0x800},
        {"32 copy quality 3 is bicubic", 32, 32, 0x03, false, "QXSpanCopyA32Q3", nullptr, 0x200},
        {"32 blend bicubic", 32, 32, 0x0A, false, "QXSpanBlendA32Q3", nullptr, 0x200},
        {"32 tint over nearest", 32, 32, 0x1C, false, "QXSpanTintOverA32Q0", nullptr, 0x8000},
        {"32 key nearest", 32, 32, 0x04, false, "QXSpanChromaKeyA32Q0", nullptr, 0x8000},
        {"32 key bilinear: general", 32, 32, 0x05, false, "QXSpan_Generic",
         "FEXBilinearChromaKeyPixel32AXYZ32AXYZ", 0x800},
        {"32 over bicubic: general, bilinear", 32, 32, 0x12, false, "QXSpan_Generic",
         "FEXBilinearOverPixel32AXYZ32AXYZ", 0x800},
        {"32 pre-white over bicubic", 32, 32, 0x1B, false, "QXSpan_Generic",
         "FEXBilinearPreWhiteOverPixel32AXYZ32AXYZ", 0x800},
        {"32 dither bit plays no part", 32, 32, 0x20, false, "QXSpanCopyP32Q0", nullptr, 0x8000},
        {"16 copy nearest", 16, 16, 0x00, false, "QXSpanCopyP16Q0", nullptr, 0x8000},
        {"16 key nearest", 16, 16, 0x04, false, "QXSpanChromaKeyP16Q0", nullptr, 0x8000},
        {"16 copy bicubic is bilinear", 16, 16, 0x02, false, "QXSpanCopy555SQ1", nullptr, 0x800},
        {"16 key bilinear: general", 16, 16, 0x05, false, "QXSpan_Generic",
         "FEXBilinearChromaKeyPixel555S555S", 0x800},
        {"16 blend: general", 16, 16, 0x08, false, "QXSpan_Generic", "FEXBlendPixel555S555S", 0x8000},
        {"8 copy bilinear is nearest", 8, 8, 0x01, false, "QXSpanCopyP8SQ0", nullptr, 0x8000},
        {"8 key with a table", 8, 8, 0x05, true, "QXSpanChromaKeyP8DQ0", nullptr, 0x8000},
        {"40 copy with a table", 40, 40, 0x00, true, "QXSpanCopyP8DQ0", nullptr, 0x8000},
        {"40 blend: general, plain", 40, 40, 0x09, true, "QXSpan_Generic", "FEXCopyPixel8S8", 0x8000},
        {"8 to 40: general", 8, 40, 0x00, true, "QXSpan_Generic", "FEXCopyPixel8D8", 0x8000},
        {"24 to 24: general", 24, 24, 0x00, false, "QXSpan_Generic", "FEXCopyPixel24XYZ24XYZ", 0x8000},
        {"24 to 24 bilinear", 24, 24, 0x01, false, "QXSpan_Generic", "FEXBilinearCopyPixel24XYZ24XYZ", 0x800},
        {"24 to 32", 24, 32, 0x00, false, "QXSpan_Generic", "FEXCopyPixel24RGB32ARGB", 0x8000},
        {"32 to 16 bicubic", 32, 16, 0x02, false, "QXSpan_Generic", "FEXBicubicCopyPixel32ARGB555S", 0x200},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The row's flag decides whether convTable is null or points at these bytes. It has to be
        // set before the choice is made, because the choice depends on it: an 8-bit copy gets
        // QXSpanCopyP8SQ0 without a table, while a 40 copy with one gets QXSpanCopyP8DQ0.
        uint8_t table[4] = {};
        FXPolygonContext context{};
        context.params.convTable = c.table ? table : nullptr;
        ASSERT_TRUE(GetFXSpanProc(c.src, c.dst, c.opWord, &context));
        EXPECT_STREQ(QXSpanProcName(context.spanProc), c.span);
        EXPECT_EQ(context.params.coordBias, c.bias);
        // Rows that expect a special span leave pixel null, and nothing is asserted there about
        // the per-pixel procedure or the two tables. For the general procedure all three must be
        // filled in by the choice itself, as the context started zeroed.
        if (c.pixel != nullptr) {
            EXPECT_STREQ(FEXSetPixelProcName(context.params.setPixelProc), c.pixel);
            EXPECT_NE(context.params.ditherTable, nullptr);
            EXPECT_NE(context.params.pegTable, nullptr);
        }
    }
    FXPolygonContext context{};
    // A 1-bit source has no procedure: the call reports false and leaves the zeroed context
    // without a span procedure.
    EXPECT_FALSE(GetFXSpanProc(1, 32, 0, &context));
    EXPECT_EQ(context.spanProc, nullptr);
}

TEST(SpanChoice, TheTablesAsData) {
    // The 32-bit table is indexed by group * 8 + operation, with the groups nearest, bilinear and
    // bicubic in that order. Blend is operation 2, so its bicubic member sits at 16 + 2 = 18. A
    // null marks a combination without a span of its own, such as the chroma key at 9 and 17 or
    // the four over operations from 20 on.
    const char* const want32[24] = {"QXSpanCopyP32Q0",
                                    "QXSpanChromaKeyA32Q0",
                                    "QXSpanBlendA32Q0",
                                    "QXSpanAccumulateA32Q0",
                                    "QXSpanOverA32Q0",
                                    "QXSpanPreBlackOverA32Q0",
                                    "QXSpanPreWhiteOverA32Q0",
                                    "QXSpanTintOverA32Q0",
                                    "QXSpanCopyA32Q1",
                                    nullptr,
                                    "QXSpanBlendA32Q1",
                                    "QXSpanAccumulateA32Q1",
                                    "QXSpanOverA32Q1",
                                    "QXSpanPreBlackOverA32Q1",
                                    "QXSpanPreWhiteOverA32Q1",
                                    "QXSpanTintOverA32Q1",
                                    "QXSpanCopyA32Q3",
                                    nullptr,
                                    "QXSpanBlendA32Q3",
                                    "QXSpanAccumulateA32Q3",
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr};
    for (int i = 0; i < 24; ++i) {
        // EXPECT_STREQ takes two null pointers as equal and a null against a string as different,
        // so the empty entries are checked by the same line.
        EXPECT_STREQ(spanOpProc32[i].name, want32[i]) << i;
        // Name and procedure must be present or absent together, because other tests here skip an
        // entry by its procedure and label it by its name.
        EXPECT_EQ(spanOpProc32[i].proc == nullptr, want32[i] == nullptr) << i;
    }
    // The 16-bit table has two entries per quality, copy then key. The bilinear key at index 3 is
    // empty, which is why that case goes to the general procedure above.
    const char* const want16[4] = {"QXSpanCopyP16Q0", "QXSpanChromaKeyP16Q0", "QXSpanCopy555SQ1", nullptr};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(spanOpProc16[i].name, want16[i]) << i;
}

// --- Drawing through the entry --------------------------------------------------------------------------

struct Buffer {
    // A tightly packed picture: bytes is the size of one pixel and rows follow one another without
    // padding. The start of the store is 8-byte aligned, but a later row is aligned only if w *
    // bytes is a multiple of 8.
    int32_t w, h, bytes;
    std::vector<uint64_t> store;  // 8-byte aligned
    // The byte count is rounded up to whole 8-byte words and one spare word is added: 34 x 31
    // pixels of 4 bytes are 4216 bytes, or 527 words, and 528 are allocated. The words start at
    // zero, and comparing two stores covers the spare one as well, so a write just past the
    // picture shows up.
    Buffer(int32_t w_, int32_t h_, int32_t b) : w(w_), h(h_), bytes(b), store((w_ * h_ * b + 7) / 8 + 1) {}
    uint8_t* data() { return reinterpret_cast<uint8_t*>(store.data()); }
    int32_t rowBytes() const { return w * bytes; }
    uint8_t* at(int32_t x, int32_t y) { return data() + y * rowBytes() + x * bytes; }
    // Rect holds top, left, bottom, right, so the height comes before the width.
    Rect rect() const { return Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)}; }
};

// Random bytes go into the pixels alone; the spare bytes at the end of the store keep their
// values.
void Fill(Buffer& b, std::mt19937& rng) {
    for (int32_t i = 0; i < b.w * b.h * b.bytes; ++i)
        b.data()[i] = static_cast<uint8_t>(rng());
}

// A projective matrix that turns, shrinks a little and tilts, so that spans step in quadratic segments.
constexpr float kTilted[9] = {0.9f, 0.25f, 0.0004f, -0.3f, 0.85f, 0.0009f, 6.0f, 3.0f, 1.0f};

VYStatus Transform(Buffer& src, Buffer& dst, uint32_t srcFormat, uint32_t dstFormat, uint32_t word,
                const float m[9], const uint8_t* table = nullptr) {
    // Both rectangles cover their whole buffers, so what gets drawn is limited by the matrix and
    // the destination's edges.
    const Rect s = src.rect(), d = dst.rect();
    return FEQTransformImage(src.data(), src.rowBytes(), &s, srcFormat, dst.data(), dst.rowBytes(), &d,
                             dstFormat, nullptr, word, m, nullptr, table, nullptr);
}

// Draws with the span procedure the call gets, and again with the general procedure and a per-pixel
// procedure of the same work; the two destinations must be equal.
void DrawBothWays(uint32_t format, uint32_t word, FEXSetPixelProc pixel, const uint8_t* table,
                  bool clearBit15) {
    // The seed comes from the case itself, so a failing case repeats with the same pixels
    // whichever cases ran before it.
    std::mt19937 rng(word * 7 + format);
    const int32_t bytes = format == 32 ? 4 : format == 16 ? 2 : 1;
    Buffer src(29, 23, bytes), a(34, 31, bytes), b(34, 31, bytes);
    Fill(src, rng);
    // Byte 2 * i is the high byte of a big-endian 16-bit pixel, and masking it with 0x7F clears
    // bit 15. The nearest 16-bit key span compares the whole pixel while the per-pixel key looks
    // at 15 bits, so the two agree just where that bit is clear.
    if (clearBit15)
        for (int32_t i = 0; i < src.w * src.h; ++i)
            src.data()[2 * i] &= 0x7F;
    Fill(a, rng);
    // Both destinations start from the same random bytes. Blends and the over operations read what
    // is already there, and pixels outside the drawn shape must match too.
    b.store = a.store;
    ASSERT_EQ(Transform(src, a, format, format, word, kTilted, table), kErrNone);
    // The same walk with the general procedure.
    FXPolygonContext context{};
    FXEdge edges[9]{};
    const Rect s = src.rect(), d = b.rect();
    context.params.convTable = table;
    // This call fills the context as for an ordinary draw, including the coordinate bias; the two
    // procedures are replaced only afterwards. In the other order the choice would overwrite the
    // replacements.
    ASSERT_TRUE(GetFXSpanProc(format, format, word, &context));
    const Fixed bias = context.params.coordBias;
    context.spanProc = &QXSpan_Generic;
    context.params.setPixelProc = pixel;
    // The general procedure must sample at the very positions the member used, so it keeps the
    // member's bias.
    context.params.coordBias = bias;
    const int32_t n = MakeTransformedFXEdges_Projective(4, nullptr, s, d, kTilted, &context, edges);
    // A shape needs at least a left and a right edge to be scanned.
    ASSERT_GE(n, 2);
    // The scan below is handed the edges and no context, so it reaches the drawing parameters
    // through this pointer in each edge. They point at the context itself, which is why the fields
    // set after this loop still count.
    for (int32_t i = 0; i < n; ++i)
        edges[i].polygon = &context;
    context.dstBaseAddr = b.data();
    context.dstRowBytes = b.rowBytes();
    QXSpanParams& p = context.params;
    p.srcBaseAddr = src.data();
    p.srcRowBytes = src.rowBytes();
    p.srcPixelBytes = p.dstPixelBytes = static_cast<uint8_t>(bytes);
    // The colour is the operation word without its low byte: 0x3A7F5109 gives 0x3A7F51.
    p.opColor = word >> 8;
    // Right and bottom are exclusive: for the 29 x 23 source the last column is 28 and the last
    // row is 22.
    p.srcLeft = 0, p.srcTop = 0, p.srcRight = src.w, p.srcBottom = src.h;
    FXScanMultiPolygon(n, edges, FXTrapezoid_LightningProjective);
    // Whole stores are compared, so a stray write outside the shape fails the case just as a wrong
    // pixel does.
    EXPECT_EQ(a.store, b.store);
}

// Each span member is held against the per-pixel procedure that does the same work, drawn over the
// same walk and the same pixels. A change to one side of such a pair has to be made to the other
// as well.
TEST(SpanMembers, EqualTheGeneralProcedureWithTheSamePerPixelWork) {
    // 32 bits: nearest and bilinear members against the 32-bit table, bicubic copy against its procedure.
    for (uint32_t q = 0; q < 2; ++q)
        for (uint32_t op = 0; op < 8; ++op) {
            // Within the first two groups the one empty entry is the bilinear chroma key at index
            // 9. The same index picks the span and its per-pixel partner: quality 1 with operation
            // 2 gives word 0x3A7F5109 and entry 10 in both tables.
            if (spanOpProc32[q * 8 + op].proc == nullptr) continue;
            SCOPED_TRACE(spanOpProc32[q * 8 + op].name);
            // Keys and tints from a colour the source holds now and then.
            ASSERT_NO_FATAL_FAILURE(
                DrawBothWays(32, q | op << 2 | 0x3A7F5100u, ptBilin32to32[q * 8 + op].proc, nullptr, false));
        }
    {
        SCOPED_TRACE("bicubic copy");
        ASSERT_NO_FATAL_FAILURE(DrawBothWays(32, 0x02, kFEXDirectPixelProcs[2].proc, nullptr, false));
    }
    // 16 bits (the nearest key only differs for pixels with bit 15 set).
    ASSERT_NO_FATAL_FAILURE(DrawBothWays(16, 0x00, ptBilinXto16[6].proc, nullptr, false));
    // The key is 0x123. The last argument clears bit 15 in the source, without which the
    // whole-pixel and the 15-bit comparison could differ on the same pixel.
    ASSERT_NO_FATAL_FAILURE(DrawBothWays(16, 0x04 | 0x12300u, ptBilinXto16[7].proc, nullptr, true));
    ASSERT_NO_FATAL_FAILURE(DrawBothWays(16, 0x01, ptBilinXto16[9].proc, nullptr, false));
    // 8 bits without a table.
    ASSERT_NO_FATAL_FAILURE(DrawBothWays(8, 0x00, kFEXDirectPixelProcs[4].proc, nullptr, false));
    // The key is 0x77. The source has 29 * 23 = 667 random bytes, so two or three of them can be
    // expected to match it.
    ASSERT_NO_FATAL_FAILURE(DrawBothWays(8, 0x04 | 0x7700u, kFEXDirectPixelProcs[5].proc, nullptr, false));
}

TEST(SpanMembers, ThirtyTwoBitCopyFromFourPastAnEightByteBoundary) {
    // Spans of 1 to 9 pixels starting at column 1 (4 bytes past the row's 8-byte-aligned start): a single
    // pixel, pairs, and a single one when the count is even; nothing beside the span is touched.
    std::mt19937 rng(3);
    // A row takes 12 * 4 = 48 bytes, a multiple of 8, so column 1 lies 4 bytes past a boundary in
    // all three rows and not just in the first.
    Buffer src(12, 3, 4);
    Fill(src, rng);
    for (int32_t count = 1; count <= 9; ++count) {
        SCOPED_TRACE(count);
        Buffer dst(12, 3, 4);
        // The marker covers the spare word too. Any destination pixel outside the span must still
        // read 0xEEEEEEEE afterwards.
        std::memset(dst.data(), 0xEE, dst.store.size() * 8);
        const Rect s = src.rect();
        // The clip starts at column 1 and ends before column 1 + count, which sets the span
        // length. The longest, 9 pixels, ends at column 9 and leaves columns 10 and 11 to show an
        // overrun.
        const Rect clip{0, 1, 3, static_cast<int16_t>(1 + count)};
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // The case rests on this alignment, so it is asserted and not assumed.
        ASSERT_EQ(reinterpret_cast<uintptr_t>(dst.at(1, 0)) & 7, 4u);
        ASSERT_EQ(FEQTransformImage(src.data(), src.rowBytes(), &s, 32, dst.data(), dst.rowBytes(), &clip, 32,
                                    nullptr, 0, identity, nullptr, nullptr, nullptr),
                  kErrNone);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 12; ++x) {
                const bool inside = x >= 1 && x < 1 + count;
                EXPECT_EQ(LoadBE32(dst.at(x, y)), inside ? LoadBE32(src.at(x, y)) : 0xEEEEEEEEu)
                    << x << "," << y;
            }
    }
}

// One source pixel against one key. The key travels in the operation word above its low byte, and
// keyed says whether the pixel is expected to match and therefore leave the destination alone.
struct KeyCase {
    const char* what;
    uint32_t src, dst, opWord;
    uint32_t pixel;  // the source pixel, in the format's bytes (24-bit: the top 24 bits)
    bool table;
    bool keyed;
};

// The rows come in pairs or triples that differ in one thing, so they show which bits take part in
// the comparison. With key 0x1234, the pixel 0x9234 is drawn by the nearest 16-bit span but
// dropped by the bilinear one and by the per-pixel procedure.
TEST(SpanMembers, KeysInEachLayout) {
    const KeyCase cases[] = {
        {"32: alpha is ignored", 32, 32, 0x04 | 0x123456u << 8, 0x77123456, false, true},
        {"32: colour differs", 32, 32, 0x04 | 0x123456u << 8, 0x77123457, false, false},
        {"32 to 16 per pixel: alpha ignored", 32, 16, 0x04 | 0x123456u << 8, 0x00123456, false, true},
        {"24 to 24: the three bytes", 24, 24, 0x04 | 0xA1B2C3u << 8, 0xA1B2C300, false, true},
        {"24 to 32", 24, 32, 0x04 | 0xA1B2C3u << 8, 0xA1B2C400, false, false},
        {"16 span: bit 15 set never matches", 16, 16, 0x04 | 0x1234u << 8, 0x9234, false, false},
        {"16 span: whole pixel", 16, 16, 0x04 | 0x1234u << 8, 0x1234, false, true},
        {"16 per pixel: 15 bits", 16, 32, 0x04 | 0x1234u << 8, 0x9234, false, true},
        {"16 bilinear span: 15 bits", 16, 16, 0x05 | 0x1234u << 8, 0x9234, false, true},
        {"8 with a table: the source index", 8, 8, 0x04 | 0x42u << 8, 0x42, true, true},
        {"8 with a table: not the mapped one", 8, 8, 0x04 | 0x99u << 8, 0x42, true, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t sb = c.src / 8, db = c.dst == 8 ? 1 : c.dst / 8;
        Buffer src(3, 2, sb), dst(3, 2, db);
        // All six pixels are the same, so looking at the first destination pixel is enough to tell
        // whether the key matched.
        for (int32_t i = 0; i < 6; ++i) {
            uint8_t* p = src.data() + i * sb;
            if (sb == 4) StoreBE32(p, c.pixel);
            // The three stored bytes are the upper ones of the value: 0xA1B2C300 is written as A1
            // B2 C3.
            if (sb == 3) FEStore24(p, c.pixel);
            if (sb == 2) StoreBE16(p, static_cast<uint16_t>(c.pixel));
            if (sb == 1) p[0] = static_cast<uint8_t>(c.pixel);
        }
        std::memset(dst.data(), 0x5A, 6 * db);
        std::vector<uint8_t> table(1024, 0x99);  // every index maps to 0x99
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        ASSERT_EQ(Transform(src, dst, c.src, c.dst, c.opWord, identity, c.table ? table.data() : nullptr),
                  kErrNone);
        // Both ends of the first pixel are looked at, so a drawn pixel that happens to hold 0x5A
        // in one of them still counts as drawn.
        const bool untouched = dst.data()[0] == 0x5A && dst.data()[db - 1] == 0x5A;
        EXPECT_EQ(untouched, c.keyed);
    }
}

TEST(SpanMembers, EightBitThroughTheTableTakesTheLastByteAndPerPixelTheFirst) {
    Buffer src(4, 1, 1), dst(4, 1, 1);
    // The source pixels are the indices 0 to 3, so each result below names the table byte that was
    // taken.
    for (int32_t i = 0; i < 4; ++i)
        src.data()[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> table(1024);
    for (int32_t i = 0; i < 1024; ++i)
        table[i] = static_cast<uint8_t>(i);  // entry k holds 4k, 4k + 1, 4k + 2, 4k + 3
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_EQ(Transform(src, dst, 8, 8, 0, identity, table.data()), kErrNone);
    // The 8-bit span takes byte 4k + 3 of entry k: index 2 gives 4 * 2 + 3 = 11.
    EXPECT_EQ(std::vector<uint8_t>(dst.data(), dst.data() + 4), (std::vector<uint8_t>{3, 7, 11, 15}));
    // Going from 8 to 40 uses the general procedure, whose per-pixel copy takes byte 4k, so index
    // 2 gives 8 from the same table.
    ASSERT_EQ(Transform(src, dst, 8, 40, 0, identity, table.data()), kErrNone);
    EXPECT_EQ(std::vector<uint8_t>(dst.data(), dst.data() + 4), (std::vector<uint8_t>{0, 4, 8, 12}));
    // 8 to 40 without a table copies the byte.
    ASSERT_EQ(Transform(src, dst, 8, 40, 0, identity, nullptr), kErrNone);
    EXPECT_EQ(std::vector<uint8_t>(dst.data(), dst.data() + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
}

// A span whose positions run past the source's last column, half a pixel below its only row: every
// bilinear and bicubic procedure, special or per-pixel, must read nothing beyond the row (it ends where
// the accessible memory does), and a copy there is the edge pixel itself.
TEST(SpanMembers, StrayPositionsReadNothingBeyondTheSourceRectangle) {
    // Tail(n) gives the last n bytes before inaccessible memory, so reading one byte past a table
    // or the row stops the test at once. The inverse table's 65536 bytes are rounded up to whole
    // pages, 16 of them where a page is 4096 bytes.
    GuardedPages srcPages(1), tablePages(1),
        inversePages((16384 * 4 + GuardedPages::PageSize() - 1) / GuardedPages::PageSize());
    const uint8_t* table = tablePages.Tail(1024);
    const uint8_t* inverse = inversePages.Tail(16384 * 4);
    for (size_t i = 0; i < 1024; ++i)
        tablePages.Tail(1024)[i] = static_cast<uint8_t>(i * 5);
    std::vector<std::pair<uint32_t, FEXSetPixelProc>> procs;  // source bytes, per-pixel procedure
    const FEXPixelEntry* tables[] = {ptBilinXto32, ptBilin32to32, ptBilinXto24, ptBilin32to24,
                                     ptBilinXto16, ptBilin32to16, ptBilin32to8};
    // The sizes stand in the order of the tables above and must change with them, since the loop
    // indexes both by t.
    const size_t sizes[] = {24, 16, 18, 16, 18, 16, 32};
    for (size_t t = 0; t < 7; ++t)
        for (size_t i = 0; i < sizes[t]; ++i) {
            const std::string name = tables[t][i].name;
            if (name.find("Bilinear") == std::string::npos) continue;
            // The source format is read from the name, where it directly follows the word Pixel.
            // In FEXBilinearChromaKeyPixel555S555S the first 555S is the source, so its pixels
            // take 2 bytes; the destination has no Pixel in front and is not mistaken for it.
            const uint32_t bytes = name.find("Pixel8C") != std::string::npos     ? 1
                                   : name.find("Pixel555S") != std::string::npos ? 2
                                   : name.find("Pixel24") != std::string::npos   ? 3
                                                                                 : 4;
            procs.emplace_back(bytes, tables[t][i].proc);
        }
    for (const FEXPixelEntry& e : kFEXDirectPixelProcs)
        if (std::string(e.name).find("Bicubic") != std::string::npos) procs.emplace_back(4, e.proc);
    std::vector<std::pair<uint32_t, QXSpanProc>> spans;
    // Entries 0 to 7 are the nearest members; from 8 on come the bilinear and bicubic ones, which
    // also read neighbouring pixels.
    for (int i = 8; i < 24; ++i)
        if (spanOpProc32[i].proc != nullptr) spans.emplace_back(4, spanOpProc32[i].proc);
    spans.emplace_back(2, spanOpProc16[2].proc);
    // A null span stands for a per-pixel procedure, to be run through the general one. These
    // entries are appended in the order of procs, and k below relies on that.
    for (const auto& pr : procs)
        spans.emplace_back(pr.first, nullptr);
    std::mt19937 rng(77);
    size_t k = 0;
    for (const auto& sp : spans) {
        const uint32_t bytes = sp.first;
        // The row is placed anew for each pixel size so that its tenth pixel ends exactly at the
        // inaccessible page.
        uint8_t* row = srcPages.Tail(10 * bytes);
        for (uint32_t i = 0; i < 10 * bytes; ++i)
            row[i] = static_cast<uint8_t>(rng());
        std::vector<uint8_t> dst(20 * 4, 0);
        QXSpanParams p{};
        p.srcBaseAddr = row;
        p.srcRowBytes = static_cast<int32_t>(10 * bytes);
        p.srcPixelBytes = static_cast<uint8_t>(bytes);
        p.dstPixelBytes = 4;  // room for any destination
        p.srcRight = 10;
        p.srcBottom = 1;
        p.convTable = bytes == 1 ? table : inverse;  // the inverse table for indexed destinations
        p.ditherTable = gDitherTable.data();
        p.pegTable = gPegTable.data();
        p.opColor = 0x123456;
        // Twenty steps of one pixel from 5.5 run to 24.5, while the last column is 9, so most of
        // the span lies outside the row.
        p.count = 20;
        p.U = static_cast<int32_t>(0x58000);  // 5.5 in 16.16 over Q = 1 in 8.24
        p.dUdx = 0x10000;
        p.V = 0x8000;  // half a pixel below the row's centre
        p.Q = kFEFix24One;
        p.segmentScale = 1.0f;
        p.coordBias = 0x200;
        p.dstPixel = dst.data();
        QXSpanProc proc = sp.second;
        if (proc == nullptr) {
            // A bilinear destination narrower than 4 bytes still writes at most its own bytes per pixel.
            proc = &QXSpan_Generic;
            p.setPixelProc = procs[k++].second;
        }
        proc(&p);
        if (sp.second == spanOpProc32[8].proc) {
            // The copy: from position 9.5 on the edge pixel alone.
            for (int32_t i = 4; i < 20; ++i)
                EXPECT_EQ(LoadBE32(dst.data() + 4 * i), LoadBE32(row + 36)) << i;
        }
    }
    // Confirms that every per-pixel procedure collected above really had its turn.
    EXPECT_EQ(k, procs.size());
}

}  // namespace
}  // namespace raw
