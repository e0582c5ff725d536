/*
 * Feeds markup to edit fields through SetBuffer and compares three results: the stored character
 * codes, the format of each character and the text GetBuffer writes. Codes, Buffer, FormatAt and
 * AlignAt read a field's state for the tests, which are mostly tables run on one field. Setting
 * the text a field already writes is skipped by the field, so the loops empty it first to force a
 * real parse. Written text is also fed back in, to check that it gives the same characters and
 * formats, and expat checks the nesting of what is written for a file of generated documents.
 */
#include <expat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/flash/edittext/edit_text_fixtures.h"

namespace flash::testing {
namespace {

// The stored codes as bytes (codes above 255 high byte first), carriage returns kept.
std::string Codes(RichEdit* e) {
    // The lines are joined with nothing between them, so a line feed in the result is one the
    // field stored as a character. A code such as 0x82A0 gives the two bytes 82 A0, so byte
    // positions equal character indices only while the codes stay at or below 255.
    std::string out;
    for (int i = 0; i < e->lineCount; ++i) {
        for (int k = 0; k < e->lines[i]->length; ++k) {
            const uint16_t c = e->lines[i]->chars[k].code;
            if (c > 255) out += static_cast<char>(c >> 8);
            out += static_cast<char>(c & 0xFF);
        }
    }
    return out;
}

// The string from GetBuffer belongs to the caller, so it is copied and then released with FreeStr.
// A null result becomes "<null>", which keeps it apart from an empty text in a failed comparison.
std::string Buffer(RichEdit* e) {
    char* s = e->GetBuffer();
    std::string out = s ? s : "<null>";
    FreeStr(s);
    return out;
}

// The format of the character at index.
const ECharFormat& FormatAt(RichEdit* e, int index) {
    // A character holds only the number of its format, which CharFormatAt looks up in the field.
    // The index has to be that of a stored character, because chars[col] is read without a check.
    int row, col;
    e->IndexToRowCol(index, row, col);
    return e->CharFormatAt(e->lines[row]->chars[col].charFormat);
}
int AlignAt(RichEdit* e, int index) {
    int row, col;
    e->IndexToRowCol(index, row, col);
    return e->ParaFormatAt(e->lines[row]->chars[col].paraFormat).align;
}

// The default format of the 12-point "_sans" fields of html.swf.
const std::string kFont = "<FONT FACE=\"_sans\" SIZE=\"12\" COLOR=\"#000000\">";

TEST(EditTextHtml, TheCasesOfTheFormatAsATable) {
    TextStage s("html.swf");
    RichEdit* rich = s.Field("rich");
    RichEdit* plain = s.Field("richplain");
    ASSERT_TRUE(rich && plain);
    struct Case {
        const char* what;
        RichEdit* field;
        const char* html;
        std::string text;     // stored, carriage returns kept
        std::string written;  // GetBuffer
    };
    // Closing a paragraph stores a line feed; text outside paragraphs stores none, yet is written
    // inside a P. An inner FONT is written with just the attributes that differ from the one
    // around it: in the nested fonts row the size stays 12, so the inner tag has FACE and COLOR
    // but no SIZE.
    const std::vector<Case> cases = {
        {"a centred paragraph", rich, "<p align=\"center\">Hi</p>", "Hi\n",
         "<P ALIGN=\"CENTER\">" + kFont + "Hi</FONT></P>"},
        {"text outside paragraphs", rich, "Hi", "Hi", "<P ALIGN=\"LEFT\">" + kFont + "Hi</FONT></P>"},
        {"a br closes and reopens the paragraph when written", rich, "<P ALIGN='right'><b>a<br>b</b></P>",
         "a\nb\n", "<P ALIGN=\"RIGHT\">" + kFont + "<B>a</B></FONT></P><P ALIGN=\"RIGHT\">" + kFont + "<B>b</B></FONT></P>"},
        {"an sbr is a carriage return, written as a paragraph's end", rich, "a<sbr>b", "a\rb",
         "<P ALIGN=\"LEFT\">" + kFont + "a</FONT></P><P ALIGN=\"LEFT\">" + kFont + "b</FONT></P>"},
        {"a stray closing tag does nothing", rich, "<b>x</i>y</b>z", "xyz",
         "<P ALIGN=\"LEFT\">" + kFont + "<B>xy</B>z</FONT></P>"},
        {"entities read and written", rich, "a&lt;b&amp;c&gt;&quot;&apos;", "a<b&c>\"'",
         "<P ALIGN=\"LEFT\">" + kFont + "a&lt;b&amp;c&gt;&quot;&apos;</FONT></P>"},
        {"a plain field keeps markup as text", plain, "a<b>&amp;</b>", "a<b>&amp;</b>", "a<b>&amp;</b>"},
        {"a plain field's carriage returns become line feeds", plain, "a\rb", "a\nb", "a\rb"},
        {"nested fonts close back to the one in force", rich,
         "<font face='A'>x<font face='B' color='#ff0080'>y</font>z</font>", "xyz",
         "<P ALIGN=\"LEFT\"><FONT FACE=\"A\" SIZE=\"12\" COLOR=\"#000000\">x<FONT FACE=\"B\" COLOR=\"#FF0080\">y"
         "</FONT>z</FONT></P>"},
        {"a link with a target, its URL's entities written again", rich,
         "<a href='p?a=1&amp;b=&quot;2&quot;' target='_blank'><u>go</u></a>!", "go!",
         "<P ALIGN=\"LEFT\">" + kFont + "<A HREF=\"p?a=1&amp;b=&quot;2&quot;\" TARGET=\"_blank\"><U>go</U></A>!</FONT></P>"},
        {"a link without a target", rich, "<A HREF=\"x.html\">go</A>", "go",
         "<P ALIGN=\"LEFT\">" + kFont + "<A HREF=\"x.html\">go</A></FONT></P>"},
        {"unclosed styles close at the end", rich, "<p align='justify'><b><i>x", "x",
         "<P ALIGN=\"LEFT\">" + kFont + "<B><I>x</I></B></FONT></P>"},
        {"the empty text", rich, "", "", ""},
    };
    for (const Case& c : cases) {
        // Rows share the two fields, so the text and formats of the row before are dropped first.
        c.field->SetBuffer("");
        c.field->SetBuffer(c.html);
        EXPECT_EQ(Codes(c.field), c.text) << c.what;
        EXPECT_EQ(Buffer(c.field), c.written) << c.what;
        ExpectInvariants(c.field, c.what);
    }
}

// Sizes in points: signed ones relative to the size in force, all held to 1..127 points (twips
// stored negated); sizes and colours that are not numbers change nothing.
TEST(EditTextHtml, FontSizesAndColours) {
    TextStage s("html.swf");
    RichEdit* e = s.Field("rich");
    struct Case {
        const char* attrs;
        // The expected height in negated twips, 20 to the point: '+2' on the default 12 gives 14
        // points, -280; '-30' would give -18 points and is held to 1, -20; '200' is held to 127,
        // -2540.
        int32_t height;
        // Red is the lowest byte and the top byte is FF, so '#102030' becomes 0xFF302010. A colour
        // without the '#', or without exactly six hex digits, leaves the default black.
        uint32_t color;
    } cases[] = {
        {"size='200'", -2540, 0xFF000000u},
        {"size='+2'", -280, 0xFF000000u},
        {"size='-2'", -200, 0xFF000000u},
        {"size='0'", -20, 0xFF000000u},
        {"size='-30'", -20, 0xFF000000u},
        {"size='99999999999999999999999'", -2540, 0xFF000000u},
        {"size='+99999999999999999999999'", -2540, 0xFF000000u},
        {"size='-99999999999999999999999'", -20, 0xFF000000u},
        {"size='12px'", -240, 0xFF000000u},
        {"size=''", -240, 0xFF000000u},
        {"size='+'", -240, 0xFF000000u},
        {"color='#102030'", -240, 0xFF302010u},
        {"color='#10203'", -240, 0xFF000000u},
        {"color='#1020304'", -240, 0xFF000000u},
        {"color='#10G030'", -240, 0xFF000000u},
        {"color='102030'", -240, 0xFF000000u},
    };
    for (const auto& c : cases) {
        e->SetBuffer("");
        // The y after the closing tag is a second character outside the font, which shows that the
        // outer size comes back.
        const std::string html = std::string("<font ") + c.attrs + ">x</font>y";
        e->SetBuffer(html.c_str());
        // FormatAt needs both characters to exist, so a wrong text ends the test here.
        ASSERT_EQ(Codes(e), "xy") << c.attrs;
        EXPECT_EQ(FormatAt(e, 0).height, c.height) << c.attrs;
        EXPECT_EQ(FormatAt(e, 0).color.all, c.color) << c.attrs;
        EXPECT_EQ(FormatAt(e, 1).height, -240) << c.attrs << ": the closing tag restores the size";
    }
    // Relative sizes build on each other.
    e->SetBuffer("<font size='+2'><font size='+2'>x</font></font>");
    // 12 + 2 + 2 is 16 points, 320 twips. The size is written back as the absolute 16, not as the
    // relative steps that led to it.
    EXPECT_EQ(FormatAt(e, 0).height, -320);
    EXPECT_NE(Buffer(e).find("SIZE=\"16\""), std::string::npos) << Buffer(e);
}

// Setting the text the field already writes touches nothing: selection, scroll and typing format.
TEST(EditTextHtml, TheSameTextAgainTouchesNothing) {
    TextStage s("html.swf");
    for (const char* name : {"rich", "richplain"}) {
        RichEdit* e = s.Field(name);
        e->SetBuffer("<p>one</p><p>two</p>");
        e->SetSel(1, 3, 1);
        // A colour that the text never sets, so a rebuild that reset the typing format would show.
        e->typingFormat.color.all = 0xFF123456u;
        // The comparison is with what the field writes, not with what it was given: the rich field
        // adds ALIGN and FONT to the markup set above, so passing that markup again would not be
        // the same text.
        const std::string before = Buffer(e);
        e->SetBuffer(before.c_str());
        EXPECT_EQ(e->selAnchor, 1) << name;
        EXPECT_EQ(e->selCaret, 3) << name;
        EXPECT_EQ(e->typingFormat.color.all, 0xFF123456u) << name;
        // Other text replaces it and keeps the selection within the new text.
        e->SetBuffer("x");
        // The new text has one character, so the caret at 3 is brought back to 1 while the anchor
        // at 1 still fits.
        EXPECT_NE(Buffer(e), before) << name;
        EXPECT_EQ(e->selAnchor, 1) << name;
        EXPECT_EQ(e->selCaret, 1) << name;
    }
}

// Broken, hostile and strange input: what the tokenizer delivered before it stopped takes effect;
// nothing reads past the text (the text is copied to a block of its exact size under ASan).
TEST(EditTextHtml, MalformedAndHostileInput) {
    TextStage s("html.swf");
    RichEdit* e = s.Field("rich");
    struct Case {
        std::string html;
        std::string text;
    };
    std::string deep;
    // 300 nested fonts that are never closed, with an x after every seventh from the first: i = 0,
    // 7, ... 294, which makes the 43 characters expected below.
    for (int i = 0; i < 300; ++i) deep += "<font size='" + std::to_string(1 + i % 100) + "'>" + (i % 7 ? "" : "x");
    std::string longLink = "<a href='" + std::string(300, 'u') + "' target='" + std::string(100, 't') + "'>l</a>";
    // In "<p>a<p>b</p>c</p>" the inner opening tag breaks nothing, the first closing tag ends the
    // paragraph and the second, with none open, stores nothing: "ab\nc". A reference that is
    // unknown or lacks its semicolon stays as text. Quoted values that never close, or that hold a
    // raw line feed, lose the tag and what follows it.
    const std::vector<Case> cases = {
        {"ab<font size=", "ab"},
        {"ab<", "ab"},
        {"ab<b", "ab"},
        {"<a href='x>y</a>", ""},
        {"<a href='x\ny'>z</a>", ""},
        {"<p>a<p>b</p>c</p>", "ab\nc"},
        {"</p></b></font>t", "t"},
        {"<!-- note -->x<!-- open", "x"},
        {"<![CDATA[b]]>y", "y"},
        {"<?xml version='1.0'?><!DOCTYPE x>z", "z"},
        {"<img src='i.png'/>y<unknown>z</unknown>", "yz"},
        {"&bogus; &amp &#65;&#;", "&bogus; &amp A&#;"},
        {"<br/><BR><sBr/>", "\n\n\r"},
        {deep, std::string(43, 'x')},
        {longLink, "l"},
        // A face holding a line feed is written as a character reference, so that it reads back.
        {"<font face='a&#10;b'>x</font>y", "xy"},
        {std::string(5000, '<'), ""},
        {std::string(5000, '&'), std::string(5000, '&')},
    };
    for (const Case& c : cases) {
        e->SetBuffer("");
        std::vector<char> exact(c.html.begin(), c.html.end());
        exact.push_back(0);
        e->SetBuffer(exact.data());
        EXPECT_EQ(Codes(e), c.text) << c.html.substr(0, 80);
        ExpectInvariants(e, c.html.substr(0, 80));
        // What it writes reads back to the same characters (carriage returns as line feeds).
        const std::string written = Buffer(e);
        // A carriage return is written as a paragraph's end and so reads back as a line feed. Text
        // that did not end on a break gains one, because it is written inside a closed paragraph:
        // "ab" reads back as "ab\n". An empty text is written as nothing and stays empty.
        std::string expect = c.text;
        for (char& ch : expect) ch = ch == '\r' ? '\n' : ch;
        if (!expect.empty() && expect.back() != '\n') expect += '\n';
        // Without this the field would be given exactly what it writes, would skip it, and the
        // read-back would be checked against the old content.
        e->SetBuffer("");
        e->SetBuffer(written.c_str());
        EXPECT_EQ(Codes(e), expect) << c.html.substr(0, 80);
    }
    // A long link and target are cut to their fields.
    e->SetBuffer("");
    // The table's last rows replaced the link, so it is set again to look at its format.
    e->SetBuffer(longLink.c_str());
    EXPECT_EQ(std::string(FormatAt(e, 0).url), std::string(127, 'u'));
    EXPECT_EQ(std::string(FormatAt(e, 0).target), std::string(31, 't'));
}

// ---- Against html.parser and expat ----

struct Document {
    std::string html;
    std::string text;
};

// The file holds pairs of lines, the markup as it is and then the expected text with its breaks
// escaped, since getline splits at line feeds. A backslash before n or r gives the control
// character and before anything else that character itself. A missing file gives an empty list,
// which the count check in the test catches.
std::vector<Document> ReadDocuments() {
    std::ifstream in(VISTREL_TEST_DATA "/flash/text/html_docs.txt", std::ios::binary);
    std::vector<Document> docs;
    std::string html, escaped;
    while (std::getline(in, html) && std::getline(in, escaped)) {
        std::string text;
        for (size_t i = 0; i < escaped.size(); ++i) {
            // A backslash that ends the line has nothing to escape and is kept.
            if (escaped[i] == '\\' && i + 1 < escaped.size()) {
                const char n = escaped[++i];
                text += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
            } else {
                text += escaped[i];
            }
        }
        docs.push_back({html, text});
    }
    return docs;
}

// The elements expat reports, each checked against the allowed names.
struct Nesting {
    // Names of the elements now open, the innermost last.
    std::vector<std::string> open;
    // Empty while nothing is wrong; a later fault replaces an earlier one.
    std::string fault;
    // Static, because expat takes plain C function pointers; the Nesting object arrives through
    // the user data pointer.
    static void Start(void* d, const XML_Char* name, const XML_Char**) {
        auto* n = static_cast<Nesting*>(d);
        const std::string s = name;
        // The comparison is case-sensitive, so a lower-case tag counts as a fault. "root" is the
        // wrapper that ExpatFault adds.
        if (s != "root" && s != "P" && s != "FONT" && s != "A" && s != "B" && s != "I" && s != "U") n->fault = "element " + s;
        n->open.push_back(s);
    }
    static void End(void* d, const XML_Char* name) {
        auto* n = static_cast<Nesting*>(d);
        if (n->open.empty() || n->open.back() != name) n->fault = std::string("closing ") + name;
        if (!n->open.empty()) n->open.pop_back();
    }
};

std::string ExpatFault(const std::string& html) {
    XML_Parser p = XML_ParserCreate(nullptr);
    Nesting n;
    XML_SetUserData(p, &n);
    XML_SetElementHandler(p, Nesting::Start, Nesting::End);
    // XML allows a single top-level element, while a field writes several paragraphs side by side
    // or nothing at all.
    const std::string doc = "<root>" + html + "</root>";
    std::string fault;
    // The final 1 marks the end of the document, so that elements left open are reported as
    // errors.
    if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK) {
        fault = XML_ErrorString(XML_GetErrorCode(p));
    } else {
        fault = n.fault;
    }
    XML_ParserFree(p);
    return fault;
}

// Each document is parsed, written, checked by expat and parsed again; alignment has to survive
// for each character, the character format for those that are not line breaks.
TEST(EditTextHtml, GeneratedDocumentsAgainstHtmlParserAndExpat) {
    const std::vector<Document> docs = ReadDocuments();
    ASSERT_EQ(docs.size(), 500u) << "tests/data/flash/text/make_html.py writes html_docs.txt";
    TextStage s("html.swf");
    RichEdit* e = s.Field("rich");
    for (size_t d = 0; d < docs.size(); ++d) {
        const Document& doc = docs[d];
        e->SetBuffer("");
        e->SetBuffer(doc.html.c_str());
        ASSERT_EQ(Codes(e), doc.text) << "document " << d << ": " << doc.html;
        ExpectInvariants(e, "document " + std::to_string(d));
        // Remember the characters' formats, then write, check and read back.
        const int n = e->TextLength();
        // Copies, since the field is emptied and refilled before they are compared.
        std::vector<ECharFormat> formats;
        std::vector<int> aligns;
        for (int i = 0; i < n; ++i) {
            formats.push_back(FormatAt(e, i));
            aligns.push_back(AlignAt(e, i));
        }
        const std::string written = Buffer(e);
        EXPECT_EQ(ExpatFault(written), "") << "document " << d << ": " << written;
        e->SetBuffer("");
        e->SetBuffer(written.c_str());
        // No line feed is added here, unlike in the malformed table, so a document that is not
        // empty has to end on a break already. Indexing expect by character below also relies on
        // codes of one byte.
        std::string expect = doc.text;
        for (char& ch : expect) ch = ch == '\r' ? '\n' : ch;
        ASSERT_EQ(Codes(e), expect) << "document " << d << " read back: " << written;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(AlignAt(e, i), aligns[i]) << "document " << d << " at " << i;
            // A line break takes the formats in force where the paragraph closes.
            if (expect[i] == '\n') continue;
            const ECharFormat& f = FormatAt(e, i);
            EXPECT_TRUE(f.IsEqual(formats[i])) << "document " << d << " at " << i << ": " << f.faceName << " "
                                               << f.height << " " << f.flags << " " << f.url << " / "
                                               << formats[i].faceName << " " << formats[i].height << " "
                                               << formats[i].flags << " " << formats[i].url << "\n" << written;
            // Stops at the first failure, which a broken format would otherwise repeat for
            // thousands of characters. HasFailure also counts earlier expectations, such as
            // expat's.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace flash::testing
