// The BMP decompressor through the image compression manager, against ffmpeg's own decodes of BMP files
// (tests/data/still/bmp/make_fixtures.sh): every depth, 5-6-5 bit fields, RLE8, RLE4 and top-down rows,
// byte for byte; then the format's edge cases on small hand-made pixel arrays, data loaded by procedure,
// damaged runs, and the white fill of run-length images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/bmp/bmp_decompressor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Needs four readable bytes. The cast keeps a top byte of 0x80 or more out of a signed int's sign
// bit; top-down files depend on such values for their negative height.
uint32_t LE32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t LE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// What a graphics importer takes from a BMP file's headers.
struct BmpImage {
    int16_t width = 0;
    // Kept positive for both row orders; the direction is held in bottomUp alone.
    int16_t height = 0;
    bool bottomUp = true;
    int16_t depth = 0;
    // Uses the file's own numbering: 0 is uncompressed, 1 is RLE8, 2 is RLE4 and 3 is bit fields.
    uint32_t compression = 0;
    std::vector<RGBColor> palette;
    // Red, green and blue in that order. ReadBmpFile fills three, and the fourth stays zero but is
    // still written into the description's extension.
    uint32_t masks[4] = {};
    bool hasMasks = false;
    Bytes pixels;
};

// Follows the headers with a running offset: past both headers, then past any separate masks, then
// through the palette. The pixels are found from the offset the file states, not from where that
// walk ends.
BmpImage ReadBmpFile(const std::string& path) {
    const Bytes d = ReadBinaryFile(path);
    BmpImage b;
    EXPECT_GT(d.size(), 54u) << path;
    // The check above does not end the function, so this return keeps a missing or cut-off fixture
    // from being read past its end.
    if (d.size() < 54) return b;
    const uint32_t offset = LE32(&d[10]);
    const uint32_t headerSize = LE32(&d[14]);
    b.width = static_cast<int16_t>(LE32(&d[18]));
    // A negative height marks top-down rows: a stored -16 gives bottomUp false and a height of 16.
    const auto h = static_cast<int32_t>(LE32(&d[22]));
    b.bottomUp = h > 0;
    b.height = static_cast<int16_t>(h > 0 ? h : -h);
    b.depth = static_cast<int16_t>(LE16(&d[28]));
    b.compression = LE32(&d[30]);
    uint32_t colours = LE32(&d[46]);
    size_t at = 14 + headerSize;
    if (b.compression == 3) {
        // Headers of 52 bytes or more contain the masks at file offset 54. After a 40-byte header
        // they follow at 14 + 40, the same place, but there they are extra data, so the palette
        // position moves on by 12.
        const size_t maskAt = headerSize >= 52 ? 54 : at;
        for (int i = 0; i < 3; ++i)
            b.masks[i] = LE32(&d[maskAt + 4 * i]);
        b.hasMasks = true;
        if (headerSize < 52) at += 12;
    }
    if (b.depth <= 8) {
        // A count of zero means the full palette of the depth, so 8 bits give 256 colours and 1
        // bit gives 2.
        if (colours == 0) colours = 1u << b.depth;
        // Also stops at the pixel array if the palette is shorter than its count. The file stores
        // blue, green, red; multiplying by 257 repeats the byte, so 0x80 becomes 0x8080 and 0xFF
        // becomes exactly 0xFFFF.
        for (uint32_t i = 0; i < colours && at + 4 <= offset; ++i, at += 4)
            b.palette.push_back({static_cast<uint16_t>(d[at + 2] * 257),
                                 static_cast<uint16_t>(d[at + 1] * 257), static_cast<uint16_t>(d[at] * 257)});
    }
    b.pixels.assign(d.begin() + offset, d.end());
    return b;
}

// The caller owns the returned handle. Empty input gives a handle of size zero and skips the copy.
Handle BytesHandle(const Bytes& bytes) {
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

void AddExtension(ImageDescriptionHandle desc, OSType type, const Bytes& data) {
    Handle h = BytesHandle(data);
    EXPECT_EQ(kErrNone, AddImageDescriptionExtension(desc, h, type));
    DisposeHandle(h);
}

// Extension values are stored with the high byte first, so bit fields, 3, become 00 00 00 03.
Bytes BE32Bytes(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// Each switch set to false leaves one extension out of the description, which is how the tests
// reach the codec's defaults.
struct DescriptionOptions {
    bool compressionExtension = true;
    bool orderExtension = true;
};

// Turns the parsed headers into what the codec reads: fields, a colour table up to 8 bits, and
// extensions. Later changes to the BmpImage do not reach the description, so tests edit the image
// first. The caller disposes of the result.
ImageDescriptionHandle DescriptionOf(const BmpImage& b, DescriptionOptions o = {}) {
    ImageDescriptionFields f{};
    f.cType = kBMPCodecSubType;
    f.width = b.width;
    f.height = b.height;
    f.depth = b.depth;
    f.clutID = -1;
    // 72 dots per inch in 16.16 fixed point, as 0x48 is 72.
    f.hRes = f.vRes = 0x00480000;
    f.frameCount = 1;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(kErrNone, NewImageDescription(f, &desc));
    if (b.depth <= 8) {
        CTabHandle table = NewColorTable(b.palette.data(), static_cast<int16_t>(b.palette.size()));
        EXPECT_EQ(kErrNone, SetImageDescriptionCTable(desc, table));
        DisposeHandle(reinterpret_cast<Handle>(table));
    }
    if (o.compressionExtension) AddExtension(desc, FourCC("bmp "), BE32Bytes(b.compression));
    // One byte, 1 for bottom-up rows and 0 for top-down.
    if (o.orderExtension) AddExtension(desc, FourCC("bmp1"), {static_cast<uint8_t>(b.bottomUp ? 1 : 0)});
    if (b.hasMasks) {
        Bytes m;
        // Writes the four masks in turn, 16 bytes in total, with the unused fourth as zero.
        for (uint32_t v : b.masks) {
            Bytes w = BE32Bytes(v);
            m.insert(m.end(), w.begin(), w.end());
        }
        AddExtension(desc, FourCC("bmp2"), m);
    }
    return desc;
}

// A destination world of the depth the codec draws, its pixels read back row by row.
struct Destination {
    Destination(const BmpImage& b, int16_t extraRows = 0, int16_t extraColumns = 0) {
        // 24-bit and 32-bit images both draw into 32-bit ARGB, 16-bit ones into big-endian 5-5-5.
        // Up to 8 bits the depth itself serves as the format, and the world gets the image's own
        // palette, so stored indices can be compared directly.
        OSType format = k32ARGBPixelFormat;
        if (b.depth == 16) format = k16BE555PixelFormat;
        if (b.depth <= 8) format = static_cast<OSType>(b.depth);
        const Rect bounds{0, 0, static_cast<int16_t>(b.height + extraRows),
                          static_cast<int16_t>(b.width + extraColumns)};
        CTabHandle table =
            b.depth <= 8 ? NewColorTable(b.palette.data(), static_cast<int16_t>(b.palette.size())) : nullptr;
        EXPECT_EQ(kErrNone, VYNewGWorld(&world, format, &bounds, table, nullptr, 0));
        if (table) DisposeHandle(reinterpret_cast<Handle>(table));
        pm = GetGWorldPixMap(world);
        rowBytes = VYGetPixMapHandleRowBytes(pm);
        // The fill marks bytes the codec never wrote, and tests expect 0xA5 where an image skips
        // pixels or ends early.
        std::memset(GetPixBaseAddr(pm), 0xA5, static_cast<size_t>(rowBytes) * (b.height + extraRows));
    }
    ~Destination() { DisposeGWorld(world); }
    // Row 0 is the top of the picture whichever way the file stores its rows.
    const uint8_t* Row(int r) const {
        return reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + r * rowBytes;
    }
    GWorldPtr world = nullptr;
    PixMapHandle pm = nullptr;
    int32_t rowBytes = 0;
};

// Takes the data by value, which provides the writable buffer the call wants and leaves the test's
// own bytes alone. The vector's length is passed as the buffer size, so cutting the vector short
// tests the codec's bounds.
VYStatus Decode(ImageDescriptionHandle desc, Destination& dst, Bytes data, ICMDataProcRecord* dataProc = nullptr,
             ICMProgressProcRecord* progress = nullptr) {
    return FDecompressImage(reinterpret_cast<Ptr>(data.data()), desc, dst.pm, nullptr, nullptr, kSrcCopyMode,
                            nullptr, nullptr, nullptr, kCodecNormalQuality, nullptr,
                            static_cast<int32_t>(data.size()), dataProc, progress);
}

std::string Fixture(const std::string& name) {
    return VISTREL_TEST_DATA "/still/bmp/" + name;
}

class BMPDecompressorTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

// Every fixture equals ffmpeg's decode of it: 32-bit ARGB, big-endian 5-5-5, or palette indices.
TEST_F(BMPDecompressorTest, FramesEqualFfmpegsDecode) {
    const char* names[] = {"bgr24", "bgra", "rgb555", "rgb565", "pal8", "monob", "rle8", "rle4", "topdown"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const BmpImage b = ReadBmpFile(Fixture(std::string(name) + ".bmp"));
        const Bytes ref = ReadBinaryFile(Fixture(std::string(name) + ".ref"));
        ImageDescriptionHandle desc = DescriptionOf(b);
        Destination dst(b);
        ASSERT_EQ(kErrNone, Decode(desc, dst, b.pixels));
        // Reference pixels take 4 bytes for ARGB, 2 for 5-5-5 or 5-6-5, and 1 for a palette index,
        // even where the image packs several indices into a byte.
        const int bytesPerPixel = b.depth > 16 ? 4 : b.depth == 16 ? 2 : 1;  // of the reference
        // Indexed references end with a palette of 256 entries of 4 bytes. It counts towards the
        // length, but only the indices before it are compared.
        ASSERT_EQ(static_cast<size_t>(b.width) * b.height * bytesPerPixel + (b.depth <= 8 ? 1024 : 0),
                  ref.size());
        int mismatches = 0;
        for (int y = 0; y < b.height; ++y) {
            const uint8_t* row = dst.Row(y);
            for (int x = 0; x < b.width; ++x) {
                const uint8_t* want = &ref[(static_cast<size_t>(y) * b.width + x) * bytesPerPixel];
                bool same;
                if (b.depth <= 8) {
                    // Takes one index out of the packed row, leftmost pixel in the high bits. At 4
                    // bits, pixel 3 is in byte 1 with a shift of 8 - 4 * 2 = 0, the low nibble; at
                    // 8 bits the shift is always 0.
                    const int perByte = 8 / b.depth;
                    const int shift = 8 - b.depth * (x % perByte + 1);
                    const int index = (row[x / perByte] >> shift) & ((1 << b.depth) - 1);
                    same = index == want[0];
                } else if (std::string(name) == "rgb565") {
                    // ffmpeg's 5-6-5 pixels, made 5-5-5 by dropping green's lowest bit.
                    const uint16_t v = LE16(want);
                    // Red moves down one place, and green loses its lowest bit: 0x07E0, full
                    // green, becomes 0x03E0, while 0x0020, that lowest bit alone, becomes 0.
                    const uint16_t expected =
                        static_cast<uint16_t>((v >> 11) << 10 | ((v >> 6) & 0x1F) << 5 | (v & 0x1F));
                    // The destination holds its 16-bit pixels high byte first, unlike the
                    // little-endian reference.
                    same = row[2 * x] == expected >> 8 && row[2 * x + 1] == (expected & 0xFF);
                } else {
                    same = std::memcmp(row + x * bytesPerPixel, want, bytesPerPixel) == 0;
                }
                // Counts all mismatches but reports the first three, so a wrong decode does not
                // flood the log.
                if (!same && ++mismatches <= 3) ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(0, mismatches);
        DisposeHandle(desc);
    }
}

// Descriptions whose extensions are missing or say less than the file: the codec's defaults.
TEST_F(BMPDecompressorTest, DefaultsOfMissingExtensions) {
    struct Case {
        const char* what;
        const char* fixture;
        const char* reference;
        DescriptionOptions options;
        // Reaches the codec only if the 'bmp ' extension is written. In the first case it is left
        // out, so the codec has to settle on RLE8 from the depth alone.
        uint32_t compression;  // replaces the file's
        bool masks555;
    } cases[] = {
        {"8 bits without 'bmp ' is RLE8", "rle8", "rle8", {false, true}, 1, false},
        {"5-5-5 bit-field masks are plain 5-5-5", "rgb555", "rgb555", {true, true}, 3, true},
        {"without 'bmp1' rows are bottom-up", "pal8", "pal8", {true, false}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpImage b = ReadBmpFile(Fixture(std::string(c.fixture) + ".bmp"));
        b.compression = c.compression;
        if (c.masks555) {
            b.hasMasks = true;
            // Three masks of five bits each, bits 14 to 10, 9 to 5 and 4 to 0: the layout that
            // 16-bit pixels have without masks. The plain 5-5-5 reference therefore still applies.
            b.masks[0] = 0x7C00;
            b.masks[1] = 0x03E0;
            b.masks[2] = 0x001F;
        }
        const Bytes ref = ReadBinaryFile(Fixture(std::string(c.reference) + ".ref"));
        ImageDescriptionHandle desc = DescriptionOf(b, c.options);
        Destination dst(b);
        ASSERT_EQ(kErrNone, Decode(desc, dst, b.pixels));
        // Whole rows can be compared at once here because the three fixtures have 8 or 16 bits,
        // where no byte is shared between pixels.
        const int bpp = b.depth == 16 ? 2 : 1;
        for (int y = 0; y < b.height; ++y)
            ASSERT_EQ(0, std::memcmp(dst.Row(y), &ref[static_cast<size_t>(y) * b.width * bpp], b.width * bpp))
                << y;
        DisposeHandle(desc);
    }
}

// Builds an image without a file. Its rows are bottom-up by default, so the first row in the data
// is the lowest in the picture.
BmpImage Small(int16_t width, int16_t height, int16_t depth, uint32_t compression, Bytes pixels) {
    BmpImage b;
    b.width = width;
    b.height = height;
    b.depth = depth;
    b.compression = compression;
    // The min keeps the shift small for deep images, which get no palette. Red wraps after entry
    // 15, so entry 16 has 0x1110, and blue is zero throughout.
    for (int i = 0; i < (1 << std::min<int>(depth, 8)) && depth <= 8; ++i)
        b.palette.push_back({static_cast<uint16_t>(i * 0x1111), static_cast<uint16_t>(i * 0x0F0F), 0});
    b.pixels = std::move(pixels);
    return b;
}

// Hand-made pixel arrays whose rows are known.
TEST_F(BMPDecompressorTest, RunLengthRowsAndStatuses) {
    struct Case {
        const char* what;
        // In the delta case, 0 3 1 2 3 0 is three literal pixels and a pad byte, 1 4 adds a fourth
        // and 0 0 ends the bottom row. Then 0 2 1 0 skips one pixel, leaving its 0xA5, and 1 9
        // writes the next. In RLE4, 0 5 12 34 50 0 is five nibbles in three bytes plus a pad,
        // while three nibbles fill two bytes and need none.
        BmpImage image;
        // Leaving the image sideways or running out of data is an error, but a delta above the
        // last row ends it normally: after 0 2 0 5 in a 2-row image, the top row keeps its fill.
        // The uncompressed case needs two rows of 12 bytes and has 12 in total.
        VYStatus status;
        // Only the bytes listed are compared, and the list is empty where the status is an error,
        // so such cases say nothing about pixels drawn before the fault was found.
        std::vector<Bytes> rows;  // destination rows from the top, first bytes
    } cases[] = {
        {"RLE8: end of line in the last row completes the image",
         Small(2, 2, 8, 1, {2, 5, 0, 0, 2, 6, 0, 0}),
         kErrNone,
         {{6, 6}, {5, 5}}},
        {"RLE8: delta and absolute runs with their pad",
         Small(4, 2, 8, 1, {0, 3, 1, 2, 3, 0, 1, 4, 0, 0, 0, 2, 1, 0, 1, 9, 0, 1}),
         kErrNone,
         {{0xA5, 9}, {1, 2, 3, 4}}},
        {"RLE4: absolute runs of 5 (one pad byte) and 3 (none)",
         Small(8, 1, 4, 2, {0, 5, 0x12, 0x34, 0x50, 0, 0, 3, 0x67, 0x80, 0, 1}),
         kErrNone,
         {{0x12, 0x34, 0x56, 0x78}}},
        {"RLE4: runs alternate the two nibbles",
         Small(6, 1, 4, 2, {5, 0x9A, 1, 0x30, 0, 1}),
         kErrNone,
         {{0x9A, 0x9A, 0x93}}},
        {"RLE8: a run longer than the row", Small(4, 1, 8, 1, {200, 1, 0, 1}), kErrCodecBadData, {}},
        {"RLE8: a delta past the row", Small(2, 1, 8, 1, {0, 2, 200, 0, 1, 7, 0, 1}), kErrCodecBadData, {}},
        {"RLE8: a delta past the last row completes",
         Small(2, 2, 8, 1, {2, 4, 0, 2, 0, 5, 9, 9}),
         kErrNone,
         {{0xA5, 0xA5}, {4, 4}}},
        {"RLE8: an absolute run past the row (4 row bytes)",
         Small(2, 1, 8, 1, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}),
         kErrCodecBadData,
         {}},
        {"RLE8: the data ends before the image", Small(2, 2, 8, 1, {2, 5, 0, 0}), kErrCodecBadData, {}},
        {"RLE4 at 8 bits", Small(2, 1, 8, 2, {2, 5, 0, 1}), kErrCodecBadData, {}},
        {"RLE8 at 4 bits", Small(2, 1, 4, 1, {2, 5, 0, 1}), kErrCodecBadData, {}},
        {"compression past bit fields", Small(2, 1, 8, 4, {2, 5, 0, 1}), kErrCodecBadData, {}},
        {"uncompressed rows shorter than the image", Small(3, 2, 24, 0, Bytes(12, 7)), kErrCodecBadData, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageDescriptionHandle desc = DescriptionOf(c.image);
        Destination dst(c.image);
        // A wrong status does not stop the test, so the rows and the remaining cases are still
        // checked.
        EXPECT_EQ(c.status, Decode(desc, dst, c.image.pixels));
        for (size_t y = 0; y < c.rows.size(); ++y)
            EXPECT_EQ(c.rows[y],
                      Bytes(dst.Row(static_cast<int>(y)), dst.Row(static_cast<int>(y)) + c.rows[y].size()))
                << "row " << y;
        DisposeHandle(desc);
    }
}

// A 1-bit image 8 pixels wide (4-byte BMP rows) into a pixel map of 2 row bytes, called on the codec
// itself: each row writes 2 bytes and the rows do not overlap.
TEST_F(BMPDecompressorTest, NarrowDestinationRows) {
    // The 0xEE bytes lie beyond the two bytes a destination row can hold, so finding one in the
    // output would mean a full 4-byte row was copied.
    const BmpImage b =
        Small(8, 3, 1, 0, {0x11, 0x12, 0xEE, 0xEE, 0x21, 0x22, 0xEE, 0xEE, 0x31, 0x32, 0xEE, 0xEE});
    ImageDescriptionHandle desc = DescriptionOf(b);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kBMPCodecSubType, &ci));
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    // Has to run before the band call: it reads the description and answers with the wanted depth
    // through the capabilities record.
    ASSERT_EQ(kErrNone, ImageCodecPreDecompress(ci, &p));
    EXPECT_EQ(1, caps.wantedPixelSize);
    // Three rows of 2 bytes, followed by 4 guard bytes that must keep their 0x5A.
    Bytes pixels(2 * 3 + 4, 0x5A);
    Bytes data = b.pixels;
    p.data = reinterpret_cast<Ptr>(data.data());
    p.bufferSize = static_cast<int32_t>(data.size());
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    p.dstPixMap.rowBytes = 2;
    p.dstPixMap.bounds = {0, 0, 3, 8};
    p.dstPixMap.pixelSize = 1;
    p.dstRect = p.dstPixMap.bounds;
    ASSERT_EQ(kErrNone, ImageCodecBandDecompress(ci, &p));
    // The rows come out in reverse of the data, as it is bottom-up: 31 32, the last in the data,
    // is the top row.
    EXPECT_EQ((Bytes{0x31, 0x32, 0x21, 0x22, 0x11, 0x12, 0x5A, 0x5A, 0x5A, 0x5A}), pixels);
    EXPECT_EQ(reinterpret_cast<Ptr>(data.data()), p.data) << "the data pointer as it came";
    CloseComponent(ci);
    DisposeHandle(desc);
}

// Without a buffer size or a data-loading procedure the description's data size bounds the data; with
// neither, nothing is read.
TEST_F(BMPDecompressorTest, DataWithoutASize) {
    const BmpImage b = Small(8, 2, 1, 0, {0x11, 0x12, 0xEE, 0xEE, 0x21, 0x22, 0xEE, 0xEE});
    // Two rows of 4 bytes need 8. Sizes 0 and 4 must fail even though the buffer really holds all
    // the data, because the codec has just the stated size to go by.
    for (int32_t descriptionSize : {0, 4, 8}) {
        SCOPED_TRACE(descriptionSize);
        ImageDescriptionHandle desc = DescriptionOf(b);
        // Written straight into the description in its big-endian layout, since DescriptionOf
        // leaves the data size at zero.
        StoreBES32(*desc + kIDDataSize, descriptionSize);
        ComponentInstance ci = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kBMPCodecSubType, &ci));
        CodecCapabilities caps{};
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        ASSERT_EQ(kErrNone, ImageCodecPreDecompress(ci, &p));
        Bytes pixels(8, 0x5A);
        Bytes data = b.pixels;
        p.data = reinterpret_cast<Ptr>(data.data());
        // With no buffer size, and no loading procedure in the zeroed record, the description is
        // the one source left for a limit.
        p.bufferSize = 0;
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
        p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        p.dstPixMap.rowBytes = 4;
        p.dstPixMap.bounds = {0, 0, 2, 8};
        p.dstPixMap.pixelSize = 1;
        p.dstRect = p.dstPixMap.bounds;
        EXPECT_EQ(descriptionSize == 8 ? kErrNone : kErrCodecBadData, ImageCodecBandDecompress(ci, &p));
        CloseComponent(ci);
        DisposeHandle(desc);
    }
}

// Records the calls made to LoadData and holds the answer it gives. The codec reaches it through
// the reference constant, so it must outlive the decode.
struct Loader {
    int calls = 0;
    int32_t lastAsked = 0;
    VYStatus answer = kErrNone;
};
// Leaves the data pointer alone, because the tests already have the whole file in memory; the
// procedure just counts, notes the size asked for and returns the chosen status.
VYStatus LoadData(Ptr*, int32_t bytesNeeded, RefConType refCon) {
    auto* l = reinterpret_cast<Loader*>(refCon);
    ++l->calls;
    l->lastAsked = bytesNeeded;
    return l->answer;
}
// A global because CountProgress ignores its reference constant; it has to be set back to zero
// before each decode.
int gProgressCalls = 0;
VYStatus CountProgress(int16_t, Fixed, RefConType) {
    ++gProgressCalls;
    return kErrNone;
}

// Data loaded by procedure: a call per uncompressed row; run-length data read in 1,024-byte pieces, and
// an end of file with less left taken only up to the data's end.
TEST_F(BMPDecompressorTest, DataLoadedByProcedure) {
    const BmpImage rows = ReadBmpFile(Fixture("bgr24.bmp"));
    ImageDescriptionHandle desc = DescriptionOf(rows);
    Destination dst(rows);
    Loader loader;
    // Holds the address of loader, so assigning a new Loader to that variable below resets the
    // counts without rebuilding this record.
    ICMDataProcRecord proc{LoadData, reinterpret_cast<RefConType>(&loader)};
    ASSERT_EQ(kErrNone, Decode(desc, dst, rows.pixels, &proc));
    EXPECT_EQ(rows.height, loader.calls);
    // The last request is for one padded row; a width of 5, for instance, would give (15 + 3) / 4
    // * 4 = 16 bytes.
    EXPECT_EQ((rows.width * 3 + 3) / 4 * 4, loader.lastAsked);
    loader = Loader{0, 0, kErrParam};
    EXPECT_EQ(kErrParam, Decode(desc, dst, rows.pixels, &proc)) << "a failing load is returned";
    DisposeHandle(desc);

    const BmpImage runs = ReadBmpFile(Fixture("rle8.bmp"));
    const Bytes ref = ReadBinaryFile(Fixture("rle8.ref"));
    desc = DescriptionOf(runs);
    Destination d2(runs);
    // With kErrEOF each load reports the end of the file, not just the last one, and the image
    // must still decode completely from the bytes that are there.
    for (VYStatus answer : {kErrNone, kErrEOF}) {
        loader = Loader{0, 0, answer};
        ASSERT_EQ(kErrNone, Decode(desc, d2, runs.pixels, &proc)) << answer;
        // Rounds up to whole pieces: 2,500 bytes of runs would take 3 calls.
        EXPECT_EQ(static_cast<int>((runs.pixels.size() + 1023) / 1024), loader.calls);
        // The last piece is also asked for in full, even when fewer bytes remain, which is why an
        // end-of-file answer cannot simply be treated as a failure.
        EXPECT_EQ(1024, loader.lastAsked);
        for (int y = 0; y < runs.height; ++y)
            ASSERT_EQ(0, std::memcmp(d2.Row(y), &ref[static_cast<size_t>(y) * runs.width], runs.width)) << y;
    }
    DisposeHandle(desc);
}

// A run-length image drawn for a caller with a progress procedure starts white: the image's own pixels
// only, nothing beside it in a wider destination.
TEST_F(BMPDecompressorTest, RunLengthImagesStartWhite) {
    BmpImage b = Small(3, 2, 8, 1, {0, 1});  // end of bitmap at once
    // Makes entry 3 the one white colour, since Small gives the others no blue. The fill must find
    // this index through the palette; a fixed 0 or 255 would fail.
    b.palette[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    ImageDescriptionHandle desc = DescriptionOf(b);
    for (bool withProgress : {true, false}) {
        SCOPED_TRACE(withProgress);
        // One row and four columns more than the image, so a fill that covered the whole 7 by 3
        // destination would be caught.
        Destination dst(b, 1, 4);
        gProgressCalls = 0;
        ICMProgressProcRecord progress{CountProgress, 0};
        ASSERT_EQ(kErrNone, Decode(desc, dst, b.pixels, nullptr, withProgress ? &progress : nullptr));
        // Without a progress procedure there is no white fill, and as the data ends the bitmap at
        // once, the image area keeps its 0xA5.
        const uint8_t inside = withProgress ? 3 : 0xA5;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(y < 2 && x < 3 ? inside : 0xA5, dst.Row(y)[x]) << x << "," << y;
        if (withProgress) { EXPECT_EQ(2, gProgressCalls) << "open and close"; }
    }
    DisposeHandle(desc);
}

// Prepares one instance with a description, then asks it about others that differ in a single
// property: a colour, the compression or the row order.
TEST_F(BMPDecompressorTest, EquivalentDescriptions) {
    ComponentInstance ci = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kBMPCodecSubType, &ci));
    const BmpImage b = ReadBmpFile(Fixture("pal8.bmp"));
    ImageDescriptionHandle desc = DescriptionOf(b);
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    // Gives the instance the description that the later ones are compared with, so it must come
    // before the equivalence calls.
    ASSERT_EQ(kErrNone, ImageCodecPreDecompress(ci, &p));
    EXPECT_EQ(8, caps.wantedPixelSize);
    // The smallest band is the full height, so the codec takes the image in one piece.
    EXPECT_EQ(b.height, caps.bandMin);
    BmpImage other = b;
    // Flips one bit of one colour, the least difference in the high byte: 0x8080 would become
    // 0x8180.
    other.palette[7].red ^= 0x0100;
    BmpImage rle = b;
    // The pixels are still uncompressed, which does no harm as these variants are turned into
    // descriptions and never decoded.
    rle.compression = 1;
    BmpImage topDown = b;
    topDown.bottomUp = false;
    const struct {
        const char* what;
        BmpImage image;
        bool equivalent;
    } cases[] = {{"the same", b, true},
                 {"another palette", other, false},
                 {"RLE8", rle, false},
                 {"top-down", topDown, false}};
    for (const auto& c : cases) {
        ImageDescriptionHandle d = DescriptionOf(c.image);
        // Starts as the opposite of the expected answer, so a call that leaves the output
        // untouched fails the check.
        Boolean equivalent = !c.equivalent;
        EXPECT_EQ(kErrNone, ImageCodecIsImageDescriptionEquivalent(ci, d, &equivalent)) << c.what;
        EXPECT_EQ(c.equivalent, static_cast<bool>(equivalent)) << c.what;
        DisposeHandle(d);
    }
    CodecInfo info{};
    ASSERT_EQ(kErrNone, ImageCodecGetCodecInfo(ci, &info));
    // The name is a Pascal string, a length byte of 3 followed by its letters, at the very start
    // of the record.
    EXPECT_EQ(Bytes({3, 'B', 'M', 'P'}), Bytes(info.bytes, info.bytes + 4));
    EXPECT_EQ(0x0002001A, CallComponentVersion(ci));
    DisposeHandle(desc);
    CloseComponent(ci);
}

}  // namespace
