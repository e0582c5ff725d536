// Golden frames: the reversibly coded cases of tests/ref/jpeg2000, drawn by the decompressor and
// compared with ffmpeg's framemd5 of the same files (gray from the 8-bit grey destination, not
// inverted; rgb24 and rgba from the 32-bit one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_types.h"
#include "tests/support/golden_frames.h"
#include "tests/support/jp2_component.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace vistrel::test {
namespace {

VYStatus DecodeJP2Fixture(const GoldenCase& c, const FrameSink& sink) {
    const JP2Sample s = SplitJP2File(ReadBinaryFile(c.FixturePath()));
    if (!s.ok) return kErrCodecBadData;
    // The size from the fixture's SIZ segment (after the 'jp2c' box header of a JP2 sample).
    const size_t at = s.jp2h.empty() ? 0 : 8;
    if (s.sample.size() < at + 16) return kErrCodecBadData;
    const uint8_t* siz = s.sample.data() + at + 2;
    const int16_t width = static_cast<int16_t>(LoadBE32(siz + 6) - LoadBE32(siz + 14));
    const int16_t height = static_cast<int16_t>(LoadBE32(siz + 10) - LoadBE32(siz + 18));
    JP2Component deco(kImageDecompressorComponentType);
    JP2DecodeOptions o;
    const bool grey = c.pixelFormat == "gray";
    if (grey) o.format = o.depth = 40;
    if (c.pixelFormat == "rgba") o.depth = 32;
    const JP2DecodeResult r = DecodeJP2(deco.instance(), s, width, height, o);
    if (r.prepare != kErrNone) return r.prepare;
    if (r.decode != kErrNone) return r.decode;
    const std::vector<uint8_t> packed = r.Packed(width, height);
    std::vector<uint8_t> frame;
    if (grey) {
        for (uint8_t v : packed)
            frame.push_back(static_cast<uint8_t>(255 - v));
    } else {
        for (size_t i = 0; i < packed.size(); i += 4) {
            frame.insert(frame.end(), packed.begin() + i + 1, packed.begin() + i + 4);
            if (c.pixelFormat == "rgba") frame.push_back(packed[i]);
        }
    }
    sink(frame.data(), frame.size());
    return kErrNone;
}

TEST(JP2Golden, ReversibleFramesMatchFfmpeg) {
    CheckGoldenFamily("jpeg2000", DecodeJP2Fixture);
}

// The committed references are what the documented command makes from the fixtures.
TEST(JP2Golden, ReferencesAreWhatTheRegenerationCommandMakes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string cmd =
        VISTREL_TEST_DATA "/../../scripts/regen_refs.sh jpeg2000 --out '" + dir.path() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/jpeg2000/cases.txt", "jpeg2000", &cases, &error))
        << error;
    for (const GoldenCase& c : cases) {
        std::ifstream a(dir.Join(c.name + ".md5")), b(c.ReferencePath());
        const std::string made((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
        const std::string kept((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
        EXPECT_EQ(made, kept) << c.name;
    }
}

}  // namespace
}  // namespace vistrel::test
