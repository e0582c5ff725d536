// The H.263 group-of-blocks decoders: the macroblock layer (COD, MCBPC, MODB, CBPB, CBPY,
// DQUANT, MVD, MVDB) and the block layer (INTRADC, TCOEF) of one macroblock row, vector
// reconstruction, and the hand-over to macroblock reconstruction; with advanced prediction a
// first pass that leaves the luma residuals and a second that forms the overlapped prediction.
//
// Statuses: 0, 5 bad MCBPC, 6 bad CBPY, 7 bad MVD or MVDB, 8 bad INTRADC, 9 bad TCOEF or a
// coefficient past the block, -8960 a macroblock type the picture cannot carry, -8969 a quantiser
// outside 1..31 after DQUANT.
#pragma once

#include <cstdint>

#include "host/core/status.h"

struct GOBGlobals;
struct InstanceGlobals;
struct MotionRecord;
struct SourceInfo;

inline constexpr VYStatus kH263BadMCBPC = 5;
inline constexpr VYStatus kH263BadCBPY = 6;
inline constexpr VYStatus kH263BadMVD = 7;
inline constexpr VYStatus kH263BadIntraDC = 8;
inline constexpr VYStatus kH263BadTCOEF = 9;
inline constexpr VYStatus kH263BadMacroblockType = -8960;
inline constexpr VYStatus kH263BadQuantiser = -8969;

using H263Records = MotionRecord (*)[19][24];

// `skipMap` is the GOB's first row of the block skip map (the second follows 44 bytes on).
VYStatus H263DMPR_GOB(InstanceGlobals* g, GOBGlobals* gob, const SourceInfo* info, H263Records records,
                      uint8_t* skipMap, int32_t sizeOnly);
VYStatus H263DMPR_GOB_OBMC1(InstanceGlobals* g, GOBGlobals* gob, const SourceInfo* info, H263Records records,
                            uint8_t* skipMap, int32_t sizeOnly);
VYStatus H263DMPR_GOB_OBMC2(InstanceGlobals* g, const SourceInfo* info, H263Records records, int32_t gobNumber,
                            int32_t sizeOnly);

// The six blocks of the macroblock into `block`; `coded` the six coded-block flags.
VYStatus H263DMPR_MBS16(InstanceGlobals* g, const int32_t* coded, int32_t sizeOnly);
// The B blocks of a PB-frame macroblock into `blockB`.
VYStatus H263DMPR_MB_pbS16(InstanceGlobals* g, const int32_t* codedB, int32_t sizeOnly);

// A reconstructed vector component from its predictor and 6-bit difference.
int32_t H263FoldVector(int32_t predictor, int32_t difference, bool unrestricted);
