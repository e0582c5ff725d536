#include "codecs/common/cpu_features.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/settings/settings.h"

namespace {

class CPUFeatures : public ::testing::Test {
  protected:
    void SetUp() override { VYResetHostSettings(); }
    void TearDown() override { VYResetHostSettings(); }
};

// The kernel's own account of the processor: the flags line of /proc/cpuinfo.
std::set<std::string> KernelCPUFlags() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string w; words >> w;)
            flags.insert(w);
        return flags;
    }
    return {};
}

TEST_F(CPUFeatures, DetectionAgreesWithTheSystemsProcessorFlags) {
    const uint32_t detected = CPUFeaturesDetected();
#if defined(__x86_64__)
    const std::set<std::string> flags = KernelCPUFlags();
    ASSERT_FALSE(flags.empty()) << "no flags line in /proc/cpuinfo";
    const struct {
        uint32_t bit;
        const char* flag;
    } kFlags[] = {{kCPUSSE2, "sse2"}, {kCPUSSSE3, "ssse3"}, {kCPUSSE41, "sse4_1"}, {kCPUAVX2, "avx2"}};
    for (const auto& f : kFlags) {
        EXPECT_EQ((detected & f.bit) != 0, flags.count(f.flag) == 1) << f.flag;
    }
    // The AVX-512 bit stands for three of the kernel's flags at once.
    EXPECT_EQ((detected & kCPUAVX512VBMI) != 0,
              flags.count("avx512f") + flags.count("avx512bw") + flags.count("avx512vbmi") == 3);
#else
    EXPECT_EQ(detected, 0u);
#endif
    EXPECT_EQ(detected, VYProcessorFeatures());
}

TEST_F(CPUFeatures, KernelsGetTheDetectedFeaturesUnlessTheHostReportsNoVectorUnit) {
    const uint32_t detected = CPUFeaturesDetected();
    SInt32 ppcf = -1;
    ASSERT_EQ(Gestalt(FourCC("ppcf"), &ppcf), kErrNone);
    EXPECT_EQ(ppcf, (detected & kCPUSSE2) ? 0x10 : 0);
    EXPECT_EQ(CodecKernelFeatures(), (detected & kCPUSSE2) ? detected : 0u);

    // The debug key turns the vector unit off for Gestalt and the kernel tables alike.
    VYSetDebugKey(kVYPlainKernelsSection, kVYPlainKernelsKey, "YES");
    ASSERT_EQ(Gestalt(FourCC("ppcf"), &ppcf), kErrNone);
    EXPECT_EQ(ppcf, 0);
    EXPECT_EQ(CodecKernelFeatures(), 0u);
    VYSetDebugKey(kVYPlainKernelsSection, kVYPlainKernelsKey, "0");
    EXPECT_EQ(CodecKernelFeatures(), (detected & kCPUSSE2) ? detected : 0u);

    // A test's own answer wins over the key, as it did before; it never adds a feature.
    VYSetGestalt(FourCC("ppcf"), 0);
    EXPECT_EQ(CodecKernelFeatures(), 0u);
    VYSetDebugKey(kVYPlainKernelsSection, kVYPlainKernelsKey, "1");
    VYSetGestalt(FourCC("ppcf"), 0x10);
    ASSERT_EQ(Gestalt(FourCC("ppcf"), &ppcf), kErrNone);
    EXPECT_EQ(ppcf, 0x10);
    EXPECT_EQ(CodecKernelFeatures(), detected);
    VYUndefineGestalt(FourCC("ppcf"));
    EXPECT_EQ(CodecKernelFeatures(), 0u);
}

// A family of three variants whose tables say who they are.
struct NameTable {
    const char* who;
};
constexpr KernelVariant<NameTable> kVariants[] = {
    {"plain", 0, {"plain"}},
    {"ssse3", kCPUSSSE3, {"ssse3"}},
    {"avx2", kCPUAVX2 | kCPUSSSE3, {"avx2"}},
};

TEST_F(CPUFeatures, TheWidestVariantTheFeaturesAllowIsChosen) {
    const struct {
        uint32_t features;
        const char* chosen;
    } cases[] = {
        {0, "plain"},
        {kCPUSSE2, "plain"},
        {kCPUSSE2 | kCPUSSSE3, "ssse3"},
        {kCPUSSE2 | kCPUSSSE3 | kCPUSSE41, "ssse3"},
        {kCPUAVX2, "plain"},  // AVX2 without the SSSE3 the variant also needs
        {kCPUSSSE3 | kCPUAVX2, "avx2"},
        {0xFFFFFFFF, "avx2"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(ChooseKernelVariant<NameTable>(kVariants, c.features).table.who, c.chosen)
            << CPUFeatureNames(c.features);
    }
    EXPECT_EQ(CPUFeatureNames(0), "none");
    EXPECT_EQ(CPUFeatureNames(kCPUSSE2 | kCPUSSE41 | kCPUAVX2), "sse2 sse4.1 avx2");
}

TEST_F(CPUFeatures, AFamilyChoosesOnFirstUseAndKeepsItsChoice) {
    KernelFamily<NameTable> first("names", kVariants);
    const char* expected = ChooseKernelVariant<NameTable>(kVariants, CodecKernelFeatures()).name;
    EXPECT_STREQ(first.Get().who, expected);
    // Chosen once: a later change of the settings does not move a family in use.
    VYSetDebugKey(kVYPlainKernelsSection, kVYPlainKernelsKey, "1");
    EXPECT_STREQ(first.Get().who, expected);

    // A family first used under the debug key gets the plain tables.
    KernelFamily<NameTable> second("names", kVariants);
    EXPECT_STREQ(second.Get().who, "plain");
    EXPECT_STREQ(second.Chosen().name, "plain");
    EXPECT_EQ(second.variants().size(), 3u);
}

}  // namespace
