// The base effect component against a recording effect: the band calls made by hand, with hand-built
// sources, queues and effect descriptions, and every protocol call checked with its records.
#include "effects/base/generic_effect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "effects/framework/effect_kit.h"
#include "effects/framework/rotate_random.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/threads/threads.h"
#include "host/timebase/timebase.h"
#include "tests/support/recording_effect.h"

using namespace vistrel::test;

namespace {

// An effect description: 'src ' atoms naming sources, or nested effects.
struct Desc {
    VYAtomContainer c = nullptr;
    Desc() { VYNewAtomContainer(&c); }
    ~Desc() { VYDisposeAtomContainer(c); }
    VYAtom Source(VYAtom parent, int32_t id, OSType name) {
        uint8_t b[4];
        StoreBE32(b, name);
        VYAtom a = 0;
        VYInsertChild(c, parent, kVYEffectSourceAtom, id, 0, 4, b, &a);
        return a;
    }
    VYAtom Nested(VYAtom parent, int32_t id, OSType type) {
        VYAtom a = 0;
        VYInsertChild(c, parent, kVYEffectSourceAtom, id, 0, 0, nullptr, &a);
        uint8_t b[4];
        StoreBE32(b, type);
        VYInsertChild(c, a, kVYEffectWhatAtom, 1, 0, 4, b, nullptr);
        return a;
    }
};

struct Entry {
    CDSequenceDataSourceQueueEntry e{};
};

class GenericEffectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VistrelInitialize();
        ASSERT_EQ(OpenAComponent(RecordingEffectComponent(), &effect), kErrNone);
        RecordingEffects().Clear();
        BaseCodecCapabilities caps{};
        ASSERT_EQ(ImageCodecInitialize(effect, &caps), kErrNone);
        EXPECT_EQ(caps.frameStorageSize, static_cast<int32_t>(sizeof(GenericEffectFrameState)));
        EXPECT_EQ(caps.canQueue, 0);
        for (auto& s : states) s = GenericEffectFrameState{};
        for (int i = 0; i < 32; ++i) bands[i].frameStorage = &states[i];
        for (int i = 0; i < 3; ++i) {
            sources[i].sourceType = kVYEffectRawSourceName[i];
            sources[i].next = i < 2 ? &sources[i + 1] : nullptr;
            ImageDescriptionFields f{};
            f.cType = FourCC("raw ");
            f.width = 2;
            f.height = 2;
            f.depth = 32;
            f.clutID = -1;
            NewImageDescription(f, &descs[i]);
            sources[i].dataDescription = descs[i];
            sources[i].dataPtr = pixels[i];
            sources[i].dataSize = sizeof pixels[i];
        }
        p.sourceData = &sources[0];
    }
    void TearDown() override {
        CloseComponent(effect);
        for (Handle h : descs) DisposeHandle(h);
        RecordingEffects().Clear();
    }
    void Use(const Desc& d) {
        p.data = *d.c;
        p.bufferSize = static_cast<int32_t>(GetHandleSize(d.c));
    }
    VYStatus Begin(int band, int32_t frameNumber, uint16_t seed = 7) {
        p.frameNumber = frameNumber;
        p.majorSourceChangeSeed = seed;
        p.conditionFlags = 0;
        return ImageCodecBeginBand(effect, &p, &bands[band], 0);
    }
    const RecordedEffectCall& LastBegin() {
        for (size_t i = RecordingEffects().calls.size(); i-- > 0;)
            if (RecordingEffects().calls[i].call == EffectCall::kBegin) return RecordingEffects().calls[i];
        static RecordedEffectCall none{};
        ADD_FAILURE() << "no Begin";
        return none;
    }
    ComponentInstance effect = nullptr;
    CodecDecompressParams p{};
    CDSequenceDataSource sources[3]{};
    ImageDescriptionHandle descs[3]{};
    uint8_t pixels[3][16]{};
    GenericEffectFrameState states[32]{};
    BaseCodecBandRecord bands[32]{};
};

TEST_F(GenericEffectTest, NoSourceListOrNoDescriptionFailsBeforeTheEffect) {
    Desc d;
    d.Source(0, 1, FourCC("srcA"));
    Use(d);
    p.sourceData = nullptr;
    EXPECT_EQ(Begin(0, 1), kErrEffectNoSourceList);
    p.sourceData = &sources[0];
    p.data = nullptr;
    EXPECT_EQ(Begin(0, 1), kErrEffectNoSourceList);
    EXPECT_EQ(RecordingEffects().Count(EffectCall::kBegin), 0);
    // Without a slot, DrawBand cancels the frame.
    EXPECT_EQ(ImageCodecDrawBand(effect, &bands[0]), kErrParam);
    EXPECT_EQ(RecordingEffects().Count(EffectCall::kCancel), 1);
}

TEST_F(GenericEffectTest, SourceRecordsNestedEffectsAndTheirErrors) {
    Desc d;
    d.Source(0, 1, FourCC("srcA"));
    VYAtom nested = d.Nested(0, 2, FourCC("dslv"));
    d.Source(nested, 1, FourCC("srcB"));
    d.Source(nested, 2, FourCC("srcC"));
    Use(d);
    ASSERT_EQ(Begin(0, 1), kErrNone);
    const RecordedEffectCall b = LastBegin();
    ASSERT_EQ(b.sources.size(), 4u);
    EXPECT_EQ(b.sources[0].effectType, 0u);
    EXPECT_EQ(b.sources[0].source, &sources[0]);
    EXPECT_EQ(b.sources[1].effectType, FourCC("dslv"));
    EXPECT_EQ(b.sources[2].source, &sources[1]);
    EXPECT_EQ(b.sources[2].depth, 1);
    EXPECT_EQ(b.sources[3].source, &sources[2]);
    EXPECT_EQ(b.frame.recordSize, 56);
    EXPECT_EQ(b.frame.flags, 1);
    EXPECT_EQ(b.frame.source->effectDescriptionData, p.data);
    // A nested first-level source: the frame is cancelled, not drawn.
    EXPECT_EQ(ImageCodecDrawBand(effect, &bands[0]), kErrNone);
    EXPECT_EQ(RecordingEffects().Count(EffectCall::kRenderFrame), 0);
    EXPECT_EQ(RecordingEffects().Count(EffectCall::kCancel), 1);
    // Conversion asked of a nested record.
    EXPECT_EQ(ImageCodecEffectConvertEffectSourceToFormat(effect, b.frame.source->next, descs[0]), kErrParam);
    ImageCodecEndBand(effect, &bands[0], 0, 0);

    struct Case {
        const char* what;
        int shape;
        VYStatus status;
    } cases[] = {
        {"a name the list lacks", 0, kErrEffectSourceNotFound},
        {"IDs 1 and 3 of two", 1, kErrEffectSourceNotFound},
        {"a source with neither description nor queue", 2, kErrEffectSourceEmpty},
        {"nesting 17 deep", 3, kErrParam},
        {"1025 sources", 4, kErrParam},
        {"a nested effect whose type is 0", 5, kErrParam},
    };
    int frame = 10;
    for (const Case& c : cases) {
        Desc e;
        if (c.shape == 0) e.Source(0, 1, FourCC("srcZ"));
        if (c.shape == 1) {
            e.Source(0, 1, FourCC("srcA"));
            e.Source(0, 3, FourCC("srcB"));
        }
        if (c.shape == 2) e.Source(0, 1, FourCC("srcC"));
        if (c.shape == 3) {
            VYAtom at = 0;
            for (int i = 0; i < 17; ++i) at = e.Nested(at, 1, FourCC("dslv"));
            e.Source(at, 1, FourCC("srcA"));
        }
        if (c.shape == 5) e.Source(e.Nested(0, 1, 0), 1, FourCC("srcA"));
        if (c.shape == 4)
            for (int i = 1; i <= 1025; ++i) e.Source(0, i, FourCC("srcA"));
        ImageDescriptionHandle kept = sources[2].dataDescription;
        if (c.shape == 2) sources[2].dataDescription = nullptr;
        Use(e);
        EXPECT_EQ(Begin(0, ++frame), c.status) << c.what;
        sources[2].dataDescription = kept;
        ImageCodecEndBand(effect, &bands[0], 0, 0);
    }
}

TEST_F(GenericEffectTest, QueuedFramesAreChosenByTime) {
    Desc d;
    d.Source(0, 1, FourCC("srcA"));
    Use(d);
    uint8_t data[3][16]{};
    CDSequenceDataSourceQueueEntry e[3]{};
    const int32_t starts[3] = {100, 200, 400};
    for (int i = 0; i < 3; ++i) {
        e[i].data = data[i];
        e[i].dataSize = 16;
        e[i].frameTime = starts[i];
        e[i].frameDuration = 100;
        e[i].timeScale = 600;
        e[i].dataDesc = descs[0];
    }
    QHdr queue{};
    for (auto& x : e) Enqueue(reinterpret_cast<QElemPtr>(&x), &queue);
    sources[0].dataQueue = &queue;
    TimeBase tb = NewTimeBase();
    SetTimeBaseRate(tb, 0);
    ImageCodecSetTimeBase(effect, tb);
    ICMFrameTimeRecord sync{};
    sync.scale = 600;
    sync.value = 0;
    sync.duration = 1000;
    p.syncFrameTime = &sync;
    struct Case {
        int32_t t;
        int chosen;
    } cases[] = {{150, 0}, {200, 0}, {250, 1}, {350, 2}, {50, 0}, {999, 2}, {400, 2}};
    int frame = 0;
    for (const Case& c : cases) {
        SetTimeBaseValue(tb, c.t, 600);
        sources[0].dataPtr = nullptr;
        ASSERT_EQ(Begin(0, ++frame), kErrNone) << c.t;
        EXPECT_EQ(sources[0].dataPtr, data[c.chosen]) << "time " << c.t;
        EXPECT_EQ(LastBegin().sources[0].lastTranslatedFrameTime, starts[c.chosen]) << c.t;
        ImageCodecEndBand(effect, &bands[0], 0, 0);
    }
    // An entry without data gives way to the head or the last entry; both without data is kErrParam.
    e[1].data = nullptr;
    SetTimeBaseValue(tb, 250, 600);
    ASSERT_EQ(Begin(0, ++frame), kErrNone);
    EXPECT_EQ(sources[0].dataPtr, data[2]);
    ImageCodecEndBand(effect, &bands[0], 0, 0);
    e[2].data = nullptr;
    EXPECT_EQ(Begin(0, ++frame), kErrParam);
    ImageCodecEndBand(effect, &bands[0], 0, 0);
    QHdr empty{};
    sources[0].dataQueue = &empty;
    EXPECT_EQ(Begin(0, ++frame), kErrParam);
    ImageCodecEndBand(effect, &bands[0], 0, 0);
    // With the codec's own frame time, a first-level source cannot be served.
    sources[0].dataQueue = &queue;
    p.syncFrameTime = nullptr;
    ICMFrameTimeRecord ft{};
    ft.scale = 600;
    p.frameTime = &ft;
    EXPECT_EQ(Begin(0, ++frame), kErrCodecCantWhen);
    ImageCodecEndBand(effect, &bands[0], 0, 0);
    p.frameTime = nullptr;
    sources[0].dataQueue = nullptr;
    DisposeTimeBase(tb);
}

int gConversions = 0;
VYStatus CountingConversion(void* refCon, int32_t, Handle, Handle, void*, int32_t, void**, int32_t*) {
    ++gConversions;
    (void)refCon;
    return kErrNone;
}

TEST_F(GenericEffectTest, AnUnchangedFrameIsNotConvertedTwice) {
    Desc d;
    d.Source(0, 1, FourCC("srcA"));
    Use(d);
    uint8_t data[16]{};
    CDSequenceDataSourceQueueEntry e{};
    e.data = data;
    e.dataSize = 16;
    e.frameTime = 0;
    e.frameDuration = 600;
    e.timeScale = 600;
    e.dataDesc = descs[0];
    QHdr queue{};
    Enqueue(reinterpret_cast<QElemPtr>(&e), &queue);
    sources[0].dataQueue = &queue;
    sources[0].transferProc = CountingConversion;
    sources[0].transferRefcon = &sources[0];
    gConversions = 0;
    ASSERT_EQ(Begin(0, 1), kErrNone);
    // No format asked for yet: the effect is told to set itself up again.
    EXPECT_EQ(LastBegin().conditionFlags, static_cast<int32_t>(0xFFFFFFFF));
    ASSERT_EQ(ImageCodecEffectConvertEffectSourceToFormat(effect, LastBegin().frame.source, descs[1]), kErrNone);
    EXPECT_EQ(gConversions, 1);
    ImageCodecEndBand(effect, &bands[0], 0, 0);
    // The host delivered it converted (another description): the same frame again is left alone.
    sources[0].dataDescription = descs[1];
    ASSERT_EQ(Begin(0, 1), kErrNone);
    EXPECT_EQ(gConversions, 1);
    EXPECT_EQ(LastBegin().conditionFlags, 0);
    ImageCodecEndBand(effect, &bands[0], 0, 0);
    // Another frame of the queue is converted to the format asked for.
    e.frameTime = 1;
    ASSERT_EQ(Begin(0, 1), kErrNone);
    EXPECT_EQ(gConversions, 2);
    ImageCodecEndBand(effect, &bands[0], 0, 0);
    sources[0].dataQueue = nullptr;
    sources[0].transferProc = nullptr;
}

TEST_F(GenericEffectTest, ThirtySlotsInFlightThenNoFreeSlot) {
    Desc d;
    d.Source(0, 1, FourCC("srcA"));
    Use(d);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(Begin(i, 100 + i), kErrNone) << i;
    EXPECT_EQ(Begin(30, 200), kErrEffectNoFreeSlot);
    ImageCodecEndBand(effect, &bands[30], 0, 0);
    ImageCodecEndBand(effect, &bands[3], 0, 0);
    EXPECT_EQ(Begin(30, 201), kErrNone);
    // Two frames in flight keep their own reference constants.
    const auto& calls = RecordingEffects().calls;
    EXPECT_NE(calls[0].frameAddress, calls[1].frameAddress);
    ASSERT_EQ(ImageCodecDrawBand(effect, &bands[0]), kErrNone);
    EXPECT_EQ(RecordingEffects().calls.back().call, EffectCall::kRenderFrame);
    EXPECT_EQ(RecordingEffects().calls.back().frameAddress, &states[0].frame);
    for (int i = 0; i <= 30; ++i)
        if (i != 3) ImageCodecEndBand(effect, &bands[i], 0, 0);
}

TEST_F(GenericEffectTest, TheSeedMovesWithTheFrameNumberAndWraps) {
    Desc d;
    d.Source(0, 1, FourCC("srcA"));
    Use(d);
    ASSERT_EQ(Begin(0, 1, 65535), kErrNone);
    const uint16_t first = LastBegin().majorSeed;
    ImageCodecEndBand(effect, &bands[0], 0, 0);
    ASSERT_EQ(Begin(0, 1, 65535), kErrNone);
    EXPECT_EQ(LastBegin().majorSeed, first) << "same frame, same seed";
    ImageCodecEndBand(effect, &bands[0], 0, 0);
    ASSERT_EQ(Begin(0, 2, 65535), kErrNone);
    EXPECT_EQ(LastBegin().majorSeed, static_cast<uint16_t>(first + 1)) << "wraps at 65536";
    ImageCodecEndBand(effect, &bands[0], 0, 0);
}

TEST_F(GenericEffectTest, ASourceChangeDuringBeginBeginsAgainAtMostFourTimes) {
    Desc d;
    d.Source(0, 1, FourCC("srcA"));
    Use(d);
    int reports = 1;
    RecordingEffects().beginHook = [&](ComponentInstance base, CodecDecompressParams*) {
        if (reports-- > 0) ImageCodecSourceChanged(base, 900, 0, &sources[0], nullptr);
    };
    ASSERT_EQ(Begin(0, 1), kErrNone);
    EXPECT_EQ(RecordingEffects().Count(EffectCall::kBegin), 2);
    EXPECT_EQ(RecordingEffects().Count(EffectCall::kCancel), 1);
    EXPECT_EQ(LastBegin().majorSeed, 900 + 1) << "the reported seed and the frame change";
    ImageCodecEndBand(effect, &bands[0], 0, 0);
    RecordingEffects().calls.clear();
    static uint32_t seed = 1000;
    RecordingEffects().beginHook = [&](ComponentInstance base, CodecDecompressParams*) {
        ImageCodecSourceChanged(base, ++seed, 0, &sources[0], nullptr);
    };
    EXPECT_EQ(Begin(0, 2), kErrNone);
    EXPECT_EQ(RecordingEffects().Count(EffectCall::kBegin), 4);
    ImageCodecEndBand(effect, &bands[0], 0, 0);
}

TEST_F(GenericEffectTest, FrameRecordTimesOnBothRoads) {
    Desc none;  // no sources: with the codec's own frame time the effect is still reached
    VYInsertChild(none.c, 0, FourCC("what"), 1, 0, 4, "chnl", nullptr);
    Use(none);
    struct Case {
        int32_t flags;
        Fixed rate;
        TimeValue64 expectStart;
        int32_t expectDuration;
    } cases[] = {
        {0, 0x10000, 1200, 300},
        {1, 0x10000, 600, 1800},
        {0, -0x10000, 1200 - 300, 300},
        {1, -0x10000, 600 - 300, 1800},
    };
    int frame = 0;
    for (const Case& c : cases) {
        ICMFrameTimeRecord ft{};
        ft.value = 1200;
        ft.scale = 600;
        ft.duration = 300;
        ft.rate = c.rate;
        ft.flags = c.flags;
        ft.virtualStartTime = 600;
        ft.virtualDuration = 1800;
        p.frameTime = &ft;
        ASSERT_EQ(Begin(0, ++frame), kErrNone);
        const EffectFrameRecord f = LastBegin().frame;
        EXPECT_EQ(f.frameTimeValue, 1200);
        EXPECT_EQ(f.virtualStartTime, c.expectStart) << c.flags << " " << c.rate;
        EXPECT_EQ(f.virtualDuration, c.expectDuration);
        EXPECT_EQ(f.effectDuration, 20);
        EXPECT_EQ(f.recordSize, 56);
        EXPECT_EQ(f.flags, 1);
        EXPECT_EQ(f.frameRate, c.rate);
        ImageCodecEndBand(effect, &bands[0], 0, 0);
    }
    p.frameTime = nullptr;
    // Drawn against the time base: its time, clamped into the segment by the rate's sign.
    TimeBase tb = NewTimeBase();
    ImageCodecSetTimeBase(effect, tb);
    // In whole seconds, so that the running time base cannot move a value between set and read.
    ICMFrameTimeRecord sync{};
    sync.value = 1200;
    sync.scale = 1;
    sync.duration = 600;
    p.syncFrameTime = &sync;
    struct Sync {
        Fixed rate;
        TimeValue now;
        TimeValue64 expectTime;
        TimeValue64 expectStart;
    } syncs[] = {
        {0x10000, 1500, 1500, 1200},
        {0x10000, 5000, 1799, 1200},
        {-0x10000, 300, 600, 600},
        {-0x10000, 900, 900, 600},
    };
    for (const Sync& s : syncs) {
        SetTimeBaseRate(tb, 0);
        SetTimeBaseValue(tb, s.now, 1);
        SetTimeBaseRate(tb, s.rate);
        ASSERT_EQ(Begin(0, ++frame), kErrNone);
        const EffectFrameRecord f = LastBegin().frame;
        EXPECT_EQ(f.frameTimeValue, s.expectTime) << s.rate << " at " << s.now;
        EXPECT_EQ(f.virtualStartTime, s.expectStart);
        EXPECT_EQ(f.frameTimeBase, tb);
        EXPECT_EQ(f.effectDuration, 0);
        ImageCodecEndBand(effect, &bands[0], 0, 0);
        SetTimeBaseRate(tb, 0);
    }
    p.syncFrameTime = nullptr;
    DisposeTimeBase(tb);
}

TEST_F(GenericEffectTest, DrawBandCancelsForASourceWithoutData) {
    Desc d;
    d.Source(0, 1, FourCC("srcA"));
    d.Source(0, 2, FourCC("srcB"));
    Use(d);
    ASSERT_EQ(Begin(0, 1), kErrNone);
    sources[1].dataPtr = nullptr;
    EXPECT_EQ(ImageCodecDrawBand(effect, &bands[0]), kErrNone);
    EXPECT_EQ(RecordingEffects().Count(EffectCall::kCancel), 1);
    EXPECT_EQ(RecordingEffects().Count(EffectCall::kRenderFrame), 0);
    sources[1].dataPtr = pixels[1];
    EXPECT_EQ(ImageCodecDrawBand(effect, &bands[0]), kErrNone);
    EXPECT_EQ(RecordingEffects().Count(EffectCall::kRenderFrame), 1);
    ImageCodecEndBand(effect, &bands[0], 0, 0);
}

TEST_F(GenericEffectTest, TheBasesOwnAnswers) {
    ComponentInstance base = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType, &base), kErrNone);
    EXPECT_EQ(GetComponentVersion(base), static_cast<VYStatus>(kGenericEffectVersion));
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(base, nullptr), kErrParam);
    ASSERT_EQ(ImageCodecGetCodecInfo(base, &info), kErrNone);
    EXPECT_EQ(CodecInfoDecompressFlags(info), 0x0040003Fu);
    EXPECT_EQ(CodecInfoFormatFlags(info), 0x17BFu);
    EXPECT_EQ(info.bytes[kCodecInfoDecompressionAccuracy], 255);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.bytes + 1), info.bytes[0]), "Generic Effect");
    int32_t size = 5;
    EXPECT_EQ(ImageCodecGetCompressedImageSize(base, nullptr, nullptr, 0, nullptr, &size), kErrNone);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(ImageCodecEffectBegin(base, &p, nullptr), kErrEffectNotImplemented);
    EXPECT_EQ(ImageCodecEffectRenderFrame(base, nullptr), kErrEffectNotImplemented);
    EXPECT_EQ(ImageCodecEffectSetup(base, &p), kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecEffectCancel(base, nullptr), kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecEffectGetSpeed(base, nullptr, nullptr), kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecPreCompress(base, nullptr), kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecDismissStandardParameterDialog(base, nullptr), kErrParam);  // no dialog to dismiss
    EXPECT_EQ(ImageCodecIsStandardParameterDialogEvent(base, nullptr, nullptr), kErrEffectDialogEventUnknown);
    unsigned char text[4] = {3, 'a', 'b', 'c'};
    EXPECT_EQ(ImageCodecValidateParameters(base, nullptr, 0, text), kErrNone);
    EXPECT_EQ(text[0], 0);
    // Alone, its parameter description is its own public resource.
    VYAtomContainer list = nullptr;
    ASSERT_EQ(ImageCodecGetParameterList(base, &list), kErrNone);
    EXPECT_NE(VYFindChildByID(list, 0, FourCC("what"), 1, nullptr), 0);
    VYDisposeAtomContainer(list);
    CloseComponent(base);
    // The effect's speed with a null result stores nothing.
    EXPECT_EQ(ImageCodecEffectGetSpeed(effect, nullptr, nullptr), kErrNone);
    Fixed fps = 0;
    EXPECT_EQ(ImageCodecEffectGetSpeed(effect, nullptr, &fps), kErrNone);
    EXPECT_EQ(fps, 30 << 16);
}

TEST(RotateRandom, StepsAsTheEffectsShareIt) {
    EXPECT_EQ(RotateRandomStep(2), 1u);
    EXPECT_EQ(RotateRandomStep(1), 0x80000000u ^ 0x23000000u);
    EXPECT_EQ(RotateRandomStep(0), 0u);
    uint32_t s = 1;
    for (int i = 0; i < 64; ++i) s = RotateRandomStep(s);
    EXPECT_NE(s, 1u);
}

}  // namespace
