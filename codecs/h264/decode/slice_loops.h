// The macroblock loops of a slice: the general loop of frame pictures (CAVLC and CABAC,
// MBAFF), the loop of field pictures, the loop of CAVLC I slices and the two loops of
// CAVLC P and B slices with one active reference per list. Each walks the slice data,
// parses every macroblock, derives its motion, reconstructs it (skipped zero-motion
// macroblocks in runs) and records what the loop filter needs.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/picture_deco.h"

namespace h264 {

using SliceLoopFn = int (*)(PictureLevelDeco* picture, const SeqParamSet* sps, const PicParamSet* pps,
                            InstanceSliceDeco* workspace, uint32_t sliceIndex, uint32_t workspaceIndex,
                            int32_t* lastMb, uint32_t* refreshed, uint32_t* skippedAll, int32_t alphaMode,
                            uint32_t isAux, int32_t unused);

int DecodeSliceBody(PictureLevelDeco* picture, const SeqParamSet* sps, const PicParamSet* pps,
                    InstanceSliceDeco* workspace, uint32_t sliceIndex, uint32_t workspaceIndex,
                    int32_t* lastMb, uint32_t* refreshed, uint32_t* skippedAll, int32_t alphaMode,
                    uint32_t isAux, int32_t unused);
int DecodeSliceBody_FieldPic(PictureLevelDeco* picture, const SeqParamSet* sps, const PicParamSet* pps,
                             InstanceSliceDeco* workspace, uint32_t sliceIndex, uint32_t workspaceIndex,
                             int32_t* lastMb, uint32_t* refreshed, uint32_t* skippedAll, int32_t alphaMode,
                             uint32_t isAux, int32_t unused);
int DecodeSliceBody_Frame_CAVLC_IntraSlice(PictureLevelDeco* picture, const SeqParamSet* sps,
                                           const PicParamSet* pps, InstanceSliceDeco* workspace,
                                           uint32_t sliceIndex, uint32_t workspaceIndex, int32_t* lastMb,
                                           uint32_t* refreshed, uint32_t* skippedAll, int32_t alphaMode,
                                           uint32_t isAux);
// The inline CAVLC loops of frame P and B slices with one active reference per list.
int DecodeSliceBody_Frame_CAVLC_PredSlice(PictureLevelDeco* picture, const SeqParamSet* sps,
                                          const PicParamSet* pps, InstanceSliceDeco* workspace,
                                          uint32_t sliceIndex, uint32_t workspaceIndex, int32_t* lastMb,
                                          uint32_t* refreshed, uint32_t* skippedAll, int32_t alphaMode,
                                          uint32_t isAux, int32_t unused);
int DecodeSliceBody_Frame_CAVLC_BipredSlice(PictureLevelDeco* picture, const SeqParamSet* sps,
                                            const PicParamSet* pps, InstanceSliceDeco* workspace,
                                            uint32_t sliceIndex, uint32_t workspaceIndex, int32_t* lastMb,
                                            uint32_t* refreshed, uint32_t* skippedAll, int32_t alphaMode,
                                            uint32_t isAux, int32_t unused);

}  // namespace h264
