// Hardware values by name: what the kernel tells (checked against getconf), the vector
// unit as Gestalt 'ppcf' reports it, and the overrides tests use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/settings/settings.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

class HardwareValues : public ::testing::Test {
  protected:
    void SetUp() override { VYResetHostSettings(); }
    void TearDown() override { VYResetHostSettings(); }
};

// A failed lookup is recorded without ending the test. Nothing is written on such a failure, so
// the seed -12345 comes back, which the comparisons below do not expect.
SInt64 Value(const char* name) {
    SInt64 v = -12345;
    EXPECT_EQ(VYGetHardwareValue(name, &v), kErrNone) << name;
    return v;
}

// Gives -1 when the command fails. Output that is not a number reads as 0 through atoll, so a
// caller that needs a real figure has to test for more than 0.
long long Getconf(const char* name) {
    const ToolRun run = RunCommand(std::string("getconf ") + name + " 2>/dev/null");
    return run.status == 0 ? std::atoll(run.out.c_str()) : -1;
}

TEST_F(HardwareValues, TheKernelsAnswers) {
    REQUIRE_OR_SKIP(ProgramOnPath("getconf"), "no getconf on the PATH");
    EXPECT_EQ(Value("hw.activecpu"), Getconf("_NPROCESSORS_ONLN"));
    const long long line = Getconf("LEVEL1_DCACHE_LINESIZE");
    SInt64 v = 0;
    // Where getconf gives no positive size there is nothing to compare with, and the name may then
    // be undefined or hold some positive value.
    if (line > 0) {
        EXPECT_EQ(Value("hw.cachelinesize"), line);
    } else {
        EXPECT_TRUE(VYGetHardwareValue("hw.cachelinesize", &v) == kErrGestaltUndefSelector || v > 0);
    }
    // The clock as 'pclk' reports it, without its 31-bit cap.
    SInt32 pclk = 0;
    if (Gestalt(FourCC("pclk"), &pclk) == kErrNone) {
        // A 3 GHz clock is 3000000000 here and is compared as 2147483647, the most a signed 32-bit
        // answer can hold.
        EXPECT_EQ(std::min<SInt64>(Value("hw.cpufrequency_max"), 0x7FFFFFFF), pclk);
    }
    if (VYGetHardwareValue("hw.cpusubtype", &v) == kErrNone) {
        EXPECT_GE(v, 0);
    }
}

TEST_F(HardwareValues, TheVectorUnitIsWhatPpcfSays) {
    SInt32 ppcf = 0;
    ASSERT_EQ(Gestalt(FourCC("ppcf"), &ppcf), kErrNone);
    EXPECT_EQ(Value("hw.vectorunit"), (ppcf & 0x10) ? 1 : 0);
    VYSetGestalt(FourCC("ppcf"), 0);
    EXPECT_EQ(Value("hw.vectorunit"), 0);
    // Drops the 'ppcf' override, so that the 0 read next comes from the debug key alone.
    VYResetHostSettings();
    VYSetDebugKey(kVYPlainKernelsSection, kVYPlainKernelsKey, "1");
    EXPECT_EQ(Value("hw.vectorunit"), 0);
}

TEST_F(HardwareValues, OverridesUnknownNamesAndReset) {
    // Read before the override, so that the last check can tell that the reset brought the
    // kernel's answer back.
    const SInt64 cpus = Value("hw.activecpu");
    VYSetHardwareValue("hw.activecpu", 3);
    VYSetHardwareValue("hw.cpufrequency_max", 2500000000LL);
    VYUndefineHardwareValue("hw.cachelinesize");
    EXPECT_EQ(Value("hw.activecpu"), 3);
    EXPECT_EQ(Value("hw.cpufrequency_max"), 2500000000LL);
    SInt64 v = 7;
    EXPECT_EQ(VYGetHardwareValue("hw.cachelinesize", &v), kErrGestaltUndefSelector);
    // The refused lookup has left the caller's 7 as it was.
    EXPECT_EQ(v, 7);
    EXPECT_EQ(VYGetHardwareValue("hw.memsize", &v), kErrGestaltUndefSelector);
    EXPECT_EQ(VYGetHardwareValue(nullptr, &v), kErrParam);
    EXPECT_EQ(VYGetHardwareValue("hw.activecpu", nullptr), kErrParam);
    const std::vector<std::string> lines = VYDescribeHostSettings();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "hardware hw.activecpu 3"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "hardware hw.cachelinesize undefined"), lines.end());
    VYResetHostSettings();
    EXPECT_EQ(Value("hw.activecpu"), cpus);
}

}  // namespace
