// The whole of an image file: every frame of an animated GIF (as ffmpeg composes them,
// tests/data/still/gif/make_fixtures.sh) and every image of a multi-image TIFF through each output
// of every frame; and encode takes every still format decode reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/md5.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kData = std::string(VISTREL_TEST_DATA "/");

std::vector<std::string> Hashes(const std::string& framemd5) {
    std::vector<std::string> out;
    std::istringstream in(framemd5);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 2));
    return out;
}

TEST(StillFilesTool, EveryFrameOfAnAnimationAndEveryImageOfATiff) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    // anim.gif: four 40x30 frames, anim.argb ffmpeg's composition of each.
    const std::string gif = ShellQuoted(kData + "still/gif/anim.gif");
    const std::vector<uint8_t> ffmpeg = ReadBinaryFile(kData + "still/gif/anim.argb");
    const size_t frame = 40 * 30 * 4;
    ASSERT_EQ(ffmpeg.size(), 4 * frame);
    std::vector<std::string> want;
    for (size_t n = 0; n < 4; ++n)
        want.push_back(MD5::Hex(ffmpeg.data() + n * frame, frame));
    const ToolRun listed = RunVistrel("decode " + gif + " --framemd5");
    ASSERT_EQ(listed.status, 0);
    EXPECT_EQ(Hashes(listed.out), want);
    ASSERT_EQ(RunVistrel("decode " + gif + " --raw " + ShellQuoted(tmp.Join("gif.argb"))).status, 0);
    EXPECT_TRUE(ReadBinaryFile(tmp.Join("gif.argb")) == ffmpeg);
    ASSERT_EQ(RunVistrel("decode " + gif + " --png " + ShellQuoted(tmp.path())).status, 0);
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(std::filesystem::exists(tmp.Join("frame_000" + std::to_string(n) + ".png"))) << n;
    EXPECT_FALSE(std::filesystem::exists(tmp.Join("frame_0005.png")));

    // multi.tif: tiffcp of rgb.tif and gray.tif, listed as those two files' images.
    const std::string tiff = kData + "still/tiff/";
    std::vector<std::string> images;
    for (const char* one : {"rgb.tif", "gray.tif"}) {
        const std::vector<std::string> h =
            Hashes(RunVistrel("decode " + ShellQuoted(tiff + one) + " --framemd5").out);
        ASSERT_EQ(h.size(), 1u) << one;
        images.push_back(h[0]);
    }
    const ToolRun both = RunVistrel("decode " + ShellQuoted(tiff + "multi.tif") + " --framemd5");
    ASSERT_EQ(both.status, 0);
    EXPECT_EQ(Hashes(both.out), images);
}

// Each still format decode reads, compressed by encode into a PNG file that decodes to the same pixels.
TEST(StillFilesTool, EncodeTakesEveryStillFormatDecodeReads) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    for (const char* file :
         {"codecs/jpeg/420.jpg", "still/bmp/bgr24.bmp", "still/gif/anim.gif", "still/png/ff_gray.png",
          "still/tiff/rgb.tif", "jpeg2000/rgb.jp2", "still/sgi/ff_rgb24_rle0.sgi",
          "still/photoshop/gray_raw.psd", "still/targa/bgr24_rle0.tga", "still/picture/rgb32.pict",
          "still/paint/literal.mac"}) {
        SCOPED_TRACE(file);
        const std::string png = tmp.Join("out.png"), a = tmp.Join("a.argb"), b = tmp.Join("b.argb");
        ASSERT_EQ(RunVistrel("encode " + ShellQuoted(kData + file) + " " + ShellQuoted(png) + " --codec png")
                      .status,
                  0);
        ASSERT_EQ(RunVistrel("decode " + ShellQuoted(kData + file) + " --out " + ShellQuoted(a)).status, 0);
        ASSERT_EQ(RunVistrel("decode " + ShellQuoted(png) + " --out " + ShellQuoted(b)).status, 0);
        const std::vector<uint8_t> source = ReadBinaryFile(a);
        ASSERT_FALSE(source.empty());
        EXPECT_TRUE(ReadBinaryFile(b) == source);
    }
}

// Rows of an odd number of pixels at depths whose rows are not whole words: every frame of an animation
// (drawn again for the next frame) as --raw writes it is the frame --out writes alone; ffmpeg's ARGB is the
// 32-bit truth, and a grey PNG at depth 40 (grey levels, 0 white) is its 32-bit pixels' levels inverted.
TEST(StillFilesTool, RowsOfAnOddWidthAtEveryDepth) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const std::string gif = ShellQuoted(kData + "still/gif/odd.gif");
    const std::string raw = tmp.Join("all.raw"), one = tmp.Join("one.raw");
    ASSERT_EQ(RunVistrel("decode " + gif + " --raw " + ShellQuoted(raw)).status, 0);
    EXPECT_TRUE(ReadBinaryFile(raw) == ReadBinaryFile(kData + "still/gif/odd.argb"));
    for (const char* depth : {"32", "16", "8", "40"}) {
        SCOPED_TRACE(depth);
        ASSERT_EQ(RunVistrel("decode " + gif + " --depth " + depth + " --raw " + ShellQuoted(raw)).status, 0);
        std::vector<uint8_t> frames;
        for (int k = 1; k <= 3; ++k) {
            ASSERT_EQ(RunVistrel("decode " + gif + " --depth " + depth + " --frame " + std::to_string(k) +
                                 " --out " + ShellQuoted(one))
                          .status,
                      0);
            const std::vector<uint8_t> frame = ReadBinaryFile(one);
            frames.insert(frames.end(), frame.begin(), frame.end());
        }
        EXPECT_EQ(frames.size(), size_t{13} * 9 * 3 * (depth[0] == '3' ? 4 : depth[0] == '1' ? 2 : 1));
        EXPECT_TRUE(ReadBinaryFile(raw) == frames);
    }
    const std::string png = ShellQuoted(kData + "still/png/ff_gray.png");  // 37 x 21
    ASSERT_EQ(RunVistrel("decode " + png + " --out " + ShellQuoted(raw)).status, 0);
    ASSERT_EQ(RunVistrel("decode " + png + " --depth 40 --out " + ShellQuoted(one)).status, 0);
    const std::vector<uint8_t> argb = ReadBinaryFile(raw);
    ASSERT_EQ(argb.size(), size_t{37} * 21 * 4);
    std::vector<uint8_t> levels;
    for (size_t i = 0; i < argb.size(); i += 4)
        levels.push_back(static_cast<uint8_t>(255 - argb[i + 1]));
    EXPECT_TRUE(ReadBinaryFile(one) == levels);
}

}  // namespace
