// `vistrel record --video` run as a program over a raw-file camera on the hand-stepped clock: the
// recorded movie read back by ffprobe (packet times and durations) and ffmpeg (the frames' MD5s
// against ffmpeg's of the source file).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kData = std::string(VISTREL_TEST_DATA) + "/capture/";

// The MD5 column of a framemd5 listing.
std::vector<std::string> Hashes(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 2));
    return out;
}

// The 'vmhd' header of the movie's first video media: its flags, graphics mode and opcolour.
std::string VideoMediaHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    const std::string bytes = b.str();
    const size_t at = bytes.find("vmhd");
    if (at == std::string::npos || at + 16 > bytes.size()) return "";
    std::string hex;
    for (size_t i = at + 4; i < at + 16; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(bytes[i]));
        hex += two;
    }
    return hex;
}

// Lossless recordings: a raw-file camera's frames stored by the raw compressor (32-bit) or, from a
// compressing camera of '2vuy' pixels, as the camera delivers them. ffprobe's packets are the
// camera's frame times (scale 600) and ffmpeg's frame MD5s those of the source file.
TEST(RecordVideoTool, StoresTheCamerasFramesAtTheirTimes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const struct {
        const char* source;
        const char* camera;
        const char* codec;
        const char* says;
        const char* tag;
        const char* packets;
        size_t frames;
    } cases[] = {
        // Each frame at the time of its grab, the first at 0, the last cut at the stop (0.33 s).
        {"argb_33x17", "argb,33x17@30,name=cam,profile=dma", "raw", "video: 10 frames added, 22440 bytes", "raw \n",
         "0,20\n20,20\n40,20\n60,20\n80,20\n100,20\n120,20\n140,20\n160,20\n180,18\n", 10},
        {"uyvy422_32x16", "uyvy422,32x16@30,name=cam,profile=compress", "2vuy", "video: 10 frames added, 10240 bytes",
         "2vuy\n", "0,20\n20,20\n40,20\n60,20\n80,20\n100,20\n120,20\n140,20\n160,20\n180,18\n", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        ScopedTempDir dir;
        const std::string out = dir.Join("v.mov");
        const ToolRun run = RunVistrel("record " + ShellQuoted(out) + " --duration 0.33 --video cam --codec " + c.codec +
                                       " --hand-stepped --virtual-camera " +
                                       ShellQuoted("file:" + kData + c.source + ".raw," + c.camera));
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        const ToolRun tag =
            RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string -of csv=p=0 " + ShellQuoted(out));
        EXPECT_EQ(tag.out, c.tag);
        const ToolRun packets =
            RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts,duration -of csv=p=0 " + ShellQuoted(out));
        EXPECT_EQ(packets.out, c.packets);
        // Stored as is: the source's first frames.
        const ToolRun frames = RunCommand("ffmpeg -v error -i " + ShellQuoted(out) + " -f framemd5 -");
        std::ifstream in(kData + c.source + ".framemd5");
        std::stringstream source;
        source << in.rdbuf();
        std::vector<std::string> want = Hashes(source.str());
        ASSERT_GE(want.size(), c.frames);
        want.resize(c.frames);
        EXPECT_EQ(Hashes(frames.out), want);
        // The video media's header: flags 1, the media's dither-copy mode and its grey opcolour.
        EXPECT_EQ(VideoMediaHeader(out), "000000010040800080008000");
    }
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    return b.str();
}

// A DV camera's frames stored as they came ('dvc ', each packet the source frame by MD5) with a
// sound track of the sound inside them, which ffmpeg decodes to the source file's audio.
TEST(RecordVideoTool, RecordsDVFramesWithTheSoundInThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string out = dir.Join("dv.mov");
    const ToolRun run = RunVistrel("record " + ShellQuoted(out) + " --duration 0.06 --video cam --hand-stepped " +
                                   "--virtual-camera " + ShellQuoted("dv:" + kData + "ntsc.dv,name=cam,profile=compress"));
    ASSERT_EQ(run.status, 0) << run.out;
    const ToolRun streams =
        RunCommand("ffprobe -v error -show_entries stream=codec_tag_string,sample_rate,channels -of csv=p=0 " + ShellQuoted(out));
    // (ffprobe adds an empty line and field for the matrix that shows the frames at 640 x 480.)
    EXPECT_EQ(streams.out, "dvc ,\n\ndvca,48000,2\n");
    const ToolRun packets = RunCommand("ffprobe -v error -select_streams v:0 -show_packets -show_data_hash md5 -of compact=p=0 " +
                                       ShellQuoted(out) + " | sed 's/.*data_hash=MD5:\\([0-9a-f]*\\).*/\\1/'");
    EXPECT_EQ(packets.out, ReadAll(kData + "ntsc.dv.md5"));
    // The recorded sound is the source's, sample for sample, as far as it goes.
    ASSERT_EQ(RunCommand("ffmpeg -v error -i " + ShellQuoted(out) + " -map 0:a -f s16le -y " + ShellQuoted(dir.Join("rec.raw")))
                  .status,
              0);
    ASSERT_EQ(RunCommand("ffmpeg -v error -i " + ShellQuoted(kData + "ntsc.dv") + " -map 0:a -f s16le -y " +
                         ShellQuoted(dir.Join("src.raw")))
                  .status,
              0);
    const std::string recorded = ReadAll(dir.Join("rec.raw")), source = ReadAll(dir.Join("src.raw"));
    ASSERT_GE(recorded.size(), 2880u * 4);  // the 0.06 s recorded, at least
    ASSERT_LE(recorded.size(), source.size());
    EXPECT_TRUE(source.compare(0, recorded.size(), recorded) == 0);
}

// A DV camera asked for 'jpeg': the camera compresses in its own format and the channel decompresses
// each frame and compresses it again, whether the camera declares that it only compresses or not and
// whether the JPEG compressor is named (--quality) or not. ffprobe decodes the two frames, which are
// the source's pictures as ffmpeg decodes them (the decompressed DV is about 29 dB from ffmpeg's, at
// any JPEG quality; a wrong or empty picture falls far below the bound).
TEST(RecordVideoTool, RecordsADVCameraAsJPEG) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const struct {
        const char* profile;
        const char* options;
    } cases[] = {
        {"compress", ""},
        {"compress", " --quality 512"},
        {"compressonly", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + c.options);
        ScopedTempDir dir;
        const std::string out = dir.Join("j.mov");
        const ToolRun run =
            RunVistrel("record " + ShellQuoted(out) + " --duration 0.06 --video cam --hand-stepped --codec jpeg" +
                       c.options + " --virtual-camera " +
                       ShellQuoted("dv:" + kData + "ntsc.dv,name=cam,profile=" + c.profile));
        ASSERT_EQ(run.status, 0) << run.out;
        const ToolRun stream = RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=codec_tag_string,width,height,nb_read_frames -of csv=p=0 " +
                                          ShellQuoted(out));
        // (The empty field and line are the matrix's, which shows the frames at 640 x 480.)
        EXPECT_EQ(stream.out, "jpeg,720,480,2,\n\n");
        const ToolRun packets = RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts,duration "
                                           "-of csv=p=0 " + ShellQuoted(out));
        EXPECT_EQ(packets.out, "0,20\n20,16\n");
        const ToolRun psnr = RunCommand("ffmpeg -v info -nostdin -i " + ShellQuoted(out) + " -i " +
                                        ShellQuoted(kData + "ntsc.dv") +
                                        " -lavfi '[0:v]settb=1/30,setpts=N,format=yuv444p[a];"
                                        "[1:v]settb=1/30,setpts=N,format=yuv444p[b];[a][b]psnr' -f null - 2>&1");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(psnr.out, m, std::regex("average:([0-9.]+|inf)"))) << psnr.out;
        const double db = m[1] == "inf" ? 99 : std::stod(m[1]);
        EXPECT_GE(db, 26.0) << psnr.out;
    }
}

// A camera that tells a time code gives a disabled 'tmcd' track whose start ffprobe reads as the
// camera's first code (the recording starts at the camera's first frame); one that tells none gives
// no time code track.
TEST(RecordVideoTool, WritesTheCamerasTimeCodeBesideTheVideo) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const struct {
        const char* camera;
        const char* probe;     // ffprobe's data streams: tag, time code
        const char* counting;  // the start of `vistrel timecode`'s definition line
        const char* first;     // its line for the first frame: track, time, seconds, frame number, code
    } cases[] = {
        {"pattern:32x16@30000/1001,name=cam,timecode=01:00:00;00", "tmcd,01:00:00;00\n",
         "30 frames a second, drop frame, time scale 30000, frame duration 1001", "1\t0\t0.000000\t107892\t01:00:00;00\n"},
        {"pattern:32x16@25,name=cam,timecode=10:20:59:24", "tmcd,10:20:59:24\n",
         "25 frames a second, time scale 25, frame duration 1", "1\t0\t0.000000\t931499\t10:20:59:24\n"},
        {"pattern:32x16@30,name=cam", "", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        ScopedTempDir dir;
        const std::string out = dir.Join("tc.mov");
        const ToolRun run = RunVistrel("record " + ShellQuoted(out) + " --duration 0.2 --video cam --codec raw --hand-stepped " +
                                       "--virtual-camera " + ShellQuoted(std::string(c.camera) + ",format=32,profile=dma"));
        ASSERT_EQ(run.status, 0) << run.out;
        const ToolRun probe = RunCommand("ffprobe -v error -select_streams d -show_entries stream=codec_tag_string:stream_tags=timecode "
                                         "-of csv=p=0 " + ShellQuoted(out));
        EXPECT_EQ(probe.status, 0) << probe.out;
        EXPECT_EQ(probe.out, c.probe);
        if (c.counting == nullptr) continue;
        // The video track refers to the time code track: its frames count on from the start.
        const ToolRun listing = RunVistrel("timecode " + ShellQuoted(out));
        ASSERT_EQ(listing.status, 0) << listing.out;
        EXPECT_NE(listing.out.find(c.counting), std::string::npos) << listing.out;
        EXPECT_NE(listing.out.find(std::string("timecode\n") + c.first), std::string::npos) << listing.out;
    }
}

// The channel options reach the recording: the size the frames are scaled to, the compressor's
// depth, a frame limit, and the quality (a lower one gives fewer bytes), as ffprobe reads the movie
// (the frames it decodes counted).
TEST(RecordVideoTool, ChannelOptionsShapeTheRecording) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string camera =
        ShellQuoted("file:" + kData + "argb_33x17.raw,argb,33x17@30,name=cam,profile=dma");
    const struct {
        const char* options;
        const char* stream;   // ffprobe: codec tag, width, height, pixel format, frames decoded
        const char* packets;  // ffprobe: pts, duration of each packet (nullptr: not compared)
        const char* camera;   // nullptr: the 32-bit raw-file camera
    } cases[] = {
        {"--codec raw --size 16x8 --depth 40", "raw ,16,8,pal8,9\n", nullptr, nullptr},
        // One frame, from time 0 to the stop at 0.3 s.
        {"--codec raw --depth 16 --max-frames 1", "raw ,33,17,rgb555be,1\n", "0,180\n", nullptr},
        // A compressing camera of '2vuy' pixels with the JPEG compressor named by the quality: the
        // camera hands over its pixels, the JPEG compressor compresses them.
        {"--codec jpeg --quality 512", "jpeg,32,16,yuvj420p,9\n", "0,20\n20,20\n40,20\n60,20\n80,20\n100,20\n120,20\n140,20\n160,20\n",
         "uyvy422,32x16@30,name=cam,profile=compress"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        ScopedTempDir dir;
        const std::string out = dir.Join("o.mov");
        const std::string from =
            c.camera ? ShellQuoted("file:" + kData + "uyvy422_32x16.raw," + c.camera) : camera;
        const ToolRun run = RunVistrel("record " + ShellQuoted(out) + " --duration 0.3 --video cam --hand-stepped " +
                                       c.options + " --virtual-camera " + from);
        ASSERT_EQ(run.status, 0) << run.out;
        const ToolRun stream = RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=codec_tag_string,width,height,pix_fmt,nb_read_frames -of csv=p=0 " +
                                          ShellQuoted(out));
        EXPECT_EQ(stream.out, c.stream);
        if (c.packets == nullptr) continue;
        const ToolRun packets = RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts,duration "
                                           "-of csv=p=0 " + ShellQuoted(out));
        EXPECT_EQ(packets.out, c.packets);
    }
    long long bytes[2] = {};
    for (int i = 0; i < 2; ++i) {
        ScopedTempDir dir;
        const std::string out = dir.Join("q.mov");
        const ToolRun run = RunVistrel("record " + ShellQuoted(out) + " --duration 0.3 --video cam --hand-stepped --codec jpeg " +
                                       "--quality " + (i ? "1000" : "100") + " --virtual-camera " + camera);
        ASSERT_EQ(run.status, 0) << run.out;
        bytes[i] = static_cast<long long>(std::filesystem::file_size(out));
    }
    EXPECT_LT(bytes[0], bytes[1]);
}

// --scope: every frame the channel shows while it records drawn as the analysis view, one PNG each, at the
// channel's size; ffmpeg reads them back.
TEST(RecordVideoTool, WritesTheAnalysisViewOfEachShownFrame) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    for (const char* view : {"vectorscope", "waveform", "histogram", "parade", "rgbhist"}) {
        SCOPED_TRACE(view);
        ScopedTempDir dir;
        const ToolRun run = RunVistrel("record " + ShellQuoted(dir.Join("v.mov")) + " --duration 0.2 --video cam " +
                                       "--codec raw --hand-stepped --scope " + view + " --png " +
                                       ShellQuoted(dir.Join("png")) + " --virtual-camera " +
                                       ShellQuoted("pattern:160x120@30,format=32,profile=dma,name=cam"));
        ASSERT_EQ(run.status, 0) << run.out;
        ASSERT_NE(run.out.find("video: 6 frames added"), std::string::npos) << run.out;
        size_t pictures = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Join("png"))) {
            (void)entry;
            ++pictures;
        }
        const ToolRun probe = RunCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " +
                                         ShellQuoted(dir.Join("png/scope_00003.png")));
        EXPECT_EQ(probe.out, "160,120\n");
        // Each of the six frames, and the empty world before the first.
        EXPECT_GE(pictures, 6u);
        EXPECT_LE(pictures, 7u);
    }
}

// --preview: the world after each frame shown while recording, one PNG a frame; ffmpeg's decoding of
// each is the source file's frame of that index (the camera's frames in order, none missed).
TEST(RecordVideoTool, WritesThePreviewOfEachShownFrame) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const ToolRun run = RunVistrel("record " + ShellQuoted(dir.Join("v.mov")) + " --duration 0.33 --video cam " +
                                   "--codec raw --hand-stepped --preview " + ShellQuoted(dir.Join("preview")) +
                                   " --virtual-camera " +
                                   ShellQuoted("file:" + kData + "argb_33x17.raw,argb,33x17@30,name=cam,profile=dma"));
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_NE(run.out.find("video: 10 frames added"), std::string::npos) << run.out;
    std::ifstream in(kData + "argb_33x17.framemd5");
    std::stringstream source;
    source << in.rdbuf();
    const std::vector<std::string> want = Hashes(source.str());
    ASSERT_EQ(want.size(), 10u);
    // The numbered files in order, as one image sequence.
    const ToolRun frames = RunCommand("ffmpeg -v error -i " + ShellQuoted(dir.Join("preview/preview_%05d.png")) +
                                      " -pix_fmt argb -f framemd5 -");
    EXPECT_EQ(Hashes(frames.out), want);
    EXPECT_FALSE(std::filesystem::exists(dir.Join("preview/preview_00010.png")));
    // The recording itself is as without the preview.
    const ToolRun movie = RunCommand("ffmpeg -v error -i " + ShellQuoted(dir.Join("v.mov")) + " -f framemd5 -");
    EXPECT_EQ(Hashes(movie.out), want);
}

// A Motion-JPEG camera's frames decompressed into the world for the preview: each PNG is ffmpeg's
// decoding of the stream's frame of that index, within the colour conversions' rounding.
TEST(RecordVideoTool, PreviewsACompressingCamerasFrames) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const ToolRun run = RunVistrel("record " + ShellQuoted(dir.Join("v.mov")) + " --duration 0.1 --video cam " +
                                   "--codec jpeg --hand-stepped --preview " + ShellQuoted(dir.Join("preview")) +
                                   " --virtual-camera " + ShellQuoted("mjpeg:" + kData + "stream.mjpeg@30,name=cam,profile=compress"));
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_NE(run.out.find("video: 4 frames added"), std::string::npos) << run.out;
    const std::string stats = dir.Join("psnr.txt");
    const ToolRun psnr = RunCommand("ffmpeg -v error -i " + ShellQuoted(dir.Join("preview/preview_%05d.png")) + " -i " +
                                    ShellQuoted(kData + "stream.mjpeg") + " -lavfi " +
                                    ShellQuoted("[0]format=rgb24[a];[1]format=rgb24[b];[a][b]psnr=stats_file=" + stats) +
                                    " -f null -");
    ASSERT_EQ(psnr.status, 0) << psnr.out;
    std::istringstream lines(ReadAll(stats));
    std::string line;
    int frames = 0;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        const size_t at = line.find("psnr_avg:");
        ASSERT_NE(at, std::string::npos);
        const std::string value = line.substr(at + 9, line.find(' ', at) - at - 9);
        if (value != "inf") {
            EXPECT_GT(std::stod(value), 40.0);
        }
        ++frames;
    }
    EXPECT_EQ(frames, 4);
    EXPECT_FALSE(std::filesystem::exists(dir.Join("preview/preview_00004.png")));
}

// Frames dropped: the device's frames missing between two the channel added. The hand-stepped clock
// idles the channel 60 times a second, so a faster camera loses the frames made between two idles;
// with --fps the frames it skips on purpose are no loss. ffprobe's packet durations (from the second
// frame on) are the camera's frames a grab.
TEST(RecordVideoTool, CountsTheFramesTheDeviceMadeBetweenTwoAdded) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const struct {
        const char* rate;
        const char* fps;
        const char* says;
        const char* duration;  // of every packet but the first, at scale 600
    } cases[] = {
        {"30", "", "video: 15 frames added, 30720 bytes, 61440 bytes/s\nvideo: 0 frames dropped\n", "20"},
        {"120", "", "video: 30 frames added, 61440 bytes, 122880 bytes/s\nvideo: 29 frames dropped\n", "10"},
        {"240", "", "video: 30 frames added, 61440 bytes, 122880 bytes/s\nvideo: 87 frames dropped\n", "10"},
        {"120", " --fps 60", "video: 29 frames added, 59392 bytes, 118784 bytes/s\nvideo: 0 frames dropped\n", "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + c.fps);
        ScopedTempDir dir;
        const std::string out = dir.Join("v.mov");
        const ToolRun run = RunVistrel("record " + ShellQuoted(out) + " --duration 0.5 --video cam --codec raw" + c.fps +
                                       " --hand-stepped --virtual-camera " +
                                       ShellQuoted(std::string("pattern:32x16@") + c.rate + ",format=32,profile=dma,name=cam"));
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        const ToolRun packets =
            RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=duration -of csv=p=0 " + ShellQuoted(out));
        std::istringstream lines(packets.out);
        std::string line;
        std::getline(lines, line);
        int rest = 0;
        while (std::getline(lines, line)) {
            ++rest;
            if (rest > 1 && lines.peek() == EOF) break;  // the last is cut at the stop
            EXPECT_EQ(line, c.duration) << "packet " << rest;
        }
        EXPECT_GT(rest, 10);
    }
}

TEST(RecordVideoTool, RefusesBadVideoOptions) {
    ScopedTempDir dir;
    const std::string out = ShellQuoted(dir.Join("x.mov"));
    const struct {
        std::string args;
        const char* says;
    } cases[] = {
        {"record " + out + " --duration 1 --video nothing", "no video device nothing"},
        {"record " + out + " --duration 1 --video cam --codec toolong --virtual-camera pattern:32x16@30,name=cam",
         "--codec is a compressor type"},
        {"record " + out + " --duration 1 --codec jpeg", "--codec goes with --video"},
        {"record " + out + " --duration 1 --video cam --size 0x10 --virtual-camera pattern:32x16@30,name=cam",
         "--size is WxH"},
        {"record " + out + " --duration 1 --video cam --quality 1024 --virtual-camera pattern:32x16@30,name=cam",
         "quality is 0-1023"},
        {"record " + out + " --duration 1 --video cam --scope blob --png " + ShellQuoted(dir.Join("p")) +
             " --virtual-camera pattern:32x16@30,name=cam",
         "--scope is vectorscope, waveform, histogram, parade or rgbhist, not blob"},
        {"record " + out + " --duration 1 --video cam --scope parade --virtual-camera pattern:32x16@30,name=cam",
         "--scope needs --png DIR"},
        {"record " + out + " --duration 1 --scope parade --png " + ShellQuoted(dir.Join("p")), "--scope goes with --video"},
        {"record " + out + " --duration 1 --preview " + ShellQuoted(dir.Join("p")), "--preview goes with --video"},
        // The folder cannot be made under a file.
        {"record " + out + " --duration 0.1 --video cam --codec raw --hand-stepped --preview " +
             ShellQuoted(kData + "ntsc.dv/p") + " --virtual-camera pattern:32x16@30,format=32,profile=dma,name=cam",
         "cannot make the folder"},
        // A Motion-JPEG camera cannot give '2vuy' and no compressor makes it: refused, not recorded
        // as the camera's JPEG.
        {"record " + out + " --duration 0.1 --video cam --codec 2vuy --hand-stepped --virtual-camera " +
             ShellQuoted("mjpeg:" + kData + "stream.mjpeg@30,name=cam,profile=compress"),
         "--codec 2vuy: neither the device nor an installed compressor makes it: -8961"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_NE(run.status, 0) << c.args;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << "\n" << run.out;
        EXPECT_FALSE(std::filesystem::exists(dir.Join("x.mov"))) << c.args;
    }
}

}  // namespace
