// Device attribute dictionaries and the device list as the capture contexts see them, and the
// input-selection codes of sound input sources.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/sound/sound_input.h"

namespace {

// Sets up virtual audio devices and sound input drivers, then checks the attribute dictionaries
// and device lists built from them. One lookup serves both kinds: an ID below 10 is taken as a
// driver index and anything else as an audio device. The devices are state shared by the whole
// process, so the fixture resets them before and after each of its tests, and driver entries are
// removed separately by the test that adds them. Dictionaries and lists obtained from copy calls
// are released by the test, while values read out of them are not. The last test needs no devices
// and checks only the conversion between source numbers and four-character codes.
std::string Text(BKTypeRef value) {
    if (!value || BKGetTypeID(value) != kBKStringTypeID) return "<none>";
    char buffer[256] = {};
    BKStringGetCString(static_cast<BKStringRef>(value), buffer, sizeof buffer, kBKStringEncodingUTF8);
    return buffer;
}

// Gives each test one input-only device and one that plays and records. The duplex device is first
// added as an output, then gets its input, then the data sources that belong to that input. The
// reset at the start of SetUp drops whatever earlier code in the process left behind.
struct Attributes : testing::Test {
    // 0 stands for no device, which is what SetUp checks for after adding them.
    SonorelDeviceID mic = 0, duplex = 0;
    void SetUp() override {
        VYAudioResetDevices();
        mic = VYAudioAddInputDevice("mic", 48000, 2, VYMakeSilenceInput(2));
        duplex = VYAudioAddDevice("duplex", 44100);
        ASSERT_NE(mic, 0u);
        ASSERT_NE(duplex, 0u);
        ASSERT_EQ(VYAudioDeviceSetInput(duplex, VYMakeSilenceInput(1)), kErrNone);
        ASSERT_EQ(VYAudioDeviceSetInputDataSources(duplex, {{FourCC("line"), "Line in"}, {FourCC("vmic"), "Mic"}}),
                  kErrNone);
    }
    void TearDown() override { VYAudioResetDevices(); }
};

// A missing key is recorded as a failure here and read as false, so EXPECT_FALSE(Bool(...)) cannot
// quietly pass over an attribute that is not there.
bool Bool(BKDictionaryRef d, OSType key) {
    bool v = false;
    EXPECT_TRUE(VYSGAudioAttributeGetBoolean(d, key, &v)) << FourCCString(key);
    return v;
}

TEST_F(Attributes, MaskZeroGivesEveryAttribute) {
    BKDictionaryRef d = _VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(duplex, 0);
    ASSERT_NE(d, nullptr);
    for (OSType key : {kVYSGAttrKeyID, kVYSGAttrKeyModelUID, kVYSGAttrKeyUID, kVYSGAttrKeyName,
                       kVYSGAttrKeyManufacturer, kVYSGAttrKeyTransport, kVYSGAttrKeyAlive, kVYSGAttrKeyCanRecord,
                       kVYSGAttrKeyCanPreview, kVYSGAttrKeyHogMode, kVYSGAttrKeyUsed, kVYSGAttrKeyHardwarePlayThru,
                       kVYSGAttrKeyDefaultInput, kVYSGAttrKeyDefaultOutput, kVYSGAttrKeyDefaultSystemOutput,
                       kVYSGAttrKeySonorel, kVYSGAttrKeyInputSource, kVYSGAttrKeyInputSources})
        EXPECT_NE(VYSGAudioAttributeGetValue(d, key), nullptr) << FourCCString(key);
    // No output data sources on a virtual device: the keys are left out, not failed.
    EXPECT_EQ(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyOutputSources), nullptr);
    SInt32 id = 0, hog = 0, tran = 0, source = 0;
    // The ID travels as a signed 32-bit number and is cast back before it is compared with the
    // device ID.
    EXPECT_TRUE(VYSGAudioAttributeGetSInt32(d, kVYSGAttrKeyID, &id));
    EXPECT_EQ(static_cast<SonorelDeviceID>(id), duplex);
    EXPECT_TRUE(VYSGAudioAttributeGetSInt32(d, kVYSGAttrKeyHogMode, &hog));
    // -1 means that no process has the device to itself; the next test takes ownership and finds
    // its own process ID here instead.
    EXPECT_EQ(hog, -1);
    EXPECT_TRUE(VYSGAudioAttributeGetSInt32(d, kVYSGAttrKeyTransport, &tran));
    EXPECT_EQ(static_cast<UInt32>(tran), kSonorelDeviceTransportTypeVirtual);
    // The current source is the second one given in SetUp, so code that simply reported the first
    // entry would fail.
    EXPECT_TRUE(VYSGAudioAttributeGetSInt32(d, kVYSGAttrKeyInputSource, &source));
    EXPECT_EQ(static_cast<UInt32>(source), FourCC("vmic"));  // still offered, so still current
    EXPECT_EQ(Text(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyUID)), "duplex");
    EXPECT_EQ(Text(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyManufacturer)), "Vistrel");
    EXPECT_TRUE(Bool(d, kVYSGAttrKeyCanRecord));
    EXPECT_TRUE(Bool(d, kVYSGAttrKeyCanPreview));
    EXPECT_TRUE(Bool(d, kVYSGAttrKeyHardwarePlayThru));
    EXPECT_TRUE(Bool(d, kVYSGAttrKeySonorel));
    EXPECT_TRUE(Bool(d, kVYSGAttrKeyAlive));
    EXPECT_FALSE(Bool(d, kVYSGAttrKeyUsed));
    EXPECT_FALSE(Bool(d, kVYSGAttrKeyDefaultOutput));  // the virtual output stays the default

    // The data sources in the device's order, each with its ID and name.
    auto list = static_cast<BKArrayRef>(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyInputSources));
    // Stops the test on a wrong count, since the entry at index 1 is fetched next.
    ASSERT_EQ(BKArrayGetCount(list), 2);
    auto second = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(list, 1));
    SInt32 sid = 0;
    EXPECT_TRUE(VYSGAudioAttributeGetSInt32(second, kVYSGAttrKeyInputSourceID, &sid));
    EXPECT_EQ(static_cast<UInt32>(sid), FourCC("vmic"));
    EXPECT_EQ(Text(VYSGAudioAttributeGetValue(second, kVYSGAttrKeyInputSourceName)), "Mic");
    // Frees the list and the entries borrowed from it as well, so it has to come after the last
    // look at them.
    BKRelease(d);
}

TEST_F(Attributes, MasksChooseKeysAndDirectionsFollowTheStreams) {
    struct Case {
        const char* what;
        // Points at a member of the fixture, which SetUp has filled by the time the table is
        // built.
        SonorelDeviceID* device;
        UInt32 mask;
        // The expected answers, in the order of the three mask bits the rows ask for.
        bool record, preview, hard;
    };
    // Recording needs an input stream, previewing an output stream, and hardware play-through
    // both. The same mask on both devices shows that the answers come from the streams and not
    // from the mask.
    const Case cases[] = {
        {"input-only device", &mic, kVYSGAttrCanRecord | kVYSGAttrCanPreview | kVYSGAttrHardwarePlayThru, true, false,
         false},
        {"device with both", &duplex, kVYSGAttrCanRecord | kVYSGAttrCanPreview | kVYSGAttrHardwarePlayThru, true, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BKDictionaryRef d = _VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(*c.device, c.mask);
        ASSERT_NE(d, nullptr);
        // 'id  ' and 'muid' always, then exactly the three asked for.
        EXPECT_EQ(BKDictionaryGetCount(d), 5);
        EXPECT_EQ(Bool(d, kVYSGAttrKeyCanRecord), c.record);
        EXPECT_EQ(Bool(d, kVYSGAttrKeyCanPreview), c.preview);
        EXPECT_EQ(Bool(d, kVYSGAttrKeyHardwarePlayThru), c.hard);
        // The unique ID was not in the mask, so its key must be absent, not merely empty.
        EXPECT_EQ(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyUID), nullptr);
        BKRelease(d);
    }
    // The default marks follow the hardware's defaults; the hog owner follows 'oink'.
    ASSERT_EQ(VYAudioSetDefaultInputDevice(mic), kErrNone);
    // Hog mode is owned by a process ID, so the test claims the device in its own name.
    const SInt32 me = getpid();
    ASSERT_EQ(SonorelDeviceSetProperty(mic, 0, true, kSonorelDevicePropertyHogMode, sizeof me, &me), kErrNone);
    BKDictionaryRef d = _VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(mic, kVYSGAttrCreationMask);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(Bool(d, kVYSGAttrKeyDefaultInput));
    EXPECT_FALSE(Bool(d, kVYSGAttrKeyDefaultOutput));
    SInt32 hog = 0;
    EXPECT_TRUE(VYSGAudioAttributeGetSInt32(d, kVYSGAttrKeyHogMode, &hog));
    EXPECT_EQ(hog, me);
    BKRelease(d);
    // Below 10 is a sound input driver's index: not a device of this kind.
    EXPECT_EQ(_VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(3, 0), nullptr);
    // Above the driver range but no device has this ID, so the result is null as well, and there
    // is nothing to release.
    EXPECT_EQ(_VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(0xFFFF, 0), nullptr);
}

TEST_F(Attributes, DeviceListFollowsTheHardwareList) {
    // The output pointer is required; without it the call returns kErrParam.
    EXPECT_EQ(VYCopyAudioDeviceListWithAttributes(nullptr, 0), kErrParam);
    BKArrayRef list = nullptr;
    ASSERT_EQ(VYCopyAudioDeviceListWithAttributes(&list, kVYSGAttrUID), kErrNone);
    ASSERT_NE(list, nullptr);
    // The virtual output is there without being added, and the two devices from SetUp follow in
    // the order they were added.
    ASSERT_EQ(BKArrayGetCount(list), 3);
    const char* uids[] = {"VistrelVirtualOutput", "mic", "duplex"};
    for (BKIndex i = 0; i < 3; ++i)
        EXPECT_EQ(Text(VYSGAudioAttributeGetValue(static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(list, i)),
                                                  kVYSGAttrKeyUID)),
                  uids[i]);
    BKRelease(list);
}

// Sound input drivers below 10: their dictionaries from the driver's answers, and the device list adds the
// classic-only ones that are connected after the audio devices (a 'hal!' driver is listed as its device).
TEST_F(Attributes, SoundInputDriversAreDescribedByTheirAnswers) {
    // The order of these three calls sets the driver indexes used below: "Desk mic" is 1,
    // "Unplugged" is 2, and the driver standing for the duplex device is 3.
    ASSERT_EQ(VYAddVirtualSoundInput("classic:tone:440@22254.5454/1,sources=Mic|Line,name=Desk mic"), kErrNone);
    ASSERT_EQ(VYAddVirtualSoundInput("classic:silence@8000/1,sources=-Gone,name=Unplugged"), kErrNone);
    ASSERT_EQ(VYAddSonorelSoundInput(duplex), kErrNone);
    // TearDown resets only the audio devices, so this guard removes the drivers. As a destructor
    // it also runs when a failed ASSERT leaves the test early.
    struct Remove {
        ~Remove() { VYRemoveVirtualSoundInputs(); }
    } remove;

    // Index 1 with mask 0 asks for everything the first driver can answer.
    BKDictionaryRef d = _VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(1, 0);
    ASSERT_NE(d, nullptr);
    SInt32 v = 0;
    EXPECT_TRUE(VYSGAudioAttributeGetSInt32(d, kVYSGAttrKeyID, &v));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(Text(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyUID)), "sinp.vsin.brnk");
    EXPECT_EQ(Text(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyName)), "Desk mic");
    // Attributes the driver has no answer for are left out, as with the output sources of an audio
    // device.
    EXPECT_EQ(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyModelUID), nullptr);
    EXPECT_EQ(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyManufacturer), nullptr);
    EXPECT_TRUE(Bool(d, kVYSGAttrKeyAlive));
    EXPECT_TRUE(Bool(d, kVYSGAttrKeyCanRecord));
    EXPECT_TRUE(Bool(d, kVYSGAttrKeyCanPreview));
    EXPECT_TRUE(Bool(d, kVYSGAttrKeyHardwarePlayThru));
    EXPECT_FALSE(Bool(d, kVYSGAttrKeyDefaultInput));
    EXPECT_FALSE(Bool(d, kVYSGAttrKeySonorel));
    EXPECT_TRUE(VYSGAudioAttributeGetSInt32(d, kVYSGAttrKeyHogMode, &v));
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(VYSGAudioAttributeGetSInt32(d, kVYSGAttrKeyInputSource, &v));
    // Drivers number their sources from 1 and the number becomes four digits of text, so the first
    // source, Mic, is '0001' and the second, Line, is '0002'.
    EXPECT_EQ(static_cast<OSType>(v), FourCC("0001"));
    auto sources = static_cast<BKArrayRef>(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyInputSources));
    ASSERT_NE(sources, nullptr);
    ASSERT_EQ(BKArrayGetCount(sources), 2);
    auto second = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(sources, 1));
    EXPECT_TRUE(VYSGAudioAttributeGetSInt32(second, kVYSGAttrKeyInputSourceID, &v));
    EXPECT_EQ(static_cast<OSType>(v), FourCC("0002"));
    EXPECT_EQ(Text(VYSGAudioAttributeGetValue(second, kVYSGAttrKeyInputSourceName)), "Line");
    BKRelease(d);
    EXPECT_TRUE(_VYAudioDeviceCanDoIO(1, nullptr, false));
    EXPECT_FALSE(_VYAudioDeviceCanDoIO(7, nullptr, false));  // no such driver

    // A mask keeps only its keys (and 'id  '); a driver whose source is not connected is not alive.
    d = _VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(2, kVYSGAttrAlive);
    ASSERT_NE(d, nullptr);
    // The ID comes along whatever the mask says, so one requested key makes two entries.
    EXPECT_EQ(BKDictionaryGetCount(d), 2);
    EXPECT_FALSE(Bool(d, kVYSGAttrKeyAlive));
    BKRelease(d);

    BKArrayRef list = nullptr;
    ASSERT_EQ(VYCopyAudioDeviceListWithAttributes(&list, kVYSGAttrUID), kErrNone);
    ASSERT_NE(list, nullptr);
    // The three audio devices plus "Desk mic". "Unplugged" is left out because its source is not
    // connected, and the third driver because duplex is already in the list as a device.
    ASSERT_EQ(BKArrayGetCount(list), 4);
    const char* uids[] = {"VistrelVirtualOutput", "mic", "duplex", "sinp.vsin.brnk"};
    for (BKIndex i = 0; i < 4; ++i)
        EXPECT_EQ(Text(VYSGAudioAttributeGetValue(static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(list, i)),
                                                  kVYSGAttrKeyUID)),
                  uids[i]);
    BKRelease(list);
}

// Source numbers become four decimal digits padded with zeros, so 12 gives '0012' and reading that
// back gives 12. The rows cover both ends of the range that survives the round trip, 0 and 9999.
TEST(InputSelection, SourcesAndSelectionsRoundTrip) {
    struct Case {
        UInt32 source;
        OSType selection;
    };
    for (const Case& c : {Case{1, FourCC("0001")}, Case{12, FourCC("0012")}, Case{9999, FourCC("9999")},
                          Case{0, FourCC("0000")}}) {
        EXPECT_EQ(SIInputSourceToInputSelection(c.source), c.selection) << c.source;
        EXPECT_EQ(InputSelectionToSIInputSource(c.selection), c.source) << c.source;
    }
    // Five digits keep their first four characters; text that is no number reads as 0.
    EXPECT_EQ(SIInputSourceToInputSelection(12345), FourCC("1234"));
    // The result is the same 0 that '0000' gives, so a caller cannot tell a code that is no number
    // from source 0.
    EXPECT_EQ(InputSelectionToSIInputSource(FourCC("line")), 0);
}

}  // namespace
