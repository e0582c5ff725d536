// Image transcoding over the test transcoders: a frame the copy compressor made, turned into the reversed
// and the inverted formats by the transcoder of each; no transcoder for a pair of types; answers of a
// transcoder that do not hold up.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/icm/image_transcode.h"
#include "host/memory/memory.h"
#include "tests/support/compress_fixture.h"
#include "tests/support/test_compressors.h"

namespace {

using namespace vistrel::test;

// Runs both tests against one 32-bit frame, which SetUp compresses into data_ while its
// description lands in desc_. A test passes the two to ImageTranscodeSequenceBegin, which picks a
// transcoder and makes the output description, then converts with ImageTranscodeFrame, gives the
// converted bytes back and ends the sequence. The count of live component instances taken in SetUp
// is the shared yardstick: TearDown expects it again, so a sequence left open fails the test.
class ImageTranscodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTestCompressors();
        GetMainDevice();
        // Counted after GetMainDevice, so an instance which that call might open belongs to the
        // baseline.
        instances_ = LiveComponentInstanceCount();
        // One frame compressed by the copy compressor: the frame's rows, packed.
        auto world = frames_.World(2);
        desc_ = NewHandle(0);
        // Sized before the call below, which receives both the pointer and the length of this
        // buffer.
        data_.resize(CompressFrames::kFrameBytes);
        ASSERT_EQ(FCompressImage(world->pm(), nullptr, 32, kCodecNormalQuality, kCopyCodecType, AnyCodec(),
                                 nullptr, 0, static_cast<int32_t>(data_.size()), nullptr, nullptr, desc_,
                                 reinterpret_cast<Ptr>(data_.data())),
                  kErrNone);
        // The compressed size must fill the whole buffer, because the tests compare data_.size()
        // bytes against the raw frame.
        ASSERT_EQ(LoadBES32(*desc_ + kIDDataSize), static_cast<int32_t>(data_.size()));
    }
    void TearDown() override {
        DisposeHandle(desc_);
        ResetTestCompressors();
        EXPECT_EQ(LiveComponentInstanceCount(), instances_);
    }
    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans the
    // whole of each test.
    RegisteredTestCompressors codecs_;
    CompressFrames frames_;
    Handle desc_ = nullptr;
    std::vector<uint8_t> data_;
    size_t instances_ = 0;
};

TEST_F(ImageTranscodeTest, EachDestinationTypeFindsItsTranscoder) {
    struct Case {
        OSType dest;
        bool reversed;  // else inverted
    };
    for (const Case& k : {Case{kReversedCodecType, true}, Case{kInvertedCodecType, false}}) {
        SCOPED_TRACE(FourCCString(k.dest));
        ImageTranscodeSequence its = nullptr;
        ImageDescriptionHandle out = nullptr;
        ASSERT_EQ(ImageTranscodeSequenceBegin(&its, desc_, k.dest, &out, data_.data(),
                                              static_cast<int32_t>(data_.size())),
                  kErrNone);
        ASSERT_NE(its, nullptr);
        ASSERT_EQ(ImageDescriptionValidate(out), kErrNone);
        EXPECT_EQ(LoadBE32(*out + kIDCodecType), k.dest);
        EXPECT_EQ(LoadBES16(*out + kIDWidth), CompressFrames::kWidth);
        // Only the chosen transcoder is left open.
        EXPECT_EQ(LiveComponentInstanceCount(), instances_ + 1);

        void* converted = nullptr;
        int32_t size = 0;
        ASSERT_EQ(
            ImageTranscodeFrame(its, data_.data(), static_cast<int32_t>(data_.size()), &converted, &size),
            kErrNone);
        // Reversing and inverting both keep the length.
        ASSERT_EQ(size, static_cast<int32_t>(data_.size()));
        const auto* bytes = static_cast<const uint8_t*>(converted);
        const uint8_t* frame = frames_.Frame(2);
        bool same = true;
        // Reversed, output byte 0 must equal the frame's last byte; inverted, 0x0F must become
        // 0xF0. The cast matters: ~ promotes to int, so ~0x0F is -16 and would never equal the
        // byte 0xF0. The loop stops at the first mismatch and reports one failure.
        for (size_t i = 0; i < data_.size() && same; ++i)
            same = bytes[i] == (k.reversed ? frame[data_.size() - 1 - i] : static_cast<uint8_t>(~frame[i]));
        EXPECT_TRUE(same);
        // The converted bytes go back through the sequence that made them, so this comes before
        // the end of the sequence.
        EXPECT_EQ(ImageTranscodeDisposeFrameData(its, converted), kErrNone);
        EXPECT_EQ(ImageTranscodeSequenceEnd(its), kErrNone);
        // The output description is the caller's to dispose, apart from the sequence.
        DisposeHandle(out);
    }
}

// The refused calls come first, while its and out are still null; one sequence opened afterwards
// then serves the frame cases.
TEST_F(ImageTranscodeTest, RefusalsAndAnswersThatDoNotHoldUp) {
    ImageTranscodeSequence its = nullptr;
    ImageDescriptionHandle out = nullptr;
    // No transcoder makes that type, and none reads the temporal format.
    EXPECT_EQ(ImageTranscodeSequenceBegin(&its, desc_, FourCC("none"), &out, nullptr, 0), kErrNoCodec);
    EXPECT_EQ(its, nullptr);
    EXPECT_EQ(out, nullptr);
    // Overwriting the type in the description is enough to change the source format looked up; it
    // is put back below for the remaining cases.
    StoreBE32(*desc_ + kIDCodecType, kTemporalCodecType);
    EXPECT_EQ(ImageTranscodeSequenceBegin(&its, desc_, kReversedCodecType, &out, nullptr, 0), kErrNoCodec);
    StoreBE32(*desc_ + kIDCodecType, kCopyCodecType);
    // A refused begin leaves no component open.
    EXPECT_EQ(LiveComponentInstanceCount(), instances_);
    // Bad arguments.
    EXPECT_EQ(ImageTranscodeSequenceBegin(nullptr, desc_, kReversedCodecType, &out, nullptr, 0), kErrParam);
    // A zero type is a bad argument, unlike the unknown type above, which gives kErrNoCodec.
    EXPECT_EQ(ImageTranscodeSequenceBegin(&its, desc_, 0, &out, nullptr, 0), kErrParam);
    // Too short to hold the fixed fields of an image description.
    Handle truncated = NewHandle(40);
    EXPECT_EQ(ImageTranscodeSequenceBegin(&its, truncated, kReversedCodecType, &out, nullptr, 0), kErrParam);
    DisposeHandle(truncated);

    // A transcoder that reports more bytes than it handed over: the frame is refused (and given back).
    ASSERT_EQ(ImageTranscodeSequenceBegin(&its, desc_, kReversedCodecType, &out, nullptr, 0), kErrNone);
    // Set only once the sequence is open, so the failure belongs to the frame call.
    TestCompressors().behaviour.transcoderOverstates = true;
    // Neither null nor zero to start with, so the checks after the call prove that the failure
    // cleared both outputs.
    void* converted = reinterpret_cast<void*>(1);
    int32_t size = -1;
    EXPECT_EQ(ImageTranscodeFrame(its, data_.data(), static_cast<int32_t>(data_.size()), &converted, &size),
              kErrCodecBadData);
    EXPECT_EQ(converted, nullptr);
    EXPECT_EQ(size, 0);
    TestCompressors().behaviour.transcoderOverstates = false;
    // The same sequence still answers after the refused frame, here rejecting null data with a
    // nonzero size.
    EXPECT_EQ(ImageTranscodeFrame(its, nullptr, 4, &converted, &size), kErrParam);
    EXPECT_EQ(ImageTranscodeFrame(nullptr, data_.data(), 4, &converted, &size), kErrParam);
    // Null frame data is accepted as nothing to give back, as is a null sequence at the end.
    EXPECT_EQ(ImageTranscodeDisposeFrameData(its, nullptr), kErrNone);
    EXPECT_EQ(ImageTranscodeSequenceEnd(its), kErrNone);
    EXPECT_EQ(ImageTranscodeSequenceEnd(nullptr), kErrNone);
    DisposeHandle(out);
}

}  // namespace
