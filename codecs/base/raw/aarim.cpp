/*
 * Resizes images with a separable windowed-sinc filter, in 14-bit fixed point, between 32-, 24-,
 * 16- and 8-bit pixels. FEAarimBandPhase builds one filter bank per axis, corrects the banks at
 * the source edges, then pulls source lines through a callback, resizes each horizontally into a
 * sliding window of ARGB lines and blends window lines into each destination line. Callers first
 * ask for the memory size by passing a null source, then call again with that memory.
 * AarimRawCodec drives the same engine with getters that add streamed input, progress reports and
 * mask clipping. Both getters share one AarimContext and depend on lines being requested in
 * ascending order.
 */
#include "codecs/base/raw/aarim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "codecs/base/raw/pixel_tables.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/pixel_formats.h"
#include "host/memory/memory.h"

namespace raw {

namespace {

constexpr double kHalfPi = 1.5707963267949;
constexpr double kQuarterPiSquared = 2.4674011002724;
// Stands for 1.0 in coefficients with 14 fractional bits. Clamp8 and Widen undo it with their
// shift by 14, so these must change together.
constexpr int32_t kUnity = 16384;
constexpr int32_t kMaxTaps = 1 << 20;
constexpr int64_t kAllocationCap = std::numeric_limits<int32_t>::max();

// A bank is a flat array of equal-sized entries: two shorts for the first source index, one for
// the tap count, then room for taps coefficients. The index is widened before the multiplication
// so that a large bank does not overflow 32 bits.
int16_t* EntryAt(int16_t* bank, int32_t taps, int32_t i) {
    return bank + static_cast<intptr_t>(i) * AarimEntryShorts(taps);
}
// Splits the 32-bit index into a high and a low short because entries are only aligned to two
// bytes. For example 70000 is stored as 1 and 4464.
void SetEntryFirst(int16_t* e, int32_t first) {
    e[0] = static_cast<int16_t>(static_cast<uint32_t>(first) >> 16);
    e[1] = static_cast<int16_t>(first & 0xFFFF);
}
void SetEntryCount(int16_t* e, int32_t count) {
    e[2] = static_cast<int16_t>(count);
}

// Spreads 16384 - sum over the first largest coefficients.
void UnityFix(int16_t* c, int32_t count) {
    if (count <= 0) return;
    int32_t sum = 0;
    for (int32_t k = 0; k < count; ++k)
        sum += c[k];
    int32_t e = kUnity - sum;
    if (e == 0) return;
    int32_t top = 0;
    for (int32_t k = 1; k < count; ++k)
        if (c[k] > c[top]) top = k;
    int32_t m = 0;
    // Counting starts at top, so m is at most count - top and the writes to c[top + k] below stay
    // inside the entry. It is also at least 1, so the division by m is defined.
    for (int32_t k = top; k < count; ++k)
        if (c[k] == c[top]) ++m;
    const int32_t q = e / m;
    if (q != 0) {
        for (int32_t k = 0; k < m; ++k)
            c[top + k] = static_cast<int16_t>(c[top + k] + q);
        e -= q * m;
    }
    c[top + m / 2] = static_cast<int16_t>(c[top + m / 2] + e);
}

// Non-finite input becomes 0 because the normalising factor can be infinite when the weights sum
// to 0, and lround has no defined result for such values.
int16_t RoundToShort(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int16_t>(std::clamp<long>(std::lround(v), -32768, 32767));
}

// Drops the first n coefficients of an entry (the others move to the front).
void DropLeading(int16_t* e, int32_t taps, int32_t n) {
    int16_t* c = e + 3;
    const int32_t count = AarimEntryCount(e);
    n = std::min(n, count);
    std::memmove(c, c + n, static_cast<size_t>(count - n) * sizeof(int16_t));
    std::fill(c + (count - n), c + taps, int16_t{0});
    SetEntryCount(e, count - n);
    SetEntryFirst(e, AarimEntryFirst(e) + n);
}

// Adds one half (8192) before the shift so the result is rounded. The clamp is needed because the
// filter has negative lobes, which can push a sum below 0 or above 255 next to a sharp edge.
inline uint8_t Clamp8(int32_t sum) {
    return static_cast<uint8_t>(std::clamp((sum + 8192) >> 14, 0, 255));
}

// --- Horizontal line procedures: source line to intermediate ARGB --------------------------------------
template <class Read>
void ResizeHorizontal(const uint8_t* line, const int16_t* bank, int32_t taps, int32_t count, uint32_t* out) {
    for (int32_t x = 0; x < count; ++x) {
        const int16_t* e = bank + static_cast<intptr_t>(x) * AarimEntryShorts(taps);
        const int32_t first = AarimEntryFirst(e);
        const int32_t n = AarimEntryCount(e);
        const int16_t* c = AarimEntryCoefficients(e);
        int32_t sum[4] = {0, 0, 0, 0};
        for (int32_t t = 0; t < n; ++t) {
            int32_t ch[4];
            Read::Channels(line, first + t, ch);
            for (int k = 0; k < 4; ++k)
                sum[k] += ch[k] * c[t];
        }
        out[x] = n == 0 ? 0 : Read::Pack(sum);
    }
}

// A reader turns one source pixel into four channels in the order A, R, G, B and packs the four
// weighted sums into an ARGB word. The formats without alpha leave channel 0 at zero and let Pack
// write 0xFF.
struct Read32 {
    static void Channels(const uint8_t* l, int32_t i, int32_t* ch) {
        const uint8_t* p = l + 4 * static_cast<intptr_t>(i);
        ch[0] = p[0], ch[1] = p[1], ch[2] = p[2], ch[3] = p[3];
    }
    static uint32_t Pack(const int32_t* s) {
        return uint32_t{Clamp8(s[0])} << 24 | uint32_t{Clamp8(s[1])} << 16 | uint32_t{Clamp8(s[2])} << 8 |
               Clamp8(s[3]);
    }
};
struct Read24 {
    static void Channels(const uint8_t* l, int32_t i, int32_t* ch) {
        const uint8_t* p = l + 3 * static_cast<intptr_t>(i);
        ch[0] = 0, ch[1] = p[0], ch[2] = p[1], ch[3] = p[2];
    }
    static uint32_t Pack(const int32_t* s) {
        return 0xFF000000u | uint32_t{Clamp8(s[1])} << 16 | uint32_t{Clamp8(s[2])} << 8 | Clamp8(s[3]);
    }
};
// Filters the raw five-bit values and widens them to eight bits only after summing, which keeps
// the fraction that the filter produced.
struct Read555 {
    static void Channels(const uint8_t* l, int32_t i, int32_t* ch) {
        const uint32_t p = LoadBE16(l + 2 * static_cast<intptr_t>(i));
        ch[0] = 0, ch[1] = (p >> 10) & 0x1F, ch[2] = (p >> 5) & 0x1F, ch[3] = p & 0x1F;
    }
    // Scales by 8 + 1/4 to take 0..31 to 0..255, rounding once at the end. A full-weight 16 gives
    // 128 + 4 = 132; a full-weight 31 comes to 256 after rounding and the clamp brings it to 255.
    static uint8_t Widen(int32_t s) {
        const int32_t v = 8 * s;
        return static_cast<uint8_t>(std::clamp(((v >> 5) + v + 8192) >> 14, 0, 255));
    }
    static uint32_t Pack(const int32_t* s) {
        return 0xFF000000u | uint32_t{Widen(s[1])} << 16 | uint32_t{Widen(s[2])} << 8 | Widen(s[3]);
    }
};
// In the 8-bit format 0 is white and 255 is black, so the value is inverted on reading and Write8G
// inverts it back. Only channel 1 is filtered; Pack copies it to red, green and blue.
struct Read8G {
    static void Channels(const uint8_t* l, int32_t i, int32_t* ch) {
        ch[0] = 0, ch[1] = 255 - l[i], ch[2] = 0, ch[3] = 0;
    }
    static uint32_t Pack(const int32_t* s) {
        const uint32_t v = Clamp8(s[1]);
        return 0xFF000000u | v << 16 | v << 8 | v;
    }
};

// --- Vertical line procedures: window to destination line ---------------------------------------------
struct VerticalArgs {
    const uint32_t* window;
    int32_t stride;       // pixels from one window line to the next
    int32_t windowStart;  // source line held in window line 0
    const int16_t* entry;
    int32_t count;
    uint8_t* out;
    int32_t* ditherRow;  // the 555 output's dither row, stepped after each line
};

template <class Write>
void ProduceVertical(const VerticalArgs& a) {
    const int32_t first = AarimEntryFirst(a.entry);
    const int32_t n = AarimEntryCount(a.entry);
    const int16_t* c = AarimEntryCoefficients(a.entry);
    const uint32_t* base = a.window + static_cast<intptr_t>(first - a.windowStart) * a.stride;
    for (int32_t x = 0; x < a.count; ++x) {
        int32_t sum[4] = {0, 0, 0, 0};
        for (int32_t t = 0; t < n; ++t) {
            const uint32_t p = base[static_cast<intptr_t>(t) * a.stride + x];
            sum[0] += static_cast<int32_t>(p >> 24) * c[t];
            sum[1] += static_cast<int32_t>((p >> 16) & 0xFF) * c[t];
            sum[2] += static_cast<int32_t>((p >> 8) & 0xFF) * c[t];
            sum[3] += static_cast<int32_t>(p & 0xFF) * c[t];
        }
        uint8_t ch[4];
        // An empty entry yields zero in all four channels. Write8G turns that into 255, its white.
        for (int k = 0; k < 4; ++k)
            ch[k] = n == 0 ? 0 : Clamp8(sum[k]);
        Write::Put(a.out, x, ch, *a.ditherRow);
    }
    Write::EndLine(a.ditherRow);
}

struct Write32 {
    static void Put(uint8_t* o, int32_t x, const uint8_t* ch, int32_t) {
        std::memcpy(o + 4 * static_cast<intptr_t>(x), ch, 4);
    }
    static void EndLine(int32_t*) {}
};
struct Write24 {
    static void Put(uint8_t* o, int32_t x, const uint8_t* ch, int32_t) {
        std::memcpy(o + 3 * static_cast<intptr_t>(x), ch + 1, 3);
    }
    static void EndLine(int32_t*) {}
};
// Adds a dither value chosen by the row and the column modulo 4, looks the sum up in gPegTable and
// keeps the top five bits. EndLine steps the row modulo 4, so a destination line that is skipped
// does not advance the pattern.
struct Write555 {
    static void Put(uint8_t* o, int32_t x, const uint8_t* ch, int32_t row) {
        const int32_t t = gDitherTable[4 * row + (x & 3)];
        const uint32_t v = uint32_t{static_cast<uint8_t>(gPegTable[ch[1] + t] >> 3)} << 10 |
                           uint32_t{static_cast<uint8_t>(gPegTable[ch[2] + t] >> 3)} << 5 |
                           (gPegTable[ch[3] + t] >> 3);
        StoreBE16(o + 2 * static_cast<intptr_t>(x), static_cast<uint16_t>(v));
    }
    static void EndLine(int32_t* row) { *row = (*row + 1) & 3; }
};
struct Write8G {
    static void Put(uint8_t* o, int32_t x, const uint8_t* ch, int32_t) {
        // The weights 19589, 38450 and 7497 add up to 65536, so equal channels give back their own
        // value: 255 in all three becomes 255 before the inversion and 0 after it.
        o[x] = static_cast<uint8_t>(255 - ((19589 * ch[1] + 38450 * ch[2] + 7497 * ch[3] + 32768) >> 16));
    }
    static void EndLine(int32_t*) {}
};

using HFilterProc = void (*)(const uint8_t*, const int16_t*, int32_t, int32_t, uint32_t*);
using VFilterProc = void (*)(const VerticalArgs&);

}  // namespace

// The line procedures by pixel kind.
void ResizeHorizontalLine32ARGB(const uint8_t* l, const int16_t* b, int32_t t, int32_t n, uint32_t* o) {
    ResizeHorizontal<Read32>(l, b, t, n, o);
}
void ResizeHorizontalLine24RGB(const uint8_t* l, const int16_t* b, int32_t t, int32_t n, uint32_t* o) {
    ResizeHorizontal<Read24>(l, b, t, n, o);
}
void ResizeHorizontalLine555S(const uint8_t* l, const int16_t* b, int32_t t, int32_t n, uint32_t* o) {
    ResizeHorizontal<Read555>(l, b, t, n, o);
}
void ResizeHorizontalLine8G(const uint8_t* l, const int16_t* b, int32_t t, int32_t n, uint32_t* o) {
    ResizeHorizontal<Read8G>(l, b, t, n, o);
}

namespace {
// Indexed by the numbers that FEAarimGetPixelKind returns: 0 for 32 bits, 1 for 24, 2 for 16 and 3
// for the rest. Both tables must keep this order.
const HFilterProc hFilterTab[4] = {ResizeHorizontalLine32ARGB, ResizeHorizontalLine24RGB,
                                   ResizeHorizontalLine555S, ResizeHorizontalLine8G};
const VFilterProc vFilterTab[4] = {ProduceVertical<Write32>, ProduceVertical<Write24>,
                                   ProduceVertical<Write555>, ProduceVertical<Write8G>};
}  // namespace

int FEAarimGetPixelKind(uint32_t pixelFormat) {
    switch (pixelFormat) {
        case 32:
            return 0;
        case 24:
            return 1;
        case 16:
            return 2;
        default:
            return 3;
    }
}

// The kernel spans four units, and when shrinking it is stretched by 1 / scale so that it covers
// all source pixels behind one output pixel. A scale of 0.5 gives 8 taps and 0.3 gives 14, from
// 13.33 rounded up; enlarging needs 4. The comparison is written so that NaN also falls into the
// default of 4.
int32_t AarimTaps(double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) return 4;
    if (scale > 1) return 4;
    const double t = std::ceil(4.0 / scale);
    return t > kMaxTaps ? kMaxTaps : static_cast<int32_t>(t);
}

// Reads scale and translation from the 16.16 matrix and adjusts the scale so that the centres of
// the first and last pixels of source and destination line up. Reducing 100 pixels to 50 gives 49
// / 99 instead of 0.5. Sizes of 1 and scales of exactly 0 or 1 stay as they are. Either output
// pointer may be null.
void AarimVYMatrixToScaleAndPhase(const MatrixRecord* matrix, int32_t srcWidth, int32_t srcHeight,
                                  int32_t dstWidth, int32_t dstHeight, double* scale, double* phase) {
    double sc[2] = {matrix->matrix[0][0] / 65536.0, matrix->matrix[1][1] / 65536.0};
    double ph[2] = {matrix->matrix[2][0] / 65536.0, matrix->matrix[2][1] / 65536.0};
    const int32_t src[2] = {srcWidth, srcHeight};
    const int32_t dst[2] = {dstWidth, dstHeight};
    for (int a = 0; a < 2; ++a) {
        // On a mirrored axis pixel 0 covers the interval just below the translation, so its index
        // is one less.
        if (sc[a] < 0) ph[a] -= 1;
        const double s = std::fabs(sc[a]);
        if (src[a] > 1 && dst[a] > 1 && s != 0 && s != 1) {
            double n = dst[a];
            // When the matrix scale does not lead to the given destination size, within 1.5 /
            // 65536 of that size, the size implied by the matrix is used instead. This happens
            // when the destination is not the full image of the source.
            if (std::fabs(s * src[a] - dst[a]) * 43690.666666666664 >= dst[a]) n = src[a] * (s + 1.0 / 65536);
            const double v = (n - 1) / (src[a] - 1);
            sc[a] = sc[a] < 0 ? -v : v;
        }
    }
    if (scale != nullptr) scale[0] = sc[0], scale[1] = sc[1];
    if (phase != nullptr) phase[0] = ph[0], phase[1] = ph[1];
}

// Fills one entry per destination position; position i is centred on source coordinate x0 + i /
// scale. The distances d and t are measured in kernel units, where the kernel is non-zero only
// between -2 and 2, and neighbouring source pixels lie f apart. The weights array is scratch space
// and needs room for taps doubles.
void MakeFixed16FilterBank(double x0, double scale, int32_t taps, int32_t count, double* weights,
                           int16_t* bank) {
    const double f = std::min(scale, 1.0);
    const double h = f * kHalfPi;
    const double cosH = std::cos(h), sinH = std::sin(h);
    const double stepX = 1.0 / scale;
    double x = x0;
    for (int32_t i = 0; i < count; ++i, x += stepX) {
        int16_t* e = EntryAt(bank, taps, i);
        const double j = std::floor(x);
        const double d0 = f * (j - x);
        // Steps left from the source pixel at or below x as far as the kernel reaches. With scale
        // 1 and x = 0, k is 2 and d is -2, which lies on the zero at the border, so the next line
        // moves back to d = -1, k = 1 and the entry starts at pixel -1.
        double k = std::trunc((d0 + 2) / f);
        double d = d0 - f * k;
        if (d <= -2) d += f, k -= 1;
        const double firstD = j - k;
        // Counts the taps strictly below +2. In the same example d = -1 gives 3 taps, at -1, 0 and
        // 1, with weights 0, 1 and 0.
        double c = std::trunc((2 - d) / f);
        if (d + f * c < 2) c += 1;
        const int32_t n = static_cast<int32_t>(std::clamp(c, 0.0, static_cast<double>(taps)));
        double sum = 0;
        double theta = d * kHalfPi;
        double sinT = std::sin(theta), cosT = std::cos(theta);
        double t = d;
        for (int32_t m = 0; m < n; ++m) {
            // Equals sinc(t) times sinc(t / 2), the two-lobed Lanczos kernel, written with the
            // sine and cosine of the half angle. The limit at t = 0 is 1 and has to be handled
            // apart to avoid dividing 0 by 0.
            const double w = t == 0 ? 1.0 : cosT * sinT * sinT / (t * t * kQuarterPiSquared);
            weights[m] = w;
            sum += w;
            // Turns the angle by h with the addition formulas, which saves a sin and cos call per
            // tap. The new sine is held in s2 because the cosine update still needs the old one.
            const double s2 = sinT * cosH + cosT * sinH;
            cosT = cosT * cosH - sinT * sinH;
            sinT = s2;
            t += f;
        }
        const double norm = n > 0 ? kUnity / sum : std::numeric_limits<double>::infinity();
        int16_t* coeff = e + 3;
        for (int32_t m = 0; m < n; ++m)
            coeff[m] = RoundToShort(norm * weights[m]);
        std::fill(coeff + n, coeff + taps, int16_t{0});
        // Rounding each weight on its own can leave the total a few units off 16384; this puts the
        // difference on the largest weights, where it shows least.
        UnityFix(coeff, n);
        SetEntryFirst(e, static_cast<int32_t>(std::clamp(firstD, -2147483648.0, 2147483647.0)));
        SetEntryCount(e, n);
    }
}

// Restores the total to 16384 after taps were cut off. A sum of 0 cannot be scaled, so such
// coefficients are left unchanged.
void RescaleFilter(int16_t* coefficients, int32_t count) {
    if (coefficients == nullptr || count <= 0) return;
    int32_t sum = 0;
    for (int32_t k = 0; k < count; ++k)
        sum += coefficients[k];
    if (sum == 0) return;
    for (int32_t k = 0; k < count; ++k)
        coefficients[k] = RoundToShort(static_cast<double>(coefficients[k]) * kUnity / sum);
    UnityFix(coefficients, count);
}

// Deals with taps that fall outside 0 .. length - 1. Modes 0 and 2 cut them off and rescale the
// rest; mode 1 adds their weight to the outermost pixel, as if that pixel were repeated. Mode 3
// changes nothing here, so KeepWithinSource later empties the entries that reach outside.
void ApplyBoundaryConditions(int mode, int16_t* bank, int32_t taps, int32_t count, int32_t length,
                             bool vertical) {
    if (mode == 0 || mode == 2) {
        for (int32_t i = 0; i < count; ++i) {
            int16_t* e = EntryAt(bank, taps, i);
            const int32_t first = AarimEntryFirst(e);
            // First indices rise along the bank because the scale is positive, so the first entry
            // that starts inside ends the search. The loop from the far end stops early for the
            // same reason.
            if (first >= 0) break;
            DropLeading(e, taps, -first);
            // If the entry lay wholly before the source, DropLeading empties it with a first index
            // that is still negative; setting 0 covers that case too.
            SetEntryFirst(e, 0);
            RescaleFilter(e + 3, AarimEntryCount(e));
        }
        for (int32_t i = count - 1; i >= 0; --i) {
            int16_t* e = EntryAt(bank, taps, i);
            const int32_t n = AarimEntryCount(e);
            const int64_t over = int64_t{AarimEntryFirst(e)} + n - length;
            if (over <= 0) break;
            const int32_t kept = static_cast<int32_t>(std::max<int64_t>(0, n - over));
            std::fill(e + 3 + kept, e + 3 + taps, int16_t{0});
            SetEntryCount(e, kept);
            RescaleFilter(e + 3, kept);
        }
    } else if (mode == 1) {
        for (int32_t i = 0; i < count; ++i) {
            int16_t* e = EntryAt(bank, taps, i);
            const int32_t first = AarimEntryFirst(e);
            int32_t n = AarimEntryCount(e);
            int16_t* c = e + 3;
            if (first < 0) {
                // With first = -2 and 4 taps, the weights of pixels -2 and -1 are added to that of
                // pixel 0 and two taps remain. The total does not change, so no rescaling is
                // needed. An entry without a single tap inside is emptied.
                const int32_t below = std::min(-first, n);
                if (below < n) {
                    int32_t folded = 0;
                    for (int32_t k = 0; k < below; ++k)
                        folded += c[k];
                    c[below] = static_cast<int16_t>(c[below] + folded);
                    DropLeading(e, taps, below);
                    SetEntryFirst(e, 0);
                    n = AarimEntryCount(e);
                } else {
                    std::fill(c, c + taps, int16_t{0});
                    SetEntryFirst(e, 0);
                    SetEntryCount(e, 0);
                    n = 0;
                }
            }
            const int64_t over = int64_t{AarimEntryFirst(e)} + n - length;
            if (over > 0 && n > 0) {
                const int32_t kept = static_cast<int32_t>(std::max<int64_t>(0, n - over));
                if (kept > 0) {
                    int32_t folded = 0;
                    for (int32_t k = kept; k < n; ++k)
                        folded += c[k];
                    c[kept - 1] = static_cast<int16_t>(c[kept - 1] + folded);
                }
                std::fill(c + kept, c + taps, int16_t{0});
                SetEntryCount(e, kept);
            }
        }
    }
    // Trim zero taps from both ends, the last entry first.
    for (int32_t i = count - 1; i >= 0; --i) {
        int16_t* e = EntryAt(bank, taps, i);
        int32_t n = AarimEntryCount(e);
        const int16_t* c = e + 3;
        while (n > 0 && c[n - 1] == 0)
            --n;
        SetEntryCount(e, n);
        int32_t lead = 0;
        while (lead < n && c[lead] == 0)
            ++lead;
        // In a vertical bank an entry may not start after the one below it, since the window
        // cannot move back up. Going from last to first means the next entry already has its final
        // start, which limits how many leading zeros can go.
        if (vertical && i + 1 < count) {
            const int32_t limit = AarimEntryFirst(EntryAt(bank, taps, i + 1)) - AarimEntryFirst(e);
            lead = std::clamp(lead, 0, std::max(limit, 0));
        }
        if (lead > 0) DropLeading(e, taps, lead);
    }
}

namespace {

// After the edges: every entry reads only source indices 0 .. length - 1, and in a vertical bank no entry
// starts before the one above it (the window only moves down). An entry that breaks this draws nothing.
void KeepWithinSource(int16_t* bank, int32_t taps, int32_t count, int32_t length, bool vertical) {
    int32_t previousFirst = 0;
    for (int32_t i = 0; i < count; ++i) {
        int16_t* e = EntryAt(bank, taps, i);
        const int32_t first = AarimEntryFirst(e);
        const int32_t n = AarimEntryCount(e);
        const bool inside = n >= 0 && n <= taps && first >= 0 && int64_t{first} + n <= length;
        if (!inside || (vertical && first < previousFirst)) {
            SetEntryFirst(e, vertical ? previousFirst : 0);
            SetEntryCount(e, 0);
        }
        previousFirst = AarimEntryFirst(e);
    }
}

struct AarimLayout {
    int32_t tapsX, tapsY;
    int64_t windowBytes, hBankBytes, vBankBytes, total;
};

// Computes the sizes in 64 bits so that the caller can compare the total with the cap. For a 100
// by 50 destination at scale 1 the window takes 1600 bytes, the banks 1400 and 700, and the total
// with slack is 3708.
AarimLayout Layout(int32_t dstWidth, int32_t dstHeight, double scaleX, double scaleY) {
    AarimLayout l;
    l.tapsX = AarimTaps(scaleX);
    l.tapsY = AarimTaps(scaleY);
    const int64_t w = std::max(dstWidth, 0), hgt = std::max(dstHeight, 0);
    // The window holds tapsY lines of four-byte pixels. The same space serves as the weights array
    // while the banks are built, so it must also fit one double per tap of the longer filter.
    l.windowBytes = std::max<int64_t>(8 * int64_t{std::max(l.tapsX, l.tapsY)}, 4 * w * l.tapsY);
    l.hBankBytes = (2 * int64_t{l.tapsX} + 6) * w;
    l.vBankBytes = (2 * int64_t{l.tapsY} + 6) * hgt;
    // 8 bytes of slack so that the window can start on an 8-byte boundary.
    l.total = l.windowBytes + l.hBankBytes + l.vBankBytes + 8;
    return l;
}

}  // namespace

// A null srcLineProc only asks for the size, written to memorySize. Otherwise memory must hold at
// least that many bytes, and refCon goes to both line procedures. In kinds, bits 0-1 and 2-3 are
// the horizontal and vertical edge modes, bits 4-7 the destination kind and bits 8-11 the source
// kind. A source line of null ends the work with kErrCodecAborted.
VYStatus FEAarimBandPhase(AarimLineProc srcLineProc, int32_t srcWidth, int32_t srcHeight,
                       AarimLineProc dstLineProc, int32_t dstWidth, int32_t dstHeight, double scaleX,
                       double phaseX, double scaleY, double phaseY, uint32_t kinds, void* memory,
                       int64_t* memorySize, void* refCon) {
    const AarimLayout l = Layout(dstWidth, dstHeight, scaleX, scaleY);
    if (srcLineProc == nullptr) {
        if (memorySize != nullptr) *memorySize = l.total;
        return kErrNone;
    }
    // An empty destination counts as success, and neither line procedure is called, not even for
    // the final line.
    if (dstWidth <= 0 || dstHeight <= 0) return kErrNone;
    if (memory == nullptr || dstLineProc == nullptr || srcWidth <= 0 || srcHeight <= 0) return kErrParam;
    if (!(scaleX > 0) || !(scaleY > 0) || !std::isfinite(scaleX) || !std::isfinite(scaleY) ||
        !std::isfinite(phaseX) || !std::isfinite(phaseY) || l.total > kAllocationCap)
        return kErrParam;

    uint8_t* base = static_cast<uint8_t*>(memory);
    base += (8 - (reinterpret_cast<uintptr_t>(base) & 7)) & 7;
    uint32_t* window = reinterpret_cast<uint32_t*>(base);
    int16_t* hBank = reinterpret_cast<int16_t*>(base + l.windowBytes);
    int16_t* vBank = reinterpret_cast<int16_t*>(base + l.windowBytes + l.hBankBytes);
    // Shares its memory with the window, so both banks must be complete before the first line is
    // filtered into it.
    double* weights = reinterpret_cast<double*>(base);

    // A source position s lands on s * scale + phase, so destination 0 comes from -phase / scale.
    MakeFixed16FilterBank(-phaseX / scaleX, scaleX, l.tapsX, dstWidth, weights, hBank);
    MakeFixed16FilterBank(-phaseY / scaleY, scaleY, l.tapsY, dstHeight, weights, vBank);
    ApplyBoundaryConditions(kinds & 3, hBank, l.tapsX, dstWidth, srcWidth, false);
    ApplyBoundaryConditions((kinds >> 2) & 3, vBank, l.tapsY, dstHeight, srcHeight, true);
    KeepWithinSource(hBank, l.tapsX, dstWidth, srcWidth, false);
    KeepWithinSource(vBank, l.tapsY, dstHeight, srcHeight, true);
    int32_t ditherRow = 0;

    const HFilterProc hFilter = hFilterTab[((kinds >> 8) & 0xF) > 3 ? 3 : (kinds >> 8) & 0xF];
    const VFilterProc vFilter = vFilterTab[((kinds >> 4) & 0xF) > 3 ? 3 : (kinds >> 4) & 0xF];
    const intptr_t linePixels = dstWidth;

    int32_t windowStart = AarimEntryFirst(vBank);
    int32_t next = windowStart;
    VYStatus status = kErrNone;
    for (int32_t y = 0; y < dstHeight && status == kErrNone; ++y) {
        const int16_t* e = EntryAt(vBank, l.tapsY, y);
        const int32_t first = AarimEntryFirst(e);
        const int32_t n = AarimEntryCount(e);
        if (first > windowStart) {
            const int64_t shift = int64_t{first} - windowStart;
            if (shift < l.tapsY)
                std::memmove(window, window + shift * linePixels,
                             static_cast<size_t>((l.tapsY - shift) * linePixels) * sizeof(uint32_t));
            windowStart = first;
        }
        // Each source line is requested at most once and in rising order, which AarimGetSrcLine
        // requires when its data is streamed. Lines that the window has already passed are not
        // requested at all.
        for (; next < first + n; ++next) {
            if (next < windowStart) continue;
            uint8_t* line = srcLineProc(refCon, next);
            if (line == nullptr) {
                status = kErrCodecAborted;
                break;
            }
            hFilter(line, hBank, l.tapsX, dstWidth,
                    window + static_cast<intptr_t>(next - windowStart) * linePixels);
        }
        if (status != kErrNone) break;
        uint8_t* out = dstLineProc(refCon, y);
        // A null destination line is skipped without an error, but its source lines have been
        // fetched and stay in the window for later lines.
        if (out == nullptr) continue;
        vFilter(VerticalArgs{window, dstWidth, windowStart, e, dstWidth, out, &ditherRow});
    }
    // Also called after an aborted load, because AarimGetClipDstLine still holds the last finished
    // line at this point and writes it out on this call.
    dstLineProc(refCon, kAarimFinalLine);
    return status;
}

VYStatus FEAarimBand(AarimLineProc srcLineProc, int32_t srcWidth, int32_t srcHeight, AarimLineProc dstLineProc,
                  int32_t dstWidth, int32_t dstHeight, uint32_t kinds, void* memory, int64_t* memorySize,
                  void* refCon) {
    // Maps the first pixel to the first and the last to the last: 100 pixels to 50 gives 49 / 99.
    // A source of one pixel has no such distance, so it uses 1.0.
    const double sx = srcWidth > 1 ? double(dstWidth - 1) / (srcWidth - 1) : 1.0;
    const double sy = srcHeight > 1 ? double(dstHeight - 1) / (srcHeight - 1) : 1.0;
    return FEAarimBandPhase(srcLineProc, srcWidth, srcHeight, dstLineProc, dstWidth, dstHeight, sx, 0, sy, 0,
                            kinds, memory, memorySize, refCon);
}

namespace {
struct Bump {
    uint8_t* src;
    intptr_t srcRowBytes;
    uint8_t* dst;
    intptr_t dstRowBytes;
};
uint8_t* BumpSrc(void* refCon, int32_t line) {
    const Bump* b = static_cast<const Bump*>(refCon);
    return b->src + line * b->srcRowBytes;
}
uint8_t* BumpDst(void* refCon, int32_t line) {
    const Bump* b = static_cast<const Bump*>(refCon);
    if (line == kAarimFinalLine) return nullptr;
    return b->dst + line * b->dstRowBytes;
}
}  // namespace

VYStatus FEAarim(uint8_t* srcBase, int32_t srcRowBytes, int32_t srcWidth, int32_t srcHeight, uint8_t* dstBase,
              int32_t dstRowBytes, int32_t dstWidth, int32_t dstHeight, uint32_t kinds, void* memory,
              int64_t* memorySize) {
    Bump b{srcBase, srcRowBytes, dstBase, dstRowBytes};
    if (srcBase == nullptr)
        return FEAarimBand(nullptr, srcWidth, srcHeight, BumpDst, dstWidth, dstHeight, kinds, memory,
                           memorySize, &b);
    if (srcBase == dstBase && dstHeight > srcHeight && srcHeight > 0 && dstHeight > 0) {
        b.src = srcBase + static_cast<intptr_t>(srcHeight - 1) * srcRowBytes;
        b.srcRowBytes = -intptr_t{srcRowBytes};
        b.dst = dstBase + static_cast<intptr_t>(dstHeight - 1) * dstRowBytes;
        b.dstRowBytes = -intptr_t{dstRowBytes};
    }
    return FEAarimBand(BumpSrc, srcWidth, srcHeight, BumpDst, dstWidth, dstHeight, kinds, memory, memorySize,
                       &b);
}

// Asks for the size, allocates that much for the duration of the call and resizes the whole of src
// into dst. The low four bits of edgeModes go straight into kinds as the two edge modes.
VYStatus FEAarimGW(const PixMap* src, const PixMap* dst, uint32_t edgeModes) {
    if (src == nullptr || dst == nullptr) return kErrParam;
    const int32_t sw = src->bounds.right - src->bounds.left, sh = src->bounds.bottom - src->bounds.top;
    const int32_t dw = dst->bounds.right - dst->bounds.left, dh = dst->bounds.bottom - dst->bounds.top;
    const uint32_t kinds =
        AarimKinds(FEAarimGetPixelKind(src->pixelFormat), FEAarimGetPixelKind(dst->pixelFormat)) |
        (edgeModes & 0xF);
    int64_t size = 0;
    FEAarim(nullptr, src->rowBytes, sw, sh, nullptr, dst->rowBytes, dw, dh, kinds, nullptr, &size);
    if (size > kAllocationCap) return kErrMemFull;
    Ptr memory = NewPtr(static_cast<Size>(size));
    if (memory == nullptr) return MemError() != kErrNone ? MemError() : kErrMemFull;
    FEAarim(reinterpret_cast<uint8_t*>(src->baseAddr), src->rowBytes, sw, sh,
            reinterpret_cast<uint8_t*>(dst->baseAddr), dst->rowBytes, dw, dh, kinds, memory, nullptr);
    DisposePtr(memory);
    return kErrNone;
}

// --- The raw codec's line getters ---------------------------------------------------------------------

namespace {
void ReportProgress(const AarimContext* c, int32_t line) {
    if (c->progressProc == nullptr || c->progressProc->progressProc == nullptr) return;
    Fixed done = 0x10000;
    if (line != kAarimFinalLine) done = std::clamp<Fixed>(FixDiv(line, c->clipHeight), 0, 0x10000);
    c->progressProc->progressProc(kCodecProgressUpdatePercent, done, c->progressProc->progressRefCon);
}
}  // namespace

// Without a data procedure the source is all in memory and a line is found by multiplication. With
// one, the source is a stream: the loop walks over skipped lines too, so that srcAddr and the
// loads stay in step, and a new load is requested whenever the line number is a multiple of
// linesPerLoad.
uint8_t* AarimGetSrcLine(void* context, int32_t line) {
    AarimContext* c = static_cast<AarimContext*>(context);
    if (c->dataProc == nullptr || c->dataProc->dataProc == nullptr)
        return c->srcAddr + static_cast<intptr_t>(line) * c->srcRowBytes + c->lineOffset;
    // A failed load is remembered, so later requests fail at once and the data procedure is not
    // called again.
    if (c->loadStatus != kErrNone) return nullptr;
    uint8_t* lineAddr = nullptr;
    while (c->nextSrcLine <= line) {
        if (c->linesPerLoad > 0 && c->nextSrcLine % c->linesPerLoad == 0) {
            Ptr p = reinterpret_cast<Ptr>(c->srcAddr);
            const int64_t bytes = int64_t{c->linesPerLoad} * c->srcRowBytes;
            const VYStatus err =
                bytes > std::numeric_limits<int32_t>::max()
                    ? kErrCodecAborted
                    : c->dataProc->dataProc(&p, static_cast<int32_t>(bytes), c->dataProc->dataRefCon);
            if (err != kErrNone) {
                c->loadStatus = kErrCodecAborted;
                return nullptr;
            }
            // The procedure receives the address of the pointer and may change it, so reading
            // continues from wherever it points afterwards.
            c->srcAddr = reinterpret_cast<uint8_t*>(p);
        }
        lineAddr = c->srcAddr;
        c->srcAddr += c->srcRowBytes;
        ++c->nextSrcLine;
    }
    if (lineAddr == nullptr) return nullptr;  // a line asked for twice
    return lineAddr + c->lineOffset;
}

uint8_t* AarimGetDstLine(void* context, int32_t line) {
    AarimContext* c = static_cast<AarimContext*>(context);
    ReportProgress(c, line);
    if (line == kAarimFinalLine) return nullptr;
    return c->dstAddr + static_cast<intptr_t>(line) * c->dstRowBytes;
}

// Hands out a buffer in place of the real line and, on the next call, copies the finished content
// through the mask to the destination. Each line is therefore written one call late, and the call
// with kAarimFinalLine writes the last one.
uint8_t* AarimGetClipDstLine(void* context, int32_t line) {
    AarimContext* c = static_cast<AarimContext*>(context);
    if (c->pendingLine != kAarimFinalLine) {
        const int32_t pending = c->pendingLine;
        const RawMaskBits* m = c->mask;
        // The mask bounds are relative to the clip here. If the clip starts 13 pixels to the right
        // of a mask whose left edge was 0, left is -13, which selects byte 1, while maskBitPhase
        // holds the remaining 5 bits.
        const uint8_t* maskRow = m->baseAddr +
                                 static_cast<intptr_t>(pending - m->bounds.top) * (m->rowBytes & 0x3FFF) +
                                 ((-static_cast<int32_t>(m->bounds.left)) >> 3);
        c->clipProc(c->clipBuffer, c->dstAddr + static_cast<intptr_t>(pending) * c->dstRowBytes, c->clipWidth,
                    maskRow, c->maskBitPhase);
    }
    c->pendingLine = line;
    ReportProgress(c, line);
    return c->clipBuffer;
}

int64_t AarimMemoryNeeds(uint32_t srcFormat, int32_t srcWidth, int32_t srcHeight, uint32_t dstFormat,
                         int32_t dstWidth, int32_t dstHeight, const MatrixRecord* matrix) {
    const uint32_t kinds = AarimKinds(FEAarimGetPixelKind(srcFormat), FEAarimGetPixelKind(dstFormat));
    double scale[2];
    AarimVYMatrixToScaleAndPhase(matrix, srcWidth, srcHeight, dstWidth, dstHeight, scale, nullptr);
    int64_t size = 0;
    // The phase does not affect the size, so zeros are passed.
    FEAarimBandPhase(nullptr, srcWidth, srcHeight, nullptr, dstWidth, dstHeight, scale[0], 0, scale[1], 0,
                     kinds, nullptr, &size, nullptr);
    return size;
}

VYStatus AarimRawCodec(RawBandRecord* r) {
    const int32_t srcBpp = VYGetPixelSize(r->srcDepth) / 8;
    const int32_t dstBpp = VYGetPixelSize(r->dstDepth) / 8;
    const int32_t srcRectW = r->srcRect.right - r->srcRect.left;
    const int32_t srcRectH = r->srcRect.bottom - r->srcRect.top;
    double scale[2], phase[2];
    AarimVYMatrixToScaleAndPhase(&r->matrix, srcRectW, srcRectH, r->width, r->height, scale, phase);
    // The engine numbers destination pixels from the corner of the clip, so the translation is
    // moved by the same amount. dstAddr below points to that corner too.
    phase[0] -= r->clipRect.left;
    phase[1] -= r->clipRect.top;

    AarimContext c{};
    c.srcAddr = r->srcAddr;
    c.srcRowBytes = r->srcRowBytes;
    c.dstAddr = r->dstBase + static_cast<intptr_t>(r->clipRect.top) * r->dstRowBytes +
                static_cast<intptr_t>(r->clipRect.left) * dstBpp;
    c.dstRowBytes = r->dstRowBytes;
    c.clipWidth = r->clipRect.right - r->clipRect.left;
    c.clipHeight = r->clipRect.bottom - r->clipRect.top;
    // Marks that no line is waiting, so the first call of AarimGetClipDstLine copies nothing.
    c.pendingLine = kAarimFinalLine;
    ICMDataProcRecord dataRecord{r->dataProc, r->dataRefCon};
    ICMProgressProcRecord progressRecord{r->progressProc, r->progressRefCon};
    c.dataProc = r->dataProc != nullptr ? &dataRecord : nullptr;
    c.progressProc = r->progressProc != nullptr ? &progressRecord : nullptr;
    c.srcWidth = r->imageWidth;
    c.srcLineLimit = r->srcRect.bottom;
    c.linesPerLoad = r->chunkLines;
    if (c.clipWidth <= 0 || c.clipHeight <= 0 || srcBpp <= 0 || dstBpp <= 0) return kErrNone;
    const uint32_t kinds = AarimKinds(FEAarimGetPixelKind(r->srcDepth), FEAarimGetPixelKind(r->dstDepth));

    AarimLineProc dstGetter = AarimGetDstLine;
    RawMaskBits mask{};
    uint8_t* memory = r->scratch;
    if (r->maskBits.baseAddr != nullptr) {
        mask = r->maskBits;
        OffsetRect(&mask.bounds, static_cast<int16_t>(r->dstRect.left - r->clipRect.left),
                   static_cast<int16_t>(r->dstRect.top - r->clipRect.top));
        c.mask = &mask;
        c.maskBitPhase = (r->clipRect.left - r->dstRect.left) & 7;
        // Gives the buffer the same offset within eight bytes as the destination line, so both
        // have equal alignment when the clip procedure copies between them.
        c.clipBuffer =
            r->scratch +
            ((reinterpret_cast<uintptr_t>(c.dstAddr) - reinterpret_cast<uintptr_t>(r->scratch)) & 7);
        // The clip buffer takes the front of scratch and the resizer's memory follows, so with a
        // mask scratch must have room for both.
        memory = r->scratch + FEClipScanlinePixelwiseBufferSize(c.clipWidth, dstBpp);
        static const FEClipScanlineProc kClipProcs[4] = {FEClipScanlinePixelwise8, FEClipScanlinePixelwise16,
                                                         FEClipScanlinePixelwise24,
                                                         FEClipScanlinePixelwise32};
        c.clipProc = kClipProcs[std::clamp(dstBpp, 1, 4) - 1];
        dstGetter = AarimGetClipDstLine;
    }

    // With the whole image in memory, coordinates are those of the image, and the filter may use
    // pixels to the left of and above srcRect.
    int32_t srcW = r->imageWidth, srcH = r->srcRect.bottom;
    if (c.dataProc != nullptr) {
        if (r->srcRect.top > 0) {
            for (int32_t line = 0; line < r->srcRect.top; ++line)
                if (AarimGetSrcLine(&c, line) == nullptr) return kErrCodecAborted;
            c.nextSrcLine = 0;
            phase[1] += r->srcRect.top * scale[1];
        }
        if (r->srcRect.left != 0) {
            c.lineOffset = r->srcRect.left * srcBpp;
            phase[0] += r->srcRect.left * scale[0];
        }
        srcW = r->imageWidth - r->srcRect.left;
        srcH = r->srcRect.bottom - r->srcRect.top;
    }
    const VYStatus status = FEAarimBandPhase(AarimGetSrcLine, srcW, srcH, dstGetter, c.clipWidth, c.clipHeight,
                                          scale[0], phase[0], scale[1], phase[1], kinds, memory, nullptr, &c);
    return status == kErrCodecAborted ? kErrCodecAborted : status;
}

}  // namespace raw
