// JPEG tiles: the tile decompressor over jpeg_tiles.cf (make_jpeg_tiles.py), through the bundle's JPEG
// decompressor, each tile held to djpeg's decode of its complete stream; and over a recording 'imdc'/'jpeg'
// double set in front of the bundle's, for what is sent with each tile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/flashpix/fpx_jpeg_tiles.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/codecs/image/flashpix/flashpix_fixtures.h"
#include "tests/support/bundle_aside.h"

using namespace flashpix_test;

namespace {

std::vector<uint8_t> StreamBytes(TMS_OLEStorage* root, const std::string& name) {
    VYStatus status = 0;
    StreamPtr s = OpenPath(root, name, &status);
    if (!s) return {};
    UInt32 length = 0, read = 0;
    if (s->GetLengthInBytes(&length) < 0) return {};
    std::vector<uint8_t> out(length);
    if (length > 0 && s->Read(out.data(), length, &read) < 0) return {};
    out.resize(read);
    return out;
}

// The fixture, its image contents set, and a 128 x 64 32-bit draw place.
struct TileFile {
    OpenedFile file{ReadFixture("jpeg_tiles.cf")};
    std::unique_ptr<TFPX_OLEPropertySet> contents;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(128 * 64 * 4, 0);
    FPXDrawPlace dp{};

    explicit TileFile(OSType format = 32) {
        TMS_OLEStream* s = nullptr;
        if (file.status == 0 && file.root->OpenStream("\x05Image Contents", nullptr, 16, 0, &s) == 0) {
            contents = std::make_unique<TFPX_OLEPropertySet>(s);
            contents->Init();
        }
        PixMap pm{};
        pm.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        pm.rowBytes = 128 * 4;
        pm.pixelSize = 32;
        pm.pixelFormat = format;
        pm.bounds = Rect{0, 0, 64, 128};
        FPXShlb_UpdateDrawPlace(nullptr, pm, pm.bounds, &dp);
    }
    std::vector<uint8_t> Tile(const std::string& name) const { return StreamBytes(file.root, name); }
    // Decodes the named tile into tile column `column` of the draw place.
    VYStatus Draw(TJPEGDECompressor* d, const std::string& name, unsigned char number, int column) {
        std::vector<uint8_t> tile = Tile(name);
        unsigned char* data = tile.data();
        dp.writePtr = reinterpret_cast<Ptr>(pixels.data() + column * 64 * 4);
        return d->DecompressATile(FourCC("YCC "), number, &data, tile.size(), 32, &dp);
    }
    // PSNR of tile column `column`'s RGB against djpeg's decode.
    double PSNR(int column, const std::vector<uint8_t>& rgb) const {
        double se = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double d = pixels[(y * 128 + column * 64 + x) * 4 + 1 + c] - rgb[(y * 64 + x) * 3 + c];
                    se += d * d;
                }
        if (se == 0) return 99;
        return 10 * std::log10(255.0 * 255.0 * 64 * 64 * 3 / se);
    }
};

struct Created {
    std::unique_ptr<TJPEGDECompressor> d;
    VYStatus status = 0;
    explicit Created(TFPX_OLEPropertySet* set) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        d = std::make_unique<TJPEGDECompressor>(set);
        status = d->GetConstructorFlag();
    }
};

TEST(JPEGTiles, EachTileMatchesDjpegAcrossTableChanges) {
    TileFile f;
    ASSERT_TRUE(f.contents);
    Created c(f.contents.get());
    ASSERT_EQ(c.status, kErrNone);
    EXPECT_EQ(c.d->GetHighestTableNumber(), 4u);
    // Tables 3, the same tables (sent once), tables 4, then 3 again: a tile decoded with the wrong tables
    // would be far from djpeg's.
    const struct {
        const char* tile;
        unsigned char number;
        int column;
        const char* truth;
    } steps[] = {{"Tile 3 0", 3, 0, "Djpeg 3 0"}, {"Tile 3 1", 3, 1, "Djpeg 3 1"}, {"Tile 4 0", 4, 0, "Djpeg 4 0"},
                 {"Tile 3 1", 3, 1, "Djpeg 3 1"}, {"Tile 4 1", 4, 1, "Djpeg 4 1"}};
    for (const auto& s : steps) {
        ASSERT_EQ(f.Draw(c.d.get(), s.tile, s.number, s.column), kErrNone) << s.tile;
        EXPECT_FALSE(c.d->LastTileFailed()) << s.tile;
        EXPECT_GE(f.PSNR(s.column, f.Tile(s.truth)), 45.0) << s.tile;
        EXPECT_EQ(c.d->GetLastTablesSent(), s.number);
    }
    EXPECT_EQ(c.d->GetTileCounter(), 5);
    // After a reset the decompressor is prepared again and the tables resent.
    c.d->Reset();
    std::fill(f.pixels.begin(), f.pixels.end(), 0);
    ASSERT_EQ(f.Draw(c.d.get(), "Tile 4 0", 4, 0), kErrNone);
    EXPECT_GE(f.PSNR(0, f.Tile("Djpeg 4 0")), 45.0);
    EXPECT_EQ(c.d->GetTileCounter(), 1);
    // A damaged tile is drawn as well as it goes and reported.
    std::vector<uint8_t> cut = f.Tile("Tile 4 1");
    cut.resize(40);
    unsigned char* data = cut.data();
    EXPECT_EQ(c.d->DecompressATile(FourCC("YCC "), 4, &data, cut.size(), 32, &f.dp), kErrNone);
    EXPECT_TRUE(c.d->LastTileFailed());
}

TEST(JPEGTiles, RefusedTilesAndSets) {
    TileFile f;
    ASSERT_TRUE(f.contents);
    Created c(f.contents.get());
    ASSERT_EQ(c.status, kErrNone);
    std::vector<uint8_t> tile = f.Tile("Tile 3 0");
    unsigned char* data = tile.data();
    // Numbers above the highest (past the cache), and a declared number with no tables.
    EXPECT_EQ(c.d->DecompressATile(FourCC("YCC "), 5, &data, tile.size(), 32, &f.dp), kVYFPXErrMissing);
    EXPECT_EQ(c.d->DecompressATile(FourCC("YCC "), 255, &data, tile.size(), 32, &f.dp), kVYFPXErrMissing);
    EXPECT_EQ(c.d->DecompressATile(FourCC("YCC "), 2, &data, tile.size(), 32, &f.dp), kVYFPXErrMissing);
    EXPECT_EQ(c.d->DecompressATile(FourCC("YCC "), 3, &data, tile.size(), 32, nullptr), kErrParam);
    EXPECT_EQ(c.d->DecompressATile(FourCC("YCC "), 3, nullptr, tile.size(), 32, &f.dp), kErrParam);
    // Joined with its tables the tile would pass 2^31 bytes.
    EXPECT_EQ(c.d->DecompressATile(FourCC("YCC "), 3, &data, 0x7FFFFFF0ul, 32, &f.dp), kErrParam);
    EXPECT_EQ(c.d->GetTileCounter(), 0);
    // No set; a set whose highest table number is 256 or more.
    EXPECT_EQ(Created(nullptr).status, kErrParam);
    OpenedFile props(ReadFixture("props.cf"));
    ASSERT_EQ(props.status, 0);
    TMS_OLEStream* s = nullptr;
    ASSERT_EQ(props.root->OpenStream("\x05Values", nullptr, 16, 0, &s), 0);
    TFPX_OLEPropertySet set(s);
    ASSERT_TRUE(set.Init());
    EXPECT_EQ(Created(&set).status, kErrNone);  // no highest number: 0, tiles without tables only
}

// ---- A recording decompressor in front of the bundle's ----------------------------------------------

struct Sent {
    bool prepared = false;
    int32_t conditionFlags = 0, frameNumber = 0, rowBytes = 0;
    std::vector<uint8_t> data;
    Ptr baseAddr = nullptr;
    uint32_t inpx = 0, dspx = 0;
    CodecQ accuracy = 0;
    int16_t transferMode = 0;
    SInt8 matrixFlags = 0;
};
struct Recorder {
    std::vector<Sent> calls;
    VYStatus failPrepare = 0;
};
Recorder* gRecorder = nullptr;

constexpr long kYCC = FourCC("YCC ");

uint32_t Extension(ImageDescriptionHandle desc, OSType type) {
    Handle h = nullptr;
    if (GetImageDescriptionExtension(desc, &h, type, 1) != kErrNone) return 0;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(*h);
    const uint32_t v = (uint32_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    DisposeHandle(h);
    return v;
}

VYStatus RecorderDispatch(ComponentParameters* p, void*) {
    if (p->what != kImageCodecPreDecompressSelect && p->what != kImageCodecBandDecompressSelect)
        return p->what < 0 ? kErrNone : kErrBadComponentSelector;
    const auto* d = FromComponentSlot<CodecDecompressParams*>(p->params[0]);
    Sent s;
    s.prepared = p->what == kImageCodecPreDecompressSelect;
    s.conditionFlags = d->conditionFlags;
    s.frameNumber = d->frameNumber;
    s.rowBytes = d->dstPixMap.rowBytes;
    s.data.assign(d->data, d->data + d->bufferSize);
    s.baseAddr = d->dstPixMap.baseAddr;
    s.inpx = Extension(d->imageDescription, FourCC("inpx"));
    s.dspx = Extension(d->imageDescription, FourCC("dspx"));
    s.accuracy = d->accuracy;
    s.transferMode = d->transferMode;
    s.matrixFlags = d->matrixFlags;
    gRecorder->calls.push_back(s);
    if (s.prepared && gRecorder->failPrepare) {
        const VYStatus err = gRecorder->failPrepare;
        gRecorder->failPrepare = 0;
        return err;
    }
    return kErrNone;
}

TEST(JPEGTiles, WhatIsSentWithEachTile) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Recorder rec;
    gRecorder = &rec;
    ComponentRegistration r{};
    r.description = {kImageDecompressorComponentType, FourCC("jpeg"), FourCC("test"), 0, 0};
    r.entry = RecorderDispatch;
    r.version = 1;
    Component ours = RegisterComponentWithEntry(r);
    ASSERT_NE(ours, nullptr);
    {
        vistrel::test::BundleComponentsAside aside(
            ComponentDescription{kImageDecompressorComponentType, FourCC("jpeg"), 0, 0, 0}, ours);
        TileFile f(FourCC("AYCC"));
        f.dp.pixMap.rowBytes = 0x8000 | (128 * 4);  // a flag bit above the row bytes
        ASSERT_TRUE(f.contents);
        TJPEGDECompressor d(f.contents.get());
        ASSERT_EQ(d.GetConstructorFlag(), kErrNone);
        const std::vector<uint8_t> tables3 = [&] {
            TFPX_OLEProperty* p = nullptr;
            f.contents->GetProperty(0x03000001 + (3 << 16), &p);
            const BLOB* b = *p;
            std::vector<uint8_t> v(b->pBlobData, b->pBlobData + b->cbSize);
            delete p;
            return v;
        }();
        const std::vector<uint8_t> tile = f.Tile("Tile 3 0");
        auto send = [&](unsigned char n, long colour = kYCC) {
            std::vector<uint8_t> t = tile;
            unsigned char* data = t.data();
            return d.DecompressATile(colour, n, &data, t.size(), 32, &f.dp);
        };
        auto withTables = [&](const Sent& s) {
            return s.data.size() == tables3.size() + tile.size() &&
                   std::equal(tables3.begin(), tables3.end(), s.data.begin());
        };
        // 3, 3: the preparation, then tables only in front of the first tile.
        ASSERT_EQ(send(3), kErrNone);
        ASSERT_EQ(send(3), kErrNone);
        ASSERT_EQ(rec.calls.size(), 3u);
        const Sent& pre = rec.calls[0];
        EXPECT_TRUE(pre.prepared);
        EXPECT_EQ(pre.conditionFlags, 0x1805);
        EXPECT_EQ(pre.rowBytes, 128 * 4);
        EXPECT_EQ(pre.accuracy, 512);
        EXPECT_EQ(pre.transferMode, 64);
        EXPECT_EQ(pre.matrixFlags, 0x40);
        EXPECT_EQ(pre.inpx, FourCC("YCC "));
        EXPECT_EQ(pre.dspx, FourCC("AYCC"));
        EXPECT_TRUE(withTables(rec.calls[1]));
        EXPECT_EQ(rec.calls[1].frameNumber, 1);
        EXPECT_FALSE(rec.calls[2].prepared);
        EXPECT_EQ(rec.calls[2].conditionFlags, 0x1801);
        EXPECT_EQ(rec.calls[2].frameNumber, 2);
        EXPECT_EQ(rec.calls[2].data, tile);
        EXPECT_EQ(rec.calls[2].baseAddr, f.dp.writePtr);
        // 4, 3: each with its tables; 0: as it is, the remembered number kept.
        rec.calls.clear();
        ASSERT_EQ(send(4), kErrNone);
        ASSERT_EQ(send(3), kErrNone);
        ASSERT_EQ(send(0, FourCC("YCCA")), kErrNone);
        ASSERT_EQ(rec.calls.size(), 3u);
        EXPECT_GT(rec.calls[0].data.size(), tile.size());
        EXPECT_FALSE(withTables(rec.calls[0]));
        EXPECT_TRUE(withTables(rec.calls[1]));
        EXPECT_EQ(rec.calls[2].data, tile);
        EXPECT_EQ(rec.calls[2].inpx, FourCC("YCCA"));  // the pair changed: extensions replaced
        EXPECT_EQ(d.GetLastTablesSent(), 3);
        // After a reset: prepared again, and the tables again though the last tile used 3.
        rec.calls.clear();
        d.Reset();
        ASSERT_EQ(send(3), kErrNone);
        ASSERT_EQ(rec.calls.size(), 2u);
        EXPECT_TRUE(rec.calls[0].prepared);
        EXPECT_TRUE(withTables(rec.calls[1]));
        // A failed preparation: the tile is not decoded, and the next tile prepares again with its tables.
        rec.calls.clear();
        d.Reset();
        rec.failPrepare = kErrParam;
        EXPECT_EQ(send(3), kErrNone);
        EXPECT_TRUE(d.LastTileFailed());
        EXPECT_EQ(d.GetTileCounter(), 0);
        ASSERT_EQ(send(3), kErrNone);
        EXPECT_FALSE(d.LastTileFailed());
        ASSERT_EQ(rec.calls.size(), 3u);
        EXPECT_TRUE(rec.calls[0].prepared);
        EXPECT_TRUE(rec.calls[1].prepared);
        EXPECT_TRUE(withTables(rec.calls[2]));
    }
    EXPECT_EQ(UnregisterComponent(ours), kErrNone);
    gRecorder = nullptr;
}

}  // namespace
