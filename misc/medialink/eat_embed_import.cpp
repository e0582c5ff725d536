// The media-link importer: the parse of the link file, the element's attributes, the URL
// resolution, the new movie and the transfer of the settings onto it.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/names/case_compare.h"
#include "host/bedrock/bkurl.h"
#include "host/bedrock/string_numbers.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/movieimport_types.h"
#include "host/interfaces/xmlparser_glue.h"
#include "host/interfaces/xmlparser_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_visual_context.h"
#include "host/movies/movies.h"
#include "misc/medialink/eat_embed.h"
#include "misc/medialink/eat_embed_routines.h"

namespace misc {

namespace {

using G = EatEmbedGlobals;

constexpr OSType kURLType = FourCC("url ");
constexpr OSType kAliasType = FourCC("alis");
constexpr OSType kHandleType = FourCC("hndl");
// The importer opens a whole new movie and never fills a track of the caller's, so EatEmbedDataRef
// rejects requests carrying either of these flags.
constexpr SInt32 kInFlagsRefused[] = {kMovieImportCreateTrack, kMovieImportMustUseTrack};
// Both kinds of 'plug' item share one user data type and are told apart only by these prefixes.
// HandleAttribute writes them and TransferPlug searches for them, so the two must use the same
// text.
constexpr char kMovieNamePrefix[] = "moviename=";
constexpr char kMovieIDPrefix[] = "movieid=";

// The match is exact and case-sensitive: "True" and "1" count as false.
bool IsTrue(const char* v) { return std::strcmp(v, "true") == 0; }

// Writes to item 1 of the type, so a setting stored this way has one value, while AddBytesItem
// appends a further item.
VYStatus SetItem(UserData ud, const void* data, Size size, OSType type) {
    return SetUserDataItem(ud, data, size, type, 1);
}

VYStatus AddBooleanUserData(UserData ud, bool value, OSType type) {
    const UInt8 b = value ? 1 : 0;
    return SetItem(ud, &b, 1, type);
}

// Stored big-endian whatever the host's byte order: 1 becomes 00 00 00 01.
VYStatus AddNumericUserData(UserData ud, SInt32 value, OSType type) {
    UInt8 b[4];
    StoreBE32(b, static_cast<UInt32>(value));
    return SetItem(ud, b, 4, type);
}

// The handle is only a carrier for the bytes and is disposed here whether or not the add
// succeeded.
VYStatus AddBytesItem(UserData ud, const void* bytes, size_t size, OSType type) {
    Handle h = nullptr;
    if (VYStatus err = PtrToHand(bytes, &h, static_cast<Size>(size))) return err;
    const VYStatus err = AddUserData(ud, h, type);
    DisposeHandle(h);
    return err;
}

// The item is stored without a terminating zero: movieid "7" gives the 9 bytes "movieid=7".
VYStatus AddStringUserData(UserData ud, const char* prefix, const char* value, OSType type) {
    std::string bytes(prefix);
    bytes += value;
    return AddBytesItem(ud, bytes.data(), bytes.size(), type);
}

// The URL a text of the link names: "#..." as written, else resolved against the link's own
// reference by a data handler that reads it; the text as written when the handler cannot.
VYStatus ResolveURL(G* g, const char* text, Handle* url) {
    *url = nullptr;
    // An empty text is no error but gives a null handle. AddURLUserData then adds nothing, and an
    // empty src leaves movieURL null, which ParseEmbedFile reports as an invalid movie.
    if (!text || !*text) return kErrNone;
    Handle h = nullptr;
    // The terminating zero is copied too. AppendURLExtensions puts its records directly after it,
    // so the URL must end with one.
    if (VYStatus err = PtrToHand(text, &h, static_cast<Size>(std::strlen(text) + 1))) return err;
    if (text[0] == '#') {
        *url = h;
        return kErrNone;
    }
    Component c = GetDataHandler(g->linkRef, g->linkRefType, kDataHCanRead);
    if (!c) {
        DisposeHandle(h);
        return kErrCantFindHandler;
    }
    ComponentInstance dh = nullptr;
    if (VYStatus err = OpenAComponent(c, &dh)) {
        DisposeHandle(h);
        return err;
    }
    if (DataHSetDataRefWithAnchor(dh, g->linkRef, kURLType, h) == kErrNone) {
        Handle absolute = nullptr;
        // h is the one handle this function owns at any time: the text as written is disposed only
        // once an absolute form has replaced it. From here on a failure to resolve is not returned
        // as an error.
        if (DataHGetDataRefAsType(dh, kURLType, &absolute) == kErrNone && absolute) {
            DisposeHandle(h);
            h = absolute;
        }
    }
    CloseComponent(dh);
    *url = h;
    return kErrNone;
}

VYStatus AddURLUserData(G* g, const char* text, OSType type) {
    Handle url = nullptr;
    if (VYStatus err = ResolveURL(g, text, &url)) return err;
    if (!url) return kErrNone;
    const VYStatus err = AddUserData(g->gathered, url, type);
    DisposeHandle(url);
    return err;
}

// "false" asks for no controller by storing 'none'. Any other value clears the gathered 'ctyp'
// items, so nothing of that type is transferred and the movie keeps its own setting.
VYStatus SetController(G* g, const char* value) {
    if (std::strcmp(value, "false") == 0) {
        UInt8 none[4];
        StoreBE32(none, FourCC("none"));
        return SetItem(g->gathered, none, 4, FourCC("ctyp"));
    }
    // Removes from the last item down, since removing an item renumbers those after it: with two
    // items, 2 goes first and then 1.
    for (SInt32 n = CountUserDataType(g->gathered, FourCC("ctyp")); n > 0; --n)
        if (VYStatus err = RemoveUserData(g->gathered, FourCC("ctyp"), n)) return err;
    return kErrNone;
}

VYStatus AddFullScreen(G* g, const char* value) {
    static constexpr struct {
        const char* name;
        UInt16 code;
    } kModes[] = {{"double", 1}, {"half", 2}, {"full", 3}, {"current", 4}};
    // A name not in the table leaves the code at 0, and the record is still added.
    UInt16 code = 0;
    for (const auto& m : kModes)
        if (std::strcmp(value, m.name) == 0) code = m.code;
    // The code fills bytes 0 and 1 and byte 7 is 1: "full" gives 00 03 00 00 00 00 00 01.
    UInt8 record[8] = {};
    StoreBE16(record, code);
    record[7] = 1;
    return AddBytesItem(g->gathered, record, sizeof record, FourCC("ptv "));
}

// volume 0..100 of the text, as the movie's 0..255.
VYStatus AddVolume(G* g, const char* value) {
    // StringToNum takes a counted string, whose length must fit in the first byte, so the text is
    // cut at 255 characters.
    UInt8 counted[256];
    const size_t n = std::min<size_t>(std::strlen(value), 255);
    counted[0] = static_cast<UInt8>(n);
    std::memcpy(counted + 1, value, n);
    int32_t number = 0;
    StringToNum(counted, &number);
    number = std::clamp<int32_t>(number, 0, 100);
    // Both factors are Fixed, so their scale cancels and the result is a plain integer: 20 gives
    // 20 * 255 / 100 = 51, and 100 gives 255. A text of "150" was clamped to 100 before this and
    // also gives 255.
    const Fixed scaled = FixMulDiv(number, Long2Fix(255), Long2Fix(100));
    // AddEmbedUserDataToMovie reads this back as a big-endian 16-bit value and ignores an item of
    // another size.
    UInt8 b[2];
    StoreBE16(b, static_cast<UInt16>(static_cast<SInt16>(scaled)));
    return SetItem(g->gathered, b, 2, FourCC("volu"));
}

// Called for each attribute of the first embed element, in the order the parser gives them. Names
// match case-sensitively except "cache". An unknown name is ignored, while an error ends the
// parse.
VYStatus HandleAttribute(G* g, const char* name, const char* value) {
    UserData ud = g->gathered;
    if (std::strcmp(name, "autoplay") == 0) return AddBooleanUserData(ud, IsTrue(value), FourCC("play"));
    if (std::strcmp(name, "controller") == 0) return SetController(g, value);
    if (std::strcmp(name, "fullscreen") == 0) return AddFullScreen(g, value);
    if (std::strcmp(name, "href") == 0) return AddURLUserData(g, value, FourCC("href"));
    // Only a true value is stored, because the transfer goes by the presence of 'nsav' and sets
    // the movie's private info to 1 without reading the item.
    if (std::strcmp(name, "kioskmode") == 0)
        return IsTrue(value) ? AddBooleanUserData(ud, true, FourCC("nsav")) : kErrNone;
    // Stores 0 for "true" and 1 for "palindrome". Any other value stores no item and only sets
    // noLoop.
    if (std::strcmp(name, "loop") == 0) {
        if (IsTrue(value)) return AddNumericUserData(ud, 0, FourCC("LOOP"));
        if (std::strcmp(value, "palindrome") == 0) return AddNumericUserData(ud, 1, FourCC("LOOP"));
        g->noLoop = 1;
        return kErrNone;
    }
    if (std::strcmp(name, "movieid") == 0) return AddStringUserData(ud, kMovieIDPrefix, value, FourCC("plug"));
    if (std::strcmp(name, "moviename") == 0) return AddStringUserData(ud, kMovieNamePrefix, value, FourCC("plug"));
    if (std::strcmp(name, "playeveryframe") == 0) return AddBooleanUserData(ud, IsTrue(value), FourCC("AllF"));
    // Compares only the first six characters, so numbered names such as "vynext1" are taken too.
    if (std::strncmp(name, "vynext", 6) == 0) return AddURLUserData(g, value, FourCC("next"));
    if (std::strcmp(name, "quitwhendone") == 0) return AddBooleanUserData(ud, IsTrue(value), FourCC("aqui"));
    if (std::strcmp(name, "src") == 0) {
        // Once one src has given a URL, later ones are ignored. The text is kept as written beside
        // the resolved handle because JudgeMovieURL judges the text, while the movie is opened
        // from the handle.
        if (g->movieURL) return kErrNone;
        g->srcText = value;
        return ResolveURL(g, value, &g->movieURL);
    }
    // Only remembered here: the type may come before src, when there is no URL handle yet to
    // extend. AppendURLExtensions uses it after the last attribute.
    if (std::strcmp(name, "type") == 0) {
        g->typeSeen = true;
        g->typeValue = value;
        return kErrNone;
    }
    if (std::strcmp(name, "volume") == 0) return AddVolume(g, value);
    if (stricmp(name, "cache") == 0) {
        g->cacheSeen = true;
        g->cacheValue = stricmp(value, "false") == 0 ? 1 : 0;
        // Open starts cacheAllowed at 1 and only this line clears it. EatEmbedDataRef and
        // EatEmbedIdle then turn the 'pers' property off.
        if (g->cacheValue) g->cacheAllowed = 0;
        return kErrNone;
    }
    return kErrNone;
}

VYStatus AppendExtension(Handle h, const std::vector<UInt8>& extension) {
    const Size at = GetHandleSize(h);
    SetHandleSize(h, at + static_cast<Size>(extension.size()));
    if (VYStatus err = MemError()) return err;
    // Resizing may move the block, so *h is read only after SetHandleSize has succeeded.
    std::memcpy(*h + at, extension.data(), extension.size());
    return kErrNone;
}

// Each record is a big-endian size that counts the whole record, a four-character type, then the
// data. Runs once all attributes are in and needs a non-null movieURL.
VYStatus AppendURLExtensions(G* g) {
    if (g->typeSeen) {
        // The text is preceded by a one-byte length, hence the limit of 255. For "video/mp4" the
        // record is 4 + 4 + 1 + 9 = 18 bytes, with no terminating zero.
        const size_t n = std::min<size_t>(g->typeValue.size(), 255);
        std::vector<UInt8> e(9 + n);
        StoreBE32(e.data(), static_cast<UInt32>(9 + n));
        StoreBE32(e.data() + 4, FourCC("mime"));
        e[8] = static_cast<UInt8>(n);
        std::memcpy(e.data() + 9, g->typeValue.data(), n);
        if (VYStatus err = AppendExtension(g->movieURL, e)) return err;
    }
    if (g->cacheSeen) {
        std::vector<UInt8> e(12);
        StoreBE32(e.data(), 12);
        StoreBE32(e.data() + 4, FourCC("cach"));
        StoreBE32(e.data() + 8, static_cast<UInt32>(g->cacheValue));
        if (VYStatus err = AppendExtension(g->movieURL, e)) return err;
    }
    return kErrNone;
}

// Leaves its results in the globals: the gathered settings, the link's own reference and the movie
// URL. JudgeMovieURL and the movie's creation depend on them, so this must run first.
VYStatus ParseEmbedFile(G* g, Handle dataRef, OSType dataRefType) {
    if (!g->gathered) {
        if (VYStatus err = NewUserData(&g->gathered)) return err;
    }
    DisposeHandle(g->linkRef);
    g->linkRef = nullptr;
    // HandToHand replaces the handle in the variable with a copy. If it fails, the variable still
    // holds the caller's handle, so it is cleared to keep EatEmbedClose from disposing what the
    // instance does not own.
    g->linkRef = dataRef;
    if (VYStatus err = HandToHand(&g->linkRef)) {
        g->linkRef = nullptr;
        return err;
    }
    g->linkRefType = dataRefType;
    ComponentInstance parser = OpenDefaultComponent(kXMLParseComponentType, kXMLParserComponentSubType);
    if (!parser) return kErrCantFindHandler;
    // The globals travel to startElementEmbedCallback as its refCon. ResolveURL runs inside the
    // parse, so linkRef and linkRefType must be set before it starts.
    VYStatus err = XMLParseSetEventParseRefCon(parser, g);
    if (err == kErrNone) err = XMLParseSetStartElementHandler(parser, startElementEmbedCallback);
    if (err == kErrNone) err = XMLParseDataRef(parser, g->linkRef, g->linkRefType, kXMLParseFlagEventParseOnly, nullptr);
    CloseComponent(parser);
    // The callback returns kErrUserCanceled to stop the parser once it has the embed element, so
    // here that code means success.
    if (err == kErrUserCanceled) err = kErrNone;
    // Takes the place of any earlier error: without a URL, the result is an invalid movie whatever
    // the parser returned.
    if (!g->movieURL) err = kErrInvalidMovie;
    return err;
}

// ---- Where the link may lead ----

// The path segments of `path` with "." and ".." taken out; false when ".." climbs above the
// first `floor` segments.
bool Normalize(std::string_view path, size_t floor, std::vector<std::string>* segments) {
    size_t at = 0;
    // The bound is inclusive so that the piece after a last '/' is looked at too; it is empty and
    // gets skipped.
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view s = path.substr(at, end - at);
        at = end + 1;
        if (s.empty() || s == ".") continue;
        if (s == "..") {
            // New segments go after those already in the vector, and the floor protects the first
            // ones. From /a/b with floor 2, "x/../y.mov" gives /a/b/y.mov, while "../y.mov" finds
            // only two segments and returns false.
            if (segments->size() <= floor) return false;
            segments->pop_back();
        } else {
            segments->emplace_back(s);
        }
    }
    return true;
}

// The result is absolute and has no trailing slash, except for the root, which is "/".
std::string Join(const std::vector<std::string>& segments) {
    std::string out;
    for (const std::string& s : segments) out += "/" + s;
    return out.empty() ? "/" : out;
}

std::string Canonical(const std::string& path) {
    // realpath resolves symbolic links but fails for a path that does not exist; the path is then
    // used as given. The buffer it returns was allocated with malloc, so it is freed here.
    if (char* real = realpath(path.c_str(), nullptr)) {
        std::string out(real);
        std::free(real);
        return out;
    }
    return path;
}

// Follows the URL syntax for schemes: a letter, then letters, digits, '+', '-' or '.', up to the
// first colon. "http:x" has one; "a/b:c" has none, because '/' comes before the colon.
bool HasScheme(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

// The local path a file URL names, or false for another kind of reference.
bool FileURLPath(std::string_view url, std::string* path) {
    // The scheme is matched in lower case only.
    if (url.rfind("file:", 0) != 0) return false;
    std::string_view rest = url.substr(5);
    if (rest.rfind("//", 0) == 0) {
        const size_t slash = rest.find('/', 2);
        const std::string_view host = rest.substr(2, slash == std::string_view::npos ? std::string_view::npos : slash - 2);
        if (!host.empty() && host != "localhost") return false;
        rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    }
    // Percent escapes are decoded, and the result must be an absolute path.
    return VYPercentDecode(rest, VYPercentDecoding::kKeepMalformed, path) && !path->empty() && (*path)[0] == '/';
}

// The folder of the link file (with its trailing '/'), empty when the link is no file.
std::string LinkFolder(const G* g) {
    // Only alias and URL references lead to a folder. A link held in memory, as from
    // EatEmbedHandle, gives an empty one.
    std::string path;
    if (g->linkRefType == kAliasType) {
        if (VYAliasTargetPath(nullptr, reinterpret_cast<AliasHandle>(g->linkRef), 0, &path) != kErrNone) return {};
    } else if (g->linkRefType == kURLType && g->linkRef) {
        // The length is bounded by the handle's size, so a reference without a terminating zero is
        // not read past its end, and bytes after a zero are left out.
        const std::string url(*g->linkRef, strnlen(*g->linkRef, static_cast<size_t>(GetHandleSize(g->linkRef))));
        if (!FileURLPath(url, &path)) return {};
    } else {
        return {};
    }
    std::vector<std::string> segments;
    Normalize(path, 0, &segments);
    const std::string file = Canonical(Join(segments));
    // Keeps the slash: "/m/links/a.vylk" gives "/m/links/". Without it, the prefix test in
    // JudgeMovieURL would also accept "/m/links2/b.mov".
    return file.substr(0, file.rfind('/') + 1);
}

// kErrNone when the link may lead to the movie it names (see eat_embed.h); the reason of a
// refusal is noted.
VYStatus JudgeMovieURL(const G* g) {
    const std::string folder = LinkFolder(g);
    const std::string& src = g->srcText;
    // Notes the reason with at most 96 characters of the src, and gives every refusal the same
    // error code.
    auto refuse = [&src](const char* why) {
        VYNoteRefusal(kErrInvalidMovie, "the link's src '%.96s' %s", src.c_str(), why);
        return kErrInvalidMovie;
    };
    std::string path;
    // Tested before the path forms, so a text such as "http:x" is never taken for a relative file
    // name.
    if (HasScheme(src)) {
        if (!FileURLPath(src, &path)) return refuse("is not a reference to a file");
    } else if (!src.empty() && src[0] == '/') {
        path = src;
    } else if (src.empty() || src[0] == '#') {
        return refuse("is not a reference to a file");
    } else {
        if (folder.empty()) return refuse("is relative to a link that is no file");
        // Decoded before Normalize looks at the segments, so "%2e%2e/x" is treated as "../x".
        std::string decoded;
        if (!VYPercentDecode(src, VYPercentDecoding::kKeepMalformed, &decoded)) decoded = src;
        std::vector<std::string> segments;
        Normalize(folder, 0, &segments);
        // The folder's depth is the floor, so ".." may undo segments of the src but not those of
        // the folder.
        if (!Normalize(decoded, segments.size(), &segments)) return refuse("climbs out of the link's folder");
        path = Join(segments);
    }
    std::vector<std::string> segments;
    Normalize(path, 0, &segments);
    // The target goes through the same canonical form as the folder, so the two compare like with
    // like and a symbolic link is judged by where it leads.
    const std::string target = Canonical(Join(segments));
    // An empty folder would be a prefix of every path, so it must count as not inside.
    const bool inside = !folder.empty() && target.compare(0, folder.size(), folder) == 0;
    // A target outside the folder is accepted only when the host's setting lets movies follow data
    // references.
    if (inside || VYGetMoviesFollowDataReferences()) return kErrNone;
    return refuse("leaves the link's folder (data references are not followed)");
}

// ---- The settings onto the new movie ----

// The first item of the type beginning with the prefix (1-based), else *index unchanged.
void SearchForStringInUserData(UserData ud, OSType type, const char* prefix, SInt32* index) {
    const size_t n = std::strlen(prefix);
    Handle h = NewHandle(0);
    // Without a handle the index stays as the caller set it. Callers start with 0, which is no
    // valid index, so this reads as not found.
    if (!h) return;
    for (SInt32 i = 1, count = CountUserDataType(ud, type); i <= count; ++i) {
        if (GetUserData(ud, h, type, i) != kErrNone) continue;
        // The size is checked first, so an item shorter than the prefix is never compared past its
        // end.
        if (static_cast<size_t>(GetHandleSize(h)) >= n && std::memcmp(*h, prefix, n) == 0) {
            *index = i;
            break;
        }
    }
    DisposeHandle(h);
}

// Handles the name and the id separately, so the movie's other 'plug' items stay as they are. If
// the movie has "moviename=a" as item 2 and the link says "moviename=b", item 2 is replaced; with
// no such item, one is added.
VYStatus TransferPlug(G* g, UserData movieData) {
    for (const char* prefix : {kMovieNamePrefix, kMovieIDPrefix}) {
        SInt32 gatheredIndex = 0;
        SearchForStringInUserData(g->gathered, FourCC("plug"), prefix, &gatheredIndex);
        if (!gatheredIndex) continue;
        Handle item = NewHandle(0);
        if (!item) return MemErrorOr(kErrMemFull);
        VYStatus err = GetUserData(g->gathered, item, FourCC("plug"), gatheredIndex);
        if (err == kErrNone) {
            SInt32 movieIndex = 0;
            SearchForStringInUserData(movieData, FourCC("plug"), prefix, &movieIndex);
            err = movieIndex ? SetUserDataItem(movieData, *item, GetHandleSize(item), FourCC("plug"), movieIndex)
                             : AddUserData(movieData, item, FourCC("plug"));
        }
        DisposeHandle(item);
        if (err) return err;
    }
    return kErrNone;
}

VYStatus AddEmbedUserDataToMovie(G* g) {
    UserData movieData = GetMovieUserData(g->newMovie);
    if (!movieData) return kErrNone;
    // Makes the link file the movie's anchor, so its relative references start from the link and
    // not from the opened movie.
    if (VYStatus err = SetMovieAnchorDataRef(g->newMovie, g->linkRef, g->linkRefType)) return err;
    // Walks the gathered types: 0 asks for the first, and a returned 0 ends the loop. The gathered
    // list must not change inside it.
    for (OSType type = GetNextUserDataType(g->gathered, 0); type; type = GetNextUserDataType(g->gathered, type)) {
        if (type == FourCC("plug")) {
            if (VYStatus err = TransferPlug(g, movieData)) return err;
            continue;
        }
        if (type == FourCC("nsav")) {
            if (VYStatus err = VYSetMoviePrivateInfo(g->newMovie, FourCC("nsav"), 1)) return err;
            continue;
        }
        Handle item = NewHandle(0);
        if (!item) return MemErrorOr(kErrMemFull);
        VYStatus err = GetUserData(g->gathered, item, type, 1);
        // The movie's own items of this type are removed first, so the link's setting replaces
        // them instead of joining them. The count is taken again after each removal.
        for (SInt32 n = CountUserDataType(movieData, type); err == kErrNone && n > 0;
             n = CountUserDataType(movieData, type))
            err = RemoveUserData(movieData, type, n);
        if (err == kErrNone) {
            if (type == FourCC("volu")) {
                if (GetHandleSize(item) == 2) {
                    const SInt16 volume = static_cast<SInt16>(LoadBE16(*item));
                    // Sets both the volume in force and the preferred one, and adds no 'volu' user
                    // data item.
                    SetMovieVolume(g->newMovie, volume);
                    SetMoviePreferredVolume(g->newMovie, volume);
                }
            } else if (type != FourCC("LOOP") || !g->noLoop) {
                err = AddUserData(movieData, item, type);
            }
        }
        DisposeHandle(item);
        if (err) return err;
    }
    // Putting the settings on marks the movie as changed; clearing that keeps it from looking
    // edited by the user.
    ClearMovieChanged(g->newMovie);
    return kErrNone;
}

}  // namespace

VYStatus startElementEmbedCallback(const char* name, const char** atts, void* refCon) {
    G* g = static_cast<G*>(refCon);
    // Returning kErrNone lets the parse go on to the next element, so the first embed is found at
    // any depth. The name is matched case-sensitively.
    if (!g || !name || std::strcmp(name, "embed") != 0 || g->embedSeen) return kErrNone;
    g->embedSeen = true;
    // The attributes come as name and value pairs ended by a null pointer, hence the step of two.
    for (size_t i = 0; atts && atts[i] && atts[i + 1]; i += 2)
        if (VYStatus err = HandleAttribute(g, atts[i], atts[i + 1])) return err;
    if (!g->movieURL) return kErrUserCanceled;
    // The extensions wait until the loop is done, so attribute order does not matter.
    if (VYStatus err = AppendURLExtensions(g)) return err;
    return kErrUserCanceled;
}

// The globals do not exist yet when this is called, so the first parameter goes unused and they
// are made here.
VYStatus EatEmbedOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->cacheAllowed = 1;
    return kErrNone;
}

// The movie made by the import is not disposed here, since it belongs to the caller.
VYStatus EatEmbedClose(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (g->gathered) DisposeUserData(g->gathered);
    DisposeHandle(g->linkRef);
    DisposeHandle(g->movieURL);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus EatEmbedVersion(G*) { return static_cast<VYStatus>(kVYMediaLinkImporterVersion); }

VYStatus EatEmbedDataRef(G* g, Handle dataRef, OSType dataRefType, Movie movie, Track, Track*, TimeValue, TimeValue*,
                         SInt32 inFlags, SInt32* outFlags) {
    // The arguments are checked before anything is parsed, so a refused call leaves the globals
    // untouched.
    for (SInt32 refused : kInFlagsRefused)
        if (inFlags & refused) return kErrParam;
    if (!outFlags) return kErrParam;
    *outFlags = 0;
    if (!dataRef) return kErrParam;
    // The order matters: the parse fills in srcText and linkRef, the judgement reads them, and no
    // movie is opened before both have succeeded.
    if (VYStatus err = ParseEmbedFile(g, dataRef, dataRefType)) return err;
    if (VYStatus err = JudgeMovieURL(g)) return err;

    const UInt8 yes = 1, no = 0;
    // The new movie starts active only if the caller's movie is; without one it starts inactive.
    const UInt8 active = movie && GetMovieActive(movie) ? 1 : 0;
    VYDataReferenceRecord location{kURLType, g->movieURL};
    VYVisualContextRef context = nullptr;
    const bool hasContext = movie && GetMovieVisualContext(movie, &context) == kErrNone && context;
    // The elements hold pointers to the locals above, so those must stay in scope until
    // NewMovieFromProperties has returned.
    std::vector<VYNewMoviePropertyElement> props;
    props.push_back({FourCC("mins"), FourCC("uinp"), 1, &yes, 0});
    props.push_back({kNewMoviePropertyClassProperties, kNewMoviePropertyActive, 1, &active, 0});
    props.push_back({kNewMoviePropertyClassDataLocation, kNewMoviePropertyDataRef, sizeof location, &location, 0});
    // A caller able to idle lets the movie open asynchronously; otherwise these properties are
    // left out.
    if (inFlags & kMovieImportWithIdle) {
        props.push_back({kNewMoviePropertyClassInstantiation, kNewMoviePropertyAsyncOK, 1, &yes, 0});
        props.push_back({kNewMoviePropertyClassInstantiation, FourCC("imok"), 1, &yes, 0});
    }
    if (!g->cacheAllowed) props.push_back({kNewMoviePropertyClassInstantiation, FourCC("pers"), 1, &no, 0});
    if (hasContext) props.push_back({kNewMoviePropertyClassContext, FourCC("visu"), sizeof context, &context, 0});
    Movie made = nullptr;
    if (VYStatus err = NewMovieFromProperties(static_cast<UInt32>(props.size()), props.data(), 0, nullptr, &made))
        return err;
    g->newMovie = made;
    // The host takes the new movie as what importing into `movie` gave.
    if (movie) VYMovieImportHandOverMovie(movie, made);
    g->busy = 1;
    // The settings cannot go on yet when the movie is not playable. The flag asks the caller to
    // idle, and EatEmbedIdle does the transfer later.
    if ((inFlags & kMovieImportWithIdle) && GetMovieLoadState(made) < kMovieLoadStatePlayable) {
        *outFlags |= kMovieImportResultNeedIdles;
        g->busy = 0;
        return kErrNone;
    }
    if (VYStatus err = AddEmbedUserDataToMovie(g)) return err;
    g->busy = 0;
    return kErrNone;
}

// Wraps the file in an alias and runs the common import. The alias can be disposed afterwards
// because ParseEmbedFile keeps its own copy.
VYStatus EatEmbedFile(G* g, const FSSpec* file, Movie movie, Track targetTrack, Track* usedTrack, TimeValue atTime,
                      TimeValue* addedDuration, SInt32 inFlags, SInt32* outFlags) {
    AliasHandle alias = nullptr;
    if (VYStatus err = NewAliasMinimal(file, &alias)) return err;
    const VYStatus err = EatEmbedDataRef(g, reinterpret_cast<Handle>(alias), kAliasType, movie, targetTrack, usedTrack,
                                         atTime, addedDuration, inFlags, outFlags);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return err;
}

VYStatus EatEmbedHandle(G* g, Handle dataH, Movie movie, Track targetTrack, Track* usedTrack, TimeValue atTime,
                        TimeValue* addedDuration, SInt32 inFlags, SInt32* outFlags) {
    // A handle reference holds the handle's value, big-endian.
    UInt8 value[sizeof(Handle)];
    if constexpr (sizeof(Handle) == 8)
        StoreBE64(value, reinterpret_cast<uintptr_t>(dataH));
    else
        StoreBE32(value, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dataH)));
    // Only the wrapper is made and disposed here; dataH stays the caller's. As such a link has no
    // folder, a relative src is refused.
    Handle wrapper = nullptr;
    if (VYStatus err = PtrToHand(value, &wrapper, sizeof value)) return err;
    const VYStatus err = EatEmbedDataRef(g, wrapper, kHandleType, movie, targetTrack, usedTrack, atTime,
                                         addedDuration, inFlags, outFlags);
    DisposeHandle(wrapper);
    return err;
}

VYStatus EatEmbedGetMIMETypeList(G* g, VYAtomContainer* list) {
    if (!list) return kErrParam;
    return GetComponentResource(g->self, FourCC("mime"), kVYMediaLinkImportMIMEResourceID, list);
}

VYStatus EatEmbedIdle(G* g, SInt32, SInt32* outFlags) {
    if (outFlags) *outFlags = 0;
    if (!g->newMovie) return kErrNone;
    g->busy = 1;
    // Still loading: the flags stay 0 and the caller is expected to idle again.
    if (GetMovieLoadState(g->newMovie) < kMovieLoadStatePlayable) {
        g->busy = 0;
        return kErrNone;
    }
    if (!g->cacheAllowed) {
        const UInt8 no = 0;
        VYSetMovieProperty(g->newMovie, FourCC("cach"), FourCC("pers"), 1, &no);
    }
    // The second half of an import that EatEmbedDataRef left unfinished. Completion is reported
    // even if the transfer fails, so idling stops and the error tells the outcome.
    const VYStatus err = AddEmbedUserDataToMovie(g);
    if (outFlags) *outFlags |= kMovieImportResultComplete;
    g->busy = 0;
    return err;
}

VYStatus EatEmbedGetLoadState(G* g, SInt32* loadState) {
    if (loadState) *loadState = g->busy ? kMovieLoadStatePlayable : kMovieLoadStateLoading;
    return kErrNone;
}

// Hands out the instance's own handles, not copies, so the caller must not dispose movieURL or
// gathered, nor use them after the instance is closed. The values must follow the field order of
// EatEmbedState.
EatEmbedState EatEmbedGetState(ComponentInstance importer) {
    const G* g = importer ? static_cast<const G*>(GetComponentInstanceStorage(importer)) : nullptr;
    if (!g) return {};
    return {g->newMovie, g->movieURL, g->gathered, g->busy, g->noLoop, g->cacheAllowed};
}

}  // namespace misc
