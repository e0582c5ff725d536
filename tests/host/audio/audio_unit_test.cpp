// What every host audio unit does the same way: finding and versions, property
// errors, the slice maximum (never written past), buffers the unit supplies, render
// notifications, fast dispatch, property listeners, bypass and reset.
#include <gtest/gtest.h>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <cstring>
#include <thread>
#include <vector>

#include "host/audio/audio_units.h"
#include "host/interfaces/audio_unit_glue.h"
#include "tests/host/audio/unit_test_helpers.h"

namespace {

using namespace unit_test;

// The pair of codes OpenUnit takes; the tables and tests below walk units as values of this type.
struct Subtype {
    OSType type, subtype;
};
// The version test goes through this whole table and splits it by type: mixers, effects and format
// converters must not offer a start call, and the other types must. A unit added with another type
// has to offer one, or the condition there has to change.
constexpr Subtype kAllUnits[] = {
    {kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput},
    {kSonorelUnitTypeOutput, kSonorelUnitSubTypeDefaultOutput},
    {kSonorelUnitTypeDVOutput, kSonorelUnitSubTypeDVOutput},
    {kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer},
    {kSonorelUnitTypeEffect, kSonorelUnitSubTypeLowShelfFilter},
    {kSonorelUnitTypeEffect, kSonorelUnitSubTypeHighShelfFilter},
    {kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeVarispeed},
    {kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeTimePitch},
};
// The units whose input and output are both the engine's non-interleaved float.
constexpr Subtype kProcessingUnits[] = {
    {kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer},
    {kSonorelUnitTypeEffect, kSonorelUnitSubTypeLowShelfFilter},
    {kSonorelUnitTypeEffect, kSonorelUnitSubTypeHighShelfFilter},
    {kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeVarispeed},
    {kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeTimePitch},
};

// Checks each test for leaked instances. A test has to close each unit it opens before it ends; an
// ASSERT that returns early leaves its unit open, so TearDown then reports a second failure that
// only follows from the first.
struct Units : testing::Test {
    size_t instancesBefore = 0;
    void SetUp() override {
        // Runs before each test, so when the tests share a process, registering again must also
        // return kErrNone.
        ASSERT_EQ(VYRegisterHostAudioUnits(), kErrNone);
        // The count is compared with this starting value and not with zero, so instances that were
        // alive before the test do not matter.
        instancesBefore = LiveComponentInstanceCount();
    }
    void TearDown() override { EXPECT_EQ(LiveComponentInstanceCount(), instancesBefore); }
};

// A unit ready to render: 2 channels at 48 kHz, its input the given source (the
// mixer's crosspoints made the identity).
SonorelUnit Ready(const Subtype& s, Source* source, UInt32 maxFrames = 0) {
    // Checks here are EXPECT and not ASSERT because gtest's ASSERT macros return without a value
    // and do not compile in a function that returns one. A failed step therefore does not stop the
    // setup, and the unit comes back even if it is not ready.
    SonorelUnit u = OpenUnit(s.type, s.subtype);
    const auto f = Planar(48000, 2);
    EXPECT_EQ(SetFormat(u, kSonorelUnitScopeInput, 0, f), kErrNone);
    EXPECT_EQ(SetFormat(u, kSonorelUnitScopeOutput, 0, f), kErrNone);
    // Zero means the unit keeps its own slice maximum. The value is set before
    // SonorelUnitInitialize, like the formats.
    if (maxFrames) {
        EXPECT_EQ(SonorelUnitSetProperty(u, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0,
                                       &maxFrames, 4),
                  kErrNone);
    }
    // The unit gets the address of the source, so the source must outlive the unit's last render.
    // With a null source the unit is left without an input callback.
    if (source) { EXPECT_EQ(SetCallback(u, 0, Source::Render, source), kErrNone); }
    EXPECT_EQ(SonorelUnitInitialize(u), kErrNone);
    // Only the crosspoints from a channel to itself are set, 0 to 0 and 1 to 1. The others keep
    // the values they have, and the byte comparison with the source in the mixer test holds only
    // if those add nothing.
    if (s.subtype == kSonorelUnitSubTypeMatrixMixer) {
        for (UInt32 c = 0; c < 2; ++c)
            EXPECT_EQ(SonorelUnitSetParameter(u, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                            MatrixMixerCrosspointElement(c, c), 1.0f, 0),
                      kErrNone);
    }
    // The caller owns the unit and has to close it with CloseComponent.
    return u;
}

// The generator starts from the same number in each call, so two sources of the same size hold the
// same samples; the fast dispatch test relies on that. It runs on from one channel into the next,
// so the channels differ and a swap of them shows.
Source Noise(UInt32 channels, size_t frames) {
    Source s;
    s.channels.assign(channels, std::vector<float>(frames));
    UInt32 x = 12345;
    for (auto& ch : s.channels)
        for (float& v : ch) {
            // Unsigned arithmetic wraps modulo 2^32, which the generator needs. The first step
            // gives 12345 * 1664525 + 1013904223 = 21562465348, which wraps to 87628868.
            x = x * 1664525u + 1013904223u;
            // Read as signed, x lies in -2^31 to 2^31 - 1, so the division gives about -1 to 1 and
            // the factor keeps samples within 0.9 of zero. The first value, 87628868, becomes
            // about 0.0408 and then 0.0367.
            v = static_cast<float>(static_cast<SInt32>(x)) / 2147483648.0f * 0.9f;
        }
    return s;
}

TEST_F(Units, EveryUnitIsFoundByItsCodesAndAnswersItsVersion) {
    for (const Subtype& s : kAllUnits) {
        SonorelUnit u = OpenUnit(s.type, s.subtype);
        ASSERT_NE(u, nullptr);
        // A lower bound, so units may answer different versions as long as none is below it.
        EXPECT_GE(GetComponentVersion(u), 0x10500);
        EXPECT_EQ(CallComponentCanDo(u, kSonorelUnitRenderSelect), 1);
        // CallComponentCanDo answers 1 or 0 here. Only the two output types are expected to know
        // the start selector; the units that just process must answer 0.
        EXPECT_EQ(CallComponentCanDo(u, kAudioOutputUnitStartSelect),
                  s.type == kSonorelUnitTypeMixer || s.type == kSonorelUnitTypeEffect ||
                          s.type == kSonorelUnitTypeFormatConverter
                      ? 0
                      : 1);
        EXPECT_EQ(CloseComponent(u), kErrNone);
    }
}

// Both units stay uninitialized throughout, so these answers come from the checks on the arguments
// and not from a running unit.
TEST_F(Units, PropertyCallsRefuseWhatDoesNotFit) {
    SonorelUnit u = OpenUnit(kSonorelUnitTypeEffect, kSonorelUnitSubTypeLowShelfFilter);
    SonorelUnit mixer = OpenUnit(kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer);
    AudioStreamBasicDescription f = Planar(48000, 2), interleaved = f;
    // Differs from f only in its layout: one buffer holds both channels, so a frame takes 2 * 4 =
    // 8 bytes where the planar format counts 4 for each buffer.
    interleaved.mFormatFlags = kSonorelFormatFlagsCanonical;
    interleaved.mBytesPerFrame = interleaved.mBytesPerPacket = 8;
    AudioStreamBasicDescription int16 = f;
    int16.mFormatFlags =
        kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked | kSonorelFormatFlagIsNonInterleaved;
    int16.mBitsPerChannel = 16;
    // Two bytes and not four: in a non-interleaved format the frame size counts one channel, here
    // a single 16-bit sample.
    int16.mBytesPerFrame = int16.mBytesPerPacket = 2;
    const UInt32 zero = 0, quality = 128, one = 1, two = 2;
    const Float64 latency = 1;
    // The null refcon is never used, because both cases that pass this record expect a refusal and
    // nothing renders.
    const SonorelUnitRenderCallbackRecord cb{Source::Render, nullptr};
    // Four bytes is too small on purpose for the Float64 latency. The destination is still a full
    // Float64, so a unit that wrote all 8 bytes would fail the case without damaging the stack.
    UInt32 size = 4;
    Float64 read = 0;
    struct Case {
        const char* what;
        VYStatus got, want;
    };
    // The calls run while this array is being initialized, in the order of the rows, so a row sees
    // what earlier rows changed. The last row expects kErrParam although the unit is not
    // initialized, so the missing time stamp has to be noticed before the state is.
    const Case cases[] = {
        {"scope 3", SetFormat(u, 3, 0, f), kErrAudioUnitInvalidScope},
        {"format of global scope", SetFormat(u, kSonorelUnitScopeGlobal, 0, f), kErrAudioUnitInvalidScope},
        {"element 1", SetFormat(u, kSonorelUnitScopeInput, 1, f), kErrAudioUnitInvalidElement},
        {"interleaved", SetFormat(u, kSonorelUnitScopeInput, 0, interleaved), kErrAudioUnitFormatNotSupported},
        {"16-bit", SetFormat(u, kSonorelUnitScopeInput, 0, int16), kErrAudioUnitFormatNotSupported},
        {"short format",
         SonorelUnitSetProperty(u, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, 0, &f, 20),
         kErrPropertySizeMismatch},
        {"latency is read only",
         SonorelUnitSetProperty(u, kSonorelUnitPropertyLatency, kSonorelUnitScopeGlobal, 0, &latency, 8),
         kErrPropertyReadOnly},
        {"latency into 4 bytes",
         SonorelUnitGetProperty(u, kSonorelUnitPropertyLatency, kSonorelUnitScopeGlobal, 0, &read, &size),
         kErrPropertySizeMismatch},
        {"render quality 128",
         SonorelUnitSetProperty(u, kSonorelUnitPropertyRenderQuality, kSonorelUnitScopeGlobal, 0, &quality, 4),
         kErrParam},
        {"no frames per slice",
         SonorelUnitSetProperty(u, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0, &zero, 4),
         kErrParam},
        {"shelf has one input",
         SonorelUnitSetProperty(u, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &two, 4),
         kErrPropertyReadOnly},
        {"the same count is fine",
         SonorelUnitSetProperty(u, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &one, 4), kErrNone},
        {"mixer has one output",
         SonorelUnitSetProperty(mixer, kSonorelUnitPropertyElementCount, kSonorelUnitScopeOutput, 0, &two, 4),
         kErrPropertyReadOnly},
        {"a mixer is no effect",
         SonorelUnitSetProperty(mixer, kSonorelUnitPropertyBypassEffect, kSonorelUnitScopeGlobal, 0, &one, 4),
         kErrPropertyNotSupported},
        {"unknown property", SonorelUnitSetProperty(u, 999, kSonorelUnitScopeGlobal, 0, &one, 4),
         kErrPropertyNotSupported},
        {"callback on output",
         SonorelUnitSetProperty(u, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeOutput, 0, &cb,
                              sizeof cb),
         kErrAudioUnitInvalidScope},
        {"callback of the wrong size",
         SonorelUnitSetProperty(u, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, 0, &cb, 4),
         kErrPropertySizeMismatch},
        {"fast dispatch of selector 9",
         SonorelUnitGetProperty(u, kSonorelUnitPropertyFastDispatch, kSonorelUnitScopeGlobal, 9, &read, &size),
         kErrAudioUnitInvalidElement},
        {"unknown parameter", SonorelUnitSetParameter(u, 7, kSonorelUnitScopeGlobal, 0, 1.0f, 0),
         kErrAudioUnitInvalidParameter},
        {"cutoff too low",
         SonorelUnitSetParameter(u, kShelfFilterParamCutoffFrequency, kSonorelUnitScopeGlobal, 0, 1.0f, 0),
         kErrParam},
        {"render without a time stamp", SonorelUnitRender(u, nullptr, nullptr, 0, 16, nullptr), kErrParam},
    };
    // EXPECT lets the remaining rows report after a mismatch, and the text names the row that
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // Sizes and writability from the info call.
    Boolean writable = 0;
    // The call overwrites size, which still holds what the cases above left in it.
    ASSERT_EQ(SonorelUnitGetPropertyInfo(u, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &size,
                                       &writable),
              kErrNone);
    EXPECT_EQ(size, sizeof(AudioStreamBasicDescription));
    EXPECT_TRUE(writable);
    // For fast dispatch the element argument carries a selector, not a bus number. That is why
    // selector 9 above is answered with an invalid element.
    ASSERT_EQ(SonorelUnitGetPropertyInfo(u, kSonorelUnitPropertyFastDispatch, kSonorelUnitScopeGlobal,
                                       kSonorelUnitRenderSelect, &size, &writable),
              kErrNone);
    EXPECT_EQ(size, sizeof(void*));
    EXPECT_FALSE(writable);
    CloseComponent(mixer);
    CloseComponent(u);
}

TEST_F(Units, ARenderPastTheSliceMaximumOrPastItsBuffersFailsWithoutWriting) {
    for (const Subtype& s : kProcessingUnits) {
        SCOPED_TRACE(s.subtype);
        // 4096 frames are far more than the one successful render of 256 needs, so the source
        // cannot run dry here.
        Source source = Noise(2, 4096);
        SonorelUnit u = Ready(s, &source, 256);
        // The buffers hold 300 frames; a sentinel after frame 256 must survive.
        PlanarBuffers out(2, 300);
        // The noise stays within 0.9 of zero, so a 7 that is still there was not overwritten by
        // samples copied from the source.
        for (UInt32 c = 0; c < 2; ++c)
            std::fill(out.Channel(c).begin(), out.Channel(c).end(), 7.0f);
        AudioTimeStamp ts{};
        ts.mFlags = kSonorelTimeStampSampleTimeValid;
        SonorelUnitRenderActionFlags flags = 0;
        // One frame over the maximum of 256, while the buffers have room for 300, so the slice
        // limit alone can be the reason to refuse.
        EXPECT_EQ(SonorelUnitRender(u, &flags, &ts, 0, 257, out.Reset(300)), kErrAudioUnitTooManyFrames);
        // A buffer list too small for the frames asked.
        AudioBufferList* list = out.Reset(300);
        // Room for 100 frames (400 bytes) where 200 frames need 800. Only the second buffer is
        // short, so a check of the first one alone would miss it.
        list->mBuffers[1].mDataByteSize = 100 * 4;
        EXPECT_EQ(SonorelUnitRender(u, &flags, &ts, 0, 200, list), kErrParam);
        // Reset again, because the step before shortened the second buffer.
        list = out.Reset(300);
        list->mNumberBuffers = 1;  // a list of the wrong shape
        EXPECT_EQ(SonorelUnitRender(u, &flags, &ts, 0, 200, list), kErrParam);
        // The arguments are all valid except the output element, since the unit has only element
        // 0.
        EXPECT_EQ(SonorelUnitRender(u, &flags, &ts, 1, 200, out.Reset(300)), kErrAudioUnitInvalidElement);
        // None of the refused renders may have pulled input. A pull would move the source on and
        // lose samples even though nothing came out.
        EXPECT_EQ(source.calls, 0);
        for (UInt32 c = 0; c < 2; ++c)
            for (float v : out.Channel(c))
                ASSERT_EQ(v, 7.0f);
        // The maximum itself renders, and writes exactly that many frames.
        EXPECT_EQ(SonorelUnitRender(u, &flags, &ts, 0, 256, out.Reset(300)), kErrNone);
        // The size shrinks from the 300 * 4 = 1200 bytes offered to the 256 * 4 = 1024 written,
        // which is how a caller learns how much is valid.
        EXPECT_EQ(out.List()->mBuffers[0].mDataByteSize, 256u * 4);
        EXPECT_EQ(out.Channel(0)[256], 7.0f);
        // Uninitialized, a render is refused.
        ASSERT_EQ(SonorelUnitUninitialize(u), kErrNone);
        // The frame count and buffers are fine here, so the missing initialization is the only
        // reason left to refuse.
        EXPECT_EQ(SonorelUnitRender(u, &flags, &ts, 0, 16, out.Reset(300)), kErrStateForbids);
        CloseComponent(u);
    }
}

TEST_F(Units, BuffersWithoutDataArePointedAtTheUnitsOwn) {
    Source source = Noise(2, 1024);
    // With the identity crosspoints the mixer's output equals its input, so the buffers it
    // supplies can be compared with the source byte for byte. No slice maximum is given, so 512
    // frames must fit the unit's default.
    SonorelUnit u = Ready({kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer}, &source);
    PlanarBuffers out(2, 512);
    AudioBufferList* list = out.Reset(512);
    list->mBuffers[0].mData = nullptr;
    list->mBuffers[1].mData = nullptr;
    list->mBuffers[0].mDataByteSize = list->mBuffers[1].mDataByteSize = 0;
    AudioTimeStamp ts{};
    ts.mFlags = kSonorelTimeStampSampleTimeValid;
    // The flags pointer may be null; a render must accept that.
    ASSERT_EQ(SonorelUnitRender(u, nullptr, &ts, 0, 512, list), kErrNone);
    ASSERT_NE(list->mBuffers[0].mData, nullptr);
    // One shared buffer for both channels would let the second overwrite the first.
    ASSERT_NE(list->mBuffers[0].mData, list->mBuffers[1].mData);
    EXPECT_EQ(list->mBuffers[0].mDataByteSize, 512u * 4);
    // Checked before CloseComponent, because the memory belongs to the unit. Looking at channel 1
    // also catches a unit that points both entries at the first channel's samples.
    EXPECT_EQ(std::memcmp(list->mBuffers[1].mData, source.channels[1].data(), 512 * 4), 0);
    CloseComponent(u);
}

// Records how often the source had been called at each notification, which shows whether it came
// before or after the input was pulled. The source must be set before the first render because
// Proc dereferences it; unit is needed only with removeSelf. The log is registered by address and
// must outlive its registration.
struct NotifyLog {
    std::vector<std::pair<SonorelUnitRenderActionFlags, int>> calls;  // flags and the source's calls then
    Source* source = nullptr;
    SonorelUnit unit = nullptr;
    bool removeSelf = false;
    static VYStatus Proc(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                         UInt32, AudioBufferList*) {
        auto* log = static_cast<NotifyLog*>(refCon);
        log->calls.emplace_back(*flags, log->source->calls);
        // Waits for the post-render call, so a log that removes itself still records both halves
        // of one render.
        if (log->removeSelf && (*flags & kSonorelUnitRenderActionPostRender)) {
            EXPECT_EQ(SonorelUnitRemoveRenderNotify(log->unit, Proc, log), kErrNone);  // from the render itself
        }
        return kErrNone;
    }
};

TEST_F(Units, RenderNotificationsRunBeforeAndAfterUntilRemoved) {
    Source source = Noise(2, 8192);
    SonorelUnit u = Ready({kSonorelUnitTypeEffect, kSonorelUnitSubTypeHighShelfFilter}, &source);
    NotifyLog a, b;
    a.source = b.source = &source;
    b.unit = u;
    b.removeSelf = true;
    ASSERT_EQ(SonorelUnitAddRenderNotify(u, NotifyLog::Proc, &a), kErrNone);
    ASSERT_EQ(SonorelUnitAddRenderNotify(u, NotifyLog::Proc, &a), kErrNone);  // once per procedure and refcon
    // The same procedure with another refcon is a registration of its own, unlike the repeated
    // pair above.
    ASSERT_EQ(SonorelUnitAddRenderNotify(u, NotifyLog::Proc, &b), kErrNone);
    EXPECT_EQ(SonorelUnitAddRenderNotify(u, nullptr, &b), kErrParam);
    // 384 frames in slices of 128 make three renders, each pulling the source once.
    RenderAll(u, 2, 3 * 128, 128);
    // a: pre (before the input was pulled) and post (after), per render.
    ASSERT_EQ(a.calls.size(), 6u);
    // Even entries are pre-render and odd ones post-render. For i = 1, entry 2 must have seen 1
    // source call and entry 3 must have seen 2.
    for (int i = 0; i < 3; ++i) {
        // The mask leaves only the two phase bits, so other flags may be set, but both phases at
        // once fail.
        EXPECT_EQ(a.calls[2 * i].first & (kSonorelUnitRenderActionPreRender | kSonorelUnitRenderActionPostRender),
                  kSonorelUnitRenderActionPreRender);
        EXPECT_EQ(a.calls[2 * i].second, i);
        EXPECT_EQ(
            a.calls[2 * i + 1].first & (kSonorelUnitRenderActionPreRender | kSonorelUnitRenderActionPostRender),
            kSonorelUnitRenderActionPostRender);
        EXPECT_EQ(a.calls[2 * i + 1].second, i + 1);
    }
    // b removed itself in its first post-render call, from the render thread: never again.
    EXPECT_EQ(b.calls.size(), 2u);
    ASSERT_EQ(SonorelUnitRemoveRenderNotify(u, NotifyLog::Proc, &a), kErrNone);
    RenderAll(u, 2, 128, 128);
    EXPECT_EQ(a.calls.size(), 6u);
    EXPECT_EQ(SonorelUnitRemoveRenderNotify(u, NotifyLog::Proc, &a), kErrNone);  // already gone: nothing to do
    CloseComponent(u);
}

// Drives two units with equal settings and equal input, one through the public calls and one
// through the procedures it hands out, and expects the same bytes from both.
TEST_F(Units, FastDispatchProceduresAreTheUnitsOwnCalls) {
    Source slow = Noise(2, 4096), fast = Noise(2, 4096);
    SonorelUnit a = Ready({kSonorelUnitTypeEffect, kSonorelUnitSubTypeLowShelfFilter}, &slow);
    SonorelUnit b = Ready({kSonorelUnitTypeEffect, kSonorelUnitSubTypeLowShelfFilter}, &fast);
    void* procs[3] = {};
    // The order here decides the casts further down: procs[0] renders, procs[1] gets a parameter
    // and procs[2] sets one.
    const SInt16 selectors[3] = {kSonorelUnitRenderSelect, kSonorelUnitGetParameterSelect,
                                 kSonorelUnitSetParameterSelect};
    for (int i = 0; i < 3; ++i) {
        // Set afresh for each call, since the call takes it by pointer and may change it.
        UInt32 size = sizeof(void*);
        ASSERT_EQ(SonorelUnitGetProperty(b, kSonorelUnitPropertyFastDispatch, kSonorelUnitScopeGlobal,
                                       static_cast<UInt32>(selectors[i]), &procs[i], &size),
                  kErrNone);
        ASSERT_NE(procs[i], nullptr);
    }
    auto render = reinterpret_cast<SonorelUnitRenderProc>(procs[0]);
    auto get = reinterpret_cast<SonorelUnitGetParameterProc>(procs[1]);
    auto set = reinterpret_cast<SonorelUnitSetParameterProc>(procs[2]);
    // The procedures take the instance's storage as their first argument, where the public calls
    // take the unit itself.
    void* storage = GetComponentInstanceStorage(b);

    ASSERT_EQ(SonorelUnitSetParameter(a, kShelfFilterParamGain, kSonorelUnitScopeGlobal, 0, 9.0f, 0), kErrNone);
    ASSERT_EQ(set(storage, kShelfFilterParamGain, kSonorelUnitScopeGlobal, 0, 9.0f, 0), kErrNone);
    SonorelUnitParameterValue gain = 0;
    // Set through the procedure and read through the public call, which proves that both reach the
    // same parameter.
    ASSERT_EQ(SonorelUnitGetParameter(b, kShelfFilterParamGain, kSonorelUnitScopeGlobal, 0, &gain), kErrNone);
    EXPECT_EQ(gain, 9.0f);
    ASSERT_EQ(get(storage, kShelfFilterParamCutoffFrequency, kSonorelUnitScopeGlobal, 0, &gain), kErrNone);
    EXPECT_EQ(gain, 330.0f);  // the low shelf's default cutoff
    // The direct procedure must check the range as well. If 99 were taken over in spite of the
    // error, the renders below would differ from unit a, which stays at 9.
    EXPECT_EQ(set(storage, kShelfFilterParamGain, kSonorelUnitScopeGlobal, 0, 99.0f, 0), kErrParam);

    PlanarBuffers x(2, 512), y(2, 512);
    AudioTimeStamp ts{};
    ts.mFlags = kSonorelTimeStampSampleTimeValid;
    // Several slices, so the filter state carried from one render to the next is compared too. The
    // 4 * 512 = 2048 frames stay within the 4096 of each source.
    for (int slice = 0; slice < 4; ++slice) {
        ASSERT_EQ(SonorelUnitRender(a, nullptr, &ts, 0, 512, x.Reset(512)), kErrNone);
        ASSERT_EQ(render(storage, nullptr, &ts, 0, 512, y.Reset(512)), kErrNone);
        for (UInt32 c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(x.Channel(c).data(), y.Channel(c).data(), 512 * 4), 0);
    }
    CloseComponent(a);
    CloseComponent(b);
}

// Notes the thread that ran the callback along with what changed, so a test can tell a direct call
// from one made on another thread. The unit holds the address of the log, which must stay valid
// while it is registered.
struct ListenerLog {
    std::vector<std::tuple<SonorelUnitPropertyID, SonorelUnitScope, SonorelUnitElement, std::thread::id>> heard;
    static void Proc(void* refCon, SonorelUnit, SonorelUnitPropertyID id, SonorelUnitScope scope,
                     SonorelUnitElement e) {
        static_cast<ListenerLog*>(refCon)->heard.emplace_back(id, scope, e, std::this_thread::get_id());
    }
};

TEST_F(Units, PropertyListenersHearChangesOnTheChangingThread) {
    SonorelUnit u = OpenUnit(kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer);
    // The second log listens for another property and must stay empty, which shows that listeners
    // are picked by property.
    ListenerLog log, other;
    ASSERT_EQ(SonorelUnitAddPropertyListener(u, kSonorelUnitPropertyStreamFormat, ListenerLog::Proc, &log),
              kErrNone);
    // Registering the same procedure and refcon for the same property again must succeed without
    // doubling the notifications; the single entry expected below depends on it.
    ASSERT_EQ(SonorelUnitAddPropertyListener(u, kSonorelUnitPropertyStreamFormat, ListenerLog::Proc, &log),
              kErrNone);
    ASSERT_EQ(SonorelUnitAddPropertyListener(u, kSonorelUnitPropertyElementCount, ListenerLog::Proc, &other),
              kErrNone);
    ASSERT_EQ(SetFormat(u, kSonorelUnitScopeOutput, 0, Planar(32000, 4)), kErrNone);
    ASSERT_EQ(SetFormat(u, kSonorelUnitScopeOutput, 0, Planar(32000, 4)), kErrNone);  // no change, nothing heard
    EXPECT_NE(SetFormat(u, kSonorelUnitScopeInput, 3, Planar(32000, 4)), kErrNone);   // refused, nothing heard
    // Three format calls and two registrations leave one entry, from the call that really changed
    // the format.
    ASSERT_EQ(log.heard.size(), 1u);
    EXPECT_EQ(std::get<0>(log.heard[0]), kSonorelUnitPropertyStreamFormat);
    EXPECT_EQ(std::get<1>(log.heard[0]), kSonorelUnitScopeOutput);
    EXPECT_EQ(std::get<3>(log.heard[0]), std::this_thread::get_id());
    EXPECT_TRUE(other.heard.empty());
    ASSERT_EQ(SonorelUnitRemovePropertyListener(u, kSonorelUnitPropertyStreamFormat, ListenerLog::Proc, &log),
              kErrNone);
    // Goes from 4 channels to 2, a real change, so the silence comes from the removal and not from
    // an unchanged format.
    ASSERT_EQ(SetFormat(u, kSonorelUnitScopeOutput, 0, Planar(32000, 2)), kErrNone);
    EXPECT_EQ(log.heard.size(), 1u);
    CloseComponent(u);
}

TEST_F(Units, BypassedEffectsPassTheirInputThroughExactly) {
    // The mixer is left out because it does not support the bypass property, as the refusal test
    // checks.
    const Subtype effects[] = {
        {kSonorelUnitTypeEffect, kSonorelUnitSubTypeLowShelfFilter},
        {kSonorelUnitTypeEffect, kSonorelUnitSubTypeHighShelfFilter},
        {kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeVarispeed},
        {kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeTimePitch},
    };
    for (const Subtype& s : effects) {
        SCOPED_TRACE(s.subtype);
        Source source = Noise(2, 3000);
        SonorelUnit u = Ready(s, &source);
        // Parameters that would change the sound, then bypass.
        SonorelUnitSetParameter(u, 0, kSonorelUnitScopeGlobal, 0, s.type == kSonorelUnitTypeEffect ? 2000.0f : 1.5f,
                              0);
        SonorelUnitSetParameter(u, 1, kSonorelUnitScopeGlobal, 0, s.type == kSonorelUnitTypeEffect ? 12.0f : 300.0f,
                              0);
        const UInt32 on = 1;
        // Bypass is switched on after initialization and before the first render, so no processed
        // audio precedes the comparison.
        ASSERT_EQ(SonorelUnitSetProperty(u, kSonorelUnitPropertyBypassEffect, kSonorelUnitScopeGlobal, 0, &on, 4),
                  kErrNone);
        // Six slices of 500 use up the source's 3000 frames exactly. A unit that still changed the
        // rate would not pull its input one to one.
        const auto out = RenderAll(u, 2, 3000, 500);
        // An exact match from the first frame on also rules out any delay while bypassed.
        for (UInt32 c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(out[c].data(), source.channels[c].data(), 3000 * 4), 0);
        UInt32 read = 0, size = 4;
        ASSERT_EQ(
            SonorelUnitGetProperty(u, kSonorelUnitPropertyBypassEffect, kSonorelUnitScopeGlobal, 0, &read, &size),
            kErrNone);
        EXPECT_EQ(read, 1u);
        CloseComponent(u);
    }
}

TEST_F(Units, ARemovedRenderCallbackIsNotCalledAndTheInputIsSilent) {
    Source first = Noise(2, 2048), second = Noise(2, 2048);
    SonorelUnit u = Ready({kSonorelUnitTypeEffect, kSonorelUnitSubTypeLowShelfFilter}, &first);
    RenderAll(u, 2, 256, 256);
    EXPECT_EQ(first.calls, 1);
    // The new callback must take effect without initializing the unit again; the next render may
    // pull only the second source.
    ASSERT_EQ(SetCallback(u, 0, Source::Render, &second), kErrNone);  // replaced while initialized
    RenderAll(u, 2, 256, 256);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    // Setting a null procedure takes the callback away.
    ASSERT_EQ(SetCallback(u, 0, nullptr, nullptr), kErrNone);
    VYStatus err = kErrNone;
    const auto out = RenderAll(u, 2, 256, 256, &err);
    // Without a callback or connection the render reports the missing input, and the second source
    // must not be pulled any more.
    EXPECT_EQ(err, kErrAudioUnitNoConnection);
    EXPECT_EQ(second.calls, 1);
    for (float v : out[0])
        ASSERT_EQ(v, 0.0f);
    CloseComponent(u);
}

#if defined(__SSE2__)
// The stretcher's library switches the processor to flush subnormal numbers to zero when it is
// loaded; a program linking the host keeps gradual underflow, on its threads too, and a time-and-pitch
// render leaves the mode as it found it.
TEST_F(Units, SubnormalNumbersSurviveInAProgramThatLinksTheHost) {
    // The flush-to-zero bit (0x8000) and the denormals-are-zero bit (0x0040) of the SSE control
    // register MXCSR.
    constexpr unsigned kFlushBits = 0x8040;
    // Checks both the mode bits and a real calculation. 1e-39 lies below the smallest normal
    // float, about 1.18e-38, and half of it, 5e-40, can still be held as a subnormal; with
    // flushing on it would be 0. The volatile variables keep the compiler from working it out
    // beforehand.
    auto subnormalKept = [] {
        volatile float tiny = 1e-39f;
        volatile float half = tiny * 0.5f;
        return (_mm_getcsr() & kFlushBits) == 0 && half != 0.0f;
    };
    EXPECT_TRUE(subnormalKept());
    bool onThread = false;
    // The control register belongs to each thread, so a new thread needs its own check. The join
    // before the read makes the plain bool sufficient.
    std::thread([&] { onThread = subnormalKept(); }).join();
    EXPECT_TRUE(onThread);
    Source source = Noise(2, 3000);
    SonorelUnit u = Ready({kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeTimePitch}, &source);
    SonorelUnitSetParameter(u, 0, kSonorelUnitScopeGlobal, 0, 1.5f, 0);
    RenderAll(u, 2, 3000, 500);
    // RenderAll is called on this thread, so a mode that the render changed and did not restore
    // would show in this thread's register.
    EXPECT_TRUE(subnormalKept());
    CloseComponent(u);
}
#endif

}  // namespace
