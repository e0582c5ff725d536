// Bit access to a Stream: 32-bit big-endian words, most significant bit first. Reads past
// `bitLimit` give zero bits without touching the data; a reader that peeked at more bits than
// the code it found gives the surplus back.
#pragma once

#include <cstdint>

#include "codecs/image/h26x/core/h26x_state.h"
#include "host/core/endian.h"

namespace h26x_stream_detail {
inline uint32_t Shr(uint32_t v, int32_t n) {
    return n >= 32 ? 0 : v >> n;
}
inline uint32_t Shl(uint32_t v, int32_t n) {
    return n >= 32 ? 0 : v << n;
}
// Word `index` of the data; the bytes of a last partial word past the data read as 0.
inline uint32_t LoadWord(const Stream* s, int32_t index) {
    const int64_t at = 4 * static_cast<int64_t>(index);
    if (at + 4 <= s->byteCount) return LoadBE32(s->data + at);
    uint32_t v = 0;
    for (int64_t i = 0; i < 4; ++i) v = (v << 8) | (at + i < s->byteCount ? s->data[at + i] : 0u);
    return v;
}
}  // namespace h26x_stream_detail

// Starts reading `bytes` bytes of data (negative: the size is not given).
inline void StreamStartReading(Stream* s, uint8_t* data, int32_t bytes) {
    s->wordBase += s->wordIndex;
    s->data = data;
    s->word = 0;
    s->bitsLeft = 0;
    s->wordIndex = 0;
    s->bitPos = 0;
    s->bitLimit = bytes < 0 || bytes > 0x0FFFFFFB ? 0x7FFFFFFF : ((bytes + 3) / 4) * 32;
    s->byteCount = bytes < 0 ? 0x7FFFFFFF : bytes;
}

// The next n bits, 1 <= n <= 32.
inline uint32_t StreamGetBits(Stream* s, int32_t n) {
    using namespace h26x_stream_detail;
    s->bitPos += n;
    if (s->bitsLeft >= n) {
        s->bitsLeft -= n;
        return Shr(s->word, s->bitsLeft) & s->mask[n];
    }
    const int32_t b = s->bitsLeft;
    uint32_t v = Shl(s->word, n - b) & s->mask[n];
    s->bitsLeft = b + 32 - n;
    if (s->bitPos > s->bitLimit) {
        s->word = 0;
        ++s->wordIndex;
    } else {
        s->word = LoadWord(s, s->wordIndex);
        ++s->wordIndex;
        v |= Shr(s->word, s->bitsLeft) & s->mask[n - b];
    }
    return v;
}

// Gives back the last k bits read (k <= 32).
inline void StreamGiveBack(Stream* s, int32_t k) {
    s->bitsLeft += k;
    s->bitPos -= k;
    if (s->bitsLeft > 32) {
        s->bitsLeft -= 32;
        --s->wordIndex;
        s->word = static_cast<int64_t>(s->wordIndex) * 32 <= s->bitLimit && s->wordIndex >= 1
                      ? h26x_stream_detail::LoadWord(s, s->wordIndex - 1)
                      : 0;
    }
}

// Starts writing into `data` (whole 32-bit words).
inline void StreamStartWriting(Stream* s, uint8_t* data) {
    s->wordBase += s->wordIndex;
    s->data = data;
    s->word = 0;
    s->bitsLeft = 32;
    s->wordIndex = 0;
    s->bitPos = 0;
}

// Writes the low n bits of v, 1 <= n <= 32.
inline void StreamPutBits(Stream* s, uint32_t v, int32_t n) {
    using namespace h26x_stream_detail;
    v &= s->mask[n];
    if (s->bitsLeft >= n) {
        s->bitsLeft -= n;
        s->word |= Shl(v, s->bitsLeft);
        return;
    }
    StoreBE32(s->data + 4 * static_cast<intptr_t>(s->wordIndex), s->word | Shr(v, n - s->bitsLeft));
    ++s->wordIndex;
    s->bitsLeft += 32 - n;
    s->word = Shl(v, s->bitsLeft);
}

// Before a start code: the free bits of a partly filled byte stay 0.
inline void StreamAlignByte(Stream* s) {
    s->bitsLeft -= s->bitsLeft % 8;
}

// The byte position of the next bit written.
inline int32_t StreamWriterBytePosition(const Stream* s) {
    return 4 * s->wordIndex + (32 - s->bitsLeft) / 8;
}

// Stores the word being filled (its free bits 0) without advancing, so the output so far is
// whole in the buffer.
inline void StreamWriterFlush(Stream* s) {
    if (s->bitsLeft < 32) StoreBE32(s->data + 4 * static_cast<intptr_t>(s->wordIndex), s->word);
}
