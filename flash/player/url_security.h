// The domain rule for restricted URL requests and the small URL tests the URL actions use.
#pragma once

namespace flash {

class FlashSecurity {
public:
    // 1 when the request may go: not restricted, a movie from a "file://" or "res://" URL, a
    // relative URL (no ':'), or a URL of one of the secure protocols in the movie's domain. A
    // scheme-relative "//host/..." has no ':' yet names another host: it is judged as it resolves
    // against the movie's URL (its scheme taken), and refused when it cannot be resolved.
    static int IsSecureRequest(const char* url, const char* movieUrl, int restricted);
    // The domains of a and b (ExtractSubdomainFromPath of copies) equal but for ASCII case.
    static int PathDomainsEqual(const char* a, const char* b);
    // Rewrites path in place to its domain: the protocol stripped, the host cut at '/' and its
    // port dropped, and with more than one dot and a letter (unless keepFull) its first label
    // dropped. A path without a secure protocol stays as it is.
    static void ExtractSubdomainFromPath(char* path, int keepFull);
};

// After leading bytes 1 to 32, the scheme before the first ':' is "mailto" (any case).
int IsMailtoURL(const char* url);
// The URL has "://" and no '/' after it (a scheme and a machine name only).
int IsMachineNameURL(const char* url);
// The command texts "Print:" and "PrintAsBitmap:" (any case): the text after the command, else
// null.
const char* FSInternalCommand(const char* url);

}  // namespace flash
