// The H.261 bit reader: 32-bit big-endian words, most significant bit first. Bits past
// `bitLimit` read as zero; a lookahead gives its surplus bits back.
//
// A data size need not be a whole number of words: the last word is assembled from the bytes
// that exist, the rest zero, so nothing past the data is ever read and its final bits are kept.
#pragma once

#include <cstdint>

#include "codecs/image/h26x/h261/h261_state.h"
#include "host/core/endian.h"

inline constexpr int32_t kH261NoBitLimit = 0x7FFFFFFF;

// Word w of the data, with bytes past the known size read as zero; 0 for a word past it.
inline uint32_t H261_LoadWord(const H261Stream* s, int32_t w) {
    const uint8_t* p = s->buffer + 4 * static_cast<intptr_t>(w);
    if (s->bitLimit == kH261NoBitLimit) return LoadBE32(p);
    const int64_t bytesLeft = static_cast<int64_t>(s->bitLimit / 8) - 4 * static_cast<int64_t>(w);
    if (bytesLeft >= 4) return LoadBE32(p);
    uint32_t v = 0;
    for (int32_t i = 0; i < 4; ++i)
        v = (v << 8) | (i < bytesLeft ? p[i] : 0u);
    return v;
}

// Starts reading `bytes` bytes (negative: the size is not given) as a new picture's data.
inline void H261_StartReading(H261Stream* s, uint8_t* data, int32_t bytes) {
    s->totalWords += s->wordIndex;
    s->buffer = data;
    s->word = 0;
    s->bitsLeft = 0;
    s->wordIndex = 0;
    s->bitPosition = 0;
    // A size too large for a bit count keeps a limit (the first 256 MB) rather than none.
    s->bitLimit = bytes < 0                     ? kH261NoBitLimit
                  : bytes > kH261NoBitLimit / 8 ? (kH261NoBitLimit / 8) * 8
                                                : bytes * 8;
}

// The next n bits, 1 <= n <= 20.
inline uint32_t H261_GetBits(H261Stream* s, int32_t n) {
    s->bitPosition += n;
    if (s->bitsLeft >= n) {
        s->bitsLeft -= n;
        return (s->word >> s->bitsLeft) & s->mask[n];
    }
    const int32_t k = n - s->bitsLeft;
    uint32_t value = (s->word << k) & s->mask[n];
    s->bitsLeft = 32 - k;
    // Load the next word while any of its bits lie inside the data.
    if (static_cast<int64_t>(s->wordIndex) * 32 >= s->bitLimit) {
        s->word = 0;
        ++s->wordIndex;
    } else {
        s->word = H261_LoadWord(s, s->wordIndex);
        ++s->wordIndex;
        value |= (s->word >> s->bitsLeft) & s->mask[k];
    }
    return value;
}

// Gives back the last n bits read, 0 <= n <= 31.
inline void H261_GiveBack(H261Stream* s, int32_t n) {
    s->bitsLeft += n;
    if (s->bitsLeft > 32) {
        s->bitsLeft -= 32;
        --s->wordIndex;
        if (s->wordIndex >= 1 && static_cast<int64_t>(s->wordIndex - 1) * 32 < s->bitLimit)
            s->word = H261_LoadWord(s, s->wordIndex - 1);
    }
    s->bitPosition -= n;
}
