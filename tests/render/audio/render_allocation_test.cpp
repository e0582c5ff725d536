// The render thread allocates nothing: once the input processor has rendered its first
// cycle, cycles that cut slices at value events, dispatch them as messages, apply ramps,
// pass misaligned buffers through the alignment buffer and feed a downmixing sniffer make
// no allocation.
#include <gtest/gtest.h>

#include "host/audio/audio_units.h"
#include "render/audio/input_processor.h"
#include "tests/render/audio/engine_fixtures.h"
#include "tests/support/counting_new.h"

using counting_new::gAllocations;
using counting_new::tCounting;

namespace {

using namespace engine_test;

// Stands in for the target of the value messages: a dispatch gets an immediate reply, open and
// close succeed, and other selectors are refused.
VYStatus Sink(ComponentParameters* p, void*) {
    if (p->what == kComponentDispatchMessageSelect) {
        // The message pointer is unpacked from the first parameter slot, and the reply goes out
        // before the dispatch call returns.
        ReplyComponentMessage(FromComponentSlot<void*>(p->params[0]), 0, kErrNone, 0);
        return kErrNone;
    }
    return p->what == kComponentOpenSelect || p->what == kComponentCloseSelect ? kErrNone
                                                                               : kErrBadComponentSelector;
}

// The supplier's samples depend only on sample time and frame index, so the pattern runs on from
// cycle to cycle without stored state. At sample time 512 the first frame is 512 % 7 = 1, giving
// 1/7; values stay between 0 and 6/7.
VYStatus Noise(void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp* ts, UInt32, UInt32 n,
               AudioBufferList* l) {
    for (UInt32 b = 0; b < l->mNumberBuffers; ++b)
        for (UInt32 i = 0; i < n; ++i)
            static_cast<float*>(l->mBuffers[b].mData)[i] =
                static_cast<float>((static_cast<int>(ts->mSampleTime) + i) % 7) / 7;
    return kErrNone;
}

// Does nothing with the audio it is given, so an allocation counted on the sniffer path cannot
// come from the callback.
VYStatus Observe(void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, AudioBufferList*,
                 UInt32) {
    return kErrNone;
}

TEST(RenderAllocation, CyclesAfterTheFirstAllocateNothing) {
    ASSERT_EQ(VYRegisterHostAudioUnits(), kErrNone);
    ComponentRegistration r{};
    r.description = {FourCC("acca"), FourCC("tsnk"), FourCC("vyts"), 0, 0};
    r.entry = &Sink;
    ComponentInstance sink = nullptr;
    ASSERT_EQ(OpenAComponent(RegisterComponentWithEntry(r), &sink), kErrNone);
    {
        // This scope destroys the channel and the payload that names the sink before the sink
        // itself is closed.
        TestChannel channel;
        ASSERT_EQ(channel.CreateProcessor(0, &kAudioContextProcessorInputProc), kErrNone);
        auto* in = static_cast<AudioContextProcessorInputProc*>(channel.ProcessorAt(0));
        const AudioStreamBasicDescription f = Canonical(2, 48000);
        in->SetFormat(kAudioContextScopeBoth, 0, &f);
        const StreamLayoutPtr stereo = LayoutOf({kSonorelChannelLabel_Left, kSonorelChannelLabel_Right});
        in->SetLayout(kAudioContextScopeBoth, 0, stereo.get());
        const AudioContextSupplier supplier{kAudioContextSupplierSize, 0, &Noise, nullptr};
        in->SetSupplier(0, &supplier);
        ASSERT_EQ(in->Initialize(), kErrNone);
        ASSERT_EQ(in->Reset(nullptr), kErrNone);
        ASSERT_EQ(in->Start(nullptr, nullptr), kErrNone);
        channel.SetRunning(true);
        // A mono sniffer on a stereo processor needs a downmix; the submixer assertion below makes
        // sure that path is really in the measured cycles.
        const StreamLayoutPtr mono = LayoutOf({kSonorelChannelLabel_Mono});
        AudioContextSnifferRecord sniffer{nullptr, 0, mono.get(), 0, 0, &Observe, nullptr, nullptr};
        ASSERT_EQ(in->ProcessorPropertyMessage(kAudioContextMessageSet, kAudioContextPropertySniffer, nullptr,
                                               &sniffer),
                  kErrNone);
        ASSERT_TRUE(in->SnifferUsesSubmixer());

        const ValuePayload value(kAudioContextMessageClassParameter, FourCC("aecm"), 1, sink);
        Planar buffers(2, 512, 8);
        for (int cycle = 0; cycle < 8; ++cycle) {
            // Cycle 3 starts at sample 1536, with value events at 1636 and 1837 and the ramp event
            // at 1586, so each event falls inside its own 512-frame cycle.
            const SInt64 t = cycle * 512;
            for (SInt64 at : {t + 100, t + 301}) {  // posted by a client: not counted
                in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterValueEvent, &at,
                                              nullptr,
                                              const_cast<AudioContextOpaquePayload*>(value.Payload()));
            }
            AudioContextRampPayload ramp{sizeof ramp, {}, 700, 0.0f, 1.0f};
            SInt64 rampAt = t + 50;
            in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterRampEvent, &rampAt,
                                          nullptr, &ramp);
            const AudioTimeStamp ts = AtSample(static_cast<Float64>(t));
            SonorelUnitRenderActionFlags flags = 0;
            gAllocations = 0;
            // Cycle 0 runs uncounted, since the first render may allocate; its zero is therefore
            // no evidence, and cycles 1 to 7 carry the test.
            tCounting = cycle > 0;
            // buffers.Reset() is evaluated while counting is on, so it must not allocate either.
            ASSERT_EQ(in->Render(&flags, &ts, 0, 512, buffers.Reset()), kErrNone);
            // Counting stops before the expectation, so allocations made by the test framework
            // stay out of the figure.
            tCounting = false;
            EXPECT_EQ(gAllocations.load(), 0) << "cycle " << cycle;
        }
    }
    CloseComponent(sink);
}

}  // namespace
