// The JPEG 2000 compressor's instance record, the routines of its selector table and the
// coding flow over OpenJPEG.
#pragma once

#include <cstdint>

#include "codecs/jpeg2000/jp2_memory.h"
#include "host/components/components.h"
#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr uint32_t kJP2CompressorVersion = 0x2000A;

struct JP2CompGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    ComponentInstance target = nullptr;
    int32_t method = 1;  // 1 lossy (irreversible wavelet), 0 lossless (reversible)
    int32_t option = 0;  // 'jp2p': kept, not used by the coding
    int16_t quality = 512;
    int16_t layers = 4;
    int32_t targetSize = 0;  // 'jp2s': bytes, 0 for none
    kd_core_message_collector errors;
    kd_message_collector warnings;
};

VYStatus JP2CompOpen(JP2CompGlobals*, ComponentInstance self);
VYStatus JP2CompClose(JP2CompGlobals* g, ComponentInstance self);
VYStatus JP2CompVersion(JP2CompGlobals*);
VYStatus JP2CompTarget(JP2CompGlobals* g, ComponentInstance target);
VYStatus JP2CompGetCodecInfo(JP2CompGlobals* g, CodecInfo* info);
VYStatus JP2CompGetCompressionTime(JP2CompGlobals* g, PixMapHandle src, const Rect* srcRect,
                                          int16_t depth, CodecQ* spatialQuality, CodecQ* temporalQuality,
                                          uint32_t* time);
VYStatus JP2CompGetMaxCompressionSize(JP2CompGlobals* g, PixMapHandle src, const Rect* srcRect,
                                             int16_t depth, CodecQ quality, int32_t* size);
VYStatus JP2CompPreCompress(JP2CompGlobals* g, CodecCompressParams* params);
VYStatus JP2CompBandCompress(JP2CompGlobals* g, CodecCompressParams* params);
VYStatus JP2CompGetSettings(JP2CompGlobals* g, Handle settings);
VYStatus JP2CompSetSettings(JP2CompGlobals* g, Handle settings);

// The coding of one frame, as OpenJPEG is given it.
struct JP2CompressJob {
    int components = 0;  // 1, 3 or 4
    const uint8_t* source = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0, height = 0;
    int32_t tileWidth = 0, tileHeight = 0;  // tiles only when both are above 15
    int quality = 512;
    bool lossless = false;  // method 0
    int layers = 4;
    int32_t targetSize = 0;
    uint8_t* output = nullptr;
    int64_t capacity = 0;
};
// What the coding chose (for the tests and the tool's report).
struct JP2CompressChoice {
    int quality = 0;
    bool reversible = false;
    bool colourTransform = false;
    int layers = 0;
    int resolutions = 0;
    int64_t lastLayerLimit = 0;  // bytes; 0 for none
    float ratios[16]{};          // the per-layer compression ratios OpenJPEG takes
};
// Codes a complete JP2 file into the output; 0, or -8966 when the coding does not finish
// (the kit failed or the output is full) or when a lossless coding (reversible, without a byte
// limit) does not decode back to the source's samples exactly: the kit has been seen to write such
// streams, and a file that claims to be lossless must be.
VYStatus JP2K_Compress(const JP2CompressJob& job, kd_core_message_collector* errors,
                    kd_message_collector* warnings, int32_t* outLength, JP2CompressChoice* choice = nullptr);

// Whether the JP2 file of `length` bytes decodes (by the kit) to exactly the job's source samples:
// its components, sizes and 8-bit values, each from the source as the coding took it.
bool JP2FileMatchesSource(const JP2CompressJob& job, const uint8_t* file, int64_t length);

// Fills one line of 8-bit component samples from a source row: codes 3 and 4 take byte
// `channel` of each 4-byte pixel, code 1 each byte inverted (the 8-bit grey format holds 0
// for white); other codes leave the line alone.
void FeedBuffer_PW_To_KDU(uint8_t* line, int channel, int32_t width, const uint8_t* row, int code);
