/*
 * Reverses the bytes of 16- and 32-bit units, in plain C++ and, on x86, with SSSE3 and AVX2
 * shuffles. ByteSwap() hands out the pair of functions that the kernel family picked for this
 * processor, and callers go through those pointers. Each vector kernel does the bulk in wide
 * blocks and passes the remainder down, AVX2 to SSSE3 and SSSE3 to plain, so a count need not be a
 * multiple of the block size. Counts are in units, not bytes.
 */
#include "codecs/common/byte_swap.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Undefined on other processors, where #if reads it as 0: the vector kernels and their rows in
// kVariants then drop out together.
#define VY_X86_KERNELS 1
#endif

namespace {

// ---- Plain C++ ---------------------------------------------------------------------

void Swap16Plain(const uint8_t* src, uint8_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Both bytes are read before either is written, so swapping in place works: 12 34 becomes
        // 34 12.
        const uint8_t a = src[2 * i], b = src[2 * i + 1];
        dst[2 * i] = b;
        dst[2 * i + 1] = a;
    }
}

void Swap32Plain(const uint8_t* src, uint8_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // In place, storing d first would destroy a if a had not been read already.
        const uint8_t a = src[4 * i], b = src[4 * i + 1], c = src[4 * i + 2], d = src[4 * i + 3];
        dst[4 * i] = d;
        dst[4 * i + 1] = c;
        dst[4 * i + 2] = b;
        dst[4 * i + 3] = a;
    }
}

#if VY_X86_KERNELS

// The plain loops are already vectorised with SSE2 by the compiler (the x86-64 baseline),
// and hand-written SSE2 was no faster, so the vector variants start with SSSE3's byte
// shuffle. Each vector loop leaves the last units for narrower code, so no load or store
// reaches past either buffer; the loads of a block come before its stores, which keeps
// src == dst right.

__attribute__((target("ssse3"))) void Swap16SSSE3(const uint8_t* src, uint8_t* dst, size_t count) {
    // Result byte k is source byte order[k], with the lowest address listed first, so the pairs 1,
    // 0 and 3, 2 swap neighbours.
    const __m128i order = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    size_t i = 0;
    // Sixteen units are 32 bytes, two registers. A count of 29 goes as 16 here, 8 in the next loop
    // and 5 in the plain one.
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_shuffle_epi8(a, order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 16), _mm_shuffle_epi8(b, order));
    }
    for (; i + 8 <= count; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_shuffle_epi8(a, order));
    }
    Swap16Plain(src + 2 * i, dst + 2 * i, count - i);
}

__attribute__((target("ssse3"))) void Swap32SSSE3(const uint8_t* src, uint8_t* dst, size_t count) {
    const __m128i order = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_shuffle_epi8(a, order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i + 16), _mm_shuffle_epi8(b, order));
    }
    // Runs at most once, since fewer than 8 units are left.
    for (; i + 4 <= count; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_shuffle_epi8(a, order));
    }
    Swap32Plain(src + 4 * i, dst + 4 * i, count - i);
}

__attribute__((target("avx2"))) void Swap16AVX2(const uint8_t* src, uint8_t* dst, size_t count) {
    // The 256-bit shuffle works on each 128-bit half by itself, so the indices start again at 0
    // for the upper half. No unit straddles the halves.
    const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                           1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), _mm256_shuffle_epi8(a, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i + 32), _mm256_shuffle_epi8(b, order));
    }
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), _mm256_shuffle_epi8(a, order));
    }
    // The compiler does not clear the upper halves before a tail call; SSE code run with
    // them dirty is several times slower on some processors.
    _mm256_zeroupper();
    // At most 15 units are left. A count of 61 takes 32 and 16 above, then 8 and 5 in here.
    Swap16SSSE3(src + 2 * i, dst + 2 * i, count - i);
}

__attribute__((target("avx2"))) void Swap32AVX2(const uint8_t* src, uint8_t* dst, size_t count) {
    const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                                           3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), _mm256_shuffle_epi8(a, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i + 32), _mm256_shuffle_epi8(b, order));
    }
    for (; i + 8 <= count; i += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), _mm256_shuffle_epi8(a, order));
    }
    // Has to stay after the last 256-bit operation and before the SSSE3 call.
    _mm256_zeroupper();
    Swap32SSSE3(src + 4 * i, dst + 4 * i, count - i);
}

#endif

// The order matters, because ChooseKernelVariant keeps the last row whose needs are met. The AVX2
// row also asks for SSSE3 because its kernels call the SSSE3 ones for their tails. Both functions
// in a row have the same type, so exchanging them would still compile.
constexpr KernelVariant<ByteSwapKernels> kVariants[] = {
    {"plain", 0, {Swap16Plain, Swap32Plain}},
#if VY_X86_KERNELS
    {"ssse3", kCPUSSSE3, {Swap16SSSE3, Swap32SSSE3}},
    {"avx2", kCPUAVX2 | kCPUSSSE3, {Swap16AVX2, Swap32AVX2}},
#endif
};

// Initialised at compile time, so it can be used even from another file's static initialiser.
constinit KernelFamily<ByteSwapKernels> kByteSwap{"byte swap", kVariants};

}  // namespace

// The reference points into kVariants and stays valid for the whole process.
const ByteSwapKernels& ByteSwap() {
    return kByteSwap.Get();
}

// Handing out the family does not make the choice; only Get() or Chosen() does.
const KernelFamily<ByteSwapKernels>& ByteSwapFamily() {
    return kByteSwap;
}
