// The raw codec against ffmpeg: every frame of the uncompressed movies ffmpeg made (tests/data/raw,
// make_movies.sh) decoded by the raw component into 32-bit ARGB equals ffmpeg's own decoding to argb, MD5
// for MD5, through a decompression sequence and through DecompressImage.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/support/icm_support.h"

namespace {

using namespace vistrel::test;

std::string RawFixture(const std::string& name) {
    return "../raw/" + name;  // beside tests/data/icm
}

// Each usable line holds a frame index and then that frame's MD5. Lines that don't parse that way
// are dropped, and a file that can't be opened gives an empty list, so callers check the count
// before indexing by frame.
std::vector<std::string> Reference(const std::string& name) {
    std::ifstream in(VISTREL_TEST_DATA "/raw/" + name + ".argb.md5");
    std::vector<std::string> md5s;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int index = 0;
        std::string md5;
        if (fields >> index >> md5) md5s.push_back(md5);
    }
    return md5s;
}

// The world's rows packed without padding, as ffmpeg's frames are.
std::string PackedMd5(PixelWorld& w, int width, int height) {
    // The hash covers 4 * width bytes of each row and skips the rest. The sequence test needs this
    // because its world has 12 spare bytes per row, which ffmpeg's frames don't have.
    std::vector<uint8_t> packed;
    for (int v = 0; v < height; ++v)
        packed.insert(packed.end(), w.Row(v), w.Row(v) + 4 * width);
    return MD5::Hex(packed.data(), packed.size());
}

// codec and depth are what the movie's image description must hold, checked before decoding, so a
// fixture of the wrong kind fails by itself and not as an MD5 mismatch.
struct Movie {
    const char* name;
    OSType codec;
    int16_t depth;
};
const Movie kMovies[] = {
    {"rgb24_33x9", FourCC("raw "), 24},  {"argb_31x7", FourCC("raw "), 32},
    {"rgb555_29x9", FourCC("raw "), 16}, {"pal8_27x11", FourCC("raw "), 8},
    {"gray_35x9", FourCC("raw "), 40},   {"bgr24_33x9", FourCC("24BG"), 24},
    {"bgra_31x7", FourCC("BGRA"), 32},   {"rgba_31x7", FourCC("RGBA"), 32},
    {"abgr_31x7", FourCC("ABGR"), 32},
};

TEST(RawCodecFfmpeg, EveryFrameThroughASequenceEqualsFfmpegArgb) {
    for (const Movie& m : kMovies) {
        SCOPED_TRACE(m.name);
        FixtureMovie movie(RawFixture(std::string(m.name) + ".mov"));
        ASSERT_NE(movie.media, nullptr);
        ImageDescriptionFields f{};
        ASSERT_EQ(GetImageDescriptionFields(movie.description, &f), kErrNone);
        EXPECT_EQ(f.cType, m.codec);
        EXPECT_EQ(f.depth, m.depth);
        const std::vector<std::string> want = Reference(m.name);
        // The loop below indexes want by sample number, so both counts are asserted, not just
        // expected.
        ASSERT_EQ(want.size(), 3u);
        const std::vector<std::vector<uint8_t>> samples = ReadMediaSamples(movie.media, 3);
        ASSERT_EQ(samples.size(), 3u);
        // Rows are 12 bytes longer than the pixels need: at width 33 that is 144 bytes for 132 of
        // pixels. A decoder that stepped by width instead of by the world's row bytes would shift
        // every row after the first.
        PixelWorld dst(k32ARGBPixelFormat, f.width, f.height, 4 * f.width + 12);
        ImageSequence seq = 0;
        ASSERT_EQ(DecompressSequenceBegin(&seq, movie.description, dst.world, nullptr, nullptr, nullptr,
                                          kSrcCopyMode, nullptr, 0, kCodecNormalQuality, AnyCodec()),
                  kErrNone);
        for (size_t i = 0; i < samples.size(); ++i) {
            // The sample is copied because the call takes a non-const pointer and samples is
            // const.
            std::vector<uint8_t> data = samples[i];
            ASSERT_EQ(DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(data.data()),
                                               static_cast<int32_t>(data.size()), 0, nullptr, nullptr),
                      kErrNone);
            EXPECT_EQ(PackedMd5(dst, f.width, f.height), want[i]) << "frame " << i;
        }
        EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    }
}

TEST(RawCodecFfmpeg, DecompressImageWithTheFrameSizeInTheDescriptionEqualsFfmpegArgb) {
    for (const Movie& m : kMovies) {
        SCOPED_TRACE(m.name);
        FixtureMovie movie(RawFixture(std::string(m.name) + ".mov"));
        ASSERT_NE(movie.media, nullptr);
        ImageDescriptionFields f{};
        ASSERT_EQ(GetImageDescriptionFields(movie.description, &f), kErrNone);
        const std::vector<std::string> want = Reference(m.name);
        const std::vector<std::vector<uint8_t>> samples = ReadMediaSamples(movie.media, 3);
        // Equal counts keep want[i] in range below.
        ASSERT_EQ(samples.size(), want.size());
        PixelWorld dst(k32ARGBPixelFormat, f.width, f.height, 4 * f.width);
        for (size_t i = 0; i < samples.size(); ++i) {
            // DecompressImage takes no byte count, so the size of each sample is written into the
            // description before its call. For 33 pixels of 24 bits a row is 99 bytes, or 100 when
            // padded, so nine rows make 891 or 900 bytes. The field is big-endian, as descriptions
            // are in their stored form.
            std::vector<uint8_t> data = samples[i];
            // The padded 24-bit rows are told apart by the frame's size.
            StoreBE32(reinterpret_cast<uint8_t*>(*movie.description) + kIDDataSize,
                      static_cast<uint32_t>(data.size()));
            ASSERT_EQ(DecompressImage(reinterpret_cast<Ptr>(data.data()), movie.description, dst.pm(),
                                      nullptr, nullptr, kSrcCopyMode, nullptr),
                      kErrNone);
            EXPECT_EQ(PackedMd5(dst, f.width, f.height), want[i]) << "frame " << i;
        }
    }
}

}  // namespace
