// The parser against expat on the documents of tests/data/xml/corpus (make_corpus.py): element
// names, attribute pairs with converted values and character data from the event parse, and the
// document tree after the whitespace rule from the document parse, equal expat's on every document.
// A table lists where the parser differs from expat on purpose.
#include <gtest/gtest.h>

#include <expat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "tests/smil/xml/xml_fixture.h"

namespace {

// What expat reports, as the lines the event log writes: character data gathered between any two
// markup events; CDATA sections as one "cdata" line; the XML declaration is not reported.
struct ExpatLog {
    std::vector<std::string> lines;
    std::string chars;
    bool inCData = false;
    std::string cdata;
    void Flush() {
        if (!chars.empty()) lines.push_back("chars " + chars);
        chars.clear();
    }
};

std::string Expat(const std::string& bytes, std::vector<std::string>* out) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    ExpatLog log;
    XML_SetUserData(parser, &log);
    XML_SetElementHandler(
        parser,
        [](void* u, const XML_Char* name, const XML_Char** atts) {
            auto* l = static_cast<ExpatLog*>(u);
            l->Flush();
            std::string line = std::string("start ") + name;
            for (size_t i = 0; atts[i]; i += 2) line += std::string(" ") + atts[i] + "=" + atts[i + 1];
            l->lines.push_back(line);
        },
        [](void* u, const XML_Char* name) {
            auto* l = static_cast<ExpatLog*>(u);
            l->Flush();
            l->lines.push_back(std::string("end ") + name);
        });
    XML_SetCharacterDataHandler(parser, [](void* u, const XML_Char* s, int n) {
        auto* l = static_cast<ExpatLog*>(u);
        (l->inCData ? l->cdata : l->chars).append(s, static_cast<size_t>(n));
    });
    XML_SetCommentHandler(parser, [](void* u, const XML_Char* s) {
        auto* l = static_cast<ExpatLog*>(u);
        l->Flush();
        if (*s) l->lines.push_back(std::string("comment ") + s);
    });
    XML_SetProcessingInstructionHandler(parser, [](void* u, const XML_Char* target, const XML_Char* data) {
        auto* l = static_cast<ExpatLog*>(u);
        l->Flush();
        l->lines.push_back(std::string("pi ") + target + " " + data);
    });
    XML_SetCdataSectionHandler(
        parser,
        [](void* u) {
            auto* l = static_cast<ExpatLog*>(u);
            l->Flush();
            l->inCData = true;
            l->cdata.clear();
        },
        [](void* u) {
            auto* l = static_cast<ExpatLog*>(u);
            l->inCData = false;
            if (!l->cdata.empty()) l->lines.push_back("cdata " + l->cdata);
        });
    const bool ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
    std::string error = ok ? "" : XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    *out = log.lines;
    return error;
}

// Character data as expat hands it on: the five entities and numeric references decoded (written
// here apart from the parser, from the XML rules).
std::string Decode(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        if (raw[i] != '&') {
            out += raw[i++];
            continue;
        }
        const size_t semi = raw.find(';', i);
        const std::string name = raw.substr(i + 1, semi - i - 1);
        i = semi + 1;
        if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "amp") out += '&';
        else if (name == "apos") out += '\'';
        else if (name == "quot") out += '"';
        else {
            const unsigned long c = name[1] == 'x' ? std::stoul(name.substr(2), nullptr, 16) : std::stoul(name.substr(1));
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    return out;
}

// Our event lines in expat's form: start and end of document and the XML declaration dropped, an
// instruction's pairs written as its data, character data decoded (the event parse hands it raw).
std::vector<std::string> OursAsExpat(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line == "startdoc" || line == "enddoc" || line.rfind("pi xml ", 0) == 0) continue;
        if (line.rfind("pi ", 0) == 0) {
            std::istringstream in(line.substr(3));
            std::string target, pair, data;
            in >> target;
            while (in >> pair) {
                const size_t eq = pair.find('=');
                data += (data.empty() ? "" : " ") + pair.substr(0, eq + 1) + "\"" + pair.substr(eq + 1) + "\"";
            }
            out.push_back("pi " + target + " " + data);
        } else if (line.rfind("chars ", 0) == 0) {
            out.push_back("chars " + Decode(line.substr(6)));
        } else {
            out.push_back(line);
        }
    }
    return out;
}

// The whitespace rule of the document parse, on expat's character data: runs inside become one
// space, a leading or trailing run goes unless it is exactly one space.
std::string Collapse(const std::string& s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        if (!space(s[i])) {
            out += s[i++];
            continue;
        }
        const size_t start = i;
        while (i < s.size() && space(s[i])) ++i;
        const bool edge = start == 0 || i == s.size();
        const bool single = i - start == 1 && s[start] == ' ';
        if (!edge || single) out += ' ';
    }
    return out;
}

// expat's lines as the document parse keeps them: elements and collapsed character data only.
std::vector<std::string> DocumentLines(const std::vector<std::string>& expat) {
    std::vector<std::string> out;
    for (const std::string& line : expat) {
        if (line.rfind("start ", 0) == 0 || line.rfind("end ", 0) == 0) out.push_back(line);
        else if (line.rfind("chars ", 0) == 0) {
            const std::string c = Collapse(line.substr(6));
            if (!c.empty()) out.push_back("chars " + c);
        }
    }
    return out;
}

void TreeLines(const XMLElementRecord& e, const std::string& root, std::vector<std::string>* out) {
    const std::string name = e.identifier == 1 ? root : e.name;
    std::string line = "start " + name;
    for (const XMLAttributeRecord* a = e.attributes; a && a->identifier; ++a)
        line += std::string(" ") + a->name + "=" + a->valueStr;
    out->push_back(line);
    for (const XMLContentRecord* c = e.contents; c && c->kind; ++c) {
        if (c->kind == kXMLContentTypeCharData) out->push_back(std::string("chars ") + c->actualContent.charData);
        else TreeLines(c->actualContent.element, root, out);
    }
    out->push_back("end " + name);
}

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

TEST(XMLAgainstExpat, EveryCorpusDocumentGivesExpatsElementsAttributesAndText) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(VISTREL_TEST_DATA "/xml/corpus"))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 40u);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::string bytes = Read(path);
        std::vector<std::string> expat;
        ASSERT_EQ(Expat(bytes, &expat), "");

        XMLParser events;
        EventLog log;
        log.Install(events.ci);
        ASSERT_EQ(events.Parse(bytes, kXMLParseFlagEventParseOnly, nullptr), kErrNone) << events.Error();
        EXPECT_EQ(Join(OursAsExpat(log.lines)), Join(expat));

        // The document parse, with the document element's name registered (identifier 1), so that
        // what comes before it is skipped; every other name comes back as read.
        std::string root;
        for (const std::string& l : expat)
            if (l.rfind("start ", 0) == 0) {
                root = l.substr(6, l.find(' ', 6) - 6);
                break;
            }
        XMLParser document;
        UInt32 id = 0;
        ASSERT_EQ(XMLParseAddElement(document.ci, root.data(), 0, &id, 0), kErrNone);
        XMLDoc doc = nullptr;
        ASSERT_EQ(document.Parse(bytes, 0, &doc), kErrNone) << document.Error();
        ASSERT_NE(doc, nullptr);
        std::vector<std::string> tree;
        TreeLines(doc->rootElement, root, &tree);
        XMLParseDisposeXMLDoc(document.ci, doc);
        EXPECT_EQ(Join(tree), Join(DocumentLines(expat)));
    }
}

// Where the parser differs from expat on purpose: what each gives for the same text.
TEST(XMLAgainstExpat, DeliberateDifferences) {
    struct Case {
        const char* what;
        const char* text;
        UInt32 flags;
        bool expatAccepts;
        const char* ours;  // the event lines, or the failure
    };
    const Case cases[] = {
        {"character data arrives raw", "<a>&amp;&#65;</a>", 0, true, "start a|chars &amp;&#65;|end a|"},
        {"an end tag matches by prefix", "<a>x</ab>", 0, false, "start a|chars x|end a|"},
        {"single quotes are refused", "<a b='1'/>", 0, true, "-2158 Opening quote in attribute not found"},
        {"unquoted values with flag 2", "<a b=1 />", kXMLParseFlagAllowUnquotedValues, false, "start a b=1|end a|"},
        {"several top-level elements", "<a/><b/>", 0, false, "start a|end a|start b|end b|"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expat;
        EXPECT_EQ(Expat(c.text, &expat).empty(), c.expatAccepts) << c.what;
        XMLParser p;
        EventLog log;
        log.Install(p.ci);
        const VYStatus err = p.Parse(c.text, c.flags | kXMLParseFlagEventParseOnly, nullptr);
        std::string ours;
        if (err) {
            ours = std::to_string(err) + " " + p.Error().substr(0, p.Error().rfind(" @"));
        } else {
            for (const std::string& l : log.lines)
                if (l != "startdoc" && l != "enddoc") ours += l + "|";
        }
        EXPECT_EQ(ours, c.ours) << c.what;
    }
    // An element registered as self-contained ends at its start tag; expat wants its end tag.
    std::vector<std::string> expat;
    EXPECT_FALSE(Expat("<r><img>after</r>", &expat).empty());
    XMLParser p;
    UInt32 r = 0, img = 0;
    XMLParseAddElement(p.ci, const_cast<char*>("r"), 0, &r, 0);
    XMLParseAddElement(p.ci, const_cast<char*>("img"), 0, &img, kXMLElementAlwaysSelfContained);
    XMLDoc doc = nullptr;
    ASSERT_EQ(p.Parse("<r><img>after</r>", 0, &doc), kErrNone);
    EXPECT_EQ(DumpElement(doc->rootElement), "#1{#2,'after'}");
    XMLParseDisposeXMLDoc(p.ci, doc);
}

}  // namespace
