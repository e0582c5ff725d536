// One ceiling for every allocation sized from claimed pixels: a world, a pixel buffer, a pixel
// conversion helper, a compression session and a sequence over a pool all refuse the same sizes,
// before allocating anything (each refused size would take gigabytes).
#include <gtest/gtest.h>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compression_session.h"
#include "host/icm/decompression_session.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace {

VYStatus Ignore(void*, ICMCompressionSessionRef, VYStatus, ICMEncodedFrameRef, void*) {
    return kErrNone;
}

TEST(WorldCeiling, EveryClaimOfPixelsMeetsTheSameCeiling) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    struct Size {
        int32_t width, height;
    };
    // Within each side but past the pixels, and past a side.
    const Size refused[] = {{kGWorldMaxSide, 2049}, {2049, kGWorldMaxSide}, {kGWorldMaxSide + 1, 1},
                            {1, kGWorldMaxSide + 1}, {0, 16}, {16, -1}};
    for (const Size& s : refused) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        EXPECT_FALSE(VYWorldHolds(s.width, s.height));
        GWorldPtr world = nullptr;
        if (s.width <= 32767 && s.height <= 32767) {
            const Rect bounds{0, 0, static_cast<int16_t>(s.height), static_cast<int16_t>(s.width)};
            EXPECT_EQ(VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrParam);
            EXPECT_EQ(world, nullptr);
        }
        FWPixelBufferRef buffer = nullptr;
        EXPECT_NE(FWPixelBufferCreate(nullptr, static_cast<size_t>(s.width), static_cast<size_t>(s.height),
                                      k32ARGBPixelFormat, nullptr, &buffer),
                  kErrNone);
        EXPECT_EQ(buffer, nullptr);
        ICMPixelConversionHelperRef helper = nullptr;
        EXPECT_EQ(ICMCreatePixelConversionHelper(k32ARGBPixelFormat, k32ARGBPixelFormat, s.width, s.height,
                                                 &helper),
                  kErrParam);
        EXPECT_EQ(helper, nullptr);
        ICMEncodedFrameOutputRecord output{Ignore, nullptr, nullptr};
        ICMCompressionSessionRef session = nullptr;
        EXPECT_EQ(ICMCompressionSessionCreate(nullptr, s.width, s.height, FourCC("raw "), 600, nullptr, nullptr,
                                              &output, &session),
                  kErrParam);
        EXPECT_EQ(session, nullptr);
    }
    EXPECT_TRUE(VYWorldHolds(kGWorldMaxSide, 2048));
    EXPECT_TRUE(VYWorldHolds(8192, 8192));
}

}  // namespace
