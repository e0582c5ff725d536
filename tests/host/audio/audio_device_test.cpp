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

struct AudioDevices : testing::Test {
    void SetUp() override { VYAudioResetDevices(); }
    void TearDown() override { VYAudioResetDevices(); }
};

AudioDeviceID DefaultDevice() {
    AudioDeviceID device = 0;
    UInt32 size = sizeof device;
    EXPECT_EQ(AudioHardwareGetProperty(kAudioHardwarePropertyDefaultOutputDevice, &size, &device), noErr);
    return device;
}

AudioDeviceID DeviceForUID(const char* text) {
    BKStringRef uid = BKStringCreateWithCString(nullptr, text, kBKStringEncodingUTF8);
    AudioDeviceID device = 1234;
    AudioValueTranslation t{&uid, sizeof uid, &device, sizeof device};
    UInt32 size = sizeof t;
    EXPECT_EQ(AudioHardwareGetProperty(kAudioHardwarePropertyDeviceForUID, &size, &t), noErr);
    BKRelease(uid);
    return device;
}

TEST_F(AudioDevices, ListUIDsAndProperties) {
    const AudioDeviceID first = DefaultDevice();
    ASSERT_NE(first, kAudioObjectUnknown);
    EXPECT_EQ(DeviceForUID("VistrelVirtualOutput"), first);
    const AudioDeviceID second = VYAudioAddDevice("second", 48000);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(VYAudioAddDevice("second", 44100), 0u);  // UIDs are unique
    EXPECT_EQ(VYAudioAddDevice("bad-rate", 0), 0u);
    EXPECT_EQ(DeviceForUID("second"), second);
    EXPECT_EQ(DeviceForUID("nobody"), kAudioObjectUnknown);

    AudioDeviceID list[4] = {};
    UInt32 size = sizeof list;
    ASSERT_EQ(AudioHardwareGetProperty(kAudioHardwarePropertyDevices, &size, list), noErr);
    ASSERT_EQ(size, 2 * sizeof(AudioDeviceID));
    EXPECT_EQ(list[0], first);
    EXPECT_EQ(list[1], second);
    size = sizeof(AudioDeviceID);  // room for one: what fits, and the size error
    EXPECT_EQ(AudioHardwareGetProperty(kAudioHardwarePropertyDevices, &size, list),
              kAudioHardwareBadPropertySizeError);

    Float64 rate = 0;
    size = sizeof rate;
    ASSERT_EQ(AudioDeviceGetProperty(second, 0, false, kAudioDevicePropertyNominalSampleRate, &size, &rate),
              noErr);
    EXPECT_EQ(rate, 48000.0);
    UInt16 tooSmall = 0;
    size = sizeof tooSmall;
    EXPECT_EQ(
        AudioDeviceGetProperty(second, 0, false, kAudioDevicePropertyNominalSampleRate, &size, &tooSmall),
        kAudioHardwareBadPropertySizeError);
    BKStringRef uid = nullptr;
    size = sizeof uid;
    ASSERT_EQ(AudioDeviceGetProperty(second, 0, false, kAudioDevicePropertyDeviceUID, &size, &uid), noErr);
    char text[32];
    ASSERT_TRUE(BKStringGetCString(uid, text, sizeof text, kBKStringEncodingUTF8));
    EXPECT_STREQ(text, "second");
    BKRelease(uid);
    EXPECT_EQ(AudioDeviceGetProperty(99, 0, false, kAudioDevicePropertyDeviceIsRunning, &size, &rate),
              kAudioHardwareBadDeviceError);
    EXPECT_EQ(AudioDeviceGetProperty(second, 0, false, FourCC("what"), &size, &rate),
              kAudioHardwareUnknownPropertyError);

    // Removing the default moves it to the first device left.
    ASSERT_EQ(VYAudioSetDefaultOutputDevice(second), noErr);
    ASSERT_EQ(VYAudioRemoveDevice(second), noErr);
    EXPECT_EQ(DefaultDevice(), first);
    EXPECT_EQ(VYAudioRemoveDevice(second), kAudioHardwareBadDeviceError);
}

TEST_F(AudioDevices, SampleClockFreeRunningAndHandStepped) {
    const AudioDeviceID d = VYAudioAddDevice("clocked", 44100);
    AudioTimeStamp a{}, b{};
    ASSERT_EQ(AudioDeviceGetCurrentTime(d, &a), noErr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(AudioDeviceGetCurrentTime(d, &b), noErr);
    EXPECT_EQ(b.mFlags & 7u, 7u);
    const double seconds = double(b.mHostTime - a.mHostTime) / AudioGetHostClockFrequency();
    EXPECT_NEAR(b.mSampleTime - a.mSampleTime, seconds * 44100, 1.0);
    EXPECT_NEAR(double(AudioGetCurrentHostTime()) / 1000.0, double(Microseconds()), 1000.0);

    ASSERT_EQ(VYAudioDeviceSetSkew(d, 1.01), noErr);
    ASSERT_EQ(VYAudioDeviceSetHandStepped(d, true), noErr);
    ASSERT_EQ(AudioDeviceGetCurrentTime(d, &a), noErr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(AudioDeviceGetCurrentTime(d, &b), noErr);
    EXPECT_EQ(b.mSampleTime, a.mSampleTime);  // stands still
    EXPECT_EQ(b.mHostTime, a.mHostTime);
    ASSERT_EQ(VYAudioDeviceStep(d, 44100), noErr);
    ASSERT_EQ(AudioDeviceGetCurrentTime(d, &b), noErr);
    EXPECT_EQ(b.mSampleTime - a.mSampleTime, 44100.0);
    EXPECT_NEAR(double(b.mHostTime - a.mHostTime), 1e9 / 1.01, 1.0);
    EXPECT_NEAR(b.mRateScalar, 1 / 1.01, 1e-12);
    EXPECT_EQ(VYAudioDeviceStep(d, -1), kAudioHardwareIllegalOperationError);

    // Stopped devices have no time; started again they count from 0.
    ASSERT_EQ(VYAudioDeviceSetRunning(d, false), noErr);
    EXPECT_EQ(AudioDeviceGetCurrentTime(d, &a), kAudioHardwareNotRunningError);
    ASSERT_EQ(VYAudioDeviceSetRunning(d, true), noErr);
    ASSERT_EQ(AudioDeviceGetCurrentTime(d, &a), noErr);
    EXPECT_EQ(a.mSampleTime, 0.0);
}

// Listener procedures of both forms, counting what they hear.
struct Heard {
    std::atomic<int> running{0}, rate{0}, defaultDevice{0};
    std::atomic<AudioObjectID> lastObject{0};
};

OSStatus ObjectListener(AudioObjectID object, UInt32 count, const AudioObjectPropertyAddress* addresses,
                        void* client) {
    auto* h = static_cast<Heard*>(client);
    h->lastObject = object;
    for (UInt32 i = 0; i < count; ++i) {
        if (addresses[i].mSelector == kAudioDevicePropertyDeviceIsRunning) ++h->running;
        if (addresses[i].mSelector == kAudioDevicePropertyNominalSampleRate) ++h->rate;
        if (addresses[i].mSelector == kAudioHardwarePropertyDefaultOutputDevice) ++h->defaultDevice;
    }
    return noErr;
}

OSStatus DeviceListener(AudioDeviceID device, UInt32, Boolean, UInt32 property, void* client) {
    const AudioObjectPropertyAddress address{property, kAudioObjectPropertyScopeGlobal, 0};
    return ObjectListener(device, 1, &address, client);
}

OSStatus HardwareListener(UInt32 property, void* client) {
    const AudioObjectPropertyAddress address{property, kAudioObjectPropertyScopeGlobal, 0};
    return ObjectListener(kAudioObjectSystemObject, 1, &address, client);
}

TEST_F(AudioDevices, ListenersHearTheirPropertyAndClientOnly) {
    const AudioDeviceID d = VYAudioAddDevice("listened", 44100);
    const AudioDeviceID other = VYAudioAddDevice("other", 44100);
    Heard newer, older, otherClient;
    const AudioObjectPropertyAddress running{kAudioDevicePropertyDeviceIsRunning,
                                             kAudioObjectPropertyScopeGlobal, 0};
    const AudioObjectPropertyAddress defaultOut{kAudioHardwarePropertyDefaultOutputDevice,
                                                kAudioObjectPropertyScopeGlobal, 0};
    ASSERT_EQ(AudioObjectAddPropertyListener(d, &running, ObjectListener, &newer), noErr);
    ASSERT_EQ(AudioObjectAddPropertyListener(d, &running, ObjectListener, &newer), noErr);  // once only
    ASSERT_EQ(AudioObjectAddPropertyListener(kAudioObjectSystemObject, &defaultOut, ObjectListener, &newer),
              noErr);
    ASSERT_EQ(AudioDeviceAddPropertyListener(d, 0, false, kAudioDevicePropertyNominalSampleRate,
                                             DeviceListener, &older),
              noErr);
    ASSERT_EQ(
        AudioHardwareAddPropertyListener(kAudioHardwarePropertyDefaultOutputDevice, HardwareListener, &older),
        noErr);
    // The same procedure with other client data is another listener.
    ASSERT_EQ(AudioObjectAddPropertyListener(d, &running, ObjectListener, &otherClient), noErr);
    EXPECT_EQ(AudioObjectAddPropertyListener(77, &running, ObjectListener, &newer),
              kAudioHardwareBadDeviceError);

    VYAudioDeviceSetRunning(d, false);
    VYAudioDeviceSetRunning(other, false);  // nobody listens there
    VYAudioDeviceSetNominalSampleRate(d, 96000);
    VYAudioSetDefaultOutputDevice(d);
    VYAudioWaitForNotifications();
    EXPECT_EQ(newer.running, 1);
    EXPECT_EQ(newer.defaultDevice, 1);
    EXPECT_EQ(newer.rate, 0);
    EXPECT_EQ(older.rate, 1);
    EXPECT_EQ(older.defaultDevice, 1);
    EXPECT_EQ(otherClient.running, 1);

    // Removing one client's registration leaves the other's.
    ASSERT_EQ(AudioObjectRemovePropertyListener(d, &running, ObjectListener, &newer), noErr);
    VYAudioDeviceSetRunning(d, true);
    VYAudioWaitForNotifications();
    EXPECT_EQ(newer.running, 1);
    EXPECT_EQ(otherClient.running, 2);
    ASSERT_EQ(AudioObjectRemovePropertyListener(d, &running, ObjectListener, &otherClient), noErr);
    ASSERT_EQ(
        AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &defaultOut, ObjectListener, &newer),
        noErr);
    ASSERT_EQ(AudioDeviceRemovePropertyListener(d, 0, false, kAudioDevicePropertyNominalSampleRate,
                                                DeviceListener, &older),
              noErr);
    ASSERT_EQ(AudioHardwareRemovePropertyListener(kAudioHardwarePropertyDefaultOutputDevice, HardwareListener,
                                                  &older),
              noErr);
}

// A listener that is slow, so that a removal meets it running.
struct Slow {
    std::atomic<int> inside{0}, calls{0};
    std::atomic<bool> removeSelf{false};
};

OSStatus SlowListener(AudioObjectID object, UInt32, const AudioObjectPropertyAddress* addresses,
                      void* client) {
    auto* s = static_cast<Slow*>(client);
    ++s->inside;
    ++s->calls;
    if (s->removeSelf) AudioObjectRemovePropertyListener(object, addresses, SlowListener, client);  // no wait
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --s->inside;
    return noErr;
}

TEST_F(AudioDevices, RemovalWaitsForARunningListenerAndItStopsForGood) {
    const AudioDeviceID d = VYAudioAddDevice("removal", 44100);
    const AudioObjectPropertyAddress running{kAudioDevicePropertyDeviceIsRunning,
                                             kAudioObjectPropertyScopeGlobal, 0};
    Slow slow;
    ASSERT_EQ(AudioObjectAddPropertyListener(d, &running, SlowListener, &slow), noErr);
    VYAudioDeviceSetRunning(d, false);
    while (slow.inside == 0)
        std::this_thread::yield();
    ASSERT_EQ(AudioObjectRemovePropertyListener(d, &running, SlowListener, &slow), noErr);
    EXPECT_EQ(slow.inside, 0);  // it had finished when the removal returned
    VYAudioDeviceSetRunning(d, true);
    VYAudioWaitForNotifications();
    EXPECT_EQ(slow.calls, 1);

    // Removing itself from inside does not wait for itself.
    Slow self;
    self.removeSelf = true;
    ASSERT_EQ(AudioObjectAddPropertyListener(d, &running, SlowListener, &self), noErr);
    VYAudioDeviceSetRunning(d, false);
    VYAudioDeviceSetRunning(d, true);
    VYAudioWaitForNotifications();
    EXPECT_EQ(self.calls, 1);
}

}  // namespace
