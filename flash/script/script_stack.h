// The action interpreter's value stack: the player holds one (its script stack fields are this
// record's three, in order) and the collector marks from its values between runs.
#pragma once

#include <cstdint>

#include "flash/script/script_object.h"

namespace flash {

struct ScriptStack {
    ScriptStack() = default;
    ~ScriptStack();
    ScriptStack(const ScriptStack&) = delete;
    ScriptStack& operator=(const ScriptStack&) = delete;

    // Pushes a copy of v with its origin; when full the capacity becomes 128 (the first time) or
    // doubles, every new entry undefined. 0 (the stack as it was) when memory is short.
    int Push(ScriptAtom& v);
    // Moves v (with its origin) onto the stack; v becomes undefined. 0 (v as it was) when the
    // stack cannot grow.
    int PushTake(ScriptAtom& v);
    // Moves the top value into v (with its origin) and removes it; on an empty stack v becomes
    // undefined and the result is 0.
    int Pop(ScriptAtom& v);
    // Copies the top value into v (with its origin); undefined and 0 on an empty stack.
    int Peek(ScriptAtom& v);
    // Removes the top value; 0 when empty.
    int PopAndDiscard();
    // Empties the stack (the array kept).
    void Clear();
    // Marks from every value on the stack (a root of every collection).
    void MarkRoots() { GCMarkAtoms(atoms, count); }

    ScriptAtom* atoms = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

}  // namespace flash
