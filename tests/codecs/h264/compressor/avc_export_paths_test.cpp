// The standard movie exporter's default settings (H.264 with temporal compression) over an ffmpeg
// Motion-JPEG movie, on each video path of `vistrel export`: the frame-by-frame paths run the
// compressor through standard compression sequences, the session path through a compression session.
// ffprobe reads H.264 with its predicted pictures, ffmpeg decodes it without a word, and the pictures
// stay near the source's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

constexpr int kFrames = 10;

// The "average:" figure of ffmpeg's psnr filter, or -1 when it printed none.
double AveragePsnr(const std::string& log) {
    const std::string key = "average:";
    const size_t at = log.rfind(key);
    if (at == std::string::npos) return -1;
    const std::string rest = log.substr(at + key.size());
    if (rest.rfind("inf", 0) == 0) return 1000;
    return std::atof(rest.c_str());
}

TEST(AVCCompressorExportPaths, MotionJPEGSourceOnEveryPath) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string src = dir.Join("mj.mov");
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v " +
                         std::to_string(kFrames) + " -c:v mjpeg " + ShellQuoted(src) + " 2>&1")
                  .status,
              0);
    for (const char* path : {"classic", "transcode", "session"}) {
        SCOPED_TRACE(path);
        const std::string out = dir.Join(std::string(path) + ".mov");
        const ToolRun exp =
            RunVistrel("export " + ShellQuoted(src) + " " + ShellQuoted(out) + " --video-path " + path, true);
        ASSERT_EQ(exp.status, 0) << exp.out;
        const ToolRun probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                         "stream=codec_name,width,height,nb_frames -of default=noprint_wrappers=1 " +
                                         ShellQuoted(out));
        EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("width=176\nheight=144"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("nb_frames=" + std::to_string(kFrames)), std::string::npos) << probe.out;
        // The settings ask for temporal compression: one key frame, then predicted pictures.
        const ToolRun packets = RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=flags "
                                           "-of csv=p=0 " + ShellQuoted(out));
        std::istringstream lines(packets.out);
        int count = 0, keys = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.empty()) continue;
            ++count;
            if (line[0] == 'K') ++keys;
        }
        EXPECT_EQ(count, kFrames);
        EXPECT_EQ(keys, 1);
        const ToolRun strict =
            RunCommand("ffmpeg -v warning -nostdin -err_detect explode -i " + ShellQuoted(out) + " -f null - 2>&1");
        EXPECT_EQ(strict.status, 0);
        EXPECT_EQ(strict.out, "");
        // Against the source in limited range (ffmpeg's Motion-JPEG pictures are full range).
        const ToolRun psnr = RunCommand("ffmpeg -hide_banner -nostdin -i " + ShellQuoted(out) + " -i " +
                                        ShellQuoted(src) +
                                        " -lavfi \"[1:v]scale=in_range=pc:out_range=tv,format=yuv420p[s];"
                                        "[0:v]format=yuv420p[o];[o][s]psnr\" -f null - 2>&1");
        ASSERT_EQ(psnr.status, 0) << psnr.out;
        EXPECT_GT(AveragePsnr(psnr.out), 32.0) << psnr.out;
    }
}

}  // namespace
