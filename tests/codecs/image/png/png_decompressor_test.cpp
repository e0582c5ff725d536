// The PNG decompressor against ffmpeg's decodes of PNG files written by ffmpeg and ImageMagick
// (tests/data/still/png/make_fixtures.sh): every colour type and bit depth, Adam7 at awkward sizes,
// transparency keys, into 32-bit ARGB, the 16-bit-per-component formats and 8-bit grey; gamma by its
// exponent; the chunk rules; data through a data-loading procedure; damaged and truncated files.
#include <gtest/gtest.h>

#include <zlib.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/png/png_decompress_routines.h"
#include "codecs/image/png/png_decompressor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/png_decode_fixture.h"

namespace {

using namespace png_test;

// VistrelInitialize runs again before each test, since gtest builds a fresh fixture object per
// test. The fatal assertion in SetUp makes gtest skip the test body when initialisation fails, so
// the tests can call the codec and graphics routines without checking for it. There is no matching
// teardown.
class PNGDecompressorTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

// ---- Building PNG files in memory ----

Bytes Chunk(const char* type, const Bytes& body) {
    // The layout is a 4-byte big-endian length, the type, the body and a 4-byte CRC. The length
    // counts the body alone, so an empty IEND still takes 12 bytes with a stored length of 0.
    Bytes c(4);
    StoreBE32(c.data(), static_cast<uint32_t>(body.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), body.begin(), body.end());
    // The CRC covers the type and the body but not the length field. It is seeded with the type's
    // 4 bytes and then continued over the body, which gives the same value as one pass over both.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!body.empty())
        crc = crc32(crc, body.data(), static_cast<uInt>(body.size()));  // (a null buffer resets)
    // The vector has to grow before its data pointer is taken, because resize may move the
    // storage. The CRC then goes into the last 4 bytes.
    c.resize(c.size() + 4);
    StoreBE32(c.data() + c.size() - 4, static_cast<uint32_t>(crc));
    return c;
}

Bytes Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, uint8_t interlace = 0) {
    // Zero-filling leaves byte 10 (compression method) and byte 11 (filter method) at 0, the one
    // value PNG defines for each. Nothing checks the arguments, so tests can build headers that a
    // decoder must refuse.
    Bytes b(13, 0);
    StoreBE32(b.data(), w);
    StoreBE32(b.data() + 4, h);
    b[8] = depth;
    b[9] = colorType;
    b[12] = interlace;
    return b;
}

Bytes Png(const std::vector<Bytes>& chunks) {
    // The chunks follow the 8-byte PNG signature in exactly the order given, with no check on
    // order, repeats or a missing IEND. The damaged-file cases depend on that.
    Bytes f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const Bytes& c : chunks)
        f.insert(f.end(), c.begin(), c.end());
    return f;
}

Bytes Deflate(const Bytes& raw, int level) {
    // compress2 reads `size` as the room available and overwrites it with the bytes written.
    // compressBound gives the worst case for any level, so the buffer suffices even at level 0,
    // where the output is larger than the input; the later resize cuts off the unused tail.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(Z_OK, compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level));
    out.resize(size);
    return out;
}

// The file with `chunk` placed before its first IDAT.
Bytes InsertBeforeIdat(const Bytes& file, const Bytes& chunk) {
    // The walk starts after the 8-byte signature and moves by 12 + length: 4 bytes each for
    // length, type and CRC, plus the body. A 13-byte IHDR at offset 8 therefore puts the next
    // chunk at 8 + 25 = 33. The loop condition keeps the 8 bytes of length and type inside the
    // file before they are read.
    for (size_t pos = 8; pos + 8 <= file.size();) {
        const uint32_t length = LoadBE32(file.data() + pos);
        if (std::memcmp(file.data() + pos + 4, "IDAT", 4) == 0) {
            Bytes out(file.begin(), file.begin() + static_cast<long>(pos));
            out.insert(out.end(), chunk.begin(), chunk.end());
            out.insert(out.end(), file.begin() + static_cast<long>(pos), file.end());
            return out;
        }
        pos += 12 + length;
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller carries on with the
    // file unchanged.
    ADD_FAILURE() << "no IDAT";
    return file;
}

// `value` is the gamma times 100,000, as PNG stores it: 45455 means 0.45455 and is written as the
// bytes 00 00 B1 8F.
Bytes Gama(uint32_t value) {
    Bytes b(4);
    StoreBE32(b.data(), value);
    return Chunk("gAMA", b);
}

// ffmpeg's 16-bit RGBA reference, as the 32-bit ARGB the decoder makes of it (high bytes).
Bytes HighBytesAsArgb(const Bytes& rgba64) {
    Bytes out;
    // Each input pixel is four big-endian 16-bit components in the order R, G, B, A, so the high
    // bytes sit at offsets 0, 2, 4 and 6. The low bytes are dropped without rounding: 12 34 56 78
    // 9A BC FF FF becomes FF 12 56 9A.
    for (size_t i = 0; i + 8 <= rgba64.size(); i += 8)
        out.insert(out.end(), {rgba64[i + 6], rgba64[i], rgba64[i + 2], rgba64[i + 4]});
    return out;
}

// ---- Files against ffmpeg ----

TEST_F(PNGDecompressorTest, EightBitFilesEqualFfmpegsArgb) {
    // `file` and `reference` differ where a file must decode to the same pixels as another one,
    // for instance when it only adds a chunk that should have no effect. Such a case is checked
    // against the plain file's ffmpeg decode.
    struct Case {
        const char* file;
        const char* reference;  // the file whose ffmpeg decode it must equal
        Extensions ext;
    };
    const Case cases[] = {
        {"ff_rgb24", "ff_rgb24", {}},
        {"ff_rgba", "ff_rgba", {}},
        {"ff_gray", "ff_gray", {}},
        {"ff_ya8", "ff_ya8", {}},
        {"ff_pal8", "ff_pal8", {}},
        {"ff_monob", "ff_monob", {}},
        {"im_gray1", "im_gray1", {}},
        {"im_gray2", "im_gray2", {}},
        {"im_gray4", "im_gray4", {}},
        {"im_pal1", "im_pal1", {}},
        {"im_pal2", "im_pal2", {}},
        {"im_pal4", "im_pal4", {}},
        {"im_i1x1", "im_i1x1", {}},
        {"im_i1x9", "im_i1x9", {}},
        {"im_i7x7", "im_i7x7", {}},
        {"im_i33x17", "im_i33x17", {}},
        {"im_i33x17_g2", "im_i33x17_g2", {}},
        {"im_i33x17_p4", "im_i33x17_p4", {}},
        // An unknown ancillary chunk is skipped; bytes after the last row inside the image data are ignored.
        {"case_abCd", "ff_rgb24", {}},
        {"case_trailing", "ff_rgb24", {}},
        // A gAMA of 55556 is within 2% of 1: no correction. 45455 with 'pngg' is not corrected either.
        {"gama_55556", "ff_rgb24", {}},
        {"gama_45455", "ff_rgb24", {0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Decoded d = DecodeInto(Fixture(std::string(c.file) + ".png"), k32ARGBPixelFormat, c.ext);
        // A wrong status ends the whole test here, so later cases do not run. A wrong checksum
        // below is recorded and the loop goes on.
        ASSERT_EQ(kErrNone, d.status);
        EXPECT_EQ(FfmpegMd5(c.reference, "argb"), Md5(d.pixels));
    }
}

TEST_F(PNGDecompressorTest, SixteenBitFilesGiveTheHighBytesInto32Bit) {
    for (const char* name : {"ff_rgb48", "ff_rgba64", "ff_ya16", "im_i33x17_16"}) {
        SCOPED_TRACE(name);
        const Decoded d = DecodeInto(Fixture(std::string(name) + ".png"), k32ARGBPixelFormat);
        ASSERT_EQ(kErrNone, d.status);
        EXPECT_EQ(HighBytesAsArgb(Fixture(std::string(name) + ".rgba64")), d.pixels);
    }
    // Grey is handled apart from the loop because its reference holds one 16-bit sample per pixel,
    // not four. Each sample's high byte is repeated into red, green and blue beside an opaque
    // alpha: 12 34 becomes FF 12 12 12.
    const Decoded d = DecodeInto(Fixture("ff_gray16.png"), k32ARGBPixelFormat);
    ASSERT_EQ(kErrNone, d.status);
    const Bytes grey = Fixture("ff_gray16.gray16");
    Bytes expected;
    for (size_t i = 0; i + 2 <= grey.size(); i += 2)
        expected.insert(expected.end(), {0xFF, grey[i], grey[i], grey[i]});
    EXPECT_EQ(expected, d.pixels);
}

// The 16-bit-per-component destinations, each asked for by a 'cspc' extension, in ffmpeg's matching layout.
TEST_F(PNGDecompressorTest, DeepFormatsEqualFfmpegs16BitOutput) {
    // The decoder's pixels have the 16-bit alpha first and ffmpeg's rgba64be has it last. Bytes 2
    // to 7 move to the front and bytes 0 and 1 to the end, with the byte order inside each
    // component unchanged.
    auto rgbaFromB64a = [](const Bytes& p) {
        Bytes o;
        for (size_t i = 0; i + 8 <= p.size(); i += 8)
            o.insert(o.end(), {p[i + 2], p[i + 3], p[i + 4], p[i + 5], p[i + 6], p[i + 7], p[i], p[i + 1]});
        return o;
    };
    // The same reordering for two components: alpha then grey becomes ffmpeg's grey then alpha.
    auto yaFromB32a = [](const Bytes& p) {
        Bytes o;
        for (size_t i = 0; i + 4 <= p.size(); i += 4)
            o.insert(o.end(), {p[i + 2], p[i + 3], p[i], p[i + 1]});
        return o;
    };
    auto same = [](const Bytes& p) { return p; };
    struct Case {
        const char* file;
        OSType format;
        const char* pixFmt;
        // A plain function pointer is enough because the lambdas capture nothing; the unary plus
        // in the table converts each one to that pointer type.
        Bytes (*toFfmpeg)(const Bytes&);
    };
    const Case cases[] = {
        {"ff_rgba64", kPNGFormatB64A, "rgba64be", +rgbaFromB64a},
        {"im_i33x17_16", kPNGFormatB64A, "rgba64be", +rgbaFromB64a},
        {"ff_rgb48", kPNGFormatB48R, "rgb48be", +same},
        {"ff_ya16", kPNGFormatB32A, "ya16be", +yaFromB32a},
        {"ff_gray16", kPNGFormatB16G, "gray16be", +same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The format is given twice: as the destination's pixel format and as the 'cspc' extension
        // of the image description. The decoded pixels are reordered into ffmpeg's layout before
        // hashing, since a checksum cannot allow for a different component order.
        const Decoded d = DecodeInto(Fixture(std::string(c.file) + ".png"), c.format, {c.format, false});
        ASSERT_EQ(kErrNone, d.status);
        EXPECT_EQ(FfmpegMd5(c.file, c.pixFmt), Md5(c.toFfmpeg(d.pixels)));
    }
}

// A 16-bit-per-component destination named in 'cspc' whose layout the file's samples are not is refused,
// never filled with pixels of another layout: 8-bit colour, another 16-bit layout.
TEST_F(PNGDecompressorTest, DeepFormatsOfAnotherLayoutAreRefused) {
    struct Case {
        const char* file;
        OSType format;
    };
    // The pairs cover both kinds of mismatch: 8-bit files asked for in a 16-bit layout, and 16-bit
    // files whose components differ from the destination's, such as RGB without alpha into a
    // layout that has it, or grey with alpha into grey alone.
    for (const Case& c : {Case{"ff_rgb24", kPNGFormatB64A}, Case{"ff_rgb48", kPNGFormatB64A},
                          Case{"ff_gray16", kPNGFormatB48R}, Case{"ff_rgba64", kPNGFormatB32A},
                          Case{"ff_ya16", kPNGFormatB16G}, Case{"ff_gray", kPNGFormatB16G}}) {
        SCOPED_TRACE(c.file);
        const Decoded d = DecodeInto(Fixture(std::string(c.file) + ".png"), c.format, {c.format, false});
        EXPECT_EQ(kErrParam, d.status);
    }
}

// Grey files into an 8-bit grey destination, whose index 0 is white: ffmpeg's grey, every byte inverted (for
// 16 bits, the high bytes of ffmpeg's 16-bit grey).
TEST_F(PNGDecompressorTest, GreyFilesInto8BitGreyAreInverted) {
    for (const char* name : {"ff_gray", "ff_gray16", "im_gray1", "im_gray2", "im_gray4", "im_i33x17_g2"}) {
        SCOPED_TRACE(name);
        const Decoded d = DecodeInto(Fixture(std::string(name) + ".png"), k8IndexedGrayPixelFormat);
        ASSERT_EQ(kErrNone, d.status);
        Bytes inverted = d.pixels;
        // Inverting again undoes the white-is-0 numbering so the bytes compare directly with
        // ffmpeg's. For a 16-bit sample 0x1234 the high byte is 0x12, the decoder must store 0xED,
        // and ~0xED is 0x12 again.
        for (uint8_t& b : inverted)
            b = static_cast<uint8_t>(~b);
        if (std::string(name) == "ff_gray16") {
            const Bytes grey = Fixture("ff_gray16.gray16");
            Bytes high;
            for (size_t i = 0; i < grey.size(); i += 2)
                high.push_back(grey[i]);
            EXPECT_EQ(high, inverted);
        } else {
            EXPECT_EQ(FfmpegMd5(name, "gray"), Md5(inverted));
        }
    }
}

// A palette image into an 8-bit world. Where the world's colour table is the description's (the file's
// palette, corrected by its gAMA as libpng corrects it), the pixels are the file's own indices, and the
// colours they stand for are libpng's within 1. Into the host's standard colour table they are that
// table's colours nearest the picture's (within half a step of its colour cube), where the file's indices
// copied unchanged stood for other colours.
TEST_F(PNGDecompressorTest, PaletteImagesInto8BitsShowTheirOwnColours) {
    // The indices from the file without a gAMA serve as the reference for both files below,
    // because gamma may change the colours in the table but not the indices. The lambda uses
    // EXPECT throughout, since gtest's ASSERT macros return without a value and cannot be used in
    // a function that returns one.
    const Bytes plainIndices = [] {
        const Bytes file = Fixture("gamma/pal8.png");
        ImageDescriptionHandle desc = DescriptionOf(file);
        CTabHandle own = nullptr;
        EXPECT_EQ(kErrNone, GetImageDescriptionCTable(desc, &own));
        Bytes indices;
        GWorldPtr gw = nullptr;
        // The Rect order is top, left, bottom, right, so this is an image 32 wide and 16 high.
        const Rect bounds{0, 0, 16, 32};
        EXPECT_EQ(kErrNone, VYNewGWorld(&gw, 8, &bounds, own, nullptr, 0));
        if (gw) {
            PixMapHandle pm = GetGWorldPixMap(gw);
            EXPECT_EQ(kErrNone, DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t*>(file.data())),
                                                desc, pm, nullptr, nullptr, kSrcCopyMode, nullptr));
            // Rows are copied one at a time through the pixel map's row bytes, because a row in
            // memory may be longer than its 32 pixels.
            for (int y = 0; y < 16; ++y) {
                const auto* row =
                    reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * VYGetPixMapHandleRowBytes(pm);
                indices.insert(indices.end(), row, row + 32);
            }
            DisposeGWorld(gw);
        }
        if (own) DisposeCTable(own);
        DisposeHandle(reinterpret_cast<Handle>(desc));
        return indices;
    }();
    // 16 rows of 32 indices. Any failure inside the lambda that left the vector short stops the
    // test here, before it is used as a reference.
    ASSERT_EQ(size_t{512}, plainIndices.size());
    for (const char* name : {"gamma/pal8", "gamma/pal8_gama"}) {
        const Bytes file = Fixture(std::string(name) + ".png");
        const Bytes libpng = Fixture(std::string(name) + ".argb");
        ASSERT_EQ(size_t{2048}, libpng.size());
        ImageDescriptionHandle desc = DescriptionOf(file);
        ASSERT_NE(nullptr, desc);
        CTabHandle own = nullptr;
        ASSERT_EQ(kErrNone, GetImageDescriptionCTable(desc, &own));
        CTabHandle standard = GetCTable(8);
        for (const bool ownTable : {true, false}) {
            SCOPED_TRACE(std::string(name) +
                         (ownTable ? " into its own colours" : " into the standard colours"));
            GWorldPtr gw = nullptr;
            const Rect bounds{0, 0, 16, 32};
            ASSERT_EQ(kErrNone, VYNewGWorld(&gw, 8, &bounds, ownTable ? own : standard, nullptr, 0));
            PixMapHandle pm = GetGWorldPixMap(gw);
            ASSERT_EQ(kErrNone, DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t*>(file.data())),
                                                desc, pm, nullptr, nullptr, kSrcCopyMode, nullptr));
            // Colours are looked up in the table the world itself carries, not in the one passed
            // when it was made, so the check follows what the stored indices mean in that world.
            const CTabHandle table = (*pm)->pmTable;
            ASSERT_NE(nullptr, table);
            int largest = 0;
            Bytes indices;
            for (int y = 0; y < 16; ++y) {
                const auto* row =
                    reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * VYGetPixMapHandleRowBytes(pm);
                for (int x = 0; x < 32; ++x) {
                    indices.push_back(row[x]);
                    // ctSize is the highest valid index, not the number of entries, hence LE and
                    // not LT. The check has to come before the table is read with the same index.
                    ASSERT_LE(row[x], (*table)->ctSize);
                    const RGBColor c = (*table)->ctTable[row[x]].rgb;
                    const uint8_t* want = &libpng[4 * static_cast<size_t>(y * 32 + x)];
                    // `largest` gathers the worst difference in any component over the whole
                    // picture. The table's components are 16 bits wide, so their high byte is
                    // compared, and libpng's byte 0, the alpha, is left out.
                    largest =
                        std::max({largest, std::abs((c.red >> 8) - want[1]),
                                  std::abs((c.green >> 8) - want[2]), std::abs((c.blue >> 8) - want[3])});
                }
            }
            if (ownTable) {
                EXPECT_EQ(plainIndices, indices) << "the file's own indices";
                EXPECT_LE(largest, 1);
            } else {
                // The bound works out as 51 / 2 + 8 = 25 + 8 = 33 levels out of 255.
                EXPECT_LE(largest, 0x33 / 2 + 8);  // half a step of the cube, and the nearest search's cells
            }
            DisposeGWorld(gw);
        }
        DisposeCTable(standard);
        DisposeCTable(own);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

// A key match is transparent black; every other pixel is ffmpeg's (which keeps the colour beside alpha 0;
// from 16 bits, the high bytes of ffmpeg's 16-bit decode).
TEST_F(PNGDecompressorTest, TransparencyKeysGiveTransparentBlack) {
    for (const char* name : {"key_gray2", "key_gray8", "key_gray16", "key_rgb8", "key_rgb16", "key_pal1"}) {
        SCOPED_TRACE(name);
        const Decoded d = DecodeInto(Fixture(std::string(name) + ".png"), k32ARGBPixelFormat);
        ASSERT_EQ(kErrNone, d.status);
        const std::string n = name;
        Bytes ref = Fixture(n + ".argb");
        if (n == "key_rgb16") ref = HighBytesAsArgb(Fixture(n + ".rgba64"));
        // The alpha of the .argb reference still says which pixels are keyed. Only its three
        // colour bytes are replaced, by the high byte of the 16-bit sample at the same position in
        // ff_gray16's decode.
        if (n == "key_gray16") {
            const Bytes grey = Fixture("ff_gray16.gray16");
            for (size_t i = 0; i < ref.size() / 4; ++i)
                ref[4 * i + 1] = ref[4 * i + 2] = ref[4 * i + 3] = grey[2 * i];
        }
        ASSERT_EQ(ref.size(), d.pixels.size());
        int keyed = 0;
        for (size_t i = 0; i < ref.size(); i += 4) {
            // Alpha 0 in the reference marks a key match. There the decoder must give a whole
            // pixel of zero, whatever colour the reference keeps; elsewhere all four bytes must
            // agree.
            if (ref[i] == 0) {
                ++keyed;
                EXPECT_EQ(0u, LoadBE32(&d.pixels[i])) << "pixel " << i / 4;
            } else {
                EXPECT_EQ(LoadBE32(&ref[i]), LoadBE32(&d.pixels[i])) << "pixel " << i / 4;
            }
        }
        // At least one pixel must be keyed, or the transparent branch above would pass without
        // being tried. key_pal1 is exempt because its alphas are 0x40 and 0xFF, never 0.
        if (n != "key_pal1") {
            EXPECT_GT(keyed, 0);
        }
    }
    // The 2-entry palette's 1-byte tRNS: entry 0 takes alpha 0x40, entry 1 stays opaque.
    const Decoded d = DecodeInto(Fixture("key_pal1.png"), k32ARGBPixelFormat);
    bool sawHalf = false, sawOpaque = false;
    for (size_t i = 0; i < d.pixels.size(); i += 4) {
        sawHalf |= d.pixels[i] == 0x40;
        sawOpaque |= d.pixels[i] == 0xFF;
        EXPECT_TRUE(d.pixels[i] == 0x40 || d.pixels[i] == 0xFF);
    }
    // Both alphas must occur, so a decoder that gave every pixel the same one of the two would
    // fail.
    EXPECT_TRUE(sawHalf && sawOpaque);
    // 16-bit grey keyed into 'b32a': 16-bit alpha and grey, keyed pixels all zero.
    const Decoded deep = DecodeInto(Fixture("key_gray16.png"), kPNGFormatB32A, {kPNGFormatB32A, false});
    ASSERT_EQ(kErrNone, deep.status);
    const Bytes grey = Fixture("ff_gray16.gray16");
    const Bytes ref = Fixture("key_gray16.argb");
    for (size_t i = 0; i < ref.size() / 4; ++i) {
        const uint32_t px = LoadBE32(&deep.pixels[4 * i]);
        // The 32-bit pixel has alpha in its upper half and grey in its lower half. An unkeyed
        // sample 0x1234 must read 0xFFFF1234, with all 16 bits of grey kept, and a keyed one 0.
        EXPECT_EQ(ref[4 * i] == 0 ? 0u : 0xFFFF0000u | LoadBE16(&grey[2 * i]), px) << "pixel " << i;
    }
}

// ---- Gamma ----

TEST_F(PNGDecompressorTest, GammaExponentOfTheChunk) {
    // 100,000 / (45,455 x 1.8) = 1.2222; 55,556 gives 0.99999, taken as 1.
    EXPECT_NEAR(1.2222, PNGGammaExponent(45455) / 65536.0, 0.0005);
    // The exponent is 16.16 fixed point, so 0x00010000 is exactly 1. The equality shows that a
    // near miss is snapped to 1 and not merely close to it.
    EXPECT_EQ(0x00010000, PNGGammaExponent(55556));
    EXPECT_NEAR(0.5, PNGGammaExponent(111111) / 65536.0, 0.0005);
    // Just outside 2% on either side stays as computed.
    EXPECT_NE(0x00010000, PNGGammaExponent(54000));
    // 54,000 gives 100,000 / 97,200 = 1.0288 and 57,000 gives 100,000 / 102,600 = 0.9747, both
    // more than 0.02 away from 1.
    EXPECT_NE(0x00010000, PNGGammaExponent(57000));
}

TEST_F(PNGDecompressorTest, GammaCorrectsColourInto32Bit) {
    const Decoded plain = DecodeInto(Fixture("ff_rgb24.png"), k32ARGBPixelFormat);
    const Decoded corrected = DecodeInto(Fixture("gama_45455.png"), k32ARGBPixelFormat);
    ASSERT_EQ(kErrNone, corrected.status);
    const double exponent = PNGGammaExponent(45455) / 65536.0;
    int changed = 0;
    for (size_t i = 0; i < plain.pixels.size(); ++i) {
        if (i % 4 == 0) {
            EXPECT_EQ(plain.pixels[i], corrected.pixels[i]);  // alpha is not corrected
            continue;
        }
        // Multiplying by 257 repeats the byte in both halves of a 16-bit value, so 0x80 becomes
        // 0x8080. With the exponent 1.2222, byte 128 gives v = 0.502, a power of about 0.431 and
        // an expected byte of about 110. The tolerance of just over 1 leaves room for table steps
        // and truncation.
        const double v = plain.pixels[i] * 257 / 65536.0;
        const double expected = std::pow(v, exponent) * 256;
        EXPECT_NEAR(expected, corrected.pixels[i], 1.01) << "byte " << i;
        changed += plain.pixels[i] != corrected.pixels[i];
    }
    // Guards against a picture made mostly of values that the correction leaves alone, such as
    // black, for which the comparison above would show little.
    EXPECT_GT(changed, 100);
}

// One decompressor instance decoding several images, as a sequence does.
class DirectDecoder {
  public:
    // EXPECT is used because gtest's fatal assertions return from the function, which a
    // constructor does not allow. A failed open is thus recorded but does not stop the test.
    DirectDecoder() { EXPECT_EQ(kErrNone, OpenADefaultComponent(FourCC("imdc"), kPNGCodecSubType, &codec_)); }
    ~DirectDecoder() { CloseComponent(codec_); }
    VYStatus Decode(const Bytes& file, OSType format, Bytes* pixels, Extensions ext = {},
                    ICMProgressProcRecord progress = {}) {
        ImageDescriptionHandle desc = DescriptionOf(file, ext);
        // The world takes its size from the description's fields, so the destination always has
        // the dimensions that the codec is told about.
        ImageDescriptionFields f{};
        GetImageDescriptionFields(desc, &f);
        GWorldPtr gw = nullptr;
        const Rect bounds{0, 0, f.height, f.width};
        EXPECT_EQ(kErrNone, VYNewGWorld(&gw, format, &bounds, nullptr, nullptr, 0));
        PixMapHandle pm = GetGWorldPixMap(gw);
        CodecCapabilities caps{};
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(file.data()));
        p.bufferSize = static_cast<int32_t>(file.size());
        // The whole image is passed as one band, so it is both the first and the last. Per-image
        // setup and closing work tied to either flag therefore happen within one Decode call.
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
        p.capabilities = &caps;
        // This copies the pixel map record, not the pixels: its base address still points into the
        // world, which must stay alive until the band has been decoded and the rows are read out.
        p.dstPixMap = **pm;
        p.srcRect = bounds;
        p.dstRect = bounds;
        p.transferMode = kSrcCopyMode;
        p.progressProcRecord = progress;
        VYStatus err = ImageCodecPreDecompress(codec_, &p);
        // BandDecompress runs only after PreDecompress has accepted the same parameter block. On
        // an error the rows are still copied and the world and description still disposed of, so
        // `pixels` has meaning only when the returned status is kErrNone.
        if (err == kErrNone) err = ImageCodecBandDecompress(codec_, &p);
        const int32_t rowBytes = VYGetPixMapHandleRowBytes(pm);
        // Bits are rounded up to whole bytes, so 33 pixels of 1 bit would take 5 bytes. Copying
        // this many per row keeps row padding out of the comparison.
        const int bytes = (f.width * (*pm)->pixelSize + 7) / 8;
        pixels->clear();
        for (int y = 0; y < f.height; ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * rowBytes;
            pixels->insert(pixels->end(), row, row + bytes);
        }
        DisposeGWorld(gw);
        DisposeHandle(reinterpret_cast<Handle>(desc));
        return err;
    }

  private:
    // One instance serves every Decode call of the object, so whatever the codec stores in it
    // carries over from one image to the next. The gamma test needs exactly that.
    ComponentInstance codec_ = nullptr;
};

// The 16-bit table follows each image's own gAMA, also on an instance that built it for another.
TEST_F(PNGDecompressorTest, SixteenBitGammaFollowsEachImage) {
    const Bytes base = Fixture("ff_rgb48.png");
    Bytes plain;
    DirectDecoder decoder;
    ASSERT_EQ(kErrNone, decoder.Decode(base, kPNGFormatB48R, &plain, {kPNGFormatB48R, false}));
    // The first gamma comes back after a different one. A table kept from the previous image would
    // fail on the second pass, and one built only once would fail there too.
    for (uint32_t gama : {45455u, 111111u, 45455u}) {
        SCOPED_TRACE(gama);
        Bytes corrected;
        ASSERT_EQ(kErrNone, decoder.Decode(InsertBeforeIdat(base, Gama(gama)), kPNGFormatB48R, &corrected,
                                           {kPNGFormatB48R, false}));
        ASSERT_EQ(plain.size(), corrected.size());
        const double exponent = PNGGammaExponent(gama) / 65536.0;
        for (size_t i = 0; i + 2 <= plain.size(); i += 2) {
            const double v = LoadBE16(&plain[i]) / 65536.0;
            // For 111111 the exponent is 0.5, so a component of 0x4000 is 0.25 of full scale, its
            // root is 0.5 and the result must lie within 2 of 0x8000.
            ASSERT_NEAR(std::pow(v, exponent) * 65536, LoadBE16(&corrected[i]), 2.0) << "component " << i / 2;
        }
    }
}

// ---- Chunk rules and damaged files ----

TEST_F(PNGDecompressorTest, ChunkRuleStatuses) {
    // An unknown chunk whose type starts with a capital is critical in PNG and cannot be skipped;
    // it has its own status, apart from the bad-data status of malformed files. The same letters
    // with a small first letter, in case_abCd, must decode normally.
    struct Case {
        const char* file;
        VYStatus status;
    };
    const Case cases[] = {
        {"bad_AbCd", kErrCodecBadColorSpace},  // unknown critical chunk
        {"bad_ab1d", kErrCodecBadData},        // not four letters
        {"bad_ihdr2", kErrCodecBadData},       // second IHDR
        {"bad_iend_first", kErrCodecBadData},  // IEND before any IDAT
        {"bad_crc", kErrCodecBadData},         // one CRC bit flipped
        {"bad_short_trns", kErrCodecBadData},  // a grey tRNS of 1 byte
        {"bad_early_end", kErrCodecBadData},   // the zlib stream ends after half the rows, more IDAT follows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.status, DecodeInto(Fixture(std::string(c.file) + ".png"), k32ARGBPixelFormat).status);
    }
}

TEST_F(PNGDecompressorTest, BuiltChunkOrderAndHeaderCases) {
    // Each row starts with its filter byte, here 0 for no filter, followed by the 3 bytes of its
    // single pixel. The file is small enough for most cases to differ from the valid one in a
    // single respect.
    const Bytes rows = {0, 10, 20, 30, 0, 40, 50, 60};  // 1 x 2 RGB
    const Bytes idat = Chunk("IDAT", Deflate(rows, 6));
    const Bytes iend = Chunk("IEND", {});
    const Bytes ihdr = Chunk("IHDR", Ihdr(1, 2, 8, 2));
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        VYStatus status;
    };
    Bytes badMethod = Ihdr(1, 2, 8, 2);
    // Byte 10 of the header is the compression method. Setting it before Chunk is called keeps the
    // CRC correct, so the refusal comes from the value and not from a damaged chunk.
    badMethod[10] = 1;
    Bytes interlace2 = Ihdr(1, 2, 8, 2, 2);
    // Header methods outside those PNG defines give the colour-space status, while broken order,
    // lengths or contents give bad data. The palette limits follow the bit depth: depth 1 holds 2
    // entries, so a PLTE of 9 bytes (3 entries) or a tRNS of 3 alphas is one too many. Filter type
    // 5 is the first past PNG's 0 to 4.
    const Case cases[] = {
        {"plain", {ihdr, idat, iend}, kErrNone},
        {"no IHDR first", {Chunk("gAMA", {0, 0, 0xB1, 0x8F}), ihdr, idat, iend}, kErrCodecBadData},
        {"IHDR size differs", {Chunk("IHDR", Ihdr(2, 2, 8, 2)), idat, iend}, kErrCodecBadData},
        {"compression method 1", {Chunk("IHDR", badMethod), idat, iend}, kErrCodecBadColorSpace},
        {"interlace 2", {Chunk("IHDR", interlace2), idat, iend}, kErrCodecBadColorSpace},
        {"gAMA after IDAT", {ihdr, idat, Chunk("gAMA", {0, 0, 0xB1, 0x8F}), iend}, kErrCodecBadData},
        {"gAMA of 5 bytes", {ihdr, Chunk("gAMA", {0, 0, 0, 0xB1, 0x8F}), idat, iend}, kErrCodecBadData},
        {"pHYs after IDAT", {ihdr, idat, Chunk("pHYs", Bytes(9, 0)), iend}, kErrCodecBadData},
        {"tEXt after IDAT", {ihdr, idat, Chunk("tEXt", {'a', 0, 'b'}), iend}, kErrNone},
        {"IEND with data", {ihdr, idat, Chunk("IEND", {1})}, kErrCodecBadData},
        {"RGB bit depth 4", {Chunk("IHDR", Ihdr(1, 2, 4, 2)), idat, iend}, kErrCodecBadData},
        {"colour type 5", {Chunk("IHDR", Ihdr(1, 2, 8, 5)), idat, iend}, kErrCodecBadData},
        {"tRNS on RGBA",
         {Chunk("IHDR", Ihdr(1, 2, 8, 6)), Chunk("tRNS", Bytes(6, 0)), idat, iend},
         kErrCodecBadData},
        {"palette IDAT without PLTE", {Chunk("IHDR", Ihdr(1, 2, 8, 3)), idat, iend}, kErrCodecBadData},
        {"PLTE not a multiple of 3",
         {Chunk("IHDR", Ihdr(1, 2, 1, 3)), Chunk("PLTE", Bytes(4, 0)), idat, iend},
         kErrCodecBadData},
        {"PLTE longer than the depth holds",
         {Chunk("IHDR", Ihdr(1, 2, 1, 3)), Chunk("PLTE", Bytes(9, 0)), idat, iend},
         kErrCodecBadData},
        {"palette of depth 16",
         {Chunk("IHDR", Ihdr(1, 2, 16, 3)), Chunk("PLTE", Bytes(6, 0)), idat, iend},
         kErrCodecBadData},
        {"tRNS longer than the palette depth",
         {Chunk("IHDR", Ihdr(1, 2, 1, 3)), Chunk("PLTE", Bytes(6, 0)), Chunk("tRNS", Bytes(3, 0)), idat,
          iend},
         kErrCodecBadData},
        {"second PLTE",
         {Chunk("IHDR", Ihdr(1, 2, 1, 3)), Chunk("PLTE", Bytes(6, 0)), Chunk("PLTE", Bytes(6, 0)), idat,
          iend},
         kErrCodecBadData},
        {"filter type 5",
         {ihdr, Chunk("IDAT", Deflate({5, 1, 2, 3, 0, 4, 5, 6}, 6)), iend},
         kErrCodecBadData},
        {"corrupt zlib", {ihdr, Chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF}), iend}, kErrCodecBadData},
        {"no IEND", {ihdr, idat}, kErrCodecBadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = Png(c.chunks);
        // A description of a 1 x 2 32-bit image, whatever the file says.
        ImageDescriptionFields f{};
        // The description is filled in by hand so that it stays 1 x 2 for every case. The size
        // mismatch of the 2 x 2 header can only show when the two are independent.
        f.cType = kPNGCodecSubType;
        f.width = 1;
        f.height = 2;
        f.depth = 32;
        f.clutID = -1;
        f.dataSize = static_cast<int32_t>(file.size());
        ImageDescriptionHandle desc = nullptr;
        ASSERT_EQ(kErrNone, NewImageDescription(f, &desc));
        GWorldPtr gw = nullptr;
        const Rect bounds{0, 0, 2, 1};
        ASSERT_EQ(kErrNone, VYNewGWorld(&gw, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
        const VYStatus err = DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t*>(file.data())), desc,
                                             GetGWorldPixMap(gw), nullptr, nullptr, kSrcCopyMode, nullptr);
        EXPECT_EQ(c.status, err);
        if (err == kErrNone) {
            const auto* px = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(gw)));
            // The first pixel is opaque with the bytes 10, 20, 30, which are 0A 14 1E in
            // hexadecimal. Both cases that succeed use the same image data, so one value serves
            // for both.
            EXPECT_EQ(0xFF0A141Eu, LoadBE32(px));
        }
        DisposeGWorld(gw);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

// A file cut anywhere fails with bad data and reads nothing past the bytes it was given (cut to
// nothing, it is refused before the codec sees it).
TEST_F(PNGDecompressorTest, TruncatedFilesFailWithoutReadingPastTheEnd) {
    const Bytes whole = Fixture("im_i33x17_p4.png");
    ImageDescriptionHandle desc = DescriptionOf(whole);
    GWorldPtr gw = nullptr;
    const Rect bounds{0, 0, 17, 33};
    ASSERT_EQ(kErrNone, VYNewGWorld(&gw, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    // The full length is left out, so every size tried is a real cut. The longest lacks only the
    // last byte of the final CRC and must still fail.
    for (size_t size = 0; size < whole.size(); ++size) {
        // A copy of exactly `size` bytes, so that a read past it is caught by the address sanitizer.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        cut.shrink_to_fit();
        // The data size is patched in place, big-endian, in the one description shared by all
        // cuts. It has to agree with the size passed to FDecompressImage, or the codec would be
        // told of bytes that the copy does not hold.
        StoreBE32(reinterpret_cast<uint8_t*>(*desc) + kIDDataSize, static_cast<uint32_t>(size));
        const VYStatus err = FDecompressImage(reinterpret_cast<Ptr>(cut.data()), desc, GetGWorldPixMap(gw),
                                              nullptr, nullptr, kSrcCopyMode, nullptr, nullptr, nullptr, 0,
                                              nullptr, static_cast<int32_t>(size), nullptr, nullptr);
        ASSERT_EQ(size == 0 ? kErrParam : kErrCodecBadData, err) << size << " bytes";
    }
    DisposeGWorld(gw);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// ---- Data-loading and progress procedures ----

// Serves the file through a window that moves on in steps of 7 bytes: each call copies what is asked for
// (rounded up to the step) into a fresh block at the position the codec reached.
struct SteppedSource {
    const Bytes* file = nullptr;
    // Replaced on every call, which ends the life of the previous block. A codec that went on
    // reading through an old pointer would touch freed memory.
    std::vector<uint8_t> window;
    size_t windowStart = 0;  // file offset of window[0]
    // The largest single request before rounding, which the piece-size test compares with 16384.
    int32_t largest = 0;
    int calls = 0;

    static VYStatus Load(Ptr* dataP, int32_t bytesNeeded, RefConType refCon) {
        auto* s = reinterpret_cast<SteppedSource*>(refCon);
        ++s->calls;
        if (!dataP) return kErrParam;
        s->largest = std::max(s->largest, bytesNeeded);
        size_t at = s->windowStart;
        // On entry *dataP is the position the codec has reached inside the current window, and its
        // distance from the window's start gives the file offset. With no window yet, reading
        // begins at windowStart, which is 0. This must be worked out before the window is replaced
        // below.
        if (*dataP && !s->window.empty())
            at += static_cast<size_t>(*dataP - reinterpret_cast<Ptr>(s->window.data()));
        // Needed before the subtraction below: the values are unsigned, so an offset past the end
        // would wrap round to a huge remainder.
        if (at > s->file->size()) return kErrEOF;
        // Rounds up to a multiple of 7: a request for 13 bytes gives 19 / 7 * 7 = 14. Near the end
        // of the file the amount is cut to what is left, and if that is less than was asked for,
        // the call fails with kErrEOF and the window stays as it was.
        size_t want = (static_cast<size_t>(bytesNeeded) + 6) / 7 * 7;
        want = std::min(want, s->file->size() - at);
        if (want < static_cast<size_t>(bytesNeeded)) return kErrEOF;
        s->window.assign(s->file->begin() + static_cast<long>(at),
                         s->file->begin() + static_cast<long>(at + want));
        s->window.shrink_to_fit();
        s->windowStart = at;
        *dataP = reinterpret_cast<Ptr>(s->window.data());
        return kErrNone;
    }
};

struct ProgressLog {
    std::vector<int16_t> messages;
    std::vector<Fixed> fractions;
    int stopAfter = -1;  // answer non-zero to this update (counted from 0)
    // Every message is logged, but only message 1 carries a fraction and can ask to stop. The
    // fraction is stored before the test, so stopAfter = 1 answers non-zero to the second update,
    // when the count is 2. The default of -1 never stops.
    static VYStatus Report(int16_t message, Fixed completeness, RefConType refCon) {
        auto* log = reinterpret_cast<ProgressLog*>(refCon);
        log->messages.push_back(message);
        if (message == 1) {
            log->fractions.push_back(completeness);
            if (log->stopAfter >= 0 && static_cast<int>(log->fractions.size()) > log->stopAfter) return 1;
        }
        return kErrNone;
    }
};

TEST_F(PNGDecompressorTest, DataThroughALoadingProcedure) {
    for (const char* name : {"ff_rgb24", "im_i33x17_p4", "ff_rgba64"}) {
        SCOPED_TRACE(name);
        const Bytes file = Fixture(std::string(name) + ".png");
        const Decoded straight = DecodeInto(file, k32ARGBPixelFormat);
        SteppedSource source;
        source.file = &file;
        ICMDataProcRecord proc{&SteppedSource::Load, reinterpret_cast<RefConType>(&source)};
        const Decoded loaded = DecodeInto(file, k32ARGBPixelFormat, {}, &proc);
        ASSERT_EQ(kErrNone, loaded.status);
        EXPECT_EQ(straight.pixels, loaded.pixels);
        // Shows that the data really came through the procedure. Equal pixels alone would not,
        // since the codec is also given the file itself.
        EXPECT_GT(source.calls, 3);
    }
}

// An IDAT of over 100,000 bytes comes in pieces of at most 16,384 bytes, with a progress report after each.
TEST_F(PNGDecompressorTest, LargeImageDataInPiecesWithProgress) {
    const uint32_t w = 200, h = 167;
    Bytes rows;
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y) {
        rows.push_back(0);
        for (uint32_t i = 0; i < 3 * w; ++i) {
            // A fixed seed with unsigned wrap-around gives the same bytes on every run, and the
            // varied values make a lost or misplaced piece visible in the pixels. The byte is
            // taken from bit 16 upwards because the low bits of such a generator repeat quickly.
            seed = seed * 1103515245u + 12345u;
            rows.push_back(static_cast<uint8_t>(seed >> 16));
        }
    }
    // Level 0 stores the rows without compressing them, so the size is known in advance: 167 rows
    // of 601 bytes are 100,367, plus a little framing.
    const Bytes stored = Deflate(rows, 0);
    ASSERT_GT(stored.size(), 100000u);
    const Bytes file = Png({Chunk("IHDR", Ihdr(w, h, 8, 2)), Chunk("IDAT", stored), Chunk("IEND", {})});
    SteppedSource source;
    source.file = &file;
    ICMDataProcRecord proc{&SteppedSource::Load, reinterpret_cast<RefConType>(&source)};
    ProgressLog log;
    ICMProgressProcRecord progress{&ProgressLog::Report, reinterpret_cast<RefConType>(&log)};
    const Decoded d = DecodeInto(file, k32ARGBPixelFormat, {}, &proc, &progress);
    ASSERT_EQ(kErrNone, d.status);
    EXPECT_EQ(16384, source.largest);
    // Division rounded up, so a shorter last piece counts as well: any size from 98,305 to 114,688
    // bytes makes 7 pieces.
    const size_t pieces = (stored.size() + 16383) / 16384;
    EXPECT_EQ(pieces, log.fractions.size());
    ASSERT_FALSE(log.messages.empty());
    // The reports must open with message 0 and close with message 2, with the updates between
    // them, and the last update must be the fixed-point value 1.0.
    EXPECT_EQ(0, log.messages.front());
    EXPECT_EQ(2, log.messages.back());
    EXPECT_EQ(0x00010000, log.fractions.back());
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // A stored row is 3 * w + 1 = 601 bytes long and starts with its filter byte, hence
            // the + 1. The pixel x = 2, y = 1 is found at 601 + 1 + 6 = 608.
            const uint8_t* s = &rows[y * (3 * w + 1) + 1 + 3 * x];
            ASSERT_EQ(0xFF000000u | s[0] << 16 | s[1] << 8 | s[2], LoadBE32(&d.pixels[4 * (y * w + x)]));
        }
    // A progress procedure that asks to stop ends the decode with -8967, still closing.
    ProgressLog stopper;
    stopper.stopAfter = 1;
    ICMProgressProcRecord stopping{&ProgressLog::Report, reinterpret_cast<RefConType>(&stopper)};
    EXPECT_EQ(kErrCodecProgressAbort, DecodeInto(file, k32ARGBPixelFormat, {}, nullptr, &stopping).status);
    // The closing message must arrive even when the decode was stopped, so a caller can take down
    // its progress display in either case.
    EXPECT_EQ(2, stopper.messages.back());
}

// ---- PreDecompress ----

TEST_F(PNGDecompressorTest, PreDecompressAsksForTheDescriptionsFormat) {
    ComponentInstance codec = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("imdc"), kPNGCodecSubType, &codec));
    const Bytes file = Fixture("ff_rgba64.png");
    struct Case {
        OSType space;
        OSType dst;
        int16_t mode;
        int16_t wantedSize;
        std::vector<OSType> list;
    };
    // Without a deep format in the description, the codec asks for 32 bits through wantedPixelSize
    // and gives no list. With one, that field is 0 and the list decides: the destination's own
    // format comes first and the other follows. In mode 0x40 only the deep format is offered, even
    // to a 32-bit destination.
    const Case cases[] = {
        {0, 32, kSrcCopyMode, 32, {}},
        {FourCC("rgb "), 32, kSrcCopyMode, 32, {}},
        {kPNGFormatB64A, kPNGFormatB64A, kSrcCopyMode, 0, {kPNGFormatB64A, 32}},
        {kPNGFormatB64A, 32, kSrcCopyMode, 0, {32, kPNGFormatB64A}},
        {kPNGFormatB64A, 32, 0x40, 0, {kPNGFormatB64A}},
    };
    for (const Case& c : cases) {
        ImageDescriptionHandle desc = DescriptionOf(file, {c.space, false});
        CodecCapabilities caps{};
        // A value that no case expects, so the check below fails if the codec leaves the field
        // untouched.
        caps.wantedPixelSize = 99;
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.dstPixMap.pixelFormat = c.dst;
        p.dstPixMap.pixelSize = c.dst == 32 ? 32 : 64;
        p.transferMode = c.mode;
        ASSERT_EQ(kErrNone, ImageCodecPreDecompress(codec, &p));
        EXPECT_EQ(c.wantedSize, caps.wantedPixelSize);
        EXPECT_EQ(21, caps.bandMin);
        EXPECT_EQ(21, caps.bandInc);
        std::vector<OSType> list;
        // The list is read through a handle and ends at a zero entry. A null handle leaves `list`
        // empty, which is what the cases without a deep format expect.
        if (p.wantedDestinationPixelTypes)
            for (int i = 0; (*p.wantedDestinationPixelTypes)[i] != 0; ++i)
                list.push_back((*p.wantedDestinationPixelTypes)[i]);
        EXPECT_EQ(c.list, list);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
    int32_t size = 0;
    EXPECT_EQ(kErrCodecUnimplemented,
              ImageCodecGetCompressedImageSize(codec, nullptr, nullptr, 0, nullptr, &size));
    // A null result pointer is reported as a parameter error, ahead of the unimplemented status
    // that the same call gives with a valid one.
    EXPECT_EQ(kErrParam, ImageCodecGetCompressedImageSize(codec, nullptr, nullptr, 0, nullptr, nullptr));
    CloseComponent(codec);
}

}  // namespace
