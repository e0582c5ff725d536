// `vistrel export --settings-only`: the standard movie exporter's settings written, loaded in
// another process and written again unchanged, as a container and as a dictionary; the refusals
// name the file (exit 1; 2 for a refused command line or an output over an input). `vistrel export
// --track N` on either sound path: the sound of that track alone, as ffmpeg decodes it. Settings saved
// from a dictionary that names the codec's maker or leaves it out (any maker's compressor) export
// an H.264 movie that ffprobe reads; the maker is written back only when one was named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SpitExportTool, SettingsWrittenLoadedAndWrittenAgain) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string dir = testing::TempDir() + "spit_" + std::to_string(getpid()) + "_";  // runs beside other trees
    const std::string s1 = dir + "s1.bin", s2 = dir + "s2.bin", d1 = dir + "d1.plist", d2 = dir + "d2.plist",
                      s3 = dir + "s3.bin";
    ASSERT_EQ(0, RunVistrel("export --settings-only --save-settings " + ShellQuoted(s1) + " --save-dictionary " +
                            ShellQuoted(d1))
                     .status);
    ASSERT_EQ(0, RunVistrel("export --settings-only --settings " + ShellQuoted(s1) + " --save-settings " +
                            ShellQuoted(s2))
                     .status);
    EXPECT_EQ(Slurp(s1), Slurp(s2));
    ASSERT_EQ(0, RunVistrel("export --settings-only --format MooV --dictionary " + ShellQuoted(d1) +
                            " --save-settings " + ShellQuoted(s3) + " --save-dictionary " + ShellQuoted(d2))
                     .status);
    EXPECT_EQ(Slurp(d1), Slurp(d2));
    EXPECT_NE(std::string::npos, Slurp(d1).find("<string>com.brannick.vistrel.settings.export</string>"));

    struct Case {
        std::string args, error;
        int status = 1;  // 2: refused before anything was read or written
    } cases[] = {
        {"--settings-only --dictionary " + ShellQuoted(s1) + " --save-settings " + ShellQuoted(s3),
         s1 + ": not an XML property list: -50"},
        {"--settings-only --settings " + ShellQuoted(d1) + " --save-settings " + ShellQuoted(s3),
         d1 + ": not a settings atom container"},
        {"--settings-only --settings " + ShellQuoted(s1) + " --save-settings " + ShellQuoted(s1), "is also the input", 2},
        {"--settings-only --format zzzz --save-settings " + ShellQuoted(s3), "cannot open the movie exporter 'zzzz'"},
        {"--save-settings " + ShellQuoted(s3), "--settings-only", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunVistrel("export " + c.args, true);
        EXPECT_EQ(c.status, run.status);
        EXPECT_NE(std::string::npos, run.out.find(c.error)) << run.out;
    }
    for (const std::string& f : {s1, s2, s3, d1, d2}) std::remove(f.c_str());
}

// A file's sound as ffmpeg decodes it, folded to mono at 48 kHz (options pick the stream).
std::vector<double> MonoSound(const std::string& path, const std::string& options = "") {
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " " + options +
                                   " -ac 1 -ar 48000 -f s16le - 2>/dev/null");
    EXPECT_EQ(0, run.status);
    std::vector<double> out(run.out.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char b[2];
        std::memcpy(b, run.out.data() + 2 * i, 2);
        out[i] = static_cast<short>(b[0] | (b[1] << 8));
    }
    return out;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = std::min(a.size(), b.size());
    if (n == 0) return 0;
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= n, mb /= n;
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// One of two sound tracks (a stereo 440/550 Hz and a mono 880 Hz one, both enabled): the export's
// sound is that track's, on the classic sound path as on the converter one.
TEST(SpitExportTool, OneSoundTrackOfTwoOnEitherSoundPath) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string in = VISTREL_TEST_DATA "/export/sources/two_tracks.mov";
    const std::vector<double> first = MonoSound(in, "-map 0:a:0"), second = MonoSound(in, "-map 0:a:1");
    ScopedTempDir dir;
    for (const char* path : {"classic", "converter"}) {
        SCOPED_TRACE(path);
        const std::string out = dir.Join(std::string(path) + ".mov");
        const ToolRun run = RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out) + " --track 2 --sound-path " +
                                       path);
        ASSERT_EQ(0, run.status) << run.out;
        const std::vector<double> got = MonoSound(out);
        ASSERT_GE(got.size(), second.size() * 99 / 100);
        EXPECT_GT(Correlation(got, second), 0.99);
        EXPECT_LT(std::fabs(Correlation(got, first)), 0.05);
    }
}

// Settings saved from a dictionary with and without "VideoCodecManufacturer", then an export with
// them. Without the key the maker is any maker's (0), which the export's pass through the settings
// dictionary once turned into a code of four spaces that names no compressor: the export failed with
// -50. With it, the named maker's compressor, and the key is written back.
TEST(SpitExportTool, SettingsWithOrWithoutTheCodecsMakerExport) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string in = VISTREL_TEST_DATA "/export/sources/avc15.mov";
    ScopedTempDir dir;
    const struct {
        const char* name;
        const char* maker;  // the key and its value, or nothing
    } cases[] = {
        {"named maker", "<key>VideoCodecManufacturer</key><string>brnk</string>"},
        {"no maker", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plist = dir.Join("in.plist"), settings = dir.Join("settings.bin"),
                          written = dir.Join("out.plist"), out = dir.Join("out.mov");
        std::ofstream(plist) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                "<key>Target</key><string>MooV</string><key>Type</key><string>spit</string>\n"
                                "<key>TypeIdentifier</key><string>com.brannick.vistrel.settings.export</string>\n"
                                "<key>Version</key><string>1.0</string>\n"
                                "<key>AudioMode</key><string>none</string><key>VideoMode</key><string>enbl</string>\n"
                                "<key>VideoSettings</key><dict><key>VideoCodecType</key><string>avc1</string>"
                             << c.maker
                             << "<key>VideoColorDepth</key><integer>24</integer>"
                                "<key>VideoFrameRate</key><real>0.0</real>"
                                "<key>VideoKeyFrameInterval</key><integer>24</integer></dict>\n</dict>\n</plist>\n";
        const ToolRun save = RunVistrel("export --settings-only --format MooV --dictionary " + ShellQuoted(plist) +
                                            " --save-settings " + ShellQuoted(settings) + " --save-dictionary " +
                                            ShellQuoted(written),
                                        true);
        ASSERT_EQ(0, save.status) << save.out;
        EXPECT_EQ(*c.maker != 0, Slurp(written).find("VideoCodecManufacturer") != std::string::npos);
        const ToolRun run =
            RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out) + " --settings " + ShellQuoted(settings), true);
        ASSERT_EQ(0, run.status) << run.out;
        const ToolRun probe = RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries "
                                         "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                                         ShellQuoted(out));
        EXPECT_EQ("h264,160,120,15\n", probe.out);
        std::filesystem::remove(out);
    }
}

}  // namespace
