// Sequences of real frames through the standard image compression component, read back by ffmpeg: ffmpeg's
// testsrc2 with a frozen stretch (tests/data/compression/image/make_sequence_fixture.sh) compressed by
// `vistrel encode --standard` and by the component in this process with the temporal test compressor.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compression_sequence.h"
#include "host/interfaces/stdcompression_glue.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_compressors.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kFixture = VISTREL_TEST_DATA "/compression/image/frozen.mov";
constexpr int kWidth = 64, kHeight = 48, kFrames = 14;

std::vector<int64_t> PacketSizes(const std::string& movie) {
    std::vector<int64_t> sizes;
    std::istringstream in(
        RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " + ShellQuoted(movie))
            .out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) sizes.push_back(std::stoll(line));
    return sizes;
}

// ffmpeg's lowest PSNR of a frame of `movie` against the fixture's frame at the same place, over RGB.
double LowestPsnr(const std::string& movie) {
    const std::string err =
        RunCommand("ffmpeg -nostdin -i " + ShellQuoted(movie) + " -i " + ShellQuoted(kFixture) +
                   " -lavfi '[0]format=rgb24[a];[1]format=rgb24[b];[a][b]psnr' -f null - 2>&1")
            .out;
    const size_t at = err.find(" min:");
    return at == std::string::npos ? 0 : std::stod(err.substr(at + 5));
}

std::string Encode(const std::string& extra, const std::string& out) {
    const ToolRun run = RunVistrel("encode " + ShellQuoted(kFixture) + " " + ShellQuoted(out) + " --standard " + extra);
    EXPECT_EQ(run.status, 0) << extra;
    return run.out;
}

TEST(StdSequenceFrames, JpegThroughTheToolReadsBackInFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg and ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string out = dir.Join("jpeg.mov");
    const std::string settings = dir.Join("jpeg.settings");
    const std::string text =
        Encode("--codec jpeg --depth 24 --quality 900 --settings-text --save-settings " + ShellQuoted(settings), out);
    EXPECT_NE(text.find("JPEG"), std::string::npos) << text;
    // One packet a frame (JPEG reports no similarity, so identical frames stay), every frame within 38 dB.
    const std::vector<int64_t> sizes = PacketSizes(out);
    EXPECT_EQ(sizes.size(), static_cast<size_t>(kFrames));
    EXPECT_GE(LowestPsnr(out), 38.0);
    // The settings saved come back as they were: the same frames without --codec or --quality.
    const std::string again = dir.Join("again.mov");
    Encode("--load-settings " + ShellQuoted(settings), again);
    EXPECT_EQ(PacketSizes(again), sizes);
    // With a data rate the component's one-second windows (ten frames here) stay within the rate and one
    // frame. The JPEG compressor does not steer by the rate, so the rate is set just above what it makes.
    const std::string rated = dir.Join("rated.mov");
    int64_t most = 0, frame = 0;
    for (size_t i = 0; i + 10 <= sizes.size(); ++i) {
        int64_t sum = 0;
        for (size_t j = i; j < i + 10; ++j) sum += sizes[j];
        most = std::max(most, sum);
    }
    for (int64_t s : sizes) frame = std::max(frame, s);
    Encode("--codec jpeg --depth 24 --quality 900 --data-rate " + std::to_string(most), rated);
    const std::vector<int64_t> ratedSizes = PacketSizes(rated);
    ASSERT_EQ(ratedSizes.size(), static_cast<size_t>(kFrames));
    for (size_t i = 0; i + 10 <= ratedSizes.size(); ++i) {
        int64_t sum = 0;
        for (size_t j = i; j < i + 10; ++j) sum += ratedSizes[j];
        EXPECT_LE(sum, most + frame) << "window from frame " << i;
    }
}

TEST(StdSequenceFrames, ToolRefusesStandardOptionsAlone) {
    const ToolRun run = RunVistrel("encode " + ShellQuoted(kFixture) + " /dev/null --codec jpeg --depth 24 --drop-identical");
    EXPECT_EQ(run.status, 2);
    const ToolRun missing = RunVistrel("encode " + ShellQuoted(kFixture) +
                                       " /dev/null --standard --load-settings /nonexistent/settings");
    EXPECT_EQ(missing.status, 1);
}

// The fixture's frames as ffmpeg decodes them, 32-bit ARGB.
std::vector<std::string> FixtureFrames() {
    const std::string bytes =
        RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(kFixture) + " -pix_fmt argb -f rawvideo -").out;
    std::vector<std::string> frames;
    const size_t frameBytes = size_t{kWidth} * kHeight * 4;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) frames.push_back(bytes.substr(at, frameBytes));
    return frames;
}

struct FrameResult {
    int32_t size;
    int16_t notSync;
};

std::vector<FrameResult> CompressFixture(int32_t compressFlags, int32_t keyFrameRate) {
    std::vector<FrameResult> results;
    const std::vector<std::string> frames = FixtureFrames();
    EXPECT_EQ(frames.size(), static_cast<size_t>(kFrames));
    vistrel::test::RegisteredTestCompressors compressors;
    ComponentInstance ci = nullptr;
    EXPECT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci), kErrNone);
    SCSpatialSettings spatial{vistrel::test::kTemporalCodecType, nullptr, 32, 0x200};
    SCTemporalSettings temporal{0x200, 10 << 16, keyFrameRate};
    EXPECT_EQ(SCSetInfo(ci, kSCSpatialSettingsType, &spatial), kErrNone);
    EXPECT_EQ(SCSetInfo(ci, kSCTemporalSettingsType, &temporal), kErrNone);
    EXPECT_EQ(SCSetCompressFlags(ci, compressFlags), kErrNone);
    // The previous frame follows each frame, so that differences are against the frame before.
    int16_t codecFlags = kCodecFlagUpdatePrevious;
    EXPECT_EQ(SCSetInfo(ci, kSCCodecFlagsType, &codecFlags), kErrNone);
    const Rect bounds{0, 0, kHeight, kWidth};
    bool begun = false;
    for (const std::string& f : frames) {
        GWorldPtr world = nullptr;
        EXPECT_EQ(VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                     const_cast<char*>(f.data()), kWidth * 4),
                  kErrNone);
        if (!begun) {
            EXPECT_EQ(SCCompressSequenceBegin(ci, GetGWorldPixMap(world), nullptr, nullptr), kErrNone);
            begun = true;
        }
        Handle data = nullptr;
        FrameResult r{-1, -1};
        EXPECT_EQ(SCCompressSequenceFrame(ci, GetGWorldPixMap(world), nullptr, &data, &r.size, &r.notSync), kErrNone);
        results.push_back(r);
        DisposeGWorld(world);
    }
    SCCompressSequenceEnd(ci);
    CloseComponent(ci);
    return results;
}

TEST(StdSequenceFrames, IdenticalFramesDroppedAreFfmpegsDuplicates) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    // ffmpeg's own word on which frames repeat the one before: their decoded checksums.
    std::ifstream md5s(VISTREL_TEST_DATA "/compression/image/frozen.framemd5");
    std::vector<bool> repeats;
    std::string previous;
    for (std::string line; std::getline(md5s, line);) {
        const std::string sum = line.substr(line.rfind(',') + 2);
        repeats.push_back(sum == previous);
        previous = sum;
    }
    ASSERT_EQ(repeats.size(), static_cast<size_t>(kFrames));
    const std::vector<FrameResult> kept = CompressFixture(1, 0);
    ASSERT_EQ(kept.size(), repeats.size());
    int dropped = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].size == 0, repeats[i]) << "frame " << i;
        dropped += kept[i].size == 0;
    }
    EXPECT_EQ(dropped, 4);
    // Without the flag every frame is kept.
    for (const FrameResult& r : CompressFixture(0, 0)) EXPECT_GT(r.size, 0);
}

TEST(StdSequenceFrames, KeyFramesEveryN) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    const std::vector<FrameResult> frames = CompressFixture(0, 3);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].notSync == 0, i % 3 == 0) << "frame " << i;
}

}  // namespace
