// Class-based components: the frame's standard answers, typed method calls and
// exceptions stopped at the boundary.
#include "host/components/component_base.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"

namespace {

// Exercises components whose state is a C++ object, dispatched in two ways: by a hand-written
// switch and by a table of rows. A call arrives at a plain entry function, goes through
// ComponentEntry to the class's static ComponentEntryDispatch, and from there to a method or to
// the frame's standard answers. The tests reach the objects only through component calls and judge
// them by status codes, output values and a few global counters. Exceptions thrown by methods or
// constructors must come out as status codes.
constexpr SInt16 kAddSelect = 0x1;
constexpr SInt16 kFailSelect = 0x2;
constexpr SInt16 kNoMemorySelect = 0x3;
constexpr SInt16 kOddSelect = 0x4;
constexpr SInt16 kSelfSelect = 0x5;

// Shared by the component classes here: constructors raise it and destructors lower it. Tests
// compare it with zero, so an instance left open by one test would upset the later ones.
int gLive = 0;
// Raised but never lowered, so a test that reads it has to set it to zero before opening.
int gPostConstructed = 0;
// While this is true no Accumulator can be opened, so it must go back to false straight after the
// open that is meant to fail.
bool gThrowInConstructor = false;

// Keeps one running sum per instance and has a method for each way a call can fail: a thrown
// status, lack of memory and an unrelated exception.
class Accumulator : public ComponentBase {
  public:
    explicit Accumulator(ComponentInstance self) : ComponentBase(self) {
        // Thrown before the count goes up. An object whose constructor throws never has its
        // destructor run, so counting first would leave gLive one too high.
        if (gThrowInConstructor) throw std::bad_alloc();
        ++gLive;
    }
    ~Accumulator() override { --gLive; }
    VYStatus Version() override { return 0x00010102; }
    void PostConstructor() override { ++gPostConstructed; }

    // The amount is added even when total is null; only the report of the new sum is skipped.
    VYStatus Add(SInt32 amount, SInt32* total) {
        sum_ += amount;
        if (total) *total = sum_;
        return kErrNone;
    }
    // An error status leaves as an exception and must come back to the caller unchanged. With
    // kErrNone nothing is thrown, and the 1 shows that the method ran to its end.
    VYStatus Fail(VYStatus status) {
        ThrowIfError(status);
        return 1;
    }
    // Expected to reach the caller as kErrMemFull.
    VYStatus NoMemory() { throw std::bad_alloc(); }
    // This exception carries no status of its own; the caller is expected to get kErrParam.
    VYStatus Odd() { throw std::runtime_error("unexpected"); }
    ComponentInstance Self() { return GetComponentInstance(); }

    // CallMethod takes the method as a template argument, so the parameters are typed by the
    // method's own signature. Selectors the switch does not name go on to ComponentBase, which
    // answers version and close and refuses the unknown ones.
    static VYStatus ComponentEntryDispatch(ComponentParameters* p, Accumulator* self) {
        switch (p->what) {
            case kAddSelect:
                return CallMethod<&Accumulator::Add>(self, p);
            case kFailSelect:
                return CallMethod<&Accumulator::Fail>(self, p);
            case kNoMemorySelect:
                return CallMethod<&Accumulator::NoMemory>(self, p);
            case kOddSelect:
                return CallMethod<&Accumulator::Odd>(self, p);
            case kSelfSelect:
                // Gives 0 only if the instance's storage is this very object. The null test comes
                // first because Self() needs an object to run on.
                return self && GetComponentInstanceStorage(self->Self()) == self ? 0 : 1;
        }
        return ComponentBase::ComponentEntryDispatch(p, self);
    }

  private:
    SInt32 sum_ = 0;
};

// Registration takes a plain function with untyped storage; the template argument supplies the
// class to build and call.
VYStatus AccumulatorEntry(ComponentParameters* p, void* storage) {
    return ComponentEntry<Accumulator>(p, storage);
}

// The function-local static registers the component on the first call only; later calls return the
// same one, so tests can use it in any order.
Component accumulator() {
    static Component c = RegisterComponentWithEntry({{FourCC("tcls"), FourCC("accu"), FourCC("test"), 0, 0},
                                                     AccumulatorEntry,
                                                     "Accumulator",
                                                     nullptr,
                                                     1});
    return c;
}

TEST(ClassComponent, FrameAnswersVersionCloseAndBadSelector) {
    gPostConstructed = 0;
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenAComponent(accumulator(), &ci), kErrNone);
    EXPECT_EQ(gLive, 1);
    EXPECT_EQ(gPostConstructed, 1);
    EXPECT_EQ(GetComponentVersion(ci), 0x00010102);
    struct Case {
        SInt16 selector;
        VYStatus result;
    };
    // None of these is in the switch, so the frame answers. CanDo is refused as well, since
    // Accumulator neither handles it nor has a table to answer it from.
    const Case cases[] = {
        {kComponentCanDoSelect, kErrBadComponentSelector},
        {kComponentTargetSelect, kErrBadComponentSelector},
        {0x99, kErrBadComponentSelector},
        {-16, kErrBadComponentSelector},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallComponent(ci, c.selector, SInt16(0)), c.result) << c.selector;
    EXPECT_EQ(CloseComponent(ci), kErrNone);
    EXPECT_EQ(gLive, 0);  // Close destroyed the object
    EXPECT_EQ(LiveComponentInstanceCount(), 0u);
}

TEST(ClassComponent, MethodsGetTypedParametersAndStateLivesInTheObject) {
    ComponentInstance ci = OpenComponent(accumulator());
    ASSERT_NE(ci, nullptr);
    SInt32 total = 0;
    EXPECT_EQ(CallComponent(ci, kAddSelect, SInt32(5), &total), kErrNone);
    EXPECT_EQ(CallComponent(ci, kAddSelect, SInt32(-7), &total), kErrNone);
    // 5 + -7 = -2: the second call found the sum the first one left, so the object lives on
    // between calls.
    EXPECT_EQ(total, -2);
    EXPECT_EQ(CallComponent(ci, kAddSelect, SInt32(1)), kErrParam);  // one parameter short
    EXPECT_EQ(CallComponent(ci, kSelfSelect), 0);
    CloseComponent(ci);
}

TEST(ClassComponent, ExceptionsBecomeStatusCodes) {
    ComponentInstance ci = OpenComponent(accumulator());
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(CallComponent(ci, kFailSelect, VYStatus(kErrInvalidTime)), kErrInvalidTime);
    EXPECT_EQ(CallComponent(ci, kFailSelect, VYStatus(kErrNone)), 1);
    EXPECT_EQ(CallComponent(ci, kNoMemorySelect), kErrMemFull);
    EXPECT_EQ(CallComponent(ci, kOddSelect), kErrParam);
    EXPECT_EQ(GetComponentVersion(ci), 0x00010102);  // still usable afterwards
    CloseComponent(ci);
    EXPECT_EQ(gLive, 0);
}

// The same frame dispatched from a table: METHOD rows are checked against their
// selectors like any routine, CanDo is the table's, and the rest is the frame's.
struct TallyAdd : SelectorInterface<0x1, VYStatus(SInt32, SInt32*)> {};
struct TallyFail : SelectorInterface<0x2, VYStatus(VYStatus)> {};
// No method implements this selector; it exists to be listed as refused.
struct TallySkip : SelectorInterface<0x3, VYStatus()> {};
// Gives the version selector a signature, so that a row can check a method against it.
struct TallyVersion : SelectorInterface<kComponentVersionSelect, VYStatus()> {};

class Tally : public ComponentBase {
  public:
    explicit Tally(ComponentInstance self) : ComponentBase(self) { ++gLive; }
    ~Tally() override { --gLive; }
    VYStatus Version() override { return 0x00020000; }
    VYStatus Add(SInt32 amount, SInt32* total) {
        sum_ += amount;
        if (total) *total = sum_;
        return kErrNone;
    }
    VYStatus Fail(VYStatus status) {
        ThrowIfError(status);
        return 1;
    }
    // Only declared here: the definition uses the table, and the table's rows need the class's
    // methods first.
    static VYStatus ComponentEntryDispatch(ComponentParameters* p, Tally* self);

  private:
    SInt32 sum_ = 0;
};

// Wrong on purpose: an unsigned amount where the selector has a signed one.
struct Mistyped : ComponentBase {
    using ComponentBase::ComponentBase;
    VYStatus Add(UInt32, SInt32*) { return kErrNone; }
};
// Checked while compiling: the exact signature fits, while a change from SInt32 to UInt32 or a
// different parameter list does not.
static_assert(MethodFitsSelector<TallyAdd, &Tally::Add>);
static_assert(!MethodFitsSelector<TallyAdd, &Mistyped::Add>);
static_assert(!MethodFitsSelector<TallyFail, &Tally::Add>);

// The version row names ComponentBase::Version, yet a call reaches Tally's override, because a
// pointer to a virtual method still dispatches on the object.
constexpr SelectorEntry kTallyRows[] = {
    MethodRow<TallyVersion, &ComponentBase::Version>(),
    CanDoRow(),
    MethodRow<TallyAdd, &Tally::Add>(),
    MethodRow<TallyFail, &Tally::Fail>(),
    RefuseRow<TallySkip>(),
};
constexpr SelectorRange kTallyRanges[] = {{4}};
constexpr SelectorTable kTallyTable{kTallyRows, 4, kTallyRanges};

// The table is consulted first; what it does not list, such as Close, is left to the frame.
VYStatus Tally::ComponentEntryDispatch(ComponentParameters* p, Tally* self) {
    return DispatchClassComponent(kTallyTable, p, self);
}

VYStatus TallyEntry(ComponentParameters* p, void* storage) {
    return ComponentEntry<Tally>(p, storage);
}

TEST(ClassComponent, TableRowsCallMethodsAndAnswerCanDo) {
    static Component tally = RegisterComponentWithEntry(
        {{FourCC("tcls"), FourCC("taly"), FourCC("test"), 0, 0}, TallyEntry, "Tally", nullptr, 1});
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenAComponent(tally, &ci), kErrNone);
    SInt32 total = 0;
    EXPECT_EQ(CallComponent(ci, TallyAdd::kSelector, SInt32(4), &total), kErrNone);
    EXPECT_EQ(CallComponent(ci, TallyAdd::kSelector, SInt32(3), &total), kErrNone);
    EXPECT_EQ(total, 7);
    EXPECT_EQ(CallComponent(ci, TallyAdd::kSelector, SInt32(1)), kErrParam);  // one parameter short
    EXPECT_EQ(CallComponent(ci, TallyFail::kSelector, VYStatus(kErrInvalidTime)), kErrInvalidTime);
    EXPECT_EQ(GetComponentVersion(ci), 0x00020000);  // the virtual method through its row
    struct Case {
        SInt16 selector;
        VYStatus result;  // of a call without parameters
        VYStatus canDo;
    };
    // Each selector is both called and asked about, because the two answers can differ: CanDo is
    // supported, so asking gives 1, yet calling it bare gives kErrParam.
    const Case cases[] = {
        {TallySkip::kSelector, kErrBadComponentSelector, 0},
        {kComponentTargetSelect, kErrBadComponentSelector, 0},  // unlisted: the frame refuses it
        {kComponentCanDoSelect, kErrParam, 1},                  // CanDo without its selector
        {kComponentVersionSelect, 0x00020000, 1},
        {0x04, kErrBadComponentSelector, 0},  // outside the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(CallComponent(ci, c.selector), c.result);
        EXPECT_EQ(CallComponentCanDo(ci, c.selector), c.canDo);
    }
    EXPECT_EQ(CallComponentCanDo(ci, TallyAdd::kSelector), 1);
    // Open (the entry's) and Close (the frame's) are answered though the table does not list them.
    EXPECT_EQ(CallComponentCanDo(ci, kComponentOpenSelect), 1);
    EXPECT_EQ(CallComponentCanDo(ci, kComponentCloseSelect), 1);
    EXPECT_EQ(CloseComponent(ci), kErrNone);  // unlisted Close: the frame destroys the object
    EXPECT_EQ(gLive, 0);
    EXPECT_EQ(LiveComponentInstanceCount(), 0u);
}

// A class that extends its base class's table: the base's rows and its own in one table.
struct TallyDouble : SelectorInterface<0x201, VYStatus(SInt32*)> {};

class DoublingTally : public Tally {
  public:
    using Tally::Tally;
    // Adding 0 reads the sum without changing it, then the sum is added to itself: after Add(5),
    // now is 5 and total becomes 10.
    VYStatus Double(SInt32* total) {
        SInt32 now = 0;
        Add(0, &now);
        return Add(now, total);
    }
    // Static functions are not virtual, so the class needs its own. Without it, ComponentEntry
    // would find the one inherited from Tally, whose table has no row for Double.
    static VYStatus ComponentEntryDispatch(ComponentParameters* p, DoublingTally* self);
};

constexpr SelectorEntry kDoublingOwnRows[] = {MethodRow<TallyDouble, &DoublingTally::Double>()};
// Builds a new array at compile time from Tally's five rows and the one added here, so kTallyRows
// itself does not change.
constexpr auto kDoublingRows = JoinRows(kTallyRows, kDoublingOwnRows);
// Tally's range is taken over by reference to its table rather than retyped, so the two tables
// cannot drift apart on the base's selectors.
constexpr SelectorRange kDoublingRanges[] = {kTallyRanges[0], {0}, {2}};
constexpr SelectorTable kDoublingTable{kDoublingRows, 4, kDoublingRanges};

VYStatus DoublingTally::ComponentEntryDispatch(ComponentParameters* p, DoublingTally* self) {
    return DispatchClassComponent(kDoublingTable, p, self);
}

VYStatus DoublingTallyEntry(ComponentParameters* p, void* storage) {
    return ComponentEntry<DoublingTally>(p, storage);
}

TEST(ClassComponent, AJoinedTableAnswersTheBaseClassRowsAndItsOwn) {
    // Registered again under another subtype, as the Tally in the previous test is local to it;
    // this test can therefore run alone.
    static Component tally = RegisterComponentWithEntry(
        {{FourCC("tcls"), FourCC("tal2"), FourCC("test"), 0, 0}, TallyEntry, "Tally", nullptr, 1});
    static Component doubling = RegisterComponentWithEntry(
        {{FourCC("tcls"), FourCC("dbl "), FourCC("test"), 0, 0}, DoublingTallyEntry, "Doubling", nullptr, 1});
    ComponentInstance plain = nullptr, ci = nullptr;
    ASSERT_EQ(OpenAComponent(tally, &plain), kErrNone);
    ASSERT_EQ(OpenAComponent(doubling, &ci), kErrNone);
    SInt32 total = 0;
    EXPECT_EQ(CallComponent(ci, TallyAdd::kSelector, SInt32(5), &total), kErrNone);  // the base class's row
    EXPECT_EQ(CallComponent(ci, TallyDouble::kSelector, &total), kErrNone);          // its own
    EXPECT_EQ(total, 10);
    EXPECT_EQ(GetComponentVersion(ci), 0x00020000);
    EXPECT_EQ(CallComponentCanDo(ci, TallyAdd::kSelector), 1);
    EXPECT_EQ(CallComponentCanDo(ci, TallyDouble::kSelector), 1);
    EXPECT_EQ(CallComponentCanDo(ci, TallySkip::kSelector), 0);
    // The number right after TallyDouble's 0x201 has no row, so it is neither claimed nor
    // answered.
    EXPECT_EQ(CallComponentCanDo(ci, 0x202), 0);
    EXPECT_EQ(CallComponent(ci, 0x202), kErrBadComponentSelector);
    // The base class's own table stays as it was.
    EXPECT_EQ(CallComponentCanDo(plain, TallyDouble::kSelector), 0);
    EXPECT_EQ(CallComponent(plain, TallyDouble::kSelector, &total), kErrBadComponentSelector);
    EXPECT_EQ(CloseComponent(ci), kErrNone);
    EXPECT_EQ(CloseComponent(plain), kErrNone);
    EXPECT_EQ(gLive, 0);
}

TEST(ClassComponent, ConstructorFailureFailsTheOpenCleanly) {
    gThrowInConstructor = true;
    ComponentInstance ci = nullptr;
    EXPECT_EQ(OpenAComponent(accumulator(), &ci), kErrMemFull);
    // Lowered before the checks, so that later opens work whatever the checks find.
    gThrowInConstructor = false;
    EXPECT_EQ(ci, nullptr);
    EXPECT_EQ(gLive, 0);
    // gLive alone would not show a leftover, as the failed constructor never raised it; this count
    // shows that the instance itself is gone too.
    EXPECT_EQ(CountComponentInstances(accumulator()), 0);
}

}  // namespace
