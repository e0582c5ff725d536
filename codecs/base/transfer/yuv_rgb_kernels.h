// The converters from the YUV transfer codecs' sources to 16-bit big-endian 5-5-5 and 32-bit ARGB
// destinations: four source families (4:1:0, 4:2:0, packed 4:2:2 with unsigned and with signed chroma),
// each as a scaling converter (two taps per component, through the column tables) and an unscaled-width
// one (`_W1x`: one tap, groups walking the source row). Each converts one pass described by a
// ScalingBlitRecord through the scaling codec's tables; they allocate nothing and keep no state, so any
// thread may run them. An unscaled-width pass large enough is drawn in bands of rows on the transfer
// pool (transfer_bands.h), with the same bytes as on one thread.
#pragma once

#include "codecs/base/transfer/scaling_blit_record.h"
#include "codecs/base/transfer/yuv_rgb_walk.h"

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

// The unscaled-width ARGB converter of a family (0 4:1:0, 1 4:2:0, 2 packed 4:2:2 with unsigned chroma, 3
// with signed chroma) on a given variant of its walk, where the converters above take the one chosen for the
// processor: so that each variant can be checked against the plain one on whole passes.
void YUVToRGB32BitColorARGB_W1xWith(const KernelVariant<YUVWalkKernels>& walk, int family, ScalingBlitRecord* r);
