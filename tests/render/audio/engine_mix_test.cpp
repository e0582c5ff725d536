// The engine playing through a hand-stepped 48 kHz device: children mixed by the root's
// input mixer, their level processors, layouts, buses, metering and 'ac3e', compared
// with a float model of the mix.
#include <gtest/gtest.h>

#include <chrono>
#include <complex>
#include <cstdio>
#include <string>

#include "render/audio/tone_level_processors.h"
#include "tests/render/audio/device_fixtures.h"

using namespace device_test;

namespace {

// Left and right of a mix of sines: gains[k] = {left gain, right gain} of child k.
std::pair<std::vector<double>, std::vector<double>> Model(const std::vector<double>& frequencies,
                                                          const std::vector<std::pair<double, double>>& gains,
                                                          size_t frames) {
    // Both sides start at zero, so frames that no child contributes to stay silent in the model.
    std::vector<double> left(frames), right(frames);
    for (size_t n = 0; n < frames; ++n)
        for (size_t k = 0; k < frequencies.size(); ++k) {
            const double s = SineAt(frequencies[k], 48000, n);
            // Each child's share is rounded to float before it is added, which puts
            // single-precision rounding into the model, while the sum itself is kept in double.
            // The tests therefore only have to allow a difference of about 1e-6.
            left[n] += static_cast<float>(s * gains[k].first);
            right[n] += static_cast<float>(s * gains[k].second);
        }
    return {left, right};
}

}  // namespace

// Two stereo children with unity gains must come out as the plain sum on each side, with no
// scaling for the number of children. At amplitude 0.5 each, the sum of the sines stays within -1
// to 1.
TEST(EngineMix, TwoChildrenAreSummed) {
    SteppedDevice device("EngineMixTwo");
    DeviceRoot root(device.uid);
    Child a(root, 440), b(root, 1000);
    a.Start();
    b.Start();
    root.Start();
    device.Step(4096);
    auto [left, right] = Model({440, 1000}, {{1, 1}, {1, 1}}, 4096);
    EXPECT_LT(MaxError(device.capture->Channel(0), left), 1e-6);
    EXPECT_LT(MaxError(device.capture->Channel(1), right), 1e-6);
}

// The same three level processors are tried in two places. On a child they must act on that
// child's bus in the parent, and on the root they must act on the output of its own mixer. With
// one child playing, both routes should give the same gains.
TEST(EngineMix, LevelProcessorsForwardToTheParentBusOrTheOwnMixerOutput) {
    const std::vector<AudioProcessorDescription> levels = {
        kAudioContextProcessorVolume, kAudioContextProcessorMute, kAudioContextProcessorBalance};
    struct Case {
        const char* name;
        bool onRoot;  // the root's own processors (its mixer's output) or the child's (its bus)
        UInt32 id;
        Float32 value;
        double left, right;
    } cases[] = {
        {"child volume", false, kAudioContextParameterVolume, 0.25f, 0.25, 0.25},
        {"child mute", false, kAudioContextParameterMute, 1, 0, 0},
        {"child balance left", false, kAudioContextParameterBalanceB, -1, 1, 0},
        {"root volume", true, kAudioContextParameterVolume, 0.25f, 0.25, 0.25},
        {"root mute", true, kAudioContextParameterMute, 1, 0, 0},
        {"root balance right", true, kAudioContextParameterBalanceB, 1, 0, 1},
    };
    // Each case builds its own device and contexts, so a mute or balance set in one cannot carry
    // over into the next.
    for (const Case& c : cases) {
        SteppedDevice device("EngineMixLevels");
        DeviceRoot root(device.uid);
        // The root gets its processors before the child is created; a child case passes them to
        // the child's constructor instead and leaves the root without them.
        if (c.onRoot) {
            for (const AudioProcessorDescription& d : levels)
                ASSERT_EQ(context_test::Add(root.ci, d), kErrNone) << c.name;
        }
        Child a(root, 440, nullptr, c.onRoot ? std::vector<AudioProcessorDescription>{} : levels);
        ComponentInstance target = c.onRoot ? root.ci : a.ci;
        // Mute is passed as a UInt8 through the general parameter call, while the other levels go
        // through Param as a Float32. The value column is therefore not read for the mute rows.
        if (c.id == kAudioContextParameterMute) {
            UInt8 on = 1;
            EXPECT_EQ(context_test::Parameter(target, c.id, kAudioContextMessageSet, &on), kErrNone) << c.name;
        } else {
            EXPECT_EQ(Param(target, c.id, c.value), kErrNone) << c.name;
        }
        a.Start();
        root.Start();
        device.Step(2048);
        // The expected gains multiply the child's sine directly: for a volume of 0.25, a source
        // sample of 0.4 must be captured as 0.1 on both sides, while a balance of -1 keeps 0.4 on
        // the left and gives 0 on the right.
        auto [left, right] = Model({440}, {{c.left, c.right}}, 2048);
        EXPECT_LT(MaxError(device.capture->Channel(0), left), 1e-6) << c.name;
        EXPECT_LT(MaxError(device.capture->Channel(1), right), 1e-6) << c.name;
    }
}

// A mono child is spread over both sides at equal power: 0.707107 squared is about 0.5, so the two
// sides together carry the power of the source. Rounding the factor to six digits shifts a sample
// by about 1e-7 at most, well inside the tolerance.
TEST(EngineMix, MonoChildPlaysAtMinusThreeDecibelsOnBothSides) {
    SteppedDevice device("EngineMixMono");
    DeviceRoot root(device.uid);
    StreamLayoutPtr mono = context_test::TagLayout(kSonorelChannelLayoutTag_Mono);
    Child a(root, 1000, mono.get());
    a.Start();
    root.Start();
    device.Step(2048);
    auto [left, right] = Model({1000}, {{0.707107, 0.707107}}, 2048);
    EXPECT_LT(MaxError(device.capture->Channel(0), left), 1e-6);
    EXPECT_LT(MaxError(device.capture->Channel(1), right), 1e-6);
}

TEST(EngineMix, StereoPairPlaysOnTheDevicesPreferredChannels) {
    SteppedDevice device("EngineMixQuad", 48000, 4);
    // The device numbers its channels from 1, whereas the capture counts from 0, so the pair 3 and
    // 4 is read back below as Channel(2) and Channel(3).
    ASSERT_EQ(VYAudioDeviceSetPreferredStereoChannels(device.id, 3, 4), kErrNone);
    // Waits for the change of preferred channels to be announced before the root is built on the
    // device.
    VYAudioWaitForNotifications();
    DeviceRoot root(device.uid);
    StreamLayoutPtr stereo = context_test::TagLayout(kSonorelChannelLayoutTag_Stereo);
    Child a(root, 440, stereo.get());
    UInt8 on = 1;
    EXPECT_EQ(context_test::Property(a.ci, kAudioContextPropertyStpr, kAudioContextMessageSet, &on), kErrNone);
    a.Start();
    root.Start();
    device.Step(2048);
    // Only the left side of the model is used, since both device channels are expected to carry
    // the same sine. The other two channels are compared with explicit silence, so a pair that
    // also leaked to the first channels would fail.
    auto [sine, unused] = Model({440}, {{1, 0}}, 2048);
    const std::vector<double> silence(2048, 0.0);
    EXPECT_LT(MaxError(device.capture->Channel(0), silence), 1e-6);
    EXPECT_LT(MaxError(device.capture->Channel(1), silence), 1e-6);
    EXPECT_LT(MaxError(device.capture->Channel(2), sine), 1e-6);
    EXPECT_LT(MaxError(device.capture->Channel(3), sine), 1e-6);
}

// The three children take buses of one, two and one channels. Giving back the middle bus must
// leave its two channels reserved, or the third child's channel would move down and its sound
// would be lost or taken from the wrong place.
TEST(EngineMix, ReleasingAMiddleBusKeepsTheNextBusesChannels) {
    SteppedDevice device("EngineMixRelease");
    DeviceRoot root(device.uid);
    StreamLayoutPtr mono = context_test::TagLayout(kSonorelChannelLayoutTag_Mono);
    auto a = std::make_unique<Child>(root, 440, mono.get());
    auto b = std::make_unique<Child>(root, 1000);  // stereo, the root's layout
    auto c = std::make_unique<Child>(root, 2500, mono.get());
    // The checks below name bus 1 directly, so the test stops here if the second child was given
    // another bus.
    ASSERT_EQ(b->Bus(), 1u);
    for (auto* child : {a.get(), b.get(), c.get()})
        child->Start();
    root.Start();
    device.Step(1024);
    root.Stop();
    b.reset();  // bus 1 goes back to the mixer
    // The released bus still reports two channels although only two of the three buses are now in
    // use: width and use are tracked apart.
    EXPECT_EQ(root.mixer()->InputBusChannels(1), 2u);
    EXPECT_EQ(root.mixer()->InputBusesInUse(), 2u);
    root.Start();
    // The capture keeps everything since the device was made, so the length at this point marks
    // where the second run begins and the first run can be cut off.
    const size_t before = device.capture->Frames();
    device.Step(2048);
    std::vector<float> left = device.capture->Channel(0);
    left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(before));
    // The sines carry on from where they were: each child has pulled 1024 frames.
    std::vector<double> want(2048);
    // The model starts at frame 1024 of each sine. A child whose phase was reset or advanced by
    // the release or the restart would not match it.
    for (size_t n = 0; n < want.size(); ++n)
        want[n] = static_cast<float>(SineAt(440, 48000, n + 1024) * 0.707107) +
                  static_cast<float>(SineAt(2500, 48000, n + 1024) * 0.707107);
    EXPECT_LT(MaxError(left, want), 1e-6);
}

namespace {

// Addresses one bus of the mixer at the input position. The default is the input scope; pass the
// output scope to reach an output bus.
AudioContextElement Bus(UInt32 bus, UInt32 scope = kAudioContextScopeInput) {
    return At(kAudioContextInputPosition, scope, bus);
}

std::vector<float> Tail(std::vector<float> v, size_t from) {
    // The offset is capped at the length, so asking for a tail beyond the end gives an empty
    // vector rather than erasing out of range.
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(from, v.size())));
    return v;
}

}  // namespace

// One bus is turned down and the other muted, then AC3 is switched on during playback. The volume
// must stop applying while the mute still holds, so the first sine rises to full level and the
// second is never heard.
TEST(EngineMix, AC3KeepsMutesAndDropsVolumes) {
    SteppedDevice device("EngineMixAC3");
    DeviceRoot root(device.uid);
    Child a(root, 440), b(root, 1000);
    Float32 quarter = 0.25f;
    AudioContextElement busA = Bus(a.Bus()), busB = Bus(b.Bus());
    ASSERT_EQ(context_test::Parameter(root.ci, kAudioContextParameterVolume, kAudioContextMessageSet,
                                      &quarter, &busA),
              kErrNone);
    UInt8 on = 1;
    ASSERT_EQ(
        context_test::Parameter(root.ci, kAudioContextParameterMute, kAudioContextMessageSet, &on, &busB),
        kErrNone);
    a.Start();
    b.Start();
    root.Start();
    device.Step(1024);
    AudioContextElement mixer = At(kAudioContextInputPosition);
    ASSERT_EQ(context_test::Property(root.ci, kAudioContextPropertyAC3Enabled, kAudioContextMessageSet, &on,
                                     &mixer),
              kErrNone);
    device.Step(1024);
    std::vector<double> want(2048);
    // The change has to land exactly on the step boundary, with no ramp: frame 1023 is still at
    // 0.25 and frame 1024 is already at 1.0. The 1000 Hz sine is missing from the model because
    // its bus is muted throughout.
    for (size_t n = 0; n < want.size(); ++n)
        want[n] = static_cast<float>(SineAt(440, 48000, n) * (n < 1024 ? 0.25 : 1.0));
    EXPECT_LT(MaxError(device.capture->Channel(0), want), 1e-6);
    EXPECT_LT(MaxError(device.capture->Channel(1), want), 1e-6);
}

TEST(EngineMix, MeteringClampsTheRequestToTheBusChannels) {
    SteppedDevice device("EngineMixMeter");
    DeviceRoot root(device.uid);
    Child a(root, 440);
    AudioContextElement bus = Bus(a.Bus());
    // The count goes in as the number of values there is room for and comes back as the number of
    // channels of the bus. That is why it is set to 5 again before each call.
    struct {
        UInt32 count;
        Float32 values[5];
    } request{5, {}};
    a.Start();
    root.Start();
    request.count = 5;
    EXPECT_EQ(context_test::Parameter(root.ci, kAudioContextParameterVolumeAeap, kAudioContextMessageGet,
                                      &request, &bus),
              kErrStateForbids);  // metering is off
    UInt32 meter = 1;
    ASSERT_EQ(
        context_test::Property(root.ci, kAudioContextPropertyMeter, kAudioContextMessageSet, &meter, &bus),
        kErrNone);
    // One second of sound gives the meter time to settle on the sine's mean power before it is
    // read.
    device.Step(48000);
    request.count = 5;
    ASSERT_EQ(context_test::Parameter(root.ci, kAudioContextParameterVolumeAeap, kAudioContextMessageGet,
                                      &request, &bus),
              kErrNone);
    // Five values were asked for, but the bus is stereo, so the count comes back as 2.
    EXPECT_EQ(request.count, 2u);
    // A sine of amplitude 0.5 has a mean power of 0.125: -9.03 dB.
    EXPECT_NEAR(request.values[0], 10 * std::log10(0.125), 0.3);
    EXPECT_NEAR(request.values[1], 10 * std::log10(0.125), 0.3);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(request.values[i], -200.0f);  // past the bus's channels: the floor
}

// The bus is muted, enabled while muted, and then unmuted, with a restart after each change so
// that the mixer updates. The first 1024 frames must be silent and the next 1024 must be heard.
TEST(EngineMix, MuteDisablesInputWhileMuted) {
    SteppedDevice device("EngineMixItvX");
    DeviceRoot root(device.uid);
    Child a(root, 440);
    AudioContextElement mixer = At(kAudioContextInputPosition), bus = Bus(a.Bus());
    UInt8 on = 1, off = 0;
    ASSERT_EQ(
        context_test::Property(root.ci, kAudioContextPropertyItvX, kAudioContextMessageSet, &on, &mixer),
        kErrNone);
    a.Start();
    root.Start();
    ASSERT_EQ(
        context_test::Parameter(root.ci, kAudioContextParameterMute, kAudioContextMessageSet, &on, &bus),
        kErrNone);
    // The call still returns kErrNone, so the status does not show the refusal; the silence in the
    // first half of the capture does.
    ASSERT_EQ(root.mixer()->SetInputEnable(a.Bus(), 1), kErrNone);  // refused while muted
    root.Stop();
    root.Start();  // the update takes the refused enable
    device.Step(1024);
    ASSERT_EQ(
        context_test::Parameter(root.ci, kAudioContextParameterMute, kAudioContextMessageSet, &off, &bus),
        kErrNone);
    // This second restart follows the unmute and gives the mixer another update, after which the
    // bus has to sound again.
    root.Stop();
    root.Start();
    device.Step(1024);
    std::vector<float> left = device.capture->Channel(0);
    // Exactly two steps of 1024 frames were captured, so the stops and starts add no frames and
    // the halves can be split at 1024.
    ASSERT_EQ(left.size(), 2048u);
    for (size_t n = 0; n < 1024; ++n)
        ASSERT_EQ(left[n], 0.0f) << n;
    // Energy is used so that the check does not depend on the sine's phase after the restarts. A
    // full-level sine would give about 1024 * 0.125 = 128, so 10 is passed easily by real sound
    // and never by silence.
    double energy = 0;
    for (size_t n = 1024; n < 2048; ++n)
        energy += double{left[n]} * left[n];
    EXPECT_GT(energy, 10.0);
}

namespace {

// |H| in dB of the cookbook shelf (slope 1) at frequency f.
double ShelfResponseDB(bool high, double cutoff, double gainDB, double f, double rate) {
    // A is the square root of the shelf's linear gain: for 6 dB it is 10^(6/40), about 1.41, and
    // the fully boosted end reaches A squared, about 2.0. The cutoff becomes an angle per sample,
    // about 0.043 for 330 Hz at 48 kHz.
    const double A = std::pow(10.0, gainDB / 40.0), w0 = 2 * M_PI * cutoff / rate;
    const double cs = std::cos(w0), alpha = std::sin(w0) / 2 * std::sqrt(2.0), k = 2 * std::sqrt(A) * alpha;
    // The low and high shelf formulas differ only in the signs of some terms, so one factor of 1
    // or -1 covers both.
    const double s = high ? -1 : 1;
    const double b0 = A * ((A + 1) - s * (A - 1) * cs + k), b1 = s * 2 * A * ((A - 1) - s * (A + 1) * cs),
                 b2 = A * ((A + 1) - s * (A - 1) * cs - k), a0 = (A + 1) + s * (A - 1) * cs + k,
                 a1 = -s * 2 * ((A - 1) + s * (A + 1) * cs), a2 = (A + 1) + s * (A - 1) * cs - k;
    // This z is the delay of one sample at frequency f, that is z to the power -1 in the usual
    // notation. The coefficients below are therefore multiplied by rising powers of it.
    const std::complex<double> z = std::polar(1.0, -2 * M_PI * f / rate);
    const std::complex<double> h = (b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z);
    return 20 * std::log10(std::abs(h));
}

// Returns the mean power in dB, so a sine of amplitude 0.5 gives -9.03. The input must not be
// empty, because the sum is divided by its length; pure silence gives minus infinity.
double RmsDB(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x)
        sum += double{v} * v;
    return 10 * std::log10(sum / static_cast<double>(x.size()));
}

}  // namespace

TEST(EngineMix, BassAndTrebleDefaultsAndResponse) {
    // Each shelf is measured on its boosted side, at its default cutoff and on the side it should
    // leave alone. With 6 dB of gain these come to nearly 6 dB, 3 dB and nearly 0 dB.
    struct Case {
        bool treble;
        double frequency;
    } cases[] = {{false, 100}, {false, 330}, {false, 2000}, {true, 1000}, {true, 6000}, {true, 12000}};
    for (const Case& c : cases) {
        SteppedDevice device("EngineMixShelf");
        DeviceRoot root(device.uid);
        ASSERT_EQ(
            context_test::Add(root.ci, c.treble ? kAudioContextProcessorTreble : kAudioContextProcessorBass),
            kErrNone);
        const UInt32 cutoffID =
            c.treble ? kAudioContextParameterTrebleCutoff : kAudioContextParameterBassCutoff;
        const UInt32 gainID = c.treble ? kAudioContextParameterTrebleGain : kAudioContextParameterBassGain;
        AudioContextElement shelf = At(c.treble ? 9 : 8);
        // Both start at -1, which is neither expected default, so a get that returned success
        // without writing a value would still fail the checks.
        Float32 cutoff = -1, gain = -1;
        ASSERT_EQ(context_test::Parameter(root.ci, cutoffID, kAudioContextMessageGet, &cutoff, &shelf),
                  kErrNone);
        ASSERT_EQ(context_test::Parameter(root.ci, gainID, kAudioContextMessageGet, &gain, &shelf), kErrNone);
        EXPECT_EQ(cutoff, c.treble ? 6000.0f : 330.0f);
        EXPECT_EQ(gain, 0.0f);
        Float32 six = 6;
        // Only the gain is changed. The cutoff read above stays in force and is also what the
        // model is given.
        ASSERT_EQ(context_test::Parameter(root.ci, gainID, kAudioContextMessageSet, &six, &shelf), kErrNone);
        Child a(root, c.frequency);
        a.Start();
        root.Start();
        device.Step(48000);
        // The first half second is dropped so that the filter's start-up does not count. The
        // remaining 24000 frames hold whole cycles of every test frequency, for example 165 at 330
        // Hz, so the mean power is not skewed by a partial cycle. Subtracting the source's -9.03
        // dB leaves the shelf's gain: a reading of -6.03 dB means 3 dB.
        const double got = RmsDB(Tail(device.capture->Channel(0), 24000)) - 10 * std::log10(0.125);
        EXPECT_NEAR(got, ShelfResponseDB(c.treble, cutoff, 6, c.frequency, 48000), 0.1) << c.frequency;
    }
}

// Messages sent to a running mixer must be refused with the status that fits the reason: the wrong
// state, an element the property does not apply to, or a bus nobody holds.
TEST(EngineMix, MixerMessagesRefusedAsTheyShouldBe) {
    SteppedDevice device("EngineMixRefusals");
    DeviceRoot root(device.uid);
    Child a(root, 440);
    a.Start();
    root.Start();
    AudioContextElement mixer = At(kAudioContextInputPosition), output = Bus(0, kAudioContextScopeOutput),
                        missing = Bus(7), bus = Bus(a.Bus());
    StreamLayoutPtr layout = LayoutOf({L, R});
    Float32 value = 1;
    struct Case {
        const char* name;
        // Chooses which call the row is sent through: the parameter message when true, the
        // property message otherwise.
        bool parameter;
        UInt32 id, flags;
        AudioContextElement* element;
        void* data;
        VYStatus result;
    } cases[] = {
        {"initialize while running", false, kAudioContextPropertyInitializeProcessor, kAudioContextMessageSet,
         &mixer, nullptr, kErrStateForbids},
        {"uninitialize while running", false, kAudioContextPropertyUninitializeProcessor,
         kAudioContextMessageSet, &mixer, nullptr, kErrStateForbids},
        {"overlay of the output bus", false, kAudioContextPropertyOverlay, kAudioContextMessageGet, &output,
         layout.get(), kErrParam},
        {"overlay of a bus not in use", false, kAudioContextPropertyOverlay, kAudioContextMessageGet,
         &missing, layout.get(), kErrNeededObjectMissing},
        {"volume of a bus not in use", true, kAudioContextParameterVolume, kAudioContextMessageSet, &missing,
         &value, kErrNeededObjectMissing},
        {"volume of a bus", true, kAudioContextParameterVolume, kAudioContextMessageSet, &bus, &value, kErrNone},
    };
    // The root is already running here, which the two initialize rows depend on. The last row
    // repeats the volume message on a bus in use, showing that the row before it is refused
    // because of its bus and not because of the message.
    for (Case& c : cases) {
        const VYStatus got = c.parameter ? context_test::Parameter(root.ci, c.id, c.flags, c.data, c.element)
                                         : context_test::Property(root.ci, c.id, c.flags, c.data, c.element);
        EXPECT_EQ(got, c.result) << c.name;
    }
    // Stalls of the device are counted.
    ASSERT_EQ(VYAudioDeviceRaiseOverload(device.id), kErrNone);
    // The overload reaches the context through a notification, so the count is read only after
    // pending notifications have been delivered.
    VYAudioWaitForNotifications();
    UInt32 stalls = 0;
    // The count is asked of the child, although it is the root that was built on the device.
    ASSERT_EQ(
        context_test::Property(a.ci, kAudioContextPropertyDeviceStalls, kAudioContextMessageGet, &stalls),
        kErrNone);
    EXPECT_EQ(stalls, 1u);
}

// A bus is fed straight by a supplier and rendered once, then the supplier is removed while the
// device stands still. The removal must wait for a render, give up after half a second, finish the
// hand-over itself and leave the output unpaused.
TEST(EngineMix, SourceRemovedWhileNoRenderComesIsTakenOverAfterHalfASecond) {
    SteppedDevice device("EngineMixNoRender");
    DeviceRoot root(device.uid);
    context_test::SineSupplier sine;
    UInt32 bus = 99;
    ASSERT_EQ(root.mixer()->AllocateInputBus(&bus), kErrNone);
    AudioContextSupplier supplier = sine.Record();
    ASSERT_EQ(root.mixer()->SetSupplier(bus, &supplier), kErrNone);
    ASSERT_EQ(root.mixer()->SetInputEnable(bus, 1), kErrNone);
    root.Start();
    // This render gives the render side the table that names the source, so that the removal below
    // has something to take away.
    device.Step(512);
    UInt8 on = 0;
    ASSERT_EQ(root.mixer()->GetInputEnable(bus, &on), kErrNone);
    ASSERT_EQ(on, 1);
    // The device is not stepped: no render takes the install, so the client does, with the
    // output paused, and the render side no longer names the source.
    AudioContextSupplier none{kAudioContextSupplierSize, 0, nullptr, nullptr};
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(root.mixer()->SetSupplier(bus, &none), kErrNone);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500));
    // Removing the source also turns the bus's input off, without a separate call.
    ASSERT_EQ(root.mixer()->GetInputEnable(bus, &on), kErrNone);
    EXPECT_EQ(on, 0);
    // The pause taken for the hand-over has been released again. A count left above zero would
    // mean the output was still held.
    EXPECT_EQ(root.device()->PauseCount(), 0);
    // The device renders again, but the source's own frame count must not move: after the removal
    // has returned, the callback is no longer called.
    const UInt64 pulled = sine.produced;
    device.Step(1024);
    EXPECT_EQ(sine.produced, pulled);
    root.Stop();
}

namespace {

// Raw mono float samples made by ffmpeg (tests/data/render/audio/make_fixtures.sh).
std::vector<float> Fixture(const char* name) {
    std::string path = VISTREL_TEST_DATA "/render/audio/";
    path += name;
    std::vector<float> samples;
    // A file that cannot be opened gives an empty vector rather than an error, so callers have to
    // check the length.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        float v;
        // Reads whole floats in the machine's own byte order; leftover bytes at the end that do
        // not fill a float are ignored.
        while (std::fread(&v, sizeof v, 1, f) == 1)
            samples.push_back(v);
        std::fclose(f);
    }
    return samples;
}

// Plays samples on every channel it is asked for, then silence.
struct SamplesSupplier {
    std::vector<float> samples;
    // Kept from one render to the next, so consecutive calls continue through the samples. It must
    // be set back to 0 before the same supplier is played again.
    size_t position = 0;
    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* list) {
        auto* s = static_cast<SamplesSupplier*>(refCon);
        // The position keeps counting after the samples run out, so every later frame is silence
        // and nothing loops.
        for (UInt32 i = 0; i < frames; ++i, ++s->position) {
            const float v = s->position < s->samples.size() ? s->samples[s->position] : 0.0f;
            // Each buffer is filled as one channel of consecutive floats, so the mono sample is
            // written at the same index in all of them.
            for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
                static_cast<float*>(list->mBuffers[b].mData)[i] = v;
        }
        return kErrNone;
    }
};

// Replaces the child's source with the given samples. The record holds only a pointer to the
// supplier, so the supplier has to outlive the child's playback. A failed ASSERT here leaves this
// helper only, and the calling test carries on.
void Play(Child& child, SamplesSupplier& supplier) {
    AudioContextSupplier record{kAudioContextSupplierSize, 0, &SamplesSupplier::Render, &supplier};
    AudioContextElement input = At(kAudioContextInputPosition, kAudioContextScopeInput);
    ASSERT_EQ(AudioContextSetSupplier(child.ci, &input, &record), kErrNone);
}

}  // namespace

TEST(EngineMix, MixesAsFfmpegsAmixAndVolumeFilters) {
    SamplesSupplier a{Fixture("sine440.f32")}, b{Fixture("sine1000.f32")};
    const std::vector<float> amix = Fixture("amix.f32"), quarter = Fixture("volume.f32");
    // Fixture returns an empty vector for a file it cannot open. Checking for 4096 samples, the
    // number of frames stepped below, stops the test before a comparison with an empty model.
    ASSERT_EQ(a.samples.size(), 4096u);
    ASSERT_EQ(amix.size(), 4096u);
    ASSERT_EQ(quarter.size(), 4096u);
    {
        SteppedDevice device("EngineMixAmix");
        DeviceRoot root(device.uid);
        Child first(root, 0), second(root, 0);
        // Both sources are put in place before anything starts, so the first captured frame is
        // sample 0 of each fixture.
        Play(first, a);
        Play(second, b);
        first.Start();
        second.Start();
        root.Start();
        device.Step(4096);
        const std::vector<double> want(amix.begin(), amix.end());
        EXPECT_LT(MaxError(device.capture->Channel(0), want), 1e-6);
        EXPECT_LT(MaxError(device.capture->Channel(1), want), 1e-6);
    }
    {
        // The first part played this supplier to its end. Without the rewind it would start at
        // position 4096 and give only silence.
        a.position = 0;
        SteppedDevice device("EngineMixVolume");
        DeviceRoot root(device.uid);
        Child first(root, 0, nullptr, {kAudioContextProcessorVolume});
        Play(first, a);
        ASSERT_EQ(Param(first.ci, kAudioContextParameterVolume, 0.25f), kErrNone);
        first.Start();
        root.Start();
        device.Step(4096);
        const std::vector<double> want(quarter.begin(), quarter.end());
        EXPECT_LT(MaxError(device.capture->Channel(0), want), 1e-6);
        EXPECT_LT(MaxError(device.capture->Channel(1), want), 1e-6);
    }
}
