// Conversions of objects, function calls, the scope chain, variable writes and the natives of
// the casts, ASSetPropFlags, the string case conversions, ASNew and Mouse, over a headless player.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "flash/core/engine_alloc.h"
#include "flash/core/multibyte.h"
#include "flash/script/script_builtins.h"
#include "host/settings/settings.h"
#include "tests/flash/player/splayer_test_player.h"

namespace flash {
namespace {

void AnswerThis(NativeInfo& info) { info.result.Copy(info.thisAtom, 0); }
void AnswerSeven(NativeInfo& info) { info.result.SetNumber(7); }
void AnswerSevenText(NativeInfo& info) { info.result.SetString(const_cast<char*>("seven"), 1); }

class Calls : public ::testing::Test {
protected:
    void SetUp() override {
        strings = EngineLiveStrings();
        p = new TestPlayer;
    }
    void TearDown() override {
        delete p;
        EXPECT_EQ(EngineLiveStrings(), strings) << "strings leaked";
    }
    // A new object, with "valueOf"/"toString" natives when given.
    void MakeObject(ScriptAtom& o, ScriptNativeProc valueOf, ScriptNativeProc toString = nullptr) {
        o.NewObject(p, -1);
        if (valueOf) RegisterNative(p, o.value.object, "valueOf", valueOf, 0);
        if (toString) RegisterNative(p, o.value.object, "toString", toString, 0);
    }
    // A script function: its definition record with the given parameters and a 3-byte body.
    void MakeFunction(ScriptAtom& f, std::initializer_list<const char*> params, ConstantPool* pool) {
        std::string def;
        def += static_cast<char>(params.size());
        def += '\0';
        for (const char* n : params) def += std::string(n) + '\0';
        def += std::string("\x03\x00", 2);
        def += std::string("\x96\x01\x00", 3);
        body = def.size() - 3;
        f.NewObject(p, -1);
        f.value.object->SetFunctionData(reinterpret_cast<const unsigned char*>(def.data()), static_cast<int>(def.size()), pool);
    }
    // The native ASnative(major, minor) made through the global "ASnative".
    void Native(ScriptAtom& out, double major, double minor) {
        ScriptAtom a, b;
        a.SetNumber(minor);
        b.SetNumber(major);
        p->stack.Push(a);
        p->stack.Push(b);
        EXPECT_EQ(p->DoCallFunction(nullptr, nullptr, "ASnative", 2, 0), 0);
        p->stack.Pop(out);
    }
    // Calls f with the arguments pushed last to first; the result popped.
    std::string Call(ScriptAtom& f, std::initializer_list<ScriptAtom*> args, int ctor = 0) {
        for (auto it = std::rbegin(args); it != std::rend(args); ++it) p->stack.Push(**it);
        p->DoCallFunction(f.value.object, nullptr, "", static_cast<int>(args.size()), ctor);
        ScriptAtom r;
        p->stack.Pop(r);
        return std::string(r.TypeOf()) + ":" + p->Str(r);
    }
    TestPlayer* p = nullptr;
    long strings = 0;
    size_t body = 0;
};

TEST_F(Calls, EqualityAndOrderOverTheKinds) {
    ScriptAtom null, undef, nan, ten, tenText, nine, t, oneText, clip, clipText, abc, abd, selfish, seven;
    null.SetNull();
    nan.SetNumber(std::nan(""));
    ten.SetNumber(10);
    nine.SetNumber(9);
    tenText.SetString(const_cast<char*>("10"), 1);
    t.SetBoolean(1);
    oneText.SetString(const_cast<char*>("1"), 1);
    clip.SetMovieClip(const_cast<char*>("_level0.a"), 1);
    clipText.SetString(const_cast<char*>("_level0.a"), 1);
    abc.SetString(const_cast<char*>("abc"), 1);
    abd.SetString(const_cast<char*>("abd"), 1);
    MakeObject(selfish, AnswerThis);  // valueOf answers an object
    MakeObject(seven, AnswerSeven);
    struct Case {
        ScriptAtom* a;
        ScriptAtom* b;
        int equal;
        int less;
    };
    const Case cases[] = {
        {&null, &undef, 1, -1},    {&nan, &nan, 0, -1},       {&ten, &tenText, 1, 0},
        {&t, &oneText, 1, 0},      {&clip, &clipText, 0, -1},  {&selfish, &selfish, 1, 0},
        {&selfish, &ten, 0, 0},    {&abc, &abd, 0, 1},        {&abd, &abc, 0, 0},
        {&tenText, &nine, 0, 0},   {&nine, &tenText, 0, 1},   {&seven, &ten, 0, 1},
        {&seven, &seven, 1, 0},    {&ten, &nan, 0, -1},       {&clip, &clip, 1, -1},
    };
    for (int compat = 0; compat < 2; ++compat) {
        for (int strict = 0; strict < 2; ++strict) {
            p->strict = strict;
            p->InContext(compat, [&] {
                for (const Case& c : cases) {
                    const std::string what = p->Str(*c.a) + " against " + p->Str(*c.b);
                    EXPECT_EQ(p->IsEqual(*c.a, *c.b), c.equal) << what;
                    // null and undefined are 0 unless strict outside compatibility; the clip
                    // is NaN except under compatibility, where it is 0.
                    int less = c.less;
                    if (c.a == &null && !(strict && !compat)) less = 0;
                    if (c.a == &clip && compat) less = 0;
                    EXPECT_EQ(p->IsLessThan(*c.a, *c.b), less) << what << " compat " << compat << " strict " << strict;
                }
            });
        }
    }
}

TEST_F(Calls, ANativeToStringThatConvertsItsThisEnds) {
    ScriptAtom o;
    o.NewObject(p, -1);
    RegisterNative(p, o.value.object, "toString", StringDispatchProc, 0);
    EXPECT_EQ(p->Str(o), "[TYPE OBJECT]");
    EXPECT_EQ(p->nativeDepth, 0);
    EXPECT_EQ(p->stack.count, 0);
}

TEST_F(Calls, ObjectsConvertThroughTheirMethods) {
    ScriptAtom o, plain, fn;
    MakeObject(o, AnswerSeven, AnswerSevenText);
    MakeObject(plain, nullptr);
    Native(fn, 3, 0);
    EXPECT_EQ(p->ToNumber(o, 0), 7);
    EXPECT_EQ(p->Str(o), "seven");
    EXPECT_EQ(p->Str(plain), "[type Object]");
    EXPECT_EQ(p->Str(fn), "[type Function]");
    // Without a valueOf the call answers undefined, which converts as undefined.
    EXPECT_EQ(p->ToNumber(plain, 0), 0);
    p->strict = 1;
    EXPECT_TRUE(std::isnan(p->ToNumber(plain, 0)));
    p->strict = 0;
    EXPECT_EQ(p->ToBoolean(plain), 1);
    ScriptAtom prim;
    EXPECT_EQ(p->ToPrimitive(o, prim), 1);
    EXPECT_EQ(prim.value.number, 7);
    // A value already on the stack is the caller's, not a method's answer.
    ScriptAtom below;
    below.SetNumber(99);
    p->stack.Push(below);
    EXPECT_EQ(p->Str(plain), "[type Object]");
    EXPECT_EQ(p->stack.count, 1);
    p->stack.Clear();
    // Pop and PopNum convert what they take; an empty stack gives undefined.
    p->stack.Push(o);
    p->stack.Push(o);
    EXPECT_EQ(p->Take(p->Pop()), "seven");
    EXPECT_EQ(p->PopNum(), 7);
    EXPECT_EQ(p->Take(p->Pop()), "");
    EXPECT_EQ(p->PopNum(), 0);
    EXPECT_EQ(p->stack.count, 0);
}

TEST_F(Calls, ToObjectWrapsPrimitivesWithTheirOrigin) {
    ScriptAtom n, b, s;
    n.SetNumber(5);
    b.SetBoolean(1);
    s.SetString(const_cast<char*>("five"), 1);
    for (ScriptAtom* v : {&n, &b, &s}) {
        v->SetOrigin(const_cast<char*>("_level0/:v"), 1);
        ScriptAtom out;
        EXPECT_EQ(p->ToObject(*v, out), 1);
        ASSERT_EQ(out.kind, kVYAtomObject);
        EXPECT_STREQ(out.origin, "_level0/:v");
        EXPECT_STREQ(out.value.object->origin, "_level0/:v");
        ASSERT_NE(out.value.object->FindVariable("value"), nullptr);
        EXPECT_TRUE(p->IsEqual(*out.value.object->FindVariable("value"), *v));
    }
    ScriptAtom null, out;
    null.SetNull();
    EXPECT_EQ(p->ToObject(null, out), 0);
    ScriptAtom clip;
    clip.SetMovieClip(const_cast<char*>("_level0.a.b"), 1);
    EXPECT_EQ(p->ToObject(clip), p->Obj(p->b));
}

TEST_F(Calls, ScriptFunctionCallsSetUpTheirContext) {
    ConstantPool* pool = new ConstantPool(reinterpret_cast<const unsigned char*>("\x01\x00x\x00"), 4);
    pool->AddRef();
    ScriptAtom f;
    MakeFunction(f, {"a"}, pool);
    p->level0->object->SetSlot("f", f, 0, 0);
    EXPECT_EQ(pool->refCount, 2);
    for (int n : {3, 0}) {
        for (int i = n; i >= 1; --i) {
            ScriptAtom v;
            v.SetNumber(i);
            p->stack.Push(v);
        }
        ASSERT_EQ(p->DoCallFunction(nullptr, p->level0, "f", n, 0), 1);
        ActionContext* c = p->actionContext;
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, kVYContextFunction);
        EXPECT_EQ(c->constantPool, pool);
        EXPECT_EQ(pool->refCount, 3);
        EXPECT_EQ(p->stack.count, 0);
        ScriptObject* act = c->activation;
        ScriptAtom v;
        ASSERT_TRUE(p->GetVariable(act, "a", v));
        EXPECT_EQ(p->Str(v), n ? "1" : "");
        EXPECT_EQ(v.kind, n ? kVYAtomNumber : kVYAtomUndefined);
        ASSERT_TRUE(p->GetVariable(act, "arguments", v));
        ScriptObject* args = v.value.object;
        EXPECT_EQ(args->length, n);
        if (n) {
            EXPECT_EQ(args->FindVariable("2")->value.number, 3);
        }
        EXPECT_EQ(args->FindVariable("callee")->value.object, f.value.object);
        ASSERT_NE(act->FindVariable("this"), nullptr);
        // The queued body: its code, its end and the caller's timeline.
        ASSERT_EQ(c->actionList->count, 1);
        const ActionEntry& e = c->actionList->entries[0];
        EXPECT_EQ(e.code, f.value.object->functionData + body);
        EXPECT_EQ(e.end, e.code + 3);
        EXPECT_EQ(e.thread, p->level0);
        p->actionContext = c->enclosing;
        delete c;
        EXPECT_EQ(pool->refCount, 2);
    }
    p->level0->object->DeleteSlot("f");
    f.Reset();
    pool->Release();
}

TEST_F(Calls, ConstructorsAndMissingFunctions) {
    ScriptAtom F;
    MakeFunction(F, {}, nullptr);
    p->GlobalObject()->SetSlot("F", F, 0, 0);
    ASSERT_EQ(p->DoCallFunction(nullptr, nullptr, "F", 0, 1), 1);
    EXPECT_EQ(p->actionContext->kind, kVYContextConstructor);
    ASSERT_EQ(p->stack.count, 1);  // the new object, pushed before the body runs
    ScriptObject* made = p->stack.atoms[0].value.object;
    ASSERT_NE(made->firstVariable, nullptr);
    EXPECT_STREQ(made->firstVariable->name, "constructor");
    EXPECT_EQ(made->firstVariable->next, nullptr);
    // ASNew inside the constructor's context and outside it.
    ScriptAtom asnew;
    Native(asnew, 2, 0);
    EXPECT_EQ(Call(asnew, {}), "boolean:true");
    ActionContext* c = p->actionContext;
    p->actionContext = c->enclosing;
    delete c;
    EXPECT_EQ(Call(asnew, {}), "boolean:false");
    p->stack.Clear();
    // An undefined name: its arguments popped and undefined pushed.
    for (int i = 0; i < 3; ++i) p->stack.Push(F);
    EXPECT_EQ(p->DoCallFunction(nullptr, nullptr, "nothere", 3, 0), 0);
    ASSERT_EQ(p->stack.count, 1);
    EXPECT_EQ(p->stack.atoms[0].kind, kVYAtomUndefined);
    p->stack.Clear();
    // A count of 10^9 over an empty stack: cut to 256, all undefined.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(p->DoCallFunction(nullptr, nullptr, "ASnative", 1000000000, 0), 0);
    EXPECT_EQ(p->stack.count, 1);
    EXPECT_EQ(p->DoCallFunction(nullptr, nullptr, "F", 1000000000, 0), 1);
    // The stack holds the one undefined the first call left: 1 + 256 arguments.
    EXPECT_EQ(p->actionContext->activation->FindVariable("arguments")->value.object->length, 1 + 256);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    c = p->actionContext;
    p->actionContext = c->enclosing;
    delete c;
    p->stack.Clear();
}

TEST_F(Calls, MethodsOfClipsAndClipPaths) {
    ScriptAtom m;
    MakeFunction(m, {}, nullptr);
    p->Obj(p->b)->SetSlot("m", m, 0, 0);
    p->Obj(p->b)->SetVariable("x", "bx", 0);
    ASSERT_EQ(p->DoCallFunction(nullptr, p->level0, "a.b.m", 0, 0), 1);
    EXPECT_EQ(p->actionContext->actionList->entries[0].thread, p->b->thread);
    ScriptAtom self;
    ASSERT_TRUE(p->GetVariable(p->actionContext->activation, "this", self));
    EXPECT_EQ(self.kind, kVYAtomMovieClip);
    EXPECT_STREQ(self.value.string, "_level0.a.b");
    ActionContext* c = p->actionContext;
    p->actionContext = c->enclosing;
    delete c;
    EXPECT_EQ(p->Read("/a/b"), "movieclip:_level0.a.b");
    EXPECT_EQ(p->Read("/a/b:x"), "string:bx");
    EXPECT_EQ(p->Take(p->GetVariable(nullptr, "/a/b:x")), "bx");
}

TEST_F(Calls, ScopeChains) {
    ScriptObject* chain[kVYScopeChainRoom + 1];
    EXPECT_EQ(p->GetScopeChain(p->level0, chain), 2);
    EXPECT_EQ(chain[1], p->GlobalObject());
    p->InContext(1, [&] {
        EXPECT_EQ(p->GetScopeChain(p->level0, chain), 1) << "no global object in SWF-4 frames";
        EXPECT_EQ(chain[0], p->level0->object);
    });
    p->InContext(0, [&] {
        ScriptAtom with;
        with.SetNumber(4);
        p->actionContext->PushWith(nullptr, nullptr, with);
        ASSERT_EQ(p->GetScopeChain(p->b->thread, chain), 4);
        EXPECT_EQ(chain[1], p->actionContext->activation);
        EXPECT_EQ(chain[2], p->Obj(p->b));
        EXPECT_EQ(chain[0]->FindVariable("value")->value.number, 4);
    });
    // With-entries leave as the interpreter moves out of their ranges, innermost first.
    const unsigned char code[16] = {};
    p->InContext(0, [&] {
        ScriptAtom o;
        o.NewObject(p, -1);
        ActionContext* c = p->actionContext;
        c->PushWith(code, code + 16, o);
        c->PushWith(code + 2, code + 8, o);
        c->PushWith(code + 4, code + 6, o);
        for (int i = 0; i < 5; ++i) c->PushWith(code + 4, code + 6, o);
        EXPECT_EQ(c->PushWith(code, code + 1, o), 0) << "at most 8";
        p->PurgeWithList(code + 5);
        EXPECT_EQ(c->withDepth, 8);
        p->PurgeWithList(code + 7);
        EXPECT_EQ(c->withDepth, 2);
        p->PurgeWithList(code + 12);
        EXPECT_EQ(c->withDepth, 1);
        p->PurgeWithList(code + 16);
        EXPECT_EQ(c->withDepth, 0);
    });
    char* var = nullptr;
    EXPECT_EQ(p->ResolveVariable("a.b.x", nullptr, &var), p->b->thread);
    EXPECT_EQ(p->Take(var), "x");
    EXPECT_EQ(p->ResolveVariable("../y", p->b->thread, &var), p->a->thread);
    EXPECT_EQ(p->Take(var), "y");
    EXPECT_EQ(p->ResolveVariable("nowhere/z", nullptr, &var), nullptr);
    FreeStr(var);
}

TEST_F(Calls, VariableWritesOnTimelines) {
    p->SetVariable(nullptr, "x", "1", 0);
    ScriptVariable* x = p->level0->object->FindSlot("x");
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->value.origin, "_level0/:x");
    void* found = nullptr;
    EXPECT_TRUE(p->changedVariables.LookupItem(x, &found));
    EXPECT_EQ(x->flags & kVYSlotMemberAssigned, 0);
    p->SetVariable(nullptr, "a/b:y", "2", 1);
    ScriptVariable* y = p->Obj(p->b)->FindSlot("y");
    ASSERT_NE(y, nullptr);
    EXPECT_STREQ(y->value.origin, "_level0/a/b:y");
    EXPECT_EQ(y->flags & kVYSlotMemberAssigned, kVYSlotMemberAssigned);
    // A variable an edit text shows is emptied when deleted, and leaves the changed table.
    RecordingEditText e;
    p->editTexts.Add("_level0/:x", &e);
    EXPECT_TRUE(p->level0->object->DeleteSlot("x"));
    EXPECT_FALSE(p->changedVariables.LookupItem(x, &found));
    ASSERT_EQ(e.log.size(), 2u);
    EXPECT_EQ(e.log[0], "buffer ''");
    EXPECT_EQ(e.log[1], "modify");
    // myText.scroll = 1 scrolls the field bound to myText to its first line.
    RecordingEditText field;
    field.line = 3;
    p->editTexts.Add("_level0/:myText", &field);
    p->SetVariable(nullptr, "myText", "hello", 1);
    ScriptAtom one;
    one.SetNumber(1);
    p->SetVariable(nullptr, "myText.scroll", one, 1);
    EXPECT_EQ(field.line, 0);
    one.SetNumber(99);
    p->SetVariable(nullptr, "myText.scroll", one, 1);
    EXPECT_EQ(field.line, 5) << "limited by the largest scroll index";
    EXPECT_EQ(p->Read("myText.scroll"), "number:6");
    EXPECT_EQ(p->Read("myText.maxscroll"), "number:6");
    p->editTexts.Remove("_level0/:x", &e);
    p->editTexts.Remove("_level0/:myText", &field);
}

TEST_F(Calls, NativesAndTheirTable) {
    ScriptAtom n1, n2, none, one, unknown;
    Native(n1, 3, 0);
    Native(n2, 3, 0);
    ASSERT_EQ(n1.kind, kVYAtomObject);
    EXPECT_EQ(p->IsEqual(n1, n2), 0);
    Native(unknown, 4, 0);
    EXPECT_EQ(unknown.kind, kVYAtomUndefined);
    // A major whose procedure is not filled yet answers as one without an entry.
    for (const NativeDef& def : gNativeDefs) {
        if (def.proc) continue;
        Native(none, def.major, 3);
        EXPECT_EQ(none.kind, kVYAtomUndefined) << def.major;
        break;
    }
    ScriptAtom sine;
    Native(sine, 200, 3);
    ASSERT_EQ(sine.kind, kVYAtomObject);
    EXPECT_EQ(sine.value.object->nativeFunction, &MathDispatchProc);
    ScriptAtom seven;
    seven.SetNumber(7);
    p->stack.Push(seven);
    p->DoCallFunction(nullptr, nullptr, "ASnative", 1, 0);
    p->stack.Pop(one);
    EXPECT_EQ(one.kind, kVYAtomUndefined);
    EXPECT_EQ(NativeToUnsigned(std::nan("")), 2147483648u);
    EXPECT_EQ(NativeToUnsigned(4294967295.0), 4294967295u);
    EXPECT_EQ(NativeToUnsigned(3.9), 3u);

    ScriptAtom str, num, boo, obj, five, t, zero;
    Native(str, 3, 0);
    Native(num, 3, 1);
    Native(boo, 3, 2);
    Native(obj, 3, 3);
    five.SetNumber(5);
    t.SetBoolean(1);
    zero.SetString(const_cast<char*>("0"), 1);
    for (int strict = 0; strict < 2; ++strict) {
        p->strict = strict;
        for (int compat = 0; compat < 2; ++compat) {
            p->InContext(compat, [&] {
                const bool strictRule = strict && !compat;
                EXPECT_EQ(Call(str, {&five}), "string:5");
                EXPECT_EQ(Call(str, {&t}), compat ? "string:1" : "string:true");
                EXPECT_EQ(Call(num, {&t}), "number:1");
                EXPECT_EQ(Call(boo, {&zero}), strictRule ? (compat ? "boolean:1" : "boolean:true") : (compat ? "boolean:0" : "boolean:false"));
                EXPECT_EQ(Call(str, {}), strictRule ? "undefined:undefined" : "undefined:");
            });
        }
    }
    p->strict = 0;
    EXPECT_EQ(Call(obj, {&five}), "object:[type Object]");

    struct Radix {
        double n;
        double radix;
        const char* text;
    };
    for (const Radix& r : {Radix{255, 16, "ff"}, Radix{2.5, 1, "2.5"}, Radix{-2.5, 2, "-10"}, Radix{255, 37, "255"}}) {
        NativeInfo info;
        ScriptAtom arg;
        arg.SetNumber(r.radix);
        info.player = p;
        info.numArgs = 1;
        info.args = &arg;
        info.data = 4;
        info.thisAtom.SetNumber(r.n);
        CastProc(info);
        info.args = nullptr;
        EXPECT_EQ(p->Str(info.result), r.text);
    }
}

TEST_F(Calls, SetPropertyFlags) {
    ScriptAtom o, names, listText, f0, f3;
    o.NewObject(p, -1);
    o.value.object->SetVariable("a", "1", 0);
    o.value.object->SetVariable("b", "1", 0);
    names.NewObject(p, 0);
    names.value.object->SetVariable("0", "b", 0);
    names.value.object->SetVariable("1", "missing", 0);
    listText.SetString(const_cast<char*>("a,b"), 1);
    f0.SetNumber(0);
    f3.SetNumber(3);
    const auto run = [&](ScriptAtom& list, ScriptAtom& f) {
        NativeInfo info;
        ScriptAtom args[3];
        args[0].Copy(o, 0);
        args[1].Copy(list, 0);
        args[2].Copy(f, 0);
        info.player = p;
        info.numArgs = 3;
        info.args = args;
        SetPropertyFlagsProc(info);
        info.args = nullptr;
    };
    run(listText, f3);
    EXPECT_EQ(o.value.object->FindSlot("a")->flags, 0) << "a string list does nothing";
    run(names, f3);
    EXPECT_EQ(o.value.object->FindSlot("a")->flags, 0);
    EXPECT_EQ(o.value.object->FindSlot("b")->flags, 3);
    EXPECT_EQ(o.value.object->FindSlot("missing"), nullptr);
    ScriptAtom null;
    null.SetNull();
    run(null, f0);
    EXPECT_EQ(o.value.object->length, 0) << "an empty array";
    EXPECT_EQ(o.value.object->FindSlot("a")->flags, 0);
    EXPECT_EQ(o.value.object->FindSlot("b")->flags, 3);
    run(null, f3);
    EXPECT_EQ(o.value.object->FindSlot("a")->flags, 3);
}

TEST_F(Calls, CaseConversions) {
    struct Case {
        const char* script;
        const char* in;
        uint32_t data;
        const char* out;
    };
    const Case cases[] = {
        {"0", "abc\xE9Z", 0, "ABC\xE9Z"},
        {"0", "ABC\xC9z", 1, "abc\xC9z"},
        {"1", "a\x82\x61" "b", 0, "A\x82\x61" "B"},  // the trail byte 0x61 stays
        {"1", "a\x82", 0, "A\x82"},                   // a lead byte before the terminator
    };
    for (const Case& c : cases) {
        VYSetUserDefault(kVYScriptKey, c.script);
        ResetPlayerDoubleByteState();
        NativeInfo info;
        info.player = p;
        info.data = c.data;
        info.thisAtom.SetString(const_cast<char*>(c.in), 1);
        StringDispatchProc(info);
        EXPECT_EQ(p->Str(info.result), c.out) << c.in;
    }
    VYRemoveUserDefault(kVYScriptKey);
    ResetPlayerDoubleByteState();
}

TEST_F(Calls, MouseShowAndHide) {
    ScriptAtom show, hide;
    Native(show, 5, 0);
    Native(hide, 5, 1);
    EXPECT_EQ(Call(hide, {}), "number:1");
    EXPECT_EQ(p->mouseShown, 0);
    EXPECT_EQ(Call(hide, {}), "number:0");
    EXPECT_EQ(Call(show, {}), "number:0");
    EXPECT_EQ(p->mouseShown, 1);
    ScriptAtom upd;
    Native(upd, 9, 0);
    Call(upd, {});
    EXPECT_EQ(p->updateAfterEvent, 1);
}

}  // namespace
}  // namespace flash
