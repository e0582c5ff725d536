// The audio capture contexts on virtual devices stepped by hand: shared states and their clients, the
// message protocol, listeners, the capture ring and reading it, and the Sonorel kind's capture.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/core/md5.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/settings/settings.h"
#include "tests/support/sg_audio_clients.h"

namespace {

using namespace sg_audio_test;

// The trailing slash matters, since fixture names are appended to this straight away, as in kData
// + "capture_fixtures.md5".
const std::string kData = std::string(VISTREL_TEST_DATA) + "/audio/";

// Frame n of channel c is c x 1000 + n (exact in float for the frames used here).
struct Counting : VYAudioInput {
    explicit Counting(UInt32 channels) : channels(channels) {}
    UInt32 Channels() const override { return channels; }
    // The counter moves on once per frame, not per channel, and keeps its value between calls.
    // With two channels and next at 5 the first frame is 5, 1005 and the one after it 6, 1006. A
    // captured sample thus tells both its channel and its frame since the source was made, as long
    // as the test compares fewer than 1000 frames; past that, channel 0 runs into the values of
    // channel 1.
    void Read(float* out, UInt32 frames) override {
        for (UInt32 i = 0; i < frames; ++i, ++next)
            for (UInt32 c = 0; c < channels; ++c)
                out[static_cast<size_t>(i) * channels + c] = static_cast<float>(c * 1000 + next);
    }
    UInt32 channels;
    // Frames handed out so far. Stopping or uninitializing a context does not set it back, so
    // later reads in a test begin at the number of frames already stepped while the unit ran.
    UInt64 next = 0;
};

// Makes a device that moves only when a test calls VYAudioDeviceStep, so frame counts can be
// compared exactly. The checks are EXPECT and not ASSERT because a fatal gtest assertion can only
// be used in a function returning void. The id comes back even if a check failed.
SonorelDeviceID AddMic(const char* uid, UInt32 channels, UInt32 bufferFrames = 256, Float64 rate = 48000) {
    SonorelDeviceID d = VYAudioAddInputDevice(uid, rate, channels, std::make_shared<Counting>(channels));
    EXPECT_NE(d, 0u);
    EXPECT_EQ(VYAudioDeviceSetHandStepped(d, true), kErrNone);
    EXPECT_EQ(VYAudioDeviceSetBufferFrameSize(d, bufferFrames), kErrNone);
    return d;
}

using ContextModel = ContextTest;

// The two clients name the same device but pass different grabber addresses. The shared state is
// found by the device, while start and stop act by grabber, so stopping A must neither halt the
// unit nor take frames from B.
TEST_F(ContextModel, TwoGrabbersShareOneStateAndStopOnlyTheirOwn) {
    const SonorelDeviceID mic = AddMic("mic", 2);
    int grabberA = 0, grabberB = 0;
    ContextClient a("mic", &grabberA, true), b("mic", &grabberB, true);
    ASSERT_EQ(a.created, kErrNone);
    ASSERT_EQ(b.created, kErrNone);
    EXPECT_EQ(VYDataObjectGetData(a.context) != VYDataObjectGetData(b.context), true);  // one instance each
    EXPECT_TRUE(VYDataObjectEqual(a.context, b.context));  // one state: the same device UID
    // The output unit belongs to the shared state, not to the instance, so both contexts must hand
    // out the same one.
    SonorelUnit ua = nullptr, ub = nullptr;
    ASSERT_EQ(VYSGAudioContextGetOutputUnit(a.context, &ua), kErrNone);
    ASSERT_EQ(VYSGAudioContextGetOutputUnit(b.context, &ub), kErrNone);
    EXPECT_EQ(ua, ub);

    ASSERT_EQ(VYSGAudioContextStart(a.context), kErrNone);
    ASSERT_EQ(VYSGAudioContextStart(b.context), kErrNone);
    // Two device buffers of 256 frames. Both clients count all 512, so one client's frames are not
    // used up by the other.
    ASSERT_EQ(VYAudioDeviceStep(mic, 512), kErrNone);
    EXPECT_EQ(a.Frames(), 512u);
    EXPECT_EQ(b.Frames(), 512u);

    ASSERT_EQ(VYSGAudioContextStop(a.context), kErrNone);
    EXPECT_EQ(a.Frames(), 512u);
    UInt8 used = 0;
    ASSERT_EQ(b.Get(kVYSGAudioContextPropertyUsed, &used), kErrNone);
    EXPECT_EQ(used, 1);  // the device still runs for grabber B
    // Only B goes on from here: it has 512 + 256 = 768 frames, while A keeps the 512 it had at its
    // stop.
    ASSERT_EQ(VYAudioDeviceStep(mic, 256), kErrNone);
    EXPECT_EQ(b.Frames(), 768u);
    // A stopped client sees only what came before its stop, however often it asks.
    EXPECT_EQ(a.Frames(), 512u);
    EXPECT_EQ(a.Frames(), 512u);
    std::vector<std::vector<float>> got;
    // B has read nothing so far, so its 768 frames begin at source frame 0, and channel 1 holds
    // 1000 to 1767. A gap or a repeat at A's stop would shift every sample after frame 511.
    ASSERT_EQ(b.Read(768, 2, &got), kErrNone);
    for (UInt32 n = 0; n < 768; ++n) {
        ASSERT_EQ(got[0][n], static_cast<float>(n));
        ASSERT_EQ(got[1][n], static_cast<float>(1000 + n));
    }
    // Taken between the two stops on purpose: the state still says running=1 because of B, while
    // A's own entry says running=0, inited=1. A stop therefore leaves the client initialized. The
    // string is a copy and is released here.
    BKStringRef text = VYDataObjectCopyDescription(a.context);
    char buffer[512] = {};
    BKStringGetCString(text, buffer, sizeof buffer, kBKStringEncodingUTF8);
    BKRelease(text);
    EXPECT_NE(std::string(buffer).find("type='audi', uid=mic, running=1, initInp=1, initOut=0, \n\tin client ["),
              std::string::npos)
        << buffer;
    EXPECT_NE(std::string(buffer).find("running=0, inited=1"), std::string::npos) << buffer;

    ASSERT_EQ(VYSGAudioContextStop(b.context), kErrNone);
    ASSERT_EQ(b.Get(kVYSGAudioContextPropertyUsed, &used), kErrNone);
    EXPECT_EQ(used, 0);
    // A copy is not made; a context of a device that is not listed is not made either.
    VYDataObjectRef copy = nullptr;
    EXPECT_EQ(VYDataObjectCopy(a.context, &copy), kErrUnimplemented);
    // A failed creation leaves its error in created and a null context. The three failures are
    // told apart: an unlisted UID, a null grabber, which is a parameter error even for a listed
    // device, and a device that exists but has no output.
    ContextClient missing("nothing", &grabberA, true);
    EXPECT_EQ(missing.created, kVYSGErrNoDevice);
    EXPECT_EQ(missing.context, nullptr);
    ContextClient noGrabber("mic", nullptr, true);
    EXPECT_EQ(noGrabber.created, kErrParam);
    ContextClient outOnMic("mic", &grabberA, false);
    EXPECT_EQ(outOnMic.created, kVYSGErrDeviceCannotDoIt);
}

// Sends raw messages instead of using the wrappers, since the wrappers do not show the type, size
// and status written into each entry.
TEST_F(ContextModel, MessagesAnswerTypeAndSizeAndEndAtTheFirstError) {
    AddMic("mic", 4);
    int grabber = 0;
    ContextClient in("mic", &grabber, true);
    ASSERT_EQ(in.created, kErrNone);
    // Two map entries on a four-channel device keep two sizes apart in the table below: the
    // channel map is 2 x 4 = 8 bytes, counted by the client's entries, while the channel gains are
    // 4 x 4 = 16 bytes, counted by the device's channels.
    ASSERT_EQ(in.SetMap({2, -1}), kErrNone);
    struct Case {
        UInt32 id;
        UInt32 type;
        UInt32 size;
    };
    const Case cases[] = {
        {kVYSGAudioContextPropertyDeviceUID, FourCC("bkst"), sizeof(BKStringRef)},
        {kVYSGAudioContextPropertyFormat, FourCC("asbd"), 40},
        {kVYSGAudioContextPropertyChannelMap, FourCC("lng#"), 8},
        {kVYSGAudioContextPropertyBufferFrames, FourCC("ui32"), 4},
        {kVYSGAudioContextPropertyFramesAvailable, FourCC("ui32"), 4},
        {kVYSGAudioContextPropertyHardwarePlayThru, FourCC("bool"), 1},
        {kVYSGAudioContextPropertyInputCallback, FourCC("iclb"), sizeof(VYSGAudioContextInputCallback)},
        {kVYSGAudioContextPropertyUsed, FourCC("bool"), 1},
        {kVYSGAudioContextPropertyHogMode, FourCC("long"), 4},
        {kVYSGAudioContextPropertyPhysicalFormat, FourCC("asbd"), 40},
        {kVYSGAudioContextPropertyMasterGain, FourCC("sing"), 4},
        {kVYSGAudioContextPropertyChannelGains, FourCC("sin#"), 16},
        {kVYSGAudioContextPropertyInputSource, FourCC("code"), 4},
        {kVYSGAudioContextPropertyInputSources, FourCC("bkar"), sizeof(BKTypeRef)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.id));
        // No buffer and a size of 0 make this a question about the value: the call succeeds and
        // fills in type and size only. The 99 and 7 are there so that the zeros expected in status
        // and reserved must have been written by the call.
        VYDataObjectEntry e{kVYSGAudioContextPropertyClass, c.id, 0, 0, nullptr, 99, 7};
        VYDataObjectEntryList list{1, &e};
        ASSERT_EQ(VYDataObjectSendMessage(in.context, kVYSGAudioContextMessageProperty, kVYSGAudioContextMessageGet,
                                          &list),
                  kErrNone);
        EXPECT_EQ(e.valueType, c.type);
        EXPECT_EQ(e.size, c.size);
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.reserved, 0);
        // One-byte values are left out because one byte less would be size 0, which is the
        // question form tested just above and no short buffer.
        if (c.size > 1) {
            // A buffer one byte short: -210, and the size it needs.
            std::vector<unsigned char> small(c.size - 1);
            VYDataObjectEntry s{kVYSGAudioContextPropertyClass, c.id, 0, c.size - 1, small.data(), 0, 0};
            VYDataObjectEntryList one{1, &s};
            EXPECT_EQ(VYDataObjectSendMessage(in.context, kVYSGAudioContextMessageProperty,
                                              kVYSGAudioContextMessageGet, &one),
                      kVYSGErrBufferTooSmall);
            EXPECT_EQ(s.status, kVYSGErrBufferTooSmall);
        }
    }
    // The UID is a copy the caller releases.
    BKStringRef uid = nullptr;
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyDeviceUID, &uid), kErrNone);
    char text[32] = {};
    BKStringGetCString(uid, text, sizeof text, kBKStringEncodingUTF8);
    EXPECT_STREQ(text, "mic");
    BKRelease(uid);

    // -2183 lets the rest be answered; any other error ends the message.
    UInt32 frames = 0, buffer = 0;
    // An input client has no output sources, so the first entry fails with the error that does not
    // end the message. The second entry must still be filled in, yet the call as a whole returns
    // the first entry's error. The third entry is not sent yet, as the list counts two.
    VYDataObjectEntry e[3] = {
        {kVYSGAudioContextPropertyClass, kVYSGAudioContextPropertyOutputSources, 0, 8, &buffer, 0, 0},
        {kVYSGAudioContextPropertyClass, kVYSGAudioContextPropertyBufferFrames, 0, 4, &frames, 0, 0},
        {kVYSGAudioContextPropertyClass, FourCC("what"), 0, 4, &buffer, 0, 0},
    };
    VYDataObjectEntryList list{2, e};
    EXPECT_EQ(VYDataObjectSendMessage(in.context, kVYSGAudioContextMessageProperty, kVYSGAudioContextMessageGet, &list),
              kVYSGErrAttributeMissing);
    EXPECT_EQ(e[0].status, kVYSGErrAttributeMissing);
    EXPECT_EQ(frames, 256u);
    // The unknown property now stands in the middle. The first entry fails again with the milder
    // error, but the call returns the one that ended it. The 5 in the last entry's status is a
    // mark that would be overwritten if that entry were handled.
    list = {3, e};
    e[1].propertyID = FourCC("what");
    e[2].propertyID = kVYSGAudioContextPropertyBufferFrames;
    e[2].status = 5;
    EXPECT_EQ(VYDataObjectSendMessage(in.context, kVYSGAudioContextMessageProperty, kVYSGAudioContextMessageGet, &list),
              kVYDataObjectClassNotFound);
    EXPECT_EQ(e[2].status, 5);  // not reached
    struct Message {
        UInt32 cls, id, propertyClass;
        VYStatus status;
    };
    // Each row differs from a good message in one place: the message id, the message class or the
    // property class. An unknown id is unimplemented, an unknown class is not found. The last row
    // succeeds and initializes the client, so it has to stay last: the checks after the loop need
    // a client that is initialized but not started.
    for (const Message& m : {Message{kVYSGAudioContextMessageProperty, FourCC("cnvt"), kVYSGAudioContextPropertyClass, kErrUnimplemented},
                             Message{kVYSGAudioContextMessageProperty, FourCC("none"), kVYSGAudioContextPropertyClass, kErrUnimplemented},
                             Message{FourCC("huh?"), kVYSGAudioContextMessageGet, kVYSGAudioContextPropertyClass, kVYDataObjectClassNotFound},
                             Message{kVYSGAudioContextMessageProperty, kVYSGAudioContextMessageGet, FourCC("xxxx"), kVYDataObjectClassNotFound},
                             Message{kVYSGAudioContextMessageObject, kVYSGAudioContextMessageSet, kVYSGAudioContextPropertyClass, kErrNone}}) {
        // Object messages carry an action in the place where property messages carry a property,
        // so the entry's id is picked by the message class.
        VYDataObjectEntry x{m.propertyClass, m.cls == kVYSGAudioContextMessageObject ? kVYSGAudioContextActionInitialize
                                                                                       : kVYSGAudioContextPropertyBufferFrames,
                            0, 4, &frames, 0, 0};
        VYDataObjectEntryList one{1, &x};
        EXPECT_EQ(VYDataObjectSendMessage(in.context, m.cls, m.id, &one), m.status) << FourCCString(m.id);
    }
    // 'init' without 'go!!': nothing to read however far the device runs; 'rset' of a client not running is fine.
    EXPECT_EQ(in.Frames(), 0u);
    EXPECT_EQ(VYSGAudioContextReset(in.context), kErrNone);
    EXPECT_EQ(in.Frames(), 0u);
}

// Walks one client through its states in order: initialized, started, uninitialized. Reset is
// accepted only in the first of them, being refused both while running and once uninitialized.
TEST_F(ContextModel, FramesAfterInitWithoutStartAreNone) {
    const SonorelDeviceID mic = AddMic("mic", 1);
    int grabber = 0;
    ContextClient in("mic", &grabber, true);
    ASSERT_EQ(VYSGAudioContextInitialize(in.context), kErrNone);
    EXPECT_EQ(in.Frames(), 0u);
    ASSERT_EQ(VYAudioDeviceStep(mic, 1024), kErrNone);  // the unit does not run before 'go!!'
    EXPECT_EQ(in.Frames(), 0u);
    EXPECT_EQ(VYSGAudioContextReset(in.context), kErrNone);
    ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);
    EXPECT_EQ(VYSGAudioContextReset(in.context), kVYSGErrNotAllowedNow);  // running
    // Only the 300 frames after the start count, not the 1024 stepped before it. 300 is no
    // multiple of the 256-frame buffer, so the short buffer at the end of a step, here 44 frames,
    // is available too.
    ASSERT_EQ(VYAudioDeviceStep(mic, 300), kErrNone);
    EXPECT_EQ(in.Frames(), 300u);
    // No stop is sent first. The frames drop to 0 here, unlike after a plain stop, which keeps
    // what had come in.
    ASSERT_EQ(VYSGAudioContextUninitialize(in.context), kErrNone);  // stops first
    EXPECT_EQ(in.Frames(), 0u);
    EXPECT_EQ(VYSGAudioContextReset(in.context), kVYSGErrNotAllowedNow);  // not initialized
}

TEST_F(ContextModel, DefaultDevicesAndTheirFallBacks) {
    // "mic1" and "mic2" record only, "out-only" plays only.
    AddMic("mic1", 1);
    AddMic("mic2", 1);
    ASSERT_NE(VYAudioAddDevice("out-only", 48000), 0u);
    // Added last and made the default, so that "mic3" can only come from the default setting,
    // while a search of the list from its start would give "mic1".
    const SonorelDeviceID mic3 = VYAudioAddInputDevice("mic3", 48000, 1, VYMakeSilenceInput(1));
    ASSERT_EQ(VYAudioSetDefaultInputDevice(mic3), kErrNone);
    int grabber = 0;
    // The property returns a string the caller owns, so it is turned into a std::string and
    // released before returning.
    auto uidOf = [](VYSGAudioContext c) {
        BKStringRef uid = nullptr;
        UInt32 size = sizeof uid;
        EXPECT_EQ(VYSGAudioContextGetProperty(c, kVYSGAudioContextPropertyDeviceUID, &size, &uid), kErrNone);
        char text[64] = {};
        BKStringGetCString(uid, text, sizeof text, kBKStringEncodingUTF8);
        BKRelease(uid);
        return std::string(text);
    };
    // The rows depend on their order. Once a row clears the defaults nothing sets them again, so
    // rows that need a default must come before the first row with clearDefaults.
    struct Case {
        const char* what;
        const char* uid;
        bool input;
        bool clearDefaults;
        const char* expect;
    };
    const Case cases[] = {
        {"the default input", "DefaultInputDevice", true, false, "mic3"},
        {"the default output", "DefaultOutputDevice", false, false, "VistrelVirtualOutput"},
        // Without defaults: the first live device of the direction no other process holds.
        {"no default input", "DefaultInputDevice", true, true, "mic1"},
        {"no default output: the input-only devices are skipped", "DefaultOutputDevice", false, true, "out-only"},
        {"by UID", "mic2", true, true, "mic2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.clearDefaults) {
            ASSERT_EQ(VYAudioSetDefaultInputDevice(0), kErrNone);
            ASSERT_EQ(VYAudioSetDefaultOutputDevice(0), kErrNone);
            // Starts at 1 so that the 0 expected below must have been written by the call.
            SonorelDeviceID output = 1;
            UInt32 size = sizeof output;
            ASSERT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &output), kErrNone);
            ASSERT_EQ(output, 0u);
            // The virtual output comes first in the list: take it away so the fall-back has to skip the mics.
            BKArrayRef list = nullptr;
            ASSERT_EQ(VYCopyAudioDeviceListWithAttributes(&list, kVYSGAttrUID), kErrNone);
            SInt32 first = 0;
            VYSGAudioAttributeGetSInt32(static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(list, 0)), kVYSGAttrKeyID,
                                        &first);
            BKRelease(list);
            // Only the first clearing pass removes anything. After that the list starts with
            // another device, the name no longer matches, and the block leaves it alone. Comparing
            // the name keeps the test from removing a device that a later row needs.
            if (first != static_cast<SInt32>(mic3) && VYAudioDeviceIsVirtual(static_cast<SonorelDeviceID>(first))) {
                BKDictionaryRef d = _VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(first, kVYSGAttrUID);
                char text[64] = {};
                BKStringGetCString(static_cast<BKStringRef>(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyUID)), text,
                                   sizeof text, kBKStringEncodingUTF8);
                BKRelease(d);
                if (std::string(text) == "VistrelVirtualOutput") {
                    ASSERT_EQ(VYAudioRemoveDevice(static_cast<SonorelDeviceID>(first)), kErrNone);
                    // Cleared once more after the removal, so that the lookup starts without a
                    // default output whatever removing the device did to it.
                    ASSERT_EQ(VYAudioSetDefaultOutputDevice(0), kErrNone);
                }
            }
        }
        ContextClient client(c.uid, &grabber, c.input);
        ASSERT_EQ(client.created, kErrNone);
        EXPECT_EQ(uidOf(client.context), c.expect);
    }
}

// Two kinds of map are in play. Each client has its own, naming device channels, and the unit has
// one made from what all its clients need. A client's entry has to be looked up in the unit's map
// to find the buffer that holds its channel.
TEST_F(ContextModel, ClientMapsReadTheirChannelsFromTheMapInUse) {
    const SonorelDeviceID mic = AddMic("mic", 4);
    int grabber = 0;
    // Both clients have the same grabber, so starting or uninitializing one does it to both. That
    // is why b can be read below without a start of its own, and can take a new map once a is
    // uninitialized.
    ContextClient a("mic", &grabber, true), b("mic", &grabber, true);
    ASSERT_EQ(a.SetMap({2, -1}), kErrNone);
    SonorelUnit unit = nullptr;
    ASSERT_EQ(VYSGAudioContextGetOutputUnit(a.context, &unit), kErrNone);
    // Reads the map the unit really uses, with room for 8 entries (32 bytes). The returned size
    // gives the true count: 4 bytes is one entry, 16 bytes is four.
    auto unitMap = [unit]() {
        std::vector<SInt32> m(8);
        UInt32 size = 32;
        EXPECT_EQ(SonorelUnitGetProperty(unit, kSonorelOutputUnitPropertyChannelMap, kSonorelUnitScopeOutput, 1,
                                         m.data(), &size),
                  kErrNone);
        m.resize(size / 4);
        return m;
    };
    // While b has no map every channel is in use.
    EXPECT_EQ(unitMap(), (std::vector<SInt32>{0, 1, 2, 3}));
    EXPECT_EQ(b.Map(), (std::vector<SInt32>{0, 1, 2, 3}));
    // Now both clients name only channel 2, so the unit delivers that single channel. The -1 in
    // a's map asks for no device channel and adds nothing. a's own map must not change, although
    // its channel 2 now sits in the unit's first buffer.
    ASSERT_EQ(b.SetMap({2}), kErrNone);
    EXPECT_EQ(unitMap(), (std::vector<SInt32>{2}));
    EXPECT_EQ(a.Map(), (std::vector<SInt32>{2, -1}));
    AudioStreamBasicDescription f{};
    ASSERT_EQ(a.Get(kVYSGAudioContextPropertyFormat, &f), kErrNone);
    EXPECT_EQ(f.mChannelsPerFrame, 2u);  // the client's map entries
    EXPECT_TRUE(f.mFormatFlags & kSonorelFormatFlagIsNonInterleaved);

    ASSERT_EQ(VYSGAudioContextStart(a.context), kErrNone);
    // Initialized: maps stay as they are.
    EXPECT_EQ(a.SetMap({0}), kVYSGErrNotAllowedNow);
    EXPECT_EQ(a.Map(), (std::vector<SInt32>{2, -1}));
    ASSERT_EQ(VYAudioDeviceStep(mic, 600), kErrNone);
    ASSERT_EQ(a.Frames(), 600u);
    std::vector<std::vector<float>> got;
    // Channel 2 of the source gives 2000 + n. The -1 entry must come back as zeros, so the 7.0f
    // passed in may not show up in either channel.
    ASSERT_EQ(a.Read(600, 2, &got, nullptr, 7.0f), kErrNone);
    for (UInt32 n = 0; n < 600; ++n) {
        ASSERT_EQ(got[0][n], static_cast<float>(2000 + n)) << n;
        ASSERT_EQ(got[1][n], 0.0f) << n;
    }
    ASSERT_EQ(b.Read(600, 1, &got), kErrNone);
    EXPECT_EQ(got[0][599], 2599.0f);
    ASSERT_EQ(VYSGAudioContextUninitialize(a.context), kErrNone);

    // An entry past the device's channels puts every channel in use; that entry reads zeros, not stale bytes.
    ASSERT_EQ(b.SetMap({7, 1}), kErrNone);
    EXPECT_EQ(unitMap(), (std::vector<SInt32>{0, 1, 2, 3}));
    ASSERT_EQ(VYSGAudioContextStart(b.context), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(mic, 256), kErrNone);
    ASSERT_EQ(b.Read(256, 2, &got, nullptr, 7.0f), kErrNone);
    EXPECT_EQ(got[0], std::vector<float>(256, 0.0f));
    // Channel 1 gives 1000, and the source had already handed out 600 frames before the
    // uninitialize, so the first new sample is 1600.
    EXPECT_EQ(got[1][0], 1600.0f);
}

// A listener is known by its property, procedure and refCon together. The steps vary one of these
// at a time.
TEST_F(ContextModel, ListenersAreKeptOnceAndCalledLastAddedFirst) {
    AddMic("mic", 1);
    int grabber = 0;
    ContextClient in("mic", &grabber, true);
    VYAudioWaitForNotifications();  // the notices of the set-up are heard before the listeners come
    // Static because the callback is a static function of a local struct and cannot capture. It is
    // emptied by hand so that a repeated run of the test in one process does not find old entries.
    static std::vector<std::string> calls;
    calls.clear();
    struct L {
        static void Call(VYSGAudioContext, UInt32, UInt32 id, void* refCon) {
            calls.push_back(FourCCString(id) + ":" + static_cast<const char*>(refCon));
        }
    };
    char first[] = "first", second[] = "second";
    // The same listener is added twice, yet the device change below must call it once.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(VYSGAudioContextAddPropertyListener(in.context, kVYSGAudioContextPropertyClass,
                                                      kVYSGAudioContextPropertyDevices, L::Call, first),
                  kErrNone);
    ASSERT_EQ(VYSGAudioContextAddPropertyListener(in.context, kVYSGAudioContextPropertyClass,
                                                  kVYSGAudioContextPropertyDevices, L::Call, second),
              kErrNone);
    // Same procedure and refCon as before but another property, so it is a listener of its own and
    // must stay quiet when the device list changes.
    ASSERT_EQ(VYSGAudioContextAddPropertyListener(in.context, kVYSGAudioContextPropertyClass,
                                                  kVYSGAudioContextPropertyHogMode, L::Call, first),
              kErrNone);
    ASSERT_NE(VYAudioAddDevice("another", 48000), 0u);  // the device list changes
    // Notices arrive on their own time, so each check of the calls waits first. Without the wait
    // the list could be read before the listeners had run.
    VYAudioWaitForNotifications();
    EXPECT_EQ(calls, (std::vector<std::string>{"#dev:second", "#dev:first"}));
    calls.clear();
    const SInt32 me = getpid();
    // Taking hog mode means storing this process's id as the owner. Only the listener for that
    // property may hear of it, not the two for the device list.
    ASSERT_EQ(in.Set(kVYSGAudioContextPropertyHogMode, me), kErrNone);
    VYAudioWaitForNotifications();
    EXPECT_EQ(calls, (std::vector<std::string>{"hogg:first"}));
    SInt32 owner = 0;
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyHogMode, &owner), kErrNone);
    EXPECT_EQ(owner, me);
    calls.clear();
    // Removal matches the refCon too: "second" goes, while "first", with the same procedure and
    // property, is still called.
    ASSERT_EQ(VYSGAudioContextRemovePropertyListener(in.context, kVYSGAudioContextPropertyClass,
                                                     kVYSGAudioContextPropertyDevices, L::Call, second),
              kErrNone);
    ASSERT_NE(VYAudioAddDevice("third", 48000), 0u);
    VYAudioWaitForNotifications();
    EXPECT_EQ(calls, (std::vector<std::string>{"#dev:first"}));
    EXPECT_EQ(VYSGAudioContextAddPropertyListener(nullptr, kVYSGAudioContextPropertyClass, 0, L::Call, first), kErrParam);
}

TEST_F(ContextModel, BufferSizeChangeUninitializesAndStartRebuildsTheRing) {
    const SonorelDeviceID mic = AddMic("mic", 2, 256);
    int grabber = 0;
    ContextClient in("mic", &grabber, true);
    ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(mic, 512), kErrNone);
    EXPECT_EQ(in.Frames(), 512u);
    // Changed directly on the device while the client runs. The context learns of it by a notice,
    // so the wait has to come before the state is checked.
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(mic, 128), kErrNone);
    VYAudioWaitForNotifications();
    EXPECT_EQ(in.Frames(), 0u);  // uninitialized
    UInt32 frames = 0;
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyBufferFrames, &frames), kErrNone);
    EXPECT_EQ(frames, 128u);
    // Start alone is enough: it initializes again and lays out the ring for 128-frame buffers. The
    // 384 frames stepped next are three of them.
    ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(mic, 384), kErrNone);
    EXPECT_EQ(in.Frames(), 384u);
    std::vector<std::vector<float>> got;
    AudioTimeStamp t{};
    // 512 frames went by before the change, so this read covers source frames 512 to 512 + 383 =
    // 895. Nothing from the old ring may appear.
    ASSERT_EQ(in.Read(384, 2, &got, &t), kErrNone);
    EXPECT_EQ(got[0][0], 512.0f);  // the device went on where it was
    EXPECT_EQ(got[0][383], 895.0f);
}

TEST_F(ContextModel, ForcedOverrunGivesSilenceOfTheFramesLostAndACount) {
    // At 8000 Hz half a second is 4000 frames, or 7.8 buffers of 512, which gives the 8 nodes. The
    // low rate and large buffer keep the ring small, so one lap is only 4096 frames.
    const SonorelDeviceID mic = AddMic("mic", 1, 512, 8000);  // a ring of 8 nodes (half a second)
    int grabber = 0;
    ContextClient in("mic", &grabber, true);
    ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(mic, 1024), kErrNone);
    ASSERT_EQ(in.Frames(), 1024u);
    // While the first node is copied, the writer goes round the whole ring.
    struct Lap {
        SonorelDeviceID mic;
        int calls = 0;
        // Called from inside the read, while a node is being copied. Only the first call steps the
        // device. Its 8 x 512 frames write each node once more, both the one being copied and the
        // next one, which the reader has not reached yet.
        static void Hook(void* refCon) {
            auto* self = static_cast<Lap*>(refCon);
            if (self->calls++ == 0) {
                EXPECT_EQ(VYAudioDeviceStep(self->mic, 8 * 512), kErrNone);
            }
        }
    } lap{mic};
    VYSGAudioContextSetReadHookForTesting(Lap::Hook, &lap);
    std::vector<std::vector<float>> got;
    // Kept in a variable and checked only after the hook is removed. The hook is not tied to a
    // context and points at lap on this stack, so a failed ASSERT in between would leave it
    // pointing at a dead object for later tests.
    const VYStatus err = in.Read(1024, 1, &got, nullptr, 7.0f);
    VYSGAudioContextSetReadHookForTesting(nullptr, nullptr);
    ASSERT_EQ(err, kErrNone);
    for (UInt32 n = 0; n < 512; ++n) ASSERT_EQ(got[0][n], 0.0f) << n;  // torn: silence of the same length
    UInt32 overruns = 0;
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyOverruns, &overruns), kErrNone);
    // The count is in frames, not in events. Both nodes of this read were lost, so it is 1024. The
    // read itself still succeeds with its full length, which keeps the samples that follow at
    // their right places.
    EXPECT_EQ(overruns, 512u + 512u);  // the second node was refilled too before it was read
    for (UInt32 n = 512; n < 1024; ++n) ASSERT_EQ(got[0][n], 0.0f) << n;
}

// Captured samples against ffmpeg's float decode of the WAVE fixtures, with sample times that follow on.
TEST_F(ContextModel, CapturedSamplesEqualTheSourceFrameForFrame) {
    std::map<std::string, std::string> md5s;
    {
        std::ifstream f(kData + "capture_fixtures.md5");
        std::string name, md5;
        while (f >> name >> md5) md5s[name] = md5;
    }
    for (const char* name : {"capture_s16_1ch.wav", "capture_s24_2ch.wav", "capture_f32_6ch.wav"}) {
        SCOPED_TRACE(name);
        // Each pass adds a device under the same UID "wave", so the one from the pass before has
        // to go first.
        VYAudioResetDevices();
        VYAudioInputRef input;
        VYWaveFileShape shape;
        ASSERT_EQ(VYOpenWaveFileInput(kData + name, &input, &shape), kErrNone);
        const SonorelDeviceID mic = VYAudioAddInputDevice("wave", shape.sampleRate, shape.channels, input);
        ASSERT_EQ(VYAudioDeviceSetHandStepped(mic, true), kErrNone);
        ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(mic, 160), kErrNone);
        int grabber = 0;
        ContextClient in("wave", &grabber, true);
        ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);
        std::vector<std::vector<float>> all;
        std::vector<Float64> times;
        UInt64 stepped = 0;
        while (stepped < shape.frames) {
            // 333 is two buffers of 160 and 13 frames more, so each full step ends in a short
            // buffer. The last step takes only what the file still holds, so no frames past its
            // end are counted.
            const UInt64 n = std::min<UInt64>(shape.frames - stepped, 333);  // not a whole number of buffers
            ASSERT_EQ(VYAudioDeviceStep(mic, static_cast<Float64>(n)), kErrNone);
            stepped += n;
            // Taken before the drain, which appends to all. The newest time must lie exactly this
            // many frames after the first one: 0 on the first pass, 333 on the second. A lost or
            // repeated frame would show up here as a jump.
            const size_t before = all.empty() ? 0 : all[0].size();
            ASSERT_EQ(in.Drain(shape.channels, &all, &times), kErrNone);
            if (!times.empty()) {
                EXPECT_DOUBLE_EQ(times.back() - times.front(), static_cast<Float64>(before));
            }
        }
        ASSERT_EQ(all[0].size(), shape.frames);
        // Capture gives one vector per channel, while the sums in the fixture list are of
        // interleaved frames. MD5 compares the bytes, so a sample off by a single bit fails.
        std::vector<float> interleaved;
        for (UInt64 i = 0; i < shape.frames; ++i)
            for (UInt32 c = 0; c < shape.channels; ++c) interleaved.push_back(all[c][i]);
        MD5 md5;
        md5.Update(interleaved.data(), interleaved.size() * sizeof(float));
        EXPECT_EQ(md5.FinalHex(), md5s[name]);
    }
    // A tone: the formula, rounded once.
    VYAudioResetDevices();
    const SonorelDeviceID mic = VYAudioAddInputDevice("tone", 48000, 1, VYMakeToneInput(48000, {{440, 0.5, 0}}));
    ASSERT_EQ(VYAudioDeviceSetHandStepped(mic, true), kErrNone);
    int grabber = 0;
    ContextClient in("tone", &grabber, true);
    ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(mic, 4800), kErrNone);
    std::vector<std::vector<float>> all;
    ASSERT_EQ(in.Drain(1, &all), kErrNone);
    ASSERT_EQ(all[0].size(), 4800u);
    // Compared for equality, with no tolerance. This holds only if the value is computed in double
    // and turned into float once at the end, in the source as well as here. The 4800 frames are 44
    // whole periods of 440 Hz.
    for (UInt32 n = 0; n < 4800; ++n)
        ASSERT_EQ(all[0][n], static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * n / 48000.0))) << n;
}

}  // namespace

namespace {

using namespace sg_audio_test;

// Fixture for the output side: a hand-stepped device with 128-frame buffers whose played samples
// are collected in sink, two interleaved floats per frame.
struct PlayThrough : ContextTest {
    SonorelDeviceID out = 0;
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    // Overriding SetUp replaces the base's, so it is called by hand. A failed ASSERT in here keeps
    // gtest from running the test body, so a test never starts with a half-made device.
    void SetUp() override {
        ContextTest::SetUp();
        out = VYAudioAddDevice("out", 48000);
        ASSERT_EQ(VYAudioDeviceSetHandStepped(out, true), kErrNone);
        ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(out, 128), kErrNone);
        ASSERT_EQ(VYAudioDeviceSetCaptureSink(out, sink), kErrNone);
    }
};

// Client signals against what the device played: each output channel the 'mmap' rows' sum.
TEST_F(PlayThrough, SoftwareMixEqualsTheMixMapModel) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::vector<float>>> clients;  // per client, per channel
        // Rows run on across the clients: in the second case row 0 is the mono client, rows 1 and
        // 2 are the left and right of the stereo client.
        std::vector<std::vector<float>> gains;                 // per client channel: gain to L and R
    };
    // About 0.7071, the gain at which a mono channel goes to each side. At frame 0 of the second
    // case the left is 0.5 x 0.7071 + 0.25 = 0.6036 and the right 0.5 x 0.7071 - 0.5 = -0.1464.
    const float k = static_cast<float>(std::sqrt(0.5));
    const Case cases[] = {
        {"a mono client without a layout", {{{1.0f, 0.5f, -0.25f}}}, {{k, k}}},
        {"mono and stereo clients",
         {{{0.5f, -0.5f}}, {{0.25f, 0.125f, 0.0625f}, {-0.5f, 0.75f}}},
         {{k, k}, {1, 0}, {0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int grabber = 0;
        // Held by pointer so that a source stays at its address while the vector grows, and
        // declared before the clients so that it outlives them. A render procedure may then refer
        // to its source for as long as its client exists.
        std::vector<std::unique_ptr<SignalSource>> sources;
        std::vector<std::unique_ptr<ContextClient>> clients;
        for (const auto& signal : c.clients) {
            sources.push_back(std::make_unique<SignalSource>(SignalSource{signal}));
            clients.push_back(std::make_unique<ContextClient>("out", &grabber, false));
            ASSERT_EQ(clients.back()->created, kErrNone);
            ASSERT_EQ(clients.back()->Set(kVYSGAudioContextPropertyOutputRender, sources.back()->Record(48000)),
                      kErrNone);
        }
        // All clients are started before the first step, so that device frame 0 is frame 0 of each
        // signal, as the model assumes.
        for (auto& client : clients) ASSERT_EQ(VYSGAudioContextStart(client->context), kErrNone);
        ASSERT_EQ(VYAudioDeviceStep(out, 384), kErrNone);
        // Take hands over what was played since the last call. The size check below would fail in
        // the second case if the first case's samples were still there.
        const std::vector<float> played = sink->Take();
        ASSERT_EQ(played.size(), 384u * 2);
        for (UInt32 n = 0; n < 384; ++n) {
            double model[2] = {0, 0};
            size_t row = 0;
            for (const auto& signal : c.clients)
                for (const auto& channel : signal) {
                    // Signals repeat at their own length, here 1, 2 or 3 samples, so the channels
                    // drift against each other and a mix-up of channels or frames shows within a
                    // few frames.
                    const float x = channel[n % channel.size()];
                    for (int j = 0; j < 2; ++j) model[j] += static_cast<double>(x) * c.gains[row][j];
                    ++row;
                }
            ASSERT_NEAR(played[2 * n], model[0], 1e-6) << n;
            ASSERT_NEAR(played[2 * n + 1], model[1], 1e-6) << n;
        }
        // Stopped before the clients and sources go away at the end of the pass, since the next
        // case plays on the same device.
        for (auto& client : clients) ASSERT_EQ(VYSGAudioContextStop(client->context), kErrNone);
    }
}

TEST_F(PlayThrough, SecondClientWhileRunningPlaysSilenceUntilTheSwap) {
    int grabberA = 0, grabberB = 0;
    // Each client sounds on one side only, A on the left and B on the right, so each played sample
    // tells which client is being heard. The sources come before the clients and so outlive them.
    SignalSource left{{std::vector<float>{0.25f}, std::vector<float>{0.0f}}};
    SignalSource right{{std::vector<float>{0.0f}, std::vector<float>{0.5f}}};
    ContextClient a("out", &grabberA, false), b("out", &grabberB, false);
    ASSERT_EQ(a.Set(kVYSGAudioContextPropertyOutputRender, left.Record(48000)), kErrNone);
    ASSERT_EQ(b.Set(kVYSGAudioContextPropertyOutputRender, right.Record(48000)), kErrNone);
    ASSERT_EQ(VYSGAudioContextStart(a.context), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(out, 128), kErrNone);
    std::vector<float> played = sink->Take();
    ASSERT_EQ(played.size(), 256u);
    EXPECT_EQ(played[0], 0.25f);
    EXPECT_EQ(played[1], 0.0f);
    // No render comes while B's mixer is built (the device is stepped by hand): it is installed with the
    // output unit stopped, and the next buffer has both.
    ASSERT_EQ(VYSGAudioContextStart(b.context), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(out, 128), kErrNone);
    played = sink->Take();
    ASSERT_EQ(played.size(), 256u);
    EXPECT_EQ(played[0], 0.25f);
    EXPECT_EQ(played[1], 0.5f);
    // The master gain and the output gains apply to the mix; metering is asked of the mixer.
    ASSERT_EQ(a.Set(kVYSGAudioContextPropertyMasterGain, 0.5f), kErrNone);
    const Float32 gains[2] = {-1.0f, 0.5f};  // -1 leaves the left as it is
    ASSERT_EQ(VYSGAudioContextSetProperty(a.context, kVYSGAudioContextPropertyChannelGains, sizeof gains, gains),
              kErrNone);
    // Left: 0.25 x master 0.5 = 0.125, its own gain untouched. Right: 0.5 x master 0.5 x gain 0.5
    // = 0.125. The gains were set through A but also act on B's signal, since they belong to the
    // shared mix.
    ASSERT_EQ(VYAudioDeviceStep(out, 128), kErrNone);
    played = sink->Take();
    ASSERT_EQ(played.size(), 256u);
    EXPECT_FLOAT_EQ(played[0], 0.125f);
    EXPECT_FLOAT_EQ(played[1], 0.125f);
    Float32 back[2] = {};
    UInt32 size = sizeof back;
    ASSERT_EQ(VYSGAudioContextGetProperty(a.context, kVYSGAudioContextPropertyChannelGains, &size, back), kErrNone);
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[1], 0.5f);
    // Master and gains go back to 1, so that the last check can expect B's plain 0.5 again.
    ASSERT_EQ(a.Set(kVYSGAudioContextPropertyMasterGain, 1.0f), kErrNone);
    const Float32 unity[2] = {1.0f, 1.0f};
    ASSERT_EQ(VYSGAudioContextSetProperty(a.context, kVYSGAudioContextPropertyChannelGains, sizeof unity, unity),
              kErrNone);
    Float32 levels[2] = {};
    size = sizeof levels;
    EXPECT_EQ(VYSGAudioContextGetProperty(a.context, kVYSGAudioContextPropertyAveragePower, &size, levels), kErrNone);
    // A leaves: B goes on alone.
    ASSERT_EQ(VYSGAudioContextStop(a.context), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(out, 128), kErrNone);
    played = sink->Take();
    ASSERT_EQ(played.size(), 256u);
    EXPECT_EQ(played[0], 0.0f);
    EXPECT_EQ(played[1], 0.5f);
}

}  // namespace

namespace {

using namespace sg_audio_test;

TEST_F(ContextTest, HardwarePlayThroughIsSwitchedOnAtStartAndRestoredAtStop) {
    // One device with both directions, made by giving an output device an input. Play-through
    // needs an input client and an output client on the same device.
    const SonorelDeviceID duplex = VYAudioAddDevice("duplex", 48000);
    ASSERT_EQ(VYAudioDeviceSetInput(duplex, VYMakeSilenceInput(2)), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetHandStepped(duplex, true), kErrNone);
    VYAudioWaitForNotifications();
    // Asks the device itself, not the context, so it shows what has really been switched. The 9
    // would reveal a call that wrote nothing.
    auto thru = [duplex]() {
        UInt32 v = 9, size = sizeof v;
        EXPECT_EQ(AudioDeviceGetProperty(duplex, 0, true, kSonorelDevicePropertyPlayThru, &size, &v), kErrNone);
        return v;
    };
    int grabber = 0;
    ContextClient in("duplex", &grabber, true), out("duplex", &grabber, false);
    ASSERT_EQ(in.created, kErrNone);
    ASSERT_EQ(out.created, kErrNone);
    UInt8 on = 1;
    // The setting belongs to the input side, so the output client is refused although the device
    // has an input and the same grabber holds a client for it.
    EXPECT_EQ(out.Set(kVYSGAudioContextPropertyHardwarePlayThru, on), kVYSGErrNoClientOfDirection);
    ASSERT_EQ(in.Set(kVYSGAudioContextPropertyHardwarePlayThru, on), kErrNone);
    // The request is only remembered so far. The device is switched when the records start and put
    // back when they stop.
    EXPECT_EQ(thru(), 0u);
    ASSERT_EQ(VYSGAudioContextStart(out.context), kErrNone);  // the same grabber: both records run
    EXPECT_EQ(thru(), 1u);
    UInt8 running = 0;
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyUsed, &running), kErrNone);
    EXPECT_EQ(running, 1);
    ASSERT_EQ(VYSGAudioContextStop(out.context), kErrNone);
    EXPECT_EQ(thru(), 0u);  // the device's own setting again
    // With play-through in hardware there is no mixer to meter.
    std::vector<Float32> levels(2);
    UInt32 size = 8;
    EXPECT_EQ(VYSGAudioContextGetProperty(out.context, kVYSGAudioContextPropertyAveragePower, &size, levels.data()),
              kVYSGErrValueNotAvailable);
}

}  // namespace

namespace {

using namespace sg_audio_test;

TEST_F(ContextTest, InputPropertiesReachTheDevice) {
    const SonorelDeviceID mic = VYAudioAddInputDevice("mic", 48000, 3, VYMakeSilenceInput(3));
    ASSERT_EQ(VYAudioDeviceSetInputDataSources(mic, {{FourCC("vmic"), "Mic"}, {FourCC("line"), "Line"}}), kErrNone);
    VYAudioWaitForNotifications();
    int grabber = 0;
    ContextClient in("mic", &grabber, true);
    ASSERT_EQ(in.created, kErrNone);
    // Reads the level from the device and not through the context. Channel 0 is the master and the
    // device's channels count from 1, so gains[0] below belongs to channel 1.
    auto volume = [mic](UInt32 channel) {
        Float32 v = -1;
        UInt32 size = sizeof v;
        EXPECT_EQ(AudioDeviceGetProperty(mic, channel, true, kSonorelDevicePropertyVolumeScalar, &size, &v), kErrNone);
        return v;
    };
    // Gains: the master and each channel, -1 leaving one as it is, values clamped to 0..1.
    ASSERT_EQ(in.Set(kVYSGAudioContextPropertyMasterGain, 0.5f), kErrNone);
    EXPECT_FLOAT_EQ(volume(0), 0.5f);
    Float32 master = 0;
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyMasterGain, &master), kErrNone);
    EXPECT_FLOAT_EQ(master, 0.5f);
    // A set without any data is accepted and changes nothing: the master is still 0.5, as the
    // decibel check further down shows.
    EXPECT_EQ(VYSGAudioContextSetProperty(in.context, kVYSGAudioContextPropertyMasterGain, 0, nullptr), kErrNone);
    // One value for each rule: 0.25 is stored as it is, -1 leaves channel 2 at its 1.0, and 2.0 is
    // brought down to 1.0.
    const Float32 gains[3] = {0.25f, -1.0f, 2.0f};
    ASSERT_EQ(VYSGAudioContextSetProperty(in.context, kVYSGAudioContextPropertyChannelGains, sizeof gains, gains),
              kErrNone);
    EXPECT_FLOAT_EQ(volume(1), 0.25f);
    EXPECT_FLOAT_EQ(volume(2), 1.0f);
    EXPECT_FLOAT_EQ(volume(3), 1.0f);
    Float32 db = 0;
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyGainInDecibels, &db), kErrNone);
    // 20 x log10(0.5) is about -6.02 dB, so this is the master gain of 0.5 on another scale.
    EXPECT_NEAR(db, 20 * std::log10(0.5), 1e-4);

    // The physical format: the device's channel count; another one offered can be chosen while the input
    // is not initialized; a format not offered is -206.
    AudioStreamBasicDescription f{};
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyPhysicalFormat, &f), kErrNone);
    EXPECT_EQ(f.mFormatID, kSonorelFormatLinearPCM);
    EXPECT_EQ(f.mChannelsPerFrame, 3u);
    std::vector<AudioStreamBasicDescription> offered(64);
    // Goes in as the room in bytes and comes back as the bytes used, from which the number of
    // formats follows.
    UInt32 size = static_cast<UInt32>(offered.size() * sizeof(AudioStreamBasicDescription));
    ASSERT_EQ(VYSGAudioContextGetProperty(in.context, kVYSGAudioContextPropertyPhysicalFormats, &size, offered.data()),
              kErrNone);
    offered.resize(size / sizeof(AudioStreamBasicDescription));
    ASSERT_FALSE(offered.empty());
    // Zeroed first, so that the 16-bit check after the loop fails if nothing fitting was offered.
    // With several matches the last one is kept.
    AudioStreamBasicDescription sixteen{};
    for (const auto& o : offered)
        if (o.mBitsPerChannel == 16 && o.mSampleRate == 48000) sixteen = o;
    ASSERT_EQ(sixteen.mBitsPerChannel, 16u);
    ASSERT_EQ(in.Set(kVYSGAudioContextPropertyPhysicalFormat, sixteen), kErrNone);
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyPhysicalFormat, &f), kErrNone);
    EXPECT_EQ(f.mBitsPerChannel, 16u);
    // Made from a format that was accepted, changing only bit depth and byte order, so the refusal
    // is due to those and not to rate or channels.
    AudioStreamBasicDescription odd = sixteen;
    odd.mBitsPerChannel = 12;
    odd.mFormatFlags |= kSonorelFormatFlagIsBigEndian;
    EXPECT_EQ(in.Set(kVYSGAudioContextPropertyPhysicalFormat, odd), kVYSGErrBadFormat);
    // The data source, while not initialized.
    const UInt32 line = FourCC("line");
    ASSERT_EQ(in.Set(kVYSGAudioContextPropertyInputSource, line), kErrNone);
    UInt32 source = 0;
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyInputSource, &source), kErrNone);
    EXPECT_EQ(source, line);
    // The values tried after this are ones the device accepts, so both refusals come from the
    // client being initialized and not from the values.
    ASSERT_EQ(VYSGAudioContextInitialize(in.context), kErrNone);
    EXPECT_EQ(in.Set(kVYSGAudioContextPropertyPhysicalFormat, sixteen), kVYSGErrNotAllowedNow);
    EXPECT_EQ(in.Set(kVYSGAudioContextPropertyInputSource, FourCC("vmic")), kVYSGErrNotAllowedNow);
    // Output-only properties from an input client.
    UInt8 metering = 0;
    EXPECT_EQ(in.Get(kVYSGAudioContextPropertyMetering, &metering), kVYSGErrNoClientOfDirection);
}

}  // namespace

namespace {

using namespace sg_audio_test;

// Uses one running client for two things: each filled node is passed to its procedure, and a
// change of the device's channel count takes it back to uninitialized with a new format.
TEST_F(ContextTest, StreamChangesAreFollowedAndNodesReachTheClients) {
    const SonorelDeviceID mic = AddMic("mic", 2);
    VYAudioWaitForNotifications();
    int grabber = 0;
    ContextClient in("mic", &grabber, true);
    static int heard = 0;
    heard = 0;
    struct L {
        static void Call(VYSGAudioContext, UInt32, UInt32 id, void*) {
            if (id == kVYSGAudioContextPropertyPhysicalFormat) ++heard;
        }
    };
    ASSERT_EQ(VYSGAudioContextAddPropertyListener(in.context, kVYSGAudioContextPropertyClass,
                                                  kVYSGAudioContextPropertyPhysicalFormat, L::Call, nullptr),
              kErrNone);
    // Each filled node reaches the client's procedure with its sequence number.
    static std::vector<UInt64> sequences;
    sequences.clear();
    struct P {
        static void Call(VYSGAudioContext, void*, UInt32 high, UInt32 low, const AudioTimeStamp*, UInt32 frames,
                         const AudioBufferList* list) {
            // The 64-bit sequence number arrives as two 32-bit halves. Joining them with the high
            // half shifted by 32 keeps the order even after the low half wraps.
            sequences.push_back((static_cast<UInt64>(high) << 32) | low);
            EXPECT_EQ(frames, 256u);
            // 256 frames x 4 bytes = 1024 although the device has two channels, so each channel
            // has a buffer of its own.
            EXPECT_EQ(list->mBuffers[0].mDataByteSize, 1024u);
        }
    };
    const VYSGAudioContextInputCallback cb{P::Call, nullptr};
    ASSERT_EQ(in.Set(kVYSGAudioContextPropertyInputCallback, cb), kErrNone);
    ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);
    // Three buffers of 256 fill three nodes, numbered from 1.
    ASSERT_EQ(VYAudioDeviceStep(mic, 768), kErrNone);
    EXPECT_EQ(sequences, (std::vector<UInt64>{1, 2, 3}));

    // Three channels now: the clients go back to uninitialized, hear 'pfrm', and read three channels after.
    ASSERT_EQ(VYAudioDeviceSetInput(mic, VYMakeSilenceInput(3)), kErrNone);
    VYAudioWaitForNotifications();
    EXPECT_EQ(in.Frames(), 0u);
    // At least once and not exactly once, since a single change of input may be announced more
    // than once.
    EXPECT_GE(heard, 1);
    AudioStreamBasicDescription f{};
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyFormat, &f), kErrNone);
    EXPECT_EQ(f.mChannelsPerFrame, 3u);
    // No map was set, so the client follows the device and its map grows from two entries to
    // three.
    EXPECT_EQ(in.Map(), (std::vector<SInt32>{0, 1, 2}));
    ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(mic, 256), kErrNone);
    std::vector<std::vector<float>> got;
    ASSERT_EQ(in.Read(256, 3, &got, nullptr, 7.0f), kErrNone);
    EXPECT_EQ(got[2], std::vector<float>(256, 0.0f));
    ASSERT_EQ(VYSGAudioContextStop(in.context), kErrNone);
}

}  // namespace

namespace {

using namespace sg_audio_test;

// Builds a layout with one description per label. The size depends on the number of descriptions,
// so the struct lives in a byte vector. All other fields stay zero, which lets two layouts be
// compared byte by byte.
std::vector<unsigned char> Described(const std::vector<SonorelChannelLabel>& labels) {
    std::vector<unsigned char> bytes(SonorelChannelLayoutSize(static_cast<UInt32>(labels.size())), 0);
    auto* l = reinterpret_cast<AudioChannelLayout*>(bytes.data());
    l->mNumberChannelDescriptions = static_cast<UInt32>(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) l->mChannelDescriptions[i].mChannelLabel = labels[i];
    return bytes;
}

TEST_F(ContextTest, ChannelLayoutsOfBothDirections) {
    AddMic("mic", 2);
    ASSERT_NE(VYAudioAddDevice("out", 48000), 0u);
    VYAudioWaitForNotifications();
    int grabber = 0;
    ContextClient in("mic", &grabber, true), out("out", &grabber, false);
    std::vector<unsigned char> got(256);
    // Has to be set again before each get, because the call overwrites it with the size it used.
    UInt32 size = static_cast<UInt32>(got.size());
    EXPECT_EQ(VYSGAudioContextGetProperty(in.context, kVYSGAudioContextPropertyChannelLayout, &size, got.data()),
              kVYSGErrValueNotAvailable);  // none stored
    const std::vector<unsigned char> stereo = Described({kSonorelChannelLabel_Left, kSonorelChannelLabel_Right});
    ASSERT_EQ(VYSGAudioContextSetProperty(in.context, kVYSGAudioContextPropertyChannelLayout,
                                          static_cast<UInt32>(stereo.size()), stereo.data()),
              kErrNone);
    size = static_cast<UInt32>(got.size());
    ASSERT_EQ(VYSGAudioContextGetProperty(in.context, kVYSGAudioContextPropertyChannelLayout, &size, got.data()),
              kErrNone);
    // Only the first size bytes are the answer, the rest of the 256 being spare room. The stored
    // layout must come back byte for byte.
    EXPECT_EQ(std::vector<unsigned char>(got.begin(), got.begin() + size), stereo);
    // A map of one entry: the stored two-channel layout no longer fits and is dropped.
    ASSERT_EQ(in.SetMap({1}), kErrNone);
    size = static_cast<UInt32>(got.size());
    EXPECT_EQ(VYSGAudioContextGetProperty(in.context, kVYSGAudioContextPropertyChannelLayout, &size, got.data()),
              kVYSGErrValueNotAvailable);
    // The output side: the device's layout, its channels labelled.
    size = static_cast<UInt32>(got.size());
    ASSERT_EQ(VYSGAudioContextGetProperty(out.context, kVYSGAudioContextPropertyChannelLayout, &size, got.data()),
              kErrNone);
    ASSERT_GE(size, SonorelChannelLayoutSize(2));
    const auto* l = reinterpret_cast<const AudioChannelLayout*>(got.data());
    ASSERT_EQ(l->mNumberChannelDescriptions, 2u);
    EXPECT_EQ(l->mChannelDescriptions[0].mChannelLabel, kSonorelChannelLabel_Left);
    EXPECT_EQ(l->mChannelDescriptions[1].mChannelLabel, kSonorelChannelLabel_Right);
}

}  // namespace

namespace {

using namespace sg_audio_test;

TEST_F(PlayThrough, DebugKeyPrintsTheMixCoefficients) {
    // The key is set only while the client is created and is gone by the time the mixer prints, so
    // the context must take its value at creation. Removing it at once also keeps the other tests
    // quiet.
    VYSetDebugKey("SeqGrab", "SGAudioDebug", "1");
    int grabber = 0;
    SignalSource mono{{std::vector<float>{1.0f}}};
    ContextClient c("out", &grabber, false);
    VYRemoveDebugKey("SeqGrab", "SGAudioDebug");
    ASSERT_EQ(c.Set(kVYSGAudioContextPropertyOutputRender, mono.Record(48000)), kErrNone);
    // Capture begins just before the initialize, which is where the mixer's table is printed. No
    // device step is needed.
    testing::internal::CaptureStderr();
    ASSERT_EQ(VYSGAudioContextInitialize(c.context), kErrNone);
    const std::string printed = testing::internal::GetCapturedStderr();
    // One row for the mono client's only channel and one column per output channel, both holding
    // the square root of 0.5, printed as 0.707.
    EXPECT_NE(printed.find("SoftPlayMixerCoefficients:\n\tout[00]\tout[01]\t\nin[00]:\t(0.707)\t(0.707)\t\n"),
              std::string::npos)
        << printed;
}

}  // namespace
