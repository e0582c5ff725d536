// Movies of codecs that draw a Y'CbCr format themselves, drawn into each packed 4:2:2 destination: the
// picture in '2vuy' is the picture in the codec's own 'yuvs' with its bytes reordered, whichever road
// the image compression manager takes (straight, or through a transfer codec, whose video-range tables
// pin luma to 16..235 and chroma to 16..240 and change nothing else). A codec that draws 'yuvu' itself
// (H.261, H.263, Cinepak) puts the same luma there, and its chroma with the top bit flipped. The movies
// are ffmpeg's (tests/data/icm/make_packed_yuv_fixtures.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

struct Samples {
    std::vector<uint8_t> luma, chroma;  // in pixel order; chroma Cb, Cr, Cb, Cr, ...
};

// A packed 4:2:2 frame sequence's samples: '2vuy' is Cb Y0 Cr Y1, 'yuvs' and 'yuvu' Y0 Cb Y1 Cr.
Samples Split(const std::vector<uint8_t>& bytes, const std::string& format) {
    Samples s;
    const size_t lumaAt = format == "2vuy" ? 1 : 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        s.luma.push_back(bytes[i + lumaAt]);
        s.chroma.push_back(bytes[i + 1 - lumaAt]);
    }
    return s;
}

std::vector<uint8_t> Pinned(std::vector<uint8_t> v, uint8_t low, uint8_t high) {
    for (uint8_t& b : v)
        b = std::clamp(b, low, high);
    return v;
}

// How a destination's samples follow from the codec's own picture.
enum class Road {
    kOwn,       // drawn by the codec itself into the same samples
    kTransfer,  // through a transfer codec of the same range: pinned to the video range
    kSigned,    // the codec's own 'yuvu': the same luma, chroma with its top bit flipped
};

TEST(PackedYUVTool, EachPackedDestinationHoldsTheCodecsOwnPicture) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    struct Destination {
        const char* format;
        Road road;
    };
    const struct Case {
        const char* file;
        const char* own;  // the format the codec draws itself, the reference
        std::vector<Destination> destinations;
    } cases[] = {
        {"packed_h261_176x144.mov", "yuvs", {{"2vuy", Road::kTransfer}, {"yuvu", Road::kSigned}}},
        {"packed_h263_128x96.mov", "yuvs", {{"2vuy", Road::kTransfer}, {"yuvu", Road::kSigned}}},
        {"packed_cvid_64x48.mov", "yuvs", {{"2vuy", Road::kOwn}, {"yuvu", Road::kSigned}}},
        {"packed_svq1_66x34.mov", "yuvs", {{"2vuy", Road::kOwn}}},
        {"packed_2vuy_66x34.mov", "2vuy", {{"yuvs", Road::kTransfer}}},
        {"packed_yuvs_66x34.mov", "yuvs", {{"2vuy", Road::kTransfer}}},
    };
    ScopedTempDir tmp;
    for (const Case& c : cases) {
        const std::string file = ShellQuoted(std::string(VISTREL_TEST_DATA "/icm/") + c.file);
        const auto decode = [&](const std::string& format) {
            const std::string out = tmp.Join(format + ".raw");
            const ToolRun run = RunVistrel("decode " + file + " --depth " + format + " --raw " + ShellQuoted(out));
            EXPECT_EQ(run.status, 0) << c.file << " in " << format << ": " << run.out;
            return Split(ReadBinaryFile(out), format);
        };
        const Samples own = decode(c.own);
        ASSERT_GT(own.luma.size(), 1000u) << c.file;
        for (const Destination& d : c.destinations) {
            SCOPED_TRACE(std::string(c.file) + " in " + d.format);
            const Samples got = decode(d.format);
            ASSERT_EQ(got.luma.size(), own.luma.size());
            switch (d.road) {
                case Road::kOwn:
                    EXPECT_EQ(got.luma, own.luma);
                    EXPECT_EQ(got.chroma, own.chroma);
                    break;
                case Road::kTransfer:
                    EXPECT_EQ(got.luma, Pinned(own.luma, 16, 235));
                    EXPECT_EQ(got.chroma, Pinned(own.chroma, 16, 240));
                    break;
                case Road::kSigned: {
                    EXPECT_EQ(got.luma, own.luma);
                    std::vector<uint8_t> flipped = own.chroma;
                    for (uint8_t& b : flipped)
                        b ^= 0x80;
                    EXPECT_EQ(got.chroma, flipped);
                    break;
                }
            }
        }
    }
}

}  // namespace
