// The Photoshop decompressor against ffmpeg's decodes of ImageMagick's documents (ImageMagick's for CMYK;
// tests/data/still/photoshop/make_fixtures.sh): RGB, RGBA, grey, CMYK and bitmap images, 8 and 16 bits a
// sample, raw and PackBits, a layered document's merged image and data in per-channel blocks, each in one
// band, in bands of one row and through a data-loading procedure; then the compositing modes, the wanted
// destination formats, the extensions, the mask's rows, progress and damaged data on small data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/photoshop/photoshop_decompressor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"
#include "tests/support/still_decode.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vistrel::test::DecodeStill;
using vistrel::test::DescriptionExtension;
using vistrel::test::PackedPixels;
using vistrel::test::PixelWorld;
using vistrel::test::StillDecodeRun;
using vistrel::test::StillDescription;

// VISTREL_TEST_DATA must be a string literal, because the compiler joins it to the path that
// follows.
std::string Fixture(const std::string& name) {
    return VISTREL_TEST_DATA "/still/photoshop/" + name;
}

// Keeps the low 16 bits, high byte first, so 30 gives 00 1E and -1 gives FF FF.
Bytes Be16(int v) {
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
Bytes Be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// A document's header as a graphics importer reads it, and its image data.
struct PsdFile {
    int channels = 0, height = 0, width = 0, depth = 0, mode = 0, compression = 0;
    Bytes data;
};

// Reads the 26-byte header at its big-endian offsets, then steps over three length-prefixed
// sections to the compression word and the merged image's data. Layers lie in the third section,
// so a layered document yields its merged image just as a flat one does.
PsdFile ReadPsd(const std::string& name) {
    const Bytes d = ReadBinaryFile(Fixture(name));
    PsdFile f;
    EXPECT_GE(d.size(), size_t{26});
    // EXPECT_GE records a failure without leaving the function, and ASSERT_GE cannot be used where
    // a value is returned. The zeros returned here are stopped by the caller's check of the width.
    if (d.size() < 26) return f;
    f.channels = LoadBE16(&d[12]);
    f.height = static_cast<int>(LoadBE32(&d[14]));
    f.width = static_cast<int>(LoadBE32(&d[18]));
    f.depth = LoadBE16(&d[22]);
    f.mode = LoadBE16(&d[24]);
    size_t at = 26;
    // A section is a 4-byte length and that many bytes, so an empty one still moves `at` by 4:
    // three empty ones put the compression word at 26 + 12 = 38.
    for (int i = 0; i < 3 && at + 4 <= d.size(); ++i)
        at += 4 + LoadBE32(&d[at]);
    EXPECT_LE(at + 2, d.size());
    f.compression = LoadBE16(&d[at]);
    // The compression word stays out of the data; the decompressor learns it from the
    // description's version.
    f.data.assign(d.begin() + static_cast<ptrdiff_t>(at) + 2, d.end());
    return f;
}

class PhotoshopDecompressorTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running without an initialised library.
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

struct FileCase {
    const char* name;    // the .psd, or a .dat of image data
    const char* like;    // for a .dat: the document whose header describes it
    int16_t depth;       // the description's
    int16_t version;     // -1: the document's compression word
    OSType colourSpace;  // 'cspc', 0 for none
    OSType format;       // the destination's
    // 0 marks the 1-bit format, whose pixel is smaller than a byte; the test then counts in bytes
    // of a row.
    int bytesPerPixel;   // the destination's
    const char* ref;     // ImageMagick's decode
    // Rearranges the reference into the destination's layout, so one file can serve two
    // destinations: rgb16.ref is compared as 48-bit pixels and, through Rgb48HighToArgb, as 32-bit
    // ones.
    Bytes (*expect)(const Bytes& ref);
};

Bytes Same(const Bytes& r) {
    return r;
}
// Moves the alpha sample from the end of the pixel to its front, keeping a sample's two bytes
// together: 0102 0304 0506 0708 becomes 0708 0102 0304 0506.
Bytes Rgba64ToArgb64(const Bytes& r) {
    Bytes o;
    for (size_t i = 0; i + 7 < r.size(); i += 8)
        o.insert(o.end(), {r[i + 6], r[i + 7], r[i], r[i + 1], r[i + 2], r[i + 3], r[i + 4], r[i + 5]});
    return o;
}
// Takes the high byte of each 16-bit sample and puts an opaque alpha in front: A101 B202 C303
// becomes FF A1 B2 C3. The low byte is cut off, not rounded, so the decoder has to truncate too.
Bytes Rgb48HighToArgb(const Bytes& r) {
    Bytes o;
    for (size_t i = 0; i + 5 < r.size(); i += 6)
        o.insert(o.end(), {0xFF, r[i], r[i + 2], r[i + 4]});
    return o;
}
// The same truncation for grey: 12FF becomes 12, not 13.
Bytes Gray16High(const Bytes& r) {
    Bytes o;
    for (size_t i = 0; i + 1 < r.size(); i += 2)
        o.push_back(r[i]);
    return o;
}
TEST_F(PhotoshopDecompressorTest, FilesEqualTheReferenceDecodes) {
    const OSType k48 = FourCC("b48r"), k64 = FourCC("b64a"), k16 = FourCC("b16g"), kCMYK = FourCC("cmyk");
    // The depth is not bits a sample: a 16-bit RGB document is still 24 here, and the 'rgbs'
    // extension added below gives the sample size.
    const FileCase cases[] = {
        {"rgb_rle.psd", nullptr, 24, -1, 0, k32ARGBPixelFormat, 4, "rgb.ref", Same},
        {"rgb_raw.psd", nullptr, 24, -1, 0, k32ARGBPixelFormat, 4, "rgb.ref", Same},
        {"rgba_rle.psd", nullptr, 32, -1, 0, k32ARGBPixelFormat, 4, "rgba.ref", Same},
        {"rgba_raw.psd", nullptr, 32, -1, 0, k32ARGBPixelFormat, 4, "rgba.ref", Same},
        {"layers_rle.psd", nullptr, 24, -1, 0, k32ARGBPixelFormat, 4, "rgb.ref", Same},
        {"gray_rle.psd", nullptr, 8, -1, 0, k8IndexedPixelFormat, 1, "gray.ref", Same},
        {"gray_raw.psd", nullptr, 8, -1, 0, k8IndexedPixelFormat, 1, "gray.ref", Same},
        {"bitmap_rle.psd", nullptr, 1, -1, 0, k1MonochromePixelFormat, 0, "bitmap.ref", Same},
        {"bitmap_raw.psd", nullptr, 1, -1, 0, k1MonochromePixelFormat, 0, "bitmap.ref", Same},
        {"cmyk_rle.psd", nullptr, 32, -1, kCMYK, kCMYK, 4, "cmyk.ref", Same},
        {"cmyk_raw.psd", nullptr, 32, -1, kCMYK, kCMYK, 4, "cmyk.ref", Same},
        {"rgb16_rle.psd", nullptr, 24, -1, k48, k48, 6, "rgb16.ref", Same},
        {"rgb16_raw.psd", nullptr, 24, -1, k48, k48, 6, "rgb16.ref", Same},
        {"rgb16_rle.psd", nullptr, 24, -1, 0, k32ARGBPixelFormat, 4, "rgb16.ref", Rgb48HighToArgb},
        {"rgba16_rle.psd", nullptr, 32, -1, k64, k64, 8, "rgba16.ref", Rgba64ToArgb64},
        {"rgba16_raw.psd", nullptr, 32, -1, k64, k64, 8, "rgba16.ref", Rgba64ToArgb64},
        {"gray16_rle.psd", nullptr, 8, -1, k16, k16, 2, "gray16.ref", Same},
        {"gray16_raw.psd", nullptr, 8, -1, k16, k16, 2, "gray16.ref", Same},
        {"gray16_rle.psd", nullptr, 8, -1, 0, k8IndexedPixelFormat, 1, "gray16.ref", Gray16High},
        // Per-channel blocks: the colour from channels 1 to 3 and the alpha from channel 0; the grey
        // from the last channel.
        {"blocks_rgba.dat", "rgba_raw.psd", 32, 3, 0, k32ARGBPixelFormat, 4, "rgba.ref", Same},
        {"blocks_gray.dat", "gray_raw.psd", 8, 3, 0, k8IndexedPixelFormat, 1, "gray.ref", Same},
    };
    // Over 21 rows, bands of 5 make four full bands and a last one of a single row, so the result
    // may not depend on where a band ends.
    const struct Mode {
        const char* name;
        int32_t band;
        bool loader;
    } modes[] = {{"one band", 0, false}, {"bands of 1", 1, false}, {"loader, bands of 5", 5, true}};
    for (const FileCase& c : cases) {
        const bool dat = c.like != nullptr;
        PsdFile f = ReadPsd(dat ? c.like : c.name);
        // A .dat holds image data only: size and sample depth come from the document in `like`,
        // while the data and the channel count are replaced. The count is 4 at depth 32 and
        // otherwise 2, of which the grey is the last.
        if (dat) {
            f.data = ReadBinaryFile(Fixture(c.name));
            f.channels = c.depth == 32 ? 4 : 2;
        }
        // The rest of the loop has 37 x 21 written out. This stops a fixture of another size, and
        // a header that was not read, whose fields are 0.
        ASSERT_EQ(37, f.width) << c.name;
        ASSERT_EQ(21, f.height) << c.name;
        const Bytes want = c.expect(ReadBinaryFile(Fixture(c.ref)));
        std::vector<DescriptionExtension> ext = {{FourCC("chct"), Be16(f.channels)}};
        if (f.depth == 16) ext.push_back({FourCC("rgbs"), Be16(16)});
        if (c.colourSpace) ext.push_back({FourCC("cspc"), Be32(c.colourSpace)});
        // The version carries the compression: the document's own word, unless the case sets one,
        // as the block files do with 3.
        const int16_t version = static_cast<int16_t>(c.version >= 0 ? c.version : f.compression);
        for (const Mode& m : modes) {
            SCOPED_TRACE(std::string(c.name) + " as " + std::to_string(c.bytesPerPixel) + " bytes, " +
                         m.name);
            ImageDescriptionHandle desc = StillDescription(kPhotoshopCodecSubType, 37, 21, c.depth, version,
                                                           static_cast<int32_t>(f.data.size()), ext);
            const int bpp = c.bytesPerPixel;
            // Rows are longer than their pixels: room for 40 pixels instead of 37, or 8 bytes for
            // the 5 that 37 one-bit pixels take. A decoder stepping by the width would shift the
            // rows and fail.
            const int rowBytes = bpp ? 40 * bpp : 8;
            PixelWorld w(c.format, 37, 21, rowBytes);
            StillDecodeRun run;
            run.band = m.band;
            run.loader = m.loader;
            ASSERT_EQ(kErrNone, DecodeStill(kPhotoshopCodecSubType, desc, f.data, w.pm(), &run));
            // The row padding is left out of the comparison. A 1-bit row is compared as 5 one-byte
            // pixels, including the 3 unused bits of its last byte (40 - 37).
            EXPECT_TRUE(PackedPixels(w.pm(), bpp ? 37 : 5, 21, bpp ? bpp : 1) == want) << "pixels differ";
            DisposeHandle(reinterpret_cast<Handle>(desc));
        }
    }
}

// ---- Small data built in place ----

struct Small {
    // The braced lists in the tests below follow this field order, so a field put in between would
    // shift them. The defaults describe one raw 32-bit pixel.
    int16_t width = 1, height = 1, depth = 32, version = 0;
    Bytes data;
    std::vector<DescriptionExtension> ext;
};

struct Drawn {
    VYStatus status;
    Bytes pixels;
};

// Fills the destination, decodes into it and returns the status with the packed pixels, after a
// failure too. A caller passes `given` to set the transfer mode, band or mask and to read back
// what the run recorded. The fill starts again at each row and may not be empty, since its size is
// a divisor.
Drawn Draw(const Small& s, OSType format, int bpp, Bytes fill, StillDecodeRun* given = nullptr) {
    StillDecodeRun own;
    StillDecodeRun& run = given ? *given : own;
    ImageDescriptionHandle desc = StillDescription(kPhotoshopCodecSubType, s.width, s.height, s.depth,
                                                   s.version, static_cast<int32_t>(s.data.size()), s.ext);
    // Rounds the row up to a multiple of 4 bytes: 1 pixel of 1 byte takes 4, and 1 pixel of 8
    // bytes takes 8.
    PixelWorld w(format, s.width, s.height, (s.width * bpp + 3) & ~3);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width * bpp; ++x)
            w.Row(y)[x] = fill[static_cast<size_t>(x) % fill.size()];
    Drawn d;
    d.status = DecodeStill(kPhotoshopCodecSubType, desc, s.data, w.pm(), &run);
    d.pixels = PackedPixels(w.pm(), s.width, s.height, bpp);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return d;
}

// One raw RGBA pixel (planes r, g, b, a) composited over the destination's pixel by each transfer mode.
TEST_F(PhotoshopDecompressorTest, CompositingModes) {
    const Bytes white = {0xFF, 0xFF, 0xFF, 0xFF}, black = {0xFF, 0, 0, 0};
    // Straight colour is scaled by its alpha: black at 128 over white leaves 255 * 127 / 255 =
    // 127. Colour premultiplied on black is added to what remains of the destination: 100 + 127 =
    // 227, while 255 + 127 = 382 is held at 255. On white, 255 - alpha is first taken off: 255 -
    // 127 = 128 over black, and nothing is left to add at alpha 0.
    const struct Case {
        const char* name;
        int16_t mode;
        // The source is in plane order, alpha last, while `dst` and `want` are in memory order,
        // alpha first.
        Bytes rgba;
        Bytes dst;
        Bytes want;  // A, R, G, B
    } cases[] = {
        {"straight, alpha 0 leaves the pixel",
         0x100,
         {9, 9, 9, 0},
         {0x11, 0x22, 0x33, 0x44},
         {0x11, 0x22, 0x33, 0x44}},
        {"straight, alpha 255 overwrites", 0x100, {1, 2, 3, 255}, white, {0xFF, 1, 2, 3}},
        {"straight, 128 of black over white", 0x100, {0, 0, 0, 128}, white, {0xFF, 127, 127, 127}},
        {"straight, with the dither bit", 0x140, {0, 0, 0, 128}, white, {0xFF, 127, 127, 127}},
        {"pre-white, 255 at alpha 128 over black", 0x101, {255, 255, 255, 128}, black, {0xFF, 128, 128, 128}},
        {"pre-white, alpha 0 leaves the pixel", 0x101, {255, 255, 255, 0}, black, black},
        {"pre-black, 100 at alpha 128 over white", 0x102, {100, 100, 100, 128}, white, {0xFF, 227, 227, 227}},
        // A component above its alpha is no premultiplied colour: held at 255.
        {"pre-black, 255 at alpha 128 over white", 0x102, {255, 255, 255, 128}, white, {0xFF, 255, 255, 255}},
        {"copy keeps the stored alpha", 0, {1, 2, 3, 128}, white, {128, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Small s;
        s.data = c.rgba;
        StillDecodeRun run;
        run.transferMode = c.mode;
        const Drawn d = Draw(s, k32ARGBPixelFormat, 4, c.dst, &run);
        EXPECT_EQ(kErrNone, d.status);
        EXPECT_EQ(c.want, d.pixels);
        // Without the dither bit 0x40, mode 0x140 is 0x100 and must report the same flags. Modes
        // 0x100 to 0x102 set them; plain copy leaves them 0.
        const int16_t mode = c.mode & ~0x40;
        EXPECT_EQ(mode >= 0x100 && mode <= 0x102 ? 0x00400010 : 0, run.caps.flags);
        EXPECT_EQ(32, run.caps.wantedPixelSize);
    }
}

// The list of destination formats handed to the host for a colour space other than RGB.
TEST_F(PhotoshopDecompressorTest, WantedDestinationFormats) {
    const OSType kCMYK = FourCC("cmyk"), k64 = FourCC("b64a");
    // For b64a the list also offers 32, and the destination decides which comes first; the flags
    // are set only where 32 leads. The dither bit in 0x140 drops the 32, and the CMYK list does
    // not have it.
    const struct Case {
        const char* name;
        OSType space;
        OSType dst;
        int16_t mode;
        std::vector<OSType> want;
        int32_t flags;
    } cases[] = {
        {"cmyk alone", kCMYK, k32ARGBPixelFormat, 0x100, {kCMYK}, 0},
        {"the destination's own format first", k64, k64, 0x100, {k64, 32}, 0},
        {"the pixel size first", k64, k32ARGBPixelFormat, 0x100, {32, k64}, 0x00400010},
        {"dithering: the format alone", k64, k32ARGBPixelFormat, 0x140, {k64}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Small s;
        // One pixel of four 2-byte samples, to agree with 'rgbs' 16.
        s.data = Bytes(8, 0);
        s.ext = {{FourCC("cspc"), Be32(c.space)}, {FourCC("rgbs"), Be16(16)}};
        StillDecodeRun run;
        run.transferMode = c.mode;
        // The status is left unchecked because the case is about what the codec asks for; the CMYK
        // image, for one, meets an ARGB destination that its list does not name.
        Draw(s, c.dst, c.dst == k64 ? 8 : 4, {0}, &run);
        EXPECT_EQ(c.want, run.wanted);
        EXPECT_EQ(c.flags, run.caps.flags);
        // Where a list is given, the single wanted pixel size stays 0; the RGB case below shows
        // the reverse.
        EXPECT_EQ(0, run.caps.wantedPixelSize);
    }
    // 'cspc' 40 counts as RGB: no list.
    Small s;
    s.data = Bytes(4, 0);
    s.ext = {{FourCC("cspc"), Be32(40)}};
    StillDecodeRun run;
    EXPECT_EQ(kErrNone, Draw(s, k32ARGBPixelFormat, 4, {0}, &run).status);
    EXPECT_TRUE(run.wanted.empty());
    EXPECT_EQ(32, run.caps.wantedPixelSize);
}

// Lets counts from Be16 and literal bytes stand side by side. The result is a new vector, so a
// caller may join onto a vector and assign it back to itself.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(PhotoshopDecompressorTest, LayoutsExtensionsAndDamage) {
    // Compressed 2 x 1 RGB: a table of three counts, then each channel's packed row.
    const Bytes rgbPacked = Join({Be16(2), Be16(2), Be16(3), {0xFF, 1}, {0xFF, 2}, {0x80, 0xFF, 3}});
    // 30 channels asked for are 24: the counts of 24 channels come before the rows.
    Bytes many;
    // Two loops, because the counts of all channels come before the first row: 24 counts are 48
    // bytes. A decoder that took 30 would look for the rows 12 bytes too far on.
    for (int c = 0; c < 24; ++c)
        many = Join({many, Be16(2)});
    // The PackBits control byte 0xFF repeats the next byte twice, which fills the 2-pixel row.
    // Channel c holds c + 1, so the expected 1, 2, 3 show that the first three channels are drawn.
    for (int c = 0; c < 24; ++c)
        many = Join({many, {0xFF, static_cast<uint8_t>(c + 1)}});
    // A PackBits control byte n below 128 copies n + 1 bytes; above 128 it repeats the next byte
    // 257 - n times. So {0xFE, 1} makes 3 pixels for a row of 1, and {0x01} with a count of 1
    // promises two bytes the row does not have. In the block case alpha comes first and only the
    // second block is packed: {0, 7} is the single byte 7.
    const struct Case {
        const char* name;
        Small image;
        // Damage gives kErrCodecBadData, a depth that is not drawn kErrParam. The cut raw planes
        // have 5 of the 6 bytes that 2 x 1 x 3 samples need, and the short count table has 2 of
        // its 6.
        VYStatus status;
        Bytes want;  // A, R, G, B per pixel
    } cases[] = {
        {"PackBits, shared table, -128 skipped",
         {2, 1, 24, 1, rgbPacked, {}},
         kErrNone,
         {0xFF, 1, 2, 3, 0xFF, 1, 2, 3}},
        {"'chct' 30 reads as 24",
         {2, 1, 24, 1, many, {{FourCC("chct"), Be16(30)}}},
         kErrNone,
         {0xFF, 1, 2, 3, 0xFF, 1, 2, 3}},
        {"'rgbs' 16 draws the high bytes",
         {1, 1, 24, 0, {0xA1, 0x01, 0xB2, 0x02, 0xC3, 0x03}, {{FourCC("rgbs"), Be16(16)}}},
         kErrNone,
         {0xFF, 0xA1, 0xB2, 0xC3}},
        {"blocks: raw block in compressed data",
         {1, 1, 32, 3, Join({Be16(0), {0x40}, Be16(1), Be16(2), {0, 7}, Be16(0), {8}, Be16(0), {9}}), {}},
         kErrNone,
         {0x40, 7, 8, 9}},
        {"a row overshooting its length",
         {1, 1, 24, 1, Join({Be16(2), Be16(2), Be16(2), {0xFE, 1}, {0xFF, 2}, {0xFF, 3}}), {}},
         kErrCodecBadData,
         {0xEE, 0xEE, 0xEE, 0xEE}},
        {"a row needing more than its count",
         {1, 1, 24, 1, Join({Be16(1), Be16(1), Be16(1), {0x01}, {0x01}, {0x01}}), {}},
         kErrCodecBadData,
         {0xEE, 0xEE, 0xEE, 0xEE}},
        {"a count table past the data", {2, 1, 24, 1, Be16(2), {}}, kErrCodecBadData, Bytes(8, 0xEE)},
        {"raw planes cut short", {2, 1, 24, 0, {1, 2, 3, 4, 5}, {}}, kErrCodecBadData, Bytes(8, 0xEE)},
        // A layout reading more channels than the image has would index past the row table.
        {"'chct' 3 at depth 32",
         {1,
          1,
          32,
          1,
          Join({Be16(1), Be16(1), Be16(1), {0, 1}, {0, 2}, {0, 3}}),
          {{FourCC("chct"), Be16(3)}}},
         kErrCodecBadData,
         {0xEE, 0xEE, 0xEE, 0xEE}},
        {"'chct' 0",
         {1, 1, 24, 0, {1, 2, 3}, {{FourCC("chct"), Be16(0)}}},
         kErrCodecBadData,
         {0xEE, 0xEE, 0xEE, 0xEE}},
        {"'chct' below 0",
         {1, 1, 24, 0, {1, 2, 3}, {{FourCC("chct"), Be16(-1)}}},
         kErrCodecBadData,
         {0xEE, 0xEE, 0xEE, 0xEE}},
        {"'rgbs' 24",
         {1, 1, 24, 0, {1, 2, 3}, {{FourCC("rgbs"), Be16(24)}}},
         kErrCodecBadData,
         {0xEE, 0xEE, 0xEE, 0xEE}},
        {"depth 16 is not drawn", {1, 1, 16, 0, {1, 2, 3}, {}}, kErrParam, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The failing cases expect the 0xEE fill unchanged, so the damage has to be found before
        // the first pixel is written.
        const Drawn d = Draw(c.image, k32ARGBPixelFormat, 4, {0xEE});
        EXPECT_EQ(c.status, d.status);
        EXPECT_EQ(c.want, d.pixels);
    }
    // The deep formats take 2-byte samples: from 1-byte samples they would read past the planes.
    Small oneByte{1, 1, 32, 0, {1, 2, 3, 4}, {{FourCC("cspc"), Be32(FourCC("b64a"))}}};
    EXPECT_EQ(kErrCodecNothingToBlit, Draw(oneByte, FourCC("b64a"), 8, {0}).status);
    // In-memory data of buffer size 0 has nothing to read.
    StillDecodeRun zero;
    // The description still states 3 bytes, so its data size does not stand in for the buffer's.
    zero.bufferSize = 0;
    EXPECT_EQ(kErrCodecBadData,
              Draw(Small{1, 1, 24, 0, {1, 2, 3}, {}}, k32ARGBPixelFormat, 4, {0}, &zero).status);
}

// A band outside the mask's rows draws nothing and still completes the frame; progress is reported row by
// row over the passes, and a request to stop ends the decode with -8967.
TEST_F(PhotoshopDecompressorTest, MaskRowsAndProgress) {
    // Row y holds y + 1, so the output names the rows that were drawn.
    Small s{1, 8, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {}};
    RgnHandle mask = NewRgn();
    SetRectRgn(mask, 0, 5, 2, 6);
    struct Completion {
        int calls = 0;
        int16_t flags = 0;
        static void Done(VYStatus, int16_t flags, RefConType refCon) {
            auto* c = reinterpret_cast<Completion*>(refCon);
            ++c->calls;
            c->flags = flags;
        }
    } completion;
    StillDecodeRun run;
    // The bands are rows 0-1, 2-3, 4-5 and 6-7. The mask's row 5, widened to rows 4 to 6, misses
    // the first two bands, covers the third and takes only row 6 of the last, which gives the
    // values 5, 6 and 7.
    run.band = 2;
    run.mask = mask;
    run.completion = {Completion::Done, reinterpret_cast<RefConType>(&completion)};
    const Drawn d = Draw(s, k8IndexedPixelFormat, 1, {0xEE}, &run);
    EXPECT_EQ(kErrNone, d.status);
    EXPECT_EQ((Bytes{0xEE, 0xEE, 0xEE, 0xEE, 5, 6, 7, 0xEE}), d.pixels);  // rows 5, widened by 1
    EXPECT_EQ(4, run.bands);
    // The completion comes once for the frame, not once a band.
    EXPECT_EQ(1, completion.calls);
    EXPECT_EQ(3, completion.flags);
    DisposeRgn(mask);

    struct Progress {
        std::vector<std::pair<int16_t, Fixed>> calls;
        // The number of calls to let through, or -1 for no stop. With 3, the fourth call and those
        // after it return -1; a call is recorded before that choice, so the one that stops is in
        // the list.
        int stopAt = -1;
        static VYStatus Proc(int16_t message, Fixed done, RefConType refCon) {
            auto* p = reinterpret_cast<Progress*>(refCon);
            p->calls.push_back({message, done});
            return p->stopAt >= 0 && static_cast<int>(p->calls.size()) > p->stopAt ? -1 : kErrNone;
        }
    };
    // 2 x 2 RGBA: four passes of two rows; completeness reaches 1.0 at the last row.
    Small rgba{1, 2, 32, 0, Bytes(8, 0x10), {}};
    Progress progress;
    StillDecodeRun watched;
    watched.progress = {Progress::Proc, reinterpret_cast<RefConType>(&progress)};
    EXPECT_EQ(kErrNone, Draw(rgba, k32ARGBPixelFormat, 4, {0}, &watched).status);
    // One call opens and one closes; between them come 8 row calls, for four channels of two rows.
    // A row adds 0x10000 / 8 = 0x2000, so call 1 has 0x2000 and call 8 the full 0x10000.
    ASSERT_EQ(size_t{10}, progress.calls.size());
    EXPECT_EQ(0, progress.calls.front().first);
    EXPECT_EQ(2, progress.calls.back().first);
    EXPECT_EQ(0x2000, progress.calls[1].second);
    EXPECT_EQ(0x10000, progress.calls[8].second);
    Progress stopping;
    stopping.stopAt = 3;
    StillDecodeRun stopped;
    stopped.progress = {Progress::Proc, reinterpret_cast<RefConType>(&stopping)};
    // The procedure returned -1, but the decode reports its own abort status.
    EXPECT_EQ(kErrCodecProgressAbort, Draw(rgba, k32ARGBPixelFormat, 4, {0}, &stopped).status);
    // The closing message follows an abort too, so it still pairs with the opening one.
    EXPECT_EQ(2, stopping.calls.back().first);
}

}  // namespace
