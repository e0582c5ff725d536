// The routines every still-image and animation codec answers the same way: codec information from the
// component's 'cdci' resource, the image codec base opened below a base-delegating codec, Busy,
// GetCompressionTime, Initialize, the colour remap table locked while a queue of frames runs, image buffers
// for the pixel-format codecs, and the pixel formats three of them register when they open.
// The tables themselves are in still_tables.h.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "host/components/components.h"
#include "host/graphics/color_lookup.h"
#include "host/interfaces/imagecodec_types.h"

// ---- Codec information ----

// Depth bits of a codec information record's decompress and compress flags, as this bundle's 'cdci'
// resources state them.
inline constexpr uint32_t kStillCodecDoes1 = 1u << 0;
inline constexpr uint32_t kStillCodecDoes2 = 1u << 1;
inline constexpr uint32_t kStillCodecDoes4 = 1u << 2;
inline constexpr uint32_t kStillCodecDoes8 = 1u << 3;
inline constexpr uint32_t kStillCodecDoes16 = 1u << 4;
inline constexpr uint32_t kStillCodecDoes32 = 1u << 5;
// Compress-flag bits the standard compression dialogs read: the compressor codes frames against the
// frames before them (key frames and temporal quality apply), and it keeps to a data rate.
inline constexpr uint32_t kStillCodecDoesTemporal = 1u << 10;
inline constexpr uint32_t kStillCodecDoesRateLimit = 1u << 23;

// A stored 72-byte codec information record (big-endian) for a codec's 'cdci' resource.
struct StillCodecInfoSpec {
    std::string_view name;  // at most 31 characters
    uint16_t version;
    uint16_t revision;
    uint32_t decompressFlags;
    uint32_t compressFlags;
    uint32_t formatFlags;
};
consteval std::array<uint8_t, 72> StillCodecInfoRecord(const StillCodecInfoSpec& spec) {
    std::array<uint8_t, 72> r{};
    auto put16 = [&](size_t at, uint32_t v) {
        r[at] = static_cast<uint8_t>(v >> 8);
        r[at + 1] = static_cast<uint8_t>(v);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v >> 16);
        put16(at + 2, v & 0xFFFF);
    };
    if (spec.name.size() > 31) throw "codec information: the name is at most 31 characters";
    r[0] = static_cast<uint8_t>(spec.name.size());
    for (size_t i = 0; i < spec.name.size(); ++i)
        r[1 + i] = static_cast<uint8_t>(spec.name[i]);
    put16(32, spec.version);
    put16(34, spec.revision);
    put32(36, 0x62726E6B);  // 'brnk'
    put32(40, spec.decompressFlags);
    put32(44, spec.compressFlags);
    put32(48, spec.formatFlags);
    r[52] = 100;  // compression and decompression accuracy
    r[53] = 100;
    put16(60, 1);  // minimum height and width
    put16(62, 1);
    return r;
}

// The component's 'cdci' resource `id` into *info (GetCodecInfoResource).
VYStatus StillGetCodecInfo(ComponentInstance self, SInt16 id, CodecInfo* info);

// The subtype the instance was opened as (GetComponentInfo's status on failure).
VYStatus StillOpenedSubtype(ComponentInstance self, OSType* subtype);

// A codec-information id chosen by the subtype the codec was opened as.
struct StillCodecInfoId {
    OSType subtype;
    SInt16 id;
};
// The id of `subtype` in `ids`, else `otherwise` (0: none, which GetCodecInfo refuses with kErrParam).
SInt16 StillCodecInfoIdFor(std::span<const StillCodecInfoId> ids, OSType subtype, SInt16 otherwise = 0);

// ---- Opening the image codec base ----

// Opens the image codec base ('imdc'/'base') into *base and makes `self` its target; the status of the
// open or of the Target call (nothing stays open on failure).
VYStatus StillOpenBase(ComponentInstance self, ComponentInstance* base);

// The pattern of a codec that answers Target itself: the base opened and targeted at `self`, then *target
// preset to `self` and *preset to -1.
VYStatus StillOpenBaseWithOwnTarget(ComponentInstance self, ComponentInstance* base, ComponentInstance* target,
                                 SInt32* preset);
// Its Target: keeps the new target; the call is not passed on to the base.
VYStatus StillKeepTarget(ComponentInstance* target, ComponentInstance newTarget);

// ---- Small codec calls ----

// Busy of a base-delegating codec: the base's answer (0 without a base).
VYStatus StillBusyThroughBase(ComponentInstance base, ImageSequence sequence);

// GetCompressionTime: writes `spatial` as the spatial quality and 0 as the temporal quality and time,
// through whichever pointers are not null.
VYStatus StillCompressionTime(CodecQ spatial, CodecQ* spatialQuality, CodecQ* temporalQuality,
                                     uint32_t* time);
// The RPZA compressor's: the spatial quality is left alone, the temporal quality becomes its own low 16
// bits read as a signed number, the time 0.
VYStatus StillCompressionTimeKeepingSpatial(CodecQ* spatialQuality, CodecQ* temporalQuality,
                                                   uint32_t* time);

// Initialize of a base-delegating codec: the per-frame user area it wants and, for the codecs that draw
// into pool buffers, the multi-buffer flag; the base's other presets stay.
VYStatus StillInitialize(BaseCodecCapabilities* capabilities, int32_t userAreaSize, bool multiBuffer);

// The pixel size a decompressor of a file format with every depth asks of its destination: the
// description's own depth for 1-16 and the grey depths, 32 for 24 and 32; any other depth leaves
// current as it is.
int16_t StillWantedPixelSize(int16_t depth, int16_t current);

// ---- Compressors of every depth ----

// The format a pixel map's pixels are in: its four-char format, else its depth.
OSType StillSourceFormat(const PixMap& pm);
// The source a compressor of a file format with every depth asks for in PreCompress at the description's
// depth: 1-8 and the grey depths 33-36 as they stand; for 24 and 32 a 64-bit, 48-bit or 32-bit-with-alpha
// source as it is, else 32-bit pixels; for 40 16-bit grey as it is, else 8-bit grey. Other depths:
// kErrCodecNothingToBlit.
VYStatus StillWantedSource(int16_t depth, OSType source, CodecCompressParams* p);
// The bits a pixel takes at the description's depth from that source, for size estimates; 0 for a depth
// StillWantedSource refuses.
uint32_t StillCompressedBitsPerPixel(int16_t depth, OSType source);

// ---- Colour remap table ----

// The table an RPZA or FLC decompressor keeps for 8-bit destinations, and whether it holds it locked.
struct StillRemapTable {
    RemapTableHandle table = nullptr;
    bool locked = false;
};
// QueueStarting: locks a table not yet locked, noting the lock only when it succeeded. Always 0.
VYStatus StillQueueStarting(StillRemapTable* remap);
// QueueStopping: unlocks a locked table. Always 0.
VYStatus StillQueueStopping(StillRemapTable* remap);
// Close: unlocks the table if locked, then disposes it.
void StillDisposeRemapTable(StillRemapTable* remap);

// ---- Image buffers ----

// How a pixel-format codec lays out its image buffer: bytes per pixel, and the multiple row bytes are
// rounded up to (1 for none).
struct StillBufferLayout {
    int32_t bytesPerPixel;
    int32_t rowAlignment = 1;
};
// NewImageBufferMemory: a block of height x row bytes for the image description's size, given to the
// destination pixel map as its base address and row bytes (the full 32-bit value), its pack size and
// resolutions cleared. The sizes are multiplied in 64 bits: a size of no pixels, or a description that
// cannot be read, is kErrParam; more pixels than the host's graphics worlds take, or a failed allocation,
// kErrMemFull with the pixel map left as it was.
VYStatus StillNewImageBufferMemory(CodecDecompressParams* params, StillBufferLayout layout);
// DisposeMemory: frees such a block (null passes). Always 0.
VYStatus StillDisposeMemory(Ptr data);

// ---- Pixel formats ----

struct StillPixelFormat {
    OSType format;
    uint32_t formatFlags;
    int16_t bitsPerPixel;
    Fixed defaultGammaLevel;  // 0: none
};
inline constexpr Fixed kStillGamma22 = 0x00023333;  // 2.2

extern const StillPixelFormat kCMYKPixelFormats[1];
extern const StillPixelFormat kR408PixelFormats[2];
extern const StillPixelFormat kSixteenDeepPixelFormats[4];

// Registers each format in order, refilling one zero-filled record between calls: its size, format flags,
// bits per pixel of the first plane and default gamma (the component count and size the host may already
// hold for the format are kept). When the record cannot be allocated nothing is registered (the codec
// opens all the same).
void StillRegisterPixelFormats(std::span<const StillPixelFormat> formats);
