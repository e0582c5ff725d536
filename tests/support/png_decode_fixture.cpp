/*
 * Decodes PNG fixtures through the image compression manager and returns their pixels in a form
 * that can be compared with digests listed beside the fixtures. DecodeInto makes a description
 * from the file's own bytes with DescriptionOf, draws into a world over a local buffer, and strips
 * the row padding. Md5 of the result can then be held against FfmpegMd5. No state is kept between
 * calls.
 */
#include "tests/support/png_decode_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "codecs/image/png/png_description.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tests/support/temp_dir.h"

namespace png_test {

std::string FixturePath(const std::string& name) {
    return VISTREL_TEST_DATA "/still/png/" + name;
}

Bytes Fixture(const std::string& name) {
    Bytes b = ReadBinaryFile(FixturePath(name));
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

// The list is read as pairs of words, format then digest, and the first matching format wins. A
// list that cannot be opened also gives the empty string.
std::string FfmpegMd5(const std::string& name, const std::string& pixFmt) {
    std::ifstream in(FixturePath(name + ".md5"));
    std::string format, digest;
    while (in >> format >> digest)
        if (format == pixFmt) return digest;
    return "";
}

// A file that yields no description records a failure and returns null, and the extensions are
// then skipped. Otherwise the caller disposes the handle.
ImageDescriptionHandle DescriptionOf(const Bytes& file, Extensions ext) {
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(kErrNone, PNGDescriptionFromFile(file.data(), file.size(), &desc));
    auto add = [&](OSType type, const Bytes& data) {
        Handle h = NewHandle(static_cast<Size>(data.size()));
        std::memcpy(*h, data.data(), data.size());
        EXPECT_EQ(kErrNone, AddImageDescriptionExtension(desc, h, type));
        DisposeHandle(h);
    };
    // The colour space is stored big-endian, high byte first: 0x00000020 becomes 00 00 00 20 on
    // any host.
    if (desc && ext.colorSpace)
        add(FourCC("cspc"),
            {static_cast<uint8_t>(ext.colorSpace >> 24), static_cast<uint8_t>(ext.colorSpace >> 16),
             static_cast<uint8_t>(ext.colorSpace >> 8), static_cast<uint8_t>(ext.colorSpace)});
    if (desc && ext.noGamma) add(FourCC("pngg"), {1});
    return desc;
}

// Without a description the result keeps its initial status of -1 and no pixels. After that point
// pixels is filled whatever the status, so a caller has to check status first.
Decoded DecodeInto(const Bytes& file, OSType format, Extensions ext, ICMDataProcRecord* dataProc,
                   ICMProgressProcRecord* progress) {
    Decoded d;
    ImageDescriptionHandle desc = DescriptionOf(file, ext);
    if (!desc) return d;
    ImageDescriptionFields f{};
    EXPECT_EQ(kErrNone, GetImageDescriptionFields(desc, &f));
    d.width = f.width;
    d.height = f.height;
    const int bits = VYGetPixelSize(format);
    d.bytesPerRow = (d.width * bits + 7) / 8;
    // World rows are padded to a multiple of 16 bytes, so the row stride can differ from the pixel
    // length: 10 pixels of 24 bits take 30 bytes in a row of 32. The 0x5A fill makes undrawn bytes
    // recognisable.
    const int32_t rowBytes = (d.bytesPerRow + 15) & ~15;
    Bytes world(static_cast<size_t>(rowBytes) * d.height, 0x5A);
    GWorldPtr gw = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(d.height), static_cast<int16_t>(d.width)};
    d.status = VYNewGWorldFromPtr(&gw, format, &bounds, nullptr, nullptr, 0,
                                  reinterpret_cast<Ptr>(world.data()), rowBytes);
    if (d.status == kErrNone) {
        // With a data procedure the data pointer is null, so the bytes can only come from the
        // procedure. With a progress procedure alone, the file is passed in memory as usual.
        if (dataProc || progress) {
            d.status = FDecompressImage(
                dataProc ? nullptr : reinterpret_cast<Ptr>(const_cast<uint8_t*>(file.data())), desc,
                GetGWorldPixMap(gw), nullptr, nullptr, kSrcCopyMode, nullptr, nullptr, nullptr, 0, nullptr,
                static_cast<int32_t>(file.size()), dataProc, progress);
        } else {
            d.status = DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t*>(file.data())), desc,
                                       GetGWorldPixMap(gw), nullptr, nullptr, kSrcCopyMode, nullptr);
        }
        DisposeGWorld(gw);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    // Only bytesPerRow bytes of each row are kept, so neither padding nor its fill value reaches
    // the digest.
    for (int y = 0; y < d.height; ++y)
        d.pixels.insert(d.pixels.end(), world.begin() + static_cast<long>(y) * rowBytes,
                        world.begin() + static_cast<long>(y) * rowBytes + d.bytesPerRow);
    return d;
}

std::string Md5(const Bytes& bytes) {
    return MD5::Hex(bytes.data(), bytes.size());
}

}  // namespace png_test
