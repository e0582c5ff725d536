// Default settings of the standard image compression component (one rule, SelectDefaults, for images,
// pixel maps and motion) and the codec depth lists its texts and menus are built from.
#include <cstdlib>
#include <cstring>

#include "compression/image/std_image_internal.h"
#include "host/components/component_kit.h"
#include "host/icm/codec_lookup.h"

namespace stdimage {

namespace {

// Spatial and temporal quality both start at this value. SelectDefaults then lets
// GetCompressionTime adjust them to what the chosen codec can do.
constexpr CodecQ kNormalQuality = 0x200;
constexpr CodecQ kLowQuality = 0x100;

// The sequence items image defaults remove and motion defaults make, in this order.
constexpr OSType kSequenceItems[] = {
    kSCTemporalSettingsType,       kSCDataRateSettingsType,    kSCMultiPassSourceOptimisationType,
    kSCMaxFrameRateType,           kSCPartialSyncIntervalType, kSCFrameReorderingType,
    kSCMultiPassEncodingType,      kSCDataRateLimitsType,      kSCStartEndFlagsType,
};

// A record that is already in the chain keeps its contents, so choosing defaults twice neither
// duplicates a record nor resizes it. A negative index from FindChainRecord means the type is
// absent.
VYStatus EnsureRecord(StdCGlobals* g, OSType type, uint32_t size) {
    if (FindChainRecord(g->settingsState, type) >= 0) return kErrNone;
    return AppendChainRecord(g->settingsState, type, size);
}

// Each size has to match the variable SelectDefaults later passes to SCSetInfo for that type: one
// byte for a flag, two for the byte pairs. The closing 4 serves the maximum frame rate (a Fixed)
// and the partial sync interval (an int32_t).
uint32_t SequenceItemSize(OSType type) {
    switch (type) {
        case kSCTemporalSettingsType:
            return kSCTemporalSettingsSize;
        case kSCDataRateSettingsType:
            return kSCDataRateSettingsSize;
        case kSCDataRateLimitsType:
            return kSCDataRateLimitsSize;
        case kSCMultiPassSourceOptimisationType:
        case kSCFrameReorderingType:
            return 1;
        case kSCMultiPassEncodingType:
        case kSCStartEndFlagsType:
            return 2;
    }
    return 4;
}

// 1000 ms over a 16.16 frame rate, rounded to whole milliseconds; 0 for a rate of 0.
int32_t FrameDuration(Fixed frameRate) {
    if (frameRate <= 0) return 0;
    // The shift by 32 supplies 16 bits to cancel the rate's own fraction and 16 more for the
    // fraction of the result, which needs 64-bit arithmetic. For 12 frames a second, 0xC0000, q is
    // 5461333; adding half a unit and shifting gives 83 ms. Even the smallest rate, 1, gives
    // 65536000, which still fits the return type.
    const int64_t q = (int64_t{1000} << 32) / frameRate;  // 16.16
    return static_cast<int32_t>((q + 0x8000) >> 16);
}

// The depth flags of a codec's format flags, in list order: flag, depth, name string.
struct DepthFlag {
    uint32_t flag;
    int32_t depth;
    int16_t name;
};
// The order is that of the menu, not of the flag values: 24 bits (0x40) comes before 32 bits
// (0x20). Grey depths are stored as 32 plus the bit count, so 34, 36 and 40 mean 2, 4 and 8 bits
// of grey. The last column is a one-based index into the kSCDepthStrings list and must move with
// it.
constexpr DepthFlag kDepthFlags[] = {
    {0x1, 1, 5},     {0x100, 34, 6}, {0x2, 2, 7},    {0x200, 36, 8},  {0x4, 4, 9},
    {0x400, 40, 10}, {0x8, 8, 11},   {0x10, 16, 12}, {0x40, 24, 13},  {0x20, 32, 14},
};
// This mask and the next split the ten flags of kDepthFlags into two groups without overlap. The
// one-bit flag 0x1 counts with the greys, so a codec that offers just that depth is listed as
// grayscale.
constexpr uint32_t kColourDepthFlags = 0x7E;
constexpr uint32_t kGreyOrOneBitFlags = 0x701;

int32_t DepthOfFlag(uint32_t flag) {
    for (const DepthFlag& f : kDepthFlags)
        if (f.flag == flag) return f.depth;
    return 0;
}

// Lowest means first in the given order, not smallest in value. The result is a single flag, ready
// for DepthOfFlag, or 0 when none of the order's flags is set.
uint32_t LowestFlag(uint32_t flags, const uint32_t* order, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (flags & order[i]) return order[i];
    return 0;
}

void NameEntry(SCCodecDepthEntry* e, int32_t depth, int16_t nameIndex, ComponentInstance source) {
    e->depth = depth;
    Str255 name{};
    if (source) GetComponentIndString(source, name, kSCDepthStrings, nameIndex);
    // The name is a Pascal string with its length in the first byte. Clipping to 31 characters
    // keeps length and text within 32 bytes. Without a source the buffer stays zeroed, so the
    // entry gets an empty name but a valid depth.
    const uint8_t n = name[0] > 31 ? 31 : name[0];
    e->name[0] = n;
    std::memcpy(e->name + 1, name + 1, n);
}

}  // namespace

// Fills the settings chain with a codec, depth and qualities for a source of the given depth. A
// codecType of 0 lets the function choose; for motion the argument is overwritten in every case.
// The greyMark is 0 for colour or 32 for grey, and is added to the depth to form the stored grey
// depth.
VYStatus SelectDefaults(StdCGlobals* g, CodecType codecType, int16_t depth, int16_t greyMark, Boolean motion) {
    if (VYStatus err = EnsureRecord(g, kSCSpatialSettingsType, kSCSpatialSettingsSize)) return err;
    // The set of records is fixed before values are stored. Removing the sequence items for an
    // image matters as much as making them for motion, because ChooseContainerDefaults tells the
    // two apart by whether a temporal item can be read.
    for (OSType type : kSequenceItems) {
        if (motion) {
            if (VYStatus err = EnsureRecord(g, type, SequenceItemSize(type))) return err;
        } else {
            DeleteChainRecord(g->settingsState, type);
        }
    }
    if (depth == 0) depth = 8;
    int16_t storedDepth = depth;
    if (motion) {
        const Fixed frameRate = (g->preferenceFlags & kSCAllowZeroFrameRate) ? 0 : 0xC0000;
        int32_t keyFrameRate = 120;
        // Grey survives below 16 bits: depth 8 with mark 32 is stored as 40 with "smc ", depth 4
        // as 36 with "rle ". From 16 bits up the stored depth is replaced by 16, whatever the
        // source had, and key frames come every 24 frames instead of every 120.
        storedDepth = static_cast<int16_t>(depth + greyMark);
        if (depth < 8) {
            codecType = FourCC("rle ");
        } else if (depth < 16) {
            codecType = FourCC("smc ");
        } else {
            codecType = FourCC("rpza");
            storedDepth = 16;
            keyFrameRate = 24;
        }
        SCTemporalSettings temporal{kNormalQuality, frameRate, keyFrameRate};
        SCSetInfo(g->self, kSCTemporalSettingsType, &temporal);
        SCDataRateSettings rate{92160, FrameDuration(frameRate), kLowQuality, kLowQuality};
        SCSetInfo(g->self, kSCDataRateSettingsType, &rate);
        Fixed maxFrameRate = 0;
        SCSetInfo(g->self, kSCMaxFrameRateType, &maxFrameRate);
        uint8_t zero = 0, one = 1;
        SCSetInfo(g->self, kSCMultiPassSourceOptimisationType, &zero);
        int32_t partialSync = 0;
        SCSetInfo(g->self, kSCPartialSyncIntervalType, &partialSync);
        SCSetInfo(g->self, kSCFrameReorderingType, &one);
        uint8_t pair[2] = {0, 0};
        SCSetInfo(g->self, kSCMultiPassEncodingType, pair);
        SCDataRateLimits limits{};
        SCSetInfo(g->self, kSCDataRateLimitsType, &limits);
        SCSetInfo(g->self, kSCStartEndFlagsType, pair);
    } else {
        // A caller's codec is kept and only the depth is worked out. Without one, a source above 8
        // bits gets "jpeg" at 32, an 8-bit grey one "jpeg" at 40, and anything else "smc " at its
        // own depth plus the mark. With a given codec, a 16-bit source stays at 16.
        const bool given = codecType != 0;
        if (!given) {
            codecType = FourCC("jpeg");
            storedDepth = 32;
        }
        if (depth > 8) {
        } else if (depth == 8 && greyMark) {
            storedDepth = 40;
        } else {
            if (!given) codecType = FourCC("smc ");
            storedDepth = static_cast<int16_t>(depth + greyMark);
        }
    }
    SCSpatialSettings spatial{codecType, nullptr, storedDepth, kNormalQuality};
    SCSetInfo(g->self, kSCSpatialSettingsType, &spatial);
    // The settings are read back so that the codec and depth passed on are those the component now
    // holds, not those just proposed.
    if (VYStatus err = static_cast<VYStatus>(SCGetInfo(g->self, kSCSpatialSettingsType, &spatial)))
        return static_cast<int16_t>(err);
    SCTemporalSettings temporal{};
    const bool haveTemporal = SCGetInfo(g->self, kSCTemporalSettingsType, &temporal) == kErrNone;
    uint32_t time = 0;
    // No pixel map or rectangle is given, since the time itself is not used. The call is made for
    // its quality pointers, through which the codec's nearest supported values come back; storing
    // both records again afterwards keeps them. Without temporal settings a null pointer leaves
    // that quality out.
    if (VYStatus err = GetCompressionTime(nullptr, nullptr, spatial.depth, spatial.codecType, spatial.codec,
                                       &spatial.spatialQuality,
                                       haveTemporal ? &temporal.temporalQuality : nullptr, &time))
        return err;
    SCSetInfo(g->self, kSCSpatialSettingsType, &spatial);
    if (haveTemporal) SCSetInfo(g->self, kSCTemporalSettingsType, &temporal);
    return kErrNone;
}

VYStatus StdCDefaultPixMapSettings(StdCGlobals* g, PixMapHandle src, int16_t motion) {
    if (!src || !*src) {
        SelectDefaults(g, 0, 16, 0, motion != 0);
        return kErrNone;
    }
    const int16_t depth = (*src)->pixelSize;
    int16_t grey = 0;
    const CTabHandle table = (*src)->pmTable;
    // Standard grey colour tables carry a seed of 32 plus the depth, hence the range 33 to 40 for
    // 1 to 8 bits. An 8-bit map with seed 40 gets mark 32, and so "jpeg" at depth 40 as an image.
    // Deeper maps are not indexed, so their table is not consulted.
    if (depth <= 8 && table && *table && (*table)->ctSeed >= 33 && (*table)->ctSeed <= 40) grey = 32;
    SelectDefaults(g, 0, depth, grey, motion != 0);
    return kErrNone;
}

// Existing settings are left alone if they are complete for the job: a sequence needs both spatial
// and temporal items, an image just the spatial one. Otherwise defaults for 32 bits are chosen,
// giving "jpeg" at 32 for an image and "rpza" at 16 for a sequence.
VYStatus ChooseContainerDefaults(StdCGlobals* g) {
    const bool spatial = SCGetInfo(g->self, kSCSpatialSettingsType, nullptr) == kErrNone;
    const bool temporal = SCGetInfo(g->self, kSCTemporalSettingsType, nullptr) == kErrNone;
    if (g->forSequence ? (spatial && temporal) : spatial) return kErrNone;
    return SelectDefaults(g, 0, 32, 0, g->forSequence != 0);
}

// Builds the list in a single calloc block, which the caller owns and releases with free. On a
// memory failure the list stays null; with no known depth flag the result is a valid block with a
// count of 0.
VYStatus GetCodecDepthList(SCCodecDepthList** list, uint32_t formatFlags, Boolean withSpecials,
                        ComponentInstance nameSource) {
    *list = nullptr;
    const uint32_t flags = formatFlags & 0x77F;
    int n = 0;
    for (const DepthFlag& f : kDepthFlags) n += (flags & f.flag) ? 1 : 0;
    // The two special entries, "Best Depth" and the separator, both with depth 0, are added only
    // when there is a choice to make. The count must agree with the entries written below, as it
    // also sizes the block.
    const int count = (withSpecials && n >= 2) ? n + 2 : n;
    const size_t bytes = sizeof(int32_t) + static_cast<size_t>(count) * sizeof(SCCodecDepthEntry);
    auto* block = static_cast<SCCodecDepthList*>(std::calloc(1, bytes));
    if (!block) return kErrMemFull;
    block->count = count;
    SCCodecDepthEntry* e = block->entries;
    if (n == 1) {
        for (const DepthFlag& f : kDepthFlags)
            if (flags & f.flag) NameEntry(e, f.depth, (flags & kColourDepthFlags) ? 3 : 4, nameSource);
    } else if (n >= 2) {
        if (withSpecials) {
            NameEntry(e++, 0, 1, nameSource);
            NameEntry(e++, 0, 2, nameSource);
        }
        const uint32_t colour = flags & kColourDepthFlags;
        const uint32_t grey = flags & kGreyOrOneBitFlags;
        // Clearing the lowest set bit leaves 0 for a single flag, but also for no flag, so both
        // groups are tested for non-zero too. Flags 0x420 pass and become "Color" at 32 and
        // "Grayscale" at 40; 0x30 holds two colour depths and gets the full names instead.
        const bool onePair = n == 2 && (colour & (colour - 1)) == 0 && colour && (grey & (grey - 1)) == 0 && grey;
        if (onePair) {
            constexpr uint32_t kColourOrder[] = {0x2, 0x4, 0x8, 0x10, 0x20, 0x40};
            constexpr uint32_t kGreyOrder[] = {0x1, 0x100, 0x200, 0x400};
            NameEntry(e++, DepthOfFlag(LowestFlag(colour, kColourOrder, 6)), 3, nameSource);
            NameEntry(e++, DepthOfFlag(LowestFlag(grey, kGreyOrder, 4)), 4, nameSource);
        } else {
            for (const DepthFlag& f : kDepthFlags)
                if (flags & f.flag) NameEntry(e++, f.depth, f.name, nameSource);
        }
    }
    *list = block;
    return kErrNone;
}

}  // namespace stdimage
