// The lasting forms of the video settings: the settings atom container (the image component's, with
// an 'isiz' atom holding the size and geometry block), the settings text (the base's lines, then the
// size and scaling lines) and the settings string.
#include <algorithm>
#include <cstring>
#include <string>

#include "compression/video/std_video_internal.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/text/text_encodings.h"

namespace stdvideo {

namespace {

constexpr OSType kSizeBlockAtom = FourCC("isiz");
constexpr OSType kSettingsAtom = FourCC("vide");
constexpr OSType kVersionAtom = FourCC("vers");
// Compared with the 16-bit revision IsOldContainer reads; 28 is the first revision taken as new.
constexpr uint16_t kLastRevisionOfOldWriters = 27;
constexpr uint8_t kCarriageReturn = 13;

// The size and geometry block, in its order, with each value's size.
struct SizeBlockItem {
    OSType type;
    uint32_t size;
};
// Items are written and restored in this order, each as a child atom of its own type with ID 1. A
// size must be a multiple of 4, or below 4 for plain bytes: a size of 6 would have only its first
// four bytes converted.
constexpr SizeBlockItem kSizeBlock[] = {
    {kSCImageWidthType, 4},     {kSCImageHeightType, 4},   {kSCPictureWidthType, 4},
    {kSCPictureHeightType, 4},  {kSCCleanApertureType, 32}, {kSCPixelAspectType, 8},
    {kSCScalingModeType, 4},    {kSCDeinterlaceType, 1},   {kSCUseEnhancedFieldsType, 1},
};
// Must not be less than any size in the table, because the conversion buffers of both directions
// have this length while the copies use the item's own size.
constexpr uint32_t kLargestItem = 32;

// The values are 32-bit numbers (or single bytes): stored big-endian, native in the settings.
void NativeToStored(const uint8_t* native, uint8_t* stored, uint32_t size) {
    // Single bytes have no byte order, so they are copied as they are.
    if (size < 4) {
        std::memcpy(stored, native, size);
        return;
    }
    // The size is in bytes and the loop runs over 32-bit fields: 32 gives eight rounds, 8 gives
    // two. The second bound keeps the loop inside the 32-byte buffers.
    for (uint32_t i = 0; i < size / 4 && i < kLargestItem / 4; ++i) {
        uint32_t v;
        std::memcpy(&v, native + 4 * i, 4);
        StoreBE32(stored + 4 * i, v);
    }
}
// Here the count is in fields, not bytes: 8 for the clean aperture, 2 for the pixel aspect, 1 for
// a plain number.
void StoredToNative(const uint8_t* stored, uint32_t* fields, uint32_t count) {
    for (uint32_t i = 0; i < count && i < kLargestItem / 4; ++i)
        fields[i] = LoadBE32(stored + 4 * i);
}

// Swaps the order of the four bytes: 0x01000000 becomes 1, and 0xE0040000 becomes 0x000004E0,
// which is 1248.
uint32_t Reverse32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// A container the older writers made: no 'vide'/'vers', a 'vers' too short, or revision 27 or less.
bool IsOldContainer(VYAtomContainer c) {
    const VYAtom settings = VYFindChildByID(c, kParentAtomIsContainer, kSettingsAtom, 1, nullptr);
    if (!settings) return true;
    const VYAtom version = VYFindChildByID(c, settings, kVersionAtom, 1, nullptr);
    if (!version) return true;
    uint8_t bytes[8];
    if (VYCopyAtomDataToPtr(c, version, false, sizeof bytes, bytes, nullptr) != kErrNone) return true;
    // The revision is the second 16-bit half of the version. Bytes 00 03 00 1B give 27, an old
    // container; 00 03 00 1C give 28, a new one.
    return LoadBE16(bytes + 2) <= kLastRevisionOfOldWriters;
}

// A text builder over a handle: every append may fail with a memory status.
struct TextBuilder {
    // Borrowed, not owned: appending grows the block behind this same handle, so the caller's
    // owner stays valid and still does the freeing.
    Handle text;
    VYStatus Append(const void* bytes, size_t n) {
        return n ? PtrAndHand(bytes, text, static_cast<Size>(n)) : kErrNone;
    }
    VYStatus Append(const std::string& s) { return Append(s.data(), s.size()); }
    VYStatus EndLine() { return Append(&kCarriageReturn, 1); }
};

// String `index` of one of the component's lists.
VYStatus ListString(StdVideoGlobals* g, int16_t list, int16_t index, std::string* out) {
    Str255 s{};
    if (VYStatus err = GetComponentIndString(g->self, s, list, index)) return err;
    // A Str255 starts with its length byte and has no terminator, so the characters are taken from
    // the second byte with that length.
    out->assign(reinterpret_cast<const char*>(s + 1), s[0]);
    return kErrNone;
}

void AppendWord(std::string* line, const std::string& word) {
    line->push_back(' ');
    line->append(word);
}

// The first "^0" and the first "^1" replaced by the two numbers.
std::string WithNumbers(std::string s, int32_t first, int32_t second) {
    // A mark that the string lacks is skipped, and the two may stand in either order. "^0 x ^1"
    // with 640 and 360 becomes "640 x 360".
    if (size_t at = s.find("^0"); at != std::string::npos) s.replace(at, 2, std::to_string(first));
    if (size_t at = s.find("^1"); at != std::string::npos) s.replace(at, 2, std::to_string(second));
    return s;
}

// A property of this component read through the component manager; 0 when the read fails.
template <class T>
T ReadOr0(StdVideoGlobals* g, OSType id) {
    T value{};
    if (VYGetComponentProperty(g->self, kStdVideoPropertyClass, id, sizeof value, &value, nullptr) != kErrNone)
        value = T{};
    return value;
}

// Gives the mode's index in the kVideoScalingStrings list; 0 is not an index but tells
// AppendVideoLines to write no scaling line.
int16_t ScalingModeString(OSType mode) {
    switch (mode) {
        case kScaleCleanToClean: return 1;
        case kScaleProductionToProduction: return 2;
        case kScaleLetterbox: return 3;
        case kScaleTrim: return 4;
        case kScaleFit: return 5;
        case kScaleFitNoEnlarge: return 6;
    }
    return 0;
}

VYStatus AppendVideoLines(StdVideoGlobals* g, TextBuilder& b) {
    // These are the derived sizes, so the line shows the result of fitting, or the codec's encoded
    // frame, and not the raw settings. If either is 0 or cannot be read, the whole size line is
    // dropped.
    const int32_t width = ReadOr0<int32_t>(g, FourCC("derw"));
    const int32_t height = ReadOr0<int32_t>(g, FourCC("derh"));
    const OSType mode = ReadOr0<OSType>(g, kSCScalingModeType);
    std::string s;
    if (width != 0 && height != 0) {
        if (VYStatus err = ListString(g, kVideoTextLabelStrings, 4, &s)) return err;
        std::string line = s;
        if (VYStatus err = ListString(g, kVideoSizeStrings, 4, &s)) return err;
        AppendWord(&line, WithNumbers(s, width, height));
        // A display size that cannot be had (no compressor of the chosen type to ask) is left out
        // rather than shown as 0 x 0.
        int32_t displayWidth = 0, displayHeight = 0;
        const bool display =
            VYGetComponentProperty(g->self, kStdVideoPropertyClass, FourCC("dedw"), 4, &displayWidth, nullptr) ==
                kErrNone &&
            VYGetComponentProperty(g->self, kStdVideoPropertyClass, FourCC("dedh"), 4, &displayHeight, nullptr) ==
                kErrNone;
        // The display size is added only where it differs. A 1440 x 1080 frame with 4:3 pixels and
        // no aperture displays as 1920 x 1080, so both sizes appear.
        if (display && (displayWidth != width || displayHeight != height)) {
            if (VYStatus err = ListString(g, kVideoSizeStrings, 3, &s)) return err;
            AppendWord(&line, WithNumbers(s, displayWidth, displayHeight));
        }
        const bool useEncoded = ReadOr0<uint8_t>(g, kSCUseEnhancedFieldsType) != 0;
        const bool hasEncoded = ReadOr0<uint8_t>(g, FourCC("henf")) != 0;
        // The encoded frame is tested first because it overrides the image size settings. The
        // other words are used only when width and height are both 0, which is when the derived
        // size falls back on the source size.
        if (useEncoded && hasEncoded) {
            if (VYStatus err = ListString(g, kVideoSizeStrings, 1, &s)) return err;
            AppendWord(&line, s);
        } else if (ReadOr0<int32_t>(g, kSCImageWidthType) == 0 && ReadOr0<int32_t>(g, kSCImageHeightType) == 0) {
            if (VYStatus err = ListString(g, kVideoSizeStrings, 2, &s)) return err;
            AppendWord(&line, s);
        }
        // The line is complete before it is appended, so a string that cannot be loaded leaves no
        // half line in the text.
        if (VYStatus err = b.Append(line)) return err;
        if (VYStatus err = b.EndLine()) return err;
    }
    // Modes this component does not know have no words of their own: no scaling line for them.
    const int16_t modeString = ScalingModeString(mode);
    if (mode != 0 && modeString != 0) {
        if (VYStatus err = ListString(g, kVideoTextLabelStrings, 3, &s)) return err;
        std::string line = s;
        if (VYStatus err = ListString(g, kVideoScalingStrings, modeString, &s)) return err;
        AppendWord(&line, s);
        // For the fitting modes the box is shown as well, since the size line holds the fitted
        // result: a 1920 x 1080 source in a 640 x 640 box has 640 x 360 there and 640 x 640 here.
        if (mode == kScaleFit || mode == kScaleFitNoEnlarge) {
            if (VYStatus err = ListString(g, kVideoSizeStrings, 3, &s)) return err;
            AppendWord(&line, WithNumbers(s, ReadOr0<int32_t>(g, kSCImageWidthType),
                                      ReadOr0<int32_t>(g, kSCImageHeightType)));
        }
        if (VYStatus err = b.Append(line)) return err;
        if (VYStatus err = b.EndLine()) return err;
    }
    return kErrNone;
}

}  // namespace

bool RepairOldCleanAperture(uint32_t f[8]) {
    // Small numbers stored little-endian look huge when read big-endian: 1 reads as 0x01000000.
    // Only the four size fields are tested for this, because the offsets may well be 0.
    const bool large = f[0] > 0x8000u || f[1] > 0x8000u || f[2] > 0x8000u || f[3] > 0x8000u;
    // All eight fields must have a zero low half, the mark of a reversed number below 65536. One
    // field that does not fit leaves the whole record alone, so it is never reversed in part.
    if (!large || !std::all_of(f, f + 8, [](uint32_t v) { return (v & 0xFFFFu) == 0; })) return false;
    for (int i = 0; i < 8; ++i)
        f[i] = Reverse32(f[i]);
    return true;
}

bool RepairOldPixelAspect(uint32_t f[2]) {
    const bool large = f[0] > 0x8000u || f[1] > 0x8000u;
    // Both fields must fit before either is touched. A 1:1 aspect read as 0x01000000 twice becomes
    // 1 and 1; a plain 4:3 is not large and stays.
    if (!large || (f[0] & 0xFFFFu) != 0 || (f[1] & 0xFFFFu) != 0) return false;
    f[0] = Reverse32(f[0]);
    f[1] = Reverse32(f[1]);
    return true;
}

VYStatus StdVideo_GetSettingsAsAtomContainer(StdVideoGlobals* g, VYAtomContainer* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    // Puts the defaults in place first, so that a base with no settings yet has something to
    // store.
    if (VYStatus err = CheckSettings(g)) return err;
    VYAtomContainer c = nullptr;
    if (VYStatus err = SCGetSettingsAsAtomContainer(g->baseInstance, &c)) return err;
    // Holds the container through the early returns below; the caller gets it only at the release,
    // after every item has gone in.
    OwnedAtomContainer owned(c);
    VYAtom block = 0;
    if (VYStatus err = VYInsertChild(c, kParentAtomIsContainer, kSizeBlockAtom, 1, 0, 0, nullptr, &block))
        return err;
    for (const SizeBlockItem& item : kSizeBlock) {
        alignas(4) uint8_t native[kLargestItem] = {};
        // An item the base does not have gets no atom instead of a stored zero. When the container
        // is read back, a missing atom leaves the base's value unchanged.
        if (SCGetInfo(g->baseInstance, item.type, native) != kErrNone) continue;
        uint8_t stored[kLargestItem];
        NativeToStored(native, stored, item.size);
        if (VYStatus err = VYInsertChild(c, block, item.type, 1, 0, static_cast<int32_t>(item.size), stored, nullptr))
            return err;
    }
    *out = owned.release();
    return kErrNone;
}

VYStatus StdVideo_SetSettingsFromAtomContainer(StdVideoGlobals* g, VYAtomContainer c) {
    if (!c) return kErrParam;
    // The defaults come before the container's values, so they fill in what the container lacks
    // and do not overwrite what it holds.
    if (VYStatus err = CheckSettings(g)) return err;
    const bool old = IsOldContainer(c);
    if (const VYAtom block = VYFindChildByID(c, kParentAtomIsContainer, kSizeBlockAtom, 1, nullptr)) {
        for (const SizeBlockItem& item : kSizeBlock) {
            const VYAtom atom = VYFindChildByID(c, block, item.type, 1, nullptr);
            if (!atom) continue;
            uint8_t stored[kLargestItem] = {};
            if (VYStatus err = VYCopyAtomDataToPtr(c, atom, false, static_cast<int32_t>(item.size), stored, nullptr))
                return err;
            uint32_t fields[kLargestItem / 4] = {};
            alignas(4) uint8_t native[kLargestItem] = {};
            if (item.size >= 4) {
                StoredToNative(stored, fields, item.size / 4);
                // The repairs are tried for old containers only. In a newer one, correct values
                // that happen to fit the pattern would be reversed by mistake.
                if (old && item.type == kSCCleanApertureType) RepairOldCleanAperture(fields);
                if (old && item.type == kSCPixelAspectType) RepairOldPixelAspect(fields);
                std::memcpy(native, fields, item.size);
            } else {
                std::memcpy(native, stored, item.size);
            }
            if (VYStatus err = SCSetInfo(g->baseInstance, item.type, native)) return err;
        }
    }
    // The base takes its own part from the same container. Without an 'isiz' atom this is the only
    // restoring step, and its status is the answer.
    return SCSetSettingsFromAtomContainer(g->baseInstance, c);
}

VYStatus StdVideo_GetSettingsAsText(StdVideoGlobals* g, Handle* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    Handle text = nullptr;
    // A base without text is no error: the text then starts empty and holds only the video lines.
    if (SCGetSettingsAsText(g->baseInstance, &text) != kErrNone || !text) {
        DisposeHandle(text);
        text = NewHandle(0);
        if (!text) return MemErrorOr(kErrMemFull);
    }
    OwnedHandle owned(text);
    TextBuilder b{text};
    const Size size = GetHandleSize(text);
    // Without this line end the first video line would run on from the base's last one. An empty
    // text needs none.
    if (size > 0 && static_cast<uint8_t>((*text)[size - 1]) != kCarriageReturn)
        if (VYStatus err = b.EndLine()) return err;
    if (VYStatus err = AppendVideoLines(g, b)) return err;
    *out = owned.release();
    return kErrNone;
}

VYStatus StdVideo_CopySettingsAsBKString(StdVideoGlobals* g, BKStringRef* out) {
    const BKStringEncoding encoding = GetApplicationTextEncoding();
    if (!out) return kErrParam;
    BKStringRef settings = nullptr;
    if (SCCopySettingsAsBKString(g->baseInstance, &settings) != kErrNone || !settings) {
        settings = nullptr;
        Handle text = nullptr;
        // Second choice when the base gives no string: its settings text, decoded with the
        // application's encoding.
        if (SCGetSettingsAsText(g->baseInstance, &text) == kErrNone && text) {
            const SInt8 state = HGetState(text);
            // The block is locked while its raw address is in use, and afterwards the handle gets
            // back the state it had, whatever that was.
            HLock(text);
            settings = BKStringCreateWithBytes(kBKAllocatorDefault, reinterpret_cast<const UInt8*>(*text),
                                               GetHandleSize(text), encoding, false);
            HSetState(text, state);
        }
        DisposeHandle(text);
    }
    if (!settings) return kErrSCSettingsString;
    BKStringRef format = BKStringCreateWithCString(kBKAllocatorDefault, "%@%s\n", kBKStringEncodingASCII);
    BKStringRef result = format ? BKStringCreateWithFormat(kBKAllocatorDefault, nullptr, format, settings,
                                                           "and some more.")
                                : nullptr;
    BKRelease(format);
    BKRelease(settings);
    if (!result) return kErrSCSettingsString;
    *out = result;
    return kErrNone;
}

}  // namespace stdvideo
