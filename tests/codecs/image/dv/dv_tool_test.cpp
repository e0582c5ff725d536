// DV movies made by ffmpeg (tests/data/codecs/dv/make_movies.sh) drawn by `vistrel decode` through the
// decompressor: every frame at full size (asked for, and by default) against ffmpeg's decode in the
// system's own sampling, one field against ffmpeg's first field, quarter size against -lowres 1 (PSNR,
// the figures printed), and the new options' usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tests/codecs/image/dv/dv_test_support.h"

namespace {

struct Movie {
    const char* name;
    int height;
    DVSampling sampling;
    const char* pixfmt;
    int frames;
};
constexpr Movie kMovies[] = {
    {"dvc", 480, DVSampling::k411, "yuv411p", 2},
    {"dvcp", 576, DVSampling::k420, "yuv420p", 1},
    {"dv5n", 480, DVSampling::k422, "yuv422p", 1},
};

std::string MoviePath(const Movie& m) { return dvtest::kFixtureDir + "/bars_" + m.name + ".mov"; }

struct Mode {
    const char* name;
    const char* ours;    // vistrel decode options
    const char* theirs;  // ffmpeg options
    int width, divisor;  // picture width, height divisor
    double bound;        // lowest luma PSNR
    bool allPlanes;
};
constexpr Mode kModes[] = {
    {"full size", "--accuracy 1023", "", 720, 1, 40.0, true},
    {"by default", "", "", 720, 1, 40.0, true},  // the tool's default accuracy is the highest
    {"one field", "--accuracy 768 --fields single", "-vf field=top", 720, 2, 40.0, false},
    {"quarter size", "--accuracy 512 --scale 1/2", "-lowres 1", 360, 2, 30.0, false},
};

TEST(DVTool, DecodedFramesAgainstFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const ScopedTempDir tmp;
    for (const Movie& m : kMovies) {
        for (const Mode& mode : kModes) {
            SCOPED_TRACE(std::string(m.name) + " " + mode.name);
            const std::string ours = tmp.path() + "/ours.uyvy", theirs = tmp.path() + "/theirs.yuv";
            const ToolRun run = RunVistrel("decode " + ShellQuoted(MoviePath(m)) + " --depth 2vuy " + mode.ours +
                                           " --raw " + ShellQuoted(ours));
            ASSERT_EQ(run.status, 0) << run.out;
            ASSERT_EQ(RunCommand(std::string("ffmpeg -v error -y -nostdin -threads 1 ") +
                                 (std::string(mode.theirs) == "-lowres 1" ? "-lowres 1 " : "") + "-i " +
                                 ShellQuoted(MoviePath(m)) + " " +
                                 (std::string(mode.theirs) == "-lowres 1" ? "" : mode.theirs) +
                                 " -f rawvideo -pix_fmt " + m.pixfmt + " " + ShellQuoted(theirs))
                          .status,
                      0);
            const std::vector<UInt8> a = dvtest::ReadBytes(ours), b = dvtest::ReadBytes(theirs);
            const int height = m.height / mode.divisor;
            const size_t picture = static_cast<size_t>(mode.width) * 2 * height;
            ASSERT_EQ(a.size(), picture * m.frames);
            double lowest = 99;
            for (int i = 0; i < m.frames; ++i) {
                const std::vector<UInt8> pic(a.begin() + i * picture, a.begin() + (i + 1) * picture);
                const bool quarter = mode.width == 360;
                const dvtest::Planes p = dvtest::FromTwoVuy(pic, mode.width, height,
                                                            mode.allPlanes ? m.sampling : DVSampling::k422, quarter);
                const dvtest::Planes q = dvtest::ReadPlanar(b, i, mode.width, height, m.sampling);
                ASSERT_FALSE(q.y.empty()) << "ffmpeg gave fewer frames";
                lowest = std::min(lowest, dvtest::PSNR(p.y, q.y));
                if (mode.allPlanes) {
                    EXPECT_GE(dvtest::PSNR(p.cb, q.cb), mode.bound) << "frame " << i;
                    EXPECT_GE(dvtest::PSNR(p.cr, q.cr), mode.bound) << "frame " << i;
                }
            }
            EXPECT_GE(lowest, mode.bound);
            std::printf("[ psnr ] vistrel decode %-5s %-12s luma lowest %.2f dB\n", m.name, mode.name, lowest);
        }
    }
}

TEST(DVTool, AccuracyAndFieldsUsageErrors) {
    const std::string movie = ShellQuoted(MoviePath(kMovies[0]));
    for (const char* args : {"--accuracy 1024", "--accuracy x", "--accuracy -1", "--fields both"}) {
        const ToolRun run = RunVistrel("decode " + movie + " --depth 2vuy --framemd5 " + args, true);
        EXPECT_EQ(run.status, 2) << args;
    }
}

// `vistrel encode --codec dv...`: a movie of another size reaches the compressor scaled to the system's
// frame, and the settings travel; ffprobe reads the result as the system's DV.
TEST(DVTool, EncodeWritesTheSystemsDVWithItsSettings) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const ScopedTempDir tmp;
    struct Case {
        const char* codec;
        const char* settings;
        const char* want;
    };
    const Case cases[] = {
        {"dvc", "", "codec_tag_string=dvc \nwidth=720\nheight=480\nsample_aspect_ratio=10:11\nfield_order=bt"},
        {"dv5p", "--setting prog=1 --setting 16x9=1",
         "codec_tag_string=dv5p\nwidth=720\nheight=576\nsample_aspect_ratio=118:81\nfield_order=progressive"},
    };
    for (const Case& c : cases) {
        const std::string out = tmp.Join(std::string(c.codec) + ".mov");
        const ToolRun run = RunVistrel("encode " + ShellQuoted(MoviePath(kMovies[1])) + " " + ShellQuoted(out) +
                                       " --codec " + c.codec + " --quality 1023 " + c.settings);
        ASSERT_EQ(run.status, 0) << c.codec << ": " << run.out;
        const ToolRun probe = RunCommand("ffprobe -v error -show_entries "
                                         "stream=codec_tag_string,width,height,sample_aspect_ratio,field_order "
                                         "-of default=noprint_wrappers=1 " + ShellQuoted(out));
        EXPECT_NE(probe.out.find(c.want), std::string::npos) << c.codec << "\n" << probe.out;
    }
}

// `vistrel encode --codec dv...` of an untagged source: coded for this host's 2.2 displays, so the grey
// levels come back as they went in (a source taken as 1.8 once came back lighter, 128 as 140). A source
// whose description declares its gamma ('gama', as ffmpeg writes it with -movflags write_gama) is
// converted from it to 2.2: each level v comes back as 255 (v / 255)^(gamma / 2.2). Read back by ffmpeg
// within 2 levels.
TEST(DVTool, EncodedGreyRampKeepsItsLevels) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const ScopedTempDir tmp;
    struct Case {
        const char* codec;
        const char* size;
        const char* rate;
        const char* gamma;  // declared by the source, or none
    };
    const Case cases[] = {{"dvc", "720x480", "30000/1001", nullptr},
                          {"dvcp", "720x576", "25", nullptr},
                          {"dvc", "720x480", "30000/1001", "1.8"},
                          {"dvc", "720x480", "30000/1001", "2.8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + (c.gamma ? std::string(" gamma ") + c.gamma : ""));
        const std::string name = std::string(c.codec) + (c.gamma ? c.gamma : "");
        const std::string source = tmp.Join(name + "_source.mov");
        const std::string coded = tmp.Join(name + ".mov");
        const std::string declare = c.gamma ? std::string(" -mov_gamma ") + c.gamma + " -movflags write_gama " : " ";
        ASSERT_EQ(RunCommand(std::string("ffmpeg -v error -y -nostdin -f lavfi -i \"nullsrc=s=") + c.size + ":r=" +
                             c.rate + ",geq=lum='X*255/719':cb=128:cr=128,format=gray\" -frames:v 1 -pix_fmt argb "
                             "-c:v rawvideo" + declare + ShellQuoted(source))
                      .status,
                  0);
        const ToolRun run = RunVistrel("encode " + ShellQuoted(source) + " " + ShellQuoted(coded) + " --codec " +
                                       c.codec + " --quality 1023");
        ASSERT_EQ(run.status, 0) << run.out;
        const auto rgb = [&](const std::string& movie, const char* filter) {
            const std::string out = movie + ".rgb";
            EXPECT_EQ(RunCommand("ffmpeg -v error -y -nostdin -i " + ShellQuoted(movie) + " " + filter +
                                 " -f rawvideo -pix_fmt rgb24 " + ShellQuoted(out))
                          .status,
                      0);
            return dvtest::ReadBytes(out);
        };
        std::vector<UInt8> want = rgb(source, "");  // ffmpeg reads the levels as they are stored
        if (c.gamma)
            for (UInt8& v : want)
                v = static_cast<UInt8>(std::lround(255 * std::pow(v / 255.0, std::atof(c.gamma) / 2.2)));
        const std::vector<UInt8> got = rgb(coded, "-vf scale=flags=accurate_rnd+full_chroma_int");
        ASSERT_EQ(got.size(), want.size());
        int largest = 0;
        for (size_t i = 0; i < want.size(); ++i) largest = std::max(largest, std::abs(got[i] - want[i]));
        EXPECT_LE(largest, 2);
    }
}

}  // namespace
