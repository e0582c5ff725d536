// vistrel decode over H.264 movies that name their colour (by a 'colr' atom, by the stream alone, or not at
// all): every frame drawn into 32-bit ARGB with the movie's own matrix and range, against ffmpeg's ARGB of
// the same frames with that matrix and range (tests/data/codecs/h264/colour/make_colour.sh). ffmpeg takes
// each pixel's own chroma sample and rounds exactly; the transfer codec rounds through its tables, twice
// (the chroma contribution, then the level): every component within 1 (measured: 1 on every movie, 54.8
// to 64.9 dB), asked within 2 and at least 45 dB. The matrix or range of another colour is 20 to 40 levels
// off on the saturated colours of testsrc2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

std::string ColourPath(const std::string& name) {
    return VISTREL_TEST_DATA "/codecs/h264/colour/" + name;
}

struct Comparison {
    int worst = 0;
    double psnr = 0;
};

Comparison Compare(const std::vector<uint8_t>& drawn, const std::vector<uint8_t>& reference) {
    Comparison c;
    double squared = 0;
    size_t count = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        if (i % 4 == 0) continue;  // alpha
        const int d = static_cast<int>(drawn[i]) - reference[i];
        c.worst = std::max(c.worst, std::abs(d));
        squared += double(d) * d;
        ++count;
    }
    const double mse = squared / static_cast<double>(count);
    c.psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    return c;
}

TEST(DecodeColourTool, FramesTakeTheMatrixAndRangeTheMovieNames) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    struct Case {
        const char* movie;
        const char* reference;  // every frame, or the first (of a longer movie)
    } cases[] = {
        {"bt709_tv.mov", "bt709_tv.argb"},                     // 'colr' and stream: BT.709, video range
        {"bt709_pc.mov", "bt709_pc.argb"},                     // the range only in the stream
        {"bt601_pc.mov", "bt601_pc.argb"},                     // BT.601, full range
        {"bt709_pc_stream.mov", "bt709_pc.argb"},              // no atom: the stream's description alone
        {"hd_untagged.mov", "hd_untagged.argb"},               // nothing named, 580 lines: BT.709
        {"h264-full-range.mov", "h264-full-range.first.argb"},  // a bug report's movie, BT.709 full range
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        const std::string out = dir.path() + "/frames.argb";
        const ToolRun run = RunVistrel("decode " + ShellQuoted(ColourPath(c.movie)) + " --raw " + ShellQuoted(out));
        ASSERT_EQ(run.status, 0) << run.out;
        std::vector<uint8_t> drawn = ReadBinaryFile(out);
        const std::vector<uint8_t> reference = ReadBinaryFile(ColourPath(c.reference));
        ASSERT_GE(drawn.size(), reference.size());
        ASSERT_EQ(drawn.size() % reference.size(), 0u);
        drawn.resize(reference.size());
        const Comparison k = Compare(drawn, reference);
        EXPECT_LE(k.worst, 2);
        EXPECT_GE(k.psnr, 45.0);
        std::printf("%s: every component within %d, %.1f dB against ffmpeg\n", c.movie, k.worst, k.psnr);
    }
}

}  // namespace
