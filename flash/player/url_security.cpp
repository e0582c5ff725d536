/*
 * Decides whether a restricted URL request may go by comparing the domain it names with the domain
 * of the movie, and recognizes a few special URL forms. IsSecureRequest settles the cases that
 * need no comparison and resolves scheme-relative URLs by calling itself once more. It leaves the
 * rest to PathDomainsEqual, which cuts private copies down with ExtractSubdomainFromPath. No state
 * is kept between calls, and only ExtractSubdomainFromPath writes to the text it is given.
 */
#include "flash/player/url_security.h"

#include <cstring>

#include "flash/core/engine_strings.h"

namespace flash {

namespace {

const char* const kSecureProtocols[] = {"http://", "https://", "ftp://"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text after a secure protocol prefixing url, or null.
const char* AfterSecureProtocol(const char* url) {
    for (const char* p : kSecureProtocols) {
        if (const char* rest = StripPrefix(url, p)) return rest;
    }
    return nullptr;
}

}  // namespace

void FlashSecurity::ExtractSubdomainFromPath(char* path, int keepFull) {
    if (!path) return;
    const char* host = AfterSecureProtocol(path);
    if (!host) return;
    // host points into path itself, so the ranges overlap and memmove is needed; the extra byte
    // carries the terminator.
    std::memmove(path, host, std::strlen(host) + 1);
    if (char* slash = std::strchr(path, '/')) *slash = 0;
    size_t n = std::strlen(path);
    size_t d = n;
    while (d > 0 && path[d - 1] >= '0' && path[d - 1] <= '9') --d;
    if (d < n && d > 0 && path[d - 1] == ':') {
        path[d - 1] = 0;
        n = d - 1;
    }
    if (n == 0) return;
    int dots = 0;
    bool letter = false;
    for (size_t i = n; i-- > 0;) {
        const char c = path[i];
        if (c == '.') ++dots;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letter = true;
    }
    if (dots > 1 && letter && !keepFull) {
        char* dot = std::strchr(path, '.');
        std::memmove(path, dot + 1, std::strlen(dot + 1) + 1);
    }
}

int FlashSecurity::PathDomainsEqual(const char* a, const char* b) {
    if (!a || !b) return 0;
    char* x = CreateStr(a);
    char* y = CreateStr(b);
    int equal = 0;
    // If either copy fails, equal stays 0, so running out of memory refuses the request.
    if (x && y) {
        ExtractSubdomainFromPath(x, 0);
        ExtractSubdomainFromPath(y, 0);
        equal = StrEqual(x, y) ? 1 : 0;
    }
    FreeStr(x);
    FreeStr(y);
    return equal;
}

int FlashSecurity::IsSecureRequest(const char* url, const char* movieUrl, int restricted) {
    if (!restricted) return 1;
    if (!url) return 0;
    if (movieUrl && (StripPrefix(movieUrl, "file://") || StripPrefix(movieUrl, "res://"))) return 1;
    if (!std::strchr(url, ':')) {
        // A scheme-relative URL names its own host under the movie's scheme; it is judged as that.
        if (url[0] == '/' && url[1] == '/') {
            if (!movieUrl) return 0;
            const char* colon = std::strchr(movieUrl, ':');
            if (!colon) return 0;
            char* scheme = CreateStr(movieUrl, static_cast<long>(colon - movieUrl + 1));
            char* resolved = scheme ? ConcatStr(scheme, url) : nullptr;
            FreeStr(scheme);
            const int ok = resolved ? IsSecureRequest(resolved, movieUrl, restricted) : 0;
            FreeStr(resolved);
            return ok;
        }
        // Any other relative URL stays on the movie's host.
        return 1;
    }
    if (!AfterSecureProtocol(url)) return 0;
    return PathDomainsEqual(url, movieUrl);
}

int IsMailtoURL(const char* url) {
    if (!url) return 0;
    const char* p = url;
    while (*p >= 1 && *p <= 32) ++p;
    // Exactly six characters before the colon also means that the loop below cannot read past the
    // end of the text.
    const char* colon = std::strchr(p, ':');
    if (!colon || colon - p != 6) return 0;
    static const char kMailto[] = "mailto";
    for (int i = 0; i < 6; ++i) {
        if (Lower(p[i]) != kMailto[i]) return 0;
    }
    return 1;
}

int IsMachineNameURL(const char* url) {
    if (!url) return 0;
    const char* s = std::strstr(url, "://");
    return s && !std::strchr(s + 3, '/') ? 1 : 0;
}

const char* FSInternalCommand(const char* url) {
    if (const char* rest = StripPrefix(url, "Print:")) return rest;
    if (const char* rest = StripPrefix(url, "PrintAsBitmap:")) return rest;
    return nullptr;
}

}  // namespace flash
