// Every stream of the H.264 golden family (streams without the loop filter: intra, P and
// B, CAVLC and CABAC, MBAFF, 8x8 transforms, weighted prediction, several slices, I_PCM,
// monochrome, odd sizes) decoded through the picture pipeline: samples pushed after the
// parameter-set walk, each picture taken by its sample ID, cropped, in display order,
// byte for byte the frames of `ffmpeg -threads 1 -f framemd5` (tests/ref/codecs/h264).
// The same with several threads gives the same frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "tests/support/golden_frames.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace {

GoldenDecoder PipelineDecoder(uint32_t threads) {
    return [threads](const GoldenCase& c, const FrameSink& sink) -> VYStatus {
        const std::vector<uint8_t> stream = ReadBinaryFile(c.FixturePath());
        if (stream.empty()) return kErrFileNotFound;
        H264TestDecoder::Options options;
        options.threads = threads;
        H264TestDecoder decoder(options);
        if (const int status = decoder.DecodeAll(SplitAnnexBIntoPictures(stream))) {
            ADD_FAILURE() << c.name << ": status " << status;
            return static_cast<VYStatus>(status);
        }
        for (const DecodedPicture& p : decoder.DisplayOrder()) {
            EXPECT_FALSE(p.concealed) << c.name << " sample " << p.sampleID;

            if (!sink(p.yuv.data(), p.yuv.size())) break;
        }
        return kErrNone;
    };
}

TEST(H264PictureGolden, EveryFrameMatchesFfmpegOnOneThread) {
    CheckGoldenFamily("codecs/h264", PipelineDecoder(1));
    CheckGoldenFamily("codecs/h264_pipeline", PipelineDecoder(1));
}

TEST(H264PictureGolden, EveryFrameMatchesFfmpegOnThreeThreads) {
    CheckGoldenFamily("codecs/h264", PipelineDecoder(3));
    CheckGoldenFamily("codecs/h264_pipeline", PipelineDecoder(3));
}

// Field pairs whose IDR fields are long-term references (the second by operation 6 with the
// first's index, which leaves the first marked): each P field predicts from the first entry of
// its initial list, and the frames are those ffmpeg makes of the same pictures referenced
// without long-term marking (case paff_own_first_field; the script beside the fixtures says
// which field each picture predicts from). ffmpeg's own frames of the long-term stream differ
// from the first P field on: it unmarks the IDR's first field.
TEST(H264PictureGolden, LongTermFieldPairsPredictFromTheirListsFirstEntries) {
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/codecs/h264_pipeline/cases.txt",
                                    "codecs/h264_pipeline", &cases, &error))
        << error;
    for (GoldenCase c : cases) {
        if (c.name != "paff_own_first_field") continue;
        c.fixture = "codecs/h264/pipeline/paff_longterm.264";
        EXPECT_TRUE(MatchesGoldenFrames(c, PipelineDecoder(1)));
        return;
    }
    FAIL() << "no case paff_own_first_field";
}

// The committed references of the pipeline's own cases are what the documented command
// makes from the fixtures (ffmpeg over every fixture: the Release tree only).
TEST(H264PictureGolden, ReleaseOnlyReferencesAreWhatTheRegenerationCommandMakes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string cmd = VISTREL_TEST_DATA "/../../scripts/regen_refs.sh codecs/h264_pipeline --out '" +
                            dir.path() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/codecs/h264_pipeline/cases.txt",
                                    "codecs/h264_pipeline", &cases, &error))
        << error;
    ASSERT_FALSE(cases.empty());
    for (const GoldenCase& c : cases)
        EXPECT_EQ(ReadFileBytes(dir.Join(c.name + ".md5")), ReadFileBytes(c.ReferencePath())) << c.name;
}

}  // namespace
