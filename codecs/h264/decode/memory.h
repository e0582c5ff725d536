// Memory and processor facilities of the H.264 library: every allocation of the library
// (decoder and encoder) goes through the jvtNewPtr family, and the processor queries size
// the worker pool and report the machine.
#pragma once

#include "host/core/types.h"

namespace h264 {

// ---- Allocation ------------------------------------------------------------------------
//
// Sizes in bytes; a failed allocation returns null. Every free but jvtDisposePTRMemAligned
// is the platform's and accepts null.

void* jvtNewPtr(UInt32 size);  // contents undefined
void jvtDisposePTR(void* p);
void* jvtNewNALUPtr(UInt32 size);  // a NAL unit buffer
void jvtDisposeNALUPTR(void* p);
void* jvtNewPtrClear(UInt32 size);          // zero-filled; freed with jvtDisposePTR
void* jvtNewPtrVectorAligned(UInt32 size);  // aligned to 16 bytes
void jvtDisposePTRVectorAligned(void* p);
// A picture's planes: aligned to 16 bytes, large ones to 2 MB; freed by jvtDisposePTRVectorAligned.
void* jvtNewPtrPlanes(UInt32 size);
// Zero-filled, (size + L - 1) >> gCacheLineLengthShift cache lines of L bytes, aligned to L.
void* jvtNewPtrCacheAligned(UInt32 size);
void jvtDisposePTRCacheAligned(void* p);
// Aligned to L, with the distance from the underlying allocation's start in the 32-bit
// word just below the returned address.
void* jvtNewPtrMemAligned(UInt32 size);
// Only for addresses from jvtNewPtrMemAligned (null is accepted).
void jvtDisposePTRMemAligned(void* p);

// The placement jvtNewPtrMemAligned makes in a raw block of at least size + lineLength
// bytes: the first multiple of lineLength strictly above raw, the distance stored below
// it (for lineLength of at least 4 and raw on a 4-byte boundary there is room for it).
void* jvtPlaceMemAligned(void* raw, UInt32 lineLength);

// Test hooks, per thread: from now on the n-th call (1 the next) of jvtNewPtr,
// jvtNewPtrClear, jvtNewPtrVectorAligned or jvtNewPtrPlanes fails (0: none fails); and the
// blocks of those this thread holds (made less freed through jvtDisposePTR and
// jvtDisposePTRVectorAligned).
void jvtTestFailNthAllocation(UInt32 n);
SInt64 jvtLivePtrCount();

// ---- Processor queries -----------------------------------------------------------------

// The processors online ("hw.activecpu"); 1 when the query fails.
UInt32 GetNumberOfCPU();
// 1 without a vector unit (or when that query fails); else 9 for the processor subtype 100
// ("hw.cpusubtype"), otherwise 2.
UInt32 GetCPUType();
// The highest clock ("hw.cpufrequency_max", Hz) in MHz, truncated; 0 when the query fails.
UInt32 ProcessorSpeedMHz();
// 1 for the processor subtype 100, else 0.
UInt32 cpuTypeIs970();
// Always 1: every processor of this family has SSE2.
UInt32 IsSSE2Available();

// ---- Cache lines -----------------------------------------------------------------------

// Each takes a 32-byte aligned start and a count of 32-byte blocks.
using CacheBlockProc = void (*)(void* start, UInt32 blocks);
void S_jvtDCBZ_32(void* start, UInt32 blocks);   // zeroes the blocks
void S_jvtDCBA_32(void* start, UInt32 blocks);   // zeroes the blocks
void S_jvtDCBZ_128(void* start, UInt32 blocks);  // zeroes them a 128-byte line at a time
void S_jvtDCBA_128(void* start, UInt32 blocks);  // does nothing

// The process-wide cache-line parameters: 0 and null until SetupCachelineParameters.
extern UInt32 gCacheLineLength;       // L
extern UInt32 gCacheLineLengthMask;   // L - 1
extern UInt32 gCacheLineLengthShift;  // log2 of L
extern CacheBlockProc gjvtDCBA;
extern CacheBlockProc gjvtDCBZ;

struct CachelineParameters {
    UInt32 length, mask, shift;
    CacheBlockProc dcba, dcbz;
};
// The parameters for a queried line length: 32, 64 and 128 as they are; any other length
// (0 when the query fails) is taken as 64.
CachelineParameters CachelineParametersFor(UInt64 queried);

// Sets the parameters from "hw.cachelinesize", once per process: every instance calls it
// first, and the first call's values stay.
void SetupCachelineParameters();

// ---- Debug hooks (they do nothing) ----------------------------------------------------

void DEBUG_HBF(const char* format, ...);
void DEBUG_PushPull_Printf(const char* format, ...);

}  // namespace h264
