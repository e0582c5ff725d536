// The span routines: plain, through a transfer mode, and anti-aliased at the span ends.
#include "effects/path/render/spans.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "host/core/endian.h"

namespace {

// With both flags set, every row is skipped.
bool SkipRow(const SpanRecord* r) {
    return (r->oddRowsOnly && (r->row & 1) == 0) || (r->evenRowsOnly && (r->row & 1) != 0);
}

// Words are read big-endian, so the leftmost pixel sits in the highest bits on any host and the
// masks apply directly.
uint32_t Word(const SpanRecord* r, int32_t i) {
    return LoadBE32(r->pixelPointer + 4 * static_cast<ptrdiff_t>(i));
}
void SetWord(SpanRecord* r, int32_t i, uint32_t v) {
    StoreBE32(r->pixelPointer + 4 * static_cast<ptrdiff_t>(i), v);
}

// The span's first pixel and the pixel after its last, counted from the row start.
int64_t WordBit(const SpanRecord* r) {
    return static_cast<int64_t>(r->pixelPointer - r->rowStart) * 8;
}
// The left mask's leading zeros are the bits before the span. At 16 bits per pixel, word 3 with
// mask 0x0000FFFF gives (96 + 16) >> 4 = pixel 7.
int64_t FirstPixel(const SpanRecord* r) {
    const int lead = r->leftMask == 0 ? 32 : std::countl_zero(r->leftMask);
    return (WordBit(r) + lead) >> r->colorIndexShift;
}
int64_t EndPixel(const SpanRecord* r) {
    int64_t bit;
    // `middleCount` is the distance between the first and last word less 2, so adding 2 leads to
    // the right word. Pixels 1 to 6 at 16 bits have middleCount 1 and right mask 0xFFFF0000: 96 +
    // 16 = 112 bits, end pixel 7.
    if (r->rightMask != 0) {
        bit = WordBit(r) + 32 * static_cast<int64_t>(r->middleCount + 2) + (32 - std::countr_zero(r->rightMask));
    } else if (r->middleCount >= -1) {
        bit = WordBit(r) + 32 * static_cast<int64_t>(r->middleCount + 2);
    } else {
        // The span lies within one word, and SetSpanWords has folded its end into the left mask.
        bit = WordBit(r) + (r->leftMask == 0 ? 0 : 32 - std::countr_zero(r->leftMask));
    }
    return bit >> r->colorIndexShift;
}
// Counts all of rowBytes, so any padding at the row's end is included.
int64_t RowPixels(const SpanRecord* r) {
    return (static_cast<int64_t>(r->rowBytes) * 8) >> r->colorIndexShift;
}

// Where the source pixels come from: the plain colour, or a fetch giving the words of the row in order
// (the first at the gradient's current x).
struct Source {
    SpanRecord* record;
    SpanColorFetch fetch;
    int64_t wordIndex;  // the word of the row `word` holds
    uint32_t word;

    Source(SpanRecord* r, SpanColorFetch f) : record(r), fetch(f), wordIndex(-1), word(r->color) {
        // One word before the gradient's current x, so that the first fetch yields the word
        // holding it.
        if (f != nullptr) wordIndex = r->currentX / r->pixelsPerWord - 1;
    }
    // The source word for word `wi` of the row (words are asked for in ascending order).
    uint32_t WordFor(int64_t wi) {
        if (fetch == nullptr) return record->color;
        // The fetch only moves forward: words passed over are fetched and dropped, and a word at
        // or before the one held gets the held word. Before the first fetch that is the record's
        // colour.
        while (wordIndex < wi) {
            word = fetch(record);
            ++wordIndex;
        }
        return word;
    }
    uint32_t PixelFor(int64_t k) {
        const uint32_t w = WordFor(k / record->pixelsPerWord);
        // Returned early, since shifting 1u by 32 below would be undefined.
        if (record->pixelSize == 32) return w;
        // The leftmost pixel is in the high bits: at 16 bits, pixel 4 is shifted by 16 and pixel 5
        // by 0, both from word 2.
        const int shift = 32 - static_cast<int>((k % record->pixelsPerWord) + 1) * record->pixelSize;
        return (w >> shift) & ((1u << record->pixelSize) - 1);
    }
};

// n words of one colour from p (big-endian), a word at a time.
void FillWords(uint8_t* p, uint32_t color, int64_t n) {
    if (n <= 0) return;
    uint8_t be[4];
    StoreBE32(be, color);
    // Four equal bytes, as for black, white or an 8 bit pixel repeated across the word, can be set
    // with memset.
    if (be[0] == be[1] && be[0] == be[2] && be[0] == be[3]) {
        std::memset(p, be[0], static_cast<size_t>(4 * n));
        return;
    }
    // `v` holds the big-endian bytes as they lie in memory, so copying it needs no swap on any
    // host; memcpy also puts no alignment demand on p.
    uint32_t v;
    std::memcpy(&v, be, 4);
    for (int64_t i = 0; i < n; ++i) std::memcpy(p + 4 * i, &v, 4);
}

// Counts from the row start, as Source does, where Word and SetWord count from the span's first
// word.
int64_t RowWordOf(const SpanRecord* r, int32_t i) {
    return (r->pixelPointer - r->rowStart) / 4 + i;
}

// ((coverage * 256) + 0x8000) >> 16
uint32_t Alpha256(Fixed coverage) {
    return static_cast<uint32_t>((static_cast<int64_t>(coverage) * 256 + 0x8000) >> 16);
}

uint32_t Blend32(uint32_t oldPixel, uint32_t newPixel, Fixed coverage) {
    // Full and zero coverage return the pixels unchanged, so the rounding below cannot disturb
    // them.
    if (coverage >= 0x10000) return newPixel;
    if (coverage <= 0) return oldPixel;
    const int32_t a = static_cast<int32_t>(Alpha256(coverage));
    uint32_t out = 0;
    // All four bytes are blended alike, the top one included. From 0 to 255 at coverage 0x8000, a
    // is 128 and the result is 127.
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t o = (oldPixel >> shift) & 0xFF, n = (newPixel >> shift) & 0xFF;
        out |= static_cast<uint32_t>(((n - o) * a + o * 256) >> 8) << shift;
    }
    return out;
}

uint16_t Blend16(uint16_t oldPixel, uint16_t newPixel, Fixed coverage) {
    if (coverage >= 0x10000) return newPixel;
    if (coverage <= 0) return oldPixel;
    const uint32_t a = Alpha256(coverage);
    // The top bit is not blended; it comes from the new pixel.
    uint32_t out = newPixel & 0x8000;
    for (int shift = 0; shift < 15; shift += 5) {
        // Channels are widened by 3 bits, and the shift by 11 removes those and the 8 bits of the
        // weight: from 0 to 31 at half coverage is 248 * 128 >> 11 = 15.
        const uint32_t o = ((oldPixel >> shift) & 0x1F) << 3, n = ((newPixel >> shift) & 0x1F) << 3;
        out |= (((256 - a) * o + a * n) >> 11) << shift;
    }
    return static_cast<uint16_t>(out);
}

// Pixels addressed one by one from the row start (ramps reach outside the span's words). Pixels outside
// the row are left alone.
uint32_t GetPixel(const SpanRecord* r, int64_t k) {
    // Any size other than 32 is taken as 16 here, so an 8 bit record must not come this way.
    if (r->pixelSize == 32) return LoadBE32(r->rowStart + 4 * k);
    return LoadBE16(r->rowStart + 2 * k);
}
void PutPixel(SpanRecord* r, int64_t k, uint32_t v) {
    if (r->pixelSize == 32) {
        StoreBE32(r->rowStart + 4 * k, v);
    } else {
        StoreBE16(r->rowStart + 2 * k, static_cast<uint16_t>(v));
    }
}

void BlendPixel(SpanRecord* r, Source* src, int64_t k, Fixed coverage, bool mode) {
    // Checked against the row, not the span, because ramps reach past the span's ends and could
    // otherwise write into a neighbouring row.
    if (k < 0 || k >= RowPixels(r)) return;
    const uint32_t old = GetPixel(r, k);
    uint32_t paint = src->PixelFor(k);
    if (mode) {
        if (r->pixelSize == 32) {
            // The transfer mode is applied at full strength first; coverage then mixes its result
            // with the old pixel.
            paint = CalculateTransferMode(old, paint, r);
        } else {
            // The pixel's half of a word combined; the other half is the same pixel.
            paint = CalculateTransferMode((old << 16) | old, (paint << 16) | paint, r) & 0xFFFF;
        }
    }
    PutPixel(r, k, r->pixelSize == 32 ? Blend32(old, paint, coverage)
                                      : Blend16(static_cast<uint16_t>(old), static_cast<uint16_t>(paint), coverage));
}

// Pixels first to end - 1, whole words of the row, at full coverage: the colour (through the transfer
// mode) written word by word.
void FullWords(SpanRecord* r, Source* src, int64_t first, int64_t end, bool mode) {
    if (end <= first) return;
    const int32_t ppw = r->pixelsPerWord;
    // Both divisions must be exact, or pixels at the ends would be missed or overwritten. At 32
    // bits a word is one pixel; AntiAlias16 rounds its limits to even pixels.
    const int64_t w0 = first / ppw, w1 = end / ppw;
    uint8_t* p = r->rowStart + 4 * w0;
    if (!mode && src->fetch == nullptr) {
        FillWords(p, r->color, w1 - w0);
        return;
    }
    for (int64_t w = w0; w < w1; ++w, p += 4) {
        const uint32_t paint = src->WordFor(w);
        StoreBE32(p, mode ? CalculateTransferMode(LoadBE32(p), paint, r) : paint);
    }
}

// Coverage falls in equal steps from the pixel just after the span: 0xC000 over 3 pixels gives
// 0xC000, 0x8000, 0x4000. A zero ramp returns before the division.
void RightRamp(SpanRecord* r, Source* src, bool mode) {
    const int32_t R = r->rightRamp;
    if (R <= 0) return;
    const Fixed step = r->rightCoverage / R;
    Fixed c = r->rightCoverage;
    const int64_t end = EndPixel(r);
    for (int32_t i = 0; i < R; ++i, c -= step) BlendPixel(r, src, end + i, c, mode);
}

void AntiAlias32(SpanRecord* r, SpanColorFetch fetch, bool mode) {
    if (SkipRow(r)) return;
    Source src(r, fetch);
    const int64_t first = FirstPixel(r);
    const int32_t L = r->leftRamp;
    if (L >= 0) {
        // The ramp is L pixels before the span plus its first pixel, which gets nearly the full
        // left coverage. With L = 1 and coverage 0x10000, the pixel before gets 0x8000 and the
        // first 0x10000.
        const Fixed step = static_cast<Fixed>(static_cast<int64_t>(r->leftCoverage) / (L + 1));
        for (int32_t k = 1; k <= L + 1; ++k) BlendPixel(r, &src, first - L + (k - 1), step * k, mode);
    } else {
        BlendPixel(r, &src, first, 0x10000, mode);
    }
    // The first pixel is already blended, so whole words start at the next one. Left ramp, middle,
    // right ramp is also the ascending order Source requires.
    FullWords(r, &src, first + 1, EndPixel(r), mode);
    RightRamp(r, &src, mode);
}

void AntiAlias16(SpanRecord* r, SpanColorFetch fetch, bool mode) {
    if (SkipRow(r)) return;
    Source src(r, fetch);
    const int64_t first = FirstPixel(r);
    const int64_t end = EndPixel(r);
    const int32_t L = r->leftRamp;
    Fixed leftCoverage = 0x10000;
    if (L == 0) {
        leftCoverage = r->leftCoverage;
    } else if (L > 0) {
        const Fixed step = r->leftCoverage / (L + 1);
        for (int32_t k = 1; k <= L; ++k) BlendPixel(r, &src, first - L + (k - 1), step * k, mode);
        // The ramp's last step, a little under leftCoverage when the division leaves a remainder.
        leftCoverage = step * (L + 1);
    }
    // The left word through its mask as one unit, the middle and right words at full coverage.
    const int64_t leftWordEnd = std::min<int64_t>(end, (first / 2 + 1) * 2);
    for (int64_t k = first; k < leftWordEnd; ++k) BlendPixel(r, &src, k, leftCoverage, mode);
    // An end of 9 gives 8, leaving pixel 8 to the loop below. The max matters when the span ends
    // inside its left word: for pixel 4 alone, rounding the end 5 down would go back to 4 and
    // paint it twice.
    const int64_t wholeEnd = std::max(leftWordEnd, end & ~int64_t{1});
    FullWords(r, &src, leftWordEnd, wholeEnd, mode);
    for (int64_t k = wholeEnd; k < end; ++k) BlendPixel(r, &src, k, 0x10000, mode);
    RightRamp(r, &src, mode);
}

// The colour table's colour of a pixel value (black past the table's end).
RGBColor TableColor(const ColorTable* table, uint32_t pixel) {
    // The test is `>`, not `>=`: ctSize is the table's last index, not its number of entries.
    if (table == nullptr || static_cast<int32_t>(pixel) > table->ctSize) return RGBColor{0, 0, 0};
    return table->ctTable[pixel].rgb;
}

}  // namespace

// The size must be a power of two no larger than 32, since the shift is its trailing zero count:
// 16 gives shift 4 and 2 pixels per word.
void SetSpanPixelSize(SpanRecord* r, int32_t pixelSize) {
    r->pixelSize = pixelSize;
    r->colorIndexShift = std::countr_zero(static_cast<uint32_t>(pixelSize));
    r->pixelsPerWord = 32 / pixelSize;
}

// Needs rowBytes set. The row is widened before the multiplication so that a large pixel map does
// not overflow 32 bits.
void SetSpanRow(SpanRecord* r, uint8_t* base, int32_t row) {
    r->row = row;
    r->rowStart = base + static_cast<ptrdiff_t>(row) * r->rowBytes;
    r->ditherRowPhase = (row + 1) & 1;
}

// Relies on SetSpanPixelSize and SetSpanRow having run. At 8 bits, pixels 3 to 13 (right = 14) are
// bits 24 to 111: left mask 0x000000FF, right mask 0xFFFF0000 and middleCount 3 - 0 - 2 = 1.
bool SetSpanWords(SpanRecord* r, int32_t left, int32_t right) {
    if (right <= left) return false;
    const int64_t bl = static_cast<int64_t>(left) << r->colorIndexShift;
    const int64_t br = static_cast<int64_t>(right) << r->colorIndexShift;
    r->pixelPointer = r->rowStart + 4 * (bl >> 5);
    r->spanWordIndex = static_cast<int32_t>(bl >> 5);
    r->leftMask = 0xFFFFFFFFu >> (bl & 31);
    // A right end on a word boundary has no partial word; the zero mask keeps the routines from
    // touching the word after the span.
    r->rightMask = (br & 31) == 0 ? 0 : ~(0xFFFFFFFFu >> (br & 31));
    r->middleCount = static_cast<int32_t>((br >> 5) - (bl >> 5) - 2);
    // Both ends are in one word, so the masks are merged and the right one cleared, or that word
    // would be written twice.
    if (r->middleCount == -2) {
        r->leftMask &= r->rightMask;
        r->rightMask = 0;
    }
    return true;
}

void ColorSlab(SpanRecord* r, SpanColorFetch) {
    if (SkipRow(r)) return;
    const uint32_t c = r->color;
    // Bits outside the mask belong to neighbouring pixels and are written back as read.
    SetWord(r, 0, (Word(r, 0) & ~r->leftMask) | (c & r->leftMask));
    // There are middleCount + 1 whole words between the end words; the max turns the -1 of a
    // one-word span into 0.
    const int32_t middle = std::max(r->middleCount + 1, 0);
    FillWords(r->pixelPointer + 4, c, middle);
    if (r->rightMask != 0) {
        const int32_t i = middle + 1;
        SetWord(r, i, (Word(r, i) & ~r->rightMask) | (c & r->rightMask));
    }
}

void ModeColorSlab(SpanRecord* r, SpanColorFetch fetch) {
    if (SkipRow(r)) return;
    // The short way holds only if the next fetch yields exactly this span's first word: current x
    // on a word boundary and in that word. Otherwise Source below first brings the fetch into
    // step.
    if (r->transfer == nullptr && fetch != nullptr && r->currentX % r->pixelsPerWord == 0 &&
        r->currentX / r->pixelsPerWord == RowWordOf(r, 0)) {
        // No transfer: the fetched words go straight in.
        const uint32_t first = fetch(r);
        SetWord(r, 0, (Word(r, 0) & ~r->leftMask) | (first & r->leftMask));
        int32_t i = 1;
        for (; i <= r->middleCount + 1; ++i) SetWord(r, i, fetch(r));
        // `i` has come out of the loop as the right word's index. The fetch is made only when that
        // word exists, so the gradient is not moved on for nothing.
        if (r->rightMask != 0) SetWord(r, i, (Word(r, i) & ~r->rightMask) | (fetch(r) & r->rightMask));
        return;
    }
    if (r->transfer == nullptr && fetch == nullptr) {
        ColorSlab(r, nullptr);
        return;
    }
    Source src(r, fetch);
    if (r->leftMask != 0) {
        const uint32_t old = Word(r, 0);
        // The whole word is combined, and the mask then picks the bits that belong to the span.
        const uint32_t v = CalculateTransferMode(old, src.WordFor(RowWordOf(r, 0)), r);
        SetWord(r, 0, (old & ~r->leftMask) | (v & r->leftMask));
    }
    int32_t i = 1;
    for (; i <= r->middleCount + 1; ++i) SetWord(r, i, CalculateTransferMode(Word(r, i), src.WordFor(RowWordOf(r, i)), r));
    if (r->rightMask != 0) {
        const uint32_t old = Word(r, i);
        const uint32_t v = CalculateTransferMode(old, src.WordFor(RowWordOf(r, i)), r);
        SetWord(r, i, (old & ~r->rightMask) | (v & r->rightMask));
    }
}

void AntiAliasSlab32ARGB(SpanRecord* r, SpanColorFetch fetch) {
    AntiAlias32(r, fetch, false);
}
void AntiAliasSlabMode32ARGB(SpanRecord* r, SpanColorFetch fetch) {
    AntiAlias32(r, fetch, true);
}
void AntiAliasSlab16BE555(SpanRecord* r, SpanColorFetch fetch) {
    AntiAlias16(r, fetch, false);
}
void AntiAliasSlabMode16BE555(SpanRecord* r, SpanColorFetch fetch) {
    AntiAlias16(r, fetch, true);
}

uint32_t Calculate8AA(uint32_t pixelWord, uint32_t byteMask, uint32_t colorWord, const ColorTable* colorTable,
                      const uint8_t* inverseColorTable, Fixed coverage) {
    // Nothing to blend, or no table to find the mixed colour with: the colour goes in unblended,
    // and the caller's mask still limits it.
    if (byteMask == 0 || coverage == 0x10000 || inverseColorTable == nullptr) return colorWord;
    // Coverage scaled to 0 to 255 with rounding: 0x8000 gives 128.
    const int64_t a = ((((static_cast<int64_t>(0xFF0000) * coverage) >> 16) + 0x8000) >> 16);
    // Finds the mask's leftmost byte, the one pixel to be blended: mask 0x0000FFFF has 16 leading
    // zeros, so the shift is 8.
    const int shift = 24 - 8 * (std::countl_zero(byteMask) / 8);
    const RGBColor o = TableColor(colorTable, (pixelWord >> shift) & 0xFF);
    const RGBColor n = TableColor(colorTable, (colorWord >> shift) & 0xFF);
    auto mix = [a](uint16_t nv, uint16_t ov) {
        // Mixes 16 bit channels and keeps the top 5 bits for the inverse table: white over white
        // gives 65279, hence 31.
        const int64_t v = (a * nv + (255 - a) * ov) >> 8;
        return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 0xFFFF) >> 11);
    };
    const uint8_t pixel = InverseColorLookup(inverseColorTable, mix(n.red, o.red), mix(n.green, o.green),
                                             mix(n.blue, o.blue), 0);
    // Only the blended pixel's byte is replaced; the rest of the word stays plain colour.
    return (colorWord & ~(0xFFu << shift)) | (static_cast<uint32_t>(pixel) << shift);
}

void AntiAliasSlab8(SpanRecord* r, SpanColorFetch fetch) {
    if (SkipRow(r)) return;
    Source src(r, fetch);
    // The left word: the first pixel blended by the left coverage, the rest of the mask the colour.
    {
        const uint32_t old = Word(r, 0);
        const uint32_t c = src.WordFor(RowWordOf(r, 0));
        // Indexed pixels get no left ramp: just the first pixel is blended, whatever leftRamp
        // says.
        const uint32_t v = Calculate8AA(old, r->leftMask, c, r->colorTable, r->inverseColorTable, r->leftCoverage);
        SetWord(r, 0, (old & ~r->leftMask) | (v & r->leftMask));
    }
    int32_t i = 1;
    for (; i <= r->middleCount + 1; ++i) SetWord(r, i, src.WordFor(RowWordOf(r, i)));
    if (r->rightMask != 0) {
        SetWord(r, i, (Word(r, i) & ~r->rightMask) | (src.WordFor(RowWordOf(r, i)) & r->rightMask));
    }
    // The one pixel after the span gets the right coverage.
    if (r->rightRamp != 0) {
        const int64_t k = EndPixel(r);
        if (k >= 0 && k < RowPixels(r)) {
            const int64_t wi = k / 4;
            uint8_t* p = r->rowStart + 4 * wi;
            const uint32_t old = LoadBE32(p);
            const uint32_t mask = 0xFF000000u >> (8 * (k % 4));
            // When this pixel shares the span's last word, WordFor returns the word already held
            // and the gradient does not move.
            const uint32_t c = src.WordFor(wi);
            const uint32_t v = Calculate8AA(old, mask, c, r->colorTable, r->inverseColorTable, r->rightCoverage);
            StoreBE32(p, (old & ~mask) | (v & mask));
        }
    }
}

// Uses the record's own cache, so the record must have been given its pixel size and transfer
// first.
uint32_t CalculateTransferMode(uint32_t destination, uint32_t source, SpanRecord* r) {
    return CalculateTransferModeWord(destination, source, r->transfer, r->pixelSize, &r->transferCache);
}
