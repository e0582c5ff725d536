// The session's serialized state: one dictionary in the host's XML property-list form, holding the
// exporter (by description and settings), the movie as a movie resource, its anchor, the target,
// flags, creator, file type, preserve-pitch and the only-track.
//
// A saved state is outside input: every key is checked before anything is changed (a missing or
// mistyped key gives kErrParam), and a target or anchor reference that names process memory is
// refused, as the movie reader refuses such references in files, and the component it names must
// be a movie exporter.
#include <cstring>
#include <limits>

#include "export/session/session_internal.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/property_list.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"

namespace exse {

namespace {

constexpr OSType kEmbeddedExporterSubType = FourCC("embd");
constexpr OSType kMPEGExporterSubType = FourCC("MPEG");
constexpr OSType kPointerDataRefType = FourCC("ptr ");
constexpr OSType kSpitPropertyMovie = FourCC("qtmv");
constexpr OSType kSpitPropertyOnlyTrack = FourCC("ottr");
constexpr OSType kSpitPropertyHighResolutionAudio = FourCC("hrau");
constexpr OSType kMoviePropertyMatrixBoxClean = FourCC("mbxc");
constexpr OSType kMoviePropertyMatrixBoxDirty = FourCC("mbxd");
constexpr OSType kApertureModeUserData = FourCC("apmd");
constexpr OSType kApertureModeClean = FourCC("clea");
constexpr OSType kApertureModeClassic = FourCC("clas");

struct Key {
    BKStringRef s;
    explicit Key(const char* name) : s(BKStringCreateWithCString(nullptr, name, kBKStringEncodingUTF8)) {}
    ~Key() { BKRelease(s); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
};

// Sets a number or data value; false when memory ran out.
bool PutNumber(BKMutableDictionaryRef dict, const char* name, SInt32 value) {
    Key key(name);
    BKNumberRef number = BKNumberCreate(nullptr, kBKNumberSInt32Type, &value);
    const bool ok = key.s && number && BKDictionarySetValue(dict, key.s, number);
    BKRelease(number);
    return ok;
}

bool PutData(BKMutableDictionaryRef dict, const char* name, Handle h) {
    Key key(name);
    const Size size = GetHandleSize(h);
    BKDataRef data = BKDataCreate(nullptr, size ? reinterpret_cast<const UInt8*>(*h) : nullptr, size);
    const bool ok = key.s && data && BKDictionarySetValue(dict, key.s, data);
    BKRelease(data);
    return ok;
}

// A value of the dictionary: absent (null), or of the wanted kind; *typed false for another kind.
BKTypeRef Lookup(BKDictionaryRef dict, const char* name, BKTypeID kind, bool* typed) {
    Key key(name);
    BKTypeRef value = key.s ? BKDictionaryGetValue(dict, key.s) : nullptr;
    if (value && BKGetTypeID(value) != kind) {
        *typed = false;
        return nullptr;
    }
    return value;
}

// A 32-bit value: a signed number, or a four-char code stored as the integer of its bytes (which
// may also be written unsigned). False for a float or anything wider.
bool Number32(BKTypeRef value, SInt32* out) {
    const BKNumberRef number = static_cast<BKNumberRef>(value);
    SInt64 v = 0;
    if (BKNumberIsFloatType(number) || !BKNumberGetValue(number, kBKNumberSInt64Type, &v)) return false;
    if (v < std::numeric_limits<SInt32>::min() || v > static_cast<SInt64>(std::numeric_limits<UInt32>::max()))
        return false;
    *out = static_cast<SInt32>(static_cast<UInt32>(v));
    return true;
}

// Bytes into a new handle; null when memory runs out.
Handle HandleOf(BKDataRef data) {
    Handle h = nullptr;
    const BKIndex length = BKDataGetLength(data);
    if (PtrToHand(length ? BKDataGetBytePtr(data) : nullptr, &h, length) != kErrNone) return nullptr;
    return h;
}

// A reference a state may name: never one into this process's memory.
bool AcceptableReference(OSType type, BKDataRef bytes) {
    if (type == kPointerDataRefType) return false;
    if (type != kHandleDataRefType) return true;
    // A handle reference names memory unless it is the empty form (no address, or zeros).
    const BKIndex length = BKDataGetLength(bytes);
    const UInt8* p = BKDataGetBytePtr(bytes);
    for (BKIndex i = 0; i < length; ++i)
        if (p[i] != 0) return false;
    return true;
}

// What a state holds, read and checked whole before the session changes.
struct State {
    ComponentDescription description{};
    SInt32 targetType = 0, flags = 0, creator = 0, fileType = 0, preservePitch = 0;
    BKDataRef movie = nullptr, target = nullptr, settings = nullptr, anchor = nullptr;
    SInt32 anchorType = 0;
    bool haveOnlyTrack = false;
    SInt32 onlyTrackID = 0;
};

VYStatus ReadState(BKDictionaryRef dict, State* s) {
    bool typed = true;
    const BKTypeID numberID = BKNumberGetTypeID(), dataID = BKDataGetTypeID();
    struct Required {
        const char* name;
        SInt32* out;
    };
    SInt32 type = 0, subType = 0, manufacturer = 0, componentFlags = 0, componentMask = 0;
    const Required numbers[] = {{"ComponentType", &type},
                                {"ComponentSubType", &subType},
                                {"ComponentManufacturer", &manufacturer},
                                {"ComponentFlags", &componentFlags},
                                {"ComponentFlagsMask", &componentMask},
                                {"TargetDataRefType", &s->targetType},
                                {"Flags", &s->flags},
                                {"Creator", &s->creator},
                                {"FileType", &s->fileType},
                                {"PreservePitch", &s->preservePitch}};
    for (const Required& r : numbers) {
        BKTypeRef v = Lookup(dict, r.name, numberID, &typed);
        if (!v || !Number32(v, r.out)) return kErrParam;
    }
    // Only a movie exporter is opened: any other component would be driven by calls it does not
    // know.
    if (static_cast<OSType>(type) != kMovieExportType) return kErrParam;
    s->description = {static_cast<OSType>(type), static_cast<OSType>(subType), static_cast<OSType>(manufacturer),
                      static_cast<UInt32>(componentFlags), static_cast<UInt32>(componentMask)};
    s->movie = static_cast<BKDataRef>(Lookup(dict, "Movie", dataID, &typed));
    s->target = static_cast<BKDataRef>(Lookup(dict, "TargetDataRef", dataID, &typed));
    s->settings = static_cast<BKDataRef>(Lookup(dict, "ComponentSettings", dataID, &typed));
    s->anchor = static_cast<BKDataRef>(Lookup(dict, "Anchor", dataID, &typed));
    BKTypeRef anchorType = Lookup(dict, "AnchorType", numberID, &typed);
    BKTypeRef onlyTrack = Lookup(dict, "OnlyTrackID", numberID, &typed);
    if (!typed || !s->movie || !s->target || BKDataGetLength(s->movie) == 0) return kErrParam;
    if (anchorType && !Number32(anchorType, &s->anchorType)) return kErrParam;
    if (!anchorType) s->anchor = nullptr;  // an anchor is taken only with its type
    if (onlyTrack) {
        if (!Number32(onlyTrack, &s->onlyTrackID)) return kErrParam;
        s->haveOnlyTrack = true;
    }
    if (!AcceptableReference(static_cast<OSType>(s->targetType), s->target)) return kErrParam;
    if (s->anchor && !AcceptableReference(static_cast<OSType>(s->anchorType), s->anchor)) return kErrParam;
    return kErrNone;
}

// The movie's aperture mode after a reload: its 'apmd' user data, else clean when its tracks carry
// aperture dimensions, classic when they do not.
void SetApertureMode(Movie movie) {
    OSType mode = 0;
    Handle item = NewHandle(0);
    if (item && GetUserData(GetMovieUserData(movie), item, kApertureModeUserData, 1) == kErrNone &&
        GetHandleSize(item) >= 4) {
        const auto* b = reinterpret_cast<const UInt8*>(*item);
        mode = (OSType{b[0]} << 24) | (OSType{b[1]} << 16) | (OSType{b[2]} << 8) | OSType{b[3]};
    }
    DisposeHandle(item);
    if (!mode) {
        UInt8 has = 0;
        VYGetMovieProperty(movie, kMoviePropertyClassVisual, kMoviePropertyHasApertureModes, 1, &has, nullptr);
        mode = has ? kApertureModeClean : kApertureModeClassic;
    }
    VYSetMovieProperty(movie, kMoviePropertyClassVisual, kMoviePropertyApertureMode, sizeof mode, &mode);
}

}  // namespace

VYStatus VYMES_CopySerializedState(VYMESInstance* g, UInt32, BKDataRef* data) {
    if (!g || !data) return kErrParam;
    *data = nullptr;
    ComponentDescription d{};
    if (VYStatus err = GetComponentInfo(g->exporter, &d, nullptr, nullptr, nullptr)) return err;
    if (d.componentType == kMovieExportType &&
        (d.componentSubType == kEmbeddedExporterSubType ||
         (d.componentSubType == kMPEGExporterSubType && d.componentManufacturer == 0)))
        return kErrCannotSerializeExporter;
    UInt8 preservePitch = 0;
    VYGetMovieProperty(g->movie, kMoviePropertyClassAudio, kMoviePropertyConstantPitch, 1, &preservePitch, nullptr);

    Handle anchor = nullptr;
    OSType anchorType = 0;
    VYStatus err = GetMovieAnchorDataRef(g->movie, &anchor, &anchorType);
    if (err == kErrNoDefaultDataRef) err = kErrNone;  // a movie of no file: no anchor to keep
    if (err) return err;
    VYAtomContainer settings = nullptr;
    MovieExportGetSettingsAsAtomContainer(g->exporter, &settings);
    Handle movieResource = settings ? NewHandle(0) : nullptr;
    BKMutableDictionaryRef dict = nullptr;
    if (!settings) {
        err = kErrCannotSerializeExporter;
    } else if (!movieResource) {
        err = kErrMemFull;
    } else if (!(err = PutMovieIntoHandle(g->movie, movieResource))) {
        dict = BKDictionaryCreateMutable(nullptr, 0);
        bool ok = dict != nullptr;
        if (ok && anchor) ok = PutData(dict, "Anchor", anchor) && PutNumber(dict, "AnchorType", SInt32(anchorType));
        ok = ok && PutData(dict, "ComponentSettings", settings) && PutData(dict, "Movie", movieResource);
        ok = ok && PutData(dict, "TargetDataRef", g->targetDataRef ? g->targetDataRef : nullptr);
        ok = ok && PutNumber(dict, "ComponentType", SInt32(d.componentType)) &&
             PutNumber(dict, "ComponentSubType", SInt32(d.componentSubType)) &&
             PutNumber(dict, "ComponentManufacturer", SInt32(d.componentManufacturer)) &&
             PutNumber(dict, "ComponentFlags", SInt32(d.componentFlags)) &&
             PutNumber(dict, "ComponentFlagsMask", SInt32(d.componentFlags)) &&
             PutNumber(dict, "TargetDataRefType", SInt32(g->targetDataRefType)) &&
             PutNumber(dict, "Flags", SInt32(g->flags)) && PutNumber(dict, "Creator", SInt32(g->creator)) &&
             PutNumber(dict, "FileType", SInt32(g->fileType)) &&
             PutNumber(dict, "PreservePitch", preservePitch ? 1 : 0);
        if (ok && g->onlyTrack) ok = PutNumber(dict, "OnlyTrackID", SInt32(GetTrackID(g->onlyTrack)));
        err = ok ? BKPropertyListCreateXMLData(dict, data) : kErrMemFull;
    }
    BKRelease(dict);
    DisposeHandle(movieResource);
    VYDisposeAtomContainer(settings);
    DisposeHandle(anchor);
    return err;
}

VYStatus VYMES_InitializeFromSerializedState(VYMESInstance* g, UInt32, BKDataRef data) {
    if (!g || !data) return kErrParam;
    BKTypeRef list = nullptr;
    if (BKPropertyListCreateFromXMLData(BKDataGetBytePtr(data), static_cast<size_t>(BKDataGetLength(data)), &list))
        return kErrNone;  // not a property list: the session stays as it was
    struct ListGuard {
        BKTypeRef l;
        ~ListGuard() { BKRelease(l); }
    } listGuard{list};
    if (BKGetTypeID(list) != BKDictionaryGetTypeID()) return kErrParam;
    State s;
    if (VYStatus err = ReadState(static_cast<BKDictionaryRef>(list), &s)) return err;

    // The exporter, opened and configured before the session changes.
    const Component found = FindNextComponent(nullptr, &s.description);
    ComponentInstance exporter = nullptr;
    if (!found || OpenAComponent(found, &exporter) != kErrNone || !exporter) return kErrNone;
    struct Pending {
        ComponentInstance exporter;
        Movie movie = nullptr;
        Handle resource = nullptr, target = nullptr, anchor = nullptr;
        ~Pending() {
            if (exporter) CloseComponent(exporter);
            if (movie) DisposeMovie(movie);
            DisposeHandle(resource);
            DisposeHandle(target);
            DisposeHandle(anchor);
        }
    } p{exporter};
    const UInt8 on = 1;
    VYSetComponentProperty(exporter, kMovieExportPropertyClass, kSpitPropertyHighResolutionAudio, 1, &on);
    if (s.settings) {
        Handle settings = HandleOf(s.settings);
        if (!settings) return kErrNone;
        const VYStatus err = MovieExportSetSettingsFromAtomContainer(exporter, settings);
        DisposeHandle(settings);
        if (err) return err;
    }

    if (!(p.resource = HandleOf(s.movie))) return kErrNone;
    const UInt8 active = 1, dontAsk = 1, pitch = s.preservePitch ? 1 : 0;
    VYNewMoviePropertyElement props[] = {
        {kNewMoviePropertyClassDataLocation, kNewMoviePropertyMovieResourceHandle, sizeof(Handle), &p.resource, 0},
        {kNewMoviePropertyClassProperties, kNewMoviePropertyActive, 1, &active, 0},
        {kNewMoviePropertyClassInstantiation, kNewMoviePropertyDontAskUnresolvedDataRefs, 1, &dontAsk, 0},
        {kNewMoviePropertyClassAudio, kNewMoviePropertyPreservePitch, 1, &pitch, 0},
    };
    if (VYStatus err = NewMovieFromProperties(4, props, 0, nullptr, &p.movie)) return err;
    if (!p.movie) return kErrNone;
    if (!(p.target = HandleOf(s.target))) return kErrMemFull;
    if (s.anchor) {
        if (!(p.anchor = HandleOf(s.anchor))) return kErrMemFull;
        SetMovieAnchorDataRef(p.movie, p.anchor, static_cast<OSType>(s.anchorType));
        // Media kept in the movie's own file are found through its default reference.
        Handle current = nullptr;
        OSType currentType = 0;
        if (GetMovieDefaultDataRef(p.movie, &current, &currentType) != kErrNone || !current)
            SetMovieDefaultDataRef(p.movie, p.anchor, static_cast<OSType>(s.anchorType));
        DisposeHandle(current);
    }
    UInt8 box[8];
    std::memset(box, 0xFF, sizeof box);
    VYSetMovieProperty(p.movie, kMoviePropertyClassVisual, kMoviePropertyMatrixBoxClean, sizeof box, box);
    VYSetMovieProperty(p.movie, kMoviePropertyClassVisual, kMoviePropertyMatrixBoxDirty, 1, &on);
    SetApertureMode(p.movie);

    Movie movie = p.movie;
    VYSetComponentProperty(exporter, kMovieExportPropertyClass, kSpitPropertyMovie, sizeof movie, &movie);
    Track only = s.haveOnlyTrack && s.onlyTrackID > 0 ? GetMovieTrack(movie, s.onlyTrackID) : nullptr;
    if (only) VYSetComponentProperty(exporter, kMovieExportPropertyClass, kSpitPropertyOnlyTrack, sizeof only, &only);

    // Everything stands: the session takes it over.
    if (g->ownsExporter && !IsSaveMode(g->exporter)) CloseComponent(g->exporter);
    g->exporter = exporter;
    g->ownsExporter = true;
    DisposeHandle(g->targetDataRef);
    g->targetDataRef = p.target;
    g->targetDataRefType = static_cast<OSType>(s.targetType);
    g->flags = static_cast<UInt32>(s.flags);
    g->creator = static_cast<OSType>(s.creator);
    g->fileType = static_cast<OSType>(s.fileType);
    g->movie = movie;
    g->onlyTrack = only;
    p.exporter = nullptr;
    p.movie = nullptr;
    p.target = nullptr;
    return kErrNone;
}

}  // namespace exse
