// The Date, Math and movie clip natives called from scripts (tests/data/flash/native_cases.txt,
// compiled by the kit into native_cases.swf and read back by yaswfp): each case's actions run as
// the only DoAction of a one-frame movie on the headless player with the recording display; r is
// read back and compared by kind and value, numbers bit for bit (any NaN matching NaN).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"
#include "host/threads/time.h"
#include "tests/flash/player/splayer_test_player.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

struct Case {
    int line = 0;
    int version = 5;
    std::string kind;
    std::string value;
    std::string source;
};

std::vector<Case> ReadCases() {
    std::ifstream in(VISTREL_TEST_DATA "/flash/native_cases.txt");
    std::vector<Case> out;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (line.empty() || line[0] == '#') continue;
        const size_t sep = line.find(" :: ");
        if (sep == std::string::npos) continue;
        Case c;
        c.line = n;
        c.source = line.substr(sep + 4);
        std::istringstream head(line.substr(0, sep));
        std::string mode;
        head >> mode >> c.kind;
        std::getline(head >> std::ws, c.value);
        c.version = mode[0] - '0';
        if (c.kind == "string") c.value = c.value.substr(1, c.value.size() - 2);
        out.push_back(c);
    }
    return out;
}

// The DoAction tags' data, in file order.
std::vector<std::vector<uint8_t>> ReadBlocks() {
    std::ifstream f(VISTREL_TEST_DATA "/flash/script/native_cases.swf", std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> out;
    if (b.size() < 9) return out;
    const int nbits = b[8] >> 3;
    size_t p = 8 + (5 + 4 * nbits + 7) / 8 + 4;
    while (p + 2 <= b.size()) {
        const int head = b[p] | b[p + 1] << 8;
        p += 2;
        size_t len = head & 63;
        if (len == 63) {
            if (p + 4 > b.size()) break;
            len = b[p] | b[p + 1] << 8 | b[p + 2] << 16 | static_cast<size_t>(b[p + 3]) << 24;
            p += 4;
        }
        if (len > b.size() - p) break;
        if (head >> 6 == 12) out.emplace_back(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + len));
        if (head >> 6 == 0) break;
        p += len;
    }
    return out;
}

uint64_t BitsOf(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

TEST(NativeCases, ScriptsCallTheDateAndMathNatives) {
    VYSetLocation(0, false);
    const std::vector<Case> cases = ReadCases();
    const std::vector<std::vector<uint8_t>> blocks = ReadBlocks();
    ASSERT_FALSE(cases.empty());
    ASSERT_EQ(cases.size(), blocks.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.source);
        testing::MovieBytes m(1);
        m.Tag(12, blocks[i]);
        m.Show();
        m.End();
        std::vector<uint8_t> bytes = m.Bytes();
        bytes[3] = static_cast<uint8_t>(c.version);
        TestPlayer p;
        RecordingDisplay display(&p);
        p.Level0()->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        p.Level0()->PushDataComplete();
        ScriptAtom v, where;
        p.GetVariable(p.level0, "r", v, where);
        ASSERT_EQ(std::string(v.TypeOf()), c.kind);
        if (c.kind == "number") {
            const double got = v.value.number;
            if (c.value == "NaN") {
                EXPECT_TRUE(std::isnan(got)) << got;
            } else {
                const double want = c.value == "Infinity"    ? HUGE_VAL
                                    : c.value == "-Infinity" ? -HUGE_VAL
                                                             : std::strtod(c.value.c_str(), nullptr);
                EXPECT_EQ(BitsOf(got), BitsOf(want)) << got << " want " << want;
            }
        } else if (c.kind == "string") {
            EXPECT_EQ(std::string(v.value.string), c.value);
        } else if (c.kind == "boolean") {
            EXPECT_EQ(v.value.boolean ? "true" : "false", c.value);
        }
    }
}

}  // namespace
}  // namespace flash
