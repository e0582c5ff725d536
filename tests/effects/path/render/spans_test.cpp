// The span routines against a per-pixel model, and their anti-aliased ends.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "effects/path/render/spans.h"
#include "host/core/endian.h"

namespace {

// Paints spans with the slab routines into small big-endian rows and compares the pixels read back
// with values worked out one pixel at a time. Row owns the memory and the SpanRecord that the
// routines take; a test fills in colour, ramps and coverages, calls SetSpanWords for a half-open
// pixel range, then runs a routine and reads the result through Pixel. SetSpanWords comes after
// SetSpanPixelSize and SetSpanRow, which the Row constructor has already called. The plain slabs
// are checked at each depth from 1 to 32 bits, the anti-aliased ones against coverage blends, with
// Palette supplying the colour tables for 8 bits.
struct Row {
    std::vector<uint8_t> bytes;
    SpanRecord rec{};

    // SetSpanRow is given only a base and a row number, so rowBytes has to be in the record first.
    // The record then points into bytes, so the vector must not be resized afterwards, and a
    // copied Row would still read its source's memory. The bytes start at zero, which several
    // tests use as their background.
    Row(int32_t pixelSize, int32_t words, int rows = 1) : bytes(static_cast<size_t>(4 * words * rows)) {
        SetSpanPixelSize(&rec, pixelSize);
        rec.rowBytes = 4 * words;
        SetSpanRow(&rec, bytes.data(), 0);
    }
    // Pixel 0 sits in the most significant bits of the first big-endian word. At 8 bits, pixel 5
    // starts at bit 40: word 1, offset 8, so the shift is 32 - 8 - 8 = 16. The mask for 32 bits is
    // spelled out because shifting a 32-bit value by 32 is undefined.
    uint32_t Pixel(int64_t k) const {
        const int32_t p = rec.pixelSize;
        const int64_t bit = k * p;
        uint32_t w = LoadBE32(rec.rowStart + 4 * (bit / 32));
        return (w >> (32 - p - bit % 32)) & (p == 32 ? 0xFFFFFFFFu : (1u << p) - 1);
    }
    int64_t Pixels() const {
        return static_cast<int64_t>(rec.rowBytes) * 8 / rec.pixelSize;
    }
};

// Fills a word with copies of one pixel, the form in which the tests set rec.color: Repeat(2, 2)
// gives 0xAAAAAAAA. The pixel must fit in size bits, as it is ORed in unmasked. At 32 bits the
// loop runs once and takes the pixel as it is, avoiding a shift by 32.
uint32_t Repeat(uint32_t pixel, int32_t size) {
    uint32_t w = 0;
    for (int i = 0; i < 32 / size; ++i) w = size == 32 ? pixel : (w << size) | pixel;
    return w;
}

TEST(Spans, EveryLengthAtEveryOffsetAgainstAPerPixelModel) {
    std::mt19937 rng(2373);
    TransferModeRecord xorRecord{};
    xorRecord.combiningKind = kVYTransferKindXor;
    xorRecord.preparedFlags = kVYTransferPreparedUsed;
    for (const int32_t size : {1, 2, 4, 8, 16, 32}) {
        Row row(size, 4);
        const int64_t n = row.Pixels();
        for (int mode = 0; mode < 3; ++mode) {
            // 0: ColorSlab; 1: ModeColorSlab without a record (a copy); 2: ModeColorSlab XOR (16 and 32 bits).
            if (mode == 2 && size < 16) continue;
            for (int64_t left = 0; left < n; ++left) {
                // right starts at left + 1, so no span is empty. The row is 128 bits, so at 1 bit
                // this covers 8256 spans, including those inside one word and those crossing up to
                // three word boundaries.
                for (int64_t right = left + 1; right <= n; ++right) {
                    // A random background makes a stray write beside the span show up, which a
                    // uniform one could hide when the colour happens to match.
                    for (auto& b : row.bytes) b = static_cast<uint8_t>(rng());
                    const std::vector<uint8_t> before = row.bytes;
                    const uint32_t pixel = rng() & (size == 32 ? 0xFFFFFFFFu : (1u << size) - 1);
                    row.rec.color = Repeat(pixel, size);
                    row.rec.transfer = mode == 2 ? &xorRecord : nullptr;
                    // The record is reused for each span while its colour and transfer change, so
                    // the cache is emptied to keep state from an earlier span out of this one.
                    ClearTransferCache(&row.rec.transferCache);
                    ASSERT_TRUE(SetSpanWords(&row.rec, static_cast<int32_t>(left), static_cast<int32_t>(right)));
                    if (mode == 0) {
                        ColorSlab(&row.rec, nullptr);
                    } else {
                        ModeColorSlab(&row.rec, nullptr);
                    }
                    Row model(size, 4);
                    model.bytes = before;
                    // Runs over the whole row, not just the span, so pixels outside it are
                    // required to keep their old value.
                    for (int64_t k = 0; k < n; ++k) {
                        uint32_t want = model.Pixel(k);
                        if (k >= left && k < right) {
                            if (mode < 2) {
                                want = pixel;
                            } else if (size == 16) {
                                want ^= pixel;
                            } else {
                                // At 32 bits the XOR leaves the top byte of the destination alone
                                // and changes the low 24 bits, whereas at 16 bits the whole pixel
                                // is XORed.
                                want = (want & 0xFF000000u) | ((want ^ pixel) & 0xFFFFFF);
                            }
                        }
                        ASSERT_EQ(row.Pixel(k), want) << "size " << size << " mode " << mode << " span " << left
                                                      << "-" << right << " pixel " << k;
                    }
                }
            }
        }
    }
}

TEST(Spans, OnePixelOnAOneBitRowAndTheRowFlags) {
    Row row(1, 2);
    row.rec.color = 0xFFFFFFFF;
    ASSERT_TRUE(SetSpanWords(&row.rec, 37, 38));
    ColorSlab(&row.rec, nullptr);
    // Pixel 37 is bit 5 of the second word, so it lies in byte 4 as 0x80 >> 5 = 0x04.
    EXPECT_EQ(row.bytes[4], 0x04);
    for (size_t i = 0; i < row.bytes.size(); ++i) {
        if (i != 4) {
            EXPECT_EQ(row.bytes[i], 0) << i;
        }
    }
    // Odd rows only on an even row, even rows only on an odd row: nothing painted by any routine.
    const SpanRoutine routines[] = {ColorSlab, ModeColorSlab, AntiAliasSlab32ARGB, AntiAliasSlab16BE555, AntiAliasSlab8};
    for (int flag = 0; flag < 2; ++flag) {
        for (const SpanRoutine f : routines) {
            // Two rows are allocated so that row 1 exists for the second flag, and the check below
            // covers both. The record stays at 32 bits without colour tables for all five
            // routines, since each is expected to leave before painting.
            Row r(32, 8, 2);
            r.rec.color = 0x11223344;
            r.rec.leftCoverage = 0x10000;
            r.rec.leftRamp = -1;
            SetSpanRow(&r.rec, r.bytes.data(), flag == 0 ? 0 : 1);
            r.rec.oddRowsOnly = flag == 0;
            r.rec.evenRowsOnly = flag == 1;
            ASSERT_TRUE(SetSpanWords(&r.rec, 2, 5));
            f(&r.rec, nullptr);
            for (uint8_t b : r.bytes) ASSERT_EQ(b, 0);
        }
    }
}

// Turns the 16.16 coverage into 256ths with rounding, then blends all four bytes, the top one
// included. With o = 0x80, n = 0x40 and coverage 0x9000, a is 144 and the byte becomes (-64 * 144
// + 128 * 256) >> 8 = 92. The sum stays non-negative for coverages from 0 to 1 even when the new
// value is the smaller.
uint32_t Blend32(uint32_t o, uint32_t n, Fixed coverage) {
    const int32_t a = static_cast<int32_t>((static_cast<int64_t>(coverage) * 256 + 0x8000) >> 16);
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        const int32_t ov = (o >> s) & 0xFF, nv = (n >> s) & 0xFF;
        out |= static_cast<uint32_t>(((nv - ov) * a + ov * 256) >> 8) << s;
    }
    return out;
}

TEST(Spans, AntiAliasedEndsAt32Bits) {
    Row row(32, 16);
    const uint32_t old = 0x20406080, paint = 0xFFC08040;
    for (int64_t k = 0; k < 16; ++k) StoreBE32(row.bytes.data() + 4 * k, old);
    row.rec.color = paint;
    // The two ramps divide differently: the left one steps by 0x9000 / (2 + 1) = 0x3000 up to the
    // span's first pixel, the right one by 0xC000 / 3 = 0x4000, starting at full rightCoverage on
    // pixel 9, the first one past the span.
    row.rec.leftRamp = 2;
    row.rec.leftCoverage = 0x9000;
    row.rec.rightRamp = 3;
    row.rec.rightCoverage = 0xC000;
    ASSERT_TRUE(SetSpanWords(&row.rec, 5, 9));
    AntiAliasSlab32ARGB(&row.rec, nullptr);
    // The two pixels before the span at 0x3000 and 0x6000, its first at 0x9000, then full; the right ramp
    // from 0xC000 down by a third.
    const Fixed want[16] = {0, 0, 0, 0x3000, 0x6000, 0x9000, 0x10000, 0x10000, 0x10000, 0xC000, 0x8000, 0x4000, 0, 0, 0, 0};
    for (int64_t k = 0; k < 16; ++k) {
        const uint32_t w = want[k] == 0 ? old : (want[k] == 0x10000 ? paint : Blend32(old, paint, want[k]));
        EXPECT_EQ(row.Pixel(k), w) << k;
    }
    // A left ramp of -1: no smoothing, the first pixel at full coverage.
    Row flat(32, 8);
    flat.rec.color = paint;
    flat.rec.leftRamp = -1;
    flat.rec.leftCoverage = 0x1000;
    ASSERT_TRUE(SetSpanWords(&flat.rec, 2, 4));
    AntiAliasSlab32ARGB(&flat.rec, nullptr);
    EXPECT_EQ(flat.Pixel(1), 0u);
    EXPECT_EQ(flat.Pixel(2), paint);
    EXPECT_EQ(flat.Pixel(3), paint);
    EXPECT_EQ(flat.Pixel(4), 0u);
    // Ramps reaching past the row's ends are cut there.
    Row edge(32, 4);
    edge.rec.color = paint;
    // Only pixel 0 lies before the span and only pixel 3 after it, far fewer than the ramps ask
    // for. Pixel 2 is the one checked because pixel 1 takes the left coverage.
    edge.rec.leftRamp = 6;
    edge.rec.leftCoverage = 0x8000;
    edge.rec.rightRamp = 9;
    edge.rec.rightCoverage = 0x8000;
    ASSERT_TRUE(SetSpanWords(&edge.rec, 1, 3));
    AntiAliasSlab32ARGB(&edge.rec, nullptr);
    EXPECT_EQ(edge.Pixel(2), paint);
}

TEST(Spans, AntiAliasedEndsAt16Bits) {
    // A span starting on a word's second pixel keeps the word's first; full coverage writes the colour.
    Row row(16, 8);
    for (int64_t k = 0; k < 16; ++k) StoreBE16(row.bytes.data() + 2 * k, 0x1234);
    row.rec.color = 0x7C1F7C1F;
    row.rec.leftRamp = -1;
    row.rec.leftCoverage = 0x10000;
    ASSERT_TRUE(SetSpanWords(&row.rec, 3, 8));
    AntiAliasSlab16BE555(&row.rec, nullptr);
    for (int64_t k = 0; k < 16; ++k) EXPECT_EQ(row.Pixel(k), k >= 3 && k < 8 ? 0x7C1Fu : 0x1234u) << k;
    // Left ramp 1 at coverage 0x8000: the pixel before at 0x4000, the left word at 0x8000.
    Row ramp(16, 8);
    ramp.rec.color = 0x7FFF7FFF;
    ramp.rec.leftRamp = 1;
    ramp.rec.leftCoverage = 0x8000;
    ramp.rec.rightRamp = 2;
    ramp.rec.rightCoverage = 0x8000;
    ASSERT_TRUE(SetSpanWords(&ramp.rec, 4, 7));
    AntiAliasSlab16BE555(&ramp.rec, nullptr);
    // Blends white over the zeroed row, so the old pixel's term drops out. Coverage 0x8000 gives a
    // = 128 and a channel of (128 * 248) >> 11 = 15, or 0x3DEF as a pixel; 0x4000 gives 7, or
    // 0x1CE7.
    auto blend = [](Fixed c) {
        const uint32_t a = static_cast<uint32_t>((static_cast<int64_t>(c) * 256 + 0x8000) >> 16);
        const uint32_t ch = (a * (31u << 3)) >> 11;
        return (ch << 10) | (ch << 5) | ch;
    };
    // Pixels 4 and 5 share the span's first word and both take the left coverage, unlike at 32
    // bits where a word is a single pixel. Pixel 6 is the only one at full colour.
    const uint32_t want[10] = {0, 0, 0, blend(0x4000), blend(0x8000), blend(0x8000), 0x7FFF, blend(0x8000),
                               blend(0x4000), 0};
    for (int64_t k = 0; k < 10; ++k) EXPECT_EQ(ramp.Pixel(k), want[k]) << k;
}

TEST(Spans, SixteenBitCoverageBlendOfEveryChannelPair) {
    // The 5-5-5 blend: each channel widened to 8 bits, ((256 - a) old + a new) >> 11 with a the
    // coverage in 256ths; one pixel at the left coverage (left ramp 0), every pair of channel values.
    for (const Fixed coverage : {0x2000, 0x5555, 0x8000, 0xC000, 0xFF00}) {
        const uint32_t a = static_cast<uint32_t>((static_cast<int64_t>(coverage) * 256 + 0x8000) >> 16);
        for (uint32_t o = 0; o < 32; ++o) {
            for (uint32_t n = 0; n < 32; ++n) {
                Row row(16, 2);
                // Red and blue go from o to n while green goes from n to o, so a channel blended
                // with its neighbour's value would give a wrong result for most pairs.
                const uint16_t oldPixel = static_cast<uint16_t>((o << 10) | (n << 5) | o);
                const uint16_t newPixel = static_cast<uint16_t>((n << 10) | (o << 5) | n);
                StoreBE16(row.bytes.data() + 2, oldPixel);
                row.rec.color = (static_cast<uint32_t>(newPixel) << 16) | newPixel;
                row.rec.leftRamp = 0;
                row.rec.leftCoverage = coverage;
                ASSERT_TRUE(SetSpanWords(&row.rec, 1, 2));
                AntiAliasSlab16BE555(&row.rec, nullptr);
                auto mix = [a](uint32_t ov, uint32_t nv) { return ((256 - a) * (ov << 3) + a * (nv << 3)) >> 11; };
                const uint32_t want = (mix(o, n) << 10) | (mix(n, o) << 5) | mix(o, n);
                ASSERT_EQ(row.Pixel(1), want) << std::hex << coverage << " " << o << " " << n;
            }
        }
    }
}

// A 3-3-2 palette and its inverse table (every dither place the nearest entry).
struct Palette {
    std::vector<uint8_t> table;
    std::vector<uint8_t> inverse;
    ColorTable* ct() {
        return reinterpret_cast<ColorTable*>(table.data());
    }
    // ColorTable already holds one ColorSpec, so 255 more make room for 256 entries, and ctSize is
    // the last index rather than the count. Tests pass raw pointers into both vectors, so the
    // Palette must outlive the spans drawn with it.
    Palette() : table(sizeof(ColorTable) + 255 * sizeof(ColorSpec)), inverse(kVYInverseColorTableBytes) {
        ColorTable* t = ct();
        t->ctSize = 255;
        for (int i = 0; i < 256; ++i) {
            t->ctTable[i].value = static_cast<int16_t>(i);
            t->ctTable[i].rgb = RGBColor{static_cast<uint16_t>(((i >> 5) & 7) * 0xFFFF / 7),
                                         static_cast<uint16_t>(((i >> 2) & 7) * 0xFFFF / 7),
                                         static_cast<uint16_t>((i & 3) * 0xFFFF / 3)};
        }
        for (uint32_t r = 0; r < 32; ++r) {
            for (uint32_t g = 0; g < 32; ++g) {
                for (uint32_t b = 0; b < 32; b += 2) {
                    // Adding 15 before dividing by 31 rounds to the nearest level: a red of 15
                    // gives 120 / 31 = 3 and 16 gives 127 / 31 = 4.
                    const uint8_t p = static_cast<uint8_t>(((r * 7 + 15) / 31) << 5 | ((g * 7 + 15) / 31) << 2 |
                                                           ((b * 3 + 15) / 31));
                    for (uint32_t place = 0; place < 4; ++place) {
                        // Blue's lowest bit is dropped and its place, with one more bit, selects
                        // the dither position. The largest index is (0x7FFE << 1) + 3 = 0xFFFF, so
                        // the table needs 65536 bytes.
                        inverse[((((r << 10) | (g << 5) | b) << 1) & ~3u) + place] = p;
                    }
                }
            }
        }
    }
};

TEST(Spans, AntiAliasedEightBitSpanSmoothsOnlyThePixelAfterIt) {
    Palette pal;
    Row row(8, 4);
    for (auto& b : row.bytes) b = 0x00;  // black
    row.rec.color = 0xFFFFFFFF;          // white
    row.rec.colorTable = pal.ct();
    row.rec.inverseColorTable = pal.inverse.data();
    row.rec.leftCoverage = 0x10000;
    row.rec.rightCoverage = 0x8000;
    row.rec.rightRamp = 3;
    row.rec.leftRamp = 2;  // no left ramp pixels at 8 bits
    ASSERT_TRUE(SetSpanWords(&row.rec, 5, 7));  // inside the second word
    AntiAliasSlab8(&row.rec, nullptr);
    // The expected index comes from Calculate8AA itself, so this test pins down which pixel is
    // smoothed; the two checks below only require an entry that is neither black (0) nor white
    // (0xFF).
    const uint32_t mid = Calculate8AA(0, 0xFF000000u, 0xFFFFFFFF, pal.ct(), pal.inverse.data(), 0x8000) >> 24;
    EXPECT_NE(mid, 0u);
    EXPECT_NE(mid, 0xFFu);
    for (int64_t k = 0; k < 16; ++k) {
        const uint32_t want = (k == 5 || k == 6) ? 0xFF : (k == 7 ? mid : 0);
        EXPECT_EQ(row.Pixel(k), want) << k;
    }
    // Calculate8AA: mask 0 or full coverage give the colour word; the highest selected byte is blended.
    EXPECT_EQ(Calculate8AA(0, 0, 0xABCDEF01, pal.ct(), pal.inverse.data(), 0x8000), 0xABCDEF01u);
    EXPECT_EQ(Calculate8AA(0, 0x00FF0000, 0xABCDEF01, pal.ct(), pal.inverse.data(), 0x10000), 0xABCDEF01u);
    // Two bytes are selected, but only the higher is blended; the other three come straight from
    // the colour word. The old byte and coverage match those above, hence the same mid.
    const uint32_t w = Calculate8AA(0, 0x00FFFF00, 0xFFFFFFFF, pal.ct(), pal.inverse.data(), 0x8000);
    EXPECT_EQ(w, 0xFF00FFFFu | (mid << 16));
    // A span ending at a word's end smooths the first pixel of the next word.
    Row end(8, 4);
    end.rec.color = 0xFFFFFFFF;
    end.rec.colorTable = pal.ct();
    end.rec.inverseColorTable = pal.inverse.data();
    end.rec.leftCoverage = 0x10000;
    end.rec.rightCoverage = 0x8000;
    end.rec.rightRamp = 1;
    ASSERT_TRUE(SetSpanWords(&end.rec, 2, 8));
    AntiAliasSlab8(&end.rec, nullptr);
    EXPECT_EQ(end.Pixel(7), 0xFFu);
    EXPECT_EQ(end.Pixel(8), mid);
    EXPECT_EQ(end.Pixel(9), 0u);
}

}  // namespace
