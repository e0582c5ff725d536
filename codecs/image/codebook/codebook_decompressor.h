// The codebook video decompressor ('imdc'/'cvid'), on the image codec base: the base queues the frames and
// calls back Preflight, Initialize, BeginBand, DrawBand, EndBand and the queue calls. The component draws
// into 8-bit indexed (dithered through the remap table), 8-bit grey, 16-bit, 32-bit and the packed 4:2:2
// formats 'yuvs', 'yuvu' and '2vuy', at the image's size, doubled or halved, and keeps each strip's two
// codebooks, expanded for the destination, from frame to frame in three strip slots.
//
// Threads: the base runs the band calls of one instance one at a time (a BeginBand never beside a DrawBand
// of the same instance), DrawBand possibly on the video decode task; the remap table is locked while a
// queue of frames is worked through.
#pragma once

#include <cstdint>

#include "codecs/image/codebook/codebook_decode.h"
#include "host/components/components.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

// The three strip slots of 8192 bytes.
struct VQCodeBookContext {
    UInt8* slots[3] = {};
};
// Allocates the three slots (contents undefined): 0, or -108 with every slot released.
VYStatus MakeCodeBookContext(VQCodeBookContext* context);
void DisposeCodeBookContext(VQCodeBookContext* context);

inline constexpr int32_t kVQWantedFormatsBytes = 132;

struct VQGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    VQCodeBookContext codeBooks;
    RemapTableHandle remapTable = nullptr;
    UInt8 scaleMode = 0;  // VQScale
    bool remapLocked = false;
    CTabHandle colorTable = nullptr;  // the image's (reversed for grey images), kept until Close
    Handle wantedFormats = nullptr;   // the zero-ended list of destination formats Preflight hands out
    UInt8* yuvTables = nullptr;       // kVQYUVTableBytes, made by the first BeginBand into a packed format
    GDHandle remapDevice = nullptr;   // a device of the destination's depth for 16- and 32-bit lookups
    Handle staging = nullptr;         // whole blocks of a destination that ends inside one
};

// The codec's part of the base's band record, filled by BeginBand and read by DrawBand.
struct VQBandRecord {
    OSType format;       // 8, 16, 32, 40, 'yuvs', 'yuvu', '2vuy'
    int32_t dataSize;    // the decompress parameters' buffer size
    int16_t bandWidth;   // destination rectangle plus the extension
    int16_t bandHeight;
    UInt8 scaleMode;
    UInt8 spare;
    // Ours: the destination rectangle's own size, which the drawing must not pass.
    int16_t shownWidth;
    int16_t shownHeight;
    uint32_t frameSize;  // the frame's 24-bit size, read by BeginBand (0 when it could not be read)
    UInt8 greyEntries;   // 4-byte codebook entries are grey levels: the description has no colour table
};

extern const ComponentRegistration kVQDecompressorRegistration;
VYStatus VQ_DComponentDispatch(ComponentParameters* params, void* storage);

VYStatus VQ_DOpen(VQGlobals*, ComponentInstance self);
VYStatus VQ_DClose(VQGlobals* g, ComponentInstance self);
VYStatus VQ_DVersion(VQGlobals*);
VYStatus VQ_DGetCodecInfo(VQGlobals* g, CodecInfo* info);
VYStatus VQ_DBusy(VQGlobals* g, ImageSequence seq);
VYStatus VQ_DGetCompressedImageSize(VQGlobals*, ImageDescriptionHandle desc, Ptr data, int32_t bufferSize,
                                    ICMDataProcRecord* dataProc, int32_t* dataSize);
VYStatus VQ_DInitialize(VQGlobals*, BaseCodecCapabilities* capabilities);
VYStatus VQ_DPreflight(VQGlobals* g, CodecDecompressParams* params);
VYStatus VQ_DBeginBand(VQGlobals* g, CodecDecompressParams* params, BaseCodecBandRecord* band, uint32_t flags);
VYStatus VQ_DDrawBand(VQGlobals* g, BaseCodecBandRecord* band);
VYStatus VQ_DEndBand(VQGlobals*, BaseCodecBandRecord* band, VYStatus result, int16_t flags);
VYStatus VQ_DQueueStarting(VQGlobals* g);
VYStatus VQ_DQueueStopping(VQGlobals* g);
