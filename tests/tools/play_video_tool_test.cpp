// `vistrel play --framemd5` run as a program over ffmpeg-made 'raw ' 32-bit movies
// (tests/data/video/make_raw.sh): the frames the video handler draws on the hand-stepped clock
// are ffmpeg's decodes of the same movies (its framemd5 lines in ARGB), each drawn while the
// movie time lies inside the frame's own stretch as ffprobe reports its packets; reverse play,
// double rate and stills at a time; an H.264 movie with B pictures (tests/data/video/make_h264.sh)
// into a world and a visual context; and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/png_image.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kVideoData = std::string(VISTREL_TEST_DATA "/video/");

struct Drawn {
    double time;  // seconds
    std::string md5;
};

// The lines of `vistrel play --framemd5` (movie time in the movie's scale of the #tb line).
std::vector<Drawn> DrawnFrames(const std::string& out) {
    std::vector<Drawn> frames;
    std::istringstream in(out);
    std::string line;
    double scale = 0;
    while (std::getline(in, line)) {
        int num = 0, den = 0;
        if (std::sscanf(line.c_str(), "#tb 0: %d/%d", &num, &den) == 2 && num > 0) scale = double(den) / num;
        if (line.empty() || line[0] == '#') continue;
        long stream = 0, pts = 0, dts = 0, dur = 0, size = 0;
        char md5[40] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %ld, %ld, %ld, %39s", &stream, &pts, &dts, &dur, &size,
                        md5) == 6)
            frames.push_back({scale > 0 ? pts / scale : -1, md5});
    }
    return frames;
}

// ffmpeg's framemd5 checksums of a fixture, in order.
std::vector<std::string> Reference(const std::string& name) {
    std::vector<std::string> md5s;
    std::ifstream in(kVideoData + name + ".framemd5");
    std::string line;
    while (std::getline(in, line)) {
        const size_t comma = line.rfind(',');
        if (comma == std::string::npos) continue;
        std::string m = line.substr(comma + 1);
        m.erase(0, m.find_first_not_of(' '));
        md5s.push_back(m);
    }
    return md5s;
}

struct Packet {
    double start, end;  // seconds
};
// ffprobe's packets of a fixture (pts and duration in the stream's time base of 1/10240, and
// for the 29.97 fps movie 1/30000).
std::vector<Packet> Packets(const std::string& name, double timeBase) {
    std::vector<Packet> packets;
    std::ifstream in(kVideoData + name + ".packets.csv");
    long pts = 0, duration = 0;
    char comma = 0;
    while (in >> pts >> comma >> duration)
        packets.push_back({pts * timeBase, (pts + duration) * timeBase});
    return packets;
}

std::vector<std::string> Md5s(const std::vector<Drawn>& frames) {
    std::vector<std::string> out;
    for (const Drawn& d : frames)
        out.push_back(d.md5);
    return out;
}

// The PNG files a play wrote (frame_0001.png on) against ffmpeg's ARGB frames, in order or (backward)
// last first: each colour channel within 3 levels (the two YCbCr conversions round apart).
void ExpectPngsNearFfmpeg(const std::string& dir, const std::vector<uint8_t>& reference, size_t frameBytes,
                          bool backward) {
    const size_t frames = reference.size() / frameBytes;
    for (size_t k = 0; k < frames; ++k) {
        const size_t frame = backward ? frames - 1 - k : k;
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04zu.png", k + 1);
        vistrel::test::RgbaImage ours;
        ASSERT_TRUE(vistrel::test::ReadPng(dir + name, &ours)) << name;
        ASSERT_EQ(frameBytes, ours.rgba.size());
        int worst = 0;
        for (size_t i = 0; i < frameBytes; i += 4)  // RGBA against ARGB, colour only
            for (size_t ch = 0; ch < 3; ++ch)
                worst = std::max(worst, std::abs(int{ours.rgba[i + ch]} -
                                                 int{reference[frame * frameBytes + i + 1 + ch]}));
        EXPECT_LE(worst, 3) << name << " against ffmpeg's frame " << frame;
    }
}

ToolRun Play(const std::string& movie, const std::string& options) {
    return RunVistrel("play " + ShellQuoted(kVideoData + movie) + " --framemd5 " + options);
}

TEST(PlayVideoTool, EveryFrameIsFfmpegsDecodeDrawnInsideItsOwnStretch) {
    ASSERT_FALSE(VistrelToolPath().empty());
    struct Case {
        const char* movie;
        double timeBase;
    };
    for (const Case c :
         {Case{"raw10", 1.0 / 10240}, Case{"raw2997", 1.0 / 30000}, Case{"raw10_offset", 1.0 / 10240}}) {
        SCOPED_TRACE(c.movie);
        const ToolRun run = Play(std::string(c.movie) + ".mov", "");
        ASSERT_EQ(0, run.status) << run.out;
        const std::vector<Drawn> drawn = DrawnFrames(run.out);
        const std::vector<std::string> reference = Reference(c.movie);
        const std::vector<Packet> packets = Packets(c.movie, c.timeBase);
        ASSERT_EQ(reference.size(), packets.size());
        ASSERT_EQ(reference.size(), drawn.size());
        EXPECT_EQ(reference, Md5s(drawn));
        // The movie's time scale (1000) rounds a frame's start down by up to a millisecond.
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_GE(drawn[i].time, packets[i].start - 0.001) << "frame " << i;
            EXPECT_LT(drawn[i].time, packets[i].end) << "frame " << i;
        }
    }
}

// The play lasts to the movie's end as ffprobe gives it, where its last frame ends, not where that frame
// starts (a frame short): twenty JPEG frames of 0.1 s beside 1.792 s of sound, and H.264 with B pictures
// (0.96 s) beside half a second of AAC (tests/data/export/sources/make_fixtures.sh,
// tests/data/tools/make_fixtures.sh). The movie time it reached is the last one --progress tells.
TEST(PlayVideoTool, ThePlayLastsToTheEndOfTheLastFrame) {
    ASSERT_FALSE(VistrelToolPath().empty());
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    for (const std::string& movie :
         {std::string(VISTREL_TEST_DATA "/export/sources/av2s.mov"), std::string(VISTREL_TEST_DATA "/tools/av.mp4")}) {
        SCOPED_TRACE(movie);
        const ToolRun run = RunVistrel("play " + ShellQuoted(movie) + " --framemd5 --progress", true);
        ASSERT_EQ(0, run.status) << run.out;
        double played = -1;
        const std::regex time(R"(time=(\d+):(\d+):(\d+\.\d+))");
        for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), time);
             it != std::sregex_iterator(); ++it)
            played = std::stod((*it)[1]) * 3600 + std::stod((*it)[2]) * 60 + std::stod((*it)[3]);
        ASSERT_GE(played, 0) << run.out;
        const ToolRun probe =
            RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuoted(movie));
        ASSERT_EQ(0, probe.status);
        const double length = std::atof(probe.out.c_str());
        ASSERT_GT(length, 0);
        // To the end (less the hundredth the progress line rounds to), and at most the step of a frame
        // past it, which the clock moves by.
        EXPECT_GE(played, length - 0.006);
        EXPECT_LT(played, length + 0.1);
    }
}

// A movie of one tick a second (tests/data/tools/make_fixtures.sh) beside 25 frames a second: every frame
// plays, as ffmpeg lists them, and each is the frame the same stream gives in a movie of ffmpeg's own time
// scale (once only the first frame played, the movie's time standing at 0 for the whole second).
TEST(PlayVideoTool, AMovieOfTimeScaleOnePlaysEveryFrame) {
    ASSERT_FALSE(VistrelToolPath().empty());
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string movie = VISTREL_TEST_DATA "/tools/timescale1.mov", remuxed = dir.Join("remuxed.mov");
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -i " + ShellQuoted(movie) + " -c copy -f mov " +
                         ShellQuoted(remuxed) + " 2>&1")
                  .status,
              0);
    const ToolRun ffmpeg =
        RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(movie) + " -f framemd5 - 2>&1");
    ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.out;
    const ToolRun played = RunVistrel("play " + ShellQuoted(movie) + " --framemd5");
    ASSERT_EQ(played.status, 0) << played.out;
    const ToolRun alike = RunVistrel("play " + ShellQuoted(remuxed) + " --framemd5");
    ASSERT_EQ(alike.status, 0) << alike.out;
    const std::vector<std::string> frames = FrameMd5Hashes(played.out);
    EXPECT_EQ(frames.size(), FrameMd5Hashes(ffmpeg.out).size());
    EXPECT_EQ(frames.size(), 25u);
    EXPECT_EQ(frames, FrameMd5Hashes(alike.out));
}

TEST(PlayVideoTool, ReversePlayAndDoubleRate) {
    const std::vector<std::string> reference = Reference("raw10");
    ASSERT_EQ(10u, reference.size());
    // Backward from the end: every frame, last first.
    const ToolRun back = Play("raw10.mov", "--rate -1");
    ASSERT_EQ(0, back.status) << back.out;
    EXPECT_EQ(std::vector<std::string>(reference.rbegin(), reference.rend()), Md5s(DrawnFrames(back.out)));
    // Twice as fast, tasked once a frame of normal play: every other frame.
    const ToolRun fast = Play("raw10.mov", "--rate 2");
    ASSERT_EQ(0, fast.status) << fast.out;
    std::vector<std::string> everyOther;
    for (size_t i = 0; i < reference.size(); i += 2)
        everyOther.push_back(reference[i]);
    EXPECT_EQ(everyOther, Md5s(DrawnFrames(fast.out)));
}

TEST(PlayVideoTool, StillAtATimeIsTheFrameShownThen) {
    const std::vector<std::string> raw10 = Reference("raw10"), offset = Reference("raw10_offset");
    struct Case {
        const char* movie;
        double start;
        const std::vector<std::string>* reference;
        int frame;  // -1: nothing is drawn (an empty edit)
    };
    const Case cases[] = {
        {"raw10.mov", 0, &raw10, 0},
        {"raw10.mov", 0.45, &raw10, 4},
        {"raw10.mov", 0.95, &raw10, 9},
        {"raw10_offset.mov", 0.3, &offset, -1},
        {"raw10_offset.mov", 0.75, &offset, 2},
        {"raw10_offset.mov", 1.25, &offset, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " at " + std::to_string(c.start));
        const ToolRun run = Play(c.movie, "--duration 0 --start " + std::to_string(c.start));
        ASSERT_EQ(0, run.status) << run.out;
        const std::vector<Drawn> drawn = DrawnFrames(run.out);
        if (c.frame < 0) {
            EXPECT_TRUE(drawn.empty());
            continue;
        }
        ASSERT_EQ(1u, drawn.size());
        EXPECT_EQ((*c.reference)[static_cast<size_t>(c.frame)], drawn[0].md5);
    }
}

// JPEG movies ('jpeg' and 'mjpa' samples, tests/data/codecs/jpeg/) played to PNG files: each frame
// within 40 dB of ffmpeg's decode of it (chroma brought to full resolution by nearest sample, as the
// decompressor replicates it).
TEST(PlayVideoTool, JpegMoviesPlayAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string jpegDir = std::string(VISTREL_TEST_DATA "/codecs/jpeg/");
    for (const char* movie : {"movie_jpeg.mov", "movie_mjpa.mov"}) {
        SCOPED_TRACE(movie);
        ScopedTempDir dir;
        const ToolRun run =
            RunVistrel("play " + ShellQuoted(jpegDir + movie) + " --png " + ShellQuoted(dir.path()));
        ASSERT_EQ(0, run.status) << run.out;
        const std::string theirs = dir.Join("theirs.rgba");
        const ToolRun f = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(jpegDir + movie) +
                                     " -vf 'scale=flags=neighbor,format=yuvj444p,"
                                     "scale=flags=neighbor+accurate_rnd+full_chroma_int,format=rgba' "
                                     "-f rawvideo -y " +
                                     ShellQuoted(theirs));
        ASSERT_EQ(0, f.status) << f.out;
        const std::vector<uint8_t> all = ReadBinaryFile(theirs);
        const size_t frameBytes = 64 * 48 * 4;
        ASSERT_EQ(3 * frameBytes, all.size());
        for (size_t k = 0; k < 3; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%04zu.png", k + 1);
            vistrel::test::RgbaImage ours;
            ASSERT_TRUE(vistrel::test::ReadPng(dir.path() + name, &ours)) << name;
            ASSERT_EQ(frameBytes, ours.rgba.size());
            for (size_t ch = 0; ch < 3; ++ch) {
                double sum = 0;
                for (size_t i = ch; i < frameBytes; i += 4) {
                    const double d = double(ours.rgba[i]) - all[k * frameBytes + i];
                    sum += d * d;
                }
                const double psnr = sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * (frameBytes / 4) / sum);
                EXPECT_GE(psnr, 40.0) << name << " channel " << ch;
            }
        }
    }
}

// An H.264 movie with B pictures (tests/data/video/make_h264.sh), played into a world and through a
// session into a pixel-buffer context, forward and backward: every frame once, in display order, each
// ffmpeg's decode of that picture (within 3 levels of its ARGB: the YCbCr conversions round apart) and
// hashed as `vistrel decode --framemd5` hashes the same frame; forward, each drawn inside its own stretch
// (ffprobe's packets in display order; a context's images carry their packet's start).
TEST(PlayVideoTool, H264WithBPicturesPlaysEveryFrameInDisplayOrder) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string movie = kVideoData + "h264b10.mov";
    const int width = 64, height = 48, frames = 12;
    const size_t frameBytes = size_t{width} * height * 4;
    ScopedTempDir dir;
    const std::string theirs = dir.Join("theirs.argb");
    const ToolRun f = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(movie) +
                                 " -pix_fmt argb -f rawvideo -y " + ShellQuoted(theirs));
    ASSERT_EQ(0, f.status) << f.out;
    const std::vector<uint8_t> reference = ReadBinaryFile(theirs);
    ASSERT_EQ(frames * frameBytes, reference.size());
    const ToolRun decoded = RunVistrel("decode " + ShellQuoted(movie) + " --framemd5");
    ASSERT_EQ(0, decoded.status) << decoded.out;
    const std::vector<std::string> hashes = Md5s(DrawnFrames(decoded.out));
    ASSERT_EQ(size_t{frames}, hashes.size());
    std::vector<Packet> packets = Packets("h264b10", 1.0 / 10240);
    ASSERT_EQ(size_t{frames}, packets.size());
    std::sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.start < b.start; });

    struct Case {
        const char* options;
        bool backward;
        double slack;  // how far past its start a forward frame may be drawn (a world: within its stretch)
    };
    const Case cases[] = {{"", false, 0.1},
                          {"--visual-context", false, 0.001},
                          {"--rate -1", true, 0},
                          {"--visual-context --rate -1", true, 0},
                          // From the movie's exact end (12 frames at 10 a second), where the picture
                          // shown while stopped was offered again after the rate's flush and the
                          // decompressor, which had let it go, failed on it.
                          {"--visual-context --rate -1 --start 1.2", true, 0},
                          {"--visual-context --rate -1 --start 1.15", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("options '") + c.options + "'");
        const ToolRun run = Play("h264b10.mov", c.options);
        ASSERT_EQ(0, run.status) << run.out;
        const std::vector<Drawn> drawn = DrawnFrames(run.out);
        ASSERT_EQ(size_t{frames}, drawn.size()) << run.out;
        std::vector<std::string> expected = hashes;
        if (c.backward) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(expected, Md5s(drawn));
        for (size_t i = 0; i < drawn.size() && !c.backward; ++i) {
            EXPECT_GE(drawn[i].time, packets[i].start - 0.001) << "frame " << i;
            EXPECT_LT(drawn[i].time, packets[i].start + c.slack) << "frame " << i;
        }
        ScopedTempDir pngs;
        ASSERT_EQ(0, RunVistrel("play " + ShellQuoted(movie) + " " + c.options + " --png " +
                                ShellQuoted(pngs.path()))
                         .status);
        ExpectPngsNearFfmpeg(pngs.path(), reference, frameBytes, c.backward);
    }
}

// A movie whose tracks open with an empty edit of 2^30 units at 1000 a second (12 days; tests/data/movies/
// wild/make_wild.py) before a second of H.264 with B pictures: the play crosses the stretch where nothing
// is shown at once, where it once stepped the clock through it a frame at a time for hours, and draws
// what ffmpeg's framemd5 holds of it, the ten frames and nothing for the empty stretch: each the
// decoder's picture, forward inside its own stretch after the edit, backward last first, as PNG files
// within 3 levels of ffmpeg's ARGB.
TEST(PlayVideoTool, LongEmptyEditIsCrossedAtOnce) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string movie = std::string(VISTREL_TEST_DATA "/movies/wild/empty_edit_2e30.mov");
    const int width = 64, height = 48, frames = 10;
    const size_t frameBytes = size_t{width} * height * 4;
    const double editEnd = (1 << 30) / 1000.0;
    ScopedTempDir dir;
    const std::string theirs = dir.Join("theirs.argb");
    const ToolRun f = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(movie) +
                                 " -map 0:v -pix_fmt argb -f rawvideo -y " + ShellQuoted(theirs));
    ASSERT_EQ(0, f.status) << f.out;
    const std::vector<uint8_t> reference = ReadBinaryFile(theirs);
    ASSERT_EQ(frames * frameBytes, reference.size());
    const ToolRun decoded = RunVistrel("decode " + ShellQuoted(movie) + " --framemd5");
    ASSERT_EQ(0, decoded.status) << decoded.out;
    const std::vector<std::string> hashes = Md5s(DrawnFrames(decoded.out));
    ASSERT_EQ(size_t{frames}, hashes.size());

    struct Case {
        const char* options;
        bool backward;
    };
    const Case cases[] = {{"", false}, {"--rate -1", true}, {"--rate 2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("options '") + c.options + "'");
        // Bounded: a walk through the stretch would not end for hours.
        const std::string play = "timeout 60 " + ShellQuoted(VistrelToolPath()) + " play " + ShellQuoted(movie) +
                                 " " + c.options;
        const ToolRun run = RunCommand(play + " --framemd5 2>&1");
        ASSERT_EQ(0, run.status) << run.out;
        const std::vector<Drawn> drawn = DrawnFrames(run.out);
        ASSERT_EQ(size_t{frames}, drawn.size()) << run.out;
        std::vector<std::string> expected = hashes;
        if (c.backward) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(expected, Md5s(drawn));
        for (size_t i = 0; i < drawn.size() && !c.backward; ++i) {
            EXPECT_GE(drawn[i].time, editEnd + 0.1 * static_cast<double>(i)) << "frame " << i;
            EXPECT_LT(drawn[i].time, editEnd + 0.1 * static_cast<double>(i + 1)) << "frame " << i;
        }
        ScopedTempDir pngs;
        ASSERT_EQ(0, RunCommand(play + " --png " + ShellQuoted(pngs.path()) + " 2>&1").status);
        ExpectPngsNearFfmpeg(pngs.path(), reference, frameBytes, c.backward);
    }
}

// The same stream at 250 frames in one GOP (tests/data/video/make_h264.sh): into pool buffers the codec
// draws each B picture, decoding it then, on the session's thread while the handler's thread decodes the
// next reference picture on its arrival; a reference decoded before the B picture ahead of it in decode
// order leaves that picture broken, later ones too when it pushes a reference out. Every frame played,
// into a world and (a race, so several times) into a context, is the decoder's picture of that frame,
// which is ffmpeg's (within 3 levels of its ARGB). Into a world, with and without a sample-dependency
// table, each P picture decoded ahead of the B pictures before it is shown from its decoded picture.
TEST(PlayVideoTool, H264LongGopPlaysEveryPictureIntoAContext) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string movie = kVideoData + "h264b250.mov";
    const ToolRun decoded = RunVistrel("decode " + ShellQuoted(movie) + " --framemd5");
    ASSERT_EQ(0, decoded.status) << decoded.out;
    const std::vector<std::string> hashes = Md5s(DrawnFrames(decoded.out));
    ASSERT_EQ(250u, hashes.size());
    ScopedTempDir dir;
    const std::string ours = dir.Join("ours.argb"), theirs = dir.Join("theirs.argb");
    ASSERT_EQ(0, RunVistrel("decode " + ShellQuoted(movie) + " --raw " + ShellQuoted(ours)).status);
    const ToolRun f = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(movie) +
                                 " -pix_fmt argb -f rawvideo -y " + ShellQuoted(theirs));
    ASSERT_EQ(0, f.status) << f.out;
    const std::vector<uint8_t> mine = ReadBinaryFile(ours), reference = ReadBinaryFile(theirs);
    ASSERT_EQ(size_t{250} * 64 * 48 * 4, reference.size());
    ASSERT_EQ(reference.size(), mine.size());
    int worst = 0;
    for (size_t i = 0; i < reference.size(); i += 4)  // colour only
        for (size_t ch = 1; ch < 4; ++ch)
            worst = std::max(worst, std::abs(int{mine[i + ch]} - int{reference[i + ch]}));
    EXPECT_LE(worst, 3) << "the decoder's frames against ffmpeg's";
    struct Case {
        const char* movie;
        const char* options;
    };
    const Case cases[] = {{"h264b250.mov", ""},
                          {"h264b250_sdtp.mov", ""},
                          {"h264b250.mov", "--visual-context"},
                          {"h264b250.mov", "--visual-context"},
                          {"h264b250.mov", "--visual-context"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " options '" + c.options + "'");
        const ToolRun run = Play(c.movie, c.options);
        ASSERT_EQ(0, run.status) << run.out;
        const std::vector<std::string> drawn = Md5s(DrawnFrames(run.out));
        ASSERT_EQ(hashes.size(), drawn.size());
        for (size_t i = 0; i < drawn.size(); ++i)
            EXPECT_EQ(hashes[i], drawn[i]) << "frame " << i;
    }
}

TEST(PlayVideoTool, PngFilesOnePerFrameAndRefusals) {
    ScopedTempDir dir;
    const ToolRun png =
        RunVistrel("play " + ShellQuoted(kVideoData + "raw10.mov") + " --png " + ShellQuoted(dir.path()));
    ASSERT_EQ(0, png.status) << png.out;
    for (int i = 1; i <= 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", i);
        std::ifstream f(dir.path() + name, std::ios::binary);
        char sig[8] = {};
        f.read(sig, 8);
        EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), std::string(sig, 8)) << name;
    }
    std::ifstream eleventh(dir.path() + "/frame_0011.png");
    EXPECT_FALSE(eleventh.good());
    // A movie without video, and options that do not go together.
    const ToolRun sound = RunVistrel(
        "play " + ShellQuoted(std::string(VISTREL_TEST_DATA "/movies/pcm.mov")) + " --framemd5", true);
    EXPECT_EQ(1, sound.status);
    EXPECT_NE(std::string::npos, sound.out.find("no video track")) << sound.out;
    EXPECT_EQ(
        2,
        RunVistrel("play " + ShellQuoted(kVideoData + "raw10.mov") + " --framemd5 --png /tmp", true).status);
    EXPECT_EQ(
        2,
        RunVistrel("play " + ShellQuoted(kVideoData + "raw10.mov") + " --wav x.wav --realtime", true).status);
}

// The classic handler makes 32-bit time calls, which a media with display offsets refuses, so it
// draws nothing of an H.264 movie with B pictures: the play fails instead of listing no frames.
TEST(PlayVideoTool, APlayThatDrawsNoFrameOfAStretchWithFramesFails) {
    const ToolRun classic = RunVistrel(
        "--debug-key VideoMedia=1 play " + ShellQuoted(kVideoData + "h264b10.mov") + " --framemd5", true);
    EXPECT_EQ(1, classic.status) << classic.out;
    EXPECT_NE(std::string::npos, classic.out.find("no frame drawn of the 12 due")) << classic.out;
    // Nothing due, nothing drawn: a play of no time is no failure.
    EXPECT_EQ(0, Play("h264b10.mov", "--duration 0").status);
}

// H.264 of 4:4:4 chroma (High 4:4:4 Predictive, as ffprobe reports the video of this movie), which the
// decompressor refuses: every way of drawing it fails, naming the refusal, and no way succeeds with no
// frame.
TEST(PlayVideoTool, VideoTheDecompressorRefusesFailsSayingWhy) {
    const std::string movie = std::string(VISTREL_TEST_DATA "/sound/play/aac_48000_stereo.mov");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const ToolRun probe = RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries stream=profile,pix_fmt -of csv=p=0 " + ShellQuoted(movie));
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.out, "High 4:4:4 Predictive,yuv444p\n");
    ScopedTempDir dir;
    const char* const kRefused = "track 1: sample 1 cannot be decoded: -666 (feature unsupported)";
    const struct Case {
        std::string args;
        const char* message;
    } cases[] = {
        {"play " + ShellQuoted(movie) + " --framemd5", kRefused},
        {"play " + ShellQuoted(movie) + " --framemd5 --visual-context", kRefused},
        {"play " + ShellQuoted(movie) + " --png " + ShellQuoted(dir.path()), kRefused},
        {"decode " + ShellQuoted(movie) + " --framemd5",
         "-666 (feature unsupported): H.264 High 4:4:4 Predictive profile with 4:4:4 chroma is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
}

}  // namespace

// `vistrel play --visual-context` over ffmpeg-made 'png ' movies (tests/data/video/make_png.sh):
// the second video handler decodes through a session into a pixel-buffer context, and the images
// the context hands out at the hand-stepped clock's host times are ffmpeg's decodes frame for
// frame, each carrying its packet's start as ffprobe reports it; forward (also after an empty
// first edit and at 29.97 fps), backward from the end and at double rate.
TEST(PlayVideoTool, VisualContextFramesAreFfmpegsDecodesAtTheirOwnTimes) {
    struct Case {
        const char* movie;
        double timeBase;
    };
    for (const Case c :
         {Case{"png10", 1.0 / 10240}, Case{"png2997", 1.0 / 30000}, Case{"png10_offset", 1.0 / 10240}}) {
        SCOPED_TRACE(c.movie);
        const ToolRun run = Play(std::string(c.movie) + ".mov", "--visual-context");
        ASSERT_EQ(0, run.status) << run.out;
        const std::vector<Drawn> drawn = DrawnFrames(run.out);
        const std::vector<std::string> reference = Reference(c.movie);
        const std::vector<Packet> packets = Packets(c.movie, c.timeBase);
        ASSERT_EQ(reference.size(), packets.size());
        ASSERT_EQ(reference.size(), drawn.size()) << run.out;
        EXPECT_EQ(reference, Md5s(drawn));
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_GE(drawn[i].time, packets[i].start - 0.001) << "frame " << i;
            EXPECT_LT(drawn[i].time, packets[i].start + 0.001) << "frame " << i;
        }
    }
    const std::vector<std::string> reference = Reference("png10");
    ASSERT_EQ(10u, reference.size());
    const ToolRun back = Play("png10.mov", "--visual-context --rate -1");
    ASSERT_EQ(0, back.status) << back.out;
    EXPECT_EQ(std::vector<std::string>(reference.rbegin(), reference.rend()), Md5s(DrawnFrames(back.out)));
    const ToolRun fast = Play("png10.mov", "--visual-context --rate 2");
    ASSERT_EQ(0, fast.status) << fast.out;
    std::vector<std::string> everyOther;
    for (size_t i = 0; i < reference.size(); i += 2)
        everyOther.push_back(reference[i]);
    EXPECT_EQ(everyOther, Md5s(DrawnFrames(fast.out)));
    // A still in the empty first edit shows nothing; one inside the media its own frame.
    const std::vector<std::string> offset = Reference("png10_offset");
    EXPECT_TRUE(
        DrawnFrames(Play("png10_offset.mov", "--visual-context --duration 0 --start 0.3").out).empty());
    const std::vector<Drawn> still =
        DrawnFrames(Play("png10_offset.mov", "--visual-context --duration 0 --start 0.75").out);
    ASSERT_EQ(1u, still.size());
    EXPECT_EQ(offset[2], still[0].md5);
    // 'raw ' media cannot go to a visual context: the handler refuses it and the tool says so.
    const ToolRun raw =
        RunVistrel("play " + ShellQuoted(kVideoData + "raw10.mov") + " --framemd5 --visual-context", true);
    EXPECT_NE(0, raw.status);
    EXPECT_NE(std::string::npos, raw.out.find("visual context")) << raw.out;
}
