/*
 * Turns a link text into an atom container in one of two ways. ParseLink splits the text into URL,
 * target and chapter. When the caller passes text, the parts become separate children; when it
 * passes a container, the text stored there is parsed, Resolve applies the base URL, and the parts
 * are joined again into a single link text. The caller receives a container only after its
 * children have been added without error, and no state is kept between calls.
 */
#include "host/movies/movie_links.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "host/bedrock/bkstring.h"
#include "host/bedrock/bkurl.h"
#include "host/memory/memory.h"

namespace {

struct Link {
    std::string url, target, chapter;
    // Presence is kept apart from the value, so an empty part such as "<>" still counts as given
    // and cannot be given twice.
    bool hasURL = false, hasTarget = false, hasChapter = false;
};

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// On false, link may already hold some of the parts, so it must not be used then.
bool ParseLink(std::string_view text, Link* link) {
    text = Trim(text);
    if (text.empty()) return false;
    const bool parts = text.front() == '<' ||
                       (text.size() > 1 && text[1] == '<' && std::strchr("TtCc", text.front()) != nullptr);
    if (!parts) {
        link->url = std::string(text);
        link->hasURL = true;
        return true;
    }
    bool first = true;
    while (!text.empty()) {
        char kind = 'U';
        if (text.front() != '<') {
            kind = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
            text.remove_prefix(1);
            if ((kind != 'T' && kind != 'C') || text.empty() || text.front() != '<') return false;
        } else if (!first) {
            return false;  // the URL comes first, and once
        }
        const size_t close = text.find('>');
        if (close == std::string_view::npos) return false;
        const std::string value(text.substr(1, close - 1));
        // Trimming here lets parts stand with or without white space between them.
        text = Trim(text.substr(close + 1));
        first = false;
        bool* has = kind == 'U' ? &link->hasURL : kind == 'T' ? &link->hasTarget : &link->hasChapter;
        if (*has) return false;
        *has = true;
        (kind == 'U' ? link->url : kind == 'T' ? link->target : link->chapter) = value;
    }
    // A target alone, such as "T<myself>", names nothing to open and is refused.
    return link->hasURL || link->hasChapter;
}

VYStatus AddText(VYAtomContainer c, OSType type, const std::string& value) {
    // The size counts the terminating zero, so the child holds a full C text: "abc" takes 4 bytes.
    return VYInsertChild(c, kParentAtomIsContainer, type, 1, 0, static_cast<int32_t>(value.size() + 1),
                         value.c_str(), nullptr);
}

// The URL made absolute against the base, or as it stands when that cannot be done.
std::string Resolve(const std::string& url, const std::string& base) {
    if (base.empty()) return url;
    std::string resolved = url;
    BKStringRef baseText = BKStringCreateWithCString(nullptr, base.c_str(), kBKStringEncodingUTF8);
    BKStringRef urlText = BKStringCreateWithCString(nullptr, url.c_str(), kBKStringEncodingUTF8);
    BKURLRef baseURL = baseText ? BKURLCreateWithString(nullptr, baseText, nullptr) : nullptr;
    BKURLRef relative = urlText && baseURL ? BKURLCreateWithString(nullptr, urlText, baseURL) : nullptr;
    BKURLRef absolute = relative ? BKURLCopyAbsoluteURL(relative) : nullptr;
    if (BKStringRef s = absolute ? BKURLGetString(absolute) : nullptr) {
        // Room for the longest UTF-8 form plus the terminator. Assigning from c_str() then drops
        // the unused zeros at the end.
        std::string out(static_cast<size_t>(BKStringGetMaximumSizeForEncoding(BKStringGetLength(s),
                                                                               kBKStringEncodingUTF8)) + 1,
                        '\0');
        if (BKStringGetCString(s, out.data(), static_cast<BKIndex>(out.size()), kBKStringEncodingUTF8))
            resolved = out.c_str();
    }
    BKRelease(absolute);
    BKRelease(relative);
    BKRelease(baseURL);
    BKRelease(urlText);
    BKRelease(baseText);
    return resolved;
}

// C text of a child, or false when the container has none.
bool ChildText(VYAtomContainer c, OSType type, std::string* out) {
    const VYAtom atom = VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr);
    if (!atom) return false;
    int32_t size = 0;
    Ptr data = nullptr;
    if (VYLockContainer(c) != kErrNone) return false;
    const bool ok = VYGetAtomDataPtr(c, atom, &size, &data) == kErrNone && size >= 0;
    if (ok) {
        // The bytes are copied out before the container is unlocked, as data points into it.
        std::string_view v(data, static_cast<size_t>(size));
        *out = std::string(v.substr(0, v.find('\0')));
    }
    VYUnlockContainer(c);
    return ok;
}

}  // namespace

VYStatus VYParseTextHREF(const char* text, SInt32 length, VYAtomContainer inContainer,
                         VYAtomContainer* outContainer) {
    if (!outContainer) return kErrParam;
    *outContainer = nullptr;
    std::string source, base;
    if (text) {
        if (length < 0) return kErrParam;
        source.assign(text, static_cast<size_t>(length));
        // The text ends at its first zero byte, so length may count a terminator.
        source = source.substr(0, source.find('\0'));
    } else if (!inContainer || !ChildText(inContainer, kLinkTextAtomType, &source)) {
        return kErrParam;
    } else {
        // The result may be ignored: without a base URL, base stays empty and Resolve returns the
        // URL as it stands.
        ChildText(inContainer, kLinkBaseURLAtomType, &base);
    }
    Link link;
    if (!ParseLink(source, &link)) return kErrParam;
    VYAtomContainer c = nullptr;
    VYStatus err = VYNewAtomContainer(&c);
    if (err == kErrNone && text) {
        if (link.hasURL) err = AddText(c, kLinkURLAtomType, link.url);
        if (err == kErrNone && link.hasTarget) err = AddText(c, kLinkTargetAtomType, link.target);
        if (err == kErrNone && link.hasChapter) err = AddText(c, kLinkChapterAtomType, link.chapter);
    } else if (err == kErrNone) {
        std::string resolved;
        auto part = [&resolved](const char* kind, const std::string& value) {
            if (!resolved.empty()) resolved.push_back(' ');
            resolved.append(kind).append(value).push_back('>');
        };
        if (link.hasURL) part("<", Resolve(link.url, base));
        if (link.hasTarget) part("T<", link.target);
        if (link.hasChapter) part("C<", link.chapter);
        err = AddText(c, kLinkResolvedAtomType, resolved);
    }
    if (err != kErrNone) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *outContainer = c;
    return kErrNone;
}
