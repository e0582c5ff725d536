// Slatework images and bitmap contexts as graphics exporter input: the references the base holds, their
// descriptions and depths, drawing them into worlds of every kind, and exports through the PNG exporter
// read back by ffmpeg (the pixels are ffmpeg's testsrc2, as A, R, G, B bytes and as 8-bit grey).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/drawing/slatework.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"
#include "tests/export/graphics/formats/format_test_support.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

// Both fixtures are tightly packed: 80 x 60 pixels make 19200 bytes at four bytes a pixel and 4800
// at one. Strides below are derived from kW without padding, so whole buffers can be compared at
// once.
constexpr int kW = 80, kH = 60;

// The fixture's pixels.
std::vector<UInt8> ARGB() { return ReadBinaryFile(TestDataPath("/graphicsexport/testsrc2_80x60.argb")); }
std::vector<UInt8> Grey() { return ReadBinaryFile(TestDataPath("/graphicsexport/testsrc2_80x60.gray")); }

// Drops the first byte of each pixel and keeps the other three in order. The bound i + 3 < size
// leaves out a trailing partial pixel, and empty input gives an empty result.
std::vector<UInt8> RGBOf(const std::vector<UInt8>& argb) {
    std::vector<UInt8> rgb;
    for (size_t i = 0; i + 3 < argb.size(); i += 4) rgb.insert(rgb.end(), {argb[i + 1], argb[i + 2], argb[i + 3]});
    return rgb;
}

// Widens a 5-bit value to 8 bits by repeating its top three bits at the bottom, so the ends of the
// range are kept: 0 stays 0, 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
UInt32 Expand5(UInt32 v) { return v << 3 | v >> 2; }

// Being a member of the fixture, the pair outlives the test body and TearDown, so the spaces are
// still there when the exporter is closed.
struct Spaces {
    ZGColorSpaceRef rgb = ZGColorSpaceCreateDeviceRGB();
    ZGColorSpaceRef grey = ZGColorSpaceCreateDeviceGray();
    ~Spaces() {
        ZGColorSpaceRelease(rgb);
        ZGColorSpaceRelease(grey);
    }
};

// A global because the provider is made with a null info pointer, which leaves the callback no
// other place to count. SetUp zeroes it for each test.
int gReleased = 0;
// Only counts. The bytes belong to the caller's vector, so nothing may be freed here.
void CountRelease(void*, const void*, size_t) { ++gReleased; }

// An image over bytes (kept by the caller), its provider counting its release.
ZGImageRef ImageOver(const std::vector<UInt8>& bytes, size_t bitsPerPixel, ZGColorSpaceRef space, ZGBitmapInfo info) {
    // The provider points at the vector's storage, so the vector must neither be resized nor go
    // away while the image can still be drawn.
    ZGDataProviderRef provider = ZGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), &CountRelease);
    // The stride follows from the pixel size: 80 * 32 / 8 = 320 bytes a row for colour, 80 * 8 / 8
    // = 80 for grey.
    ZGImageRef image = ZGImageCreate(kW, kH, 8, bitsPerPixel, kW * bitsPerPixel / 8, space, info, provider, nullptr,
                                     false, 0);
    // The image keeps its own reference to the provider. Dropping this one ties CountRelease to
    // the end of the image, which is what lets gReleased stand for the image's lifetime.
    ZGDataProviderRelease(provider);
    return image;
}

// Each test opens its exporter with Open and may leave it to TearDown. Open overwrites the member
// without closing what it held, so a test that opens again, or closes early, has to close the
// instance and set the member to null itself.
class ZGInput : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        gReleased = 0;
    }
    // Runs after the test body's locals have been destroyed, also when a fatal assertion ended the
    // body early.
    void TearDown() override { CloseComponent(exporter); }
    void Open(OSType subType) { ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), subType, &exporter), kErrNone); }
    ComponentInstance exporter = nullptr;
    Spaces spaces;
};

// The base holds one reference: setting the image already set keeps it alive and keeps one reference (the
// provider goes when the caller's and the exporter's references have gone, not before); getters answer
// only for the kind set.
TEST_F(ZGInput, SettersHoldOneReference) {
    Open(FourCC("base"));
    const std::vector<UInt8> argb = ARGB();
    ZGImageRef image = ImageOver(argb, 32, spaces.rgb, kZGImageAlphaNoneSkipFirst);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(GraphicsExportSetInputZGImage(exporter, nullptr), kErrParam);
    ASSERT_EQ(GraphicsExportSetInputZGImage(exporter, image), kErrNone);
    // The repeated set is told apart by the counts below: one reference too few would release the
    // image at the caller's release (1 instead of 0), one too many would keep it alive when the
    // context replaces it (0 instead of 1).
    ASSERT_EQ(GraphicsExportSetInputZGImage(exporter, image), kErrNone);
    ZGImageRelease(image);
    EXPECT_EQ(gReleased, 0) << "the exporter still holds the image";
    ZGImageRef got = nullptr;
    // The getter passes no reference to the caller: got is never released here, and the count
    // still reaches 1 once the image is replaced.
    ASSERT_EQ(GraphicsExportGetInputZGImage(exporter, &got), kErrNone);
    EXPECT_EQ(got, image);
    ZGContextRef context = nullptr;
    EXPECT_EQ(GraphicsExportGetInputZGBitmapContext(exporter, &context), kErrParam);
    PixMapHandle pm = nullptr;
    EXPECT_EQ(GraphicsExportGetInputPixmap(exporter, &pm), kErrParam);
    EXPECT_EQ(GraphicsExportGetInputZGImage(exporter, nullptr), kErrParam);

    // A context replaces it: the image's last reference goes.
    std::vector<UInt8> bytes = argb;
    // The context draws into the memory it is given, so it gets a writable copy and not the const
    // fixture.
    ZGContextRef made = ZGBitmapContextCreate(bytes.data(), kW, kH, 8, kW * 4, spaces.rgb, kZGImageAlphaPremultipliedFirst);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GraphicsExportSetInputZGBitmapContext(exporter, nullptr), kErrParam);
    ASSERT_EQ(GraphicsExportSetInputZGBitmapContext(exporter, made), kErrNone);
    EXPECT_EQ(gReleased, 1);
    ASSERT_EQ(GraphicsExportGetInputZGBitmapContext(exporter, &context), kErrNone);
    EXPECT_EQ(context, made);
    EXPECT_EQ(GraphicsExportGetInputZGImage(exporter, &got), kErrParam);
    // The caller's reference goes; the exporter's keeps the context usable until Close.
    ZGContextRelease(made);
    Rect r{};
    ASSERT_EQ(GraphicsExportGetInputImageDimensions(exporter, &r), kErrNone);
    EXPECT_EQ(r.bottom, kH);
    EXPECT_EQ(r.right, kW);
    // The context's last reference writes its pixels back: the exporter goes while they exist.
    CloseComponent(exporter);
    // Cleared so that TearDown does not close the same instance a second time.
    exporter = nullptr;
}

// Descriptions, dimensions and depths of images and of contexts of each layout.
TEST_F(ZGInput, DescriptionsAndDepths) {
    Open(FourCC("base"));
    const std::vector<UInt8> argb = ARGB();
    std::vector<UInt8> grey = Grey();
    std::vector<UInt8> bytes = argb;
    // Two bytes a pixel, left at zero: this test looks at descriptions only and never at pixels.
    std::vector<UInt8> half(static_cast<size_t>(kW) * kH * 2);
    const std::vector<UInt8> palette = {0, 0, 0, 255, 0, 0};
    // Six palette bytes are two RGB entries, black and red; the 1 is the highest index, not the
    // number of entries.
    ZGColorSpaceRef indexed = ZGColorSpaceCreateIndexed(spaces.rgb, 1, palette.data());
    // In each row exactly one of image and context is set. The depth expected is 32 for colour
    // with alpha, 24 for colour without it, the 5-bit context included, and 40 for 8-bit grey.
    struct Case {
        const char* name;
        ZGImageRef image;
        ZGContextRef context;
        SInt32 depth;
    } cases[] = {
        {"image, alpha first", ImageOver(argb, 32, spaces.rgb, kZGImageAlphaFirst), nullptr, 32},
        {"image, premultiplied little-endian", ImageOver(argb, 32, spaces.rgb,
                                                         kZGImageAlphaPremultipliedFirst | kZGBitmapByteOrder32Little),
         nullptr, 32},
        {"image, no alpha", ImageOver(argb, 32, spaces.rgb, kZGImageAlphaNoneSkipFirst), nullptr, 24},
        {"image, grey", ImageOver(grey, 8, spaces.grey, kZGImageAlphaNone), nullptr, 40},
        // An indexed image's one component is an index into colours.
        {"image, indexed", ImageOver(grey, 8, indexed, kZGImageAlphaNone), nullptr, 24},
        {"context, premultiplied", nullptr,
         ZGBitmapContextCreate(bytes.data(), kW, kH, 8, kW * 4, spaces.rgb, kZGImageAlphaPremultipliedFirst), 32},
        {"context, premultiplied little-endian", nullptr,
         ZGBitmapContextCreate(bytes.data(), kW, kH, 8, kW * 4, spaces.rgb,
                               kZGImageAlphaPremultipliedFirst | kZGBitmapByteOrder32Little),
         32},
        {"context, no alpha", nullptr,
         ZGBitmapContextCreate(bytes.data(), kW, kH, 8, kW * 4, spaces.rgb, kZGImageAlphaNoneSkipFirst), 24},
        {"context, 16 bits", nullptr,
         ZGBitmapContextCreate(half.data(), kW, kH, 5, kW * 2, spaces.rgb, kZGImageAlphaNoneSkipFirst), 24},
        {"context, grey", nullptr, ZGBitmapContextCreate(grey.data(), kW, kH, 8, kW, spaces.grey, kZGImageAlphaNone),
         40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are null only if creating the row's input failed, which would otherwise show up as
        // a confusing setter error.
        ASSERT_TRUE(c.image != nullptr || c.context != nullptr);
        if (c.image != nullptr)
            ASSERT_EQ(GraphicsExportSetInputZGImage(exporter, c.image), kErrNone);
        else
            ASSERT_EQ(GraphicsExportSetInputZGBitmapContext(exporter, c.context), kErrNone);
        // From here the exporter's reference is the only one, so setting the next row's input ends
        // this one.
        ZGImageRelease(c.image);
        ZGContextRelease(c.context);
        SInt32 depth = 0;
        ASSERT_EQ(GraphicsExportGetInputImageDepth(exporter, &depth), kErrNone);
        EXPECT_EQ(depth, c.depth);
        ImageDescriptionHandle desc = nullptr;
        ASSERT_EQ(GraphicsExportGetInputImageDescription(exporter, &desc), kErrNone);
        // The fields are read at byte offsets as big-endian values. The pointer is into the
        // handle's block and is good only until the handle is disposed of below.
        const Ptr d = *desc;
        EXPECT_EQ(LoadBE32(d + kIDCodecType), c.image != nullptr ? FourCC("zgim") : FourCC("zgbc"));
        EXPECT_EQ(LoadBE32(d + kIDVendor), FourCC("brnk"));
        EXPECT_EQ(LoadBE32(d + kIDSpatialQuality), 0x400u);
        EXPECT_EQ(LoadBE16(d + kIDWidth), kW);
        EXPECT_EQ(LoadBE16(d + kIDHeight), kH);
        // 16.16 fixed point: 0x0048 is 72, so the resolution is 72.0 in both directions.
        EXPECT_EQ(LoadBE32(d + kIDHRes), 0x00480000u);
        EXPECT_EQ(LoadBE32(d + kIDVRes), 0x00480000u);
        EXPECT_EQ(static_cast<SInt16>(LoadBE16(d + kIDDepth)), c.depth);
        // The cast matters: the stored 0xFFFF would load as 65535 and never equal -1.
        EXPECT_EQ(static_cast<SInt16>(LoadBE16(d + kIDClutID)), -1);
        DisposeHandle(desc);
        // Starts at ones so that the zeros expected for top and left prove the call wrote them.
        Rect r{1, 1, 1, 1};
        ASSERT_EQ(GraphicsExportGetInputImageDimensions(exporter, &r), kErrNone);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.bottom, kH);
        EXPECT_EQ(r.right, kW);
    }
    // The last row's context lies over the local grey vector, so the exporter must let go of it
    // before the body ends.
    CloseComponent(exporter);
    exporter = nullptr;
    ZGColorSpaceRelease(indexed);
}

// Drawing into worlds: the whole image (no source rectangle) equals its bytes; a source rectangle lands on
// the destination rectangle and nothing outside it changes; a 1-bit world is drawn through a 32-bit world.
TEST_F(ZGInput, DrawsIntoWorlds) {
    Open(FourCC("base"));
    const std::vector<UInt8> argb = ARGB();
    ZGImageRef image = ImageOver(argb, 32, spaces.rgb, kZGImageAlphaNoneSkipFirst);
    ASSERT_EQ(GraphicsExportSetInputZGImage(exporter, image), kErrNone);
    ZGImageRelease(image);
    const Rect bounds{0, 0, kH, kW};
    // A filler value that shows whether a pixel was written outside the destination rectangle.
    const UInt8 untouched[4] = {0x11, 0x11, 0x11, 0x11};
    std::vector<UInt8> pixels(argb.size(), 0x11);
    GWorldPtr world = nullptr;
    // The world lies directly over the vector, so whatever is drawn can be read from pixels
    // without locking or copying.
    ASSERT_EQ(VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), kW * 4),
              kErrNone);
    ASSERT_EQ(GraphicsExportDrawInputImage(exporter, world, nullptr, nullptr, &bounds), kErrNone);
    EXPECT_EQ(pixels, argb);

    // The image's quadrant (10, 20)-(40, 60) onto the same place, at its own size: only that rectangle.
    std::fill(pixels.begin(), pixels.end(), 0x11);
    // Rect runs top, left, bottom, right: rows 10 to 39 and columns 20 to 59, 40 wide and 30 high.
    // Source and destination have equal sizes in both draws, so nothing is scaled and bytes can be
    // compared exactly.
    const Rect part{10, 20, 40, 60};
    ASSERT_EQ(GraphicsExportDrawInputImage(exporter, world, nullptr, &part, &part), kErrNone);
    // Moved: the same quadrant onto (0, 0)-(30, 40).
    std::vector<UInt8> moved(argb.size(), 0x11);
    GWorldPtr second = nullptr;
    ASSERT_EQ(VYNewGWorldFromPtr(&second, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(moved.data()), kW * 4),
              kErrNone);
    const Rect corner{0, 0, 30, 40};
    ASSERT_EQ(GraphicsExportDrawInputImage(exporter, second, nullptr, &part, &corner), kErrNone);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t at = (static_cast<size_t>(y) * kW + x) * 4;
            const bool inside = y >= 10 && y < 40 && x >= 20 && x < 60;
            ASSERT_EQ(std::memcmp(&pixels[at], inside ? &argb[at] : untouched, 4), 0) << x << "," << y;
            const bool corner = y < 30 && x < 40;
            // Source of a moved pixel: (0, 0) comes from column 20, row 10, at (10 * 80 + 20) * 4
            // = 3280. For low rows the offset runs past the buffer, but it is used only when
            // corner is true, where the row is at most 39.
            const size_t from = (static_cast<size_t>(y + 10) * kW + x + 20) * 4;
            ASSERT_EQ(std::memcmp(&moved[at], corner ? &argb[from] : untouched, 4), 0) << x << "," << y;
        }
    DisposeGWorld(second);
    DisposeGWorld(world);

    // Black left half, white right half into a 1-bit world: the bits as drawn.
    std::vector<UInt8> halves(argb.size());
    for (size_t i = 0; i < halves.size(); i += 4) {
        // i / 4 is the pixel number and its remainder by kW the column: i = 160 is pixel 40,
        // column 40, the first white one.
        const UInt8 v = (i / 4) % kW < kW / 2 ? 0 : 255;
        halves[i] = 255, halves[i + 1] = halves[i + 2] = halves[i + 3] = v;
    }
    image = ImageOver(halves, 32, spaces.rgb, kZGImageAlphaNoneSkipFirst);
    ASSERT_EQ(GraphicsExportSetInputZGImage(exporter, image), kErrNone);
    ZGImageRelease(image);
    GWorldPtr mono = nullptr;
    ASSERT_EQ(NewGWorld(&mono, 1, &bounds, nullptr, nullptr, 0), kErrNone);
    ASSERT_EQ(GraphicsExportDrawInputImage(exporter, mono, nullptr, nullptr, &bounds), kErrNone);
    PixMapHandle pm = GetGWorldPixMap(mono);
    // This world owns its pixels, so they are locked before their address is taken.
    LockPixels(pm);
    const auto* base = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm));
    // A row needs 80 / 8 = 10 bytes but may be padded, so rows are stepped by the pixmap's own row
    // length.
    const int32_t rowBytes = VYGetPixMapHandleRowBytes(pm);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // A set bit is black and the leftmost pixel is the high bit: x = 10 is byte 1, bit 7 -
            // 2 = 5.
            const bool black = (base[y * rowBytes + x / 8] >> (7 - x % 8) & 1) != 0;
            ASSERT_EQ(black, x < kW / 2) << x << "," << y;
        }
    DisposeGWorld(mono);
    // An input is set at this point, so the error comes from the missing world alone.
    EXPECT_EQ(GraphicsExportDrawInputImage(exporter, nullptr, nullptr, nullptr, &bounds), kErrParam);
}

// Each input exported through the PNG exporter at the input's depth, read back by ffmpeg: colour inputs
// give testsrc2's RGB exactly (16-bit contexts its 5-bit reduction), grey ones its grey bytes.
TEST_F(ZGInput, ExportedAsPNGEqualTheSource) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::vector<UInt8> argb = ARGB();
    const std::vector<UInt8> grey = Grey();
    const std::vector<UInt8> rgb = RGBOf(argb);
    std::vector<UInt8> bgra(argb.size()), half(static_cast<size_t>(kW) * kH * 2), halfRGB;
    for (size_t i = 0; i < argb.size(); i += 4) {
        // Little-endian 32-bit order puts the alpha-first pixel in memory as B, G, R, A, so each
        // pixel's bytes are reversed and the export should still give the same RGB.
        bgra[i] = argb[i + 3], bgra[i + 1] = argb[i + 2], bgra[i + 2] = argb[i + 1], bgra[i + 3] = argb[i];
        const UInt32 r = argb[i + 1] >> 3, g = argb[i + 2] >> 3, b = argb[i + 3] >> 3;
        // Five bits a channel with the top bit unused, high byte first: pure red is 31 << 10 =
        // 0x7C00, stored as 7C 00. Pixel offsets halve, from four bytes to two.
        const UInt32 v = r << 10 | g << 5 | b;
        half[i / 2] = static_cast<UInt8>(v >> 8), half[i / 2 + 1] = static_cast<UInt8>(v);
        // The expected value carries the loss of precision: 200 becomes 25, which widens to 200 |
        // 6 = 206.
        halfRGB.insert(halfRGB.end(), {UInt8(Expand5(r)), UInt8(Expand5(g)), UInt8(Expand5(b))});
    }
    // Contexts write to their memory, so they get copies and the originals stay intact as the
    // expected values.
    std::vector<UInt8> argbCopy = argb, xrgbCopy = argb, greyCopy = grey;
    struct Case {
        const char* name;
        ZGImageRef image;
        ZGContextRef context;
        const char* pixFmt;
        // Points at vectors declared above that outlive the loop. Rows with alpha are decoded to
        // rgb24 too, so their alpha values are not compared; only pngColour shows that the file
        // has an alpha channel.
        const std::vector<UInt8>* want;
        const char* pngColour;  // ffprobe's pix_fmt of the file
    } cases[] = {
        {"image, no alpha", ImageOver(argb, 32, spaces.rgb, kZGImageAlphaNoneSkipFirst), nullptr, "rgb24", &rgb, "rgb24"},
        {"image, alpha first", ImageOver(argb, 32, spaces.rgb, kZGImageAlphaFirst), nullptr, "rgb24", &rgb, "rgba"},
        {"image, grey", ImageOver(grey, 8, spaces.grey, kZGImageAlphaNone), nullptr, "gray", &grey, "gray"},
        {"context, premultiplied (over its bytes)", nullptr,
         ZGBitmapContextCreate(argbCopy.data(), kW, kH, 8, kW * 4, spaces.rgb, kZGImageAlphaPremultipliedFirst),
         "rgb24", &rgb, "rgba"},
        {"context, premultiplied little-endian (over its bytes)", nullptr,
         ZGBitmapContextCreate(bgra.data(), kW, kH, 8, kW * 4, spaces.rgb,
                               kZGImageAlphaPremultipliedFirst | kZGBitmapByteOrder32Little),
         "rgb24", &rgb, "rgba"},
        {"context, no alpha (over its bytes)", nullptr,
         ZGBitmapContextCreate(xrgbCopy.data(), kW, kH, 8, kW * 4, spaces.rgb, kZGImageAlphaNoneSkipFirst), "rgb24",
         &rgb, "rgb24"},
        {"context, 16 bits (drawn)", nullptr,
         ZGBitmapContextCreate(half.data(), kW, kH, 5, kW * 2, spaces.rgb, kZGImageAlphaNoneSkipFirst), "rgb24",
         &halfRGB, "rgb24"},
        {"context, grey (drawn)", nullptr,
         ZGBitmapContextCreate(greyCopy.data(), kW, kH, 8, kW, spaces.grey, kZGImageAlphaNone), "gray", &grey, "gray"},
    };
    ScopedTempDir tmp;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.image != nullptr || c.context != nullptr);
        // A new exporter for each row, so no settings or input carry over from the one before.
        Open(FourCC("PNGf"));
        if (c.image != nullptr)
            ASSERT_EQ(GraphicsExportSetInputZGImage(exporter, c.image), kErrNone);
        else
            ASSERT_EQ(GraphicsExportSetInputZGBitmapContext(exporter, c.context), kErrNone);
        ZGImageRelease(c.image);
        ZGContextRelease(c.context);
        const std::string path = tmp.Join("out" + std::to_string(n++) + ".png");
        const FSSpec spec = format_test::SpecOf(path);
        ASSERT_EQ(GraphicsExportSetOutputFile(exporter, &spec), kErrNone);
        UInt32 written = 0;
        ASSERT_EQ(GraphicsExportDoExport(exporter, &written), kErrNone);
        // Closing here also ends the row's image or context while the vectors beneath it still
        // exist.
        CloseComponent(exporter);
        exporter = nullptr;
        const ToolRun probe = RunCommand("ffprobe -v error -show_entries stream=pix_fmt,width,height -of csv=p=0 " +
                                         ShellQuoted(path));
        ASSERT_EQ(probe.status, 0);
        // ffprobe prints the fields in its own order, not the order asked for, as in
        // "80,60,rgb24".
        EXPECT_EQ(probe.out, std::to_string(kW) + "," + std::to_string(kH) + "," + c.pngColour + "\n");
        const ToolRun decoded =
            RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -f rawvideo -pix_fmt " + c.pixFmt + " -");
        ASSERT_EQ(decoded.status, 0);
        // Fatal on purpose: memcmp below reads want's full length, 14400 bytes for rgb24 or 4800
        // for gray, from the decoded output.
        ASSERT_EQ(decoded.out.size(), c.want->size());
        EXPECT_EQ(std::memcmp(decoded.out.data(), c.want->data(), c.want->size()), 0);
    }
}

}  // namespace
