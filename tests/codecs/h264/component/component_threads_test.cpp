// H.264 decompressor instances used from several threads at once: sessions into pixel buffers (frames
// drawn on the video decode task) and sequences, on different movies, each thread's frames still ffmpeg's.
// The first calls race to resolve the entry family.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "tests/support/golden_frames.h"
#include "tests/support/h264_component.h"

namespace {

std::vector<std::string> Reference(const std::string& name) {
    std::vector<std::string> md5s;
    std::string error;
    ReadFrameChecksums(GoldenRefRoot() + "/codecs/h264_component/" + name + ".md5", &md5s, &error);
    return md5s;
}

TEST(H264ComponentThreads, InstancesOnSeveralThreadsDecodeTheirOwnFrames) {
    ASSERT_EQ(VistrelInitialize(), noErr);
    const char* names[] = {"cavlc_b", "cabac_high", "crop_cavlc", "cavlc_b"};
    std::vector<std::vector<std::string>> got(4);
    std::vector<OSErr> status(4, noErr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const std::string path =
                std::string(VISTREL_TEST_DATA) + "/codecs/h264/component/" + names[t] + ".mov";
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
        EXPECT_EQ(status[t], noErr) << names[t];
        EXPECT_EQ(got[t], Reference(names[t])) << names[t];
    }
}

}  // namespace
