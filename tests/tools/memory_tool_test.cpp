// Memory stays flat as a movie grows: vistrel decode --raw of a 20 s and a 60 s 1080p movie with B
// pictures (made by ffmpeg's libx264 here, at 2 frames a second) peaks at the same resident size, since
// frames stream out in display order holding only those decoded ahead of their turn.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// The peak resident size of one run of the tool, in kilobytes (-1 when it failed).
long PeakKilobytes(const std::string& movie) {
    const std::string tool = VistrelToolPath();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(tool.c_str(), tool.c_str(), "decode", movie.c_str(), "--raw", "/dev/null", "--quiet",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

TEST(MemoryTool, ReleaseOnlyPeakMemoryOfDecodeStaysFlatAsTheMovieGrows) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir tmp;
    long peak[2] = {};
    const int seconds[2] = {20, 60};
    for (int i = 0; i < 2; ++i) {
        const std::string movie = tmp.Join("hd" + std::to_string(seconds[i]) + ".mov");
        ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=2 -t " +
                             std::to_string(seconds[i]) +
                             " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -bf 3 -b-pyramid normal "
                             "-x264-params keyint=10 " +
                             ShellQuoted(movie))
                      .status,
                  0);
        peak[i] = PeakKilobytes(movie);
        ASSERT_GT(peak[i], 0) << seconds[i] << " s";
    }
    // Three times the frames (each 8 MB drawn) in less than a tenth more memory.
    EXPECT_LT(peak[1], peak[0] + peak[0] / 10) << peak[0] << " KB for 20 s, " << peak[1] << " KB for 60 s";
}

}  // namespace
