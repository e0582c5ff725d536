// The class library's XML on untrusted text, in a running headless player: the input (at most
// 64 KB, cut at its first NUL) parsed by new XML(text) (the tokenizer and the library's tree
// building), printed by toString, deep-cloned by cloneNode(true) and the clone printed; the first
// byte's low bit sets ignoreWhite first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bundle/bundle.h"
#include "flash/player/splayer.h"
#include "flash/script/script_object.h"
#include "flash/script/script_xml.h"
#include "host/core/status.h"

namespace {

using flash::ScriptAtom;
using flash::ScriptObject;

// obj's function name with one argument (none when arg is null); out gets the value.
void Call(flash::SPlayer& p, ScriptObject* obj, const char* name, ScriptAtom* arg, ScriptAtom& out, int construct) {
    if (arg) p.stack.Push(*arg);
    flash::CallOnLevel0(&p, obj, name, arg ? 1 : 0, construct, &out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size == 0 || size > (64 << 10)) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    flash::HeadlessPlayer p;
    ScriptObject* global = p.GlobalObject();
    if (!global || !global->FindVariable("XML")) std::abort();  // the library did not load

    ScriptAtom doc;
    Call(p, global, "XML", nullptr, doc, 1);
    if (doc.kind != flash::kVYAtomObject) return 0;
    ScriptObject* x = doc.value.object;
    ScriptAtom white;
    white.SetBoolean(data[0] & 1);
    x->SetSlot("ignoreWhite", white, 0, 0);
    ScriptAtom src, r;
    src.SetString(const_cast<char*>(text.c_str()), 1);
    Call(p, x, "parseXML", &src, r, 0);
    ScriptAtom status;
    p.GetVariable(x, "status", status);
    if (status.kind != flash::kVYAtomNumber || status.value.number > 0 || status.value.number < -10) std::abort();

    ScriptAtom printed, clone, deep, reprinted;
    Call(p, x, "toString", nullptr, printed, 0);
    deep.SetBoolean(1);
    Call(p, x, "cloneNode", &deep, clone, 0);
    if (clone.kind == flash::kVYAtomObject) Call(p, clone.value.object, "toString", nullptr, reprinted, 0);
    return 0;
}
