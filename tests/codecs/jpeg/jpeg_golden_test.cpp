// Golden frames: the JPEG cases of tests/ref/jpeg (frames of DC coefficients only, where the
// engine is exact), decoded by the engine with the plain and with the vector kernels and
// compared with ffmpeg's framemd5 of the same files. Option dest=8 draws the frame in grey
// (handed over as ffmpeg's gray, that is, not inverted); without it the frame is ARGB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "codecs/jpeg/jpeg_convert.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/codecs/jpeg/jpeg_reference.h"
#include "tests/support/golden_frames.h"
#include "tests/support/jpeg_engine_frame.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace {

// The processor-features word the decoder runs with: the plain kernels, then the vector ones.
UInt32 gFeatures = 0;

VYStatus DecodeJPEGFixture(const GoldenCase& c, const FrameSink& sink) {
    std::ifstream in(c.FixturePath(), std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string dest = c.Option("dest", "32");
    JPEGEngineFrame::Output out;
    out.format = dest == "8" ? 8 : 32;
    JPEGEngineFrame frame(FourCC("jpeg"), gFeatures);
    if (VYStatus err = frame.Parse(data.data(), data.size())) return err;
    std::vector<uint8_t> pixels;
    SInt32 rowBytes = 0;
    if (VYStatus err = frame.Decode(out, &pixels, &rowBytes)) return err;
    std::vector<uint8_t> image = JPEGCropToImage(pixels, rowBytes, frame.width(), frame.height(),
                                                 DestinationBytesPerPixel(out.format));
    if (out.format == 8) {
        for (uint8_t& b : image)
            b = static_cast<uint8_t>(255 - b);  // the grey destination is inverted; gray is not
    }
    sink(image.data(), image.size());
    return kErrNone;
}

TEST(JPEGGolden, DCOnlyFramesMatchFfmpeg) {
    for (UInt32 features : {0u, 0x10u}) {
        gFeatures = features;
        CheckGoldenFamily("jpeg", DecodeJPEGFixture);
    }
}

// The committed references are what the documented command makes from the fixtures.
TEST(JPEGGolden, ReferencesAreWhatTheRegenerationCommandMakes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string cmd =
        VISTREL_TEST_DATA "/../../scripts/regen_refs.sh jpeg --out '" + dir.path() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/jpeg/cases.txt", "jpeg", &cases, &error)) << error;
    for (const GoldenCase& c : cases) {
        std::ifstream a(dir.Join(c.name + ".md5")), b(c.ReferencePath());
        const std::string made((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
        const std::string kept((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
        EXPECT_EQ(made, kept) << c.name;
    }
}

}  // namespace
