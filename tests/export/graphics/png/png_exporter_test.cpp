// The PNG graphics exporter: files checked by pngcheck (chunks, resolution, interlacing and each row's
// filter) and decoded by ffmpeg back to the input for every accepted depth; the defaults a fresh exporter
// compresses with; the refusals; the settings containers, their restore and the text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/graphics/common/format_exporter.h"
#include "export/graphics/png/png_exporter.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"
#include "tests/export/graphics/formats/format_test_support.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace format_test;

// Opens one fresh PNG exporter per test and gives the tests two ways to inspect it: writing a real
// file with ExportTo, or reading the settings meant for the compressor with CompressorSettings.
// The exporter keeps its settings between calls, so depth, interlacing and filter are set on it
// first and then take effect in the next export. Tests that loop over cases share the one instance
// and must overwrite whatever the previous round left behind.
class PNGExporter : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("PNGf"), &e), kErrNone);
    }
    void TearDown() override { CloseComponent(e); }
    ComponentInstance e = nullptr;
    ScopedTempDir dir;

    // Stops at the first call that returns a nonzero status and hands that status back, so a
    // refused input or output file never reaches the export itself. It touches no other setting.
    VYStatus ExportTo(GWorldPtr world, const std::string& path) {
        if (VYStatus err = GraphicsExportSetInputGWorld(e, world)) return err;
        const FSSpec spec = SpecOf(path);
        if (VYStatus err = GraphicsExportSetOutputFile(e, &spec)) return err;
        UInt32 written = 0;
        return GraphicsExportDoExport(e, &written);
    }
    // The settings the exporter hands the base: 'sptl' and the 'copa' container's atoms.
    void CompressorSettings(VYSpatialSettings* spatial, std::vector<std::pair<OSType, std::string>>* codec) {
        Boolean can = false;
        VYAtomContainer s = nullptr;
        ASSERT_EQ(GraphicsExportCanUseCompressor(e, &can, &s), kErrNone);
        EXPECT_TRUE(can);
        ASSERT_TRUE(VYExporterReadSpatial(s, spatial));
        // The codec's own settings are nested: 'copa' sits inside 'vide', and its data is itself a
        // flattened container, which has to be rebuilt before its atoms can be walked.
        const VYAtom video = VYFindChildByID(s, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
        const VYAtom copa = VYFindChildByID(s, video, FourCC("copa"), 1, nullptr);
        ASSERT_NE(copa, 0);
        int32_t size = 0;
        Ptr data = nullptr;
        ASSERT_EQ(VYGetAtomDataPtr(s, copa, &size, &data), kErrNone);
        VYAtomContainer c = nullptr;
        ASSERT_EQ(VYNewAtomContainerFromBytes(data, static_cast<size_t>(size), &c), kErrNone);
        VYAtom a = 0;
        // The walk starts from atom 0 and feeds each atom found back in to get the next one. It
        // ends on an error or when 0 comes back, and the order of the atoms is kept for the
        // comparisons.
        while (VYNextChildAnyType(c, kParentAtomIsContainer, a, &a) == kErrNone && a != 0) {
            VYAtomType t = 0;
            VYAtomID id = 0;
            VYGetAtomTypeAndID(c, a, &t, &id);
            EXPECT_EQ(id, 1);
            int32_t n = 0;
            Ptr p = nullptr;
            ASSERT_EQ(VYGetAtomDataPtr(c, a, &n, &p), kErrNone);
            // The explicit length matters: a value such as BE(0) is four zero bytes and would
            // become an empty string if built from a bare char pointer.
            codec->emplace_back(t, std::string(p, static_cast<size_t>(n)));
        }
        VYDisposeAtomContainer(c);
        VYDisposeAtomContainer(s);
    }
};

// Gives the four big-endian bytes in which option values are stored, so BE(2) is 00 00 00 02. The
// length is passed explicitly to keep the zero bytes.
std::string BE(UInt32 v) {
    UInt8 b[4];
    StoreBE32(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}

// A nonzero exit status is recorded with EXPECT, not ASSERT, so the tool's text is still returned
// and the caller's own checks can show what it said.
std::string Output(const std::string& command) {
    const ToolRun r = RunCommand(command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
    return r.out;
}

bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// Pixels each depth keeps exactly: colours of the cube of the 8-bit table, greys of the grey depths, black
// and white for the small colour tables.
void Fill(ArgbWorld& w, SInt32 depth) {
    for (int y = 0; y < w.h; ++y)
        for (int x = 0; x < w.w; ++x) {
            // Bytes run alpha, red, green, blue. Alpha starts opaque and only depth 32 replaces it
            // below.
            UInt8* p = w.at(x, y);
            const int v = x * 7 + y * 3;
            p[0] = 255;
            switch (depth) {
                case 1: case 2: case 4: case 33:
                    p[1] = p[2] = p[3] = ((x ^ y) & 1) ? 255 : 0;
                    break;
                // Four greys evenly spaced from 0 to 255, since 255 / 3 = 85. At x = 1, y = 0, v
                // is 7, 7 % 4 is 3 and the pixel is 255.
                case 34: p[1] = p[2] = p[3] = static_cast<UInt8>((v % 4) * 85); break;
                // Sixteen greys in steps of 255 / 15 = 17, so v = 7 gives 119.
                case 36: p[1] = p[2] = p[3] = static_cast<UInt8>((v % 16) * 17); break;
                // All eight bits are kept, and the cast wraps: in a 37 x 19 world the last pixel
                // has v = 306, which is stored as 50.
                case 40: p[1] = p[2] = p[3] = static_cast<UInt8>(v); break;
                case 8:
                    // Six levels per channel in steps of 255 / 5 = 51. The pixel at x = 7, y = 2
                    // becomes 51, 102, 153. A level off this grid might have no exact entry in the
                    // table and would then not decode to the input.
                    p[1] = static_cast<UInt8>((x % 6) * 51);
                    p[2] = static_cast<UInt8>((y % 6) * 51);
                    p[3] = static_cast<UInt8>(((x + y) % 6) * 51);
                    break;
                default:
                    // Alpha varies by column from 1 upwards and wraps past 255, so column 36 gets
                    // 325 - 256 = 69. It does not reach 0 in worlds as narrow as the ones used
                    // here.
                    p[0] = depth == 32 ? static_cast<UInt8>(x * 9 + 1) : 255;
                    p[1] = static_cast<UInt8>(x * 5);
                    p[2] = static_cast<UInt8>(y * 7);
                    p[3] = static_cast<UInt8>(x ^ y);
            }
        }
}

// Every accepted depth, plain and interlaced: pngcheck passes the file with the colour type and bit depth of
// the depth, ffmpeg decodes it to the input.
TEST_F(PNGExporter, EveryDepthPassesPngcheckAndDecodesToTheInput) {
    REQUIRE_OR_SKIP(ProgramOnPath("pngcheck") && ProgramOnPath("ffmpeg"), "pngcheck or ffmpeg missing");
    struct Case {
        SInt32 depth;
        const char* header;  // pngcheck's IHDR line
    };
    // Grey depths are 32 plus the bit count: 34 is 2-bit grey where 2 is a 2-bit palette. Depth 1
    // is the exception among the colour depths, being written as greyscale just like 33.
    const Case cases[] = {
        {1, "1-bit grayscale"},       {2, "2-bit palette"},       {4, "4-bit palette"},
        {8, "8-bit palette"},       {24, "24-bit RGB"},         {32, "32-bit RGB+alpha"},
        {33, "1-bit grayscale"},    {34, "2-bit grayscale"},    {36, "4-bit grayscale"},
        {40, "8-bit grayscale"},
    };
    for (const Case& c : cases)
        for (UInt32 interlace : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "depth " << c.depth << " interlace " << interlace);
            // Neither side is a multiple of 8, so small depths end each row in a partly used byte
            // (37 one-bit pixels take 5 bytes with 3 bits over) and the interlacing passes are cut
            // short at the edges.
            ArgbWorld w(37, 19);
            Fill(w, c.depth);
            w.Make();
            ASSERT_EQ(GraphicsExportSetDepth(e, c.depth), kErrNone);
            ASSERT_EQ(GraphicsExportSetInterlaceStyle(e, interlace), kErrNone);
            const std::string path = dir.Join("d" + std::to_string(c.depth) + "i" + std::to_string(interlace) + ".png");
            ASSERT_EQ(ExportTo(w.world, path), kErrNone);
            const std::string check = Output("pngcheck -v " + ShellQuoted(path));
            // The size is matched together with the colour type, so the description must belong to
            // the image header and not to some other line of the report.
            EXPECT_TRUE(Has(check, "37 x 19 image, " + std::string(c.header))) << check;
            // The longer word is searched for because "interlaced" is also part of
            // "non-interlaced" and would match both kinds of file.
            EXPECT_EQ(Has(check, "non-interlaced"), interlace == 0) << check;
            EXPECT_TRUE(Has(check, "No errors detected")) << check;
            const bool alpha = c.depth == 32;
            // Greyscale and palette files are expanded by ffmpeg to three channels, so one
            // comparison serves them all. Only depth 32 compares alpha as a fourth byte.
            EXPECT_EQ(Differences(FfmpegPixels(path, alpha ? "rgba" : "rgb24"), w, alpha ? 4 : 3), 0u);
        }
}

// Each filter choice: pngcheck's row report shows that filter on every row for 0-4; 'aflt' and 'bflt' give
// files that decode to the input; 'bflt' leaves a palette image unfiltered.
TEST_F(PNGExporter, FilterChoicesAsPngcheckReportsThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("pngcheck") && ProgramOnPath("ffmpeg"), "pngcheck or ffmpeg missing");
    struct Case {
        UInt32 filter;
        SInt32 depth;
        int every;  // the filter type every row must report, or -1
    };
    const Case cases[] = {
        {0, 24, 0}, {1, 24, 1}, {2, 24, 2}, {3, 24, 3}, {4, 24, 4},
        {kPNGFilterAdaptive, 24, -1}, {kPNGFilterAdaptiveBest, 24, -1}, {kPNGFilterAdaptiveBest, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.filter << " depth " << c.depth);
        // The filter is chosen by editing the settings: take the container, replace 'pngf' and
        // restore it. The container also carries the depth, so a depth set between taking and
        // restoring it would be undone; here it is set afterwards.
        VYAtomContainer s = nullptr;
        ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
        const std::string f = BE(c.filter);
        ASSERT_EQ(VYExporterSetOption(s, FourCC("pngf"), f.data(), 4), kErrNone);
        ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(e, s), kErrNone);
        VYDisposeAtomContainer(s);
        ASSERT_EQ(GraphicsExportSetDepth(e, c.depth), kErrNone);
        ArgbWorld w(24, 6);
        Fill(w, c.depth);
        w.Make();
        const std::string path = dir.Join("f" + std::to_string(c.filter) + "_" + std::to_string(c.depth) + ".png");
        ASSERT_EQ(ExportTo(w.world, path), kErrNone);
        const std::string check = Output("pngcheck -vv " + ShellQuoted(path));
        EXPECT_TRUE(Has(check, "No errors detected")) << check;
        // "row filters (0 none, ...):" then a line of the rows' filter types, then "(6 out of 6)".
        const size_t head = check.find("row filters (");
        // The search begins on the line after the heading because the heading has digits of its
        // own. It stops at '(' so that the digits of "(6 out of 6)" are not counted as rows.
        ASSERT_NE(head, std::string::npos) << check;
        const size_t line = check.find('\n', head) + 1;
        std::vector<int> rows;
        for (size_t at = line; at < check.size() && check[at] != '(' && check[at] != '\n'; ++at)
            if (check[at] >= '0' && check[at] <= '9') rows.push_back(check[at] - '0');
        // One entry per image row holds only without interlacing, which is the fresh exporter's
        // default. Adam7 would split these 6 rows into 12 shorter ones over its passes.
        ASSERT_EQ(rows.size(), 6u) << check;
        if (c.every >= 0) {
            for (int r : rows) EXPECT_EQ(r, c.every) << check;
        }
        EXPECT_EQ(Differences(FfmpegPixels(path, "rgb24"), w, 3), 0u);
    }
}

// A fresh exporter: no interlacing, 'bflt', 72 x 72 dpi in pHYs and the input's depth, 24 for a 16-bit input.
TEST_F(PNGExporter, FreshExporterDefaults) {
    REQUIRE_OR_SKIP(ProgramOnPath("pngcheck"), "pngcheck missing");
    // Starts at a value that is not a valid style, so a getter that succeeds without writing
    // anything fails the next check.
    UInt32 style = 9;
    ASSERT_EQ(GraphicsExportGetInterlaceStyle(e, &style), kErrNone);
    EXPECT_EQ(style, 0u);
    ArgbWorld w(20, 10);
    Fill(w, 32);
    w.Make();
    // No depth is set in this test, so the input must be in place before the settings are read:
    // the expected depth comes from it.
    ASSERT_EQ(GraphicsExportSetInputGWorld(e, w.world), kErrNone);
    VYSpatialSettings spatial;
    std::vector<std::pair<OSType, std::string>> codec;
    CompressorSettings(&spatial, &codec);
    EXPECT_EQ(spatial.codecType, FourCC("png "));
    EXPECT_EQ(spatial.depth, 32);
    EXPECT_EQ(spatial.quality, 1024u);
    const std::vector<std::pair<OSType, std::string>> want = {{FourCC("ilac"), BE(0)},
                                                              {FourCC("pngf"), BE(FourCC("bflt"))}};
    EXPECT_EQ(codec, want);
    const std::string path = dir.Join("fresh.png");
    ASSERT_EQ(ExportTo(w.world, path), kErrNone);
    const std::string check = Output("pngcheck -v " + ShellQuoted(path));
    // 72 dpi is 72 / 0.0254 = 2834.6 pixels per metre, rounded to 2835. The offset counts from the
    // start of the file, so adding, dropping or resizing a chunk ahead of pHYs changes this text.
    EXPECT_TRUE(Has(check, "pHYs at offset 0x00035, length 9: 2835x2835 pixels/meter (72 dpi)")) << check;
    EXPECT_TRUE(Has(check, "non-interlaced")) << check;

    // A 16-bit world is not a PNG depth: 24.
    GWorldPtr thousands = nullptr;
    const Rect r{0, 0, 8, 8};
    ASSERT_EQ(VYNewGWorld(&thousands, 16, &r, nullptr, nullptr, 0), kErrNone);
    ASSERT_EQ(GraphicsExportSetInputGWorld(e, thousands), kErrNone);
    codec.clear();
    CompressorSettings(&spatial, &codec);
    EXPECT_EQ(spatial.depth, 24);
    // A profile reaches the compressor as 'iccp', after the other two.
    Handle profile = NewHandle(5);
    std::memcpy(*profile, "icc!!", 5);
    ASSERT_EQ(GraphicsExportSetHuelinkProfile(e, profile), kErrNone);
    // The handle goes away before the settings are read, so the check below also requires the
    // profile's bytes to outlive the caller's handle.
    DisposeHandle(profile);
    codec.clear();
    CompressorSettings(&spatial, &codec);
    ASSERT_EQ(codec.size(), 3u);
    EXPECT_EQ(codec[2], (std::pair<OSType, std::string>{FourCC("iccp"), "icc!!"}));
    // Points the exporter back at a live world before the 16-bit one is disposed.
    ASSERT_EQ(GraphicsExportSetInputGWorld(e, w.world), kErrNone);
    DisposeGWorld(thousands);
}

// The setters' refusals and the restore's rules.
TEST_F(PNGExporter, RefusalsAndRestore) {
    EXPECT_EQ(GraphicsExportSetInterlaceStyle(e, 2), kErrParam);
    // The refused depths include near misses of accepted ones, such as 3, 39 and 41, and 16, which
    // is valid for a world but not for a PNG.
    for (SInt32 bad : {3, 16, 35, 39, 41, -1}) EXPECT_EQ(GraphicsExportSetDepth(e, bad), kErrParam) << bad;
    EXPECT_EQ(GraphicsExportGetResolution(e, nullptr, nullptr), kErrParam);
    EXPECT_EQ(GraphicsExportSetSettingsFromAtomContainer(e, nullptr), kErrParam);

    auto restoreFilter = [&](UInt32 filter) {
        VYAtomContainer s = nullptr;
        ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
        const std::string f = BE(filter);
        ASSERT_EQ(VYExporterSetOption(s, FourCC("pngf"), f.data(), 4), kErrNone);
        ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(e, s), kErrNone);
        VYDisposeAtomContainer(s);
    };
    // Returns a value, so it must use EXPECT, as ASSERT cannot be used here. The zeroed buffer
    // keeps the result defined if the option is not found.
    auto filterNow = [&]() {
        VYAtomContainer s = nullptr;
        EXPECT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
        UInt8 four[4]{};
        EXPECT_TRUE(VYExporterReadOption(s, FourCC("pngf"), four, 4));
        VYDisposeAtomContainer(s);
        return LoadBE32(four);
    };
    restoreFilter(2);
    EXPECT_EQ(filterNow(), 2u);
    // 5 is neither a row filter nor one of the adaptive codes. The restore still reports success
    // but keeps the earlier choice, so the filter stays 2.
    restoreFilter(5);
    EXPECT_EQ(filterNow(), 2u);
    restoreFilter(FourCC("aflt"));
    EXPECT_EQ(filterNow(), FourCC("aflt"));

    // A whole round trip into another exporter: depth, resolution, interlace and filter; 'reso' only once set.
    VYAtomContainer s = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
    // This has to run before any resolution is set: a result of 0 means that 'vide' holds no
    // 'reso' atom yet.
    EXPECT_EQ(VYFindChildByID(s, VYFindChildByID(s, kParentAtomIsContainer, FourCC("vide"), 1, nullptr), FourCC("reso"),
                              1, nullptr),
              0);
    VYDisposeAtomContainer(s);
    ASSERT_EQ(GraphicsExportSetDepth(e, 36), kErrNone);
    ASSERT_EQ(GraphicsExportSetInterlaceStyle(e, 1), kErrNone);
    // Resolutions are 16.16 fixed point, so 150 dpi is 150 << 16. Different horizontal and
    // vertical values would expose a swap of the two.
    ASSERT_EQ(GraphicsExportSetResolution(e, 150 << 16, 300 << 16), kErrNone);
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
    ComponentInstance other = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("PNGf"), &other), kErrNone);
    ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(other, s), kErrNone);
    // Disposed before the getters run, so the second exporter has to answer from its own state.
    VYDisposeAtomContainer(s);
    SInt32 depth = 0;
    UInt32 style = 0;
    Fixed h = 0, v = 0;
    EXPECT_EQ(GraphicsExportGetDepth(other, &depth), kErrNone);
    EXPECT_EQ(GraphicsExportGetInterlaceStyle(other, &style), kErrNone);
    EXPECT_EQ(GraphicsExportGetResolution(other, &h, &v), kErrNone);
    EXPECT_EQ(depth, 36);
    EXPECT_EQ(style, 1u);
    EXPECT_EQ(h, 150 << 16);
    EXPECT_EQ(v, 300 << 16);
    CloseComponent(other);
}

// The settings text: three lines, each ended by a carriage return.
TEST_F(PNGExporter, SettingsText) {
    struct Case {
        SInt32 depth;
        UInt32 interlace;
        UInt32 filter;
        const char* text;
    };
    // Depth 0 is accepted and reads as "Best depth". The counts follow from the bits: depth 2
    // gives 4 colours, and 40 gives 2 to the power 40 - 32, or 256 greys.
    const Case cases[] = {
        {0, 0, FourCC("bflt"),
         "Depth: Best depth\rInterlacing: none\rFilter: Best (adaptive, none for palettes and small depths)\r"},
        {33, 1, FourCC("aflt"), "Depth: Black and white\rInterlacing: Adam7\rFilter: Adaptive\r"},
        {34, 0, 0, "Depth: 4 greys\rInterlacing: none\rFilter: None\r"},
        {2, 0, 1, "Depth: 4 colours\rInterlacing: none\rFilter: Sub\r"},
        {40, 0, 4, "Depth: 256 greys\rInterlacing: none\rFilter: Paeth\r"},
        {32, 0, 3, "Depth: Millions of colours and alpha\rInterlacing: none\rFilter: Average\r"},
        {24, 0, 2, "Depth: Millions of colours\rInterlacing: none\rFilter: Up\r"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(GraphicsExportSetDepth(e, c.depth), kErrNone);
        ASSERT_EQ(GraphicsExportSetInterlaceStyle(e, c.interlace), kErrNone);
        VYAtomContainer s = nullptr;
        ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
        const std::string f = BE(c.filter);
        ASSERT_EQ(VYExporterSetOption(s, FourCC("pngf"), f.data(), 4), kErrNone);
        ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(e, s), kErrNone);
        VYDisposeAtomContainer(s);
        Handle text = nullptr;
        ASSERT_EQ(GraphicsExportGetSettingsAsText(e, &text), kErrNone);
        // The text's length is taken from the handle's size, so a stray terminator or a missing
        // final carriage return would fail the comparison.
        EXPECT_EQ(std::string(*text, static_cast<size_t>(GetHandleSize(text))), c.text);
        DisposeHandle(text);
    }
    EXPECT_EQ(GraphicsExportGetSettingsAsText(e, nullptr), kErrParam);
}

}  // namespace
