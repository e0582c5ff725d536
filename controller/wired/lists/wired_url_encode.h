// The byte kernels of encodeURLHandle: a plain one and, where the processor has them, vector ones
// (SSSE3, AVX2), one chosen once per process. Both write exactly the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes the URL encoding of n bytes at dst (capacity at least 3 * n + kURLEncodeSlack: the
// kernels store whole words and vectors past the last byte they keep) and returns the bytes kept.
inline constexpr size_t kURLEncodeSlack = 16;
using URLEncodeKernel = size_t (*)(const uint8_t* src, size_t n, char* dst, bool form);

size_t EncodeURLBytesPlain(const uint8_t* src, size_t n, char* dst, bool form);
// The vector kernels this processor runs, the fastest last (SSSE3, AVX2); none where they are not
// built or the processor lacks SSSE3.
std::vector<URLEncodeKernel> URLEncodeVectorKernels();
// The kernel chosen for this process.
URLEncodeKernel URLEncodeChosenKernel();
