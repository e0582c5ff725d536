// The H.263 picture encoder: one source frame into one coded picture. The source is converted into
// the instance's 4:2:0 source store; the key-frame decision (frame number, temporal quality, data
// rate, key-frame rate, intra cycling) and the scene-change test on the motion search are made;
// the rate control ('tmn ' for live sources with a data rate, 'yoyo' otherwise) sets the
// quantisers and may have the picture coded again or replaced by one of skipped macroblocks; then
// the picture header and every group of blocks are written.
#pragma once

#include <cstdint>

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

struct H263CompressorGlobals;

enum H263PixelKind : int32_t { kH263SourceRGB = 0, kH263SourceYUVS = 1, kH263SourceYUVU = 2 };

inline constexpr CodecQ kH263DifferenceQuality = 0x200;  // the temporal quality a predicted picture reports
inline constexpr Fixed kH263SkippedSimilarity = 0x00FF0000;
inline constexpr Fixed kH263PredictedSimilarity = 0x00800000;
inline constexpr uint32_t kH263LiveSource = 0x200;  // caller flag: a live capture

inline constexpr VYStatus kH263ImageTooLarge = kErrCodecBadData;
inline constexpr VYStatus kH263BadSource = kErrCodecNothingToBlit;
inline constexpr VYStatus kH263PictureTooLarge = kErrCodecAborted;  // the picture does not fit the caller's buffer

// The scene-change test on a motion search: more than a third of the macroblocks it visited
// were found intra.
bool H263SceneChange(uint32_t visited, uint32_t chosenIntra);

// The room the coder needs for a picture of `mbCount` macroblocks, whatever its contents.
int32_t H263WorstPictureBytes(int32_t mbCount);

// Codes the frame into `data` (at least H263WorstPictureBytes of the picture): 0,
// kH263ImageTooLarge or kH263BadSource. *temporal is read (0 asks for a key frame) and set to 0
// for a key frame, kH263DifferenceQuality otherwise.
VYStatus H263CMPR_CompressMaster(H263CompressorGlobals* g, const uint8_t* source, int32_t width, int32_t height,
                                 int32_t rowBytes, const CodecQ* spatial, CodecQ* temporal, int32_t pixelKind,
                                 int32_t pixelSize, uint8_t* data, uint32_t callerFlags, const DataRateParams* rate);

// Codes the frame and copies it into `data` when it fits `bufferSize` bytes (else
// kH263PictureTooLarge, nothing written past the buffer); stores the size (0 on failure) and the
// similarity, and calls the completion procedure when there is one.
VYStatus H263CMPR_Compress(H263CompressorGlobals* g, const uint8_t* source, int32_t width, int32_t height,
                           int32_t rowBytes, const CodecQ* spatial, CodecQ* temporal, int32_t pixelKind,
                           int32_t pixelSize, uint8_t* data, int32_t bufferSize, uint32_t callerFlags,
                           const DataRateParams* rate, int32_t* compressedSize, Fixed* similarity,
                           const ICMCompletionProcRecord* completion);

// The size of the coded picture in the stream now: 4 x wordIndex + (39 - bitsLeft) / 8.
struct Stream;
int32_t H263CodedBytes(const Stream* s);
