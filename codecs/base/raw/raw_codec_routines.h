// The raw codec's instance record, its per-frame storage and its routines (the selector table and the
// dispatch entry are in raw_codec.cpp).
//
// One component serves both directions: registered as decompressor ('imdc') and compressor ('imco') for
// 'raw ' (whose frames' depth is the description's depth) and for the uncompressed formats whose codec type
// is the pixel format itself ('24BG', 'BGRA', 'RGBA', 'ABGR'); it learns which it is at open.
//
// Decompression stands on the image codec base: BeginBand fills the frame's band record and chooses one of
// four drawing paths (0 a rectangle copy procedure, 1 the projective path, 2 the resampling path, 3 the
// host's CopyBits); DrawBand draws with it. A frame may be begun while earlier frames still wait for their
// draw, so each frame's storage keeps what its draw reads: its own copy of the source pixel map, and
// counted references to the scratch memory, the source colour table and the remap table, released at
// EndBand. The instance replaces its own references when they no longer fit; what a queued frame holds
// stays valid until that frame ends.
#pragma once

#include <atomic>
#include <cstdint>

#include "codecs/base/raw/band_record.h"
#include "host/components/components.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

namespace raw {

inline constexpr uint32_t kRawCodecVersion = 0x00030026;
inline constexpr OSType kRawCodecType = FourCC("raw ");
inline constexpr SInt16 kRawCodecInfoResourceID = -19127;
// Largest block the codec allocates (whole sources, scratch memory, rows): the world's ceiling in bytes.
inline constexpr int64_t kRawAllocationCap = kGWorldMaxBytes;

// Something band records share with the instance: scratch memory, a colour table or a remap table, freed
// when the last holder lets go. The instance unlocks a remap table it locked before it lets go of it; the
// table's data does not move while any holder keeps it (nobody resizes a shared table).
struct RawShared {
    enum class Kind : uint8_t { kScratch, kColorTable, kRemapTable };
    std::atomic<int32_t> refs{1};
    Kind kind = Kind::kScratch;
    void* object = nullptr;  // the block, CTabHandle or RemapTableHandle
    uint32_t size = 0;       // scratch bytes
};
// A new holder of object (one reference), or null without memory (object is then not taken).
RawShared* RawSharedNew(RawShared::Kind kind, void* object, uint32_t size = 0);
RawShared* RawSharedRetain(RawShared* shared);  // null passes
void RawSharedRelease(RawShared* shared);       // null passes
// Releases *slot and stores next (already counted for the slot).
void RawSharedReplace(RawShared** slot, RawShared* next);
inline CTabHandle RawSharedTable(const RawShared* s) {
    return s != nullptr ? static_cast<CTabHandle>(s->object) : nullptr;
}
inline RemapTableHandle RawSharedRemap(const RawShared* s) {
    return s != nullptr ? static_cast<RemapTableHandle>(s->object) : nullptr;
}

// The instance record.
struct RAW_CDGlobals {
    ComponentInstance self;
    ComponentInstance base;
    ITabHandle inverseTable;  // the compressor's output inverse table
    RawShared* colorTable;  // indexed pixels' table: the source's (decompression), the output's (compression)
    GDHandle device;        // the compressor's bare output device
    RawShared* remapTable;  // source colours to the destination (or output)
    PixMap srcPixMap;       // the frame's source pixels (decompression), the caller's pixels (compression)
    PixMapHandle outPixMap;  // the compressor's output pixel map record
    uint8_t remapLocked;     // this instance locked remapTable (QueueStarting)
    OSType componentSubType;
    OSType componentType;
    RawShared* scratch;  // scratch memory of the band drawers (its size is the holder's)
};

// What the base keeps per queued frame for this codec (its user record).
struct RawFrameStorage {
    RawBandRecord record;
    PixMap srcPixMap;   // the frame's own copy; its colour table is the one colorTable holds
    int32_t availRows;  // source rows that lie wholly within the frame's data (all of them with a loader)
    RawShared* scratch;
    RawShared* colorTable;
    RawShared* remapTable;
};

// The source format of a frame: the description's depth for 'raw ', else its codec type.
uint32_t RawSourceFormat(OSType componentSubType, OSType codecType, int16_t depth);
// Bits per pixel of a format as the codec counts them: the grey depth codes 33..40 answer themselves.
int16_t RawPixelSize(uint32_t format);
// The source's bits per pixel: RawPixelSize, less 32 above 32 (grey depths count as 1 to 8 bits).
int16_t RawSourceBits(uint32_t format);

// The drawing path of a frame from what BeginBand knows (step 10 of its choice, before the copy
// procedure lookup of the last sub-step, which kRawPathTryCopyProc stands for).
inline constexpr int16_t kRawPathTryCopyProc = -1;
struct RawPathInputs {
    int32_t S;              // source bits per pixel
    int32_t D;              // destination pixel size
    int32_t M;              // opMode
    int32_t T;              // matrix type
    Fixed a, d;             // matrix [0][0] and [1][1]
    int32_t Q;              // accuracy (512 for a one-pixel source rectangle)
    bool dataProc;          // a data-loading procedure is given
    bool greyDevice;        // the current device shows 8-bit greys
    bool srcGreyTable;      // the source colour table's seed (low 16 bits) is 40
    uint32_t srcFormat;     // srcDepth
    int32_t width, height;  // destination rectangle
};
struct RawPathChoice {
    int16_t path;  // 1, 2, 3 or kRawPathTryCopyProc
    int32_t Q;     // accuracy after the choice (1023 on the resampling path)
};
RawPathChoice RawChoosePath(const RawPathInputs& in);

// The projective operation word of a copy mode (BeginBand's path-1 set-up), colour and quality included.
uint32_t RawSpanOperation(int16_t copyMode, int32_t Q, const RGBColor& opColor, uint32_t srcFormat,
                          uint32_t dstFormat, int16_t dstPixelSize, CTabHandle srcTable);

// The projective path: the band's matrix made to map pixel areas onto pixel areas (single precision),
// then the transform engine. LightningMatrix answers false when the matrix cannot be drawn (a first row
// with no linear part); nothing is drawn then.
bool LightningMatrix(const MatrixRecord& matrix, int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH,
                     float out[9]);
void LightningRawCodec(RawBandRecord* record);
// Whether the projective engine of this build draws between these formats in this transfer mode (paths
// that would need it and cannot have it draw through CopyBits instead).
bool RawProjectiveEngineDraws(uint32_t srcFormat, uint32_t dstFormat, int32_t transferMode, bool mask);

// Small operations.
VYStatus RAW_CDOpen(RAW_CDGlobals* g, ComponentInstance self);
VYStatus RAW_CDClose(RAW_CDGlobals* g, ComponentInstance self);
VYStatus RAW_CDVersion(RAW_CDGlobals* g);
VYStatus RAW_CDGetCodecInfo(RAW_CDGlobals* g, CodecInfo* info);
VYStatus RAW_CDBusy(RAW_CDGlobals* g, ImageSequence sequence);
VYStatus RAW_CDInitialize(RAW_CDGlobals* g, BaseCodecCapabilities* capabilities);
VYStatus RAW_CDQueueStarting(RAW_CDGlobals* g);
VYStatus RAW_CDQueueStopping(RAW_CDGlobals* g);
VYStatus RAW_CDEndBand(RAW_CDGlobals* g, BaseCodecBandRecord* band, VYStatus result, int16_t flags);

// Decompression.
VYStatus RAW_CDPreflight(RAW_CDGlobals* g, CodecDecompressParams* params);
VYStatus RAW_CDBeginBand(RAW_CDGlobals* g, CodecDecompressParams* params, BaseCodecBandRecord* band,
                                uint32_t flags);
VYStatus RAW_CDDrawBand(RAW_CDGlobals* g, BaseCodecBandRecord* band);

// Compression, trimming and size queries.
VYStatus RAW_CDPreCompress(RAW_CDGlobals* g, CodecCompressParams* params);
VYStatus RAW_CDBandCompress(RAW_CDGlobals* g, CodecCompressParams* params);
VYStatus RAW_CDTrimImage(RAW_CDGlobals* g, ImageDescriptionHandle desc, Ptr inData,
                                int32_t inBufferSize, ICMDataProcRecord* dataProc, Ptr outData,
                                int32_t outBufferSize, ICMFlushProcRecord* flushProc, Rect* trimRect,
                                ICMProgressProcRecord* progressProc);
VYStatus RAW_CDGetCompressedImageSize(RAW_CDGlobals* g, ImageDescriptionHandle desc, Ptr data,
                                             int32_t bufferSize, ICMDataProcRecord* dataProc,
                                             int32_t* dataSize);
VYStatus RAW_CDGetMaxCompressionSize(RAW_CDGlobals* g, PixMapHandle src, const Rect* srcRect,
                                            int16_t depth, CodecQ quality, int32_t* size);
VYStatus RAW_CDGetCompressionTime(RAW_CDGlobals* g, PixMapHandle src, const Rect* srcRect,
                                         int16_t depth, CodecQ* spatialQuality, CodecQ* temporalQuality,
                                         uint32_t* time);
VYStatus RAW_CDGetSimilarity(RAW_CDGlobals* g, PixMapHandle src, const Rect* srcRect,
                                    ImageDescriptionHandle desc, Ptr data, Fixed* similarity);

// Bytes of one stored row of a raw frame of depth d (1-32, 33-40 grey): 3 x width at 24 bits, else rows
// padded to 4 bytes; 0 for a depth outside the format.
int64_t RawFrameRowBytes(int32_t depth, int32_t width);

}  // namespace raw
