// vistrel h264-options: the record printed field by field in its order, the given options,
// the level, and a parser stop reported as a failure with status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tool_run.h"

namespace {

struct Report {
    std::vector<std::string> names;
    std::map<std::string, std::string> values;
    std::vector<std::string> given;
    std::vector<std::string> candidates;
};

Report Read(const std::string& out) {
    Report r;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        const std::string name = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (name == "given") {
            r.given.push_back(value);
        } else if (name == "candidate") {
            r.candidates.push_back(value);
        } else {
            r.names.push_back(name);
            r.values[name] = value;
        }
    }
    return r;
}

TEST(H264OptionsTool, PrintsTheRecordTheOptionsMake) {
    const ToolRun run = RunVistrel("h264-options -- 1280 720 -20 8000000 -153 77 -152 1 -24 3 2 -1 -101 b");
    ASSERT_EQ(run.status, 0) << run.out;
    const Report r = Read(run.out);
    ASSERT_FALSE(r.names.empty());
    EXPECT_EQ(r.names.front(), "width");
    EXPECT_EQ(r.values.at("width"), "1280");
    EXPECT_EQ(r.values.at("codedHeight"), "720");
    EXPECT_EQ(r.values.at("bitRate"), "8000000");
    EXPECT_EQ(r.values.at("deblockBetaOffset"), "-1");
    EXPECT_EQ(r.values.at("dataRateLimitBits"), "0 0 0 0 0 0 0 0");
    EXPECT_EQ(r.values.at("usageScenario"), "2");
    EXPECT_EQ(r.values.at("sliceCount"), "9");  // the broadcasting preset above 307200 pixels
    // Main at 3.1: the 8x8 transform is taken away by the validation.
    EXPECT_EQ(r.values.at("level_idc"), "31");
    EXPECT_EQ(r.values.at("transform8x8"), "0");
    EXPECT_EQ(r.values.at("validation_changed"), "1");
    EXPECT_EQ(r.values.at("multipassExclusive"), "null");
    const std::vector<std::string> given = {"files", "size", "-20", "-153", "-24", "-152", "-101"};
    for (const std::string& key : given)
        EXPECT_NE(std::find(r.given.begin(), r.given.end(), key), r.given.end()) << key;
    EXPECT_EQ(r.given.size(), given.size());
    // The broadcasting preset at this size: B sub-8x8 off (bNoSub8x8), 16x16 only in P, B 8x8
    // off; no 8x8 transform after the validation.
    const std::vector<std::string> candidates = {"intra 5", "p 2", "b 23", "p Pskip", "p P0", "b B0", "b Bskip"};
    ASSERT_GE(r.candidates.size(), candidates.size());
    for (size_t k = 0; k < candidates.size(); ++k) EXPECT_EQ(r.candidates[k], candidates[k]) << k;
    EXPECT_EQ(r.candidates.size(), 3u + 2 + 23);
    EXPECT_EQ(r.candidates.back(), "b B19");
}

TEST(H264OptionsTool, StopsAreFailures) {
    for (const char* options : {"351 288", "352 288 -21", "352 288 -00", "352 288 -118 9"}) {
        const ToolRun run = RunVistrel(std::string("h264-options -- ") + options, true);
        EXPECT_EQ(run.status, 1) << options;
        EXPECT_NE(run.out.find("refused: -50"), std::string::npos) << run.out;
    }
    EXPECT_EQ(RunVistrel("h264-options").status, 2);  // a usage error
}

}  // namespace
