// The audio channel's component layer: its selector table, initialisation from the default devices,
// the small channel calls and closing.
#include <gtest/gtest.h>

#include <memory>

#include "SeqGrab/audio/channel/sg_audio_channel.h"
#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_kit.h"
#include "host/components/components.h"
#include "host/interfaces/component.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/seqgrab_types.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/timebase/timebase.h"
#include "tests/SeqGrab/audio/channel/audio_channel_fixture.h"

namespace {

using AudioChannel = AudioChannelFixture;

TEST_F(AudioChannel, SelectorTableAnswersItsRoutinesOnly) {
    AddMic("mic", 2, 48000);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(static_cast<UInt32>(GetComponentVersion(c)), 0x00030006u);
    struct Case {
        SInt16 selector;
        VYStatus can;
    };
    const Case cases[] = {
        {kComponentOpenSelect, 1},     {kComponentCloseSelect, 1},  {kComponentTargetSelect, 1},
        {kSGSetGWorldSelect, 1},       {kSGSetChannelUsageSelect, 1}, {kSGGetChannelInfoSelect, 1},
        {kSGSetChannelPlayFlagsSelect, 1}, {kSGGetChannelTimeBaseSelect, 1},
        {kSGChannelGetPreferredClockSelect, 1}, {kSGInitChannelSelect, 1}, {kSGGetDataRateSelect, 1},
        {kSGPanelCanRunSelect, 1},
        // Channel calls the audio channel does not answer.
        {kSGSetChannelBoundsSelect, 0}, {kSGGetChannelSampleDescriptionSelect, 0},
        {kSGGetChannelDeviceListSelect, 0}, {kSGPanelGetDitlSelect, 0},
        // Past the fifth range of 128.
        {0x280, 0}, {0x300, 0}, {0x7FFF, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(CallComponentCanDo(c, k.selector), k.can) << std::hex << "selector 0x" << k.selector;
    EXPECT_EQ(SGPanelCanRun(c, c), kErrNone);
    EXPECT_EQ(SGSetGWorld(c, nullptr, nullptr), kErrNone);
}

TEST_F(AudioChannel, InitialisationTakesTheDefaultRecordDevice) {
    AddMic("mic", 2, 44100);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    int32_t flags = 0, info = 0, usage = -1;
    EXPECT_EQ(SGGetChannelPlayFlags(c, &flags), kErrNone);
    EXPECT_EQ(flags, 0x10);
    EXPECT_EQ(SGGetChannelInfo(c, &info), kErrNone);
    EXPECT_EQ(info, 6);
    EXPECT_EQ(SGGetChannelUsage(c, &usage), kErrNone);
    EXPECT_EQ(SGGetChannelUsage(c, nullptr), kErrNone);
    // The output format is the device's own made movie-safe: its rate gives the time scale and, with
    // its bytes per packet, the data rate.
    VYTimeScale scale = 0;
    EXPECT_EQ(SGGetChannelTimeScale(c, &scale), kErrNone);
    EXPECT_EQ(scale, 44100);
    EXPECT_EQ(SGGetChannelTimeScale(c, nullptr), kErrParam);
    int32_t rate = 0;
    EXPECT_EQ(SGGetDataRate(c, &rate), kErrNone);
    EXPECT_GT(rate, 0);
    EXPECT_EQ(rate % 44100, 0) << rate;
    EXPECT_EQ(SGGetDataRate(c, nullptr), kErrParam);
    // No time base and no sample clock before the first prepare.
    TimeBase tb = reinterpret_cast<TimeBase>(1);
    EXPECT_EQ(SGGetChannelTimeBase(c, &tb), kErrSGAudioNoChannelTimeBase);
    EXPECT_EQ(tb, nullptr);
    EXPECT_EQ(SGGetChannelTimeBase(c, nullptr), kErrParam);
    ComponentInstance clock = reinterpret_cast<ComponentInstance>(2);
    EXPECT_EQ(SGChannelGetPreferredClock(c, &clock), kErrNone);
    EXPECT_EQ(clock, reinterpret_cast<ComponentInstance>(2));
    // Reference constant and the settings-state flag.
    EXPECT_EQ(SGSetChannelRefCon(c, 0x1234), kErrNone);
    int32_t refCon = 0;
    EXPECT_EQ(SGGetChannelRefCon(c, &refCon), kErrNone);
    EXPECT_EQ(refCon, 0x1234);
    EXPECT_EQ(SGSetChannelSettingsStateChanging(c, 3), kErrNone);
}

// "DefaultRecordDevice" is the recording device a video digitizer of the grabber names for its camera's
// sound; a camera naming none, or a device that is not there, leaves the default input device.
TEST_F(AudioChannel, TheDefaultRecordDeviceIsTheOneAVideoDigitizerNames) {
    struct Case {
        const char* camera;
        const char* chosen;
    };
    const Case cases[] = {
        {"pattern:160x120@30,format=2vuy,sound=camera mic", "camera mic"},
        {"pattern:160x120@30,format=2vuy", "desk"},
        {"pattern:160x120@30,format=2vuy,sound=nobody", "desk"},
    };
    for (const Case& k : cases) {
        const SonorelDeviceID desk = AddMic("desk", 2, 48000);
        AddMic("camera mic", 1, 44100);
        ASSERT_EQ(VYAudioSetDefaultInputDevice(desk), kErrNone);
        SGChannel video = AddCameraChannel(k.camera);
        ASSERT_NE(video, nullptr);
        SGChannel c = NewAudio();
        ASSERT_NE(c, nullptr);
        BKStringRef uid = nullptr;
        ASSERT_EQ(VYGetComponentProperty(c, FourCC("audr"), FourCC("uid "), sizeof uid, &uid, nullptr), kErrNone);
        ASSERT_NE(uid, nullptr);
        char text[64] = {};
        BKStringGetCString(uid, text, sizeof text, kBKStringEncodingUTF8);
        EXPECT_STREQ(text, k.chosen) << k.camera;
        BKRelease(uid);
        SGDisposeChannel(grabber, c);
        audio.clear();
        SGDisposeChannel(grabber, video);
        VYAudioResetDevices();
    }
}

TEST_F(AudioChannel, PlayFlagsGainTheDefaultSourceWhenNoneIsChosen) {
    AddMic("mic", 1, 48000);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 0x10}, {0x04, 0x14}, {0x08, 0x08}, {0x20, 0x20}, {0x41, 0x41}, {0x10 | 0x40, 0x50}, {-1, -1}};
    for (const auto& [given, stored] : cases) {
        EXPECT_EQ(SGSetChannelPlayFlags(c, given), kErrNone);
        int32_t flags = 0;
        EXPECT_EQ(SGGetChannelPlayFlags(c, &flags), kErrNone);
        EXPECT_EQ(flags, stored) << "given " << given;
    }
}

TEST_F(AudioChannel, InitialisationFailsWithoutARecordableDevice) {
    // Only the host's virtual output device: no input to record from.
    // The grabber's look-up answers "no channel"; the component itself returns the context's status.
    VYStatus err = kErrNone;
    EXPECT_EQ(NewAudio(&err), nullptr);
    EXPECT_EQ(err, kErrSGNoChannel);
    ComponentDescription d{kSeqGrabChannelType, kSGAudioChannelSubType, 0, 0, 0};
    SGChannel c = nullptr;
    EXPECT_EQ(StatusOf(SGNewChannelFromComponent(grabber, &c, FindNextComponent(nullptr, &d))), kVYSGErrNoDevice);
    EXPECT_EQ(c, nullptr);
}

TEST_F(AudioChannel, TwoChannelsOfOneGrabberShareTheDevice) {
    AddMic("mic", 2, 48000);
    SGChannel a = NewAudio();
    SGChannel b = NewAudio();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    VYTimeScale sa = 0, sb = 0;
    EXPECT_EQ(SGGetChannelTimeScale(a, &sa), kErrNone);
    EXPECT_EQ(SGGetChannelTimeScale(b, &sb), kErrNone);
    EXPECT_EQ(sa, 48000);
    EXPECT_EQ(sb, 48000);
}

TEST_F(AudioChannel, CloseOfAChannelNeverInitialised) {
    ComponentDescription d{kSeqGrabChannelType, kSGAudioChannelSubType, 0, 0, 0};
    Component found = FindNextComponent(nullptr, &d);
    ASSERT_NE(found, nullptr);
    ComponentInstance c = nullptr;
    ASSERT_EQ(OpenAComponent(found, &c), kErrNone);
    int32_t flags = -1;
    EXPECT_EQ(SGGetChannelPlayFlags(c, &flags), kErrNone);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(CloseComponent(c), kErrNone);
}

constexpr OSType kAudo = kSGAudioPropClassChannel;

TEST_F(AudioChannel, PrepareBuildsTheChainOnlyWhenAsked) {
    AddMic("mic", 2, 48000);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SGPrepare(c, false, false), kErrNone);
    SGAudioTestQueueShape shape{};
    ASSERT_EQ(SGAudioChannelTestQueueShape(c, &shape), kErrNone);
    EXPECT_EQ(shape.nodeCount, 0u);
    EXPECT_EQ(Flags(c, kAudo, FourCC("_mcf")), 4u);
    ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
    EXPECT_EQ(Flags(c, kAudo, FourCC("_mcf")), 8u);
    // The channel's time base, driven by its sample clock, exists from the first prepare.
    TimeBase tb = nullptr;
    EXPECT_EQ(SGGetChannelTimeBase(c, &tb), kErrNone);
    EXPECT_NE(tb, nullptr);
    ComponentInstance clock = nullptr;
    EXPECT_EQ(SGChannelGetPreferredClock(c, &clock), kErrNone);
    EXPECT_NE(clock, nullptr);
    // Released, the chain is gone and the time base stays.
    EXPECT_EQ(SGRelease(c), kErrNone);
    EXPECT_EQ(Flags(c, kAudo, FourCC("_mcf")), 4u);
    EXPECT_EQ(SGGetChannelTimeBase(c, &tb), kErrNone);
}

TEST_F(AudioChannel, AFailedPrepareLeavesTheChannelIdle) {
    AddMic("mic", 2, 48000);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    // PureVoice codes 8 kHz mono only: the converter cannot be made from this device.
    const AudioStreamBasicDescription qclp{48000, kSonorelFormatPureVoice, 0, 0, 0, 0, 2, 0, 0};
    ASSERT_EQ(Set(c, kAudo, FourCC("frmt"), qclp), kErrNone);
    EXPECT_NE(SGPrepare(c, false, true), kErrNone);
    EXPECT_EQ(Flags(c, kAudo, FourCC("_mcf")), 4u);
    SGAudioTestQueueShape shape{};
    ASSERT_EQ(SGAudioChannelTestQueueShape(c, &shape), kErrNone);
    EXPECT_EQ(shape.nodeCount, 0u);
    // A format it can make then prepares.
    ASSERT_EQ(Set(c, kAudo, FourCC("frmt"), PCMFormat(48000, 2, 16, 0xE)), kErrNone);
    EXPECT_EQ(SGPrepare(c, false, true), kErrNone);
}

TEST_F(AudioChannel, PrepareForRecordWhilePreviewingKeepsOrResetsTheQueue) {
    // Without play during record the chain of the preview serves the record and what it queued stays, and
    // so does a preview chain the preview built (usage 2 | 4); asking for play during record without a
    // preview chain (a preview without usage 2 builds none) resets the channel.
    struct Case {
        int32_t usage;
        bool kept;
    };
    for (const Case k : {Case{1 | 2, true}, Case{2 | 4, true}, Case{1 | 4, false}}) {
        SCOPED_TRACE(k.usage);
        VYAudioResetDevices();
        SonorelDeviceID mic = AddMic("mic", 2, 48000);
        SGChannel c = NewAudio();
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(SGSetChannelUsage(c, k.usage), kErrNone);
        ASSERT_EQ(SGPrepare(c, true, false), kErrNone);
        ASSERT_EQ(SGStartPreview(c), kErrNone);
        StepAndPull(mic, c, 2048);
        ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
        SGAudioTestNode n;
        EXPECT_EQ(SGAudioChannelTestTakeNode(c, true, &n), k.kept);
        SGDisposeChannel(grabber, c);
        audio.clear();
    }
}

TEST_F(AudioChannel, StartAndStopRunTheTimeBaseAndPauseHoldsThePull) {
    SonorelDeviceID mic = AddMic("mic", 2, 48000);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
    TimeBase tb = nullptr;
    ASSERT_EQ(SGGetChannelTimeBase(c, &tb), kErrNone);
    ASSERT_EQ(SGStartRecord(c), kErrNone);
    // The clock follows the host clock between the sample counts it is told, so only its rate is checked.
    EXPECT_EQ(GetTimeBaseRate(tb), 0x10000);
    StepAndPull(mic, c, 48000, 4800);
    // Paused, nothing is pulled; resumed, the pull goes on.
    ASSERT_EQ(SGPause(c, 1), kErrNone);
    StepAndPull(mic, c, 4800, 4800);
    SGAudioTestNode n;
    std::vector<SGAudioTestNode> before = TakeAll(c);
    UInt64 packets = 0;
    for (const SGAudioTestNode& x : before) packets += x.packets;
    EXPECT_EQ(packets, 48000u);
    ASSERT_EQ(SGPause(c, 0), kErrNone);
    StepAndPull(mic, c, 4800, 4800);
    EXPECT_TRUE(SGAudioChannelTestTakeNode(c, true, &n));
    EXPECT_EQ(n.packets, 4800u);
    ASSERT_EQ(SGStop(c), kErrNone);
    EXPECT_EQ(GetTimeBaseRate(tb), 0);
    EXPECT_EQ(SGPause(c, 1), kErrNone);  // not running: nothing to pause
}

}  // namespace
