/*
 * Learns what a PNG file's pixels look like from the chunks before its image data, without
 * inflating anything. PNGDescriptionFromFile turns the header, the palette and the presence of a
 * transparency key into an image description, and takes its colour table from PNGIndexColours.
 * PNG_DPreDecompress calls PNGIndexColours as well, so the table in the description and the
 * colours checked before drawing follow the same rules.
 */
#include "codecs/image/png/png_description.h"

#include <cstring>
#include <vector>

#include "codecs/image/png/png_decompress_routines.h"
#include "codecs/image/png/png_decompressor.h"
#include "codecs/image/png/png_format.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

int PNGIndexColours(const uint8_t* bytes, size_t size, bool gamma, RGBColor colours[256]) {
    // 33 bytes are the signature (8) and a whole IHDR chunk (4 + 4 + 13 + 4), which makes the
    // fixed offsets readable: width at 16, height at 20, bit depth at 24, colour type at 25.
    if (!bytes || size < 33 || std::memcmp(bytes, kPNGSignature, 8) != 0 || LoadBE32(bytes + 8) != 13 ||
        LoadBE32(bytes + 12) != kPNGChunkIHDR || bytes[25] != kPNGPalette)
        return 0;
    const uint8_t* plte = nullptr;
    uint32_t plteLength = 0;
    Fixed exponent = 0x00010000;
    for (size_t pos = 33; size - pos >= 12;) {
        const uint32_t length = LoadBE32(bytes + pos), type = LoadBE32(bytes + pos + 4);
        // A chunk that runs past the end stops the scan without an error; what was found before it
        // still counts.
        if (length > size - pos - 12 || type == kPNGChunkIDAT) break;
        if (type == kPNGChunkPLTE && !plte) {
            plte = bytes + pos + 8;
            plteLength = length;
        } else if (type == kPNGChunkGAMA && length == 4 && !plte) {  // gAMA counts only before PLTE
            // A stored gamma of 0 is ignored and leaves the exponent as it was.
            if (const uint32_t value = LoadBE32(bytes + pos + 8)) exponent = PNGGammaExponent(value);
        } else if (type == kPNGChunkTRNS) {
            return 0;  // a keyed palette is drawn as ARGB
        }
        pos += 12 + size_t{length};
    }
    if (!plte) return 0;
    uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = static_cast<uint8_t>(v);
    // The table starts as the identity, so without a correction the entries pass through
    // unchanged.
    if (gamma && exponent != 0x00010000) PNGGammaTable8(exponent, table);
    int n = 0;
    // One or two bytes left over at the end are ignored and entries beyond 256 dropped.
    // Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080 and 0xFF becomes
    // 0xFFFF.
    for (uint32_t i = 0; i + 3 <= plteLength && n < 256; i += 3, ++n)
        colours[n] = {static_cast<uint16_t>(table[plte[i]] * 257),
                      static_cast<uint16_t>(table[plte[i + 1]] * 257),
                      static_cast<uint16_t>(table[plte[i + 2]] * 257)};
    return n;
}

VYStatus PNGDescriptionFromFile(const uint8_t* bytes, size_t size, ImageDescriptionHandle* desc) {
    if (!desc) return kErrParam;
    *desc = nullptr;
    if (!bytes || size < 33 || std::memcmp(bytes, kPNGSignature, 8) != 0 || LoadBE32(bytes + 8) != 13 ||
        LoadBE32(bytes + 12) != kPNGChunkIHDR)
        return kErrCodecBadData;
    const uint32_t width = LoadBE32(bytes + 16), height = LoadBE32(bytes + 20);
    const uint8_t depth = bytes[24], colorType = bytes[25];
    // The description's width and height are signed 16-bit fields, so 0x7FFF is the largest size
    // the casts below can keep.
    if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF) return kErrCodecBadData;
    // The chunks before the first IDAT: whether a transparency key comes, and the palette as the colours
    // the indices stand for (corrected by the file's gamma, as the decompressor draws them).
    bool keyed = false, hasPalette = false;
    for (size_t pos = 33; pos <= size && size - pos >= 12;) {
        const uint32_t length = LoadBE32(bytes + pos);
        const uint32_t type = LoadBE32(bytes + pos + 4);
        if (length > size - pos - 12 || type == kPNGChunkIDAT) break;
        if (type == kPNGChunkPLTE && length >= 3) hasPalette = true;
        if (type == kPNGChunkTRNS) keyed = true;
        pos += 12 + size_t{length};
    }
    // Given full length first because PNGIndexColours may write 256 entries, then cut to the count
    // it answers, which is 0 for a keyed palette.
    std::vector<RGBColor> palette(256);
    palette.resize(static_cast<size_t>(PNGIndexColours(bytes, size, true, palette.data())));
    int16_t imageDepth = 32;
    switch (colorType) {
        case kPNGGrey:
            // Grey without a key: 1 bit gives 1, 2 gives 34, 4 gives 36, and both 8 and 16 give
            // 40. A key needs alpha, hence 32.
            imageDepth = keyed ? 32 : depth == 1 ? 1 : depth >= 8 ? 40 : static_cast<int16_t>(32 + depth);
            break;
        case kPNGRGB:
            imageDepth = keyed ? 32 : 24;
            break;
        case kPNGPalette:
            if (!hasPalette) return kErrCodecBadData;
            imageDepth = keyed ? 32 : depth;
            break;
        default:
            imageDepth = 32;
            break;
    }
    ImageDescriptionFields f{};
    f.cType = kPNGCodecSubType;
    f.vendor = FourCC("brnk");
    f.spatialQuality = 512;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    // Clamped because the field is a signed 32-bit number.
    f.dataSize = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
    f.frameCount = 1;
    f.depth = imageDepth;
    f.clutID = -1;
    if (VYStatus err = NewImageDescription(f, desc)) return err;
    // A keyed palette was given depth 32 above and is drawn as ARGB, so it gets no table.
    if (colorType == kPNGPalette && !keyed) {
        CTabHandle table = NewColorTable(palette.data(), static_cast<int16_t>(palette.size()));
        const VYStatus err = table ? SetImageDescriptionCTable(*desc, table) : kErrMemFull;
        if (table) DisposeHandle(reinterpret_cast<Handle>(table));
        if (err) {
            // The caller receives either a complete description or null, never one that lacks its
            // colour table.
            DisposeHandle(reinterpret_cast<Handle>(*desc));
            *desc = nullptr;
            return err;
        }
    }
    return kErrNone;
}
