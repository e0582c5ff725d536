// The kernels as the tool shows them: `vistrel version` and `--version` say what ran (the processor's
// features and, for every kernel family of the registry, the variant it chose on this processor; with
// the vector units turned off every family says plain), and what a decode draws does not depend on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/kernel_families.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

TEST(KernelsTool, VersionNamesTheVariantEachFamilyChose) {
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

// Movies at odd sizes drawn into each depth with the vector kernels and with the plain ones give the
// same frames, byte for byte: a 101 x 75 4:2:2 Motion-JPEG movie (whose colour converters' vector forms
// were a code off), SVQ1, DV and 'yuvs' ones, and the two 320-wide movies whose ARGB walk read its
// dither past the table (the sanitizer build's tool sees any such read).
TEST(KernelsTool, VectorAndPlainKernelsDrawTheSameFrames) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const struct Case {
        const char* file;
        std::vector<const char*> depths;
    } cases[] = {
        {"codecs/jpeg/odd_101x75_422.mov", {"32", "2vuy", "yuvs", "yuvu", "16", "40"}},
        {"codecs/sorenson/odd_70x50.mov", {"32", "2vuy", "16"}},
        {"codecs/dv/bars_dvc.mov", {"32", "2vuy"}},
        {"yuv/testsrc2_66x34_yuvs.mov", {"32", "2vuy", "16"}},
        {"hostile/2vuy-320x16-dither-overread.mov", {"32", "16"}},
        {"hostile/svq1-320x240-dither-overread.mov", {"32"}},
    };
    for (const Case& c : cases) {
        const std::string file = ShellQuoted(std::string(VISTREL_TEST_DATA "/") + c.file);
        for (const char* depth : c.depths) {
            SCOPED_TRACE(std::string(c.file) + " in " + depth);
            const std::string args = "decode " + file + " --depth " + depth + " --framemd5";
            const ToolRun vector = RunVistrel(args);
            ASSERT_EQ(vector.status, 0) << vector.out;
            ASSERT_NE(vector.out.find(", "), std::string::npos) << vector.out;  // framemd5 lines
            const ToolRun plain = RunVistrel("--debug-key Codecs:PlainKernels=1 " + args);
            ASSERT_EQ(plain.status, 0);
            EXPECT_EQ(vector.out, plain.out);
        }
    }
}

}  // namespace
