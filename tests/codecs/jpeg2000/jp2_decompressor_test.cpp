// The JPEG 2000 decompressor over the fixtures of tests/data/jpeg2000/make_fixtures.sh: every
// frame against opj_decompress's output byte for byte (the same kit decodes the same code-stream),
// reversible ones against their sources, and lossy ones against ffmpeg's decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/jpeg2000/jp2_keys.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/jp2_component.h"

namespace vistrel::test {
namespace {

struct FixtureCase {
    const char* file;
    int16_t width, height;
    int components;  // in opj_decompress's raw output
    const char* reference;
    Fixed scale;        // of the drawing matrix
    int32_t capsFlags;  // what Preflight answers
};

constexpr int32_t kCodeStreamFlags = 0x08800040;
constexpr int32_t kFileFlags = 0x08000000;

const FixtureCase kCases[] = {
    {"grey.j2k", 64, 48, 1, "grey.opj.raw", 0x10000, kCodeStreamFlags},
    {"grey_lossy.j2k", 64, 48, 1, "grey_lossy.opj.raw", 0x10000, kCodeStreamFlags},
    {"rgb.j2k", 64, 48, 3, "rgb.opj.raw", 0x10000, kCodeStreamFlags},
    {"rgb_lossy.j2k", 64, 48, 3, "rgb_lossy.opj.raw", 0x10000, kCodeStreamFlags},
    {"rgb.jp2", 64, 48, 3, "rgb.opj.raw", 0x10000, kCodeStreamFlags},
    {"rgba.jp2", 64, 48, 4, "rgba.opj.raw", 0x10000, kCodeStreamFlags},
    {"tiled.j2k", 80, 60, 3, "tiled.opj.raw", 0x10000, kCodeStreamFlags},
    {"levels6.j2k", 96, 64, 3, "levels6.opj.raw", 0x10000, kCodeStreamFlags},
    {"layers.j2k", 64, 48, 3, "layers.opj.raw", 0x10000, kCodeStreamFlags},
    // Half size: one level discarded; a quarter: two.
    {"levels6.j2k", 96, 64, 3, "levels6.r1.opj.raw", 0x8000, kCodeStreamFlags},
    {"levels6.j2k", 96, 64, 3, "levels6.r2.opj.raw", 0x4000, kCodeStreamFlags},
    // 0.3 of 64 lines is 19, below 0.618 of the 32 lines of one level down: two levels go.
    {"levels6.j2k", 96, 64, 3, "levels6.r2.opj.raw", 0x4CCD, kCodeStreamFlags},
    // The palette is applied by the file reader (JP2 mode, full size).
    {"palette.jp2", 64, 48, 3, "palette.opj.raw", 0x10000, kFileFlags},
};

TEST(JP2Decompressor, FramesEqualOpenJPEGsOwnDecoding) {
    JP2Component codec(kImageDecompressorComponentType);
    for (const FixtureCase& c : kCases) {
        SCOPED_TRACE(std::string(c.file) + " -> " + c.reference);
        // A new instance per case: the mode stays decided for an instance's life.
        JP2Component deco(kImageDecompressorComponentType);
        const JP2Sample s = SplitJP2File(JP2Fixture(c.file));
        ASSERT_TRUE(s.ok);
        JP2DecodeOptions o;
        o.depth = c.components == 4 ? 32 : 24;
        o.scale = c.scale;
        const JP2DecodeResult r = DecodeJP2(deco.instance(), s, c.width, c.height, o);
        ASSERT_EQ(r.prepare, kErrNone);
        ASSERT_EQ(r.decode, kErrNone);
        EXPECT_EQ(r.caps.flags, c.capsFlags);
        const std::vector<uint8_t> planar = JP2Fixture(c.reference);
        const int components = c.components;
        const size_t plane = planar.size() / components;
        // The reference's size at the reduction: the requested buffer shows it.
        int w = c.width, h = c.height;
        if (c.capsFlags == kCodeStreamFlags) {
            w = r.displayable.right;
            h = r.displayable.bottom;
            EXPECT_EQ(r.requestedWidth, (w / 16) * 16 + 16);
            EXPECT_EQ(r.requestedHeight, (h / 16) * 16 + 16);
            EXPECT_EQ(r.caps.bandMin, r.requestedHeight);
        }
        ASSERT_EQ(static_cast<size_t>(w) * h, plane);
        EXPECT_EQ(r.Packed(w, h), PlanarToARGB(planar, w, h, components));
    }
}

TEST(JP2Decompressor, GreyDestinationHoldsInvertedSamples) {
    JP2Component deco(kImageDecompressorComponentType);
    const JP2Sample s = SplitJP2File(JP2Fixture("grey.j2k"));
    JP2DecodeOptions o;
    o.format = 40;
    o.depth = 40;
    const JP2DecodeResult r = DecodeJP2(deco.instance(), s, 64, 48, o);
    ASSERT_EQ(r.decode, kErrNone);
    EXPECT_EQ(r.caps.wantedPixelSize, 40);
    std::vector<uint8_t> expected = JP2Fixture("grey.src.raw");
    for (uint8_t& v : expected)
        v = static_cast<uint8_t>(255 - v);
    EXPECT_EQ(r.Packed(64, 48), expected);
}

TEST(JP2Decompressor, ReversibleFramesEqualTheirSources) {
    JP2Component deco(kImageDecompressorComponentType);
    const JP2DecodeResult r = DecodeJP2(deco.instance(), SplitJP2File(JP2Fixture("rgb.j2k")), 64, 48);
    ASSERT_EQ(r.decode, kErrNone);
    const std::vector<uint8_t> rgb = JP2Fixture("rgb.src.raw");
    const std::vector<uint8_t> argb = r.Packed(64, 48);
    ASSERT_EQ(argb.size(), rgb.size() / 3 * 4);
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        ASSERT_EQ(argb[4 * i], 0xFF);
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(argb[4 * i + 1 + c], rgb[3 * i + c]) << "pixel " << i;
    }
}

TEST(JP2Decompressor, LossyFramesAgreeWithFFmpeg) {
    const struct {
        const char* file;
        const char* ffmpeg;
        int components;
    } cases[] = {
        {"rgb_lossy.j2k", "rgb_lossy.ffmpeg.raw", 3},
        {"layers.j2k", "layers.ffmpeg.raw", 3},
        {"grey_lossy.j2k", "grey_lossy.ffmpeg.raw", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        JP2Component deco(kImageDecompressorComponentType);
        const JP2DecodeResult r = DecodeJP2(deco.instance(), SplitJP2File(JP2Fixture(c.file)), 64, 48);
        ASSERT_EQ(r.decode, kErrNone);
        const std::vector<uint8_t> argb = r.Packed(64, 48);
        std::vector<uint8_t> ours;
        for (size_t i = 0; i < argb.size(); i += 4)
            for (int k = 0; k < c.components; ++k)
                ours.push_back(argb[i + 1 + k]);
        EXPECT_GE(PSNR(ours, JP2Fixture(c.ffmpeg)), 50.0);
    }
}

// JP2 mode: a 16-bit image and one with sub-sampled components, read through the file reader.
TEST(JP2Decompressor, FileModeDrawsDeepAndSubSampledImages) {
    {
        JP2Component deco(kImageDecompressorComponentType);
        const JP2DecodeResult r = DecodeJP2(deco.instance(), SplitJP2File(JP2Fixture("rgb16.jp2")), 64, 48);
        ASSERT_EQ(r.decode, kErrNone);
        EXPECT_EQ(r.caps.flags, kFileFlags);
        const std::vector<uint8_t> src = JP2Fixture("rgb16.src.raw");  // rgb48be
        const std::vector<uint8_t> argb = r.Packed(64, 48);
        ASSERT_EQ(argb.size(), src.size() / 6 * 4);
        for (size_t i = 0; i < src.size() / 6; ++i) {
            for (int c = 0; c < 3; ++c) {
                const int v16 = src[6 * i + 2 * c] << 8 | src[6 * i + 2 * c + 1];
                const int v8 = (v16 + 128) >> 8;
                ASSERT_NEAR(argb[4 * i + 1 + c], std::min(v8, 255), 1) << "pixel " << i;
            }
        }
    }
    {
        JP2Component deco(kImageDecompressorComponentType);
        const JP2DecodeResult r = DecodeJP2(deco.instance(), SplitJP2File(JP2Fixture("sub420.jp2")), 64, 48);
        ASSERT_EQ(r.decode, kErrNone);
        EXPECT_EQ(r.caps.flags, kFileFlags);
        // Its header says sYCC: drawn as RGB, the halved chroma spread over 2 x 2 pixels, as ffmpeg
        // draws it (by PSNR: the conversions round their own ways).
        const std::vector<uint8_t> argb = r.Packed(64, 48);
        std::vector<uint8_t> ours;
        for (size_t i = 0; i < argb.size(); i += 4)
            ours.insert(ours.end(), argb.begin() + static_cast<long>(i) + 1,
                        argb.begin() + static_cast<long>(i) + 4);
        const std::vector<uint8_t> theirs = JP2Fixture("sub420.ffmpeg.raw");
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_GE(PSNR(ours, theirs), 45.0);
    }
}

// 'mjp2' movies written by ffmpeg: descriptions without 'jp2h', every sample a whole JP2 file. The
// file's own header box decides (sYCC with sub-sampled chroma goes through the file reader and is
// drawn as RGB; RGB is read as a code-stream from its 'jp2c' box), and every frame agrees with
// ffmpeg's decoding (by PSNR: ffmpeg's YCbCr to RGB rounds its own way).
TEST(JP2Decompressor, MoviesWrittenByFfmpeg) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const struct {
        const char* movie;
        const char* firstSample;
        const char* ffmpeg;
    } cases[] = {{"ffmpeg_yuv420.mov", "ffmpeg_yuv420.jp2", "ffmpeg_yuv420.ffmpeg.raw"},
                 {"ffmpeg_rgb.mov", "ffmpeg_rgb.jp2", "ffmpeg_rgb.ffmpeg.raw"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movie);
        Movie movie = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&movie, JP2FixturePath(c.movie).c_str(), 0), kErrNone);
        Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
        Handle desc = NewHandle(0);
        GetMediaSampleDescription(media, 1, desc);
        Handle none = nullptr;
        EXPECT_NE(GetImageDescriptionExtension(reinterpret_cast<ImageDescriptionHandle>(desc), &none,
                                               FourCC("jp2h"), 1),
                  kErrNone);
        Handle data = NewHandle(0);
        SInt32 size = 0;
        ASSERT_EQ(
            GetMediaSample(media, data, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
            kErrNone);
        std::vector<uint8_t> sample(reinterpret_cast<uint8_t*>(*data),
                                    reinterpret_cast<uint8_t*>(*data) + GetHandleSize(data));
        EXPECT_EQ(sample, JP2Fixture(c.firstSample));
        StoreBE32(reinterpret_cast<uint8_t*>(*desc) + 44, static_cast<uint32_t>(sample.size()));
        std::vector<uint8_t> argb(64 * 48 * 4);
        {
            GWorldPtr world = nullptr;
            const Rect bounds{0, 0, 48, 64};
            ASSERT_EQ(VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0,
                                         reinterpret_cast<Ptr>(argb.data()), 64 * 4),
                      kErrNone);
            EXPECT_EQ(DecompressImage(reinterpret_cast<Ptr>(sample.data()),
                                      reinterpret_cast<ImageDescriptionHandle>(desc), GetGWorldPixMap(world),
                                      nullptr, nullptr, kSrcCopyMode, nullptr),
                      kErrNone);
            DisposeGWorld(world);
        }
        std::vector<uint8_t> ours;
        for (size_t i = 0; i < argb.size(); i += 4)
            ours.insert(ours.end(), argb.begin() + static_cast<long>(i) + 1,
                        argb.begin() + static_cast<long>(i) + 4);
        const std::vector<uint8_t> theirs = JP2Fixture(c.ffmpeg);
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_GE(PSNR(ours, theirs), 45.0);
        DisposeHandle(data);
        DisposeHandle(desc);
        DisposeMovie(movie);
    }
}

TEST(JP2Decompressor, DataLoadingProcedure) {
    const JP2Sample s = SplitJP2File(JP2Fixture("levels6.j2k"));  // 4601 bytes: one step of 32,768
    {
        JP2Component deco(kImageDecompressorComponentType);
        JP2DecodeOptions o;
        o.useDataProc = true;
        o.dataProcStatus = -39;  // end of data is not a failure
        const JP2DecodeResult r = DecodeJP2(deco.instance(), s, 96, 64, o);
        EXPECT_EQ(r.decode, kErrNone);
        EXPECT_EQ(r.dataCalls, 1);
        EXPECT_EQ(r.Packed(96, 64), PlanarToARGB(JP2Fixture("levels6.opj.raw"), 96, 64, 3));
    }
    {
        JP2Component deco(kImageDecompressorComponentType);
        JP2DecodeOptions o;
        o.useDataProc = true;
        o.dataProcStatus = kErrParam;
        EXPECT_EQ(DecodeJP2(deco.instance(), s, 96, 64, o).decode, kErrParam);
    }
}

// Damaged frames fail with -8969 instead of drawing nothing and answering success.
TEST(JP2Decompressor, DamagedFramesFail) {
    const std::vector<uint8_t> good = JP2Fixture("rgb_lossy.j2k");
    struct Damage {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> cases;
    cases.push_back({"truncated after the main header", {good.begin(), good.begin() + 120}});
    {
        std::vector<uint8_t> b = good;
        for (size_t i = 200; i < b.size(); i += 7)
            b[i] ^= 0xA5;
        cases.push_back({"tile data scrambled", b});
    }
    {
        std::vector<uint8_t> b = good;
        b.resize(b.size() / 2);
        cases.push_back({"half the tile data", b});
    }
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        JP2Component deco(kImageDecompressorComponentType);
        JP2Sample s;
        s.sample = d.bytes;
        const JP2DecodeResult r = DecodeJP2(deco.instance(), s, 64, 48);
        EXPECT_EQ(r.prepare, kErrNone);
        EXPECT_NE(r.decode, kErrNone);
    }
}

TEST(JP2Decompressor, SampleSmallerThanItsBoxHeaderFails) {
    const JP2Sample s = SplitJP2File(JP2Fixture("rgb.jp2"));
    JP2Component deco(kImageDecompressorComponentType);
    JP2DecodeOptions o;
    o.bufferSize = static_cast<int32_t>(s.sample.size());
    ASSERT_EQ(DecodeJP2(deco.instance(), s, 64, 48, o).decode, kErrNone);  // the mode is decided
    JP2Sample tiny = s;
    tiny.sample.resize(6);
    EXPECT_EQ(DecodeJP2(deco.instance(), tiny, 64, 48).decode, kErrCodecBadData);
}

TEST(JP2Decompressor, DiscardLevelKeyDropsResolutions) {
    const JP2Sample s = SplitJP2File(JP2Fixture("levels6.j2k"));
    {
        ScopedAccessKey key("jp2DiscardLevel", "2");
        JP2Component deco(kImageDecompressorComponentType);
        const JP2DecodeResult r = DecodeJP2(deco.instance(), s, 96, 64);  // drawn at full size
        ASSERT_EQ(r.decode, kErrNone);
        EXPECT_EQ(r.displayable.right, 24);
        EXPECT_EQ(r.displayable.bottom, 16);
        EXPECT_EQ(r.Packed(24, 16), PlanarToARGB(JP2Fixture("levels6.r2.opj.raw"), 24, 16, 3));
    }
    {
        ScopedAccessKey key("jp2DiscardLevel", "6");  // not below the 6 levels: ignored
        JP2Component deco(kImageDecompressorComponentType);
        const JP2DecodeResult r = DecodeJP2(deco.instance(), s, 96, 64);
        ASSERT_EQ(r.decode, kErrNone);
        EXPECT_EQ(r.displayable.right, 96);
    }
}

TEST(JP2Decompressor, MediaKeyValues) {
    unsigned char name[256];
    JP2KeyName("jp2KeyTest", name);
    unsigned char text[8] = {};
    int32_t number = 7;
    EXPECT_EQ(GetMediaKeyValue(text, sizeof text, name), -1);
    EXPECT_EQ(MyGetMediaKeyValue(name, &number), -1);
    ScopedAccessKey first("jp2KeyTest", "12"), second("jp2KeyTest", "3456789012");
    EXPECT_EQ(GetMediaKeyValue(text, sizeof text, name), kErrNone);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]),
              "3456789");  // the last, cut to 7
    EXPECT_EQ(MyGetMediaKeyValue(name, &number), kErrNone);
    EXPECT_EQ(number, -838178284);  // 3456789012 wrapped to 32 bits, as the conversion gives it
}

// A header the walk cannot follow leaves the mode undecided and the base's capabilities; with no
// 'jp2h' extension to build a file from, the frame is refused with -108.
TEST(JP2Decompressor, HeaderBeyondTheWalkLeavesTheModeUndecided) {
    std::vector<uint8_t> b = JP2Fixture("rgb_lossy.j2k");
    std::vector<uint8_t> com = {0xFF, 0x64, 0x02, 0x5C, 0x00, 0x01};  // 600 bytes of comment
    com.resize(2 + 0x25C, 'c');
    b.insert(b.begin() + 2, com.begin(), com.end());
    JP2Component deco(kImageDecompressorComponentType);
    JP2Sample s;
    s.sample = b;
    const JP2DecodeResult r = DecodeJP2(deco.instance(), s, 64, 48);
    EXPECT_EQ(r.prepare, kErrNone);
    EXPECT_NE(r.caps.flags, 0x08800040);
    EXPECT_EQ(r.requestedWidth, 0);
    EXPECT_EQ(r.decode, kErrMemFull);
}

TEST(JP2Decompressor, AnswersItsVersionAndCodecInfo) {
    JP2Component deco(kImageDecompressorComponentType);
    EXPECT_EQ(CallComponentVersion(deco.instance()), 0x2000A);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(deco.instance(), nullptr), kErrParam);
    ASSERT_EQ(ImageCodecGetCodecInfo(deco.instance(), &info), kErrNone);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.bytes + 1), info.bytes[0]), "JPEG 2000");
    // The compressed size: a 'jp2c' box's own length, else the buffer's.
    std::vector<uint8_t> sample = SplitJP2File(JP2Fixture("rgb.jp2")).sample;
    const int32_t boxLength = static_cast<int32_t>(sample.size());
    sample.resize(sample.size() + 100, 0);
    int32_t size = -1;
    EXPECT_EQ(ImageCodecGetCompressedImageSize(deco.instance(), nullptr, reinterpret_cast<Ptr>(sample.data()),
                                               static_cast<int32_t>(sample.size()), nullptr, nullptr),
              kErrParam);
    ASSERT_EQ(ImageCodecGetCompressedImageSize(deco.instance(), nullptr, reinterpret_cast<Ptr>(sample.data()),
                                               static_cast<int32_t>(sample.size()), nullptr, &size),
              kErrNone);
    EXPECT_EQ(size, boxLength);
    ASSERT_EQ(ImageCodecGetCompressedImageSize(deco.instance(), nullptr, reinterpret_cast<Ptr>(sample.data()),
                                               20, nullptr, &size),
              kErrNone);
    EXPECT_EQ(size, 20);  // the box's length would run past the buffer
    for (int16_t selector : {0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206})
        EXPECT_EQ(CallComponentCanDo(deco.instance(), selector), 1) << selector;
}

}  // namespace
}  // namespace vistrel::test
