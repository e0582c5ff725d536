// vistrel --allow-network ... probe URL: a movie file read over the network data handler reads as
// the same file does on disk; without the option, or for another port, the URL is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/loopback_server.h"
#include "tests/support/tool_run.h"

namespace {

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string WithoutFirstLine(const std::string& text) {
    const size_t eol = text.find('\n');
    return eol == std::string::npos ? std::string() : text.substr(eol + 1);
}

TEST(NetProbeToolTest, AMovieOverTheNetworkProbesAsTheFileDoes) {
    const std::string file = VISTREL_TEST_DATA "/datahandlers/tiny.mov";
    LoopbackServer server;
    server.AddBody("/movies/tiny.mov", FileBytes(file));
    const std::string url = server.URL("/movies/tiny.mov");
    const std::string allow = "127.0.0.1:" + std::to_string(server.port());

    const ToolRun local = RunVistrel("probe " + ShellQuoted(file));
    ASSERT_EQ(0, local.status);
    const ToolRun remote = RunVistrel("--allow-network " + allow + " probe " + ShellQuoted(url));
    ASSERT_EQ(0, remote.status);
    EXPECT_EQ("movie " + url, remote.out.substr(0, remote.out.find('\n')));
    EXPECT_EQ(WithoutFirstLine(local.out), WithoutFirstLine(remote.out));

    const size_t before = server.Requests();
    for (const std::string& option :
         {std::string(), "--allow-network 127.0.0.1:" + std::to_string(server.port() == 1 ? 2 : 1) + " ",
          std::string("--allow-network localhost ")}) {
        SCOPED_TRACE(option);
        const ToolRun refused = RunVistrel(option + "probe " + ShellQuoted(url), true);
        EXPECT_EQ(1, refused.status);
        EXPECT_NE(std::string::npos, refused.out.find("network access to its host is not allowed"));
    }
    EXPECT_EQ(before, server.Requests());  // nothing was asked of the server

    const ToolRun bad = RunVistrel("--allow-network 127.0.0.1:port probe " + ShellQuoted(url), true);
    EXPECT_EQ(2, bad.status);
    const ToolRun missing = RunVistrel("--allow-network " + allow + " probe " +
                                       ShellQuoted(server.URL("/movies/none.mov")), true);
    EXPECT_EQ(1, missing.status);
}

}  // namespace
