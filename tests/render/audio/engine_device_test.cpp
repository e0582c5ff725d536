// The output device processor on a hand-stepped 48 kHz device: its clock feed, the
// silent run and its countdown, configuration changes of the device reaching the chain,
// the AC-3 delay and hog mode; and the output context's bus and start-up sync.
#include <gtest/gtest.h>

#include "host/interfaces/clock_glue.h"
#include "host/settings/settings.h"
#include "render/audio/output_processors.h"
#include "tests/render/audio/device_fixtures.h"

using namespace device_test;

namespace {

// A clock component that records what the device reports to it.
struct RecordingClock {
    // Frame counts in the order they were reported, one entry for each update, so a test can tell
    // two updates of 512 from one of 1024.
    std::vector<UInt32> updates;
    int restarts = 0;
    // Called through the dispatch table with the pointer stored there as self, not through the
    // component's entry point.
    static VYStatus Update(void* self, UInt32 samples, double, const AudioTimeStamp*) {
        static_cast<RecordingClock*>(self)->updates.push_back(samples);
        return kErrNone;
    }
    static VYStatus Restart(void* self) {
        ++static_cast<RecordingClock*>(self)->restarts;
        return kErrNone;
    }
    // The component manager passes the instance's storage, which the open call below fills. The
    // record belongs to the instance and is deleted on close, so a pointer to it must not be used
    // after that.
    static VYStatus Entry(ComponentParameters* p, void* storage) {
        auto* c = static_cast<RecordingClock*>(storage);
        switch (p->what) {
            case kComponentOpenSelect:
                SetComponentInstanceStorage(engine_test::Arg<ComponentInstance>(p, 0), new RecordingClock);
                return kErrNone;
            case kComponentCloseSelect:
                delete c;
                return kErrNone;
            // Hands out the record and the two functions, so the caller can report to the clock
            // directly from then on.
            case kClockGetFastDispatchInfoSelect:
                *engine_test::Arg<AudioSampleClockFastDispatch*>(p, 0) = {c, &Update, &Restart};
                return kErrNone;
            // Other selectors succeed without leaving a trace, so the clock can be installed
            // without implementing the rest of the interface.
            default:
                return kErrNone;
        }
    }
    static ComponentInstance Open() {
        // The static registers the component once for the process; each call then opens an
        // instance with a record of its own.
        static Component component = [] {
            ComponentRegistration r{};
            r.description = {FourCC("clok"), FourCC("trec"), FourCC("vyts"), 0, 0};
            r.entry = &Entry;
            r.name = "recording clock";
            return RegisterComponentWithEntry(r);
        }();
        ComponentInstance ci = nullptr;
        EXPECT_EQ(OpenAComponent(component, &ci), kErrNone);
        return ci;
    }
};

// Addresses the message to the output position in output scope, which is where DeviceRoot also
// finds the output device processor.
VYStatus DeviceProperty(DeviceRoot& root, UInt32 id, UInt32 flags, void* data) {
    AudioContextElement device = At(kAudioContextOutputPosition, kAudioContextScopeOutput);
    return context_test::Property(root.ci, id, flags, data, &device);
}

}  // namespace

TEST(OutputDevice, ClockGetsTheFramesRenderedAndTheGapAfterASkippedTimeStamp) {
    SteppedDevice device("DeviceClock");
    DeviceRoot root(device.uid);
    ComponentInstance clock = RecordingClock::Open();
    // For a set, the data pointer is the clock instance itself and not the address of a variable
    // holding it, as it is for a get.
    ASSERT_EQ(context_test::Property(root.ci, kAudioContextPropertyClock, kAudioContextMessageSet, clock),
              kErrNone);
    auto* recorded = static_cast<RecordingClock*>(GetComponentInstanceStorage(clock));
    root.Start();
    device.Step(1024);  // two buffers of 512, one after the other
    ASSERT_EQ(recorded->updates, (std::vector<UInt32>{512, 512}));
    // The second buffer follows straight on from the first, so the clock is restarted once, at the
    // start, and not per buffer.
    EXPECT_EQ(recorded->restarts, 1);
    // A render whose time stamp skips 100 frames reports them with its own.
    AudioTimeStamp next{};
    ASSERT_EQ(AudioDeviceGetCurrentTime(device.id, &next), kErrNone);  // where the last buffer ended
    engine_test::Planar buffers(2, 512);
    AudioTimeStamp ts = engine_test::AtSample(next.mSampleTime + 100);
    SonorelUnitRenderActionFlags flags = 0;
    // Calls the device's render procedure directly, because stepping the device would not let the
    // test choose the time stamp.
    ASSERT_EQ(AudioContextProcessorOutputDevice::OutputDeviceRender(root.device(), &flags, &ts, 0, 512,
                                                                    buffers.Reset()),
              kErrNone);
    // 512 frames rendered plus the 100 skipped make 612. The gap is added to the update and does
    // not count as a restart.
    EXPECT_EQ(recorded->updates.back(), 612u);
    EXPECT_EQ(recorded->restarts, 1);
    root.Stop();
}

TEST(OutputDevice, RunsSilentForFifteenSecondsThenStopsAndStartsAgain) {
    SteppedDevice device("DeviceCountdown");
    DeviceRoot root(device.uid);
    // Nothing has been started yet, so this is the silent run that begins when the context is
    // made.
    EXPECT_EQ(root.device()->PauseCount(), 1);
    EXPECT_EQ(root.device()->StopCountdown(), 15 * 48000);
    // 15 seconds at 48 kHz are 720000 frames. This step plays 719488 of them, one buffer short of
    // the end, so the run must still be going.
    device.Step(15 * 48000 - 512);
    EXPECT_EQ(root.device()->PauseCount(), 1);
    // The last buffer brings the count to its end: the pause count drops to 0 and the countdown
    // reads -1.
    device.Step(512);
    EXPECT_EQ(root.device()->PauseCount(), 0);
    EXPECT_EQ(root.device()->StopCountdown(), -1);
    const size_t played = device.capture->Frames();
    device.Step(4096);
    EXPECT_EQ(device.capture->Frames(), played);  // the unit's I/O is stopped
    // Declared after the root and so destroyed before it; its destructor also stops the root,
    // which is why the test has no stop of its own.
    Child a(root, 440);
    a.Start();
    root.Start();
    device.Step(1024);
    EXPECT_EQ(device.capture->Frames(), played + 1024);
    auto tail = device.capture->Channel(0);
    // The sine counts its own frames, so frame 100 after the restart is frame 100 of the sine:
    // none of it was used up while the device stood still.
    EXPECT_NEAR(tail[played + 100], SineAt(440, 48000, 100), 1e-6);
}

TEST(OutputDevice, RateAndChannelChangesReachThePlayingChain) {
    SteppedDevice device("DeviceChanges");
    DeviceRoot root(device.uid);
    Child a(root, 440);
    a.Start();
    root.Start();
    device.Step(1024);
    ASSERT_EQ(root.channel()->OutputSampleRate(), 48000);
    // Energy of the frames played since `from`, on channel c.
    auto energySince = [&](size_t from, UInt32 c) {
        // Sums the squares of the samples, so exactly 0 means that no sample since the mark was
        // anything but zero.
        std::vector<float> x = device.capture->Channel(c);
        double e = 0;
        for (size_t n = from; n < x.size(); ++n)
            e += double{x[n]} * x[n];
        return e;
    };

    ASSERT_EQ(VYAudioDeviceSetNominalSampleRate(device.id, 44100), kErrNone);
    // The pending flag is set from the device's notification, so it can be checked only once the
    // notifications have been delivered.
    VYAudioWaitForNotifications();
    EXPECT_TRUE(root.device()->ConfigurationPending());
    size_t from = device.capture->Frames();
    device.Step(1024);
    EXPECT_EQ(energySince(from, 0), 0.0);  // silent while the change is pending
    // Setting the device property with null data applies the pending change. Until then the chain
    // keeps its old formats and plays silence.
    ASSERT_EQ(DeviceProperty(root, kAudioContextPropertyDevice, kAudioContextMessageSet, nullptr), kErrNone);
    EXPECT_FALSE(root.device()->ConfigurationPending());
    // The new rate has to arrive at both ends of the root, at the child's output and in the
    // mixer's output format.
    EXPECT_EQ(root.channel()->OutputSampleRate(), 44100);
    EXPECT_EQ(root.channel()->InputSampleRate(), 44100);
    EXPECT_EQ(a.channel()->OutputSampleRate(), 44100);
    AudioStreamBasicDescription mixed{};
    ASSERT_EQ(root.mixer()->GetFormat(kAudioContextScopeOutput, 0, &mixed), kErrNone);
    EXPECT_EQ(mixed.mSampleRate, 44100);
    from = device.capture->Frames();
    device.Step(2048);
    // A sine of amplitude 0.5 has a mean square of 0.125, about 256 over 2048 frames, so the limit
    // of 10 tells playing from silence without fixing the level.
    EXPECT_GT(energySince(from, 0), 10.0);  // and it plays on

    ASSERT_EQ(VYAudioDeviceSetChannelCount(device.id, 4), kErrNone);
    VYAudioWaitForNotifications();
    ASSERT_EQ(DeviceProperty(root, kAudioContextPropertyDevice, kAudioContextMessageSet, nullptr), kErrNone);
    EXPECT_EQ(root.device()->DeviceChannels(), 4u);
    EXPECT_EQ(GetAudioChannelCountFromLayout(root.channel()->OutputLayout()), 4u);
    ASSERT_EQ(root.mixer()->GetFormat(kAudioContextScopeOutput, 0, &mixed), kErrNone);
    EXPECT_EQ(mixed.mChannelsPerFrame, 4u);
    // The child's stereo onto the first two of the four channels.
    device.capture->Clear();
    // The capture splits its samples by the latest channel count, so two-channel and four-channel
    // frames must not stand in it together; after the clearing, counting starts at 0.
    from = 0;
    device.Step(2048);
    EXPECT_GT(energySince(from, 0), 10.0);
    // The child has only two channels, so the fourth device channel has to stay exactly silent.
    EXPECT_EQ(energySince(from, 3), 0.0);
}

TEST(OutputDevice, StereoPairChangeWaitsForTheConfigurationUpdate) {
    SteppedDevice device("DeviceStereoPair", 48000, 4);
    DeviceRoot root(device.uid);
    auto pair = [&] {
        AudioChannelLayout* layout = nullptr;
        EXPECT_EQ(root.device()->GetStereoLayout(kAudioContextScopeOutput, 0, &layout), kErrNone);
        // The caller owns the layout it gets back; the pointer frees it when the lambda returns. A
        // null layout gives an empty list of labels.
        StreamLayoutPtr owned(layout);
        std::vector<UInt32> labels;
        for (UInt32 i = 0; layout && i < layout->mNumberChannelDescriptions; ++i)
            labels.push_back(layout->mChannelDescriptions[i].mChannelLabel);
        return labels;
    };
    const UInt32 U = kSonorelChannelLabel_Unknown;
    EXPECT_EQ(pair(), (std::vector<UInt32>{L, R, U, U}));
    // The channel numbers count from 1: left goes to channel 4 and right to channel 3, which puts
    // R at index 2 and L at index 3 in the last check.
    ASSERT_EQ(VYAudioDeviceSetPreferredStereoChannels(device.id, 4, 3), kErrNone);
    VYAudioWaitForNotifications();
    EXPECT_TRUE(root.device()->ConfigurationPending());
    EXPECT_EQ(pair(), (std::vector<UInt32>{L, R, U, U}));  // the listener changed nothing
    // Only this set makes the new pair visible; the notification above did no more than mark the
    // configuration as pending.
    ASSERT_EQ(DeviceProperty(root, kAudioContextPropertyDevice, kAudioContextMessageSet, nullptr), kErrNone);
    EXPECT_EQ(pair(), (std::vector<UInt32>{U, U, R, L}));
}

TEST(OutputDevice, DelayHoldsLeftAndRightBackByTheAC3Latency) {
    SteppedDevice device("DeviceDelay");
    DeviceRoot root(device.uid);
    Child a(root, 440);
    UInt8 on = 1;
    // Switching the latency on is what makes the processor look up the left and right channels and
    // set up its delay.
    ASSERT_EQ(DeviceProperty(root, kAudioContextPropertyDeviceLatency, kAudioContextMessageSet, &on), kErrNone);
    EXPECT_EQ(root.device()->LeftChannelIndex(), 0);
    EXPECT_EQ(root.device()->RightChannelIndex(), 1);
    // The ring holds the 2880 frames of delay plus one device buffer of 512, 3392 in all.
    EXPECT_EQ(root.device()->DelayFrames(), 2880u + 512u);
    a.Start();
    root.Start();
    device.Step(8192);
    std::vector<double> want(8192);
    // Output frame n carries sine frame n - 2880, so the first 2880 frames are zero and frame 2880
    // is the start of the sine.
    for (size_t n = 2880; n < want.size(); ++n)
        want[n] = SineAt(440, 48000, n - 2880);
    EXPECT_LT(MaxError(device.capture->Channel(0), want), 1e-6);
    EXPECT_LT(MaxError(device.capture->Channel(1), want), 1e-6);

    // A render of more frames than the ring leaves the buffers as they are.
    engine_test::Planar buffers(2, 4096);
    // A marker: 4096 frames do not fit the ring's 3392, so the call must return without an error
    // and leave this sample alone.
    buffers.Data(0)[7] = 0.25f;
    EXPECT_EQ(root.device()->ApplyDelay(4096, buffers.Reset()), kErrNone);
    EXPECT_EQ(buffers.Data(0)[7], 0.25f);
}

// The mixer right above the device writes the device's buffer straight; a sniffer on the
// mixer reads a buffer per channel, so while one is installed the device's callback declines
// the device's buffer and the sniffer sees every buffer the device plays.
TEST(OutputDevice, AMixerSnifferSeesEveryBufferTheDevicePlays) {
    // Declared before the device and the root, so the record's refCon outlives everything that may
    // call it.
    struct Seen {
        std::vector<float> left;
        static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 frames,
                               AudioBufferList* list, UInt32) {
            auto* s = static_cast<Seen*>(refCon);
            // Counts a buffer only when it comes as one buffer per channel. An interleaved one
            // would be left out and make the size check below fail.
            if (list->mNumberBuffers == 2) {
                const auto* d = static_cast<const float*>(list->mBuffers[0].mData);
                s->left.insert(s->left.end(), d, d + frames);
            }
            return kErrNone;
        }
        static void Format(Float64, void*) {}
        static void Dispose(void*, Boolean) {}
    } seen;
    SteppedDevice device("DeviceSniffed");
    DeviceRoot root(device.uid);
    Child a(root, 440);
    a.Start();
    root.Start();
    device.Step(1024);  // the device's buffer, filled by the mixer
    const StreamLayoutPtr stereo = LayoutOf({L, R});
    AudioContextSnifferRecord record{&seen, 0, stereo.get(), 0, 0, &Seen::Render, &Seen::Format, &Seen::Dispose};
    // Sent straight to the mixer and not through the context, so the sniffer sits on the processor
    // right above the device.
    ASSERT_EQ(root.mixer()->ProcessorPropertyMessage(kAudioContextMessageSet, kAudioContextPropertySniffer,
                                                     nullptr, &record),
              kErrNone);
    device.Step(1024);
    const std::vector<float> played = device.capture->Channel(0);
    ASSERT_EQ(played.size(), 2048u);
    // Only the second step ran with the sniffer in place, so it saw 1024 of the 2048 frames
    // played.
    ASSERT_EQ(seen.left.size(), 1024u);
    // Compares the raw bytes, four for each float, of the second half of the capture: what the
    // sniffer saw must be exactly what the device played.
    EXPECT_EQ(std::memcmp(seen.left.data(), played.data() + 1024, 1024 * 4), 0);
    std::vector<double> want(2048);
    for (size_t n = 0; n < want.size(); ++n)
        want[n] = SineAt(440, 48000, n);
    // Runs across both steps, so a frame lost or repeated when the buffer path changed would show
    // as an error.
    EXPECT_LT(MaxError(played, want), 1e-6);
    // The same refCon with null procedures takes the sniffer off again.
    AudioContextSnifferRecord none{&seen, 0, nullptr, 0, 0, nullptr, nullptr, nullptr};
    root.mixer()->ProcessorPropertyMessage(kAudioContextMessageSet, kAudioContextPropertySniffer, nullptr, &none);
}

TEST(OutputDevice, RefusedHogModeGivesItsStatusAndLine) {
    SteppedDevice device("DeviceHog");
    DeviceRoot root(device.uid);
    // Makes the device turn down the request, so the failure path can be checked without a second
    // client holding the device.
    ASSERT_EQ(VYAudioDeviceRefuseHogMode(device.id, true), kErrNone);
    UInt8 on = 1;
    // The message goes to standard output, so the capture has to begin before the request and end
    // right after it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(DeviceProperty(root, kAudioContextPropertyAC3Enabled, kAudioContextMessageSet, &on),
              kErrDeviceHog);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not get device hog mode\n");
    // A refused request must not leave the processor believing that AC-3 is on.
    EXPECT_FALSE(root.device()->AC3Enabled());
    ASSERT_EQ(VYAudioDeviceRefuseHogMode(device.id, false), kErrNone);
    // The same request goes through once the device gives way, so the failed attempt left nothing
    // behind that blocks it.
    EXPECT_EQ(DeviceProperty(root, kAudioContextPropertyAC3Enabled, kAudioContextMessageSet, &on), kErrNone);
    EXPECT_TRUE(root.device()->AC3Enabled());
    EXPECT_EQ(root.device()->DeviceLatency(), 2880u);  // the device's own latency is 0
}

TEST(OutputDevice, ClientInfoNamesTheDevice) {
    SteppedDevice device("DeviceInfo");
    DeviceRoot root(device.uid);
    BKStringRef key =
        BKStringCreateWithCString(nullptr, kVYAudioContextClientInfoDeviceUID, kBKStringEncodingUTF8);
    BKTypeRef value = nullptr;
    ASSERT_EQ(VYAudioContextGetClientInfo(root.ci, key, &value), kErrNone);
    ASSERT_NE(value, nullptr);
    // Compares the text and not the pointers, since the value may be another string object with
    // the same UID.
    EXPECT_EQ(BKStringCompare(static_cast<BKStringRef>(value), device.uid, 0), kBKCompareEqualTo);
    BKStringRef other = BKStringCreateWithCString(nullptr, "vy.audio.other", kBKStringEncodingUTF8);
    // A key the context does not know is an error, not an empty value.
    EXPECT_EQ(VYAudioContextGetClientInfo(root.ci, other, &value), kErrParam);
    BKRelease(other);
    BKRelease(key);
}

// ---- Output context ------------------------------------------------------------------

TEST(OutputContext, TakesAMixerBusAndGivesItBack) {
    SteppedDevice device("ContextBus");
    DeviceRoot root(device.uid);
    {
        Child a(root, 440);
        // Building the child is enough to take a bus; neither the child nor the root has been
        // started.
        EXPECT_EQ(root.mixer()->InputBusesInUse(), 1u);
        AudioContextSupplier supplier{};
        ASSERT_EQ(root.mixer()->GetSupplier(a.Bus(), &supplier), kErrNone);
        // The mixer pulls the child through this supplier: the shared render procedure, with the
        // child's output processor as its refCon.
        EXPECT_EQ(supplier.proc, &AudioContextProcessorRender);
        EXPECT_EQ(supplier.refCon, a.channel()->ProcessorAt(kAudioContextOutputPosition));
    }
    // The child's destructor ran at the end of the block above, and with it the bus has to be free
    // again.
    EXPECT_EQ(root.mixer()->InputBusesInUse(), 0u);
}

namespace {

// A child started for a host time `frames` after the device's next sample.
void StartAt(Child& child, SteppedDevice& device, double frames) {
    // Switches the time stamp generator on at the child's output before the times are handed over.
    UInt8 on = 1;
    AudioContextElement output = At(kAudioContextOutputPosition);
    ASSERT_EQ(context_test::Property(child.ci, kAudioContextPropertyTimeStampGenerator,
                                     kAudioContextMessageSet, &on, &output),
              kErrNone);
    AudioTimeStamp now{};
    ASSERT_EQ(AudioDeviceGetCurrentTime(device.id, &now), kErrNone);
    AudioContextCalibrationTimes times{};
    times.sampleTime = 0;
    // The device's host time is divided by 1000 and the frames are turned into microseconds:
    // 1000.5 frames at 48 kHz are 20843.75. The sum is rounded to a whole microsecond, which is
    // about a twentieth of a frame.
    times.hostTime =
        static_cast<UInt64>(std::llround(static_cast<double>(now.mHostTime) / 1000.0 + frames / 48000 * 1e6));
    times.hostTimeValid = 1;
    // Hands over the start time as the pair of sample time 0 and that host time, so it has to come
    // before the start.
    ASSERT_EQ(child.channel()->Reset(&times, kAudioContextTransportFrames), kErrNone);
    // Starts the child by itself; the callers have started the root already.
    ASSERT_EQ(AudioContextStart(child.ci, nullptr, kAudioContextTransportSelf), kErrNone);
}

// The expected capture: start frames of silence, then the sine from its own first frame. It stays
// silent throughout when start is not below frames.
std::vector<double> SineFrom(size_t start, size_t frames, double frequency = 440) {
    std::vector<double> want(frames);
    for (size_t n = start; n < frames; ++n)
        want[n] = SineAt(frequency, 48000, n - start);
    return want;
}

}  // namespace

TEST(OutputContext, StartupSyncLeadsIntoTheBufferOfTheStart) {
    SteppedDevice device("ContextSync");
    // With no device latency the expected start depends on the requested time alone.
    ASSERT_EQ(VYAudioDeviceSetLatency(device.id, 0), kErrNone);
    DeviceRoot root(device.uid);
    Child a(root, 440);
    root.Start();
    StartAt(a, device, 1000.5);
    device.Step(512);
    device.Step(512);
    // Silence for a whole buffer, then 488 frames of lead (1000.5 - 512, down to a multiple of 4).
    EXPECT_LT(MaxError(device.capture->Channel(0), SineFrom(1000, 1024)), 1e-6);
}

TEST(OutputContext, LateStartPlaysAtOnce) {
    SteppedDevice device("ContextLate");
    ASSERT_EQ(VYAudioDeviceSetLatency(device.id, 0), kErrNone);
    DeviceRoot root(device.uid);
    // Moves the device on by 4096 frames, so that a start 2000 frames back still lies within the
    // time it has played.
    device.Step(4096);
    const size_t before = device.capture->Frames();
    Child a(root, 440);
    root.Start();
    StartAt(a, device, -2000);
    device.Step(1024);
    std::vector<float> left = device.capture->Channel(0);
    // Drops what was captured before the start, so index 0 is the first frame played with the
    // child running.
    left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(before));
    // The sine begins at its frame 0: a late start does not skip the 2000 frames it missed.
    EXPECT_LT(MaxError(left, SineFrom(0, 1024)), 1e-6);
}

TEST(OutputContext, UnansweredDevicePropertiesPlayAtOnce) {
    // A root pulled by its client: its output procedure answers no start-up sync query.
    context_test::Root root;
    // The root needs the mixer as its input, so that the child's output context has a bus to feed.
    ASSERT_EQ(context_test::Add(root.ci, kAudioContextProcessorInputMixer), kErrNone);
    ASSERT_EQ(context_test::Add(root.ci, kAudioContextProcessorOutputProc), kErrNone);
    StreamLayoutPtr stereo = context_test::TagLayout(kSonorelChannelLayoutTag_Stereo);
    ASSERT_EQ(context_test::SetFormats(root.ci, 48000, 48000, stereo.get(), stereo.get()), kErrNone);
    ASSERT_EQ(AudioContextInitialize(root.ci), kErrNone);
    ComponentInstance child = nullptr;
    ComponentDescription d = kAudioContextChannel;
    ASSERT_EQ(AudioContextCreateChildContext(root.ci, &d, &child), kErrNone);
    ASSERT_EQ(context_test::Add(child, kAudioContextProcessorInputProc), kErrNone);
    ASSERT_EQ(context_test::Add(child, kAudioContextProcessorOutputContext), kErrNone);
    ASSERT_EQ(AudioContextInitialize(child), kErrNone);
    context_test::SineSupplier sine;
    sine.frequency = 440;
    sine.rate = 48000;
    AudioContextSupplier supplier = sine.Record();
    AudioContextElement input = At(kAudioContextInputPosition, kAudioContextScopeInput);
    ASSERT_EQ(AudioContextSetSupplier(child, &input, &supplier), kErrNone);
    UInt8 on = 1;
    AudioContextElement output = At(kAudioContextOutputPosition);
    ASSERT_EQ(context_test::Property(child, kAudioContextPropertyTimeStampGenerator, kAudioContextMessageSet,
                                     &on, &output),
              kErrNone);
    // Sample time 0 at an arbitrary host time marked as valid; the reset is what makes the output
    // context ask the root about start-up sync.
    AudioContextCalibrationTimes times{0, 123456789, 1};
    ChannelOf(child)->Reset(&times, kAudioContextTransportFrames);
    // The cast holds because the child's processor at position 10 is the output context added
    // above.
    auto* context = static_cast<AudioContextProcessorOutputContext*>(ChannelOf(child)->ProcessorAt(10));
    // Checked right after the reset, so the refusal is known before the child starts.
    EXPECT_TRUE(context->SyncUnavailable());
    ASSERT_EQ(AudioContextStart(child, nullptr, kAudioContextTransportSelf), kErrNone);
    ASSERT_EQ(AudioContextStart(root.ci, nullptr, 0x19), kErrNone);
    AudioContextSupplier pull{kAudioContextSupplierSize, 0, nullptr, nullptr};
    AudioContextSupplier* record = &pull;
    AudioContextElement out = At(kAudioContextOutputPosition, kAudioContextScopeOutput);
    // Fills the supplier through the record pointer; calling its procedure below stands in for a
    // device asking for a buffer.
    ASSERT_EQ(AudioContextGetSupplier(root.ci, &out, &record), kErrNone);
    engine_test::Planar buffers(2, 512);
    AudioTimeStamp ts = engine_test::AtSample(0);
    SonorelUnitRenderActionFlags flags = 0;
    ASSERT_EQ(pull.proc(pull.refCon, &flags, &ts, 0, 512, buffers.Reset()), kErrNone);
    std::vector<float> left = buffers.Channel(0);
    // The sine starts in the first buffer at frame 0, whatever host time was asked for.
    EXPECT_LT(MaxError(left, SineFrom(0, 512)), 1e-6);
    // The root stops first, because taking a source from a playing mixer waits for a render, and
    // nobody pulls this root any more.
    ASSERT_EQ(AudioContextStop(root.ci, nullptr, 0x01), kErrNone);
    AudioContextRelease(child, nullptr);
}

TEST(OutputDevice, AC3OffRestoresTheRateSavedWhenItWentOn) {
    SteppedDevice device("DeviceAC3Rate");
    DeviceRoot root(device.uid);
    UInt8 on = 1, off = 0;
    // The device runs at 48000 here, which is the rate to be kept for later.
    ASSERT_EQ(DeviceProperty(root, kAudioContextPropertyAC3Enabled, kAudioContextMessageSet, &on), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetNominalSampleRate(device.id, 44100), kErrNone);
    VYAudioWaitForNotifications();
    // The rate was changed to 44100 while AC-3 was on, so going back to 48000 shows that the saved
    // rate is used and not the current one.
    ASSERT_EQ(DeviceProperty(root, kAudioContextPropertyAC3Enabled, kAudioContextMessageSet, &off), kErrNone);
    Float64 rate = 0;
    UInt32 size = sizeof rate;
    ASSERT_EQ(
        AudioDeviceGetProperty(device.id, 0, false, kSonorelDevicePropertyNominalSampleRate, &size, &rate),
        kErrNone);
    EXPECT_EQ(rate, 48000);
    EXPECT_FALSE(root.device()->AC3Enabled());
}

TEST(OutputDevice, WithoutStartupSyncTheClockReadsTheDevice) {
    // The key is set before the context is made and removed by the destructor, so it does not
    // reach later tests even when an assertion ends this one early. Being declared first, it
    // outlasts the root.
    struct Key {
        Key() { VYSetDebugKey(nullptr, "AudioContextStartupSync", "0"); }
        ~Key() { VYRemoveDebugKey(nullptr, "AudioContextStartupSync"); }
    } key;
    SteppedDevice device("DeviceOwnClock");
    DeviceRoot root(device.uid);
    ComponentInstance clock = nullptr;
    // For a get, the data is the address of the variable that receives the clock.
    ASSERT_EQ(context_test::Property(root.ci, kAudioContextPropertyClock, kAudioContextMessageGet, &clock),
              kErrNone);
    ASSERT_NE(clock, nullptr);
    ComponentDescription d{};
    ASSERT_EQ(GetComponentInfo(clock, &d, nullptr, nullptr, nullptr), kErrNone);
    EXPECT_EQ(d.componentType, FourCC("clok"));
    EXPECT_EQ(d.componentSubType, FourCC("snou"));
    // Nothing is fed to it from the render: the device's own time drives it.
    root.Start();
    device.Step(1024);
    AudioContextStartupSyncRecord record{};
    ASSERT_EQ(DeviceProperty(root, kAudioContextPropertyStartupSyncDevice, kAudioContextMessageGet, &record),
              kErrNone);
    // The start-up sync record must name the very clock instance that the context gave out above,
    // together with the device and its rate.
    EXPECT_EQ(record.clock, clock);
    EXPECT_EQ(record.deviceID, device.id);
    EXPECT_EQ(record.sampleRate, 48000);
}
