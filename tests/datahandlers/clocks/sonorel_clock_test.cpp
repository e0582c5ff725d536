// The audio-device clock following virtual devices: by UID or the default output
// device, with the newer and the older listener calls.
#include <gtest/gtest.h>

#include "host/audio/audio_device.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/core/status.h"
#include "host/interfaces/clock_glue.h"
#include "host/settings/settings.h"
#include "tests/datahandlers/clocks/clock_test_support.h"

namespace {

using namespace clocktest;

VYStatus SetUID(ComponentInstance clock, BKStringRef uid) {
    return CallComponent(clock, kClockSetAudioDeviceUIDSelect, uid);
}

UInt64 Time(ComponentInstance clock) {
    TimeRecord t{};
    EXPECT_EQ(ClockGetTime(clock, &t), kErrNone);
    EXPECT_EQ(t.scale, 1000000);
    return UInt64(WideToInt64(t.value));
}

// How fast the clock runs against the host clock over 400 ms. Readings more than
// 0.1 s apart each synchronise with the device.
// The clock's time beside the host's, the host's read on both sides of it: a reading the scheduler split
// (a loaded machine can stop the thread between the two for milliseconds) is taken again.
struct Reading {
    double clock, host;
};
Reading ReadBoth(ComponentInstance clock) {
    Reading r{};
    for (int attempt = 0; attempt < 50; ++attempt) {
        const UInt64 before = Microseconds();
        const UInt64 c = Time(clock);
        const UInt64 after = Microseconds();
        r = {double(c), (double(before) + double(after)) / 2};
        if (after - before < 200) break;
    }
    return r;
}

double Pace(ComponentInstance clock) {
    Time(clock);
    SleepMs(120);
    const Reading a = ReadBoth(clock);
    SleepMs(400);
    const Reading b = ReadBoth(clock);
    return (b.clock - a.clock) / (b.host - a.host);
}

struct SonorelFixture : testing::TestWithParam<bool> {  // parameter: older listener calls
    ComponentInstance clock = nullptr;
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        VYAudioResetDevices();
        if (GetParam()) VYSetGestalt(FourCC("sysv"), 0x1039);
        ASSERT_EQ(OpenAComponent(FindClock(kSonorelClockSubType), &clock), kErrNone);
    }
    void TearDown() override {
        EXPECT_EQ(CloseComponent(clock), kErrNone);
        VYResetHostSettings();
        VYAudioResetDevices();
    }
};

TEST_P(SonorelFixture, FollowsTheDeviceNamedByItsUID) {
    EXPECT_EQ(GetComponentVersion(clock), 0x00010003);
    const SonorelDeviceID fast = VYAudioAddDevice("fast-device", 48000);
    ASSERT_NE(fast, 0u);
    ASSERT_EQ(VYAudioDeviceSetSkew(fast, 1.02), kErrNone);
    BKStringRef uid = BKStringCreateWithCString(nullptr, "fast-device", kBKStringEncodingUTF8);
    ASSERT_EQ(SetUID(clock, uid), kErrNone);
    // The same UID again, as another string object, changes nothing.
    BKStringRef same = BKStringCreateWithCString(nullptr, "fast-device", kBKStringEncodingUTF8);
    EXPECT_EQ(SetUID(clock, same), kErrNone);
    BKRelease(same);
    BKRelease(uid);  // the clock keeps its own reference
    EXPECT_NEAR(Pace(clock), 1.02, 0.003);

    // Stopped: host pace, from where it was; started again (sample time back at 0):
    // the device's pace again, and never a smaller time.
    ASSERT_EQ(VYAudioDeviceSetRunning(fast, false), kErrNone);
    VYAudioWaitForNotifications();
    const UInt64 beforeRestart = Time(clock);
    EXPECT_NEAR(Pace(clock), 1.0, 0.003);
    ASSERT_EQ(VYAudioDeviceSetRunning(fast, true), kErrNone);
    VYAudioWaitForNotifications();
    EXPECT_GE(Time(clock), beforeRestart);
    EXPECT_NEAR(Pace(clock), 1.02, 0.003);

    // A new nominal rate: listening again from the start, at the new rate.
    ASSERT_EQ(VYAudioDeviceSetNominalSampleRate(fast, 96000), kErrNone);
    VYAudioWaitForNotifications();
    EXPECT_NEAR(Pace(clock), 1.02, 0.003);
    VYAudioRemoveDevice(fast);
}

TEST_P(SonorelFixture, FollowsTheDefaultOutputDevice) {
    const SonorelDeviceID slow = VYAudioAddDevice("slow-device", 44100);
    ASSERT_EQ(VYAudioDeviceSetSkew(slow, 0.97), kErrNone);
    ASSERT_EQ(SetUID(clock, nullptr), kErrNone);
    EXPECT_NEAR(Pace(clock), 1.0, 0.003);
    ASSERT_EQ(VYAudioSetDefaultOutputDevice(slow), kErrNone);
    VYAudioWaitForNotifications();
    const UInt64 switched = Time(clock);
    EXPECT_NEAR(Pace(clock), 0.97, 0.003);
    EXPECT_GE(Time(clock), switched);
    VYAudioRemoveDevice(slow);  // the default goes back to the first device
    VYAudioWaitForNotifications();
    EXPECT_NEAR(Pace(clock), 1.0, 0.003);
}

TEST_P(SonorelFixture, AUIDThatNamesNoDeviceLeavesTheHostClock) {
    BKStringRef uid = BKStringCreateWithCString(nullptr, "no-such-device", kBKStringEncodingUTF8);
    EXPECT_EQ(SetUID(clock, uid), kErrParam);
    BKRelease(uid);
    const SonorelDeviceID fast = VYAudioAddDevice("fast-device-2", 44100);
    VYAudioDeviceSetSkew(fast, 1.05);
    VYAudioDeviceSetRunning(fast, false);
    VYAudioWaitForNotifications();
    EXPECT_NEAR(Pace(clock), 1.0, 0.003);
    // Two readings never go backwards.
    UInt64 last = Time(clock);
    for (int i = 0; i < 1000; ++i) {
        const UInt64 t = Time(clock);
        ASSERT_GE(t, last);
        last = t;
    }
    VYAudioRemoveDevice(fast);
}

INSTANTIATE_TEST_SUITE_P(Listeners, SonorelFixture, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OlderCalls" : "NewerCalls"; });

TEST(SonorelClock, CallBacksGoToTheClockItOpened) {
    ClockedTimeBase t(kSonorelClockSubType);
    EXPECT_EQ(CallComponentCanDo(t.Clock(), kClockCallMeWhenSelect), 1);
    Runs runs;
    TimeBaseCallBack cb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
    ASSERT_NE(cb, nullptr);
    ASSERT_EQ(CallMeWhen(cb, Record, Ref(runs), kTriggerTimeFwd, SInt32(Now(t.tb, 1000) + 30), 1000), kErrNone);
    EXPECT_TRUE(WaitForRuns(runs, 1, 500));
    DisposeCallBack(cb);
}

}  // namespace
