// The planar 4:2:0 converters: on hand-built blit records, which rows and columns of a pass get luma and
// which 2 x 2 blocks get chroma by the destination parities, signed chroma, the dither restarts; and
// through the transfer codecs, ffmpeg's 4:2:0 testsrc2 frame drawn into a 'y420' buffer giving back its
// planes, and a '2vuy' movie giving ffmpeg's 4:2:0 conversion of it.
#include "codecs/base/transfer/yuv_planar_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/transfer/scaling_tables.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/component.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/icm_support.h"

using namespace vistrel::test;

namespace {

// Table 1 gives back the luma the kernel summed (less the dither's 24) and table 2 the chroma, each
// divided by the number of samples a scaling kernel sums, so the output shows exactly what was read.
struct IdentityTables {
    std::vector<uint8_t> luma = std::vector<uint8_t>(1200), chroma = std::vector<uint8_t>(1200);
    explicit IdentityTables(bool scaling) {
        const int taps = scaling ? 2 : 1;
        for (size_t i = 0; i < luma.size(); ++i) {
            luma[i] = static_cast<uint8_t>(std::clamp<int>((static_cast<int>(i) - 24) / taps, 0, 255));
            chroma[i] = luma[i];
        }
    }
};

// A 4:2:0 source of 16 x 8 (luma y * 16 + x + 16, Cb 100 + x, Cr 50 + y) and a pass over it, one
// destination pixel per source column, into planes filled with 0xEE.
struct Pass420 {
    IdentityTables t;
    std::vector<uint8_t> y = std::vector<uint8_t>(16 * 8), cb = std::vector<uint8_t>(8 * 4),
                         cr = std::vector<uint8_t>(8 * 4);
    std::vector<ScalingIndexPair> rows, columns;
    std::vector<uint8_t> dither = std::vector<uint8_t>(4096, 24);
    std::vector<uint8_t> luma = std::vector<uint8_t>(16 * 8, 0xEE), cbOut = std::vector<uint8_t>(8 * 4, 0xEE),
                         crOut = std::vector<uint8_t>(8 * 4, 0xEE);
    ScalingBlitRecord r{};
    Pass420(int columnCount, int rowCount, int cx, int cy, bool scaling = false) : t(scaling) {
        for (int v = 0; v < 8; ++v)
            for (int x = 0; x < 16; ++x)
                y[v * 16 + x] = static_cast<uint8_t>(v * 16 + x + 16);
        for (int v = 0; v < 4; ++v)
            for (int x = 0; x < 8; ++x) {
                cb[v * 8 + x] = static_cast<uint8_t>(100 + x);
                cr[v * 8 + x] = static_cast<uint8_t>(50 + v);
            }
        for (int k = 0; k < 8; ++k)
            rows.push_back({static_cast<uint16_t>(k + cy), static_cast<uint16_t>(k + cy)});
        for (int j = 0; j < 16; ++j)
            columns.push_back({static_cast<uint16_t>(j + cx), static_cast<uint16_t>(j + cx)});
        r.y1 = r.y2 = y.data();
        r.cb1 = r.cb2 = cb.data();
        r.cr1 = r.cr2 = cr.data();
        r.srcLumaRowBytes = 16;
        r.srcChromaRowBytes = 8;
        // The scaling codec places the chroma destinations at chroma column (c + 1) >> 1, row (r + 1) >> 1.
        r.dst = luma.data() + cy * 16 + cx;
        r.cbDst = cbOut.data() + ((cy + 1) >> 1) * 8 + ((cx + 1) >> 1);
        r.crDst = crOut.data() + ((cy + 1) >> 1) * 8 + ((cx + 1) >> 1);
        r.rowCount = rowCount;
        r.columnCount = columnCount;
        r.dstRowBytes = 16;
        r.dstChromaRowBytes = 8;
        r.dstColumnParity = static_cast<uint8_t>(cx);
        r.dstRowParity = static_cast<uint8_t>(cy);
        r.rowIndex = rows.data();
        r.columnsA = r.columnsB = columns.data();
        r.table1 = t.luma.data();
        r.table2 = t.chroma.data();
        r.ditherTable = r.ditherStart = dither.data();
        r.ditherTableSize = 4096;
    }
};

int Written(const std::vector<uint8_t>& plane) {
    return static_cast<int>(std::count_if(plane.begin(), plane.end(), [](uint8_t b) { return b != 0xEE; }));
}

}  // namespace

TEST(YuvPlanarKernels, ParitiesDecideWhichBlocksGetChroma) {
    struct Case {
        int w, rows, cx, cy;
        int chromaColumns, chromaRows;  // blocks written
    };
    const Case cases[] = {
        {8, 4, 0, 0, 4, 2},  // whole blocks
        {7, 4, 0, 0, 3, 2},  // an odd last pixel: luma only
        {8, 4, 1, 0, 3, 2},  // a lone first pixel, then 3 pairs and a lone last one
        {7, 4, 1, 0, 3, 2},  // a lone first pixel, then 3 pairs
        {8, 3, 0, 0, 4, 1},  // an odd last row: luma only
        {8, 1, 0, 0, 4, 0},  // one row: no chroma
        {8, 2, 0, 1, 4, 0},  // two rows starting on a lower row: no chroma
        {8, 4, 0, 1, 4, 1},  // lone first row, a row pair, lone last row
        {1, 4, 1, 0, 0, 2},  // W = 1 with column parity 1: one lone pixel a row
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.rows << " cx " << k.cx << " cy " << k.cy);
        for (bool scaling : {true, false}) {
            Pass420 p(k.w, k.rows, k.cx, k.cy, scaling);
            (scaling ? YUV420ToYUV420 : YUV420ToYUV420_W1x)(&p.r);
            EXPECT_EQ(Written(p.luma), k.w * k.rows);
            EXPECT_EQ(Written(p.cbOut), k.chromaColumns * k.chromaRows);
            EXPECT_EQ(Written(p.crOut), k.chromaColumns * k.chromaRows);
            // Luma is the source's own sample, at the destination's own place.
            for (int v = 0; v < k.rows; ++v)
                for (int x = 0; x < k.w; ++x)
                    ASSERT_EQ(p.luma[(v + k.cy) * 16 + x + k.cx], p.y[(v + k.cy) * 16 + x + k.cx]);
            // Block chroma: the mean of the block's samples (a flat source column each).
            const int firstRow = (k.cy + 1) >> 1, firstColumn = (k.cx + 1) >> 1;
            for (int v = 0; v < k.chromaRows; ++v)
                for (int c = 0; c < k.chromaColumns; ++c) {
                    ASSERT_EQ(p.cbOut[(firstRow + v) * 8 + firstColumn + c], 100 + firstColumn + c);
                    ASSERT_EQ(p.crOut[(firstRow + v) * 8 + firstColumn + c], 50 + firstRow + v);
                }
        }
    }
}

TEST(YuvPlanarKernels, SignedChromaAndFourTapBlocks) {
    // A packed row pair of two pixel pairs: signed chroma -128 converts as unsigned 0, 0 as unsigned 128.
    for (bool w1x : {false, true}) {
        SCOPED_TRACE(w1x);
        const IdentityTables t(!w1x);
        const uint8_t src[2][8] = {{16, 0x80, 30, 0x00, 40, 0x10, 50, 0xF0},
                                   {16, 0x80, 30, 0x00, 40, 0x10, 50, 0xF0}};
        std::vector<ScalingIndexPair> rows = {{0, 0}, {1, 1}}, columns = {{0, 0}, {2, 2}, {4, 4}, {6, 6}};
        std::vector<uint8_t> dither(4096, 24), luma(8, 0xEE), cb(4, 0xEE), cr(4, 0xEE);
        ScalingBlitRecord r{};
        r.y1 = r.y2 = &src[0][0];
        r.cb1 = r.cb2 = &src[0][1];
        r.cr1 = r.cr2 = &src[0][3];
        r.srcLumaRowBytes = r.srcChromaRowBytes = 8;
        r.dst = luma.data();
        r.cbDst = cb.data();
        r.crDst = cr.data();
        r.rowCount = 2;
        r.columnCount = 4;
        r.dstRowBytes = 4;
        r.dstChromaRowBytes = 2;
        r.rowIndex = rows.data();
        r.columnsA = r.columnsB = columns.data();
        r.table1 = t.luma.data();
        r.table2 = t.chroma.data();
        r.ditherTable = r.ditherStart = dither.data();
        r.ditherTableSize = 4096;
        (w1x ? YUV422_SC_ToYUV420_W1x : YUV422_SC_ToYUV420)(&r);
        // The table index is half the block's sum, moved on by half the table for signed chroma: -128 reads
        // the entry of unsigned 0 (scaling: sums of four, halved, so a sum of -512 reads entry 24 - 256 +
        // 256).
        EXPECT_EQ(cb[0], 0) << "Cb -128";
        EXPECT_EQ(cr[0], 128) << "Cr 0";
        EXPECT_EQ(cb[1], 0x10 + 128);
        EXPECT_EQ(cr[1], 128 - 16);
        EXPECT_EQ(std::vector<uint8_t>(luma.begin(), luma.begin() + 4),
                  (std::vector<uint8_t>{16, 30, 40, 50}));
    }
}

TEST(YuvPlanarKernels, DitherRestartsBeforePairs) {
    // Dither bytes of 24 + their position's low bit: a pixel shows which byte it took.
    Pass420 p(16, 2, 0, 0);
    for (size_t i = 0; i < p.dither.size(); ++i)
        p.dither[i] = static_cast<uint8_t>(24 + (i & 1));
    // Start 3 bytes below the limit (table + 4096 - 12): the first pair reads 4081 and 4082... then the
    // second pair restarts at + 17, so its first pixel takes an odd byte.
    p.r.ditherStart = p.dither.data() + 4096 - 12 - 2;
    YUV420ToYUV420_W1x(&p.r);
    EXPECT_EQ(p.luma[0], p.y[0] + 0) << "byte 4082, even";
    EXPECT_EQ(p.luma[1], p.y[1] + 1);
    EXPECT_EQ(p.luma[2], p.y[2] + 1) << "byte 17 after the restart";
    EXPECT_EQ(p.luma[3], p.y[3] + 0);
}

namespace {

// The planes of a 'y420' image buffer of the 4:2:0 codec, made into a world.
struct Y420World {
    ComponentInstance codec = nullptr;
    CodecDecompressParams p{};
    Handle desc = nullptr;
    GWorldPtr world = nullptr;
    uint8_t* base = nullptr;
    Y420World(int16_t w, int16_t h) {
        VistrelInitialize();
        ComponentDescription d{kImageDecompressorComponentType, FourCC("y420"), kVistrelManufacturer, 0, 0};
        EXPECT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &codec), kErrNone);
        desc = HandleOf(DescriptionBytes({FourCC("y420"), w, h, 24, -1, 0}));
        p.imageDescription = desc;
        EXPECT_EQ(ImageCodecNewImageBufferMemory(codec, &p, 0, nullptr, nullptr), kErrNone);
        base = reinterpret_cast<uint8_t*>(p.dstPixMap.baseAddr);
        const Rect bounds{0, 0, h, w};
        EXPECT_EQ(VYNewGWorldFromPtr(&world, FourCC("y420"), &bounds, nullptr, nullptr, 0,
                                     p.dstPixMap.baseAddr, VYGetPixMapPtrRowBytes(&p.dstPixMap)),
                  kErrNone);
    }
    ~Y420World() {
        if (world) DisposeGWorld(world);
        if (base) ImageCodecDisposeMemory(codec, p.dstPixMap.baseAddr);
        DisposeHandle(desc);
        CloseComponent(codec);
    }
    // Plane k (0 luma, 1 Cb, 2 Cr) of w x h samples, packed.
    std::vector<uint8_t> Plane(int k, int w, int h) const {
        const uint32_t offset = LoadBE32(base + 8 * k), rowBytes = LoadBE32(base + 8 * k + (k == 2 ? -4 : 4));
        std::vector<uint8_t> out;
        for (int v = 0; v < h; ++v)
            out.insert(out.end(), base + offset + v * rowBytes, base + offset + v * rowBytes + w);
        return out;
    }
};

void DrawInto(GWorldPtr world, OSType type, int16_t w, int16_t h, std::vector<uint8_t> frame) {
    const int32_t size = static_cast<int32_t>(frame.size());
    Handle desc = HandleOf(DescriptionBytes({type, w, h, 24, -1, size}));
    ImageSequence seq = 0;
    ASSERT_EQ(
        DecompressSequenceBeginS(&seq, desc, reinterpret_cast<Ptr>(frame.data()), size, world, nullptr,
                                 nullptr, nullptr, kSrcCopyMode, nullptr, 0, kCodecNormalQuality, nullptr),
        kErrNone);
    CodecFlags flags = 0;
    ASSERT_EQ(DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()), size, 0, &flags, nullptr),
              kErrNone);
    CDSequenceEnd(seq);
    DisposeHandle(desc);
}

}  // namespace

// ffmpeg's 4:2:0 testsrc2 frame as 'j420' drawn into a 'y420' buffer: the same planes, with samples outside
// video range pinned to it.
TEST(YuvPlanarKernels, J420IntoY420GivesBackItsPlanes) {
    constexpr int16_t w = 64, h = 48;
    const std::vector<uint8_t> yuv =
        ReadFileBytes(std::string(VISTREL_TEST_DATA "/yuv/testsrc2_64x48.yuv"));
    ASSERT_EQ(yuv.size(), size_t(w * h * 3 / 2));
    Y420World dst(w, h);
    ASSERT_NE(dst.world, nullptr);
    std::vector<uint8_t> frame = yuv;
    frame.resize((frame.size() + h - 1) / h * h);
    ASSERT_NO_FATAL_FAILURE(DrawInto(dst.world, FourCC("j420"), w, h, frame));
    const std::vector<uint8_t> luma = dst.Plane(0, w, h), cb = dst.Plane(1, w / 2, h / 2),
                               cr = dst.Plane(2, w / 2, h / 2);
    for (int i = 0; i < w * h; ++i)
        ASSERT_EQ(luma[i], std::clamp<int>(yuv[i], 16, 235)) << i;
    for (int i = 0; i < w * h / 4; ++i) {
        ASSERT_EQ(cb[i], std::clamp<int>(yuv[w * h + i], 16, 240)) << i;
        ASSERT_EQ(cr[i], std::clamp<int>(yuv[w * h * 5 / 4 + i], 16, 240)) << i;
    }
}

// ffmpeg's '2vuy' testsrc2 movie drawn into a 'y420' buffer: ffmpeg's yuv420p conversion of it, luma byte
// for byte (pinned to video range), chroma within 1 (ffmpeg rounds the mean of two rows up, we down).
TEST(YuvPlanarKernels, TwoVuyIntoY420AsFfmpegConvertsIt) {
    constexpr int16_t w = 64, h = 48;
    const std::string dir = VISTREL_TEST_DATA "/yuv/";
    const std::vector<uint8_t> ref = ReadFileBytes(dir + "testsrc2_2vuy.yuv420");
    ASSERT_EQ(ref.size(), size_t(2 * w * h * 3 / 2));
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, (dir + "testsrc2_2vuy.mov").c_str(), 0), kErrNone);
    const std::vector<std::vector<uint8_t>> frames =
        ReadMediaSamples(GetTrackMedia(GetMovieIndTrack(movie, 1)), 2);
    DisposeMovie(movie);
    for (int i = 0; i < 2; ++i) {
        Y420World dst(w, h);
        ASSERT_NE(dst.world, nullptr);
        ASSERT_NO_FATAL_FAILURE(DrawInto(dst.world, FourCC("2vuy"), w, h, frames[i]));
        const uint8_t* f = ref.data() + size_t(i) * w * h * 3 / 2;
        const std::vector<uint8_t> luma = dst.Plane(0, w, h), cb = dst.Plane(1, w / 2, h / 2),
                                   cr = dst.Plane(2, w / 2, h / 2);
        for (int k = 0; k < w * h; ++k)
            ASSERT_EQ(luma[k], std::clamp<int>(f[k], 16, 235)) << k;
        for (int k = 0; k < w * h / 4; ++k) {
            ASSERT_LE(std::abs(cb[k] - std::clamp<int>(f[w * h + k], 16, 240)), 1) << k;
            ASSERT_LE(std::abs(cr[k] - std::clamp<int>(f[w * h * 5 / 4 + k], 16, 240)), 1) << k;
        }
    }
}

// With neutral dither and tables that only pin samples to a range (the scaling codec's video-range tables),
// the unscaled-width converters of unsigned sources move their pixel pairs in blocks; with one dither byte
// that is never read changed, they take every pair one by one. Both give the same bytes, for lone first
// and last pixels and rows, rows with and without chroma, and rows whose pairs end inside a block.
TEST(YuvPlanarKernels, BlockWalkMatchesPairByPair) {
    constexpr int kW = 80, kH = 8;
    std::vector<uint8_t> lumaTable(600), chromaTable(600);
    for (int i = 0; i < 600; ++i) {
        lumaTable[i] = static_cast<uint8_t>(std::clamp(i - 24, 16, 235));
        chromaTable[i] = static_cast<uint8_t>(std::clamp(i - 24, 16, 240));
    }
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    std::vector<uint8_t> planar(kW * kH + 2 * (kW / 2) * (kH / 2)), packed(kW * kH * 2);
    for (uint8_t& b : planar)
        b = next();
    for (uint8_t& b : packed)
        b = next();
    struct Family {
        const char* name;
        void (*kernel)(ScalingBlitRecord*);
        bool packed;
    };
    const Family families[] = {{"4:2:0", YUV420ToYUV420_W1x, false}, {"2vuy", YUV422_UC_ToYUV420_W1x, true}};
    for (const Family& fam : families)
        for (int count : {17, 18, 33, 64, 79})
            for (int rowCount : {1, 2, 5, 8})
                for (int cx : {0, 1})
                    for (int cy : {0, 1}) {
                        SCOPED_TRACE(testing::Message() << fam.name << " columns " << count << " rows "
                                                        << rowCount << " parities " << cx << cy);
                        std::vector<uint8_t> outs[2];
                        for (int variant = 0; variant < 2; ++variant) {
                            std::vector<uint8_t> dither(4096, 24);
                            if (variant == 1) dither.back() = 25;  // past the restart limit: never read
                            std::vector<ScalingIndexPair> rows, columns;
                            for (int k = 0; k < rowCount; ++k)
                                rows.push_back({static_cast<uint16_t>(k), static_cast<uint16_t>(k)});
                            const int step = fam.packed ? 2 : 1;
                            for (int j = 0; j < count; ++j)
                                columns.push_back({static_cast<uint16_t>(step * (j + 1 - cx)),
                                                   static_cast<uint16_t>(step * (j + 1 - cx))});
                            std::vector<uint8_t>& out = outs[variant];
                            out.assign(kW * kH + 2 * kW * kH, 0xEE);
                            ScalingBlitRecord r{};
                            if (fam.packed) {
                                r.y1 = r.y2 = packed.data() + 1;
                                r.cb1 = r.cb2 = packed.data();
                                r.cr1 = r.cr2 = packed.data() + 2;
                                r.srcLumaRowBytes = r.srcChromaRowBytes = kW * 2;
                            } else {
                                r.y1 = r.y2 = planar.data();
                                r.cb1 = r.cb2 = planar.data() + kW * kH;
                                r.cr1 = r.cr2 = planar.data() + kW * kH + (kW / 2) * (kH / 2);
                                r.srcLumaRowBytes = kW;
                                r.srcChromaRowBytes = kW / 2;
                            }
                            r.dst = out.data() + cy * kW + cx;
                            r.cbDst = out.data() + kW * kH + ((cy + 1) >> 1) * kW + ((cx + 1) >> 1);
                            r.crDst = out.data() + 2 * kW * kH + ((cy + 1) >> 1) * kW + ((cx + 1) >> 1);
                            r.dstRowBytes = kW;
                            r.dstChromaRowBytes = kW;
                            r.rowCount = rowCount;
                            r.columnCount = count;
                            r.rowIndex = rows.data();
                            r.columnsA = r.columnsB = columns.data();
                            r.table1 = lumaTable.data();
                            r.table2 = chromaTable.data();
                            r.ditherTable = r.ditherStart = dither.data();
                            r.ditherTableSize = 4096;
                            r.dstColumnParity = static_cast<uint8_t>(cx);
                            r.dstRowParity = static_cast<uint8_t>(cy);
                            fam.kernel(&r);
                        }
                        ASSERT_EQ(outs[0], outs[1]);
                    }
}
