// Component properties of the sample-table base media handler.
//
// A property is found by (class, ID) in one table whose order is the order of the property
// list. Get-info answers the table's type, size and flags, narrowed by what the track's media
// handler can do (its can-do answers and characteristics) and by the media type. Get and set
// check the info first, then work by ID: the class only tells the two 'mute' properties apart.
//
// Every value that is scaled or narrowed into an integer field (gain, balance, rectangle
// edges) is checked first: a value that does not fit, or a NaN, is refused with kErrParam and
// nothing changes.
#include "media/stmedia/st_properties.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "common/names/file_utils.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/stmedia/st_chunk_cache.h"
#include "media/stmedia/st_datarefs.h"
#include "media/stmedia/st_sample_table.h"

namespace {

using G = STMediaGlobals;

// ---- Value types and flags ----

constexpr OSType kBool = FourCC("bool");
constexpr OSType kShort = FourCC("shor");
constexpr OSType kLong = FourCC("long");
constexpr OSType kUI32 = FourCC("ui32");
constexpr OSType kUI64 = FourCC("ui64");
constexpr OSType kFixed = FourCC("fixd");
constexpr OSType kSingle = FourCC("sing");
constexpr OSType kDouble = FourCC("doub");
constexpr OSType kTimeScale = FourCC("tscl");
constexpr OSType kCode = FourCC("code");
constexpr OSType kColor = FourCC("cRGB");
constexpr OSType kPoint = FourCC("PWpt");
constexpr OSType kRect = FourCC("pwrt");
constexpr OSType kMatrix = FourCC("matr");
constexpr OSType kHandle = FourCC("hndl");
constexpr OSType kOpaque = FourCC("opaq");
constexpr OSType kToken = FourCC("mobj");
constexpr OSType kMeters = FourCC("vmtr");
constexpr OSType kString = FourCC("bkst");
constexpr OSType kDictionary = FourCC("bkdr");
constexpr OSType kData = FourCC("bkdt");
constexpr OSType kObject = FourCC("bkty");

constexpr UInt32 kCanSet = kComponentPropertyFlagCanSetNow;              // 0x2
constexpr UInt32 kCanGetLater = kComponentPropertyFlagCanGetLater;       // 0x4
constexpr UInt32 kCanGet = kComponentPropertyFlagCanGetNow;              // 0x8
constexpr UInt32 kCallerReleases = 0x20;                                 // the value is the caller's
constexpr UInt32 kIsObject = kComponentPropertyFlagValueIsObject;        // 0x40
constexpr UInt32 kMustInitialise = 0x80;                                 // the caller fills the buffer
constexpr UInt32 kNotifies = kComponentPropertyFlagWillNotifyListeners;  // 0x100

constexpr ByteCount SizeOfType(OSType type) {
    switch (type) {
        case kBool:
            return 1;
        case kShort:
            return 2;
        case kUI64:
        case kDouble:
        case kRect:
        case kMeters:
            return 8;
        case kColor:
            return 6;
        case kMatrix:
            return sizeof(MatrixRecord);
        case kHandle:
        case kOpaque:
        case kString:
        case kDictionary:
        case kData:
        case kObject:
            return sizeof(void*);
        case 0:
            return 0;
        default:
            return 4;
    }
}

// ---- The table ----

struct Spec {
    OSType cls;
    OSType id;
    OSType type;
    UInt32 flags;
    bool listed;  // in the property list
};

consteval Spec L(const char (&c)[5], const char (&i)[5], OSType type, UInt32 flags) {
    return Spec{FourCC(c), FourCC(i), type, flags, true};
}
consteval Spec X(const char (&c)[5], const char (&i)[5], OSType type, UInt32 flags) {
    return Spec{FourCC(c), FourCC(i), type, flags, false};
}

constexpr UInt32 kRW = kCanSet | kCanGet;                                      // 0xA
constexpr UInt32 kRO = kCanGet;                                                // 0x8
constexpr UInt32 kObjectRO = kCallerReleases | kIsObject | kCanGet;            // 0x68
constexpr UInt32 kObjectRW = kCallerReleases | kIsObject | kCanGet | kCanSet;  // 0x6A

constexpr Spec kSpecs[] = {
    L("trak", "pena", kBool, kRW),
    L("trak", "plod", kBool, kRW),
    L("trak", "chnt", kBool, kRW),
    L("time", "pdur", kLong, kRW),
    L("time", "pltm", kLong, kRW),
    L("time", "frte", kFixed, kRO),
    L("time", "rrte", kFixed, kRO),
    L("time", "drat", kUI32, kRO),
    L("time", "dura", kLong, kRO),
    L("time", "strt", kLong, kRW),
    L("time", "endt", kLong, kRO),
    L("time", "tscl", kTimeScale, kRO),
    L("perf", "stal", kUI32, kRO),
    L("imag", "sfld", kBool, kRW),
    L("imag", "hqty", kBool, kRW),
    L("imag", "lace", kBool, kRW),
    L("imag", "oclr", kColor, kRW),
    L("imag", "tmod", kLong, kRW),
    L("imag", "deep", kUI32, kRO),
    L("area", "drct", kRect, kRO),
    L("area", "rect", kRect, kRW),
    L("area", "topl", kPoint, kRW),
    L("area", "loc ", kPoint, kRW),
    L("area", "btrt", kPoint, kRW),
    L("area", "dims", kPoint, kRW),
    L("area", "widt", kShort, kRW),
    L("area", "hght", kShort, kRW),
    L("area", "top ", kShort, kRW),
    L("area", "left", kShort, kRW),
    L("area", "rght", kShort, kRW),
    L("area", "botm", kShort, kRW),
    L("area", "srct", kRect, kRW),
    L("area", "stpl", kPoint, kRW),
    L("area", "sbtr", kPoint, kRW),
    L("area", "swdt", kShort, kRW),
    L("area", "shgt", kShort, kRW),
    L("area", "stop", kShort, kRW),
    L("area", "slft", kShort, kRW),
    L("area", "srht", kShort, kRW),
    L("area", "sbtm", kShort, kRW),
    L("area", "mtrx", kMatrix, kRW),
    L("audi", "gain", kSingle, kNotifies | kRW),
    L("audi", "mute", kBool, kNotifies | kRW),
    L("audi", "volu", kShort, kRW),
    L("audi", "bala", kSingle, kNotifies | kRW),
    L("audi", "bass", kSingle, kNotifies | kRW),
    L("audi", "trbl", kSingle, kNotifies | kRW),
    L("audi", "b/pk", kLong, kRO),
    L("audi", "f/pk", kLong, kRO),
    L("audi", "ssiz", kLong, kRO),
    L("audi", "ccnt", kLong, kRO),
    L("audi", "srat", kDouble, kRO),
    L("audi", "rstr", kString, kRO),
    L("audi", "sstr", kString, kRO),
    L("audi", "lstr", kString, kRO),
    L("audi", "asum", kString, kRO),
    L("audi", "mtre", kBool, kRW),
    L("audi", "mtra", kMeters, kMustInitialise | kCanGet),
    L("audi", "mtrp", kMeters, kMustInitialise | kCanGet),
    L("has?", "ears", kBool, kRO),
    L("has?", "eyes", kBool, kRO),
    L("has?", "?toy", kBool, kRO),
    L("has?", "txt?", kBool, kRO),
    L("has?", "svd?", kBool, kRO),
    L("has?", "nli?", kBool, kRO),
    L("has?", "stp?", kBool, kRO),
    L("has?", "skn?", kBool, kRO),
    L("has?", "key?", kBool, kRO),
    L("has?", "vfr?", kBool, kRO),
    L("has?", "mgp?", kBool, kRO),
    L("has?", "dur?", kBool, kRO),
    L("has?", "str?", kBool, kRO),
    L("nrml", "enab", kBool, kRW),
    L("nrml", "layr", kShort, kRW),
    L("nrml", "size", kLong, kRO),
    L("nrml", "sz64", kUI64, kRO),
    L("nrml", "lang", kLong, kRW),
    L("nrml", "frmt", kString, kRO),
    L("meta", "dnam", kString, kObjectRW),
    L("meta", "nams", kString, kObjectRW),
    L("meta", "albm", kString, kObjectRW),
    L("meta", "arts", kString, kObjectRW),
    L("meta", "auth", kString, kObjectRW),
    L("meta", "chap", kString, kObjectRW),
    L("meta", "cmmt", kString, kObjectRW),
    L("meta", "cprt", kString, kObjectRW),
    L("meta", "desc", kString, kObjectRW),
    L("meta", "name", kString, kObjectRW),
    L("meta", "href", kString, kObjectRW),
    L("meta", "info", kString, kObjectRW),
    L("meta", "nam1", kString, kObjectRW),
    L("meta", "next", kString, kObjectRW),
    L("meta", "orif", kString, kObjectRW),
    L("meta", "oris", kString, kObjectRW),
    L("meta", "soft", kString, kObjectRW),
    L("meta", "hinf", kHandle, kCallerReleases | kRW),
    L("objt", "ID  ", kLong, kRO),
    L("objt", "numb", kShort, kRO),
    L("objt", "kind", kString, kRO),
    L("objt", "type", kCode, kRO),
    L("objt", "tokn", kToken, kRO),
    L("objt", "momy", kToken, kRO),
    L("objt", "clas", kCode, kRO),
    L("objt", "scls", kCode, kRO),
    L("objt", "self", kOpaque, kRO),
    L("intf", "iall", kDictionary, kObjectRO),
    L("intf", "iprp", kDictionary, kObjectRO),
    L("pnfo", "list", kData, kObjectRO),
    L("mhlr", "depf", kBool, kRO),
    L("mhlr", "samf", kUI32, kRO),
    L("cach", "pers", kBool, kRW),
    L("netw", "srto", kUI32, kRW),
    L("ctxt", "cops", kObject, kObjectRW),
    L("thrd", "mode", kUI32, kRW),
    // Accepted, not listed.
    X("soun", "sbal", kShort, kRW),
    X("soun", "sbas", kShort, kRW),
    X("soun", "strb", kShort, kRW),
    X("soun", "svol", kShort, kRW),
    X("soun", "mute", kBool, kRW),
    X("soun", "ccnt", kLong, kRO),
    X("soun", "b/pk", kLong, kRO),
    X("soun", "f/pk", kLong, kRO),
    X("soun", "ssiz", kLong, kRO),
    X("soun", "srat", kDouble, kRO),
    X("nrml", "numb", kShort, kRO),
    X("nrml", "ID  ", kLong, kRO),
    X("nrml", "ears", kBool, kRO),
    X("nrml", "eyes", kBool, kRO),
    X("nrml", "?toy", kBool, kRO),
    X("pnfo", "earc", kOpaque, kObjectRO),
};

const Spec* FindSpec(OSType cls, OSType id) {
    for (const Spec& s : kSpecs)
        if (s.cls == cls && s.id == id) return &s;
    return nullptr;
}

// ---- IDs the routines switch on ----

consteval OSType P(const char (&s)[5]) {
    return FourCC(s);
}

constexpr OSType kClassAudio = P("audi");
constexpr OSType kClassSound = P("soun");
constexpr OSType kClassThread = P("thrd");
constexpr OSType kVideoType = P("vide");
constexpr OSType kSoundType = P("soun");

constexpr UInt32 kPreloadAlways = 0x1;          // load preference: 'plod'
constexpr UInt32 kPreloadOnlyIfEnabled = 0x2;   // 'pena'
constexpr UInt32 kHintCacheHint = 0x4;          // load hint: 'chnt'
constexpr UInt32 kHintSingleField = 0x100000;   // 'sfld'
constexpr UInt32 kHintHighQuality = 0x100;      // 'hqty'
constexpr UInt32 kHintDeinterlace = 0x4000000;  // 'lace'

constexpr UInt32 kSampleFormatFlags = 0x7F010003;

bool IsAudioInfoID(OSType id) {
    switch (id) {
        case P("b/pk"):
        case P("f/pk"):
        case P("ssiz"):
        case P("ccnt"):
        case P("srat"):
        case P("rstr"):
        case P("sstr"):
        case P("lstr"):
        case P("asum"):
            return true;
        default:
            return false;
    }
}

bool IsUserDataStringID(OSType id) {
    switch (id) {
        case P("albm"):
        case P("arts"):
        case P("auth"):
        case P("chap"):
        case P("cmmt"):
        case P("cprt"):
        case P("desc"):
        case P("name"):
        case P("href"):
        case P("info"):
        case P("nam1"):
        case P("next"):
        case P("orif"):
        case P("oris"):
        case P("soft"):
            return true;
        default:
            return false;
    }
}

// The characteristic each 'has?' ID asks of the handler; 0 for other IDs.
OSType CharacteristicOf(OSType id) {
    switch (id) {
        case P("ears"):
            return P("ears");
        case P("eyes"):
            return P("eyes");
        case P("?toy"):
            return P("actn");
        case P("txt?"):
            return P("text");
        case P("svd?"):
            return P("vsnd");
        case P("nli?"):
            return P("nonl");
        case P("stp?"):
            return P("step");
        case P("skn?"):
            return P("skin");
        case P("key?"):
            return P("keyf");
        case P("vfr?"):
            return P("vfrr");
        case P("mgp?"):
            return P("mpeg");
        default:
            return 0;
    }
}

// ---- The track, its media and its handler ----

ComponentInstance Handler(G* g) {
    return g->refs.media ? GetMediaHandler(g->refs.media) : nullptr;
}

OSType MediaType(G* g) {
    OSType type = 0;
    if (g->refs.media) GetMediaHandlerDescription(g->refs.media, &type, nullptr, nullptr);
    return type;
}

bool CanDo(ComponentInstance handler, SInt16 selector) {
    return handler && CallComponentCanDo(handler, selector) == 1;
}

bool HasCharacteristic(ComponentInstance handler, OSType characteristic) {
    Boolean has = 0;
    if (!handler || MediaHasCharacteristic(handler, characteristic, &has) != noErr) return false;
    return has != 0;
}

// A track-based property of a handler with no track (never initialised) has nothing to read.
OSErr NeedTrack(G* g) {
    return g->refs.track && g->refs.media && g->refs.movie ? noErr : kErrInvalidTrack;
}

// The language of strings the user sees and the encoding their bytes are in. The host keeps no
// language preference, so the language is that of the Roman script, whose encoding is MacRoman.
void GetVYLanguageAndEncoding(SInt16* language, BKStringEncoding* encoding) {
    if (language) *language = 0;
    if (encoding) *encoding = kBKStringEncodingMacRoman;
}

std::string PascalToString(ConstStringPtr p) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

std::string FourCharText(OSType type) {
    const char chars[4] = {static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                           static_cast<char>(type >> 8), static_cast<char>(type)};
    return std::string(chars, 4);
}

// The handler's own name (MediaGetName), empty when it has none.
std::string HandlerName(G* g) {
    Str255 name = {0};
    SInt16 language = 0;
    GetVYLanguageAndEncoding(&language, nullptr);
    if (ComponentInstance h = Handler(g))
        if (MediaGetName(h, name, language, nullptr) != noErr) name[0] = 0;
    return PascalToString(name);
}

std::string ComponentString(G* g, SInt16 list, SInt16 index) {
    Str255 s = {0};
    if (GetComponentIndString(g->refs.self, s, list, index) != noErr) return {};
    return PascalToString(s);
}

// A new string object, or null.
BKStringRef MakeString(const std::string& bytes, BKStringEncoding encoding) {
    return BKStringCreateWithBytes(kBKAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                   static_cast<BKIndex>(bytes.size()), encoding, false);
}

// Keeps a string answered without passing ownership, releasing the one answered before for the
// same property.
BKStringRef HoldString(G* g, OSType id, BKStringRef s) {
    size_t slot = 0;
    switch (id) {
        case P("frmt"):
            slot = 0;
            break;
        case P("kind"):
            slot = 1;
            break;
        case P("rstr"):
            slot = 2;
            break;
        case P("sstr"):
            slot = 3;
            break;
        case P("lstr"):
            slot = 4;
            break;
        default:
            slot = 5;
            break;
    }
    if (g->heldStrings[slot]) BKRelease(static_cast<BKTypeRef>(g->heldStrings[slot]));
    g->heldStrings[slot] = s;
    return s;
}

// Sample description 1 of the media, in a new handle the caller disposes.
OSErr CopyFirstDescription(G* g, Handle* out) {
    *out = nullptr;
    Handle h = NewHandleClear(0);
    if (!h) return MemError() ? MemError() : kErrMemFull;
    GetMediaSampleDescription(g->refs.media, 1, h);
    if (OSErr err = GetMoviesError()) {
        DisposeHandle(h);
        return err;
    }
    *out = h;
    return noErr;
}

// ---- Image and sound descriptions ----

constexpr size_t kDescFormat = 4;
constexpr size_t kImageName = 50;  // Str31
constexpr size_t kImageDepth = 82;
constexpr size_t kImageDescriptionSize = 86;

// 'deep' and 'frmt' of a video media: the depth, or the codec's name as a length-prefixed
// string in a buffer of *size bytes (the size becomes length + 1).
OSErr GetVideoInfo(G* g, OSType selector, void* value, ByteCount* size) {
    Handle desc = nullptr;
    if (OSErr err = CopyFirstDescription(g, &desc)) return err;
    OSErr result = noErr;
    const size_t have = static_cast<size_t>(GetHandleSize(desc));
    const auto* bytes = reinterpret_cast<const UInt8*>(*desc);
    if (selector == P("deep")) {
        const SInt32 depth =
            have >= kImageDescriptionSize ? static_cast<SInt16>(LoadBE16(bytes + kImageDepth)) : 0;
        std::memcpy(value, &depth, sizeof depth);
        *size = sizeof depth;
    } else {
        const OSType codec = have >= kDescFormat + 4 ? LoadBE32(bytes + kDescFormat) : 0;
        std::string name;
        if (codec == P("mp4v")) name = ComponentString(g, kSTMediaNameStringList, 3);
        // The host has no codec registry with type names: the description's own name is next.
        if (name.empty() && have >= kImageName + 32) {
            const UInt8 length = std::min<UInt8>(bytes[kImageName], 31);
            name.assign(reinterpret_cast<const char*>(bytes + kImageName + 1), length);
        }
        if (name.empty() && codec != 0) name = FourCharText(codec);
        if (name.size() + 1 > *size) {
            result = kErrPropertySizeMismatch;
        } else {
            auto* out = static_cast<UInt8*>(value);
            out[0] = static_cast<UInt8>(name.size());
            std::memcpy(out + 1, name.data(), name.size());
            *size = static_cast<ByteCount>(name.size() + 1);
        }
    }
    DisposeHandle(desc);
    return result;
}

// What a sound description says of its audio: channels, sample size, rate and packets.
struct AudioInfo {
    SInt32 channels = 0;
    SInt32 sampleBits = 0;
    SInt32 bytesPerPacket = 0;
    SInt32 framesPerPacket = 0;
    double sampleRate = 0;
    OSType format = 0;
};

constexpr size_t kSoundVersion = 16;
constexpr size_t kSoundChannels = 24;
constexpr size_t kSoundSampleSize = 26;
constexpr size_t kSoundRate = 32;  // unsigned 16.16
constexpr size_t kSoundV0Size = 36;
constexpr size_t kSoundV1FramesPerPacket = 36;
constexpr size_t kSoundV1BytesPerPacket = 40;
constexpr size_t kSoundV1BytesPerFrame = 44;
constexpr size_t kSoundV1Size = 52;
constexpr size_t kSoundV2Rate = 40;  // f64
constexpr size_t kSoundV2Channels = 48;
constexpr size_t kSoundV2Bits = 56;
constexpr size_t kSoundV2BytesPerPacket = 64;
constexpr size_t kSoundV2FramesPerPacket = 68;
constexpr size_t kSoundV2Size = 72;

OSErr ReadAudioInfo(G* g, AudioInfo* info) {
    Handle desc = nullptr;
    if (OSErr err = CopyFirstDescription(g, &desc)) return err;
    const size_t have = static_cast<size_t>(GetHandleSize(desc));
    const auto* b = reinterpret_cast<const UInt8*>(*desc);
    OSErr result = noErr;
    if (have < kSoundV0Size) {
        result = kErrBadSampleDescription;
    } else {
        info->format = LoadBE32(b + kDescFormat);
        const UInt16 version = LoadBE16(b + kSoundVersion);
        if (version == 2 && have >= kSoundV2Size) {
            const UInt64 bits = LoadBE64(b + kSoundV2Rate);
            std::memcpy(&info->sampleRate, &bits, sizeof bits);
            info->channels = static_cast<SInt32>(LoadBE32(b + kSoundV2Channels));
            info->sampleBits = static_cast<SInt32>(LoadBE32(b + kSoundV2Bits));
            info->bytesPerPacket = static_cast<SInt32>(LoadBE32(b + kSoundV2BytesPerPacket));
            info->framesPerPacket = static_cast<SInt32>(LoadBE32(b + kSoundV2FramesPerPacket));
        } else {
            info->channels = LoadBE16(b + kSoundChannels);
            info->sampleBits = LoadBE16(b + kSoundSampleSize);
            info->sampleRate = LoadBE32(b + kSoundRate) / 65536.0;
            if (version == 1 && have >= kSoundV1Size) {
                const UInt32 framesPerPacket = LoadBE32(b + kSoundV1FramesPerPacket);
                const UInt32 bytesPerFrame = LoadBE32(b + kSoundV1BytesPerFrame);
                info->framesPerPacket = static_cast<SInt32>(framesPerPacket);
                // The description's bytes per packet are per channel.
                const UInt64 perPacket = static_cast<UInt64>(LoadBE32(b + kSoundV1BytesPerPacket));
                info->bytesPerPacket = bytesPerFrame
                                           ? static_cast<SInt32>(std::min<UInt64>(bytesPerFrame, INT32_MAX))
                                           : static_cast<SInt32>(std::min<UInt64>(
                                                 perPacket * static_cast<UInt64>(info->channels), INT32_MAX));
            } else {
                // Uncompressed: one frame per packet.
                info->framesPerPacket = 1;
                info->bytesPerPacket = info->channels * ((info->sampleBits + 7) / 8);
            }
        }
    }
    DisposeHandle(desc);
    return result;
}

std::string AudioText(const AudioInfo& a, OSType id) {
    char buffer[96];
    std::string layout = a.channels == 1   ? "Mono"
                         : a.channels == 2 ? "Stereo"
                                           : std::to_string(a.channels) + " channels";
    std::snprintf(buffer, sizeof buffer, "%.3f kHz", a.sampleRate / 1000.0);
    const std::string rate = buffer;
    const std::string sample =
        a.sampleBits > 0 ? std::to_string(a.sampleBits) + "-bit" : FourCharText(a.format);
    switch (id) {
        case P("rstr"):
            return rate;
        case P("sstr"):
            return sample;
        case P("lstr"):
            return layout;
        default:
            return sample + ", " + layout + ", " + rate;
    }
}

// ---- Rectangles ----

SInt16 Clamp16(SInt64 v) {
    return static_cast<SInt16>(std::clamp<SInt64>(v, INT16_MIN, INT16_MAX));
}

// {0, 0, height, width} with the integer parts of the track's dimensions.
Rect MediaRect(G* g) {
    Fixed width = 0, height = 0;
    GetTrackDimensions(g->refs.track, &width, &height);
    return Rect{0, 0, Clamp16(height >> 16), Clamp16(width >> 16)};
}

Rect DisplayRect(G* g) {
    Rect r = MediaRect(g);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    GetTrackDisplayMatrix(g->refs.track, &m);
    TransformRect(&m, &r, nullptr);
    return r;
}

Rect SourceRect(G* g) {
    Rect r = MediaRect(g);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    GetTrackMatrix(g->refs.track, &m);
    TransformRect(&m, &r, nullptr);
    return r;
}

// Plain (non-'s') form of a rectangle ID.
OSType PlainAreaID(OSType id) {
    switch (id) {
        case P("srct"):
            return P("rect");
        case P("stpl"):
            return P("topl");
        case P("sbtr"):
            return P("btrt");
        case P("swdt"):
            return P("widt");
        case P("shgt"):
            return P("hght");
        case P("stop"):
            return P("top ");
        case P("slft"):
            return P("left");
        case P("srht"):
            return P("rght");
        case P("sbtm"):
            return P("botm");
        default:
            return id;
    }
}

bool IsSourceAreaID(OSType id) {
    return PlainAreaID(id) != id;
}

bool IsDisplayAreaID(OSType id) {
    switch (id) {
        case P("rect"):
        case P("topl"):
        case P("loc "):
        case P("btrt"):
        case P("dims"):
        case P("widt"):
        case P("hght"):
        case P("top "):
        case P("left"):
        case P("rght"):
        case P("botm"):
            return true;
        default:
            return false;
    }
}

void AreaValue(const Rect& r, OSType plainID, UInt8* out) {
    auto put16 = [&](size_t at, SInt16 v) { std::memcpy(out + at, &v, 2); };
    auto putPoint = [&](SInt16 v, SInt16 h) {
        const Point p{v, h};
        std::memcpy(out, &p, sizeof p);
    };
    switch (plainID) {
        case P("rect"):
        case P("drct"):
            std::memcpy(out, &r, sizeof r);
            break;
        case P("topl"):
        case P("loc "):
            putPoint(r.top, r.left);
            break;
        case P("btrt"):
            putPoint(r.bottom, r.right);
            break;
        case P("dims"):
            putPoint(Clamp16(SInt32{r.bottom} - r.top), Clamp16(SInt32{r.right} - r.left));
            break;
        case P("widt"):
            put16(0, Clamp16(SInt32{r.right} - r.left));
            break;
        case P("hght"):
            put16(0, Clamp16(SInt32{r.bottom} - r.top));
            break;
        case P("top "):
            put16(0, r.top);
            break;
        case P("left"):
            put16(0, r.left);
            break;
        case P("rght"):
            put16(0, r.right);
            break;
        case P("botm"):
            put16(0, r.bottom);
            break;
        default:
            break;
    }
}

// The rectangle a set asks for, made from the current one; kErrParam when an edge would leave
// the 16-bit range.
OSErr RequestedRect(const Rect& r, OSType plainID, const void* value, Rect* out) {
    SInt64 top = r.top, left = r.left, bottom = r.bottom, right = r.right;
    SInt16 v16 = 0;
    Point pt{};
    auto moveTo = [&](SInt64 newTop, SInt64 newLeft) {
        bottom += newTop - top;
        right += newLeft - left;
        top = newTop;
        left = newLeft;
    };
    switch (plainID) {
        case P("rect"):
            std::memcpy(out, value, sizeof(Rect));
            return noErr;
        case P("topl"):
        case P("loc "):
            std::memcpy(&pt, value, sizeof pt);
            moveTo(pt.v, pt.h);
            break;
        case P("btrt"):
            std::memcpy(&pt, value, sizeof pt);
            moveTo(top + (pt.v - bottom), left + (pt.h - right));
            break;
        case P("dims"):
            std::memcpy(&pt, value, sizeof pt);
            bottom = top + pt.v;
            right = left + pt.h;
            break;
        case P("widt"):
            std::memcpy(&v16, value, 2);
            right = left + v16;
            break;
        case P("hght"):
            std::memcpy(&v16, value, 2);
            bottom = top + v16;
            break;
        case P("top "):
            std::memcpy(&v16, value, 2);
            moveTo(v16, left);
            break;
        case P("left"):
            std::memcpy(&v16, value, 2);
            moveTo(top, v16);
            break;
        case P("rght"):
            std::memcpy(&v16, value, 2);
            moveTo(top, left + (v16 - right));
            break;
        case P("botm"):
            std::memcpy(&v16, value, 2);
            moveTo(top + (v16 - bottom), left);
            break;
        default:
            return kErrPropertyNotSupported;
    }
    for (SInt64 edge : {top, left, bottom, right})
        if (edge < INT16_MIN || edge > INT16_MAX) return kErrParam;
    *out = Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(bottom),
                static_cast<SInt16>(right)};
    return noErr;
}

// Invalidates the track's display rectangle in the movie; nothing when no region can be made.
OSErr Redraw(G* g) {
    RgnHandle rgn = NewRgn();
    if (!rgn) return noErr;
    const Rect r = DisplayRect(g);
    RectRgn(rgn, &r);
    InvalidateMovieRegion(g->refs.movie, rgn);
    DisposeRgn(rgn);
    return noErr;
}

OSErr SetDisplayRect(G* g, OSType id, const void* value) {
    const Rect now = DisplayRect(g);
    Rect want{};
    if (OSErr err = RequestedRect(now, id, value, &want)) return err;
    if (!EqualRect(&want, &now)) {
        MatrixRecord m, movie, inverse;
        GetTrackMatrix(g->refs.track, &m);
        GetMovieMatrix(g->refs.movie, &movie);
        if (!InverseMatrix(&movie, &inverse)) SetIdentityMatrix(&inverse);
        FixedPoint points[2] = {{Long2Fix(want.left), Long2Fix(want.top)},
                                {Long2Fix(now.left), Long2Fix(now.top)}};
        TransformFixedPoints(&inverse, points, 2);
        TranslateMatrix(&m, points[0].x - points[1].x, points[0].y - points[1].y);
        // Converge on the requested rectangle. The correction T -> R' is made in display space and
        // brought back through the movie matrix (M := M V fit V^-1); appended to M as it stands,
        // it would be scaled again by V and swing around R' for ever under a scaling movie matrix.
        for (int pass = 0; pass < 40; ++pass) {
            MatrixRecord full = movie;
            ConcatMatrix(&m, &full);
            Rect t = MediaRect(g);
            TransformRect(&full, &t, nullptr);
            if (EqualRect(&t, &want) || EmptyRect(&t)) break;
            MatrixRecord fit;
            RectMatrix(&fit, &t, &want);
            ConcatMatrix(&full, &fit);  // M V fit
            MatrixRecord back = inverse;
            ConcatMatrix(&fit, &back);  // M V fit V^-1
            m = back;
        }
        SetTrackMatrix(g->refs.track, &m);
    }
    return Redraw(g);
}

OSErr SetSourceRect(G* g, OSType plainID, const void* value) {
    const Rect now = SourceRect(g);
    Rect want{};
    if (OSErr err = RequestedRect(now, plainID, value, &want)) return err;
    if (!EqualRect(&want, &now)) {
        const Rect media = MediaRect(g);
        if (EmptyRect(&media)) return kErrParam;  // nothing to map from
        MatrixRecord m;
        RectMatrix(&m, &media, &want);
        SetTrackMatrix(g->refs.track, &m);
    }
    return Redraw(g);
}

// ---- Listeners ----

void Notify(G* g, OSType id) {
    if (!g->propertyListeners) return;
    VYComponentPropertyListenerCollectionNotifyListeners(g->propertyListeners, Handler(g), kClassAudio, id,
                                                         nullptr, 0);
}

OSErr EnsureListeners(G* g) {
    if (g->propertyListeners) return noErr;
    VYComponentPropertyListenersRef made = nullptr;
    if (OSStatus err = VYComponentPropertyListenerCollectionCreate(&made)) return static_cast<OSErr>(err);
    g->propertyListeners = made;
    return noErr;
}

// ---- Conversions that must not wrap ----

// trunc(value * scale) as a 16-bit integer; kErrParam for NaN or a result outside 16 bits.
OSErr ScaledToShort(float value, float scale, SInt16* out) {
    if (std::isnan(value)) return kErrParam;
    const float scaled = std::trunc(value * scale);
    if (!(scaled >= static_cast<float>(INT16_MIN) && scaled <= static_cast<float>(INT16_MAX)))
        return kErrParam;
    *out = static_cast<SInt16>(scaled);
    return noErr;
}

// ---- The property list ----

OSErr Info(G* g, OSType cls, OSType id, OSType* type, ByteCount* size, UInt32* flags);

OSErr BuildPropertyList(G* g) {
    if (g->cachedPropertyObject) return noErr;
    std::vector<UInt8> bytes;
    for (const Spec& s : kSpecs) {
        if (!s.listed) continue;
        OSType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        if (Info(g, s.cls, s.id, &type, &size, &flags) != noErr) continue;
        UInt8 record[20];
        StoreBE32(record, s.cls);
        StoreBE32(record + 4, s.id);
        StoreBE32(record + 8, type);
        StoreBE32(record + 12, size);
        StoreBE32(record + 16, flags);
        bytes.insert(bytes.end(), record, record + sizeof record);
    }
    BKDataRef list = BKDataCreate(kBKAllocatorDefault, bytes.data(), static_cast<BKIndex>(bytes.size()));
    if (!list) return kErrMemFull;
    g->cachedPropertyObject = list;
    return noErr;
}

// ---- Get-info ----

OSErr Info(G* g, OSType cls, OSType id, OSType* outType, ByteCount* outSize, UInt32* outFlags) {
    // The host has no image-description properties to pass through.
    if (cls == P("idsc")) return kErrPropertyNotSupported;
    const Spec* spec = FindSpec(cls, id);
    if (!spec) return kErrPropertyNotSupported;
    UInt32 flags = spec->flags;
    const ComponentInstance h = Handler(g);

    // Properties the handler serves through a pair of calls: each call it cannot do takes its flag.
    SInt16 setSelector = 0, getSelector = 0;
    switch (id) {
        case P("gain"):
            setSelector = kMediaGSetVolumeSelect;
            getSelector = kMediaGetEffectiveVolumeSelect;
            break;
        case P("bala"):
        case P("sbal"):
            setSelector = kMediaSetSoundBalanceSelect;
            getSelector = kMediaGetSoundBalanceSelect;
            break;
        case P("bass"):
        case P("trbl"):
        case P("sbas"):
        case P("strb"):
            setSelector = kMediaSetSoundBassAndTrebleSelect;
            getSelector = kMediaGetSoundBassAndTrebleSelect;
            break;
        case P("mtre"):
            setSelector = kMediaSetSoundLevelMeteringEnabledSelect;
            getSelector = kMediaGetSoundLevelMeteringEnabledSelect;
            break;
        default:
            break;
    }
    if (setSelector) {
        if (!CanDo(h, setSelector)) flags &= ~kCanSet;
        if (!CanDo(h, getSelector)) flags &= ~kCanGet;
        if (!(flags & (kCanSet | kCanGet))) return kErrPropertyNotSupported;
    }
    switch (id) {
        case P("rrte"):
            if (!CanDo(h, kVideoMediaGetStatisticsSelect)) return kErrPropertyNotSupported;
            [[fallthrough]];
        case P("frte"):
            if (!HasCharacteristic(h, P("vfrr"))) return kErrPropertyNotSupported;
            break;
        case P("stal"):
            // The 0x1xx selectors mean other things to other handlers.
            if (MediaType(g) != kVideoType || !CanDo(h, kVideoMediaGetStallCountSelect))
                return kErrPropertyNotSupported;
            break;
        case P("sfld"):
        case P("deep"):
            if (MediaType(g) != kVideoType) return kErrPropertyNotSupported;
            break;
        case P("mtra"):
        case P("mtrp"): {
            if (!CanDo(h, kMediaGetSoundLevelMeterInfoSelect)) return kErrPropertyNotSupported;
            Boolean on = 0;
            if (MediaGetSoundLevelMeteringEnabled(h, &on) != noErr) on = 0;
            flags = kMustInitialise | (on ? kCanGet : kCanGetLater);
            break;
        }
        default:
            if (IsAudioInfoID(id) && MediaType(g) != kSoundType) return kErrPropertyNotSupported;
            break;
    }
    if (outType) *outType = spec->type;
    if (outSize) *outSize = SizeOfType(spec->type);
    if (outFlags) *outFlags = flags;
    return noErr;
}

// ---- Get ----

OSErr GetFrameRate(G* g, Fixed* rate) {
    const ComponentInstance h = Handler(g);
    if (HasCharacteristic(h, P("mpeg"))) {
        Fixed original = 0;
        Size size = sizeof original;
        if (MediaGetPublicInfo(h, P("orat"), &original, &size) == noErr) {
            *rate = original;
            return noErr;
        }
    }
    const SInt32 n = GetMediaSampleCount(g->refs.media);
    const TimeValue d = GetMediaDuration(g->refs.media);
    const TimeScale s = GetMediaTimeScale(g->refs.media);
    if (n == 0 || d == 0) {
        *rate = 0;
        return noErr;
    }
    const float fps = static_cast<float>(n) * static_cast<float>(s) / static_cast<float>(d) * 65536.0f;
    // Truncated toward zero; a rate beyond 16.16 saturates rather than wrapping.
    if (!(fps < 2147483648.0f && fps > -2147483648.0f)) {
        *rate = std::isnan(fps) ? 0 : fps > 0 ? INT32_MAX : INT32_MIN;
    } else {
        *rate = static_cast<Fixed>(fps);
    }
    return noErr;
}

SInt32 Saturated32(SInt64 v) {
    return static_cast<SInt32>(std::clamp<SInt64>(v, INT32_MIN, INT32_MAX));
}

OSErr GetDataRate(G* g, UInt32* rate) {
    const TimeValue d = GetTrackDuration(g->refs.track);
    const SInt64 l = GetTrackDuration64(g->refs.track) - VYGetTrackOffset64(g->refs.track);
    *rate = 0;
    if (l <= 0) return noErr;
    SInt64 size = 0;
    if (GetTrackDataSize64(g->refs.track, 0, d, &size) != noErr)
        size = static_cast<UInt32>(GetTrackDataSize(g->refs.track, 0, d));
    const TimeScale scale = GetMovieTimeScale(g->refs.movie);
    if (size >= 0 && size <= INT32_MAX && l <= INT32_MAX) {
        *rate = static_cast<UInt32>(FixMul(static_cast<Fixed>(size), FixDiv(scale, static_cast<Fixed>(l))));
    } else {
        const SInt64 seconds = scale > 0 ? l / scale : 0;
        *rate = seconds == 0
                    ? 0x7FFFFFFFu
                    : static_cast<UInt32>(std::min<SInt64>(std::max<SInt64>(size, 0) / seconds, UINT32_MAX));
    }
    return noErr;
}

OSErr GetUserDataString(G* g, OSType type, BKStringRef* out) {
    *out = nullptr;
    Handle h = NewHandle(0);
    if (!h) return MemError() ? MemError() : kErrMemFull;
    OSErr err = GetUserData(GetTrackUserData(g->refs.track), h, type, 1);
    if (err == noErr) {
        BKStringEncoding encoding = 0;
        GetVYLanguageAndEncoding(nullptr, &encoding);
        *out = BKStringCreateWithBytes(kBKAllocatorDefault, reinterpret_cast<const UInt8*>(*h),
                                       static_cast<BKIndex>(GetHandleSize(h)), encoding, false);
        if (!*out) err = kErrMemFull;
    }
    DisposeHandle(h);
    return err;
}

// The handler's name, else the media type as four characters.
std::string KindName(G* g) {
    std::string name = HandlerName(g);
    return name.empty() ? FourCharText(MediaType(g)) : name;
}

OSErr GetFormatName(G* g, BKStringRef* out) {
    std::string name;
    const OSType type = MediaType(g);
    if (type == kVideoType) {
        UInt8 buffer[256];
        ByteCount size = sizeof buffer;
        if (GetVideoInfo(g, P("frmt"), buffer, &size) == noErr)
            name.assign(reinterpret_cast<char*>(buffer + 1), buffer[0]);
    } else if (type == kSoundType) {
        AudioInfo info;
        if (ReadAudioInfo(g, &info) == noErr && info.format) name = FourCharText(info.format);
    }
    if (name.empty()) name = KindName(g);
    *out = MakeString(name, FindApplicationEncoding());
    return *out ? noErr : kErrMemFull;
}

SInt32 TrackPosition(G* g) {
    const OSType type = MediaType(g);
    SInt32 p = 0;
    for (SInt32 i = 1;; ++i) {
        Track t = GetMovieIndTrackType(g->refs.movie, i, type);
        if (!t) break;
        if (t == g->refs.track) {
            p = i;
            break;
        }
    }
    if (p == 1 && !GetMovieIndTrackType(g->refs.movie, 2, type)) p = 0;
    return p;
}

void ReplaceAll(std::string* s, const std::string& what, const std::string& with) {
    for (size_t at = s->find(what); at != std::string::npos; at = s->find(what, at + with.size()))
        s->replace(at, what.size(), with);
}

OSErr GetDisplayName(G* g, OSType id, BKStringRef* out) {
    BKStringRef stored = nullptr;
    if (GetUserDataString(g, P("name"), &stored) == noErr && stored) {
        if (BKStringGetLength(stored) > 0) {
            *out = stored;
            return noErr;
        }
        BKRelease(stored);
    }
    const SInt32 p = id == P("dnam") ? TrackPosition(g) : 0;
    std::string text = id == P("dnam") ? ComponentString(g, kSTMediaNameStringList, p ? 4 : 1) : "^0";
    std::string name = HandlerName(g);
    if (name.empty()) {
        const std::string type = FourCharText(MediaType(g));
        name = ComponentString(g, kSTMediaTypeStringList, 2);
        if (name.size() >= 5)
            name.replace(1, 4, type);
        else
            name = "'" + type + "'";
    }
    ReplaceAll(&text, "^0", name);
    if (p) ReplaceAll(&text, "^1", std::to_string(p));
    BKStringEncoding encoding = 0;
    GetVYLanguageAndEncoding(nullptr, &encoding);
    *out = MakeString(text, encoding);
    return *out ? noErr : kErrMemFull;
}

OSErr GetBool(G* g, OSType cls, OSType id, bool* v) {
    const ComponentInstance h = Handler(g);
    TimeValue preloadTime = 0, preloadDuration = 0;
    SInt32 prefs = 0, hints = 0;
    GetTrackLoadSettings(g->refs.track, &preloadTime, &preloadDuration, &prefs, &hints);
    switch (id) {
        case P("pena"):
            *v = prefs & kPreloadOnlyIfEnabled;
            return noErr;
        case P("plod"):
            *v = prefs & kPreloadAlways;
            return noErr;
        case P("chnt"):
            *v = hints & kHintCacheHint;
            return noErr;
        case P("sfld"):
            *v = hints & kHintSingleField;
            return noErr;
        case P("hqty"):
            *v = hints & kHintHighQuality;
            return noErr;
        case P("lace"):
            *v = hints & kHintDeinterlace;
            return noErr;
        case P("mute"): {
            SInt16 volume = 0;
            if (MediaGetEffectiveVolume(h, &volume) != noErr) volume = GetTrackVolume(g->refs.track);
            *v = volume < 0;
            return noErr;
        }
        case P("mtre"): {
            Boolean on = 0;
            const OSErr err = static_cast<OSErr>(MediaGetSoundLevelMeteringEnabled(h, &on));
            *v = on != 0;
            return err;
        }
        case P("dur?"):
            *v = !HasCharacteristic(h, P("noti"));
            return noErr;
        case P("str?"):
            *v = MediaType(g) == P("strm");
            return noErr;
        case P("enab"):
            *v = GetTrackEnabled(g->refs.track);
            return noErr;
        case P("depf"):
            if (g->sampleTableOwner) {
                UInt8 answer = 0;
                const OSErr err = static_cast<OSErr>(VYGetComponentProperty(
                    g->sampleTableOwner, P("mhlr"), P("depf"), sizeof answer, &answer, nullptr));
                *v = answer != 0;
                return err;
            } else {
                const STSampleTable* t = g->sampleTable ? STRecord(g->sampleTable) : nullptr;
                *v = t && (t->sdtp || t->stps);
            }
            return noErr;
        case P("pers"):
            *v = g->persistentCache != 0;
            return noErr;
        default:
            if (OSType c = CharacteristicOf(id)) {
                *v = HasCharacteristic(h, c);
                return noErr;
            }
            (void)cls;
            return kErrPropertyNotSupported;
    }
}

// Reads a property into `out` (room for the largest value); *used is its size.
OSErr GetValue(G* g, OSType cls, OSType id, OSType type, UInt8* out, ByteCount* used, ByteCount bufferSize,
               const void* callerValue) {
    const ComponentInstance h = Handler(g);
    const Track track = g->refs.track;
    auto put = [&](const auto& v) {
        std::memcpy(out, &v, sizeof v);
        *used = sizeof v;
        return noErr;
    };
    if (type == kBool) {
        bool v = false;
        if (OSErr err = GetBool(g, cls, id, &v)) return err;
        return put(static_cast<UInt8>(v ? 1 : 0));
    }
    if (IsDisplayAreaID(id) || IsSourceAreaID(id) || id == P("drct")) {
        Rect r{};
        if (id == P("drct")) {
            r = MediaRect(g);
            OffsetRect(&r, g->trackOffsetH, g->trackOffsetV);
        } else {
            r = IsSourceAreaID(id) ? SourceRect(g) : DisplayRect(g);
        }
        AreaValue(r, PlainAreaID(id), out);
        *used = SizeOfType(type);
        return noErr;
    }
    if (IsUserDataStringID(id)) {
        BKStringRef s = nullptr;
        const OSErr err = GetUserDataString(g, id, &s);
        put(s);
        return err;
    }
    if (IsAudioInfoID(id)) {
        AudioInfo info;
        if (OSErr err = ReadAudioInfo(g, &info)) return err;
        switch (id) {
            case P("b/pk"):
                return put(info.bytesPerPacket);
            case P("f/pk"):
                return put(info.framesPerPacket);
            case P("ssiz"):
                return put(info.sampleBits);
            case P("ccnt"):
                return put(info.channels);
            case P("srat"):
                return put(info.sampleRate);
            default: {
                BKStringRef s = MakeString(AudioText(info, id), kBKStringEncodingASCII);
                if (!s) return kErrMemFull;
                return put(HoldString(g, id, s));
            }
        }
    }
    switch (id) {
        case P("pdur"):
        case P("pltm"): {
            TimeValue preloadTime = 0, preloadDuration = 0;
            GetTrackLoadSettings(track, &preloadTime, &preloadDuration, nullptr, nullptr);
            return put(id == P("pdur") ? preloadDuration : preloadTime);
        }
        case P("frte"): {
            Fixed rate = 0;
            if (OSErr err = GetFrameRate(g, &rate)) return err;
            return put(rate);
        }
        case P("rrte"): {
            const Fixed rate = VideoMediaGetStatistics(h);
            VideoMediaResetStatistics(h);
            return put(rate);
        }
        case P("drat"): {
            UInt32 rate = 0;
            if (OSErr err = GetDataRate(g, &rate)) return err;
            return put(rate);
        }
        case P("dura"):
            // Both in 64 bits: saturated 32-bit values would not subtract to the length.
            return put(Saturated32(GetTrackDuration64(track) - VYGetTrackOffset64(track)));
        case P("strt"):
            return put(Saturated32(VYGetTrackOffset64(track)));
        case P("endt"):
            return put(static_cast<SInt32>(GetTrackDuration(track)));
        case P("tscl"):
            return put(static_cast<SInt32>(GetMovieTimeScale(g->refs.movie)));
        case P("stal"): {
            UInt32 stalls = 0;
            if (OSErr err = static_cast<OSErr>(VideoMediaGetStallCount(h, &stalls))) return err;
            return put(stalls);
        }
        case P("oclr"):
        case P("tmod"): {
            SInt32 mode = 0;
            RGBColor color{};
            if (OSErr err = static_cast<OSErr>(MediaGetGraphicsMode(h, &mode, &color))) return err;
            if (id == P("tmod")) return put(mode);
            return put(color);
        }
        case P("deep"): {
            SInt32 depth = 0;
            ByteCount size = sizeof depth;
            if (OSErr err = GetVideoInfo(g, P("deep"), &depth, &size)) return err;
            return put(static_cast<UInt32>(depth));
        }
        case P("mtrx"): {
            MatrixRecord m;
            SetIdentityMatrix(&m);
            GetTrackMatrix(track, &m);
            return put(m);
        }
        case P("gain"): {
            SInt16 volume = 0;
            if (OSErr err = static_cast<OSErr>(MediaGetEffectiveVolume(h, &volume))) return err;
            return put(static_cast<float>(volume) / 256.0f);
        }
        case P("volu"):
        case P("svol"):
            return put(static_cast<SInt16>(GetTrackVolume(track)));
        case P("bala"):
        case P("sbal"): {
            SInt16 balance = 0;
            if (OSErr err = static_cast<OSErr>(MediaGetSoundBalance(h, &balance))) return err;
            if (id == P("sbal")) return put(balance);
            return put(static_cast<float>(balance) / 128.0f);
        }
        case P("bass"):
        case P("trbl"):
        case P("sbas"):
        case P("strb"): {
            SInt16 bass = 0, treble = 0;
            if (OSErr err = static_cast<OSErr>(MediaGetSoundBassAndTreble(h, &bass, &treble))) return err;
            const SInt16 level = (id == P("bass") || id == P("sbas")) ? bass : treble;
            if (id == P("sbas") || id == P("strb")) return put(level);
            return put(static_cast<float>(level) / 32.0f);
        }
        case P("mtra"):
        case P("mtrp"): {
            UInt32 count = 0;
            std::memcpy(&count, callerValue, sizeof count);
            // At most two channels, and never more than the caller's buffer holds.
            count = std::min<UInt32>({count, 2u, static_cast<UInt32>((bufferSize - 4) / sizeof(float))});
            LevelMeterInfo info{};
            if (MediaGetSoundLevelMeterInfo(h, &info) != noErr) info.leftMeter = info.rightMeter = 0;
            const float levels[2] = {20.0f * std::log10(info.leftMeter / 256.0f),
                                     20.0f * std::log10(info.rightMeter / 256.0f)};
            std::memcpy(out, &count, sizeof count);
            std::memcpy(out + 4, levels, count * sizeof(float));
            *used = 4 + count * sizeof(float);
            return noErr;
        }
        case P("layr"):
            return put(static_cast<SInt16>(GetTrackLayer(track)));
        case P("size"):
            return put(GetTrackDataSize(track, 0, GetTrackDuration(track)));
        case P("sz64"): {
            SInt64 size = 0;
            if (GetTrackDataSize64(track, 0, GetTrackDuration(track), &size) != noErr)
                size = static_cast<UInt32>(GetTrackDataSize(track, 0, GetTrackDuration(track)));
            return put(static_cast<UInt64>(size));
        }
        case P("lang"):
            return put(static_cast<SInt32>(GetMediaLanguage(g->refs.media)));
        case P("frmt"): {
            BKStringRef s = nullptr;
            if (OSErr err = GetFormatName(g, &s)) return err;
            return put(HoldString(g, id, s));
        }
        case P("kind"): {
            BKStringRef s = MakeString(KindName(g), FindApplicationEncoding());
            if (!s) return kErrMemFull;
            return put(HoldString(g, id, s));
        }
        case P("dnam"):
        case P("nams"): {
            BKStringRef s = nullptr;
            if (OSErr err = GetDisplayName(g, id, &s)) return err;
            return put(s);
        }
        case P("hinf"): {
            Handle hinf = NewHandle(0);
            if (!hinf) return MemError() ? MemError() : kErrMemFull;
            GetUserData(GetTrackUserData(track), hinf, P("hinf"), 1);  // empty when absent
            return put(hinf);
        }
        case P("ID  "):
            return put(static_cast<SInt32>(GetTrackID(track)));
        case P("numb"): {
            const SInt32 count = GetMovieTrackCount(g->refs.movie);
            SInt32 index = 1;
            while (index <= count && GetMovieIndTrack(g->refs.movie, index) != track)
                ++index;
            return put(static_cast<SInt16>(std::min<SInt32>(index, INT16_MAX)));
        }
        case P("type"):
            return put(MediaType(g));
        case P("tokn"): {
            if (g->objectToken == 0) {
                put(SInt32{-1});
                const UInt32 token = VYGetTrackToken(track);
                if (token == 0) return GetMoviesError() ? GetMoviesError() : kErrInvalidTrack;
                g->objectToken = static_cast<SInt32>(token);
            }
            return put(g->objectToken);
        }
        case P("momy"):
            return put(static_cast<UInt32>(VYGetMovieToken(g->refs.movie)));
        case P("clas"):
            return put(P("trak"));
        case P("scls"): {
            OSType subType = P("trak");
            if (g->refs.target != g->refs.self) {
                ComponentDescription d{};
                if (OSErr err = GetComponentInfo(g->refs.target, &d, nullptr, nullptr, nullptr)) return err;
                subType = d.componentSubType;
            }
            return put(subType);
        }
        case P("self"):
            return put(track);
        case P("iall"):
        case P("iprp"):
            if (!g->interfaceDictionary) {
                // This host describes no component interfaces: the dictionary is empty.
                g->interfaceDictionary = BKDictionaryCreate(kBKAllocatorDefault, nullptr, nullptr, 0);
                if (!g->interfaceDictionary) return kErrMemFull;
            }
            BKRetain(g->interfaceDictionary);
            return put(g->interfaceDictionary);
        case P("list"):
            if (OSErr err = BuildPropertyList(g)) return err;
            BKRetain(g->cachedPropertyObject);
            return put(g->cachedPropertyObject);
        case P("earc"):
            if (OSErr err = EnsureListeners(g)) return err;
            VYComponentPropertyListenerCollectionRetain(g->propertyListeners);
            return put(g->propertyListeners);
        case P("samf"):
            return put(kSampleFormatFlags);
        case P("srto"):
            if (!g->hasNetworkTimeout) return kErrNotAvailableYet;
            return put(static_cast<UInt32>(g->networkTimeout));
        case P("cops"):
            VYRetainSecurityPolicy(g->securityPolicy);
            return put(g->securityPolicy);
        case P("mode"):
            return put(static_cast<UInt32>(g->threadMode));
        default:
            return kErrPropertyNotSupported;
    }
}

// Properties of the track itself (everything but the base's own options and lists).
bool NeedsTrack(OSType cls, OSType id) {
    switch (cls) {
        case P("cach"):
        case P("netw"):
        case P("ctxt"):
        case P("thrd"):
        case P("pnfo"):
        case P("intf"):
            return false;
        case P("mhlr"):
            return false;
        case P("objt"):
            return id != P("clas") && id != P("scls");
        default:
            return true;
    }
}

// ---- Set ----

OSErr SetLoadSetting(G* g, OSType id, const void* value) {
    TimeValue preloadTime = 0, preloadDuration = 0;
    SInt32 prefs = 0, hints = 0;
    GetTrackLoadSettings(g->refs.track, &preloadTime, &preloadDuration, &prefs, &hints);
    const bool on = *static_cast<const UInt8*>(value) != 0;
    auto apply = [on](SInt32* word, UInt32 bit) {
        *word = on ? static_cast<SInt32>(static_cast<UInt32>(*word) | bit)
                   : static_cast<SInt32>(static_cast<UInt32>(*word) & ~bit);
    };
    UInt32 imageHint = 0;
    switch (id) {
        case P("pena"):
            apply(&prefs, kPreloadOnlyIfEnabled);
            break;
        case P("plod"):
            apply(&prefs, kPreloadAlways);
            break;
        case P("chnt"):
            apply(&hints, kHintCacheHint);
            break;
        case P("pdur"):
            std::memcpy(&preloadDuration, value, sizeof preloadDuration);
            break;
        case P("pltm"):
            std::memcpy(&preloadTime, value, sizeof preloadTime);
            break;
        case P("sfld"):
            imageHint = kHintSingleField;
            break;
        case P("hqty"):
            imageHint = kHintHighQuality;
            break;
        case P("lace"):
            imageHint = kHintDeinterlace;
            break;
        default:
            return kErrPropertyNotSupported;
    }
    if (imageHint) {
        apply(&hints, imageHint);
        SetMediaPlayHints(g->refs.media, on ? static_cast<SInt32>(imageHint) : 0,
                          static_cast<SInt32>(imageHint));
    }
    SetTrackLoadSettings(g->refs.track, preloadTime, preloadDuration, prefs, hints);
    return imageHint ? Redraw(g) : noErr;
}

OSErr SetBlobProperty(G* g, OSType cls, OSType id, ByteCount size, const void* value) {
    OSErr status = noErr;
    UInt16 count = 0;
    if (g->refs.dataRefContainer) GetDataRefBlobCount(g->refs.dataRefContainer, &count);
    for (SInt32 i = 1; i <= count; ++i) {
        DataRefBlob* b = nullptr;
        status = GetBlobPtr(g->refs.dataRefContainer, i, &b);
        if (status || !b) continue;
        ComponentInstance dh = b->dataHandler;
        if (id == P("srto")) {
            std::memcpy(&b->networkTimeout, value, sizeof b->networkTimeout);
            b->hasNetworkTimeout = 1;
        } else if (id == P("pers")) {
            b->persistentCache = *static_cast<const UInt8*>(value) != 0;
        } else {
            VYSecurityPolicy policy = nullptr;
            std::memcpy(&policy, value, sizeof policy);
            VYRetainSecurityPolicy(policy);
            VYReleaseSecurityPolicy(b->securityPolicy);
            b->securityPolicy = policy;
        }
        // The data handler's answer does not decide: not every handler has these properties.
        if (dh) VYSetComponentProperty(dh, cls, id, size, value);
    }
    if (status) return status;
    if (id == P("srto")) {
        std::memcpy(&g->networkTimeout, value, sizeof g->networkTimeout);
        g->hasNetworkTimeout = 1;
    } else if (id == P("pers")) {
        g->persistentCache = *static_cast<const UInt8*>(value) != 0;
    } else {
        VYSecurityPolicy policy = nullptr;
        std::memcpy(&policy, value, sizeof policy);
        VYRetainSecurityPolicy(policy);
        VYReleaseSecurityPolicy(g->securityPolicy);
        g->securityPolicy = policy;
    }
    return noErr;
}

OSErr SetUserDataBytes(G* g, OSType type, const void* bytes, Size size) {
    UserData ud = GetTrackUserData(g->refs.track);
    if (!ud) return noErr;
    return SetUserDataItem(ud, bytes, size, type, 1);
}

OSErr SetUserDataString(G* g, OSType type, const void* value) {
    BKStringRef s = nullptr;
    std::memcpy(&s, value, sizeof s);
    if (!s) return kErrParam;
    BKStringEncoding encoding = 0;
    GetVYLanguageAndEncoding(nullptr, &encoding);
    Handle text = nullptr;
    if (!VYBKStringGetTextHandle(s, encoding, &text) || !text) return kErrMemFull;
    HLock(text);
    const OSErr err = SetUserDataBytes(g, type, *text, GetHandleSize(text));
    HUnlock(text);
    DisposeHandle(text);
    return err;
}

OSErr SetValue(G* g, OSType cls, OSType id, ByteCount size, const void* value) {
    const ComponentInstance h = Handler(g);
    const Track track = g->refs.track;
    SInt16 v16 = 0;
    SInt32 v32 = 0;
    float f = 0;
    std::memcpy(&v16, value, std::min<ByteCount>(size, sizeof v16));
    std::memcpy(&v32, value, std::min<ByteCount>(size, sizeof v32));
    std::memcpy(&f, value, std::min<ByteCount>(size, sizeof f));
    const bool on = *static_cast<const UInt8*>(value) != 0;

    if (IsSourceAreaID(id)) return SetSourceRect(g, PlainAreaID(id), value);
    if (IsDisplayAreaID(id)) return SetDisplayRect(g, id, value);
    if (IsUserDataStringID(id)) return SetUserDataString(g, id, value);
    switch (id) {
        case P("pena"):
        case P("plod"):
        case P("chnt"):
        case P("pdur"):
        case P("pltm"):
        case P("sfld"):
        case P("hqty"):
        case P("lace"):
            return SetLoadSetting(g, id, value);
        case P("strt"):
            SetTrackOffset(track, v32);
            return GetMoviesError();
        case P("oclr"):
        case P("tmod"): {
            SInt32 mode = 0;
            RGBColor color{};
            if (OSErr err = static_cast<OSErr>(MediaGetGraphicsMode(h, &mode, &color))) return err;
            if (id == P("tmod"))
                mode = v32;
            else
                std::memcpy(&color, value, sizeof color);
            if (OSErr err = static_cast<OSErr>(MediaSetGraphicsMode(h, mode, &color))) return err;
            return Redraw(g);
        }
        case P("mtrx"): {
            MatrixRecord m;
            std::memcpy(&m, value, sizeof m);
            SetTrackMatrix(track, &m);
            return Redraw(g);
        }
        case P("gain"): {
            SInt16 magnitude = 0;
            if (OSErr err = ScaledToShort(f, 256.0f, &magnitude)) return err;
            SInt16 current = 0;
            const bool muted = MediaGetEffectiveVolume(h, &current) == noErr && current < 0;
            // A muted track stays muted: the new volume keeps the sign.
            const SInt32 volume = muted ? -SInt32{magnitude} : magnitude;
            if (volume < INT16_MIN || volume > INT16_MAX) return kErrParam;
            const OSErr err = static_cast<OSErr>(MediaSetVolume(h, static_cast<SInt16>(volume)));
            Notify(g, id);
            return err;
        }
        case P("mute"): {
            if (cls == kClassSound) {
                const SInt32 v = GetTrackVolume(track);
                const SInt32 magnitude = std::min<SInt32>(std::abs(v), INT16_MAX);
                SetTrackVolume(track, static_cast<SInt16>(on ? -magnitude : magnitude));
                return noErr;
            }
            SInt16 current = 0;
            if (MediaGetEffectiveVolume(h, &current) != noErr) current = GetTrackVolume(track);
            const SInt32 magnitude = std::min<SInt32>(std::abs(SInt32{current}), INT16_MAX);
            const OSErr err =
                static_cast<OSErr>(MediaSetVolume(h, static_cast<SInt16>(on ? -magnitude : magnitude)));
            Notify(g, id);
            return err;
        }
        case P("volu"):
        case P("svol"):
            SetTrackVolume(track, v16);
            return noErr;
        case P("bala"):
        case P("sbal"): {
            SInt16 balance = 0;
            if (id == P("bala")) {
                if (OSErr err = ScaledToShort(f, 128.0f, &balance)) return err;
            } else {
                balance = std::clamp<SInt16>(v16, -128, 128);
            }
            const OSErr err = static_cast<OSErr>(MediaSetSoundBalance(h, balance));
            if (id == P("bala")) Notify(g, id);
            return err;
        }
        case P("bass"):
        case P("trbl"):
        case P("sbas"):
        case P("strb"): {
            SInt16 level = 0;
            if (id == P("bass") || id == P("trbl")) {
                if (std::isnan(f)) return kErrParam;
                level = static_cast<SInt16>(std::clamp(std::trunc(f * 256.0f * 0.125f), -256.0f, 256.0f));
            } else {
                level = std::clamp<SInt16>(v16, -256, 256);
            }
            SInt16 bass = 0, treble = 0;
            MediaGetSoundBassAndTreble(h, &bass, &treble);
            if (id == P("bass") || id == P("sbas"))
                bass = level;
            else
                treble = level;
            const OSErr err = static_cast<OSErr>(MediaSetSoundBassAndTreble(h, bass, treble));
            if (id == P("bass") || id == P("trbl")) Notify(g, id);
            return err;
        }
        case P("mtre"):
            return static_cast<OSErr>(MediaSetSoundLevelMeteringEnabled(h, on ? 1 : 0));
        case P("enab"):
            SetTrackEnabled(track, on ? 1 : 0);
            return Redraw(g);
        case P("layr"):
            SetTrackLayer(track, v16);
            return noErr;
        case P("lang"):
            SetMediaLanguage(g->refs.media, static_cast<SInt16>(v32 & 0xFFFF));
            return noErr;
        case P("dnam"):
        case P("nams"):
            return SetUserDataString(g, P("name"), value);
        case P("hinf"): {
            Handle hinf = nullptr;
            std::memcpy(&hinf, value, sizeof hinf);
            if (!hinf) return kErrParam;
            const SInt8 state = HGetState(hinf);
            HLock(hinf);
            const OSErr err = SetUserDataBytes(g, P("hinf"), *hinf, GetHandleSize(hinf));
            HSetState(hinf, state);
            return err;
        }
        case P("pers"):
        case P("srto"):
        case P("cops"):
            return SetBlobProperty(g, cls, id, size, value);
        default:
            return kErrPropertyNotSupported;
    }
}

OSErr SetThreadMode(G* g, const void* value) {
    UInt32 mode = 0;
    std::memcpy(&mode, value, sizeof mode);
    if (static_cast<SInt32>(mode) == g->threadMode) return noErr;
    // 0: the chunk cache serves the calling thread; 2: it lets go of that thread's chunks.
    if (mode == 0) stmedia::SetCCThreadAttached(g, true);
    if (mode == 2) stmedia::SetCCThreadAttached(g, false);
    g->threadMode = static_cast<SInt32>(mode);
    return noErr;
}

}  // namespace

// ---- Entry points ----

ComponentResult STMediaGetComponentPropertyInfo(STMediaGlobals* g, ComponentPropertyClass propClass,
                                                ComponentPropertyID propID, ComponentValueType* outType,
                                                ByteCount* outSize, UInt32* outFlags) {
    return Info(g, propClass, propID, outType, outSize, outFlags);
}

ComponentResult STMediaGetComponentProperty(STMediaGlobals* g, ComponentPropertyClass propClass,
                                            ComponentPropertyID propID, ByteCount size, void* value,
                                            ByteCount* outSizeUsed) {
    OSType type = 0;
    ByteCount need = 0;
    UInt32 flags = 0;
    if (OSErr err = Info(g, propClass, propID, &type, &need, &flags)) return err;
    if (size < need) return kErrPropertySizeMismatch;
    if (!(flags & kCanGet) || !value) return kErrParam;
    if (NeedsTrack(propClass, propID))
        if (OSErr err = NeedTrack(g)) return err;
    // Computed aside, so a failed get writes nothing into the caller's buffer.
    alignas(8) UInt8 out[sizeof(MatrixRecord) + 8] = {};
    ByteCount used = 0;
    OSErr err = GetValue(g, propClass, propID, type, out, &used, size, value);
    // A failed user-data read still answers its null string.
    if (err && used == sizeof(void*) && type == kString) std::memcpy(value, out, used);
    if (err) return err;
    std::memcpy(value, out, used);
    if (outSizeUsed) *outSizeUsed = used;
    return noErr;
}

ComponentResult STMediaSetComponentProperty(STMediaGlobals* g, ComponentPropertyClass propClass,
                                            ComponentPropertyID propID, ByteCount size, const void* value) {
    if (!value) return kErrParam;
    OSType type = 0;
    ByteCount need = 0;
    UInt32 flags = 0;
    if (OSErr err = Info(g, propClass, propID, &type, &need, &flags)) return err;
    if (size < need) return kErrPropertySizeMismatch;
    if (!(flags & kCanSet)) return kErrPropertyReadOnly;
    if (propClass == kClassThread) return SetThreadMode(g, value);
    if (NeedsTrack(propClass, propID))
        if (OSErr err = NeedTrack(g)) return err;
    return SetValue(g, propClass, propID, size, value);
}

ComponentResult STMediaAddComponentPropertyListener(STMediaGlobals* g, ComponentPropertyClass propClass,
                                                    ComponentPropertyID propID,
                                                    ComponentPropertyListenerProc proc, void* refcon) {
    UInt32 flags = 0;
    if (OSErr err = Info(g, propClass, propID, nullptr, nullptr, &flags)) return err;
    if (!(flags & kNotifies)) return kErrPropertyNotifyUnsupported;
    if (OSErr err = EnsureListeners(g)) return err;
    return static_cast<OSErr>(VYComponentPropertyListenerCollectionAddListener(
        g->propertyListeners, propClass, propID, proc, refcon));
}

ComponentResult STMediaRemoveComponentPropertyListener(STMediaGlobals* g, ComponentPropertyClass propClass,
                                                       ComponentPropertyID propID,
                                                       ComponentPropertyListenerProc proc, void* refcon) {
    if (!g->propertyListeners) return kErrPropertyNotSupported;
    return static_cast<OSErr>(VYComponentPropertyListenerCollectionRemoveListener(
        g->propertyListeners, propClass, propID, proc, refcon));
}

ComponentResult STMediaGetPropertyAtom(STMediaGlobals* g, Handle* atoms) {
    if (!atoms) return kErrParam;
    *atoms = nullptr;
    if (!g->propertyAtoms) return noErr;
    return VYrHandToHand(g->propertyAtoms, atoms);
}

ComponentResult STMediaSetPropertyAtom(STMediaGlobals* g, Handle atoms) {
    VYDisposeAtomContainer(g->propertyAtoms);
    g->propertyAtoms = nullptr;
    if (atoms) {
        Handle copy = nullptr;
        if (OSErr err = VYrHandToHand(atoms, &copy)) return err;
        g->propertyAtoms = copy;
    }
    if (g->movieComplete) MediaTrackPropertyAtomChanged(g->refs.target);
    return noErr;
}

void STMediaReleaseProperties(STMediaGlobals* g) {
    if (g->cachedPropertyObject) BKRelease(g->cachedPropertyObject);
    g->cachedPropertyObject = nullptr;
    if (g->interfaceDictionary) BKRelease(g->interfaceDictionary);
    g->interfaceDictionary = nullptr;
    VYComponentPropertyListenerCollectionRelease(g->propertyListeners);
    g->propertyListeners = nullptr;
    for (const void*& held : g->heldStrings) {
        if (held) BKRelease(static_cast<BKTypeRef>(held));
        held = nullptr;
    }
}

namespace {
constexpr const char* kNameStrings[] = {"^0 Track", "", "MPEG-4 Video", "^0 Track ^1"};
constexpr const char* kTypeStrings[] = {"", "'\?\?\?\?' Media"};
constexpr ComponentStringListSpec kStringLists[] = {
    {kSTMediaNameStringList, kNameStrings},
    {kSTMediaTypeStringList, kTypeStrings},
};
}  // namespace

std::span<const ComponentStringListSpec> STMediaStringLists() {
    return kStringLists;
}

ComponentResult STMediaExecuteVYiMessage() {
    return -1;
}
ComponentResult STMediaGetMessageRefCons() {
    return -1;
}
ComponentResult STMediaGetExecuteRoutine() {
    return -1;
}
ComponentResult STMediaGetSuperclass() {
    return -1;
}
ComponentResult STMediaLoadPropertiesAndDefaults() {
    return -1;
}
ComponentResult STMediaGetMessageDispatchTable() {
    return -1;
}
ComponentResult STMediaLoadResourceData() {
    return -1;
}
ComponentResult STMediaGetVYiResourceID() {
    return -1;
}
