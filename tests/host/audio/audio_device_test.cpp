// Virtual audio devices: the device list and its properties, the sample clock (free
// and hand-stepped), and property listeners of both registration forms.
#include "host/audio/audio_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/bedrock/bkbase.h"
#include "host/core/fourcc.h"
#include "host/threads/time.h"

namespace {

// Drives the virtual device registry through its property calls and checks what comes back. The
// registry is shared by the whole process, so the fixture resets it before and after a test. Tests
// add their own devices, change them with the VYAudio calls and read the outcome through the
// AudioHardware and AudioDevice calls. Listeners are told asynchronously: their client structures
// hold atomics, and a test calls VYAudioWaitForNotifications before it reads final counts.
struct SonorelDevices : testing::Test {
    void SetUp() override { VYAudioResetDevices(); }
    void TearDown() override { VYAudioResetDevices(); }
};

// The size goes in as the room offered and comes back as the bytes written. EXPECT is used because
// gtest's ASSERT macros return void and would not compile in a function with a result.
SonorelDeviceID DefaultDevice() {
    SonorelDeviceID device = 0;
    UInt32 size = sizeof device;
    EXPECT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &device), kErrNone);
    return device;
}

// Looks a device up by UID and also checks that the call succeeds, even for a UID nobody has. The
// preset 1234 shows whether the call really wrote its answer, since an unknown UID must overwrite
// it with kSonorelObjectUnknown.
SonorelDeviceID DeviceForUID(const char* text) {
    BKStringRef uid = BKStringCreateWithCString(nullptr, text, kBKStringEncodingUTF8);
    SonorelDeviceID device = 1234;
    // The record holds addresses and sizes for both sides. The input is the address of the string
    // reference, not the reference itself, and the answer lands directly in device.
    SonorelValueTranslation t{&uid, sizeof uid, &device, sizeof device};
    UInt32 size = sizeof t;
    EXPECT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDeviceForUID, &size, &t), kErrNone);
    BKRelease(uid);
    return device;
}

TEST_F(SonorelDevices, ListUIDsAndProperties) {
    const SonorelDeviceID first = DefaultDevice();
    ASSERT_NE(first, kSonorelObjectUnknown);
    EXPECT_EQ(DeviceForUID("VistrelVirtualOutput"), first);
    const SonorelDeviceID second = VYAudioAddDevice("second", 48000);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(VYAudioAddDevice("second", 44100), 0u);  // UIDs are unique
    // A refused device is reported as id 0, not through a status, and a sample rate of 0 is one
    // such refusal.
    EXPECT_EQ(VYAudioAddDevice("bad-rate", 0), 0u);
    EXPECT_EQ(DeviceForUID("second"), second);
    EXPECT_EQ(DeviceForUID("nobody"), kSonorelObjectUnknown);

    SonorelDeviceID list[4] = {};
    UInt32 size = sizeof list;
    ASSERT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDevices, &size, list), kErrNone);
    // On return the size has shrunk from the room for four ids to the two that were filled in. The
    // ids come in the order the devices were added, the built-in one first.
    ASSERT_EQ(size, 2 * sizeof(SonorelDeviceID));
    EXPECT_EQ(list[0], first);
    EXPECT_EQ(list[1], second);
    size = sizeof(SonorelDeviceID);  // room for one: what fits, and the size error
    EXPECT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDevices, &size, list),
              kSonorelHardwareBadPropertySizeError);

    Float64 rate = 0;
    // The previous call changed size, so it is set again before a call that expects success; a
    // stale value would misstate the room.
    size = sizeof rate;
    ASSERT_EQ(AudioDeviceGetProperty(second, 0, false, kSonorelDevicePropertyNominalSampleRate, &size, &rate),
              kErrNone);
    EXPECT_EQ(rate, 48000.0);
    // Two bytes offered for an eight-byte rate must be refused, not filled with part of the value.
    UInt16 tooSmall = 0;
    size = sizeof tooSmall;
    EXPECT_EQ(
        AudioDeviceGetProperty(second, 0, false, kSonorelDevicePropertyNominalSampleRate, &size, &tooSmall),
        kSonorelHardwareBadPropertySizeError);
    BKStringRef uid = nullptr;
    size = sizeof uid;
    ASSERT_EQ(AudioDeviceGetProperty(second, 0, false, kSonorelDevicePropertyDeviceUID, &size, &uid), kErrNone);
    char text[32];
    ASSERT_TRUE(BKStringGetCString(uid, text, sizeof text, kBKStringEncodingUTF8));
    EXPECT_STREQ(text, "second");
    BKRelease(uid);
    // A device id that does not exist gives a different error from an unknown property on a device
    // that does, which the next check covers.
    EXPECT_EQ(AudioDeviceGetProperty(99, 0, false, kSonorelDevicePropertyDeviceIsRunning, &size, &rate),
              kSonorelHardwareBadDeviceError);
    EXPECT_EQ(AudioDeviceGetProperty(second, 0, false, FourCC("what"), &size, &rate),
              kSonorelHardwareUnknownPropertyError);

    // Removing the default moves it to the first device left.
    ASSERT_EQ(VYAudioSetDefaultOutputDevice(second), kErrNone);
    ASSERT_EQ(VYAudioRemoveDevice(second), kErrNone);
    EXPECT_EQ(DefaultDevice(), first);
    // The id stays dead after removal, so a second removal fails instead of hitting another
    // device.
    EXPECT_EQ(VYAudioRemoveDevice(second), kSonorelHardwareBadDeviceError);
}

// Covers both modes of one clock: running with the host clock, then standing still until stepped.
// Elapsed samples are compared with the host times in the stamps, not with the sleep, because a
// sleep may last longer than asked.
TEST_F(SonorelDevices, SampleClockFreeRunningAndHandStepped) {
    const SonorelDeviceID d = VYAudioAddDevice("clocked", 44100);
    AudioTimeStamp a{}, b{};
    // No I/O procedure has been started, yet the device already has a time: its clock runs from
    // the moment it is added.
    ASSERT_EQ(AudioDeviceGetCurrentTime(d, &a), kErrNone);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(AudioDeviceGetCurrentTime(d, &b), kErrNone);
    EXPECT_EQ(b.mFlags & 7u, 7u);
    const double seconds = double(b.mHostTime - a.mHostTime) / AudioGetHostClockFrequency();
    // For a pause of exactly 100 ms the difference would be 4410 samples. One sample of tolerance
    // covers rounding.
    EXPECT_NEAR(b.mSampleTime - a.mSampleTime, seconds * 44100, 1.0);
    // Dividing host time by 1000 gives microseconds. The two clocks are read one after the other,
    // so they may differ by up to 1000 microseconds.
    EXPECT_NEAR(double(AudioGetCurrentHostTime()) / 1000.0, double(Microseconds()), 1000.0);

    ASSERT_EQ(VYAudioDeviceSetSkew(d, 1.01), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetHandStepped(d, true), kErrNone);
    ASSERT_EQ(AudioDeviceGetCurrentTime(d, &a), kErrNone);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(AudioDeviceGetCurrentTime(d, &b), kErrNone);
    EXPECT_EQ(b.mSampleTime, a.mSampleTime);  // stands still
    EXPECT_EQ(b.mHostTime, a.mHostTime);
    ASSERT_EQ(VYAudioDeviceStep(d, 44100), kErrNone);
    ASSERT_EQ(AudioDeviceGetCurrentTime(d, &b), kErrNone);
    EXPECT_EQ(b.mSampleTime - a.mSampleTime, 44100.0);
    // 44100 frames are one second at the nominal rate, but a device running at 1.01 times that
    // rate needs only 1e9 / 1.01, about 990099010 host ticks. The rate scalar below is the same
    // ratio, about 0.990099.
    EXPECT_NEAR(double(b.mHostTime - a.mHostTime), 1e9 / 1.01, 1.0);
    EXPECT_NEAR(b.mRateScalar, 1 / 1.01, 1e-12);
    // Sample time may not run backwards, so a negative step is refused.
    EXPECT_EQ(VYAudioDeviceStep(d, -1), kSonorelHardwareIllegalOperationError);

    // Stopped devices have no time; started again they count from 0.
    ASSERT_EQ(VYAudioDeviceSetRunning(d, false), kErrNone);
    EXPECT_EQ(AudioDeviceGetCurrentTime(d, &a), kSonorelHardwareNotRunningError);
    ASSERT_EQ(VYAudioDeviceSetRunning(d, true), kErrNone);
    ASSERT_EQ(AudioDeviceGetCurrentTime(d, &a), kErrNone);
    // The exact 0.0 is possible because the device is still hand-stepped: no time passes between
    // the start and this reading.
    EXPECT_EQ(a.mSampleTime, 0.0);
}

// Listener procedures of both forms, counting what they hear.
struct Heard {
    // Atomic, because notices are delivered outside the calls that cause them while the test
    // thread reads the counts.
    std::atomic<int> running{0}, rate{0}, defaultDevice{0};
    std::atomic<SonorelObjectID> lastObject{0};
};

// Does the counting for all three listener forms; the other two wrap their property in an address
// and call it. One notice may carry several addresses, so the loop tallies each by its selector.
VYStatus ObjectListener(SonorelObjectID object, UInt32 count, const SonorelObjectPropertyAddress* addresses,
                        void* client) {
    auto* h = static_cast<Heard*>(client);
    h->lastObject = object;
    for (UInt32 i = 0; i < count; ++i) {
        if (addresses[i].mSelector == kSonorelDevicePropertyDeviceIsRunning) ++h->running;
        if (addresses[i].mSelector == kSonorelDevicePropertyNominalSampleRate) ++h->rate;
        if (addresses[i].mSelector == kSonorelHardwarePropertyDefaultOutputDevice) ++h->defaultDevice;
    }
    return kErrNone;
}

VYStatus DeviceListener(SonorelDeviceID device, UInt32, Boolean, UInt32 property, void* client) {
    const SonorelObjectPropertyAddress address{property, kSonorelObjectPropertyScopeGlobal, 0};
    return ObjectListener(device, 1, &address, client);
}

// This form names no object, so the system object is filled in for it.
VYStatus HardwareListener(UInt32 property, void* client) {
    const SonorelObjectPropertyAddress address{property, kSonorelObjectPropertyScopeGlobal, 0};
    return ObjectListener(kSonorelObjectSystemObject, 1, &address, client);
}

// Registers the same changes through the object, device and hardware calls, with separate client
// structures, so that a notice sent to the wrong registration shows up in the wrong counter.
TEST_F(SonorelDevices, ListenersHearTheirPropertyAndClientOnly) {
    const SonorelDeviceID d = VYAudioAddDevice("listened", 44100);
    const SonorelDeviceID other = VYAudioAddDevice("other", 44100);
    Heard newer, older, otherClient;
    // These addresses serve for adding and for removing: a registration is found again by its
    // object, address, procedure and client data together.
    const SonorelObjectPropertyAddress running{kSonorelDevicePropertyDeviceIsRunning,
                                             kSonorelObjectPropertyScopeGlobal, 0};
    const SonorelObjectPropertyAddress defaultOut{kSonorelHardwarePropertyDefaultOutputDevice,
                                                kSonorelObjectPropertyScopeGlobal, 0};
    ASSERT_EQ(AudioObjectAddPropertyListener(d, &running, ObjectListener, &newer), kErrNone);
    ASSERT_EQ(AudioObjectAddPropertyListener(d, &running, ObjectListener, &newer), kErrNone);  // once only
    ASSERT_EQ(AudioObjectAddPropertyListener(kSonorelObjectSystemObject, &defaultOut, ObjectListener, &newer),
              kErrNone);
    ASSERT_EQ(AudioDeviceAddPropertyListener(d, 0, false, kSonorelDevicePropertyNominalSampleRate,
                                             DeviceListener, &older),
              kErrNone);
    ASSERT_EQ(
        AudioHardwareAddPropertyListener(kSonorelHardwarePropertyDefaultOutputDevice, HardwareListener, &older),
        kErrNone);
    // The same procedure with other client data is another listener.
    ASSERT_EQ(AudioObjectAddPropertyListener(d, &running, ObjectListener, &otherClient), kErrNone);
    EXPECT_EQ(AudioObjectAddPropertyListener(77, &running, ObjectListener, &newer),
              kSonorelHardwareBadDeviceError);

    // A device runs once added, so switching it off is a real change and produces a notice.
    VYAudioDeviceSetRunning(d, false);
    VYAudioDeviceSetRunning(other, false);  // nobody listens there
    VYAudioDeviceSetNominalSampleRate(d, 96000);
    VYAudioSetDefaultOutputDevice(d);
    // Counts may be read only after this wait; before it, notices can still be under way.
    VYAudioWaitForNotifications();
    // One, not two, although this registration was made twice.
    EXPECT_EQ(newer.running, 1);
    EXPECT_EQ(newer.defaultDevice, 1);
    // The rate did change, but newer never asked for that property; older did and hears it below.
    EXPECT_EQ(newer.rate, 0);
    EXPECT_EQ(older.rate, 1);
    EXPECT_EQ(older.defaultDevice, 1);
    EXPECT_EQ(otherClient.running, 1);

    // Removing one client's registration leaves the other's.
    ASSERT_EQ(AudioObjectRemovePropertyListener(d, &running, ObjectListener, &newer), kErrNone);
    VYAudioDeviceSetRunning(d, true);
    VYAudioWaitForNotifications();
    EXPECT_EQ(newer.running, 1);
    // The restart is the second change otherClient hears, while newer stays at 1 because it was
    // removed before it.
    EXPECT_EQ(otherClient.running, 2);
    ASSERT_EQ(AudioObjectRemovePropertyListener(d, &running, ObjectListener, &otherClient), kErrNone);
    // The Heard objects live on this stack, so the remaining registrations are taken out before
    // the function ends; a later notice would write through a dangling pointer.
    ASSERT_EQ(
        AudioObjectRemovePropertyListener(kSonorelObjectSystemObject, &defaultOut, ObjectListener, &newer),
        kErrNone);
    ASSERT_EQ(AudioDeviceRemovePropertyListener(d, 0, false, kSonorelDevicePropertyNominalSampleRate,
                                                DeviceListener, &older),
              kErrNone);
    ASSERT_EQ(AudioHardwareRemovePropertyListener(kSonorelHardwarePropertyDefaultOutputDevice, HardwareListener,
                                                  &older),
              kErrNone);
}

// A listener that is slow, so that a removal meets it running.
struct Slow {
    // inside is the number of calls in progress, calls the number ever begun.
    std::atomic<int> inside{0}, calls{0};
    std::atomic<bool> removeSelf{false};
};

// Sleeps between raising and lowering inside, which leaves the test about 30 ms to call the
// removal while the listener runs. With removeSelf set, the removal comes from within the call and
// must return at once, since waiting for the call to finish would deadlock.
VYStatus SlowListener(SonorelObjectID object, UInt32, const SonorelObjectPropertyAddress* addresses,
                      void* client) {
    auto* s = static_cast<Slow*>(client);
    ++s->inside;
    ++s->calls;
    if (s->removeSelf) AudioObjectRemovePropertyListener(object, addresses, SlowListener, client);  // no wait
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --s->inside;
    return kErrNone;
}

// Pins the rule that makes client data disposable: when a removal made from another thread
// returns, the listener is not running and will not be called again.
TEST_F(SonorelDevices, RemovalWaitsForARunningListenerAndItStopsForGood) {
    const SonorelDeviceID d = VYAudioAddDevice("removal", 44100);
    const SonorelObjectPropertyAddress running{kSonorelDevicePropertyDeviceIsRunning,
                                             kSonorelObjectPropertyScopeGlobal, 0};
    Slow slow;
    ASSERT_EQ(AudioObjectAddPropertyListener(d, &running, SlowListener, &slow), kErrNone);
    VYAudioDeviceSetRunning(d, false);
    // Removing before the listener has entered could drop the notice altogether, and the call
    // count would then be 0 instead of 1.
    while (slow.inside == 0)
        std::this_thread::yield();
    ASSERT_EQ(AudioObjectRemovePropertyListener(d, &running, SlowListener, &slow), kErrNone);
    EXPECT_EQ(slow.inside, 0);  // it had finished when the removal returned
    VYAudioDeviceSetRunning(d, true);
    VYAudioWaitForNotifications();
    EXPECT_EQ(slow.calls, 1);

    // Removing itself from inside does not wait for itself.
    Slow self;
    self.removeSelf = true;
    ASSERT_EQ(AudioObjectAddPropertyListener(d, &running, SlowListener, &self), kErrNone);
    // Two changes follow at once, so the second notice may already be waiting when the first call
    // removes the listener. It must still not be delivered.
    VYAudioDeviceSetRunning(d, false);
    VYAudioDeviceSetRunning(d, true);
    VYAudioWaitForNotifications();
    EXPECT_EQ(self.calls, 1);
}

}  // namespace
