// PhotoYCC to RGB and grey: the range-limit, luma-and-chroma and green tables, the interpolators that
// upsample luma and chroma, and the scan-line converters that write 32-bit, 16-bit and 8-bit grey rows.
#include <algorithm>
#include <cstring>

#include "codecs/image/photocd/photocd_records.h"
#include "codecs/image/photocd/photocd_row_kernels.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// Turns PhotoYCC samples into RGB or grey pixels and enlarges rows two or four times by
// interpolation. EnsureTables builds the 16.16 fixed-point luma, chroma and green tables and the
// range-limit table, which reach the converters through a ConvertTables record. BuildFastTables
// derives the per-chroma tables from them; when t.fast points to these, rows go through the row
// kernels where possible, otherwise pixel by pixel. The ScanLine functions write the rows, and
// their Err forms add a signed residual to luma before converting. Long rows are cut into chunks
// that fit the stack buffers.
constexpr int32_t kLumaGain = 89024;   // 1.3583984375
constexpr int32_t kC1Gain = 145352;    // 2.2178955078125
constexpr int32_t kC2Gain = 119374;    // 1.821502685546875
constexpr int32_t kGreenBlue = 12714;  // share of the blue difference taken off green
constexpr int32_t kGreenRed = 33358;   // share of the red difference

inline uint8_t LimitFixed(const uint8_t* limit, int32_t v) {
    // The shift rounds down, so a value just below zero becomes -1 and limits to 0.
    return Limit8(limit, v >> 16);  // arithmetic shift
}

// The three channels of one pixel.
struct RGB {
    uint8_t r, g, b;
};

inline RGB ConvertRGB(const ConvertTables& t, int y, int c1, int c2) {
    // c1 drives blue and c2 red, and green loses a share of both differences. With y 100, c1 156
    // and c2 137 both differences are 0 and the three channels get 8902400 >> 16 = 135.
    const int32_t yy = t.luma[y];
    const int32_t b = t.c1[c1];
    const int32_t r = t.c2[c2];
    RGB out;
    out.b = LimitFixed(t.limit, yy + b);
    out.r = LimitFixed(t.limit, yy + r);
    if (t.green) {
        // The whole part of the difference is the index, offset by 512 for its sign: b lies
        // between -346 and 219, so the index stays within 166 to 731 of 1024. Red uses the second
        // block of 1024 entries.
        out.g = LimitFixed(t.limit, yy + t.green[512 + (b >> 16)] + t.green[1024 + 512 + (r >> 16)]);
    } else {
        // FixMul keeps the fraction that the table index drops, so green can differ slightly
        // between the two ways.
        out.g = LimitFixed(t.limit, yy + FixMul(b, -kGreenBlue) + FixMul(r, -kGreenRed));
    }
    return out;
}

inline uint32_t Pack32(RGB c) {
    return 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

// The grey index runs against brightness: y 0 gives 255, 187 gives 1, and 188 or more gives 0.
inline uint8_t Grey(const ConvertTables& t, int y) {
    return static_cast<uint8_t>(255 - LimitFixed(t.limit, t.luma[y]));
}

// 16-bit pixels with the error carried from one output to the next along the row.
struct Carry16 {
    int r = 0, g = 0, b = 0;
    uint16_t Put(const uint8_t* limit, RGB c) {
        const uint8_t sr = Limit8(limit, c.r - r), sg = Limit8(limit, c.g - g), sb = Limit8(limit, c.b - b);
        // The low three bits, which a 5-bit channel cannot hold, become the next pixel's
        // correction, centred on 4. A red of 103 is stored as 12 and carries -3; a second 103 then
        // counts as 106 and is stored as 13.
        r = 4 - (sr & 7);
        g = 4 - (sg & 7);
        b = 4 - (sb & 7);
        return static_cast<uint16_t>((sr >> 3) << 10 | (sg >> 3) << 5 | (sb >> 3));
    }
};

inline uint32_t HalfChannels(uint32_t p) {
    // The mask clears the bit shifted in from the byte above. Two halves add up to 254 at most, so
    // sums do not carry between channels, but alpha drops to 0xFE and callers set it again.
    return (p >> 1) & 0x7F7F7F7Fu;
}

}  // namespace

void BuildRangeLimit(uint8_t* table) {
    // Three blocks of 256 for values below, within and above the byte range: entry 100 gives 0,
    // entry 391 gives 135 and entry 600 gives 255.
    for (int i = 0; i < 768; ++i)
        table[i] = static_cast<uint8_t>(i < 256 ? 0 : i < 512 ? i - 256 : 255);
}

void BuildLumaChroma(int32_t* table) {
    for (int i = 0; i < 256; ++i) {
        table[i] = kLumaGain * i;
        // 156 and 137 are the chroma samples that stand for no colour difference, so their entries
        // are 0.
        table[256 + i] = kC1Gain * (i - 156);
        table[512 + i] = kC2Gain * (i - 137);
    }
}

void BuildGreen(int32_t* table) {
    for (int i = 0; i < 1024; ++i) {
        // Entry 512 stands for no difference. A difference of 10 is entry 522 and holds -10 times
        // the gain, ready to be added to luma.
        table[i] = kGreenBlue * (512 - i);
        table[1024 + i] = kGreenRed * (512 - i);
    }
}

void BuildFastTables(const ConvertTables& t, FastTables* fast) {
    for (int i = 0; i < 256; ++i) {
        if (t.green) {
            // Joins two lookups into one by chroma sample: c1 255 has a whole difference of 219,
            // so greenBlue[255] is green entry 731. The result depends on whether t.green is
            // present, so a change of that makes these tables stale.
            fast->greenBlue[i] = t.green[512 + (t.c1[i] >> 16)];
            fast->greenRed[i] = t.green[1024 + 512 + (t.c2[i] >> 16)];
        } else {
            fast->greenBlue[i] = FixMul(t.c1[i], -kGreenBlue);
            fast->greenRed[i] = FixMul(t.c2[i], -kGreenRed);
        }
        fast->grey[i] = Grey(t, i);
    }
}

namespace {

// The range-limit table's answer for a 16.16 value, without the lookup.
inline uint32_t Clamp8(int32_t v) {
    v >>= 16;
    return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The row kernel converting as ConvertRGB does: green from the green table, or by FixMul without it.
inline void YCCToARGB(const ConvertTables& t, uint8_t* dst, const uint8_t* y, const uint8_t* c1,
                      const uint8_t* c2, size_t pixels) {
    // The kernels take no tables, so the choice made here must match the way BuildFastTables
    // computed green.
    const PhotoCDRowKernels& k = PhotoCDRows();
    (t.green ? k.yccToARGB : k.yccToARGBFixMul)(dst, y, c1, c2, pixels);
}

// One row as native 0xFFRRGGBB values: through the row kernel when the per-chroma tables are built (the
// same values ConvertRGB gives), else pixel by pixel. At most kChunk pixels.
constexpr int kChunk = 256;

void ConvertRow(uint32_t* __restrict out, int count, const uint8_t* __restrict y,
                const uint8_t* __restrict c1, const uint8_t* __restrict c2, const ConvertTables& t) {
    if (!t.fast) {
        for (int i = 0; i < count; ++i)
            out[i] = Pack32(ConvertRGB(t, y[i], c1[i], c2[i]));
        return;
    }
    // The kernel writes bytes in the order A, R, G, B, and the buffer has room for 256 pixels;
    // LoadBE32 then makes native values of them.
    uint8_t bytes[4 * kChunk];
    YCCToARGB(t, bytes, y, c1, c2, static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[i] = LoadBE32(bytes + 4 * i);
}

// One pixel and one grey level, from the per-chroma tables when they are built.
inline uint32_t PixelOf(const ConvertTables& t, int y, int c1, int c2) {
    if (!t.fast) return Pack32(ConvertRGB(t, y, c1, c2));
    const int32_t yy = t.luma[y];
    return 0xFF000000u | Clamp8(yy + t.c2[c2]) << 16 |
           Clamp8(yy + t.fast->greenBlue[c1] + t.fast->greenRed[c2]) << 8 | Clamp8(yy + t.c1[c1]);
}
inline uint8_t GreyOf(const ConvertTables& t, int y) {
    return t.fast ? t.fast->grey[y] : Grey(t, y);
}

}  // namespace

uint32_t ConvertPixel(const ConvertTables& t, int y, int c1, int c2) {
    // Goes through ConvertRGB even when the per-chroma tables exist.
    return Pack32(ConvertRGB(t, y, c1, c2));
}

// ---- Interpolators ----

void InterpXc(const uint8_t* s, uint8_t* out, int n) {
    PhotoCDRows().interpX(s, out, n);
}

void InterpXYc(const uint8_t* a, const uint8_t* b, uint8_t* outA, uint8_t* outB, uint8_t* outMid, int n) {
    const PhotoCDRowKernels& k = PhotoCDRows();
    // Either full row may be left out with a null pointer; the row between them is always written.
    if (outA) k.interpX(a, outA, n);
    if (outB) k.interpX(b, outB, n);
    k.interpMid(a, b, outMid, n);
}

void InterpXYDc(const uint8_t* a, const uint8_t* b, uint8_t* out0, uint8_t* out1, uint8_t* out2,
                uint8_t* out3, uint8_t* out4, int n) {
    uint8_t* rows[4] = {out0, out1, out2, out3};
    for (int i = 0; i < n; ++i) {
        // The last sample has no right neighbour, so it stands in for one and the edge stays flat.
        const int an = i + 1 < n ? a[i + 1] : a[i];
        const int bn = i + 1 < n ? b[i + 1] : b[i];
        for (int m = 0; m < 4; ++m) {
            // Weights in quarters both ways add up to 16, and 8 rounds. With a 10 and 20, b 30 and
            // 40, m 2 and j 1 the result is (3 * 60 + 140 + 8) >> 4 = 20.
            const int ha = (4 - m) * a[i] + m * an;
            const int hb = (4 - m) * b[i] + m * bn;
            for (int j = 0; j < 4; ++j)
                rows[j][4 * i + m] = static_cast<uint8_t>(((4 - j) * ha + j * hb + 8) >> 4);
            // The fifth row is b itself, enlarged across but not down, and is optional.
            if (out4) out4[4 * i + m] = static_cast<uint8_t>((4 * hb + 8) >> 4);
        }
    }
}

void InterpYc(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
}

void InterpYFlex(const uint8_t* a, const uint8_t* b, uint8_t* out, const int8_t* residual, int n, int phase,
                 const uint8_t* limit) {
    for (int i = 0; i < n; ++i) {
        int v;
        // Phases 0 to 3 are quarter steps from a towards b, made of rounded means: with 10 and 20
        // they give 10, 13, 15 and 18.
        switch (phase) {
            case 0:
                v = a[i];
                break;
            case -1:
                // The one phase that takes the residual away instead of adding it.
                out[i] = residual ? Limit8(limit, a[i] - residual[i]) : a[i];
                continue;
            case 1:
                v = (a[i] + ((a[i] + b[i] + 1) >> 1) + 1) >> 1;
                break;
            case 2:
                v = (a[i] + b[i] + 1) >> 1;
                break;
            default:  // 3
                v = (b[i] + ((a[i] + b[i] + 1) >> 1) + 1) >> 1;
                break;
        }
        out[i] = residual ? Limit8(limit, v + residual[i]) : static_cast<uint8_t>(v);
    }
}

void InterpXDoub(const uint8_t* s, uint8_t* out, int n, bool last) {
    for (int i = 0; i < n; ++i) {
        const int c = s[i];
        if (i + 1 == n && last) {
            out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = out[4 * i + 3] = static_cast<uint8_t>(c);
            continue;
        }
        // Without last the final sample serves as its own neighbour, which gives the same four
        // values as the branch above. Samples 10 and 20 give 10, 13, 15 and 18.
        const int t = i + 1 < n ? s[i + 1] : c;
        const int m = (c + t + 1) >> 1;
        out[4 * i] = static_cast<uint8_t>(c);
        out[4 * i + 1] = static_cast<uint8_t>((c + m + 1) >> 1);
        out[4 * i + 2] = static_cast<uint8_t>(m);
        out[4 * i + 3] = static_cast<uint8_t>((t + m + 1) >> 1);
    }
}

// ---- Scan-line converters ----

void ScanLineRow(uint8_t* dst, int count, const uint8_t* y, const uint8_t* c1, const uint8_t* c2,
                 const ConvertTables& t, ScanKind kind, int depth) {
    // Output pixels per source sample. count is in samples, so dst must have room for count *
    // repeat pixels.
    const int repeat = kind == ScanKind::kPlain                                   ? 1
                       : kind == ScanKind::kDoub || kind == ScanKind::kDoubInterp ? 2
                                                                                  : 4;
    if (depth == 8) {
        if (repeat == 1 && t.fast) {
            PhotoCDRows().yToGrey(dst, y, static_cast<size_t>(count));
            return;
        }
        uint8_t own[256];
        const uint8_t* grey = own;
        if (t.fast) {
            grey = t.fast->grey;
        } else {
            for (int v = 0; v < 256; ++v)
                own[v] = Grey(t, v);
        }
        if (repeat == 1) {
            for (int i = 0; i < count; ++i)
                dst[i] = grey[y[i]];
            return;
        }
        // Greys are blended after conversion, towards the next sample and whatever the enlarging
        // kind. At four times, levels 10 and 20 give 10, 13, 15 and 18.
        for (int i = 0; i < count; ++i) {
            const int g = grey[y[i]];
            const int n = i + 1 < count ? grey[y[i + 1]] : g;
            uint8_t* d = dst + static_cast<ptrdiff_t>(i) * repeat;
            if (repeat == 2) {
                d[0] = static_cast<uint8_t>(g);
                d[1] = static_cast<uint8_t>((g + n + 1) >> 1);
            } else if (i + 1 == count) {
                d[0] = d[1] = d[2] = d[3] = static_cast<uint8_t>(g);
            } else {
                d[0] = static_cast<uint8_t>(g);
                d[1] = static_cast<uint8_t>((3 * g + n + 2) >> 2);
                d[2] = static_cast<uint8_t>((g + n + 1) >> 1);
                d[3] = static_cast<uint8_t>((g + 3 * n + 2) >> 2);
            }
        }
        return;
    }
    uint32_t px[kChunk];
    if (depth == 16) {
        // Declared outside the chunk loop so that the error runs on over chunk borders; it starts
        // from zero on each call.
        Carry16 carry;
        for (int base = 0; base < count; base += kChunk) {
            const int m = std::min(kChunk, count - base);
            ConvertRow(px, m, y + base, c1 + base, c2 + base, t);
            for (int j = 0; j < m; ++j) {
                const RGB c{static_cast<uint8_t>(px[j] >> 16), static_cast<uint8_t>(px[j] >> 8),
                            static_cast<uint8_t>(px[j])};
                const ptrdiff_t i = base + j;
                // Each repeated pixel passes through the carry, so copies of one colour may differ
                // by a step. No interpolation happens at this depth.
                for (int k = 0; k < repeat; ++k)
                    StoreBE16(dst + 2 * (i * repeat + k), carry.Put(t.limit, c));
            }
        }
        return;
    }
    if (repeat == 1 && t.fast) {
        YCCToARGB(t, dst, y, c1, c2, static_cast<size_t>(count));
        return;
    }
    // Without the green table the repeating kinds are interpolated as well.
    const bool interp = kind == ScanKind::kDoubInterp || kind == ScanKind::kQuadInterp || !t.green;
    // Kept across chunks, so that blending at a chunk border sees the true left neighbour.
    uint32_t prev = 0xFF000000u;
    for (int base = 0; base < count; base += kChunk) {
        const int m = std::min(kChunk, count - base);
        ConvertRow(px, m, y + base, c1 + base, c2 + base, t);
        uint8_t* d = dst + 4 * static_cast<ptrdiff_t>(base) * repeat;
        if (repeat == 1) {
            for (int j = 0; j < m; ++j)
                StoreBE32(d + 4 * static_cast<ptrdiff_t>(j), px[j]);
            continue;
        }
        for (int j = 0; j < m; ++j, d += 4 * repeat) {
            const uint32_t c = px[j];
            if (repeat == 2) {
                StoreBE32(d, interp ? (HalfChannels(prev) + HalfChannels(c)) | 0xFF000000u : c);
                StoreBE32(d + 4, c);
            } else if (!interp) {
                for (int k = 0; k < 4; ++k)
                    StoreBE32(d + 4 * k, c);
            } else {
                // The outputs lead from the previous pixel up to this one: channel values 100 and
                // 200 give 125, 150, 175 and 200.
                const uint32_t h = HalfChannels(prev) + HalfChannels(c);
                StoreBE32(d, (HalfChannels(prev) + HalfChannels(h)) | 0xFF000000u);
                StoreBE32(d + 4, h | 0xFF000000u);
                StoreBE32(d + 8, (HalfChannels(c) + HalfChannels(h)) | 0xFF000000u);
                StoreBE32(d + 12, c);
            }
            prev = c;
        }
    }
}

void ScanLineErrDoub(uint8_t* dst, int count, const uint8_t* y, const uint8_t* c1, const uint8_t* c2,
                     const int8_t* residual, const ConvertTables& t, int depth) {
    uint8_t luma[kChunk];
    // Samples and residual come one per output pixel here. Depths other than 32 are written as
    // grey; PreDecompress asks for 32 when a 16-bit destination meets a residual level.
    for (int base = 0; base < count; base += kChunk) {
        const int m = std::min(kChunk, count - base);
        for (int i = 0; i < m; ++i)
            luma[i] = static_cast<uint8_t>(std::clamp(y[base + i] + residual[base + i], 0, 255));
        if (depth == 32 && t.fast) {
            YCCToARGB(t, dst + 4 * static_cast<ptrdiff_t>(base), luma, c1 + base, c2 + base,
                      static_cast<size_t>(m));
        } else if (depth == 32) {
            for (int i = 0; i < m; ++i)
                StoreBE32(dst + 4 * static_cast<ptrdiff_t>(base + i),
                          PixelOf(t, luma[i], c1[base + i], c2[base + i]));
        } else {
            for (int i = 0; i < m; ++i)
                dst[base + i] = GreyOf(t, luma[i]);
        }
    }
}

namespace {

// The per-pixel form, for spans that reach the row's last source sample from outside it.
void ScanLineErrQuadPixels(uint8_t* dst, int first, int count, int halfWidth, const uint8_t* y,
                           const uint8_t* c1, const uint8_t* c2, const int8_t* residual,
                           const ConvertTables& t, int depth) {
    for (int o = 0; o < count; ++o) {
        // x counts from the row's start, so it picks the source sample and the residual, while o
        // places the output.
        const int x = first + o;
        const int i = x >> 1;
        const int n = i + 1 < halfWidth ? i + 1 : i;
        int luma, b, r;
        if ((x & 1) == 0) {
            luma = y[i];
            // Chroma is not read at all for grey output.
            b = depth == 32 ? c1[i] : 0;
            r = depth == 32 ? c2[i] : 0;
        } else {
            luma = (y[i] + y[n] + 1) >> 1;
            b = depth == 32 ? (c1[i] + c1[n] + 1) >> 1 : 0;
            r = depth == 32 ? (c2[i] + c2[n] + 1) >> 1 : 0;
        }
        luma = Limit8(t.limit, luma + residual[x]);
        if (depth == 32) {
            StoreBE32(dst + 4 * static_cast<ptrdiff_t>(o), PixelOf(t, luma, b, r));
        } else {
            dst[o] = GreyOf(t, luma);
        }
    }
}

}  // namespace

// Luma and chroma doubled across (each sample, then the rounded mean with its right neighbour), the
// residual added to luma, then converted; in pieces of up to 2 x kChunk outputs.
void ScanLineErrQuad(uint8_t* dst, int first, int count, int halfWidth, const uint8_t* y, const uint8_t* c1,
                     const uint8_t* c2, const int8_t* residual, const ConvertTables& t, int depth) {
    if (count <= 0) return;
    // The buffered path below sizes its runs by halfWidth, so it takes the spans whose samples lie
    // within the row.
    if (first < 0 || halfWidth <= 0 || ((first + count - 1) >> 1) >= halfWidth) {
        ScanLineErrQuadPixels(dst, first, count, halfWidth, y, c1, c2, residual, t, depth);
        return;
    }
    const PhotoCDRowKernels& k = PhotoCDRows();
    constexpr int kOut = 2 * kChunk;
    // An odd start with 512 outputs touches 257 samples plus one neighbour, and 258 samples double
    // to 516, which is kOut + 4.
    uint8_t upY[kOut + 4], upB[kOut + 4], upR[kOut + 4], luma[kOut];
    for (int o0 = 0; o0 < count; o0 += kOut) {
        const int m = std::min(kOut, count - o0);
        const int x0 = first + o0;
        const int i0 = x0 >> 1, i1 = (x0 + m - 1) >> 1;
        // One sample past the span gives its last output its right neighbour; at the row's end the last
        // sample is its own.
        const int ns = std::min(i1 - i0 + 2, halfWidth - i0);
        // An odd start falls on a mean, the second output of its sample: first 5 with count 4
        // reads samples 2 to 5 and uses outputs 1 to 4 of the doubled run.
        const int shift = x0 - 2 * i0;  // 0 or 1
        k.interpX(y + i0, upY, ns);
        for (int o = 0; o < m; ++o)
            luma[o] = static_cast<uint8_t>(std::clamp(upY[shift + o] + residual[x0 + o], 0, 255));
        uint8_t* out = depth == 32 ? dst + 4 * static_cast<ptrdiff_t>(o0) : dst + o0;
        // Grey needs no chroma, so its upsampling is skipped.
        if (depth != 32) {
            for (int o = 0; o < m; ++o)
                out[o] = GreyOf(t, luma[o]);
            continue;
        }
        k.interpX(c1 + i0, upB, ns);
        k.interpX(c2 + i0, upR, ns);
        if (t.fast) {
            YCCToARGB(t, out, luma, upB + shift, upR + shift, static_cast<size_t>(m));
        } else {
            for (int o = 0; o < m; ++o)
                StoreBE32(out + 4 * static_cast<ptrdiff_t>(o),
                          PixelOf(t, luma[o], upB[shift + o], upR[shift + o]));
        }
    }
}

// ---- The globals' tables ----

namespace {

// A table handle made unpurgeable and present, built anew when it is missing or was purged.
bool EnsureTable(Handle* h, Size size, void (*build)(Handle)) {
    // A block still at its full size has kept its contents and needs no more than pinning;
    // otherwise build fills a new one.
    if (*h && GetHandleSize(*h) == size) {
        HNoPurge(*h);
        return true;
    }
    if (*h) DisposeHandle(*h);  // purged: its block is gone
    *h = NewHandle(size);
    if (!*h) return false;
    build(*h);
    return true;
}

}  // namespace

VYStatus EnsureTables(PhotoCDGlobals* g) {
    // Made purgeable first, so that its memory can be reclaimed while the two required tables are
    // made. It is pinned again below if it survived.
    if (g->green) HPurge(g->green);
    const bool luma =
        EnsureTable(&g->lumaChroma, 3072, [](Handle h) { BuildLumaChroma(reinterpret_cast<int32_t*>(*h)); });
    const bool limit = luma && EnsureTable(&g->rangeLimit, 768,
                                           [](Handle h) { BuildRangeLimit(reinterpret_cast<uint8_t*>(*h)); });
    // The two go together: if either cannot be had both are dropped, so the globals do not keep
    // half a set.
    if (!luma || !limit) {
        DisposeHandle(g->lumaChroma);
        DisposeHandle(g->rangeLimit);
        g->lumaChroma = g->rangeLimit = nullptr;
        return kErrMemFull;
    }
    // The green table is only a speed-up: without it the converters compute green.
    if (!EnsureTable(&g->green, 8192, [](Handle h) { BuildGreen(reinterpret_cast<int32_t*>(*h)); }))
        g->green = nullptr;
    // Set even when green is null, since that table is optional.
    g->tablesBuilt = 1;
    return kErrNone;
}
