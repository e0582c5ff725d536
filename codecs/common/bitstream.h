// Big-endian bit reading and writing: bits are taken from and put into the most
// significant end of each byte first, as in JPEG, H.26x, MPEG audio and most codecs.
//
// The reader never touches a byte outside the buffer it was given. It keeps up to 64
// bits in a cache, refilled eight bytes at a time while eight remain and byte by byte in
// the last eight. Reads past the end give zero bits and set a sticky flag (`Ok()` turns
// false), so a parser may read a whole syntax element and test once afterwards; so does
// an Exp-Golomb code that does not fit 32 bits.
//
// The writer puts bits into a caller's buffer of fixed capacity; what does not fit is
// dropped and turns `Ok()` false, nothing is written past the capacity.
//
// Emulation-prevention bytes (H.264's 0x000003) and JPEG's stuffed 0xFF00 are the codecs'
// own business: remove them before reading, or read with a codec reader.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "host/core/endian.h"

class BitReader {
  public:
    BitReader() = default;
    BitReader(const uint8_t* data, size_t size) : begin_(data), next_(data), end_(data + size) {}

    // Bits read or skipped since the start, including any read past the end.
    uint64_t Position() const { return static_cast<uint64_t>(next_ - begin_) * 8 + padding_ - count_; }
    uint64_t SizeInBits() const { return static_cast<uint64_t>(end_ - begin_) * 8; }
    // Bits left before the end; 0 once past it.
    uint64_t BitsLeft() const {
        const uint64_t pos = Position(), size = SizeInBits();
        return pos < size ? size - pos : 0;
    }
    bool ByteAligned() const { return (Position() & 7) == 0; }
    // False once a read went past the end or an Exp-Golomb code was longer than 32 bits.
    bool Ok() const { return !failed_ && Position() <= SizeInBits(); }

    // The next n bits (0 <= n <= 32) without consuming them.
    uint32_t Peek(int n) {
        if (count_ < n) Refill();
        return n == 0 ? 0 : static_cast<uint32_t>(cache_ >> (64 - n));
    }
    // The next n bits (0 <= n <= 32).
    uint32_t Read(int n) {
        const uint32_t v = Peek(n);
        Consume(n);
        return v;
    }
    bool ReadBit() { return Read(1) != 0; }
    // Skips any number of bits, also past the end (which makes Ok() false).
    void Skip(uint64_t n) {
        if (n < 64 && n <= static_cast<uint64_t>(count_)) {
            Consume(static_cast<int>(n));
        } else {
            SeekBits(Position() + n);
        }
    }
    void AlignToByte() { Skip((8 - (Position() & 7)) & 7); }
    // Moves to an absolute bit position (past the end is allowed and makes Ok() false).
    void SeekBits(uint64_t position);

    // Exp-Golomb codes: ue(v) for 0 .. 2^32-2, se(v) for -(2^31-1) .. 2^31-1. A code with
    // 32 or more leading zeros fails (UINT32_MAX, or 0 for se).
    uint32_t ReadUE() {
        if (count_ < 32) Refill();
        const int zeros = std::countl_zero(cache_);
        if (zeros <= 15) {  // 31 bits at most, always in the cache after a refill
            const int length = 2 * zeros + 1;
            const uint32_t v = static_cast<uint32_t>(cache_ >> (64 - length)) - 1;
            Consume(length);
            return v;
        }
        return ReadLongUE();
    }
    int32_t ReadSE() {
        const uint32_t c = ReadUE();
        if (c == UINT32_MAX) return 0;
        return (c & 1) ? static_cast<int32_t>((c >> 1) + 1) : -static_cast<int32_t>(c >> 1);
    }

  private:
    friend class VlcTable;  // decodes from the cache directly

    void Consume(int n) {  // n < 64 and n <= count_
        cache_ <<= n;
        count_ -= n;
    }
    // Fills the cache to at least 57 bits, or to 64 with zero bits once the data is used up.
    void Refill() {
        if (end_ - next_ >= 8) {
            // Whole bytes go in; the bits of the byte that does not fit are already its
            // first bits, so the next refill ORs in the same values.
            cache_ |= LoadBE64(next_) >> count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        RefillTail();
    }
    void RefillTail();
    uint32_t ReadLongUE();

    const uint8_t* begin_ = nullptr;
    const uint8_t* next_ = nullptr;  // the next byte to enter the cache
    const uint8_t* end_ = nullptr;
    uint64_t cache_ = 0;    // unread bits, most significant first; zero below count_
    int count_ = 0;         // bits in the cache
    uint64_t padding_ = 0;  // zero bits put in the cache past the end
    bool failed_ = false;
};

class BitWriter {
  public:
    BitWriter(uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    // The low n bits of value (0 <= n <= 32; higher bits of value are ignored).
    void Put(uint32_t value, int n) {
        if (n == 0) return;
        if (count_ + n > 64) FlushBytes();
        const uint64_t bits = n == 32 ? value : value & ((1u << n) - 1);
        cache_ |= bits << (64 - count_ - n);
        count_ += n;
    }
    void PutBit(bool bit) { Put(bit ? 1 : 0, 1); }
    // Exp-Golomb: ue(v) for 0 .. 2^32-2 and se(v) for -(2^31-1) .. 2^31-1; a value
    // outside writes nothing and makes Ok() false.
    void PutUE(uint32_t value);
    void PutSE(int32_t value);
    // Zero bits up to the next byte boundary.
    void AlignZero() { Put(0, (8 - (count_ & 7)) & 7); }

    uint64_t BitCount() const { return static_cast<uint64_t>(written_) * 8 + dropped_ + count_; }
    // Writes out what is cached, padding a last partial byte with zero bits, and gives the
    // number of bytes in the buffer. Bits put afterwards start at the next byte.
    size_t Finish();
    bool Ok() const { return !failed_ && dropped_ == 0; }

  private:
    void FlushBytes();

    uint8_t* buffer_;
    size_t capacity_;
    size_t written_ = 0;    // bytes stored in the buffer
    uint64_t dropped_ = 0;  // bits that did not fit
    uint64_t cache_ = 0;    // bits not yet stored, most significant first
    int count_ = 0;
    bool failed_ = false;
};
