/*
 * Builds patterned source worlds, compresses them to PNG, and gives tests two ways to check the
 * result: by the file's chunks and inflated data, or by the pixels a decoder should produce.
 * PatternWorld makes the source and EncodeWorld turns it into file bytes, passing its options as
 * an atom container from SettingsOf. PngChunks splits the file and InflatedImageData builds on it.
 * ExpectedFfmpegPixels works from the source world alone, never from the file, so it is
 * independent of the compressor.
 */
#include "tests/support/png_encode_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace png_test {

// The first two kinds share format 32 and differ only in depth: at 32 alpha is kept, at 24 it is
// dropped. Each last column must agree with the byte order ExpectedFfmpegPixels writes for that
// kind.
const SourceKind kSourceKinds[] = {
    {"argb", 32, 32, "rgba"},
    {"rgb", 32, 24, "rgb24"},
    {"indexed1", 1, 1, "gray"},
    {"indexed2", 2, 2, "rgb24"},
    {"indexed4", 4, 4, "rgb24"},
    {"indexed8", 8, 8, "rgb24"},
    {"grey2", 34, 34, "gray"},
    {"grey4", 36, 36, "gray"},
    {"grey8", 40, 40, "gray"},
    {"b16g", FourCC("b16g"), 40, "gray16be"},
    {"b32a", FourCC("b32a"), 32, "ya16be"},
    {"b48r", FourCC("b48r"), 24, "rgb48be"},
    {"b64a", FourCC("b64a"), 32, "rgba64be"},
};
// The header declares the array without a bound, so other sources cannot use sizeof on it and need
// this count.
const size_t kSourceKindCount = sizeof(kSourceKinds) / sizeof(kSourceKinds[0]);

namespace {

// For these formats the code is also the number of bits a pixel; PatternWorld and
// ExpectedFfmpegPixels rely on that.
bool Indexed(OSType format) {
    return format == 1 || format == 2 || format == 4 || format == 8;
}

// Counts the bytes that hold pixels, without padding, rounding a partial last byte up: 10 pixels
// of 1 bit take 2 bytes.
int RowLength(GWorldPtr world) {
    PixMapHandle pm = GetGWorldPixMap(world);
    const int width = (*pm)->bounds.right - (*pm)->bounds.left;
    return (width * (*pm)->pixelSize + 7) / 8;
}

}  // namespace

// The pattern is written by byte, not by pixel, so one loop serves every format and alpha bytes
// vary too. The same arguments give the same pixels on each run. Returns null when no world could
// be made.
GWorldPtr PatternWorld(OSType format, int width, int height, uint32_t seed) {
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    CTabHandle table = Indexed(format) ? GetCTable(static_cast<int16_t>(format)) : nullptr;
    EXPECT_EQ(kErrNone, VYNewGWorld(&world, format, &bounds, table, nullptr, 0));
    if (table) DisposeCTable(table);
    if (!world) return nullptr;
    PixMapHandle pm = GetGWorldPixMap(world);
    const int32_t rowBytes = VYGetPixMapHandleRowBytes(pm);
    const int length = RowLength(world);
    // Unsigned arithmetic wraps by definition, which keeps the noise the same on every platform.
    // Bits 16 to 18 are used below because the lowest bits of such a generator repeat after a few
    // steps.
    uint32_t noise = seed * 2654435761u;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + y * rowBytes;
        for (int x = 0; x < length; ++x) {
            noise = noise * 1103515245u + 12345u;
            // Smooth ramps with a little noise, so that every filter has something to do.
            row[x] = static_cast<uint8_t>(x * 3 + y * 5 + seed * 17 + ((noise >> 16) & 7));
        }
    }
    return world;
}

Bytes WorldBytes(GWorldPtr world) {
    PixMapHandle pm = GetGWorldPixMap(world);
    const int32_t rowBytes = VYGetPixMapHandleRowBytes(pm);
    const int height = (*pm)->bounds.bottom - (*pm)->bounds.top;
    const int length = RowLength(world);
    Bytes out;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * rowBytes;
        out.insert(out.end(), row, row + length);
    }
    return out;
}

Bytes BE32Bytes(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// The caller disposes the container.
Handle SettingsOf(const std::vector<SettingAtom>& atoms) {
    Handle container = nullptr;
    EXPECT_EQ(kErrNone, VYNewAtomContainer(&container));
    for (const SettingAtom& a : atoms)
        EXPECT_EQ(kErrNone, VYInsertChild(container, kParentAtomIsContainer, a.type, 1, 0,
                                       static_cast<int32_t>(a.data.size()), a.data.data(), nullptr));
    return container;
}

// The settings live in the opened codec instance, so that instance, not just its type, is handed
// to FCompressImage. Each step runs only while *status is kErrNone, and the codec is closed on
// every path once opened. A failure returns no bytes.
Bytes EncodeWorld(GWorldPtr world, int16_t depth, const EncodeOptions& o, VYStatus* status) {
    *status = kErrNone;
    ComponentInstance codec = nullptr;
    if ((*status = OpenADefaultComponent(FourCC("imco"), FourCC("png "), &codec)) != kErrNone) return {};
    std::vector<SettingAtom> atoms = {{FourCC("ilac"), BE32Bytes(o.interlace)},
                                      {FourCC("pngf"), BE32Bytes(o.filter)}};
    // The profile's bytes are copied into the atom; the handle stays the caller's.
    if (o.profile) {
        const auto* p = reinterpret_cast<const uint8_t*>(*o.profile);
        atoms.push_back({FourCC("iccp"), Bytes(p, p + GetHandleSize(o.profile))});
    }
    Handle settings = SettingsOf(atoms);
    *status = ImageCodecSetSettings(codec, settings);
    DisposeHandle(settings);
    PixMapHandle pm = GetGWorldPixMap(world);
    const Rect bounds = (*pm)->bounds;
    int32_t max = 0;
    // The bound is asked for with the same depth and quality as the compression below, because it
    // sizes the output buffer and is passed on as its limit.
    if (*status == kErrNone) *status = ImageCodecGetMaxCompressionSize(codec, pm, &bounds, depth, 512, &max);
    Bytes out;
    if (*status == kErrNone) {
        out.assign(static_cast<size_t>(max), 0);
        Handle desc = NewHandle(0);
        // Only depths up to 8 pass the world's colour table; grey depths 34 to 40 and direct
        // colour pass null.
        CTabHandle table = (*pm)->pmTable;
        *status = FCompressImage(pm, nullptr, depth, 512, FourCC("png "),
                                 reinterpret_cast<CompressorComponent>(codec), depth <= 8 ? table : nullptr,
                                 0, max, nullptr, nullptr, reinterpret_cast<ImageDescriptionHandle>(desc),
                                 reinterpret_cast<Ptr>(out.data()));
        ImageDescriptionFields f{};
        if (*status == kErrNone)
            *status = GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(desc), &f);
        // The buffer was sized for the worst case; the description's data size tells how much of
        // it is the file.
        out.resize(*status == kErrNone ? static_cast<size_t>(f.dataSize) : 0);
        DisposeHandle(desc);
    }
    CloseComponent(codec);
    return out;
}

// Walks the file after its 8-byte signature. A wrong CRC does not stop the walk but is recorded in
// crcOk, so a test can point at the chunk concerned.
std::vector<PngChunk> PngChunks(const Bytes& file) {
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<PngChunk> chunks;
    if (file.size() < 8 || std::memcmp(file.data(), kSig, 8) != 0) return chunks;
    // 12 bytes is the smallest chunk: length, type and CRC of 4 bytes each. This condition also
    // keeps the subtraction in the next check from wrapping below zero.
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const uint32_t length = LoadBE32(&file[pos]);
        if (length > file.size() - pos - 12) return {};
        PngChunk c;
        c.type.assign(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        c.data.assign(file.begin() + static_cast<long>(pos + 8),
                      file.begin() + static_cast<long>(pos + 8 + length));
        // The CRC covers the type and the data but not the length field. A chunk without data,
        // such as IEND, is summed over its type alone.
        const uLong crc = crc32(crc32(0, &file[pos + 4], 4),
                                length ? &file[pos + 8] : reinterpret_cast<const Bytef*>(""), length);
        c.crcOk = crc == LoadBE32(&file[pos + 8 + length]);
        chunks.push_back(std::move(c));
        pos += 12 + length;
    }
    return chunks;
}

// The IDAT chunks form a single zlib stream that may be split anywhere, so they are joined before
// inflating. Anything but a complete stream records a test failure, and the bytes inflated so far
// are still returned.
Bytes InflatedImageData(const Bytes& file) {
    Bytes z;
    for (const PngChunk& c : PngChunks(file))
        if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
    Bytes out(1 << 20);
    z_stream s{};
    inflateInit(&s);
    s.next_in = z.data();
    s.avail_in = static_cast<uInt>(z.size());
    Bytes all;
    int r = Z_OK;
    while (r == Z_OK) {
        s.next_out = out.data();
        s.avail_out = static_cast<uInt>(out.size());
        r = inflate(&s, Z_NO_FLUSH);
        // The 1 MiB buffer is reused each round and only the part just written is added. An image
        // of 2.5 MiB takes at least three rounds.
        all.insert(all.end(), out.begin(), out.begin() + static_cast<long>(out.size() - s.avail_out));
        if (r == Z_BUF_ERROR) break;
    }
    EXPECT_EQ(Z_STREAM_END, r);
    inflateEnd(&s);
    return all;
}

// Rebuilds each pixel from the unpadded source rows in the channel order ffmpeg uses, in three
// groups: 32-bit ARGB, indexed or grey up to 8 bits, and 16 bits a channel. A format outside these
// adds nothing.
Bytes ExpectedFfmpegPixels(const SourceKind& kind, GWorldPtr world) {
    const Bytes src = WorldBytes(world);
    PixMapHandle pm = GetGWorldPixMap(world);
    const int width = (*pm)->bounds.right - (*pm)->bounds.left;
    const int height = (*pm)->bounds.bottom - (*pm)->bounds.top;
    const int length = RowLength(world);
    Bytes out;
    const OSType f = kind.format;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &src[static_cast<size_t>(y) * length];
        for (int x = 0; x < width; ++x) {
            if (f == 32) {
                const uint8_t* p = row + 4 * x;
                if (kind.depth == 32) {
                    out.insert(out.end(), {p[1], p[2], p[3], p[0]});
                } else {
                    out.insert(out.end(), {p[1], p[2], p[3]});
                }
            } else if (Indexed(f) || f == 34 || f == 36 || f == 40) {
                // The grey formats are numbered 32 above their bit depth, so 34 means 2 bits.
                const int bits = f >= 34 ? static_cast<int>(f - 32) : static_cast<int>(f);
                const int mask = (1 << bits) - 1;
                // Pixels are packed from the high bit down. With 2 bits, pixel 5 starts at bit 10:
                // byte 1, shifted right by 8 - 2 - 2 = 4.
                const int index = (row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & mask;
                if (f == 1 || f >= 34) {
                    // Index 0 is white here, so the index is inverted and then scaled to 0..255:
                    // with 4 bits, 5 becomes 10 and then 10 * 255 / 15 = 170.
                    out.push_back(static_cast<uint8_t>((~index & mask) * 255 / mask));
                } else {
                    // Table colours have 16 bits a channel; the high byte is the 8-bit value.
                    const RGBColor& c = (*(*pm)->pmTable)->ctTable[index].rgb;
                    out.insert(out.end(),
                               {static_cast<uint8_t>(c.red >> 8), static_cast<uint8_t>(c.green >> 8),
                                static_cast<uint8_t>(c.blue >> 8)});
                }
            } else if (f == FourCC("b16g") || f == FourCC("b48r")) {
                const int bytes = f == FourCC("b16g") ? 2 : 6;
                out.insert(out.end(), row + bytes * x, row + bytes * x + bytes);
            } else if (f == FourCC("b32a")) {
                // Alpha comes first in the world but last in ffmpeg's layout; whole 2-byte samples
                // move, and the bytes within each stay big-endian.
                const uint8_t* p = row + 4 * x;
                out.insert(out.end(), {p[2], p[3], p[0], p[1]});
            } else if (f == FourCC("b64a")) {
                const uint8_t* p = row + 8 * x;
                out.insert(out.end(), {p[2], p[3], p[4], p[5], p[6], p[7], p[0], p[1]});
            }
        }
    }
    return out;
}

}  // namespace png_test
