// `vistrel probe` run as a program on the ffmpeg-made fixtures: its JSON document against
// ffprobe's reports, and its one-line failures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/json_lite.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA) + "/movies/";

// The tool sits beside the tests in the build tree: build/X/tests/.. -> build/X/tools/vistrel.
std::string toolPath() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    std::filesystem::path tool = self.parent_path().parent_path() / "tools" / "vistrel";
    return std::filesystem::exists(tool) ? tool.string() : std::string();
}

std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct ToolRun {
    int status = -1;
    std::string out;  // stdout, or stderr with stdout discarded
};

ToolRun run(const std::string& args, bool wantStderr = false) {
    ToolRun r;
    std::string cmd =
        shellQuoted(toolPath()) + " " + args + (wantStderr ? " 2>&1 >/dev/null" : " 2>/dev/null");
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class ProbeTool : public ::testing::Test {
  protected:
    void SetUp() override {
        if (toolPath().empty()) GTEST_SKIP() << "the vistrel tool is not built beside the tests";
    }
};

TEST_F(ProbeTool, JsonMatchesFfprobe) {
    for (const char* name :
         {"avc_aac.mov", "avc_aac_offset.mov", "avc_aac_noedit.mp4", "pcm.mov", "multidesc.mov"}) {
        SCOPED_TRACE(name);
        std::string base = kDir + std::string(name).substr(0, std::string(name).rfind('.'));
        JsonValue ff = ReadJsonFile(base + ".probe.json");
        ToolRun r = run("probe --json " + shellQuoted(kDir + name));
        ASSERT_EQ(r.status, 0);
        JsonValue doc = ParseJson(r.out);
        EXPECT_EQ(doc["file"].asString(), kDir + name);
        const JsonValue& movie = doc["movie"];
        EXPECT_NEAR(movie["duration"].asDouble() / movie["timeScale"].asDouble(),
                    ff["format"]["duration"].asDouble(), 1e-6);
        const JsonValue& tracks = doc["tracks"];
        ASSERT_EQ(tracks.size(), ff["streams"].size());
        for (size_t i = 0; i < tracks.size(); ++i) {
            const JsonValue& t = tracks[i];
            const JsonValue& s = ff["streams"][i];
            EXPECT_EQ(t["id"].asInt(), s["id"].asInt());
            EXPECT_EQ(t["mediaType"].asString(), s["codec_type"].asString() == "video" ? "vide" : "soun");
            EXPECT_EQ("1/" + std::to_string(t["timeScale"].asInt()), s["time_base"].asString());
            EXPECT_EQ(t["sampleCount"].asInt(), s["nb_frames"].asInt());
            EXPECT_EQ(t["handler"].asString(), "none");
            ASSERT_GE(t["edits"].size(), 1u);
            const JsonValue& d = t["sampleDescriptions"][0];
            if (t["mediaType"].asString() == "vide") {
                EXPECT_EQ(d["width"].asInt(), s["width"].asInt());
                EXPECT_EQ(d["height"].asInt(), s["height"].asInt());
            } else {
                EXPECT_EQ(d["sampleRate"].asDouble(), s["sample_rate"].asDouble());
            }
        }
    }
    // The empty edits of the offset movie, as ffmpeg's trace has them ("time=-1").
    JsonValue doc = ParseJson(run("probe " + shellQuoted(kDir + "avc_aac_offset.mov") + " --json").out);
    const JsonValue& edits = doc["tracks"][0]["edits"];
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0]["mediaTime"].asInt(), -1);
    EXPECT_EQ(edits[0]["trackDuration"].asInt(), 500);
    EXPECT_EQ(edits[1]["mediaTime"].asInt(), 1024);
    EXPECT_EQ(edits[1]["trackStart"].asInt(), 500);
}

TEST_F(ProbeTool, NamesWithQuotesAndBackslashesStayValidJson) {
    char tmpl[] = "/tmp/vistrel-probe-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/a \"b\\c\".mov";
    std::filesystem::copy_file(kDir + "pcm.mov", path);
    ToolRun r = run("probe --json " + shellQuoted(path));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ParseJson(r.out)["file"].asString(), path);
    std::filesystem::remove_all(tmpl);
}

TEST_F(ProbeTool, BrokenFilesGiveOneLineAndStatusOne) {
    struct Case {
        const char* file;
        const char* status;
    } cases[] = {
        {"truncated.mov", "-2002"},    {"corrupt_trak.mov", "-2002"}, {"corrupt_elst.mov", "-2002"},
        {"make_fixtures.sh", "-2002"}, {"missing.mov", "-43"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = kDir + c.file;
        for (const char* mode : {"", " --json"}) {
            ToolRun r = run("probe " + shellQuoted(path) + mode, true);
            EXPECT_EQ(r.status, 1);
            ASSERT_FALSE(r.out.empty());
            EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
            EXPECT_NE(r.out.find(path), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(c.status), std::string::npos) << r.out;
            EXPECT_TRUE(run("probe " + shellQuoted(path) + mode).out.empty()) << "nothing on standard output";
        }
    }
    EXPECT_EQ(run("probe").status, 2);
    EXPECT_EQ(run("probe a b c").status, 2);
}

}  // namespace
