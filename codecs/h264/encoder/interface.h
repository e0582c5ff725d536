// The H.264 encoder's function interface: the handle, creation and disposal, the
// per-picture call with the hand-over of coded access units in the caller's NAL layout,
// the parameter sets and SEI (param_set_output.h), and the small accessors.
//
// A caller fills a JVTLibCompParams record, creates an encoder, fetches the parameter sets,
// makes one JVTLibCompEncodeFrame call per input picture in display order (each returns at
// most one access unit, in coding order) and then calls with no picture until the pending
// flag reads 0, and disposes the encoder.
//
// Every output buffer comes with its capacity: *outSize carries the capacity in and the
// byte count out, and a buffer smaller than JVTLibCompGetMaxAccessUnitSize is refused with
// -50 before the picture is taken, so nothing is lost. Layouts and pixel descriptions are
// checked before anything is coded.
//
// An encoder made with passes (multipassPasses > 0) keeps a multipass controller; its pass
// calls (begin and end a pass, the frame cache) are in multipass/pass_calls.h. A picture a
// pass keeps from an earlier one returns the skipped flag, no units and its record.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/compressed_data.h"
#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/params.h"

namespace h264 {

struct Precompressor;
struct InstanceCompStruct;
struct InstanceDecoStruct;
struct DPB;
struct Frame;

// Output layouts: how each NAL unit stands in the caller's buffer.
enum : int32_t {
    kJVTLayoutStartCode = 0,  // 00 00 00 01, header, escaped payload
    kJVTLayoutBare = 1,       // header and unescaped RBSP; parameter-set calls only
    kJVTLayoutAtoms = 2,      // the compressor's 'vyjv' atoms unchanged
    kJVTLayoutLength1 = 3,    // 1-byte length, header, escaped payload
    kJVTLayoutLength2 = 4,    // 2-byte big-endian length
    kJVTLayoutLength4 = 5,    // 4-byte big-endian length
};

// Pass types (the multipass controller's meanings).
enum JVTLibPassType : int8_t {
    kJVTPassSingle = 0,
    kJVTPassAnalysis = 1,
    kJVTPassRate = 2,
    kJVTPassBuffer = 10,
    kJVTPassBuffer2 = 11,
    kJVTPassAccepted = 12,
    kJVTPassDecodeTiming = 20,
    kJVTPassOutput = 127,
};

inline constexpr uint32_t kPixelFormat2vuy = 0x32767579;  // '2vuy'

// The caller's picture.
struct JVTLibCompPixelData {
    uint8_t* baseAddress;
    int32_t rowBytes;
    uint32_t pixelFormat;  // '2vuy'
    int32_t height;
    int32_t width;
    uint32_t pictureControl;    // low byte: an anchor request, and no re-encoding
    uint32_t pictureStructure;  // the picture-structure attribute
    uint8_t fieldFlag;          // the picture is one field
    uint32_t bottomField;
    uint32_t secondField;
    uint8_t greyChroma;         // code the chroma as 128
    uint32_t duration;
    uint32_t secondTime;
    uint32_t timeScale;
    uint32_t displayIndex;
    uint8_t alreadyPlaced;  // the pixels are already in the encoder's picture
};

// One picture's hand-over from the compressor.
struct CompressorOutputData {
    uint32_t hasOutput;   // a picture was coded during this call
    CompressedData coded;  // 'vyjv' atoms, one a slice, with the NAL unit table
    FrameMetaData metaData;
};

struct JVTLibCompGlobalsStruct {
    JVTLibCompParams params;  // first: the handle is the parameter record
    Precompressor* precompressor;
    InstanceCompStruct* compressor;
    void* multipass;  // the multipass controller; null: one pass
    CompressorOutputData output;
    JVTLibCompParams savedParams;
    uint32_t scratchCapacity;
    uint8_t* scratchData;
    uint32_t scratchSize;
    FrameMetaData* scratchMetaData;
    uint32_t scratchMetaDataSize;
    // Ours: pictures given so far (their frame number without a control record), the
    // worker count, and the largest access unit the encode call can write.
    uint32_t picturesIn;
    int32_t workerCount;
    uint32_t maxAccessUnitSize;
    DPB* decodeTiming;  // one pass with the decode-complexity switch: the model the compressor reads
    // Alpha pairs: the last picture the precompressor released (its display index, -1 before
    // one, and IDR flag), and, during a pair's alpha call, the colour encoder.
    int64_t lastReleasedDisplayIndex;
    uint8_t lastReleasedIdr;
    const JVTLibCompGlobalsStruct* pairedColour;
    // With the reconstruction kept: the last coded picture as decoders show it (planar 4:2:0 of
    // the caller's size), valid until the next encode call.
    uint8_t* reconstruction;
    uint32_t reconstructionSize;
    uint8_t reconstructionValid;
    uint32_t reconstructionDisplayIndex;
    // Field coding: the last first field pushed whose second field has not come yet, which
    // the second is linked to.
    Frame* openFirstField;
};

// Completes the profile and level of *params in place, then creates the encoder. 0; -50
// for null arguments; -108; or the compressor's or precompressor's status. Once allocated
// the handle is stored even on failure, and the caller disposes it.
int JVTLibCompNew(uint32_t frameCount, JVTLibCompParams* params, JVTLibCompGlobalsStruct** handleOut);
void JVTLibCompDispose(JVTLibCompGlobalsStruct* handle);  // null is ignored

// With field coding (`fieldCoding`) every picture given is one field (fieldFlag set, width x
// codedHeight, its lines rowBytes apart; top or bottom by bottomField, the pair's second by
// secondField; display indices counting fields), and a second field is linked to the first
// before it is pushed; a field to an encoder of frames, or a frame to one of fields, is -50.
// One picture (or, with null pixels, a flush). *outSize: the buffer's capacity in, the
// access unit's size out; *metaSize: 60 when metaOut received a picture's FrameMetaData,
// else 0. skippedOut, pendingOut, idrOut are optional. 0; -50 for a bad argument, a
// picture that does not match the encoder or a buffer too small; -1 for a layout other than
// 0 and 2-5 (2 with HRD), or a pixel format other than '2vuy'; 1 when no picture buffer is
// free; -8969 for a control list longer than 8; a coding failure. On failure both sizes
// are 0. In layouts 3 and 4 a coded unit longer than its length prefix can tell fails the
// call with -50 after the picture was coded (its access unit is not output). With alphaOnly
// the pixels are an alpha plane (one byte a sample) coded as an auxiliary picture, an I
// picture and a reference, by an encoder made with `monochrome` (else -50).
int JVTLibCompEncodeFrame(JVTLibCompGlobalsStruct* handle, JVTLibCompDataRateParams* control,
                          const JVTLibCompPixelData* pixels, int32_t layout, uint32_t* outSize, uint8_t* outBuffer,
                          uint32_t* metaSize, FrameMetaData* metaOut, uint32_t* skippedOut, uint32_t* pendingOut,
                          uint32_t* idrOut, uint32_t alphaOnly);

// A colour picture and its alpha plane (one byte a sample, rowBytes at least the width),
// coded by two encoders side by side: the colour access unit (with its SEI) into the colour
// buffer, the alpha picture's auxiliary slices (NAL unit type 19, to follow the colour units in
// the same access unit) into the alpha buffer. The alpha picture is an I picture and a
// reference, IDR with its colour picture. The alpha encoder is made from the colour encoder's
// parameters with `monochrome` set (auxiliary pictures are luma only); neither may code B
// pictures (each alpha picture is numbered as its colour picture is only in display order).
// Either pixel pointer null: a flush of both. Sizes and refusals as JVTLibCompEncodeFrame's,
// and -50 for a pair whose alpha slices would not read in the colour encoder's sets.
int JVTLibCompEncodeFrameWithAlpha(JVTLibCompGlobalsStruct* colourHandle, JVTLibCompGlobalsStruct* alphaHandle,
                                   JVTLibCompDataRateParams* control, const JVTLibCompPixelData* colourPixels,
                                   const JVTLibCompPixelData* alphaPixels, int32_t layout, uint32_t* colourSize,
                                   uint32_t* alphaSize, uint8_t* colourBuffer, uint8_t* alphaBuffer,
                                   uint32_t* colourMetaSize, uint32_t* alphaMetaSize, FrameMetaData* colourMetaOut,
                                   FrameMetaData* alphaMetaOut, uint32_t* skippedOut, uint32_t* pendingOut);

// Ours: keep each coded picture's reconstruction (0 or -108). JVTLibCompGetReconstruction
// copies the last one (width x height luma, then Cb and Cr of half the size; *size the
// capacity in, the bytes out) with its display index: -50 when the buffer is short or the last
// call coded nothing, -1 when the picture was left unfiltered for decoders to filter and no
// filtered copy was kept (skipDeblockNonRef without statistics). With field coding a coded
// field is woven into the frame's lines of its parity, the other field's lines left as the
// last field of that parity left them: after a pair's second field, the whole frame.

int JVTLibCompKeepReconstruction(JVTLibCompGlobalsStruct* handle);
int JVTLibCompGetReconstruction(const JVTLibCompGlobalsStruct* handle, uint8_t* yuv, uint32_t* size,
                                uint32_t* displayIndex);

// The largest access unit JVTLibCompEncodeFrame can write in any layout (slices at their
// bound, SEI and prefixes).
uint32_t JVTLibCompGetMaxAccessUnitSize(const JVTLibCompGlobalsStruct* handle);

// One field of a FrameMetaData as a u32 (signed fields sign-extended); -50 for property 13,
// above 15, or null arguments.
int JVTLibCompGetMetaDataProperty(const FrameMetaData* metaData, uint32_t property, uint32_t* valueOut);

JVTLibCompParams* JVTLibCompGetParams(JVTLibCompGlobalsStruct* handle);
uint32_t JVTLibCompCanOutput(const JVTLibCompGlobalsStruct* handle);
uint8_t* JVTLibCompGetTmpDataPtr(JVTLibCompGlobalsStruct* handle);
uint32_t JVTLibCompGetTmpDataSize(const JVTLibCompGlobalsStruct* handle);
FrameMetaData* JVTLibCompGetTmpFrameMetaDataPtr(JVTLibCompGlobalsStruct* handle);
uint32_t JVTLibCompGetTmpFrameMetaDataSize(const JVTLibCompGlobalsStruct* handle);
// The conferencing scenario's substreams (usageScenario 1): their count (1 when the picture
// is not 2-4 tiles of a tile size), and the bytes of each substream's slices over the access
// units written so far (their units as written, atoms in layout 2; SEI not counted). A slice
// counts to the substream of its first macroblock; with one substream, every slice to
// substream 0. Index 4 and above: 0.
uint32_t JVTLibCompGetTolvixNumOfSubstreams(const JVTLibCompGlobalsStruct* handle);
uint32_t JVTLibCompGetTolvixSubstreamSize(const JVTLibCompGlobalsStruct* handle, uint32_t index);
FrameMetaData* JVTLibCompNewBufForFrameMetaData();  // zero-filled; null on failure
void JVTLibCompDisposeBufForFrameMetaData(FrameMetaData* buffer);  // null is ignored

// Whether a decoder instance holds the picture of displayIndex decoded (a field pair: both
// fields).
uint32_t JVTLibIsFrameDecoded(InstanceDecoStruct* decoder, uint32_t displayIndex);

inline void DEBUG_DumpFrameMaskingComputation() {}

}  // namespace h264
