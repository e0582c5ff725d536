// `vistrel version` and `--version` say what ran: the processor's features and, for every kernel
// family of the registry, the variant it chose on this processor; with the vector units turned off
// every family says plain.
#include <gtest/gtest.h>

#include <string>

#include "bundle/kernel_families.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

TEST(VersionTool, NamesTheVariantEachKernelFamilyChose) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::vector<VistrelKernelFamilyFacts> families = VistrelKernelFamilies();
    ASSERT_FALSE(families.empty());
    const ToolRun version = RunVistrel("version");
    ASSERT_EQ(version.status, 0);
    EXPECT_EQ(RunVistrel("--version").out, version.out);
    EXPECT_NE(version.out.find("\nprocessor features: " + VistrelKernelFeatureNames(VistrelKernelFeatures()) + "\n"),
              std::string::npos)
        << version.out;
    const ToolRun plain = RunVistrel("--debug-key Codecs:PlainKernels=1 version");
    ASSERT_EQ(plain.status, 0);
    EXPECT_NE(plain.out.find("\nprocessor features: none\n"), std::string::npos) << plain.out;
    for (const VistrelKernelFamilyFacts& f : families) {
        EXPECT_NE(version.out.find("\n  " + f.name + ": " + f.chosen + "\n"), std::string::npos)
            << f.name << " should say " << f.chosen << ":\n"
            << version.out;
        EXPECT_NE(plain.out.find("\n  " + f.name + ": plain\n"), std::string::npos) << f.name << ":\n" << plain.out;
    }
}

}  // namespace
