// Texts from the input (one a line) decoded character by character and as a query into a clip's
// variables, reduced to their domains both ways, judged by the domain rule against a few movie
// URLs, and passed through escape, unescape, parseInt, parseFloat and XML escaping.
#include <cstddef>
#include <cstdint>
#include <string>

#include "flash/core/engine_strings.h"
#include "flash/player/splayer.h"
#include "flash/player/url_security.h"
#include "flash/script/escape_natives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace flash;
    if (size > 4096) return 0;
    HeadlessPlayer p;
    ScriptThread* level0 = p.FindLayer(0);
    SObject* a = p.PlaceObject(level0->rootObject, 1, "a", kVYCharSprite);
    const char* movies[] = {"http://www.example.com/m.swf", "file:///m.swf", "ftp://a.b.c.d/", nullptr, "//x"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t pos = 0;
    for (int i = 0; pos <= text.size(); ++i) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.find('\0') != std::string::npos) continue;
        // Exactly the line and its terminator, so that a read past it is caught.
        char* s = CreateStr(line.c_str());
        if (!s) continue;
        URLBuilder out;
        for (const char* c = s; *c;) c = ExtractCharacter(c, &out);
        DecodeQueryString(a->thread, s);
        for (int keep : {0, 1}) {
            char* copy = CreateStr(s);
            FlashSecurity::ExtractSubdomainFromPath(copy, keep);
            FreeStr(copy);
        }
        FlashSecurity::IsSecureRequest(s, movies[i % 5], 1);
        FlashSecurity::PathDomainsEqual(s, movies[(i + 1) % 5] ? movies[(i + 1) % 5] : "");
        IsMailtoURL(s);
        IsMachineNameURL(s);
        for (uint32_t d : {kVYEscape, kVYUnescape, kVYParseInt, kVYParseFloat, kVYEscapeXML}) {
            NativeInfo info;
            info.player = &p;
            ScriptAtom args[2];
            args[0].SetString(s, 1);
            args[1].SetNumber(i % 40);
            info.args = args;
            info.numArgs = 1 + (i & 1);
            info.data = d;
            EscapeProc(info);
        }
        FreeStr(s);
    }
    URLBuilder vars;
    EncodeVariables(vars, &p, a->thread->object->firstVariable);
    return 0;
}
