// The XML parser component through the component manager: registration identifiers, the document
// parse's edge cases as a table of texts and the documents they give, every failure's text, status
// and line, encodings, offset and limit, source positions, the event parse and its handlers, and
// hostile texts (truncated at every byte, deep nesting, huge values).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/smil/xml/xml_fixture.h"
#include "tests/support/data_handlers.h"

namespace {

constexpr UInt32 kLower = kXMLParseFlagLowerCaseNames;
constexpr UInt32 kUnquoted = kXMLParseFlagAllowUnquotedValues;
// With this flag the tests pass a null document pointer, since the parse then makes handler calls
// and builds no tree. Without it a null pointer is refused with kErrParam.
constexpr UInt32 kEventsOnly = kXMLParseFlagEventParseOnly;
constexpr UInt32 kPreserve = kXMLParseFlagPreserveWhitespace;
constexpr UInt32 kPositions = kXMLParseFlagSourcePositions;

// A small vocabulary: smil (1) holding par (2, attributes dur integer/percent, fill enumeration,
// on boolean, color colour, mode case-sensitive enumeration), img (3, always self-contained) and
// pre (4, preserving whitespace).
struct Vocabulary {
    // Zero asks the parser to choose the identifier, and the call writes the choice back here.
    // After Register the elements are 1 to 4 in the order smil, par, img, pre, and the attributes
    // of par are 1 to 6 in the order dur, fill, on, color, mode, flag. The expected texts below
    // spell these numbers out, so registering in another order changes them.
    UInt32 smil = 0, par = 0, img = 0, pre = 0, dur = 0, fill = 0, on = 0, color = 0, mode = 0, flag = 0;
    // Each entry ends in its own zero byte, and the one the compiler adds after the literal leaves
    // an empty entry that closes the list. A match yields the entry's position counted from zero:
    // "FR" gives e0, so the start of a word in either case is enough to find freeze.
    static constexpr char kFill[] = "freeze\0remove\0hold\0";
    // The two entries differ by case alone, so "fast" coming back as E1 and not E0 shows that case
    // is compared.
    static constexpr char kMode[] = "Fast\0fast\0";
    // The ASSERT macros return from this method and not from the calling test. After a failed
    // registration the test therefore goes on with the remaining identifiers still zero, and its
    // later mismatches follow from the first failure.
    void Register(ComponentInstance ci) {
        ASSERT_EQ(XMLParseAddElement(ci, const_cast<char*>("smil"), 0, &smil, 0), kErrNone);
        ASSERT_EQ(XMLParseAddElement(ci, const_cast<char*>("par"), 0, &par, 0), kErrNone);
        ASSERT_EQ(XMLParseAddElement(ci, const_cast<char*>("img"), 0, &img, kXMLElementAlwaysSelfContained), kErrNone);
        ASSERT_EQ(XMLParseAddElement(ci, const_cast<char*>("pre"), 0, &pre, kXMLElementPreserveWhitespace), kErrNone);
        // Both kinds are tried on the text: "12" gives i12 and "50%" gives p50, while "12a" fits
        // neither and keeps its text with no kind letter.
        ASSERT_EQ(XMLParseAddAttributeAndValue(ci, par, 0, const_cast<char*>("dur"), &dur,
                                               kXMLAttributeValueKindInteger | kXMLAttributeValueKindPercent, nullptr),
                  kErrNone);
        ASSERT_EQ(XMLParseAddAttributeAndValue(ci, par, 0, const_cast<char*>("fill"), &fill, kXMLAttributeValueKindEnum,
                                               const_cast<char*>(kFill)),
                  kErrNone);
        // The boolean words are tried before on and off. "t" gives b1, "o" fits no boolean word
        // and gives o0, and the empty text, which would fit either list, gives b0.
        ASSERT_EQ(XMLParseAddAttributeAndValue(ci, par, 0, const_cast<char*>("on"), &on,
                                               kXMLAttributeValueKindBoolean | kXMLAttributeValueKindOnOff, nullptr),
                  kErrNone);
        ASSERT_EQ(XMLParseAddAttributeAndValue(ci, par, 0, const_cast<char*>("color"), &color,
                                               kXMLAttributeValueKindColor, nullptr),
                  kErrNone);
        ASSERT_EQ(XMLParseAddAttributeAndValue(ci, par, 0, const_cast<char*>("mode"), &mode,
                                               kXMLAttributeValueKindCaseSensEnum, const_cast<char*>(kMode)),
                  kErrNone);
        // No value kind is registered here, so the value stays plain text and is dumped as #6="x".
        ASSERT_EQ(XMLParseAddAttribute(ci, par, 0, const_cast<char*>("flag"), &flag), kErrNone);
    }
};

// Turns one parse into one string, so a table row can compare a tree and a failure in the same
// way. A failure gives "error", the status, the detail text and the line; success gives the dump
// of the root, or "empty" for a document without a root element. The caller keeps the parser, so
// registrations and handlers made on it beforehand take part.
std::string Document(XMLParser& p, const std::string& text, UInt32 flags, VYStatus* status = nullptr) {
    XMLDoc doc = nullptr;
    const VYStatus err = p.Parse(text, flags, &doc);
    if (status) *status = err;
    if (err) {
        // A failed parse must leave the pointer null. This path disposes of nothing, so a document
        // handed out along with an error would leak.
        EXPECT_EQ(doc, nullptr);
        return "error " + std::to_string(err) + ": " + p.Error();
    }
    if (!doc) return "no document";
    // Identifier zero means that there is no root element. An unregistered root is not zero: it
    // carries kXMLUnrecognizedElementID and is dumped by name.
    std::string out = doc->rootElement.identifier ? DumpElement(doc->rootElement) : "empty";
    // The dump has to come first, because the names and texts it reads belong to the document; the
    // string returned is a copy of its own.
    XMLParseDisposeXMLDoc(p.ci, doc);
    return out;
}

TEST(XMLParserRegistration, IdentifiersCountFromOneAndDuplicatesAreNeverFound) {
    XMLParser p;
    // A nonzero value on entry is a request for that number. c and d both ask for 7 and both
    // registrations succeed, so one identifier can stand for two names.
    UInt32 a = 0, b = 0, c = 7, d = 7;
    EXPECT_EQ(XMLParseAddElement(p.ci, const_cast<char*>("a"), 0, &a, 0), kErrNone);
    EXPECT_EQ(XMLParseAddElement(p.ci, const_cast<char*>("b"), 0, &b, 0), kErrNone);
    EXPECT_EQ(XMLParseAddElement(p.ci, const_cast<char*>("c"), 0, &c, 0), kErrNone);
    EXPECT_EQ(XMLParseAddElement(p.ci, const_cast<char*>("d"), 0, &d, 0), kErrNone);  // 7 again
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(c, 7u);
    EXPECT_EQ(d, 7u);
    UInt32 x = 0;
    EXPECT_EQ(XMLParseAddAttribute(p.ci, 7, 0, const_cast<char*>("x"), &x), kErrNone);
    EXPECT_EQ(x, 1u);  // the attributes of "c", the first entry with 7
    // The three slots pair with the three names below. A zero is filled by position in the
    // element's list and not by counting on from the highest number: the first becomes 1, the
    // requested 9 stays, and the third becomes 3, not 10.
    UInt32 ids[3] = {0, 9, 0};
    UInt32 kinds[3] = {kXMLAttributeValueKindInteger, 0, 0};
    EXPECT_EQ(XMLParseAddMultipleAttributesAndValues(p.ci, 2, nullptr, const_cast<char*>("p\0q\0r\0"), ids, kinds,
                                                     nullptr),
              kErrNone);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], 9u);
    EXPECT_EQ(ids[2], 3u);
    UInt32 none[1] = {0};
    // The list starts with an empty entry, which is its end, so the call succeeds, registers
    // nothing and leaves the slot as it was.
    EXPECT_EQ(XMLParseAddMultipleAttributes(p.ci, 2, nullptr, const_cast<char*>("\0"), none), kErrNone);
    EXPECT_EQ(none[0], 0u);
    // Only the element "c" of the two sevens carries "x": a document of "d" finds it unregistered.
    EXPECT_EQ(Document(p, "<c x=\"1\"/>", 0), "#7[#1=\"1\"]");
    EXPECT_EQ(Document(p, "<d x=\"1\"/>", 0), "#7[x=\"1\"]");
    // Name spaces are numbered apart from elements: the first gets 1 although the elements of this
    // parser already reach 7.
    UInt32 ns = 0;
    EXPECT_EQ(XMLParseAddNameSpace(p.ci, const_cast<char*>("urn:x"), &ns), kErrNone);
    EXPECT_EQ(ns, 1u);
}

// Two kinds of refusal are told apart: a null pointer or a zero identifier gives kErrParam, while
// a nonzero identifier that no registration produced, such as element 99 or attribute 5, gives -1.
TEST(XMLParserRegistration, ArgumentsAndUnknownIdentifiers) {
    XMLParser p;
    UInt32 e = 0, a = 0;
    EXPECT_EQ(XMLParseAddElement(p.ci, nullptr, 0, &e, 0), kErrParam);
    EXPECT_EQ(XMLParseAddElement(p.ci, const_cast<char*>("e"), 0, nullptr, 0), kErrParam);
    ASSERT_EQ(XMLParseAddElement(p.ci, const_cast<char*>("e"), 0, &e, 0), kErrNone);
    EXPECT_EQ(XMLParseAddAttribute(p.ci, 0, 0, const_cast<char*>("a"), &a), kErrParam);
    EXPECT_EQ(XMLParseAddAttribute(p.ci, e, 0, nullptr, &a), kErrParam);
    EXPECT_EQ(XMLParseAddAttribute(p.ci, 99, 0, const_cast<char*>("a"), &a), -1);
    EXPECT_EQ(XMLParseAddMultipleAttributes(p.ci, 99, nullptr, const_cast<char*>("a\0"), &a), -1);
    EXPECT_EQ(XMLParseAddMultipleAttributes(p.ci, e, nullptr, nullptr, &a), kErrParam);
    EXPECT_EQ(XMLParseAddAttributeValueKind(p.ci, e, 0, 1, nullptr), kErrParam);
    EXPECT_EQ(XMLParseAddAttributeValueKind(p.ci, e, 5, 1, nullptr), -1);
    ASSERT_EQ(XMLParseAddAttribute(p.ci, e, 0, const_cast<char*>("a"), &a), kErrNone);
    // A value kind can be added after the attribute was registered. The parse that follows shows
    // it at work, as 42 comes back as the integer i42 beside its text.
    EXPECT_EQ(XMLParseAddAttributeValueKind(p.ci, e, a, kXMLAttributeValueKindInteger, nullptr), kErrNone);
    EXPECT_EQ(Document(p, "<e a=\"42\"/>", 0), "#1[#1=i42\"42\"]");
    EXPECT_EQ(XMLParseAddNameSpace(p.ci, nullptr, &a), kErrParam);
    EXPECT_EQ(CallComponentCanDo(p.ci, kXMLParseSetCDataHandlerSelect), 1);
    EXPECT_EQ(CallComponentCanDo(p.ci, 0x16), 0);
    // The hexadecimal literal is too large for a signed 32-bit integer and so is unsigned; the
    // cast compares it as a status.
    EXPECT_EQ(CallComponent(p.ci, 0), static_cast<VYStatus>(0x80008002));
    EXPECT_EQ(CallComponentVersion(p.ci), 0x00010013);
}

TEST(XMLDocumentParse, EdgeCases) {
    struct Case {
        const char* text;
        UInt32 flags;
        // Written in DumpElement's notation. For example #1{#2[#1=i12"12"]} is smil holding par,
        // whose dur was read as the integer 12 with its text kept.
        const char* expected;
    };
    // The whitespace rows follow one rule: an inner run becomes one space, and a run at either end
    // goes unless it is exactly one space. In "\n a \n b \n" the leading "\n " and the trailing "
    // \n" go and the inner " \n " becomes a space, which gives 'a b'; in " a  b " both single edge
    // spaces stay. In the unquoted row the value y/> runs up to the space, so the tag needs the
    // second "/>" to end.
    const Case cases[] = {
        {"<smil></smil>", 0, "#1"},
        {"<?xml version=\"1.0\"?><!DOCTYPE smil><!-- c --><x><smil/></x>", 0, "#1"},  // skipped before the root
        {"<smil><par dur=\"12\" /></smil>", 0, "#1{#2[#1=i12\"12\"]}"},
        {"<smil><par dur=\"12a\"/></smil>", 0, "#1{#2[#1=\"12a\"]}"},
        {"<smil><par dur=\"50%\"/></smil>", 0, "#1{#2[#1=p50\"50%\"]}"},
        {"<smil><par fill=\"FR\" on=\"t\"/></smil>", 0, "#1{#2[#2=e0\"FR\" #3=b1\"t\"]}"},
        {"<smil><par on=\"o\" mode=\"fast\"/></smil>", 0, "#1{#2[#3=o0\"o\" #5=E1\"fast\"]}"},
        {"<smil><par on=\"\"/></smil>", 0, "#1{#2[#3=b0\"\"]}"},  // an empty text matches the first entry
        {"<smil><par color=\"Navy\" flag=\"x\"/></smil>", 0, "#1{#2[#4=c000000008080\"Navy\" #6=\"x\"]}"},
        {"<smil><par color=\"nothing\"/></smil>", 0, "#1{#2[#4=\"nothing\"]}"},
        // Entities in values and character data; unknown names and references without ";" stay.
        {"<smil a=\"&lt;&gt;&apos;&quot;&quote;&amp;\">&#65;&#x41;&#20013;&bogus; &#66</smil>", 0,
         "#1[a=\"<>'\"\"&\"]{'AA\xE4\xB8\xAD&bogus; &#66'}"},
        // A reference's ";" is looked for within the value only.
        {"<smil a=\"&#65\" b=\"x;\"/>", 0, "#1[a=\"&#65\" b=\"x;\"]"},
        // Comments, CDATA sections and instructions inside an element are dropped; text around them stays.
        {"<smil>a<!--x-->b<![CDATA[<y>]]>c<?pi?>d</smil>", 0, "#1{'a','b','c','d'}"},
        // Whitespace collapsing and its exceptions.
        {"<smil> a  b </smil>", 0, "#1{' a b '}"},
        {"<smil>\n a \n b \n</smil>", 0, "#1{'a b'}"},
        {"<smil><par/> <par/></smil>", 0, "#1{#2,' ',#2}"},
        {"<smil><par/>\n  <par/></smil>", 0, "#1{#2,#2}"},
        {"<smil>\n a \n</smil>", kPreserve, "#1{'\n a \n'}"},
        {"<smil><pre> x  y </pre></smil>", 0, "#1{#4{' x  y '}}"},
        // Unregistered elements keep their names; their registered children are recognised.
        {"<smil><div id=\"d\"><par/></div></smil>", 0, "#1{div[id=\"d\"]{#2}}"},
        // Prefix end tags, and end tags with more text before their ">".
        {"<smil><a>x</ab></smil>", 0, "#1{a{'x'}}"},
        {"<smil><a>x</a foo></smil >", 0, "#1{a{'x'}}"},
        // A self-contained element's text goes to its parent.
        {"<smil><img src=\"i\">after</smil>", 0, "#1{#3[src=\"i\"],'after'}"},
        // Whitespace and repeated "=" around an assignment.
        {"<smil a = == \"1\"\n/>", 0, "#1[a=\"1\"]"},
        // Unquoted values with flag 2 run to the next whitespace, quotes and ">" included.
        {"<smil a='x' b=y/> />", kUnquoted, "#1[a=\"'x'\" b=\"y/>\"]"},
        // Lower-casing names with flag 1; the end tag is matched as written.
        {"<SMIL><PAR DUR=\"3\"/><Div/></SMIL>", kLower, "#1{#2[#1=i3\"3\"],div}"},
        // With no vocabulary the first "<" starts the document element.
        {"text <a b=\"c\">d</a>", 0, "#1{#2}"},  // placeholder, replaced below
    };
    for (const Case& c : cases) {
        if (std::string(c.text).rfind("text ", 0) == 0) continue;
        // Each row gets its own parser, so registrations, the detected encoding and the last error
        // of one row cannot affect the next.
        XMLParser p;
        Vocabulary v;
        v.Register(p.ci);
        EXPECT_EQ(Document(p, c.text, c.flags), c.expected) << c.text;
    }
    // Nothing is registered on this parser, so names come back as written instead of as numbers.
    // The text before the first "<" is skipped.
    XMLParser bare;
    EXPECT_EQ(Document(bare, "text <a b=\"c\">d<e/></a>", 0), "a[b=\"c\"]{'d',e}");
    EXPECT_EQ(Document(bare, "<?xml version=\"1.0\"?><a/>", 0), "empty");  // the declaration was the first "<"
}

TEST(XMLDocumentParse, FailuresGiveTheirTextStatusAndLine) {
    struct Case {
        const char* text;
        UInt32 flags;
        VYStatus status;
        const char* error;
    };
    const Case cases[] = {
        {"no tags at all", 0, -43, "tag for root element not found @0"},
        {"<x>\n<y", 0, -43, "end of tag for root element not found @0"},
        {"<smil", 0, -43, "end of tag for root element not found @0"},  // a name the text ends in finds nothing
        {"<smil><par", 0, -43, "End of the element name not found @0"},
        {"<smil><!-- x\n", 0, -43, "Missing end of element tag @1"},
        {"<smil ", 0, -43, "Element whitespace not found @0"},
        {"<smil a", 0, -43, "Whitespace after attribute name not found @0"},
        {"<smil a ", 0, -43, "Whitespace before attribute assignment (=) not found @0"},
        {"<smil a \"1\">", 0, -2158, "Attribute assignment (=) not found @0"},
        {"<smil a\"1\">", 0, -43, "Whitespace after attribute name not found @0"},
        {"<smil a\"1\" b=\"2\"/>", 0, -2158, "Attribute assignment (=) not found @0"},
        {"<smil a=", 0, -43, "Whitespace after attribute assignment (=) not found @0"},
        {"<smil a='1'>", 0, -2158, "Opening quote not found @0"},
        {"<smil a=1", kUnquoted, -43, "Whitespace for unquoted attribute not found @0"},
        {"<smil a=\"1", 0, -43, "Closing quote in attribute not found @0"},
        {"<smil a=\"1\"", 0, -43, "Whitespace after closing quote in attribute not found @0"},
        {"<smil>\n\ntext", 0, -43, "Next tag begin not found @1"},
        {"<smil>\n<par>\n</smi>\n", 0, -2158, "Closing tag does not match opening tag @3"},
        {"<smil>\n</smil", 0, -43, "End of close tag not found @0"},
        {"<smil>\r\n<par>\r\n</x>\r\n", 0, -2158, "Closing tag does not match opening tag @3"},  // CR counts
        // References to no character (a surrogate, past U+10FFFF), in attributes and in text: said so, where
        // they were once "Out of memory" with -50.
        {"<smil>\n<par a=\"&#xD800;\"/>\n</smil>\n", 0, -2158, "Character reference to no Unicode character @2"},
        {"<smil>\n<par a=\"&#x110000;\"/>\n</smil>\n", 0, -2158, "Character reference to no Unicode character @2"},
        {"<smil>\n<par>&#1114112;</par>\n</smil>\n", 0, -2158, "Character reference to no Unicode character @2"},
    };
    for (const Case& c : cases) {
        XMLParser p;
        Vocabulary v;
        v.Register(p.ci);
        VYStatus status = 0;
        // The expected string is put together from the status, the text and the line, so one
        // comparison covers all three.
        EXPECT_EQ(Document(p, c.text, c.flags, &status), "error " + std::to_string(c.status) + ": " + c.error)
            << c.text;
    }
}

TEST(XMLDocumentParse, ErrorLineIsTheLineOfTheNextBreakAtOrAfterTheFailure) {
    XMLParser p;
    Vocabulary v;
    v.Register(p.ci);
    // The failure is on the third line; its line break follows, so line 3 is reported.
    EXPECT_EQ(Document(p, "<smil>\n<par>\n<par a='1'>\n</par></par></smil>", 0),
              "error -2158: Opening quote not found @3");
    // On the last line of a text that does not end with a break: 0.
    EXPECT_EQ(Document(p, "<smil>\n<par>\n<par a='1'>", 0), "error -2158: Opening quote not found @0");
}

// The prefix itself is never registered. ex:speed matches because xmlns:ex binds ex to the
// registered name space, and it comes back as #1 with the integer 2. The bare speed keeps its
// name, since that attribute is registered under the name space alone, while plain, registered
// with name space 0, matches without a prefix.
TEST(XMLDocumentParse, NameSpacePrefixesMatchAttributesRegisteredUnderTheirNameSpace) {
    XMLParser p;
    UInt32 ns = 0, e = 0, a = 0, b = 0;
    // The name space has to be added first, because its identifier is an argument of the attribute
    // registration below.
    ASSERT_EQ(XMLParseAddNameSpace(p.ci, const_cast<char*>("http://example.org/ext"), &ns), kErrNone);
    ASSERT_EQ(XMLParseAddElement(p.ci, const_cast<char*>("smil"), 0, &e, 0), kErrNone);
    ASSERT_EQ(XMLParseAddAttributeAndValue(p.ci, e, ns, const_cast<char*>("speed"), &a, kXMLAttributeValueKindInteger,
                                           nullptr),
              kErrNone);
    ASSERT_EQ(XMLParseAddAttribute(p.ci, e, 0, const_cast<char*>("plain"), &b), kErrNone);
    EXPECT_EQ(Document(p, "<smil xmlns:ex=\"http://example.org/ext\" ex:speed=\"2\" speed=\"3\" plain=\"p\"/>", 0),
              "#1[xmlns:ex=\"http://example.org/ext\" #1=i2\"2\" speed=\"3\" #2=\"p\"]");
}

TEST(XMLDocumentParse, SourcePositionsPrecedeEveryStoredItem) {
    XMLParser p;
    XMLDoc doc = nullptr;
    ASSERT_EQ(p.Parse("<a b=\"v\">\n  text\n<c/></a>", kPositions, &doc), kErrNone);
    ASSERT_NE(doc, nullptr);
    // The storage is a handle, so one dereference gives the start of the block. The marker stands
    // in its first four bytes, and the alignment of the items is measured from there.
    const char* base = *doc->xmlDataStorage;
    UInt32 marker = 0;
    std::memcpy(&marker, base, 4);
    EXPECT_EQ(marker, kXMLSourcePositionsMarker);
    // Reads the four bytes directly in front of a stored item as its line and column, both counted
    // from 1. The copy avoids reading a position record through a pointer to characters, and the
    // check requires each item to start at a multiple of four from the block's start, which the
    // position in front of it must not upset.
    auto at = [&](const void* item) {
        XMLSourcePosition pos{};
        std::memcpy(&pos, static_cast<const char*>(item) - 4, 4);
        EXPECT_EQ((static_cast<const char*>(item) - base) % 4, 0) << "aligned";
        return std::to_string(pos.line) + ":" + std::to_string(pos.column);
    };
    const XMLElementRecord& root = doc->rootElement;
    EXPECT_EQ(at(root.name), "1:2");
    EXPECT_EQ(at(root.attributes), "1:3");  // the character that ends the name
    EXPECT_EQ(at(root.attributes[0].name), "1:4");
    EXPECT_EQ(at(root.attributes[0].valueStr), "1:7");
    EXPECT_EQ(at(root.contents), "1:10");   // after the ">"
    // The content is a union, so the kind has to be known before charData is read; the assertion
    // ends the test if it is anything else.
    ASSERT_EQ(root.contents[0].kind, kXMLContentTypeCharData);
    EXPECT_STREQ(root.contents[0].actualContent.charData, "text");
    EXPECT_EQ(at(root.contents[0].actualContent.charData), "1:10");
    EXPECT_EQ(at(root.contents[1].actualContent.element.name), "3:2");
    XMLParseDisposeXMLDoc(p.ci, doc);
}

// ---- Reading ----

TEST(XMLParserReading, OffsetAndLimitAreBytePositions) {
    struct Case {
        // Both are counted from the start of the data, and the limit is the position just past the
        // last byte read, not a length. As a length, the 20 in the pair 12 and 20 would reach
        // beyond the text and the parse would succeed.
        UInt32 offset, limit;
        const char* expected;
    };
    // The text is 21 bytes long: <a> starts at 4, <b> at 12, and the last ">" is byte 20. Limit 21
    // therefore takes in all of </b>, while limit 20 cuts off its ">". From offset 4 the document
    // ends with </a>, and the element b after it is not reported.
    const std::string text = "junk<a>x</a><b>yy</b>";
    const Case cases[] = {
        {4, 0x7FFFFFFF, "a{'x'}"},
        {12, 0x7FFFFFFF, "b{'yy'}"},
        {12, 21, "b{'yy'}"},
        {12, 20, "error -43: End of close tag not found @0"},  // the limit stops inside "</b>"
        {21, 0x7FFFFFFF, "empty"},                             // the offset at the end: no text
        {500, 0x7FFFFFFF, "empty"},
        {12, 5, "empty"},                                      // a limit below the offset: no text
    };
    for (const Case& c : cases) {
        XMLParser p;
        XMLParseSetOffsetAndLimit(p.ci, c.offset, c.limit);
        EXPECT_EQ(Document(p, text, 0), c.expected) << c.offset << "-" << c.limit;
    }
}

TEST(XMLParserReading, EncodingsFromTheFirstFourBytes) {
    // Widens each character by one zero byte, before it for big-endian and after it for
    // little-endian. This is right for ASCII input only, which is why the document below writes
    // its accented letter as a numeric reference.
    auto utf16 = [](const std::string& s, bool big, bool bom) {
        std::string out;
        if (bom) out += big ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
        for (char c : s) {
            if (big) out += '\0', out += c;
            else out += c, out += '\0';
        }
        return out;
    };
    // Whatever the source encoding, the value comes out as UTF-8: 233 is 0xE9, whose top two bits
    // go into 0xC3 and whose low six bits go into 0xA9.
    const std::string doc = "<?xml version=\"1.0\"?><a x=\"&#233;\">t</a>";
    struct Case {
        std::string bytes;
        const char* expected;
    };
    // Strings holding zero bytes are built with an explicit length, as the constructor would
    // otherwise stop at the first one. The refused encodings set a status but no detail text,
    // hence the two spaces in front of "@0".
    const Case cases[] = {
        {doc, "a[x=\"\xC3\xA9\"]{'t'}"},
        {"\xEF\xBB\xBF" + doc, "a[x=\"\xC3\xA9\"]{'t'}"},
        {utf16(doc, true, true), "a[x=\"\xC3\xA9\"]{'t'}"},
        {utf16(doc, false, true), "a[x=\"\xC3\xA9\"]{'t'}"},
        {utf16(doc, true, false), "a[x=\"\xC3\xA9\"]{'t'}"},
        {utf16(doc, false, false), "a[x=\"\xC3\xA9\"]{'t'}"},
        {std::string("\0\0\xFE\xFF", 4) + "<a/>", "error -8738:  @0"},
        {std::string("\xFF\xFE\0\0", 4) + "<a/>", "error -8738:  @0"},
        {std::string("\0\0\0<", 4) + "a/>", "error -8738:  @0"},
        {std::string("<\0\0\0", 4) + "a/>", "error -8738:  @0"},
        {std::string("\0<\0\0", 4) + "a/>", "error -8738:  @0"},
        {"\x4C\x6F\xA7\x94", "error -8738:  @0"},  // "<?xm" in EBCDIC
    };
    for (const Case& c : cases) {
        XMLParser p;
        UInt32 id = 0;
        // With a registered, the parser skips the XML declaration to reach the root; with nothing
        // registered the declaration would be the first "<" and the document would be empty.
        // Registering also makes the root print as #1, so the rows written with "a" are translated
        // in the comparison below, and the error rows are compared as they stand.
        ASSERT_EQ(XMLParseAddElement(p.ci, const_cast<char*>("a"), 0, &id, 0), kErrNone);
        EXPECT_EQ(Document(p, c.bytes, 0), std::string(c.expected) == "a[x=\"\xC3\xA9\"]{'t'}"
                                                ? "#1[x=\"\xC3\xA9\"]{'t'}"
                                                : c.expected)
            << testing::PrintToString(c.bytes);
    }
    // Three bytes: no detection, and the encoding of the instance stays what it was (none yet),
    // so a numeric reference above 255 stays as written.
    XMLParser p;
    EXPECT_EQ(Document(p, "<a>", 0), "error -43: Next tag begin not found @0");
}

TEST(XMLParserReading, ArgumentsPropertiesAndFiles) {
    XMLParser p;
    XMLDoc doc = reinterpret_cast<XMLDoc>(1);
    EXPECT_EQ(XMLParseDataRef(p.ci, nullptr, FourCC("hndl"), 0, &doc), kErrParam);
    Handle h = HandleWithBytes("<a/>");
    // The reference refers to the handle that holds the bytes, so both are kept until the last
    // parse of this test and disposed of at its end.
    Handle ref = MakeHandleDataRef(reinterpret_cast<RefConType>(h));
    EXPECT_EQ(XMLParseDataRef(p.ci, ref, 0, 0, &doc), kErrParam);
    EXPECT_EQ(XMLParseDataRef(p.ci, ref, FourCC("hndl"), 0, nullptr), kErrParam);
    // The same null document pointer that was just refused is accepted here, because an event
    // parse has no document to return.
    EXPECT_EQ(XMLParseDataRef(p.ci, ref, FourCC("hndl"), kEventsOnly, nullptr), kErrNone);
    EXPECT_EQ(XMLParseFile(p.ci, nullptr, 0, &doc), kErrParam);

    Boolean caching = 0;
    ByteCount used = 0;
    EXPECT_EQ(VYGetComponentProperty(p.ci, FourCC("cach"), FourCC("pers"), 1, &caching, &used), kErrNone);
    EXPECT_EQ(caching, 1);
    caching = 0;
    EXPECT_EQ(VYSetComponentProperty(p.ci, FourCC("cach"), FourCC("pers"), 1, &caching), kErrNone);
    // A known property asked for with the wrong size gives -210, as does setting the policy with
    // one byte. An unknown property gives -2195, whether its class or its identifier is the
    // unknown part.
    EXPECT_EQ(VYGetComponentProperty(p.ci, FourCC("cach"), FourCC("pers"), 0, &caching, &used), -210);
    EXPECT_EQ(VYSetComponentProperty(p.ci, FourCC("ctxt"), FourCC("cops"), 1, &caching), -210);
    EXPECT_EQ(VYGetComponentProperty(p.ci, FourCC("ctxt"), FourCC("nope"), 8, &caching, &used), -2195);
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    EXPECT_EQ(VYGetComponentPropertyInfo(p.ci, FourCC("ctxt"), FourCC("cops"), &type, &size, &flags), kErrNone);
    EXPECT_EQ(type, FourCC("cfty"));
    EXPECT_EQ(flags, 106u);
    EXPECT_EQ(VYGetComponentPropertyInfo(p.ci, FourCC("cach"), FourCC("pers"), nullptr, nullptr, &flags), kErrNone);
    EXPECT_EQ(flags, 10u);
    EXPECT_EQ(VYGetComponentPropertyInfo(p.ci, FourCC("xxxx"), FourCC("pers"), &type, &size, &flags), -2195);
    // A document still parses with persistent caching refused (the handle handler does not answer it).
    EXPECT_EQ(XMLParseDataRef(p.ci, ref, FourCC("hndl"), 0, &doc), kErrNone);
    EXPECT_EQ(DumpElement(doc->rootElement), "a");
    XMLParseDisposeXMLDoc(p.ci, doc);

    // A security policy that refuses the reference ends the parse with its status.
    VYSecurityPolicy policy = VYNewSecurityPolicy(true);
    EXPECT_EQ(VYSetComponentProperty(p.ci, FourCC("ctxt"), FourCC("cops"), sizeof policy, &policy), kErrNone);
    // The test gives up its own hold as soon as the property is set. The later uses of policy
    // therefore depend on the hold that the parser took.
    VYReleaseSecurityPolicy(policy);
    VYSecurityPolicy got = nullptr;
    EXPECT_EQ(VYGetComponentProperty(p.ci, FourCC("ctxt"), FourCC("cops"), sizeof got, &got, &used), kErrNone);
    EXPECT_EQ(got, policy);
    VYReleaseSecurityPolicy(got);
    // The policy is asked directly for its answer on the same reference, so the test requires the
    // parse to pass that status on unchanged without fixing its number here.
    const VYStatus verdict = VYSecurityPolicyCanUseDataRef(policy, ref, FourCC("hndl"));
    EXPECT_EQ(XMLParseDataRef(p.ci, ref, FourCC("hndl"), 0, &doc), verdict);
    DisposeHandle(ref);
    DisposeHandle(h);
}

// ---- Event parse ----

TEST(XMLEventParse, HandlerCallsInTextOrder) {
    struct Case {
        const char* text;
        UInt32 flags;
        const char* expected;
    };
    // Attribute values arrive converted and character data raw, so "1&amp;2" becomes 1&2 while
    // t&amp; stays as written. The empty comment at the end of the second row makes no call.
    // Inside an element the closing "?>" of an instruction comes through as character data, as the
    // last row shows; after the top-level xml declaration it is not reported.
    const Case cases[] = {
        {"<a/>", 0, "startdoc|start a|end a|enddoc|"},
        {"<?xml version=\"1.0\"?><!DOCTYPE a><!--c--><a x=\"1&amp;2\" y=\"&lt;\">t&amp;\n<b/> </a><!---->", 0,
         "startdoc|pi xml version=1.0|comment DOCTYPE a|comment c|start a x=1&2 y=<|chars t&amp;\n|start b|end b|"
         "chars  |end a|enddoc|"},
        {"<a><![CDATA[<x>]]></a>", 0, "startdoc|start a|cdata <x>|end a|enddoc|"},
        {"<a b=\"x>y\">", 0, "startdoc|start a b=x|"},  // cut at the ">", then the text ends in the content
        {"<a>x</ab >", 0, "startdoc|start a|chars x|end a|enddoc|"},
        {"<a b=c/> ", kUnquoted, "startdoc|start a b=c/|"},
        // The pairs ran out: a start call only; the end tag is then a top-level tag of no name.
        {"<a b=\"1\" c>t</a>", 0, "startdoc|start a b=1|start |enddoc|"},
        {"<a/><b/>", 0, "startdoc|start a|end a|start b|end b|enddoc|"},  // every top-level tag
        {"<r><?go now=\"1\"?></r>", 0, "startdoc|start r|pi go now=1|chars ?>|end r|enddoc|"},
    };
    for (const Case& c : cases) {
        XMLParser p;
        EventLog log;
        log.Install(p.ci);
        // The status is not checked, because some rows end in a failure on purpose. What counts is
        // the calls made up to that point; the row without "enddoc" is one where the text ran out
        // inside an element.
        const VYStatus err = p.Parse(c.text, c.flags | kEventsOnly, nullptr);
        (void)err;
        EXPECT_EQ(log.Joined(), c.expected) << c.text;
    }
}

TEST(XMLEventParse, FailuresGiveTheirTextStatusAndLine) {
    struct Case {
        const char* text;
        UInt32 flags;
        // Compared as a prefix of the logged line, so "chars" stops at any character data. An
        // empty string stops nothing, which leaves the answer 7 set below without effect in the
        // rows that test the parser's own failures.
        const char* stopAt;  // a handler that answers 7
        const char* error;
    };
    // A handler's answer becomes the status of the parse, and the text names the handler. In the
    // rows with b=1=2 the two "=" signs make the parser try a second pair, and its name, c>, runs
    // past the end of the tag. Each longer text gets one step further: first the name has no end,
    // then the whitespace after it runs out, then the whitespace after "=" does.
    const Case cases[] = {
        {"<a/>", 0, "startdoc", "7: Start Document Handler failed @0"},
        {"<a/>", 0, "enddoc", "7: End Document Handler failed @0"},
        {"<a/>", 0, "start a", "7: Start Element Handler failed @0"},
        {"<a/>", 0, "end a", "7: End Element Handler failed @0"},
        {"<a></a>", 0, "end a", "7: End Element Handler failed @0"},
        {"<a>x\n</a>\n", 0, "chars", "7: Char Data Handler failed @2"},
        {"<!--x-->", 0, "comment", "7: Comment Handler failed @0"},
        {"<![CDATA[x]]>", 0, "cdata", "7: CData Handler failed @0"},
        {"<?p a=\"1\"?>", 0, "pi", "7: Preprocess Instruction Handler failed @0"},
        {"<abc", 0, "", "-43: End of the element name not found @0"},
        {"<a b=\"1\"", 0, "", "-43: End of the element name not found @0"},
        {"<!-- x", 0, "", "-43: End of the comment not found @0"},
        {"<a b>", 0, "", "0:  @0"},  // no "=" in the tag: no attributes, and a start call only
        {"<a b=1=2 c>", kUnquoted, "", "-43: End of the attribute name not found @0"},
        {"<a b=1=2 c>  ", kUnquoted, "", "-43: Required whitespace before attribute assignment not found @0"},
        {"<a b=1=2 c>=", kUnquoted, "", "-43: Required whitespace in attribute assignment not found @0"},
        {"<a b=\"x>", 0, "", "-43: Closing quote in attribute not found @0"},
        {"<a b =", 0, "", "-43: End of the element name not found @0"},
        {"<a b c=\"1\">", 0, "", "-2158: Attribute assignment not found @0"},
        {"<a b='1'>", 0, "", "-2158: Opening quote in attribute not found @0"},
        {"<a b=1>", kUnquoted, "", "-43: Whitespace for unquoted attribute not found  @0"},
        {"<a>\n\n", 0, "", "-43: Start of next tag not found @1"},
        {"<a>\n</b>\n", 0, "", "-2158: Closing tag does not match opening tag @2"},
        {"<a></a", 0, "", "-43: End of close tag not found @0"},
    };
    for (const Case& c : cases) {
        XMLParser p;
        EventLog log;
        log.stopAt = c.stopAt;
        log.stopStatus = 7;
        log.Install(p.ci);
        const VYStatus err = p.Parse(c.text, c.flags | kEventsOnly, nullptr);
        EXPECT_EQ(std::to_string(err) + ": " + p.Error(), c.error) << c.text;
    }
}

TEST(XMLEventParse, WhichHandlersStartItBeforeTheDocumentParse) {
    {
        // Only a comment handler: no event parse, and the document parse still runs.
        XMLParser p;
        std::vector<std::string> seen;
        // The handler is a lambda without captures, as a plain function pointer is needed, so the
        // vector reaches it through the reference constant.
        XMLParseSetEventParseRefCon(p.ci, &seen);
        XMLParseSetCommentHandler(p.ci, [](const char* t, void* r) {
            static_cast<std::vector<std::string>*>(r)->push_back(t);
            return VYStatus{0};
        });
        EXPECT_EQ(Document(p, "<a><!--c--></a>", 0), "a");
        EXPECT_TRUE(seen.empty());
    }
    {
        // A start element handler: the event parse runs first, then the document is built.
        XMLParser p;
        EventLog log;
        log.Install(p.ci);
        EXPECT_EQ(Document(p, "<a><!--c--></a>", 0), "a");
        EXPECT_EQ(log.Joined(), "startdoc|start a|comment c|end a|enddoc|");
        // A handler that stops the parse: its status, and no document.
        log.lines.clear();
        // Install gave the parser the address of log, and the handlers read its fields on each
        // call. Changing the fields is therefore enough to make the next parse on this instance
        // stop.
        log.stopAt = "start a";
        log.stopStatus = -128;
        EXPECT_EQ(Document(p, "<a/>", 0), "error -128: Start Element Handler failed @0");
    }
    {
        // With no handlers and flag 4 the text is still read and its errors reported.
        XMLParser p;
        EXPECT_EQ(p.Parse("<a b='1'/>", kEventsOnly, nullptr), -2158);
        EXPECT_EQ(p.Error(), "Opening quote in attribute not found @0");
        // With no comment handler an unfinished comment is reported as a missing tag end; the
        // table above, where one is installed, expects "End of the comment not found" for it.
        EXPECT_EQ(p.Parse("<a/><!-- x", kEventsOnly, nullptr), -43);
        EXPECT_EQ(p.Error(), "End tag not found @0");
    }
}

// ---- Hostile texts ----

TEST(XMLHostileTexts, EveryTruncationGivesAStatus) {
    const std::string text =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE smil>\n<smil xmlns:ex=\"urn:e\" a=\"&#x41;&amp;\">\n"
        " <par dur=\"50%\" ex:x=\"1\"><img src=\"a\"/><![CDATA[c]]><!-- k --></par>text</smil>\n";
    // The loop includes the full length, so the complete text is parsed once with each set of
    // flags as well.
    for (size_t n = 0; n <= text.size(); ++n) {
        for (UInt32 flags : {0u, kLower | kUnquoted | kPositions, kEventsOnly | kUnquoted}) {
            XMLParser p;
            Vocabulary v;
            v.Register(p.ci);
            EventLog log;
            if (flags & kEventsOnly) log.Install(p.ci);
            XMLDoc doc = nullptr;
            const VYStatus err = p.Parse(text.substr(0, n), flags, (flags & kEventsOnly) ? nullptr : &doc);
            if (err) {
                EXPECT_EQ(doc, nullptr);
            }
            // Also reached with a null document, after a failure and after each event parse, so
            // the call has to accept null.
            XMLParseDisposeXMLDoc(p.ci, doc);
            // The first three lines take 78 bytes, so a cut below 80 leaves the root element open
            // at best and a document parse must fail. Very short cuts are left out because an
            // empty text is no error, and event parses because a cut after a whole top-level item
            // can end cleanly.
            if (n < 80 && n > 3 && !(flags & kEventsOnly)) {
                EXPECT_NE(err, kErrNone) << n;
            }
        }
    }
}

TEST(XMLHostileTexts, DeepNestingHugeValuesAndManyAttributes) {
    const size_t depth = 100000;
    std::string deep;
    for (size_t i = 0; i < depth; ++i) deep += "<e>";
    deep += "x";
    for (size_t i = 0; i < depth; ++i) deep += "</e>";
    {
        XMLParser p;
        XMLDoc doc = nullptr;
        ASSERT_EQ(p.Parse(deep, 0, &doc), kErrNone);
        // The tree is walked in a loop because DumpElement calls itself once per level, and 100000
        // levels of that could exhaust the stack.
        const XMLElementRecord* e = &doc->rootElement;
        size_t levels = 1;
        while (e->contents && e->contents[0].kind == kXMLContentTypeElement) {
            e = &e->contents[0].actualContent.element;
            ++levels;
        }
        EXPECT_EQ(levels, depth);
        ASSERT_NE(e->contents, nullptr);
        EXPECT_STREQ(e->contents[0].actualContent.charData, "x");
        XMLParseDisposeXMLDoc(p.ci, doc);
        EventLog log;
        log.Install(p.ci);
        EXPECT_EQ(p.Parse(deep, kEventsOnly, nullptr), kErrNone);
        // One start and one end line per level, plus "startdoc", the single "chars x" and
        // "enddoc": 200003 lines.
        EXPECT_EQ(log.lines.size(), 2 * depth + 3);
        // The text has 700001 bytes, so half of it is 350000: all the start tags, the x, 12499
        // whole end tags and the three characters "</e". The cut thus falls inside an end tag with
        // most elements still open.
        EXPECT_EQ(p.Parse(deep.substr(0, deep.size() / 2), kEventsOnly, nullptr), -43);
    }
    {
        XMLParser p;
        const std::string big(10 << 20, 'v');
        XMLDoc doc = nullptr;
        ASSERT_EQ(p.Parse("<a v=\"" + big + "&amp;\">" + big + "</a>", 0, &doc), kErrNone);
        // The five characters of the entity shrink to one, so the value is one byte longer than
        // the 10485760 of big.
        EXPECT_EQ(std::strlen(doc->rootElement.attributes[0].valueStr), big.size() + 1);
        EXPECT_EQ(std::strlen(doc->rootElement.contents[0].actualContent.charData), big.size());
        XMLParseDisposeXMLDoc(p.ci, doc);
    }
    {
        XMLParser p;
        std::string many = "<a";
        for (int i = 0; i < 100000; ++i) many += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        many += "/>";
        XMLDoc doc = nullptr;
        ASSERT_EQ(p.Parse(many, 0, &doc), kErrNone);
        size_t n = 0;
        // The list ends at a record with identifier zero. These attributes are unregistered but
        // carry a nonzero identifier, so each one is counted.
        for (const XMLAttributeRecord* a = doc->rootElement.attributes; a->identifier; ++a) ++n;
        EXPECT_EQ(n, 100000u);
        XMLParseDisposeXMLDoc(p.ci, doc);
        // "=" signs everywhere but few attributes: the pairs stay bounded by the tag.
        EventLog log;
        log.Install(p.ci);
        EXPECT_EQ(p.Parse("<a b=\"=====\" " + std::string(100000, '=') + "/>", kEventsOnly, nullptr), -2158);
    }
}

}  // namespace
