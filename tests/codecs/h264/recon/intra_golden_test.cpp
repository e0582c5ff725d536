// Streams without the loop filter, walked with reconstruction: every frame, cropped and in
// the stream's native 4:2:0 format, is byte for byte the frame ffmpeg decodes
// (tests/ref/codecs/h264). Intra-only streams (tests/data/codecs/h264/intra) come out in
// decoding order; the P and B streams of the cases with "motion=1" (inter/ and the
// fixtures without the loop filter) are walked with motion decoding and inter
// reconstruction and come out by order count within each IDR period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "tests/support/golden_frames.h"
#include "tests/support/h264_walker.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace {

VYStatus DecodeStream(const GoldenCase& c, const FrameSink& sink) {
    const std::vector<uint8_t> stream = ReadBinaryFile(c.FixturePath());
    if (stream.empty()) return kErrFileNotFound;
    H264Walker::Options options;
    options.reconstruct = true;
    options.decodeMotion = c.Option("motion") == "1";
    H264Walker walker(options);
    if (const int status = walker.PushAnnexB(stream)) {
        ADD_FAILURE() << c.name << ": " << walker.lastError();
        return static_cast<VYStatus>(status);
    }
    std::vector<const WalkedPicture*> order;
    for (const WalkedPicture& p : walker.pictures())
        order.push_back(&p);
    if (options.decodeMotion) {
        std::stable_sort(order.begin(), order.end(), [](const WalkedPicture* a, const WalkedPicture* b) {
            return a->idrPeriod != b->idrPeriod ? a->idrPeriod < b->idrPeriod : a->poc < b->poc;
        });
    }
    for (const WalkedPicture* picture : order) {
        const WalkedPicture& p = *picture;
        if (!p.reconstructed) {
            ADD_FAILURE() << c.name << ": a picture was not rebuilt, status " << p.reconstructStatus;
            return kErrCodecBadData;
        }
        if (!sink(p.yuv.data(), p.yuv.size())) break;
    }
    return kErrNone;
}

TEST(H264IntraGolden, EveryFrameMatchesFfmpeg) {
    CheckGoldenFamily("codecs/h264", DecodeStream);
}

// The committed references are what the documented command makes from the fixtures (ffmpeg
// run over every fixture: the Release tree only).
TEST(H264IntraGolden, ReleaseOnlyReferencesAreWhatTheRegenerationCommandMakes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string cmd =
        VISTREL_TEST_DATA "/../../scripts/regen_refs.sh codecs/h264 --out '" + dir.path() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(
        ReadGoldenCaseTable(GoldenRefRoot() + "/codecs/h264/cases.txt", "codecs/h264", &cases, &error))
        << error;
    ASSERT_FALSE(cases.empty());
    for (const GoldenCase& c : cases) {
        EXPECT_EQ(ReadFileBytes(dir.Join(c.name + ".md5")), ReadFileBytes(c.ReferencePath())) << c.name;
    }
}

}  // namespace
