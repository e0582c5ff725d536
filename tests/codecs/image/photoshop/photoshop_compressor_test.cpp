// The Photoshop compressor: its image data, in a minimal document, read back by ffmpeg and ImageMagick as
// the source, and by our decompressor; the count table, the PackBits packets of the format's edge cases,
// the version's run-length bit, GetMaxCompressionSize and a buffer too small for the data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/photoshop/photoshop_decompressor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"
#include "tests/support/requirements.h"
#include "tests/support/still_decode.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vistrel::test::DecodeStill;
using vistrel::test::PackedPixels;
using vistrel::test::PixelWorld;
using vistrel::test::StillDecodeRun;
using vistrel::test::StillDescription;

// What one call of Compress yields. On failure data stays empty, while tail and version are still
// filled, so a test can check that a refused compression wrote nothing beyond its limit and left
// the description alone.
struct Compressed {
    VYStatus status = kErrNone;
    Bytes data;
    Bytes tail;  // the buffer past its given size
    int16_t version = 0;
};

// Compresses width x height source pixels (rows packed; 8-bit, or 32-bit A,R,G,B) at the depth.
Compressed Compress(int16_t depth, int16_t width, int16_t height, const Bytes& pixels,
                    int32_t bufferSize = -1) {
    // The helpers below report with EXPECT rather than ASSERT, because gtest's fatal checks need a
    // function that returns void.
    Compressed out;
    ComponentInstance ci = nullptr;
    EXPECT_EQ(kErrNone, OpenADefaultComponent(kImageCompressorComponentType, kPhotoshopCodecSubType, &ci));
    // Depth 24 also takes four bytes per pixel, with an alpha byte in the source that the codec
    // has to drop. Depths 8, 40 and 16 get one byte.
    const int bpp = depth == 24 || depth == 32 ? 4 : 1;
    // Rows are padded to a multiple of 4, and the minimum of 4 keeps a width of 0 from asking for
    // a pixel map without row bytes. The map is then one pixel wide, while the description and
    // bounds keep the width of 0.
    const int32_t rowBytes = std::max((width * bpp + 3) & ~3, 4);
    PixelWorld src(bpp == 4 ? k32ARGBPixelFormat : k8IndexedPixelFormat, std::max<int16_t>(width, 1), height,
                   rowBytes);
    for (int y = 0; y < height && width > 0; ++y)
        std::memcpy(src.Row(y), pixels.data() + static_cast<size_t>(y) * width * bpp,
                    static_cast<size_t>(width) * bpp);
    ImageDescriptionHandle desc = StillDescription(kPhotoshopCodecSubType, width, height, depth, 0, 0);
    const Rect bounds{0, 0, height, width};
    // The 64 stands when the size query refuses the depth, as it does for 16, so the codec is
    // still called with a usable buffer and its own status reaches the test.
    int32_t max = 64;
    ImageCodecGetMaxCompressionSize(ci, src.pm(), &bounds, depth, kCodecNormalQuality, &max);
    const int32_t size = bufferSize >= 0 ? bufferSize : max;
    // The 64 bytes of 0xA5 past the size given to the codec are a guard area: any overrun changes
    // them and shows up in tail.
    Bytes buffer(static_cast<size_t>(size) + 64, 0xA5);
    CodecCompressParams p{};
    CodecCapabilities caps{};
    p.imageDescription = desc;
    p.data = reinterpret_cast<Ptr>(buffer.data());
    p.bufferSize = size;
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    p.capabilities = &caps;
    p.srcPixMap = **src.pm();
    out.status = ImageCodecPreCompress(ci, &p);
    if (out.status == kErrNone) {
        // Four-byte sources must be asked for at 32 bits even when the depth is 24; the other
        // depths are wanted as they are, 40 for grey included.
        EXPECT_EQ(bpp == 4 ? 32 : depth, caps.wantedPixelSize);
        out.status = ImageCodecBandCompress(ci, &p);
    }
    // The codec reports through the description: the data size and the version bit are read back
    // from it after compressing. The version is taken on failure too, since a failed run must
    // leave its low bit at 0.
    ImageDescriptionFields f{};
    GetImageDescriptionFields(desc, &f);
    out.version = f.version;
    if (out.status == kErrNone) {
        EXPECT_LE(f.dataSize, size);
        out.data.assign(buffer.begin(), buffer.begin() + f.dataSize);
    }
    out.tail.assign(buffer.begin() + size, buffer.end());
    DisposeHandle(reinterpret_cast<Handle>(desc));
    CloseComponent(ci);
    return out;
}

class PhotoshopCompressorTest : public ::testing::Test {
  protected:
    // A failed assertion here keeps the test body from running, so no test opens a component
    // without the library being set up.
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

// Big-endian, keeping the low 16 bits: 300 becomes 0x01 0x2C.
void Put16(Bytes* b, int v) {
    b->push_back(static_cast<uint8_t>(v >> 8));
    b->push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes* b, uint32_t v) {
    Put16(b, static_cast<int>(v >> 16));
    Put16(b, static_cast<int>(v & 0xFFFF));
}

// A minimal document around the image data: RGB (3 or 4 channels) or grey, no resources, no layers.
Bytes Document(int channels, int width, int height, int mode, int16_t version, const Bytes& data) {
    Bytes d = {'8', 'B', 'P', 'S'};
    Put16(&d, 1);
    d.insert(d.end(), 6, 0);
    Put16(&d, channels);
    Put32(&d, static_cast<uint32_t>(height));
    Put32(&d, static_cast<uint32_t>(width));
    Put16(&d, 8);
    Put16(&d, mode);
    Put32(&d, 0);  // colour mode data
    Put32(&d, 0);  // image resources
    Put32(&d, 0);  // layer and mask information
    // The 16-bit compression field that starts the image data section: 1 means PackBits rows, 0
    // raw ones. It comes from the version's low bit, so a wrongly marked description makes the
    // outside readers misread the data. The codec's output, count table first, follows directly.
    Put16(&d, version & 1);
    d.insert(d.end(), data.begin(), data.end());
    return d;
}

// The left half repeats each value for 1, 2 or 3 pixels depending on the row, and the right half
// changes at every pixel, so rows mix runs and literals. With y = 2 and x = 7, v is (7 / 3) * 11 +
// 2 = 24. In four-byte pixels each channel follows its own formula, so swapped planes are noticed.
Bytes Picture(int bpp, int width, int height) {
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v = x < width / 2 ? (x / (1 + y % 3)) * 11 + y : x * 5 + y * 3;
            if (bpp == 1)
                out.push_back(static_cast<uint8_t>(v));
            else
                out.insert(out.end(), {static_cast<uint8_t>(255 - x), static_cast<uint8_t>(v),
                                       static_cast<uint8_t>(v * 3), static_cast<uint8_t>(255 - v)});
        }
    return out;
}

TEST_F(PhotoshopCompressorTest, DocumentsReadBackByFfmpegAndImageMagick) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("convert"), "no ImageMagick convert on the PATH");
    ScopedTempDir tmp;
    // A width of 300 is more than one packet can hold, so rows must be split, and six rows cover
    // each of the three repeat lengths twice.
    const int16_t width = 300, height = 6;
    for (int16_t depth : {8, 24, 32}) {
        SCOPED_TRACE(depth);
        const int bpp = depth == 8 ? 1 : 4;
        const Bytes source = Picture(bpp, width, height);
        const Compressed c = Compress(depth, width, height, source);
        ASSERT_EQ(kErrNone, c.status);
        EXPECT_EQ(1, c.version & 1);
        const int channels = depth == 8 ? 1 : depth == 24 ? 3 : 4;
        const std::string file = tmp.Join("ours" + std::to_string(depth) + ".psd");
        WriteBinaryFile(file, Document(channels, width, height, depth == 8 ? 1 : 3, c.version, c.data));
        // What a reader should give: grey levels, or A,R,G,B (opaque at depth 24).
        Bytes want = source;
        // The source alpha varies as 255 - x, so this comparison also shows that depth 24 does not
        // store it.
        if (depth == 24)
            for (size_t i = 0; i < want.size(); i += 4)
                want[i] = 0xFF;
        const ToolRun ff = RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(file) +
                                      " -f rawvideo -pix_fmt " + (depth == 8 ? "gray" : "argb") + " -");
        ASSERT_EQ(0, ff.status);
        EXPECT_TRUE(Bytes(ff.out.begin(), ff.out.end()) == want) << "ffmpeg's decode differs";
        const ToolRun im = RunCommand("convert " + ShellQuoted(file + "[0]") + " -depth 8 " +
                                      (depth == 8 ? "gray" : "rgba") + ":-");
        ASSERT_EQ(0, im.status);
        Bytes imPixels(im.out.begin(), im.out.end());
        // ImageMagick writes R,G,B,A; the pixels are reordered to A,R,G,B to match the source.
        if (depth != 8) {
            Bytes argb;
            for (size_t i = 0; i + 3 < imPixels.size(); i += 4)
                argb.insert(argb.end(), {imPixels[i + 3], imPixels[i], imPixels[i + 1], imPixels[i + 2]});
            imPixels = argb;
        }
        // Overwriting alpha does not hide a wrong picture size, because the comparison below also
        // covers the length.
        if (depth == 32) {
            // Without a layer section ImageMagick takes the fourth channel of an RGB document for no alpha:
            // only the colours are compared.
            for (size_t i = 0; i < want.size() && i < imPixels.size(); i += 4)
                imPixels[i] = want[i];
        }
        EXPECT_TRUE(imPixels == want) << "ImageMagick's decode differs";
        // And our decompressor, from the description the compressor marked.
        ImageDescriptionHandle desc = StillDescription(kPhotoshopCodecSubType, width, height, depth,
                                                       c.version, static_cast<int32_t>(c.data.size()));
        PixelWorld back(bpp == 1 ? k8IndexedPixelFormat : k32ARGBPixelFormat, width, height, width * bpp);
        StillDecodeRun run;
        EXPECT_EQ(kErrNone, DecodeStill(kPhotoshopCodecSubType, desc, c.data, back.pm(), &run));
        EXPECT_TRUE(PackedPixels(back.pm(), width, height, bpp) == want);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

Bytes Repeated(std::initializer_list<std::pair<int, uint8_t>> runs) {
    Bytes out;
    for (auto [count, value] : runs)
        out.insert(out.end(), static_cast<size_t>(count), value);
    return out;
}

TEST_F(PhotoshopCompressorTest, Packets) {
    // Neighbours differ except for two pairs: bytes 127 and 128 are both 127, and bytes 255 and
    // 256 are both 255. A pair is too short to become a run, so literals alone are expected.
    Bytes different;
    for (int i = 0; i < 300; ++i)
        different.push_back(static_cast<uint8_t>(i % 2 ? i : 255 - i));
    // The expected controls read as signed bytes: n from 0 up means n + 1 literal bytes, a
    // negative n means 1 - n copies of the next byte. So 0x7E is 127 literals, 0x82 (-126) a run
    // of 127 and 0xB8 (-72) a run of 73.
    const struct Case {
        const char* name;
        Bytes row;
        Bytes controls;
    } cases[] = {
        {"300 different: literals of 127, 127, 46", different, {0x7E, 0x7E, 0x2D}},
        {"200 equal: runs of 127 and 73", Repeated({{200, 5}}), {0x82, 0xB8}},
        {"A A B is one literal", Repeated({{2, 1}, {1, 2}}), {0x02}},
        {"A A A B is a run and a literal", Repeated({{3, 1}, {1, 2}}), {0xFE, 0x00}},
        {"129 equal: a run of 127 and a literal of 2", Repeated({{129, 7}}), {0x82, 0x01}},
        {"128 equal and 2 others: a run of 127 and a literal of 3",
         Repeated({{128, 7}, {2, 8}}),
         {0x82, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Compressed out = Compress(8, static_cast<int16_t>(c.row.size()), 1, c.row);
        ASSERT_EQ(kErrNone, out.status);
        ASSERT_GE(out.data.size(), size_t{2});
        // One row of one channel has a single big-endian count in front, which must equal all the
        // packed bytes after it.
        EXPECT_EQ(out.data.size() - 2, LoadBE16(out.data.data()));
        Bytes controls, bytes;
        // A small unpacker that collects the controls and the bytes separately: the first show how
        // the row was split, the second that nothing was lost.
        for (size_t at = 2; at < out.data.size();) {
            const int8_t n = static_cast<int8_t>(out.data[at++]);
            controls.push_back(static_cast<uint8_t>(n));
            // PackBits reserves -128 as a control that produces nothing, so it must not be
            // written.
            EXPECT_NE(-128, n);
            if (n >= 0) {
                bytes.insert(bytes.end(), out.data.begin() + at, out.data.begin() + at + n + 1);
                at += n + 1;
            } else {
                bytes.insert(bytes.end(), static_cast<size_t>(1 - n), out.data[at++]);
            }
        }
        EXPECT_EQ(c.controls, controls);
        EXPECT_EQ(c.row, bytes);
    }
    // A row of width 0 has a count of 0 and no bytes.
    const Compressed empty = Compress(8, 0, 2, {});
    ASSERT_EQ(kErrNone, empty.status);
    // Two rows give two 16-bit counts, hence four zero bytes.
    EXPECT_EQ((Bytes{0, 0, 0, 0}), empty.data);
}

// Channels by depth: 3 or 4 tables' worth of counts before the first packed row, alpha last.
TEST_F(PhotoshopCompressorTest, ChannelsAndCounts) {
    const Bytes pixel = {0x40, 1, 2, 3};  // A, R, G, B
    const Compressed rgb = Compress(24, 1, 2, Bytes{pixel[0], 1, 2, 3, 0x40, 1, 2, 3});
    ASSERT_EQ(kErrNone, rgb.status);
    // Six counts of 2 come first, three channels by two rows. The planes follow as R, G and B,
    // each row being control 0 and one value, and the 0x40 of alpha appears nowhere.
    EXPECT_EQ((Bytes{0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 1, 0, 1, 0, 2, 0, 2, 0, 3, 0, 3}), rgb.data);
    const Compressed rgba = Compress(32, 1, 1, pixel);
    ASSERT_EQ(kErrNone, rgba.status);
    // Four counts, then R, G, B and the alpha of 0x40, which led the source pixel but closes the
    // data.
    EXPECT_EQ((Bytes{0, 2, 0, 2, 0, 2, 0, 2, 0, 1, 0, 2, 0, 3, 0, 0x40}), rgba.data);
    // Grey is not inverted.
    const Compressed grey = Compress(40, 1, 1, {0});
    ASSERT_EQ(kErrNone, grey.status);
    EXPECT_EQ((Bytes{0, 2, 0, 0}), grey.data);
}

TEST_F(PhotoshopCompressorTest, SizesAndRefusals) {
    ComponentInstance ci = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageCompressorComponentType, kPhotoshopCodecSubType, &ci));
    const Rect r{0, 0, 10, 100};
    // For 100 x 10 pixels, a channel needs 10 rows of 100 bytes plus one control byte, or 1010,
    // and 20 bytes of counts. Four channels make 4 * 1010 + 80 = 4120. The refused depth must
    // leave the caller's size untouched at -1.
    const struct {
        int16_t depth;
        VYStatus status;
        int32_t size;
    } sizes[] = {{32, kErrNone, 4120},
                 {24, kErrNone, 3 * 1010 + 60},
                 {8, kErrNone, 1010 + 20},
                 {40, kErrNone, 1010 + 20},
                 {16, kErrParam, -1}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.depth);
        int32_t size = -1;
        EXPECT_EQ(s.status,
                  ImageCodecGetMaxCompressionSize(ci, nullptr, &r, s.depth, kCodecNormalQuality, &size));
        EXPECT_EQ(s.size, size);
    }
    CloseComponent(ci);
    EXPECT_EQ(kErrCodecNothingToBlit, Compress(16, 4, 1, Bytes(8, 0)).status);
    // A buffer too small: -8966, nothing written past its end, the version left unmarked.
    const Bytes source = Picture(4, 40, 3);
    const Compressed whole = Compress(32, 40, 3, source);
    ASSERT_EQ(kErrNone, whole.status);
    // The count table takes 4 channels * 3 rows * 2 = 24 bytes, so 23 cuts into the table, 0
    // leaves no room at all, and the last size lacks just the final packed byte.
    for (int32_t size : {0, 23, static_cast<int32_t>(whole.data.size()) - 1}) {
        SCOPED_TRACE(size);
        const Compressed cut = Compress(32, 40, 3, source, size);
        EXPECT_EQ(kErrCodecAborted, cut.status);
        EXPECT_EQ(Bytes(64, 0xA5), cut.tail);
        EXPECT_EQ(0, cut.version & 1);
    }
    // A buffer of exactly the data's size must succeed, so the limit check may not demand spare
    // room.
    EXPECT_EQ(kErrNone, Compress(32, 40, 3, source, static_cast<int32_t>(whole.data.size())).status);
}

}  // namespace
