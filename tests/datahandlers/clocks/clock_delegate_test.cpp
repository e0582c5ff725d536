// Clocks that leave their callbacks to another clock, registered on their own: without
// a clock to delegate to they refuse to open; with one, they open it and pass it the
// selectors they do not answer. The bundle's clocks (registered by an earlier test of the process) are
// set aside while a test here runs.
#include <gtest/gtest.h>

#include "datahandlers/clocks/clocks.h"
#include "host/interfaces/clock_glue.h"
#include "host/core/status.h"
#include "tests/support/bundle_aside.h"

namespace {

Component Register(OSType subType, UInt32 flags, ComponentRoutineProcPtr entry) {
    ComponentRegistration r{
        {kClockComponentType, subType, FourCC("brnk"), flags, 0}, entry, "test clock", nullptr, 1};
    return RegisterComponentWithEntry(r);
}

TEST(DelegatingClocks, OpenOnlyWithAClockToDelegateTo) {
    const ComponentDescription clocks{kClockComponentType, 0, 0, 0, 0};
    vistrel::test::BundleComponentsAside aside(clocks, nullptr);
    const size_t live = LiveComponentInstanceCount();
    // Both carry the flags they search for: neither may take itself for its delegate.
    Component tick = Register(kTickClockSubType, 3, TickClockComponentDispatch);
    Component sonorel = Register(kSonorelClockSubType, 3, SonorelClockComponentDispatch);
    ASSERT_NE(tick, nullptr);
    ASSERT_NE(sonorel, nullptr);
    ComponentInstance instance = nullptr;
    EXPECT_EQ(OpenAComponent(tick, &instance), kErrCantOpenHandler);
    EXPECT_EQ(OpenAComponent(sonorel, &instance), kErrCantOpenHandler);
    EXPECT_EQ(LiveComponentInstanceCount(), live);
    ASSERT_EQ(UnregisterComponent(sonorel), kErrNone);

    // A clock without callbacks is no delegate either.
    Component codec = Register(kCodecClockSubType, 2, CodecClockComponentDispatch);
    EXPECT_EQ(OpenAComponent(tick, &instance), kErrCantOpenHandler);
    Component micro = Register(kMicrosecondClockSubType, 3, MicroClockComponentDispatch);
    ASSERT_EQ(OpenAComponent(tick, &instance), kErrNone);
    EXPECT_EQ(CountComponentInstances(micro), 1);
    // Its own selectors, then the delegate's.
    EXPECT_EQ(GetComponentVersion(instance), 0x00010018);
    EXPECT_EQ(CallComponentCanDo(instance, kClockNewCallBackSelect), 1);
    EXPECT_EQ(CallComponentCanDo(instance, kClockUpdateSoundSamplesSelect), 0);
    TimeBaseCallBack cb = reinterpret_cast<TimeBaseCallBack>(1);
    EXPECT_EQ(ClockNewCallBack(instance, nullptr, 0x77, &cb), kErrNone);  // a kind no clock serves
    EXPECT_EQ(cb, nullptr);
    EXPECT_EQ(CloseComponent(instance), kErrNone);
    EXPECT_EQ(CountComponentInstances(micro), 0);
    EXPECT_EQ(LiveComponentInstanceCount(), live);
    for (Component c : {tick, codec, micro})
        EXPECT_EQ(UnregisterComponent(c), kErrNone);
}

}  // namespace
