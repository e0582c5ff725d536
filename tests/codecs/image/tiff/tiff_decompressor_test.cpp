// The TIFF decompressor against reference decodes of files written by common tools
// (tests/data/still/tiff/make_fixtures.sh): ffmpeg's, libtiff's tiffcp, fax2tiff and tiff2rgba, and
// ImageMagick's. Every layout is drawn into the destination its description asks for (32-bit ARGB, 8-, 4-
// and 1-bit, 'cmyk' and the 16-bit-per-component formats) and compared byte for byte with the tool's own
// decode; YCbCr within the rounding of libtiff's floating-point conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "tests/codecs/image/tiff/tiff_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tifftest;

class TIFFDecompressorFixtures : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

// How a reference frame maps onto the destination: `expected` turns it into the destination's bytes.
struct FixtureCase {
    const char* file;
    OSType format;
    const char* reference;
    Bytes (*expected)(const Bytes& ref, int width, int height);
    uint32_t index = 1;
    int tolerance = 0;
};

Bytes Same(const Bytes& ref, int, int) {
    return ref;
}
// Planar RGB leaves 0 in the alpha byte.
Bytes ZeroAlpha(const Bytes& ref, int, int) {
    Bytes out = ref;
    for (size_t i = 0; i < out.size(); i += 4)
        out[i] = 0;
    return out;
}
// 8-bit BlackIsZero grey into a grey destination (0 white): every value inverted.
Bytes Inverted(const Bytes& ref, int, int) {
    Bytes out = ref;
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(~b);
    return out;
}
// 16-bit big-endian grey reduced to an 8-bit grey destination: the high byte, inverted.
Bytes HighByteInverted(const Bytes& ref, int, int) {
    Bytes out;
    for (size_t i = 0; i < ref.size(); i += 2)
        out.push_back(static_cast<uint8_t>(~ref[i]));
    return out;
}
// 48-bit RGB into ARGB: alpha 255 and the high bytes.
Bytes RGB48ToARGB(const Bytes& ref, int, int) {
    Bytes out;
    for (size_t i = 0; i < ref.size(); i += 6)
        out.insert(out.end(), {0xFF, ref[i], ref[i + 2], ref[i + 4]});
    return out;
}
// RGBA 16-bit into 'b64a': alpha first.
Bytes RGBA64ToB64A(const Bytes& ref, int, int) {
    Bytes out;
    for (size_t i = 0; i < ref.size(); i += 8)
        out.insert(out.end(), {ref[i + 6], ref[i + 7], ref[i], ref[i + 1], ref[i + 2], ref[i + 3], ref[i + 4],
                               ref[i + 5]});
    return out;
}
Bytes RGBA64ToARGB(const Bytes& ref, int, int) {
    Bytes out;
    for (size_t i = 0; i < ref.size(); i += 8)
        out.insert(out.end(), {ref[i + 6], ref[i], ref[i + 2], ref[i + 4]});
    return out;
}
// ffmpeg's pal8 frame: the indices (the palette follows them).
Bytes Indices(const Bytes& ref, int width, int height) {
    return Bytes(ref.begin(), ref.begin() + static_cast<long>(width) * height);
}
// ImageMagick's RGBA bytes as ARGB words.
Bytes RGBAToARGB(const Bytes& ref, int, int) {
    Bytes out;
    for (size_t i = 0; i + 3 < ref.size(); i += 4)
        out.insert(out.end(), {ref[i + 3], ref[i], ref[i + 1], ref[i + 2]});
    return out;
}
Bytes RGBToARGB(const Bytes& ref, int, int) {
    Bytes out;
    for (size_t i = 0; i + 2 < ref.size(); i += 3)
        out.insert(out.end(), {0xFF, ref[i], ref[i + 1], ref[i + 2]});
    return out;
}
// 12-bit grey from ImageMagick's 16-bit decode (v12 scaled by 65535 / 4095): BlackIsZero into an 8-bit grey
// destination is v >> 4 inverted; into 'b16g' it is v << 4 | (v & 15).
uint32_t Twelve(const Bytes& ref, size_t i) {
    const uint32_t v16 = ref[2 * i] << 8 | ref[2 * i + 1];
    return (v16 * 4095 + 32767) / 65535;
}
Bytes Grey12To8(const Bytes& ref, int, int) {
    Bytes out;
    for (size_t i = 0; i < ref.size() / 2; ++i)
        out.push_back(static_cast<uint8_t>(~(Twelve(ref, i) >> 4)));
    return out;
}
Bytes Grey12To16(const Bytes& ref, int, int) {
    Bytes out;
    for (size_t i = 0; i < ref.size() / 2; ++i) {
        const uint32_t v = Twelve(ref, i);
        const uint32_t w = v << 4 | (v & 15);
        out.insert(out.end(), {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
    }
    return out;
}

constexpr OSType kARGB = 32;
constexpr OSType kGrey8 = 40;

const FixtureCase kCases[] = {
    {"rgb.tif", kARGB, "rgb.argb", Same},
    {"rgb_packbits.tif", kARGB, "rgb.argb", Same},
    {"rgb_lzw.tif", kARGB, "rgb.argb", Same},
    {"rgb_lzw_pred.tif", kARGB, "rgb.argb", Same},
    {"rgb_tiles.tif", kARGB, "rgb.argb", Same},
    {"rgb_strips.tif", kARGB, "rgb.argb", Same},
    {"rgb_be.tif", kARGB, "rgb.argb", Same},
    {"rgb_planar.tif", kARGB, "rgb.argb", ZeroAlpha},
    {"rgb_planar_lzw.tif", kARGB, "rgb.argb", ZeroAlpha},
    {"multi.tif", kARGB, "rgb.argb", Same, 1},
    {"rgba.tif", kARGB, "rgba.argb", Same},
    {"rgba_lzw_pred.tif", kARGB, "rgba.argb", Same},
    {"rgba_tiles.tif", kARGB, "rgba.argb", Same},
    {"rgba_planar_packbits.tif", kARGB, "rgba.argb", Same},
    // Rows of 903 and 1204 bytes: PackBits runs of 128 bytes, predictor sums over many vector steps.
    {"rgb_wide_packbits.tif", kARGB, "rgb_wide.argb", Same},
    {"rgb_wide_lzw_pred.tif", kARGB, "rgb_wide.argb", Same},
    {"rgba_wide_packbits.tif", kARGB, "rgba_wide.argb", Same},
    {"rgba_wide_lzw_pred.tif", kARGB, "rgba_wide.argb", Same},
    // PackBits repeats of 2 to 128 bytes, inside rows and near their ends.
    {"rgb_runs_packbits.tif", kARGB, "rgb_runs.argb", Same},
    {"gray.tif", kGrey8, "gray.gray", Inverted},
    {"gray_lzw_pred.tif", kGrey8, "gray.gray", Inverted},
    {"gray_packbits.tif", kGrey8, "gray.gray", Inverted},
    {"multi.tif", kGrey8, "gray.gray", Inverted, 2},
    {"gray16.tif", FourCC("b16g"), "gray16.gray16be", Same},
    {"gray16_be.tif", FourCC("b16g"), "gray16.gray16be", Same},
    {"gray16_lzw_pred.tif", FourCC("b16g"), "gray16.gray16be", Same},
    {"gray16.tif", kGrey8, "gray16.gray16be", HighByteInverted},
    {"rgb48.tif", FourCC("b48r"), "rgb48.rgb48be", Same},
    {"rgb48_be_lzw_pred.tif", FourCC("b48r"), "rgb48.rgb48be", Same},
    {"rgb48.tif", kARGB, "rgb48.rgb48be", RGB48ToARGB},
    {"rgba64.tif", FourCC("b64a"), "rgba64.rgba64be", RGBA64ToB64A},
    {"rgba64_lzw.tif", FourCC("b64a"), "rgba64.rgba64be", RGBA64ToB64A},
    {"rgba64.tif", kARGB, "rgba64.rgba64be", RGBA64ToARGB},
    {"pal8.tif", 8, "pal8.pal8", Indices},
    {"pal8_packbits.tif", 8, "pal8.pal8", Indices},
    {"monow.tif", 1, "monow.monow", Same},
    {"monow_lzw.tif", 1, "monow.monow", Same},
    {"fax.tif", 1, "fax.monow", Same},
    {"fax_g3_1d.tif", 1, "fax.monow", Same},
    {"fax_g3_1d_strips.tif", 1, "fax.monow", Same},
    {"fax_g3_2d.tif", 1, "fax.monow", Same},
    {"fax_g3_2d_lsb.tif", 1, "fax.monow", Same},
    {"fax_g3_2d_fill.tif", 1, "fax.monow", Same},
    {"fax_g4.tif", 1, "fax.monow", Same},
    {"fax_g4_lsb_strips.tif", 1, "fax.monow", Same},
    {"fax2tiff.tif", 1, "fax.monow", Same},
    {"fax_g4.tif", 1, "fax_g4.g4.monow", Same},
    {"fax_g3_2d.tif", 1, "fax_g3_2d.g3_2d.monow", Same},
    // BlackIsZero pages: 0 samples are black, in every compression (ImageMagick's grey bits turned over).
    {"faxb.tif", 1, "faxb.ref", Inverted},
    {"faxb_g3_1d.tif", 1, "faxb.ref", Inverted},
    {"faxb_g3_2d.tif", 1, "faxb.ref", Inverted},
    {"faxb_g4.tif", 1, "faxb.ref", Inverted},
    // ffmpeg's strips: RowsPerStrip 60 on 45 rows, and none, are one strip; 16-bit samples with PackBits.
    {"ff_lzw_45x45.tif", kARGB, "ff_lzw_45x45.argb", Same},
    {"ff_packbits_45x45.tif", kARGB, "ff_lzw_45x45.argb", Same},
    {"ff_norps.tif", kARGB, "ff_lzw_45x45.argb", Same},
    {"ff_lzw_90x50.tif", kARGB, "ff_lzw_90x50.argb", Same},
    {"ff_packbits_90x50.tif", kARGB, "ff_lzw_90x50.argb", Same},
    {"ff_rgb48_packbits.tif", FourCC("b48r"), "ff_rgb48_packbits.rgb48be", Same},
    {"ff_rgb48_packbits.tif", kARGB, "ff_rgb48_packbits.rgb48be", RGB48ToARGB},
    // zlib strips under both Compression numbers, with the predictor and in several strips.
    {"rgb_zip_pred.tif", kARGB, "rgb.argb", Same},
    {"rgb_zip_old.tif", kARGB, "rgb.argb", Same},
    {"rgba_zip_strips.tif", kARGB, "rgba.argb", Same},
    {"ff_deflate_45x45.tif", kARGB, "ff_lzw_45x45.argb", Same},
    {"im_ga2.tif", kARGB, "im_ga2.ref", RGBAToARGB},
    {"im_ga4.tif", kARGB, "im_ga4.ref", RGBAToARGB},
    {"im_ga4_lzw.tif", kARGB, "im_ga4.ref", RGBAToARGB},
    {"im_ga8.tif", kARGB, "im_ga8.ref", RGBAToARGB},
    {"im_ga8_packbits.tif", kARGB, "im_ga8.ref", RGBAToARGB},
    {"im_ga8_planar.tif", kARGB, "im_ga8.ref", RGBAToARGB},
    // ImageMagick rounds a colour-map value / 257; the decoder takes its high byte.
    {"im_pa.tif", kARGB, "im_pa.ref", RGBAToARGB, 1, 1},
    {"im_cmyk.tif", FourCC("cmyk"), "im_cmyk.ref", Same},
    {"im_cmyk_lzw_pred.tif", FourCC("cmyk"), "im_cmyk.ref", Same},
    {"im_rgb4.tif", kARGB, "im_rgb4.ref", RGBToARGB},
    {"im_rgb4_lzw.tif", kARGB, "im_rgb4.ref", RGBToARGB},
    {"im_gray12.tif", kGrey8, "im_gray12.ref", Grey12To8},
    {"im_gray12.tif", FourCC("b16g"), "im_gray12.ref", Grey12To16},
    {"ycbcr_1x1.tif", kARGB, "ycbcr_1x1.argb", Same, 1, 3},
    {"ycbcr_2x2.tif", kARGB, "ycbcr_2x2.argb", Same, 1, 3},
    {"ycbcr_4x2.tif", kARGB, "ycbcr_4x2.argb", Same, 1, 3},
    {"ycbcr_4x4.tif", kARGB, "ycbcr_4x4.argb", Same, 1, 3},
};

// Every fixture, drawn into a destination exactly the image's size, equals the reference tool's decode.
TEST_F(TIFFDecompressorFixtures, LayoutsEqualTheReferenceDecodes) {
    for (const FixtureCase& c : kCases) {
        SCOPED_TRACE(std::string(c.file) + " index " + std::to_string(c.index));
        const Bytes file = ReadBinaryFile(Fixture(c.file));
        ASSERT_FALSE(file.empty());
        const Description d = Describe(file, c.index);
        DecodeOptions o;
        o.format = c.format;
        const DecodeResult r = Decode(file, d, o);
        ASSERT_EQ(kErrNone, r.status);
        const Bytes want = c.expected(ReadBinaryFile(Fixture(c.reference)), d.width, d.height);
        const int bits = PixelSizeOf(c.format);
        const size_t rowOut = (static_cast<size_t>(d.width) * bits + 7) / 8;
        ASSERT_EQ(rowOut * d.height, want.size());
        // The pad bits after a row's last pixel are the file's: only the pixels count.
        const int padBits = static_cast<int>(rowOut * 8 - static_cast<size_t>(d.width) * bits);
        const int lastMask = 0xFF & ~((1 << padBits) - 1);
        int worst = 0, mismatches = 0;
        for (int y = 0; y < d.height; ++y) {
            for (size_t i = 0; i < rowOut; ++i) {
                const int mask = i + 1 == rowOut ? lastMask : 0xFF;
                const int got = r.pixels[y * r.rowBytes + i] & mask, exp = want[y * rowOut + i] & mask;
                const int diff = std::abs(got - exp);
                worst = std::max(worst, diff);
                if (diff > c.tolerance && ++mismatches <= 3)
                    ADD_FAILURE() << "row " << y << " byte " << i << ": " << got << " not " << exp;
            }
        }
        EXPECT_EQ(0, mismatches) << "largest difference " << worst;
    }
}

// The description's 'strp' may give RowsPerStrip as the file has it, cut to the image, or not at all: a
// RowsPerStrip above the image, or none, is one strip whichever way it is told.
TEST_F(TIFFDecompressorFixtures, RowsPerStripAboveTheImageOrMissingIsOneStrip) {
    const Bytes want = ReadBinaryFile(Fixture("ff_lzw_45x45.argb"));
    for (const char* name : {"ff_packbits_45x45.tif", "ff_norps.tif"}) {
        const Bytes file = ReadBinaryFile(Fixture(name));
        for (uint32_t told : {0u, 45u, 60u, 1000u}) {
            SCOPED_TRACE(std::string(name) + " strp " + std::to_string(told));
            Description d = Describe(file);
            d.rowsPerStrip = told;
            const DecodeResult r = Decode(file, d);
            ASSERT_EQ(kErrNone, r.status);
            EXPECT_EQ(want, r.pixels);
        }
    }
    // A RowsPerStrip the file does not have is still refused.
    Description d = Describe(ReadBinaryFile(Fixture("ff_packbits_90x50.tif")));
    d.rowsPerStrip = 20;
    EXPECT_EQ(kErrCodecBadColorSpace, Decode(ReadBinaryFile(Fixture("ff_packbits_90x50.tif")), d).status);
}

// Into a 16-bit-per-component destination only an image of that layout is drawn; any other is refused,
// never written as pixels of another size.
TEST_F(TIFFDecompressorFixtures, DeepDestinationsTakeOnlyTheirOwnLayout) {
    struct Case {
        const char* file;
        OSType format;
        VYStatus status;
    };
    for (const Case& c : {Case{"rgb48.tif", FourCC("b48r"), kErrNone}, Case{"rgb48.tif", FourCC("b64a"), kErrParam},
                          Case{"gray16.tif", FourCC("b16g"), kErrNone}, Case{"gray16.tif", FourCC("b48r"), kErrParam},
                          Case{"rgb.tif", FourCC("b64a"), kErrParam}, Case{"gray.tif", FourCC("b16g"), kErrParam},
                          Case{"im_gray12.tif", FourCC("b16g"), kErrNone}, Case{"rgba64.tif", FourCC("b32a"), kErrParam}}) {
        SCOPED_TRACE(std::string(c.file) + " into " + std::string(reinterpret_cast<const char*>(&c.format), 4));
        const Bytes file = ReadBinaryFile(Fixture(c.file));
        DecodeOptions o;
        o.format = c.format;
        o.fill = 0x5A;
        const DecodeResult r = Decode(file, Describe(file), o);
        EXPECT_EQ(c.status, r.status);
        if (c.status != kErrNone) {
            EXPECT_EQ(r.pixels, Bytes(r.pixels.size(), 0x5A)) << "nothing is written";
        }
    }
}

}  // namespace
