// The interpreter's run loop: blocks taken from the top context's list, each action's operands
// popped and converted by its descriptor, its body run and its result pushed; calls push contexts
// that the same loop runs. Every read stays inside the block's extent: a record, value, string or
// jump that leads outside it ends the block as the end code does.

#include "flash/script/action_run.h"

#include <charconv>
#include <climits>
#include <cstring>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"
#include "flash/core/multibyte.h"
#include "flash/core/numbers.h"
#include "flash/core/url_builder.h"
#include "flash/script/action_table.h"
#include "flash/player/layer_names.h"
#include "flash/player/url_security.h"
#include "flash/script/escape_natives.h"
#include "flash/script/script_calls.h"
#include "flash/script/script_convert.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"
#include "host/atoms/atom_container.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace flash {

namespace {

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The state of one run.
struct Run {
    explicit Run(SPlayer& p) : player(p) {}
    SPlayer& player;
    // One set for the whole run: a script function called by a block's call action is run by the
    // same loop, so it reads and overwrites its caller's registers.
    ScriptAtom registers[kVYActionRegisters];
    // Index 0 is the value popped first, the top of the stack, which makes it the right-hand
    // operand; index 1 is the one below. The arrays after this one hold the same operands
    // converted as the descriptor asks.
    ScriptAtom ops[3];
    double num[3] = {0, 0, 0};
    int boolean[3] = {0, 0, 0};
    // Owned by the run and freed by ReleaseOperands, unless a body passes the string on and sets
    // its slot to null, as DoToString does, or the string is borrowed.
    char* str[3] = {nullptr, nullptr, nullptr};
    int32_t kinds[3] = {kVYAtomUndefined, kVYAtomUndefined, kVYAtomUndefined};  // as popped
    ScriptAtom result;
    int skip = 0;
    bool returned = false;
    // Set when a context is popped, so that RunActions keeps the target in force for the block
    // that goes on after its call.
    bool resumed = false;

    // The action running.
    ActionContext* ctx = nullptr;
    ScriptThread* thread = nullptr;  // the block's timeline
    ScriptThread* target = nullptr;  // the current target
    const unsigned char* blockStart = nullptr;
    const unsigned char* blockEnd = nullptr;
    const unsigned char* data = nullptr;  // the operands
    int length = 0;
    const unsigned char* next = nullptr;  // the next record
    bool endBlock = false;                // a read or jump led outside the block

    // A Push whose last value is a string, followed at once by GetVariable, may leave that string
    // in its record (or pool) instead of pushing a copy: GetVariable then takes it as its operand.
    bool mayDefer = false;
    const char* deferred = nullptr;
    bool borrowed = false;  // str[0] is the deferred string, not the run's own
    int popped = 0;         // the operands the action popped
};

using ActionBody = void (*)(Run& r);

constexpr int kVYTagDoActionTag = 12;

// ---- Helpers ----

// bits(x): the 32-bit pattern of a bit operation's operand.
uint32_t Bits(double x) {
    // Values of 2^31 and more do not fit a signed conversion, so they are moved down and back up:
    // 4294967295 becomes 2147483647, then 0xFFFFFFFF. A negative value keeps its two's complement
    // pattern, so -1 gives 0xFFFFFFFF as well.
    if (x >= 2147483648.0) {
        return static_cast<uint32_t>(static_cast<int64_t>(ScriptDoubleToInt(x - 2147483648.0)) + 2147483648LL);
    }
    return static_cast<uint32_t>(ScriptDoubleToInt(x));
}

// Moves the next position by offset; outside the block ends it.
void MoveNext(Run& r, long offset) {
    // Distances are compared before the pointer moves, so no pointer outside the block is formed
    // here. Landing exactly on blockEnd is allowed and ends the loop in the normal way. The offset
    // counts from the record after the jump.
    if (offset < r.blockStart - r.next || offset > r.blockEnd - r.next) {
        r.endBlock = true;
        return;
    }
    r.next += offset;
}

// Before a call pushes a context: the caller's block restarts after the call.
void AdvanceEntry(Run& r) {
    // When the called context has been popped, RunActions reads entry 0 again; without this the
    // block would repeat from its old position and make the same call again. The start field stays
    // as it is so that later jumps may lead back before the call.
    ActionList* list = r.ctx->actionList;
    if (list && list->count > 0) list->entries[0].code = r.next;
}

// The result takes over s (second argument 0), so the caller must not free it. On null the result
// stays undefined, as ReleaseOperands left it.
void SetResultString(Run& r, char* s) {
    if (s) r.result.SetString(s, 0);
}

void OneByteString(Run& r, int code) {
    char b[2] = {static_cast<char>(code & 0xFF), 0};
    r.result.SetString(b, 1);
}

// ---- Values: stack, arithmetic, logic and strings ----

void DoAdd(Run& r) { r.result.SetNumber(r.num[1] + r.num[0]); }
// The left operand was pushed first and so is popped second: for 7 then 2 on the stack, num[1] is
// 7 and num[0] is 2, giving 5.
void DoSubtract(Run& r) { r.result.SetNumber(r.num[1] - r.num[0]); }
void DoMultiply(Run& r) { r.result.SetNumber(r.num[1] * r.num[0]); }
void DoDivide(Run& r) {
    // Only blocks of movies up to version 4 that run as frame actions get this text; the others
    // get FlashDiv's answer.
    if (r.num[0] == 0 && r.ctx->swf4Compat) {
        r.result.SetString(const_cast<char*>("#ERROR#"), 1);
        return;
    }
    r.result.SetNumber(FlashDiv(r.num[1], r.num[0]));
}
void DoEquals(Run& r) { r.result.SetBoolean(FlashNumEquals(r.num[0], r.num[1])); }
void DoLess(Run& r) { r.result.SetBoolean(r.num[1] < r.num[0]); }
void DoAnd(Run& r) { r.result.SetBoolean(r.boolean[0] && r.boolean[1]); }
void DoOr(Run& r) { r.result.SetBoolean(r.boolean[0] || r.boolean[1]); }
void DoNot(Run& r) { r.result.SetBoolean(!r.boolean[0]); }
void DoStringEquals(Run& r) { r.result.SetBoolean(std::strcmp(r.str[0], r.str[1]) == 0); }
void DoStringLength(Run& r) { r.result.SetNumber(PlayerStringLength(r.str[0], 0)); }
void Extract(Run& r, int multiByte) {
    // Scripts count characters from 1, the extraction from 0. INT32_MIN is passed on unchanged
    // because subtracting 1 would overflow.
    const int32_t index = ScriptDoubleToInt(r.num[1]);
    SetResultString(r, PlayerStringExtract(r.str[2], index > INT32_MIN ? index - 1 : index,
                                           ScriptDoubleToInt(r.num[0]), multiByte));
}
void DoStringExtract(Run& r) { Extract(r, 0); }
void DoMBStringExtract(Run& r) { Extract(r, 1); }
// The work is done elsewhere: PopOperands takes the value off and ReleaseOperands frees it. The
// empty body must stay in the table, since TablesAgree wants one for each named action that is not
// a movie action.
void DoPop(Run&) {}
void DoToInteger(Run& r) {
    // Passing through float rounds to 24 significant bits: 16777217 comes out as 16777216.
    r.result.SetNumber(static_cast<double>(static_cast<float>(ScriptDoubleToInt(r.num[0]))));
}
void DoStringAdd(Run& r) { SetResultString(r, ConcatStr(r.str[1], r.str[0])); }
void DoTrace(Run&) {}
void DoStringLess(Run& r) { r.result.SetBoolean(std::strcmp(r.str[1], r.str[0]) < 0); }
void DoRandomNumber(Run& r) { r.result.SetNumber(Random(ScriptDoubleToInt(r.num[0]))); }
void DoMBStringLength(Run& r) { r.result.SetNumber(PlayerStringLength(r.str[0], 1)); }
void DoCharToAscii(Run& r) { r.result.SetNumber(static_cast<unsigned char>(r.str[0][0])); }
void DoAsciiToChar(Run& r) { OneByteString(r, ScriptDoubleToInt(r.num[0])); }
void DoGetTime(Run& r) { r.result.SetNumber(FlashGetTimer() - r.player.createdTimer); }
void DoMBCharToAscii(Run& r) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(r.str[0]);
    // A lead byte and the byte after it form one code, high byte first: 0x82 0xA0 gives 33440. A
    // lead byte at the end of the string pairs with the terminator, so the read stays inside it.
    if (s[0] && PlayerIsLeadByte(s[0])) r.result.SetNumber(s[0] << 8 | s[1]);
    else r.result.SetNumber(s[0]);
}
void DoMBAsciiToChar(Run& r) {
    const int32_t n = ScriptDoubleToInt(r.num[0]);
    if (n > 255) {
        char b[3] = {static_cast<char>(n >> 8 & 0xFF), static_cast<char>(n & 0xFF), 0};
        r.result.SetString(b, 1);
        return;
    }
    OneByteString(r, n);
}
// A number it never computes: 0.
void DoAction38(Run& r) { r.result.SetNumber(0); }
void DoModulo(Run& r) { r.result.SetNumber(FlashMod(r.num[1], r.num[0])); }
void DoTypeOf(Run& r) { r.result.SetString(const_cast<char*>(r.ops[0].TypeOf()), 1); }
void DoAdd2(Run& r) {
    SPlayer& p = r.player;
    if (r.ops[0].kind == kVYAtomNumber && r.ops[1].kind == kVYAtomNumber) {
        r.result.SetNumber(r.ops[1].value.number + r.ops[0].value.number);
        return;
    }
    // One string is enough to make this a concatenation: "1" and 2 give "12". The left operand,
    // ops[1], is converted first here and in the numeric case, which matters because a conversion
    // may run a script. If either string conversion fails the result stays undefined.
    if (r.ops[0].kind == kVYAtomString || r.ops[1].kind == kVYAtomString) {
        char* b = p.ToString(r.ops[1]);
        char* a = p.ToString(r.ops[0]);
        if (a && b) SetResultString(r, ConcatStr(b, a));
        FreeStr(a);
        FreeStr(b);
        return;
    }
    const double b = p.ToNumber(r.ops[1], 0);
    r.result.SetNumber(b + p.ToNumber(r.ops[0], 0));
}
void DoLess2(Run& r) {
    if (r.ops[0].kind == kVYAtomNumber && r.ops[1].kind == kVYAtomNumber) {
        const double a = r.ops[1].value.number, b = r.ops[0].value.number;
        // With NaN on either side the comparison has no answer, and the result stays undefined
        // rather than false. A negative return of IsLessThan is treated in the same way.
        if (!FlashIsNaN(a) && !FlashIsNaN(b)) r.result.SetBoolean(a < b);
        return;
    }
    const int less = r.player.IsLessThan(r.ops[1], r.ops[0]);
    if (less >= 0) r.result.SetBoolean(less);
}
void DoEquals2(Run& r) { r.result.SetBoolean(r.player.IsEqual(r.ops[0], r.ops[1])); }
void DoToNumber(Run& r) { r.result.SetNumber(r.num[0]); }
void DoToString(Run& r) {
    // Hands the operand string to the result; clearing the slot keeps ReleaseOperands from freeing
    // it a second time.
    r.result.SetString(r.str[0], 0);
    r.str[0] = nullptr;
}
void DoPushDuplicate(Run& r) { r.player.stack.Peek(r.result); }
void DoStackSwap(Run& r) {
    r.player.stack.Push(r.ops[0]);
    r.result.Copy(r.ops[1], 1);
}
void DoIncrement(Run& r) { r.result.SetNumber(r.num[0] + 1); }
void DoDecrement(Run& r) { r.result.SetNumber(r.num[0] - 1); }
void DoBitAnd(Run& r) { r.result.SetNumber(static_cast<int32_t>(Bits(r.num[1]) & Bits(r.num[0]))); }
void DoBitOr(Run& r) { r.result.SetNumber(static_cast<int32_t>(Bits(r.num[1]) | Bits(r.num[0]))); }
void DoBitXor(Run& r) { r.result.SetNumber(static_cast<int32_t>(Bits(r.num[1]) ^ Bits(r.num[0]))); }
// Only the low five bits of the count are used, so a shift by 33 moves by 1; a C++ shift by 32 or
// more would be undefined.
void DoBitLShift(Run& r) { r.result.SetNumber(static_cast<int32_t>(Bits(r.num[1]) << (Bits(r.num[0]) & 31))); }
void DoBitRShift(Run& r) {
    r.result.SetNumber(static_cast<int32_t>(Bits(r.num[1])) >> (Bits(r.num[0]) & 31));
}
// The one bit operation with an unsigned result: -1 shifted by 0 gives 4294967295.
void DoBitURShift(Run& r) { r.result.SetNumber(Bits(r.num[1]) >> (Bits(r.num[0]) & 31)); }

// ---- Control flow ----

void DoPush(Run& r) {
    const unsigned char* p = r.data;
    const unsigned char* const end = r.next;
    bool first = true;
    while (p < end) {
        // Every value but the last is pushed at once; the last is the action's result. A value
        // of a type that always sets one moves onto the stack; the others may repeat it.
        if (!first) {
            // The first byte of a value names its type. Types up to kVYPushInteger, the register
            // type excepted, set the result or end the block, so the earlier value can be moved
            // out. A register number out of range, a missing pool entry or an unknown type leaves
            // the result as it was, so there the earlier value is copied.
            const int type = *p;
            const bool sets = type <= kVYPushInteger && type != kVYPushRegister;
            if (sets) r.player.stack.PushTake(r.result);
            else r.player.stack.Push(r.result);
        }
        first = false;
        const int type = *p++;
        switch (type) {
        case kVYPushString: {
            const void* zero = std::memchr(p, 0, static_cast<size_t>(end - p));
            if (!zero) {
                r.endBlock = true;
                return;
            }
            const char* text = reinterpret_cast<const char*>(p);
            p = static_cast<const unsigned char*>(zero) + 1;
            // Only the record's last value can be left in place; the values before it are on the
            // stack by now. RunBlock sees deferred set and pushes nothing, and PopOperands of the
            // next action takes the string as its operand 0.
            if (r.mayDefer && p == end) {
                r.deferred = text;
                return;
            }
            r.result.SetString(const_cast<char*>(text), 1);
            break;
        }
        case kVYPushFloat: {
            if (end - p < 4) {
                r.endBlock = true;
                return;
            }
            const uint32_t bits = Get32(p);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            r.result.SetNumber(f);
            p += 4;
            break;
        }
        case kVYPushNull: r.result.SetNull(); break;
        case kVYPushUndefined: r.result.Reset(); break;
        case kVYPushRegister: {
            if (end - p < 1) {
                r.endBlock = true;
                return;
            }
            const int n = *p++;
            if (n < kVYActionRegisters) r.result.Copy(r.registers[n], 0);
            break;
        }
        case kVYPushBoolean:
            if (end - p < 1) {
                r.endBlock = true;
                return;
            }
            r.result.SetBoolean(*p++ != 0);
            break;
        case kVYPushDouble: {
            if (end - p < 8) {
                r.endBlock = true;
                return;
            }
            // The high word first, each word little-endian.
            const uint64_t bits = static_cast<uint64_t>(Get32(p)) << 32 | Get32(p + 4);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            r.result.SetNumber(d);
            p += 8;
            break;
        }
        case kVYPushInteger:
            if (end - p < 4) {
                r.endBlock = true;
                return;
            }
            r.result.SetNumber(static_cast<int32_t>(Get32(p)));
            p += 4;
            break;
        case kVYPushConstant8:
        case kVYPushConstant16: {
            // Without a pool no index is read.
            if (!r.ctx->constantPool) break;
            const int size = type == kVYPushConstant8 ? 1 : 2;
            if (end - p < size) {
                r.endBlock = true;
                return;
            }
            const int index = size == 1 ? *p : Get16(p);
            p += size;
            if (char* s = r.ctx->constantPool->GetAt(index)) {
                if (r.mayDefer && p == end) {
                    r.deferred = s;
                    return;
                }
                r.result.SetString(s, 1);
            }
            break;
        }
        default: break;  // no data; the value before is repeated
        }
    }
}

void DoStoreRegister(Run& r) {
    if (r.length < 1 || r.data[0] >= kVYActionRegisters) return;
    ScriptAtom top;
    // Peek leaves the value on the stack, so a store can stand in the middle of an expression.
    r.player.stack.Peek(top);
    r.registers[r.data[0]].Copy(top, 0);
}

void DoConstantPool(Run& r) {
    ConstantPool* pool = EngineNew<ConstantPool>(r.data, r.length);
    // A pool that could not be made is dropped and the context keeps the one it had. Otherwise the
    // new pool is referenced before it is installed, and the old one loses the context's
    // reference.
    if (!pool || !pool->data) {
        delete pool;
        return;
    }
    pool->AddRef();
    if (r.ctx->constantPool) r.ctx->constantPool->Release();
    r.ctx->constantPool = pool;
}

void DoStrictMode(Run& r) {
    if (r.length >= 1) r.player.strict = r.data[0];
}

void DoJump(Run& r) {
    if (r.length < 2) {
        r.endBlock = true;
        return;
    }
    // The offset is signed and counts from the record after the jump: bytes FB FF mean 5 back,
    // which makes loops. MoveNext ends the block when the target lies outside it.
    MoveNext(r, static_cast<int16_t>(Get16(r.data)));
}

void DoIf(Run& r) {
    if (r.length < 2) {
        r.endBlock = true;
        return;
    }
    if (r.boolean[0]) MoveNext(r, static_cast<int16_t>(Get16(r.data)));
}

void DoWith(Run& r) {
    if (r.length < 2) {
        r.endBlock = true;
        return;
    }
    const long size = Get16(r.data);
    if (size > r.blockEnd - r.next) {
        r.endBlock = true;
        return;
    }
    // When no scope can be entered, because eight are active or the value has no object, the whole
    // body is stepped over instead of running in the wrong scope.
    if (r.ctx->withDepth >= kVYWithListMax || !r.player.ToObject(r.ops[0])) {
        r.next += size;
        return;
    }
    // The body runs as the next records of the same block. The entry stays in force while the
    // position is within these size bytes, and PurgeWithList removes it at the first action
    // outside them.
    r.ctx->PushWith(r.next, r.next + size, r.ops[0]);
}

void DoDefineFunction(Run& r) {
    const unsigned char* p = r.data;
    const unsigned char* const end = r.next;
    // The record holds a name, a 16-bit parameter count, that many names and a 16-bit body size;
    // the body follows the record. Each part is checked against the record's end before it is
    // read.
    const void* zero = std::memchr(p, 0, static_cast<size_t>(end - p));
    if (!zero) {
        r.endBlock = true;
        return;
    }
    const char* name = reinterpret_cast<const char*>(p);
    const unsigned char* const def = static_cast<const unsigned char*>(zero) + 1;
    p = def;
    if (end - p < 2) {
        r.endBlock = true;
        return;
    }
    const int params = Get16(p);
    p += 2;
    for (int i = 0; i < params; ++i) {
        const void* z = std::memchr(p, 0, static_cast<size_t>(end - p));
        if (!z) {
            r.endBlock = true;
            return;
        }
        p = static_cast<const unsigned char*>(z) + 1;
    }
    if (end - p < 2) {
        r.endBlock = true;
        return;
    }
    const long codeSize = Get16(p);
    // A body that passes the block's end defines nothing and ends the block.
    if (codeSize > r.blockEnd - r.next) {
        r.endBlock = true;
        return;
    }
    const unsigned char* const bodyEnd = r.next + codeSize;
    // Moves past the body before anything below can fail, so that it does not run as part of the
    // enclosing block, even when no function is made.
    r.next = bodyEnd;

    SPlayer& player = r.player;
    ScriptAtom proto, fn;
    if (!proto.NewObject(&player, -1) || !fn.NewObject(&player, -1)) return;
    ScriptObject* protoObj = proto.value.object;
    ScriptObject* fnObj = fn.value.object;
    player.SetObjectProto(protoObj, "Object");
    protoObj->SetSlot("constructor", fn, 0, kVYSlotDontEnum | kVYSlotDontDelete);
    fnObj->SetSlot("prototype", proto, 0, kVYSlotDontEnum | kVYSlotDontDelete);
    // The parameters (from their count) through the body's end: the body follows the record.
    const long headSize = end - def;
    // Head and body are joined in one buffer: one parameter named a and a body of 10 bytes give 2
    // + 2 + 2 + 10 = 16. The buffer is temporary and goes right after SetFunctionData, whether or
    // not that succeeded.
    unsigned char* copy = EngineNewArray<unsigned char>(static_cast<size_t>(headSize + codeSize));
    if (!copy) return;
    std::memcpy(copy, def, static_cast<size_t>(headSize));
    std::memcpy(copy + headSize, end, static_cast<size_t>(codeSize));
    const int stored = fnObj->SetFunctionData(copy, static_cast<int>(headSize + codeSize), r.ctx->constantPool);
    delete[] copy;
    if (!stored) return;
    // A function without a name is a value, so it is pushed here directly; a named one becomes a
    // variable of the target and leaves the stack alone.
    if (!name[0]) {
        player.stack.Push(fn);
        return;
    }
    player.SetVariable(r.target, name, fn, 0);
}

// RunBlock notices a pushed context because the player's top is no longer its own, and returns
// kPushed. Only then must the caller's entry be moved on; in the other cases the same RunBlock
// simply continues with the next record.
void CallCommon(Run& r, ScriptObject* receiver, ScriptThread* thread, const char* name, int count, int construct) {
    // A script function's context is pushed above this one: the caller resumes after the call.
    if (r.player.DoCallFunction(receiver, thread, name, count, construct) == 1) AdvanceEntry(r);
}

void DoCallFunction(Run& r) { CallCommon(r, nullptr, r.target, r.str[0], ScriptDoubleToInt(r.num[1]), 0); }
void DoNewObject(Run& r) { CallCommon(r, nullptr, r.target, r.str[0], ScriptDoubleToInt(r.num[1]), 1); }

void Method(Run& r, int construct) {
    SPlayer& p = r.player;
    const int count = ScriptDoubleToInt(r.num[2]);
    ScriptObject* receiver = p.ToObject(r.ops[1]);
    if (!receiver) {
        // The arguments are still on the stack under the operands. They are removed and undefined
        // takes the place of the result, so the stack has the same depth as after a call that
        // succeeded.
        for (int i = 0; i < count; ++i) p.stack.PopAndDiscard();
        ScriptAtom undefined;
        p.stack.Push(undefined);
        return;
    }
    // A wrapper made for a primitive is held for the call.
    ScriptAtom hold;
    hold.SetScriptObject(receiver);
    const char* name = r.str[0];
    if (p.strict && !r.ctx->swf4Compat && r.kinds[0] == kVYAtomUndefined) name = "";
    ScriptThread* thread = receiver->thread ? receiver->thread : r.target;
    CallCommon(r, receiver, thread, name, count, construct);
}
void DoCallMethod(Run& r) { Method(r, 0); }
void DoNewMethod(Run& r) { Method(r, 1); }

// Only raises the flag. RunBlock then stops, the value stays on the stack for the caller, and
// PopContext or RunActions settles it by the context's kind.
void DoReturn(Run& r) { r.returned = true; }

// Runs the actions of another frame as a call: its blocks are queued in a new frame context, which
// the run loop takes up next. The entries point into the timeline's own tag data; no code is
// copied.
void DoCall(Run& r) {
    SPlayer& p = r.player;
    int frame = 0;
    ScriptThread* t = p.ResolveFrameNum(r.str[0], r.target, &frame);
    if (!t || !t->data) return;
    ActionContext* ctx = EngineNew<ActionContext>(&p);
    if (!ctx || !ctx->Valid()) {
        delete ctx;
        return;
    }
    ActionList* list = &ctx->calledList;
    ctx->actionList = list;
    ctx->kind = kVYContextFrame;
    SParser reader;
    reader.Attach(t->data, t->startOfTags, t->dataLength);
    int shown = 0;
    bool ok = true;
    // Frame n starts after n ShowFrame tags: for frame 2 the tags up to and including the second
    // one are passed. If the data ends first, the list stays empty and the loop pops the context
    // without running anything.
    while (shown < frame) {
        const int code = reader.GetTag(t->dataLength);
        if (code < 0) {
            ok = false;
            break;
        }
        if (code == kVYTagShowFrame) ++shown;
        reader.position = reader.tagEnd;
    }
    while (ok) {
        const int code = reader.GetTag(t->dataLength);
        if (code < 0 || code == kVYTagShowFrame) break;
        if (code == kVYTagDoActionTag) list->PushAction(reader.data + reader.position, reader.data + reader.tagEnd, t);
        reader.position = reader.tagEnd;
    }
    AdvanceEntry(r);
    ctx->enclosing = p.actionContext;
    p.actionContext = ctx;
}

// ---- Variables, objects and members ----

// The run owns its operand strings, so the paths are read in place.
void DoGetVariable(Run& r) {
    ScriptObject* holder = nullptr;
    LookUpVariable(r.player, r.target, r.str[0], r.result, &holder);
}

void DoSetVariable(Run& r) { SetVariablePath(r.player, r.target, r.str[1], r.ops[0], 1); }

void DoDelete(Run& r) {
    ScriptObject* o = r.player.ToObject(r.ops[1]);
    ScriptAtom hold;
    hold.SetScriptObject(o);
    r.result.SetBoolean(o ? o->DeleteSlot(r.str[0]) : 0);
}

void DoDelete2(Run& r) {
    ScriptThread* t = r.target ? r.target : r.player.FindLayer(0);
    r.result.SetBoolean(t && t->object ? t->object->DeleteSlot(r.str[0]) : 0);
}

// The outermost frame context: its locals are the target's variables. A called function's body
// keeps its locals in its activation even when nothing encloses its context (a native or the
// host calling a script function from outside any run: a socket's onData, toString).
bool InBaseContext(Run& r) { return r.ctx->enclosing == nullptr && r.ctx->kind == kVYContextFrame; }

void DoDefineLocal(Run& r) {
    if (InBaseContext(r)) {
        r.player.SetVariable(r.target, r.str[1], r.ops[0], 0);
        return;
    }
    // Inside a call the name goes to the context's own activation object, so it ends with the call
    // and leaves the target's variables untouched.
    if (r.ctx->activation) r.ctx->activation->SetSlot(r.str[1], r.ops[0], 0, kVYSlotDontDelete);
}

void DoDefineLocal2(Run& r) {
    if (InBaseContext(r)) {
        ScriptAtom v;
        ScriptObject* holder = nullptr;
        // A declaration without a value must not wipe one that exists: the variable is set to
        // undefined only when it cannot be found.
        if (!LookUpVariable(r.player, r.target, r.str[0], v, &holder)) {
            ScriptAtom undefined;
            r.player.SetVariable(r.target, r.str[0], undefined, 0);
        }
        return;
    }
    ScriptObject* act = r.ctx->activation;
    if (act && !act->FindVariable(r.str[0])) {
        ScriptAtom undefined;
        act->SetSlot(r.str[0], undefined, 0, kVYSlotDontDelete);
    }
}

void DoInitArray(Run& r) {
    SPlayer& p = r.player;
    const int32_t n = ScriptDoubleToInt(r.num[0]);
    if (n < 0) return;
    ScriptAtom array;
    if (!array.NewObject(&p, n)) return;
    p.SetObjectProto(array.value.object, "Array");
    // Only the values the stack holds become slots; the others would be undefined.
    const int32_t stored = n < p.stack.count ? n : p.stack.count;
    // The value popped first becomes element 0, so the last one pushed comes first in the array.
    // The name buffer takes the ten digits of the largest index and its terminator.
    for (int32_t i = 0; i < stored; ++i) {
        ScriptAtom v;
        p.stack.Pop(v);
        char name[12];
        *std::to_chars(name, name + 11, i).ptr = 0;
        array.value.object->SetSlot(name, v, 0, 0);
    }
    r.result.Copy(array, 0);
}

void DoInitObject(Run& r) {
    SPlayer& p = r.player;
    const int32_t n = ScriptDoubleToInt(r.num[0]);
    if (n < 0) return;
    ScriptAtom object;
    if (!object.NewObject(&p, -1)) return;
    p.SetObjectProto(object.value.object, "Object");
    // Each pair takes two values; pairs past the stack would be undefined under an empty name.
    const int32_t pairs = n < p.stack.count / 2 + 1 ? n : p.stack.count / 2 + 1;
    // With 3 values on the stack and a count of 10 this runs twice: the second pair takes the last
    // value and finds no name left. Within a pair the value lies above its name.
    for (int32_t i = 0; i < pairs; ++i) {
        ScriptAtom v;
        p.stack.Pop(v);
        char* name = p.Pop();
        if (name) object.value.object->SetSlot(name, v, 0, 0);
        FreeStr(name);
    }
    r.result.Copy(object, 0);
}

void DoEnumerate(Run& r) {
    SPlayer& p = r.player;
    ScriptAtom null;
    null.SetNull();
    // Goes on first and so lies below all the names: a script that pops names knows by it where
    // the list ends. It is pushed even when nothing can be enumerated.
    p.stack.Push(null);
    ScriptAtom v;
    ScriptObject* holder = nullptr;
    if (!LookUpVariable(p, r.target, r.str[0], v, &holder)) return;
    if (v.kind == kVYAtomObject) {
        EnumerateVariables(&p, v.value.object);
        return;
    }
    // A movie clip lists its named children before its variables. The atom holds the clip as a
    // path, so it must be found again from the current target and may be gone.
    if (v.kind != kVYAtomMovieClip) return;
    ScriptThread* t = p.FindTargetThread(r.target, v.value.string);
    if (!t || !t->rootObject) return;
    for (SObject* c = t->rootObject->firstChild; c; c = c->next) {
        if (!c->name) continue;
        ScriptAtom name;
        name.SetString(c->name, 1);
        p.stack.Push(name);
    }
    EnumerateVariables(&p, t->object);
}

void DoGetMember(Run& r) {
    ScriptObject* o = r.player.ToObject(r.ops[1]);
    if (!o) return;
    ScriptAtom hold;
    hold.SetScriptObject(o);
    r.player.GetVariable(o, r.str[0], r.result);
}

void DoSetMember(Run& r) {
    SPlayer& p = r.player;
    ScriptObject* o = p.ToObject(r.ops[2]);
    if (!o) return;
    ScriptAtom hold;
    hold.SetScriptObject(o);
    const char* name = r.str[1];
    if (o->origin && StrEqual(name, "scroll")) {
        if (FlashEditText* e = p.editTexts.Lookup(o->origin)) {
            int32_t line = p.ToInt(r.ops[0]);
            line = line == INT32_MIN ? line : line - 1;
            const int most = e->CalcMaxVScrollIndex();
            if (line > most) line = most;
            if (line < 0) line = 0;
            e->SetScrollLine(line);
            e->Modify();
            return;
        }
    }
    if (o->thread) {
        // On a timeline, built-in property names win over variables of the same name; -1 means the
        // name is no property and falls through to the plain slot.
        const int property = p.GetPropertyFromName(name);
        if (property != -1) {
            p.SetPropertyAtom(o->thread, property, r.ops[0]);
            return;
        }
    }
    o->SetSlot(name, r.ops[0], 1, 0);
}


// ---- Movies, frames, targets and properties ----

// The depths of clones and attached sprites, the only ones RemoveSprite removes.
constexpr int32_t kVYFirstScriptDepth = 16384;
constexpr int32_t kVYLastScriptDepth = 1064959;

bool IsRoot(Run& r, ScriptThread* t) { return t && t == r.player.Level0(); }

// A zero-terminated string of the record's operands from at, or null when it runs past them.
const char* RecordString(Run& r, const unsigned char* at) {
    // Operand strings are read in place, so both the start and the terminator must lie before the
    // next record. An empty record fails the first test.
    if (at < r.data || at >= r.next) return nullptr;
    if (!std::memchr(at, 0, static_cast<size_t>(r.next - at))) return nullptr;
    return reinterpret_cast<const char*>(at);
}

void SeekTarget(Run& r, ScriptThread* t, int frame) {
    t->Seek(frame);
    if (IsRoot(r, t)) {
        r.player.timelineMoved = 1;
        r.player.RootStopped(t->currentFrame);
    }
}

void PlayTarget(Run& r, ScriptThread* t) {
    t->Play(1);
    if (IsRoot(r, t)) {
        r.player.timelineMoved = 1;
        r.player.RootPlays(t->currentFrame);
    }
}

void DoNextFrame(Run& r) {
    if (r.target) SeekTarget(r, r.target, r.target->currentFrame + 1);
}
void DoPreviousFrame(Run& r) {
    if (r.target) SeekTarget(r, r.target, r.target->currentFrame - 1);
}
void DoPlay(Run& r) {
    if (r.target) PlayTarget(r, r.target);
}
void DoStop(Run& r) {
    ScriptThread* t = r.target;
    if (!t) return;
    t->StopPlay();
    if (IsRoot(r, t)) {
        r.player.timelineMoved = 1;
        r.player.RootStopped(t->currentFrame);
    }
}
void DoGotoFrame(Run& r) {
    if (r.target && r.length >= 2) SeekTarget(r, r.target, Get16(r.data));
}

// Frame (from 0) is beyond the last frame of t's movie that has fully arrived.
bool NotArrived(ScriptThread* t, int frame) {
    const ScriptPlayer* m = t ? t->movie : nullptr;
    return !m || frame > m->framesLoaded;
}

void DoWaitForFrame(Run& r) {
    if (!r.target || r.length < 3) return;
    // The record's third byte is a number of actions. RunBlock steps over that many records
    // without running them.
    if (NotArrived(r.target, Get16(r.data))) r.skip = r.data[2];
}

void DoGoToLabel(Run& r) {
    const char* label = RecordString(r, r.data);
    if (!r.target || !label) return;
    const int frame = r.target->FindLabel(label, 0);
    if (frame >= 0) SeekTarget(r, r.target, frame);
}

void DoWaitForFrame2(Run& r) {
    if (r.length < 1) return;
    int frame = 0;
    ScriptThread* t = r.player.ResolveFrameNum(r.str[0], r.target, &frame);
    if (t && r.target && NotArrived(r.target, frame)) r.skip = r.data[0];
}

void DoGotoFrame2(Run& r) {
    if (r.length < 1) return;
    const int flags = r.data[0];
    int frame = 0;
    ScriptThread* t = r.target ? r.player.ResolveFrameNum(r.str[0], r.target, &frame) : nullptr;
    if (!t) return;
    // Bit 1 says that a 16-bit number to add follows the flags: flags 3 with 10 after it and frame
    // 4 go to frame 14 and play. Play comes after the seek because for the root a seek reports a
    // stop.
    if (flags & 2) {
        if (r.length < 3) return;
        frame += Get16(r.data + 1);
    }
    SeekTarget(r, t, frame);
    if (flags & 1) PlayTarget(r, t);
}

void SetTargetTo(Run& r, ScriptThread* t, bool none) {
    ActionContext* ctx = r.ctx;
    // A target that was named but not found stays in force as null, so that actions such as play
    // and stop do nothing. Without the flag they would act on the block's own timeline.
    ctx->targetInForce = none ? 0 : 1;
    ctx->targetThread = none ? nullptr : t;
}

void DoSetTarget(Run& r) {
    const char* name = RecordString(r, r.data);
    if (!name || !*name) {
        SetTargetTo(r, nullptr, true);
        return;
    }
    // Looked up from the block's own timeline, not from the target in force, so a second target
    // does not depend on the first.
    SetTargetTo(r, r.thread ? r.player.FindTarget(r.thread->rootObject, name) : nullptr, false);
}

void DoSetTarget2(Run& r) {
    if (!*r.str[0]) {
        SetTargetTo(r, nullptr, true);
        return;
    }
    SetTargetTo(r, r.thread ? r.player.FindTargetThread(r.thread, r.str[0]) : nullptr, false);
}

void DoTargetPath(Run& r) {
    if (r.ops[0].kind != kVYAtomMovieClip || !r.ops[0].value.string) return;
    ScriptThread* t = r.player.FindTargetThread(r.target, r.ops[0].value.string);
    if (!t) return;
    SetResultString(r, r.player.GetTargetPath(t, '.'));
}

// The current target, or the timeline path names from it when path is not empty.
ScriptThread* TimelineOf(Run& r, const char* path) {
    if (!path || !*path) return r.target;
    return r.target ? r.player.FindTargetThread(r.target, path) : nullptr;
}

void DoGetProperty(Run& r) {
    if (ScriptThread* t = TimelineOf(r, r.str[1])) r.player.GetPropertyAtom(t, ScriptDoubleToInt(r.num[0]), r.result);
}

void DoSetProperty(Run& r) {
    r.player.SetPropertyAtom(TimelineOf(r, r.str[2]), ScriptDoubleToInt(r.num[1]), r.ops[0]);
}

void DoCloneSprite(Run& r) {
    const int depth = ScriptDoubleToInt(r.num[0]);
    if (depth < 0) return;
    r.player.CloneSprite(TimelineOf(r, r.str[2]), r.str[1], depth);
}

void DoRemoveSprite(Run& r) {
    ScriptThread* t = TimelineOf(r, r.str[0]);
    if (!t || !t->rootObject) return;
    const int32_t depth = t->rootObject->depth;
    if (depth >= kVYFirstScriptDepth && depth <= kVYLastScriptDepth) r.player.RemoveSprite(t, 0);
}

// The constraint's four numbers come first (even for a missing target), truncated, pixels to twips.
void DoStartDrag(Run& r) {
    SRECT bounds;
    const bool constrained = ScriptDoubleToInt(r.num[2]) == 1;
    if (constrained) {
        const int32_t y2 = ScriptDoubleToInt(r.player.PopNum());
        const int32_t x2 = ScriptDoubleToInt(r.player.PopNum());
        const int32_t y1 = ScriptDoubleToInt(r.player.PopNum());
        const int32_t x1 = ScriptDoubleToInt(r.player.PopNum());
        const auto twips = [](int32_t v) {
            // Widened before the multiplication: 200,000,000 pixels would be 4,000,000,000 twips,
            // more than 32 signed bits hold, and is pinned to INT32_MAX.
            const int64_t t = int64_t{v} * 20;
            return static_cast<int32_t>(t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : t);
        };
        RectSet(twips(x1), twips(y1), twips(x2), twips(y2), &bounds);
    }
    ScriptThread* t = TimelineOf(r, r.str[0]);
    if (!t) return;
    r.player.StartDrag(t, ScriptDoubleToInt(r.num[1]) == 1, constrained ? &bounds : nullptr);
}

void DoEndDrag(Run& r) { r.player.EndDrag(); }

// The "Print:" and "PrintAsBitmap:" targets: the window becomes the slash path of the timeline
// the window names from the current target, when there is one.
char* PrintWindow(Run& r, const char* url, const char* window) {
    if (FSInternalCommand(url) && r.target) {
        if (ScriptThread* t = r.player.FindTargetThread(r.target, window)) {
            if (char* path = r.player.GetTargetPath(t, '/')) return path;
        }
    }
    return CreateStr(window);
}

void DoGetURL(Run& r) {
    const char* url = RecordString(r, r.data);
    const char* window = url ? RecordString(r, reinterpret_cast<const unsigned char*>(url) + std::strlen(url) + 1) : nullptr;
    if (!url || !window) return;
    URLRequest q;
    q.url = CreateStr(url);
    q.window = PrintWindow(r, url, window);
    r.player.AddURLRequest(q);
}

bool HasVariables(ScriptThread* t) { return t && t->object && t->object->firstVariable; }

char* EncodedVariables(Run& r) {
    URLBuilder b;
    EncodeVariables(b, &r.player, r.target->object->firstVariable);
    return b.TakeText();
}

void DoGetURL2(Run& r) {
    if (r.length < 1) return;
    SPlayer& p = r.player;
    // The low six bits choose how variables are sent (1 in the address, 2 as post data) and 0x40
    // says that the window names a timeline. A value of 0x42 does both.
    uint32_t flags = r.data[0];
    const char* url = r.str[1];
    char* window = PrintWindow(r, url, r.str[0]);
    if (!window) return;
    if (flags & 0x40) {
        ScriptThread* t = TimelineOf(r, window);
        // The 0x40 bit is cleared when the window turns out to mean a whole layer, given by its
        // layer name, by a slash or by a timeline whose path is one. Any other timeline keeps the
        // bit and gets its full path as the window, and a name that finds nothing drops the
        // request.
        if (LayerNumber(window, 0) >= 0) {
            flags &= ~0x40u;
        } else if (std::strcmp(window, "/") == 0) {
            flags &= ~0x40u;
            char* w = !t || t->layerDepth == 0 ? CreateStr("_level0") : p.GetTargetPath(t, '/');
            FreeStr(window);
            window = w;
        } else if (t) {
            char* path = p.GetTargetPath(t, '/');
            if (path && std::strcmp(path, "/") == 0) {
                flags &= ~0x40u;
                FreeStr(path);
                path = CreateStr("_level0");
            } else if (path && LayerNumber(path, 0) >= 0) {
                flags &= ~0x40u;
            }
            FreeStr(window);
            window = path;
        } else {
            FreeStr(window);
            return;
        }
    }
    URLRequest q;
    q.window = window;
    q.flags = flags;
    switch (flags & 0x3F) {
        case 1: {
            // The variables go after a '?' (and a '/' after a bare machine name) only when some
            // are encoded: the root's "$version" alone adds nothing.
            char* vars = HasVariables(r.target) ? EncodedVariables(r) : nullptr;
            if (vars && *vars) {
                URLBuilder b;
                b.AppendString(url);
                if (IsMachineNameURL(url)) b.AppendChar('/');
                b.AppendChar('?');
                b.AppendString(vars);
                q.url = b.TakeText();
            } else {
                q.url = CreateStr(url);
            }
            FreeStr(vars);
            break;
        }
        case 2:
            q.url = CreateStr(url);
            if (r.target && r.target->object) q.postData = EncodedVariables(r);
            break;
        default: q.url = CreateStr(url); break;
    }
    if (IsMailtoURL(q.url)) {
        FreeStr(q.postData);
        q.postData = nullptr;
    }
    p.AddURLRequest(q);
}

void DoToggleQuality(Run& r) {
    SPlayer& p = r.player;
    p.autoQuality = 0;
    p.quality = p.quality == 2 ? 0 : 2;
    p.SetCamera(2);
}

void DoStopSounds(Run& r) {
    if (r.player.soundMix) r.player.soundMix->RemoveAll();
}

// The record's operands are a flattened atom container of wired actions, one 'actn' atom each at
// its root. Performed at once, they go to the host as they stand (its calls check every atom);
// collected, each 'actn' becomes a new 'actn' of the host's container with copies of its children,
// until a host call fails (what was copied before stays).
constexpr VYAtomType kVYHostActionAtom = 0x6163746E;  // 'actn'

void CollectHostActions(VYAtomContainer into, VYAtomContainer source) {
    const int16_t count = VYCountChildrenOfType(source, kParentAtomIsContainer, kVYHostActionAtom);
    for (int16_t i = 1; i <= count; ++i) {
        const VYAtom from = VYFindChildByIndex(source, kParentAtomIsContainer, kVYHostActionAtom, i, nullptr);
        if (!from) return;
        VYAtom to = 0;
        if (VYInsertChild(into, kParentAtomIsContainer, kVYHostActionAtom, 0, 0, 0, nullptr, &to) != kErrNone) return;
        VYAtom child = 0;
        for (;;) {
            if (VYNextChildAnyType(source, from, child, &child) != kErrNone) return;
            if (!child) break;
            VYAtomContainer copy = nullptr;
            if (VYCopyAtom(source, child, &copy) != kErrNone) return;
            const VYStatus s = VYInsertChildren(into, to, copy);
            // Disposed before the status is looked at, so a failed insertion does not leak the
            // copy.
            VYDisposeAtomContainer(copy);
            if (s != kErrNone) return;
        }
    }
}

void DoHostActions(Run& r) {
    SPlayer& p = r.player;
    if (!r.target) return;
    if (!p.CollectingHostActions()) {
        Handle h = NewHandle(r.length);
        if (!h) return;
        if (r.length > 0) BlockMoveData(r.data, *h, r.length);
        p.PerformHostActions(h);
        DisposeHandle(h);
        return;
    }
    VYAtomContainer into = p.HostActionContainer();
    VYAtomContainer source = nullptr;
    if (!into || VYNewAtomContainerFromBytes(r.data, static_cast<size_t>(r.length), &source) != kErrNone) return;
    CollectHostActions(into, source);
    VYDisposeAtomContainer(source);
}

// ---- The body table ----

struct BodyEntry {
    uint8_t code;
    ActionBody body;
};
// Order does not matter, since MakeBodyTable spreads the entries by code. A new entry also needs
// its descriptor in kVYActionInfo, or the static_assert below stops the build.
constexpr BodyEntry kBodyList[] = {
    {0x0A, DoAdd},           {0x0B, DoSubtract},      {0x0C, DoMultiply},       {0x0D, DoDivide},
    {0x0E, DoEquals},        {0x0F, DoLess},          {0x10, DoAnd},            {0x11, DoOr},
    {0x12, DoNot},           {0x13, DoStringEquals},  {0x14, DoStringLength},   {0x15, DoStringExtract},
    {0x17, DoPop},           {0x18, DoToInteger},     {0x1C, DoGetVariable},    {0x1D, DoSetVariable},
    {0x21, DoStringAdd},     {0x26, DoTrace},         {0x29, DoStringLess},     {0x30, DoRandomNumber},
    {0x31, DoMBStringLength}, {0x32, DoCharToAscii},  {0x33, DoAsciiToChar},    {0x34, DoGetTime},
    {0x35, DoMBStringExtract}, {0x36, DoMBCharToAscii}, {0x37, DoMBAsciiToChar}, {0x38, DoAction38},
    {0x3A, DoDelete},        {0x3B, DoDelete2},       {0x3C, DoDefineLocal},    {0x3D, DoCallFunction},
    {0x3E, DoReturn},        {0x3F, DoModulo},        {0x40, DoNewObject},      {0x41, DoDefineLocal2},
    {0x42, DoInitArray},     {0x43, DoInitObject},    {0x44, DoTypeOf},         {0x46, DoEnumerate},
    {0x47, DoAdd2},          {0x48, DoLess2},         {0x49, DoEquals2},        {0x4A, DoToNumber},
    {0x4B, DoToString},      {0x4C, DoPushDuplicate}, {0x4D, DoStackSwap},      {0x4E, DoGetMember},
    {0x4F, DoSetMember},     {0x50, DoIncrement},     {0x51, DoDecrement},      {0x52, DoCallMethod},
    {0x53, DoNewMethod},     {0x60, DoBitAnd},        {0x61, DoBitOr},          {0x62, DoBitXor},
    {0x63, DoBitLShift},     {0x64, DoBitRShift},     {0x65, DoBitURShift},     {0x87, DoStoreRegister},
    {0x88, DoConstantPool},  {0x89, DoStrictMode},    {0x94, DoWith},           {0x96, DoPush},
    {0x99, DoJump},          {0x9B, DoDefineFunction}, {0x9D, DoIf},            {0x9E, DoCall},
    {0x04, DoNextFrame},     {0x05, DoPreviousFrame}, {0x06, DoPlay},           {0x07, DoStop},
    {0x08, DoToggleQuality}, {0x09, DoStopSounds},    {0x20, DoSetTarget2},     {0x22, DoGetProperty},
    {0x23, DoSetProperty},   {0x24, DoCloneSprite},   {0x25, DoRemoveSprite},   {0x45, DoTargetPath},
    {0x27, DoStartDrag},     {0x28, DoEndDrag},
    {0x81, DoGotoFrame},     {0x8A, DoWaitForFrame},  {0x8B, DoSetTarget},      {0x8C, DoGoToLabel},
    {0x8D, DoWaitForFrame2}, {0x9F, DoGotoFrame2},    {0x83, DoGetURL},         {0x9A, DoGetURL2},
    {0xAA, DoHostActions},
};

struct BodyTable {
    ActionBody body[256];
};
constexpr BodyTable MakeBodyTable() {
    BodyTable t{};
    for (const BodyEntry& e : kBodyList) t.body[e.code] = e.body;
    return t;
}
constexpr BodyTable kBodies = MakeBodyTable();

// The descriptor table and the bodies agree: every named action but the movie actions has a body,
// every body belongs to a named action, and the movie actions pop and push nothing yet.
constexpr bool TablesAgree() {
    int named = 0;
    for (const ActionInfo& a : kVYActionInfo) {
        const bool body = kBodies.body[a.code] != nullptr;
        if (a.movieAction ? (body || a.args != 0) : !body) return false;
        if (!a.movieAction) ++named;
    }
    int bodies = 0;
    for (int c = 0; c < 256; ++c) {
        if (kBodies.body[c]) ++bodies;
        if (gActionArgTable[c] != 0 && !kBodies.body[c]) return false;
    }
    // Each named action outside the movie group was seen to have a body, so equal counts mean that
    // no body is left without a name.
    return named == bodies;
}
static_assert(TablesAgree(), "the action descriptors and bodies disagree");

// ---- The loop ----

// Pops and converts the operands; false when a string conversion failed (the action is skipped).
bool PopOperands(Run& r, uint16_t desc) {
    SPlayer& p = r.player;
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        const int kind = ActionArg(desc, i);
        if (kind == kVYArgNone) break;
        r.popped = i + 1;
        if (i == 0 && r.deferred) {
            // The string a Push left in its record: read in place, as if popped.
            r.str[0] = const_cast<char*>(r.deferred);
            r.deferred = nullptr;
            r.borrowed = true;
            r.kinds[0] = kVYAtomString;
            continue;
        }
        p.stack.Pop(r.ops[i]);
        r.kinds[i] = r.ops[i].kind;
        switch (kind) {
        // Numbers and Booleans convert alike in every mode.
        case kVYArgBoolean:
            if (r.ops[i].kind == kVYAtomBoolean) r.boolean[i] = r.ops[i].value.boolean ? 1 : 0;
            else r.boolean[i] = p.ToBoolean(r.ops[i]);
            break;
        case kVYArgNumber:
            r.num[i] = r.ops[i].kind == kVYAtomNumber ? r.ops[i].value.number : p.ToNumber(r.ops[i], 0);
            break;
        case kVYArgString:
            if (r.ops[i].kind == kVYAtomString && r.ops[i].value.string) {
                // The popped value is the action's own: its string is taken, not copied.
                r.str[i] = r.ops[i].value.string;
                // Turned into undefined with its value cleared, so that Reset in ReleaseOperands
                // does not free the string that str now owns.
                r.ops[i].value.number = 0;
                r.ops[i].kind = kVYAtomUndefined;
                break;
            }
            r.str[i] = p.ToString(r.ops[i]);
            // The loop goes on, so the remaining operands are still popped and the stack keeps its
            // level; the body is then skipped and no result is pushed.
            if (!r.str[i]) ok = false;
            break;
        case kVYArgPrimitive: {
            // Only an object changes (a primitive is its own).
            if (r.ops[i].kind != kVYAtomObject) break;
            ScriptAtom prim;
            if (p.ToPrimitive(r.ops[i], prim)) r.ops[i].Copy(prim, 1);
            break;
        }
        default: break;
        }
    }
    return ok;
}

// The bodies use only the operands their descriptor pops.
void ReleaseOperands(Run& r) {
    const int popped = r.popped;
    for (int i = 0; i < popped; ++i) {
        r.ops[i].Reset();
        if (char* s = r.str[i]) {
            r.str[i] = nullptr;
            // A borrowed string belongs to the record or the constant pool and must not be freed.
            if (i != 0 || !r.borrowed) FreeStr(s);
        }
    }
    r.popped = 0;
    r.borrowed = false;
    r.result.Reset();
}

void Trace(Run& r, const unsigned char* action, int code) {
    ActionTrace t;
    t.thread = r.thread;
    t.action = action;
    t.code = code;
    t.data = r.data;
    t.length = r.length;
    t.stackDepth = r.player.stack.count;
    r.player.actionTrace(r.player.actionTraceData, t);
}

// How a block stopped: at its end, at a return, because a call put another context on top, or
// because the run was aborted. RunActions decides from it whether the entry is dropped, kept or
// its context popped.
enum BlockEnd { kEnded, kReturned, kPushed, kAborted };

BlockEnd RunBlock(Run& r, const ActionEntry& entry) {
    SPlayer& p = r.player;
    ActionContext* const ctx = r.ctx;
    r.thread = entry.thread;
    // Jumps may go back to the record the block began with, even when it resumes later after a
    // call. An entry without a usable start is bounded by its present position.
    r.blockStart = entry.start && entry.start <= entry.code ? entry.start : entry.code;
    r.blockEnd = entry.end;
    const unsigned char* ip = entry.code;
    const unsigned char* const end = entry.end;
    r.deferred = nullptr;
    if (!ip || !end || end <= ip) return kEnded;
    while (ip < end) {
        const unsigned char* const action = ip;
        // Done before each action, so a With body left by a jump loses its entry just as one that
        // ran to its end.
        if (ctx->withDepth) ctx->PurgeWithList(action);
        const int code = *ip++;
        if (code == kVYActionEnd) break;
        // One frame context can run blocks of several timelines, so the "this" variable is set
        // again when the timeline changes. Contexts of the other kinds are left alone here.
        if (r.thread != ctx->thisThread && ctx->kind == kVYContextFrame && r.thread) {
            ScriptAtom self;
            self.SetMovieClip(p.GetTargetPath(r.thread, '.'), 0);
            if (ctx->activation) ctx->activation->SetSlot("this", self, 0, kVYSlotDontEnum);
            ctx->thisThread = r.thread;
        }
        r.data = ip;
        r.length = 0;
        if (code >= kVYActionHasLength) {
            // Codes from kVYActionHasLength on carry a 16-bit length before their operands: 96 05
            // 00 is a Push with 5 bytes, and the next record lies 8 bytes after its start. A
            // length that passes the block's end ends the block.
            if (end - ip < 2) break;
            r.length = Get16(ip);
            r.data = ip + 2;
            if (r.length > end - r.data) break;
        }
        r.next = r.data + r.length;
        r.endBlock = false;
        if (r.skip > 0) {
            --r.skip;
        } else {
            // Read anew for each action, because a SetTarget in the same block changes it. A
            // target in force may be null.
            r.target = ctx->targetInForce ? ctx->targetThread : r.thread;
            const uint16_t desc = gActionArgTable[code];
            // Nothing may look at the stack between such a Push and its GetVariable: no trace,
            // no with-entries to purge (whose values could run scripts), no stuck check.
            r.mayDefer = code == kVYActionPush && r.next < end && *r.next == kVYActionGetVariable && !p.actionTrace &&
                         ctx->withDepth == 0 && static_cast<uint16_t>(p.actionCounter + 1) != 0;
            if (PopOperands(r, desc)) {
                if (ActionBody body = kBodies.body[code]) body(r);
                // A record that led outside the block pushes no result; nor does a deferred string.
                if (ActionResult(desc) != kVYResultNone && !r.endBlock && !r.deferred) p.stack.PushTake(r.result);
            }
            r.mayDefer = false;
            ReleaseOperands(r);
            if (p.actionTrace) Trace(r, action, code);
        }
        // Skipped actions count too. The counter comes back to 0 once in 65,536 actions, and only
        // then is the check for a stuck script made.
        if (++p.actionCounter == 0) p.CheckScriptStuck();
        if (r.endBlock) return kEnded;
        ip = r.next;
        if (p.scriptAborted) return kAborted;
        // A call has put its context on top. The entry already points past the call, so this
        // function can simply leave; RunActions starts the new context and comes back to the entry
        // later.
        if (p.actionContext != ctx) return kPushed;
        if (r.returned) return kReturned;
    }
    return kEnded;
}

// Unlinks and destroys the top context, leaving the call's result as its kind asks.
void PopContext(Run& r, bool discard) {
    SPlayer& p = r.player;
    ActionContext* ctx = p.actionContext;
    if (!discard) {
        // A function must leave one value on the stack, so ending without a return gives
        // undefined. What a constructor returns is taken off again, and a frame context leaves
        // nothing.
        if (ctx->kind == kVYContextFunction && !r.returned) {
            ScriptAtom undefined;
            p.stack.Push(undefined);
        } else if (ctx->kind == kVYContextConstructor && r.returned) {
            p.stack.PopAndDiscard();
        }
    }
    p.actionContext = ctx->enclosing;
    delete ctx;
    r.resumed = true;
    // Left set, the flag would end the enclosing block after its next action.
    r.returned = false;
}

void DropHead(ActionList* list) {
    // The head stays in the list while its block runs, so that AdvanceEntry can update it, and
    // goes only here. The list may have been emptied meanwhile, hence this test.
    if (list->count <= 0) return;
    --list->count;
    if (list->count > 0) {
        std::memmove(list->entries, list->entries + 1, static_cast<size_t>(list->count) * sizeof(ActionEntry));
    }
}

}  // namespace

const char* ActionName(int code) {
    for (const ActionInfo& a : kVYActionInfo) {
        if (a.code == code) return a.name;
    }
    return nullptr;
}

int RunActions(SPlayer& player, int nested) {
    if (!player.layers) return 0;
    if (player.scriptAborted) {
        player.actionList.Clear();
        return 0;
    }
    // Inside an active run only a nested call goes on. Otherwise nothing runs now and the queued
    // blocks stay in the list.
    if (player.actionDepth > 0 && nested == 0) return 0;
    if (player.actionDepth == 0) player.actionStartTime = GetTime();
    ++player.actionDepth;
    // Too deep a nesting aborts, but control still goes on to the loop below, which pops the
    // contexts this run is responsible for.
    if (player.actionDepth > kVYActionMaxDepth) player.scriptAborted = 1;
    if (!player.actionContext) {
        ActionContext* base = EngineNew<ActionContext>(&player);
        if (!base || !base->Valid()) {
            delete base;
            --player.actionDepth;
            return 0;
        }
        base->actionList = &player.actionList;
        player.actionContext = base;
    }
    // This run ends when the context on top at entry has been popped. A nested run thus handles
    // the context its caller put there and what that calls, and leaves the contexts below to the
    // outer run.
    ActionContext* const stop = player.actionContext->enclosing;
    Run r(player);
    while (player.actionContext != stop) {
        ActionContext* ctx = player.actionContext;
        if (player.scriptAborted) {
            // Every context the run reached goes without running again.
            PopContext(r, true);
            continue;
        }
        ActionList* list = ctx->actionList;
        if (!list || list->count <= 0) {
            PopContext(r, false);
            continue;
        }
        // A copy, because scripts may queue blocks, which can move the array, or blank this entry
        // through RemoveThread while it runs.
        const ActionEntry entry = list->entries[0];
        if (!entry.code) {
            DropHead(list);
            continue;
        }
        // Set for each block, as one list can mix timelines from movies of different versions: in
        // a frame context version 4 gives 1 and version 5 gives 0, while function bodies get 0.
        ctx->swf4Compat = ctx->kind == kVYContextFrame && entry.thread && entry.thread->movie &&
                                  entry.thread->movie->version <= 4
                              ? 1
                              : 0;
        // A fresh block starts without a target in force. One that goes on after a call keeps the
        // target set before it.
        if (!r.resumed) {
            ctx->targetThread = nullptr;
            ctx->targetInForce = 0;
        }
        r.resumed = false;
        r.skip = 0;
        r.ctx = ctx;
        const BlockEnd how = RunBlock(r, entry);
        if (how == kAborted || player.scriptAborted) continue;
        // A return in frame actions has no caller to take its value, so that is dropped and the
        // block counts as ended; the next block still runs.
        if (how == kReturned && ctx->kind == kVYContextFrame) {
            player.stack.PopAndDiscard();
            r.returned = false;
        }
        if (how == kPushed) continue;
        if (!r.returned) {
            // The next block of the same context (or its end, which pops it).
            if (ctx->actionList == list) DropHead(list);
            continue;
        }
        PopContext(r, false);
    }
    if (player.scriptAborted) player.actionList.Clear();
    // GC marks from the stack, the layers and the contexts; a run's registers are not among the
    // roots it names, so they are emptied before it is called.
    for (ScriptAtom& reg : r.registers) reg.Reset();
    if (player.actionDepth == 1) {
        // A run a host call entered with nested = 1 leaves the collection to the runs of the
        // player: its caller still holds values the collector does not see.
        if (nested == 0) player.GC();
        // actionDepth is still 1 here, so a run with nested 0 that a conversion starts is refused
        // and cannot enter this part again.
        player.UpdateEditText();
        if (nested == 0 && player.display) player.display->RemoveUnloadedThreads();
    }
    --player.actionDepth;
    return player.scriptAborted ? 0 : 1;
}

void SPlayer::GC() {
    const int32_t now = GetTime();
    if (!(now - lastCollectTime > kVYCollectIntervalUnits || objectTable.count > collectThreshold)) return;
    objectTable.Mark();
    GCMark(GlobalObject());
    GCMark(&displayRoot);
    for (ScriptThread* t = layers; t; t = t->nextLayer) {
        if (t->object) GCMark(t->object);
    }
    for (ScriptThread* t = assetPlayers; t; t = t->nextLayer) {
        if (t->object) GCMark(t->object);
    }
    stack.MarkRoots();
    // Enclosing contexts are callers waiting to go on, so their locals and with-values are still
    // needed. All the marking must be finished before Sweep.
    for (ActionContext* c = actionContext; c; c = c->enclosing) {
        if (c->activation) GCMark(c->activation);
        for (int i = 0; i < c->withDepth; ++i) GCMarkAtoms(&c->withList[i].value, 1);
    }
    objectTable.Sweep();
    // The next collection by size comes after a quarter more objects: 400 survivors set the limit
    // at 500.
    collectThreshold = objectTable.count + objectTable.count / 4;
    lastCollectTime = now;
}

namespace {

struct ChangedSlots {
    ScriptVariable** slots;
    int count;
    int capacity;
};

void GatherSlot(void* item, uintptr_t data) {
    auto* g = reinterpret_cast<ChangedSlots*>(data);
    if (g->count < g->capacity) g->slots[g->count++] = static_cast<ScriptVariable*>(item);
}

void RefreshSlot(SPlayer* p, ScriptVariable* slot) {
    const char* name = slot->value.origin;
    if (!name || !p->editTexts.Lookup(name)) {
        slot->flags &= static_cast<uint8_t>(~kVYSlotMemberAssigned);
        return;
    }
    char* text = p->ToString(slot->value);
    if (!text) return;
    FlashEditText* focused = p->focusedEdit ? p->focusedEdit->editText : nullptr;
    // Several fields may show the same variable; the index counts through them until Lookup finds
    // no more.
    for (int i = 0; FlashEditText* e = p->editTexts.Lookup(name, i); ++i) {
        // The field being edited keeps what it shows, unless the variable carries the
        // member-assigned mark, which overrides it.
        if (e == focused && !(slot->flags & kVYSlotMemberAssigned)) continue;
        e->SetBuffer(text);
        e->Modify();
    }
    slot->flags &= static_cast<uint8_t>(~kVYSlotMemberAssigned);
    FreeStr(text);
}

}  // namespace

void SPlayer::UpdateEditText() {
    UpdateEditTextFields();
    // The focused field shows its caret.
    if (focusedEdit && focusedEdit->editText) focusedEdit->editText->AutoScroll();
}

void SPlayer::UpdateEditTextFields() {
    const int n = changedVariables.count;
    if (n == 0) return;
    // A value's conversion may run a script that changes or deletes variables: each slot is
    // taken out of the table (and so known to be alive) just before it is refreshed.
    ChangedSlots g{EngineNewArray<ScriptVariable*>(static_cast<size_t>(n)), 0, n};
    // Without memory nothing has been taken from the table, so the slots are still there for the
    // next call.
    if (!g.slots) return;
    // The pointers are gathered first, because refreshing removes entries and may add new ones,
    // which would disturb a walk over the table.
    changedVariables.ForEach(GatherSlot, reinterpret_cast<uintptr_t>(&g));
    for (int i = 0; i < g.count; ++i) {
        void* found = nullptr;
        if (!changedVariables.LookupItem(g.slots[i], &found)) continue;
        changedVariables.RemoveItem(g.slots[i]);
        RefreshSlot(this, g.slots[i]);
    }
    delete[] g.slots;
}

}  // namespace flash
