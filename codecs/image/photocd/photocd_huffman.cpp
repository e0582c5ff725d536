// The residual planes' Huffman tables and the row decoder: sync search, row headers and codes.
#include <algorithm>
#include <cstring>

#include "codecs/image/photocd/photocd_records.h"
#include "host/core/endian.h"
#include "host/core/status.h"

namespace {

constexpr uint32_t kSync = 0xFFFFFE;
constexpr int32_t kSearchLimit = 65568;
constexpr int kLongestCode = 16;

// Status of a reader that ran past the plane's last byte.
constexpr VYStatus kExhausted = kErrCodecBadData;

// The bit reader over a decoder's input buffer.
struct Reader {
    HDS* d;

    VYStatus Fill(int threshold) {
        if (d->bytesLeft >= threshold || !d->source) return kErrNone;
        if (d->bytesLeft > 0 && d->readPtr != d->buffer)
            std::memmove(d->buffer, d->readPtr, static_cast<size_t>(d->bytesLeft));
        d->readPtr = d->buffer;
        int32_t got = 0;
        if (VYStatus err = PlaneTake(d->source, d->buffer + d->bytesLeft, 1024 - d->bytesLeft, &got)) return err;
        d->bytesLeft = static_cast<int16_t>(d->bytesLeft + got);
        return kErrNone;
    }

    // Tops the accumulator up a byte at a time; bytes past the plane's end are zeros, counted.
    VYStatus TopUp(int threshold) {
        while (d->bitsUsed >= 8) {
            if (d->bytesLeft < threshold)
                if (VYStatus err = Fill(threshold)) return err;
            uint32_t byte = 0;
            if (d->bytesLeft > 0) {
                byte = *d->readPtr++;
                --d->bytesLeft;
            } else {
                d->padBits = static_cast<int32_t>(d->padBits + 8);
            }
            d->accumulator = d->accumulator << 8 | byte;
            d->bitsUsed = static_cast<int16_t>(d->bitsUsed - 8);
        }
        return kErrNone;
    }

    int RealBits() const { return 32 - d->bitsUsed - d->padBits; }
    uint32_t Peek(int k) const { return (d->accumulator << d->bitsUsed) >> (32 - k); }
    void Skip(int k) { d->bitsUsed = static_cast<int16_t>(d->bitsUsed + k); }
};

// Finds the next sync from the current bit and reads the header after it; *row and *type are the row
// number and plane type.
VYStatus NextSync(Reader& r, int32_t flags, int* row, int* type) {
    int32_t tries = 0;
    for (;;) {
        if (VYStatus err = r.TopUp(32)) return err;
        if (r.RealBits() < 24) return kExhausted;
        if (r.Peek(24) == kSync) break;
        r.Skip(1);
        if (!(flags & kDecodeSearchForever) && ++tries >= kSearchLimit) return -8;
    }
    r.Skip(24);
    if (VYStatus err = r.TopUp(32)) return err;
    if (r.RealBits() < 16) return kExhausted;
    const uint32_t h = r.Peek(16);
    if (flags & kDecode16Base) {
        *type = static_cast<int>(h >> 14);
        if (*type == 1) return -9;
        if (h & 0x2000) return -2;
        *row = static_cast<int>((h >> 1) & 0xFFF);
    } else {
        *type = 0;
        if (h >> 12) return -3;
        *row = static_cast<int>((h >> 1) & 0x7FF);
    }
    if (h & 1) return -4;
    r.Skip(16);
    return kErrNone;
}

bool Accepted(int type, int32_t flags) {
    if (flags & (kDecodeAcceptC1 | kDecodeAcceptC2))
        return (type == 2 && (flags & kDecodeAcceptC1)) || (type == 3 && (flags & kDecodeAcceptC2));
    return type == 0;
}

// count codes of a table whose longest code is L bits. The reader's state lives in locals while bytes are
// taken straight from the buffer (more than 8 left, so no refill is due); the reader's own top-up, with
// its refills and zero padding, takes over near the buffer's end.
template <int kFixed>
VYStatus DecodeCodes(Reader& r, const HDSSlot& slot, int8_t* out, int count) {
    const int L = kFixed ? kFixed : slot.longest;
    const uint32_t allOnes = (1u << L) - 1;
    const auto* lengths = reinterpret_cast<const uint8_t*>(slot.lengths);
    const auto* values = reinterpret_cast<const int8_t*>(slot.values);
    HDS* d = r.d;
    uint8_t* p = d->readPtr;
    int left = d->bytesLeft, used = d->bitsUsed, pad = d->padBits;
    uint32_t acc = d->accumulator;
    auto store = [&] {
        d->readPtr = p;
        d->bytesLeft = static_cast<int16_t>(left);
        d->bitsUsed = static_cast<int16_t>(used);
        d->accumulator = acc;
    };
    for (int i = 0; i < count; ++i) {
        while (used >= 8 && left > 8) {
            acc = acc << 8 | *p++;
            --left;
            used -= 8;
        }
        if (used >= 8) {
            store();
            if (VYStatus err = r.TopUp(8)) return err;
            p = d->readPtr;
            left = d->bytesLeft;
            used = d->bitsUsed;
            pad = d->padBits;
            acc = d->accumulator;
        }
        const uint32_t code = (acc << used) >> (32 - L);
        if (code == allOnes) {  // the next row's sync
            store();
            return -6;
        }
        const int len = lengths[code];
        // An index that matches no code is bad data rather than a sample that takes no bits.
        if (len == 0 || len > 32 - used - pad) {
            store();
            return len == 0 ? kErrCodecBadData : kExhausted;
        }
        out[i] = values[code];
        used += len;
    }
    store();
    return kErrNone;
}

}  // namespace

VYStatus BuildHuffTable(const uint8_t** at, const uint8_t* end, HDS* d, int slotIndex) {
    const uint8_t* p = *at;
    if (!p || end - p < 1) return kErrCodecBadData;
    const int entries = p[0] + 1;
    if ((end - p - 1) / 4 < entries) return kErrCodecBadData;
    const uint8_t* e = p + 1;
    int longest = 0;
    for (int i = 0; i < entries; ++i)
        longest = std::max(longest, e[4 * i] + 1);
    // A length is a byte (up to 256 bits); tables are 2^L entries, so nothing longer than 16 is taken.
    if (longest > kLongestCode) return kErrCodecBadData;
    HDSSlot& slot = d->slot[slotIndex];
    DoDisposePtr(slot.values);
    DoDisposePtr(slot.lengths);
    slot.values = slot.lengths = nullptr;
    slot.longest = static_cast<int16_t>(longest);
    const Size size = Size{1} << longest;
    slot.lengths = DoNewPtr(size, kPCDHeapFirst);
    slot.values = slot.lengths ? DoNewPtr(size, kPCDHeapFirst) : nullptr;
    if (!slot.values) {
        DoDisposePtr(slot.lengths);
        slot.lengths = nullptr;
        return kErrMemFull;
    }
    auto* lengths = reinterpret_cast<uint8_t*>(slot.lengths);
    auto* values = reinterpret_cast<int8_t*>(slot.values);
    std::memset(lengths, 0, static_cast<size_t>(size));
    std::memset(values, 0, static_cast<size_t>(size));
    // Entries in stream order: the first whose code covers an index gives it its length and value.
    for (int i = 0; i < entries; ++i) {
        const int len = e[4 * i] + 1;
        const uint32_t code = LoadBE16(e + 4 * i + 1);
        const int8_t value = static_cast<int8_t>(e[4 * i + 3]);
        const uint32_t first = (code >> (16 - len)) << (longest - len);
        const uint32_t span = 1u << (longest - len);
        for (uint32_t k = first; k < first + span; ++k) {
            if (lengths[k]) continue;
            lengths[k] = static_cast<uint8_t>(len);
            values[k] = value;
        }
    }
    d->current = static_cast<int16_t>(slotIndex);
    d->bytesLeft = 0;
    d->bitsUsed = 32;
    d->padBits = 0;
    d->expectedRow = 0;
    d->readPtr = d->buffer;
    *at = e + 4 * entries;
    return kErrNone;
}

VYStatus DecodeLine(HDS* d, int8_t* out, int count, int32_t flags) {
    if (flags & kDecodeReset) {
        d->bitsUsed = 32;
        d->bytesLeft = 0;
        d->padBits = 0;
        d->readPtr = d->buffer;
    }
    const HDSSlot& slot = d->slot[d->current];
    if (!slot.lengths || !slot.values) return kErrCodecBadData;
    Reader r{d};
    if (!(flags & kDecodeSearch)) {
        if (VYStatus err = r.TopUp(32)) return err;
        if (r.RealBits() < 24 || r.Peek(24) != kSync) return -11;
        r.Skip(24);
        if (VYStatus err = r.TopUp(32)) return err;
        if (r.RealBits() < 16) return kExhausted;
        r.Skip(16);
    } else {
        for (;;) {
            int row = 0, type = 0;
            if (VYStatus err = NextSync(r, flags, &row, &type)) return err;
            if (row == d->expectedRow && Accepted(type, flags)) break;
        }
    }
    const VYStatus err =
        slot.longest == 12 ? DecodeCodes<12>(r, slot, out, count) : DecodeCodes<0>(r, slot, out, count);
    if (err) return err;
    d->expectedRow = static_cast<int16_t>(d->expectedRow + 1);
    return kErrNone;
}

void DisposeHDS(HDS* d) {
    for (HDSSlot& s : d->slot) {
        DoDisposePtr(s.values);
        DoDisposePtr(s.lengths);
        s = HDSSlot{};
    }
}
