// The converters from the YUV transfer codecs' sources to 8-bit grey destinations: the luma alone, through
// the scaling codec's grey table, for the 4:1:0 source (16-bit luma words) and the 4:2:0 and packed 4:2:2
// sources (one procedure: the column offsets carry their difference), each as a scaling converter (two
// taps) and an unscaled-width one (`_W1x`: one tap, the body of a row walking the source).
#pragma once

#include "codecs/base/transfer/scaling_blit_record.h"

void SorensonYUV9ToRGB8BitGrey(ScalingBlitRecord* r);
void SorensonYUV9ToRGB8BitGrey_W1x(ScalingBlitRecord* r);
void YUV420ToRGB8BitGrey(ScalingBlitRecord* r);
void YUV420ToRGB8BitGrey_W1x(ScalingBlitRecord* r);
void YUV422ToRGB8BitGrey(ScalingBlitRecord* r);
void YUV422ToRGB8BitGrey_W1x(ScalingBlitRecord* r);
