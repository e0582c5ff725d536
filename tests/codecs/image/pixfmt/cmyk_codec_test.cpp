// The CMYK codec: its value table, source rectangles and row bytes, a 'cmyk' destination, data loading,
// refused destinations and short data, and ImageMagick's own separation of a testsrc2 frame drawn through
// the image compression manager.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/image/pixfmt/cmyk/cmyk_codec.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"
#include "tests/support/pixfmt_harness.h"

namespace {

using vistrel::test::BandHarness;
using vistrel::test::PixBytes;

// All cases travel as one row of a single frame, so pixel i of row 0 answers for cases[i].
TEST(CMYKCodec, InksBecomeRedGreenBlue) {
    struct Case {
        uint8_t c, m, y, k;
        uint32_t argb;
    };
    // Each colour is 255 minus its ink minus black, clamped at 0, with alpha 255. In the last case
    // inks 10, 20, 30 with black 5 give 240, 230, 220, which is F0 E6 DC.
    const Case cases[] = {
        {0, 0, 0, 0, 0xFFFFFFFF},      // no ink: white
        {0, 0, 0, 255, 0xFF000000},    // full black
        {200, 0, 0, 100, 0xFF009B9B},  // 255 - 200 - 100 clamps at 0; 255 - 100 = 155
        {255, 255, 255, 255, 0xFF000000}, {10, 20, 30, 5, 0xFFF0E6DC},
    };
    BandHarness h(kCMYKCodecSubType);
    h.Describe(static_cast<int16_t>(std::size(cases)), 1);
    h.Destination(32, 32, static_cast<int16_t>(std::size(cases)), 1);
    PixBytes data;
    for (const Case& k : cases)
        data.insert(data.end(), {k.c, k.m, k.y, k.k});
    // The frame has to succeed before the wanted list, flags and row are worth reading, so a
    // failure ends the test here.
    ASSERT_EQ(h.Frame(data), kErrNone);
    // The comparison covers order as well as content: 32-bit pixels come first and the codec's own
    // format second.
    EXPECT_EQ(h.Wanted(), (std::vector<OSType>{32, kCMYKPixelFormat}));
    EXPECT_TRUE(h.caps.flags & kCodecCanExtractSourceRect);
    EXPECT_EQ(h.band.frameType, kCodecFrameTypeKey);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(LoadBE32(h.Row(0) + 4 * i), cases[i].argb) << i;
}

// A frame of w x h pixels whose pixel (x, y) holds bytes x, y, 0, 0 (rows `rowBytes` apart).
PixBytes Numbered(int w, int hgt, int rowBytes) {
    // The fill marks row padding. With 8 pixels and 40-byte rows, bytes 32 to 39 of a row stay
    // 0x77, so a codec that took the rows as packed would put 0x77 where row 1 should start with
    // 0.
    PixBytes d(static_cast<size_t>(rowBytes) * hgt, 0x77);
    for (int y = 0; y < hgt; ++y)
        for (int x = 0; x < w; ++x) {
            // With 32-byte rows, pixel (3, 2) starts at 2 * 32 + 4 * 3 = 76 and holds 3, 2, 0, 0,
            // so a copied pixel tells where it came from.
            d[static_cast<size_t>(y * rowBytes + 4 * x)] = static_cast<uint8_t>(x);
            d[static_cast<size_t>(y * rowBytes + 4 * x + 1)] = static_cast<uint8_t>(y);
            d[static_cast<size_t>(y * rowBytes + 4 * x + 2)] = 0;
            d[static_cast<size_t>(y * rowBytes + 4 * x + 3)] = 0;
        }
    return d;
}

TEST(CMYKCodec, SourceRectanglesAndRowBytes) {
    struct Case {
        const char* name;
        int32_t dataSize;  // of the description
        int rowBytes;      // of the data
        Rect src;
    };
    // The image is 8 x 4, so its pixels fill 32 bytes a row. A data size of 160 over 4 rows gives
    // 40 bytes a row, and a size of 0 leaves the packed 32. Rect runs top, left, bottom, right, so
    // the last case is 4 columns by 2 rows.
    const Case cases[] = {
        {"packed rows from data size 0", 0, 32, Rect{0, 0, 4, 8}},
        {"padded rows from the data size", 4 * 40, 40, Rect{0, 0, 4, 8}},
        {"a rectangle at column 3, row 2", 0, 32, Rect{2, 3, 4, 7}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BandHarness h(kCMYKCodecSubType);
        h.Describe(8, 4, k.dataSize);
        h.params.srcRect = k.src;
        const int16_t cols = static_cast<int16_t>(k.src.right - k.src.left);
        const int16_t rows = static_cast<int16_t>(k.src.bottom - k.src.top);
        // The destination has the size of the source rectangle, not of the image, so pixels map
        // one to one without scaling.
        h.Destination(kCMYKPixelFormat, 32, cols, rows);
        ASSERT_EQ(h.Frame(Numbered(8, 4, k.rowBytes)), kErrNone);
        // A 'cmyk' destination takes the bytes unchanged: pixel (x, y) came from (left + x, top + y).
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                // For the rectangle at column 3, row 2 the first destination pixel must hold 3 and
                // 2. The other two bytes are 0 in every source pixel and would tell nothing.
                EXPECT_EQ(h.Row(y)[4 * x], k.src.left + x);
                EXPECT_EQ(h.Row(y)[4 * x + 1], k.src.top + y);
            }
    }
}

// Proc finds its Loader through refCon, logs the request and returns answer, so a test can both
// inspect the calls and make them fail.
struct Loader {
    std::vector<int32_t> asked;
    VYStatus answer = kErrNone;
    static VYStatus Proc(Ptr* data, int32_t bytes, RefConType refCon) {
        auto* l = reinterpret_cast<Loader*>(refCon);
        // A call without a data pointer is logged as -1, which cannot match an expected byte
        // count.
        l->asked.push_back(data != nullptr ? bytes : -1);
        return l->answer;
    }
};

TEST(CMYKCodec, DataLoadingAfterEachRowAndItsFailure) {
    Loader loader;
    BandHarness h(kCMYKCodecSubType);
    h.Describe(2, 3);
    h.Destination(32, 32, 2, 3);
    // The callback keeps the address of a local. The loader is declared before the harness and so
    // is destroyed after it.
    h.params.dataProcRecord = {Loader::Proc, reinterpret_cast<RefConType>(&loader)};
    ASSERT_EQ(h.Frame(PixBytes(24, 0)), kErrNone);
    // A row is 2 pixels of 4 bytes, so three rows make three requests for 8 bytes each.
    EXPECT_EQ(loader.asked, (std::vector<int32_t>{8, 8, 8}));
    // Without this the three requests of the first frame would be counted into the failing one.
    loader.asked.clear();
    loader.answer = -1;
    // The loader's own -1 does not come through; the caller sees the codec's abort status. The
    // single logged request shows that the codec stops at the first failure.
    EXPECT_EQ(h.Frame(PixBytes(24, 0)), kErrCodecAborted);
    EXPECT_EQ(loader.asked.size(), 1u);
}

TEST(CMYKCodec, ShortDataAndDestinationsOfAnotherSize) {
    {
        BandHarness h(kCMYKCodecSubType);
        h.Describe(8, 4);
        h.Destination(32, 32, 8, 4);
        // It starts out as success, so the check below proves that Band stored the failure here as
        // well as returning it.
        VYStatus begin = kErrNone;
        ASSERT_EQ(h.Preflight(), kErrNone);
        // One byte short of the last row.
        EXPECT_EQ(h.Band(PixBytes(8 * 4 * 4 - 1, 0), 0, 4, kCodecConditionFirstBand, &begin),
                  kErrCodecBadData);
        EXPECT_EQ(begin, kErrCodecBadData);
    }
    {
        BandHarness h(kCMYKCodecSubType);
        h.Describe(8, 4);
        h.Destination(16, 16, 8, 4);
        // All 128 bytes are supplied, so the refusal comes from the 16-bit destination and not
        // from short data.
        EXPECT_EQ(h.Frame(PixBytes(8 * 4 * 4, 0)), kErrParam);
        EXPECT_EQ(h.dst, PixBytes(h.dst.size(), 0xEE)) << "nothing drawn";
    }
}

TEST(CMYKCodec, SizesAndImageBuffers) {
    BandHarness h(kCMYKCodecSubType);
    h.Describe(10, 3);
    int32_t size = 0;
    // The data pointer is null and its size 0, so the answer has to come from the description
    // alone.
    EXPECT_EQ(ImageCodecGetCompressedImageSize(h.codec, h.desc, nullptr, 0, nullptr, &size), kErrNone);
    EXPECT_EQ(size, 10 * 3 * 4);
    EXPECT_EQ(ImageCodecGetCompressedImageSize(h.codec, h.desc, nullptr, 0, nullptr, nullptr), kErrParam);
    CodecDecompressParams p{};
    p.imageDescription = h.desc;
    // This must succeed before the checks below, which read the row bytes and hand the base
    // address back to the same codec for disposal.
    ASSERT_EQ(ImageCodecNewImageBufferMemory(h.codec, &p, 0, nullptr, nullptr), kErrNone);
    EXPECT_EQ(p.dstPixMap.rowBytes, 40);
    EXPECT_EQ(ImageCodecDisposeMemory(h.codec, p.dstPixMap.baseAddr), kErrNone);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(h.codec, &info), kErrNone);
}

// ImageMagick's separation of a testsrc2 frame, drawn through the image compression manager. Where the
// separation left no black or no colour ink the subtractive rule is exactly ImageMagick's own way back
// (255 - ink); elsewhere the subtractive rule is never lighter than ImageMagick's multiplicative one.
TEST(CMYKCodec, ImageMagickSeparationThroughTheManager) {
    const PixBytes cmyk = vistrel::test::ReadPixfmtFixture("frame.cmyk");
    const PixBytes back = vistrel::test::ReadPixfmtFixture("frame.cmyk.rgb");
    const int w = 64, hgt = 48;
    // The loop indexes both fixtures without further checks, so their sizes must be exact: 12288
    // bytes of ink and 9216 bytes of RGB.
    ASSERT_EQ(cmyk.size(), static_cast<size_t>(w * hgt * 4));
    ASSERT_EQ(back.size(), static_cast<size_t>(w * hgt * 3));
    vistrel::test::DescriptionSpec spec;
    spec.codecType = kCMYKCodecSubType;
    spec.width = w;
    spec.height = hgt;
    spec.dataSize = static_cast<int32_t>(cmyk.size());
    VYStatus status = kErrNone;
    const PixBytes ours =
        vistrel::test::DrawThroughManager(vistrel::test::DescriptionBytes(spec), cmyk, 32, 4, &status);
    ASSERT_EQ(status, kErrNone);
    int exact = 0;
    for (int i = 0; i < w * hgt; ++i) {
        const uint8_t* ink = &cmyk[4 * static_cast<size_t>(i)];
        // With black 100 and an ink of 100 the subtractive rule gives 55 and the multiplicative
        // one 155 * 155 / 255, about 94. If either is 0 both rules give the same value.
        const bool simple = ink[3] == 0 || (ink[0] == 0 && ink[1] == 0 && ink[2] == 0);
        ASSERT_EQ(ours[4 * static_cast<size_t>(i)], 0xFF);
        for (int k = 0; k < 3; ++k) {
            // Drawn pixels are 4 bytes with alpha first, fixture pixels 3 bytes without alpha,
            // hence the extra 1 on one side.
            const int o = ours[4 * static_cast<size_t>(i) + 1 + k], m = back[3 * static_cast<size_t>(i) + k];
            if (simple) {
                ASSERT_NEAR(o, m, 1) << "pixel " << i << " component " << k;
            } else {
                // The 1 allows for rounding in the fixture.
                ASSERT_LE(o, m + 1) << "pixel " << i << " component " << k;
            }
        }
        exact += simple;
    }
    // More than 384 of the 3072 pixels must have gone through the close comparison, or the test
    // would rest mostly on the one-sided bound.
    EXPECT_GT(exact, w * hgt / 8) << "the frame should hold many pixels of the simple kinds";
}

}  // namespace
