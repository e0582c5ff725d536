// Component properties of the sample-table base media handler.
//
// Every property is one row of one table, whose order is the order of the property list: its
// class and ID, its value type and flags, the procedures that read and write it, and, for a
// property that depends on what the track's media handler can do or on the media type, the
// test that narrows its info. Procedures shared by several rows tell them apart by the row's
// ID (user-data strings) or by their template arguments (rectangle parts, load-setting bits,
// characteristics); the class only tells the two 'mute' properties apart.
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
#include "host/components/component_kit.h"
#include "host/components/property_rows.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "media/stmedia/st_chunk_cache.h"
#include "media/stmedia/st_datarefs.h"
#include "media/stmedia/st_sample_table.h"

namespace {

using G = STMediaGlobals;
using Row = PropertyRow<G>;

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
// Separates two ownership schemes for object answers. Rows with this flag hand out a reference or
// handle the caller must give up; 'kString' rows with plain kRO ('frmt', 'kind', 'rstr' and the
// like) answer a string that stays in heldStrings, which the caller must not release. A getter and
// its row's flags have to agree on this, or the object leaks or is released twice.
constexpr UInt32 kCallerReleases = 0x20;                                 // the value is the caller's
constexpr UInt32 kIsObject = kComponentPropertyFlagValueIsObject;        // 0x40
constexpr UInt32 kMustInitialise = 0x80;                                 // the caller fills the buffer
constexpr UInt32 kNotifies = kComponentPropertyFlagWillNotifyListeners;  // 0x100

// The usual combinations, one of which most rows take. A row's info test may clear bits from them
// or replace them, so code that needs the flags in force reads PropertyInfo::flags and not the
// row's constant.
constexpr UInt32 kRW = kCanSet | kCanGet;                                      // 0xA
constexpr UInt32 kRO = kCanGet;                                                // 0x8
constexpr UInt32 kObjectRO = kCallerReleases | kIsObject | kCanGet;            // 0x68
constexpr UInt32 kObjectRW = kCallerReleases | kIsObject | kCanGet | kCanSet;  // 0x6A

// Gives the size R() writes into a row, which the entry points then demand as the least buffer
// size. Types without a case get 4 bytes: that is right for 'long', 'ui32', 'fixd', 'sing',
// 'tscl', 'code', 'mobj' and for a Point of two 16-bit values. A new type of another width needs
// its own case. kMeters is the least useful answer, a 4-byte count and one float; two channels
// take 12 bytes.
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

// The array reference of five accepts just a literal of four characters and its terminator, so a
// mistyped code does not compile. Being consteval, the result can serve as a template argument and
// as a constant in the table.
consteval OSType P(const char (&s)[5]) {
    return FourCC(s);
}

// The class Notify reports changes under, whichever setter calls it.
constexpr OSType kClassAudio = P("audi");
constexpr OSType kVideoType = P("vide");
constexpr OSType kSoundType = P("soun");

// The two preference bits belong to LoadSettings::prefs and the hint bits to LoadSettings::hints.
// The template arguments of the table rows pair each bit with its word; pairing it with the other
// word would still compile and change an unrelated setting.
constexpr UInt32 kPreloadAlways = 0x1;          // load preference: 'plod'
constexpr UInt32 kPreloadOnlyIfEnabled = 0x2;   // 'pena'
constexpr UInt32 kHintCacheHint = 0x4;          // load hint: 'chnt'
constexpr UInt32 kHintSingleField = 0x100000;   // 'sfld'
constexpr UInt32 kHintHighQuality = 0x100;      // 'hqty'
constexpr UInt32 kHintDeinterlace = 0x4000000;  // 'lace'

constexpr UInt32 kSampleFormatFlags = 0x7F010003;

// ---- The track, its media and its handler ----

ComponentInstance Handler(G* g) {
    // Null when there is no media. CanDo and HasCharacteristic accept that null and answer false,
    // which matters because the info tests run before NeedTrack has been asked.
    return g->refs.media ? GetMediaHandler(g->refs.media) : nullptr;
}

// Stays 0 when there is no media. No media type in this table is 0, so NeedsMediaType refuses its
// property in that case.
OSType MediaType(G* g) {
    OSType type = 0;
    if (g->refs.media) GetMediaHandlerDescription(g->refs.media, &type, nullptr, nullptr);
    return type;
}

// Just an answer of exactly 1 counts as yes; any other value, error codes included, means the
// handler lacks the call.
bool CanDo(ComponentInstance handler, SInt16 selector) {
    return handler && CallComponentCanDo(handler, selector) == 1;
}

// An error from the handler is the same as not having the characteristic, so the 'has?' properties
// answer false rather than fail.
bool HasCharacteristic(ComponentInstance handler, OSType characteristic) {
    Boolean has = 0;
    if (!handler || MediaHasCharacteristic(handler, characteristic, &has) != kErrNone) return false;
    return has != 0;
}

// A track-based property of a handler with no track (never initialised) has nothing to read.
VYStatus NeedTrack(G* g) {
    // All three references are needed, because the getters and setters behind it use the track,
    // its media and its movie without testing them again.
    return g->refs.track && g->refs.media && g->refs.movie ? kErrNone : kErrInvalidTrack;
}

// The language of strings the user sees and the encoding their bytes are in: the user's language
// preference, else the language of the current script.
void GetVYLanguageAndEncoding(SInt16* language, BKStringEncoding* encoding) {
    SInt16 chosen = VYGetLanguagePreference();
    if (chosen == kVYNoLanguagePreference) chosen = VYGetScriptLanguage();
    if (language) *language = chosen;
    if (encoding) *encoding = VYTextEncodingForLanguage(chosen);
}

// Takes the length from the first byte and not from a terminator, so at most 255 bytes result and
// a zero byte inside the text is kept.
std::string PascalToString(ConstStringPtr p) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// Takes the most significant byte first by shifting, so the text does not depend on the byte order
// of the host: 0x76696465 gives "vide".
std::string FourCharText(OSType type) {
    const char chars[4] = {static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                           static_cast<char>(type >> 8), static_cast<char>(type)};
    return std::string(chars, 4);
}

// The handler's own name (MediaGetName), empty when it has none.
std::string HandlerName(G* g) {
    // The length byte starts at 0 and is put back to 0 after a failed call, so a partly written
    // name is never used. Callers take the empty result as the sign to fall back on the media
    // type.
    Str255 name = {0};
    SInt16 language = 0;
    GetVYLanguageAndEncoding(&language, nullptr);
    if (ComponentInstance h = Handler(g))
        if (MediaGetName(h, name, language, nullptr) != kErrNone) name[0] = 0;
    return PascalToString(name);
}

// Answers an empty string when the component has no such string; the naming code tests for that to
// choose its next source.
std::string ComponentString(G* g, SInt16 list, SInt16 index) {
    Str255 s = {0};
    if (GetComponentIndString(g->refs.self, s, list, index) != kErrNone) return {};
    return PascalToString(s);
}

// A new string object, or null.
BKStringRef MakeString(const std::string& bytes, BKStringEncoding encoding) {
    return BKStringCreateWithBytes(kBKAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                   static_cast<BKIndex>(bytes.size()), encoding, false);
}

// The strings answered without passing ownership, one slot each in `heldStrings`.
enum HeldString : size_t {
    // The values index heldStrings, so the array in the globals needs a slot for each of them. The
    // audio entries do double duty: GetAudioText passes the same value to AudioText to choose the
    // text and to HoldString to choose the slot.
    kHeldFormat,      // 'frmt'
    kHeldKind,        // 'kind'
    kHeldRate,        // 'rstr'
    kHeldSampleSize,  // 'sstr'
    kHeldLayout,      // 'lstr'
    kHeldSummary,     // 'asum'
};

// Keeps a string answered without passing ownership, releasing the one answered before in the
// same slot.
BKStringRef HoldString(G* g, HeldString slot, BKStringRef s) {
    // Takes over the caller's reference, so `s` must be a fresh one and not the string already in
    // the slot, which is released first. An answered string stays valid until the same property is
    // read again or STMediaReleaseProperties runs; a client that wants it longer must retain it.
    if (g->heldStrings[slot]) BKRelease(static_cast<BKTypeRef>(g->heldStrings[slot]));
    g->heldStrings[slot] = s;
    return s;
}

// Sample description 1 of the media, in a new handle the caller disposes.
VYStatus CopyFirstDescription(G* g, Handle* out) {
    *out = nullptr;
    // GetMediaSampleDescription reports nothing itself, so the error is fetched with
    // GetMoviesError directly afterwards, before another call can replace it. On failure the
    // handle is disposed here and *out stays null; callers dispose it only after success.
    Handle h = NewHandleClear(0);
    if (!h) return MemErrorOr(kErrMemFull);
    GetMediaSampleDescription(g->refs.media, 1, h);
    if (VYStatus err = GetMoviesError()) {
        DisposeHandle(h);
        return err;
    }
    *out = h;
    return kErrNone;
}

template <class T>
T Read(const void* value) {
    // Copies byte by byte because a client's buffer need not be aligned for T. There is no size
    // check here: STMediaSetComponentProperty has already refused a buffer smaller than the row's
    // size.
    T v{};
    std::memcpy(&v, value, sizeof v);
    return v;
}

// Any nonzero byte means on. The value is read as a byte, since reading some other value than 0 or
// 1 through a C++ bool would be undefined.
bool ReadOn(const void* value) {
    return *static_cast<const UInt8*>(value) != 0;
}

// Writes one byte holding exactly 0 or 1, which is the size SizeOfType gives kBool.
VYStatus PutBool(PropertyAnswer& a, bool v) {
    return a.Put(static_cast<UInt8>(v ? 1 : 0));
}

// ---- Image and sound descriptions ----

constexpr size_t kDescFormat = 4;
// Offsets count from the start of the big-endian description. The name field is a length byte and
// up to 31 characters, 32 bytes in all, so it ends at 50 + 32 = 82, where the depth begins.
constexpr size_t kImageName = 50;  // Str31
constexpr size_t kImageDepth = 82;
constexpr size_t kImageDescriptionSize = 86;

// The type name the codec information of a registered codec of that type gives; empty for none.
std::string CodecTypeName(OSType codec) {
    // Walks the list to the first entry of this type with a nonempty type name; a matching entry
    // whose name is empty does not end the search. The list belongs to this function and is
    // disposed before returning.
    CodecNameSpecListPtr list = nullptr;
    if (GetCodecNameList(&list, 1) != kErrNone || !list) return {};
    std::string name;
    for (int16_t i = 0; i < list->count && name.empty(); ++i)
        if (list->list[i].cType == codec) name = PascalToString(list->list[i].typeName);
    DisposeCodecNameList(list);
    return name;
}

// 'deep' and 'frmt' of a video media: the depth, or the codec's name as a length-prefixed
// string in a buffer of *size bytes (the size becomes length + 1).
VYStatus GetVideoInfo(G* g, OSType selector, void* value, ByteCount* size) {
    // The descriptor copy is disposed at the single exit at the bottom, so everything after this
    // point sets `result` rather than returning early. For 'deep' the caller must supply at least
    // four bytes, as *size is written but not checked on that path.
    Handle desc = nullptr;
    if (VYStatus err = CopyFirstDescription(g, &desc)) return err;
    VYStatus result = kErrNone;
    const size_t have = static_cast<size_t>(GetHandleSize(desc));
    const auto* bytes = reinterpret_cast<const UInt8*>(*desc);
    if (selector == P("deep")) {
        // A description too short to hold the whole record gives depth 0, not an error. The 16-bit
        // value is made signed before it is widened, so a negative depth in the file stays
        // negative.
        const SInt32 depth =
            have >= kImageDescriptionSize ? static_cast<SInt16>(LoadBE16(bytes + kImageDepth)) : 0;
        std::memcpy(value, &depth, sizeof depth);
        *size = sizeof depth;
    } else {
        const OSType codec = have >= kDescFormat + 4 ? LoadBE32(bytes + kDescFormat) : 0;
        std::string name;
        // The sources are tried in order and the first nonempty one wins: the component's own
        // string for 'mp4v', the registered codec's type name, the name stored in the description,
        // and last the four characters of the format code. With a format of 0 and no stored name
        // the result is an empty string.
        if (codec == P("mp4v")) name = ComponentString(g, kSTMediaNameStringList, 3);
        if (name.empty() && codec != 0) name = CodecTypeName(codec);
        if (name.empty() && have >= kImageName + 32) {
            // The stored length byte is not trusted: a byte of 200 still reads 31 characters, so
            // the copy stays inside the 32-byte field whose presence was tested above.
            const UInt8 length = std::min<UInt8>(bytes[kImageName], 31);
            name.assign(reinterpret_cast<const char*>(bytes + kImageName + 1), length);
        }
        if (name.empty() && codec != 0) name = FourCharText(codec);
        // Room is needed for the length byte too: a 10-character name takes 11 bytes. On a
        // mismatch neither the buffer nor *size is touched.
        if (name.size() + 1 > *size) {
            result = kErrPropertySizeMismatch;
        } else {
            auto* out = static_cast<UInt8*>(value);
            // The cast loses nothing, since each source gives at most 255 characters: a Pascal
            // string, a 31-byte field or four characters.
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
    // A field the description does not supply stays 0. GetAudioValue answers a member as it is, so
    // the member types must keep the width of their rows: SInt32 for 'long' and double for 'doub'.
    SInt32 channels = 0;
    SInt32 sampleBits = 0;
    SInt32 bytesPerPacket = 0;
    SInt32 framesPerPacket = 0;
    double sampleRate = 0;
    OSType format = 0;
};

// Byte offsets into the big-endian sound description. Version 1 appends four 32-bit fields to the
// 36 bytes of version 0, hence 36 + 16 = 52. Version 2 lays out its own fields from 40 on, so
// offsets 40 and 48 mean different things in versions 1 and 2, and the version must be known
// before anything past 36 is read.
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

VYStatus ReadAudioInfo(G* g, AudioInfo* info) {
    Handle desc = nullptr;
    if (VYStatus err = CopyFirstDescription(g, &desc)) return err;
    const size_t have = static_cast<size_t>(GetHandleSize(desc));
    const auto* b = reinterpret_cast<const UInt8*>(*desc);
    VYStatus result = kErrNone;
    // Even the shared fields reach up to byte 36, so a shorter record cannot be read at all. The
    // error is kept in `result` so that the handle is still disposed below.
    if (have < kSoundV0Size) {
        result = kErrBadSampleDescription;
    } else {
        info->format = LoadBE32(b + kDescFormat);
        const UInt16 version = LoadBE16(b + kSoundVersion);
        // The version number alone is not enough: the longer fields are read only if the handle
        // really holds them, which keeps each load within its bounds.
        if (version == 2 && have >= kSoundV2Size) {
            // The rate is a big-endian 64-bit float. It is put into host order as an integer and
            // its bits are then copied into the double; a numeric conversion would give a
            // meaningless rate.
            const UInt64 bits = LoadBE64(b + kSoundV2Rate);
            std::memcpy(&info->sampleRate, &bits, sizeof bits);
            info->channels = static_cast<SInt32>(LoadBE32(b + kSoundV2Channels));
            info->sampleBits = static_cast<SInt32>(LoadBE32(b + kSoundV2Bits));
            info->bytesPerPacket = static_cast<SInt32>(LoadBE32(b + kSoundV2BytesPerPacket));
            info->framesPerPacket = static_cast<SInt32>(LoadBE32(b + kSoundV2FramesPerPacket));
        } else {
            info->channels = LoadBE16(b + kSoundChannels);
            info->sampleBits = LoadBE16(b + kSoundSampleSize);
            // Loaded unsigned, since common rates exceed the signed 16.16 range: 0xAC440000 /
            // 65536 is 44100, but as a signed value it would be negative.
            info->sampleRate = LoadBE32(b + kSoundRate) / 65536.0;
            if (version == 1 && have >= kSoundV1Size) {
                const UInt32 framesPerPacket = LoadBE32(b + kSoundV1FramesPerPacket);
                const UInt32 bytesPerFrame = LoadBE32(b + kSoundV1BytesPerFrame);
                info->framesPerPacket = static_cast<SInt32>(framesPerPacket);
                // The description's bytes per packet are per channel.
                const UInt64 perPacket = static_cast<UInt64>(LoadBE32(b + kSoundV1BytesPerPacket));
                // The bytes per frame already cover all channels and are preferred when present.
                // Otherwise the per-channel packet size is multiplied up: 34 bytes and 2 channels
                // give 68. The product is made in 64 bits and capped at INT32_MAX, so a huge value
                // in the file cannot wrap.
                info->bytesPerPacket = bytesPerFrame
                                           ? static_cast<SInt32>(std::min<UInt64>(bytesPerFrame, INT32_MAX))
                                           : static_cast<SInt32>(std::min<UInt64>(
                                                 perPacket * static_cast<UInt64>(info->channels), INT32_MAX));
            } else {
                // Uncompressed: one frame per packet.
                info->framesPerPacket = 1;
                // Rounds a sample up to whole bytes: 16-bit stereo gives 2 * ((16 + 7) / 8) = 4,
                // and 12-bit stereo also gives 4.
                info->bytesPerPacket = info->channels * ((info->sampleBits + 7) / 8);
            }
        }
    }
    // Reached on both the good and the bad path, since nothing after the copy was made returns
    // early.
    DisposeHandle(desc);
    return result;
}

// Formats the one part asked for, or all three for the summary: 44100 Hz, 16 bits and 2 channels
// give "16-bit, Stereo, 44.100 kHz". A sample size of 0, as compressed formats may have, is
// replaced by the format code.
std::string AudioText(const AudioInfo& a, HeldString which) {
    char buffer[96];
    std::string layout = a.channels == 1   ? "Mono"
                         : a.channels == 2 ? "Stereo"
                                           : std::to_string(a.channels) + " channels";
    // snprintf cuts the text at the buffer's end. That bound matters, because a version 2 rate is
    // an arbitrary double and may print hundreds of digits.
    std::snprintf(buffer, sizeof buffer, "%.3f kHz", a.sampleRate / 1000.0);
    const std::string rate = buffer;
    const std::string sample =
        a.sampleBits > 0 ? std::to_string(a.sampleBits) + "-bit" : FourCharText(a.format);
    switch (which) {
        case kHeldRate:
            return rate;
        case kHeldSampleSize:
            return sample;
        case kHeldLayout:
            return layout;
        default:
            return sample + ", " + layout + ", " + rate;
    }
}

// ---- Rectangles ----

SInt16 Clamp16(SInt64 v) {
    // Saturates rather than wraps. The width of a rectangle from -32768 to 32767 is 65535, which
    // does not fit 16 bits and is answered as 32767 instead of -1.
    return static_cast<SInt16>(std::clamp<SInt64>(v, INT16_MIN, INT16_MAX));
}

// {0, 0, height, width} with the integer parts of the track's dimensions.
Rect MediaRect(G* g) {
    // The shift drops the fraction, so a height of 240.5 counts as 240. This untransformed
    // rectangle is the starting point of both DisplayRect and SourceRect and the source of the
    // mapping in SetSourceRect.
    Fixed width = 0, height = 0;
    GetTrackDimensions(g->refs.track, &width, &height);
    return Rect{0, 0, Clamp16(height >> 16), Clamp16(width >> 16)};
}

// The matrix starts as identity, so it holds a defined value even if the call below leaves it
// alone. The result is in whole pixels, which is why SetDisplayRect has to iterate to hit a
// requested rectangle exactly.
Rect DisplayRect(G* g) {
    Rect r = MediaRect(g);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    GetTrackDisplayMatrix(g->refs.track, &m);
    TransformRect(&m, &r, nullptr);
    return r;
}

// Leaves the movie matrix out. Under a movie matrix that doubles everything, a 320 by 240 track
// with an identity matrix has a source rectangle of 320 by 240 and a display rectangle of 640 by
// 480.
Rect SourceRect(G* g) {
    Rect r = MediaRect(g);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    GetTrackMatrix(g->refs.track, &m);
    TransformRect(&m, &r, nullptr);
    return r;
}

// Which rectangle an 'area' property is about: the display rectangle (through the track's
// display matrix) or the source rectangle (through the track matrix alone).
enum class Area { kDisplay, kSource };

// The part of a rectangle a property reads or changes.
enum class AreaPart {
    kWhole,        // 'rect', 'srct', 'drct'
    kTopLeft,      // 'topl', 'loc ', 'stpl'
    kBottomRight,  // 'btrt', 'sbtr'
    kDims,         // 'dims': {v = height, h = width}
    kWidth,        // 'widt', 'swdt'
    kHeight,       // 'hght', 'shgt'
    kTop,          // 'top ', 'stop'
    kLeft,         // 'left', 'slft'
    kRight,        // 'rght', 'srht'
    kBottom,       // 'botm', 'sbtm'
};

// Writes 8 bytes for the whole rectangle, 4 for a point and 2 for a single number, so the row's
// value type must match the part. The copies go through memcpy because `out` is a raw byte buffer.
// Extents are subtracted in 32 bits and then clamped.
void AreaValue(const Rect& r, AreaPart part, UInt8* out) {
    auto put16 = [&](SInt16 v) { std::memcpy(out, &v, 2); };
    auto putPoint = [&](SInt16 v, SInt16 h) {
        const Point p{v, h};
        std::memcpy(out, &p, sizeof p);
    };
    switch (part) {
        case AreaPart::kWhole:
            std::memcpy(out, &r, sizeof r);
            break;
        case AreaPart::kTopLeft:
            putPoint(r.top, r.left);
            break;
        case AreaPart::kBottomRight:
            putPoint(r.bottom, r.right);
            break;
        case AreaPart::kDims:
            putPoint(Clamp16(SInt32{r.bottom} - r.top), Clamp16(SInt32{r.right} - r.left));
            break;
        case AreaPart::kWidth:
            put16(Clamp16(SInt32{r.right} - r.left));
            break;
        case AreaPart::kHeight:
            put16(Clamp16(SInt32{r.bottom} - r.top));
            break;
        case AreaPart::kTop:
            put16(r.top);
            break;
        case AreaPart::kLeft:
            put16(r.left);
            break;
        case AreaPart::kRight:
            put16(r.right);
            break;
        case AreaPart::kBottom:
            put16(r.bottom);
            break;
    }
}

// The rectangle a set asks for, made from the current one; kErrParam when an edge would leave
// the 16-bit range.
VYStatus RequestedRect(const Rect& r, AreaPart part, const void* value, Rect* out) {
    // The edges are widened to 64 bits so that no sum or difference below can overflow; the range
    // is judged once, on the finished rectangle.
    SInt64 top = r.top, left = r.left, bottom = r.bottom, right = r.right;
    // Moves without resizing. The far edges must be shifted first, because the distance is taken
    // from the old top and left. For {top 10, left 20, bottom 110, right 220}, a new top of 30
    // gives {30, 20, 130, 220}.
    auto moveTo = [&](SInt64 newTop, SInt64 newLeft) {
        bottom += newTop - top;
        right += newLeft - left;
        top = newTop;
        left = newLeft;
    };
    switch (part) {
        // Taken as it is, with no range check, since the four edges arrive as 16-bit values
        // already.
        case AreaPart::kWhole:
            std::memcpy(out, value, sizeof(Rect));
            return kErrNone;
        case AreaPart::kTopLeft: {
            const Point pt = Read<Point>(value);
            moveTo(pt.v, pt.h);
            break;
        }
        // Setting the bottom right corner moves the rectangle and keeps its size. With {10, 20,
        // 110, 220} and a point of v = 100, h = 200, the top becomes 10 + (100 - 110) = 0 and the
        // left 20 + (200 - 220) = 0, giving {0, 0, 100, 200}.
        case AreaPart::kBottomRight: {
            const Point pt = Read<Point>(value);
            moveTo(top + (pt.v - bottom), left + (pt.h - right));
            break;
        }
        // The dimensions, like width and height below, are what resizes: the top left corner stays
        // and the far edges follow.
        case AreaPart::kDims: {
            const Point pt = Read<Point>(value);
            bottom = top + pt.v;
            right = left + pt.h;
            break;
        }
        case AreaPart::kWidth:
            right = left + Read<SInt16>(value);
            break;
        case AreaPart::kHeight:
            bottom = top + Read<SInt16>(value);
            break;
        case AreaPart::kTop:
            moveTo(Read<SInt16>(value), left);
            break;
        case AreaPart::kLeft:
            moveTo(top, Read<SInt16>(value));
            break;
        // Right and bottom move the rectangle, as top and left do; the size changes through width,
        // height, dimensions or the whole rectangle.
        case AreaPart::kRight:
            moveTo(top, left + (Read<SInt16>(value) - right));
            break;
        case AreaPart::kBottom:
            moveTo(top + (Read<SInt16>(value) - bottom), left);
            break;
    }
    // Refuses instead of clamping, since a clamped edge would silently change the size. A left
    // edge of 32700 with a width of 200 puts the right edge at 32900, past 32767, so the set fails
    // and *out is not written.
    for (SInt64 edge : {top, left, bottom, right})
        if (edge < INT16_MIN || edge > INT16_MAX) return kErrParam;
    *out = Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(bottom),
                static_cast<SInt16>(right)};
    return kErrNone;
}

// Invalidates the track's display rectangle in the movie; nothing when no region can be made.
VYStatus Redraw(G* g) {
    RgnHandle rgn = NewRgn();
    if (!rgn) return kErrNone;
    // Reads the rectangle as it is now, so setters call Redraw after their change and not before.
    const Rect r = DisplayRect(g);
    RectRgn(rgn, &r);
    InvalidateMovieRegion(g->refs.movie, rgn);
    DisposeRgn(rgn);
    return kErrNone;
}

VYStatus SetDisplayRect(G* g, AreaPart part, const void* value) {
    // Works in three steps: turn the request into a full rectangle, move the track matrix by the
    // difference of the top left corners, then scale it until the transformed media rectangle
    // matches. A request equal to the current rectangle leaves the matrix alone but is still
    // redrawn.
    const Rect now = DisplayRect(g);
    Rect want{};
    if (VYStatus err = RequestedRect(now, part, value, &want)) return err;
    if (!EqualRect(&want, &now)) {
        MatrixRecord m, movie, inverse;
        GetTrackMatrix(g->refs.track, &m);
        GetMovieMatrix(g->refs.movie, &movie);
        // A movie matrix that cannot be inverted is treated as identity for the way back, so the
        // corrections are then applied in display units as they stand.
        if (!InverseMatrix(&movie, &inverse)) SetIdentityMatrix(&inverse);
        // Both corners go through the inverse and their difference is used, so any translation in
        // the movie matrix cancels out. Under a movie matrix that scales by 2, moving the left
        // edge from 100 to 120 maps to 60 and 50, a shift of 10 in the track matrix.
        FixedPoint points[2] = {{Long2Fix(want.left), Long2Fix(want.top)},
                                {Long2Fix(now.left), Long2Fix(now.top)}};
        TransformFixedPoints(&inverse, points, 2);
        TranslateMatrix(&m, points[0].x - points[1].x, points[0].y - points[1].y);
        // Converge on the requested rectangle. The correction T -> R' is made in display space and
        // brought back through the movie matrix (M := M V fit V^-1); appended to M as it stands,
        // it would be scaled again by V and swing around R' for ever under a scaling movie matrix.
        for (int pass = 0; pass < 40; ++pass) {
            // `full` starts as a fresh copy of the movie matrix in each pass, because ConcatMatrix
            // leaves the product in its second argument. With `m` joined in front, it is the whole
            // path from media to display.
            MatrixRecord full = movie;
            ConcatMatrix(&m, &full);
            Rect t = MediaRect(g);
            TransformRect(&full, &t, nullptr);
            // A pure move normally ends here in the first pass, before any scaling. An empty
            // rectangle also ends the loop, as no scale can stretch it to the wanted size. The
            // pass limit covers requests that rounding keeps from ever matching exactly.
            if (EqualRect(&t, &want) || EmptyRect(&t)) break;
            MatrixRecord fit;
            RectMatrix(&fit, &t, &want);
            ConcatMatrix(&full, &fit);  // M V fit
            // A copy, so that `inverse` survives for the next pass.
            MatrixRecord back = inverse;
            ConcatMatrix(&fit, &back);  // M V fit V^-1
            m = back;
        }
        // The track is changed once, with the final matrix; the passes above work on local copies,
        // so no intermediate position reaches the movie.
        SetTrackMatrix(g->refs.track, &m);
    }
    return Redraw(g);
}

// Builds the new track matrix from scratch as the mapping from the media rectangle to the wanted
// one. Whatever the old matrix held besides position and scale is therefore replaced, even when
// only one edge was set; SetDisplayRect instead adjusts the matrix it finds.
VYStatus SetSourceRect(G* g, AreaPart part, const void* value) {
    const Rect now = SourceRect(g);
    Rect want{};
    if (VYStatus err = RequestedRect(now, part, value, &want)) return err;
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
    // Without a collection nobody can have registered, so there is nothing to tell. The change is
    // reported with no value attached; a listener reads the property to learn the new one.
    if (!g->propertyListeners) return;
    VYComponentPropertyListenerCollectionNotifyListeners(g->propertyListeners, Handler(g), kClassAudio, id,
                                                         nullptr, 0);
}

// The collection is made on first need, by adding a listener or by reading 'earc', and then shared
// by both. `g` owns this reference until STMediaReleaseProperties.
VYStatus EnsureListeners(G* g) {
    if (g->propertyListeners) return kErrNone;
    VYComponentPropertyListenersRef made = nullptr;
    if (VYStatus err = VYComponentPropertyListenerCollectionCreate(&made)) return static_cast<VYStatus>(err);
    g->propertyListeners = made;
    return kErrNone;
}

// ---- Conversions that must not wrap ----

// trunc(value * scale) as a 16-bit integer; kErrParam for NaN or a result outside 16 bits.
VYStatus ScaledToShort(float value, float scale, SInt16* out) {
    // Infinity needs no test of its own, as it fails the range check below.
    if (std::isnan(value)) return kErrParam;
    // Truncates toward zero: a gain of 1.5 with scale 256 gives 384, and 0.999 gives 255.
    const float scaled = std::trunc(value * scale);
    // The range is checked on the float, because converting an out-of-range float to SInt16 is
    // undefined. A gain of 128.0 scales to 32768, one more than fits, and is refused.
    if (!(scaled >= static_cast<float>(INT16_MIN) && scaled <= static_cast<float>(INT16_MAX)))
        return kErrParam;
    *out = static_cast<SInt16>(scaled);
    return kErrNone;
}

// ---- Values worked out from the track and its media ----

VYStatus FrameRateOf(G* g, Fixed* rate) {
    // A media with the 'mpeg' characteristic is first asked for its 'orat' value; if the handler
    // does not supply it, the rate is worked out from the sample count as for any other media.
    const ComponentInstance h = Handler(g);
    if (HasCharacteristic(h, P("mpeg"))) {
        Fixed original = 0;
        Size size = sizeof original;
        if (MediaGetPublicInfo(h, P("orat"), &original, &size) == kErrNone) {
            *rate = original;
            return kErrNone;
        }
    }
    // Samples per second is the count times the time scale over the duration, all from the media:
    // 300 samples lasting 6000 units at 600 units per second give 300 * 600 / 6000 = 30, answered
    // in 16.16 as 1966080.
    const SInt32 n = GetMediaSampleCount(g->refs.media);
    const TimeValue d = GetMediaDuration(g->refs.media);
    const VYTimeScale s = GetMediaTimeScale(g->refs.media);
    // An empty media has a rate of 0; the test also keeps the division below from dividing by
    // zero.
    if (n == 0 || d == 0) {
        *rate = 0;
        return kErrNone;
    }
    // Made in floating point, since the product of count and time scale can exceed 32 bits. The
    // comparison after it is written negated so that a NaN also takes the branch that handles
    // special values; 32768 frames per second is the first rate to saturate.
    const float fps = static_cast<float>(n) * static_cast<float>(s) / static_cast<float>(d) * 65536.0f;
    // Truncated toward zero; a rate beyond 16.16 saturates rather than wrapping.
    if (!(fps < 2147483648.0f && fps > -2147483648.0f)) {
        *rate = std::isnan(fps) ? 0 : fps > 0 ? INT32_MAX : INT32_MIN;
    } else {
        *rate = static_cast<Fixed>(fps);
    }
    return kErrNone;
}

SInt32 Saturated32(SInt64 v) {
    return static_cast<SInt32>(std::clamp<SInt64>(v, INT32_MIN, INT32_MAX));
}

// `d` is the end of the track counted from the start of the movie and bounds the data size query;
// `l` leaves out the starting offset and is the length the rate is averaged over. An empty track
// has rate 0.
VYStatus DataRateOf(G* g, UInt32* rate) {
    const TimeValue d = GetTrackDuration(g->refs.track);
    const SInt64 l = GetTrackDuration64(g->refs.track) - VYGetTrackOffset64(g->refs.track);
    *rate = 0;
    if (l <= 0) return kErrNone;
    SInt64 size = 0;
    // When the 64-bit query fails, the 32-bit size is taken as unsigned, so a size of 2 GB or more
    // does not turn negative when widened.
    if (GetTrackDataSize64(g->refs.track, 0, d, &size) != kErrNone)
        size = static_cast<UInt32>(GetTrackDataSize(g->refs.track, 0, d));
    const VYTimeScale scale = GetMovieTimeScale(g->refs.movie);
    // Bytes per second as size times scale / length in fixed point, used only while size and
    // length fit 32 bits: 1,000,000 bytes over 6000 units at scale 600 is 1,000,000 * 0.1, about
    // 100,000.
    if (size >= 0 && size <= INT32_MAX && l <= INT32_MAX) {
        *rate = static_cast<UInt32>(FixMul(static_cast<Fixed>(size), FixDiv(scale, static_cast<Fixed>(l))));
    } else {
        // Larger values are divided by whole seconds: 3,000,000,000 bytes over 60,000 units at
        // scale 600 is 100 seconds and 30,000,000 bytes per second. Less than a full second leaves
        // no divisor and answers the largest signed value.
        const SInt64 seconds = scale > 0 ? l / scale : 0;
        *rate = seconds == 0
                    ? 0x7FFFFFFFu
                    : static_cast<UInt32>(std::min<SInt64>(std::max<SInt64>(size, 0) / seconds, UINT32_MAX));
    }
    return kErrNone;
}

VYStatus ReadUserDataString(G* g, OSType type, BKStringRef* out) {
    *out = nullptr;
    Handle h = NewHandle(0);
    if (!h) return MemErrorOr(kErrMemFull);
    // Reads the first item of the type. The bytes carry no encoding of their own, so they are
    // interpreted in the same language-dependent encoding WriteUserDataString uses to store them.
    // On success the caller owns the string; on an error *out is null.
    VYStatus err = GetUserData(GetTrackUserData(g->refs.track), h, type, 1);
    if (err == kErrNone) {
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

// Failures to read the description are not reported: they leave `name` empty, and the handler's
// name or the media type stands in. The only error is a string that cannot be made.
VYStatus MakeFormatName(G* g, BKStringRef* out) {
    std::string name;
    const OSType type = MediaType(g);
    if (type == kVideoType) {
        // 256 bytes hold a length byte and the longest name GetVideoInfo can produce, 255
        // characters, so the size mismatch cannot arise here.
        UInt8 buffer[256];
        ByteCount size = sizeof buffer;
        if (GetVideoInfo(g, P("frmt"), buffer, &size) == kErrNone)
            name.assign(reinterpret_cast<char*>(buffer + 1), buffer[0]);
    } else if (type == kSoundType) {
        AudioInfo info;
        if (ReadAudioInfo(g, &info) == kErrNone && info.format) name = FourCharText(info.format);
    }
    if (name.empty()) name = KindName(g);
    *out = MakeString(name, FindApplicationEncoding());
    return *out ? kErrNone : kErrMemFull;
}

// Counts from 1 among the movie's tracks of the same media type, and stops at the first index with
// no track.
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
    // A track that is alone in its type gets 0, which MakeDisplayName reads as no number needed.
    // The second of two sound tracks gives 2; a single sound track gives 0.
    if (p == 1 && !GetMovieIndTrackType(g->refs.movie, 2, type)) p = 0;
    return p;
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again. `what` must not be empty, as an empty pattern is found at every position and the
// loop would not end.
void ReplaceAll(std::string* s, const std::string& what, const std::string& with) {
    for (size_t at = s->find(what); at != std::string::npos; at = s->find(what, at + with.size()))
        s->replace(at, what.size(), with);
}

// A name stored in the user data wins for both 'dnam' and 'nams' and is passed to the caller with
// its reference. An empty stored name is released and counts as none.
VYStatus MakeDisplayName(G* g, OSType id, BKStringRef* out) {
    BKStringRef stored = nullptr;
    if (ReadUserDataString(g, P("name"), &stored) == kErrNone && stored) {
        if (BKStringGetLength(stored) > 0) {
            *out = stored;
            return kErrNone;
        }
        BKRelease(stored);
    }
    const SInt32 p = id == P("dnam") ? TrackPosition(g) : 0;
    // 'dnam' takes a pattern from the component's strings, number 4 with a track number and number
    // 1 without; 'nams' is just the name. "^0" stands for the name and "^1" for the number.
    std::string text = id == P("dnam") ? ComponentString(g, kSTMediaNameStringList, p ? 4 : 1) : "^0";
    std::string name = HandlerName(g);
    if (name.empty()) {
        const std::string type = FourCharText(MediaType(g));
        name = ComponentString(g, kSTMediaTypeStringList, 2);
        // The string has a four-character place for the type after its first character; replacing
        // positions 1 to 4 keeps whatever surrounds it. The length test guards that: a shorter or
        // absent string gives way to the type in quotes, such as 'vide'.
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
    return *out ? kErrNone : kErrMemFull;
}

// ---- Tests that narrow a row's info ----

// A property the handler serves through a pair of calls: each call it cannot do takes its flag.
template <SInt16 SetSelector, SInt16 GetSelector>
VYStatus NeedsCalls(G* g, PropertyInfo& info) {
    // Takes flags away one by one, so a handler that can only read keeps a read-only property:
    // 0x10A for 'gain' becomes 0x108. With neither call, as with no handler at all, the property
    // counts as not supported.
    const ComponentInstance h = Handler(g);
    if (!CanDo(h, SetSelector)) info.flags &= ~kCanSet;
    if (!CanDo(h, GetSelector)) info.flags &= ~kCanGet;
    return info.flags & (kCanSet | kCanGet) ? kErrNone : kErrPropertyNotSupported;
}

// The 0x1xx selectors mean other things to other handlers, so video properties need video media.
template <OSType Type>
VYStatus NeedsMediaType(G* g, PropertyInfo&) {
    return MediaType(g) == Type ? kErrNone : kErrPropertyNotSupported;
}

VYStatus NeedsVariableRate(G* g, PropertyInfo&) {
    return HasCharacteristic(Handler(g), P("vfrr")) ? kErrNone : kErrPropertyNotSupported;
}

// Asks for the call first and then applies the same condition as 'frte', so 'rrte' needs both the
// statistics and a variable frame rate.
VYStatus NeedsStatistics(G* g, PropertyInfo& info) {
    if (!CanDo(Handler(g), kVideoMediaGetStatisticsSelect)) return kErrPropertyNotSupported;
    return NeedsVariableRate(g, info);
}

VYStatus NeedsStallCount(G* g, PropertyInfo&) {
    if (MediaType(g) != kVideoType || !CanDo(Handler(g), kVideoMediaGetStallCountSelect))
        return kErrPropertyNotSupported;
    return kErrNone;
}

// The meters can be read now while metering is on, later otherwise.
VYStatus NeedsMeters(G* g, PropertyInfo& info) {
    // Replaces the row's flags instead of trimming them. With metering off just the "later" bit is
    // set, and STMediaGetComponentProperty then refuses the read with kErrParam until 'mtre' has
    // been turned on.
    const ComponentInstance h = Handler(g);
    if (!CanDo(h, kMediaGetSoundLevelMeterInfoSelect)) return kErrPropertyNotSupported;
    Boolean on = 0;
    if (MediaGetSoundLevelMeteringEnabled(h, &on) != kErrNone) on = 0;
    info.flags = kMustInitialise | (on ? kCanGet : kCanGetLater);
    return kErrNone;
}

// Each names one setter and getter pair of the handler, so rows that use the same pair share a
// test.
constexpr Row::InfoProc kNeedsVolume = NeedsCalls<kMediaGSetVolumeSelect, kMediaGetEffectiveVolumeSelect>;
constexpr Row::InfoProc kNeedsBalance = NeedsCalls<kMediaSetSoundBalanceSelect, kMediaGetSoundBalanceSelect>;
constexpr Row::InfoProc kNeedsBassAndTreble =
    NeedsCalls<kMediaSetSoundBassAndTrebleSelect, kMediaGetSoundBassAndTrebleSelect>;
constexpr Row::InfoProc kNeedsMetering =
    NeedsCalls<kMediaSetSoundLevelMeteringEnabledSelect, kMediaGetSoundLevelMeteringEnabledSelect>;
constexpr Row::InfoProc kNeedsVideo = NeedsMediaType<kVideoType>;
constexpr Row::InfoProc kNeedsSound = NeedsMediaType<kSoundType>;

// ---- Load settings ----

struct LoadSettings {
    // The four values GetTrackLoadSettings and SetTrackLoadSettings pass together. They start at 0
    // so that a call that writes nothing still leaves defined values.
    TimeValue preloadTime = 0;
    TimeValue preloadDuration = 0;
    SInt32 prefs = 0;
    SInt32 hints = 0;
};

LoadSettings ReadLoadSettings(G* g) {
    LoadSettings s;
    GetTrackLoadSettings(g->refs.track, &s.preloadTime, &s.preloadDuration, &s.prefs, &s.hints);
    return s;
}

// Reads the four settings, lets `change` alter them and writes all four back.
template <class Change>
void ChangeLoadSettings(G* g, Change change) {
    // The track takes the four settings only as a set, so changing one means reading all of them
    // first; writing just the new one with zeros would wipe the preload range and the other bits.
    LoadSettings s = ReadLoadSettings(g);
    change(s);
    SetTrackLoadSettings(g->refs.track, s.preloadTime, s.preloadDuration, s.prefs, s.hints);
}

// Works on an unsigned copy, so that setting or clearing any bit, the top one included, is well
// defined.
void SetBit(SInt32* word, UInt32 bit, bool on) {
    *word = on ? static_cast<SInt32>(static_cast<UInt32>(*word) | bit)
               : static_cast<SInt32>(static_cast<UInt32>(*word) & ~bit);
}

// Short names for the two words, so that a table row can say which one its bit lives in.
constexpr SInt32 LoadSettings::*kPrefs = &LoadSettings::prefs;
constexpr SInt32 LoadSettings::*kHints = &LoadSettings::hints;

template <SInt32 LoadSettings::*Word, UInt32 Bit>
VYStatus GetLoadBit(G* g, const Row&, PropertyAnswer& a) {
    // The masked word is turned into a bool before it is stored. Cutting it to a byte instead
    // would lose high bits such as 0x4000000.
    return PutBool(a, ReadLoadSettings(g).*Word & Bit);
}

template <SInt32 LoadSettings::*Word, UInt32 Bit>
VYStatus SetLoadBit(G* g, const Row&, ByteCount, const void* value) {
    const bool on = ReadOn(value);
    ChangeLoadSettings(g, [&](LoadSettings& s) { SetBit(&(s.*Word), Bit, on); });
    return kErrNone;
}

// An image hint goes into the load hints and the media's play hints; the track is redrawn.
template <UInt32 Bit>
VYStatus SetImageHint(G* g, const Row&, ByteCount, const void* value) {
    const bool on = ReadOn(value);
    ChangeLoadSettings(g, [&](LoadSettings& s) {
        SetBit(&s.hints, Bit, on);
        // The last argument is the mask of bits to change and the one before it their new state,
        // so the media's other play hints are left alone.
        SetMediaPlayHints(g->refs.media, on ? static_cast<SInt32>(Bit) : 0, static_cast<SInt32>(Bit));
    });
    return Redraw(g);
}

template <TimeValue LoadSettings::*Field>
VYStatus GetLoadTime(G* g, const Row&, PropertyAnswer& a) {
    return a.Put(ReadLoadSettings(g).*Field);
}

template <TimeValue LoadSettings::*Field>
VYStatus SetLoadTime(G* g, const Row&, ByteCount, const void* value) {
    // The client's value is copied straight into the chosen field while the other three settings
    // pass through unchanged.
    ChangeLoadSettings(g, [&](LoadSettings& s) { std::memcpy(&(s.*Field), value, sizeof(TimeValue)); });
    return kErrNone;
}

// ---- Times and rates ----

VYStatus GetFrameRate(G* g, const Row&, PropertyAnswer& a) {
    Fixed rate = 0;
    if (VYStatus err = FrameRateOf(g, &rate)) return err;
    return a.Put(rate);
}

VYStatus GetRecentFrameRate(G* g, const Row&, PropertyAnswer& a) {
    const ComponentInstance h = Handler(g);
    // Reading this property has a side effect: the statistics are read and then reset, so an
    // answer covers the time since the previous read. The order matters, as a reset first would
    // always leave nothing to read.
    const Fixed rate = VideoMediaGetStatistics(h);
    VideoMediaResetStatistics(h);
    return a.Put(rate);
}

VYStatus GetDataRate(G* g, const Row&, PropertyAnswer& a) {
    UInt32 rate = 0;
    if (VYStatus err = DataRateOf(g, &rate)) return err;
    return a.Put(rate);
}

VYStatus GetDuration(G* g, const Row&, PropertyAnswer& a) {
    // Both in 64 bits: saturated 32-bit values would not subtract to the length.
    return a.Put(Saturated32(GetTrackDuration64(g->refs.track) - VYGetTrackOffset64(g->refs.track)));
}

VYStatus GetStart(G* g, const Row&, PropertyAnswer& a) {
    return a.Put(Saturated32(VYGetTrackOffset64(g->refs.track)));
}

VYStatus SetStart(G* g, const Row&, ByteCount, const void* value) {
    // SetTrackOffset returns nothing, so its outcome is fetched from GetMoviesError.
    SetTrackOffset(g->refs.track, Read<SInt32>(value));
    return GetMoviesError();
}

// The track's duration includes its starting offset, so it is the end as seen from the movie's
// start. With an offset of 600 and a duration of 6600, 'strt' is 600, 'dura' 6000 and 'endt' 6600.
VYStatus GetEnd(G* g, const Row&, PropertyAnswer& a) {
    return a.Put(static_cast<SInt32>(GetTrackDuration(g->refs.track)));
}

VYStatus GetTimeScale(G* g, const Row&, PropertyAnswer& a) {
    return a.Put(static_cast<SInt32>(GetMovieTimeScale(g->refs.movie)));
}

VYStatus GetStallCount(G* g, const Row&, PropertyAnswer& a) {
    UInt32 stalls = 0;
    if (VYStatus err = static_cast<VYStatus>(VideoMediaGetStallCount(Handler(g), &stalls))) return err;
    return a.Put(stalls);
}

// ---- Image settings ----

template <bool Mode>  // the transfer mode, else the operation colour
VYStatus GetGraphics(G* g, const Row&, PropertyAnswer& a) {
    // The handler gives the mode and the colour together; the template argument chooses which one
    // is answered, and the other is dropped.
    SInt32 mode = 0;
    RGBColor color{};
    if (VYStatus err = StatusOf(MediaGetGraphicsMode(Handler(g), &mode, &color))) return err;
    if constexpr (Mode)
        return a.Put(mode);
    else
        return a.Put(color);
}

template <bool Mode>
VYStatus SetGraphics(G* g, const Row&, ByteCount, const void* value) {
    const ComponentInstance h = Handler(g);
    SInt32 mode = 0;
    RGBColor color{};
    // The handler also sets both together, so the current pair is read first and the half not
    // being set goes back unchanged. If that read fails nothing is written.
    if (VYStatus err = StatusOf(MediaGetGraphicsMode(h, &mode, &color))) return err;
    if constexpr (Mode)
        mode = Read<SInt32>(value);
    else
        color = Read<RGBColor>(value);
    if (VYStatus err = StatusOf(MediaSetGraphicsMode(h, mode, &color))) return err;
    return Redraw(g);
}

VYStatus GetDepth(G* g, const Row&, PropertyAnswer& a) {
    SInt32 depth = 0;
    ByteCount size = sizeof depth;
    if (VYStatus err = GetVideoInfo(g, P("deep"), &depth, &size)) return err;
    return a.Put(static_cast<UInt32>(depth));
}

// ---- Geometry ----

VYStatus GetMediaArea(G* g, const Row& row, PropertyAnswer& a) {
    // The untransformed media rectangle, moved by the offsets kept in the globals; neither matrix
    // takes part, which sets 'drct' apart from 'rect' and 'srct'.
    Rect r = MediaRect(g);
    OffsetRect(&r, g->trackOffsetH, g->trackOffsetV);
    AreaValue(r, AreaPart::kWhole, a.Reserve(row.size));
    return kErrNone;
}

template <Area Which, AreaPart Part>
VYStatus GetArea(G* g, const Row& row, PropertyAnswer& a) {
    const Rect r = Which == Area::kDisplay ? DisplayRect(g) : SourceRect(g);
    AreaValue(r, Part, a.Reserve(row.size));
    return kErrNone;
}

template <Area Which, AreaPart Part>
VYStatus SetArea(G* g, const Row&, ByteCount, const void* value) {
    // Both branches check the request before touching the track, so a refused value leaves the
    // matrix as it was.
    return Which == Area::kDisplay ? SetDisplayRect(g, Part, value) : SetSourceRect(g, Part, value);
}

VYStatus GetMatrix(G* g, const Row&, PropertyAnswer& a) {
    MatrixRecord m;
    SetIdentityMatrix(&m);
    GetTrackMatrix(g->refs.track, &m);
    return a.Put(m);
}

VYStatus SetMatrix(G* g, const Row&, ByteCount, const void* value) {
    // Copied into a local first, since the client's buffer need not be aligned for a matrix.
    const MatrixRecord m = Read<MatrixRecord>(value);
    SetTrackMatrix(g->refs.track, &m);
    return Redraw(g);
}

// ---- Sound settings ----

VYStatus GetGain(G* g, const Row&, PropertyAnswer& a) {
    SInt16 volume = 0;
    if (VYStatus err = StatusOf(MediaGetEffectiveVolume(Handler(g), &volume))) return err;
    // The handler's volume is signed 8.8 fixed point: 256 is a gain of 1.0 and 128 is 0.5. Muting
    // is held in the sign, so a muted track at full volume reads as -1.0.
    return a.Put(static_cast<float>(volume) / 256.0f);
}

VYStatus SetGain(G* g, const Row& row, ByteCount, const void* value) {
    const ComponentInstance h = Handler(g);
    SInt16 magnitude = 0;
    // Converted and checked before the handler is touched, so a NaN or a gain beyond the range
    // changes nothing and notifies nobody.
    if (VYStatus err = ScaledToShort(Read<float>(value), 256.0f, &magnitude)) return err;
    SInt16 current = 0;
    // The current volume is read just for its sign. If it cannot be read, the track counts as not
    // muted.
    const bool muted = MediaGetEffectiveVolume(h, &current) == kErrNone && current < 0;
    // A muted track stays muted: the new volume keeps the sign.
    const SInt32 volume = muted ? -SInt32{magnitude} : magnitude;
    // Negating can leave the 16-bit range at one value: a gain of -128.0 scales to -32768, and on
    // a muted track that becomes 32768.
    if (volume < INT16_MIN || volume > INT16_MAX) return kErrParam;
    const VYStatus err = StatusOf(MediaSetVolume(h, static_cast<SInt16>(volume)));
    // Sent after the handler has been called, so a listener that reads the gain in response sees
    // the handler's new state.
    Notify(g, row.propID);
    return err;
}

VYStatus GetMute(G* g, const Row&, PropertyAnswer& a) {
    SInt16 volume = 0;
    // The handler is the first authority; the track's volume answers for a handler that has none.
    // In both the sign alone tells muted from audible.
    if (MediaGetEffectiveVolume(Handler(g), &volume) != kErrNone) volume = GetTrackVolume(g->refs.track);
    return PutBool(a, volume < 0);
}

// 'audi': through the handler's volume, and listeners hear of it.
VYStatus SetMute(G* g, const Row& row, ByteCount, const void* value) {
    const ComponentInstance h = Handler(g);
    const bool on = ReadOn(value);
    SInt16 current = 0;
    if (MediaGetEffectiveVolume(h, &current) != kErrNone) current = GetTrackVolume(g->refs.track);
    // The magnitude is made in 32 bits because -32768 has no positive 16-bit counterpart; it is
    // capped at 32767. The loudness thus survives muting: 256 becomes -256 and then 256 again.
    const SInt32 magnitude = std::min<SInt32>(std::abs(SInt32{current}), INT16_MAX);
    const VYStatus err = StatusOf(MediaSetVolume(h, static_cast<SInt16>(on ? -magnitude : magnitude)));
    Notify(g, row.propID);
    return err;
}

// 'soun': the sign of the track volume.
VYStatus SetTrackMute(G* g, const Row&, ByteCount, const void* value) {
    // Changes the track itself and not the handler, and tells no listeners; its row carries no
    // notify flag.
    const bool on = ReadOn(value);
    const SInt32 v = GetTrackVolume(g->refs.track);
    const SInt32 magnitude = std::min<SInt32>(std::abs(v), INT16_MAX);
    SetTrackVolume(g->refs.track, static_cast<SInt16>(on ? -magnitude : magnitude));
    return kErrNone;
}

VYStatus GetVolume(G* g, const Row&, PropertyAnswer& a) {
    return a.Put(static_cast<SInt16>(GetTrackVolume(g->refs.track)));
}

VYStatus SetVolume(G* g, const Row&, ByteCount, const void* value) {
    SetTrackVolume(g->refs.track, Read<SInt16>(value));
    return kErrNone;
}

// Scaled: the balance / 128 as a float ('bala'); else the raw balance ('sbal').
template <bool Scaled>
VYStatus GetBalance(G* g, const Row&, PropertyAnswer& a) {
    SInt16 balance = 0;
    // A balance of 128 reads as 1.0 and -64 as -0.5 in the scaled form.
    if (VYStatus err = StatusOf(MediaGetSoundBalance(Handler(g), &balance))) return err;
    if constexpr (Scaled)
        return a.Put(static_cast<float>(balance) / 128.0f);
    else
        return a.Put(balance);
}

template <bool Scaled>
VYStatus SetBalance(G* g, const Row& row, ByteCount, const void* value) {
    SInt16 balance = 0;
    if constexpr (Scaled) {
        if (VYStatus err = ScaledToShort(Read<float>(value), 128.0f, &balance)) return err;
    } else {
        // The raw form limits the value to -128..128 and so always succeeds this far, while the
        // scaled form refuses what does not fit: 300.0 * 128 is 38400, more than 16 bits hold.
        balance = std::clamp<SInt16>(Read<SInt16>(value), -128, 128);
    }
    const VYStatus err = StatusOf(MediaSetSoundBalance(Handler(g), balance));
    // Just the 'audi' row promises notifications in its flags; 'sbal' shares this code but stays
    // silent.
    if (Scaled) Notify(g, row.propID);
    return err;
}

// Bass, else treble; scaled: the level / 32 as a float ('bass', 'trbl'), else the raw level.
template <bool Bass, bool Scaled>
VYStatus GetTone(G* g, const Row&, PropertyAnswer& a) {
    SInt16 bass = 0, treble = 0;
    if (VYStatus err = StatusOf(MediaGetSoundBassAndTreble(Handler(g), &bass, &treble))) return err;
    const SInt16 level = Bass ? bass : treble;
    if constexpr (Scaled)
        return a.Put(static_cast<float>(level) / 32.0f);
    else
        return a.Put(level);
}

template <bool Bass, bool Scaled>
VYStatus SetTone(G* g, const Row& row, ByteCount, const void* value) {
    const ComponentInstance h = Handler(g);
    SInt16 level = 0;
    if constexpr (Scaled) {
        const float f = Read<float>(value);
        // Must come before the clamp, which passes a NaN through to an undefined conversion.
        if (std::isnan(f)) return kErrParam;
        // The two factors amount to 32, matching the division in GetTone: 0.5 gives level 16, and
        // 10.0 gives 320, which is limited to 256.
        level = static_cast<SInt16>(std::clamp(std::trunc(f * 256.0f * 0.125f), -256.0f, 256.0f));
    } else {
        level = std::clamp<SInt16>(Read<SInt16>(value), -256, 256);
    }
    SInt16 bass = 0, treble = 0;
    // Bass and treble are set in one call, so the current pair is read first and only the chosen
    // one is replaced below.
    MediaGetSoundBassAndTreble(h, &bass, &treble);
    (Bass ? bass : treble) = level;
    const VYStatus err = StatusOf(MediaSetSoundBassAndTreble(h, bass, treble));
    if (Scaled) Notify(g, row.propID);
    return err;
}

// `Field` is a pointer to an AudioInfo member, and its type fixes how many bytes are answered. The
// sound description is copied and parsed anew at each read, so nothing here can go stale.
template <auto Field>
VYStatus GetAudioValue(G* g, const Row&, PropertyAnswer& a) {
    AudioInfo info;
    if (VYStatus err = ReadAudioInfo(g, &info)) return err;
    return a.Put(info.*Field);
}

template <HeldString Which>
VYStatus GetAudioText(G* g, const Row&, PropertyAnswer& a) {
    AudioInfo info;
    if (VYStatus err = ReadAudioInfo(g, &info)) return err;
    // Made anew at each read; HoldString then keeps it and releases the text answered before,
    // which is why the row does not ask the caller to release anything.
    BKStringRef s = MakeString(AudioText(info, Which), kBKStringEncodingASCII);
    if (!s) return kErrMemFull;
    return a.Put(HoldString(g, Which, s));
}

VYStatus GetMetering(G* g, const Row&, PropertyAnswer& a) {
    Boolean on = 0;
    if (VYStatus err = StatusOf(MediaGetSoundLevelMeteringEnabled(Handler(g), &on))) return err;
    return PutBool(a, on != 0);
}

VYStatus SetMetering(G* g, const Row&, ByteCount, const void* value) {
    return StatusOf(MediaSetSoundLevelMeteringEnabled(Handler(g), ReadOn(value) ? 1 : 0));
}

// {channel count, one level in decibels per channel}; the caller asks for a count in the first word.
VYStatus GetMeters(G* g, const Row&, PropertyAnswer& a) {
    // This property takes input through the output buffer: the caller writes the number of
    // channels it wants into the first word, which is what the must-initialise flag announces.
    UInt32 count = Read<UInt32>(a.request());
    // At most two channels, and never more than the caller's buffer holds.
    count = std::min<UInt32>({count, 2u, static_cast<UInt32>((a.room() - 4) / sizeof(float))});
    LevelMeterInfo info{};
    // If the handler cannot give levels, both count as silent and the read still succeeds.
    if (MediaGetSoundLevelMeterInfo(Handler(g), &info) != kErrNone) info.leftMeter = info.rightMeter = 0;
    // Full scale is 256: a level of 128 gives 20 * log10(0.5), about -6 dB, and a level of 0 gives
    // negative infinity, which clients must be ready for.
    const float levels[2] = {20.0f * std::log10(info.leftMeter / 256.0f),
                             20.0f * std::log10(info.rightMeter / 256.0f)};
    // The answer shrinks with the count: 8 bytes for one channel and 12 for two. A caller that
    // asks for 2 with an 8-byte buffer gets (8 - 4) / 4 = 1.
    UInt8* out = a.Reserve(static_cast<ByteCount>(4 + count * sizeof(float)));
    std::memcpy(out, &count, sizeof count);
    std::memcpy(out + 4, levels, count * sizeof(float));
    return kErrNone;
}

// ---- Characteristics ----

template <OSType Characteristic>
VYStatus GetCharacteristic(G* g, const Row&, PropertyAnswer& a) {
    return PutBool(a, HasCharacteristic(Handler(g), Characteristic));
}

VYStatus GetHasDuration(G* g, const Row&, PropertyAnswer& a) {
    // Inverted: 'dur?' is true when the handler does not report 'noti', which includes a handler
    // that fails to answer.
    return PutBool(a, !HasCharacteristic(Handler(g), P("noti")));
}

VYStatus GetIsStreaming(G* g, const Row&, PropertyAnswer& a) {
    return PutBool(a, MediaType(g) == P("strm"));
}

// ---- The track ----

VYStatus GetEnabled(G* g, const Row&, PropertyAnswer& a) {
    return PutBool(a, GetTrackEnabled(g->refs.track));
}

VYStatus SetEnabled(G* g, const Row&, ByteCount, const void* value) {
    SetTrackEnabled(g->refs.track, ReadOn(value) ? 1 : 0);
    // Enabling or disabling a track changes what is seen in its area, so the area is invalidated.
    return Redraw(g);
}

VYStatus GetLayer(G* g, const Row&, PropertyAnswer& a) {
    return a.Put(static_cast<SInt16>(GetTrackLayer(g->refs.track)));
}

VYStatus SetLayer(G* g, const Row&, ByteCount, const void* value) {
    SetTrackLayer(g->refs.track, Read<SInt16>(value));
    return kErrNone;
}

VYStatus GetDataSize(G* g, const Row&, PropertyAnswer& a) {
    return a.Put(GetTrackDataSize(g->refs.track, 0, GetTrackDuration(g->refs.track)));
}

VYStatus GetDataSize64(G* g, const Row&, PropertyAnswer& a) {
    const Track track = g->refs.track;
    SInt64 size = 0;
    // The fallback size is widened as unsigned; through a signed 32-bit value, a size of 2 GB or
    // more would come out as an enormous 64-bit number.
    if (GetTrackDataSize64(track, 0, GetTrackDuration(track), &size) != kErrNone)
        size = static_cast<UInt32>(GetTrackDataSize(track, 0, GetTrackDuration(track)));
    return a.Put(static_cast<UInt64>(size));
}

VYStatus GetLanguage(G* g, const Row&, PropertyAnswer& a) {
    return a.Put(static_cast<SInt32>(GetMediaLanguage(g->refs.media)));
}

VYStatus SetLanguage(G* g, const Row&, ByteCount, const void* value) {
    // The property is 32 bits wide but a media language is 16, so just the low half is used.
    SetMediaLanguage(g->refs.media, static_cast<SInt16>(Read<SInt32>(value) & 0xFFFF));
    return kErrNone;
}

VYStatus GetFormatName(G* g, const Row&, PropertyAnswer& a) {
    BKStringRef s = nullptr;
    if (VYStatus err = MakeFormatName(g, &s)) return err;
    return a.Put(HoldString(g, kHeldFormat, s));
}

// ---- User data ----

VYStatus SetUserDataBytes(G* g, OSType type, const void* bytes, Size size) {
    UserData ud = GetTrackUserData(g->refs.track);
    // With no user data list there is nowhere to store the item, and the set is reported as done.
    if (!ud) return kErrNone;
    return SetUserDataItem(ud, bytes, size, type, 1);
}

VYStatus WriteUserDataString(G* g, OSType type, const void* value) {
    BKStringRef s = Read<BKStringRef>(value);
    // The string is borrowed from the client: it is read here and neither retained nor released.
    if (!s) return kErrParam;
    BKStringEncoding encoding = 0;
    GetVYLanguageAndEncoding(nullptr, &encoding);
    Handle text = nullptr;
    if (!VYBKStringGetTextHandle(s, encoding, &text) || !text) return kErrMemFull;
    // The handle is dereferenced for the call below, and a block that is not locked could move
    // while the user data grows. It is this function's own handle, so a plain unlock and dispose
    // follow.
    HLock(text);
    const VYStatus err = SetUserDataBytes(g, type, *text, GetHandleSize(text));
    HUnlock(text);
    DisposeHandle(text);
    return err;
}

// The user data item whose type is the row's ID. A failed read still answers its null string.
VYStatus GetUserDataString(G* g, const Row& row, PropertyAnswer& a) {
    BKStringRef s = nullptr;
    const VYStatus err = ReadUserDataString(g, row.propID, &s);
    // The answer is put before the status is known and marked to be handed over on failure as
    // well, so a client that ignores the error finds null and not an old pointer in its buffer.
    a.Put(s);
    a.HandOverOnFailure();
    return err;
}

VYStatus SetUserDataString(G* g, const Row& row, ByteCount, const void* value) {
    return WriteUserDataString(g, row.propID, value);
}

VYStatus GetDisplayName(G* g, const Row& row, PropertyAnswer& a) {
    BKStringRef s = nullptr;
    if (VYStatus err = MakeDisplayName(g, row.propID, &s)) return err;
    return a.Put(s);
}

VYStatus SetDisplayName(G* g, const Row&, ByteCount, const void* value) {
    // Both display names write the 'name' item, the one MakeDisplayName looks at first. A nonempty
    // name set through either is therefore what both answer from then on, without a track number.
    return WriteUserDataString(g, P("name"), value);
}

VYStatus GetHintInfo(G* g, const Row&, PropertyAnswer& a) {
    Handle hinf = NewHandle(0);
    if (!hinf) return MemErrorOr(kErrMemFull);
    GetUserData(GetTrackUserData(g->refs.track), hinf, P("hinf"), 1);  // empty when absent
    // The new handle goes to the caller, who disposes it, as the row's flags say.
    return a.Put(hinf);
}

VYStatus SetHintInfo(G* g, const Row&, ByteCount, const void* value) {
    Handle hinf = Read<Handle>(value);
    if (!hinf) return kErrParam;
    // This handle is the client's and may be locked already, so its state is saved and put back; a
    // plain unlock would undo a lock the client relies on.
    const SInt8 state = HGetState(hinf);
    HLock(hinf);
    const VYStatus err = SetUserDataBytes(g, P("hinf"), *hinf, GetHandleSize(hinf));
    HSetState(hinf, state);
    return err;
}

// ---- Object identity ----

VYStatus GetTrackIdentifier(G* g, const Row&, PropertyAnswer& a) {
    return a.Put(static_cast<SInt32>(GetTrackID(g->refs.track)));
}

VYStatus GetTrackNumber(G* g, const Row&, PropertyAnswer& a) {
    // Position from 1 among all tracks of the movie, unlike TrackPosition, which counts only those
    // of the same media type. The answer is capped at what 16 bits hold.
    const SInt32 count = GetMovieTrackCount(g->refs.movie);
    SInt32 index = 1;
    while (index <= count && GetMovieIndTrack(g->refs.movie, index) != g->refs.track)
        ++index;
    return a.Put(static_cast<SInt16>(std::min<SInt32>(index, INT16_MAX)));
}

VYStatus GetKind(G* g, const Row&, PropertyAnswer& a) {
    BKStringRef s = MakeString(KindName(g), FindApplicationEncoding());
    if (!s) return kErrMemFull;
    return a.Put(HoldString(g, kHeldKind, s));
}

VYStatus GetMediaType(G* g, const Row&, PropertyAnswer& a) {
    return a.Put(MediaType(g));
}

VYStatus GetTrackToken(G* g, const Row&, PropertyAnswer& a) {
    // 0 means that no token has been fetched yet; once obtained, it is kept in the globals and
    // later reads do not ask again. The -1 put first is replaced by the real token on success.
    if (g->objectToken == 0) {
        a.Put(SInt32{-1});
        const UInt32 token = VYGetTrackToken(g->refs.track);
        if (token == 0) return GetMoviesError() ? GetMoviesError() : kErrInvalidTrack;
        g->objectToken = static_cast<SInt32>(token);
    }
    return a.Put(g->objectToken);
}

VYStatus GetMovieToken(G* g, const Row&, PropertyAnswer& a) {
    return a.Put(static_cast<UInt32>(VYGetMovieToken(g->refs.movie)));
}

VYStatus GetClass(G*, const Row&, PropertyAnswer& a) {
    return a.Put(P("trak"));
}

VYStatus GetSubclass(G* g, const Row&, PropertyAnswer& a) {
    OSType subType = P("trak");
    // When some other component is the target of this one, its subtype is the more specific
    // answer; otherwise the subclass is the same 'trak' as the class.
    if (g->refs.target != g->refs.self) {
        ComponentDescription d{};
        if (VYStatus err = GetComponentInfo(g->refs.target, &d, nullptr, nullptr, nullptr)) return err;
        subType = d.componentSubType;
    }
    return a.Put(subType);
}

VYStatus GetSelf(G* g, const Row&, PropertyAnswer& a) {
    return a.Put(g->refs.track);
}

// ---- Lists and the base's own options ----

VYStatus GetInterfaces(G* g, const Row&, PropertyAnswer& a) {
    // Built at the first request and shared by 'iall' and 'iprp'. The globals keep one reference,
    // and the retain below makes another for the caller; without it the caller's release would
    // free the cached dictionary.
    if (!g->interfaceDictionary) {
        BKDictionaryRef made = nullptr;
        if (VYStatus err = CopyComponentInterfaceDictionary(&made, g->refs.self, nullptr, 0))
            return static_cast<VYStatus>(err);
        g->interfaceDictionary = made;
    }
    BKRetain(g->interfaceDictionary);
    return a.Put(g->interfaceDictionary);
}

// Declared ahead because the table holds the address of GetPropertyList, while building the list
// needs the table.
VYStatus BuildPropertyList(G* g);

VYStatus GetPropertyList(G* g, const Row&, PropertyAnswer& a) {
    if (VYStatus err = BuildPropertyList(g)) return err;
    BKRetain(g->cachedPropertyObject);
    return a.Put(g->cachedPropertyObject);
}

VYStatus GetListeners(G* g, const Row&, PropertyAnswer& a) {
    if (VYStatus err = EnsureListeners(g)) return err;
    // The collection's own reference stays in the globals, so the caller gets an extra one to
    // release.
    VYComponentPropertyListenerCollectionRetain(g->propertyListeners);
    return a.Put(g->propertyListeners);
}

VYStatus GetDependencyFlags(G* g, const Row&, PropertyAnswer& a) {
    // When another component owns the sample table, the question is passed on to it under the same
    // class and ID. Otherwise the answer comes from the local table: true if it has an `sdtp` or
    // an `stps`, and false if there is no table.
    if (g->sampleTableOwner) {
        UInt8 answer = 0;
        const VYStatus err = StatusOf(VYGetComponentProperty(g->sampleTableOwner, P("mhlr"), P("depf"),
                                                          sizeof answer, &answer, nullptr));
        if (err) return err;
        return PutBool(a, answer != 0);
    }
    const STSampleTable* t = g->sampleTable ? STRecord(g->sampleTable) : nullptr;
    return PutBool(a, t && (t->sdtp || t->stps));
}

VYStatus GetSampleFormatFlags(G*, const Row&, PropertyAnswer& a) {
    return a.Put(kSampleFormatFlags);
}

// The network time-out, the persistent-cache option and the security policy go to every data
// reference and its data handler, then to the base itself. The data handler's answer does not
// decide: not every handler has these properties.
template <class Keep>
VYStatus SetBlobProperty(G* g, const Row& row, ByteCount size, const void* value, Keep keep) {
    VYStatus status = kErrNone;
    UInt16 count = 0;
    // Without a container the count stays 0 and just the base itself takes the value. Data
    // references are numbered from 1.
    if (g->refs.dataRefContainer) GetDataRefBlobCount(g->refs.dataRefContainer, &count);
    for (SInt32 i = 1; i <= count; ++i) {
        DataRefBlob* b = nullptr;
        status = GetBlobPtr(g->refs.dataRefContainer, i, &b);
        if (status || !b) continue;
        // `keep` is a generic lambda called on a DataRefBlob here and on the globals at the end,
        // so both types must have fields of the same names for these options.
        keep(*b);
        if (ComponentInstance dh = b->dataHandler)
            VYSetComponentProperty(dh, row.propClass, row.propID, size, value);
    }
    if (status) return status;
    keep(*g);
    return kErrNone;
}

VYStatus GetPersistentCache(G* g, const Row&, PropertyAnswer& a) {
    return PutBool(a, g->persistentCache != 0);
}

VYStatus SetPersistentCache(G* g, const Row& row, ByteCount size, const void* value) {
    const bool on = ReadOn(value);
    return SetBlobProperty(g, row, size, value, [on](auto& r) { r.persistentCache = on; });
}

VYStatus GetNetworkTimeout(G* g, const Row&, PropertyAnswer& a) {
    // The flag, not the value, tells whether a time-out was set, so that 0 can be a real setting.
    if (!g->hasNetworkTimeout) return kErrNotAvailableYet;
    return a.Put(static_cast<UInt32>(g->networkTimeout));
}

VYStatus SetNetworkTimeout(G* g, const Row& row, ByteCount size, const void* value) {
    return SetBlobProperty(g, row, size, value, [value](auto& r) {
        std::memcpy(&r.networkTimeout, value, sizeof r.networkTimeout);
        // Set together with the value in every place that stores it; GetNetworkTimeout answers
        // nothing until the flag is up.
        r.hasNetworkTimeout = 1;
    });
}

VYStatus GetSecurityPolicy(G* g, const Row&, PropertyAnswer& a) {
    // The row says the caller releases the policy, so it gets a reference separate from the one
    // the globals keep.
    VYRetainSecurityPolicy(g->securityPolicy);
    return a.Put(g->securityPolicy);
}

VYStatus SetSecurityPolicy(G* g, const Row& row, ByteCount size, const void* value) {
    const VYSecurityPolicy policy = Read<VYSecurityPolicy>(value);
    return SetBlobProperty(g, row, size, value, [policy](auto& r) {
        // The new policy is retained before the old one is released: when both are the same
        // object, releasing first could drop its last reference. Each holder takes its own, so two
        // data references and the base make three.
        VYRetainSecurityPolicy(policy);
        VYReleaseSecurityPolicy(r.securityPolicy);
        r.securityPolicy = policy;
    });
}

VYStatus GetThreadMode(G* g, const Row&, PropertyAnswer& a) {
    return a.Put(static_cast<UInt32>(g->threadMode));
}

VYStatus SetThreadMode(G* g, const Row&, ByteCount, const void* value) {
    const UInt32 mode = Read<UInt32>(value);
    // Setting the current mode again does nothing, so the chunk cache is not attached or detached
    // twice in a row.
    if (static_cast<SInt32>(mode) == g->threadMode) return kErrNone;
    // 0: the chunk cache serves the calling thread; 2: it lets go of that thread's chunks.
    if (mode == 0) stmedia::SetCCThreadAttached(g, true);
    if (mode == 2) stmedia::SetCCThreadAttached(g, false);
    // Any mode is recorded, but just 0 and 2 act on the cache.
    g->threadMode = static_cast<SInt32>(mode);
    return kErrNone;
}

// ---- The table ----

// Rows of the track's own properties need a track; these do not.
constexpr UInt32 kWithoutTrack = kPropertyRowFirstOwnOption;

// Derives the size from the type, so a row cannot state a size that disagrees with its type. As it
// is consteval, the whole table is made at compile time.
consteval Row R(const char (&cls)[5], const char (&id)[5], OSType type, UInt32 flags, Row::GetProc get,
                Row::SetProc set) {
    return Row::Make(cls, id, type, SizeOfType(type), flags, get, set);
}
// Rows made without a setter; STMediaSetComponentProperty refuses them as read only.
consteval Row R(const char (&cls)[5], const char (&id)[5], OSType type, UInt32 flags, Row::GetProc get) {
    return Row::Make(cls, id, type, SizeOfType(type), flags, get);
}

// Passes one word and bit to both procedures, so a row cannot read one bit and write another.
template <SInt32 LoadSettings::*Word, UInt32 Bit>
consteval Row LoadBitRow(const char (&cls)[5], const char (&id)[5]) {
    return R(cls, id, kBool, kRW, GetLoadBit<Word, Bit>, SetLoadBit<Word, Bit>);
}

// Reads through the plain load-bit getter but writes through SetImageHint, because an image hint
// has to reach the media's play hints as well.
template <UInt32 Bit>
consteval Row ImageHintRow(const char (&id)[5]) {
    return R("imag", id, kBool, kRW, GetLoadBit<kHints, Bit>, SetImageHint<Bit>);
}

// Getter and setter get the same rectangle and part; the type given must have the width AreaValue
// writes for that part.
template <Area Which, AreaPart Part>
consteval Row AreaRow(const char (&id)[5], OSType type) {
    return R("area", id, type, kRW, GetArea<Which, Part>, SetArea<Which, Part>);
}

template <OSType Characteristic>
consteval Row HasRow(const char (&cls)[5], const char (&id)[5]) {
    return R(cls, id, kBool, kRO, GetCharacteristic<Characteristic>);
}

consteval Row UserDataRow(const char (&id)[5]) {
    return R("meta", id, kString, kObjectRW, GetUserDataString, SetUserDataString);
}

using enum AreaPart;
constexpr Area kDisplay = Area::kDisplay;
constexpr Area kSource = Area::kSource;

// In the order of the property list; the rows at the end are answered but not listed.
constexpr Row kRows[] = {
    LoadBitRow<kPrefs, kPreloadOnlyIfEnabled>("trak", "pena"),
    LoadBitRow<kPrefs, kPreloadAlways>("trak", "plod"),
    LoadBitRow<kHints, kHintCacheHint>("trak", "chnt"),
    R("time", "pdur", kLong, kRW, GetLoadTime<&LoadSettings::preloadDuration>,
      SetLoadTime<&LoadSettings::preloadDuration>),
    R("time", "pltm", kLong, kRW, GetLoadTime<&LoadSettings::preloadTime>,
      SetLoadTime<&LoadSettings::preloadTime>),
    R("time", "frte", kFixed, kRO, GetFrameRate).If(NeedsVariableRate),
    R("time", "rrte", kFixed, kRO, GetRecentFrameRate).If(NeedsStatistics),
    R("time", "drat", kUI32, kRO, GetDataRate),
    R("time", "dura", kLong, kRO, GetDuration),
    R("time", "strt", kLong, kRW, GetStart, SetStart),
    R("time", "endt", kLong, kRO, GetEnd),
    R("time", "tscl", kTimeScale, kRO, GetTimeScale),
    R("perf", "stal", kUI32, kRO, GetStallCount).If(NeedsStallCount),
    ImageHintRow<kHintSingleField>("sfld").If(kNeedsVideo),
    ImageHintRow<kHintHighQuality>("hqty"),
    ImageHintRow<kHintDeinterlace>("lace"),
    R("imag", "oclr", kColor, kRW, GetGraphics<false>, SetGraphics<false>),
    R("imag", "tmod", kLong, kRW, GetGraphics<true>, SetGraphics<true>),
    R("imag", "deep", kUI32, kRO, GetDepth).If(kNeedsVideo),
    R("area", "drct", kRect, kRO, GetMediaArea),
    AreaRow<kDisplay, kWhole>("rect", kRect),
    AreaRow<kDisplay, kTopLeft>("topl", kPoint),
    AreaRow<kDisplay, kTopLeft>("loc ", kPoint),
    AreaRow<kDisplay, kBottomRight>("btrt", kPoint),
    AreaRow<kDisplay, kDims>("dims", kPoint),
    AreaRow<kDisplay, kWidth>("widt", kShort),
    AreaRow<kDisplay, kHeight>("hght", kShort),
    AreaRow<kDisplay, kTop>("top ", kShort),
    AreaRow<kDisplay, kLeft>("left", kShort),
    AreaRow<kDisplay, kRight>("rght", kShort),
    AreaRow<kDisplay, kBottom>("botm", kShort),
    AreaRow<kSource, kWhole>("srct", kRect),
    AreaRow<kSource, kTopLeft>("stpl", kPoint),
    AreaRow<kSource, kBottomRight>("sbtr", kPoint),
    AreaRow<kSource, kWidth>("swdt", kShort),
    AreaRow<kSource, kHeight>("shgt", kShort),
    AreaRow<kSource, kTop>("stop", kShort),
    AreaRow<kSource, kLeft>("slft", kShort),
    AreaRow<kSource, kRight>("srht", kShort),
    AreaRow<kSource, kBottom>("sbtm", kShort),
    R("area", "mtrx", kMatrix, kRW, GetMatrix, SetMatrix),
    R("audi", "gain", kSingle, kNotifies | kRW, GetGain, SetGain).If(kNeedsVolume),
    R("audi", "mute", kBool, kNotifies | kRW, GetMute, SetMute),
    R("audi", "volu", kShort, kRW, GetVolume, SetVolume),
    R("audi", "bala", kSingle, kNotifies | kRW, GetBalance<true>, SetBalance<true>).If(kNeedsBalance),
    R("audi", "bass", kSingle, kNotifies | kRW, GetTone<true, true>, SetTone<true, true>)
        .If(kNeedsBassAndTreble),
    R("audi", "trbl", kSingle, kNotifies | kRW, GetTone<false, true>, SetTone<false, true>)
        .If(kNeedsBassAndTreble),
    R("audi", "b/pk", kLong, kRO, GetAudioValue<&AudioInfo::bytesPerPacket>).If(kNeedsSound),
    R("audi", "f/pk", kLong, kRO, GetAudioValue<&AudioInfo::framesPerPacket>).If(kNeedsSound),
    R("audi", "ssiz", kLong, kRO, GetAudioValue<&AudioInfo::sampleBits>).If(kNeedsSound),
    R("audi", "ccnt", kLong, kRO, GetAudioValue<&AudioInfo::channels>).If(kNeedsSound),
    R("audi", "srat", kDouble, kRO, GetAudioValue<&AudioInfo::sampleRate>).If(kNeedsSound),
    R("audi", "rstr", kString, kRO, GetAudioText<kHeldRate>).If(kNeedsSound),
    R("audi", "sstr", kString, kRO, GetAudioText<kHeldSampleSize>).If(kNeedsSound),
    R("audi", "lstr", kString, kRO, GetAudioText<kHeldLayout>).If(kNeedsSound),
    R("audi", "asum", kString, kRO, GetAudioText<kHeldSummary>).If(kNeedsSound),
    R("audi", "mtre", kBool, kRW, GetMetering, SetMetering).If(kNeedsMetering),
    R("audi", "mtra", kMeters, kMustInitialise | kCanGet, GetMeters).If(NeedsMeters),
    R("audi", "mtrp", kMeters, kMustInitialise | kCanGet, GetMeters).If(NeedsMeters),
    HasRow<P("ears")>("has?", "ears"),
    HasRow<P("eyes")>("has?", "eyes"),
    HasRow<P("actn")>("has?", "?toy"),
    HasRow<P("text")>("has?", "txt?"),
    HasRow<P("vsnd")>("has?", "svd?"),
    HasRow<P("nonl")>("has?", "nli?"),
    HasRow<P("step")>("has?", "stp?"),
    HasRow<P("skin")>("has?", "skn?"),
    HasRow<P("keyf")>("has?", "key?"),
    HasRow<P("vfrr")>("has?", "vfr?"),
    HasRow<P("mpeg")>("has?", "mgp?"),
    R("has?", "dur?", kBool, kRO, GetHasDuration),
    R("has?", "str?", kBool, kRO, GetIsStreaming),
    R("nrml", "enab", kBool, kRW, GetEnabled, SetEnabled),
    R("nrml", "layr", kShort, kRW, GetLayer, SetLayer),
    R("nrml", "size", kLong, kRO, GetDataSize),
    R("nrml", "sz64", kUI64, kRO, GetDataSize64),
    R("nrml", "lang", kLong, kRW, GetLanguage, SetLanguage),
    R("nrml", "frmt", kString, kRO, GetFormatName),
    R("meta", "dnam", kString, kObjectRW, GetDisplayName, SetDisplayName),
    R("meta", "nams", kString, kObjectRW, GetDisplayName, SetDisplayName),
    UserDataRow("albm"),
    UserDataRow("arts"),
    UserDataRow("auth"),
    UserDataRow("chap"),
    UserDataRow("cmmt"),
    UserDataRow("cprt"),
    UserDataRow("desc"),
    UserDataRow("name"),
    UserDataRow("href"),
    UserDataRow("info"),
    UserDataRow("nam1"),
    UserDataRow("next"),
    UserDataRow("orif"),
    UserDataRow("oris"),
    UserDataRow("soft"),
    R("meta", "hinf", kHandle, kCallerReleases | kRW, GetHintInfo, SetHintInfo),
    R("objt", "ID  ", kLong, kRO, GetTrackIdentifier),
    R("objt", "numb", kShort, kRO, GetTrackNumber),
    R("objt", "kind", kString, kRO, GetKind),
    R("objt", "type", kCode, kRO, GetMediaType),
    R("objt", "tokn", kToken, kRO, GetTrackToken),
    R("objt", "momy", kToken, kRO, GetMovieToken),
    R("objt", "clas", kCode, kRO, GetClass).With(kWithoutTrack),
    R("objt", "scls", kCode, kRO, GetSubclass).With(kWithoutTrack),
    R("objt", "self", kOpaque, kRO, GetSelf),
    R("intf", "iall", kDictionary, kObjectRO, GetInterfaces).With(kWithoutTrack),
    R("intf", "iprp", kDictionary, kObjectRO, GetInterfaces).With(kWithoutTrack),
    R("pnfo", "list", kData, kObjectRO, GetPropertyList).With(kWithoutTrack),
    R("mhlr", "depf", kBool, kRO, GetDependencyFlags).With(kWithoutTrack),
    R("mhlr", "samf", kUI32, kRO, GetSampleFormatFlags).With(kWithoutTrack),
    R("cach", "pers", kBool, kRW, GetPersistentCache, SetPersistentCache).With(kWithoutTrack),
    R("netw", "srto", kUI32, kRW, GetNetworkTimeout, SetNetworkTimeout).With(kWithoutTrack),
    R("ctxt", "cops", kObject, kObjectRW, GetSecurityPolicy, SetSecurityPolicy).With(kWithoutTrack),
    R("thrd", "mode", kUI32, kRW, GetThreadMode, SetThreadMode).With(kWithoutTrack),
    // Answered, not listed.
    R("soun", "sbal", kShort, kRW, GetBalance<false>, SetBalance<false>).If(kNeedsBalance).Unlisted(),
    R("soun", "sbas", kShort, kRW, GetTone<true, false>, SetTone<true, false>)
        .If(kNeedsBassAndTreble)
        .Unlisted(),
    R("soun", "strb", kShort, kRW, GetTone<false, false>, SetTone<false, false>)
        .If(kNeedsBassAndTreble)
        .Unlisted(),
    R("soun", "svol", kShort, kRW, GetVolume, SetVolume).Unlisted(),
    R("soun", "mute", kBool, kRW, GetMute, SetTrackMute).Unlisted(),
    R("soun", "ccnt", kLong, kRO, GetAudioValue<&AudioInfo::channels>).If(kNeedsSound).Unlisted(),
    R("soun", "b/pk", kLong, kRO, GetAudioValue<&AudioInfo::bytesPerPacket>).If(kNeedsSound).Unlisted(),
    R("soun", "f/pk", kLong, kRO, GetAudioValue<&AudioInfo::framesPerPacket>).If(kNeedsSound).Unlisted(),
    R("soun", "ssiz", kLong, kRO, GetAudioValue<&AudioInfo::sampleBits>).If(kNeedsSound).Unlisted(),
    R("soun", "srat", kDouble, kRO, GetAudioValue<&AudioInfo::sampleRate>).If(kNeedsSound).Unlisted(),
    R("nrml", "numb", kShort, kRO, GetTrackNumber).Unlisted(),
    R("nrml", "ID  ", kLong, kRO, GetTrackIdentifier).Unlisted(),
    HasRow<P("ears")>("nrml", "ears").Unlisted(),
    HasRow<P("eyes")>("nrml", "eyes").Unlisted(),
    HasRow<P("actn")>("nrml", "?toy").Unlisted(),
    R("pnfo", "earc", kOpaque, kObjectRO, GetListeners).Unlisted().With(kWithoutTrack),
};

// Image-description properties are those of sample description 1, read on a copy: nothing set here
// would reach the media's own description, so they are read only. An ID the image compression manager
// does not know is refused before any description is read.
VYStatus ImageDescriptionInfo(G* g, OSType id, OSType* type, ByteCount* size, UInt32* flags) {
    const OSType cls = kImageDescriptionPropertyClass;
    // Asks with no description at all, which settles whether the ID exists without needing a
    // track.
    if (ICMImageDescriptionGetPropertyInfo(nullptr, cls, id, nullptr, nullptr, nullptr) ==
        kErrPropertyNotSupported)
        return kErrPropertyNotSupported;
    Handle desc = nullptr;
    if (VYStatus err = CopyFirstDescription(g, &desc)) return err;
    const VYStatus err = ICMImageDescriptionGetPropertyInfo(desc, cls, id, type, size, flags);
    DisposeHandle(desc);
    // Both settable bits are taken off, now and later, so the info agrees with the read-only
    // answer of STMediaSetComponentProperty. `flags` may be null when a caller only wants to know
    // whether the property exists.
    if (err == kErrNone && flags)
        *flags &= ~(kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanSetLater);
    return err;
}

VYStatus ImageDescriptionGet(G* g, OSType id, ByteCount size, void* value, ByteCount* used) {
    // Run for its status alone: an unknown ID is reported as such even when `value` is null. The
    // description is then copied again for the read itself.
    if (VYStatus err = ImageDescriptionInfo(g, id, nullptr, nullptr, nullptr)) return err;
    if (!value) return kErrParam;
    Handle desc = nullptr;
    if (VYStatus err = CopyFirstDescription(g, &desc)) return err;
    const VYStatus err =
        ICMImageDescriptionGetProperty(desc, kImageDescriptionPropertyClass, id, size, value, used);
    DisposeHandle(desc);
    return err;
}

// The row of a property and its info now; kErrPropertyNotSupported for one the base does not have.
VYStatus Info(G* g, OSType cls, OSType id, const Row** row, PropertyInfo* info) {
    *row = FindPropertyRow<G>(kRows, cls, id);
    if (!*row) return kErrPropertyNotSupported;
    return PropertyRowInfo(g, **row, info);
}

VYStatus BuildPropertyList(G* g) {
    // The list is made once and kept until STMediaReleaseProperties, so it shows the properties as
    // they were at the first request; current details of one property come from its info.
    if (g->cachedPropertyObject) return kErrNone;
    std::vector<UInt8> bytes;
    AppendPropertyListRecords<G>(g, kRows, &bytes);
    BKDataRef list = BKDataCreate(kBKAllocatorDefault, bytes.data(), static_cast<BKIndex>(bytes.size()));
    if (!list) return kErrMemFull;
    g->cachedPropertyObject = list;
    return kErrNone;
}

}  // namespace

// ---- Entry points ----

VYStatus STMediaGetComponentPropertyInfo(STMediaGlobals* g, ComponentPropertyClass propClass,
                                                ComponentPropertyID propID, ComponentValueType* outType,
                                                ByteCount* outSize, UInt32* outFlags) {
    // Image-description properties are not in the table, so each entry point that looks a property
    // up sorts them out first.
    if (propClass == kImageDescriptionPropertyClass)
        return ImageDescriptionInfo(g, propID, outType, outSize, outFlags);
    const Row* row = nullptr;
    PropertyInfo info;
    if (VYStatus err = Info(g, propClass, propID, &row, &info)) return err;
    // Each output may be null, and none is written unless the property was found and its test
    // passed.
    if (outType) *outType = info.type;
    if (outSize) *outSize = info.size;
    if (outFlags) *outFlags = info.flags;
    return kErrNone;
}

VYStatus STMediaGetComponentProperty(STMediaGlobals* g, ComponentPropertyClass propClass,
                                            ComponentPropertyID propID, ByteCount size, void* value,
                                            ByteCount* outSizeUsed) {
    if (propClass == kImageDescriptionPropertyClass)
        return ImageDescriptionGet(g, propID, size, value, outSizeUsed);
    const Row* row = nullptr;
    PropertyInfo info;
    if (VYStatus err = Info(g, propClass, propID, &row, &info)) return err;
    // The checks run from general to specific: property unknown, buffer too small, not readable
    // now, no track. A larger buffer is accepted, which the level meters need for their second
    // channel.
    if (size < info.size) return kErrPropertySizeMismatch;
    if (!(info.flags & kCanGet) || !value) return kErrParam;
    // Rows marked as needing no track concern the component itself and must keep working before a
    // track is attached; the others would use null references.
    if (!row->Has(kWithoutTrack))
        if (VYStatus err = NeedTrack(g)) return err;
    return GetPropertyFromRow(g, *row, size, value, outSizeUsed);
}

VYStatus STMediaSetComponentProperty(STMediaGlobals* g, ComponentPropertyClass propClass,
                                            ComponentPropertyID propID, ByteCount size, const void* value) {
    if (propClass == kImageDescriptionPropertyClass) {
        if (VYStatus err = ImageDescriptionInfo(g, propID, nullptr, nullptr, nullptr)) return err;
        return kErrPropertyReadOnly;
    }
    if (!value) return kErrParam;
    const Row* row = nullptr;
    PropertyInfo info;
    if (VYStatus err = Info(g, propClass, propID, &row, &info)) return err;
    if (size < info.size) return kErrPropertySizeMismatch;
    // Tests the narrowed flags as well as the procedure, since a handler without the matching call
    // has the set flag taken away even though the row has a setter.
    if (!(info.flags & kCanSet) || !row->set) return kErrPropertyReadOnly;
    if (!row->Has(kWithoutTrack))
        if (VYStatus err = NeedTrack(g)) return err;
    return row->set(g, *row, size, value);
}

VYStatus STMediaAddComponentPropertyListener(STMediaGlobals* g, ComponentPropertyClass propClass,
                                                    ComponentPropertyID propID,
                                                    ComponentPropertyListenerProc proc, void* refcon) {
    if (propClass == kImageDescriptionPropertyClass) {
        if (VYStatus err = ImageDescriptionInfo(g, propID, nullptr, nullptr, nullptr)) return err;
        return kErrPropertyNotifyUnsupported;
    }
    const Row* row = nullptr;
    PropertyInfo info;
    if (VYStatus err = Info(g, propClass, propID, &row, &info)) return err;
    // The flag is on the five 'audi' rows whose setters call Notify: gain, mute, balance, bass and
    // treble. Accepting a listener for another property would promise calls that never come.
    if (!(info.flags & kNotifies)) return kErrPropertyNotifyUnsupported;
    if (VYStatus err = EnsureListeners(g)) return err;
    return static_cast<VYStatus>(VYComponentPropertyListenerCollectionAddListener(
        g->propertyListeners, propClass, propID, proc, refcon));
}

VYStatus STMediaRemoveComponentPropertyListener(STMediaGlobals* g, ComponentPropertyClass propClass,
                                                       ComponentPropertyID propID,
                                                       ComponentPropertyListenerProc proc, void* refcon) {
    // With no collection no listener was ever added, so there is none to remove. The property
    // itself is not looked up here.
    if (!g->propertyListeners) return kErrPropertyNotSupported;
    return static_cast<VYStatus>(VYComponentPropertyListenerCollectionRemoveListener(
        g->propertyListeners, propClass, propID, proc, refcon));
}

VYStatus STMediaGetPropertyAtom(STMediaGlobals* g, Handle* atoms) {
    if (!atoms) return kErrParam;
    *atoms = nullptr;
    if (!g->propertyAtoms) return kErrNone;
    // The caller gets a copy to dispose, so it cannot alter the stored container. Having none is
    // not an error: *atoms is then null.
    return VYrHandToHand(g->propertyAtoms, atoms);
}

VYStatus STMediaSetPropertyAtom(STMediaGlobals* g, Handle atoms) {
    // The old container goes first and the field is cleared at once, so a failed copy below leaves
    // null and not a pointer to disposed memory. Passing null simply removes the atoms.
    VYDisposeAtomContainer(g->propertyAtoms);
    g->propertyAtoms = nullptr;
    if (atoms) {
        Handle copy = nullptr;
        if (VYStatus err = VYrHandToHand(atoms, &copy)) return err;
        g->propertyAtoms = copy;
    }
    // The call goes to the target, so a component that has taken over this one hears of it. Before
    // the movie is complete the atoms are just stored.
    if (g->movieComplete) MediaTrackPropertyAtomChanged(g->refs.target);
    return kErrNone;
}

// Drops the references the getters keep between calls: the property list, the interface
// dictionary, the listener collection and the held strings. Each field is set to null after its
// release, so a second call releases nothing twice and a later read builds its object again.
// Objects that clients retained live on.
void STMediaReleaseProperties(STMediaGlobals* g) {
    if (g->cachedPropertyObject) BKRelease(g->cachedPropertyObject);
    g->cachedPropertyObject = nullptr;
    if (g->interfaceDictionary) BKRelease(g->interfaceDictionary);
    g->interfaceDictionary = nullptr;
    VYComponentPropertyListenerCollectionRelease(g->propertyListeners);
    g->propertyListeners = nullptr;
    // Iterates by reference so that each slot can be cleared, and over the whole array, so a slot
    // added to HeldString needs no change here.
    for (const void*& held : g->heldStrings) {
        if (held) BKRelease(static_cast<BKTypeRef>(held));
        held = nullptr;
    }
}

// From here to the end the entry points take no arguments, touch no state and answer -1.
VYStatus STMediaExecuteVYiMessage() {
    return -1;
}
VYStatus STMediaGetMessageRefCons() {
    return -1;
}
VYStatus STMediaGetExecuteRoutine() {
    return -1;
}
VYStatus STMediaGetSuperclass() {
    return -1;
}
VYStatus STMediaLoadPropertiesAndDefaults() {
    return -1;
}
VYStatus STMediaGetMessageDispatchTable() {
    return -1;
}
VYStatus STMediaLoadResourceData() {
    return -1;
}
VYStatus STMediaGetVYiResourceID() {
    return -1;
}
