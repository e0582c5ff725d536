// The in-place sample routines of the classic sound handler: plain C++ reference kernels and
// AVX2 versions of them, byte for byte the same, chosen once per process.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "host/core/processor.h"
#include "media/sound/classic/classic_scaling.h"

namespace {

// Reverses, sign-toggles and narrows raw sample bytes where they lie, given a pointer and a byte
// count. Each routine exists twice with one signature. The AVX2 ones work through whole blocks,
// SwapEnds doing so for the reversals and Narrow for the two-to-one reductions, and then finish
// what is left with the plain kernel or the same scalar step. Two constant tables collect the
// routines, and the accessors at the end hand them out, the vector table only when the processor
// reports AVX2.
void PlainFlipBytes(void* p, size_t count) {
    if (count < 2) return;
    auto* b = static_cast<UInt8*>(p);
    std::reverse(b, b + count);
}

// An odd last byte belongs to no unit and stays put: count 7 gives 3 units, so bytes 0-1 and 4-5
// trade places.
void PlainFlipWords(void* p, size_t count) {
    auto* b = static_cast<UInt8*>(p);
    const size_t units = count / 2;
    // With no units j wraps to the largest size_t, but the units > 1 test ends the loop before j
    // is used.
    for (size_t i = 0, j = units - 1; units > 1 && i < units / 2; ++i, --j) {
        UInt8 t[2];
        std::memcpy(t, b + 2 * i, 2);
        std::memmove(b + 2 * i, b + 2 * j, 2);
        std::memcpy(b + 2 * j, t, 2);
    }
}

void PlainFlipLongs(void* p, size_t count) {
    auto* b = static_cast<UInt8*>(p);
    const size_t units = count / 4;
    for (size_t i = 0, j = units - 1; units > 1 && i < units / 2; ++i, --j) {
        // Copying through memcpy allows any alignment of p, and both units are read before either
        // is written.
        UInt32 x, y;
        std::memcpy(&x, b + 4 * i, 4);
        std::memcpy(&y, b + 4 * j, 4);
        std::memcpy(b + 4 * i, &y, 4);
        std::memcpy(b + 4 * j, &x, 4);
    }
}

void PlainFlipORVEBytes(void* p, size_t count) {
    // A single byte comes back unmapped; AvxFlipORVEBytes has the same test, so the two agree.
    if (count < 2) return;
    auto* b = static_cast<UInt8*>(p);
    std::reverse(b, b + count);
    for (size_t i = 0; i < count; ++i)
        b[i] = WilyTable[b[i]];
}

void PlainToggleBytes(void* p, size_t count) {
    auto* b = static_cast<UInt8*>(p);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        UInt64 w;
        std::memcpy(&w, b + i, 8);
        // Flipping the top bit turns signed samples into offset ones and back: 0x00 becomes 0x80,
        // 0xFF becomes 0x7F. The mask's bytes are all equal, so byte order does not matter.
        w ^= 0x8080808080808080ull;
        std::memcpy(b + i, &w, 8);
    }
    for (; i < count; ++i)
        b[i] ^= 0x80;
}

void PlainCrushStereo(void* p, size_t count) {
    if (count < 2) return;
    auto* b = static_cast<UInt8*>(p);
    // The sum is unsigned, so 255 + 255 does not wrap, and the halving rounds down: 10 and 13 give
    // 11. Writing at i never overtakes reading at 2i.
    for (size_t i = 0; i < count / 2; ++i)
        b[i] = static_cast<UInt8>((unsigned{b[2 * i]} + b[2 * i + 1]) >> 1);
}

void PlainCrushWords(void* p, size_t count) {
    // Each big-endian sample of two bytes keeps its first (more significant) byte.
    auto* b = static_cast<UInt8*>(p);
    for (size_t i = 0; i < count / 2; ++i)
        b[i] = b[2 * i];
}

// ---- AVX2 ----
//
// The reversals swap 32-byte blocks from both ends, each reversed in its register, and leave
// the middle (under 64 bytes) to the plain kernel. The crushes read 64 bytes and write the 32
// they come to behind the reading position, so working in place is safe.

__attribute__((target("avx2"))) inline __m256i ReverseBytes32(__m256i x) {
    // The shuffle reverses each 16-byte half separately; the permute then swaps the halves to
    // complete the 32-byte reversal.
    const __m256i lanes = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13,
                                           12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_permute2x128_si256(_mm256_shuffle_epi8(x, lanes), _mm256_shuffle_epi8(x, lanes), 1);
}

__attribute__((target("avx2"))) inline __m256i ReverseWords32(__m256i x) {
    // The pairs change places while the two bytes of each keep their order, so samples stay whole.
    const __m256i lanes = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12,
                                           13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    const __m256i y = _mm256_shuffle_epi8(x, lanes);
    return _mm256_permute2x128_si256(y, y, 1);
}

__attribute__((target("avx2"))) inline __m256i ReverseLongs32(__m256i x) {
    return _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// Maps each byte through the table: the 3-, 2- and 3-bit fields in reverse order.
__attribute__((target("avx2"))) inline __m256i Wily32(__m256i x) {
    // AVX2 has no byte-wise shift, so 16-bit lanes are shifted and the mask removes bits that
    // crossed over from the neighbouring byte. As an example, 0x47 becomes 0xE2.
    const __m256i top = _mm256_and_si256(_mm256_slli_epi16(x, 5), _mm256_set1_epi8(static_cast<char>(0xE0)));
    const __m256i middle = _mm256_and_si256(x, _mm256_set1_epi8(0x18));
    const __m256i bottom = _mm256_and_si256(_mm256_srli_epi16(x, 5), _mm256_set1_epi8(0x07));
    return _mm256_or_si256(top, _mm256_or_si256(middle, bottom));
}

// Reverses [0, n) in units whose order Reverse32 reverses within 32 bytes; the middle left
// (fewer than 64 bytes, whole units) goes to `rest`.
template <__m256i (*Reverse32)(__m256i), bool kWily>
__attribute__((target("avx2"))) size_t SwapEnds(UInt8* b, size_t n) {
    // i + j stays equal to n, so the caller finds the middle from i alone, as [i, n - i). With n =
    // 100 one pass leaves bytes 32 to 67.
    size_t i = 0, j = n;
    while (j - i >= 64) {
        // Both blocks are loaded before either is stored; the 64-byte minimum keeps them from
        // overlapping.
        __m256i front = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        __m256i back = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j - 32));
        front = Reverse32(front);
        back = Reverse32(back);
        if (kWily) {
            front = Wily32(front);
            back = Wily32(back);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i), back);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + j - 32), front);
        i += 32;
        j -= 32;
    }
    return i;
}

__attribute__((target("avx2"))) void AvxFlipBytes(void* p, size_t count) {
    if (count < 2) return;
    auto* b = static_cast<UInt8*>(p);
    const size_t i = SwapEnds<ReverseBytes32, false>(b, count);
    std::reverse(b + i, b + count - i);
}

__attribute__((target("avx2"))) void AvxFlipWords(void* p, size_t count) {
    auto* b = static_cast<UInt8*>(p);
    // Rounding down to whole units keeps the blocks taken from the end on unit boundaries; an odd
    // count would otherwise split samples.
    const size_t n = count / 2 * 2;
    const size_t i = SwapEnds<ReverseWords32, false>(b, n);
    PlainFlipWords(b + i, n - 2 * i);
}

__attribute__((target("avx2"))) void AvxFlipLongs(void* p, size_t count) {
    auto* b = static_cast<UInt8*>(p);
    const size_t n = count / 4 * 4;
    const size_t i = SwapEnds<ReverseLongs32, false>(b, n);
    PlainFlipLongs(b + i, n - 2 * i);
}

__attribute__((target("avx2"))) void AvxFlipORVEBytes(void* p, size_t count) {
    if (count < 2) return;
    auto* b = static_cast<UInt8*>(p);
    const size_t i = SwapEnds<ReverseBytes32, true>(b, count);
    // The plain kernel does nothing for fewer than two bytes, so a lone middle byte, as with count
    // 65, must be mapped here.
    if (count - 2 * i == 1)
        b[i] = WilyTable[b[i]];  // the middle byte stays where it is, mapped
    else
        PlainFlipORVEBytes(b + i, count - 2 * i);
}

__attribute__((target("avx2"))) void AvxToggleBytes(void* p, size_t count) {
    auto* b = static_cast<UInt8*>(p);
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i), _mm256_xor_si256(x, flip));
    }
    PlainToggleBytes(b + i, count - i);
}

// 64 bytes of pairs to 32 bytes: `Half` makes each 16-bit pair its 8-bit result.
template <__m256i (*Half)(__m256i)>
__attribute__((target("avx2"))) size_t Narrow(UInt8* b, size_t count) {
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m256i x = Half(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)));
        const __m256i y = Half(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 32)));
        // The pack leaves the order x low, y low, x high, y high, which the permute straightens.
        // Half must keep each 16-bit lane at 255 or less, or the pack would saturate it.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(x, y), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i / 2), packed);
    }
    return i;
}

__attribute__((target("avx2"))) inline __m256i MeanOfPair(__m256i x) {
    // The pair's first byte in memory is the low half of its lane.
    const __m256i low = _mm256_and_si256(x, _mm256_set1_epi16(0x00FF));
    const __m256i high = _mm256_srli_epi16(x, 8);
    return _mm256_srli_epi16(_mm256_add_epi16(low, high), 1);
}

__attribute__((target("avx2"))) inline __m256i FirstOfPair(__m256i x) {
    return _mm256_and_si256(x, _mm256_set1_epi16(0x00FF));
}

__attribute__((target("avx2"))) void AvxCrushStereo(void* p, size_t count) {
    if (count < 2) return;
    auto* b = static_cast<UInt8*>(p);
    const size_t i = Narrow<MeanOfPair>(b, count);
    // The tail goes on at output i / 2 with input from i. Calling the plain kernel on b + i would
    // put the results in the wrong place.
    for (size_t k = i / 2; k < count / 2; ++k)
        b[k] = static_cast<UInt8>((unsigned{b[2 * k]} + b[2 * k + 1]) >> 1);
}

__attribute__((target("avx2"))) void AvxCrushWords(void* p, size_t count) {
    auto* b = static_cast<UInt8*>(p);
    const size_t i = Narrow<FirstOfPair>(b, count);
    for (size_t k = i / 2; k < count / 2; ++k)
        b[k] = b[2 * k];
}

// The initialisers are positional, so both tables must follow the member order of
// ClassicSampleKernels.
constexpr ClassicSampleKernels kPlain{PlainFlipBytes,   PlainFlipWords,   PlainFlipLongs, PlainFlipORVEBytes,
                                      PlainToggleBytes, PlainCrushStereo, PlainCrushWords};
constexpr ClassicSampleKernels kAvx2{AvxFlipBytes,   AvxFlipWords,   AvxFlipLongs, AvxFlipORVEBytes,
                                     AvxToggleBytes, AvxCrushStereo, AvxCrushWords};

}  // namespace

const ClassicSampleKernels& ClassicPlainKernels() {
    return kPlain;
}

const ClassicSampleKernels* ClassicVectorKernels() {
    // Null means the AVX2 routines must not be called, since their instructions would fault on
    // this processor.
    return (VYProcessorFeatures() & kVYProcessorAVX2) ? &kAvx2 : nullptr;
}
