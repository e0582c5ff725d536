// Selector tables: how a component maps selectors to routines.
//
// A component declares its table as constant data at the top of its main file, one
// row per selector it lists, each row naming the interface's selector (the types in
// namespace `selectors`, written from host/interfaces/tables/) and the routine:
//
//   constexpr SelectorEntry kFooSelectors[] = {
//       ROW(ComponentTarget, FooTarget),
//       ROW(ComponentVersion, FooVersion),
//       CANDO,                                   // answered from this table
//       ROW(ComponentClose, FooClose),
//       ROW(ComponentOpen, FooOpen),
//       ROW(DataHGetData, FooGetData),
//       ACCEPT(DataHFlushData),                  // accepted, does nothing
//       REFUSE(DataHPutData),                    // refused with bad selector
//       FORWARD(DataHSetDataRef, &FooGlobals::refs, RefsSetDataRef),
//   };
//   constexpr SelectorRange kFooRanges[] = {{0x45, kSelectorRefuse}};
//   constexpr SelectorTable kFooTable{kFooSelectors, 6, kFooRanges};
//
//   VYStatus FooComponentDispatch(ComponentParameters* p, void* storage) {
//       return DispatchFromTable<kFooTable, &FooGlobals::base>(p, storage);
//   }
//
// The rows:
//  - ROW(Selector, F): F(storage, params...) answers the selector. F's parameter types
//    must be the interface's exactly (a signed count where the interface has an
//    unsigned one does not build), and its result must be read like the interface's.
//  - FORWARD(Selector, &Record::member, F): F is called with the member (its address,
//    or its value when the member is a pointer) instead of the whole record, for
//    routines that work on a part of the instance record.
//  - METHOD(Selector, &Class::Method): for components written as classes
//    (host/components/component_base.h): the storage is the object.
//  - ACCEPT(Selector), REFUSE(Selector): returns 0 without doing anything; refused
//    with kErrBadComponentSelector (and CanDo answers 0).
//  - PASS(Selector): passed on to the base, as if no row listed it; for a slot the
//    range's fill would otherwise refuse, or to write down that the base answers it.
//  - CANDO: the CanDo selector, answered from the table itself (the rules below).
// Each row takes its layout word from the interface. Test families without an
// interface table use the same forms on their own SelectorInterface types
// (InterfaceRow<Sel, F>() and so on), or SelectorRow<F>(number) on bare numbers.
//
// Shape: the negative (standard) selectors -N..-1 come first (slot = selector + N);
// then positive ranges of 256 selectors (128 for families that use that width):
// range r holds selectors r*width .. r*width + count - 1. Slots a range declares but
// no row lists hold the range's fill (kSelectorUnimplemented unless given). Rows are
// in ascending selector order.
//
// Rules, for a selector that is:
//  - outside the table, or kSelectorUnimplemented: passed on unchanged to the base
//    (DelegateComponentCall) when the component has one, else kErrBadComponentSelector;
//  - kSelectorAccept: returns 0 without doing anything;
//  - kSelectorRefuse, or a routine whose layout word is 0: kErrBadComponentSelector;
//  - a routine: called with the instance storage first and the block's parameters.
// CanDo answers from the same rules: 1 for a routine (with a layout word), an
// accepted entry or the CanDo row, 0 for a refused one, and the base's answer (0
// without a base) for the rest.
//
// Routine<F> unpacks the block by F's own C++ signature (storage pointer first,
// then each parameter from its slot), so no function pointer is ever cast. Layout
// words are described in host/components/selector_interface.h; a row whose word
// does not fit its routine does not compile.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "host/components/components.h"
#include "host/components/selector_interface.h"
#include "host/core/status.h"

class ComponentBase;

// The routine a dispatcher calls: storage and the block.
using ComponentThunk = VYStatus (*)(void* storage, const ComponentParameters* params);

// Entry kinds, with the words 32-bit tables used for the special entries.
enum class SelectorKind : uint32_t {
    kUnimplemented = 0,
    kRoutine = 1,
    kCanDo = 2,  // the CanDo selector, answered from the table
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
inline constexpr SelectorRoutine kSelectorCanDoFromTable{SelectorKind::kCanDo, nullptr, nullptr};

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

template <class M>
struct MethodTraits;
template <class R, class C, class... A>
struct MethodTraits<R (C::*)(A...)> {
    using Result = R;
    using Class = C;
    using Params = std::tuple<A...>;
    static constexpr size_t kArity = sizeof...(A);
};
template <class R, class C, class... A>
struct MethodTraits<R (C::*)(A...) noexcept> : MethodTraits<R (C::*)(A...)> {};

template <class M>
struct MemberTraits;
template <class T, class C>
struct MemberTraits<T C::*> {
    using Record = C;
    using Member = T;
    // What a forwarded routine receives as its storage: the member's address, or
    // the member itself when it is a pointer.
    using Passed = std::conditional_t<std::is_pointer_v<T>, T, T*>;
};

template <class R, class Params>
struct LayoutOf;
template <class R, class... A>
struct LayoutOf<R, std::tuple<A...>> {
    static constexpr bool Matches(UInt32 word) { return selector_layout::Matches<R, A...>(word); }
    static constexpr UInt32 Computed() { return selector_layout::Computed<R, A...>(); }
};

template <auto F>
constexpr bool LayoutMatches(UInt32 word) {
    using T = RoutineTraits<decltype(F)>;
    return LayoutOf<typename T::Result, typename T::Params>::Matches(word);
}

template <auto M>
constexpr bool MethodLayoutMatches(UInt32 word) {
    using T = MethodTraits<decltype(M)>;
    return LayoutOf<typename T::Result, typename T::Params>::Matches(word);
}

template <class S>
inline S StorageAs(void* storage) {
    static_assert(std::is_pointer_v<S>, "a routine's first parameter is its storage pointer");
    return static_cast<S>(storage);
}

// Calls F with `storage` and the block's parameters read by F's own types.
template <auto F>
inline VYStatus CallWithBlock(typename RoutineTraits<decltype(F)>::Storage storage,
                                     const ComponentParameters* params) {
    using T = RoutineTraits<decltype(F)>;
    if (params->ParameterCount() < T::kArity) return kErrParam;  // a short block is refused, never over-read
    return [&]<size_t... I>(std::index_sequence<I...>)->VYStatus {
        if constexpr (std::is_void_v<typename T::Result>) {
            F(storage, FromComponentSlot<std::tuple_element_t<I, typename T::Params>>(params->params[I])...);
            return kErrNone;
        } else {
            return static_cast<VYStatus>(
                F(storage,
                  FromComponentSlot<std::tuple_element_t<I, typename T::Params>>(params->params[I])...));
        }
    }
    (std::make_index_sequence<T::kArity>{});
}

template <auto F>
VYStatus CallRoutine(void* storage, const ComponentParameters* params) {
    return CallWithBlock<F>(StorageAs<typename RoutineTraits<decltype(F)>::Storage>(storage), params);
}

// F on a member of the instance record.
template <auto Member, auto F>
VYStatus CallForwarded(void* storage, const ComponentParameters* params) {
    using M = MemberTraits<decltype(Member)>;
    if (!storage) return kErrParam;
    auto* record = static_cast<typename M::Record*>(storage);
    if constexpr (std::is_pointer_v<typename M::Member>) {
        return CallWithBlock<F>(record->*Member, params);
    } else {
        return CallWithBlock<F>(&(record->*Member), params);
    }
}

// Method M on the object that is the storage of a class-based component (which
// registers its object as a ComponentBase pointer).
template <auto M>
VYStatus CallMethodRoutine(void* storage, const ComponentParameters* params) {
    using T = MethodTraits<decltype(M)>;
    using C = typename T::Class;
    if (!storage) return kErrParam;
    C* object = static_cast<C*>(static_cast<ComponentBase*>(storage));
    if (params->ParameterCount() < T::kArity) return kErrParam;
    return [&]<size_t... I>(std::index_sequence<I...>)->VYStatus {
        if constexpr (std::is_void_v<typename T::Result>) {
            (object->*M)(
                FromComponentSlot<std::tuple_element_t<I, typename T::Params>>(params->params[I])...);
            return kErrNone;
        } else {
            return static_cast<VYStatus>((object->*M)(
                FromComponentSlot<std::tuple_element_t<I, typename T::Params>>(params->params[I])...));
        }
    }
    (std::make_index_sequence<T::kArity>{});
}

// Whether a routine's result reads like the interface's: the same size code, and a
// result that converts to a component result.
template <class R, class InterfaceR>
inline constexpr bool kResultFits =
    selector_layout::ResultCode<R>() == selector_layout::ResultCode<InterfaceR>() &&
    (std::is_void_v<R> || std::is_convertible_v<R, VYStatus>);

}  // namespace dispatch_detail

// The entry for a routine F(storage, params...).
template <auto F>
inline constexpr SelectorRoutine Routine{SelectorKind::kRoutine, &dispatch_detail::CallRoutine<F>,
                                         &dispatch_detail::LayoutMatches<F>};

// Whether a layout word fits a routine's signature (for tests that state words).
template <auto F>
consteval bool RoutineLayoutIs(UInt32 word) {
    return dispatch_detail::LayoutMatches<F>(word);
}

// The layout word a routine's own signature gives (a 64-bit integer in one field).
template <auto F>
consteval UInt32 RoutineLayoutWord() {
    using T = dispatch_detail::RoutineTraits<decltype(F)>;
    return dispatch_detail::LayoutOf<typename T::Result, typename T::Params>::Computed();
}

// ---- Checking a routine against an interface ----------------------------------

// F(storage, params...) answers selector Sel: the same parameter types, a result read
// the same way, a pointer for the storage.
template <class Sel, auto F>
concept RoutineFitsSelector =
    std::is_pointer_v<typename dispatch_detail::RoutineTraits<decltype(F)>::Storage> &&
    std::same_as < typename dispatch_detail::RoutineTraits<decltype(F)>::Params,
typename Sel::Params >
    &&dispatch_detail::kResultFits<typename dispatch_detail::RoutineTraits<decltype(F)>::Result,
                                   typename Sel::Result>;

// F answers Sel when given the member: its storage parameter is what the member passes.
template <class Sel, auto Member, auto F>
concept ForwardFitsSelector =
    std::is_member_object_pointer_v<decltype(Member)> && RoutineFitsSelector<Sel, F> &&
    std::same_as < typename dispatch_detail::RoutineTraits<decltype(F)>::Storage,
typename dispatch_detail::MemberTraits<decltype(Member)>::Passed > ;

template <class Sel, auto M>
concept MethodFitsSelector = std::is_member_function_pointer_v<decltype(M)> &&
                             std::same_as < typename dispatch_detail::MethodTraits<decltype(M)>::Params,
typename Sel::Params >
    &&dispatch_detail::kResultFits<typename dispatch_detail::MethodTraits<decltype(M)>::Result,
                                   typename Sel::Result>;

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

// A row on a bare selector number whose layout word comes from the routine's own
// signature.
template <auto F>
consteval SelectorEntry SelectorRow(SInt16 selector) {
    return SelectorEntry(selector, Routine<F>, RoutineLayoutWord<F>());
}

// The rows on an interface's selectors (what ROW, FORWARD, METHOD, ACCEPT, REFUSE, PASS
// and CANDO write).
template <class Sel, auto F>
requires RoutineFitsSelector<Sel, F>
consteval SelectorEntry InterfaceRow() {
    return SelectorEntry(Sel::kSelector, Routine<F>, Sel::kLayout);
}

template <class Sel, auto Member, auto F>
requires ForwardFitsSelector<Sel, Member, F>
consteval SelectorEntry ForwardRow() {
    return SelectorEntry(Sel::kSelector,
                         SelectorRoutine{SelectorKind::kRoutine, &dispatch_detail::CallForwarded<Member, F>,
                                         &dispatch_detail::LayoutMatches<F>},
                         Sel::kLayout);
}

template <class Sel, auto M>
requires MethodFitsSelector<Sel, M>
consteval SelectorEntry MethodRow() {
    return SelectorEntry(Sel::kSelector,
                         SelectorRoutine{SelectorKind::kRoutine, &dispatch_detail::CallMethodRoutine<M>,
                                         &dispatch_detail::MethodLayoutMatches<M>},
                         Sel::kLayout);
}

template <class Sel>
consteval SelectorEntry AcceptRow() {
    return SelectorEntry(Sel::kSelector, kSelectorAccept);
}

template <class Sel>
consteval SelectorEntry RefuseRow() {
    return SelectorEntry(Sel::kSelector, kSelectorRefuse);
}

template <class Sel>
consteval SelectorEntry PassRow() {
    return SelectorEntry(Sel::kSelector, kSelectorUnimplemented);
}

consteval SelectorEntry CanDoRow() {
    return SelectorEntry(kComponentCanDoSelect, kSelectorCanDoFromTable);
}

#define ROW(selector, routine) (::InterfaceRow<::selectors::selector, routine>())
#define FORWARD(selector, member, routine) (::ForwardRow<::selectors::selector, member, routine>())
#define METHOD(selector, method) (::MethodRow<::selectors::selector, method>())
#define ACCEPT(selector) (::AcceptRow<::selectors::selector>())
#define REFUSE(selector) (::RefuseRow<::selectors::selector>())
#define PASS(selector) (::PassRow<::selectors::selector>())
#define CANDO (::CanDoRow())

// The rows of a table that extends another's (a derived class's selectors after its
// base class's), as one array; the table built on it checks the order.
template <size_t N, size_t M>
consteval std::array<SelectorEntry, N + M> JoinRows(const SelectorEntry (&first)[N],
                                                    const SelectorEntry (&second)[M]) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return std::array<SelectorEntry, N + M>{(I < N ? first[I] : second[I - N])...};
    }
    (std::make_index_sequence<N + M>{});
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
        // -32768 stays outside every table: the component manager's resolve call uses it.
        if (negativeCount >= 0x8000) throw "selector table: too many negative selectors";
        for (const SelectorRange& range : ranges)
            if (range.count > rangeWidth) throw "selector table: a range is wider than its width";
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i > 0 && rows[i].selector <= rows[i - 1].selector)
                throw "selector table: rows must be in ascending selector order, each once";
            if (Slot(rows[i].selector) == kOutside)
                throw "selector table: a row lies outside the declared ranges";
            if (rows[i].routine.kind == SelectorKind::kCanDo && rows[i].selector != kComponentCanDoSelect)
                throw "selector table: only the CanDo selector is answered from the table";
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

    constexpr UInt16 NegativeCount() const { return negativeCount_; }
    constexpr std::span<const SelectorRange> Ranges() const { return ranges_; }
    constexpr std::span<const SelectorEntry> Rows() const { return rows_; }
    constexpr UInt16 RangeWidth() const { return rangeWidth_; }
    // Slots of the negative part and of every range, in that order.
    constexpr size_t SlotCount() const {
        size_t n = negativeCount_;
        for (const SelectorRange& range : ranges_)
            n += range.count;
        return n;
    }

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

// A table's direct index, built at compile time from the constant table: the row of every
// slot, so a lookup is a few comparisons and two loads whatever the table's size.
template <size_t Slots, size_t RangeCount>
struct SelectorIndex {
    static constexpr UInt16 kNoRow = 0xFFFF;
    UInt16 negativeCount = 0;
    UInt16 widthShift = 8;
    std::array<UInt16, RangeCount + 1> rangeStart{};  // first slot of each range (+ the end)
    std::array<UInt16, Slots + 1> row{};              // row index per slot, or kNoRow

    constexpr SelectorTable::Lookup Find(const SelectorTable& table, SInt16 selector) const {
        size_t slot;
        const SelectorRoutine* fill = &kSelectorUnimplemented;
        if (selector < 0) {
            const int s = selector + static_cast<int>(negativeCount);
            if (s < 0) return {false, kSelectorUnimplemented, 0};
            slot = static_cast<size_t>(s);
        } else {
            const size_t range = static_cast<size_t>(selector) >> widthShift;
            if (range >= RangeCount) return {false, kSelectorUnimplemented, 0};
            slot = rangeStart[range] + (static_cast<size_t>(selector) & ((size_t{1} << widthShift) - 1));
            if (slot >= rangeStart[range + 1]) return {false, kSelectorUnimplemented, 0};
            fill = &table.Ranges()[range].fill;
        }
        const UInt16 r = row[slot];
        if (r != kNoRow) return {true, table.Rows()[r].routine, table.Rows()[r].layout};
        return {true, *fill, 0};
    }
};

template <const SelectorTable& Table>
consteval auto BuildSelectorIndex() {
    constexpr size_t kSlots = Table.SlotCount();
    constexpr size_t kRanges = Table.Ranges().size();
    static_assert(kSlots < 0xFFFF && Table.Rows().size() < 0xFFFF, "selector table too large to index");
    SelectorIndex<kSlots, kRanges> index;
    index.negativeCount = Table.NegativeCount();
    index.widthShift = Table.RangeWidth() == 256 ? 8 : 7;
    size_t at = Table.NegativeCount();
    for (size_t r = 0; r < kRanges; ++r) {
        index.rangeStart[r] = static_cast<UInt16>(at);
        at += Table.Ranges()[r].count;
    }
    index.rangeStart[kRanges] = static_cast<UInt16>(at);
    for (UInt16& r : index.row)
        r = SelectorIndex<kSlots, kRanges>::kNoRow;
    for (size_t i = 0; i < Table.Rows().size(); ++i) {
        const SInt16 selector = Table.Rows()[i].selector;
        size_t slot;
        if (selector < 0) {
            slot = static_cast<size_t>(selector + static_cast<int>(Table.NegativeCount()));
        } else {
            const size_t range = static_cast<size_t>(selector) >> index.widthShift;
            slot = index.rangeStart[range] + (static_cast<size_t>(selector) & (Table.RangeWidth() - 1u));
        }
        index.row[slot] = static_cast<UInt16>(i);
    }
    return index;
}

template <const SelectorTable& Table>
inline constexpr auto kSelectorIndexOf = BuildSelectorIndex<Table>();

// ---- Resolving a call without making it ----
//
// The component manager can ask where a call would end: the component whose own routine
// answers a selector when every component on the way only passes it on (a slot its table
// leaves unimplemented, handed to its base unchanged). A component that would answer the
// selector some other way (a routine of its own, accepted, refused, answered by a
// hand-written dispatcher or by a class component's frame) ends the resolution without an
// answer. Since tables are constant and a component's base is set when it opens, the answer
// stays true while the instances on the way stay open and the caller's target is the same.

// The selector of the resolve call (outside every table: tables have fewer negative slots).
inline constexpr SInt16 kComponentResolveSelectorSelect = -32768;

// What one table says to a resolve call (params[0] points at it).
struct SelectorResolution {
    SInt16 selector = 0;
    bool answered = false;
    void* answeredBy = nullptr;  // the storage of the instance whose table answered
    SelectorKind kind = SelectorKind::kUnimplemented;
    ComponentThunk call = nullptr;
    UInt32 layout = 0;
    ComponentInstance passedTo = nullptr;  // unimplemented here: the base the call goes on to
};

// Where a call of `selector` on `instance` ends, with nothing but passing on before it: the
// instance whose table lists a routine for it (call set), or the last of the chain when none
// does and the call would be refused there (call null); false when it cannot be told that way.
struct ResolvedComponentCall {
    ComponentInstance instance = nullptr;
    void* storage = nullptr;
    ComponentThunk call = nullptr;
};
bool ResolveComponentCall(ComponentInstance instance, SInt16 selector, ResolvedComponentCall* out);

namespace dispatch_detail {

VYStatus AnswerResolve(const SelectorTable& table, const ComponentParameters* params, void* storage,
                              ComponentInstance base);
VYStatus AnswerCanDo(const SelectorTable& table, const ComponentParameters* params,
                            ComponentInstance base);

// One call, given what the table says about its selector.
inline VYStatus DispatchLookedUp(const SelectorTable& table, const SelectorTable::Lookup& entry,
                                        ComponentParameters* params, void* storage, ComponentInstance base) {
    switch (entry.routine.kind) {
        case SelectorKind::kRoutine:
            if (entry.layout == 0 || !entry.routine.call) return kErrBadComponentSelector;
            return entry.routine.call(storage, params);
        case SelectorKind::kUnimplemented:
            if (!entry.inTable && params->what == kComponentResolveSelectorSelect)
                return AnswerResolve(table, params, storage, base);
            return base ? DelegateComponentCall(params, base) : kErrBadComponentSelector;
        case SelectorKind::kAccept:
            return kErrNone;
        case SelectorKind::kRefuse:
            return kErrBadComponentSelector;
        case SelectorKind::kCanDo:
            return AnswerCanDo(table, params, base);
    }
    return kErrBadComponentSelector;
}

}  // namespace dispatch_detail

// Dispatches one call by the table. `base` is the instance unlisted selectors go to
// (null for a component that stands alone).
VYStatus DispatchComponentSelector(const SelectorTable& table, ComponentParameters* params,
                                          void* storage, ComponentInstance base = nullptr);

// The same, with the unlisted selectors handed to `unlisted` (storage and block)
// instead of a base instance: the class-based components' frame answers them.
using UnlistedSelectorProc = VYStatus (*)(ComponentParameters* params, void* storage);
VYStatus DispatchComponentSelectorOrElse(const SelectorTable& table, ComponentParameters* params,
                                                void* storage, UnlistedSelectorProc unlisted);

// The CanDo answer of a table (see the rules above).
VYStatus SelectorTableCanDo(const SelectorTable& table, SInt16 selector,
                                   ComponentInstance base = nullptr);

namespace dispatch_detail {

// The base instance of a component, given how its record names it: nothing (a
// component that stands alone), a member of the record, or a function of the storage.
template <auto BaseOf>
inline ComponentInstance BaseInstance(void* storage) {
    if constexpr (std::is_null_pointer_v<decltype(BaseOf)>) {
        (void)storage;
        return nullptr;
    } else if constexpr (std::is_member_object_pointer_v<decltype(BaseOf)>) {
        using M = MemberTraits<decltype(BaseOf)>;
        static_assert(std::is_same_v<typename M::Member, ComponentInstance>,
                      "the base is a component instance");
        return storage ? static_cast<typename M::Record*>(storage)->*BaseOf : nullptr;
    } else {
        return BaseOf(storage);
    }
}

}  // namespace dispatch_detail

// A component's dispatch entry in one line: its table, and where its base instance
// is (nothing, a member of the record, or a function of the storage).
// The lookup is the table's direct index, made at compile time.
template <const SelectorTable& Table, auto BaseOf = nullptr>
inline VYStatus DispatchFromTable(ComponentParameters* params, void* storage) {
    if (!params) return kErrParam;
    const SelectorTable::Lookup entry = kSelectorIndexOf<Table>.Find(Table, params->what);
    if (entry.routine.kind == SelectorKind::kRoutine && entry.layout != 0 && entry.routine.call)
        return entry.routine.call(storage, params);
    return dispatch_detail::DispatchLookedUp(Table, entry, params, storage,
                                             dispatch_detail::BaseInstance<BaseOf>(storage));
}

// Calls a routine with the instance storage first and the block's parameters.
// A layout word of 0 refuses the call with kErrBadComponentSelector.
VYStatus CallComponentFunctionWithStorageProcInfo(void* storage, ComponentParameters* params,
                                                         const SelectorRoutine& routine, UInt32 procInfo);
template <auto F>
inline VYStatus CallComponentFunctionWithStorageProcInfo(void* storage, ComponentParameters* params,
                                                                UInt32 procInfo) {
    return CallComponentFunctionWithStorageProcInfo(storage, params, Routine<F>, procInfo);
}
