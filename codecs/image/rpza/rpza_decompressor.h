// The RPZA decompressor ('imdc'/'rpza'), on the image codec base: the base queues the frames and calls back
// Preflight, Initialize, BeginBand, DrawBand and EndBand; the component answers the size query, trimming
// and description equivalence itself.
//
// Threads: BeginBand runs on the caller's thread while an earlier frame's DrawBand may run on the video
// decode task. The remap table of 8-bit destinations is refreshed and read under the instance's remap
// lock, so a refresh never moves the table under a decoder.
#pragma once

#include <mutex>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/rpza/rpza_format.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr UInt32 kRPZACodecVersion = 0x0003001F;
inline constexpr OSType kRPZACodecSubType = FourCC("rpza");
inline constexpr SInt16 kRPZACodecInfoID = -19129;

struct RPZADecompressorGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    StillRemapTable remap;              // 8-bit destinations only; its lock flag is `remap.locked`
    RPZADecodeProc decoder = nullptr;   // chosen on a frame's first band, kept for its later bands
    const UInt8* frameStart = nullptr;  // the frame whose first band began last: where its data lies
    const UInt8* frameEnd = nullptr;    // (its end is the read limit of its bands)
    std::mutex remapLock;               // held while the table is refreshed and while a decoder reads it
};

// The user area of each frame record.
struct RPZAFrameRecord {
    int32_t blockRowAdvance;  // destination bytes from one block row to the next
    int16_t width;            // pixels counted into blocks across
    int16_t bandHeight;
    RPZADecodeProc decoder;
    int32_t dataSize;      // the decompress parameters' buffer size
    const UInt8* dataEnd;  // just past the frame's data: the decoders' read limit
    int32_t firstLine;     // the band's first destination line below the destination's top-left corner
};

extern const ComponentRegistration kRPZADecompressorRegistration;
VYStatus RPZA_DComponentDispatch(ComponentParameters* params, void* storage);

// The routines (rpza_decompress_routines.cpp).
VYStatus RPZA_DOpen(RPZADecompressorGlobals*, ComponentInstance self);
VYStatus RPZA_DClose(RPZADecompressorGlobals* g, ComponentInstance self);
VYStatus RPZA_DVersion(RPZADecompressorGlobals*);
VYStatus RPZA_DGetCodecInfo(RPZADecompressorGlobals* g, CodecInfo* info);
VYStatus RPZA_DBusy(RPZADecompressorGlobals* g, ImageSequence seq);
VYStatus RPZA_DGetCompressedImageSize(RPZADecompressorGlobals*, ImageDescriptionHandle desc, Ptr data,
                                             int32_t bufferSize, ICMDataProcRecord* dataProc, int32_t* size);
VYStatus RPZA_DGetSimilarity(RPZADecompressorGlobals*, PixMapHandle, const Rect*,
                                    ImageDescriptionHandle, Ptr, Fixed*);
VYStatus RPZA_DTrimImage(RPZADecompressorGlobals*, ImageDescriptionHandle desc, Ptr input,
                                int32_t inputSize, ICMDataProcRecord* dataProc, Ptr output,
                                int32_t outputSize, ICMFlushProcRecord* flushProc, Rect* trimRect,
                                ICMProgressProcRecord* progress);
VYStatus RPZA_DIsImageDescriptionEquivalent(RPZADecompressorGlobals*, ImageDescriptionHandle,
                                                   Boolean* equivalent);
VYStatus RPZA_DPreflight(RPZADecompressorGlobals* g, CodecDecompressParams* p);
VYStatus RPZA_DInitialize(RPZADecompressorGlobals*, BaseCodecCapabilities* caps);
VYStatus RPZA_DBeginBand(RPZADecompressorGlobals* g, CodecDecompressParams* p,
                                BaseCodecBandRecord* band, uint32_t flags);
VYStatus RPZA_DDrawBand(RPZADecompressorGlobals* g, BaseCodecBandRecord* band);
VYStatus RPZA_DEndBand(RPZADecompressorGlobals*, BaseCodecBandRecord*, VYStatus, int16_t);
VYStatus RPZA_DQueueStarting(RPZADecompressorGlobals* g);
VYStatus RPZA_DQueueStopping(RPZADecompressorGlobals* g);
