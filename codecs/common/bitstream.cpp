/*
 * Holds the slower paths of the bit reader and writer: refilling near the end of the data,
 * seeking, long Exp-Golomb codes and flushing. Both classes keep their bits at the top of a 64-bit
 * cache, with count_ telling how many are valid. Errors stay recorded while work continues, so
 * callers test Ok() at the end and call Finish() before using written bytes.
 */
#include "codecs/common/bitstream.h"

// ---- BitReader ---------------------------------------------------------------------

void BitReader::RefillTail() {
    while (count_ <= 56 && next_ < end_) {
        cache_ |= static_cast<uint64_t>(*next_++) << (56 - count_);
        count_ += 8;
    }
    if (count_ <= 56) {  // the data is used up: the rest of the cache is zero bits
        padding_ += 64 - count_;
        count_ = 64;
    }
}

void BitReader::SeekBits(uint64_t position) {
    cache_ = 0;
    count_ = 0;
    const uint64_t size = SizeInBits();
    if (position >= size) {
        next_ = end_;
        padding_ = position - size;
        return;
    }
    next_ = begin_ + position / 8;
    padding_ = 0;
    Refill();
    // Refill loads whole bytes, so the 0 to 7 bits before the position are dropped here.
    Consume(static_cast<int>(position & 7));
}

uint32_t BitReader::ReadLongUE() {
    // At least 16 leading zeros: count them a few at a time, then read the information bits.
    int zeros = 0;
    while (zeros < 32) {
        const uint32_t next = Peek(16);
        if (next != 0) {
            const int z = std::countl_zero(next) - 16;
            zeros += z;
            Consume(z + 1);  // the zeros and the one bit; Peek left at least 16 bits
            break;
        }
        Consume(16);
        zeros += 16;
    }
    if (zeros >= 32) {
        failed_ = true;
        return UINT32_MAX;
    }
    const uint32_t info = Read(zeros);
    // With 16 zeros and information bits of 5 the result is 65535 + 5 = 65540.
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + info);
}

// ---- BitWriter ---------------------------------------------------------------------

void BitWriter::FlushBytes() {
    while (count_ >= 8) {
        const uint8_t byte = static_cast<uint8_t>(cache_ >> 56);
        if (written_ < capacity_) {
            buffer_[written_++] = byte;
        } else {
            // Counted so that BitCount() still gives the full length.
            dropped_ += 8;
        }
        cache_ <<= 8;
        count_ -= 8;
    }
}

void BitWriter::PutUE(uint32_t value) {
    if (value == UINT32_MAX) {
        failed_ = true;
        return;
    }
    const uint64_t c = uint64_t{value} + 1;
    const int bits = 64 - std::countl_zero(c);  // 1 .. 32
    // Value 4 gives c = 5, three bits, written as 00 then 101.
    Put(0, bits - 1);
    Put(static_cast<uint32_t>(c), bits);
}

void BitWriter::PutSE(int32_t value) {
    if (value == INT32_MIN) {
        failed_ = true;
        return;
    }
    const int64_t v = value;
    // Maps 1, -1, 2, -2 to 1, 2, 3, 4.
    PutUE(static_cast<uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
}

size_t BitWriter::Finish() {
    AlignZero();
    FlushBytes();
    return written_;
}
