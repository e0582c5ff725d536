// The tools on movies from the wild (tests/data/movies/wild/make_wild.py): files a reader must
// refuse, and say where and why in its one error line.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kMovies = std::string(VISTREL_TEST_DATA) + "/movies/";
const std::string kWild = kMovies + "wild/";

class WildTool : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    }
};

// Each broken file is refused by both tools with one line that names the track, the atom (and
// the entry where one is at fault) and what the status means there. Where ffprobe refuses the
// file too, its verdict is in ffprobe_verdicts.json.
TEST_F(WildTool, MalformedMoviesSayWhere) {
    const JsonValue verdicts = ReadJsonFile(kWild + "ffprobe_verdicts.json");
    const struct Case {
        std::string file;
        const char* line;  // what follows "vistrel TOOL: FILE: "
        bool ffprobeRefuses;
    } cases[] = {
        {kWild + "stts_empty.mov", "track 1: 'stts': no time-to-sample entries beside 10 sample sizes: -2010",
         false},
        {kWild + "stsc_empty.mov",
         "track 1: 'stsc': no sample-to-chunk entries beside 10 sample sizes: -2010", false},
        {kWild + "stco_empty.mov", "track 1: 'stco': no chunk offsets beside 10 sample sizes: -2010", false},
        {kWild + "stsd_empty.mov", "track 1: 'stsd': no sample descriptions beside 10 sample sizes: -2010",
         true},
        {kWild + "stsc_description_2.mov",
         "track 1: 'stsc' entry 5: names sample description 2; 'stsd' holds 1: -2002", false},
        {kWild + "two_stsd.mov", "track 1: 'stsd': a second 'stsd' in one 'stbl': -2002", true},
        {kWild + "two_minf.mov", "track 1: 'minf': a second 'minf' in one 'mdia': -2002", true},
        {kWild + "two_stbl.mov", "track 1: 'stbl': a second 'stbl' in one 'minf': -2002", true},
        {kWild + "nested_udta.mov", "'udta': containers nested more than 32 deep in the movie atom: -2002",
         true},
        {kMovies + "truncated.mov", "an atom at the top of the file runs past its end: -2002", true},
        {kMovies + "corrupt_trak.mov", "'moov': an atom inside it does not fit in it: -2002", true},
        {kMovies + "corrupt_elst.mov",
         "track 1: 'elst': 1073741825 entries do not fit in its 20 bytes: -2002", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = c.file.substr(c.file.rfind('/') + 1);
        if (c.file.rfind(kWild, 0) == 0) {
            EXPECT_EQ(verdicts[name]["status"].asInt() != 0, c.ffprobeRefuses);
        }
        for (const char* command : {"probe", "probe --json", "samples", "samples --hash md5"}) {
            SCOPED_TRACE(command);
            const ToolRun r = RunVistrel(std::string(command) + " " + ShellQuoted(c.file), true);
            EXPECT_EQ(r.status, 1);
            const std::string tool = std::string(command).substr(0, std::string(command).find(' '));
            EXPECT_EQ(r.out, "vistrel " + tool + ": " + c.file + ": " + c.line + "\n");
            EXPECT_TRUE(RunVistrel(std::string(command) + " " + ShellQuoted(c.file)).out.empty())
                << "nothing on standard output";
        }
    }
}

// Fragments are not read. The probe says so; the listing holds the samples of the movie atom
// (ffprobe's first packets, none when the movie atom is empty), and then a warning names the
// fragments ffprobe walks and the tool exits 1.
TEST_F(WildTool, FragmentsAreReportedNotHidden) {
    const JsonValue fragments = ReadJsonFile(kWild + "ffprobe_fragments.json");
    for (const char* name : {"fragmented.mp4", "fragmented_moov.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = kWild + name;
        const long long count = fragments[name].asInt();
        ASSERT_GT(count, 0);
        const std::string plural = count == 1 ? "" : "s";

        const ToolRun probe = RunVistrel("probe " + ShellQuoted(path));
        EXPECT_EQ(probe.status, 0);
        EXPECT_NE(probe.out.find("  fragmented: " + std::to_string(count) + " fragment" + plural +
                                 " ('moof') not read"),
                  std::string::npos)
            << probe.out;
        const JsonValue doc = ParseJson(RunVistrel("probe --json " + ShellQuoted(path)).out);
        EXPECT_TRUE(doc["movie"]["fragmented"].boolean);
        EXPECT_EQ(doc["movie"]["fragmentsNotRead"].asInt(), count);

        const ToolRun listing = RunVistrel("samples --hash md5 " + ShellQuoted(path));
        EXPECT_EQ(listing.status, 1);
        const JsonValue packets = ReadJsonFile(
            kWild + std::string(name).substr(0, std::string(name).rfind('.')) + ".packets.json")["packets"];
        size_t row = 0;
        for (size_t at = listing.out.find('\n'); at + 1 < listing.out.size();
             at = listing.out.find('\n', at + 1)) {
            const std::string line = listing.out.substr(at + 1, listing.out.find('\n', at + 1) - at - 1);
            ASSERT_LT(row, packets.size());
            EXPECT_EQ(line.substr(line.rfind('\t') + 1), packets[row]["data_hash"].asString().substr(4))
                << line;
            ++row;
        }
        EXPECT_LT(row, packets.size()) << "the fragments' samples are missing";
        const ToolRun warning = RunVistrel("samples " + ShellQuoted(path), true);
        EXPECT_EQ(warning.out, "vistrel samples: " + path + ": warning: " + std::to_string(count) +
                                   " movie fragment" + plural +
                                   " ('moof') not read: their samples are not listed\n");
    }
    // A movie without fragments says nothing of them.
    EXPECT_EQ(RunVistrel("probe " + ShellQuoted(kWild + "tiny.mov")).out.find("fragment"), std::string::npos);
    EXPECT_FALSE(
        ParseJson(RunVistrel("probe --json " + ShellQuoted(kWild + "tiny.mov")).out)["movie"]["fragmented"]
            .boolean);
}

}  // namespace
