// Deblocking at display: streams coded without the loop filter, each sample tagged in band, decoded
// through a decompression sequence (tests/data/codecs/h264/component/make_display_deblock.py). A tag that
// asks for deblocking at display (1, 2) shows every picture as the standard filter deblocks it over the
// pictures it predicts from as they were decoded: ffmpeg's decode of the same picture with its slices
// rewritten to the default filter. Tag 3 (dither only) and no tag show the pictures as decoded.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/h264/component/inband_tag.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/support/golden_frames.h"
#include "tests/support/h264_component.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA) + "/codecs/h264/component";

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<int64_t> DisplayOrder(const std::string& name) {
    std::ifstream in(kDir + "/" + name + ".order.txt");
    std::vector<int64_t> order;
    for (int64_t v; in >> v;)
        order.push_back(v);
    return order;
}

// The stream's samples, each led by a tag unit of value (none for kNoTag).
vistrel::test::H264Track TaggedTrack(const std::string& name, uint8_t value) {
    vistrel::test::H264Track t =
        vistrel::test::TrackFromAnnexB(ReadBytes(kDir + "/" + name + ".264"), 96, 64, false);
    if (value != h264::kNoTag) vistrel::test::TagSamples(&t, value);
    return t;
}

GoldenCase Truth(const std::string& name, const std::string& kind) {
    GoldenCase c;
    c.family = "codecs/h264_display_deblock";
    c.name = name + "." + kind;
    c.fixture = "codecs/h264/component/" + name + ".264";
    c.pixelFormat = "yuv420p";
    c.referenceDir = kDir;
    return c;
}

TEST(H264DisplayDeblocking, TaggedPicturesAreShownDeblockedAsFfmpegFiltersThem) {
    ASSERT_EQ(VistrelInitialize(), noErr);
    const struct {
        uint8_t tag;
        const char* truth;
    } tags[] = {{2, "display"}, {1, "display"}, {3, "plain"}, {h264::kNoTag, "plain"}};
    for (const char* name : {"display_deblock_prog", "display_deblock_mbaff"}) {
        const std::vector<int64_t> order = DisplayOrder(name);
        ASSERT_EQ(order.size(), 8u) << name;
        for (const auto& t : tags) {
            SCOPED_TRACE(std::string(name) + " tag " + std::to_string(t.tag));
            const vistrel::test::H264Track track = TaggedTrack(name, t.tag);
            ASSERT_EQ(track.samples.size(), order.size());
            vistrel::test::DecodedMovie movie;
            const GoldenDecoder decoder = [&](const GoldenCase&, const FrameSink& sink) -> OSErr {
                if (OSErr err = vistrel::test::DecodeSamplesThroughSequence(track.description, track.samples,
                                                                            order, FourCC("y420"), &movie))
                    return err;
                for (const std::vector<uint8_t>& f : movie.frames)
                    if (!sink(f.data(), f.size())) break;
                return noErr;
            };
            EXPECT_TRUE(MatchesGoldenFrames(Truth(name, t.truth), decoder));
        }
    }
}

// Into '2vuy' the deblocked pictures are the documented conversion of the deblocked planes (the filter
// writes them out through the staging picture, without gamma, 709 conversion or dither for tag 2).
TEST(H264DisplayDeblocking, TwoVuyIsTheConversionOfTheDeblockedPlanes) {
    ASSERT_EQ(VistrelInitialize(), noErr);
    for (const char* name : {"display_deblock_prog", "display_deblock_mbaff"}) {
        SCOPED_TRACE(name);
        const std::vector<int64_t> order = DisplayOrder(name);
        const vistrel::test::H264Track track = TaggedTrack(name, 2);
        vistrel::test::DecodedMovie planes, packed;
        ASSERT_EQ(vistrel::test::DecodeSamplesThroughSequence(track.description, track.samples, order,
                                                              FourCC("y420"), &planes),
                  noErr);
        ASSERT_EQ(vistrel::test::DecodeSamplesThroughSequence(track.description, track.samples, order,
                                                              FourCC("2vuy"), &packed),
                  noErr);
        ASSERT_EQ(packed.frames.size(), planes.frames.size());
        for (size_t i = 0; i < planes.frames.size(); ++i)
            EXPECT_TRUE(packed.frames[i] == vistrel::test::PlanesTo2vuy(planes.frames[i], 96, 64))
                << "frame " << i;
    }
}

}  // namespace
