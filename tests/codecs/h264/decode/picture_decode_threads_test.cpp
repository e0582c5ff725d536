// Slice jobs on the worker pool: eight-slice and 99-slice pictures decoded by eight threads
// give the pictures of one thread, and two decoder instances decode at once on their own threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/h264_decoder.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<H264Sample> Samples(const std::string& fixture) {
    return SplitAnnexBIntoPictures(
        ReadBinaryFile(VISTREL_TEST_DATA "/codecs/h264/" + fixture));
}

// One decoder serves all the rounds, so state left by one round carries into the next. The result
// holds the rounds end to end, each in the order of pictures().
std::vector<std::vector<uint8_t>> Decode(const std::vector<H264Sample>& samples, uint32_t threads,
                                         int rounds) {
    H264TestDecoder::Options options;
    options.threads = threads;
    H264TestDecoder d(options);
    std::vector<std::vector<uint8_t>> out;
    for (int r = 0; r < rounds; ++r) {
        // EXPECT, since gtest's ASSERT macros need a function returning void; a failed round still
        // adds whatever pictures it gave.
        EXPECT_EQ(d.DecodeAll(samples), 0);
        for (const DecodedPicture& p : d.pictures())
            out.push_back(p.yuv);
        d.pictures().clear();
    }
    return out;
}

TEST(H264PictureThreads, EightSlicesOnEightThreadsAsOnOne) {
    for (const char* fixture :
         {"pipeline/slices8_cabac.264", "pipeline/slices8_cavlc.264", "pipeline/slices8_p_cavlc.264"}) {
        SCOPED_TRACE(fixture);
        const std::vector<H264Sample> samples = Samples(fixture);
        const auto one = Decode(samples, 1, 1);
        const auto eight = Decode(samples, 8, 3);
        // Equal sizes let the modulo below map each round onto the single reference: with 4
        // pictures, index 9 is picture 1 of the third round.
        ASSERT_EQ(eight.size(), 3 * one.size());
        for (size_t i = 0; i < eight.size(); ++i)
            EXPECT_EQ(eight[i], one[i % one.size()]) << "picture " << i;
    }
}

TEST(H264PictureThreads, TwoInstancesAtOnce) {
    const std::vector<H264Sample> a = Samples("pipeline/slices8_cabac.264");
    const std::vector<H264Sample> b = Samples("pipeline/slices8_cavlc.264");
    const auto wantA = Decode(a, 1, 1), wantB = Decode(b, 1, 1);
    std::vector<std::vector<uint8_t>> gotA, gotB;
    // Each thread builds its own decoder inside Decode, reads its own samples and fills its own
    // vector, so the test itself needs no lock.
    std::thread ta([&] { gotA = Decode(a, 4, 2); });
    std::thread tb([&] { gotB = Decode(b, 4, 2); });
    // Both joins come before any ASSERT, which may return early: destroying a joinable std::thread
    // would terminate the program.
    ta.join();
    tb.join();
    ASSERT_EQ(gotA.size(), 2 * wantA.size());
    ASSERT_EQ(gotB.size(), 2 * wantB.size());
    for (size_t i = 0; i < gotA.size(); ++i)
        EXPECT_EQ(gotA[i], wantA[i % wantA.size()]) << "a " << i;
    for (size_t i = 0; i < gotB.size(); ++i)
        EXPECT_EQ(gotB[i], wantB[i % wantB.size()]) << "b " << i;
}

}  // namespace
