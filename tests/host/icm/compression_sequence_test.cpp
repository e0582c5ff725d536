// Compression sequences over the test compressors and the ffmpeg-made frames: frames compressed and decoded
// again byte for byte, key frames exactly where they are due, the settings as the compressor sees them, the
// previous frame, asynchronous frames and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tests/support/compress_fixture.h"
#include "tests/support/test_compressors.h"
#include "tests/support/test_decompressors.h"

namespace {

using namespace vistrel::test;

constexpr int W = CompressFrames::kWidth, H = CompressFrames::kHeight;
// Size of a full frame from the temporal compressor: one byte, then for each row one byte and W
// four-byte pixels. The polling test expects a first frame of exactly this size, so buffers of
// kTemporalMax bytes hold a key frame.
constexpr size_t kTemporalMax = 1 + H * (1 + W * 4);

// Fixture that turns each test into a leak check as well: SetUp notes how many component
// instances, handles and sequences are live, and TearDown expects the same numbers. The counts are
// compared with that baseline and not with zero, so objects left alive by earlier tests in the
// process do no harm.
class CompressionSequenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTestCompressors();
        // Called before the counts are taken, so that anything it creates and keeps belongs to the
        // baseline and does not show up as a leak in TearDown.
        GetMainDevice();
        instances_ = LiveComponentInstanceCount();
        handles_ = LiveHandleCount();
        sequences_ = ICMLiveCompressionSequenceCount();
    }
    void TearDown() override {
        // The polling test leaves its compressor delay set when it finishes. The reset here and
        // the one in SetUp keep such settings out of the next test.
        ResetTestCompressors();
        EXPECT_EQ(ICMLiveCompressionSequenceCount(), sequences_);
        EXPECT_EQ(LiveComponentInstanceCount(), instances_);
        EXPECT_EQ(LiveHandleCount(), handles_);
    }

    // A temporal sequence over the frames; the source world is the first frame's.
    ImageSequence Begin(CodecType type, CodecQ temporal, int32_t keyFrameRate, CodecFlags flags = 0x4) {
        // The description starts as an empty handle that the fixture owns until End disposes of
        // it. One member holds it, so a test must call End before it calls Begin again, or the
        // first handle is lost and TearDown reports it.
        desc_ = NewHandle(0);
        // Stays 0 if the call fails. EXPECT does not stop the test, so a caller that cannot go on
        // without a sequence has to check for 0 itself.
        ImageSequence seq = 0;
        EXPECT_EQ(CompressSequenceBegin(&seq, world_->pm(), nullptr, nullptr, nullptr, 32, type, AnyCodec(),
                                        kCodecNormalQuality, temporal, keyFrameRate, nullptr, flags, desc_),
                  kErrNone);
        return seq;
    }
    void End(ImageSequence seq) {
        // The sequence goes first and the handle second: each compressed frame updates the data
        // size in the description, so the handle has to outlive the sequence.
        EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
        DisposeHandle(desc_);
        desc_ = nullptr;
    }
    // Compresses frame i synchronously: its similarity, its bytes.
    std::vector<uint8_t> Frame(ImageSequence seq, int i, CodecFlags flags, uint8_t* similarity,
                               VYStatus expected = kErrNone) {
        // Overwrites world_, the one source shared by the helpers, so its pixels after this call
        // are those of frame i.
        Load(i);
        // CompressSequenceFrame is given no buffer length, so the buffer must be large enough
        // beforehand. The sum of both compressors' full frame sizes leaves room for either one.
        std::vector<uint8_t> data(kTemporalMax + CompressFrames::kFrameBytes);
        int32_t size = -1;
        EXPECT_EQ(CompressSequenceFrame(seq, world_->pm(), nullptr, flags, reinterpret_cast<Ptr>(data.data()),
                                        &size, similarity, nullptr),
                  expected);
        // A size left at -1 is raised to 0 first, because casting a negative number to size_t
        // would ask for an enormous vector. A failed frame, which reports size 0, likewise gives
        // an empty result.
        data.resize(static_cast<size_t>(std::max(size, 0)));
        return data;
    }
    // Copies row by row because the ffmpeg frames are packed at W * 4 bytes a row, while a world's
    // rows are found through Row and may be further apart.
    void Load(int i) {
        for (int v = 0; v < H; ++v)
            std::memcpy(world_->Row(v), frames_.Frame(i) + v * W * 4, W * 4);
    }

    // The order of these members matters: world_ is built from frames_, so frames_ must be
    // declared above it. They are constructed before SetUp and destroyed after TearDown, which
    // puts whatever they hold inside the leak baseline.
    RegisteredTestCompressors codecs_;
    CompressFrames frames_;
    std::unique_ptr<PixelWorld> world_ = frames_.World(0);
    Handle desc_ = nullptr;
    size_t instances_ = 0, handles_ = 0, sequences_ = 0;
};

TEST_F(CompressionSequenceTest, FramesDecodeBackByteForByte) {
    struct Case {
        const char* what;
        CodecType type;
        CodecQ temporal;
        int32_t keyFrameRate;
    };
    // The temporal quality also serves as the expected result: after the loop, a non-zero value
    // must have given at least one difference frame and zero must have given none. With a rate of
    // 4, key frames fall due at 0, 4 and 8 and the frames between them are differences.
    const Case cases[] = {
        {"difference frames, a key frame every 4", kTemporalCodecType, kCodecNormalQuality, 4},
        {"difference frames only after the first", kTemporalCodecType, kCodecNormalQuality, 0},
        {"key frames only", kTemporalCodecType, 0, 0},
        {"the copy compressor", kCopyCodecType, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ImageSequence seq = Begin(k.type, k.temporal, k.keyFrameRate);
        ASSERT_NE(seq, 0);
        // Kept across the whole loop because a difference frame is applied on top of the picture
        // decoded before it. Clearing it for each frame, or decoding out of order, would break the
        // comparison for the difference frames.
        std::vector<uint8_t> decoded(CompressFrames::kFrameBytes);
        int differences = 0;
        for (int i = 0; i < CompressFrames::kCount; ++i) {
            // A start value that cannot pass for a key frame, since 0 is what marks one. If the
            // call left it untouched on a key frame, the comparison below would fail.
            uint8_t similarity = 99;
            std::vector<uint8_t> data = Frame(seq, i, 0x4, &similarity);
            // The sequence writes each frame's size into the description as well, stored
            // big-endian, hence the loading helper in place of a plain read.
            EXPECT_EQ(LoadBES32(*desc_ + kIDDataSize), static_cast<int32_t>(data.size()));
            // Stays true for the copy compressor, whose decoder has no key output: each of its
            // frames stands alone and must report similarity 0.
            bool key = true;
            if (k.type == kTemporalCodecType) {
                ASSERT_EQ(DecodeTemporalFrame(data.data(), data.size(), W, H, decoded.data(), W * 4, &key),
                          kErrNone);
            } else {
                ASSERT_EQ(DecodeCopyFrame(data.data(), data.size(), W, H, 4, decoded.data(), W * 4), kErrNone);
            }
            EXPECT_EQ(key, similarity == 0) << "frame " << i;
            differences += !key;
            EXPECT_EQ(std::memcmp(decoded.data(), frames_.Frame(i), decoded.size()), 0) << "frame " << i;
        }
        EXPECT_EQ(differences > 0, k.temporal != 0);
        End(seq);
    }
}

TEST_F(CompressionSequenceTest, FramesComeBackThroughADecompressionSequence) {
    // The copy compressor's frames are packed 32-bit rows, which the test copier of the decompression side
    // draws: every frame, from a source whose rows are padded, comes back as ffmpeg decoded it.
    RegisteredTestDecompressors decoders;
    Component decoder = TestCodec(kTestCopierSubType);
    // Twenty extra bytes on each row, so that a compressor which took the rows to be packed would
    // drift by 20 bytes a row and fail the comparison from the second row on.
    auto padded = frames_.World(0, W * 4 + 20);
    desc_ = NewHandle(0);
    ImageSequence seq = 0;
    ASSERT_EQ(CompressSequenceBegin(&seq, padded->pm(), nullptr, nullptr, nullptr, 32, kCopyCodecType,
                                    AnyCodec(), kCodecNormalQuality, 0, 0, nullptr, 0, desc_),
              kErrNone);
    PixelWorld dst(k32ARGBPixelFormat, W, H, W * 4);
    ImageSequence dseq = 0;
    // The description is expected to be complete as soon as the compression sequence has begun, so
    // a decompression sequence can be opened on it before the first frame exists.
    ASSERT_EQ(DecompressSequenceBegin(&dseq, desc_, dst.world, nullptr, nullptr, nullptr, kSrcCopyMode,
                                      nullptr, 0, kCodecNormalQuality, decoder),
              kErrNone);
    std::vector<uint8_t> data(CompressFrames::kFrameBytes);
    for (int i = 0; i < CompressFrames::kCount; ++i) {
        for (int v = 0; v < H; ++v)
            std::memcpy(padded->Row(v), frames_.Frame(i) + v * W * 4, W * 4);
        int32_t size = 0;
        ASSERT_EQ(CompressSequenceFrame(seq, padded->pm(), nullptr, 0, reinterpret_cast<Ptr>(data.data()),
                                        &size, nullptr, nullptr),
                  kErrNone);
        // W * 4 bytes for each of H rows: the row padding of the source must not reach the
        // compressed frame. This also keeps the frame within data, which has no room to spare.
        ASSERT_EQ(size, static_cast<int32_t>(CompressFrames::kFrameBytes));
        ASSERT_EQ(
            DecompressSequenceFrameS(dseq, reinterpret_cast<Ptr>(data.data()), size, 0, nullptr, nullptr),
            kErrNone);
        EXPECT_EQ(std::memcmp(dst.bytes.data(), frames_.Frame(i), CompressFrames::kFrameBytes), 0)
            << "frame " << i;
    }
    // The decompression sequence was begun with desc_, so it ends before End disposes of that
    // handle.
    EXPECT_EQ(CDSequenceEnd(dseq), kErrNone);
    End(seq);
}

// Runs all frames for each case and checks the key frames from two sides: the similarity the
// caller gets back, and the temporal quality the compressor was given.
TEST_F(CompressionSequenceTest, KeyFramesExactlyWhereDue) {
    struct Case {
        const char* what;
        int32_t keyFrameRate;
        std::vector<int> requests;  // frames flagged 0x80
        int ownKeyFrame;            // a frame the compressor makes a key frame of its own (-1: none)
        std::vector<int> keys;
    };
    // The distance to the next key frame is counted from the last one, whatever caused it. With a
    // rate of 3 and a request at 4, keys fall at 0 and 3 by rate, at 4 by request and then at 7,
    // not 6. With a rate of 4 and the compressor's own key frame at 2, the next one is 6. A
    // request on a due frame changes nothing.
    const Case cases[] = {
        {"every 3", 3, {}, -1, {0, 3, 6, 9}},
        {"every 3 and on request", 3, {4}, -1, {0, 3, 4, 7}},
        {"a request on a due frame", 3, {3}, -1, {0, 3, 6, 9}},
        {"no rate: the first and the requests", 0, {5, 6}, -1, {0, 5, 6}},
        {"the compressor's own key frame starts the count again", 4, {}, 2, {0, 2, 6}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The check below numbers the recorded calls from frame 0, so the calls of the previous
        // case must be gone by then.
        ResetTestCompressors();
        ImageSequence seq = Begin(kTemporalCodecType, kCodecNormalQuality, k.keyFrameRate);
        std::vector<int> keys;
        for (int i = 0; i < CompressFrames::kCount; ++i) {
            CodecFlags flags = 0x4;
            for (int r : k.requests)
                if (r == i) flags |= kCodecFlagForceKeyFrame;
            // Must be set before the frame is handed over. A value of 0 makes the compressor turn
            // this frame into a key frame by itself, and 256 keeps it from doing so.
            TestCompressors().behaviour.keyWhenChanged = i == k.ownKeyFrame ? 0 : 256;
            uint8_t similarity = 99;
            Frame(seq, i, flags, &similarity);
            if (similarity == 0) keys.push_back(i);
        }
        EXPECT_EQ(keys, k.keys);
        // The compressor was told to make a key frame (temporal quality 0) exactly for the frames due, and
        // frame numbers count every frame.
        int frame = 0;
        for (const CompressorCall& c : CompressorCalls()) {
            // Pre-compress calls are recorded in the same list. They are skipped without advancing
            // frame, or the numbering would run ahead of the real frames.
            if (c.preCompress) continue;
            // The compressor's own key frame is a key frame for the caller, but nobody asked for
            // it: in the last case frame 2 arrives with a non-zero temporal quality, while frames
            // 0 and 6 arrive with 0.
            const bool due =
                std::find(k.keys.begin(), k.keys.end(), frame) != k.keys.end() && frame != k.ownKeyFrame;
            EXPECT_EQ(c.temporalQuality == 0, due) << "frame " << frame;
            EXPECT_EQ(c.frameNumber, frame);
            EXPECT_EQ((c.conditionFlags & kCodecConditionFirstFrame) != 0, frame == 0);
            ++frame;
        }
        End(seq);
    }
}

// The temporal quality would allow difference frames, but without 0x4 at Begin and at each frame,
// and with no previous frame from the caller, there is nothing to take a difference against.
TEST_F(CompressionSequenceTest, WithoutFollowingThePreviousFrameEveryFrameIsKey) {
    ImageSequence seq = Begin(kTemporalCodecType, kCodecNormalQuality, 0, 0);
    for (int i = 0; i < 4; ++i) {
        uint8_t similarity = 99;
        Frame(seq, i, 0, &similarity);
        EXPECT_EQ(similarity, 0) << "frame " << i;
    }
    End(seq);
}

TEST_F(CompressionSequenceTest, TheCallersPreviousFrame) {
    // The caller keeps the previous frame itself and names it before each frame; the sequence neither
    // copies nor asks the compressor to follow it.
    ImageSequence seq = Begin(kTemporalCodecType, kCodecNormalQuality, 0, 0);
    auto previous = frames_.World(0);
    // Named once for all frames. The sequence is expected to look at these pixels anew for each
    // frame, so the loop updates them in place.
    ASSERT_EQ(SetCSequencePrev(seq, previous->pm(), nullptr), kErrNone);
    std::vector<uint8_t> decoded(CompressFrames::kFrameBytes);
    for (int i = 0; i < 5; ++i) {
        uint8_t similarity = 99;
        std::vector<uint8_t> data = Frame(seq, i, 0, &similarity);
        bool key = false;
        ASSERT_EQ(DecodeTemporalFrame(data.data(), data.size(), W, H, decoded.data(), W * 4, &key), kErrNone);
        // Frame 0 must be a key frame even though a previous picture with the same pixels has
        // already been named.
        EXPECT_EQ(key, i == 0);
        EXPECT_EQ(std::memcmp(decoded.data(), frames_.Frame(i), decoded.size()), 0) << "frame " << i;
        // Has to come after the frame is compressed: done earlier, the frame would be compared
        // with itself and the decoded picture would go wrong. The copy makes previous match what a
        // decoder now holds.
        for (int v = 0; v < H; ++v)
            std::memcpy(previous->Row(v), frames_.Frame(i) + v * W * 4, W * 4);
    }
    // Half as wide with packed rows (W / 2 pixels of 4 bytes make W * 2). A previous frame must
    // have the dimensions of the sequence.
    const auto small = std::make_unique<PixelWorld>(k32ARGBPixelFormat, W / 2, H, W * 2);
    EXPECT_EQ(SetCSequencePrev(seq, small->pm(), nullptr), kErrParam);
    End(seq);
}

ICMProgressProcRecord Progress() {
    return ICMProgressProcRecord{[](int16_t, Fixed, RefConType) -> VYStatus { return kErrNone; }, 7};
}

TEST_F(CompressionSequenceTest, SettingsReachTheNextFrames) {
    ImageSequence seq = Begin(kCopyCodecType, 0, 0);
    uint8_t similarity = 0;
    Frame(seq, 0, 0, &similarity);
    // The numbers differ from one another, so a field that landed in the wrong place would show up
    // in the comparisons below.
    const DataRateParams rate{250000, 1200, 40, 12, kCodecLowQuality, kCodecMinQuality};
    ASSERT_EQ(SetCSequenceQuality(seq, kCodecMaxQuality, kCodecLowQuality), kErrNone);
    ASSERT_EQ(SetCSequenceDataRateParams(seq, &rate), kErrNone);
    ASSERT_EQ(SetCSequencePreferredPacketSize(seq, 1400), kErrNone);
    ICMProgressProcRecord progress = Progress();
    ASSERT_EQ(SetSequenceProgressProc(seq, &progress), kErrNone);
    Frame(seq, 1, 0x200, &similarity);
    // Each frame may record a pre-compress call before the real one. Entry 1 is therefore still
    // the first frame, made before the settings changed, and the last entry is the second frame's
    // compression. With fewer than three entries they could not be told apart.
    std::vector<CompressorCall> calls = CompressorCalls();
    ASSERT_GE(calls.size(), 3u);
    const CompressorCall& before = calls[1];
    const CompressorCall& after = calls.back();
    EXPECT_EQ(before.spatialQuality, kCodecNormalQuality);
    EXPECT_FALSE(before.hadDataRate);
    EXPECT_EQ(before.packetSize, 0);
    EXPECT_EQ(after.spatialQuality, kCodecMaxQuality);
    ASSERT_TRUE(after.hadDataRate);
    EXPECT_EQ(after.dataRate.dataRate, 250000);
    EXPECT_EQ(after.dataRate.dataOverrun, 1200);
    EXPECT_EQ(after.dataRate.frameDuration, 40);
    EXPECT_EQ(after.dataRate.minSpatialQuality, kCodecLowQuality);
    EXPECT_EQ(after.packetSize, 1400);
    EXPECT_EQ(after.callerFlags, 0x200);
    EXPECT_EQ(after.sequence, seq);
    // Refusals.
    EXPECT_EQ(SetCSequenceKeyFrameRate(seq, -1), kErrParam);
    EXPECT_EQ(SetCSequenceDataRateParams(seq, nullptr), kErrParam);
    End(seq);
    // After End the identifier is refused, even by a call that merely changes a setting.
    EXPECT_EQ(SetCSequenceQuality(seq, 0, 0), kErrParam);
}

TEST_F(CompressionSequenceTest, AsynchronousFramesCompleteOnceInOrder) {
    ImageSequence seq = Begin(kTemporalCodecType, kCodecNormalQuality, 3);
    // Filled by the completions without a lock. That relies on them running one at a time and on
    // the test reading it only after the synchronous frame has returned.
    struct Done {
        std::vector<int> order;
        std::vector<VYStatus> results;
        std::vector<int16_t> flags;
    } done;
    struct Slot {
        Done* done;
        int index;
    };
    constexpr int kFrames = CompressFrames::kCount;
    std::vector<std::vector<uint8_t>> data(kFrames, std::vector<uint8_t>(kTemporalMax));
    std::vector<int32_t> sizes(kFrames, -1);
    std::vector<uint8_t> similarities(kFrames, 99);
    // Given its full length before the loop and not resized afterwards, because the completions
    // hold pointers to its elements.
    std::vector<Slot> slots(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        slots[i] = Slot{&done, i};
        ICMCompletionProcRecord completion{[](VYStatus err, int16_t flags, RefConType refCon) {
                                               auto* s = reinterpret_cast<Slot*>(refCon);
                                               s->done->order.push_back(s->index);
                                               s->done->results.push_back(err);
                                               s->done->flags.push_back(flags);
                                           },
                                           reinterpret_cast<RefConType>(&slots[i])};
        Load(i);
        ASSERT_EQ(
            CompressSequenceFrame(seq, world_->pm(), nullptr, 0x4, reinterpret_cast<Ptr>(data[i].data()),
                                  &sizes[i], &similarities[i], &completion),
            kErrNone);
        // Wiping the source straight after the hand-over proves that later work does not depend on
        // it: a sequence that still read it would decode to black rows below. One memset covers
        // all rows because this world's rows are packed.
        std::memset(world_->Row(0), 0, static_cast<size_t>(W) * 4 * H);  // the source may be reused at once
    }
    // A synchronous frame waits for the frames before it.
    uint8_t similarity = 0;
    Frame(seq, 0, 0x4, &similarity);
    ASSERT_EQ(done.order.size(), static_cast<size_t>(kFrames));
    std::vector<uint8_t> decoded(CompressFrames::kFrameBytes);
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(done.order[i], i);
        EXPECT_EQ(done.results[i], kErrNone);
        // Both bits arrive in a single call, so each frame completes once and not separately for
        // source and destination.
        EXPECT_EQ(done.flags[i], kVYCompressDoneWithSource | kVYCompressDoneWithDestination);
        bool key = false;
        ASSERT_EQ(DecodeTemporalFrame(data[i].data(), static_cast<size_t>(sizes[i]), W, H, decoded.data(),
                                      W * 4, &key),
                  kErrNone);
        EXPECT_EQ(key, i % 3 == 0);
        EXPECT_EQ(key, similarities[i] == 0);
        EXPECT_EQ(std::memcmp(decoded.data(), frames_.Frame(i), decoded.size()), 0) << "frame " << i;
    }
    End(seq);
}

TEST_F(CompressionSequenceTest, PollingForAsynchronousFrames) {
    // Slows the compressor down so that the frame is likely to be still in progress when the first
    // question is asked.
    TestCompressors().behaviour.sleepMicroseconds = 2000;
    ImageSequence seq = Begin(kTemporalCodecType, 0, 0);
    std::vector<uint8_t> data(kTemporalMax);
    int32_t size = -1;
    uint8_t similarity = 99;
    // With this special procedure no function is called back. The caller asks CDSequenceBusy
    // instead, and may read size and similarity once the answer is no longer 1.
    ICMCompletionProcRecord poll{PollingCompletionProc(), 0};
    ASSERT_EQ(CompressSequenceFrame(seq, world_->pm(), nullptr, 0, reinterpret_cast<Ptr>(data.data()), &size,
                                    &similarity, &poll),
              kErrNone);
    int polls = 0;
    while (CDSequenceBusy(seq) == 1)
        ++polls;
    EXPECT_EQ(CDSequenceBusy(seq), 0);
    EXPECT_EQ(size, static_cast<int32_t>(1 + H * (1 + W * 4)));
    EXPECT_EQ(similarity, 0);
    End(seq);
    EXPECT_EQ(CDSequenceBusy(seq), kErrParam);
}

TEST_F(CompressionSequenceTest, RefusalsAndFailures) {
    ImageSequence seq = 0;
    Handle desc = NewHandle(0);
    const auto small = std::make_unique<PixelWorld>(k32ARGBPixelFormat, W / 2, H, W * 2);
    struct BeginCase {
        const char* what;
        ImageSequence* out;
        PixMapHandle src;
        PixMapHandle prev;
        CodecType type;
        Handle desc;
        int32_t keyFrameRate;
        VYStatus expected;
    };
    // Each row has one thing wrong and is valid otherwise, so the expected error can have only
    // that cause. In all of them seq must stay 0.
    const BeginCase begins[] = {
        {"no identifier", nullptr, world_->pm(), nullptr, kCopyCodecType, desc, 0, kErrParam},
        {"no source", &seq, nullptr, nullptr, kCopyCodecType, desc, 0, kErrParam},
        {"no description", &seq, world_->pm(), nullptr, kCopyCodecType, nullptr, 0, kErrParam},
        {"a previous frame of another size", &seq, world_->pm(), small->pm(), kCopyCodecType, desc, 0,
         kErrParam},
        {"a negative key frame rate", &seq, world_->pm(), nullptr, kCopyCodecType, desc, -2, kErrParam},
        {"no compressor", &seq, world_->pm(), nullptr, FourCC("none"), desc, 0, kErrNoCodec},
    };
    for (const BeginCase& k : begins) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(CompressSequenceBegin(k.out, k.src, k.prev, nullptr, nullptr, 32, k.type, AnyCodec(), 0, 0,
                                        k.keyFrameRate, nullptr, 0, k.desc),
                  k.expected);
        EXPECT_EQ(seq, 0);
    }
    DisposeHandle(desc);

    seq = Begin(kCopyCodecType, 0, 0);
    std::vector<uint8_t> data(CompressFrames::kFrameBytes);
    Ptr buffer = reinterpret_cast<Ptr>(data.data());
    EXPECT_EQ(CompressSequenceFrame(seq, small->pm(), nullptr, 0, buffer, nullptr, nullptr, nullptr),
              kErrParam);
    EXPECT_EQ(CompressSequenceFrame(seq, world_->pm(), nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              kErrParam);
    EXPECT_EQ(CompressSequenceFrame(seq + 1, world_->pm(), nullptr, 0, buffer, nullptr, nullptr, nullptr),
              kErrParam);
    // A compressor that reports a frame past the buffer fails the frame, and the sequence goes on.
    TestCompressors().behaviour.lieAboutSize = true;
    // Starts at -1 so that the 0 expected after the failure shows that the failed call itself
    // wrote it.
    int32_t size = -1;
    EXPECT_EQ(CompressSequenceFrame(seq, world_->pm(), nullptr, 0, buffer, &size, nullptr, nullptr),
              kErrCodecBadData);
    EXPECT_EQ(size, 0);
    TestCompressors().behaviour.lieAboutSize = false;
    EXPECT_EQ(CompressSequenceFrame(seq, world_->pm(), nullptr, 0, buffer, &size, nullptr, nullptr), kErrNone);
    EXPECT_EQ(size, static_cast<int32_t>(CompressFrames::kFrameBytes));
    End(seq);
    EXPECT_EQ(CDSequenceEnd(seq), kErrParam);
    EXPECT_EQ(CompressSequenceFrame(seq, world_->pm(), nullptr, 0, buffer, nullptr, nullptr, nullptr),
              kErrParam);
    EXPECT_EQ(CDSequenceEnd(0), kErrParam);
}

// The rate is 0 and nothing is requested, so frame 3 can be a key frame only because frame 2
// failed. The caller never received a usable frame 2, and a difference against it could not be
// decoded. Frame 4 follows a good frame and is a difference again.
TEST_F(CompressionSequenceTest, AfterAFailedFrameTheNextIsKey) {
    ImageSequence seq = Begin(kTemporalCodecType, kCodecNormalQuality, 0);
    uint8_t similarity = 99;
    Frame(seq, 0, 0x4, &similarity);
    Frame(seq, 1, 0x4, &similarity);
    EXPECT_NE(similarity, 0);
    TestCompressors().behaviour.lieAboutSize = true;
    Frame(seq, 2, 0x4, &similarity, kErrCodecBadData);
    TestCompressors().behaviour.lieAboutSize = false;
    Frame(seq, 3, 0x4, &similarity);
    EXPECT_EQ(similarity, 0);
    Frame(seq, 4, 0x4, &similarity);
    EXPECT_NE(similarity, 0);
    End(seq);
}

}  // namespace
