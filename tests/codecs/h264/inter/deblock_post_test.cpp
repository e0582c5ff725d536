// Post-processing: an intra-only stream coded without the loop filter, decoded with
// post-processing on, is written into its '2vuy' destination deblocked for display, while
// the frame's planes stay as decoded. For intra pictures display filtering and in-loop
// filtering agree, so the '2vuy' must be the output conversion (yuv_to_2vuy.h: plain, and
// the dither of variant 1) of ffmpeg's decode of the same stream with its slice headers
// written again to filter with offsets 0 (intra_deblock0_cavlc; our decode of it is
// checked against ffmpeg's MD5s here). A row written before the row below filtered its
// top edge would differ in the three lines above every macroblock row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/h264/decode/picture_deco.h"
#include "codecs/h264/dsp/yuv_to_2vuy.h"
#include "codecs/h264/inter/loop_filter.h"
#include "tests/support/golden_frames.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/png_decode_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace h264;

std::vector<uint8_t> Fixture(const std::string& name) {
    return ReadBinaryFile(VISTREL_TEST_DATA "/codecs/h264/deblock/" + name);
}

std::vector<std::string> Reference(const std::string& name) {
    std::vector<std::string> md5s;
    std::string error;
    EXPECT_TRUE(ReadFrameChecksums(GoldenRefRoot() + "/codecs/h264_deblock/" + name + ".md5", &md5s, &error))
        << error;
    return md5s;
}

// The '2vuy' of a packed planar 4:2:0 picture through the output kernel.
std::vector<uint8_t> To2vuy(const DecodedPicture& p, Yuv420To2vuyKernel kernel) {
    const uint32_t w = p.width, h = p.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> chroma(2 * cw * ch);
    const uint8_t* u = p.yuv.data() + w * h;
    const uint8_t* v = u + cw * ch;
    for (uint32_t i = 0; i < cw * ch; ++i) {
        chroma[2 * i] = u[i];
        chroma[2 * i + 1] = v[i];
    }
    std::vector<uint8_t> out(2 * w * h);
    kernel(p.yuv.data(), chroma.data(), static_cast<int>(w), 0, static_cast<int>(h), static_cast<int>(w),
           static_cast<int>(2 * cw), out.data(), static_cast<int>(2 * w), nullptr);
    return out;
}

TEST(H264PostProcessing, DisplayFilterWritesTheStandardFilteredPictureAndKeepsThePlanes) {
    const std::vector<H264Sample> filtered = SplitAnnexBIntoPictures(Fixture("intra_deblock0_cavlc.264"));
    const std::vector<H264Sample> plain = SplitAnnexBIntoPictures(Fixture("intra_nodeblock_cavlc.264"));
    ASSERT_EQ(filtered.size(), plain.size());
    ASSERT_FALSE(plain.empty());

    // The truth: our in-loop decode of the rewritten stream, which is ffmpeg's.
    H264TestDecoder truth;
    ASSERT_EQ(truth.DecodeAll(filtered), 0);
    const std::vector<DecodedPicture> truthPictures = truth.DisplayOrder();
    const std::vector<std::string> truthMd5 = Reference("intra_deblock0_cavlc");
    ASSERT_EQ(truthPictures.size(), truthMd5.size());
    for (size_t i = 0; i < truthPictures.size(); ++i)
        ASSERT_EQ(png_test::Md5(truthPictures[i].yuv), truthMd5[i]) << "picture " << i;
    const std::vector<std::string> planesMd5 = Reference("intra_nodeblock_cavlc");

    struct Variant {
        const char* name;
        uint32_t ppVariant;
        Yuv420To2vuyKernel kernel;
    };
    const Variant variants[] = {{"plain", 0, yuv420_to_2vuy_Scalar},
                                {"dithered", 1, dither_420_to_2vuy_Scalar}};
    for (const Variant& v : variants) {
        for (uint32_t threads : {1u, 3u}) {
            H264TestDecoder::Options options;
            options.threads = threads;
            options.ppRequested = 1;
            options.ppVariant = v.ppVariant;
            H264TestDecoder decoder(options);
            ASSERT_EQ(decoder.Open(plain[0]), 0);
            const uint32_t w = truthPictures[0].width, h = truthPictures[0].height;
            LoopFilterInfo* lf = decoder.instance()->picture->loopFilter;
            for (size_t i = 0; i < plain.size(); ++i) {
                std::vector<uint8_t> destination(2 * w * h, 0xEE);
                lf->destination = destination.data();
                lf->destinationRowBytes = static_cast<int32_t>(2 * w);
                ASSERT_EQ(decoder.Push(plain[i], static_cast<int32_t>(i)), 0);
                EXPECT_EQ(destination, To2vuy(truthPictures[i], v.kernel))
                    << v.name << ", " << threads << " threads, picture " << i;
            }
            lf->destination = nullptr;
            lf->destinationRowBytes = 0;
            // The planes, which later pictures would predict from, are ffmpeg's unfiltered decode.
            const std::vector<DecodedPicture> pictures = decoder.DisplayOrder();
            ASSERT_EQ(pictures.size(), planesMd5.size());
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_EQ(png_test::Md5(pictures[i].yuv), planesMd5[i]) << v.name << " picture " << i;
        }
    }
}

}  // namespace
