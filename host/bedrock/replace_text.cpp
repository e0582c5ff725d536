/*
 * The replacement is built in a private copy of the text; the handle is resized and rewritten
 * once, at the end, and only when something matched.
 */
#include "host/bedrock/replace_text.h"

#include <cstring>
#include <string>

#include "host/core/status.h"
#include "host/memory/memory.h"

SInt32 ReplaceText(Handle baseText, Handle substitutionText, ConstStringPtr key) {
    if (!baseText || !*baseText || !key) return kErrParam;
    if (key[0] == 0) return 0;
    const std::string k(reinterpret_cast<const char*>(key + 1), key[0]);
    const std::string sub = substitutionText && *substitutionText
                                ? std::string(*substitutionText, static_cast<size_t>(GetHandleSize(substitutionText)))
                                : std::string();
    std::string text(*baseText, static_cast<size_t>(GetHandleSize(baseText)));
    SInt32 count = 0;
    for (size_t at = text.find(k); at != std::string::npos; at = text.find(k, at + sub.size())) {
        text.replace(at, k.size(), sub);
        ++count;
    }
    if (count == 0) return 0;
    if (VYStatus err = VYSetHandleSize(baseText, static_cast<Size>(text.size()))) return err;
    // The handle is dereferenced afresh here because resizing may have moved its block, so a
    // pointer taken before the resize could be stale.
    if (!text.empty()) std::memcpy(*baseText, text.data(), text.size());
    return count;
}
