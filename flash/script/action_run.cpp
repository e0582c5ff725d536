// The interpreter's run loop and its control-flow actions. Every read stays inside the block's
// extent: a record, value or jump that leads outside it ends the block as the end code does.

#include "flash/script/action_run.h"

#include <cstring>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"

namespace flash {

namespace {

// The state of one run: the registers its contexts share.
struct RunState {
    ScriptAtom registers[kVYActionRegisters];
};

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Removes the head block of a list (the ones queued behind it move up).
void DropHead(ActionList* list) {
    if (list->count <= 0) return;
    --list->count;
    if (list->count > 0) {
        std::memmove(list->entries, list->entries + 1, static_cast<size_t>(list->count) * sizeof(ActionEntry));
    }
}

// Pushes the values of a Push record, each as it is read. 0 when a value runs past the record
// (the block ends).
int DoPush(SPlayer& player, RunState& run, ActionContext* ctx, const unsigned char* p, const unsigned char* end) {
    ScriptAtom previous;
    while (p < end) {
        const int type = *p++;
        ScriptAtom v;
        bool repeat = false;
        switch (type) {
        case kVYPushString: {
            const void* zero = std::memchr(p, 0, static_cast<size_t>(end - p));
            if (!zero) return 0;
            v.SetString(const_cast<char*>(reinterpret_cast<const char*>(p)), 1);
            p = static_cast<const unsigned char*>(zero) + 1;
            break;
        }
        case kVYPushFloat: {
            if (end - p < 4) return 0;
            const uint32_t bits = Get32(p);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            v.SetNumber(f);
            p += 4;
            break;
        }
        case kVYPushNull: v.SetNull(); break;
        case kVYPushUndefined: break;
        case kVYPushRegister: {
            if (end - p < 1) return 0;
            const int r = *p++;
            if (r < kVYActionRegisters) v.Copy(run.registers[r], 0);
            else repeat = true;
            break;
        }
        case kVYPushBoolean:
            if (end - p < 1) return 0;
            v.SetBoolean(*p++ != 0);
            break;
        case kVYPushDouble: {
            if (end - p < 8) return 0;
            // The high word first, each word little-endian.
            const uint64_t bits = static_cast<uint64_t>(Get32(p)) << 32 | Get32(p + 4);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            v.SetNumber(d);
            p += 8;
            break;
        }
        case kVYPushInteger:
            if (end - p < 4) return 0;
            v.SetNumber(static_cast<int32_t>(Get32(p)));
            p += 4;
            break;
        case kVYPushConstant8:
        case kVYPushConstant16: {
            const int size = type == kVYPushConstant8 ? 1 : 2;
            if (end - p < size) return 0;
            const int index = size == 1 ? *p : Get16(p);
            p += size;
            char* s = ctx->constantPool ? ctx->constantPool->GetAt(index) : nullptr;
            if (s) v.SetString(s, 1);
            else repeat = true;
            break;
        }
        default: repeat = true; break;
        }
        if (repeat) v.Copy(previous, 0);
        player.stack.Push(v);
        previous.Copy(v, 0);
    }
    return 1;
}

// Runs one block; 0 when the run must stop (the abort flag rose).
int RunBlock(SPlayer& player, RunState& run, ActionContext* ctx, const ActionEntry& entry) {
    const unsigned char* const start = entry.code;
    const unsigned char* const end = entry.end;
    if (!start || !end || end <= start) return 1;
    ScriptThread* const thread = entry.thread;
    const unsigned char* ip = start;
    while (ip < end) {
        const unsigned char* const action = ip;
        ctx->PurgeWithList(action);
        const int code = *ip++;
        if (code == kVYActionEnd) break;
        const unsigned char* data = ip;
        int length = 0;
        if (code >= kVYActionHasLength) {
            if (end - ip < 2) break;
            length = Get16(ip);
            data = ip + 2;
            if (length > end - data) break;
        }
        const unsigned char* next = data + length;
        if (++player.actionCounter == 0) {
            player.CheckScriptStuck();
            if (player.scriptAborted) return 0;
        }
        switch (code) {
        case kVYActionPop: player.stack.PopAndDiscard(); break;
        case kVYActionGetVariable: {
            char* name = player.Pop();
            if (!name) break;
            ScriptAtom value, where;
            player.GetVariable(thread, name, value, where);
            player.stack.Push(value);
            FreeStr(name);
            break;
        }
        case kVYActionSetVariable: {
            ScriptAtom value;
            player.stack.Pop(value);
            char* name = player.Pop();
            if (!name) break;
            player.SetVariable(thread, name, value, 1);
            FreeStr(name);
            break;
        }
        case kVYActionStoreRegister:
            if (length >= 1 && data[0] < kVYActionRegisters) {
                ScriptAtom top;
                player.stack.Peek(top);
                run.registers[data[0]].Copy(top, 0);
            }
            break;
        case kVYActionConstantPool: {
            ConstantPool* pool = EngineNew<ConstantPool>(data, length);
            if (pool && pool->data) {
                pool->AddRef();
                if (ctx->constantPool) ctx->constantPool->Release();
                ctx->constantPool = pool;
            } else {
                delete pool;
            }
            break;
        }
        case kVYActionPush:
            if (!DoPush(player, run, ctx, data, next)) return 1;
            break;
        case kVYActionJump:
        case kVYActionIf: {
            if (length < 2) return 1;
            const int offset = static_cast<int16_t>(Get16(data));
            bool taken = true;
            if (code == kVYActionIf) {
                ScriptAtom cond;
                player.stack.Pop(cond);
                taken = player.ToBoolean(cond) != 0;
            }
            if (taken) {
                // A target outside the block ends it.
                if (offset < start - next || offset > end - next) return 1;
                next += offset;
            }
            break;
        }
        default: break;  // stepped over with its operands
        }
        ip = next;
    }
    return 1;
}

}  // namespace

int RunActions(SPlayer& player, int nested) {
    if (!player.layers) return 0;
    if (player.scriptAborted) {
        player.actionList.Clear();
        return 0;
    }
    if (nested == 0 && player.actionDepth > 0) return 0;
    if (player.actionDepth == 0) player.actionStartTime = static_cast<int32_t>(FlashGetTimer());
    if (player.actionDepth >= kVYActionMaxDepth) {
        player.scriptAborted = 1;
        player.actionList.Clear();
        return 0;
    }
    ++player.actionDepth;
    RunState run;
    ActionContext* const stop = player.actionContext;
    ActionContext* base = EngineNew<ActionContext>(&player);
    if (!base || !base->Valid()) {
        delete base;
        --player.actionDepth;
        return 0;
    }
    base->actionList = &player.actionList;
    base->enclosing = stop;
    player.actionContext = base;
    bool aborted = false;
    while (player.actionContext != stop) {
        ActionContext* ctx = player.actionContext;
        ActionList* list = ctx->actionList;
        if (!aborted && list && list->count > 0) {
            const ActionEntry entry = list->entries[0];
            if (!RunBlock(player, run, ctx, entry)) aborted = true;
            if (!aborted) DropHead(list);
            continue;
        }
        // The context is done (or the run aborted: every context it pushed goes).
        player.actionContext = ctx->enclosing;
        delete ctx;
    }
    if (aborted) player.actionList.Clear();
    for (ScriptAtom& r : run.registers) r.Reset();
    --player.actionDepth;
    if (player.actionDepth == 0 && nested == 0 && player.display) player.display->RemoveUnloadedThreads();
    return 1;
}

}  // namespace flash
