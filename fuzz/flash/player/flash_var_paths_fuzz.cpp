// Variable paths from the input (one a line; the first byte picks SWF-4 compatibility and strict
// mode) resolved, canonicalized, read and set on a fixed clip tree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "flash/core/engine_strings.h"
#include "flash/player/splayer.h"

// The tree is built once for each input and kept through all its lines, so a path is resolved
// against whatever earlier lines have set.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace flash;
    if (size < 1 || size > 4096) return 0;
    HeadlessPlayer p;
    ScriptThread* level0 = p.FindLayer(0);
    SObject* a = p.PlaceObject(level0->rootObject, 1, "a", kVYCharSprite);
    SObject* b = p.PlaceObject(a, 1, "b", kVYCharSprite);
    // A sibling of b with no name, which a path cannot spell.
    p.PlaceObject(a, 2, nullptr, kVYCharSprite);
    ScriptThread* level2 = p.OpenLayer(2);
    p.PlaceObject(level2->rootObject, 1, "c", kVYCharSprite);
    p.OpenLayer(3, 0);
    level0->object->SetVariable("s", "a", 0);
    level0->object->SetNumber("n", 5, 0);
    // Gives m a clip value rather than a string, so b can be reached through a variable as well as
    // by its name.
    ScriptAtom clip;
    clip.SetMovieClip(const_cast<char*>("_level0.a.b"), 1);
    level0->object->SetSlot("m", clip, 0, 0);
    ActionContext* c = new ActionContext(&p);
    c->swf4Compat = data[0] & 1;
    p.actionContext = c;
    p.strict = (data[0] >> 1) & 1;
    // The starting points rotate with the line number, the null one included; skipped lines still
    // count.
    ScriptThread* from[] = {nullptr, level0, a->thread, b->thread, level2};
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t pos = 0;
    // With <= an empty text still gives one empty path, and so does the end of a text closed by a
    // line feed: "a" and a line feed give "a", then "".
    for (int i = 0; pos <= text.size(); ++i) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string path = text.substr(pos, end - pos);
        pos = end + 1;
        // c_str() would end such a path at its first zero byte.
        if (path.find('\0') != std::string::npos) continue;
        ScriptThread* t = from[i % 5];
        p.LastDelimiter(path.c_str());
        p.FindScriptObject(level0->object, path.c_str(), static_cast<uint16_t>(i & 3));
        p.FindTargetThread(t, path.c_str());
        // The returned strings belong to the caller, here and below.
        FreeStr(p.CanonicalizeVariableName(t, path.c_str()));
        FreeStr(p.CanonicalizeVariableName2(t, path.c_str()));
        char* var = nullptr;
        p.ResolveVariable(path.c_str(), t, &var);
        FreeStr(var);
        FreeStr(p.GetVariable(t, path.c_str()));
        p.SetVariable(t, path.c_str(), "v", i & 1);
        if (ScriptThread* target = p.FindTargetThread(t, path.c_str())) {
            FreeStr(p.GetTargetPath(target, '/'));
            FreeStr(p.GetTargetPath(target, '.'));
        }
    }
    FreeTargetCache(&p.displayRoot);
    RenameTextFields(&p.displayRoot);
    p.stack.Clear();
    return 0;
}
