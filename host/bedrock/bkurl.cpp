/*
 * Builds, resolves and takes apart URLs, and converts them to and from file-system paths. Input
 * text is escaped to ASCII and passed to MakeURL, which resolves it against an optional base and
 * stores both the given and the resolved form in an immutable BKURL. The accessors split the
 * resolved form again with Parse on demand, and the editing calls change those parts, join them
 * with Compose and make a new URL without a base. Paths go in through FileURLForPath and come out
 * through FilePath, so escaping and decoding of file names happen one segment at a time. Create
 * and Copy results belong to the caller; the Get calls hand out objects the URL still owns.
 */
#include "host/bedrock/bkurl.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/bedrock/bkstring_internal.h"
#include "host/core/status.h"
#include "host/core/unicode.h"
#include "host/files/file_manager.h"

using bedrock::Cast;
using bedrock::Object;

namespace {

// The pieces of a URL, still escaped and without their delimiters. The flags tell an absent piece
// from an empty one: "a?" has a query of no characters, "a" has none, and Compose needs the
// difference to give back the same text.
struct Parts {
    std::string scheme;
    bool hasScheme = false;
    std::string authority;
    bool hasAuthority = false;
    std::string path;
    std::string query;
    bool hasQuery = false;
    std::string fragment;
    bool hasFragment = false;
};

bool IsAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Gives 0 to 15, or -1 when c is not a hex digit; VYPercentEscapeAt relies on the negative value.
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Parts Parse(const std::string& s) {
    Parts p;
    size_t i = 0;
    if (!s.empty() && IsAlpha(s[0])) {
        size_t k = 1;
        while (k < s.size() && (IsAlpha(s[k]) || IsDigit(s[k]) || s[k] == '+' || s[k] == '-' || s[k] == '.'))
            ++k;
        // The run of scheme characters must end at a ':'. In "a/b:c" it stops at '/', so the text
        // has no scheme and is all path.
        if (k < s.size() && s[k] == ':') {
            p.scheme = s.substr(0, k);
            p.hasScheme = true;
            i = k + 1;
        }
    }
    // At the end of the string i equals s.size(), which compare accepts, so "x:" simply has no
    // authority.
    if (s.compare(i, 2, "//") == 0) {
        const size_t end = s.find_first_of("/?#", i + 2);
        p.authority = s.substr(i + 2, (end == std::string::npos ? s.size() : end) - (i + 2));
        p.hasAuthority = true;
        i = end == std::string::npos ? s.size() : end;
    }
    // npos is the largest size_t, so min turns "not found" into the end of the string.
    const size_t pathEnd = std::min(s.find_first_of("?#", i), s.size());
    p.path = s.substr(i, pathEnd - i);
    i = pathEnd;
    if (i < s.size() && s[i] == '?') {
        // Only '#' ends the query; a further '?' is part of it.
        const size_t end = std::min(s.find('#', i), s.size());
        p.query = s.substr(i + 1, end - i - 1);
        p.hasQuery = true;
        i = end;
    }
    if (i < s.size() && s[i] == '#') {
        p.fragment = s.substr(i + 1);
        p.hasFragment = true;
    }
    return p;
}

// The inverse of Parse. It looks at the flags, not at whether a piece is empty, so clearing a flag
// is enough to drop that piece.
std::string Compose(const Parts& p) {
    std::string s;
    if (p.hasScheme) s += p.scheme + ":";
    if (p.hasAuthority) s += "//" + p.authority;
    s += p.path;
    if (p.hasQuery) s += "?" + p.query;
    if (p.hasFragment) s += "#" + p.fragment;
    return s;
}

// RFC 3986 5.2.4: "." and ".." segments of an escaped path. ".." never climbs above the root.
std::string RemoveDotSegments(const std::string& path) {
    std::string in = path, out;
    while (!in.empty()) {
        // Leading "../" and "./" occur only in relative paths; with nothing before them to act on,
        // they are dropped.
        if (in.compare(0, 3, "../") == 0) {
            in.erase(0, 3);
        } else if (in.compare(0, 2, "./") == 0) {
            in.erase(0, 2);
        } else if (in.compare(0, 3, "/./") == 0) {
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? "/" : in.substr(3);
            // Takes the last segment back off the output together with its slash. For "/a/b/../c",
            // out is "/a/b" when "/../c" is reached; in becomes "/c", out is cut to "/a", and the
            // result is "/a/c".
            const size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // Moves one segment with its leading slash, if any, and leaves the next slash in the
            // input, because the tests above match on it.
            const size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            const size_t n = next == std::string::npos ? in.size() : next;
            out += in.substr(0, n);
            in.erase(0, n);
        }
    }
    return out;
}

// RFC 3986 5.2.2: the target of reference ref against the absolute base.
std::string Resolve(const std::string& base, const std::string& ref) {
    const Parts r = Parse(ref);
    if (r.hasScheme) {
        Parts t = r;
        t.path = RemoveDotSegments(r.path);
        return Compose(t);
    }
    const Parts b = Parse(base);
    Parts t;
    t.scheme = b.scheme;
    t.hasScheme = b.hasScheme;
    t.fragment = r.fragment;
    t.hasFragment = r.hasFragment;
    if (r.hasAuthority) {
        t.authority = r.authority;
        t.hasAuthority = true;
        t.path = RemoveDotSegments(r.path);
        t.query = r.query;
        t.hasQuery = r.hasQuery;
    } else {
        t.authority = b.authority;
        t.hasAuthority = b.hasAuthority;
        if (r.path.empty()) {
            t.path = b.path;
            // An empty reference path keeps the base's path, and its query too unless the
            // reference brings one, even an empty one.
            t.query = r.hasQuery ? r.query : b.query;
            t.hasQuery = r.hasQuery || b.hasQuery;
        } else {
            if (r.path[0] == '/') {
                t.path = RemoveDotSegments(r.path);
            } else {
                std::string merged;
                if (b.hasAuthority && b.path.empty()) {
                    merged = "/" + r.path;
                } else {
                    // The reference replaces what follows the base's last slash, so a base
                    // directory must end in '/' to be kept whole.
                    const size_t slash = b.path.rfind('/');
                    merged =
                        (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
                }
                t.path = RemoveDotSegments(merged);
            }
            t.query = r.query;
            t.hasQuery = r.hasQuery;
        }
    }
    return Compose(t);
}

// Characters that stand for themselves in a URL; '%' is checked separately.
bool IsURLCharacter(unsigned char c) {
    if (IsAlpha(static_cast<char>(c)) || IsDigit(static_cast<char>(c))) return true;
    // strchr also finds the terminating NUL, so c == 0 has to be excluded explicitly.
    return std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr && c != 0;
}

// Characters a path segment keeps as they are when it is written into a file URL.
bool IsPathCharacter(unsigned char c) {
    if (IsAlpha(static_cast<char>(c)) || IsDigit(static_cast<char>(c))) return true;
    // '/', '?', '#', '%' and ';' are absent from this set, so in a file name they are escaped and
    // cannot act as URL syntax.
    return c != 0 && std::strchr("-._~!$&'()*+,=:@", c) != nullptr;
}

void AppendEscaped(std::string* out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out->push_back('%');
    out->push_back(kHex[c >> 4]);
    out->push_back(kHex[c & 15]);
}

// Escapes one segment of a file-system path (it holds no '/').
std::string EscapeSegment(const std::string& name) {
    // Works byte by byte, so a non-ASCII character becomes one escape for each of its UTF-8 bytes.
    // "a b%" becomes "a%20b%25".
    std::string out;
    for (unsigned char c : name) {
        if (IsPathCharacter(c))
            out.push_back(static_cast<char>(c));
        else
            AppendEscaped(&out, c);
    }
    return out;
}

// Folds ASCII letters only and does not depend on the locale.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Returns a new string that the caller must release, or null when the bytes do not convert, as can
// happen after percent-decoding.
BKStringRef StringFromUTF8(const std::string& s) {
    std::u16string chars;
    if (!VYUTF8ToUTF16(s.data(), s.size(), &chars)) return nullptr;
    return bedrock::MakeString(std::move(chars));
}

bool StringToUTF8(BKStringRef str, std::string* out) {
    const BKString* s = Cast<BKString>(str);
    return s && VYUTF16ToUTF8(s->chars, out);
}

}  // namespace

// Takes over the caller's reference to string, but base must be retained separately, which MakeURL
// does. The fields are const, so absolute cannot drift from text and base.
struct BKURL : Object {
    static constexpr BKTypeID kTypeID = kBKURLTypeID;
    BKURL(std::string t, BKURLRef b, std::string abs, BKStringRef str)
        : Object(kTypeID), text(std::move(t)), base(b), absolute(std::move(abs)), string(str) {}
    ~BKURL() override {
        BKRelease(base);
        BKRelease(string);
    }
    bool Equals(const Object& other) const override {
        const auto& o = static_cast<const BKURL&>(other);
        return text == o.text && BKEqual(base, o.base);
    }
    BKHashCode Hash() const override { return std::hash<std::string>()(text); }

    const std::string text;      // escaped ASCII, as given
    const BKURLRef base;         // retained, or null
    const std::string absolute;  // text resolved against base
    const BKStringRef string;    // text as a string object, for BKURLGetString
};

namespace {

// A URL from escaped ASCII text; base is retained when the text is relative.
BKURLRef MakeURL(std::string text, BKURLRef base) {
    const BKURL* b = Cast<BKURL>(base);
    // Text with a scheme is complete in itself, so the base is dropped and BKURLGetBaseURL gives
    // null for it.
    if (Parse(text).hasScheme) b = nullptr;
    // Without a base the text is taken unchanged, so absolute may itself be relative and its dot
    // segments stay.
    std::string absolute = b ? Resolve(b->absolute, text) : text;
    BKStringRef str = StringFromUTF8(text);
    if (!str) return nullptr;
    BKURL* url = new (std::nothrow) BKURL(std::move(text), b, std::move(absolute), str);
    if (!url) {
        BKRelease(str);
        return nullptr;
    }
    // Retained only once the URL exists, so the failure paths above have no reference to base to
    // give back. The destructor releases it.
    BKRetain(b);
    return url;
}

// The normalised absolute path bytes of a file URL.
VYStatus FilePath(const BKURL* url, std::string* out) {
    const Parts p = Parse(url->absolute);
    if (!p.hasScheme || !EqualsIgnoringCase(p.scheme, "file")) return kErrInvalidURL;
    if (p.hasAuthority && !p.authority.empty() && !EqualsIgnoringCase(p.authority, "localhost"))
        return kErrInvalidURL;
    if (p.path.empty() || p.path[0] != '/') return kErrInvalidURL;
    std::vector<std::string> parts;
    size_t i = 1;
    // The bound is <= so that the empty piece after a final slash also passes through; it is then
    // dropped like other empty names.
    while (i <= p.path.size()) {
        size_t next = p.path.find('/', i);
        if (next == std::string::npos) next = p.path.size();
        std::string name;
        // Splitting comes before decoding, so an escaped slash, %2F, is seen inside a name and
        // refused below instead of becoming a separator. An escaped ".." (%2E%2E) does count as
        // "..".
        if (!VYPercentDecode(p.path.substr(i, next - i), VYPercentDecoding::kStrict, &name))
            return kErrInvalidURL;
        if (name.find('\0') != std::string::npos || name.find('/') != std::string::npos) return kErrBadName;
        if (name == "..") {
            // ".." at the root stays at the root.
            if (!parts.empty()) parts.pop_back();
        } else if (!name.empty() && name != ".") {
            parts.push_back(std::move(name));
        }
        i = next + 1;
    }
    std::string result;
    for (const std::string& name : parts) {
        result.push_back('/');
        result += name;
    }
    // No names left means the root directory itself.
    if (result.empty()) result.push_back('/');
    *out = std::move(result);
    return kErrNone;
}

BKURLRef FileURLForPath(const std::string& path, bool isDirectory) {
    if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
    std::string text;
    BKURLRef base = nullptr;
    if (path[0] == '/') {
        text = "file://";
    } else {
        // Relative to the current directory, kept as a relative URL on a base of that directory.
        std::vector<char> cwd(4096);
        if (!getcwd(cwd.data(), cwd.size())) return nullptr;
        base = FileURLForPath(std::string(cwd.data()), true);
        if (!base) return nullptr;
    }
    size_t i = 0;
    while (i < path.size()) {
        size_t next = path.find('/', i);
        if (next == std::string::npos) next = path.size();
        text += EscapeSegment(path.substr(i, next - i));
        if (next < path.size()) text += "/";
        i = next + 1;
    }
    if (isDirectory && (text.empty() || text.back() != '/')) text += "/";
    // A relative reference whose first segment holds ':' would read as a scheme: "./" keeps it a path.
    if (base && text.find(':') < text.find('/')) text.insert(0, "./");
    BKURLRef url = MakeURL(std::move(text), base);
    // Drops the reference made here; the new URL holds its own, and if MakeURL failed the base is
    // freed.
    BKRelease(base);
    return url;
}

}  // namespace

BKTypeID BKURLGetTypeID() {
    return kBKURLTypeID;
}

// Characters not allowed in a URL are escaped, so a space becomes "%20", while existing escapes
// stay as they are. A '%' without two hex digits after it, or a NUL, makes the call give null.
BKURLRef BKURLCreateWithString(BKAllocatorRef, BKStringRef urlString, BKURLRef baseURL) {
    std::string utf8;
    if (!StringToUTF8(urlString, &utf8)) return nullptr;
    std::string text;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == 0) return nullptr;
        if (c == '%') {
            if (VYPercentEscapeAt(utf8.data() + i, utf8.size() - i) < 0) return nullptr;
            // Only the '%' is copied here; its two digits pass as ordinary URL characters in the
            // next rounds.
            text.push_back('%');
        } else if (IsURLCharacter(c)) {
            text.push_back(static_cast<char>(c));
        } else {
            AppendEscaped(&text, c);
        }
    }
    return MakeURL(std::move(text), baseURL);
}

BKURLRef BKURLCreateWithFileSystemPath(BKAllocatorRef, BKStringRef filePath, BKURLPathStyle pathStyle,
                                       Boolean isDirectory) {
    std::string path;
    if (pathStyle != kBKURLPOSIXPathStyle || !StringToUTF8(filePath, &path)) return nullptr;
    return FileURLForPath(path, isDirectory);
}

BKURLRef BKURLCreateFromFileSystemRepresentation(BKAllocatorRef, const UInt8* buffer, BKIndex bufLen,
                                                 Boolean isDirectory) {
    if (!buffer || bufLen <= 0) return nullptr;
    // Takes exactly bufLen bytes. FileURLForPath refuses a NUL among them, so bufLen must not
    // count a terminator.
    return FileURLForPath(std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(bufLen)),
                          isDirectory);
}

BKURLRef BKURLCreateFromFSRef(BKAllocatorRef, const FSRef* ref) {
    if (!ref) return nullptr;
    UInt8 path[kFSPathMax];
    if (FSRefMakePath(ref, path, sizeof path) != kErrNone) return nullptr;
    FSCatalogInfo info{};
    if (FSGetCatalogInfo(ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) != kErrNone) return nullptr;
    // The directory flag comes from the catalog, so a URL for a directory gets its trailing slash
    // without the caller saying so.
    const bool isDirectory = info.nodeFlags & kFSNodeIsDirectoryMask;
    return FileURLForPath(reinterpret_cast<const char*>(path), isDirectory);
}

// Gives the text as made, relative if it was relative. The string is not retained for the caller
// and is valid only while the URL holds it.
BKStringRef BKURLGetString(BKURLRef url) {
    const BKURL* u = Cast<BKURL>(url);
    return u ? u->string : nullptr;
}

BKURLRef BKURLGetBaseURL(BKURLRef url) {
    const BKURL* u = Cast<BKURL>(url);
    return u ? u->base : nullptr;
}

BKURLRef BKURLCopyAbsoluteURL(BKURLRef url) {
    const BKURL* u = Cast<BKURL>(url);
    if (!u) return nullptr;
    // A URL without a base is already its own absolute form; the same object is returned with one
    // more reference, so the caller releases it in either case.
    if (!u->base) return static_cast<BKURLRef>(BKRetain(u));
    return MakeURL(u->absolute, nullptr);
}

BKStringRef BKURLCopyScheme(BKURLRef url) {
    const BKURL* u = Cast<BKURL>(url);
    if (!u) return nullptr;
    // Read from the resolved form, so a relative URL reports the scheme of its base.
    const Parts p = Parse(u->absolute);
    return p.hasScheme ? StringFromUTF8(p.scheme) : nullptr;
}

BKStringRef BKURLCopyHostName(BKURLRef url) {
    const BKURL* u = Cast<BKURL>(url);
    if (!u) return nullptr;
    const Parts p = Parse(u->absolute);
    if (!p.hasAuthority) return nullptr;
    std::string host = p.authority;
    const size_t at = host.rfind('@');
    // Removes user information first, as it may hold a ':' of its own: "user:pw@host:80" becomes
    // "host:80", then "host".
    if (at != std::string::npos) host.erase(0, at + 1);
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        // A bracketed address contains colons, so it is cut at ']' and not at the port's colon:
        // "[::1]:80" has ']' at index 4, and three characters from index 1 give "::1".
        host = host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        const size_t colon = host.rfind(':');
        if (colon != std::string::npos) host.erase(colon);
    }
    std::string decoded;
    // Decoded only after the cuts, so an escaped '@' or ':' is not taken for a delimiter.
    if (!VYPercentDecode(host, VYPercentDecoding::kStrict, &decoded) ||
        decoded.find('\0') != std::string::npos)
        return nullptr;
    return StringFromUTF8(decoded);
}

BKStringRef BKURLCopyPath(BKURLRef url) {
    const BKURL* u = Cast<BKURL>(url);
    // The path stays percent-escaped here, unlike the results of BKURLCopyLastPathComponent and
    // BKURLCopyFileSystemPath.
    return u ? StringFromUTF8(Parse(u->absolute).path) : nullptr;
}

BKStringRef BKURLCopyLastPathComponent(BKURLRef url) {
    const BKURL* u = Cast<BKURL>(url);
    if (!u) return nullptr;
    std::string path = Parse(u->absolute).path;
    // One trailing slash is ignored, so "/a/b%20c/" gives "b c". The size test keeps the root "/"
    // whole, and it is returned as "/".
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    const std::string last = (slash == std::string::npos || path == "/") ? path : path.substr(slash + 1);
    std::string name;
    if (!VYPercentDecode(last, VYPercentDecoding::kStrict, &name) || name.find('\0') != std::string::npos ||
        (name.find('/') != std::string::npos && name != "/"))
        return nullptr;
    return StringFromUTF8(name);
}

// Judges by the trailing slash alone; the file system is not asked.
Boolean BKURLHasDirectoryPath(BKURLRef url) {
    const BKURL* u = Cast<BKURL>(url);
    if (!u) return false;
    const std::string path = Parse(u->absolute).path;
    return !path.empty() && path.back() == '/';
}

BKURLRef BKURLCreateCopyAppendingPathComponent(BKAllocatorRef, BKURLRef url, BKStringRef pathComponent,
                                               Boolean isDirectory) {
    const BKURL* u = Cast<BKURL>(url);
    std::string name;
    if (!u || !StringToUTF8(pathComponent, &name) || name.empty() || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return nullptr;
    Parts p = Parse(u->absolute);
    if (p.path.empty() || p.path.back() != '/') p.path += "/";
    p.path += EscapeSegment(name);
    if (isDirectory) p.path += "/";
    return MakeURL(Compose(p), nullptr);
}

BKURLRef BKURLCreateCopyDeletingLastPathComponent(BKAllocatorRef, BKURLRef url) {
    const BKURL* u = Cast<BKURL>(url);
    if (!u) return nullptr;
    Parts p = Parse(u->absolute);
    std::string path = p.path;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (path.empty() || path == "/") {
        p.path = path.empty() ? "../" : "/";
    } else if (slash == std::string::npos) {
        p.path = "./";
    } else {
        // The slash before the removed component stays, marking a directory: "/a/b/" and "/a/b"
        // both give "/a/".
        p.path = path.substr(0, slash + 1);
    }
    p.hasQuery = p.hasFragment = false;
    return MakeURL(Compose(p), nullptr);
}

// *outPath is null after every failure. The status separates a bad argument (kErrParam), a URL
// that names no local file (kErrInvalidURL) and a name that cannot be a path or a string
// (kErrBadName).
VYStatus BKURLCreateFileSystemPath(BKURLRef url, BKStringRef* outPath) {
    if (outPath) *outPath = nullptr;
    const BKURL* u = Cast<BKURL>(url);
    if (!u || !outPath) return kErrParam;
    std::string path;
    if (VYStatus err = FilePath(u, &path)) return err;
    BKStringRef s = StringFromUTF8(path);
    if (!s) return kErrBadName;
    *outPath = s;
    return kErrNone;
}

BKStringRef BKURLCopyFileSystemPath(BKURLRef url, BKURLPathStyle pathStyle) {
    if (pathStyle != kBKURLPOSIXPathStyle) return nullptr;
    BKStringRef path = nullptr;
    return BKURLCreateFileSystemPath(url, &path) == kErrNone ? path : nullptr;
}

// Copies the path's bytes without converting them to a string, so names that are not valid UTF-8
// work here too. The buffer is untouched on failure.
Boolean BKURLGetFileSystemRepresentation(BKURLRef url, Boolean, UInt8* buffer, BKIndex maxBufLen) {
    const BKURL* u = Cast<BKURL>(url);
    std::string path;
    if (!u || !buffer || maxBufLen <= 0 || FilePath(u, &path) != kErrNone) return false;
    // Equality fails as well, because the terminator needs a byte: a path of 4 bytes needs a
    // buffer of 5.
    if (path.size() >= static_cast<size_t>(maxBufLen)) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

Boolean BKURLGetFSRef(BKURLRef url, FSRef* ref) {
    if (!ref) return false;
    UInt8 path[kFSPathMax];
    if (!BKURLGetFileSystemRepresentation(url, true, path, sizeof path)) return false;
    return FSPathMakeRef(path, ref, nullptr) == kErrNone;
}

// Gives the byte value 0 to 255, or -1 when no complete escape starts at text. "%41" gives 4 << 4
// | 1 = 65. The length test comes first so that nothing past the end is read.
int VYPercentEscapeAt(const char* text, size_t length) {
    if (length < 3 || text[0] != '%') return -1;
    const int high = HexValue(text[1]), low = HexValue(text[2]);
    return high < 0 || low < 0 ? -1 : high << 4 | low;
}

// One pass only: "%2541" becomes "%41" and is not decoded again. The result is built in a local
// string, so *out is unchanged when strict decoding fails. The output may contain NUL or '/',
// which callers must check for themselves.
bool VYPercentDecode(std::string_view text, VYPercentDecoding mode, std::string* out) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        const int byte = VYPercentEscapeAt(text.data() + i, text.size() - i);
        if (byte < 0) {
            if (mode == VYPercentDecoding::kStrict) return false;
            // Outside strict mode a stray '%' is kept literally, and the characters after it are
            // read as usual.
            decoded.push_back('%');
            continue;
        }
        decoded.push_back(static_cast<char>(byte));
        // Skips the two digits; the loop's own increment passes the '%'.
        i += 2;
    }
    *out = std::move(decoded);
    return true;
}
