// Expressions and operators, the local variable stack, named list values and numbers as text.
#include "controller/wired/engine/wired_engine.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/bedrock/decimal.h"
#include "host/bedrock/string_numbers.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

// Evaluates the arithmetic and logic that wired actions carry as atom trees, and keeps the data
// such actions work with. evaluateExpression walks an expression's operators and asks
// fetchOperandValue for their operands; that function calls evaluateExpression again for a nested
// expression, so the two share the nesting count in the player instance. Other operand types go to
// an installed route, with a frame that describes the target. While tracing is on, results are
// also written to a per-thread text that a scope object must have opened. The rest keeps a
// variable stack and converts named list values and events.
constexpr OSType kOperandExpression = 1;
constexpr OSType kOperandConstant = 2;

// While this is null, an operand type other than the two above reads as 0 without an error.
WiredOperandRoute gOperandRoute = nullptr;

// Shared by all threads, whereas the texts below belong to one thread each. Switching it on does
// not open a text for an action whose scope already exists.
std::atomic<bool> gOperandTrace{false};
// The texts of the actions running on this thread, the innermost last.
thread_local std::vector<std::string> tActionTexts;

// The leading space separates the number from what stands before it, so callers add none. %g keeps
// six significant digits, so the float nearest to one third shows as 0.333333.
void AppendNumber(std::string* out, float v) {
    char b[32];
    std::snprintf(b, sizeof b, " %g", static_cast<double>(v));
    *out += b;
}

// Truth is carried as a float like the other values, so a comparison's result can feed an
// arithmetic operator.
float B(bool v) {
    return v ? 1.0f : 0.0f;
}

VYStatus opAdd(WiredOperatorRecord* r) { r->result = r->a + r->b; return kErrNone; }
VYStatus opSubtract(WiredOperatorRecord* r) { r->result = r->a - r->b; return kErrNone; }
VYStatus opMultiply(WiredOperatorRecord* r) { r->result = r->a * r->b; return kErrNone; }
VYStatus opDivide(WiredOperatorRecord* r) {
    // A zero divisor, negative zero included, gives 0 rather than infinity or NaN.
    r->result = r->b == 0.0f ? 0.0f : r->a / r->b;
    return kErrNone;
}
// Whatever does not equal zero counts as true. That includes NaN, because NaN == 0 is false; opAnd
// and opNot treat it the same way.
VYStatus opOr(WiredOperatorRecord* r) { r->result = B(!(r->a == 0.0f && r->b == 0.0f)); return kErrNone; }
VYStatus opAnd(WiredOperatorRecord* r) { r->result = B(r->a != 0.0f && r->b != 0.0f); return kErrNone; }
VYStatus opNot(WiredOperatorRecord* r) { r->result = B(r->a == 0.0f); return kErrNone; }
VYStatus opLess(WiredOperatorRecord* r) { r->result = B(r->a < r->b); return kErrNone; }
VYStatus opLessEqual(WiredOperatorRecord* r) { r->result = B(r->a <= r->b); return kErrNone; }
// Compares exactly, with no tolerance for rounding. NaN equals nothing, itself included.
VYStatus opEqual(WiredOperatorRecord* r) { r->result = B(r->a == r->b); return kErrNone; }
VYStatus opNotEqual(WiredOperatorRecord* r) { r->result = B(r->a != r->b); return kErrNone; }
VYStatus opGreater(WiredOperatorRecord* r) { r->result = B(r->a > r->b); return kErrNone; }
VYStatus opGreaterEqual(WiredOperatorRecord* r) { r->result = B(r->a >= r->b); return kErrNone; }
// Integer operators work on truncated 32-bit values; INT_MIN idiv -1 stays INT_MIN (the
// quotient that does not fit) and its remainder is 0.
VYStatus opModulo(WiredOperatorRecord* r) {
    // The operands are widened to 64 bits so that INT_MIN / -1 can be formed without overflow.
    // Fractions go first: 7.9 mod 3.2 is worked as 7 mod 3 and gives 1.
    const int64_t a = WiredTruncate(r->a), b = WiredTruncate(r->b);
    // The division rounds toward zero, so the remainder takes the sign of a: -7 mod 3 is -7 - (-2
    // * 3) = -1. A divisor that truncates to zero, such as 0.5, gives 0.
    r->result = b == 0 ? 0.0f : static_cast<float>(a - (a / b) * b);
    return kErrNone;
}
VYStatus opIntegerDivide(WiredOperatorRecord* r) {
    const int64_t a = WiredTruncate(r->a), b = WiredTruncate(r->b);
    int64_t q = b == 0 ? 0 : a / b;
    if (q > INT32_MAX) q = INT32_MIN;
    // A float holds 24 significant bits, so a quotient of 16777217 comes out as 16777216.
    r->result = static_cast<float>(q);
    return kErrNone;
}
VYStatus opAbsolute(WiredOperatorRecord* r) { r->result = r->a < 0.0f ? -r->a : r->a; return kErrNone; }
VYStatus opNegate(WiredOperatorRecord* r) { r->result = -r->a; return kErrNone; }

// The code is also the ID of an operator atom in the movie data, which is how evaluateExpression
// gets from an atom to its procedure.
struct OperatorRow {
    OSType code;
    WiredOperatorProc proc;
};
// Short codes are padded to four characters with spaces, and the padding takes part in the match.
const OperatorRow kOperators[] = {
    {FourCC("add "), opAdd},          {FourCC("sub "), opSubtract},     {FourCC("mult"), opMultiply},
    {FourCC("div "), opDivide},       {FourCC("or  "), opOr},           {FourCC("and "), opAnd},
    {FourCC("not "), opNot},          {FourCC("<   "), opLess},         {FourCC("<=  "), opLessEqual},
    {FourCC("=   "), opEqual},        {FourCC("!=  "), opNotEqual},     {FourCC(">   "), opGreater},
    {FourCC(">=  "), opGreaterEqual}, {FourCC("mod "), opModulo},       {FourCC("idiv"), opIntegerDivide},
    {FourCC("abs "), opAbsolute},     {FourCC("neg "), opNegate},
};

// Push creates the container when it is first needed; the other stack functions take a null
// container as an empty stack.
VYStatus ensureStack(StdPlayerInstance* r) {
    if (r->variableStack) return kErrNone;
    return VYNewAtomContainer(&r->variableStack);
}

}  // namespace

// Drops the fraction toward zero, so -3.7 gives -3, and saturates at the 32-bit limits. The limits
// are tested in double because a float cannot hold 2147483647, and casting a value outside the
// range would be undefined. NaN is sorted out first, as it would pass both tests and reach the
// cast.
SInt32 WiredTruncate(float v) {
    if (std::isnan(v)) return INT32_MIN;
    const double d = std::trunc(static_cast<double>(v));
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<SInt32>(d);
}

// Halves round away from zero: 2.5 becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3.
SInt32 WiredRound(float v) {
    if (std::isnan(v)) return INT32_MIN;
    // The sum is made in double. In float, the largest value below 0.5 plus 0.5 would round up to
    // 1.0 and give 1 instead of 0.
    const double d = static_cast<double>(v) + (v < 0.0f ? -0.5 : 0.5);
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<SInt32>(d);  // truncates toward zero
}

// A true result must be matched by one WiredLeave. After false the count is unchanged, so
// WiredLeave must not be called. The count lives in the instance and so spans nested evaluations
// of one controller.
bool WiredEnter(StdPlayerInstance* r) {
    if (r->wiredDepth >= kWiredMaxNesting) return false;
    ++r->wiredDepth;
    return true;
}

// The test keeps an unmatched call from taking the count below zero.
void WiredLeave(StdPlayerInstance* r) {
    if (r->wiredDepth) --r->wiredDepth;
}

// Returns null for an unknown code, which evaluateExpression reports as kErrInvalidMedia.
WiredOperatorProc LookupWiredOperator(OSType code) {
    for (const OperatorRow& row : kOperators)
        if (row.code == code) return row.proc;
    return nullptr;
}

void SetWiredOperandTrace(bool on) {
    gOperandTrace.store(on, std::memory_order_release);
}

bool WiredOperandTraceOn() {
    return gOperandTrace.load(std::memory_order_acquire);
}

// Moves the innermost text out and leaves an empty one in its place, so the scope still has its
// entry to pop and later expressions start afresh. With no scope open the result is empty.
std::string TakeWiredOperandTrace() {
    std::string out;
    if (!tActionTexts.empty()) out.swap(tActionTexts.back());
    return out;
}

// The setting is read once and kept in pushed, so the destructor removes just what was added here
// even when tracing is switched in between.
WiredOperandTraceScope::WiredOperandTraceScope() : pushed(WiredOperandTraceOn()) {
    if (pushed) tActionTexts.emplace_back();
}

WiredOperandTraceScope::~WiredOperandTraceScope() {
    if (pushed && !tActionTexts.empty()) tActionTexts.pop_back();
}

// Appends one fragment to the innermost text: "add " with operands 1 and 2 gives " expr add 1 2 ->
// 3". An op of 0 stands for a lone operand and writes no code.
void WiredTraceExpression(OSType op, const float* operands, int count, float result, Handle text) {
    // The flag alone is not enough: without an open scope on this thread there is nowhere to
    // write.
    if (tActionTexts.empty()) return;
    std::string& out = tActionTexts.back();
    out += " expr";
    if (op) {
        char code[5] = {static_cast<char>(op >> 24), static_cast<char>(op >> 16), static_cast<char>(op >> 8),
                        static_cast<char>(op), 0};
        // Cuts the padding, so "or  " shows as "or"; the first character is kept whatever it is.
        for (int i = 3; i > 0 && code[i] == ' '; --i) code[i] = 0;
        out += ' ';
        out += code;
    }
    // Text the operand gave (NUL-terminated; the handle's size bounds one that is not). A handle the
    // caller brought that the operand left empty shows the number instead.
    const Size n = text && *text ? GetHandleSize(text) : 0;
    const size_t length = n > 0 ? strnlen(*text, static_cast<size_t>(n)) : 0;
    // Text takes the place of the numbers altogether: neither operands nor result follow it.
    if (length) {
        out += " \"";
        out.append(*text, length);
        out += '"';
        return;
    }
    for (int i = 0; i < count; ++i) AppendNumber(&out, operands[i]);
    out += " ->";
    AppendNumber(&out, result);
}

void SetWiredOperandRoute(WiredOperandRoute route) {
    gOperandRoute = route;
}

// The first child of the operand atom decides everything: its type is the operand code, and its
// data or children hold the value. An operand without a child is no error and reads as 0.
VYStatus fetchOperandValue(StdPlayerInstance* r, VYAtomContainer c, VYAtom operand, float* result,
                           SInt32 requestedType, Handle* text) {
    if (!r || !c || !operand) return kErrParam;
    // Zeroed up front because several later paths return success without writing a value.
    if (result) *result = 0.0f;
    VYAtom child = 0;
    if (VYStatus err = VYNextChildAnyType(c, operand, 0, &child)) return err;
    if (!child) return kErrNone;
    VYAtomType code = 0;
    if (VYStatus err = VYGetAtomTypeAndID(c, child, &code, nullptr)) return err;

    // A container forwarded from another controller names its sender: its movie is this
    // controller's current movie for this operand only (a token that names no live movie counts
    // as none), put back on every way out.
    WiredOperandFrame frame;
    frame.operand = child;
    if (VYFindChildByID(c, kParentAtomIsContainer, FourCC("smov"), 1, nullptr)) {
        if (VYStatus err = WiredReadSource(c, &frame.source)) return err;
    }
    struct CurrentMovie {
        StdPlayerInstance* r;
        Movie saved, set = nullptr;
        // A controller closed or given another movie meanwhile keeps what it has now.
        ~CurrentMovie() {
            if (set && r->movie == set) r->movie = saved;
        }
    } current{r, r->movie};
    // set stays null when no sender's movie was found, and the destructor then leaves the
    // controller alone. Nested expressions and the route see the sender's movie through r->movie.
    if (frame.source.movie) current.set = r->movie = frame.source.movie;

    // Without a target atom the target is the current movie, as the resolver would find it.
    if ((frame.target = VYFindChildByIndex(c, child, kWiredTargetAtom, 1, nullptr))) {
        if (r->wiredDepth >= kWiredMaxNesting) return kErrParam;  // the resolver nests once more
        frame.targetMovie = resolveMovieTarget(r, r->movie, c, 0, frame.target, &frame.controller, &frame.movieTrack,
                                               &frame.doActions, &frame.doActionsRefCon, &frame.reached, nullptr);
    } else {
        frame.targetMovie = r->movie;
        frame.controller = r->target;
    }
    // Tested before the operand type is looked at, so even a constant fails when there is no
    // movie.
    if (!frame.targetMovie) return kErrInvalidMovie;

    float value = 0.0f;
    if (code == kOperandConstant) {
        uint8_t bytes[4];
        // The constant is a big-endian float. Its bits are loaded as an integer and copied over
        // unchanged: 3F 80 00 00 becomes 0x3F800000, which is 1.0.
        if (VYStatus err = VYCopyAtomDataToPtr(c, child, false, 4, bytes, nullptr)) return err;
        const uint32_t bits = LoadBE32(bytes);
        std::memcpy(&value, &bits, 4);
    } else if (code == kOperandExpression) {
        const VYAtom expr = VYFindChildByIndex(c, child, kWiredExpressionAtom, 1, nullptr);
        // The result is already 0, so an expression operand with no expression inside counts as 0.
        if (!expr) return kErrNone;
        if (VYStatus err = evaluateExpression(r, c, expr, &value, requestedType, text)) return err;
    } else if (gOperandRoute) {
        // The route stores the result itself, so the common store below is skipped. The frame and
        // the borrowed movie last until it has returned.
        return gOperandRoute(r, c, child, code, &frame, result, requestedType, text);
    }
    if (result) *result = value;
    return kErrNone;
}

// Runs the operators in order and keeps the value of the last one that had operands. If the first
// child is an operand, that operand is the value. Text can come only from this second form, since
// an operator's operands are fetched as floats without a text handle.
VYStatus evaluateExpression(StdPlayerInstance* r, VYAtomContainer c, VYAtom expr, float* result,
                            SInt32 requestedType, Handle* text) {
    if (!r) return kErrParam;
    VYAtomType type = 0;
    if (VYStatus err = VYGetAtomTypeAndID(c, expr, &type, nullptr)) return err;
    if (type != kWiredExpressionAtom) return kErrInvalidMedia;
    // An operand may hold a further expression: movie data chooses the depth.
    if (!WiredEnter(r)) return kErrParam;
    // Gives the nesting level back on every return below. It is declared after WiredEnter has
    // succeeded, so a refused entry is not undone.
    struct Leave {
        StdPlayerInstance* r;
        ~Leave() { WiredLeave(r); }
    } leave{r};

    float value = 0.0f;
    VYAtom first = 0;
    if (VYStatus err = VYNextChildAnyType(c, expr, 0, &first)) return err;
    VYAtomType firstType = 0;
    if (first) {
        if (VYStatus err = VYGetAtomTypeAndID(c, first, &firstType, nullptr)) return err;
    }
    // The first child's type settles the form for the whole expression; children of the other kind
    // are then not read.
    if (first && firstType == kWiredOperatorAtom) {
        const int16_t operators = VYCountChildrenOfType(c, expr, kWiredOperatorAtom);
        if (operators <= 0) return kErrInvalidMedia;
        for (int16_t i = 1; i <= operators; ++i) {
            VYAtomID code = 0;
            const VYAtom op = VYFindChildByIndex(c, expr, kWiredOperatorAtom, i, &code);
            if (!op) return kErrAtomNotFound;
            const WiredOperatorProc proc = LookupWiredOperator(static_cast<OSType>(code));
            if (!proc) return kErrInvalidMedia;
            const int16_t operands = VYCountChildrenOfType(c, op, kWiredOperandAtom);
            // An operator without operands leaves the value of the one before it standing.
            if (operands <= 0) continue;
            // Read once per operator, so seen holds either all of its operands or none.
            const bool trace = WiredOperandTraceOn();
            std::vector<float> seen;
            float acc = 0.0f;
            const VYAtom o1 = VYFindChildByIndex(c, op, kWiredOperandAtom, 1, nullptr);
            if (VYStatus err = fetchOperandValue(r, c, o1, &acc, kWiredTypeFloat, nullptr)) return err;
            if (trace) seen.push_back(acc);
            if (operands == 1) {
                // With a single operand b is 0: "neg " on 4 gives -4, while "sub " on 4 gives 4 -
                // 0 = 4.
                WiredOperatorRecord rec{acc, 0.0f, 0.0f};
                proc(&rec);
                value = rec.result;
                if (trace) WiredTraceExpression(static_cast<OSType>(code), seen.data(), 1, value, nullptr);
                continue;
            }
            // Further operands fold from the left: "sub " with 10, 3 and 2 gives 7, then 5.
            // Comparisons fold too, so "<   " with 5, 9 and 1 gives 5 < 9 = 1, then 1 < 1 = 0.
            for (int16_t k = 2; k <= operands; ++k) {
                float ok = 0.0f;
                const VYAtom ak = VYFindChildByIndex(c, op, kWiredOperandAtom, k, nullptr);
                if (VYStatus err = fetchOperandValue(r, c, ak, &ok, kWiredTypeFloat, nullptr)) return err;
                if (trace) seen.push_back(ok);
                WiredOperatorRecord rec{acc, ok, 0.0f};
                proc(&rec);
                acc = value = rec.result;
            }
            if (trace)
                WiredTraceExpression(static_cast<OSType>(code), seen.data(), static_cast<int>(seen.size()), value, nullptr);
        }
    } else if (first && firstType == kWiredOperandAtom) {
        if (VYStatus err = fetchOperandValue(r, c, first, &value, requestedType, text)) return err;
        if (WiredOperandTraceOn()) WiredTraceExpression(0, &value, 1, value, text ? *text : nullptr);
    }
    if (result) *result = value;
    return kErrNone;
}

VYStatus localVariableStack_Push(StdPlayerInstance* r, const WiredStackFrame* frame) {
    if (!r || !frame || r->closing) return kErrParam;  // a closing controller keeps no new frames
    if (VYStatus err = ensureStack(r)) return err;
    // The ID only has to be free among the frames; one more than the largest does.
    VYAtomID id = 1;
    // With frames 2 and 1 on the stack the loop ends with ID 3; an empty stack gives ID 1.
    const int16_t n = VYCountChildrenOfType(r->variableStack, kParentAtomIsContainer, kWiredStackAtom);
    for (int16_t i = 1; i <= n; ++i) {
        VYAtomID k = 0;
        if (VYFindChildByIndex(r->variableStack, kParentAtomIsContainer, kWiredStackAtom, i, &k) && k >= id)
            id = k + 1;
    }
    // Inserting at index 1 is what makes it a stack: the newest frame is first, and the functions
    // below look for the top at index 1.
    return VYInsertChild(r->variableStack, kParentAtomIsContainer, kWiredStackAtom, id, 1,
                         static_cast<int32_t>(sizeof *frame), frame, nullptr);
}

// Popping an empty stack, or one that was not yet made, succeeds and changes nothing.
VYStatus localVariableStack_Pop(StdPlayerInstance* r) {
    if (!r) return kErrParam;
    if (!r->variableStack) return kErrNone;
    const VYAtom top = VYFindChildByIndex(r->variableStack, kParentAtomIsContainer, kWiredStackAtom, 1, nullptr);
    return top ? VYRemoveAtom(r->variableStack, top) : kErrNone;
}

// Without a frame this still returns kErrNone and leaves *frame as it was, so the caller must fill
// in defaults beforehand.
VYStatus localVariableStack_Top(StdPlayerInstance* r, WiredStackFrame* frame) {
    if (!r || !frame) return kErrParam;
    if (!r->variableStack) return kErrNone;
    const VYAtom top = VYFindChildByIndex(r->variableStack, kParentAtomIsContainer, kWiredStackAtom, 1, nullptr);
    if (!top) return kErrNone;
    return VYCopyAtomDataToPtr(r->variableStack, top, false, static_cast<int32_t>(sizeof *frame), frame, nullptr);
}

// Overwrites the newest frame in place; on an empty stack nothing is stored and no frame is added.
VYStatus localVariableStack_SetTop(StdPlayerInstance* r, const WiredStackFrame* frame) {
    if (!r || !frame) return kErrParam;
    if (!r->variableStack) return kErrNone;
    const VYAtom top = VYFindChildByIndex(r->variableStack, kParentAtomIsContainer, kWiredStackAtom, 1, nullptr);
    if (!top) return kErrNone;
    return VYSetAtomData(r->variableStack, top, static_cast<int32_t>(sizeof *frame), frame);
}

// On success element refers to the item found. The path lookup is a fallback, tried only when the
// plain name fails and the caller allows it.
VYStatus getNamedValue(VYListElementRef parent, VYListElementRef element, const char* name, float* result,
                       Boolean alsoByPath) {
    VYStatus err = VYListFindElementByName(parent, name, 1, element);
    if (err && alsoByPath) err = VYListFindChildElementByPathName(parent, name, element);
    if (err) return err;
    OSType type = 0;
    UInt32 size = 0;
    if (VYStatus e = VYListGetElementTypeAndSize(element, &type, &size)) return e;
    // An element without data counts as 0 whatever its type, so this comes before the type checks.
    if (size == 0) {
        if (result) *result = 0.0f;
        return kErrNone;
    }
    if (type == kVYListTypeFloat) {
        if (size < 4) return kErrParam;
        float v = 0.0f;
        uint8_t bytes[4];
        UInt32 got = 0;
        if (size != 4) return kErrParam;
        if (VYStatus e = VYListCopyElementDataToPtr(element, 4, bytes, &got)) return e;
        std::memcpy(&v, bytes, 4);  // the list's own float, in this machine's form
        if (result) *result = v;
        return kErrNone;
    }
    if (type != kVYListTypeString) return kErrParam;
    // The extra byte is for the NUL that str2dec needs, as the stored text need not end in one.
    Handle h = NewHandle(static_cast<Size>(size) + 1);
    if (!h) return kErrMemFull;
    VYStatus e = VYListCopyElementDataToPtr(element, size, *h, nullptr);
    float v = 0.0f;
    if (!e) {
        (*h)[size] = 0;
        decimal d;
        int16_t ix = 0, valid = 0;
        str2dec(*h, &ix, &d, &valid);
        // Text that is not accepted as a number leaves v at 0 and is still a success.
        if (valid) v = static_cast<float>(dec2num(&d));
    }
    DisposeHandle(h);
    if (e) return e;
    if (result) *result = v;
    return kErrNone;
}

VYStatus rFloatToCString(float value, Handle text) {
    if (!text) return kErrParam;
    char buf[kVYDecStrLen];
    const SInt32 whole = WiredTruncate(value);
    if (static_cast<float>(whole) == value) {
        Str255 s;
        NumToString(whole, s);
        // NumToString gives a length byte followed by the characters, so the text starts at s + 1
        // and the NUL is added by hand.
        std::memcpy(buf, s + 1, s[0]);
        buf[s[0]] = 0;
    } else {
        const decform form{FIXEDDECIMAL, 3};
        decimal d;
        num2dec(&form, static_cast<double>(value), &d);
        dec2str(&form, &d, buf);
    }
    const Size len = static_cast<Size>(std::strlen(buf));
    if (VYStatus err = VYSetHandleSize(text, len + 1)) return err;
    std::memcpy(*text, buf, static_cast<size_t>(len) + 1);
    return kErrNone;
}

namespace {

// Adds the value as text after the existing children of parent. The stored size is the handle's,
// so the NUL goes into the list too. The temporary reference and handle are released on failure as
// well.
VYStatus AddNumber(VYListRef list, VYListElementRef parent, const char* name, float value) {
    VYListElementRef el = nullptr;
    if (VYStatus err = VYListElementRefNew(list, &el, 0)) return err;
    UInt32 count = 0;
    VYStatus err = VYListCountChildElements(parent, &count);
    if (!err) err = VYListInsertNewElement(parent, name, count + 1, el);
    Handle text = err ? nullptr : NewHandle(0);
    if (!err && !text) err = kErrMemFull;
    if (!err) err = rFloatToCString(value, text);
    if (!err) err = VYListSetElementDataAs(el, kVYListTypeString, *text, static_cast<UInt32>(GetHandleSize(text)));
    DisposeHandle(text);
    VYListElementRefDispose(el);
    return err;
}

}  // namespace

// The caller must dispose the list if ownedHere comes back true; otherwise *out is the event's own
// payload and is merely borrowed. A new list holds an "event" element, with "where" or the key
// values beneath it for the types handled below.
VYStatus WiredEventList(StdPlayerInstance* r, const VYEventRecord* event, VYListRef* out, bool* ownedHere) {
    if (!r || !event || !out || !ownedHere) return kErrParam;
    *out = nullptr;
    *ownedHere = false;
    if ((event->flags & kVYEventHasList) && event->version >= 2 && event->payload) {
        *out = event->payload;
        return kErrNone;
    }
    VYListRef list = nullptr;
    VYListElementRef root = nullptr, ev = nullptr, sub = nullptr;
    VYStatus err = VYListNew(&list, 0, 0, &root);
    if (!err) err = VYListElementRefNew(list, &ev, 0);
    if (!err) err = VYListInsertNewElement(root, "event", 1, ev);
    const OSType t = event->eventType;
    if (!err && (t == FourCC("clik") || t == FourCC("cend") || t == FourCC("trig") || t == FourCC("entr") ||
                 t == FourCC("exit") || t == FourCC("move"))) {
        // The high half of where fills the first field of the point and the low half the second:
        // 0x00640032 gives 100 and 50.
        Point p{static_cast<SInt16>(event->where >> 16), static_cast<SInt16>(event->where & 0xFFFF)};
        if (r->movie) {
            MatrixRecord m, inverse;
            GetMovieMatrix(r->movie, &m);
            // The inverse matrix takes the point back to the movie's own coordinates: in a movie
            // shown at double size, 100 becomes 50. If the matrix has no inverse the point stays
            // as it is.
            if (InverseMatrix(&m, &inverse)) TransformPoints(&inverse, &p, 1);
        }
        err = VYListElementRefNew(list, &sub, 0);
        if (!err) err = VYListInsertNewElement(ev, "where", 1, sub);
        if (!err) err = AddNumber(list, sub, "h", static_cast<float>(p.h));
        if (!err) err = AddNumber(list, sub, "v", static_cast<float>(p.v));
    } else if (!err && t == FourCC("key ")) {
        // The values pass through float, so whole numbers are exact up to 16777216.
        err = AddNumber(list, ev, "key", static_cast<float>(event->param1));
        if (!err) err = AddNumber(list, ev, "modifiers", static_cast<float>(event->param2));
        if (!err) err = AddNumber(list, ev, "scanCode", static_cast<float>(event->param3));
    }
    VYListElementRefDispose(sub);
    VYListElementRefDispose(ev);
    VYListElementRefDispose(root);
    // A partly built list is thrown away here, and *out stays null.
    if (err) {
        VYListDispose(list);
        return err;
    }
    *out = list;
    *ownedHere = true;
    return kErrNone;
}
