// Operand values: the system, user-input, mathematical, Flash-variable and string operands of
// wired expressions, answered through the engine's operand route once fetchOperandValue has read
// the source record and found the operand's target movie.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "controller/wired/engine/wired_engine.h"
#include "controller/wired/operands/wired_operands.h"
#include "host/bedrock/decimal.h"
#include "host/bedrock/text_utils.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/files/application_registry.h"
#include "host/files/resources.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/channelguide_glue.h"
#include "host/interfaces/flashmedia_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/networkstatus_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"

namespace {

constexpr float kPi = 3.1415927f;

// TextType and NumericType decide how a text result is delivered. A type in neither group gets no
// answer from Deliver, only a success status.
bool TextType(SInt32 type) {
    return type == kWiredTypeShortText || type == kWiredTypeText;
}
bool NumericType(SInt32 type) {
    return type == kWiredTypeBoolean || type == kWiredTypeShort || type == kWiredTypeLong ||
           type == kWiredTypeFloat || type == kWiredTypeFixed;
}

// A parameter of the operand's atom as a number.
VYStatus Number(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, SInt32 index, float* out) {
    *out = 0.0f;
    // The output is zeroed before each of these fetches, so it has a defined value even if the
    // fetcher stores nothing. Callers still have to test the status.
    return fetchParameterAs(r, c, op, index, kWiredTypeFloat, 0, nullptr, nullptr, nullptr, out, false);
}
VYStatus Short(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, SInt32 index, SInt16* out) {
    *out = 0;
    return fetchParameterAs(r, c, op, index, kWiredTypeShort, 0, nullptr, nullptr, nullptr, out, false);
}
VYStatus Long(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, SInt32 index, SInt32* out) {
    *out = 0;
    return fetchParameterAs(r, c, op, index, kWiredTypeLong, 0, nullptr, nullptr, nullptr, out, false);
}
VYStatus Byte(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, SInt32 index, UInt8* out) {
    *out = 0;
    return fetchParameterAs(r, c, op, index, kWiredTypeBoolean, 0, nullptr, nullptr, nullptr, out, false);
}
// A parameter as text, without the NUL the fetcher ends it with.
VYStatus Text(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, SInt32 index, std::string* out) {
    // Emptied first, so a failure of any kind leaves no earlier text behind.
    out->clear();
    Handle h = NewHandle(0);
    if (!h) return MemErrorOr(kErrMemFull);
    VYStatus err = fetchParameterAs(r, c, op, index, kWiredTypeText, 0, nullptr, nullptr, nullptr, &h, false);
    if (err == kErrNone) {
        const Size size = GetHandleSize(h);
        size_t len = 0;
        // The scan is bounded by the handle's size as well as by the NUL, so a handle without a
        // terminator is not read past its end.
        while (static_cast<Size>(len) < size && (*h)[len])
            ++len;
        out->assign(*h, len);
    }
    // The temporary handle is freed whether or not the fetch succeeded; the caller only gets the
    // copy.
    DisposeHandle(h);
    return err;
}

// A new NUL-terminated handle of the text, stored at *text.
VYStatus GiveText(const std::string& s, Handle* text) {
    // A caller that wants no text is not an error, and nothing is allocated for it.
    if (!text) return kErrNone;
    // One byte more than the text, for the NUL. On success the handle belongs to the caller; if
    // the allocation fails, *text is left as it was.
    Handle h = NewHandle(static_cast<Size>(s.size() + 1));
    if (!h) return MemErrorOr(kErrMemFull);
    if (!s.empty()) std::memcpy(*h, s.data(), s.size());
    (*h)[s.size()] = 0;
    *text = h;
    return kErrNone;
}

// The longest valid decimal prefix of the text as a number; 0.0 for none.
float TextAsNumber(const std::string& s) {
    if (s.empty()) return 0.0f;
    decimal d{};
    int16_t ix = 0, valid = 0;
    // At most 255 characters are looked at. "3.5 s" gives 3.5 and "abc" gives 0.0, since the
    // parser only reports whether it found a valid prefix.
    std::string cut = s.substr(0, 255);
    str2dec(cut.c_str(), &ix, &d, &valid);
    return valid ? static_cast<float>(dec2num(&d)) : 0.0f;
}

// A text result by the requested type: text types the text, numeric types its number.
VYStatus Deliver(const std::string& s, float* result, SInt32 type, Handle* text) {
    // The requested type decides where the answer goes: a text type fills *text and leaves *result
    // alone, and a numeric type does the reverse.
    if (TextType(type)) return GiveText(s, text);
    if (NumericType(type) && result) *result = TextAsNumber(s);
    return kErrNone;
}

// Four BCD digits from the first two bytes, d1 d2 d3 d4, as (1000 d1 + 100 d2 + 10 d3 + d4) / 100.
float BcdVersion(UInt32 v) {
    // 0x07120000 gives the bytes 0x07 and 0x12, then n = 712, and so 7.12. The low 16 bits of v
    // are ignored.
    const UInt32 b0 = v >> 24 & 0xFF, b1 = v >> 16 & 0xFF;
    const UInt32 n = 1000 * (b0 >> 4) + 100 * (b0 & 15) + 10 * (b1 >> 4) + (b1 & 15);
    return static_cast<float>(n) / 100.0f;
}

// A text of exactly four characters as a four-char code, else 0.
OSType CodeOf(const std::string& s) {
    // "moov" gives 0x6D6F6F76. The 0 for any other length ends up as an unset field in operand
    // 22's component search.
    if (s.size() != 4) return 0;
    return static_cast<OSType>(static_cast<UInt8>(s[0])) << 24 | static_cast<OSType>(static_cast<UInt8>(s[1])) << 16 |
           static_cast<OSType>(static_cast<UInt8>(s[2])) << 8 | static_cast<UInt8>(s[3]);
}

bool HandlerIDOpen(StdPlayerInstance* r, UInt32 id) {
    if (!r->actionHandlerCache) return false;
    // The handle is a packed array with no separate count, so the number of entries follows from
    // its size.
    const size_t n = static_cast<size_t>(GetHandleSize(r->actionHandlerCache)) / sizeof(ActionHandlerCacheEntry);
    // The pointer is taken from the handle's current block, so it is good only while nothing moves
    // that block. The loop makes no calls for that reason to matter.
    const auto* entries = reinterpret_cast<const ActionHandlerCacheEntry*>(*r->actionHandlerCache);
    for (size_t i = 0; i < n; ++i)
        if (entries[i].handlerID == id && entries[i].instance) return true;
    return false;
}

// The applications operand 22 may ask the registry about: the creator and the application's
// executable on another platform (an entry counts only with that name).
struct KnownApplication {
    OSType creator;
    const char* executable;
};
constexpr KnownApplication kKnownApplications[] = {{FourCC("tlvx"), "tlvx.exe"}};

// A version from its first two bytes, each two BCD digits: 0x07 0x12 is 7.12.
float ResourceVersion(UInt8 major, UInt8 minor) {
    const int n = (10 * (major >> 4) + (major & 15)) * 100 + 10 * (minor >> 4) + (minor & 15);
    return static_cast<float>(n) / 100.0f;
}

// The version of the known application with this creator: from its 'vers' resource 1; 0.0 when
// the registry has no such application. This host reads no bundle versions, so an application
// stored as a bundle directory gives 0.0 too.
float KnownApplicationVersion(OSType creator) {
    // Only the first table entry is consulted; any further entry needs a loop here before it has
    // an effect.
    const KnownApplication& known = kKnownApplications[0];
    if (creator != known.creator || !known.executable || !known.executable[0]) return 0.0f;
    FSRef app{};
    if (LSGetApplicationForInfo(0, known.creator, nullptr, kLSRolesAll, &app) != kErrNone) return 0.0f;
    LSItemInfoRecord info{};
    // The registry's answer is checked once more: the item must be flagged as an application,
    // otherwise the version is 0.0.
    if (LSCopyItemInfoForRef(&app, kLSRequestAllInfo, &info) != kErrNone || !(info.flags & kLSItemInfoIsApplication))
        return 0.0f;
    if (info.flags & kLSItemInfoIsPackage) return 0.0f;
    // Opening a resource file makes it the current one, so the previous current file is noted
    // first and put back below.
    const SInt16 saved = CurResFile();
    const SInt16 file = FSOpenResFile(&app, fsRdPerm);
    if (file == kResFileNotOpened) return 0.0f;
    float version = 0.0f;
    // Get1Resource looks only in the current file, the one just opened. An ordinary lookup could
    // find a 'vers' resource of another open file.
    if (Handle vers = Get1Resource(FourCC("vers"), 1)) {
        // A resource shorter than four bytes is taken as no version, although only its first two
        // bytes are read.
        if (GetHandleSize(vers) >= 4) version = ResourceVersion(static_cast<UInt8>((*vers)[0]), static_cast<UInt8>((*vers)[1]));
        ReleaseResource(vers);
    }
    // The number has been extracted and the resource released, so the file can go. The earlier
    // current file is restored before this one is closed.
    UseResFile(saved);
    CloseResFile(file);
    return version;
}

// Operand 22: the version of a component named by three four-char codes.
VYStatus ComponentVersionOperand(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, const WiredOperandFrame*,
                                 float* value) {
    std::string t[3];
    // Parameters 1 to 3 are the type, subtype and maker. All three are read before any is judged,
    // and the first failure ends the operand.
    for (SInt32 i = 0; i < 3; ++i)
        if (VYStatus err = Text(r, c, op, i + 1, &t[i])) return err;
    const OSType type = CodeOf(t[0]), subType = CodeOf(t[1]), maker = CodeOf(t[2]);
    // Three combinations get special treatment before the general search. Of these only the Flash
    // one can go on to that search, after passing its permission check.
    if (type == FourCC("mhlr") && subType == FourCC("flsh") && maker == FourCC("brnk")) {
        // Flash is reached only when the movie or the process allows it ('flsc' 4).
        UInt32 allowed = 0;
        ByteCount used = 0;
        // The movie is asked first. A missing movie or a failed call counts as 0, which means
        // undecided and passes the question on to the process.
        if (!r->movie || VYGetMovieProperty(r->movie, FourCC("moov"), FourCC("flsc"), 4, &allowed, &used) != kErrNone)
            allowed = 0;
        // Only 0 reaches the process setting. If the movie says 1, for instance, the process is
        // not asked and the check below refuses.
        if (allowed == 0) {
            UInt32 actual = 0;
            if (VYGetProcessProperty(kVYProcessPropertyClass, FourCC("flsc"), 4, &actual, &allowed) != kErrNone)
                allowed = 0;
        }
        // Refusal is not an error: the operand reads as 0.0, as if the component were not
        // installed.
        if (allowed != 4) return kErrNone;
    } else if (type == FourCC("wqk ") && subType == FourCC("os  ") && maker == FourCC("vers")) {
        *value = 10.0f;
        return kErrNone;
    } else if (type == FourCC("tlvx")) {
        *value = KnownApplicationVersion(subType);
        return kErrNone;
    }
    // Flags 0 with this mask match only components in which that one flag bit is clear. The other
    // flag bits don't matter.
    ComponentDescription d{type, subType, maker, 0, 0x20000000};
    Component comp = FindNextComponent(nullptr, &d);
    ComponentInstance ci = nullptr;
    // A component that can't be found or opened reads as version 0.0 with success, so an
    // expression can test for its presence.
    if (!comp || OpenAComponent(comp, &ci) != kErrNone || !ci) return kErrNone;
    *value = static_cast<float>(GetComponentVersion(ci));
    CloseComponent(ci);
    return kErrNone;
}

// Operand 26: a field of the event whose actions are running.
VYStatus EventField(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, float* value) {
    SInt16 which = 0;
    if (VYStatus err = Short(r, c, op, 1, &which)) return err;
    WiredStackFrame frame{nullptr, nullptr};
    // The event comes from the top frame of the local variable stack, so the answer belongs to the
    // innermost handler that is running.
    if (VYStatus err = localVariableStack_Top(r, &frame)) return err;
    const VYEventRecord* e = frame.event;
    // Actions can run without an event, and each field then reads as 0.
    if (!e) return kErrNone;
    // The position is packed with the vertical part in the high half: 0x0014000A is v = 20, h =
    // 10. The casts to SInt16 keep negative coordinates negative.
    Point p{static_cast<SInt16>(e->where >> 16), static_cast<SInt16>(e->where & 0xFFFF)};
    if (r->movie) {
        MatrixRecord m{}, inverse{};
        GetMovieMatrix(r->movie, &m);
        // The movie matrix maps movie coordinates to the display, so its inverse takes the point
        // back into the movie. A matrix without an inverse leaves the point unchanged.
        if (InverseMatrix(&m, &inverse)) TransformPoints(&inverse, &p, 1);
    }
    const OSType t = e->eventType;
    const bool mouse = t == FourCC("clik") || t == FourCC("cend") || t == FourCC("entr") || t == FourCC("exit") ||
                       t == FourCC("move") || t == FourCC("trig");
    const bool key = t == FourCC("key ");
    // For other kinds of event all fields read as 0.0, even the position, which may not mean
    // anything there.
    if (!mouse && !key) return kErrNone;
    // Fields 1 to 3 answer for mouse and key events alike, while 4 and 5 answer only for key
    // events. An unknown field number gives 0.0 with success.
    switch (which) {
        case 1: *value = p.h; break;
        case 2: *value = p.v; break;
        case 3: *value = static_cast<float>(e->param2); break;
        case 4: if (key) *value = static_cast<float>(e->param1); break;
        case 5: if (key) *value = static_cast<float>(e->param3); break;
        default: break;
    }
    return kErrNone;
}

// Operand 3: whether the channel guide keeps a subscription for the URL; 0.0 without a guide.
VYStatus ChannelSubscribed(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, float* value) {
    std::string address;
    // Read before the guide is opened, so a bad parameter leaves no component to close.
    if (VYStatus err = Text(r, c, op, 1, &address)) return err;
    ComponentInstance guide = OpenDefaultComponent(kChannelGuideComponentType, kChannelGuideSubType);
    if (!guide) return kErrNone;
    VYStatus err = ChannelGuideInitialize(guide, &kChannelGuideWiredInit);
    if (err == kErrNone) {
        Handle url = nullptr;
        // Used here only to get a NUL-terminated handle of the address. It belongs to this
        // function and is disposed of after the lookup.
        err = GiveText(address, &url);
        if (err == kErrNone) {
            ChannelSubscriptionRef found = nullptr;
            // A failed lookup counts as not subscribed and its status is dropped. Failures to
            // initialize the guide or to build the handle are returned.
            if (ChannelGuideHasSubscription(guide, url, FourCC("url "), &found) == kErrNone && found) *value = 1.0f;
            DisposeHandle(url);
        }
    }
    // Each path that opened the guide comes through here, including a failed initialization.
    CloseComponent(guide);
    return err;
}

// Operand 28: the network status component's answer, -2 when none opens.
VYStatus NetworkStatus(float* value) {
    ComponentInstance nets = OpenDefaultComponent(kNetworkStatusComponentType, kNetworkStatusSubType);
    if (!nets) {
        *value = -2.0f;
        return kErrNone;
    }
    SInt32 current = 0;
    const VYStatus err = NetworkStatusGetCurrent(nets, &current);
    CloseComponent(nets);
    // A component that opens but fails leaves the value at 0 and reports its error, which keeps
    // this case apart from the -2 above.
    if (err == kErrNone) *value = static_cast<float>(current);
    return err;
}

VYStatus DateField(OSType code, float* value) {
    UInt32 seconds = 0;
    GetDateTime(&seconds);
    // Codes 7 to 12 and 13 to 18 name the same six fields. The first group is moved from the
    // machine's local time to GMT; the second stays local.
    if (code <= 12) {
        MachineLocation where{};
        ReadLocation(&where);
        // The offset is a signed 24-bit number, and the byte above it holds something else and is
        // masked off. 0xFFF1F0 is 16773616, and taking off 0x1000000 gives -3600, one hour west of
        // GMT.
        SInt32 offset = where.gmtDelta & 0xFFFFFF;
        if (offset & 0x800000) offset -= 0x1000000;
        // Local time minus the offset is GMT. The 64-bit step lets a negative offset be subtracted
        // without mixing signed and unsigned arithmetic.
        seconds = static_cast<UInt32>(static_cast<SInt64>(seconds) - offset);
    }
    DateTimeRec d{};
    SecondsToDate(seconds, &d);
    // The order must follow the codes: 9 and 15 both give index 2, the year.
    const SInt16 fields[6] = {d.day, d.month, d.year, d.hour, d.minute, d.second};
    *value = fields[(code - 7) % 6];
    return kErrNone;
}

// The track an operand names, or the event's (the sender's when a controller forwarded it).
VYStatus OperandTrack(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, const WiredOperandFrame* frame,
                      Track* out) {
    bool byDefault = false;
    Track t = nullptr;
    if (op == frame->operand) {
        // The frame has resolved this operand's target movie already.
        if (frame->targetMovie && (frame->controller || frame->doActions))
            t = resolveTrackInTarget(r, c, frame->targetMovie, frame->reached, frame->movieTrack, &byDefault);
    } else {
        // An atom other than the frame's own operand has no target resolved yet, so the whole
        // search runs for it.
        t = resolveTrackTarget(r, c, op, nullptr, nullptr, nullptr, nullptr, nullptr, &byDefault, nullptr);
    }
    // Only a track chosen by default gives way to the sender's. A track the operand names itself
    // is kept.
    if (byDefault && frame->source.controller && frame->source.track) t = frame->source.track;
    *out = t;
    // On success *out is never null, and callers use the track without testing it again.
    return t ? kErrNone : kErrTrackNotInMovie;
}

// The mouse in a track's coordinates (operands 5120 and 5121).
VYStatus TrackMouse(StdPlayerInstance* r, Track track, Point* where) {
    *where = Point{0, 0};
    // With user input switched off the mouse reads as 0, 0, and that is not an error.
    if (r->noUserInput) return kErrNone;
    Movie m = GetTrackMovie(track);
    // Climbs from a movie inside a track to the movie that holds that track, up to the outermost
    // one. The limit of 64 steps ends the climb should the links form a ring.
    for (int guard = 0; m && guard < 64; ++guard) {
        Track parent = GetMovieParentTrack(m);
        if (!parent || !GetTrackMovie(parent)) break;
        m = GetTrackMovie(parent);
    }
    CGrafPtr savedPort = nullptr, port = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    if (m) GetMovieGWorld(m, &port, nullptr);
    // GetMouse answers in the coordinates of the current port, so the outermost movie's port has
    // to be current during the call.
    if (port) SetGWorld(port, nullptr);
    GetMouse(where);
    // Put back directly after the one call that needed the other port, so that the caller's
    // drawing state is unchanged.
    SetGWorld(savedPort, savedDevice);
    MatrixRecord display{}, inverse{};
    GetTrackDisplayMatrix(track, &display);
    // The display matrix takes the track to its place on the display, and the inverse brings the
    // mouse back into the track. If there is no inverse, the point stays in port coordinates.
    if (InverseMatrix(&display, &inverse)) TransformPoints(&inverse, where, 1);
    return kErrNone;
}

// Operand 5122: the modifier keys and a character held.
VYStatus KeysHeld(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, float* value) {
    SInt16 mask = 0;
    UInt8 wanted = 0;
    if (VYStatus err = Short(r, c, op, 1, &mask)) return err;
    if (VYStatus err = Byte(r, c, op, 2, &wanted)) return err;
    KeyMap keys{};
    GetKeys(keys);
    UInt32 flags = 0;
    // Pairs each modifier's key code with its event modifier bit. The bits lie in the high byte,
    // where the key translation below expects them.
    const struct {
        uint8_t key;
        UInt32 flag;
    } kModifierKeys[] = {{55, 0x100}, {56, 0x200}, {57, 0x400}, {58, 0x800}, {59, 0x1000}};
    for (const auto& k : kModifierKeys)
        if (VYIsKeyInMap(keys, k.key)) {
            flags |= k.flag;
            // A modifier found down is removed from the map, or the scan below would take it for a
            // character key. Key 56, for example, is bit 0 of byte 7.
            keys[k.key >> 3] = static_cast<uint8_t>(keys[k.key >> 3] & ~(1u << (k.key & 7)));
        }
    // The mouse button shares the flags, so a mask containing 0x80 can ask for it. The key
    // translation masks this bit out again.
    if (Button()) flags |= 0x80;
    int found[2] = {-1, -1};
    // Takes the two lowest key codes that are down; a third key held at the same time is not seen.
    for (int k = 0, n = 0; k < 128 && n < 2; ++k)
        if (VYIsKeyInMap(keys, static_cast<uint8_t>(k))) found[n++] = k;
    UInt8 chars[2] = {0, 0};
    SInt32 system = 0;
    // Without a key down or with an older system, chars stays at 0. A wanted character is nonzero,
    // so it can't match then.
    if (found[0] >= 0 && Gestalt(FourCC("sysv"), &system) == kErrNone && system >= 0x700) {
        for (int i = 0; i < 2; ++i)
            if (found[i] >= 0) {
                // A fresh state for each key, so that a dead key found first can't change the
                // character of the second.
                UInt32 state = 0;
                // The modifiers go in the high byte and the key code in the low one: flag 0x200
                // with key 1 gives 0x201. The character therefore comes out as those modifiers
                // make it.
                const auto code = static_cast<UInt16>((flags & 0xFF00) | static_cast<UInt32>(found[i]));
                chars[i] = static_cast<UInt8>(KeyTranslate(nullptr, code, &state));
            }
    }
    // One modifier of the mask is enough: mask 0x300 matches when only 0x200 is down. A mask of 0
    // asks for nothing and matches whatever is held.
    const bool modifiersMatch = mask == 0 || (static_cast<UInt32>(static_cast<UInt16>(mask)) & flags) != 0;
    const bool characterMatches = wanted == 0 || wanted == chars[0] || wanted == chars[1];
    *value = modifiersMatch && characterMatches ? 1.0f : 0.0f;
    return kErrNone;
}

VYStatus Mathematics(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code, float* value) {
    float a = 0.0f, b = 0.0f;
    if (VYStatus err = Number(r, c, op, 1, &a)) return err;
    // The only operand here with two parameters. The first is y and the second x, so 1 and 0 give
    // about 1.5708.
    if (code == 8196) {
        if (VYStatus err = Number(r, c, op, 2, &b)) return err;
        *value = static_cast<float>(std::atan2(static_cast<double>(a), static_cast<double>(b)));
        return kErrNone;
    }
    // The trigonometric cases take and give radians. Arguments outside a function's domain are not
    // errors: the floating-point result, such as NaN for the square root of -1, is passed on with
    // success.
    switch (code) {
        case 8192: *value = sinf(a); break;
        case 8193: *value = cosf(a); break;
        case 8194: *value = tanf(a); break;
        case 8195: *value = atanf(a); break;
        case 8197: *value = a * kPi / 180.0f; break;
        case 8198: *value = a * 180.0f / kPi; break;
        case 8199: *value = sqrtf(a); break;
        case 8200: *value = expf(a); break;
        case 8201: *value = logf(a); break;
        default: break;
    }
    return kErrNone;
}

VYStatus Strings(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code, float* value, SInt32 type,
                 Handle* text) {
    std::string a;
    // The first parameter is a text in all four string operands, so it is read once, ahead of the
    // switch.
    if (VYStatus err = Text(r, c, op, 1, &a)) return err;
    switch (code) {
        // Counts bytes up to the first NUL, not characters.
        case 10240:
            *value = static_cast<float>(a.size());
            return kErrNone;
        case 10241: {
            std::string b;
            UInt8 caseSensitive = 0, diacSensitive = 0;
            if (VYStatus err = Text(r, c, op, 2, &b)) return err;
            if (VYStatus err = Byte(r, c, op, 3, &caseSensitive)) return err;
            if (VYStatus err = Byte(r, c, op, 4, &diacSensitive)) return err;
            // Texts of different length can't be equal here. A Str255 keeps its length in one
            // byte, so the comparison covers texts of up to 255 bytes and anything longer gives
            // 0.0.
            if (a.size() != b.size() || a.size() >= 256) return kErrNone;
            Str255 x, y;
            x[0] = y[0] = static_cast<UInt8>(a.size());
            std::memcpy(x + 1, a.data(), a.size());
            std::memcpy(y + 1, b.data(), b.size());
            *value = EqualString(x, y, caseSensitive != 0, diacSensitive != 0) ? 1.0f : 0.0f;
            return kErrNone;
        }
        case 10242: {
            SInt32 offset = 0, length = 0;
            if (VYStatus err = Long(r, c, op, 2, &offset)) return err;
            if (VYStatus err = Long(r, c, op, 3, &length)) return err;
            std::string part;
            // The offset counts from 0, and a length that runs past the end is cut: "abcdef" with
            // 2 and 10 gives "cdef". A negative offset, one at or past the end, or a length below
            // 1 gives an empty text.
            if (length > 0 && offset >= 0 && static_cast<size_t>(offset) < a.size())
                part = a.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
            return Deliver(part, value, type, text);
        }
        // Only 10243 gets here. The two texts are joined first and converted afterwards, so "1"
        // and "2" asked for as a number give 12, not 3.
        default: {
            std::string b;
            if (VYStatus err = Text(r, c, op, 2, &b)) return err;
            return Deliver(a + b, value, type, text);
        }
    }
}

// The Flash variable (9216) at a movie clip's path, asked of the track's Flash media handler. A
// handler that fails (or a track without one) gives the empty text, which reads as 0.0.
VYStatus FlashVariable(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, const WiredOperandFrame* frame,
                       float* value, SInt32 type, Handle* text) {
    Track track = nullptr;
    if (VYStatus err = OperandTrack(r, c, op, frame, &track)) return err;
    std::string path, name;
    // Both names are read before the handler is asked, so a bad parameter is reported even for a
    // track without Flash.
    if (VYStatus err = Text(r, c, op, 1, &path)) return err;
    if (VYStatus err = Text(r, c, op, 2, &name)) return err;
    std::string variable;
    Media media = GetTrackMedia(track);
    ComponentInstance h = media ? GetMediaHandler(media) : nullptr;
    Handle answer = nullptr;
    if (h && FlashMediaGetFlashVariable(h, path.c_str(), name.c_str(), &answer) == kErrNone && answer && *answer) {
        variable.assign(*answer, static_cast<size_t>(GetHandleSize(answer)));
        // Cuts at the first NUL. When there is none, find returns the largest size_t, and the
        // smaller of the two is the full length.
        variable.resize(std::min(variable.size(), variable.find('\0')));
    }
    DisposeHandle(answer);
    if (TextType(type)) return GiveText(variable, text);
    // Read as a number through the short text it would fit.
    *value = TextAsNumber(variable.substr(0, 255));
    return kErrNone;
}

VYStatus Operand(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code, const WiredOperandFrame* frame,
                 float* result, SInt32 type, Handle* text) {
    // The operands write to this local, which starts at 0.0, so one that has nothing to report may
    // simply leave it. It reaches the caller in a single place at the end.
    float value = 0.0f;
    VYStatus err = kErrNone;
    switch (code) {
        case 3:
            err = ChannelSubscribed(r, c, op, &value);
            break;
        case 4: {
            UInt32 id = 1;
            // Gives the lowest free ID, counting from 1: with 1, 2 and 4 open the answer is 3.
            // Nothing is reserved, so asking again before the ID is used gives the same number.
            while (HandlerIDOpen(r, id))
                ++id;
            value = static_cast<float>(id);
            break;
        }
        case 5: {
            SInt32 id = 0;
            err = Long(r, c, op, 1, &id);
            if (!err) value = HandlerIDOpen(r, static_cast<UInt32>(id)) ? 1.0f : 0.0f;
            break;
        }
        case 6: {
            SInt32 speed = 0;
            // The status is not looked at; if no speed is stored the operand reads as 0.
            VYGetConnectionSpeedFromPrefs(&speed);
            value = static_cast<float>(speed);
            break;
        }
        case 7: case 8: case 9: case 10: case 11: case 12:
        case 13: case 14: case 15: case 16: case 17: case 18:
            err = DateField(code, &value);
            break;
        case 20:
            value = 1.0f;
            break;
        case 21: {
            SInt32 v = 0;
            // When the version can't be asked for, the answer is 4.0 and not an error.
            value = Gestalt(FourCC("vyim"), &v) == kErrNone ? BcdVersion(static_cast<UInt32>(v)) : 4.0f;
            break;
        }
        case 22:
            err = ComponentVersionOperand(r, c, op, frame, &value);
            break;
        case 23:
            value = static_cast<float>(static_cast<SInt32>(r->currentEventRefCon));
            break;
        case 24:
            // Ticks since the controller opened. The mask keeps 24 bits, which a float holds
            // exactly, so the count starts again from 0 after 16777216 ticks, about 77 hours at 60
            // a second.
            value = static_cast<float>((TickCount() - r->openTicks) & 0xFFFFFF);
            break;
        case 25: {
            TimeValue t = 0;
            // While the time table is needed but not yet updated, the controller's own loadedTime
            // is the answer. Otherwise the target movie is asked. The result is kept to 24 bits,
            // as in the case above.
            if (r->timeTableNeeded && !r->timeTableUpdated) t = r->loadedTime;
            else GetMaxLoadedTimeInMovie(frame->targetMovie, &t);
            value = static_cast<float>(t & 0xFFFFFF);
            break;
        }
        case 26:
            err = EventField(r, c, op, &value);
            break;
        case 27:
            value = static_cast<float>(FreeMem());
            break;
        case 28:
            err = NetworkStatus(&value);
            break;
        case 30: {
            SInt32 v = 0;
            // Unlike case 21, a failure here is returned to the caller, with the value 0.
            err = Gestalt(FourCC("sysv"), &v);
            value = static_cast<float>(v);
            break;
        }
        // Codes are listed one by one, so the gaps between them, such as 3096 to 3104, reach the
        // default and read as 0.0.
        case 1024: case 1025: case 1026: case 1027: case 1028: case 1029: case 1030: case 1031: case 1032:
        case 1033: case 1034: case 1035: case 1036: case 1037: case 1038: case 1039: case 1040: case 1041:
        case 1042: case 1043: case 1044: case 1045:
            err = wired_operands::MovieOperand(r, c, op, code, frame, &value, type, text);
            break;
        case 2048: case 2049: case 2050: case 2051: case 2052: case 2053: case 2054: case 2055: case 2056:
        case 2057: case 2058: case 2059:
            err = wired_operands::TrackOperand(r, c, op, code, frame, &value, type, text);
            break;
        case 4096: case 4097: case 4098: case 4099: case 4100: case 4101: case 4102: case 4103: case 4104:
            err = wired_operands::PanoramaOperand(r, c, op, code, frame, &value);
            break;
        case 3072: case 3073: case 3074: case 3075: case 3076: case 3077: case 3078: case 3079: case 3080:
        case 3081: case 3082: case 3083: case 3084: case 3085: case 3086: case 3087: case 3088: case 3089:
        case 3090: case 3091: case 3092: case 3093: case 3094: case 3095: case 3105: case 3106: case 3107:
        case 3108:
            err = wired_operands::SpriteOperand(r, c, op, code, frame, &value, type, text);
            break;
        case 6144: case 6145: case 6146: case 6147: case 6148: case 6149: case 6150: case 6151: case 6152:
        case 6153: case 6154:
            err = wired_operands::TextOperand(r, c, op, code, frame, &value, type, text);
            break;
        case 7168: case 7169: case 7170: case 7171: case 7172: case 7173: case 7174:
            err = wired_operands::ListOperand(r, c, op, code, frame, &value, type, text);
            break;
        case 5120:
        case 5121: {
            Track track = nullptr;
            Point where{};
            err = OperandTrack(r, c, op, frame, &track);
            // On a failure in either step, where is still 0, 0, and the error is returned with it.
            if (!err) err = TrackMouse(r, track, &where);
            value = code == 5120 ? where.h : where.v;
            break;
        }
        case 5122:
            err = KeysHeld(r, c, op, &value);
            break;
        case 5123: {
            SInt16 lo = 0, hi = 0;
            // The second bound is read only if the first succeeded, and either failure leaves the
            // value at 0.
            if ((err = Short(r, c, op, 1, &lo)) || (err = Short(r, c, op, 2, &hi))) break;
            // The bounds may come in either order. After the swap hi - lo + 1 is at least 1, so
            // the division below can't be by zero.
            if (hi < lo) std::swap(lo, hi);
            // Random gives a signed 16-bit number, and the cast makes it 0 to 65535 so the
            // remainder can't be negative. Bounds 3 and 5 give 3 plus a remainder of 0 to 2. The
            // widest range, 65536 values, still fits the 32-bit arithmetic.
            const auto rnd = static_cast<UInt16>(Random());
            value = static_cast<float>(lo + static_cast<SInt32>(rnd % static_cast<UInt32>(hi - lo + 1)));
            break;
        }
        case 5124: {
            Track track = nullptr;
            err = OperandTrack(r, c, op, frame, &track);
            if (err) break;
            ComponentInstance h = GetMediaHandler(GetTrackMedia(track));
            Boolean has = false;
            UInt8 focusable = 0;
            // The value is 1 only if the handler exists, says it has the characteristic and
            // reports the track's property as set. A failure at any step means not focusable, with
            // success as the status.
            if (h && MediaHasCharacteristic(h, FourCC("keyf"), &has) == kErrNone && has &&
                MediaRefConGetProperty(h, reinterpret_cast<RefConType>(track), 1, &focusable) == kErrNone)
                value = focusable ? 1.0f : 0.0f;
            break;
        }
        case 5125: {
            Track track = nullptr;
            err = OperandTrack(r, c, op, frame, &track);
            // Compared with the focus of this controller, so a track in another movie reads as 0.
            if (!err) value = track == r->focusTrack ? 1.0f : 0.0f;
            break;
        }
        case 8192: case 8193: case 8194: case 8195: case 8196: case 8197: case 8198: case 8199: case 8200:
        case 8201:
            err = Mathematics(r, c, op, code, &value);
            break;
        case 9216:
            err = FlashVariable(r, c, op, frame, &value, type, text);
            break;
        case 10240: case 10241: case 10242: case 10243:
            err = Strings(r, c, op, code, &value, type, text);
            break;
        default:
            break;  // a code no table lists: 0.0, status 0
    }
    // Stored even when err is set, so the caller gets a defined number with any status. Text
    // answers have already been placed in *text by the operand itself.
    if (result) *result = value;
    return err;
}

}  // namespace

namespace wired_operands {

// These forwards make the helpers of the unnamed namespace usable from other operand sources. The
// leading :: is needed: without it the name would find this function itself and recurse without
// end.
VYStatus Short(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, SInt32 index, SInt16* out) {
    return ::Short(r, c, op, index, out);
}
VYStatus Long(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, SInt32 index, SInt32* out) {
    return ::Long(r, c, op, index, out);
}
VYStatus Byte(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, SInt32 index, UInt8* out) {
    return ::Byte(r, c, op, index, out);
}
VYStatus Text(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, SInt32 index, std::string* out) {
    return ::Text(r, c, op, index, out);
}
VYStatus GiveText(const std::string& s, Handle* text) {
    return ::GiveText(s, text);
}
// Shares the track rules with the other operand groups, so the default track and the sender's
// track are chosen in the same way everywhere.
VYStatus OperandTrack(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, const WiredOperandFrame* frame,
                      Track* out) {
    return ::OperandTrack(r, c, op, frame, out);
}

}  // namespace wired_operands

void WiredInstallOperands() {
    // Operand has internal linkage, so this registration is how the engine gets to it. It has to
    // run before an expression relies on these operands.
    SetWiredOperandRoute(Operand);
}
