// `vistrel probe` on a movie whose user data holds text in several languages, each in its own
// encoding (tests/data/text/make_fixtures.py wrote it with iconv): every entry comes out as the
// UTF-8 text the script started from, in item order, with its language or locale.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/text_fixtures.h"
#include "tests/support/tool_run.h"

namespace {

// "a96e616d" as the probe writes a key: "\xA9nam".
std::string KeyOf(const std::string& hex) {
    // Takes the hex digits two at a time: printable ASCII bytes stay as they are, the rest become
    // a backslash, an x and two uppercase digits. 00 gives \x00, 7F gives \x7F, and 7E is still a
    // plain tilde.
    std::string out;
    // An empty string gives an empty key, and an odd last digit is dropped. A pair such as "zz"
    // makes std::stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int byte = std::stoi(hex.substr(i, 2), nullptr, 16);
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", byte);
            out += buf;
        }
    }
    return out;
}

// The movie is probed twice: the JSON form is compared entry by entry with annotations.json, the
// text form is only searched for each quoted text.
TEST(ProbeAnnotations, UserDataTextsInEveryLanguage) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    std::ifstream in(TextFixturePath("annotations.json"));
    const JsonValue want = ParseJson(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // Without this floor, an empty list on both sides would agree and the loop below would check
    // nothing.
    ASSERT_GE(want.items.size(), 8u);
    const ToolRun json = RunVistrel("probe --json " + ShellQuoted(TextFixturePath("annotations.mov")));
    ASSERT_EQ(json.status, 0) << json.out;
    // Held by value, since the parsed document is a temporary that ends with this statement, while
    // the loop keeps references into the items.
    const JsonValue got = ParseJson(json.out)["annotations"];
    // Has to stop the test on a mismatch: the loop indexes both lists by the expected count.
    ASSERT_EQ(got.items.size(), want.items.size()) << json.out;
    const ToolRun text = RunVistrel("probe " + ShellQuoted(TextFixturePath("annotations.mov")));
    ASSERT_EQ(text.status, 0);
    for (size_t i = 0; i < want.items.size(); ++i) {
        const JsonValue& w = want.items[i];
        const JsonValue& g = got.items[i];
        SCOPED_TRACE(w["text"].asString());
        EXPECT_EQ(g["kind"].asString(), "text");
        EXPECT_EQ(g["key"].asString(), KeyOf(w["key"].asString()));
        EXPECT_EQ(g["text"].asString(), w["text"].asString());
        // An entry is identified either by a language number or by a locale; one expected with a
        // locale must not carry a language as well.
        if (w.has("language")) {
            EXPECT_EQ(g["language"].asInt(), w["language"].asInt());
        } else {
            EXPECT_EQ(g["locale"].asString(), w["locale"].asString());
            EXPECT_FALSE(g.has("language"));
        }
        // The text form shows the same text (the entry of no known encoding byte by byte).
        if (w["text"].asString() != "??") {
            // Both quotes are part of the search, so a longer text that merely contains this one
            // does not match.
            std::string quoted = "\"";
            quoted += w["text"].asString();
            quoted += '"';
            EXPECT_NE(text.out.find(quoted), std::string::npos) << text.out;
        }
    }
    // The doubled backslashes search for the escape as printed characters, not for the bytes D8
    // and B9.
    EXPECT_NE(text.out.find("\"\\xD8\\xB9\", language 12"), std::string::npos) << text.out;
}

// `vistrel settings` shows the text settings the global --default options set.
TEST(SettingsTool, TextSettingsFollowTheDefaults) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const ToolRun plain = RunVistrel("settings");
    ASSERT_EQ(plain.status, 0);
    // Each expected string ends in a newline, so "text region 0" cannot match the start of a
    // longer value. The order of the lines is not checked.
    for (const char* line : {"text script 0 (Roman), double-byte 0\n", "text encoding 0x00000000\n", "text region 0\n",
                             "text direction 0 (left to right)\n", "text double-click 30 ticks\n",
                             "text highlight 0xB5B5,0xD5D5,0xFFFF (theme 0xB5B5,0xD5D5,0xFFFF)\n"})
        EXPECT_NE(plain.out.find(line), std::string::npos) << line << plain.out;
    // The script alone also moves two values no option names: double-byte becomes 1 and the
    // encoding 0x19, which is 25. The highlight colour shows up in the theme's value too.
    const ToolRun set = RunVistrel(
        "--default script=25 --default region=52 --default direction=-1 --default doubleClickTime=20 "
        "--default highlightColor=0xFFFF,0,0 settings");
    ASSERT_EQ(set.status, 0);
    for (const char* line : {"text script 25 (simplified Chinese), double-byte 1\n", "text encoding 0x00000019\n",
                             "text region 52\n", "text direction -1 (right to left)\n", "text double-click 20 ticks\n",
                             "text highlight 0xFFFF,0x0000,0x0000 (theme 0xFFFF,0x0000,0x0000)\n"})
        EXPECT_NE(set.out.find(line), std::string::npos) << line << set.out;
}

TEST(SettingsTool, FrameworkPreferencesForTheRun) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    // With no preference given, not even a heading or an empty entry may appear.
    EXPECT_EQ(RunVistrel("settings").out.find("preference "), std::string::npos);
    const ToolRun set = RunVistrel("--preference legc=1 --preference abcd=-7 settings");
    ASSERT_EQ(set.status, 0);
    EXPECT_NE(set.out.find("preference legc=1\n"), std::string::npos) << set.out;
    EXPECT_NE(set.out.find("preference abcd=-7\n"), std::string::npos) << set.out;
    // This name has six characters where the accepted ones above have four; the run ends with
    // status 2 and repeats the refused option.
    const ToolRun bad = RunVistrel("--preference legacy=1 settings", true);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("--preference legacy=1"), std::string::npos) << bad.out;
}

}  // namespace
