// H.264 decompressor instances used from several threads at once: sessions into pixel buffers (frames
// drawn on the video decode task) and sequences, on different movies, each thread's frames still ffmpeg's.
// The first calls race to resolve the entry family.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "tests/support/golden_frames.h"
#include "tests/support/h264_component.h"
#include "tests/support/test_data.h"

namespace {

std::vector<std::string> Reference(const std::string& name) {
    std::vector<std::string> md5s;
    std::string error;
    ReadFrameChecksums(GoldenRefRoot() + "/codecs/h264_component/" + name + ".md5", &md5s, &error);
    return md5s;
}

TEST(H264ComponentThreads, InstancesOnSeveralThreadsDecodeTheirOwnFrames) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const char* names[] = {"cavlc_b", "cabac_high", "crop_cavlc", "cavlc_b"};
    std::vector<std::vector<std::string>> got(4);
    std::vector<VYStatus> status(4, kErrNone);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const std::string path = TestDataPath("/codecs/h264/component/", names[t], ".mov");
            vistrel::test::DecodedMovie movie;
            status[t] = t % 2 == 0 ? vistrel::test::DecodeMovieThroughSession(path, FourCC("y420"), &movie)
                                   : vistrel::test::DecodeMovieThroughSequence(path, FourCC("y420"), &movie);
            for (const std::vector<uint8_t>& f : movie.frames)
                got[t].push_back(MD5::Hex(f.data(), f.size()));
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(status[t], kErrNone) << names[t];
        EXPECT_EQ(got[t], Reference(names[t])) << names[t];
    }
}

// Two instances deblocking tagged pictures at display at once, each on the tasks of its own pool, into
// 'y420' and '2vuy': the pictures are still ffmpeg's deblocked ones.
TEST(H264ComponentThreads, DisplayDeblockingOfTwoInstancesAtOnce) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::string dir = std::string(VISTREL_TEST_DATA "/codecs/h264/component/");
    const char* names[] = {"display_deblock_prog", "display_deblock_mbaff"};
    std::vector<vistrel::test::DecodedMovie> planes(2), packed(2);
    std::vector<VYStatus> status(2, kErrNone);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::ifstream in(dir + names[t] + ".264", std::ios::binary);
            const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(in), {}};
            vistrel::test::H264Track track = vistrel::test::TrackFromAnnexB(stream, 96, 64, false);
            vistrel::test::TagSamples(&track, 2);
            std::ifstream orderIn(dir + names[t] + ".order.txt");
            std::vector<int64_t> order;
            for (int64_t v; orderIn >> v;)
                order.push_back(v);
            status[t] = vistrel::test::DecodeSamplesThroughSequence(track.description, track.samples, order,
                                                                    FourCC("y420"), &planes[t]);
            if (status[t] == kErrNone)
                status[t] = vistrel::test::DecodeSamplesThroughSequence(track.description, track.samples,
                                                                        order, FourCC("2vuy"), &packed[t]);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(status[t], kErrNone) << names[t];
        std::vector<std::string> want, got;
        std::string error;
        ASSERT_TRUE(ReadFrameChecksums(dir + names[t] + ".display.md5", &want, &error)) << error;
        for (const std::vector<uint8_t>& f : planes[t].frames)
            got.push_back(MD5::Hex(f.data(), f.size()));
        EXPECT_EQ(got, want) << names[t];
        ASSERT_EQ(packed[t].frames.size(), planes[t].frames.size());
        for (size_t i = 0; i < planes[t].frames.size(); ++i)
            EXPECT_TRUE(packed[t].frames[i] == vistrel::test::PlanesTo2vuy(planes[t].frames[i], 96, 64))
                << names[t] << " frame " << i;
    }
}

}  // namespace
