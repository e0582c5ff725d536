// One-slice pictures reconstructed and filtered by helper threads behind the slice's parse:
// the 20 x 12 macroblock streams of the deblocking fixtures (High profile with B pictures,
// Baseline) on 2, 4 and 8 threads give ffmpeg's frames, with the usual ring of slots and with
// one so small that the slice job must reconstruct its own slots again and again, and with
// helpers taken or not as the pictures' times choose; a slice cut short decodes (and is
// concealed) as on one thread; and MBAFF pictures whose rows the helpers filter. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/h264/decode/picture_deco.h"
#include "codecs/h264/decode/recon_stream.h"
#include "tests/support/golden_frames.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/png_decode_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<H264Sample> Samples(const std::string& name) {
    return SplitAnnexBIntoPictures(ReadBinaryFile(VISTREL_TEST_DATA "/codecs/h264/deblock/" + name + ".264"));
}

// Restores the usual ring when a test ends.
struct RingRows {
    explicit RingRows(uint32_t rows) { h264::gReconRingRows.store(rows); }
    ~RingRows() { h264::gReconRingRows.store(0); }
};

// Every picture takes helpers (1), or each takes them as its kind's times choose (0), until the
// test ends.
struct HelperChoice {
    explicit HelperChoice(int way) { h264::gReconHelperChoice.store(way); }
    ~HelperChoice() { h264::gReconHelperChoice.store(0); }
};

TEST(H264ReconStreamThreads, OneSlicePicturesGiveFfmpegsFramesOnEveryThreadCountAndRing) {
    uint64_t helperJobs = 0;
    for (const std::string name : {"rows_cabac", "rows_cavlc"}) {
        std::vector<std::string> md5s;
        std::string error;
        ASSERT_TRUE(ReadFrameChecksums(GoldenRefRoot() + "/codecs/h264_deblock/" + name + ".md5", &md5s, &error))
            << error;
        const std::vector<H264Sample> samples = Samples(name);
        // Helpers on every picture with the usual ring and the smallest, then the choice left
        // to the pictures' times, which mixes pictures with helpers and without.
        const struct {
            uint32_t rows;
            int helpers;
        } runs[] = {{0, 1}, {2, 1}, {0, 0}};
        for (const auto& run : runs) {
            const uint32_t rows = run.rows;
            const RingRows ring(rows);
            const HelperChoice choice(run.helpers);
            for (uint32_t threads : {2u, 4u, 8u}) {
                H264TestDecoder::Options options;
                options.threads = threads;
                H264TestDecoder decoder(options);
                ASSERT_EQ(decoder.DecodeAll(samples), 0) << name;
                const std::vector<DecodedPicture> pictures = decoder.DisplayOrder();
                ASSERT_EQ(pictures.size(), md5s.size()) << name;
                for (size_t i = 0; i < pictures.size(); ++i)
                    EXPECT_EQ(png_test::Md5(pictures[i].yuv), md5s[i])
                        << name << " on " << threads << " threads, ring rows " << rows << ", helpers " << run.helpers
                        << ", picture " << i;
                const h264::ReconBoard* board = decoder.instance()->picture->reconBoard;
                ASSERT_NE(board, nullptr);
                helperJobs += board->helperJobs.load();
            }
        }
    }
    // The pictures took helpers. How many slots a helper reconstructs before the slice job does them
    // itself depends on when the helpers get a processor (none, on a loaded machine), so it is not
    // counted: the frames above are checked whichever thread reconstructed them.
    EXPECT_GT(helperJobs, 0u);
}

// MBAFF pictures have no stream: their slice job reconstructs as it parses and hands each pair row
// to the helper's filter tasks, waking the helper only once several rows wait. Ten pair rows a
// picture, more than wake it at once, with helpers on every picture and as the times choose.
TEST(H264ReconStreamThreads, MbaffRowsHandedToTheHelpersFilterGiveFfmpegsFrames) {
    static_assert(h264::kFilterRowsPerWake < 10, "the fixture's pictures must hand the helper more rows than wake it");
    const std::string name = "rows_mbaff_cabac";
    std::vector<std::string> md5s;
    std::string error;
    ASSERT_TRUE(ReadFrameChecksums(GoldenRefRoot() + "/codecs/h264_deblock/" + name + ".md5", &md5s, &error))
        << error;
    const std::vector<H264Sample> samples = Samples(name);
    for (int helpers : {1, 0}) {
        const HelperChoice choice(helpers);
        for (uint32_t threads : {2u, 4u, 8u}) {
            H264TestDecoder::Options options;
            options.threads = threads;
            H264TestDecoder decoder(options);
            ASSERT_EQ(decoder.DecodeAll(samples), 0);
            const std::vector<DecodedPicture> pictures = decoder.DisplayOrder();
            ASSERT_EQ(pictures.size(), md5s.size());
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_EQ(png_test::Md5(pictures[i].yuv), md5s[i])
                    << threads << " threads, helpers " << helpers << ", picture " << i;
        }
    }
}

// The machine counts as busy (1) or never (-1) until the test ends.
struct MachineBusy {
    explicit MachineBusy(int way) { h264::gMachineBusy.store(way); }
    ~MachineBusy() { h264::gMachineBusy.store(0); }
};

// On a machine with no processor to spare a picture takes no helpers, whatever its kind's times
// (helpers are tried first on each kind when the machine has processors to spare), and its frames
// are still ffmpeg's; while a way is forced the load is not looked at.
TEST(H264ReconStreamThreads, ABusyMachineTakesNoHelpers) {
    const std::string name = "rows_cabac";
    std::vector<std::string> md5s;
    std::string error;
    ASSERT_TRUE(ReadFrameChecksums(GoldenRefRoot() + "/codecs/h264_deblock/" + name + ".md5", &md5s, &error))
        << error;
    const std::vector<H264Sample> samples = Samples(name);
    const struct {
        int busy, helpers;
        bool helpersTaken;
    } runs[] = {{1, 0, false}, {-1, 0, true}, {1, 1, true}};
    for (const auto& run : runs) {
        const MachineBusy busy(run.busy);
        const HelperChoice choice(run.helpers);
        H264TestDecoder::Options options;
        options.threads = 4;
        H264TestDecoder decoder(options);
        ASSERT_EQ(decoder.DecodeAll(samples), 0);
        const std::vector<DecodedPicture> pictures = decoder.DisplayOrder();
        ASSERT_EQ(pictures.size(), md5s.size());
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_EQ(png_test::Md5(pictures[i].yuv), md5s[i])
                << "busy " << run.busy << ", helpers " << run.helpers << ", picture " << i;
        const h264::ReconBoard* board = decoder.instance()->picture->reconBoard;
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(board->helperJobs.load() > 0, run.helpersTaken) << "busy " << run.busy << ", helpers " << run.helpers;
        EXPECT_EQ(decoder.instance()->picture->machineBusy != 0, run.busy > 0 && run.helpers == 0);
    }
}

TEST(H264ReconStreamThreads, ASliceCutShortDecodesAsOnOneThread) {
    std::vector<H264Sample> samples = Samples("rows_cabac");
    ASSERT_GT(samples.size(), 4u);
    // The last unit of the P picture (its slice) loses its second half.
    std::vector<std::vector<uint8_t>> units = SampleUnits(samples[3]);
    ASSERT_FALSE(units.empty());
    units.back().resize(units.back().size() / 2);
    samples[3] = JoinUnits(units);
    auto decode = [&](uint32_t threads) {
        H264TestDecoder::Options options;
        options.threads = threads;
        H264TestDecoder decoder(options);
        decoder.DecodeAll(samples);
        return std::make_pair(decoder.statuses, decoder.DisplayOrder());
    };
    const auto one = decode(1);
    ASSERT_EQ(one.second.size(), samples.size());
    EXPECT_NE(one.first[3], 0);
    const HelperChoice choice(1);
    for (uint32_t rows : {0u, 2u}) {
        const RingRows ring(rows);
        const auto four = decode(4);
        EXPECT_EQ(four.first, one.first) << "ring rows " << rows;
        ASSERT_EQ(four.second.size(), one.second.size());
        for (size_t i = 0; i < one.second.size(); ++i) {
            EXPECT_EQ(four.second[i].concealed, one.second[i].concealed) << "picture " << i;
            EXPECT_EQ(four.second[i].yuv, one.second[i].yuv) << "ring rows " << rows << ", picture " << i;
        }
    }
}

}  // namespace
