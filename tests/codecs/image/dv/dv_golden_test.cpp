// Golden frames: the DV cases of tests/ref/dv (flat fields, every block DC only, where the
// engine is exact), decoded by the engine into '2vuy' with the plain and with the vector
// kernels and compared with ffmpeg's framemd5 of the same files (as uyvy422).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "host/core/status.h"
#include "tests/codecs/image/dv/dv_test_support.h"
#include "tests/support/golden_frames.h"

namespace {

bool gVector = false;

VYStatus DecodeDVFixture(const GoldenCase& c, const FrameSink& sink) {
    std::string name = c.Option("subtype");
    name.resize(4, ' ');
    const OSType subtype = (OSType(UInt8(name[0])) << 24) | (OSType(UInt8(name[1])) << 16) |
                           (OSType(UInt8(name[2])) << 8) | OSType(UInt8(name[3]));
    if (DVSystemForSubtype(subtype).channels == 0) return kErrParam;
    const dvtest::Engine e(subtype, kDV2vuyFormat, 1023, false, gVector);
    for (const std::vector<UInt8>& frame : e.DecodeAll(dvtest::ReadBytes(c.FixturePath())))
        if (!sink(frame.data(), frame.size())) break;
    return kErrNone;
}

TEST(DVGolden, FlatFieldsMatchFfmpeg) {
    for (bool vector : {false, true}) {
        gVector = vector;
        CheckGoldenFamily("dv", DecodeDVFixture);
    }
}

// The committed references are what the documented command makes from the fixtures.
TEST(DVGolden, ReferencesAreWhatTheRegenerationCommandMakes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string cmd = VISTREL_TEST_DATA "/../../scripts/regen_refs.sh dv --out '" + dir.path() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/dv/cases.txt", "dv", &cases, &error)) << error;
    for (const GoldenCase& c : cases) {
        std::ifstream a(dir.Join(c.name + ".md5")), b(c.ReferencePath());
        const std::string made((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
        const std::string kept((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
        EXPECT_EQ(made, kept) << c.name;
    }
}

}  // namespace
