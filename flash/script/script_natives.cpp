/*
 * Connects numbered natives to script. LookupNativeProc finds a major in the table and answers
 * with a new function object that carries the procedure and the minor; RegisterNative builds the
 * same kind of object and stores it in a slot. The remaining functions are procedures of that
 * kind: they read their arguments and this value from NativeInfo, use info.data to choose among
 * variants where they have several, and leave any answer in info.result. Several return with the
 * result untouched when the arguments don't fit.
 */
#include "flash/script/script_natives.h"

#include <cmath>

#include "flash/core/engine_strings.h"
#include "flash/core/multibyte.h"
#include "flash/core/numbers.h"
#include "flash/core/url_builder.h"
#include "flash/player/splayer.h"
#include "flash/script/escape_natives.h"
#include "flash/script/script_builtins.h"
#include "flash/script/script_convert.h"
#include "flash/script/script_xml.h"

namespace flash {

// The look-up takes the first row with a matching major, so a repeated major would hide the later
// row. The size is fixed in the header; rows left out would be null there and be skipped.
NativeDef gNativeDefs[kVYNativeDefCount] = {
    {100, EscapeProc},                // escape, unescape, parseInt, parseFloat, trace
    {103, DateProc},                  // Date
    {200, MathDispatchProc},          // Math, isNaN, isFinite
    {102, StringDispatchProc},        // toUpperCase, toLowerCase
    {2, IsNewObjectProc},             // ASNew
    {3, CastProc},                    // String, Number, Boolean, Object, Number.prototype.toString
    {1, SetPropertyFlagsProc},        // ASSetPropFlags
    {9, UpdateAfterEventProc},        // updateAfterEvent
    {700, ColorDispatchProc},         // Color
    {800, KeyDispatchProc},           // Key
    {900, MovieDispatchProc},          // MovieClip methods
    {5, MouseDispatchProc},           // Mouse.show, Mouse.hide
    {500, SoundDispatchProc},         // Sound
    {300, XMLParseProc},              // XML parsing
    {301, XMLSendLoadProc},           // XML load, send, sendAndLoad
    {400, XMLSocketProc},             // XMLSocket
    {600, SelectionProc},             // Selection
};

uint32_t NativeToUnsigned(double d) {
    if (std::isnan(d) || std::isinf(d)) return 0x80000000u;
    // From 2147483648 up the top bit is always set: 4294967301 becomes 2147483653, not 5.
    if (d >= 2147483648.0) {
        double x = std::trunc(d - 2147483648.0);
        x = std::fmod(x, 4294967296.0);
        return static_cast<uint32_t>(x) | 0x80000000u;
    }
    double t = std::trunc(d);
    t = std::fmod(t, 4294967296.0);  // keeps the 32 low bits of a large negative value
    // Goes through int64_t because a negative double can't be converted to an unsigned type
    // directly: -1 becomes 4294967295.
    return static_cast<uint32_t>(static_cast<int64_t>(t));
}

int RegisterNative(SPlayer* player, ScriptObject* object, const char* name, ScriptNativeProc proc, uint32_t data) {
    if (!object) return 0;
    ScriptAtom a;
    if (!a.NewObject(player, -1)) return 0;
    a.value.object->nativeFunction = proc;
    // The number itself is stored in the pointer; it points to nothing and must not be freed or
    // followed.
    a.value.object->nativeData = reinterpret_cast<void*>(static_cast<uintptr_t>(data));
    return object->SetSlot(name, a, 0, 0);
}

void LookupNativeProc(NativeInfo& info) {
    if (info.numArgs != 2 || !info.player) return;
    const uint32_t major = NativeToUnsigned(info.player->ToNumber(info.args[0], 0));
    const uint32_t minor = NativeToUnsigned(info.player->ToNumber(info.args[1], 0));
    for (const NativeDef& def : gNativeDefs) {
        if (def.major != major || !def.proc) continue;
        if (!info.result.NewObject(info.player, -1)) return;
        info.result.value.object->nativeFunction = def.proc;
        // The minor is not checked here; a procedure given one it does not know decides for
        // itself.
        info.result.value.object->nativeData = reinterpret_cast<void*>(static_cast<uintptr_t>(minor));
        return;
    }
}

void CastProc(NativeInfo& info) {
    SPlayer* p = info.player;
    if (!p) return;
    switch (info.data) {
    case 0:
        if (info.numArgs == 1) {
            char* s = p->ToString(info.args[0]);
            if (s) info.result.SetString(s, 0);
        }
        break;
    case 1:
        if (info.numArgs == 1) info.result.SetNumber(p->ToNumber(info.args[0], 0));
        break;
    case 2:
        if (info.numArgs == 1) info.result.SetBoolean(p->ToBoolean(info.args[0]));
        break;
    case 3:
        if (info.numArgs == 1) p->ToObject(info.args[0], info.result);
        break;
    case 4: {
        int radix = 10;
        if (info.numArgs > 0) {
            const double r = FlashToInteger(p->ToNumber(info.args[0], 0));
            // A radix outside 2 to 36, such as 1 or 37, falls back to 10, and so does NaN, which
            // fails both comparisons.
            radix = r >= 2 && r <= 36 ? static_cast<int>(r) : 10;
        }
        const double n = p->ToNumber(info.thisAtom, 0);
        char* s = nullptr;
        if (radix == 10) {
            s = vyConvertDoubleToString(n);
        } else {
            URLBuilder b;
            // Other radixes show just the truncated 32-bit integer: 255.9 in radix 2 gives
            // 11111111.
            b.AppendInt(ScriptDoubleToInt(n), radix);
            s = b.TakeText();
        }
        if (s) info.result.SetString(s, 0);
        break;
    }
    default:
        break;
    }
}

void SetPropertyFlagsProc(NativeInfo& info) {
    SPlayer* p = info.player;
    if (!p || info.numArgs != 3 || info.args[0].kind != kVYAtomObject || !info.args[0].value.object) return;
    ScriptObject* target = info.args[0].value.object;
    // Only the low 8 bits count: 263 gives 7.
    const uint8_t f = static_cast<uint8_t>(ScriptDoubleToInt(FlashToInteger(p->ToNumber(info.args[2], 0))) & 0xFF);
    if (f == 0) {
        target->SetLength(0, 1);
        return;
    }
    ScriptAtom& names = info.args[1];
    if (names.kind == kVYAtomNull) {
        for (ScriptVariable* v = target->firstVariable; v; v = v->next) v->flags = f;
        return;
    }
    if (names.kind != kVYAtomObject || !names.value.object) return;
    ScriptObject* list = names.value.object;
    // The list's values are the names, not its slot names; those the target lacks are skipped.
    for (ScriptVariable* v = list->firstVariable; v; v = v->next) {
        char* name = p->ToString(v->value);
        if (!name) continue;
        if (ScriptVariable* t = target->FindSlot(name)) t->flags = f;
        FreeStr(name);
    }
}

void StringDispatchProc(NativeInfo& info) {
    if (!info.player) return;
    char* s = info.player->ToString(info.thisAtom);
    if (!s) return;
    const bool multiByte = PlayerIsMultiByte() != 0;
    for (unsigned char* c = reinterpret_cast<unsigned char*>(s); *c; ++c) {
        // A trail byte can have the value of an ASCII letter, so changing its case would turn the
        // character into another.
        if (multiByte && PlayerIsLeadByte(*c)) {
            // The character's trail byte stays as it is; a lead byte before the end skips nothing.
            if (c[1]) ++c;
            continue;
        }
        if (info.data == 0 && *c >= 'a' && *c <= 'z') *c = static_cast<unsigned char>(*c - 32);
        else if (info.data == 1 && *c >= 'A' && *c <= 'Z') *c = static_cast<unsigned char>(*c + 32);
    }
    // s was changed in place and now passes to the result, so it is not freed.
    info.result.SetString(s, 0);
}

void IsNewObjectProc(NativeInfo& info) {
    if (!info.player) return;
    ActionContext* c = info.player->actionContext;
    info.result.SetBoolean(c && c->kind == kVYContextConstructor ? 1 : 0);
}

void UpdateAfterEventProc(NativeInfo& info) {
    if (info.player) info.player->updateAfterEvent = 1;
}

void MouseDispatchProc(NativeInfo& info) {
    if (!info.player || info.data > 1) return;
    info.result.SetNumber(info.player->ShowMouse(info.data == 0 ? 1 : 0));
}

}  // namespace flash
