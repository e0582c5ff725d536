// Decompression sequences driven as the media handlers drive them, through the test decompressors of
// tests/support/test_decompressors.h: frames of an ffmpeg-made 'raw ' movie decoded straight, through an
// image buffer (into 16 bits, scaled twice), in bands, through masks and modes, through a chain's transfer
// codec, and on a time base; the frame-time translation, the flush protocol, codec memory, data sources,
// one-image decoding, pool destinations, the sequence information and video outputs.
#include "host/icm/decompression_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/codec_memory_blocks.h"
#include "host/icm/icm_pixels.h"
#include "host/icm/image_description.h"
#include "host/icm/video_output.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/timebase/timebase.h"
#include "host/graphics/pictures.h"
#include "tests/support/bundle_aside.h"
#include "tests/support/icm_support.h"
#include "tests/support/pict_builder.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_decompressors.h"

namespace {

using namespace vistrel::test;

constexpr int16_t kW = 32;
constexpr int16_t kH = 24;
// One 32-bit frame with its rows packed: 32 * 24 * 4 = 3072 bytes. The first factor is widened to
// size_t so that the product is unsigned, as the sizes it is compared with are.
constexpr size_t kFrameBytes = size_t{kW} * kH * 4;

// The movie's frames as its samples hold them, and its description.
struct RawMovie {
    // Reads the first three samples up front, so a test can hand over frames in any order.
    // Clearing the codec log here means a test that starts with a RawMovie starts with no calls
    // from an earlier test.
    RawMovie() : movie("seq_raw32.mov"), frames(ReadMediaSamples(movie.media, 3)) { TestCodecs().Clear(); }
    // The pointer goes into the vectors of this object. The RawMovie therefore has to outlive each
    // frame that a codec still holds queued, and i has to stay within 0 to 2.
    Ptr Frame(int i) { return reinterpret_cast<Ptr>(frames[static_cast<size_t>(i)].data()); }
    int32_t Size(int i) const { return static_cast<int32_t>(frames[static_cast<size_t>(i)].size()); }
    // Has to stay declared ahead of frames: members are initialised in the order of declaration,
    // and frames is read from movie.media.
    FixtureMovie movie;
    std::vector<std::vector<uint8_t>> frames;
};

// A sequence of the movie's frames into the world, copied, through the test codec of that subtype.
VYStatus BeginSequence(ImageSequence* seq, RawMovie& m, PixelWorld& dst, OSType subType) {
    // No source rectangle, matrix or mask is given, so the frame lands unscaled at the origin. A
    // test that needs one of these calls DecompressSequenceBegin itself or sets it on the sequence
    // afterwards.
    return DecompressSequenceBegin(seq, m.movie.description, dst.world, nullptr, nullptr, nullptr, kSrcCopyMode,
                                   nullptr, 0, kCodecNormalQuality, TestCodec(subType));
}

std::vector<uint8_t> Fixture(const std::string& name) {
    return ReadFileBytes(IcmFixturePath(name));
}

// The world's pixels, rows packed.
std::vector<uint8_t> Packed(PixelWorld& w, int width, int height, int bytesPerPixel) {
    // The world's rows may lie further apart than their pixels are wide, while the fixture files
    // hold rows without gaps. Only width * bytesPerPixel bytes of each row are taken, so padding
    // cannot make a comparison fail.
    std::vector<uint8_t> out;
    for (int v = 0; v < height; ++v)
        out.insert(out.end(), w.Row(v), w.Row(v) + width * bytesPerPixel);
    return out;
}

// Equal bytes; a difference is named by its first offset and the number of bytes that differ.
::testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual,
                                     const std::vector<uint8_t>& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size();
    // With differences at offsets 5 and 9, count goes 0, 1, 2 and first is set only at the step
    // from 0, so it stays 5. Where nothing differs, first is left one past the end, which is why
    // the success return comes before actual[first] is read.
    size_t first = actual.size(), count = 0;
    for (size_t k = 0; k < actual.size(); ++k) {
        if (actual[k] != expected[k]) {
            if (count++ == 0) first = k;
        }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " bytes differ, the first at " << first << " ("
                                         << int(actual[first]) << " for " << int(expected[first]) << ")";
}

// The factors are 16.16 fixed point: 0x10000 is 1 and 0x20000 is 2. Only the two diagonal cells
// change, so the image grows from the origin and is not moved.
MatrixRecord Scale(Fixed sx, Fixed sy) {
    MatrixRecord m;
    SetIdentityMatrix(&m);
    m.matrix[0][0] = sx;
    m.matrix[1][1] = sy;
    return m;
}

// Completions, counted per reference value.
struct Completions {
    // Guards calls, order and otherFlags, since a frame on a time base may be completed on another
    // thread than the test's. The tests read the lists without it once Count has shown that the
    // completions they wait for are in.
    std::mutex lock;
    std::vector<std::pair<VYStatus, int16_t>> calls;  // with the destination done
    std::vector<int> order;                        // reference values in completion order
    std::vector<int16_t> otherFlags;               // reports without 0x2
    static void Proc(VYStatus err, int16_t flags, RefConType refCon) {
        // The reference value is a Record and not the bare index, so that one static procedure
        // finds both the collector to write to and the frame the report is for.
        auto* rec = reinterpret_cast<Record*>(refCon);
        std::lock_guard<std::mutex> hold(rec->owner->lock);
        // A frame may be reported in more than one call, for its source and for its destination.
        // Only the report with the destination bit counts, so a frame adds one to Count however
        // its reports are split. Frames that fail are counted through the same bit.
        if (flags & kVYDoneDestination) {
            rec->owner->calls.push_back({err, flags});
            rec->owner->order.push_back(rec->index);
        } else {
            rec->owner->otherFlags.push_back(flags);
        }
    }
    struct Record {
        Completions* owner;
        int index;
    };
    // Makes the completion record for one frame. It points at this object and at a Record it owns,
    // so the Completions has to stay where it is, alive, until each frame given such a record has
    // completed or its sequence has ended.
    ICMCompletionProcRecord For(int index) {
        // Each Record has its own allocation: were they stored in the vector by value, its growth
        // would move them and leave earlier completion records pointing at freed memory.
        records.push_back(std::make_unique<Record>(Record{this, index}));
        return ICMCompletionProcRecord{Proc, reinterpret_cast<RefConType>(records.back().get())};
    }
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return calls.size();
    }
    std::vector<std::unique_ptr<Record>> records;
};

// Polls every 2 ms against the real steady clock, which runs on whatever the test clock is set to.
// The condition is tested before the deadline, so one that already holds succeeds at once, and one
// that comes true during the last sleep still counts.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Makes every test a leak test as well: the counts taken in SetUp must be met again in TearDown. A
// test body therefore has to end its sequences, dispose its handles and close its component
// instances itself; locals such as RawMovie and PixelWorld are gone by then because they die with
// the body.
class SequenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test codecs are registered ahead of the bundle's, so that they serve their formats first.
        TestCodecs();
        VistrelInitialize();
        CGrafPtr port = nullptr;  // this thread's screen port and the main device live on
        GDHandle device = nullptr;
        GetGWorld(&port, &device);
        // The counts are taken only after initialisation and after the port was asked for, so what
        // those two leave allocated for the whole process belongs to the baseline and is not
        // reported as a leak.
        handles = LiveHandleCount();
        ptrs = LivePtrCount();
        instances = LiveComponentInstanceCount();
        blocksOut = CodecMemoryBlocksOut();
    }
    void TearDown() override {
        // Compared with zero and not with a count from SetUp: no test may leave a sequence live,
        // so one left over from an earlier test shows here too.
        EXPECT_EQ(ICMLiveSequenceCount(), 0u);
        EXPECT_EQ(CodecMemoryBlocksOut(), blocksOut) << "every sequence gives its codec memory back";
        EXPECT_EQ(LiveComponentInstanceCount(), instances);
        EXPECT_EQ(LiveHandleCount(), handles);
        EXPECT_EQ(LivePtrCount(), ptrs);
    }
    // As a member it is constructed before SetUp runs and destroyed after TearDown, so the test
    // codecs are registered for the whole of the test and of its leak checks.
    RegisteredTestDecompressors decoders_;  // unregistered again after the test
    size_t handles = 0, ptrs = 0, instances = 0, blocksOut = 0;
};

// --- Roads ----------------------------------------------------------------------------------------------

TEST_F(SequenceTest, MatchingWorldTakesFramesStraightAndByteExact) {
    RawMovie m;
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    ImageSequence seq = 0;
    // This form of begin is also given the first frame's data and size. The same frame is still
    // passed to the first DecompressSequenceFrameS below, so beginning does not stand in for
    // drawing it.
    ASSERT_EQ(DecompressSequenceBeginS(&seq, m.movie.description, m.Frame(0), m.Size(0), dst.world, nullptr,
                                       nullptr, nullptr, kSrcCopyMode, nullptr, 0, kCodecNormalQuality,
                                       TestCodec(kTestCopierSubType)),
              kErrNone);
    GWorldPtr buffer = nullptr;
    EXPECT_EQ(GetDSequenceImageBuffer(seq, &buffer), kErrParam) << "a straight road has no image buffer";
    for (int i = 0; i < 3; ++i) {
        // Starts with all the low bits set, so the check for two clear bits passes only if the
        // call really wrote the flags.
        CodecFlags out = 0xFFFF;
        ASSERT_EQ(DecompressSequenceFrameS(seq, m.Frame(i), m.Size(i), 0, &out, nullptr), kErrNone);
        EXPECT_EQ(out & (kCodecOutUsedImageBuffer | kCodecOutUsedNewImageBuffer), 0) << i;
        EXPECT_TRUE(SameBytes(Packed(dst, kW, kH, 4), FixtureFrame("seq_raw32.argb", kFrameBytes, i)))
            << "frame " << i;
    }
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    EXPECT_EQ(CDSequenceEnd(seq), kErrParam) << "an ended sequence is refused";
}

// The caller's codec flags of the image buffer: decode into it without drawing, draw it again without
// decoding, and ask for it on a road that had none.
TEST_F(SequenceTest, CallerFlagsOfTheImageBuffer) {
    RawMovie m;
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    ImageSequence seq = 0;
    ASSERT_EQ(BeginSequence(&seq, m, dst, kTestCopierSubType), kErrNone);
    CodecFlags out = 0;
    ASSERT_EQ(DecompressSequenceFrameS(seq, m.Frame(0), m.Size(0), kCodecFlagUseImageBuffer, &out, nullptr),
              kErrNone);
    // Both bits are expected: the buffer was used, and it was made for this frame, since the
    // sequence had drawn straight until the caller's flag asked for one.
    EXPECT_EQ(out & (kCodecOutUsedImageBuffer | kCodecOutUsedNewImageBuffer),
              kCodecOutUsedImageBuffer | kCodecOutUsedNewImageBuffer);
    GWorldPtr buffer = nullptr;
    ASSERT_EQ(GetDSequenceImageBuffer(seq, &buffer), kErrNone) << "the caller asked for the image buffer";
    EXPECT_TRUE(SameBytes(Packed(dst, kW, kH, 4), FixtureFrame("seq_raw32.argb", kFrameBytes, 0)));

    // Frame 1 goes into the buffer while the world keeps frame 0. The two now differ, which lets
    // the next step prove that its pixels come from the buffer.
    ASSERT_EQ(DecompressSequenceFrameS(seq, m.Frame(1), m.Size(1), kCodecFlagNoScreenUpdate, &out, nullptr),
              kErrNone);
    EXPECT_TRUE(SameBytes(Packed(dst, kW, kH, 4), FixtureFrame("seq_raw32.argb", kFrameBytes, 0)))
        << "decoded into the buffer only";
    TestCodecs().Clear();
    // No data and a size of 0 are accepted here because nothing is to be decoded. Without this
    // flag a frame of no bytes is refused with kErrParam, as FailuresAreReportedOnceAndReturned
    // checks.
    ASSERT_EQ(DecompressSequenceFrameS(seq, nullptr, 0, kCodecFlagOnlyScreenUpdate, &out, nullptr), kErrNone);
    EXPECT_TRUE(TestCodecs().Bands().empty()) << "nothing decoded";
    EXPECT_TRUE(SameBytes(Packed(dst, kW, kH, 4), FixtureFrame("seq_raw32.argb", kFrameBytes, 1)))
        << "the buffer drawn again";
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
}

TEST_F(SequenceTest, DescriptionsComparedSwitchedAndHitTested) {
    RawMovie m;
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    ImageSequence seq = 0;
    ASSERT_EQ(BeginSequence(&seq, m, dst, kTestCopierSubType), kErrNone);
    // Builds a changed copy of the movie's description, leaving the movie's own untouched for the
    // frames decoded later. Each copy belongs to the test and is disposed in the last loop.
    auto variant = [&](auto change) {
        Handle d = nullptr;
        EXPECT_EQ(VYrHandToHand(m.movie.description, &d), kErrNone);
        change(d);
        return d;
    };
    struct Case {
        const char* name;
        Handle desc;
        Boolean equivalent;
        Boolean canSwitch;
    };
    // Equivalence and switching are separate answers. The name and the data reference index matter
    // to neither; a depth of 24 is no longer equivalent but can be switched to; a height of 12 or
    // another codec type rules out both. Multi-byte fields are written big-endian, as the
    // description holds them.
    const Case cases[] = {
        {"another name and data reference", variant([](Handle d) {
             (*d)[kIDName + 1] ^= 0x20;
             StoreBE16(*d + kIDDataRefIndex, 7);
         }),
         true, true},
        {"another depth", variant([](Handle d) { StoreBE16(*d + kIDDepth, 24); }), false, true},
        {"another height", variant([](Handle d) { StoreBE16(*d + kIDHeight, kH / 2); }), false, false},
        {"another codec type", variant([](Handle d) { StoreBE32(*d + kIDCodecType, FourCC("jpeg")); }), false,
         false},
    };
    for (const Case& c : cases) {
        // Both results start as the opposite of what is expected, so a call that succeeds without
        // writing them fails the test.
        Boolean equivalent = !c.equivalent, canSwitch = !c.canSwitch;
        ASSERT_EQ(CDSequenceEquivalentImageDescriptionS(seq, c.desc, &equivalent, &canSwitch), kErrNone)
            << c.name;
        EXPECT_EQ(equivalent, c.equivalent) << c.name;
        EXPECT_EQ(canSwitch, c.canSwitch) << c.name;
        // Replacing has to agree with the answer just given: it works exactly for the descriptions
        // reported as switchable. The refused ones come last in the table, so the sequence goes on
        // with the description of another depth.
        EXPECT_EQ(ReplaceDSequenceImageDescription(seq, c.desc), c.canSwitch ? kErrNone : kErrParam) << c.name;
    }
    // After the replacements the codec is prepared again, from the last description it was switched to.
    TestCodecs().Clear();
    ASSERT_EQ(DecompressSequenceFrameS(seq, m.Frame(0), m.Size(0), 0, nullptr, nullptr), kErrNone);
    // Two replacements succeeded above, yet only one preparation is seen: the frame pays for it
    // once, however many switches came before.
    EXPECT_EQ(TestCodecs().preDecompressCalls, 1);
    int32_t hit = 0;
    // A Point is vertical first, so this is row 7, column 12. The test codec answers column + 1000
    // * row, here 7012, and that number shows whether the host swapped or moved the coordinates on
    // the way.
    ASSERT_EQ(HitTestDSequenceData(seq, nullptr, 0, Point{7, 12}, &hit, 0x1000), kErrNone);
    EXPECT_EQ(hit, 12 + 1000 * 7) << "the point passes unchanged";
    EXPECT_EQ(TestCodecs().lastHitFlags, 0x1000);
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    for (const Case& c : cases)
        DisposeHandle(c.desc);
}

// Destinations the copier cannot draw: the host decodes into an image buffer and draws that on.
TEST_F(SequenceTest, ImageBufferRoadsMatchFfmpeg) {
    struct Case {
        const char* name;
        OSType format;
        int scale;
        const char* fixture;
        int bytesPerPixel;
    };
    const Case cases[] = {
        {"into 16 bits", k16BE555PixelFormat, 1, "seq_raw32.rgb555be", 2},
        {"twice the size", k32ARGBPixelFormat, 2, "seq_raw32_x2.argb", 4},
    };
    RawMovie m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Destination size for the case: 32 by 24 at scale 1, 64 by 48 at scale 2.
        const int16_t w = static_cast<int16_t>(kW * c.scale), h = static_cast<int16_t>(kH * c.scale);
        PixelWorld dst(c.format, w, h, w * c.bytesPerPixel);
        // Shifting by 16 turns the whole-number scale into fixed point: 1 gives 0x10000, the
        // identity, and 2 gives 0x20000.
        const MatrixRecord matrix = Scale(c.scale << 16, c.scale << 16);
        ImageSequence seq = 0;
        ASSERT_EQ(DecompressSequenceBegin(&seq, m.movie.description, dst.world, nullptr, nullptr, &matrix,
                                          kSrcCopyMode, nullptr, 0, kCodecNormalQuality,
                                          TestCodec(kTestCopierSubType)),
                  kErrNone);
        GWorldPtr buffer = nullptr;
        ASSERT_EQ(GetDSequenceImageBuffer(seq, &buffer), kErrNone);
        // Holds for the 16-bit destination as well: the codec decodes into its own 32-bit format,
        // and the change of depth happens when the buffer is drawn on.
        EXPECT_EQ(GetPixDepth(GetGWorldPixMap(buffer)), 32) << "the buffer is in the codec's format";
        Completions done;
        for (int i = 0; i < 3; ++i) {
            CodecFlags out = 0;
            ICMCompletionProcRecord rec = done.For(i);
            ASSERT_EQ(DecompressSequenceFrameS(seq, m.Frame(i), m.Size(i), 0, &out, &rec), kErrNone);
            EXPECT_TRUE(out & kCodecOutUsedImageBuffer);
            // The buffer made for frame 0 is kept for frames 1 and 2. The used bit is set on all
            // three frames, the new bit only on the first.
            EXPECT_EQ((out & kCodecOutUsedNewImageBuffer) != 0, i == 0)
                << "only the first frame finds a new buffer";
            // 32 * 24 * 2 = 1536 bytes for the 16-bit case and 64 * 48 * 4 = 12288 for the doubled
            // one. FixtureFrame needs this size to find frame i in the file.
            const size_t bytes = static_cast<size_t>(w) * h * c.bytesPerPixel;
            EXPECT_TRUE(SameBytes(Packed(dst, w, h, c.bytesPerPixel), FixtureFrame(c.fixture, bytes, i)))
                << "frame " << i;
        }
        // Read right after the loop without waiting: frames without a frame time are complete by
        // the time the call returns.
        ASSERT_EQ(done.Count(), 3u);
        for (auto [err, flags] : done.calls) {
            EXPECT_EQ(err, kErrNone);
            EXPECT_EQ(flags,
                      kVYDoneSource | kVYDoneDestination | kVYDoneOffscreen)
                << "the host's own transfer step adds 0x8";
        }
        EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    }
}

// The bands are as tall as the codec takes: its minimum and as many increments after it as the image holds,
// then what is left; a codec that takes any height gets the image in one band.
TEST_F(SequenceTest, BandsAreAsTallAsTheCodecTakes) {
    // The stop lines in the table below are worked out for 24 rows, so a change of kH has to fail
    // here, where the reason is plain.
    static_assert(kH == 24);
    // Least 10, step 4: 10, 14, 18 and 22 fit in 24 rows and 26 does not, so the first band stops
    // at 22 and the last takes the 2 rows left, fewer than the minimum. Least 16, step 16: 32 is
    // too tall, giving 16 and then 8 rows. Step 0 allows no growth, so the bands stay at 5 rows
    // and the last has 4.
    const struct {
        int16_t least, step;
        std::vector<int32_t> stops;
    } cases[] = {{1, 1, {24}}, {8, 8, {24}}, {10, 4, {22, 24}}, {16, 16, {16, 24}}, {5, 0, {5, 10, 15, 20, 24}}};
    RawMovie m;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.least) + " and " + std::to_string(c.step));
        // The settings sit in the log object that all tests share, and have to be in place before
        // the sequence begins. The test counts on Clear, called twice after this, wiping recorded
        // calls and leaving these two alone.
        TestCodecs().banderMin = c.least;
        TestCodecs().banderInc = c.step;
        PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
        ImageSequence seq = 0;
        ASSERT_EQ(BeginSequence(&seq, m, dst, kTestBanderSubType), kErrNone);
        TestCodecs().Clear();
        ASSERT_EQ(DecompressSequenceFrameS(seq, m.Frame(0), m.Size(0), 0, nullptr, nullptr), kErrNone);
        std::vector<int32_t> stops;
        for (const TestBandCall& b : TestCodecs().Bands())
            stops.push_back(b.stopLine);
        EXPECT_EQ(stops, c.stops);
        EXPECT_TRUE(SameBytes(Packed(dst, kW, kH, 4), FixtureFrame("seq_raw32.argb", kFrameBytes, 0)));
        EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    }
    // Puts back the 16 and 16 that other tests count on: BandsCarryTheirLinesAndConditionFlags
    // expects stops at 16 and 24.
    TestCodecs().banderMin = TestCodecs().banderInc = 16;
}

TEST_F(SequenceTest, BandsCarryTheirLinesAndConditionFlags) {
    RawMovie m;
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    ImageSequence seq = 0;
    ASSERT_EQ(BeginSequence(&seq, m, dst, kTestBanderSubType), kErrNone);
    // Cleared once, after the sequence began, and not again: the band calls of all four frames
    // below are compared as one list.
    TestCodecs().Clear();
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(DecompressSequenceFrameS(seq, m.Frame(i), m.Size(i), 0, nullptr, nullptr), kErrNone);
    EXPECT_TRUE(SameBytes(Packed(dst, kW, kH, 4), FixtureFrame("seq_raw32.argb", kFrameBytes, 1)))
        << "the data pointer the codec advanced carries over from band to band";
    // A new matrix (a translation the codec cannot draw) makes a new road: the destination is new again.
    const MatrixRecord moved = [] {
        // Translating by 0, 0 leaves the identity, so the picture stays where it was and the
        // comparison with frame 2 at the end needs no offset. Setting the matrix is enough for the
        // new-destination conditions to appear.
        MatrixRecord t;
        SetIdentityMatrix(&t);
        TranslateMatrix(&t, 0, 0);
        return t;
    }();
    ASSERT_EQ(SetDSequenceMatrix(seq, &moved), kErrNone);
    ASSERT_EQ(DecompressSequenceFrameS(seq, m.Frame(2), m.Size(2), 0, nullptr, nullptr), kErrNone);
    // Drawn over: the next frame's destination counts as new.
    ASSERT_EQ(CDSequenceInvalidate(seq, nullptr), kErrNone);
    ASSERT_EQ(DecompressSequenceFrameS(seq, m.Frame(2), m.Size(2), 0, nullptr, nullptr), kErrNone);

    constexpr int32_t kFirst = kCodecConditionFirstBand, kLast = kCodecConditionLastBand;
    constexpr int32_t kNew =
        kCodecConditionNewDepth | kCodecConditionNewColorTable | kCodecConditionNewDestination;
    struct Band {
        int32_t start, stop, conditions;
    };
    // Two bands for each of four frames. First-frame is set on both bands of frame 0 and never
    // again, while the new-depth, new-colour-table and new-destination conditions are given on a
    // frame's first band only. The new road repeats those three without first-frame.
    const Band expected[] = {
        {0, 16, kFirst | kNew | kCodecConditionFirstFrame},
        {16, 24, kLast | kCodecConditionFirstFrame},  // frame 0
        {0, 16, kFirst},
        {16, 24, kLast},  // frame 1
        {0, 16, kFirst | kNew},
        {16, 24, kLast},  // new road
        {0, 16, kFirst | kCodecConditionNewDestination},
        {16, 24, kLast},  // invalidated
    };
    std::vector<TestBandCall> bands = TestCodecs().Bands();
    // Asserted before the loop, since the loop indexes expected by the position in bands and would
    // run past its end if there were more calls.
    ASSERT_EQ(bands.size(), std::size(expected));
    for (size_t k = 0; k < bands.size(); ++k) {
        EXPECT_EQ(bands[k].startLine, expected[k].start) << k;
        EXPECT_EQ(bands[k].stopLine, expected[k].stop) << k;
        EXPECT_EQ(bands[k].conditionFlags, expected[k].conditions) << "band " << k;
    }
    EXPECT_TRUE(SameBytes(Packed(dst, kW, kH, 4), FixtureFrame("seq_raw32.argb", kFrameBytes, 2)));
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
}

// The image buffer is drawn on through the sequence's mask and transfer mode as CopyBits draws them.
TEST_F(SequenceTest, MasksAndModesDrawAsCopyBits) {
    struct Case {
        const char* name;
        int16_t mode;
        RGBColor op;
        bool mask;
    };
    const Case cases[] = {
        {"copy through a mask", kSrcCopyMode, {}, true},
        {"blend", kBlendMode, {0x8000, 0x4000, 0xC000}, false},
        {"add pin through a mask", kAddPinMode, {0xC000, 0xC000, 0xC000}, true},
        {"transparent", kTransparentMode, {}, false},
        {"subtract over", kSubOverMode, {}, false},
    };
    RawMovie m;
    std::vector<uint8_t> background(kFrameBytes);
    // A pattern in place of a flat colour, so that misplaced or wrongly blended pixels show. It
    // runs 3, 10, 17, 24 and so on modulo 256; as 7 is odd, all 256 values occur before it
    // repeats.
    for (size_t k = 0; k < background.size(); ++k)
        background[k] = static_cast<uint8_t>(k * 7 + 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays null for the cases without a mask, which both CopyBits and the sequence take as no
        // masking.
        RgnHandle mask = nullptr;
        if (c.mask) {
            mask = NewRgn();
            RgnHandle second = NewRgn();
            // SetRectRgn takes left, top, right, bottom. The two rectangles overlap in columns 10
            // to 20 and rows 8 to 11, so the union is a stepped shape and not a rectangle; a mask
            // reduced to its bounding box would fail the comparison.
            SetRectRgn(mask, 2, 3, 20, 11);
            SetRectRgn(second, 10, 8, 31, 22);
            UnionRgn(mask, second, mask);
            DisposeRgn(second);
        }
        // What CopyBits makes of the frame over the background.
        PixelWorld expected(k32ARGBPixelFormat, kW, kH, kW * 4);
        std::memcpy(expected.bytes.data(), background.data(), background.size());
        PixelWorld source(k32ARGBPixelFormat, kW, kH, kW * 4);
        std::memcpy(source.bytes.data(), m.Frame(0), kFrameBytes);
        const Rect all{0, 0, kH, kW};
        {
            // OpColor sets the colour of the current port, so the expected world has to be current
            // before it is called. The enclosing block ends this before the sequence begins, so
            // the sequence cannot pick up its colour from there.
            CurrentWorld current(expected.world);
            OpColor(&c.op);
            CopyBits(source.pm(), expected.pm(), &all, &all, c.mode, mask);
        }
        PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
        std::memcpy(dst.bytes.data(), background.data(), background.size());
        ImageSequence seq = 0;
        ASSERT_EQ(
            DecompressSequenceBegin(&seq, m.movie.description, dst.world, nullptr, nullptr, nullptr, c.mode,
                                    mask, 0, kCodecNormalQuality, TestCodec(kTestCopierSubType)),
            kErrNone);
        // Begin takes the mode but has no parameter for the operation colour. Blend and add pin
        // depend on that colour, so it has to be set here, before the first frame.
        ASSERT_EQ(SetDSequenceTransferMode(seq, c.mode, &c.op), kErrNone);
        ASSERT_EQ(DecompressSequenceFrameS(seq, m.Frame(0), m.Size(0), 0, nullptr, nullptr), kErrNone);
        // The whole buffers are compared, so pixels outside the mask are checked too: they must
        // still hold the background.
        EXPECT_TRUE(SameBytes(dst.bytes, expected.bytes));
        EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
        if (mask != nullptr) DisposeRgn(mask);
    }
}

// A codec that masks (the bundle's raw decompressor) draws straight through the sequence's mask, which
// it is given as bits over the destination rectangle: the frames match CopyBits through the region, where
// the frame lands away from the port's origin too, and a mask changed or dropped is followed.
TEST_F(SequenceTest, CodecsThatMaskDrawThroughTheSequencesMask) {
    RawMovie m;
    // 41 by 29 pixels, larger than the 32 by 24 frame in both directions, so drawing outside the
    // landed frame shows as changed background.
    constexpr int16_t kDW = kW + 9, kDH = kH + 5;
    std::vector<uint8_t> background(size_t{kDW} * kDH * 4);
    for (size_t k = 0; k < background.size(); ++k)
        background[k] = static_cast<uint8_t>(k * 7 + 3);
    // One mask change followed by one frame. The rectangles of in are united and those of out then
    // cut away. With masked false both lists have to be empty, as there is no region to work on;
    // masked true with empty lists gives an empty region, through which nothing is drawn.
    struct Step {
        const char* name;
        bool masked;
        std::vector<Rect> in;   // destination coordinates
        std::vector<Rect> out;  // taken away again
    };
    struct Case {
        const char* name;
        int16_t dh, dv;  // where the frame lands
        std::vector<Step> steps;
    };
    // Rectangles are top, left, bottom, right. Shifting by 7 keeps the mask's bits from falling on
    // byte boundaries of the destination, and the frame then covers rows 4 to 28 and columns 7 to
    // 39. {15, 20, 40, 41} reaches past the world's 29 rows, and {5, 9, 6, 38} is a single row
    // high.
    const std::vector<Case> cases = {
        {"at the origin",
         0,
         0,
         {{"two rectangles", true, {{3, 2, 11, 20}, {8, 10, 22, 31}}, {}},
          {"changed to a ring", true, {{0, 0, 24, 32}}, {{5, 6, 19, 26}}},
          {"dropped", false, {}, {}}}},
        {"moved across a byte and down",
         7,
         4,
         {{"rectangles straddling the frame's edges", true, {{0, 0, 9, 12}, {15, 20, 40, 41}, {5, 9, 6, 38}}, {}},
          {"empty", true, {}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelWorld dst(k32ARGBPixelFormat, kDW, kDH, kDW * 4);
        std::memcpy(dst.bytes.data(), background.data(), background.size());
        PixelWorld expected(k32ARGBPixelFormat, kDW, kDH, kDW * 4);
        std::memcpy(expected.bytes.data(), background.data(), background.size());
        MatrixRecord moved;
        SetIdentityMatrix(&moved);
        // The offsets are whole pixels turned into fixed point. The same numbers build the landed
        // rectangle, so the sequence and the CopyBits reference place the frame alike.
        TranslateMatrix(&moved, Long2Fix(c.dh), Long2Fix(c.dv));
        const Rect all{0, 0, kH, kW};
        const Rect landed{c.dv, c.dh, static_cast<int16_t>(c.dv + kH), static_cast<int16_t>(c.dh + kW)};
        ImageSequence seq = 0;
        // No mask is given at begin. Each step sets its own on the running sequence, which is what
        // tests that a change is followed.
        ASSERT_EQ(DecompressSequenceBegin(&seq, m.movie.description, dst.world, nullptr, nullptr, &moved,
                                          kSrcCopyMode, nullptr, 0, kCodecNormalQuality, AnyCodec()),
                  kErrNone);
        int frame = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.name);
            RgnHandle mask = s.masked ? NewRgn() : nullptr;
            RgnHandle one = NewRgn();
            for (const Rect& r : s.in) {
                RectRgn(one, &r);
                UnionRgn(mask, one, mask);
            }
            for (const Rect& r : s.out) {
                RectRgn(one, &r);
                DiffRgn(mask, one, mask);
            }
            DisposeRgn(one);
            ASSERT_EQ(SetDSequenceMask(seq, mask), kErrNone);
            // Each step draws another frame than the step before, so an area that wrongly kept or
            // wrongly took new pixels differs from the expected world.
            const int i = frame++ % 3;
            PixelWorld source(k32ARGBPixelFormat, kW, kH, kW * 4);
            std::memcpy(source.bytes.data(), m.Frame(i), kFrameBytes);
            {
                CurrentWorld current(expected.world);
                // The expected world is not reset between steps. Both worlds pile up the same
                // drawing, so after the ring its hole must still show the earlier step's pixels,
                // and after the empty mask nothing may have changed.
                CopyBits(source.pm(), expected.pm(), &all, &landed, kSrcCopyMode, mask);
            }
            ASSERT_EQ(DecompressSequenceFrameS(seq, m.Frame(i), m.Size(i), 0, nullptr, nullptr), kErrNone);
            EXPECT_TRUE(SameBytes(dst.bytes, expected.bytes));
            // Disposed only after the frame has been drawn. The next step sets a mask of its own,
            // or none, before it decodes again.
            if (mask != nullptr) DisposeRgn(mask);
        }
        EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    }
}

TEST_F(SequenceTest, ChainDrawsThroughTheFormatsTransferCodec) {
    TestCodecLog& log = TestCodecs();
    log.Clear();
    // The bundle's '2vuy' transfer codecs registered ahead of the test one (by an earlier test of the
    // process) step aside while this test runs.
    const ComponentDescription looking{kImageDecompressorComponentType, FourCC("2vuy"), 0, 0, 0};
    // Lives to the end of the test, so the components it moved aside stay away while the sequence
    // and its chain are in use. The lookup below confirms that the test codec is really the one
    // found.
    BundleComponentsAside aside(looking, TestCodec(kTestYUVTransferSubType));
    DecompressorComponent transfer = nullptr;
    ASSERT_EQ(FindCodec(FourCC("2vuy"), AnyCodec(), nullptr, &transfer), kErrNone);
    ASSERT_EQ(transfer, TestCodec(kTestYUVTransferSubType)) << "the test transfer codec serves '2vuy' first";
    std::vector<uint8_t> uyvy = Fixture("seq_2vuy.uyvy");
    // '2vuy' holds two bytes a pixel: 32 * 24 * 2 = 1536 a frame, so the fixture's three frames
    // make 4608 bytes.
    const size_t frameBytes = size_t{kW} * kH * 2;
    ASSERT_EQ(uyvy.size(), 3 * frameBytes);
    Handle desc =
        HandleOf(DescriptionBytes({kTestYUVSourceSubType, kW, kH, 24, -1, static_cast<int32_t>(frameBytes)}));
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    ImageSequence seq = 0;
    ASSERT_EQ(DecompressSequenceBegin(&seq, desc, dst.world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr,
                                      0, kCodecNormalQuality, TestCodec(kTestYUVSourceSubType)),
              kErrNone);
    // Starting from the sequence the test began, the downstream member is the transfer codec's own
    // sequence, and asking that one for its upstream member has to lead back. The two links are
    // checked against each other.
    ImageSequence second = 0, back = 0;
    ASSERT_EQ(ICMSequenceGetChainMember(seq, &second, kVYChainDownstream), kErrNone);
    ASSERT_NE(second, 0);
    EXPECT_NE(second, seq);
    ASSERT_EQ(ICMSequenceGetChainMember(second, &back, kVYChainUpstream), kErrNone);
    EXPECT_EQ(back, seq);
    {
        // Held for these reads only; the block ends before the next frames are decoded, when the
        // codecs write to the log again.
        std::lock_guard<std::mutex> hold(log.lock);
        EXPECT_EQ(log.transferSequence, second);
        EXPECT_EQ(log.transferMemberBefore, seq) << "the transfer codec sees itself as a child";
        EXPECT_EQ(log.transferMemberAfter, 0);
        EXPECT_EQ(log.liveTransferBuffers, 1) << "the buffer is the transfer codec's memory";
    }
    // The luma alone, one byte a pixel, so a frame here is 768 bytes against 1536 in the '2vuy'
    // file.
    const std::vector<uint8_t> luma = Fixture("seq_2vuy.y8");
    for (int i = 0; i < 3; ++i) {
        CodecFlags out = 0;
        ASSERT_EQ(DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(uyvy.data() + frameBytes * i),
                                           static_cast<int32_t>(frameBytes), 0, &out, nullptr),
                  kErrNone);
        EXPECT_TRUE(out & kCodecOutImageBufferNotSource);
        for (int v = 0; v < kH; ++v) {
            for (int h = 0; h < kW; ++h) {
                // Frame, row and column in a file without gaps. For frame 1, row 2, column 3 the
                // index is 768 + 64 + 3 = 835.
                const uint8_t y = luma[static_cast<size_t>(i) * kW * kH + static_cast<size_t>(v) * kW + h];
                const uint8_t* px = dst.Row(v) + 4 * h;
                // The test transfer codec draws grey: the alpha byte is 0xFF, and red, green and
                // blue each equal the luma. This checks the path through the chain exactly,
                // without depending on rounding in a colour conversion.
                ASSERT_EQ(px[0], 0xFF);
                ASSERT_TRUE(px[1] == y && px[2] == y && px[3] == y)
                    << "frame " << i << " at " << h << "," << v;
            }
        }
    }
    std::vector<TestBandCall> bands = log.Bands();
    // Three frames with one band in each of the two members. The calls alternate, the source first
    // and then the transfer codec, so entries 0 and 1 both belong to frame 0.
    ASSERT_EQ(bands.size(), 6u);
    EXPECT_EQ(bands[0].codec, kTestYUVSourceSubType);
    EXPECT_EQ(bands[0].dstFormat, FourCC("2vuy")) << "the first member draws the transfer codec's buffer";
    EXPECT_EQ(bands[1].codec, kTestYUVTransferSubType);
    EXPECT_EQ(bands[1].sequence, second);
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    EXPECT_EQ(log.liveTransferBuffers, 0) << "given back with the transfer codec's DisposeMemory";
    // Ending the first member ends the one behind it as well, so its number is no longer known.
    // The test ends only the sequence it began.
    EXPECT_EQ(ICMSequenceGetChainMember(second, &back, kVYChainUpstream), kErrParam);
    DisposeHandle(desc);
}

// --- Time ----------------------------------------------------------------------------------------------

TEST_F(SequenceTest, TimedFramesAreHeldUntilDueAndDrawnInDisplayOrder) {
    RawMovie m;
    TestClock& clock = TestClock::Get();
    // The clock moves only when the test sets it. It is at zero before the time base is made, so
    // no frame can come due while the three are being handed over.
    clock.SetMicros(0);
    TimeBase tb = NewTimeBase();
    SetTimeBaseMasterClock(tb, clock.WithoutCallBacks(), nullptr);
    SetTimeBaseValue(tb, 0, 600);
    // A fixed-point rate of 1, so with a scale of 600 the time base goes forward 600 units for
    // each second of the test clock.
    SetTimeBaseRate(tb, 0x10000);
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    ImageSequence seq = 0;
    ASSERT_EQ(BeginSequence(&seq, m, dst, kTestCopierSubType), kErrNone);
    Completions done;
    // Frames handed over out of display order: frame i is shown at 100 * (display[i]) in scale 600.
    const int display[] = {3, 1, 2};
    for (int i = 0; i < 3; ++i) {
        // The frames get the display times 300, 100 and 200. The record starts zeroed, so the
        // fields not set here, the flags among them, are 0.
        ICMFrameTimeRecord t{};
        t.value = 100 * display[i];
        t.scale = 600;
        t.base = tb;
        t.duration = 100;
        t.rate = 0x10000;
        t.recordSize = kVYFrameTimeRecordBytes;
        t.frameNumber = i;
        ICMCompletionProcRecord rec = done.For(i);
        // Returns at once with the frame held. The data pointer stays in use until the frame is
        // drawn, which works because m owns the samples and lives to the end of the test.
        ASSERT_EQ(DecompressSequenceFrameWhen(seq, m.Frame(i), m.Size(i), 0, nullptr, &rec, &t), kErrNone);
    }
    EXPECT_EQ(CDSequenceBusy(seq), 1) << "three frames held";
    EXPECT_EQ(done.Count(), 0u) << "nothing is due yet";
    // Step the clock to each display time in turn; the frame due is drawn, the others wait.
    for (int step = 1; step <= 3; ++step) {
        // Display time 100 at scale 600 is 166666.67 microseconds, which the integer division cuts
        // to 166666, just short of due. The 10 added takes the clock past it, to 166676, and still
        // far from the next frame at 333333.
        clock.SetMicros(int64_t{step} * 100 * 1000000 / 600 + 10);
        ASSERT_TRUE(WaitFor([&] { return done.Count() >= static_cast<size_t>(step); })) << "step " << step;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a later frame would have fired by now
        ASSERT_EQ(done.Count(), static_cast<size_t>(step));
        const int shown = done.order.back();
        EXPECT_EQ(display[shown], step);
        EXPECT_TRUE(SameBytes(Packed(dst, kW, kH, 4), FixtureFrame("seq_raw32.argb", kFrameBytes, shown)));
    }
    // Frame 1 is shown at 100, frame 2 at 200 and frame 0 at 300, so the completions follow the
    // display times and not the order in which the frames were handed over.
    EXPECT_EQ(done.order, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(CDSequenceBusy(seq), 0);
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    DisposeTimeBase(tb);
}

TEST(FrameTimeFlags, CallersFlagsTranslateToTheCodecBases) {
    struct Case {
        int32_t caller;
        int32_t codec;
    };
    // Without a decode time the result gains kVYCodecTimeNoDecodeNeeded, as even the caller's 0
    // shows. kVYFrameTimeServesLater is the exception: it gives kVYCodecTimeNoDisplay alone.
    // kVYCodecTimeSyncCallback is passed through under the same bit.
    const Case cases[] = {
        {0, kVYCodecTimeNoDecodeNeeded},
        {kVYFrameTimeVirtualStartValid,
         kVYCodecTimeVirtualStart | kVYCodecTimeNoDecodeNeeded},
        {kVYFrameTimeUnscheduled, kVYCodecTimeNotPaced | kVYCodecTimeNoDecodeNeeded},
        {kVYFrameTimeDecodeTimeGiven, kVYCodecTimeDecodeTimeGiven},
        {kVYFrameTimeDecodeTimeGiven | kVYFrameTimeDecodeAtOnce,
         kVYCodecTimeDecodeTimeGiven | kVYCodecTimeDecodeOnArrival},
        {kVYFrameTimeDecodeTimeGiven | kVYFrameTimeNoDisplay,
         kVYCodecTimeDecodeTimeGiven | kVYCodecTimeNoDisplay},
        {kVYFrameTimeServesLater, kVYCodecTimeNoDisplay},
        {kVYCodecTimeSyncCallback, kVYCodecTimeSyncCallback | kVYCodecTimeNoDecodeNeeded},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ICMTranslateFrameTimeFlags(c.caller), c.codec) << "caller " << c.caller;
}

TEST_F(SequenceTest, CodecThatQueuesGetsTheFrameTimeAndCompletesLater) {
    RawMovie m;
    TimeBase tb = NewTimeBase();
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    ImageSequence seq = 0;
    ASSERT_EQ(BeginSequence(&seq, m, dst, kTestQueueSubType), kErrNone);
    TestCodecs().Clear();
    Completions done;
    ICMFrameTimeRecord t{};
    // The time base is new and its rate is not set here, so the frame completes because the test
    // tells the codec's queue to, and not because time 5000 was reached.
    t.value = 5000;
    t.scale = 600;
    t.base = tb;
    t.rate = 0x10000;
    t.recordSize = kVYFrameTimeRecordBytes;
    t.flags = kVYFrameTimeDecodeTimeGiven | kVYFrameTimeDecodeAtOnce;
    ICMCompletionProcRecord rec = done.For(0);
    ASSERT_EQ(DecompressSequenceFrameWhen(seq, m.Frame(1), m.Size(1), 0, nullptr, &rec, &t), kErrNone);
    std::vector<TestBandCall> bands = TestCodecs().Bands();
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_TRUE(bands[0].hadFrameTime) << "a codec announcing 0x32000 schedules its frames itself";
    // The codec sees the translated flags and not the caller's, the same pair as in
    // FrameTimeFlags.
    EXPECT_EQ(bands[0].frameTimeFlags, kVYCodecTimeDecodeTimeGiven | kVYCodecTimeDecodeOnArrival);
    EXPECT_EQ(done.Count(), 0u);
    EXPECT_EQ(CDSequenceBusy(seq), 1);
    // Finishes one queued frame by hand and returns how many it finished. Up to here the frame
    // counts as busy and no completion has been reported.
    ASSERT_EQ(TestQueueComplete(1), 1);
    ASSERT_EQ(done.Count(), 1u);
    // 3 is source done and destination done in one report. The offscreen bit 0x8 is absent because
    // this codec drew the frame itself, with no transfer step by the host.
    EXPECT_EQ(done.calls[0], (std::pair<VYStatus, int16_t>{kErrNone, 3}));
    EXPECT_TRUE(SameBytes(Packed(dst, kW, kH, 4), FixtureFrame("seq_raw32.argb", kFrameBytes, 1)));
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    DisposeTimeBase(tb);
}

// A new matrix under queued frames: the codec's next report is answered -8979, it flushes, and with the
// caller's flush-on-demand flag its next frame is refused (-8978) until the caller acknowledges (0x4000).
TEST_F(SequenceTest, FlushRequestAndTheDisabledCodecPassThrough) {
    RawMovie m;
    TimeBase tb = NewTimeBase();
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    ImageSequence seq = 0;
    ASSERT_EQ(BeginSequence(&seq, m, dst, kTestQueueSubType), kErrNone);
    TestCodecLog& log = TestCodecs();
    // Empties completeAnswers as well, so that its entries can be matched one by one with the
    // frames finished below.
    log.Clear();
    Completions done;
    ICMFrameTimeRecord t{};
    t.scale = 600;
    t.base = tb;
    t.rate = 0x10000;
    t.recordSize = kVYFrameTimeRecordBytes;
    for (int i = 0; i < 2; ++i) {
        // Display times 100 and 200. Both frames are queued before the matrix changes: the first
        // is finished under the old matrix and the second under the new one, which is what
        // separates the two answers.
        t.value = 100 * (i + 1);
        ICMCompletionProcRecord rec = done.For(i);
        ASSERT_EQ(DecompressSequenceFrameWhen(seq, m.Frame(i), m.Size(i), kCodecCallerFlushOnDemand, nullptr,
                                              &rec, &t),
                  kErrNone);
    }
    ASSERT_EQ(TestQueueComplete(1), 1);
    EXPECT_EQ(log.completeAnswers, std::vector<VYStatus>{kErrNone}) << "no change yet: no flush asked";
    const MatrixRecord twice = Scale(0x20000, 0x20000);
    ASSERT_EQ(SetDSequenceMatrix(seq, &twice), kErrNone);
    // The frame was queued before the change and still completes; the request to flush travels
    // back as the answer to the codec's report. Hence two completions and two different answers.
    ASSERT_EQ(TestQueueComplete(1), 1);
    EXPECT_EQ(log.completeAnswers, (std::vector<VYStatus>{kErrNone, kErrCodecFlushRequested}));
    ASSERT_EQ(done.Count(), 2u);

    ICMCompletionProcRecord refused = done.For(2);
    t.value = 300;
    // The refusal comes back twice, as the return value and through the completion record, so a
    // caller that only watches completions hears of it too.
    EXPECT_EQ(DecompressSequenceFrameWhen(seq, m.Frame(2), m.Size(2), kCodecCallerFlushOnDemand, nullptr,
                                          &refused, &t),
              kErrCodecDisabled);
    ASSERT_EQ(done.Count(), 3u);
    EXPECT_EQ(done.calls[2].first, kErrCodecDisabled) << "the refused frame is completed with its failure";
    ICMCompletionProcRecord acknowledged = done.For(3);
    // The same frame is handed over again. The acknowledging flag is added to the flush-on-demand
    // flag and does not replace it, and this time the frame is queued.
    EXPECT_EQ(DecompressSequenceFrameWhen(seq, m.Frame(2), m.Size(2),
                                          kCodecCallerFlushOnDemand | kCodecCallerFlushAcknowledged, nullptr,
                                          &acknowledged, &t),
              kErrNone);
    ASSERT_EQ(TestQueueComplete(1), 1);
    EXPECT_EQ(log.completeAnswers.back(), kErrNone) << "the flush ended the request";
    EXPECT_EQ(done.Count(), 4u);
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    DisposeTimeBase(tb);
}

// --- Sequence services ------------------------------------------------------------------------------------

struct GoneLog {
    // Collects the blocks whose memory-gone procedure ran. Its address is given to the sequence as
    // the reference value and used during CDSequenceEnd, so the log has to outlive the sequence.
    std::vector<Ptr> blocks;
    static void Proc(Ptr block, void* refCon) { static_cast<GoneLog*>(refCon)->blocks.push_back(block); }
};

TEST_F(SequenceTest, CodecMemoryStaysWithinItsBudget) {
    RawMovie m;
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    ImageSequence seq = 0;
    ASSERT_EQ(BeginSequence(&seq, m, dst, kTestCopierSubType), kErrNone);
    // Four of these fill the budget, so after them a request for a single byte has to be refused.
    const Size part = static_cast<Size>(kCDSequenceCodecMemoryBudget / 4);
    GoneLog gone;
    Ptr blocks[5]{};
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(CDSequenceNewMemory(seq, &blocks[k], part, 0, GoneLog::Proc, &gone), kErrNone) << k;
    EXPECT_EQ(CDSequenceNewMemory(seq, &blocks[4], 1, 0, GoneLog::Proc, &gone), kErrCodecNoMemoryNow);
    EXPECT_EQ(blocks[4], nullptr);
    ASSERT_EQ(CDSequenceDisposeMemory(seq, blocks[1]), kErrNone);
    EXPECT_EQ(CDSequenceDisposeMemory(seq, blocks[1]), kErrParam) << "a block is given back once";
    // The block given back made room for exactly one of its size, so the budget counts what is out
    // at the moment and not what was ever handed out.
    EXPECT_EQ(CDSequenceNewMemory(seq, &blocks[1], part, 0, GoneLog::Proc, &gone), kErrNone) << "room again";
    // The budget is full again here, yet the answer is kErrParam and not kErrCodecNoMemoryNow: a
    // size of 0 is wrong whatever room there is.
    EXPECT_EQ(CDSequenceNewMemory(seq, &blocks[4], 0, 0, nullptr, nullptr), kErrParam);
    std::memset(blocks[0], 0xAB, static_cast<size_t>(part));
    // blocks[1] was disposed by the test itself, and that does not call the memory-gone procedure.
    // It is kept for blocks taken away by the sequence.
    EXPECT_TRUE(gone.blocks.empty());
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    // Blocks 0, 2 and 3 and the one that took the place of 1; the two refused requests left
    // nothing behind.
    EXPECT_EQ(gone.blocks.size(), 4u) << "every block still out hears that it goes";
}

// A player asks for a block a frame of the same size: a block given back is handed out again (its
// pages already mapped) for a request it fits, never for one it would waste, and the budget still counts
// what is out.
TEST_F(SequenceTest, CodecMemoryGivenBackIsHandedOutAgain) {
    RawMovie m;
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    ImageSequence seq = 0;
    ASSERT_EQ(BeginSequence(&seq, m, dst, kTestCopierSubType), kErrNone);
    const Size part = static_cast<Size>(kCDSequenceCodecMemoryBudget / 4);
    GoneLog gone;
    Ptr first[4]{};
    for (Ptr& b : first)
        ASSERT_EQ(CDSequenceNewMemory(seq, &b, part, 0, GoneLog::Proc, &gone), kErrNone);
    for (Ptr b : first)
        ASSERT_EQ(CDSequenceDisposeMemory(seq, b), kErrNone);
    // Tells by address alone whether a block is one of the four given back, which is why first
    // keeps its pointers after they are disposed. They are compared here and not read through.
    auto isSpare = [&](Ptr b) { return std::find(std::begin(first), std::end(first), b) != std::end(first); };
    Ptr small = nullptr;
    ASSERT_EQ(CDSequenceNewMemory(seq, &small, part / 4, 0, GoneLog::Proc, &gone), kErrNone);
    EXPECT_FALSE(isSpare(small)) << "a quarter of a spare is not handed a whole one";
    Ptr again[3]{};
    for (Ptr& b : again) {
        // A hundred bytes less than the spare's size: reuse does not need an exact match, only a
        // fit without much waste. A quarter of the size, tried just before, was too wasteful.
        ASSERT_EQ(CDSequenceNewMemory(seq, &b, part - 100, 0, GoneLog::Proc, &gone), kErrNone);
        EXPECT_TRUE(isSpare(b)) << "a spare it fits is handed out";
        std::memset(b, 0x5A, static_cast<size_t>(part - 100));
    }
    Ptr over = nullptr;
    // Out are a quarter part and three blocks of about one part each, some 3.25 parts. One more
    // part would make 4.25 against a budget of 4, so it is refused although a spare of that very
    // size lies ready.
    EXPECT_EQ(CDSequenceNewMemory(seq, &over, part, 0, GoneLog::Proc, &gone), kErrCodecNoMemoryNow)
        << "the spare left does not widen the budget";
    EXPECT_EQ(CDSequenceDisposeMemory(seq, again[1]), kErrNone);
    EXPECT_EQ(CDSequenceDisposeMemory(seq, again[1]), kErrParam) << "a spare is not a block that is out";
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    // Both lists are sorted because the test fixes which blocks are reported and not the order in
    // which the sequence lets go of them.
    std::sort(gone.blocks.begin(), gone.blocks.end());
    std::vector<Ptr> out{small, again[0], again[2]};
    std::sort(out.begin(), out.end());
    EXPECT_EQ(gone.blocks, out) << "only the blocks still out hear that they go; spares are freed quietly";
}

// The blocks of an ended sequence (spares and those still out, after their memory-gone procedure) go to the
// process's kept codec memory: the next sequence's first frame takes one with its pages still mapped.
TEST_F(SequenceTest, CodecMemoryOfAnEndedSequenceServesTheNextOne) {
    // Earlier tests may have left kept blocks behind. Exact byte counts and addresses are checked
    // below, so the store has to be empty at the start.
    FreeKeptCodecMemoryBlocks();
    RawMovie m;
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    const Size part = static_cast<Size>(kCDSequenceCodecMemoryBudget / 4);
    GoneLog gone;
    Ptr spare = nullptr, out = nullptr;
    {
        ImageSequence seq = 0;
        ASSERT_EQ(BeginSequence(&seq, m, dst, kTestCopierSubType), kErrNone);
        ASSERT_EQ(CDSequenceNewMemory(seq, &spare, part, 0, GoneLog::Proc, &gone), kErrNone);
        ASSERT_EQ(CDSequenceNewMemory(seq, &out, part, 0, GoneLog::Proc, &gone), kErrNone);
        // Writing the full length of both blocks touches their pages and shows that all the bytes
        // asked for can be used.
        std::memset(spare, 1, static_cast<size_t>(part));
        std::memset(out, 2, static_cast<size_t>(part));
        ASSERT_EQ(CDSequenceDisposeMemory(seq, spare), kErrNone);
        EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
        EXPECT_EQ(gone.blocks, std::vector<Ptr>{out});
    }
    // Both blocks count here: the one the codec gave back and the one still out when the sequence
    // ended.
    EXPECT_EQ(KeptCodecMemoryBytes(), 2 * static_cast<size_t>(part));
    ImageSequence next = 0;
    ASSERT_EQ(BeginSequence(&next, m, dst, kTestCopierSubType), kErrNone);
    Ptr a = nullptr, b = nullptr, c = nullptr;
    // The first two requests empty the kept store, the smaller one accepting a block 4096 bytes
    // larger than asked. The third finds nothing kept and gets new memory. Which of the two goes
    // first is left open, so both pairings are accepted.
    ASSERT_EQ(CDSequenceNewMemory(next, &a, part - 4096, 0, nullptr, nullptr), kErrNone);
    ASSERT_EQ(CDSequenceNewMemory(next, &b, part, 0, nullptr, nullptr), kErrNone);
    ASSERT_EQ(CDSequenceNewMemory(next, &c, part, 0, nullptr, nullptr), kErrNone);
    EXPECT_TRUE((a == spare && b == out) || (a == out && b == spare));
    EXPECT_NE(c, spare);
    EXPECT_NE(c, out);
    EXPECT_EQ(KeptCodecMemoryBytes(), 0u);
    EXPECT_EQ(CDSequenceEnd(next), kErrNone);
    // Ending the second sequence puts blocks into the kept store again; they are freed so that
    // this test leaves nothing to later ones.
    FreeKeptCodecMemoryBlocks();
}

TEST_F(SequenceTest, DataSourcesMoveTheChangeSeeds) {
    RawMovie m;
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    ImageSequence seq = 0;
    ASSERT_EQ(BeginSequence(&seq, m, dst, kTestCopierSubType), kErrNone);
    TestCodecLog& log = TestCodecs();
    log.Clear();
    // Decodes frame 0 and returns the last band call, whose source count and seeds are what the
    // codec was shown for that frame.
    auto frame = [&] {
        EXPECT_EQ(DecompressSequenceFrameS(seq, m.Frame(0), m.Size(0), 0, nullptr, nullptr), kErrNone);
        return log.Bands().back();
    };
    const TestBandCall before = frame();
    EXPECT_EQ(before.sourceCount, 0);

    Handle description = HandleOf({0, 0, 0, 16});
    CDSequenceDataSourcePtr mask = nullptr, back = nullptr;
    ASSERT_EQ(CDSequenceNewDataSource(seq, &mask, FourCC("mask"), 1, description, nullptr, nullptr), kErrNone);
    DisposeHandle(description);  // the source keeps its own copy
    ASSERT_EQ(CDSequenceNewDataSource(seq, &back, FourCC("back"), 2, nullptr, nullptr, nullptr), kErrNone);
    // Counted before another frame is decoded, so the codec is told when a source is added and not
    // only at the next frame.
    EXPECT_EQ(log.sourceChangedCalls, 2) << "the codec hears of each change";
    TestBandCall added = frame();
    EXPECT_EQ(added.sourceCount, 2);
    // Seeds are compared by their difference cut to 16 bits, which stays right when the counter
    // wraps: from 65535 to 1 is still a change of 2. Two sources were added, so the major seed
    // moved twice.
    EXPECT_EQ(static_cast<uint16_t>(added.majorSeed - before.majorSeed), 2);
    EXPECT_EQ(added.minorSeed, before.minorSeed);
    EXPECT_EQ(mask->sourceType, FourCC("mask"));
    // Sources are linked in the order they were added.
    EXPECT_EQ(mask->next, back);

    uint32_t words[2] = {1, 2};
    const int32_t seedBefore = mask->changeSeed;
    ASSERT_EQ(CDSequenceSetSourceData(mask, words, sizeof words), kErrNone);
    EXPECT_EQ(mask->changeSeed, seedBefore + 1);
    // The source holds the caller's pointer and not a copy of the data, so words has to stay alive
    // while a frame may read it.
    EXPECT_EQ(mask->dataPtr, words);
    EXPECT_EQ(mask->dataSize, static_cast<int32_t>(sizeof words));
    QHdr queue{};
    ASSERT_EQ(CDSequenceSetSourceDataQueue(back, &queue), kErrNone);
    EXPECT_EQ(back->dataQueue, &queue);
    TestBandCall fed = frame();
    EXPECT_EQ(fed.majorSeed, added.majorSeed) << "new data is a minor change";
    // One step for the data set on mask and one for the queue set on back. Feeding a source moves
    // the minor seed; adding or removing one moves the major seed.
    EXPECT_EQ(static_cast<uint16_t>(fed.minorSeed - added.minorSeed), 2);
    EXPECT_EQ(log.lastChangedMinor, fed.minorSeed);

    ASSERT_EQ(CDSequenceDisposeDataSource(mask), kErrNone);
    EXPECT_EQ(CDSequenceSetSourceData(mask, words, 4), kErrParam) << "a disposed source is refused";
    TestBandCall removed = frame();
    EXPECT_EQ(removed.sourceCount, 1);
    EXPECT_EQ(static_cast<uint16_t>(removed.majorSeed - fed.majorSeed), 1);
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    EXPECT_EQ(CDSequenceSetSourceData(back, words, 4), kErrParam) << "End disposes the sources";
}

// One image through FDecompressImage, its data read through a data-loading procedure one row at a time,
// and DecompressImage mapping the image onto twice its size.
TEST_F(SequenceTest, OneImageWithADataLoadingProcedure) {
    RawMovie m;
    struct Feed {
        const uint8_t* next;
        const uint8_t* end;
        std::vector<uint8_t> window;
        int calls = 0;
        static VYStatus Proc(Ptr* dataP, int32_t bytesNeeded, RefConType refCon) {
            auto* f = reinterpret_cast<Feed*>(refCon);
            // The negative check comes before the comparison with the bytes left, which a negative
            // count would otherwise pass. Asking for more than is left fails and hands out
            // nothing.
            if (dataP == nullptr || bytesNeeded < 0 || f->end - f->next < bytesNeeded) return kErrParam;
            ++f->calls;
            // Overwrites the window of the call before, so a pointer handed out is good only until
            // the next call. A codec that kept reading from an old one would get wrong pixels, and
            // the comparison below would show it.
            f->window.assign(f->next, f->next + bytesNeeded);
            f->next += bytesNeeded;
            *dataP = reinterpret_cast<Ptr>(f->window.data());
            return kErrNone;
        }
    };
    Feed feed{m.frames[2].data(), m.frames[2].data() + m.frames[2].size(), {}, 0};
    ICMDataProcRecord dataProc{Feed::Proc, reinterpret_cast<RefConType>(&feed)};
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    // The data pointer is null, so the bytes can reach the codec only through the procedure.
    ASSERT_EQ(FDecompressImage(nullptr, m.movie.description, dst.pm(), nullptr, nullptr, kSrcCopyMode,
                               nullptr, nullptr, nullptr, kCodecNormalQuality, TestCodec(kTestCopierSubType),
                               0, &dataProc, nullptr),
              kErrNone);
    // One call for each row: 24 calls of 32 * 4 = 128 bytes make up the 3072 bytes of the frame.
    EXPECT_EQ(feed.calls, kH);
    EXPECT_TRUE(SameBytes(Packed(dst, kW, kH, 4), FixtureFrame("seq_raw32.argb", kFrameBytes, 2)));

    // DecompressImage chooses the codec itself: only the test copier serves the test codec type. It
    // tells the codec the description's data size, which a movie's description leaves 0: a frame of
    // no bytes is refused before the codec sees it.
    Handle desc = nullptr;
    ASSERT_EQ(VYrHandToHand(m.movie.description, &desc), kErrNone);
    StoreBE32(*desc + kIDCodecType, kTestCopierSubType);
    PixelWorld big(k32ARGBPixelFormat, 2 * kW, 2 * kH, 2 * kW * 4);
    const Rect to{0, 0, 2 * kH, 2 * kW};
    // Asserted so that the refusal in the next line is known to come from the zero data size and
    // not from something else in the description.
    ASSERT_EQ(LoadBE32(*desc + kIDDataSize), 0u);
    EXPECT_EQ(DecompressImage(m.Frame(1), desc, big.pm(), nullptr, &to, kSrcCopyMode, nullptr), kErrParam);
    StoreBE32(*desc + kIDDataSize, static_cast<uint32_t>(m.frames[1].size()));
    ASSERT_EQ(DecompressImage(m.Frame(1), desc, big.pm(), nullptr, &to, kSrcCopyMode, nullptr), kErrNone);
    EXPECT_TRUE(
        SameBytes(Packed(big, 2 * kW, 2 * kH, 4), FixtureFrame("seq_raw32_x2.argb", kFrameBytes * 4, 1)));
    DisposeHandle(desc);
}

// A picture holding a compressed image (opcode 0x8200) draws it through the standard pixel-map
// procedure, which decodes it into the port; GetCompressedPixMapInfo answers only for such pixel maps.
TEST_F(SequenceTest, PicturesDrawTheirCompressedImages) {
    RawMovie m;
    Handle desc = nullptr;
    ASSERT_EQ(VYrHandToHand(m.movie.description, &desc), kErrNone);
    StoreBE32(*desc + kIDCodecType, kTestCopierSubType);
    // The codec type and the data size both have to be in the description before it is copied into
    // the picture, since the picture gives the host nothing else to choose the codec by.
    StoreBE32(*desc + kIDDataSize, static_cast<uint32_t>(m.frames[1].size()));
    const Rect frame{0, 0, kH, kW};
    pict::Builder b(frame);
    b.Op(0x8200);
    const auto descSize = static_cast<uint32_t>(GetHandleSize(desc));
    // The length counts what follows it. The fixed fields take 2 + 36 + 4 + 8 + 2 + 8 + 4 + 4 = 68
    // bytes; the description and the frame's data come after them. A field added below has to be
    // added to the 68 as well.
    b.U32(68 + descSize + static_cast<uint32_t>(m.frames[1].size()));
    b.U16(0);
    // An identity matrix, row by row: 1 is 0x10000 in the first two columns, and 0x40000000 in the
    // last, which has 30 fraction bits.
    for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) b.U32(v);
    b.U32(0);
    b.R(Rect{0, 0, 0, 0});
    b.U16(kSrcCopyMode);
    b.R(frame);
    b.U32(0);
    b.U32(0);
    b.Raw(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(*desc), reinterpret_cast<uint8_t*>(*desc) + descSize));
    b.Raw(m.frames[1]);
    const std::vector<uint8_t> picture = b.Finish();
    Handle pic = nullptr;
    ASSERT_EQ(PtrToHand(picture.data(), &pic, static_cast<Size>(picture.size())), kErrNone);
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // DrawPicture draws into the current world. The port and device are saved here and put back
    // before the checks, so the rest of the test and its teardown find the thread's own port
    // again.
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(dst.world, nullptr);
    DrawPicture(reinterpret_cast<PicHandle>(pic), &frame);
    EXPECT_EQ(PWError(), kErrNone);
    SetGWorld(savedPort, savedDevice);
    EXPECT_TRUE(SameBytes(Packed(dst, kW, kH, 4), FixtureFrame("seq_raw32.argb", kFrameBytes, 1)));
    KillPicture(reinterpret_cast<PicHandle>(pic));
    PixMap plain{};
    ImageDescriptionHandle got = nullptr;
    EXPECT_EQ(GetCompressedPixMapInfo(&plain, &got, nullptr, nullptr, nullptr, nullptr), kErrParam);
    DisposeHandle(desc);
}

TEST_F(SequenceTest, FailuresAreReportedOnceAndReturned) {
    RawMovie m;
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    ImageSequence seq = 0;
    // Four bytes that, read as a big-endian size, claim 40: the handle is shorter than the
    // description it announces.
    Handle bad = HandleOf({0, 0, 0, 40});
    EXPECT_EQ(
        DecompressSequenceBegin(&seq, bad, dst.world, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, nullptr),
        kErrParam);
    DisposeHandle(bad);
    Handle unknown = HandleOf(DescriptionBytes({FourCC("none"), kW, kH, 32}));
    EXPECT_EQ(DecompressSequenceBegin(&seq, unknown, dst.world, nullptr, nullptr, nullptr, 0, nullptr, 0, 0,
                                      nullptr),
              kErrNoCodec);
    DisposeHandle(unknown);
    // Neither failed begin may leave a sequence number behind.
    EXPECT_EQ(seq, 0);

    Completions done;
    ICMCompletionProcRecord rec = done.For(0);
    EXPECT_EQ(DecompressSequenceFrameS(12345, m.Frame(0), m.Size(0), 0, nullptr, &rec), kErrParam);
    EXPECT_EQ(done.Count(), 1u) << "a frame refused still gets its completion";

    // The copier cannot scale, so doubling the size forces an image buffer. That is what makes
    // kCodecFlagDontOffscreen below impossible to satisfy.
    const MatrixRecord twice = Scale(0x20000, 0x20000);
    ASSERT_EQ(
        DecompressSequenceBegin(&seq, m.movie.description, dst.world, nullptr, nullptr, &twice, kSrcCopyMode,
                                nullptr, 0, kCodecNormalQuality, TestCodec(kTestCopierSubType)),
        kErrNone);
    ICMCompletionProcRecord offscreen = done.For(1);
    EXPECT_EQ(
        DecompressSequenceFrameS(seq, m.Frame(0), m.Size(0), kCodecFlagDontOffscreen, nullptr, &offscreen),
        kErrCodecOffscreen);
    ICMCompletionProcRecord shortData = done.For(2);
    // 100 bytes where a frame has 3072. The error comes from decoding, and it is both returned and
    // reported to the completion.
    EXPECT_EQ(DecompressSequenceFrameS(seq, m.Frame(0), 100, 0, nullptr, &shortData), kErrCodecBadData);
    // A frame of no bytes never reaches the codec.
    TestCodecs().Clear();
    ICMCompletionProcRecord empty = done.For(3);
    EXPECT_EQ(DecompressSequenceFrameS(seq, m.Frame(0), 0, 0, nullptr, &empty), kErrParam);
    EXPECT_EQ(DecompressSequenceFrameS(seq, m.Frame(0), -1, 0, nullptr, nullptr), kErrParam);
    EXPECT_TRUE(TestCodecs().Bands().empty());
    // The unknown sequence, the forbidden buffer, the short data and the empty frame, one
    // completion each. The call with size -1 gave no completion record and adds nothing.
    ASSERT_EQ(done.Count(), 4u);
    EXPECT_EQ(done.calls[1].first, kErrCodecOffscreen);
    EXPECT_EQ(done.calls[2].first, kErrCodecBadData);
    EXPECT_EQ(done.calls[3].first, kErrParam);
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
}

TEST_F(SequenceTest, SequenceInformation) {
    RawMovie m;
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, kW * 4);
    ImageSequence seq = 0;
    ASSERT_EQ(BeginSequence(&seq, m, dst, kTestCopierSubType), kErrNone);
    RefConType traceProc = 0x1234, traceRefCon = 0x5678, read = 0;
    // Sequence number 0 names the process-wide setting, kept apart from the value of any one
    // sequence.
    ASSERT_EQ(ICMSequenceSetInfo(0, kVYSequenceInfoTraceProcedure, &traceProc, sizeof traceProc), kErrNone);
    ASSERT_EQ(ICMSequenceSetInfo(seq, kVYSequenceInfoTraceReference, &traceRefCon, sizeof traceRefCon),
              kErrNone);
    ASSERT_EQ(ICMSequenceGetInfo(0, kVYSequenceInfoTraceProcedure, &read), kErrNone);
    EXPECT_EQ(read, traceProc);
    ASSERT_EQ(ICMSequenceGetInfo(seq, kVYSequenceInfoTraceProcedure, &read), kErrNone);
    EXPECT_EQ(read, 0) << "a sequence's trace procedure is its own";
    ASSERT_EQ(ICMSequenceGetInfo(seq, kVYSequenceInfoTraceReference, &read), kErrNone);
    EXPECT_EQ(read, traceRefCon);
    RefConType none = 0;
    // The value is shared by the whole process, so it is put back to 0 for the tests that follow.
    ICMSequenceSetInfo(0, kVYSequenceInfoTraceProcedure, &none, sizeof none);

    uint32_t buddy = 0xCAFEF00D, back = 0;
    ASSERT_EQ(ICMSequenceSetInfo(seq, FourCC("budt"), &buddy, 4), kErrNone);
    ASSERT_EQ(ICMSequenceGetInfo(seq, FourCC("budt"), &back), kErrNone);
    EXPECT_EQ(back, buddy);
    // The key holds four bytes. A size of 2 is refused and not taken as a partial write.
    EXPECT_EQ(ICMSequenceSetInfo(seq, FourCC("budt"), &buddy, 2), kErrParam) << "the key's own size only";
    uint8_t byte = 0xFF;
    for (OSType key : {FourCC("dndf"), FourCC("ovrl"), FourCC("iovl"), FourCC("ipci"), FourCC("iagp")}) {
        ASSERT_EQ(ICMSequenceGetInfo(seq, key, &byte), kErrNone);
        EXPECT_EQ(byte, 0);
    }
    EXPECT_EQ(ICMSequenceGetInfo(seq, FourCC("what"), &byte), kErrParam);
    // Starts at -1, so that the 0 read below is known to have been written by the call.
    ImageSequence member = -1;
    ASSERT_EQ(ICMSequenceGetChainMember(seq, &member, kVYChainDownstream), kErrNone);
    EXPECT_EQ(member, 0) << "a road without a chain";
    PixMap locked{};
    ASSERT_EQ(ICMSequenceLockBits(seq, &locked, 0), kErrNone);
    EXPECT_EQ(locked.baseAddr, (*dst.pm())->baseAddr) << "the codec draws into the destination";
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    EXPECT_EQ(ICMSequenceGetInfo(seq, FourCC("budt"), &back), kErrParam);
}

TEST_F(SequenceTest, PoolSequencesDrawIntoThePoolsBuffers) {
    RawMovie m;
    FWPixelBufferPoolRef pool = nullptr;
    {
        BKDictionaryRef wanted = nullptr;
        ASSERT_EQ(ICMCreateUsablePixelBufferAttributes(nullptr, kW, kH, nullptr, nullptr, &wanted), kErrNone);
        ASSERT_EQ(FWPixelBufferPoolCreate(nullptr, nullptr, wanted, &pool), kErrNone);
        // The pool has been made from the attributes, so the test gives up its own reference here;
        // the pool itself is released at the end.
        BKRelease(wanted);
    }
    struct Buffers {
        std::vector<std::vector<uint8_t>> frames;
        static void Proc(VYStatus err, int16_t, FWImageBufferRef buffer, RefConType refCon) {
            auto* b = reinterpret_cast<Buffers*>(refCon);
            // A failed ASSERT only leaves this procedure. The frame is then missing from the list,
            // and the size check after the loop stops the test before it indexes a frame that is
            // not there.
            ASSERT_EQ(err, kErrNone);
            ASSERT_NE(buffer, nullptr);
            const auto* base = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(buffer));
            const size_t rowBytes = FWPixelBufferGetBytesPerRow(buffer);
            // The pixels are copied out during the call, row by row, since the buffer's rows may
            // be padded and the buffer may return to its pool and be filled with another frame
            // afterwards.
            std::vector<uint8_t> packed;
            for (int v = 0; v < kH; ++v)
                packed.insert(packed.end(), base + v * rowBytes, base + v * rowBytes + kW * 4);
            b->frames.push_back(packed);
        }
    } got;
    ImageSequence seq = 0;
    ASSERT_EQ(
        ICMDecompressSequenceBeginForPool(&seq, m.movie.description, nullptr, 0, pool, k32ARGBPixelFormat, kW,
                                          kH, 0, kCodecNormalQuality, TestCodec(kTestCopierSubType),
                                          Buffers::Proc, reinterpret_cast<RefConType>(&got)),
        kErrNone);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(DecompressSequenceFrameWithBuffer(seq, m.Frame(i), m.Size(i), 0, nullptr, nullptr, nullptr,
                                                    nullptr),
                  kErrNone);
    // Checked without waiting: no frame time was given, so each buffer is delivered before its
    // decode call returns.
    ASSERT_EQ(got.frames.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SameBytes(got.frames[i], FixtureFrame("seq_raw32.argb", kFrameBytes, i))) << i;
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    // Asked only after the sequence has ended, when it can no longer hold the last buffer it drew.
    EXPECT_GE(FWPixelBufferPoolGetIdleBufferCount(pool), 1u) << "the buffers went back to their pool";
    FWPixelBufferPoolRelease(pool);
}

TEST_F(SequenceTest, FramesIntoAVideoOutputsWorldReachItsEchoPort) {
    RawMovie m;
    PixelWorld device(k32ARGBPixelFormat, kW, kH, kW * 4);
    PixelWorld echo(k32ARGBPixelFormat, 2 * kW, 2 * kH, 2 * kW * 4);
    ComponentInstance output = nullptr;
    ASSERT_EQ(OpenAComponent(TestCodec(kTestCopierSubType), &output),
              kErrNone);  // any live instance names the output
    ASSERT_EQ(ICMInstallVideoOutput(output, device.world, echo.world, 0, 0), kErrNone);
    ComponentInstance other = nullptr;
    ASSERT_EQ(OpenAComponent(TestCodec(kTestCopierSubType), &other), kErrNone);
    // Another instance, but the same world: the refusal is tied to the world already having an
    // output.
    EXPECT_EQ(ICMInstallVideoOutput(other, device.world, nullptr, 0, 0), kErrParam)
        << "a world has one output";
    ImageSequence seq = 0;
    ASSERT_EQ(
        DecompressSequenceBegin(&seq, m.movie.description, device.world, nullptr, nullptr, nullptr,
                                kSrcCopyMode, nullptr, 0, kCodecNormalQuality, TestCodec(kTestCopierSubType)),
        kErrNone);
    ASSERT_EQ(DecompressSequenceFrameS(seq, m.Frame(1), m.Size(1), 0, nullptr, nullptr), kErrNone);
    // The sequence draws at normal size into the device world and knows nothing of the echo port.
    // The doubling to 64 by 48 happens in the echo step, which fits the frame to the port's
    // bounds.
    EXPECT_TRUE(
        SameBytes(Packed(echo, 2 * kW, 2 * kH, 4), FixtureFrame("seq_raw32_x2.argb", kFrameBytes * 4, 1)))
        << "the echo port shows the frame scaled to its own size";
    ASSERT_EQ(ICMRemoveVideoOutput(output), kErrNone);
    EXPECT_EQ(ICMRemoveVideoOutput(output), kErrParam);
    // The echo still shows frame 1. It is zeroed so that drawing of any kind after the removal
    // would be seen.
    std::fill(echo.bytes.begin(), echo.bytes.end(), 0);
    ASSERT_EQ(DecompressSequenceFrameS(seq, m.Frame(2), m.Size(2), 0, nullptr, nullptr), kErrNone);
    EXPECT_EQ(echo.bytes, std::vector<uint8_t>(echo.bytes.size(), 0)) << "removed: no echo";
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    // Both instances are closed here because TearDown compares the number of live instances with
    // the one from SetUp.
    CloseComponent(other);
    CloseComponent(output);
}

}  // namespace
