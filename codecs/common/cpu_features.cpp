/*
 * Reports the processor's features, withholds them from kernels when Gestalt denies a vector unit,
 * and spells them as text.
 */
#include "codecs/common/cpu_features.h"

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/settings/settings.h"

namespace {

// Gestalt's processor-features bit for "has the vector unit".
constexpr SInt32 kGestaltVectorUnit = 0x10;

}  // namespace

uint32_t CPUFeaturesDetected() {
    return VYProcessorFeatures();
}

uint32_t CodecKernelFeatures() {
    SInt32 answer = 0;
    // A failed Gestalt call counts as no vector unit. With 0, ChooseKernelVariant can only pick a
    // variant that needs nothing.
    if (Gestalt(FourCC("ppcf"), &answer) != kErrNone || !(answer & kGestaltVectorUnit)) return 0;
    return CPUFeaturesDetected();
}

std::string CPUFeatureNames(uint32_t features) {
    static constexpr struct {
        uint32_t bit;
        const char* name;
    } kNames[] = {{kCPUSSE2, "sse2"},
                  {kCPUSSSE3, "ssse3"},
                  {kCPUSSE41, "sse4.1"},
                  {kCPUAVX2, "avx2"},
                  {kCPUAVX512VBMI, "avx512vbmi"}};
    // Bits without a row in kNames are skipped, so a value with only such bits also gives "none".
    std::string text;
    for (const auto& n : kNames) {
        if (!(features & n.bit)) continue;
        if (!text.empty()) text += ' ';
        text += n.name;
    }
    return text.empty() ? "none" : text;
}
