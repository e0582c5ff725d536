// The RGB-to-YUV transfer decompressor: testsrc2 frames against ffmpeg's uyvy422 conversion, the colour
// table, odd widths, bands and data loading, image-buffer rows, and refused destinations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "codecs/image/pixfmt/rgb2vuy/rgb_to_yuv_codec.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_glue.h"
#include "tests/support/icm_support.h"
#include "tests/support/pixfmt_harness.h"

namespace {

using vistrel::test::BandHarness;
using vistrel::test::PixBytes;
using vistrel::test::ReadPixfmtFixture;

// The fixture geometry: at four bytes in and two out per pixel, a 64 x 48 frame takes 12,288
// source bytes and 6,144 converted ones.
constexpr int kW = 64, kH = 48;

TEST(RGBToYUVCodec, TestsrcFramesAgainstFfmpeg) {
    const PixBytes frames = ReadPixfmtFixture("frames.argb"), truth = ReadPixfmtFixture("argb.uyvy422");
    const size_t in = static_cast<size_t>(kW * kH * 4), out = static_cast<size_t>(kW * kH * 2);
    // Both files hold two frames back to back. Checking the sizes first keeps the slices and the
    // truth index below in range.
    ASSERT_EQ(frames.size(), 2 * in);
    ASSERT_EQ(truth.size(), 2 * out);
    vistrel::test::DescriptionSpec spec;
    spec.codecType = kRGBToYUVCodecSubType;
    spec.width = kW;
    spec.height = kH;
    for (size_t f = 0; f < 2; ++f) {
        const PixBytes frame(frames.begin() + static_cast<ptrdiff_t>(f * in),
                             frames.begin() + static_cast<ptrdiff_t>((f + 1) * in));
        VYStatus status = kErrNone;
        const PixBytes ours = vistrel::test::DrawThroughManager(vistrel::test::DescriptionBytes(spec), frame,
                                                                k2vuyPixelFormat, 2, &status);
        ASSERT_EQ(status, kErrNone);
        // The rounding of the two converters may differ, so up to 2 per byte is accepted here.
        // Exact values are pinned by the colour table test.
        for (size_t i = 0; i < out; ++i)
            ASSERT_LE(std::abs(ours[i] - truth[f * out + i]), 2) << "frame " << f << " byte " << i;
    }
}

// Packs each 0xAARRGGBB value as the bytes A, R, G, B whatever the host's byte order: 0xFFFF0000
// becomes FF FF 00 00.
PixBytes Row(std::initializer_list<uint32_t> argb) {
    PixBytes b;
    for (uint32_t p : argb)
        b.insert(b.end(), {static_cast<uint8_t>(p >> 24), static_cast<uint8_t>(p >> 16),
                           static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
    return b;
}

// Converts a single row and returns its bytes. The status is checked with EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value.
PixBytes Convert(const PixBytes& row) {
    BandHarness h(kRGBToYUVCodecSubType);
    const auto w = static_cast<int16_t>(row.size() / 4);
    h.Describe(w, 1);
    // Output comes in pixel pairs of four bytes, so an odd width needs room for one more pixel: 3
    // gives a destination width of 4 and 8 bytes returned.
    h.Destination(k2vuyPixelFormat, 16, static_cast<int16_t>((w + 1) & ~1), 1);
    EXPECT_EQ(h.Frame(row), kErrNone);
    return PixBytes(h.Row(0), h.Row(0) + (w + 1) / 2 * 4);
}

TEST(RGBToYUVCodec, ColourTable) {
    struct Case {
        const char* name;
        PixBytes in, out;
    };
    // Expected bytes run Cb, Y0, Cr, Y1 for each pair. The comparison is exact, so white must give
    // 234 and not the nominal 235.
    const Case cases[] = {
        {"black", Row({0xFF000000, 0xFF000000}), {128, 16, 128, 16}},
        {"white reaches 234", Row({0xFFFFFFFF, 0xFFFFFFFF}), {128, 234, 128, 234}},
        {"red", Row({0xFFFF0000, 0xFFFF0000}), {91, 80, 239, 80}},
        {"green", Row({0xFF00FF00, 0xFF00FF00}), {54, 144, 34, 144}},
        {"blue", Row({0xFF0000FF, 0xFF0000FF}), {239, 40, 110, 40}},
        {"black beside white: luma each, chroma averaged",
         Row({0xFF000000, 0xFFFFFFFF}),
         {128, 16, 128, 234}},
        {"alpha has no effect", Row({0x00FF0000, 0x7FFF0000}), {91, 80, 239, 80}},
        {"an odd width repeats the row's last pixel",
         Row({0xFF000000, 0xFF000000, 0xFFFF0000}),
         {128, 16, 128, 16, 91, 80, 239, 80}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Convert(k.in), k.out);
    }
}

TEST(RGBToYUVCodec, BandsRowsAndDataLoading) {
    // Three rows of two pixels, black, white, red, in padded rows (data size 3 x 12): one band a row.
    PixBytes data = Row({0xFF000000, 0xFF000000});
    // Each row is 8 bytes of pixels and 4 of filler. A codec that took rows as packed would read
    // 0x55 bytes as the start of the second row.
    data.resize(12, 0x55);
    for (uint32_t c : {0xFFFFFFFFu, 0xFFFF0000u}) {
        PixBytes r = Row({c, c});
        r.resize(12, 0x55);
        data.insert(data.end(), r.begin(), r.end());
    }
    BandHarness h(kRGBToYUVCodecSubType);
    // The row stride follows from the data size: 36 bytes over 3 rows is 12, not the 8 that two
    // pixels need.
    h.Describe(2, 3, 36);
    h.Destination(k2vuyPixelFormat, 16, 2, 3);
    ASSERT_EQ(h.FrameInRows(data), kErrNone);
    EXPECT_EQ(h.caps.bandMin, 1);
    EXPECT_EQ(h.Wanted(), (std::vector<OSType>{k2vuyPixelFormat}));
    EXPECT_EQ(PixBytes(h.Row(0), h.Row(0) + 4), (PixBytes{128, 16, 128, 16}));
    EXPECT_EQ(PixBytes(h.Row(1), h.Row(1) + 4), (PixBytes{128, 234, 128, 234}));
    EXPECT_EQ(PixBytes(h.Row(2), h.Row(2) + 4), (PixBytes{91, 80, 239, 80}));

    // Records the byte count of each request and can fail a chosen one. Requests are counted from
    // 1 after being recorded, so the initial -1 never matches.
    struct Loader {
        std::vector<int32_t> asked;
        int failAt = -1;
        static VYStatus Proc(Ptr*, int32_t bytes, RefConType refCon) {
            auto* l = reinterpret_cast<Loader*>(refCon);
            l->asked.push_back(bytes);
            return static_cast<int>(l->asked.size()) == l->failAt ? VYStatus{-39} : kErrNone;
        }
    } loader;
    // Set before Preflight, whose capabilities are then expected to show that the codec reads
    // through the procedure.
    h.params.dataProcRecord = {Loader::Proc, reinterpret_cast<RefConType>(&loader)};
    // A first band starting on line 2 catches up two rows, then loads its own.
    ASSERT_EQ(h.Preflight(), kErrNone);
    EXPECT_TRUE(h.caps.flags & kCodecReadsThroughDataProc);
    ASSERT_EQ(h.Band(data, 2, 3, kCodecConditionFirstBand), kErrNone);
    EXPECT_EQ(loader.asked, (std::vector<int32_t>{12, 12, 12}));
    // The loader's failure is returned as it is.
    loader.asked.clear();
    // The cleared list restarts the count, so the very first request fails.
    loader.failAt = 1;
    EXPECT_EQ(h.Band(data, 0, 1, kCodecConditionFirstBand), -39);
}

TEST(RGBToYUVCodec, ImageBuffersAndRefusals) {
    // A row of 640 pixels takes exactly 2560 bytes at four each, while 100 pixels need 400 and get
    // a padded 512.
    for (auto [width, rowBytes] : {std::pair{640, 2560}, std::pair{100, 512}}) {
        BandHarness h(kRGBToYUVCodecSubType);
        h.Describe(static_cast<int16_t>(width), 2);
        CodecDecompressParams p{};
        p.imageDescription = h.desc;
        ASSERT_EQ(ImageCodecNewImageBufferMemory(h.codec, &p, 0, nullptr, nullptr), kErrNone);
        EXPECT_EQ(p.dstPixMap.rowBytes, rowBytes) << width;
        ImageCodecDisposeMemory(h.codec, p.dstPixMap.baseAddr);
        int32_t size = 0;
        EXPECT_EQ(ImageCodecGetCompressedImageSize(h.codec, h.desc, nullptr, 0, nullptr, &size), kErrNone);
        // The compressed size is counted without that padding: 100 x 2 pixels give 800 bytes.
        EXPECT_EQ(size, width * 2 * 4);
    }
    // '2vuy' pixels are two bytes: a 32-bit destination is refused and left alone.
    BandHarness h(kRGBToYUVCodecSubType);
    h.Describe(4, 1);
    h.Destination(32, 32, 4, 1);
    // The 16 bytes are enough for four pixels, so the refusal comes from the destination alone.
    EXPECT_EQ(h.Frame(PixBytes(16, 0)), kErrParam);
    EXPECT_EQ(h.dst, PixBytes(h.dst.size(), 0xEE));
    // Rows the frame does not hold.
    BandHarness s(kRGBToYUVCodecSubType);
    s.Describe(4, 2);
    s.Destination(k2vuyPixelFormat, 16, 4, 2);
    // Two rows of four pixels need 32 bytes; the data is one byte short.
    EXPECT_EQ(s.Frame(PixBytes(31, 0)), kErrCodecBadData);
}

}  // namespace
