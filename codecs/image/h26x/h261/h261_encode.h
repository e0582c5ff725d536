// The H.261 picture encoder: one source image into one QCIF or CIF picture. The source is converted
// into the current picture, the key and skip decisions are made, the motion estimation proposes each
// macroblock's type and vector, the rate control sets the picture budget and the quantisers, and the
// picture, group and macroblock layers are written while each macroblock is rebuilt as the decoder
// (h261_decode.h) will rebuild it, to serve as the next picture's reference.
#pragma once

#include <cstdint>

#include "codecs/image/h26x/h261/h261_state.h"
#include "host/core/status.h"

struct DataRateParams;

inline constexpr int32_t kH261DifferencePicture = 0x200;  // the temporal quality a predicted picture reports
inline constexpr uint16_t kH261CheapStatistics = 0x200;   // caller flag: subsampled statistics, clamped buffer

enum H261SourceKind : int32_t { kH261SourceRGB32 = 0, kH261SourceYUVS = 1, kH261SourceYUVU = 2 };

// Codes one picture into `output` (outputBytes long) and returns 0, kErrCodecNothingToBlit for a
// source it cannot convert, or kErrCodecAborted when the picture does not fit the buffer (the words
// that fit are written). The picture's length is 4 x the stream's word index. *temporalQuality is
// read (0: no prediction wanted) and becomes kH261DifferencePicture or 0.
VYStatus H261CMPR_Compress(const uint8_t* source, uint8_t* output, int32_t outputBytes, int32_t sourceWidth,
                           int32_t sourceHeight, int32_t sourceRowBytes, const int32_t* spatialQuality,
                           int32_t* temporalQuality, int32_t sourceKind, int32_t pixelSize,
                           const DataRateParams* dataRate, uint16_t callerFlags, H261ComponentStorage* storage);

// The macroblock layer alone: macroblock m (0..32) of group g->gob->gn of the current picture coded
// against the reference picture as g->macroBlock->mtype with the vector g->motion->currentVector and
// the quantiser g->macroBlock->quant, after macroblock g->sundry->mbIndex (-1: the group's first) of
// type g->macroBlock->previousMtype, with `inForce` the quantiser a decoder holds. The bits go to
// `output` from its first bit (*bits of them) and the macroblock is rebuilt into the current picture;
// returns 1 when it is not sent (CBP 0 without a vector), else 0, the type sent in mtype.
int32_t H261CMPR_MacroBlock(H261InstanceGlobals* g, int32_t m, int32_t inForce, uint8_t* output, int32_t outputBytes,
                            int32_t* bits);
