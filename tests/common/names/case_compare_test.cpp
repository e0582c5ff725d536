// stricmp: the signed difference of the first differing bytes after folding A to Z, and only those.
#include <gtest/gtest.h>

#include "common/names/case_compare.h"

namespace {

TEST(CaseCompare, FoldsOnlyAsciiLettersAndGivesTheSignedDifference) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"SMIL", "smil", 0},
        {"", "", 0},
        {"abc", "abd", 'c' - 'd'},
        {"ABD", "abc", 'd' - 'c'},
        {"ab", "abc", -'c'},              // the shorter text's zero byte is smaller
        {"abc", "AB", 'c'},
        {"[", "{", '[' - '{'},            // brackets are not letters: not folded
        {"@", "`", '@' - '`'},
        {"Z", "z", 0},
        {"\xC9", "\xE9", 0xC9 - 0xE9},    // bytes above 127 are compared as they are
    };
    for (const Case& c : cases) EXPECT_EQ(stricmp(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

}  // namespace
