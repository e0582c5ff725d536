// Sub-images over jpeg_tiles.cf (make_jpeg_tiles.py): a 100 x 100 resolution of four tiles, one of each kind,
// drawn into draw places larger than and as large as the image and held to djpeg's decodes and the stored
// bytes; the damaged resolutions; and the tile writers' tables on hand-made draw places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/flashpix/fpx_colour.h"
#include "codecs/image/flashpix/fpx_subimage.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/codecs/image/flashpix/flashpix_fixtures.h"

using namespace flashpix_test;

namespace {

std::vector<uint8_t> Bytes(TMS_OLEStorage* root, const std::string& path) {
    VYStatus status = 0;
    StreamPtr s = OpenPath(root, path, &status);
    UInt32 length = 0, read = 0;
    if (!s || s->GetLengthInBytes(&length) < 0) return {};
    std::vector<uint8_t> out(length);
    if (length > 0) s->Read(out.data(), length, &read);
    out.resize(read);
    return out;
}

// A 32-bit or 8-bit draw place over a buffer of its own, each row padded by 8 bytes of 0xCD.
struct Place {
    std::vector<uint8_t> pixels;
    FPXDrawPlace dp{};
    int width, height, bpp, rowBytes;
    Place(int w, int h, int pixelSize = 32, OSType format = 32)
        : width(w), height(h), bpp(pixelSize / 8), rowBytes(w * (pixelSize / 8) + 8) {
        pixels.assign(static_cast<size_t>(rowBytes) * h, 0xCD);
        PixMap pm{};
        pm.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        pm.rowBytes = rowBytes;
        pm.pixelSize = static_cast<int16_t>(pixelSize);
        pm.pixelFormat = format;
        pm.bounds = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        FPXShlb_UpdateDrawPlace(nullptr, pm, pm.bounds, &dp);
    }
    const uint8_t* At(int x, int y) const { return pixels.data() + y * rowBytes + x * bpp; }
    // Only the pixels of the image and nothing in the row padding or past it was written.
    bool PaddingUntouched() const {
        for (int y = 0; y < height; ++y)
            for (int i = width * bpp; i < rowBytes; ++i)
                if (pixels[y * rowBytes + i] != 0xCD) return false;
        return true;
    }
};

struct File {
    OpenedFile file{ReadFixture("jpeg_tiles.cf")};
    std::unique_ptr<TFPX_OLEStorage> root;
    std::unique_ptr<TFPX_OLEPropertySet> contents;
    std::unique_ptr<TJPEGDECompressor> jpeg;
    File() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(file.status, 0);
        TMS_OLEStorage* again = nullptr;  // a handle of the root of its own, owned by the FPX storage
        TBasicSpooler* spooler =
            new TImdcSpooler(reinterpret_cast<Ptr>(file.bytes.data()), static_cast<UInt32>(file.bytes.size()),
                             10240, ICMDataProcRecord{nullptr, 0});
        EXPECT_EQ(OpenRootOLEStorageBySpooler(&spooler, &again), 0);
        root = std::make_unique<TFPX_OLEStorage>(again);
        TMS_OLEStream* s = nullptr;
        EXPECT_EQ(file.root->OpenStream("\x05Image Contents", nullptr, 16, 0, &s), 0);
        contents = std::make_unique<TFPX_OLEPropertySet>(s);
        EXPECT_TRUE(contents->Init());
        jpeg = std::make_unique<TJPEGDECompressor>(contents.get());
        EXPECT_EQ(jpeg->GetConstructorFlag(), 0);
    }
    std::unique_ptr<TSubImageObject> Open(long resolution, OSType colour = 24, int16_t depth = 24) {
        SubImageResDesp d{0, 0, {colour, 0, 0, depth}};
        auto s = std::make_unique<TSubImageObject>(root.get(), resolution, d);
        if (s->GetConstructorFlag() == 0) s->SetAliasDecompressor(jpeg.get());
        return s;
    }
};

double PSNR(const Place& p, int tileX, int tileY, const std::vector<uint8_t>& rgb, int w, int h) {
    double se = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = p.At(tileX * 64 + x, tileY * 64 + y)[1 + c] - rgb[(y * 64 + x) * 3 + c];
                se += d * d;
            }
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * w * h * 3 / se);
}

TEST(SubImage, FourKindsOfTileIntoLargerAndExactDrawPlaces) {
    File f;
    std::unique_ptr<TSubImageObject> s = f.Open(0);
    ASSERT_EQ(s->GetConstructorFlag(), 0);
    EXPECT_EQ(s->GetWidth(), 100u);
    EXPECT_EQ(s->GetHeight(), 100u);
    EXPECT_EQ(s->GetNumberOfTiles(), 4u);
    EXPECT_EQ(s->GetTileColumns(), 2u);
    EXPECT_EQ(s->GetTileRows(), 2u);
    EXPECT_EQ(s->GetNumberOfChannels(), 3u);
    const std::vector<uint8_t> djpeg0 = Bytes(f.file.root, "Djpeg tile 0");
    const std::vector<uint8_t> djpeg1 = Bytes(f.file.root, "Djpeg tile 1");
    const std::vector<uint8_t> data = Bytes(f.file.root, "Resolution 0000/Subimage 0000 Data");
    const TSubImageObject* held = s.get();
    for (int side : {128, 100}) {
        SCOPED_TRACE(side);
        Place p(side, side);
        SubImageResDesp* out = nullptr;
        ASSERT_EQ(s->ReadTiles(&p.dp, &out, Rect{0, 0, 2, 2}, nullptr), 0);
        EXPECT_EQ(out, &held->GetDescription());
        EXPECT_TRUE(p.PaddingUntouched());
        const int edge = side - 64;
        EXPECT_GE(PSNR(p, 0, 0, djpeg0, 64, 64), 45.0);
        EXPECT_GE(PSNR(p, 1, 0, djpeg1, edge, 64), 45.0);
        // The uncompressed tile: the stored bytes with a top byte of 0; the single colour 0x10, 0x40, 0xFF.
        const std::vector<FPXTileEntry>& table = s->GetTileTable();
        const uint8_t* raw = data.data() + table[2].offset;
        int wrong = 0;
        for (int y = 0; y < edge; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint8_t* px = p.At(x, 64 + y);
                wrong += px[0] != 0 || std::memcmp(px + 1, raw + (y * 64 + x) * 3, 3) != 0;
            }
        for (int y = 0; y < edge; ++y)
            for (int x = 0; x < edge; ++x) {
                const uint8_t* px = p.At(64 + x, 64 + y);
                wrong += px[0] != 0xFF || px[1] != 0x10 || px[2] != 0x40 || px[3] != 0xFF;
            }
        EXPECT_EQ(wrong, 0);
    }
    // A rectangle reaching past the tile columns: the column outside is skipped, not drawn from the next row.
    Place p(128, 64);
    SubImageResDesp* out = nullptr;
    ASSERT_EQ(s->ReadTiles(&p.dp, &out, Rect{0, 1, 1, 3}, nullptr), 0);
    EXPECT_GE(PSNR(p, 0, 0, djpeg1, 36, 64), 45.0);
    EXPECT_EQ(p.At(64, 0)[0], 0xCD);
    EXPECT_EQ(p.At(127, 63)[3], 0xCD);
    // An empty rectangle, a tile number equal to the count, null arguments.
    EXPECT_EQ(s->ReadTiles(&p.dp, &out, Rect{1, 0, 1, 2}, nullptr), 0);
    EXPECT_EQ(s->ReadSingleTile(4, &p.dp, nullptr), kVYFPXErrBadValue);
    EXPECT_EQ(s->ReadTiles(nullptr, &out, Rect{0, 0, 1, 1}, nullptr), kErrParam);
    EXPECT_EQ(s->ReadTiles(&p.dp, nullptr, Rect{0, 0, 1, 1}, nullptr), kErrParam);
    EXPECT_EQ(s->SetAliasDecompressor(nullptr), kErrParam);
}

TEST(SubImage, ConstantColourAndColourTypes) {
    File f;
    // A constant colour over an RGB image fills without reading, keeping alpha: (300, -5, 12.7) is (255, 0, 12).
    std::unique_ptr<TSubImageObject> s = f.Open(0);
    float constant[3] = {300.0f, -5.0f, 12.7f};
    float* handle = constant;
    Place p(128, 128);
    SubImageResDesp* out = nullptr;
    ASSERT_EQ(s->ReadTiles(&p.dp, &out, Rect{0, 0, 2, 2}, &handle), 0);
    EXPECT_EQ(p.At(0, 0)[0], 0xCD);
    EXPECT_EQ(p.At(127, 127)[1], 255);
    EXPECT_EQ(p.At(127, 127)[2], 0);
    EXPECT_EQ(p.At(127, 127)[3], 12);
    // A JPEG tile asking for colour conversion in a PhotoYCC image; a JPEG tile without a decompressor.
    std::unique_ptr<TSubImageObject> ycc = f.Open(0, FourCC("YCC "));
    EXPECT_EQ(ycc->ReadTiles(&p.dp, &out, Rect{0, 0, 1, 1}, nullptr), kVYFPXErrJPEGTile);
    SubImageResDesp d{0, 0, {24, 0, 0, 24}};
    TSubImageObject bare(f.root.get(), 0, d);
    EXPECT_EQ(bare.ReadTiles(&p.dp, &out, Rect{0, 0, 1, 1}, nullptr), kVYFPXErrJPEGTile);
}

TEST(SubImage, DamagedResolutions) {
    File f;
    // A JPEG tile cut short: the next tile is still drawn, and the read reports the JPEG failure.
    {
        std::unique_ptr<TSubImageObject> s = f.Open(1);
        ASSERT_EQ(s->GetConstructorFlag(), 0);
        Place p(128, 64);
        SubImageResDesp* out = nullptr;
        EXPECT_EQ(s->ReadTiles(&p.dp, &out, Rect{0, 0, 1, 2}, nullptr), kVYFPXErrJPEGTile);
        EXPECT_EQ(p.At(64, 0)[0], 0);  // the uncompressed tile's top byte
        EXPECT_EQ(s->ReadTiles(&p.dp, &out, Rect{0, 1, 1, 2}, nullptr), 0);  // reported once, not remembered
    }
    const struct {
        long resolution;
        int left;
        VYStatus status;  // of the constructor when `left` is -1, else of reading that tile
    } cases[] = {
        {2, 0, kVYFPXErrBadValue},            // an uncompressed tile shorter than its rows
        {2, 1, kVYFPXErrUnknownCompression},  // compression 7
        {2, 2, kErrParam},                    // an empty entry that is not a single colour at 0
        {3, -1, kVYFPXErrTileSize},           // tiles of 32 x 32
        {4, -1, kVYFPXErrBadValue},           // entries of 12 bytes
        {5, 0, kVYFPXErrMissing},             // four tiles claimed, the table holds one
        {9, -1, kVYFPXErrMissing},            // no such resolution
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resolution * 10 + c.left);
        std::unique_ptr<TSubImageObject> s = f.Open(c.resolution);
        if (c.left < 0) {
            EXPECT_EQ(s->GetConstructorFlag(), c.status);
            continue;
        }
        ASSERT_EQ(s->GetConstructorFlag(), 0);
        Place p(64, 64);
        SubImageResDesp* out = nullptr;
        EXPECT_EQ(s->ReadTiles(&p.dp, &out, Rect{0, static_cast<int16_t>(c.left), 1, static_cast<int16_t>(c.left + 1)},
                               nullptr),
                  c.status);
        EXPECT_TRUE(p.PaddingUntouched());
    }
    SubImageResDesp d{};
    EXPECT_EQ(TSubImageObject(nullptr, 0, d).GetConstructorFlag(), kErrParam);
}

// ---- The tile writers on hand-made draw places -----------------------------------------------------

// A 64 x 64 tile's intersection of w x h at the draw place's top left.
void Intersect(Place& p, int w, int h) {
    p.dp.intersection = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    p.dp.writePtr = p.dp.bufferStart;
}

TEST(SubImage, SingleColourWriters) {
    File f;
    std::unique_ptr<TSubImageObject> s = f.Open(0);
    const struct {
        OSType type;
        int pixelSize;
        uint32_t colour;
        std::vector<uint8_t> pixel;  // as stored, or VYStatus in `status`
        VYStatus status;
    } cases[] = {
        {FourCC("YCCA"), 32, 0x80FF0000, {128, 0, 0, 255}, 0},
        {FourCC("RGBA"), 32, 0x01020304, {1, 4, 3, 2}, 0},
        {24, 32, 0xAA332211, {255, 0x11, 0x22, 0x33}, 0},
        {FourCC("YCC "), 32, 0x00332211, {255, 0x11, 0x22, 0x33}, 0},
        {8, 32, 0x00000040, {255, 0x40, 0x40, 0x40}, 0},
        {FourCC("8Alf"), 32, 0x00000040, {0x40, 0, 0, 0}, 0},
        {8, 8, 0x00000040, {0xBF}, 0},  // 8-bit places: one byte, inverted
        {FourCC("8Alf"), 8, 0x00000000, {0xFF}, 0},
        {FourCC("16GA"), 32, 0, {}, kVYFPXErrNoColourOperation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Place p(40, 20, c.pixelSize, c.pixelSize == 8 ? 8 : 32);
        Intersect(p, 36, 12);
        EXPECT_EQ(s->DoSingleColorTile(c.colour, static_cast<long>(c.type), &p.dp, nullptr), c.status);
        if (c.status) continue;
        int wrong = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool inside = x < 36 && y < 12;
                for (int b = 0; b < p.bpp; ++b) wrong += p.At(x, y)[b] != (inside ? c.pixel[b] : 0xCD);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(p.PaddingUntouched());
    }
    Place p(8, 8);
    EXPECT_EQ(s->DoSingleColorTile(0, 24, nullptr, nullptr), kErrParam);
}

TEST(SubImage, UncompressedWriters) {
    File f;
    std::unique_ptr<TSubImageObject> s = f.Open(0);
    std::vector<uint8_t> src(64 * 64 * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
    unsigned char* data = src.data();
    // Four-byte sources rotate (c1, c2, c3, a) to a, c1, c2, c3.
    {
        Place p(64, 64);
        Intersect(p, 30, 5);
        ASSERT_EQ(s->DoUncompressedTile(&data, src.size(), 32, FourCC("RGBA"), &p.dp, nullptr), 0);
        const uint8_t* q = src.data() + (4 * 64 + 29) * 4;
        const uint8_t* px = p.At(29, 4);
        EXPECT_EQ(std::vector<uint8_t>(px, px + 4), (std::vector<uint8_t>{q[3], q[0], q[1], q[2]}));
        EXPECT_EQ(p.At(30, 4)[0], 0xCD);
    }
    // With a constant colour the channels are the converted constant premultiplied by the tile's alpha.
    {
        std::vector<uint8_t> alphas(64 * 64 * 4, 0);
        alphas[3] = 255, alphas[7] = 0, alphas[11] = 128;
        unsigned char* a = alphas.data();
        float constant[3] = {0.5f, 0.1f, 0.2f};
        float* handle = constant;
        UInt32 k[3];
        ASSERT_EQ(SetRGB_ColorConstant_RGBN8(reinterpret_cast<Handle>(&handle), &k[0], &k[1], &k[2]), 0);
        Place p(64, 64);
        Intersect(p, 3, 1);
        ASSERT_EQ(s->DoUncompressedTile(&a, alphas.size(), 32, FourCC("RGBA"), &p.dp, &handle), 0);
        const UInt32 t = 128 * 65536 / 255;
        EXPECT_EQ(std::vector<uint8_t>(p.At(0, 0), p.At(0, 0) + 4),
                  (std::vector<uint8_t>{255, uint8_t(k[0]), uint8_t(k[1]), uint8_t(k[2])}));
        EXPECT_EQ(std::vector<uint8_t>(p.At(1, 0), p.At(1, 0) + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
        EXPECT_EQ(std::vector<uint8_t>(p.At(2, 0), p.At(2, 0) + 4),
                  (std::vector<uint8_t>{128, uint8_t((k[0] * t + 128) >> 16), uint8_t((k[1] * t + 128) >> 16),
                                        uint8_t((k[2] * t + 128) >> 16)}));
    }
    // Grey: 32-bit grey pixels, or inverted bytes (the whole width, 37 not a multiple of 4).
    {
        Place p32(64, 64), p8(64, 64, 8, 8);
        Intersect(p32, 37, 2);
        Intersect(p8, 37, 2);
        ASSERT_EQ(s->DoUncompressedTile(&data, src.size(), 8, 8, &p32.dp, nullptr), 0);
        ASSERT_EQ(s->DoUncompressedTile(&data, src.size(), 8, 8, &p8.dp, nullptr), 0);
        const uint8_t g = src[64 + 36];
        EXPECT_EQ(std::vector<uint8_t>(p32.At(36, 1), p32.At(36, 1) + 4), (std::vector<uint8_t>{255, g, g, g}));
        EXPECT_EQ(*p8.At(36, 1), 255 - g);
        EXPECT_EQ(*p8.At(37, 1), 0xCD);
    }
    // Three-byte sources: a top byte of 0 and the three bytes, at every width (the writer takes four pixels
    // at a time and the rest one by one), nothing past the intersection; a tile exactly as long as its last
    // row needs is enough.
    for (int width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 36, 61, 63, 64}) {
        SCOPED_TRACE(width);
        Place p(64, 64);
        Intersect(p, width, 3);
        ASSERT_EQ(s->DoUncompressedTile(&data, (2 * 64 + width) * 3, 24, 24, &p.dp, nullptr), 0);
        int wrong = 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint8_t* px = p.At(x, y);
                const uint8_t* q = src.data() + (y * 64 + x) * 3;
                wrong += x < width ? px[0] != 0 || std::memcmp(px + 1, q, 3) != 0
                                   : px[0] != 0xCD || px[1] != 0xCD || px[2] != 0xCD || px[3] != 0xCD;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(*p.At(0, 3), 0xCD);
    }
    // Refusals: a depth of 16, a colour type without a writer, a tile shorter than its rows, null data.
    Place p(64, 64);
    Intersect(p, 64, 64);
    EXPECT_EQ(s->DoUncompressedTile(&data, src.size(), 16, 24, &p.dp, nullptr), kErrParam);
    EXPECT_EQ(s->DoUncompressedTile(&data, src.size(), 32, FourCC("16GA"), &p.dp, nullptr),
              kVYFPXErrNoColourOperation);
    EXPECT_EQ(s->DoUncompressedTile(&data, 64 * 64 * 3 - 1, 24, 24, &p.dp, nullptr), kVYFPXErrBadValue);
    EXPECT_EQ(s->DoUncompressedTile(nullptr, 0, 24, 24, &p.dp, nullptr), kErrParam);
    EXPECT_TRUE(std::all_of(p.pixels.begin(), p.pixels.end(), [](uint8_t b) { return b == 0xCD; }));
}

}  // namespace
