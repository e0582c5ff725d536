// `vistrel decode FILE [--track ID] [--depth F] [--scale N/D] (--framemd5 | --png DIR | --raw FILE)` run as
// a program on ffmpeg-made '2vuy' movies: every frame drawn through the YUV transfer codecs, listed as
// ffmpeg lists the same frames, written raw as ffmpeg's rawvideo reads them, or as PNG files; and the
// options' refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/yuv/");

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The last framemd5 line's hash.
std::string LastHash(const std::string& out) {
    std::istringstream in(out);
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') last = line;
    return last.empty() ? "" : last.substr(last.rfind(',') + 2);
}

}  // namespace

// The pair patches lie in video range, so drawn into '2vuy' and 'yuvs' they are ffmpeg's uyvy422 and
// yuyv422 frames exactly (tests/data/yuv/pairs_2vuy.framemd5 holds ffmpeg's lines).
TEST(DecodeFramesTool, PackedFramesListAsFfmpegListsThem) {
    const std::vector<uint8_t> lines = Bytes(kDir + "pairs_2vuy.framemd5");
    std::istringstream ref(std::string(lines.begin(), lines.end()));
    struct Want {
        std::string depth, hash;
    };
    std::vector<Want> wants;
    for (std::string fmt, line; ref >> fmt && std::getline(ref, line);)
        wants.push_back({fmt == "uyvy422" ? "2vuy" : "yuvs", line.substr(line.rfind(',') + 2)});
    ASSERT_EQ(wants.size(), 2u);
    for (const Want& w : wants) {
        const ToolRun run = RunVistrel("decode " + ShellQuoted(kDir + "pairs_2vuy.mov") +
                                       " --framemd5 --depth " + w.depth + " --track 1");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("#dimensions 0: 32x4"), std::string::npos) << run.out;
        EXPECT_EQ(LastHash(run.out), w.hash) << w.depth;
    }
}

TEST(DecodeFramesTool, RawAndPngFrames) {
    ScopedTempDir dir;
    const std::string movie = ShellQuoted(kDir + "pairs_2vuy.mov");
    // ARGB frames one after another: ffmpeg's conversion taking each pair's own chroma, within 2.
    const std::string raw = dir.path() + "/frames.argb";
    ToolRun run = RunVistrel("decode " + movie + " --raw " + ShellQuoted(raw));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "1 frames of 32x4\n");
    const std::vector<uint8_t> got = Bytes(raw), want = Bytes(kDir + "pairs_2vuy_nearest.argb");
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_LE(std::abs(got[i] - want[i]), 2) << i;
    // Scaled twice as large into 16-bit: rows packed, no padding.
    run = RunVistrel("decode " + ShellQuoted(kDir + "testsrc2_2vuy.mov") + " --depth 16 --scale 2/1 --raw " +
                     ShellQuoted(raw));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "2 frames of 128x96\n");
    EXPECT_EQ(Bytes(raw).size(), size_t{2} * 128 * 96 * 2);
    run =
        RunVistrel("decode " + ShellQuoted(kDir + "testsrc2_2vuy.mov") + " --png " + ShellQuoted(dir.path()));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/frame_0001.png"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/frame_0002.png"));
}

// Into 'y420' the raw frames are the three planes in turn: the luma plane is ffmpeg's yuv420p luma where
// that lies in video range (ours is pinned to it), the chroma planes within 1 (ffmpeg rounds the mean of
// two chroma rows up, the transfer codec down). Into 8-bit grey (index 0 white) within 1 of 255 minus
// ffmpeg's full-range grey. Into 8-bit colour every byte is an index of the standard table, and the PNG
// files hold the colours the indices name.
TEST(DecodeFramesTool, PlanarGreyAndColourFrames) {
    ScopedTempDir dir;
    const std::string movie = ShellQuoted(kDir + "testsrc2_2vuy.mov");
    const std::string raw = dir.path() + "/frames";
    constexpr size_t kW = 64, kH = 48, kLuma = kW * kH, kChroma = kLuma / 4;
    ToolRun run = RunVistrel("decode " + movie + " --depth y420 --raw " + ShellQuoted(raw));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "2 frames of 64x48\n");
    std::vector<uint8_t> got = Bytes(raw);
    const std::vector<uint8_t> planes = Bytes(kDir + "testsrc2_2vuy.yuv420");
    ASSERT_EQ(planes.size(), 2 * (kLuma + 2 * kChroma));
    ASSERT_EQ(got.size(), planes.size());
    for (size_t f = 0; f < 2; ++f) {
        const size_t at = f * (kLuma + 2 * kChroma);
        for (size_t i = 0; i < kLuma; ++i)
            if (planes[at + i] >= 16 && planes[at + i] <= 235) {
                ASSERT_EQ(got[at + i], planes[at + i]) << f << " " << i;
            }
        for (size_t i = kLuma; i < kLuma + 2 * kChroma; ++i)
            ASSERT_LE(std::abs(got[at + i] - planes[at + i]), 1) << f << " " << i;
    }

    run = RunVistrel("decode " + movie + " --depth 40 --raw " + ShellQuoted(raw));
    ASSERT_EQ(run.status, 0) << run.out;
    got = Bytes(raw);
    const std::vector<uint8_t> grey = Bytes(kDir + "testsrc2_2vuy.gray");
    ASSERT_EQ(got.size(), grey.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_LE(std::abs(got[i] - (255 - grey[i])), 1) << i;

    run = RunVistrel("decode " + movie + " --depth 8 --raw " + ShellQuoted(raw));
    ASSERT_EQ(run.status, 0) << run.out;
    got = Bytes(raw);
    ASSERT_EQ(got.size(), 2 * kLuma);
    size_t colours = 0;
    std::vector<bool> seen(256);
    for (uint8_t b : got) {
        colours += !seen[b];
        seen[b] = true;
    }
    EXPECT_GT(colours, 20u) << "testsrc2 spans the colour cube";
    run = RunVistrel("decode " + movie + " --depth 8 --png " + ShellQuoted(dir.path()));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/frame_0002.png"));
    // The PNG read back by ffmpeg as ARGB: each pixel the table's colour of the raw index.
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string back = dir.path() + "/back.argb";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -i " + ShellQuoted(dir.path() + "/frame_0001.png") +
                           " -pix_fmt argb -f rawvideo " + ShellQuoted(back))
                              .c_str()),
              0);
    const std::vector<uint8_t> argb = Bytes(back);
    ASSERT_EQ(argb.size(), 4 * kLuma);
    // The standard table: the 6 x 6 x 6 cube from white down, index i = 36 r + 6 g + b levels of 5 - k.
    for (size_t p = 0; p < kLuma; ++p) {
        if (got[p] >= 215) continue;  // the ramps
        const int i = got[p];
        const int want[3] = {(5 - i / 36) * 0x33, (5 - (i / 6) % 6) * 0x33, (5 - i % 6) * 0x33};
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(argb[4 * p + 1 + c], want[c]) << p;
    }
}

// A 1280 x 720 '2vuy' frame is large enough that its passes into ARGB and 16-bit RGB are drawn in three
// bands of rows: the frame is the same bytes on one thread (--threads 1) and on several. Into 16-bit the
// draw dithers, so a band that does not start where the dither of the rows above it left off draws
// other bytes.
TEST(DecodeFramesTool, LargePackedFramesAreTheSameOnEveryThreadCount) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string movie = dir.path() + "/large_2vuy.mov";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 1 "
                           "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy " +
                           ShellQuoted(movie))
                              .c_str()),
              0);
    for (const int depth : {32, 16}) {
        SCOPED_TRACE(depth);
        std::vector<uint8_t> frame[2];
        for (const int threads : {1, 15}) {
            const std::string raw = dir.path() + "/frame_" + std::to_string(threads);
            const ToolRun run = RunVistrel("decode " + ShellQuoted(movie) + " --depth " + std::to_string(depth) +
                                           " --threads " + std::to_string(threads) + " --raw " + ShellQuoted(raw));
            ASSERT_EQ(run.status, 0) << run.out;
            frame[threads == 1 ? 0 : 1] = Bytes(raw);
        }
        ASSERT_EQ(frame[0].size(), size_t{1280} * 720 * static_cast<size_t>(depth / 8));
        EXPECT_TRUE(frame[0] == frame[1]);
    }
}

TEST(DecodeFramesTool, Refusals) {
    ScopedTempDir dir;
    const std::string movie = ShellQuoted(kDir + "pairs_2vuy.mov");
    const std::string raw = ShellQuoted(dir.path() + "/f");
    struct Case {
        std::string args;
        int status;
    };
    const Case cases[] = {
        {movie + " --framemd5 --raw " + raw, 2},  // one sink at a time
        {movie + " --framemd5 --depth 12", 2},
        {movie + " --framemd5 --scale 0/1", 2},
        {movie + " --framemd5 --scale 1/x", 2},
        {movie + " --png " + ShellQuoted(dir.path()) + " --depth 2vuy", 2},  // PNG files are ARGB
        {movie + " --png " + ShellQuoted(dir.path()) + " --depth y420", 2},
        {movie + " --png " + ShellQuoted(dir.path() + "/none"), 1},  // the folder must be there
        {movie + " --framemd5 --track 7", 1},
        {ShellQuoted(kDir + "no_such.mov") + " --raw " + raw, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunVistrel("decode " + c.args).status, c.status) << c.args;
}
