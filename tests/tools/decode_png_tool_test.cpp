// `vistrel decode` on PNG files and 'png ' movies run as a program: the tool describes each file from its
// header chunk and the PNG decompressor draws it; the pixels equal ffmpeg's decodes (the framemd5 lines of
// tests/data/still/png/make_fixtures.sh, or ffmpeg run on a movie it writes here), in ARGB and in 'b64a';
// a damaged file is refused with the decompressor's status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/core/md5.h"
#include "tests/support/png_decode_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace png_test;

TEST(DecodePngTool, FilesAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    struct Case {
        const char* name;
        const char* depth;
        const char* pixFmt;
        const char* size;
    };
    const Case cases[] = {
        {"ff_rgba", "32", "argb", "37 21\n"},       {"ff_pal8", "32", "argb", "37 21\n"},
        {"im_i33x17_p4", "32", "argb", "33 17\n"},  {"im_gray2", "32", "argb", "37 21\n"},
        {"ff_rgb48", "b48r", "rgb48be", "37 21\n"}, {"ff_gray16", "b16g", "gray16be", "37 21\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ours = tmp.Join(std::string(c.name) + ".ours");
        const ToolRun run = RunVistrel("decode " + ShellQuoted(FixturePath(std::string(c.name) + ".png")) +
                                       " --depth " + c.depth + " --out " + ShellQuoted(ours));
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_EQ(c.size, run.out);
        const std::vector<uint8_t> pixels = ReadBinaryFile(ours);
        EXPECT_EQ(FfmpegMd5(c.name, c.pixFmt), MD5::Hex(pixels.data(), pixels.size()));
    }
    const ToolRun refused = RunVistrel(
        "decode " + ShellQuoted(FixturePath("bad_crc.png")) + " --out " + ShellQuoted(tmp.Join("x")), true);
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.out.find("decoding failed: -8969")) << refused.out;
}

// A movie of 'png ' frames: every frame as ffmpeg decodes it to ARGB. (Palette frames are drawn through the
// sample description's colour table, which ffmpeg's movie writer fills with black: they are left out.)
TEST(DecodePngTool, PngMovieFramesAsFfmpeg) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir tmp;
    for (const char* pixFmt : {"rgb24", "ya8"}) {
        SCOPED_TRACE(pixFmt);
        const std::string movie = tmp.Join(std::string(pixFmt) + ".mov");
        const ToolRun made = RunCommand(
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
            "testsrc2=size=45x31:rate=5,format=rgb24 -frames:v 3 -pix_fmt " +
            std::string(pixFmt) + " -c:v png " + ShellQuoted(movie));
        ASSERT_EQ(0, made.status);
        const ToolRun ffmpeg = RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(movie) +
                                          " -pix_fmt argb -f framemd5 - | grep -v '^#'");
        ASSERT_EQ(0, ffmpeg.status);
        const ToolRun ours = RunVistrel("decode " + ShellQuoted(movie) + " --framemd5");
        ASSERT_EQ(0, ours.status) << ours.out;
        std::string lines;
        for (size_t at = 0; at < ours.out.size();) {
            const size_t end = ours.out.find('\n', at);
            const std::string line = ours.out.substr(at, end - at);
            if (!line.empty() && line[0] != '#') lines += line + "\n";
            if (end == std::string::npos) break;
            at = end + 1;
        }
        EXPECT_EQ(ffmpeg.out, lines);
    }
}

// Gamma, one rule for every colour type and destination: each file with and without a gAMA of 1/2.2
// (tests/data/still/png/gamma/make_fixtures.sh) into 32-bit ARGB and into its own format, against
// libpng's decoding with its gamma correction for a display of 1.8: within 1, 16-bit samples drawn at
// 8 bits too (corrected before they are reduced, as libpng corrects them).
TEST(DecodePngTool, GammaCorrectsEveryColourTypeIntoEveryDestination) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const std::string dir = std::string(VISTREL_TEST_DATA "/still/png/gamma/");
    enum class Form { kArgb, kGreyIndex, kGreyOfArgb, kSixteen };
    struct Case {
        const char* name;
        const char* depth;
        Form form;
    };
    const Case cases[] = {
        {"grey8", "32", Form::kArgb},
        {"grey8", "40", Form::kGreyIndex},
        {"grey16", "32", Form::kArgb},
        {"grey16", "b16g", Form::kSixteen},
        {"greya8", "32", Form::kArgb},
        {"greya16", "32", Form::kArgb},
        {"greya16", "b32a", Form::kSixteen},
        {"rgb8", "32", Form::kArgb},
        {"rgb16", "32", Form::kArgb},
        {"rgb16", "b48r", Form::kSixteen},
        {"rgba8", "32", Form::kArgb},
        {"rgba16", "32", Form::kArgb},
        {"rgba16", "b64a", Form::kSixteen},
        {"pal8", "32", Form::kArgb},
        // Grey of fewer than 8 bits, and of 16, into 8-bit grey.
        {"grey1", "32", Form::kArgb},
        {"grey1", "40", Form::kGreyIndex},
        {"grey2", "32", Form::kArgb},
        {"grey2", "40", Form::kGreyIndex},
        {"grey4", "32", Form::kArgb},
        {"grey4", "40", Form::kGreyIndex},
        {"grey16", "40", Form::kGreyOfArgb},
    };
    for (const Case& c : cases) {
        for (const char* variant : {"", "_gama"}) {
            const std::string name = std::string(c.name) + variant;
            SCOPED_TRACE(name + " into " + c.depth);
            const std::string ours = tmp.Join("ours");
            const ToolRun run = RunVistrel("decode " + ShellQuoted(dir + name + ".png") + " --depth " +
                                           c.depth + " --out " + ShellQuoted(ours));
            ASSERT_EQ(0, run.status) << run.out;
            std::vector<uint8_t> got = ReadBinaryFile(ours);
            const bool argb = c.form == Form::kArgb || c.form == Form::kGreyOfArgb;
            std::vector<uint8_t> want = ReadBinaryFile(dir + name + (argb ? ".argb" : ".own"));
            if (c.form == Form::kGreyOfArgb) {  // the grey level of each ARGB pixel
                for (size_t i = 0; 4 * i + 1 < want.size(); ++i)
                    want[i] = want[4 * i + 1];
                want.resize(want.size() / 4);
            }
            if (c.form == Form::kGreyIndex || c.form == Form::kGreyOfArgb)
                for (uint8_t& b : got)
                    b = static_cast<uint8_t>(255 - b);  // index 0 is white
            ASSERT_EQ(got.size(), want.size());
            int largest = 0;
            if (c.form == Form::kSixteen) {
                for (size_t i = 0; i + 1 < got.size(); i += 2)
                    largest = std::max(largest,
                                       std::abs((got[i] << 8 | got[i + 1]) - (want[i] << 8 | want[i + 1])));
            } else {
                for (size_t i = 0; i < got.size(); ++i)
                    largest = std::max(largest, std::abs(got[i] - want[i]));
            }
            EXPECT_LE(largest, 1);
        }
    }
}

}  // namespace
