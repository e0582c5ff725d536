// The converters from the YUV transfer codecs' sources to 16-bit big-endian 5-5-5 and 32-bit ARGB
// destinations: four source families (4:1:0, 4:2:0, packed 4:2:2 with unsigned and with signed chroma),
// each as a scaling converter (two taps per component, through the column tables) and an unscaled-width
// one (`_W1x`: one tap, groups walking the source row). Each converts one pass described by a
// ScalingBlitRecord through the scaling codec's tables; they allocate nothing, call nothing and keep no
// state, so any thread may run them.
#pragma once

#include "codecs/base/transfer/scaling_blit_record.h"

void SorensonYUV9ToRGB16BitColorBE555(ScalingBlitRecord* r);
void SorensonYUV9ToRGB32BitColorARGB(ScalingBlitRecord* r);
void SorensonYUV9ToRGB16BitColorBE555_W1x(ScalingBlitRecord* r);
void SorensonYUV9ToRGB32BitColorARGB_W1x(ScalingBlitRecord* r);
void YUV420ToRGB16BitColorBE555(ScalingBlitRecord* r);
void YUV420ToRGB32BitColorARGB(ScalingBlitRecord* r);
void YUV420ToRGB16BitColorBE555_W1x(ScalingBlitRecord* r);
void YUV420ToRGB32BitColorARGB_W1x(ScalingBlitRecord* r);
void YUV422_UC_ToRGB16BitColorBE555(ScalingBlitRecord* r);
void YUV422_UC_ToRGB32BitColorARGB(ScalingBlitRecord* r);
void YUV422_UC_ToRGB16BitColorBE555_W1x(ScalingBlitRecord* r);
void YUV422_UC_ToRGB32BitColorARGB_W1x(ScalingBlitRecord* r);
void YUV422_SC_ToRGB16BitColorBE555(ScalingBlitRecord* r);
void YUV422_SC_ToRGB32BitColorARGB(ScalingBlitRecord* r);
void YUV422_SC_ToRGB16BitColorBE555_W1x(ScalingBlitRecord* r);
void YUV422_SC_ToRGB32BitColorARGB_W1x(ScalingBlitRecord* r);
