// Memory stays flat as a movie grows: vistrel decode --raw, and decode through a visual context, of a
// 20 s and a 60 s 1080p movie with B pictures (made by ffmpeg's libx264 here, at 2 frames a second) peak
// at the same resident size, since frames stream out in display order holding only those decoded ahead
// of their turn (and, through a context, the frame pushed and the one pulled).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// The peak resident size of one run of the tool, in kilobytes (-1 when it failed).
long PeakKilobytes(const std::string& movie, const std::vector<const char*>& options) {
    const std::string tool = VistrelToolPath();
    std::vector<const char*> argv{tool.c_str(), "decode", movie.c_str()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execv(tool.c_str(), const_cast<char* const*>(argv.data()));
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
    const struct Way {
        const char* name;
        std::vector<const char*> options;
    } ways[] = {{"--raw", {"--raw", "/dev/null", "--quiet"}},
                {"--visual-context", {"--visual-context", "pixelbuffer", "--framemd5"}}};
    long peak[2][2] = {};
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
        for (int w = 0; w < 2; ++w) {
            peak[w][i] = PeakKilobytes(movie, ways[w].options);
            ASSERT_GT(peak[w][i], 0) << ways[w].name << ", " << seconds[i] << " s";
        }
    }
    // Three times the frames (each 8 MB drawn) in less than a quarter more memory: holding them all would
    // take twice as much again, and a loaded machine lets the decoder run a frame or two further ahead.
    for (int w = 0; w < 2; ++w)
        EXPECT_LT(peak[w][1], peak[w][0] + peak[w][0] / 4)
            << ways[w].name << ": " << peak[w][0] << " KB for 20 s, " << peak[w][1] << " KB for 60 s";
}

}  // namespace
