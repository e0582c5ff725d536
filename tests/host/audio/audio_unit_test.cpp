// What every host audio unit does the same way: finding and versions, property
// errors, the slice maximum (never written past), buffers the unit supplies, render
// notifications, fast dispatch, property listeners, bypass and reset.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "host/audio/audio_units.h"
#include "host/interfaces/audio_unit_glue.h"
#include "tests/host/audio/unit_test_helpers.h"

namespace {

using namespace unit_test;

struct Subtype {
    OSType type, subtype;
};
constexpr Subtype kAllUnits[] = {
    {kAudioUnitTypeOutput, kAudioUnitSubTypeHALOutput},
    {kAudioUnitTypeOutput, kAudioUnitSubTypeDefaultOutput},
    {kAudioUnitTypeDVOutput, kAudioUnitSubTypeDVOutput},
    {kAudioUnitTypeMixer, kAudioUnitSubTypeMatrixMixer},
    {kAudioUnitTypeEffect, kAudioUnitSubTypeLowShelfFilter},
    {kAudioUnitTypeEffect, kAudioUnitSubTypeHighShelfFilter},
    {kAudioUnitTypeFormatConverter, kAudioUnitSubTypeVarispeed},
    {kAudioUnitTypeFormatConverter, kAudioUnitSubTypeTimePitch},
};
// The units whose input and output are both the engine's non-interleaved float.
constexpr Subtype kProcessingUnits[] = {
    {kAudioUnitTypeMixer, kAudioUnitSubTypeMatrixMixer},
    {kAudioUnitTypeEffect, kAudioUnitSubTypeLowShelfFilter},
    {kAudioUnitTypeEffect, kAudioUnitSubTypeHighShelfFilter},
    {kAudioUnitTypeFormatConverter, kAudioUnitSubTypeVarispeed},
    {kAudioUnitTypeFormatConverter, kAudioUnitSubTypeTimePitch},
};

struct Units : testing::Test {
    size_t instancesBefore = 0;
    void SetUp() override {
        ASSERT_EQ(VYRegisterHostAudioUnits(), noErr);
        instancesBefore = LiveComponentInstanceCount();
    }
    void TearDown() override { EXPECT_EQ(LiveComponentInstanceCount(), instancesBefore); }
};

// A unit ready to render: 2 channels at 48 kHz, its input the given source (the
// mixer's crosspoints made the identity).
AudioUnit Ready(const Subtype& s, Source* source, UInt32 maxFrames = 0) {
    AudioUnit u = OpenUnit(s.type, s.subtype);
    const auto f = Planar(48000, 2);
    EXPECT_EQ(SetFormat(u, kAudioUnitScopeInput, 0, f), noErr);
    EXPECT_EQ(SetFormat(u, kAudioUnitScopeOutput, 0, f), noErr);
    if (maxFrames) {
        EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitPropertyMaximumFramesPerSlice, kAudioUnitScopeGlobal, 0,
                                       &maxFrames, 4),
                  noErr);
    }
    if (source) { EXPECT_EQ(SetCallback(u, 0, Source::Render, source), noErr); }
    EXPECT_EQ(AudioUnitInitialize(u), noErr);
    if (s.subtype == kAudioUnitSubTypeMatrixMixer) {
        for (UInt32 c = 0; c < 2; ++c)
            EXPECT_EQ(AudioUnitSetParameter(u, kMatrixMixerParamVolume, kAudioUnitScopeGlobal,
                                            MatrixMixerCrosspointElement(c, c), 1.0f, 0),
                      noErr);
    }
    return u;
}

Source Noise(UInt32 channels, size_t frames) {
    Source s;
    s.channels.assign(channels, std::vector<float>(frames));
    UInt32 x = 12345;
    for (auto& ch : s.channels)
        for (float& v : ch) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<float>(static_cast<SInt32>(x)) / 2147483648.0f * 0.9f;
        }
    return s;
}

TEST_F(Units, EveryUnitIsFoundByItsCodesAndAnswersItsVersion) {
    for (const Subtype& s : kAllUnits) {
        AudioUnit u = OpenUnit(s.type, s.subtype);
        ASSERT_NE(u, nullptr);
        EXPECT_GE(GetComponentVersion(u), 0x10500);
        EXPECT_EQ(CallComponentCanDo(u, kAudioUnitRenderSelect), 1);
        EXPECT_EQ(CallComponentCanDo(u, kAudioOutputUnitStartSelect),
                  s.type == kAudioUnitTypeMixer || s.type == kAudioUnitTypeEffect ||
                          s.type == kAudioUnitTypeFormatConverter
                      ? 0
                      : 1);
        EXPECT_EQ(CloseComponent(u), noErr);
    }
}

TEST_F(Units, PropertyCallsRefuseWhatDoesNotFit) {
    AudioUnit u = OpenUnit(kAudioUnitTypeEffect, kAudioUnitSubTypeLowShelfFilter);
    AudioUnit mixer = OpenUnit(kAudioUnitTypeMixer, kAudioUnitSubTypeMatrixMixer);
    AudioStreamBasicDescription f = Planar(48000, 2), interleaved = f;
    interleaved.mFormatFlags = kAudioFormatFlagsCanonical;
    interleaved.mBytesPerFrame = interleaved.mBytesPerPacket = 8;
    AudioStreamBasicDescription int16 = f;
    int16.mFormatFlags =
        kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    int16.mBitsPerChannel = 16;
    int16.mBytesPerFrame = int16.mBytesPerPacket = 2;
    const UInt32 zero = 0, quality = 128, one = 1, two = 2;
    const Float64 latency = 1;
    const AudioUnitRenderCallbackRecord cb{Source::Render, nullptr};
    UInt32 size = 4;
    Float64 read = 0;
    struct Case {
        const char* what;
        OSStatus got, want;
    };
    const Case cases[] = {
        {"scope 3", SetFormat(u, 3, 0, f), kErrAudioUnitInvalidScope},
        {"format of global scope", SetFormat(u, kAudioUnitScopeGlobal, 0, f), kErrAudioUnitInvalidScope},
        {"element 1", SetFormat(u, kAudioUnitScopeInput, 1, f), kErrAudioUnitInvalidElement},
        {"interleaved", SetFormat(u, kAudioUnitScopeInput, 0, interleaved), kErrAudioUnitFormatNotSupported},
        {"16-bit", SetFormat(u, kAudioUnitScopeInput, 0, int16), kErrAudioUnitFormatNotSupported},
        {"short format",
         AudioUnitSetProperty(u, kAudioUnitPropertyStreamFormat, kAudioUnitScopeInput, 0, &f, 20),
         kErrPropertySizeMismatch},
        {"latency is read only",
         AudioUnitSetProperty(u, kAudioUnitPropertyLatency, kAudioUnitScopeGlobal, 0, &latency, 8),
         kErrPropertyReadOnly},
        {"latency into 4 bytes",
         AudioUnitGetProperty(u, kAudioUnitPropertyLatency, kAudioUnitScopeGlobal, 0, &read, &size),
         kErrPropertySizeMismatch},
        {"render quality 128",
         AudioUnitSetProperty(u, kAudioUnitPropertyRenderQuality, kAudioUnitScopeGlobal, 0, &quality, 4),
         kErrParam},
        {"no frames per slice",
         AudioUnitSetProperty(u, kAudioUnitPropertyMaximumFramesPerSlice, kAudioUnitScopeGlobal, 0, &zero, 4),
         kErrParam},
        {"shelf has one input",
         AudioUnitSetProperty(u, kAudioUnitPropertyElementCount, kAudioUnitScopeInput, 0, &two, 4),
         kErrPropertyReadOnly},
        {"the same count is fine",
         AudioUnitSetProperty(u, kAudioUnitPropertyElementCount, kAudioUnitScopeInput, 0, &one, 4), noErr},
        {"mixer has one output",
         AudioUnitSetProperty(mixer, kAudioUnitPropertyElementCount, kAudioUnitScopeOutput, 0, &two, 4),
         kErrPropertyReadOnly},
        {"a mixer is no effect",
         AudioUnitSetProperty(mixer, kAudioUnitPropertyBypassEffect, kAudioUnitScopeGlobal, 0, &one, 4),
         kErrPropertyNotSupported},
        {"unknown property", AudioUnitSetProperty(u, 999, kAudioUnitScopeGlobal, 0, &one, 4),
         kErrPropertyNotSupported},
        {"callback on output",
         AudioUnitSetProperty(u, kAudioUnitPropertySetRenderCallback, kAudioUnitScopeOutput, 0, &cb,
                              sizeof cb),
         kErrAudioUnitInvalidScope},
        {"callback of the wrong size",
         AudioUnitSetProperty(u, kAudioUnitPropertySetRenderCallback, kAudioUnitScopeInput, 0, &cb, 4),
         kErrPropertySizeMismatch},
        {"fast dispatch of selector 9",
         AudioUnitGetProperty(u, kAudioUnitPropertyFastDispatch, kAudioUnitScopeGlobal, 9, &read, &size),
         kErrAudioUnitInvalidElement},
        {"unknown parameter", AudioUnitSetParameter(u, 7, kAudioUnitScopeGlobal, 0, 1.0f, 0),
         kErrAudioUnitInvalidParameter},
        {"cutoff too low",
         AudioUnitSetParameter(u, kShelfFilterParamCutoffFrequency, kAudioUnitScopeGlobal, 0, 1.0f, 0),
         kErrParam},
        {"render without a time stamp", AudioUnitRender(u, nullptr, nullptr, 0, 16, nullptr), kErrParam},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // Sizes and writability from the info call.
    Boolean writable = 0;
    ASSERT_EQ(AudioUnitGetPropertyInfo(u, kAudioUnitPropertyStreamFormat, kAudioUnitScopeOutput, 0, &size,
                                       &writable),
              noErr);
    EXPECT_EQ(size, sizeof(AudioStreamBasicDescription));
    EXPECT_TRUE(writable);
    ASSERT_EQ(AudioUnitGetPropertyInfo(u, kAudioUnitPropertyFastDispatch, kAudioUnitScopeGlobal,
                                       kAudioUnitRenderSelect, &size, &writable),
              noErr);
    EXPECT_EQ(size, sizeof(void*));
    EXPECT_FALSE(writable);
    CloseComponent(mixer);
    CloseComponent(u);
}

TEST_F(Units, ARenderPastTheSliceMaximumOrPastItsBuffersFailsWithoutWriting) {
    for (const Subtype& s : kProcessingUnits) {
        SCOPED_TRACE(s.subtype);
        Source source = Noise(2, 4096);
        AudioUnit u = Ready(s, &source, 256);
        // The buffers hold 300 frames; a sentinel after frame 256 must survive.
        PlanarBuffers out(2, 300);
        for (UInt32 c = 0; c < 2; ++c)
            std::fill(out.Channel(c).begin(), out.Channel(c).end(), 7.0f);
        AudioTimeStamp ts{};
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ(AudioUnitRender(u, &flags, &ts, 0, 257, out.Reset(300)), kErrAudioUnitTooManyFrames);
        // A buffer list too small for the frames asked.
        AudioBufferList* list = out.Reset(300);
        list->mBuffers[1].mDataByteSize = 100 * 4;
        EXPECT_EQ(AudioUnitRender(u, &flags, &ts, 0, 200, list), kErrParam);
        list = out.Reset(300);
        list->mNumberBuffers = 1;  // a list of the wrong shape
        EXPECT_EQ(AudioUnitRender(u, &flags, &ts, 0, 200, list), kErrParam);
        EXPECT_EQ(AudioUnitRender(u, &flags, &ts, 1, 200, out.Reset(300)), kErrAudioUnitInvalidElement);
        EXPECT_EQ(source.calls, 0);
        for (UInt32 c = 0; c < 2; ++c)
            for (float v : out.Channel(c))
                ASSERT_EQ(v, 7.0f);
        // The maximum itself renders, and writes exactly that many frames.
        EXPECT_EQ(AudioUnitRender(u, &flags, &ts, 0, 256, out.Reset(300)), noErr);
        EXPECT_EQ(out.List()->mBuffers[0].mDataByteSize, 256u * 4);
        EXPECT_EQ(out.Channel(0)[256], 7.0f);
        // Uninitialized, a render is refused.
        ASSERT_EQ(AudioUnitUninitialize(u), noErr);
        EXPECT_EQ(AudioUnitRender(u, &flags, &ts, 0, 16, out.Reset(300)), kErrStateForbids);
        CloseComponent(u);
    }
}

TEST_F(Units, BuffersWithoutDataArePointedAtTheUnitsOwn) {
    Source source = Noise(2, 1024);
    AudioUnit u = Ready({kAudioUnitTypeMixer, kAudioUnitSubTypeMatrixMixer}, &source);
    PlanarBuffers out(2, 512);
    AudioBufferList* list = out.Reset(512);
    list->mBuffers[0].mData = nullptr;
    list->mBuffers[1].mData = nullptr;
    list->mBuffers[0].mDataByteSize = list->mBuffers[1].mDataByteSize = 0;
    AudioTimeStamp ts{};
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    ASSERT_EQ(AudioUnitRender(u, nullptr, &ts, 0, 512, list), noErr);
    ASSERT_NE(list->mBuffers[0].mData, nullptr);
    ASSERT_NE(list->mBuffers[0].mData, list->mBuffers[1].mData);
    EXPECT_EQ(list->mBuffers[0].mDataByteSize, 512u * 4);
    EXPECT_EQ(std::memcmp(list->mBuffers[1].mData, source.channels[1].data(), 512 * 4), 0);
    CloseComponent(u);
}

struct NotifyLog {
    std::vector<std::pair<AudioUnitRenderActionFlags, int>> calls;  // flags and the source's calls then
    Source* source = nullptr;
    AudioUnit unit = nullptr;
    bool removeSelf = false;
    static OSStatus Proc(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                         UInt32, AudioBufferList*) {
        auto* log = static_cast<NotifyLog*>(refCon);
        log->calls.emplace_back(*flags, log->source->calls);
        if (log->removeSelf && (*flags & kAudioUnitRenderActionPostRender)) {
            EXPECT_EQ(AudioUnitRemoveRenderNotify(log->unit, Proc, log), noErr);  // from the render itself
        }
        return noErr;
    }
};

TEST_F(Units, RenderNotificationsRunBeforeAndAfterUntilRemoved) {
    Source source = Noise(2, 8192);
    AudioUnit u = Ready({kAudioUnitTypeEffect, kAudioUnitSubTypeHighShelfFilter}, &source);
    NotifyLog a, b;
    a.source = b.source = &source;
    b.unit = u;
    b.removeSelf = true;
    ASSERT_EQ(AudioUnitAddRenderNotify(u, NotifyLog::Proc, &a), noErr);
    ASSERT_EQ(AudioUnitAddRenderNotify(u, NotifyLog::Proc, &a), noErr);  // once per procedure and refcon
    ASSERT_EQ(AudioUnitAddRenderNotify(u, NotifyLog::Proc, &b), noErr);
    EXPECT_EQ(AudioUnitAddRenderNotify(u, nullptr, &b), kErrParam);
    RenderAll(u, 2, 3 * 128, 128);
    // a: pre (before the input was pulled) and post (after), per render.
    ASSERT_EQ(a.calls.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.calls[2 * i].first & (kAudioUnitRenderActionPreRender | kAudioUnitRenderActionPostRender),
                  kAudioUnitRenderActionPreRender);
        EXPECT_EQ(a.calls[2 * i].second, i);
        EXPECT_EQ(
            a.calls[2 * i + 1].first & (kAudioUnitRenderActionPreRender | kAudioUnitRenderActionPostRender),
            kAudioUnitRenderActionPostRender);
        EXPECT_EQ(a.calls[2 * i + 1].second, i + 1);
    }
    // b removed itself in its first post-render call, from the render thread: never again.
    EXPECT_EQ(b.calls.size(), 2u);
    ASSERT_EQ(AudioUnitRemoveRenderNotify(u, NotifyLog::Proc, &a), noErr);
    RenderAll(u, 2, 128, 128);
    EXPECT_EQ(a.calls.size(), 6u);
    EXPECT_EQ(AudioUnitRemoveRenderNotify(u, NotifyLog::Proc, &a), noErr);  // already gone: nothing to do
    CloseComponent(u);
}

TEST_F(Units, FastDispatchProceduresAreTheUnitsOwnCalls) {
    Source slow = Noise(2, 4096), fast = Noise(2, 4096);
    AudioUnit a = Ready({kAudioUnitTypeEffect, kAudioUnitSubTypeLowShelfFilter}, &slow);
    AudioUnit b = Ready({kAudioUnitTypeEffect, kAudioUnitSubTypeLowShelfFilter}, &fast);
    void* procs[3] = {};
    const SInt16 selectors[3] = {kAudioUnitRenderSelect, kAudioUnitGetParameterSelect,
                                 kAudioUnitSetParameterSelect};
    for (int i = 0; i < 3; ++i) {
        UInt32 size = sizeof(void*);
        ASSERT_EQ(AudioUnitGetProperty(b, kAudioUnitPropertyFastDispatch, kAudioUnitScopeGlobal,
                                       static_cast<UInt32>(selectors[i]), &procs[i], &size),
                  noErr);
        ASSERT_NE(procs[i], nullptr);
    }
    auto render = reinterpret_cast<AudioUnitRenderProc>(procs[0]);
    auto get = reinterpret_cast<AudioUnitGetParameterProc>(procs[1]);
    auto set = reinterpret_cast<AudioUnitSetParameterProc>(procs[2]);
    void* storage = GetComponentInstanceStorage(b);

    ASSERT_EQ(AudioUnitSetParameter(a, kShelfFilterParamGain, kAudioUnitScopeGlobal, 0, 9.0f, 0), noErr);
    ASSERT_EQ(set(storage, kShelfFilterParamGain, kAudioUnitScopeGlobal, 0, 9.0f, 0), noErr);
    AudioUnitParameterValue gain = 0;
    ASSERT_EQ(AudioUnitGetParameter(b, kShelfFilterParamGain, kAudioUnitScopeGlobal, 0, &gain), noErr);
    EXPECT_EQ(gain, 9.0f);
    ASSERT_EQ(get(storage, kShelfFilterParamCutoffFrequency, kAudioUnitScopeGlobal, 0, &gain), noErr);
    EXPECT_EQ(gain, 330.0f);  // the low shelf's default cutoff
    EXPECT_EQ(set(storage, kShelfFilterParamGain, kAudioUnitScopeGlobal, 0, 99.0f, 0), kErrParam);

    PlanarBuffers x(2, 512), y(2, 512);
    AudioTimeStamp ts{};
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    for (int slice = 0; slice < 4; ++slice) {
        ASSERT_EQ(AudioUnitRender(a, nullptr, &ts, 0, 512, x.Reset(512)), noErr);
        ASSERT_EQ(render(storage, nullptr, &ts, 0, 512, y.Reset(512)), noErr);
        for (UInt32 c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(x.Channel(c).data(), y.Channel(c).data(), 512 * 4), 0);
    }
    CloseComponent(a);
    CloseComponent(b);
}

struct ListenerLog {
    std::vector<std::tuple<AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, std::thread::id>> heard;
    static void Proc(void* refCon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope,
                     AudioUnitElement e) {
        static_cast<ListenerLog*>(refCon)->heard.emplace_back(id, scope, e, std::this_thread::get_id());
    }
};

TEST_F(Units, PropertyListenersHearChangesOnTheChangingThread) {
    AudioUnit u = OpenUnit(kAudioUnitTypeMixer, kAudioUnitSubTypeMatrixMixer);
    ListenerLog log, other;
    ASSERT_EQ(AudioUnitAddPropertyListener(u, kAudioUnitPropertyStreamFormat, ListenerLog::Proc, &log),
              noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(u, kAudioUnitPropertyStreamFormat, ListenerLog::Proc, &log),
              noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(u, kAudioUnitPropertyElementCount, ListenerLog::Proc, &other),
              noErr);
    ASSERT_EQ(SetFormat(u, kAudioUnitScopeOutput, 0, Planar(32000, 4)), noErr);
    ASSERT_EQ(SetFormat(u, kAudioUnitScopeOutput, 0, Planar(32000, 4)), noErr);  // no change, nothing heard
    EXPECT_NE(SetFormat(u, kAudioUnitScopeInput, 3, Planar(32000, 4)), noErr);   // refused, nothing heard
    ASSERT_EQ(log.heard.size(), 1u);
    EXPECT_EQ(std::get<0>(log.heard[0]), kAudioUnitPropertyStreamFormat);
    EXPECT_EQ(std::get<1>(log.heard[0]), kAudioUnitScopeOutput);
    EXPECT_EQ(std::get<3>(log.heard[0]), std::this_thread::get_id());
    EXPECT_TRUE(other.heard.empty());
    ASSERT_EQ(AudioUnitRemovePropertyListener(u, kAudioUnitPropertyStreamFormat, ListenerLog::Proc, &log),
              noErr);
    ASSERT_EQ(SetFormat(u, kAudioUnitScopeOutput, 0, Planar(32000, 2)), noErr);
    EXPECT_EQ(log.heard.size(), 1u);
    CloseComponent(u);
}

TEST_F(Units, BypassedEffectsPassTheirInputThroughExactly) {
    const Subtype effects[] = {
        {kAudioUnitTypeEffect, kAudioUnitSubTypeLowShelfFilter},
        {kAudioUnitTypeEffect, kAudioUnitSubTypeHighShelfFilter},
        {kAudioUnitTypeFormatConverter, kAudioUnitSubTypeVarispeed},
        {kAudioUnitTypeFormatConverter, kAudioUnitSubTypeTimePitch},
    };
    for (const Subtype& s : effects) {
        SCOPED_TRACE(s.subtype);
        Source source = Noise(2, 3000);
        AudioUnit u = Ready(s, &source);
        // Parameters that would change the sound, then bypass.
        AudioUnitSetParameter(u, 0, kAudioUnitScopeGlobal, 0, s.type == kAudioUnitTypeEffect ? 2000.0f : 1.5f,
                              0);
        AudioUnitSetParameter(u, 1, kAudioUnitScopeGlobal, 0, s.type == kAudioUnitTypeEffect ? 12.0f : 300.0f,
                              0);
        const UInt32 on = 1;
        ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitPropertyBypassEffect, kAudioUnitScopeGlobal, 0, &on, 4),
                  noErr);
        const auto out = RenderAll(u, 2, 3000, 500);
        for (UInt32 c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(out[c].data(), source.channels[c].data(), 3000 * 4), 0);
        UInt32 read = 0, size = 4;
        ASSERT_EQ(
            AudioUnitGetProperty(u, kAudioUnitPropertyBypassEffect, kAudioUnitScopeGlobal, 0, &read, &size),
            noErr);
        EXPECT_EQ(read, 1u);
        CloseComponent(u);
    }
}

TEST_F(Units, ARemovedRenderCallbackIsNotCalledAndTheInputIsSilent) {
    Source first = Noise(2, 2048), second = Noise(2, 2048);
    AudioUnit u = Ready({kAudioUnitTypeEffect, kAudioUnitSubTypeLowShelfFilter}, &first);
    RenderAll(u, 2, 256, 256);
    EXPECT_EQ(first.calls, 1);
    ASSERT_EQ(SetCallback(u, 0, Source::Render, &second), noErr);  // replaced while initialized
    RenderAll(u, 2, 256, 256);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    ASSERT_EQ(SetCallback(u, 0, nullptr, nullptr), noErr);
    OSStatus err = noErr;
    const auto out = RenderAll(u, 2, 256, 256, &err);
    EXPECT_EQ(err, kErrAudioUnitNoConnection);
    EXPECT_EQ(second.calls, 1);
    for (float v : out[0])
        ASSERT_EQ(v, 0.0f);
    CloseComponent(u);
}

}  // namespace
