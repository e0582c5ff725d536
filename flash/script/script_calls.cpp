// Function calls (natives and script-defined functions), the scope chain, and the reading and
// writing of variable paths from a timeline's actions.
#include <charconv>
#include <climits>
#include <cstring>
#include <new>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/player/splayer.h"
#include "flash/script/script_calls.h"

namespace flash {

namespace {

// The most arguments a call takes: what the stack holds and 256 more (undefined).
int CutArgCount(int numArgs, int depth) {
    if (numArgs < 0) return 0;
    const int64_t most = static_cast<int64_t>(depth) + 256;
    return numArgs > most ? static_cast<int>(most) : numArgs;
}

uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// True when an object of a few slots has none that name could find under either case rule (a
// look at its list instead of its table).
bool LacksName(const ScriptObject* o, const char* name) {
    if (o->variables.count > 4) return false;
    const unsigned char first = FoldUpper(static_cast<unsigned char>(name[0]));
    for (const ScriptVariable* v = o->firstVariable; v; v = v->next) {
        if (FoldUpper(static_cast<unsigned char>(v->name[0])) == first && StrEqual(v->name, name)) return false;
    }
    return true;
}

// A plain object (no timeline's, no text's) of a few slots, none of them name or a prototype:
// reading name from it finds nothing, as from a frame's activation object in every scope chain.
bool ReadsNothing(const ScriptObject* o, const char* name) {
    return !o->thread && !o->origin && LacksName(o, name) && LacksName(o, "__proto__");
}

// True when a path holds a delimiter (':', '.' or '/'): a name without one names no clip and no
// target. (Most names are a few letters: a plain loop is quicker than a library scan.)
bool HasDelimiter(const char* path) {
    for (const char* p = path; *p; ++p) {
        if (*p == ':' || *p == '.' || *p == '/') return true;
    }
    return false;
}

}  // namespace

int SPlayer::GetScopeChain(ScriptThread* thread, ScriptObject** chain) {
    if (!thread) thread = FindLayer(0);
    int n = 0;
    ActionContext* c = actionContext;
    const bool compat = c && c->swf4Compat;
    if (compat && thread != libraryThread) {
        if (thread && thread->object) chain[n++] = thread->object;
        chain[n] = nullptr;
        return n;
    }
    if (c) {
        for (int i = c->withDepth - 1; i >= 0 && n < kVYScopeChainRoom - 4; --i) {
            ScriptAtom& v = c->withList[i].value;
            ScriptObject* o = ToObject(v);
            if (!o) continue;
            // A primitive's wrapper is kept in the entry, which then holds it.
            if (v.kind != kVYAtomObject && v.kind != kVYAtomMovieClip) v.SetScriptObject(o);
            chain[n++] = o;
        }
        if (c->activation) chain[n++] = c->activation;
    }
    if (thread && thread->object) chain[n++] = thread->object;
    if (ScriptObject* g = GlobalObject()) chain[n++] = g;
    chain[n] = nullptr;
    return n;
}

int SPlayer::DoCallFunction(ScriptObject* obj, ScriptThread* thread, const char* name, int numArgs, int isConstructor) {
    numArgs = CutArgCount(numArgs, stack.count);
    ScriptAtom function;
    ScriptAtom thisAtom;
    bool found = false;
    if (name && *name) {
        if (obj) {
            found = GetVariable(obj, name, function) != 0;
            thisAtom.SetScriptObject(obj);
        } else {
            found = GetVariable(thread, name, function, thisAtom) != 0;
        }
    } else if (obj) {
        function.SetScriptObject(obj);
        found = true;
    }
    ScriptObject* fn = found && function.kind == kVYAtomObject ? function.value.object : nullptr;
    const auto fail = [&]() {
        for (int i = 0; i < numArgs; ++i) stack.PopAndDiscard();
        ScriptAtom undefined;
        stack.Push(undefined);
        return 0;
    };
    if (!fn) return fail();

    if (isConstructor) {
        if (!thisAtom.NewObject(this, -1)) return fail();
        if (ScriptAtom* proto = fn->FindVariable("prototype")) {
            ScriptAtom p;
            p.Copy(*proto, 0);
            thisAtom.value.object->SetSlot("__proto__", p, 0, kVYSlotDontEnum);
        }
        thisAtom.value.object->SetSlot("constructor", function, 0, kVYSlotDontEnum);
    }

    if (fn->nativeFunction) {
        // Natives that convert their arguments may call back into methods that are natives
        // again (an object whose toString is toUpperCase); the nesting is bounded.
        if (nativeDepth >= kVYNativeNestingMax) return fail();
        NativeInfo info;
        if (numArgs > 0) {
            info.args = new (std::nothrow) ScriptAtom[static_cast<size_t>(numArgs)];
            if (!info.args) return fail();
        }
        for (int i = 0; i < numArgs; ++i) stack.Pop(info.args[i]);
        info.player = this;
        info.thread = thread;
        info.numArgs = numArgs;
        info.isConstructor = isConstructor ? 1 : 0;
        info.thisAtom.Copy(thisAtom, 1);
        info.data = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fn->nativeData));
        ScriptAtom keep;
        keep.Copy(function, 0);  // the function stays alive while its procedure runs
        ++nativeDepth;
        fn->nativeFunction(info);
        --nativeDepth;
        stack.Push(isConstructor ? info.thisAtom : info.result);
        delete[] info.args;
        info.args = nullptr;
        return 0;
    }

    // A script function: its definition record is the parameter count, the names, the code size
    // and the code.
    if (!fn->functionData) return fail();
    const unsigned char* def = fn->functionData;
    const unsigned char* defEnd = def + fn->functionSize;
    if (defEnd - def < 2) return fail();
    const int paramCount = Read16(def);
    const unsigned char* p = def + 2;
    const char* firstParam = reinterpret_cast<const char*>(p);
    for (int i = 0; i < paramCount; ++i) {
        const void* zero = std::memchr(p, 0, static_cast<size_t>(defEnd - p));
        if (!zero) return fail();
        p = static_cast<const unsigned char*>(zero) + 1;
    }
    if (defEnd - p < 2) return fail();
    const int codeSize = Read16(p);
    const unsigned char* code = p + 2;
    const unsigned char* codeEnd = codeSize <= defEnd - code ? code + codeSize : defEnd;

    // The arguments array has its length from the start (as each element stored would make it).
    ScriptAtom argsAtom;
    if (!argsAtom.NewObject(this, numArgs)) return fail();
    ActionContext* ctx = EngineNew<ActionContext>(this);
    if (!ctx || !ctx->Valid()) {
        delete ctx;
        return fail();
    }
    ctx->enclosing = actionContext;
    actionContext = ctx;
    ActionList* list = &ctx->calledList;
    ctx->actionList = list;
    ctx->constantPool = fn->constantPool;
    if (ctx->constantPool) ctx->constantPool->AddRef();
    ScriptObject* act = ctx->activation;
    act->SetSlot("this", thisAtom, 0, 0);
    act->SetSlot("arguments", argsAtom, 0, 0);
    ScriptObject* args = argsAtom.value.object;
    args->SetSlot("callee", function, 0, 0);

    // The names were checked to end inside the record above.
    const char* param = firstParam;
    for (int i = 0; i < numArgs; ++i) {
        ScriptAtom v;
        stack.Pop(v);
        if (i < paramCount) {
            act->SetSlot(param, v, 0, 0);
            param += std::strlen(param) + 1;
        }
        char name[12];
        *std::to_chars(name, name + 11, i).ptr = 0;
        args->SetSlot(name, v, 0, 0);
    }
    for (int i = numArgs; i < paramCount; ++i) {
        ScriptAtom undefined;
        act->SetSlot(param, undefined, 0, 0);
        param += std::strlen(param) + 1;
    }

    ScriptThread* target = thread;
    if (thisAtom.kind == kVYAtomMovieClip) {
        if (ScriptThread* t = FindTarget(nullptr, thisAtom.value.string)) target = t;
    }
    ctx->thisThread = target;
    list->PushAction(code, codeEnd, target);
    ctx->kind = isConstructor ? kVYContextConstructor : kVYContextFunction;
    if (isConstructor) stack.Push(thisAtom);
    return 1;
}

// The scope chain's walk and its tests are folded into the two path functions, which every
// variable read and write of a script goes through.
[[gnu::flatten]] int LookUpVariable(SPlayer& player, ScriptThread* thread, const char* path, ScriptAtom& value,
                                    ScriptObject** holder) {
    *holder = nullptr;
    if (!path) return 0;
    if (!thread) thread = player.FindLayer(0);
    const bool plain = !HasDelimiter(path);
    if (!plain && !player.Compat() && std::strchr(path, '/')) {
        const char* p = path;
        while (*p && *p != ':' && *p != '.') ++p;
        if (!*p) {
            ScriptThread* t = player.FindTargetThread(thread, path);
            if (!t) return 0;
            value.SetScriptObject(t->object);
            return value.kind == kVYAtomMovieClip;
        }
    }
    ScriptObject* chain[kVYScopeChainRoom + 1];
    const int n = player.GetScopeChain(thread, chain);
    char* target = nullptr;
    const char* var = path;
    if (!plain && !player.SplitPath(path, &target, &var)) return 0;
    int result = 0;
    const uint32_t hash = StrHashKey(var);  // once for every object of the chain
    for (int i = 0; i < n && !result; ++i) {
        ScriptObject* o = chain[i];
        if (target) {
            o = player.FindScriptObject(o, target, player.Compat() ? 1 : 0);
            if (!o) continue;
        } else if (ReadsNothing(o, var)) {
            continue;
        }
        if (player.GetVariable(o, var, hash, value)) {
            *holder = o;
            result = 1;
        }
    }
    FreeStr(target);
    return result;
}

int SPlayer::GetVariable(ScriptThread* thread, const char* path, ScriptAtom& value, ScriptAtom& where) {
    ScriptObject* holder = nullptr;
    const int found = LookUpVariable(*this, thread, path, value, &holder);
    if (holder) where.SetScriptObject(holder);
    else if (found) where.Reset();
    return found;
}

char* SPlayer::GetVariable(ScriptThread* thread, const char* path) {
    ScriptAtom value, where;
    if (!GetVariable(thread, path, value, where)) return nullptr;
    return ToString(value);
}

void SPlayer::SetVariable(ScriptThread* thread, const char* path, ScriptAtom& value, int refreshFocused) {
    // The path may belong to a value the set releases: it is read from a copy.
    char* copy = CreateStr(path);
    if (!copy) return;
    SetVariablePath(*this, thread, copy, value, refreshFocused);
    FreeStr(copy);
}

[[gnu::flatten]] void SetVariablePath(SPlayer& player, ScriptThread* thread, const char* path, ScriptAtom& value,
                                      int refreshFocused) {
    if (!path) return;
    if (!thread) thread = player.FindLayer(0);
    char* target = nullptr;
    const char* var = path;
    if (HasDelimiter(path) && !player.SplitPath(path, &target, &var)) return;
    ScriptObject* chain[kVYScopeChainRoom + 1];
    const int n = player.GetScopeChain(thread, chain);
    // The value is held apart: releasing a slot's old value must not take it away.
    ScriptAtom v;
    v.Copy(value, 1);
    const uint32_t hash = StrHashKey(var);
    for (int i = 0; i < n; ++i) {
        ScriptObject* o = chain[i];
        if (target) {
            o = player.FindScriptObject(o, target, player.Compat() ? 1 : 0);
            if (!o) continue;
        }
        if (o->origin && StrEqual(var, "scroll")) {
            if (FlashEditText* e = player.editTexts.Lookup(o->origin)) {
                int line = player.ToInt(v);
                line = line == INT32_MIN ? INT32_MIN : line - 1;
                const int most = e->CalcMaxVScrollIndex();
                if (line > most) line = most;
                if (line < 0) line = 0;
                e->SetScrollLine(line);
                e->Modify();
                break;
            }
        }
        // A clip's property named by the whole path ("_x"), outside SWF-4 compatibility.
        if (!player.Compat() && o->thread && path[0] == '_') {
            const int property = player.GetPropertyFromName(path);
            if (property >= 0) {
                player.SetPropertyAtom(o->thread, property, v);
                break;
            }
        }
        if (i == n - 1 || i == n - 2 || (!LacksName(o, var) && o->FindSlot(var, hash))) {
            o->SetSlot(var, hash, v, refreshFocused, 0);
            break;
        }
    }
    FreeStr(target);
}

void SPlayer::SetVariable(ScriptThread* thread, const char* path, const char* value, int refreshFocused) {
    ScriptAtom v;
    v.SetString(const_cast<char*>(value), 1);
    if (value && v.kind != kVYAtomString) return;
    SetVariable(thread, path, v, refreshFocused);
}

}  // namespace flash
