// URL encoding of list data: letters, digits and * + - . / @ _ kept, a space as "+" in form data
// (where a plus of the text is escaped), every other byte as "%XX". The plain kernel stores a
// word of each byte's code from a table and steps by its length, with no branch per byte; the
// vector kernel (SSSE3) classifies 16 bytes at a time and spreads them with shuffles.
#include "controller/wired/lists/wired_url_encode.h"

#include <cstring>

#include "host/core/processor.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

constexpr bool Kept(int b, bool form) {
    if (form && b == '+') return false;
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*' || b == '+' ||
           b == '-' || b == '.' || b == '/' || b == '@' || b == '_';
}

// Each byte's code (up to 3 bytes, padded to a word) and its length, plain and form.
struct URLCodes {
    uint8_t code[2][256][4];
    uint8_t length[2][256];
    constexpr URLCodes() : code(), length() {
        for (int form = 0; form < 2; ++form) {
            for (int b = 0; b < 256; ++b) {
                uint8_t* c = code[form][b];
                if (form && b == ' ') {
                    c[0] = '+';
                    length[form][b] = 1;
                } else if (Kept(b, form != 0)) {
                    c[0] = static_cast<uint8_t>(b);
                    length[form][b] = 1;
                } else {
                    c[0] = '%';
                    c[1] = static_cast<uint8_t>(kHex[b >> 4]);
                    c[2] = static_cast<uint8_t>(kHex[b & 15]);
                    length[form][b] = 3;
                }
            }
        }
    }
};
constexpr URLCodes kCodes;

#if defined(__SSE2__)
// Bytes of v in [lo, hi] (both below 0x80: bytes from 0x80 compare as negative and fall outside).
inline __m128i InRange(__m128i v, char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
}

// For each 4-bit mask of escaped bytes in a group of four: the shuffle that spreads the group from
// {4 bytes, their 4 high hex digits, their 4 low ones, "%"} into its code, and the code's length.
struct GroupShuffles {
    alignas(16) uint8_t pattern[16][16];
    uint8_t length[16];
    constexpr GroupShuffles() : pattern(), length() {
        for (int m = 0; m < 16; ++m) {
            int k = 0;
            for (int j = 0; j < 4; ++j) {
                if (m & (1 << j)) {
                    pattern[m][k++] = 12;
                    pattern[m][k++] = static_cast<uint8_t>(4 + j);
                    pattern[m][k++] = static_cast<uint8_t>(8 + j);
                } else {
                    pattern[m][k++] = static_cast<uint8_t>(j);
                }
            }
            length[m] = static_cast<uint8_t>(k);
            while (k < 16) pattern[m][k++] = 0x80;
        }
    }
};
constexpr GroupShuffles kShuffles;

__attribute__((target("ssse3"))) inline char* StoreGroup(char* w, __m128i group, unsigned mask) {
    const __m128i pattern = _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.pattern[mask]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(group, pattern));
    return w + kShuffles.length[mask];
}

// Sixteen bytes at a time: the bytes that stay (a space made "+" in form data) go out in one store;
// a block with escapes is spread group by group of four through a shuffle of its bytes and their
// hex digits, with no branch per byte or escape.
__attribute__((target("ssse3"))) size_t EncodeURLBytesSSSE3(const uint8_t* src, size_t n, char* dst, bool form) {
    char* w = dst;
    size_t i = 0;
    const __m128i hex = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i percent = _mm_set1_epi8('%');
    const __m128i spaceToPlus = _mm_set1_epi8(form ? (' ' ^ '+') : 0);
    const __m128i alsoKept = _mm_set1_epi8(form ? ' ' : '+');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // '-' '.' '/' and the digits are one range, '@' and the capitals another.
        __m128i kept = _mm_or_si128(InRange(v, '-', '9'), InRange(v, '@', 'Z'));
        kept = _mm_or_si128(kept, InRange(v, 'a', 'z'));
        kept = _mm_or_si128(kept, _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
        kept = _mm_or_si128(kept, _mm_cmpeq_epi8(v, _mm_set1_epi8('*')));
        const __m128i other = _mm_cmpeq_epi8(v, alsoKept);
        kept = _mm_or_si128(kept, other);
        const __m128i out = _mm_xor_si128(v, _mm_and_si128(other, spaceToPlus));
        const unsigned escapes = ~static_cast<unsigned>(_mm_movemask_epi8(kept)) & 0xFFFFu;
        const __m128i high = _mm_shuffle_epi8(hex, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
        const __m128i low = _mm_shuffle_epi8(hex, _mm_and_si128(v, nibble));
        const __m128i a = _mm_unpacklo_epi32(out, high), b = _mm_unpacklo_epi32(low, percent);
        const __m128i c = _mm_unpackhi_epi32(out, high), d = _mm_unpackhi_epi32(low, percent);
        w = StoreGroup(w, _mm_unpacklo_epi64(a, b), escapes & 15);
        w = StoreGroup(w, _mm_unpackhi_epi64(a, b), (escapes >> 4) & 15);
        w = StoreGroup(w, _mm_unpacklo_epi64(c, d), (escapes >> 8) & 15);
        w = StoreGroup(w, _mm_unpackhi_epi64(c, d), escapes >> 12);
    }
    return static_cast<size_t>(w - dst) + EncodeURLBytesPlain(src + i, n - i, w, form);
}

// The same over 32 bytes: each 128-bit half of the shuffled vectors holds one group, the first
// half's four groups going out before the second half's.
__attribute__((target("avx2"))) inline char* StoreGroups(char* w, __m256i groups, unsigned first, unsigned second,
                                                         unsigned* secondMasks, __m128i* secondGroups, int g) {
    const __m256i pattern = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.pattern[first]))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.pattern[second])), 1);
    const __m256i spread = _mm256_shuffle_epi8(groups, pattern);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm256_castsi256_si128(spread));
    secondMasks[g] = second;
    secondGroups[g] = _mm256_extracti128_si256(spread, 1);
    return w + kShuffles.length[first];
}

__attribute__((target("avx2"))) inline __m256i InRange256(__m256i v, char lo, char hi) {
    return _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(lo - 1))),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(hi + 1)), v));
}

__attribute__((target("avx2"))) size_t EncodeURLBytesAVX2(const uint8_t* src, size_t n, char* dst, bool form) {
    char* w = dst;
    size_t i = 0;
    const __m256i hex = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E',
                                         'F', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D',
                                         'E', 'F');
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i percent = _mm256_set1_epi8('%');
    const __m256i spaceToPlus = _mm256_set1_epi8(form ? (' ' ^ '+') : 0);
    const __m256i alsoKept = _mm256_set1_epi8(form ? ' ' : '+');
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i kept = _mm256_or_si256(InRange256(v, '-', '9'), InRange256(v, '@', 'Z'));
        kept = _mm256_or_si256(kept, InRange256(v, 'a', 'z'));
        kept = _mm256_or_si256(kept, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('_')));
        kept = _mm256_or_si256(kept, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('*')));
        const __m256i other = _mm256_cmpeq_epi8(v, alsoKept);
        kept = _mm256_or_si256(kept, other);
        const __m256i out = _mm256_xor_si256(v, _mm256_and_si256(other, spaceToPlus));
        const UInt32 escapes = ~static_cast<UInt32>(_mm256_movemask_epi8(kept));
        if (!escapes) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), out);
            w += 32;
            continue;
        }
        const __m256i high = _mm256_shuffle_epi8(hex, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        const __m256i low = _mm256_shuffle_epi8(hex, _mm256_and_si256(v, nibble));
        const __m256i a = _mm256_unpacklo_epi32(out, high), b = _mm256_unpacklo_epi32(low, percent);
        const __m256i c = _mm256_unpackhi_epi32(out, high), d = _mm256_unpackhi_epi32(low, percent);
        unsigned secondMasks[4];
        __m128i secondGroups[4];
        w = StoreGroups(w, _mm256_unpacklo_epi64(a, b), escapes & 15, (escapes >> 16) & 15, secondMasks, secondGroups, 0);
        w = StoreGroups(w, _mm256_unpackhi_epi64(a, b), (escapes >> 4) & 15, (escapes >> 20) & 15, secondMasks,
                        secondGroups, 1);
        w = StoreGroups(w, _mm256_unpacklo_epi64(c, d), (escapes >> 8) & 15, (escapes >> 24) & 15, secondMasks,
                        secondGroups, 2);
        w = StoreGroups(w, _mm256_unpackhi_epi64(c, d), (escapes >> 12) & 15, escapes >> 28, secondMasks,
                        secondGroups, 3);
        for (int g = 0; g < 4; ++g) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), secondGroups[g]);
            w += kShuffles.length[secondMasks[g]];
        }
    }
    return static_cast<size_t>(w - dst) + EncodeURLBytesSSSE3(src + i, n - i, w, form);
}
#endif

}  // namespace

size_t EncodeURLBytesPlain(const uint8_t* src, size_t n, char* dst, bool form) {
    const auto& code = kCodes.code[form ? 1 : 0];
    const uint8_t* length = kCodes.length[form ? 1 : 0];
    char* w = dst;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = src[i];
        std::memcpy(w, code[b], 4);
        w += length[b];
    }
    return static_cast<size_t>(w - dst);
}

std::vector<URLEncodeKernel> URLEncodeVectorKernels() {
    std::vector<URLEncodeKernel> kernels;
#if defined(__SSE2__)
    const UInt32 features = VYProcessorFeatures();
    if (features & kVYProcessorSSSE3) kernels.push_back(EncodeURLBytesSSSE3);
    if ((features & kVYProcessorSSSE3) && (features & kVYProcessorAVX2)) kernels.push_back(EncodeURLBytesAVX2);
#endif
    return kernels;
}

URLEncodeKernel URLEncodeChosenKernel() {
    static const URLEncodeKernel chosen = [] {
        const std::vector<URLEncodeKernel> vector = URLEncodeVectorKernels();
        return vector.empty() ? EncodeURLBytesPlain : vector.back();
    }();
    return chosen;
}
