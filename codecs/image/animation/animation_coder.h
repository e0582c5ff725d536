// The animation line coders: `CompressRLE` codes the lines of one band with the coder of the depth and of
// key or difference coding, closes each line, leaves out unchanged lines at the top and bottom of a frame
// written in one piece and records its start line and line count. Key-frame coders code every unit in
// literal and repeat runs; difference coders skip the units equal (or, with a tolerance, near) to the
// previous frame's.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/image/animation/animation_globals.h"

// 512 squares of 9-bit two's-complement differences (entry 256: 49151).
extern const std::array<UInt16, 512> gRLESquareTable;

// The distances between two pixels: the squares of their components' differences, summed.
UInt32 MSE16(UInt32 a, UInt32 b);
UInt32 MSE24(UInt32 a, UInt32 b);
UInt32 MSE32(UInt32 a, UInt32 b);

// A line coder: the runs of one line from `src` (against `prev` when not null) after *out, which it
// advances; answers the units its runs cover. Ts and Tt: the spatial and temporal thresholds (0: exact).
using RLELineCoder = int32_t (*)(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts,
                                 UInt32 tt);

int32_t CompressLine1(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt);
int32_t CompressLine248(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt);
int32_t CompressLine16(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt);
int32_t CompressLine24(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt);
int32_t CompressLine32(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt);
int32_t FrameDifLine1(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt);
int32_t FrameDifLine248(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt);
int32_t FrameDifLine16(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt);
int32_t FrameDifLine24(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt);
int32_t FrameDifLine32(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt);

// The most bytes one coded line of `units` units takes, its close included.
int32_t RLELineBound(int16_t codedIndex, int16_t coderIndex, int32_t units);

// Codes g->codeLines lines from g->srcBase (and g->prevBase when not null) after *out, advancing it and the
// two line pointers; the line state, header start and header count are kept in g. Answers the units coded,
// or -1 when `limit` would be passed (nothing is then written past it).
int64_t CompressRLE(RLEGlobals* g, UInt8** out, const UInt8* limit);
