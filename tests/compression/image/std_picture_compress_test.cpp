// SCCompressPicture and SCCompressPictureFile over ImageMagick's picture files
// (tests/data/compression/image/make_fixtures.sh): every image comes back as a compressed image that the
// host's DrawPicture decodes, compared pixel by pixel with ImageMagick's own decoding of the source
// (make_picture_pixels.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/files/file_layer.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kW = 64, kH = 48;

std::string Fixture(const std::string& name) {
    return VISTREL_TEST_DATA "/compression/image/" + name;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Skips the 512-byte block that comes before the picture in a file, because a picture in a handle
// starts at its own size and frame. The caller owns the returned handle and frees it with
// KillPicture.
PicHandle PictureOfFile(const std::string& name) {
    const std::vector<uint8_t> bytes = FileBytes(Fixture(name));
    EXPECT_GT(bytes.size(), 512u);
    Handle h = nullptr;
    EXPECT_EQ(PtrToHand(bytes.data() + 512, &h, static_cast<Size>(bytes.size() - 512)), kErrNone);
    return reinterpret_cast<PicHandle>(h);
}

// The picture drawn into a 32-bit world of its frame: R, G, B bytes a pixel.
std::vector<uint8_t> Drawn(PicHandle pic) {
    // Rect's fields run top, left, bottom, right, so the height comes before the width here.
    const Rect frame{0, 0, kH, kW};
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, 32, &frame, nullptr, nullptr, 0), kErrNone);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // The current port and device are kept and put back before the world is disposed of, so that
    // no later drawing targets a world that is gone.
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    DrawPicture(pic, &frame);
    // DrawPicture returns nothing, so a failed decode shows only in the error left behind, which
    // is read before any other graphics call can replace it.
    EXPECT_EQ(PWError(), kErrNone);
    SetGWorld(port, device);
    std::vector<uint8_t> rgb;
    const PixMap& pm = **GetGWorldPixMap(world);
    for (int v = 0; v < kH; ++v)
        for (int h = 0; h < kW; ++h) {
            // Rows are stepped by rowBytes and not by 4 * kW, since a world may pad its rows.
            const uint8_t* p = reinterpret_cast<const uint8_t*>(pm.baseAddr) + v * pm.rowBytes + h * 4;
            // Byte 0 of each 32-bit pixel is not colour, so bytes 1 to 3 are copied. That matches
            // the three-byte layout of the .rgb reference files.
            rgb.insert(rgb.end(), p + 1, p + 4);
        }
    DisposeGWorld(world);
    return rgb;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
    // Equal pixels would divide by zero, so they score a fixed 99. One sample of the 64 * 48 * 3 =
    // 9216 being off by one gives about 87.8 dB, so a threshold of 99 demands identical pixels.
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

// The opcodes of a version 2 picture that this test's pictures hold, counted by kind.
struct Opcodes {
    int compressed = 0, direct = 0, other = 0;
};
Opcodes Walk(PicHandle pic) {
    Opcodes o;
    const auto* b = reinterpret_cast<const uint8_t*>(*pic);
    const size_t size = static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(pic)));
    size_t at = 10 + 4 + 26;  // header, version, extended header
    while (at + 2 <= size) {
        const uint16_t op = LoadBE16(b + at);
        at += 2;
        if (op == 0x00FF) break;
        if (op == 0x8200) {
            ++o.compressed;
            // The length field does not count its own four bytes, hence the extra 4.
            at += 4 + LoadBE32(b + at);
        } else if (op == 0x009A) {
            ++o.direct;
            // The top two bits of rowBytes are flags and are masked off. The offsets count from
            // after the opcode: base address at 0, rowBytes at 4, then bounds with the top at 6
            // and the bottom at 10.
            const uint16_t rowBytes = LoadBE16(b + at + 4) & 0x3FFF;
            const int16_t height = static_cast<int16_t>(LoadBE16(b + at + 10) - LoadBE16(b + at + 6));
            // Base address, rowBytes, bounds, the other pixel map fields, source and destination
            // rectangles and mode make 68 bytes. The pixel rows follow and are counted at their
            // full rowBytes, with no packed row lengths read.
            at += 4 + 2 + 8 + 36 + 8 + 8 + 2 + size_t{rowBytes} * height;
        } else {
            // The length of any other opcode is not known here, so the walk cannot step over it.
            // One is enough to end the count, and other never exceeds 1.
            ++o.other;
            break;
        }
        // Opcodes in a version 2 picture start at even offsets, so data of odd length is followed
        // by a pad byte.
        at += at & 1;
    }
    return o;
}

// An open compression component that already has its codec, depth and quality, closed at the end
// of the scope. The second spatial field is the colour table, left null.
struct Instance {
    ComponentInstance ci = nullptr;
    Instance(CodecType type, int16_t depth, CodecQ quality) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci), kErrNone);
        SCSpatialSettings spatial{type, nullptr, depth, quality};
        EXPECT_EQ(SCSetInfo(ci, kSCSpatialSettingsType, &spatial), kErrNone);
    }
    ~Instance() { CloseComponent(ci); }
};

TEST(StdPictureCompress, ImagesBecomeCompressedImagesThatDecodeAsImageMagickDrew) {
    struct Case {
        const char* name;
        CodecType type;
        int16_t depth;
        CodecQ quality;
        double atLeast;  // dB against ImageMagick's pixels
    };
    // The lossy codec has to come within 38 dB, while 'raw ' and 'png ' at 99 have to give back
    // the source exactly.
    const Case cases[] = {
        {"rgb32", FourCC("jpeg"), 24, 900, 38.0},
        {"pal8", FourCC("jpeg"), 24, 900, 38.0},
        {"rgb32", FourCC("raw "), 32, 512, 99.0},
        {"rgb32", FourCC("png "), 24, 512, 99.0},
    };
    for (const Case& c : cases) {
        Instance s(c.type, c.depth, c.quality);
        PicHandle src = PictureOfFile(std::string(c.name) + ".pict");
        // The destination starts as an empty handle, which the compressor grows to hold its
        // result.
        PicHandle dst = reinterpret_cast<PicHandle>(NewHandle(0));
        ASSERT_EQ(SCCompressPicture(s.ci, src, dst), kErrNone) << c.name;
        const Opcodes o = Walk(dst);
        EXPECT_EQ(o.compressed, 1) << c.name;
        EXPECT_EQ(o.other, 0) << c.name;
        const std::vector<uint8_t> reference = FileBytes(Fixture(std::string(c.name) + ".rgb"));
        // Psnr averages over the drawn pixels and stops at the shorter buffer, so a reference of
        // the wrong size is ruled out first.
        ASSERT_EQ(reference.size(), size_t{kW} * kH * 3);
        EXPECT_GE(Psnr(Drawn(dst), reference), c.atLeast) << c.name << " " << c.type;
        KillPicture(src);
        KillPicture(dst);
    }
}

TEST(StdPictureCompress, CompressAgainAndItsAbsence) {
    PicHandle src = PictureOfFile("rgb32.pict");
    PicHandle jpeg = reinterpret_cast<PicHandle>(NewHandle(0));
    {
        // This instance only makes the input: a picture that already holds a 'jpeg' image. It is
        // closed before the instances under test open.
        Instance s(FourCC("jpeg"), 24, 700);
        ASSERT_EQ(SCCompressPicture(s.ci, src, jpeg), kErrNone);
    }
    const std::vector<uint8_t> jpegPixels = Drawn(jpeg);
    for (bool again : {false, true}) {
        Instance s(FourCC("raw "), 32, 512);
        // Bit 16 is the only difference between the two passes, so it alone accounts for the image
        // being kept or made anew.
        int16_t flags = static_cast<int16_t>(again ? 0x44 | 16 : 0x44);
        ASSERT_EQ(SCSetInfo(s.ci, kSCCodecFlagsType, &flags), kErrNone);
        PicHandle out = reinterpret_cast<PicHandle>(NewHandle(0));
        ASSERT_EQ(SCCompressPicture(s.ci, jpeg, out), kErrNone);
        const auto* b = reinterpret_cast<const uint8_t*>(*out);
        // The compressed image is kept as it was, or decompressed and made a 'raw ' image that draws the same.
        const size_t descAt = 10 + 4 + 26 + 2 + 4 + 68;
        ASSERT_GT(static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(out))), descAt + 8);
        EXPECT_EQ(LoadBE32(b + descAt + 4), again ? FourCC("raw ") : FourCC("jpeg"));
        // Exact equality is fair in both passes, because 32-bit 'raw ' loses nothing of what the
        // 'jpeg' image decodes to.
        EXPECT_EQ(Drawn(out), jpegPixels);
        KillPicture(out);
    }
    KillPicture(src);
    KillPicture(jpeg);
}

TEST(StdPictureCompress, ShortPicturesAndFiles) {
    Instance s(FourCC("jpeg"), 24, 512);
    // Nine bytes are one short of the 2-byte size and 8-byte frame that open a picture.
    PicHandle tiny = reinterpret_cast<PicHandle>(NewHandleClear(9));
    PicHandle dst = reinterpret_cast<PicHandle>(NewHandle(0));
    EXPECT_EQ(SCCompressPicture(s.ci, tiny, dst), -1);
    EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(dst)), 0);
    EXPECT_EQ(SCCompressPicture(s.ci, nullptr, dst), kErrParam);
    EXPECT_EQ(SCCompressPictureFile(s.ci, 0, 0), kErrParam);
    KillPicture(tiny);

    // A picture file compressed into another: the same picture as from the handle, behind a cleared header.
    ScopedTempDir dir;
    const std::string out = dir.Join("out.pict");
    // The file has to exist before a reference to it can be made. Its single byte must be gone
    // afterwards, as the first 512 bytes are checked to be zero.
    std::ofstream(out, std::ios::binary).put('x');
    auto open = [](const std::string& path, SInt8 permission) {
        FSRef ref{};
        FSSpec spec{};
        SInt16 refNum = 0;
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone) << path;
        EXPECT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
        EXPECT_EQ(FSpOpenDF(&spec, permission, &refNum), kErrNone);
        return refNum;
    };
    const SInt16 in = open(Fixture("rgb32.pict"), fsRdPerm);
    const SInt16 to = open(out, fsRdWrPerm);
    EXPECT_EQ(SCCompressPictureFile(s.ci, in, to), kErrNone);
    // Both files are closed before the output is read back through a separate stream, so that
    // everything written is there to compare.
    FSClose(in);
    FSClose(to);
    PicHandle src = PictureOfFile("rgb32.pict");
    // The same instance and settings compress the same source again, which is why the two results
    // can be compared byte for byte.
    ASSERT_EQ(SCCompressPicture(s.ci, src, dst), kErrNone);
    const std::vector<uint8_t> written = FileBytes(out);
    ASSERT_EQ(written.size(), 512 + static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(dst))));
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 512), std::vector<uint8_t>(512, 0));
    EXPECT_EQ(std::memcmp(written.data() + 512, *dst, written.size() - 512), 0);
    KillPicture(src);
    KillPicture(dst);
}

}  // namespace
