// The registry of kernel families held to the source tree and to the kernel tests: every family
// defined in the sources is registered, every registered family is checked variant by variant by a
// test in this program, and every variant in a table runs on this processor (the rule in
// cpu_features.h: a table holds only what the build machine runs and tests).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "bundle/kernel_families.h"
#include "codecs/common/cpu_features.h"
#include "tests/support/kernel_check.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> RegisteredNames() {
    std::set<std::string> names;
    for (const VistrelKernelFamilyFacts& f : VistrelKernelFamilies())
        EXPECT_TRUE(names.insert(f.name).second) << f.name << " is registered twice";
    return names;
}

// The name of every KernelFamily defined in the library sources (`KernelFamily<T> kName{"name", ...}`).
std::set<std::string> DefinedNames() {
    const fs::path root = fs::path(VISTREL_TEST_DATA).parent_path().parent_path();
    const std::set<std::string> skipped = {"tests", "bench", "fuzz", "docs", "scripts", "cmake", ".git"};
    const std::regex definition(R"re(KernelFamily<[\w:]+>\s+\w+\s*\{\s*"([^"]+)")re");
    std::set<std::string> names;
    for (const fs::directory_entry& top : fs::directory_iterator(root)) {
        const std::string name = top.path().filename().string();
        if (!top.is_directory() || skipped.count(name) || name.rfind("build", 0) == 0) continue;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(top.path())) {
            if (!e.is_regular_file() || e.path().extension() != ".cpp") continue;
            std::ifstream in(e.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string s = text.str();
            for (std::sregex_iterator m(s.begin(), s.end(), definition), end; m != end; ++m)
                names.insert((*m)[1].str());
        }
    }
    return names;
}

TEST(KernelFamilies, EveryFamilyInTheSourcesIsRegistered) {
    const std::set<std::string> defined = DefinedNames();
    ASSERT_GT(defined.size(), 20u) << "the sources were not found under " << VISTREL_TEST_DATA;
    EXPECT_EQ(RegisteredNames(), defined) << "bundle/kernel_families.cpp lists a family for each one defined";
}

TEST(KernelFamilies, EveryRegisteredFamilyIsCheckedAgainstItsPlainVariant) {
    EXPECT_EQ(KernelFamiliesCovered(), RegisteredNames())
        << "each family has a test in tests/kernels/ that declares it with a KernelFamilyCovered";
}

// Plain first, every other variant on this processor, none wider than the build machines run (there
// are no AVX-512 variants); the family's choice is one of its variants.
TEST(KernelFamilies, EveryVariantInATableRunsOnTheBuildMachine) {
    const uint32_t features = CPUFeaturesDetected();
    for (const VistrelKernelFamilyFacts& f : VistrelKernelFamilies()) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.variants.empty());
        EXPECT_EQ(f.variants[0].needs, 0u);
        bool chosenListed = false;
        for (const VistrelKernelVariantFacts& v : f.variants) {
            EXPECT_EQ(v.needs & features, v.needs) << v.name << " needs " << CPUFeatureNames(v.needs);
            EXPECT_EQ(v.needs & kCPUAVX512VBMI, 0u) << v.name;
            chosenListed = chosenListed || v.name == f.chosen;
        }
        EXPECT_TRUE(chosenListed) << f.chosen;
    }
}

}  // namespace
