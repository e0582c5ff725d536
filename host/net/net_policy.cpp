/*
 * Parses network URLs and host lists, and judges hosts against one allow list guarded by a mutex.
 * URLs and list entries both go through SplitHostPort, so they yield the same host form:
 * lower-cased, IPv6 literals without brackets. The host check brings its argument to that form
 * too, which lets a plain string comparison decide. Parsing happens before the lock is taken,
 * which covers only replacing or reading the list. The log formatter splits the text itself, so it
 * also copes with URLs the parser rejects.
 */
#include "host/net/net_policy.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct AllowedHost {
    std::string host;  // lower-cased
    int port = 0;      // 0: every port
};

struct Policy {
    std::mutex lock;
    bool all = false;
    std::vector<AllowedHost> hosts;
};

// Built on first use; C++ makes the initialization of a local static thread-safe. Callers must
// take the lock before touching the other fields.
Policy& ThePolicy() {
    static Policy policy;
    return policy;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Expects a lower-cased scheme. 0 doubles as "not a network scheme", which VYIsNetworkScheme
// relies on.
int DefaultPort(std::string_view scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    if (scheme == "ftp") return 21;
    return 0;
}

// A decimal port 1-65535, or -1.
int ParsePort(std::string_view text) {
    // Five digits at most keep the sum at 99999 or below, so it cannot overflow before the range
    // test.
    if (text.empty() || text.size() > 5) return -1;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535 ? port : -1;
}

bool ValidHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// "host[:port]" or "[v6][:port]" into host and port (0 when absent). False when malformed.
bool SplitHostPort(std::string_view text, std::string* host, int* port) {
    *port = 0;
    std::string_view rest;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        // close == 1 is the empty literal "[]".
        if (close == std::string_view::npos || close == 1) return false;
        const std::string_view v6 = text.substr(1, close - 1);
        for (char c : v6)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
                  c == '.'))
                return false;
        *host = Lower(v6);
        rest = text.substr(close + 1);
    } else {
        // The first colon ends the name, so an IPv6 literal without brackets fails: "::1" gives an
        // empty name.
        const size_t colon = text.find(':');
        const std::string_view name = text.substr(0, colon);
        if (name.empty() || !std::all_of(name.begin(), name.end(), ValidHostChar)) return false;
        *host = Lower(name);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    // For "[::1]:8080" the rest is ":8080"; for a bare host it is empty and port stays 0. A
    // written port 0 is malformed, so 0 can only mean absent.
    if (rest.empty()) return true;
    if (rest[0] != ':') return false;
    *port = ParsePort(rest.substr(1));
    return *port > 0;
}

}  // namespace

bool VYIsNetworkScheme(std::string_view scheme) {
    return DefaultPort(Lower(scheme)) != 0;
}

bool VYParseNetworkURL(std::string_view url, VYNetworkURL* out) {
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
    const size_t sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return false;
    VYNetworkURL parsed;
    parsed.scheme = Lower(url.substr(0, sep));
    if (!VYIsNetworkScheme(parsed.scheme)) return false;
    std::string_view authority = url.substr(sep + 3);
    // The authority must be cut off before the search for '@', because a path or query may contain
    // one too.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The last '@' separates the credentials, so "a@b@c" names host c.
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        parsed.hasCredentials = true;
        authority = authority.substr(at + 1);
    }
    if (!SplitHostPort(authority, &parsed.host, &parsed.port)) return false;
    if (parsed.port == 0) parsed.port = DefaultPort(parsed.scheme);
    // out is written only on success; a failed parse leaves the caller's struct as it was.
    if (out) *out = std::move(parsed);
    return true;
}

VYStatus VYSetNetworkPolicy(const char* allowed) {
    bool all = false;
    std::vector<AllowedHost> hosts;
    const std::string_view list = allowed ? std::string_view(allowed) : std::string_view();
    if (Lower(list) == "all") {
        all = true;
    } else if (!list.empty()) {
        size_t start = 0;
        // The bound is inclusive so that a trailing comma yields one more, empty entry, which
        // SplitHostPort rejects. With "a,b" start goes 0, 2, 4 and the loop ends, as 4 is past the
        // size of 3.
        while (start <= list.size()) {
            const size_t comma = std::min(list.find(',', start), list.size());
            AllowedHost entry;
            if (!SplitHostPort(list.substr(start, comma - start), &entry.host, &entry.port)) return kErrParam;
            hosts.push_back(std::move(entry));
            start = comma + 1;
        }
    }
    Policy& p = ThePolicy();
    const std::lock_guard<std::mutex> hold(p.lock);
    p.all = all;
    p.hosts = std::move(hosts);
    return kErrNone;
}

bool VYNetworkPolicyIsOn() {
    Policy& p = ThePolicy();
    const std::lock_guard<std::mutex> hold(p.lock);
    return p.all || !p.hosts.empty();
}

VYStatus VYNetworkPolicyCheckHost(std::string_view host, int port) {
    std::string name = Lower(host);
    // Stored IPv6 hosts have no brackets, so "[::1]" must become "::1" to match.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    // Comes before the "all" test, so an empty host or a port out of range is refused under every
    // policy.
    if (name.empty() || port < 1 || port > 65535) return kErrPermission;
    Policy& p = ThePolicy();
    const std::lock_guard<std::mutex> hold(p.lock);
    if (p.all) return kErrNone;
    for (const AllowedHost& h : p.hosts)
        if (h.host == name && (h.port == 0 || h.port == port)) return kErrNone;
    return kErrPermission;
}

VYStatus VYNetworkPolicyCheckURL(std::string_view url) {
    VYNetworkURL parsed;
    if (!VYParseNetworkURL(url, &parsed)) return kErrParam;
    return VYNetworkPolicyCheckHost(parsed.host, parsed.port);
}

std::string VYNetworkURLForLog(std::string_view url) {
    std::string out;
    const size_t sep = url.find("://");
    size_t authorityStart = 0;
    if (sep != std::string_view::npos) authorityStart = sep + 3;
    // find_first_of gives npos when no path, query or fragment follows; min turns that into the
    // end of the text.
    const size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    const std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    const size_t at = authority.rfind('@');
    out.append(url.substr(0, authorityStart));
    if (at != std::string_view::npos) {
        out.append("...@");
        out.append(authority.substr(at + 1));
    } else {
        out.append(authority);
    }
    const std::string_view rest = url.substr(authorityEnd);
    const size_t query = rest.find_first_of("?#");
    out.append(rest.substr(0, query));
    if (query != std::string_view::npos) out.append("...");
    // Replacing control and non-ASCII bytes keeps the result on one log line.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return out;
}
