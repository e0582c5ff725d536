#include "flash/script/script_stack.h"

#include <climits>

#include "flash/core/engine_alloc.h"

namespace flash {

namespace {
// Moves src into dst, origin included; src becomes undefined without an origin. No count changes.
void MoveAtom(ScriptAtom& dst, ScriptAtom& src) {
    dst.Reset();
    dst.TakeValue(src);
    dst.origin = src.origin;
    src.origin = nullptr;
}
}  // namespace

ScriptStack::~ScriptStack() { delete[] atoms; }

int ScriptStack::Push(ScriptAtom& v) {
    // The copy is made first, so that a copy without memory leaves the stack as it was.
    ScriptAtom copy;
    copy.Copy(v, 1);
    if ((v.kind == kVYAtomString || v.kind == kVYAtomMovieClip) && copy.kind != v.kind) return 0;
    if (v.origin && !copy.origin) return 0;
    if (count >= capacity) {
        if (capacity > INT32_MAX / 2) return 0;
        const int32_t grown = capacity == 0 ? 128 : capacity * 2;
        ScriptAtom* fresh = EngineNewArray<ScriptAtom>(static_cast<size_t>(grown));
        if (!fresh) return 0;
        for (int32_t i = 0; i < count; ++i) MoveAtom(fresh[i], atoms[i]);
        delete[] atoms;
        atoms = fresh;
        capacity = grown;
    }
    MoveAtom(atoms[count++], copy);
    return 1;
}

int ScriptStack::PushTake(ScriptAtom& v) {
    if (count >= capacity) {
        if (capacity > INT32_MAX / 2) return 0;
        const int32_t grown = capacity == 0 ? 128 : capacity * 2;
        ScriptAtom* fresh = EngineNewArray<ScriptAtom>(static_cast<size_t>(grown));
        if (!fresh) return 0;
        for (int32_t i = 0; i < count; ++i) MoveAtom(fresh[i], atoms[i]);
        delete[] atoms;
        atoms = fresh;
        capacity = grown;
    }
    MoveAtom(atoms[count++], v);
    return 1;
}

int ScriptStack::Pop(ScriptAtom& v) {
    if (count == 0) {
        v.Reset();
        return 0;
    }
    MoveAtom(v, atoms[--count]);
    return 1;
}

int ScriptStack::Peek(ScriptAtom& v) {
    if (count == 0) {
        v.Reset();
        return 0;
    }
    v.Copy(atoms[count - 1], 1);
    return 1;
}

int ScriptStack::PopAndDiscard() {
    if (count == 0) return 0;
    atoms[--count].Reset();
    return 1;
}

void ScriptStack::Clear() {
    while (count > 0) atoms[--count].Reset();
}

}  // namespace flash
