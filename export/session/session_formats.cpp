// The export save dialog's format list and the proposed name's extension. Every movie exporter
// ('spit') the component manager knows is a candidate: a format exporter registered later joins
// the list, and gives the name its extension, without a change here.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "compression/image/legacy_codecs.h"
#include "export/session/session_dialog.h"
#include "host/bedrock/text_utils.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"

namespace exse {

namespace {

constexpr OSType kMediaHandlerType = FourCC("mhlr");
constexpr OSType kSpitPropertyMovie = FourCC("qtmv");
constexpr OSType kSpitPropertyOnlyTrack = FourCC("ottr");
constexpr OSType kSpitPropertyHighResolutionAudio = FourCC("hrau");

// The component's name (its length-prefixed name resource) as text.
std::string ComponentName(Component c) {
    // GetComponentInfo fills this handle, so it has to exist before the call. If the call fails or
    // leaves it empty, the text stays empty.
    Handle name = NewHandle(0);
    std::string text;
    if (name && GetComponentInfo(c, nullptr, name, nullptr, nullptr) == kErrNone && GetHandleSize(name) > 0) {
        const auto* p = reinterpret_cast<const UInt8*>(*name);
        // The first byte is the length. The copy is also bounded by the handle's size less that
        // byte, so a length byte larger than the data can't read past the end.
        text.assign(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], size_t(GetHandleSize(name)) - 1));
    }
    DisposeHandle(name);
    return text;
}

// Replaces the first occurrence of the placeholder.
void ReplaceFirst(std::string* s, const char* placeholder, const std::string& with) {
    const size_t at = s->find(placeholder);
    if (at != std::string::npos) s->replace(at, std::strlen(placeholder), with);
}

void ToPascal(const std::string& s, Str255 out) {
    // A Str255 holds its length in one byte, so longer texts are cut to 255 bytes; for sorting,
    // only that much of an item counts.
    const size_t n = std::min<size_t>(s.size(), 255);
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, s.data(), n);
}

bool MovieHasMedia(Movie movie, Track only, OSType mediaType) {
    // With an only-track, that track's media alone decides, whatever else the movie holds.
    // Otherwise one track of the type is enough, hence index 1.
    if (only) {
        OSType type = 0;
        Media media = GetTrackMedia(only);
        if (!media) return false;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        return type == mediaType;
    }
    return GetMovieIndTrackType(movie, 1, mediaType, kMovieTrackMediaType) != nullptr;
}

// Whether a validating exporter refuses the movie.
bool RefusesMovie(Component c, const ComponentDescription& d, Movie movie, Track only) {
    // An exporter without the validation flag is never opened here and counts as accepting the
    // movie. One that has the flag but can't be opened, or whose validation call fails, counts as
    // refusing.
    if (!(d.componentFlags & kMovieExportValidatesMovies)) return false;
    ComponentInstance ci = nullptr;
    if (OpenAComponent(c, &ci) != kErrNone || !ci) return true;
    Boolean valid = false;
    const VYStatus err = MovieExportValidate(ci, movie, only, &valid);
    CloseComponent(ci);
    return err != kErrNone || !valid;
}

void AppendBuiltIns(SaveAsGlobals* g) {
    for (uintptr_t v = kFormatReferenceMovie; v <= kFormatDivider; ++v) {
        // Both lists grow together, because item n of formatItems is described by table[n - 1].
        // The values start at 1, so value 1 takes name 0.
        g->formatItems.push_back(kBuiltInFormatNames[v - 1]);
        g->table.push_back({v, nullptr, 0, kWhichDefault});
    }
}

}  // namespace

ComponentInstance OpenConfiguredExporter(Component c, Movie movie, Track onlyTrack) {
    ComponentInstance ci = nullptr;
    if (!c || OpenAComponent(c, &ci) != kErrNone || !ci) return nullptr;
    const UInt8 on = 1;
    // The results of these three calls are not checked, so an exporter that rejects a property is
    // still returned. The properties are passed by address, and a null only-track is set like any
    // other. The instance is returned open, and closing it is left to the caller.
    VYSetComponentProperty(ci, kMovieExportPropertyClass, kSpitPropertyHighResolutionAudio, 1, &on);
    VYSetComponentProperty(ci, kMovieExportPropertyClass, kSpitPropertyMovie, sizeof movie, &movie);
    VYSetComponentProperty(ci, kMovieExportPropertyClass, kSpitPropertyOnlyTrack, sizeof onlyTrack, &onlyTrack);
    return ci;
}

void addExportComponentToMenu(SaveAsGlobals* g, Component exporter) {
    ComponentDescription d{};
    if (GetComponentInfo(exporter, &d, nullptr, nullptr, nullptr) != kErrNone) return;
    const std::string exporterName = ComponentName(exporter);
    // The manufacturer code doubles as the source media type, unless the flag says the exporter
    // must be asked. Asking needs an open instance, and an exporter that fails to open or answer
    // gets no item.
    OSType mediaType = d.componentManufacturer;
    if (d.componentFlags & kMovieExportMustGetSourceMediaType) {
        mediaType = 0;
        ComponentInstance ci = nullptr;
        if (OpenAComponent(exporter, &ci) != kErrNone || !ci) return;
        const VYStatus err = MovieExportGetSourceMediaType(ci, &mediaType);
        CloseComponent(ci);
        if (err) return;
    }
    // Zero fields in a search description match anything. A media type of 0 therefore finds any
    // media handler, skips the movie check below and is labelled with the whole-movie name.
    const ComponentDescription handler{kMediaHandlerType, mediaType, 0, 0, 0};
    const Component mh = FindNextComponent(nullptr, &handler);
    if (!mh) return;
    if (mediaType && !MovieHasMedia(g->movie, g->onlyTrack, mediaType)) return;
    std::string text = kExporterItemTemplate;
    // The template "^1 (^0)" gives, for an exporter named "Wave" and a handler named "Sound", the
    // item "Wave (Sound)".
    ReplaceFirst(&text, "^0", mediaType ? ComponentName(mh) : std::string(kWholeMovieSourceName));
    ReplaceFirst(&text, "^1", exporterName);
    ReplaceFirst(&text, "^2", "");
    ReplaceFirst(&text, "^3", "");
    g->formatItems.push_back(text);
    g->table.push_back({reinterpret_cast<uintptr_t>(exporter), nullptr, 0, kWhichDefault});
}

VYStatus BuildFormatMenu(SaveAsGlobals* g, const ComponentDescription& search, Component imposed,
                         bool movieModesAllowed) {
    g->formatItems.clear();
    g->table.clear();
    if (movieModesAllowed && !imposed) AppendBuiltIns(g);
    // Sorting starts here, so the built-in items and their divider keep their places at the top: 3
    // when they were added, 0 when not.
    const size_t firstExporter = g->table.size();
    // Stays 0 without an only-track, which turns off the media type comparison in the second
    // search.
    OSType onlyType = 0;
    if (g->onlyTrack && GetTrackMedia(g->onlyTrack))
        GetMediaHandlerDescription(GetTrackMedia(g->onlyTrack), &onlyType, nullptr, nullptr);
    if (imposed) {
        // An imposed exporter skips the legacy and validation checks of the searches but must
        // still fit the movie; if it doesn't, the table stays empty and the error below is
        // returned.
        addExportComponentToMenu(g, imposed);
    } else {
        const bool legacyOn = StdCmp_AreLegacyCodecsEnabled();
        for (Component c = FindNextComponent(nullptr, &search); c; c = FindNextComponent(c, &search)) {
            ComponentDescription d{};
            if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) != kErrNone) continue;
            if (!legacyOn && StdCmp_IsLegacyCodec(c)) continue;
            if (RefusesMovie(c, d, g->movie, g->onlyTrack)) continue;
            addExportComponentToMenu(g, c);
        }
        ComponentDescription second = search;
        // The second search drops the manufacturer and requires the ask-for-media-type flag
        // instead. It reaches exporters whose manufacturer code is not a media type and which a
        // search by manufacturer would miss.
        second.componentManufacturer = 0;
        second.componentFlags |= kMovieExportMustGetSourceMediaType;
        second.componentFlagsMask |= kMovieExportMustGetSourceMediaType;
        for (Component c = FindNextComponent(nullptr, &second); c; c = FindNextComponent(c, &second)) {
            ComponentDescription d{};
            if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) != kErrNone) continue;
            if (std::any_of(g->table.begin(), g->table.end(),
                            [c](const ExporterMenuEntry& e) { return e.value == reinterpret_cast<uintptr_t>(c); }))
                continue;  // found by the first search already
            // Only a successful answer that differs from the track's type drops the exporter here,
            // and that includes an answer of 0. After a failure it goes on to
            // addExportComponentToMenu, which asks again and drops it if that fails too.
            if (onlyType) {
                ComponentInstance ci = nullptr;
                OSType media = 0;
                VYStatus err = OpenAComponent(c, &ci);
                if (!err && ci) err = MovieExportGetSourceMediaType(ci, &media);
                CloseComponent(ci);
                if (!err && media != onlyType) continue;
            }
            if (RefusesMovie(c, d, g->movie, g->onlyTrack)) continue;
            addExportComponentToMenu(g, c);
        }
    }
    // The exporters sorted by their texts, case and marks aside.
    for (size_t i = firstExporter; i + 1 < g->table.size(); ++i) {
        for (size_t j = i + 1; j < g->table.size(); ++j) {
            Str255 a, b;
            ToPascal(g->formatItems[j], a);
            ToPascal(g->formatItems[i], b);
            if (RelString(a, b, false, false) < 0) {
                // Text and entry must be swapped together, or an item would choose another item's
                // exporter.
                std::swap(g->formatItems[i], g->formatItems[j]);
                std::swap(g->table[i], g->table[j]);
            }
        }
    }
    if (g->table.empty()) {
        if (movieModesAllowed || imposed) return kErrCantFindHandler;
        AppendBuiltIns(g);
    }
    // Exactly three entries ending in the divider means no exporter followed the built-in items,
    // so the divider would separate nothing.
    if (g->table.size() == 3 && g->table[2].value == kFormatDivider) {
        g->table.pop_back();
        g->formatItems.pop_back();
    }
    return kErrNone;
}

void ParseNameExtension(const std::string& name, size_t* at, size_t* length) {
    const size_t dot = name.rfind('.');
    // A leading "." doesn't start an extension either, so ".mov" has none. The position is then
    // the end of the name and the length 0.
    if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size()) {
        *at = name.size();
        *length = 0;
        return;
    }
    *at = dot + 1;
    *length = name.size() - dot - 1;
}

std::string UpdateNameExtension(const std::string& name, OSType extension) {
    std::string ext = FourCCString(extension);
    while (!ext.empty() && (ext.back() == ' ' || ext.back() == 0)) ext.pop_back();
    // With nothing left after trimming, the name is returned untouched, keeping whatever extension
    // it had.
    if (ext.empty()) return name;
    size_t at = 0, length = 0;
    ParseNameExtension(name, &at, &length);
    // For "clip.mov", at is 5 and length 3, so the base is the first 4 characters, "clip". A name
    // such as "clip." has no extension, and its final "." is dropped next so that the result
    // doesn't have two.
    std::string base = length ? name.substr(0, at - 1) : name;
    if (!base.empty() && base.back() == '.') base.pop_back();
    // One byte is kept for the "."; with a three-character extension the base may take 251 bytes.
    const size_t room = 255 - 1 - ext.size();
    if (base.size() > room) base.resize(room);
    return base + "." + ext;
}

OSType FormatExtension(uintptr_t value, bool upper) {
    // Built-in values are small numbers, not pointers, so they must be answered before the casts
    // below.
    if (value <= kFormatDivider) return upper ? FourCC("MOV ") : FourCC("mov ");
    const auto c = reinterpret_cast<ComponentInstance>(value);
    // The value may be an open instance or a component. An instance is used as it is and left
    // open; a component is opened just for the question, and only that new instance is closed.
    ComponentInstance ci = IsValidComponentInstance(c) ? c : nullptr;
    ComponentInstance opened = nullptr;
    if (!ci && OpenAComponent(reinterpret_cast<Component>(value), &opened) == kErrNone) ci = opened;
    OSType ext = 0;
    if (!ci || MovieExportGetFileNameExtension(ci, &ext) != kErrNone) ext = 0;
    CloseComponent(opened);
    if (upper) {
        UInt8 b[4] = {UInt8(ext >> 24), UInt8(ext >> 16), UInt8(ext >> 8), UInt8(ext)};
        for (UInt8& x : b) x = static_cast<UInt8>(std::toupper(x));
        ext = (OSType{b[0]} << 24) | (OSType{b[1]} << 16) | (OSType{b[2]} << 8) | OSType{b[3]};
    }
    return ext;
}

bool FollowFormatExtension(SaveAsGlobals* g) {
    ParseNameExtension(g->name, &g->extensionAt, &g->extensionLength);
    // The case of the old extension's first character carries over: "Clip.MOV" changed to a format
    // with 'wav ' becomes "Clip.WAV".
    const bool upper = g->extensionLength >= 1 && std::isupper(static_cast<unsigned char>(g->name[g->extensionAt]));
    const size_t item = static_cast<size_t>(g->currentFormatItem);
    if (item < 1 || item > g->table.size()) return false;
    // An instance the dialog opened is asked directly, in preference to the component in the
    // table.
    const uintptr_t value = g->exporterIsInstance ? g->currentExporter : g->table[item - 1].value;
    const std::string renamed = UpdateNameExtension(g->name, FormatExtension(value, upper));
    if (renamed == g->name) return false;
    g->name = renamed;
    // The name has changed, so the stored extension position and length must be worked out again
    // to match it.
    ParseNameExtension(g->name, &g->extensionAt, &g->extensionLength);
    return true;
}

}  // namespace exse
