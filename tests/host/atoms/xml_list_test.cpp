/*
 * These tests check the list API by reading XML text into a tree, walking or editing it through
 * references, and comparing the result with expected text. The List fixture owns one list and the
 * references that most tests move from element to element. Describe flattens a tree into one line
 * and Written turns it back into XML, so whole trees can be compared as strings. Indexes in this
 * API count from 1. Many tests also make failing calls and then check that the tree was left as it
 * was.
 */
#include "host/atoms/xml_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/support/test_data.h"

namespace {

// A list with references made on it; everything is freed in the destructor.
struct List {
    // The list owns the elements and attributes; the other three fields are references into it. A
    // find or insert call repoints el or attr, so each holds only the latest position and a later
    // step may depend on where an earlier one left it.
    VYListRef list = nullptr;
    VYListElementRef root = nullptr;
    VYListElementRef el = nullptr;
    VYListAttributeRef attr = nullptr;
    // The checks here are EXPECT because a fatal ASSERT returns from the enclosing function, which
    // a constructor does not allow.
    List() {
        EXPECT_EQ(VYListNew(&list, 0, 0, &root), kErrNone);
        EXPECT_EQ(VYListElementRefNew(list, &el, 0), kErrNone);
        EXPECT_EQ(VYListAttributeRefNew(list, &attr, 0), kErrNone);
    }
    // A copy would hold the same pointers, and both destructors would then dispose of them.
    List(const List&) = delete;
    ~List() {
        VYListAttributeRefDispose(attr);
        VYListElementRefDispose(el);
        VYListElementRefDispose(root);
        VYListDispose(list);
    }
    // Passes the string's own length instead of relying on a terminator, so a NUL inside the text
    // reaches the reader. A null into stands for the root, and the final 1 places the new top
    // element after the existing children.
    VYStatus Read(const std::string& xml, VYListElementRef into = nullptr) {
        return VYListReadFromXML(static_cast<UInt32>(xml.size()), xml.data(), into ? into : root, 1);
    }
    UInt32 Children(VYListElementRef e) {
        // Starts at a value no test expects, so a call that fails without storing a count is not
        // mistaken for an element with no children.
        UInt32 n = 99;
        EXPECT_EQ(VYListCountChildElements(e, &n), kErrNone);
        return n;
    }
};

std::string Name(VYListElementRef e) {
    // The 64 bytes include the terminating NUL, so a name may have at most 63 characters; a longer
    // one makes the expectation fail.
    char buf[64];
    EXPECT_EQ(VYListGetElementName(e, buf, sizeof buf, nullptr), kErrNone);
    return buf;
}
// The path joins the names with dots, starting below the root: "movie.opColor.red" for red, and an
// empty string for the root itself.
std::string Path(VYListElementRef e) {
    char buf[128];
    EXPECT_EQ(VYListGetElementPathName(e, buf, sizeof buf, nullptr), kErrNone);
    return buf;
}
// An element's type and data; 'str ' data must end in its NUL.
std::string Value(VYListElementRef e, OSType* type) {
    // Asks for the size first, then copies exactly that many bytes. The text "255" has size 4 with
    // its NUL and comes back as three characters. An element of type 'list' has size 0 and gives
    // an empty string, which is why the NUL is checked and removed only for strings.
    UInt32 size = 0;
    EXPECT_EQ(VYListGetElementTypeAndSize(e, type, &size), kErrNone);
    std::string data(size, '\0');
    UInt32 copied = 0;
    EXPECT_EQ(VYListCopyElementDataToPtr(e, size, data.data(), &copied), kErrNone);
    EXPECT_EQ(copied, size);
    if (*type == kVYListTypeString) {
        EXPECT_FALSE(data.empty());
        EXPECT_EQ(data.back(), '\0');
        data.pop_back();
    }
    return data;
}
// Every attribute read through here must be a string, so an empty value still has size 1 for its
// NUL and the last byte can be checked without testing the type.
std::string AttributeValue(VYListAttributeRef a) {
    OSType type = 0;
    UInt32 size = 0;
    EXPECT_EQ(VYListGetAttributeTypeAndSize(a, &type, &size), kErrNone);
    EXPECT_EQ(type, kVYListTypeString);
    std::string data(size, '\0');
    EXPECT_EQ(VYListCopyAttributeDataToPtr(a, size, data.data(), nullptr), kErrNone);
    EXPECT_EQ(data.back(), '\0');
    data.pop_back();
    return data;
}

// Covers both quote styles, a named entity, decimal and hexadecimal character references, an empty
// element, a repeated name and text mixed with a child. The movie element has six children:
// opColor, note, empty, the two dup elements and mixed.
const char* const kMovieXML = R"(<?xml version="1.0" encoding="UTF-8"?>
<movie title="Tom &amp; Jerry" id='7'>
  <opColor>
    <red>255</red>
    <green>0</green>
  </opColor>
  <note>d&#233;j&#xE0; vu</note>
  <empty/>
  <dup>a</dup>
  <dup>b</dup>
  <mixed>before<inner>x</inner>after</mixed>
</movie>
)";

TEST(XMLList, ElementsAttributesTextAndNesting) {
    List l;
    ASSERT_EQ(l.Read(kMovieXML), kErrNone);
    // The root is a nameless holder, not the document's top element, so movie is its only child.
    ASSERT_EQ(l.Children(l.root), 1u);
    ASSERT_EQ(VYListFindElementByIndex(l.root, 1, l.el), kErrNone);
    EXPECT_EQ(Name(l.el), "movie");
    EXPECT_EQ(l.Children(l.el), 6u);  // the white space between elements is no element

    UInt32 count = 0;
    ASSERT_EQ(VYListCountAttributes(l.el, &count), kErrNone);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(VYListFindAttributeByName(l.el, "title", l.attr), kErrNone);
    EXPECT_EQ(AttributeValue(l.attr), "Tom & Jerry");
    // Attributes keep document order: title is 1 and id is 2, which makes index 3 the first that
    // is not found.
    ASSERT_EQ(VYListFindAttributeByIndex(l.el, 2, l.attr), kErrNone);
    char name[8];
    ASSERT_EQ(VYListGetAttributeName(l.attr, name, sizeof name, nullptr), kErrNone);
    EXPECT_STREQ(name, "id");
    EXPECT_EQ(AttributeValue(l.attr), "7");
    EXPECT_EQ(VYListFindAttributeByName(l.el, "missing", l.attr), kErrAtomNotFound);
    EXPECT_EQ(VYListFindAttributeByIndex(l.el, 3, l.attr), kErrAtomNotFound);

    struct Case {
        const char* path;
        OSType type;
        const char* value;
    };
    const Case cases[] = {
        {"movie.opColor.red", kVYListTypeString, "255"},
        {"movie.opColor.green", kVYListTypeString, "0"},
        {"movie.note", kVYListTypeString, "d\xC3\xA9j\xC3\xA0 vu"},  // character references as UTF-8
        {"movie.empty", kVYListTypeList, ""},
        {"movie.dup", kVYListTypeString, "a"},  // the first of that name
        {"movie.mixed", kVYListTypeList, ""},   // text beside children is dropped
        {"movie.mixed.inner", kVYListTypeString, "x"},
        {"movie.opColor", kVYListTypeList, ""},
    };
    for (const Case& c : cases) {
        // The lookup starts at the root, and Path must give back the same string, so finding by
        // path and building a path are checked against each other. The message carries the path
        // because every row shares these lines.
        ASSERT_EQ(VYListFindChildElementByPathName(l.root, c.path, l.el), kErrNone) << c.path;
        OSType type = 0;
        EXPECT_EQ(Value(l.el, &type), c.value) << c.path;
        EXPECT_EQ(type, c.type) << c.path;
        EXPECT_EQ(Path(l.el), c.path);
    }
    // In turn: a leaf that does not exist, an empty path component, a name that exists only deeper
    // down, and a path that skips the opColor level.
    for (const char* missing : {"movie.opColor.blue", "movie..red", "opColor", "movie.red"})
        EXPECT_EQ(VYListFindChildElementByPathName(l.root, missing, l.el), kErrAtomNotFound) << missing;

    ASSERT_EQ(VYListFindChildElementByPathName(l.root, "movie", l.el), kErrNone);
    VYListElementRef second = nullptr;
    ASSERT_EQ(VYListElementRefNew(l.list, &second, 0), kErrNone);
    // The number picks the nth child of that name, not the nth child: dup 2 is the fifth child of
    // movie. Past the last match the result is kErrAtomNotFound, while 0 is never a valid position
    // and gives kErrParam. A separate reference is used so that l.el stays on movie for the calls
    // that follow.
    ASSERT_EQ(VYListFindElementByName(l.el, "dup", 2, second), kErrNone);
    OSType type;
    EXPECT_EQ(Value(second, &type), "b");
    EXPECT_EQ(VYListFindElementByName(l.el, "dup", 3, second), kErrAtomNotFound);
    EXPECT_EQ(VYListFindElementByName(l.el, "dup", 0, second), kErrParam);
    EXPECT_EQ(VYListFindElementByIndex(l.el, 7, second), kErrAtomNotFound);
    EXPECT_EQ(Path(l.root), "");
    EXPECT_EQ(VYListElementRefGetList(second), l.list);
    VYListElementRefDispose(second);
}

// Placement 1 appends the document's top element as the last child of the element given.
TEST(XMLList, ReadingAppendsUnderTheElement) {
    List l;
    ASSERT_EQ(l.Read("<a><b/></a>"), kErrNone);
    ASSERT_EQ(l.Read("<c>3</c>"), kErrNone);
    ASSERT_EQ(l.Children(l.root), 2u);
    ASSERT_EQ(VYListFindElementByIndex(l.root, 2, l.el), kErrNone);
    EXPECT_EQ(Name(l.el), "c");
    ASSERT_EQ(VYListFindChildElementByPathName(l.root, "a.b", l.el), kErrNone);
    // l.el is the destination here, so the document goes under a.b. Reading adds d below it, and
    // the next lookup then moves l.el down to the new element.
    ASSERT_EQ(l.Read("<d>4</d>", l.el), kErrNone);
    ASSERT_EQ(VYListFindChildElementByPathName(l.root, "a.b.d", l.el), kErrNone);
    EXPECT_EQ(Path(l.el), "a.b.d");
    EXPECT_EQ(VYListReadFromXML(3, "<e/>", l.root, 2), kErrParam);  // other placements
}

TEST(XMLList, BadXMLIsRefusedAndChangesNothing) {
    // Each pass wraps the text in one more pair of tags: two passes give "<n><n></n></n>". deep
    // therefore nests exactly kVYListMaxXMLDepth elements and tooDeep one more, which tests both
    // sides of the bound.
    std::string deep, tooDeep;
    for (uint32_t i = 0; i < kVYListMaxXMLDepth; ++i)
        deep = "<n>" + deep + "</n>";
    tooDeep = "<n>" + deep + "</n>";
    std::string tooMany = "<r>";
    for (uint32_t i = 0; i < kVYListMaxXMLElements; ++i)  // with <r>, one past the bound
        tooMany += "<a/>";
    tooMany += "</r>";
    // Nested entities multiply: a is 10 characters, b is ten of a, or 100, and c is ten of b, or
    // 1000. More levels would grow the text tenfold each, so a document with such declarations
    // must be refused.
    const std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE l [<!ENTITY a "aaaaaaaaaa">
        <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><l>&c;</l>)";
    struct Case {
        const char* what;
        std::string xml;
    };
    // In the UTF-8 row, C3 opens a two-byte sequence but 28 is not a continuation byte. The NUL
    // row needs its explicit length of 10, since a string built from the literal alone would stop
    // after "<a>x".
    const Case cases[] = {
        {"unclosed element", "<a><b></a>"},
        {"mismatched end tag", "<a></b>"},
        {"two top elements", "<a/><b/>"},
        {"text only", "just text"},
        {"empty text", ""},
        {"entity declarations", laughs},
        {"undefined entity", "<a>&nope;</a>"},
        {"invalid UTF-8", "<a>\xC3\x28</a>"},
        {"nesting past the bound", tooDeep},
        {"more elements than the bound", tooMany},
        {"a NUL inside", std::string("<a>x\0y</a>", 10)},
    };
    List l;
    // This element is the witness: after each refused document the root must still have this one
    // child, so a partly built tree may not be left behind.
    ASSERT_EQ(l.Read("<keep/>"), kErrNone);
    for (const Case& c : cases) {
        EXPECT_EQ(l.Read(c.xml), kErrParam) << c.what;
        EXPECT_EQ(l.Children(l.root), 1u) << c.what;
    }
    // The depth bound itself is allowed.
    ASSERT_EQ(l.Read(deep), kErrNone);
    EXPECT_EQ(l.Children(l.root), 2u);
    ASSERT_EQ(VYListFindElementByIndex(l.root, 1, l.el), kErrNone);
    EXPECT_EQ(Name(l.el), "keep");
    // A null text with a nonzero size is a parameter error, not an empty document.
    EXPECT_EQ(VYListReadFromXML(5, nullptr, l.root, 1), kErrParam);
}

TEST(XMLList, BuffersAndReferences) {
    List l;
    ASSERT_EQ(l.Read("<element a=\"value\">text</element>"), kErrNone);
    ASSERT_EQ(VYListFindElementByIndex(l.root, 1, l.el), kErrNone);
    // One byte too short on purpose: "element" has seven letters and needs an eighth byte for the
    // NUL.
    char small[7];
    UInt32 length = 0;
    EXPECT_EQ(VYListGetElementName(l.el, small, sizeof small, &length), kErrMaxSizeToGrowTooSmall);
    EXPECT_EQ(length, 7u);  // needs 8 with its NUL
    // A null buffer of size 0 is a plain length query and succeeds, while a real buffer that is
    // too small is an error. Both report the length without the NUL.
    EXPECT_EQ(VYListGetElementName(l.el, nullptr, 0, &length), kErrNone);
    EXPECT_EQ(length, 7u);
    UInt32 size = 0;
    // "text" is five bytes with its NUL, so a limit of 4 fails and size reports what is needed.
    // Unlike the length of a name, the size of data counts the NUL.
    EXPECT_EQ(VYListCopyElementDataToPtr(l.el, 4, small, &size), kErrMaxSizeToGrowTooSmall);
    EXPECT_EQ(size, 5u);

    // A reference on another list cannot be pointed into this one.
    List other;
    // The parent belongs to one list and the result reference to the other, and the call must
    // reject that mix.
    EXPECT_EQ(VYListFindElementByIndex(l.root, 1, other.el), kErrParam);
    EXPECT_EQ(VYListFindAttributeByIndex(l.el, 1, other.attr), kErrParam);

    // References that outlive their list fail cleanly.
    VYListRef list = nullptr;
    VYListElementRef root = nullptr, el = nullptr;
    VYListAttributeRef attr = nullptr;
    ASSERT_EQ(VYListNew(&list, 0, 0, &root), kErrNone);
    ASSERT_EQ(VYListReadFromXML(10, "<a b='c'/>", root, 1), kErrNone);
    ASSERT_EQ(VYListElementRefNew(list, &el, 0), kErrNone);
    ASSERT_EQ(VYListAttributeRefNew(list, &attr, 0), kErrNone);
    ASSERT_EQ(VYListFindElementByIndex(root, 1, el), kErrNone);
    ASSERT_EQ(VYListFindAttributeByIndex(el, 1, attr), kErrNone);
    // The list goes first while three references still point into it. From here each call through
    // them must report an error, and VYListElementRefGetList returns null. The references are not
    // freed with the list, so they still have to be disposed of below.
    VYListDispose(list);
    UInt32 n;
    EXPECT_EQ(VYListCountChildElements(root, &n), kErrParam);
    EXPECT_EQ(VYListGetElementTypeAndSize(el, nullptr, &n), kErrParam);
    EXPECT_EQ(VYListGetAttributeTypeAndSize(attr, nullptr, &n), kErrParam);
    EXPECT_EQ(VYListElementRefGetList(el), nullptr);
    EXPECT_EQ(VYListReadFromXML(4, "<a/>", root, 1), kErrParam);
    VYListAttributeRefDispose(attr);
    VYListElementRefDispose(el);
    VYListElementRefDispose(root);
}

}  // namespace

namespace {

// The whole tree under an element as one line of text: names, types, data and attributes.
std::string Describe(VYListRef list, VYListElementRef e) {
    // The form is name{data @attribute=value children}, with an s after the brace for string data:
    // <a k="1">x</a> becomes "a{x @k=1}s". The suffix tells an empty string, "{}s", from an
    // element with no data, "{}". The root has no name, so whole trees begin with "{ ".
    OSType type = 0;
    const std::string value = Value(e, &type);
    std::string out = Name(e) + "{" + value;
    VYListAttributeRef a = nullptr;
    EXPECT_EQ(VYListAttributeRefNew(list, &a, 0), kErrNone);
    UInt32 attributes = 0;
    EXPECT_EQ(VYListCountAttributes(e, &attributes), kErrNone);
    for (UInt32 i = 1; i <= attributes; ++i) {
        EXPECT_EQ(VYListFindAttributeByIndex(e, i, a), kErrNone);
        char name[64];
        EXPECT_EQ(VYListGetAttributeName(a, name, sizeof name, nullptr), kErrNone);
        out += std::string(" @") + name + "=" + AttributeValue(a);
    }
    VYListAttributeRefDispose(a);
    UInt32 children = 0;
    EXPECT_EQ(VYListCountChildElements(e, &children), kErrNone);
    for (UInt32 i = 1; i <= children; ++i) {
        // Each child gets its own reference, because the recursive call needs e to stay where it
        // is while the loop goes on to the next child.
        VYListElementRef c = nullptr;
        EXPECT_EQ(VYListElementRefNew(list, &c, 0), kErrNone);
        EXPECT_EQ(VYListFindElementByIndex(e, i, c), kErrNone);
        out += " " + Describe(list, c);
        VYListElementRefDispose(c);
    }
    return out + (type == kVYListTypeString ? "}s" : "}");
}

std::string Written(VYListElementRef e, UInt32 first, UInt32 count, VYStatus expected = kErrNone) {
    // The handle starts with known bytes so that callers can tell the outcomes apart: a successful
    // write replaces them, even with empty text, and a refused one must leave "old" in place.
    Handle h = NewHandle(3);
    std::memcpy(*h, "old", 3);
    EXPECT_EQ(VYListWriteToXML(e, first, count, h), expected);
    // Built from the handle's size, since the written text need not end in a NUL. The string is a
    // copy and stays valid after the handle is disposed of.
    std::string text(*h, *h + GetHandleSize(h));
    DisposeHandle(h);
    return text;
}

}  // namespace

// Written XML reads back as the same tree, also for the characters XML must escape.
TEST(XMLList, WrittenTextReadsBackAsTheSameList) {
    const std::string source = kMovieXML;
    // XML readers turn a literal tab or newline in an attribute into a space, and a literal CR LF
    // in text into one LF, but keep the same characters when given as references. The writer must
    // therefore write them as references again, or the second tree would differ from the first.
    const std::string tricky =
        "<t a=\"x &amp; &lt;y&gt; &quot;q&quot;&#9;tab&#10;line\" b=''>"
        "<s>1 &lt; 2 &amp;&amp; 3 &gt; 2&#13;\r\n\"quoted\" caf\xC3\xA9</s><e/><l><m n=\"1\"/></l></t>";
    for (const std::string& xml : {source, tricky}) {
        List first;
        ASSERT_EQ(first.Read(xml), kErrNone);
        const std::string text = Written(first.root, 1, first.Children(first.root));
        List second;
        ASSERT_EQ(second.Read(text), kErrNone) << text;
        // Two separate checks: the trees must match, and writing the second tree must give the
        // same text byte for byte. The second list has one top element because the text came from
        // a document with one.
        EXPECT_EQ(Describe(first.list, first.root), Describe(second.list, second.root)) << text;
        EXPECT_EQ(text, Written(second.root, 1, 1));  // writing is stable
    }
    // The form of the text, children in the range asked for (cut to those that exist).
    List l;
    ASSERT_EQ(l.Read("<a k=\"v\"><b>x &amp; y</b><c/><d><e>1</e></d></a>"), kErrNone);
    ASSERT_EQ(VYListFindElementByIndex(l.root, 1, l.el), kErrNone);
    // Writes the children of the element given, not the element itself; to get <a> with its own
    // tags, the root's first child is written instead. A first index past the last child gives
    // empty text and no error, but 0 is refused.
    EXPECT_EQ("<b>x &amp; y</b><c/><d><e>1</e></d>", Written(l.el, 1, 3));
    EXPECT_EQ("<c/><d><e>1</e></d>", Written(l.el, 2, 99));
    EXPECT_EQ("", Written(l.el, 4, 1));
    EXPECT_EQ("<a k=\"v\"><b>x &amp; y</b><c/><d><e>1</e></d></a>", Written(l.root, 1, 1));
    EXPECT_EQ("old", Written(l.el, 0, 1, kErrParam));
    EXPECT_EQ("old", Written(nullptr, 1, 1, kErrParam));
    EXPECT_EQ(VYListWriteToXML(l.el, 1, 1, nullptr), kErrParam);
}

// The trees python3's xml.etree parses from the same documents (tests/data/lists/make_trees.py):
// each read, written and read back gives the tree the script wrote down.
TEST(XMLList, WrittenListsMatchTheTreesOfAnOutsideParser) {
    std::ifstream in(TestDataPath("/lists/trees.txt"));
    ASSERT_TRUE(in.good());
    std::string doc, tree;
    int records = 0;
    // Records are pairs of lines, a document and then its expected tree in the form Describe uses,
    // so a document may not contain a line break.
    while (std::getline(in, doc) && std::getline(in, tree)) {
        ++records;
        List first;
        ASSERT_EQ(first.Read(doc), kErrNone) << doc;
        EXPECT_EQ(Describe(first.list, first.root), tree);
        List second;
        ASSERT_EQ(second.Read(Written(first.root, 1, 1)), kErrNone);
        EXPECT_EQ(Describe(second.list, second.root), tree);
    }
    // Without this count a shortened or empty file would pass, since the loop would simply run
    // fewer times.
    EXPECT_EQ(records, 5);
}

// Insertion, deletion and data, each call against the tree it leaves.
TEST(XMLList, BuildingCalls) {
    List l;
    struct Step {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the list they
        // work on comes in as the argument.
        VYStatus (*run)(List&);
        VYStatus status;
        const char* tree;
    };
    // The steps run in order on one list, and each starts from the tree and the l.el position the
    // previous ones left. An insertion moves l.el to the new element and a refused one leaves it
    // alone, so after the two failed inserts l.el is still on b. Adding or moving a step changes
    // the expected trees that follow.
    const Step steps[] = {
        {"append to an empty root", [](List& l) { return VYListInsertNewElement(l.root, "a", 1, l.el); },
         kErrNone, "{ a{}}"},
        {"count + 1 appends", [](List& l) { return VYListInsertNewElement(l.root, "c", 2, l.el); }, kErrNone,
         "{ a{} c{}}"},
        {"insert between", [](List& l) { return VYListInsertNewElement(l.root, "b", 2, l.el); }, kErrNone,
         "{ a{} b{} c{}}"},
        {"index 0", [](List& l) { return VYListInsertNewElement(l.root, "x", 0, l.el); }, kErrParam,
         "{ a{} b{} c{}}"},
        {"beyond count + 1", [](List& l) { return VYListInsertNewElement(l.root, "x", 5, l.el); }, kErrParam,
         "{ a{} b{} c{}}"},
        {"a child under the new element",
         [](List& l) {
             VYListElementRef k = nullptr;
             VYListElementRefNew(l.list, &k, 0);
             VYStatus err = VYListInsertNewElement(l.el, "k", 1, k);  // l.el is at b
             // The seven bytes are "hi", a NUL and "junk". String data ends at the first NUL, so
             // only "hi" is kept.
             if (!err) err = VYListSetElementDataAs(k, kVYListTypeString, "hi\0junk", 7);
             VYListElementRefDispose(k);
             return err;
         },
         kErrNone, "{ a{} b{ k{hi}s} c{}}"},
        {"text without a NUL gets one",
         [](List& l) {
             // Moves l.el from b to a, and the float and 'list' steps after this one rely on it
             // being there.
             VYListFindElementByIndex(l.root, 1, l.el);
             return VYListSetElementDataAs(l.el, kVYListTypeString, "12.5", 4);
         },
         kErrNone, "{ a{12.5}s b{ k{hi}s} c{}}"},
        {"a float needs 4 bytes",
         [](List& l) { return VYListSetElementDataAs(l.el, kVYListTypeFloat, "abc", 3); }, kErrParam,
         "{ a{12.5}s b{ k{hi}s} c{}}"},
        {"'list' clears the data", [](List& l) { return VYListSetElementDataAs(l.el, kVYListTypeList, nullptr, 0); },
         kErrNone, "{ a{} b{ k{hi}s} c{}}"},
        {"delete first beyond the count", [](List& l) { return VYListDeleteSublist(l.root, 4, 4); },
         kErrAtomNotFound, "{ a{} b{ k{hi}s} c{}}"},
        {"delete first above last", [](List& l) { return VYListDeleteSublist(l.root, 3, 1); }, kErrNone,
         "{ a{} b{ k{hi}s} c{}}"},
        {"delete from 0", [](List& l) { return VYListDeleteSublist(l.root, 0, 1); }, kErrParam,
         "{ a{} b{ k{hi}s} c{}}"},
        {"delete 2 .. 9 stops at the count", [](List& l) { return VYListDeleteSublist(l.root, 2, 9); }, kErrNone,
         "{ a{}}"},
    };
    for (const Step& s : steps) {
        // The tree is compared after failing steps too, which shows that a refused call changed
        // nothing.
        EXPECT_EQ(s.run(l), s.status) << s.what;
        EXPECT_EQ(Describe(l.list, l.root), s.tree) << s.what;
    }
    // A reference on a deleted element fails cleanly.
    ASSERT_EQ(VYListInsertNewElement(l.root, "gone", 2, l.el), kErrNone);
    // Only a is left from the steps, so "gone" is child 2 and the range 2 to 2 removes just that
    // one.
    ASSERT_EQ(VYListDeleteSublist(l.root, 2, 2), kErrNone);
    UInt32 n = 0;
    EXPECT_EQ(VYListCountChildElements(l.el, &n), kErrParam);
    EXPECT_EQ(VYListSetElementDataAs(l.el, kVYListTypeString, "x", 1), kErrParam);
    // A reference on another list is refused.
    List other;
    EXPECT_EQ(VYListInsertNewElement(l.root, "x", 1, other.el), kErrParam);
}

TEST(XMLList, AttributeCalls) {
    List l;
    ASSERT_EQ(l.Read("<e/>"), kErrNone);
    ASSERT_EQ(VYListFindElementByIndex(l.root, 1, l.el), kErrNone);
    // The rows build on each other. A new attribute starts as an empty string, shown as "@b=".
    // With three attributes present the highest valid index is 4, one past the end, so 5 is
    // refused.
    const struct {
        const char* name;
        UInt32 index;
        VYStatus status;
        const char* tree;
    } inserts[] = {
        {"b", 1, kErrNone, "{ e{ @b=}}"},
        {"d", 2, kErrNone, "{ e{ @b= @d=}}"},
        {"a", 1, kErrNone, "{ e{ @a= @b= @d=}}"},
        {"x", 0, kErrParam, "{ e{ @a= @b= @d=}}"},
        {"x", 5, kErrParam, "{ e{ @a= @b= @d=}}"},
    };
    for (const auto& c : inserts) {
        EXPECT_EQ(VYListInsertNewAttribute(l.el, c.name, c.index, l.attr), c.status) << c.name << c.index;
        EXPECT_EQ(Describe(l.list, l.root), c.tree);
    }
    ASSERT_EQ(VYListFindAttributeByName(l.el, "b", l.attr), kErrNone);
    // The two bytes already include a NUL, and the value reads back as "v" alone.
    EXPECT_EQ(VYListSetAttributeDataAs(l.attr, kVYListTypeString, "v\0", 2), kErrNone);
    // Four bytes is the right size for a float on an element, so the refusal here is about the
    // type, not the size.
    EXPECT_EQ(VYListSetAttributeDataAs(l.attr, kVYListTypeFloat, "abcd", 4), kErrParam);
    EXPECT_EQ(Describe(l.list, l.root), "{ e{ @a= @b=v @d=}}");
    // Deleting 3, 2, 1 in turn leaves none; the reference then points nowhere.
    for (UInt32 i = 3; i >= 1; --i) {
        // Going from the last to the first keeps the remaining indexes valid. The loop ends when
        // the unsigned i reaches 0, after which the reference has no attribute left to act on.
        ASSERT_EQ(VYListFindAttributeByIndex(l.el, i, l.attr), kErrNone);
        EXPECT_EQ(VYListDeleteAttribute(l.attr), kErrNone);
    }
    EXPECT_EQ(Describe(l.list, l.root), "{ e{}}");
    EXPECT_EQ(VYListDeleteAttribute(l.attr), kErrParam);
    EXPECT_EQ(VYListSetAttributeDataAs(l.attr, kVYListTypeString, "x", 1), kErrParam);
}

// The matching rule: children by name (the first of that name), down the tree, data and
// attributes copied, nothing added or removed.
TEST(XMLList, SetMatchingElementData) {
    // In the first row the source order a, b does not matter: each value goes to the child of the
    // same name, the destination keeps its order, and c keeps z. In the last row both source
    // elements match the first a, so 1 is written and then replaced by 2, and the second a stays
    // empty.
    const struct {
        const char* source;
        const char* destination;
        const char* tree;
    } cases[] = {
        {"<s><a>1</a><b>2</b></s>", "<d><b>x</b><a>y</a><c>z</c></d>", "{ d{ b{2}s a{1}s c{z}s}}"},
        {"<s><a>1</a><nope>2</nope></s>", "<d><a/></d>", "{ d{ a{1}s}}"},
        {"<s><o><r>255</r></o></s>", "<d><o><r>0</r><g>0</g></o></d>", "{ d{ o{ r{255}s g{0}s}}}"},
        {"<s><a/></s>", "<d><a>keep</a></d>", "{ d{ a{keep}s}}"},  // an empty source keeps the data
        {"<s><a k=\"2\" n=\"9\">t</a></s>", "<d><a k=\"1\">u</a></d>", "{ d{ a{t @k=2}s}}"},
        {"<s><a>1</a><a>2</a></s>", "<d><a/><a/></d>", "{ d{ a{2}s a{}}}"},  // both onto the first
    };
    for (const auto& c : cases) {
        List src, dst;
        ASSERT_EQ(src.Read(c.source), kErrNone);
        ASSERT_EQ(dst.Read(c.destination), kErrNone);
        // The calls start from the top elements, named s and d, so the names of the two elements
        // passed in need not match; only those below them do.
        ASSERT_EQ(VYListFindElementByIndex(src.root, 1, src.el), kErrNone);
        ASSERT_EQ(VYListFindElementByIndex(dst.root, 1, dst.el), kErrNone);
        EXPECT_EQ(VYListSetMatchingElementData(src.el, dst.el), kErrNone);
        EXPECT_EQ(Describe(dst.list, dst.root), c.tree) << c.source;
    }
}

TEST(XMLList, ReadPlacements) {
    const struct {
        UInt32 placement;
        VYStatus status;
        const char* tree;
    } cases[] = {
        {kVYListPlaceLastChild, kErrNone, "{ p{ a{} b{} n{}}}"},
        {kVYListPlaceFirstChild, kErrNone, "{ p{ n{} a{} b{}}}"},
        {kVYListPlaceReplaceChildren, kErrNone, "{ p{ n{}}}"},
        {0, kErrParam, "{ p{ a{} b{}}}"},
        {4, kErrParam, "{ p{ a{} b{}}}"},
    };
    for (const auto& c : cases) {
        List l;
        ASSERT_EQ(l.Read("<p><a/><b/></p>"), kErrNone);
        ASSERT_EQ(VYListFindElementByIndex(l.root, 1, l.el), kErrNone);
        // A reference on the second child, taken before the read. It must keep working when
        // children are added around it or the read is refused, and fail only when the read
        // replaces the children.
        VYListElementRef b = nullptr;
        ASSERT_EQ(VYListElementRefNew(l.list, &b, 0), kErrNone);
        ASSERT_EQ(VYListFindElementByIndex(l.el, 2, b), kErrNone);
        EXPECT_EQ(VYListReadFromXML(4, "<n/>", l.el, c.placement), c.status) << c.placement;
        EXPECT_EQ(Describe(l.list, l.root), c.tree) << c.placement;
        // A replaced child's reference fails cleanly.
        UInt32 n = 0;
        EXPECT_EQ(VYListCountChildElements(b, &n), c.placement == kVYListPlaceReplaceChildren ? kErrParam : kErrNone);
        VYListElementRefDispose(b);
    }
}

// Building is bounded as reading is: no element below kVYListMaxDepth.
TEST(XMLList, InsertionDepthIsBounded) {
    List l;
    // A new element reference starts on the root, so the first insertion goes there. Passing it as
    // both parent and result moves it down one level each time.
    VYListElementRef at = nullptr;
    ASSERT_EQ(VYListElementRefNew(l.list, &at, 0), kErrNone);
    UInt32 made = 0;
    // The extra 5 ends the loop even if no depth limit applied, so the test would fail instead of
    // running on. The root is not counted in made.
    while (made < kVYListMaxDepth + 5 && VYListInsertNewElement(at, "n", 1, at) == kErrNone)
        ++made;
    EXPECT_EQ(made, kVYListMaxDepth);
    VYListElementRefDispose(at);
}


// A movie's list is made once, on first use, and goes with the movie.
TEST(XMLList, MovieList) {
    Movie m = NewMovie(0);
    ASSERT_NE(m, nullptr);
    VYListRef list = GetMovieVYList(m);
    ASSERT_NE(list, nullptr);
    // The second call returns the same pointer, so the movie keeps ownership and the test never
    // disposes of the list itself.
    EXPECT_EQ(GetMovieVYList(m), list);
    VYListElementRef root = nullptr;
    ASSERT_EQ(VYListElementRefNew(list, &root, 0), kErrNone);
    EXPECT_EQ(VYListReadFromXML(4, "<a/>", root, 1), kErrNone);
    DisposeMovie(m);
    UInt32 n = 0;
    EXPECT_EQ(VYListCountChildElements(root, &n), kErrParam);  // the reference outlives the list safely
    // Disposing of the movie freed its list but not this reference, which belongs to the caller.
    VYListElementRefDispose(root);
    EXPECT_EQ(GetMovieVYList(nullptr), nullptr);
}
