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
    int PushTake(ScriptAtom& v) {
        if (count >= capacity && !Grow()) return 0;
        Move(atoms[count++], v);
        return 1;
    }
    // Moves the top value into v (with its origin) and removes it; on an empty stack v becomes
    // undefined and the result is 0.
    int Pop(ScriptAtom& v) {
        if (count == 0) {
            v.Reset();
            return 0;
        }
        Move(v, atoms[--count]);
        return 1;
    }
    // Copies the top value into v (with its origin); undefined and 0 on an empty stack.
    int Peek(ScriptAtom& v);
    // Removes the top value; 0 when empty.
    int PopAndDiscard() {
        if (count == 0) return 0;
        atoms[--count].Reset();
        return 1;
    }
    // Empties the stack (the array kept).
    void Clear();
    // Marks from every value on the stack (a root of every collection).
    void MarkRoots() { GCMarkAtoms(atoms, count); }

    ScriptAtom* atoms = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

private:
    // Moves src into dst, origin included; src becomes undefined without an origin.
    static void Move(ScriptAtom& dst, ScriptAtom& src) {
        dst.Reset();
        dst.TakeValue(src);
        dst.origin = src.origin;
        src.origin = nullptr;
    }
    // Room for one more: the capacity becomes 128 (the first time) or doubles; false when it
    // cannot.
    bool Grow();
};

}  // namespace flash
