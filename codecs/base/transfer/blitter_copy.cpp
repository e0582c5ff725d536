// The blitter's mask walkers, rectangle copiers and span kernels.
#include "codecs/base/transfer/blitter_copy.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Guards all the vector code below, so a build for another processor family has just the plain
// entry in kVariants.
#define VY_X86_KERNELS 1
#endif

namespace blit {
namespace {

// --- Span kernels -------------------------------------------------------------------------------------

void MaskedCopyReference(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t andMask[4],
                         const uint8_t orMask[4]) {
    // The mask phase counts from the start of the span, not from the address, so a span must begin
    // on a pixel for each mask byte to meet its own component. With andMask {0, FF, FF, FF}, bytes
    // 0, 4, 8 and so on are cleared.
    for (size_t i = 0; i < n; ++i)
        dst[i] = static_cast<uint8_t>((src[i] & andMask[i & 3]) | orMask[i & 3]);
}

void FillReference(uint8_t* dst, size_t n, const uint8_t pattern[4]) {
    for (size_t i = 0; i < n; ++i)
        dst[i] = pattern[i & 3];
}

#if VY_X86_KERNELS

// The vector forms store aligned: one unaligned vector at the start, the aligned body, one unaligned vector
// ending at the end. The pieces overlap, which is harmless: (x & a) | o applied twice is applied once, and
// the pieces of one call never read what another wrote unless dst is src, where that holds too. Each
// piece takes the masks at the phase of its first byte.

// The four mask bytes starting at the phase of byte `at`, as a 32-bit word in memory order.
uint32_t PhaseWord(const uint8_t m[4], size_t at) {
    // Rotates the four bytes so that r[0] is the one that belongs to byte `at`. With m = {A, B, C,
    // D} and at = 6 the result is C, D, A, B.
    uint8_t r[4];
    for (size_t j = 0; j < 4; ++j)
        r[j] = m[(j + at) & 3];
    uint32_t w;
    std::memcpy(&w, r, 4);  // the bytes stay in memory order whatever the machine's order
    return w;
}

// The number of bytes from dst to the next multiple of align, which must be a power of two. An
// address that is 5 past a multiple of 16 gives 11; the outer mask turns the 16 of an aligned
// address into 0.
size_t AlignedStart(const uint8_t* dst, size_t align) {
    return (align - (reinterpret_cast<uintptr_t>(dst) & (align - 1))) & (align - 1);
}

// A vector holds a whole number of four-byte groups, so one phase serves all its lanes.
__m128i Phase128(const uint8_t m[4], size_t at) {
    return _mm_set1_epi32(static_cast<int>(PhaseWord(m, at)));
}

void MaskedCopySSE2(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t andMask[4],
                    const uint8_t orMask[4]) {
    // Both end pieces touch 16 whole bytes, so a shorter span would be written past its end.
    if (n < 16) return MaskedCopyReference(dst, src, n, andMask, orMask);
    // Handles 16 bytes at any offset and works out the masks for that offset itself. It serves the
    // two ends, where the address and the phase are arbitrary.
    auto piece = [&](size_t at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at),
                         _mm_or_si128(_mm_and_si128(x, Phase128(andMask, at)), Phase128(orMask, at)));
    };
    piece(0);
    // This is at most 15, and the first piece has already written bytes 0 to 15, so no gap is
    // left. For n = 40 and a dst 5 past a multiple of 16: bytes 0-15 come first, the aligned loop
    // writes 11-26, and the last piece writes 24-39.
    size_t i = AlignedStart(dst, 16);
    // These masks hold for both loops, since steps of 64 and 16 are multiples of 4 and keep the
    // phase.
    const __m128i a = Phase128(andMask, i), o = Phase128(orMask, i);
    for (; i + 64 <= n; i += 64) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
        const __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
        // The aligned store faults on a misaligned address, so i must start from AlignedStart and
        // advance by multiples of 16. The source keeps unaligned loads because its alignment may
        // differ from that of dst.
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_and_si128(x0, a), o));
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + i + 16), _mm_or_si128(_mm_and_si128(x1, a), o));
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + i + 32), _mm_or_si128(_mm_and_si128(x2, a), o));
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + i + 48), _mm_or_si128(_mm_and_si128(x3, a), o));
    }
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_and_si128(x, a), o));
    }
    // The offset cannot be negative, as n is at least 16 here. Bytes written twice get the same
    // value again.
    if (i < n) piece(n - 16);
}

void FillSSE2(uint8_t* dst, size_t n, const uint8_t pattern[4]) {
    if (n < 16) return FillReference(dst, n, pattern);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), Phase128(pattern, 0));
    // Same plan as the masked copy: an unaligned start, an aligned body at the phase of i, and an
    // unaligned end at the phase of n - 16.
    size_t i = AlignedStart(dst, 16);
    const __m128i p = Phase128(pattern, i);
    for (; i + 16 <= n; i += 16)
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + i), p);
    if (i < n) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16), Phase128(pattern, n - 16));
}

// The same 32 bytes at a time, for processors with AVX2 (chosen at run time, so the rest of the build
// needs no such processor).
__attribute__((target("avx2"))) __m256i Phase256(const uint8_t m[4], size_t at) {
    return _mm256_set1_epi32(static_cast<int>(PhaseWord(m, at)));
}

__attribute__((target("avx2"))) void MaskedCopyAVX2(uint8_t* dst, const uint8_t* src, size_t n,
                                                    const uint8_t andMask[4], const uint8_t orMask[4]) {
    // Spans shorten through the variants: 16 to 31 bytes are done by the SSE2 form, which hands
    // anything below 16 on to the plain loop.
    if (n < 32) return MaskedCopySSE2(dst, src, n, andMask, orMask);
    // The lambda's body is a function of its own, so it carries the target attribute itself in
    // order to use AVX2 intrinsics.
    auto piece = [&](size_t at) __attribute__((target("avx2"))) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + at));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(dst + at),
            _mm256_or_si256(_mm256_and_si256(x, Phase256(andMask, at)), Phase256(orMask, at)));
    };
    piece(0);
    size_t i = AlignedStart(dst, 32);
    const __m256i a = Phase256(andMask, i), o = Phase256(orMask, i);
    // Steps of 128 and 32 are multiples of both 4 and 32, so the mask phase and the alignment of
    // dst hold through both loops.
    for (; i + 128 <= n; i += 128) {
        for (size_t j = 0; j < 128; j += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + j));
            _mm256_store_si256(reinterpret_cast<__m256i*>(dst + i + j),
                               _mm256_or_si256(_mm256_and_si256(x, a), o));
        }
    }
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        _mm256_store_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(_mm256_and_si256(x, a), o));
    }
    // Fewer than 32 bytes are left; the piece reaches back over finished ones to stay inside the
    // span.
    if (i < n) piece(n - 32);
    _mm256_zeroupper();  // the caller's code may use SSE instructions
}

__attribute__((target("avx2"))) void FillAVX2(uint8_t* dst, size_t n, const uint8_t pattern[4]) {
    if (n < 32) return FillSSE2(dst, n, pattern);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), Phase256(pattern, 0));
    size_t i = AlignedStart(dst, 32);
    const __m256i p = Phase256(pattern, i);
    for (; i + 32 <= n; i += 32)
        _mm256_store_si256(reinterpret_cast<__m256i*>(dst + i), p);
    if (i < n) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n - 32), Phase256(pattern, n - 32));
    // Clears the upper register halves for SSE code that follows. The early return for short spans
    // comes before any 256-bit register is used.
    _mm256_zeroupper();
}

#endif

// Each entry names the processor feature its kernels need. The plain entry needs none, so there is
// one entry that any processor can run.
constexpr KernelVariant<SpanKernels> kVariants[] = {
    {"plain", 0, {MaskedCopyReference, FillReference}},
#if VY_X86_KERNELS
    {"sse2", kCPUSSE2, {MaskedCopySSE2, FillSSE2}},
    {"avx2", kCPUAVX2, {MaskedCopyAVX2, FillAVX2}},
#endif
};

// constinit makes the compiler prove that this needs no run-time construction, so the family is
// ready even for code that runs during static initialisation.
constinit KernelFamily<SpanKernels> kSpanKernels{"blitter spans", kVariants};

// 0xFF102030 becomes FF, 10, 20, 30, which puts the top byte at the alpha place of an A, R, G, B
// pixel whatever the machine's byte order.
void BigEndianBytes(uint32_t v, uint8_t out[4]) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

// --- The walk -----------------------------------------------------------------------------------------

uint32_t MaskWord(const uint32_t* masks, int32_t r) {
    uint32_t w;
    std::memcpy(&w, masks + r, sizeof w);  // the caller's words need not be aligned
    return w;
}

// Calls row(v, x, n) for every image row v of every run of marked blocks: x and n in the walk's units.
// The runs of a block row are found first and then its rows are walked top to bottom, each row's runs
// left to right, so that memory is met in order.
template <class Row>
void Walk(const MaskWalk& walk, Row row) {
    // An empty walk draws nothing. The test also keeps the shift count below from being negative.
    if (walk.masks == nullptr || walk.blockHeight <= 0 || walk.blockWidth <= 0 || walk.blocksPerRow <= 0)
        return;
    // Bits for blocks past the last one of a row mark nothing.
    const uint32_t valid = walk.blocksPerRow >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> walk.blocksPerRow);
    struct Run {
        int32_t x, n;
    };
    Run runs[16];  // 32 bits hold at most 16 runs
    for (int32_t r = 0; r < walk.maskCount; ++r) {
        // With 5 blocks per row, valid is 0xF8000000. Rows of 32 blocks or more take all the bits,
        // as a shift by 32 is undefined.
        uint32_t w = MaskWord(walk.masks, r) & valid;
        if (w == 0) continue;
        int count = 0;
        int32_t x = 0, left = walk.blocksPerRow;
        // Example with 5 blocks of 16, padding 6 and w = 0xD8000000 (bits 1 1 0 1 1): the first
        // run is x = 0, n = 32; one clear block moves x to 48; the second run is 32 long, reaches
        // the last block and is cut to 26, ending at 74.
        while (w != 0) {
            // Ends because w is not zero here, so a set bit must reach the top.
            while (!(w & 0x80000000u)) {
                w <<= 1;
                --left;
                x += walk.blockWidth;
            }
            int32_t n = 0;
            // Shifting brings in zeros, so this stops even for a word with all its bits set.
            while (w & 0x80000000u) {
                w <<= 1;
                --left;
                n += walk.blockWidth;
            }
            // left is 0 just when the run took in the row's last block, the one that may be
            // narrower. In a row of more than 32 blocks the word runs out first, and no padding is
            // taken off.
            if (left == 0) n -= walk.lastBlockPadding;
            // Padding as wide as the run leaves nothing to draw. Dropping it here keeps a negative
            // length from becoming a huge size_t in the copiers.
            if (n > 0) runs[count++] = Run{x, n};
            x += n;
        }
        // The shorter height goes to the last word walked, which need not be the image's last
        // block row. A caller with fewer words than block rows must therefore pass the full block
        // height.
        const int32_t rows = r == walk.maskCount - 1 ? walk.lastBlockRowHeight : walk.blockHeight;
        const int32_t first = r * walk.blockHeight;
        for (int32_t v = first; v < first + rows; ++v)
            for (int i = 0; i < count; ++i)
                row(v, runs[i].x, runs[i].n);
    }
}

// One x serves both sides, so source and destination must have the same pixel size and the walk
// must count bytes. With four bytes per pixel each run starts on a pixel, so mask byte 0 always
// meets byte 0 of a pixel.
void MaskedRows(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                const MaskWalk& walk, const uint8_t andMask[4], const uint8_t orMask[4]) {
    const SpanKernels& k = Kernels();
    Walk(walk, [&](int32_t v, int32_t x, int32_t n) {
        k.maskedCopy(dst + v * dstRowBytes + x, src + v * srcRowBytes + x, static_cast<size_t>(n), andMask,
                     orMask);
    });
}

}  // namespace

const SpanKernels& Kernels() {
    return kSpanKernels.Get();
}

const KernelFamily<SpanKernels>& SpanKernelFamily() {
    return kSpanKernels;
}

void CopyRectsNToNBitMask(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                          const MaskWalk& walk) {
    // Bytes go over unchanged, so memcpy does the work and no kernel is needed. Source and
    // destination must not overlap.
    Walk(walk, [&](int32_t v, int32_t x, int32_t n) {
        std::memcpy(dst + v * dstRowBytes + x, src + v * srcRowBytes + x, static_cast<size_t>(n));
    });
}

// The pattern restarts at the left end of each run. Narrow pixels must already be repeated through
// the word: a 16-bit colour in both halves, an 8-bit index in all four bytes.
void PaintNToNBitMask(uint8_t* dst, ptrdiff_t dstRowBytes, uint32_t fillPattern, const MaskWalk& walk) {
    uint8_t pattern[4];
    BigEndianBytes(fillPattern, pattern);
    const SpanKernels& k = Kernels();
    Walk(walk, [&](int32_t v, int32_t x, int32_t n) {
        k.fill(dst + v * dstRowBytes + x, static_cast<size_t>(n), pattern);
    });
}

void CopyRectsNTo32ARGBBitMask(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                               const MaskWalk& walk) {
    // The AND keeps everything and the OR forces byte 0: source 00 10 20 30 is written as FF 10 20
    // 30.
    static constexpr uint8_t kAll[4] = {0xFF, 0xFF, 0xFF, 0xFF}, kOpaque[4] = {0xFF, 0, 0, 0};
    MaskedRows(dst, dstRowBytes, src, srcRowBytes, walk, kAll, kOpaque);
}

void CopyRectsNTo32ARGBBitMaskSetAlpha(uint32_t alphaValue, uint8_t* dst, ptrdiff_t dstRowBytes,
                                       const uint8_t* src, ptrdiff_t srcRowBytes, const MaskWalk& walk) {
    // Drops the source's alpha before the new one goes in: with alphaValue 0x80000000, 40 10 20 30
    // becomes 80 10 20 30. The whole value is ORed, so set bits in its low 24 would change the
    // colour too.
    static constexpr uint8_t kColour[4] = {0, 0xFF, 0xFF, 0xFF};
    uint8_t alpha[4];
    BigEndianBytes(alphaValue, alpha);
    MaskedRows(dst, dstRowBytes, src, srcRowBytes, walk, kColour, alpha);
}

void CopyRectsNTo32ARGBBitMaskMergeAlpha(uint32_t alphaValue, uint8_t* dst, ptrdiff_t dstRowBytes,
                                         const uint8_t* src, ptrdiff_t srcRowBytes, const MaskWalk& walk) {
    // Keeps the source's alpha and ORs the value into it: with 0x80000000, 40 10 20 30 becomes C0
    // 10 20 30.
    static constexpr uint8_t kAll[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t alpha[4];
    BigEndianBytes(alphaValue, alpha);
    MaskedRows(dst, dstRowBytes, src, srcRowBytes, walk, kAll, alpha);
}

void CopyRectsNTo32ARGBBitMaskIgnoreAlpha(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src,
                                          ptrdiff_t srcRowBytes, const MaskWalk& walk) {
    CopyRectsNToNBitMask(dst, dstRowBytes, src, srcRowBytes, walk);
}

void CopyRects8To16BitMask(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                           const MaskWalk& walk, const uint8_t* remap) {
    // Without a table nothing is drawn. A table must hold all 256 entries, since any source byte
    // is used as an index without a test.
    if (remap == nullptr) return;
    Walk(walk, [&](int32_t v, int32_t x, int32_t n) {
        // x and n count source pixels of one byte each, so the destination offset is doubled.
        uint8_t* d = dst + v * dstRowBytes + 2 * static_cast<ptrdiff_t>(x);
        const uint8_t* s = src + v * srcRowBytes + x;
        // Only the first two bytes of a four-byte entry are used: index 5 reads table bytes 20 and
        // 21.
        for (int32_t p = 0; p < n; ++p)
            std::memcpy(d + 2 * p, remap + 4 * s[p], 2);
    });
}

void CopyRects8To32BitMask(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                           const MaskWalk& walk, const uint8_t* remap) {
    if (remap == nullptr) return;
    Walk(walk, [&](int32_t v, int32_t x, int32_t n) {
        uint8_t* d = dst + v * dstRowBytes + 4 * static_cast<ptrdiff_t>(x);
        const uint8_t* s = src + v * srcRowBytes + x;
        // Index 5 copies table bytes 20 to 23. memcpy lets the destination and the table have any
        // alignment.
        for (int32_t p = 0; p < n; ++p)
            std::memcpy(d + 4 * p, remap + 4 * s[p], 4);
    });
}

void CopyRects32BGRATo24BGRBitMask(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src,
                                   ptrdiff_t srcRowBytes, const MaskWalk& walk) {
    Walk(walk, [&](int32_t v, int32_t x, int32_t n) {
        // x counts pixels, so the two sides scale it differently: a run starting at pixel 16
        // begins at source byte 64 and destination byte 48.
        uint8_t* d = dst + v * dstRowBytes + 3 * static_cast<ptrdiff_t>(x);
        const uint8_t* s = src + v * srcRowBytes + 4 * static_cast<ptrdiff_t>(x);
        {
            int32_t p = 0;
            // Four pixels into three words at a time, then the rest one by one.
            for (; p + 4 <= n; p += 4) {
                const uint8_t* q = s + 4 * p;
                uint8_t* o = d + 3 * p;
                // Skips q[3], q[7], q[11] and q[15], the alpha bytes. Exactly 12 bytes are stored,
                // so the group cannot spill over the end of its run.
                const uint8_t packed[12] = {q[0], q[1], q[2],  q[4],  q[5],  q[6],
                                            q[8], q[9], q[10], q[12], q[13], q[14]};
                std::memcpy(o, packed, sizeof packed);
            }
            for (; p < n; ++p)
                std::memcpy(d + 3 * p, s + 4 * p, 3);
        }
    });
}

void CopyRects8To8MatteBitMask(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                               const uint8_t* back, ptrdiff_t backRowBytes, const MaskWalk& walk) {
    Walk(walk, [&](int32_t v, int32_t x, int32_t n) {
        uint8_t* d = dst + v * dstRowBytes + x;
        const uint8_t* s = src + v * srcRowBytes + x;
        const uint8_t* b = back + v * backRowBytes + x;
        {
            int32_t p = 0;
            // A group whose background word is 0 takes the source word whole.
            for (; p + 4 <= n; p += 4) {
                uint32_t bw;
                std::memcpy(&bw, b + p, 4);
                // A word of zeros is the same in either byte order, so this test needs no
                // swapping.
                if (bw == 0) {
                    std::memcpy(d + p, s + p, 4);
                } else {
                    // Mixed groups are decided byte by byte: background 0 7 0 9 over source 1 2 3
                    // 4 gives 1 7 3 9.
                    for (int j = 0; j < 4; ++j)
                        d[p + j] = b[p + j] != 0 ? b[p + j] : s[p + j];
                }
            }
            for (; p < n; ++p)
                d[p] = b[p] != 0 ? b[p] : s[p];
        }
    });
}

namespace {

// The part of a rectangle inside the image, or false when nothing of it is.
bool ClipRect(const Rect& r, int32_t width, int32_t height, int32_t* top, int32_t* left, int32_t* bottom,
              int32_t* right) {
    *top = std::max<int32_t>(r.top, 0);
    *left = std::max<int32_t>(r.left, 0);
    *bottom = std::min<int32_t>(r.bottom, height);
    *right = std::min<int32_t>(r.right, width);
    // Right and bottom are exclusive. In an image 640 wide and 480 high, the rectangle top -4,
    // left 10, bottom 8, right 700 becomes 0, 10, 8, 640. The outputs are written even when the
    // result is false.
    return *top < *bottom && *left < *right;
}

}  // namespace

void CopyRects8To8Rects(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                        const RectList* list, int32_t width, int32_t height) {
    if (list == nullptr) return;
    // A count of 0 or less copies nothing. The list's memory must really hold count rectangles,
    // although the type declares one. Overlapping rectangles are simply copied again.
    for (int16_t i = 0; i < list->count; ++i) {
        int32_t top, left, bottom, right;
        if (!ClipRect(list->rects[i], width, height, &top, &left, &bottom, &right)) continue;
        for (int32_t v = top; v < bottom; ++v)
            std::memcpy(dst + v * dstRowBytes + left, src + v * srcRowBytes + left,
                        static_cast<size_t>(right - left));
    }
}

void CopyRects16To16Rects(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                          const RectList* list, int32_t width, int32_t height) {
    if (list == nullptr) return;
    for (int16_t i = 0; i < list->count; ++i) {
        int32_t top, left, bottom, right;
        if (!ClipRect(list->rects[i], width, height, &top, &left, &bottom, &right)) continue;
        // The clipping was done in pixels; offsets and length are doubled to bytes here.
        for (int32_t v = top; v < bottom; ++v)
            std::memcpy(dst + v * dstRowBytes + 2 * static_cast<ptrdiff_t>(left),
                        src + v * srcRowBytes + 2 * static_cast<ptrdiff_t>(left),
                        2 * static_cast<size_t>(right - left));
    }
}

}  // namespace blit
