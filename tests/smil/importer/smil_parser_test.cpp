// SMIL documents read into the importer's records: the vocabulary as the XML parser sees it, the
// document rules (root, head and body order, layouts, regions, timing, links), the system tests
// against a build context and the main device, the stored dumps of the hand-written presentations
// (and their UTF-16 copies), and hostile documents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/xmlparser_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "smil/importer/smil_dump.h"
#include "smil/importer/smil_parser.h"
#include "tests/support/data_handlers.h"

using namespace smil;

namespace {

// The records tests put this on the root so that vy: names fall in the extension namespace.
// Without the declaration the vy: attributes would not be recognized.
constexpr char kNS[] = "xmlns:vy=\"http://www.vistrel.com/resources/smilextensions\"";

// Owns what one read returns. The destructor hands file to the disposer, null included after a
// refused document, and copying is deleted because two owners would dispose the same records
// twice.
struct Parsed {
    VYStatus status = kErrNone;
    SMILFile* file = nullptr;
    SMILParseError error{};
    Parsed() = default;
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    ~Parsed() { SMILParse_DisposeSMILFile(file); }
};

// Returns through out because gtest's ASSERT macros need a void function. They leave only this
// function, so a caller that needs the file must check out->status itself. Both handles are
// disposed before any test looks at the records, so whatever the records hold, strings included,
// must not point into the source text. The default limit lies beyond the end of every document
// here.
void Read(std::string_view text, Parsed* out, UInt32 offset = 0, UInt32 limit = 0x7FFFFFFF) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Handle data = HandleWithBytes(text);
    Handle ref = MakeHandleDataRef(reinterpret_cast<RefConType>(data));
    out->status = SMILParser_ReadFile(ref, FourCC("hndl"), offset, limit, &out->file, false, nullptr, &out->error);
    DisposeHandle(ref);
    DisposeHandle(data);
    // Part of the reader's contract, checked on each failed read in this suite: a status other
    // than kErrNone comes with no file, so a caller has nothing to dispose.
    if (out->status) {
        EXPECT_EQ(out->file, nullptr);
    }
}

// Folds success and failure into one string, so a table can expect either a dump or "status N"
// with the same comparison. Without a context the dump is asked for with null.
std::string Dump(std::string_view text, const SMILBuildContext* context = nullptr) {
    Parsed p;
    Read(text, &p);
    if (p.status) return "status " + std::to_string(p.status);
    return DumpSMILFile(p.file, context, false);
}

// Binary mode keeps line ends and the zero bytes of UTF-16 text as they are on disk. A file that
// cannot be opened gives an empty string rather than an error, so callers check for that where it
// matters.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The user defaults of the main device for the life of the object, then back to none.
struct MainDeviceSettings {
    // Only stores the three defaults, as text. Tests must keep the object in a scope of its own,
    // since the next expectation about the ordinary device holds only after the destructor has
    // run.
    MainDeviceSettings(const char* width, const char* height, const char* depth) {
        VYSetUserDefault(kVYMainDeviceWidthKey, width);
        VYSetUserDefault(kVYMainDeviceHeightKey, height);
        VYSetUserDefault(kVYMainDeviceDepthKey, depth);
    }
    ~MainDeviceSettings() {
        VYRemoveUserDefault(kVYMainDeviceWidthKey);
        VYRemoveUserDefault(kVYMainDeviceHeightKey);
        VYRemoveUserDefault(kVYMainDeviceDepthKey);
        // Comes after all three removals, and its result is dropped: the call is made for its
        // effect on the device, not for the handle.
        GetMainDevice();
    }
};

}  // namespace

// What the XML parser makes of the registered vocabulary: numbers, value kinds, the extension
// namespace through the document's own prefix, and attributes registered only for some elements.
TEST(SMILVocabulary, NumbersKindsAndNamespace) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance parser = CreateXMLParserForSMIL();
    ASSERT_NE(parser, nullptr);
    // The prefix here is x, not vy, to show that the namespace address decides and not the prefix.
    // The plain autoplay beside x:autoplay must therefore stay unrecognized. "HALF" in capitals
    // still finds its enum value, 3.
    const std::string text = std::string("<smil xmlns:x=\"http://www.vistrel.com/resources/smilextensions\" "
                                         "x:autoplay=\"true\" autoplay=\"true\" x:fullscreen=\"HALF\">"
                                         "<body><par endsync=\"first\" system-bitrate=\"12\"/>"
                                         "<text clip-begin=\"npt=1\" x:composite-mode=\"copy\"/>"
                                         "<audio x:composite-mode=\"copy\"/>"
                                         "<region height=\"50%\" width=\"7\" fit=\"slice\" background-color=\"red\"/>"
                                         "<ref title=\"t\" x:system-mime-type-supported=\"a/b\" captions=\"on\"/>"
                                         "</body></smil>");
    Handle data = HandleWithBytes(text);
    Handle ref = MakeHandleDataRef(reinterpret_cast<RefConType>(data));
    XMLDoc doc = nullptr;
    // Stops at the XML tree and builds no records, so the document rules do not apply yet. That is
    // why a region may stand in the body here and still be examined.
    ASSERT_EQ(CreateSMILDocument(parser, ref, FourCC("hndl"), &doc), kErrNone);
    const XMLElementRecord& root = doc->rootElement;
    EXPECT_EQ(root.identifier, kSMILElementSMIL);
    // One row names an attribute by its list and its position in document order. The namespace
    // declaration takes a place too, so x:autoplay on the root is at index 1, not 0.
    struct Expect {
        const XMLAttributeRecord* list;
        int index;
        UInt32 id;
        UInt32 kind;
        SInt32 value;  // the number, percent, boolean or index
    };
    // The document has no space between its tags, so positions in contents count elements only.
    // Adding white space or text to it could shift these indices.
    const XMLElementRecord& body = root.contents[0].actualContent.element;
    const XMLElementRecord* child[5];
    for (int i = 0; i < 5; ++i) child[i] = &body.contents[i].actualContent.element;
    EXPECT_EQ(body.identifier, kSMILElementBody);
    EXPECT_EQ(child[0]->identifier, kSMILElementPar);
    EXPECT_EQ(child[3]->identifier, kSMILElementRegion);  // known wherever it stands
    const Expect cases[] = {
        {root.attributes, 0, kXMLUnrecognizedAttributeID, 0, 0},  // the declaration
        {root.attributes, 1, kSMILAttrAutoplay, kXMLAttributeValueKindBoolean, 1},
        {root.attributes, 2, kXMLUnrecognizedAttributeID, 0, 0},  // without the namespace's prefix
        {root.attributes, 3, kSMILAttrFullscreen, kXMLAttributeValueKindEnum, 3},
        {child[0]->attributes, 0, kSMILAttrEndsync, kXMLAttributeValueKindEnum, 1},
        {child[0]->attributes, 1, kSMILAttrSystemBitrate, kXMLAttributeValueKindInteger, 12},
        {child[1]->attributes, 0, kXMLUnrecognizedAttributeID, 0, 0},  // text has no clip times
        {child[1]->attributes, 1, kSMILAttrCompositeMode, 0, 0},
        {child[2]->attributes, 0, kXMLUnrecognizedAttributeID, 0, 0},  // audio has no composite mode
        {child[4]->attributes, 0, kSMILAttrTitle, 0, 0},
        {child[4]->attributes, 1, kSMILAttrSystemMIMETypeSupported, 0, 0},
        {child[4]->attributes, 2, kSMILAttrCaptions, kXMLAttributeValueKindOnOff, 1},
    };
    for (const Expect& e : cases) {
        const XMLAttributeRecord& a = e.list[e.index];
        SCOPED_TRACE(a.valueStr);
        EXPECT_EQ(a.identifier, e.id);
        EXPECT_EQ(a.valueKind, e.kind);
        // The kind tells which member of the value is meaningful, so only that one is read. For
        // kind 0, plain text or an unrecognized name, nothing is read and the comparison is 0
        // against 0; there the identifier and kind are the real checks.
        SInt32 value = 0;
        if (e.kind == kXMLAttributeValueKindBoolean || e.kind == kXMLAttributeValueKindOnOff) value = a.value.boolean;
        if (e.kind == kXMLAttributeValueKindEnum) value = static_cast<SInt32>(a.value.enumType);
        if (e.kind == kXMLAttributeValueKindInteger) value = a.value.number;
        EXPECT_EQ(value, e.value);
    }
    // The document goes back through the parser instance that made it, so it must be disposed
    // before that component is closed.
    XMLParseDisposeXMLDoc(parser, doc);
    DisposeHandle(ref);
    DisposeHandle(data);
    CloseComponent(parser);
}

// The kinds each access routine accepts: a value of another kind counts as absent.
TEST(SMILAttributes, KindsAcceptedAndCopies) {
    Parsed p;
    Read(std::string("<smil ") + kNS +
             "><head><layout><root-layout height=\"50%\" width=\"400\" background-color=\"#0000ff\"/>"
             "<region id=\"r\" height=\"300\" width=\"25%\" left=\"5%\" top=\"10%\" z-index=\"x\" fit=\"wide\"/>"
             "</layout></head></smil>",
         &p);
    ASSERT_EQ(p.status, kErrNone);
    // Optional values are pointers, and null means absent or of a kind not accepted. Tests
    // therefore compare with null, or assert against it, before reading through the pointer.
    const SMILHead& h = p.file->head;
    EXPECT_EQ(h.rootLayoutHeight, nullptr);  // a percentage is not a root-layout height
    ASSERT_NE(h.rootLayoutWidth, nullptr);
    EXPECT_EQ(*h.rootLayoutWidth, 400);
    ASSERT_NE(h.rootLayoutBackgroundColor, nullptr);
    // The two hex digits ff become a 16-bit component, 0xFFFF rather than 0x00FF.
    EXPECT_EQ(h.rootLayoutBackgroundColor->blue, 0xFFFF);
    ASSERT_EQ(h.regionCount, 1);
    const SMILRegion& r = h.regions[0];
    EXPECT_EQ(r.height->value, 300);
    EXPECT_EQ(r.height->isPercent, 0u);
    EXPECT_EQ(r.width->value, 100);  // 25% of 400
    // 5% of the root layout's width of 400. Left and width resolve against the root width, top and
    // height against the root height, each on its own: here only the width is known, so left
    // becomes a number while top below stays a percentage.
    EXPECT_EQ(r.left->value, 20);
    EXPECT_EQ(r.top->value, 10);  // no root height: kept as a percentage
    EXPECT_EQ(r.top->isPercent, 1u);
    EXPECT_EQ(r.zIndex, nullptr);  // not an integer
    EXPECT_EQ(r.fit, nullptr);     // not one of the values
    const char* const list[] = {"replace", "new", "pause", nullptr};
    // The text may be shortened but not lengthened: "pa" is the start of "pause" and gives its
    // index, 2, while "newer" runs past "new" and matches nothing, giving -1. The null pointer
    // ends the list.
    EXPECT_EQ(IdentifyEnumAttribute("pa", list), 2);
    EXPECT_EQ(IdentifyEnumAttribute("newer", list), -1);
}

// Whole documents and their records, one case each.
TEST(SMILParser, Documents) {
    struct Case {
        const char* name;
        std::string text;
        // In a dump, repeat=0 stands for indefinite and region=-1 for no region found. An absent
        // value is left out altogether, so a missing field and a field of 0 are different results,
        // as with dur="" giving dur=0 and no dur giving nothing.
        std::string dump;  // or "status N"
    };
    // Used by the cases whose root needs no attributes beyond the namespace. The first two spell
    // out their own root: the same autoplay="true" reads as 0 on a root without content and as 1
    // once there is a head inside.
    const std::string root = std::string("<smil ") + kNS + ">";
    // Percentages drop the fraction: 50% of a root width of 7 is 3, and 1% of it is 0. In anchor
    // coords one percentage makes the plain numbers beside it percentages too: in "0,0,50%,100" on
    // a region 400 wide and 200 high at left 200, top 100, the right edge is 200 + 200 = 400 and
    // the bottom is 100 + 200 = 300. Three numbers instead of four give no coords. A repeat too
    // large for 32 bits stops at 4294967295, and one that is not a whole number counts as 1.
    const Case cases[] = {
        {"empty root with autoplay", std::string("<smil ") + kNS + " vy:autoplay=\"true\" vy:chapter-mode=\"all\"/>",
         "smil autoplay=0 immediate-instantiation=0 time-slider=0 fullscreen=0 chapter-mode=1\n  head\n"},
        {"root with content", std::string("<smil ") + kNS + " vy:autoplay=\"true\" vy:immediate-instantiation=\"true\">"
                                  "<head/></smil>",
         "smil autoplay=1 immediate-instantiation=1 time-slider=0 fullscreen=0 chapter-mode=1\n  head\n"},
        {"not smil", "<html><body/></html>", "status -2159"},
        {"empty text", "", "status -2159"},
        {"body then head", root + "<body/><head/></smil>", "status -2159"},
        {"two heads", root + "<head/><head/></smil>", "status -2159"},
        {"unclosed", root + "<body>", "status -43"},
        {"two bodies, the second kept", root + "<body><audio src=\"a\"/></body><body><img src=\"b\"/></body></smil>",
         "smil autoplay=0 immediate-instantiation=0 time-slider=0 fullscreen=0 chapter-mode=1\n  head\n  body:\n"
         "    img element=12 src=\"b\" region=-1 repeat=1\n"},
        {"layout of another language ignored",
         root + "<head><layout><region id=\"a\"/></layout><layout type=\"text/css\"><region id=\"b\"/></layout>"
                "</head></smil>",
         "smil autoplay=0 immediate-instantiation=0 time-slider=0 fullscreen=0 chapter-mode=1\n  head\n    regions:\n"
         "      region id=\"a\"\n"},
        {"the last layout wins",
         root + "<head><layout><region id=\"a\"/></layout><layout type=\"text/smil-basic-layout\"><region id=\"b\"/>"
                "</layout></head></smil>",
         "smil autoplay=0 immediate-instantiation=0 time-slider=0 fullscreen=0 chapter-mode=1\n  head\n    regions:\n"
         "      region id=\"b\"\n"},
        {"head switch takes its first basic layout",
         root + "<head><switch><layout type=\"text/css\"><region id=\"css\"/></layout><meta name=\"skipped\"/>"
                "<layout><region id=\"basic\"/></layout><layout><region id=\"later\"/></layout></switch>"
                "<meta name=\"m\" content=\"c\"/></head></smil>",
         "smil autoplay=0 immediate-instantiation=0 time-slider=0 fullscreen=0 chapter-mode=1\n  head\n    regions:\n"
         "      region id=\"basic\"\n    metas:\n      meta name=\"m\" content=\"c\"\n"},
        {"head switch without a basic layout clears it",
         root + "<head><layout><region id=\"a\"/></layout><switch><layout type=\"x\"/></switch></head></smil>",
         "smil autoplay=0 immediate-instantiation=0 time-slider=0 fullscreen=0 chapter-mode=1\n  head\n"},
        {"region percentages of the root layout, which comes first wherever it stands",
         root + "<head><layout><region id=\"a\" height=\"50%\" top=\"10%\" width=\"50%\" left=\"1%\"/>"
                "<root-layout height=\"300\" width=\"7\"/><root-layout height=\"1\"/></layout></head></smil>",
         "smil autoplay=0 immediate-instantiation=0 time-slider=0 fullscreen=0 chapter-mode=1\n"
         "  head root-layout-height=300 root-layout-width=7\n    regions:\n"
         "      region id=\"a\" height=150 width=3 left=0 top=30\n"},
        {"percentages kept without a root layout",
         root + "<head><layout><region id=\"a\" height=\"50%\"/><root-layout height=\"50%\"/></layout></head></smil>",
         "smil autoplay=0 immediate-instantiation=0 time-slider=0 fullscreen=0 chapter-mode=1\n  head\n    regions:\n"
         "      region id=\"a\" height=\"50%\"\n"},
        {"repeat and dur",
         root + "<body><seq repeat=\"indefinite\" dur=\"indefinite\"/><seq repeat=\"3\" dur=\"2.5s\"/>"
                "<seq repeat=\"2.5\"/><seq repeat=\"x\" dur=\"\"/><seq repeat=\"99999999999\"/></body></smil>",
         "smil autoplay=0 immediate-instantiation=0 time-slider=0 fullscreen=0 chapter-mode=1\n  head\n  body:\n"
         "    seq element=17 dur=\"indefinite\" repeat=0\n    seq element=17 dur=2.5 repeat=3\n"
         "    seq element=17 repeat=1\n    seq element=17 dur=0 repeat=1\n    seq element=17 repeat=4294967295\n"},
        {"endsync",
         root + "<body><par endsync=\"first\"/><par endsync=\"id(v1)\"/><par endsync=\"id(v1\"/><par endsync=\"x\"/>"
                "</body></smil>",
         "smil autoplay=0 immediate-instantiation=0 time-slider=0 fullscreen=0 chapter-mode=1\n  head\n  body:\n"
         "    par element=16 repeat=1 endsync=\"first\"\n"
         "    par element=16 repeat=1 endsync=\"element\" endsync-element=\"v1\"\n"
         "    par element=16 repeat=1 endsync=\"last\"\n    par element=16 repeat=1 endsync=\"last\"\n"},
        {"links handed down through a, par and switch",
         root + "<body><a href=\"h\" show=\"new\" vy:target=\"t\"><video src=\"v\"/><par><audio src=\"s\"/></par>"
                "<a><img src=\"i\"/></a><a href=\"h2\"><switch><ref src=\"r\"/></switch></a></a><text src=\"x\"/>"
                "</body></smil>",
         "smil autoplay=0 immediate-instantiation=0 time-slider=0 fullscreen=0 chapter-mode=1\n  head\n  body:\n"
         "    video element=10 src=\"v\" region=-1 repeat=1\n      link href=\"h\" show=1 target=\"t\"\n"
         "    par element=16 repeat=1 endsync=\"last\"\n      children:\n"
         "        audio element=9 src=\"s\" region=-1 repeat=1\n          link href=\"h\" show=1 target=\"t\"\n"
         "    img element=12 src=\"i\" region=-1 repeat=1\n"
         "    switch element=4\n      children:\n        ref element=15 src=\"r\" region=-1 repeat=1\n"
         "          link href=\"h2\" show=0\n"
         "    text element=11 src=\"x\" region=-1 repeat=1\n"},
        {"regions by name, an unknown one -1",
         root + "<head><layout><region id=\"a\"/><region/><region id=\"b\"/></layout></head><body>"
                "<video region=\"b\"/><video region=\"c\"/><video region=\"\"/></body></smil>",
         "smil autoplay=0 immediate-instantiation=0 time-slider=0 fullscreen=0 chapter-mode=1\n  head\n    regions:\n"
         "      region id=\"a\"\n      region\n      region id=\"b\"\n  body:\n"
         "    video element=10 region=2 repeat=1\n    video element=10 region=-1 repeat=1\n"
         "    video element=10 region=-1 repeat=1\n"},
        {"unknown elements everywhere",
         root + "<x/><head><y/><layout><z/></layout></head><body><w><video/></w>text<video><q/></video></body><v/>"
                "</smil>",
         "smil autoplay=0 immediate-instantiation=0 time-slider=0 fullscreen=0 chapter-mode=1\n  head\n  body:\n"
         "    unknown element=4294967295\n    video element=10 region=-1 repeat=1\n"},
        {"anchors against the region rectangle",
         root + "<head><layout><region id=\"r\" left=\"200\" top=\"100\" width=\"400\" height=\"200\"/></layout>"
                "</head><body><img region=\"r\"><anchor coords=\"0,0,50%,100\" href=\"a\"/><x/>"
                "<anchor coords=\"1,2,3\" show=\"new\" vy:target=\"f\" begin=\"id(i)(begin)\"/></img>"
                "<img><anchor coords=\"10%,10%,50%,50%\"/></img></body></smil>",
         "smil autoplay=0 immediate-instantiation=0 time-slider=0 fullscreen=0 chapter-mode=1\n  head\n    regions:\n"
         "      region id=\"r\" height=200 width=400 left=200 top=100\n  body:\n"
         "    img element=12 region=0 repeat=1\n      anchors:\n        anchor href=\"a\"\n"
         "          coords top=100 left=200 bottom=300 right=400\n        anchor show=1 target=\"f\"\n"
         "          begin element=\"i\" event=\"begin\"\n"
         "    img element=12 region=-1 repeat=1\n      anchors:\n        anchor\n"
         "          coords top=0 left=0 bottom=0 right=0\n"},
    };
    // The whole dump is compared, so a change in the dump's wording or field order breaks these
    // strings as surely as a change in the parser. For links, look at the img under the inner a
    // without an href: that a clears the outer link instead of passing it on, while par and switch
    // hand theirs to their children.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Dump(c.text), c.dump);
    }
}

// Offset and limit are byte positions of the text; the parser's failures come back with their
// text and line.
TEST(SMILParser, OffsetLimitAndErrors) {
    const std::string doc = std::string("junk<smil ") + kNS + "><body><audio src=\"a\"/></body></smil>junk";
    Parsed p;
    // Limit is the position where reading ends, not a length. Counted from offset 4, a length of
    // size - 4 would reach the end of the text and take in the trailing junk, which may not follow
    // the root element.
    Read(doc, &p, 4, static_cast<UInt32>(doc.size() - 4));
    ASSERT_EQ(p.status, kErrNone);
    ASSERT_EQ(p.file->containerCount, 1);
    EXPECT_STREQ(p.file->containers[0].body.mediaObject->src, "a");
    Parsed q;
    Read(doc, &q, static_cast<UInt32>(doc.size()));  // nothing left to read: an empty document
    EXPECT_EQ(q.status, kSMILErrNotSMIL);
    Parsed bad;
    // The unquoted src stands on the third line, and lines count from 1. The XML error keeps its
    // own status, -2158, distinct from the one for a well-formed document that is not SMIL.
    Read("<smil>\n<body>\n<video src=a/>\n</body></smil>\n", &bad);
    EXPECT_EQ(bad.status, -2158);
    EXPECT_EQ(bad.error.line, 3);
    EXPECT_GT(bad.error.text[0], 0);
}

// The five tests against the build context and the main device, each result kept.
TEST(SMILSystemTests, AgainstContextAndMainDevice) {
    // The list is packed as strings that each end in a zero byte, and the zero the compiler adds
    // to the literal closes the list. sizeof counts that last byte as well, 10 + 11 + 1 = 22, and
    // the copy into the handle needs all of them.
    const char types[] = "video/mp4\0audio/mpeg\0";
    Handle mime = NewHandle(sizeof types);
    BlockMoveData(types, *mime, sizeof types);
    struct Case {
        const char* attributes;
        SInt32 bitrate;
        const char* language;
        bool passes;
    };
    // A bitrate equal to the connection's passes. Languages agree on the part before the hyphen,
    // so en-gb passes for en-us and fr-ca for fr-fr, but that part must be whole: "e" fails. MIME
    // types must match in full. The screen rows assume the default main device, 640 x 480 with
    // depth 32: a demand equal to it passes, one more in any direction fails.
    const Case cases[] = {
        {"system-bitrate=\"56000\"", 38400, "en-us", false},
        {"system-bitrate=\"56000\"", 384000, "en-us", true},
        {"system-bitrate=\"56000\"", 56000, "en-us", true},
        {"system-language=\"en\"", 0, "en-us", true},
        {"system-language=\"en-gb\"", 0, "en-us", true},
        {"system-language=\"en-us\"", 0, "en-us", true},
        {"system-language=\"fr\"", 0, "en-us", false},
        {"system-language=\"e\"", 0, "en-us", false},
        {"system-language=\"fr-ca\"", 0, "fr-fr", true},
        {"system-language=\"\"", 0, "en-us", false},
        {"vy:system-mime-type-supported=\"audio/mpeg\"", 0, "en-us", true},
        {"vy:system-mime-type-supported=\"audio/mpe\"", 0, "en-us", false},
        {"system-mime-type-supported=\"audio/x\"", 0, "en-us", true},  // not in the namespace: no test
        {"system-bitrate=\"1\" system-language=\"de\"", 0, "de-de", false},  // the bitrate decides first
        {"system-screen-size=\"640X480\"", 0, "en-us", true},
        {"system-screen-size=\"641X480\"", 0, "en-us", false},
        {"system-screen-size=\"640X481\"", 0, "en-us", false},
        {"system-screen-size=\"1280x1024\"", 0, "en-us", true},  // a lower-case x is no size
        {"system-screen-depth=\"32\"", 0, "en-us", true},
        {"system-screen-depth=\"33\"", 0, "en-us", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // The same attributes must give the same answer on a par, a seq and a media object. Each
        // round reads the document anew, because a container that has answered once keeps its
        // answer.
        for (const char* element : {"par", "seq", "video"}) {
            Parsed p;
            Read(std::string("<smil ") + kNS + "><body><" + element + " " + c.attributes + "/></body></smil>", &p);
            ASSERT_EQ(p.status, kErrNone);
            SMILContainer* container = &p.file->containers[0];
            EXPECT_EQ(container->systemTest, kSMILTestNotEvaluated);
            SMILBuildContext context{c.bitrate, c.language, mime, nullptr};
            EXPECT_EQ(ContainerPassesSystemAttributeTests(&context, container), c.passes) << element;
            // Kept: another context gets the same answer.
            SMILBuildContext other{0x7FFFFFFF, "xx", nullptr, nullptr};
            EXPECT_EQ(ContainerPassesSystemAttributeTests(&other, container), c.passes);
            EXPECT_EQ(container->systemTest, c.passes ? kSMILTestPasses : kSMILTestFails);
        }
    }
    DisposeHandle(mime);
    EXPECT_TRUE(MIMETypeSupported(types, "video/mp4"));
    EXPECT_FALSE(MIMETypeSupported(types, "video/mp"));
    EXPECT_FALSE(MIMETypeSupported("\0", "video/mp4"));

    // The same documents on a main device the user defaults make 1024 x 768 x 16, then on the
    // default one again.
    const std::string doc = std::string("<smil ") + kNS +
                            "><body><video system-screen-size=\"1024X768\"/><video system-screen-size=\"1025X768\"/>"
                            "<video system-screen-depth=\"16\"/><video system-screen-depth=\"32\"/></body></smil>";
    const SMILBuildContext context{0, "en-us", nullptr, nullptr};
    // Gives one digit per container, in document order. It reads the document again on each call,
    // since containers from an earlier call would repeat the results of the earlier device.
    auto results = [&] {
        Parsed p;
        Read(doc, &p);
        std::string r;
        for (SInt32 i = 0; i < p.file->containerCount; ++i)
            r += ContainerPassesSystemAttributeTests(&context, &p.file->containers[i]) ? '1' : '0';
        return r;
    };
    {
        // The inner block ends this object's life before the second call to results. On 1024 x 768
        // x 16 the first size and depth 16 pass, giving "1010"; on the default device both sizes
        // are too large and both depths pass, giving "0011".
        const MainDeviceSettings big("1024", "768", "16");
        EXPECT_EQ(results(), "1010");
        GDHandle main = GetMainDevice();
        EXPECT_EQ((*main)->gdRect.right, 1024);
        EXPECT_EQ((*main)->gdRect.bottom, 768);
        EXPECT_EQ((*(*main)->gdPMap)->pixelSize, 16);
    }
    EXPECT_EQ(results(), "0011");
    EXPECT_EQ((*GetMainDevice())->gdRect.right, 640);
}

// A switch selects its first child that passes, and keeps it when the context changes.
TEST(SMILSystemTests, SwitchSelectionKept) {
    Parsed p;
    Read(std::string("<smil ") + kNS + "><body><switch><video system-bitrate=\"56000\"/><par/><seq/></switch>"
                                       "<switch><video system-bitrate=\"99999\"/></switch><switch/></body></smil>",
         &p);
    ASSERT_EQ(p.status, kErrNone);
    SMILSwitch* s = p.file->containers[0].body.switchElement;
    // -1 means both that nothing has been selected yet and that no child passed, so selectedChild
    // alone does not tell the two apart.
    EXPECT_EQ(s->selectedChild, -1);
    const SMILBuildContext slow{38400, "en-us", nullptr, nullptr}, fast{384000, "en-us", nullptr, nullptr};
    // At 38400 the video fails its 56000 test. The par has no tests and so passes, and the search
    // stops there at index 1.
    EXPECT_EQ(SelectSwitchChild(&slow, s), 1);
    EXPECT_EQ(s->children[0].systemTest, kSMILTestFails);
    EXPECT_EQ(s->children[2].systemTest, kSMILTestNotEvaluated);  // never asked
    // At 384000 the video would pass, but the earlier selection stands, so the answer is still 1
    // and not 0.
    EXPECT_EQ(SelectSwitchChild(&fast, s), 1);
    EXPECT_EQ(SelectSwitchChild(&slow, p.file->containers[1].body.switchElement), -1);
    EXPECT_EQ(p.file->containers[1].body.switchElement->selectedChild, -1);
    EXPECT_EQ(SelectSwitchChild(&fast, p.file->containers[2].body.switchElement), -1);
    // Switches themselves always pass.
    EXPECT_TRUE(ContainerPassesSystemAttributeTests(&slow, &p.file->containers[1]));
}

// The hand-written presentations: records equal to the stored dump, the UTF-16 copy the same.
TEST(SMILParser, PresentationsEqualTheirStoredDumps) {
    const std::filesystem::path dir = VISTREL_TEST_DATA "/smil/presentations";
    int checked = 0;
    // Not recursive, so the copies in the utf16 directory are not taken for presentations of their
    // own. The order of entries is unspecified, and nothing here depends on it.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".smil") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string stem = entry.path().stem().string();
        const std::string expected = FileText(dir / (stem + ".dump"));
        // A missing dump reads as an empty string; this stops with a clear failure instead of a
        // comparison against nothing.
        ASSERT_FALSE(expected.empty());
        // The largest bitrate lets ordinary system-bitrate tests in the presentations pass. The
        // stored dumps belong to this context, so changing it means making them anew.
        const SMILBuildContext context{0x7FFFFFFF, "en-us", nullptr, nullptr};
        const std::string text = FileText(entry.path());
        EXPECT_EQ(Dump(text, &context), expected);
        const std::filesystem::path utf16 = dir / "utf16" / (stem + ".smil");
        if (std::filesystem::exists(utf16)) {
            const std::string wide = FileText(utf16);
            // The little-endian byte order mark. It stays in the text handed to the parser, which
            // has to work out the encoding from the bytes.
            ASSERT_EQ(wide.substr(0, 2), "\xFF\xFE");
            EXPECT_EQ(Dump(wide, &context), expected);
        }
        ++checked;
    }
    // Without a lower bound, a directory holding no presentations would let the loop pass with
    // nothing compared.
    EXPECT_GE(checked, 2);
    // Well-formed by an outside reader's account too.
    EXPECT_EQ(std::system(("xmllint --noout " + dir.string() + "/*.smil").c_str()), 0);
}

// Hostile documents: absurd numbers in every attribute, thousands of regions and anchors, deep
// nesting. A status or absent values, never a crash or undefined arithmetic.
TEST(SMILParser, HostileDocuments) {
    // Each value strains a different conversion: more digits than 64 bits hold, the 32-bit minimum
    // whose negation does not fit, 1e39 beyond the range of a float, NaN, clock fields far out of
    // range, and rectangles at the 16-bit limit of 32767.
    const char* const values[] = {"99999999999999999999999999", "-2147483648",   "4294967296%",
                                  "1e39",                       "NaN",           "99999999999999:99:99:99.99",
                                  "smpte-30-drop=99999:99999:99999:99999.99", "npt=9999999999999999999999h",
                                  "id(x)(99999999999999999999min)", "32767,32767,99999999%,-5", "65536X65536",
                                  "blend;99999999999%",         "straight-alpha-blend;;",
                                  "9999999999999999999999999999999999999999999999999999%"};
    // id and region are left out on purpose: the document below writes them itself, and an
    // attribute given twice on one element is not well-formed XML, which would end the test before
    // any number is read.
    const char* const attributes[] = {
        "height", "width", "left", "top", "z-index", "dur", "repeat", "begin", "end", "clip-begin", "clip-end",
        "system-bitrate", "system-screen-size", "system-screen-depth", "coords", "vy:composite-mode",
        "vy:preroll", "vy:bitrate", "endsync", "background-color"};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        std::string all;
        for (const char* a : attributes) all += std::string(" ") + a + "=\"" + v + "\"";
        // Every attribute goes on all six elements, including ones where it means nothing. The
        // video names region r so that its anchor's coords are worked out against a rectangle that
        // is itself absurd.
        const std::string doc =
            std::string("<smil ") + kNS + "><head><layout><root-layout" + all + "/><region id=\"r\"" + all +
            "/></layout></head><body><par" + all + "><video region=\"r\"" + all + "><anchor" + all +
            "/></video></par><seq" + all + "/></body></smil>";
        Parsed p;
        Read(doc, &p);
        // A bad value must never refuse the document; it is dropped or limited, and the read
        // succeeds. Writing the dump afterwards exercises the stored numbers as well.
        ASSERT_EQ(p.status, kErrNone);
        const SMILBuildContext context{0, "en", nullptr, nullptr};
        EXPECT_FALSE(DumpSMILFile(p.file, &context, true).empty());
    }

    // Thousands of regions and anchors.
    std::string many = std::string("<smil ") + kNS + "><head><layout><root-layout height=\"480\" width=\"640\"/>";
    for (int i = 0; i < 5000; ++i) many += "<region id=\"r" + std::to_string(i) + "\" width=\"50%\"/>";
    // Names the last region, so the lookup has to get past the 4999 before it.
    many += "</layout></head><body><video region=\"r4999\">";
    for (int i = 0; i < 5000; ++i) many += "<anchor coords=\"" + std::to_string(i) + ",0,100%,100%\"/>";
    many += "</video></body></smil>";
    Parsed p;
    Read(many, &p);
    ASSERT_EQ(p.status, kErrNone);
    EXPECT_EQ(p.file->head.regionCount, 5000);
    EXPECT_EQ(p.file->head.regions[4999].width->value, 320);
    const SMILMediaObject* m = p.file->containers[0].body.mediaObject;
    EXPECT_EQ(m->regionIndex, 4999);
    ASSERT_EQ(m->anchorCount, 5000);
    // 4999 * 320 / 100 is 15996.8, cut to 15996. The plain number counts as a percentage because
    // of the 100% beside it. The left edge ends up far beyond the right edge of 320: the rectangle
    // is neither clamped to the region nor put in order.
    EXPECT_EQ(m->anchors[4999].coords->left, 15996);  // 4999% of the region's width
    EXPECT_EQ(m->anchors[4999].coords->right, 320);

    // Nesting: within the bound the tree is read whole; beyond it, and a hundred thousand levels
    // deep, the document is refused.
    auto nested = [](int levels, const char* open, const char* close) {
        std::string d = std::string("<smil ") + kNS + "><body>";
        for (int i = 0; i < levels; ++i) d += open;
        d += "<audio src=\"deep\"/>";
        for (int i = 0; i < levels; ++i) d += close;
        return d + "</body></smil>";
    };
    Parsed ok;
    Read(nested(kSMILMostNesting - 1, "<par>", "</par>"), &ok);
    ASSERT_EQ(ok.status, kErrNone);
    const SMILContainer* c = &ok.file->containers[0];
    // Starts at the outermost par and takes one step for each level, so the last step lands on the
    // audio itself and not on a par. Reading its src shows that nothing was cut off on the way
    // down.
    for (int i = 0; i < kSMILMostNesting - 1; ++i) c = &c->body.par->children[0];
    EXPECT_STREQ(c->body.mediaObject->src, "deep");
    // Each wrapper is tried by itself, as the bound must hold for all three. An a leaves no
    // container in the finished tree, yet its levels still count. The hundred thousand levels
    // check that depth is refused by the bound and not by running out of stack.
    for (const auto& [open, close] : {std::pair{"<par>", "</par>"}, std::pair{"<a href=\"x\">", "</a>"},
                                      std::pair{"<switch>", "</switch>"}}) {
        for (int levels : {kSMILMostNesting + 1, 100000}) {
            Parsed deep;
            Read(nested(levels, open, close), &deep);
            EXPECT_EQ(deep.status, kSMILErrNotSMIL) << open << levels;
        }
    }
}
