// Compression sessions over a compressor driven frame by frame (the 0x500 calls): a scripted compressor
// that emits, holds or drops each source frame as its plan says, and the session's rules: decode times
// from the announced reordering delay, display offsets never negative, emissions out of display order
// refused without frame reordering, an emission ahead of the announced delay refused, every source
// tracked once (encoded or dropped), held frames completed at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/sample_table_object.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/compression_session.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace {

constexpr CodecType kFrameCodecType = FourCC("tfrm");

// What the scripted compressor does: after source frame i it emits the display numbers emitAfter[i] (in
// that order; -1 drops the next one listed instead), and at completion whatever it still holds, in display
// order. It announces `delay`.
struct Plan {
    int32_t delay = 0;
    std::map<int64_t, std::vector<int64_t>> emitAfter;
    std::vector<int64_t> drops;  // dropped as soon as they come
    bool holdForever = false;    // completion emits nothing
    std::vector<VYStatus> emitStatus;
};
Plan gPlan;
// The pixels of the last source frame the compressor was given, packed (32-bit ARGB).
std::vector<uint8_t> gLastSource;

struct FrameGlobals {
    ComponentInstance self = nullptr;
    ICMCompressionSessionRef session = nullptr;
    std::vector<int64_t> held;
};

VYStatus FC_Open(FrameGlobals*, ComponentInstance self) {
    FrameGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}
VYStatus FC_Close(FrameGlobals* g, ComponentInstance self) {
    if (g != nullptr) DisposeComponentGlobals(g, self);
    return kErrNone;
}
VYStatus FC_Version(FrameGlobals*) {
    return 0x00010000;
}

VYStatus FC_Prepare(FrameGlobals* g, ICMCompressionSessionRef session, ICMCompressionSessionOptionsRef,
                    ImageDescriptionHandle desc, VYFrameCompressorInfo* info) {
    if (desc == nullptr || ImageDescriptionValidate(desc) != kErrNone) return kErrParam;
    g->session = session;
    g->held.clear();
    info->sourcePixelFormat = k32ARGBPixelFormat;
    info->reorderingDelay = gPlan.delay;
    return kErrNone;
}

VYStatus Emit(FrameGlobals* g, int64_t number) {
    const uint8_t byte = static_cast<uint8_t>(number);
    const VYStatus err = VYCompressorSessionEmitFrame(g->session, &byte, 1, number,
                                                      number == 0 ? kVYCompressorFrameSync : kVYCompressorFrameDroppable);
    gPlan.emitStatus.push_back(err);
    g->held.erase(std::remove(g->held.begin(), g->held.end(), number), g->held.end());
    return err;
}

VYStatus FC_EncodeFrame(FrameGlobals* g, const VYCompressorSourceFrame* f) {
    if (f == nullptr || f->baseAddress == nullptr || f->pixelFormat != k32ARGBPixelFormat) return kErrParam;
    gLastSource.clear();
    for (int32_t v = 0; v < f->height; ++v) {
        const auto* row = static_cast<const uint8_t*>(f->baseAddress) + static_cast<ptrdiff_t>(v) * f->rowBytes;
        gLastSource.insert(gLastSource.end(), row, row + static_cast<size_t>(f->width) * 4);
    }
    if (std::find(gPlan.drops.begin(), gPlan.drops.end(), f->displayNumber) != gPlan.drops.end())
        return VYCompressorSessionDropFrame(g->session, f->displayNumber);
    g->held.push_back(f->displayNumber);
    for (int64_t n : gPlan.emitAfter[f->displayNumber])
        if (VYStatus err = Emit(g, n)) return err;
    return kErrNone;
}

VYStatus FC_CompleteFrames(FrameGlobals* g, Boolean all, TimeValue64) {
    if (!all || gPlan.holdForever) return kErrNone;
    std::vector<int64_t> rest = g->held;
    std::sort(rest.begin(), rest.end());
    for (int64_t n : rest)
        if (VYStatus err = Emit(g, n)) return err;
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kFrameSelectors[] = {
    ROW(ComponentVersion, FC_Version),
    CANDO,
    ROW(ComponentClose, FC_Close),
    ROW(ComponentOpen, FC_Open),
    ROW(VYImageCodecPrepareToCompressFrames, FC_Prepare),
    ROW(VYImageCodecEncodeFrame, FC_EncodeFrame),
    ROW(VYImageCodecCompleteFrames, FC_CompleteFrames),
};
// clang-format on
constexpr SelectorRange kFrameRanges[] = {{0}, {0}, {0}, {0}, {0}, {0x06, kSelectorRefuse}};
constexpr SelectorTable kFrameTable{kFrameSelectors, 4, kFrameRanges};

VYStatus FrameDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kFrameTable>(p, storage);
}

struct Registered {
    Component c = nullptr;
    Registered() {
        VistrelInitialize();
        ComponentRegistration r{{kImageCompressorComponentType, kFrameCodecType, FourCC("test"), 0, 0}, FrameDispatch,
                                "Test frame compressor", "", 1};
        c = RegisterComponentWithEntry(r);
    }
    ~Registered() {
        if (c != nullptr) UnregisterComponent(c);
    }
};

struct Out {
    TimeValue64 display, decode, offset, decodeDuration;
    ICMValidTimeFlags valid;
    uint32_t flags;
    uint8_t byte;
};

struct Result {
    VYStatus created = kErrNone, lastEncode = kErrNone, completed = kErrNone;
    std::vector<VYStatus> encodes;
    std::vector<Out> frames;
    std::map<int, int> encoded, dropped;  // source index: calls
};

VYStatus Output(void* refCon, ICMCompressionSessionRef, VYStatus err, ICMEncodedFrameRef f, void*) {
    if (err != kErrNone) return err;
    static_cast<Result*>(refCon)->frames.push_back(
        {ICMEncodedFrameGetDisplayTimeStamp(f), ICMEncodedFrameGetDecodeTimeStamp(f), ICMEncodedFrameGetDisplayOffset(f),
         ICMEncodedFrameGetDecodeDuration(f), ICMEncodedFrameGetValidTimeFlags(f), ICMEncodedFrameGetMediaSampleFlags(f),
         ICMEncodedFrameGetDataPtr(f)[0]});
    return kErrNone;
}

void Tracked(void* refCon, ICMSourceTrackingFlags flags, void* frame, void*) {
    auto* r = static_cast<Result*>(refCon);
    const int index = static_cast<int>(reinterpret_cast<intptr_t>(frame));
    EXPECT_NE(flags & kVYSourceTrackLastCall, 0u);
    if (flags & kVYSourceTrackEncoded) ++r->encoded[index];
    if (flags & kVYSourceTrackDropped) ++r->dropped[index];
}

// Frames 0..n-1 shown at base + step x i for `step` each, through a session of the scripted compressor.
Result RunFrames(int n, bool reorder, bool release = false, TimeValue64 base = 0, TimeValue64 step = 10) {
    Result r;
    ICMCompressionSessionOptionsRef options = nullptr;
    ICMCompressionSessionOptionsCreate(nullptr, &options);
    ICMCompressionSessionOptionsSetAllowTemporalCompression(options, true);
    ICMCompressionSessionOptionsSetAllowFrameReordering(options, reorder);
    ICMEncodedFrameOutputRecord record{&Output, &r, nullptr};
    ICMCompressionSessionRef session = nullptr;
    r.created = ICMCompressionSessionCreate(nullptr, 16, 8, kFrameCodecType, 600, options, nullptr, &record, &session);
    ICMCompressionSessionOptionsRelease(options);
    if (r.created != kErrNone) return r;
    std::vector<uint8_t> px(16 * 8 * 4, 0x80);
    ICMSourceTrackingCallbackRecord tracking{&Tracked, &r};
    for (int i = 0; i < n; ++i) {
        FWPixelBufferRef buffer = nullptr;
        FWPixelBufferCreateWithBytes(nullptr, 16, 8, k32ARGBPixelFormat, px.data(), 64, nullptr, nullptr, nullptr,
                                     &buffer);
        r.encodes.push_back(ICMCompressionSessionEncodeFrame(
            session, buffer, base + step * i, step,
            kVYValidDisplayTimeStamp | kVYValidDisplayDuration,
            nullptr, &tracking, reinterpret_cast<void*>(static_cast<intptr_t>(i))));
        FWBufferRelease(buffer);
    }
    if (!release) r.completed = ICMCompressionSessionCompleteFrames(session, true, 0, 0);
    ICMCompressionSessionRelease(session);
    return r;
}

// An IBBP-like plan: frame 0 at once, then each pair (2k-1, 2k) emitted as 2k then 2k-1.
Plan Pairs(int32_t delay) {
    Plan p;
    p.delay = delay;
    p.emitAfter[0] = {0};
    for (int64_t k = 1; 2 * k < 7; ++k) p.emitAfter[2 * k] = {2 * k, 2 * k - 1};
    return p;
}

TEST(CompressionSessionFrames, DecodeTimesFromTheAnnouncedDelay) {
    Registered reg;
    gPlan = Pairs(1);
    const Result r = RunFrames(7, true);
    ASSERT_EQ(r.created, kErrNone);
    for (VYStatus s : r.encodes) EXPECT_EQ(s, kErrNone);
    ASSERT_EQ(r.frames.size(), 7u);
    // Decode order 0 2 1 4 3 6 5; the n-th decodes at the (n-1)-th display time, the first one step early.
    const TimeValue64 display[] = {0, 20, 10, 40, 30, 60, 50};
    const TimeValue64 decode[] = {-10, 0, 10, 20, 30, 40, 50};
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.frames[i].display, display[i]);
        EXPECT_EQ(r.frames[i].decode, decode[i]);
        EXPECT_EQ(r.frames[i].offset, display[i] - decode[i]);
        EXPECT_EQ(r.frames[i].decodeDuration, 10);
        EXPECT_EQ(r.frames[i].byte, display[i] / 10);
        EXPECT_NE(r.frames[i].valid & kVYValidDisplayOffset, 0u);
        EXPECT_EQ((r.frames[i].flags & kVYSampleFlagNotSync) == 0, i == 0);
        EXPECT_EQ((r.frames[i].flags & kVYSampleFlagNotDependedOn) != 0, i != 0);
    }
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(r.encoded.count(i) ? r.encoded.at(i) : 0, 1) << i;
        EXPECT_EQ(r.dropped.count(i), 0u) << i;
    }
}

TEST(CompressionSessionFrames, RefusedEmissions) {
    Registered reg;
    struct Case {
        const char* what;
        int32_t delay;
        bool reorder;
    };
    // Without frame reordering frames leave in display order; with it, no frame may leave further ahead
    // than announced (the second frame emitted would be shown before it is decoded).
    const Case cases[] = {{"no frame reordering", 1, false}, {"ahead of an announced delay of 0", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gPlan = Pairs(c.delay);
        const Result r = RunFrames(3, c.reorder);
        ASSERT_EQ(r.created, kErrNone);
        // Frame 2 goes out, frame 1 after it is refused, and the session reports it.
        ASSERT_GE(gPlan.emitStatus.size(), 3u);
        EXPECT_EQ(gPlan.emitStatus[0], kErrNone);
        EXPECT_EQ(gPlan.emitStatus[1], kErrNone);
        EXPECT_EQ(gPlan.emitStatus[2], kErrParam);
        EXPECT_EQ(r.encodes[2], kErrParam);
        // Whatever the compressor kept goes out at completion or is dropped: each source once.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ((r.encoded.count(i) ? r.encoded.at(i) : 0) + (r.dropped.count(i) ? r.dropped.at(i) : 0), 1) << i;
    }
}

TEST(CompressionSessionFrames, DroppedAndHeldSourcesAreTrackedOnce) {
    Registered reg;
    struct Case {
        const char* what;
        std::vector<int64_t> drops;
        bool holdForever, release;
        std::vector<int> wantDropped;
        size_t wantFrames;
    };
    const Case cases[] = {
        {"a frame dropped", {3}, false, false, {3}, 4},
        {"held frames emitted at completion", {}, false, false, {}, 5},
        {"held frames emitted at the last release", {}, false, true, {}, 5},
        {"frames never emitted are dropped when the session goes", {}, true, true, {0, 1, 2, 3, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gPlan = Plan{};
        gPlan.delay = 0;
        gPlan.drops = c.drops;
        gPlan.holdForever = c.holdForever;
        const Result r = RunFrames(5, false, c.release);
        ASSERT_EQ(r.created, kErrNone);
        EXPECT_EQ(r.frames.size(), c.wantFrames);
        for (int i = 0; i < 5; ++i) {
            const bool dropped = std::find(c.wantDropped.begin(), c.wantDropped.end(), i) != c.wantDropped.end();
            EXPECT_EQ(r.dropped.count(i) ? r.dropped.at(i) : 0, dropped ? 1 : 0) << i;
            EXPECT_EQ(r.encoded.count(i) ? r.encoded.at(i) : 0, dropped ? 0 : 1) << i;
        }
        // In display order, each decoded when it is shown.
        for (size_t i = 0; i < r.frames.size(); ++i) EXPECT_EQ(r.frames[i].offset, 0) << i;
    }
}

// Sources the compressor does not read as they are: a '2vuy' buffer is converted to the compressor's
// 32-bit ARGB (video-range codes: Y 16 black, 235 white), and one of another size converted, then scaled;
// an ARGB buffer of another size is scaled.
TEST(CompressionSessionFrames, SourcesAreConvertedThenScaled) {
    Registered reg;
    constexpr int kW = 16, kH = 8;
    const struct Band {
        uint8_t y, cb, cr;
        uint8_t r, g, b;
    } bands[] = {{16, 128, 128, 0, 0, 0}, {235, 128, 128, 255, 255, 255}, {81, 90, 240, 255, 0, 0},
                 {41, 240, 110, 0, 0, 255}};
    constexpr int kBands = sizeof bands / sizeof bands[0];
    const struct Case {
        const char* what;
        OSType format;
        int w, h;
    } cases[] = {{"'2vuy' of the session's size", FourCC("2vuy"), kW, kH},
                 {"'2vuy' of twice the size", FourCC("2vuy"), 2 * kW, 2 * kH},
                 {"32-bit ARGB of twice the size", k32ARGBPixelFormat, 2 * kW, 2 * kH}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gPlan = Plan{};
        gPlan.emitAfter[0] = {0};
        gLastSource.clear();
        const bool yuv = c.format != k32ARGBPixelFormat;
        const size_t rowBytes = static_cast<size_t>(c.w) * (yuv ? 2 : 4) + 16;
        std::vector<uint8_t> px(rowBytes * static_cast<size_t>(c.h), 0xEE);
        for (int v = 0; v < c.h; ++v) {
            const Band& band = bands[v / (c.h / kBands)];
            uint8_t* row = &px[static_cast<size_t>(v) * rowBytes];
            for (int h = 0; h < c.w; ++h) {
                if (yuv) {
                    row[h * 2] = h % 2 == 0 ? band.cb : band.cr;  // Cb Y0 Cr Y1
                    row[h * 2 + 1] = band.y;
                } else {
                    const uint8_t argb[4] = {255, band.r, band.g, band.b};
                    std::memcpy(row + h * 4, argb, 4);
                }
            }
        }
        Result r;
        ICMEncodedFrameOutputRecord record{&Output, &r, nullptr};
        ICMCompressionSessionRef session = nullptr;
        ASSERT_EQ(ICMCompressionSessionCreate(nullptr, kW, kH, kFrameCodecType, 600, nullptr, nullptr, &record,
                                              &session),
                  kErrNone);
        FWPixelBufferRef buffer = nullptr;
        ASSERT_EQ(FWPixelBufferCreateWithBytes(nullptr, c.w, c.h, c.format, px.data(), rowBytes, nullptr, nullptr,
                                               nullptr, &buffer),
                  kErrNone);
        EXPECT_EQ(ICMCompressionSessionEncodeFrame(session, buffer, 0, 10, kVYValidDisplayTimeStamp,
                                                   nullptr, nullptr, nullptr),
                  kErrNone);
        FWBufferRelease(buffer);
        EXPECT_EQ(ICMCompressionSessionCompleteFrames(session, true, 0, 0), kErrNone);
        ICMCompressionSessionRelease(session);
        EXPECT_EQ(r.frames.size(), 1u);
        ASSERT_EQ(gLastSource.size(), static_cast<size_t>(kW) * kH * 4);
        for (int v = 0; v < kH; ++v) {
            const Band& band = bands[v / (kH / kBands)];
            for (int h = 0; h < kW; ++h) {
                const uint8_t* p = &gLastSource[(static_cast<size_t>(v) * kW + h) * 4];
                SCOPED_TRACE(::testing::Message() << "pixel " << h << "," << v);
                EXPECT_EQ(p[0], 255);
                EXPECT_NEAR(p[1], band.r, 2);
                EXPECT_NEAR(p[2], band.g, 2);
                EXPECT_NEAR(p[3], band.b, 2);
                if (testing::Test::HasFailure()) break;
            }
            if (testing::Test::HasFailure()) break;
        }
    }
}

// Display times at the ends of the 64-bit range: decode times that would wrap are not given (the frame's
// decode-time flag is clear) or the emission is refused, and every source is still tracked once.
TEST(CompressionSessionFrames, TimesAtTheEndsOfTheRange) {
    Registered reg;
    const struct {
        const char* what;
        TimeValue64 base, step;
    } cases[] = {{"near the least time", INT64_MIN + 5, 10},
                 {"a huge step", -10, INT64_MAX / 4},
                 {"near the greatest time", INT64_MAX - 100, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gPlan = Pairs(1);
        const Result r = RunFrames(5, true, false, c.base, c.step);
        ASSERT_EQ(r.created, kErrNone);
        for (const Out& f : r.frames) {
            if (f.valid & kVYValidDecodeTimeStamp) {
                EXPECT_LE(f.decode, f.display);
                EXPECT_GE(f.offset, 0);
            }
        }
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ((r.encoded.count(i) ? r.encoded.at(i) : 0) + (r.dropped.count(i) ? r.dropped.at(i) : 0), 1) << i;
    }
}

}  // namespace
