// Selector tables and delegation, driven through a base component and a component
// derived from it, both opened through the component manager as callers would.
#include "host/components/dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kTestType = FourCC("tdsp");
constexpr OSType kBaseSubType = FourCC("base");
constexpr OSType kDerivedSubType = FourCC("derv");

// Selectors of the test family.
constexpr SInt16 kComputeSelect = 0x01;  // base: asks its target for Hook, adds 1
constexpr SInt16 kHookSelect = 0x02;     // base: doubles; derived: times ten
constexpr SInt16 kAcceptedSelect = 0x03;
constexpr SInt16 kRefusedSelect = 0x04;
constexpr SInt16 kNoLayoutSelect = 0x05;
constexpr SInt16 kTypedSelect = 0x06;
constexpr SInt16 kThrowsSelect = 0x07;
constexpr SInt16 kNameSelect = 0x200;

// ---- base component -------------------------------------------------------------

struct BaseGlobals {
    ComponentInstance self;
    ComponentInstance target;
    // What the typed routine received.
    SInt16 a;
    UInt8 b;
    SInt32 c;
    const char* d;
    SInt64 e;
    bool f;
    UInt16 g;
};

VYStatus BaseOpen(BaseGlobals*, ComponentInstance self) {
    auto* g = reinterpret_cast<BaseGlobals*>(NewPtrClear(sizeof(BaseGlobals)));
    if (!g) return MemError();
    SetComponentInstanceStorage(self, g);
    g->self = g->target = self;
    return kErrNone;
}
VYStatus BaseClose(BaseGlobals* g, ComponentInstance) {
    DisposePtr(reinterpret_cast<Ptr>(g));
    return kErrNone;
}
VYStatus BaseVersion(BaseGlobals*) {
    return 0x00010002;
}
VYStatus BaseTarget(BaseGlobals* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}
// Calls Hook on the target, as a base calls the operations a derived component may take over.
VYStatus BaseCompute(BaseGlobals* g, SInt32 x, SInt32* out) {
    if (VYStatus err = CallComponent(g->target, kHookSelect, x, out)) return err;
    *out += 1;
    return kErrNone;
}
VYStatus BaseHook(BaseGlobals*, SInt32 x, SInt32* out) {
    *out = x * 2;
    return kErrNone;
}
VYStatus BaseNoLayout(BaseGlobals*) {
    return 77;
}
VYStatus BaseTyped(BaseGlobals* g, SInt16 a, UInt8 b, SInt32 c, const char* d, SInt64 e, bool f,
                          UInt16 u) {
    g->a = a, g->b = b, g->c = c, g->d = d, g->e = e, g->f = f, g->g = u;
    return kErrNone;
}
VYStatus BaseThrows(BaseGlobals*) {
    throw std::bad_alloc();
}
VYStatus BaseName(BaseGlobals*, char* out) {
    std::strcpy(out, "base");
    return kErrNone;
}

constexpr SelectorEntry kBaseSelectors[] = {
    {kComponentTargetSelect, Routine<BaseTarget>, 0x3F0},
    {kComponentVersionSelect, Routine<BaseVersion>, 0xF0},
    CanDoRow(),
    {kComponentCloseSelect, Routine<BaseClose>, 0x3F0},
    {kComponentOpenSelect, Routine<BaseOpen>, 0x3F0},
    {kComputeSelect, Routine<BaseCompute>, 0xFF0},
    {kHookSelect, Routine<BaseHook>, 0xFF0},
    {kAcceptedSelect, kSelectorAccept},
    {kRefusedSelect, kSelectorRefuse},
    {kNoLayoutSelect, Routine<BaseNoLayout>, 0},
    {kTypedSelect, Routine<BaseTyped>, 0x27F6F0},
    {kThrowsSelect, Routine<BaseThrows>, 0xF0},
    {kNameSelect, Routine<BaseName>, 0x3F0},
};
// 0x00-0x07; nothing in 0x1xx; 0x200-0x203, of which the unlisted ones are refused.
constexpr SelectorRange kBaseRanges[] = {{8}, {0}, {4, kSelectorRefuse}};
constexpr SelectorTable kBaseTable{kBaseSelectors, 15, kBaseRanges};

VYStatus BaseComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kBaseTable>(params, storage);
}

// ---- derived component ----------------------------------------------------------

struct DerivedGlobals {
    ComponentInstance self;
    ComponentInstance base;
    ComponentInstance target;
};

VYStatus DerivedOpen(DerivedGlobals*, ComponentInstance self) {
    auto* g = reinterpret_cast<DerivedGlobals*>(NewPtrClear(sizeof(DerivedGlobals)));
    if (!g) return MemError();
    SetComponentInstanceStorage(self, g);
    g->self = g->target = self;
    if (VYStatus err = OpenADefaultComponent(kTestType, kBaseSubType, &g->base)) return err;
    return CallComponentTarget(g->base, self);
}
VYStatus DerivedClose(DerivedGlobals* g, ComponentInstance) {
    if (!g) return kErrNone;
    CloseComponent(g->base);
    DisposePtr(reinterpret_cast<Ptr>(g));
    return kErrNone;
}
VYStatus DerivedTarget(DerivedGlobals* g, ComponentInstance target) {
    g->target = target;
    return CallComponentTarget(g->base, target);
}
VYStatus DerivedHook(DerivedGlobals*, SInt32 x, SInt32* out) {
    *out = x * 10;
    return kErrNone;
}

constexpr SelectorEntry kDerivedSelectors[] = {
    {kComponentTargetSelect, Routine<DerivedTarget>, 0x3F0},
    CanDoRow(),
    {kComponentCloseSelect, Routine<DerivedClose>, 0x3F0},
    {kComponentOpenSelect, Routine<DerivedOpen>, 0x3F0},
    {kHookSelect, Routine<DerivedHook>, 0xFF0},
    {kAcceptedSelect, kSelectorRefuse},  // the base accepts it; this component refuses it
};
constexpr SelectorRange kDerivedRanges[] = {{4}};
constexpr SelectorTable kDerivedTable{kDerivedSelectors, 15, kDerivedRanges};

VYStatus DerivedComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kDerivedTable, &DerivedGlobals::base>(params, storage);
}

// ---- fixture --------------------------------------------------------------------

class Dispatch : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        baseComponent = RegisterComponentWithEntry(
            {{kTestType, kBaseSubType, FourCC("test"), 0, 0}, BaseComponentDispatch, "Base", "", 0x00010002});
        derivedComponent = RegisterComponentWithEntry(
            {{kTestType, kDerivedSubType, FourCC("test"), 0, 0}, DerivedComponentDispatch, "Derived", "", 1});
    }
    void SetUp() override {
        ASSERT_NE(baseComponent, nullptr);
        ASSERT_NE(derivedComponent, nullptr);
        handlesBefore = LiveHandleCount();
        ptrsBefore = LivePtrCount();
        ASSERT_EQ(OpenAComponent(baseComponent, &base), kErrNone);
        ASSERT_EQ(OpenAComponent(derivedComponent, &derived), kErrNone);
    }
    void TearDown() override {
        EXPECT_EQ(CloseComponent(derived), kErrNone);
        EXPECT_EQ(CloseComponent(base), kErrNone);
        EXPECT_EQ(LiveComponentInstanceCount(), 0u);
        EXPECT_EQ(LiveHandleCount(), handlesBefore);
        EXPECT_EQ(LivePtrCount(), ptrsBefore);
    }
    static inline Component baseComponent = nullptr;
    static inline Component derivedComponent = nullptr;
    ComponentInstance base = nullptr;
    ComponentInstance derived = nullptr;
    size_t handlesBefore = 0;
    size_t ptrsBefore = 0;
};

TEST_F(Dispatch, TableRulesAndCanDoAgree) {
    struct Case {
        SInt16 selector;
        VYStatus result;  // of a call without parameters
        VYStatus canDo;
    };
    const Case cases[] = {
        {kComponentVersionSelect, 0x00010002, 1},
        {-5, kErrBadComponentSelector, 0},    // inside the negative part, no routine, no base
        {-15, kErrBadComponentSelector, 0},   // first negative slot
        {-16, kErrBadComponentSelector, 0},   // below the negative part
        {0x00, kErrBadComponentSelector, 0},  // declared slot without a row
        {kAcceptedSelect, kErrNone, 1},
        {kRefusedSelect, kErrBadComponentSelector, 0},
        {kNoLayoutSelect, kErrBadComponentSelector, 0},  // a routine, but layout word 0: never called
        {0x08, kErrBadComponentSelector, 0},             // one past the range's count
        {0x100, kErrBadComponentSelector, 0},            // range declared empty
        {0x201, kErrBadComponentSelector, 0},            // range fill: refused
        {0x204, kErrBadComponentSelector, 0},            // past the count of the last range
        {0x300, kErrBadComponentSelector, 0},            // no such range
        {0x7FFF, kErrBadComponentSelector, 0},           // far outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(CallComponent(base, c.selector), c.result);
        EXPECT_EQ(CallComponentCanDo(base, c.selector), c.canDo);
    }
    char name[8] = {};
    EXPECT_EQ(CallComponent(base, kNameSelect, name), kErrNone);
    EXPECT_STREQ(name, "base");
    EXPECT_EQ(CallComponentCanDo(base, kNameSelect), 1);
}

TEST_F(Dispatch, DerivedTakesOverWhatTheBaseCallsOnItsTarget) {
    SInt32 out = 0;
    // Alone, the base's Compute reaches its own Hook.
    EXPECT_EQ(CallComponent(base, kComputeSelect, SInt32(5), &out), kErrNone);
    EXPECT_EQ(out, 11);
    // Through the derived component: Compute is delegated to the base, whose call
    // on its target comes back to the derived Hook first.
    EXPECT_EQ(CallComponent(derived, kComputeSelect, SInt32(5), &out), kErrNone);
    EXPECT_EQ(out, 51);
    EXPECT_EQ(CallComponent(derived, kHookSelect, SInt32(5), &out), kErrNone);
    EXPECT_EQ(out, 50);
}

TEST_F(Dispatch, DerivedDelegatesWhatItDoesNotList) {
    struct Case {
        SInt16 selector;
        VYStatus result;
        VYStatus canDo;
    };
    const Case cases[] = {
        {kAcceptedSelect, kErrBadComponentSelector, 0},  // refused here although the base accepts it
        {kRefusedSelect, kErrBadComponentSelector, 0},   // delegated; the base refuses
        {kNoLayoutSelect, kErrBadComponentSelector, 0},
        {kComponentVersionSelect, 0x00010002, 1},  // unlisted here: the base answers
        {0x201, kErrBadComponentSelector, 0},      // outside this table, refused by the base's
        {-16, kErrBadComponentSelector, 0},        // outside both tables
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(CallComponent(derived, c.selector), c.result);
        EXPECT_EQ(CallComponentCanDo(derived, c.selector), c.canDo);
    }
    // Outside the derived table's ranges: passed on with the parameters unchanged.
    char name[8] = {};
    EXPECT_EQ(CallComponent(derived, kNameSelect, name), kErrNone);
    EXPECT_STREQ(name, "base");
    EXPECT_EQ(CallComponentCanDo(derived, kNameSelect), 1);
    EXPECT_EQ(CallComponentCanDo(derived, kHookSelect), 1);
}

TEST_F(Dispatch, TargetPassesDownTheChain) {
    // A third party targets the derived component: the base must now call that party.
    ComponentInstance outer = nullptr;
    ASSERT_EQ(OpenAComponent(derivedComponent, &outer), kErrNone);
    EXPECT_EQ(CallComponentTarget(derived, outer), kErrNone);
    SInt32 out = 0;
    EXPECT_EQ(CallComponent(derived, kComputeSelect, SInt32(3), &out), kErrNone);
    EXPECT_EQ(out, 31);  // outer's Hook (x10) + 1
    EXPECT_EQ(CloseComponent(outer), kErrNone);
    // The target is gone: the base's call on it fails with a status, not a crash.
    EXPECT_EQ(CallComponent(derived, kComputeSelect, SInt32(3), &out), kErrBadComponentInstance);
}

TEST_F(Dispatch, ParametersArriveByTheRoutinesOwnTypes) {
    const char* text = "text";
    // Through the derived component, so the block also survives delegation unchanged.
    ASSERT_EQ(CallComponent(derived, kTypedSelect, SInt16(-2), UInt8(200), SInt32(-70000), text,
                            SInt64(-5000000000), true, -1),
              kErrNone);
    auto* g = static_cast<BaseGlobals*>(GetComponentInstanceStorage(
        reinterpret_cast<DerivedGlobals*>(GetComponentInstanceStorage(derived))->base));
    EXPECT_EQ(g->a, -2);
    EXPECT_EQ(g->b, 200);
    EXPECT_EQ(g->c, -70000);
    EXPECT_EQ(g->d, text);
    EXPECT_EQ(g->e, -5000000000);
    EXPECT_TRUE(g->f);
    EXPECT_EQ(g->g, 0xFFFF);  // an int -1 read as the routine's 16-bit unsigned
    // Fewer parameters than the routine takes: refused before anything is read.
    EXPECT_EQ(CallComponent(base, kTypedSelect, SInt16(1)), kErrParam);
    EXPECT_EQ(CallComponent(base, kComputeSelect, SInt32(1)), kErrParam);
}

TEST_F(Dispatch, ExceptionsBecomeStatusCodes) {
    EXPECT_EQ(CallComponent(base, kThrowsSelect), kErrMemFull);
}

TEST_F(Dispatch, CallWithStorageRefusesLayoutZero) {
    void* storage = GetComponentInstanceStorage(base);
    ComponentParameters block{};
    block.what = kComponentVersionSelect;
    EXPECT_EQ(CallComponentFunctionWithStorageProcInfo<BaseVersion>(storage, &block, 0xF0), 0x00010002);
    EXPECT_EQ(CallComponentFunctionWithStorageProcInfo<BaseVersion>(storage, &block, 0),
              kErrBadComponentSelector);
    EXPECT_EQ(CallComponentFunctionWithStorageProcInfo(storage, &block, kSelectorAccept, 0xF0),
              kErrBadComponentSelector);
}

// Layout words are checked against signatures when the table compiles.
VYStatus LayoutProbe(void*, SInt16, Ptr, UInt8, wide, SInt64) {
    return 0;
}
VYStatus CanDoShaped(void*, SInt16) {
    return 0;
}
static_assert(RoutineLayoutIs<BaseVersion>(0xF0));
static_assert(!RoutineLayoutIs<BaseVersion>(0x3F0));
static_assert(RoutineLayoutIs<CanDoShaped>(0x2F0));
static_assert(!RoutineLayoutIs<CanDoShaped>(0x3F0));
static_assert(!RoutineLayoutIs<CanDoShaped>(0x2E0));  // result size code 2
// storage, 16-bit, pointer, byte, two words for the 8-byte record, then the 64-bit
// integer as one word or two.
static_assert(RoutineLayoutIs<LayoutProbe>(0xFDEF0));
static_assert(RoutineLayoutIs<LayoutProbe>(0x3FDEF0));
static_assert(!RoutineLayoutIs<LayoutProbe>(0xFFDEF0));  // one word too many
static_assert(!RoutineLayoutIs<LayoutProbe>(0x3DEF0));   // the last parameter missing
static_assert(!RoutineLayoutIs<LayoutProbe>(0xFEEF0));   // the byte read as two bytes
// A table that computes its words gets the ones stated above, a 64-bit integer in one word.
static_assert(RoutineLayoutWord<BaseVersion>() == 0xF0);
static_assert(RoutineLayoutWord<CanDoShaped>() == 0x2F0);
static_assert(RoutineLayoutWord<LayoutProbe>() == 0xFDEF0);

// The 128-wide form: range r starts at r * 128.
constexpr SelectorEntry kNarrowRows[] = {{0x81, kSelectorAccept}};
constexpr SelectorRange kNarrowRanges[] = {{2}, {2, kSelectorRefuse}};
constexpr SelectorTable kNarrowTable{kNarrowRows, 4, kNarrowRanges, 128};
static_assert(kNarrowTable.Find(0x01).inTable && !kNarrowTable.Find(0x02).inTable);
static_assert(kNarrowTable.Find(0x80).routine.kind == SelectorKind::kRefuse);
static_assert(kNarrowTable.Find(0x81).routine.kind == SelectorKind::kAccept);
static_assert(!kNarrowTable.Find(0x82).inTable && !kNarrowTable.Find(0x100).inTable);
static_assert(kNarrowTable.Find(-4).inTable && !kNarrowTable.Find(-5).inTable);

// ---- Rows on interface selectors ----------------------------------------------

// A selector of an interface: a signed count in, a signed count out.
struct CountSel : SelectorInterface<0x01, VYStatus(SInt32, SInt32*)> {};
// One whose definition states its layout word.
struct StatedSel : SelectorInterface<0x02, VYStatus(SInt16), 0x2F0> {};
static_assert(StatedSel::kLayout == 0x2F0);
static_assert(CountSel::kLayout == 0xFF0);  // computed from the parameter types

struct Part {
    SInt32 scale;
};
struct Whole {
    ComponentInstance base;
    Part part;
    Part* shared;
};

VYStatus Fits(Whole*, SInt32, SInt32*) {
    return 0;
}
VYStatus UnsignedCount(Whole*, UInt32, SInt32*) {
    return 0;
}
VYStatus UntypedOut(Whole*, SInt32, void*) {
    return 0;
}
VYStatus ConstOut(Whole*, SInt32, const SInt32*) {
    return 0;
}
VYStatus OneShort(Whole*, SInt32) {
    return 0;
}
VYStatus OneOver(Whole*, SInt32, SInt32*, SInt32) {
    return 0;
}
SInt16 NarrowResult(Whole*, SInt32, SInt32*) {
    return 0;
}
VYStatus StorageByValue(Whole, SInt32, SInt32*) {
    return 0;
}
// Only the exact parameter types fit: not merely ones of the same size.
static_assert(RoutineFitsSelector<CountSel, Fits>);
static_assert(!RoutineFitsSelector<CountSel, UnsignedCount>);
static_assert(!RoutineFitsSelector<CountSel, UntypedOut>);
static_assert(!RoutineFitsSelector<CountSel, ConstOut>);
static_assert(!RoutineFitsSelector<CountSel, OneShort>);
static_assert(!RoutineFitsSelector<CountSel, OneOver>);
static_assert(!RoutineFitsSelector<CountSel, NarrowResult>);
static_assert(!RoutineFitsSelector<CountSel, StorageByValue>);

// The interfaces' own rows: a chunk number is unsigned like every other chunk query, and the
// chunk cache's fetches take the data handlers' schedule record.
VYStatus SignedChunk(Whole*, SInt32, ComponentInstance*) {
    return 0;
}
VYStatus UnsignedChunk(Whole*, UInt32, ComponentInstance*) {
    return 0;
}
VYStatus UntypedSchedule(Whole*, SInt32, SInt32, void*) {
    return 0;
}
VYStatus TypedSchedule(Whole*, SInt32, SInt32, DataHSchedulePtr) {
    return 0;
}
static_assert(RoutineFitsSelector<selectors::MediaSTGetChunkDataHandler, UnsignedChunk>);
static_assert(!RoutineFitsSelector<selectors::MediaSTGetChunkDataHandler, SignedChunk>);
static_assert(RoutineFitsSelector<selectors::MediaCCPrefetchChunkDataH, TypedSchedule>);
static_assert(!RoutineFitsSelector<selectors::MediaCCPrefetchChunkDataH, UntypedSchedule>);

// Forwarded rows: the routine gets the part of the record, by address or, for a pointer
// member, the pointer itself.
VYStatus ScaleOnPart(Part* p, SInt32 x, SInt32* out) {
    *out = x * p->scale;
    return kErrNone;
}
static_assert(ForwardFitsSelector<CountSel, &Whole::part, ScaleOnPart>);
static_assert(ForwardFitsSelector<CountSel, &Whole::shared, ScaleOnPart>);
static_assert(!ForwardFitsSelector<CountSel, &Whole::part, Fits>);  // wants the whole record

struct ViaPartSel : SelectorInterface<0x01, VYStatus(SInt32, SInt32*)> {};
struct ViaSharedSel : SelectorInterface<0x02, VYStatus(SInt32, SInt32*)> {};
struct AcceptedSel : SelectorNumber<0x03> {};
struct RefusedSel : SelectorNumber<0x04> {};

VYStatus WholeOpen(Whole*, ComponentInstance self) {
    static Part shared{100};
    auto* w = reinterpret_cast<Whole*>(NewPtrClear(sizeof(Whole)));
    if (!w) return MemError();
    SetComponentInstanceStorage(self, w);
    w->part.scale = 3;
    w->shared = &shared;
    return kErrNone;
}
VYStatus WholeClose(Whole* w, ComponentInstance) {
    DisposePtr(reinterpret_cast<Ptr>(w));
    return kErrNone;
}

constexpr SelectorEntry kWholeRows[] = {
    CanDoRow(),
    InterfaceRow<selectors::ComponentClose, WholeClose>(),
    InterfaceRow<selectors::ComponentOpen, WholeOpen>(),
    ForwardRow<ViaPartSel, &Whole::part, ScaleOnPart>(),
    ForwardRow<ViaSharedSel, &Whole::shared, ScaleOnPart>(),
    AcceptRow<AcceptedSel>(),
    RefuseRow<RefusedSel>(),
};
constexpr SelectorRange kWholeRanges[] = {{5}};
constexpr SelectorTable kWholeTable{kWholeRows, 3, kWholeRanges};

ComponentInstance WholeBase(void* storage) {
    return storage ? static_cast<Whole*>(storage)->base : nullptr;
}
VYStatus WholeDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kWholeTable, WholeBase>(p, storage);
}

TEST(InterfaceRows, ForwardedRowsReachTheirPartAndTheTableAnswersCanDo) {
    static Component whole = RegisterComponentWithEntry(
        {{kTestType, FourCC("whol"), FourCC("test"), 0, 0}, WholeDispatch, "Whole", "", 1});
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenAComponent(whole, &ci), kErrNone);
    SInt32 out = 0;
    EXPECT_EQ(CallComponent(ci, ViaPartSel::kSelector, SInt32(5), &out), kErrNone);
    EXPECT_EQ(out, 15);
    EXPECT_EQ(CallComponent(ci, ViaSharedSel::kSelector, SInt32(5), &out), kErrNone);
    EXPECT_EQ(out, 500);
    EXPECT_EQ(CallComponent(ci, ViaPartSel::kSelector, SInt32(5)), kErrParam);  // a short block
    struct Case {
        SInt16 selector;
        VYStatus result;  // of a call without parameters
        VYStatus canDo;
    };
    const Case cases[] = {
        {AcceptedSel::kSelector, kErrNone, 1},
        {RefusedSel::kSelector, kErrBadComponentSelector, 0},
        {kComponentCanDoSelect, kErrParam, 1},                   // the selector to ask about is missing
        {kComponentVersionSelect, kErrBadComponentSelector, 0},  // unlisted, no base
        {0x05, kErrBadComponentSelector, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(CallComponent(ci, c.selector), c.result);
        EXPECT_EQ(CallComponentCanDo(ci, c.selector), c.canDo);
    }
    EXPECT_EQ(CallComponentCanDo(ci, ViaSharedSel::kSelector), 1);
    EXPECT_EQ(CloseComponent(ci), kErrNone);
    EXPECT_EQ(LiveComponentInstanceCount(), 0u);
}

// ---- direct index and resolving -------------------------------------------------

// The compile-time index answers every selector as the table's own search does: the same
// slot kind, routine and layout word, inside or outside the declared ranges.
template <const SelectorTable& Table>
void ExpectIndexMatchesSearch(const char* name) {
    SCOPED_TRACE(name);
    int differences = 0;
    for (int s = -32768; s <= 32767; ++s) {
        const SInt16 selector = static_cast<SInt16>(s);
        const SelectorTable::Lookup searched = Table.Find(selector);
        const SelectorTable::Lookup indexed = kSelectorIndexOf<Table>.Find(Table, selector);
        if (searched.inTable != indexed.inTable || searched.routine.kind != indexed.routine.kind ||
            searched.routine.call != indexed.routine.call || searched.layout != indexed.layout) {
            if (++differences < 5) ADD_FAILURE() << "selector " << s;
        }
    }
    EXPECT_EQ(differences, 0);
}

TEST(SelectorIndex, AnswersEverySelectorAsTheSearchDoes) {
    ExpectIndexMatchesSearch<kBaseTable>("base: refused fill, an empty range, 15 negative slots");
    ExpectIndexMatchesSearch<kDerivedTable>("derived");
    ExpectIndexMatchesSearch<kNarrowTable>("128 wide");
    ExpectIndexMatchesSearch<kWholeTable>("forwarded rows");
}

// A derived component written by hand: it answers Hook itself and passes everything else on.
VYStatus HandDerivedDispatch(ComponentParameters* params, void* storage) {
    auto* g = static_cast<DerivedGlobals*>(storage);
    switch (params->what) {
        case kComponentOpenSelect:
            return DerivedOpen(nullptr, FromComponentSlot<ComponentInstance>(params->params[0]));
        case kComponentCloseSelect:
            return DerivedClose(g, nullptr);
        case kHookSelect:
            *FromComponentSlot<SInt32*>(params->params[1]) = 7;
            return kErrNone;
        default:
            return g ? DelegateComponentCall(params, g->base) : kErrBadComponentSelector;
    }
}

TEST_F(Dispatch, ResolvingTellsWhereACallEndsWithoutMakingIt) {
    auto storageOf = [](ComponentInstance ci) { return GetComponentInstanceStorage(ci); };
    ComponentInstance derivedsBase = static_cast<DerivedGlobals*>(storageOf(derived))->base;
    struct Case {
        const char* what;
        ComponentInstance on;
        SInt16 selector;
        bool told;
        ComponentInstance endsAt;  // when told
        bool routine;              // a routine there (else refused there)
    };
    const Case cases[] = {
        {"the base's own routine", base, kHookSelect, true, base, true},
        {"the derived component takes Hook over", derived, kHookSelect, true, derived, true},
        {"unlisted in the derived table: passed to its base", derived, kComputeSelect, true, derivedsBase,
         true},
        {"outside the derived table's ranges: passed on", derived, kNameSelect, true, derivedsBase, true},
        {"nobody implements it: refused at the base", derived, 0x00, true, derivedsBase, false},
        {"refused by the derived table", derived, kAcceptedSelect, false, nullptr, false},
        {"accepted, not a routine", base, kAcceptedSelect, false, nullptr, false},
        {"a routine without a layout word is never called", base, kNoLayoutSelect, false, nullptr, false},
        {"CanDo is answered from the table", base, kComponentCanDoSelect, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResolvedComponentCall end;
        ASSERT_EQ(ResolveComponentCall(c.on, c.selector, &end), c.told);
        if (!c.told) continue;
        EXPECT_EQ(end.instance, c.endsAt);
        EXPECT_EQ(end.storage, storageOf(c.endsAt));
        EXPECT_EQ(end.call != nullptr, c.routine);
    }
    // Nothing was called on the way: the base's Hook result is what a real call gives.
    SInt32 out = 0;
    EXPECT_EQ(CallComponent(derived, kComputeSelect, SInt32(5), &out), kErrNone);
    EXPECT_EQ(out, 51);
    EXPECT_FALSE(ResolveComponentCall(nullptr, kHookSelect, nullptr));
}

TEST_F(Dispatch, AHandWrittenDispatcherIsNeverResolvedPast) {
    // It answers Hook itself and would pass the resolve call on to its base by hand; the base's
    // answer names the base's storage, not the one asked, so the manager gives no answer.
    Component hand = RegisterComponentWithEntry(
        {{kTestType, FourCC("hand"), FourCC("test"), 0, 0}, HandDerivedDispatch, "Hand", "", 1});
    ASSERT_NE(hand, nullptr);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenAComponent(hand, &ci), kErrNone);
    for (SInt16 selector : {kHookSelect, kComputeSelect, kNameSelect}) {
        SCOPED_TRACE(selector);
        ResolvedComponentCall end;
        EXPECT_FALSE(ResolveComponentCall(ci, selector, &end));
    }
    SInt32 out = 0;
    EXPECT_EQ(CallComponent(ci, kHookSelect, SInt32(5), &out), kErrNone);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(CloseComponent(ci), kErrNone);
    EXPECT_EQ(UnregisterComponent(hand), kErrNone);
}

}  // namespace
