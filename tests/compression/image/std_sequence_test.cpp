// Sequence compression through the standard image compression component, against a compressor scripted
// frame by frame for its size and similarity: the data-rate window and what the compressor is told,
// identical frames dropped, key-frame recompression by 'ksim', the one-frame limit of H.264 sequences,
// asynchronous frames, and the begin's and end's edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "compression/image/std_image_internal.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

namespace {

using namespace stdimage;

// Registers one compressor under two codec types and runs the component's sequence calls against
// it. A test builds a Fixture, which resets the shared script and opens the component, then queues
// sizes and similarities, begins a sequence and compresses frames. The band compressor takes one
// queued entry for each compression and records the parameters it was given, so a test can check
// both what the component returned and what the compressor was told. The script is process-wide
// and guarded by a mutex, since frames may be compressed while the test thread goes on. Some tests
// also read or set the component's own globals to check the rate window and sequence state.
constexpr CodecType kScriptedType = FourCC("tscr");
constexpr CodecType kH264Type = FourCC("avc1");

// What the scripted compressor makes of each frame, in order; past the end: 100 bytes, similarity 128.
struct ScriptedFrame {
    // Only reported through the image description; no data of this length is written. The largest
    // value used, 150000, stays under the 200000 that SC_GetMaxCompressionSize answers.
    int32_t size;
    // 0 makes the frame a key frame and 255 marks it identical to the one before; values between
    // are degrees of likeness that the component compares with 'ksim'.
    uint8_t similarity;
};
// One entry for each compression, not for each frame delivered: a frame that is recompressed as a
// key frame leaves two.
struct SeenFrame {
    CodecFlags callerFlags;
    CodecQ temporalQuality;
    bool hadDataRate;
    // Copied by value so that a test can read it after the compressor call has returned; zeroed
    // when hadDataRate is false.
    DataRateParams dataRate;
};
struct Script {
    std::mutex lock;
    std::deque<ScriptedFrame> frames;
    std::vector<SeenFrame> seen;
    // Holds the compressor inside its call, so that an asynchronous frame is still running when
    // the test makes its next call.
    int sleepMs = 0;
    uint32_t compressFlags = 0;  // the codec information's
    uint16_t pipelineLatency = 0;
};
// One instance serves all the tests in the process, so whatever a test leaves in it stays until
// the next Fixture clears it.
Script& TheScript() {
    static Script s;
    return s;
}

struct ScriptedGlobals {
    ComponentInstance self;
};

// The globals argument is unused because the instance has none until NewComponentGlobals makes
// them here; a failure there is passed back as the open's result.
VYStatus SC_Open(ScriptedGlobals*, ComponentInstance self) {
    ScriptedGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}
VYStatus SC_Close(ScriptedGlobals* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}
VYStatus SC_Version(ScriptedGlobals*) {
    return 0x00010001;
}
// Clears the whole record first, so a test controls just the two fields stored below and the
// others read as zero. Both are big-endian values at byte offsets, hence the Store calls instead
// of plain assignment.
VYStatus SC_GetCodecInfo(ScriptedGlobals*, CodecInfo* info) {
    if (!info) return kErrParam;
    *info = CodecInfo{};
    std::lock_guard<std::mutex> hold(TheScript().lock);
    StoreBE32(info->bytes + kCodecInfoCompressFlags, TheScript().compressFlags);
    StoreBE16(info->bytes + kCodecInfoCompressPipelineLatency, TheScript().pipelineLatency);
    return kErrNone;
}
VYStatus SC_GetMaxCompressionSize(ScriptedGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ, int32_t* size) {
    *size = 200000;
    return kErrNone;
}
VYStatus SC_PreCompress(ScriptedGlobals*, CodecCompressParams* p) {
    p->capabilities->wantedPixelSize = 32;
    p->capabilities->bandMin = 0;
    return kErrNone;
}
// Takes the next scripted entry, or 100 bytes and similarity 128 when the queue is empty, and
// reports it as the result without looking at any pixels.
VYStatus SC_BandCompress(ScriptedGlobals*, CodecCompressParams* p) {
    // A frame may arrive in several bands. Acting on the last one alone keeps it to one script
    // entry and one SeenFrame for each compression.
    if (!(p->conditionFlags & kCodecConditionLastBand)) return kErrNone;
    Script& s = TheScript();
    ScriptedFrame frame{100, 128};
    int sleepMs = 0;
    {
        // The lock covers the record and the queue but is released before the sleep, so the test
        // thread can still call Script() or Seen() while a slow frame is being compressed.
        std::lock_guard<std::mutex> hold(s.lock);
        SeenFrame seen{p->callerFlags, p->temporalQuality, p->dataRateParams != nullptr, {}};
        if (p->dataRateParams) seen.dataRate = *p->dataRateParams;
        s.seen.push_back(seen);
        if (!s.frames.empty()) {
            frame = s.frames.front();
            s.frames.pop_front();
        }
        sleepMs = s.sleepMs;
    }
    if (sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    // This overrides the script: in a Fixture with temporal quality 0 every frame reports
    // similarity 0 and so comes out as a key frame, even if the queue says 255.
    if (p->temporalQuality == 0) frame.similarity = 0;  // told to make a key frame
    // The data size travels back in the image description, which is big-endian; this is where the
    // sizes the tests expect come from.
    StoreBES32(*p->imageDescription + kIDDataSize, frame.size);
    // Similarity is 16.16 fixed point, so the scripted 255 becomes 0x00FF0000.
    p->similarity = Fixed{frame.similarity} << 16;
    return kErrNone;
}
VYStatus SC_SetSettings(ScriptedGlobals*, Handle) {
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kScriptedSelectors[] = {
    ROW(ComponentVersion, SC_Version),
    CANDO,
    ROW(ComponentClose, SC_Close),
    ROW(ComponentOpen, SC_Open),
    ROW(ImageCodecGetCodecInfo, SC_GetCodecInfo),
    ROW(ImageCodecGetMaxCompressionSize, SC_GetMaxCompressionSize),
    ROW(ImageCodecPreCompress, SC_PreCompress),
    ROW(ImageCodecBandCompress, SC_BandCompress),
    ROW(ImageCodecSetSettings, SC_SetSettings),
};
// clang-format on
constexpr SelectorRange kScriptedRanges[] = {{0x0E, kSelectorRefuse}};
constexpr SelectorTable kScriptedTable{kScriptedSelectors, 4, kScriptedRanges};
// The table is a template argument, which is why it and the arrays it refers to are constexpr.
VYStatus ScriptedDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kScriptedTable>(p, storage);
}

// Everything a test needs, released in the destructor. Inside this struct the name Script means
// the member function, so the shared state is reached through TheScript().
struct Fixture {
    Component scripted = nullptr;
    Component h264 = nullptr;
    ComponentInstance ci = nullptr;
    GWorldPtr world = nullptr;
    GWorldPtr otherSize = nullptr;
    PixMapHandle src = nullptr;
    // The checks are EXPECT rather than ASSERT because a fatal gtest assertion returns from the
    // function and cannot be used in a constructor; construction therefore carries on after a
    // failure.
    explicit Fixture(CodecType type = kScriptedType, CodecQ temporalQuality = 0) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        ComponentRegistration r{{kImageCompressorComponentType, kScriptedType, FourCC("test"), 0, 0},
                                ScriptedDispatch, "Scripted compressor", "", 1};
        scripted = RegisterComponentWithEntry(r);
        // The same registration is used again with only the subtype changed, so both codec types
        // run the same code and draw on the same script.
        r.description.componentSubType = kH264Type;
        h264 = RegisterComponentWithEntry(r);
        {
            // Without this reset, frames left in the queue, a sleep or codec flags from an earlier
            // test would carry over. Tests that need other values set them after building the
            // Fixture.
            std::lock_guard<std::mutex> hold(TheScript().lock);
            TheScript().frames.clear();
            TheScript().seen.clear();
            TheScript().sleepMs = 0;
            TheScript().compressFlags = 0;
            TheScript().pipelineLatency = 0;
        }
        EXPECT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci), kErrNone);
        const Rect bounds{0, 0, 16, 16};
        EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        const Rect other{0, 0, 8, 8};
        EXPECT_EQ(NewGWorld(&otherSize, 32, &other, nullptr, nullptr, 0), kErrNone);
        // The pixel map belongs to the world and goes with it, so the destructor does not dispose
        // of it separately.
        src = GetGWorldPixMap(world);
        Settings(type, temporalQuality);
    }
    ~Fixture() {
        // The instance closes first, because a test may leave a sequence running that still refers
        // to the source world and the registered compressor.
        CloseComponent(ci);
        DisposeGWorld(world);
        DisposeGWorld(otherSize);
        UnregisterComponent(scripted);
        UnregisterComponent(h264);
    }
    // Sets both the spatial and the temporal settings, so a call replaces the earlier frame rate
    // and key-frame rate as well, with 0 if they are not given. The frame rate is 16.16 fixed
    // point.
    void Settings(CodecType type, CodecQ temporalQuality, Fixed frameRate = 0, int32_t keyFrameRate = 0) {
        // The scripted 'avc1' compressor is named: the bundle has an H.264 compressor of its own.
        SCSpatialSettings spatial{type, type == kH264Type ? h264 : nullptr, 32,
                                  0x200};
        SCTemporalSettings temporal{temporalQuality, frameRate, keyFrameRate};
        EXPECT_EQ(SCSetInfo(ci, kSCSpatialSettingsType, &spatial), kErrNone);
        EXPECT_EQ(SCSetInfo(ci, kSCTemporalSettingsType, &temporal), kErrNone);
    }
    // The component's own globals, which are valid only while the instance is open. Tests use them
    // to see state that no public call returns, and in places to set it up.
    StdCGlobals* G() const { return static_cast<StdCGlobals*>(GetComponentInstanceStorage(ci)); }
    // Replaces whatever is still queued; the record of frames already seen is kept.
    void Script(std::vector<ScriptedFrame> frames) {
        std::lock_guard<std::mutex> hold(TheScript().lock);
        TheScript().frames.assign(frames.begin(), frames.end());
    }
    // Returns a copy made under the lock, so a test can go through it while the compressor adds
    // more.
    std::vector<SeenFrame> Seen() {
        std::lock_guard<std::mutex> hold(TheScript().lock);
        return TheScript().seen;
    }
    struct Out {
        VYStatus err;
        Handle data;
        int32_t size;
        int16_t notSync;
    };
    Out Frame() {
        // The results start as values that no test expects, so an output the component failed to
        // write cannot pass for a real answer such as size 0 or a null handle.
        Out o{0, reinterpret_cast<Handle>(1), -1, -1};
        o.err = SCCompressSequenceFrame(ci, src, nullptr, &o.data, &o.size, &o.notSync);
        return o;
    }
};

TEST(StdImageSequence, NoDataRateKeepsNoWindow) {
    Fixture f;
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, &desc), kErrNone);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(LoadBE32(*desc + kIDCodecType), kScriptedType);
    f.Script({{500, 0}, {300, 0}});
    for (int i = 0; i < 2; ++i) {
        const auto o = f.Frame();
        EXPECT_EQ(o.err, kErrNone);
        // The data comes back in the handle the component keeps for the sequence, the same one for
        // both frames, rather than in a new handle for the caller.
        EXPECT_EQ(o.data, f.G()->sequenceData);
        EXPECT_EQ(o.size, i == 0 ? 500 : 300);
        EXPECT_EQ(o.notSync, 0);
    }
    for (const SeenFrame& s : f.Seen()) EXPECT_FALSE(s.hadDataRate);
    EXPECT_EQ(f.G()->rateWindowCount, 0u);
    EXPECT_EQ(SCCompressSequenceEnd(f.ci), kErrNone);
}

// Follows the window through one oversized frame: what it holds afterwards, and the overrun the
// next frame is told about.
TEST(StdImageSequence, DataRateWindowAndOverrun) {
    Fixture f;
    SCDataRateSettings rate{100000, 40, 0x100, 0x80};
    ASSERT_EQ(SCSetInfo(f.ci, kSCDataRateSettingsType, &rate), kErrNone);
    ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, nullptr), kErrNone);
    f.Script({{150000, 0}, {100, 0}});
    EXPECT_EQ(f.Frame().size, 150000);
    StdCGlobals* g = f.G();
    ASSERT_EQ(g->rateWindowCount, 2u);
    // The numbers fit a window that starts as one second at the full rate, 1000 ms and 100000
    // bytes. A 40 ms frame pushes out 40 ms of it, leaving 960 ms and 100000 - 40 x 100000 / 1000
    // = 96000 bytes.
    EXPECT_EQ(g->rateWindow[0].milliseconds, 960);
    EXPECT_EQ(g->rateWindow[0].bytes, 96000);
    EXPECT_EQ(g->rateWindow[1].milliseconds, 40);
    EXPECT_EQ(g->rateWindow[1].bytes, 150000);
    EXPECT_EQ(g->rateWindowDuration, 1000u);
    // 96000 left of the first entry and 150000 of the new frame.
    EXPECT_EQ(g->rateWindowBytes, 246000u);
    EXPECT_EQ(f.Frame().size, 100);
    const auto seen = f.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].hadDataRate);
    EXPECT_EQ(seen[0].dataRate.dataRate, 100000);
    EXPECT_EQ(seen[0].dataRate.dataOverrun, 0);
    EXPECT_EQ(seen[0].dataRate.frameDuration, 40);
    EXPECT_EQ(seen[0].dataRate.minSpatialQuality, 0x100u);
    EXPECT_EQ(seen[0].dataRate.minTemporalQuality, 0x80u);
    // The overrun is what the window held beyond the rate before this frame: 246000 - 100000 =
    // 146000. The first frame was told 0, because nothing had yet gone over.
    EXPECT_EQ(seen[1].dataRate.dataOverrun, 146000);
}

TEST(StdImageSequence, FrameDurationTheCodecIsTold) {
    struct Case {
        int32_t dratDuration;
        Fixed frameRate;
        int32_t told;
    };
    // A duration in 'drat' is passed on. When it is 0 the duration comes from the frame rate, in
    // whole milliseconds: 1000 / 25 = 40, and 1000 / 29.97 = 33.37 becomes 33. With neither set
    // the compressor is told 83, about twelve frames a second.
    const Case cases[] = {{40, 25 << 16, 40}, {0, 25 << 16, 40}, {0, 0, 83}, {0, 0x1DF85E, 33}};  // 29.97
    for (const Case& c : cases) {
        Fixture f;
        f.Settings(kScriptedType, 0, c.frameRate);
        SCDataRateSettings rate{50000, c.dratDuration, 0, 0};
        ASSERT_EQ(SCSetInfo(f.ci, kSCDataRateSettingsType, &rate), kErrNone);
        ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, nullptr), kErrNone);
        // Enough frames to fill a second: the window slides with what the codec was told, whatever
        // 'drat' holds.
        for (int i = 0; i < 40; ++i) EXPECT_EQ(f.Frame().err, kErrNone);
        const auto seen = f.Seen();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].dataRate.frameDuration, c.told) << c.dratDuration << " " << c.frameRate;
        EXPECT_EQ(f.G()->rateWindowDuration, 1000u);
        // The window needs enough whole entries to cover a second and one trimmed entry. At 83 ms
        // that is 12 entries for 996 ms and a 13th cut to 4 ms, under the bound of 12 + 2.
        EXPECT_LE(f.G()->rateWindowCount, static_cast<uint32_t>(1000 / c.told + 2));
    }
}

TEST(StdImageSequence, WindowTrimOfLargeEntriesDoesNotOverflow) {
    Fixture f;
    StdCGlobals* g = f.G();
    // The window is filled in by hand, without a sequence. The duration and byte totals are kept
    // beside the entries, so they have to agree with them before UpdateRateWindow is called.
    g->rateWindow[0] = {1000, 3000000};
    g->rateWindowCount = 1;
    g->rateWindowDuration = 1000;
    g->rateWindowBytes = 3000000;
    // The trim multiplies 999 by 3000000, which is 2997000000 and more than a signed 32-bit
    // integer holds, so the product has to be formed in a wider type.
    UpdateRateWindow(g, 999, 10);
    ASSERT_EQ(g->rateWindowCount, 2u);
    EXPECT_EQ(g->rateWindow[0].milliseconds, 1);
    EXPECT_EQ(g->rateWindow[0].bytes, 3000);  // 3000000 - 999 x 3000000 / 1000
    EXPECT_EQ(g->rateWindowBytes, 3010u);
    // A frame longer than the window removes whole entries and then trims the next.
    UpdateRateWindow(g, 1500, 600);
    // The window would span 2500 ms, so 1500 must go: the entries of 1 and 999 ms are removed
    // whole, then the new one loses its remaining 500 ms, leaving 600 - 500 x 600 / 1500 = 400
    // bytes.
    ASSERT_EQ(g->rateWindowCount, 1u);
    EXPECT_EQ(g->rateWindow[0].milliseconds, 1000);
    EXPECT_EQ(g->rateWindow[0].bytes, 400);
    EXPECT_EQ(g->rateWindowDuration, 1000u);
}

TEST(StdImageSequence, IdenticalFramesDroppedExceptTheFirst) {
    // Temporal quality must not be 0 here, or the compressor would report similarity 0 for every
    // frame and none would count as identical.
    Fixture f(kScriptedType, 0x200);
    ASSERT_EQ(SCSetCompressFlags(f.ci, 1), kErrNone);
    ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, nullptr), kErrNone);
    f.Script({{400, 0}, {50, 255}, {60, 100}, {70, 255}});
    auto o = f.Frame();
    EXPECT_EQ(o.size, 400);
    o = f.Frame();
    EXPECT_EQ(o.err, kErrNone);
    // A dropped frame is a success with size 0 and no data. It is also marked as not a sync frame,
    // so a caller has to look at the size to tell that there is nothing to write.
    EXPECT_EQ(o.size, 0);
    EXPECT_EQ(o.data, nullptr);
    EXPECT_EQ(o.notSync, 1);
    o = f.Frame();
    EXPECT_EQ(o.size, 60);
    EXPECT_EQ(o.notSync, 1);
    EXPECT_EQ(o.data, f.G()->sequenceData);
    // While no frame of the sequence has been delivered, an identical one is kept.
    f.G()->firstFrame = 1;
    // With firstFrame set again by hand, the last entry has similarity 255 but is delivered all
    // the same, and delivering it clears the flag.
    o = f.Frame();
    EXPECT_EQ(o.size, 70);
    EXPECT_EQ(o.notSync, 1);
    EXPECT_EQ(f.G()->firstFrame, 0);
}

// A frame whose similarity falls below 'ksim' is compressed again as a key frame: with 200 set,
// 150 is redone and 220 stands.
TEST(StdImageSequence, KeyFrameSimilarityRecompresses) {
    struct Case {
        uint8_t similarity;
        bool recompressed;
    };
    for (const Case c : {Case{150, true}, Case{220, false}}) {
        Fixture f(kScriptedType, 0x200);
        int32_t ksim = 200;
        ASSERT_EQ(SCSetInfo(f.ci, kSCKeyFrameSimilarityType, &ksim), kErrNone);
        ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, nullptr), kErrNone);
        // The third entry is used only by a recompression. In the 220 case it stays queued, and
        // the next Fixture clears it.
        f.Script({{400, 0}, {90, c.similarity}, {300, 0}});
        EXPECT_EQ(f.Frame().size, 400);
        const auto o = f.Frame();
        EXPECT_EQ(o.err, kErrNone);
        const auto seen = f.Seen();
        if (c.recompressed) {
            // Three compressions for two frames: the second frame's 90-byte result is discarded
            // and the forced key frame of 300 bytes is delivered in its place.
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_TRUE(seen[2].callerFlags & kCodecFlagForceKeyFrame);
            EXPECT_EQ(o.notSync, 0);
            EXPECT_EQ(o.size, 300);
        } else {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(o.notSync, 1);
            EXPECT_EQ(o.size, 90);
        }
    }
}

// The Fixture leaves the codec information's flags at 0, so this compressor does not say that it
// codes temporally and the limit applies.
TEST(StdImageSequence, H264WithTemporalCompressionTakesOneFrame) {
    Fixture f(kH264Type, 0x200);
    ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, nullptr), kErrNone);
    EXPECT_EQ(f.Frame().err, kErrNone);
    EXPECT_EQ(f.Frame().err, -8960);
    EXPECT_EQ(f.Frame().err, -8960);
    // The refused frames never reached the compressor, and the second refusal shows that the limit
    // holds for the rest of the sequence.
    EXPECT_EQ(f.Seen().size(), 1u);
    EXPECT_EQ(SCCompressSequenceEnd(f.ci), kErrNone);
    // The same instance is used again after the end, which shows that the limit belongs to the
    // sequence and its settings and does not stick to the component.
    f.Settings(kScriptedType, 0x200);
    ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, nullptr), kErrNone);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Frame().err, kErrNone);
    // Without temporal compression H.264 frames are not limited.
    EXPECT_EQ(SCCompressSequenceEnd(f.ci), kErrNone);
    f.Settings(kH264Type, 0);
    ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, nullptr), kErrNone);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Frame().err, kErrNone);
}

// A compressor that codes temporally and gives each frame back from its own call is not held to one
// frame; one with a pipeline latency, or that does not say it codes temporally, is.
TEST(StdImageSequence, H264CompressorCodingFramesInTurnTakesEveryFrame) {
    constexpr uint32_t kDoesTemporal = 1u << 10;
    struct Case {
        uint32_t flags;
        uint16_t latency;
        bool limited;
    };
    // The last case has a flag set, 0x20, but not the temporal bit, 0x400, so it shows that this
    // particular bit is what counts.
    for (const Case c : {Case{kDoesTemporal, 0, false}, Case{kDoesTemporal, 1, true}, Case{0x20, 0, true}}) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.latency);
        Fixture f(kH264Type, 0x200);
        {
            // Must come after the Fixture, whose constructor zeroes both values, and is done
            // before the begin so that they are in place whenever the component asks for the codec
            // information.
            std::lock_guard<std::mutex> hold(TheScript().lock);
            TheScript().compressFlags = c.flags;
            TheScript().pipelineLatency = c.latency;
        }
        ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, nullptr), kErrNone);
        EXPECT_EQ(f.Frame().err, kErrNone);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(f.Frame().err, c.limited ? -8960 : kErrNone);
        EXPECT_EQ(f.Seen().size(), c.limited ? 1u : 3u);
        EXPECT_EQ(SCCompressSequenceEnd(f.ci), kErrNone);
    }
}

// The fields are atomic because the completion may run on another thread. The status starts at 1
// so that a completion that never ran does not look like kErrNone.
struct AsyncRecord {
    std::atomic<int> calls{0};
    std::atomic<VYStatus> status{1};
    std::atomic<int16_t> flags{0};
};
// The refCon carries the address of a record on the test's stack, so a test has to wait for the
// completion, by ending the sequence or compressing another frame, before it returns.
void AsyncDone(VYStatus status, int16_t flags, RefConType refCon) {
    auto* r = reinterpret_cast<AsyncRecord*>(refCon);
    r->status = status;
    r->flags = flags;
    // Counted last, so that a thread which sees the new count also sees the status and flags
    // stored before it.
    r->calls.fetch_add(1);
}

TEST(StdImageSequence, SecondAsynchronousFrameWaitsForTheFirst) {
    Fixture f(kScriptedType, 0x200);
    ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, nullptr), kErrNone);
    {
        std::lock_guard<std::mutex> hold(TheScript().lock);
        TheScript().sleepMs = 30;
    }
    f.Script({{111, 0}, {222, 0}});
    AsyncRecord first, second;
    ICMCompletionProcRecord one{AsyncDone, reinterpret_cast<RefConType>(&first)};
    ICMCompletionProcRecord two{AsyncDone, reinterpret_cast<RefConType>(&second)};
    // The component fills these in when a frame completes, not when the call returns, so each
    // frame needs its own set that lives until then.
    Handle d1 = nullptr, d2 = nullptr;
    int32_t s1 = 0, s2 = 0;
    int16_t n1 = 0, n2 = 0;
    ASSERT_EQ(SCCompressSequenceFrameAsync(f.ci, f.src, nullptr, &d1, &s1, &n1, &one), kErrNone);
    ASSERT_EQ(SCCompressSequenceFrameAsync(f.ci, f.src, nullptr, &d2, &s2, &n2, &two), kErrNone);
    // The sleep keeps the first frame running when the second is submitted, so a count of 1 here
    // means that the second call did not return before the first completion had been made.
    EXPECT_EQ(first.calls.load(), 1);
    EXPECT_EQ(first.status.load(), kErrNone);
    EXPECT_EQ(first.flags.load(), 3);
    EXPECT_EQ(s1, 111);
    EXPECT_EQ(d1, f.G()->sequenceData);
    EXPECT_EQ(SCCompressSequenceEnd(f.ci), kErrNone);
    // Read without any waiting: the end does not return until the second frame has completed.
    EXPECT_EQ(second.calls.load(), 1);
    EXPECT_EQ(s2, 222);
}

TEST(StdImageSequence, AsynchronousRecompressionWaitsForTheIdle) {
    Fixture f(kScriptedType, 0x200);
    int32_t ksim = 200;
    ASSERT_EQ(SCSetInfo(f.ci, kSCKeyFrameSimilarityType, &ksim), kErrNone);
    ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, nullptr), kErrNone);
    // Similarity 10 is below the 200 of 'ksim', so the asynchronous frame needs the third entry as
    // its key frame.
    f.Script({{400, 0}, {90, 10}, {333, 0}});
    EXPECT_EQ(f.Frame().size, 400);
    AsyncRecord r;
    ICMCompletionProcRecord done{AsyncDone, reinterpret_cast<RefConType>(&r)};
    Handle d = nullptr;
    int32_t s = 0;
    int16_t n = -1;
    ASSERT_EQ(SCCompressSequenceFrameAsync(f.ci, f.src, nullptr, &d, &s, &n, &done), kErrNone);
    while (!f.G()->deferredProc.load() && r.calls.load() == 0) std::this_thread::yield();
    // The loop above also stops if the completion has already run, so this check is what proves
    // that the frame was really put off.
    EXPECT_EQ(r.calls.load(), 0);  // the recompression is left to SCAsyncIdle
    EXPECT_EQ(SCAsyncIdle(f.ci), kErrNone);
    // The next frame call waits for it.
    const auto o = f.Frame();
    EXPECT_EQ(o.err, kErrNone);
    EXPECT_EQ(r.calls.load(), 1);
    EXPECT_EQ(r.status.load(), kErrNone);
    EXPECT_EQ(s, 333);
    EXPECT_EQ(n, 0);
    const auto seen = f.Seen();
    // At least 3, because the synchronous frame adds its own. It finds the queue empty and gets
    // similarity 128, which is also under 200, so it may be recompressed in its turn.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(seen[2].callerFlags & kCodecFlagForceKeyFrame);
}

// The refusal is reported twice, as the call's result and through the completion, and the outputs
// are cleared. The in-flight mark must be cleared too, since later frame calls wait on it.
TEST(StdImageSequence, AsynchronousFrameRefusedAtOnceDoesNotStayInFlight) {
    Fixture f(kScriptedType, 0x200);
    ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, nullptr), kErrNone);
    AsyncRecord r;
    ICMCompletionProcRecord done{AsyncDone, reinterpret_cast<RefConType>(&r)};
    Handle d = reinterpret_cast<Handle>(1);
    int32_t s = -1;
    int16_t n = -1;
    // A source of another size is refused before the host takes the frame.
    EXPECT_EQ(SCCompressSequenceFrameAsync(f.ci, GetGWorldPixMap(f.otherSize), nullptr, &d, &s, &n, &done), kErrParam);
    EXPECT_EQ(r.calls.load(), 1);
    EXPECT_EQ(r.status.load(), kErrParam);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(s, 0);
    EXPECT_FALSE(f.G()->frameState.inFlight.load());
    EXPECT_EQ(f.Frame().err, kErrNone);  // returns instead of waiting for ever
}

TEST(StdImageSequence, BeginAndEndEdges) {
    Fixture f;
    // No sequence: the frame call answers -50 and touches no buffer; End answers 0, twice.
    EXPECT_EQ(f.Frame().err, kErrParam);
    EXPECT_EQ(SCCompressSequenceEnd(f.ci), kErrNone);
    EXPECT_EQ(SCCompressSequenceEnd(f.ci), kErrNone);
    // A non-null start value shows that the begin writes the description itself; it is set again
    // below to show that a refused begin clears it.
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(1);
    ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, &desc), kErrNone);
    ImageSequence seq = 0;
    EXPECT_EQ(SCGetInfo(f.ci, kSCSequenceIDType, &seq), kErrNone);
    EXPECT_NE(seq, 0);
    desc = reinterpret_cast<ImageDescriptionHandle>(1);
    EXPECT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, &desc), kErrParam);
    EXPECT_EQ(desc, nullptr);
    // The refused second begin leaves the running sequence intact, so its frames still compress.
    EXPECT_EQ(f.Frame().err, kErrNone);
    EXPECT_EQ(SCCompressSequenceEnd(f.ci), kErrNone);
    EXPECT_EQ(SCCompressSequenceEnd(f.ci), kErrNone);
    // The end clears the handles in the globals, so data and descriptions taken from the sequence
    // must not be used after it.
    EXPECT_EQ(f.G()->sequenceData, nullptr);
    EXPECT_EQ(f.G()->sequenceDescription, nullptr);
    EXPECT_EQ(f.Frame().err, kErrParam);
    // No source: -50.
    Handle d = nullptr;
    int32_t s = 0;
    int16_t n = 0;
    ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, nullptr), kErrNone);
    EXPECT_EQ(SCCompressSequenceFrame(f.ci, nullptr, nullptr, &d, &s, &n), kErrParam);
    // Closing the instance with a sequence running ends it (the fixture closes it).
}

// A begin that has to ask for settings and is cancelled must leave nothing of a sequence behind:
// no identifier, no data handle and no description for the caller.
TEST(StdImageSequence, BeginWithoutSettingsAsksAndIsCancelled) {
    Fixture f;
    Handle none = nullptr;
    // A null settings state undoes what the Fixture's constructor set, which is what makes the
    // begin ask.
    ASSERT_EQ(SCSetInfo(f.ci, kSCSettingsStateType, &none), kErrNone);
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(1);
    EXPECT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, &desc), kSCCancelled);
    EXPECT_EQ(desc, nullptr);
    EXPECT_EQ(f.G()->sequenceID, 0);
    EXPECT_EQ(f.G()->sequenceData, nullptr);
    // The caller's pixel map does not stay the test image.
    EXPECT_EQ(f.G()->testImageKind, 0);
}

TEST(StdImageSequence, EndWithAFrameInFlightFinishesIt) {
    Fixture f(kScriptedType, 0x200);
    ASSERT_EQ(SCCompressSequenceBegin(f.ci, f.src, nullptr, nullptr), kErrNone);
    {
        std::lock_guard<std::mutex> hold(TheScript().lock);
        TheScript().sleepMs = 20;
    }
    AsyncRecord r;
    ICMCompletionProcRecord done{AsyncDone, reinterpret_cast<RefConType>(&r)};
    Handle d = nullptr;
    int32_t s = 0;
    int16_t n = 0;
    ASSERT_EQ(SCCompressSequenceFrameAsync(f.ci, f.src, nullptr, &d, &s, &n, &done), kErrNone);
    // The sleep makes it likely that the frame is still being compressed here. The end waits for
    // it and lets its completion run, so the record and the size can be read straight afterwards.
    EXPECT_EQ(SCCompressSequenceEnd(f.ci), kErrNone);
    EXPECT_EQ(r.calls.load(), 1);
    // Nothing was scripted, so this is the size the compressor gives when the queue is empty.
    EXPECT_EQ(s, 100);
}

}  // namespace
