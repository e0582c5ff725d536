// vistrel h264enc: a movie's frames coded by the library's H.264 encoder into a raw stream that
// ffmpeg decodes without a message to the --recon pictures frame by frame, picture types as the
// --stats lines give them, the --source pictures those the stream is near, layout 5's 4-byte
// lengths, and refusals with status 1.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

constexpr int kWidth = 96, kHeight = 64, kFrames = 10;

std::string MakeMovie(const ScopedTempDir& dir) {
    const std::string movie = dir.Join("in.mp4");
    const ToolRun made = RunCommand("ffmpeg -hide_banner -nostdin -v error -f lavfi -i testsrc2=size=96x64:rate=25 "
                                    "-frames:v 10 -c:v libx264 -pix_fmt yuv420p -y " +
                                    ShellQuoted(movie) + " 2>&1");
    EXPECT_EQ(made.status, 0) << made.out;
    return movie;
}

TEST(H264EncTool, StreamDecodesInFfmpegNearItsSource) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string movie = MakeMovie(dir), out = dir.Join("out.264"), source = dir.Join("source.y4m"),
                      recon = dir.Join("recon.y4m");
    const ToolRun run = RunVistrel("h264enc " + ShellQuoted(movie) + " " + ShellQuoted(out) + " --stats --source " +
                                   ShellQuoted(source) + " --recon " + ShellQuoted(recon) + " --options '-06 1'");
    ASSERT_EQ(run.status, 0) << run.out;
    // One line a coded picture, in coding order: its display index and type.
    std::vector<char> typeByDisplay(kFrames, '?');
    std::istringstream lines(run.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::istringstream words(line);
        int coding = -1, display = -1;
        char type = 0;
        words >> coding >> display >> type;
        EXPECT_EQ(coding, count);
        ASSERT_GE(display, 0);
        ASSERT_LT(display, kFrames);
        typeByDisplay[static_cast<size_t>(display)] = type;
    }
    EXPECT_EQ(count, kFrames);
    const ToolRun strict = RunCommand("ffmpeg -hide_banner -nostdin -v warning -err_detect explode -i " +
                                      ShellQuoted(out) + " -f null - 2>&1");
    EXPECT_EQ(strict.status, 0) << strict.out;
    EXPECT_EQ(strict.out, "");
    const ToolRun probe =
        RunCommand("ffprobe -v error -show_entries frame=pict_type -of csv=p=0 " + ShellQuoted(out) + " 2>&1");
    std::string expect;
    for (char t : typeByDisplay) expect += std::string(1, t) + "\n";
    EXPECT_EQ(probe.out, expect);
    EXPECT_NE(expect.find('B'), std::string::npos) << "-06 1 asks for B pictures";
    // The reconstruction is what ffmpeg decodes, frame by frame in display order.
    auto hashes = [&](const std::string& file) {
        const ToolRun r = RunCommand("ffmpeg -hide_banner -nostdin -v error -i " + ShellQuoted(file) +
                                     " -f framemd5 -pix_fmt yuv420p - 2>/dev/null");
        return FrameMd5Hashes(r.out);
    };
    const std::vector<std::string> decoded = hashes(out);
    EXPECT_EQ(decoded.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(hashes(recon), decoded);
    // The stream is near the pictures --source wrote (PSNR-Y from ffmpeg's decode of each).
    const std::string a = dir.Join("a.yuv"), b = dir.Join("b.yuv");
    ASSERT_EQ(RunCommand("ffmpeg -v error -i " + ShellQuoted(out) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(a))
                  .status,
              0);
    ASSERT_EQ(RunCommand("ffmpeg -v error -i " + ShellQuoted(source) + " -f rawvideo -pix_fmt yuv420p -y " +
                         ShellQuoted(b))
                  .status,
              0);
    const std::vector<uint8_t> coded = ReadBinaryFile(a), src = ReadBinaryFile(b);
    const size_t frame = size_t(kWidth) * kHeight * 3 / 2, luma = size_t(kWidth) * kHeight;
    ASSERT_EQ(coded.size(), frame * kFrames);
    ASSERT_EQ(src.size(), coded.size());
    for (int n = 0; n < kFrames; ++n) {
        double se = 0;
        for (size_t i = 0; i < luma; ++i) {
            const double d = double(coded[n * frame + i]) - double(src[n * frame + i]);
            se += d * d;
        }
        EXPECT_GT(10.0 * std::log10(255.0 * 255.0 * luma / std::max(se, 1.0)), 33.0) << "picture " << n;
    }
}

// Field coding ("-150 1", with the fast settings of "-68" and their B pictures): each frame
// coded as two field pictures, which ffmpeg decodes without a message to the --recon frames
// (both fields woven; the encoder's latency puts a pair and the next first field in one
// frame's calls), two --stats lines a frame, and near the --source frames the fields were
// taken from.
TEST(H264EncTool, FieldCodingDecodesToTheReconstruction) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string movie = MakeMovie(dir), out = dir.Join("fields.264"), source = dir.Join("source.y4m"),
                      recon = dir.Join("recon.y4m");
    const ToolRun run = RunVistrel("h264enc " + ShellQuoted(movie) + " " + ShellQuoted(out) + " --stats --source " +
                                   ShellQuoted(source) + " --recon " + ShellQuoted(recon) + " --options '-150 1 -68'");
    ASSERT_EQ(run.status, 0) << run.out;
    // One line a coded field: every field's display index once, a pair's fields one after the
    // other, top first; B fields among them.
    std::vector<int> seen(2 * kFrames, 0);
    std::istringstream lines(run.out);
    int count = 0, previous = -1, bFields = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::istringstream words(line);
        int coding = -1, display = -1;
        char type = 0;
        words >> coding >> display >> type;
        EXPECT_EQ(coding, count);
        ASSERT_GE(display, 0);
        ASSERT_LT(display, 2 * kFrames);
        ++seen[static_cast<size_t>(display)];
        if (count % 2 == 1) {
            EXPECT_EQ(display, previous + 1) << line;
        }
        EXPECT_EQ(display % 2, count % 2) << line;
        bFields += type == 'B' ? 1 : 0;
        previous = display;
    }
    EXPECT_EQ(count, 2 * kFrames);
    EXPECT_EQ(seen, std::vector<int>(2 * kFrames, 1));
    EXPECT_GT(bFields, 0) << "-68 asks for B pictures";
    // (framemd5: the null muxer checks the timestamps ffmpeg's raw-stream reader guesses, and
    // for field pairs with B pictures it guesses the last frame's dts twice.)
    const ToolRun strict = RunCommand("ffmpeg -hide_banner -nostdin -v warning -err_detect explode -i " +
                                      ShellQuoted(out) + " -f framemd5 - 2>&1 >/dev/null");
    EXPECT_EQ(strict.status, 0) << strict.out;
    EXPECT_EQ(strict.out, "");
    const ToolRun probe = RunCommand("ffprobe -v error -show_entries frame=interlaced_frame -of csv=p=0 " +
                                     ShellQuoted(out) + " 2>&1");
    std::string expect;
    for (int n = 0; n < kFrames; ++n) expect += "1\n";
    EXPECT_EQ(probe.out, expect);
    auto hashes = [&](const std::string& file) {
        const ToolRun r = RunCommand("ffmpeg -hide_banner -nostdin -v error -i " + ShellQuoted(file) +
                                     " -f framemd5 -pix_fmt yuv420p - 2>/dev/null");
        return FrameMd5Hashes(r.out);
    };
    const std::vector<std::string> decoded = hashes(out);
    EXPECT_EQ(decoded.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(hashes(recon), decoded);
    const std::string a = dir.Join("a.yuv"), b = dir.Join("b.yuv");
    ASSERT_EQ(RunCommand("ffmpeg -v error -i " + ShellQuoted(out) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(a))
                  .status,
              0);
    ASSERT_EQ(RunCommand("ffmpeg -v error -i " + ShellQuoted(source) + " -f rawvideo -pix_fmt yuv420p -y " +
                         ShellQuoted(b))
                  .status,
              0);
    const std::vector<uint8_t> coded = ReadBinaryFile(a), src = ReadBinaryFile(b);
    const size_t frame = size_t(kWidth) * kHeight * 3 / 2;
    ASSERT_EQ(coded.size(), frame * kFrames);
    ASSERT_EQ(src.size(), coded.size());
    for (int n = 0; n < kFrames; ++n) {
        // Luma and chroma: the chroma --source gives is the fields' own.
        double se = 0;
        for (size_t i = 0; i < frame; ++i) {
            const double d = double(coded[n * frame + i]) - double(src[n * frame + i]);
            se += d * d;
        }
        EXPECT_GT(10.0 * std::log10(255.0 * 255.0 * frame / std::max(se, 1.0)), 33.0) << "picture " << n;
    }
}

TEST(H264EncTool, LayoutFiveAndRefusals) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string movie = MakeMovie(dir), out = dir.Join("out.h264");
    ASSERT_EQ(RunVistrel("h264enc " + ShellQuoted(movie) + " " + ShellQuoted(out) + " --frames 3 --layout 5").status, 0);
    const std::vector<uint8_t> bytes = ReadBinaryFile(out);
    // The units one after another, each after its 4-byte big-endian length: the sets first.
    size_t at = 0;
    std::vector<int> types;
    while (at + 4 < bytes.size()) {
        const size_t n = (size_t(bytes[at]) << 24) | (size_t(bytes[at + 1]) << 16) | (size_t(bytes[at + 2]) << 8) |
                         bytes[at + 3];
        ASSERT_GT(n, 0u);
        ASSERT_LE(at + 4 + n, bytes.size());
        types.push_back(bytes[at + 4] & 0x1F);
        at += 4 + n;
    }
    EXPECT_EQ(at, bytes.size());
    ASSERT_GE(types.size(), 5u);
    EXPECT_EQ(types[0], 7);
    EXPECT_EQ(types[1], 8);
    EXPECT_EQ(types[2], 5);

    const struct {
        const char* args;
        const char* says;
    } refusals[] = {
        {" --options '-20'", "refused by the encoder's option parser"},
        {" --layout 3", "layout is 0 or 5"},
    };
    const std::string gone = dir.Join("gone.264");
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.args);
        const ToolRun run = RunVistrel("h264enc " + ShellQuoted(movie) + " " + ShellQuoted(gone) + r.args, true);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.out.find(r.says), std::string::npos) << run.out;
        EXPECT_TRUE(ReadBinaryFile(gone).empty());
    }
}

// Option strings that once wrote streams no decoder reads with exit 0: each is either refused by the
// parser with its range named (exit 1, nothing written), or its stream decodes in ffmpeg without a
// word to the encoder's reconstruction, frame for frame.
TEST(H264EncTool, OptionStringsAreRefusedWithTheirRangeOrDecodeToTheReconstruction) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string movie = MakeMovie(dir);
    const struct {
        const char* options;
        const char* refusal;  // null: coded
    } cases[] = {
        {"-24 3 100 -100", "-24: the alpha offset 100 is out of its range -6 to 6"},
        {"-69 1000 1000 1000 1000", "-69: the crop offsets (left + right below 48, top + bottom below 32"},
        {"-69 -8 -8 -8 -8", "-69: the left crop -8 is out of its range 0 to 4096"},
        {"-153 200", "-153: profile 200 is none of 66 (Baseline), 77 (Main), 88 (Extended) and 100 (High)"},
        {"-151 1 -153 66", "-151 1: monochrome coding needs High profile"},
        {"-93", "-93: intra 8x8 alone needs High profile and the 8x8 transform"},
        {"-151 1", nullptr},               // monochrome: High profile, 4:0:0
        {"-95", nullptr},                  // 8x8 transform alone, without the transform: not taken
        {"-95 -152 1", nullptr},           // the transform cleared below High: not taken
        {"-95 -152 1 -153 100", nullptr},  // taken
        {"-93 -153 100 -152 1", nullptr},
        {"-24 3 -6 6", nullptr},
        {"-30 32 -20 200000", nullptr},
    };
    auto hashes = [&](const std::string& file) {
        return FrameMd5Hashes(RunCommand("ffmpeg -hide_banner -nostdin -v error -i " + ShellQuoted(file) +
                                         " -f framemd5 -pix_fmt yuv420p - 2>/dev/null")
                                  .out);
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.options);
        const std::string out = dir.Join("out" + std::to_string(k) + ".264"),
                          recon = dir.Join("recon" + std::to_string(k) + ".y4m");
        const ToolRun run =
            RunVistrel("h264enc " + ShellQuoted(movie) + " " + ShellQuoted(out) + " --recon " +
                           ShellQuoted(recon) + " --options '" + c.options + "'",
                       true);
        if (c.refusal != nullptr) {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.out.find(c.refusal), std::string::npos) << run.out;
            EXPECT_TRUE(ReadBinaryFile(out).empty());
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.out;
        const ToolRun strict = RunCommand("ffmpeg -hide_banner -nostdin -v warning -err_detect explode -i " +
                                          ShellQuoted(out) + " -f null - 2>&1");
        EXPECT_EQ(strict.status, 0);
        EXPECT_EQ(strict.out, "");
        const std::vector<std::string> decoded = hashes(out);
        EXPECT_EQ(decoded.size(), static_cast<size_t>(kFrames));
        EXPECT_EQ(hashes(recon), decoded);
    }
}

// The rate controllers chosen by option strings alone, at realistic sizes (640 x 360 and 1280 x 720,
// 100 pictures at 25 a second, 1 Mbit/s): each codes within a few percent of the rate asked for. Version
// 1 and version 2 once budgeted every picture after the controller's first group of 31 as if the group
// had ended, down to half the rate and less; the broadcasting preset at 720p gave its first intra
// picture the whole low-delay buffer (QP 26) and held every P picture within 5 of it, 2.5 times the rate;
// version 2 at 720p and 0.3 Mbit/s stopped at QP 48, the end of its search, 1.2 times the rate. At 720p
// and 0.3 Mbit/s the single-pass controller, told nothing of the stream's length, paid back only
// part of its first picture (1.14 times the rate over 125 pictures), and the broadcasting preset's
// first picture took 23 pictures' budget at QP 28 (1.33); version 2 in a 0.5 s buffer underflowed it
// at 33 of 100 pictures of 640x360 at 0.3 Mbit/s. The single-pass controller let its stream run 4 %
// over before it corrected: 1.036 and 1.040 at 640x360 and 0.3 and 1 Mbit/s, 1.064 at 720p.
TEST(H264EncTool, ReleaseOnlyRateControllersChosenByOptionsMeetTheirRate) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    auto movie = [&](const std::string& size) {
        const std::string path = dir.Join("in" + size + ".mp4");
        if (ReadBinaryFile(path).empty()) {
            const ToolRun made = RunCommand("ffmpeg -hide_banner -nostdin -v error -f lavfi -i testsrc2=size=" + size +
                                            ":rate=25 -frames:v 100 -c:v libx264 -qp 8 -pix_fmt yuv420p -y " +
                                            ShellQuoted(path) + " 2>&1");
            EXPECT_EQ(made.status, 0) << made.out;
        }
        return path;
    };
    const struct {
        const char* size;
        const char* options;
        double rate, within;  // the share off the rate at most
        bool buffer;          // the stats show a buffer model's slack
    } cases[] = {
        {"640x360", "-30 32 -20 1000000", 1000000, 0.08, false},
        {"640x360", "-30 1 -20 1000000", 1000000, 0.08, false},
        {"640x360", "-30 2 -20 1000000", 1000000, 0.03, false},
        {"640x360", "-30 2 -20 300000", 300000, 0.03, false},
        {"640x360", "-30 32 -20 300000", 300000, 0.08, false},
        {"640x360", "-101 s -20 1000000", 1000000, 0.12, false},
        {"640x360", "-101 b -20 1000000", 1000000, 0.12, false},
        {"640x360", "-101 s -20 1000000 -72 0.5 1000000 0 0 0", 1000000, 0.08, true},
        {"1280x720", "-101 b -20 1000000", 1000000, 0.12, false},
        {"1280x720", "-30 32 -20 300000", 300000, 0.08, false},
        {"1280x720", "-30 2 -20 300000", 300000, 0.05, false},
        {"1280x720", "-101 b -20 300000", 300000, 0.2, false},
        {"640x360", "-101 s -20 300000 -72 0.5 300000 0 0 0", 300000, 0.08, true},
    };
    // The sources first, then the encodes side by side (each its own process, its own output).
    for (const auto& c : cases) movie(c.size);
    std::vector<std::future<ToolRun>> runs;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const std::string command = "h264enc " + ShellQuoted(movie(cases[k].size)) + " " +
                                    ShellQuoted(dir.Join("out" + std::to_string(k) + ".264")) + " --stats --options '" +
                                    cases[k].options + "'";
        runs.push_back(std::async(std::launch::async, [command] { return RunVistrel(command); }));
    }
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(std::string(cases[k].size) + " " + cases[k].options);
        const std::string out = dir.Join("out" + std::to_string(k) + ".264");
        const ToolRun run = runs[k].get();
        ASSERT_EQ(run.status, 0) << run.out;
        const double rate = ReadBinaryFile(out).size() * 8.0 / 4.0;  // 100 pictures: 4 seconds
        EXPECT_NEAR(rate / cases[k].rate, 1.0, cases[k].within) << rate;
        EXPECT_EQ(run.out.find("cpb_slack=-"), std::string::npos);
        bool slack = false;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            slack = slack || line.find("cpb_slack=0 ") == std::string::npos;
        EXPECT_EQ(slack, cases[k].buffer);
    }
}

}  // namespace
