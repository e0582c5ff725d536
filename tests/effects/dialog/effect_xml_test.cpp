// Effect XML: the writer's lines for small descriptions (values, comments, the listing), the reader's
// atoms for hand-written XML, and every registered effect's parameters written, read by expat as the
// independent parser, and read back through the action call to an equal set.
#include "effects/dialog/effect_xml.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/parameter_events.h"
#include "effects/dialog/parameter_values.h"
#include "effects/framework/effect_kit.h"
#include "host/bedrock/text_convert.h"
#include "host/components/component_selectors.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Packs the first four characters in big-endian order, so a shorter name must be padded with
// blanks, as in FC("ab  "). The casts to uint8_t keep a byte such as 0xA9 from being sign-extended
// into the other three.
OSType FC(const char* s) {
    return OSType(uint8_t(s[0])) << 24 | OSType(uint8_t(s[1])) << 16 | OSType(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}
// Atom data is big-endian whatever the host's order. A negative value goes in through uint32_t: -3
// becomes FF FF FF FD.
Bytes BE32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
// Joins fields in the order given with no padding between them, so a caller lays out a range
// record exactly as its bytes stand in the atom.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Takes the bit pattern through memcpy rather than a pointer cast, which would break the aliasing
// rules, and stores it big-endian like BE32.
Bytes Double(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    Bytes b(8);
    StoreBE64(b.data(), bits);
    return b;
}

// The test effect: 'imdc' 'xtst', whose parameter description is gDescription.
VYAtomContainer gDescription = nullptr;
VYStatus FxOpen(void*, ComponentInstance) {
    return kErrNone;
}
VYStatus FxClose(void*, ComponentInstance) {
    return kErrNone;
}
// Hands out a copy of the whole description, so the caller can dispose what it gets while the
// fixture keeps gDescription. The global is looked up at each call, which lets a test swap the
// description between two writes.
VYStatus FxList(void*, VYAtomContainer* out) {
    if (!gDescription) return kErrParam;
    return VYCopyAtom(gDescription, 0, out);
}
constexpr SelectorEntry kFxSelectors[] = {
    {kComponentCloseSelect, Routine<FxClose>, 0x3F0},
    {kComponentOpenSelect, Routine<FxOpen>, 0x3F0},
};
constexpr SelectorRange kFxRanges[] = {{0}};
constexpr SelectorTable kFxTable{kFxSelectors, 15, kFxRanges};
// The parameter list selector is answered here before the table is consulted; every other selector
// goes to kFxTable. The container pointer is copied out of the parameter block with memcpy, since
// the block is not typed as a pointer.
VYStatus FxDispatch(ComponentParameters* params, void* storage) {
    if (params->what == kImageCodecGetParameterListSelect) {
        VYAtomContainer* out = nullptr;
        std::memcpy(&out, &params->params[0], sizeof out);
        return FxList(storage, out);
    }
    return DispatchComponentSelector(kFxTable, params, storage);
}

// Splits a text handle at its line feeds and drops them: "a\nb\n" gives {"a", "b"}. A tail without
// a line feed fails the expectation and is left out, and a null handle gives no lines. The handle
// stays the caller's.
std::vector<std::string> Lines(Handle h) {
    std::vector<std::string> out;
    if (!h) return out;
    const std::string s(*h, size_t(GetHandleSize(h)));
    size_t at = 0;
    while (at < s.size()) {
        const size_t nl = s.find('\n', at);
        EXPECT_NE(nl, std::string::npos) << "the text ends in a line feed";
        if (nl == std::string::npos) break;
        out.push_back(s.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

// Gives each test a fresh description and a fresh value set naming the test effect. Tests may
// dispose either container and make a new one in the same variable, because TearDown disposes
// whatever the variables hold at the end.
class EffectXML : public ::testing::Test {
  public:
    void SetUp() override {
        VistrelInitialize();
        // SetUp runs for every test, but the component must be registered once per process; the
        // static initializer runs its lambda only the first time.
        static const bool registered = [] {
            RegisterComponentWithEntry(
                {{kImageDecompressorComponentType, FC("xtst"), 0, 0, 0}, FxDispatch, "Test Fx", nullptr, 1});
            return true;
        }();
        (void)registered;
        VYNewAtomContainer(&gDescription);
        VYNewAtomContainer(&values);
        // The 'what' atom names the effect the set belongs to. The writer finds the effect's name
        // and description through it, so tests that rebuild the set put it back before writing.
        Put(values, "what", 1, BE32(FC("xtst")));
    }
    void TearDown() override {
        VYDisposeAtomContainer(gDescription);
        // Cleared so that FxList reports kErrParam instead of copying a disposed container if the
        // effect is asked for its list between tests.
        gDescription = nullptr;
        VYDisposeAtomContainer(values);
    }
    // Inserts at the root of the container (parent 0). The ASSERT leaves only this helper: on a
    // failed insert the test is marked as failed but goes on running.
    static void Put(VYAtomContainer c, const char* type, VYAtomID id, const Bytes& data) {
        ASSERT_EQ(VYInsertChild(c, 0, FC(type), id, 0, int32_t(data.size()), data.data(), nullptr), kErrNone);
    }
    // A parameter of the description: item ID id, value type and ID, flags, name, data type, range, unit.
    void Param(VYAtomID item, const char* valueType, VYAtomID valueID, uint32_t flags,
               const std::string& name, OSType dataType, const Bytes& range, OSType unit = 0) {
        // The 'type' record is value type, value ID and flags at four bytes each, then the name as
        // a length byte and its characters. The resize pads it with zeros to the fixed record
        // size, so the name must fit in what is left after 13 bytes. The shared item ID ties the
        // 'type', 'data', 'rang' and 'use ' atoms into one parameter.
        Bytes t = Cat({BE32(FC(valueType)), BE32(uint32_t(valueID)), BE32(flags), {uint8_t(name.size())}});
        t.insert(t.end(), name.begin(), name.end());
        t.resize(kVYParamItemTypeBytes, 0);
        Put(gDescription, "type", item, t);
        Put(gDescription, "data", item, BE32(dataType));
        Put(gDescription, "rang", item, range);
        if (unit) Put(gDescription, "use ", item, BE32(unit));
    }
    // Runs one write action on the value set and returns the text as lines. The slot works both
    // ways: it goes in holding the set and comes out holding a new text handle, while the set
    // itself stays with the fixture.
    std::vector<std::string> Write(int action) {
        Handle slot = values;
        EXPECT_EQ(ImageCodecStandardParameterDialogDoAction(Base(), nullptr, action, &slot), kErrNone);
        EXPECT_NE(slot, values);
        std::vector<std::string> lines = Lines(slot);
        // If the action failed, the slot still holds the fixture's set; disposing it here would
        // make TearDown dispose it a second time.
        if (slot != values) DisposeHandle(slot);
        return lines;
    }
    // Opened on first use and kept open for the rest of the process, so the tests share one
    // instance. The first call has to come after SetUp has initialized the host.
    static ComponentInstance Base() {
        static ComponentInstance base =
            OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
        return base;
    }
    VYAtomContainer values = nullptr;
};

TEST_F(EffectXML, OneLongParameterAsXMLAndAsText) {
    // The range record of a long holds the minimum and the maximum first, here 0 and 10.
    Param(1, "levl", 1, 0, "Level", kVYParamDataLong, Cat({BE32(0), BE32(10), BE32(1), BE32(0)}));
    Put(values, "levl", 1, BE32(5));
    EXPECT_EQ(Write(kVYParamActionWriteXML),
              (std::vector<std::string>{"<effect>", "\t<atom type=\"what\" id=\"1\" ostype=\"xtst\" />",
                                        "\t<atom type=\"levl\" id=\"1\" long=\"5\" />", "</effect>"}));
    // The listing starts with the effect's registered name instead of the 'what' atom, and shows
    // the parameter by its description name, "Level", instead of its atom type.
    EXPECT_EQ(Write(kVYParamActionWriteText), (std::vector<std::string>{"\tTest Fx", "\tLevel:\t5"}));
}
// Parses a text through the same action call the writer uses. On success the slot comes back
// holding a new container, which the caller must dispose; on a parse failure the result is null
// and the status, if asked for, tells why.
VYAtomContainer Read(const std::string& xml, VYStatus* status = nullptr) {
    Handle text = NewHandle(Size(xml.size()));
    std::memcpy(*text, xml.data(), xml.size());
    Handle slot = text;
    const VYStatus err = ImageCodecStandardParameterDialogDoAction(
        OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType), nullptr,
        kVYParamActionReadXML, &slot);
    if (status) *status = err;
    // The text handle stays ours on both paths: after a success the slot holds a different handle,
    // and after a failure the slot is not returned.
    DisposeHandle(text);
    return err ? nullptr : slot;
}
// Returns the bytes as a copy, so they outlive later changes to the container. A missing atom and
// an atom without data both give an empty result, so a test that must tell them apart has to check
// the atom itself.
Bytes Data(VYAtomContainer c, VYAtom a) {
    int32_t size = 0;
    Ptr p = nullptr;
    if (!a || VYGetAtomDataPtr(c, a, &size, &p) != kErrNone || size <= 0) return {};
    return Bytes(p, p + size);
}

// Prints the tree in container order, one atom per line, indented by depth: type, ID and data
// size, so a long in 'levl' 1 reads "levl 1 4". Sizes are shown but not contents; equal output
// alone does not prove equal data.
std::string Describe(VYAtomContainer c, VYAtom parent = 0, int depth = 0) {
    std::string out;
    VYAtom a = 0;
    // Starting from atom 0 asks for the first child, and each found atom is then the starting
    // point for the next. The loop ends on an error or when no atom is returned.
    while (VYNextChildAnyType(c, parent, a, &a) == kErrNone && a) {
        VYAtomType t = 0;
        VYAtomID id = 0;
        VYGetAtomTypeAndID(c, a, &t, &id);
        out += std::string(size_t(depth), ' ') +
               std::string{char(t >> 24), char(t >> 16), char(t >> 8), char(t)} + " " + std::to_string(id) +
               " " + std::to_string(Data(c, a).size()) + "\n";
        out += Describe(c, a, depth + 1);
    }
    return out;
}

// The value forms and comment lines, one parameter at a time: the lines after the 'what' line and before
// "</effect>" (XML) or the comment block before the value (commented XML).
TEST_F(EffectXML, ValueFormsAndComments) {
    // One parameter, always 'levl' 1 named "Level", with the atoms that give its value and the
    // lines expected for it. An empty comments list means the commented form is not checked for
    // that case.
    struct Case {
        const char* what;
        OSType dataType;
        uint32_t flags;
        Bytes range;
        OSType unit;
        std::vector<std::pair<VYAtomID, Bytes>> atoms;
        std::vector<std::string> xml;       // after the 'what' line
        std::vector<std::string> comments;  // the parameter's comment lines
    };
    // The minimum of -3 makes the long cases show that range limits are printed as signed numbers.
    const Bytes longRange = Cat({BE32(uint32_t(-3)), BE32(10), BE32(1), BE32(0)});
    // The fixed case stores 0x10147, which is 65863 / 65536 = 1.00499, so two decimals print it as
    // 1.00. The flags 1, 2 and 4 each bring a remark of their own, and 0 brings none. Colour
    // limits print as three decimal 16-bit parts, 0x8000 as 32768, while the value itself is hex.
    // The text case uses Orvane Roman bytes, which come out as UTF-8: 0x8E becomes C3 A9.
    const std::vector<Case> cases = {
        {"fixed 1.005 as 1.00",
         kVYParamDataFixed,
         0,
         Cat({BE32(0), BE32(0x20000), BE32(0), BE32(0)}),
         FC("pcnt"),
         {{1, BE32(0x10147)}},
         {"\t<atom type=\"levl\" id=\"1\" fixed=\"1.00\" />"},
         {"\t", "\t<!-- __Level__ -->", "\t<!-- Value represents a percentage -->",
          "\t<!-- Value must be between 0.00 and 2.00 -->"}},
        {"double 2.5",
         kVYParamDataDouble,
         1,
         Cat({Double(-1), Double(2.5), Double(1), BE32(2)}),
         FC("degr"),
         {{1, Double(2.5)}},
         {"\t<atom type=\"levl\" id=\"1\" double=\"2.50\" />"},
         {"\t", "\t<!-- __Level__ -->", "\t<!-- Cannot be interpolated -->",
          "\t<!-- Value represents an angle as degrees -->",
          "\t<!-- Value must be between -1.00 and 2.50 -->"}},
        {"colour",
         kVYParamDataColour,
         2,
         Cat({{0, 1, 0, 2, 0, 3}, {0xFF, 0xFF, 0x80, 0, 0, 0}}),
         0,
         {{1, {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00}}},
         {"\t<atom type=\"levl\" id=\"1\" color=\"FFFF80000000\" />"},
         {"\t", "\t<!-- __Level__ -->", "\t<!-- May be interpolated, but it is not typical -->",
          "\t<!-- Value must be between (1, 2, 3) and (65535, 32768, 0) -->"}},
        {"three atoms",
         kVYParamDataLong,
         4,
         longRange,
         FC("pixl"),
         {{1, BE32(1)}, {2, BE32(2)}, {3, BE32(uint32_t(-3))}},
         {"\t<atom type=\"levl\" id=\"1\" long=\"1\" />", "\t<atom type=\"levl\" id=\"2\" long=\"2\" />",
          "\t<atom type=\"levl\" id=\"3\" long=\"-3\" />"},
         {"\t", "\t<!-- __Level__ -->", "\t<!-- There may be more than one atom for this parameter -->",
          "\t<!-- Value represents pixels -->", "\t<!-- Value must be between -3 and 10 -->"}},
        {"a gap at 2",
         kVYParamDataLong,
         4,
         longRange,
         0,
         {{1, BE32(1)}, {3, BE32(3)}},
         {"\t<atom type=\"levl\" id=\"1\" long=\"1\" />"},
         {}},
        {"two longs",
         kVYParamDataLong,
         0,
         longRange,
         0,
         {{1, Cat({BE32(1), BE32(2), {9}})}},
         {"\t<atom type=\"levl\" id=\"1\">", "\t\t<long>1</long>", "\t\t<long>2</long>", "\t</atom>"},
         {}},
        {"raw 40 bytes",
         kVYParamDataImage,
         0,
         Cat({BE32(0), BE32(0), BE32(0)}),
         0,
         {{1,
           [] {
               // Forty bytes are more than one line holds: the writer puts 32 on a line in groups
               // of eight, so the last eight need a second line. The values wrap at 256, as 37 * 7
               // = 259 gives 03, and show a misplaced byte at once.
               Bytes b(40);
               for (int i = 0; i < 40; ++i)
                   b[i] = uint8_t(i * 7);
               return b;
           }()}},
         {"\t<atom type=\"levl\" id=\"1\">",
          "\t\t00070E151C232A31 383F464D545B6269 70777E858C939AA1 A8AFB6BDC4CBD2D9", "\t\tE0E7EEF5FC030A11",
          "\t</atom>"},
         {}},
        {"boolean",
         kVYParamDataBool,
         0,
         BE32(0x40),
         0,
         {{1, BE32(0x40)}},
         {"\t<atom type=\"levl\" id=\"1\" hex=\"00000040\" />"},
         {"\t", "\t<!-- __Level__ -->", "\t<!-- Value must be either 0x00000000 or 0x00000040 -->"}},
        {"enumerated",
         kVYParamDataEnum,
         0,
         BE32(7),
         FC("msec"),
         {{1, BE32(2)}},
         {"\t<atom type=\"levl\" id=\"1\" long=\"2\" />"},
         {"\t", "\t<!-- __Level__ -->", "\t<!-- Value represents milliseconds -->",
          "\t<!-- Value is enumerated from enum atom ID == 7 -->"}},
        {"text with markup",
         kVYParamDataText,
         0,
         Cat({BE32(40), BE32(1)}),
         0,
         {{1, {'a', '"', '<', '&', '>', 0x8E, 0x9F, 0xA9}}},
         {"\t<atom type=\"levl\" id=\"1\" string=\"a&quot;&lt;&amp;&gt;\xC3\xA9\xC3\xBC\xC2\xA9\" />"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both containers are rebuilt for each case, so no atom of the previous case can reach the
        // writer. The new ones go into the fixture's variables, where TearDown will find them.
        VYDisposeAtomContainer(gDescription);
        VYNewAtomContainer(&gDescription);
        VYDisposeAtomContainer(values);
        VYNewAtomContainer(&values);
        Put(values, "what", 1, BE32(FC("xtst")));
        Param(1, "levl", 1, c.flags, "Level", c.dataType, c.range, c.unit);
        for (const auto& [id, data] : c.atoms)
            Put(values, "levl", id, data);
        std::vector<std::string> xml = Write(kVYParamActionWriteXML);
        // The next line skips "<effect>" and the 'what' line in front and "</effect>" at the end.
        // With fewer than three lines that range would be invalid, so the test stops here instead.
        ASSERT_GE(xml.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(xml.begin() + 2, xml.end() - 1), c.xml);
        // Read back: the same atoms, but for the fixed value's two decimals, the atom after the gap and the
        // partial long.
        std::string text;
        // Lines() took the line feeds off; they are put back so that the reader sees the text as
        // it was written.
        for (const std::string& line : xml)
            text += line + "\n";
        VYAtomContainer back = Read(text);
        ASSERT_NE(back, nullptr);
        const std::string what = c.what;
        if (what == "fixed 1.005 as 1.00") {
            // The text says 1.00, so the reader can only return exactly 0x10000; the last 0x147 of
            // the value is lost in writing.
            EXPECT_EQ(Data(back, VYFindChildByID(back, 0, FC("levl"), 1, nullptr)), BE32(0x10000));
        } else if (what == "a gap at 2") {
            // The writer counts IDs up from 1 and stops at the first one missing, so atom 3 never
            // reaches the text.
            EXPECT_EQ(VYFindChildByID(back, 0, FC("levl"), 3, nullptr), 0);
        } else if (what == "two longs") {
            // Nine bytes hold two longs and one byte over. The odd byte is not written, so eight
            // bytes come back.
            EXPECT_EQ(Data(back, VYFindChildByID(back, 0, FC("levl"), 1, nullptr)), Cat({BE32(1), BE32(2)}));
        } else {
            EXPECT_EQ(EqualAtoms(values, 0, back, 0), 1);
        }
        VYDisposeAtomContainer(back);
        if (c.comments.empty()) continue;
        std::vector<std::string> commented = Write(kVYParamActionWriteCommentedXML);
        // The comment block of a parameter opens with a line holding nothing but a tab. The search
        // compares whole lines, so indented lines with text after the tab do not match.
        const auto blank = std::find(commented.begin(), commented.end(), "\t");
        ASSERT_NE(blank, commented.end());
        EXPECT_EQ(std::vector<std::string>(blank, blank + long(c.comments.size())), c.comments);
    }
}

// The header's lines in order, each left out without its atom; the class names of both tables.
TEST_F(EffectXML, HeaderLines) {
    // The version is a 16.16 fixed number: 0x18000 / 65536 = 1.5, printed as 1.50.
    Put(gDescription, "vers", 1, BE32(0x18000));
    // The text atoms are counted strings, a length byte and then that many Orvane Roman
    // characters. Here 0x8A must come out as the two UTF-8 bytes C3 A4.
    Put(gDescription, "\xA9man", 1, {3, 'A', 'n', 0x8A});
    // The literal is split because a hex escape takes every hex digit after it: in one piece, the
    // 'c' of "cpy" would become part of the escape.
    Put(gDescription,
        "\xA9"
        "cpy",
        1, {2, '1', '9'});
    // XML does not allow two hyphens in a row inside a comment, so the writer must part them:
    // "i--o" comes out as "i- -o".
    Put(gDescription, "\xA9inf", 1, {4, 'i', '-', '-', 'o'});
    Put(gDescription, "srcs", 1, BE32(2));
    Put(gDescription, "clsa", 1, BE32(FC("filt")));
    Put(gDescription, "clsi", 1, BE32(FC("pzre")));
    Put(gDescription, "pete", 1, BE32(0));
    const std::vector<std::string> all = Write(kVYParamActionWriteCommentedXML);
    EXPECT_EQ(all, (std::vector<std::string>{
                       "<effect>", "\t<!-- Test Fx Effect -->", "\t<!-- Effect version: 1.50 -->",
                       "\t<!-- By: An\xC3\xA4 -->", "\t<!-- Copyright: 19 -->", "\t<!-- i- -o -->",
                       "\t<!-- This effect takes 2 sources as input -->",
                       "\t<!-- This effect's major class is: Filter -->",
                       "\t<!-- This effect's minor class is: 3D Transitions -->",
                       "\t<!-- Effect's rendering is NOT repeatable -->",
                       "\t<atom type=\"what\" id=\"1\" ostype=\"xtst\" />", "</effect>"}));
    VYDisposeAtomContainer(gDescription);
    VYNewAtomContainer(&gDescription);
    Put(gDescription, "srcs", 1, BE32(1));
    Put(gDescription, "clsa", 1, BE32(FC("zzzz")));
    Put(gDescription, "pete", 1, BE32(1));
    EXPECT_EQ(Write(kVYParamActionWriteCommentedXML),
              (std::vector<std::string>{"<effect>", "\t<!-- Test Fx Effect -->",
                                        "\t<!-- This effect takes one source as input -->",
                                        "\t<!-- This effect's major class is: Miscellaneous -->",
                                        "\t<!-- This effect's minor class is: Miscellaneous -->",
                                        "\t<atom type=\"what\" id=\"1\" ostype=\"xtst\" />", "</effect>"}));
    // An empty set, and an effect that is not registered.
    VYDisposeAtomContainer(values);
    VYNewAtomContainer(&values);
    // Without a 'what' atom there is no effect to describe: the commented form says so, the plain
    // form is an empty element, and the listing has no lines.
    EXPECT_EQ(Write(kVYParamActionWriteCommentedXML),
              (std::vector<std::string>{"<effect>", "\t<!-- No effect -->", "</effect>"}));
    EXPECT_EQ(Write(kVYParamActionWriteXML), (std::vector<std::string>{"<effect>", "</effect>"}));
    EXPECT_TRUE(Write(kVYParamActionWriteText).empty());
    Put(values, "what", 1, BE32(FC("nope")));
    // The action is called directly because Write() expects success. The failed call must leave
    // the slot as it was, still holding the set, so the caller neither loses its container nor
    // gets a half-made text.
    Handle slot = values;
    EXPECT_EQ(ImageCodecStandardParameterDialogDoAction(Base(), nullptr, kVYParamActionWriteXML, &slot),
              kErrMemFull);
    EXPECT_EQ(slot, values);
}

TEST_F(EffectXML, ReaderCases) {
    // One text with many small cases. The second atom has no type attribute and takes over "ab"
    // from the atom before it. "long5" is cut to its first four characters, and its atom carries
    // two value attributes, of which the long is the one stored. The last atom stands after the
    // closing tag of the effect.
    VYAtomContainer c = Read(
        "<effect><atom type=\"ab\" id=\"7\" long=\"3\" /><atom id=\"8\" long=\"4\"/>"
        "<atom type=\"levl\" id=\"1\"><long>1</long>\n<long>2</long></atom>"
        "<atom type=\"hexx\" id=\"1\"><hex>0A0b1C 2</hex></atom>"
        "<atom type=\"colr\" id=\"1\" color=\"FFFF80000000\"/>"
        "<atom type=\"long5\" id=\"1\" ostype=\"ab\" long=\"99999999999\"/>"
        "<atom type=\"fixd\" id=\"1\" fixed=\"1e30\"/>"
        "<atom type=\"big \" id=\"1\" hex=\"" +
        std::string(600, 'A') +
        "\"/>"
        "</effect><atom type=\"outs\" id=\"1\" long=\"1\"/>");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Data(c, VYFindChildByID(c, 0, FC("ab  "), 7, nullptr)), BE32(3));
    EXPECT_EQ(Data(c, VYFindChildByID(c, 0, FC("ab  "), 8, nullptr)), BE32(4));
    EXPECT_EQ(Data(c, VYFindChildByID(c, 0, FC("levl"), 1, nullptr)), Cat({BE32(1), BE32(2)}));
    // Only digits and capital A to F count as hex; the small b and the blank are skipped. "0A0b1C
    // 2" therefore leaves 0A01C2, three bytes.
    EXPECT_EQ(Data(c, VYFindChildByID(c, 0, FC("hexx"), 1, nullptr)), (Bytes{0x0A, 0x01, 0xC2}));
    EXPECT_EQ(Data(c, VYFindChildByID(c, 0, FC("colr"), 1, nullptr)), (Bytes{0xFF, 0xFF, 0x80, 0, 0, 0}));
    // A number too large for 32 bits is held at the largest long instead of wrapping; the fixed
    // value 1e30 ends at the same limit.
    EXPECT_EQ(Data(c, VYFindChildByID(c, 0, FC("long"), 1, nullptr)), BE32(0x7FFFFFFF));
    EXPECT_EQ(Data(c, VYFindChildByID(c, 0, FC("fixd"), 1, nullptr)), BE32(0x7FFFFFFF));
    // Six hundred digits make 300 bytes, so a long attribute value must arrive whole.
    EXPECT_EQ(Data(c, VYFindChildByID(c, 0, FC("big "), 1, nullptr)), Bytes(300, 0xAA));
    // Atoms outside the effect element are ignored, without making the text as a whole an error.
    EXPECT_EQ(VYFindChildByID(c, 0, FC("outs"), 1, nullptr), 0);
    VYDisposeAtomContainer(c);
    // Without a type at first: 'atom'; a short ostype padded with blanks.
    c = Read("<effect><atom ostype=\"ab\"/></effect>");
    ASSERT_NE(c, nullptr);
    // With no ID given either, the atom gets ID 1.
    EXPECT_EQ(Data(c, VYFindChildByID(c, 0, FC("atom"), 1, nullptr)), BE32(FC("ab  ")));
    VYDisposeAtomContainer(c);
    // The doubled tween entry reads as one entry.
    c = Read(
        "<effect><atom type=\"levl\" id=\"1\"><atom type=\"twen\" id=\"1\"><atom type=\"twen\" id=\"1\">"
        "<atom type=\"twnt\" id=\"1\" long=\"2\"/><atom type=\"data\" id=\"1\"><long>1</long><long>2</long>"
        "</atom></atom></atom></atom></effect>");
    ASSERT_NE(c, nullptr);
    const VYAtom lev = VYFindChildByID(c, 0, FC("levl"), 1, nullptr);
    const VYAtom twen = VYFindChildByID(c, lev, FC("twen"), 1, nullptr);
    // Checked first because atom 0 stands for the container itself: the checks that follow would
    // otherwise look among the root's children.
    ASSERT_NE(twen, 0);
    // The inner 'twen' must have vanished as a level, with its 'twnt' and 'data' atoms now
    // directly under the outer one.
    EXPECT_EQ(VYCountChildrenOfType(c, twen, FC("twen")), 0);
    EXPECT_EQ(Data(c, VYFindChildByID(c, twen, FC("twnt"), 1, nullptr)), BE32(2));
    VYDisposeAtomContainer(c);
    // Deeper than 32: ignored with the contents.
    std::string deep = "<effect>";
    for (int i = 0; i < 40; ++i)
        deep += "<atom type=\"n" + std::to_string(i % 10) + "  \" id=\"1\">";
    deep += "<long>5</long>";
    // The closing tags of the ignored levels must be counted as well. If they were not, the depth
    // would be wrong afterwards and 'last', which follows all 40, would not end up at the root.
    for (int i = 0; i < 40; ++i)
        deep += "</atom>";
    deep += "<atom type=\"last\" id=\"1\" long=\"1\"/></effect>";
    c = Read(deep);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(VYFindChildByID(c, 0, FC("last"), 1, nullptr), 0);
    VYDisposeAtomContainer(c);
    // A text the parser refuses: its status, nothing stored.
    VYStatus err = 0;
    // The effect's closing tag arrives while the atom is still open, so the text is not well
    // formed.
    EXPECT_EQ(Read("<effect><atom type=\"a\" id=\"1\"></effect>", &err), nullptr);
    EXPECT_NE(err, kErrNone);
}

// expat's view of a text: elements with their attributes, and character data, in order.
struct ExpatView {
    // ExpatReads sets handlers for start and end tags only, so those are what is recorded here.
    std::vector<std::string> events;
    // An element is recorded as "<name" followed by " attribute=value" for each attribute, without
    // a closing bracket. Expat passes the attributes as name and value in turn, ended by a null,
    // hence the step of two.
    static void Start(void* u, const XML_Char* name, const XML_Char** atts) {
        std::string e = std::string("<") + name;
        for (; atts && atts[0]; atts += 2)
            e += std::string(" ") + atts[0] + "=" + atts[1];
        static_cast<ExpatView*>(u)->events.push_back(e);
    }
    static void End(void* u, const XML_Char* name) {
        static_cast<ExpatView*>(u)->events.push_back(std::string("/") + name);
    }
};
// Reports whether expat accepts the text and fills the view as it goes. The final argument of 1
// marks this as the whole document, so an element left open counts as an error too. The length
// comes from the handle, since the text has no terminator.
bool ExpatReads(Handle h, ExpatView* view) {
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, view);
    XML_SetElementHandler(p, ExpatView::Start, ExpatView::End);
    const bool ok = XML_Parse(p, *h, int(GetHandleSize(h)), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

// Fixed and double values compared at two decimals: the set with each fixed and double leaf rounded so.
// Short colours are made whole.
void RoundForXML(VYAtomContainer d, VYAtomContainer set) {
    // Visits the parameters of the description and changes the matching atoms of the set in place.
    // The callback captures nothing, so the set travels through the context pointer.
    VYWalkParamItems(
        d, 0,
        [](VYAtomContainer c, const VYParamItem& it, int, void* ctx) -> VYStatus {
            auto s = static_cast<VYAtomContainer>(ctx);
            OSType dataType = 0;
            VYParamItemType t{};
            // An item without a readable type or data type is passed over and reported as success.
            if (VYReadParamItemType(c, it, &t) != kErrNone ||
                VYReadParamDataType(c, it, &dataType) != kErrNone)
                return kErrNone;
            const VYAtom v = VYFindChildByID(s, 0, t.valueType, t.valueID, nullptr);
            Bytes b = Data(s, v);
            // A missing value is left missing, and an atom with children holds no value of its own
            // to round.
            if (!v || VYCountChildrenOfType(s, v, 0) > 0) return kErrNone;
            // (Colour balance's 4-byte colour defaults, as the dialog writes them back: in the 6-byte form.)
            if (dataType == kVYParamDataColour && b.size() < 6) b.resize(6, 0);
            if (dataType == kVYParamDataFixed)
                for (size_t at = 0; at + 4 <= b.size(); at += 4) {
                    char text[64];
                    // Rounds by printing with two decimals and parsing again, the way the value
                    // travels through the XML. 0x5555 is 0.3333, prints as 0.33, and 0.33 * 65536
                    // = 21626.88 becomes 21627, or 0x547B. Rounding by arithmetic alone could
                    // differ in the last bit and spoil the exact comparison.
                    std::snprintf(text, sizeof text, "%.2lf", int32_t(LoadBE32(&b[at])) / 65536.0);
                    StoreBE32(&b[at],
                              uint32_t(int32_t(std::nearbyint(std::strtod(text, nullptr) * 65536.0))));
                }
            if (dataType == kVYParamDataDouble)
                for (size_t at = 0; at + 8 <= b.size(); at += 8) {
                    // The same trip for doubles, moved in and out through their bit pattern
                    // because the atom holds them big-endian.
                    uint64_t bits = LoadBE64(&b[at]);
                    double x;
                    std::memcpy(&x, &bits, 8);
                    char text[64];
                    std::snprintf(text, sizeof text, "%.2lf", x);
                    x = std::strtod(text, nullptr);
                    std::memcpy(&bits, &x, 8);
                    StoreBE64(&b[at], bits);
                }
            // The bytes were changed in a copy and must be stored back; for a short colour the
            // atom also grows to six bytes.
            VYSetAtomData(s, v, int32_t(b.size()), b.data());
            return kErrNone;
        },
        set);
}

// The reader keeps its atoms apart from the container until the parse ends: the atoms it refuses or
// numbers must be those the container itself refuses or numbers when each is inserted in turn (the
// expected container is built here with VYInsertChild, and a refused insert drops that atom and what it
// holds).
TEST_F(EffectXML, ReaderFollowsTheContainersRules) {
    struct Insert {
        int parent;  // index into the atoms inserted before (-1: the container); a refused one is skipped
        const char* type;
        VYAtomID id;
        Bytes data;
    };
    const struct {
        const char* what;
        std::string xml;
        std::vector<Insert> inserts;
    } kCases[] = {
        {"an ID taken twice keeps the first",
         "<atom type=\"dupl\" id=\"1\" long=\"1\"/><atom type=\"dupl\" id=\"1\" long=\"2\"/>"
         "<atom type=\"othr\" id=\"1\" long=\"3\"/>",
         {{-1, "dupl", 1, BE32(1)}, {-1, "dupl", 1, BE32(2)}, {-1, "othr", 1, BE32(3)}}},
        {"ID 0 takes the next after the largest of its type, negative IDs not counted",
         "<atom type=\"auto\" id=\"5\"/><atom type=\"auto\" id=\"-3\"/><atom type=\"auto\" id=\"0\" long=\"9\"/>"
         "<atom type=\"neg \" id=\"-3\"/><atom type=\"neg \" id=\"0\"/>"
         "<atom type=\"top \" id=\"2147483647\"/><atom type=\"top \" id=\"1\"/><atom type=\"top \" id=\"0\"/>",
         {{-1, "auto", 5, {}}, {-1, "auto", -3, {}}, {-1, "auto", 0, BE32(9)}, {-1, "neg ", -3, {}}, {-1, "neg ", 0, {}},
          {-1, "top ", INT32_MAX, {}}, {-1, "top ", 1, {}}, {-1, "top ", 0, {}}}},
        {"an atom holding data takes no child",
         "<atom type=\"leaf\" id=\"1\" long=\"1\"><atom type=\"kid \" id=\"1\" long=\"2\"/></atom>"
         "<atom type=\"empt\" id=\"1\"><atom type=\"kid \" id=\"1\" long=\"2\"/><atom type=\"kid \" id=\"1\"/>"
         "<atom type=\"kid \" id=\"0\"/></atom>",
         {{-1, "leaf", 1, BE32(1)}, {0, "kid ", 1, BE32(2)}, {-1, "empt", 1, {}}, {2, "kid ", 1, BE32(2)},
          {2, "kid ", 1, {}}, {2, "kid ", 0, {}}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        VYAtomContainer expected = nullptr;
        ASSERT_EQ(VYNewAtomContainer(&expected), kErrNone);
        std::vector<VYAtom> made;
        // Each insert adds one entry to made, and a refused or skipped one adds 0, so the parent
        // indices stay right. In the last case the child of 'leaf' is refused and becomes entry 1,
        // which leaves 'empt' as entry 2, the parent its three children name.
        for (const Insert& in : c.inserts) {
            VYAtom a = 0;
            const VYAtom parent = in.parent < 0 ? 0 : made[size_t(in.parent)];
            // A parent of 0 would mean the root, so a child whose parent was refused is skipped
            // instead of being inserted at the wrong level.
            if (in.parent < 0 || parent)
                if (VYInsertChild(expected, parent, FC(in.type), in.id, 0, int32_t(in.data.size()), in.data.data(),
                                  &a) != kErrNone)
                    a = 0;
            made.push_back(a);
        }
        VYAtomContainer got = Read("<effect>" + c.xml + "</effect>");
        ASSERT_NE(got, nullptr);
        // The listing is compared first because its difference is easy to read when the test
        // fails; the next check is the strict one, asking for the same bytes throughout the two
        // handles, data and order included.
        EXPECT_EQ(Describe(got), Describe(expected));
        EXPECT_EQ(Bytes(*got, *got + GetHandleSize(got)), Bytes(*expected, *expected + GetHandleSize(expected)));
        VYDisposeAtomContainer(got);
        VYDisposeAtomContainer(expected);
    }
}

TEST_F(EffectXML, EveryRegisteredEffectRoundTrips) {
    // Subtype 0 matches any subtype, so the search goes through all registered components of this
    // type.
    ComponentDescription want{kImageDecompressorComponentType, 0, 0, 0, 0};
    int compared = 0;
    for (Component comp = FindNextComponent(nullptr, &want); comp; comp = FindNextComponent(comp, &want)) {
        ComponentDescription cd{};
        GetComponentInfo(comp, &cd, nullptr, nullptr, nullptr);
        // The test effect answers with the fixture's description, which is empty here, so it has
        // nothing to compare.
        if (cd.componentSubType == FC("xtst")) continue;
        ComponentInstance inst = OpenComponent(comp);
        if (!inst) continue;
        VYAtomContainer d = nullptr;
        // The component is first asked whether it knows the selector; components that do not are
        // left out, not counted as failures.
        const bool has = CallComponentCanDo(inst, kImageCodecGetParameterListSelect) == 1 &&
                         ImageCodecGetParameterList(inst, &d) == kErrNone && d;
        // The instance can go at once: the list is a container of its own, disposed at the end of
        // the pass.
        CloseComponent(inst);
        if (!has) continue;
        const std::string name{char(cd.componentSubType >> 24), char(cd.componentSubType >> 16),
                               char(cd.componentSubType >> 8), char(cd.componentSubType)};
        SCOPED_TRACE(name);
        VYAtomContainer set = nullptr;
        VYNewAtomContainer(&set);
        // Fills the empty set with a default for each parameter of the description, so the effect
        // is tested with the values it declares itself.
        DefaultMissingItems(nullptr, d, set);
        if (!VYFindChildByID(set, 0, kVYParamWhatAtom, 1, nullptr))
            Put(set, "what", 1, BE32(cd.componentSubType));
        // The source count the defaults add is no parameter: effect XML carries 'what' and the parameters.
        if (const VYAtom srcs = VYFindChildByID(set, 0, kVYParamSourcesAtom, 1, nullptr))
            VYRemoveAtom(set, srcs);
        // Has to come before writing: the set is compared with what is read back, and only two
        // decimals survive the text.
        RoundForXML(d, set);
        // Both forms must read back to the same set, which also shows that comments add no atoms.
        for (const int action : {kVYParamActionWriteXML, kVYParamActionWriteCommentedXML}) {
            Handle slot = set;
            ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(Base(), nullptr, action, &slot), kErrNone);
            ExpatView view;
            EXPECT_TRUE(ExpatReads(slot, &view));
            ASSERT_FALSE(view.events.empty());
            EXPECT_EQ(view.events.front(), "<effect");
            const std::string text(*slot, size_t(GetHandleSize(slot)));
            VYStatus err = 0;
            VYAtomContainer back = Read(text, &err);
            EXPECT_EQ(err, kErrNone);
            DisposeHandle(slot);
            // The status check above has already recorded the failure; going on lets the remaining
            // effects be tested as well.
            if (!back) continue;
            EXPECT_EQ(EqualAtoms(set, 0, back, 0), 1) << text << Describe(set) << "\n--\n" << Describe(back);
            VYDisposeAtomContainer(back);
            ++compared;
        }
        VYDisposeAtomContainer(set);
        VYDisposeAtomContainer(d);
    }
    // Keeps the test from passing when few effects, or none, are found. Each effect counts at most
    // twice, once for each form, so more than 30 needs at least 16 effects.
    EXPECT_GT(compared, 30);
}

// Tweens: the 'twnt' atom, the 'data' children by the tween type and the other children whole, directly
// in the value atom or in its tween entry (written once), and read back to the same tree.
TEST_F(EffectXML, TweensAndTheirEntries) {
    Param(1, "levl", 1, 0, "Level", kVYParamDataLong, Cat({BE32(0), BE32(10), BE32(1), BE32(0)}));
    Param(2, "ramp", 1, 0, "Ramp", kVYParamDataFixed, Cat({BE32(0), BE32(0x20000), BE32(0), BE32(0)}));
    VYAtom lev = 0, ramp = 0, entry = 0, extra = 0;
    // The value atom is made without data, since an atom that holds data takes no children and the
    // tween parts must go beneath it.
    ASSERT_EQ(VYInsertChild(values, 0, FC("levl"), 1, 0, 0, nullptr, &lev), kErrNone);
    const Bytes two = BE32(2), three = BE32(3);
    VYInsertChild(values, lev, FC("twnt"), 1, 0, 4, two.data(), nullptr);
    // The 'data' atom holds two values in the parameter's own type, so under 'levl' it is written
    // as two long elements, 1 and 9.
    const Bytes ends = Cat({BE32(1), BE32(9)});
    VYInsertChild(values, lev, FC("data"), 1, 0, 8, ends.data(), nullptr);
    // A child that belongs to no tween, with a child of its own. It must be written whole, and
    // since no type is known for its three bytes they come out as bare hex.
    VYInsertChild(values, lev, FC("flag"), 1, 0, 0, nullptr, &extra);
    VYInsertChild(values, extra, FC("bits"), 1, 0, 3, "\x01\x02\x03", nullptr);
    ASSERT_EQ(VYInsertChild(values, 0, FC("ramp"), 1, 0, 0, nullptr, &ramp), kErrNone);
    // The second parameter keeps its tween parts in a 'twen' entry instead of directly in the
    // value atom. Its data is fixed: 0x10000 prints as 1.00 and 0x8000 as 0.50, both exact at two
    // decimals, so the final comparison needs no rounding.
    VYInsertChild(values, ramp, FC("twen"), 1, 0, 0, nullptr, &entry);
    VYInsertChild(values, entry, FC("twnt"), 1, 0, 4, three.data(), nullptr);
    const Bytes fx = Cat({BE32(0x10000), BE32(0x8000)});
    VYInsertChild(values, entry, FC("data"), 1, 0, 8, fx.data(), nullptr);
    const std::vector<std::string> xml = Write(kVYParamActionWriteXML);
    EXPECT_EQ(xml, (std::vector<std::string>{"<effect>",
                                             "\t<atom type=\"what\" id=\"1\" ostype=\"xtst\" />",
                                             "\t<atom type=\"levl\" id=\"1\">",
                                             "\t\t<atom type=\"twnt\" id=\"1\" long=\"2\" />",
                                             "\t\t<atom type=\"data\" id=\"1\">",
                                             "\t\t\t<long>1</long>",
                                             "\t\t\t<long>9</long>",
                                             "\t\t</atom>",
                                             "\t\t<atom type=\"flag\" id=\"1\">",
                                             "\t\t\t<atom type=\"bits\" id=\"1\">",
                                             "\t\t\t\t010203",
                                             "\t\t\t</atom>",
                                             "\t\t</atom>",
                                             "\t</atom>",
                                             "\t<atom type=\"ramp\" id=\"1\">",
                                             "\t\t<atom type=\"twen\" id=\"1\">",
                                             "\t\t\t<atom type=\"twnt\" id=\"1\" long=\"3\" />",
                                             "\t\t\t<atom type=\"data\" id=\"1\">",
                                             "\t\t\t\t<fixed>1.00</fixed>",
                                             "\t\t\t\t<fixed>0.50</fixed>",
                                             "\t\t\t</atom>",
                                             "\t\t</atom>",
                                             "\t</atom>",
                                             "</effect>"}));
    std::string text;
    for (const std::string& line : xml)
        text += line + "\n";
    VYAtomContainer back = Read(text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(EqualAtoms(values, 0, back, 0), 1) << Describe(back);
    VYDisposeAtomContainer(back);
    // Tweens are not in the listing.
    EXPECT_EQ(Write(kVYParamActionWriteText), (std::vector<std::string>{"\tTest Fx"}));
}

// Tests the host helpers by themselves, with no component or container, and therefore without the
// fixture.
TEST(EffectXMLHost, ConvertersAndStuffHex) {
    std::string utf8;
    const uint8_t roman[] = {'a', 0x8E, 0x9F, 0xA9};
    ASSERT_EQ(VYXConvertBufferToUTF8(roman, 4, kBKStringEncodingOrvaneRoman, &utf8), kErrNone);
    EXPECT_EQ(utf8, "a\xC3\xA9\xC3\xBC\xC2\xA9");
    std::vector<UInt8> back;
    ASSERT_EQ(VYXConvertUTF8ToBuffer(utf8.data(), SInt32(utf8.size()), kBKStringEncodingOrvaneRoman, &back),
              kErrNone);
    EXPECT_EQ(back, Bytes(roman, roman + 4));
    // C3 opens a two-byte sequence whose second byte is missing; the converter must refuse it
    // instead of reading past the given length.
    EXPECT_EQ(VYXConvertUTF8ToBuffer("\xC3", 1, kBKStringEncodingOrvaneRoman, &back), kErrParam);
    uint8_t out[3] = {1, 2, 3};
    // A counted string of five digits. Two pairs give FF and 0A, with small letters accepted; the
    // fifth digit has no partner, so the third byte of the output keeps its old value 3.
    const uint8_t digits[] = {5, 'F', 'f', '0', 'a', '7'};
    StuffHex(out, digits);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xFF, 0x0A, 3}));
}

}  // namespace
