// The sound handler's audio set-up, properties, mix settings and non-primary sources, driven
// through its component calls on movies that ffmpeg made: when the sub-context is made and
// what it gets, the read-ahead override, the AAC priming offset, the render procedure's
// silence, the property table's refusals and clamps, the insert copy, the channel layout,
// thread mode, the performance counters, the volume and meter rules, the treble shelf, and the
// tween table's release and completions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/audio/sound_output.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/log.h"
#include "host/interfaces/audio_context_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/movies/movie_playback.h"
#include "host/settings/settings.h"
#include "host/sound/channel_layout.h"
#include "media/sound/sound_context.h"
#include "media/sound/sound_events.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"
#include "tests/media/sound/sound_handler_fixture.h"
#include "tests/support/input_maps.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Class code for most of the property calls below; calls in the classes "sdqc", "perf" and "thrd"
// spell theirs out in place.
constexpr OSType kAudi = FourCC("audi");

// Fixture for tests that reach into the handler's instance. A test calls Open, which fills the
// three members, and then SetUpContext when it needs the sub-context. Both use ASSERT macros,
// which only return from the helper itself, so callers wrap them in ASSERT_NO_FATAL_FAILURE to
// stop the test as well.
class SoundContext : public SoundHandlerTest {
  protected:
    // The devices are reset before and after each test because Open changes the default device's
    // sample rate and one test adds a second device.
    void SetUp() override {
        SoundHandlerTest::SetUp();
        VYAudioResetDevices();
    }
    // The debug key is removed here as well as in the loop that sets it: a fatal assertion leaves
    // that loop early, and the override would then reach later tests.
    void TearDown() override {
        SoundHandlerTest::TearDown();
        VYRemoveDebugKey(nullptr, "AudioReadAheadOffsetOverride");
        VYAudioResetDevices();
    }
    // The movie's first sound track; the default device at the track's rate, and the movie's
    // audio context made (which hands the handler its parent) unless `withContext` is false.
    void Open(const std::string& path, bool withContext = true) {
        movie = OpenMovie(path);
        ASSERT_NE(nullptr, movie);
        mh = SoundHandlerOf(movie);
        ASSERT_NE(nullptr, mh);
        s = Instance(mh);
        // Must come before the device's rate is set, since it fills the playbackFormat that the
        // rate is read from.
        ASSERT_EQ(kErrNone, sound3::ExtractSonorelInfo(s));
        SonorelDeviceID device = 0;
        UInt32 size = sizeof device;
        ASSERT_EQ(kErrNone, AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &device));
        ASSERT_EQ(kErrNone, VYAudioDeviceSetNominalSampleRate(device, s->playbackFormat.mSampleRate));
        // The rate change is announced by notification; waiting here keeps a late one from
        // arriving while the context is being made or a test is running.
        VYAudioWaitForNotifications();
        if (withContext) {
            VYAudioContextRef context = nullptr;
            // Asking the movie for its context is what makes it. The next check shows that the
            // handler got the same one as its parent.
            ASSERT_EQ(kErrNone, GetMovieAudioContext(movie, &context));
            ASSERT_EQ(context, s->parentAudioContext);
        }
    }
    // Sets the track up as a start does.
    void SetUpContext() {
        // Pre-rolls from time 0 at rate 1.0, which is 0x10000 in 16.16 fixed point. With a parent
        // present this makes the sub-context without starting the movie.
        ASSERT_EQ(kErrNone, MediaPreRoll(mh, 0, 0x10000));
        ASSERT_TRUE(s->audioContextReady);
    }
    // Hands back the status unchecked, so that tests can expect refusals as well as successes.
    VYStatus SetF32(OSType id, Float32 v) { return VYSetComponentProperty(mh, kAudi, id, 4, &v); }
    // A failed get is recorded but does not stop the test. The value starts at -99, outside what
    // the tests expect, so a get that writes nothing cannot pass for a right answer.
    Float32 GetF32(OSType id) {
        Float32 v = -99;
        EXPECT_EQ(kErrNone, VYGetComponentProperty(mh, kAudi, id, 4, &v, nullptr));
        return v;
    }
    // Replaced by each Open, so in a test that loops over files these refer to the current row's
    // movie, handler and instance.
    Movie movie = nullptr;
    ComponentInstance mh = nullptr;
    Sound3Instance* s = nullptr;
};

// ---- Set-up ----

TEST_F(SoundContext, NoParentNoSetUpAndAParentGivenWhileStoppedWaitsForTheStart) {
    ASSERT_NO_FATAL_FAILURE(Open(kSoundData + "pcm_s16le.mov", false));
    // A pre-roll without a parent still succeeds; only the flag and the null context tell that
    // nothing was set up.
    ASSERT_EQ(kErrNone, MediaPreRoll(mh, 0, 0x10000));
    EXPECT_FALSE(s->audioContextReady);
    EXPECT_EQ(nullptr, s->audioContext);
    // The movie is stopped: the parent is stored and nothing is made yet.
    VYAudioContextRef context = nullptr;
    ASSERT_EQ(kErrNone, GetMovieAudioContext(movie, &context));
    EXPECT_EQ(context, s->parentAudioContext);
    EXPECT_FALSE(s->audioContextReady);
    ASSERT_NO_FATAL_FAILURE(SetUpContext());
    EXPECT_NE(nullptr, s->audioContext);
    EXPECT_NE(nullptr, s->audioPrep);
    EXPECT_NE(nullptr, s->prepThreadClient.refCon);  // registered: not synchronous
    // 8000 is the file's own rate, which Open gave to the default device.
    EXPECT_DOUBLE_EQ(s->outputSampleRate, 8000);
    UInt32 processors = 0;
    ASSERT_EQ(kErrNone,
              AudioContextGetProcessorCount(static_cast<ComponentInstance>(s->audioContext), &processors));
    // Input, volume, balance, mute, bass, treble, varispeed and the output context.
    EXPECT_EQ(processors, 8u);
    // The selector must hand out the sub-context itself, not the parent.
    void* handlerContext = nullptr;
    EXPECT_EQ(kErrNone, MediaGetAudioContext(mh, &handlerContext));
    EXPECT_EQ(handlerContext, s->audioContext);
}

// Each row opens its file afresh, with or without the debug key, and checks what set-up worked
// out. The AAC row expects 2112 frames at 48000 Hz, which is 44 units of a 1000 scale, plus one:
// 45. PCM has no priming, so only the one is left.
TEST_F(SoundContext, PrimingOffsetAndReadAheadOverride) {
    struct Case {
        const char* file;
        SInt64 priming;  // in the movie's scale, plus one
        // -1 means that no key is set for the row; another value is written to the key as decimal
        // text.
        SInt32 override;
    } cases[] = {
        {"aac_stereo.mov", 2112 * 1000 / 48000 + 1, -1},
        {"pcm_s16le.mov", 1, -1},
        {"pcm_s16le.mov", 1, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " override " + std::to_string(c.override));
        // Set ahead of Open and SetUpContext, so the key is in place whichever of them reads it.
        if (c.override != -1)
            VYSetDebugKey(nullptr, "AudioReadAheadOffsetOverride", std::to_string(c.override).c_str());
        ASSERT_NO_FATAL_FAILURE(Open(kSoundData + c.file));
        // The priming figures in the table are worked out for a scale of 1000 and would be wrong
        // for another.
        ASSERT_EQ(1000, s->movieTimeScale);
        // Capturing starts after Open, so the text examined comes from the set-up alone.
        testing::internal::CaptureStdout();
        ASSERT_NO_FATAL_FAILURE(SetUpContext());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s->aacPrimingOffset, c.priming);
        if (c.override != -1) {
            EXPECT_EQ(s->readAheadOffset, c.override);
            // The first and last match being at one position shows that the message is not printed
            // twice. Two failed searches would be equal too, so the check below is what proves
            // that the text is there.
            EXPECT_EQ(printed.find("Overriding the read-ahead offset"),
                      printed.rfind("Overriding the read-ahead offset"));
            // 4096 frames at 8000 Hz last 0.512 seconds.
            EXPECT_NE(printed.find("to 4096) @ rate 8000 (0.512000 secs)"), std::string::npos) << printed;
        } else {
            EXPECT_EQ(printed.find("Overriding"), std::string::npos);
        }
        // Rows with -1 expect the key to be absent, so it must not outlive its own row.
        VYRemoveDebugKey(nullptr, "AudioReadAheadOffsetOverride");
    }
}

// Calls the render procedure directly with the instance as its reference, so no device has to run,
// and compares the buffers and the flags after each call.
TEST_F(SoundContext, RenderGivesSilenceWhenItCannotRender) {
    ASSERT_NO_FATAL_FAILURE(Open(kSoundData + "pcm_s16le.mov"));
    ASSERT_NO_FATAL_FAILURE(SetUpContext());
    // Filled with 7 so that samples left alone can be told from samples cleared to 0.
    std::vector<float> left(64, 7.0f), right(64, 7.0f);
    // A buffer list with room for two buffers, one for each channel. The cast below relies on the
    // count being followed by the buffers as in AudioBufferList. Each buffer holds 64 floats of 4
    // bytes, hence 256.
    struct {
        UInt32 count;
        SonorelBuffer buffers[2];
    } list{2, {{1, 256, left.data()}, {1, 256, right.data()}}};
    auto* buffers = reinterpret_cast<AudioBufferList*>(&list);
    AudioTimeStamp stamp{};
    stamp.mSampleTime = 0;
    stamp.mFlags = kSonorelTimeStampSampleTimeValid;
    // No frames: a diagnostic and the buffers as they were.
    SonorelUnitRenderActionFlags flags = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(kErrNone, sound3::Sound3AudioContextSupplierProc(s, &flags, &stamp, 0, 0, buffers));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("called with numFrames = 0 ?!"), std::string::npos);
    EXPECT_EQ(left[0], 7.0f);
    // Zero frames count as no silence: the flag stays clear, just as the samples stay 7.
    EXPECT_EQ(flags, 0u);
    // The media rate is 0 and the track is not synchronous: silence, flagged.
    s->effectiveRate = 0;
    EXPECT_EQ(kErrNone, sound3::Sound3AudioContextSupplierProc(s, &flags, &stamp, 0, 64, buffers));
    // Masked, so other flag bits may be set without failing the test.
    EXPECT_EQ(flags & kSonorelUnitRenderActionOutputIsSilence, kSonorelUnitRenderActionOutputIsSilence);
    // The last left sample and the first right one: the whole length is cleared, and the second
    // buffer too.
    EXPECT_EQ(left[63], 0.0f);
    EXPECT_EQ(right[0], 0.0f);
    // A held render (a listener change under way) too.
    s->effectiveRate = 0x10000;
    s->renderHoldCount.fetch_add(1);
    // The call before cleared this buffer and set the flag. Both are put back, or the checks would
    // pass on old results.
    std::fill(left.begin(), left.end(), 7.0f);
    flags = 0;
    EXPECT_EQ(kErrNone, sound3::Sound3AudioContextSupplierProc(s, &flags, &stamp, 0, 64, buffers));
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(flags & kSonorelUnitRenderActionOutputIsSilence, kSonorelUnitRenderActionOutputIsSilence);
    // A render turned away by the hold must leave nothing counted when it returns.
    EXPECT_EQ(s->renderCount.load(), 0);
    // Balances the increment above, so that tear-down does not meet a hold still in force.
    s->renderHoldCount.fetch_sub(1);
}

// ---- Properties ----

TEST_F(SoundContext, PropertyClampsAndRefusals) {
    // One movie serves the whole test, and the steps share its state: several checks depend on
    // what the steps before them stored.
    ASSERT_NO_FATAL_FAILURE(Open(kSoundData + "pcm_s16le.mov"));
    ASSERT_NO_FATAL_FAILURE(SetUpContext());
    // An out-of-range gain is pulled into 0 to 128 and reported as success: 200 is stored as 128
    // and -1 as 0.
    struct GainCase {
        Float32 set, stored;
    } gains[] = {{200.0f, 128.0f}, {-1.0f, 0.0f}, {0.5f, 0.5f}};
    for (const GainCase& c : gains) {
        EXPECT_EQ(kErrNone, SetF32(FourCC("gain"), c.set));
        EXPECT_EQ(GetF32(FourCC("gain")), c.stored);
        // Setting the gain property raises this flag. Tests that want the gain to follow the
        // volume clear it first.
        EXPECT_TRUE(s->gainOverride);
    }
    // Unlike the gain, an out-of-range balance is refused. A refusal keeps the value before it, so
    // the rows depend on their order: 1.01 still finds the 128 stored by 1.0. The stored integer
    // is the balance times 128, so 0.5 becomes 64. NaN has its own row because it compares false
    // with both limits and would slip past a check that only looks for values outside them.
    struct BalanceCase {
        Float32 set;
        VYStatus want;
        SInt16 stored;
    } balances[] = {
        {1.0f, kErrNone, 128},
        {1.01f, kErrParam, 128},
        {-1.0f, kErrNone, -128},
        {std::numeric_limits<Float32>::quiet_NaN(), kErrParam, -128},
        {std::numeric_limits<Float32>::infinity(), kErrParam, -128},
        {-1e9f, kErrParam, -128},
        {0.5f, kErrNone, 64},
    };
    for (const BalanceCase& c : balances) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(c.want, SetF32(FourCC("bala"), c.set));
        EXPECT_EQ(s->balance, c.stored);
    }
    // The property converts back the other way: 64 / 128 is 0.5.
    EXPECT_FLOAT_EQ(GetF32(FourCC("bala")), 0.5f);
    // The preparation's priming frames are written once.
    UInt32 frames = 1024;
    // Zero is the state in which a write is taken. It is forced here so that the result does not
    // depend on what set-up left.
    s->primingFrames = 0;
    EXPECT_EQ(kErrNone, VYSetComponentProperty(mh, FourCC("sdqc"), FourCC("prim"), 4, &frames));
    frames = 2048;
    // The second write reports success although it is dropped, so a caller cannot tell from the
    // status.
    EXPECT_EQ(kErrNone, VYSetComponentProperty(mh, FourCC("sdqc"), FourCC("prim"), 4, &frames));
    EXPECT_EQ(s->primingFrames, 1024u);
    // Sizes, null values, read-only properties.
    Float32 f = 0;
    // A Float32 needs 4 bytes; 2 are offered.
    EXPECT_EQ(kErrPropertySizeMismatch, VYGetComponentProperty(mh, kAudi, FourCC("gain"), 2, &f, nullptr));
    EXPECT_EQ(kErrParam, VYSetComponentProperty(mh, kAudi, FourCC("gain"), 4, nullptr));
    UInt32 bits = 0;
    EXPECT_EQ(kErrPropertyReadOnly, VYSetComponentProperty(mh, kAudi, FourCC("mssz"), 4, &bits));
    EXPECT_EQ(kErrNone, VYGetComponentProperty(mh, kAudi, FourCC("mssz"), 4, &bits, nullptr));
    // The sample size in bits of the 16-bit PCM file.
    EXPECT_EQ(bits, 16u);
    // The performance counters: only 0 resets them.
    s->underflowCount = 3;
    s->deferredUnderflowCount = 2;
    UInt32 stalls = 0;
    EXPECT_EQ(kErrNone, VYGetComponentProperty(mh, FourCC("perf"), FourCC("stal"), 4, &stalls, nullptr));
    EXPECT_EQ(stalls, 5u);
    // Even the current value is refused. Writing 0 clears both counters, as the sum below shows.
    stalls = 5;
    EXPECT_EQ(kErrParam, VYSetComponentProperty(mh, FourCC("perf"), FourCC("stal"), 4, &stalls));
    stalls = 0;
    EXPECT_EQ(kErrNone, VYSetComponentProperty(mh, FourCC("perf"), FourCC("stal"), 4, &stalls));
    EXPECT_EQ(s->underflowCount.load() + s->deferredUnderflowCount.load(), 0u);
    UInt32 hadStall = 0;
    // The movie's own stall property still answers 1 after the counters have gone back to 0.
    EXPECT_EQ(kErrNone, VYGetMovieProperty(movie, FourCC("perf"), FourCC("mhst"), 4, &hadStall, nullptr));
    EXPECT_EQ(hadStall, 1u);
    // A time anchor with a zero scale is refused.
    TimeRecord anchors[2] = {};
    anchors[0].scale = 8000;
    EXPECT_EQ(kErrParam, VYSetComponentProperty(mh, kAudi, FourCC("mtts"), sizeof anchors, anchors));
    anchors[1].scale = 16000;
    anchors[0].value.lo = 800;
    anchors[1].value.lo = 3200;
    EXPECT_EQ(kErrNone, VYSetComponentProperty(mh, kAudi, FourCC("mtts"), sizeof anchors, anchors));
    // Both anchors are kept in samples at 8000 Hz. 800 at scale 8000 stays 800; 3200 at scale
    // 16000 is 0.2 seconds, which is 1600.
    EXPECT_EQ(s->anchorMediaSamples, 800);
    EXPECT_EQ(s->anchorRenderSamples, 1600);
}

// The track is stereo, so a layout is judged first by whether its size holds what it claims and
// then by whether it describes two channels.
TEST_F(SoundContext, ChannelLayouts) {
    ASSERT_NO_FATAL_FAILURE(Open(kSoundData + "pcm_s16le.mov"));
    ASSERT_NO_FATAL_FAILURE(SetUpContext());
    // Passed below with a size of 12, the three 4-byte fields before the descriptions. It is well
    // formed but describes one channel, so it is refused for its meaning.
    AudioChannelLayout mono{kSonorelChannelLayoutTag_Mono, 0, 0, {}};
    // Pointer and size are both kept, to show that a refusal neither frees nor replaces the stored
    // layout.
    const AudioChannelLayout* before = s->channelLayout;
    const UInt32 beforeSize = s->channelLayoutSize;
    EXPECT_EQ(kErrParam, VYSetComponentProperty(mh, kAudi, FourCC("tlay"), 12, &mono));
    EXPECT_EQ(before, s->channelLayout);
    EXPECT_EQ(beforeSize, s->channelLayoutSize);
    // Under the least size, and descriptions the size does not hold.
    EXPECT_EQ(kErrPropertySizeMismatch, VYSetComponentProperty(mh, kAudi, FourCC("tlay"), 8, &mono));
    // A 12-byte header that claims 268435456 descriptions. At 20 bytes each they would need more
    // than 5 billion bytes, a product that does not fit in 32 bits, so the size check has to hold
    // for such counts too.
    struct {
        UInt32 tag, bitmap, count;
    } lying{0, 0, 0x10000000};
    EXPECT_EQ(kErrPropertySizeMismatch, VYSetComponentProperty(mh, kAudi, FourCC("tlay"), 12, &lying));
    // A stereo layout equal in meaning replaces the stored copy.
    AudioChannelLayout stereo{kSonorelChannelLayoutTag_Stereo, 0, 0, {}};
    EXPECT_EQ(kErrNone, VYSetComponentProperty(mh, kAudi, FourCC("tlay"), 12, &stereo));
    ASSERT_NE(nullptr, s->channelLayout);
    EXPECT_EQ(s->channelLayout->mChannelLayoutTag, kSonorelChannelLayoutTag_Stereo);
    // This buffer is larger than the 12 bytes that were set, and the get accepts it.
    AudioChannelLayout back{};
    EXPECT_EQ(kErrNone, VYGetComponentProperty(mh, kAudi, FourCC("tlay"), sizeof back, &back, nullptr));
    EXPECT_EQ(back.mChannelLayoutTag, kSonorelChannelLayoutTag_Stereo);
}

// Its address is the insert's refCon, which is how the cleanup callback finds the counter.
struct InsertLog {
    int cleanups = 0;
};
void CountCleanup(void* refCon) {
    ++static_cast<InsertLog*>(refCon)->cleanups;
}
// Leaves the buffers alone: the test is about registering and disposing of the insert, not about
// its sound.
VYStatus PassThrough(void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, AudioBufferList*,
                     AudioBufferList*) {
    return kErrNone;
}

// The log is a local that the cleanup callback writes through, so the insert has to be removed
// before the test returns.
TEST_F(SoundContext, InsertsAreCopiedRegisteredAndDisposed) {
    ASSERT_NO_FATAL_FAILURE(Open(kSoundData + "pcm_s16le.mov"));
    ASSERT_NO_FATAL_FAILURE(SetUpContext());
    InsertLog log;
    AudioChannelLayout stereo{kSonorelChannelLayoutTag_Stereo, 0, 0, {}};
    VYAudioContextInsertRegistryInfo insert{&log,    12,          &stereo, 12,
                                            &stereo, PassThrough, nullptr, CountCleanup};
    // Null blocks and block sizes no copy can hold are refused.
    VYAudioContextInsertRegistryInfo bad = insert;
    bad.outputLayout = nullptr;
    EXPECT_EQ(kErrParam, VYSetComponentProperty(mh, kAudi, FourCC("regt"), sizeof bad, &bad));
    // Starts again from the good record, so that each refusal has a single cause.
    bad = insert;
    bad.reserved2 = static_cast<RefConType>(-1);
    EXPECT_EQ(kErrParam, VYSetComponentProperty(mh, kAudi, FourCC("regt"), sizeof bad, &bad));
    // Neither refusal left a half-made insert behind.
    EXPECT_EQ(nullptr, s->audioInsert);
    ASSERT_EQ(kErrNone, VYSetComponentProperty(mh, kAudi, FourCC("regt"), sizeof insert, &insert));
    // The handler keeps a record of its own, and the layouts it points to are copied as well, so
    // the caller's blocks need not outlive the call.
    auto* copy = static_cast<VYAudioContextInsertRegistryInfo*>(s->audioInsert);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(copy->inputLayout, &stereo);  // the blocks are the handler's own copies
    EXPECT_EQ(copy->outputLayout->mChannelLayoutTag, kSonorelChannelLayoutTag_Stereo);
    // The get gives back the caller's own refCon and callback but a null layout pointer, so the
    // handler's private copies are not handed out.
    VYAudioContextInsertRegistryInfo got{};
    ASSERT_EQ(kErrNone, VYGetComponentProperty(mh, kAudi, FourCC("regt"), sizeof got, &got, nullptr));
    EXPECT_EQ(got.refCon, &log);
    EXPECT_EQ(got.inputLayout, nullptr);
    EXPECT_EQ(got.cleanup, CountCleanup);
    // Replacing it disposes the old one; removing it the new one.
    ASSERT_EQ(kErrNone, VYSetComponentProperty(mh, kAudi, FourCC("regt"), sizeof insert, &insert));
    EXPECT_EQ(log.cleanups, 1);
    // A record of zeros is the request to remove the insert.
    VYAudioContextInsertRegistryInfo none{};
    ASSERT_EQ(kErrNone, VYSetComponentProperty(mh, kAudi, FourCC("regt"), sizeof none, &none));
    EXPECT_EQ(log.cleanups, 2);
    EXPECT_EQ(nullptr, s->audioInsert);
}

// Reads the hand-over property in both modes. Without synchronous mode an empty queue has nothing
// to give; with it, the read itself brings material in.
TEST_F(SoundContext, HandOverWithAnEmptyQueue) {
    ASSERT_NO_FATAL_FAILURE(Open(kSoundData + "pcm_s16le.mov"));
    SoundQueueElement* e = nullptr;
    EXPECT_EQ(kErrNotAvailableYet,
              VYGetComponentProperty(mh, FourCC("sdqc"), FourCC("inpd"), sizeof e, &e, nullptr));
    // The reported flags depend on the mode: 0x24 here and 0x28 once synchronous mode is on.
    UInt32 flags = 0;
    EXPECT_EQ(kErrNone,
              VYGetComponentPropertyInfo(mh, FourCC("sdqc"), FourCC("inpd"), nullptr, nullptr, &flags));
    EXPECT_EQ(flags, 0x24u);
    // Synchronous: the hand-over queues material first.
    const UInt8 on = 1;
    ASSERT_EQ(kErrNone, VYSetComponentProperty(mh, kAudi, FourCC("sync"), 1, &on));
    EXPECT_EQ(kErrNone,
              VYGetComponentPropertyInfo(mh, FourCC("sdqc"), FourCC("inpd"), nullptr, nullptr, &flags));
    EXPECT_EQ(flags, 0x28u);
    // No start has run, so the direction and the span to queue ahead are filled in by hand before
    // the hand-over is asked for.
    s->playingForward = 1;
    s->scheduleAheadTime = 100;
    EXPECT_EQ(kErrNone, VYGetComponentProperty(mh, FourCC("sdqc"), FourCC("inpd"), sizeof e, &e, nullptr));
    ASSERT_NE(nullptr, e);
    // The element arrives with its input state set and a chunk attached, so it is more than an
    // empty slot.
    EXPECT_EQ(e->inputState, 1);
    EXPECT_NE(nullptr, e->chunk);
}

// An 'adec' for Microsoft ADPCM without the thread-safe mark.
VYStatus UnsafeDecoderEntry(ComponentParameters* p, void*) {
    // Opening and closing succeed, so the component can be instantiated; other selectors, decoding
    // included, are refused.
    return p->what == kComponentOpenSelect || p->what == kComponentCloseSelect ? kErrNone
                                                                               : kErrBadComponentSelector;
}

TEST_F(SoundContext, ThreadModeNeedsAThreadSafeDecoder) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // The registration is not undone here and outlasts the test, so the flag keeps a repeated run
    // in the same process from adding the decoder twice.
    static bool registered = false;
    if (!registered) {
        ComponentRegistration r{};
        // The subtype contains a zero byte, so the code must be built from all four characters and
        // not stop at the first null. The flags of 0 are what leaves out the thread-safe mark.
        r.description = {FourCC("adec"), FourCC("ms\0\x02"), FourCC("test"), 0, 0};
        r.entry = UnsafeDecoderEntry;
        r.name = "Decoder of one thread";
        r.sourceFolder = "tests/media/sound";
        ASSERT_NE(nullptr, RegisterComponentWithEntry(r));
        registered = true;
    }
    ScopedTempDir dir;
    const std::string adpcm = dir.Join("ms.mov");
    ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i sine=r=8000:d=0.2 -c:a adpcm_ms " +
                            ShellQuoted(adpcm) + " 2>&1")
                     .status);
    // Mode 1 is granted to the PCM and AAC files but not to the one whose decoder lacks the mark,
    // while mode 2 is granted to that same file. Each row opens a new movie, so the 0 after the
    // refusal is the new handler's own value and not the 1 of the row before.
    struct Case {
        std::string file;
        UInt32 mode;
        VYStatus want;
        SInt32 stored;
    } cases[] = {
        {kSoundData + "pcm_s16le.mov", 1, kErrNone, 1},
        {kSoundData + "aac_stereo.mov", 1, kErrNone, 1},
        {adpcm, 1, kErrExpressionKind, 0},
        {adpcm, 2, kErrNone, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " mode " + std::to_string(c.mode));
        // Opened without a context, so the mode is chosen before any sub-context exists.
        ASSERT_NO_FATAL_FAILURE(Open(c.file, false));
        EXPECT_EQ(c.want, VYSetComponentProperty(mh, FourCC("thrd"), FourCC("mode"), 4, &c.mode));
        EXPECT_EQ(s->threadMode, c.stored);
    }
}

// ---- Mix settings ----

TEST_F(SoundContext, VolumeMuteAndEffectiveValues) {
    ASSERT_NO_FATAL_FAILURE(Open(kSoundData + "pcm_s16le.mov"));
    ASSERT_NO_FATAL_FAILURE(SetUpContext());
    // Volumes are 8.8 fixed point: 0x80 is 128 / 256 = 0.5. A negative volume is stored as its
    // positive value with the mute flag raised, so the old level is there when the sound is turned
    // on again.
    struct Case {
        SInt16 volume;
        Float32 gain;
        UInt8 muted;
        SInt16 stored;
    } cases[] = {
        {0xFF, 1.0f, 0, 0xFF},  // exactly 1.0, not 255/256
        {0x80, 0.5f, 0, 0x80},
        {-0x80, 0.5f, 1, 0x80},  // muted at the opposite level
        {0x100, 1.0f, 0, 0x100},
    };
    // Cleared so that the gain being checked comes from the volume and not from a gain set as a
    // property.
    s->gainOverride = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        ASSERT_EQ(kErrNone, MediaSetVolume(mh, c.volume));
        EXPECT_EQ(s->volume, c.stored);
        EXPECT_EQ(s->muted, c.muted);
        // The gain sent stays 0.5 in the muted row: muting does not travel as a gain of 0. Exact
        // comparison is fine because 0.5 and 1.0 have exact float values.
        EXPECT_EQ(s->lastSentGain, c.gain);
        EXPECT_EQ(GetF32(FourCC("gain")), c.gain);
    }
    SInt16 v = 0;
    EXPECT_EQ(kErrNone, MediaGetEffectiveVolume(mh, &v));
    // The level left by the last row, with no input scaling it.
    EXPECT_EQ(v, 0x100);
    EXPECT_EQ(kErrParam, MediaGetEffectiveVolume(mh, nullptr));
    EXPECT_EQ(kErrParam, MediaGetEffectiveSoundBalance(mh, nullptr));
}

// Makes one file for each rate, because the treble corner depends on the rate. 3583.125 is 11025
// times 0.325; the same factor would give 7166.25 at 22050 and 15600 at 48000, and both of those
// rows expect 6000 instead.
TEST_F(SoundContext, TrebleShelfAndMeters) {
    ScopedTempDir dir;
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        int rate;
        int channels;
        Float32 treble;
    } cases[] = {{11025, 1, 3583.125f}, {22050, 2, 6000.0f}, {48000, 2, 6000.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // The rates differ from row to row, so the file names do not collide in the shared
        // directory.
        const std::string path = dir.Join("t" + std::to_string(c.rate) + ".mov");
        ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i sine=r=" + std::to_string(c.rate) +
                                ":d=0.1 -ac " + std::to_string(c.channels) + " -c:a pcm_s16le " +
                                ShellQuoted(path) + " 2>&1")
                         .status);
        ASSERT_NO_FATAL_FAILURE(Open(path));
        ASSERT_NO_FATAL_FAILURE(SetUpContext());
        ASSERT_EQ(kErrNone, MediaSetSoundBassAndTreble(mh, 64, -32));
        SInt16 bass = 0, treble = 0;
        EXPECT_EQ(kErrNone, MediaGetSoundBassAndTreble(mh, &bass, &treble));
        EXPECT_EQ(bass, 64);
        EXPECT_EQ(treble, -32);
        Float32 frequency = 0;
        // Asks the sub-context rather than the handler, so the check covers the value that reached
        // the processing chain.
        ASSERT_EQ(kErrNone, AudioContextSendMessage(static_cast<ComponentInstance>(s->audioContext),
                                                 kAudioContextMessageClassParameter, FourCC("aech"),
                                                 kAudioContextMessageGet, nullptr, nullptr, &frequency));
        EXPECT_FLOAT_EQ(frequency, c.treble);
        // Metering off: -2209 and -200 dB levels.
        struct {
            UInt32 count;
            Float32 levels[2];
        } record{2, {1, 1}};
        EXPECT_EQ(kErrStateForbids,
                  VYGetComponentProperty(mh, kAudi, FourCC("mtra"), sizeof record, &record, nullptr));
        EXPECT_EQ(record.levels[0], -200.0f);
        EXPECT_EQ(record.levels[1], -200.0f);
        // A mono track's meter repeats the left byte.
        ASSERT_EQ(kErrNone, MediaSetSoundLevelMeteringEnabled(mh, true));
        LevelMeterInfo info{};
        EXPECT_EQ(kErrNone, MediaGetSoundLevelMeterInfo(mh, &info));
        // The meter reports the track's channel count, 1 or 2, not a fixed pair.
        EXPECT_EQ(info.numChannels, c.channels);
        if (c.channels == 1) { EXPECT_EQ(info.leftMeter, info.rightMeter); }
    }
}

// ---- Non-primary sources and tweens ----

struct Completions {
    std::vector<RefConType> done;
    // Each completion must carry status 0 and flags 3, whether the data was released, flushed,
    // applied at once or found no slot.
    static void Proc(VYStatus status, SInt16 flags, RefConType refCon) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(flags, 3);
        Log()->done.push_back(refCon);
    }
    // Returns a reference to the pointer, so that a test can assign to it.
    static Completions*& Log() {
        static Completions* log = nullptr;
        return log;
    }
};

TEST_F(SoundContext, TweensAreReleasedOneSecondBehindAndTheirCompletionsCalled) {
    ASSERT_NO_FATAL_FAILURE(Open(kSoundData + "pcm_s16le.mov"));
    ASSERT_NO_FATAL_FAILURE(SetUpContext());
    Completions log;
    Completions::Log() = &log;
    // A tween from 0 to 0x100 over the times 0 to 100, with the rest of the record zero.
    struct {
        SInt16 start, end;
        SInt32 t0, t1;
        UInt8 rest[80];
    } tween{0, 0x100, 0, 100, {}};
    // Two tweens of input 1 (type 0: not named by any input map, no ramps), one of input 2.
    const SoundTweenData early{&tween, 0, 100, 0, 100, 0, 100};
    // The same tween moved on by 2000, so that it is still pending when the early ones are
    // released.
    const SoundTweenData late{&tween, 2000, 2100, 2000, 2100, 0, 100};
    SInt32 seed = 0;
    // Queues one tween under a reference that serves as its label in the log.
    auto queue = [&](SInt32 input, const SoundTweenData& d, RefConType ref) {
        MediaSourceDataCompletion completion{Completions::Proc, ref};
        return MediaQueueNonPrimarySourceData(mh, input, seed, nullptr, const_cast<SoundTweenData*>(&d),
                                              sizeof d, &completion, nullptr, nullptr, 0);
    };
    ASSERT_EQ(kErrNone, queue(1, early, 11));
    ASSERT_EQ(kErrNone, queue(1, late, 12));
    ASSERT_EQ(kErrNone, queue(2, early, 21));
    EXPECT_EQ(s->tweensInUse, 3);
    EXPECT_EQ(s->inputs[0].modifierType, 0u);
    // Malformed data is ignored.
    SoundTweenData shortData = early;
    MediaSourceDataCompletion completion{Completions::Proc, 99};
    EXPECT_EQ(kErrNone, MediaQueueNonPrimarySourceData(mh, 1, 0, nullptr, &shortData, 28, &completion, nullptr,
                                                    nullptr, 0));
    EXPECT_EQ(s->tweensInUse, 3);
    // At 1.05 s the early tweens (ending at 0.1 s) are not yet a second behind; at 1.2 s they are.
    s->absRate = 0x10000;
    sound3::ReleaseBulkTweens(s, -1, 1050);
    EXPECT_TRUE(log.done.empty());
    // An input of -1 covers all inputs, which is why labels 11 and 21 both come back. Label 12
    // ends at 2100 and stays.
    sound3::ReleaseBulkTweens(s, -1, 1200);
    EXPECT_EQ(log.done, (std::vector<RefConType>{11, 21}));
    // Flushing input 1 releases its remaining tween only.
    ASSERT_EQ(kErrNone, queue(2, late, 22));
    ASSERT_EQ(kErrNone, MediaFlushNonPrimarySourceData(mh, 1));
    EXPECT_EQ(log.done, (std::vector<RefConType>{11, 21, 12}));
    EXPECT_EQ(s->tweensInUse, 1);
    // A table whose count says there is room where there is none completes the data anyway.
    s->tweensInUse = 0;
    for (SInt32 i = 0; i < s->tweenCapacity; ++i)
        s->tweens[i].inputIndex = 5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(kErrNone, queue(2, early, 23));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Tween list count invalid?!"), std::string::npos);
    // The caller still hears about its data, which it could otherwise wait for without end.
    EXPECT_EQ(log.done.back(), 23);
    // -1 marks a free slot. The table is emptied before the log goes, so no completion is left to
    // arrive without one.
    for (SInt32 i = 0; i < s->tweenCapacity; ++i)
        s->tweens[i].inputIndex = -1;
    Completions::Log() = nullptr;
}

TEST_F(SoundContext, ImmediateVolumeAndBalanceFromTheInputMap) {
    ASSERT_NO_FATAL_FAILURE(Open(kSoundData + "pcm_s16le.mov"));
    ASSERT_NO_FATAL_FAILURE(SetUpContext());
    // Input 1 is a volume, input 2 a balance.
    VYAtomContainer map = NewTrackInputMap({{1, 3}, {2, 4}});
    // The map is the test's own: it must stay alive while the handler uses it and is disposed of
    // at the end.
    ASSERT_NE(nullptr, map);
    ASSERT_EQ(kErrNone, MediaTrackInputMapChanged(mh, map));
    s->gainOverride = 0;
    Completions log;
    Completions::Log() = &log;
    MediaSourceDataCompletion completion{Completions::Proc, 7};
    // Input volumes follow the same rule as the track's: 0xFF is exactly 1.0, and 0x40 is 64 / 256
    // = 0.25.
    SInt16 value = 0xFF;
    ASSERT_EQ(kErrNone, MediaSetNonPrimarySourceData(mh, 1, 0, nullptr, &value, 2, &completion, nullptr, 0));
    EXPECT_EQ(s->gainScale, 1.0f);
    value = 0x40;
    ASSERT_EQ(kErrNone, MediaSetNonPrimarySourceData(mh, 1, 0, nullptr, &value, 2, &completion, nullptr, 0));
    EXPECT_EQ(s->gainScale, 0.25f);
    value = -64;
    ASSERT_EQ(kErrNone, MediaSetNonPrimarySourceData(mh, 2, 0, nullptr, &value, 2, &completion, nullptr, 0));
    SInt16 balance = 0;
    // The input's balance takes the place of the track's own for as long as it is set.
    EXPECT_EQ(kErrNone, MediaGetEffectiveSoundBalance(mh, &balance));
    EXPECT_EQ(balance, -64);
    // No value: back to the track's own balance.
    ASSERT_EQ(kErrNone, MediaSetNonPrimarySourceData(mh, 2, 0, nullptr, nullptr, 0, &completion, nullptr, 0));
    EXPECT_EQ(kErrNone, MediaGetEffectiveSoundBalance(mh, &balance));
    EXPECT_EQ(balance, s->balance);
    // One completion for each of the four calls so far, the one without data included.
    EXPECT_EQ(log.done.size(), 4u);
    // A new map: the next data reads the type again (input 1 is now a balance).
    ASSERT_EQ(kErrNone, MediaReferencesChanged(mh));
    EXPECT_EQ(s->gainScale, 1.0f);
    VYAtomContainer other = NewTrackInputMap({{1, 4}});
    ASSERT_NE(nullptr, other);
    ASSERT_EQ(kErrNone, MediaTrackInputMapChanged(mh, other));
    // Had the old type been kept, 32 would count as a volume and give a scale of 0.125. The
    // balance of 32 and the scale of 1.0 show that the type was read again.
    value = 32;
    ASSERT_EQ(kErrNone, MediaSetNonPrimarySourceData(mh, 1, 0, nullptr, &value, 2, &completion, nullptr, 0));
    EXPECT_EQ(kErrNone, MediaGetEffectiveSoundBalance(mh, &balance));
    EXPECT_EQ(balance, 32);
    EXPECT_EQ(s->gainScale, 1.0f);
    // Takes the handler off the map before the containers are disposed of.
    MediaTrackInputMapChanged(mh, nullptr);
    VYDisposeAtomContainer(map);
    VYDisposeAtomContainer(other);
    Completions::Log() = nullptr;
}

// Handing the handler an output component makes the movie use that component's device. That means
// a new parent context, and the sub-context has to be made again under it.
TEST_F(SoundContext, SoundOutputComponentMovesTheMovieToItsDevice) {
    ASSERT_NO_FATAL_FAILURE(Open(kSoundData + "pcm_s16le.mov"));
    ASSERT_NO_FATAL_FAILURE(SetUpContext());
    const SonorelDeviceID other = VYAudioAddDevice("SoundContextOther", 8000);
    ASSERT_NE(other, 0u);
    Component c = nullptr;
    // The component stands for the new device; the test opens an instance of it and has to close
    // that itself.
    ASSERT_EQ(kErrNone, VYSoundOutputComponentForDevice(other, &c));
    ComponentInstance output = nullptr;
    ASSERT_EQ(kErrNone, OpenAComponent(c, &output));
    VYAudioContextRef before = nullptr;
    ASSERT_EQ(kErrNone, GetMovieAudioContext(movie, &before));
    ASSERT_EQ(kErrNone, MediaSetSoundOutputComponent(mh, output));
    VYAudioContextRef after = nullptr;
    ASSERT_EQ(kErrNone, GetMovieAudioContext(movie, &after));
    EXPECT_NE(before, after);
    EXPECT_EQ(after, s->parentAudioContext);
    EXPECT_TRUE(s->audioContextReady);  // set up again under the new parent
    // Made by this test, so it is released as soon as the lookup is done.
    BKStringRef key =
        BKStringCreateWithCString(nullptr, kVYAudioContextClientInfoDeviceUID, kBKStringEncodingUTF8);
    BKTypeRef uid = nullptr;
    ASSERT_EQ(kErrNone, VYAudioContextGetClientInfo(after, key, &uid));
    BKRelease(key);
    char name[64] = {};
    ASSERT_TRUE(
        BKStringGetCString(reinterpret_cast<BKStringRef>(uid), name, sizeof name, kBKStringEncodingUTF8));
    EXPECT_STREQ(name, "SoundContextOther");
    ComponentInstance got = nullptr;
    EXPECT_EQ(kErrNone, MediaGetSoundOutputComponent(mh, &got));
    EXPECT_EQ(got, output);
    // The same device again changes nothing.
    EXPECT_EQ(kErrNone, MediaSetSoundOutputComponent(mh, output));
    VYAudioContextRef again = nullptr;
    ASSERT_EQ(kErrNone, GetMovieAudioContext(movie, &again));
    EXPECT_EQ(again, after);
    // The handler returns the very instance it was given, so it has to let go of it before the
    // instance is closed.
    MediaSetSoundOutputComponent(mh, nullptr);
    CloseComponent(output);
}

TEST_F(SoundContext, EqualiserBands) {
    ASSERT_NO_FATAL_FAILURE(Open(kSoundData + "pcm_s16le.mov"));
    ASSERT_NO_FATAL_FAILURE(SetUpContext());
    // Room for 8 bands although 4 are asked for, so that the get can be tried with too little room
    // and with too much. The zeros passed in are not the bands used: the get writes the handler's
    // own frequencies.
    Fixed frequencies[8] = {};
    MediaEQSpectrumBands bands{4, frequencies};
    ASSERT_EQ(kErrNone, MediaSetSoundEqualizerBands(mh, &bands));
    EXPECT_EQ(s->bandCount, 4);
    ASSERT_NE(nullptr, s->analyser);
    bands.count = 2;  // too little room
    EXPECT_EQ(kErrParam, MediaGetSoundEqualizerBands(mh, &bands));
    bands.count = 8;
    ASSERT_EQ(kErrNone, MediaGetSoundEqualizerBands(mh, &bands));
    // The count goes in as the room available and comes back as the bands written.
    EXPECT_EQ(bands.count, 4);
    // 100 in 16.16 fixed point.
    EXPECT_EQ(frequencies[0], 100 << 16);
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(frequencies[i], frequencies[i - 1]);
    // Stopped: the levels are 0.
    UInt8 levels[4] = {9, 9, 9, 9};
    s->effectiveRate = 0;
    EXPECT_EQ(kErrNone, MediaGetSoundEqualizerBandLevels(mh, levels));
    EXPECT_EQ(levels[3], 0);
    // No bands: the analyser goes.
    MediaEQSpectrumBands none{0, nullptr};
    ASSERT_EQ(kErrNone, MediaSetSoundEqualizerBands(mh, &none));
    EXPECT_EQ(nullptr, s->analyser);
    // With no bands set the levels are refused, unlike the stopped case, which succeeds with
    // zeros.
    EXPECT_EQ(kErrParam, MediaGetSoundEqualizerBandLevels(mh, levels));
}

}  // namespace
