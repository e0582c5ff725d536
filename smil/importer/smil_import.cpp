// The SMIL movie importer component and its playlist conversion.
#include "smil/importer/smil_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/names/case_compare.h"
#include "common/names/file_utils.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkurl.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/xmlparser_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "smil/importer/smil_build.h"
#include "smil/importer/smil_parser.h"
#include "smil/importer/smil_urls.h"

namespace smil {

namespace {

// A playlist's entries: its lines (CR or LF ends one, a zero byte the data) that are neither empty
// nor comments.
std::vector<std::string_view> PlaylistEntries(std::string_view bytes) {
    // With no zero byte, find gives npos and substr keeps the whole text. The entries are views
    // into the caller's bytes, which must outlive the list.
    bytes = bytes.substr(0, bytes.find('\0'));
    std::vector<std::string_view> entries;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(at, end - at);
        // One terminator is stepped over at a time. In "a\r\nb" the line feed after the carriage
        // return leaves an empty line, which the test below drops, so the entries are "a" and "b".
        at = end + 1;
        if (!line.empty() && line.front() != '#') entries.push_back(line);
    }
    return entries;
}

}  // namespace

std::string ConvertPlaylistToSMIL(std::string_view bytes, std::string_view opening, std::string_view closing) {
    std::string text(opening);
    size_t number = 0;
    for (const std::string_view line : PlaylistEntries(bytes)) {
        text += "<audio src=\"";
        for (char c : line) {
            switch (c) {
                case '&': text += "&amp;"; break;
                case '<': text += "&lt;"; break;
                case '>': text += "&gt;"; break;
                case '"': text += "&quot;"; break;
                default: text.push_back(c); break;
            }
        }
        // The number counts kept entries from 1, so comment lines leave no gap in the chapters.
        // The vy prefix is declared in the opening text; another opening text must declare it too.
        text += "\" vy:chapter=\"" + std::to_string(++number) + "\" vy:step=\"true\"/>\r";
    }
    text += closing;
    return text;
}

}  // namespace smil

namespace {

using namespace smil;

constexpr OSType kAliasType = FourCC("alis");
constexpr OSType kM3UFileType = FourCC("m3u ");

// The state of one open instance. ImpSetOffsetAndLimit sets the range, checkAndConvert and
// ImpDataRef read it, and component resources are looked up by self.
struct SMILImportGlobals {
    ComponentInstance self = nullptr;
    UInt32 offset = 0;
    UInt32 limit = 0x7FFFFFFF;
};
using G = SMILImportGlobals;

// No globals exist yet, so the first parameter is ignored. ImpGetMIMETypeList and checkAndConvert
// later need the self stored here to find their resources.
VYStatus ImpOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus ImpClose(G* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// The version travels in the status result, so a nonzero return is no error here.
VYStatus ImpVersion(G*) { return static_cast<VYStatus>(kSMILImporterVersion); }

VYStatus ImpGetMIMETypeList(G* g, VYAtomContainer* list) {
    if (!list) return kErrParam;
    *list = nullptr;
    return GetComponentResource(g->self, FourCC("mime"), kSMILImportMIMEResourceID, list);
}

// The limit is an end position in the data, not a length: offset 100 with limit 300 covers 200
// bytes.
VYStatus ImpSetOffsetAndLimit(G* g, UInt32 offset, UInt32 limit) {
    g->offset = offset;
    g->limit = limit;
    return kErrNone;
}

bool IsPlaylistMIME(const unsigned char* mime) {
    // Byte 0 is the string's length. The text is cut to it and copied into a std::string because
    // stricmp needs a terminating zero.
    const std::string_view m(reinterpret_cast<const char*>(mime + 1), mime[0]);
    return m.size() && (stricmp(std::string(m).c_str(), "audio/x-mpegurl") == 0 ||
                        stricmp(std::string(m).c_str(), "audio/mpegurl") == 0);
}

// Asks the data handler for the file type, then the MIME type, then the file name, and stops at
// the first that says playlist. A question the handler cannot answer counts as a no, and the next
// one is tried.
bool IsPlaylist(ComponentInstance dh) {
    OSType fileType = 0;
    if (DataHGetOrvaneOSFileType(dh, &fileType) == kErrNone && fileType == kM3UFileType) return true;
    unsigned char mime[256] = {};
    if (DataHGetMIMEType(dh, mime) == kErrNone && IsPlaylistMIME(mime)) return true;
    unsigned char name[256] = {};
    if (DataHGetFileName(dh, name) != kErrNone || name[0] == 0) return false;
    const std::string fileName(reinterpret_cast<const char*>(name + 1), name[0]);
    OSType extension = 0;
    return VYGetFileNameExtension(fileName.c_str(), FourCC("TEXT"), &extension) == kErrNone &&
           extension == FourCC("M3U ");
}

std::string ResourceText(Handle h) {
    return h ? std::string(*h, static_cast<size_t>(GetHandleSize(h))) : std::string();
}

// The file a reference names (an alias, a file URL), or empty.
std::string FileOfReference(Handle dataRef, OSType dataRefType) {
    std::string path;
    if (dataRefType == kAliasType) {
        if (VYAliasTargetPath(nullptr, reinterpret_cast<AliasHandle>(dataRef), 0, &path) != kErrNone) path.clear();
    } else if (dataRefType == FourCC("url ") && dataRef) {
        // The scan is bounded by the handle's size, so a URL that fills the handle needs no
        // terminating zero.
        const std::string url(*dataRef, strnlen(*dataRef, static_cast<size_t>(GetHandleSize(dataRef))));
        if (url.rfind("file://", 0) == 0)
            VYPercentDecode(std::string_view(url).substr(7), VYPercentDecoding::kKeepMalformed, &path);
    }
    return path;
}

// Resolves links, "." and ".." so that two paths can be compared as text. A path that realpath
// cannot resolve stays as written, less its trailing slashes.
std::string Canonical(const std::string& path) {
    std::string out = path;
    if (char* real = realpath(path.c_str(), nullptr)) {
        out = real;
        std::free(real);
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Every entry of a playlist read from a file that names a file (a path, absolute or relative to the
// playlist's folder, or a file URL) must name one that opens: an entry that does not fails the
// import, named (a network URL is left to its data handler).
VYStatus CheckPlaylistEntries(std::string_view bytes, const std::string& playlist) {
    // Data that came from no file has no folder for relative entries to start from, so its entries
    // are not checked.
    if (playlist.empty()) return kErrNone;
    const size_t slash = playlist.rfind('/');
    // The last slash is kept: "/music/list.m3u" gives "/music/", so the entry "a.mp3" becomes
    // "/music/a.mp3".
    const std::string folder = slash == std::string::npos ? std::string() : playlist.substr(0, slash + 1);
    size_t number = 0;
    for (const std::string_view line : PlaylistEntries(bytes)) {
        // Counted before a network URL is skipped, so the number in a refusal equals the entry's
        // chapter number in the converted text.
        ++number;
        const std::string entry(line);
        // The file URL test has to come before the absolute URL test, whose branch leaves the
        // entry unchecked.
        std::string path;
        if (entry.rfind("file://", 0) == 0)
            VYPercentDecode(std::string_view(entry).substr(7), VYPercentDecoding::kKeepMalformed, &path);
        else if (isAbsoluteURL(entry.c_str()))
            continue;
        else
            path = entry.front() == '/' ? entry : folder + entry;
        struct stat st {};
        // Opening tries the access rights as well as the name. S_ISREG then turns down what opens
        // but is no regular file, such as a folder.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool opens = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (fd >= 0) ::close(fd);
        if (!opens) {
            VYNoteRefusal(kErrFileNotFound, "%s: entry %zu \"%s\" cannot be opened", playlist.c_str(), number,
                          entry.c_str());
            return kErrFileNotFound;
        }
        // As a movie's data references: a file outside the playlist's folder only when references
        // are followed.
        if (!VYGetMoviesFollowDataReferences() && Canonical(path).rfind(Canonical(folder) + "/", 0) != 0) {
            VYNoteRefusal(kErrPermission,
                          "%s: entry %zu \"%s\" leaves the playlist's folder (references are not followed)",
                          playlist.c_str(), number, entry.c_str());
            return kErrPermission;
        }
    }
    return kErrNone;
}

// The SMIL text of a playlist in *text (none when the data is no playlist).
VYStatus checkAndConvert(G* g, Movie movie, Handle dataRef, OSType dataRefType, Handle* text) {
    *text = nullptr;
    ComponentInstance dh = nullptr;
    if (VYStatus err = OpenADataHandler(dataRef, dataRefType, nullptr, 0, GetMovieTimeBase(movie), kDataHCanRead, &dh))
        return err;
    VYStatus err = kErrNone;
    // Data that is no playlist leaves *text null without an error, and ImpDataRef then reads the
    // reference itself.
    if (IsPlaylist(dh)) {
        Handle opening = nullptr, closing = nullptr, bytes = nullptr;
        SInt32 size = 0;
        err = GetComponentResource(g->self, FourCC("TEXT"), kSMILPlaylistOpeningTextID, &opening);
        if (err == kErrNone) err = DataHGetFileSize(dh, &size);
        if (err == kErrNone && static_cast<UInt32>(size) > g->offset) {
            const UInt32 end = std::min(static_cast<UInt32>(size), g->limit);
            // With size 1000, offset 100 and limit 400, end is 400 and count 300. A limit at or
            // before the offset gives 0, not a wrapped unsigned difference, and the result is a
            // presentation without audio elements.
            const UInt32 count = end > g->offset ? end - g->offset : 0;
            bytes = NewHandle(static_cast<Size>(count));
            if (!bytes) err = MemErrorOr(kErrMemFull);
            if (err == kErrNone && count)
                err = DataHGetData(dh, bytes, 0, static_cast<SInt32>(g->offset), static_cast<SInt32>(count));
        }
        if (err == kErrNone && bytes) err = CheckPlaylistEntries(ResourceText(bytes), FileOfReference(dataRef, dataRefType));
        if (err == kErrNone) err = GetComponentResource(g->self, FourCC("TEXT"), kSMILPlaylistClosingTextID, &closing);
        if (err == kErrNone) {
            // Past the end of the data the result is the opening text alone.
            const std::string smil =
                bytes ? ConvertPlaylistToSMIL(ResourceText(bytes), ResourceText(opening), ResourceText(closing))
                      : ResourceText(opening);
            *text = NewHandle(static_cast<Size>(smil.size()));
            if (!*text) err = MemErrorOr(kErrMemFull);
            else std::memcpy(**text, smil.data(), smil.size());
        }
        DisposeHandle(opening);
        DisposeHandle(closing);
        DisposeHandle(bytes);
    }
    CloseComponent(dh);
    return err;
}

VYStatus ImpDataRef(G* g, Handle dataRef, OSType dataRefType, Movie movie, Track targetTrack, Track*, TimeValue,
                    TimeValue*, SInt32, SInt32* outFlags) {
    if (!dataRef || !movie || targetTrack) return kErrParam;
    if (outFlags) *outFlags = 0;
    Handle text = nullptr;
    // A failure reads the data as it is, but for a playlist entry that names no file.
    if (const VYStatus err = checkAndConvert(g, movie, dataRef, dataRefType, &text);
        err == kErrFileNotFound || err == kErrPermission)
        return err;
    Handle readRef = dataRef;
    OSType readType = dataRefType;
    UInt32 offset = g->offset, limit = g->limit;
    Handle textRef = nullptr;
    if (text) {
        // A reference to data in memory is a handle whose contents are the address of another
        // handle. The address is stored big-endian at pointer width, eight bytes or four.
        textRef = NewHandle(sizeof(Handle));
        if (!textRef) {
            DisposeHandle(text);
            return MemErrorOr(kErrMemFull);
        }
        if constexpr (sizeof(Handle) == 8)
            StoreBE64(*textRef, reinterpret_cast<uintptr_t>(text));
        else
            StoreBE32(*textRef, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text)));
        readRef = textRef;
        readType = kHandleDataRefType;
        // The caller's range was applied when the playlist's bytes were read. Applied again it
        // would cut into the generated text, so that is read whole.
        offset = 0;
        limit = 0x7FFFFFFF;
    }
    // Starts at 1 so that the persistent cache is turned off only when the movie answers the
    // property call, and answers 0.
    UInt8 persistent = 1;
    ByteCount used = 0;
    const bool asked = VYGetMovieProperty(movie, FourCC("cach"), FourCC("pers"), 1, &persistent, &used) == kErrNone;
    VYSecurityPolicy policy = nullptr;
    VYGetMovieSecurityPolicy(movie, &policy);
    SMILFile* file = nullptr;
    // The message stays empty unless the parser gives details of an error, which is how the status
    // test below tells text that stops short from a file that was not found.
    SMILParseError parseError{};
    VYStatus err =
        SMILParser_ReadFile(readRef, readType, offset, limit, &file, asked && persistent == 0, policy, &parseError);
    // The parser's "the text ends before an expected construct" shares its number with the host's "file
    // not found": a document that stops short is malformed text to the importer's caller.
    if (err == kXMLErrEndOfText && parseError.text[0] != 0) err = kErrXMLMalformed;
    // A playlist's entries are relative to the playlist itself, not to the text made of it.
    if (err == kErrNone) err = BuildMovie(file, movie, text ? dataRef : readRef, text ? dataRefType : readType);
    // After a failed read file is still null, which the disposer accepts. textRef holds just the
    // address of text, so the two are disposed one by one, after the parse that reads through
    // them.
    SMILParse_DisposeSMILFile(file);
    VYReleaseSecurityPolicy(policy);
    DisposeHandle(textRef);
    DisposeHandle(text);
    return err;
}

// Makes a minimal alias for the file and imports it as a data reference, so playlists and errors
// are treated alike on both ways in. The alias is disposed whatever the result.
VYStatus ImpFile(G* g, const FSSpec* file, Movie movie, Track targetTrack, Track* usedTrack, TimeValue atTime,
                 TimeValue* addedDuration, SInt32 inFlags, SInt32* outFlags) {
    if (!file) return kErrParam;
    if (outFlags) *outFlags = 0;
    AliasHandle alias = nullptr;
    if (VYStatus err = NewAliasMinimal(file, &alias)) return err;
    const VYStatus err =
        ImpDataRef(g, alias, kAliasType, movie, targetTrack, usedTrack, atTime, addedDuration, inFlags, outFlags);
    DisposeHandle(alias);
    return err;
}

constexpr SelectorEntry kImpSelectors[] = {
    REFUSE(ComponentTarget),
    REFUSE(ComponentRegister),
    ROW(ComponentVersion, ImpVersion),
    CANDO,
    ROW(ComponentClose, ImpClose),
    ROW(ComponentOpen, ImpOpen),
    ROW(MovieImportFile, ImpFile),
    ROW(MovieImportDataRef, ImpDataRef),
    ROW(MovieImportGetMIMETypeList, ImpGetMIMETypeList),
    ROW(MovieImportSetOffsetAndLimit, ImpSetOffsetAndLimit),
};
constexpr SelectorRange kImpRanges[] = {{0x17}};
constexpr SelectorTable kImpTable{kImpSelectors, 6, kImpRanges};

// The MIME types the importer declares: an atom container of one 'mime' atom per type.
constexpr const char* kMIMETypes[] = {"application/smil", "audio/x-mpegurl", "audio/mpegurl"};
// MakeMIMEList needs the size as a constant for its array. Each type takes 20 bytes ahead of its
// text: 32 + (20 + 16) + (20 + 15) + (20 + 13) = 136.
constexpr size_t MIMEListSize() {
    size_t n = 12 + 20;
    for (const char* m : kMIMETypes) n += 20 + std::char_traits<char>::length(m);
    return n;
}
constexpr std::array<UInt8, MIMEListSize()> MakeMIMEList() {
    std::array<UInt8, MIMEListSize()> b{};
    auto be32 = [&b](size_t at, UInt32 v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<UInt8>(v >> (24 - 8 * i));
    };
    be32(12, static_cast<UInt32>(MIMEListSize() - 12));
    be32(16, FourCC("sean"));
    be32(20, 1);
    // Must equal the number of entries in kMIMETypes. A type added there changes the sizes by
    // itself, but not this byte.
    b[27] = 3;  // children
    size_t at = 32;
    UInt32 id = 1;
    for (const char* m : kMIMETypes) {
        const size_t n = std::char_traits<char>::length(m);
        // The text follows the atom's first 20 bytes without a terminating zero; the atom's size
        // tells its length. The three atoms start at 32, 68 and 103, and the last ends at 136, the
        // array's size.
        be32(at, static_cast<UInt32>(20 + n));
        be32(at + 4, FourCC("mime"));
        be32(at + 8, id++);
        for (size_t i = 0; i < n; ++i) b[at + 20 + i] = static_cast<UInt8>(m[i]);
        at += 20 + n;
    }
    return b;
}
constexpr auto kMIMEList = MakeMIMEList();

// A playlist's presentation: its body's children play one after the other.
constexpr char kOpeningText[] =
    "<?xml version=\"1.0\"?>\r<smil xmlns:vy=\"http://www.vistrel.com/resources/smilextensions\">\r<body>\r";
constexpr char kClosingText[] = "</body>\r</smil>\r";

// The sizes leave out each text's terminating zero, which would otherwise be copied into the
// middle of the presentation.
constexpr ComponentResourceSpec kImpResources[] = {
    {FourCC("mime"), kSMILImportMIMEResourceID, kMIMEList.data(), kMIMEList.size(), true},
    {FourCC("TEXT"), kSMILPlaylistOpeningTextID, kOpeningText, sizeof kOpeningText - 1, false},
    {FourCC("TEXT"), kSMILPlaylistClosingTextID, kClosingText, sizeof kClosingText - 1, false},
};

}  // namespace

// kOpeningText spells this namespace out. If the constant changes, the build stops here as a
// reminder that the opening text must change with it.
static_assert(std::string_view(kSMILExtensionNameSpace) == "http://www.vistrel.com/resources/smilextensions");

// Both registrations below lead here, and no handler asks which one was opened. A playlist is
// recognised from its data, so either component takes both kinds.
VYStatus SMILImportComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kImpTable>(params, storage);
}

constinit const ComponentRegistration kSMILImporterRegistration{
    {kMovieImportType, FourCC("SMIL"), kVistrelManufacturer, 0, 0},
    SMILImportComponentDispatch,
    "SMIL Importer",
    "Imports SMIL presentations as movies of movie tracks",
    smil::kSMILImporterVersion,
    kImpResources,
    {},
    "smil/importer",
};

constinit const ComponentRegistration kM3UImporterRegistration{
    {kMovieImportType, FourCC("M3U "), kVistrelManufacturer, 0, 0},
    SMILImportComponentDispatch,
    "M3U Importer",
    "Imports playlists as movies of movie tracks played one after the other",
    smil::kSMILImporterVersion,
    kImpResources,
    {},
    "smil/importer",
};
