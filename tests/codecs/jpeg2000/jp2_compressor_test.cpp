// The JPEG 2000 compressor: its settings, the rate and tiling it gives OpenJPEG, the sample and
// 'jp2h' extension it leaves, and its files read back by opj_decompress, ffprobe and our decoder.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codecs/jpeg2000/jp2_comp_globals.h"
#include "codecs/jpeg2000/jp2_header.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/jp2_component.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace vistrel::test {
namespace {

// ARGB pixels: smooth colour ramps with some noise on top (amount 0 to 255).
std::vector<uint8_t> Picture(int w, int h, int noise, uint32_t seed = 1) {
    // The fixed default seed makes equal arguments give equal pixels, so a test can call this
    // again and get the same picture.
    std::mt19937 rng(seed);
    // `noise` must not be negative, since the distribution needs its lower bound at or below its
    // upper one.
    std::uniform_int_distribution<int> n(-noise, noise);
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.data() + (static_cast<size_t>(y) * w + x) * 4;
            // Alpha falls from 255 at the left edge to 0 at the right and takes no noise. The max
            // keeps a picture one pixel wide from dividing by zero.
            px[0] = static_cast<uint8_t>(255 - x * 255 / std::max(w - 1, 1));
            px[1] = static_cast<uint8_t>(std::clamp(x * 255 / std::max(w - 1, 1) + n(rng), 0, 255));
            // Red rises along the row, green down the rows and blue along the diagonal. The clamp
            // matters once noise is added: 250 + 20 would otherwise wrap to 14 in the cast to a
            // byte.
            px[2] = static_cast<uint8_t>(std::clamp(y * 255 / std::max(h - 1, 1) + n(rng), 0, 255));
            px[3] = static_cast<uint8_t>(std::clamp((x + y) % 256 + n(rng), 0, 255));
        }
    }
    return p;
}

// A sample is a single 'jp2c' box: a big-endian length, the type, then the codestream from byte 8,
// which is where the main header is parsed. The checks are EXPECTs, so a failure is reported here
// and the caller goes on.
JP2MainHeader HeaderOf(const std::vector<uint8_t>& sample) {
    JP2MainHeader h;
    EXPECT_GT(sample.size(), 8u);
    EXPECT_EQ(LoadBE32(sample.data() + 4), FourCC("jp2c"));
    EXPECT_EQ(LoadBE32(sample.data()), sample.size());  // the box's length is its real length
    EXPECT_TRUE(ReadJP2MainHeader(sample.data() + 8, sample.size() - 8, &h));
    return h;
}

// Gives each pair its own child atom with ID 1 and a four-byte big-endian value. The caller owns
// the returned handle and must dispose of it.
Handle Settings(const std::vector<std::pair<OSType, uint32_t>>& atoms) {
    Handle c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    for (const auto& [type, value] : atoms) {
        uint8_t bytes[4];
        StoreBE32(bytes, value);
        EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, type, 1, 0, 4, bytes, nullptr), kErrNone);
    }
    return c;
}

// Noise of 120 keeps the picture hard to compress. The lower size bound counts on that, since a
// smooth picture could end far below the limit.
TEST(JP2Compressor, RateLimitAndLayersOfADefaultFrame) {
    JP2Component co(kImageCompressorComponentType);
    const std::vector<uint8_t> pixels = Picture(640, 480, 120);
    JP2EncodeResult r;
    ASSERT_NO_FATAL_FAILURE(EncodeJP2(co.instance(), pixels.data(), 640, 480, 4, {}, &r));
    ASSERT_EQ(r.status, kErrNone);
    EXPECT_EQ(r.caps.wantedPixelSize, 32);
    EXPECT_EQ(r.caps.bandMin, 480);
    EXPECT_TRUE(r.caps.flags & 0x00800000);
    // Quality 512: q = 0.5, r = 0.1, last layer floor(0.3 x 307200) = 92160 bytes, plus the box.
    EXPECT_LE(r.sample.size(), 92160u + 8u);
    // At least 73728 bytes, so the coder has to use most of its allowance and not merely stay
    // under it.
    EXPECT_GE(r.sample.size(), 92160u * 8 / 10);
    const JP2MainHeader h = HeaderOf(r.sample);
    EXPECT_EQ(h.layers, 4);
    EXPECT_EQ(h.csiz, 3);
    EXPECT_EQ(h.xtsiz, 640u);  // untiled
    // 22 bytes is one whole 'ihdr' box: an 8-byte box header and 14 bytes of fields.
    EXPECT_EQ(r.jp2h.size() >= 22u, true);
    JP2ImageHeader ih;
    ASSERT_TRUE(FindJP2ImageHeader(r.jp2h.data(), r.jp2h.size(), &ih));
    EXPECT_EQ(ih.width, 640u);
    EXPECT_EQ(ih.components, 3);
    // JP2 stores the bit depth less one, so 7 means 8 bits.
    EXPECT_EQ(ih.bitsPerComponent, 7);
}

// Calls JP2K_Compress directly, without a component, and checks the settings it reports through
// `choice` as well as the length of the file.
TEST(JP2Compressor, ChoicesGivenToTheKit) {
    const std::vector<uint8_t> pixels = Picture(90, 100, 40);
    std::vector<uint8_t> out(200000);
    const struct {
        const char* name;
        int32_t width, height;
        int quality;
        bool lossless;
        int32_t targetSize;
        // The quality after adjustment: the small frame goes from 100 to 150, and a lossless job
        // from 512 to 1024.
        int codedQuality;
        bool reversible;
        // Bytes allowed for the last layer, 0 for no limit. Up to quality 512 the figures fit
        // floor(0.2 x quality / 1024 x width x height x 3): 90 x 100 at 150 gives 791, and 100 x
        // 100 at 100 gives 585. At 768 the factor is 0.35, and 0.35 x 27000 = 9450.
        int64_t limit;
    } cases[] = {
        {"small frame at quality 100 is coded at 150", 90, 100, 100, false, 0, 150, false, 791},
        {"10,000 pixels keep their quality", 100, 100, 100, false, 0, 100, false, 585},
        {"lossless: reversible, no limit", 90, 100, 512, true, 0, 1024, true, 0},
        {"quality 1024: reversible, no limit", 90, 100, 1024, false, 0, 1024, true, 0},
        {"a target size is the last layer's limit", 90, 100, 512, false, 3000, 512, false, 3000},
        {"quality 768: r = 0.35", 90, 100, 768, false, 0, 768, false, 9450},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JP2CompressJob job;
        job.components = 3;
        job.source = pixels.data();
        job.rowBytes = 90 * 4;
        job.width = c.width;
        job.height = std::min(c.height, 100);
        job.quality = c.quality;
        job.lossless = c.lossless;
        job.targetSize = c.targetSize;
        job.output = out.data();
        job.capacity = static_cast<int64_t>(out.size());
        // The shared picture is 90 pixels wide, so the 100-pixel case needs its own. The vector is
        // declared outside the `if` because `job.source` points into it until the compression is
        // done.
        std::vector<uint8_t> wide;
        if (c.width > 90) {
            wide = Picture(c.width, c.height, 40);
            job.source = wide.data();
            job.rowBytes = c.width * 4;
        }
        int32_t length = 0;
        JP2CompressChoice choice;
        ASSERT_EQ(JP2K_Compress(job, nullptr, nullptr, &length, &choice), kErrNone);
        EXPECT_EQ(choice.quality, c.codedQuality);
        EXPECT_EQ(choice.reversible, c.reversible);
        EXPECT_EQ(choice.lastLayerLimit, c.limit);
        EXPECT_TRUE(choice.colourTransform);
        EXPECT_EQ(choice.layers, 4);
        // Earlier layers get half the size of the next.
        if (c.limit > 0) {
            // The ratios are source size over coded size, so twice the ratio means half the bytes.
            // Index 3 is the last and largest layer.
            EXPECT_NEAR(choice.ratios[3] * 2, choice.ratios[2], 1e-3);
            EXPECT_NEAR(choice.ratios[2] * 2, choice.ratios[1], 1e-3);
        } else {
            // A ratio of 0 stands for a last layer without a size limit, as the reversible cases
            // need.
            EXPECT_EQ(choice.ratios[3], 0.0f);
        }
        if (c.limit > 0) {
            EXPECT_LE(length, c.limit + 400);  // the file's boxes and headers beside
        }
    }
}

// A lossless coding is decoded back before it is kept: the check passes the kit's intact streams
// of every component layout and catches a stream that does not give the source back.
TEST(JP2Compressor, LosslessFilesAreCheckedAgainstTheSource) {
    // Components and bytes per pixel are separate because RGB is coded from four-byte ARGB pixels,
    // whose first byte is left out of the file.
    const struct {
        const char* name;
        int components, bytesPerPixel;
    } layouts[] = {{"grey", 1, 1}, {"RGB", 3, 4}, {"RGBA", 4, 4}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        std::vector<uint8_t> pixels = Picture(70, 50, 90);
        if (l.bytesPerPixel == 1) {
            std::vector<uint8_t> grey;
            // Byte 2 of each ARGB pixel, the green ramp, serves as the grey sample.
            for (size_t i = 0; i < pixels.size(); i += 4)
                grey.push_back(pixels[i + 2]);
            pixels = grey;
        }
        std::vector<uint8_t> out(200000);
        JP2CompressJob job;
        job.components = l.components;
        job.source = pixels.data();
        job.rowBytes = 70 * l.bytesPerPixel;
        job.width = 70;
        job.height = 50;
        job.lossless = true;
        job.output = out.data();
        job.capacity = static_cast<int64_t>(out.size());
        int32_t length = 0;
        ASSERT_EQ(JP2K_Compress(job, nullptr, nullptr, &length), kErrNone);
        EXPECT_TRUE(JP2FileMatchesSource(job, out.data(), length));
        // One source sample changed, and one byte of the coded data changed: neither matches.
        std::vector<uint8_t> changed = pixels;
        // Pixel 20 of row 35. In four-byte pixels the change goes to byte 2, because byte 0 is
        // alpha, which the RGB layout does not code, so a change there could not show. For ARGB
        // the index is 35 x 280 + 80 + 2 = 9882.
        changed[35 * job.rowBytes + l.bytesPerPixel * 20 + (l.bytesPerPixel == 4 ? 2 : 0)] ^= 0x10;
        JP2CompressJob other = job;
        other.source = changed.data();
        EXPECT_FALSE(JP2FileMatchesSource(other, out.data(), length));
        // Damages a copy, so `out` still holds the intact file. The byte lies 40 from the end,
        // well past the headers, where the coded data is.
        std::vector<uint8_t> damaged(out.begin(), out.begin() + length);
        damaged[static_cast<size_t>(length) - 40] ^= 0x5A;
        EXPECT_FALSE(JP2FileMatchesSource(job, damaged.data(), length));
        // A lossy coding of the same source does not give it back.
        JP2CompressJob lossy = job;
        lossy.lossless = false;
        lossy.quality = 300;
        // This overwrites both `out` and `length`, so it has to come after the checks that use the
        // lossless file. The result is then compared under `job`, the lossless description of the
        // same source.
        ASSERT_EQ(JP2K_Compress(lossy, nullptr, nullptr, &length), kErrNone);
        EXPECT_FALSE(JP2FileMatchesSource(job, out.data(), length));
    }
}

// An untiled file has a single tile the size of the picture, which is why 300 x 160 is expected
// when the keys are turned down. One side at 16 is enough for that, even if the other is valid; 17
// is the smallest side accepted. The 40 x 17 tiles do not divide the picture evenly, so partial
// tiles at the edges are covered too.
TEST(JP2Compressor, TileKeys) {
    const std::vector<uint8_t> pixels = Picture(300, 160, 10);
    const struct {
        const char* width;
        const char* height;
        uint32_t xtsiz, ytsiz;
    } cases[] = {
        {"256", "128", 256, 128},
        {"16", "128", 300, 160},  // 16 or less on either side: untiled
        {"64", "16", 300, 160},
        {"40", "17", 40, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        // Declared before the component, so the keys are set when it opens and, as locals are
        // destroyed in reverse, are still set when it closes.
        ScopedAccessKey w("jp2tilewidth", c.width), h("jp2tileheight", c.height);
        JP2Component co(kImageCompressorComponentType);
        JP2EncodeResult r;
        ASSERT_NO_FATAL_FAILURE(EncodeJP2(co.instance(), pixels.data(), 300, 160, 4, {}, &r));
        ASSERT_EQ(r.status, kErrNone);
        const JP2MainHeader mh = HeaderOf(r.sample);
        EXPECT_EQ(mh.xtsiz, c.xtsiz);
        EXPECT_EQ(mh.ytsiz, c.ytsiz);
    }
}

// One compressor instance serves the whole test, and its settings carry over from one encode to
// the next, so the order of the steps matters.
TEST(JP2Compressor, SettingsAtoms) {
    JP2Component co(kImageCompressorComponentType);
    EXPECT_EQ(ImageCodecSetSettings(co.instance(), nullptr), kErrParam);
    EXPECT_EQ(ImageCodecGetSettings(co.instance(), nullptr), kErrParam);
    Handle lossless = Settings({{FourCC("jp2c"), 0}});
    ASSERT_EQ(ImageCodecSetSettings(co.instance(), lossless), kErrNone);
    // Disposed of before the encode: the component has to keep what it needs from the container,
    // not the caller's handle.
    DisposeHandle(lossless);
    // Method 0 codes losslessly whatever the quality.
    const std::vector<uint8_t> pixels = Picture(64, 48, 60);
    JP2EncodeOptions o;
    // A low quality that would normally be coded with loss, so an exact round trip can only come
    // from method 0.
    o.quality = 100;
    JP2EncodeResult r;
    ASSERT_NO_FATAL_FAILURE(EncodeJP2(co.instance(), pixels.data(), 64, 48, 4, o, &r));
    ASSERT_EQ(r.status, kErrNone);
    JP2Component deco(kImageDecompressorComponentType);
    JP2Sample s{r.sample, r.jp2h, true};
    const JP2DecodeResult d = DecodeJP2(deco.instance(), s, 64, 48);
    ASSERT_EQ(d.decode, kErrNone);
    std::vector<uint8_t> expected = pixels;
    for (size_t i = 0; i < expected.size(); i += 4)
        expected[i] = 0xFF;  // 24-bit: no alpha kept
    EXPECT_EQ(d.Packed(64, 48), expected);

    // An empty container resets method 1: the same frame is then coded lossily.
    Handle empty = NewHandle(0);
    ASSERT_EQ(ImageCodecSetSettings(co.instance(), empty), kErrNone);
    DisposeHandle(empty);
    JP2EncodeResult lossy;
    ASSERT_NO_FATAL_FAILURE(EncodeJP2(co.instance(), pixels.data(), 64, 48, 4, o, &lossy));
    ASSERT_EQ(lossy.status, kErrNone);
    // Less than half the lossless size shows that method 0 is no longer in force.
    EXPECT_LT(lossy.sample.size(), r.sample.size() / 2);

    // A target size, then a method above 1 (taken as 1).
    Handle sized = Settings({{FourCC("jp2c"), 7}, {FourCC("jp2s"), 1500}});
    ASSERT_EQ(ImageCodecSetSettings(co.instance(), sized), kErrNone);
    DisposeHandle(sized);
    JP2EncodeResult small;
    // High enough that the target must be what limits the size: at quality 768 the limit is
    // already 0.35 of the source, about 3225 bytes for this frame. The 400 bytes added below leave
    // room for boxes and headers.
    o.quality = 1000;
    ASSERT_NO_FATAL_FAILURE(EncodeJP2(co.instance(), pixels.data(), 64, 48, 4, o, &small));
    ASSERT_EQ(small.status, kErrNone);
    EXPECT_LE(small.sample.size(), 1500u + 400u);
    // An atom of the wrong size is refused.
    Handle bad = nullptr;
    // Built by hand because Settings() writes four-byte values only.
    ASSERT_EQ(VYNewAtomContainer(&bad), kErrNone);
    const uint8_t two[2] = {0, 1};
    ASSERT_EQ(VYInsertChild(bad, kParentAtomIsContainer, FourCC("jp2c"), 1, 0, 2, two, nullptr), kErrNone);
    EXPECT_NE(ImageCodecSetSettings(co.instance(), bad), kErrNone);
    DisposeHandle(bad);
}

// All three encodes work on the one description made by the first, passed on through `again`.
TEST(JP2Compressor, HeaderExtensionIsReplacedOnlyWhenItDiffers) {
    JP2Component co(kImageCompressorComponentType);
    const std::vector<uint8_t> pixels = Picture(64, 48, 20);
    JP2EncodeResult first;
    ASSERT_NO_FATAL_FAILURE(EncodeJP2(co.instance(), pixels.data(), 64, 48, 4, {}, &first));
    ASSERT_EQ(first.status, kErrNone);
    const Size size = GetHandleSize(first.description);
    JP2EncodeOptions again;
    again.description = first.description;
    JP2EncodeResult second;
    ASSERT_NO_FATAL_FAILURE(EncodeJP2(co.instance(), pixels.data(), 64, 48, 4, again, &second));
    ASSERT_EQ(second.status, kErrNone);
    EXPECT_EQ(second.jp2h, first.jp2h);
    // An unchanged size, together with the count of one, shows that the second encode did not
    // append another copy.
    EXPECT_EQ(GetHandleSize(first.description), size);
    long count = 0;
    EXPECT_EQ(CountImageDescriptionExtensionType(first.description, FourCC("jp2h"), &count), kErrNone);
    EXPECT_EQ(count, 1);
    // A grey frame into the same description: one extension, the grey header.
    StoreBES16(*first.description + kIDDepth, 40);
    // One byte a pixel. The description's depth has to be set to 40 first, because 8-bit pixels
    // under a 24-bit description are refused, as FailuresAreReported checks.
    std::vector<uint8_t> grey(64 * 48, 99);
    JP2EncodeResult third;
    ASSERT_NO_FATAL_FAILURE(EncodeJP2(co.instance(), grey.data(), 64, 48, 1, again, &third));
    ASSERT_EQ(third.status, kErrNone);
    EXPECT_NE(third.jp2h, first.jp2h);
    EXPECT_EQ(CountImageDescriptionExtensionType(first.description, FourCC("jp2h"), &count), kErrNone);
    EXPECT_EQ(count, 1);
    JP2ImageHeader ih;
    ASSERT_TRUE(FindJP2ImageHeader(third.jp2h.data(), third.jp2h.size(), &ih));
    EXPECT_EQ(ih.components, 1);
}

// The same instance goes through each failure and must still encode the small frames at the end,
// so an error may not leave it unusable. The codec's own result is in `r.status`;
// ASSERT_NO_FATAL_FAILURE only covers the helper's setup.
TEST(JP2Compressor, FailuresAreReported) {
    JP2Component co(kImageCompressorComponentType);
    const std::vector<uint8_t> pixels = Picture(64, 48, 60);
    {
        JP2EncodeOptions o;
        // Quality 1024 is coded reversibly with no size limit, so the coder cannot shrink this
        // noisy frame of 9216 colour bytes to fit.
        o.capacity = 600;  // the output buffer cannot hold the frame
        o.quality = 1024;
        JP2EncodeResult r;
        ASSERT_NO_FATAL_FAILURE(EncodeJP2(co.instance(), pixels.data(), 64, 48, 4, o, &r));
        EXPECT_EQ(r.status, kErrCodecAborted);
    }
    {
        JP2EncodeOptions o;
        o.flushProc = true;
        JP2EncodeResult r;
        ASSERT_NO_FATAL_FAILURE(EncodeJP2(co.instance(), pixels.data(), 64, 48, 4, o, &r));
        EXPECT_EQ(r.status, kErrCodecAborted);
    }
    {
        // A 24-bit description over 8-bit pixels would read past the rows.
        std::vector<uint8_t> grey(64 * 48, 1);
        JP2EncodeResult r;
        ASSERT_NO_FATAL_FAILURE(EncodeJP2(co.instance(), grey.data(), 64, 48, 1, {}, &r));
        EXPECT_EQ(r.status, kErrCodecUnsupportedSampling);
    }
    {
        // The smallest frames fit the size the compressor asks for, boxes and all.
        for (int side : {1, 2, 3}) {
            // Only the width varies: the frames are 1 x 1, 2 x 1 and 3 x 1. At this size the file
            // is nearly all headers, so a buffer size worked out from the pixel count alone would
            // be too small.
            JP2EncodeOptions o;
            o.quality = 1024;
            JP2EncodeResult r;
            ASSERT_NO_FATAL_FAILURE(
                EncodeJP2(co.instance(), pixels.data(), static_cast<int16_t>(side), 1, 4, o, &r));
            EXPECT_EQ(r.status, kErrNone) << side;
        }
    }
}

// Our sample with the extension, put back into a file, as other readers see it.
TEST(JP2Compressor, FilesOpenInOtherReaders) {
    REQUIRE_OR_SKIP(ProgramOnPath("opj_decompress") && ProgramOnPath("ffprobe"),
                    "no opj_decompress or ffprobe");
    ScopedTempDir dir;
    // `depth` goes into the description and decides the components coded: 24 drops alpha, 32 keeps
    // it, 40 is 8-bit grey.
    const struct {
        const char* name;
        int components;
        int16_t depth;
    } cases[] = {{"rgb", 3, 24}, {"rgba", 4, 32}, {"grey", 1, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JP2Component co(kImageCompressorComponentType);
        // Method 0 is needed because the samples are compared for equality below, with no
        // tolerance.
        Handle lossless = Settings({{FourCC("jp2c"), 0}});
        ASSERT_EQ(ImageCodecSetSettings(co.instance(), lossless), kErrNone);
        DisposeHandle(lossless);
        std::vector<uint8_t> pixels = Picture(48, 40, 30);
        int bytesPerPixel = 4;
        if (c.components == 1) {
            std::vector<uint8_t> grey;
            for (size_t i = 0; i < pixels.size(); i += 4)
                grey.push_back(pixels[i + 2]);
            pixels = grey;
            bytesPerPixel = 1;
        }
        JP2EncodeOptions o;
        o.depth = c.depth;
        JP2EncodeResult r;
        ASSERT_NO_FATAL_FAILURE(EncodeJP2(co.instance(), pixels.data(), 48, 40, bytesPerPixel, o, &r));
        ASSERT_EQ(r.status, kErrNone);
        const std::string file = dir.Join(std::string(c.name) + ".jp2");
        ASSERT_TRUE(WriteBinaryFile(file, AssembleJP2File(r.jp2h, r.sample)));
        const std::string raw = dir.Join(std::string(c.name) + ".raw");
        ASSERT_EQ(
            RunCommand("opj_decompress -i " + ShellQuoted(file) + " -o " + ShellQuoted(raw) + " >/dev/null")
                .status,
            0);
        const std::vector<uint8_t> planar = ReadBinaryFile(raw);
        // Raw output is planar, one full plane of 1920 bytes per component, so RGBA gives 7680.
        // The size is asserted first because the loop indexes without further checks.
        ASSERT_EQ(planar.size(), 48u * 40 * c.components);
        const size_t plane = 48 * 40;
        for (size_t i = 0; i < plane; ++i) {
            if (c.components == 1) {
                // The source pixels run the other way, with 0 for white, hence the inversion.
                ASSERT_EQ(planar[i], 255 - pixels[i]) << i;  // grey is stored with 0 for black
            } else {
                // Plane k holds byte k + 1 of each ARGB pixel. Alpha comes first in memory but is
                // the last plane in the file.
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(planar[k * plane + i], pixels[4 * i + 1 + k]) << i;
                if (c.components == 4) {
                    ASSERT_EQ(planar[3 * plane + i], pixels[4 * i]) << i;
                }
            }
        }
        // `-v error` keeps ffprobe's banner out of the output and `p=0` drops the section name,
        // leaving one comma-separated line that can be compared whole.
        const ToolRun probe = RunCommand(
            "ffprobe -v error -select_streams v:0 -show_entries "
            "stream=codec_name,width,height,pix_fmt -of csv=p=0 " +
            ShellQuoted(file));
        ASSERT_EQ(probe.status, 0);
        const char* format = c.components == 4 ? "rgba" : c.components == 3 ? "rgb24" : "gray";
        EXPECT_EQ(probe.out, std::string("jpeg2000,48,40,") + format + "\n");
    }
}

}  // namespace
}  // namespace vistrel::test
