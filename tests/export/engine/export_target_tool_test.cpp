// What `vistrel export` writes at OUT, whatever happens: an OUT whose extension no exporter writes is
// refused (it became a movie file before), naming the extensions there are, unless --format names the
// exporter; a movie without the kind of track an exporter needs is refused saying which it lacks; an
// export interrupted by SIGINT or SIGTERM leaves nothing in OUT's folder (it left the file it was
// writing and the MPEG-4 exporter's hidden temporary file).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kSource = TestDataPath("/export/sources/", "av2s.mov");  // 'jpeg' and 'twos', 2 s

class ExportTarget : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built"); }
    std::string Listing() const { return RunCommand("ls -A " + ShellQuoted(dir.path())).out; }
    ScopedTempDir dir;
};

TEST_F(ExportTarget, ExtensionNoExporterWritesIsRefused) {
    for (const char* name : {"out.3gp", "out.xyz", "out.qt"}) {
        SCOPED_TRACE(name);
        const ToolRun run = RunVistrel("export " + ShellQuoted(kSource) + " " + ShellQuoted(dir.Join(name)), true);
        EXPECT_EQ(1, run.status);
        EXPECT_NE(std::string::npos, run.out.find(std::string(name) + ": no exporter writes this extension (they write "))
            << run.out;
        EXPECT_NE(std::string::npos, run.out.find(".mov, .mp4")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("--format")) << run.out;
        EXPECT_EQ("", Listing());
    }
    // Named by --format, the exporter writes whatever the name.
    const ToolRun named = RunVistrel("export " + ShellQuoted(kSource) + " " + ShellQuoted(dir.Join("out.xyz")) +
                                         " --format MooV",
                                     true);
    EXPECT_EQ(0, named.status) << named.out;
    EXPECT_EQ("out.xyz\n", Listing());
}

// An exporter refused the movie for want of a kind of track with a bare status (-2009, -50): the
// failure now says what the movie has and what it lacks.
TEST_F(ExportTarget, MissingMediaNamed) {
    struct Case {
        const char* source;
        const char* out;
        const char* says;
    };
    const Case cases[] = {
        {"pcm16_48k.mov", "out.bmp", "the movie has sound tracks only, no video track"},
        {"pcm16_48k.mov", "out.dv", "the movie has sound tracks only, no video track"},
        {"jpeg10.mov", "out.wav", "the movie has video tracks only, no sound track"},
        {"av2s.mov", "out.txt", "the movie has video, sound tracks only, no text track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.out);
        const ToolRun run = RunVistrel(
            "export " + ShellQuoted(TestDataPath("/export/sources/", c.source)) + " " + ShellQuoted(dir.Join(c.out)), true);
        EXPECT_EQ(1, run.status);
        EXPECT_NE(std::string::npos, run.out.find(c.says)) << run.out;
        EXPECT_EQ("", Listing());
    }
}

// --progress shows the exporter's progress on standard error, as transcode's does.
TEST_F(ExportTarget, ProgressShown) {
    const ToolRun run =
        RunVistrel("export " + ShellQuoted(kSource) + " " + ShellQuoted(dir.Join("out.mov")) + " --progress", true);
    EXPECT_EQ(0, run.status);
    EXPECT_NE(std::string::npos, run.out.find("time=00:00:02.00")) << run.out;
}

// Runs the export in a process of its own and signals it once its first file is in OUT's folder; the
// process's wait status.
int InterruptedExport(const std::string& in, const std::string& folder, const std::string& out, int signal) {
    const std::string tool = VistrelToolPath();
    const pid_t child = fork();
    if (child == 0) {
        execl(tool.c_str(), tool.c_str(), "export", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    for (int polls = 0; polls < 20000; ++polls) {
        if (waitpid(child, &status, WNOHANG) == child) return status;  // finished first
        if (!std::filesystem::is_empty(folder)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, signal);
    waitpid(child, &status, 0);
    return status;
}

TEST_F(ExportTarget, InterruptLeavesNothing) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // A source long enough that an export is still under way when it is signalled: 20 s of 320 x 240.
    ScopedTempDir sources;
    const std::string in = sources.Join("long.mov");
    ASSERT_EQ(0, RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=320x240:rate=25 -t 20 -c:v mjpeg "
                            "-q:v 8 " + ShellQuoted(in))
                     .status);
    struct Case {
        const char* out;
        int signal;
    };
    for (const Case& c : {Case{"out.mp4", SIGINT}, Case{"out.mov", SIGTERM}, Case{"out.mp4", SIGTERM}}) {
        SCOPED_TRACE(std::string(c.out) + " " + strsignal(c.signal));
        // An export that ended before the signal reached it (a busy machine) is tried again.
        int status = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::filesystem::remove_all(dir.Join(c.out));
            status = InterruptedExport(in, dir.path(), dir.Join(c.out), c.signal);
            if (WIFSIGNALED(status)) break;
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << "every export ended before the signal, status " << status;
        EXPECT_EQ(c.signal, WTERMSIG(status));
        EXPECT_EQ("", Listing());
    }
}

}  // namespace
