// The animation decompressor against ffmpeg's decodes of ffmpeg's 'rle ' movies (tests/ref/animation), frame
// by frame through decompression sequences into 32-bit ARGB; and our compressor's movies at every depth
// decoded by ffmpeg, as our decoder draws them and equal to the source at quality 1024.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/golden_frames.h"
#include "tests/support/graphics_frames.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using vistrel::test::Bytes;
using vistrel::test::DrawGraphicsFrames;
using vistrel::test::ReadVideoSamples;
using vistrel::test::VideoSamples;

std::string Fixture(const std::string& name) {
    return TestDataPath("/codecs/animation/", name);
}

VYStatus DecodeAnimationMovie(const GoldenCase& c, const FrameSink& sink) {
    const VideoSamples movie = ReadVideoSamples(c.FixturePath());
    if (movie.samples.empty()) return kErrCodecBadData;
    if (c.pixelFormat != "argb") return kErrParam;
    VYStatus status = kErrNone;
    for (const Bytes& f : DrawGraphicsFrames(movie, 32, 1, &status))
        if (!sink(f.data(), f.size())) break;
    return status;
}

TEST(AnimationGolden, EveryFrameMatchesFfmpeg) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    DrawGraphicsFrames(ReadVideoSamples(Fixture("edge_10x7_rgb24.mov")), 32, 1, nullptr);
    const size_t handles = LiveHandleCount();
    CheckGoldenFamily("animation", DecodeAnimationMovie);
    EXPECT_EQ(LiveHandleCount(), handles);
}

TEST(AnimationGolden, ReferencesAreWhatTheRegenerationCommandMakes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string cmd =
        TestDataPath("/../../scripts/regen_refs.sh animation --out '", dir.path(), "' >/dev/null");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/animation/cases.txt", "animation", &cases, &error))
        << error;
    for (const GoldenCase& c : cases)
        EXPECT_EQ(ReadFileBytes(dir.Join(c.name + ".md5")), ReadFileBytes(c.ReferencePath())) << c.name;
}

// The frames' checksums ffmpeg gives in a pixel format, one line per frame.
std::vector<std::string> FfmpegFrames(const std::string& path, const std::string& format) {
    const ToolRun r =
        RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) +
                   " -map 0:v:0 -fps_mode passthrough -sws_flags +accurate_rnd+bitexact -pix_fmt " + format +
                   " -f framemd5 - | awk -F', *' '!/^#/ { print $6 }'");
    EXPECT_EQ(r.status, 0) << path;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t end = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, end - at));
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    return lines;
}

// The frames of a movie as ffmpeg decodes them, packed in a raw pixel format.
std::string FfmpegRaw(const std::string& path, const std::string& format) {
    const ToolRun r =
        RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -map 0:v:0 -fps_mode passthrough " +
                   "-sws_flags +accurate_rnd+bitexact -pix_fmt " + format + " -f rawvideo -");
    EXPECT_EQ(r.status, 0) << path;
    return r.out;
}

// Our movies at every depth, key frames only and against the frame before, read back by ffmpeg: the
// frames our decoder draws, each sequence the same pictures as the key frames; 24- and 32-bit movies the
// source exactly, 16-bit movies the 5-5-5 form the host hands the compressor.
TEST(AnimationGolden, OurMoviesDecodeInFfmpegAsInOurs) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string source = dir.Join("src.mov");
    ASSERT_EQ(
        RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=40x30:rate=10 -frames:v 6 -c:v png " +
                   ShellQuoted(source))
            .status,
        0);
    const std::string rgb = FfmpegRaw(source, "rgb24");
    ASSERT_EQ(rgb.size(), 6u * 40 * 30 * 3);
    std::string truncated(6u * 40 * 30 * 2, '\0');
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        // The host's 16-bit form of a colour: each component to the nearest of 32 levels.
        const auto c = [&](int k) { return (static_cast<UInt8>(rgb[3 * i + k]) * 31 + 127) / 255; };
        const int v = c(0) << 10 | c(1) << 5 | c(2);
        truncated[2 * i] = static_cast<char>(v >> 8), truncated[2 * i + 1] = static_cast<char>(v);
    }
    for (int depth : {1, 2, 4, 8, 16, 24, 32, 40}) {
        std::vector<std::string> sequences;
        for (int temporal : {0, 1024}) {
            SCOPED_TRACE(std::to_string(depth) + " temporal " + std::to_string(temporal));
            const std::string out =
                dir.Join("rle" + std::to_string(depth) + "_" + std::to_string(temporal) + ".mov");
            const ToolRun r = RunVistrel("encode " + ShellQuoted(source) + " " + ShellQuoted(out) +
                                             " --codec rle --quiet --quality 1024 --temporal-quality " +
                                             std::to_string(temporal) + " --depth " + std::to_string(depth),
                                         true);
            ASSERT_EQ(r.status, 0) << r.out;
            const std::vector<std::string> theirs = FfmpegFrames(out, "argb");
            const ToolRun ours = RunVistrel("decode " + ShellQuoted(out) +
                                            " --depth 32 --framemd5 | awk -F', *' '!/^#/ { print $6 }'");
            ASSERT_EQ(ours.status, 0);
            std::string joined;
            for (const std::string& f : theirs)
                joined += f + "\n";
            EXPECT_EQ(joined, ours.out);
            sequences.push_back(joined);
            if (depth == 24 || depth == 32) {
                EXPECT_TRUE(FfmpegRaw(out, "rgb24") == rgb);
            } else if (depth == 16) {
                EXPECT_TRUE(FfmpegRaw(out, "rgb555be") == truncated);
            }
        }
        EXPECT_EQ(sequences[0], sequences[1]) << "depth " << depth;
    }
}

// Below quality 1024 nearly equal pixels count as equal: in key frames every pixel ffmpeg decodes lies within
// the spatial threshold of its source (the coders' squared distance, gRLESquareTable at the quality's
// tolerance), on ffmpeg's smooth gradients. The PSNR of key and difference frames is recorded beside it.
TEST(AnimationGolden, LossyMoviesStayWithinTheirThresholds) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string source = dir.Join("src.mov");
    ASSERT_EQ(
        RunCommand("ffmpeg -v error -nostdin -f lavfi -i gradients=size=40x30:rate=10 -frames:v 6 -c:v png " +
                   ShellQuoted(source))
            .status,
        0);
    const std::string rgb = FfmpegRaw(source, "rgb24");
    struct Case {
        int depth;
        int quality;
        uint32_t threshold;  // the square table at the quality's tolerance
    };
    for (const Case c : {Case{24, 0x200, 36}, Case{32, 0x100, 100}, Case{16, 0x200, 4}}) {
        for (int temporal : {0, 0x200}) {
            SCOPED_TRACE(std::to_string(c.depth) + " quality " + std::to_string(c.quality) + " temporal " +
                         std::to_string(temporal));
            const std::string out =
                dir.Join("lossy" + std::to_string(c.depth) + "_" + std::to_string(temporal) + ".mov");
            const ToolRun r = RunVistrel("encode " + ShellQuoted(source) + " " + ShellQuoted(out) +
                                             " --codec rle --quiet --quality " + std::to_string(c.quality) +
                                             " --temporal-quality " + std::to_string(temporal) + " --depth " +
                                             std::to_string(c.depth),
                                         true);
            ASSERT_EQ(r.status, 0) << r.out;
            const std::string got = FfmpegRaw(out, "rgb24");
            ASSERT_EQ(got.size(), rgb.size());
            double squares = 0;
            uint32_t worst = 0;
            for (size_t i = 0; i < rgb.size() / 3; ++i) {
                uint32_t d = 0;
                for (int k = 0; k < 3; ++k) {
                    int a = static_cast<UInt8>(rgb[3 * i + k]), b = static_cast<UInt8>(got[3 * i + k]);
                    if (c.depth == 16) a = (a * 31 + 127) / 255, b >>= 3;  // in 5-bit steps
                    d += static_cast<uint32_t>((a - b) * (a - b));
                    const int e = static_cast<UInt8>(rgb[3 * i + k]) - static_cast<UInt8>(got[3 * i + k]);
                    squares += e * e;
                }
                worst = std::max(worst, d);
            }
            if (temporal == 0) {
                EXPECT_LE(worst, c.threshold);
            }
            const double mse = squares / static_cast<double>(rgb.size());
            const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
            RecordProperty("psnr_" + std::to_string(c.depth) + "_" + std::to_string(temporal),
                           std::to_string(psnr));
            std::printf("depth %d quality %d temporal %d: PSNR %.2f dB, worst squared distance %u\n", c.depth,
                        c.quality, temporal, psnr, worst);
        }
    }
}

}  // namespace
