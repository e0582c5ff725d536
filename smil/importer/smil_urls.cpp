/*
 * Builds URL texts and data references as zero-terminated handles. Because the base is cut back to
 * its last slash, ExpandURLIfRelative can join a relative URL to such a base by plain
 * concatenation. CreateDataRefFromURL leaves the joining to a data handler instead and keeps the
 * unresolved text whenever that handler cannot help.
 */
#include "smil/importer/smil_urls.h"

#include <cstring>
#include <string>

#include "common/names/file_utils.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/memory/memory.h"

namespace smil {

namespace {

constexpr OSType kURLType = FourCC("url ");
constexpr OSType kAliasType = FourCC("alis");

// A handle of the text and its zero byte.
Handle TextHandle(const std::string& text) {
    Handle h = NewHandle(static_cast<Size>(text.size() + 1));
    if (h) std::memcpy(*h, text.c_str(), text.size() + 1);
    return h;
}

// The text of a URL handle, up to its first zero byte or its end.
std::string HandleText(Handle h) {
    if (!h || !*h) return {};
    const auto size = static_cast<size_t>(GetHandleSize(h));
    const void* zero = std::memchr(*h, 0, size);
    return std::string(*h, zero ? static_cast<size_t>(static_cast<const char*>(zero) - *h) : size);
}

// A null handle comes back as an error status, so kErrNone means *out holds at least the zero
// byte.
VYStatus Result(const std::string& text, Handle* out) {
    *out = TextHandle(text);
    return *out ? kErrNone : MemErrorOr(kErrMemFull);
}

}  // namespace

VYStatus CreateBaseURLFromBaseDataRef(Handle dataRef, OSType dataRefType, Handle* outURL) {
    if (!outURL) return kErrParam;
    *outURL = nullptr;
    std::string url;
    if (dataRefType == kURLType) {
        url = HandleText(dataRef);
    } else {
        ComponentInstance dh = nullptr;
        if (VYStatus err = OpenAComponent(GetDataHandler(dataRef, dataRefType, 0), &dh)) return err;
        Handle asURL = nullptr;
        // If either call fails, url stays empty and the function still succeeds, with an empty
        // text as the base.
        if (DataHSetDataRef(dh, dataRef) == kErrNone && DataHGetDataRefAsType(dh, kURLType, &asURL) == kErrNone)
            url = HandleText(asURL);
        DisposeHandle(asURL);
        CloseComponent(dh);
    }
    const size_t slash = url.rfind('/');
    // "dir/sub/a.smi" becomes "dir/sub/". A text with no slash, or one already ending in a slash,
    // is kept whole.
    if (slash != std::string::npos && slash + 1 < url.size()) url.resize(slash + 1);
    return Result(url, outURL);
}

Boolean isAbsoluteURL(const char* text) {
    if (!text) return false;
    const char* colon = std::strchr(text, ':');
    if (!colon || colon == text) return false;
    for (const char* p = text; p < colon; ++p) {
        // Unsigned, so that bytes of 128 and above pass the c >= 90 test instead of comparing as
        // negative. A "/" is refused, which makes "dir/a:b" relative.
        const auto c = static_cast<unsigned char>(*p);
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c >= 90)) return false;
    }
    return true;
}

VYStatus CreateDataRefFromURL(const char* url, Handle baseURL, OSType baseType, Handle* outDataRef,
                              OSType* outDataRefType) {
    if (!url || !outDataRef || !outDataRefType) return kErrParam;
    // A source longer than any URL that can name a file is refused before it is copied.
    if (strnlen(url, kVYLongestFileURLBytes + 1) > kVYLongestFileURLBytes) return kErrBadName;
    *outDataRef = TextHandle(url);
    *outDataRefType = kURLType;
    if (!*outDataRef) return MemErrorOr(kErrMemFull);
    // The text reference made above is already a complete result, so each failure from here on
    // returns kErrNone and leaves it in place.
    if (isAbsoluteURL(url) || !baseURL) return kErrNone;
    ComponentInstance dh = nullptr;
    if (OpenAComponent(GetDataHandler(*outDataRef, kURLType, 0), &dh) != kErrNone) return kErrNone;
    Handle resolved = nullptr;
    if (DataHSetDataRefWithAnchor(dh, baseURL, baseType, *outDataRef) == kErrNone) {
        if (DataHGetDataRefAsType(dh, kAliasType, &resolved) == kErrNone && resolved) {
            *outDataRefType = kAliasType;
        } else {
            // Whatever the alias request left is released and the variable cleared, so the URL
            // request starts from null.
            DisposeHandle(resolved);
            resolved = nullptr;
            if (DataHGetDataRefAsType(dh, kURLType, &resolved) != kErrNone) {
                DisposeHandle(resolved);
                resolved = nullptr;
            }
        }
    }
    CloseComponent(dh);
    // The text handle is given up only once a replacement exists, so *outDataRef is never left
    // null or dangling.
    if (resolved) {
        DisposeHandle(*outDataRef);
        *outDataRef = resolved;
    }
    return kErrNone;
}

VYStatus ExpandURLIfRelative(const char* url, Handle baseURL, Handle* outURL) {
    if (!url || !outURL) return kErrParam;
    *outURL = nullptr;
    if (isAbsoluteURL(url) || url[0] == '#') return Result(url, outURL);
    // A base of "dir/" and "a.mov" give "dir/a.mov". A null base reads as empty text and leaves
    // the URL unchanged.
    return Result(HandleText(baseURL) + url, outURL);
}

VYStatus interpretShowForHREF(Handle text, UInt32 show, const char* target) {
    if (!text) return kErrParam;
    std::string link = HandleText(text);
    if (show == 0) link = "<" + link + "> T<myself>";
    else if (show == 1) link = "<" + link + "> T<" + (target ? target : "_blank") + ">";
    else return kErrNone;
    // link is a separate copy, so the handle can be resized before it is rewritten. The block may
    // move, hence *text is read again afterwards.
    SetHandleSize(text, static_cast<Size>(link.size() + 1));
    // Returning here keeps the copy below from writing past a block that did not grow.
    if (VYStatus err = MemError()) return err;
    std::memcpy(*text, link.c_str(), link.size() + 1);
    return kErrNone;
}

}  // namespace smil
