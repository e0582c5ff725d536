/*
 * Opens one resolution of an image and draws its 64 x 64 tiles into a draw place of 8 or 32 bits a
 * pixel. The constructor opens and checks the header and data streams; ReadTiles loads the tile
 * table on first use, then sets the draw place's intersection and write pointer for each tile
 * before handing it to ReadSingleTile. That method fetches the tile's bytes into a buffer shared
 * by all tiles and chooses a colour fill, an uncompressed copy or the JPEG decompressor. The
 * decompressor has to be set beforehand for JPEG tiles. A constant colour, when given, can take
 * the place of the image's own colour while alpha is kept.
 */
#include "codecs/image/flashpix/fpx_subimage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "codecs/image/flashpix/fpx_colour.h"
#include "codecs/image/flashpix/fpx_spoolers.h"
#include "host/core/status.h"

namespace {

// Built byte by byte, so it works at any alignment and on either byte order.
UInt32 LE32(const UInt8* b) {
    return UInt32{b[0]} | (UInt32{b[1]} << 8) | (UInt32{b[2]} << 16) | (UInt32{b[3]} << 24);
}

// Bytes of a stream from its byte `at`; false unless all of them were there.
bool ReadAt(TFPX_OLEStream* s, UInt64 at, void* buffer, UInt32 count) {
    TMS_OLEStream* raw = s != nullptr ? s->GetStream() : nullptr;
    if (raw == nullptr || at > 0xFFFFFFFFull) return false;
    if (raw->Seek(static_cast<SInt64>(at), 0, nullptr) != 0) return false;
    UInt32 read = 0;
    // The count is compared as well as the status, so a short read is a failure too.
    return raw->Read(buffer, count, &read) >= 0 && read == count;
}

// A missing or failing stream has length 0, which makes the callers' range checks refuse any
// non-empty range in it.
UInt32 StreamLength(TFPX_OLEStream* s) {
    UInt32 length = 0;
    TMS_OLEStream* raw = s != nullptr ? s->GetStream() : nullptr;
    if (raw == nullptr || raw->GetLengthInBytes(&length) < 0) return 0;
    return length;
}

UInt32 Clamp255(UInt32 v) { return v > 255 ? 255 : v; }

// The constant colour converted for the colour type ('RGBA' and 'YCCA'); false for the others.
bool ConvertedConstant(float** constant, OSType type, UInt32 k[3]) {
    if (constant == nullptr || *constant == nullptr) return false;
    Handle h = reinterpret_cast<Handle>(constant);
    // Starts as an error so that a colour type matching neither conversion ends in false.
    VYStatus err = kErrParam;
    if (type == kVYFPXColourRGBA) err = SetRGB_ColorConstant_RGBN8(h, &k[0], &k[1], &k[2]);
    if (type == kVYFPXColourPhotoYCCA) err = SetYCC_ColorConstant_YCC(h, &k[0], &k[1], &k[2]);
    if (err != kErrNone) return false;
    for (int i = 0; i < 3; ++i) k[i] = Clamp255(k[i]);  // a pixel's channel is one byte
    return true;
}

SInt32 IntersectionWidth(const FPXDrawPlace* dp) { return dp->intersection.right - dp->intersection.left; }
SInt32 IntersectionHeight(const FPXDrawPlace* dp) { return dp->intersection.bottom - dp->intersection.top; }

// Each row of the intersection, from the write pointer, one draw-place row apart.
template <class Row>
void EachRow(FPXDrawPlace* dp, Row row) {
    // Row numbers passed on count from 0 at the write pointer, not from the intersection's top. An
    // empty or reversed intersection draws nothing.
    const SInt32 h = IntersectionHeight(dp);
    const SInt32 w = IntersectionWidth(dp);
    if (h <= 0 || w <= 0 || dp->writePtr == nullptr) return;
    UInt8* at = reinterpret_cast<UInt8*>(dp->writePtr);
    for (SInt32 y = 0; y < h; ++y, at += dp->rowBytes) row(y, at, w);
}

// Pixels are stored alpha first in memory: the host's ARGB, a big-endian 32-bit value.
void StorePixel(UInt8* p, UInt32 argb) {
    p[0] = static_cast<UInt8>(argb >> 24);
    p[1] = static_cast<UInt8>(argb >> 16);
    p[2] = static_cast<UInt8>(argb >> 8);
    p[3] = static_cast<UInt8>(argb);
}

// Three-byte pixels to the host's ARGB with alpha 0. A little-endian machine takes eight pixels at a
// time: their 24 bytes as three words a = R0 G0 B0 R1 G1 B1 R2 G2, b = B2 R3 G3 B3 R4 G4 B4 R5 and
// c = G5 B5 R6 G6 B6 R7 G7 B7 (first byte lowest), from which each output pixel, stored first byte lowest
// as 0 R G B, is shifted out; the rest go one by one.
void ExpandThreeByteRow(const UInt8* s, UInt8* at, SInt32 width) {
    SInt32 x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kLow = 0xFFFFFF00u;  // a pixel's three bytes above its zero byte
        // Each round reads exactly 24 bytes, so nothing past the row is touched: a width of 20
        // takes two rounds and leaves 4 pixels for the loop below.
        for (; x + 8 <= width; x += 8, s += 24, at += 32) {
            uint64_t a, b, c;
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + 8, 8);
            std::memcpy(&c, s + 16, 8);
            // Each word stored on its own: built as one array, the four words would be written to the
            // stack and read back as vectors, which stalls on every group.
            const uint64_t p01 = ((a << 8) & kLow) | (((a >> 16) & kLow) << 32);
            // Pixel 2 straddles two words: R2 G2 are the top bytes of a and B2 the lowest of b, so
            // they are joined before the shift. Pixel 3 already has a spare byte below it, B2,
            // which the mask clears.
            const uint64_t p23 = ((((a >> 48) | (b << 16)) << 8) & kLow) | ((b & kLow) << 32);
            // The same again one word on: pixel 5 takes its R5 from the top of b and G5 B5 from
            // the bottom of c.
            const uint64_t p45 = ((b >> 24) & kLow) | (((((b >> 56) | (c << 8)) << 8) & kLow) << 32);
            const uint64_t p67 = ((c >> 8) & kLow) | (((c >> 32) & kLow) << 32);
            std::memcpy(at, &p01, 8);
            std::memcpy(at + 8, &p23, 8);
            std::memcpy(at + 16, &p45, 8);
            std::memcpy(at + 24, &p67, 8);
        }
    }
    for (; x < width; ++x, s += 3, at += 4) StorePixel(at, (UInt32{s[0]} << 16) | (UInt32{s[1]} << 8) | s[2]);
}

}  // namespace

// Replaces the three colour bytes of each pixel in the intersection and leaves alpha as it was,
// which lets it run after a tile has been decompressed. Draw places that are not 32-bit are left
// untouched.
void FPXConstantFill(const float* constant, FPXDrawPlace* dp) {
    if (constant == nullptr || dp == nullptr || dp->pixelSize != 32) return;
    UInt8 c[3];
    for (int i = 0; i < 3; ++i) {
        const float v = std::trunc(constant[i]);
        // The negated test sends NaN to 0 along with zero and negative values, so the cast only
        // sees 1 to 254; 254.9 becomes 254 and 300 becomes 255.
        c[i] = !(v > 0) ? 0 : v >= 255 ? 255 : static_cast<UInt8>(v);
    }
    EachRow(dp, [&](SInt32, UInt8* at, SInt32 w) {
        for (SInt32 x = 0; x < w; ++x) std::memcpy(at + 4 * x + 1, c, 3);
    });
}

// A failure sets the constructor flag and returns early; whatever was opened by then stays in its
// member for the destructor to delete.
TSubImageObject::TSubImageObject(TFPX_OLEStorage* storage, long resolution, SubImageResDesp description)
    : fDescription(description), fStorage(storage) {
    if (storage == nullptr) {
        SetConstructorFlag(kErrParam);
        return;
    }
    char name[kVYFPXNameBufferSize];
    GetResolutionName(name, static_cast<SInt32>(resolution));
    if (!storage->OpenStorage(name, &fResolution, kVYStorageModeReadWriteExclusive) || fResolution == nullptr ||
        fResolution->GetStorage() == nullptr) {
        SetConstructorFlag(kVYFPXErrMissing);
        return;
    }
    GetSubImageHdrName(name, 0);
    if (!fResolution->OpenStream(name, &fHeader, kVYStorageModeReadWriteExclusive) || fHeader == nullptr) {
        SetConstructorFlag(kVYFPXErrMissing);
        return;
    }
    GetSubImageDataName(name, 0);
    if (!fResolution->OpenStream(name, &fData, kVYStorageModeReadWriteExclusive) || fData == nullptr) {
        SetConstructorFlag(kVYFPXErrMissing);
        return;
    }
    UInt8 b[36];
    // The header is read in two steps, so an unsupported tile size is reported as such even when
    // the stream ends before the last 12 bytes.
    if (!ReadAt(fHeader, 0, b, 24)) {
        SetConstructorFlag(kVYFPXErrMissing);
        return;
    }
    fHeaderLength = LE32(b);
    fWidth = LE32(b + 4);
    fHeight = LE32(b + 8);
    fNumberOfTiles = LE32(b + 12);
    fTileWidth = LE32(b + 16);
    fTileHeight = LE32(b + 20);
    // The tile arithmetic and the row strides below are written for 64, so no other size can be
    // let through.
    if (fTileWidth != 64 || fTileHeight != 64) {
        SetConstructorFlag(kVYFPXErrTileSize);
        return;
    }
    if (!ReadAt(fHeader, 24, b + 24, 12)) {
        SetConstructorFlag(kVYFPXErrMissing);
        return;
    }
    fChannels = LE32(b + 24);
    fTileTableOffset = LE32(b + 28);
    fTileEntryLength = LE32(b + 32);
    // The table is walked with the constant as its stride, so a file with another entry length
    // would be misread.
    if (fTileEntryLength != kVYFPXTileEntryLength) {
        SetConstructorFlag(kVYFPXErrBadValue);
        return;
    }
    // Counts of at most 2^26 (sides below 2^32 in 64-pixel tiles): their product fits in 64 bits.
    fTileColumns = static_cast<UInt32>((UInt64{fWidth} + 63) / 64);
    // Rounds up, so a side of 64 gives 1 tile and 65 gives 2. Adding in 64 bits keeps a side near
    // 2^32 from wrapping to a small count.
    fTileRows = static_cast<UInt32>((UInt64{fHeight} + 63) / 64);
    // With no tiles counted, ReadSingleTile refuses every tile number.
    if (fWidth == 0 || fHeight == 0 || fTileColumns == 0 || fTileRows == 0) fNumberOfTiles = 0;
}

// The streams go before the storage they were opened from. fStorage and the decompressor are not
// deleted here, so their lifetime is up to others.
TSubImageObject::~TSubImageObject() {
    delete fData;
    delete fHeader;
    delete fResolution;
}

// Only the pointer is kept, so the decompressor must outlive the tile reads that use it. Null is
// refused and leaves the earlier one in place.
VYStatus TSubImageObject::SetAliasDecompressor(TJPEGDECompressor* decompressor) {
    if (decompressor == nullptr) return kErrParam;
    fDecompressor = decompressor;
    return kErrNone;
}

// Loads the table once; later calls return at once. On failure the loaded flag stays false, so the
// next call tries again.
VYStatus TSubImageObject::InitlizeTileMessageSet() {
    if (fTileTableLoaded) return kErrNone;
    // The table must lie in the header stream before anything is allocated for it.
    const UInt32 length = StreamLength(fHeader);
    // The first test keeps the subtraction from going below zero, and dividing the space left,
    // rather than multiplying the tile count, avoids overflow.
    if (fTileTableOffset > length || fNumberOfTiles > (length - fTileTableOffset) / kVYFPXTileEntryLength)
        return kVYFPXErrMissing;
    std::vector<UInt8> raw;
    try {
        raw.resize(static_cast<size_t>(fNumberOfTiles) * kVYFPXTileEntryLength);
        fTileTable.resize(fNumberOfTiles);
    } catch (const std::bad_alloc&) {
        fTileTable.clear();
        return kErrMemFull;
    }
    if (!raw.empty() && !ReadAt(fHeader, fTileTableOffset, raw.data(), static_cast<UInt32>(raw.size()))) {
        fTileTable.clear();
        return kVYFPXErrMissing;
    }
    for (UInt32 i = 0; i < fNumberOfTiles; ++i) {
        const UInt8* e = raw.data() + static_cast<size_t>(i) * kVYFPXTileEntryLength;
        // The four words fill the entry by position, so the order of its members must match the
        // order in the file.
        fTileTable[i] = FPXTileEntry{LE32(e), LE32(e + 4), LE32(e + 8), LE32(e + 12)};
    }
    fTileTableLoaded = true;
    return kErrNone;
}

// The rectangle is in tiles, while the draw place's bounds are in pixels counted from the
// rectangle's first tile. Other errors stop the walk at once, but a JPEG tile that the
// decompressor flags as failed does not.
VYStatus TSubImageObject::ReadTiles(FPXDrawPlace* dp, SubImageResDesp** out, Rect rect, float** constant) {
    if (dp == nullptr || out == nullptr) return kErrParam;
    // An empty rectangle succeeds without setting the description pointer.
    if (rect.top == rect.bottom || rect.left == rect.right) return kErrNone;
    if (VYStatus err = InitlizeTileMessageSet()) return err;
    *out = &fDescription;
    const SInt32 bytesPerPixel = dp->pixelSize / 8;
    // A row must hold the draw place's full width: 100 pixels at 32 bits need at least 400 row
    // bytes.
    if ((dp->pixelSize != 8 && dp->pixelSize != 32) || dp->width < 0 || dp->height < 0 ||
        dp->rowBytes < dp->width * bytesPerPixel)
        return kErrParam;
    bool jpegFailed = false;
    for (SInt32 r = 0; rect.top + r < rect.bottom; ++r) {
        for (SInt32 c = 0; rect.left + c < rect.right; ++c) {
            const SInt32 row = rect.top + r, column = rect.left + c;
            // Tiles outside the resolution would be numbered into the next row's: skipped.
            if (row < 0 || column < 0 || static_cast<UInt32>(row) >= fTileRows ||
                static_cast<UInt32>(column) >= fTileColumns)
                continue;
            // Tiles are numbered row by row over the whole resolution: with 5 columns, row 2,
            // column 3 is tile 13.
            const UInt64 tile = static_cast<UInt64>(row) * fTileColumns + static_cast<UInt64>(column);
            // Rect sides are 16-bit, so they stop at 32767. Tile 511 from the start ends there
            // instead of at 32768, and from 512 on both sides are equal, so the tile counts as
            // empty and is skipped.
            const Rect t{static_cast<SInt16>(std::min<SInt32>(64 * r, 0x7FFF)),
                         static_cast<SInt16>(std::min<SInt32>(64 * c, 0x7FFF)),
                         static_cast<SInt16>(std::min<SInt32>(64 * r + 64, 0x7FFF)),
                         static_cast<SInt16>(std::min<SInt32>(64 * c + 64, 0x7FFF))};
            Rect i{std::max(t.top, dp->bounds.top), std::max(t.left, dp->bounds.left),
                   std::min(t.bottom, dp->bounds.bottom), std::min(t.right, dp->bounds.right)};
            if (i.top < 0 || i.left < 0 || i.top >= i.bottom || i.left >= i.right) continue;
            // Bounds may reach past the buffer's stated size, so the intersection is cut to it
            // before a pointer is formed.
            if (i.bottom > dp->height || i.right > dp->width) {
                i.bottom = static_cast<SInt16>(std::min<SInt32>(i.bottom, dp->height));
                i.right = static_cast<SInt16>(std::min<SInt32>(i.right, dp->width));
                if (i.top >= i.bottom || i.left >= i.right) continue;
            }
            dp->intersection = i;
            dp->uncovered = static_cast<SInt16>(64 - (i.right - i.left));
            // With 1024 row bytes and 32-bit pixels, the tile at r = 1, c = 2 starts 64 * 1024 +
            // 128 * 4 = 66048 bytes into the buffer.
            dp->writePtr = dp->bufferStart + static_cast<ptrdiff_t>(64 * r) * dp->rowBytes +
                           static_cast<ptrdiff_t>(64 * c) * bytesPerPixel;
            if (tile > 0xFFFFFFFFull) return kVYFPXErrBadValue;
            if (VYStatus err = ReadSingleTile(static_cast<unsigned long>(tile), dp, constant)) return err;
            // The failure is noted and cleared so that the remaining tiles are still drawn and the
            // flag is not counted against the next one; the error is returned after the last tile.
            if (fDecompressor != nullptr && fDecompressor->LastTileFailed()) {
                jpegFailed = true;
                fDecompressor->ClearLastTileFailed();
            }
        }
    }
    return jpegFailed ? kVYFPXErrJPEGTile : kErrNone;
}

VYStatus TSubImageObject::ReadSingleTile(unsigned long tile, FPXDrawPlace* dp, float** constant) {
    // The table has to be loaded first, which ReadTiles sees to.
    if (!fTileTableLoaded || tile >= fNumberOfTiles) return kVYFPXErrBadValue;
    const OSType type = fDescription.colour.colorType;
    const bool hasConstant = constant != nullptr && *constant != nullptr;
    // These types carry no alpha, so the constant decides the whole tile and its bytes need not be
    // read.
    if (hasConstant && (type == kVYFPXColourPhotoYCC || type == 24)) {
        if (dp == nullptr) return kErrParam;
        FPXConstantFill(*constant, dp);
        return kErrNone;
    }
    const FPXTileEntry e = fTileTable[tile];
    // Only a single-colour tile may have no bytes, as its colour sits in the entry's subtype.
    if (e.size == 0 && !(e.compression == kVYFPXCompressionSingleColour && e.offset == 0)) return kErrParam;
    // One buffer for every tile's bytes, kept between tiles (a tile read costs no allocation once it holds
    // the largest tile).
    // The buffer only grows, so it is not cleared again for every tile; `used` bytes of it are the tile's.
    std::vector<UInt8>& data = fTileData;
    const size_t used = e.size;
    if (e.size > 0) {
        // The tile must lie in the data stream before anything is allocated for it.
        const UInt32 length = StreamLength(fData);
        // The offset is tested first so that the subtraction cannot wrap; comparing offset + size
        // instead could overflow 32 bits.
        if (e.offset > length || e.size > length - e.offset) return kVYFPXErrMissing;
        try {
            if (data.size() < used) data.resize(used);
        } catch (const std::bad_alloc&) {
            return kErrMemFull;
        }
        // While this is 0, a spooler with a data procedure loads its full load size at once
        // instead of one sector at a time. It goes back to 1 before the result is looked at, so a
        // failed read does not leave it off.
        gSpoolerCacheData = 0;
        const bool ok = ReadAt(fData, e.offset, data.data(), e.size);
        gSpoolerCacheData = 1;
        if (!ok) return kVYFPXErrMissing;
    }
    switch (e.compression) {
        case kVYFPXCompressionSingleColour:
            return DoSingleColorTile(e.subtype, static_cast<long>(type), dp, constant);
        case kVYFPXCompressionUncompressed: {
            unsigned char* p = data.data();
            // The tile's own size is passed, not the buffer's, which may be larger and still hold
            // bytes of an earlier tile.
            return DoUncompressedTile(&p, used, fDescription.colour.depth, static_cast<long>(type), dp, constant);
        }
        case kVYFPXCompressionJPEG: {
            if (fDecompressor == nullptr) return kVYFPXErrJPEGTile;
            // Bits 16 to 23 of the subtype select the conversion and the top byte the table:
            // 0x02010000 means conversion 1 with table 2.
            const UInt32 conversion = (e.subtype >> 16) & 0xFF;
            const unsigned char table = static_cast<unsigned char>(e.subtype >> 24);
            OSType colour = type;
            // Conversion 1 tells the decompressor that the stored channels are the YCC counterpart
            // of the image's type; 0 passes the type unchanged.
            if (conversion == 1) {
                if (type == 24)
                    colour = kVYFPXColourPhotoYCC;
                else if (type == kVYFPXColourRGBA)
                    colour = kVYFPXColourPhotoYCCA;
                else
                    return kVYFPXErrJPEGTile;
            } else if (conversion != 0) {
                return kVYFPXErrJPEGTile;
            }
            unsigned char* p = data.data();
            if (dp == nullptr) return kErrParam;
            const SInt32 w = IntersectionWidth(dp), h = IntersectionHeight(dp);
            const SInt32 bytesPerPixel = dp->pixelSize / 8;
            if (w >= 64 && h >= 64) {
                if (VYStatus err = fDecompressor->DecompressATile(static_cast<long>(colour), table, &p,
                                                                  used, fDescription.colour.depth, dp))
                    return err;
            } else {
                // The decompressor writes the whole 64 x 64 tile, with the draw place's row bytes: a tile the
                // draw place cuts goes through a scratch of the same rows, and only its intersection is kept.
                if (w <= 0 || h <= 0) return kErrNone;
                // The scratch uses the draw place's row bytes, so a row must have room for 64
                // pixels or the decompressor's rows would overlap.
                if (dp->rowBytes < 64 * bytesPerPixel) return kErrParam;
                std::vector<UInt8> scratch;
                try {
                    scratch.assign(static_cast<size_t>(dp->rowBytes) * 64, 0);
                } catch (const std::bad_alloc&) {
                    return kErrMemFull;
                }
                // A copy is redirected to the scratch so that the caller's write pointer still
                // leads to the real buffer when the rows are copied.
                FPXDrawPlace cut = *dp;
                cut.writePtr = reinterpret_cast<Ptr>(scratch.data());
                if (VYStatus err = fDecompressor->DecompressATile(static_cast<long>(colour), table, &p,
                                                                  used, fDescription.colour.depth, &cut))
                    return err;
                EachRow(dp, [&](SInt32 y, UInt8* at, SInt32 width) {
                    std::memcpy(at, scratch.data() + static_cast<size_t>(y) * dp->rowBytes,
                                static_cast<size_t>(width) * bytesPerPixel);
                });
            }
            // Runs after decompression because only the colour bytes are replaced; the alpha just
            // written stays.
            if (hasConstant) FPXConstantFill(*constant, dp);
            return kErrNone;
        }
        default:
            return kVYFPXErrUnknownCompression;
    }
}

VYStatus TSubImageObject::DoSingleColorTile(unsigned long colour, long colourType, FPXDrawPlace* dp,
                                            float** constant) {
    if (dp == nullptr) return kErrParam;
    // The lowest byte is the first channel: 0x80332211 gives red 0x11, green 0x22, blue 0x33 and,
    // for the types with alpha, alpha 0x80.
    const UInt32 b0 = colour & 0xFF, b1 = (colour >> 8) & 0xFF, b2 = (colour >> 16) & 0xFF, b3 = (colour >> 24) & 0xFF;
    const OSType type = static_cast<OSType>(colourType);
    // Types that set only some channels rely on these defaults: an alpha-only tile comes out black
    // with its alpha, and a grey one opaque.
    UInt32 a = 255, r = 0, g = 0, b = 0;
    switch (type) {
        case kVYFPXColour8Alpha:
            a = b0;
            break;
        case 8:
            r = g = b = b0;
            break;
        case 24:
        case kVYFPXColourPhotoYCC:
            r = b0, g = b1, b = b2;
            break;
        case kVYFPXColourRGBA:
        case kVYFPXColourPhotoYCCA: {
            a = b3, r = b0, g = b1, b = b2;
            UInt32 k[3];
            // Only the colour is replaced; the tile's own alpha stays. Without a usable constant
            // the stored colour is drawn.
            if (ConvertedConstant(constant, type, k)) r = k[0], g = k[1], b = k[2];
            break;
        }
        default:
            return kVYFPXErrNoColourOperation;
    }
    if (dp->pixelSize == 8) {
        // One byte a pixel, the one channel stored inverted like the uncompressed writer's.
        const UInt8 v = static_cast<UInt8>(255 - b0);
        EachRow(dp, [&](SInt32, UInt8* at, SInt32 w) { std::memset(at, v, static_cast<size_t>(w)); });
        return kErrNone;
    }
    const UInt32 pixel = (a << 24) | (r << 16) | (g << 8) | b;
    EachRow(dp, [&](SInt32, UInt8* at, SInt32 w) {
        for (SInt32 x = 0; x < w; ++x) StorePixel(at + 4 * x, pixel);
    });
    return kErrNone;
}

VYStatus TSubImageObject::DoUncompressedTile(unsigned char** data, unsigned long size, short depth, long colourType,
                                             FPXDrawPlace* dp, float** constant) {
    if (data == nullptr || *data == nullptr || dp == nullptr) return kErrParam;
    // The depth is only checked; the bytes per source pixel come from the colour type.
    if (depth != 8 && depth != 24 && depth != 32) return kErrParam;
    const OSType type = static_cast<OSType>(colourType);
    UInt32 sourceSize = 0;
    switch (type) {
        case kVYFPXColourRGBA:
        case kVYFPXColourPhotoYCCA:
            sourceSize = 4;
            break;
        case 8:
            sourceSize = 1;
            break;
        case 24:
        case kVYFPXColourPhotoYCC:
            sourceSize = 3;
            break;
        default:
            return kVYFPXErrNoColourOperation;
    }
    const SInt32 w = IntersectionWidth(dp), h = IntersectionHeight(dp);
    if (w <= 0 || h <= 0) return kErrNone;
    // The rows and columns the intersection needs must be in the tile's data.
    const UInt64 needed = (static_cast<UInt64>(h - 1) * 64 + static_cast<UInt64>(w)) * sourceSize;
    if (needed > size) return kVYFPXErrBadValue;
    const UInt8* src = *data;
    // Source rows are 64 pixels apart even when fewer are drawn.
    const size_t sourceRow = 64 * sourceSize;
    if (sourceSize == 4) {
        UInt32 k[3];
        const bool hasConstant = ConvertedConstant(constant, type, k);
        EachRow(dp, [&](SInt32 y, UInt8* at, SInt32 width) {
            const UInt8* s = src + static_cast<size_t>(y) * sourceRow;
            for (SInt32 x = 0; x < width; ++x, s += 4) {
                const UInt32 alpha = s[3];
                // Without a constant the four channels are only reordered, alpha first, with no
                // scaling.
                UInt32 pixel = (alpha << 24) | (UInt32{s[0]} << 16) | (UInt32{s[1]} << 8) | s[2];
                if (hasConstant) {
                    if (alpha == 255) {
                        pixel = 0xFF000000u | (k[0] << 16) | (k[1] << 8) | k[2];
                    } else if (alpha == 0) {
                        pixel = 0;
                    } else {
                        // Scales the constant by alpha in 16-bit fixed point. Alpha 128 gives t =
                        // 32896, so a channel of 200 becomes (200 * 32896 + 128) >> 16 = 100.
                        // Channels were limited to 255, so the products fit in 32 bits and no
                        // channel spills into its neighbour.
                        const UInt32 t = alpha * 65536 / 255;
                        pixel = (alpha << 24) | (((k[0] * t + 128) >> 16) << 16) | (((k[1] * t + 128) >> 16) << 8) |
                                ((k[2] * t + 128) >> 16);
                    }
                }
                StorePixel(at + 4 * x, pixel);
            }
        });
    } else if (sourceSize == 1) {
        OSType format = 0;
        GetDrawPlacePixFormat(dp, &format);
        // A draw place that fits neither branch is left as it was, and the result is still
        // kErrNone.
        if (dp->pixelSize == 32 && format != k8IndexedPixelFormat) {
            EachRow(dp, [&](SInt32 y, UInt8* at, SInt32 width) {
                const UInt8* s = src + static_cast<size_t>(y) * sourceRow;
                // The multiplication copies the grey value into all three channels: 0x40 becomes
                // 0x404040, with alpha 255.
                for (SInt32 x = 0; x < width; ++x) StorePixel(at + 4 * x, 0xFF000000u | (s[x] * 0x010101u));
            });
        } else if (dp->pixelSize == 8) {
            EachRow(dp, [&](SInt32 y, UInt8* at, SInt32 width) {
                const UInt8* s = src + static_cast<size_t>(y) * sourceRow;
                // Eight-bit output is inverted, so a source 0 is stored as 255.
                for (SInt32 x = 0; x < width; ++x) at[x] = static_cast<UInt8>(255 - s[x]);
            });
        }
    } else {
        EachRow(dp, [&](SInt32 y, UInt8* at, SInt32 width) {
            ExpandThreeByteRow(src + static_cast<size_t>(y) * sourceRow, at, width);
        });
    }
    return kErrNone;
}
