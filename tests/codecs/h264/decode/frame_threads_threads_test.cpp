// Pictures decoded beside one another on frame threads (codecs/h264/decode/frame_threads.h): every
// stream of the decode tests' golden families (no loop filter, the pipeline's cases, deblocked: B
// pyramids, several slices, long-term references, weighted prediction, PAFF and MBAFF, which decode
// as before) pushed several samples ahead of the pictures taken, on 2, 4 and the processor's count
// of threads, gives ffmpeg's frames byte for byte; a damaged sample fails, naming its picture, as on
// one thread; and a reference that another picture reads while it decodes is read only where final.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_threads.h"
#include "host/core/status.h"
#include "tests/support/golden_frames.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/png_decode_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// How many later samples are pushed before a picture is taken.
constexpr uint32_t kAhead = 4;

std::vector<uint32_t> ThreadCounts() {
    std::vector<uint32_t> counts = {2, 4};
    const uint32_t all = std::max(1u, std::thread::hardware_concurrency());
    if (std::find(counts.begin(), counts.end(), all) == counts.end()) counts.push_back(all);
    return counts;
}

GoldenDecoder FrameThreadDecoder(uint32_t threads, uint32_t* threadedPictures) {
    return [threads, threadedPictures](const GoldenCase& c, const FrameSink& sink) -> VYStatus {
        const std::vector<uint8_t> stream = ReadBinaryFile(c.FixturePath());
        if (stream.empty()) return kErrFileNotFound;
        H264TestDecoder::Options options;
        options.threads = threads;
        options.framesAhead = kAhead;
        H264TestDecoder decoder(options);
        if (const int status = decoder.DecodeAll(SplitAnnexBIntoPictures(stream))) {
            ADD_FAILURE() << c.name << ": status " << status;
            return static_cast<VYStatus>(status);
        }
        if (decoder.instance()->frameThreads != nullptr) ++*threadedPictures;
        for (const DecodedPicture& p : decoder.DisplayOrder()) {
            EXPECT_FALSE(p.concealed) << c.name << " sample " << p.sampleID;
            if (!sink(p.yuv.data(), p.yuv.size())) break;
        }
        return kErrNone;
    };
}

TEST(H264FrameThreads, EveryGoldenStreamGivesFfmpegsFramesOnEveryThreadCount) {
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer (ten times slower) on four threads; the tests below cover each count.
    const std::vector<uint32_t> counts = {4};
#else
    const std::vector<uint32_t> counts = ThreadCounts();
#endif
    for (const uint32_t threads : counts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        uint32_t streamsOnFrameThreads = 0;
        for (const char* family : {"codecs/h264", "codecs/h264_pipeline", "codecs/h264_deblock"})
            CheckGoldenFamily(family, FrameThreadDecoder(threads, &streamsOnFrameThreads));
        // The frame-only streams (most of them) ran on frame threads.
        EXPECT_GT(streamsOnFrameThreads, 20u);
    }
}

// A slice cut short in a P picture that later pictures predict from: on frame threads the picture
// fails with the status it fails with on one thread, and every picture is the one-thread decode's
// (the damage concealed alike, the pictures after it predicted from the concealed one).
TEST(H264FrameThreads, ADamagedPictureFailsAsOnOneThread) {
    const std::vector<H264Sample> clean =
        SplitAnnexBIntoPictures(ReadBinaryFile(VISTREL_TEST_DATA "/codecs/h264/deblock/rows_cabac.264"));
    ASSERT_GT(clean.size(), 6u);
    // The fourth picture's slice data cut to a third.
    std::vector<H264Sample> damaged = clean;
    std::vector<std::vector<uint8_t>> units = SampleUnits(damaged[3]);
    ASSERT_FALSE(units.empty());
    std::vector<uint8_t>& slice = units.back();
    slice.resize(std::max<size_t>(slice.size() / 3, 8));
    damaged[3] = JoinUnits(units);

    H264TestDecoder::Options one;
    H264TestDecoder reference(one);
    const int referenceStatus = reference.DecodeAll(damaged);
    ASSERT_NE(referenceStatus, 0);
    const size_t failing = static_cast<size_t>(
        std::find_if(reference.statuses.begin(), reference.statuses.end(), [](int s) { return s != 0; }) -
        reference.statuses.begin());
    const std::vector<DecodedPicture> expected = reference.DisplayOrder();
    for (const uint32_t threads : ThreadCounts()) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        H264TestDecoder::Options options;
        options.threads = threads;
        options.framesAhead = kAhead;
        H264TestDecoder decoder(options);
        EXPECT_EQ(decoder.DecodeAll(damaged), referenceStatus);
        ASSERT_NE(decoder.instance()->frameThreads, nullptr);
        EXPECT_EQ(decoder.statuses, reference.statuses) << "the failing picture is sample " << failing + 1;
        const std::vector<DecodedPicture> got = decoder.DisplayOrder();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].sampleID, expected[i].sampleID);
            EXPECT_EQ(got[i].concealed, expected[i].concealed) << "picture " << i;
            EXPECT_TRUE(got[i].yuv == expected[i].yuv) << "picture " << i;
        }
    }
}

// A reference's rows are read only once final: with the whole stream pushed before any picture is
// taken, the later pictures wait on their references' rows rather than on whole pictures (the wait
// would otherwise hide a reader running ahead), and the frames are still ffmpeg's.
TEST(H264FrameThreads, PicturesReadTheRowsOfReferencesStillDecoding) {
    for (const std::string name : {"rows_cabac", "rows_cavlc", "slices8_cabac", "b_temporal_cavlc"}) {
        std::vector<std::string> md5s;
        std::string error;
        ASSERT_TRUE(
            ReadFrameChecksums(GoldenRefRoot() + "/codecs/h264_deblock/" + name + ".md5", &md5s, &error))
            << error;
        const std::vector<H264Sample> samples = SplitAnnexBIntoPictures(
            ReadBinaryFile(VISTREL_TEST_DATA "/codecs/h264/deblock/" + name + ".264"));
        for (const uint32_t threads : ThreadCounts()) {
            SCOPED_TRACE(name + " on " + std::to_string(threads) + " threads");
            H264TestDecoder::Options options;
            options.threads = threads;
            options.framesAhead = static_cast<uint32_t>(samples.size());
            H264TestDecoder decoder(options);
            ASSERT_EQ(decoder.DecodeAll(samples), 0);
            // Pushed ahead, the second picture found the first's context busy and another was made
            // (how many more depends on how soon pictures end), never more than eight.
            ASSERT_NE(decoder.instance()->frameThreads, nullptr);
            EXPECT_GE(decoder.instance()->frameThreads->contexts.size(), 2u);
            EXPECT_LE(decoder.instance()->frameThreads->contexts.size(), std::min(threads, 8u));
            const std::vector<DecodedPicture> pictures = decoder.DisplayOrder();
            ASSERT_EQ(pictures.size(), md5s.size());
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_EQ(png_test::Md5(pictures[i].yuv), md5s[i]) << "picture " << i;
        }
    }
}

// IDR pictures, and the parameter sets sent again in their samples, decode beside the pictures before
// them: an intra stream of IDR pictures, each after its sequence and picture parameter sets, pushed
// whole never waits for every context. Two streams joined, whose parameter sets of the same ids
// differ (High profile CABAC, then Baseline), still give both streams' frames: the changed sets wait
// for the pictures that read the sets before them.
TEST(H264FrameThreads, IdrPicturesAndParameterSetsSentAgainDecodeBesideOthers) {
    const struct {
        std::vector<std::string> streams;  // joined, under tests/data/codecs/h264/deblock
        bool beside;                       // every picture an IDR picture after its parameter sets
    } kCases[] = {
        {{"intra_deblock0_cavlc"}, true},
        {{"rows_cabac", "rows_cavlc"}, false},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> md5s;
        std::vector<H264Sample> samples;
        std::string error;
        for (const std::string& name : c.streams) {
            std::vector<std::string> part;
            ASSERT_TRUE(
                ReadFrameChecksums(GoldenRefRoot() + "/codecs/h264_deblock/" + name + ".md5", &part, &error))
                << error;
            md5s.insert(md5s.end(), part.begin(), part.end());
            const std::vector<H264Sample> more = SplitAnnexBIntoPictures(
                ReadBinaryFile(VISTREL_TEST_DATA "/codecs/h264/deblock/" + name + ".264"));
            ASSERT_FALSE(more.empty()) << name;
            samples.insert(samples.end(), more.begin(), more.end());
        }
        for (const uint32_t threads : ThreadCounts()) {
            SCOPED_TRACE(c.streams.front() + " on " + std::to_string(threads) + " threads");
            H264TestDecoder::Options options;
            options.threads = threads;
            options.framesAhead = static_cast<uint32_t>(samples.size());
            H264TestDecoder decoder(options);
            ASSERT_EQ(decoder.DecodeAll(samples), 0);
            ASSERT_NE(decoder.instance()->frameThreads, nullptr);
            if (c.beside) {
                EXPECT_EQ(decoder.instance()->frameThreads->drains, 0u);
            } else {
                EXPECT_GT(decoder.instance()->frameThreads->drains, 0u);
            }
            const std::vector<DecodedPicture> pictures = decoder.DisplayOrder();
            ASSERT_EQ(pictures.size(), md5s.size());
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_EQ(png_test::Md5(pictures[i].yuv), md5s[i]) << "picture " << i;
        }
    }
}

}  // namespace
