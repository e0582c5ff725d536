// Renders allocate nothing: once a unit has rendered its first slices, further slices
// (with parameters changing between them) make no allocation on the rendering thread;
// nor does a device's I/O thread rendering an output unit.
#include <gtest/gtest.h>

#include <vector>

#include "host/audio/audio_device.h"
#include "host/interfaces/audio_unit_glue.h"
#include "tests/host/audio/unit_test_helpers.h"
#include "tests/support/counting_new.h"

using counting_new::gAllocations;
using counting_new::tCounting;

namespace {

using namespace unit_test;

// Checks the counter itself, because a zero in the tests below would prove nothing if allocations
// went unseen. The first int is made with the flag off and stays out of the total.
TEST(RenderAllocation, TheCounterSeesAllocationsOfCountingThreadsOnly) {
    gAllocations = 0;
    int* uncounted = new int(1);
    tCounting = true;
    int* counted = new int(2);
    std::vector<float>* grown = new std::vector<float>(100);
    // Counting stops before the check, so whatever gtest allocates cannot disturb the total of 3.
    tCounting = false;
    EXPECT_EQ(gAllocations.load(), 3);  // the int, the vector and its storage
    delete uncounted;
    delete counted;
    delete grown;
}

TEST(RenderAllocation, SlicesAfterTheFirstAllocateNothing) {
    struct Case {
        OSType type, subtype;
        SonorelUnitParameterID parameter;
        float low, high;  // the parameter moves between these as the slices go
    };
    const Case cases[] = {
        {kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer, kMatrixMixerParamVolume, 0.25f, 1.0f},
        {kSonorelUnitTypeEffect, kSonorelUnitSubTypeLowShelfFilter, kShelfFilterParamGain, -6.0f, 6.0f},
        {kSonorelUnitTypeEffect, kSonorelUnitSubTypeHighShelfFilter, kShelfFilterParamCutoffFrequency, 2000.0f,
         8000.0f},
        {kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeVarispeed, kVarispeedParamPlaybackRate, 0.5f, 2.0f},
        {kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeTimePitch, kTimePitchParamRate, 0.5f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        SonorelUnit u = OpenUnit(c.type, c.subtype);
        ASSERT_EQ(SetFormat(u, kSonorelUnitScopeInput, 0, Planar(48000, 2)), kErrNone);
        ASSERT_EQ(SetFormat(u, kSonorelUnitScopeOutput, 0, Planar(48000, 2)), kErrNone);
        Source source;
        // 1 << 20 frames per channel outlast the run: 208 slices of 512 are 106496 frames, and
        // even at a constant rate of 2 they would draw about 212992.
        source.channels = {Sine(440, 48000, 1 << 20), Sine(660, 48000, 1 << 20)};
        source.times.reserve(100000);  // the source's own records must not count
        source.frames.reserve(100000);
        ASSERT_EQ(SetCallback(u, 0, Source::Render, &source), kErrNone);
        // Metering is on at both ends of the mixer, so the counted slices cover level measurement
        // as well as mixing.
        const UInt32 on = 1;
        if (c.type == kSonorelUnitTypeMixer) {
            for (SonorelUnitScope scope : {kSonorelUnitScopeInput, kSonorelUnitScopeOutput})
                ASSERT_EQ(SonorelUnitSetProperty(u, kSonorelUnitPropertyMeteringMode, scope, 0, &on, 4), kErrNone);
        }
        ASSERT_EQ(SonorelUnitInitialize(u), kErrNone);
        // The mixer's volume is set on the crosspoint of input 0 and output 0; the other units
        // take their parameter on element 0.
        const SonorelUnitElement element =
            c.type == kSonorelUnitTypeMixer ? MatrixMixerCrosspointElement(0, 0) : 0;
        PlanarBuffers out(2, 512);
        AudioTimeStamp ts{};
        ts.mFlags = kSonorelTimeStampSampleTimeValid;
        // ts is captured by reference, so sample time runs on from one call to the next: the
        // second batch starts at 8 * 512 = 4096.
        auto slices = [&](int n) {
            for (int i = 0; i < n; ++i, ts.mSampleTime += 512) {
                // Even slices take high and odd ones low, so each slice renders with a value the
                // one before did not have.
                const float value = i % 2 ? c.low : c.high;
                tCounting = false;
                ASSERT_EQ(SonorelUnitSetParameter(u, c.parameter, kSonorelUnitScopeGlobal, element, value, 0),
                          kErrNone);
                AudioBufferList* list = out.Reset(512);
                // Only the render call is counted; setting the parameter, resetting the buffers
                // and the assertions stay outside.
                tCounting = true;
                const VYStatus err = SonorelUnitRender(u, nullptr, &ts, 0, 512, list);
                tCounting = false;
                ASSERT_EQ(err, kErrNone);
            }
        };
        // Warm-up: both parameter values are rendered four times, and what these slices allocate
        // is dropped by the reset that follows.
        slices(8);
        gAllocations = 0;
        slices(200);
        EXPECT_EQ(gAllocations.load(), 0);
        CloseComponent(u);
    }
}

TEST(RenderAllocation, DeviceIOThreadRenderingAnOutputUnitAllocatesNothing) {
    VYAudioResetDevices();
    const SonorelDeviceID d = VYAudioAddDevice("quiet", 48000);
    ASSERT_EQ(VYAudioDeviceSetHandStepped(d, true), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(d, 256), kErrNone);
    SonorelUnit u = OpenUnit(kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput);
    ASSERT_EQ(SonorelUnitSetProperty(u, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &d, 4),
              kErrNone);
    // The source turns counting on for the I/O thread, from its second call.
    struct CountingSource {
        int calls = 0;
        static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                               UInt32 n, AudioBufferList* list) {
            auto* s = static_cast<CountingSource*>(refCon);
            // Set from inside the callback because the flag must be raised on the thread that
            // renders. It stays up after the return, so the rest of that cycle and the following
            // ones are counted too.
            tCounting = ++s->calls > 1;
            for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
                for (UInt32 i = 0; i < n; ++i)
                    static_cast<float*>(list->mBuffers[c].mData)[i] = 0.1f;
            return kErrNone;
        }
    } source;
    ASSERT_EQ(SetCallback(u, 0, CountingSource::Render, &source), kErrNone);
    ASSERT_EQ(SonorelUnitInitialize(u), kErrNone);
    ASSERT_EQ(AudioOutputUnitStart(u), kErrNone);
    // One buffer of 256 frames makes the first callback, which leaves counting off.
    ASSERT_EQ(VYAudioDeviceStep(d, 256), kErrNone);
    gAllocations = 0;
    ASSERT_EQ(VYAudioDeviceStep(d, 256 * 100), kErrNone);
    // 1 + 100 callbacks: this shows the zero below comes from real rendering and not from an idle
    // device.
    EXPECT_EQ(source.calls, 101);
    EXPECT_EQ(gAllocations.load(), 0);
    // The unit holds a pointer to source, so it is closed while source is still in scope.
    CloseComponent(u);
    VYAudioResetDevices();
}

}  // namespace
