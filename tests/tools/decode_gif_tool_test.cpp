// `vistrel decode` on GIF files run as a program: the tool splits each file into its frames (the first
// with the file's header, the later ones without) and draws frames 1 to N in turn into one world; frame N
// equals ffmpeg's frame N of the same file (NAME.argb, tests/data/still/gif/make_fixtures.sh) on every
// pixel, for ffmpeg's and ImageMagick's animations with offsets, transparency, kept and restored frames and
// local colours. A frame past the last and a damaged file are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/md5.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/still/gif/");

TEST(DecodeGifTool, EveryFrameAsFfmpegComposesIt) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const struct {
        const char* name;
        int width, height, frames;
    } cases[] = {{"anim", 40, 30, 4},
                 {"prev", 32, 24, 4},
                 {"none", 24, 16, 3},
                 {"local", 20, 12, 3},
                 {"interlace", 23, 19, 1}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> ffmpeg = ReadBinaryFile(kDir + c.name + ".argb");
        const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 4;
        ASSERT_EQ(frameBytes * c.frames, ffmpeg.size()) << c.name;
        for (int n = 1; n <= c.frames; ++n) {
            SCOPED_TRACE(std::string(c.name) + " frame " + std::to_string(n));
            const std::string ours = tmp.Join("ours");
            const ToolRun run = RunVistrel("decode " + ShellQuoted(kDir + c.name + ".gif") + " --frame " +
                                           std::to_string(n) + " --out " + ShellQuoted(ours));
            ASSERT_EQ(0, run.status) << run.out;
            EXPECT_EQ(std::to_string(c.width) + " " + std::to_string(c.height) + "\n", run.out);
            const std::vector<uint8_t> want(ffmpeg.begin() + static_cast<ptrdiff_t>(frameBytes * (n - 1)),
                                            ffmpeg.begin() + static_cast<ptrdiff_t>(frameBytes * n));
            EXPECT_TRUE(ReadBinaryFile(ours) == want) << "pixels differ from ffmpeg's";
        }
    }
    const ToolRun past = RunVistrel(
        "decode " + ShellQuoted(kDir + "anim.gif") + " --frame 5 --out " + ShellQuoted(tmp.Join("x")), true);
    EXPECT_EQ(1, past.status);
    EXPECT_NE(std::string::npos, past.out.find("no frame 5")) << past.out;
    const ToolRun cut =
        RunVistrel("decode " + ShellQuoted(kDir + "cut.gif") + " --out " + ShellQuoted(tmp.Join("x")), true);
    EXPECT_EQ(1, cut.status);
    EXPECT_NE(std::string::npos, cut.out.find("not a GIF file we can read")) << cut.out;
}

// ARGB pixels equal where both are opaque to some degree, and transparent where the other is: a transparent
// pixel's colour is no part of the picture (ffmpeg leaves it white, ImageMagick the colour of its index).
int PixelsDiffering(const std::vector<uint8_t>& argb, const uint8_t* other, bool otherIsRgba) {
    int differing = 0;
    for (size_t i = 0; i + 4 <= argb.size(); i += 4) {
        const uint8_t* o = other + i;
        const uint8_t a = otherIsRgba ? o[3] : o[0];
        const uint8_t* rgb = otherIsRgba ? o : o + 1;
        if (argb[i] != a || (a != 0 && (argb[i + 1] != rgb[0] || argb[i + 2] != rgb[1] || argb[i + 3] != rgb[2])))
            ++differing;
    }
    return differing;
}

// Images placed outside, across and inside the screen, and two images without a graphic control extension
// between them (300 colours) that make one frame: each frame is the screen as ImageMagick composes it
// (NAME.rgba) and, where ffmpeg reads the file, as ffmpeg does (NAME.argb); frame 1 of colours300.gif is the
// picture after its second image. The background colour fills the screen where no image is drawn when the
// file has colours of its own and no transparent colour, and where an image's data ends early (as ffmpeg
// draws it; ImageMagick refuses such a file). Tiles each behind a graphic control extension with a delay of
// 0 make one frame too (delay0_two.gif, and the three transparent tiles of delay0_three.gif, whose image
// over them is its frame 2).
TEST(DecodeGifTool, TheScreenAsImageMagickAndFfmpegComposeIt) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const struct {
        const char* name;
        int width, height, frame;
        int theirs;  // their frame (from 1) that is our frame
        bool ffmpeg;
        bool magick = true;
    } cases[] = {{"place_outside", 2, 2, 1, 1, false},   {"place_edge", 24, 16, 1, 1, true},
                 {"place_inside", 24, 16, 1, 1, true},   {"place_anim", 24, 16, 1, 1, false},
                 {"place_anim", 24, 16, 2, 2, false},    {"place_anim", 24, 16, 3, 3, false},
                 {"colours300", 20, 15, 1, 2, true},     {"delay0_two", 20, 15, 1, 2, false},
                 {"delay0_three", 24, 16, 1, 3, false},  {"delay0_three", 24, 16, 2, 4, false},
                 {"place_inside_bg", 24, 16, 1, 1, true}, {"missing_pixels", 16, 8, 1, 1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " frame " + std::to_string(c.frame));
        const std::string ours = tmp.Join("ours");
        const ToolRun run = RunVistrel("decode " + ShellQuoted(kDir + c.name + ".gif") + " --frame " +
                                       std::to_string(c.frame) + " --out " + ShellQuoted(ours));
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_EQ(std::to_string(c.width) + " " + std::to_string(c.height) + "\n", run.out);
        const std::vector<uint8_t> got = ReadBinaryFile(ours);
        const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 4;
        ASSERT_EQ(frameBytes, got.size());
        const size_t at = frameBytes * static_cast<size_t>(c.theirs - 1);
        if (c.magick) {
            const std::vector<uint8_t> magick = ReadBinaryFile(kDir + c.name + ".rgba");
            ASSERT_GE(magick.size(), at + frameBytes);
            EXPECT_EQ(0, PixelsDiffering(got, magick.data() + at, true)) << "against ImageMagick";
        }
        if (!c.ffmpeg) continue;
        const std::vector<uint8_t> ffmpeg = ReadBinaryFile(kDir + c.name + ".argb");
        ASSERT_GE(ffmpeg.size(), at + frameBytes);
        EXPECT_EQ(0, PixelsDiffering(got, ffmpeg.data() + at, false)) << "against ffmpeg";
    }
    // The tiles are one frame.
    for (const auto& [name, frames] : {std::pair{"colours300", 1}, std::pair{"delay0_two", 1},
                                       std::pair{"delay0_three", 2}}) {
        const ToolRun past = RunVistrel("decode " + ShellQuoted(kDir + name + ".gif") + " --frame " +
                                            std::to_string(frames + 1) + " --out " + ShellQuoted(tmp.Join("x")),
                                        true);
        EXPECT_EQ(1, past.status) << name;
        EXPECT_NE(std::string::npos, past.out.find("no frame " + std::to_string(frames + 1) + " (the file has " +
                                                   std::to_string(frames) + ")"))
            << past.out;
    }
}

// A screen 65535 pixels wide and 1 high, or 1 wide and 65535 high: the limits are on the pixels, not on a
// side. Each is ffmpeg's decode exactly (the MD5 of its ARGB frame).
TEST(DecodeGifTool, ScreensOf65535PixelsASide) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    for (const char* name : {"wide65535", "tall65535"}) {
        SCOPED_TRACE(name);
        const std::string ours = tmp.Join("ours");
        const ToolRun run =
            RunVistrel("decode " + ShellQuoted(kDir + name + ".gif") + " --out " + ShellQuoted(ours));
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_EQ(name[0] == 'w' ? "65535 1\n" : "1 65535\n", run.out);
        const std::vector<uint8_t> got = ReadBinaryFile(ours);
        ASSERT_EQ(size_t{65535} * 4, got.size());
        const std::vector<uint8_t> md5 = ReadBinaryFile(kDir + name + ".argb.md5");
        EXPECT_EQ(MD5::Hex(got.data(), got.size()), std::string(md5.begin(), md5.begin() + 32));
    }
}

}  // namespace
