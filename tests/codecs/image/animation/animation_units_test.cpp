// The animation codec's pieces on small hand-made lines: the grammar as the drawing procedures read it, the
// conversions and blends, the line coders, the hit test and the two masks, and the compressor's answers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/image/animation/animation_coder.h"
#include "codecs/image/animation/animation_compressor.h"
#include "codecs/image/animation/animation_draw.h"
#include "codecs/image/animation/animation_format.h"
#include "codecs/image/animation/animation_masks.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

using Bytes = std::vector<UInt8>;

// A destination of `rows` rows of `rowBytes`, filled with `fill`, drawn by `proc` from `lines`.
struct Drawn {
    Bytes pixels;
    const UInt8* stop;  // where the procedure left the data pointer
};
// Zeroed globals leave the remap and run-mask fields empty, so a procedure here works from the
// geometry alone. A lineCount of -1 means one coded line per row, and a budget of -1 means all of
// `lines`. The returned stop points into the caller's `lines`, so it may be compared only while
// that vector is alive.
Drawn Draw(RLEDecompressProc proc, int depth, int width, int rows, int rowBytes, const Bytes& lines,
           UInt8 fill = 0xEE, int lineCount = -1, int32_t budget = -1) {
    RLEGlobals g{};
    Drawn d{Bytes(static_cast<size_t>(rowBytes) * rows, fill), nullptr};
    g.dstBase = d.pixels.data();
    g.dstRowBytes = rowBytes;
    g.width = width;
    g.depth = static_cast<int16_t>(depth);
    g.unitsPerLine = RLEUnitsPerLine(depth, width);
    g.bitsPerLine = depth * width;
    // The doubling procedures need this to differ from rows, since one coded line fills two rows
    // there.
    g.lineCount = lineCount < 0 ? rows : lineCount;
    const UInt8* p = lines.data();
    proc(&g, &p, budget < 0 ? static_cast<int32_t>(lines.size()) : budget, 0);
    d.stop = p;
    return d;
}

// The index counts pixels from the start of the buffer and knows nothing of rows; with 16-byte
// rows, Px16(d, 8) is the first pixel of row 1.
UInt32 Px32(const Drawn& d, int i) {
    return LoadBE32(&d.pixels[4 * i]);
}
UInt16 Px16(const Drawn& d, int i) {
    return LoadBE16(&d.pixels[2 * i]);
}

TEST(AnimationGrammar, LinesAsTheProceduresReadThem) {
    // 16-bit units into 16-bit pixels; rows of 8 pixels, 2 rows (32 bytes).
    struct Case {
        const char* what;
        Bytes lines;
        std::vector<int> row0;  // pixel values of row 0 (-1: untouched)
        int row1first;          // row 1 pixel 0
    };
    // A skip byte holds the skip plus one, so 0x04 moves 3 pixels. The code after it is signed:
    // 0x03 is a literal of 3 units, 0xFE (-2) repeats one unit twice, 0xFF (-1) ends the line and
    // 0x00 calls for another skip byte. In the overlong literal, 0x07 skips 6, so values 1 and 2
    // land on pixels 6 and 7; the 3 has no room, but its bytes must still be consumed or row 1
    // would start in the wrong place.
    const std::vector<Case> cases = {
        {"0x00 first draws nothing",
         {0x00, 0x01, 0x01, 0x00, 0x05, 0xFF},
         {-1, -1, -1, -1, -1, -1, -1, -1},
         -1},
        {"skip byte 1: no skip", {0x01, 0x01, 0x00, 0x07, 0xFF, 0x00}, {7, -1, -1, -1, -1, -1, -1, -1}, -1},
        {"skip 3 then a repeat of 2",
         {0x04, 0xFE, 0x00, 0x09, 0xFF, 0x00},
         {-1, -1, -1, 9, 9, -1, -1, -1},
         -1},
        {"code 0 then another skip",
         {0x01, 0x01, 0x00, 0x01, 0x00, 0x03, 0x01, 0x00, 0x02, 0xFF, 0x00},
         {1, -1, -1, 2, -1, -1, -1, -1},
         -1},
        {"skip byte 0 after code 0 ends the line",
         {0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x04, 0xFF},
         {1, -1, -1, -1, -1, -1, -1, -1},
         -1},
        {"a literal past the row's end writes to the end; the next line starts at its own bytes",
         {0x07, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0xFF, 0x01, 0x01, 0x00, 0x06, 0xFF},
         {-1, -1, -1, -1, -1, -1, 1, 2},
         6},
        {"repeat 0x80 cut at the row's end",
         {0x01, 0x80, 0x00, 0x05, 0xFF, 0x00},
         {5, 5, 5, 5, 5, 5, 5, 5},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fill of 0xFF makes an untouched 16-bit pixel read 0xFFFF, a value that no case
        // draws, which is what -1 stands for in the table.
        const Drawn d = Draw(Decompress16BE555, 16, 8, 2, 16, c.lines, 0xFF);
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(Px16(d, x), c.row0[x] < 0 ? 0xFFFF : c.row0[x]) << "pixel " << x;
        EXPECT_EQ(Px16(d, 8), c.row1first < 0 ? 0xFFFF : c.row1first);
    }
}

TEST(AnimationGrammar, SkipByte255AndTheLongSkip) {
    // A 320-pixel 16-bit row: 0xFF skips 254 units; 0xFF, 0x00, 0x2F skips 300.
    const Bytes lines = {0xFF, 0x00, 0x2F, 0x01, 0x12, 0x34, 0xFF, 0x00};
    // The skips add up: 0xFF moves 254, the 0x00 code draws nothing, and 0x2F (47) moves 46 more,
    // giving 300. The neighbours at 299 and 301 catch a sum that is off by one either way.
    const Drawn d = Draw(Decompress16BE555, 16, 320, 1, 640, lines, 0);
    EXPECT_EQ(Px16(d, 300), 0x1234);
    EXPECT_EQ(Px16(d, 299), 0);
    EXPECT_EQ(Px16(d, 301), 0);
}

// Of the 7 bytes allowed, the skip and the code take 2 and leave 5. That is two whole 16-bit
// pixels and one odd byte, so pixels 0 and 1 are drawn and the rest of the literal is dropped.
TEST(AnimationGrammar, TheBudgetCutsARunToItsWholeUnits) {
    const Bytes lines = {0x01, 0x04, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0xFF, 0x00};
    const Drawn d =
        Draw(Decompress16BE555, 16, 8, 1, 16, lines, 0xFF, -1, 7);  // 1.5 of the pixels' bytes after 2
    EXPECT_EQ(Px16(d, 0), 1);
    EXPECT_EQ(Px16(d, 1), 2);
    EXPECT_EQ(Px16(d, 2), 0xFFFF);
}

TEST(AnimationGrammar, WordLines) {
    // 0xFFFF: line start, skip 127, code -1; then 0x0203: skip 2, literal of 3 words on the same line.
    Bytes lines = {0xFF, 0xFF, 0x02, 0x03, 0xAA, 0xAA, 0xBB, 0xBB, 0xCC, 0xCC, 0x80, 0x00};
    // Units are 16-bit words here. In 0xFFFF bit 15 starts a line, the next seven bits skip 127
    // and the low byte is the code -1, which goes on to another word. The skip of 2 then brings
    // the literal to word 129, so it covers words 129 to 131.
    const Drawn d = Draw(Decompress1, 1, 16 * 140, 1, 2 * 140, lines, 0);
    EXPECT_EQ(LoadBE16(&d.pixels[2 * 129]), 0xAAAA);
    EXPECT_EQ(LoadBE16(&d.pixels[2 * 131]), 0xCCCC);
    EXPECT_EQ(LoadBE16(&d.pixels[2 * 128]), 0);
    // The offset is 2 + 2 + 6 bytes: two control words and three literal words. The 0x8000 word is
    // recognised but not consumed.
    EXPECT_EQ(d.stop, lines.data() + 10) << "left on the end-of-picture word";
    // Code -1 then a word with bit 15 clear goes on in the same line, drawing and skipping alike.
    const Bytes twoLines = {0x80, 0xFF, 0x01, 0x01, 0x12, 0x34, 0x80, 0x01, 0x56, 0x78, 0x80, 0x00};
    // 48 pixels make three words, or 6 bytes, a row. 0x80FF starts row 0 without drawing, 0x0101
    // skips one word and writes 0x1234 at byte 2, and 0x8001 starts row 1 with 0x5678 at byte 6.
    const Drawn e = Draw(Decompress1, 1, 48, 2, 6, twoLines, 0);
    EXPECT_EQ(LoadBE16(&e.pixels[2]), 0x1234);
    EXPECT_EQ(LoadBE16(&e.pixels[6]), 0x5678);
    // No destination is set, so the skipping procedure must walk the words without writing. It has
    // to stop at the same byte as drawing does, or a later draw would begin in the middle of a
    // line.
    RLEGlobals g{};
    g.lineCount = 2;
    g.unitsPerLine = 3;
    const UInt8* p = twoLines.data();
    RLESkip1(&g, &p, static_cast<int32_t>(twoLines.size()), 1);
    EXPECT_EQ(p, twoLines.data() + 10);
}

TEST(AnimationGrammar, PartialLastWords) {
    // 2-bit, 20 pixels: two words; the last word's top 8 bits are replaced, its low 24 keep the
    // destination's.
    const Bytes lines = {0x01, 0x02, 0x11, 0x11, 0x11, 0x11, 0xAB, 0xCD, 0xEF, 0x01, 0xFF, 0x00};
    // 20 pixels of 2 bits are 40 bits, so only 8 bits of the second 32-bit unit belong to the
    // picture. The fill of 0x55 shows whether the other 24 were overwritten.
    const Drawn d = Draw(Decompress248, 2, 20, 1, 8, lines, 0x55);
    EXPECT_EQ(LoadBE32(&d.pixels[0]), 0x11111111u);
    EXPECT_EQ(LoadBE32(&d.pixels[4]), 0xAB555555u);
    // 8-bit, 10 pixels: three units, the last changing its first two pixels only.
    const Bytes eight = {0x01, 0xFD, 0x07, 0x07, 0x07, 0x07, 0xFF, 0x00};
    // 0xFD repeats the four-byte unit three times, 12 bytes for a row of 10 pixels. Byte 9 is the
    // last that may change, and byte 10 must keep its fill.
    const Drawn e = Draw(Decompress248, 8, 10, 1, 12, eight, 0x55);
    EXPECT_EQ(e.pixels[9], 0x07);
    EXPECT_EQ(e.pixels[10], 0x55);
}

TEST(AnimationDraw, Conversions) {
    const Bytes lines = {0x01, 0x03, 0x7F, 0xFF, 0x00, 0x00, 0x00, 0x1F, 0xFF, 0x00};
    // Five bits widen so that 31 becomes 255 and not 248, which keeps white fully white. The alpha
    // byte is written as 0xFF because these source pixels carry none.
    const Drawn d = Draw(Decompress16to32AR, 16, 3, 1, 12, lines);
    EXPECT_EQ(Px32(d, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Px32(d, 1), 0xFF000000u);
    EXPECT_EQ(Px32(d, 2), 0xFF0000FFu);
    // Bit 15 is not drawn into 32 bits.
    const Bytes high = {0x01, 0x01, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(Px32(Draw(Decompress16to32AR, 16, 1, 1, 4, high), 0), 0xFFFFFFFFu);
    // Each component loses its low three bits: 200, 100 and 50 become 25, 12 and 6, and 25 << 10 |
    // 12 << 5 | 6 is 0x6586.
    EXPECT_EQ(RLE24To555(200, 100, 50), 0x6586);
    const Bytes rgb = {0x01, 0x01, 200, 100, 50, 0xFF, 0x00};
    EXPECT_EQ(Px16(Draw(Decompress24to16BE555, 24, 1, 1, 2, rgb), 0), 0x6586);
    EXPECT_EQ(Px32(Draw(Decompress24to32AR, 24, 1, 1, 4, rgb), 0), 0xFFC86432u);
}

TEST(AnimationDraw, AlphaBlends) {
    // The arguments are source, destination and alpha. A straight source is scaled by alpha, while
    // one already multiplied against black is added as it stands: 128 plus 127/255 of 255 gives
    // 255. Against white, the white share of 127 comes off first: 255 - 127 = 128.
    EXPECT_EQ(RLEStraightAlpha(255, 0, 128), 128u);
    EXPECT_EQ(RLEPreBlackAlpha(128, 255, 128), 255u);
    EXPECT_EQ(RLEPreWhiteAlpha(255, 0, 128), 128u);
    struct Case {
        RLEDecompressProc proc;
        UInt32 pixel;
        UInt32 expected;  // over a destination of 0xFF204060
    };
    // In the first case red is 128 from the source plus 0x20 * 127 / 255, cut down to 15, which
    // makes 143 or 0x8F. The result's alpha stays 0xFF whatever the source's alpha was. Alpha 0
    // leaves the destination alone even under a white source, and alpha 255 replaces it in all
    // three procedures.
    const Case cases[] = {
        {Decompress32ARStraightAlpha, 0x80FF0000u, 0xFF8F1F2Fu},
        {Decompress32ARStraightAlpha, 0x00FFFFFFu, 0xFF204060u},
        {Decompress32ARStraightAlpha, 0xFF123456u, 0xFF123456u},
        {Decompress32ARPreBlackAlpha, 0xFF123456u, 0xFF123456u},
        {Decompress32ARPreWhiteAlpha, 0xFF123456u, 0xFF123456u},
    };
    for (const Case& c : cases) {
        for (bool repeat : {false, true}) {
            // The four zeros only make room for the pixel, stored big-endian over them on the next
            // line. 0xFE repeats it twice and 0x01 is a literal of one.
            Bytes lines = {0x01, static_cast<UInt8>(repeat ? 0xFE : 0x01), 0, 0, 0, 0, 0xFF, 0x00};
            StoreBE32(&lines[2], c.pixel);
            RLEGlobals g{};
            Bytes px(8);
            StoreBE32(&px[0], 0xFF204060u);
            StoreBE32(&px[4], 0xFF204060u);
            g.dstBase = px.data();
            g.dstRowBytes = 8;
            g.width = 2;
            g.unitsPerLine = 2;
            g.lineCount = 1;
            const UInt8* p = lines.data();
            c.proc(&g, &p, static_cast<int32_t>(lines.size()), 0);
            // Pixel 0 is the one that both forms write; the literal ends before pixel 1.
            EXPECT_EQ(LoadBE32(&px[0]), c.expected)
                << std::hex << c.pixel << (repeat ? " repeat" : " literal");
        }
    }
}

TEST(AnimationDraw, DitherPhases) {
    // Every remap entry holds the indices 10, 11, 12, 13 for the four dither phases.
    std::vector<UInt8> entries(16384 * 4);
    // Since every entry is alike, the colour looked up does not matter and each output byte tells
    // only the phase: 10 plus the phase used.
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = static_cast<UInt8>(10 + i % 4);
    struct Case {
        RLEDecompressProc proc;
        int depth;
        Bytes unit;
        int scale;
        std::vector<Bytes> rows;  // the destination's first rows, 4 bytes each
    };
    // The 16-bit procedure steps one phase a pixel and starts its rows at phases 0, 3, 1 and 2, a
    // pattern of four rows that doubling shows in full. The 24-bit procedure alternates phases 0
    // and 1 on even rows, 2 and 3 on odd ones. Without dithering, phase 0 is used throughout.
    const Case cases[] = {
        {Decompress16to8dither, 16, {0x12, 0x34}, 1, {{10, 11, 12, 13}, {13, 10, 11, 12}}},
        {Decompress16to8x2dither,
         16,
         {0x12, 0x34},
         2,
         {{10, 11, 12, 13}, {13, 10, 11, 12}, {11, 12, 13, 10}, {12, 13, 10, 11}}},
        {Decompress24to8dither, 24, {1, 2, 3}, 1, {{10, 11, 10, 11}, {12, 13, 12, 13}}},
        {Decompress24to8x2dither,
         24,
         {1, 2, 3},
         2,
         {{10, 11, 10, 11}, {12, 13, 12, 13}, {10, 11, 10, 11}, {12, 13, 12, 13}}},
        {Decompress16to8, 16, {0x12, 0x34}, 1, {{10, 10, 10, 10}, {10, 10, 10, 10}}},
    };
    for (const Case& c : cases) {
        // A destination row is 4 bytes at either scale, so doubling needs only two coded pixels.
        // Negated as a byte, 4 becomes the repeat code 0xFC and 2 becomes 0xFE.
        const int pixels = 4 / c.scale;
        Bytes lines;
        for (int line = 0; line < 2; ++line) {
            lines.push_back(0x01);
            lines.push_back(static_cast<UInt8>(-pixels));  // a repeat over the row
            lines.insert(lines.end(), c.unit.begin(), c.unit.end());
            lines.push_back(0xFF);
        }
        lines.push_back(0x00);
        alignas(16) UInt8 px[64] = {};
        RLEGlobals g{};
        g.dstBase = px;
        g.dstRowBytes = 4;
        g.width = pixels;
        g.unitsPerLine = pixels;
        g.lineCount = 2;
        g.remapEntries = entries.data();
        g.remapBytes = entries.size();
        const UInt8* p = lines.data();
        c.proc(&g, &p, static_cast<int32_t>(lines.size()), 0);
        // Two coded lines give two rows at scale 1 and four at scale 2, so the expected list sets
        // how many rows are compared.
        for (size_t r = 0; r < c.rows.size(); ++r)
            EXPECT_EQ(Bytes(px + 4 * r, px + 4 * r + 4), c.rows[r])
                << "procedure " << (&c - cases) << " row " << r;
    }
}

TEST(AnimationDraw, DoublingFillsTwoRowsOfTwice) {
    Bytes lines = {0x01, 0x7F};
    for (int i = 0; i < 127; ++i)
        lines.push_back(0), lines.push_back(static_cast<UInt8>(i));
    // 0x81 is -127, a repeat of 127 pixels, and 0x42 is a literal of 66. With the first literal of
    // 127 they fill the row exactly: 127 + 127 + 66 = 320.
    lines.push_back(0x81);  // repeat 127 ... then a literal to 320
    lines.push_back(0x11), lines.push_back(0x11);
    lines.push_back(0x42);
    for (int i = 0; i < 66; ++i)
        lines.push_back(0x22), lines.push_back(0x22);
    lines.push_back(0xFF), lines.push_back(0x00);
    const Drawn d = Draw(Decompress16BE555x2, 16, 320, 2, 1280, lines, 0xFF, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 640; ++x) {
            // Each coded pixel covers two columns, so columns 0 and 1 show pixel 0 and column 639
            // shows pixel 319. Both rows must match, though only one line was coded.
            const int s = x / 2;
            const UInt16 want = s < 127 ? s : s < 254 ? 0x1111 : 0x2222;
            ASSERT_EQ(LoadBE16(&d.pixels[static_cast<size_t>(y) * 1280 + 2 * x]), want) << x << "," << y;
        }
}

// ---- Hit test and masks ----

Bytes Frame(const Bytes& picture) {
    // The first four bytes of `picture` are a place for the size and are overwritten, so a caller
    // must supply them. Small sizes leave the top bits clear, which tells a picture from a chunk.
    Bytes f = picture;
    StoreBE32(f.data(), static_cast<UInt32>(f.size()));
    return f;
}

TEST(AnimationHitTest, PointsAndMaps) {
    // 16-bit, header: start line 2, 1 line: skip 3, repeat 2 of 0x7FFF.
    const Bytes frame16 =
        Frame({0, 0, 0, 0, 0, 8, 0, 2, 0, 0, 0, 1, 0, 0, 0x04, 0xFE, 0x7F, 0xFF, 0xFF, 0x00});
    struct Case {
        int v, h, hit;
    };
    // The repeat covers columns 3 and 4 of row 2. The misses lie one step to each side of it, and
    // one row above and below.
    for (const Case c :
         {Case{2, 3, 1}, Case{2, 4, 1}, Case{2, 2, 0}, Case{2, 5, 0}, Case{1, 3, 0}, Case{3, 3, 0}}) {
        // Starting at 9, neither answer, shows that a miss writes 0 rather than leaving the
        // caller's value alone.
        UInt8 hit = 9;
        EXPECT_EQ(RLEHitTest(frame16.data(), frame16.size(), 16, 8, c.v, c.h, &hit), kErrNone);
        EXPECT_EQ(hit, c.hit) << c.v << "," << c.h;
    }
    // 8-bit: the index under the point.
    const Bytes frame8 = Frame({0, 0, 0, 0, 0, 0, 0x02, 0x01, 1, 2, 3, 4, 0xFF, 0x00});
    UInt8 hit = 0;
    // A unit is four 8-bit pixels. Skip byte 0x02 passes pixels 0 to 3 and the literal fills 4 to
    // 7 with 1, 2, 3 and 4, so column 6 answers 3.
    EXPECT_EQ(RLEHitTest(frame8.data(), frame8.size(), 8, 1, 0, 6, &hit), kErrNone);
    EXPECT_EQ(hit, 3);
    EXPECT_EQ(RLEHitTest(frame8.data(), frame8.size(), 8, 1, 0, 1, &hit), kErrNone);
    EXPECT_EQ(hit, 0) << "in the skipped unit";
    // Depths 4 and 40 are refused by an error of their own, distinct from the one for bad data.
    EXPECT_EQ(RLEHitTest(frame8.data(), frame8.size(), 4, 1, 0, 1, &hit), kErrCodecUnimplemented);
    EXPECT_EQ(RLEHitTest(frame8.data(), frame8.size(), 40, 1, 0, 1, &hit), kErrCodecUnimplemented);
    // An 'imap' chunk before a 1-bit picture answers its map's value.
    Bytes map = {0, 0, 0, 0, 'i', 'm', 'a', 'p',  0,    0, 0, 0, 0, 8,    0,
                 0, 0, 0, 0, 1,   0,   4,   0x01, 0x01, 0, 5, 0, 7, 0xFF, 0x00};
    // Bit 31 marks the word as a chunk and the bits below give its length, here 30 bytes. The
    // picture nested at byte 8 carries bit 30 and its own length of 22.
    StoreBE32(&map[0], 0x80000000u | static_cast<UInt32>(map.size()));
    StoreBE32(&map[8], 0x40000000u | static_cast<UInt32>(map.size() - 8));
    Bytes withMap = map;
    // This picture is only an end-of-picture word and draws nothing, so a nonzero answer can come
    // only from the map. The map's one unit holds the bytes 0, 5, 0, 7: column 1 answers 5 and
    // column 0 answers 0.
    const Bytes picture1 = Frame({0, 0, 0, 0, 0, 0, 0x80, 0x00});
    withMap.insert(withMap.end(), picture1.begin(), picture1.end());
    EXPECT_EQ(RLEHitTest(withMap.data(), withMap.size(), 1, 1, 0, 1, &hit), kErrNone);
    EXPECT_EQ(hit, 5);
    EXPECT_EQ(RLEHitTest(withMap.data(), withMap.size(), 1, 1, 0, 0, &hit), kErrNone);
    EXPECT_EQ(hit, 0);
}

TEST(AnimationHitTest, HostileChunkWordsEndTheWalk) {
    // A chunk word with bit 31 and a size below 4 would never move on; one past the data neither.
    for (UInt32 word : {0x80000000u, 0x80000003u, 0x80000100u}) {
        // Against these 16 bytes the three words claim sizes of 0, 3 and 256.
        Bytes f(16, 0);
        StoreBE32(f.data(), word);
        UInt8 hit = 0;
        EXPECT_EQ(RLEHitTest(f.data(), f.size(), 16, 1, 0, 0, &hit), kErrCodecBadData) << std::hex << word;
    }
}

// The map points into `bits` and owns nothing, so the vector must outlive it and must not be
// resized while it is in use.
PixMap OneBit(Bytes& bits, int width, int rows, int rowBytes) {
    PixMap pm{};
    pm.baseAddr = reinterpret_cast<Ptr>(bits.data());
    pm.rowBytes = static_cast<int16_t>(rowBytes);
    pm.bounds = Rect{0, 0, static_cast<int16_t>(rows), static_cast<int16_t>(width)};
    pm.pixelSize = 1;
    return pm;
}

TEST(AnimationMasks, RunMasksOfBitmaps) {
    struct Case {
        std::vector<UInt32> rows;
        std::vector<UInt16> runs;
    };
    // A band opens with its count of equal rows, then holds pairs of units to skip and units to
    // draw, and closes with 0xFFFF; a second 0xFFFF ends the mask. Each row has one extra drawn
    // unit just past the width. So 0xF0 gives 0, 4, 4, 1, while 0x0F gives 4, 5, its last run
    // merged with the extra one. Both add up to 9 for a width of 8.
    const Case cases[] = {
        {{0xF0000000u, 0xF0000000u, 0xF0000000u}, {3, 0, 4, 4, 1, 0xFFFF, 0xFFFF}},
        {{0x0F000000u, 0x0F000000u, 0xFF000000u}, {2, 4, 5, 0xFFFF, 1, 0, 9, 0xFFFF, 0xFFFF}},
    };
    for (const Case& c : cases) {
        Bytes bits(4 * c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i)
            StoreBE32(&bits[4 * i], c.rows[i]);
        const PixMap pm = OneBit(bits, 8, static_cast<int>(c.rows.size()), 4);
        // The handle starts empty and the conversion sizes it, so the number of 16-bit words is
        // read back from its size.
        Handle h = NewHandle(0);
        ASSERT_EQ(BitMapToRunMask(pm, 16, h), kErrNone);
        std::vector<UInt16> got(static_cast<size_t>(GetHandleSize(h)) / 2);
        std::memcpy(got.data(), *h, got.size() * 2);
        EXPECT_EQ(got, c.runs);
        // The same bitmap is refused at depth 8. The handle still belongs to the caller and is
        // disposed either way.
        EXPECT_EQ(BitMapToRunMask(pm, 8, h), kErrParam);
        DisposeHandle(h);
    }
}

TEST(AnimationMasks, ClipProceduresFollowTheRunMask) {
    // Two rows, 8 pixels: row 0 on at 0-3, row 1 on at 4-7; a key frame of two rows of 8 pixels of 0x1234.
    Bytes bits(8);
    StoreBE32(&bits[0], 0xF0000000u);
    StoreBE32(&bits[4], 0x0F000000u);
    const PixMap pm = OneBit(bits, 8, 2, 4);
    Handle h = NewHandle(0);
    ASSERT_EQ(BitMapToRunMask(pm, 16, h), kErrNone);
    const Bytes lines = {0x01, 0xF8, 0x12, 0x34, 0xFF, 0x01, 0xF8, 0x12, 0x34, 0xFF, 0x00};
    RLEGlobals g{};
    Bytes px(32, 0);
    g.dstBase = px.data();
    g.dstRowBytes = 16;
    g.width = 8;
    g.unitsPerLine = 8;
    g.lineCount = 2;
    // The globals point straight into the handle's block, so it must not be resized or disposed
    // until the clip procedure has returned.
    g.runs = reinterpret_cast<const UInt16*>(*h);
    g.runCount = static_cast<size_t>(GetHandleSize(h)) / 2;
    const UInt8* p = lines.data();
    // Both lines repeat 0x1234 over all 8 pixels (0xF8 is -8), so any gap in the result comes from
    // the mask. The opposite halves show that the mask moves to its next band along with the row.
    Clip16to16x1BE555(&g, &p, static_cast<int32_t>(lines.size()), 0);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(LoadBE16(&px[2 * x]), x < 4 ? 0x1234 : 0) << x;
        EXPECT_EQ(LoadBE16(&px[16 + 2 * x]), x >= 4 ? 0x1234 : 0) << x;
    }
    DisposeHandle(h);
}

TEST(AnimationMasks, ChangedPixelsKeepTheBitsSetBefore) {
    // 16-bit line: skip 2, literal 1, code 0, skip 4 (3 units), repeat 9 units.
    const Bytes lines = {0x03, 0x01, 0, 0, 0x00, 0x04, 0xF7, 0, 0, 0xFF, 0x00};
    Bytes bits(4, 0);
    bits[3] = 0x01;
    const PixMap pm = OneBit(bits, 32, 1, 4);
    // Pixel 2 gives 0x20000000 and pixels 6 to 14 give 0x03FE0000. Marks are merged into the
    // bitmap, so it can gather the changes of several frames, and a caller that wants only one
    // frame's must clear it first.
    RLEMarkChangedPixels(lines.data(), lines.size(), 16, 0, 1, pm);
    EXPECT_EQ(LoadBE32(bits.data()), 0x23FE0001u);  // pixel 2, pixels 6-14, and bit 31 from before
}

// ---- Line coders ----

RLEGlobals CoderState(int depth, int width) {
    RLEGlobals g{};
    g.codedDepth = static_cast<int16_t>(depth);
    g.codedUnitsPerLine = RLEUnitsPerLine(depth == 24 ? 32 : depth, width);
    if (depth == 24) g.codedUnitsPerLine = width;
    return g;
}

// The coder is not told how large the output is, so a test line must code to less than 4096 bytes.
// The result is cut to where the coder left its pointer, and a null prev stands for a key frame.
Bytes Coded(int32_t (*coder)(RLEGlobals*, const UInt8*, UInt8*, UInt8**, UInt32, UInt32), RLEGlobals& g,
            const Bytes& src, Bytes* prev, UInt32 ts, int32_t* units) {
    Bytes out(4096, 0xCC);
    UInt8* p = out.data();
    *units = coder(&g, src.data(), prev != nullptr ? prev->data() : nullptr, &p, ts, 0);
    out.resize(static_cast<size_t>(p - out.data()));
    return out;
}

Bytes Pixels16(const std::vector<UInt16>& v) {
    Bytes b(2 * v.size());
    for (size_t i = 0; i < v.size(); ++i)
        StoreBE16(&b[2 * i], v[i]);
    return b;
}

TEST(AnimationCoders, KeyFrameLines) {
    int32_t units = 0;
    RLEGlobals g = CoderState(16, 300);
    // A repeat reaches at most 128 units, so 300 equal pixels become 128 + 128 + 44, with codes
    // 0x80, 0x80 and 0xD4. The line coder adds no closing 0xFF.
    const Bytes same = Pixels16(std::vector<UInt16>(300, 0x1234));
    EXPECT_EQ(Coded(CompressLine16, g, same, nullptr, 0, &units),
              (Bytes{0x01, 0x80, 0x12, 0x34, 0x80, 0x12, 0x34, 0xD4, 0x12, 0x34}));
    EXPECT_EQ(units, 300);
    g = CoderState(16, 4);
    EXPECT_EQ(Coded(CompressLine16, g, Pixels16({1, 2, 2, 3}), nullptr, 0, &units),
              (Bytes{0x01, 0x01, 0, 1, 0xFE, 0, 2, 0x01, 0, 3}));
    // Tolerance 2 (threshold 4): 0x0000 and 0x0001 repeat as 0x0000; 0x0000 and 0x0003 stay a literal.
    g = CoderState(16, 2);
    const UInt32 ts = gRLESquareTable[2];
    EXPECT_EQ(ts, 4u);
    // The difference lies in the lowest component only: a step of 1 has the squared distance 1,
    // within 4, while a step of 3 has 9 and must stay exact.
    EXPECT_EQ(Coded(CompressLine16, g, Pixels16({0, 1}), nullptr, ts, &units), (Bytes{0x01, 0xFE, 0, 0}));
    EXPECT_EQ(Coded(CompressLine16, g, Pixels16({0, 3}), nullptr, ts, &units),
              (Bytes{0x01, 0x02, 0, 0, 0, 3}));
}

TEST(AnimationCoders, DifferenceLines) {
    int32_t units = 0;
    RLEGlobals g = CoderState(16, 320);
    std::vector<UInt16> now(320, 7), before(320, 7);
    now[300] = 1, now[301] = 2, now[302] = 3;
    Bytes prev = Pixels16(before);
    // The 300 equal pixels before the change are coded as skips of 254 and 46, and the 17 equal
    // ones after it cost nothing. The count returned is 3, the units carried and not the width.
    EXPECT_EQ(Coded(FrameDifLine16, g, Pixels16(now), &prev, 0, &units),
              (Bytes{0xFF, 0x00, 0x2F, 0x03, 0, 1, 0, 2, 0, 3}));
    EXPECT_EQ(units, 3);
    // Equal lines code nothing; bit 15 alone is no change.
    std::vector<UInt16> high(320, 0x8007);
    EXPECT_EQ(Coded(FrameDifLine16, g, Pixels16(high), &prev, 0, &units), Bytes{});
    EXPECT_EQ(units, 0);
    // A 1-bit line of 200 words with only the last word changed.
    RLEGlobals w = CoderState(1, 16 * 200);
    Bytes words(400, 0), old(400, 0);
    words[398] = 0x12, words[399] = 0x34;
    // 199 unchanged words need two control words: 0x7FFF skips 127 and goes on, then 0x4801 skips
    // 72 and carries one literal. Bit 15 is clear in both, since neither starts a line by itself.
    EXPECT_EQ(Coded(FrameDifLine1, w, words, &old, 0, &units), (Bytes{0x7F, 0xFF, 0x48, 0x01, 0x12, 0x34}));
}

TEST(AnimationCoders, FramesOfLines) {
    // Two lines of a 16-bit image, coded in one piece against a previous frame: only line 1 changed.
    RLEGlobals g = CoderState(16, 4);
    g.coderIndex = kRLEDepthIndex16;
    g.codedIndex = kRLEDepthIndex16;
    // Three rows of four pixels, all 1 except for pixel 1 of row 1, which is 2.
    Bytes src = Pixels16({1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1});
    Bytes prev = Pixels16(std::vector<UInt16>(12, 1));
    g.srcBase = src.data();
    g.srcRowBytes = 8;
    g.prevBase = prev.data();
    g.prevRowBytes = 8;
    g.codeLines = 3;
    g.lineState = static_cast<int32_t>(0x80000000u);
    Bytes out(256);
    UInt8* p = out.data();
    EXPECT_EQ(CompressRLE(&g, &p, out.data() + out.size()), 1);
    out.resize(static_cast<size_t>(p - out.data()));
    EXPECT_EQ(out, (Bytes{0x02, 0x01, 0, 2, 0xFF, 0x00}));
    EXPECT_EQ(g.headerStart, 1);
    EXPECT_EQ(g.headerCount, 1);
}

// ---- The compressor's answers ----

TEST(AnimationCompressor, SizesAndTolerances) {
    int32_t size = 0;
    const Rect r{0, 0, 240, 320};
    EXPECT_EQ(RLE_CGetMaxCompressionSize(nullptr, nullptr, &r, 16, 0, &size), kErrNone);
    // The raw picture takes 320 * 240 * 2 = 153600 bytes, so the bound leaves room for coded data
    // larger than the pixels.
    EXPECT_EQ(size, 192751);
    EXPECT_EQ(RLE_CGetMaxCompressionSize(nullptr, nullptr, &r, 12, 0, &size), kErrParam);
    struct Case {
        CodecQ q;
        int depth;
        int tolerance;
    };
    // Tolerance is 0 from quality 0x400 up, with 0x900 treated the same, and the depth matters as
    // well as the quality: 0x200 allows 2 at 16 bits but 6 at 32. Quality 0 gives 4 at 16 bits and
    // 0 at 32.
    for (const Case c : {Case{0x200, 16, 2}, Case{0x200, 32, 6}, Case{0x400, 16, 0}, Case{0x400, 32, 0},
                         Case{0, 16, 4}, Case{0, 32, 0}, Case{0x80, 24, 14}, Case{0x900, 16, 0}})
        EXPECT_EQ(RLEToleranceOf(c.q, c.depth), c.tolerance) << c.q << " at " << c.depth;
    // The starting values differ from the expected ones, so the checks show that the call writes
    // all three: both qualities become 0x400 at depth 8, and the time becomes 0.
    CodecQ spatial = 0x100, temporal = 0x200;
    uint32_t time = 9;
    EXPECT_EQ(RLE_CGetCompressionTime(nullptr, nullptr, nullptr, 8, &spatial, &temporal, &time), kErrNone);
    EXPECT_EQ(spatial, 0x400);
    EXPECT_EQ(temporal, 0x400);
    EXPECT_EQ(time, 0u);
}

}  // namespace
