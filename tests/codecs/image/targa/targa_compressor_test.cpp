// The Targa compressor: its files read back by ffmpeg and ImageMagick as the source at every depth, and by
// our decompressor; the header, the colour map (a short colour table padded with zero entries), the
// packets of the format's edge cases, GetMaxCompressionSize and a buffer too small for the image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/targa/targa_decompressor.h"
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

OSType SourceFormat(int16_t depth) {
    return depth == 8    ? k8IndexedPixelFormat
           : depth == 40 ? k8IndexedGrayPixelFormat
           : depth == 16 ? k16BE555PixelFormat
                         : k32ARGBPixelFormat;
}
int SourceBytes(int16_t depth) {
    return depth == 8 || depth == 40 ? 1 : depth == 16 ? 2 : 4;
}

struct Compressed {
    VYStatus status = kErrNone;
    Bytes data;  // the data size's bytes of the buffer
    Bytes tail;  // the buffer past its given size (guard bytes)
};

// Compresses width x height source pixels (rows packed) at the depth through the component, into a
// buffer of bufferSize bytes (-1: GetMaxCompressionSize's) followed by guard bytes.
Compressed Compress(int16_t depth, int16_t width, int16_t height, const Bytes& pixels,
                    const std::vector<RGBColor>& colours = {}, int32_t bufferSize = -1) {
    Compressed out;
    ComponentInstance ci = nullptr;
    EXPECT_EQ(kErrNone, OpenADefaultComponent(kImageCompressorComponentType, kTargaCodecSubType, &ci));
    const int bpp = SourceBytes(depth);
    const int32_t rowBytes = (width * bpp + 3) & ~3;
    PixelWorld src(SourceFormat(depth), width, height, rowBytes);
    for (int y = 0; y < height; ++y)
        std::memcpy(src.Row(y), pixels.data() + static_cast<size_t>(y) * width * bpp,
                    static_cast<size_t>(width) * bpp);
    ImageDescriptionHandle desc = StillDescription(kTargaCodecSubType, width, height, depth, 0, 0);
    if (!colours.empty()) {
        CTabHandle table = NewColorTable(colours.data(), static_cast<int16_t>(colours.size()));
        EXPECT_EQ(kErrNone, SetImageDescriptionCTable(desc, table));
        DisposeCTable(table);
    }
    const Rect bounds{0, 0, height, width};
    int32_t max = 64;  // a depth the compressor refuses has no size
    ImageCodecGetMaxCompressionSize(ci, src.pm(), &bounds, depth, kCodecNormalQuality, &max);
    const int32_t size = bufferSize >= 0 ? bufferSize : max;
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
        EXPECT_EQ(depth == 24 || depth == 32 ? 32 : depth, caps.wantedPixelSize);
        EXPECT_EQ(height, caps.bandMin);
        out.status = ImageCodecBandCompress(ci, &p);
    }
    ImageDescriptionFields f{};
    GetImageDescriptionFields(desc, &f);
    if (out.status == kErrNone) {
        EXPECT_LE(f.dataSize, size);
        out.data.assign(buffer.begin(), buffer.begin() + f.dataSize);
    }
    out.tail.assign(buffer.begin() + size, buffer.end());
    DisposeHandle(reinterpret_cast<Handle>(desc));
    CloseComponent(ci);
    return out;
}

class TargaCompressorTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

// A picture of runs and gradients at each depth's source size: equal pixels in runs of several lengths,
// then changing pixels.
Bytes Picture(int16_t depth, int width, int height) {
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v = x < width / 2 ? (x / (1 + y % 4)) * 9 + y : x * 7 + y * 3;
            switch (SourceBytes(depth)) {
                case 1:
                    out.push_back(static_cast<uint8_t>(v));
                    break;
                case 2:  // 5-5-5 with the top bit clear
                    out.push_back(static_cast<uint8_t>((v >> 8) & 0x7F));
                    out.push_back(static_cast<uint8_t>(v));
                    break;
                default:
                    out.insert(out.end(),
                               {static_cast<uint8_t>(depth == 24 ? 0xFF : 255 - v), static_cast<uint8_t>(v),
                                static_cast<uint8_t>(v * 3), static_cast<uint8_t>(255 - v)});
            }
        }
    return out;
}

std::vector<RGBColor> Palette() {
    std::vector<RGBColor> c;
    for (int i = 0; i < 256; ++i)
        c.push_back({static_cast<uint16_t>(i * 257), static_cast<uint16_t>((i * 7 % 256) * 257),
                     static_cast<uint16_t>((255 - i) * 257)});
    return c;
}

// The source as ARGB, as a reader of the file should give it.
Bytes AsArgb(int16_t depth, const Bytes& pixels) {
    Bytes out;
    const auto palette = Palette();
    for (size_t i = 0; i < pixels.size(); i += SourceBytes(depth)) {
        const uint8_t* p = &pixels[i];
        switch (depth) {
            case 8:
                out.insert(out.end(), {0xFF, static_cast<uint8_t>(palette[*p].red >> 8),
                                       static_cast<uint8_t>(palette[*p].green >> 8),
                                       static_cast<uint8_t>(palette[*p].blue >> 8)});
                break;
            case 40:  // index 0 is white
                out.insert(out.end(), {0xFF, static_cast<uint8_t>(255 - *p), static_cast<uint8_t>(255 - *p),
                                       static_cast<uint8_t>(255 - *p)});
                break;
            case 16: {
                const int v = p[0] << 8 | p[1];
                auto widen = [](int q) { return static_cast<uint8_t>(q << 3 | q >> 2); };
                out.insert(out.end(), {0xFF, widen(v >> 10 & 31), widen(v >> 5 & 31), widen(v & 31)});
                break;
            }
            case 24:
                out.insert(out.end(), {0xFF, p[1], p[2], p[3]});
                break;
            default:
                out.insert(out.end(), p, p + 4);
        }
    }
    return out;
}

// Reorders RGBA bytes as ARGB.
Bytes RgbaToArgb(const Bytes& rgba) {
    Bytes out;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        out.insert(out.end(), {rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]});
    return out;
}

TEST_F(TargaCompressorTest, FilesReadBackByFfmpegAndImageMagick) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("convert"), "no ImageMagick convert on the PATH");
    ScopedTempDir tmp;
    const int16_t width = 300, height = 7;  // rows of more than 128 pixels
    for (int16_t depth : {8, 16, 24, 32, 40}) {
        SCOPED_TRACE(depth);
        const Bytes source = Picture(depth, width, height);
        const Compressed c =
            Compress(depth, width, height, source, depth == 8 ? Palette() : std::vector<RGBColor>{});
        ASSERT_EQ(kErrNone, c.status);
        const uint8_t type = c.data[2];
        EXPECT_EQ(depth == 8 ? 9 : depth == 40 ? 11 : 10, type);
        EXPECT_EQ(depth == 40 ? 8 : depth, c.data[16]);
        EXPECT_EQ(0x20, c.data[17]);
        const std::string file = tmp.Join("ours" + std::to_string(depth) + ".tga");
        WriteBinaryFile(file, c.data);
        const Bytes want = AsArgb(depth, source);
        const ToolRun ff = RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(file) +
                                      " -f rawvideo -pix_fmt argb -");
        ASSERT_EQ(0, ff.status);
        Bytes got(ff.out.begin(), ff.out.end());
        EXPECT_TRUE(got == want) << "ffmpeg's decode differs";
        // ImageMagick 6 misreads 16-bit Targa pixels (its green and red come out of other bits), so it is
        // no reference for them.
        const ToolRun im = RunCommand("convert " + ShellQuoted(file) + " -depth 8 rgba:-");
        ASSERT_EQ(0, im.status);
        Bytes imArgb = RgbaToArgb(Bytes(im.out.begin(), im.out.end()));
        if (depth == 32) {
            // ImageMagick honours the descriptor's alpha-bit count of 0: every pixel opaque.
            for (size_t i = 0; i < imArgb.size(); i += 4)
                imArgb[i] = want[i];
        }
        if (depth != 16) { EXPECT_TRUE(imArgb == want) << "ImageMagick's decode differs"; }
        // And our own decompressor.
        ImageDescriptionHandle desc = StillDescription(kTargaCodecSubType, width, height, depth, 0,
                                                       static_cast<int32_t>(c.data.size()));
        PixelWorld back(SourceFormat(depth), width, height, (width * SourceBytes(depth) + 3) & ~3);
        StillDecodeRun run;
        EXPECT_EQ(kErrNone, DecodeStill(kTargaCodecSubType, desc, c.data, back.pm(), &run));
        EXPECT_TRUE(PackedPixels(back.pm(), width, height, SourceBytes(depth)) == source);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

Bytes Row(std::initializer_list<std::pair<int, uint8_t>> runs) {
    Bytes out;
    for (auto [count, value] : runs)
        out.insert(out.end(), static_cast<size_t>(count), value);
    return out;
}

// The pixel data after the 18-byte header and the 768-byte colour map of a depth-8 file.
TEST_F(TargaCompressorTest, Packets) {
    Bytes different;
    for (int i = 0; i < 300; ++i)
        different.push_back(static_cast<uint8_t>(i % 2 ? i : 255 - i));  // no two neighbours equal
    const struct Case {
        const char* name;
        Bytes row;
        Bytes headers;  // the packets' header bytes, in order
    } cases[] = {
        {"300 different: raw 128, 128, 44", different, {0x7F, 0x7F, 0x2B}},
        {"200 equal: runs of 128 and 72", Row({{200, 5}}), {0xFF, 0xC7}},
        {"A A B is raw", Row({{2, 1}, {1, 2}}), {0x02}},
        {"A A A B is a run and a raw pixel", Row({{3, 1}, {1, 2}}), {0x82, 0x00}},
        {"the last two never start a run", Row({{1, 9}, {2, 1}}), {0x02}},
        {"a run after raw pixels", Row({{1, 9}, {1, 8}, {4, 1}}), {0x01, 0x83}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Compressed out = Compress(8, static_cast<int16_t>(c.row.size()), 1, c.row, Palette());
        ASSERT_EQ(kErrNone, out.status);
        // Walk the packets, collecting their headers and checking what they carry.
        Bytes headers, pixels;
        for (size_t at = 18 + 768; at < out.data.size();) {
            const uint8_t h = out.data[at++];
            headers.push_back(h);
            const int n = (h & 0x7F) + 1;
            if (h & 0x80) {
                pixels.insert(pixels.end(), static_cast<size_t>(n), out.data[at++]);
            } else {
                pixels.insert(pixels.end(), out.data.begin() + at, out.data.begin() + at + n);
                at += n;
            }
        }
        EXPECT_EQ(c.headers, headers);
        EXPECT_EQ(c.row, pixels);
    }
    // Depth 24 compares only red, green and blue: pixels that differ in alpha alone are one run.
    const Bytes alphas = {0x00, 1, 2, 3, 0x40, 1, 2, 3, 0xFF, 1, 2, 3, 0x12, 1, 2, 3};
    const Compressed run24 = Compress(24, 4, 1, alphas);
    ASSERT_EQ(kErrNone, run24.status);
    EXPECT_EQ((Bytes{0x83, 3, 2, 1}), Bytes(run24.data.begin() + 18, run24.data.end()));
    // Depth 40: index 0 is stored as 255, in a grey image of 8-bit pixels.
    const Compressed grey = Compress(40, 1, 1, {0});
    ASSERT_EQ(kErrNone, grey.status);
    EXPECT_EQ((Bytes{0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0x20, 0x00, 255}), grey.data);
}

// The colour map has 256 entries, blue, green, red, whatever the table holds: entries a short table lacks
// are written as zeros.
TEST_F(TargaCompressorTest, ColourMap) {
    const std::vector<RGBColor> three = {{0xFFFF, 0, 0}, {0, 0x8000, 0}, {0x1234, 0x5678, 0x9ABC}};
    const Compressed c = Compress(8, 2, 1, {2, 0}, three);
    ASSERT_EQ(kErrNone, c.status);
    ASSERT_EQ(size_t{18 + 768 + 3}, c.data.size());
    EXPECT_EQ((Bytes{0, 1, 9, 0, 0, 0, 1, 24}), Bytes(c.data.begin(), c.data.begin() + 8));
    EXPECT_EQ((Bytes{0, 0, 0xFF, 0, 0x80, 0, 0x9A, 0x56, 0x12}),
              Bytes(c.data.begin() + 18, c.data.begin() + 27));
    EXPECT_EQ(Bytes(768 - 9, 0), Bytes(c.data.begin() + 27, c.data.begin() + 18 + 768));
    EXPECT_EQ((Bytes{0x01, 2, 0}), Bytes(c.data.begin() + 18 + 768, c.data.end()));
}

TEST_F(TargaCompressorTest, SizesAndRefusals) {
    ComponentInstance ci = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageCompressorComponentType, kTargaCodecSubType, &ci));
    const Rect r{0, 0, 10, 100};
    const struct {
        int16_t depth;
        VYStatus status;
        int32_t size;
    } sizes[] = {
        {32, kErrNone, 5064},           {24, kErrNone, 10 * 101 * 3 + 1024}, {16, kErrNone, 10 * 101 * 2 + 1024},
        {8, kErrNone, 10 * 101 + 1024}, {40, kErrNone, 10 * 101 + 1024},     {15, kErrParam, -1}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.depth);
        int32_t size = -1;
        EXPECT_EQ(s.status,
                  ImageCodecGetMaxCompressionSize(ci, nullptr, &r, s.depth, kCodecNormalQuality, &size));
        EXPECT_EQ(s.size, size);
    }
    CloseComponent(ci);
    // PreCompress refuses a depth it does not write.
    EXPECT_EQ(kErrCodecNothingToBlit, Compress(1, 8, 1, Bytes(32, 0)).status);  // drawn from 32-bit pixels
    // A buffer too small for the image: -8966, and nothing is written past its end.
    const Bytes source = Picture(32, 50, 4);
    const Compressed whole = Compress(32, 50, 4, source);
    ASSERT_EQ(kErrNone, whole.status);
    for (int32_t size : {0, 10, 18, static_cast<int32_t>(whole.data.size()) - 1}) {
        SCOPED_TRACE(size);
        const Compressed cut = Compress(32, 50, 4, source, {}, size);
        EXPECT_EQ(kErrCodecAborted, cut.status);
        EXPECT_EQ(Bytes(64, 0xA5), cut.tail);
    }
    EXPECT_EQ(kErrNone, Compress(32, 50, 4, source, {}, static_cast<int32_t>(whole.data.size())).status);
}

}  // namespace
