// The graphics decoding procedures on codes built in place: the flag layouts, long counts, the caches and
// their 257th set, the per-destination forms (16-bit P0 P1, the remapped 8-bit positions, alpha), repeats,
// the skipping pass, codes that run on past a row's end, and every stop rule (nothing read past the data,
// nothing written past the band).
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "codecs/image/graphics/graphics_decode.h"
#include "host/core/endian.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The lookup entries the tests draw through: 32-bit entries with a zero top byte (so alpha must come
// from the procedure), 16-bit P0 = 0x1000 | v and P1 = 0x2000 | v, remapped indices B0..B3 = v + 0, 64,
// 128, 192 (mod 256).
Bytes Entries(int pixelBytes, bool remapped) {
    Bytes e(256 * 4);
    for (int v = 0; v < 256; ++v) {
        uint8_t* at = &e[4 * static_cast<size_t>(v)];
        if (remapped) {
            for (int i = 0; i < 4; ++i)
                at[i] = static_cast<uint8_t>(v + 64 * i);
        } else if (pixelBytes == 2) {
            StoreBE16(at, static_cast<uint16_t>(0x1000 | v));
            StoreBE16(at + 2, static_cast<uint16_t>(0x2000 | v));
        } else {
            StoreBE32(at, 0x00102030u + static_cast<uint32_t>(v));
        }
    }
    return e;
}

// A destination of whole blocks and the state of one procedure over it.
struct Canvas {
    SMCDecodeProc proc;
    int bpp, scale, across, rows;
    int32_t rowBytes;
    Bytes pixels, entries, caches[3];
    SMCDecodeState s;
    Bytes codes;

    Canvas(SMCDecodeProc p, int blocksAcross, int blockRows, int extraRowBytes = 0, uint8_t fill = 0xEE)
        : proc(p),
          bpp(SMCDestinationBytes(p)),
          scale(SMCScale(p)),
          across(blocksAcross),
          rows(blockRows),
          rowBytes(4 * blocksAcross * SMCScale(p) * SMCDestinationBytes(p) + extraRowBytes),
          pixels(static_cast<size_t>(rowBytes) * 4 * blockRows * SMCScale(p), fill),
          entries(Entries(SMCDestinationBytes(p), p == SMCDECOMPRESS8TO8 || p == SMCDECOMPRESS8TO8X2)) {
        const int unit = SMCCacheColourBytes(p);
        caches[0].assign(512 * unit, 0);
        caches[1].assign(1024 * unit, 0);
        caches[2].assign(2048 * unit, 0);
        s.decodeProc = p;
        s.rowBytes = rowBytes;
        s.blocksAcross = static_cast<UInt16>(blocksAcross);
        s.blockRows = static_cast<UInt16>(blockRows);
        s.flags = scale == 2 ? kSMCFlagDoubled : 0;
        s.twoColourCache = caches[0].data();
        s.fourColourCache = caches[1].data();
        s.eightColourCache = caches[2].data();
        s.remapEntries = entries.data();
    }
    // Runs the procedure over the codes (kept, so that the data position stays valid); the bytes it
    // consumed, or -1 when it stopped.
    long Decode(const Bytes& data, int blockRows = -1) {
        codes = data;
        s.dataPosition = codes.data();
        s.dataEnd = codes.data() + codes.size();
        s.destPosition = pixels.data();
        s.bandEnd = pixels.data() + pixels.size();
        s.blockRows = static_cast<UInt16>(blockRows < 0 ? rows : blockRows);
        proc(&s);
        return s.stopped ? -1 : s.dataPosition - codes.data();
    }
    uint8_t* At(int x, int y) { return pixels.data() + static_cast<size_t>(y) * rowBytes + x * bpp; }
    uint32_t Px(int x, int y) {
        const uint8_t* at = At(x, y);
        return bpp == 1 ? at[0] : bpp == 2 ? LoadBE16(at) : LoadBE32(at);
    }
    // The source pixel (x, y) of a plain 8-bit destination at scale 1.
    uint8_t V(int x, int y) { return *At(x, y); }
};

// ---- Flag layouts and counts ----

TEST(GraphicsCodes, FlagLayoutsGiveTheirPlaces) {
    const struct {
        Bytes code;
        uint8_t place[16];
    } cases[] = {
        // Eight colours 0..7 (set v -> value 10 + v), flags 05 36 97 78 FA C8.
        {{0xC0, 10, 11, 12, 13, 14, 15, 16, 17, 0x05, 0x36, 0x97, 0x78, 0xFA, 0xC8},
         {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0}},
        // Four colours, flags 1B E4 0F 5A.
        {{0xA0, 10, 11, 12, 13, 0x1B, 0xE4, 0x0F, 0x5A}, {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 3, 3, 1, 1, 2, 2}},
        // Two colours, flags A5 A5: 1010 / 0101 / 1010 / 0101.
        {{0x80, 10, 11, 0xA5, 0xA5}, {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1}},
    };
    for (const auto& k : cases) {
        Canvas c(SMCDECOMPRESS8, 1, 1);
        ASSERT_EQ(c.Decode(k.code), static_cast<long>(k.code.size()));
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(c.V(i % 4, i / 4), 10 + k.place[i]) << "code " << int{k.code[0]} << " pixel " << i;
    }
}

TEST(GraphicsCodes, LongCountsCoverUpTo256BlocksAnd512ForPairs) {
    // 0x10 0xFF skips 256 blocks: the row stays and the data moves two bytes.
    Canvas skip(SMCDECOMPRESS8, 256, 1);
    const Bytes before = skip.pixels;
    EXPECT_EQ(skip.Decode({0x10, 0xFF}), 2);
    EXPECT_EQ(skip.pixels, before);
    // Two blocks, then 0x50 0xFF repeats the pair 256 times (512 blocks).
    Canvas pairs(SMCDECOMPRESS8, 514, 1);
    EXPECT_EQ(pairs.Decode({0x60, 5, 0x60, 9, 0x50, 0xFF}), 6);
    for (int b = 0; b < 514; ++b)
        EXPECT_EQ(pairs.V(4 * b + 1, 2), b % 2 ? 9 : 5) << b;
    // A short skip of a whole row of 5 moves one byte.
    Canvas short5(SMCDECOMPRESS8, 5, 1);
    EXPECT_EQ(short5.Decode({0x04}), 1);
}

TEST(GraphicsCodes, The257thNewPairReplacesSlotZero) {
    // 257 blocks, each a new pair (v, v + 1); then a block from slot 0.
    Bytes codes;
    for (int i = 0; i < 257; ++i)
        codes.insert(codes.end(), {0x80, static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1), 0xFF, 0xFF});
    codes.insert(codes.end(), {0x90, 0x00, 0x00, 0x00});
    Canvas c(SMCDECOMPRESS8, 258, 1);
    ASSERT_EQ(c.Decode(codes), static_cast<long>(codes.size()));
    EXPECT_EQ(c.V(4 * 257, 0), 256 & 0xFF) << "slot 0 holds the 257th pair (0, 1)";
    EXPECT_EQ(c.s.twoColourSlot, 1u);
}

TEST(GraphicsCodes, SixteenColourCodesOfEitherFormCarryEveryValue) {
    for (uint8_t op : {0xE0, 0xF0}) {
        Bytes code{op};
        for (int i = 0; i < 16; ++i)
            code.push_back(static_cast<uint8_t>(100 + i));
        Canvas c(SMCDECOMPRESS8, 1, 1);
        ASSERT_EQ(c.Decode(code), 17);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(c.V(i % 4, i / 4), 100 + i);
    }
}

// ---- Destination forms ----

TEST(GraphicsForms, SixteenBitOneColourAlternatesP0AndP1AndSetsUseP0) {
    Canvas one(SMCDECOMPRESS8TO16BERGB, 1, 1);
    ASSERT_EQ(one.Decode({0x60, 0x21}), 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(one.Px(x, y), x % 2 ? 0x2021u : 0x1021u);
    Canvas two(SMCDECOMPRESS8TO16BERGB, 1, 1);
    ASSERT_EQ(two.Decode({0x80, 0x21, 0x21, 0x5A, 0x5A}), 5);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(two.Px(i % 4, i / 4), 0x1021u);
    // Doubled: each source pixel of a one-colour or sixteen-colour block is P0 P1 on both its lines.
    Canvas twice(SMCDECOMPRESS8TO16BERGBX2, 1, 1);
    ASSERT_EQ(twice.Decode({0x60, 0x21}), 2);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(twice.Px(x, y), x % 2 ? 0x2021u : 0x1021u);
}

TEST(GraphicsForms, RemappedEightBitTakesTheIndexOfThePixelsPosition) {
    const uint8_t v = 7;
    const uint8_t b[4] = {v, v + 64, v + 128, v + 192};
    Bytes sixteen{0xE0};
    sixteen.insert(sixteen.end(), 16, v);
    const Bytes one{0x60, v};
    // At scale 1 the sixteen-colour block alternates by line; the one-colour block does not.
    Canvas s1(SMCDECOMPRESS8TO8, 1, 1), o1(SMCDECOMPRESS8TO8, 1, 1);
    ASSERT_EQ(s1.Decode(sixteen), 17);
    ASSERT_EQ(o1.Decode(one), 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(s1.Px(x, y), b[(x + 2 * (y % 2)) % 4]) << x << "," << y;
            EXPECT_EQ(o1.Px(x, y), b[x]) << x << "," << y;
        }
    // Doubled, both alternate, counted in destination pixels.
    for (const Bytes& code : {sixteen, one}) {
        Canvas c(SMCDECOMPRESS8TO8X2, 1, 1);
        ASSERT_GT(c.Decode(code), 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(c.Px(x, y), b[(x + 2 * (y % 2)) % 4]) << x << "," << y;
    }
}

TEST(GraphicsForms, ThirtyTwoBitPixelsHaveFullAlpha) {
    for (SMCDecodeProc p : {SMCDECOMPRESS8TO32AR, SMCDECOMPRESS8TO32ARX2}) {
        Canvas c(p, 1, 1);
        ASSERT_EQ(c.Decode({0x80, 0x01, 0x02, 0xF0, 0x0F}), 5);
        const int n = 4 * c.scale;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const uint32_t px = c.Px(x, y);
                EXPECT_EQ(px >> 24, 0xFFu);
                EXPECT_TRUE(px == 0xFF102031u || px == 0xFF102032u) << std::hex << px;
            }
    }
}

TEST(GraphicsForms, DoubledOutputIsEveryPixelTwiceBothWays) {
    // A block of every kind, then repeats, through each family at both scales.
    Bytes codes = {0x60, 0x11, 0x80, 0x21, 0x22, 0x6C, 0x39, 0xA0, 1, 2, 3, 4, 0x1B, 0xE4, 0x0F, 0x5A, 0x20, 0x40,
                   0xE0};
    for (int i = 0; i < 16; ++i)
        codes.push_back(static_cast<uint8_t>(40 + 3 * i));
    const struct {
        SMCDecodeProc one, two;
    } families[] = {{SMCDECOMPRESS8, SMCDECOMPRESS8X2},
                    {SMCDECOMPRESS8TO16BERGB, SMCDECOMPRESS8TO16BERGBX2},
                    {SMCDECOMPRESS8TO32AR, SMCDECOMPRESS8TO32ARX2}};
    for (const auto& f : families) {
        Canvas a(f.one, 7, 1), b(f.two, 7, 1);
        ASSERT_EQ(a.Decode(codes), static_cast<long>(codes.size()));
        ASSERT_EQ(b.Decode(codes), static_cast<long>(codes.size()));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 56; ++x) {
                uint32_t want = a.Px(x / 2, y / 2);
                // One-colour and sixteen-colour blocks of 16-bit destinations doubled are P0 P1 across.
                const int block = x / 8;
                if (a.bpp == 2 && (block == 0 || block == 6)) want = (x % 2 ? 0x2000u : 0x1000u) | (want & 0xFF);
                ASSERT_EQ(b.Px(x, y), want) << "family " << a.bpp << " pixel " << x << "," << y;
            }
    }
}

TEST(GraphicsForms, RowBytesPastTheBlocksStayUntouched) {
    Canvas c(SMCDECOMPRESS8TO32AR, 2, 2, 12, 0xAB);
    ASSERT_EQ(c.Decode({0x61, 0x05, 0x71, 0x01, 0x07}), 5);
    for (int y = 0; y < 8; ++y)
        for (int i = 32; i < c.rowBytes; ++i)
            EXPECT_EQ(c.pixels[static_cast<size_t>(y) * c.rowBytes + i], 0xAB) << y << " " << i;
}

// ---- Repeats, skips and the skipping pass ----

TEST(GraphicsRepeats, CopyOnlyBlocksToTheirLeftInTheirRow) {
    // After one block a 0x2n copies it; a 0x4n needs two to its left.
    Canvas one(SMCDECOMPRESS8, 3, 1);
    EXPECT_EQ(one.Decode({0x60, 9, 0x21}), 3);
    EXPECT_EQ(one.V(11, 3), 9);
    const struct {
        Bytes codes;
        const char* why;
    } stops[] = {
        {{0x20, 0x62, 9}, "a one-block repeat first in the call"},
        {{0x40, 0x60, 9}, "a pair repeat first in the call"},
        {{0x60, 9, 0x40}, "a pair repeat with one block to its left"},
        {{0x60, 9, 0x22}, "a repeat that would run on into the next row"},
        {{0x60, 9, 0x01, 0x20}, "a repeat first in the second row"},
    };
    for (const auto& k : stops) {
        Canvas c(SMCDECOMPRESS8, 3, 2);
        const Bytes before = c.pixels;
        EXPECT_EQ(c.Decode(k.codes), -1) << k.why;
        EXPECT_EQ(c.s.dataPosition, c.codes.data()) << k.why << ": the position is not advanced";
        EXPECT_EQ(c.s.destPosition, c.pixels.data()) << k.why;
    }
}

TEST(GraphicsRepeats, NoBlockRowsChangesNothingButStoresThePositions) {
    Canvas c(SMCDECOMPRESS8TO32AR, 2, 1);
    const Bytes before = c.pixels;
    EXPECT_EQ(c.Decode({0x61, 3}, 0), 0);
    EXPECT_EQ(c.pixels, before);
    EXPECT_FALSE(c.s.stopped);
}

TEST(GraphicsSkipping, NewSetsReadWhileSkippingFillTheSlotsDrawingWould) {
    // The skipping pass over one row stores a pair, a set of four and a set of eight; the drawn row after
    // it refers to them by slot.
    for (SMCDecodeProc p : {SMCDECOMPRESS8TO32AR, SMCDECOMPRESS8TO16BERGB, SMCDECOMPRESS8X2}) {
        const Bytes skipped = {0x80, 1, 2, 0, 0, 0xA0, 3, 4, 5, 6, 0, 0, 0, 0,
                               0xC0, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 0};
        const Bytes drawn = {0x90, 0, 0xFF, 0xFF, 0xB0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xD0, 0, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF};
        Canvas walked(p, 3, 1), direct(p, 3, 1);
        walked.s.flags |= kSMCFlagSkipping;
        ASSERT_EQ(walked.Decode(Cat({skipped, drawn}), 1), static_cast<long>(skipped.size()));
        EXPECT_EQ(walked.s.destPosition, walked.pixels.data()) << "the skipping pass draws nothing";
        walked.s.flags &= ~kSMCFlagSkipping;
        const UInt8* next = walked.s.dataPosition;
        walked.s.dataPosition = next;
        walked.s.blockRows = 1;
        walked.proc(&walked.s);
        ASSERT_FALSE(walked.s.stopped);
        // The same sets drawn straight: the second row shows what the first row's sets give.
        Canvas full(p, 3, 2);
        ASSERT_EQ(full.Decode(Cat({skipped, drawn})), static_cast<long>(skipped.size() + drawn.size()));
        const int lines = 4 * walked.scale;
        for (int y = 0; y < lines; ++y)
            ASSERT_EQ(0, std::memcmp(walked.At(0, y), full.At(0, y + lines), 12 * walked.scale * walked.bpp))
                << "line " << y;
    }
}

// ---- Codes that run on past a row's end ----

TEST(GraphicsCarry, CodesPastARowsEndBeginTheNextRow) {
    // Rows of 3 blocks: a one-colour run of 5 across two rows, a skip of 3 across two more, a pair code of
    // 3 blocks from the last block of a row, then one block.
    Canvas c(SMCDECOMPRESS8, 3, 4, 0, 0x55);
    const Bytes codes = {0x64, 0x21, 0x02, 0x82, 0x30, 0x31, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x60, 0x40};
    ASSERT_EQ(c.Decode(codes), static_cast<long>(codes.size()));
    const int want[12] = {0x21, 0x21, 0x21, 0x21, 0x21, 0x55, 0x55, 0x55, 0x31, 0x30, 0x31, 0x40};
    for (int b = 0; b < 12; ++b)
        EXPECT_EQ(c.V(4 * (b % 3) + 1, 4 * (b / 3) + 1), want[b]) << "block " << b;
    // The same codes one row per call carry the code between calls.
    Canvas rows(SMCDECOMPRESS8, 3, 4, 0, 0x55);
    rows.codes = codes;
    rows.s.dataPosition = rows.codes.data();
    rows.s.dataEnd = rows.codes.data() + rows.codes.size();
    rows.s.destPosition = rows.pixels.data();
    rows.s.bandEnd = rows.pixels.data() + rows.pixels.size();
    for (int r = 0; r < 4; ++r) {
        rows.s.blockRows = 1;
        rows.proc(&rows.s);
        ASSERT_FALSE(rows.s.stopped) << r;
    }
    EXPECT_EQ(rows.pixels, c.pixels);
}

// ---- Bounds ----

TEST(GraphicsBounds, CodesCutByTheDataEndStopWithoutReadingOn) {
    const Bytes whole[] = {
        {0x11, 0x02}, {0x61, 0x05}, {0x71, 0x01, 0x05}, {0x80, 1, 2, 0xAA, 0x55}, {0x90, 0, 0xAA, 0x55},
        {0xA0, 1, 2, 3, 4, 1, 2, 3, 4}, {0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6},
        {0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    for (const Bytes& code : whole) {
        for (size_t cut = 1; cut < code.size(); ++cut) {
            // The data ends exactly where the cut does (a heap block of that size), so a read past it is
            // caught by the address sanitizer.
            Canvas c(SMCDECOMPRESS8TO32AR, 3, 1);
            c.codes.assign(code.begin(), code.begin() + static_cast<ptrdiff_t>(cut));
            std::vector<uint8_t>* data = &c.codes;
            data->shrink_to_fit();
            c.s.dataPosition = data->data();
            c.s.dataEnd = data->data() + data->size();
            c.s.destPosition = c.pixels.data();
            c.s.bandEnd = c.pixels.data() + c.pixels.size();
            c.s.blockRows = 1;
            c.proc(&c.s);
            EXPECT_TRUE(c.s.stopped) << "code " << int{code[0]} << " cut to " << cut;
            EXPECT_EQ(c.s.dataPosition, data->data());
        }
    }
}

TEST(GraphicsBounds, ABlockRowPastTheBandEndIsNotDrawn) {
    Canvas c(SMCDECOMPRESS8TO16BERGB, 2, 2, 0, 0x11);
    const Bytes codes = {0x61, 0x05, 0x61, 0x06};
    c.codes = codes;
    c.s.dataPosition = c.codes.data();
    c.s.dataEnd = c.codes.data() + c.codes.size();
    c.s.destPosition = c.pixels.data();
    c.s.bandEnd = c.pixels.data() + c.pixels.size() - 1;  // the second row does not fit
    c.s.blockRows = 2;
    c.proc(&c.s);
    EXPECT_TRUE(c.s.stopped);
    EXPECT_EQ(c.Px(0, 0), 0x1005u) << "the first row was drawn";
    EXPECT_EQ(c.Px(0, 4), 0x1111u) << "the second was not";
}

}  // namespace
