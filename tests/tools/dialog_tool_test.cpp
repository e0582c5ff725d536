// `vistrel dialog` run as a program: a script choosing JPEG at quality 768 and OK, the settings it saves
// read back by `vistrel encode --standard --load-settings`, and the movie it makes against ffprobe (the
// codec) and against the compressor's own quantisation tables for 768 (the DQT of the first frame, as
// ffmpeg copies it out); a script line that is no step, and Cancel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/jpeg/jpeg_globals.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

std::string Scratch(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("vistrel_dialog_" + std::to_string(getpid()) + "_" + name))
        .string();
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DialogTool, ChosenSettingsCompressAMovie) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg and ffprobe on the PATH");
    const std::string script = Scratch("script"), settings = Scratch("settings"), movie = Scratch("out.mov"),
                      frame = Scratch("first.jpg"), pictures = Scratch("png");
    // Start from Animation, choose JPEG by the Tab-free way a person would: Command-3 sets quality 768.
    Write(script, "key 3 cmd\nok\n");
    const ToolRun chosen = RunVistrel("dialog image --codec jpeg --depth 32 --script " + ShellQuoted(script) +
                                      " --save-settings " + ShellQuoted(settings) + " --png " + ShellQuoted(pictures));
    ASSERT_EQ(0, chosen.status) << chosen.out;
    EXPECT_NE(std::string::npos, chosen.out.find("Compressor: JPEG")) << chosen.out;
    EXPECT_NE(std::string::npos, chosen.out.find("Quality: High")) << chosen.out;
    EXPECT_TRUE(std::filesystem::exists(pictures + "/step_001.png"));
    EXPECT_TRUE(std::filesystem::exists(pictures + "/step_002.png"));
    const std::string source = VISTREL_TEST_DATA "/compression/image/frozen.mov";
    const ToolRun encoded = RunVistrel("encode " + ShellQuoted(source) + " " + ShellQuoted(movie) +
                                       " --standard --load-settings " + ShellQuoted(settings),
                                       true);
    ASSERT_EQ(0, encoded.status) << encoded.out;
    const ToolRun probed =
        RunCommand("ffprobe -v error -show_entries stream=codec_name -of default=nw=1 " + ShellQuoted(movie));
    EXPECT_EQ("codec_name=mjpeg\n", probed.out);
    ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -i " + ShellQuoted(movie) + " -c copy -frames:v 1 -f mjpeg " +
                            ShellQuoted(frame))
                     .status);
    const std::vector<uint8_t> jpeg = Read(frame);
    // The DQT segment: two tables of 64 entries in zigzag order, each after its table number.
    size_t at = 2;
    std::vector<uint8_t> dqt;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const size_t length = static_cast<size_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
        if (jpeg[at + 1] == 0xDB && at + 2 + length <= jpeg.size()) {
            dqt.assign(jpeg.begin() + static_cast<long>(at + 4), jpeg.begin() + static_cast<long>(at + 2 + length));
            break;
        }
        at += 2 + length;
    }
    ASSERT_EQ(130u, dqt.size());
    JPEGDGlobals g;
    setiqstep(&g, JPEGEncodeQuality(768), false);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(t, dqt[static_cast<size_t>(65 * t)]);
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ(dqt[static_cast<size_t>(65 * t + 1 + k)], g.quantTables[t].entries[JPEGNaturalIndex(k)])
                << t << " " << k;
    }
    for (const std::string& f : {script, settings, movie, frame}) std::remove(f.c_str());
    std::filesystem::remove_all(pictures);
}

TEST(DialogTool, CancelAndBadScripts) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    const std::string script = Scratch("bad");
    Write(script, "ok\njump 3\n");
    const ToolRun bad = RunVistrel("dialog image --script " + ShellQuoted(script), true);
    EXPECT_EQ(1, bad.status);
    EXPECT_NE(std::string::npos, bad.out.find("line 2: unknown step \"jump\"")) << bad.out;
    const ToolRun cancelled = RunVistrel("dialog sequence");
    EXPECT_EQ(1, cancelled.status);
    const ToolRun usage = RunVistrel("dialog movie", true);
    EXPECT_EQ(2, usage.status);
    std::remove(script.c_str());
}

// `vistrel dialog graphics`: the PNG exporter's dialog answered by a script (24 bits, interlaced, filter Up)
// prints the settings text; the container it saves, given to `vistrel convert --settings`, makes an
// interlaced RGB PNG whose rows all carry filter 2 (the file's own bytes, read by pngcheck). Cancel exits 1
// and saves nothing; an exporter that is not there fails in words.
TEST(DialogTool, GraphicsExporterDialog) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    REQUIRE_OR_SKIP(ProgramOnPath("pngcheck"), "no pngcheck on the PATH");
    const std::string script = Scratch("png_script"), settings = Scratch("png.set"), out = Scratch("out.png");
    Write(script, "popup 3 10\ndown item 4\nup\npopup 6 5\nok\n");
    const ToolRun run = RunVistrel("dialog graphics --format PNGf --script " + ShellQuoted(script) +
                                   " --save-settings " + ShellQuoted(settings));
    ASSERT_EQ(0, run.status) << run.out;
    EXPECT_EQ(run.out, "Depth: Millions of colours\nInterlacing: Adam7\nFilter: Up\n");
    const ToolRun convert = RunVistrel("convert " + ShellQuoted(TestDataPath("/still/png/ff_rgb24.png")) + " " +
                                       ShellQuoted(out) + " --settings " + ShellQuoted(settings), true);
    ASSERT_EQ(0, convert.status) << convert.out;
    const std::vector<uint8_t> png = Read(out);
    ASSERT_GT(png.size(), 29u);
    EXPECT_EQ(png[24], 8) << "8 bits a sample";
    EXPECT_EQ(png[25], 2) << "RGB";
    EXPECT_EQ(png[28], 1) << "Adam7";
    const ToolRun check = RunCommand("pngcheck -vv " + ShellQuoted(out));
    ASSERT_EQ(0, check.status) << check.out;
    EXPECT_NE(std::string::npos, check.out.find("interlaced")) << check.out;
    // Every row's filter is Up: the rows' list after pngcheck's legend holds only 2s.
    const size_t legend = check.out.find("4 paeth):");
    const size_t count = check.out.find("(41 out of 41)");
    ASSERT_NE(std::string::npos, legend) << check.out;
    ASSERT_NE(std::string::npos, count) << check.out;
    const std::string rows = check.out.substr(legend + 9, count - legend - 9);
    EXPECT_EQ(std::string::npos, rows.find_first_not_of("2 |\n")) << rows;
    EXPECT_NE(std::string::npos, rows.find('2')) << rows;

    std::remove(settings.c_str());
    const ToolRun cancelled = RunVistrel("dialog graphics --format PNGf --save-settings " + ShellQuoted(settings));
    EXPECT_EQ(1, cancelled.status);
    EXPECT_NE(std::string::npos, cancelled.out.find("Interlacing: none")) << cancelled.out;
    EXPECT_TRUE(Read(settings).empty()) << "nothing saved after Cancel";
    const ToolRun missing = RunVistrel("dialog graphics --format ZZZZ", true);
    EXPECT_EQ(1, missing.status);
    EXPECT_NE(std::string::npos, missing.out.find("cannot open the graphics exporter 'ZZZZ'")) << missing.out;
    EXPECT_EQ(2, RunVistrel("dialog graphics", true).status);
    for (const std::string& f : {script, out}) std::remove(f.c_str());
}

}  // namespace
