// Hostile samples through the picture pipeline: truncated and corrupted slices, broken
// parameter sets, a sequence parameter set of another geometry in the middle of a stream.
// Every push ends with a status (under ASan: without reading or writing outside a
// buffer), and the decoder goes on decoding the samples that follow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/status.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<H264Sample> Samples(const std::string& fixture) {
    return SplitAnnexBIntoPictures(
        ReadBinaryFile(VISTREL_TEST_DATA "/codecs/h264/" + fixture));
}

bool IsSlice(const std::vector<uint8_t>& u) {
    return (u[0] & 31) == 1 || (u[0] & 31) == 5;
}

const char* const kFixtures[] = {
    "pipeline/slices8_cabac.264", "pipeline/slices8_p_cavlc.264",   "pipeline/paff.264",
    "inter/mbaff_cabac.264",      "inter/mbaff_temporal_cavlc.264", "intra/pcm_cabac.264",
    "inter/b_spatial_cabac.264"};

// Damages every slice of every sample with fn(unit, sample index, slice index) and decodes;
// the clean decode of the same stream must come out of a clean decoder afterwards.
template <typename Fn>
void DamageEverySlice(const char* fixture, Fn fn) {
    SCOPED_TRACE(fixture);
    const std::vector<H264Sample> clean = Samples(fixture);
    ASSERT_FALSE(clean.empty());
    std::vector<H264Sample> damaged;
    for (size_t i = 0; i < clean.size(); ++i) {
        auto units = SampleUnits(clean[i]);
        int k = 0;
        for (auto& u : units)
            if (IsSlice(u)) fn(u, i, k++);
        damaged.push_back(JoinUnits(units));
    }
    H264TestDecoder d;
    ASSERT_EQ(d.Open(clean[0]), 0);
    for (size_t i = 0; i < damaged.size(); ++i)
        d.Push(damaged[i], static_cast<int32_t>(i + 1));
    // The clean stream again, from its first IDR picture, decodes as ever.
    for (size_t i = 0; i < clean.size(); ++i)
        EXPECT_EQ(d.Push(clean[i], static_cast<int32_t>(100 + i)), 0) << "clean sample " << i;
}

TEST(H264PictureHostile, TruncatedSlices) {
    for (const char* f : kFixtures) {
        for (int part = 1; part <= 3; ++part) {
            DamageEverySlice(f, [part](std::vector<uint8_t>& u, size_t, int) {
                u.resize(std::max<size_t>(2, u.size() * static_cast<size_t>(part) / 4));
            });
        }
        DamageEverySlice(f, [](std::vector<uint8_t>& u, size_t, int) { u.resize(1); });
    }
}

TEST(H264PictureHostile, CorruptedSliceData) {
    for (const char* f : kFixtures) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            DamageEverySlice(f, [seed](std::vector<uint8_t>& u, size_t i, int k) {
                uint32_t x = seed * 2654435761u + static_cast<uint32_t>(i * 40503 + k * 977);
                for (size_t n = 0; n < 1 + u.size() / 16; ++n) {
                    x = x * 1664525u + 1013904223u;
                    const size_t at = 1 + (x >> 8) % (u.size() - 1 > 0 ? u.size() - 1 : 1);
                    if (at < u.size()) u[at] ^= static_cast<uint8_t>(1u << ((x >> 4) & 7));
                }
            });
        }
    }
}

TEST(H264PictureHostile, BrokenParameterSets) {
    const std::vector<H264Sample> clean = Samples("pipeline/slices8_cabac.264");
    auto units = SampleUnits(clean[0]);
    for (size_t which = 0; which < units.size(); ++which) {
        const unsigned type = units[which][0] & 31u;
        if (type != 7 && type != 8) continue;
        for (size_t cut = 1; cut < units[which].size(); cut += 2) {
            auto broken = units;
            broken[which].resize(cut);
            for (size_t i = 1; i < broken[which].size(); i += 3)
                broken[which][i] ^= 0xA5;
            H264TestDecoder d;
            // Opened with the clean sets, the broken ones arrive with the picture.
            ASSERT_EQ(d.Open(clean[0]), 0);
            d.Push(JoinUnits(broken), 1);
            for (size_t i = 1; i < clean.size(); ++i)
                d.Push(clean[i], static_cast<int32_t>(i + 1));
        }
    }
}

TEST(H264PictureHostile, AnotherGeometryMidStreamIsRefused) {
    const std::vector<H264Sample> small = Samples("intra/i4x4_cavlc.264");
    const std::vector<H264Sample> large = Samples("pipeline/slices8_cavlc.264");
    const std::vector<H264Sample> mbaff = Samples("inter/mbaff_cabac.264");
    H264TestDecoder d;
    ASSERT_EQ(d.Open(small[0]), 0);
    ASSERT_EQ(d.Push(small[0], 1), 0);
    EXPECT_EQ(d.Push(large[0], 2), kErrCodecBadData);  // a larger SPS with the same id
    EXPECT_EQ(d.Push(large[1], 3), kErrCodecBadData);
    EXPECT_EQ(d.Push(mbaff[0], 4), kErrCodecBadData);
    EXPECT_EQ(d.Push(small[0], 5), 0);  // its own sets again
    EXPECT_EQ(d.Push(small[1], 6), 0);
    EXPECT_EQ(d.pictures().size(), 3u);
}

}  // namespace
