// `vistrel decode` and `vistrel encode --codec mjp2` run as programs: JPEG 2000 files drawn as
// opj_decompress decodes them, movies and still images coded losslessly read back as their sources, and
// the tile keys reaching the code-stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/jp2_component.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using vistrel::test::JP2FixturePath;
using vistrel::test::PlanarToARGB;

TEST(JP2Tool, DecodesFilesAsOpenJPEGDoes) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const struct {
        const char* file;
        int width, height, components;
        const char* reference;
    } cases[] = {
        {"rgb.jp2", 64, 48, 3, "rgb.opj.raw"},     {"rgba.jp2", 64, 48, 4, "rgba.opj.raw"},
        {"tiled.j2k", 80, 60, 3, "tiled.opj.raw"}, {"palette.jp2", 64, 48, 3, "palette.opj.raw"},
        {"grey.j2k", 64, 48, 1, "grey.opj.raw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = tmp.Join("out.argb");
        const ToolRun run =
            RunVistrel("decode " + ShellQuoted(JP2FixturePath(c.file)) + " --out " + ShellQuoted(out));
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::to_string(c.width) + " " + std::to_string(c.height) + "\n");
        std::vector<uint8_t> want =
            PlanarToARGB(ReadBinaryFile(JP2FixturePath(c.reference)), c.width, c.height, c.components);
        EXPECT_EQ(ReadBinaryFile(out), want);
    }
    EXPECT_EQ(
        RunVistrel("decode " + ShellQuoted(JP2FixturePath("rgb.jp2")) + " --key x --out /dev/null").status,
        2);
}

TEST(JP2Tool, LosslessMoviesAndStillsReadBackAsTheirSources) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("opj_decompress"), "no opj_decompress on the PATH");
    ScopedTempDir tmp;
    const std::string source = tmp.Join("source.mov");
    ASSERT_EQ(0, RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=45x31:rate=5 "
                            "-frames:v 2 -c:v rawvideo -pix_fmt argb " +
                            ShellQuoted(source))
                     .status);
    const ToolRun want = RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(source) +
                                    " -pix_fmt argb -f framemd5 - | grep -v '^#' | cut -d, -f6");
    ASSERT_EQ(0, want.status);
    const std::string movie = tmp.Join("mjp2.mov");
    const ToolRun run = RunVistrel("encode " + ShellQuoted(source) + " " + ShellQuoted(movie) +
                                   " --codec mjp2 --depth 32 --quality 1024");
    ASSERT_EQ(0, run.status) << run.out;
    const ToolRun got = RunCommand(ShellQuoted(VistrelToolPath()) + " decode " + ShellQuoted(movie) +
                                   " --framemd5 | grep -v '^#' | cut -d, -f6");
    EXPECT_EQ(got.out, want.out);

    // A still image to a whole JP2 file, tiled by the keys.
    const std::string jp2 = tmp.Join("still.jp2");
    ASSERT_EQ(
        0, RunVistrel("encode " + ShellQuoted(JP2FixturePath("rgb.j2k")) + " " + ShellQuoted(jp2) +
                      " --codec mjp2 --depth 24 --quality 1024 --key jp2tilewidth=32 --key jp2tileheight=24")
               .status);
    const std::string raw = tmp.Join("still.raw");
    ASSERT_EQ(0,
              RunCommand("opj_decompress -i " + ShellQuoted(jp2) + " -o " + ShellQuoted(raw) + " >/dev/null")
                  .status);
    EXPECT_EQ(ReadBinaryFile(raw), ReadBinaryFile(JP2FixturePath("rgb.opj.raw")));
    const std::vector<uint8_t> file = ReadBinaryFile(jp2);
    bool tiled = false;
    for (size_t i = 0; i + 30 < file.size() && !tiled; ++i) {
        // SIZ: XTsiz and YTsiz at bytes 22 and 26 from the marker.
        if (file[i] == 0xFF && file[i + 1] == 0x51)
            tiled = file[i + 22] == 0 && file[i + 25] == 32 && file[i + 26] == 0 && file[i + 29] == 24;
    }
    EXPECT_TRUE(tiled);
}

// JPEG 2000 movies as ffmpeg writes them ('mjp2' in movie files, 'mp4v' of object type 0x6E in MP4
// ones; every sample a whole JP2 file, the description without a size or a 'jp2h' extension), decoded
// by the tool from the untouched files: every frame as ffmpeg draws it (ffmpeg's YCbCr to RGB rounds its
// own way, so by PSNR and the largest difference; the MP4 files hold the same frames as the .mov
// ones).
TEST(JP2Tool, MoviesWrittenByFfmpeg) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const struct {
        const char* movie;
        const char* frames;
    } cases[] = {{"ffmpeg_yuv420.mov", "ffmpeg_yuv420"},
                 {"ffmpeg_yuv444.mov", "ffmpeg_yuv444"},
                 {"ffmpeg_rgb.mov", "ffmpeg_rgb"},
                 {"ffmpeg_yuv420.mp4", "ffmpeg_yuv420"},
                 {"ffmpeg_yuv444.mp4", "ffmpeg_yuv444"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movie);
        const std::string out = tmp.Join("frames.argb");
        const ToolRun run =
            RunVistrel("decode " + ShellQuoted(JP2FixturePath(c.movie)) + " --raw " + ShellQuoted(out));
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<uint8_t> argb = ReadBinaryFile(out);
        const std::vector<uint8_t> theirs =
            ReadBinaryFile(JP2FixturePath(std::string(c.frames) + ".frames.ffmpeg.raw"));
        const size_t frame = 64 * 48 * 3;
        ASSERT_EQ(theirs.size(), 2 * frame);
        ASSERT_EQ(argb.size(), theirs.size() / 3 * 4);
        for (size_t n = 0; n < 2; ++n) {
            std::vector<uint8_t> ours, want(theirs.begin() + static_cast<long>(n * frame),
                                            theirs.begin() + static_cast<long>((n + 1) * frame));
            int largest = 0;
            for (size_t i = 0; i < frame / 3; ++i) {
                const uint8_t* p = argb.data() + (n * frame / 3 + i) * 4;
                EXPECT_EQ(p[0], 0xFF);
                for (int c = 0; c < 3; ++c) {
                    ours.push_back(p[1 + c]);
                    largest = std::max(largest, std::abs(p[1 + c] - want[3 * i + c]));
                }
            }
            EXPECT_GE(vistrel::test::PSNR(ours, want), 60.0) << "frame " << n + 1;
            EXPECT_LE(largest, 2) << "frame " << n + 1;
        }
    }
}

}  // namespace
