// The converters from the YUV transfer codecs' sources to 8-bit indexed colour destinations: four source
// families (4:1:0, 4:2:0, packed 4:2:2 with unsigned and with signed chroma), each as a scaling converter
// (two taps per component) and an unscaled-width one (`_W1x`: one tap, the body of a row walking the
// source). No RGB arithmetic: luma and chroma are quantised to 5-bit levels through the scaling codec's
// level tables (table 1 the luma level in bits 1..5, table 2 the chroma level in bits 3..7), and the three
// levels with an ordered-dither phase bit index the 64 K colour map built for the destination's colour
// table:
//   index = Cb level << 11 | Cr level << 6 | luma level << 1 | phase
// The row's phase comes from the pass's dither offsets and steps by one per pixel. They allocate nothing,
// call nothing and keep no state, so any thread may run them.
#pragma once

#include "codecs/base/transfer/scaling_blit_record.h"

void SorensonYUV9ToRGB8BitColor(ScalingBlitRecord* r);
void SorensonYUV9ToRGB8BitColor_W1x(ScalingBlitRecord* r);
void YUV420ToRGB8BitColor(ScalingBlitRecord* r);
void YUV420ToRGB8BitColor_W1x(ScalingBlitRecord* r);
void YUV422_UC_ToRGB8BitColor(ScalingBlitRecord* r);
void YUV422_UC_ToRGB8BitColor_W1x(ScalingBlitRecord* r);
void YUV422_SC_ToRGB8BitColor(ScalingBlitRecord* r);
void YUV422_SC_ToRGB8BitColor_W1x(ScalingBlitRecord* r);
