// Instances of the component video decompressor on two threads share the component's tables: each
// opens, takes the tables, draws and closes over and over while the other does the same, so that one's
// last close meets the other's draw.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/componentvideo/yuv2_codec.h"
#include "codecs/image/componentvideo/yuv2_format.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

using namespace yuv2;

// Opens, preflights, draws one grey frame at twice the size (through the shared curve and chroma
// tables) and closes; answers whether every pixel came out grey.
bool DrawOnce(ImageDescriptionHandle desc, const std::vector<uint8_t>& frame, Fixed gamma) {
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kImageDecompressorComponentType, kComponentVideoCodecType, &ci) != kErrNone) return false;
    ImageCodecRequestGammaLevel(ci, gamma, kFixedOne, nullptr);
    const int w = 16, h = 8;
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 4));
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    MatrixRecord m{};
    m.matrix[0][0] = m.matrix[1][1] = 2 * kFixedOne;
    m.matrix[2][2] = kFixedOne;
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.matrix = &m;
    p.srcRect = Rect{0, 0, 4, 8};
    p.dstRect = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    p.dstPixMap.bounds = p.dstRect;
    p.dstPixMap.pixelSize = 32;
    p.dstPixMap.rowBytes = w * 4;
    p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    p.data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(frame.data()));
    p.bufferSize = static_cast<int32_t>(frame.size());
    p.stopLine = 4;
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionFirstFrame;
    YUVU_DecompressRecord rec{};
    BaseCodecBandRecord band{};
    band.frameStorage = &rec;
    band.codecData = p.data;
    band.baseAddr = p.dstPixMap.baseAddr;
    band.rowBytes = p.dstPixMap.rowBytes;
    bool ok = ImageCodecPreflight(ci, &p) == kErrNone && ImageCodecBeginBand(ci, &p, &band, 0) == kErrNone &&
              ImageCodecDrawBand(ci, &band) == kErrNone;
    for (size_t i = 0; ok && i < pixels.size(); i += 4) ok = LoadBE32(pixels.data() + i) == 0xFF808080u;
    CloseComponent(ci);
    return ok;
}

TEST(ComponentVideoThreads, TwoInstancesShareTablesWhileOneClosesAndTheOtherDraws) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ImageDescriptionFields f{};
    f.cType = kComponentVideoCodecType;
    f.width = 8;
    f.height = 4;
    f.depth = 24;
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(NewImageDescription(f, &desc), kErrNone);
    std::vector<uint8_t> frame;
    for (int i = 0; i < 16; ++i) frame.insert(frame.end(), {0x80, 0, 0x80, 0});
    std::atomic<int> failures{0};
    auto worker = [&] {
        for (int i = 0; i < 300; ++i)
            if (!DrawOnce(desc, frame, kFixedOne)) ++failures;
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

}  // namespace
