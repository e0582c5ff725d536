// PCM to float: every 16-bit shape the converter reads (either byte order, one channel of a
// stream one to three channels wide, into consecutive or spaced floats) gives each sample's value
// over 32768 exactly, at every count around the vector steps, with the source ending exactly where
// its last sample does (ASan sees a read past it).
#include "host/sound/pcm_convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

TEST(PCMConvert, SixteenBitSamplesAreTheirValueOver32768) {
    std::mt19937 gen(7);
    for (const bool bigEndian : {false, true}) {
        PCMShape shape;
        shape.bytesPerSample = 2;
        shape.isSigned = true;
        shape.bigEndian = bigEndian;
        const PCMToFloatKernel kernel = PCMToFloatKernelFor(shape);
        ASSERT_NE(kernel, nullptr);
        for (const size_t channels : {1u, 2u, 3u}) {
            for (const size_t destinationStride : {1u, 2u}) {
                for (size_t count = 0; count <= 21; ++count) {
                    SCOPED_TRACE(testing::Message()
                                 << (bigEndian ? "big" : "little") << "-endian, " << channels
                                 << " channels, stride " << destinationStride << ", " << count << " frames");
                    std::vector<int16_t> values(count * channels);
                    for (int16_t& v : values)
                        v = static_cast<int16_t>(gen());
                    if (count > 1) values[0] = -32768, values[channels] = 32767;
                    const size_t bytes = values.size() * 2;
                    std::unique_ptr<uint8_t[]> stored(new uint8_t[bytes]);
                    for (size_t i = 0; i < values.size(); ++i) {
                        const auto u = static_cast<uint16_t>(values[i]);
                        stored[2 * i + (bigEndian ? 0 : 1)] = static_cast<uint8_t>(u >> 8);
                        stored[2 * i + (bigEndian ? 1 : 0)] = static_cast<uint8_t>(u);
                    }
                    for (size_t ch = 0; ch < channels; ++ch) {
                        std::vector<float> out(count * destinationStride + 1, -5.0f);
                        if (count)
                            kernel(stored.get() + 2 * ch, channels, out.data(), destinationStride, count);
                        for (size_t f = 0; f < count; ++f)
                            ASSERT_EQ(out[f * destinationStride], values[f * channels + ch] / 32768.0f)
                                << "channel " << ch << ", frame " << f;
                        for (size_t k = 0; k < out.size(); ++k) {
                            if (k % destinationStride != 0 || k >= count * destinationStride) {
                                ASSERT_EQ(out[k], -5.0f) << "written between or past the samples at " << k;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Interleaved 16-bit stereo into two planar runs at once: every frame count around the vector step, the
// source ending at its last frame, each sample what the one-channel kernel gives, nothing written past
// either run; other shapes have no such kernel.
TEST(PCMConvert, StereoSixteenBitSplitsIntoBothChannelsAsTheChannelKernelDoes) {
    std::mt19937 gen(11);
    for (const bool bigEndian : {false, true}) {
        PCMShape shape;
        shape.bytesPerSample = 2;
        shape.isSigned = true;
        shape.bigEndian = bigEndian;
        shape.channels = 2;
        const PCMStereoToPlanarKernel split = PCMStereoToPlanarKernelFor(shape);
        const PCMToFloatKernel channel = PCMToFloatKernelFor(shape);
        ASSERT_NE(split, nullptr);
        for (size_t frames = 0; frames <= 37; ++frames) {  // past two 8-frame steps
            SCOPED_TRACE(testing::Message() << (bigEndian ? "big" : "little") << "-endian, " << frames << " frames");
            std::unique_ptr<uint8_t[]> stored(new uint8_t[frames * 4]);  // exactly: ASan sees a read past it
            for (size_t i = 0; i < frames * 4; ++i)
                stored[i] = static_cast<uint8_t>(gen());
            if (frames > 1) std::memcpy(stored.get(), bigEndian ? "\x80\x00\x7f\xff" : "\x00\x80\xff\x7f", 4);
            std::vector<float> left(frames + 1, -5.0f), right(frames + 1, -5.0f);
            std::vector<float> wantLeft(frames), wantRight(frames);
            if (frames) {
                split(stored.get(), left.data(), right.data(), frames);
                channel(stored.get(), 2, wantLeft.data(), 1, frames);
                channel(stored.get() + 2, 2, wantRight.data(), 1, frames);
            }
            for (size_t f = 0; f < frames; ++f) {
                ASSERT_EQ(left[f], wantLeft[f]) << "left, frame " << f;
                ASSERT_EQ(right[f], wantRight[f]) << "right, frame " << f;
            }
            EXPECT_EQ(left[frames], -5.0f);
            EXPECT_EQ(right[frames], -5.0f);
            if (frames > 1) {
                EXPECT_EQ(left[0], -1.0f);
                EXPECT_EQ(right[0], 32767.0f / 32768.0f);
            }
        }
    }
    PCMShape other;
    other.bytesPerSample = 2;
    other.isSigned = true;
    other.channels = 3;
    EXPECT_EQ(PCMStereoToPlanarKernelFor(other), nullptr);
    other.channels = 2;
    other.bytesPerSample = 3;
    EXPECT_EQ(PCMStereoToPlanarKernelFor(other), nullptr);
    other.bytesPerSample = 2;
    other.interleaved = false;
    EXPECT_EQ(PCMStereoToPlanarKernelFor(other), nullptr);
}

}  // namespace
