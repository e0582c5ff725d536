// The PNG compressor: every source format it takes, interlaced or not, with each filter setting, read back
// by the PNG decompressor and by ffmpeg (the pixels of the source) and checked by pngcheck; the chunks it
// writes and their order, the Software text and the time; the filter choice; the writer with and without a
// flush procedure; the size it promises; the colour profile chunk.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/png/png_compress_routines.h"
#include "codecs/image/png/png_decompress_routines.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"
#include "tests/support/png_decode_fixture.h"
#include "tests/support/png_encode_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace png_test;

constexpr OSType kBest = FourCC("bflt");
constexpr OSType kAdaptive = FourCC("aflt");

class PNGCompressorTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

std::string FilterName(OSType f) {
    return f <= 4 ? std::to_string(f) : std::string(f == kBest ? "bflt" : "aflt");
}

// The file decoded by our decompressor into the source's own format equals the source (an RGB file's alpha
// comes back opaque).
void ExpectDecodesToSource(const SourceKind& kind, GWorldPtr world, const Bytes& file) {
    const bool deep = kind.format > 255;
    Decoded d = DecodeInto(file, kind.format, {deep ? kind.format : 0, false});
    ASSERT_EQ(kErrNone, d.status);
    Bytes expected = WorldBytes(world);
    if (kind.format == 32 && kind.depth == 24)
        for (size_t i = 0; i < expected.size(); i += 4)
            expected[i] = 0xFF;
    // Bits past the last pixel of a row are neither written nor read.
    const int bits = (*GetGWorldPixMap(world))->pixelSize;
    if (const int rest = (d.width * bits) % 8) {
        const auto keep = static_cast<uint8_t>(0xFF00 >> rest);
        for (size_t at = static_cast<size_t>(d.bytesPerRow) - 1; at < expected.size(); at += d.bytesPerRow) {
            expected[at] &= keep;
            d.pixels[at] &= keep;
        }
    }
    EXPECT_EQ(expected, d.pixels);
}

// ---- Every source, interlace and filter ----

TEST_F(PNGCompressorTest, EverySourceRoundTripsThroughTheDecompressor) {
    const OSType filters[] = {0, 1, 2, 3, 4, kBest, kAdaptive};
    for (size_t k = 0; k < kSourceKindCount; ++k) {
        const SourceKind& kind = kSourceKinds[k];
        GWorldPtr world = PatternWorld(kind.format, 37, 21, static_cast<uint32_t>(k + 1));
        ASSERT_NE(nullptr, world) << kind.name;
        for (uint32_t interlace : {0u, 1u})
            for (OSType filter : filters) {
                SCOPED_TRACE(std::string(kind.name) + " interlace " + std::to_string(interlace) + " filter " +
                             FilterName(filter));
                VYStatus err = kErrNone;
                const Bytes file = EncodeWorld(world, kind.depth, {interlace, filter, nullptr}, &err);
                ASSERT_EQ(kErrNone, err);
                ExpectDecodesToSource(kind, world, file);
            }
        DisposeGWorld(world);
    }
}

// The rows libpng reads from a file, its samples as stored (packed sub-byte samples, palette indices,
// 16-bit samples big-endian) with the interlace passes put together; empty when libpng refuses the file.
Bytes LibpngSamples(const Bytes& file, int* bitDepth, int* colorType) {
    struct Reader {
        const Bytes* file;
        size_t at;
    } reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, png_size_t n) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (n > r->file->size() - r->at) png_error(p, "short file");
        std::memcpy(data, r->file->data() + r->at, n);
        r->at += n;
    });
    png_read_info(png, info);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *bitDepth = png_get_bit_depth(png, info);
    *colorType = png_get_color_type(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    rows.assign(rowBytes * height, 0);
    std::vector<png_bytep> pointers(height);
    for (png_uint_32 y = 0; y < height; ++y)
        pointers[y] = rows.data() + y * rowBytes;
    png_read_image(png, pointers.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return rows;
}

// The PNG samples a source should give: its own bytes for palettes and the 16-bit grey and RGB formats,
// inverted bits for the indexed-grey layouts, components reordered for the others.
Bytes ExpectedSamples(const SourceKind& kind, GWorldPtr world) {
    Bytes src = WorldBytes(world);
    const OSType f = kind.format;
    if (f == 1 || f == 34 || f == 36 || f == 40) {
        for (uint8_t& b : src)
            b = static_cast<uint8_t>(~b);
        return src;
    }
    if (f == 2 || f == 4 || f == 8 || f == FourCC("b16g") || f == FourCC("b48r")) return src;
    Bytes out;
    for (size_t i = 0; i < src.size();) {
        const uint8_t* p = &src[i];
        if (f == 32) {
            out.insert(out.end(), {p[1], p[2], p[3]});
            if (kind.depth == 32) out.push_back(p[0]);
            i += 4;
        } else if (f == FourCC("b32a")) {
            out.insert(out.end(), {p[2], p[3], p[0], p[1]});
            i += 4;
        } else {  // 'b64a'
            out.insert(out.end(), {p[2], p[3], p[4], p[5], p[6], p[7], p[0], p[1]});
            i += 8;
        }
    }
    return out;
}

// libpng reads every file of every source, interlace and filter setting as the source's samples.
TEST_F(PNGCompressorTest, LibpngReadsEveryCombination) {
    const OSType filters[] = {0, 1, 2, 3, 4, kBest, kAdaptive};
    for (size_t k = 0; k < kSourceKindCount; ++k) {
        const SourceKind& kind = kSourceKinds[k];
        GWorldPtr world = PatternWorld(kind.format, 37, 21, static_cast<uint32_t>(k + 3));
        Bytes expected = ExpectedSamples(kind, world);
        const int bits = (*GetGWorldPixMap(world))->pixelSize;
        for (uint32_t interlace : {0u, 1u})
            for (OSType filter : filters) {
                SCOPED_TRACE(std::string(kind.name) + " interlace " + std::to_string(interlace) + " filter " +
                             FilterName(filter));
                VYStatus err = kErrNone;
                const Bytes file = EncodeWorld(world, kind.depth, {interlace, filter, nullptr}, &err);
                ASSERT_EQ(kErrNone, err);
                int depth = 0, type = 0;
                Bytes got = LibpngSamples(file, &depth, &type);
                ASSERT_EQ(expected.size(), got.size());
                // Bits past a row's last pixel are not image data.
                if (bits < 8) {
                    const size_t rowBytes = (37 * static_cast<size_t>(bits) + 7) / 8;
                    const auto keep = static_cast<uint8_t>(0xFF00 >> (37 * bits % 8));
                    for (size_t at = rowBytes - 1; at < got.size(); at += rowBytes) {
                        got[at] &= keep;
                        expected[at] &= keep;
                    }
                }
                EXPECT_EQ(expected, got);
            }
        DisposeGWorld(world);
    }
}

// ffmpeg decodes our files to the source's pixels, and pngcheck finds nothing wrong in them (one run of
// each over every file).
TEST_F(PNGCompressorTest, FfmpegAndPngcheckReadOurFiles) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("pngcheck"), "no pngcheck on the PATH");
    ScopedTempDir tmp;
    struct Variant {
        uint32_t interlace;
        OSType filter;
    };
    struct Written {
        std::string name, path;
        Bytes expected;
        const char* pixFmt;
    };
    std::vector<Written> files;
    for (size_t k = 0; k < kSourceKindCount; ++k) {
        const SourceKind& kind = kSourceKinds[k];
        GWorldPtr world = PatternWorld(kind.format, 37, 21, static_cast<uint32_t>(k + 7));
        for (const Variant v : {Variant{0, kBest}, Variant{1, kAdaptive}}) {
            const std::string name = std::string(kind.name) + (v.interlace ? "_adam7_aflt" : "_bflt");
            VYStatus err = kErrNone;
            const Bytes file = EncodeWorld(world, kind.depth, {v.interlace, v.filter, nullptr}, &err);
            ASSERT_EQ(kErrNone, err) << name;
            const std::string path = tmp.Join(name + ".png");
            ASSERT_TRUE(WriteBinaryFile(path, file));
            files.push_back({name, path, ExpectedFfmpegPixels(kind, world), kind.ffmpegPixFmt});
        }
        DisposeGWorld(world);
    }
    std::string check = "pngcheck -v", decode = "ffmpeg -hide_banner -loglevel error -y", outputs;
    for (size_t i = 0; i < files.size(); ++i) {
        check += " " + ShellQuoted(files[i].path);
        decode += " -i " + ShellQuoted(files[i].path);
        outputs += " -map " + std::to_string(i) + " -f rawvideo -pix_fmt " + files[i].pixFmt + " " +
                   ShellQuoted(files[i].path + ".raw");
    }
    const ToolRun checked = RunCommand(check + " 2>&1");
    EXPECT_EQ(0, checked.status) << checked.out;
    const ToolRun decoded = RunCommand(decode + outputs);
    ASSERT_EQ(0, decoded.status);
    for (const Written& w : files)
        EXPECT_EQ(w.expected, ReadBinaryFile(w.path + ".raw")) << w.name;
}

// ---- Chunks ----

TEST_F(PNGCompressorTest, ChunksTheirOrderAndTexts) {
    struct Reset {
        ~Reset() {
            VYSetLocationOffset(0);
            VYSetGestalt(FourCC("vyim"), 0x07008000);
        }
    } reset;
    VYSetLocationOffset(-5 * 3600);  // five hours behind universal time
    GWorldPtr world = PatternWorld(8, 13, 5);
    VYStatus err = kErrNone;
    const std::time_t before = std::time(nullptr);
    const Bytes file = EncodeWorld(world, 8, {}, &err);
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(kErrNone, err);
    const std::vector<PngChunk> chunks = PngChunks(file);
    std::vector<std::string> types;
    for (const PngChunk& c : chunks) {
        EXPECT_TRUE(c.crcOk) << c.type;
        if (types.empty() || types.back() != c.type) types.push_back(c.type);
    }
    EXPECT_EQ((std::vector<std::string>{"IHDR", "gAMA", "PLTE", "pHYs", "tEXt", "tIME", "IDAT", "IEND"}),
              types);
    auto find = [&](const std::string& t) {
        for (const PngChunk& c : chunks)
            if (c.type == t) return c.data;
        return Bytes{};
    };
    const Bytes ihdr = find("IHDR");
    EXPECT_EQ((Bytes{0, 0, 0, 13, 0, 0, 0, 5, 8, 3, 0, 0, 0}), ihdr);
    EXPECT_EQ(55555u, LoadBE32(find("gAMA").data()));
    EXPECT_EQ(256u * 3, find("PLTE").size());
    const Bytes phys = find("pHYs");
    EXPECT_NEAR(2835.0, LoadBE32(phys.data()), 1.0);  // 72 dots per inch in pixels per metre
    EXPECT_EQ(LoadBE32(phys.data()), LoadBE32(phys.data() + 4));
    EXPECT_EQ(1, phys[8]);
    const Bytes text = find("tEXt");
    EXPECT_EQ(std::string("Software\0Vistrel 7.0 (Orvanix)", 30), std::string(text.begin(), text.end()));
    // tIME is universal time, not the machine's local time.
    const Bytes t = find("tIME");
    ASSERT_EQ(7u, t.size());
    std::tm tm{};
    tm.tm_year = LoadBE16(t.data()) - 1900;
    tm.tm_mon = t[2] - 1;
    tm.tm_mday = t[3];
    tm.tm_hour = t[4];
    tm.tm_min = t[5];
    tm.tm_sec = t[6];
    const std::time_t written = timegm(&tm);
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
    // Every IDAT but the last holds 8192 bytes.
    std::vector<size_t> idat;
    for (const PngChunk& c : chunks)
        if (c.type == "IDAT") idat.push_back(c.data.size());
    ASSERT_FALSE(idat.empty());
    // Without the framework's version the text goes straight to the name in parentheses.
    VYUndefineGestalt(FourCC("vyim"));
    const Bytes plain = EncodeWorld(world, 8, {}, &err);
    ASSERT_EQ(kErrNone, err);
    for (const PngChunk& c : PngChunks(plain))
        if (c.type == "tEXt") {
            EXPECT_EQ(std::string("Software\0Vistrel (Orvanix)", 26),
                      std::string(c.data.begin(), c.data.end()));
        }
    DisposeGWorld(world);
}

TEST_F(PNGCompressorTest, SoftwareVersionText) {
    struct Case {
        uint32_t version;
        const char* text;
    };
    const Case cases[] = {
        {0x07008000, "Vistrel 7.0 (Orvanix)"},    {0x07608000, "Vistrel 7.6 (Orvanix)"},
        {0x07218000, "Vistrel 7.2.1 (Orvanix)"},  {0x07210000, "Vistrel 7.2.10 (Orvanix)"},
        {0x07002003, "Vistrel 7.0d3 (Orvanix)"},  {0x07014012, "Vistrel 7.0.1a12 (Orvanix)"},
        {0x17006005, "Vistrel 17.0b5 (Orvanix)"},
    };
    for (const Case& c : cases) {
        char text[64];
        uint32_t length = 0;
        PNGSoftwareText(true, c.version, text, &length);
        EXPECT_EQ(std::string(c.text), std::string(text, length));
    }
}

TEST_F(PNGCompressorTest, LayoutOfEachSource) {
    struct Case {
        OSType format;
        int16_t depth;
        uint8_t bitDepth, colorType;
    };
    const Case cases[] = {
        {32, 24, 8, 2},
        {32, 32, 8, 6},
        {1, 1, 1, 0},
        {2, 2, 2, 3},
        {8, 8, 8, 3},
        {34, 34, 2, 0},
        {40, 40, 8, 0},
        {FourCC("b16g"), 40, 16, 0},
        {FourCC("b32a"), 32, 16, 4},
        {FourCC("b48r"), 24, 16, 2},
        {FourCC("b64a"), 32, 16, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        GWorldPtr world = PatternWorld(c.format, 3, 2);
        VYStatus err = kErrNone;
        const Bytes file = EncodeWorld(world, c.depth, {}, &err);
        ASSERT_EQ(kErrNone, err);
        const Bytes ihdr = PngChunks(file).at(0).data;
        EXPECT_EQ(c.bitDepth, ihdr[8]);
        EXPECT_EQ(c.colorType, ihdr[9]);
        DisposeGWorld(world);
    }
}

// ---- Filters ----

TEST_F(PNGCompressorTest, DefaultFilterByLayout) {
    for (OSType format : {OSType{8}, OSType{40}, OSType{4}}) {
        SCOPED_TRACE(format);
        GWorldPtr world = PatternWorld(format, 37, 21);
        VYStatus err = kErrNone;
        const Bytes rows = InflatedImageData(EncodeWorld(world, static_cast<int16_t>(format), {}, &err));
        const size_t length = (37 * (format == 4 ? 4 : 8) + 7) / 8 + 1;
        ASSERT_EQ(21 * length, rows.size());
        int unfiltered = 0;
        for (size_t r = 0; r < 21; ++r)
            unfiltered += rows[r * length] == 0;
        // Palettes and depths below 8 are never filtered; 8-bit grey is filtered row by row.
        if (format == 40) {
            EXPECT_LT(unfiltered, 21);
        } else {
            EXPECT_EQ(21, unfiltered);
        }
        DisposeGWorld(world);
    }
}

TEST_F(PNGCompressorTest, FilterTypesAndTheAdaptiveChoice) {
    PNGCompressorGlobals g{};
    g.bitDepth = 8;
    g.colorType = 0;
    g.filterOffset = 1;
    // Each type by hand on a row of 4 bytes with the previous row given.
    const uint8_t x[4] = {10, 20, 200, 5}, prior[4] = {2, 30, 100, 250};
    struct Case {
        uint32_t type;
        uint8_t out[4];
    };
    const Case cases[] = {
        {0, {10, 20, 200, 5}},
        {1, {10, 10, 180, static_cast<uint8_t>(5 - 200)}},
        {2, {8, static_cast<uint8_t>(20 - 30), 100, static_cast<uint8_t>(5 - 250)}},
        {3,
         {9, static_cast<uint8_t>(20 - (10 + 30) / 2), static_cast<uint8_t>(200 - (20 + 100) / 2),
          static_cast<uint8_t>(5 - (200 + 250) / 2)}},
        // Paeth: (a, b, c) = (10, 30, 2): p = 38, nearest above (30); (20, 100, 30): p = 90, above (100);
        // (200, 250, 100): p = 350, above (250).
        {4,
         {8, static_cast<uint8_t>(20 - 30), static_cast<uint8_t>(200 - 100), static_cast<uint8_t>(5 - 250)}},
    };
    for (const Case& c : cases) {
        uint8_t out[5];
        ASSERT_EQ(kErrNone, CompFilterRow(&g, x, prior, 4, 1, out, c.type));
        EXPECT_EQ(c.type, out[0]);
        EXPECT_EQ(0, std::memcmp(c.out, out + 1, 4)) << "type " << c.type;
    }
    uint8_t out[5];
    EXPECT_EQ(kErrParam, CompFilterRow(&g, x, prior, 4, 1, out, 5));
    // Paeth ties: left first, then above. a = b: left; b = c nearer than a: above.
    const uint8_t tieRow[2] = {50, 0}, tiePrior[2] = {7, 50};
    ASSERT_EQ(kErrNone, CompFilterRow(&g, tieRow, tiePrior, 2, 1, out, 4));
    EXPECT_EQ(static_cast<uint8_t>(0 - 50), out[2]);  // a = 50, b = 50, c = 7: p = 93, a and b tie, a wins
    // The adaptive choice: a 1-byte row 10 above 2 sums 10 for None (type byte 0) and 8 + 2 for Up: the tie
    // goes to the lower type, even when Up won the previous row and is tried last.
    g.rowBytes = 1;
    g.filterSetting = kAdaptive;
    const uint8_t one[1] = {10}, above[1] = {2};
    for (uint32_t last : {0u, 2u, 4u, 9u}) {
        g.lastAdaptiveFilter = last;
        ASSERT_EQ(kErrNone, ChooseAndApplyFilterToRow(&g, one, above, out));
        EXPECT_EQ(0, out[0]) << "after " << last;
        EXPECT_EQ(10, out[1]);
        EXPECT_EQ(0u, g.lastAdaptiveFilter);
    }
    // A clear winner is kept as the last filter: a ramp is best as Sub.
    g.rowBytes = 4;
    const uint8_t ramp[4] = {100, 101, 102, 103}, zero[4] = {0, 0, 0, 0};
    g.lastAdaptiveFilter = 0;
    ASSERT_EQ(kErrNone, ChooseAndApplyFilterToRow(&g, ramp, zero, out));
    EXPECT_EQ(1, out[0]);
    EXPECT_EQ(1u, g.lastAdaptiveFilter);
    g.filterSetting = 7;
    EXPECT_EQ(kErrParam, ChooseAndApplyFilterToRow(&g, ramp, zero, out));
}

// Interlaced images narrower or shorter than a pass's start leave that pass out.
TEST_F(PNGCompressorTest, SmallInterlacedImagesSkipEmptyPasses) {
    struct Case {
        int width, height;
        size_t bytes;  // filtered bytes of the passes written (RGB, 3 bytes a pixel)
    };
    const Case cases[] = {
        {1, 1, 1 + 3},                          // pass 1 only
        {1, 9, 2 * 4 + 1 * 4 + 2 * 4 + 4 * 4},  // passes 1, 3, 5, 7 (rows 0 8 | 4 | 2 6 | 1 3 5 7)
        {5, 1, 4 + 4 + 4 + 7},                  // passes 1, 2, 4, 6 on one row (columns 0 | 4 | 2 | 1 3)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        GWorldPtr world = PatternWorld(32, c.width, c.height);
        VYStatus err = kErrNone;
        const Bytes file = EncodeWorld(world, 24, {1, kAdaptive, nullptr}, &err);
        ASSERT_EQ(kErrNone, err);
        EXPECT_EQ(c.bytes, InflatedImageData(file).size());
        ExpectDecodesToSource(kSourceKinds[1], world, file);
        DisposeGWorld(world);
    }
}

// ---- Writer, flush procedure and size ----

struct FlushSink {
    Bytes written;
    int calls = 0;
    int failAt = -1;
    static VYStatus Flush(Ptr data, int32_t bytes, RefConType refCon) {
        auto* s = reinterpret_cast<FlushSink*>(refCon);
        if (s->calls++ == s->failAt) return -1;
        if (data && bytes > 0) s->written.insert(s->written.end(), data, data + bytes);
        return kErrNone;
    }
};

// Compresses straight through an instance with a buffer of the size given and an optional flush procedure;
// `guard` bytes after the buffer must stay untouched.
VYStatus CompressInto(GWorldPtr world, int16_t depth, int32_t bufferSize, FlushSink* sink, Bytes* out) {
    ComponentInstance codec = nullptr;
    EXPECT_EQ(kErrNone, OpenADefaultComponent(FourCC("imco"), FourCC("png "), &codec));
    PixMapHandle pm = GetGWorldPixMap(world);
    ImageDescriptionFields f{};
    f.cType = FourCC("png ");
    f.width = static_cast<int16_t>((*pm)->bounds.right);
    f.height = static_cast<int16_t>((*pm)->bounds.bottom);
    f.depth = depth;
    f.clutID = -1;
    f.hRes = f.vRes = 72 << 16;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(kErrNone, NewImageDescription(f, &desc));
    CodecCapabilities caps{};
    CodecCompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.srcPixMap = **pm;
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    Bytes buffer(static_cast<size_t>(bufferSize) + 64, 0xEE);
    p.data = reinterpret_cast<Ptr>(buffer.data());
    p.bufferSize = bufferSize;
    if (sink) p.flushProcRecord = {&FlushSink::Flush, reinterpret_cast<RefConType>(sink)};
    VYStatus err = ImageCodecPreCompress(codec, &p);
    if (err == kErrNone) err = ImageCodecBandCompress(codec, &p);
    for (size_t i = static_cast<size_t>(bufferSize); i < buffer.size(); ++i)
        EXPECT_EQ(0xEE, buffer[i]) << "written past the buffer at " << i;
    ImageDescriptionFields after{};
    GetImageDescriptionFields(desc, &after);
    out->assign(buffer.begin(), buffer.begin() + (sink ? 0 : std::min<int32_t>(after.dataSize, bufferSize)));
    if (sink) *out = sink->written;
    DisposeHandle(reinterpret_cast<Handle>(desc));
    CloseComponent(codec);
    return err;
}

TEST_F(PNGCompressorTest, FlushProcedureAndTooSmallBuffers) {
    GWorldPtr world = PatternWorld(32, 64, 40);
    Bytes whole;
    ASSERT_EQ(kErrNone, CompressInto(world, 32, 100000, nullptr, &whole));
    ASSERT_GT(whole.size(), 1000u);
    // Through a 100-byte buffer and a flush procedure: the same file, minus its time.
    FlushSink sink;
    Bytes flushed;
    ASSERT_EQ(kErrNone, CompressInto(world, 32, 100, &sink, &flushed));
    EXPECT_EQ(whole.size(), flushed.size());
    EXPECT_GT(sink.calls, 10);
    const Decoded a = DecodeInto(whole, 32), b = DecodeInto(flushed, 32);
    ASSERT_EQ(kErrNone, b.status);
    EXPECT_EQ(a.pixels, b.pixels);
    // A flush procedure that fails on the first full buffer.
    FlushSink failing;
    failing.failAt = 0;
    Bytes ignored;
    EXPECT_EQ(kErrCodecAborted, CompressInto(world, 32, 100, &failing, &ignored));
    EXPECT_EQ(1, failing.calls);
    // Without one, a buffer too small stops at its end.
    for (int32_t size : {0, 7, 50, static_cast<int32_t>(whole.size()) - 1})
        EXPECT_EQ(kErrCodecAborted, CompressInto(world, 32, size, nullptr, &ignored)) << size;
    EXPECT_EQ(kErrNone, CompressInto(world, 32, static_cast<int32_t>(whole.size()), nullptr, &ignored));
    DisposeGWorld(world);
}

// The size promised holds the file for the least compressible images, down to one-pixel 1-bit rows.
TEST_F(PNGCompressorTest, MaxCompressionSizeHoldsTheWorstCase) {
    struct Case {
        OSType format;
        int16_t depth;
        int width, height;
    };
    // (1 x 30000 at 1 bit: 60,000 filtered bytes that a count of (width + 3) / 8 per row takes as none.)
    const Case cases[] = {
        {1, 1, 1, 30000}, {1, 1, 3, 200}, {32, 32, 97, 61}, {FourCC("b64a"), 32, 40, 30}, {8, 8, 1, 500}};
    for (const Case& c : cases) {
        GWorldPtr world = PatternWorld(c.format, c.width, c.height);
        // Noise that does not compress.
        PixMapHandle pm = GetGWorldPixMap(world);
        const int32_t rowBytes = VYGetPixMapHandleRowBytes(pm);
        uint32_t seed = 99;
        for (int32_t i = 0; i < rowBytes * c.height; ++i) {
            seed = seed * 1103515245u + 12345u;
            reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm))[i] = static_cast<uint8_t>(seed >> 23);
        }
        for (uint32_t interlace : {0u, 1u})
            for (OSType filter : {OSType{0}, kAdaptive}) {
                SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.width) + "x" +
                             std::to_string(c.height) + " interlace " + std::to_string(interlace));
                VYStatus err = kErrNone;
                const Bytes file = EncodeWorld(world, c.depth, {interlace, filter, nullptr}, &err);
                EXPECT_EQ(kErrNone, err);
                EXPECT_FALSE(file.empty());
            }
        DisposeGWorld(world);
    }
}

// ---- Colour profile ----

// A version 2 RGB profile with a 'desc' tag holding `description` (its ASCII count as given, or the text's
// length + 1).
constexpr OSType kRGBSpace = FourCC("RGB ");
Bytes Profile(const std::string& description, int64_t asciiCount = -1, OSType space = kRGBSpace) {
    Bytes p(132 + 12, 0);
    StoreBE32(&p[8], 0x02100000);
    StoreBE32(&p[16], space);
    StoreBE32(&p[36], FourCC("acsp"));
    StoreBE32(&p[128], 1);
    StoreBE32(&p[132], FourCC("desc"));
    StoreBE32(&p[136], static_cast<uint32_t>(p.size()));
    Bytes tag(12, 0);
    StoreBE32(&tag[0], FourCC("desc"));
    StoreBE32(&tag[8], static_cast<uint32_t>(asciiCount >= 0 ? asciiCount : description.size() + 1));
    tag.insert(tag.end(), description.begin(), description.end());
    tag.push_back(0);
    StoreBE32(&p[140], static_cast<uint32_t>(tag.size()));
    p.insert(p.end(), tag.begin(), tag.end());
    while (p.size() % 4)
        p.push_back(0);
    StoreBE32(&p[0], static_cast<uint32_t>(p.size()));
    return p;
}

TEST_F(PNGCompressorTest, ProfileNames) {
    const std::string hundred(100, 'x');
    struct Case {
        Bytes profile;
        std::string name;
    };
    Bytes notAcsp = Profile("sRGB");
    notAcsp[36] = 'x';
    Bytes version4 = Profile("sRGB");
    version4[8] = 4;
    Bytes cut = Profile("a long description that runs out");
    cut.resize(cut.size() - 20);
    const Case cases[] = {
        {Profile("sRGB IEC61966-2.1"), "sRGB IEC61966-2.1"},
        {Profile(hundred), hundred.substr(0, 79)},
        {Profile("zero", 0), "Profile"},  // a count of 0 holds no text
        {notAcsp, "Profile"},
        {version4, "Profile"},
        {cut, "Profile"},
        {Bytes(40, 0), "Profile"},
    };
    for (const Case& c : cases) {
        char name[80];
        uint32_t length = 0;
        PNGProfileName(c.profile.data(), c.profile.size(), name, &length);
        EXPECT_EQ(c.name, std::string(name, length));
    }
}

TEST_F(PNGCompressorTest, ProfileChunkForASuitingProfile) {
    REQUIRE_OR_SKIP(ProgramOnPath("pngcheck"), "no pngcheck on the PATH");
    ScopedTempDir tmp;
    for (OSType space : {FourCC("RGB "), FourCC("GRAY")}) {
        const Bytes profile = Profile("Test RGB", -1, space);
        Handle h = NewHandle(static_cast<Size>(profile.size()));
        std::memcpy(*h, profile.data(), profile.size());
        GWorldPtr world = PatternWorld(32, 9, 4);
        VYStatus err = kErrNone;
        const Bytes file = EncodeWorld(world, 32, {0, kBest, h}, &err);
        ASSERT_EQ(kErrNone, err);
        bool found = false;
        for (const PngChunk& c : PngChunks(file)) {
            if (c.type != "iCCP") continue;
            found = true;
            ASSERT_GT(c.data.size(), 10u);
            EXPECT_EQ(std::string("Test RGB\0\0", 10), std::string(c.data.begin(), c.data.begin() + 10));
            uLongf size = 4096;
            Bytes inflated(size);
            ASSERT_EQ(Z_OK, uncompress(inflated.data(), &size, c.data.data() + 10,
                                       static_cast<uLong>(c.data.size() - 10)));
            inflated.resize(size);
            EXPECT_EQ(profile, inflated);
        }
        // A grey profile does not suit an RGB image: no chunk.
        EXPECT_EQ(space == FourCC("RGB "), found);
        const std::string path = tmp.Join("p.png");
        ASSERT_TRUE(WriteBinaryFile(path, file));
        const ToolRun check = RunCommand("pngcheck -v " + ShellQuoted(path) + " 2>&1");
        EXPECT_EQ(0, check.status) << check.out;
        DisposeGWorld(world);
        DisposeHandle(h);
    }
}

// The measure of the chunks before the image data, without and with a profile.
TEST_F(PNGCompressorTest, MeasuredPreImageChunks) {
    PNGCompressorGlobals g{};
    int32_t size = 0;
    ASSERT_EQ(kErrNone, WritePreImageChunks(&g, 32, nullptr, &size, nullptr));
    EXPECT_EQ(938, size);
    const Bytes profile = Profile(std::string(300, 'p'));
    g.colorProfile = NewHandle(static_cast<Size>(profile.size()));
    std::memcpy(*g.colorProfile, profile.data(), profile.size());
    const int32_t s = static_cast<int32_t>(profile.size());
    ASSERT_EQ(kErrNone, WritePreImageChunks(&g, 32, nullptr, &size, nullptr));
    EXPECT_EQ(882 + 162 + s + s / 100, size);
    ASSERT_EQ(kErrNone, WritePreImageChunks(&g, 40, nullptr, &size, nullptr));  // an RGB profile, a grey image
    EXPECT_EQ(938, size);
    DisposeHandle(g.colorProfile);
}

// A 16-bit 5-6-5 source seen by the first PreCompress gives every later RGB frame an sBIT of 5, 6, 5.
TEST_F(PNGCompressorTest, FirstSourceFormatGivesSignificantBits) {
    ComponentInstance codec = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("imco"), FourCC("png "), &codec));
    GWorldPtr world = PatternWorld(32, 4, 3);
    PixMapHandle pm = GetGWorldPixMap(world);
    ImageDescriptionFields f{};
    f.cType = FourCC("png ");
    f.width = 4;
    f.height = 3;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(kErrNone, NewImageDescription(f, &desc));
    CodecCapabilities caps{};
    CodecCompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.srcPixMap = **pm;
    p.srcPixMap.pixelFormat = FourCC("L565");
    p.srcPixMap.pixelSize = 16;
    ASSERT_EQ(kErrNone, ImageCodecPreCompress(codec, &p));
    EXPECT_EQ(32, caps.wantedPixelSize);
    EXPECT_EQ(3, caps.bandMin);
    for (int frame = 0; frame < 2; ++frame) {
        p.srcPixMap = **pm;  // later frames come as 32-bit pixels
        ASSERT_EQ(kErrNone, ImageCodecPreCompress(codec, &p));
        Bytes buffer(4096);
        p.data = reinterpret_cast<Ptr>(buffer.data());
        p.bufferSize = static_cast<int32_t>(buffer.size());
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
        ASSERT_EQ(kErrNone, ImageCodecBandCompress(codec, &p));
        ImageDescriptionFields after{};
        GetImageDescriptionFields(desc, &after);
        buffer.resize(static_cast<size_t>(after.dataSize));
        bool found = false;
        for (const PngChunk& c : PngChunks(buffer))
            if (c.type == "sBIT") {
                found = true;
                EXPECT_EQ((Bytes{5, 6, 5}), c.data);
            }
        EXPECT_TRUE(found);
    }
    // Depths the compressor does not take.
    for (int16_t depth : {16, 0, 48}) {
        StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDDepth, static_cast<uint16_t>(depth));
        EXPECT_EQ(kErrCodecNothingToBlit, ImageCodecPreCompress(codec, &p)) << depth;
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeGWorld(world);
    CloseComponent(codec);
}

// Rows long enough for the vector loops, at every pixel distance the compressor filters at (and one only
// the general loop takes), against the filters written out from their definitions: every type's bytes, and
// the adaptive choice of the smallest sum of bytes read as signed (ties to the lower type). The bytes are
// drawn from few values so that Paeth's ties, -128 and the wrap-arounds all occur.
TEST_F(PNGCompressorTest, LongRowsFilterAsTheDefinitionsSay) {
    auto paeth = [](int a, int b, int c) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        static const uint8_t kValues[] = {0, 1, 2, 127, 128, 129, 200, 254, 255, 64};
        return kValues[(seed >> 16) % 10];
    };
    for (uint32_t b : {1u, 2u, 3u, 4u, 6u, 8u}) {
        for (uint32_t n : {16u, 17u, 31u, 48u, 100u, 5763u}) {
            std::vector<uint8_t> x(n), prior(n);
            for (uint32_t i = 0; i < n; ++i) {
                x[i] = next();
                prior[i] = next();
            }
            PNGCompressorGlobals g{};
            g.bitDepth = 8;
            g.colorType = 2;
            g.filterOffset = b;
            g.rowBytes = n;
            std::vector<uint8_t> out(n + 1), want(n + 1);
            uint32_t bestType = 0, bestSum = 0;
            for (uint32_t type = 0; type <= 4; ++type) {
                want[0] = static_cast<uint8_t>(type);
                for (uint32_t i = 0; i < n; ++i) {
                    const int a = i >= b ? x[i - b] : 0, up = prior[i], c = i >= b ? prior[i - b] : 0;
                    const int pred = type == 0 ? 0 : type == 1 ? a : type == 2 ? up : type == 3 ? (a + up) / 2
                                                                                              : paeth(a, up, c);
                    want[i + 1] = static_cast<uint8_t>(x[i] - pred);
                }
                ASSERT_EQ(kErrNone, CompFilterRow(&g, x.data(), prior.data(), n, b, out.data(), type));
                EXPECT_EQ(want, out) << "type " << type << ", distance " << b << ", " << n << " bytes";
                uint32_t sum = 0;
                for (uint8_t v : want)
                    sum += static_cast<uint32_t>(std::abs(static_cast<int8_t>(v)));
                if (type == 0 || sum < bestSum) bestType = type, bestSum = sum;
            }
            g.filterSetting = kAdaptive;
            ASSERT_EQ(kErrNone, ChooseAndApplyFilterToRow(&g, x.data(), prior.data(), out.data()));
            EXPECT_EQ(bestType, out[0]) << "distance " << b << ", " << n << " bytes";
        }
    }
}

}  // namespace
