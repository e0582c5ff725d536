// vistrel decode over H.264 movies: every frame through the H.264 decompressor in display order, into
// 'y420' the framemd5 lines of `ffmpeg -pix_fmt yuv420p -f framemd5` (hash column), into '2vuy' the
// documented conversion of those planes; a sample the decompressor draws nothing for (the first field of
// a pair carried in two samples) gives no frame, and its time goes to the frame of the pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/golden_frames.h"
#include "tests/support/h264_component.h"
#include "tests/support/png_decode_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

std::vector<std::string> Hashes(const std::string& framemd5) {
    std::vector<std::string> out;
    std::istringstream in(framemd5);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        out.push_back(line.substr(line.rfind(',') + 2));
    }
    return out;
}

// Field pairs muxed one field a sample (paff_fields, by ffmpeg) give one frame a pair, as ffmpeg's; the
// chroma of interlaced frames (field pairs, MBAFF) is taken a field at a time.
TEST(DecodeH264Tool, Y420FramesAreFfmpegsAndTwoVuyTheirConversion) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const struct {
        const char* name;  // the golden case
        const char* file;
        bool fields;
    } kCases[] = {{"cavlc_b", "cavlc_b.mov", false},
                  {"cabac_high", "cabac_high.mov", false},
                  {"crop_cavlc", "crop_cavlc.mov", false},
                  {"paff_fields_mov", "paff_fields.mov", true},
                  // MBAFF frames (x264's interlaced coding), top and bottom field first: interlaced
                  // content, whose chroma rows alternate between the fields as a field pair's do.
                  {"mbaff_tff", "mbaff_tff.mov", true},
                  {"mbaff_bff", "mbaff_bff.mov", true},
                  {"paff_fields_mp4", "paff_fields.mp4", true}};
    for (const auto& c : kCases) {
        const std::string name = c.name;
        SCOPED_TRACE(name);
        const std::string movie = TestDataPath("/codecs/h264/component/", c.file);
        const ToolRun run = RunVistrel("decode " + ShellQuoted(movie) + " --depth y420 --framemd5");
        ASSERT_EQ(run.status, 0);
        std::vector<std::string> reference;
        std::string error;
        ASSERT_TRUE(ReadFrameChecksums(GoldenRefRoot() + "/codecs/h264_component/" + name + ".md5",
                                       &reference, &error))
            << error;
        EXPECT_EQ(Hashes(run.out), reference);
        ScopedTempDir dir;
        const std::string raw = dir.path() + "/frames.2vuy";
        ASSERT_EQ(
            RunVistrel("decode " + ShellQuoted(movie) + " --depth 2vuy --raw " + ShellQuoted(raw)).status, 0);
        const std::vector<uint8_t> bytes = ReadBinaryFile(raw);
        vistrel::test::DecodedMovie planes;
        ASSERT_EQ(vistrel::test::DecodeMovieThroughSequence(movie, 0x79343230, &planes), 0);
        std::vector<uint8_t> expected;
        for (const std::vector<uint8_t>& f : planes.frames) {
            const std::vector<uint8_t> frame =
                vistrel::test::PlanesTo2vuy(f, planes.width, planes.height, c.fields);
            expected.insert(expected.end(), frame.begin(), frame.end());
        }
        EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes, " << expected.size() << " expected";
    }
}

// MBAFF frames drawn as 32-bit ARGB against ffmpeg's conversion of the same frames that scales
// interlaced chroma a field at a time (-vf scale=interl=1): within rounding of the two conversions,
// where a conversion mixing the fields' chroma stays near 23 dB.
TEST(DecodeH264Tool, InterlacedFramesAsArgbAreFfmpegsFieldWiseConversion) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string movie = TestDataPath("/codecs/h264/component/", "mbaff_tff.mov");
    ScopedTempDir dir;
    const std::string raw = dir.path() + "/frames.argb";
    ASSERT_EQ(RunVistrel("decode " + ShellQuoted(movie) + " --depth 32 --raw " + ShellQuoted(raw)).status, 0);
    const std::vector<uint8_t> ours = ReadBinaryFile(raw);
    const ToolRun ref = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(movie) +
                                   " -vf scale=interl=1 -pix_fmt argb -f rawvideo -");
    ASSERT_EQ(ref.status, 0);
    ASSERT_EQ(ours.size(), ref.out.size());
    ASSERT_EQ(ours.size(), size_t{176} * 144 * 4 * 8);
    double se = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (i % 4 == 0) continue;  // alpha
        const double d = double(ours[i]) - double(static_cast<uint8_t>(ref.out[i]));
        se += d * d;
    }
    const double psnr = 10 * std::log10(255.0 * 255.0 * double(ours.size() / 4 * 3) / std::max(se, 1.0));
    EXPECT_GT(psnr, 40.0);
}

// --threads: the frames are ffmpeg's on one thread and on several; a count outside 1-64 is refused as a
// wrong argument.
TEST(DecodeH264Tool, ThreadsGiveTheSameFramesAndAreBounded) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string movie = TestDataPath("/codecs/h264/component/", "cabac_high.mov");
    std::vector<std::string> reference;
    std::string error;
    ASSERT_TRUE(ReadFrameChecksums(GoldenRefRoot() + "/codecs/h264_component/cabac_high.md5", &reference, &error))
        << error;
    for (const char* threads : {"1", "3", "64"}) {
        const ToolRun run =
            RunVistrel("decode " + ShellQuoted(movie) + " --depth y420 --threads " + threads + " --framemd5");
        ASSERT_EQ(run.status, 0) << threads;
        EXPECT_EQ(Hashes(run.out), reference) << threads;
    }
    for (const char* threads : {"0", "65", "two"})
        EXPECT_EQ(RunVistrel("decode " + ShellQuoted(movie) + " --threads " + threads + " --framemd5").status, 2)
            << threads;
}

// The threads a picture may decode on: one, two, four and one a processor.
std::vector<std::string> ThreadCounts() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> counts = {"1", "2", "4"};
    if (n != 1 && n != 2 && n != 4) counts.push_back(std::to_string(std::min(n, 64u)));
    return counts;
}

// Samples handed to the decompressor ahead of the one drawn (on more than one thread, frames only):
// every golden movie gives ffmpeg's frames on each count of threads, streams coded as fields or MBAFF
// frames too (they are decoded as they are drawn). Written raw, the frames shown as soon as they are
// drawn go out from the drawing world and the others from copies held for their turn: the same frames.
TEST(DecodeH264Tool, GoldenMoviesAreFfmpegsFramesOnEveryCountOfThreads) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/codecs/h264_component/cases.txt", "codecs/h264_component",
                                    &cases, &error))
        << error;
    ASSERT_FALSE(cases.empty());
    for (const GoldenCase& c : cases) {
        std::vector<std::string> reference;
        ASSERT_TRUE(ReadFrameChecksums(c.ReferencePath(), &reference, &error)) << error;
        for (const std::string& threads : ThreadCounts()) {
            SCOPED_TRACE(c.name + " on " + threads + " threads");
            const ToolRun run = RunVistrel("decode " + ShellQuoted(c.FixturePath()) + " --depth y420 --threads " +
                                           threads + " --framemd5");
            ASSERT_EQ(run.status, 0);
            EXPECT_EQ(Hashes(run.out), reference);
            ScopedTempDir dir;
            const std::string raw = dir.path() + "/frames.yuv";
            const std::string rawRun = "decode " + ShellQuoted(c.FixturePath()) + " --depth y420 --threads " +
                                       threads + " --raw " + ShellQuoted(raw);
            ASSERT_EQ(RunVistrel(rawRun).status, 0);
            const std::vector<uint8_t> bytes = ReadBinaryFile(raw);
            ASSERT_FALSE(reference.empty());
            ASSERT_EQ(bytes.size() % reference.size(), 0u) << bytes.size() << " bytes";
            const size_t frame = bytes.size() / reference.size();
            std::vector<std::string> hashes;
            for (auto at = bytes.begin(); at != bytes.end(); at += static_cast<ptrdiff_t>(frame))
                hashes.push_back(png_test::Md5(std::vector<uint8_t>(at, at + static_cast<ptrdiff_t>(frame))));
            EXPECT_EQ(hashes, reference) << "raw";
        }
    }
}

// A sample overwritten in the middle of a stream with B pictures (tests/data/video/cut): on one thread
// the tool names it and writes the frames before it; on several, with samples decoded ahead of it, the
// same words and the same frames.
TEST(DecodeH264Tool, ADamagedSampleIsNamedAsOnOneThread) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const struct {
        const char* file;
        const char* whole;  // the movie it was made from
        const char* said;   // after the path
        size_t frames;
    } kCases[] = {
        {"h264_cabac_high_over4.mov", "cabac_high.mov",
         ": track 1: sample 4 (frame 2 in display order) cannot be decoded: -8969 (codec bad data); the 1 frame "
         "before it is written\n",
         1},
        {"h264_cavlc_b_over4.mov", "cavlc_b.mov",
         ": track 1: sample 4 (frame 3 in display order) cannot be decoded: -8969 (codec bad data); the 2 frames "
         "before it are written\n",
         2},
    };
    for (const auto& c : kCases) {
        const std::string movie = TestDataPath("/video/cut/", c.file);
        const ToolRun undamaged = RunVistrel(
            "decode " + ShellQuoted(TestDataPath("/codecs/h264/component/", c.whole)) + " --depth y420 --framemd5");
        ASSERT_EQ(undamaged.status, 0) << c.whole;
        std::vector<std::string> before = Hashes(undamaged.out);
        ASSERT_GT(before.size(), c.frames);
        before.resize(c.frames);
        for (const std::string& threads : ThreadCounts()) {
            SCOPED_TRACE(std::string(c.file) + " on " + threads + " threads");
            const std::string command = "decode " + ShellQuoted(movie) + " --depth y420 --threads " + threads;
            const ToolRun run = RunVistrel(command + " --framemd5");
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(Hashes(run.out), before);
            EXPECT_EQ(RunVistrel(command + " --framemd5", true).out, "vistrel decode: " + movie + c.said);
        }
    }
}

}  // namespace
