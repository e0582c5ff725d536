// The vector instruction sets of the processor this process runs on.
//
// Read once per process. On x86-64 the processor is asked with cpuid, and for AVX2 the
// system must also save the wide registers on a thread switch (xgetbv; for AVX-512 the mask
// and 512-bit state too); on any other
// machine nothing is reported, so every caller takes its plain C++ path.
#pragma once

#include "host/core/types.h"

inline constexpr UInt32 kVYProcessorSSE2 = 1u << 0;
inline constexpr UInt32 kVYProcessorSSSE3 = 1u << 1;
inline constexpr UInt32 kVYProcessorSSE41 = 1u << 2;
inline constexpr UInt32 kVYProcessorAVX2 = 1u << 3;
// AVX-512 with its byte and word instructions (F, BW) and the byte permutes (VBMI), the system saving the
// mask and 512-bit register state.
inline constexpr UInt32 kVYProcessorAVX512VBMI = 1u << 4;

UInt32 VYProcessorFeatures();
