// Every stream of the deblocking family (streams with the loop filter of every kind:
// CAVLC and CABAC, P and B, MBAFF, field pictures, 8x8 transforms, weighted prediction,
// slices, long-term references, monochrome, an odd size, filter and chroma QP offsets,
// disable_deblocking_filter_idc 2) decoded through the picture pipeline, byte for byte the
// frames of `ffmpeg -threads 1 -f framemd5` (tests/ref/codecs/h264_deblock), on one thread
// and on several, with every macroblock's strengths also computed the plain way and
// compared with the fast ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/h264/decode/picture_deco.h"
#include "codecs/h264/inter/loop_filter.h"
#include "host/core/status.h"
#include "tests/support/golden_frames.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/test_data.h"

namespace {

GoldenDecoder PipelineDecoder(uint32_t threads) {
    return [threads](const GoldenCase& c, const FrameSink& sink) -> VYStatus {
        const std::vector<uint8_t> stream = ReadBinaryFile(c.FixturePath());
        if (stream.empty()) return kErrFileNotFound;
        const std::vector<H264Sample> samples = SplitAnnexBIntoPictures(stream);
        if (samples.empty()) return kErrCodecBadData;
        H264TestDecoder::Options options;
        options.threads = threads;
        H264TestDecoder decoder(options);
        if (const int status = decoder.Open(samples[0])) {
            ADD_FAILURE() << c.name << ": open status " << status;
            return static_cast<VYStatus>(status);
        }
        // Every macroblock's strengths are also computed the plain way and compared.
        h264::LoopFilterInfo* lf = decoder.instance()->picture->loopFilter;
        lf->checkStrengths = 1;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (const int status = decoder.Push(samples[i], static_cast<int32_t>(i + 1))) {
                ADD_FAILURE() << c.name << ": status " << status << " at sample " << i + 1;
                return static_cast<VYStatus>(status);
            }
        }
        EXPECT_EQ(lf->strengthMismatches, 0u) << c.name;
        for (const DecodedPicture& p : decoder.DisplayOrder()) {
            EXPECT_FALSE(p.concealed) << c.name << " sample " << p.sampleID;
            if (!sink(p.yuv.data(), p.yuv.size())) break;
        }
        return kErrNone;
    };
}

TEST(H264DeblockGolden, EveryFrameMatchesFfmpegOnOneThread) {
    CheckGoldenFamily("codecs/h264_deblock", PipelineDecoder(1));
}

TEST(H264DeblockGolden, EveryFrameMatchesFfmpegOnFourThreads) {
    CheckGoldenFamily("codecs/h264_deblock", PipelineDecoder(4));
}

// The low-QP rule at its highest threshold turns the filter off in every non-reference
// slice once the slice is decoded, which is ffmpeg's `-skip_loop_filter noref`; such
// slices are filtered only after their last macroblock, while reference slices are
// filtered row by row as they are decoded. B pictures with and without references to
// them, eight slices a picture, one thread and four.
TEST(H264DeblockGolden, TheLowQpRuleLeavesNonReferenceSlicesAsFfmpegSkippingTheirFilter) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (const char* name : {"b_cabac", "slices8_cavlc"}) {
        const std::string path = TestDataPath("/codecs/h264/deblock/", name, ".264");
        const ToolRun ffmpeg = RunCommand("ffmpeg -v error -nostdin -threads 1 -skip_loop_filter noref -i " +
                                          ShellQuoted(path) + " -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
        ASSERT_EQ(ffmpeg.status, 0) << name;
        const std::vector<H264Sample> samples = SplitAnnexBIntoPictures(ReadBinaryFile(path));
        ASSERT_FALSE(samples.empty()) << name;
        for (uint32_t threads : {1u, 4u}) {
            H264TestDecoder::Options options;
            options.threads = threads;
            options.deblockSkipQpThreshold = 52;  // above every average QP
            H264TestDecoder decoder(options);
            ASSERT_EQ(decoder.DecodeAll(samples), 0) << name;
            const std::vector<DecodedPicture> pictures = decoder.DisplayOrder();
            ASSERT_FALSE(pictures.empty()) << name;
            const size_t frameBytes = pictures[0].yuv.size();
            ASSERT_EQ(ffmpeg.out.size(), frameBytes * pictures.size()) << name;
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_EQ(
                    0, ffmpeg.out.compare(i * frameBytes, frameBytes,
                                          reinterpret_cast<const char*>(pictures[i].yuv.data()), frameBytes))
                    << name << " on " << threads << " threads, frame " << i;
        }
    }
}

// The committed references are what the documented command makes from the fixtures.
TEST(H264DeblockGolden, ReleaseOnlyReferencesAreWhatTheRegenerationCommandMakes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string cmd = VISTREL_TEST_DATA "/../../scripts/regen_refs.sh codecs/h264_deblock --out '" +
                            dir.path() + "' >/dev/null";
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
