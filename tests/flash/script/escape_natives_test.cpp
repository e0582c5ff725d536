// escape, unescape, parseInt, parseFloat, trace and XML escaping through the native procedure;
// the decoding of one character and of a query. Outside truth: python3's urllib.parse and int()
// on random texts (tests/data/flash/escape_truth.txt, made by make_escape_truth.py beside it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "flash/script/escape_natives.h"
#include "tests/flash/player/splayer_test_player.h"

namespace flash {
namespace {

// Drives the native procedure without any script: Run fills a NativeInfo by hand, calls EscapeProc
// and turns the result into text. The tables make a new Call, and so a new player, for each row,
// so nothing a row leaves behind reaches the next.
struct Call {
    TestPlayer p;
    // The native's result for data and the string (and radix) arguments, as "kind:text".
    std::string Run(uint32_t data, const char* arg, const char* radix = nullptr) {
        NativeInfo info;
        info.player = &p;
        ScriptAtom args[2];
        if (arg) args[0].SetString(const_cast<char*>(arg), 1);
        if (radix) args[1].SetString(const_cast<char*>(radix), 1);
        info.args = args;
        // The count, not the array's size, says what was passed. A null arg makes it 0 even when a
        // radix is given, which is how the row without arguments is built.
        info.numArgs = arg ? (radix ? 2 : 1) : 0;
        info.data = data;
        EscapeProc(info);
        // The kind goes in front so that the number 8 and the string "8" compare as different; an
        // undefined result reads "undefined:" with no text after it.
        return std::string(info.result.TypeOf()) + ":" + p.Str(info.result);
    }
};

TEST(EscapeNatives, TheCasesOfEachFunction) {
    struct Case {
        uint32_t data;
        const char* arg;
        const char* radix;
        const char* want;
    };
    // The parseInt rows fix the prefix rules: "010" is octal and gives 8, but "019" holds a 9 and
    // is read as decimal 19. A minus keeps the octal reading (-8) while a plus loses it (10). The
    // hex prefix needs a small x, so "0X1A" stops after its zero, and a sign before 0x gives NaN.
    // Radix 1 and 37 lie outside 2 to 36 and give NaN.
    const Case cases[] = {
        {kVYEscape, "a b&c", nullptr, "string:a%20b%26c"},
        {kVYEscape, "\xE9-_.", nullptr, "string:%E9%2D%5F%2E"},
        {kVYUnescape, "a%20b+c", nullptr, "string:a b c"},
        {kVYUnescape, "%41%4a%4A", nullptr, "string:AJJ"},
        {kVYParseInt, "0x1A", nullptr, "number:26"},
        {kVYParseInt, "010", nullptr, "number:8"},
        {kVYParseInt, "019", nullptr, "number:19"},
        {kVYParseInt, "12px", nullptr, "number:12"},
        {kVYParseInt, "px", nullptr, "number:NaN"},
        {kVYParseInt, "ff", "16", "number:255"},
        {kVYParseInt, "10", "37", "number:NaN"},
        {kVYParseInt, "10", "1", "number:NaN"},
        {kVYParseInt, "-0x1A", nullptr, "number:NaN"},
        {kVYParseInt, "-010", nullptr, "number:-8"},
        {kVYParseInt, "+010", nullptr, "number:10"},
        {kVYParseInt, "0X1A", nullptr, "number:0"},
        {kVYParseInt, " \t-12", nullptr, "number:-12"},
        {kVYParseInt, "z", "36", "number:35"},
        {kVYParseFloat, "3.5e2xyz", nullptr, "number:350"},
        {kVYParseFloat, "abc", nullptr, "number:NaN"},
        {kVYParseFloat, " -0.25", nullptr, "number:-0.25"},
        {kVYTrace, "hello", nullptr, "undefined:"},
        {kVYEscapeXML, "<a href=\"x\">'&'</a>", nullptr, "string:&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;"},
        {kVYEscape, nullptr, nullptr, "undefined:"},
        {9, "x", nullptr, "undefined:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arg ? c.arg : "<none>") + " data " + std::to_string(c.data));
        Call call;
        EXPECT_EQ(call.Run(c.data, c.arg, c.radix), c.want);
    }
}

TEST(EscapeNatives, BrokenEscapesNeverReadPastTheTerminator) {
    struct Case {
        const char* text;
        long consumed;
        const char* out;
    };
    // A broken escape writes nothing but still moves on: "%4G" uses up all three characters, while
    // "%G1" stops after the G and leaves the 1 to be read as plain text. At the terminator nothing
    // is consumed, so a caller that loops must test for the end itself.
    const Case cases[] = {
        {"%", 1, ""},         {"%4", 2, ""},   {"%G1", 2, ""}, {"%4G", 3, ""},
        {"%41", 3, "A"},      {"+", 1, " "},   {"x", 1, "x"},  {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Exactly the text and its terminator, so that a read past it is caught under ASan.
        std::vector<char> buf(c.text, c.text + std::strlen(c.text) + 1);
        URLBuilder out;
        const char* after = ExtractCharacter(buf.data(), &out);
        EXPECT_EQ(after - buf.data(), c.consumed);
        EXPECT_STREQ(out.Text(), c.out);
    }
}

TEST(EscapeNatives, DecodeQueryString) {
    TestPlayer p;
    // A name without "=" becomes an empty string, a pair without a name is dropped, and %41 is
    // decoded in the value.
    DecodeQueryString(p.level0, "a=1&b&=3&c=%41");
    EXPECT_EQ(p.Read("a"), "string:1");
    EXPECT_EQ(p.Read("b"), "string:");
    EXPECT_EQ(p.Read("c"), "string:A");
    EXPECT_EQ(p.level0->object->FindVariable(""), nullptr);
    // From a URL: only what follows its first '?'.
    ExtractVariables(p.a->thread, "http://h/p?u=v?w&k=%2B+");
    EXPECT_EQ(p.Read("/a:u"), "string:v?w");
    EXPECT_EQ(p.Read("/a:k"), "string:+ ");
    EXPECT_EQ(p.Read("/a:http"), "<none>");
    // Without a "?" there is no query, so the "=" in the path must not create a variable.
    ExtractVariables(p.b->thread, "http://h/p=1");
    EXPECT_EQ(p.b->thread->object->firstVariable, nullptr);
}

TEST(EscapeNatives, EncodeVariables) {
    TestPlayer p;
    ScriptObject* o = p.level0->object;
    ScriptAtom one, xy, v;
    one.SetNumber(1);
    xy.SetString(const_cast<char*>("x y&z"), 1);
    v.SetString(const_cast<char*>("6"), 1);
    o->SetSlot("$version", v, 0, 0);
    o->SetSlot("a", one, 0, 0);
    o->SetSlot("hidden", one, 0, kVYSlotDontEnum);
    o->SetSlot("b", xy, 0, 0);
    URLBuilder out;
    // Of the four slots two are left out: $version and the one flagged kVYSlotDontEnum. A space is
    // written as "+" here, where the escape function gives %20.
    EncodeVariables(out, &p, o->firstVariable);
    EXPECT_STREQ(out.Text(), "a=1&b=x+y%26z");
    URLBuilder none;
    EncodeVariables(none, &p, nullptr);
    EXPECT_STREQ(none.Text(), "");
}

// Two digits make one byte, so "2B20" becomes "+ ". An odd digit at the end is ignored.
std::string Unhex(const std::string& h) {
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2) s.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return s;
}

// Bytes above 0x7F stay as they are and the locale plays no part, which matches the ASCII-only
// folding expected of variable names.
std::string AsciiLower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    // getline reports no empty field after a final separator. For "unquote" followed by two tabs
    // it yields two fields; this adds the third, without which a line expecting empty text would
    // fail the size check below.
    if (!s.empty() && s.back() == sep) out.emplace_back();
    return out;
}

TEST(EscapeNatives, AgreesWithPythonOnRandomTexts) {
    std::ifstream in(VISTREL_TEST_DATA "/flash/escape_truth.txt");
    ASSERT_TRUE(in) << "escape_truth.txt";
    std::string line;
    int unquotes = 0, queries = 0, ints = 0;
    TestPlayer p;
    // Goes up with each query line, so that the clips, all named "q", never share a depth.
    int depth = 10;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Split(line, '\t');
        ASSERT_GE(f.size(), 3u) << line;
        if (f[0] == "unquote") {
            URLBuilder out;
            for (const char* c = f[1].c_str(); *c;) c = ExtractCharacter(c, &out);
            EXPECT_EQ(std::string(out.Text()), Unhex(f[2])) << f[1];
            ++unquotes;
        } else if (f[0] == "query") {
            // A fresh clip's timeline each time; a repeated name keeps its last value (the names of a
            // version 6 movie's variables ignore the case of ASCII letters).
            SObject* clip = p.PlaceObject(p.level0->rootObject, depth++, "q", kVYCharSprite);
            ASSERT_NE(clip, nullptr);
            DecodeQueryString(clip->thread, f[1].c_str());
            std::vector<std::pair<std::string, std::string>> want;
            // The expected pairs are hex on both sides of the "=", so a comma or "=" inside a name
            // or value cannot be taken for a separator.
            for (const std::string& pair : Split(f[2], ',')) {
                if (pair.empty()) continue;
                const size_t eq = pair.find('=');
                const std::string name = Unhex(pair.substr(0, eq));
                bool seen = false;
                for (auto& w : want) {
                    // The comma operator keeps both assignments under the if. With A=1 and then
                    // a=2, the one entry named A ends up holding 2.
                    if (AsciiLower(w.first) == AsciiLower(name)) w.second = Unhex(pair.substr(eq + 1)), seen = true;
                }
                if (!seen) want.emplace_back(name, Unhex(pair.substr(eq + 1)));
            }
            for (const auto& [name, value] : want) {
                ScriptAtom* v = clip->thread->object->FindVariable(name.c_str());
                ASSERT_NE(v, nullptr) << f[1] << " name " << name;
                EXPECT_EQ(p.Str(*v), value) << f[1] << " name " << name;
            }
            ++queries;
        } else if (f[0] == "int") {
            const double got = ParseIntText(f[1].c_str(), std::stoi(f[2]), true);
            EXPECT_EQ(got, std::stod(f[3])) << f[1] << " radix " << f[2];
            ++ints;
        }
    }
    // Every kind of line was read.
    EXPECT_TRUE(unquotes && queries && ints);
}

}  // namespace
}  // namespace flash
