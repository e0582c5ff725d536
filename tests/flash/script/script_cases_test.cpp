// The interpreter's case table (tests/data/flash/script_cases.txt): each case's actions, compiled
// by the kit into script_cases.swf and read back by yaswfp, run as the only DoAction of a one-frame
// movie of the case's version on the headless player; r is read back and compared by kind and
// value, numbers bit for bit (any NaN matching NaN).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "flash/core/multibyte.h"
#include "flash/script/action_table.h"
#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"
#include "host/settings/settings.h"
#include "tests/flash/player/splayer_test_player.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

// One line of the case table. The n-th Case belongs to the n-th DoAction block of the movie, so
// the two are paired by order alone; line serves the failure messages.
struct Case {
    int line = 0;
    int version = 5;
    bool strict = false;
    bool japanese = false;
    std::string kind;
    std::string value;
    std::string source;
};

// Turns each \xHH into the one byte it names and copies everything else, including a backslash
// that starts no such escape: a\x41b becomes aAb.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            out.push_back(static_cast<char>(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16)));
            // Together with the loop's own step this passes the four characters of the escape.
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// A line reads mode, kind, value, then " :: " and the source: "5 number 3 :: r = 1 + 2" gives
// version 5, kind number, value 3. Empty lines, # lines and lines without the separator give no
// Case but still count in n, so Case::line matches the text file.
std::vector<Case> ReadCases() {
    std::ifstream in(VISTREL_TEST_DATA "/flash/script_cases.txt");
    std::vector<Case> out;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (line.empty() || line[0] == '#') continue;
        // The first separator splits the line, so the source may hold another one but the value
        // may not.
        const size_t sep = line.find(" :: ");
        if (sep == std::string::npos) continue;
        Case c;
        c.line = n;
        c.source = line.substr(sep + 4);
        std::istringstream head(line.substr(0, sep));
        std::string mode;
        head >> mode >> c.kind;
        // The rest of the head is taken whole, since a value may contain spaces. A kind with
        // nothing after it leaves the value empty.
        std::getline(head >> std::ws, c.value);
        // The version is the mode's first character, a single digit; the letters after it may come
        // in any order.
        c.version = mode[0] - '0';
        c.strict = mode.find('s') != std::string::npos;
        c.japanese = mode.find('j') != std::string::npos;
        // A string value is written between two delimiters, which come off before the escapes are
        // read. Both must be there: substr(1) throws on an empty value.
        if (c.kind == "string") c.value = Unescape(c.value.substr(1, c.value.size() - 2));
        out.push_back(c);
    }
    return out;
}

// The DoAction tags' data, in file order.
std::vector<std::vector<uint8_t>> ReadBlocks() {
    std::ifstream f(VISTREL_TEST_DATA "/flash/script/script_cases.swf", std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> out;
    // Eight header bytes and the byte that opens the frame rectangle are needed below. A file that
    // can't be opened also ends here, and the callers' size checks then fail.
    if (b.size() < 9) return out;
    const int nbits = b[8] >> 3;
    // The rectangle is 5 bits of width and four fields of nbits each, rounded up to whole bytes; 4
    // bytes of frame rate and count follow. With nbits 15 it takes 9 bytes and the first tag is at
    // 8 + 9 + 4 = 21.
    size_t p = 8 + (5 + 4 * nbits + 7) / 8 + 4;
    while (p + 2 <= b.size()) {
        // Little-endian, with the tag code in the upper ten bits and the length in the lower six:
        // 0x033F is code 12 with length 63.
        const int head = b[p] | b[p + 1] << 8;
        p += 2;
        size_t len = head & 63;
        // 63 isn't a length but the mark that a 32-bit length follows.
        if (len == 63) {
            if (p + 4 > b.size()) break;
            len = b[p] | b[p + 1] << 8 | b[p + 2] << 16 | static_cast<size_t>(b[p + 3]) << 24;
            p += 4;
        }
        // p can't exceed b.size() here, so the subtraction doesn't wrap. A tag cut short ends the
        // scan, and the missing block shows up in the callers' count check.
        if (len > b.size() - p) break;
        if (head >> 6 == 12) out.emplace_back(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + len));
        if (head >> 6 == 0) break;
        p += len;
    }
    return out;
}

// Turns the Japanese script setting on for one case and off again at the end of its scope. The
// double-byte state is reset after each change of the setting. Declare it before the TestPlayer:
// it is then destroyed after it, and the setting lasts for the player's whole life.
struct SystemScript {
    explicit SystemScript(bool japanese) : on(japanese) {
        if (!on) return;
        VYSetUserDefault(kVYScriptKey, "1");
        ResetPlayerDoubleByteState();
    }
    ~SystemScript() {
        if (!on) return;
        VYRemoveUserDefault(kVYScriptKey);
        ResetPlayerDoubleByteState();
    }
    // Remembered so that the destructor undoes only what the constructor did.
    bool on;
};

// Comparing the bits tells -0 from 0, which == doesn't.
uint64_t BitsOf(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

TEST(ScriptCases, EveryCaseStoresItsValue) {
    const std::vector<Case> cases = ReadCases();
    const std::vector<std::vector<uint8_t>> blocks = ReadBlocks();
    // Without this bound two unreadable files would give zero cases and zero blocks, and the test
    // would pass having run nothing.
    ASSERT_GT(cases.size(), 200u);
    ASSERT_EQ(cases.size(), blocks.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.source);
        SystemScript script(c.japanese);
        testing::MovieBytes m(1);
        m.Tag(12, blocks[i]);
        m.Show();
        m.End();
        std::vector<uint8_t> bytes = m.Bytes();
        // Byte 3 of a SWF header is the version, so the same compiled block runs under the rules
        // the case asks for.
        bytes[3] = static_cast<uint8_t>(c.version);
        TestPlayer p;
        RecordingDisplay display(&p);
        p.Level0()->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        p.Level0()->PushDataComplete();
        EXPECT_EQ(p.started, 1);
        ScriptAtom v, where;
        p.GetVariable(p.level0, "r", v, where);
        EXPECT_EQ(std::string(v.TypeOf()), c.kind);
        // The member of v.value read below is chosen by the expected kind, so a mismatch ends the
        // case here.
        if (std::string(v.TypeOf()) != c.kind) continue;
        if (c.kind == "number") {
            const double got = v.value.number;
            if (c.value == "NaN") {
                EXPECT_TRUE(std::isnan(got)) << got;
            } else {
                // An expected "-0" parses to negative zero, and the bit comparison then rejects a
                // plain 0.
                const double want = c.value == "Infinity"    ? HUGE_VAL
                                    : c.value == "-Infinity" ? -HUGE_VAL
                                                             : std::strtod(c.value.c_str(), nullptr);
                EXPECT_EQ(BitsOf(got), BitsOf(want)) << got << " want " << want;
            }
        } else if (c.kind == "string") {
            EXPECT_EQ(std::string(v.value.string), c.value);
        } else if (c.kind == "boolean") {
            // Kinds without a branch here, such as undefined, are compared by kind alone.
            EXPECT_EQ(v.value.boolean ? "true" : "false", c.value);
        }
        EXPECT_EQ(p.actionContext, nullptr);
        EXPECT_EQ(p.actionDepth, 0);
    }
}

std::vector<std::string> ReadLines(const char* path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// The values of a Push record, counted as the format lays them out (yaswfp lists each alone).
int PushValues(const unsigned char* p, const unsigned char* end) {
    int n = 0;
    while (p < end) {
        const int type = *p++;
        ++n;
        // A string has no length of its own and runs to its NUL, which is stepped over too.
        if (type == 0) {
            while (p < end && *p) ++p;
            ++p;
        } else {
            // Operand bytes by type. The data 0 'l' 0 7 1 0 0 0 counts as two values: the string
            // takes three bytes, then type 7 and its four operand bytes take the rest. A type of
            // 10 or above counts as a value without operands.
            static const int kSize[10] = {0, 4, 0, 0, 1, 1, 8, 4, 1, 2};
            p += type < 10 ? kSize[type] : 0;
        }
    }
    return n;
}

TEST(ScriptCases, CallRunsAFramesActionsBeforeTheCallerGoesOn) {
    // Frame 0: Call "2", then after = r and DefineLocal of l. Frame 2 (index 1): r = "called" and
    // a DefineLocal that stays in the Call's own context.
    const std::vector<uint8_t> frame0 = {0x96, 3, 0, 0, '2', 0, 0x9E, 0, 0,                        // call "2"
                                         0x96, 7, 0, 0, 'a', 'f', 't', 'e', 'r', 0, 0x96, 3, 0, 0, 'r', 0,  // after = r
                                         0x1C, 0x1D, 0};
    // The two bytes after each 0x96 are the record's length and must follow any change to the
    // strings: 11 covers both strings with their type bytes and NULs.
    const std::vector<uint8_t> frame1 = {0x96, 11, 0, 0, 'r', 0, 0, 'c', 'a', 'l', 'l', 'e', 'd', 0, 0x1D,
                                         0x96, 8, 0, 0, 'l', 0, 7, 1, 0, 0, 0, 0x3C, 0};
    testing::MovieBytes m(2);
    m.Tag(12, frame0);
    m.Show();
    m.Tag(12, frame1);
    m.Show();
    m.End();
    std::vector<uint8_t> bytes = m.Bytes();
    TestPlayer p;
    RecordingDisplay display(&p);
    p.Level0()->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
    p.Level0()->PushDataComplete();
    // after copies r right behind the Call, so it can hold "called" only if the other frame's
    // actions had already finished.
    EXPECT_EQ(p.Read("after"), "string:called");
    EXPECT_EQ(p.Read("r"), "string:called");
    EXPECT_EQ(p.Read("l"), "<none>");
    EXPECT_EQ(p.actionContext, nullptr);
    EXPECT_EQ(p.stack.count, 0);
}

TEST(ScriptCases, TheDescriptorTableAgreesWithYaswfpsActionTable) {
    // yaswfp's spellings of two names, and the codes of later versions that this player steps over.
    const std::map<std::string, std::string> spelt = {{"PrevFrame", "PreviousFrame"}, {"ToggleQualty", "ToggleQuality"}};
    int named = 0;
    for (const std::string& line : ReadLines(VISTREL_TEST_DATA "/flash/script/yaswfp_actions.txt")) {
        // Two hex digits, a blank and a name need at least four characters.
        if (line.size() < 4) continue;
        const int code = static_cast<int>(std::strtol(line.substr(0, 2).c_str(), nullptr, 16));
        std::string name = line.substr(3);
        ASSERT_EQ(name.rfind("Action", 0), 0u) << line;
        name = name.substr(6);
        // Maps the list's spelling to the player's before the comparison.
        if (spelt.count(name)) name = spelt.at(name);
        SCOPED_TRACE(line);
        if (const char* ours = ActionName(code)) {
            EXPECT_EQ(std::string(ours), name);
            ++named;
        } else {
            // Not an action of this player: stepped over (with its operands from 0x80 up).
            EXPECT_EQ(gActionArgTable[code], 0);
        }
    }
    // Keeps the test from passing on an unreadable list or on a table that names hardly anything.
    EXPECT_GT(named, 80);
}

TEST(ScriptCases, StraightLineCasesRunYaswfpsListing) {
    const std::vector<Case> cases = ReadCases();
    const std::vector<std::vector<uint8_t>> blocks = ReadBlocks();
    const std::vector<std::string> listing = ReadLines(VISTREL_TEST_DATA "/flash/script/script_cases_listing.txt");
    ASSERT_EQ(cases.size(), blocks.size());
    ASSERT_GE(listing.size(), cases.size());
    int compared = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        bool straight = listing[i] != "-";
        // The listing follows the order of the code, the trace the order of execution, and the two
        // agree only where nothing branches or calls. The search is plain text, so a name
        // containing "new" drops its case too; that costs coverage, which the count at the end
        // bounds.
        for (const char* w : {"if ", "jump", "function", "with", "call", "new", "&&", "||"}) {
            if (c.source.find(w) != std::string::npos) straight = false;
        }
        if (!straight) continue;
        SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.source);
        SystemScript script(c.japanese);
        testing::MovieBytes m(1);
        m.Tag(12, blocks[i]);
        m.Show();
        m.End();
        std::vector<uint8_t> bytes = m.Bytes();
        bytes[3] = static_cast<uint8_t>(c.version);
        TestPlayer p;
        RecordingDisplay display(&p);
        std::string ran;
        // Both hooks must be set before the movie's bytes are pushed, since the actions run during
        // the push.
        p.actionTraceData = &ran;
        p.actionTrace = [](void* data, const ActionTrace& t) {
            auto* out = static_cast<std::string*>(data);
            // A record pushing two values adds "96 96", because the listing has one entry for each
            // value.
            const int n = t.code == 0x96 ? PushValues(t.data, t.data + t.length) : 1;
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", t.code);
            for (int k = 0; k < n; ++k) *out += (out->empty() ? "" : " ") + std::string(hex);
        };
        p.Level0()->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        p.Level0()->PushDataComplete();
        EXPECT_EQ(ran, listing[i]);
        ++compared;
    }
    EXPECT_GT(compared, 150);
}

}  // namespace
}  // namespace flash
