// Wired action parameters: constants and expressions converted to the type an action asks for,
// with toggle, relative steps and bounds.
#include "controller/wired/engine/wired_engine.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "host/bedrock/decimal.h"
#include "host/bedrock/string_numbers.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"

namespace {

// What the parameter atom gave: its data, or an expression's number or text.
struct Source {
    // Stays zero when the action has no such parameter, which is accepted only for a toggle.
    VYAtom parm = 0;
    bool hasExpr = false;
    // Tells which of number and text holds the expression's outcome.
    bool exprIsText = false;
    float number = 0.0f;
    Handle text = nullptr;  // owned here
    // Frees the expression's text on every return of fetchParameterAs.
    ~Source() { DisposeHandle(text); }
};

// A missing atom is an error here, so callers test optional atoms such as bounds before they call.
VYStatus copyExact(VYAtomContainer c, VYAtom a, int32_t size, void* out) {
    if (!a) return kErrParam;
    return VYCopyAtomDataToPtr(c, a, false, size, out, nullptr);
}

// The whole 32-bit step in double precision: relative, clamp or wrap.
double bound32(double v, UInt32 flags, double L, double H) {
    if (L > H) return v;  // no range to bound into
    // Both ends belong to the range, hence the 1: 0 to 9 holds ten values.
    const double r = H - L + 1.0;
    if (v < L) {
        if (!(flags & kWiredParamWrap)) return L;
        // Measured down from H, so a value below the range comes in again at the top. With 0 to 9,
        // -3 is 12 below 9; taking off one whole range leaves 2, which gives 7.
        return H - ((H - v) - r * std::trunc((H - v) / r));
    }
    if (v > H) {
        if (!(flags & kWiredParamWrap)) return H;
        // The same from the other side: with 0 to 9, 12 is 12 above 0, less one range of 10, which
        // gives 2.
        return L + ((v - L) - r * std::trunc((v - L) / r));
    }
    return v;
}

// Clamps before casting, since converting a double outside the integer's range is undefined. An
// unsigned result goes through UInt32 to keep its bits: 4294967295 is handed back as an SInt32 of
// -1.
SInt32 to32(double v, bool isUnsigned) {
    if (isUnsigned) {
        const double c = std::fmin(std::fmax(v, 0.0), 4294967295.0);
        return static_cast<SInt32>(static_cast<UInt32>(c));
    }
    const double c = std::fmin(std::fmax(v, -2147483648.0), 2147483647.0);
    return static_cast<SInt32>(c);
}

// The reverse of to32: read as unsigned, -1 becomes 4294967295. A double holds each 32-bit value,
// and the sum of two, exactly.
double read32(SInt32 raw, bool isUnsigned) {
    return isUnsigned ? static_cast<double>(static_cast<UInt32>(raw)) : static_cast<double>(raw);
}

// The range is continuous here, so its width is H - L without the 1 that bound32 adds. Wrapping in
// 0 to 360 turns 370 into 10 and -10 into 350.
float boundFloat(float v, UInt32 flags, float L, float H) {
    if (!(flags & kWiredParamWrap)) {
        if (v > H) return H;
        if (v < L) return L;
        return v;
    }
    // Written with negated comparisons so that NaN, which is neither above nor below, comes back
    // unchanged.
    if (!(v > H) && !(v < L)) return v;
    const float r = H - L;
    const bool above = v > H;
    float d = above ? v - L : H - v;
    // An empty range would divide by zero; with d at 0 the value lands on the limit it passed.
    d = r == 0.0f ? 0.0f : d - r * std::trunc(d / r);
    return above ? L + d : H - d;
}

// Text of the parameter as NUL-terminated bytes: an expression's text, a number written as
// text, or a variable child's text through the operand unit.
VYStatus numberAsShortText(float v, Str255 out) {
    char buf[kVYDecStrLen];
    const SInt32 whole = WiredRound(v);
    // The number is whole if rounding does not change it: 7.0 gives "7", while 2.5 rounds to 3,
    // differs, and is written as "2.500".
    if (std::isfinite(v) && static_cast<float>(whole) == v) {
        NumToString(whole, out);
        return kErrNone;
    }
    const decform form{FIXEDDECIMAL, 3};
    decimal d;
    num2dec(&form, static_cast<double>(v), &d);
    dec2str(&form, &d, buf);
    // A length byte can count no further than 255.
    const size_t len = std::min<size_t>(std::strlen(buf), 255);
    out[0] = static_cast<uint8_t>(len);
    std::memcpy(out + 1, buf, len);
    return kErrNone;
}

void textToShort(Handle text, Str255 out) {
    const Size size = GetHandleSize(text);
    const char* p = *text;
    size_t len = 0;
    // The size is tested before the byte is read, so text without a NUL ends at the end of the
    // handle. Longer text is cut at 255 characters.
    while (static_cast<Size>(len) < size && p[len] && len < 255)
        ++len;
    out[0] = static_cast<uint8_t>(len);
    std::memcpy(out + 1, p, len);
}

// The handle ends up one byte larger than the text for the NUL. *h is read after the resize,
// because resizing may move the block.
VYStatus setHandleText(Handle h, const char* p, size_t len) {
    if (VYStatus err = VYSetHandleSize(h, static_cast<Size>(len) + 1)) return err;
    if (len) std::memcpy(*h, p, len);
    (*h)[len] = 0;
    return kErrNone;
}

// The first `size` bytes of an expression's text (shorter text: kErrParam).
VYStatus textBytes(Handle text, size_t size, uint8_t* out) {
    if (static_cast<size_t>(GetHandleSize(text)) < size) return kErrParam;
    std::memcpy(out, *text, size);
    return kErrNone;
}

// A variable child of 'parm' (types 7 and 16): its text through the operand unit.
VYStatus variableText(StdPlayerInstance* r, VYAtomContainer c, VYAtom parm, Handle* text, bool* found) {
    *found = false;
    VYAtom child = 0;
    // A failed lookup is treated like a missing child: found stays false and the caller reads the
    // atom's own data.
    if (VYNextChildAnyType(c, parm, 0, &child) || !child) return kErrNone;
    VYAtomType t = 0;
    if (VYStatus err = VYGetAtomTypeAndID(c, child, &t, nullptr)) return err;
    // Other child types are not variables either, and are left to the caller in the same way.
    if (t != kWiredSpriteVariableText && t != kWiredFlashVariableText) return kErrNone;
    *found = true;
    // The operand unit reads the variable with the child as the operand's atom.
    float unused = 0.0f;
    // Passes parm and not child, because fetchOperandValue itself steps to the first child of the
    // atom it is given.
    return fetchOperandValue(r, c, parm, &unused, kWiredTypeText, text);
}

}  // namespace

// Adds the step, then bounds, then stores 16 bits. An unsigned 65530 with a step of 10 makes
// 65540, which clamps to 65535 or, with wrap, becomes 4. The sum is formed in double, so it cannot
// overflow on the way.
void constrainShort(void* result, SInt32 value, SInt32 delta, UInt32 flags, Boolean hasLower, SInt32 lower,
                    Boolean hasUpper, SInt32 upper, Boolean isUnsigned) {
    // Takes the low 16 bits with the requested sign: 0xFFFF is 65535 as unsigned and -1 as signed.
    auto as16 = [&](SInt32 v) {
        return isUnsigned ? static_cast<double>(static_cast<UInt16>(v)) : static_cast<double>(static_cast<SInt16>(v));
    };
    double v = as16(value);
    // The step is signed even for unsigned values, so 0xFFFF lowers an unsigned value by 1.
    if (flags & kWiredParamRelative) v += static_cast<double>(static_cast<SInt16>(delta));
    const double L = hasLower ? as16(lower) : (isUnsigned ? 0.0 : -32768.0);
    const double H = hasUpper ? as16(upper) : (isUnsigned ? 65535.0 : 32767.0);
    v = bound32(v, flags, L, H);
    // bound32 returns the value untouched when the lower limit is above the upper one, so it may
    // still lie outside 16 bits and must be clamped before the cast.
    v = isUnsigned ? std::fmin(std::fmax(v, 0.0), 65535.0) : std::fmin(std::fmax(v, -32768.0), 32767.0);
    const UInt16 bits = isUnsigned ? static_cast<UInt16>(v) : static_cast<UInt16>(static_cast<SInt16>(v));
    std::memcpy(result, &bits, 2);
}

// Reads parameter index of an action as type. lower, upper and current are optional and point to
// values in the form of the result. For handle, region and text types, result points to a handle
// the caller already made; for a container it receives a new copy that is the caller's to dispose.
// Flags, minimum and maximum are found by ID, the parameter itself by position.
VYStatus fetchParameterAs(StdPlayerInstance* r, VYAtomContainer c, VYAtom action, SInt32 index, SInt32 type,
                          UInt32 acceptedFlags, const void* lower, const void* upper, const void* current,
                          void* result, Boolean isUnsigned) {
    // The upper limit on index comes from the 16-bit position that the search by index takes.
    if (!r || !c || !action || !result || index < 1 || index > INT16_MAX) return kErrParam;
    if (type < kWiredTypeBoolean || type > kWiredTypeText) return kErrParam;
    UInt32 flags = 0;
    if (VYAtom f = VYFindChildByID(c, action, kWiredFlagsAtom, index, nullptr)) {
        uint8_t b[4];
        if (VYStatus err = copyExact(c, f, 4, b)) return err;
        flags = LoadBE32(b);
    }
    // Flags from the movie count only where the action accepts them; a caller that passes 0 gets
    // no toggle, relative step or wrap.
    flags &= acceptedFlags;
    const bool toggles = type == kWiredTypeBoolean || type == kWiredTypeShort || type == kWiredTypeLong ||
                         type == kWiredTypeFloat || type == kWiredTypeFixed || type == kWiredTypeTimes256;
    Source src;
    src.parm = VYFindChildByIndex(c, action, kWiredParameterAtom, static_cast<int16_t>(index), nullptr);
    // A toggle needs no value from the movie, so it may do without a parameter atom. Types that
    // cannot toggle are stopped by the second test further down.
    if (!src.parm && !(flags & kWiredParamToggle)) return kErrParam;

    if ((flags & kWiredParamToggle) && toggles) {
        // Without a current value the toggle starts from zero and so gives 1. Otherwise zero
        // becomes 1 and whatever is not zero becomes 0. Bounds play no part.
        bool zero = true;
        if (current) {
            switch (type) {
            case kWiredTypeBoolean: zero = *static_cast<const uint8_t*>(current) == 0; break;
            case kWiredTypeShort: zero = *static_cast<const SInt16*>(current) == 0; break;
            case kWiredTypeFloat: zero = *static_cast<const float*>(current) == 0.0f; break;
            default: zero = *static_cast<const SInt32*>(current) == 0; break;
            }
        }
        switch (type) {
        case kWiredTypeBoolean: *static_cast<uint8_t*>(result) = zero ? 1 : 0; break;
        case kWiredTypeShort: *static_cast<SInt16*>(result) = zero ? 1 : 0; break;
        case kWiredTypeFloat: *static_cast<float*>(result) = zero ? 1.0f : 0.0f; break;
        default: *static_cast<SInt32*>(result) = zero ? 1 : 0; break;
        }
        return kErrNone;
    }
    if (!src.parm) return kErrParam;

    if (VYAtom expr = VYFindChildByIndex(c, src.parm, kWiredExpressionAtom, 1, nullptr)) {
        src.hasExpr = true;
        // The wanted type is passed along so that an operand can choose between a number and text.
        if (VYStatus err = evaluateExpression(r, c, expr, &src.number, type, &src.text)) return err;
        src.exprIsText = src.text != nullptr;
    }
    // When present, these limits from the movie replace the caller's and do not merely narrow
    // them.
    const VYAtom minv = VYFindChildByID(c, action, kWiredMinAtom, index, nullptr);
    const VYAtom maxv = VYFindChildByID(c, action, kWiredMaxAtom, index, nullptr);
    const bool numeric = src.hasExpr && !src.exprIsText;
    const bool textual = src.hasExpr && src.exprIsText;

    switch (type) {
    case kWiredTypeBoolean: {
        if (textual) return kErrInvalidMedia;
        uint8_t v = 0;
        // A number is rounded, so 0.4 gives 0 and 0.6 gives 1. A stored byte is passed on as it
        // is, without being reduced to 0 or 1.
        if (numeric) v = static_cast<uint8_t>(WiredRound(src.number));
        else if (VYStatus err = copyExact(c, src.parm, 1, &v)) return err;
        *static_cast<uint8_t*>(result) = v;
        return kErrNone;
    }
    case kWiredTypeShort: {
        if (textual) return kErrInvalidMedia;
        SInt32 v = 0;
        if (numeric) {
            v = WiredRound(src.number);
        } else {
            uint8_t b[2];
            if (VYStatus err = copyExact(c, src.parm, 2, b)) return err;
            v = isUnsigned ? static_cast<SInt32>(LoadBE16(b)) : static_cast<SInt32>(LoadBES16(b));
        }
        // A missing limit is left to constrainShort, which puts the end of the 16-bit range there.
        SInt32 L = 0, H = 0;
        bool hasL = lower != nullptr, hasH = upper != nullptr;
        if (hasL) L = isUnsigned ? *static_cast<const UInt16*>(lower) : *static_cast<const SInt16*>(lower);
        if (hasH) H = isUnsigned ? *static_cast<const UInt16*>(upper) : *static_cast<const SInt16*>(upper);
        uint8_t b[2];
        if (minv) {
            if (VYStatus err = copyExact(c, minv, 2, b)) return err;
            L = isUnsigned ? LoadBE16(b) : LoadBES16(b);
            hasL = true;
        }
        if (maxv) {
            if (VYStatus err = copyExact(c, maxv, 2, b)) return err;
            H = isUnsigned ? LoadBE16(b) : LoadBES16(b);
            hasH = true;
        }
        // A relative step needs something to step from; without current the parameter is taken as
        // an absolute value.
        const bool rel = (flags & kWiredParamRelative) && current;
        const SInt32 cur = current ? (isUnsigned ? *static_cast<const UInt16*>(current)
                                                 : *static_cast<const SInt16*>(current))
                                   : 0;
        // In the relative case current is the start and v the step: 10 with -3 gives 7. Otherwise
        // v is the value itself, and the cleared flag makes constrainShort ignore the step.
        constrainShort(result, rel ? cur : v, v, rel ? flags : flags & ~kWiredParamRelative, hasL, L, hasH, H,
                       isUnsigned);
        return kErrNone;
    }
    case kWiredTypeLong:
    case kWiredTypeFixed:
    case kWiredTypeTimes256: {
        if (textual) return kErrInvalidMedia;
        SInt32 raw = 0;
        if (numeric) {
            // All three types end up as a raw 32-bit number: 1.5 is rounded to 2 as a long,
            // becomes 0x00018000 as a Fixed, and 384 in units of 1/256.
            if (type == kWiredTypeLong) raw = WiredRound(src.number);
            else if (type == kWiredTypeFixed) raw = X2Fix(static_cast<double>(src.number));
            else raw = WiredTruncate(src.number * 256.0f);
        } else {
            uint8_t b[4];
            if (VYStatus err = copyExact(c, src.parm, 4, b)) return err;
            raw = LoadBES32(b);
        }
        double v = read32(raw, isUnsigned);
        // raw is added as a signed number even when the value is unsigned, so an unsigned current
        // value can also be lowered: 4000000000 with -1 gives 3999999999.
        if ((flags & kWiredParamRelative) && current)
            v = read32(*static_cast<const SInt32*>(current), isUnsigned) + static_cast<double>(raw);
        // The type's full range is the default, so bound32 has two ends to work with even when no
        // limit is given.
        double L = isUnsigned ? 0.0 : -2147483648.0, H = isUnsigned ? 4294967295.0 : 2147483647.0;
        if (lower) L = read32(*static_cast<const SInt32*>(lower), isUnsigned);
        if (upper) H = read32(*static_cast<const SInt32*>(upper), isUnsigned);
        uint8_t b[4];
        if (minv) {
            if (VYStatus err = copyExact(c, minv, 4, b)) return err;
            // Limits are in the same raw units as the value, so those for a Fixed are Fixed
            // numbers too.
            L = read32(LoadBES32(b), isUnsigned);
        }
        if (maxv) {
            if (VYStatus err = copyExact(c, maxv, 4, b)) return err;
            H = read32(LoadBES32(b), isUnsigned);
        }
        *static_cast<SInt32*>(result) = to32(bound32(v, flags, L, H), isUnsigned);
        return kErrNone;
    }
    case kWiredTypeFloat: {
        if (textual) return kErrInvalidMedia;
        // Holds the expression's number, or 0 until the stored bytes replace it below.
        float v = src.number;
        uint8_t b[4];
        if (!numeric) {
            if (VYStatus err = copyExact(c, src.parm, 4, b)) return err;
            const uint32_t bits = LoadBE32(b);
            std::memcpy(&v, &bits, 4);
        }
        if ((flags & kWiredParamRelative) && current) v += *static_cast<const float*>(current);
        float L = lower ? *static_cast<const float*>(lower) : 0.0f;
        float H = upper ? *static_cast<const float*>(upper) : 0.0f;
        bool hasL = lower != nullptr, hasH = upper != nullptr;
        // Pairs each optional atom with the limit it replaces and the flag that says the limit
        // exists. The matrix, graphics mode and point cases use the same loop.
        for (auto [atom, out, has] : {std::tuple{minv, &L, &hasL}, std::tuple{maxv, &H, &hasH}}) {
            if (!atom) continue;
            if (VYStatus err = copyExact(c, atom, 4, b)) return err;
            const uint32_t bits = LoadBE32(b);
            std::memcpy(out, &bits, 4);
            *has = true;
        }
        // Bounds apply only when both ends are known. The integer types differ: there a missing
        // end falls back to the type's own limit.
        if (hasL && hasH) v = boundFloat(v, flags, L, H);
        *static_cast<float*>(result) = v;
        return kErrNone;
    }
    case kWiredTypeMatrix: {
        // A single number cannot describe a matrix. Text is accepted as raw bytes, and its first
        // 36 are read just like the atom's data.
        if (numeric) return kErrInvalidMedia;
        uint8_t b[36];
        if (textual) {
            if (VYStatus err = textBytes(src.text, 36, b)) return err;
        } else if (VYStatus err = copyExact(c, src.parm, 36, b)) {
            return err;
        }
        MatrixRecord m;
        // Nine big-endian 32-bit values, row by row: the fifth, at byte 16, goes to row 1, column
        // 1.
        for (int i = 0; i < 9; ++i)
            m.matrix[i / 3][i % 3] = LoadBES32(b + 4 * i);
        if ((flags & kWiredParamRelative) && current) {
            // ConcatMatrix leaves its result in the second argument, so it works on a copy and the
            // caller's current matrix is not changed.
            MatrixRecord product = *static_cast<const MatrixRecord*>(current);
            ConcatMatrix(&m, &product);
            m = product;
        }
        MatrixRecord lo{}, hi{};
        bool hasL = lower != nullptr, hasH = upper != nullptr;
        if (lower) lo = *static_cast<const MatrixRecord*>(lower);
        if (upper) hi = *static_cast<const MatrixRecord*>(upper);
        for (auto [atom, out, has] : {std::tuple{minv, &lo, &hasL}, std::tuple{maxv, &hi, &hasH}}) {
            if (!atom) continue;
            if (VYStatus err = copyExact(c, atom, 36, b)) return err;
            for (int i = 0; i < 9; ++i)
                out->matrix[i / 3][i % 3] = LoadBES32(b + 4 * i);
            *has = true;
        }
        // Needs both limits, and then bounds each of the nine entries on its own against the entry
        // in the same place. It does not look at the transformation as a whole.
        if (hasL && hasH) {
            for (int i = 0; i < 9; ++i) {
                Fixed& e = m.matrix[i / 3][i % 3];
                e = to32(bound32(e, flags, lo.matrix[i / 3][i % 3], hi.matrix[i / 3][i % 3]), false);
            }
        }
        *static_cast<MatrixRecord*>(result) = m;
        return kErrNone;
    }
    case kWiredTypeGraphicsMode: {
        if (numeric) return kErrInvalidMedia;
        uint8_t b[10];
        if (textual) {
            if (VYStatus err = textBytes(src.text, 10, b)) return err;
        } else if (VYStatus err = copyExact(c, src.parm, 10, b)) {
            return err;
        }
        // Ten bytes: a 32-bit value followed by three 16-bit colour parts.
        WiredGraphicsMode g{LoadBES32(b), LoadBE16(b + 4), LoadBE16(b + 6), LoadBE16(b + 8)};
        const auto* lo = static_cast<const WiredGraphicsMode*>(lower);
        const auto* hi = static_cast<const WiredGraphicsMode*>(upper);
        const auto* cur = static_cast<const WiredGraphicsMode*>(current);
        WiredGraphicsMode lb = lo ? *lo : WiredGraphicsMode{}, hb = hi ? *hi : WiredGraphicsMode{};
        bool hasL = lo != nullptr, hasH = hi != nullptr;
        for (auto [atom, out, has] : {std::tuple{minv, &lb, &hasL}, std::tuple{maxv, &hb, &hasH}}) {
            if (!atom) continue;
            if (VYStatus err = copyExact(c, atom, 10, b)) return err;
            *out = WiredGraphicsMode{LoadBES32(b), LoadBE16(b + 4), LoadBE16(b + 6), LoadBE16(b + 8)};
            *has = true;
        }
        const bool rel = (flags & kWiredParamRelative) && cur;
        // Member pointers let one loop handle the three colours with matching limits and current
        // values.
        UInt16 WiredGraphicsMode::*fields[3] = {&WiredGraphicsMode::red, &WiredGraphicsMode::green,
                                                &WiredGraphicsMode::blue};
        // Starts as a copy of the parameter, because the loop changes nothing but the colours; the
        // leading 32-bit value is taken as given, without step or bounds.
        WiredGraphicsMode out = g;
        for (auto f : fields) {
            const UInt32 fl = rel ? flags : flags & ~kWiredParamRelative;
            // Colours are unsigned but their steps are signed: 65000 with a step of 0xFC18, which
            // is -1000, gives 64000.
            constrainShort(&(out.*f), rel ? static_cast<SInt32>(cur->*f) : static_cast<SInt32>(g.*f),
                           static_cast<SInt32>(g.*f), fl, hasL, lb.*f, hasH, hb.*f, true);
        }
        *static_cast<WiredGraphicsMode*>(result) = out;
        return kErrNone;
    }
    case kWiredTypePoint: {
        if (numeric) return kErrInvalidMedia;
        uint8_t b[4];
        if (textual) {
            if (VYStatus err = textBytes(src.text, 4, b)) return err;
        } else if (VYStatus err = copyExact(c, src.parm, 4, b)) {
            return err;
        }
        const Point p{LoadBES16(b), LoadBES16(b + 2)};
        const auto* lo = static_cast<const Point*>(lower);
        const auto* hi = static_cast<const Point*>(upper);
        const auto* cur = static_cast<const Point*>(current);
        Point lb = lo ? *lo : Point{}, hb = hi ? *hi : Point{};
        bool hasL = lo != nullptr, hasH = hi != nullptr;
        for (auto [atom, out, has] : {std::tuple{minv, &lb, &hasL}, std::tuple{maxv, &hb, &hasH}}) {
            if (!atom) continue;
            if (VYStatus err = copyExact(c, atom, 4, b)) return err;
            *out = Point{LoadBES16(b), LoadBES16(b + 2)};
            *has = true;
        }
        const bool rel = (flags & kWiredParamRelative) && cur;
        const UInt32 fl = rel ? flags : flags & ~kWiredParamRelative;
        Point out = p;
        // The two coordinates are stepped and bounded separately, so one may wrap while the other
        // stays put.
        constrainShort(&out.h, rel ? cur->h : p.h, p.h, fl, hasL, lb.h, hasH, hb.h, isUnsigned);
        constrainShort(&out.v, rel ? cur->v : p.v, p.v, fl, hasL, lb.v, hasH, hb.v, isUnsigned);
        *static_cast<Point*>(result) = out;
        return kErrNone;
    }
    case kWiredTypeHandle: {
        if (src.hasExpr) return kErrInvalidMedia;
        // The data goes into the caller's handle; none is created here, so a null one is an error.
        Handle h = *static_cast<Handle*>(result);
        if (!h) return kErrParam;
        return VYCopyAtomDataToHandle(c, src.parm, h);
    }
    case kWiredTypeRegion: {
        if (src.hasExpr) return kErrInvalidMedia;
        Handle h = *static_cast<Handle*>(result);
        if (!h) return kErrParam;
        if (VYStatus err = VYCopyAtomDataToHandle(c, src.parm, h)) return err;
        // Region data from a movie is only handed on when it is a well-formed region.
        if (VYCheckRgn(h) != kErrNone) {
            // The bad data is already in the caller's handle, so it is replaced by an empty region
            // before the error is returned.
            SetEmptyRgn(h);
            return kErrParam;
        }
        return kErrNone;
    }
    case kWiredTypeContainer: {
        if (src.hasExpr) return kErrInvalidMedia;
        VYAtom child = 0;
        // The content is the first child beneath the parameter atom, not the atom's own data; a
        // parameter without a child is an error.
        if (VYStatus err = VYNextChildAnyType(c, src.parm, 0, &child)) return err;
        if (!child) return kErrParam;
        VYAtomContainer copy = nullptr;
        if (VYStatus err = VYCopyAtom(c, child, &copy)) return err;
        *static_cast<VYAtomContainer*>(result) = copy;
        return kErrNone;
    }
    case kWiredTypeEvent: {
        if (numeric) return kErrInvalidMedia;
        // Zeroed because both sources may give fewer bytes than a full record; fields that are
        // missing then read as 0.
        uint8_t b[kVYEventRecordStoredSize] = {};
        if (textual) {
            const size_t n = std::min<size_t>(static_cast<size_t>(GetHandleSize(src.text)), sizeof b);
            std::memcpy(b, *src.text, n);
        } else if (VYStatus err = VYCopyAtomDataToPtr(c, src.parm, true, sizeof b, b, nullptr)) {
            return err;
        }
        VYEventRecord e{};
        e.version = LoadBE32(b);
        e.eventType = LoadBE32(b + 4);
        e.where = LoadBE32(b + 8);
        // A record from movie data never carries a list: its payload word would be an address.
        e.flags = LoadBE32(b + 12) & ~kVYEventHasList;
        // With no payload and the list flag cleared, WiredEventList builds a list from the event's
        // fields instead of borrowing one. The word at byte 16 is skipped for the same reason.
        e.payload = nullptr;
        // Records of a lower version leave the three parameters at 0, even if bytes follow.
        if (e.version >= 2) {
            e.param1 = LoadBE32(b + 20);
            e.param2 = LoadBE32(b + 24);
            e.param3 = LoadBE32(b + 28);
        }
        *static_cast<VYEventRecord*>(result) = e;
        return kErrNone;
    }
    case kWiredTypeRecord20: {
        if (numeric) return kErrInvalidMedia;
        uint8_t b[20];
        if (textual) {
            if (VYStatus err = textBytes(src.text, 20, b)) return err;
        } else if (VYStatus err = copyExact(c, src.parm, 20, b)) {
            return err;
        }
        // Five big-endian words, given to the caller in the machine's own order.
        WiredRecord20 rec;
        for (int i = 0; i < 5; ++i)
            rec.words[i] = LoadBE32(b + 4 * i);
        *static_cast<WiredRecord20*>(result) = rec;
        return kErrNone;
    }
    case kWiredTypeShortText: {
        auto* out = static_cast<uint8_t*>(result);
        if (numeric) return numberAsShortText(src.number, out);
        if (textual) {
            textToShort(src.text, out);
            return kErrNone;
        }
        bool variable = false;
        Handle text = nullptr;
        // The handle is disposed on failure as well, since the operand may have supplied text
        // before the error arose.
        if (VYStatus err = variableText(r, c, src.parm, &text, &variable)) {
            DisposeHandle(text);
            return err;
        }
        if (variable) {
            // A variable that gives no text is an empty string, not an error.
            out[0] = 0;
            if (text) textToShort(text, out);
            DisposeHandle(text);
            return kErrNone;
        }
        int32_t got = 0;
        uint8_t buf[256] = {};
        // Asks for up to 256 bytes, the length byte and at most 255 characters, and takes less if
        // the atom is shorter. If five bytes arrive and the first says 10, four characters are
        // kept.
        if (VYStatus err = VYCopyAtomDataToPtr(c, src.parm, true, 256, buf, &got)) return err;
        // The length byte says how much follows, but never more than the atom holds.
        const uint8_t len = got <= 0 ? 0 : static_cast<uint8_t>(std::min<int32_t>(buf[0], got - 1));
        out[0] = len;
        std::memcpy(out + 1, buf + 1, len);
        return kErrNone;
    }
    case kWiredTypeText: {
        // Whatever the source, the text left in the handle ends in a NUL that its size includes.
        Handle h = *static_cast<Handle*>(result);
        if (!h) return kErrParam;
        if (numeric) {
            Str255 s;
            numberAsShortText(src.number, s);
            return setHandleText(h, reinterpret_cast<const char*>(s + 1), s[0]);
        }
        if (textual) {
            const Size size = GetHandleSize(src.text);
            size_t len = 0;
            // Stops at the first NUL or at the end of the handle, so a terminator already in the
            // text is not counted twice.
            while (static_cast<Size>(len) < size && (*src.text)[len])
                ++len;
            return setHandleText(h, *src.text, len);
        }
        bool variable = false;
        Handle text = nullptr;
        if (VYStatus err = variableText(r, c, src.parm, &text, &variable)) {
            DisposeHandle(text);
            return err;
        }
        if (variable) {
            VYStatus err = kErrNone;
            if (text) {
                const Size size = GetHandleSize(text);
                size_t len = 0;
                while (static_cast<Size>(len) < size && (*text)[len])
                    ++len;
                err = setHandleText(h, *text, len);
            } else {
                // As with short text, a variable without text gives an empty string, here a handle
                // of one NUL byte.
                err = setHandleText(h, "", 0);
            }
            DisposeHandle(text);
            return err;
        }
        if (VYStatus err = VYCopyAtomDataToHandle(c, src.parm, h)) return err;
        const Size size = GetHandleSize(h);
        // Adds a NUL only where the data lacks one. The size is tested first, because an empty
        // handle has no last byte to look at.
        if (size == 0 || (*h)[size - 1] != 0) {
            if (VYStatus err = VYSetHandleSize(h, size + 1)) return err;
            (*h)[size] = 0;
        }
        return kErrNone;
    }
    default:
        return kErrParam;
    }
}

// Reads the parameter as a path and returns a new reference to the element it names below root.
// The caller must dispose it; on failure *out is null and nothing is left over.
VYStatus fetchElementRef(StdPlayerInstance* r, VYListElementRef root, VYAtomContainer c, VYAtom action,
                         SInt32 index, VYListElementRef* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    VYListElementRef ref = nullptr;
    if (VYStatus err = VYListElementRefNew(VYListElementRefGetList(root), &ref, 0)) return err;
    Handle path = NewHandle(0);
    if (!path) {
        VYListElementRefDispose(ref);
        return kErrMemFull;
    }
    // Passes the address of the handle, as the text case expects. No flags are accepted, so the
    // path must be present as a parameter.
    VYStatus err = fetchParameterAs(r, c, action, index, kWiredTypeText, 0, nullptr, nullptr, nullptr, &path, false);
    if (!err) {
        if (GetHandleSize(path) == 0 || (*path)[0] == 0) {
            // The root itself: the new reference already points at the list's root.
        } else {
            err = VYListFindChildElementByPathName(root, *path, ref);
        }
    }
    // The path has served its purpose whether or not the element was found, so it goes before the
    // error is examined.
    DisposeHandle(path);
    if (err) {
        VYListElementRefDispose(ref);
        return err;
    }
    *out = ref;
    return kErrNone;
}
