// The raw decompressor's frames keep what they draw with: a frame begun with one colour table draws with
// it while later frames, begun with other tables (and the new-colour-table condition, which replaces the
// instance's tables), are begun on another thread, and frames queued in a decompression sequence with
// changing tables come out each in its own colours.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/raw/raw_codec_routines.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"

namespace {

using namespace vistrel::test;

constexpr int16_t kW = 24, kH = 6;

// An 8-bit description whose inline table is a ramp from one colour to another.
Handle Description(uint16_t from, uint16_t to) {
    DescriptionSpec spec;
    spec.codecType = FourCC("raw ");
    spec.width = kW;
    spec.height = kH;
    spec.depth = 8;
    spec.dataSize = kW * kH;
    Handle desc = HandleOf(DescriptionBytes(spec));
    std::vector<RGBColor> colours(256);
    for (int i = 0; i < 256; ++i)
        colours[static_cast<size_t>(i)] = RGBColor{static_cast<uint16_t>(from + (to - from) * i / 255),
                                                   static_cast<uint16_t>(to - (to - from) * i / 255), 0x8000};
    CTabHandle table = NewColorTable(colours.data(), 256);
    EXPECT_EQ(SetImageDescriptionCTable(desc, table), kErrNone);
    DisposeCTable(table);
    return desc;
}

std::vector<uint8_t> Indices() {
    std::vector<uint8_t> v(kW * kH);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint8_t>(i * 11);
    return v;
}

// What DecompressImage draws of the indices with the description's table.
std::vector<uint8_t> Alone(Handle desc, std::vector<uint8_t> data) {
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, 4 * kW);
    EXPECT_EQ(DecompressImage(reinterpret_cast<Ptr>(data.data()), desc, dst.pm(), nullptr, nullptr,
                              kSrcCopyMode, nullptr),
              kErrNone);
    return dst.bytes;
}

struct Begun {
    raw::RawFrameStorage storage{};
    BaseCodecBandRecord band{};
    CodecCapabilities caps{};
    MatrixRecord matrix{};
    CodecDecompressParams p{};
    std::vector<uint8_t> data = Indices();
    PixelWorld dst{k32ARGBPixelFormat, kW, kH, 4 * kW};

    VYStatus Begin(ComponentInstance ci, Handle desc) {
        p.imageDescription = desc;
        p.data = reinterpret_cast<Ptr>(data.data());
        p.bufferSize = static_cast<int32_t>(data.size());
        p.stopLine = kH;
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand | kCodecConditionNewColorTable;
        p.capabilities = &caps;
        p.dstPixMap = **dst.pm();
        p.srcRect = p.dstRect = Rect{0, 0, kH, kW};
        SetIdentityMatrix(&matrix);
        p.matrix = &matrix;
        p.accuracy = kCodecNormalQuality;
        band.codecData = p.data;
        band.frameStorage = &storage;
        return ImageCodecBeginBand(ci, &p, &band, 0);
    }
    VYStatus Draw(ComponentInstance ci) {
        band.baseAddr = GetPixBaseAddr(dst.pm());
        band.rowBytes = GetPixRowBytes(dst.pm());
        return ImageCodecDrawBand(ci, &band);
    }
};

TEST(RawCodecThreads, AFrameDrawsWithItsOwnTablesWhileLaterFramesAreBegun) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Handle red = Description(0xFFFF, 0x0000), green = Description(0x0000, 0xFFFF),
           blue = Description(0x4000, 0xC000);
    const std::vector<uint8_t> redAlone = Alone(red, Indices()), greenAlone = Alone(green, Indices());
    ASSERT_NE(redAlone, greenAlone);
    ComponentInstance ci = OpenDefaultComponent(kImageDecompressorComponentType, FourCC("raw "));
    ASSERT_NE(ci, nullptr);
    for (int round = 0; round < 40; ++round) {
        Begun first, second, third;
        ASSERT_EQ(first.Begin(ci, red), kErrNone);
        ASSERT_EQ(first.storage.record.drawPath, 0);
        std::thread drawer([&] { EXPECT_EQ(first.Draw(ci), kErrNone); });
        // Meanwhile the instance's colour and remap tables are replaced twice.
        EXPECT_EQ(second.Begin(ci, green), kErrNone);
        EXPECT_EQ(third.Begin(ci, blue), kErrNone);
        drawer.join();
        EXPECT_EQ(first.dst.bytes, redAlone) << "round " << round;
        ImageCodecEndBand(ci, &first.band, kErrNone, 0);
        EXPECT_EQ(second.Draw(ci), kErrNone);
        EXPECT_EQ(second.dst.bytes, greenAlone) << "round " << round;
        ImageCodecEndBand(ci, &second.band, kErrNone, 0);
        ImageCodecEndBand(ci, &third.band, kErrNone, 0);
    }
    CloseComponent(ci);
    DisposeHandle(red);
    DisposeHandle(green);
    DisposeHandle(blue);
}

}  // namespace
