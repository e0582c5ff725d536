// The image object over jpeg_tiles.cf's two image objects (make_jpeg_tiles.py): the overview, a resolution's
// pixels through ReadRectangle, the ICC profile longer than a counted string, and the colour BLOBs' table;
// and over colour_tiles.cf's (make_colour_tiles.py): each colour besides RGB drawn as the script draws it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/flashpix/fpx_foundations.h"
#include "codecs/image/flashpix/fpx_image_object.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/codecs/image/flashpix/flashpix_fixtures.h"

using namespace flashpix_test;

namespace {

// Declaration order matters here: the spooler is given the address of the bytes, so bytes must
// outlive storage. Members are destroyed in reverse order, which closes the storage first.
// Swapping the two would leave the storage reading freed memory.
struct Root {
    std::vector<uint8_t> bytes;
    std::unique_ptr<TFPX_OLEStorage> storage;
    explicit Root(const char* name = "jpeg_tiles.cf") : bytes(ReadFixture(name)) {
        // The checks in this constructor are EXPECT, since gtest's fatal ASSERT macros need a
        // function that returns void. A failed open is therefore reported but does not stop the
        // test by itself.
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        TMS_OLEStorage* root = nullptr;
        TBasicSpooler* spooler = new TImdcSpooler(reinterpret_cast<Ptr>(bytes.data()),
                                                  static_cast<UInt32>(bytes.size()), 10240, ICMDataProcRecord{nullptr, 0});
        EXPECT_EQ(OpenRootOLEStorageBySpooler(&spooler, &root), 0);
        storage = std::make_unique<TFPX_OLEStorage>(root);
    }
};

TEST(ImageObject, OverviewPixelsAndProfile) {
    Root r;
    TImageObject image(r.storage.get(), "Data Object Store 000001");
    ASSERT_EQ(image.GetConstructorFlag(), 0);
    UInt32 n = 0, w = 0, h = 0, unit = 0;
    float dw = 0, dh = 0;
    FPXColorDescription c{};
    EXPECT_EQ(image.GetOverView(&n, &w, &h, &dw, &dh, &unit, &c), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(w, 100u);
    EXPECT_EQ(h, 100u);
    EXPECT_EQ(dw, 2.5f);
    EXPECT_EQ(dh, 1.5f);
    EXPECT_EQ(unit, 3u);
    EXPECT_EQ(c.colorType, 24u);
    EXPECT_EQ(c.depth, 24);
    EXPECT_EQ(c.hasAlpha, 0);
    EXPECT_TRUE(image.ImageInfo_Exist());
    // The image object counts resolutions from the largest: index 0 is 100 pixels wide, index 1 is
    // 50. With two resolutions, index 2 is the first one past the end.
    SubImageResDesp d{};
    ASSERT_EQ(image.GetSubImageResDesp(1, &d), 0);
    EXPECT_EQ(d.width, 50u);
    EXPECT_EQ(d.colour.colorType, 24u);
    EXPECT_EQ(image.GetSubImageResDesp(2, &d), kVYFPXErrMissing);

    // Resolution 0 twice: one sub-image; its pixels as the sub-image reads them (djpeg's within 45 dB).
    VYStatus status = 0;
    StreamPtr truth = OpenPath(r.storage->GetStorage(), "Djpeg tile 0", &status);
    ASSERT_TRUE(truth);
    std::vector<uint8_t> rgb(64 * 64 * 3);
    UInt32 read = 0;
    truth->Read(rgb.data(), static_cast<UInt32>(rgb.size()), &read);
    for (int pass = 0; pass < 2; ++pass) {
        // The rectangle passed to ReadRectangle counts tiles, not pixels, as top, left, bottom,
        // right. A side of 100 pixels takes two tiles of 64, so the buffer is 128 x 128 and holds
        // the four tiles whole.
        std::vector<uint8_t> pixels(128 * 128 * 4, 0);
        PixMap pm{};
        pm.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        pm.rowBytes = 128 * 4;
        pm.pixelSize = 32;
        pm.pixelFormat = 32;
        pm.bounds = Rect{0, 0, 128, 128};
        FPXDrawPlace dp{};
        FPXShlb_UpdateDrawPlace(nullptr, pm, pm.bounds, &dp);
        SubImageResDesp* out = nullptr;
        ASSERT_EQ(image.ReadRectangle(&dp, &out, Rect{0, 0, 2, 2}, 0, nullptr), 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->width, 100u);
        double se = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                for (int k = 0; k < 3; ++k) {
                    // A 32-bit pixel has its alpha byte first, so red, green and blue lie at
                    // offsets 1 to 3, while the truth is packed RGB without alpha.
                    const double e = pixels[(y * 128 + x) * 4 + 1 + k] - rgb[(y * 64 + x) * 3 + k];
                    se += e * e;
                }
        // Peak signal to noise over the 12288 samples of one tile. 45 dB allows a mean squared
        // error of about 2.06 per sample (65025 / 10^4.5). The floor of 1e-9 keeps an exact match
        // from dividing by zero.
        EXPECT_GE(10 * std::log10(255.0 * 255.0 * 64 * 64 * 3 / std::max(se, 1e-9)), 45.0);
        // Pixel (127, 127) lies outside the 100 x 100 image but inside the fourth tile, so this
        // also shows that the tile is written whole when the draw place has room for it.
        EXPECT_EQ(pixels[(127 * 128 + 127) * 4 + 2], 0x40);  // the single-colour tile
    }
    // Both passes must share the sub-image made by the first; a second count here would mean that
    // it was built again.
    EXPECT_EQ(image.GetSubImagesCreated(), 1u);
    // Resolution 1 has no storage.
    FPXDrawPlace dp{};
    SubImageResDesp* out = nullptr;
    EXPECT_EQ(image.ReadRectangle(&dp, &out, Rect{0, 0, 1, 1}, 1, nullptr), kVYFPXErrMissing);

    // The profile whole, though longer than 1024 bytes.
    char* profile = nullptr;
    int size = 0;
    // The profile arrives in an array that the caller owns and has to release with delete[].
    ASSERT_EQ(image.GetICCProfile(1, &profile, &size), 0);
    ASSERT_EQ(size, 3000);
    int wrong = 0;
    // The expected byte at i is the low 8 bits of 13 i + 5, for example 5 at 0 and 9 at 20 (265 -
    // 256). Counting mismatches gives one failure instead of up to 3000.
    for (int i = 0; i < size; ++i) wrong += static_cast<uint8_t>(profile[i]) != ((i * 13 + 5) & 0xFF);
    EXPECT_EQ(wrong, 0);
    delete[] profile;
    EXPECT_EQ(image.GetICCProfile(2, &profile, &size), kVYFPXErrMissing);
}

// The larger side decides the level: 640 takes four halvings (320, 160, 80, 40) to fit a 64-pixel
// tile, whereas 480 would take three (240, 120, 60) and lead to index 3.
TEST(ImageObject, ColourFromTheLevelOfTheLargerSide) {
    Root r;
    // 640 x 480: the colour of resolution index 4; no display size, no image info.
    TImageObject image(r.storage.get(), "Image 640");
    ASSERT_EQ(image.GetConstructorFlag(), 0);
    // The outputs start at values other than zero, so the zeros expected below prove that
    // GetOverView wrote them. The three null arguments show that unwanted outputs may be left out.
    float dw = 1, dh = 1;
    UInt32 unit = 9;
    FPXColorDescription c{};
    image.GetOverView(nullptr, nullptr, nullptr, &dw, &dh, &unit, &c);
    EXPECT_EQ(c.colorType, FourCC("YCCA"));
    EXPECT_EQ(c.depth, 32);
    EXPECT_EQ(c.hasAlpha, 1);
    EXPECT_EQ(dw, 0.0f);
    EXPECT_EQ(dh, 0.0f);
    EXPECT_EQ(unit, 0u);
    EXPECT_FALSE(image.ImageInfo_Exist());
    // The constructor reports through its flag, so a temporary is enough. A null name is a
    // parameter error, while a name that is not in the root is a missing item.
    EXPECT_EQ(TImageObject(r.storage.get(), nullptr).GetConstructorFlag(), kErrParam);
    EXPECT_EQ(TImageObject(r.storage.get(), "No Such Image").GetConstructorFlag(), kVYFPXErrMissing);
    // Without an image contents set (the root holds one, but no summary information).
    EXPECT_EQ(TImageObject(r.storage.get(), "Resolution 0000").GetConstructorFlag(), kVYFPXErrMissing);
}

// Builds a colour blob: four zero bytes, the channel count at offset 4, then one 32-bit word per
// channel from offset 8. The extra bytes lengthen the blob without changing the count, so one word
// with extra 4 gives 16 bytes that still announce one channel.
std::vector<UInt8> Channels(std::vector<UInt32> words, int extra = 0) {
    std::vector<UInt8> b(8 + 4 * words.size() + extra, 0);
    const UInt32 n = static_cast<UInt32>(words.size());
    std::memcpy(b.data() + 4, &n, 4);
    for (size_t i = 0; i < words.size(); ++i) std::memcpy(b.data() + 8 + 4 * i, &words[i], 4);
    return b;
}

TEST(ImageObject, ColourBlobs) {
    // In these words the upper half carries the colour space (1 grey, 2 PhotoYCC, 3 RGB) and the
    // lower half the channel, with 0x7FFE for opacity. Thus 0x80030001 is channel 1 of space 3
    // with the top bit set, and that bit is what turns the expected flag to 1. The columns after a
    // failing status are placeholders, because the loop stops at the status for those rows.
    const struct {
        const char* what;
        std::vector<UInt8> blob;
        VYStatus status;
        OSType code;
        UInt8 flag, alpha;
        SInt16 depth;
    } cases[] = {
        {"grey", Channels({1u << 16}), 0, 8, 0, 0, 8},
        {"opacity alone", Channels({0x7FFE}), 0, FourCC("8Alf"), 0, 1, 8},
        {"one channel with its colour flag", Channels({(1u << 16) | 0x8000}), kVYFPXErrNoColourOperation, 0, 0, 0, 0},
        {"grey and opacity", Channels({0x80018000u, (1u << 16) | 0x7FFE}), 0, FourCC("16GA"), 1, 1, 32},
        {"PhotoYCC", Channels({2u << 16, (2u << 16) | 1, (2u << 16) | 2}), 0, FourCC("YCC "), 0, 0, 24},
        {"RGB flagged", Channels({0x80030000u, 0x80030001u, 0x80030002u}), 0, 24, 1, 0, 24},
        {"RGB spaces differ", Channels({3u << 16, (2u << 16) | 1, (3u << 16) | 2}), kVYFPXErrNoColourOperation, 0,
         0, 0, 0},
        {"RGBA", Channels({0x00038000u, 0x00038001u, 0x00038002u, 0x7FFE}), 0, FourCC("RGBA"), 0, 1, 32},
        {"YCCA", Channels({0x00028000u, 0x00028001u, 0x00028002u, 0x00057FFEu}), 0, FourCC("YCCA"), 0, 1, 32},
        {"four without the colour flags", Channels({3u << 16, (3u << 16) | 1, (3u << 16) | 2, 0x7FFE}),
         kVYFPXErrNoColourOperation, 0, 0, 0, 0},
        {"a wrong size", Channels({1u << 16}, 4), kVYFPXErrNoColourOperation, 0, 0, 0, 0},
        {"five channels", Channels({1, 2, 3, 4, 5}), kVYFPXErrNoColourOperation, 0, 0, 0, 0},
        {"no channels", Channels({}), kVYFPXErrNoColourOperation, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The row is const and BLOB takes a plain pointer, so the blob is copied first.
        std::vector<UInt8> bytes = c.blob;
        BLOB blob{static_cast<UInt32>(bytes.size()), bytes.data()};
        FPXColorDescription d{};
        ASSERT_EQ(TImageObject::AnalizeColor(&blob, &d), c.status);
        if (c.status) continue;
        EXPECT_EQ(d.colorType, c.code);
        EXPECT_EQ(d.flag, c.flag);
        EXPECT_EQ(d.hasAlpha, c.alpha);
        EXPECT_EQ(d.depth, c.depth);
    }
    // An empty or null blob is a parameter error, unlike the eight-byte blob of the "no channels"
    // row, which is well formed enough to be looked at and then refused.
    FPXColorDescription d{};
    BLOB none{0, nullptr};
    EXPECT_EQ(TImageObject::AnalizeColor(&none, &d), kErrParam);
    EXPECT_EQ(TImageObject::AnalizeColor(nullptr, &d), kErrParam);
}

// PhotoYCC JPEG tiles read back as 'AYCC' (djpeg's channel values within 45 dB), four-channel images drawn
// alpha first, grey into 8 bits (inverted) and 32, alpha alone (no writer for its uncompressed tile): each
// draw place, from its first tile to the second cut by the image's width, as make_colour_tiles.py says.
TEST(ImageObject, EachColourAsTheScriptDrawsIt) {
    struct Case {
        const char* store;
        OSType colour;
        bool jpegTile;        // tile 0 is JPEG: compared within 45 dB, the rest exactly
        bool placeForColour;  // the script's draw place is the one the colour asks for
    };
    const Case cases[] = {
        {"PhotoYCC", kVYFPXColourPhotoYCC, true, true}, {"RGBA", kVYFPXColourRGBA, false, true},
        {"YCCA", kVYFPXColourPhotoYCCA, false, true},   {"Grey", 8, false, true},
        {"Grey 32", 8, false, false},                  {"8Alf", kVYFPXColour8Alpha, false, true},
    };
    Root r("colour_tiles.cf");
    // The width of 100 spans one full tile and 36 columns of a second; the height is exactly one
    // tile.
    constexpr int kW = 100, kH = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        TImageObject image(r.storage.get(), c.store);
        ASSERT_EQ(image.GetConstructorFlag(), 0);
        FPXColorDescription colour{};
        image.GetOverView(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &colour);
        EXPECT_EQ(colour.colorType, c.colour);
        VYStatus status = 0;
        StreamPtr placeStream = OpenPath(r.storage->GetStorage(), std::string(c.store) + "/Place", &status);
        StreamPtr expectedStream = OpenPath(r.storage->GetStorage(), std::string(c.store) + "/Expected", &status);
        ASSERT_TRUE(placeStream && expectedStream);
        // The Place record is little-endian: pixel size in bytes 0 and 1, pixel format from byte
        // 4, the status expected of the read from byte 8. Bytes 2 and 3 are not used.
        uint8_t place[12];
        UInt32 read = 0;
        placeStream->Read(place, sizeof place, &read);
        ASSERT_EQ(read, sizeof place);
        const SInt16 pixelSize = static_cast<SInt16>(place[0] | (place[1] << 8));
        // The top byte is widened to UInt32 before the shift, as shifting an int by 24 could run
        // into its sign bit.
        const OSType format = static_cast<OSType>(place[4] | (place[5] << 8) | (place[6] << 16) | (UInt32{place[7]} << 24));
        const VYStatus wanted = static_cast<VYStatus>(place[8] | (place[9] << 8) | (place[10] << 16) | (UInt32{place[11]} << 24));
        const int n = pixelSize / 8;
        std::vector<uint8_t> expected(static_cast<size_t>(kW) * kH * n);
        expectedStream->Read(expected.data(), static_cast<UInt32>(expected.size()), &read);
        ASSERT_EQ(read, expected.size());
        if (c.placeForColour) {
            FPXDrawPlace probe{};
            ASSERT_EQ(SetDrawPlaceDepthAndPixFormat(colour, &probe), 0);
            EXPECT_EQ(probe.pixelSize, pixelSize);
            EXPECT_EQ(probe.pixMap.pixelFormat, format);
        }

        // A byte that the read leaves alone keeps 0xEE and still has to agree with the Expected
        // stream, so both missing and stray writes show.
        std::vector<uint8_t> pixels(expected.size(), 0xEE);
        PixMap pm{};
        pm.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        // Rows are exactly 100 pixels with no padding. If the second tile were not cut at the
        // image's width, its extra 28 columns would spill into the next row.
        pm.rowBytes = static_cast<decltype(pm.rowBytes)>(kW * n);
        pm.pixelSize = pixelSize;
        pm.pixelFormat = format;
        pm.bounds = Rect{0, 0, kH, kW};
        FPXDrawPlace dp{};
        FPXShlb_UpdateDrawPlace(nullptr, pm, pm.bounds, &dp);
        SubImageResDesp* out = nullptr;
        // EXPECT rather than ASSERT: the pixels are compared even when the wanted status is an
        // error.
        EXPECT_EQ(image.ReadRectangle(&dp, &out, Rect{0, 0, 1, 2}, 0, nullptr), wanted);

        double se = 0;
        int off = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                for (int k = 0; k < n; ++k) {
                    const size_t i = (static_cast<size_t>(y) * kW + x) * n + k;
                    // Within the JPEG tile the three colour bytes go into the error sum; its alpha
                    // byte (k = 0) and the second tile fall through to the exact comparison.
                    if (c.jpegTile && x < 64 && k > 0) {
                        const double e = static_cast<double>(pixels[i]) - expected[i];
                        se += e * e;
                    } else if (pixels[i] != expected[i] && off++ == 0) {
                        firstX = x, firstY = y;
                    }
                }
            }
        }
        EXPECT_EQ(off, 0) << "first differing pixel (" << firstX << ", " << firstY << ")";
        if (c.jpegTile) {
            EXPECT_GE(10 * std::log10(255.0 * 255.0 * 64 * 64 * 3 / std::max(se, 1e-9)), 45.0);
        }
    }
}

}  // namespace
