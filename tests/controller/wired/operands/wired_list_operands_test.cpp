// List operands over the movie's own parameter list, a running event's list and a track's: the
// element values as numbers, text and records, children, path names, XML and attributes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/atoms/xml_list.h"
#include "host/core/endian.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

// Builds small wired expressions, evaluates them through an open controller and compares the
// answers with a parameter list whose contents are known. The fixture fills the movie's list
// before each test. A test wraps an operand code and its parameters in an expression, and one
// helper turns that into a container and calls evaluateExpression. Thin wrappers around that
// helper choose the form of the answer: number, text or record bytes. The last test also changes
// the controller's running event and event track, which decide the list an operand reads when it
// names no target.
constexpr OSType kOprn = FourCC("oprn");
constexpr OSType kParm = FourCC("parm");

// The characters go in without a closing NUL, so an empty string makes a leaf with no data. The
// tests use that form to name the root of a list.
WAtom TextParm(SInt32 index, const std::string& s) {
    return WLeaf(kParm, std::vector<uint8_t>(s.begin(), s.end()), index);
}
WAtom DataParm(SInt32 index, std::vector<uint8_t> data) {
    return WLeaf(kParm, std::move(data), index);
}
// The parts become children of the code atom, so a 'targ' atom and the 'parm' atoms sit side by
// side, and the parameters are told apart by index.
WAtom OperandExpr(OSType code, std::vector<WAtom> parts) {
    return WOperandExpr(WNode(kOprn, {WNode(code, std::move(parts))}));
}

// GoogleTest makes a new fixture object for each test, so every test starts with its own movie,
// list and controller.
class WiredListOperands : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT here ends SetUp and the test body is skipped, but TearDown still runs.
        // That is why the members start as null and are checked there.
        ASSERT_EQ(kErrNone, VistrelInitialize());
        movie = NewWiredMovie(600);
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        // This points into the controller's own storage, so it is valid only while mc is open. The
        // tests write its fields directly to set up a running track.
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        // The movie's list: m { 1_1 = "2" }, answer = "42" (attributes unit = "cm", scale = "0.5x"),
        // half = 0.5, pt { v = "3.5", h = "-2.5" }, mode { graphicsMode = "36", opColor { red,
        // green, blue } }.
        VYListRef list = GetMovieVYList(movie);
        ASSERT_NE(nullptr, list);
        // These references work as cursors. Each insert is handed one, and the calls after it
        // write through it to the element just added. The children of "m" must therefore be added
        // before e is used again for "answer".
        VYListElementRef root = nullptr, e = nullptr, k = nullptr;
        ASSERT_EQ(kErrNone, VYListElementRefNew(list, &root, 0));
        ASSERT_EQ(kErrNone, VYListElementRefNew(list, &e, 0));
        ASSERT_EQ(kErrNone, VYListElementRefNew(list, &k, 0));
        // The length counts the closing NUL, so "42" is stored as 3 bytes. A failed ASSERT in here
        // leaves only the lambda: SetUp carries on, but the recorded failure still keeps the test
        // body from running.
        const auto text = [](VYListElementRef at, const char* s) {
            ASSERT_EQ(kErrNone, VYListSetElementDataAs(at, FourCC("str "), s, static_cast<UInt32>(std::strlen(s) + 1)));
        };
        ASSERT_EQ(kErrNone, VYListInsertNewElement(root, "m", 1, e));
        // The name gives row and column counted from 0, so "1_1" is word 1 * 3 + 1 = 4 of the
        // nine-word matrix.
        ASSERT_EQ(kErrNone, VYListInsertNewElement(e, "1_1", 1, k));
        text(k, "2");
        ASSERT_EQ(kErrNone, VYListInsertNewElement(root, "answer", 2, e));
        text(e, "42");
        VYListAttributeRef a = nullptr;
        ASSERT_EQ(kErrNone, VYListAttributeRefNew(list, &a, 0));
        ASSERT_EQ(kErrNone, VYListInsertNewAttribute(e, "unit", 1, a));
        ASSERT_EQ(kErrNone, VYListSetAttributeDataAs(a, FourCC("str "), "cm", 3));
        ASSERT_EQ(kErrNone, VYListInsertNewAttribute(e, "scale", 2, a));
        ASSERT_EQ(kErrNone, VYListSetAttributeDataAs(a, FourCC("str "), "0.5x", 5));  // attributes hold text
        // This is the one value stored as a binary float and not as text, so reading it as text
        // needs a real number-to-text conversion.
        const float half = 0.5f;
        // Only the reference goes away here. The two attributes stay in the list, where the
        // attribute operands read them.
        VYListAttributeRefDispose(a);
        ASSERT_EQ(kErrNone, VYListInsertNewElement(root, "half", 3, e));
        ASSERT_EQ(kErrNone, VYListSetElementDataAs(e, FourCC("floa"), &half, 4));
        ASSERT_EQ(kErrNone, VYListInsertNewElement(root, "pt", 4, e));
        ASSERT_EQ(kErrNone, VYListInsertNewElement(e, "v", 1, k));
        text(k, "3.5");
        ASSERT_EQ(kErrNone, VYListInsertNewElement(e, "h", 2, k));
        // -2.5 is the value that tells the rounding rules apart: half away from zero gives -3,
        // half to even would give -2.
        text(k, "-2.5");
        ASSERT_EQ(kErrNone, VYListInsertNewElement(root, "mode", 5, e));
        ASSERT_EQ(kErrNone, VYListInsertNewElement(e, "graphicsMode", 1, k));
        text(k, "36");
        ASSERT_EQ(kErrNone, VYListInsertNewElement(e, "opColor", 2, k));
        // A further reference is needed because k must go on standing for "opColor" while its
        // three children are inserted under it.
        VYListElementRef color = nullptr;
        ASSERT_EQ(kErrNone, VYListElementRefNew(list, &color, 0));
        const char* names[3] = {"red", "green", "blue"};
        const char* values[3] = {"65535", "32767.5", "0"};
        for (UInt32 i = 0; i < 3; ++i) {
            // Positions in the list count from 1, hence i + 1: red is 1, green 2 and blue 3.
            ASSERT_EQ(kErrNone, VYListInsertNewElement(k, names[i], i + 1, color));
            text(color, values[i]);
        }
        VYListElementRefDispose(color);
        VYListElementRefDispose(k);
        VYListElementRefDispose(e);
        VYListElementRefDispose(root);
    }
    // The controller is closed first, while the movie it was given still exists.
    void TearDown() override {
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
    }
    // The result is preset to 12345 so that a value the evaluator never wrote can't pass for a
    // real 0. With a null out only the number is asked for; otherwise the caller owns the handle
    // that comes back and must dispose of it.
    VYStatus Eval(const WAtom& expr, float* v, SInt32 type, Handle* out) {
        VYAtomContainer c = WBuild({expr});
        *v = 12345.0f;
        const VYStatus err = evaluateExpression(r, c, WFind(c, {expr.type}), v, type, out);
        VYDisposeAtomContainer(c);
        return err;
    }
    // The text is cut at the first NUL or at the end of the handle, whichever comes first, so an
    // unterminated handle is not read past its end. No handle gives an empty string.
    std::string Text(const WAtom& expr, VYStatus want = kErrNone) {
        float v = 0.0f;
        Handle h = nullptr;
        EXPECT_EQ(want, Eval(expr, &v, kWiredTypeText, &h));
        std::string s = h ? std::string(*h, strnlen(*h, static_cast<size_t>(GetHandleSize(h)))) : std::string();
        DisposeHandle(h);
        return s;
    }
    float Number(const WAtom& expr, VYStatus want = kErrNone) {
        float v = 0.0f;
        EXPECT_EQ(want, Eval(expr, &v, kWiredTypeFloat, nullptr));
        return v;
    }
    // The bytes are copied out before the handle is disposed of. An empty result can mean no
    // handle or a handle of size 0.
    std::vector<uint8_t> Record(const WAtom& expr, SInt32 type, VYStatus want = kErrNone) {
        float v = 0.0f;
        Handle h = nullptr;
        EXPECT_EQ(want, Eval(expr, &v, type, &h));
        std::vector<uint8_t> out;
        if (h) out.assign(*h, *h + GetHandleSize(h));
        DisposeHandle(h);
        return out;
    }

    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
};

TEST_F(WiredListOperands, ElementValues) {
    // The element holds the text "42", so this checks that text is parsed when a number is asked
    // for.
    EXPECT_EQ(42.0f, Number(OperandExpr(7170, {TextParm(1, "answer")})));
    EXPECT_EQ("42", Text(OperandExpr(7170, {TextParm(1, "answer")})));
    // A float is written with three decimals, so 0.5 comes back as "0.500" and not "0.5".
    EXPECT_EQ("0.500", Text(OperandExpr(7170, {TextParm(1, "half")})));
    EXPECT_EQ(0.5f, Number(OperandExpr(7170, {TextParm(1, "half")})));
    // A text asked for as a record.
    Record(OperandExpr(7170, {TextParm(1, "answer")}), kWiredTypePoint, kErrInvalidMedia);
    // The matrix: the identity but for "1_1".
    const std::vector<uint8_t> m = Record(OperandExpr(7170, {TextParm(1, "m")}), kWiredTypeMatrix);
    // Nine words of four bytes. The check must stop the test on failure, because the copy below
    // reads all 36 bytes.
    ASSERT_EQ(36u, m.size());
    SInt32 words[9];
    std::memcpy(words, m.data(), 36);
    // The first eight words are compared as 16.16 fixed point, where 0x10000 is 1.0 and the text
    // "2" becomes 0x20000. The last word is 2.30, where 1.0 is 0x40000000.
    const SInt32 expected[9] = {0x10000, 0, 0, 0, 0x20000, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(expected[i], words[i]) << i;
    // The point, each value rounded half away from zero.
    const std::vector<uint8_t> p = Record(OperandExpr(7170, {TextParm(1, "pt")}), kWiredTypePoint);
    ASSERT_EQ(sizeof(Point), p.size());
    Point pt{};
    std::memcpy(&pt, p.data(), sizeof pt);
    EXPECT_EQ(4, pt.v);
    EXPECT_EQ(-3, pt.h);
    // The graphics mode, its colour read by path.
    const std::vector<uint8_t> g = Record(OperandExpr(7170, {TextParm(1, "mode")}), kWiredTypeGraphicsMode);
    ASSERT_EQ(sizeof(WiredGraphicsMode), g.size());
    WiredGraphicsMode mode{};
    std::memcpy(&mode, g.data(), sizeof mode);
    EXPECT_EQ(36, mode.mode);
    EXPECT_EQ(65535, mode.red);
    // The text "32767.5" rounds up to 32768, one more than a signed 16-bit value can hold.
    EXPECT_EQ(32768, mode.green);
    EXPECT_EQ(0, mode.blue);
    // A point from an element without "v": its status, no record.
    EXPECT_TRUE(Record(OperandExpr(7170, {TextParm(1, "m")}), kWiredTypePoint, kErrAtomNotFound).empty());
    // A 'list' element asked for as a number: -50.
    Number(OperandExpr(7170, {TextParm(1, "m")}), kErrParam);
}

TEST_F(WiredListOperands, ChildrenPathsXMLAndAttributes) {
    // An empty path names the root, whose children are m, answer, half, pt and mode.
    EXPECT_EQ(5.0f, Number(OperandExpr(7168, {TextParm(1, "")})));  // the root's children
    EXPECT_EQ(3.0f, Number(OperandExpr(7168, {TextParm(1, "mode.opColor")})));
    // A path that leads nowhere counts as no children and is not an error, since Number also
    // expects status 0.
    EXPECT_EQ(0.0f, Number(OperandExpr(7168, {TextParm(1, "nowhere")})));
    // The child index counts from 1, and the answer is the full path from the root, not just the
    // child's own name.
    EXPECT_EQ("mode.opColor.green",
              Text(OperandExpr(7169, {TextParm(1, "mode.opColor"), DataParm(2, WBE32(2))})));
    const std::string xml = Text(OperandExpr(7171, {TextParm(1, "pt"), DataParm(2, WBE32(1)), DataParm(3, WBE32(2))}));
    // Only the presence of both values is checked, so the test does not depend on how the XML is
    // laid out.
    EXPECT_NE(std::string::npos, xml.find("3.5")) << xml;
    EXPECT_NE(std::string::npos, xml.find("-2.5")) << xml;
    EXPECT_EQ(2.0f, Number(OperandExpr(7172, {TextParm(1, "answer")})));
    EXPECT_EQ("scale", Text(OperandExpr(7173, {TextParm(1, "answer"), DataParm(2, WBE32(2))})));
    EXPECT_EQ("cm", Text(OperandExpr(7174, {TextParm(1, "answer"), TextParm(2, "unit")})));
    EXPECT_EQ("0.5x", Text(OperandExpr(7174, {TextParm(1, "answer"), TextParm(2, "scale")})));
    // Read as a number, "0.5x" gives its leading 0.5 and the rest is ignored.
    EXPECT_EQ(0.5f, Number(OperandExpr(7174, {TextParm(1, "answer"), TextParm(2, "scale")})));
    // A missing attribute: the host's not-found status.
    float v = 0.0f;
    EXPECT_NE(kErrNone, Eval(OperandExpr(7174, {TextParm(1, "answer"), TextParm(2, "weight")}), &v,
                             kWiredTypeFloat, nullptr));
}

TEST_F(WiredListOperands, EventListsAndTrackLists) {
    const WAtom evpa = WNode(FourCC("targ"), {WLeaf(FourCC("evpa"), {})});
    float v = 0.0f;
    // No event is being handled: no root.
    EXPECT_EQ(kErrParam, Eval(OperandExpr(7168, {evpa, TextParm(1, "")}), &v, kWiredTypeFloat, nullptr));
    // A 'key ' event: its list is made for it.
    VYEventRecord key{2, FourCC("key "), 0, 0, nullptr, 'q', 0x200, 0x0C};
    // The frame holds a pointer to the event, so key must outlive the frame's time on the stack.
    const WiredStackFrame frame{nullptr, &key};
    ASSERT_EQ(kErrNone, localVariableStack_Push(r, &frame));
    // The path reaches into the list made from the event, where the scan code 0x0C reads as 12.
    EXPECT_EQ(12.0f, Number(OperandExpr(7170, {evpa, TextParm(1, "event.scanCode")})));
    // Without this pop the later checks would run with a key event still current.
    ASSERT_EQ(kErrNone, localVariableStack_Pop(r));
    // A track named by index: its media's own list (empty here), not the movie's five elements.
    const WAtom first = WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(1))});
    EXPECT_EQ(0.0f, Number(OperandExpr(7168, {first, TextParm(1, "")})));
    // The running track by default is no track: the movie's list.
    r->currentEventTrack = GetMovieIndTrack(movie, 1);
    // The same operand without a target gives 5 and not 0, so setting the running track did not
    // lead it to that track's empty list.
    EXPECT_EQ(5.0f, Number(OperandExpr(7168, {TextParm(1, "")})));
    r->currentEventTrack = nullptr;
}

}  // namespace
