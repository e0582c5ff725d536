// Processor features for the codecs, and the kernel tables chosen from them.
//
// A hot kernel is written first in plain C++ and then, where it pays, once per vector
// instruction set. The versions of one kernel family sit in a table of function
// pointers (a struct the family declares), one table per variant, listed from the plain
// one to the widest. A `KernelFamily` picks the widest variant the processor supports
// the first time it is asked and keeps it for the process:
//
//     struct ByteSwapKernels { void (*swap16)(const uint8_t*, uint8_t*, size_t); };
//     constexpr KernelVariant<ByteSwapKernels> kVariants[] = {
//         {"plain", 0, {Swap16Plain}}, {"ssse3", kCPUSSSE3, {Swap16SSSE3}}};
//     constinit KernelFamily<ByteSwapKernels> kByteSwap{"byte swap", kVariants};
//     kByteSwap.Get().swap16(src, dst, n);
//
// Callers fetch the table once per frame or row, not per pixel.
//
// The rule for what goes in a table: no variant ships that our own machines cannot run in
// CI. Every variant that some processor would choose is tested byte for byte against the
// plain one, on odd sizes and misaligned buffers, on the machine that builds it
// (tests/kernels, where a variant the processor cannot execute fails the family's test
// instead of being passed over); a variant the build machine's processor cannot execute
// is not in the tables at all. So the widest instruction set a table may use is the one
// the build machines have (AVX2 today: there are no AVX-512 variants, though processors
// that have AVX-512 are detected and named). Every family is listed in the registry of
// families (bundle/kernel_families.h), which `vistrel version` reports the choices from and
// the kernel tests hold to the families defined in the sources.
//
// The plain versions are forced by the debug key "Codecs":"PlainKernels" (see
// host/settings/settings.h) or by a Gestalt 'ppcf' answer without the vector bit; either
// must be set before a family is first used.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/core/processor.h"

inline constexpr uint32_t kCPUSSE2 = kVYProcessorSSE2;
inline constexpr uint32_t kCPUSSSE3 = kVYProcessorSSSE3;
inline constexpr uint32_t kCPUSSE41 = kVYProcessorSSE41;
inline constexpr uint32_t kCPUAVX2 = kVYProcessorAVX2;
inline constexpr uint32_t kCPUAVX512VBMI = kVYProcessorAVX512VBMI;  // AVX-512 F, BW and VBMI

// What the processor has, read once per process.
uint32_t CPUFeaturesDetected();

// What kernels may use now: the detected features, or none when the host reports no
// vector unit (Gestalt 'ppcf' without bit 0x10: the debug key, or a test's VYSetGestalt).
// A Gestalt answer never adds a feature the processor lacks.
uint32_t CodecKernelFeatures();

// "sse2 ssse3 sse4.1 avx2 avx512vbmi" for the bits set; "none" for 0.
std::string CPUFeatureNames(uint32_t features);

template <typename Table>
struct KernelVariant {
    const char* name;  // "plain", "sse2", "ssse3", "avx2", ...
    uint32_t needs;    // features the variant's code uses; 0 for the plain variant
    Table table;
};

// The last variant whose needs the features meet. variants[0] is the plain one and
// needs nothing, so there is always an answer.
template <typename Table>
const KernelVariant<Table>& ChooseKernelVariant(std::span<const KernelVariant<Table>> variants,
                                                uint32_t features) {
    const KernelVariant<Table>* chosen = &variants[0];
    for (const KernelVariant<Table>& v : variants) {
        if ((v.needs & features) == v.needs) chosen = &v;
    }
    return *chosen;
}

template <typename Table>
class KernelFamily {
  public:
    template <size_t N>
    constexpr KernelFamily(const char* name, const KernelVariant<Table> (&variants)[N])
        : name_(name), variants_(variants) {
        static_assert(N > 0, "a kernel family needs its plain variant");
    }
    KernelFamily(const KernelFamily&) = delete;
    KernelFamily& operator=(const KernelFamily&) = delete;

    // The chosen table. The first call chooses from CodecKernelFeatures(); two threads
    // racing on it choose the same variant, so either store is right.
    const Table& Get() const { return Chosen().table; }
    const KernelVariant<Table>& Chosen() const {
        const KernelVariant<Table>* v = chosen_.load(std::memory_order_acquire);
        if (v == nullptr) [[unlikely]]
            return Choose();
        return *v;
    }
    const char* name() const { return name_; }
    std::span<const KernelVariant<Table>> variants() const { return variants_; }

  private:
    // The first call's choice, kept out of line: every caller inlines only the load.
    [[gnu::cold, gnu::noinline]] const KernelVariant<Table>& Choose() const {
        const KernelVariant<Table>* v = &ChooseKernelVariant(variants_, CodecKernelFeatures());
        chosen_.store(v, std::memory_order_release);
        return *v;
    }

    const char* name_;
    std::span<const KernelVariant<Table>> variants_;
    mutable std::atomic<const KernelVariant<Table>*> chosen_{nullptr};
};
