// The Targa decompressor against ffmpeg's decodes of Targa files (tests/data/still/targa/make_fixtures.sh):
// ffmpeg's files of every layout verbatim and run-length, ImageMagick's bottom-up rows, rows right to left,
// a colour map before true-colour pixels and packets across row ends, pixel for pixel. Then the format's
// edge cases on small files built in place, damaged data, data loading and a second decode of one image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/targa/targa_decompressor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Fixture(const std::string& name) {
    return VISTREL_TEST_DATA "/still/targa/" + name;
}

// What a graphics importer takes from a Targa header: size, the description's depth (40 for grey levels, 32
// for grey levels with alpha) and the colour map of a colour-mapped image.
struct TgaFacts {
    int16_t width = 0, height = 0, depth = 0;
    std::vector<RGBColor> palette;
};

TgaFacts FactsOf(const Bytes& d) {
    TgaFacts t;
    if (d.size() < 18) return t;
    t.width = static_cast<int16_t>(d[12] | d[13] << 8);
    t.height = static_cast<int16_t>(d[14] | d[15] << 8);
    const int type = d[2] & 7;
    t.depth = type == 3 ? (d[16] == 16 ? 32 : 40) : d[16];
    if (type == 1) {
        const int length = d[5] | d[6] << 8, bytes = (d[7] + 7) / 8;
        for (int i = 0; i < length && 18u + d[0] + 3 * i + 2 < d.size(); ++i) {
            const uint8_t* e = &d[18 + d[0] + static_cast<size_t>(bytes) * i];
            t.palette.push_back({static_cast<uint16_t>(e[2] * 257), static_cast<uint16_t>(e[1] * 257),
                                 static_cast<uint16_t>(e[0] * 257)});
        }
    }
    return t;
}

ImageDescriptionHandle DescriptionOf(const TgaFacts& t, int32_t dataSize) {
    ImageDescriptionFields f{};
    f.cType = kTargaCodecSubType;
    f.width = t.width;
    f.height = t.height;
    f.depth = t.depth;
    f.clutID = -1;
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.dataSize = dataSize;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(kErrNone, NewImageDescription(f, &desc));
    if (!t.palette.empty()) {
        CTabHandle table = NewColorTable(t.palette.data(), static_cast<int16_t>(t.palette.size()));
        EXPECT_EQ(kErrNone, SetImageDescriptionCTable(desc, table));
        DisposeCTable(table);
    }
    return desc;
}

OSType FormatFor(int16_t depth) {
    switch (depth) {
        case 8:
            return k8IndexedPixelFormat;
        case 40:
            return k8IndexedGrayPixelFormat;
        case 16:
            return k16BE555PixelFormat;
        default:
            return k32ARGBPixelFormat;
    }
}

struct World {
    World(const TgaFacts& t, uint8_t fill = 0xA5) {
        const Rect bounds{0, 0, t.height, t.width};
        CTabHandle table = t.palette.empty()
                               ? nullptr
                               : NewColorTable(t.palette.data(), static_cast<int16_t>(t.palette.size()));
        EXPECT_EQ(kErrNone, VYNewGWorld(&world, FormatFor(t.depth), &bounds, table, nullptr, 0));
        if (table) DisposeCTable(table);
        pm = GetGWorldPixMap(world);
        rowBytes = VYGetPixMapHandleRowBytes(pm);
        std::memset(GetPixBaseAddr(pm), fill, static_cast<size_t>(rowBytes) * t.height);
    }
    ~World() { DisposeGWorld(world); }
    const uint8_t* Row(int r) const {
        return reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + r * rowBytes;
    }
    GWorldPtr world = nullptr;
    PixMapHandle pm = nullptr;
    int32_t rowBytes = 0;
};

VYStatus Decode(Bytes data, const TgaFacts& t, const World& w) {
    ImageDescriptionHandle desc = DescriptionOf(t, static_cast<int32_t>(data.size()));
    const VYStatus err = FDecompressImage(reinterpret_cast<Ptr>(data.data()), desc, w.pm, nullptr, nullptr,
                                       kSrcCopyMode, nullptr, nullptr, nullptr, kCodecNormalQuality, nullptr,
                                       static_cast<int32_t>(data.size()), nullptr, nullptr);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return err;
}

class TargaDecompressorTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

TEST_F(TargaDecompressorTest, FilesEqualFfmpegsDecode) {
    const char* names[] = {"bgr24_rle0",    "bgr24_rle1",   "bgra_rle0", "bgra_rle1", "rgb555le_rle0",
                           "rgb555le_rle1", "gray_rle0",    "gray_rle1", "pal8_rle0", "pal8_rle1",
                           "bottomup",      "bottomup_rle", "rtl",       "cmap24",    "span"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const Bytes file = ReadBinaryFile(Fixture(std::string(name) + ".tga"));
        const Bytes ref = ReadBinaryFile(Fixture(std::string(name) + ".ref"));
        const TgaFacts t = FactsOf(file);
        ASSERT_EQ(37, t.width);
        ASSERT_EQ(21, t.height);
        World w(t);
        ASSERT_EQ(kErrNone, Decode(file, t, w));
        const int bpp = t.depth == 16 ? 2 : t.depth >= 24 && t.depth <= 32 ? 4 : 1;
        ASSERT_EQ(size_t{37} * 21 * bpp + (t.depth == 8 ? 1024 : 0), ref.size());
        int mismatches = 0;
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 37; ++x) {
                const uint8_t* got = w.Row(y) + x * bpp;
                const uint8_t* want = &ref[(static_cast<size_t>(y) * 37 + x) * bpp];
                bool same = std::equal(got, got + bpp, want);
                if (t.depth == 40) same = got[0] == 255 - want[0];  // grey index 0 is white
                if (!same) ++mismatches;
            }
        EXPECT_EQ(0, mismatches);
    }
}

// Grey levels with alpha (16 bits a pixel) in each origin, verbatim and run-length (make_grey_alpha.py): each
// file is the picture ga.rgba, grey into red, green and blue and alpha kept; described at depth 40 instead,
// the grey levels alone (index 0 white).
TEST_F(TargaDecompressorTest, GreyWithAlphaInEveryOriginIsThePicture) {
    const Bytes rgba = ReadBinaryFile(Fixture("ga.rgba"));
    ASSERT_EQ(size_t{37} * 21 * 4, rgba.size());
    for (const char* origin : {"tl", "tr", "bl", "br"}) {
        for (const char* packing : {"", "_rle"}) {
            const std::string name = std::string("ga_") + origin + packing;
            SCOPED_TRACE(name);
            const Bytes file = ReadBinaryFile(Fixture(name + ".tga"));
            TgaFacts t = FactsOf(file);
            ASSERT_EQ(32, t.depth);
            for (int16_t depth : {int16_t{32}, int16_t{40}}) {
                t.depth = depth;
                World w(t);
                ASSERT_EQ(kErrNone, Decode(file, t, w));
                int mismatches = 0;
                for (int y = 0; y < 21; ++y)
                    for (int x = 0; x < 37; ++x) {
                        const uint8_t* want = &rgba[(static_cast<size_t>(y) * 37 + x) * 4];
                        const uint8_t* got = w.Row(y) + (depth == 32 ? 4 * x : x);
                        const bool same = depth == 32 ? got[0] == want[3] && got[1] == want[0] &&
                                                            got[2] == want[0] && got[3] == want[0]
                                                      : got[0] == 255 - want[0];
                        if (!same) ++mismatches;
                    }
                EXPECT_EQ(0, mismatches) << "depth " << depth;
            }
        }
    }
}

// ---- Small files built in place ----

Bytes Header(uint8_t type, uint8_t depth, int width, int height, uint8_t descriptor, uint16_t mapLength = 0,
             uint8_t mapBits = 0, uint8_t idLength = 0) {
    return {idLength,
            static_cast<uint8_t>(mapLength ? 1 : 0),
            type,
            0,
            0,
            static_cast<uint8_t>(mapLength),
            static_cast<uint8_t>(mapLength >> 8),
            mapBits,
            0,
            0,
            0,
            0,
            static_cast<uint8_t>(width),
            static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(height),
            static_cast<uint8_t>(height >> 8),
            depth,
            descriptor};
}

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TgaFacts Facts(int16_t width, int16_t height, int16_t depth) {
    TgaFacts t;
    t.width = width;
    t.height = height;
    t.depth = depth;
    if (depth == 8)
        for (int i = 0; i < 256; ++i)
            t.palette.push_back({static_cast<uint16_t>(i * 257), 0, static_cast<uint16_t>((255 - i) * 257)});
    return t;
}

// The world's pixels row by row, each of bpp bytes.
Bytes Pixels(const World& w, int width, int height, int bpp) {
    Bytes out;
    for (int y = 0; y < height; ++y)
        out.insert(out.end(), w.Row(y), w.Row(y) + width * bpp);
    return out;
}

TEST_F(TargaDecompressorTest, LayoutsAndOrientations) {
    const struct Case {
        const char* name;
        Bytes file;
        TgaFacts facts;
        Bytes want;  // destination bytes, row by row
    } cases[] = {
        // Every image type without the run-length bit is verbatim, with it run-length.
        {"type 1", Join(Header(1, 8, 2, 1, 0x20), {7, 9}), Facts(2, 1, 8), {7, 9}},
        {"type 2", Join(Header(2, 8, 2, 1, 0x20), {7, 9}), Facts(2, 1, 8), {7, 9}},
        {"type 3", Join(Header(3, 8, 2, 1, 0x20), {7, 9}), Facts(2, 1, 8), {7, 9}},
        {"type 0x42", Join(Header(0x42, 8, 2, 1, 0x20), {7, 9}), Facts(2, 1, 8), {7, 9}},
        {"type 9", Join(Header(9, 8, 2, 1, 0x20), {0x81, 7}), Facts(2, 1, 8), {7, 7}},
        {"type 10", Join(Header(10, 8, 2, 1, 0x20), {0x01, 7, 9}), Facts(2, 1, 8), {7, 9}},
        {"type 11", Join(Header(11, 8, 2, 1, 0x20), {0x81, 7}), Facts(2, 1, 8), {7, 7}},
        // A run of 5 starting 2 pixels before a row's end fills those 2 and 3 of the next row.
        {"run across rows",
         Join(Header(9, 8, 5, 2, 0x20), {0x02, 1, 2, 3, 0x84, 6, 0x01, 8, 9}),
         Facts(5, 2, 8),
         {1, 2, 3, 6, 6, 6, 6, 6, 8, 9}},
        // Decoding ends at the last row's last pixel, even inside a packet.
        {"packet past the end", Join(Header(9, 8, 2, 1, 0x20), {0x85, 4}), Facts(2, 1, 8), {4, 4}},
        // Bottom-up, top-down and right to left.
        {"descriptor 0x00", Join(Header(2, 8, 2, 2, 0x00), {1, 2, 3, 4}), Facts(2, 2, 8), {3, 4, 1, 2}},
        {"descriptor 0x20", Join(Header(2, 8, 2, 2, 0x20), {1, 2, 3, 4}), Facts(2, 2, 8), {1, 2, 3, 4}},
        {"descriptor 0x30",
         Join(Header(2, 8, 3, 2, 0x30), {1, 2, 3, 4, 5, 6}),
         Facts(3, 2, 8),
         {3, 2, 1, 6, 5, 4}},
        // A colour map is skipped by its length times its entries' bytes; a length of 0 skips nothing.
        {"15-bit map before 24-bit pixels",
         Join(Header(2, 24, 1, 1, 0x20, 2, 15), {0, 0, 0, 0, 0x30, 0x20, 0x10}),
         Facts(1, 1, 24),
         {0xFF, 0x10, 0x20, 0x30}},
        {"24-bit map before 8-bit pixels",
         Join(Header(1, 8, 1, 1, 0x20, 2, 24), {0, 0, 0, 0, 0, 0, 42}),
         Facts(1, 1, 8),
         {42}},
        {"map length 0 with an entry size",
         Join(Header(2, 24, 1, 1, 0x20, 0, 24), {0x30, 0x20, 0x10}),
         Facts(1, 1, 24),
         {0xFF, 0x10, 0x20, 0x30}},
        {"image ID skipped", Join(Header(2, 8, 1, 1, 0x20, 0, 0, 3), {9, 9, 9, 5}), Facts(1, 1, 8), {5}},
        // Pixel conversions.
        {"32 bits keep their alpha",
         Join(Header(2, 32, 2, 1, 0x28), {1, 2, 3, 0, 4, 5, 6, 0x80}),
         Facts(2, 1, 32),
         {0, 3, 2, 1, 0x80, 6, 5, 4}},
        {"16 bits swapped, top bit kept",
         Join(Header(2, 16, 2, 1, 0x20), {0x00, 0x7C, 0x01, 0x80}),
         Facts(2, 1, 16),
         {0x7C, 0x00, 0x80, 0x01}},
        {"grey 0 is index 255", Join(Header(3, 8, 2, 1, 0x20), {0, 200}), Facts(2, 1, 40), {255, 55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(c.facts, 0xEE);
        ASSERT_EQ(kErrNone, Decode(c.file, c.facts, w));
        const int bpp = c.facts.depth == 16 ? 2 : c.facts.depth == 24 || c.facts.depth == 32 ? 4 : 1;
        EXPECT_EQ(c.want, Pixels(w, c.facts.width, c.facts.height, bpp));
    }
}

// The decompressor driven directly, as a sequence would: the first band sets the reader up.
struct DirectCodec {
    DirectCodec() { EXPECT_EQ(kErrNone, OpenADefaultComponent(FourCC("imdc"), kTargaCodecSubType, &ci)); }
    ~DirectCodec() { CloseComponent(ci); }
    VYStatus Band(ImageDescriptionHandle desc, const World& w, Bytes* data, int32_t conditions,
               ICMDataProcRecord proc = {}, int32_t bufferSize = -1) {
        CodecDecompressParams p{};
        CodecCapabilities caps{};
        p.imageDescription = desc;
        p.data = reinterpret_cast<Ptr>(data->data());
        p.bufferSize = bufferSize >= 0 ? bufferSize : static_cast<int32_t>(data->size());
        p.conditionFlags = conditions;
        p.capabilities = &caps;
        p.dstPixMap = **w.pm;
        p.dstRect = p.dstPixMap.bounds;
        p.dataProcRecord = proc;
        if (VYStatus err = ImageCodecPreDecompress(ci, &p)) return err;
        wanted = caps.wantedPixelSize;
        return ImageCodecBandDecompress(ci, &p);
    }
    ComponentInstance ci = nullptr;
    int16_t wanted = 0;
};

TEST_F(TargaDecompressorTest, DamagedDataAndOtherDepths) {
    Bytes whole =
        Join(Header(10, 24, 4, 2, 0x20), {0x83, 1, 2, 3, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const struct Case {
        const char* name;
        Bytes file;
        int16_t depth;
        VYStatus status;
        bool drawn;
    } cases[] = {
        {"whole", whole, 24, kErrNone, true},
        {"cut in a raw packet", Bytes(whole.begin(), whole.end() - 2), 24, kErrCodecBadData, true},
        {"cut in the header", Bytes(whole.begin(), whole.begin() + 10), 24, kErrCodecBadData, false},
        {"colour map longer than the data", Header(2, 24, 4, 2, 0x20, 1000, 24), 24, kErrCodecBadData, false},
        {"depth 15 draws nothing", whole, 15, kErrNone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TgaFacts t = Facts(4, 2, c.depth);
        TgaFacts drawnAs = Facts(4, 2, 32);
        World w(drawnAs, 0xEE);
        ImageDescriptionHandle desc = DescriptionOf(t, static_cast<int32_t>(c.file.size()));
        DirectCodec codec;
        Bytes data = c.file;
        EXPECT_EQ(c.status, codec.Band(desc, w, &data, kCodecConditionFirstBand | kCodecConditionLastBand));
        EXPECT_EQ(c.drawn, w.Row(0)[0] != 0xEE);
        if (c.depth == 15) { EXPECT_EQ(0, codec.wanted) << "an unknown depth leaves the wanted size alone"; }
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

// A second band without the first-band flag decodes the image again from its first byte, in memory and
// through a data-loading procedure (which is asked to move back by what was read).
TEST_F(TargaDecompressorTest, ASecondBandDecodesTheImageAgain) {
    Bytes file = Join(Header(9, 8, 3, 2, 0x20), {0x82, 5, 0x02, 6, 7, 8});
    const TgaFacts t = Facts(3, 2, 8);
    ImageDescriptionHandle desc = DescriptionOf(t, static_cast<int32_t>(file.size()));
    // A stream over the bytes: each request puts the codec's pointer at the stream's position, which then
    // moves on by the count; a move without an address shifts the position.
    struct Loader {
        const uint8_t* base = nullptr;
        int64_t position = 0;
        std::vector<int32_t> calls;
        static VYStatus Load(Ptr* at, int32_t count, RefConType refCon) {
            auto* self = reinterpret_cast<Loader*>(refCon);
            self->calls.push_back(at ? count : -100000 + count);
            if (!at) {
                self->position += count;
                return self->position < 0 ? kErrParam : kErrNone;
            }
            *at = reinterpret_cast<Ptr>(const_cast<uint8_t*>(self->base + self->position));
            self->position += count;
            return kErrNone;
        }
    } loader;
    for (bool withProc : {false, true}) {
        SCOPED_TRACE(withProc);
        DirectCodec codec;
        World w(t, 0xEE);
        Bytes data = file;
        loader.base = data.data();
        loader.position = 0;
        ICMDataProcRecord proc{};
        if (withProc) proc = {Loader::Load, reinterpret_cast<RefConType>(&loader)};
        ASSERT_EQ(kErrNone, codec.Band(desc, w, &data, kCodecConditionFirstBand, proc));
        const Bytes first = Pixels(w, 3, 2, 1);
        EXPECT_EQ((Bytes{5, 5, 5, 6, 7, 8}), first);
        World again(t, 0xEE);
        ASSERT_EQ(kErrNone, codec.Band(desc, again, &data, kCodecConditionLastBand, proc));
        EXPECT_EQ(first, Pixels(again, 3, 2, 1));
    }
    // The procedure saw the rewind: a synchronising call of 0 bytes, then a move back by all 24 bytes read.
    const auto zero = std::find(loader.calls.begin(), loader.calls.end(), 0);
    ASSERT_NE(loader.calls.end(), zero);
    ASSERT_NE(loader.calls.end(), zero + 1);
    EXPECT_EQ(-100000 - static_cast<int32_t>(file.size()), *(zero + 1));
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

}  // namespace
