#include "flash/script/script_stack.h"

#include <climits>

#include "flash/core/engine_alloc.h"

namespace flash {

ScriptStack::~ScriptStack() { delete[] atoms; }

int ScriptStack::Push(ScriptAtom& v) {
    // The copy is made first, so that a copy without memory leaves the stack as it was.
    ScriptAtom copy;
    copy.Copy(v, 1);
    if ((v.kind == kVYAtomString || v.kind == kVYAtomMovieClip) && copy.kind != v.kind) return 0;
    if (v.origin && !copy.origin) return 0;
    if (count >= capacity && !Grow()) return 0;
    Move(atoms[count++], copy);
    return 1;
}

bool ScriptStack::Grow() {
    if (capacity > INT32_MAX / 2) return false;
    const int32_t grown = capacity == 0 ? 128 : capacity * 2;
    ScriptAtom* fresh = EngineNewArray<ScriptAtom>(static_cast<size_t>(grown));
    if (!fresh) return false;
    for (int32_t i = 0; i < count; ++i) Move(fresh[i], atoms[i]);
    delete[] atoms;
    atoms = fresh;
    capacity = grown;
    return true;
}

int ScriptStack::Peek(ScriptAtom& v) {
    if (count == 0) {
        v.Reset();
        return 0;
    }
    v.Copy(atoms[count - 1], 1);
    return 1;
}

void ScriptStack::Clear() {
    while (count > 0) atoms[--count].Reset();
}

}  // namespace flash
