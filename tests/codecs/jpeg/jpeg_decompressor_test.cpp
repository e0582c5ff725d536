// The JPEG decompressor component against outside truth: libjpeg-turbo's decode of every
// fixture (and of each field of the Motion-JPEG frames, woven here), ffmpeg's '2vuy', and the
// coefficients libjpeg reads from progressive files; every destination format against the
// engine's own MCU loop byte for byte; the preparation's answers, clips, data loading,
// progress, queued frames' tables, sizes and description equivalence.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bundle/bundle.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_progressive.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/codecs/jpeg/jpeg_reference.h"
#include "tests/support/icm_support.h"
#include "tests/support/jpeg_component.h"
#include "tests/support/jpeg_engine_frame.h"

namespace {

using jpeg_reference::ReadFixture;
using vistrel::test::Atom;
using vistrel::test::JPEGComponentOptions;
using vistrel::test::JPEGComponentResult;
using vistrel::test::JPEGDecompressor;

constexpr OSType kJPEG = FourCC("jpeg");

// The destination's pixels row by row without padding.
std::vector<uint8_t> Packed(const JPEGComponentResult& r, int width, int height, int bpp) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * bpp);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.data() + static_cast<size_t>(y) * width * bpp,
                    r.pixels.data() + static_cast<size_t>(y) * r.rowBytes, static_cast<size_t>(width) * bpp);
    return out;
}

void ExpectARGBNear(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, double floor,
                    const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    EXPECT_EQ(jpeg_reference::MaxDifference(got, want, 0, 4), 0) << what << " alpha";
    for (int ch = 1; ch < 4; ++ch)
        EXPECT_GE(jpeg_reference::PSNR(got, want, ch, 4), floor) << what << " channel " << ch;
}

// The component opens with the plain kernels (ppcf 0) or the vector ones.
struct Kernels {
    explicit Kernels(SInt32 features) { VYSetGestalt(FourCC("ppcf"), features); }
    ~Kernels() { VYUndefineGestalt(FourCC("ppcf")); }
};

// ---- Every fixture, as ARGB, against libjpeg-turbo -------------------------------------------

struct Fixture {
    const char* file;
    OSType subtype;
    const char* reference;
};

void PrintTo(const Fixture& f, std::ostream* os) {
    *os << f.file;
}

class ComponentARGB : public ::testing::TestWithParam<Fixture> {};

TEST_P(ComponentARGB, MatchesLibjpegTurbo) {
    const Fixture& f = GetParam();
    std::vector<uint8_t> want;
    int width = 0, height = 0;
    ASSERT_TRUE(jpeg_reference::Decode(ReadFixture(f.reference), TJPF_ARGB, &want, &width, &height));
    for (SInt32 features : {0, 0x10}) {
        Kernels kernels(features);
        JPEGDecompressor codec(f.subtype);
        JPEGComponentOptions o;
        o.subtype = f.subtype;
        const JPEGComponentResult r = codec.Decode(ReadFixture(f.file), width, height, o);
        ASSERT_EQ(r.prepare, kErrNone);
        ASSERT_EQ(r.decode, kErrNone) << f.file;
        EXPECT_EQ(r.caps.bandMin, f.subtype == kJPEG ? 16 : height);
        EXPECT_EQ(r.caps.wantedPixelSize, 32);
        ExpectARGBNear(Packed(r, width, height, 4), want, 45.0, f.file);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ComponentARGB,
    ::testing::Values(
        Fixture{"420.jpg", kJPEG, "420.jpg"}, Fixture{"422.jpg", kJPEG, "422.jpg"},
        Fixture{"444.jpg", kJPEG, "444.jpg"}, Fixture{"440.jpg", kJPEG, "440.jpg"},
        Fixture{"grey.jpg", kJPEG, "grey.jpg"}, Fixture{"grey_s22.jpg", kJPEG, "grey_s22.jpg"},
        Fixture{"dc_grey.jpg", kJPEG, "dc_grey.jpg"}, Fixture{"restart_1b.jpg", kJPEG, "restart_1b.jpg"},
        Fixture{"restart_2b.jpg", kJPEG, "restart_2b.jpg"},
        Fixture{"big_restart.jpg", kJPEG, "big_restart.jpg"},
        Fixture{"optimised.jpg", kJPEG, "optimised.jpg"},
        Fixture{"optimised_q100.jpg", kJPEG, "optimised_q100.jpg"},
        Fixture{"odd_420.jpg", kJPEG, "odd_420.jpg"}, Fixture{"odd_422.jpg", kJPEG, "odd_422.jpg"},
        Fixture{"grey_odd.jpg", kJPEG, "grey_odd.jpg"}, Fixture{"420_100x50.jpg", kJPEG, "420_100x50.jpg"},
        Fixture{"420_17x17.jpg", kJPEG, "420_17x17.jpg"}, Fixture{"411.jpg", kJPEG, "411.jpg"},
        Fixture{"progressive.jpg", kJPEG, "progressive.jpg"},
        Fixture{"prog_420_33.jpg", kJPEG, "prog_420_33.jpg"},
        Fixture{"prog_grey_33.jpg", kJPEG, "prog_grey_33.jpg"},
        Fixture{"prog_restart.jpg", kJPEG, "prog_restart.jpg"},
        Fixture{"prog_approx.jpg", kJPEG, "prog_approx.jpg"},
        Fixture{"prog_bands.jpg", kJPEG, "prog_bands.jpg"}, Fixture{"420.mjpa", FourCC("mjpa"), "420.jpg"},
        Fixture{"restart_2b.mjpa", FourCC("mjpa"), "restart_2b.jpg"},
        Fixture{"420.mjpb", FourCC("mjpb"), "420.jpg"}, Fixture{"420_nodht.mjpb", FourCC("mjpb"), "420.jpg"}),
    [](const ::testing::TestParamInfo<Fixture>& info) {
        std::string name = info.param.file;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// ---- Picture edges and colour spaces, against libjpeg-turbo ------------------------------------

// Frames made by outside tools at the shapes where edges and colours go wrong
// (tests/data/codecs/jpeg/make_edge_fixtures.sh, and plain CMYK from libjpeg-turbo's compressor),
// decoded by the component and by libjpeg-turbo (accurate DCT, chroma replicated). The two inverse
// DCTs round differently, so every row is compared by PSNR per channel, over the whole picture and
// over its last column and its last row alone (where an edge sample taken wrongly shows). 'cmyk'
// destinations hold each of libjpeg's C, M, Y and K inverted.
enum class Source { kFile, kPlainCMYK, kPlainCMYKNoAdobe, kPlainCMYKProgressive };

struct EdgeCase {
    const char* what;
    Source source;
    const char* file;  // kFile
    bool cmyk;         // drawn as 'cmyk', against libjpeg's CMYK
    double floor;      // dB
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.what;
}

// A 37 x 29 CMYK picture of ramps.
std::vector<uint8_t> CMYKPicture() {
    std::vector<uint8_t> p(37 * 29 * 4);
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 37; ++x) {
            uint8_t* q = p.data() + (y * 37 + x) * 4;
            q[0] = static_cast<uint8_t>(x * 7);
            q[1] = static_cast<uint8_t>(y * 9);
            q[2] = static_cast<uint8_t>(255 - x * 5);
            q[3] = static_cast<uint8_t>((x + y) * 4);
        }
    return p;
}

std::vector<uint8_t> EdgeData(const EdgeCase& c) {
    if (c.source == Source::kFile) return ReadFixture(c.file);
    std::vector<uint8_t> out;
    EXPECT_TRUE(jpeg_reference::CompressPlainCMYK(CMYKPicture(), 37, 29,
                                                  c.source == Source::kPlainCMYKProgressive,
                                                  c.source != Source::kPlainCMYKNoAdobe, &out));
    return out;
}

class EdgesAndColours : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgesAndColours, MatchLibjpegTurbo) {
    const EdgeCase& c = GetParam();
    const std::vector<uint8_t> data = EdgeData(c);
    std::vector<uint8_t> want;
    int width = 0, height = 0;
    ASSERT_TRUE(jpeg_reference::Decode(data, c.cmyk ? TJPF_CMYK : TJPF_ARGB, &want, &width, &height));
    if (c.cmyk) {
        for (uint8_t& v : want)
            v = static_cast<uint8_t>(255 - v);
    }
    for (SInt32 features : {0, 0x10}) {
        Kernels kernels(features);
        JPEGDecompressor codec(kJPEG);
        JPEGComponentOptions o;
        if (c.cmyk) {
            o.format = FourCC("cmyk");
            o.depth = 32;
            o.extensions = Atom(FourCC("cspc"), {'c', 'm', 'y', 'k'});
        }
        const JPEGComponentResult r =
            codec.Decode(data, static_cast<int16_t>(width), static_cast<int16_t>(height), o);
        ASSERT_EQ(r.decode, kErrNone) << c.what;
        const std::vector<uint8_t> got = Packed(r, width, height, 4);
        ASSERT_EQ(got.size(), want.size());
        if (!c.cmyk) {
            EXPECT_EQ(jpeg_reference::MaxDifference(got, want, 0, 4), 0) << c.what << " alpha";
        }
        for (int ch = c.cmyk ? 0 : 1; ch < 4; ++ch) {
            EXPECT_GE(jpeg_reference::RegionPSNR(got, want, width, 4, ch, 0, width, 0, height), c.floor)
                << "channel " << ch;
            EXPECT_GE(jpeg_reference::RegionPSNR(got, want, width, 4, ch, width - 1, width, 0, height),
                      c.floor)
                << "channel " << ch << " last column";
            EXPECT_GE(jpeg_reference::RegionPSNR(got, want, width, 4, ch, 0, width, height - 1, height),
                      c.floor)
                << "channel " << ch << " last row";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, EdgesAndColours,
    ::testing::Values(
        EdgeCase{"1x1 4:2:0", Source::kFile, "odd_1x1_420.jpg", false, 45.0},
        EdgeCase{"1x1 4:2:2", Source::kFile, "odd_1x1_422.jpg", false, 45.0},
        EdgeCase{"333x222 4:2:0", Source::kFile, "odd_333x222_420.jpg", false, 40.0},
        EdgeCase{"333x222 4:2:2", Source::kFile, "odd_333x222_422.jpg", false, 40.0},
        EdgeCase{"333x222 4:2:0 by ffmpeg", Source::kFile, "odd_333x222_ffmpeg.jpg", false, 40.0},
        EdgeCase{"101x75 4:2:2 Motion-JPEG sample by ffmpeg", Source::kFile, "odd_101x75_422.jpg", false,
                 40.0},
        EdgeCase{"4:1:1 progressive", Source::kFile, "411_progressive.jpg", false, 40.0},
        EdgeCase{"RGB (Adobe transform 0)", Source::kFile, "rgb.jpg", false, 40.0},
        EdgeCase{"YCCK by ImageMagick", Source::kFile, "ycck.jpg", true, 40.0},
        EdgeCase{"YCCK progressive by ImageMagick", Source::kFile, "ycck_progressive.jpg", true, 40.0},
        EdgeCase{"plain CMYK (Adobe transform 0)", Source::kPlainCMYK, nullptr, true, 40.0},
        EdgeCase{"plain CMYK without an Adobe segment", Source::kPlainCMYKNoAdobe, nullptr, true, 40.0},
        EdgeCase{"plain CMYK progressive", Source::kPlainCMYKProgressive, nullptr, true, 40.0}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// ---- '2vuy' against ffmpeg -----------------------------------------------------------------

TEST(ComponentTwoVuy, MatchesFfmpegUyvy422) {
    for (const char* name : {"420", "422", "444", "440"}) {
        const std::vector<uint8_t> want = ReadFixture(std::string(name) + ".uyvy");
        JPEGDecompressor codec(kJPEG);
        JPEGComponentOptions o;
        o.format = FourCC("2vuy");
        const JPEGComponentResult r = codec.Decode(ReadFixture(std::string(name) + ".jpg"), 64, 48, o);
        ASSERT_EQ(r.decode, kErrNone) << name;
        EXPECT_EQ(r.wanted, (std::vector<OSType>{FourCC("2vuy"), FourCC("yuvu"), FourCC("yuvs"),
                                                 FourCC("r408"), FourCC("v408")}));
        const std::vector<uint8_t> got = Packed(r, 64, 48, 2);
        EXPECT_GE(jpeg_reference::PSNR(got, want, 1, 2), 40.0) << name << " Y";
        EXPECT_GE(jpeg_reference::PSNR(got, want, 0, 4), 40.0) << name << " Cb";
        EXPECT_GE(jpeg_reference::PSNR(got, want, 2, 4), 40.0) << name << " Cr";
    }
}

// ---- Every destination format and scale against the engine's MCU loop ------------------------

// What the engine draws for a whole frame (rows of whole MCUs), cropped to w x h pixels.
std::vector<uint8_t> EngineImage(const std::vector<uint8_t>& data, OSType format, Fixed scale, int w, int h) {
    JPEGEngineFrame frame(kJPEG, 0);
    EXPECT_EQ(frame.Parse(data.data(), data.size()), kErrNone);
    std::vector<uint8_t> pixels;
    SInt32 rowBytes = 0;
    JPEGEngineFrame::Output out;
    out.format = format;
    out.scale = scale;
    EXPECT_EQ(frame.Decode(out, &pixels, &rowBytes), kErrNone);
    return JPEGCropToImage(pixels, rowBytes, w, h, vistrel::test::JPEGTestBytesPerPixel(format));
}

TEST(ComponentFormats, EveryFormatAndEdgeAsTheEngineDrawsIt) {
    Kernels plain(0);
    const OSType formats[] = {
        32, 16, FourCC("2vuy"), FourCC("yuvs"), FourCC("yuvu"), FourCC("r408"), FourCC("v408")};
    struct Image {
        const char* file;
        int w, h;
    };
    // 100x50 4:2:0: six whole MCUs and 4 columns across, three MCU rows and 2 lines down;
    // 17x17: one whole MCU and a column, one MCU row and a line.
    for (const Image& im :
         {Image{"420_100x50.jpg", 100, 50}, Image{"420_17x17.jpg", 17, 17}, Image{"odd_422.jpg", 37, 29},
          Image{"444.jpg", 64, 48}, Image{"grey_odd.jpg", 40, 24}}) {
        const std::vector<uint8_t> data = ReadFixture(im.file);
        for (OSType format : formats) {
            const int bpp = vistrel::test::JPEGTestBytesPerPixel(format);
            JPEGDecompressor codec(kJPEG);
            JPEGComponentOptions o;
            o.format = format;
            o.extraRowBytes = 12;
            const JPEGComponentResult r =
                codec.Decode(data, static_cast<int16_t>(im.w), static_cast<int16_t>(im.h), o);
            ASSERT_EQ(r.decode, kErrNone) << im.file << " " << format;
            const bool pairs = bpp == 2 && format != 16;
            // The 4:2:2 formats end an odd width with a whole pair.
            const int w = pairs ? (im.w + 1) & ~1 : im.w;
            EXPECT_EQ(Packed(r, w, im.h, bpp), EngineImage(data, format, 0x10000, w, im.h))
                << im.file << " format " << format;
            // Nothing is drawn beyond the image (the padding of each row stays clear).
            for (int y = 0; y < im.h; ++y)
                for (int x = w * bpp; x < r.rowBytes; ++x)
                    ASSERT_EQ(r.pixels[static_cast<size_t>(y) * r.rowBytes + x], 0) << im.file << " " << y;
        }
    }
}

TEST(ComponentScale, DoubleAndQuarterSize) {
    Kernels plain(0);
    const std::vector<uint8_t> data = ReadFixture("420_100x50.jpg");
    const MatrixRecord twice{{{0x20000, 0, 0}, {0, 0x20000, 0}, {0, 0, 0x40000000}}};
    const MatrixRecord quarter{{{0x4000, 0, 0}, {0, 0x4000, 0}, {0, 0, 0x40000000}}};
    for (OSType format : {OSType{32}, FourCC("2vuy")}) {
        const int bpp = vistrel::test::JPEGTestBytesPerPixel(format);
        {
            JPEGDecompressor codec(kJPEG);
            JPEGComponentOptions o;
            o.format = format;
            o.matrix = &twice;
            o.extraRowBytes = 8;
            const JPEGComponentResult r = codec.Decode(data, 100, 50, o);
            ASSERT_EQ(r.decode, kErrNone);
            ASSERT_EQ(r.width, 200);
            EXPECT_EQ(Packed(r, 200, 100, bpp), EngineImage(data, format, 0x20000, 200, 100)) << format;
        }
        {
            JPEGDecompressor codec(kJPEG);
            JPEGComponentOptions o;
            o.format = format;
            o.matrix = &quarter;
            o.extraRowBytes = 8;
            const JPEGComponentResult r = codec.Decode(data, 100, 50, o);
            ASSERT_EQ(r.decode, kErrNone);
            ASSERT_EQ(r.width, 25);
            ASSERT_EQ(r.height, 13);
            // Every fourth pixel of every fourth line of the full-size image (the 4:2:2 format
            // in pairs: the luma of pixels 8k and 8k + 4, the chroma of the first).
            const std::vector<uint8_t> full = EngineImage(data, format, 0x10000, 100, 50);
            const int w = bpp == 2 ? 26 : 25;
            std::vector<uint8_t> want(static_cast<size_t>(w) * 13 * bpp);
            for (int y = 0; y < 13; ++y) {
                const uint8_t* s = full.data() + static_cast<size_t>(4 * y) * 100 * bpp;
                uint8_t* d = want.data() + static_cast<size_t>(y) * w * bpp;
                if (bpp == 2) {
                    for (int k = 0; k < 13; ++k) {
                        std::memcpy(d + 4 * k, s + 16 * k, 4);
                        d[4 * k + 3] = 8 * k + 4 < 100 ? s[16 * k + 9] : s[16 * k + 3];
                    }
                } else {
                    for (int x = 0; x < 25; ++x)
                        std::memcpy(d + 4 * x, s + 16 * x, 4);
                }
            }
            // The last pair's second pixel (beyond the 100 columns) is not compared.
            std::vector<uint8_t> got = Packed(r, w, 13, bpp);
            if (bpp == 2)
                for (int y = 0; y < 13; ++y)
                    got[static_cast<size_t>(y) * w * 2 + 51] = want[static_cast<size_t>(y) * w * 2 + 51];
            EXPECT_EQ(got, want) << format;
            for (int y = 0; y < r.height; ++y)
                for (int x = w * bpp; x < r.rowBytes; ++x)
                    ASSERT_EQ(r.pixels[static_cast<size_t>(y) * r.rowBytes + x], 0) << y;
        }
    }
}

// ---- Progressive coefficients against jpeg_read_coefficients --------------------------------

TEST(ProgressiveCoefficients, EqualLibjpegs) {
    for (const char* name : {"progressive.jpg", "prog_420_33.jpg", "prog_grey_33.jpg", "prog_restart.jpg",
                             "prog_approx.jpg", "prog_bands.jpg"}) {
        const std::vector<uint8_t> data = ReadFixture(name);
        jpeg_reference::Coefficients want;
        ASSERT_TRUE(jpeg_reference::CoefficientsOf(data, &want)) << name;
        JPEGEngineFrame frame(kJPEG, 0);
        ASSERT_EQ(frame.Parse(data.data(), data.size()), kErrNone) << name;
        JPEGDGlobals* g = frame.globals();
        ASSERT_TRUE(g->progressive);
        ASSERT_EQ(JPEGReadProgressiveFrame(g, frame.width(), frame.height(), nullptr, 0), kErrNone) << name;
        const JPEGProgressiveState& ps = g->progressiveState;
        for (int c = 0; c < want.components; ++c) {
            const int h = ps.sampling[c] >> 4, v = ps.sampling[c] & 15;
            for (int r = 0; r < want.heightInBlocks[c]; ++r) {
                for (int col = 0; col < want.widthInBlocks[c]; ++col) {
                    const size_t index = static_cast<size_t>(
                        (col % h) + h * ((r % v) + v * ((col / h) + (r / v) * ps.mcusAcross)));
                    const SInt16* ours = ps.store[c] + 64 * index;
                    const int16_t* theirs =
                        want.blocks[c].data() + (static_cast<size_t>(r) * want.widthInBlocks[c] + col) * 64;
                    for (int z = 0; z < 64; ++z)
                        ASSERT_EQ(ours[z], theirs[JPEGNaturalIndex(z)])
                            << name << " component " << c << " block " << r << "," << col << " zigzag " << z;
                }
            }
        }
        JPEGFreeProgressiveStores(g);
    }
}

// The drawing side of the stores: each stored block comes out dequantised in natural order with
// the row count of its last row holding a value, whichever zigzag places hold values (each of
// the four places a word of the store holds, the extremes of 16 bits, full and empty blocks),
// against each value worked out alone; a value beyond 16 bits once dequantised fails the MCU.
TEST(ProgressiveCoefficients, DrawnBlocksHoldEveryStoredValueDequantised) {
    std::vector<std::array<SInt16, 64>> blocks;
    blocks.push_back({});  // empty
    for (int z = 0; z < 64; ++z) {
        std::array<SInt16, 64> b{};
        b[z] = static_cast<SInt16>(z % 2 ? -z - 1 : z + 1);
        blocks.push_back(b);
    }
    for (int lane = 0; lane < 4; ++lane) {  // one place of every four
        std::array<SInt16, 64> b{};
        for (int z = lane; z < 64; z += 4)
            b[z] = static_cast<SInt16>(lane + 1);
        blocks.push_back(b);
    }
    std::array<SInt16, 64> extremes{}, full{};
    for (int z = 0; z < 64; ++z) {
        extremes[z] = z % 3 == 0 ? -32768 : z % 3 == 1 ? 32767 : 1;
        full[z] = static_cast<SInt16>(z * 37 - 1000);
    }
    blocks.push_back(extremes);
    blocks.push_back(full);

    auto g = std::make_unique<JPEGDGlobals>();
    g->componentCount = 1;
    JPEGProgressiveState& ps = g->progressiveState;
    ps.blocksPerMCU[0] = 1;
    JPEGQuantTable qt{};
    for (int n = 0; n < 64; ++n)
        qt.entries[n] = static_cast<UInt16>(1 + n % 8);
    qt.shift = 3;  // every product fits 16 bits once shifted
    ps.outputQuantTable[0] = &qt;
    std::vector<SInt16> store;
    for (const auto& b : blocks)
        store.insert(store.end(), b.begin(), b.end());
    ps.cursor[0] = store.data();
    ps.storeEnd[0] = store.data() + store.size();
    for (size_t i = 0; i < blocks.size(); ++i) {
        alignas(16) SInt16 out[64];
        std::memset(out, 0x5A, sizeof out);
        UInt8 counts[2] = {9, 9};
        ASSERT_EQ(ExtractBufferedBlocks(g.get(), out, counts), 0) << i;
        int lastRow = 0;
        for (int z = 0; z < 64; ++z) {
            const int n = JPEGNaturalIndex(z);
            const SInt64 want = (SInt64{blocks[i][z]} * qt.entries[n] + 4) >> 3;
            ASSERT_EQ(out[n], want) << "block " << i << " zigzag " << z;
            if (blocks[i][z] != 0) lastRow = std::max(lastRow, n / 8);
        }
        EXPECT_EQ(counts[0], lastRow + 1) << i;
        EXPECT_EQ(counts[1], 0) << i;
    }
    // Used up: the next MCU fails.
    alignas(16) SInt16 out[64];
    UInt8 counts[2];
    EXPECT_EQ(ExtractBufferedBlocks(g.get(), out, counts), -1);
    // 4,096 times 8 does not fit 16 bits unshifted.
    qt.shift = 0;
    std::array<SInt16, 64> big{};
    big[5] = 4096;
    ps.cursor[0] = big.data();
    ps.storeEnd[0] = big.data() + 64;
    qt.entries[JPEGNaturalIndex(5)] = 8;
    EXPECT_EQ(ExtractBufferedBlocks(g.get(), out, counts), -1);
    qt.entries[JPEGNaturalIndex(5)] = 7;
    ps.cursor[0] = big.data();
    EXPECT_EQ(ExtractBufferedBlocks(g.get(), out, counts), 0);
    EXPECT_EQ(out[JPEGNaturalIndex(5)], 28672);
    ps = JPEGProgressiveState{};
}

// A progressive 4:2:0 frame 33 pixels wide: luminance has 5 block columns (one padded off the
// 3 MCUs' 6), chrominance 3.
TEST(ProgressiveCoefficients, PadsOfAThirtyThreeWideFrame) {
    const std::vector<uint8_t> data = ReadFixture("prog_420_33.jpg");
    JPEGEngineFrame frame(kJPEG, 0);
    ASSERT_EQ(frame.Parse(data.data(), data.size()), kErrNone);
    JPEGDGlobals* g = frame.globals();
    ASSERT_EQ(JPEGReadProgressiveFrame(g, 33, 24, nullptr, 0), kErrNone);
    const JPEGProgressiveState& ps = g->progressiveState;
    EXPECT_EQ(ps.mcusAcross, 3);
    EXPECT_EQ(ps.horizontalPad[0], 1);
    EXPECT_EQ(ps.verticalPad[0], 1);
    EXPECT_EQ(ps.horizontalPad[1], 0);
    JPEGFreeProgressiveStores(g);
}

// Scan headers the decoder refuses, patched into a progressive file.
TEST(ProgressiveCoefficients, RefusedScans) {
    const std::vector<uint8_t> base = ReadFixture("prog_bands.jpg");
    // The first scan header: its Ss, Se and Ah/Al bytes end it.
    size_t sos = 0;
    for (size_t i = 0; i + 1 < base.size(); ++i)
        if (base[i] == 0xFF && base[i + 1] == 0xDA) {
            sos = i;
            break;
        }
    ASSERT_GT(sos, 0u);
    const size_t length = LoadBE16(base.data() + sos + 2);
    const size_t ss = sos + 2 + length - 3;
    struct Patch {
        const char* what;
        uint8_t ss, se, ahal;
    };
    for (const Patch& p : {Patch{"DC scan with Se 5", 0, 5, 0x00}, Patch{"refinement Ah 2 Al 0", 0, 0, 0x20},
                           Patch{"AC band start past its end", 9, 3, 0x00}}) {
        std::vector<uint8_t> data = base;
        data[ss] = p.ss;
        data[ss + 1] = p.se;
        data[ss + 2] = p.ahal;
        JPEGDecompressor codec(kJPEG);
        JPEGComponentOptions o;
        EXPECT_EQ(codec.Decode(data, 64, 48, o).decode, kErrCodecBadData) << p.what;
    }
    // More than four components: the stores hold four.
    JPEGEngineFrame frame(kJPEG, 0);
    ASSERT_EQ(frame.Parse(base.data(), base.size()), kErrNone);
    frame.globals()->progressiveComponentCount = 5;
    frame.globals()->componentCount = 5;
    EXPECT_EQ(JPEGReadProgressiveFrame(frame.globals(), 64, 48, nullptr, 0), kErrCodecBadColorSpace);
}

// ---- Through the image compression manager ------------------------------------------------------

// DecompressImage finds the component by codec type, lets the codec base take the frame and
// draws 'jpeg' in the 16-line bands the codec asks for, straight into the destination.
TEST(ComponentThroughTheHost, DecompressImage) {
    struct HostCase {
        const char* file;
        OSType subtype;
        std::vector<uint8_t> extensions;
        const char* reference;
    };
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    for (const HostCase& c : {HostCase{"420_100x50.jpg", kJPEG, {}, "420_100x50.jpg"},
                              HostCase{"prog_restart.jpg", kJPEG, {}, "prog_restart.jpg"},
                              HostCase{"420.mjpb", FourCC("mjpb"), {}, "420.jpg"}}) {
        std::vector<uint8_t> want;
        int w = 0, h = 0;
        ASSERT_TRUE(jpeg_reference::Decode(ReadFixture(c.reference), TJPF_ARGB, &want, &w, &h));
        std::vector<uint8_t> data = ReadFixture(c.file);
        JPEGComponentOptions o;
        o.subtype = c.subtype;
        o.extensions = c.extensions;
        Handle desc = vistrel::test::JPEGDescription(o, static_cast<int16_t>(w), static_cast<int16_t>(h));
        StoreBE32(reinterpret_cast<uint8_t*>(*desc) + 44, static_cast<uint32_t>(data.size()));
        vistrel::test::PixelWorld world(32, static_cast<int16_t>(w), static_cast<int16_t>(h), w * 4);
        ASSERT_EQ(DecompressImage(reinterpret_cast<Ptr>(data.data()), desc, world.pm(), nullptr, nullptr,
                                  kSrcCopyMode, nullptr),
                  kErrNone)
            << c.file;
        ExpectARGBNear(world.bytes, want, 45.0, c.file);
        DisposeHandle(desc);
    }
}

}  // namespace
