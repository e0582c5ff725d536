// The movie toolbox's security policy: which data references a movie's data handlers may be
// given (see host/movies/movies.h).
#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/bedrock/bkurl.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies_internal.h"
#include "host/net/net_policy.h"

struct VYSecurityPolicyRecord {
    std::atomic<int> references{1};
    bool fromOutside = false;
    // A movie opened from a file: its own file (an absolute path without "." or ".." or links
    // where they could be resolved) and that file's folder, with a trailing '/'.
    bool fromFile = false;
    std::string ownFile;
    std::string ownFolder;
    // A movie read from a network URL: that URL.
    bool fromURL = false;
    std::string ownURL;
    std::atomic<bool> follow{false};  // references that leave the movie's file are followed
};

namespace {

std::atomic<bool> gFollowByDefault{false};

constexpr OSType kAlias = FourCC("alis");
constexpr OSType kURL = FourCC("url ");
constexpr OSType kNull = FourCC("null");

// The path with "." and ".." taken out and repeated separators joined; false when ".." would
// climb above the first `floor` segments (the folder a relative path starts from).
bool normalize(const std::vector<std::string>& segments, size_t floor, std::vector<std::string>* out) {
    for (const std::string& s : segments) {
        if (s.empty() || s == ".") continue;
        if (s == "..") {
            if (out->size() <= floor) return false;
            out->pop_back();
            continue;
        }
        out->push_back(s);
    }
    return true;
}

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = path.find('/', from);
        parts.push_back(path.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

std::string join(const std::vector<std::string>& segments) {
    std::string out;
    for (const std::string& s : segments) {
        out += '/';
        out += s;
    }
    return out.empty() ? "/" : out;
}

// The file a path names, links resolved when it exists; otherwise the path as it stands.
std::string canonical(const std::string& path) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf)) return buf;
    return path;
}

// A URL path segment with its escapes decoded; false for a malformed escape, or one that
// decodes to NUL or '/' (which would change which file the name means).
bool decodeSegment(const std::string& s, std::string* out) {
    return VYPercentDecode(s, VYPercentDecoding::kStrict, out) && out->find('\0') == std::string::npos &&
           out->find('/') == std::string::npos;
}

// The decoded segments of a URL path (query and fragment dropped).
bool decodePath(std::string path, std::vector<std::string>* segments) {
    const size_t end = path.find_first_of("?#");
    if (end != std::string::npos) path.resize(end);
    for (const std::string& raw : split(path)) {
        std::string s;
        if (!decodeSegment(raw, &s)) return false;
        segments->push_back(s);
    }
    return true;
}

// The text of a 'url ' reference: its bytes up to the first NUL.
std::string urlText(Handle h) {
    if (!h || !*h) return {};
    const Size size = GetHandleSize(h);
    return std::string(*h, strnlen(*h, static_cast<size_t>(size)));
}

// The scheme of a URL ("file", "data", ...), lower-cased; empty for a relative reference.
std::string schemeOf(const std::string& url) {
    size_t i = 0;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) ||
                              (i > 0 && (url[i] == '+' || url[i] == '-' || url[i] == '.'))))
        ++i;
    if (i == 0 || i >= url.size() || url[i] != ':' || !std::isalpha(static_cast<unsigned char>(url[0])))
        return {};
    std::string s = url.substr(0, i);
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string shortened(const std::string& s) {
    return s.size() <= 96 ? s : s.substr(0, 93) + "...";
}

// What a reference read from a movie opened from a file names, for the judgement.
enum class Target { kOwnFile, kOtherFile, kClimbsOut, kNothing, kUnreadable };

// The local path a file URL or a relative reference names, taken from the movie's folder for
// a relative one.
Target urlTarget(const VYSecurityPolicyRecord& p, const std::string& url, std::string* path) {
    const std::string scheme = schemeOf(url);
    if (scheme == "data") return Target::kNothing;
    std::vector<std::string> segments, normal;
    if (scheme.empty()) {
        if (!url.empty() && url[0] == '/') {  // an absolute path in the movie's own scheme
            if (!decodePath(url, &segments)) return Target::kUnreadable;
        } else {
            std::vector<std::string> relative;
            if (!decodePath(url, &relative)) return Target::kUnreadable;
            segments = split(p.ownFolder.substr(0, p.ownFolder.size() - 1));
            const size_t floor = normalize(segments, 0, &normal) ? normal.size() : 0;
            segments = normal;
            normal.clear();
            segments.insert(segments.end(), relative.begin(), relative.end());
            if (!normalize(segments, floor, &normal)) return Target::kClimbsOut;
            *path = join(normal);
            // A link in the folder may lead out of it as surely as "..".
            const std::string real = canonical(*path);
            if (real.compare(0, p.ownFolder.size(), p.ownFolder) != 0) return Target::kClimbsOut;
            return real == p.ownFile ? Target::kOwnFile : Target::kOtherFile;
        }
    } else if (scheme == "file") {
        std::string rest = url.substr(5);
        if (rest.rfind("//", 0) == 0) {
            const size_t slash = rest.find('/', 2);
            const std::string host =
                rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
            if (!host.empty() && host != "localhost") return Target::kOtherFile;
            rest = slash == std::string::npos ? "/" : rest.substr(slash);
        }
        if (!decodePath(rest, &segments)) return Target::kUnreadable;
    } else {
        return Target::kOtherFile;  // another scheme: not the movie's file
    }
    normalize(segments, 0, &normal);
    *path = canonical(join(normal));
    return *path == p.ownFile ? Target::kOwnFile : Target::kOtherFile;
}

VYStatus judge(const VYSecurityPolicyRecord* p, Handle dataRef, OSType type, std::string* why) {
    // The reason names what the reference names: "'file:///x' leaves the movie's file".
    auto refuse = [why](const std::string& named, const char* reason) {
        if (why) {
            why->assign(1, '\'');
            // A network URL is shown without its user name, password and query.
            why->append(shortened(VYParseNetworkURL(named, nullptr) ? VYNetworkURLForLog(named) : named));
            why->append("' ");
            why->append(reason);
        }
        return kErrPermission;
    };
    if (p->fromOutside && DataRefNamesProcessMemory(type, dataRef))
        return refuse(FourCCString(type),
                      "names memory of this process, which a movie from outside never uses");
    // A handle reference that carries its own bytes reads nothing outside the movie.
    if (type == kHandleDataRefType) return kErrNone;
    if (type == kNull) return kErrNone;
    const bool follow = p->follow.load(std::memory_order_relaxed);
    if (p->fromURL) {
        // Its own URL and "data:" URLs stay in the movie; anything else leaves it.
        const std::string named = type == kURL ? urlText(dataRef) : FourCCString(type);
        if (type == kURL && (named == p->ownURL || schemeOf(named) == "data")) return kErrNone;
        return follow ? kErrNone : refuse(named, "leaves the movie's URL");
    }
    if (!p->fromFile) return kErrNone;
    std::string path;
    std::string named;
    Target target = Target::kOtherFile;
    if (type == kURL) {
        named = urlText(dataRef);
        target = urlTarget(*p, named, &path);
    } else if (type == kAlias) {
        std::string aliasPath;
        if (FSCopyAliasInfo(dataRef, nullptr, nullptr, &aliasPath, nullptr, nullptr) == kErrNone) {
            named = aliasPath;
            path = canonical(aliasPath);
            target = path == p->ownFile ? Target::kOwnFile : Target::kOtherFile;
        } else {
            named = "alis";
        }
    } else {
        named = FourCCString(type);
    }
    switch (target) {
        case Target::kOwnFile:
        case Target::kNothing:
            return kErrNone;
        case Target::kClimbsOut:
            return refuse(named, "climbs out of the movie's folder");
        case Target::kUnreadable:
            return refuse(named, "is not a reference to a file");
        case Target::kOtherFile:
            return follow ? kErrNone : refuse(named, "leaves the movie's file");
    }
    return kErrNone;
}

}  // namespace

VYSecurityPolicy VYNewSecurityPolicy(Boolean fromOutside) {
    auto* p = new (std::nothrow) VYSecurityPolicyRecord;
    if (p) p->fromOutside = fromOutside != 0;
    return p;
}

VYSecurityPolicy VYNewFileMovieSecurityPolicy(const char* ownFile) {
    if (!ownFile || ownFile[0] != '/') return nullptr;
    auto* p = new (std::nothrow) VYSecurityPolicyRecord;
    if (!p) return nullptr;
    try {
        p->fromOutside = true;
        p->fromFile = true;
        std::vector<std::string> normal;
        normalize(split(ownFile), 0, &normal);
        p->ownFile = canonical(join(normal));
        p->ownFolder = p->ownFile.substr(0, p->ownFile.rfind('/') + 1);
    } catch (const std::bad_alloc&) {
        delete p;
        return nullptr;
    }
    p->follow = gFollowByDefault.load();
    return p;
}

VYSecurityPolicy VYNewURLMovieSecurityPolicy(const char* ownURL) {
    if (!ownURL) return nullptr;
    auto* p = new (std::nothrow) VYSecurityPolicyRecord;
    if (!p) return nullptr;
    try {
        p->fromOutside = true;
        p->fromURL = true;
        p->ownURL = ownURL;
    } catch (const std::bad_alloc&) {
        delete p;
        return nullptr;
    }
    p->follow = gFollowByDefault.load();
    return p;
}

void VYRetainSecurityPolicy(VYSecurityPolicy policy) {
    if (policy) policy->references.fetch_add(1, std::memory_order_relaxed);
}
void VYReleaseSecurityPolicy(VYSecurityPolicy policy) {
    if (policy && policy->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete policy;
}

VYStatus VYSecurityPolicyCanUseDataRef(VYSecurityPolicy policy, Handle dataRef, OSType dataRefType) {
    if (!policy) return kErrParam;
    try {
        return judge(policy, dataRef, dataRefType, nullptr);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
}

VYStatus VYSecurityPolicyExplainDataRef(VYSecurityPolicy policy, Handle dataRef, OSType dataRefType,
                                     std::string* why) {
    if (!policy) return kErrParam;
    try {
        return judge(policy, dataRef, dataRefType, why);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
}

VYStatus VYSecurityPolicyResolveDataRef(VYSecurityPolicy policy, Handle dataRef, OSType dataRefType,
                                     Handle* resolved) {
    if (!resolved) return kErrParam;
    *resolved = nullptr;
    if (!policy) return kErrParam;
    if (!policy->fromFile || dataRefType != kURL) return kErrNone;
    try {
        const std::string url = urlText(dataRef);
        if (!schemeOf(url).empty() || (!url.empty() && url[0] == '/')) return kErrNone;
        std::string path;
        const Target target = urlTarget(*policy, url, &path);
        if (target == Target::kClimbsOut) return kErrPermission;
        if (target != Target::kOwnFile && target != Target::kOtherFile) return kErrNone;
        Handle made = nullptr;
        if (VYStatus err = VYNewFileURLDataRef(path.c_str(), &made)) return err;
        *resolved = made;
        return kErrNone;
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
}

void VYSecurityPolicySetFollowDataReferences(VYSecurityPolicy policy, Boolean follow) {
    if (policy) policy->follow = follow != 0;
}
Boolean VYSecurityPolicyFollowsDataReferences(VYSecurityPolicy policy) {
    return policy && policy->follow.load();
}

void VYSetMoviesFollowDataReferences(Boolean follow) {
    gFollowByDefault = follow != 0;
}
Boolean VYGetMoviesFollowDataReferences() {
    return gFollowByDefault.load();
}

VYStatus VYGetMovieSecurityPolicy(Movie movie, VYSecurityPolicy* policy) {
    if (GetMovieTimeScale(movie) == 0) return GetMoviesError();  // not a live movie
    if (!policy) {
        SetMoviesError(kErrParam);
        return kErrParam;
    }
    *policy = nullptr;
    MovieRecord* m = movie;
    if (!m->securityPolicy)
        m->securityPolicy = !m->ownURL.empty()   ? VYNewURLMovieSecurityPolicy(m->ownURL.c_str())
                            : m->ownFile.empty() ? VYNewSecurityPolicy(m->fromOutside)
                                                 : VYNewFileMovieSecurityPolicy(m->ownFile.c_str());
    const VYStatus err = m->securityPolicy ? kErrNone : kErrMemFull;
    if (!err) {
        VYRetainSecurityPolicy(m->securityPolicy);
        *policy = m->securityPolicy;
    }
    SetMoviesError(err);
    return err;
}
