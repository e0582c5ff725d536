// `vistrel export` of a 'jpeg' movie to output sizes other than its own: the JPEG decompressor cannot
// scale, so the decompression session behind the export must draw its picture through an image buffer
// scaled onto the compressor's source buffers. Before, the decompressor was handed the session's pool
// buffer and wrote its own 64 x 48 picture into it: past the end of a smaller buffer (a heap overflow,
// a crash in the default MPEG-4 mode of a larger source) and into the top-left corner of a larger one.
// Each output's first frame is held against ffmpeg's own scaling of the source's first frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kJpeg = VISTREL_TEST_DATA "/export/sources/jpeg10.mov";  // 64 x 48

// The PSNR of the output's first frame against the source's first frame scaled by ffmpeg to w x h.
double FirstFramePsnr(const std::string& out, int w, int h) {
    const std::string size = std::to_string(w) + ":" + std::to_string(h);
    const ToolRun r = RunCommand("ffmpeg -hide_banner -nostdin -i " + ShellQuoted(out) + " -i " + ShellQuoted(kJpeg) +
                                 " -lavfi '[0:v]format=yuv420p,trim=end_frame=1[a];[1:v]scale=" + size +
                                 ",format=yuv420p,trim=end_frame=1[b];[a][b]psnr' -f null - 2>&1");
    const size_t at = r.out.find("average:");
    return at == std::string::npos ? 0.0 : std::stod(r.out.substr(at + 8));
}

struct ScaledExport {
    const char* name;
    const char* out;    // its extension picks the exporter
    const char* flags;  // after IN OUT
    int width, height;  // the output's picture
};
const ScaledExport kExports[] = {
    {"smaller: MPEG-4 at 48 x 32", "small.mp4", " --set TrackWidth=48 --set VideoSettings.TrackHeight=32", 48, 32},
    {"larger: MPEG-4 default 160 x 120", "default.mp4", "", 160, 120},
    {"larger: DV stream 720 x 480", "out.dv", "", 720, 480},
};

class ScaledJpegSource : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
        REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    }
    ScopedTempDir dir;
};

TEST_F(ScaledJpegSource, PictureScaledToEachOutputSize) {
    for (const ScaledExport& e : kExports) {
        SCOPED_TRACE(e.name);
        const std::string out = dir.Join(e.out);
        const ToolRun run = RunVistrel("export " + ShellQuoted(kJpeg) + " " + ShellQuoted(out) + e.flags, true);
        ASSERT_EQ(run.status, 0) << run.out;
        const std::string size = RunCommand("ffprobe -v error -select_streams v -show_entries stream=width,height "
                                            "-of csv=p=0 " + ShellQuoted(out))
                                     .out;
        EXPECT_EQ(size, std::to_string(e.width) + "," + std::to_string(e.height) + "\n");
        // The whole picture at the output's size (about 25-27 dB after the codec); the unscaled picture
        // in a corner measured 6 dB.
        EXPECT_GT(FirstFramePsnr(out, e.width, e.height), 20.0);
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_NE(entry.path().filename().string().rfind(".VY-", 0), 0u) << entry.path();
    }
}

}  // namespace
