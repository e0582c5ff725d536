// The r408/v408 codec: ffmpeg's v408 movie against ffmpeg's own planes and its ARGB conversion, r408 frames
// made from those planes, and the value tables, row bytes, wanted list and refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "codecs/image/pixfmt/r408/r408_codec.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/imagecodec_glue.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/icm_support.h"
#include "tests/support/pixfmt_harness.h"

namespace {

using vistrel::test::BandHarness;
using vistrel::test::PixBytes;
using vistrel::test::ReadPixfmtFixture;

constexpr int kW = 64, kH = 48;

// The destination is r408, so this checks reordering and range changes without any conversion to
// RGB.
TEST(R408Codec, FfmpegV408MovieAgainstItsPlanes) {
    const auto movie = vistrel::test::ReadVideoSamples(vistrel::test::PixfmtFixturePath("v408.mov"));
    const PixBytes planes = ReadPixfmtFixture("v408.yuva444p");
    ASSERT_EQ(movie.samples.size(), 2u);
    const size_t n = static_cast<size_t>(kW * kH);
    for (size_t f = 0; f < 2; ++f) {
        VYStatus status = kErrNone;
        const PixBytes ours = vistrel::test::DrawThroughManager(movie.description, movie.samples[f],
                                                                kR408PixelFormat, 4, &status);
        ASSERT_EQ(status, kErrNone);
        // A frame is four planes of 3072 bytes in the order Y, Cb, Cr, alpha, so the second frame
        // starts at byte 12288.
        const uint8_t* y = &planes[(4 * f) * n];
        const uint8_t* u = y + n;
        const uint8_t* v = u + n;
        const uint8_t* a = v + n;
        for (size_t i = 0; i < n; ++i) {
            // Alpha is stretched from 16-235 to 0-255 through the table.
            ASSERT_EQ(ours[4 * i], kMap16_235To0_255[a[i]]) << "alpha " << i;
            // Luma is only shifted: 235 becomes 219, and values up to 16 become 0 instead of
            // wrapping around.
            ASSERT_EQ(ours[4 * i + 1], y[i] > 16 ? y[i] - 16 : 0) << "luma " << i;
            ASSERT_EQ(ours[4 * i + 2], u[i]) << "Cb " << i;
            ASSERT_EQ(ours[4 * i + 3], v[i]) << "Cr " << i;
        }
    }
}

// r408 frames (alpha, Y - 16, Cb, Cr of ffmpeg's planes) to ARGB against ffmpeg's own BT.601 conversion of
// the same planes, within 2; alpha is copied.
TEST(R408Codec, R408FramesAgainstFfmpegsConversion) {
    const PixBytes frames = ReadPixfmtFixture("frames.r408"), truth = ReadPixfmtFixture("v408.argb");
    const size_t bytes = static_cast<size_t>(kW * kH * 4);
    // Both frames are cut out of this buffer by offset, so its size must be exactly 2 * 12288
    // bytes.
    ASSERT_EQ(frames.size(), 2 * bytes);
    vistrel::test::DescriptionSpec spec;
    spec.codecType = kR408PixelFormat;
    spec.width = kW;
    spec.height = kH;
    int worst = 0;
    for (size_t f = 0; f < 2; ++f) {
        const PixBytes frame(frames.begin() + static_cast<ptrdiff_t>(f * bytes),
                             frames.begin() + static_cast<ptrdiff_t>((f + 1) * bytes));
        VYStatus status = kErrNone;
        const PixBytes ours =
            vistrel::test::DrawThroughManager(vistrel::test::DescriptionBytes(spec), frame, 32, 4, &status);
        ASSERT_EQ(status, kErrNone);
        for (size_t i = 0; i < bytes; ++i) {
            // Byte 0 of each pixel is alpha, which must match exactly. It skips the tolerance and
            // does not count towards worst.
            if (i % 4 == 0) {
                ASSERT_EQ(ours[i], frame[i]) << "alpha " << i / 4;
                continue;
            }
            // Both bytes are promoted to int before the subtraction, so a negative difference does
            // not wrap.
            const int d = std::abs(ours[i] - truth[f * bytes + i]);
            worst = std::max(worst, d);
            ASSERT_LE(d, 2) << "pixel " << i / 4 << " byte " << i % 4;
        }
    }
    // Stores the largest difference in the test report, so a drift within the allowed 2 can still
    // be noticed.
    RecordProperty("worst", worst);
}

// Draws the pixels as a single row: v408 into r408, r408 into 32-bit ARGB. Source and result both
// take 4 bytes a pixel, so the result is as long as the input.
PixBytes Convert(OSType subtype, const PixBytes& pixels) {
    BandHarness h(subtype);
    const auto w = static_cast<int16_t>(pixels.size() / 4);
    h.Describe(w, 1);
    h.Destination(subtype == kV408PixelFormat ? kR408PixelFormat : 32, 32, w, 1);
    // An ASSERT macro needs a function returning void, so a failure is only recorded here and the
    // row is still returned.
    EXPECT_EQ(h.Frame(pixels), kErrNone);
    return PixBytes(h.Row(0), h.Row(0) + pixels.size());
}

TEST(R408Codec, ValueTables) {
    struct Case {
        const char* name;
        OSType subtype;
        PixBytes in, out;
    };
    // r408 holds alpha, Y - 16, Cb, Cr; v408 holds Cb, Y, Cr, alpha. For red, 81 * 255 / 219 is
    // about 94.3. Cr 240 adds about 179 to red, which clamps at 255. Green comes to about 18.1 and
    // blue to about 17.7, and both are truncated, to 18 and 17. For v408, alpha 126 gives 110 *
    // 255 / 219, about 128.
    const Case cases[] = {
        {"no colour at black", kR408PixelFormat, {77, 0, 128, 128}, {77, 0, 0, 0}},
        {"219 truncates to 254", kR408PixelFormat, {255, 219, 128, 128}, {255, 254, 254, 254}},
        {"220 and above reach 255",
         kR408PixelFormat,
         {255, 220, 128, 128, 9, 255, 128, 128},
         {255, 255, 255, 255, 9, 255, 255, 255}},
        {"red", kR408PixelFormat, {255, 81, 90, 240}, {255, 255, 18, 17}},
        {"green", kR408PixelFormat, {255, 145, 54, 34}, {255, 18, 255, 19}},
        {"blue", kR408PixelFormat, {255, 41, 240, 110}, {255, 19, 18, 255}},
        {"v408 luma 16, 235, 250",
         kV408PixelFormat,
         {1, 16, 2, 235, 3, 235, 4, 235, 5, 250, 6, 235},
         {255, 0, 1, 2, 255, 219, 3, 4, 255, 234, 5, 6}},
        {"v408 alpha 16, 235, 126",
         kV408PixelFormat,
         {128, 100, 128, 16, 128, 100, 128, 235, 128, 100, 128, 126},
         {0, 84, 128, 128, 255, 84, 128, 128, 128, 84, 128, 128}},
        {"v408 luma below 16 and 255",
         kV408PixelFormat,
         {0, 3, 0, 235, 0, 255, 0, 235},
         {255, 0, 0, 0, 255, 239, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Convert(k.subtype, k.in), k.out);
    }
    // The map's own edges.
    EXPECT_EQ(kMap16_235To0_255[17], 1);
    // 218 * 255 / 219 is about 253.8, so the map rounds to the nearest value, unlike the colour
    // conversion, which truncates.
    EXPECT_EQ(kMap16_235To0_255[234], 254);
}

TEST(R408Codec, RowBytesPropertyAndShortRows) {
    // Two rows of two pixels, rows 12 bytes apart: the padding is stepped over.
    const PixBytes data = {255,  219,  128, 128, 255, 0,   128, 128, 0xAA, 0xAA,
                           0xAA, 0xAA, 255, 0,   128, 128, 255, 219, 128,  128};
    struct Case {
        const char* name;
        int32_t rowb;
        bool padded;
    };
    // Two pixels need 8 bytes, so a row length of 4 cannot be right and the codec falls back to
    // packed rows.
    const Case cases[] = {{"rows 12 bytes apart", 12, true},
                          {"a row length below the pixels is not taken", 4, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BandHarness h(kR408PixelFormat);
        h.Describe(2, 2);
        // The row length is stored in the description, so it has to be set after Describe and
        // before the frame is drawn.
        ASSERT_EQ(ICMImageDescriptionSetProperty(h.desc, kImageDescriptionPropertyClass, FourCC("rowb"), 4,
                                                 &k.rowb),
                  kErrNone);
        h.Destination(32, 32, 2, 2);
        ASSERT_EQ(h.Frame(data), kErrNone);
        if (k.padded) {
            // Row 1 holds its black and white pixels in the opposite order to row 0, so drawing
            // row 0 twice would fail here.
            EXPECT_EQ(PixBytes(h.Row(1), h.Row(1) + 8), (PixBytes{255, 0, 0, 0, 255, 254, 254, 254}));
        } else {
            // Packed rows: the second row starts at byte 8.
            EXPECT_EQ(h.Row(1)[0], 0xAA);
        }
    }
    // A frame too short for its rows.
    BandHarness h(kR408PixelFormat);
    // Two packed rows of two pixels need 16 bytes, and the frame below brings 15.
    h.Describe(2, 2);
    h.Destination(32, 32, 2, 2);
    EXPECT_EQ(h.Frame(PixBytes(15, 0)), kErrCodecBadData);
}

TEST(R408Codec, WantedFormatsAndRefusedDestinations) {
    BandHarness v(kV408PixelFormat);
    v.Describe(2, 2);
    v.Destination(kR408PixelFormat, 32, 2, 2);
    ASSERT_EQ(v.Preflight(), kErrNone);
    // v408 names r408 as its one wanted format, so reaching RGB takes a further step outside this
    // codec.
    EXPECT_EQ(v.Wanted(), (std::vector<OSType>{kR408PixelFormat}));
    EXPECT_EQ(v.caps.bandMin, 2);
    BandHarness r(kR408PixelFormat);
    r.Describe(2, 2);
    r.Destination(32, 32, 2, 2);
    ASSERT_EQ(r.Preflight(), kErrNone);
    // r408 asks for its destination by pixel size and leaves the list of types null, the opposite
    // of v408 above.
    EXPECT_EQ(r.caps.wantedPixelSize, 32);
    EXPECT_EQ(r.params.wantedDestinationPixelTypes, nullptr);
    // Four-byte pixels never go into a 16-bit destination.
    for (OSType subtype : {kR408PixelFormat, kV408PixelFormat}) {
        BandHarness h(subtype);
        h.Describe(2, 2);
        h.Destination(16, 16, 2, 2);
        // The 16 bytes are a complete 2 x 2 frame, so the refusal is due to the destination alone.
        EXPECT_EQ(h.Frame(PixBytes(16, 0)), kErrParam);
        // The buffer must still hold the harness fill, which shows that the refusal comes before
        // any pixel is written.
        EXPECT_EQ(h.dst, PixBytes(h.dst.size(), 0xEE));
    }
    // No compressor.
    EXPECT_EQ(static_cast<uint32_t>(CallComponent(r.codec, kImageCodecPreCompressSelect, nullptr)),
              0x80008002u);
    int32_t size = 0;
    EXPECT_EQ(ImageCodecGetCompressedImageSize(r.codec, r.desc, nullptr, 0, nullptr, &size), kErrNone);
    // 2 * 2 pixels of 4 bytes, worked out from the description, as no data is passed.
    EXPECT_EQ(size, 16);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(r.codec, &info), kErrNone);
    EXPECT_EQ(ImageCodecGetCodecInfo(v.codec, &info), kErrNone);
}

}  // namespace
