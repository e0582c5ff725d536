/*
 * Answers codec calls that come down to a fixed reply, a choice by depth or subtype, or a few host
 * calls. State stays with the caller: the remap table and its lock flag in StillRemapTable, the
 * image buffer in the destination pixel map. StillQueueStarting and StillQueueStopping pair up
 * around a run of frames, and StillDisposeRemapTable ends the table's life. A block from
 * StillNewImageBufferMemory is released through StillDisposeMemory. StillWantedSource and
 * StillCompressedBitsPerPixel switch on the same depths and source formats, so a change to one has
 * to be made in the other.
 */
#include "codecs/image/common/still_frame.h"

#include <cstring>

#include "codecs/common/codec_info_resource.h"
#include "host/components/component_kit.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

VYStatus StillGetCodecInfo(ComponentInstance self, SInt16 id, CodecInfo* info) {
    return GetCodecInfoResource(self, id, info);
}

VYStatus StillOpenedSubtype(ComponentInstance self, OSType* subtype) {
    ComponentDescription description{};
    // On failure *subtype keeps its old value, so the caller must look at the status before using
    // it.
    if (VYStatus err = GetComponentInfo(self, &description, nullptr, nullptr, nullptr)) return err;
    *subtype = description.componentSubType;
    return kErrNone;
}

SInt16 StillCodecInfoIdFor(std::span<const StillCodecInfoId> ids, OSType subtype, SInt16 otherwise) {
    // The first match wins, so a subtype listed twice gets the earlier id.
    for (const StillCodecInfoId& entry : ids)
        if (entry.subtype == subtype) return entry.id;
    return otherwise;
}

VYStatus StillOpenBase(ComponentInstance self, ComponentInstance* base) {
    return OpenBaseComponent(self, kImageDecompressorComponentType, kImageCodecBaseSubType, base);
}

VYStatus StillOpenBaseWithOwnTarget(ComponentInstance self, ComponentInstance* base, ComponentInstance* target,
                                 SInt32* preset) {
    // *target and *preset are written only once the base is open; on failure both keep their old
    // values.
    if (VYStatus err = StillOpenBase(self, base)) return err;
    *target = self;
    *preset = -1;
    return kErrNone;
}

VYStatus StillKeepTarget(ComponentInstance* target, ComponentInstance newTarget) {
    *target = newTarget;
    return kErrNone;
}

VYStatus StillBusyThroughBase(ComponentInstance base, ImageSequence sequence) {
    return base ? ImageCodecBusy(base, sequence) : 0;
}

VYStatus StillCompressionTime(CodecQ spatial, CodecQ* spatialQuality, CodecQ* temporalQuality,
                                     uint32_t* time) {
    if (spatialQuality) *spatialQuality = spatial;
    if (temporalQuality) *temporalQuality = 0;
    if (time) *time = 0;
    return kErrNone;
}

VYStatus StillCompressionTimeKeepingSpatial(CodecQ*, CodecQ* temporalQuality, uint32_t* time) {
    // The value is both input and output: 0x00010200 becomes 0x200, and 0x0000FFFF is read as -1
    // and sign-extended.
    if (temporalQuality)
        *temporalQuality =
            static_cast<CodecQ>(static_cast<int32_t>(static_cast<int16_t>(*temporalQuality & 0xFFFF)));
    if (time) *time = 0;
    return kErrNone;
}

OSType StillSourceFormat(const PixMap& pm) {
    // Both kinds of answer share one OSType, so a map that gives only a depth of 32 matches none
    // of the four-char tests in the functions below.
    return pm.pixelFormat ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
}

VYStatus StillWantedSource(int16_t depth, OSType source, CodecCompressParams* p) {
    CodecCapabilities* caps = p->capabilities;
    // Depth 16 has no case here: it ends in the default with nothing written to the parameters.
    switch (depth) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 33:
        case 34:
        case 36:
            caps->wantedPixelSize = depth;
            return kErrNone;
        case 24:
        case 32:
            // Only one of the two requests is written. With a deep source the wanted pixel size
            // keeps whatever value it had, so the caller sets the defaults beforehand.
            if (source == FourCC("b64a") || source == FourCC("b48r") || source == FourCC("b32a"))
                p->wantedSourcePixelType = source;
            else
                caps->wantedPixelSize = 32;
            return kErrNone;
        case 40:
            if (source == FourCC("b16g"))
                p->wantedSourcePixelType = source;
            else
                caps->wantedPixelSize = 40;
            return kErrNone;
        default:
            return kErrCodecNothingToBlit;
    }
}

uint32_t StillCompressedBitsPerPixel(int16_t depth, OSType source) {
    switch (depth) {
        case 1:
        case 2:
        case 4:
        case 8:
            return static_cast<uint32_t>(depth);
        case 33:
        case 34:
        case 36:
            // Grey depths are stored as 32 plus the bits per pixel: 36 gives 4, 33 gives 1.
            return static_cast<uint32_t>(depth - 32);
        case 24:
        case 32:
            // A 'b32a' source needs no test of its own, as its 32 bits equal the fallback.
            return source == FourCC("b64a") ? 64 : source == FourCC("b48r") ? 48 : 32;
        case 40:
            return source == FourCC("b16g") ? 16 : 8;
        default:
            return 0;
    }
}

int16_t StillWantedPixelSize(int16_t depth, int16_t current) {
    // Depth 33 is not listed, unlike 34 and 36, and so returns current.
    switch (depth) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 34:
        case 36:
        case 40:
            return depth;
        case 24:
        case 32:
            return 32;
        default:
            return current;
    }
}

VYStatus StillInitialize(BaseCodecCapabilities* capabilities, int32_t userAreaSize, bool multiBuffer) {
    if (!capabilities) return kErrParam;
    capabilities->frameStorageSize = userAreaSize;
    // The flag is only ever set here; with multiBuffer false the value the base put there stays.
    if (multiBuffer) capabilities->drawsIntoPoolBuffers = 1;
    return kErrNone;
}

VYStatus StillQueueStarting(StillRemapTable* remap) {
    // The locked flag makes repeated calls take a single lock, and a failed lock is not reported
    // but leaves the flag false, so that StillQueueStopping does not undo a lock that was never
    // taken.
    if (remap->table && !remap->locked && LockRemapTable(remap->table, true) == kErrNone) remap->locked = true;
    return kErrNone;
}

VYStatus StillQueueStopping(StillRemapTable* remap) {
    if (remap->locked) {
        LockRemapTable(remap->table, false);
        remap->locked = false;
    }
    return kErrNone;
}

void StillDisposeRemapTable(StillRemapTable* remap) {
    // The unlock comes first because it still needs the table. Clearing the pointer afterwards
    // turns a later StillQueueStarting into a no-op.
    StillQueueStopping(remap);
    DisposeRemapTable(remap->table);
    remap->table = nullptr;
}

VYStatus StillNewImageBufferMemory(CodecDecompressParams* params, StillBufferLayout layout) {
    if (!params || layout.bytesPerPixel <= 0 || layout.rowAlignment <= 0) return kErrParam;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(params->imageDescription, &fields)) return err;
    if (fields.width <= 0 || fields.height <= 0) return kErrParam;
    const int64_t width = fields.width;
    const int64_t height = fields.height;
    // This bound also keeps the byte count below from overflowing, so it has to come before the
    // multiplication by row bytes.
    if (width * height > kGWorldMaxPixels) return kErrMemFull;
    int64_t rowBytes = width * layout.bytesPerPixel;
    // Rounds up to the next multiple: 101 pixels of 4 bytes are 404, and with an alignment of 16
    // that makes 26 x 16 = 416.
    rowBytes = (rowBytes + layout.rowAlignment - 1) / layout.rowAlignment * layout.rowAlignment;
    const int64_t bytes = rowBytes * height;  // at most 2^26 pixels of a few bytes: well inside Size
    Ptr block = NewPtr(static_cast<Size>(bytes));
    if (!block) return MemErrorOr(kErrMemFull);
    // From here the pixel map carries the only pointer to the block. Nothing in the map is touched
    // before the allocation has succeeded.
    params->dstPixMap.baseAddr = block;
    VYSetPixMapPtrRowBytes(&params->dstPixMap, static_cast<int32_t>(rowBytes));
    params->dstPixMap.packSize = 0;
    params->dstPixMap.hRes = 0;
    params->dstPixMap.vRes = 0;
    return kErrNone;
}

VYStatus StillDisposeMemory(Ptr data) {
    DisposePtr(data);
    return kErrNone;
}

const StillPixelFormat kCMYKPixelFormats[1] = {{FourCC("cmyk"), 0, 32, 0}};
const StillPixelFormat kR408PixelFormats[2] = {
    {FourCC("r408"), kVYFormatInfoAlpha, 32, kStillGamma22},
    {FourCC("v408"), kVYFormatInfoAlpha, 32, kStillGamma22},
};
// The same four codes StillWantedSource lets through for depths 24, 32 and 40; their bit counts
// agree with StillCompressedBitsPerPixel.
const StillPixelFormat kSixteenDeepPixelFormats[4] = {
    {FourCC("b64a"), kVYFormatInfoAlpha, 64, 0},
    {FourCC("b48r"), 0, 48, 0},
    {FourCC("b32a"), kVYFormatInfoMonochrome | kVYFormatInfoAlpha, 32, 0},
    {FourCC("b16g"), kVYFormatInfoMonochrome, 16, 0},
};

void StillRegisterPixelFormats(std::span<const StillPixelFormat> formats) {
    auto* info = reinterpret_cast<ICMPixelFormatInfo*>(NewPtrClear(sizeof(ICMPixelFormatInfo)));
    if (!info) return;
    for (const StillPixelFormat& format : formats) {
        // What the host already knows of the format beyond these fields (its component count and size)
        // stays: a worker over the format's pixels reads them.
        *info = ICMPixelFormatInfo{};
        // The size is filled in before the query so that the host can tell how large a record it
        // is given.
        info->size = sizeof(ICMPixelFormatInfo);
        if (ICMGetPixelFormatInfo(format.format, info) != kErrNone) {
            *info = ICMPixelFormatInfo{};
        } else {
            // Clears the entries of all planes, since only plane 0 is written below and old values
            // for the others would otherwise be registered again.
            std::memset(info->bitsPerPixel, 0, sizeof info->bitsPerPixel);
            std::memset(info->horizontalSubsampling, 0, sizeof info->horizontalSubsampling);
            std::memset(info->verticalSubsampling, 0, sizeof info->verticalSubsampling);
        }
        // Set again because the reset after a failed query has zeroed it.
        info->size = sizeof(ICMPixelFormatInfo);
        info->formatFlags = format.formatFlags;
        info->bitsPerPixel[0] = format.bitsPerPixel;
        info->defaultGammaLevel = format.defaultGammaLevel;
        // The status is ignored, so one refused format does not keep the rest from being
        // registered.
        ICMSetPixelFormatInfo(format.format, info);
    }
    DisposePtr(reinterpret_cast<Ptr>(info));
}
