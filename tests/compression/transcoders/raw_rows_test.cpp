// The 'raw '/'WRAW' row reverser, plain and (on a processor with SSSE3) byte-shuffle forms, against the
// rule written out here, byte for byte, on random rows of every width up to a few shuffle steps, with and
// without bytes after the last whole pixel and with fewer pixels than the row holds.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "compression/transcoders/transcoders.h"
#include "host/core/processor.h"

namespace {

using raw_transcode::CopyRowReversedPlain;

// Each of the first `pixels` pixels with its bytes in the other order, the rest of the row as it is.
std::vector<uint8_t> Reversed(const std::vector<uint8_t>& src, size_t rowBytes, size_t pixels, size_t bpp) {
    std::vector<uint8_t> out(src.begin(), src.begin() + static_cast<long>(rowBytes));
    for (size_t x = 0; x < pixels; ++x)
        for (size_t k = 0; k < bpp; ++k) out[x * bpp + k] = src[x * bpp + bpp - 1 - k];
    return out;
}

TEST(RawRowReverser, BothFormsReverseWholePixelsOnly) {
    std::vector<raw_transcode::RowReverser> forms{CopyRowReversedPlain};
    if (VYProcessorFeatures() & kVYProcessorSSSE3) {
        ASSERT_NE(raw_transcode::RowReverserSSSE3(), nullptr);
        forms.push_back(raw_transcode::RowReverserSSSE3());
    }
    std::mt19937 rng(7);
    for (size_t bpp : {2, 3, 4}) {
        for (size_t width = 0; width <= 40; ++width) {
            for (size_t pad : {0, 1, 5}) {
                for (size_t fewer : {0, 3}) {
                    SCOPED_TRACE(testing::Message() << bpp << " bytes, " << width << " pixels, pad " << pad
                                                    << ", " << fewer << " fewer");
                    const size_t rowBytes = width * bpp + pad;
                    const size_t pixels = width > fewer ? width - fewer : 0;
                    std::vector<uint8_t> src(rowBytes + 1);
                    for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
                    std::vector<uint8_t> want = Reversed(src, rowBytes, pixels, bpp);
                    want.resize(rowBytes + 16, 0xAA);  // the bytes past the row untouched
                    for (size_t f = 0; f < forms.size(); ++f) {
                        std::vector<uint8_t> got(rowBytes + 16, 0xAA);
                        forms[f](got.data(), src.data(), rowBytes, pixels, bpp);
                        ASSERT_EQ(got, want) << (f ? "shuffle form" : "plain form");
                    }
                }
            }
        }
    }
}

}  // namespace
