// The system libraries behind the host's services are loaded when a service first needs them: a
// command that draws a still image loads none of them, one that digests or decodes sound loads the
// one it uses. What the dynamic loader reports loading (LD_DEBUG=files) is the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kData = std::string(VISTREL_TEST_DATA) + "/";

// The libraries (by their names' stems) the loader reports loading for `vistrel ARGS`.
std::vector<std::string> Loaded(const std::string& args, const std::vector<std::string>& stems) {
    const ToolRun run =
        RunCommand("LD_DEBUG=files " + ShellQuoted(VistrelToolPath()) + " " + args + " 2>&1 >/dev/null");
    std::vector<std::string> found;
    for (const std::string& stem : stems)
        if (run.out.find("file=" + stem + ".so") != std::string::npos) found.push_back(stem);
    return found;
}

TEST(StartupTool, HeavyLibrariesLoadOnFirstUse) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const std::vector<std::string> heavy = {"libavcodec", "libavutil", "libmpg123", "liblcms2",
                                            "libcrypto",  "libexpat",  "libsamplerate", "libfontconfig"};
    const std::string png = ShellQuoted(kData + "still/png/case_abCd.png");
    const std::string movie = ShellQuoted(kData + "movies/sample.mov");
    struct Case {
        std::string args;
        std::vector<std::string> want;  // of the heavy ones, what the command loads
    };
    const Case cases[] = {
        {"decode " + png + " --out " + ShellQuoted(tmp.Join("a.argb")), {}},
        {"--version", {}},
        // The font registry: fontconfig, with its XML parser.
        {"fonts", {"libfontconfig", "libexpat"}},
        // The frame digests are libcrypto's.
        {"decode " + png + " --framemd5", {"libcrypto"}},
        // AAC sound: the codec library (with its own dependencies, which may include others).
        {"play " + movie + " --wav " + ShellQuoted(tmp.Join("a.wav")), {"libavcodec", "libavutil"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> got = Loaded(c.args, heavy);
        for (const std::string& stem : c.want)
            EXPECT_NE(std::find(got.begin(), got.end(), stem), got.end()) << c.args << ": " << stem;
        if (c.want.empty()) {
            EXPECT_TRUE(got.empty()) << c.args << ": " << testing::PrintToString(got);
        }
    }
}

}  // namespace
