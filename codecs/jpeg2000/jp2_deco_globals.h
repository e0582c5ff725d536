// The JPEG 2000 decompressor's instance record and the routines of its selector table.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <openjpeg.h>

#include "codecs/jpeg2000/jp2_header.h"
#include "codecs/jpeg2000/jp2_memory.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr uint32_t kJP2DecompressorVersion = 0x2000A;
inline constexpr SInt16 kJP2CodecInfoID = -18069;
inline constexpr OSType kJP2CodecSubType = FourCC("mjp2");

enum JP2DecodingMode : int32_t {
    kJP2ModeUndecided = 0,
    kJP2ModeFile = 1,        // a JP2 file assembled from the 'jp2h' extension and the sample
    kJP2ModeCodeStream = 2,  // the sample as a bare code-stream, tile by tile, possibly reduced
};

struct JP2DecoGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    ComponentInstance target = nullptr;
    int32_t mode = kJP2ModeUndecided;
    uint8_t codeStreamOpen = 0;
    opj_codec_t* codeStream = nullptr;  // the kit's decoder of the current frame
    int32_t width = 0, height = 0, depth = 0;
    Rect destRect{};
    // From SIZ and COD.
    JP2MainHeader header{};
    int32_t components = 0;  // at most 4
    int32_t levels = 0;      // resolution levels: decomposition levels + 1
    int32_t layers = 0;
    int32_t decodedWidth = 0, decodedHeight = 0;
    int32_t levelsKept = 0;
    int32_t reduction = 0;  // resolution levels discarded
    Rect displayable{};
    int32_t discardLevel = 0;  // "jp2DiscardLevel"
    Ptr data = nullptr;
    int32_t dataSize = 0;
    int32_t dataOffset = 0;  // 8 past a 'jp2c' box header when the description has 'jp2h'
    // The samples are whole JP2 files (as ffmpeg writes them, the description without 'jp2h'): their
    // own header box decides the mode, the code-stream mode reads their 'jp2c' box's contents (at
    // the data offset) and the JP2 mode reads each sample as the file.
    uint8_t wholeFileSamples = 0;
    std::unique_ptr<jp2c_mem_source> codeStreamSource;
    int32_t jp2HeaderLength = 0;
    std::unique_ptr<kdm_simple_mem_source> fileSource;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    // Where the frame's pixels go: the band's first pixel, its rows, and the pixels that fit.
    UInt8* destination = nullptr;
    int32_t destinationRowBytes = 0;
    int32_t destinationPixelSize = 0;
    int32_t drawableWidth = 0, drawableHeight = 0;
    // The kit's messages, collected per instance.
    kd_core_message_collector errors;
    kd_message_collector warnings;
};

VYStatus JP2DecoOpen(JP2DecoGlobals*, ComponentInstance self);
VYStatus JP2DecoClose(JP2DecoGlobals* g, ComponentInstance self);
VYStatus JP2DecoVersion(JP2DecoGlobals*);
VYStatus JP2DecoTarget(JP2DecoGlobals* g, ComponentInstance target);
VYStatus JP2DecoGetCodecInfo(JP2DecoGlobals* g, CodecInfo* info);
VYStatus JP2DecoGetCompressedImageSize(JP2DecoGlobals* g, ImageDescriptionHandle desc, Ptr data,
                                              int32_t bufferSize, ICMDataProcRecord* dataProc, int32_t* size);
VYStatus JP2DecoPreflight(JP2DecoGlobals* g, CodecDecompressParams* p);
VYStatus JP2DecoInitialize(JP2DecoGlobals* g, BaseCodecCapabilities* caps);
VYStatus JP2DecoBeginBand(JP2DecoGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band,
                                 uint32_t flags);
VYStatus JP2DecoDrawBand(JP2DecoGlobals* g, BaseCodecBandRecord* band);
VYStatus JP2DecoEndBand(JP2DecoGlobals* g, BaseCodecBandRecord* band, VYStatus result, int16_t flags);

// Copies size bytes of a frame's data into dst: at once, or through the data-loading procedure
// in steps of 32,768 bytes (its -39, end of data, is accepted).
VYStatus MakeMyDataHandler(Ptr dst, int32_t size, Ptr data, const ICMDataProcRecord* proc);

// Decodes the whole JP2 image through the kit's file reader (palette, channel definitions)
// into the destination; 0, -108, or -8969 when the kit fails.
VYStatus JP2K_RegionDecompress(JP2DecoGlobals* g);
