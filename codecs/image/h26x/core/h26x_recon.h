// The macroblock writers: one decoded (or, in the encoder, reconstructed) H.263 macroblock into
// the picture being built, from the instance's current group of blocks and macroblock, its type,
// vectors and six blocks. `coded` holds one flag per block (Y0..Y3, Cb, Cr): an inter block has a
// residual, an intra block came from an inverse transform (else only its first entry counts).
#pragma once

#include <cstdint>

struct InstanceGlobals;
struct FrameStore;

// Without overlapping: one vector, or four block vectors.
void DumpDecoded263MB3S16(InstanceGlobals* g, FrameStore* current, const FrameStore* reference, const int32_t* coded);
// Advanced prediction's first pass: chroma and intra macroblocks stored at once, the luma
// residuals of inter macroblocks left in obmcSumA for the overlapped second pass.
void DumpDecoded263MB_OBMCS16(InstanceGlobals* g, FrameStore* current, const FrameStore* reference,
                              const int32_t* coded);

// A vector component limited at the picture's edges: below -32 in the first row or column,
// above 32 in the last (`index` of `count`).
int32_t H263LimitedVector(int32_t v, int32_t index, int32_t count);
