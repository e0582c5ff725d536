// The converters from the YUV transfer codecs' sources to the packed 4:2:2 destinations '2vuy', 'yuvs' and
// 'yuvu': four source families (4:1:0, 4:2:0, packed 4:2:2 with unsigned and with signed chroma) by three
// formats by two width modes (scaling, and `_W1x` for a horizontal scale of exactly one). Each converts
// one pass described by a ScalingBlitRecord through the YUV luma and chroma tables of the scaling codec.
#pragma once

#include "codecs/base/transfer/scaling_blit_record.h"

#define VISTREL_PACKED_KERNELS(family)             \
    void family##ToYUVS(ScalingBlitRecord* r);     \
    void family##To2VUY(ScalingBlitRecord* r);     \
    void family##ToYUVU(ScalingBlitRecord* r);     \
    void family##ToYUVS_W1x(ScalingBlitRecord* r); \
    void family##To2VUY_W1x(ScalingBlitRecord* r); \
    void family##ToYUVU_W1x(ScalingBlitRecord* r);

VISTREL_PACKED_KERNELS(SorensonYUV9)
VISTREL_PACKED_KERNELS(YUV420)
VISTREL_PACKED_KERNELS(YUV422_UC_)
VISTREL_PACKED_KERNELS(YUV422_SC_)

#undef VISTREL_PACKED_KERNELS
