// Native functions: the record a native procedure receives (NativeInfo), the table of native
// majors behind "ASnative", and the natives of the casts (3), ASSetPropFlags (1), the string
// case conversions (102) and the player's own small natives (2, 9, 5).
#pragma once

#include <cstdint>

#include "flash/script/script_object.h"

namespace flash {

struct NativeInfo {
    NativeInfo() = default;
    NativeInfo(const NativeInfo&) = delete;
    NativeInfo& operator=(const NativeInfo&) = delete;

    SPlayer* player = nullptr;
    ScriptThread* thread = nullptr;
    int32_t numArgs = 0;
    ScriptAtom* args = nullptr;
    int32_t isConstructor = 0;
    ScriptAtom result;
    ScriptAtom thisAtom;
    uint32_t data = 0;
};

struct NativeDef {
    uint32_t major;
    ScriptNativeProc proc;  // null until the issue that builds the major fills it
};

// The table in its order of majors; entries whose procedure is null answer as a major without
// an entry.
extern NativeDef gNativeDefs[17];
constexpr int kVYNativeDefCount = 17;

// "ASnative"(major, minor).
void LookupNativeProc(NativeInfo& info);
void CastProc(NativeInfo& info);
void SetPropertyFlagsProc(NativeInfo& info);
void StringDispatchProc(NativeInfo& info);
void IsNewObjectProc(NativeInfo& info);
void UpdateAfterEventProc(NativeInfo& info);
void MouseDispatchProc(NativeInfo& info);

// A new function object carrying proc and data, stored in object's slot name. 1 on success.
int RegisterNative(SPlayer* player, ScriptObject* object, const char* name, ScriptNativeProc proc, uint32_t data);

// The unsigned 32-bit reading of a script number (the top-bit rule; NaN gives 2147483648).
uint32_t NativeToUnsigned(double d);

}  // namespace flash
