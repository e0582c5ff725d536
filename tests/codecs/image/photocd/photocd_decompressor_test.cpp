// The Photo CD decompressor against outside truth and its own one-band decodes: ImageMagick's pack of a
// testsrc2 image drawn in 8-bit grey at Base/16, Base/4 and Base equals 255 - limit(luma) of ffmpeg's Y
// plane exactly; the script's packs at 4Base and 16Base equal the luma the script coded; bands of 8 and
// 16 rows, a data-loading procedure in pieces, windowed residual reading and Base rows read from their
// place in the stream all draw what one band draws. Then the sizes, the scale choices, the capability
// answers, and damaged or hostile packs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/image/photocd/photocd_records.h"
#include "host/core/endian.h"
#include "host/icm/decompression_sequence.h"
#include "tests/codecs/image/photocd/photocd_support.h"

namespace {

using namespace photocd_test;

class PhotoCDDecompress : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(kErrNone, VistrelInitialize()); }
    void SetUp() override { REQUIRE_PHOTOCD_FIXTURES(); }
    MemoryHooksReset reset_;
};

// ImageMagick's pack at the three Base levels, drawn through the image compression manager in 8-bit grey:
// each pixel is 255 - limit(luma) of the stored luma ffmpeg hands out, with no tolerance.
TEST_F(PhotoCDDecompress, BaseLevelsEqualFfmpegLuma) {
    const Bytes pack = Fixture("im.pcd");
    ASSERT_FALSE(pack.empty());
    struct Case {
        int width, height;
        const char* reference;
    } cases[] = {{192, 128, "im_lowres4.yuv"}, {384, 256, "im_lowres3.yuv"}, {768, 512, "im_lowres2.yuv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const Bytes ref = Fixture(c.reference);
        ASSERT_EQ(static_cast<size_t>(c.width) * c.height * 3 / 2, ref.size());
        ImageDescriptionHandle desc = Description(c.width, c.height, static_cast<int32_t>(pack.size()));
        Bytes pixels(static_cast<size_t>(c.width) * c.height);
        GWorldPtr gw = nullptr;
        const Rect bounds{0, 0, static_cast<int16_t>(c.height), static_cast<int16_t>(c.width)};
        ASSERT_EQ(kErrNone, VYNewGWorldFromPtr(&gw, k8IndexedGrayPixelFormat, &bounds, nullptr, nullptr, 0,
                                            reinterpret_cast<Ptr>(pixels.data()), c.width));
        ASSERT_EQ(kErrNone, DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t*>(pack.data())), desc,
                                         GetGWorldPixMap(gw), nullptr, nullptr, kSrcCopyMode, nullptr));
        DisposeGWorld(gw);
        DisposeHandle(desc);
        int wrong = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] != GreyOf(ref[i]) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << i << ": " << int{pixels[i]} << " for luma " << int{ref[i]};
        EXPECT_EQ(0, wrong);
    }
}

// The script's packs rebuilt at 4Base and 16Base: every row the script wrote down equals, in 8-bit grey,
// the luma it coded (its residuals, clamped sums and all); 32-bit colour draws the same image.
TEST_F(PhotoCDDecompress, ResidualLevelsEqualTheCodedLuma) {
    struct Case {
        const char* pack;
        int width, height;
        const char* truth;
    } cases[] = {{"p4base.pcd", 1536, 1024, "truth4.txt"}, {"p16base.pcd", 3072, 2048, "truth16.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pack);
        const Bytes pack = Fixture(c.pack);
        DecodeSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.format = 40;
        Bytes grey;
        ASSERT_EQ(kErrNone, DecodeWithComponent(pack, spec, &grey));
        const auto truth = TruthRows(c.truth);
        ASSERT_FALSE(truth.empty());
        for (const auto& [row, luma] : truth) {
            ASSERT_EQ(static_cast<size_t>(c.width), luma.size());
            int wrong = 0;
            for (int x = 0; x < c.width; ++x)
                if (grey[static_cast<size_t>(row) * c.width + x] != GreyOf(luma[x]) && wrong++ < 3)
                    ADD_FAILURE() << "row " << row << " column " << x;
            ASSERT_EQ(0, wrong);
        }
        spec.format = 32;
        Bytes colour;
        ASSERT_EQ(kErrNone, DecodeWithComponent(pack, spec, &colour));
        ASSERT_EQ(grey.size() * 4, colour.size());
        EXPECT_EQ(0xFF, colour[0]) << "alpha";
    }
}

// A bare image (no header): announced by its data size, or a 192 x 128 description of data size 0 without
// the signature. Its luma rows come back exactly.
TEST_F(PhotoCDDecompress, BareImages) {
    struct Case {
        const char* file;
        int width, height;
        int32_t dataSize;
    } cases[] = {
        {"bare192.yuv", 192, 128, 0}, {"bare192.yuv", 192, 128, 36864}, {"bare384.yuv", 384, 256, 147456}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.dataSize));
        const Bytes data = Fixture(c.file);
        DecodeSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.format = 40;
        spec.dataSize = c.dataSize;
        Bytes grey;
        ASSERT_EQ(kErrNone, DecodeWithComponent(data, spec, &grey));
        for (int y = 0; y < c.height; ++y) {
            const uint8_t* luma = data.data() + static_cast<size_t>(y / 2) * 3 * c.width + (y & 1) * c.width;
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(GreyOf(luma[x]), grey[static_cast<size_t>(y) * c.width + x]) << y << "," << x;
        }
    }
    // Neither announced nor 192 x 128: not an image the codec knows.
    const Bytes data = Fixture("bare384.yuv");
    DecodeSpec spec;
    spec.width = 384;
    spec.height = 256;
    spec.dataSize = 0;
    Bytes out;
    EXPECT_EQ(kErrCodecBadData, DecodeWithComponent(data, spec, &out));
}

// Bands of 8 and 16 rows, a data-loading procedure handing out exactly what is asked (with a buffer size
// of 1000, used as 32768), windowed residual reading forced by the allocation hook, and Base rows read
// from the stream when their handle cannot be had: each draws what one band draws.
void CheckBandsPiecesAndWindows(const char* name) {
    {
        SCOPED_TRACE(name);
        const bool is16 = std::string(name) == "p16base.pcd";
        const Bytes pack = Fixture(name);
        DecodeSpec spec;
        spec.width = is16 ? 3072 : 1536;
        spec.height = is16 ? 2048 : 1024;
        spec.band = spec.height;
        Bytes whole;
        ASSERT_EQ(kErrNone, DecodeWithComponent(pack, spec, &whole));
        struct Variant {
            const char* what;
            int band;
            bool proc;
            Size heapLimit, tempLimit;
            bool secondFrame;  // drawn again by the instance, without a new PreDecompress
        } variants[] = {
            {"bands of 8", 8, false, 0, 0, false},
            {"bands of 16", 16, false, 0, 0, false},
            {"procedure, bands of 8", 8, true, 0, 0, false},
            {"procedure, windows", 16, true, 200000, 0, false},
            {"procedure, Base rows from the stream", 8, true, 200000, 200000, true},
        };
        for (const Variant& v : variants) {
            SCOPED_TRACE(v.what);
            ComponentInstance ci = nullptr;
            ASSERT_EQ(kErrNone,
                      OpenADefaultComponent(kImageDecompressorComponentType, kPhotoCDCodecSubType, &ci));
            Bytes out;
            if (v.secondFrame) { ASSERT_EQ(kErrNone, DecodeWithComponent(pack, spec, &out, ci)); }
            if (v.heapLimit) {
                // Little free memory, more of it temporary: the big blocks fail, the windows fit.
                VYSetMemoryTestAnswers(300001, 300000, 300000);
                VYSetMemoryTestFailAbove(v.heapLimit, v.tempLimit);
            }
            PieceSource source;
            source.data = &pack;
            DecodeSpec s = spec;
            s.band = v.band;
            s.prepare = !v.secondFrame;
            if (v.proc) {
                s.source = &source;
                s.bufferSize = 1000;
            }
            const VYStatus err = DecodeWithComponent(pack, s, &out, ci);
            VYResetMemoryTestHooks();
            CloseComponent(ci);
            ASSERT_EQ(kErrNone, err);
            EXPECT_TRUE(out == whole);
        }
    }
}

TEST_F(PhotoCDDecompress, BandsPiecesAndWindowsDrawTheOneBandImage) {
    ASSERT_NO_FATAL_FAILURE(CheckBandsPiecesAndWindows("p4base.pcd"));
}

// The same at 16Base (a 6 MB pack, six decodes of 3072 x 2048).
TEST_F(PhotoCDDecompress, ReleaseOnlyBandsPiecesAndWindows16Base) {
    ASSERT_NO_FATAL_FAILURE(CheckBandsPiecesAndWindows("p16base.pcd"));
}

// The Base image in colour (32 and 16 bits, and doubled by a matrix of 2) in bands of 1, 3 and 5 rows, and
// after a frame of another pack that the same instance left unfinished, draws what one band draws: the
// chroma rows a band builds for its last row pair serve the next band of the same image only.
TEST_F(PhotoCDDecompress, BaseInBandsDrawsTheOneBandImage) {
    const Bytes pack = Fixture("im.pcd");
    const Bytes other = Fixture("p4base.pcd");
    struct Case {
        OSType format;
        Fixed scale;
    } cases[] = {{32, 0x10000}, {16, 0x10000}, {32, 0x20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", scale " << c.scale);
        DecodeSpec spec;
        spec.format = c.format;
        spec.scale = c.scale;
        spec.band = spec.height;
        Bytes whole;
        ASSERT_EQ(kErrNone, DecodeWithComponent(pack, spec, &whole));
        for (int band : {1, 3, 5}) {
            SCOPED_TRACE(band);
            DecodeSpec s = spec;
            s.band = band;
            Bytes out;
            ASSERT_EQ(kErrNone, DecodeWithComponent(pack, s, &out));
            EXPECT_TRUE(out == whole);
        }
        // Another pack's first rows, its frame never finished; then this pack's frame on the same instance
        // without a new PreDecompress.
        ComponentInstance ci = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kPhotoCDCodecSubType, &ci));
        DecodeSpec cut = spec;
        cut.band = 2;
        cut.rows = 2;
        Bytes out;
        VYStatus err = DecodeWithComponent(other, cut, &out, ci);
        if (err == kErrNone) {
            DecodeSpec s = spec;
            s.band = 2;
            s.prepare = false;
            err = DecodeWithComponent(pack, s, &out, ci);
        }
        CloseComponent(ci);
        ASSERT_EQ(kErrNone, err);
        EXPECT_TRUE(out == whole) << "after an unfinished frame of another pack";
    }
}

// The same pack decoded by one instance twice through a host that cannot move its stream: skips become
// reads, in requests of the buffer size (1000 given, 32768 used).
TEST_F(PhotoCDDecompress, SecondFrameAndAHostWithoutMoves) {
    const Bytes pack = Fixture("p4base.pcd");
    DecodeSpec spec;
    spec.width = 1536;
    spec.height = 1024;
    spec.format = 40;
    Bytes first;
    ASSERT_EQ(kErrNone, DecodeWithComponent(pack, spec, &first));
    ComponentInstance ci = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kPhotoCDCodecSubType, &ci));
    for (int frame = 0; frame < 2; ++frame) {
        PieceSource source;
        source.data = &pack;
        source.refuseMoves = true;
        DecodeSpec s = spec;
        s.source = &source;
        s.bufferSize = 1000;
        Bytes out;
        ASSERT_EQ(kErrNone, DecodeWithComponent(pack, s, &out, ci));
        EXPECT_TRUE(out == first) << "frame " << frame;
        EXPECT_EQ(32768, source.largest) << "skips read in requests of the buffer size, at least 32768";
    }
    CloseComponent(ci);
}

// Scale choices: a 3072-wide description at 0.25 reads only the Base image and draws it; at 1.0 it reads
// the residuals to the end of the pack. Base/4 doubled and the Base image halved are what the codec draws.
TEST_F(PhotoCDDecompress, ScaleReadsWhatItNeeds) {
    const Bytes pack = Fixture("p16base.pcd");
    Bytes base;
    DecodeSpec b;
    ASSERT_EQ(kErrNone, DecodeWithComponent(pack, b, &base));
    PieceSource quarter;
    quarter.data = &pack;
    DecodeSpec q;
    q.width = 3072;
    q.height = 2048;
    q.scale = 0x4000;
    q.source = &quarter;
    CodecCapabilities caps{};
    q.caps = &caps;
    Bytes out;
    ASSERT_EQ(kErrNone, DecodeWithComponent(pack, q, &out));
    EXPECT_TRUE(caps.flags & kCodecCanScale);
    EXPECT_TRUE(out == base);
    EXPECT_LE(quarter.furthest, 0xC0000) << "nothing past the Base image is read";
    PieceSource full;
    full.data = &pack;
    DecodeSpec f;
    f.width = 3072;
    f.height = 2048;
    f.source = &full;
    ASSERT_EQ(kErrNone, DecodeWithComponent(pack, f, &out));
    EXPECT_GT(full.furthest, static_cast<int64_t>(pack.size()) - 4 * 2048) << "the chroma residual is read";

    const Bytes im = Fixture("im.pcd");
    Bytes base4, half, doubled16;
    DecodeSpec b4;
    b4.width = 384;
    b4.height = 256;
    ASSERT_EQ(kErrNone, DecodeWithComponent(im, b4, &base4));
    DecodeSpec h;
    h.scale = 0x8000;
    ASSERT_EQ(kErrNone, DecodeWithComponent(im, h, &half));
    EXPECT_TRUE(half == base4) << "Base at 0.5 draws Base/4";
}

// PreDecompress's answers by description width, scale and destination.
TEST_F(PhotoCDDecompress, PreDecompressCapabilities) {
    const Bytes pack = Fixture("im.pcd");
    struct Case {
        int width, height;
        Fixed scale;
        OSType format;
        int16_t wanted;
        bool canScale;
        int16_t band;
    } cases[] = {
        {768, 512, 0x10000, 32, 32, false, 2},   {768, 512, 0x10000, 16, 16, false, 2},
        {768, 512, 0x10000, 40, 40, false, 2},   {768, 512, 0x10000, 8, 32, false, 2},
        {1536, 1024, 0x8000, 32, 32, true, 8},   {1536, 1024, 0x8000, 8, 32, false, 8},
        {1536, 1024, 0x10000, 16, 32, false, 8}, {768, 512, 0x20000, 32, 32, true, 8},
        {3072, 2048, 0x8000, 32, 32, false, 8},  {384, 256, 0x4000, 32, 32, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " scale " + std::to_string(c.scale) + " into " +
                     std::to_string(c.format));
        ComponentInstance ci = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kPhotoCDCodecSubType, &ci));
        const int outW = static_cast<int>((int64_t{c.width} * c.scale) >> 16);
        const int outH = static_cast<int>((int64_t{c.height} * c.scale) >> 16);
        GWorldPtr gw = nullptr;
        const Rect bounds{0, 0, static_cast<int16_t>(outH), static_cast<int16_t>(outW)};
        ASSERT_EQ(kErrNone, NewGWorld(&gw, c.format == 40 ? k8IndexedGrayPixelFormat : c.format, &bounds,
                                   nullptr, nullptr, 0));
        ImageDescriptionHandle desc = Description(c.width, c.height, static_cast<int32_t>(pack.size()));
        MatrixRecord m;
        SetIdentityMatrix(&m);
        ScaleMatrix(&m, c.scale, c.scale, 0, 0);
        CodecCapabilities caps{};
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.dstPixMap = **GetGWorldPixMap(gw);
        p.srcRect = Rect{0, 0, static_cast<int16_t>(c.height), static_cast<int16_t>(c.width)};
        p.dstRect = bounds;
        p.matrix = &m;
        p.matrixType = static_cast<SInt8>(GetMatrixType(&m));
        EXPECT_EQ(kErrNone, ImageCodecPreDecompress(ci, &p));
        EXPECT_EQ(c.wanted, caps.wantedPixelSize);
        EXPECT_EQ(c.canScale, (caps.flags & kCodecCanScale) != 0);
        EXPECT_EQ(c.band, caps.bandMin);
        DisposeHandle(desc);
        DisposeGWorld(gw);
        CloseComponent(ci);
    }
}

// 1536 wide into an 8-bit colour-table destination: the host draws the codec's 32-bit buffer onto it.
TEST_F(PhotoCDDecompress, IndexedDestinationThroughTheHostsBuffer) {
    const Bytes pack = Fixture("p4base.pcd");
    ImageDescriptionHandle desc = Description(1536, 1024, static_cast<int32_t>(pack.size()));
    GWorldPtr gw = nullptr;
    const Rect bounds{0, 0, 1024, 1536};
    ASSERT_EQ(kErrNone, NewGWorld(&gw, k8IndexedPixelFormat, &bounds, nullptr, nullptr, 0));
    EXPECT_EQ(kErrNone, DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t*>(pack.data())), desc,
                                     GetGWorldPixMap(gw), nullptr, nullptr, kSrcCopyMode, nullptr));
    DisposeGWorld(gw);
    DisposeHandle(desc);
}

// GetCompressedImageSize by width, and its refusals.
TEST_F(PhotoCDDecompress, CompressedImageSize) {
    const Bytes p16 = Fixture("p16base.pcd");
    const int32_t s16 = LoadBE16(p16.data() + 0x1603), e16 = LoadBE16(p16.data() + 0x1605);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kPhotoCDCodecSubType, &ci));
    struct Case {
        int width, height;
        int32_t dataSize;
        VYStatus status;
        int32_t size;
    } cases[] = {
        {768, 512, 0, kErrNone, 786432},
        {192, 128, 0, kErrNone, 45056},
        {384, 256, 0, kErrNone, 256 * 576 + 47104},
        {1536, 1024, 0, kErrNone, s16 * 2048},
        {3072, 2048, 0, kErrNone, e16 * 2048},
        {1000, 512, 0, kErrParam, 0},
        {384, 256, 147456, kErrNone, 147456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ImageDescriptionHandle desc = Description(c.width, c.height, c.dataSize);
        int32_t size = -1;
        EXPECT_EQ(c.status, ImageCodecGetCompressedImageSize(
                                ci, desc, reinterpret_cast<Ptr>(const_cast<uint8_t*>(p16.data())),
                                static_cast<int32_t>(p16.size()), nullptr, &size));
        if (c.status == kErrNone) { EXPECT_EQ(c.size, size); }
        EXPECT_EQ(kErrParam, ImageCodecGetCompressedImageSize(
                                 ci, desc, reinterpret_cast<Ptr>(const_cast<uint8_t*>(p16.data())),
                                 static_cast<int32_t>(p16.size()), nullptr, nullptr));
        DisposeHandle(desc);
    }
    // A pack without 16Base sectors has no 4Base or 16Base size; a pack without the signature none at all.
    Bytes plain = Fixture("im.pcd");
    for (int width : {1536, 3072}) {
        ImageDescriptionHandle desc = Description(width, width * 2 / 3, 0);
        int32_t size = 0;
        EXPECT_EQ(kErrCodecBadData,
                  ImageCodecGetCompressedImageSize(ci, desc, reinterpret_cast<Ptr>(plain.data()),
                                                   static_cast<int32_t>(plain.size()), nullptr, &size));
        DisposeHandle(desc);
    }
    plain[0x800] = 'X';
    ImageDescriptionHandle desc = Description(768, 512, 0);
    int32_t size = 0;
    EXPECT_EQ(kErrCodecBadData,
              ImageCodecGetCompressedImageSize(ci, desc, reinterpret_cast<Ptr>(plain.data()),
                                               static_cast<int32_t>(plain.size()), nullptr, &size));
    DisposeHandle(desc);
    CodecInfo info{};
    EXPECT_EQ(kErrNone, ImageCodecGetCodecInfo(ci, &info));
    EXPECT_EQ(kErrParam, ImageCodecGetCodecInfo(ci, nullptr));
    EXPECT_EQ(static_cast<VYStatus>(0x0002001E), CallComponentVersion(ci));
    EXPECT_EQ(kErrCodecUnimplemented,
              ImageCodecGetSimilarity(ci, nullptr, nullptr, nullptr, nullptr, nullptr));
    CloseComponent(ci);
}

// Damaged and hostile packs end with a status, in memory and through a data-loading procedure.
TEST_F(PhotoCDDecompress, DamagedPacks) {
    const Bytes good = Fixture("p16base.pcd");
    const int32_t sector16 = LoadBE16(good.data() + 0x1603) * 2048;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int width;
        VYStatus status;
        int clipTop = 0;  // a clip makes the first band start at that row, through the row tables
    } cases[] = {
        {"4Base code length above 16", [](Bytes& d) { d[0xC2000 + 1] = 20; }, 1536, kErrCodecBadData},
        {"4Base row table past the data", [](Bytes& d) { StoreBE16(d.data() + 0xC1800 + 2 * 100, 0x7FFF); },
         1536, kErrCodecBadData, 400},
        {"4Base row table before the rows", [](Bytes& d) { StoreBE16(d.data() + 0xC1800 + 2 * 100, 1); },
         1536, kErrCodecBadData, 400},
        {"16Base row table past the data",
         [&](Bytes& d) { StoreBE16(d.data() + sector16 + 20480 + 2 * 600, 0x7FFF); }, 3072, kErrCodecBadData,
         600},
        {"16Base end sector before its start", [](Bytes& d) { StoreBE16(d.data() + 0x1605, 1); }, 3072,
         kErrCodecBadData},
        {"no 16Base section", [](Bytes& d) { StoreBE16(d.data() + 0x1603, 0); }, 3072, kErrCodecBadData},
        {"truncated inside the 4Base rows", [](Bytes& d) { d.resize(0xC2800 + 100000); }, 1536,
         kErrCodecBadData},
        {"truncated inside the Base image", [](Bytes& d) { d.resize(0x40000); }, 768, kErrCodecBadData},
        {"residuals zeroed (no sync)",
         [&](Bytes& d) { std::fill(d.begin() + 0xC2800, d.begin() + sector16, 0); }, 1536, kErrCodecBadData},
        {"16Base luma rows zeroed", [&](Bytes& d) { std::fill(d.begin() + sector16 + 30000, d.end(), 0); },
         3072, kErrCodecBadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes pack = good;
        c.damage(pack);
        for (bool proc : {false, true}) {
            PieceSource source;
            source.data = &pack;
            DecodeSpec spec;
            spec.width = c.width;
            spec.height = c.width * 2 / 3;
            spec.format = 40;
            spec.dataSize = static_cast<int32_t>(pack.size());
            if (proc) spec.source = &source;
            RgnHandle rgn = nullptr;
            if (c.clipTop) {
                rgn = NewRgn();
                const Rect r{static_cast<int16_t>(c.clipTop), 0, static_cast<int16_t>(spec.height),
                             static_cast<int16_t>(spec.width)};
                RectRgn(rgn, &r);
                spec.mask = rgn;
                spec.extraConditions = 0x40;
            }
            Bytes out;
            const VYStatus err = DecodeWithComponent(pack, spec, &out);
            if (rgn) DisposeRgn(rgn);
            if (proc) {
                EXPECT_NE(kErrNone, err);
            } else {
                EXPECT_EQ(c.status, err);
            }
        }
    }
}

// Statuses of the description, the destination and the procedures.
TEST_F(PhotoCDDecompress, Statuses) {
    const Bytes pack = Fixture("im.pcd");
    ComponentInstance ci = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kPhotoCDCodecSubType, &ci));
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.capabilities = &caps;
    p.imageDescription = Description(768, 512, static_cast<int32_t>(pack.size()), 8);
    EXPECT_EQ(kErrCodecNothingToBlit, ImageCodecPreDecompress(ci, &p)) << "a description of depth 8";
    DisposeHandle(p.imageDescription);
    // A width that names no resolution, and a destination of 2 bits.
    GWorldPtr gw = nullptr;
    const Rect bounds{0, 0, 512, 1000};
    ASSERT_EQ(kErrNone, NewGWorld(&gw, 32, &bounds, nullptr, nullptr, 0));
    p.imageDescription = Description(1000, 512, static_cast<int32_t>(pack.size()));
    p.dstPixMap = **GetGWorldPixMap(gw);
    p.dstRect = bounds;
    p.data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(pack.data()));
    p.bufferSize = static_cast<int32_t>(pack.size());
    p.startLine = 0;
    p.stopLine = 512;
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    EXPECT_EQ(kErrCodecNothingToBlit, ImageCodecBandDecompress(ci, &p));
    p.dstPixMap.pixelSize = 2;
    EXPECT_EQ(kErrCodecUnsupportedSampling, ImageCodecBandDecompress(ci, &p));
    DisposeHandle(p.imageDescription);
    DisposeGWorld(gw);
    CloseComponent(ci);

    // A data-loading procedure that fails, and a progress procedure that asks to stop.
    PieceSource source;
    source.data = &pack;
    source.failAt = 3;
    DecodeSpec spec;
    spec.source = &source;
    Bytes out;
    EXPECT_EQ(kErrCodecAborted, DecodeWithComponent(pack, spec, &out));
}

// A rectangular mask region at a simple matrix: the codec clips to it itself, and the rows it draws are
// those of the whole image; a clip that starts on an odd row begins with the second row of its pair.
TEST_F(PhotoCDDecompress, RectangularMaskClips) {
    const Bytes pack = Fixture("im.pcd");
    DecodeSpec spec;
    spec.format = 40;
    Bytes whole;
    ASSERT_EQ(kErrNone, DecodeWithComponent(pack, spec, &whole));
    for (int top : {3, 4, 101}) {
        SCOPED_TRACE(top);
        RgnHandle rgn = NewRgn();
        const Rect r{static_cast<int16_t>(top), 10, 300, 500};
        RectRgn(rgn, &r);
        DecodeSpec s = spec;
        s.mask = rgn;
        s.extraConditions = 0x40;  // new mask
        CodecCapabilities caps{};
        s.caps = &caps;
        Bytes out;
        ASSERT_EQ(kErrNone, DecodeWithComponent(pack, s, &out));
        DisposeRgn(rgn);
        EXPECT_TRUE(caps.flags & kCodecCanClipRectangular);
        int wrong = 0;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 768; ++x) {
                const bool inside = y >= r.top && y < r.bottom && x >= r.left && x < r.right;
                const uint8_t want = inside ? whole[static_cast<size_t>(y) * 768 + x] : 0xCD;
                if (out[static_cast<size_t>(y) * 768 + x] != want) ++wrong;
            }
        EXPECT_EQ(0, wrong);
    }
}

}  // namespace

namespace {

using namespace photocd_test;

// With the green table purged as soon as it is made purgeable, and no heap block of its size to be had,
// the decode computes green by fixed-point multiplies: red and blue as before, green within rounding.
TEST(PhotoCDGreenTable, PurgedAndNotRebuildable) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    REQUIRE_PHOTOCD_FIXTURES();
    MemoryHooksReset reset;
    for (const char* name : {"im.pcd", "p16base.pcd"}) {
        SCOPED_TRACE(name);
        const bool is16 = std::string(name) == "p16base.pcd";
        const Bytes pack = Fixture(name);
        DecodeSpec spec;
        spec.width = is16 ? 1536 : 768;
        spec.height = is16 ? 1024 : 512;
        Bytes table, arithmetic;
        ComponentInstance ci = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kPhotoCDCodecSubType, &ci));
        ASSERT_EQ(kErrNone, DecodeWithComponent(pack, spec, &table, ci));
        // The same instance again: its green table goes at the next preparation and cannot come back.
        VYSetMemoryTestAnswers(Size{1} << 30, -1, -1);
        VYSetMemoryTestPurgeOnMark(true);
        VYSetMemoryTestFailAbove(8000, 0);
        const VYStatus err = DecodeWithComponent(pack, spec, &arithmetic, ci);
        VYResetMemoryTestHooks();
        CloseComponent(ci);
        ASSERT_EQ(kErrNone, err);
        ASSERT_EQ(table.size(), arithmetic.size());
        int worst = 0, greenDiffers = 0;
        for (size_t i = 0; i < table.size(); i += 4) {
            EXPECT_EQ(table[i + 1], arithmetic[i + 1]) << "red at " << i / 4;
            EXPECT_EQ(table[i + 3], arithmetic[i + 3]) << "blue at " << i / 4;
            const int d = std::abs(table[i + 2] - arithmetic[i + 2]);
            worst = std::max(worst, d);
            greenDiffers += d != 0;
            if (HasFailure()) return;
        }
        EXPECT_LE(worst, 1);
        EXPECT_GT(greenDiffers, 0) << "the arithmetic converters ran";
    }
}

}  // namespace
