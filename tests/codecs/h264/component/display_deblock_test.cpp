// Deblocking at display: streams coded without the loop filter (progressive, MBAFF frames, a cropped
// size and field pairs), each sample tagged in band, decoded through a decompression sequence
// (tests/data/codecs/h264/component/make_display_deblock.py). A tag that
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

const std::string kDir = std::string(VISTREL_TEST_DATA "/codecs/h264/component");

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

// The fixtures: the stream, its size, its pictures a sample (the field pairs: two).
struct Fixture {
    const char* name;
    const char* stream;  // under the component's folder
    int width, height;
    int picturesPerSample;
};
constexpr Fixture kFixtures[] = {{"display_deblock_prog", "display_deblock_prog.264", 96, 64, 1},
                                 {"display_deblock_mbaff", "display_deblock_mbaff.264", 96, 64, 1},
                                 {"display_deblock_crop", "display_deblock_crop.264", 90, 50, 1},
                                 {"display_deblock_paff", "../pipeline/paff.264", 96, 64, 2}};

// The stream's samples, each led by a tag unit of value (none for kNoTag).
vistrel::test::H264Track TaggedTrack(const Fixture& f, uint8_t value) {
    vistrel::test::H264Track t = vistrel::test::TrackFromAnnexB(ReadBytes(kDir + "/" + f.stream), f.width,
                                                                f.height, false, f.picturesPerSample);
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
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const struct {
        uint8_t tag;
        const char* truth;
    } tags[] = {{2, "display"}, {1, "display"}, {3, "plain"}, {h264::kNoTag, "plain"}};
    for (const Fixture& fixture : kFixtures) {
        const std::string name = fixture.name;
        const std::vector<int64_t> order = DisplayOrder(name);
        ASSERT_FALSE(order.empty()) << name;
        for (const auto& t : tags) {
            SCOPED_TRACE(name + " tag " + std::to_string(t.tag));
            const vistrel::test::H264Track track = TaggedTrack(fixture, t.tag);
            ASSERT_EQ(track.samples.size(), order.size());
            vistrel::test::DecodedMovie movie;
            const GoldenDecoder decoder = [&](const GoldenCase&, const FrameSink& sink) -> VYStatus {
                if (VYStatus err = vistrel::test::DecodeSamplesThroughSequence(track.description, track.samples,
                                                                            order, FourCC("y420"), &movie))
                    return err;
                for (const std::vector<uint8_t>& f : movie.frames)
                    if (!sink(f.data(), f.size())) break;
                return kErrNone;
            };
            EXPECT_TRUE(MatchesGoldenFrames(Truth(name, t.truth), decoder));
        }
    }
}

// Field pairs go into '2vuy' field by field: each field's chroma rows serve its own lines.
std::vector<uint8_t> FieldsTo2vuy(const std::vector<uint8_t>& planes, int w, int h) {
    const size_t cw = size_t(w + 1) / 2, ch = size_t(h + 1) / 2;
    std::vector<uint8_t> fields[2];
    for (int p = 0; p < 2; ++p) {
        std::vector<uint8_t> f;
        for (int r = p; r < h; r += 2)
            f.insert(f.end(), planes.begin() + ptrdiff_t(r) * w, planes.begin() + ptrdiff_t(r + 1) * w);
        for (size_t plane = 0; plane < 2; ++plane) {
            const size_t base = size_t(w) * h + plane * cw * ch;
            for (size_t r = size_t(p); r < ch; r += 2)
                f.insert(f.end(), planes.begin() + ptrdiff_t(base + r * cw),
                         planes.begin() + ptrdiff_t(base + (r + 1) * cw));
        }
        fields[p] = vistrel::test::PlanesTo2vuy(f, w, h / 2);
    }
    std::vector<uint8_t> out;
    const size_t row = cw * 4;
    for (int r = 0; r < h; ++r)
        out.insert(out.end(), fields[r & 1].begin() + ptrdiff_t((r / 2) * row),
                   fields[r & 1].begin() + ptrdiff_t((r / 2 + 1) * row));
    return out;
}

// Into '2vuy' the pictures, deblocked at display or not, are the documented conversion of the same
// pictures' planes (the deblocked ones go through the filter's staging picture; field pairs field by field).
TEST(H264DisplayDeblocking, TwoVuyIsTheConversionOfThePlanes) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    for (const Fixture& fixture : kFixtures) {
        for (uint8_t tag : {uint8_t{2}, h264::kNoTag}) {
            SCOPED_TRACE(std::string(fixture.name) + " tag " + std::to_string(tag));
            const std::vector<int64_t> order = DisplayOrder(fixture.name);
            const vistrel::test::H264Track track = TaggedTrack(fixture, tag);
            vistrel::test::DecodedMovie planes, packed;
            ASSERT_EQ(vistrel::test::DecodeSamplesThroughSequence(track.description, track.samples, order,
                                                                  FourCC("y420"), &planes),
                      kErrNone);
            ASSERT_EQ(vistrel::test::DecodeSamplesThroughSequence(track.description, track.samples, order,
                                                                  FourCC("2vuy"), &packed),
                      kErrNone);
            ASSERT_EQ(packed.frames.size(), planes.frames.size());
            for (size_t i = 0; i < planes.frames.size(); ++i) {
                // MBAFF frames take each field's chroma for its rows; the staging picture of display
                // deblocking is still converted a row pair at a time.
                const bool fieldWise = std::string(fixture.name).find("mbaff") != std::string::npos &&
                                       tag == h264::kNoTag;
                const std::vector<uint8_t> expected =
                    fixture.picturesPerSample == 2
                        ? FieldsTo2vuy(planes.frames[i], fixture.width, fixture.height)
                        : vistrel::test::PlanesTo2vuy(planes.frames[i], fixture.width, fixture.height, fieldWise);
                EXPECT_TRUE(packed.frames[i] == expected) << "frame " << i;
            }
        }
    }
}

}  // namespace
