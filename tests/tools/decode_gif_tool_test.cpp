// `vistrel decode` on GIF files run as a program: the tool splits each file into its frames (the first
// with the file's header, the later ones without) and draws frames 1 to N in turn into one world; frame N
// equals ffmpeg's frame N of the same file (NAME.argb, tests/data/still/gif/make_fixtures.sh) on every
// pixel, for ffmpeg's and ImageMagick's animations with offsets, transparency, kept and restored frames and
// local colours. A frame past the last and a damaged file are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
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
// Where `background` is given (the screen's background colour, which ffmpeg and ImageMagick paint where no
// image is drawn, and we, as browsers and the GIF test suite, leave transparent), a pixel transparent in
// ours and of that colour in theirs agrees too.
int PixelsDiffering(const std::vector<uint8_t>& argb, const uint8_t* other, bool otherIsRgba,
                    const uint8_t* background = nullptr) {
    int differing = 0;
    for (size_t i = 0; i + 4 <= argb.size(); i += 4) {
        const uint8_t* o = other + i;
        const uint8_t a = otherIsRgba ? o[3] : o[0];
        const uint8_t* rgb = otherIsRgba ? o : o + 1;
        if (background && argb[i] == 0 && a == 255 && std::equal(rgb, rgb + 3, background)) continue;
        if (argb[i] != a ||
            (a != 0 && (argb[i + 1] != rgb[0] || argb[i + 2] != rgb[1] || argb[i + 3] != rgb[2])))
            ++differing;
    }
    return differing;
}

// The colour of the screen's background index in the file's own colours (black without them).
std::vector<uint8_t> BackgroundColour(const std::vector<uint8_t>& gif) {
    if (gif.size() < 13 || !(gif[10] & 0x80)) return {0, 0, 0};
    const size_t at = 13 + 3 * size_t{gif[11]};
    if (gif[11] >= (2u << (gif[10] & 7)) || at + 3 > gif.size()) return {0, 0, 0};
    return {gif[at], gif[at + 1], gif[at + 2]};
}

// Images placed outside, across and inside the screen, and two images without a graphic control extension
// between them (300 colours) that make one frame: each frame is the screen as ImageMagick composes it
// (NAME.rgba) and, where ffmpeg reads the file, as ffmpeg does (NAME.argb); frame 1 of colours300.gif is the
// picture after its second image. Where no image is drawn, and where an image's data ends early
// (missing_pixels.gif, which ImageMagick refuses), the screen stays transparent as browsers and the GIF
// test suite draw it, where ffmpeg and ImageMagick paint the screen's background colour. Tiles each behind
// a graphic control extension with a delay of 0 make one frame too (delay0_two.gif, and the three
// transparent tiles of delay0_three.gif, whose image over them is its frame 2), and in a file that gives its
// images delays, images of delay 0 are drawn at once with the image after them (delay0_mixed.gif: ffmpeg's
// frames 3 and 4 are its frames). An image of disposal 2 (restore to the background) is cleared to the
// transparent screen before the next image (dispose2.gif, and ImageMagick's erase.gif).
TEST(DecodeGifTool, TheScreenAsImageMagickAndFfmpegComposeIt) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const struct {
        const char* name;
        int width, height, frame;
        int theirs;  // their frame (from 1) that is our frame
        bool ffmpeg;
        bool magick = true;
    } cases[] = {{"place_outside", 2, 2, 1, 1, false},
                 {"place_edge", 24, 16, 1, 1, true},
                 {"place_inside", 24, 16, 1, 1, true},
                 {"place_anim", 24, 16, 1, 1, false},
                 {"place_anim", 24, 16, 2, 2, false},
                 {"place_anim", 24, 16, 3, 3, false},
                 {"colours300", 20, 15, 1, 2, true},
                 {"delay0_two", 20, 15, 1, 2, false},
                 {"delay0_three", 24, 16, 1, 3, false},
                 {"delay0_three", 24, 16, 2, 4, false},
                 {"place_inside_bg", 24, 16, 1, 1, true},
                 {"missing_pixels", 16, 8, 1, 1, true, false},
                 {"delay0_mixed", 24, 16, 1, 3, true},
                 {"delay0_mixed", 24, 16, 2, 4, true},
                 {"dispose2", 24, 16, 1, 1, true},
                 {"dispose2", 24, 16, 2, 2, true},
                 {"dispose2", 24, 16, 3, 3, true},
                 {"erase", 24, 16, 1, 1, true},
                 {"erase", 24, 16, 2, 2, true},
                 {"erase", 24, 16, 3, 3, true},
                 {"erase", 24, 16, 4, 4, true}};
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
        const std::vector<uint8_t> background = BackgroundColour(ReadBinaryFile(kDir + c.name + ".gif"));
        if (c.magick) {
            const std::vector<uint8_t> magick = ReadBinaryFile(kDir + c.name + ".rgba");
            ASSERT_GE(magick.size(), at + frameBytes);
            EXPECT_EQ(0, PixelsDiffering(got, magick.data() + at, true, background.data()))
                << "against ImageMagick";
        }
        if (!c.ffmpeg) continue;
        const std::vector<uint8_t> ffmpeg = ReadBinaryFile(kDir + c.name + ".argb");
        ASSERT_GE(ffmpeg.size(), at + frameBytes);
        EXPECT_EQ(0, PixelsDiffering(got, ffmpeg.data() + at, false, background.data())) << "against ffmpeg";
    }
    // The tiles are one frame, and so are the images of delay 0 of a timed file with the image after them.
    for (const auto& [name, frames] :
         {std::pair{"colours300", 1}, std::pair{"delay0_two", 1}, std::pair{"delay0_three", 2},
          std::pair{"delay0_mixed", 2}, std::pair{"dispose2", 3}, std::pair{"erase", 4}}) {
        const ToolRun past =
            RunVistrel("decode " + ShellQuoted(kDir + name + ".gif") + " --frame " +
                           std::to_string(frames + 1) + " --out " + ShellQuoted(tmp.Join("x")),
                       true);
        EXPECT_EQ(1, past.status) << name;
        EXPECT_NE(std::string::npos, past.out.find("no frame " + std::to_string(frames + 1) +
                                                   " (the file has " + std::to_string(frames) + ")"))
            << past.out;
    }
}

// The GIF test suite as Debian's gdk-pixbuf-tests installs it: every case its TESTS list runs that expects
// pictures, drawn by `vistrel decode --raw`, gives as many frames as the case lists, each its picture
// exactly (RGBA; a transparent pixel is 0 in both). It holds the screens no image covers, images outside
// and across the screen, data that ends early, disposal 2, delays of 0, streams without a first clear code
// and with a deferred clear, and images that are one picture.
TEST(DecodeGifTool, TheGifTestSuitesPictures) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string suite = "/usr/libexec/installed-tests/gdk-pixbuf/test-images/gif-test-suite/";
    std::ifstream list(suite + "TESTS");
    REQUIRE_OR_SKIP(list.good(), "the GIF test suite is not installed (Debian's gdk-pixbuf-tests)");
    ScopedTempDir tmp;
    int cases = 0;
    std::string name;
    while (std::getline(list, name)) {
        if (name.empty() || name[0] == '#') continue;
        // The case's settings: "key = value" lines under "[section]" headings.
        std::map<std::string, std::map<std::string, std::string>> conf;
        std::ifstream in(suite + name + ".conf");
        std::string section, line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            if (line[0] == '[') {
                section = line.substr(1, line.find(']') - 1);
                continue;
            }
            const size_t eq = line.find(" = ");
            if (eq == std::string::npos) {
                if (line.size() >= 2 && line.compare(line.size() - 2, 2, " =") == 0)
                    conf[section][line.substr(0, line.size() - 2)] = "";
                continue;
            }
            conf[section][line.substr(0, eq)] = line.substr(eq + 3);
        }
        std::vector<std::string> frames;
        std::stringstream names(conf["config"]["frames"]);
        for (std::string f; std::getline(names, f, ',');)
            if (!f.empty()) frames.push_back(f);
        if (frames.empty()) continue;  // no picture expected
        SCOPED_TRACE(name);
        ++cases;
        const size_t frameBytes =
            size_t{4} * std::stoul(conf["config"]["width"]) * std::stoul(conf["config"]["height"]);
        const std::string ours = tmp.Join("ours");
        const ToolRun run = RunVistrel("decode " + ShellQuoted(suite + conf["config"]["input"]) + " --raw " +
                                       ShellQuoted(ours));
        ASSERT_EQ(0, run.status) << run.out;
        const std::vector<uint8_t> got = ReadBinaryFile(ours);
        ASSERT_EQ(frameBytes * frames.size(), got.size()) << "frames";
        for (size_t k = 0; k < frames.size(); ++k) {
            const std::vector<uint8_t> want = ReadBinaryFile(suite + conf[frames[k]]["pixels"]);
            ASSERT_EQ(frameBytes, want.size());
            int differing = 0;
            for (size_t i = 0; i < frameBytes; i += 4) {
                const uint8_t* o = &got[k * frameBytes + i];
                differing +=
                    o[1] != want[i] || o[2] != want[i + 1] || o[3] != want[i + 2] || o[0] != want[i + 3];
            }
            EXPECT_EQ(0, differing) << "frame " << k + 1;
        }
    }
    EXPECT_GE(cases, 60);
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
