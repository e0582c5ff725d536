// The script XML tokenizer: the documented items and failures as a table (every status reached),
// entity decoding in place, the tag's attribute calls, and well-formed documents tokenized to the
// items python3's expat reports for them (tests/data/flash/xml/make_expat_tokens.py).
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/script/xml_parser.h"

namespace {

using flash::XMLParser;
using flash::XMLTag;

// One item as text: "status type empty text [name=value ...]" (attributes in list order).
std::string Describe(int status, const XMLTag& t) {
    // A failure is reduced to its number, so the tag's contents after a failed call are not
    // compared.
    std::string s = std::to_string(status);
    if (status != 0) return s;
    // One space ends the type and the text follows as it is, so "0 3   hi" means text of two
    // blanks and "hi", and "0 3 " means empty text. A null text is spelled out because appending a
    // null char pointer to a std::string is undefined.
    s += " " + std::to_string(t.type) + (t.empty ? " empty " : " ") + (t.text ? t.text : "(null)");
    for (const flash::XMLAttr* a = t.attributes; a; a = a->next) s += std::string(" ") + a->name + "=" + a->value;
    return s;
}

std::vector<std::string> Tokenize(const char* text, int ignoreWhite) {
    XMLParser p;
    // The 1 asks for a copy: entities are decoded in place, and string literals must not be
    // written to.
    p.StartParse(const_cast<char*>(text), 1, ignoreWhite);
    std::vector<std::string> out;
    XMLTag t;
    // The bound ends the test even if the tokenizer never returns a nonzero status. That status is
    // pushed before the break, so a complete list ends with it.
    for (int i = 0; i < 100; ++i) {
        const int st = p.GetNext(t, flash::kVYXMLEntities);
        out.push_back(Describe(st, t));
        if (st != 0) break;
    }
    return out;
}

TEST(XMLParserTest, DocumentedItemsAndStatuses) {
    struct Case {
        const char* text;
        int ignoreWhite;
        std::vector<std::string> items;
    };
    // Status -7 is not in this table, since it takes a failing allocation. Attributes are expected
    // newest first, hence y before x. A numeric entity above 255 becomes two bytes, high byte
    // first: 9731 is 0x2603, giving 0x26 0x03. A decoded zero byte ends the text, so "a&#0;b"
    // reads as "a".
    const Case cases[] = {
        {"  <a>", 1, {"0 1 a", "-1"}},
        {"  hi<a>", 1, {"0 3   hi", "0 1 a", "-1"}},
        {"<a>  ", 1, {"0 1 a", "0 3 ", "-1"}},  // the empty run after skipped white space
        {"<a>  ", 0, {"0 1 a", "0 3   ", "-1"}},
        {"<a/>", 0, {"0 1 empty a", "-1"}},
        {"</a>", 0, {"0 1 /a", "-1"}},
        {"<a/b c='1'/>", 0, {"0 1 empty a/b c=1", "-1"}},
        {"<b x='1' y=\"2\">", 0, {"0 1 b y=2 x=1", "-1"}},
        {"<b x = '1'\t>", 0, {"0 1 b x=1", "-1"}},
        {"&lt;&AMP;&#65;&#9731;&nope;", 0, {"0 3 <&A\x26\x03&nope;", "-1"}},
        {"<!-- c -->x", 0, {"0 3 x", "-1"}},
        {"<![CDATA[a &amp; <b>]]>z", 0, {"0 6 a &amp; <b>", "0 3 z", "-1"}},
        {"<!DOCTYPE r [<!ELEMENT r ANY>]><r/>", 0, {"0 5 <!DOCTYPE r [<!ELEMENT r ANY>]>", "0 1 empty r", "-1"}},
        {"<?XML version='1.0'?><r>", 0, {"0 4 <?XML version='1.0'?>", "0 1 r", "-1"}},
        {"a&#0;b<r>", 0, {"0 3 a", "0 1 r", "-1"}},
        {"<a n='&lt;&#66;'>", 0, {"0 1 a n=<B", "-1"}},
        // The failures, each status once.
        {"<![CDATA[abc", 0, {"-2"}},
        {"<?xml version", 0, {"-3"}},
        {"<!DOCTYPE r [<!ELEMENT r ANY>]", 0, {"-4"}},
        {"<!-- never", 0, {"-5"}},
        {"<>", 0, {"-6"}},
        {"<abc", 0, {"-6"}},
        {"<a b>", 0, {"-6"}},
        {"<a b=1>", 0, {"-6"}},
        {"<a b='x<y'>", 0, {"-6"}},
        {"<a b='x'", 0, {"-6"}},
        {"<a b='x\ny'>", 0, {"-8"}},
        {"<a b='x\ry'>", 0, {"-8"}},
        {"<a b='xy", 0, {"-8"}},
        {"", 0, {"-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.items, Tokenize(c.text, c.ignoreWhite));
    }
}

TEST(XMLParserTest, OutOfMemoryAndOwnership) {
    // Every allocation of an item failing in turn gives -7 and leaks nothing.
    const char* text = "<a x='1' y='2'>t";
    for (long nth = 1; nth <= 6; ++nth) {
        // The count is taken outside the inner block and compared after it, when the parser and
        // the tag have been destroyed and must have given back their strings.
        const int64_t before = flash::EngineLiveStrings();
        {
            XMLParser p;
            p.StartParse(const_cast<char*>(text), 1, 0);
            XMLTag t;
            // Armed only after StartParse, so the copy of the text is not the allocation that
            // fails. Status 0 is accepted below because nth may exceed the number of allocations
            // the item makes.
            flash::EngineFailAllocation(nth);
            const int st = p.GetNext(t, flash::kVYXMLEntities);
            flash::EngineFailAllocation(0);
            EXPECT_TRUE(st == -7 || st == 0) << nth;
        }
        EXPECT_EQ(before, flash::EngineLiveStrings()) << nth;
    }
    // copy 0: the parser takes the engine string itself.
    XMLParser p;
    // The string is handed over, so the test must not free it.
    p.StartParse(flash::CreateStr("<z/>"), 0, 0);
    XMLTag t;
    EXPECT_EQ(0, p.GetNext(t, flash::kVYXMLEntities));
    EXPECT_STREQ("z", t.text);
}

TEST(XMLParserTest, UnescapeLookupAndWhitespace) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a&amp;b", "a&b"},
        {"&QUOT;&Apos;&gt;", "\"'>"},
        {"no semicolon &amp", "no semicolon &amp"},
        {"&&amp;", "&&"},
        {"&#;&#x41;&#-1;", "&#;&#x41;&#-1;"},
        {"&#255;", "\xFF"},
        {"&#256;x", "\x01"},  // 0x01 0x00: the zero ends the text
        {"&#99999999999999999999;", "\xFF\xFF"},
        {"& b;", "& b;"},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        // Decoding shortens the text inside the same buffer while s.size() keeps its old value, so
        // the result is compared as a C string, up to the first zero.
        flash::Unescape(s.data(), flash::kVYXMLEntities);
        EXPECT_STREQ(c.out, s.c_str()) << c.in;
    }
    EXPECT_STREQ("amp", flash::LookupXMLEntity('&', flash::kVYXMLEntities));
    EXPECT_STREQ("gt", flash::LookupXMLEntity('>', flash::kVYXMLEntities));
    EXPECT_EQ(nullptr, flash::LookupXMLEntity('x', flash::kVYXMLEntities));
    // Each run of white space becomes one space, also at the ends: the blank, tab, CR, LF, blank
    // between the letters shrink to one, and the final tab turns into a space.
    std::string w = " a \t\r\n b\t";
    flash::CondenseWhitespace(w.data());
    EXPECT_STREQ(" a b ", w.c_str());
    // A long run of '&' with no ';' decodes in linear time and is left as written.
    std::string amps(1 << 20, '&');
    flash::Unescape(amps.data(), flash::kVYXMLEntities);
    EXPECT_EQ(size_t{1} << 20, std::strlen(amps.c_str()));
}

TEST(XMLParserTest, TagAttributes) {
    XMLTag t;
    ASSERT_EQ(1, t.AddAttr(flash::CreateStr("Width"), flash::CreateStr("120")));
    ASSERT_EQ(1, t.AddAttr(flash::CreateStr("width"), flash::CreateStr("-7")));
    ASSERT_EQ(1, t.AddAttr(flash::CreateStr("big"), flash::CreateStr("99999999999")));
    ASSERT_EQ(1, t.AddAttr(flash::CreateStr("word"), flash::CreateStr("x1")));
    // Names match without regard to case, and a repeated name is added rather than replaced, so
    // "-7" hides the earlier "120".
    EXPECT_STREQ("-7", t.GetAttr("WIDTH"));  // the newest first
    int n = 0;
    EXPECT_EQ(1, t.GetIntAttr("width", &n));
    EXPECT_EQ(-7, n);
    // 99999999999 does not fit an int; the call still succeeds and gives the largest int, whereas
    // a value that does not start as a number, such as "x1", returns 0.
    EXPECT_EQ(1, t.GetIntAttr("big", &n));
    EXPECT_EQ(INT_MAX, n);
    EXPECT_EQ(0, t.GetIntAttr("word", &n));
    EXPECT_EQ(0, t.GetIntAttr("none", &n));
    t.Clear();
    EXPECT_EQ(nullptr, t.attributes);
    EXPECT_EQ(0, t.type);
}

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned, because a negative char would index before the digits: byte 0xE9 gives 14 and 9,
    // so "e9".
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Our items in the form of the expat file: start and end tags, joined character data, and the
// declarations and DOCTYPE as "X" lines.
std::vector<std::string> OurItems(const std::string& doc) {
    XMLParser p;
    p.StartParse(const_cast<char*>(doc.c_str()), 1, 0);
    std::vector<std::string> out;
    std::string chars;
    // Text and CDATA pieces gather until the next start or end tag. Declarations and DOCTYPE do
    // not flush, so a declaration, newline, DOCTYPE, newline and <r> give "X decl", "X doctype",
    // "T 0a0a", then the S line.
    auto flush = [&] {
        if (!chars.empty()) out.push_back("T " + ToHex(chars));
        chars.clear();
    };
    XMLTag t;
    for (;;) {
        const int st = p.GetNext(t, flash::kVYXMLEntities);
        if (st == -1) break;
        if (st != 0) {
            out.push_back("status " + std::to_string(st));
            break;
        }
        if (t.type == flash::kVYXMLText || t.type == flash::kVYXMLCData) {
            chars += t.text;
        } else if (t.type == flash::kVYXMLDeclaration) {
            out.push_back("X decl");
        } else if (t.type == flash::kVYXMLDoctype) {
            out.push_back("X doctype");
        } else if (t.text[0] == '/') {
            flush();
            out.push_back(std::string("E ") + (t.text + 1));
        } else {
            flush();
            // The set sorts the pairs, which makes the list's newest-first order irrelevant: y=2,
            // x=1 joins as x=1, a zero byte, y=2, in hex 783d3100793d32.
            std::set<std::string> pairs;
            for (const flash::XMLAttr* a = t.attributes; a; a = a->next) pairs.insert(std::string(a->name) + "=" + a->value);
            std::string joined;
            for (const std::string& s : pairs) joined += (joined.empty() ? "" : std::string(1, '\0')) + s;
            out.push_back("S " + std::string(t.text) + " " + ToHex(joined));
            // An empty tag arrives as one item but stands for both a start and an end.
            if (t.empty) out.push_back(std::string("E ") + t.text);
        }
    }
    // Text after the last tag has no later tag to flush it.
    flush();
    return out;
}

TEST(XMLParserTest, WellFormedDocumentsGiveExpatsItems) {
    std::ifstream in(VISTREL_TEST_DATA "/flash/xml/expat_tokens.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int docs = 0;
    std::string doc;
    std::vector<std::string> want;
    while (std::getline(in, line)) {
        // Each record is a "doc" line with the document in hex, which keeps its line breaks off
        // the line structure, then the expected items, then "end".
        if (line.rfind("doc ", 0) == 0) {
            doc = FromHex(line.substr(4));
            want.clear();
        } else if (line == "end") {
            ++docs;
            EXPECT_EQ(want, OurItems(doc)) << doc;
        } else {
            // "S name " with no attributes keeps its trailing space.
            want.push_back(line);
        }
    }
    // Without the count, an empty or shortened data file would pass with few or no comparisons
    // made.
    EXPECT_EQ(60, docs);
}

}  // namespace
