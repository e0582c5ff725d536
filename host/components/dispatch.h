// Selector tables: how a plain (non-class) component maps selectors to routines.
//
// A component declares its table as constant data at the top of its main file, one
// row per selector it lists, and its dispatch entry is one call:
//
//   constexpr SelectorEntry kFooSelectors[] = {
//       {kComponentOpenSelect,    Routine<FooOpen>,    0x3F0},
//       {kComponentCloseSelect,   Routine<FooClose>,   0x3F0},
//       {kComponentCanDoSelect,   Routine<FooCanDo>,   0x2F0},
//       {kComponentVersionSelect, Routine<FooVersion>, 0xF0},
//       {0x03,                    kSelectorAccept},          // accepted, does nothing
//       {0x12,                    kSelectorRefuse},          // refused with bad selector
//   };
//   constexpr SelectorRange kFooRanges[] = {{0x43}, {0}, {0x0F, kSelectorRefuse}};
//   constexpr SelectorTable kFooTable{kFooSelectors, 15, kFooRanges};
//
//   ComponentResult FooComponentDispatch(ComponentParameters* p, void* storage) {
//       auto* g = static_cast<FooGlobals*>(storage);
//       return DispatchComponentSelector(kFooTable, p, storage, g ? g->base : nullptr);
//   }
//
// Shape: the negative (standard) selectors -N..-1 come first (slot = selector + N);
// then positive ranges of 256 selectors (128 for families that use that width):
// range r holds selectors r*width .. r*width + count - 1. Slots a range declares but
// no row lists hold the range's fill (kSelectorUnimplemented unless given).
//
// Rules, for a selector that is:
//  - outside the table, or kSelectorUnimplemented: passed on unchanged to the base
//    (DelegateComponentCall) when the component has one, else kErrBadComponentSelector;
//  - kSelectorAccept: returns 0 without doing anything;
//  - kSelectorRefuse, or a routine whose layout word is 0: kErrBadComponentSelector;
//  - a routine: called with the instance storage first and the block's parameters.
// CanDo answers from the same rules: 1 for a routine (with a layout word) or an
// accepted entry, 0 for a refused one, and the base's answer (0 without a base)
// for the rest.
//
// Routine<F> unpacks the block by F's own C++ signature (storage pointer first,
// then each parameter from its slot), so no function pointer is ever cast. The
// layout word is the 32-bit procedure-information word, kept as data: bits 0-3
// calling convention (ignored), bits 4-5 the result size code, then two bits per
// parameter, storage first (0 none, 1 one byte, 2 two bytes, 3 four bytes). Each
// row's word is checked against the routine's signature at compile time; a
// pointer-sized value counts as one four-byte word, a 64-bit integer as one or two,
// another 8-byte value as two. A row that does not agree does not compile.
#pragma once

#include <cstddef>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "host/components/components.h"
#include "host/core/status.h"

// The routine a dispatcher calls: storage and the block.
using ComponentThunk = ComponentResult (*)(void* storage, const ComponentParameters* params);

// Entry kinds, with the words 32-bit tables used for the special entries.
enum class SelectorKind : uint32_t {
    kUnimplemented = 0,
    kRoutine = 1,
    kAccept = 0xFFFFFFFE,
    kRefuse = 0xFFFFFFFF,
};

struct SelectorRoutine {
    SelectorKind kind;
    ComponentThunk call;
    bool (*layoutMatches)(UInt32 layout);  // null for the special entries
};

inline constexpr SelectorRoutine kSelectorUnimplemented{SelectorKind::kUnimplemented, nullptr, nullptr};
inline constexpr SelectorRoutine kSelectorAccept{SelectorKind::kAccept, nullptr, nullptr};
inline constexpr SelectorRoutine kSelectorRefuse{SelectorKind::kRefuse, nullptr, nullptr};

namespace dispatch_detail {

template <class F>
struct RoutineTraits;
template <class R, class S, class... A>
struct RoutineTraits<R (*)(S, A...)> {
    using Result = R;
    using Storage = S;
    using Params = std::tuple<A...>;
    static constexpr size_t kArity = sizeof...(A);
};
template <class R, class S, class... A>
struct RoutineTraits<R (*)(S, A...) noexcept> : RoutineTraits<R (*)(S, A...)> {};

// Size code patterns: how a value reads in a layout word.
enum class Code : unsigned char {
    kOne = 1,
    kTwo = 2,
    kFour = 3,
    kFourOrEight,  // 64-bit integer: one word (pointer-sized value) or two
    kEight,        // other 8-byte value: two words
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

template <auto F>
constexpr bool LayoutMatches(UInt32 word) {
    using T = RoutineTraits<decltype(F)>;
    if (((word >> 4) & 3u) != ResultCode<typename T::Result>()) return false;
    return []<size_t... I>(UInt32 w, std::index_sequence<I...>) {
        const Code codes[] = {Code::kFour, CodeOf<std::tuple_element_t<I, typename T::Params>>()...};
        return MatchCodes(codes, sizeof...(I) + 1, w, 6);
    }
    (word, std::make_index_sequence<T::kArity>{});
}

// One parameter's bits in a computed layout word, and how many bits they take.
template <class T>
constexpr UInt32 LayoutBits(unsigned* width) {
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

template <class S>
inline S StorageAs(void* storage) {
    static_assert(std::is_pointer_v<S>, "a routine's first parameter is its storage pointer");
    return static_cast<S>(storage);
}

template <auto F>
ComponentResult CallRoutine(void* storage, const ComponentParameters* params) {
    using T = RoutineTraits<decltype(F)>;
    if (params->ParameterCount() < T::kArity) return kErrParam;  // a short block is refused, never over-read
    return [&]<size_t... I>(std::index_sequence<I...>)->ComponentResult {
        if constexpr (std::is_void_v<typename T::Result>) {
            F(StorageAs<typename T::Storage>(storage),
              FromComponentSlot<std::tuple_element_t<I, typename T::Params>>(params->params[I])...);
            return noErr;
        } else {
            return static_cast<ComponentResult>(
                F(StorageAs<typename T::Storage>(storage),
                  FromComponentSlot<std::tuple_element_t<I, typename T::Params>>(params->params[I])...));
        }
    }
    (std::make_index_sequence<T::kArity>{});
}

}  // namespace dispatch_detail

// The entry for a routine F(storage, params...).
template <auto F>
inline constexpr SelectorRoutine Routine{SelectorKind::kRoutine, &dispatch_detail::CallRoutine<F>,
                                         &dispatch_detail::LayoutMatches<F>};

// The layout word of a routine, for tables and tests that compute rather than state it.
template <auto F>
consteval bool RoutineLayoutIs(UInt32 word) {
    return dispatch_detail::LayoutMatches<F>(word);
}

// The layout word a routine's own signature gives, for tables that compute rather
// than state it: four-byte result, storage, then each parameter's size code (a
// pointer or a 64-bit integer in one four-byte field, another 8-byte value in two).
template <auto F>
consteval UInt32 RoutineLayoutWord() {
    using T = dispatch_detail::RoutineTraits<decltype(F)>;
    UInt32 word = (3u << 4) | (3u << 6);  // four-byte result, storage
    unsigned bit = 8;
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((word |=
          [&] {
              unsigned width = 0;
              const UInt32 bits =
                  dispatch_detail::LayoutBits<std::tuple_element_t<I, typename T::Params>>(&width);
              const UInt32 placed = bits << bit;
              bit += width;
              return placed;
          }()),
         ...);
    }
    (std::make_index_sequence<T::kArity>{});
    return word;
}

struct SelectorEntry {
    SInt16 selector;
    SelectorRoutine routine;
    UInt32 layout;

    consteval SelectorEntry(SInt16 s, SelectorRoutine r, UInt32 layoutWord = 0)
        : selector(s), routine(r), layout(layoutWord) {
        if (r.kind == SelectorKind::kRoutine && layoutWord != 0 && !r.layoutMatches(layoutWord))
            throw "selector table: the layout word does not match the routine's parameters";
    }
};

// A table row whose layout word comes from the routine's own signature.
template <auto F>
consteval SelectorEntry SelectorRow(SInt16 selector) {
    return SelectorEntry(selector, Routine<F>, RoutineLayoutWord<F>());
}

// One positive range: how many slots it has from its start, and what the slots no
// row lists hold.
struct SelectorRange {
    UInt16 count;
    SelectorRoutine fill = kSelectorUnimplemented;
};

class SelectorTable {
  public:
    consteval SelectorTable(std::span<const SelectorEntry> rows, UInt16 negativeCount,
                            std::span<const SelectorRange> ranges, UInt16 rangeWidth = 256)
        : rows_(rows), negativeCount_(negativeCount), ranges_(ranges), rangeWidth_(rangeWidth) {
        if (rangeWidth != 256 && rangeWidth != 128) throw "selector table: ranges are 256 or 128 wide";
        if (negativeCount > 0x8000) throw "selector table: too many negative selectors";
        for (const SelectorRange& range : ranges)
            if (range.count > rangeWidth) throw "selector table: a range is wider than its width";
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i > 0 && rows[i].selector <= rows[i - 1].selector)
                throw "selector table: rows must be in ascending selector order, each once";
            if (Slot(rows[i].selector) == kOutside)
                throw "selector table: a row lies outside the declared ranges";
        }
    }

    struct Lookup {
        bool inTable;
        SelectorRoutine routine;
        UInt32 layout;
    };

    // What the table says about a selector.
    constexpr Lookup Find(SInt16 selector) const {
        const int range = Slot(selector);
        if (range == kOutside) return {false, kSelectorUnimplemented, 0};
        size_t lo = 0, hi = rows_.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (rows_[mid].selector < selector) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo < rows_.size() && rows_[lo].selector == selector)
            return {true, rows_[lo].routine, rows_[lo].layout};
        return {true, range == kNegativePart ? kSelectorUnimplemented : ranges_[range].fill, 0};
    }

    UInt16 NegativeCount() const { return negativeCount_; }
    std::span<const SelectorRange> Ranges() const { return ranges_; }
    std::span<const SelectorEntry> Rows() const { return rows_; }

  private:
    static constexpr int kOutside = -2;
    static constexpr int kNegativePart = -1;

    // The range a selector falls in: its index, kNegativePart, or kOutside.
    constexpr int Slot(SInt16 selector) const {
        if (selector < 0) return selector + static_cast<int>(negativeCount_) >= 0 ? kNegativePart : kOutside;
        const size_t range = static_cast<size_t>(selector) / rangeWidth_;
        if (range >= ranges_.size()) return kOutside;
        if (static_cast<size_t>(selector) % rangeWidth_ >= ranges_[range].count) return kOutside;
        return static_cast<int>(range);
    }

    std::span<const SelectorEntry> rows_;
    UInt16 negativeCount_;
    std::span<const SelectorRange> ranges_;
    UInt16 rangeWidth_;
};

// Dispatches one call by the table. `base` is the instance unlisted selectors go to
// (null for a component that stands alone).
ComponentResult DispatchComponentSelector(const SelectorTable& table, ComponentParameters* params,
                                          void* storage, ComponentInstance base = nullptr);

// The CanDo answer of a table (see the rules above).
ComponentResult SelectorTableCanDo(const SelectorTable& table, SInt16 selector,
                                   ComponentInstance base = nullptr);

// Calls a routine with the instance storage first and the block's parameters.
// A layout word of 0 refuses the call with kErrBadComponentSelector.
ComponentResult CallComponentFunctionWithStorageProcInfo(void* storage, ComponentParameters* params,
                                                         const SelectorRoutine& routine, UInt32 procInfo);
template <auto F>
inline ComponentResult CallComponentFunctionWithStorageProcInfo(void* storage, ComponentParameters* params,
                                                                UInt32 procInfo) {
    return CallComponentFunctionWithStorageProcInfo(storage, params, Routine<F>, procInfo);
}
