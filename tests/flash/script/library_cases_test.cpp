// Scripts over the class library (tests/data/flash/library_cases.txt, written with its random
// String and Array cases by make_library_cases.py, whose python model applies the library's
// clamping and separator rules to python's own strings and lists; compiled by the kit into
// script/library_cases.swf and read back by yaswfp): each case runs as the only DoAction of a
// one-frame movie on a headless player that loaded the library; r is compared by kind and value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "flash/core/engine_strings.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"
#include "host/core/status.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

struct Case {
    int line = 0;
    std::string kind, value, source;
};

std::vector<Case> ReadCases() {
    std::ifstream in(VISTREL_TEST_DATA "/flash/library_cases.txt");
    std::vector<Case> out;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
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
        if (c.kind == "string") c.value = c.value.substr(1, c.value.size() - 2);
        out.push_back(c);
    }
    return out;
}

// The DoAction tags' data, in file order.
std::vector<std::vector<uint8_t>> ReadBlocks() {
    std::ifstream f(VISTREL_TEST_DATA "/flash/script/library_cases.swf", std::ios::binary);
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

TEST(LibraryCases, ScriptsOverTheClassLibrary) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const std::vector<Case> cases = ReadCases();
    const std::vector<std::vector<uint8_t>> blocks = ReadBlocks();
    ASSERT_GT(cases.size(), 2000u);
    ASSERT_EQ(cases.size(), blocks.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.source);
        testing::MovieBytes m(1);
        m.Tag(12, blocks[i]);
        m.Show();
        m.End();
        std::vector<uint8_t> bytes = m.Bytes();
        bytes[3] = 5;
        HeadlessPlayer p;
        ASSERT_NE(nullptr, p.GlobalObject()->FindVariable("XML"));
        p.Level0()->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        p.Level0()->PushDataComplete();
        ScriptAtom v, where;
        p.GetVariable(p.FindLayer(0), "r", v, where);
        ASSERT_EQ(std::string(v.TypeOf()), c.kind);
        if (c.kind == "number") {
            const double got = v.value.number;
            const double want = c.value == "NaN"         ? NAN
                                : c.value == "Infinity"  ? HUGE_VAL
                                : c.value == "-Infinity" ? -HUGE_VAL
                                                         : std::strtod(c.value.c_str(), nullptr);
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got)) << got;
            } else if (c.source.find("LOG2E") != std::string::npos) {
                EXPECT_NEAR(want, got, 1e-15);  // within rounding
            } else {
                EXPECT_EQ(BitsOf(want), BitsOf(got)) << got << " want " << want;
            }
        } else if (c.kind == "string") {
            char* s = p.ToString(v);
            EXPECT_EQ(c.value, s ? s : "<null>");
            FreeStr(s);
        } else if (c.kind == "boolean") {
            EXPECT_EQ(c.value, v.value.boolean ? "true" : "false");
        }
    }
}

}  // namespace
}  // namespace flash
