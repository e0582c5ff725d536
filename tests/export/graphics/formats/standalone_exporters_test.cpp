// The OrvanePaint and SGI exporters: pages read by netpbm's macptopbm and by the paint decompressor (through
// the graphics importer) equal the input's top-left corner at one bit; SGI files of grey, RGB and RGBA PNGs
// read by ffmpeg and ImageMagick equal ffmpeg's decode of the PNG; the header and tables; the line coding
// as a table of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/graphics/sgi/sgi_exporter.h"
#include "host/core/endian.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"
#include "tests/export/graphics/formats/format_test_support.h"
#include "tests/support/layered_graphics_exporter.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using namespace format_test;

class StandaloneExporters : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};

// The exporter of `type` writes the file at `in` (through its graphics importer) to `out`.
VYStatus ExportFile(OSType type, const std::string& in, const std::string& out) {
    const FSSpec inSpec = SpecOf(in);
    ComponentInstance importer = nullptr;
    if (VYStatus err = GetGraphicsImporterForFile(&inSpec, &importer)) return err;
    ComponentInstance e = nullptr;
    VYStatus err = OpenADefaultComponent(FourCC("grex"), type, &e);
    if (err == kErrNone) err = GraphicsExportSetInputGraphicsImporter(e, importer);
    const FSSpec outSpec = SpecOf(out);
    if (err == kErrNone) err = GraphicsExportSetOutputFile(e, &outSpec);
    if (err == kErrNone) err = GraphicsExportDoExport(e, nullptr);
    CloseComponent(e);
    CloseComponent(importer);
    return err;
}

// ---- OrvanePaint ---------------------------------------------------------------------------------------

// A 100 x 100 image of black and white lands in the page's top-left corner, white elsewhere, as macptopbm
// and the paint decompressor read the page; every all-white line is 2 bytes.
TEST_F(StandaloneExporters, PaintPageHoldsTheImageInItsCorner) {
    REQUIRE_OR_SKIP(ProgramOnPath("macptopbm"), "netpbm's macptopbm missing");
    ArgbWorld in(100, 100);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            const UInt8 v = ((x / 3 + y / 5) % 2 == 0 || x == y) ? 0 : 255;
            UInt8* p = in.at(x, y);
            p[0] = 255, p[1] = p[2] = p[3] = v;
        }
    in.Make();
    ScopedTempDir tmp;
    const std::string path = tmp.Join("page.pnt");
    UInt32 written = 0;
    ASSERT_EQ(ExportWorld(FourCC("PNTG"), in.world, path, -1, &written), kErrNone);
    const std::vector<uint8_t> file = ReadBinaryFile(path);
    ASSERT_EQ(written, file.size());
    ASSERT_GT(file.size(), 512u + 620 * 2);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 512), std::vector<uint8_t>(512, 0));
    // The 620 lines below the image are runs of 72 white bytes: 0xB9 0x00 each.
    for (size_t i = file.size() - 620 * 2; i < file.size(); i += 2) {
        ASSERT_EQ(file[i], 0xB9) << i;
        ASSERT_EQ(file[i + 1], 0x00) << i;
    }
    auto expectBlack = [&](int x, int y) { return x < in.w && y < in.h && in.at(x, y)[1] == 0; };
    // macptopbm: a raw PBM of 576 x 720, 1 = black.
    const ToolRun raw = RunCommand("macptopbm " + ShellQuoted(path));
    ASSERT_EQ(raw.status, 0);
    const std::string header = "P4\n576 720\n";
    ASSERT_EQ(raw.out.substr(0, header.size()), header);
    ASSERT_EQ(raw.out.size(), header.size() + 72 * 720);
    size_t differ = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 576; ++x) {
            const bool black = (static_cast<UInt8>(raw.out[header.size() + y * 72 + x / 8]) >> (7 - x % 8)) & 1;
            differ += black != expectBlack(x, y);
        }
    EXPECT_EQ(differ, 0u) << "macptopbm";
    // The paint decompressor, through the graphics importer, into a 32-bit world.
    const FSSpec spec = SpecOf(path);
    ComponentInstance importer = nullptr;
    ASSERT_EQ(GetGraphicsImporterForFile(&spec, &importer), kErrNone);
    ArgbWorld back(576, 720);
    back.Make();
    ASSERT_EQ(GraphicsImportSetGWorld(importer, reinterpret_cast<CGrafPtr>(back.world), nullptr), kErrNone);
    ASSERT_EQ(GraphicsImportDraw(importer), kErrNone);
    CloseComponent(importer);
    differ = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 576; ++x) differ += (back.at(x, y)[1] == 0) != expectBlack(x, y);
    EXPECT_EQ(differ, 0u) << "paint decompressor";
}

// ---- SGI -----------------------------------------------------------------------------------------------

// The line coding: literals of up to 127 as 0x80 + n, runs of 3 to 127, a zero byte at the end.
TEST_F(StandaloneExporters, SGILineCoding) {
    struct Case {
        const char* name;
        std::vector<uint8_t> samples;
        std::vector<uint8_t> coded;
    };
    std::vector<uint8_t> different130(130);
    for (size_t i = 0; i < different130.size(); ++i) different130[i] = static_cast<uint8_t>(i * 3);
    std::vector<uint8_t> coded130 = {0xFF};
    coded130.insert(coded130.end(), different130.begin(), different130.begin() + 127);
    coded130.push_back(0x83);
    coded130.insert(coded130.end(), different130.begin() + 127, different130.end());
    coded130.push_back(0);
    const Case cases[] = {
        {"200 equal", std::vector<uint8_t>(200, 7), {127, 7, 73, 7, 0}},
        {"3 different", {1, 2, 3}, {0x83, 1, 2, 3, 0}},
        {"width 1", {9}, {0x81, 9, 0}},
        {"two equal then the end", {5, 4, 4}, {0x83, 5, 4, 4, 0}},
        {"literals, a run, a literal", {1, 2, 3, 3, 3, 3, 4}, {0x82, 1, 2, 4, 3, 0x81, 4, 0}},
        {"a run cut at 127 leaves two", std::vector<uint8_t>(129, 1), {127, 1, 0x82, 1, 1, 0}},
        {"130 different", different130, coded130},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(VYSGIMaxEncodedLine(c.samples.size()));
        const size_t n = VYSGIEncodeLine(c.samples.data(), 1, c.samples.size(), out.data());
        out.resize(n);
        EXPECT_EQ(out, c.coded) << c.name;
    }
    // Samples a step apart (a channel of 32-bit pixels), and the worst case at the bound.
    const uint8_t pixels[] = {0, 10, 20, 30, 0, 10, 21, 31, 0, 10, 22, 32};
    uint8_t out[8];
    ASSERT_EQ(VYSGIEncodeLine(pixels + 1, 4, 3, out), 3u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{3, 10, 0}));
    std::vector<uint8_t> alternating(254);
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = static_cast<uint8_t>(i & 1);
    std::vector<uint8_t> worst(VYSGIMaxEncodedLine(alternating.size()));
    EXPECT_EQ(VYSGIEncodeLine(alternating.data(), 1, alternating.size(), worst.data()), worst.size());
}

struct SGIFile {
    UInt16 dimension = 0, width = 0, height = 0, channels = 0;
    UInt32 firstStart = 0;
};

SGIFile ReadSGIHeader(const std::vector<uint8_t>& f) {
    SGIFile s;
    if (f.size() < 516 || LoadBE16(f.data()) != 474 || f[2] != 1 || f[3] != 1) return s;
    s.dimension = LoadBE16(&f[4]);
    s.width = LoadBE16(&f[6]);
    s.height = LoadBE16(&f[8]);
    s.channels = LoadBE16(&f[10]);
    s.firstStart = LoadBE32(&f[512]);
    return s;
}

// Grey, RGB and RGBA PNGs made by ffmpeg, exported as SGI, read back by ffmpeg and ImageMagick equal to
// ffmpeg's decode of the PNG; the header's sizes and channels, the first line at 512 + 8CH.
TEST_F(StandaloneExporters, SGIFilesReadBackEqual) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("convert"), "ffmpeg or ImageMagick missing");
    struct Case {
        const char* png;
        const char* pixFmt;
        const char* magick;
        UInt16 dimension, channels;
    };
    const Case cases[] = {{"ff_gray.png", "gray", "gray", 2, 1},
                          {"ff_rgb24.png", "rgb24", "rgb", 3, 3},
                          {"ff_rgba.png", "rgba", "rgba", 3, 4}};
    ScopedTempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        const std::string png = TestDataPath("/still/png/", c.png);
        const std::string path = tmp.Join("out.sgi");
        ASSERT_EQ(ExportFile(FourCC(".SGI"), png, path), kErrNone);
        const SGIFile s = ReadSGIHeader(ReadBinaryFile(path));
        EXPECT_EQ(s.dimension, c.dimension);
        EXPECT_EQ(s.channels, c.channels);
        EXPECT_EQ(s.width, 37);
        EXPECT_EQ(s.height, 21);
        EXPECT_EQ(s.firstStart, 512u + 8u * c.channels * 21);
        const std::string want = FfmpegPixels(png, c.pixFmt);
        ASSERT_EQ(want.size(), size_t{37} * 21 * c.channels);
        EXPECT_EQ(FfmpegPixels(path, c.pixFmt) == want, true) << "ffmpeg";
        const ToolRun magick = RunCommand("convert " + ShellQuoted(path) + " -depth 8 " + c.magick + ":-");
        EXPECT_EQ(magick.out == want, true) << "ImageMagick";
    }
}

// A 16-bit input gets four channels, opaque; a 32-bit world keeps its alpha.
TEST_F(StandaloneExporters, SGIChannelsFollowTheInputDepth) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "ffmpeg missing");
    ScopedTempDir tmp;
    const int w = 19, h = 7;
    const int rowBytes = 40;
    std::vector<UInt8> pixels16(static_cast<size_t>(rowBytes) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            StoreBE16(&pixels16[static_cast<size_t>(y) * rowBytes + x * 2], static_cast<UInt16>((y * w + x) * 977 & 0x7FFF));
    const Rect bounds{0, 0, h, w};
    GWorldPtr world16 = nullptr;
    ASSERT_EQ(VYNewGWorldFromPtr(&world16, 16, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels16.data()), rowBytes),
              kErrNone);
    const std::string path = tmp.Join("sixteen.sgi");
    ASSERT_EQ(ExportWorld(FourCC(".SGI"), world16, path), kErrNone);
    DisposeGWorld(world16);
    const SGIFile s = ReadSGIHeader(ReadBinaryFile(path));
    EXPECT_EQ(s.channels, 4);
    EXPECT_EQ(s.dimension, 3);
    const std::string rgba = FfmpegPixels(path, "rgba");
    ASSERT_EQ(rgba.size(), size_t{w} * h * 4);
    size_t differ = 0;
    for (size_t i = 0; i < size_t{w} * h; ++i) {
        const UInt16 v = LoadBE16(&pixels16[(i / w) * rowBytes + (i % w) * 2]);
        const auto five = [](int c) { return static_cast<UInt8>((c << 3) | (c >> 2)); };
        differ += static_cast<UInt8>(rgba[i * 4]) != five((v >> 10) & 31);
        differ += static_cast<UInt8>(rgba[i * 4 + 1]) != five((v >> 5) & 31);
        differ += static_cast<UInt8>(rgba[i * 4 + 2]) != five(v & 31);
        differ += static_cast<UInt8>(rgba[i * 4 + 3]) != 255;
    }
    EXPECT_EQ(differ, 0u);
    ArgbWorld in(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            UInt8* p = in.at(x, y);
            p[0] = static_cast<UInt8>(x * 13 + y), p[1] = static_cast<UInt8>(x), p[2] = static_cast<UInt8>(y * 30),
            p[3] = 200;
        }
    in.Make();
    ASSERT_EQ(ExportWorld(FourCC(".SGI"), in.world, path), kErrNone);
    EXPECT_EQ(ReadSGIHeader(ReadBinaryFile(path)).channels, 4);
    EXPECT_EQ(Differences(FfmpegPixels(path, "rgba"), in, 4), 0u);
}

// An image whose worst-case line data would put an offset past 2^32 - 1 (65535 x 65535, four channels:
// a size a layer above the exporter reports) is refused with -2046 before anything is written.
TEST_F(StandaloneExporters, SGIRefusesOffsetsPastThirtyTwoBits) {
    LayeredGraphicsExporter::Register();
    LayeredGraphicsExporter::innerSubType = FourCC(".SGI");
    LayeredGraphicsExporter::overridesDimensions = true;
    LayeredGraphicsExporter::dimensions = Rect{-32768, -32768, 32767, 32767};
    ArgbWorld in(4, 4);
    for (size_t i = 0; i < in.pixels.size(); ++i) in.pixels[i] = static_cast<UInt8>(i * 7);
    in.Make();
    Handle out = NewHandle(0);
    ComponentInstance e = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), kLayeredGraphicsExporterSubType, &e), kErrNone);
    ASSERT_EQ(GraphicsExportSetInputGWorld(e, in.world), kErrNone);
    ASSERT_EQ(GraphicsExportSetOutputHandle(e, out), kErrNone);
    EXPECT_EQ(GraphicsExportDoExport(e, nullptr), kErrEndOfDataReached);
    EXPECT_EQ(GetHandleSize(out), 0);
    CloseComponent(e);
    DisposeHandle(out);
    LayeredGraphicsExporter::overridesDimensions = false;
}

// The compressor exporters at their own depth (0: the input's) over an importer input: the importer draws
// into a 32-bit world and the compressor is given the input's depth.
TEST_F(StandaloneExporters, CompressorExportersTakeTheInputsDepth) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "ffmpeg missing");
    ScopedTempDir tmp;
    const std::string png = TestDataPath("/still/png/ff_rgb24.png");
    const std::string want = FfmpegPixels(png, "rgb24");
    ASSERT_EQ(want.size(), size_t{37} * 21 * 3);
    for (const char* ext : {"bmp", "tga", "psd"}) {
        SCOPED_TRACE(ext);
        const std::string path = tmp.Join(std::string("in.") + ext);
        const OSType type = ext[0] == 'b' ? FourCC("BMPf") : ext[0] == 't' ? FourCC("TPIC") : FourCC("8BPS");
        ASSERT_EQ(ExportFile(type, png, path), kErrNone);
        EXPECT_EQ(FfmpegPixels(path, "rgb24") == want, true);
    }
}

}  // namespace
