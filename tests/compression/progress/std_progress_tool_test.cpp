// vistrel transcode --progress: the standard progress component's updates as lines, the fraction of
// the sound done rising to 100%.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

TEST(StdProgressTool, TranscodeShowsTheProgressComponentsUpdates) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string movie = TestDataPath("/sound/", "aac_stereo.mov"), out = dir.Join("out.mov");
    const ToolRun run =
        RunVistrel("transcode " + ShellQuoted(movie) + " " + ShellQuoted(out) + " --audio ima4 --progress", true);
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<double> shown;
    size_t at = 0;
    while ((at = run.out.find("progress ", at)) != std::string::npos) {
        double percent = -1;
        EXPECT_EQ(std::sscanf(run.out.c_str() + at, "progress %lf%%", &percent), 1);
        shown.push_back(percent);
        at += 9;
    }
    ASSERT_GE(shown.size(), 2u) << run.out;
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i], shown[i - 1]);
    EXPECT_EQ(shown.back(), 100.0);
    // A video track's transcode reports the same way.
    const std::string mjpa = TestDataPath("/codecs/jpeg/", "movie_mjpa.mov");
    const ToolRun video = RunVistrel(
        "transcode " + ShellQuoted(mjpa) + " " + ShellQuoted(out) + " --track 1 --to mjpb --progress", true);
    ASSERT_EQ(video.status, 0) << video.out;
    EXPECT_NE(video.out.find("progress 100.0%"), std::string::npos) << video.out;
    // Without --progress (standard error not a terminal) nothing is shown.
    const ToolRun quiet = RunVistrel("transcode " + ShellQuoted(movie) + " " + ShellQuoted(out) + " --audio ima4", true);
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("progress "), std::string::npos);
}

}  // namespace
