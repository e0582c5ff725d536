// The insert submix in a pulled chain: registration while playing (pending until the
// protected reset), the insert's latency pre-roll, removal with one clean-up, a layout
// converted for the insert by the submixer, and a render longer than the insert's storage.
#include <gtest/gtest.h>

#include "render/audio/insert_submix.h"
#include "tests/render/audio/context_fixtures.h"

using namespace context_test;

namespace {

// An insert that copies its input to its output and counts its calls.
struct CopyInsert {
    // In seconds: Initialize reports it, and 0.01 becomes 441 frames at the chain's 44100 Hz.
    Float64 latency = 0;
    int initializations = 0, cleanups = 0, calls = 0;
    UInt32 inputBuffers = 0;
    static VYStatus Process(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 frames,
                            AudioBufferList* in, AudioBufferList* out) {
        auto* self = static_cast<CopyInsert*>(refCon);
        ++self->calls;
        self->inputBuffers = in->mNumberBuffers;
        // The modulo lets an input with fewer buffers than the output fill them all: one input
        // buffer goes to both of two outputs, while equal counts pair one to one. The size assumes
        // one 32-bit float channel in each buffer.
        for (UInt32 b = 0; b < out->mNumberBuffers; ++b)
            std::memcpy(out->mBuffers[b].mData, in->mBuffers[b % in->mNumberBuffers].mData,
                        size_t{frames} * 4);
        return kErrNone;
    }
    // The processor hands over the two output pointers. The parameter called latency is that
    // pointer; the value written comes from the field, reached through self.
    static VYStatus Initialize(void* refCon, Float64, UInt32, Float64* latency, Float64* tail) {
        auto* self = static_cast<CopyInsert*>(refCon);
        ++self->initializations;
        *latency = self->latency;
        *tail = 0;
        return kErrNone;
    }
    static void Cleanup(void* refCon) { ++static_cast<CopyInsert*>(refCon)->cleanups; }
    // The record holds plain pointers to this object and to the caller's layouts, so the tests
    // keep all three alive beside it.
    VYAudioContextInsertRegistryInfo Record(const AudioChannelLayout* in, const AudioChannelLayout* out) {
        return {this, 0, in, 0, out, &Process, &Initialize, &Cleanup};
    }
};

// Installs an insert or, given a record without a processing callback, removes it. The message is
// addressed to position 1, the one InsertOf reads.
VYStatus Register(ComponentInstance ci, VYAudioContextInsertRegistryInfo* record) {
    AudioContextElement insert = At(1);
    return Property(ci, kAudioContextPropertyInsert, kAudioContextMessageSet, record, &insert);
}

// The cast is unchecked, so it is valid only while position 1 holds an insert submix. A null there
// stays null, which the 5.1 test relies on for its check.
AudioContextProcessorInsertSubmix* InsertOf(ComponentInstance ci) {
    return static_cast<AudioContextProcessorInsertSubmix*>(ChannelOf(ci)->ProcessorAt(1));
}

}  // namespace

TEST(InsertSubmix, LatencyPreRollsAtTheFirstRenderAfterTheReset) {
    CopyInsert insert;  // outlives the chain, whose insert it cleans up
    insert.latency = 0.01;
    PulledChain chain({kAudioContextProcessorInsertSubmix});
    StreamLayoutPtr mono = TagLayout(kSonorelChannelLayoutTag_Mono);
    VYAudioContextInsertRegistryInfo record = insert.Record(mono.get(), mono.get());
    ASSERT_EQ(Register(chain.root.ci, &record), kErrNone);  // playing: active after the protected reset
    EXPECT_FALSE(InsertOf(chain.root.ci)->InsertPending());
    EXPECT_TRUE(InsertOf(chain.root.ci)->HasInsert());
    EXPECT_EQ(insert.initializations, 1);
    EXPECT_EQ(InsertOf(chain.root.ci)->LatencyFrames(), 441u);
    // The source may have produced frames before this point, so both the count and the expected
    // phase are taken relative to this value.
    const UInt64 before = chain.sine.produced;
    std::vector<float> out = chain.Pull(512);
    // One pull of 512 costs the source 953 frames: 441 for the pre-roll, whose output is not
    // heard, and 512 for the render.
    EXPECT_EQ(chain.sine.produced - before, 441u + 512u);
    EXPECT_EQ(insert.calls, 2);  // the pre-roll and the render
    // What is heard starts 441 frames into the source.
    for (size_t n = 0; n < 512; ++n)
        ASSERT_NEAR(out[n], 0.5 * std::sin(2 * M_PI * 1000 * static_cast<double>(before + 441 + n) / 44100),
                    1e-6);
}

TEST(InsertSubmix, NullProcessingRemovesTheInsertWithOneCleanup) {
    // Declared outside the inner scope so that its counters can still be read after the chain is
    // gone.
    CopyInsert insert;
    {
        PulledChain chain({kAudioContextProcessorInsertSubmix});
        StreamLayoutPtr mono = TagLayout(kSonorelChannelLayoutTag_Mono);
        VYAudioContextInsertRegistryInfo record = insert.Record(mono.get(), mono.get());
        ASSERT_EQ(Register(chain.root.ci, &record), kErrNone);
        ASSERT_TRUE(InsertOf(chain.root.ci)->HasInsert());
        // A zeroed record has a null processing callback, which is what asks for removal.
        VYAudioContextInsertRegistryInfo none{};
        ASSERT_EQ(Register(chain.root.ci, &none), kErrNone);
        EXPECT_FALSE(InsertOf(chain.root.ci)->HasInsert());
        EXPECT_EQ(insert.cleanups, 1);
        chain.Pull(512);
        // The insert was removed before the first pull of this test, so neither a pre-roll nor a
        // render may reach it.
        EXPECT_EQ(insert.calls, 0);
        // An insert without a clean-up callback goes without one being called.
        record.cleanup = nullptr;
        ASSERT_EQ(Register(chain.root.ci, &record), kErrNone);
        ASSERT_EQ(Register(chain.root.ci, &none), kErrNone);
    }
    // Still one after the chain has ended: the second removal had no callback to call, and the
    // teardown finds no insert left to clean up.
    EXPECT_EQ(insert.cleanups, 1);
}

TEST(InsertSubmix, FiveOneIntoAStereoInsertGoesThroughTheSubmixer) {
    CopyInsert insert;
    // Built by hand instead of with PulledChain, because the six-channel input and stereo output
    // have to be set before the context is initialized.
    Root root;
    ASSERT_EQ(Add(root.ci, kAudioContextProcessorInputProc), kErrNone);
    ASSERT_EQ(Add(root.ci, kAudioContextProcessorOutputProc), kErrNone);
    const SonorelChannelLabel L = kSonorelChannelLabel_Left, R = kSonorelChannelLabel_Right,
                            C = kSonorelChannelLabel_Center;
    StreamLayoutPtr surround = engine_test::LayoutOf({L, R, C, 4, 5, 6});
    StreamLayoutPtr stereo = TagLayout(kSonorelChannelLayoutTag_Stereo);
    ASSERT_EQ(SetFormats(root.ci, 48000, 48000, surround.get(), stereo.get()), kErrNone);
    ASSERT_EQ(AudioContextInitialize(root.ci), kErrNone);
    ASSERT_NE(InsertOf(root.ci), nullptr);  // the channel added it for the layouts
    // The insert takes stereo on both sides while six channels arrive, so the conversion has to
    // happen ahead of it.
    VYAudioContextInsertRegistryInfo record = insert.Record(stereo.get(), stereo.get());
    ASSERT_EQ(Register(root.ci, &record), kErrNone);
    SineSupplier sine;
    sine.rate = 48000;
    AudioContextSupplier supplier = sine.Record();
    AudioContextElement input = At(kAudioContextInputPosition, kAudioContextScopeInput);
    ASSERT_EQ(AudioContextSetSupplier(root.ci, &input, &supplier), kErrNone);
    ASSERT_EQ(AudioContextStart(root.ci, nullptr, 0x19), kErrNone);
    EXPECT_TRUE(InsertOf(root.ci)->UsesSubmixer());
    // The context fills in this record with its own render procedure. Calling that procedure
    // directly below pulls the whole chain without an output device.
    AudioContextSupplier output{kAudioContextSupplierSize, 0, nullptr, nullptr};
    AudioContextSupplier* out = &output;
    AudioContextElement end = At(kAudioContextOutputPosition, kAudioContextScopeOutput);
    ASSERT_EQ(AudioContextGetSupplier(root.ci, &end, &out), kErrNone);
    engine_test::Planar buffers(2, 512);
    AudioTimeStamp ts = engine_test::AtSample(0);
    SonorelUnitRenderActionFlags flags = 0;
    ASSERT_EQ(output.proc(output.refCon, &flags, &ts, 0, 512, buffers.Reset()), kErrNone);
    // Two buffers, not six, show that the insert was given the submixer's output.
    EXPECT_EQ(insert.inputBuffers, 2u);
    std::vector<float> left = buffers.Channel(0), right = buffers.Channel(1);
    // The six inputs carry the same sine and the downmix treats both sides alike, so the two
    // outputs match exactly.
    EXPECT_EQ(left, right);
    // Left takes the left, the centre and the left surround of a sine on every channel.
    std::vector<float> gains(6 * 2);
    AudioChannelLayout* expanded = nullptr;
    // The stereo layout is only a tag, and the crosspoints are computed here from its expanded
    // form. The call allocates that form and StreamLayoutPtr takes it over.
    ASSERT_EQ(CopyAndExpandStreamLayout(stereo.get(), &expanded), kErrNone);
    StreamLayoutPtr described(expanded);
    ASSERT_EQ(GenerateInputBusCrosspoints(surround.get(), described.get(), gains.data()), kErrNone);
    double leftGain = 0;
    // The gains are stored input by input with two outputs each, so the even entries are those
    // into the left output.
    for (int c = 0; c < 6; ++c)
        leftGain += gains[c * 2];
    // Makes the comparison below meaningful: with a sum above 1, a left channel merely passed
    // through at unit gain would fail it.
    ASSERT_GT(leftGain, 1.0);
    // The sine starts at frame 0 because this insert reports no latency and so needs no pre-roll.
    for (size_t n = 0; n < 512; ++n)
        ASSERT_NEAR(left[n], leftGain * 0.5 * std::sin(2 * M_PI * 1000 * static_cast<double>(n) / 48000),
                    1e-5);
}

TEST(InsertSubmix, ARenderLongerThanTheInsertStorageIsRefused) {
    CopyInsert insert;
    PulledChain chain({kAudioContextProcessorInsertSubmix});
    StreamLayoutPtr mono = TagLayout(kSonorelChannelLayoutTag_Mono);
    VYAudioContextInsertRegistryInfo record = insert.Record(mono.get(), mono.get());
    ASSERT_EQ(Register(chain.root.ci, &record), kErrNone);
    chain.Pull(512);
    // Taken after a render that worked, so an unchanged count later means that the long render did
    // not reach the insert at all.
    const int calls = insert.calls;
    // The maximum grows after the reset that sized the insert's storage.
    ASSERT_EQ(chain.root.channel()->SetMaxRenderFrames(2048), kErrNone);
    // 2048 frames exceed what the storage was sized for. The refusal is heard as silence for the
    // entire pull, not as a first part of 512 frames followed by silence.
    std::vector<float> out = chain.Pull(2048, 2048);
    EXPECT_EQ(insert.calls, calls);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}
