// The codebook compressor's block analysis: the intermediate image of a strip (full-resolution luma and
// half-resolution chroma for the V4 vectors, half-resolution luma and quarter-resolution chroma for the
// V1 vectors), the change and detail scores of its 4x4 blocks, the thresholds that fit the strip to its
// byte budget, the block maps and the training vectors.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "codecs/image/codebook/codebook_compress.h"
#include "codecs/image/codebook/codebook_decode.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// T[i] = i / 7: the luma of 2R + 4G + B (with the two top bits of blue again, below 1792).
const std::array<UInt8, 1792>& LumaTable() {
    // Built once, on the first call. The largest index is 255 + 2 * 255 + 1023 = 1788, for white,
    // and 1788 / 7 = 255, so each entry that can be reached fits a byte.
    static const std::array<UInt8, 1792> t = [] {
        std::array<UInt8, 1792> a{};
        for (int i = 0; i < 1792; ++i)
            a[static_cast<size_t>(i)] = static_cast<UInt8>(i / 7);
        return a;
    }();
    return t;
}

// The middle one of the chroma values whose table byte is nearest to c (several give the same byte).
UInt8 NearestMiddle(const UInt8* table, int c) {
    // Keeps the first and last u of the best run. A tie extends the run only while it is unbroken,
    // so a later separate run at the same distance is ignored. If 100, 101 and 102 tie, the result
    // is 101.
    int bestD = 1 << 30, first = 0, last = 0;
    for (int u = 0; u < 256; ++u) {
        const int d = std::abs(table[u] - c);
        if (d < bestD) {
            bestD = d;
            first = last = u;
        } else if (d == bestD && last == u - 1) {
            last = u;
        }
    }
    return static_cast<UInt8>((first + last) / 2);
}

// 'yuvs' and 'yuvu' sources are video-range BT.601: their bytes go through the inverse of the decoder's
// video-range tables, so that they land on the codec's own full-range luma and chroma.
struct VideoRangeInverse {
    UInt8 luma[256];
    UInt8 u[256];  // unsigned chroma in, the codec's chroma (centred on 128) out
    UInt8 v[256];
};
// Built on first use by searching the decoder's own tables for every possible byte, so it follows
// any change in VQBuildYUVTables. The offsets 512, 768 and 1024 must match the layout that
// function writes.
const VideoRangeInverse& Inverse() {
    static const VideoRangeInverse inv = [] {
        VideoRangeInverse r{};
        UInt8 tables[kVQYUVTableBytes];
        VQBuildYUVTables(tables);
        const UInt8* lv = tables + 512;   // Lv
        for (int c = 0; c < 256; ++c) {
            int best = 0, bestD = 1 << 30;
            for (int y = 0; y < 256; ++y) {
                const int d = std::abs(lv[y] - c);
                // The strict comparison lets the lowest y win a tie, unlike the chroma, which
                // takes the middle of the tied values.
                if (d < bestD) {
                    bestD = d;
                    best = y;
                }
            }
            r.luma[c] = static_cast<UInt8>(best);
            r.u[c] = NearestMiddle(tables + 768, c);   // Cbv, indexed by the signed chroma + 128
            r.v[c] = NearestMiddle(tables + 1024, c);  // Crv
        }
        return r;
    }();
    return inv;
}

// Weights of the 16 luma differences of a block, row by row, heaviest at the corners. They add up
// to 32, which the shift after the sum in CVCreate relies on.
constexpr int kLumaWeights[16] = {3, 2, 2, 3, 2, 1, 1, 2, 2, 1, 1, 2, 3, 2, 2, 3};

// d may be negative: the table is biased by kVQSquareRange, so d must stay within -1024..1024.
// Differences of 0..255 samples do.
inline int32_t Sq(const int32_t* square, int d) {
    return square[d + kVQSquareRange];
}

using RowConverter = void (*)(const UInt8*, int32_t, int16_t*, int16_t*, int16_t*, int16_t*);

RowConverter ConverterFor(OSType format) {
    if (format == FourCC("yuvs")) return YUV2ToYU2V2Y2Unsigned;
    if (format == FourCC("yuvu")) return YUV2ToYU2V2Y2Signed;
    return RGBToYU2V2Y2;
}

// The vertical 1-3-3-1 step. The weights add up to 8, so the rounding of 3 cannot lift a result
// above the largest input: (8 * 255 + 3) >> 3 is 255.
void FilterRows(const int16_t* r0, const int16_t* r1, const int16_t* r2, const int16_t* r3, int32_t n, int16_t* out) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<int16_t>((r0[i] + 3 * r1[i] + 3 * r2[i] + r3[i] + 3) >> 3);
}

// Luma goes to a separate row because the full-width y is kept as a detail plane. The chroma rows
// may be overwritten, since FilterH1331 never reads a sample it has already written when both
// steps are equal.
void HalveRowsInPlace(int16_t* y, int16_t* y2, int16_t* u, int16_t* v, int32_t width) {
    FilterH1331(y, width / 2, y2);
    FilterH1331(u, width / 2, u);
    FilterH1331(v, width / 2, v);
}

}  // namespace

// Returns null for a size of zero as well as for a failed allocation, so a caller that may need
// nothing has to test for that first or ask for at least one element.
void* NewMemory(size_t size, bool clear) {
    if (size == 0 || size > 0x7FFFFFFF) return nullptr;
    Ptr p = clear ? NewPtrClear(static_cast<Size>(size)) : NewPtr(static_cast<Size>(size));
    return p;
}

// The cleanup in CVCreate passes null for buffers it has not allocated yet, so null has to remain
// acceptable here.
void DisposeMemory(void* block) {
    DisposePtr(static_cast<Ptr>(block));
}

// All bits start clear, and CVCreate only ever sets bits. The word count is rounded up plus one
// spare: 40 x 30 blocks are 1200 bits, which need 38 words and get 39. An empty map still has one
// word.
VQBoolMap* NewBoolMap(int32_t columns, int32_t rows) {
    const int64_t bits = int64_t{columns} * rows;
    const size_t words = static_cast<size_t>((bits + 31) / 32 + 1);
    auto* m = static_cast<VQBoolMap*>(NewMemory(offsetof(VQBoolMap, words) + words * 4, true));
    if (m == nullptr) return nullptr;
    m->columns = columns;
    m->rows = rows;
    return m;
}

void DisposeBoolMap(VQBoolMap* map) {
    DisposeMemory(map);
}

// Output i is centred between inputs 2i and 2i + 1, with one more neighbour on either side,
// clamped at the ends. For x = 0, 8, 16, 24 and m = 2 the results are (0 + 0 + 24 + 16 + 3) >> 3 =
// 5 and (8 + 48 + 72 + 24 + 3) >> 3 = 19.
void FilterH1331(const int16_t* x, int32_t m, int16_t* y, ptrdiff_t xs, ptrdiff_t ys) {
    if (m <= 0) return;
    const int32_t last = 2 * m - 1;
    for (int32_t i = 0; i < m; ++i) {
        const int32_t a = std::max(2 * i - 1, 0), d = std::min(2 * i + 2, last);
        y[i * ys] = static_cast<int16_t>((x[a * xs] + 3 * x[2 * i * xs] + 3 * x[(2 * i + 1) * xs] + x[d * xs] + 3) >> 3);
    }
}

// Halves every row into the line buffer first, then combines rows from there. The buffer must not
// overlap the plane or the output, because rows of it are read again for the next output row.
void Filter1331(const int16_t* plane, int32_t width, int32_t height, int16_t* out, int16_t* line) {
    const int32_t hw = width / 2;
    for (int32_t r = 0; r < height; ++r)
        FilterH1331(plane + static_cast<ptrdiff_t>(r) * width, hw, line + static_cast<ptrdiff_t>(r) * hw);
    const int32_t hh = height / 2;
    for (int32_t j = 0; j < hh; ++j) {
        const int32_t a = std::max(2 * j - 1, 0), d = std::min(2 * j + 2, height - 1);
        FilterRows(line + static_cast<ptrdiff_t>(a) * hw, line + static_cast<ptrdiff_t>(2 * j) * hw,
                   line + static_cast<ptrdiff_t>(2 * j + 1) * hw, line + static_cast<ptrdiff_t>(d) * hw, hw,
                   out + static_cast<ptrdiff_t>(j) * hw);
    }
}

void RGBToYU2V2Y2(const UInt8* argb, int32_t width, int16_t* y, int16_t* y2, int16_t* u, int16_t* v) {
    const auto& t = LumaTable();
    for (int32_t i = 0; i < width; ++i) {
        const uint32_t p = LoadBE32(argb + 4 * i);
        const int r = (p >> 16) & 0xFF, b = p & 0xFF;
        // The shift and mask give 4G plus the top two bits of blue in one step. A grey of value g
        // sums to 7g + (g >> 6), and the addend is at most 3, so the division returns exactly g
        // and both chroma values become 128.
        const int l = t[static_cast<size_t>(b + 2 * r + ((p >> 6) & 0x3FF))];
        y[i] = static_cast<int16_t>(l);
        // Half the colour difference keeps the result inside 0..255. Pure blue has l = 258 / 7 =
        // 36 and gives (219 >> 1) + 128 = 237; yellow has l = 218 and gives -109 + 128 = 19.
        u[i] = static_cast<int16_t>(((b - l) >> 1) + 128);
        v[i] = static_cast<int16_t>(((r - l) >> 1) + 128);
    }
    HalveRowsInPlace(y, y2, u, v, width);
}

namespace {
// Reads Y, U, Y, V byte groups of two pixels. A flip of 0x80 turns signed chroma bytes into the
// unsigned form that indexes the inverse tables; 0 leaves them alone.
void YUV2Row(const UInt8* s, int32_t width, int16_t* y, int16_t* y2, int16_t* u, int16_t* v, UInt8 flip) {
    const VideoRangeInverse& inv = Inverse();
    for (int32_t i = 0; i + 1 < width; i += 2) {
        const UInt8* p = s + 2 * i;
        y[i] = inv.luma[p[0]];
        y[i + 1] = inv.luma[p[2]];
        // The shared chroma sample is written to both pixels so the same halving filter serves as
        // for RGB. Each result is then six eighths of its own sample and one eighth of each
        // neighbour.
        u[i] = u[i + 1] = inv.u[p[1] ^ flip];
        v[i] = v[i + 1] = inv.v[p[3] ^ flip];
    }
    HalveRowsInPlace(y, y2, u, v, width);
}
}  // namespace

void YUV2ToYU2V2Y2Unsigned(const UInt8* s, int32_t width, int16_t* y, int16_t* y2, int16_t* u, int16_t* v) {
    YUV2Row(s, width, y, y2, u, v, 0);
}

void YUV2ToYU2V2Y2Signed(const UInt8* s, int32_t width, int16_t* y, int16_t* y2, int16_t* u, int16_t* v) {
    YUV2Row(s, width, y, y2, u, v, 0x80);
}

// Fills all six planes in one pass over the rows. A non-null out->memory is reused as it is, so a
// second call on the same image must have the same w and h; CVCreate does this for the previous
// and then the current strip. On failure the caller still disposes the image.
VYStatus CreateIntermediateFromRGB(const UInt8* src, int32_t rowBytes, int32_t w, int32_t h, VQIntermediate* out,
                                   OSType pixelFormat) {
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (out->memory == nullptr) {
        // Planes, then three rings of four rows (each a whole row long, halved in place), whose room then
        // serves as the line buffer of the quarter-resolution chroma.
        const size_t total = n + 3 * (n / 4) + 2 * (n / 16) + std::max(12 * static_cast<size_t>(w), n / 8);
        // The total counts 16-bit values, hence the doubling. For 320 x 240 it is 76800 + 57600 +
        // 9600 + max(3840, 9600) = 153600 values, or 307200 bytes.
        out->memory = static_cast<int16_t*>(NewMemory(total * 2, false));
        if (out->memory == nullptr) return kErrMemFull;
        int16_t* at = out->memory;
        // Plane order used throughout: full luma, half U, half V, half luma, quarter U, quarter V.
        const size_t sizes[6] = {n, n / 4, n / 4, n / 4, n / 16, n / 16};
        for (int k = 0; k < 6; ++k) {
            out->plane[k] = at;
            at += sizes[k];
        }
    }
    int16_t* ring = out->plane[5] + n / 16;
    int16_t* ry[4];
    int16_t* ru[4];
    int16_t* rv[4];
    for (int k = 0; k < 4; ++k) {
        ry[k] = ring + static_cast<ptrdiff_t>(k) * w;
        ru[k] = ring + static_cast<ptrdiff_t>(4 + k) * w;
        rv[k] = ring + static_cast<ptrdiff_t>(8 + k) * w;
    }
    const RowConverter convert = ConverterFor(pixelFormat);
    const int32_t hw = w / 2;
    // Writes row j of the three half-resolution planes. The arguments are source row numbers, and
    // & 3 finds their ring slots, so each must be among the last four rows converted.
    auto emit = [&](int32_t j, int32_t r0, int32_t r1, int32_t r2, int32_t r3) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(j) * hw;
        FilterRows(ry[r0 & 3], ry[r1 & 3], ry[r2 & 3], ry[r3 & 3], hw, out->plane[3] + at);
        FilterRows(ru[r0 & 3], ru[r1 & 3], ru[r2 & 3], ru[r3 & 3], hw, out->plane[1] + at);
        FilterRows(rv[r0 & 3], rv[r1 & 3], rv[r2 & 3], rv[r3 & 3], hw, out->plane[2] + at);
    };
    for (int32_t r = 0; r < h; ++r) {
        convert(src + static_cast<ptrdiff_t>(r) * rowBytes, w, out->plane[0] + static_cast<ptrdiff_t>(r) * w,
                ry[r & 3], ru[r & 3], rv[r & 3]);
        // Output row j needs source rows 2j - 1 to 2j + 2, so it can be made as soon as row 2j + 2
        // arrives. At r = 4, j is 1 and rows 1 to 4 are in the rings; row 5 would then overwrite
        // row 1.
        if (r >= 2 && (r & 1) == 0) {
            const int32_t j = (r - 2) / 2;
            emit(j, std::max(2 * j - 1, 0), 2 * j, 2 * j + 1, r);
        }
    }
    // The last output row has no source row below it, so the bottom row is used twice. With h = 4
    // this is j = 1 from rows 1, 2, 3 and 3.
    const int32_t j = h / 2 - 1;
    emit(j, std::max(2 * j - 1, 0), 2 * j, 2 * j + 1, 2 * j + 1);
    int16_t* line = ring;  // the rings are done with
    // This has to follow the last emit: it reads the finished half-resolution chroma and
    // overwrites the rings.
    Filter1331(out->plane[1], hw, h / 2, out->plane[4], line);
    Filter1331(out->plane[2], hw, h / 2, out->plane[5], line);
    return kErrNone;
}

// Rebuilds planes 3 to 5 from planes 0 to 2 after the latter were edited. The line buffer is sized
// for the luma, the largest of the three, and a failed allocation leaves the planes untouched.
VYStatus RecreateIntermediateSmooth(VQIntermediate* im, int32_t w, int32_t h) {
    auto* line = static_cast<int16_t*>(NewMemory(static_cast<size_t>(w / 2) * static_cast<size_t>(h) * 2, false));
    if (line == nullptr) return kErrMemFull;
    Filter1331(im->plane[0], w, h, im->plane[3], line);
    Filter1331(im->plane[1], w / 2, h / 2, im->plane[4], line);
    Filter1331(im->plane[2], w / 2, h / 2, im->plane[5], line);
    DisposeMemory(line);
    return kErrNone;
}

void DisposeIntermediate(VQIntermediate* im) {
    DisposeMemory(im->memory);
    im->memory = nullptr;
}

// Partitions around the last value. An empty or one-element range returns at once, which also
// covers the parts beside a pivot that ends up at either end. Recursing into the smaller part only
// keeps the depth logarithmic.
void QuickSort(int16_t* first, int16_t* last) {
    while (first < last) {
        const int16_t pivot = *last;
        int16_t* i = first;
        for (int16_t* j = first; j < last; ++j)
            if (*j < pivot) std::swap(*i++, *j);
        // The pivot is now in its final place, so both parts leave it out and each round shrinks
        // the range.
        std::swap(*i, *last);
        // The smaller part by recursion, the larger by iteration.
        if (i - first < last - i) {
            QuickSort(first, i - 1);
            first = i + 1;
        } else {
            QuickSort(i + 1, last);
            last = i - 1;
        }
    }
}

namespace {

// Puts the previous image's luma and half-resolution chroma back into every block whose changed bit is
// clear, so that what the decoder keeps is what the smooth planes are made from.
void CopyBackYUVFromOldToNew(const VQBoolMap* changed, int16_t* const old[3], VQIntermediate* im, int32_t w,
                             int32_t h) {
    const int32_t across = w / 4, down = h / 4;
    for (int32_t by = 0; by < down; ++by)
        for (int32_t bx = 0; bx < across; ++bx) {
            // The copies below are four luma values per row (8 bytes) and two chroma values per
            // row (4 bytes), the same block seen at both resolutions.
            if (BoolMapBit(changed, by * across + bx)) continue;
            for (int r = 0; r < 4; ++r) {
                const ptrdiff_t at = static_cast<ptrdiff_t>(4 * by + r) * w + 4 * bx;
                std::memcpy(im->plane[0] + at, old[0] + at, 8);
            }
            for (int r = 0; r < 2; ++r) {
                const ptrdiff_t at = static_cast<ptrdiff_t>(2 * by + r) * (w / 2) + 2 * bx;
                std::memcpy(im->plane[1] + at, old[1] + at, 4);
                std::memcpy(im->plane[2] + at, old[2] + at, 4);
            }
        }
}

// Appends the V4 vectors: the four 2x2 sub-blocks of every V4 block, from the detail planes.
void AddDetailToSrc(const VQBoolMap* detail, const VQIntermediate& im, VQVector** end, int32_t w, int32_t h) {
    // *end must have room for four vectors per set bit. It is left just past the last one written,
    // which is where CVCreate continues with the V1 vectors.
    const int32_t across = w / 4, down = h / 4, hw = w / 2;
    VQVector* v = *end;
    for (int32_t by = 0; by < down; ++by)
        for (int32_t bx = 0; bx < across; ++bx) {
            if (!BoolMapBit(detail, by * across + bx)) continue;
            for (int s = 0; s < 4; ++s) {
                // Sub-blocks go top-left, top-right, bottom-left, bottom-right: s = 2 starts at x
                // = 4 * bx, y = 4 * by + 2. Each covers one half-resolution chroma sample.
                const int32_t x = 4 * bx + 2 * (s & 1), y = 4 * by + 2 * (s >> 1);
                const int16_t* p = im.plane[0] + static_cast<ptrdiff_t>(y) * w + x;
                v->c[0] = p[0];
                v->c[1] = p[1];
                v->c[2] = p[w];
                v->c[3] = p[w + 1];
                const ptrdiff_t c = static_cast<ptrdiff_t>(y / 2) * hw + x / 2;
                v->c[4] = im.plane[1][c];
                v->c[5] = im.plane[2][c];
                // -1 marks a vector that has not been matched to an entry.
                v->distortion = v->index = -1;
                ++v;
            }
        }
    *end = v;
}

}  // namespace

// Both qualities are read and, when a budget is given, overwritten with the values that correspond
// to the thresholds finally used. A null prev means every block is coded. On success the work
// record owns the vector list and the maps.
VYStatus CVCreate(const UInt8* src, int32_t srcRowBytes, const UInt8* prev, int32_t prevRowBytes, int32_t w,
                  int32_t h, bool codebookFlag, int32_t budget, int32_t* spatialQuality, int32_t* temporalQuality,
                  VQWork* work, OSType pixelFormat) {
    const int32_t across = w / 4, down = h / 4, B = across * down;
    const int32_t D = work->dimension;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    const int32_t* sq = work->square;
    VQIntermediate im{};
    int16_t* old[3] = {};
    int16_t* oldMemory = nullptr;
    int16_t* change = nullptr;
    int16_t* detail = nullptr;
    int16_t* sorted = nullptr;
    VYStatus err = kErrNone;
    // Shared exit for every failure. It may run at any stage because all the pointers start as
    // null, and it clears the map pointers in the work record so they cannot be released a second
    // time.
    auto fail = [&](VYStatus e) {
        DisposeIntermediate(&im);
        DisposeMemory(oldMemory);
        DisposeMemory(change);
        DisposeMemory(detail);
        DisposeMemory(sorted);
        DisposeBoolMap(work->detail);
        DisposeBoolMap(work->changed);
        work->detail = work->changed = nullptr;
        return e;
    };
    work->width = w;
    work->height = h;
    // 1. The intermediate image, the previous one's detail planes kept first.
    if (prev != nullptr) {
        if ((err = CreateIntermediateFromRGB(prev, prevRowBytes, w, h, &im, pixelFormat)) != kErrNone) return fail(err);
        // Room for the full luma plus two quarter-size chroma planes, n + n / 2 values. The copy
        // is needed because the next conversion reuses the memory of im.
        oldMemory = static_cast<int16_t*>(NewMemory((n + n / 2) * 2, false));
        if (oldMemory == nullptr) return fail(kErrMemFull);
        old[0] = oldMemory;
        old[1] = oldMemory + n;
        old[2] = old[1] + n / 4;
        std::memcpy(old[0], im.plane[0], n * 2);
        std::memcpy(old[1], im.plane[1], n / 2);
        std::memcpy(old[2], im.plane[2], n / 2);
    }
    if ((err = CreateIntermediateFromRGB(src, srcRowBytes, w, h, &im, pixelFormat)) != kErrNone) return fail(err);
    // At least one element, since NewMemory returns null for a size of zero and that would be
    // taken for a failure.
    const size_t blocks = static_cast<size_t>(std::max(B, 1));
    change = static_cast<int16_t*>(NewMemory(blocks * 2, true));
    detail = static_cast<int16_t*>(NewMemory(blocks * 2, true));
    if (change == nullptr || detail == nullptr) return fail(kErrMemFull);
    const int32_t hw = w / 2, qw = w / 4;
    int64_t changeSum = 0;
    for (int32_t by = 0; by < down; ++by)
        for (int32_t bx = 0; bx < across; ++bx) {
            const int32_t k = by * across + bx;
            // 2. Change against the previous image.
            if (prev != nullptr) {
                int32_t s = 0;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) {
                        const ptrdiff_t at = static_cast<ptrdiff_t>(4 * by + r) * w + 4 * bx + c;
                        s += kLumaWeights[4 * r + c] * Sq(sq, im.plane[0][at] - old[0][at]);
                    }
                // The weights add up to 32, so the shift by 4 yields twice the weighted mean
                // square. A uniform luma difference of 10 gives 3200 >> 4 = 200. Without chroma,
                // when D is not 6, the shift by 3 doubles that to 400.
                s >>= D == 6 ? 4 : 3;
                if (D == 6) {
                    int32_t cs = 0;
                    for (int r = 0; r < 2; ++r)
                        for (int c = 0; c < 2; ++c) {
                            const ptrdiff_t at = static_cast<ptrdiff_t>(2 * by + r) * hw + 2 * bx + c;
                            cs += Sq(sq, im.plane[1][at] - old[1][at]) + Sq(sq, im.plane[2][at] - old[2][at]);
                        }
                    // Four samples each of U and V, so this adds the mean square of U and that of
                    // V.
                    s += cs >> 2;
                }
                // The cap keeps the score in 16 bits: a uniform luma difference of 128 would give
                // 32768.
                change[k] = static_cast<int16_t>(std::min(s, kVQScoreLimit));
                changeSum += change[k];
            }
            // 3. Detail: the worst of the four sub-blocks.
            const ptrdiff_t q = static_cast<ptrdiff_t>(by) * qw + bx;
            const int uq = im.plane[4][q], vq = im.plane[5][q];
            int32_t worst = 0;
            for (int sb = 0; sb < 4; ++sb) {
                const int32_t x = 4 * bx + 2 * (sb & 1), y = 4 * by + 2 * (sb >> 1);
                const int16_t* p = im.plane[0] + static_cast<ptrdiff_t>(y) * w + x;
                const int yv[4] = {p[0], p[1], p[w], p[w + 1]};
                // The score measures what a single flat colour would lose: luma against the
                // patch's own mean, chroma against the block's quarter-resolution value. Luma of
                // 100, 100, 120, 120 has m = 110 and scores 400; a U that is off by 5 adds 4 * 25
                // = 100.
                const int m = (yv[0] + yv[1] + yv[2] + yv[3] + 2) >> 2;
                const ptrdiff_t c = static_cast<ptrdiff_t>(y / 2) * hw + x / 2;
                int32_t s = Sq(sq, yv[0] - m) + Sq(sq, yv[1] - m) + Sq(sq, yv[2] - m) + Sq(sq, yv[3] - m) +
                            4 * (Sq(sq, im.plane[1][c] - uq) + Sq(sq, im.plane[2][c] - vq));
                worst = std::max(worst, std::min(s, kVQScoreLimit));
            }
            detail[k] = static_cast<int16_t>(worst);
        }

    // 4. Thresholds.
    int32_t Td = (1024 - *spatialQuality) / 2;
    // Blocks with a change below Tc are not sent; those with a detail of at least Td become V4.
    // Quality 1024 gives Td = 0 and Tc = 4, quality 512 gives 256 and 132, and quality 0 gives 512
    // and 516.
    int32_t Tc = (1024 - *temporalQuality) * (1024 - *temporalQuality) / 2048 + 4;
    // 5. Steering to the budget.
    if (budget != 0) {
        if (prev != nullptr) {
            // Sets bytes aside for the codebooks, at most 512 entries or a fifth of the budget.
            // With a budget of 10000 and D = 6, c is 2000 and a is 8000. The floor of 1 keeps the
            // division by a valid.
            const int32_t c = std::min(D * 512, budget / 5);
            const int64_t a = std::max<int64_t>(budget - c, 1);
            for (int pass = 0; pass <= 20; ++pass) {
                int64_t v4 = 0, v1 = 0;
                for (int32_t k = 0; k < B; ++k) {
                    if (change[k] < Tc) continue;
                    if (detail[k] >= Td)
                        ++v4;
                    else
                        ++v1;
                }
                // Four index bytes per V4 block, one per V1 block, and one flag bit per block plus
                // one more per changed block. Step 10 uses the same sum, so the two must change
                // together.
                const int64_t e = 4 * v4 + v1 + (B + v1 + v4) / 8;
                const int64_t p = e * 100 / a;
                if (p <= 100 || pass == 20) break;
                // Scaling would leave a zero threshold at zero, so it needs a starting value.
                if (Td == 0) Td = 32;
                // Scales by p / 95 rather than p / 100 to land a little under the allowance. At p
                // = 150 a Tc of 100 becomes 15047 / 95 = 158.
                Tc = static_cast<int32_t>(std::min<int64_t>((Tc * p + 47) / 95, 200));
                Td = static_cast<int32_t>(std::min<int64_t>((Td * p + 47) / 95, kVQScoreLimit));
                if (Td == kVQScoreLimit) break;
            }
        } else if (budget < B + B / 8 + D * 256) {
            // The budget does not cover one index byte and one flag bit per block plus 256
            // entries: 1200 + 150 + 1536 = 2886 bytes for 1200 blocks with D = 6. Only blocks
            // whose detail is at the ceiling stay V4.
            Td = kVQScoreLimit;
        } else if (B > 0) {
            sorted = static_cast<int16_t*>(NewMemory(blocks * 2, false));
            if (sorted == nullptr) return fail(kErrMemFull);
            std::memcpy(sorted, detail, static_cast<size_t>(B) * 2);
            QuickSort(sorted, sorted + B - 1);
            // c is the codebooks' share of the budget. The loop below splits the rest into V4 and
            // V1 blocks, then shrinks c to the entries that split can use and tries again with the
            // bytes this frees.
            int64_t c = std::min(D * 512, codebookFlag ? budget / 3 : budget / 2);
            int64_t s = 0, E = 0, q4 = 0, q1 = 0;
            do {
                int64_t d;
                // s is the number of V1 blocks and d that of V4 blocks, from 4d + s + B / 8 =
                // budget - c with d + s = B. For B = 1200, D = 6, a budget of 6000 and c = 2000, s
                // is 1650 - 1333 = 317 and d is 883.
                s = int64_t{B} * 11 / 8 - (budget - c) / 3;
                if (s < 1) {
                    s = 1;
                    d = B - 1;
                } else {
                    d = B - s;
                    if (s > B) {
                        s = B;
                        d = 0;
                    }
                }
                E = c / D;
                // Shares the E affordable entries in proportion to the blocks, at most 256 per
                // codebook. In the example E = 333 gives q4 = 245 and q1 = 87, and the loop ends.
                // It repeats only if more than 8 entries go unused, so E falls each time and the
                // loop must finish.
                q4 = std::min<int64_t>(d * E / B, 256);
                q1 = std::min<int64_t>(E * s / B, 256);
                c = D * (q4 + q1);
            } while (q4 + q1 + 8 < E);
            // The s-th smallest detail becomes the threshold, leaving about d blocks at or above
            // it. Taking the maximum means a budget can coarsen the requested quality but not
            // refine it.
            Td = std::max<int32_t>(Td, sorted[s - 1]);
        }
        // Inverts the formulas of step 4 so the caller gets qualities back. Tc = 132 gives
        // sqrt(270336 - 8192) = 512 and a quality of 512. Any Td above 512 is reported as a
        // spatial quality of 0.
        const double root = std::sqrt(std::max(0.0, 2048.0 * Tc - 8192.0)) + 0.5;
        *temporalQuality = std::clamp(1024 - static_cast<int32_t>(root), 0, 1024);
        *spatialQuality = std::clamp(1024 - 2 * Td, 0, 1024);
    }
    work->spatial = *spatialQuality;
    work->temporal = *temporalQuality;

    // 6. Maps.
    work->detail = NewBoolMap(across, down);
    if (work->detail == nullptr) return fail(kErrMemFull);
    if (prev != nullptr && (work->changed = NewBoolMap(across, down)) == nullptr) return fail(kErrMemFull);
    int32_t changedBlocks = 0, v4Blocks = 0;
    for (int32_t k = 0; k < B; ++k) {
        const bool isChanged = prev == nullptr || change[k] >= Tc;
        if (!isChanged) continue;
        ++changedBlocks;
        if (prev != nullptr) SetBoolMapBit(work->changed, k);
        // Reached only for changed blocks, so a detail bit implies a changed block.
        if (detail[k] >= Td) {
            SetBoolMapBit(work->detail, k);
            ++v4Blocks;
        }
    }
    // 7. Unchanged blocks keep what the decoder holds.
    if (prev != nullptr) {
        // Has to run after the maps are final and before any vector is read. The 1-3-3-1 filter
        // reaches one sample into neighbouring blocks, so restored blocks also alter the smooth
        // values of the changed blocks beside them.
        CopyBackYUVFromOldToNew(work->changed, old, &im, w, h);
        if ((err = RecreateIntermediateSmooth(&im, w, h)) != kErrNone) return fail(err);
        DisposeMemory(oldMemory);
        oldMemory = nullptr;
    }
    work->changeSum = changeSum;

    // 8. The vectors: V4 blocks' sub-blocks first, then one V1 vector per other changed block.
    const int32_t v1Blocks = changedBlocks - v4Blocks;
    const int32_t vectors = v1Blocks + 4 * v4Blocks;
    // With nothing to code the allocation is skipped, because a request for zero bytes would look
    // like a memory failure.
    if (vectors > 0) {
        work->list = static_cast<VQVector*>(NewMemory(static_cast<size_t>(vectors) * sizeof(VQVector), false));
        if (work->list == nullptr) return fail(kErrMemFull);
    }
    VQVector* end = work->list;
    if (v4Blocks > 0) AddDetailToSrc(work->detail, im, &end, w, h);
    for (int32_t by = 0; by < down && v1Blocks > 0; ++by)
        for (int32_t bx = 0; bx < across; ++bx) {
            const int32_t k = by * across + bx;
            if ((prev != nullptr && !BoolMapBit(work->changed, k)) || BoolMapBit(work->detail, k)) continue;
            // A V1 vector describes the whole 4x4 block by its 2x2 half-resolution luma and one
            // quarter-resolution value each of U and V.
            const int16_t* p = im.plane[3] + static_cast<ptrdiff_t>(2 * by) * hw + 2 * bx;
            end->c[0] = p[0];
            end->c[1] = p[1];
            end->c[2] = p[hw];
            end->c[3] = p[hw + 1];
            const ptrdiff_t q = static_cast<ptrdiff_t>(by) * qw + bx;
            end->c[4] = im.plane[4][q];
            end->c[5] = im.plane[5][q];
            end->distortion = end->index = -1;
            ++end;
        }
    // Both parts point into the one list, V4 first, and do not own it; the order must match the
    // way the list was filled above.
    work->v4.vectors = work->list;
    work->v4.count = 4 * v4Blocks;
    work->v1.vectors = work->list + 4 * v4Blocks;
    work->v1.count = v1Blocks;

    // 9. The unchanged share, 0..256.
    work->unchangedShare = B > 0 ? ((B - changedBlocks) * 256) / B : 256;
    // 10. The code bytes expected.
    int64_t code;
    // Without a previous image there is no changed flag. One bit per block then tells V4 from V1,
    // and it is left out of the sum when no block is V4.
    if (prev != nullptr)
        code = v1Blocks + 4 * v4Blocks + (B + v1Blocks + v4Blocks) / 8;
    else
        code = v4Blocks > 0 ? 4 * v4Blocks + v1Blocks + B / 8 : v1Blocks;
    // 11. The codebook sizes, which are also the allowances.
    int64_t total = 512;
    // The entries the remaining bytes can pay for, at D bytes each. The floor of 32 also covers
    // codes that already exceed the budget.
    if (budget != 0) total = std::max<int64_t>((budget - code) / D, 32);
    if (vectors == 0) {
        work->v4.size = work->v1.size = 256;
    } else {
        if (!codebookFlag) total = std::max<int64_t>(total, 64);
        const int64_t n4 = work->v4.count, n1 = work->v1.count;
        // A V1 vector counts four times because it covers a whole block and a V4 vector a quarter
        // of one. With total = 400, 800 V4 and 200 V1 vectors get 400 * 800 / 1600 = 200 entries
        // each.
        int64_t s4 = total * n4 / (n4 + 4 * n1);
        int64_t s1 = total - s4;
        // Entries beyond one codebook's 256 go to the other: a split of 300 and 100 becomes 256
        // and 144. The clamp below then bounds both, and gives even a part without vectors 8
        // entries.
        if (s4 > 256) s1 = total - 256;
        if (s1 > 256) s4 = total - 256;
        work->v4.size = static_cast<int32_t>(std::clamp<int64_t>(s4, 8, 256));
        work->v1.size = static_cast<int32_t>(std::clamp<int64_t>(s1, 8, 256));
    }
    work->v4.allowance = work->v4.size;
    work->v1.allowance = work->v1.size;
    // 12.
    work->lbgLimit = 16;
    // Only the working buffers go here. The list and the maps stay with the work record, and the
    // previous image's planes were released in step 7.
    DisposeIntermediate(&im);
    DisposeMemory(change);
    DisposeMemory(detail);
    DisposeMemory(sorted);
    return kErrNone;
}
