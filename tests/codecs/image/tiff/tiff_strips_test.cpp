// The TIFF strip decoders on hand-made strips whose rows are known: LZW code streams (Clear first, the
// widths as the table grows, a full table, KwKwK, an early end, data past the last row), PackBits runs
// across rows, the horizontal predictor's sums, field tables of grey with alpha, YCbCr data units, the
// colour map of palette images with alpha, modified Huffman rows and fax strips that end early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/tiff/tiff_decompress_routines.h"
#include "tests/codecs/image/tiff/tiff_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tifftest;

class TIFFStrips : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

// An 8-bit WhiteIsZero image (its bytes are copied as they decode) of one strip.
Bytes GreyFile(uint32_t width, uint32_t height, uint32_t compression, const Bytes& strip,
               std::vector<Entry> more = {}) {
    TiffFile f;
    f.strip = strip;
    f.entries = Basic(width, height, {8}, 0, compression, static_cast<uint32_t>(strip.size()));
    for (Entry& e : more)
        f.entries.push_back(std::move(e));
    return Build(f);
}

// Bytes from a string of bits, most significant first, padded with 0.
Bytes Bits(const std::string& bits) {
    Bytes out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

DecodeResult DecodeGrey(const Bytes& file, int16_t width, int16_t height) {
    Description d{width, height, 40};
    DecodeOptions o;
    o.format = 40;
    return Decode(file, d, o);
}

// Codes after a Clear, the widths following the table as the decoder fills it.
struct CodeStream {
    std::vector<std::pair<uint32_t, int>> codes{{256, 9}};
    int width = 9;
    uint32_t next = 258;
    bool first = true;
    void Literal(uint32_t code) {
        codes.push_back({code, width});
        if (first) {
            first = false;
            return;
        }
        ++next;
        if (next >= (1u << width) - 1 && width < 12) ++width;
    }
    void Clear() {
        codes.push_back({256, width});
        width = 9;
        next = 258;
        first = true;
    }
    void End() { codes.push_back({257, width}); }
};

// LZW strips are decoded whole when their rows fit a limit, else string by string through the code table:
// the LZW cases run both ways.
struct LZWForm {
    const char* what;
    uint64_t limit;
};
const LZWForm kLZWForms[] = {{"decoded whole", uint64_t{1} << 40}, {"through the table", 0}};

struct LZWLimit {
    uint64_t saved = TIFFWholeLZWStripLimit();
    explicit LZWLimit(uint64_t limit) { TIFFSetWholeLZWStripLimit(limit); }
    ~LZWLimit() { TIFFSetWholeLZWStripLimit(saved); }
};

TEST_F(TIFFStrips, LZWCodeStreams) {
    struct Case {
        const char* what;
        uint32_t width;
        Bytes strip;
        VYStatus status;
        Bytes row;  // the first row's bytes
    };
    std::vector<Case> cases;
    cases.push_back(
        {"Clear, 65, EndOfInformation", 1, PackCodes({{256, 9}, {65, 9}, {257, 9}}), kErrNone, {65}});
    cases.push_back(
        {"a first code that is not Clear", 1, PackCodes({{65, 9}, {257, 9}}), kErrCodecBadData, {}});
    cases.push_back({"KwKwK: the next free code",
                     3,
                     PackCodes({{256, 9}, {97, 9}, {258, 9}, {257, 9}}),
                     kErrNone,
                     {97, 97, 97}});
    cases.push_back({"a code past the next free code",
                     3,
                     PackCodes({{256, 9}, {97, 9}, {259, 9}, {257, 9}}),
                     kErrCodecBadData,
                     {}});
    {
        // 3,839 literals fill the table to code 4095 (the widths switch when 511, 1023 and 2047 are next);
        // then Clear and one more.
        CodeStream s;
        Bytes row;
        for (int i = 0; i < 3839; ++i) {
            s.Literal(static_cast<uint32_t>(i * 7 % 256));
            row.push_back(static_cast<uint8_t>(i * 7 % 256));
        }
        CodeStream full = s;
        full.Clear();
        full.Literal(42);
        full.End();
        row.push_back(42);
        cases.push_back({"a full table, then Clear", 3840, PackCodes(full.codes), kErrNone, row});
        CodeStream over = s;
        over.Literal(42);
        over.End();
        cases.push_back(
            {"a full table, then another code", 3840, PackCodes(over.codes), kErrCodecBadData, {}});
    }
    {
        // Clear codes past the first window (2 x 1 + 16 bytes).
        std::vector<std::pair<uint32_t, int>> codes(200, {256, 9});
        codes.push_back({7, 9});
        codes.push_back({257, 9});
        cases.push_back({"a long run of Clear codes", 1, PackCodes(codes), kErrNone, {7}});
    }
    cases.push_back({"codes past the last row are not read",
                     2,
                     PackCodes({{256, 9}, {5, 9}, {6, 9}, {500, 9}, {500, 9}}),
                     kErrNone,
                     {5, 6}});
    cases.push_back({"the strip's bytes used up", 4, PackCodes({{256, 9}, {1, 9}}), kErrCodecBadData, {}});
    for (const LZWForm& form : kLZWForms) {
        SCOPED_TRACE(form.what);
        LZWLimit limit(form.limit);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const DecodeResult r =
                DecodeGrey(GreyFile(c.width, 1, 5, c.strip), static_cast<int16_t>(c.width), 1);
            EXPECT_EQ(c.status, r.status);
            if (c.status == kErrNone) {
                EXPECT_TRUE(Bytes(r.pixels.begin(), r.pixels.begin() + c.width) == c.row);
            }
        }
    }
}

// An EndOfInformation before the last row: success, the rows not reached as they were.
TEST_F(TIFFStrips, LZWEndsEarly) {
    const Bytes strip = PackCodes({{256, 9}, {1, 9}, {2, 9}, {3, 9}, {4, 9}, {257, 9}});
    for (const LZWForm& form : kLZWForms) {
        SCOPED_TRACE(form.what);
        LZWLimit limit(form.limit);
        const DecodeResult r = DecodeGrey(GreyFile(4, 2, 5, strip), 4, 2);
        EXPECT_EQ(kErrNone, r.status);
        EXPECT_EQ((Bytes{1, 2, 3, 4, 0xA5, 0xA5, 0xA5, 0xA5}), r.pixels);
    }
}

// Real files (tiffcp's and ImageMagick's LZW strips, with the predictor, planar, 16-bit, 4-bit grey with
// alpha) decode alike both ways, and the row an error cuts short is drawn as far as it was decoded.
TEST_F(TIFFStrips, LZWFilesDecodeAlikeWholeOrThroughTheTable) {
    for (const char* name :
         {"rgb_lzw_pred.tif", "rgb_planar_lzw.tif", "gray16_lzw_pred.tif", "im_ga4_lzw.tif"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadBinaryFile(Fixture(name));
        ASSERT_FALSE(file.empty());
        const Description d = Describe(file);
        DecodeOptions o;
        o.format = 32;
        DecodeResult results[2];
        for (int i = 0; i < 2; ++i) {
            LZWLimit limit(kLZWForms[i].limit);
            results[i] = Decode(file, d, o);
            ASSERT_EQ(kErrNone, results[i].status) << kLZWForms[i].what;
        }
        EXPECT_TRUE(results[0].pixels == results[1].pixels);
    }
    // 6 literals of a 4 x 2 image, then a code past the next free one: the first row whole, the second
    // up to its second byte.
    const Bytes strip = PackCodes({{256, 9}, {1, 9}, {2, 9}, {3, 9}, {4, 9}, {5, 9}, {6, 9}, {300, 9}});
    for (const LZWForm& form : kLZWForms) {
        SCOPED_TRACE(form.what);
        LZWLimit limit(form.limit);
        const DecodeResult r = DecodeGrey(GreyFile(4, 2, 5, strip), 4, 2);
        EXPECT_EQ(kErrCodecBadData, r.status);
        EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 0xA5, 0xA5}), r.pixels);
    }
}

TEST_F(TIFFStrips, PackBitsRuns) {
    struct Case {
        const char* what;
        uint32_t photometric;
        Bytes strip;
        VYStatus status;
        Bytes rows;  // 4x2
    } cases[] = {
        {"row by row", 0, {0xFD, 9, 0x01, 1, 2, 0xFF, 3}, kErrNone, {9, 9, 9, 9, 1, 2, 3, 3}},
        {"a repeated run across the rows", 0, {0xF9, 9}, kErrNone, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"a literal run across the rows", 0, {0x07, 1, 2, 3, 4, 5, 6, 7, 8}, kErrNone, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"-128 is nothing", 0, {0x80, 0xFD, 9, 0x80, 0x80, 0xFD, 8}, kErrNone, {9, 9, 9, 9, 8, 8, 8, 8}},
        {"inverted rows drop the rest of a run",
         1,
         {0xF9, 9, 0xFD, 3},
         kErrNone,
         {0xF6, 0xF6, 0xF6, 0xF6, 0xFC, 0xFC, 0xFC, 0xFC}},
        {"the strip ends before the last row", 0, {0xFD, 9}, kErrCodecBadData, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiffFile f;
        f.strip = c.strip;
        f.entries = Basic(4, 2, {8}, c.photometric, 32773, static_cast<uint32_t>(c.strip.size()));
        const DecodeResult r = DecodeGrey(Build(f), 4, 2);
        EXPECT_EQ(c.status, r.status);
        if (c.status == kErrNone) {
            EXPECT_EQ(c.rows, r.pixels);
        }
    }
}

// Small layouts whose destination words are known from the format.
TEST_F(TIFFStrips, LayoutConversions) {
    struct Case {
        const char* what;
        uint32_t width, height;
        std::vector<uint32_t> bits;
        uint32_t photometric;
        uint32_t compression;
        Bytes strip;
        std::vector<Entry> more;
        OSType format;
        Bytes want;
        uint32_t planar = 0;
    };
    std::vector<uint32_t> map(768, 0);
    map[5] = 0xFFFF;
    map[256 + 5] = 0x8000;
    map[512 + 5] = 0x00FF;
    const Case cases[] = {
        {"4-bit RGB predictor: 15 + 3 is 2",
         2,
         1,
         {4, 4, 4},
         2,
         5,
         LZWLiterals({0xF0, 0x03, 0x00}),
         {{317, 3, {2}}},
         32,
         {0xFF, 0xFF, 0, 0, 0xFF, 0x22, 0, 0}},
        {"16-bit grey predictor wraps",
         2,
         1,
         {16},
         1,
         5,
         LZWLiterals({0xFF, 0xFF, 0x02, 0x00}),
         {{317, 3, {2}}},
         FourCC("b16g"),
         {0xFF, 0xFF, 0x00, 0x01}},
        {"8-bit RGB predictor",
         2,
         1,
         {8, 8, 8},
         2,
         5,
         LZWLiterals({10, 20, 30, 250, 1, 2}),
         {{317, 3, {2}}},
         32,
         {0xFF, 10, 20, 30, 0xFF, 4, 21, 32}},
        {"1-bit grey predictor carries from byte to byte",
         16,
         1,
         {1},
         0,
         5,
         LZWLiterals({0x80, 0x80}),
         {{317, 3, {2}}},
         1,
         {0xFF, 0x00}},
        {"BlackIsZero 8-bit with a count-2 BitsPerSample",
         2,
         1,
         {8, 8},
         1,
         1,
         {0, 200},
         {{277, 3, {1}}},
         40,
         {255, 55}},
        {"grey with alpha at 1 bit",
         4,
         1,
         {1, 1},
         1,
         1,
         {0xB4},
         {},
         32,
         {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}},
        {"WhiteIsZero grey with alpha at 2 bits",
         2,
         1,
         {2, 2},
         0,
         1,
         {0x1E},
         {},
         32,
         {0x55, 0xFF, 0xFF, 0xFF, 0xAA, 0, 0, 0}},
        {"planar grey with alpha at 4 bits: two passes",
         2,
         1,
         {4, 4},
         1,
         1,
         {0x3A, 0xF5},
         {{284, 3, {2}}, {273, 4, {kStripAt, kStripAt + 1}}, {279, 4, {1, 1}}},
         32,
         {0xFF, 0x33, 0x33, 0x33, 0x55, 0xAA, 0xAA, 0xAA},
         1},
        {"palette with alpha: the colour map's high bytes",
         2,
         1,
         {8, 8},
         3,
         1,
         {5, 0x77, 0, 0x10},
         {{320, 3, map}},
         32,
         {0x77, 0xFF, 0x80, 0x00, 0x10, 0, 0, 0}},
        {"YCbCr 2x2 with Cb and Cr 128: the luma as grey",
         2,
         2,
         {8, 8, 8},
         6,
         1,
         {10, 20, 30, 40, 128, 128},
         {},
         32,
         {0xFF, 10, 10, 10, 0xFF, 20, 20, 20, 0xFF, 30, 30, 30, 0xFF, 40, 40, 40}},
        {"YCbCr 1x1 without coefficients",
         1,
         1,
         {8, 8, 8},
         6,
         1,
         {100, 228, 128},
         {{530, 3, {1, 1}}},
         32,
         // blue = 100 + (0x20000 - 2 x FixRatio(114, 1000)) x 100 >> 16 = 277: clamped; green from 0.114 /
         // 0.587
         {0xFF, 100, 66, 255}},
        {"CMYK copied", 1, 1, {8, 8, 8, 8}, 5, 1, {1, 2, 3, 4}, {}, FourCC("cmyk"), {1, 2, 3, 4}},
        {"48-bit RGB to ARGB: alpha 255",
         1,
         1,
         {16, 16, 16},
         2,
         1,
         {1, 2, 3, 4, 5, 6},
         {},
         32,
         {0xFF, 2, 4, 6}},
        {"16-bit grey with alpha into 'b32a'",
         1,
         1,
         {16, 16},
         0,
         1,
         {0x00, 0x10, 0x34, 0x12},
         {},
         FourCC("b32a"),
         {0x12, 0x34, 0xEF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiffFile f;
        f.strip = c.strip;
        f.entries = Basic(c.width, c.height, c.bits, c.photometric, c.compression,
                          static_cast<uint32_t>(c.strip.size()));
        for (const Entry& e : c.more) {
            std::erase_if(f.entries, [&](const Entry& x) { return x.tag == e.tag; });
            f.entries.push_back(e);
        }
        std::sort(f.entries.begin(), f.entries.end(),
                  [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        Description d{static_cast<int16_t>(c.width), static_cast<int16_t>(c.height), 32};
        d.planar = c.planar;
        DecodeOptions o;
        o.format = c.format;
        const DecodeResult r = Decode(Build(f), d, o);
        ASSERT_EQ(kErrNone, r.status);
        EXPECT_EQ(c.want, r.pixels);
    }
}

// Modified Huffman rows (Compression 2) start at byte boundaries; an EOL in them is bad data. In T.4 a
// two-dimensional first row is bad data.
TEST_F(TIFFStrips, FaxRowsByHand) {
    // Code words: white 16 101010; white 4 1011; black 8 000101; EOL 000000000001.
    const std::string row2 =
        "1011"
        "000101"
        "1011";
    const std::string eol = "000000000001";
    struct Case {
        const char* what;
        uint32_t compression;
        uint32_t t4Options;
        Bytes strip;
        VYStatus status;
        Bytes rows;  // 16x2, 1 black
    } cases[] = {
        {"modified Huffman", 2, 0, Bits("10101000" + row2), kErrNone, {0x00, 0x00, 0x0F, 0xF0}},
        {"modified Huffman with an EOL", 2, 0, Bits(eol + "10101000" + row2), kErrCodecBadData, {}},
        {"a run past the row in modified Huffman",
         2,
         0,
         Bits("0100111"
              "0" +
              row2),
         kErrCodecBadData,
         {}},
        {"T.4 rows, each after an EOL and its 1-D bit",
         3,
         1,
         Bits(eol +
              "1"
              "101010" +
              eol + "1" + row2),
         kErrNone,
         {0x00, 0x00, 0x0F, 0xF0}},
        {"T.4 rows after fill bits",
         3,
         0,
         Bits("0000" + eol +
              "101010"
              "0000000" +
              eol + row2),
         kErrNone,
         {0x00, 0x00, 0x0F, 0xF0}},
        {"T.4: a 2-D second row (V0 V0 after the reference)",
         3,
         1,
         Bits(eol +
              "1"
              "1011"
              "000101"
              "1011" +
              eol +
              "0"
              "1"
              "1"
              "1"),
         kErrNone,
         {0x0F, 0xF0, 0x0F, 0xF0}},
        {"a 2-D first row in T.4",
         3,
         1,
         Bits(eol + "0"
                    "1"),
         kErrCodecBadData,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiffFile f;
        f.strip = c.strip;
        f.entries = Basic(16, 2, {1}, 0, c.compression, static_cast<uint32_t>(c.strip.size()));
        if (c.compression == 3) f.entries.push_back({292, 4, {c.t4Options}});
        Description d{16, 2, 1};
        DecodeOptions o;
        o.format = 1;
        const DecodeResult r = Decode(Build(f), d, o);
        EXPECT_EQ(c.status, r.status);
        if (c.status == kErrNone) {
            EXPECT_EQ(c.rows, r.pixels);
        }
    }
}

// A fax strip cut short decodes the rows it holds; from the row where the data ends the strip is white,
// and the status is 0.
TEST_F(TIFFStrips, TruncatedFaxStripEndsInWhite) {
    const Bytes ref = ReadBinaryFile(Fixture("fax.monow"));
    for (const char* name : {"fax_g4.tif", "fax_g3_2d.tif", "fax_g3_1d.tif"}) {
        SCOPED_TRACE(name);
        const Bytes whole = ReadBinaryFile(Fixture(name));
        Description d = Describe(whole);
        // Keep the header and directory, cut the strip's byte count to a third.
        Bytes file = whole;
        const uint32_t ifd = file[4] | file[5] << 8 | file[6] << 16 | static_cast<uint32_t>(file[7]) << 24;
        const uint32_t n = file[ifd] | file[ifd + 1] << 8;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* e = &file[ifd + 2 + 12 * i];
            if ((e[0] | e[1] << 8) == 279) {
                const uint32_t type = e[2] | e[3] << 8;
                uint32_t count = type == 3 ? (e[8] | e[9] << 8) : (e[8] | e[9] << 8 | e[10] << 16);
                count /= 3;
                e[8] = static_cast<uint8_t>(count);
                e[9] = static_cast<uint8_t>(count >> 8);
                if (type == 4) e[10] = e[11] = 0;
            }
        }
        DecodeOptions o;
        o.format = 1;
        const DecodeResult r = Decode(file, d, o);
        ASSERT_EQ(kErrNone, r.status);
        const size_t row = (d.width + 7) / 8;
        EXPECT_EQ(0, std::memcmp(r.pixels.data(), ref.data(), row * 10)) << "the first rows decode";
        EXPECT_EQ(Bytes(row * 10, 0), Bytes(r.pixels.end() - row * 10, r.pixels.end()))
            << "the last rows white";
    }
}

}  // namespace
