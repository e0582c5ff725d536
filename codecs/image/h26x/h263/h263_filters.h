// The H.263 decoder's post-filters, in place on the output copy of a decoded picture: a
// thresholded median on the luma of coarsely quantised inter macroblocks, then a deblocking
// filter across every 8x8 block edge of the three planes, both with their strength from each
// macroblock's quantiser.
//
// Planes are addressed at the picture's first sample inside a padded frame store. The quantiser
// map holds one byte per macroblock, 22 a row.
#pragma once

#include <cstdint>

#include "codecs/common/cpu_features.h"

struct MotionRecord;

void FILT_BlkEdge_H263P(uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width, int32_t height, int32_t lumaStride,
                        const uint8_t* quantMap, int32_t mbCount, const int32_t* abs);
void FILT_PostHorizEdgeLuma(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                            int32_t mbCount, const int32_t* abs);
void FILT_PostVertEdgeLuma(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                           int32_t mbCount, const int32_t* abs);
void FILT_PostHorizEdgeChroma(uint8_t* plane, int32_t width, int32_t height, int32_t stride,
                              const uint8_t* quantMap, int32_t mbCount, const int32_t* abs);
void FILT_PostVertEdgeChroma(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                             int32_t mbCount, const int32_t* abs);

// `intraType` is the macroblock state's flag per type; `records` the decoder's macroblock records
// (macroblock (row, column) at [row + 1][column + 1]), whose `mode` is the type.
void FILT_MedianFrame(uint8_t* plane, int32_t height, int32_t width, int32_t stride, const uint8_t* quantMap,
                      const int32_t* intraType, const MotionRecord (*records)[24]);
void FILT_Median1x3Thresh(uint8_t* plane, int32_t rows, int32_t width, int32_t stride);
void FILT_Median3x1Thresh(uint8_t* plane, int32_t rows, int32_t width, int32_t stride);

// One edge position: A and B before the edge (B next to it), C and D after it, Q the quantiser
// of the macroblock that holds C.
void H26xFilterEdge(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d, int32_t q, const int32_t* abs);

// The filters' hot loops, plain and SSE2: every block edge of a plane in one direction (`shift` 4
// for luma, 3 for chroma: the quantiser map's samples a macroblock), and both median passes over
// one 16 x 16 macroblock.
struct H263FilterKernels {
    void (*horizontalEdges)(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                            const int32_t* abs, int32_t shift);
    void (*verticalEdges)(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                          const int32_t* abs, int32_t shift);
    void (*median16)(uint8_t* macroblock, int32_t stride);
};
const KernelFamily<H263FilterKernels>& H263FilterFamily();
