// What one selector of an interface is: its number, its parameter types, its result
// type and its layout word. The interface headers (host/interfaces/*_glue.h, written
// from the tables in host/interfaces/tables/) declare one type per selector in the
// `selectors` namespace:
//
//   namespace selectors {
//   struct MediaGetSampleDescription
//       : SelectorInterface<kMediaGetSampleDescriptionSelect, VYStatus(SInt32, Handle)> {};
//   }
//
// A component's table row names that type (host/components/dispatch.h), so the
// build checks each routine against the interface instead of against a number.
//
// The layout word is the 32-bit procedure-information word: bits 0-3 calling
// convention (ignored), bits 4-5 the result size code, then two bits per parameter,
// storage first (0 none, 1 one byte, 2 two bytes, 3 four bytes). A pointer-sized
// value counts as one four-byte field, a 64-bit integer as one or two, another
// 8-byte value as two. An interface whose definition states a word keeps it (and
// the build checks that it fits the parameters); the others get the word their
// parameter types give, a 64-bit integer in one field.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "host/core/types.h"

namespace selector_layout {

// How a value reads in a layout word.
enum class Code : unsigned char {
    kOne = 1,
    kTwo = 2,
    kFour = 3,
    kFourOrEight,  // 64-bit integer: one field (a pointer-sized value) or two
    kEight,        // other 8-byte value: two fields
};

template <class T>
constexpr Code CodeOf() {
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        return Code::kFour;
    } else if constexpr (sizeof(T) == 1) {
        return Code::kOne;
    } else if constexpr (sizeof(T) == 2) {
        return Code::kTwo;
    } else if constexpr (sizeof(T) == 4) {
        return Code::kFour;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return Code::kFourOrEight;
    } else {
        return Code::kEight;
    }
}

template <class R>
constexpr unsigned ResultCode() {
    if constexpr (std::is_void_v<R>) {
        return 0;
    } else if constexpr (sizeof(R) == 1) {
        return 1;
    } else if constexpr (sizeof(R) == 2) {
        return 2;
    } else {
        return 3;
    }
}

// Matches the parameter codes against the two-bit fields of `word` from `bit` on;
// the word must end exactly where the parameters do.
constexpr bool MatchCodes(const Code* codes, size_t count, UInt32 word, unsigned bit) {
    auto field = [&](unsigned at) -> unsigned { return at >= 32 ? 0u : (word >> at) & 3u; };
    if (count == 0) return bit >= 32 || (word >> bit) == 0;
    if (bit >= 32) return false;
    switch (codes[0]) {
        case Code::kOne:
        case Code::kTwo:
        case Code::kFour:
            return field(bit) == static_cast<unsigned>(codes[0]) &&
                   MatchCodes(codes + 1, count - 1, word, bit + 2);
        case Code::kEight:
            return field(bit) == 3 && bit + 2 < 32 && field(bit + 2) == 3 &&
                   MatchCodes(codes + 1, count - 1, word, bit + 4);
        case Code::kFourOrEight:
            if (field(bit) != 3) return false;
            if (MatchCodes(codes + 1, count - 1, word, bit + 2)) return true;
            return bit + 2 < 32 && field(bit + 2) == 3 && MatchCodes(codes + 1, count - 1, word, bit + 4);
    }
    return false;
}

// Whether `word` describes a call of result R and parameters A (after the storage).
template <class R, class... A>
constexpr bool Matches(UInt32 word) {
    if (((word >> 4) & 3u) != ResultCode<R>()) return false;
    const Code codes[] = {Code::kFour, CodeOf<A>()...};
    return MatchCodes(codes, sizeof...(A) + 1, word, 6);
}

// One parameter's bits in a computed word, and how many bits they take.
template <class T>
constexpr UInt32 Bits(unsigned* width) {
    *width = 2;
    if constexpr (std::is_pointer_v<T>) {
        return 3;
    } else if constexpr (sizeof(T) == 1) {
        return 1;
    } else if constexpr (sizeof(T) == 2) {
        return 2;
    } else if constexpr (sizeof(T) == 4 || std::is_integral_v<T> || std::is_enum_v<T>) {
        return 3;  // a 64-bit integer travels in one pointer-sized slot
    } else {
        *width = 4;
        return 0xF;
    }
}

// The word the types give: result, storage, then each parameter.
template <class R, class... A>
constexpr UInt32 Computed() {
    UInt32 word = (ResultCode<R>() << 4) | (3u << 6);
    unsigned bit = 8;
    ((word |=
      [&] {
          unsigned width = 0;
          const UInt32 placed = Bits<A>(&width) << bit;
          bit += width;
          return placed;
      }()),
     ...);
    (void)bit;
    return word;
}

}  // namespace selector_layout

// A number the interface reserves, with no parameters known here: a table may accept or
// refuse it, never give it a routine.
template <SInt16 Number>
struct SelectorNumber {
    static constexpr SInt16 kSelector = Number;
};

template <SInt16 Number, class Signature, UInt32 StatedLayout = 0>
struct SelectorInterface;

template <SInt16 Number, class R, class... A, UInt32 StatedLayout>
struct SelectorInterface<Number, R(A...), StatedLayout> {
    static constexpr SInt16 kSelector = Number;
    using Result = R;
    using Params = std::tuple<A...>;
    static constexpr UInt32 kLayout = StatedLayout ? StatedLayout : selector_layout::Computed<R, A...>();
    static_assert(selector_layout::Matches<R, A...>(kLayout),
                  "the stated layout word does not describe the selector's parameters");
};
