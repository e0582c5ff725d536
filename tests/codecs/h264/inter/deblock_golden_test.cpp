// Every stream of the deblocking family (streams with the loop filter of every kind:
// CAVLC and CABAC, P and B, MBAFF, field pictures, 8x8 transforms, weighted prediction,
// slices, long-term references, monochrome, an odd size, filter and chroma QP offsets,
// disable_deblocking_filter_idc 2) decoded through the picture pipeline, byte for byte the
// frames of `ffmpeg -threads 1 -f framemd5` (tests/ref/codecs/h264_deblock), on one thread
// and on several.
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
    return [threads](const GoldenCase& c, const FrameSink& sink) -> OSErr {
        const std::vector<uint8_t> stream = ReadBinaryFile(c.FixturePath());
        if (stream.empty()) return kErrFileNotFound;
        H264TestDecoder::Options options;
        options.threads = threads;
        H264TestDecoder decoder(options);
        if (const int status = decoder.DecodeAll(SplitAnnexBIntoPictures(stream))) {
            ADD_FAILURE() << c.name << ": status " << status;
            return static_cast<OSErr>(status);
        }
        for (const DecodedPicture& p : decoder.DisplayOrder()) {
            EXPECT_FALSE(p.concealed) << c.name << " sample " << p.sampleID;
            if (!sink(p.yuv.data(), p.yuv.size())) break;
        }
        return noErr;
    };
}

TEST(H264DeblockGolden, EveryFrameMatchesFfmpegOnOneThread) {
    CheckGoldenFamily("codecs/h264_deblock", PipelineDecoder(1));
}

TEST(H264DeblockGolden, EveryFrameMatchesFfmpegOnFourThreads) {
    CheckGoldenFamily("codecs/h264_deblock", PipelineDecoder(4));
}

// The committed references are what the documented command makes from the fixtures.
TEST(H264DeblockGolden, ReleaseOnlyReferencesAreWhatTheRegenerationCommandMakes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string cmd = std::string(VISTREL_TEST_DATA) +
                            "/../../scripts/regen_refs.sh codecs/h264_deblock --out '" + dir.path() +
                            "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/codecs/h264_deblock/cases.txt", "codecs/h264_deblock",
                                    &cases, &error))
        << error;
    ASSERT_FALSE(cases.empty());
    for (const GoldenCase& c : cases)
        EXPECT_EQ(ReadFileBytes(dir.Join(c.name + ".md5")), ReadFileBytes(c.ReferencePath())) << c.name;
}

}  // namespace
