// Class-based components: the frame's standard answers, typed method calls and
// exceptions stopped at the boundary.
#include "host/components/component_base.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"

namespace {

constexpr SInt16 kAddSelect = 0x1;
constexpr SInt16 kFailSelect = 0x2;
constexpr SInt16 kNoMemorySelect = 0x3;
constexpr SInt16 kOddSelect = 0x4;
constexpr SInt16 kSelfSelect = 0x5;

int gLive = 0;
int gPostConstructed = 0;
bool gThrowInConstructor = false;

class Accumulator : public ComponentBase {
  public:
    explicit Accumulator(ComponentInstance self) : ComponentBase(self) {
        if (gThrowInConstructor) throw std::bad_alloc();
        ++gLive;
    }
    ~Accumulator() override { --gLive; }
    ComponentResult Version() override { return 0x00010102; }
    void PostConstructor() override { ++gPostConstructed; }

    ComponentResult Add(SInt32 amount, SInt32* total) {
        sum_ += amount;
        if (total) *total = sum_;
        return noErr;
    }
    ComponentResult Fail(OSStatus status) {
        ThrowIfError(status);
        return 1;
    }
    ComponentResult NoMemory() { throw std::bad_alloc(); }
    ComponentResult Odd() { throw std::runtime_error("unexpected"); }
    ComponentInstance Self() { return GetComponentInstance(); }

    static ComponentResult ComponentEntryDispatch(ComponentParameters* p, Accumulator* self) {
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
                return self && GetComponentInstanceStorage(self->Self()) == self ? 0 : 1;
        }
        return ComponentBase::ComponentEntryDispatch(p, self);
    }

  private:
    SInt32 sum_ = 0;
};

ComponentResult AccumulatorEntry(ComponentParameters* p, void* storage) {
    return ComponentEntry<Accumulator>(p, storage);
}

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
    ASSERT_EQ(OpenAComponent(accumulator(), &ci), noErr);
    EXPECT_EQ(gLive, 1);
    EXPECT_EQ(gPostConstructed, 1);
    EXPECT_EQ(GetComponentVersion(ci), 0x00010102);
    struct Case {
        SInt16 selector;
        ComponentResult result;
    };
    const Case cases[] = {
        {kComponentCanDoSelect, kErrBadComponentSelector},
        {kComponentTargetSelect, kErrBadComponentSelector},
        {0x99, kErrBadComponentSelector},
        {-16, kErrBadComponentSelector},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallComponent(ci, c.selector, SInt16(0)), c.result) << c.selector;
    EXPECT_EQ(CloseComponent(ci), noErr);
    EXPECT_EQ(gLive, 0);  // Close destroyed the object
    EXPECT_EQ(LiveComponentInstanceCount(), 0u);
}

TEST(ClassComponent, MethodsGetTypedParametersAndStateLivesInTheObject) {
    ComponentInstance ci = OpenComponent(accumulator());
    ASSERT_NE(ci, nullptr);
    SInt32 total = 0;
    EXPECT_EQ(CallComponent(ci, kAddSelect, SInt32(5), &total), noErr);
    EXPECT_EQ(CallComponent(ci, kAddSelect, SInt32(-7), &total), noErr);
    EXPECT_EQ(total, -2);
    EXPECT_EQ(CallComponent(ci, kAddSelect, SInt32(1)), kErrParam);  // one parameter short
    EXPECT_EQ(CallComponent(ci, kSelfSelect), 0);
    CloseComponent(ci);
}

TEST(ClassComponent, ExceptionsBecomeStatusCodes) {
    ComponentInstance ci = OpenComponent(accumulator());
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(CallComponent(ci, kFailSelect, OSStatus(kErrInvalidTime)), kErrInvalidTime);
    EXPECT_EQ(CallComponent(ci, kFailSelect, OSStatus(noErr)), 1);
    EXPECT_EQ(CallComponent(ci, kNoMemorySelect), kErrMemFull);
    EXPECT_EQ(CallComponent(ci, kOddSelect), kErrParam);
    EXPECT_EQ(GetComponentVersion(ci), 0x00010102);  // still usable afterwards
    CloseComponent(ci);
    EXPECT_EQ(gLive, 0);
}

TEST(ClassComponent, ConstructorFailureFailsTheOpenCleanly) {
    gThrowInConstructor = true;
    ComponentInstance ci = nullptr;
    EXPECT_EQ(OpenAComponent(accumulator(), &ci), kErrMemFull);
    gThrowInConstructor = false;
    EXPECT_EQ(ci, nullptr);
    EXPECT_EQ(gLive, 0);
    EXPECT_EQ(CountComponentInstances(accumulator()), 0);
}

}  // namespace
