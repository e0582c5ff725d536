// Instances of the SVQ1 decompressor opening, decoding and closing on two threads at once: the shared
// record on the component's reference value is made by whichever opens first and freed by whichever
// closes last, under the component's lock, and every instance decodes the same planes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "codecs/image/sorenson/sorenson_codec_info.h"
#include "host/core/status.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/sorenson_fixture.h"

namespace {

using vistrel::test::Bytes;
using vistrel::test::sorenson::DirectDecoder;

std::vector<Bytes> DecodeAll(const vistrel::test::VideoSamples& movie) {
    std::vector<Bytes> out;
    DirectDecoder d(kSVQ1CodecType, movie.description);
    if (d.Preflight() != kErrNone) return out;
    for (Bytes frame : movie.samples) {
        if (d.Frame(&frame) != kErrNone) break;
        out.push_back(vistrel::test::sorenson::Syv9Planes(reinterpret_cast<const uint8_t*>(d.p.dstPixMap.baseAddr),
                                                          movie.width, movie.height));
    }
    return out;
}

TEST(SorensonSVQ1Threads, InstancesOpenDecodeAndCloseOnTwoThreads) {
    const auto movie = vistrel::test::ReadVideoSamples(vistrel::test::sorenson::FixturePath("testsrc2_64x48.mov"));
    ASSERT_FALSE(movie.samples.empty());
    const std::vector<Bytes> expected = DecodeAll(movie);
    ASSERT_EQ(expected.size(), movie.samples.size());
    std::atomic<int> mismatches{0};
    auto worker = [&] {
        for (int round = 0; round < 12; ++round)
            if (DecodeAll(movie) != expected) ++mismatches;
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
