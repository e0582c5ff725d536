// The converters from the YUV transfer codecs' sources to the planar 4:2:0 destination 'y420' (a luma
// plane, and Cb and Cr planes of half the width and height): four source families (4:1:0, 4:2:0, packed
// 4:2:2 with unsigned and with signed chroma) by two width modes (scaling, and `_W1x` for a horizontal
// scale of exactly one). Each converts one pass described by a ScalingBlitRecord through the scaling
// codec's YUV luma and chroma tables; chroma is written once for every 2 x 2 block of destination pixels
// that lies wholly inside the pass.
#pragma once

#include "codecs/base/transfer/scaling_blit_record.h"

void SorensonYUV9ToYUV420(ScalingBlitRecord* r);
void SorensonYUV9ToYUV420_W1x(ScalingBlitRecord* r);
void YUV420ToYUV420(ScalingBlitRecord* r);
void YUV420ToYUV420_W1x(ScalingBlitRecord* r);
void YUV422_UC_ToYUV420(ScalingBlitRecord* r);
void YUV422_UC_ToYUV420_W1x(ScalingBlitRecord* r);
void YUV422_SC_ToYUV420(ScalingBlitRecord* r);
void YUV422_SC_ToYUV420_W1x(ScalingBlitRecord* r);
