/*
 * Checks the expression side of the wired engine: operator results bit for bit, expression shapes
 * and their status codes, the nesting bound, the frame stack, list values read as numbers, floats
 * written as text, rounding, and the list made for an event. The expression tests build an atom
 * tree, evaluate it on a fresh player instance and compare the status and the output. Output
 * variables mostly start from a marker value such as -1, so a call that fails without writing can
 * be told from one that wrote zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/movies_entry.h"
#include "tests/support/test_data.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

// A bare instance on an empty movie (an operand needs a target movie): expressions and the
// stack touch only the movie, the stack and the nesting count.
struct Engine {
    // Value-initialised, so the stack container starts null and the nesting count starts at zero.
    StdPlayerInstance r{};
    Engine() {
        VistrelInitialize();
        EnterMovies();
        r.movie = NewMovie(0);
    }
    // No component closes this bare instance, so the fixture frees the stack container itself. The
    // movie has to go before ExitMovies, the reverse of the constructor's order.
    ~Engine() {
        VYDisposeAtomContainer(r.variableStack);
        DisposeMovie(r.movie);
        ExitMovies();
    }
};

// Comparing bit patterns is stricter than comparing floats: 0.0f == -0.0f holds, but their bits
// are 0 and 0x80000000.
uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}
float FromBits(uint32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

// Wraps one atom in a container of its own, evaluates it as a float and frees the container. The
// atom is looked up by its own type and not by 'expr', so a case can also hand over a root that is
// no expression.
VYStatus Evaluate(Engine& e, const WAtom& expr, float* out) {
    VYAtomContainer c = WBuild({expr});
    EXPECT_NE(c, nullptr);
    const VYStatus err = evaluateExpression(&e.r, c, WFind(c, {expr.type}), out, kWiredTypeFloat, nullptr);
    VYDisposeAtomContainer(c);
    return err;
}

}  // namespace

// Every operator against python's single-precision results (tests/data/wired/operators.txt).
TEST(WiredExpression, OperatorsMatchSinglePrecisionTable) {
    std::ifstream in(TestDataPath("/wired/operators.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    int rows = 0;
    // A row is an operator code, the operands as hex float bits, "=", and the expected bits. Codes
    // are written with '_' for a space, because >> splits at spaces: "add_" becomes "add ". The
    // file can hold no blank lines, since stoul throws on an empty word.
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string code, word;
        s >> code;
        std::replace(code.begin(), code.end(), '_', ' ');
        std::vector<WAtom> operands;
        // The loop stops with "=" in word, so the next read gets the expected result.
        while (s >> word && word != "=")
            operands.push_back(WConst(FromBits(static_cast<uint32_t>(std::stoul(word, nullptr, 16)))));
        s >> word;
        const uint32_t expected = static_cast<uint32_t>(std::stoul(word, nullptr, 16));
        Engine e;
        float v = 12345.0f;
        ASSERT_EQ(Evaluate(e, WOperator(static_cast<OSType>(LoadBE32(code.data())), operands), &v), kErrNone) << line;
        // NaNs have many bit patterns, so for them only being NaN is compared.
        if (std::isnan(FromBits(expected)))
            EXPECT_TRUE(std::isnan(v)) << line;
        else
            EXPECT_EQ(Bits(v), expected) << line << " gave " << v;
        ++rows;
    }
    // An exact count catches a data file that was cut short. Adding a row to the table means
    // raising this number.
    EXPECT_EQ(rows, 39);
}

TEST(WiredExpression, FormsAndErrors) {
    // A value of -1 means the output must stay unwritten, as it does in each case that fails.
    // Expressions with nothing to compute succeed and do write 0.
    const struct {
        const char* what;
        WAtom expr;
        VYStatus status;
        float value;
    } cases[] = {
        {"a bare operand", WOperandExpr(WConst(3.5f)), kErrNone, 3.5f},
        {"an operator without operands", WNode(FourCC("expr"), {WNode(FourCC("oper"), {}, FourCC("add "))}),
         kErrNone, 0.0f},
        {"another first child", WNode(FourCC("expr"), {WLeaf(FourCC("parm"), WFloat(9))}), kErrNone, 0.0f},
        {"an empty expression", WNode(FourCC("expr"), {}), kErrNone, 0.0f},
        {"'pow '", WOperator(FourCC("pow "), {WConst(2), WConst(3)}), kErrInvalidMedia, -1.0f},
        {"not an expression", WLeaf(FourCC("parm"), WFloat(9)), kErrInvalidMedia, -1.0f},
        {"a nested expression", WOperator(FourCC("mult"), {WNested(WOperator(FourCC("add "), {WConst(1), WConst(2)})),
                                                            WConst(4)}),
         kErrNone, 12.0f},
        {"a short constant", WNode(FourCC("expr"), {WNode(FourCC("oprn"), {WLeaf(2, {1, 2})})}), kErrParam, -1.0f},
    };
    for (const auto& c : cases) {
        Engine e;
        float v = -1.0f;
        EXPECT_EQ(Evaluate(e, c.expr, &v), c.status) << c.what;
        EXPECT_EQ(v, c.value) << c.what;
        // The count must return to zero on the error paths too, or later evaluations on the same
        // instance would start closer to the bound.
        EXPECT_EQ(e.r.wiredDepth, 0u) << c.what;
    }
}

// Expressions count toward the nesting of actions and events that run them: nested
// expressions work to the container's own depth, and no expression runs past the bound.
TEST(WiredExpression, NestingIsBounded) {
    // One expression wrapped 19 more times gives 20 levels. Starting at kWiredMaxNesting - 20 the
    // innermost level lands exactly on the bound and passes; starting one higher it goes over and
    // fails.
    WAtom expr = WOperandExpr(WConst(1.0f));
    for (int i = 1; i < 20; ++i)
        expr = WOperandExpr(WNested(expr));
    for (const UInt32 outer : {0u, kWiredMaxNesting - 20, kWiredMaxNesting - 19, kWiredMaxNesting}) {
        Engine e;
        e.r.wiredDepth = outer;
        float v = 0.0f;
        EXPECT_EQ(Evaluate(e, expr, &v), outer + 20 <= kWiredMaxNesting ? kErrNone : kErrParam) << outer;
        EXPECT_EQ(v, outer + 20 <= kWiredMaxNesting ? 1.0f : 0.0f);
        // The count goes back to the caller's own starting depth, not to zero.
        EXPECT_EQ(e.r.wiredDepth, outer);
    }
}

TEST(WiredExpression, VariableStack) {
    Engine e;
    // The address 0x1 is only a marker and is never followed. It shows that Top on an empty stack
    // reports no error and leaves the frame alone, so callers must fill in the frame beforehand.
    WiredStackFrame f{reinterpret_cast<VYListRef>(0x1), nullptr};
    EXPECT_EQ(localVariableStack_Pop(&e.r), kErrNone);  // empty: no error
    EXPECT_EQ(localVariableStack_Top(&e.r, &f), kErrNone);
    EXPECT_EQ(f.eventList, reinterpret_cast<VYListRef>(0x1));  // untouched
    VYEventRecord ev1{}, ev2{};
    // Frames carry bare pointers, and the checks below expect the same addresses back, so both
    // records must outlive the stack's use of them.
    const WiredStackFrame a{nullptr, &ev1}, b{nullptr, &ev2};
    ASSERT_EQ(localVariableStack_Push(&e.r, &a), kErrNone);
    ASSERT_EQ(localVariableStack_Push(&e.r, &b), kErrNone);
    EXPECT_EQ(localVariableStack_Top(&e.r, &f), kErrNone);
    EXPECT_EQ(f.event, &ev2);
    const WiredStackFrame b2{reinterpret_cast<VYListRef>(0x10), &ev2};
    // SetTop overwrites the top frame in place. If it pushed a new one, the single Pop below would
    // uncover frame b instead of a.
    EXPECT_EQ(localVariableStack_SetTop(&e.r, &b2), kErrNone);
    EXPECT_EQ(localVariableStack_Top(&e.r, &f), kErrNone);
    EXPECT_EQ(f.eventList, reinterpret_cast<VYListRef>(0x10));
    EXPECT_EQ(localVariableStack_Pop(&e.r), kErrNone);
    EXPECT_EQ(localVariableStack_Top(&e.r, &f), kErrNone);
    EXPECT_EQ(f.event, &ev1);
    EXPECT_EQ(f.eventList, nullptr);
    EXPECT_EQ(localVariableStack_Pop(&e.r), kErrNone);
    // f still holds &ev1 from the last Top, so it is set to something else first; finding &ev2
    // afterwards proves that the stack is empty again.
    f.event = &ev2;
    EXPECT_EQ(localVariableStack_Top(&e.r, &f), kErrNone);
    EXPECT_EQ(f.event, &ev2);
}

TEST(WiredExpression, NamedValues) {
    VYListRef list = nullptr;
    VYListElementRef root = nullptr, el = nullptr;
    ASSERT_EQ(VYListNew(&list, 0, 0, &root), kErrNone);
    ASSERT_EQ(VYListElementRefNew(list, &el, 0), kErrNone);
    // A number is read from the front of the text and the rest is ignored: "12.5px" gives 12.5,
    // "-3e2" gives -300, while "px" and an empty element give 0 without an error.
    const char xml[] = "<v><a>12.5px</a><b>px</b><c/><d>-3e2</d><opColor><red>255</red></opColor><f/><g/></v>";
    ASSERT_EQ(VYListReadFromXML(sizeof xml - 1, xml, root, 1), kErrNone);
    VYListElementRef v = nullptr, x = nullptr;
    ASSERT_EQ(VYListElementRefNew(list, &v, 0), kErrNone);
    ASSERT_EQ(VYListElementRefNew(list, &x, 0), kErrNone);
    // Indexes count from 1. v becomes the <v> element, and the names in the cases are resolved
    // below it.
    ASSERT_EQ(VYListFindElementByIndex(root, 1, v), kErrNone);
    const float three = 3.25f;
    ASSERT_EQ(VYListFindElementByName(v, "f", 1, x), kErrNone);
    ASSERT_EQ(VYListSetElementDataAs(x, kVYListTypeFloat, &three, 4), kErrNone);
    ASSERT_EQ(VYListFindElementByName(v, "g", 1, x), kErrNone);
    // Four bytes would fit a float, but the stored type decides: 'long' data is refused with
    // kErrParam, while the float data of 'f' is read as it is.
    ASSERT_EQ(VYListSetElementDataAs(x, FourCC("long"), "abcd", 4), kErrNone);
    // The dot separates levels only when byPath is set. Without it "opColor.red" is taken as one
    // element name and is not found.
    const struct {
        const char* name;
        Boolean byPath;
        VYStatus status;
        float value;
    } cases[] = {
        {"a", false, kErrNone, 12.5f},        {"b", false, kErrNone, 0.0f},       {"c", false, kErrNone, 0.0f},
        {"d", false, kErrNone, -300.0f},      {"f", false, kErrNone, 3.25f},      {"g", false, kErrParam, -1.0f},
        {"opColor.red", true, kErrNone, 255}, {"opColor.red", false, kErrAtomNotFound, -1.0f},
        {"zz", true, kErrAtomNotFound, -1.0f},
    };
    for (const auto& c : cases) {
        float out = -1.0f;
        EXPECT_EQ(getNamedValue(v, el, c.name, &out, c.byPath), c.status) << c.name;
        EXPECT_EQ(out, c.value) << c.name;
    }
    VYListElementRefDispose(x);
    VYListElementRefDispose(v);
    VYListElementRefDispose(el);
    VYListElementRefDispose(root);
    VYListDispose(list);
}

namespace {
// The string is built up to the first NUL, and the size check then proves that the handle holds
// the text plus exactly one terminator.
std::string Text(float v) {
    Handle h = NewHandle(0);
    EXPECT_EQ(rFloatToCString(v, h), kErrNone);
    std::string s(*h);
    EXPECT_EQ(static_cast<size_t>(GetHandleSize(h)), s.size() + 1);
    DisposeHandle(h);
    return s;
}
}  // namespace

TEST(WiredExpression, NumbersAsText) {
    // A value equal to its truncation prints as an integer, others with three decimals. 2147483648
    // truncates to the limit 2147483647, which as a float is 2147483648 again, so it counts as
    // whole and prints the limit. 3000000000 also stops at that limit but no longer compares
    // equal, so it gets decimals.
    const struct {
        float v;
        const char* text;
    } cases[] = {
        {100.0f, "100"},      {0.5f, "0.500"},  {5.0f, "5"},     {-3.0f, "-3"},         {0.0f, "0"},
        {2147483648.0f, "2147483647"},          {2.5f, "2.500"}, {-0.25f, "-0.250"},    {0.1f, "0.100"},
        {1234.5678f, "1234.568"},               {3000000000.0f, "3000000000.000"},      {-0.0f, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.v), c.text) << c.v;
    // Against C's %.3f over random floats that are not whole.
    std::mt19937 rng(181);
    // Random bits instead of random values spread the test over all exponents, tiny and huge;
    // infinities and NaNs turn up as well and are skipped.
    std::uniform_int_distribution<uint32_t> bits;
    int compared = 0;
    for (int i = 0; i < 100000; ++i) {
        const float v = FromBits(bits(rng));
        if (!std::isfinite(v) || static_cast<float>(WiredTruncate(v)) == v) continue;
        // The largest finite float has 39 digits before the point, so sign, point, decimals and
        // NUL fit easily.
        char want[80];
        std::snprintf(want, sizeof want, "%.3f", static_cast<double>(v));
        ASSERT_EQ(Text(v), want) << v;
        ++compared;
    }
    // Guards against a skip condition that quietly drops most of the values.
    EXPECT_GT(compared, 40000);
}

TEST(WiredExpression, Rounding) {
    // Halves round away from zero, so -0.5 gives -1 while truncating gives 0. Values beyond 32
    // bits stop at the nearest limit, and NaN gives INT32_MIN in both functions.
    const struct {
        float v;
        SInt32 rounded, truncated;
    } cases[] = {
        {2.5f, 3, 2}, {-2.5f, -3, -2}, {2.4999f, 2, 2}, {-0.5f, -1, 0}, {3e9f, INT32_MAX, INT32_MAX},
        {-3e9f, INT32_MIN, INT32_MIN}, {NAN, INT32_MIN, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WiredRound(c.v), c.rounded) << c.v;
        EXPECT_EQ(WiredTruncate(c.v), c.truncated) << c.v;
    }
}

// The event parameter list: mouse events carry "where", 'key ' its three values, 'keyU' and the
// others nothing under "event"; an event's own list is used as it is.
TEST(WiredExpression, EventParameterLists) {
    const struct {
        OSType type;
        const char* xml;
    } cases[] = {
        {FourCC("clik"), "<event><where><h>6</h><v>5</v></where></event>"},
        {FourCC("move"), "<event><where><h>6</h><v>5</v></where></event>"},
        {FourCC("key "), "<event><key>65</key><modifiers>256</modifiers><scanCode>12</scanCode></event>"},
        {FourCC("keyU"), "<event/>"},
        {FourCC("fram"), "<event/>"},
    };
    for (const auto& c : cases) {
        Engine e;
        // The records differ only in type. 0x00050006 packs v = 5 in the high half and h = 6 in
        // the low half. The key values 65, 256 and 12 are present each time, yet only 'key ' may
        // write them out.
        const VYEventRecord ev{2, c.type, 0x00050006u, 0, nullptr, 65, 256, 12};
        VYListRef list = nullptr;
        bool owned = false;
        ASSERT_EQ(WiredEventList(&e.r, &ev, &list, &owned), kErrNone);
        // owned tells the caller whether it must dispose of the list; here it was built for this
        // call.
        EXPECT_TRUE(owned);
        VYListElementRef root = nullptr;
        ASSERT_EQ(VYListElementRefNew(list, &root, 0), kErrNone);
        Handle h = NewHandle(0);
        ASSERT_EQ(VYListWriteToXML(root, 1, 1, h), kErrNone);
        EXPECT_EQ(std::string(*h, static_cast<size_t>(GetHandleSize(h))), c.xml);
        DisposeHandle(h);
        VYListElementRefDispose(root);
        VYListDispose(list);
    }
    VYListRef own = nullptr;
    ASSERT_EQ(VYListNew(&own, 0, 0, nullptr), kErrNone);
    Engine e;
    VYListRef got = nullptr;
    // Starts as true, so the call itself has to clear it when it hands back the event's own list.
    bool owned = true;
    const VYEventRecord withList{2, FourCC("list"), 0, kVYEventHasList, own, 0, 0, 0};
    ASSERT_EQ(WiredEventList(&e.r, &withList, &got, &owned), kErrNone);
    EXPECT_EQ(got, own);
    EXPECT_FALSE(owned);
    const VYEventRecord version1{1, FourCC("list"), 0, kVYEventHasList, own, 0, 0, 0};  // too old to carry one
    ASSERT_EQ(WiredEventList(&e.r, &version1, &got, &owned), kErrNone);
    EXPECT_NE(got, own);
    EXPECT_TRUE(owned);
    // The second call built a separate list, so both lists are disposed of, each once.
    VYListDispose(got);
    VYListDispose(own);
}
