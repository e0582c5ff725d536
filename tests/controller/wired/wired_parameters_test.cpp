/*
 * Checks how the wired engine reads an action's parameters from movie data and turns them into the
 * type the caller asks for. Each case builds an 'actn' atom with 'parm' children and, where
 * needed, 'flag', 'minv' and 'maxv' atoms, then fetches by type number and compares the result or
 * the status. A parameter is either raw big-endian data or an expression to be evaluated. The
 * flags make a value relative, wrapped or toggled, and the bounds limit it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/movies_entry.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

constexpr OSType kActn = FourCC("actn");
constexpr OSType kParm = FourCC("parm");
constexpr OSType kFlag = FourCC("flag");
constexpr OSType kMinv = FourCC("minv");
constexpr OSType kMaxv = FourCC("maxv");

// Owns an instance and a container with one 'actn' atom made from the given children. The
// container stays alive as long as the object, so several fetches can run on the same atoms.
struct Action {
    StdPlayerInstance r{};
    VYAtomContainer c = nullptr;
    VYAtom actn = 0;
    explicit Action(std::vector<WAtom> children) {
        VistrelInitialize();
        EnterMovies();
        r.movie = NewMovie(0);  // the target movie of the parameters' operands
        c = WBuild({WNode(kActn, std::move(children))});
        actn = WFind(c, {kActn});
    }
    ~Action() {
        VYDisposeAtomContainer(c);
        VYDisposeAtomContainer(r.variableStack);
        DisposeMovie(r.movie);
        ExitMovies();
    }
    // The default mask 0xE lets through the flag bits used here: 2 adds to the current value, 4
    // wraps into the bounds, 8 toggles. n counts parameters from 1. result and cur are untyped, so
    // they must point to storage of the width that the type number implies.
    VYStatus Fetch(SInt32 type, void* result, UInt32 mask = 0xE, const void* lo = nullptr, const void* hi = nullptr,
                   const void* cur = nullptr, Boolean isUnsigned = false, SInt32 n = 1) {
        return fetchParameterAs(&r, c, actn, n, type, mask, lo, hi, cur, result, isUnsigned);
    }
};

// The ID ties a flag to its parameter: flag n applies to parameter n.
WAtom Flag(UInt32 f, SInt32 n = 1) {
    return WLeaf(kFlag, WBE32(f), n);
}
WAtom ExprParm(WAtom expr) {
    return WNode(kParm, {std::move(expr)});
}

}  // namespace

// 32-bit and 16-bit values: clamp, wrap, relative and unsigned readings.
TEST(WiredParameters, IntegersClampWrapAndStep) {
    struct Case {
        const char* what;
        SInt32 type;
        std::vector<uint8_t> data;
        UInt32 flags;
        bool hasBounds;
        SInt32 lo, hi, current;
        Boolean isUnsigned;
        SInt32 expected;
    };
    // The integer range includes both ends, so 0 to 9 holds ten values: 12 wraps to 2, -3 to 7,
    // -10 to 0 and -11 to 9. A relative short is added at full width first: 32760 + 100 = 32860,
    // which wraps to 0 or, without wrapping, clamps to 32767. Cutting to 16 bits before the wrap
    // would give 7. Unsigned 3 - 5 stops at 0.
    const Case cases[] = {
        {"short unsigned 40000", 2, WBE16(40000), 0, false, 0, 0, 0, true, 40000},
        {"short signed 0x9C40", 2, WBE16(0x9C40), 0, false, 0, 0, 0, false, -25536},
        {"short relative clamps", 2, WBE16(100), 2, false, 0, 0, 32760, false, 32767},
        {"short relative wraps", 2, WBE16(100), 6, true, 0, 9, 32760, false, 0},
        {"long wrap 12", 3, WBE32(12), 4, true, 0, 9, 0, false, 2},
        {"long wrap -3", 3, WBE32(static_cast<uint32_t>(-3)), 4, true, 0, 9, 0, false, 7},
        {"long wrap -10", 3, WBE32(static_cast<uint32_t>(-10)), 4, true, 0, 9, 0, false, 0},
        {"long wrap -11", 3, WBE32(static_cast<uint32_t>(-11)), 4, true, 0, 9, 0, false, 9},
        {"long clamp", 3, WBE32(50), 0, true, 0, 9, 0, false, 9},
        {"long relative unsigned with a negative step", 3, WBE32(static_cast<uint32_t>(-5)), 2, false, 0, 0, 3,
         true, 0},
        {"long relative overflow clamps", 3, WBE32(10), 2, false, 0, 0, INT32_MAX - 5, false, INT32_MAX},
        {"relative", 3, WBE32(10), 2 /* flag */, false, 0, 0, 100, false, 110},
    };
    for (const Case& c : cases) {
        std::vector<WAtom> kids{WLeaf(kParm, c.data), Flag(c.flags)};
        // The bounds are stored in the parameter's own width: two bytes for type 2, four for type
        // 3.
        if (c.hasBounds && c.type == 2) {
            kids.push_back(WLeaf(kMinv, WBE16(static_cast<uint16_t>(c.lo))));
            kids.push_back(WLeaf(kMaxv, WBE16(static_cast<uint16_t>(c.hi))));
        } else if (c.hasBounds) {
            kids.push_back(WLeaf(kMinv, WBE32(static_cast<uint32_t>(c.lo))));
            kids.push_back(WLeaf(kMaxv, WBE32(static_cast<uint32_t>(c.hi))));
        }
        Action a(kids);
        SInt32 got = 0;
        if (c.type == 2) {
            SInt16 cur = static_cast<SInt16>(c.current), out = 0;
            ASSERT_EQ(a.Fetch(2, &out, 0xE, nullptr, nullptr, &cur, c.isUnsigned), kErrNone) << c.what;
            // 40000 sits in the SInt16 as -25536; going through UInt16 brings back 40000.
            got = c.isUnsigned ? static_cast<SInt32>(static_cast<UInt16>(out)) : out;
        } else {
            ASSERT_EQ(a.Fetch(3, &got, 0xE, nullptr, nullptr, &c.current, c.isUnsigned), kErrNone) << c.what;
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // An action that accepts only toggle: the relative bit has no effect.
    Action a({WLeaf(kParm, WBE32(10)), Flag(2)});
    // With the relative bit honoured the result would be 110; the mask removes that bit, so the
    // constant 10 comes back unchanged.
    SInt32 cur = 100, out = 0;
    ASSERT_EQ(a.Fetch(3, &out, kWiredParamToggle, nullptr, nullptr, &cur), kErrNone);
    EXPECT_EQ(out, 10);
}

TEST(WiredParameters, FloatsWrapWithTheOpenRange) {
    // The width for floats is hi - lo, without the extra one of the integer range: 370 becomes 10
    // and -30 becomes 330 in a width of 360. Equal bounds leave a width of zero, and then the
    // bound itself is the result.
    const struct {
        float v, lo, hi;
        UInt32 flags;
        float expected;
    } cases[] = {
        {370.0f, 0.0f, 360.0f, 4, 10.0f}, {-30.0f, 0.0f, 360.0f, 4, 330.0f}, {9.0f, 5.0f, 5.0f, 4, 5.0f},
        {1.0f, 5.0f, 5.0f, 4, 5.0f},      {400.0f, 0.0f, 360.0f, 0, 360.0f}, {-1.0f, 0.0f, 360.0f, 0, 0.0f},
    };
    for (const auto& c : cases) {
        Action a({WLeaf(kParm, WFloat(c.v)), Flag(c.flags), WLeaf(kMinv, WFloat(c.lo)), WLeaf(kMaxv, WFloat(c.hi))});
        float out = -99.0f;
        ASSERT_EQ(a.Fetch(8, &out), kErrNone);
        EXPECT_EQ(out, c.expected) << c.v;
    }
    // Without both bounds nothing bounds the value; relative adds.
    Action a({WLeaf(kParm, WFloat(1e9f)), Flag(2), WLeaf(kMaxv, WFloat(1.0f))});
    float cur = 1.0f, out = 0.0f;
    ASSERT_EQ(a.Fetch(8, &out, 0xE, nullptr, nullptr, &cur), kErrNone);
    EXPECT_EQ(out, 1e9f + 1.0f);
}

TEST(WiredParameters, ExpressionsAndTextByType) {
    const struct {
        float v;
        const char* text;
    } texts[] = {{2.5f, "2.500"}, {3.0f, "3"}, {-0.25f, "-0.250"}};
    for (const auto& t : texts) {
        Action a({ExprParm(WOperandExpr(WConst(t.v)))});
        // Type 7 writes a length byte and then the letters into the buffer. Type 16 below takes
        // the address of a handle and fills it with text that ends in a NUL.
        Str255 s{};
        ASSERT_EQ(a.Fetch(7, s), kErrNone);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 1), s[0]), t.text);
        Handle h = NewHandle(0);
        ASSERT_EQ(a.Fetch(16, &h), kErrNone);
        EXPECT_STREQ(*h, t.text);
        DisposeHandle(h);
    }
    // Rounded for integer types, halves away from zero.
    const struct {
        // Type 13 scales by 256: 1.25 gives 320, and -1.99 gives -509.44, rounded to -509. Type 12
        // scales by 65536, so 1.5 gives 0x18000. Type 1 keeps only the low byte: 300.4 rounds to
        // 300, and 300 - 256 = 44.
        float v;
        SInt32 type, expected;
    } numbers[] = {{2.5f, 3, 3}, {-2.5f, 3, -3}, {1.25f, 13, 320}, {-1.99f, 13, -509}, {1.5f, 12, 0x18000},
                   {300.4f, 1, 44}};
    for (const auto& n : numbers) {
        Action a({ExprParm(WOperandExpr(WConst(n.v)))});
        SInt32 out = 0;
        uint8_t byte = 0;
        // Type 1 writes a single byte, so it gets a byte variable; in the SInt32 its place would
        // depend on the host's byte order.
        ASSERT_EQ(a.Fetch(n.type, n.type == 1 ? static_cast<void*>(&byte) : &out), kErrNone);
        EXPECT_EQ(n.type == 1 ? byte : out, n.expected) << n.v << " as " << n.type;
    }
    // A number for types that take none: -2008; an unknown type: -50.
    for (SInt32 type : {4, 5, 6, 9, 10, 11, 14, 15}) {
        Action a({ExprParm(WOperandExpr(WConst(1)))});
        uint8_t out[64] = {};
        Handle h = NewHandle(0);
        // Types 6 and 14 expect the address of a handle, the others plain storage.
        void* res = (type == 6 || type == 14) ? static_cast<void*>(&h) : out;
        EXPECT_EQ(a.Fetch(type, res), kErrInvalidMedia) << type;
        DisposeHandle(h);
    }
    for (SInt32 type : {0, 17}) {
        // The data is a valid long, so only the type number, just outside 1 to 16, can cause the
        // failure.
        Action a({WLeaf(kParm, WBE32(1))});
        SInt32 out = 0;
        EXPECT_EQ(a.Fetch(type, &out), kErrParam);
    }
}

TEST(WiredParameters, ConstantsOfEveryLayout) {
    {  // Toggle without a 'parm' atom.
        // A toggle is a logical not of the current value: 0 gives 1, and 3 gives 0, with no single
        // bit flipped. It needs no constant, so the missing 'parm' matters only once the mask
        // drops the toggle bit.
        Action a({Flag(8)});
        uint8_t cur = 0, out = 9;
        ASSERT_EQ(a.Fetch(1, &out, 0xE, nullptr, nullptr, &cur), kErrNone);
        EXPECT_EQ(out, 1);
        cur = 3;
        ASSERT_EQ(a.Fetch(1, &out, 0xE, nullptr, nullptr, &cur), kErrNone);
        EXPECT_EQ(out, 0);
        EXPECT_EQ(a.Fetch(1, &out, 0x2, nullptr, nullptr, &cur), kErrParam);  // toggle masked off: no 'parm'
    }
    {  // Parameters by position, flags by ID.
        // The first 'parm' has ID 5, yet n = 1 finds it because position counts. No flag has ID 1,
        // so 50 stays as it is; the second parameter has flag 2 and becomes 60 + 1. A third
        // doesn't exist and fails.
        Action a({WLeaf(kParm, WBE32(50), 5), WLeaf(kParm, WBE32(60), 1), Flag(2, 2)});
        SInt32 out = 0, cur = 1;
        ASSERT_EQ(a.Fetch(3, &out, 0xE, nullptr, nullptr, &cur, false, 1), kErrNone);
        EXPECT_EQ(out, 50);
        ASSERT_EQ(a.Fetch(3, &out, 0xE, nullptr, nullptr, &cur, false, 2), kErrNone);
        EXPECT_EQ(out, 61);  // relative by 'flag' ID 2
        EXPECT_EQ(a.Fetch(3, &out, 0xE, nullptr, nullptr, &cur, false, 3), kErrParam);
    }
    {  // Point: horizontal then vertical, each bounded.
        // The first two bytes hold v and the next two h. -40000 & 0xFFFF is 25536, which fits a
        // signed short.
        std::vector<uint8_t> pt = WBE16(static_cast<uint16_t>(-40000 & 0xFFFF));
        auto h = WBE16(20);
        pt.insert(pt.end(), h.begin(), h.end());
        Action a({WLeaf(kParm, pt)});
        Point out{};
        ASSERT_EQ(a.Fetch(9, &out), kErrNone);
        EXPECT_EQ(out.v, static_cast<SInt16>(-40000 & 0xFFFF));
        EXPECT_EQ(out.h, 20);
    }
    {  // Short data fails with the host's status.
        // Two bytes can't fill the four that type 3 reads.
        Action a({WLeaf(kParm, {1, 2})});
        SInt32 out = 0;
        EXPECT_EQ(a.Fetch(3, &out), kErrParam);
    }
    {  // Text 16: a NUL appended when missing; empty data gives empty text.
        for (const std::vector<uint8_t>& data : {std::vector<uint8_t>{'a', 'b'}, std::vector<uint8_t>{'a', 'b', 0},
                                                 std::vector<uint8_t>{}}) {
            Action a({WLeaf(kParm, data)});
            // The handle starts with five bytes, so the fetch has to resize it: to 3 for "ab" and
            // its NUL, whether or not the data had one, and to 1 for empty data.
            Handle h = NewHandle(5);
            ASSERT_EQ(a.Fetch(16, &h), kErrNone);
            EXPECT_STREQ(*h, data.empty() ? "" : "ab");
            EXPECT_EQ(GetHandleSize(h), data.empty() ? 1 : 3);
            DisposeHandle(h);
        }
    }
    {  // Text 7: the length byte never reaches past the atom's data.
        // The length byte claims 200 letters but only two follow, so the result's length is cut to
        // 2.
        Action a({WLeaf(kParm, {200, 'h', 'i'})});
        Str255 s{};
        ASSERT_EQ(a.Fetch(7, s), kErrNone);
        EXPECT_EQ(s[0], 2);
        // 255 letters are the most that a length byte can state, and with that byte they fill a
        // Str255 exactly.
        const std::string name(255, 'n');
        Action b({WLeaf(kParm, WPascal(name))});
        ASSERT_EQ(b.Fetch(7, s), kErrNone);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 1), s[0]), name);
    }
    {  // 20-byte records and matrices, big-endian in the atom.
        std::vector<uint8_t> d;
        // Five words make the 20 bytes. Each is swapped to host order on its own, so the record
        // compares with plain constants.
        for (uint32_t w : {FourCC("imco"), FourCC("jpeg"), 0u, 1u, 2u}) {
            auto b = WBE32(w);
            d.insert(d.end(), b.begin(), b.end());
        }
        Action a({WLeaf(kParm, d)});
        WiredRecord20 rec{};
        ASSERT_EQ(a.Fetch(15, &rec), kErrNone);
        EXPECT_EQ(rec.words[0], FourCC("imco"));
        EXPECT_EQ(rec.words[4], 2u);
    }
    {  // A container parameter: the first child with its subtree.
        Action a({WNode(kParm, {WNode(FourCC("abcd"), {WLeaf(FourCC("efgh"), WBE32(7))})})});
        VYAtomContainer out = nullptr;
        // The result is a new container that the caller must dispose of. Its root holds 'abcd'
        // directly, without the 'parm' around it.
        ASSERT_EQ(a.Fetch(10, &out), kErrNone);
        ASSERT_NE(out, nullptr);
        EXPECT_NE(WFind(out, {FourCC("abcd"), FourCC("efgh")}), 0);
        VYDisposeAtomContainer(out);
    }
    {  // A region parameter must be a region.
        Action a({WLeaf(kParm, {0, 1, 2})});
        Handle h = NewHandle(0);
        EXPECT_EQ(a.Fetch(14, &h), kErrParam);
        // After the failure the handle must still be a valid, empty region.
        EXPECT_TRUE(EmptyRgn(h));
        DisposeHandle(h);
    }
}

// Event records from movie data: version 1 reads only its four words, and no record carries a
// list (its payload would be an address the data made up).
TEST(WiredParameters, EventRecordsFromData) {
    // Version 7 stands for versions above 2 and is read like version 2. Its flags have all bits
    // set, so the list bit must be cleared even when the data asks for it.
    const struct {
        uint32_t version;
        uint32_t flags;
    } cases[] = {{1, 0}, {2, 1}, {2, 0}, {7, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        std::vector<uint8_t> d;
        // The words are version, type, position, flags, payload and three parameters. All eight
        // are present even for version 1, so the zeros expected there show that the later words
        // were ignored, not that the data ended. The payload word must never turn into a pointer.
        for (uint32_t w : {c.version, FourCC("key "), 0x00050006u, c.flags, 0xDEADBEEFu, 65u, 0x100u, 12u}) {
            auto b = WBE32(w);
            d.insert(d.end(), b.begin(), b.end());
        }
        Action a({WLeaf(kParm, d)});
        VYEventRecord e{};
        ASSERT_EQ(a.Fetch(11, &e), kErrNone);
        EXPECT_EQ(e.version, c.version);
        EXPECT_EQ(e.eventType, FourCC("key "));
        EXPECT_EQ(e.flags & kVYEventHasList, 0u);
        EXPECT_EQ(e.payload, nullptr);
        EXPECT_EQ(e.param1, c.version >= 2 ? 65u : 0u);
        EXPECT_EQ(e.param3, c.version >= 2 ? 12u : 0u);
    }
}

TEST(WiredParameters, ElementReferences) {
    VYListRef list = nullptr;
    VYListElementRef root = nullptr;
    ASSERT_EQ(VYListNew(&list, 0, 0, &root), kErrNone);
    const char xml[] = "<a><b><c>1</c></b></a>";
    ASSERT_EQ(VYListReadFromXML(sizeof xml - 1, xml, root, 1), kErrNone);
    // The path is plain text without a terminator, walked from root one name per dot. An empty
    // path gives root itself, whose name is empty. "a.x" fails at its second step and leaves the
    // output null, although 'a' was found.
    const struct {
        std::vector<uint8_t> path;
        VYStatus status;
        const char* name;
    } cases[] = {{{'a', '.', 'b', '.', 'c'}, kErrNone, "c"}, {{}, kErrNone, ""}, {{'a', '.', 'x'}, kErrAtomNotFound, nullptr}};
    for (const auto& c : cases) {
        Action a({WLeaf(kParm, c.path)});
        VYListElementRef out = nullptr;
        EXPECT_EQ(fetchElementRef(&a.r, root, a.c, a.actn, 1, &out), c.status);
        if (c.name) {
            ASSERT_NE(out, nullptr);
            char name[16];
            EXPECT_EQ(VYListGetElementName(out, name, sizeof name, nullptr), kErrNone);
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(out, nullptr);
        }
        // A reference that was handed out belongs to the caller, so it is released in each round,
        // before root and the list go.
        VYListElementRefDispose(out);
    }
    VYListElementRefDispose(root);
    VYListDispose(list);
}
