// The packed 4:2:2 YUV transfer codec ('yuvs', 'yuvu', '2vuy'): its selectors and codec information, its
// image buffers, the kernel and reply bytes it gives the scaling codec per destination, its planes
// procedures, and whole movies made by ffmpeg drawn through decompression sequences against what ffmpeg
// makes of them.
#include "codecs/base/transfer/yuv422_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/transfer/scaling_blit_record.h"
#include "codecs/base/transfer/yuv_color8_kernels.h"
#include "codecs/base/transfer/yuv_packed_kernels.h"
#include "codecs/base/transfer/yuv_rgb_kernels.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/icm_support.h"
#include "tests/support/test_decompressors.h"

using namespace vistrel::test;

namespace {

constexpr OSType kSubtypes[] = {kYUVSCodecSubType, kYUVUCodecSubType, k2VUYCodecSubType};

struct Instance {
    ComponentInstance ci = nullptr;
    explicit Instance(OSType subType) {
        VistrelInitialize();
        ComponentDescription d{kImageDecompressorComponentType, subType, kVistrelManufacturer, 0, 0};
        EXPECT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &ci), kErrNone);
    }
    ~Instance() { CloseComponent(ci); }
};

std::string YuvPath(const std::string& name) {
    return VISTREL_TEST_DATA "/yuv/" + name;
}

// A movie's first video track: its description and its frames.
struct Movie422 {
    std::vector<uint8_t> description;
    std::vector<std::vector<uint8_t>> frames;
    int16_t width = 0, height = 0;
};

void ReadMovie(const std::string& name, int count, Movie422* out) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, YuvPath(name).c_str(), 0), kErrNone) << name;
    Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
    Handle desc = NewHandle(0);
    GetMediaSampleDescription(media, 1, desc);
    out->description.assign(reinterpret_cast<uint8_t*>(*desc),
                            reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
    DisposeHandle(desc);
    out->frames = ReadMediaSamples(media, count);
    DisposeMovie(movie);
    ASSERT_GE(out->description.size(), kImageDescriptionFixedSize);
    out->width = static_cast<int16_t>(LoadBE16(out->description.data() + kIDWidth));
    out->height = static_cast<int16_t>(LoadBE16(out->description.data() + kIDHeight));
}

// Draws every frame through one decompression sequence into a world of `format` and gives each frame's
// rows packed (`pixelBytes` per pixel).
// An 8-bit world takes `table` (the standard colour table when null) and is drawn in `mode`.
void DrawFrames(const Movie422& m, OSType format, int pixelBytes, std::vector<std::vector<uint8_t>>* out,
                int16_t mode = kSrcCopyMode, CTabHandle table = nullptr) {
    const int32_t rowBytes = ((m.width * pixelBytes + 15) & ~15) + 16;  // not the packed width
    PixelWorld world(format, m.width, m.height, rowBytes, table);
    Handle desc = HandleOf(m.description);
    ImageSequence seq = 0;
    ASSERT_EQ(DecompressSequenceBeginS(&seq, desc, nullptr, 0, world.world, nullptr, nullptr, nullptr, mode,
                                       nullptr, 0, kCodecNormalQuality, nullptr),
              kErrNone);
    for (const std::vector<uint8_t>& f : m.frames) {
        std::vector<uint8_t> frame = f;
        CodecFlags flags = 0;
        ASSERT_EQ(DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()),
                                           static_cast<int32_t>(frame.size()), 0, &flags, nullptr),
                  kErrNone);
        std::vector<uint8_t> packed;
        for (int v = 0; v < m.height; ++v)
            packed.insert(packed.end(), world.Row(v), world.Row(v) + m.width * pixelBytes);
        out->push_back(std::move(packed));
    }
    CDSequenceEnd(seq);
    DisposeHandle(desc);
}

// The same movie with every chroma byte's top bit flipped and the codec type made `type`.
Movie422 FlippedChroma(const Movie422& m, OSType type, int firstChroma) {
    Movie422 out = m;
    StoreBE32(out.description.data() + kIDCodecType, type);
    for (std::vector<uint8_t>& f : out.frames)
        for (size_t i = firstChroma; i < f.size(); i += 2)
            f[i] ^= 0x80;
    return out;
}

double Psnr(const std::vector<uint8_t>& a, const uint8_t* b, size_t pixels) {
    double squared = 0;
    for (size_t p = 0; p < pixels; ++p)
        for (int k = 1; k < 4; ++k) {
            const double d = static_cast<double>(a[4 * p + k]) - b[4 * p + k];
            squared += d * d;
        }
    const double mse = squared / (3.0 * static_cast<double>(pixels));
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

}  // namespace

TEST(YUV422Codec, SelectorsAndCodecInformation) {
    for (OSType sub : kSubtypes) {
        SCOPED_TRACE(sub);
        Instance c(sub);
        ASSERT_NE(c.ci, nullptr);
        for (SInt16 s : {-1, -2, -3, -4, -6, 0, 18, 20, 0x400, 0x401})
            EXPECT_EQ(CallComponentCanDo(c.ci, s), 1) << s;
        EXPECT_EQ(CallComponentCanDo(c.ci, 0x200), 1) << "the scaling codec's";
        EXPECT_EQ(CallComponentVersion(c.ci), static_cast<VYStatus>(0x10011));
        CodecInfo info{};
        EXPECT_EQ(ImageCodecGetCodecInfo(c.ci, &info), kErrNone);
        EXPECT_EQ(CodecInfoVendor(info), kVistrelManufacturer);
        EXPECT_EQ(ImageCodecGetCodecInfo(c.ci, nullptr), kErrParam);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.bytes + 1), info.bytes[0]), "YUV 4:2:2");
    }
}

TEST(YUV422Codec, ImageBuffers) {
    struct Case {
        int16_t w, h;
        VYStatus status;
        int32_t rowBytes;  // the pair bytes made an odd multiple of 16
    };
    const Case cases[] = {
        {719, 3, kErrNone, 1456}, {720, 2, kErrNone, 1456}, {1, 1, kErrNone, 16},
        {8, 5, kErrNone, 16},     {9, 5, kErrNone, 48},     {24, 1, kErrNone, 48},
        {33, 7, kErrNone, 80},    {0, 4, kErrParam, 0},  {4, 0, kErrParam, 0},
    };
    Instance c(k2VUYCodecSubType);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.w);
        if (k.rowBytes) {
            EXPECT_EQ(YUV422ImageBufferRowBytes(k.w), k.rowBytes);
        }
        Handle desc = HandleOf(DescriptionBytes({k2VUYCodecSubType, k.w, k.h, 24, -1, 0}));
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.dstPixMap.packSize = p.dstPixMap.hRes = p.dstPixMap.vRes = 7;
        ASSERT_EQ(ImageCodecNewImageBufferMemory(c.ci, &p, 0, nullptr, nullptr), k.status);
        if (k.status == kErrNone) {
            auto* b = reinterpret_cast<uint8_t*>(p.dstPixMap.baseAddr);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
            EXPECT_EQ(VYGetPixMapPtrRowBytes(&p.dstPixMap), k.rowBytes);
            EXPECT_EQ(k.rowBytes % 32, 16);
            EXPECT_EQ(p.dstPixMap.packSize, 0);
            EXPECT_EQ(p.dstPixMap.hRes, 0);
            EXPECT_EQ(p.dstPixMap.vRes, 0);
            std::memset(b, 0x5A, static_cast<size_t>(k.rowBytes) * k.h);  // every row writable (ASan)
            EXPECT_EQ(ImageCodecDisposeMemory(c.ci, p.dstPixMap.baseAddr), kErrNone);
        }
        DisposeHandle(desc);
    }
}

TEST(YUV422Codec, KernelsAndReplyBytesByDestination) {
    struct Case {
        OSType sub;
        Fixed h, v;
        OSType field, format;
        ScalingBlitterProcPtr kernel;
    };
    const OSType prog = FourCC("prog"), intl = FourCC("intl");
    const Case cases[] = {
        {k2VUYCodecSubType, 0x10000, 0x10000, prog, 32, YUV422_UC_ToRGB32BitColorARGB_W1x},
        {k2VUYCodecSubType, 0x10000, 0x20000, prog, 32, YUV422_UC_ToRGB32BitColorARGB},
        {k2VUYCodecSubType, 0x10000, 0x20000, prog, FourCC("2vuy"), YUV422_UC_To2VUY_W1x},
        {k2VUYCodecSubType, 0x10000, 0x10000, intl, 16, YUV422_UC_ToRGB16BitColorBE555},
        {k2VUYCodecSubType, 0x20000, 0x10000, prog, FourCC("yuvs"), YUV422_UC_ToYUVS},
        {kYUVSCodecSubType, 0x10000, 0x10000, prog, 16, YUV422_UC_ToRGB16BitColorBE555_W1x},
        {kYUVSCodecSubType, 0x10000, 0x10000, prog, FourCC("yuvu"), YUV422_UC_ToYUVU_W1x},
        {kYUVUCodecSubType, 0x10000, 0x10000, prog, 32, YUV422_SC_ToRGB32BitColorARGB_W1x},
        {kYUVUCodecSubType, 0x18000, 0x10000, prog, 16, YUV422_SC_ToRGB16BitColorBE555},
        {kYUVUCodecSubType, 0x10000, 0x10000, intl, FourCC("yuvs"), YUV422_SC_ToYUVS_W1x},
        {kYUVUCodecSubType, 0x20000, 0x20000, prog, FourCC("2vuy"), YUV422_SC_To2VUY},
        {kYUVUCodecSubType, 0x10000, 0x10000, prog, FourCC("BGRA"), nullptr},
        {kYUVSCodecSubType, 0x10000, 0x10000, prog, 8, YUV422_UC_ToRGB8BitColor_W1x},
        {k2VUYCodecSubType, 0x10000, 0x10000, intl, 8, YUV422_UC_ToRGB8BitColor},
        {kYUVUCodecSubType, 0x10000, 0x20000, prog, 8, YUV422_SC_ToRGB8BitColor},
        {kYUVUCodecSubType, 0x10000, 0x10000, prog, 8, YUV422_SC_ToRGB8BitColor_W1x},
    };
    for (const Case& k : cases) {
        Instance c(k.sub);
        ScalingBlitterRequest r{};
        r.matrix.matrix[0][0] = k.h;
        r.matrix.matrix[1][1] = k.v;
        r.width = r.height = 16;
        r.fieldMode = k.field;
        ScalingBlitterReply reply{};
        EXPECT_EQ(ScalingCodecClientGetBlitterProc(c.ci, &r, k.format, &reply), kErrNone);
        const bool w1x = k.h == 0x10000 && (k.format > 32 || (k.v == 0x10000 && k.field == prog));
        SCOPED_TRACE(testing::Message() << std::hex << k.sub << " " << k.format << " " << k.h << " " << k.v);
        EXPECT_EQ(reply.blitter, k.kernel);
        EXPECT_EQ(reply.columnStep, 2);
        EXPECT_EQ(reply.precisionShift, w1x ? 0 : 1);
        EXPECT_EQ(reply.videoRange, k.sub == kYUVUCodecSubType ? 0 : 1) << "signed chroma is full range";
        EXPECT_EQ(reply.chromaStays, 0);
        EXPECT_EQ(ScalingCodecClientGetBlitterProc(c.ci, nullptr, 32, &reply), kErrParam);
        EXPECT_EQ(ScalingCodecClientGetBlitterProc(c.ci, &r, 32, nullptr), kErrParam);
        EXPECT_EQ(ScalingCodecClientGetYUVPtrsProc(c.ci, nullptr, nullptr), kErrParam);
    }
}

TEST(YUV422Codec, PlanesProceduresAndNarrowRows) {
    struct Case {
        OSType sub;
        int luma, cb, cr;
    };
    const Case cases[] = {
        {kYUVSCodecSubType, 0, 1, 3},
        {kYUVUCodecSubType, 0, 1, 3},
        {k2VUYCodecSubType, 1, 0, 2},
    };
    for (const Case& k : cases) {
        Instance c(k.sub);
        ScalingBlitterRequest request{};
        request.matrix.matrix[0][0] = request.matrix.matrix[1][1] = 0x10000;
        request.width = 7;  // four pixel pairs: 16 bytes a row
        request.height = 2;
        ScalingBlitterReply reply{};
        ASSERT_EQ(ScalingCodecClientGetBlitterProc(c.ci, &request, 32, &reply), kErrNone);
        ScalingYUVPtrsProcPtr proc = nullptr;
        void* ref = nullptr;
        ASSERT_EQ(ScalingCodecClientGetYUVPtrsProc(c.ci, &proc, &ref), kErrNone);
        std::vector<uint8_t> field1(64), field2(64);
        Ptr data[2] = {reinterpret_cast<Ptr>(field1.data()), reinterpret_cast<Ptr>(field2.data())};
        ScalingBlitRecord r{};
        proc(ref, data, 16, &r);
        EXPECT_EQ(r.y1, field1.data() + k.luma);
        EXPECT_EQ(r.cb1, field1.data() + k.cb);
        EXPECT_EQ(r.cr1, field1.data() + k.cr);
        EXPECT_EQ(r.y2, field2.data() + k.luma);
        EXPECT_EQ(r.cb2, field2.data() + k.cb);
        EXPECT_EQ(r.cr2, field2.data() + k.cr);
        EXPECT_EQ(r.srcLumaRowBytes, 16);
        EXPECT_EQ(r.srcChromaRowBytes, 16);
        // Rows narrower than the image's pixel pairs would be read past their end: the frame is skipped.
        ScalingBlitRecord narrow{};
        proc(ref, data, 12, &narrow);
        EXPECT_EQ(narrow.cb1, nullptr);
    }
}

// Every pixel within 2 of ffmpeg's conversion taking each pair's own chroma sample, as the unscaled-width
// kernels do; against ffmpeg's interpolated chroma the whole-frame PSNR is recorded, and its flat areas
// (a pixel equal to its eight neighbours) agree within 2 as well.
TEST(YUV422Codec, MoviesIntoARGBAsFfmpegConvertsThem) {
    struct Case {
        const char* movie;  // ffmpeg's conversions are NAME_nearest.argb and NAME.argb
        int frames;
    };
    const Case cases[] = {
        {"testsrc2_2vuy", 2},  {"testsrc2_yuvs", 2}, {"smptebars_2vuy", 2},
        {"smptebars_yuvs", 2}, {"pairs_2vuy", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.movie);
        Movie422 m;
        ASSERT_NO_FATAL_FAILURE(ReadMovie(std::string(k.movie) + ".mov", k.frames, &m));
        const std::vector<uint8_t> nearest = ReadFileBytes(YuvPath(std::string(k.movie) + "_nearest.argb"));
        const std::vector<uint8_t> full = ReadFileBytes(YuvPath(std::string(k.movie) + ".argb"));
        const size_t pixels = size_t(m.width) * m.height;
        ASSERT_EQ(nearest.size(), pixels * 4 * k.frames);
        ASSERT_EQ(full.size(), nearest.size());
        std::vector<std::vector<uint8_t>> drawn;
        ASSERT_NO_FATAL_FAILURE(DrawFrames(m, k32ARGBPixelFormat, 4, &drawn));
        ASSERT_EQ(drawn.size(), size_t(k.frames));
        for (int i = 0; i < k.frames; ++i) {
            const uint8_t* ref = nearest.data() + pixels * 4 * i;
            const uint8_t* interp = full.data() + pixels * 4 * i;
            int worst = 0;
            for (size_t p = 0; p < pixels; ++p) {
                ASSERT_EQ(drawn[i][4 * p], 0xFF) << "alpha at " << p;
                for (int c = 1; c < 4; ++c)
                    worst = std::max(worst, std::abs(drawn[i][4 * p + c] - ref[4 * p + c]));
            }
            EXPECT_LE(worst, 2) << "frame " << i;
            for (int y = 1; y + 1 < m.height; ++y)
                for (int x = 1; x + 1 < m.width; ++x) {
                    const size_t at = (size_t(y) * m.width + x) * 4;
                    bool flat = true;
                    for (int dy = -1; flat && dy <= 1; ++dy)
                        for (int dx = -1; flat && dx <= 1; ++dx)
                            flat = std::memcmp(interp + at, interp + at + (dy * m.width + dx) * 4, 4) == 0;
                    for (int c = 1; flat && c < 4; ++c)
                        ASSERT_LE(std::abs(drawn[i][at + c] - interp[at + c]), 2) << x << "," << y;
                }
            const double psnrNearest = Psnr(drawn[i], ref, pixels);
            const double psnrFull = Psnr(drawn[i], interp, pixels);
            EXPECT_GE(psnrNearest, 35.0);
            RecordProperty(std::string(k.movie) + "_psnr_" + std::to_string(i), std::to_string(psnrFull));
            std::printf(
                "%s frame %d: PSNR %.2f dB against ffmpeg's interpolated chroma, %.2f dB against its "
                "nearest chroma\n",
                k.movie, i, psnrFull, psnrNearest);
        }
    }
}

// '2vuy' drawn into 'yuvs' is ffmpeg's uyvy422 -> yuyv422 repacking byte for byte, with samples outside
// video range pinned to it; into 'yuvu' (full-range luma and chroma, signed chroma) ffmpeg's
// video-to-full-range repacking with every chroma byte's top bit flipped, within 1.
TEST(YUV422Codec, PackedDestinationsMatchFfmpegsRepacking) {
    Movie422 m;
    ASSERT_NO_FATAL_FAILURE(ReadMovie("testsrc2_2vuy.mov", 2, &m));
    const std::vector<uint8_t> yuyv = ReadFileBytes(YuvPath("testsrc2_2vuy.yuyv"));
    const std::vector<uint8_t> full = ReadFileBytes(YuvPath("testsrc2_2vuy_fullrange.yuyv"));
    const size_t frameBytes = size_t(m.width) * m.height * 2;
    ASSERT_EQ(yuyv.size(), 2 * frameBytes);
    ASSERT_EQ(full.size(), 2 * frameBytes);
    std::vector<std::vector<uint8_t>> yuvs, yuvu;
    ASSERT_NO_FATAL_FAILURE(DrawFrames(m, FourCC("yuvs"), 2, &yuvs));
    ASSERT_NO_FATAL_FAILURE(DrawFrames(m, FourCC("yuvu"), 2, &yuvu));
    for (int i = 0; i < 2; ++i) {
        const uint8_t* ref = yuyv.data() + frameBytes * i;
        const uint8_t* refFull = full.data() + frameBytes * i;
        size_t outside = 0;
        for (size_t b = 0; b < frameBytes; b += 2) {
            // Samples outside video range (testsrc2 has some) come out pinned to it.
            ASSERT_EQ(yuvs[i][b], std::clamp<int>(ref[b], 16, 235)) << "luma byte " << b;
            ASSERT_EQ(yuvs[i][b + 1], std::clamp<int>(ref[b + 1], 16, 240)) << "chroma byte " << b + 1;
            outside += ref[b] < 16 || ref[b] > 235;
            ASSERT_LE(std::abs(yuvu[i][b] - refFull[b]), 1) << "luma byte " << b;
            ASSERT_LE(std::abs(static_cast<int8_t>(yuvu[i][b + 1]) - (refFull[b + 1] - 128)), 1)
                << "chroma byte " << b + 1;
        }
        EXPECT_LT(outside, frameBytes / 8);
    }
}

// A frame drawn into its own format is its bytes: ffmpeg's testsrc2 (whose chroma reaches past 16..240)
// as '2vuy' and 'yuvs', each drawn into itself, equals ffmpeg's raw frames; a 'yuvu' one (the 'yuvs' frames
// with the chroma top bits flipped) likewise. Drawn into the other format, the samples are pinned.
TEST(YUV422Codec, SameFormatDrawsAreCopies) {
    struct Case {
        const char* movie;
        const char* raw;
        OSType format;
        bool flip;  // the movie made 'yuvu'
    } cases[] = {{"testsrc2_66x34_2vuy.mov", "testsrc2_66x34_2vuy.uyvy", FourCC("2vuy"), false},
                 {"testsrc2_66x34_yuvs.mov", "testsrc2_66x34_yuvs.yuyv", FourCC("yuvs"), false},
                 {"testsrc2_66x34_yuvs.mov", "testsrc2_66x34_yuvs.yuyv", FourCC("yuvu"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        Movie422 m;
        ASSERT_NO_FATAL_FAILURE(ReadMovie(c.movie, 2, &m));
        std::vector<uint8_t> raw = ReadFileBytes(YuvPath(c.raw));
        const size_t frameBytes = size_t(m.width) * m.height * 2;
        ASSERT_EQ(raw.size(), 2 * frameBytes);
        if (c.flip) {
            m = FlippedChroma(m, kYUVUCodecSubType, 1);
            for (size_t i = 1; i < raw.size(); i += 2)
                raw[i] ^= 0x80;
        }
        std::vector<std::vector<uint8_t>> drawn;
        ASSERT_NO_FATAL_FAILURE(DrawFrames(m, c.format, 2, &drawn));
        size_t outside = 0;
        for (int i = 0; i < 2; ++i) {
            const uint8_t* ref = raw.data() + frameBytes * i;
            ASSERT_TRUE(std::equal(drawn[i].begin(), drawn[i].end(), ref)) << "frame " << i;
            for (size_t b = c.format == FourCC("2vuy") ? 0 : 1; b < frameBytes; b += 2)
                outside += !c.flip && (ref[b] < 16 || ref[b] > 240);
        }
        if (!c.flip) {
            EXPECT_GT(outside, 0u) << "the fixture has chroma outside 16..240";
        }
    }
    // Into the other packed format, chroma is pinned to 16..240.
    Movie422 m;
    ASSERT_NO_FATAL_FAILURE(ReadMovie("testsrc2_66x34_2vuy.mov", 1, &m));
    const std::vector<uint8_t> uyvy = ReadFileBytes(YuvPath("testsrc2_66x34_2vuy.uyvy"));
    std::vector<std::vector<uint8_t>> yuvs;
    ASSERT_NO_FATAL_FAILURE(DrawFrames(m, FourCC("yuvs"), 2, &yuvs));
    for (size_t b = 0; b < size_t(m.width) * m.height * 2; b += 2)
        ASSERT_EQ(yuvs[0][b + 1], std::clamp<int>(uyvy[b], 16, 240)) << "chroma byte " << b;
}

// A 'yuvu' source (a 'yuvs' movie with the chroma top bits flipped) reads as signed chroma and full-range
// luma: ffmpeg's full-range reading of the 'yuvs' frames. The chroma-to-RGB tables are the video-range
// ones for every source (chroma in luma units of 219 steps), which leaves full-range colours up to about
// 2% less saturated than ffmpeg's: within 6. A chroma sign or range mistake is tens of levels off.
TEST(YUV422Codec, SignedChromaSourceIsFullRange) {
    Movie422 yuvs;
    ASSERT_NO_FATAL_FAILURE(ReadMovie("testsrc2_yuvs.mov", 2, &yuvs));
    const Movie422 yuvu = FlippedChroma(yuvs, kYUVUCodecSubType, 1);
    const std::vector<uint8_t> ref = ReadFileBytes(YuvPath("testsrc2_yuvs_fullrange_nearest.argb"));
    const size_t pixels = size_t(yuvs.width) * yuvs.height;
    ASSERT_EQ(ref.size(), pixels * 4 * 2);
    std::vector<std::vector<uint8_t>> drawn;
    ASSERT_NO_FATAL_FAILURE(DrawFrames(yuvu, k32ARGBPixelFormat, 4, &drawn));
    for (int i = 0; i < 2; ++i) {
        int worst = 0;
        for (size_t p = 0; p < pixels; ++p)
            for (int c = 1; c < 4; ++c)
                worst = std::max(worst, std::abs(drawn[i][4 * p + c] - ref[pixels * 4 * i + 4 * p + c]));
        EXPECT_LE(worst, 6) << "frame " << i;
    }
}

// A decompressor that can only write '2vuy' chains to the '2vuy' transfer codec: its image buffer is the
// transfer codec's own, and the frames come out as the transfer codec draws the movie's frames itself.
TEST(YUV422Codec, ChainThroughTheTransferCodec) {
    Movie422 m;
    ASSERT_NO_FATAL_FAILURE(ReadMovie("testsrc2_2vuy.mov", 2, &m));
    std::vector<std::vector<uint8_t>> direct;
    ASSERT_NO_FATAL_FAILURE(DrawFrames(m, k32ARGBPixelFormat, 4, &direct));
    TestCodecs();
    // Leave the '2vuy' transfer codec of the tests out of this program's search.
    if (Component stand_in = TestCodec(kTestYUVTransferSubType)) {
        ASSERT_EQ(UnregisterComponent(stand_in), kErrNone);
    }
    DecompressorComponent transfer = nullptr;
    ASSERT_EQ(FindCodec(k2VUYCodecSubType, AnyCodec(), nullptr, &transfer), kErrNone);
    ComponentDescription cd{};
    ASSERT_EQ(GetComponentInfo(reinterpret_cast<Component>(transfer), &cd, nullptr, nullptr, nullptr), kErrNone);
    ASSERT_EQ(cd.componentManufacturer, kVistrelManufacturer);

    const int32_t frameBytes = m.width * m.height * 2;
    Handle desc = HandleOf(DescriptionBytes({kTestYUVSourceSubType, m.width, m.height, 24, -1, frameBytes}));
    PixelWorld world(k32ARGBPixelFormat, m.width, m.height, m.width * 4);
    ImageSequence seq = 0;
    ASSERT_EQ(DecompressSequenceBegin(&seq, desc, world.world, nullptr, nullptr, nullptr, kSrcCopyMode,
                                      nullptr, 0, kCodecNormalQuality, TestCodec(kTestYUVSourceSubType)),
              kErrNone);
    ImageSequence second = 0;
    ASSERT_EQ(ICMSequenceGetChainMember(seq, &second, kVYChainDownstream), kErrNone);
    ASSERT_NE(second, 0) << "the transfer codec draws the source's buffer";
    for (size_t i = 0; i < m.frames.size(); ++i) {
        std::vector<uint8_t> frame = m.frames[i];
        ASSERT_EQ(frame.size(), size_t(frameBytes));
        CodecFlags out = 0;
        ASSERT_EQ(
            DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()), frameBytes, 0, &out, nullptr),
            kErrNone);
        EXPECT_TRUE(out & kCodecOutImageBufferNotSource);
        EXPECT_EQ(world.bytes, direct[i]) << "frame " << i;
    }
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    DisposeHandle(desc);
}

// '2vuy' and 'yuvs' movies drawn into an 8-bit world with the standard colour table: each index mapped back
// through the table stays within one and a half steps of the table's colour cube (0x33) of ffmpeg's ARGB of
// the frame where ffmpeg's picture is flat, plus the conversion's own 2 (the dither noise moves a colour by
// up to half a step before its nearest palette colour and partner are chosen: a grey of 191 may draw as 255
// where its nearest level is 204); the whole frame's PSNR against ffmpeg is reported. Without dither noise a
// colour stays within one step (the flat patches below).
TEST(YUV422Codec, EightBitColourOnTheStandardTable) {
    CTabHandle table = GetCTable(8);
    ASSERT_NE(table, nullptr);
    const ColorTable& ct = **table;
    for (const char* name : {"testsrc2_2vuy", "smptebars_2vuy", "testsrc2_yuvs"}) {
        SCOPED_TRACE(name);
        Movie422 m;
        ASSERT_NO_FATAL_FAILURE(ReadMovie(std::string(name) + ".mov", 2, &m));
        const std::vector<uint8_t> full = ReadFileBytes(YuvPath(std::string(name) + ".argb"));
        const size_t pixels = size_t(m.width) * m.height;
        ASSERT_EQ(full.size(), pixels * 4 * 2);
        std::vector<std::vector<uint8_t>> drawn;
        ASSERT_NO_FATAL_FAILURE(DrawFrames(m, 8, 1, &drawn, kDitherCopyMode));
        ASSERT_EQ(drawn.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            std::vector<uint8_t> argb(pixels * 4);
            for (size_t p = 0; p < pixels; ++p) {
                const int index = drawn[i][p];
                ASSERT_LE(index, ct.ctSize);
                const RGBColor& c = ct.ctTable[index].rgb;
                argb[4 * p] = 0xFF;
                argb[4 * p + 1] = static_cast<uint8_t>(c.red >> 8);
                argb[4 * p + 2] = static_cast<uint8_t>(c.green >> 8);
                argb[4 * p + 3] = static_cast<uint8_t>(c.blue >> 8);
            }
            const uint8_t* ref = full.data() + pixels * 4 * i;
            size_t flatPixels = 0;
            for (int y = 1; y + 1 < m.height; ++y)
                for (int x = 2; x + 2 < m.width; ++x) {
                    const size_t at = (size_t(y) * m.width + x) * 4;
                    bool flat = true;
                    for (int dy = -1; flat && dy <= 1; ++dy)
                        for (int dx = -2; flat && dx <= 2; ++dx)
                            flat = std::memcmp(ref + at, ref + at + (dy * m.width + dx) * 4, 4) == 0;
                    if (!flat) continue;
                    ++flatPixels;
                    for (int c = 1; c < 4; ++c)
                        ASSERT_LE(std::abs(argb[at + c] - ref[at + c]), 0x33 * 3 / 2 + 2)
                            << x << "," << y << " " << c;
                }
            EXPECT_GT(flatPixels, pixels / 32);
            const double psnr = Psnr(argb, ref, pixels);
            EXPECT_GE(psnr, 20.0);
            RecordProperty(std::string(name) + "_8bit_psnr_" + std::to_string(i), std::to_string(psnr));
            std::printf("%s frame %d into 8-bit colour: PSNR %.2f dB against ffmpeg's ARGB\n", name, i, psnr);
        }
    }
    DisposeCTable(table);
}

// ffmpeg's colour bars drawn into 8-bit colour: over the inside of each of the seven top bars the mean of
// the palette colours drawn is within 12 of ffmpeg's ARGB of the bar, component by component. The colour
// map takes its luma levels in full range, so a map built with chroma in video-range luma units left
// strong colours short (the blue bar's blue about 25 low).
TEST(YUV422Codec, EightBitColourOfTheBarsKeepsTheirSaturation) {
    Movie422 m;
    ASSERT_NO_FATAL_FAILURE(ReadMovie("smptebars_2vuy.mov", 2, &m));
    const std::vector<uint8_t> ref = ReadFileBytes(YuvPath("smptebars_2vuy_nearest.argb"));
    const size_t pixels = size_t(m.width) * m.height;
    ASSERT_EQ(ref.size(), pixels * 4 * 2);
    std::vector<std::vector<uint8_t>> drawn;
    ASSERT_NO_FATAL_FAILURE(DrawFrames(m, 8, 1, &drawn, kDitherCopyMode));
    ASSERT_FALSE(drawn.empty());
    CTabHandle table = GetCTable(8);
    ASSERT_NE(table, nullptr);
    const ColorTable& ct = **table;
    const int barWidth = m.width / 7;
    for (int bar = 0; bar < 7; ++bar) {
        SCOPED_TRACE(bar);
        double got[3] = {0, 0, 0}, want[3] = {0, 0, 0};
        int n = 0;
        // The top two thirds of the frame, two pixels in from each edge of the bar.
        for (int y = 2; y < m.height * 2 / 3 - 2; ++y)
            for (int x = bar * barWidth + 2; x < (bar + 1) * barWidth - 2; ++x) {
                const size_t at = size_t(y) * m.width + x;
                const RGBColor& c = ct.ctTable[drawn[0][at]].rgb;
                got[0] += c.red >> 8;
                got[1] += c.green >> 8;
                got[2] += c.blue >> 8;
                for (int k = 0; k < 3; ++k)
                    want[k] += ref[at * 4 + 1 + k];
                ++n;
            }
        ASSERT_GT(n, 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k] / n, want[k] / n, 12.0) << "component " << k;
    }
    DisposeCTable(table);
}

// Flat colour patches (eight pixels wide, on two rows) drawn into 8-bit colour with no dither noise (a
// dither amplitude of 0 in the description): a pixel is its colour's nearest palette index or that
// index's partner, so inside each patch every pixel's colour lies within one cube step of ffmpeg's ARGB of
// the patch (and the conversion's own 2).
TEST(YUV422Codec, EightBitColourOfFlatPatches) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::vector<uint8_t> uyvy = ReadFileBytes(YuvPath("flat_patches.uyvy"));
    const std::vector<uint8_t> ref = ReadFileBytes(YuvPath("flat_patches.argb"));
    constexpr int w = 64, h = 2;
    ASSERT_EQ(uyvy.size(), size_t(w * h * 2));
    ASSERT_EQ(ref.size(), size_t(w * h * 4));
    Movie422 m;
    m.description =
        DescriptionBytes({k2VUYCodecSubType, w, h, 24, -1, w * h * 2}, Atom(FourCC("bdam"), {0, 0, 0, 0}));
    m.frames = {uyvy};
    m.width = w;
    m.height = h;
    std::vector<std::vector<uint8_t>> drawn;
    ASSERT_NO_FATAL_FAILURE(DrawFrames(m, 8, 1, &drawn, kDitherCopyMode));
    CTabHandle table = GetCTable(8);
    ASSERT_NE(table, nullptr);
    const ColorTable& ct = **table;
    for (int patch = 0; patch < 8; ++patch) {
        SCOPED_TRACE(patch);
        for (int y = 0; y < h; ++y)
            for (int x = patch * 8 + 2; x < patch * 8 + 6; ++x) {
                const RGBColor& c = ct.ctTable[drawn[0][y * w + x]].rgb;
                const int got[3] = {c.red >> 8, c.green >> 8, c.blue >> 8};
                const uint8_t* want = ref.data() + (y * w + x) * 4 + 1;
                for (int k = 0; k < 3; ++k)
                    EXPECT_LE(std::abs(got[k] - want[k]), 0x33 + 2) << x << "," << y << " component " << k;
            }
    }
    DisposeCTable(table);
}

// An 8-bit world with the standard grey table (index 0 white) is drawn by the grey converters themselves:
// each byte within 1 of 255 minus ffmpeg's full-range grey of the frame ('yuvs' and 'yuvu' alike, grey
// reading no chroma). Drawn through a 16-bit image buffer instead, dither and the copy would leave it
// several levels off.
TEST(YUV422Codec, EightBitGreyOnTheStandardGreyTable) {
    const std::vector<uint8_t> grey = ReadFileBytes(YuvPath("testsrc2_2vuy.gray"));
    CTabHandle table = GetCTable(40);
    ASSERT_NE(table, nullptr);
    Movie422 yuvs;
    ASSERT_NO_FATAL_FAILURE(ReadMovie("testsrc2_yuvs.mov", 2, &yuvs));
    Movie422 twovuy;
    ASSERT_NO_FATAL_FAILURE(ReadMovie("testsrc2_2vuy.mov", 2, &twovuy));
    for (const Movie422* m : {&twovuy, &yuvs}) {
        const size_t pixels = size_t(m->width) * m->height;
        ASSERT_EQ(grey.size(), 2 * pixels);
        std::vector<std::vector<uint8_t>> drawn;
        ASSERT_NO_FATAL_FAILURE(DrawFrames(*m, 8, 1, &drawn, kSrcCopyMode, table));
        for (int i = 0; i < 2; ++i)
            for (size_t p = 0; p < pixels; ++p)
                ASSERT_LE(std::abs(drawn[i][p] - (255 - grey[pixels * i + p])), 1)
                    << "frame " << i << " pixel " << p;
    }
    DisposeCTable(table);
}
