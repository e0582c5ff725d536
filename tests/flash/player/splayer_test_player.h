// A headless player with a small clip tree for the path, call and conversion tests, a recording
// edit text, and test natives for the global wrapper constructors.
#pragma once

#include <string>
#include <vector>

#include "flash/core/engine_strings.h"
#include "flash/player/splayer.h"

namespace flash {

struct RecordingEditText : FlashEditText {
    int line = 0;
    int maxLine = 5;
    std::vector<std::string> log;
    int ScrollLine() override { return line; }
    void SetScrollLine(int l) override {
        line = l;
        log.push_back("scroll " + std::to_string(l));
    }
    int CalcMaxVScrollIndex() override { return maxLine; }
    void SetVarName() override { log.push_back("varname"); }
    void SetBuffer(const char* t) override { log.push_back(std::string("buffer '") + t + "'"); }
    void Modify() override { log.push_back("modify"); }
};

// Wrapper constructors: called as constructors they store their argument in "value" of the new
// object; called plainly they answer the argument.
inline void WrapperProc(NativeInfo& info) {
    if (info.isConstructor && info.thisAtom.kind == kVYAtomObject) {
        if (info.numArgs > 0) info.thisAtom.value.object->SetSlot("value", info.args[0], 0, 0);
        return;
    }
    if (info.numArgs > 0) info.result.Copy(info.args[0], 0);
}

class TestPlayer : public HeadlessPlayer {
public:
    // Level 0 holds a (depth 1) with b (depth 1) and an unnamed clip (depth 2) inside; level 2
    // holds a clip a. The globals Number, Boolean and String are the wrapper natives.
    TestPlayer() {
        level0 = FindLayer(0);
        a = PlaceObject(level0->rootObject, 1, "a", kVYCharSprite);
        b = PlaceObject(a, 1, "b", kVYCharSprite);
        unnamed = PlaceObject(a, 2, nullptr, kVYCharSprite);
        level2 = OpenLayer(2);
        a2 = PlaceObject(level2->rootObject, 1, "a", kVYCharSprite);
        for (const char* n : {"Number", "Boolean", "String"}) RegisterNative(this, GlobalObject(), n, WrapperProc, 0);
    }
    ScriptObject* Obj(SObject* clip) { return clip->thread->object; }
    std::string Str(ScriptAtom& v) {
        char* s = ToString(v);
        std::string r = s ? s : "<null>";
        FreeStr(s);
        return r;
    }
    std::string Take(char* s) {
        std::string r = s ? s : "<null>";
        FreeStr(s);
        return r;
    }
    // The value of a variable path read from level 0's frame actions, as "kind:text".
    std::string Read(const char* path, ScriptThread* from = nullptr) {
        ScriptAtom v, where;
        if (!GetVariable(from, path, v, where)) return "<none>";
        return std::string(v.TypeOf()) + ":" + Str(v);
    }
    // Runs f inside a frame context of the given compatibility.
    template <class F>
    void InContext(int compat, F f) {
        ActionContext* c = new ActionContext(this);
        c->swf4Compat = compat;
        c->enclosing = actionContext;
        actionContext = c;
        f();
        actionContext = c->enclosing;
        delete c;
    }

    ScriptThread* level0 = nullptr;
    ScriptThread* level2 = nullptr;
    SObject* a = nullptr;
    SObject* b = nullptr;
    SObject* unnamed = nullptr;
    SObject* a2 = nullptr;
};

}  // namespace flash
