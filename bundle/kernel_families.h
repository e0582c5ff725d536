// The registry of kernel families: every family of vector kernels in the bundle, with its
// variants and the one chosen on this processor, for reports (`vistrel version`) and for the
// kernel tests, which check it against the families defined in the source tree and check
// each family's variants against its plain one. A new family is added here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VistrelKernelVariantFacts {
    std::string name;  // "plain", "sse2", "avx2", ...
    uint32_t needs;    // the processor features it uses (kVYProcessor...); 0 for the plain one
};

struct VistrelKernelFamilyFacts {
    std::string name;
    std::vector<VistrelKernelVariantFacts> variants;  // the table, plain first
    std::string chosen;  // the variant the family takes on this processor (choosing it if not yet)
};

// Every family, in the registry's order.
std::vector<VistrelKernelFamilyFacts> VistrelKernelFamilies();

// The processor features kernels may use now: none when the vector units are turned off (the
// "Codecs":"PlainKernels" debug key, or Gestalt 'ppcf' without its vector bit).
uint32_t VistrelKernelFeatures();

// "sse2 ssse3 sse4.1 avx2 avx512vbmi" for the features set; "none" for none.
std::string VistrelKernelFeatureNames(uint32_t features);
