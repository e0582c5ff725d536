// `vistrel play FILE --window`: headless, each frame written is the composed main screen, with the
// movie's frame (as the plain play writes it) inside the window's frame at its place and the desk
// around it; on an X display (Xvfb) the play shows its window and ends when the window is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/png_image.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/xvfb_server.h"

namespace {

const std::string kRaw10 = std::string(VISTREL_TEST_DATA "/video/raw10.mov");  // 64 x 48, 10 frames

std::string FrameName(int k) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%04d.png", k);
    return name;
}

// The RGB of a pixel of an RGBA image.
std::string Rgb(const vistrel::test::RgbaImage& image, int h, int v) {
    const size_t at = (static_cast<size_t>(v) * image.width + h) * 4;
    return std::string(reinterpret_cast<const char*>(image.rgba.data() + at), 3);
}

TEST(PlayWindowTool, HeadlessFramesAreTheComposedScreenWithTheMovieInItsWindow) {
    ScopedTempDir plain, screens;
    const ToolRun a = RunVistrel("play " + ShellQuoted(kRaw10) + " --png " + ShellQuoted(plain.path()));
    ASSERT_EQ(0, a.status) << a.out;
    const ToolRun b =
        RunVistrel("play " + ShellQuoted(kRaw10) + " --window --png " + ShellQuoted(screens.path()), true);
    ASSERT_EQ(0, b.status) << b.out;
    // The main screen is 640 x 480 with a menu bar of 20; the window's structure (the content, a title
    // bar of 20 and a frame of 1) is 66 x 70, centred below the bar: content at (288, 236).
    const int left = (640 - 66) / 2 + 1, top = 20 + (460 - 70) / 2 + 21;
    const std::string desk("\x80\x80\x80", 3), frame("\0\0\0", 3);
    for (int k = 1; k <= 10; ++k) {
        vistrel::test::RgbaImage movie, screen;
        ASSERT_TRUE(vistrel::test::ReadPng(plain.path() + FrameName(k), &movie)) << k;
        ASSERT_TRUE(vistrel::test::ReadPng(screens.path() + FrameName(k), &screen)) << k;
        ASSERT_EQ(640, screen.width);
        ASSERT_EQ(480, screen.height);
        ASSERT_EQ(64, movie.width);
        int differ = 0;
        for (int v = 0; v < movie.height; ++v)
            for (int h = 0; h < movie.width; ++h)
                differ += Rgb(movie, h, v) != Rgb(screen, left + h, top + v);
        EXPECT_EQ(0, differ) << "frame " << k;
        EXPECT_EQ(desk, Rgb(screen, 10, 400)) << k;
        EXPECT_EQ(desk, Rgb(screen, left - 2, top)) << k;
        EXPECT_EQ(frame, Rgb(screen, left - 1, top)) << k;
        EXPECT_EQ(frame, Rgb(screen, left + 64, top + 47)) << k;
    }
    std::FILE* eleventh = std::fopen((screens.path() + FrameName(11)).c_str(), "rb");
    EXPECT_EQ(nullptr, eleventh);
    if (eleventh) std::fclose(eleventh);
    // A window plays into its port, not into a visual context.
    EXPECT_EQ(2, RunVistrel("play " + ShellQuoted(kRaw10) + " --window --visual-context", true).status);
}

TEST(PlayWindowTool, OnADisplayThePlayEndsWhenTheWindowIsClosed) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the tool is not built");
    REQUIRE_OR_SKIP(XvfbAvailable() && ProgramOnPath("xdotool"), "no Xvfb or xdotool on the PATH");
    XvfbServer server;
    ASSERT_TRUE(server.ok());
    const std::string tool = ShellQuoted(VistrelToolPath()) + " --display " + server.display() + " play " +
                             ShellQuoted(kRaw10) + " --window --realtime";
    // To its end, the frames drawn into the window at the movie's pace: every one falls due, and one
    // that comes too late (a loaded machine, a sanitizer's pace) is counted as not drawn.
    const ToolRun whole = RunCommand(tool + " 2>&1");
    EXPECT_EQ(0, whole.status) << whole.out;
    int drawn = -1, due = -1, late = -1;
    const size_t report = whole.out.find(" frames drawn, ");
    ASSERT_NE(std::string::npos, report) << whole.out;
    const size_t from = whole.out.rfind(' ', report - 1) + 1;
    ASSERT_EQ(3, std::sscanf(whole.out.c_str() + from, "%d frames drawn, %d due, %d not drawn", &drawn, &due, &late))
        << whole.out;
    EXPECT_EQ(10, due) << whole.out;
    EXPECT_EQ(10, drawn + late) << whole.out;
    EXPECT_GE(drawn, 1) << whole.out;
    // At a tenth of the pace (ten seconds), closed by the display as soon as the window is there.
    const ToolRun closed = RunCommand("(" + tool + " --rate 0.1 2>&1; echo \"exit $?\") & DISPLAY=" +
                                      server.display() +
                                      " xdotool search --sync --name raw10.mov windowclose >/dev/null 2>&1; wait");
    EXPECT_NE(std::string::npos, closed.out.find("the window was closed at")) << closed.out;
    EXPECT_NE(std::string::npos, closed.out.find("exit 0")) << closed.out;
    EXPECT_EQ(std::string::npos, closed.out.find("10 frames drawn")) << closed.out;
}

// What ffmpeg makes of an image file or a movie's frame: its RGB pixels (rgb24), after `filters`.
std::string FfmpegRgb(const std::string& input, const std::string& filters) {
    return RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(input) + " -vf " + ShellQuoted(filters) +
                      " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null")
        .out;
}

// The pixels of two RGB images of one size that differ by more than `tolerance` in a component.
int Differing(const std::string& a, const std::string& b, int tolerance) {
    int n = 0;
    for (size_t i = 0; i + 2 < std::min(a.size(), b.size()); i += 3)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(static_cast<unsigned char>(a[i + c]) - static_cast<unsigned char>(b[i + c])) > tolerance) {
                ++n;
                break;
            }
    return n;
}

// What the X server shows of the play's window, read by xwd while the play stands on frame 4 (played at a
// fiftieth of its pace, its 60 ms last 3 s), against ffmpeg's decode of that frame: the same pixels; then the
// window sized by the display to twice its size, where the handlers draw the frame at the new size, against
// ffmpeg's frame scaled up as many times.
TEST(PlayWindowTool, OnADisplayTheWindowShowsTheFrameFfmpegDecodesAndFollowsItsSize) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the tool is not built");
    REQUIRE_OR_SKIP(XvfbAvailable() && ProgramOnPath("xdotool") && ProgramOnPath("xwd") && ProgramOnPath("ffmpeg"),
                    "no Xvfb, xdotool, xwd or ffmpeg on the PATH");
    XvfbServer server;
    ASSERT_TRUE(server.ok());
    ScopedTempDir dir;
    const std::string x = "DISPLAY=" + server.display() + " ";
    const std::string shot = ShellQuoted(dir.Join("shot.xwd")), grown = ShellQuoted(dir.Join("grown.xwd"));
    const ToolRun run = RunCommand(
        "(" + ShellQuoted(VistrelToolPath()) + " --display " + server.display() + " play " + ShellQuoted(kRaw10) +
        " --window --no-audio --start 0.42 --duration 0.06 --rate 0.02 2>&1; echo \"exit $?\") & " + x +
        "xdotool search --sync --name raw10.mov >/dev/null 2>&1; sleep 0.5; " + x + "xwd -silent -name raw10.mov > " +
        shot + "; " + x + "xdotool search --name raw10.mov windowsize %@ 128 96; sleep 0.5; " + x +
        "xwd -silent -name raw10.mov > " + grown + "; wait");
    EXPECT_NE(std::string::npos, run.out.find("exit 0")) << run.out;
    const std::string frame = FfmpegRgb(kRaw10, "select=eq(n\\,4)");
    ASSERT_EQ(frame.size(), size_t{64 * 48 * 3});
    const std::string shown = FfmpegRgb(dir.Join("shot.xwd"), "null");
    ASSERT_EQ(shown.size(), frame.size()) << run.out;
    EXPECT_EQ(0, Differing(shown, frame, 0));
    const std::string doubled = FfmpegRgb(kRaw10, "select=eq(n\\,4),scale=128:96:flags=neighbor");
    const std::string big = FfmpegRgb(dir.Join("grown.xwd"), "null");
    ASSERT_EQ(big.size(), doubled.size()) << run.out;
    // Scalers blend where colours meet, each in its own way: the frame fills the window as ffmpeg's does
    // wherever ffmpeg's pixel is one of a flat area (its eight neighbours the same).
    int flat = 0, differ = 0;
    for (int v = 1; v < 95; ++v)
        for (int h = 1; h < 127; ++h) {
            const auto at = [&](int dh, int dv) { return doubled.substr(((v + dv) * 128 + h + dh) * 3, 3); };
            bool same = true;
            for (int dv = -1; dv <= 1; ++dv)
                for (int dh = -1; dh <= 1; ++dh)
                    same = same && at(dh, dv) == at(0, 0);
            if (!same) continue;
            ++flat;
            differ += Differing(big.substr((v * 128 + h) * 3, 3), at(0, 0), 2);
        }
    EXPECT_GT(flat, 128 * 96 / 2);
    EXPECT_EQ(0, differ) << "of " << flat << " pixels of flat areas";
}

}  // namespace
