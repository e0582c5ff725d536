// The media-link exporter: settings from the movie and to and from a settings container, and
// the file's text written to a file or a data reference.
#include <cstring>
#include <string>
#include <string_view>

#include "host/bedrock/bkurl.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/classic_files.h"
#include "host/files/file_layer.h"
#include "host/files/file_manager.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movies.h"
#include "misc/medialink/spit_embed.h"
#include "misc/medialink/spit_embed_routines.h"

namespace misc {

namespace {

using G = SpitEmbedGlobals;

// Turns a movie's presentation settings into the text of a media-link file and writes it. Settings
// reach the instance record from the movie or from a settings container (or from the dialog
// elsewhere), and settingsValid records that one of these has happened. EmbedXMLText builds the
// text from the record alone, and the export to a data reference resolves its target to a file and
// then takes the same path as the export to a file. The record's strings are NewPtr blocks it
// owns; they are replaced through ReplaceEmbedString, and null means that the setting is absent.
constexpr OSType kURLType = FourCC("url ");
constexpr OSType kAliasType = FourCC("alis");
// GetPlugStringUserData skips these prefixes by the literal lengths 10 and 8, so a changed prefix
// needs its number changed there as well.
constexpr char kMovieNamePrefix[] = "moviename=";
constexpr char kMovieIDPrefix[] = "movieid=";

// The result belongs to the caller and is freed with DisposePtr. With n at 0 it is an empty
// string, not null; null means that memory ran out.
char* CopyBytes(const char* bytes, size_t n) {
    char* s = reinterpret_cast<char*>(NewPtr(static_cast<Size>(n + 1)));
    if (!s) return nullptr;
    if (n) std::memcpy(s, bytes, n);
    s[n] = 0;
    return s;
}

// ---- Settings from the movie ----

// Item 1 of the type, or false when there is none or it is shorter than `size`.
bool ItemOfSize(UserData ud, OSType type, size_t size, std::string* bytes) {
    // The handle starts empty and GetUserData sizes it to the item, so its size afterwards is the
    // item's length.
    Handle h = NewHandle(0);
    if (!h) return false;
    const bool found = GetUserData(ud, h, type, 1) == kErrNone && static_cast<size_t>(GetHandleSize(h)) >= size;
    if (found) bytes->assign(*h, static_cast<size_t>(GetHandleSize(h)));
    DisposeHandle(h);
    return found;
}

UInt8 FirstByte(UserData ud, OSType type) {
    std::string b;
    // A missing or empty item reads as 0, so the flags taken this way are off unless the movie
    // says otherwise.
    return ItemOfSize(ud, type, 1, &b) ? static_cast<UInt8>(b[0]) : 0;
}

// An owned copy of item 1's bytes up to its first zero, or none.
char* GetStringUserData(UserData ud, OSType type) {
    std::string b;
    if (!ItemOfSize(ud, type, 0, &b)) return nullptr;
    // The item need not end in a zero byte, so the search for one stops at the item's size. An
    // item that exists but is empty gives an empty string.
    return CopyBytes(b.data(), strnlen(b.data(), b.size()));
}

void GetPlugStringUserData(UserData ud, char** movieName, char** movieID) {
    Handle h = NewHandle(0);
    if (!h) return;
    // User data items are counted from 1. When several items carry the same prefix, the last one
    // wins; when none does, the caller's string stays as it is.
    for (SInt32 i = 1, n = CountUserDataType(ud, FourCC("plug")); i <= n; ++i) {
        if (GetUserData(ud, h, FourCC("plug"), i) != kErrNone) continue;
        const std::string_view item(*h, static_cast<size_t>(GetHandleSize(h)));
        // Searching backwards from position 0 can match only at the very start, so this is a
        // starts-with test, and it heeds case. "moviename=intro" is 15 characters long, so 5 are
        // copied from offset 10: "intro".
        if (item.rfind(kMovieNamePrefix, 0) == 0)
            ReplaceEmbedString(movieName, CopyBytes(item.data() + 10, item.size() - 10));
        else if (item.rfind(kMovieIDPrefix, 0) == 0)
            ReplaceEmbedString(movieID, CopyBytes(item.data() + 8, item.size() - 8));
    }
    DisposeHandle(h);
}

// The movie's location as a URL, and the MIME type its reference carries (none without one).
VYStatus GetMovieSrcAndType(Movie movie, char** src, char** type) {
    *src = nullptr;
    *type = nullptr;
    Handle anchor = nullptr;
    OSType anchorType = 0;
    if (VYStatus err = GetMovieAnchorDataRef(movie, &anchor, &anchorType)) return err;
    Component c = GetDataHandler(anchor, anchorType, kDataHCanRead);
    ComponentInstance dh = nullptr;
    // From here each step runs only if the ones before it succeeded, and no path returns early, so
    // the disposal at the end covers every outcome.
    VYStatus err = c ? OpenAComponent(c, &dh) : kErrCantFindHandler;
    if (err == kErrNone) err = DataHSetDataRef(dh, anchor);
    Handle url = nullptr;
    if (err == kErrNone) err = DataHGetDataRefAsType(dh, kURLType, &url);
    if (err == kErrNone && !url) err = kErrCantFindHandler;
    if (err == kErrNone) {
        *src = CopyBytes(*url, strnlen(*url, static_cast<size_t>(GetHandleSize(url))));
        if (!*src) err = MemErrorOr(kErrMemFull);
    }
    if (err == kErrNone) {
        Handle mime = nullptr;
        // A reference that carries no MIME type leaves the type none.
        if (DataHGetDataRefExtension(dh, &mime, FourCC("mime")) == kErrNone && mime) {
            // The payload: a length byte and the characters.
            const size_t size = static_cast<size_t>(GetHandleSize(mime));
            if (size >= 1) {
                // The length byte is not taken at its word: if it says 9 in a payload of 6 bytes,
                // only the 5 characters that are there get copied.
                const size_t n = std::min<size_t>(static_cast<UInt8>((*mime)[0]), size - 1);
                *type = CopyBytes(*mime + 1, n);
            }
            DisposeHandle(mime);
        }
    }
    DisposeHandle(url);
    if (dh) CloseComponent(dh);
    DisposeHandle(anchor);
    return err;
}

// ---- The text ----

void AppendEscaped(std::string* out, const char* value) {
    // The input is walked once and the output is never read again, so the ampersand that begins a
    // reference is not itself escaped. A value A&B grows from three characters to seven.
    // Apostrophes can stay as they are, since values are written between double quotes.
    for (const char* p = value; *p; ++p) {
        switch (*p) {
            case '&': *out += "&amp;"; break;
            case '<': *out += "&lt;"; break;
            case '>': *out += "&gt;"; break;
            case '"': *out += "&quot;"; break;
            default: out->push_back(*p); break;
        }
    }
}

void OutputStringAttribute(std::string* out, const char* name, const char* value) {
    // Null leaves the attribute out, while an empty string is written as an attribute with an
    // empty value.
    if (!value) return;
    *out += "\r\n\t";
    *out += name;
    *out += "=\"";
    AppendEscaped(out, value);
    *out += '"';
}

void OutputBooleanAttribute(std::string* out, const char* name, UInt8 value, UInt8 byDefault, UInt8 writeAll) {
    // Both sides are reduced to true or false before they are compared, because a flag byte from
    // user data may be any nonzero number. With a default of 1, a value of 2 is left out and a
    // value of 0 is written as "false".
    if ((value != 0) == (byDefault != 0) && !writeAll) return;
    OutputStringAttribute(out, name, value ? "true" : "false");
}

// Writes the text over the file's former content.
VYStatus EmitEmbedXMLToFile(const G* g, const FSSpec* file) {
    const std::string text = EmbedXMLText(g);
    SInt16 ref = 0;
    if (VYStatus err = FSpOpenDF(file, fsRdWrPerm, &ref)) return err;
    UInt32 count = static_cast<UInt32>(text.size());
    const SInt64 at = 0;
    VYStatus err = KQWrite64(ref, &count, text.data(), &at);
    // Writing at offset 0 replaces only as many bytes as the new text has. If the old file held
    // 900 bytes and the text has 400, this cuts off the remaining 500.
    if (err == kErrNone) err = KQSetEOF64(ref, static_cast<SInt64>(text.size()));
    const VYStatus closed = FSClose(ref);
    // The file is closed even after a failed write, and the write's error takes precedence over
    // one from closing.
    return err ? err : closed;
}

VYStatus SetFileTypeAndCreator(const FSSpec* file) {
    FileInfo info{};
    // The present information is read first so that only the type and creator change and the other
    // fields go back as they were.
    if (VYStatus err = FSpGetFInfo(file, &info)) return err;
    info.fileType = kVYMediaLinkFileType;
    info.fileCreator = kVYMediaLinkCreator;
    return FSpSetFInfo(file, &info);
}

// ---- The container ----

char* GetSettingString(VYAtomContainer container, OSType type) {
    // Settings are children of the container itself, each with ID 1 under its own type. A missing
    // atom gives null.
    const VYAtom atom = VYFindChildByID(container, kParentAtomIsContainer, type, 1, nullptr);
    if (!atom) return nullptr;
    int32_t size = 0;
    Ptr data = nullptr;
    if (VYGetAtomDataPtr(container, atom, &size, &data) != kErrNone || size < 0) return nullptr;
    // Atom data has no closing zero, so the copy goes by the atom's size and CopyBytes adds the
    // zero.
    return CopyBytes(data, static_cast<size_t>(size));
}

template <class T>
VYStatus CopyFixedAtom(VYAtomContainer container, OSType type, T* field) {
    const VYAtom atom = VYFindChildByID(container, kParentAtomIsContainer, type, 1, nullptr);
    // A missing atom is no error and leaves the field at its present value, so a container may
    // carry just some of the fixed-size settings.
    if (!atom) return kErrNone;
    UInt8 b[sizeof(T)] = {};
    if (VYStatus err = VYCopyAtomDataToPtr(container, atom, false, sizeof(T), b, nullptr)) return err;
    // Two-byte values are stored big-endian: the bytes FF FF give a loop value of -1 on any
    // processor.
    if constexpr (sizeof(T) == 2)
        *field = static_cast<T>(LoadBE16(b));
    else
        *field = static_cast<T>(b[0]);
    return kErrNone;
}

}  // namespace

char* CopyEmbedString(const char* text) { return text ? CopyBytes(text, std::strlen(text)) : nullptr; }

// Takes ownership of value, which must be null or a NewPtr block. The old string is freed before
// the new one is stored, so value must not be the pointer the field already holds.
void ReplaceEmbedString(char** field, char* value) {
    if (*field) DisposePtr(*field);
    *field = value;
}

// Each attribute goes on a line of its own. A flag, the loop or the volume at its default is left
// out unless writeAll is set, and strings are written whenever they are present.
std::string EmbedXMLText(const G* g) {
    static constexpr const char* kFullScreen[] = {"normal", "double", "half", "full", "current"};
    std::string out = "<?xml version=\"1.0\"?>\r\n<?vistrel type=\"application/x-vistrel-media-link\"?>\r\n\r\n<embed";
    OutputBooleanAttribute(&out, "autoplay", g->autoplay, 0, g->writeAll);
    OutputBooleanAttribute(&out, "controller", g->controller, 1, g->writeAll);
    // The range test also guards the array index. Mode 0 means no full-screen setting and writes
    // nothing, even with writeAll.
    if (g->fullScreenMode >= 1 && g->fullScreenMode <= 5)
        OutputStringAttribute(&out, "fullscreen", kFullScreen[g->fullScreenMode - 1]);
    OutputStringAttribute(&out, "href", g->href);
    OutputBooleanAttribute(&out, "kioskmode", g->kioskMode, 0, g->writeAll);
    // A loop value of 0 is written as "true" and 1 as "palindrome". The default of -1 appears as
    // "false" only with writeAll, and any other value writes nothing.
    if (g->loop == 0 || g->loop == 1 || (g->loop == -1 && g->writeAll))
        OutputStringAttribute(&out, "loop", g->loop == 0 ? "true" : g->loop == 1 ? "palindrome" : "false");
    OutputStringAttribute(&out, "movieid", g->movieID);
    OutputStringAttribute(&out, "moviename", g->movieName);
    OutputBooleanAttribute(&out, "playeveryframe", g->playEveryFrame, 0, g->writeAll);
    OutputStringAttribute(&out, "vynext", g->nextURL);
    OutputBooleanAttribute(&out, "quitwhendone", g->quitWhenDone, 0, g->writeAll);
    OutputStringAttribute(&out, "src", g->src);
    OutputStringAttribute(&out, "type", g->type);
    // 100 is the default volume. The temporary string lives until the call has returned, so
    // passing its characters is sound.
    if (g->volume != 100 || g->writeAll) OutputStringAttribute(&out, "volume", std::to_string(g->volume).c_str());
    out += "\r\n\t/>";
    return out;
}

// Fills the whole record from the movie. settingsValid is set as the last step, so if the movie's
// location cannot be found, the next export or dialog reads the movie again.
VYStatus GetMovieEmbedDefaults(G* g, Movie movie) {
    UserData ud = GetMovieUserData(movie);
    g->autoplay = FirstByte(ud, FourCC("play"));
    g->kioskMode = FirstByte(ud, FourCC("nsav"));
    g->playEveryFrame = FirstByte(ud, FourCC("AllF"));
    g->quitWhenDone = FirstByte(ud, FourCC("aqui"));
    std::string b;
    // The controller counts as shown unless the item is at least four bytes long and begins with
    // 'none'.
    g->controller = ItemOfSize(ud, FourCC("ctyp"), 4, &b) && LoadBE32(b.data()) == FourCC("none") ? 0 : 1;
    // A missing item means no looping, which is -1; a stored 0 already means a plain loop, so 0
    // cannot stand for absence.
    g->loop = ItemOfSize(ud, FourCC("LOOP"), 4, &b) ? static_cast<SInt16>(static_cast<SInt32>(LoadBE32(b.data()))) : -1;
    ReplaceEmbedString(&g->href, GetStringUserData(ud, FourCC("href")));
    ReplaceEmbedString(&g->nextURL, GetStringUserData(ud, FourCC("next")));
    const SInt16 volume = GetMovieVolume(movie);
    // The movie's volume is a fixed-point number in which 256 is full, and the record holds a
    // percentage: 128 becomes 50. At zero or below, the field keeps the value it had.
    if (volume > 0) g->volume = static_cast<SInt16>(FixMulDiv(volume, Long2Fix(100), Long2Fix(256)));
    // The stored size code is raised by 1 to leave 0 free for "no setting": a stored 0 becomes
    // mode 1, "normal", and a stored 3 becomes mode 4, "full".
    g->fullScreenMode = ItemOfSize(ud, FourCC("ptv "), 2, &b) ? static_cast<SInt16>(LoadBE16(b.data()) + 1) : 0;
    GetPlugStringUserData(ud, &g->movieName, &g->movieID);
    // The two strings are collected in locals so that a failure leaves the record's own src and
    // type untouched.
    char* src = nullptr;
    char* type = nullptr;
    if (VYStatus err = GetMovieSrcAndType(movie, &src, &type)) return err;
    ReplaceEmbedString(&g->src, src);
    ReplaceEmbedString(&g->type, type);
    g->writeAll = 0;
    g->settingsValid = 1;
    return kErrNone;
}

// No record exists yet when this runs, so the first parameter is ignored and the record is made
// here.
VYStatus SpitEmbedOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // Zero would mean looping, so the no-loop value has to be set explicitly.
    g->loop = -1;
    return kErrNone;
}

VYStatus SpitEmbedClose(G* g, ComponentInstance self) {
    // There is no record if opening failed, and closing then has nothing to free.
    if (!g) return kErrNone;
    // The strings are separate blocks and must go before the record that holds the only pointers
    // to them.
    for (char** s : {&g->href, &g->movieID, &g->movieName, &g->nextURL, &g->src, &g->type})
        ReplaceEmbedString(s, nullptr);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SpitEmbedVersion(G*) { return static_cast<VYStatus>(kVYMediaLinkExporterVersion); }

VYStatus SpitEmbedToFile(G* g, const FSSpec* file, Movie movie, Track, TimeValue, TimeValue) {
    if (!file) return kErrParam;
    if (!g->settingsValid) {
        if (!movie) return kErrParam;
        if (VYStatus err = GetMovieEmbedDefaults(g, movie)) return err;
    }
    // The movie's URL is the one setting the file cannot do without. It can be null here when a
    // container had no 'src ' atom or the dialog field was left empty.
    if (!g->src) return kErrInvalidMovie;
    // A missing file is made, as every exporter makes its file (the export session removes the
    // one it reserved before it asks for the export).
    FSRef existing{};
    // Only "not found" leads to a new file. Any other error is left for the calls below to meet
    // and report.
    if (FSpMakeFSRef(file, &existing) == kErrFileNotFound) {
        SInt16 made = 0;
        if (VYStatus err = KQOpenWithFlags(nullptr, fsRdWrPerm, &made, nullptr, file, nullptr, kKQOpenCreate))
            return err;
        // The file only has to exist at this point; the later steps open it again by its FSSpec.
        KQClose(made);
    }
    // This needs an existing file, so it comes after the file is made.
    if (VYStatus err = SetFileTypeAndCreator(file)) return err;
    return EmitEmbedXMLToFile(g, file);
}

VYStatus SpitEmbedToDataRef(G* g, Handle dataRef, OSType dataRefType, Movie movie, Track track, TimeValue start,
                            TimeValue duration) {
    if (!dataRef) return kErrParam;
    ComponentInstance dh = nullptr;
    Handle alias = nullptr;
    VYStatus err = kErrNone;
    if (dataRefType == kAliasType) {
        // The alias is borrowed from the caller here, while the other branch makes one that this
        // function owns. Comparing it with dataRef at the end tells the two apart.
        alias = dataRef;
    } else {
        // The handler gives an alias only for a file that exists: a file URL's file is made first.
        if (dataRefType == kURLType) {
            const std::string url(*dataRef, strnlen(*dataRef, static_cast<size_t>(GetHandleSize(dataRef))));
            std::string path;
            // The seven characters of the scheme are dropped and the rest decoded, so "/tmp/a%20b"
            // names the file "/tmp/a b". A failure to make the file is not reported here; the
            // steps that follow then work without it.
            if (url.rfind("file://", 0) == 0 &&
                VYPercentDecode(std::string_view(url).substr(7), VYPercentDecoding::kKeepMalformed, &path)) {
                SInt16 made = 0;
                if (KQOpenPath(path.c_str(), fsRdWrPerm, &made, kKQOpenCreate) == kErrNone) KQClose(made);
            }
        }
        err = OpenAComponent(GetDataHandler(dataRef, dataRefType, kDataHCanRead), &dh);
        if (err == kErrNone) err = DataHSetDataRef(dh, dataRef);
        if (err == kErrNone) err = DataHGetDataRefAsType(dh, kAliasType, &alias);
        if (err == kErrNone && !alias) err = kErrCantFindHandler;
    }
    FSSpec spec{};
    if (err == kErrNone) {
        Boolean changed = false;
        // The file export takes an FSSpec, and resolving the alias supplies one. Whether the alias
        // was out of date makes no difference, so changed is not looked at.
        err = ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(alias), &spec, &changed);
    }
    if (err == kErrNone) err = SpitEmbedToFile(g, &spec, movie, track, start, duration);
    if (alias != dataRef) DisposeHandle(alias);
    if (dh) CloseComponent(dh);
    return err;
}

VYStatus SpitEmbedGetSettingsAsAtomContainer(G* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    VYAtomContainer c = nullptr;
    VYStatus err = VYNewAtomContainer(&c);
    // The three helpers share err and do nothing once it is set, so the calls below need no checks
    // of their own and the first error is the one returned.
    auto byte = [&](const char* type, UInt8 v) {
        if (err == kErrNone)
            err = VYInsertChild(c, kParentAtomIsContainer, LoadBE32(type), 1, 0, 1, &v, nullptr);
    };
    auto word = [&](const char* type, SInt16 v) {
        UInt8 b[2];
        // Stored big-endian, as CopyFixedAtom reads it: a volume of 50 becomes the bytes 00 32.
        StoreBE16(b, static_cast<UInt16>(v));
        if (err == kErrNone)
            err = VYInsertChild(c, kParentAtomIsContainer, LoadBE32(type), 1, 0, 2, b, nullptr);
    };
    auto text = [&](const char* type, const char* s) {
        // A null string gets no atom, so it reads back as null. The length leaves out the closing
        // zero.
        if (err == kErrNone && s)
            err = VYInsertChild(c, kParentAtomIsContainer, LoadBE32(type), 1, 0, static_cast<int32_t>(std::strlen(s)),
                                s, nullptr);
    };
    // SpitEmbedSetSettingsFromAtomContainer reads these types back, so a type or width changed
    // here has to change there too.
    byte("play", g->autoplay);
    byte("ctyp", g->controller);
    word("ptv ", g->fullScreenMode);
    text("href", g->href);
    byte("nsav", g->kioskMode);
    word("LOOP", g->loop);
    text("mvid", g->movieID);
    text("mvnm", g->movieName);
    byte("Allf", g->playEveryFrame);
    text("next", g->nextURL);
    byte("aqui", g->quitWhenDone);
    text("src ", g->src);
    text("type", g->type);
    word("volu", g->volume);
    byte("outd", g->writeAll);
    // A partly filled container is never handed out: it is disposed, and the caller's pointer
    // stays null.
    if (err) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *settings = c;
    return kErrNone;
}

VYStatus SpitEmbedSetSettingsFromAtomContainer(G* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    // The fixed-size values come first because only they can fail; if one does, the strings and
    // settingsValid are left alone.
    if (VYStatus err = CopyFixedAtom(settings, FourCC("play"), &g->autoplay)) return err;
    if (VYStatus err = CopyFixedAtom(settings, FourCC("ctyp"), &g->controller)) return err;
    if (VYStatus err = CopyFixedAtom(settings, FourCC("ptv "), &g->fullScreenMode)) return err;
    if (VYStatus err = CopyFixedAtom(settings, FourCC("nsav"), &g->kioskMode)) return err;
    if (VYStatus err = CopyFixedAtom(settings, FourCC("LOOP"), &g->loop)) return err;
    if (VYStatus err = CopyFixedAtom(settings, FourCC("Allf"), &g->playEveryFrame)) return err;
    if (VYStatus err = CopyFixedAtom(settings, FourCC("aqui"), &g->quitWhenDone)) return err;
    if (VYStatus err = CopyFixedAtom(settings, FourCC("volu"), &g->volume)) return err;
    if (VYStatus err = CopyFixedAtom(settings, FourCC("outd"), &g->writeAll)) return err;
    // Unlike the values above, a string whose atom is missing is cleared, not kept.
    ReplaceEmbedString(&g->href, GetSettingString(settings, FourCC("href")));
    ReplaceEmbedString(&g->movieID, GetSettingString(settings, FourCC("mvid")));
    ReplaceEmbedString(&g->movieName, GetSettingString(settings, FourCC("mvnm")));
    ReplaceEmbedString(&g->nextURL, GetSettingString(settings, FourCC("next")));
    ReplaceEmbedString(&g->src, GetSettingString(settings, FourCC("src ")));
    ReplaceEmbedString(&g->type, GetSettingString(settings, FourCC("type")));
    // From now on an export or the dialog uses these settings and does not read the movie for
    // defaults.
    g->settingsValid = 1;
    return kErrNone;
}

VYStatus SpitEmbedGetFileNameExtension(G*, OSType* extension) {
    if (!extension) return kErrParam;
    *extension = kVYMediaLinkExtension;
    // The extension travels as a four-character code, so its three letters are padded with a
    // space.
    return kErrNone;
}

}  // namespace misc
