// PhotoYCC to RGB and grey: the range-limit, luma-and-chroma and green tables, the interpolators that
// upsample luma and chroma, and the scan-line converters that write 32-bit, 16-bit and 8-bit grey rows.
#include <algorithm>
#include <cstring>

#include "codecs/image/photocd/photocd_records.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

constexpr int32_t kLumaGain = 89024;   // 1.3583984375
constexpr int32_t kC1Gain = 145352;    // 2.2178955078125
constexpr int32_t kC2Gain = 119374;    // 1.821502685546875
constexpr int32_t kGreenBlue = 12714;  // share of the blue difference taken off green
constexpr int32_t kGreenRed = 33358;   // share of the red difference

inline uint8_t LimitFixed(const uint8_t* limit, int32_t v) {
    return Limit8(limit, v >> 16);  // arithmetic shift
}

// The three channels of one pixel.
struct RGB {
    uint8_t r, g, b;
};

inline RGB ConvertRGB(const ConvertTables& t, int y, int c1, int c2) {
    const int32_t yy = t.luma[y];
    const int32_t b = t.c1[c1];
    const int32_t r = t.c2[c2];
    RGB out;
    out.b = LimitFixed(t.limit, yy + b);
    out.r = LimitFixed(t.limit, yy + r);
    if (t.green) {
        out.g = LimitFixed(t.limit, yy + t.green[512 + (b >> 16)] + t.green[1024 + 512 + (r >> 16)]);
    } else {
        out.g = LimitFixed(t.limit, yy + FixMul(b, -kGreenBlue) + FixMul(r, -kGreenRed));
    }
    return out;
}

inline uint32_t Pack32(RGB c) {
    return 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

inline uint8_t Grey(const ConvertTables& t, int y) {
    return static_cast<uint8_t>(255 - LimitFixed(t.limit, t.luma[y]));
}

// 16-bit pixels with the error carried from one output to the next along the row.
struct Carry16 {
    int r = 0, g = 0, b = 0;
    uint16_t Put(const uint8_t* limit, RGB c) {
        const uint8_t sr = Limit8(limit, c.r - r), sg = Limit8(limit, c.g - g), sb = Limit8(limit, c.b - b);
        r = 4 - (sr & 7);
        g = 4 - (sg & 7);
        b = 4 - (sb & 7);
        return static_cast<uint16_t>((sr >> 3) << 10 | (sg >> 3) << 5 | (sb >> 3));
    }
};

inline uint32_t HalfChannels(uint32_t p) {
    return (p >> 1) & 0x7F7F7F7Fu;
}

}  // namespace

void BuildRangeLimit(uint8_t* table) {
    for (int i = 0; i < 768; ++i)
        table[i] = static_cast<uint8_t>(i < 256 ? 0 : i < 512 ? i - 256 : 255);
}

void BuildLumaChroma(int32_t* table) {
    for (int i = 0; i < 256; ++i) {
        table[i] = kLumaGain * i;
        table[256 + i] = kC1Gain * (i - 156);
        table[512 + i] = kC2Gain * (i - 137);
    }
}

void BuildGreen(int32_t* table) {
    for (int i = 0; i < 1024; ++i) {
        table[i] = kGreenBlue * (512 - i);
        table[1024 + i] = kGreenRed * (512 - i);
    }
}

void BuildFastTables(const ConvertTables& t, FastTables* fast) {
    for (int i = 0; i < 256; ++i) {
        fast->greenBlue[i] = t.green[512 + (t.c1[i] >> 16)];
        fast->greenRed[i] = t.green[1024 + 512 + (t.c2[i] >> 16)];
        fast->grey[i] = Grey(t, i);
    }
}

namespace {

// The range-limit table's answer for a 16.16 value, without the lookup.
inline uint32_t Clamp8(int32_t v) {
    v >>= 16;
    return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The plain 32-bit row with the green table: what ConvertRGB gives, read from the per-chroma tables.
void Row32Fast(uint8_t* dst, int count, const uint8_t* y, const uint8_t* c1, const uint8_t* c2,
               const ConvertTables& t) {
    const int32_t* __restrict luma = t.luma;
    const int32_t* __restrict blue = t.c1;
    const int32_t* __restrict red = t.c2;
    const int32_t* __restrict greenBlue = t.fast->greenBlue;
    const int32_t* __restrict greenRed = t.fast->greenRed;
    uint8_t* __restrict out = dst;
    for (int i = 0; i < count; ++i) {
        const int32_t yy = luma[y[i]];
        const uint32_t b = Clamp8(yy + blue[c1[i]]);
        const uint32_t r = Clamp8(yy + red[c2[i]]);
        const uint32_t g = Clamp8(yy + greenBlue[c1[i]] + greenRed[c2[i]]);
        uint8_t* o = out + 4 * static_cast<ptrdiff_t>(i);
        o[0] = 0xFF;
        o[1] = static_cast<uint8_t>(r);
        o[2] = static_cast<uint8_t>(g);
        o[3] = static_cast<uint8_t>(b);
    }
}

}  // namespace

uint32_t ConvertPixel(const ConvertTables& t, int y, int c1, int c2) {
    return Pack32(ConvertRGB(t, y, c1, c2));
}

// ---- Interpolators ----

void InterpXc(const uint8_t* s, uint8_t* out, int n) {
    for (int i = 0; i < n; ++i) {
        const int next = i + 1 < n ? s[i + 1] : s[i];
        out[2 * i] = s[i];
        out[2 * i + 1] = static_cast<uint8_t>((s[i] + next + 1) >> 1);
    }
}

void InterpXYc(const uint8_t* a, const uint8_t* b, uint8_t* outA, uint8_t* outB, uint8_t* outMid, int n) {
    InterpXc(a, outA, n);
    if (outB) InterpXc(b, outB, n);
    for (int i = 0; i < n; ++i) {
        const int an = i + 1 < n ? a[i + 1] : a[i];
        const int bn = i + 1 < n ? b[i + 1] : b[i];
        outMid[2 * i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
        outMid[2 * i + 1] = static_cast<uint8_t>((a[i] + an + b[i] + bn + 2) >> 2);
    }
}

void InterpXYDc(const uint8_t* a, const uint8_t* b, uint8_t* out0, uint8_t* out1, uint8_t* out2,
                uint8_t* out3, uint8_t* out4, int n) {
    uint8_t* rows[4] = {out0, out1, out2, out3};
    for (int i = 0; i < n; ++i) {
        const int an = i + 1 < n ? a[i + 1] : a[i];
        const int bn = i + 1 < n ? b[i + 1] : b[i];
        for (int m = 0; m < 4; ++m) {
            const int ha = (4 - m) * a[i] + m * an;
            const int hb = (4 - m) * b[i] + m * bn;
            for (int j = 0; j < 4; ++j)
                rows[j][4 * i + m] = static_cast<uint8_t>(((4 - j) * ha + j * hb + 8) >> 4);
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
        switch (phase) {
            case 0:
                v = a[i];
                break;
            case -1:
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
    const int repeat = kind == ScanKind::kPlain                                   ? 1
                       : kind == ScanKind::kDoub || kind == ScanKind::kDoubInterp ? 2
                                                                                  : 4;
    if (depth == 8) {
        for (int i = 0; i < count; ++i) {
            const int g = Grey(t, y[i]);
            const int n = i + 1 < count ? Grey(t, y[i + 1]) : g;
            uint8_t* d = dst + static_cast<ptrdiff_t>(i) * repeat;
            if (repeat == 1) {
                d[0] = static_cast<uint8_t>(g);
            } else if (repeat == 2) {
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
    if (depth == 16) {
        Carry16 carry;
        for (int i = 0; i < count; ++i) {
            const RGB c = ConvertRGB(t, y[i], c1[i], c2[i]);
            for (int k = 0; k < repeat; ++k)
                StoreBE16(dst + 2 * (static_cast<ptrdiff_t>(i) * repeat + k), carry.Put(t.limit, c));
        }
        return;
    }
    const bool interp = kind == ScanKind::kDoubInterp || kind == ScanKind::kQuadInterp || !t.green;
    uint32_t prev = 0xFF000000u;
    for (int i = 0; i < count; ++i) {
        const uint32_t c = Pack32(ConvertRGB(t, y[i], c1[i], c2[i]));
        uint8_t* d = dst + 4 * static_cast<ptrdiff_t>(i) * repeat;
        if (repeat == 1) {
            StoreBE32(d, c);
        } else if (repeat == 2) {
            StoreBE32(d, interp ? (HalfChannels(prev) + HalfChannels(c)) | 0xFF000000u : c);
            StoreBE32(d + 4, c);
        } else if (!interp) {
            for (int k = 0; k < 4; ++k)
                StoreBE32(d + 4 * k, c);
        } else {
            const uint32_t h = HalfChannels(prev) + HalfChannels(c);
            StoreBE32(d, (HalfChannels(prev) + HalfChannels(h)) | 0xFF000000u);
            StoreBE32(d + 4, h | 0xFF000000u);
            StoreBE32(d + 8, (HalfChannels(c) + HalfChannels(h)) | 0xFF000000u);
            StoreBE32(d + 12, c);
        }
        prev = c;
    }
}

void ScanLineErrDoub(uint8_t* dst, int count, const uint8_t* y, const uint8_t* c1, const uint8_t* c2,
                     const int8_t* residual, const ConvertTables& t, int depth) {
    for (int i = 0; i < count; ++i) {
        const int luma = Limit8(t.limit, y[i] + residual[i]);
        if (depth == 32) {
            StoreBE32(dst + 4 * static_cast<ptrdiff_t>(i), ConvertPixel(t, luma, c1[i], c2[i]));
        } else {
            dst[i] = Grey(t, luma);
        }
    }
}

void ScanLineErrQuad(uint8_t* dst, int first, int count, int halfWidth, const uint8_t* y, const uint8_t* c1,
                     const uint8_t* c2, const int8_t* residual, const ConvertTables& t, int depth) {
    for (int o = 0; o < count; ++o) {
        const int x = first + o;
        const int i = x >> 1;
        const int n = i + 1 < halfWidth ? i + 1 : i;
        int luma, b, r;
        if ((x & 1) == 0) {
            luma = y[i];
            b = depth == 32 ? c1[i] : 0;
            r = depth == 32 ? c2[i] : 0;
        } else {
            luma = (y[i] + y[n] + 1) >> 1;
            b = depth == 32 ? (c1[i] + c1[n] + 1) >> 1 : 0;
            r = depth == 32 ? (c2[i] + c2[n] + 1) >> 1 : 0;
        }
        luma = Limit8(t.limit, luma + residual[x]);
        if (depth == 32) {
            StoreBE32(dst + 4 * static_cast<ptrdiff_t>(o), ConvertPixel(t, luma, b, r));
        } else {
            dst[o] = Grey(t, luma);
        }
    }
}

// ---- The globals' tables ----

namespace {

// A table handle made unpurgeable and present, built anew when it is missing or was purged.
bool EnsureTable(Handle* h, Size size, void (*build)(Handle)) {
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

OSErr EnsureTables(PhotoCDGlobals* g) {
    if (g->green) HPurge(g->green);
    const bool luma =
        EnsureTable(&g->lumaChroma, 3072, [](Handle h) { BuildLumaChroma(reinterpret_cast<int32_t*>(*h)); });
    const bool limit = luma && EnsureTable(&g->rangeLimit, 768,
                                           [](Handle h) { BuildRangeLimit(reinterpret_cast<uint8_t*>(*h)); });
    if (!luma || !limit) {
        DisposeHandle(g->lumaChroma);
        DisposeHandle(g->rangeLimit);
        g->lumaChroma = g->rangeLimit = nullptr;
        return kErrMemFull;
    }
    // The green table is only a speed-up: without it the converters compute green.
    if (!EnsureTable(&g->green, 8192, [](Handle h) { BuildGreen(reinterpret_cast<int32_t*>(*h)); }))
        g->green = nullptr;
    g->tablesBuilt = 1;
    return noErr;
}
