// Links: the screen in the dispatcher (a controller without URL links, or a URL of a scheme that
// may not be opened, does nothing at all), action 81 resolving a link container into link text, and
// action 59 choosing among the player application, a chapter of the movie, the file browser and the
// system's default handler.
#include <cctype>
#include <cstring>
#include <string>

#include "controller/links/links.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/movies/launch_requests.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/moviecontroller_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_links.h"
#include "host/movies/movies.h"

namespace {

// Child atom that action 81 puts into a link container before parsing; RouteLink adds it only when
// the container has none.
constexpr OSType kResolveAtomType = FourCC("rhrf");
constexpr OSType kBrowserEventClass = FourCC("misc");
constexpr OSType kBrowserActivate = FourCC("actv");
constexpr OSType kBrowserReveal = FourCC("mvis");
// Written in lower case because FollowParsedLink lowers the link's target before comparing.
constexpr const char* kPlayerTarget = "vistrelplayer";

// The record of controller action 71.
struct ChapterLookup {
    // Length-prefixed name, pointing at the caller's buffer, which must outlive the action.
    StringPtr name;
    TimeRecord time;
};

// A child's C text (ID 1), or false without one.
bool ChildText(VYAtomContainer c, OSType type, std::string* out) {
    const VYAtom a = c ? VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr) : 0;
    if (!a) return false;
    Handle h = NewHandle(0);
    if (!h) return false;
    const bool ok = VYCopyAtomDataToHandle(c, a, h) == kErrNone;
    // The data need not end in a zero byte, so the scan is bounded by the handle's size.
    if (ok) out->assign(*h, strnlen(*h, static_cast<size_t>(GetHandleSize(h))));
    DisposeHandle(h);
    return ok;
}

std::string Lower(std::string s) {
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::string TextOf(BKStringRef s) {
    if (!s) return {};
    // Sized for the longest UTF-8 form the string could take, plus the terminator.
    std::string out(static_cast<size_t>(BKStringGetMaximumSizeForEncoding(BKStringGetLength(s), kBKStringEncodingUTF8)) + 1,
                    '\0');
    if (!BKStringGetCString(s, out.data(), static_cast<BKIndex>(out.size()), kBKStringEncodingUTF8)) return {};
    // Going through the C pointer cuts the unused zero padding off the end; returning the buffer
    // itself would keep it in the length and make comparisons fail.
    return out.c_str();
}

// The URL's scheme in lower case (schemes are compared without regard to case, RFC 3986 3.1);
// empty for none.
std::string SchemeOf(BKURLRef url) {
    BKStringRef s = BKURLCopyScheme(url);
    std::string scheme = Lower(TextOf(s));
    BKRelease(s);
    return scheme;
}

// Whether a data handler can read the URL ('url ' references hold the URL's C text).
bool DataHandlerReads(const std::string& url) {
    // One byte more than the text, so that the terminating zero is part of the reference.
    Handle ref = NewHandle(static_cast<Size>(url.size() + 1));
    if (!ref) return false;
    std::memcpy(*ref, url.c_str(), url.size() + 1);
    const bool can = GetDataHandler(ref, kURLDataRefType, kDataHCanRead) != nullptr;
    DisposeHandle(ref);
    return can;
}

// Decides by scheme alone. The refused schemes are tested before the data handlers are asked, so a
// handler able to read one of them cannot let it through. A scheme named in neither list passes
// only if some handler reads the URL.
bool SchemeAllowed(BKURLRef url, const std::string& text) {
    const std::string scheme = SchemeOf(url);
    if (scheme.empty()) return true;
    if (scheme == "javascript" || scheme == "ftp" || scheme == kFileSharingScheme) return false;
    if (scheme == "http" || scheme == "https" || scheme == "file" || scheme == "data" || scheme == "rtsp")
        return true;
    return DataHandlerReads(text);
}

// Action 59 after its screen: the parsed link's target, chapter or URL.
void FollowParsedLink(StdPlayerInstance* r, VYAtomContainer parsed) {
    std::string url, target, chapter;
    const bool hasURL = ChildText(parsed, kLinkURLAtomType, &url);
    const bool hasTarget = ChildText(parsed, kLinkTargetAtomType, &target);
    const bool hasChapter = ChildText(parsed, kLinkChapterAtomType, &chapter);
    if (!hasURL && !hasChapter) return;
    if (hasTarget && hasURL && Lower(target) == kPlayerTarget) {
        if (BKURLRef u = CreateVYMLLaunchURL(url.c_str())) {
            VYOpenURLInPlayer(u);
            BKRelease(u);
        }
        return;
    }
    if (hasChapter) {
        // Builds a length-prefixed string: "Intro" becomes the byte 5 and then its five letters.
        // The length must fit in one byte, so a longer name is cut to 255 bytes.
        Str255 name{};
        const size_t n = std::min<size_t>(chapter.size(), 255);
        name[0] = static_cast<UInt8>(n);
        std::memcpy(name + 1, chapter.data(), n);
        // The time starts zeroed, so a scale still zero after the lookup means no time came back,
        // and the division below is skipped.
        ChapterLookup look{name, TimeRecord{}};
        internalDoAction(r, kMCActionGetChapterTime, &look);
        // An action can leave the controller invalid, so this test must come before the movie is
        // read from it.
        if (!StdPlayerValid(r)) return;
        const SInt64 t = WideToInt64(look.time.value);
        if (look.time.scale != 0 && t >= 0) {
            // Converts from the scale of the answer to the movie's: 1200 at scale 600 becomes 1200
            // * 1000 / 600 = 2000 in a movie of scale 1000. Without a movie both scales are the
            // same and the time is unchanged.
            const VYTimeScale movieScale = r->movie ? GetMovieTimeScale(r->movie) : look.time.scale;
            MCTimeAndRate tr{static_cast<TimeValue>(t * movieScale / look.time.scale), 0};
            internalDoAction(r, kMCActionGoToTimeAndPlay, &tr);
        }
        return;
    }
    BKURLRef u = CreateVYMLLaunchURL(url.c_str());
    if (u && SchemeOf(u).empty()) {
        BKRelease(u);
        u = CreateVYMLLaunchURL(("http://" + url).c_str());
        if (u && SchemeOf(u).empty()) {
            BKRelease(u);
            u = nullptr;
        }
    }
    if (!u) return;
    // A file is shown in the file browser, not opened; one that cannot be turned into a file
    // reference does nothing.
    if (SchemeOf(u) == "file") {
        FSRef file{};
        if (BKURLGetFSRef(u, &file)) {
            sendFileBrowserEvent(kBrowserEventClass, kBrowserActivate, nullptr);
            sendFileBrowserEvent(kBrowserEventClass, kBrowserReveal, &file);
        }
    } else {
        LSOpenBKURLRef(u, nullptr);
    }
    BKRelease(u);
}

// Serves both link actions. Action 81 never follows a link itself: it resolves the container to
// text and sends that as action 59, so the result goes through the dispatcher and its screen like
// any other link.
UInt32 RouteLink(StdPlayerInstance* r, SInt16 action, void* param, bool* handled) {
    *handled = true;
    if (action == kMCActionLinkToURL) {
        // The dispatcher screened this very action; its parse is what is followed.
        if (r->screenedLink) FollowParsedLink(r, r->screenedLink);
        return 0;
    }
    auto c = static_cast<VYAtomContainer>(param);
    if (!c) return 0;
    // The marker atom is added to the caller's own container and stays there; a second call finds
    // it and does not insert another.
    if (!VYFindChildByID(c, kParentAtomIsContainer, kResolveAtomType, 1, nullptr)) {
        const UInt8 one = 1;
        if (VYInsertChild(c, kParentAtomIsContainer, kResolveAtomType, 1, 0, 1, &one, nullptr) != kErrNone) return 0;
    }
    VYAtomContainer parsed = nullptr;
    std::string href;
    if (VYParseTextHREF(nullptr, 0, c, &parsed) == kErrNone && parsed && ChildText(parsed, kLinkResolvedAtomType, &href)) {
        // The handle belongs to this route and lives only for the duration of the action.
        if (Handle h = NewHandle(static_cast<Size>(href.size() + 1))) {
            std::memcpy(*h, href.c_str(), href.size() + 1);
            internalDoAction(r, kMCActionLinkToURL, h);
            DisposeHandle(h);
        }
    }
    VYDisposeAtomContainer(parsed);
    return 0;
}

// Percent escapes for every byte that may not stand in a URL (RFC 3986 2: the unreserved and
// reserved characters and '%' stay).
std::string Escaped(const char* text) {
    static const char* kKept = "-._~:/?#[]@!$&'()*+,;=%";
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (const char* p = text; *p; ++p) {
        const auto ch = static_cast<unsigned char>(*p);
        if (std::isalnum(ch) || std::strchr(kKept, ch)) {
            out.push_back(static_cast<char>(ch));
        } else {
            out.push_back('%');
            out.push_back(kHex[ch >> 4]);
            out.push_back(kHex[ch & 15]);
        }
    }
    return out;
}

BKURLRef URLOf(const std::string& text) {
    BKStringRef s = BKStringCreateWithCString(nullptr, text.c_str(), kBKStringEncodingUTF8);
    BKURLRef url = s ? BKURLCreateWithString(nullptr, s, nullptr) : nullptr;
    BKRelease(s);
    return url;
}

}  // namespace

// The untouched text goes first, so a valid URL keeps its exact spelling.
BKURLRef CreateVYMLLaunchURL(const char* text) {
    if (!text) return nullptr;
    if (BKURLRef url = URLOf(text)) return url;
    return URLOf(Escaped(text));
}

VYStatus sendFileBrowserEvent(OSType eventClass, OSType eventID, const FSRef* file) {
    return VYSendFileBrowserEvent(eventClass, eventID, file);
}

// Parses the link once and hands the parse on, so what was checked is also what is followed. A
// link without a URL, such as one naming only a chapter, passes even when URL links are turned
// off.
bool screenLinkToURL(StdPlayerInstance* r, Handle link, VYAtomContainer* parsed) {
    *parsed = nullptr;
    if (!link || !*link) return false;
    // The parser gets a raw pointer into the handle, so the block must not move meanwhile.
    // Restoring the saved state, instead of plainly unlocking, keeps a lock the caller already
    // held.
    const SInt8 state = HGetState(link);
    HLock(link);
    VYAtomContainer p = nullptr;
    const VYStatus err = VYParseTextHREF(*link, static_cast<SInt32>(GetHandleSize(link)), nullptr, &p);
    HSetState(link, state);
    if (err != kErrNone || !p) return false;
    std::string url;
    bool allowed = true;
    if (ChildText(p, kLinkURLAtomType, &url)) {
        if (r->noURLLinks) {
            allowed = false;
        } else {
            BKURLRef u = CreateVYMLLaunchURL(url.c_str());
            // Text that makes no URL object is refused as well.
            allowed = u && SchemeAllowed(u, url);
            BKRelease(u);
        }
    }
    // A refused parse is disposed here; an allowed one passes to the caller.
    if (!allowed) {
        VYDisposeAtomContainer(p);
        return false;
    }
    *parsed = p;
    return true;
}

// Both actions share one route, which tells them apart by the action number. Action 81 depends on
// the screen too, since it ends in action 59.
void LinksInstallRoutes() {
    SetStdLinkScreen(screenLinkToURL);
    SetStdActionRoute(kMCActionLinkToURL, RouteLink);
    SetStdActionRoute(kMCActionLinkToURLExtended, RouteLink);
}
