// Variable-length code tables (Huffman and other prefix codes) with a fast lookup.
//
// A table is built once from its codes, explicit (code word, length, symbol) or canonical
// (JPEG's counts per length with the symbol list, or deflate's length per symbol), and
// decodes one symbol per call with one lookup for codes of up to `rootBits` bits and
// one more per further level for longer ones. Codes are checked while the table is
// built: a code that is the prefix of another, two equal codes, a code longer than 32
// bits or a set of lengths that claims more codes than there is room for gives
// kErrCodecBadData, so a table from a file can be built without checking it first.
// Codes need not fill the code space; a bit pattern no code starts decodes as kVlcInvalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/common/bitstream.h"
#include "host/core/types.h"

inline constexpr int kVlcMaxLength = 32;
inline constexpr int32_t kVlcInvalid = INT32_MIN;  // no symbol may have this value

struct VlcCode {
    uint32_t bits;   // the code word in its low `length` bits, first bit most significant
    uint8_t length;  // 1 .. 32
    int32_t symbol;
};

// Codes for JPEG's form: counts[i] codes of length i + 1 (i < 16), taking their symbols
// in order. kErrCodecBadData when the counts overfill a length or do not add up to the
// number of symbols.
VYStatus CanonicalCodesFromCounts(std::span<const uint8_t> counts, std::span<const int32_t> symbols,
                               std::vector<VlcCode>* codes);
// Codes for deflate's form: symbol i has length lengths[i] (0: the symbol has no code),
// shorter codes first and, within a length, lower symbols first.
VYStatus CanonicalCodesFromLengths(std::span<const uint8_t> lengths, std::vector<VlcCode>* codes);

class VlcTable {
  public:
    // rootBits (1 .. 16) is the width of the first lookup; 9 suits most codecs.
    VYStatus Build(std::span<const VlcCode> codes, int rootBits = 9);

    // The next symbol, consuming its code; kVlcInvalid (consuming nothing of the pattern
    // that failed) when no code matches. Reads past the end decode zero bits and leave
    // the reader not Ok().
    int32_t Decode(BitReader& reader) const {
        if (entries_.empty()) return kVlcInvalid;
        const Entry* level = entries_.data();
        int bits = rootBits_;
        for (;;) {
            const Entry e = level[reader.Peek(bits)];
            // Peek left at least `bits` bits in the cache, and a code takes no more.
            if (e.length > 0) {
                reader.Consume(e.length);
                return e.value;
            }
            if (e.length == 0) return kVlcInvalid;
            reader.Consume(bits);
            level = entries_.data() + e.value;
            bits = -e.length;
        }
    }

    bool empty() const { return entries_.empty(); }
    size_t EntryCount() const { return entries_.size(); }

  private:
    struct Entry {
        int32_t value;  // the symbol, or the start of the next level
        int8_t length;  // > 0: code bits within this level; < 0: -(next level's bits); 0: no code
    };
    VYStatus FillLevel(std::vector<VlcCode>& codes, size_t start, int bits);

    std::vector<Entry> entries_;
    int rootBits_ = 0;
};
