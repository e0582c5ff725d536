// The sixteen-deep codec: ffmpeg's conversions of testsrc2 frames in each of the four formats, then the
// reductions, dither, scaling, masks, wanted lists and refusals on frames built in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "codecs/image/pixfmt/deep/sixteen_deep_codec.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/icm_support.h"
#include "tests/support/pixfmt_harness.h"

namespace {

using vistrel::test::BandHarness;
using vistrel::test::PixBytes;
using vistrel::test::ReadPixfmtFixture;

constexpr int kW = 64, kH = 48;

// Copies the i-th block of `bytes` bytes. The caller must make sure that `all` holds at least
// bytes * (i + 1), as the range is taken directly.
PixBytes Frame(const PixBytes& all, size_t bytes, int i) {
    return PixBytes(all.begin() + static_cast<ptrdiff_t>(bytes * i),
                    all.begin() + static_cast<ptrdiff_t>(bytes * (i + 1)));
}

// The sizes must match before the loop, which indexes both buffers by the length of the first. A
// failed ASSERT leaves only this helper, so the calling test goes on to its next check.
void ExpectNear(const PixBytes& ours, const PixBytes& theirs, int tolerance, const char* what) {
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_LE(std::abs(ours[i] - theirs[i]), tolerance) << what << " byte " << i;
}

// Draws one 64 x 48 frame through the manager under a description built here. A bad status is
// recorded without stopping, and whatever was drawn is returned for the caller to compare.
PixBytes Draw(OSType format, const PixBytes& frame, OSType dst, int bpp) {
    vistrel::test::DescriptionSpec spec;
    spec.codecType = format;
    spec.width = kW;
    spec.height = kH;
    spec.dataSize = static_cast<int32_t>(frame.size());
    VYStatus status = kErrNone;
    PixBytes out =
        vistrel::test::DrawThroughManager(vistrel::test::DescriptionBytes(spec), frame, dst, bpp, &status);
    EXPECT_EQ(status, kErrNone);
    return out;
}

// Here the image description comes from the movie file itself, so the codec is reached with what
// ffmpeg wrote and not with the description that Draw builds.
TEST(SixteenDeepCodec, FfmpegMoviesThroughTheManager) {
    struct Case {
        const char* movie;
        const char* truth;
        OSType dst;
        int bpp;
    };
    const Case cases[] = {{"b48r.mov", "b48r.argb", 32, 4}, {"b16g.mov", "b16g.gray", 40, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.movie);
        const auto movie = vistrel::test::ReadVideoSamples(vistrel::test::PixfmtFixturePath(k.movie));
        const PixBytes truth = ReadPixfmtFixture(k.truth);
        // Checked before the loop indexes the two samples.
        ASSERT_EQ(movie.samples.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            VYStatus status = kErrNone;
            PixBytes ours = vistrel::test::DrawThroughManager(
                movie.description, movie.samples[static_cast<size_t>(i)], k.dst, k.bpp, &status);
            ASSERT_EQ(status, kErrNone);
            // 8-bit grey indices run from white: ffmpeg's grey level is 255 less the index.
            if (k.dst == 40)
                for (uint8_t& v : ours)
                    v = static_cast<uint8_t>(255 - v);
            // The drawn size also serves as the frame length in the truth file, which selects
            // frame i there.
            ExpectNear(ours, Frame(truth, ours.size(), i), 1, k.truth);
            // The tolerance of 1 above would let an alpha of 254 pass, so opacity is checked
            // exactly.
            if (k.dst == 32) {
                for (size_t p = 0; p < ours.size(); p += 4)
                    ASSERT_EQ(ours[p], 0xFF) << "b48r has no alpha: every pixel opaque";
            }
        }
    }
}

TEST(SixteenDeepCodec, RawFramesThroughTheManager) {
    struct Case {
        OSType format;
        const char* frames;
        int bytesPerPixel;
        const char* truth;
    };
    // The third column is the source pixel size: four 16-bit components for 'b64a', alpha and grey
    // for 'b32a'. It sets the frame length, the rotation step and the depth of the copy into the
    // same format.
    const Case cases[] = {{kB64aPixelFormat, "frames.rgba64be", 8, "frames.argb"},
                          {kB32aPixelFormat, "frames.ya16be", 4, "b32a.argb"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.frames);
        const PixBytes frames = ReadPixfmtFixture(k.frames), truth = ReadPixfmtFixture(k.truth);
        const size_t bytes = static_cast<size_t>(kW * kH * k.bytesPerPixel);
        std::vector<PixBytes> sources;
        for (int i = 0; i < 2; ++i) {
            PixBytes src = Frame(frames, bytes, i);
            // ffmpeg's rgba64be and ya16be put alpha last; 'b64a' and 'b32a' keep it first.
            const size_t step = static_cast<size_t>(k.bytesPerPixel);
            // Moves the last two bytes of each pixel to its front, keeping the order of the rest:
            // for eight bytes, R R G G B B A A becomes A A R R G G B B.
            for (size_t p = 0; p < src.size(); p += step)
                std::rotate(src.begin() + static_cast<ptrdiff_t>(p),
                            src.begin() + static_cast<ptrdiff_t>(p + step - 2),
                            src.begin() + static_cast<ptrdiff_t>(p + step));
            ExpectNear(Draw(k.format, src, 32, 4), Frame(truth, static_cast<size_t>(kW * kH * 4), i), 1,
                       k.truth);
            // Into a destination of its own format the frame is copied unchanged.
            EXPECT_EQ(Draw(k.format, src, k.format, k.bytesPerPixel), src);
        }
    }
}

// Writes each value high byte first, as these formats store their components: 0x80FF becomes 80
// FF.
PixBytes Be16(std::initializer_list<uint16_t> v) {
    PixBytes b;
    for (uint16_t x : v) {
        b.push_back(static_cast<uint8_t>(x >> 8));
        b.push_back(static_cast<uint8_t>(x));
    }
    return b;
}

// Draws `data` (w x h of the subtype) into a destination of `dst` and returns its first row.
PixBytes FirstRow(OSType subtype, const PixBytes& data, int16_t w, int16_t h, OSType dst, int16_t dstBits,
                  bool dither, int16_t dstWidth = 0) {
    // A dstWidth of 0 stands for the source width. When it is given, the returned row has the
    // destination's width, so pixels beyond the image can be checked too.
    BandHarness b(subtype);
    b.Describe(w, h);
    b.Destination(dst, dstBits, dstWidth != 0 ? dstWidth : w, h);
    if (dither) b.params.transferMode = kDitherCopyMode;
    EXPECT_EQ(b.Frame(data), kErrNone);
    // The length is in bytes: two pixels at 32 bits give 8.
    return PixBytes(b.Row(0), b.Row(0) + (dstWidth != 0 ? dstWidth : w) * dstBits / 8);
}

TEST(SixteenDeepCodec, ReductionsAndDither) {
    // The expected bytes below were worked out from these two noise values, so a changed table
    // fails here first. 0x8000 is 32768: less 116 it is 32652, whose high byte is 127, and plus 37
    // it is 32805, whose high byte is 128.
    const int16_t n0 = gBlueNoiseTable[0][0], n2 = gBlueNoiseTable[0][2];
    ASSERT_EQ(n0, -116);
    ASSERT_EQ(n2, 37);
    struct Case {
        const char* name;
        OSType subtype;
        PixBytes data;
        OSType dst;
        int16_t bits;
        bool dither;
        PixBytes want;
    };
    // Without dither the low byte is dropped, not rounded, so 0x80FF gives 0x80. Grey indices are
    // 255 less that byte: 0x8000 gives 127. With dither, one noise value per column is added to
    // every component of the pixel before the reduction, and the sum is held within 16 bits; the
    // added alpha of 'b48r' stays 255.
    const Case cases[] = {
        {"0x80FF reduces to 0x80",
         kB48rPixelFormat,
         Be16({0x80FF, 0x00FF, 0xFF00}),
         32,
         32,
         false,
         {0xFF, 0x80, 0x00, 0xFF}},
        {"b16g white is index 0, black index 255",
         kB16gPixelFormat,
         Be16({65535, 0, 0x8000}),
         40,
         8,
         false,
         {0, 255, 127}},
        {"b48r 0x8000 with noise -116 and 37",
         kB48rPixelFormat,
         Be16({0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000}),
         32,
         32,
         true,
         {255, 127, 127, 127, 255, static_cast<uint8_t>((0x8000 + gBlueNoiseTable[0][1]) >> 8),
          static_cast<uint8_t>((0x8000 + gBlueNoiseTable[0][1]) >> 8),
          static_cast<uint8_t>((0x8000 + gBlueNoiseTable[0][1]) >> 8), 255, 128, 128, 128}},
        {"b48r 0x8000 without dither",
         kB48rPixelFormat,
         Be16({0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000}),
         32,
         32,
         false,
         {255, 128, 128, 128, 255, 128, 128, 128}},
        {"dither clamps at both ends",
         kB64aPixelFormat,
         Be16({65535, 0, 65535, 0, 65535, 0, 65535, 0, 65535, 0, 65535, 0}),
         32,
         32,
         true,
         {255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0}},
        {"b16g 65535 with noise stays index 0",
         kB16gPixelFormat,
         Be16({65535, 65535, 65535}),
         40,
         8,
         true,
         {0, 0, 0}},
        {"b32a alpha and grey share one noise value",
         kB32aPixelFormat,
         Be16({0x8000, 0x8000, 0x8000, 0x8000}),
         32,
         32,
         true,
         {127, 127, 127, 127, static_cast<uint8_t>((0x8000 + gBlueNoiseTable[0][1]) >> 8),
          static_cast<uint8_t>((0x8000 + gBlueNoiseTable[0][1]) >> 8),
          static_cast<uint8_t>((0x8000 + gBlueNoiseTable[0][1]) >> 8),
          static_cast<uint8_t>((0x8000 + gBlueNoiseTable[0][1]) >> 8)}},
        {"b64a to b64a is a copy", kB64aPixelFormat, Be16({1, 2, 3, 4}), kB64aPixelFormat, 64, true,
         Be16({1, 2, 3, 4})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int bytes = SixteenDeepBytesPerPixel(k.subtype);
        // The width follows from the data length, so a case states only its pixels: nine 16-bit
        // values of 'b48r' are 18 bytes, or three pixels.
        const auto w = static_cast<int16_t>(k.data.size() / static_cast<size_t>(bytes));
        EXPECT_EQ(FirstRow(k.subtype, k.data, w, 1, k.dst, k.bits, k.dither), k.want);
    }
    // 65535 plus a positive noise value clamps to 255: the column of the first positive value on row 0.
    int column = 0;
    // Stops at column 2, as row 0 begins -116, -45, 37. The noise depends on the column, so the
    // white row must reach that far for its last pixel to get a positive value.
    while (gBlueNoiseTable[0][column] <= 0)
        ++column;
    PixBytes white;
    for (int i = 0; i <= column; ++i)
        white.insert(white.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // Unclamped, 65535 + 37 = 65572 would wrap to 36 in 16 bits and turn white into 0. Only the
    // last pixel, four bytes, is compared.
    const PixBytes row = FirstRow(kB48rPixelFormat, white, static_cast<int16_t>(column + 1), 1, 32, 32, true);
    EXPECT_EQ(PixBytes(row.end() - 4, row.end()), (PixBytes{255, 255, 255, 255}));
}

// The noise must be spread evenly: each value from -127 to 127 has to occur 16 or 17 times, so
// that dither favours no level.
TEST(SixteenDeepCodec, TheNoiseTable) {
    std::vector<int> count(256, 0);
    for (const auto& row : gBlueNoiseTable)
        for (int16_t v : row) {
            // The range is asserted before the value is used as an index; v + 128 then lies
            // between 1 and 255.
            ASSERT_GE(v, -127);
            ASSERT_LE(v, 127);
            ++count[static_cast<size_t>(v + 128)];
        }
    EXPECT_EQ(count[0], 0);
    for (int v = -127; v <= 127; ++v)
        EXPECT_TRUE(count[static_cast<size_t>(v + 128)] == 16 || count[static_cast<size_t>(v + 128)] == 17)
            << v;
    // The corner values pin the order of the entries, which the counts cannot. A table with rows
    // and columns exchanged would fail at once: [0][1] is -45 and [1][0] is -21.
    const int16_t rows[3][8] = {{-116, -45, 37, -13, 19, -50, 4, -17},
                                {-21, 82, -78, 118, -102, 60, 110, -113},
                                {-95, 2, 45, -32, -63, 28, -87, -44}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(gBlueNoiseTable[y][x], rows[y][x]);
    // Values beyond either end are pinned to 0 and 255; those between pass unchanged.
    EXPECT_EQ(BluePin(-1), 0);
    EXPECT_EQ(BluePin(256), 255);
    EXPECT_EQ(BluePin(200), 200);
}

// Builds a matrix that scales only: all elements off the diagonal stay zero, so nothing is moved
// or skewed.
MatrixRecord Scale(Fixed sx, Fixed sy) {
    MatrixRecord m{};
    m.matrix[0][0] = sx;
    m.matrix[1][1] = sy;
    m.matrix[2][2] = 0x40000000;
    return m;
}

TEST(SixteenDeepCodec, ScalingOffersAndClampsAtTheRowsEnd) {
    {
        // Two columns 0 and 65535 to four: the inverse step is a quarter; the last column is approached only.
        BandHarness b(kB16gPixelFormat);
        b.Describe(2, 1);
        b.Destination(kB16gPixelFormat, 16, 4, 1);
        b.matrix = Scale(2 * kFixed1, kFixed1);
        ASSERT_EQ(b.Frame(Be16({0, 65535})), kErrNone);
        EXPECT_TRUE(b.caps.flags & kCodecCanScale);
        // Column x sits at source position x / 4, and the blend is truncated: 65535 x 0.25 =
        // 16383.75 gives 16383, and column 3 gives 49151.
        EXPECT_EQ(PixBytes(b.Row(0), b.Row(0) + 8), Be16({0, 16383, 32767, 49151}));
    }
    {
        // Two columns to 3000: the inverse step 1 / 3000 rounds up, so the last destination columns pass the
        // last source column; the data is exactly two pixels long and its last column stands in for the one
        // past it.
        BandHarness b(kB16gPixelFormat);
        b.Describe(2, 1);
        b.Destination(kB16gPixelFormat, 16, 3000, 1);
        // In 16.16 the step 65536 / 3000 = 21.85 becomes 22, so column 2999 falls at 65978, past
        // source column 1 at 65536. There is no third pixel to blend with, hence the exact 300
        // expected below.
        b.matrix = Scale(1500 * kFixed1, kFixed1);
        ASSERT_EQ(b.Frame(Be16({100, 300})), kErrNone);
        EXPECT_EQ(LoadBE16(b.Row(0) + 2 * 2999), 300);
        EXPECT_EQ(LoadBE16(b.Row(0)), 100);
    }
    for (Fixed sx : {-2 * kFixed1, 2 * kFixed1}) {
        // A mirroring matrix is not scaled here: the host draws it through a buffer.
        BandHarness b(kB48rPixelFormat);
        b.Describe(2, 2);
        b.Destination(32, 32, 2, 2);
        b.matrix = Scale(sx, kFixed1);
        // The flag is decided in Preflight, so nothing needs to be drawn.
        ASSERT_EQ(b.Preflight(), kErrNone);
        // The two scales differ only in sign, which must be what decides the flag.
        EXPECT_EQ((b.caps.flags & kCodecCanScale) != 0, sx > 0);
    }
}

TEST(SixteenDeepCodec, ScaledTwiceMatchesBilinearSteps) {
    // 2 x 2 to 4 x 4: rows and columns step by a third (1 / (4 / (2 - 1)) = 0.25 really), bottom row clamps.
    BandHarness b(kB16gPixelFormat);
    b.Describe(2, 2);
    b.Destination(kB16gPixelFormat, 16, 4, 4);
    b.matrix = Scale(2 * kFixed1, 2 * kFixed1);
    // The source comes a row at a time, yet destination rows 1 to 3 lie between source rows 0 and
    // 1, so blending has to work across bands. Each source row is one value throughout, which
    // makes checking column 0 enough.
    ASSERT_EQ(b.FrameInRows(Be16({0, 0, 65535, 65535})), kErrNone);
    EXPECT_EQ(LoadBE16(b.Row(0)), 0);
    EXPECT_EQ(LoadBE16(b.Row(1)), 16383);
    EXPECT_EQ(LoadBE16(b.Row(2)), 32767);
    EXPECT_EQ(LoadBE16(b.Row(3)), 49151);
}

// Drawn a source row a band, as the host draws it, or in one band: the same pixels, up or down.
TEST(SixteenDeepCodec, ScaledBandsOfARowMatchOneBand) {
    struct Case {
        int16_t w, h, dw, dh;
    };
    // The sizes enlarge both ways, reduce both ways, and then do one of each: 5 columns become 11
    // while 7 rows become 3.
    for (const Case& k : {Case{2, 2, 4, 4}, Case{6, 4, 3, 2}, Case{5, 7, 11, 3}}) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " to " + std::to_string(k.dw) + "x" +
                     std::to_string(k.dh));
        PixBytes data(static_cast<size_t>(k.w * k.h * 8));
        // Since 29 is odd, the pattern goes through all 256 byte values before it repeats, so a
        // wrong row or column shows up as different pixels.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 29 + 3);
        BandHarness rows(kB64aPixelFormat), whole(kB64aPixelFormat);
        for (BandHarness* b : {&rows, &whole}) {
            b->Describe(k.w, k.h);
            b->Destination(32, 32, k.dw, k.dh);
            // The scale is destination over source: 6 columns to 3 gives one half.
            b->matrix = Scale(FixRatio(k.dw, k.w), FixRatio(k.dh, k.h));
        }
        ASSERT_EQ(rows.FrameInRows(data), kErrNone);
        ASSERT_EQ(whole.Frame(data), kErrNone);
        EXPECT_EQ(rows.dst, whole.dst);
        // Two untouched buffers would also be equal, so this makes sure that something was drawn.
        EXPECT_NE(whole.dst, PixBytes(whole.dst.size(), 0xEE));
    }
}

TEST(SixteenDeepCodec, MaskBitsMostSignificantFirst) {
    BandHarness b(kB16gPixelFormat);
    b.Describe(4, 1);
    b.Destination(kB16gPixelFormat, 16, 4, 1, 0, 0xEE);
    // The first byte is 1010 0000 in binary, and its top bit belongs to column 0. Read from the
    // low end it would select columns 5 and 7, outside the image.
    uint8_t bits[4] = {0xA0, 0, 0, 0};  // columns 0 and 2 drawn
    PixMap mask{};
    mask.baseAddr = reinterpret_cast<Ptr>(bits);
    mask.rowBytes = 4;
    // The order is top, left, bottom, right: one row of four columns.
    mask.bounds = Rect{0, 0, 1, 4};
    mask.pixelSize = 1;
    b.params.maskBits = &mask;
    ASSERT_EQ(b.Frame(Be16({10, 11, 12, 13})), kErrNone);
    EXPECT_TRUE(b.caps.flags & kCodecCanMask);
    // Columns 1 and 3 must keep the 0xEE filler, both bytes of each pixel.
    EXPECT_EQ(PixBytes(b.Row(0), b.Row(0) + 8), (PixBytes{0, 10, 0xEE, 0xEE, 0, 12, 0xEE, 0xEE}));
}

TEST(SixteenDeepCodec, RowsBandsAndDataLoading) {
    // Padded rows (data size 3 x 10) drawn a row a band as the host draws them, equal to one band.
    PixBytes data(30, 0);
    // Each value encodes its position, with the row in the top digit and the column in the next. A
    // row is 8 bytes of pixels and 2 of padding, hence the step of 10.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            StoreBE16(&data[static_cast<size_t>(y * 10 + 2 * x)],
                      static_cast<uint16_t>(0x1000 * y + 0x100 * x));
    BandHarness rows(kB16gPixelFormat), whole(kB16gPixelFormat);
    for (BandHarness* b : {&rows, &whole}) {
        b->Describe(4, 3, 30);
        b->Destination(kB16gPixelFormat, 16, 4, 3);
    }
    ASSERT_EQ(rows.FrameInRows(data), kErrNone);
    ASSERT_EQ(whole.Frame(data), kErrNone);
    EXPECT_EQ(rows.dst, whole.dst);
    // The equality above would also hold if both ways went wrong alike, so one pixel is checked by
    // value: byte 6 of row 2 is column 3, 0x2300.
    EXPECT_EQ(LoadBE16(whole.Row(2) + 6), 0x2300);
    // A destination wider than the image converts the image's width only.
    const PixBytes wide = FirstRow(kB16gPixelFormat, Be16({1, 2}), 2, 1, kB16gPixelFormat, 16, false, 4);
    EXPECT_EQ(wide, (PixBytes{0, 1, 0, 2, 0xEE, 0xEE, 0xEE, 0xEE}));

    struct Loader {
        std::vector<int32_t> asked;
        static VYStatus Proc(Ptr*, int32_t bytes, RefConType refCon) {
            reinterpret_cast<Loader*>(refCon)->asked.push_back(bytes);
            return kErrNone;
        }
    } loader;
    BandHarness b(kB16gPixelFormat);
    b.Describe(4, 3, 30);
    b.Destination(kB16gPixelFormat, 16, 4, 3);
    b.params.dataProcRecord = {Loader::Proc, reinterpret_cast<RefConType>(&loader)};
    ASSERT_EQ(b.Frame(data), kErrNone);
    EXPECT_TRUE(b.caps.flags & kCodecReadsThroughDataProc);
    // Even when the whole image is one band, data is asked for a row at a time and with the
    // padding: 10 bytes, not 8.
    EXPECT_EQ(loader.asked, (std::vector<int32_t>{10, 10, 10}));
    // A band that starts further down catches up on its first band.
    loader.asked.clear();
    ASSERT_EQ(b.Preflight(), kErrNone);
    // Band is called directly so that drawing can start at row 2. Rows 0 and 1 are still
    // requested, which keeps the data stream in step, and row 2 then draws its own first value,
    // 0x2000.
    ASSERT_EQ(b.Band(data, 2, 3, kCodecConditionFirstBand), kErrNone);
    EXPECT_EQ(loader.asked, (std::vector<int32_t>{10, 10, 10}));
    EXPECT_EQ(LoadBE16(b.Row(2)), 0x2000);
}

TEST(SixteenDeepCodec, WantedLists) {
    struct Case {
        const char* name;
        OSType subtype;
        OSType dst;
        int16_t bits;
        int32_t seed;  // of the destination's colour table (0: none)
        int16_t clutID;
        std::vector<OSType> want;
    };
    // The order of a list is the codec's preference. The destination's own format comes first
    // where the codec can write it, as when 'b16g' moves ahead of 40. An 8-bit destination is
    // offered as 8 only if its table has seed 40; with another seed the list starts at 40.
    const Case cases[] = {
        {"b16g on a grey 8-bit table", kB16gPixelFormat, 8, 8, 40, 40, {8, 40, kB16gPixelFormat}},
        {"b16g on another table", kB16gPixelFormat, 8, 8, 8, 40, {40, kB16gPixelFormat}},
        {"b16g to 32", kB16gPixelFormat, 32, 32, 0, 40, {40, kB16gPixelFormat}},
        {"b16g to itself", kB16gPixelFormat, kB16gPixelFormat, 16, 0, -1, {kB16gPixelFormat, 40}},
        {"b64a to 32", kB64aPixelFormat, 32, 32, 0, -1, {32, 16, 8, 40, kB64aPixelFormat}},
        {"b48r to itself", kB48rPixelFormat, kB48rPixelFormat, 48, 0, -1, {kB48rPixelFormat, 32, 16, 8, 40}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BandHarness b(k.subtype);
        b.Describe(4, 2, 0, k.clutID);
        b.Destination(k.dst, k.bits, 4, 2);
        CTabHandle table = nullptr;
        if (k.seed != 0) {
            // The handle is cleared and only the seed is filled in, so the choice can rest on
            // nothing else in the table.
            table = reinterpret_cast<CTabHandle>(NewHandleClear(sizeof(ColorTable)));
            (*table)->ctSeed = k.seed;
            // Attached after Destination has set up the pixel map and before Preflight, which
            // looks at it.
            b.params.dstPixMap.pmTable = table;
        }
        ASSERT_EQ(b.Preflight(), kErrNone);
        EXPECT_EQ(b.Wanted(), k.want);
        EXPECT_EQ(b.caps.bandMin, 1);
        DisposeHandle(reinterpret_cast<Handle>(table));
    }
}

TEST(SixteenDeepCodec, RefusalsAndSizes) {
    // A destination with no copy procedure for the format draws nothing.
    for (auto [subtype, dst, bits] : {std::tuple{kB48rPixelFormat, OSType{16}, int16_t{16}},
                                      std::tuple{kB16gPixelFormat, OSType{32}, int16_t{32}},
                                      std::tuple{kB64aPixelFormat, OSType{24}, int16_t{24}}}) {
        BandHarness b(subtype);
        b.Describe(2, 1);
        b.Destination(dst, bits, 2, 1);
        // Two pixels take at most 16 bytes, in 'b64a', so none of the sources is short and the
        // destination alone causes the refusal.
        EXPECT_EQ(b.Frame(PixBytes(16, 0)), kErrParam);
        EXPECT_EQ(b.dst, PixBytes(b.dst.size(), 0xEE));
    }
    // Rows the frame does not hold.
    BandHarness b(kB64aPixelFormat);
    b.Describe(4, 4);
    b.Destination(32, 32, 4, 4);
    VYStatus begin = kErrNone;
    ASSERT_EQ(b.Preflight(), kErrNone);
    // Four rows are asked for, but the 96 bytes hold only three rows of 32.
    EXPECT_EQ(b.Band(PixBytes(4 * 8 * 3, 0), 0, 4, kCodecConditionFirstBand, &begin), kErrCodecBadData);
    int32_t size = 0;
    EXPECT_EQ(ImageCodecGetCompressedImageSize(b.codec, b.desc, nullptr, 0, nullptr, &size), kErrNone);
    EXPECT_EQ(size, 4 * 4 * 8);
    CodecDecompressParams p{};
    p.imageDescription = b.desc;
    ASSERT_EQ(ImageCodecNewImageBufferMemory(b.codec, &p, 0, nullptr, nullptr), kErrNone);
    // Four pixels of eight bytes fill 32 bytes, so this row carries no padding.
    EXPECT_EQ(p.dstPixMap.rowBytes, 32);
    ImageCodecDisposeMemory(b.codec, p.dstPixMap.baseAddr);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(b.codec, &info), kErrNone);
}

}  // namespace
