// The TIFF compressor: every depth code in both byte orders, uncompressed and PackBits, in one band, in
// several bands and through a flush procedure, read back by libtiff (tiffinfo's samples, tiffdump's
// entries), ffmpeg, ImageMagick and our own decompressor; the directory's fields and layout; the packer;
// the output cursor's limits; what a failed image leaves behind; the size it promises; vistrel encode.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/tiff/tiff_compress_routines.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "tests/codecs/image/tiff/tiff_encode_support.h"
#include "tests/codecs/image/tiff/tiff_test_support.h"
#include "tests/support/png_encode_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace tiffenc;
using png_test::kSourceKindCount;
using png_test::kSourceKinds;
using png_test::PatternWorld;
using png_test::SourceKind;
using png_test::WorldBytes;

// Encodes patterned worlds under chosen settings and judges the files from outside. A test fills
// an Options with byte order, compression, way of writing and extra setting atoms, Encode turns
// that and a world into a file, and the file is then read by ReadChain, by external tools or by
// the project's decompressor. Tests that need one instance across several calls open and close it
// themselves. The state shared between tests is the host's settings, which some tests change and
// TearDown restores.
class TIFFCompressorTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
    void TearDown() override { VYResetHostSettings(); }
};

void RequireTools() {
    REQUIRE_OR_SKIP(ProgramOnPath("tiffinfo") && ProgramOnPath("tiffdump"), "no libtiff tools on the PATH");
}

// The formats with 16-bit channels. Their words need reordering and swapping in ExpectedSamples,
// and their files are expected uncompressed whatever compression was asked for.
bool Sixteen(OSType f) {
    return f == FourCC("b16g") || f == FourCC("b32a") || f == FourCC("b48r") || f == FourCC("b64a");
}

// The samples a file made from the world holds, in file order, 16-bit samples as libtiff gives them to
// tiffinfo (this machine's order, which the test learns from a probe value).
Bytes ExpectedSamples(const SourceKind& kind, GWorldPtr world) {
    const Bytes src = WorldBytes(world);
    const OSType f = kind.format;
    Bytes out;
    // Format 32 keeps four bytes a pixel with alpha or padding first, while the file wants colour
    // first. A, R, G, B becomes R, G, B, and A follows only at depth 32.
    if (f == 32) {
        for (size_t i = 0; i < src.size(); i += 4) {
            out.insert(out.end(), {src[i + 1], src[i + 2], src[i + 3]});
            if (kind.depth == 32) out.push_back(src[i]);
        }
        return out;
    }
    // The remaining formats go into the file with their bytes as they are, so the world's bytes
    // are already the answer.
    if (!Sixteen(f)) return src;
    std::vector<uint16_t> words;
    // Words in a world are big-endian, so they are loaded by value here and laid out again for the
    // host below.
    for (size_t i = 0; i + 1 < src.size(); i += 2)
        words.push_back(LoadBE16(&src[i]));
    std::vector<uint16_t> ordered;
    if (f == FourCC("b32a")) {
        // Alpha comes first in the source pair and last in the file, so the two words change
        // places.
        for (size_t i = 0; i < words.size(); i += 2)
            ordered.insert(ordered.end(), {words[i + 1], words[i]});
    } else if (f == FourCC("b64a")) {
        // The same move for four channels: alpha, the first word, goes behind the three colours.
        for (size_t i = 0; i < words.size(); i += 4)
            ordered.insert(ordered.end(), {words[i + 1], words[i + 2], words[i + 3], words[i]});
    } else {
        ordered = words;
    }
    // On a little-endian host the low byte 0x02 is stored first. There a sample of 0x1234 is
    // expected as 34 12, elsewhere as 12 34.
    const uint16_t probe = 0x0102;
    const bool hostLittle = reinterpret_cast<const uint8_t*>(&probe)[0] == 0x02;
    for (uint16_t w : ordered) {
        const uint8_t hi = static_cast<uint8_t>(w >> 8), lo = static_cast<uint8_t>(w);
        if (hostLittle)
            out.insert(out.end(), {lo, hi});
        else
            out.insert(out.end(), {hi, lo});
    }
    return out;
}

// A few flat rows in the pattern, so that PackBits has repeat runs to code.
void FlattenRows(GWorldPtr world, int rows) {
    // Each row is filled over its full rowBytes with a value of its own, 0x5A, 0x5B and so on, so
    // rows written in the wrong order would still differ. The caller must not ask for more rows
    // than the world has.
    PixMapHandle pm = GetGWorldPixMap(world);
    const int32_t rowBytes = VYGetPixMapHandleRowBytes(pm);
    for (int y = 0; y < rows; ++y)
        std::memset(GetPixBaseAddr(pm) + static_cast<ptrdiff_t>(y) * rowBytes, 0x5A + y, rowBytes);
}

// The file with its DateTime text blanked, for files written at different times.
Bytes WithoutTime(Bytes file) {
    // Works on its own copy of the file. Tag 306, DateTime, holds 19 characters and a zero; only
    // the characters are blanked, and only when they lie inside the file, so a bad offset leaves
    // the copy as it was.
    const std::vector<Directory> chain = ReadChain(file);
    if (!chain.empty())
        if (const Field* f = chain[0].Find(306); f && f->valueOffset + 19 <= file.size())
            std::memset(file.data() + f->valueOffset, '#', 19);
    return file;
}

// ---- Every depth code, byte order, compression and way of writing ----

TEST_F(TIFFCompressorTest, EveryDepthByteOrderCompressionAndModeReadsBackThroughLibtiff) {
    ASSERT_NO_FATAL_FAILURE(RequireTools());
    ScopedTempDir dir;
    // kOneBand has to come first: its file is what the other three are compared with.
    const Mode modes[] = {Mode::kOneBand, Mode::kFlush, Mode::kBands, Mode::kBandsFlush};
    for (size_t k = 0; k < kSourceKindCount; ++k) {
        const SourceKind& kind = kSourceKinds[k];
        // An RGB row is 960 bytes here, which gives strips of 8 rows, so the 24 rows make three
        // strips and the band modes have something to split. The seed differs by kind, so two
        // kinds do not share a pattern by accident.
        GWorldPtr world = PatternWorld(kind.format, 320, 24, static_cast<uint32_t>(k + 3));
        ASSERT_NE(nullptr, world) << kind.name;
        FlattenRows(world, 4);
        const Bytes expected = ExpectedSamples(kind, world);
        for (bool little : {false, true})
            for (uint32_t compression : {1u, 32773u}) {
                SCOPED_TRACE(std::string(kind.name) + (little ? " II" : " MM") + " compression " +
                             std::to_string(compression));
                // Declared inside the two outer loops, because files compare equal only under the
                // same byte order and compression.
                Bytes first;
                for (Mode mode : modes) {
                    SCOPED_TRACE(ModeName(mode));
                    Options o;
                    o.little = little;
                    o.compression = compression;
                    o.mode = mode;
                    o.bandStrips = 2;
                    VYStatus err = kErrNone;
                    const Bytes file = Encode(world, kind.depth, o, &err);
                    ASSERT_EQ(kErrNone, err);
                    ASSERT_GE(file.size(), 8u);
                    EXPECT_EQ(little ? 'I' : 'M', file[0]);
                    // Every way of writing gives the same file.
                    if (mode == Mode::kOneBand) {
                        // The clock may tick between two encodes, so both sides of the comparison
                        // go through WithoutTime.
                        first = WithoutTime(file);
                        const std::string path = dir.Join(std::string(kind.name) + ".tif");
                        ASSERT_TRUE(WriteBinaryFile(path, file));
                        EXPECT_EQ(expected, TiffinfoSamples(path));
                        const auto dump = TiffDump(path);
                        ASSERT_EQ(1u, dump.size());
                        std::map<uint32_t, DumpEntry> byTag;
                        for (size_t i = 0; i < dump[0].size(); ++i) {
                            if (i > 0) {
                                // TIFF wants the entries in ascending tag order. The strict
                                // comparison also rules out a tag written twice.
                                EXPECT_LT(dump[0][i - 1].tag, dump[0][i].tag);
                            }
                            byTag[dump[0][i].tag] = dump[0][i];
                        }
                        // A file of 16-bit samples must say 1, no compression, even when PackBits
                        // was asked for.
                        const uint32_t expectCompression = Sixteen(kind.format) ? 1 : compression;
                        EXPECT_EQ(std::to_string(expectCompression), byTag[259].values);
                        const bool alpha = kind.depth == 32;
                        // Tag 338, ExtraSamples, belongs to files with alpha. The count is taken
                        // before byTag[338] is touched, since operator[] on a map adds the missing
                        // entry.
                        EXPECT_EQ(alpha ? 1u : 0u, byTag.count(338));
                        if (alpha) {
                            // 2 stands for alpha that is not multiplied into the colours, the
                            // answer when no metadata says otherwise.
                            EXPECT_EQ("2", byTag[338].values);
                        }
                    } else {
                        EXPECT_EQ(first, WithoutTime(file));
                    }
                }
            }
        DisposeGWorld(world);
    }
}

// Our decompressor draws every file back into the source's own format.
TEST_F(TIFFCompressorTest, OurDecompressorReadsEveryDepthBack) {
    for (size_t k = 0; k < kSourceKindCount; ++k) {
        const SourceKind& kind = kSourceKinds[k];
        // Odd width and height: at 1 bit a pixel, 45 pixels end in the middle of the sixth byte,
        // so the handling of a row's last bits is covered too.
        GWorldPtr world = PatternWorld(kind.format, 45, 23, static_cast<uint32_t>(k + 1));
        ASSERT_NE(nullptr, world);
        FlattenRows(world, 3);
        for (bool little : {false, true})
            for (uint32_t compression : {1u, 32773u}) {
                SCOPED_TRACE(std::string(kind.name) + (little ? " II" : " MM") + " compression " +
                             std::to_string(compression));
                Options o;
                o.little = little;
                o.compression = compression;
                VYStatus err = kErrNone;
                const Bytes file = Encode(world, kind.depth, o, &err);
                ASSERT_EQ(kErrNone, err);
                const tifftest::Description d = tifftest::Describe(file);
                tifftest::DecodeOptions decode;
                // Decoding into the source's own format lets the result be compared with the
                // world's bytes directly.
                decode.format = kind.format;
                decode.pixelSize = static_cast<int16_t>(tifftest::PixelSizeOf(kind.format));
                const tifftest::DecodeResult r = tifftest::Decode(file, d, decode);
                ASSERT_EQ(kErrNone, r.status);
                Bytes want = WorldBytes(world);
                // Depth 24 drops the first byte of each pixel, so it cannot come back. The
                // decompressor fills it with 0xFF, and the expected pixels are given the same.
                if (kind.format == 32 && kind.depth == 24)
                    for (size_t i = 0; i < want.size(); i += 4)
                        want[i] = 0xFF;
                EXPECT_EQ(want, r.pixels);
            }
        DisposeGWorld(world);
    }
}

// ffmpeg and ImageMagick decode the pixels of the source.
TEST_F(TIFFCompressorTest, FfmpegAndImageMagickReadTheSourcePixels) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("convert"), "no ImageMagick on the PATH");
    ScopedTempDir dir;
    for (size_t k = 0; k < kSourceKindCount; ++k) {
        const SourceKind& kind = kSourceKinds[k];
        SCOPED_TRACE(kind.name);
        GWorldPtr world = PatternWorld(kind.format, 31, 17, static_cast<uint32_t>(k + 7));
        ASSERT_NE(nullptr, world);
        FlattenRows(world, 2);
        // Each kind in one of the four byte order and compression pairs, every pair among them (the way of
        // writing does not change the file: see above).
        Options o;
        // Kinds 0 to 3 get MM PackBits, II PackBits, MM uncompressed and II uncompressed, and then
        // the pattern repeats.
        o.little = k % 2 == 1;
        o.compression = k / 2 % 2 ? 1 : 32773;
        VYStatus err = kErrNone;
        const std::string path = dir.Join(std::string(kind.name) + ".tif");
        ASSERT_TRUE(WriteBinaryFile(path, Encode(world, kind.depth, o, &err)));
        ASSERT_EQ(kErrNone, err);
        // The pixels are asked for in the kind's own ffmpeg format, so the expected bytes must be
        // built in that layout and not in the world's.
        const Bytes expected = png_test::ExpectedFfmpegPixels(kind, world);
        const ToolRun ff = RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -f rawvideo -pix_fmt " +
                                      kind.ffmpegPixFmt + " -");
        EXPECT_EQ(0, ff.status);
        EXPECT_EQ(expected, Bytes(ff.out.begin(), ff.out.end())) << "ffmpeg";
        // ImageMagick, for the 8-bit colour, palette and grey files. It reads 2- and 4-bit WhiteIsZero
        // samples as BlackIsZero (libtiff's tiff2rgba and ffmpeg agree with each other and with us), so
        // those two are left to the others.
        const std::string fmt = kind.ffmpegPixFmt;
        // Stays empty for the kinds that are not put to ImageMagick, and that skips the second
        // decode.
        std::string map;
        if (fmt == "rgba") map = "rgba";
        if (fmt == "rgb24") map = "rgb";
        if (fmt == "gray" && kind.format != 34 && kind.format != 36) map = "gray";
        if (!map.empty()) {
            const ToolRun im = RunCommand("convert " + ShellQuoted(path) + " -depth 8 " + map + ":-");
            EXPECT_EQ(0, im.status);
            EXPECT_EQ(expected, Bytes(im.out.begin(), im.out.end())) << "ImageMagick";
        }
        DisposeGWorld(world);
    }
}

// ---- Metadata and settings helpers ----

// A text item: one entry of [length][region 0][text].
Bytes TextItem(const std::string& text) {
    // The length counts the text alone, with no closing zero: "odd" becomes 00 03 00 00 6F 64 64.
    // The zero seen in the file's ASCII fields is added by the compressor.
    Bytes b(4 + text.size());
    StoreBE16(b.data(), static_cast<uint16_t>(text.size()));
    StoreBE16(b.data() + 2, 0);
    std::memcpy(b.data() + 4, text.data(), text.size());
    return b;
}
Bytes BE16(uint16_t v) {
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
// Numerator, then denominator, both big-endian, 8 bytes in all. Metadata numbers are given this
// way whatever byte order the file will have.
Bytes Rational(uint32_t n, uint32_t d) {
    Bytes b = png_test::BE32Bytes(n);
    const Bytes low = png_test::BE32Bytes(d);
    b.insert(b.end(), low.begin(), low.end());
    return b;
}
// Puts two letters in the upper half of the type and the tag number in the lower: "ti" with 274
// (0x0112) gives 0x74690112. The tests use "ti" for the main directory, "ex" for Exif and "gp" for
// GPS. The casts to uint8_t keep a negative char from spreading into the upper bits.
OSType Tagged(const char* prefix, uint16_t tag) {
    return static_cast<OSType>(static_cast<uint8_t>(prefix[0])) << 24 |
           static_cast<OSType>(static_cast<uint8_t>(prefix[1])) << 16 | tag;
}

// The flattened user data of the items, in order, as a 'meta' atom.
SettingAtom Meta(const std::vector<std::pair<OSType, Bytes>>& items) {
    UserData ud = nullptr;
    EXPECT_EQ(kErrNone, NewUserData(&ud));
    // The index is one past the items already there of that type, so a repeated type is added
    // behind the earlier ones instead of replacing one.
    for (const auto& [type, data] : items)
        EXPECT_EQ(kErrNone, SetUserDataItem(ud, data.data(), static_cast<Size>(data.size()), type,
                                         CountUserDataType(ud, type) + 1));
    Handle h = NewHandle(0);
    EXPECT_EQ(kErrNone, PutUserDataIntoHandle(ud, h));
    // Copied out before the handle and the user data are disposed, so the returned atom depends on
    // neither.
    Bytes flat(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
    DisposeUserData(ud);
    return {FourCC("meta"), flat};
}

// The world is the 4-byte format 32 at either depth. Depth 24 writes three samples a pixel, and
// passing 32 keeps alpha as a fourth.
Bytes EncodeRGB(int width, int height, const Options& o, VYStatus* err, int16_t depth = 24) {
    GWorldPtr world = PatternWorld(32, width, height, 5);
    const Bytes file = Encode(world, depth, o, err);
    DisposeGWorld(world);
    return file;
}

// Indexes one directory of tiffdump's output by tag. With fewer directories than asked for, the
// map is empty, and a caller's at() then throws and fails the test. A tag that occurs twice keeps
// its last entry, so duplicates have to be looked for with ReadChain.
std::map<uint32_t, DumpEntry> DumpOf(const Bytes& file, int index = 0) {
    ScopedTempDir dir;
    const std::string path = dir.Join("f.tif");
    EXPECT_TRUE(WriteBinaryFile(path, file));
    const auto dump = TiffDump(path);
    std::map<uint32_t, DumpEntry> byTag;
    if (static_cast<int>(dump.size()) > index)
        for (const DumpEntry& e : dump[index])
            byTag[e.tag] = e;
    return byTag;
}

// exiftool -a -G1 -s: "[Group] Name : value" as "Group:Name" -> value.
std::map<std::string, std::string> ExifTool(const std::string& path) {
    // -a keeps duplicate tags, -G1 names the exact group and -s prints tag names instead of
    // descriptions.
    const ToolRun run = RunCommand("exiftool -a -G1 -s " + ShellQuoted(path));
    std::map<std::string, std::string> out;
    std::istringstream in(run.out);
    std::string line;
    while (std::getline(in, line)) {
        // A line such as "[ExifIFD] FNumber : 2.8" is cut at the bracket and at the first " : ".
        // Colons inside a value, as in a date, stay with the value because only the first
        // separator counts.
        const size_t close = line.find(']'), colon = line.find(" : ");
        if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos)
            continue;
        std::string name = line.substr(close + 1, colon - close - 1);
        // exiftool pads names into columns, so spaces are stripped at both ends before the name
        // becomes part of a key.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        out[line.substr(1, close - 1) + ":" + name] = line.substr(colon + 3);
    }
    return out;
}

// ---- Strips, samples and extra samples ----

TEST_F(TIFFCompressorTest, StripGeometryAndPixelFields) {
    ASSERT_NO_FATAL_FAILURE(RequireTools());
    struct Case {
        const char* name;
        int width, height;
        int16_t depth;
        std::string rowsPerStrip, byteCounts, bits, photometric;
    };
    // A strip takes as many whole rows as fit in 8192 bytes, at least one and at most the image.
    // 100 pixels make 300 bytes, so 27 rows or 8100 bytes fit; three such strips leave 19 rows,
    // 5700 bytes. A row of 9000 bytes gets a strip to itself, and five RGBA rows of 40 bytes make
    // one strip of 200.
    const Case cases[] = {
        {"100x100 RGB", 100, 100, 24, "27", "8100 8100 8100 5700", "8 8 8", "2"},
        {"a row over 8192 bytes", 3000, 3, 24, "1", "9000 9000 9000", "8 8 8", "2"},
        {"RGBA", 10, 5, 32, "5", "200", "8 8 8 8", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        // Uncompressed, so that StripByteCounts follows from the geometry alone and not from how
        // well the pattern packs.
        o.compression = 1;
        VYStatus err = kErrNone;
        const auto tags = DumpOf(EncodeRGB(c.width, c.height, o, &err, c.depth));
        ASSERT_EQ(kErrNone, err);
        EXPECT_EQ(c.rowsPerStrip, tags.at(278).values);
        EXPECT_EQ(c.byteCounts, tags.at(279).values);
        EXPECT_EQ(c.bits, tags.at(258).values);
        EXPECT_EQ(c.photometric, tags.at(262).values);
        EXPECT_EQ(c.depth == 32 ? 1u : 0u, tags.count(338));
    }
}

TEST_F(TIFFCompressorTest, ExtraSamplesFollowTheAlphaMode) {
    ASSERT_NO_FATAL_FAILURE(RequireTools());
    struct Case {
        const char* name;
        std::vector<std::pair<OSType, Bytes>> items;
        std::string extra;
    };
    // Only alpha mode 258 turns the field into 1, alpha already multiplied into the colours.
    // Another mode gives 2, the same as no mode at all.
    const Case cases[] = {
        {"no metadata", {}, "2"},
        {"alpha mode 258", {{FourCC("almo"), png_test::BE32Bytes(258)}}, "1"},
        {"another alpha mode", {{FourCC("almo"), png_test::BE32Bytes(259)}}, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        // With no items no 'meta' atom is passed at all, so the first case covers an instance that
        // was given no metadata.
        if (!c.items.empty()) o.extra.push_back(Meta(c.items));
        VYStatus err = kErrNone;
        const auto tags = DumpOf(EncodeRGB(6, 4, o, &err, 32));
        ASSERT_EQ(kErrNone, err);
        ASSERT_EQ(1u, tags.count(338));
        EXPECT_EQ(c.extra, tags.at(338).values);
    }
}

TEST_F(TIFFCompressorTest, PackBitsPacker) {
    struct Case {
        const char* name;
        Bytes row, packed;
    };
    // 129 is one more than a run can hold: the first 128 pack as 0x81 0x41, where 0x81 is 1 - 128
    // as a byte, and the byte left over becomes a literal, 0x00 0x41. A literal of 128 bytes has
    // the header 0x7F, its count less one.
    Bytes equal129(129, 0x41), distinct128(128), packed128 = {0x7F};
    for (int i = 0; i < 128; ++i)
        distinct128[i] = static_cast<uint8_t>(i * 7);
    packed128.insert(packed128.end(), distinct128.begin(), distinct128.end());
    Bytes distinct130(130);
    // Steps of 3 keep neighbours different, so no run forms. The 130 bytes must split into a full
    // literal of 128 and a second one of two, header 0x01.
    for (int i = 0; i < 130; ++i)
        distinct130[i] = static_cast<uint8_t>(i * 3);
    Bytes packed130 = {0x7F};
    packed130.insert(packed130.end(), distinct130.begin(), distinct130.begin() + 128);
    packed130.insert(packed130.end(), {0x01, distinct130[128], distinct130[129]});
    // Only three or more equal bytes become a run. AAA packs as 0xFE 0x41, while the pair in AAB
    // stays in a literal with header 0x02.
    const Case cases[] = {
        {"AAAB", {0x41, 0x41, 0x41, 0x42}, {0xFE, 0x41, 0x00, 0x42}},
        {"AB", {0x41, 0x42}, {0x01, 0x41, 0x42}},
        {"129 equal bytes", equal129, {0x81, 0x41, 0x00, 0x41}},
        {"128 different bytes", distinct128, packed128},
        {"130 different bytes", distinct130, packed130},
        {"two equal bytes stay literal", {0x41, 0x41, 0x42}, {0x02, 0x41, 0x41, 0x42}},
        {"a literal closed before a run", {0x42, 0x41, 0x41, 0x41}, {0x00, 0x42, 0xFE, 0x41}},
        {"one byte", {0x07}, {0x00, 0x07}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.row.size() + c.row.size() / 64 + 8, 0xEE);
        const uint32_t n = PackBitsRow(c.row.data(), static_cast<uint32_t>(c.row.size()), out.data());
        // The packer returns the number of bytes it wrote. Cutting to that length checks the count
        // together with the content.
        out.resize(n);
        EXPECT_EQ(c.packed, out);
    }
}

// The packer against a plain one that follows the rules byte by byte, on rows of random runs.
Bytes ReferencePackBits(const Bytes& row) {
    Bytes out;
    size_t i = 0;
    while (i < row.size()) {
        size_t run = 1;
        // A run stops at 128, the longest one header can code; what is left of a longer run starts
        // over on the next pass.
        while (i + run < row.size() && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            // A repeat header is 1 minus the count: 3 gives -2, stored as 0xFE, and 128 gives
            // -127, stored as 0x81.
            out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        const size_t start = i;
        // Takes bytes until 128 are gathered or three equal ones begin. The first byte is sure to
        // pass, since a run of three would have been taken above, so the literal has at least one
        // byte and the header below cannot wrap round.
        while (i < row.size() && i - start < 128 &&
               !(i + 2 < row.size() && row[i] == row[i + 1] && row[i] == row[i + 2]))
            ++i;
        out.push_back(static_cast<uint8_t>(i - start - 1));
        out.insert(out.end(), row.begin() + static_cast<ptrdiff_t>(start),
                   row.begin() + static_cast<ptrdiff_t>(i));
    }
    return out;
}

TEST_F(TIFFCompressorTest, PackBitsPackerMatchesThePlainRulesOnRandomRows) {
    // A fixed seed gives the same 400 rows on each run, so a trial number in a failure can be
    // reproduced.
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The upper half is used because the low bits of such a generator repeat after a short
        // cycle.
        return seed >> 16;
    };
    for (int trial = 0; trial < 400; ++trial) {
        Bytes row;
        const size_t length = 1 + next() % 700;
        while (row.size() < length) {
            // About one run in four is up to 300 bytes long, beyond the limit of 128. The others
            // are 1 to 3 bytes, on both sides of the threshold of three.
            const size_t run = next() % 4 == 0 ? 1 + next() % 300 : 1 + next() % 3;
            // The value 7 comes up often, so neighbouring runs can join and move the packet
            // boundaries away from the lengths drawn.
            const auto value = static_cast<uint8_t>(next() % 3 == 0 ? 7 : next());
            row.insert(row.end(), std::min(run, length - row.size()), value);
        }
        // Exactly as much room as the packed buffer has, so a write past it shows under the sanitizer.
        std::vector<uint8_t> out(row.size() + 4 + (row.size() + 4) / 64);
        // A row of 700 bytes has 704 + 11 = 715 bytes of room. Coded as literals throughout it
        // needs 700 and six headers.
        const uint32_t n = PackBitsRow(row.data(), static_cast<uint32_t>(row.size()), out.data());
        out.resize(n);
        ASSERT_EQ(ReferencePackBits(row), out) << "trial " << trial;
    }
}

// ---- Byte order, entries and layout ----

TEST_F(TIFFCompressorTest, HeaderAndNumbersInTheFilesByteOrder) {
    struct Case {
        bool little;
        Bytes header, xResolution, width;
    };
    // The resolution is a RATIONAL of two 16.16 numbers, 0x00480000 over 0x00010000, which is 72.
    // Each half is swapped on its own: the numerator reads 00 48 00 00 under MM and 00 00 48 00
    // under II.
    const Case cases[] = {
        {true,
         {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00},
         {0, 0, 0x48, 0, 0, 0, 1, 0},
         {0x0A, 0, 0, 0}},
        {false,
         {0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08},
         {0, 0x48, 0, 0, 0, 1, 0, 0},
         {0, 0x0A, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.little ? "II" : "MM");
        Options o;
        o.little = c.little;
        // DOUBLE values from the metadata are swapped like the others.
        Bytes doubles;
        for (double d : {1.5, 2.25, -3.0}) {
            uint64_t bits = 0;
            std::memcpy(&bits, &d, 8);
            // Highest byte first: metadata is handed over big-endian on any host, so the II case
            // passes only if the compressor swaps all eight bytes of each number.
            for (int i = 7; i >= 0; --i)
                doubles.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
        o.extra.push_back(Meta({{Tagged("ti", 33550), doubles}}));
        VYStatus err = kErrNone;
        const Bytes file = EncodeRGB(10, 3, o, &err);
        ASSERT_EQ(kErrNone, err);
        EXPECT_EQ(c.header, Bytes(file.begin(), file.begin() + 8));
        const std::vector<Directory> chain = ReadChain(file);
        ASSERT_EQ(1u, chain.size());
        EXPECT_EQ(c.xResolution, chain[0].Find(282)->value);
        // ImageWidth's entry: the SHORT left-justified in its four bytes.
        const size_t entry = 8 + 2;
        // The directory follows the 8-byte header, and its 2-byte entry count puts the first entry
        // at 10. An entry is tag, type and count in 2, 2 and 4 bytes, so its value field starts at
        // byte 8. Width 10 reads 0A 00 00 00 under II and 00 0A 00 00 under MM.
        EXPECT_EQ(256u, Get(file, entry, 2));
        EXPECT_EQ(c.width, Bytes(file.begin() + entry + 8, file.begin() + entry + 12));
        // The byte checks above need no tool, so a machine without libtiff's tools still runs this
        // test and leaves out just the cross-check.
        if (ProgramOnPath("tiffdump")) {
            const auto tags = DumpOf(file);
            EXPECT_EQ("1.5 2.25 -3", tags.at(33550).values);
            EXPECT_EQ("72", tags.at(282).values);
        }
    }
}

TEST_F(TIFFCompressorTest, NewFieldKeepsEntriesSortedAndFrozenLayoutsRefuseFields) {
    TIFFCompressorGlobals g;
    TIFFDirectory dir;
    // Fields arrive out of order, and 300 comes twice. Each is inserted where it belongs, and the
    // repeated tag is kept beside the first instead of being merged or refused.
    for (uint16_t tag : {300, 256, 34665, 300, 100, 259})
        ASSERT_EQ(kErrNone, NewField(&g, &dir, tag, 3, 1, nullptr));
    std::vector<uint16_t> order;
    for (const TIFFField& f : dir.entries)
        order.push_back(f.tag);
    EXPECT_EQ((std::vector<uint16_t>{100, 256, 259, 300, 300, 34665}), order);
    EXPECT_EQ(6, dir.entryCount);
    // Once the flag is set, NewField answers with kErrParam and leaves the entries alone, so there
    // are still six afterwards.
    g.layoutFrozen = 1;
    EXPECT_EQ(kErrParam, NewField(&g, &dir, 500, 3, 1, nullptr));
    EXPECT_EQ(6u, dir.entries.size());
}

TEST_F(TIFFCompressorTest, OddValuesArePaddedAndEveryValueStartsEven) {
    for (bool little : {false, true}) {
        SCOPED_TRACE(little ? "II" : "MM");
        Options o;
        o.little = little;
        // With its closing zero "even" takes 5 bytes, so that text is the odd-sized value here.
        // "odd" takes 4 and fits inside its entry.
        o.extra.push_back(Meta({{0xA96E616D, TextItem("odd")}, {0xA9415254, TextItem("even")}}));
        VYStatus err = kErrNone;
        const Bytes file = EncodeRGB(9, 9, o, &err);
        ASSERT_EQ(kErrNone, err);
        const std::vector<Directory> chain = ReadChain(file);
        ASSERT_FALSE(chain.empty());
        int odd = 0;
        for (const Field& f : chain[0].fields) {
            const uint32_t size = f.count * TypeSize(f.type);
            // A value of up to four bytes sits in the entry itself and has no offset to check.
            if (size <= 4) continue;
            EXPECT_EQ(0u, f.valueOffset % 2) << f.tag;
            if (size % 2) {
                ++odd;
                // The byte after an odd-sized value is a zero that the field's count does not
                // include; it brings the next value to an even offset.
                EXPECT_EQ(0, file.at(f.valueOffset + size)) << f.tag;
            }
        }
        EXPECT_GE(odd, 2);  // "Orvanix 10.4.9" and "odd" with their zero bytes
    }
}

// ---- Metadata ----

TEST_F(TIFFCompressorTest, MetadataTextsAndTagsBecomeIFD0Fields) {
    ASSERT_NO_FATAL_FAILURE(RequireTools());
    Options o;
    // An item becomes a field only if its size suits the tag's type and count. WhitePoint gets 8
    // bytes where two rationals take 16, and 7 bytes cannot be whole SHORTs. Those items are
    // dropped without an error, and the encode still succeeds.
    o.extra.push_back(Meta({
        {0xA96E616D, TextItem("Document")},
        {0xA9696E66, TextItem("A description")},
        {0xA96D616B, TextItem("Maker")},
        {0xA96D6F64, TextItem("Model 9")},
        {0xA9415254, TextItem("Artist")},
        {0xA9637079, TextItem("(c) 2026")},
        {Tagged("ti", 274), BE16(6)},                // Orientation
        {Tagged("ti", 318), Rational(3127, 10000)},  // WhitePoint wants 2 rationals: skipped
        {Tagged("ti", 342), Bytes(12, 1)},           // TransferRange SHORT 6
        {Tagged("ti", 34735), Bytes(7, 1)},          // GeoKeyDirectory: not whole SHORTs
        {Tagged("ti", 531), BE16(2)},                // YCbCrPositioning: Exif blocks only
        {Tagged("ti", 999), BE16(1)},                // not a tag of the table
    }));
    VYStatus err = kErrNone;
    const Bytes file = EncodeRGB(8, 8, o, &err);
    ASSERT_EQ(kErrNone, err);
    const auto tags = DumpOf(file);
    // The texts went in without a terminator. tiffdump prints the zero that the field now ends
    // with as \0.
    EXPECT_EQ("Document\\0", tags.at(269).values);
    EXPECT_EQ("A description\\0", tags.at(270).values);
    EXPECT_EQ("Maker\\0", tags.at(271).values);
    EXPECT_EQ("Model 9\\0", tags.at(272).values);
    EXPECT_EQ("Artist\\0", tags.at(315).values);
    EXPECT_EQ("(c) 2026\\0", tags.at(33432).values);
    // Twelve bytes of 1 make six SHORTs of 0x0101, which is 257 in either byte order.
    EXPECT_EQ("257 257 257 257 257 257", tags.at(342).values);
    for (uint32_t absent : {318u, 34735u, 531u, 999u})
        EXPECT_EQ(0u, tags.count(absent)) << absent;
    // One Orientation entry, the metadata's.
    const std::vector<Directory> chain = ReadChain(file);
    // Counted in the parsed directory, because the map from DumpOf keeps one entry for each tag
    // and would hide a second Orientation.
    int orientations = 0;
    for (const Field& f : chain[0].fields)
        orientations += f.tag == 274;
    EXPECT_EQ(1, orientations);
    EXPECT_EQ("6", tags.at(274).values);
}

TEST_F(TIFFCompressorTest, SoftwareAndHostComputerTexts) {
    struct Case {
        SInt32 vyim;  // 0: undefined
        SInt32 sysv;
        std::string software, host;
    };
    // The versions are read digit by digit from the hexadecimal. 0x12302005 is major 12, minor 3,
    // no bug-fix digit, stage 0x20 for d and revision 5, so "12.3d5". Stage 0x80 is a final
    // release and adds nothing. 0x1049 gives 10.4.9, and 0x1040 gives 10.4 because a last digit of
    // zero is left out.
    const Case cases[] = {
        {0x07008000, 0x1049, "Vistrel 7.0", "Orvanix 10.4.9"},
        {0, 0, "Vistrel", "Orvanix"},
        {0x07018000, 0x1040, "Vistrel 7.0.1", "Orvanix 10.4"},
        {0x12302005, 0x0921, "Vistrel 12.3d5", "Orvanix 9.2.1"},
        {0x07104012, 0x1049, "Vistrel 7.1a12", "Orvanix 10.4.9"},
        {0x07006003, 0x1049, "Vistrel 7.0b3", "Orvanix 10.4.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.software);
        if (c.vyim) {
            VYSetGestalt(FourCC("vyim"), c.vyim);
            VYSetGestalt(FourCC("sysv"), c.sysv);
        } else {
            // With both selectors undefined the texts fall back to the bare names without a
            // number.
            VYUndefineGestalt(FourCC("vyim"));
            VYUndefineGestalt(FourCC("sysv"));
        }
        Options o;
        VYStatus err = kErrNone;
        const Bytes file = EncodeRGB(4, 4, o, &err);
        ASSERT_EQ(kErrNone, err);
        const std::vector<Directory> chain = ReadChain(file);
        std::string software = c.software, host = c.host;
        // The zero counts as part of an ASCII value, so it belongs in the expected bytes.
        software.push_back('\0');
        host.push_back('\0');
        EXPECT_EQ(Bytes(software.begin(), software.end()), chain[0].Find(305)->value);
        EXPECT_EQ(Bytes(host.begin(), host.end()), chain[0].Find(316)->value);
        // Put back after each case, so the undefined selectors do not reach the next one. If an
        // assertion leaves the loop early, TearDown does the same.
        VYResetHostSettings();
    }
}

TEST_F(TIFFCompressorTest, DateTimeIsTheLocalTime) {
    Options o;
    VYStatus err = kErrNone;
    // The clock is read on both sides of the encode. The second stamped in the file must lie
    // between the two, so each second in that span is tried, which holds even when the encode
    // crosses a second.
    const time_t before = time(nullptr);
    const Bytes file = EncodeRGB(4, 4, o, &err);
    const time_t after = time(nullptr);
    ASSERT_EQ(kErrNone, err);
    // A copy of the directory, because the pointer from Find must stay good for the checks that
    // follow.
    const Directory ifd0 = ReadChain(file)[0];
    const Field* f = ifd0.Find(306);
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(20u, f->count);
    EXPECT_EQ(0, f->value[19]);
    const std::string text(f->value.begin(), f->value.begin() + 19);
    bool matched = false;
    for (time_t t = before; t <= after && !matched; ++t) {
        struct tm local {};
        localtime_r(&t, &local);
        char want[32];
        std::strftime(want, sizeof want, "%Y:%m:%d %H:%M:%S", &local);
        matched = text == want;
    }
    EXPECT_TRUE(matched) << text;
}

TEST_F(TIFFCompressorTest, ColourProfileWhenItSuitsTheDepth) {
    Bytes profile(200, 0);
    StoreBE32(profile.data(), 200);
    StoreBE32(profile.data() + 16, FourCC("RGB "));
    StoreBE32(profile.data() + 36, FourCC("acsp"));
    // A mark beyond the 128-byte ICC header, so that a profile whose body was lost or zeroed on
    // the way does not compare equal.
    profile[150] = 0x77;
    struct Case {
        OSType format;
        int16_t depth;
        bool written;
    };
    // The profile says RGB, so it suits the colour depths 24 and 32 but not grey, depth 40. There
    // the encode still succeeds and just leaves the field out.
    for (const Case& c : {Case{32, 24, true}, Case{32, 32, true}, Case{40, 40, false}}) {
        SCOPED_TRACE(c.depth);
        Options o;
        o.extra.push_back({FourCC("iccp"), profile});
        GWorldPtr world = PatternWorld(c.format, 5, 5, 1);
        VYStatus err = kErrNone;
        const Bytes file = Encode(world, c.depth, o, &err);
        DisposeGWorld(world);
        ASSERT_EQ(kErrNone, err);
        const Directory ifd0 = ReadChain(file)[0];
        const Field* f = ifd0.Find(34675);
        ASSERT_EQ(c.written, f != nullptr);
        if (f) {
            // Type 7 is UNDEFINED: the profile is a plain run of bytes, so the file's byte order
            // must not change it.
            EXPECT_EQ(7u, f->type);
            EXPECT_EQ(profile, f->value);
        }
    }
}

// ---- Exif and GPS ----

TEST_F(TIFFCompressorTest, ExifAndGPSFieldsReadBackByExiftool) {
    REQUIRE_OR_SKIP(ProgramOnPath("exiftool"), "no exiftool on the PATH");
    std::string when = "2026:12:24 18:30:05";
    Bytes whenBytes(when.begin(), when.end());
    // The date text needs its zero in the item: 20 bytes, as an Exif date is counted.
    whenBytes.push_back(0);
    Options o;
    // Little-endian on purpose. The items are big-endian, so the numbers below come out right only
    // if they were swapped.
    o.little = true;
    o.extra.push_back({FourCC("exif"), {1}});
    o.extra.push_back(Meta({
        {Tagged("ex", 33434), Rational(1, 125)},            // ExposureTime
        {Tagged("ex", 33437), Rational(28, 10)},            // FNumber
        {Tagged("ex", 34855), BE16(400)},                   // ISOSpeedRatings
        {Tagged("ex", 36867), whenBytes},                   // DateTimeOriginal
        {Tagged("ex", 40962), BE16(640)},                   // PixelXDimension: SHORT from 2 bytes
        {Tagged("ex", 40963), png_test::BE32Bytes(70000)},  // PixelYDimension: LONG from 4 bytes
        {Tagged("ex", 37385), Bytes(3, 0)},                 // Flash: wrong size, skipped
        {Tagged("gp", 1), {'N', 0}},                        // GPSLatitudeRef
        {Tagged("gp", 2),
         [] {
             // Three rationals for degrees, minutes and seconds: 48/1, 51/1 and 2400/100, which is
             // 24.00 seconds.
             Bytes b = Rational(48, 1), m = Rational(51, 1), s = Rational(2400, 100);
             b.insert(b.end(), m.begin(), m.end());
             b.insert(b.end(), s.begin(), s.end());
             return b;
         }()},
        {Tagged("gp", 0), {2, 2, 0, 0}},  // GPSVersionID
    }));
    VYStatus err = kErrNone;
    const Bytes file = EncodeRGB(6, 6, o, &err);
    ASSERT_EQ(kErrNone, err);
    ScopedTempDir dir;
    const std::string path = dir.Join("exif.tif");
    ASSERT_TRUE(WriteBinaryFile(path, file));
    const auto tags = ExifTool(path);
    // No item asked for ExifVersion; the compressor adds it to the Exif directory by itself.
    EXPECT_EQ("0220", tags.at("ExifIFD:ExifVersion"));
    EXPECT_EQ("1/125", tags.at("ExifIFD:ExposureTime"));
    EXPECT_EQ("2.8", tags.at("ExifIFD:FNumber"));
    EXPECT_EQ("400", tags.at("ExifIFD:ISO"));
    EXPECT_EQ(when, tags.at("ExifIFD:DateTimeOriginal"));
    EXPECT_EQ("640", tags.at("ExifIFD:ExifImageWidth"));
    EXPECT_EQ("70000", tags.at("ExifIFD:ExifImageHeight"));
    // Flash is a SHORT and was given three bytes, so it is left out while its neighbours are still
    // written.
    EXPECT_EQ(0u, tags.count("ExifIFD:Flash"));
    EXPECT_EQ("North", tags.at("GPS:GPSLatitudeRef"));
    EXPECT_EQ("48 deg 51' 24.00\"", tags.at("GPS:GPSLatitude"));
    EXPECT_EQ("2.2.0.0", tags.at("GPS:GPSVersionID"));
    // The Exif directory's types: SHORT and LONG by the item's size.
    const Directory ifd0 = ReadChain(file)[0];
    // The Exif directory hangs from the value of tag 34665 and is not linked as a next directory,
    // so it is read by its offset.
    const Directory exif = ReadDirectory(file, Value(file, *ifd0.Find(34665)));
    EXPECT_EQ(3u, exif.Find(40962)->type);
    EXPECT_EQ(4u, exif.Find(40963)->type);
    // The four version characters stay in order although the file is little-endian, since they are
    // bytes and not a number.
    EXPECT_EQ(Bytes({'0', '2', '2', '0'}), exif.Find(36864)->value);
}

TEST_F(TIFFCompressorTest, ExifDirectoriesOnlyWhenEnabledAndPresent) {
    struct Case {
        const char* name;
        bool exif;
        std::vector<std::pair<OSType, Bytes>> items;
        bool exifPointer, gpsPointer;
    };
    // The switch decides first: with Exif off, good items yield no directory. With it on, a
    // directory appears only if some item fits, so three bytes for a SHORT leave no pointer and no
    // Exif directory that would hold just a version.
    const Case cases[] = {
        {"GPS items only", true, {{Tagged("gp", 1), {'S', 0}}}, false, true},
        {"Exif items only", true, {{Tagged("ex", 41986), BE16(1)}}, true, false},
        {"both", true, {{Tagged("ex", 41986), BE16(1)}, {Tagged("gp", 1), {'S', 0}}}, true, true},
        {"Exif off", false, {{Tagged("ex", 41986), BE16(1)}, {Tagged("gp", 1), {'S', 0}}}, false, false},
        {"nothing that fits", true, {{Tagged("ex", 41986), Bytes(3, 0)}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        // One byte, 0 or 1, given in each case, so that "off" is also tested as an explicit value.
        o.extra.push_back({FourCC("exif"), {static_cast<uint8_t>(c.exif)}});
        o.extra.push_back(Meta(c.items));
        VYStatus err = kErrNone;
        const Bytes file = EncodeRGB(5, 5, o, &err);
        ASSERT_EQ(kErrNone, err);
        const Directory ifd0 = ReadChain(file)[0];
        EXPECT_EQ(c.exifPointer, ifd0.Find(34665) != nullptr);
        EXPECT_EQ(c.gpsPointer, ifd0.Find(34853) != nullptr);
        if (c.exifPointer) {
            // An Exif directory whose items all come after it starts with ExifVersion.
            const Directory exif = ReadDirectory(file, Value(file, *ifd0.Find(34665)));
            ASSERT_FALSE(exif.fields.empty());
            EXPECT_EQ(36864u, exif.fields[0].tag);
        }
        if (c.gpsPointer) {
            const Directory gps = ReadDirectory(file, Value(file, *ifd0.Find(34853)));
            // A GPS directory holds just the items given; no version field is added, unlike in the
            // Exif one.
            ASSERT_EQ(1u, gps.fields.size());
            EXPECT_EQ(1u, gps.fields[0].tag);
        }
    }
}

// The Exif block another component asks for.
Bytes ExifBlock(ComponentInstance codec, VYStatus* err) {
    ImageDescriptionFields f{};
    f.cType = FourCC("jpeg");
    f.width = f.height = 16;
    // Resolutions in a description are 16.16 fixed-point, so 300 << 16 means 300 per inch.
    f.hRes = 300 << 16;
    f.vRes = 150 << 16;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(kErrNone, NewImageDescription(f, &desc));
    // Starts as a non-null value that is no handle, so the check below can tell a call that
    // cleared it from one that did not touch it.
    Handle out = reinterpret_cast<Handle>(1);
    *err = VYTIFFBuildExifDirectory(codec, desc, &out);
    Bytes block;
    // On success the handle belongs to the caller, who copies the bytes and disposes it.
    if (*err == kErrNone && out) {
        block.assign(reinterpret_cast<uint8_t*>(*out), reinterpret_cast<uint8_t*>(*out) + GetHandleSize(out));
        DisposeHandle(out);
    } else {
        EXPECT_EQ(nullptr, out);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return block;
}

TEST_F(TIFFCompressorTest, ExifDirectoryCall) {
    ComponentInstance codec = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("imco"), FourCC("tiff"), &codec));
    Handle out = nullptr;
    EXPECT_EQ(kErrParam, VYTIFFBuildExifDirectory(codec, nullptr, &out));
    // Bare: the header and an IFD0 of eight fields.
    VYStatus err = kErrNone;
    Bytes block = ExifBlock(codec, &err);
    ASSERT_EQ(kErrNone, err);
    std::vector<Directory> chain = ReadChain(block);
    ASSERT_EQ(1u, chain.size());
    std::vector<uint16_t> tags;
    for (const Field& f : chain[0].fields)
        tags.push_back(f.tag);
    // The fields that need no settings or metadata. There is no width, strip or compression among
    // them, since this block describes an image that is stored elsewhere.
    EXPECT_EQ((std::vector<uint16_t>{274, 282, 283, 296, 305, 306, 316, 531}), tags);
    // The fixed-point number goes in unreduced over 65536: 300 << 16 over 65536 is 300.
    EXPECT_EQ(Rational(300 << 16, 65536), chain[0].Find(282)->value);
    EXPECT_EQ(Rational(150 << 16, 65536), chain[0].Find(283)->value);
    // 1 is the value written when no metadata gives a YCbCrPositioning; the second block below
    // shows an item taking its place.
    EXPECT_EQ(1u, Value(block, *chain[0].Find(531)));
    // With a JPEG thumbnail and Exif on: IFD1 points at the JPEG bytes that end the block.
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 0xFF, 0xD9};
    Handle settings = Container({{FourCC("exif"), {1}},
                                 {FourCC("tife"), {1}},
                                 {FourCC("jpti"), png_test::BE32Bytes(1)},
                                 {FourCC("jpth"), jpeg},
                                 Meta({{Tagged("ti", 531), BE16(2)}, {Tagged("ex", 41986), BE16(1)}})});
    // The settings stay with the instance, so the next ExifBlock call is made under them although
    // it passes none itself.
    ASSERT_EQ(kErrNone, ImageCodecSetSettings(codec, settings));
    DisposeHandle(settings);
    block = ExifBlock(codec, &err);
    ASSERT_EQ(kErrNone, err);
    EXPECT_EQ('I', block[0]);
    chain = ReadChain(block);
    ASSERT_EQ(2u, chain.size());
    EXPECT_EQ(2u, Value(block, *chain[0].Find(531)));
    ASSERT_NE(nullptr, chain[0].Find(34665));
    const Directory& ifd1 = chain[1];
    // Compression 6 marks a JPEG thumbnail. Tags 513 and 514 give the offset and length of its
    // data in place of strips.
    EXPECT_EQ(6u, Value(block, *ifd1.Find(259)));
    const uint32_t at = Value(block, *ifd1.Find(513)), length = Value(block, *ifd1.Find(514));
    EXPECT_EQ(jpeg.size(), length);
    // The JPEG data must be the very last thing in the block, with no padding behind its 11 bytes
    // even though that is an odd length.
    EXPECT_EQ(block.size(), at + length);
    EXPECT_EQ(jpeg, Bytes(block.begin() + at, block.end()));
    if (ProgramOnPath("exiftool")) {
        ScopedTempDir dir;
        const std::string path = dir.Join("exif.tif");
        ASSERT_TRUE(WriteBinaryFile(path, block));
        const ToolRun thumb = RunCommand("exiftool -b -ThumbnailImage " + ShellQuoted(path));
        EXPECT_EQ(jpeg, Bytes(thumb.out.begin(), thumb.out.end()));
    }
    CloseComponent(codec);
}

TEST_F(TIFFCompressorTest, UncompressedThumbnailIsIFD1) {
    ASSERT_NO_FATAL_FAILURE(RequireTools());
    // Three rows of four 3-byte pixels: 12 bytes a row, 36 in all. The info numbers below say the
    // same: version 1, width 4, height 3, depth 24, rowBytes 12.
    Bytes pixels(4 * 3 * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 9);
    Bytes info;
    for (uint32_t v : {1u, 4u, 3u, 24u, 12u}) {
        const Bytes b = png_test::BE32Bytes(v);
        info.insert(info.end(), b.begin(), b.end());
    }
    for (bool little : {false, true}) {
        Options o;
        o.little = little;
        o.extra = {{FourCC("titi"), info}, {FourCC("tith"), pixels}};
        VYStatus err = kErrNone;
        const Bytes file = EncodeRGB(20, 10, o, &err);
        ASSERT_EQ(kErrNone, err);
        ScopedTempDir dir;
        const std::string path = dir.Join("thumb.tif");
        ASSERT_TRUE(WriteBinaryFile(path, file));
        // Index 1 is the second directory. The samples are single bytes, so both byte orders must
        // give them back unchanged.
        EXPECT_EQ(pixels, TiffinfoSamples(path, 1));
        const auto dump = TiffDump(path);
        ASSERT_EQ(2u, dump.size());
        std::map<uint32_t, std::string> ifd1;
        for (const DumpEntry& e : dump[1])
            ifd1[e.tag] = e.values;
        // Tag 254 with value 1 marks a reduced-size version of another image in the file.
        EXPECT_EQ("1", ifd1[254]);
        EXPECT_EQ("4", ifd1[256]);
        EXPECT_EQ("3", ifd1[257]);
        EXPECT_EQ("8 8 8", ifd1[258]);
        // One strip of 3 x 12 = 36 bytes holds the whole thumbnail.
        EXPECT_EQ("36", ifd1[279]);
    }
}

// ---- Sizes, the output cursor and failures ----

TEST_F(TIFFCompressorTest, PreCompressAndMaxSizeByDepthAndSource) {
    ComponentInstance codec = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("imco"), FourCC("tiff"), &codec));
    struct Case {
        int16_t depth;
        OSType source;
        VYStatus status;
        // A source is asked for either by pixel size or by type. The classic formats fill in the
        // size and leave the type 0, the 16-bit ones the other way round.
        int16_t wantedSize;
        OSType wantedType;
        int32_t maxSize;  // 100 x 100, no settings
    };
    const auto size = [](int64_t bits) {
        // The bits are those of a source pixel, not of the depth: depth 24 from a 32-bit world
        // counts 32. For that case r is 3203, a row takes 400 bytes and 3 for PackBits headers
        // (one per 128 bytes, or 1024 bits), and 100 rows with the fixed part make 40300 + 10848 =
        // 51148.
        const int64_t r = 100 * bits + 3;
        return static_cast<int32_t>(100 * (r / 8 + r / 1024) + 800 + 8000 + 2048);
    };
    const Case cases[] = {
        {1, 1, kErrNone, 1, 0, size(1)},
        {8, 8, kErrNone, 8, 0, size(8)},
        {34, 34, kErrNone, 34, 0, size(2)},
        {24, 32, kErrNone, 32, 0, size(32)},
        {32, FourCC("b64a"), kErrNone, 0, FourCC("b64a"), size(64)},
        {24, FourCC("b48r"), kErrNone, 0, FourCC("b48r"), size(48)},
        {40, 40, kErrNone, 40, 0, size(8)},
        {40, FourCC("b16g"), kErrNone, 0, FourCC("b16g"), size(16)},
        {16, 16, kErrCodecNothingToBlit, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        ImageDescriptionFields f{};
        f.cType = FourCC("tiff");
        f.width = f.height = 100;
        f.depth = c.depth;
        f.clutID = -1;
        ImageDescriptionHandle desc = nullptr;
        ASSERT_EQ(kErrNone, NewImageDescription(f, &desc));
        CodecCapabilities caps{};
        CodecCompressParams p{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        // The depth alone does not settle what is wanted: 24 asks for pixel size 32 from an
        // ordinary world and for 'b48r' from a 16-bit one.
        p.srcPixMap.pixelFormat = c.source;
        EXPECT_EQ(c.status, ImageCodecPreCompress(codec, &p));
        if (c.status == kErrNone) {
            EXPECT_EQ(c.wantedSize, caps.wantedPixelSize);
            EXPECT_EQ(c.wantedType, p.wantedSourcePixelType);
            // The smallest band asked for is the full height of 100 rows, at each accepted depth,
            // though a strip at depth 24 holds just 27 of them.
            EXPECT_EQ(100, caps.bandMin);
        }
        PixMap pm{};
        pm.pixelFormat = c.source;
        PixMapPtr pp = &pm;
        const Rect r{0, 0, 100, 100};
        int32_t max = 0;
        EXPECT_EQ(c.status, ImageCodecGetMaxCompressionSize(codec, &pp, &r, c.depth, 512, &max));
        // For the depth that is turned down the answer stays 0, next to the same error that the
        // call before compressing gives.
        EXPECT_EQ(c.maxSize, max);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
    CloseComponent(codec);
}

// Noise packs worse than the rows themselves; the promised size still holds it.
TEST_F(TIFFCompressorTest, PromisedSizeHoldsNoiseUnderPackBits) {
    for (const SourceKind& kind : {kSourceKinds[0], kSourceKinds[2], kSourceKinds[5]}) {
        SCOPED_TRACE(kind.name);
        GWorldPtr world = PatternWorld(kind.format, 333, 40, 9);
        PixMapHandle pm = GetGWorldPixMap(world);
        uint32_t noise = 12345;
        const int32_t rowBytes = VYGetPixMapHandleRowBytes(pm);
        // The noise covers the whole of rowBytes, padding included, so no flat stretch is left to
        // pack well and make up for the extra headers.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < rowBytes; ++x) {
                noise = noise * 1103515245u + 12345u;
                GetPixBaseAddr(pm)[static_cast<ptrdiff_t>(y) * rowBytes + x] = static_cast<char>(noise >> 16);
            }
        Options o;
        VYStatus err = kErrNone;
        const Bytes file = Encode(world, kind.depth, o, &err);  // into a buffer of the promised size
        EXPECT_EQ(kErrNone, err);
        EXPECT_GT(file.size(), 0u);
        DisposeGWorld(world);
    }
}

struct Progress {
    int opens = 0, closes = 0;
    // Counts the open and close messages and lets the rest pass. Returning kErrNone matters,
    // because an error from here would be a failure of its own and blur the case under test.
    static VYStatus Proc(int16_t message, Fixed, RefConType refCon) {
        auto* p = reinterpret_cast<Progress*>(refCon);
        p->opens += message == kCodecProgressOpen;
        p->closes += message == kCodecProgressClose;
        return kErrNone;
    }
};

TEST_F(TIFFCompressorTest, FailuresStopCleanlyAndLeaveNothingBehind) {
    GWorldPtr world = PatternWorld(32, 100, 100, 2);
    ComponentInstance codec = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("imco"), FourCC("tiff"), &codec));
    Options o;
    ASSERT_EQ(kErrNone, ApplySettings(codec, o));
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
    VYStatus err = kErrNone;
    // The reference made before anything fails. It also fills in the description that later calls
    // on the same instance reuse.
    const Bytes good = EncodeOnce(codec, world, 24, desc, nullptr, 0, &err);
    ASSERT_EQ(kErrNone, err);
    Progress progress;
    // The record holds the address of progress, so the loop resets the counters by assignment and
    // does not make a new object.
    ICMProgressProcRecord record{Progress::Proc, reinterpret_cast<RefConType>(&progress)};
    struct Case {
        const char* name;
        int bandRows;         // rows per band (27 per strip at this width)
        size_t bufferBytes;   // without a flush procedure
        int flushFailsAfter;  // -1: no flush procedure
        VYStatus status;
    };
    // At 27 rows a strip, a band of 30 ends three rows into the second strip and is refused even
    // though its buffer is big enough. The other two cases hand over all 100 rows at once and run
    // out of room, or of a working flush procedure, partway.
    const Case cases[] = {
        {"a band off a strip boundary", 30, good.size() + 100, -1, kErrParam},
        {"a buffer too small", 100, 5000, -1, kErrCodecAborted},
        {"a flush procedure that fails", 100, 600, 2, kErrCodecAborted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 64 guard bytes follow the part the compressor is told about; the call below passes
        // bufferBytes without them.
        Bytes buffer(c.bufferBytes + 64, 0xC3);
        Sink sink;
        sink.failAfter = c.flushFailsAfter;
        progress = {};
        EXPECT_EQ(c.status, CompressBands(codec, world, desc, c.bandRows, &buffer,
                                          c.flushFailsAfter >= 0 ? &sink : nullptr, &record,
                                          static_cast<int32_t>(c.bufferBytes)));
        // Whoever listens must get a close for each open, also when the image fails. The next
        // check makes sure that at least one open came, since 0 and 0 would match as well.
        EXPECT_EQ(progress.opens, progress.closes);
        EXPECT_GE(progress.opens, 1);
        // Nothing past the buffer's end.
        for (size_t i = c.bufferBytes; i < buffer.size(); ++i)
            ASSERT_EQ(0xC3, buffer[i]) << i;
        // The next image and the Exif call start afresh.
        Bytes again(good.size() + 100, 0);
        // The same instance encodes a whole image right after the failure. Anything left over,
        // such as a half-built directory or an output position, would show as an error or as
        // different bytes.
        EXPECT_EQ(kErrNone, CompressBands(codec, world, desc, 100, &again, nullptr));
        ImageDescriptionFields f{};
        ASSERT_EQ(kErrNone, GetImageDescriptionFields(desc, &f));
        // The buffer is larger than the file, so the description's dataSize tells where to cut it
        // before comparing.
        again.resize(static_cast<size_t>(f.dataSize));
        EXPECT_EQ(WithoutTime(good), WithoutTime(again));
        // The Exif call runs on the same instance, so it too must find no remains of the failed
        // image.
        Bytes block = ExifBlock(codec, &err);
        EXPECT_EQ(kErrNone, err);
        EXPECT_FALSE(block.empty());
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    CloseComponent(codec);
    DisposeGWorld(world);
}

// ---- The tool ----

TEST_F(TIFFCompressorTest, VistrelEncodeWritesTIFF) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string png = dir.Join("in.png");
    // ffmpeg's own test picture serves as input, so the test needs no image file of its own.
    ASSERT_EQ(0, RunCommand("ffmpeg -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 -pix_fmt rgb24 " +
                            ShellQuoted(png))
                     .status);
    struct Case {
        std::string settings;
        char order;
        std::string compression;
    };
    // Without settings the tool must give the compressor's defaults, MM and PackBits. The second
    // case passes both atoms by name as numbers and turns both around.
    for (const Case& c : {Case{"", 'M', "32773"}, Case{"--setting tife=1 --setting tifc=1", 'I', "1"}}) {
        SCOPED_TRACE(c.settings);
        const std::string tif = dir.Join("out.tif");
        const ToolRun run = RunVistrel("encode " + ShellQuoted(png) + " " + ShellQuoted(tif) +
                                       " --codec tiff --depth 24 " + c.settings);
        ASSERT_EQ(0, run.status) << run.out;
        const Bytes file = ReadBinaryFile(tif);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(c.order, static_cast<char>(file[0]));
        EXPECT_EQ(c.compression, std::to_string(Value(file, *ReadChain(file)[0].Find(259))));
        const ToolRun a =
            RunCommand("ffmpeg -v error -i " + ShellQuoted(png) + " -f rawvideo -pix_fmt rgb24 -");
        const ToolRun b =
            RunCommand("ffmpeg -v error -i " + ShellQuoted(tif) + " -f rawvideo -pix_fmt rgb24 -");
        // 64 x 48 x 3 is 9216 bytes. Checked first, because two failed decodes with empty output
        // would also compare equal.
        EXPECT_EQ(64u * 48 * 3, b.out.size());
        EXPECT_EQ(a.out, b.out);
    }
}

}  // namespace
