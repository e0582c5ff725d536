// Frame converters and row decoders. Every converter samples two source positions a and b per output
// pixel (b half a step on, and one row lower or higher when the half step crosses a row), adds their
// luma and chroma, and looks the sums up; the middle of each row is written in aligned 8-byte groups,
// which alone get the dither.
#include "codecs/image/componentvideo/yuv2_convert.h"

#include <algorithm>
#include <cstring>

#include "codecs/image/componentvideo/yuv2_format.h"
#include "host/core/endian.h"

namespace yuv2 {

namespace {

// Converts 'yuv2' macropixels, laid out as luma, Cb, luma, Cr, to 32-bit, 16-bit and 8-bit pixels.
// The YUVU_YUVToRGB converters scale: a Sampler holds a 16.16 position, BeginRow fixes the row and
// second-sample offset, At gives the sums, and EndRow moves on. The two direct colour ones put an
// OffsetCache in between to save chroma lookups. They do not check their reads; ConvertReadsInside
// works out the same positions beforehand. The YUVU_yuvdecode routines do not scale, but walk
// packed macropixels in order and answer the source bytes used.
int32_t S16(const uint8_t* table, int32_t index) {
    int16_t v;
    // Copying avoids any alignment demand on the table. Chroma sums run from -256 to 254, so the
    // pointer must stand at entry 0 with entries on both sides.
    std::memcpy(&v, table + 2 * index, 2);
    return v;
}

// Steps up to one pixel use a fixed half pixel, larger ones half the step: 0x4000 gives 0x8000,
// 0x18000 gives 0xC000. A step of 0 counts as negative and gives -0x8000.
Fixed Half(Fixed step) {
    if (step > 0x10000 || step < -0x10000) return step >> 1;
    return step > 0 ? 0x8000 : -0x8000;
}

// The sums of one output pixel.
struct Sums {
    // L runs from 0 to 510, each chroma sum from -256 to 254.
    int32_t L, Cbs, Crs;
};

// Walks the sampling grid: for every row the base and second-sample offset, for every pixel the sums.
struct Sampler {
    const YUVU_ConvertParams& p;
    int32_t stride;
    int64_t hx, hy;
    int64_t y;
    const uint8_t* row = nullptr;
    // Added to x in At, in 16.16 source pixels. It can carry a whole row as well as the half step.
    int64_t offset = 0;
    // The stride is the low 16 bits taken as signed, so 0xFF00 means -256.
    explicit Sampler(const YUVU_ConvertParams& params)
        : p(params), stride(static_cast<int16_t>(params.sourceStride & 0xFFFF)), hx(Half(params.xStep)),
          hy(Half(params.yStep)), y(params.yStart) {}
    void BeginRow() {
        row = p.source + int64_t{stride} * (y >> 16);
        // A crossing into the next row is folded into the x offset. A pixel is two bytes, so a
        // stride of 1440 is 720 pixels, which in 16.16 is 1440 * 0x8000. However large hy is, the
        // second sample moves by one row. The stride must be a multiple of 4, or the chroma index
        // would miss its macropixel.
        if (((y + hy) >> 16) == (y >> 16))
            offset = hx;
        else
            offset = hy > 0 ? hx + int64_t{stride} * 0x8000 : hx - int64_t{stride} * 0x8000;
    }
    // Rows advance by rowAdvance; yStep matters only for the half step.
    void EndRow() { y += p.rowAdvance; }
    // At unit steps from a whole pixel the second sample is the first one's pixel: the sums are twice
    // that pixel's values, and its macropixel's chroma serves both of its pixels.
    bool Unit() const { return p.xStep == 0x10000 && (p.xStart & 0xFFFF) == 0 && offset == 0x8000; }
    // Luma is found per pixel and chroma per pair. At x = 5.0 the luma is byte 10, and the chroma
    // comes from macropixel 2, bytes 9 and 11. Needs BeginRow first, which sets row and offset.
    Sums At(int64_t x) const {
        const int64_t a = x, b = x + offset;
        const int32_t ya = row[2 * (a >> 16)], yb = row[2 * (b >> 16)];
        const int32_t cba = static_cast<int8_t>(row[4 * (a >> 17) + 1]), cbb = static_cast<int8_t>(row[4 * (b >> 17) + 1]);
        const int32_t cra = static_cast<int8_t>(row[4 * (a >> 17) + 3]), crb = static_cast<int8_t>(row[4 * (b >> 17) + 3]);
        return Sums{ya + yb, cba + cbb, cra + crb};
    }
};

// Sign-extends the low half, so a count of 0x8000 or more turns negative and the row loops do not
// run.
int32_t Low16(int32_t v) {
    return static_cast<int16_t>(v & 0xFFFF);
}

// The head, middle and tail of a row of `width` pixels of `bytes` each whose middle goes in aligned
// groups of `group` pixels; rows narrower than `minimum` are all head.
struct RowSplit {
    int32_t head, groups, tail;
};
// The head brings the output to an 8-byte boundary. With one-byte pixels, a width of 30 and an
// address ending in 3, the head is 5, the middle 3 groups of 8 and the tail 1.
RowSplit Split(const uint8_t* destination, int32_t width, int32_t bytes, int32_t group, int32_t minimum) {
    if (width < minimum) return RowSplit{width, 0, 0};
    const auto address = reinterpret_cast<uintptr_t>(destination);
    int32_t head = static_cast<int32_t>(((8 - (address & 7)) & 7) / static_cast<uintptr_t>(bytes));
    if (bytes == 4) head = (address & 7) ? 1 : 0;
    head = std::min(head, width);
    const int32_t groups = (width - head) / group;
    return RowSplit{head, groups, width - head - groups * group};
}

}  // namespace

// Tells whether a conversion with these parameters stays within a source of this width and height.
// It must follow the same rules as Sampler; a change to Half or BeginRow has to be made here too.
bool ConvertReadsInside(const YUVU_ConvertParams& p, int32_t width, int32_t height) {
    const int32_t rows = Low16(p.rows), cols = Low16(p.width);
    // An empty conversion reads nothing, so it passes whatever the other values are.
    if (rows <= 0 || cols <= 0) return true;
    const int32_t stride = Low16(p.sourceStride);
    const int64_t evenWidth = (int64_t{width} + 1) & ~int64_t{1};
    // A stride shorter than a row fails, and with it any negative stride.
    if (height <= 0 || evenWidth <= 0 || stride < RowBytes(width)) return false;
    // The last row counts without its padding. A sourceBytes of 0 or less means that no size is
    // checked.
    if (p.sourceBytes > 0 && int64_t{stride} * (height - 1) + RowBytes(width) > p.sourceBytes) return false;
    const int64_t hx = Half(p.xStep), hy = Half(p.yStep);
    // Positions move monotonically, so the first and last of each direction bound them all.
    const int64_t x0 = p.xStart, x1 = p.xStart + int64_t{cols - 1} * p.xStep;
    const int64_t y0 = p.yStart, y1 = p.yStart + int64_t{rows - 1} * p.rowAdvance;
    for (int64_t y : {y0, y1}) {
        const int64_t line = y >> 16;
        // Mirrors BeginRow: the second sample stays on the line or moves exactly one row, in the
        // direction of hy.
        const int64_t other = ((y + hy) >> 16) == line ? line : hy > 0 ? line + 1 : line - 1;
        if (line < 0 || line >= height || other < 0 || other >= height) return false;
    }
    for (int64_t x : {x0, x1})
        for (int64_t at : {x, x + hx})
            if ((at >> 16) < 0 || (at >> 16) >= evenWidth) return false;
    return true;
}

namespace {

// The chroma offsets of one pair of sums, looked up once for every pixel that shares them.
struct Offsets {
    int32_t r, g, b;
};
// Red depends on Cr, blue on Cb and green on both, so four lookups serve a pixel.
Offsets LookUp(const YUVU_ConvertParams& p, int32_t cbs, int32_t crs) {
    return Offsets{S16(p.crToR, crs), S16(p.cbToG, cbs) + S16(p.crToG, crs), S16(p.cbToB, cbs)};
}

// The offsets of a pixel's sums: at unit steps from the macropixel's chroma, kept while it lasts.
struct OffsetCache {
    const YUVU_ConvertParams& p;
    const Sampler& s;
    bool unit;
    // No position inside the source has this index, so the first pixel always looks its offsets
    // up.
    int64_t macropixel = -1;
    Offsets last{};
    // Unit() reads the sampler's offset, so a cache must be made after BeginRow. The converters
    // make a new one for each row, which also drops the previous row's chroma.
    OffsetCache(const YUVU_ConvertParams& params, const Sampler& sampler)
        : p(params), s(sampler), unit(sampler.Unit()) {}
    void NewRow() { macropixel = -1; }
    // The luma sum and the offsets of the pixel at x.
    int32_t At(int64_t x, Offsets* o) {
        if (unit) {
            // Two pixels share a macropixel, hence 17 bits and not 16.
            const int64_t m = x >> 17;
            if (m != macropixel) {
                macropixel = m;
                const uint8_t* mp = s.row + 4 * m;
                // Doubled because the tables are indexed by the sum of two samples.
                last = LookUp(p, 2 * static_cast<int8_t>(mp[1]), 2 * static_cast<int8_t>(mp[3]));
            }
            *o = last;
            return 2 * s.row[2 * (x >> 16)];
        }
        const Sums v = s.At(x);
        *o = LookUp(p, v.Cbs, v.Crs);
        return v.L;
    }
};

}  // namespace

void YUVU_YUVToRGB32ARGBBitColor(const YUVU_ConvertParams& p) {
    Sampler s(p);
    const int32_t rows = Low16(p.rows), width = Low16(p.width);
    // Indexed by a luma sum plus a signed offset, so the pointer needs entries below 0 and above
    // 510, as far as the offset tables and the dither reach.
    const uint8_t* curve = p.curve;
    auto pixel = [&](int32_t L, const Offsets& o) -> uint32_t {
        return 0xFF000000u | uint32_t{curve[L + o.r]} << 16 | uint32_t{curve[L + o.g]} << 8 | uint32_t{curve[L + o.b]};
    };
    uint8_t* rowStart = p.destination;
    for (int32_t r = 0; r < rows; ++r) {
        s.BeginRow();
        OffsetCache cache(p, s);
        Offsets o;
        uint8_t* out = rowStart;
        int64_t x = p.xStart;
        // Rows this narrow are written without alignment or dither.
        if (width <= 4) {
            for (int32_t c = 0; c < width; ++c, x += p.xStep, out += 4) {
                const int32_t L = cache.At(x, &o);
                StoreBE32(out, pixel(L, o));
            }
        } else {
            int32_t left = width;
            // One pixel moves a 4-byte-aligned row onto an 8-byte boundary.
            if (reinterpret_cast<uintptr_t>(out) & 7) {
                const int32_t L = cache.At(x, &o);
                StoreBE32(out, pixel(L, o));
                out += 4, x += p.xStep, --left;
            }
            // Adds 1 to the second pixel of a pair on even rows and to the first on odd rows, a
            // checkerboard. As L is a sum of two samples, 1 is half a luma step.
            const int32_t d0 = (r & 1) ? 1 : 0, d1 = 1 - d0;
            for (; left >= 2; left -= 2) {
                int32_t L = cache.At(x, &o);
                const uint32_t first = pixel(L + d0, o);
                x += p.xStep;
                L = cache.At(x, &o);
                const uint32_t second = pixel(L + d1, o);
                x += p.xStep;
                StoreBE32(out, first);
                StoreBE32(out + 4, second);
                out += 8;
            }
            if (left == 1) {
                const int32_t L = cache.At(x, &o);
                StoreBE32(out, pixel(L, o));
            }
        }
        s.EndRow();
        rowStart += p.destinationRowBytes;
    }
}

void YUVU_YUVToRGB16BE555BitColor(const YUVU_ConvertParams& p) {
    // Even rows use the first line, which adds up to 5, and odd rows the second, which adds up to
    // -5, so the mean brightness is kept over two rows.
    static constexpr int32_t kDither[2][4] = {{-1, 3, -2, 5}, {2, -5, 1, -3}};
    Sampler s(p);
    const int32_t rows = Low16(p.rows), width = Low16(p.width);
    const uint8_t* curve = p.curve;
    auto pixel = [&](int32_t L, const Offsets& o) -> uint16_t {
        // Keeps the top five bits of each channel: a red of 0xB8 is 23 in five bits and lands as
        // 0x5C00.
        return static_cast<uint16_t>(((curve[L + o.r] << 7) & 0x7C00) | ((curve[L + o.g] << 2) & 0x3E0) |
                                     (curve[L + o.b] >> 3));
    };
    uint8_t* rowStart = p.destination;
    for (int32_t r = 0; r < rows; ++r) {
        s.BeginRow();
        OffsetCache cache(p, s);
        Offsets o;
        uint8_t* out = rowStart;
        int64_t x = p.xStart;
        // At 11 pixels or more, a head of at most 3 leaves room for two groups of four.
        const RowSplit split = Split(out, width, 2, 4, 11);
        for (int32_t c = 0; c < split.head; ++c, x += p.xStep, out += 2) {
            const int32_t L = cache.At(x, &o);
            StoreBE16(out, pixel(L, o));
        }
        for (int32_t g = 0; g < split.groups; ++g)
            for (int32_t k = 0; k < 4; ++k, x += p.xStep, out += 2) {
                const int32_t L = cache.At(x, &o);
                // The dither goes into the luma sum before the curve, so all three channels shift
                // together.
                StoreBE16(out, pixel(L + kDither[r & 1][k], o));
            }
        for (int32_t c = 0; c < split.tail; ++c, x += p.xStep, out += 2) {
            const int32_t L = cache.At(x, &o);
            StoreBE16(out, pixel(L, o));
        }
        s.EndRow();
        rowStart += p.destinationRowBytes;
    }
}

void YUVU_YUVToRGB8BitGrey(const YUVU_ConvertParams& p) {
    Sampler s(p);
    const int32_t rows = Low16(p.rows), width = Low16(p.width);
    uint8_t* rowStart = p.destination;
    for (int32_t r = 0; r < rows; ++r) {
        s.BeginRow();
        uint8_t* out = rowStart;
        int64_t x = p.xStart;
        // From 23 pixels on, a head of at most 7 still leaves two groups of eight.
        const RowSplit split = Split(out, width, 1, 8, 23);
        for (int32_t c = 0; c < split.head; ++c, x += p.xStep) *out++ = p.curve[s.At(x).L];
        // Adds 0 or 1 in a checkerboard, by column within the group and by row. Grey needs no
        // chroma offsets, so the sums are used directly.
        for (int32_t g = 0; g < split.groups; ++g)
            for (int32_t k = 0; k < 8; ++k, x += p.xStep) *out++ = p.curve[s.At(x).L + ((k + r) & 1)];
        for (int32_t c = 0; c < split.tail; ++c, x += p.xStep) *out++ = p.curve[s.At(x).L];
        s.EndRow();
        rowStart += p.destinationRowBytes;
    }
}

void YUVU_YUVToRGB8BitColor(const YUVU_ConvertParams& p) {
    static constexpr int32_t kPhase[4] = {0, 2, 1, 3};
    Sampler s(p);
    const int32_t rows = Low16(p.rows), width = Low16(p.width);
    // Without a noise table of more than 24 bytes, nothing is written to the destination.
    if (p.noise == nullptr || p.noiseSize <= 24) return;
    const uint8_t* noise = p.noise;
    const uint8_t* noiseEnd = p.noise + p.noiseSize;
    // Where the noise resumes after running out: 17, 34 and so on to 119, then 8. As 17 is odd,
    // all 128 starting points come up before one repeats. The noise position runs on from row to
    // row.
    int32_t restart = 17;
    uint8_t* rowStart = p.destination;
    for (int32_t r = 0; r < rows; ++r) {
        s.BeginRow();
        uint8_t* out = rowStart;
        int64_t x = p.xStart;
        // Each row starts at a different phase, which repeats after four rows; the phase fills the
        // low two bits of the colour index.
        int32_t phase = kPhase[r & 3];
        auto one = [&] {
            // The table's end is never passed: a position that reached it starts over as the group
            // rule does.
            if (noise >= noiseEnd) {
                noise = p.noise + restart;
                restart = (restart + 17) % 128;
            }
            // One noise byte shifts all three sums, centred on 24: a byte of 24 changes nothing, a
            // byte of 20 takes 4 off. The chroma cells and the curve therefore need entries below
            // the lowest sum.
            const int32_t n = *noise++;
            const Sums v = s.At(x);
            const int32_t index = phase | p.chromaCells[v.Cbs + n - 24] << 8 | p.chromaCells[v.Crs + n - 24] << 3 |
                                  p.curve[v.L + n - 24];
            *out++ = p.colourTable[index];
            phase = (phase + 1) & 3;
            x += p.xStep;
        };
        const RowSplit split = Split(out, width, 1, 8, 23);
        for (int32_t c = 0; c < split.head; ++c) one();
        for (int32_t g = 0; g < split.groups; ++g) {
            // Restarts between groups once 24 bytes or fewer are left, so a group of eight is not
            // cut in the middle. The first group of a row skips this test.
            if (g > 0 && noise >= noiseEnd - 24) {
                noise = p.noise + restart;
                restart = (restart + 17) % 128;
            }
            for (int32_t k = 0; k < 8; ++k) one();
        }
        for (int32_t c = 0; c < split.tail; ++c) one();
        s.EndRow();
        rowStart += p.destinationRowBytes;
    }
}

int32_t YUVU_yuvdecode(uint8_t* destination, const uint8_t* source, int32_t width, const uint8_t* table,
                       int32_t rows, int32_t destinationRowBytes, const uint8_t*) {
    // An odd width is rounded up to whole macropixels: 5 pixels write 6, so the destination needs
    // 24 bytes a row.
    const int32_t pairs = (width + 1) / 2;
    // Never reset at a row's start, so the source rows must be packed without padding.
    const uint8_t* in = source;
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* out = destination + int64_t{r} * destinationRowBytes;
        for (int32_t m = 0; m < pairs; ++m, in += 4, out += 8) {
            const int32_t y0 = in[0], y1 = in[2];
            const int32_t cb = static_cast<int8_t>(in[1]), cr = static_cast<int8_t>(in[3]);
            // A null table selects the plain conversion; otherwise the luma and chroma go through
            // the table.
            StoreBE32(out, table ? YUVU_MakePixelTab(y0, cb, cr, table) : YUVU_MakePixel(y0, cb, cr));
            StoreBE32(out + 4, table ? YUVU_MakePixelTab(y1, cb, cr, table) : YUVU_MakePixel(y1, cb, cr));
        }
    }
    return static_cast<int32_t>(in - source);
}

int32_t YUVU_yuvdecode40(uint8_t* destination, const uint8_t* source, int32_t width, const uint8_t*,
                         int32_t rows, int32_t destinationRowBytes, const uint8_t* curve) {
    const int32_t pairs = (width + 1) / 2;
    const uint8_t* in = source;
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* out = destination + int64_t{r} * destinationRowBytes;
        for (int32_t m = 0; m < pairs; ++m, in += 4, out += 2) {
            // Inverted because 0 is white at this grey depth: a curve value of 0xF0 is stored as
            // 0x0F. The chroma bytes are skipped.
            out[0] = static_cast<uint8_t>(~curve[in[0]]);
            out[1] = static_cast<uint8_t>(~curve[in[2]]);
        }
    }
    return static_cast<int32_t>(in - source);
}

int32_t YUVU_yuvdecode8(uint8_t* destination, const uint8_t* source, int32_t width, const uint8_t* table,
                        int32_t rows, int32_t destinationRowBytes, const uint8_t* curve) {
    const uint8_t* in = source;
    // Swaps between 1 and 0 on each row. With the 2 added for the second pixel, even rows take
    // table bytes 1 and 3 and odd rows 0 and 2, a two-by-two pattern.
    int32_t q = 1;
    auto index = [&](int32_t y, int32_t cb, int32_t cr) -> int32_t {
        const uint32_t rgb = YUVU_MakePixel(curve[y], cb, cr);
        const int32_t R = (rgb >> 16) & 255, G = (rgb >> 8) & 255, B = rgb & 255;
        // Five bits per channel, less the lowest blue bit, make a 14-bit index: white gives
        // 0x3FFF.
        return ((R >> 3) << 10 | (G >> 3) << 5 | (B >> 3)) >> 1;
    };
    auto macropixel = [&](uint8_t* out) {
        const int32_t cb = static_cast<int8_t>(in[1]), cr = static_cast<int8_t>(in[3]);
        // Four-byte entries begin 12 bytes into the table, so the highest index reads byte 65547.
        // The table must be that long.
        out[0] = table[12 + 4 * index(in[0], cb, cr) + q];
        out[1] = table[12 + 4 * index(in[2], cb, cr) + q + 2];
        in += 4;
    };
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* out = destination + int64_t{r} * destinationRowBytes;
        // Two macropixels a turn, with a leftover one below: a width of 5 gives one turn plus one,
        // 6 pixels; a width of 7 gives two turns, 8 pixels.
        for (int32_t g = 0; g < (width + 1) / 4; ++g, out += 4) {
            macropixel(out);
            macropixel(out + 2);
        }
        if ((width + 1) & 2) macropixel(out);
        q ^= 1;
    }
    return static_cast<int32_t>(in - source);
}

}  // namespace yuv2
