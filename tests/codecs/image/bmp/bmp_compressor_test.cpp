// The BMP compressor through the image compression manager: pixel arrays and whole files of every
// source depth, checked byte for byte, read back by ffmpeg as the source and by our decompressor; its
// settings, the private emit-header call, its size answers and a buffer too small for the image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/bmp/bmp_compressor.h"
#include "codecs/image/bmp/bmp_decompressor.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Assembles a little-endian value from four readable bytes: 36 04 00 00 gives 0x436, which is
// 1078. The cast on the top byte matters, since p[3] would otherwise promote to a signed int and a
// byte of 0x80 or more would be shifted into its sign bit.
uint32_t LE32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Gives each test its own compressor instance, because gtest builds a new fixture object per test.
// The emit-header switch one test turns on therefore does not carry over into the next, and a test
// that never sets it sees the default.
class BMPCompressorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageCompressorComponentType, kBMPCodecSubType, &ci_));
    }
    void TearDown() override { CloseComponent(ci_); }

    // A world of the format with pixels from `fill(x, y)` (bytes of the world's own layout).
    GWorldPtr World(OSType format, int16_t w, int16_t h, CTabHandle table = nullptr) {
        // The rectangle is top, left, bottom, right, so the height comes before the width. The
        // check below is an EXPECT because gtest's ASSERT macros cannot be used in a function that
        // returns a value; the caller disposes of the world.
        const Rect bounds{0, 0, h, w};
        GWorldPtr world = nullptr;
        EXPECT_EQ(kErrNone, VYNewGWorld(&world, format, &bounds, table, nullptr, 0));
        return world;
    }
    // Compresses the world with this instance; the output, or an empty one on failure (status in *err).
    Bytes Compress(GWorldPtr world, int16_t depth, ImageDescriptionHandle desc, VYStatus* err = nullptr) {
        // The description handle must already exist and may be empty: the tests pass NewHandle(0)
        // and read the filled-in description afterwards. A failed compression is not recorded as a
        // test failure here, so callers look at the status or the returned bytes.
        PixMapHandle pm = GetGWorldPixMap(world);
        const Rect bounds = (*pm)->bounds;
        int32_t size = 0;
        EXPECT_EQ(kErrNone, ImageCodecGetMaxCompressionSize(ci_, pm, &bounds, depth, 0, &size));
        // Sixteen guard bytes follow the size the codec asked for, and the whole buffer starts as
        // 0xEE so that stray writes can be seen. The call below is told the size without the
        // guard.
        Bytes out(static_cast<size_t>(size) + 16, 0xEE);
        const VYStatus e = FCompressImage(pm, nullptr, depth, kCodecNormalQuality, kBMPCodecSubType,
                                       reinterpret_cast<CompressorComponent>(ci_), nullptr, 0, size, nullptr,
                                       nullptr, desc, reinterpret_cast<Ptr>(out.data()));
        if (err) *err = e;
        ImageDescriptionFields f{};
        // The data size is read from the description, which is meaningful only after a successful
        // compression, so a failure leaves before it is used.
        if (e != kErrNone || GetImageDescriptionFields(desc, &f) != kErrNone) return {};
        // Covers the unused end of the buffer as well as the guard. A 3 by 2 image at 32 bits has
        // a maximum size of 78 but only 24 bytes of pixel data, so bytes 24 to 93 must still be
        // 0xEE.
        for (size_t i = static_cast<size_t>(f.dataSize); i < out.size(); ++i)
            EXPECT_EQ(0xEE, out[i]) << "written past the data size at " << i;
        out.resize(static_cast<size_t>(f.dataSize));
        return out;
    }
    ComponentInstance ci_ = nullptr;
};

// With the header switch off, the output is the pixel array alone. Three pixels of three bytes
// make 9, padded to 12 per row, and two rows make the 24 bytes.
TEST_F(BMPCompressorTest, ThreeByTwoAt32BitsIsTwentyFourBytes) {
    GWorldPtr world = World(k32ARGBPixelFormat, 3, 2);
    PixMapHandle pm = GetGWorldPixMap(world);
    const int32_t rb = VYGetPixMapHandleRowBytes(pm);
    auto* px = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Steps by the world's own row bytes, which may be larger than 4 * width. The alpha of
            // 0x80 appears nowhere in the expected bytes, so an alpha that leaked into the output
            // would be noticed.
            uint8_t* p = px + y * rb + 4 * x;
            p[0] = 0x80;
            // Red encodes the position: row 0 holds 00, 01, 02 and row 1 holds 10, 11, 12. Swapped
            // rows or columns therefore change the output.
            p[1] = static_cast<uint8_t>(0x10 * y + x);  // red
            p[2] = 0x40;
            p[3] = static_cast<uint8_t>(0xB0 + x);  // blue
        }
    Handle desc = NewHandle(0);
    const Bytes out = Compress(world, 32, desc);
    const Bytes expected = {
        0xB0, 0x40, 0x10, 0xB1, 0x40, 0x11, 0xB2, 0x40, 0x12, 0, 0, 0,   // the last row first
        0xB0, 0x40, 0x00, 0xB1, 0x40, 0x01, 0xB2, 0x40, 0x02, 0, 0, 0};  // blue, green, red
    EXPECT_EQ(expected, out);
    Handle ext = nullptr;
    // The extension holds the compression kind in four bytes, and zero stands for uncompressed
    // rows.
    ASSERT_EQ(kErrNone, GetImageDescriptionExtension(desc, &ext, FourCC("bmp "), 1));
    EXPECT_EQ((Bytes{0, 0, 0, 0}), Bytes(*ext, *ext + GetHandleSize(ext)));
    DisposeHandle(ext);
    DisposeHandle(desc);
    DisposeGWorld(world);
}

// With the switch on: the headers, the palette padded to its depth's entries, 2 entries for 1-bit grey.
TEST_F(BMPCompressorTest, WholeFilesByDepth) {
    ASSERT_EQ(kErrNone, BMPCompressorSetEmitHeader(ci_, 1));
    std::vector<RGBColor> sixteen;
    // Red climbs from 0 to 0xFF00 while green falls from 0xFFFF to 0x0FFF, so the entries differ
    // in both and a wrong index or swapped channels show up.
    for (int i = 0; i < 16; ++i)
        sixteen.push_back(
            {static_cast<uint16_t>(i * 0x1100), static_cast<uint16_t>(0xFFFF - i * 0x1000), 0x4242});
    CTabHandle table = NewColorTable(sixteen.data(), 16);
    const struct Case {
        const char* what;
        OSType format;
        int16_t depth;
        CTabHandle table;
        uint16_t bits;
        // The offset is 54 bytes of headers plus 4 per palette entry: 256 entries give 1078, 16
        // give 118, 2 give 62, and 24-bit output has none.
        uint32_t offset;
        // Entries from this index up to the depth's full count are expected to be zero, as for 16
        // to 255 in the first case.
        int paletteEntries;  // of the table's own colours
    } cases[] = {
        {"8 bits, a 16-colour table", 8, 8, table, 8, 1078, 16},
        {"4 bits", 4, 4, table, 4, 118, 16},
        {"1-bit grey", 33, 33, nullptr, 1, 62, 2},
        {"32 bits", k32ARGBPixelFormat, 32, nullptr, 24, 54, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GWorldPtr world = World(c.format, 5, 3, c.table);
        Handle desc = NewHandle(0);
        const Bytes out = Compress(world, c.depth, desc);
        // Stops before the header reads below, which go up to byte 41, if Compress returned an
        // empty or cut-off file.
        ASSERT_GE(out.size(), 54u);
        EXPECT_EQ('B', out[0]);
        EXPECT_EQ('M', out[1]);
        EXPECT_EQ(out.size(), LE32(&out[2]));
        EXPECT_EQ(c.offset, LE32(&out[10]));
        EXPECT_EQ(40u, LE32(&out[14]));
        EXPECT_EQ(5u, LE32(&out[18]));
        // The height is stored as a positive number, which in a BMP file means that the bottom row
        // comes first.
        EXPECT_EQ(3u, LE32(&out[22]));
        EXPECT_EQ(c.bits, out[28] | out[29] << 8);
        EXPECT_EQ(0u, LE32(&out[30]));
        EXPECT_EQ(2835u, LE32(&out[38])) << "72 dpi in pixels per metre (2834.6, rounded by FixDiv)";
        // Rounds the row up to whole 32-bit units. Five pixels at 8 bits are 40 bits and take 8
        // bytes; at 24 bits they are 120 bits and take 16; at 4 bits and 1 bit they take 4.
        const size_t row = (static_cast<size_t>(c.bits) * 5 + 31) / 32 * 4;
        EXPECT_EQ(c.offset + 3 * row, out.size());
        CTabHandle own = nullptr;
        ASSERT_EQ(kErrNone, GetImageDescriptionCTable(desc, &own));
        // Gets the number of entries back from the offset: (1078 - 54) / 4 is 256. At 24 bits the
        // count is zero and the loop does not run.
        for (int i = 0; i < static_cast<int>((c.offset - 54) / 4); ++i) {
            Bytes want = {0, 0, 0, 0};
            // ctSize is the index of the last colour rather than the count, hence the <=. The
            // check also keeps the read inside the description's table.
            if (i < c.paletteEntries && i <= (*own)->ctSize) {
                // The file stores the high byte of each 16-bit component as blue, green, red,
                // zero. Entry 1 of the sixteen colours, 0x1100, 0xEFFF, 0x4242, becomes 42 EF 11
                // 00.
                const RGBColor& rgb = (*own)->ctTable[i].rgb;
                want = {static_cast<uint8_t>(rgb.blue >> 8), static_cast<uint8_t>(rgb.green >> 8),
                        static_cast<uint8_t>(rgb.red >> 8), 0};
            }
            EXPECT_EQ(want, Bytes(&out[54 + 4 * i], &out[58 + 4 * i])) << "entry " << i;
        }
        DisposeHandle(reinterpret_cast<Handle>(own));
        DisposeHandle(desc);
        DisposeGWorld(world);
    }
    DisposeHandle(reinterpret_cast<Handle>(table));
}

TEST_F(BMPCompressorTest, SettingsCarryTheEmitHeaderSwitch) {
    Handle settings = NewHandle(0);
    ASSERT_EQ(kErrNone, BMPCompressorSetEmitHeader(ci_, 1));
    ASSERT_EQ(kErrNone, ImageCodecGetSettings(ci_, settings));
    ASSERT_EQ(kErrNone, VYValidateAtomContainer(settings));
    const VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("bmeh"), 1, nullptr);
    ASSERT_NE(0, atom);
    uint8_t value = 0;
    ASSERT_EQ(kErrNone, VYCopyAtomDataToPtr(settings, atom, false, 1, &value, nullptr));
    EXPECT_EQ(1, value);

    // A second instance shows that the switch belongs to an instance, since it is still off there,
    // and that the settings handle can carry it across.
    ComponentInstance other = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageCompressorComponentType, kBMPCodecSubType, &other));
    auto switchOf = [&](ComponentInstance c) {
        Handle h = NewHandle(0);
        EXPECT_EQ(kErrNone, ImageCodecGetSettings(c, h));
        const VYAtom a = VYFindChildByID(h, kParentAtomIsContainer, FourCC("bmeh"), 1, nullptr);
        // The starting value is neither 0 nor 1, so a missing atom cannot be taken for a switch
        // that is off or on.
        uint8_t v = 0xEE;
        if (a) VYCopyAtomDataToPtr(h, a, false, 1, &v, nullptr);
        DisposeHandle(h);
        return v;
    };
    EXPECT_EQ(0, switchOf(other)) << "off by default";
    EXPECT_EQ(kErrNone, ImageCodecSetSettings(other, settings));
    EXPECT_EQ(1, switchOf(other));
    // Settings that say nothing of the switch leave it.
    VYAtomContainer empty = nullptr;
    ASSERT_EQ(kErrNone, VYNewAtomContainer(&empty));
    // Handles too short to name the root (16 to 19 bytes stop short of its type) are not read past.
    Handle tiny = NewHandle(8), sixteen = NewHandleClear(16), nineteen = NewHandleClear(19);
    // The switch was set to 1 just above, so a call that fell back to the default of 0 would fail
    // here. The null handle must be accepted as well.
    for (Handle h : {empty, tiny, sixteen, nineteen, static_cast<Handle>(nullptr)}) {
        EXPECT_EQ(kErrNone, ImageCodecSetSettings(other, h));
        EXPECT_EQ(1, switchOf(other));
    }
    DisposeHandle(tiny);
    DisposeHandle(sixteen);
    DisposeHandle(nineteen);
    VYDisposeAtomContainer(empty);
    CloseComponent(other);
    DisposeHandle(settings);
}

TEST_F(BMPCompressorTest, SizesAndRefusals) {
    // Each size is headers, palette and padded rows, counted even though the header switch is off
    // in this test. Depth 33 is 1-bit grey: 33 pixels need 33 bits and so 8 bytes, giving 62 + 8.
    // At depth 4, 9 pixels are 36 bits, also 8 bytes.
    const struct {
        int16_t depth;
        int16_t w, h;
        int32_t size;
    } cases[] = {{32, 3, 2, 54 + 2 * 12}, {24, 5, 1, 54 + 16}, {1, 9, 3, 62 + 3 * 4}, {33, 33, 1, 62 + 8},
                 {4, 9, 2, 118 + 2 * 8},  {36, 1, 1, 118 + 4}, {8, 5, 2, 1078 + 16},  {40, 4, 1, 1078 + 4}};
    for (const auto& c : cases) {
        const Rect r{0, 0, c.h, c.w};
        int32_t size = 0;
        EXPECT_EQ(kErrNone, ImageCodecGetMaxCompressionSize(ci_, nullptr, &r, c.depth, 0, &size)) << c.depth;
        EXPECT_EQ(c.size, size) << c.depth;
    }
    const Rect r{0, 0, 2, 2};
    int32_t size = 0;
    EXPECT_EQ(kErrParam, ImageCodecGetMaxCompressionSize(ci_, nullptr, &r, 16, 0, &size));
    EXPECT_EQ(kErrBadComponentSelector, CallComponent(ci_, 0x0E)) << "past the compressor's 14 selectors";
    EXPECT_EQ(kErrBadComponentSelector, CallComponent(ci_, 0x101));
    EXPECT_EQ(kErrBadComponentSelector, CallComponent(ci_, -9));
    EXPECT_EQ(1, CallComponentCanDo(ci_, kBMPCompressorSetEmitHeaderSelect));
    CodecQ spatial = 0;
    EXPECT_EQ(kErrNone, ImageCodecGetCompressionTime(ci_, nullptr, nullptr, 32, &spatial, nullptr, nullptr));
    EXPECT_EQ(512u, spatial);

    // A buffer too small for the image: refused, nothing written.
    GWorldPtr world = World(k32ARGBPixelFormat, 3, 2);
    ImageDescriptionFields f{};
    f.cType = kBMPCodecSubType;
    f.width = 3;
    f.height = 2;
    f.depth = 32;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(kErrNone, NewImageDescription(f, &desc));
    CodecCapabilities caps{};
    CodecCompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    // The codec is called directly from here on, so the test does the preparing step itself. It
    // must come before the band call, and it answers through the capabilities record that p points
    // to.
    ASSERT_EQ(kErrNone, ImageCodecPreCompress(ci_, &p));
    EXPECT_EQ(32, caps.wantedPixelSize);
    Bytes out(40, 0xEE);
    p.data = reinterpret_cast<Ptr>(out.data());
    // With headers off the image needs two rows of 12 bytes, so 23 is one byte short and 24, tried
    // below, is an exact fit.
    p.bufferSize = 23;
    // Both flags together present the image as one single band.
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    // Copies the pixel map record but not the pixels it points to, so the world has to stay alive
    // until the last band call.
    p.srcPixMap = **GetGWorldPixMap(world);
    EXPECT_EQ(kErrCodecAborted, ImageCodecBandCompress(ci_, &p));
    EXPECT_EQ(Bytes(40, 0xEE), out);
    p.bufferSize = 24;
    EXPECT_EQ(kErrNone, ImageCodecBandCompress(ci_, &p));
    EXPECT_EQ(0xEE, out[24]);
    f.depth = 16;
    ImageDescriptionHandle d16 = nullptr;
    ASSERT_EQ(kErrNone, NewImageDescription(f, &d16));
    p.imageDescription = d16;
    EXPECT_EQ(kErrCodecNothingToBlit, ImageCodecPreCompress(ci_, &p));
    DisposeHandle(d16);
    DisposeHandle(desc);
    DisposeGWorld(world);
}

// Our files open in ffmpeg as the image they came from, and our decompressor reads our pixel arrays back.
TEST_F(BMPCompressorTest, FilesOpenInFfmpegAndRoundTrip) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    // An odd width makes row padding count: 37 pixels are 111 bytes, padded to 112.
    const int16_t w = 37, h = 21;
    GWorldPtr world = World(k32ARGBPixelFormat, w, h);
    PixMapHandle pm = GetGWorldPixMap(world);
    const int32_t rb = VYGetPixMapHandleRowBytes(pm);
    auto* px = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    // Collects the pixels without the world's row padding, the way ffmpeg's rawvideo output lays
    // them out.
    Bytes argb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = px + y * rb + 4 * x;
            // A 24-bit file carries no alpha, so the source is opaque. Both comparisons below
            // include the alpha byte, and any other value would not survive the trip.
            p[0] = 0xFF;
            // Red and green stay within a byte, at most 252 and 220, while blue reaches 720 and
            // wraps, which gives an uneven pattern.
            p[1] = static_cast<uint8_t>(x * 7);
            p[2] = static_cast<uint8_t>(y * 11);
            p[3] = static_cast<uint8_t>(x * y);
            argb.insert(argb.end(), p, p + 4);
        }
    ASSERT_EQ(kErrNone, BMPCompressorSetEmitHeader(ci_, 1));
    Handle desc = NewHandle(0);
    const Bytes file = Compress(world, 32, desc);
    const std::string path = dir.Join("ours.bmp");
    ASSERT_TRUE(WriteBinaryFile(path, file));
    const ToolRun run = RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -i " + ShellQuoted(path) +
                                   " -f rawvideo -pix_fmt argb -");
    ASSERT_EQ(0, run.status);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 3,108-byte strings.
    EXPECT_TRUE(run.out == std::string(argb.begin(), argb.end())) << "ffmpeg reads the source back";

    // The pixel array alone, through our decompressor, compressed at depth 24 and at 32: a 32-bit source
    // is written as 24-bit rows, and its description says depth 24.
    ASSERT_EQ(kErrNone, BMPCompressorSetEmitHeader(ci_, 0));
    for (int16_t depth : {24, 32}) {
        SCOPED_TRACE(depth);
        Handle plainDesc = NewHandle(0);
        Bytes plain = Compress(world, depth, plainDesc);
        // There is no palette at 24 bits, so the file's pixel array starts directly after the 54
        // header bytes.
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), file.begin() + 54)) << "the file's pixel array";
        ImageDescriptionFields fields{};
        ASSERT_EQ(kErrNone, GetImageDescriptionFields(plainDesc, &fields));
        EXPECT_EQ(24, fields.depth);
        GWorldPtr back = World(k32ARGBPixelFormat, w, h);
        ASSERT_EQ(kErrNone, DecompressImage(reinterpret_cast<Ptr>(plain.data()), plainDesc,
                                         GetGWorldPixMap(back), nullptr, nullptr, kSrcCopyMode, nullptr));
        PixMapHandle bpm = GetGWorldPixMap(back);
        // Compares 4 * w bytes per row and steps each world by its own row bytes, because padding
        // after the pixels is not part of the image.
        for (int y = 0; y < h; ++y)
            EXPECT_EQ(
                0, std::memcmp(GetPixBaseAddr(bpm) + y * VYGetPixMapHandleRowBytes(bpm), px + y * rb, 4 * w))
                << y;
        DisposeGWorld(back);
        DisposeHandle(plainDesc);
    }
    DisposeHandle(desc);
    DisposeGWorld(world);
}

}  // namespace
