/*
 * Grows the queue of pending action blocks and manages what one context owns: its activation
 * object, its constant pool and its stack of with-entries. The constructor leaves the activation
 * null when the object cannot be made, so a new context must be tested with Valid before use.
 */
#include "flash/script/action_context.h"

#include "flash/core/engine_alloc.h"
#include "flash/player/splayer.h"

namespace flash {

ActionList::~ActionList() {
    if (entries != first) delete[] entries;
}

int ActionList::PushAction(const unsigned char* code, const unsigned char* end, ScriptThread* thread) {
    if (count >= kVYActionListMaxEntries) return 0;
    if (count == capacity) {
        // From the built-in single entry to 32, then doubling: 64, 128 and so on up to exactly
        // 4,096, where the count test above stops further growth.
        const int grown = entries != first ? capacity * 2 : kVYActionListFirstCapacity;
        ActionEntry* bigger = EngineNewArray<ActionEntry>(static_cast<size_t>(grown));
        if (!bigger) return 0;
        for (int i = 0; i < count; ++i) bigger[i] = entries[i];
        if (entries != first) delete[] entries;
        entries = bigger;
        capacity = grown;
    }
    entries[count].code = code;
    entries[count].start = code;
    entries[count].end = end;
    entries[count].thread = thread;
    ++count;
    return 1;
}

void ActionList::RemoveThread(ScriptThread* thread, int keepLoadUnload) {
    if (!thread) return;
    for (int i = 0; i < count; ++i) {
        ActionEntry& e = entries[i];
        if (e.thread != thread) continue;
        if (keepLoadUnload && thread->behaviors.IsLoadUnload(const_cast<unsigned char*>(e.start ? e.start : e.code))) {
            continue;
        }
        // Blanked in place, so the head entry keeps its position while its block runs; RunActions
        // drops entries without code when they reach the head.
        e = ActionEntry{};
    }
}

ActionContext::ActionContext(SPlayer* player) {
    ScriptAtom a;
    if (a.NewObject(player, -1)) {
        activation = a.value.object;
        // The context's hold: the value's reference goes when a leaves, the object stays.
        activation->HardAddRef();
    }
}

ActionContext::~ActionContext() {
    while (withDepth > 0) withList[--withDepth].value.Reset();
    if (constantPool) {
        ConstantPool* pool = constantPool;
        constantPool = nullptr;
        pool->Release();
    }
    if (activation) {
        ScriptObject* act = activation;
        activation = nullptr;
        act->ClearVariables();
        act->HardRelease();
    }
    actionList = nullptr;
}

void ActionContext::PurgeWithList(const unsigned char* ip) {
    while (withDepth > 0) {
        WithEntry& top = withList[withDepth - 1];
        // The end is exclusive: an entry for 100 to 120 goes when ip reaches 120, and also when a
        // jump leads before 100.
        if (ip >= top.start && ip < top.end) return;
        top.value.Reset();
        top.start = top.end = nullptr;
        --withDepth;
    }
}

int ActionContext::PushWith(const unsigned char* start, const unsigned char* end, ScriptAtom& value) {
    if (withDepth >= kVYWithListMax) return 0;
    WithEntry& e = withList[withDepth];
    e.value.Copy(value, 1);
    e.start = start;
    e.end = end;
    ++withDepth;
    return 1;
}

}  // namespace flash
