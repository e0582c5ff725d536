// Two H.263 compressor instances on two threads at once: each opens its own instance (the first to
// prepare builds the component's shared tables under its lock, the other uses them), codes the same
// frames, and both give the same pictures; the last Close releases the tables.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/h26x/h263/h263_compressor.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"

namespace {

// Codes `frames` 'yuvs' pictures of a moving pattern through one instance; their bytes.
std::vector<std::vector<uint8_t>> CodeFrames(int32_t frames, VYStatus* status) {
    *status = kErrNone;
    ComponentInstance ci = nullptr;
    if ((*status = OpenADefaultComponent(kImageCompressorComponentType, kH263CodecSubType, &ci)) != kErrNone) return {};
    constexpr int16_t w = 176, h = 144;
    ImageDescriptionFields f{};
    f.cType = kH263CodecSubType;
    f.width = w;
    f.height = h;
    f.depth = 24;
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(f, &desc);
    CodecCapabilities caps{};
    CodecCompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.srcPixMap.pixelFormat = FourCC("yuvs");
    p.srcPixMap.pixelSize = 16;
    std::vector<uint8_t> pixels(2 * w * h), data(4 * 176 * 144);
    std::vector<std::vector<uint8_t>> out;
    if ((*status = ImageCodecPreCompress(ci, &p)) == kErrNone) {
        p.srcPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        p.srcPixMap.rowBytes = 2 * w;
        p.srcPixMap.bounds = Rect{0, 0, h, w};
        p.data = reinterpret_cast<Ptr>(data.data());
        p.bufferSize = static_cast<int32_t>(data.size());
        for (int32_t k = 0; k < frames && *status == kErrNone; ++k) {
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < 2 * w; ++x)
                    pixels[static_cast<size_t>(y * 2 * w + x)] =
                        static_cast<uint8_t>(x % 2 ? 128 + (x + y) % 40 : 40 + ((x / 2 + 3 * k) * 5 + y * 3) % 170);
            p.frameNumber = k;
            p.spatialQuality = 512;
            p.temporalQuality = k == 0 ? 0 : 512;
            *status = ImageCodecBandCompress(ci, &p);
            const int32_t size = LoadBES32(*desc + kIDDataSize);
            out.emplace_back(data.begin(), data.begin() + size);
        }
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    CloseComponent(ci);
    return out;
}

TEST(H263CompressorThreads, TwoInstancesAtOnce) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    for (int round = 0; round < 3; ++round) {
        VYStatus a = kErrNone, b = kErrNone;
        std::vector<std::vector<uint8_t>> first, second;
        std::thread t1([&] { first = CodeFrames(6, &a); });
        std::thread t2([&] { second = CodeFrames(6, &b); });
        t1.join();
        t2.join();
        ASSERT_EQ(a, kErrNone);
        ASSERT_EQ(b, kErrNone);
        ASSERT_EQ(first.size(), 6u);
        EXPECT_EQ(first, second);
        for (const auto& picture : first) EXPECT_GT(picture.size(), 4u);
    }
}

}  // namespace
