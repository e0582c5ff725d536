// The 'raw '/'WRAW' row reverser's byte-shuffle form against the plain one, byte for byte, on random
// rows of every width up to a few shuffle steps, with and without bytes after the last whole pixel and
// with fewer pixels than the row holds.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "compression/transcoders/transcoders.h"
#include "host/core/processor.h"

namespace {

using raw_transcode::CopyRowReversedPlain;

TEST(RawRowReverser, ShuffleFormMatchesThePlainOne) {
    const raw_transcode::RowReverser shuffle = raw_transcode::RowReverserSSSE3();
    if (!shuffle || !(VYProcessorFeatures() & kVYProcessorSSSE3)) GTEST_SKIP() << "no SSSE3 on this processor";
    std::mt19937 rng(7);
    for (size_t bpp : {2, 3, 4}) {
        for (size_t width = 0; width <= 40; ++width) {
            for (size_t pad : {0, 1, 5}) {
                for (size_t fewer : {0, 3}) {
                    SCOPED_TRACE(testing::Message() << bpp << " bytes, " << width << " pixels, pad " << pad
                                                    << ", " << fewer << " fewer");
                    const size_t rowBytes = width * bpp + pad;
                    const size_t pixels = width > fewer ? width - fewer : 0;
                    std::vector<uint8_t> src(rowBytes + 1), plain(rowBytes + 16, 0xAA), fast(rowBytes + 16, 0xAA);
                    for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
                    CopyRowReversedPlain(plain.data(), src.data(), rowBytes, pixels, bpp);
                    shuffle(fast.data(), src.data(), rowBytes, pixels, bpp);
                    ASSERT_EQ(fast, plain);  // the bytes past the row untouched too
                }
            }
        }
    }
}

}  // namespace
