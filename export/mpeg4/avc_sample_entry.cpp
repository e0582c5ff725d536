// H.264 sample entries and image descriptions in both directions, the colour and aspect the H.264
// decompressor reads from an 'avcC', the best frame rate of a level, and the settings blocks of
// the H.264 and MPEG-4 visual compressors.
#include <cstring>

#include "export/mpeg4/mp4_structures.h"
#include "export/utils/export_utils.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Translates H.264 sample descriptions by copying extension atoms and rewriting the fixed fields
// around them, and packs encoder options for two codecs. Going to a file, the 'avcC' atom is
// required, while 'uuid', 'pasp' and 'clap' are carried along if present. Coming from a file, a
// trimmed copy of the entry gets normalized fields, then colour and aspect extensions obtained by
// asking the H.264 decompressor about the 'avcC' bytes, and last a terminator. Component instances
// are opened and closed within one call, and results are handed to the caller only on success.
constexpr OSType kAVCConfigType = FourCC("avcC");
constexpr OSType kUUIDType = FourCC("uuid");
constexpr OSType kPixelAspectType = FourCC("pasp");
constexpr OSType kCleanApertureType = FourCC("clap");
constexpr OSType kColourType = FourCC("colr");
constexpr OSType kNCLCType = FourCC("nclc");
constexpr OSType kDecompressorType = FourCC("imdc");
constexpr OSType kCompressorType = FourCC("imco");
constexpr OSType kAVCPropertyClass = FourCC("avc1");  // the class the H.264 decompressor answers
constexpr OSType kH264PropertyClass = FourCC("h264");
constexpr Fixed kResolution72 = 0x00480000;
constexpr size_t kNCLCSize = 10;
constexpr size_t kPixelAspectSize = 8;

// A failed count is treated the same as a missing extension.
bool HasExtension(ImageDescriptionHandle description, OSType type) {
    long count = 0;
    return CountImageDescriptionExtensionType(description, type, &count) == kErrNone && count > 0;
}

// Wraps the bytes in a temporary handle for the add call, and releases that handle here whether or
// not the add succeeds.
VYStatus AddExtensionBytes(ImageDescriptionHandle description, const void* bytes, size_t size, OSType type) {
    Handle h = nullptr;
    if (VYStatus err = PtrToHand(bytes, &h, static_cast<Size>(size))) return err;
    const VYStatus err = AddImageDescriptionExtension(description, h, type);
    DisposeHandle(h);
    return err;
}

}  // namespace

// Accepts both sample entry codes, whereas the image description check further down accepts
// kAVCSampleEntryType alone. A description mapped from a kAVCSampleEntryTypeJvt3 entry keeps that
// code and so answers false there.
VYStatus AVCUtilsVerifyAVCSampleEntryType(OSType type, Boolean* isAVC) {
    if (!isAVC) return kErrParam;
    *isAVC = type == kAVCSampleEntryType || type == kAVCSampleEntryTypeJvt3;
    return kErrNone;
}

// The code sits in bytes 4 to 7, so 8 bytes are enough to answer; the rest of the entry is not
// examined.
VYStatus AVCUtilsVerifyAVCSampleEntry(Handle entry, Boolean* isAVC) {
    if (!entry || !*entry || !isAVC || GetHandleSize(entry) < 8) return kErrParam;
    return AVCUtilsVerifyAVCSampleEntryType(LoadBE32(*entry + 4), isAVC);
}

VYStatus AVCUtilsVerifyImageDescriptionType(OSType type, Boolean* isAVC) {
    if (!isAVC) return kErrParam;
    *isAVC = type == kAVCSampleEntryType;
    return kErrNone;
}

VYStatus AVCUtilsVerifyImageDescription(ImageDescriptionHandle description, Boolean* isAVC) {
    if (!description || !*description || !isAVC || GetHandleSize(description) < 8) return kErrParam;
    return AVCUtilsVerifyImageDescriptionType(LoadBE32(*description + kIDCodecType), isAVC);
}

// Appends one extension to `destination` as an atom, an 8-byte big-endian header followed by the
// payload. A 40-byte extension yields a 48-byte atom. The callers here count `index` from 1. An
// empty extension still produces a bare header, and `atomSize` is written only when everything was
// appended.
VYStatus AVCUtilsTransferImageDescriptionExtension(ImageDescriptionHandle description, Handle destination,
                                                   OSType extensionType, OSType atomType, long index,
                                                   UInt32* atomSize) {
    if (!description || !destination) return kErrParam;
    Handle extension = nullptr;
    if (VYStatus err = GetImageDescriptionExtension(description, &extension, extensionType, index)) return err;
    const Size size = GetHandleSize(extension);
    UInt8 header[8];
    StoreBE32(header, static_cast<UInt32>(8 + size));
    StoreBE32(header + 4, atomType);
    VYStatus err = PtrAndHand(header, destination, 8);
    if (err == kErrNone && size > 0) err = PtrAndHand(*extension, destination, size);
    DisposeHandle(extension);
    if (err == kErrNone && atomSize) *atomSize = static_cast<UInt32>(8 + size);
    return err;
}

// Starts from a zeroed fixed part, appends the atoms behind it, and fills in the fixed fields at
// the end. The source description is only read.
VYStatus AVCUtilsMapImageDescriptionToAVCSampleEntry(ImageDescriptionHandle description, Handle* entryOut) {
    if (!description || !entryOut) return kErrParam;
    ImageDescriptionFields fields;
    if (VYStatus err = GetImageDescriptionFields(description, &fields)) return err;
    Handle entry = NewHandleClear(static_cast<Size>(kImageDescriptionFixedSize));
    if (!entry) return kErrMemFull;
    // The decoder configuration is the one atom an entry cannot do without, so a failure here
    // abandons the whole entry. The optional atoms that follow do not change `err`.
    VYStatus err = AVCUtilsTransferImageDescriptionExtension(description, entry, kAVCConfigType, kAVCConfigType, 1,
                                                             nullptr);
    if (err == kErrNone) {
        long uuids = 0;
        if (CountImageDescriptionExtensionType(description, kUUIDType, &uuids) == kErrNone)
            for (long i = 1; i <= uuids; ++i)
                if (AVCUtilsTransferImageDescriptionExtension(description, entry, kUUIDType, kUUIDType, i, nullptr))
                    break;
        for (OSType type : {kPixelAspectType, kCleanApertureType})
            if (HasExtension(description, type))
                (void)AVCUtilsTransferImageDescriptionExtension(description, entry, type, type, 1, nullptr);
    }
    if (err != kErrNone) {
        DisposeHandle(entry);
        return err;
    }
    // The pointer is taken only after the last append, since growing a handle can move its block.
    // The size stored next depends on the same order.
    auto* p = reinterpret_cast<UInt8*>(*entry);
    StoreBE32(p + kIDSize, static_cast<UInt32>(GetHandleSize(entry)));
    StoreBE32(p + kIDCodecType, kAVCSampleEntryType);
    StoreBE16(p + kIDDataRefIndex, 1);
    // Dimensions and resolution come from `fields`, read at the start in native form, and are
    // stored big-endian. Frame count, depth and colour table ID are constants; 0xFFFF is -1,
    // meaning no colour table.
    StoreBE16(p + kIDWidth, static_cast<UInt16>(fields.width));
    StoreBE16(p + kIDHeight, static_cast<UInt16>(fields.height));
    StoreBE32(p + kIDHRes, static_cast<UInt32>(fields.hRes));
    StoreBE32(p + kIDVRes, static_cast<UInt32>(fields.vRes));
    StoreBE16(p + kIDFrameCount, 1);
    StoreBE16(p + kIDDepth, 24);
    StoreBE16(p + kIDClutID, 0xFFFF);
    *entryOut = entry;
    return kErrNone;
}

// Works on a duplicate, so the caller's entry keeps its contents. Failing to derive the extra
// extensions is tolerated, but failing to size or terminate the copy is not.
VYStatus AVCUtilsMapAVCSampleEntryToImageDescription(Handle entry, ImageDescriptionHandle* descriptionOut) {
    if (!entry || !*entry || !descriptionOut) return kErrParam;
    Handle description = entry;
    if (VYStatus err = HandToHand(&description)) return err;
    UInt32 declared = 0, trueSize = 0;
    Boolean extensions = false;
    if (VYStatus err = ISOUtils_TrueImageDescriptionSize(description, &declared, &trueSize, &extensions)) {
        DisposeHandle(description);
        return err;
    }
    // Bytes of the handle past the declared size are not part of the entry.
    if (VYStatus err = VYSetHandleSize(description, static_cast<Size>(declared))) {
        DisposeHandle(description);
        return err;
    }
    auto* p = reinterpret_cast<UInt8*>(*description);
    // Codes other than kAVCSampleEntryTypeJvt3 are rewritten to kAVCSampleEntryType.
    StoreBE32(p + kIDCodecType,
              LoadBE32(p + kIDCodecType) == kAVCSampleEntryTypeJvt3 ? kAVCSampleEntryTypeJvt3 : kAVCSampleEntryType);
    if (LoadBE16(p + kIDDataRefIndex) == 0) StoreBE16(p + kIDDataRefIndex, 1);
    // The entry's own resolution is overwritten with 72 dpi, which in 16.16 is 0x00480000.
    StoreBE32(p + kIDHRes, kResolution72);
    StoreBE32(p + kIDVRes, kResolution72);
    StoreBE16(p + kIDDepth, 24);
    StoreBE16(p + kIDClutID, 0xFFFF);
    // The derived extensions go in before the terminator: an extension added after it would lie
    // past the atom that ends the list.
    (void)AVCUtilsConvertCodecConfigurations(description);
    // The sizes compared here were measured before the conversion above, but `end` is read again
    // because added extensions may have lengthened the handle. The four zero bytes count towards
    // the size field, so a 140-byte description becomes 144.
    if (extensions && trueSize == declared) {
        const Size end = GetHandleSize(description);
        if (VYStatus err = VYSetHandleSize(description, end + 4)) {
            DisposeHandle(description);
            return err;
        }
        // The resize may have moved the block, so the earlier pointer must not be reused.
        p = reinterpret_cast<UInt8*>(*description);
        StoreBE32(p + end, 0);
        StoreBE32(p + kIDSize, static_cast<UInt32>(end + 4));
    }
    *descriptionOut = description;
    return kErrNone;
}

// Adds 'colr' and 'pasp' only where the description has none, so values stored in the file win
// over derived ones. Returns kErrNone even if the decompressor supplied neither; errors mean the
// 'avcC' was missing or no decompressor could be opened.
VYStatus AVCUtilsConvertCodecConfigurations(ImageDescriptionHandle description) {
    if (!description) return kErrParam;
    const bool hasAspect = HasExtension(description, kPixelAspectType);
    Handle config = nullptr;
    if (VYStatus err = GetImageDescriptionExtension(description, &config, kAVCConfigType, 1)) return err;
    ComponentInstance decompressor = nullptr;
    if (OpenADefaultComponent(kDecompressorType, kAVCSampleEntryType, &decompressor) != kErrNone || !decompressor) {
        DisposeHandle(config);
        return kErrCantOpenHandler;
    }
    // Each query below passes the address of these bytes, so `config` must stay allocated and
    // unresized until both are done.
    const ByteCount configSize = static_cast<ByteCount>(GetHandleSize(config));
    const void* address = *config;
    // The decompressor answers in its own (native) order; extensions are stored big-endian.
    if (!HasExtension(description, kColourType)) {
        // The buffer works in both directions: it goes in holding the address of the 'avcC' bytes
        // and comes back holding the answer. The extra pointer-sized room lets it fit either.
        // configSize is the length of the data behind that address, not the length of the buffer.
        UInt8 value[kNCLCSize + sizeof(void*)] = {};
        std::memcpy(value, &address, sizeof address);
        ByteCount used = 0;
        if (VYGetComponentProperty(decompressor, kAVCPropertyClass, kNCLCType, configSize, value, &used) == kErrNone &&
            used == kNCLCSize) {
            UInt32 type;
            UInt16 primaries, transfer, matrix;
            std::memcpy(&type, value, 4);
            std::memcpy(&primaries, value + 4, 2);
            std::memcpy(&transfer, value + 6, 2);
            std::memcpy(&matrix, value + 8, 2);
            UInt8 colr[kNCLCSize];
            StoreBE32(colr, kNCLCType);
            StoreBE16(colr + 4, primaries);
            StoreBE16(colr + 6, transfer);
            StoreBE16(colr + 8, matrix);
            if (type == kNCLCType) (void)AddExtensionBytes(description, colr, sizeof colr, kColourType);
        }
    }
    if (!hasAspect) {
        UInt8 value[kPixelAspectSize + sizeof(void*)] = {};
        std::memcpy(value, &address, sizeof address);
        ByteCount used = 0;
        if (VYGetComponentProperty(decompressor, kAVCPropertyClass, kPixelAspectType, configSize, value, &used) ==
                kErrNone &&
            used == kPixelAspectSize) {
            UInt32 h, v;
            std::memcpy(&h, value, 4);
            std::memcpy(&v, value + 4, 4);
            // A zero on either side is not a usable ratio, so no extension is written for it.
            if (h != 0 && v != 0) {
                UInt8 pasp[kPixelAspectSize];
                StoreBE32(pasp, h);
                StoreBE32(pasp + 4, v);
                (void)AddExtensionBytes(description, pasp, sizeof pasp, kPixelAspectType);
            }
        }
    }
    CloseComponent(decompressor);
    DisposeHandle(config);
    return kErrNone;
}

// Returns the highest frame rate, in 16.16, at which a level can process frames of this size. The
// result is 0 for an empty frame, an unknown level or a frame above the level's size limit.
Fixed AVCUtilsCalculateBestFrameRate(UInt32 level, UInt32 width, UInt32 height) {
    struct LevelLimits {
        UInt32 level, maxFrameSize, maxMacroblockRate;
    };
    static constexpr LevelLimits kLevels[] = {
        {10, 99, 1485},        {kAVCLevel1b, 99, 1485}, {11, 396, 3000},      {12, 396, 6000},
        {13, 396, 11880},      {20, 396, 11880},        {21, 792, 19800},     {22, 1620, 20250},
        {30, 1620, 40500},     {31, 3600, 108000},      {32, 5120, 216000},   {40, 8192, 245760},
        {41, 8192, 245760},    {42, 8704, 522240},      {50, 22080, 589824},  {51, 36864, 983040},
    };
    // Sizes are counted in 16 by 16 macroblocks, rounded up: 1920 by 1080 gives 120 * 68 = 8160.
    // The sum is done in 64 bits so that adding 15 to a very large dimension cannot wrap.
    const UInt64 frameSize = ((UInt64(width) + 15) / 16) * ((UInt64(height) + 15) / 16);
    if (frameSize == 0) return 0;
    for (const LevelLimits& l : kLevels)
        if (l.level == level)
            return frameSize > l.maxFrameSize ? 0
                                              : FixDiv(static_cast<Fixed>(l.maxMacroblockRate),
                                                       static_cast<Fixed>(frameSize));
    return 0;
}

// Opens the default H.264 compressor, configures it and asks it for its settings block, which the
// caller then owns. The second parameter is unnamed and has no effect. A usage of -1 leaves the
// compressor's own setting alone.
VYStatus AVCCodecManufactureSettingsExtended(UInt32 profile, UInt32, SInt32 usage, Handle* settingsOut) {
    if (!settingsOut) return kErrParam;
    ComponentInstance compressor = nullptr;
    if (OpenADefaultComponent(kCompressorType, kAVCSampleEntryType, &compressor) != kErrNone || !compressor)
        return kErrCantOpenHandler;
    VYStatus err = VYSetComponentProperty(compressor, kH264PropertyClass, FourCC("prof"), 4, &profile);
    if (err == kErrNone && usage != -1)
        err = VYSetComponentProperty(compressor, kH264PropertyClass, FourCC("usag"), 4, &usage);
    // The settings are read only after both properties went in, because the block is meant to
    // reflect them. *settingsOut stays untouched on any failure.
    if (err == kErrNone) {
        Handle settings = NewHandle(0);
        err = settings ? ImageCodecGetSettings(compressor, settings) : kErrMemFull;
        if (err == kErrNone)
            *settingsOut = settings;
        else
            DisposeHandle(settings);
    }
    CloseComponent(compressor);
    return err;
}

VYStatus AVCCodecManufactureSettings(UInt32 profile, Handle* settings) {
    return AVCCodecManufactureSettingsExtended(profile, 0, -1, settings);
}

// Each bit in `flags` selects one option to store as a child atom; options whose bit is clear are
// left out. With 0x41 the container gets a 1-byte 'prof' and an 8-byte 'drlm'. Flags of 0 produce
// an empty container and still succeed.
VYStatus MP4VCodecManufactureSettings(const MP4VCodecOptions* options, UInt32 flags, VYAtomContainer* containerOut) {
    if (!containerOut || !options) return kErrParam;
    VYAtomContainer container = nullptr;
    if (VYStatus err = VYNewAtomContainer(&container)) return err;
    auto word = [](UInt8* at, UInt32 v) { StoreBE32(at, v); };
    // Floats are stored as their 32-bit pattern rather than converted to an integer, so 1.0 is
    // written as 3F 80 00 00.
    auto floatBits = [](float f) {
        UInt32 bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    };
    // `bit` is the option's flag, and `size` says how many of the 8 bytes are written out.
    // Multi-byte values must go in through `word` so that they are big-endian.
    struct Item {
        UInt32 bit;
        OSType type;
        UInt8 bytes[8];
        int32_t size;
    };
    Item items[10] = {};
    items[0] = {0x01, FourCC("prof"), {options->profile}, 1};
    items[1] = {0x02, FourCC("m4pl"), {options->profileLevel}, 1};
    items[2] = {0x04, FourCC("mode"), {options->mode}, 1};
    items[3] = {0x08, FourCC("rsmk"), {options->resyncMarker}, 1};
    items[4] = {0x10, FourCC("pdur"), {}, 4};
    word(items[4].bytes, options->maxPacketDuration);
    items[5] = {0x20, FourCC("psiz"), {}, 4};
    word(items[5].bytes, options->maxPacketSize);
    items[6] = {0x40, FourCC("drlm"), {}, 8};
    word(items[6].bytes, floatBits(options->dataRateLimit));
    word(items[6].bytes + 4, options->dataRateLimitWindow);
    items[7] = {0x80, FourCC("cblm"), {}, 8};
    word(items[7].bytes, options->bufferLimit);
    word(items[7].bytes + 4, options->bufferLimitWindow);
    // 'drop' goes in before 'rlax'; neither insertion's status is kept.
    items[8] = {0x200, FourCC("drop"), {options->drop}, 1};
    items[9] = {0x100, FourCC("rlax"), {}, 4};
    word(items[9].bytes, floatBits(options->relax));
    for (int i = 0; i < 10; ++i) {
        if (!(flags & items[i].bit)) continue;
        const VYStatus err = VYInsertChild(container, kParentAtomIsContainer, items[i].type, 1, 0, items[i].size,
                                           items[i].bytes, nullptr);
        // The position in the array decides how errors count: the first eight items are fatal and
        // dispose of the container, the last two are not. A new option that must not fail silently
        // therefore belongs before index 8, with this bound and the array size adjusted.
        if (err != kErrNone && i < 8) {
            VYDisposeAtomContainer(container);
            return err;
        }
    }
    *containerOut = container;
    return kErrNone;
}
