#include "host/core/processor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)

// The extended control register 0: which register states the system saves.
UInt64 ReadXCR0() {
    UInt32 low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<UInt64>(high) << 32) | low;
}

UInt32 Detect() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    UInt32 features = 0;
    if (edx & (1u << 26)) features |= kVYProcessorSSE2;
    if (ecx & (1u << 9)) features |= kVYProcessorSSSE3;
    if (ecx & (1u << 19)) features |= kVYProcessorSSE41;
    // AVX2 needs the AVX unit, a system that saves the XMM and YMM state (XCR0 bits 1 and 2,
    // visible only when the system has enabled xgetbv), and the AVX2 bit of leaf 7.
    const bool osSavesYmm = (ecx & (1u << 27)) && (ecx & (1u << 28)) && (ReadXCR0() & 0x6) == 0x6;
    unsigned ebx7 = 0;
    if (osSavesYmm && __get_cpuid_max(0, nullptr) >= 7) {
        unsigned a = 0, c = 0, d = 0;
        __cpuid_count(7, 0, a, ebx7, c, d);
        if (ebx7 & (1u << 5)) features |= kVYProcessorAVX2;
        // AVX-512: XCR0 bits 5-7 (mask registers, the upper halves of ZMM0-15, ZMM16-31); leaf 7 EBX bits
        // 16 (F) and 30 (BW), ECX bit 1 (VBMI).
        const bool osSavesZmm = (ReadXCR0() & 0xE6) == 0xE6;
        if (osSavesZmm && (ebx7 & (1u << 16)) && (ebx7 & (1u << 30)) && (c & (1u << 1)))
            features |= kVYProcessorAVX512VBMI;
    }
    return features;
}

#else

UInt32 Detect() {
    return 0;
}

#endif

}  // namespace

UInt32 VYProcessorFeatures() {
    static const UInt32 features = Detect();
    return features;
}
