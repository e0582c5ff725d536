// The TIFF decompressor's reading of small hand-made files: the header, the directory chain, entry counts,
// the forms and order the entries must have, the structural checks of strips and tiles, and the pixel
// layouts each photometric interpretation accepts; each with the status the file must give.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "tests/codecs/image/tiff/tiff_test_support.h"

namespace {

using namespace tifftest;

// Each test begins from a successful VistrelInitialize; ASSERT_EQ in SetUp is fatal, so on failure
// the test body does not run and its statuses are not misread as decoder results.
class TIFFDirectory : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

// A 4x2 8-bit grey image (BlackIsZero), uncompressed, one strip.
TiffFile Grey4x2() {
    // The base image that the cases below alter one thing at a time. The strip holds 4 x 2 = 8
    // one-byte samples, which is also the byte count handed to Basic. The two rows start at 0 and
    // 10, so a decode that picks the wrong row shows up in the pixels.
    TiffFile f;
    f.strip = {0, 1, 2, 3, 10, 11, 12, 13};
    f.entries = Basic(4, 2, {8}, 1, 1, 8);
    return f;
}

// Overwrites the first entry with this tag where it stands, so the directory keeps its order, or
// appends the entry when the tag is absent. Position matters: several cases test an entry that
// comes before the one it depends on, and those insert at the front themselves instead of calling
// this.
void Replace(TiffFile& f, uint16_t tag, Entry e) {
    for (Entry& x : f.entries)
        if (x.tag == tag) {
            x = std::move(e);
            // Returning here keeps the moved-from entry from being appended as well.
            return;
        }
    f.entries.push_back(std::move(e));
}
// Drops all entries with the tag, where Replace touches only the first; an absent tag leaves the
// list as it was.
void Remove(TiffFile& f, uint16_t tag) {
    std::erase_if(f.entries, [&](const Entry& e) { return e.tag == tag; });
}

// `change` edits the file model before it is built, and `describe` edits the caller's description,
// so a case can make the two disagree on purpose. `what` is also compared as text in the loop
// below, not just printed.
struct StatusCase {
    const char* what;
    std::function<void(TiffFile&)> change;
    VYStatus status;
    std::function<void(Description&)> describe = nullptr;
};

TEST_F(TIFFDirectory, HeaderChainAndEntries) {
    const StatusCase cases[] = {
        {"little-endian", [](TiffFile&) {}, kErrNone},
        {"big-endian", [](TiffFile& f) { f.bigEndian = true; }, kErrNone},
        {"mark IM", [](TiffFile& f) { f.mark = "IM"; }, kErrCodecBadData},
        {"magic 43", [](TiffFile& f) { f.magic = 43; }, kErrCodecBadData},
        {"index 2 of one image", [](TiffFile&) {}, kErrCodecBadData, [](Description& d) { d.index = 2; }},
        {"index 0 walks off the chain", [](TiffFile&) {}, kErrCodecBadData,
         [](Description& d) { d.index = 0; }},
        {"index 2 of two", [](TiffFile& f) { f.secondImage = true; }, kErrNone,
         [](Description& d) { d.index = 2; }},
        {"a next offset of 0x00080008 ends the chain", [](TiffFile& f) { f.nextIFD = 0x00080008; },
         kErrCodecBadData, [](Description& d) { d.index = 2; }},
        {"a chain that comes back to itself", [](TiffFile& f) { f.nextIFD = 0xFFFFFFFF; }, kErrCodecBadData,
         [](Description& d) { d.index = 3; }},
        {"10,000 entries",
         [](TiffFile& f) {
             // Counting starts at the entries Grey4x2 already has, so the total is exactly 10,000,
             // the largest count accepted. The filler repeats one tag thousands of times, so this
             // also expects duplicates of it to be tolerated.
             for (int i = f.entries.size(); i < 10000; ++i)
                 f.entries.push_back({305, 2, {0x41}});
         },
         kErrNone},
        {"10,001 entries",
         [](TiffFile& f) {
             // One entry past the limit; the filler is the same as above, so only the count can
             // account for the different status.
             for (int i = f.entries.size(); i < 10001; ++i)
                 f.entries.push_back({305, 2, {0x41}});
         },
         kErrCodecBadData},
        {"0 entries", [](TiffFile& f) { f.entries.clear(); }, kErrCodecBadData},
        {"ImageWidth as a SHORT",
         [](TiffFile& f) {
             // An entry is tag, field type, values. In TIFF, type 1 is BYTE, 3 is SHORT and 4 is
             // LONG, so this width has the same value in the narrower type.
             Replace(f, 256, {256, 3, {4}});
         },
         kErrNone},
        {"ImageWidth as three SHORTs",
         [](TiffFile& f) {
             // A wrong number of values gives kErrCodecBadColorSpace here, not the
             // kErrCodecBadData that a missing width gives.
             Replace(f, 256, {256, 3, {4, 4, 4}});
         },
         kErrCodecBadColorSpace},
        {"ImageWidth one pixel wider than the description",
         [](TiffFile& f) {
             // A file larger than its description is reported as the caller's error, kErrParam,
             // and not as bad data: 5 columns against a described 4.
             Replace(f, 256, {256, 4, {5}});
         },
         kErrParam, [](Description& d) { d.width = 4; }},
        {"ImageLength taller than the description",
         [](TiffFile& f) {
             Replace(f, 257, {257, 4, {3}});
         },
         kErrParam, [](Description& d) { d.height = 2; }},
        {"no ImageWidth", [](TiffFile& f) { Remove(f, 256); }, kErrCodecBadData},
        {"no PhotometricInterpretation", [](TiffFile& f) { Remove(f, 262); }, kErrCodecBadData},
        {"RowsPerStrip 0 is one strip",
         [](TiffFile& f) {
             Replace(f, 278, {278, 4, {0}});
         },
         kErrNone},
        {"RowsPerStrip past ImageLength is one strip",
         [](TiffFile& f) {
             Replace(f, 278, {278, 4, {99}});
         },
         kErrNone},
        {"RowsPerStrip before ImageLength",
         [](TiffFile& f) {
             // Removing the old entry first leaves a single RowsPerStrip, now ahead of
             // ImageLength. Its value of 2 suits the two-row image, so the order is what gets
             // refused.
             Remove(f, 278);
             f.entries.insert(f.entries.begin(), {278, 4, {2}});
         },
         kErrCodecBadData},
        {"ImageLength 0 with RowsPerStrip",
         [](TiffFile& f) {
             Replace(f, 257, {257, 4, {0}});
         },
         kErrCodecBadData},
        {"Predictor before Compression 5",
         [](TiffFile& f) {
             // Compression is changed in place while Predictor goes to the front, so LZW has not
             // been read yet when Predictor is met.
             Replace(f, 259, {259, 3, {5}});
             f.entries.insert(f.entries.begin(), {317, 3, {2}});
         },
         kErrCodecBadColorSpace},
        {"Predictor 2 without LZW",
         [](TiffFile& f) {
             // Appended after Compression, which is still 1 (uncompressed), so here the
             // combination is refused and not the order.
             f.entries.push_back({317, 3, {2}});
         },
         kErrCodecBadColorSpace},
        {"a JPEG table tag",
         [](TiffFile& f) {
             f.entries.push_back({519, 4, {0}});
         },
         kErrCodecBadColorSpace},
        {"Compression 7",
         [](TiffFile& f) {
             Replace(f, 259, {259, 3, {7}});
         },
         kErrCodecBadColorSpace},
        {"FillOrder 2 without fax compression",
         [](TiffFile& f) {
             f.entries.push_back({266, 3, {2}});
         },
         kErrCodecBadColorSpace},
        {"FillOrder 3",
         [](TiffFile& f) {
             f.entries.push_back({266, 3, {3}});
         },
         kErrCodecBadColorSpace},
        {"fax compression of 8-bit samples",
         [](TiffFile& f) {
             Replace(f, 259, {259, 3, {4}});
         },
         kErrCodecBadColorSpace},
        {"StripOffsets as BYTEs",
         [](TiffFile& f) {
             // The offset is the usual one; just its field type changes.
             Replace(f, 273, {273, 1, {kStripAt}});
         },
         kErrCodecBadData},
        {"no StripByteCounts, a byte count made from BitsPerSample", [](TiffFile& f) { Remove(f, 279); },
         kErrNone},
        {"no StripByteCounts and a LONG BitsPerSample",
         [](TiffFile& f) {
             // Without StripByteCounts the size has to come from the layout: 4 x 2 samples of 8
             // bits make 8 bytes. The case above succeeds that way; here BitsPerSample is a LONG,
             // and the file is refused even though the value is still 8.
             Remove(f, 279);
             Replace(f, 258, {258, 4, {8}});
         },
         kErrCodecBadData},
        {"strips and a tile tag",
         [](TiffFile& f) {
             f.entries.push_back({322, 3, {16}});
         },
         kErrCodecBadData},
        {"'strp' that differs from RowsPerStrip", [](TiffFile&) {}, kErrCodecBadColorSpace,
         [](Description& d) { d.rowsPerStrip = 1; }},
        {"fewer offsets than strips",
         [](TiffFile& f) {
             // One row per strip makes two strips of the two-row image, but there is still one
             // offset. The description also says 1, otherwise the 'strp' mismatch of the case
             // above could give its own status first.
             Replace(f, 278, {278, 4, {1}});
         },
         kErrCodecBadData, [](Description& d) { d.rowsPerStrip = 1; }},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        TiffFile f = Grey4x2();
        c.change(f);
        Bytes file = Build(f);
        // This patch needs the built bytes, because the directory's offset is known only from the
        // header. It is selected by the case's text: rewording that entry in the table without
        // changing this string leaves the chain without its loop.
        if (std::string(c.what) == "a chain that comes back to itself") {
            // The first directory's next offset points at itself.
            const uint32_t ifd =
                file[4] | file[5] << 8 | file[6] << 16 | static_cast<uint32_t>(file[7]) << 24;
            // A directory is a 2-byte count, 12 bytes per entry, then the 4-byte next offset; with
            // 10 entries that field lies 122 bytes after the directory's start. Reading and
            // writing low byte first is right because this case keeps the little-endian default.
            const size_t next = ifd + 2 + 12 * f.entries.size();
            for (int i = 0; i < 4; ++i)
                file[next + i] = static_cast<uint8_t>(ifd >> (8 * i));
        }
        Description d;
        d.width = 4;
        d.height = 2;
        d.depth = 40;
        // Most cases leave `describe` null, and calling an empty std::function would throw.
        if (c.describe) c.describe(d);
        DecodeOptions o;
        o.format = 40;
        const DecodeResult r = Decode(file, d, o);
        EXPECT_EQ(c.status, r.status);
        // The 10,000-entry case is judged by its status alone. The check on r.status keeps a
        // failed decode from being read for four pixels it may not have.
        if (c.status == kErrNone && r.status == kErrNone && f.entries.size() < 10000) {
            // The file's 0 is black and the destination's 0 is white, so samples 0, 1, 2, 3 come
            // out as 255, 254, 253, 252.
            EXPECT_EQ((Bytes{255, 254, 253, 252}), Bytes(r.pixels.begin(), r.pixels.begin() + 4))
                << "the first row, inverted";
        }
    }
}

// An uncompressed image without BitsPerSample is bilevel when its one strip holds exactly
// ImageLength x ((ImageWidth + 7) / 8) bytes; with another byte count the layout has no BitsPerSample.
TEST_F(TIFFDirectory, BilevelByByteCount) {
    // Twelve pixels take (12 + 7) / 8 = 2 bytes a row, so two rows make 4 and match the bilevel
    // rule; 6 does not.
    for (uint32_t count : {4u, 6u}) {
        SCOPED_TRACE(count);
        TiffFile f;
        // Six bytes are stored for both counts, so the data covers either one and the two files
        // differ only in the declared count.
        f.strip = {0xF0, 0x00, 0x0F, 0x00, 0x55, 0x00};
        f.entries = Basic(12, 2, {1}, 0, 1, count);
        // Basic writes BitsPerSample, so it has to be taken out again to reach the byte-count
        // rule.
        Remove(f, 258);
        Description d{12, 2, 1};
        DecodeOptions o;
        o.format = 1;
        const DecodeResult r = Decode(Build(f), d, o);
        EXPECT_EQ(count == 4 ? kErrNone : kErrCodecBadData, r.status);
        if (r.status == kErrNone) { EXPECT_EQ((Bytes{0xF0, 0x00, 0x0F, 0x00}), r.pixels); }
    }
}

// Tiles: the size must be a nonzero multiple of 16 and equal the description's 'tile'; the counts must
// cover every tile of every plane.
TEST_F(TIFFDirectory, TileChecks) {
    // `tileWidth` goes into the file and `described` into the description. They are equal except
    // in the mismatch case, so TileWidth 24 fails for not being a multiple of 16 and not for
    // disagreeing.
    struct Case {
        const char* what;
        uint32_t tileWidth;
        uint32_t described;
        uint32_t offsets;
        VYStatus status;
    } cases[] = {
        {"16x16", 16, 16, 1, kErrNone},
        {"TileWidth 24", 24, 24, 1, kErrCodecBadData},
        {"a size the description does not give", 16, 32, 1, kErrCodecBadColorSpace},
        {"two offsets for one tile", 16, 16, 2, kErrCodecBadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiffFile f;
        f.strip = Bytes(c.tileWidth * 16, 7);
        // The directory is written out by hand with tile tags in place of strip tags, since a file
        // holding both is refused. When there are two offsets, both point at the same valid tile
        // and both byte counts are right, so the surplus is the fault under test.
        f.entries = {{256, 3, {16}},
                     {257, 3, {16}},
                     {258, 3, {8}},
                     {259, 3, {1}},
                     {262, 3, {1}},
                     {322, 3, {c.tileWidth}},
                     {323, 3, {16}},
                     {324, 4, std::vector<uint32_t>(c.offsets, kStripAt)},
                     {325, 4, std::vector<uint32_t>(c.offsets, c.tileWidth * 16)}};
        Description d{16, 16, 40};
        d.tileWidth = c.described;
        d.tileHeight = 16;
        DecodeOptions o;
        o.format = 40;
        // The columns by which the described tile passes the 16-pixel image: 0 for 16, 8 for 24,
        // 16 for 32.
        o.extraColumns = static_cast<int16_t>(c.described - 16);
        EXPECT_EQ(c.status, Decode(Build(f), d, o).status);
    }
}

// What each photometric interpretation accepts of its samples.
TEST_F(TIFFDirectory, LayoutStatuses) {
    // `bits` has one value per sample, and `more` holds entries that override or add to the basic
    // ones. `compression` comes last with a default so that just the LZW cases need to give it.
    struct Case {
        const char* what;
        uint32_t photometric;
        std::vector<uint32_t> bits;
        std::vector<Entry> more;
        VYStatus status;
        uint32_t compression = 1;
    } cases[] = {
        {"RGB 8, 8, 8", 2, {8, 8, 8}, {}, kErrNone},
        {"RGB 8, 8, 16", 2, {8, 8, 16}, {}, kErrCodecBadColorSpace},
        {"RGB with two BitsPerSample values", 2, {8, 8}, {{277, 3, {3}}}, kErrCodecBadData},
        {"RGB of two samples", 2, {8, 8}, {}, kErrCodecBadColorSpace},
        {"RGB at 2 bits", 2, {2, 2, 2}, {}, kErrCodecBadColorSpace},
        {"grey with alpha at 4 and 8 bits", 1, {4, 8}, {}, kErrCodecBadColorSpace},
        {"grey with alpha, two extra samples", 1, {8, 8}, {{338, 3, {2, 2}}}, kErrCodecBadColorSpace},
        {"grey at 3 bits", 1, {3}, {}, kErrCodecBadColorSpace},
        {"grey at 12 bits with LZW", 1, {12}, {}, kErrCodecBadColorSpace, 5},
        {"grey with three samples", 1, {8, 8, 8}, {}, kErrCodecBadColorSpace},
        {"palette without a colour map", 3, {8}, {}, kErrCodecBadData},
        {"palette with a BYTE colour map",
         3,
         {8},
         {{320, 1, std::vector<uint32_t>(768, 0)}},
         kErrCodecBadData},
        {"palette with alpha at 4 bits",
         3,
         {4, 4},
         {{320, 3, std::vector<uint32_t>(768, 0)}},
         kErrCodecBadColorSpace},
        {"palette with alpha, LZW",
         3,
         {8, 8},
         {{320, 3, std::vector<uint32_t>(768, 0)}},
         kErrCodecBadColorSpace,
         5},
        {"CMYK", 5, {8, 8, 8, 8}, {}, kErrNone},
        {"CMYK with InkSet 2", 5, {8, 8, 8, 8}, {{332, 3, {2}}}, kErrCodecBadColorSpace},
        {"CMYK at 16 bits", 5, {16, 16, 16, 16}, {}, kErrCodecBadColorSpace},
        {"YCbCr with LZW", 6, {8, 8, 8}, {}, kErrCodecBadColorSpace, 5},
        {"YCbCr subsampling 3", 6, {8, 8, 8}, {{530, 3, {3, 1}}}, kErrCodecBadColorSpace},
        {"YCbCr coefficients as SHORTs", 6, {8, 8, 8}, {{529, 3, {1, 2, 3}}}, kErrCodecBadData},
        {"YCbCr planar", 6, {8, 8, 8}, {{284, 3, {2}}}, kErrCodecBadColorSpace},
        {"photometric 4", 4, {1}, {}, kErrCodecBadColorSpace},
        {"photometric 8", 8, {8}, {}, kErrCodecBadColorSpace},
        {"planar palette with alpha",
         3,
         {8, 8},
         {{320, 3, std::vector<uint32_t>(768, 0)}, {284, 3, {2}}},
         kErrCodecBadColorSpace},
        {"planar grey with alpha at 16 bits", 1, {16, 16}, {{284, 3, {2}}}, kErrCodecBadColorSpace},
        {"SampleFormat 3 (floating point)", 1, {8}, {{339, 3, {3}}}, kErrCodecBadColorSpace},
        {"SampleFormat as a LONG", 1, {8}, {{339, 4, {1}}}, kErrCodecBadData},
        {"SampleFormat 4 (undefined)", 1, {8}, {{339, 3, {4}}}, kErrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiffFile f;
        uint32_t sum = 0;
        for (uint32_t b : c.bits)
            sum += b;
        // Two rows of two pixels, each row rounded up to whole bytes, plus 64 spare. For RGB 8, 8,
        // 8 the sum is 24 bits, a row is 6 bytes and the strip 12 + 64 = 76. The spare bytes are
        // part of the declared count, so the accepted layouts also show that an oversized strip is
        // allowed.
        f.strip = Bytes(2 * ((2 * sum + 7) / 8) + 64, 0x80);
        f.entries = Basic(2, 2, c.bits, c.photometric, c.compression, static_cast<uint32_t>(f.strip.size()));
        // Replace and not push_back: a tag that Basic already wrote must be overridden, as when
        // SamplesPerPixel becomes 3 beside two BitsPerSample values.
        for (const Entry& e : c.more)
            Replace(f, e.tag, e);
        Description d{2, 2, 32};
        DecodeOptions o;
        // CMYK is drawn into its own format and the other layouts into 32-bit ARGB. Only the
        // status is compared, as the strip is a constant filler and not an image.
        o.format = c.photometric == 5 ? FourCC("cmyk") : 32;
        EXPECT_EQ(c.status, Decode(Build(f), d, o).status);
    }
}

}  // namespace
