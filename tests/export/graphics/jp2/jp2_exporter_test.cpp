// The JPEG 2000 graphics exporter: JP2 files whose boxes are walked here and whose code stream OpenJPEG's
// opj_dump finds where the boxes say, decoded by opj_decompress to the input exactly when lossless and
// within 40 dB at quality 512, read by ffprobe; the file's size from the description's data size; the
// options, their refusals, the depth stored by CanUseCompressor, the settings and the restore that stops
// at the first atom it cannot read.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/graphics/common/format_exporter.h"
#include "export/graphics/jp2/jp2_exporter.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"
#include "tests/export/graphics/formats/format_test_support.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace format_test;

// Exports small synthetic pixel worlds through the JPEG 2000 exporter and checks the bytes, the
// options and the settings containers that come out. The fixture opens a fresh exporter instance
// for each test, so options set in one test do not reach the next. Fill draws the input, Boxes
// turns a file's bytes into offsets the assertions index by, and Psnr scores the lossy result
// against the input. Within a test the order of calls matters, because depth, method, quality and
// target size stay in the instance until they are set again.
class JP2Exporter : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so the tests use e without checking it.
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("jp2 "), &e), kErrNone);
    }
    void TearDown() override { CloseComponent(e); }
    ComponentInstance e = nullptr;
    ScopedTempDir dir;
};

struct Box {
    UInt32 type;
    // Offsets count from the start of the string, also for nested boxes, so they can be added
    // straight to the file pointer.
    size_t at, size;  // the box's place and whole length
};

// The boxes one after another from `from` to `to`; empty when a length does not fit.
std::vector<Box> Boxes(const std::string& f, size_t from, size_t to) {
    std::vector<Box> boxes;
    const auto* p = reinterpret_cast<const UInt8*>(f.data());
    for (size_t at = from; at < to;) {
        // Eight bytes hold the big-endian length and the type, so a shorter tail must not be read.
        // The subtraction cannot wrap, since the loop keeps at below to.
        if (to - at < 8) return {};
        const size_t length = LoadBE32(p + at);
        // The length counts the 8-byte head, so 8 is an empty box. Refusing less also keeps a zero
        // length from looping forever; the format's special lengths 0 (to the end of the file) and
        // 1 (a 64-bit length follows) are refused too.
        if (length < 8 || length > to - at) return {};
        boxes.push_back({LoadBE32(p + at + 4), at, length});
        at += length;
    }
    return boxes;
}

// Bytes run alpha, red, green, blue. Pixel (10, 4) becomes 255, 40, 20, 42 at depth 24, gets alpha
// 34 at depth 32, and is 255, 40, 40, 40 at depth 40, the grey case. At the sizes used here no
// ramp passes 255, so the casts do not wrap and the picture stays smooth.
void Fill(ArgbWorld& w, SInt32 depth) {
    for (int y = 0; y < w.h; ++y)
        for (int x = 0; x < w.w; ++x) {
            UInt8* p = w.at(x, y);
            p[0] = depth == 32 ? static_cast<UInt8>(x * 3 + y) : 255;
            p[1] = static_cast<UInt8>(x * 4);
            p[2] = depth == 40 ? p[1] : static_cast<UInt8>(y * 5);
            p[3] = depth == 40 ? p[1] : static_cast<UInt8>((x + y) * 3);
        }
}

// Takes packed RGB without alpha. The 40 dB limit corresponds to a mean squared error of 65025 /
// 10000, about 6.5, per colour sample.
double Psnr(const std::string& read, const ArgbWorld& in) {
    // A missing or wrongly sized decode scores 0, which fails the caller's comparison and keeps
    // the loop inside the string.
    if (read.size() != static_cast<size_t>(in.w) * in.h * 3) return 0;
    double sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(in.w) * in.h; ++i)
        for (int k = 0; k < 3; ++k) {
            // The + 1 steps over the input's alpha byte. The cast is needed where char is signed:
            // a sample of 200 would otherwise count as -56.
            const double d = static_cast<UInt8>(read[i * 3 + k]) - in.pixels[i * 4 + 1 + k];
            sum += d * d;
        }
    const double mse = sum / (static_cast<double>(in.w) * in.h * 3);
    // Identical images would divide by zero, so they get a fixed score above the limit.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Lossless files of each depth and a lossy one: the boxes in order ('jP  ', 'ftyp' with 'jp2 ', 'jp2h'
// holding 'ihdr' and 'colr', then 'jp2c'), opj_dump's main header right after the code-stream box's head,
// opj_decompress's pixels, ffprobe's size.
TEST_F(JP2Exporter, FilesAsOpenJPEGAndFFmpegReadThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("opj_dump") && ProgramOnPath("opj_decompress") && ProgramOnPath("ffmpeg") &&
                        ProgramOnPath("ffprobe"),
                    "OpenJPEG's tools or ffmpeg missing");
    struct Case {
        const char* name;
        SInt32 depth;
        bool lossless;
        // Grey is read as rgb24 as well: its one component comes back as three equal channels,
        // matching what Fill wrote for depth 40.
        const char* pixFmt;  // ffmpeg's reading of opj_decompress's PNG
        int channels;
    };
    // The lossy case never sets a quality; it relies on the exporter's default, which the options
    // test reads as 512.
    const Case cases[] = {
        {"24, lossless", 24, true, "rgb24", 3},
        {"32, lossless", 32, true, "rgba", 4},
        {"40, lossless", 40, true, "rgb24", 3},
        {"24, quality 512", 24, false, "rgb24", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArgbWorld w(45, 29);
        Fill(w, c.depth);
        w.Make();
        // The same instance serves all the cases, so depth and method are set each time rather
        // than left over from the case before.
        ASSERT_EQ(GraphicsExportSetDepth(e, c.depth), kErrNone);
        ASSERT_EQ(GraphicsExportSetCompressionMethod(e, c.lossless ? 0 : 1), kErrNone);
        // The names differ by depth and method (d24l.jp2, d24q.jp2), so no case can read an
        // earlier case's file.
        const std::string path = dir.Join(std::string("d") + std::to_string(c.depth) + (c.lossless ? "l" : "q") + ".jp2");
        ASSERT_EQ(GraphicsExportSetInputGWorld(e, w.world), kErrNone);
        const FSSpec spec = SpecOf(path);
        ASSERT_EQ(GraphicsExportSetOutputFile(e, &spec), kErrNone);
        UInt32 written = 0;
        ASSERT_EQ(GraphicsExportDoExport(e, &written), kErrNone);
        const std::string f = RunCommand("cat " + ShellQuoted(path)).out;
        ASSERT_EQ(f.size(), written);
        const std::vector<Box> boxes = Boxes(f, 0, f.size());
        // Boxes returns nothing for a malformed file, so this must stop the test before boxes 0 to
        // 3 are indexed.
        ASSERT_GE(boxes.size(), 4u);
        const auto* p = reinterpret_cast<const UInt8*>(f.data());
        EXPECT_EQ(boxes[0].type, FourCC("jP  "));
        EXPECT_EQ(boxes[0].size, 12u);
        EXPECT_EQ(LoadBE32(p + 8), 0x0D0A870Au);
        EXPECT_EQ(boxes[1].type, FourCC("ftyp"));
        EXPECT_EQ(boxes[1].size, 20u);
        // Offset 20 is the 12-byte first box plus the 8-byte head of 'ftyp'. The explicit length
        // 12 is needed because the literal holds zero bytes, and without it the string would end
        // after "jp2 ".
        EXPECT_EQ(f.substr(20, 12), std::string("jp2 \0\0\0\0jp2 ", 12));
        EXPECT_EQ(boxes[2].type, FourCC("jp2h"));
        // 'jp2h' is a box of boxes: its children start right after its own 8-byte head and must
        // fill it exactly, or Boxes returns nothing.
        const std::vector<Box> inner = Boxes(f, boxes[2].at + 8, boxes[2].at + boxes[2].size);
        ASSERT_GE(inner.size(), 2u);
        EXPECT_EQ(inner[0].type, FourCC("ihdr"));
        EXPECT_EQ(inner[1].type, FourCC("colr"));
        EXPECT_EQ(LoadBE32(p + inner[0].at + 8), 29u);   // height
        EXPECT_EQ(LoadBE32(p + inner[0].at + 12), 45u);  // width
        // The component count follows the two 4-byte sizes: one for grey, four with alpha,
        // otherwise three.
        EXPECT_EQ(LoadBE16(p + inner[0].at + 16), c.depth == 40 ? 1 : c.depth == 32 ? 4 : 3);
        EXPECT_EQ(boxes[3].type, FourCC("jp2c"));
        const std::string dump = RunCommand("opj_dump -i " + ShellQuoted(path)).out;
        EXPECT_NE(dump.find("Main header start position=" + std::to_string(boxes[3].at + 8)), std::string::npos)
            << dump;
        const std::string decoded = dir.Join("decoded.png");
        // Each case overwrites decoded.png, so a failed decode must end the test here or the
        // previous case's pixels would be compared.
        ASSERT_EQ(RunCommand("opj_decompress -quiet -i " + ShellQuoted(path) + " -o " + ShellQuoted(decoded)).status, 0);
        const std::string pixels = FfmpegPixels(decoded, c.pixFmt);
        if (c.lossless)
            EXPECT_EQ(Differences(pixels, w, c.channels), 0u);
        else
            EXPECT_GT(Psnr(pixels, w), 40.0);
        EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                             ShellQuoted(path))
                      .out,
                  "jpeg2000,45,29\n");
    }
}

// Through the exporter's own compressor step into a handle: the file is 12 + 20 + (8 + H) + D bytes with
// D the description's data size, and the output the caller set is back in place afterwards.
TEST_F(JP2Exporter, FileSizeFromTheDescription) {
    ArgbWorld w(40, 30);
    Fill(w, 24);
    w.Make();
    ASSERT_EQ(GraphicsExportSetInputGWorld(e, w.world), kErrNone);
    Handle out = NewHandle(0);
    ASSERT_EQ(GraphicsExportSetOutputHandle(e, out), kErrNone);
    // The limit is an arbitrary recognisable number, checked again after the export to show that
    // the caller's values were restored.
    ASSERT_EQ(GraphicsExportSetOutputOffsetAndMaxSize(e, 0, 5000000, false), kErrNone);
    Boolean can = false;
    VYAtomContainer settings = nullptr;
    ASSERT_EQ(GraphicsExportCanUseCompressor(e, &can, &settings), kErrNone);
    EXPECT_TRUE(can);
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(GraphicsExportDoUseCompressor(e, settings, &desc), kErrNone);
    ASSERT_NE(desc, nullptr);
    Handle header = nullptr;
    ASSERT_EQ(GetImageDescriptionExtension(desc, &header, FourCC("jp2h"), 1), kErrNone);
    const size_t h = static_cast<size_t>(GetHandleSize(header));
    // The description's fields are big-endian in memory, so the size is loaded rather than read
    // through a native integer.
    const size_t d = LoadBE32(reinterpret_cast<UInt8*>(*desc) + kIDDataSize);
    EXPECT_GT(d, 8u);
    // Taking off the first three boxes leaves d bytes, and 'jp2c' is found 4 bytes into them, so d
    // includes that box's own 8-byte head. That is why d must exceed 8.
    EXPECT_EQ(static_cast<size_t>(GetHandleSize(out)), 12 + 20 + (8 + h) + d);
    // The extension holds the contents of 'jp2h' without a head, so the comparison starts at 12 +
    // 20 + 8 = 40.
    EXPECT_EQ(std::string(*out + 40, h), std::string(*header, h));
    EXPECT_EQ(LoadBE32(reinterpret_cast<UInt8*>(*out) + 40 + h + 4), FourCC("jp2c"));
    Handle now = nullptr;
    ASSERT_EQ(GraphicsExportGetOutputHandle(e, &now), kErrNone);
    EXPECT_EQ(now, out);
    // Each starting value differs from the expected one, so a getter that wrote nothing would be
    // noticed.
    UInt32 offset = 1, maxSize = 0, mark = 0;
    Boolean truncate = true;
    ASSERT_EQ(GraphicsExportGetOutputOffsetAndMaxSize(e, &offset, &maxSize, &truncate), kErrNone);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(maxSize, 5000000u);
    EXPECT_FALSE(truncate);
    ASSERT_EQ(GraphicsExportGetOutputMark(e, &mark), kErrNone);
    EXPECT_EQ(mark, GetHandleSize(out));
    EXPECT_EQ(GraphicsExportDoUseCompressor(e, nullptr, nullptr), kErrParam);
    DisposeHandle(header);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    VYDisposeAtomContainer(settings);
    DisposeHandle(out);
}

// The options: refusals, quality 0 kept but written as 1, depth 0 stored as the input's by
// CanUseCompressor, the compressor's 'copa' atoms of ID 1.
TEST_F(JP2Exporter, OptionsAndCompressorSettings) {
    EXPECT_EQ(GraphicsExportSetDepth(e, 8), kErrParam);
    EXPECT_EQ(GraphicsExportSetDepth(e, 16), kErrParam);
    EXPECT_EQ(GraphicsExportSetCompressionMethod(e, 2), kErrParam);
    EXPECT_EQ(GraphicsExportSetCompressionQuality(e, 1025), kErrParam);
    EXPECT_EQ(GraphicsExportGetTargetDataSize(e, nullptr), kErrParam);
    CodecQ q = 0;
    ASSERT_EQ(GraphicsExportGetCompressionQuality(e, &q), kErrNone);
    // Still the default, so the refused 1025 was not stored.
    EXPECT_EQ(q, 512u);
    ASSERT_EQ(GraphicsExportSetCompressionQuality(e, 0), kErrNone);
    ASSERT_EQ(GraphicsExportGetCompressionQuality(e, &q), kErrNone);
    EXPECT_EQ(q, 0u);
    ASSERT_EQ(GraphicsExportSetTargetDataSize(e, 7777), kErrNone);
    VYAtomContainer s = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
    VYSpatialSettings spatial;
    ASSERT_TRUE(VYExporterReadSpatial(s, &spatial));
    EXPECT_EQ(spatial.codecType, FourCC("mjp2"));
    // The setter and getter keep 0; the change to 1 shows up in the settings container.
    EXPECT_EQ(spatial.quality, 1u);
    VYDisposeAtomContainer(s);

    // This test has had no depth accepted so far, so the 32 read below must come from this world.
    ArgbWorld w(8, 8);
    Fill(w, 32);
    w.Make();
    ASSERT_EQ(GraphicsExportSetInputGWorld(e, w.world), kErrNone);
    Boolean can = false;
    ASSERT_EQ(GraphicsExportCanUseCompressor(e, &can, &s), kErrNone);
    EXPECT_TRUE(can);
    SInt32 depth = 0;
    ASSERT_EQ(GraphicsExportGetDepth(e, &depth), kErrNone);
    // CanUseCompressor changes the exporter itself, not just the container it returns.
    EXPECT_EQ(depth, 32);
    ASSERT_TRUE(VYExporterReadSpatial(s, &spatial));
    EXPECT_EQ(spatial.depth, 32);
    EXPECT_EQ(spatial.quality, 1u);
    const VYAtom video = VYFindChildByID(s, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
    const VYAtom copa = VYFindChildByID(s, video, FourCC("copa"), 1, nullptr);
    ASSERT_NE(copa, 0);
    int32_t size = 0;
    Ptr data = nullptr;
    ASSERT_EQ(VYGetAtomDataPtr(s, copa, &size, &data), kErrNone);
    // The data of 'copa' is itself a flattened atom container, so it is rebuilt as a second
    // container with its own disposal.
    VYAtomContainer codec = nullptr;
    ASSERT_EQ(VYNewAtomContainerFromBytes(data, static_cast<size_t>(size), &codec), kErrNone);
    const std::pair<OSType, UInt32> want[] = {{FourCC("jp2p"), 0}, {FourCC("jp2c"), 1}, {FourCC("jp2s"), 7777}};
    for (const auto& [type, value] : want) {
        const VYAtom a = VYFindChildByID(codec, kParentAtomIsContainer, type, 1, nullptr);
        ASSERT_NE(a, 0);
        int32_t n = 0;
        Ptr bytes = nullptr;
        ASSERT_EQ(VYGetAtomDataPtr(codec, a, &n, &bytes), kErrNone);
        // The size has to be confirmed before four bytes are loaded through the pointer.
        ASSERT_EQ(n, 4);
        EXPECT_EQ(LoadBE32(reinterpret_cast<UInt8*>(bytes)), value);
    }
    VYDisposeAtomContainer(codec);
    VYDisposeAtomContainer(s);
}

// A round trip into another exporter, and a restore that stops at an atom it cannot read.
TEST_F(JP2Exporter, SettingsRoundTripAndRestore) {
    ASSERT_EQ(GraphicsExportSetDepth(e, 40), kErrNone);
    ASSERT_EQ(GraphicsExportSetCompressionQuality(e, 700), kErrNone);
    ASSERT_EQ(GraphicsExportSetCompressionMethod(e, 0), kErrNone);
    ASSERT_EQ(GraphicsExportSetTargetDataSize(e, 12345), kErrNone);
    VYAtomContainer s = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
    // A second instance shows that the values travel in the container and not through the first
    // exporter.
    ComponentInstance other = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("jp2 "), &other), kErrNone);
    ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(other, s), kErrNone);
    SInt32 depth = 0, method = 9;
    CodecQ q = 0;
    UInt32 target = 0;
    EXPECT_EQ(GraphicsExportGetDepth(other, &depth), kErrNone);
    EXPECT_EQ(GraphicsExportGetCompressionQuality(other, &q), kErrNone);
    EXPECT_EQ(GraphicsExportGetCompressionMethod(other, &method), kErrNone);
    EXPECT_EQ(GraphicsExportGetTargetDataSize(other, &target), kErrNone);
    EXPECT_EQ(depth, 40);
    EXPECT_EQ(q, 700u);
    EXPECT_EQ(method, 0);
    EXPECT_EQ(target, 12345u);
    // A two-byte 'jp2c' cannot be read: the call ends there, 'jp2s' after it is not applied.
    ASSERT_EQ(VYExporterRemoveOption(s, FourCC("jp2c")), kErrNone);
    const UInt8 two[2] = {0, 1};
    ASSERT_EQ(VYExporterSetOption(s, FourCC("jp2c"), two, 2), kErrNone);
    UInt8 four[4];
    StoreBE32(four, 99);
    ASSERT_EQ(VYExporterSetOption(s, FourCC("jp2s"), four, 4), kErrNone);
    // Five differs from both 12345 and 99, so a target size applied from the container in spite of
    // the error would show.
    ASSERT_EQ(GraphicsExportSetTargetDataSize(other, 5), kErrNone);
    EXPECT_EQ(GraphicsExportSetSettingsFromAtomContainer(other, s), kErrParam);
    EXPECT_EQ(GraphicsExportGetTargetDataSize(other, &target), kErrNone);
    EXPECT_EQ(target, 5u);
    EXPECT_EQ(GraphicsExportSetSettingsFromAtomContainer(other, nullptr), kErrParam);
    CloseComponent(other);
    VYDisposeAtomContainer(s);
}

}  // namespace
