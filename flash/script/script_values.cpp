// The player's conversions and comparisons of script values: the primitive cases are the
// free conversions of script_convert; objects convert through their "valueOf" and "toString"
// methods, and primitives become objects through the global wrapper constructors.
#include <cstring>

#include "flash/core/engine_strings.h"
#include "flash/core/multibyte.h"
#include "flash/core/numbers.h"
#include "flash/player/splayer.h"
#include "flash/script/script_convert.h"

namespace flash {

int SPlayer::CallMethod(ScriptObject* obj, const char* name, ScriptAtom& result) {
    result.Reset();
    const int depth = stack.count;
    if (DoCallFunction(obj, nullptr, name, 0, 0) == 1) DoActions(1);
    // Only a value the call left is its result: a body that did not run leaves none, and what
    // lay on the stack before belongs to the caller.
    if (stack.count > depth) stack.Pop(result);
    while (stack.count > depth) stack.PopAndDiscard();
    return 1;
}

int SPlayer::ToPrimitive(ScriptAtom& v, ScriptAtom& out) {
    if (v.kind != kVYAtomObject) {
        if (&out != &v) out.Copy(v, 1);
        return 1;
    }
    ScriptAtom held;
    held.Copy(v, 1);
    ScriptAtom r;
    CallMethod(held.value.object, "valueOf", r);
    out.Copy(r, 1);
    return out.kind == kVYAtomObject ? 0 : 1;
}

double SPlayer::ToNumber(ScriptAtom& v, int strictNumeric) {
    const ScriptModes m = Modes();
    if (v.kind == kVYAtomObject) {
        ScriptAtom prim;
        if (ToPrimitive(v, prim)) return ScriptToNumber(prim, 0, m);
        return m.swf4Compat && !strictNumeric ? 0.0 : FlashNaN();
    }
    return ScriptToNumber(v, strictNumeric, m);
}

int32_t SPlayer::ToInt(ScriptAtom& v) { return ScriptDoubleToInt(ToNumber(v, 0)); }

int SPlayer::ToBoolean(ScriptAtom& v) { return ScriptToBoolean(v, Modes()); }

char* SPlayer::ToString(ScriptAtom& v) {
    if (v.kind != kVYAtomObject) return ScriptToString(v, Modes());
    ScriptAtom held;
    held.Copy(v, 1);
    ScriptAtom r;
    CallMethod(held.value.object, "toString", r);
    if (r.kind == kVYAtomString) return CreateStr(r.value.string);
    ScriptObject* o = held.value.object;
    return CreateStr(o && o->IsFunction() ? "[type Function]" : "[type Object]");
}

int SPlayer::ToObject(ScriptAtom& v, ScriptAtom& out) {
    switch (v.kind) {
    case kVYAtomNull:
    case kVYAtomUndefined:
        if (&out != &v) out.Copy(v, 1);
        return 0;
    case kVYAtomObject:
    case kVYAtomMovieClip:
        if (&out != &v) out.Copy(v, 1);
        return 1;
    case kVYAtomNumber:
    case kVYAtomBoolean:
    case kVYAtomString: {
        const char* ctor = v.kind == kVYAtomNumber ? "Number" : v.kind == kVYAtomBoolean ? "Boolean" : "String";
        ScriptAtom arg;
        arg.Copy(v, 1);
        const int depth = stack.count;
        if (!stack.Push(arg)) {
            out.Reset();
            return 1;
        }
        if (DoCallFunction(GlobalObject(), nullptr, ctor, 1, 1) == 1) DoActions(1);
        ScriptAtom r;
        if (stack.count > depth) stack.Pop(r);
        while (stack.count > depth) stack.PopAndDiscard();
        out.Copy(r, 0);
        if (arg.origin && out.kind == kVYAtomObject) {
            out.SetOrigin(arg);
            if (out.value.object) out.value.object->SetOrigin(arg.origin, 1);
        }
        return 1;
    }
    default:
        return 0;
    }
}

ScriptObject* SPlayer::ToObject(ScriptAtom& v) {
    ScriptAtom tmp;
    ToObject(v, tmp);
    if (tmp.kind == kVYAtomObject) {
        ScriptObject* o = tmp.value.object;
        if (!o || v.kind == kVYAtomObject) return o;
        // A new wrapper: nothing holds it yet. Its reference goes without destroying it, so it
        // lives until a holder takes and drops it or the next collection frees it.
        tmp.kind = kVYAtomUndefined;
        tmp.value.number = 0;
        if (!o->IsTimelineObject() && o->refCount > 0) --o->refCount;
        return o;
    }
    if (tmp.kind == kVYAtomMovieClip) {
        ScriptThread* t = FindTarget(nullptr, tmp.value.string);
        return t ? t->object : nullptr;
    }
    return nullptr;
}

int SPlayer::IsEqual(ScriptAtom& a, ScriptAtom& b) {
    ScriptAtom x, y;
    x.Copy(a, 0);
    y.Copy(b, 0);
    // Each mixed-kind step turns at least one side into a primitive or a number, so three
    // rounds always decide.
    for (int round = 0; round < 4; ++round) {
        if (x.kind == y.kind) {
            switch (x.kind) {
            case kVYAtomNumber:
                return FlashNumEquals(x.value.number, y.value.number);
            case kVYAtomBoolean:
                return x.value.boolean == y.value.boolean;
            case kVYAtomObject:
                return x.value.object == y.value.object;
            case kVYAtomString:
                return std::strcmp(x.value.string, y.value.string) == 0;
            case kVYAtomMovieClip:
                return StrEqual(x.value.string, y.value.string);
            case kVYAtomNull:
            case kVYAtomUndefined:
                return 1;
            default:
                return 0;
            }
        }
        const auto nullish = [](int32_t k) { return k == kVYAtomNull || k == kVYAtomUndefined; };
        if (nullish(x.kind) && nullish(y.kind)) return 1;
        if ((x.kind == kVYAtomNumber && y.kind == kVYAtomString) || (x.kind == kVYAtomString && y.kind == kVYAtomNumber)) {
            return FlashNumEquals(ToNumber(x, 0), ToNumber(y, 0));
        }
        if (x.kind == kVYAtomBoolean) {
            x.SetNumber(ToNumber(x, 0));
            continue;
        }
        if (y.kind == kVYAtomBoolean) {
            y.SetNumber(ToNumber(y, 0));
            continue;
        }
        if (x.kind != kVYAtomObject && y.kind != kVYAtomObject) return 0;
        ScriptAtom px, py;
        if (!ToPrimitive(x, px)) return 0;
        if (!ToPrimitive(y, py)) return 0;
        x.Copy(px, 0);
        y.Copy(py, 0);
    }
    return 0;
}

int SPlayer::IsLessThan(ScriptAtom& a, ScriptAtom& b) {
    // A primitive is compared as it stands; only an object is converted (into a value of its own).
    ScriptAtom pa, pb;
    ScriptAtom* x = &a;
    ScriptAtom* y = &b;
    if (a.kind == kVYAtomObject) {
        if (!ToPrimitive(a, pa)) return 0;
        x = &pa;
    }
    if (b.kind == kVYAtomObject) {
        if (!ToPrimitive(b, pb)) return 0;
        y = &pb;
    }
    if (x->kind == kVYAtomString && y->kind == kVYAtomString) {
        return PlayerStringCompare(x->value.string, y->value.string) < 0 ? 1 : 0;
    }
    const double nx = ToNumber(*x, 0);
    const double ny = ToNumber(*y, 0);
    if (FlashIsNaN(nx) || FlashIsNaN(ny)) return -1;
    return nx < ny ? 1 : 0;
}

char* SPlayer::Pop() {
    ScriptAtom v;
    stack.Pop(v);
    return ToString(v);
}

double SPlayer::PopNum() {
    ScriptAtom v;
    stack.Pop(v);
    return ToNumber(v, 0);
}

}  // namespace flash
