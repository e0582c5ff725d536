// The Color class's native: the colour transform of the clip its "target" names.
#include <cstdint>

#include "flash/core/engine_strings.h"
#include "flash/player/splayer.h"
#include "flash/script/script_builtins.h"
#include "flash/script/script_convert.h"

namespace flash {
namespace {

// The clip this.target names, from the calling timeline (level 0 without one); null when there is
// none.
SObject* ColorTarget(NativeInfo& info) {
    // Reads the target slot afresh at each call, so a Color object follows a changed target. The
    // path string belongs to this function and is freed before the result is tested, which covers
    // both outcomes.
    SPlayer* p = info.player;
    if (info.thisAtom.kind != kVYAtomObject || !info.thisAtom.value.object) return nullptr;
    ScriptAtom target;
    if (!p->GetVariable(info.thisAtom.value.object, "target", target) || target.kind == kVYAtomUndefined) return nullptr;
    char* path = p->ToString(target);
    if (!path) return nullptr;
    ScriptThread* found = p->FindTarget(info.thread ? info.thread->rootObject : nullptr, path);
    FreeStr(path);
    return found ? found->rootObject : nullptr;
}

// Ties a channel's two script property names to the transform members they set, so setTransform
// and getTransform walk one table and cannot disagree. Scripts see multipliers as percentages; the
// members hold them in 256ths.
struct Channel {
    const char* multiply;
    const char* add;
    int16_t ColorTransform::*mul;
    int16_t ColorTransform::*plus;
};
constexpr Channel kChannels[4] = {{"ra", "rb", &ColorTransform::redMul, &ColorTransform::redAdd},
                                  {"ga", "gb", &ColorTransform::greenMul, &ColorTransform::greenAdd},
                                  {"ba", "bb", &ColorTransform::blueMul, &ColorTransform::blueAdd},
                                  {"aa", "ab", &ColorTransform::alphaMul, &ColorTransform::alphaAdd}};

// A 32-bit term (saturated from the number; NaN as INT32_MIN) kept in 16 bits as it is.
int16_t Term(double d) {
    // Only the low 16 bits survive, so large terms wrap instead of saturating: 40000 is stored as
    // -25536. NaN arrives as INT32_MIN, whose low half is 0.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(ScriptDoubleToInt(d)) & 0xFFFF));
}

}  // namespace

// Setters break out of the switch to the shared tail; getters, unknown data and unusable arguments
// return early, leaving the clip unmarked.
void ColorDispatchProc(NativeInfo& info) {
    SPlayer* p = info.player;
    if (!p) return;
    SObject* clip = ColorTarget(info);
    if (!clip) return;
    ColorTransform& cx = clip->cxform;
    switch (info.data) {
    case 0: {
        if (info.numArgs < 1 || !info.args) return;
        const uint32_t n = static_cast<uint32_t>(ScriptDoubleToInt(p->ToNumber(info.args[0], 0)));
        // With the multipliers at zero the added terms alone give the colour: 0xFF8000 stores 255,
        // 128 and 0. Alpha keeps both its terms.
        cx.redMul = cx.greenMul = cx.blueMul = 0;
        cx.redAdd = static_cast<int16_t>((n >> 16) & 0xFF);
        cx.greenAdd = static_cast<int16_t>((n >> 8) & 0xFF);
        cx.blueAdd = static_cast<int16_t>(n & 0xFF);
        break;
    }
    case 1: {
        if (info.numArgs < 1 || !info.args) return;
        ScriptAtom held;
        if (!p->ToObject(info.args[0], held) || held.kind != kVYAtomObject || !held.value.object) return;
        ScriptObject* o = held.value.object;
        for (const Channel& c : kChannels) {
            ScriptAtom v;
            // A property that is not found leaves its term as it was, so a partial object changes
            // only what it names. 50 percent becomes 128, 100 becomes 256.
            if (p->GetVariable(o, c.multiply, v)) cx.*c.mul = Term(p->ToNumber(v, 0) * 256 / 100);
            ScriptAtom w;
            if (p->GetVariable(o, c.add, w)) cx.*c.plus = Term(p->ToNumber(w, 0));
        }
        break;
    }
    case 2:
        // The multipliers take no part. After setRGB(0x336699) the terms 51, 102 and 153 pack back
        // into 3368601, the same number.
        info.result.SetNumber(static_cast<double>(static_cast<int32_t>(
            static_cast<uint32_t>(cx.redAdd) << 16 | static_cast<uint32_t>(cx.greenAdd) << 8 | static_cast<uint32_t>(cx.blueAdd))));
        return;
    case 3: {
        if (!info.result.NewObject(p, -1)) return;
        ScriptObject* o = info.result.value.object;
        for (const Channel& c : kChannels) {
            // The factor is 1/256, so 128 reads as 50. Percentages truncated on the way in do not
            // return exactly: 33 is stored as 84 and reads 32.8125.
            o->SetNumber(c.multiply, (cx.*c.mul) * 100 * 0.00390625, 0);
            o->SetNumber(c.add, cx.*c.plus, 0);
        }
        return;
    }
    default:
        return;
    }
    // The flags are derived from the terms, so they are recomputed once all terms are written.
    cx.CalcFlags();
    clip->modified = 1;
    clip->scripted = 1;
}

}  // namespace flash
