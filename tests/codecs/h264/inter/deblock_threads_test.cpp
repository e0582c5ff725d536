// Deblocking while slices decode: the eight-slice streams decoded on eight threads, where
// slice jobs compute strengths and filter rows as soon as the rows above them are done,
// give ffmpeg's frames (the same as on one thread); run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/golden_frames.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/png_decode_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(H264DeblockThreads, EightSliceStreamsOnEightThreadsGiveFfmpegsFrames) {
    for (const std::string name : {"slices8_cabac", "slices8_cavlc"}) {
        std::vector<std::string> md5s;
        std::string error;
        ASSERT_TRUE(
            ReadFrameChecksums(GoldenRefRoot() + "/codecs/h264_deblock/" + name + ".md5", &md5s, &error))
            << error;
        std::string path = VISTREL_TEST_DATA "/codecs/h264/deblock/";
        path.append(name).append(".264");
        const std::vector<uint8_t> stream = ReadBinaryFile(path);
        for (int run = 0; run < 3; ++run) {
            H264TestDecoder::Options options;
            options.threads = 8;
            H264TestDecoder decoder(options);
            ASSERT_EQ(decoder.DecodeAll(SplitAnnexBIntoPictures(stream)), 0) << name;
            const std::vector<DecodedPicture> pictures = decoder.DisplayOrder();
            ASSERT_EQ(pictures.size(), md5s.size()) << name;
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_EQ(png_test::Md5(pictures[i].yuv), md5s[i])
                    << name << " run " << run << " picture " << i;
        }
    }
}

}  // namespace
